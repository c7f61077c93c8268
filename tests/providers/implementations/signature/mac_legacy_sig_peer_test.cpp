// HMAC through the digest-sign calls with an HMAC key against nettle's
// HMAC, on random keys (shorter and longer than the digest's block) and
// random messages fed in random pieces.

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"

#include <nettle/hmac.h>

#include <random>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::to_hex;

// Names other than "SHA1" and "SHA256" fall through to SHA-512, so a digest added to the test
// needs a branch of its own here.
bytes nettle_hmac(const char *md, const bytes &key, const bytes &msg) {
    bytes out;
    if (std::string(md) == "SHA1") {
        hmac_sha1_ctx c;
        hmac_sha1_set_key(&c, key.size(), key.data());
        hmac_sha1_update(&c, msg.size(), msg.data());
        // The buffer gets its size before the digest call, which writes as many bytes as the
        // length it is given.
        out.resize(SHA1_DIGEST_SIZE);
        hmac_sha1_digest(&c, out.size(), out.data());
    } else if (std::string(md) == "SHA256") {
        hmac_sha256_ctx c;
        hmac_sha256_set_key(&c, key.size(), key.data());
        hmac_sha256_update(&c, msg.size(), msg.data());
        out.resize(SHA256_DIGEST_SIZE);
        hmac_sha256_digest(&c, out.size(), out.data());
    } else {
        hmac_sha512_ctx c;
        hmac_sha512_set_key(&c, key.size(), key.data());
        hmac_sha512_update(&c, msg.size(), msg.data());
        out.resize(SHA512_DIGEST_SIZE);
        hmac_sha512_digest(&c, out.size(), out.data());
    }
    return out;
}

class MacSigPeerTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(MacSigPeerTest, HmacEqualToNettle) {
    std::mt19937 rng(4231);
    for (int i = 0; i < 90; ++i) {
        // Each digest gets 30 of the 90 rounds.
        const char *md = i % 3 == 0 ? "SHA1" : i % 3 == 1 ? "SHA256" : "SHA512";
        // 1 to 200 bytes, never empty. HMAC hashes a key longer than the block first, and 200 is
        // past both the 64-byte block of SHA-1 and SHA-256 and the 128-byte one of SHA-512.
        const bytes key = vnrtest::random_bytes(rng, 1 + rng() % 200);
        // 0 to 999 bytes; an empty message goes to the final call without an update.
        const bytes msg = vnrtest::random_bytes(rng, rng() % 1000);
        EVP_PKEY *pk = EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, key.data(), key.size());
        ASSERT_NE(nullptr, pk);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        ASSERT_EQ(1, EVP_DigestSignInit_ex(ctx, nullptr, md, nullptr, nullptr, pk, nullptr));
        for (size_t at = 0; at < msg.size();) {
            // A piece may be 0 bytes long, which tries an empty update and leaves the position for
            // the next round.
            const size_t n = std::min<size_t>(msg.size() - at, rng() % 200);
            ASSERT_EQ(1, EVP_DigestSignUpdate(ctx, msg.data() + at, n));
            at += n;
        }
        // 64 bytes hold the longest MAC here, HMAC-SHA-512; len goes in as the capacity and comes
        // back as the MAC's length, to which out is cut.
        bytes out(64);
        size_t len = out.size();
        ASSERT_EQ(1, EVP_DigestSignFinal(ctx, out.data(), &len));
        out.resize(len);
        EXPECT_EQ(to_hex(nettle_hmac(md, key, msg)), to_hex(out)) << md << " key " << key.size();
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(pk);
    }
}

}  // namespace

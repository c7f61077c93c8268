// Envelopes exchanged with nettle, an independent implementation (native
// leg): an envelope sealed here (the AES-256-CBC key encrypted with
// RSAES-PKCS1-v1_5, RFC 8017 7.2) opens with nettle's RSA and CBC, and one
// nettle makes opens with EVP_OpenInit, on the legacy path and through the
// recording provider, for random messages.

#include "rsa_peer_keys.h"
#include "pkey_op_test_util.h"
#include "recording_provider.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/provider.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <optional>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Has the shape of nettle's random callback, with ctx pointing at a std::mt19937. Each byte takes
// the low 8 bits of one draw, so a fixed seed gives the same bytes on each run; it is a source for
// tests, not for real keys.
void nettle_random(void *ctx, size_t n, uint8_t *dst) {
    auto *rng = static_cast<std::mt19937 *>(ctx);
    for (size_t i = 0; i < n; i++) dst[i] = static_cast<uint8_t>((*rng)());
}

// AES-256-CBC with PKCS#7 padding, by nettle.
bytes nettle_cbc(bool encrypt, const bytes &key, const bytes &iv, const bytes &in) {
    aes256_ctx aes;
    // nettle writes the running chaining block back into the IV it is given, so it works on a copy
    // and the caller's IV stays usable.
    bytes ivc = iv, out;
    if (encrypt) {
        bytes padded = in;
        // The padding is 1 to 16 bytes, each holding the count: 20 bytes of input get 12 bytes of
        // value 12, and 32 bytes get a whole extra block of 16.
        padded.insert(padded.end(), 16 - in.size() % 16, static_cast<unsigned char>(16 - in.size() % 16));
        out.resize(padded.size());
        aes256_set_encrypt_key(&aes, key.data());
        cbc_encrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_encrypt), 16, ivc.data(), padded.size(),
                    out.data(), padded.data());
        return out;
    }
    // Failure is reported as an empty result, which is also what an empty message decrypts to.
    if (in.empty() || in.size() % 16) return {};
    out.resize(in.size());
    aes256_set_decrypt_key(&aes, key.data());
    cbc_decrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_decrypt), 16, ivc.data(), in.size(), out.data(),
                in.data());
    const unsigned pad = out.back();
    // The input is at least one block here, so a pad of at most 16 cannot make the new size wrap
    // below zero.
    if (pad == 0 || pad > 16) return {};
    out.resize(out.size() - pad);
    return out;
}

// Each test runs twice with the same RSA numbers on both sides: pk is the key under test, and peer
// is nettle's form of it.
class SealOpenPeerTest : public recprov::ProviderTest,
                         public testing::WithParamInterface<bool> {  // true: through the recording provider
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        if (GetParam()) {
            ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(libctx, "default"));
            ASSERT_NE(nullptr, km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr));
            ASSERT_NE(nullptr, pk = recprov::provided_rsa(km, rsatest::kRsa2048));
            ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(libctx, "AES-256-CBC", nullptr));
        } else {
            // Built only in the legacy run, which is why the member is optional; the provider run
            // must do without it.
            meth.emplace();
            ASSERT_TRUE(meth->ok());
            ASSERT_NE(nullptr, pk = recprov::legacy_rsa(rsatest::kRsa2048));
            ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
        }
        ASSERT_TRUE(peer.ok);
    }
    void TearDown() override {
        // Keys, cipher and key manager go before the providers they came from, and the base class
        // comes last. In the legacy run km and deflt are still null.
        EVP_CIPHER_free(cipher);
        EVP_PKEY_free(pk);
        EVP_KEYMGMT_free(km);
        if (deflt) VNR_PROVIDER_unload(deflt);
        meth.reset();
        ProviderTest::TearDown();
    }
    bytes random_message() {
        // Lengths run from 0 to 200, both included, so empty messages and whole blocks can occur.
        bytes m(std::uniform_int_distribution<size_t>(0, 200)(rng));
        for (auto &b : m) b = static_cast<unsigned char>(rng());
        return m;
    }

    std::optional<pkeyop::LegacyRsaMethod> meth;  // serves the legacy run
    VNR_PROVIDER *deflt = nullptr;
    EVP_KEYMGMT *km = nullptr;
    EVP_PKEY *pk = nullptr;
    EVP_CIPHER *cipher = nullptr;
    // The fixture is built anew for each test, so each starts from the same seed and a failing
    // round can be repeated.
    std::mt19937 rng{20261229};
    rsatest::NettleKey peer{rsatest::kRsa2048};
};

TEST_P(SealOpenPeerTest, SealedHereOpensWithNettle) {
    for (int round = 0; round < 16; round++) {
        SCOPED_TRACE(round);
        const bytes msg = random_message();
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(nullptr, ctx);
        bytes ek(256), iv(16);
        unsigned char *ekp = ek.data();
        int ekl = 0;
        ASSERT_EQ(1, EVP_SealInit(ctx, cipher, &ekp, &ekl, iv.data(), &pk, 1));
        ASSERT_EQ(256, ekl);
        // CBC padding adds at most one block of 16 bytes.
        bytes ct(msg.size() + 16);
        int n = 0, m = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(ctx, ct.data(), &n, msg.data(), static_cast<int>(msg.size())));
        ASSERT_EQ(1, EVP_SealFinal(ctx, ct.data() + n, &m));
        ct.resize(static_cast<size_t>(n + m));
        EVP_CIPHER_CTX_free(ctx);

        mpz_t c;
        mpz_init(c);
        // Reads the encrypted key as a big-endian number, most significant byte first, as RSA
        // defines it.
        mpz_import(c, ek.size(), 1, 1, 0, 0, ek.data());
        bytes key(64);
        // On input this is the room in key, on output the real length. The spare room lets a wrong
        // key length show up in the check below.
        size_t keylen = key.size();
        ASSERT_EQ(1, rsa_decrypt(&peer.priv, &keylen, key.data(), c));
        mpz_clear(c);
        ASSERT_EQ(32u, keylen);
        key.resize(keylen);
        EXPECT_EQ(msg, nettle_cbc(false, key, iv, ct));
    }
    // The log covers all 16 rounds: the provider run must have left encrypt records, the legacy
    // run none.
    EXPECT_EQ(GetParam(), !rec->calls_of("asym_cipher.encrypt").empty()) << "not the path asked for";
}

TEST_P(SealOpenPeerTest, SealedByNettleOpensHere) {
    for (int round = 0; round < 16; round++) {
        SCOPED_TRACE(round);
        const bytes msg = random_message();
        bytes key(32), iv(16);
        nettle_random(&rng, key.size(), key.data());
        nettle_random(&rng, iv.size(), iv.data());
        mpz_t c;
        mpz_init(c);
        ASSERT_EQ(1, rsa_encrypt(&peer.pub, &rng, nettle_random, key.size(), key.data(), c));
        bytes ek(256, 0);
        size_t count = 0;
        bytes tmp(257);
        mpz_export(tmp.data(), &count, 1, 1, 0, 0, c);
        mpz_clear(c);
        // The export drops leading zero bytes, so the number is set against the right end of ek.
        // If count is 255, it starts at ek[1] and ek[0] stays 0, which keeps the full 256-byte
        // length.
        std::copy(tmp.begin(), tmp.begin() + static_cast<long>(count), ek.end() - static_cast<long>(count));
        const bytes ct = nettle_cbc(true, key, iv, msg);

        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, EVP_OpenInit(ctx, cipher, ek.data(), static_cast<int>(ek.size()), iv.data(), pk));
        // Leaves a block of spare room for the update; the true length is n + m after the final.
        bytes pt(ct.size() + 16);
        int n = 0, m = 0;
        ASSERT_EQ(1, EVP_DecryptUpdate(ctx, pt.data(), &n, ct.data(), static_cast<int>(ct.size())));
        ASSERT_EQ(1, EVP_OpenFinal(ctx, pt.data() + n, &m));
        pt.resize(static_cast<size_t>(n + m));
        EXPECT_EQ(msg, pt);
        EVP_CIPHER_CTX_free(ctx);
    }
    // EVP_OpenInit makes its key context with EVP_PKEY_CTX_new, in the
    // default library context: there the default provider decrypts RSA
    // itself and takes an exported copy of the key, so only the legacy case
    // can say which path ran (none through the recording provider).
    if (!GetParam()) {
        EXPECT_TRUE(rec->calls_of("asym_cipher.decrypt").empty()) << "not the path asked for";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SealOpenPeerTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Provider" : "Legacy"; });

}  // namespace

// The X25519, X448, Ed25519 and Ed448 key managers against nettle on
// random private keys: a pair nettle derives imports from its raw bytes
// and passes the checks, a private key alone gives nettle's public key,
// and a generated key's public half is nettle's derivation from its
// private half.

#include "ecx_kmgmt_test_util.h"
#include "test_helpers.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <nettle/curve25519.h>
#include <nettle/curve448.h>
#include <nettle/eddsa.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ecxtest::bytes;
using ecxtest::check;
using ecxtest::from;
using ecxtest::octets;

struct Type {
    const char *name;
    size_t keylen;
    void (*peer_public)(uint8_t *pub, const uint8_t *priv);
};
const Type kTypes[] = {
    {"X25519", 32, [](uint8_t *q, const uint8_t *n) { curve25519_mul_g(q, n); }},
    {"X448", 56, [](uint8_t *q, const uint8_t *n) { curve448_mul_g(q, n); }},
    {"ED25519", 32, [](uint8_t *q, const uint8_t *n) { ed25519_sha512_public_key(q, n); }},
    {"ED448", 57, [](uint8_t *q, const uint8_t *n) { ed448_shake256_public_key(q, n); }},
};

bytes peer_public(const Type &t, const bytes &priv) {
    bytes pub(t.keylen);
    t.peer_public(pub.data(), priv.data());
    return pub;
}

class EcxKmgmtPeerTest : public vnrtest::BuiltinProvidersTest {
protected:
    std::mt19937 rng{7748};
};

TEST_F(EcxKmgmtPeerTest, PeerPairsImportAndValidate) {
    for (const Type &t : kTypes) {
        for (int i = 0; i < 64; ++i) {
            const bytes priv = vnrtest::random_bytes(rng, t.keylen);
            const bytes pub = peer_public(t, priv);
            SCOPED_TRACE(std::string(t.name) + " case " + std::to_string(i));
            EVP_PKEY *pair = from(t.name, VNR_KEYMGMT_SELECT_KEYPAIR, pub, priv);
            EVP_PKEY *derived = from(t.name, VNR_KEYMGMT_SELECT_KEYPAIR, {}, priv);
            EVP_PKEY *public_only = from(t.name, VNR_KEYMGMT_SELECT_PUBLIC_KEY, pub, {});
            ASSERT_TRUE(pair && derived && public_only);
            EXPECT_EQ(1, check(pair, EVP_PKEY_check));
            EXPECT_EQ(1, check(public_only, EVP_PKEY_public_check));
            EXPECT_EQ(pub, octets(derived, "pub"));
            EXPECT_EQ(1, EVP_PKEY_eq(pair, derived));
            EXPECT_EQ(1, EVP_PKEY_eq(pair, public_only));
            EVP_PKEY_free(pair);
            EVP_PKEY_free(derived);
            EVP_PKEY_free(public_only);
        }
    }
}

TEST_F(EcxKmgmtPeerTest, GeneratedPublicHalvesAreThePeers) {
    for (const Type &t : kTypes) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, t.name, nullptr);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
        for (int i = 0; i < 32; ++i) {
            EVP_PKEY *pk = nullptr;
            ASSERT_EQ(1, EVP_PKEY_generate(ctx, &pk)) << t.name;
            const bytes priv = octets(pk, "priv");
            ASSERT_EQ(t.keylen, priv.size());
            EXPECT_EQ(peer_public(t, priv), octets(pk, "pub")) << t.name << " key " << i;
            EVP_PKEY_free(pk);
        }
        EVP_PKEY_CTX_free(ctx);
    }
}

}  // namespace

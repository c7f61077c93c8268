// The default provider's EdDSA signatures against independent libraries on
// random keys and messages: Ed25519 and Ed25519ph byte-equal to libsodium,
// Ed25519 byte-equal to Go's crypto/ed25519 (tests/peers/go/ed25519peer),
// Ed448 byte-equal to nettle and libgcrypt (libgcrypt with contexts too),
// each peer's signature verified through the provider.

#include "peer_batch.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <gcrypt.h>
#include <nettle/eddsa.h>
#include <sodium.h>

#include <memory>
#include <random>
#include <vector>

#ifndef VNR_ED25519PEER
// Lets the file compile when the build names no Go peer; Ed25519EqualToGo hands this value to
// have_peer_program and skips when the answer is no.
#define VNR_ED25519PEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::to_hex;
using pkey_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The caller owns the key through the deleter. A refused key comes back as a null pointer, not as
// a failure here, so each test asserts on get() before using it.
pkey_ptr priv_key(const char *type, const bytes &priv) {
    return pkey_ptr(EVP_PKEY_new_raw_private_key_ex(nullptr, type, nullptr, priv.data(), priv.size()), EVP_PKEY_free);
}

// Signs (or verifies) msg with alg through the message init, the context
// string given when not empty.
bytes provider_sign(EVP_PKEY *pk, const char *alg, const bytes &msg, const bytes &ctxstr = {}) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(nullptr, alg, nullptr);
    VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("context-string", const_cast<unsigned char *>(ctxstr.data()), ctxstr.size()),
        VNR_PARAM_make_end()};
    // 114 bytes is an Ed448 signature, the longer of the two kinds; an Ed25519 one fills 64 of
    // them and the resize to len below cuts the rest.
    bytes out(114);
    size_t len = out.size();
    // An empty ctxstr passes no parameters at all, so "context-string" stays unset instead of
    // being set to zero bytes. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value; after a failure the code still runs on to the frees.
    EXPECT_EQ(1, EVP_PKEY_sign_message_init(ctx, sig, ctxstr.empty() ? nullptr : params));
    EXPECT_EQ(1, EVP_PKEY_sign(ctx, out.data(), &len, msg.data(), msg.size()));
    out.resize(len);
    EVP_SIGNATURE_free(sig);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

int provider_verify(EVP_PKEY *pk, const char *alg, const bytes &s, const bytes &msg, const bytes &ctxstr = {}) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(nullptr, alg, nullptr);
    VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("context-string", const_cast<unsigned char *>(ctxstr.data()), ctxstr.size()),
        VNR_PARAM_make_end()};
    // When the init does not give 1, its result is returned as it is and EVP_PKEY_verify is not
    // called.
    int r = EVP_PKEY_verify_message_init(ctx, sig, ctxstr.empty() ? nullptr : params);
    if (r == 1) r = EVP_PKEY_verify(ctx, s.data(), s.size(), msg.data(), msg.size());
    EVP_SIGNATURE_free(sig);
    EVP_PKEY_CTX_free(ctx);
    return r;
}

// n is the curve's raw public key length, 32 for Ed25519 and 57 for Ed448; it sizes both the
// buffer and the result.
bytes public_of(EVP_PKEY *pk, size_t n) {
    bytes pub(n);
    size_t len = n;
    EXPECT_EQ(1, EVP_PKEY_get_raw_public_key(pk, pub.data(), &len));
    return pub;
}

// libgcrypt's Ed448 signature of msg (the context, when given, as its
// label): r || s.
bytes gcrypt_ed448_sign(const bytes &priv, const bytes &pub, const bytes &msg, const bytes &ctxstr) {
    // All three start null because a failed build or sign is only recorded, and gcry_sexp_release
    // at the end accepts null.
    gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
    // Each %b takes an int length and then a pointer, so the size_t sizes must be cast: passed
    // through varargs, the wrong width would be misread.
    EXPECT_EQ(0u, gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed448) (flags eddsa) (q %b) (d %b)))",
                                  static_cast<int>(pub.size()), pub.data(), static_cast<int>(priv.size()),
                                  priv.data()));
    if (ctxstr.empty())
        EXPECT_EQ(0u, gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (value %b))", static_cast<int>(msg.size()),
                                      msg.data()));
    else
        EXPECT_EQ(0u, gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (label %b) (value %b))",
                                      static_cast<int>(ctxstr.size()), ctxstr.data(), static_cast<int>(msg.size()),
                                      msg.data()));
    EXPECT_EQ(0u, gcry_pk_sign(&sig, data, key));
    bytes out;
    // r has to come before s: the two 57-byte halves joined in this order make the 114-byte
    // signature the provider returns.
    for (const char *part : {"r", "s"}) {
        gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
        size_t len = 0;
        // Element 0 of the list is the name "r" or "s", element 1 its value. p points into t, so
        // the bytes are copied out before t is released.
        const char *p = t ? gcry_sexp_nth_data(t, 1, &len) : nullptr;
        EXPECT_NE(nullptr, p) << part;
        if (p) out.insert(out.end(), p, p + len);
        gcry_sexp_release(t);
    }
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return out;
}

class EddsaPeerTest : public vnrtest::BuiltinProvidersTest {
protected:
    void SetUp() override {
        BuiltinProvidersTest::SetUp();
        // sodium_init gives 1 when the library is already initialised, which happens from the
        // second test of a process on, so only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        // libgcrypt wants this call before its other functions; secure memory is then turned off
        // before initialisation is declared finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    // The fixed seed repeats the same inputs on each run. Each test gets a fixture of its own, so
    // its sequence does not depend on which tests ran before it.
    std::mt19937 rng{20261230};
};

TEST_F(EddsaPeerTest, Ed25519AndEd25519phEqualToLibsodium) {
    for (int i = 0; i < 64; ++i) {
        const bytes seed = vnrtest::random_bytes(rng, 32);
        // The length runs from 0 to 299, so the empty message is within range.
        const bytes msg = vnrtest::random_bytes(rng, rng() % 300);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        // libsodium expands the 32-byte seed into a 64-byte secret key, whereas the provider takes
        // the seed itself; comparing public keys first shows that both hold the same key.
        ASSERT_EQ(0, crypto_sign_seed_keypair(pk, sk, seed.data()));
        pkey_ptr key = priv_key("ED25519", seed);
        ASSERT_NE(nullptr, key.get());
        EXPECT_EQ(to_hex(bytes(pk, pk + 32)), to_hex(public_of(key.get(), 32)));

        unsigned char peer[crypto_sign_BYTES];
        ASSERT_EQ(0, crypto_sign_detached(peer, nullptr, msg.data(), msg.size(), sk));
        const bytes mine = provider_sign(key.get(), "ED25519", msg);
        EXPECT_EQ(to_hex(bytes(peer, peer + 64)), to_hex(mine));
        EXPECT_EQ(0, crypto_sign_verify_detached(mine.data(), msg.data(), msg.size(), pk));

        crypto_sign_ed25519ph_state st;
        ASSERT_EQ(0, crypto_sign_ed25519ph_init(&st));
        // libsodium hashes the message inside its state. The provider's message init also takes
        // the whole message, so neither side is given a ready-made pre-hash.
        ASSERT_EQ(0, crypto_sign_ed25519ph_update(&st, msg.data(), msg.size()));
        ASSERT_EQ(0, crypto_sign_ed25519ph_final_create(&st, peer, nullptr, sk));
        const bytes ph = provider_sign(key.get(), "ED25519ph", msg);
        EXPECT_EQ(to_hex(bytes(peer, peer + 64)), to_hex(ph));
        EXPECT_EQ(1, provider_verify(key.get(), "ED25519ph", ph, msg));
        sodium_memzero(sk, sizeof sk);
    }
}

TEST_F(EddsaPeerTest, Ed448EqualToNettleAndLibgcrypt) {
    for (int i = 0; i < 32; ++i) {
        const bytes priv = vnrtest::random_bytes(rng, 57);
        const bytes msg = vnrtest::random_bytes(rng, rng() % 300);
        pkey_ptr key = priv_key("ED448", priv);
        ASSERT_NE(nullptr, key.get());
        bytes pub(57);
        // nettle derives the public key from the private one, and this copy also goes to both
        // peers' signing calls, so it is compared with the provider's before any signature is.
        nettle_ed448_shake256_public_key(pub.data(), priv.data());
        EXPECT_EQ(to_hex(pub), to_hex(public_of(key.get(), 57)));

        bytes peer(114);
        nettle_ed448_shake256_sign(pub.data(), priv.data(), msg.size(), msg.data(), peer.data());
        const bytes mine = provider_sign(key.get(), "ED448", msg);
        EXPECT_EQ(to_hex(peer), to_hex(mine));
        EXPECT_EQ(1, nettle_ed448_shake256_verify(pub.data(), msg.size(), msg.data(), mine.data()));
        EXPECT_EQ(to_hex(mine), to_hex(gcrypt_ed448_sign(priv, pub, msg, {})));

        // Contexts of 1 to 255 bytes (RFC 8032 section 5.2's dom4).
        const bytes ctxstr = vnrtest::random_bytes(rng, 1 + rng() % 255);
        const bytes withctx = gcrypt_ed448_sign(priv, pub, msg, ctxstr);
        EXPECT_EQ(to_hex(withctx), to_hex(provider_sign(key.get(), "ED448", msg, ctxstr)));
        EXPECT_EQ(1, provider_verify(key.get(), "ED448", withctx, msg, ctxstr));
        // The context is hashed into the signature, so the same signature must fail once the
        // context is left out.
        EXPECT_EQ(0, provider_verify(key.get(), "ED448", withctx, msg));
    }
}

// One batch to the Go peer: it signs each message, and verifies ours.
TEST_F(EddsaPeerTest, Ed25519EqualToGo) {
    if (!vnrtest::have_peer_program(VNR_ED25519PEER))
        GTEST_SKIP() << "the Go peer (tests/peers/go/ed25519peer) is not built: go was not found";
    std::vector<std::string> requests, mine;
    for (int i = 0; i < 64; ++i) {
        const bytes seed = vnrtest::random_bytes(rng, 32);
        const bytes msg = vnrtest::random_bytes(rng, rng() % 300);
        pkey_ptr key = priv_key("ED25519", seed);
        ASSERT_NE(nullptr, key.get());
        // Fields of a request are separated by spaces, so an empty message needs a visible mark to
        // keep its place.
        const std::string m = msg.empty() ? "-" : to_hex(msg);
        mine.push_back(to_hex(provider_sign(key.get(), "ED25519", msg)));
        requests.push_back("sign " + to_hex(seed) + " " + m);
        // mine.back() is the signature pushed just above for this same message, so the push has to
        // come first.
        requests.push_back("verify " + to_hex(public_of(key.get(), 32)) + " " + m + " " + mine.back());
    }
    const std::vector<std::string> answers = vnrtest::peer_batch(VNR_ED25519PEER, "", requests);
    // Fatal, because the loop below indexes answers by position and would read past the end of a
    // short reply.
    ASSERT_EQ(requests.size(), answers.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        // Each message made two requests, sign and then verify: for i = 3 the Go signature is
        // answers[6] and the verdict on ours answers[7].
        EXPECT_EQ(mine[i], answers[2 * i]) << i;
        EXPECT_EQ("1", answers[2 * i + 1]) << i;
    }
}

}  // namespace

// X448 and Ed448 against independent implementations on random inputs:
// nettle's curve448_mul and ed448_shake256 (public key, signature,
// verification of each other's signatures), libgcrypt's X448
// (gcry_ecc_mul_point) and its Ed448 signatures (gcry_pk_sign and
// gcry_pk_verify).  Native leg only.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <nettle/curve448.h>
#include <nettle/eddsa.h>

#include <random>
#include <vector>

#include "internal/curve448.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<uint8_t>;
using vnrtest::vectors::to_hex;

class C448PeerTest : public vnrtest::QueueCheckedTest {};

TEST_F(C448PeerTest, X448AgreesWithNettleAndLibgcrypt) {
    // With a null argument this call only initialises libgcrypt and returns its version string. It
    // has to come before any other gcry_ call.
    ASSERT_NE(nullptr, gcry_check_version(nullptr));
    // The fixed seed makes every run draw the same inputs, so a failing iteration can be
    // reproduced.
    std::mt19937 rng(0x448);
    for (int i = 0; i < 300; i++) {
        // Both strings are passed raw: k is not clamped and u may have any bit pattern, so
        // agreement also covers how each library prepares its inputs.
        bytes k = vnrtest::random_bytes(rng, 56), u = vnrtest::random_bytes(rng, 56);
        bytes ours(56), theirs(56), pub(56), gpub(56);
        int ok = vnr_x448(ours.data(), k.data(), u.data());
        nettle_curve448_mul(theirs.data(), k.data(), u.data());
        // Success goes with a nonzero shared value, which a random u gives except with negligible
        // probability.
        EXPECT_EQ(1, ok);
        EXPECT_EQ(to_hex(theirs), to_hex(ours));
        vnr_x448_public_from_private(pub.data(), k.data());
        nettle_curve448_mul_g(gpub.data(), k.data());
        EXPECT_EQ(to_hex(gpub), to_hex(pub));
        // The third implementation joins for the first 50 of the 300 rounds, on the same k and u.
        if (i < 50) {
            bytes g(56);
            ASSERT_EQ(0u, gcry_ecc_mul_point(GCRY_ECC_CURVE448, g.data(), k.data(), u.data()));
            EXPECT_EQ(to_hex(g), to_hex(ours));
        }
    }
}

TEST_F(C448PeerTest, Ed448AgreesWithNettle) {
    std::mt19937 rng(8032);
    for (int i = 0; i < 100; i++) {
        // The length runs from 0 to 299, so an empty message can occur.
        bytes priv = vnrtest::random_bytes(rng, 57), msg = vnrtest::random_bytes(rng, rng() % 300);
        bytes pub(57), npub(57), sig(114), nsig(114);
        ASSERT_EQ(1, vnr_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr));
        nettle_ed448_shake256_public_key(npub.data(), priv.data());
        EXPECT_EQ(to_hex(npub), to_hex(pub));
        ASSERT_EQ(1, vnr_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub.data(), priv.data(), nullptr, 0,
                                    0, nullptr));
        nettle_ed448_shake256_sign(npub.data(), priv.data(), msg.size(), msg.data(), nsig.data());
        // Ed448 derives its nonce from the key and the message, with no randomness, so two correct
        // signers must produce identical bytes.
        EXPECT_EQ(to_hex(nsig), to_hex(sig));
        EXPECT_EQ(1, nettle_ed448_shake256_verify(pub.data(), msg.size(), msg.data(), sig.data()));
        EXPECT_EQ(1, vnr_ed448_verify(nullptr, msg.data(), msg.size(), nsig.data(), npub.data(), nullptr, 0, 0,
                                      nullptr));
        // A changed signature fails on both sides.
        nsig[rng() % 114] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The flipped bit may fall in R (bytes 0 to 56) or in S (bytes 57 to 113). Nettle's
        // verdict serves as the expected value.
        EXPECT_EQ(nettle_ed448_shake256_verify(npub.data(), msg.size(), msg.data(), nsig.data()),
                  vnr_ed448_verify(nullptr, msg.data(), msg.size(), nsig.data(), npub.data(), nullptr, 0, 0,
                                   nullptr));
    }
}

// libgcrypt's Ed448 signature of msg under (pub, priv): R || S.
bytes gcry_ed448_sign(const bytes &pub, const bytes &priv, const bytes &msg) {
    // Starting from null lets the release loop at the end run even if a build or the signing
    // fails, since releasing a null expression does nothing.
    gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
    // Each %b consumes an int length and then a pointer from the variable arguments, hence the
    // casts from size_t.
    EXPECT_EQ(0u, gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed448) (flags eddsa) (q %b) (d %b)))",
                                  static_cast<int>(pub.size()), pub.data(), static_cast<int>(priv.size()),
                                  priv.data()));
    EXPECT_EQ(0u, gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo shake256) (value %b))",
                                  static_cast<int>(msg.size()), msg.data()));
    EXPECT_EQ(0u, gcry_pk_sign(&sig, data, key));
    bytes out;
    // The order matters: 57 bytes of r followed by 57 of s give the 114-byte layout that
    // vnr_ed448_sign writes.
    for (const char *part : {"r", "s"}) {
        gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
        size_t n = 0;
        // Element 0 is the token name and element 1 its value. The returned pointer refers to
        // memory inside t, so the bytes are copied before t is released.
        const char *d = t ? gcry_sexp_nth_data(t, 1, &n) : nullptr;
        EXPECT_NE(nullptr, d);
        if (d) out.insert(out.end(), d, d + n);
        gcry_sexp_release(t);
    }
    for (gcry_sexp_t x : {key, data, sig}) gcry_sexp_release(x);
    return out;
}

// Expects sig to hold 114 bytes, R then S. Any nonzero code from gcry_pk_verify, not just a bad
// signature, comes back as false.
bool gcry_ed448_verify(const bytes &pub, const bytes &msg, const bytes &sig) {
    gcry_sexp_t key = nullptr, data = nullptr, sv = nullptr;
    gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve Ed448) (flags eddsa) (q %b)))",
                    static_cast<int>(pub.size()), pub.data());
    gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo shake256) (value %b))",
                    static_cast<int>(msg.size()), msg.data());
    gcry_sexp_build(&sv, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 57, sig.data(), 57, sig.data() + 57);
    const bool ok = gcry_pk_verify(sv, data, key) == 0;
    for (gcry_sexp_t x : {key, data, sv}) gcry_sexp_release(x);
    return ok;
}

TEST_F(C448PeerTest, Ed448AgreesWithLibgcrypt) {
    // Repeated here because a test can be run alone, without the X448 one having initialised the
    // library.
    ASSERT_NE(nullptr, gcry_check_version(nullptr));
    std::mt19937 rng(1448);
    for (int i = 0; i < 30; i++) {
        bytes priv = vnrtest::random_bytes(rng, 57), msg = vnrtest::random_bytes(rng, rng() % 200);
        bytes pub(57), sig(114);
        ASSERT_EQ(1, vnr_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr));
        ASSERT_EQ(1, vnr_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub.data(), priv.data(), nullptr, 0,
                                    0, nullptr));
        // Byte equality covers signing; the next check then has libgcrypt verify our signature
        // from the public key alone.
        EXPECT_EQ(to_hex(gcry_ed448_sign(pub, priv, msg)), to_hex(sig));
        EXPECT_TRUE(gcry_ed448_verify(pub, msg, sig));
    }
}

}  // namespace

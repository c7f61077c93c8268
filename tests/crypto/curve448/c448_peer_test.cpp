// X448 and Ed448 against independent implementations on random inputs:
// nettle's curve448_mul and ed448_shake256 (public key, signature,
// verification of each other's signatures) and libgcrypt's X448
// (gcry_ecc_mul_point).  Native leg only.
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
    ASSERT_NE(nullptr, gcry_check_version(nullptr));
    std::mt19937 rng(0x448);
    for (int i = 0; i < 300; i++) {
        bytes k = vnrtest::random_bytes(rng, 56), u = vnrtest::random_bytes(rng, 56);
        bytes ours(56), theirs(56), pub(56), gpub(56);
        int ok = vnr_x448(ours.data(), k.data(), u.data());
        nettle_curve448_mul(theirs.data(), k.data(), u.data());
        EXPECT_EQ(1, ok);
        EXPECT_EQ(to_hex(theirs), to_hex(ours));
        vnr_x448_public_from_private(pub.data(), k.data());
        nettle_curve448_mul_g(gpub.data(), k.data());
        EXPECT_EQ(to_hex(gpub), to_hex(pub));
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
        bytes priv = vnrtest::random_bytes(rng, 57), msg = vnrtest::random_bytes(rng, rng() % 300);
        bytes pub(57), npub(57), sig(114), nsig(114);
        ASSERT_EQ(1, vnr_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr));
        nettle_ed448_shake256_public_key(npub.data(), priv.data());
        EXPECT_EQ(to_hex(npub), to_hex(pub));
        ASSERT_EQ(1, vnr_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub.data(), priv.data(), nullptr, 0,
                                    0, nullptr));
        nettle_ed448_shake256_sign(npub.data(), priv.data(), msg.size(), msg.data(), nsig.data());
        EXPECT_EQ(to_hex(nsig), to_hex(sig));
        EXPECT_EQ(1, nettle_ed448_shake256_verify(pub.data(), msg.size(), msg.data(), sig.data()));
        EXPECT_EQ(1, vnr_ed448_verify(nullptr, msg.data(), msg.size(), nsig.data(), npub.data(), nullptr, 0, 0,
                                      nullptr));
        // A changed signature fails on both sides.
        nsig[rng() % 114] ^= static_cast<uint8_t>(1u << (rng() % 8));
        EXPECT_EQ(nettle_ed448_shake256_verify(npub.data(), msg.size(), msg.data(), nsig.data()),
                  vnr_ed448_verify(nullptr, msg.data(), msg.size(), nsig.data(), npub.data(), nullptr, 0, 0,
                                   nullptr));
    }
}

}  // namespace

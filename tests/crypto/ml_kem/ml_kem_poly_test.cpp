// ML-KEM arithmetic: the reduction over its whole input range, the NTT and
// its inverse against the schoolbook product in Z_q[X]/(X^256 + 1),
// compression against its definition for every coefficient, the CBD and
// SampleNTT rejection on hand-made bytes, and the 12-bit modulus check.

#include "../../../crypto/ml_kem/ml_kem_poly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace mk = vnr::mlkem;

namespace {

using poly = std::array<uint16_t, 256>;
constexpr uint32_t q = 3329;

poly random_poly(std::mt19937 &rng) {
    poly f;
    for (auto &c : f) c = static_cast<uint16_t>(rng() % q);
    return f;
}

TEST(MlKemPoly, ReductionIsExactOverEveryInputItMeets) {
    // Every product, accumulated base-case sum and compression numerator is
    // below 22154496; the stride keeps the PowerPC run short.
    for (uint32_t x = 0; x <= 22154496; x += (x < 100000 ? 1 : 97)) ASSERT_EQ(x % q, mk::reduce(x)) << x;
    EXPECT_EQ(22154496u % q, mk::reduce(22154496));
}

TEST(MlKemPoly, InverseTransformUndoesTheTransform) {
    std::mt19937 rng(1);
    for (int i = 0; i < 20; ++i) {
        poly f = random_poly(rng), g = f;
        mk::ntt(g.data());
        mk::inverse_ntt(g.data());
        EXPECT_EQ(f, g);
    }
}

TEST(MlKemPoly, TransformedProductIsTheNegacyclicProduct) {
    std::mt19937 rng(2);
    for (int round = 0; round < 10; ++round) {
        poly a = random_poly(rng), b = random_poly(rng);
        std::array<int64_t, 256> expect{};
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) {
                int64_t p = static_cast<int64_t>(a[i]) * b[j];
                if (i + j < 256)
                    expect[i + j] += p;
                else
                    expect[i + j - 256] -= p;
            }
        poly ta = a, tb = b, c, c2;
        mk::ntt(ta.data());
        mk::ntt(tb.data());
        mk::mul_acc(c.data(), ta.data(), tb.data(), true);
        c2 = c;
        mk::inverse_ntt(c.data());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(((expect[i] % q) + q) % q, c[i]) << i;
        // Accumulating a second product doubles the first.
        mk::mul_acc(c2.data(), ta.data(), tb.data(), false);
        mk::inverse_ntt(c2.data());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(2 * c[i] % q, c2[i]) << i;
    }
}

TEST(MlKemPoly, CompressionIsRoundedScalingForEveryCoefficient) {
    for (int d : {1, 4, 5, 10, 11}) {
        for (uint32_t x = 0; x < q; ++x) {
            // round(2^d x / q) with halves up, mod 2^d.
            uint32_t want = (((x << d) * 2 + q) / (2 * q)) & ((1u << d) - 1);
            ASSERT_EQ(want, mk::compress(static_cast<uint16_t>(x), d)) << "d " << d << " x " << x;
        }
        for (uint32_t y = 0; y < (1u << d); ++y) {
            uint32_t want = (y * q * 2 + (1u << d)) / (2u << d);  // q y / 2^d, halves up
            ASSERT_EQ(want, mk::decompress(static_cast<uint16_t>(y), d)) << "d " << d << " y " << y;
        }
    }
    EXPECT_EQ(0, mk::compress(832, 1));
    EXPECT_EQ(1, mk::compress(833, 1));
    EXPECT_EQ(1, mk::compress(2496, 1));
    EXPECT_EQ(0, mk::compress(2497, 1));
    EXPECT_EQ(1665, mk::decompress(1, 1));
}

TEST(MlKemPoly, MessageRoundTripsThroughAPolynomial) {
    std::mt19937 rng(3);
    uint8_t m[32], back[32];
    for (auto &b : m) b = static_cast<uint8_t>(rng());
    poly f{};
    mk::add_message(f.data(), m);
    mk::to_message(back, f.data());
    EXPECT_EQ(0, memcmp(m, back, 32));
    EXPECT_EQ(m[0] & 1 ? 1665 : 0, f[0]);
}

TEST(MlKemPoly, CentredBinomialSamples) {
    uint8_t zero[192] = {};
    poly f;
    mk::cbd2(f.data(), zero);
    EXPECT_EQ(poly{}, f);
    mk::cbd3(f.data(), zero);
    EXPECT_EQ(poly{}, f);
    uint8_t b2[128] = {0x03, 0x0C, 0x30, 0xC0};
    mk::cbd2(f.data(), b2);
    EXPECT_EQ(2, f[0]);      // 0x03: bits 0, 1
    EXPECT_EQ(0, f[1]);
    EXPECT_EQ(q - 2, f[2]);  // 0x0C: bits 2, 3
    EXPECT_EQ(0, f[3]);
    EXPECT_EQ(0, f[4]);
    EXPECT_EQ(2, f[5]);      // 0x30: bits 4, 5
    EXPECT_EQ(q - 2, f[7]);  // 0xC0: bits 6, 7
    // eta = 3: 0x07 is +3 in the first coefficient, 0x38 is -3.
    uint8_t b3[192] = {0x07 | 0xC0, 0x01};  // +3, then bits 6, 7, 8 of the second field: -0 + 3
    mk::cbd3(f.data(), b3);
    EXPECT_EQ(3, f[0]);
    EXPECT_EQ(3, f[1]);
    uint8_t b3n[192] = {0x38};
    mk::cbd3(f.data(), b3n);
    EXPECT_EQ(q - 3, f[0]);
}

TEST(MlKemPoly, SampleNttRejectsValuesFromQUp) {
    poly f{};
    const uint8_t a[] = {0x01, 0x0D, 0x00};  // 3329 and 0
    EXPECT_EQ(1u, mk::sample_ntt_block(f.data(), 0, a, sizeof a));
    EXPECT_EQ(0, f[0]);
    const uint8_t b[] = {0xFF, 0xFF, 0xFF};  // 4095 and 4095
    EXPECT_EQ(0u, mk::sample_ntt_block(f.data(), 0, b, sizeof b));
    const uint8_t c[] = {0x00, 0x0D, 0x00};  // 3328 and 0
    EXPECT_EQ(2u, mk::sample_ntt_block(f.data(), 0, c, sizeof c));
    EXPECT_EQ(3328, f[0]);
    // A group whose first value fills the polynomial discards its second.
    f.fill(7);
    const uint8_t d[] = {0x05, 0x60, 0x00};  // 5 and 6
    EXPECT_EQ(256u, mk::sample_ntt_block(f.data(), 255, d, sizeof d));
    EXPECT_EQ(5, f[255]);
    EXPECT_EQ(7, f[254]);
}

TEST(MlKemPoly, TwelveBitDecodingChecksTheModulus) {
    struct Case {
        uint8_t b[3];
        bool ok;
    } cases[] = {
        {{0x00, 0x0D, 0x00}, true},   // 3328, 0
        {{0x00, 0x00, 0xD0}, true},   // 0, 3328
        {{0x01, 0x0D, 0x00}, false},  // 3329, 0
        {{0x00, 0x10, 0xD0}, false},  // 0, 3329
        {{0xFF, 0xFF, 0xFF}, false},
    };
    for (const Case &c : cases) {
        uint8_t in[384] = {};
        memcpy(in + 3 * 17, c.b, 3);  // somewhere inside the polynomial
        poly f;
        EXPECT_EQ(c.ok, mk::decode_12_checked(f.data(), in)) << int(c.b[0]) << " " << int(c.b[1]) << " " << int(c.b[2]);
    }
}

TEST(MlKemPoly, PackingRoundTripsAtEveryWidth) {
    std::mt19937 rng(4);
    for (int d : {1, 4, 5, 10, 11, 12}) {
        poly f, g;
        for (auto &c : f) c = static_cast<uint16_t>(rng() & ((1u << d) - 1));
        uint8_t buf[384];
        mk::byte_encode(buf, f.data(), d);
        mk::byte_decode(g.data(), buf, d);
        EXPECT_EQ(f, g) << "d " << d;
        // Least significant bit first: the first value's low byte leads.
        EXPECT_EQ(f[0] & 0xFF & ((1u << d) - 1), buf[0] & ((1u << d) - 1)) << "d " << d;
    }
}

}  // namespace

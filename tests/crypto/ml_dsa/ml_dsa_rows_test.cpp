// The ML-DSA arithmetic rows against the portable row, kernel by kernel:
// random residues and the edge values (0, 1, q-1, the rounding points of
// Power2Round, the multiples of 2*gamma2 where HighBits steps and the wrap
// below q-1, the norm's sign boundary (q-1)/2 and the rejection bounds
// gamma1 - beta, gamma2 - beta exactly), every result compared to the
// portable one.  RejNTTPoly's and RejBoundedPoly's parses are fed random
// bytes and candidates at q-1, q and 2^23 - 1, starting from several fill
// levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ml_dsa_test_util.h"
#include "test_helpers.h"

namespace {

using namespace mldsatest;

constexpr uint32_t kQ = kMlDsaQ;
constexpr uint32_t kGamma2s[] = {(kQ - 1) / 88, (kQ - 1) / 32};

// The edge values of every kernel (all below q).
std::vector<uint32_t> edge_values() {
    std::vector<uint32_t> v = {0, 1, 2, kQ - 1, kQ - 2, (kQ - 1) / 2, (kQ - 1) / 2 + 1, (kQ + 1) / 2,
                               4095, 4096, 4097, 8191, 8192, 8193, kQ - 4096, kQ - 4097};
    for (uint32_t g2 : kGamma2s) {
        for (uint32_t m = 0; m * 2 * g2 < kQ; ++m) {
            for (int d = -2; d <= 2; ++d) {
                int64_t x = static_cast<int64_t>(m) * 2 * g2 + d;
                if (x >= 0 && x < kQ) v.push_back(static_cast<uint32_t>(x));
            }
        }
        for (int d = -2; d <= 2; ++d) v.push_back(static_cast<uint32_t>(static_cast<int64_t>(kQ - 1 - g2) + d));
    }
    for (const int type : kTypes) {  // the rejection bounds, both signs
        const ML_DSA_PARAMS *p = vnr_ml_dsa_params_get(type);
        for (uint32_t b : {static_cast<uint32_t>(p->gamma1 - p->beta), static_cast<uint32_t>(p->gamma2 - p->beta),
                           static_cast<uint32_t>(p->gamma2)}) {
            for (uint32_t x : {b - 1, b, b + 1}) {
                v.push_back(x);
                v.push_back(kQ - x);
            }
        }
    }
    return v;
}

class MlDsaRowsTest : public vnrtest::QueueClearedTest {
protected:
    void SetUp() override {
        QueueClearedTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        for (const vnrtest::reached_row &row : vnrtest::reached_rows("ml-dsa", vnr_ml_dsa_rows()))
            if (row.index + 1 != kMlDsaRowCount) rows_.push_back(row);
    }

    // Polynomials: all zero, all q-1, the edge values in order and shuffled
    // into random ones, random residues, and a single constant per value
    // of a few edges.
    std::vector<ML_DSA_POLY> inputs() {
        std::vector<ML_DSA_POLY> out;
        const std::vector<uint32_t> edges = edge_values();
        ML_DSA_POLY p;
        for (uint32_t c : {0u, 1u, kQ - 1, (kQ - 1) / 2, (kQ + 1) / 2}) {
            for (uint32_t &x : p.coeff) x = c;
            out.push_back(p);
        }
        for (size_t base = 0; base < edges.size(); base += kMlDsaN) {
            for (int i = 0; i < kMlDsaN; ++i) p.coeff[i] = edges[(base + static_cast<size_t>(i)) % edges.size()];
            out.push_back(p);
        }
        std::uniform_int_distribution<uint32_t> residue(0, kQ - 1);
        std::uniform_int_distribution<size_t> pick(0, edges.size() - 1);
        for (int n = 0; n < 24; ++n) {
            for (uint32_t &x : p.coeff) x = (n % 2 == 0) ? residue(rng_) : edges[pick(rng_)];
            out.push_back(p);
        }
        return out;
    }

    // Each non-portable row's kernel against the portable one.
    template <class Check>
    void each_row(Check check) {
        const vnr_ml_dsa_fns &ref = vnr_ml_dsa_rows()[kMlDsaRowCount - 1].fns;
        for (const vnrtest::reached_row &row : rows_) {
            SCOPED_TRACE(row.name);
            check(vnr_ml_dsa_rows()[row.index].fns, ref);
        }
    }

    std::mt19937 rng_{53};
    std::vector<vnrtest::reached_row> rows_;
};

void expect_same(const ML_DSA_POLY &a, const ML_DSA_POLY &b) {
    for (int i = 0; i < kMlDsaN; ++i) ASSERT_EQ(a.coeff[i], b.coeff[i]) << "coefficient " << i;
}

TEST_F(MlDsaRowsTest, Transforms) {
    const std::vector<ML_DSA_POLY> in = inputs();
    each_row([&](const vnr_ml_dsa_fns &f, const vnr_ml_dsa_fns &ref) {
        for (const ML_DSA_POLY &p : in) {
            ML_DSA_POLY a = p, b = p;
            f.ntt(&a);
            ref.ntt(&b);
            expect_same(a, b);
            a = p;
            b = p;
            f.ntt_inverse(&a);
            ref.ntt_inverse(&b);
            expect_same(a, b);
        }
    });
}

TEST_F(MlDsaRowsTest, ProductsAndSums) {
    const std::vector<ML_DSA_POLY> in = inputs();
    each_row([&](const vnr_ml_dsa_fns &f, const vnr_ml_dsa_fns &ref) {
        for (size_t i = 0; i < in.size(); ++i) {
            const ML_DSA_POLY &x = in[i], &y = in[(i * 7 + 3) % in.size()];
            ML_DSA_POLY a, b;
            f.ntt_mult(&x, &y, &a);
            ref.ntt_mult(&x, &y, &b);
            expect_same(a, b);
            f.poly_add(&x, &y, &a);
            ref.poly_add(&x, &y, &b);
            expect_same(a, b);
            f.poly_sub(&x, &y, &a);
            ref.poly_sub(&x, &y, &b);
            expect_same(a, b);
        }
        // A times a vector for the three shapes, A and v drawn from the inputs.
        for (const int type : kTypes) {
            const ML_DSA_PARAMS *p = vnr_ml_dsa_params_get(type);
            const uint32_t k = static_cast<uint32_t>(p->k), l = static_cast<uint32_t>(p->l);
            std::vector<ML_DSA_POLY> m(k * l), v(l), oa(k), ob(k);
            for (uint32_t j = 0; j < k * l; ++j) m[j] = in[(j * 5 + static_cast<uint32_t>(type)) % in.size()];
            for (uint32_t j = 0; j < l; ++j) v[j] = in[(j * 3 + 1) % in.size()];
            ML_DSA_MATRIX a{m.data(), k, l};
            ML_DSA_VECTOR vv{v.data(), l}, va{oa.data(), k}, vb{ob.data(), k};
            f.matrix_mult_vector(&a, &vv, &va);
            ref.matrix_mult_vector(&a, &vv, &vb);
            for (uint32_t j = 0; j < k; ++j) expect_same(oa[j], ob[j]);
        }
    });
}

TEST_F(MlDsaRowsTest, DecompositionsAndNorms) {
    const std::vector<ML_DSA_POLY> in = inputs();
    each_row([&](const vnr_ml_dsa_fns &f, const vnr_ml_dsa_fns &ref) {
        for (size_t i = 0; i < in.size(); ++i) {
            const ML_DSA_POLY &x = in[i], &y = in[(i * 11 + 5) % in.size()], &z = in[(i * 13 + 1) % in.size()];
            ML_DSA_POLY a0, a1, b0, b1;
            f.power2round(&x, &a1, &a0);
            ref.power2round(&x, &b1, &b0);
            expect_same(a1, b1);
            expect_same(a0, b0);
            ML_DSA_VECTOR va{const_cast<ML_DSA_POLY *>(&x), 1};
            EXPECT_EQ(f.vector_norm(&va), ref.vector_norm(&va));
            // Hints of 0 and 1: every other coefficient, then from x's low bit.
            ML_DSA_POLY h;
            for (int c = 0; c < kMlDsaN; ++c) h.coeff[c] = (i % 2 == 0) ? static_cast<uint32_t>(c & 1) : y.coeff[c] & 1;
            for (uint32_t g2 : kGamma2s) {
                SCOPED_TRACE(g2);
                f.high_bits(&x, &a1, g2);
                ref.high_bits(&x, &b1, g2);
                expect_same(a1, b1);
                EXPECT_EQ(f.low_bits_norm(&x, &y, g2), ref.low_bits_norm(&x, &y, g2));
                EXPECT_EQ(f.low_bits_norm(&x, &a0, g2), ref.low_bits_norm(&x, &a0, g2));  // cs2 = 0 where x's t0 is
                EXPECT_EQ(f.make_hint(&z, &y, &x, g2, &a1), ref.make_hint(&z, &y, &x, g2, &b1));
                expect_same(a1, b1);
                a1 = x;
                b1 = x;
                f.use_hint(&h, &a1, g2);
                ref.use_hint(&h, &b1, g2);
                expect_same(a1, b1);
            }
        }
    });
}

TEST_F(MlDsaRowsTest, RejectionParses) {
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 5);
    each_row([&](const vnr_ml_dsa_fns &f, const vnr_ml_dsa_fns &ref) {
        for (int round = 0; round < 64; ++round) {
            // One SHAKE-128 block (or a few), each candidate random or an edge.
            const size_t len = 168 * static_cast<size_t>(1 + round % 3);
            std::vector<uint8_t> buf(len);
            for (size_t b = 0; b < len; b += 3) {
                uint32_t v;
                switch (kind(rng_)) {
                    case 0: v = kQ - 1; break;
                    case 1: v = kQ; break;
                    case 2: v = 0xFFFFFF; break;  // top bit dropped: 2^23 - 1, rejected
                    case 3: v = 0x800000 | (kQ - 1); break;  // top bit dropped: q - 1, kept
                    default: v = static_cast<uint32_t>(byte(rng_) | byte(rng_) << 8 | byte(rng_) << 16);
                }
                buf[b] = static_cast<uint8_t>(v);
                buf[b + 1] = static_cast<uint8_t>(v >> 8);
                buf[b + 2] = static_cast<uint8_t>(v >> 16);
            }
            for (int start : {0, 100, 200, 240, 249, 250, 255, 256}) {
                ML_DSA_POLY a, b;
                memset(&a, 0xA5, sizeof(a));
                memset(&b, 0xA5, sizeof(b));
                const int n = ref.rej_ntt(b.coeff, start, buf.data(), len);
                ASSERT_EQ(f.rej_ntt(a.coeff, start, buf.data(), len), n);
                for (int i = 0; i < n; ++i) ASSERT_EQ(a.coeff[i], b.coeff[i]) << i;  // past n: unspecified
            }
            // The same bytes as RejBoundedPoly's nibbles (every value 0..15
            // occurs), for both bounds.
            for (int eta : {2, 4}) {
                for (int start : {0, 130, 255, 256}) {
                    ML_DSA_POLY a, b;
                    memset(&a, 0x5A, sizeof(a));
                    memset(&b, 0x5A, sizeof(b));
                    const size_t part = std::min(len, 136 * static_cast<size_t>(1 + round % 2));
                    const int n = ref.rej_bounded(b.coeff, start, buf.data(), part, eta);
                    ASSERT_EQ(f.rej_bounded(a.coeff, start, buf.data(), part, eta), n);
                    for (int i = 0; i < n; ++i) ASSERT_EQ(a.coeff[i], b.coeff[i]) << i;
                }
            }
        }
    });
}

// ExpandMask's unpacking of five SHAKE-256 blocks (the slack the kernels may
// read past the packed bytes), for both ranges: all zero bits (y = gamma1),
// all ones (y = gamma1 - 2^b + 1, below zero), and random bytes.
TEST_F(MlDsaRowsTest, MaskDecode) {
    std::uniform_int_distribution<int> byte(0, 255);
    each_row([&](const vnr_ml_dsa_fns &f, const vnr_ml_dsa_fns &ref) {
        for (int round = 0; round < 18; ++round) {
            std::vector<uint8_t> buf(680, round == 0 ? 0x00 : 0xFF);
            if (round > 1)
                for (uint8_t &b : buf) b = static_cast<uint8_t>(byte(rng_));
            for (uint32_t gamma1 : {1u << 17, 1u << 19}) {
                ML_DSA_POLY a, b;
                f.mask_decode(&a, buf.data(), gamma1);
                ref.mask_decode(&b, buf.data(), gamma1);
                expect_same(a, b);
            }
        }
    });
}

}  // namespace

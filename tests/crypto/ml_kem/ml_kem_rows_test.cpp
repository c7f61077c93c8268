// Each ML-KEM row against the portable one, kernel by kernel, on random
// inputs and the edges (coefficients 0 and q - 1, every coefficient q - 1,
// every compression input, PRF bytes of all zeros and all ones, SHAKE
// output that rejects every candidate or accepts every one): the same
// values, so the same bytes.  The rows this processor cannot run are named.
// A key of a row that hashes four seeds at once gives the bytes of one
// that hashes them one at a time (as it does when the key's SHAKE comes
// from another provider).

#include "../../../crypto/ml_kem/ml_kem_rows.h"

#include "impl_rows.h"
#include "ml_kem_test_util.h"
#include "unit_fixture.h"

#include "dravik/crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

class MlKemRows : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // The base step reads the capability words the rows are chosen by.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};
using poly = std::array<uint16_t, 256>;
constexpr uint16_t q = 3329;

const vnr_ml_kem_fns &portable() { return kMlKemPaths[std::size(kMlKemPaths) - 1].fns; }

// The rows other than the portable one that this processor reaches.
std::vector<const vnr::impl<vnr_ml_kem_fns> *> fast_rows() {
    std::vector<const vnr::impl<vnr_ml_kem_fns> *> rows;
    const auto reached = vnrtest::reached_rows("ml-kem", kMlKemPaths);
    if constexpr (std::size(kMlKemPaths) > 1) {  // else only the portable row is built
        for (const vnrtest::reached_row &r : reached)
            if (r.index + 1 < std::size(kMlKemPaths)) rows.push_back(&kMlKemPaths[r.index]);
    }
    return rows;
}

// Polynomials in [0, q): random ones, then all 0, all q - 1, alternating
// 0 / q - 1, and the ramp 0, 1, ..., wrapping at q.
std::vector<poly> coefficient_cases(std::mt19937 &rng) {
    std::vector<poly> cases;
    for (int i = 0; i < 40; ++i) {
        poly f;
        for (auto &c : f) c = static_cast<uint16_t>(rng() % q);
        cases.push_back(f);
    }
    poly f;
    f.fill(0);
    cases.push_back(f);
    f.fill(q - 1);
    cases.push_back(f);
    for (unsigned i = 0; i < 256; ++i) f[i] = (i & 1) ? q - 1 : 0;
    cases.push_back(f);
    for (unsigned i = 0; i < 256; ++i) f[i] = static_cast<uint16_t>((i * 13) % q);
    cases.push_back(f);
    return cases;
}

std::vector<std::vector<uint8_t>> random_bytes(std::mt19937 &rng, int count, size_t size) {
    std::vector<std::vector<uint8_t>> v(count, std::vector<uint8_t>(size));
    for (auto &b : v)
        for (auto &x : b) x = static_cast<uint8_t>(rng());
    return v;
}

TEST_F(MlKemRows, TransformsMatchThePortableRow) {
    std::mt19937 rng(53);
    const auto cases = coefficient_cases(rng);
    for (const auto *row : fast_rows()) {
        SCOPED_TRACE(row->name);
        for (const poly &f : cases) {
            poly want = f, got = f;
            portable().ntt(want.data());
            row->fns.ntt(got.data());
            ASSERT_EQ(want, got);
            want = f, got = f;
            portable().inverse_ntt(want.data());
            row->fns.inverse_ntt(got.data());
            ASSERT_EQ(want, got);
        }
    }
}

TEST_F(MlKemRows, InnerProductsMatchThePortableRow) {
    std::mt19937 rng(54);
    const auto cases = coefficient_cases(rng);
    for (const auto *row : fast_rows()) {
        SCOPED_TRACE(row->name);
        for (int k = 1; k <= 4; ++k) {
            // a is read with a stride (the matrix rows), b densely.
            for (size_t n = 0; n + 2 * static_cast<size_t>(k) <= cases.size(); n += 3) {
                std::vector<uint16_t> a(static_cast<size_t>(k) * 2 * 256), b(static_cast<size_t>(k) * 256);
                for (int j = 0; j < k; ++j) {
                    std::copy(cases[n + j].begin(), cases[n + j].end(), a.begin() + 2 * 256 * j);
                    std::copy(cases[(n + j + k) % cases.size()].begin(), cases[(n + j + k) % cases.size()].end(),
                              b.begin() + 256 * j);
                }
                poly want, got;
                portable().inner_product(want.data(), a.data(), 512, b.data(), k);
                row->fns.inner_product(got.data(), a.data(), 512, b.data(), k);
                ASSERT_EQ(want, got) << "k " << k << " case " << n;
            }
            // Every coefficient q - 1 on both sides: the largest sums.
            std::vector<uint16_t> a(static_cast<size_t>(k) * 256, q - 1);
            poly want, got;
            portable().inner_product(want.data(), a.data(), 256, a.data(), k);
            row->fns.inner_product(got.data(), a.data(), 256, a.data(), k);
            ASSERT_EQ(want, got) << "k " << k << " all q - 1";
        }
    }
}

TEST_F(MlKemRows, CompressionAndDecompressionMatchForEveryValue) {
    for (const auto *row : fast_rows()) {
        SCOPED_TRACE(row->name);
        for (int d : {1, 4, 5, 10, 11}) {
            for (unsigned base = 0; base < q; base += 256) {
                poly want, got;
                for (unsigned i = 0; i < 256; ++i) want[i] = static_cast<uint16_t>((base + i) % q);
                got = want;
                portable().compress(want.data(), d);
                row->fns.compress(got.data(), d);
                ASSERT_EQ(want, got) << "d " << d << " from " << base;
            }
            // Decompression of every d-bit value.
            for (unsigned base = 0; base < (1u << d); base += 256) {
                poly want, got;
                for (unsigned i = 0; i < 256; ++i) want[i] = static_cast<uint16_t>((base + i) & ((1u << d) - 1));
                got = want;
                portable().decompress(want.data(), d);
                row->fns.decompress(got.data(), d);
                ASSERT_EQ(want, got) << "decompress d " << d << " from " << base;
            }
        }
    }
}

TEST_F(MlKemRows, CentredBinomialSamplesMatch) {
    std::mt19937 rng(55);
    // 192 bytes each, as cbd3 reads (the sanitizer sees a read past them).
    std::vector<std::vector<uint8_t>> inputs = random_bytes(rng, 30, 192);
    inputs.push_back(std::vector<uint8_t>(192, 0x00));
    inputs.push_back(std::vector<uint8_t>(192, 0xFF));
    inputs.push_back(std::vector<uint8_t>(192, 0x0F));
    inputs.push_back(std::vector<uint8_t>(192, 0xF0));
    for (const auto *row : fast_rows()) {
        SCOPED_TRACE(row->name);
        for (const auto &b : inputs) {
            poly want, got;
            portable().cbd2(want.data(), b.data());
            row->fns.cbd2(got.data(), b.data());
            ASSERT_EQ(want, got);
            portable().cbd3(want.data(), b.data());
            row->fns.cbd3(got.data(), b.data());
            ASSERT_EQ(want, got);
        }
    }
}

TEST_F(MlKemRows, RejectionSamplingMatches) {
    std::mt19937 rng(56);
    std::vector<std::vector<uint8_t>> blocks = random_bytes(rng, 60, 168);
    blocks.push_back(std::vector<uint8_t>(168, 0xFF));  // every candidate 4095: none accepted
    blocks.push_back(std::vector<uint8_t>(168, 0x00));  // every candidate 0: all accepted
    std::vector<uint8_t> edge(168);
    for (size_t i = 0; i < 168; i += 3) {  // candidates q - 1 and q in turn
        edge[i] = (q - 1) & 0xFF;
        edge[i + 1] = static_cast<uint8_t>(((q - 1) >> 8) | ((q & 15) << 4));
        edge[i + 2] = static_cast<uint8_t>(q >> 4);
    }
    blocks.push_back(edge);
    for (const auto *row : fast_rows()) {
        SCOPED_TRACE(row->name);
        // From every starting count that matters: empty, part-filled, and
        // a few short of full (the row must stop at 256 exactly).
        for (unsigned start : {0u, 1u, 100u, 200u, 249u, 250u, 255u}) {
            for (const auto &b : blocks) {
                poly want, got;
                want.fill(0x7777);
                got.fill(0x7777);
                unsigned cw = start, cg = start;
                // Three blocks in a row, as the sampler feeds them.
                for (int r = 0; r < 3; ++r) {
                    cw = portable().sample_ntt_block(want.data(), cw, b.data(), b.size());
                    cg = row->fns.sample_ntt_block(got.data(), cg, b.data(), b.size());
                    ASSERT_EQ(cw, cg);
                }
                // The values up to the count are the output; the row may
                // leave other values past it (later overwritten).
                ASSERT_TRUE(std::equal(want.begin(), want.begin() + cw, got.begin())) << "from " << start;
            }
        }
    }
}

TEST_F(MlKemRows, FourWayHashingGivesTheOneAtATimeBytes) {
    std::mt19937 rng(57);
    for (int nid : mlkemtest::kNids) {
        mlkemtest::bytes seed(64), m(32);
        for (auto &x : seed) x = static_cast<uint8_t>(rng());
        for (auto &x : m) x = static_cast<uint8_t>(rng());
        mlkemtest::Key four = mlkemtest::key_from_seed(nid, seed);
        ASSERT_NE(nullptr, four);
        if (!four->shake_x4) GTEST_SKIP() << "no row here hashes four seeds at once";
        mlkemtest::Key one = mlkemtest::new_key(nid);
        one->shake_x4 = 0;
        ASSERT_NE(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), one.get()));
        ASSERT_EQ(1, vnr_ml_kem_generate_key(nullptr, 0, one.get()));
        EXPECT_EQ(mlkemtest::private_encoding(four.get()), mlkemtest::private_encoding(one.get()));
        const auto [c4, s4] = mlkemtest::encapsulate(four.get(), m);
        const auto [c1, s1] = mlkemtest::encapsulate(one.get(), m);
        EXPECT_EQ(c4, c1);
        EXPECT_EQ(s4, s1);
        // Decapsulation re-encrypts: a valid and an altered ciphertext.
        EXPECT_EQ(s4, mlkemtest::decapsulate(one.get(), c4));
        mlkemtest::bytes bad = c4;
        bad[7] ^= 0x10;
        EXPECT_EQ(mlkemtest::decapsulate(four.get(), bad), mlkemtest::decapsulate(one.get(), bad));
    }
}

}  // namespace

// Four SHAKE instances at once, under every row this processor reaches:
// the NIST SHAKE vectors in each lane beside random neighbours, random
// inputs of the samplers' lengths and around the rate against the one-state
// sponge, the refused sizes, the wipe, and the test that tells the
// built-in SHAKE (and SHA2-256) digests from another provider's.

#include "digest_check.h"
#include "evp_test_provider.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/init.h"
#include "dravik/provider.h"
#include "internal/sha3.h"
#include "internal/sha3_x4.h"
#include "internal/shake_md.h"

#include <array>
#include <cstring>
#include <random>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

class Sha3X4Test : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// SHAKE of one input through the one-state sponge.
byte_vec shake1(size_t bits, const byte_vec &in, size_t out_len) {
    KECCAK1600_CTX c;
    EXPECT_EQ(1, vnr_keccak_init(&c, 0x1f, bits, 0));
    EXPECT_EQ(1, vnr_sha3_update(&c, in.data(), in.size()));
    byte_vec out(out_len);
    EXPECT_EQ(1, vnr_sha3_squeeze(&c, out.data(), out.size()));
    return out;
}

// The four outputs of four inputs (of one length), squeezed in the runs of
// blocks given, joined.
std::array<byte_vec, 4> shake4(size_t bits, const std::array<byte_vec, 4> &in, const std::vector<size_t> &runs,
                               const vnr_keccak_x4_path *expect_path) {
    VNR_SHAKE_X4 x;
    std::memset(&x, 0x5a, sizeof x);
    EXPECT_EQ(1, vnr_shake_x4_init(&x, bits));
    EXPECT_EQ(expect_path, x.path);
    const unsigned char *ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    vnr_shake_x4_absorb(&x, ins, in[0].size());
    std::array<byte_vec, 4> out;
    for (size_t n : runs) {
        std::array<byte_vec, 4> piece;
        unsigned char *outs[4];
        for (int j = 0; j < 4; ++j) {
            piece[j].assign(n * x.rate, 0);
            outs[j] = piece[j].data();
        }
        vnr_shake_x4_squeezeblocks(&x, outs, n);
        for (int j = 0; j < 4; ++j) out[j].insert(out[j].end(), piece[j].begin(), piece[j].end());
    }
    vnr_shake_x4_cleanse(&x);
    return out;
}

size_t rate_of(size_t bits) { return (1600 - 2 * bits) / 8; }

byte_vec random_bytes(std::mt19937 &rng, size_t n) {
    byte_vec v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Runs body under each reached row, with the row it selects.
void for_each_row(const std::function<void(const vnr_keccak_x4_path *)> &body) {
    for (const reached_row &r : reached_rows("keccak-x4", kKeccakX4Paths)) {
        SCOPED_TRACE(r.name);
        const uint64_t before = vnr_cpu_caps_switch_off(r.mask);
        body(&kKeccakX4Paths[r.index].fns);
        vnr_cpu_caps_switch_off(before);
    }
}

// Each vector in lane (record number mod 4), random inputs of its length in
// the other lanes, checked against the one-state sponge.
TEST_F(Sha3X4Test, NistVectorsInEveryLane) {
    const vectors::botan_use use{.keys = {{"In"}, {"Out"}}, .groups = {"SHAKE-128", "SHAKE-256"}};
    std::vector<std::pair<size_t, std::pair<byte_vec, byte_vec>>> records;
    vectors::run_botan("botan/xof/shake.vec", use, [&](const vectors::botan_record &r) {
        records.push_back({r.group() == "SHAKE-128" ? size_t{128} : size_t{256}, {r.bytes("In"), r.bytes("Out")}});
    }, {0});
    for_each_row([&](const vnr_keccak_x4_path *path) {
        std::mt19937 rng(53);
        for (size_t k = 0; k < records.size(); ++k) {
            const auto &[bits, io] = records[k];
            const auto &[msg, expect] = io;
            const size_t lane = k % 4, rate = rate_of(bits);
            std::array<byte_vec, 4> in;
            for (size_t j = 0; j < 4; ++j) in[j] = j == lane ? msg : random_bytes(rng, msg.size());
            const size_t blocks = (expect.size() + rate - 1) / rate;
            const std::array<byte_vec, 4> out = shake4(bits, in, {blocks}, path);
            for (size_t j = 0; j < 4; ++j) {
                const byte_vec want = j == lane ? expect : shake1(bits, in[j], expect.size());
                EXPECT_EQ(want, byte_vec(out[j].begin(), out[j].begin() + expect.size())) << k << " lane " << j;
            }
        }
    });
}

// The samplers' input lengths (33, 34, 66) and those around one and two
// rates, squeezed in one run and in several.
TEST_F(Sha3X4Test, RandomInputsMatchOneState) {
    for_each_row([](const vnr_keccak_x4_path *path) {
        std::mt19937 rng(20261230);
        for (size_t bits : {128u, 256u}) {
            const size_t rate = rate_of(bits);
            for (size_t len : {size_t{0}, size_t{1}, size_t{33}, size_t{34}, size_t{66}, rate - 1, rate,
                               rate + 1, 2 * rate - 1, 2 * rate, 2 * rate + 7, size_t{500}}) {
                std::array<byte_vec, 4> in;
                for (auto &v : in) v = random_bytes(rng, len);
                for (const std::vector<size_t> &runs : {std::vector<size_t>{3}, {1, 2}, {1, 1, 1, 2}}) {
                    size_t blocks = 0;
                    for (size_t n : runs) blocks += n;
                    const std::array<byte_vec, 4> out = shake4(bits, in, runs, path);
                    for (size_t j = 0; j < 4; ++j)
                        EXPECT_EQ(shake1(bits, in[j], blocks * rate), out[j]) << bits << " " << len << " lane " << j;
                }
            }
        }
    });
}

TEST_F(Sha3X4Test, RefusedSizesAndWipe) {
    VNR_SHAKE_X4 x;
    std::memset(&x, 0x77, sizeof x);
    const VNR_SHAKE_X4 before = x;
    for (size_t bits : {0u, 64u, 224u, 384u, 512u})
        EXPECT_EQ(0, vnr_shake_x4_init(&x, bits)) << bits;
    EXPECT_EQ(0, std::memcmp(&before, &x, sizeof x));
    ASSERT_EQ(1, vnr_shake_x4_init(&x, 128));
    EXPECT_EQ(168u, x.rate);
    ASSERT_EQ(1, vnr_shake_x4_init(&x, 256));
    EXPECT_EQ(136u, x.rate);
    const unsigned char seed[66] = {1};
    const unsigned char *ins[4] = {seed, seed, seed, seed};
    vnr_shake_x4_absorb(&x, ins, sizeof seed);
    vnr_shake_x4_cleanse(&x);
    const uint64_t zero[100] = {};
    EXPECT_EQ(0, std::memcmp(zero, x.S, sizeof zero));
}

// Only the built-in providers' SHAKE members take the four-way path, and
// only their SHA2-256 the multi-buffer SHA-256 rows.
TEST_F(Sha3X4Test, BuiltinShakeOnly) {
    VNR_PROVIDER *builtin = VNR_PROVIDER_load(nullptr, "default");
    VNR_PROVIDER *other = evptest::load(nullptr, evptest::kName, evptest::provider_init);
    ASSERT_NE(nullptr, builtin);
    ASSERT_NE(nullptr, other);
    struct Case {
        const char *name, *props;
        int want, sha256;
    };
    for (const Case &c :
         {Case{"SHAKE128", nullptr, 128, 0}, Case{"SHAKE-256", nullptr, 256, 0}, Case{"SHA3-256", nullptr, 0, 0},
          Case{"KECCAK-KMAC-128", nullptr, 0, 0}, Case{"TESTXOF", "provider=evptest", 0, 0},
          Case{"SHA2-256", "provider=evptest", 0, 0}, Case{"SHA2-256", "provider=default", 0, 1},
          Case{"SHA2-224", "provider=default", 0, 0}, Case{"SHA2-256/192", "provider=default", 0, 0}}) {
        EVP_MD *md = EVP_MD_fetch(nullptr, c.name, c.props);
        EXPECT_NE(nullptr, md) << c.name;
        EXPECT_EQ(c.want, vnr_md_builtin_shake(md)) << c.name;
        EXPECT_EQ(c.sha256, vnr_md_builtin_sha256(md)) << c.name << " " << (c.props ? c.props : "");
        EVP_MD_free(md);
    }
    EXPECT_EQ(0, vnr_md_builtin_shake(nullptr));
    EXPECT_EQ(0, vnr_md_builtin_sha256(nullptr));
    EXPECT_EQ(0, vnr_md_builtin_shake(EVP_shake128())) << "a legacy method record";
    EXPECT_EQ(0, vnr_md_builtin_sha256(EVP_sha256())) << "a legacy method record";
    VNR_PROVIDER_unload(other);
    VNR_PROVIDER_unload(builtin);
}

}  // namespace

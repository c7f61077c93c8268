// Four SHAKE instances at once against libgcrypt's SHAKE128 and SHAKE256,
// an independent implementation: random seeds of the samplers' lengths and
// a two-block input, three blocks of each lane, under every row this
// processor reaches; and the single-state sponge rows' block loops against
// its SHA3-256 and SHAKE128 on random messages.

#include "digest_check.h"
#include "impl_rows.h"
#include "unit_fixture.h"

#include "dravik/init.h"
#include "internal/sha3.h"
#include "internal/sha3_x4.h"

#include <gcrypt.h>

#include <random>

using namespace vnrtest;

namespace {

class Sha3X4PeerTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        gcry_check_version(nullptr);
    }
};

byte_vec gcrypt_shake(int algo, const byte_vec &msg, size_t out_len) {
    gcry_md_hd_t h;
    EXPECT_EQ(0u, gcry_md_open(&h, algo, 0));
    gcry_md_write(h, msg.data(), msg.size());
    byte_vec out(out_len);
    EXPECT_EQ(0u, gcry_md_extract(h, algo, out.data(), out.size()));
    gcry_md_close(h);
    return out;
}

TEST_F(Sha3X4PeerTest, LanesMatchLibgcrypt) {
    std::mt19937 rng(4);
    for (const reached_row &r : reached_rows("keccak-x4", kKeccakX4Paths)) {
        SCOPED_TRACE(r.name);
        const uint64_t before = vnr_cpu_caps_switch_off(r.mask);
        for (size_t bits : {128u, 256u}) {
            const int algo = bits == 128 ? GCRY_MD_SHAKE128 : GCRY_MD_SHAKE256;
            for (size_t len : {33u, 34u, 66u, 340u}) {
                byte_vec in[4];
                for (auto &v : in) {
                    v.resize(len);
                    for (auto &b : v) b = static_cast<uint8_t>(rng());
                }
                VNR_SHAKE_X4 x;
                ASSERT_EQ(1, vnr_shake_x4_init(&x, bits));
                const unsigned char *ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
                vnr_shake_x4_absorb(&x, ins, len);
                byte_vec out[4];
                unsigned char *outs[4];
                for (int j = 0; j < 4; ++j) {
                    out[j].resize(3 * x.rate);
                    outs[j] = out[j].data();
                }
                vnr_shake_x4_squeezeblocks(&x, outs, 3);
                vnr_shake_x4_cleanse(&x);
                for (int j = 0; j < 4; ++j)
                    EXPECT_EQ(gcrypt_shake(algo, in[j], out[j].size()), out[j]) << bits << " " << len << " lane " << j;
            }
        }
        vnr_cpu_caps_switch_off(before);
    }
}

// A message padded for a rate (FIPS 202 section B.2: the domain bits and
// the first pad bit in `suffix`, the last pad bit in the block's last byte)
// through one row's absorb and squeeze.
byte_vec row_sponge(const vnr_keccak_path &row, const byte_vec &msg, size_t rate, unsigned char suffix,
                    size_t out_len) {
    byte_vec padded(msg);
    padded.push_back(suffix);
    padded.resize((padded.size() + rate - 1) / rate * rate, 0);
    padded.back() |= 0x80;
    uint64_t A[25] = {};
    EXPECT_EQ(0u, row.absorb(A, padded.data(), padded.size(), rate));
    byte_vec out(out_len);
    row.squeeze(A, out.data(), out.size(), rate, 0);
    return out;
}

TEST_F(Sha3X4PeerTest, SingleStateRowsMatchLibgcrypt) {
    std::mt19937 rng(5);
    for (const reached_row &r : reached_rows("keccak", kKeccakPaths)) {
        SCOPED_TRACE(r.name);
        const vnr_keccak_path &row = kKeccakPaths[r.index].fns;
        for (size_t len : {0u, 1u, 16u, 135u, 136u, 167u, 168u, 1000u}) {
            byte_vec msg(len);
            for (auto &b : msg) b = static_cast<uint8_t>(rng());
            byte_vec want(32);
            gcry_md_hash_buffer(GCRY_MD_SHA3_256, want.data(), msg.data(), msg.size());
            EXPECT_EQ(want, row_sponge(row, msg, 136, 0x06, 32)) << "SHA3-256 " << len;
            EXPECT_EQ(gcrypt_shake(GCRY_MD_SHAKE128, msg, 3 * 168 + 5), row_sponge(row, msg, 168, 0x1f, 3 * 168 + 5))
                << "SHAKE128 " << len;
        }
    }
}

}  // namespace

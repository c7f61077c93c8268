// The bitsliced portable AES row: the published vectors through each of
// its slots, and its cipher on both word sizes (two blocks a pass on
// 32-bit words, four on 64-bit ones) agreeing in every mode, whichever the
// library was built with.

#include "aes_paths.h"

#include "../../../crypto/aes/aes_bitslice.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace vnrtest::aes;

const bytes kPlain = hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// SP 800-38A F.1, F.2 and F.5: the four blocks above in ECB, in CBC from IV
// 000102..0f and in CTR from counter f0f1..ff.
struct Sp80038aCase {
    const char *key, *ecb, *cbc, *ctr;
};
const Sp80038aCase kSp80038a[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

TEST(AesBitsliced, IsThePortableRowAndTheLastCandidate) {
    const vnr_aes_impl *row = vnr_aes_impl_integer();
    EXPECT_STREQ("bitsliced", row->name);
    const vnr_aes_candidate *c = nullptr;
    const size_t n = vnr_aes_impl_candidates(&c);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(row, c[n - 1].impl);
    EXPECT_EQ(0u, c[n - 1].needs);
    // Every bulk slot but GCM's (the generic mode over its CTR).
    EXPECT_TRUE(row->ecb && row->ctr && row->xts_encrypt && row->xts_decrypt && row->ocb_encrypt &&
                row->ocb_decrypt && row->ccm_encrypt && row->ccm_decrypt);
    EXPECT_EQ(nullptr, row->gcm);
}

// The vectors through the single-block functions and the ECB, CBC and CTR
// slots, both directions, from one to four blocks (a partial pass, one
// pass and more on either word size) and in place.
TEST(AesBitsliced, Sp80038aThroughEverySlot) {
    const vnr_aes_impl *row = vnr_aes_impl_integer();
    const bytes iv = hex("000102030405060708090a0b0c0d0e0f"), ctr = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    for (const auto &c : kSp80038a) {
        SCOPED_TRACE(c.key);
        const bytes key = hex(c.key), ecb = hex(c.ecb), cbc = hex(c.cbc), ctrs = hex(c.ctr);
        const int bits = static_cast<int>(key.size() * 8);
        AES_KEY ek, dk;
        ASSERT_EQ(0, row->set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, row->set_decrypt_key(key.data(), bits, &dk));
        for (size_t i = 0; i < 64; i += 16) {
            unsigned char b[16];
            row->encrypt(kPlain.data() + i, b, &ek);
            EXPECT_EQ(bytes(ecb.begin() + i, ecb.begin() + i + 16), bytes(b, b + 16));
            AES_decrypt(b, b, &dk);
            EXPECT_EQ(bytes(kPlain.begin() + i, kPlain.begin() + i + 16), bytes(b, b + 16));
        }
        for (size_t n = 16; n <= 64; n += 16) {
            SCOPED_TRACE(n);
            const bytes p(kPlain.begin(), kPlain.begin() + n);
            bytes out(n), v = iv;
            row->ecb(p.data(), out.data(), n, &ek, 1);
            EXPECT_EQ(bytes(ecb.begin(), ecb.begin() + n), out);
            row->ecb(out.data(), out.data(), n, &dk, 0);
            EXPECT_EQ(p, out);
            row->cbc(p.data(), out.data(), n, &ek, v.data(), 1);
            EXPECT_EQ(bytes(cbc.begin(), cbc.begin() + n), out);
            EXPECT_EQ(bytes(out.end() - 16, out.end()), v);
            v = iv;
            row->cbc(out.data(), out.data(), n, &dk, v.data(), 0);
            EXPECT_EQ(p, out);
            EXPECT_EQ(bytes(cbc.begin() + n - 16, cbc.begin() + n), v);
            row->ctr(p.data(), out.data(), n / 16, &ek, ctr.data());
            EXPECT_EQ(bytes(ctrs.begin(), ctrs.begin() + n), out);
            AES_cbc_encrypt(p.data(), out.data(), n, &ek, (v = iv).data(), AES_ENCRYPT);
            EXPECT_EQ(bytes(cbc.begin(), cbc.begin() + n), out);
        }
    }
}

// Every mode on the 32-bit and the 64-bit cipher from the same key and
// input: the two word sizes lay the blocks out differently (and compress
// their schedules differently), so agreeing on random keys, data, IVs,
// offsets and L tables, over lengths around their pass sizes, ties the
// build's word size to the other one; the vectors above tie the build's
// to the published values.
template <class W>
struct Cipher {
    explicit Cipher(const bytes &k) {
        const int bits = static_cast<int>(k.size() * 8);
        EXPECT_EQ(0, vnr::aes::bs::set_key<W>(k.data(), bits, &key));
    }
    AES_KEY key;
};

struct Outputs {
    std::vector<bytes> all;
    void add(const bytes &b) { all.push_back(b); }
};

template <class W>
Outputs run_modes(const bytes &k, const bytes &k2, const bytes &data, const bytes &iv, const bytes &L) {
    namespace bs = vnr::aes::bs;
    Cipher<W> c(k), t(k2);
    Outputs o;
    const size_t len = data.size(), blocks = len / 16, whole = 16 * blocks;
    bytes out(len), v;
    unsigned char b[16];
    bs::block<W>(data.data(), b, &c.key, false);
    o.add(bytes(b, b + 16));
    bs::block<W>(data.data(), b, &c.key, true);
    o.add(bytes(b, b + 16));
    for (int enc = 0; enc < 2; ++enc) {
        bs::ecb<W>(data.data(), out.data(), whole, &c.key, enc);
        o.add(out);
        v = iv;
        bs::cbc<W>(data.data(), out.data(), whole, &c.key, v.data(), enc);
        o.add(out);
        o.add(v);
        bs::xts<W>(data.data(), out.data(), len, &c.key, &t.key, iv.data(), !enc);
        o.add(out);
        bytes off = iv, sum = L;
        bs::ocb<W>(data.data(), out.data(), blocks, &c.key, 1 + (iv[0] & 7), off.data(),
                   reinterpret_cast<const unsigned char(*)[16]>(L.data()), sum.data(), !enc);
        o.add(out);
        o.add(off);
        o.add(sum);
        bytes mac = L;
        bs::ccm64<W>(data.data(), out.data(), blocks, &c.key, iv.data(), mac.data(), !enc);
        o.add(out);
        o.add(mac);
    }
    bs::ctr32<W>(data.data(), out.data(), blocks, &c.key, iv.data());
    o.add(out);
    return o;
}

TEST(AesBitsliced, BothWordSizesAgreeInEveryMode) {
    std::mt19937 rng(0xb175);
    for (int round = 0; round < 120; ++round) {
        const size_t klen = 16 + 8 * (static_cast<size_t>(round) % 3);
        const bytes k = random_bytes(rng, klen), k2 = random_bytes(rng, klen);
        // 16 to 12 blocks and a tail: partial and whole passes of both.
        const size_t len = 16 + rng() % (16 * 12);
        const bytes data = random_bytes(rng, len), iv = random_bytes(rng, 16);
        bytes iv2 = iv;
        iv2[12] = iv2[13] = iv2[14] = 0xff;  // the 32-bit counter wraps inside the run
        const bytes L = random_bytes(rng, 16 * 8);
        SCOPED_TRACE(testing::Message() << "key " << klen << " length " << len);
        const Outputs a = run_modes<uint32_t>(k, k2, data, round & 1 ? iv : iv2, L);
        const Outputs b = run_modes<uint64_t>(k, k2, data, round & 1 ? iv : iv2, L);
        ASSERT_EQ(a.all.size(), b.all.size());
        for (size_t i = 0; i < a.all.size(); ++i) ASSERT_EQ(a.all[i], b.all[i]) << "output " << i;
    }
}

// The schedule keeps 16 bytes a round key and nothing beyond them; the
// block functions read no more.
TEST(AesBitsliced, ScheduleUsesOnlyItsRoundKeys) {
    for (int bits : {128, 192, 256}) {
        const bytes k(static_cast<size_t>(bits / 8), 0x3c);
        AES_KEY a, b;
        std::memset(&a, 0x00, sizeof a);
        std::memset(&b, 0xff, sizeof b);
        ASSERT_EQ(0, AES_set_encrypt_key(k.data(), bits, &a));
        ASSERT_EQ(0, AES_set_encrypt_key(k.data(), bits, &b));
        const size_t used = 16 * static_cast<size_t>(a.rounds + 1);
        EXPECT_EQ(0, std::memcmp(a.rd_key, b.rd_key, used)) << bits;
        unsigned char x[16] = {1}, y[16] = {1};
        AES_encrypt(x, x, &a);
        AES_encrypt(y, y, &b);
        EXPECT_EQ(0, std::memcmp(x, y, 16)) << bits;
    }
}

}  // namespace

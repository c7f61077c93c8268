// The Camellia core: RFC 3713 and the published block vectors in both
// directions, the key lengths, the 192-bit key as the 256-bit key that
// continues it with its complement, and the mode bindings.

#include "stack_scan.h"
#include "vectors.h"

#include "dravik/camellia.h"
#include "dravik/modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using bytes = std::vector<uint8_t>;
namespace vec = vnrtest::vectors;

// Checks the key schedule and the block functions against published vectors, then builds on them:
// further cases compare schedules with each other, look for key material left on the stack, and
// run each mode binding beside the generic mode given the same block function. Every case sets up
// its own schedule with Camellia_set_key, which returns 0 on success and must come before any
// encryption. Here each block is encrypted in place one byte into its buffer, then decrypted into
// a separate one.
TEST(Camellia, BlockVectorsBothDirectionsInPlaceAndUnaligned) {
    const auto cases = vec::read_botan("botan/block/camellia.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}});
    ASSERT_GT(cases.size(), 10u);
    for (const auto &r : cases) {
        SCOPED_TRACE(r.where());
        const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
        CAMELLIA_KEY k;
        ASSERT_EQ(0, Camellia_set_key(key.data(), static_cast<int>(key.size() * 8), &k));
        EXPECT_EQ(key.size() == 16 ? 3 : 4, k.grand_rounds);
        for (size_t off = 0; off < in.size(); off += 16) {
            unsigned char buf[18];
            std::memcpy(buf + 1, in.data() + off, 16);
            Camellia_encrypt(buf + 1, buf + 1, &k);
            ASSERT_EQ(bytes(want.begin() + off, want.begin() + off + 16), bytes(buf + 1, buf + 17));
            unsigned char back[16];
            Camellia_ecb_encrypt(buf + 1, back, &k, CAMELLIA_DECRYPT);
            ASSERT_EQ(bytes(in.begin() + off, in.begin() + off + 16), bytes(back, back + 16));
        }
    }
}

// KA and KB (RFC 3713 section 2.2) are wiped: the schedule's k1, k2 are
// KA for 128-bit keys and KB for longer ones, and the call leaves neither
// in the stack it used.
TEST(Camellia, SetKeyLeavesNoKaOrKbOnTheStack) {
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 29 + 7);
    for (int bits : {128, 256}) {
        SCOPED_TRACE(bits);
        // The schedule lives on the heap because it rightly holds the bytes searched for; on the
        // stack it could be mistaken for a leak.
        auto k = std::make_unique<CAMELLIA_KEY>();
        ASSERT_EQ(0, Camellia_set_key(key, bits, k.get()));
        unsigned char secret[16];
        // The first four words are the whitening keys kw1 and kw2, so k1 and k2 start at word 4.
        // This first call only learns the bytes; the second, with the same key, is the one
        // scanned.
        std::memcpy(secret, k->rd_key + 4, 16);
        EXPECT_FALSE(vnrtest::leaves_on_stack([&] { Camellia_set_key(key, bits, k.get()); }, secret, 16));
    }
}

TEST(Camellia, KeyLengthsAndNullArguments) {
    CAMELLIA_KEY k;
    // The fill pattern makes any write by a refused call visible in the byte check at the end.
    std::memset(&k, 0x5a, sizeof k);
    const unsigned char key[32] = {};
    EXPECT_EQ(-2, Camellia_set_key(key, 64, &k));
    EXPECT_EQ(-2, Camellia_set_key(key, 129, &k));
    EXPECT_EQ(-1, Camellia_set_key(nullptr, 128, &k));
    EXPECT_EQ(-1, Camellia_set_key(key, 128, nullptr));
    for (size_t i = 0; i < sizeof k; ++i) ASSERT_EQ(0x5a, reinterpret_cast<unsigned char *>(&k)[i]);
}

TEST(Camellia, Key192IsKey256ContinuedWithComplement) {
    unsigned char k24[24], k32[32];
    for (int i = 0; i < 24; ++i) k24[i] = static_cast<unsigned char>(i * 37 + 1);
    std::memcpy(k32, k24, 24);
    // Byte 24 + i is the complement of byte 16 + i: k24[16] is 16 * 37 + 1 = 593, or 0x51 in a
    // byte, so k32[24] is 0xAE.
    for (int i = 0; i < 8; ++i) k32[24 + i] = static_cast<unsigned char>(~k24[16 + i]);
    CAMELLIA_KEY a, b;
    ASSERT_EQ(0, Camellia_set_key(k24, 192, &a));
    ASSERT_EQ(0, Camellia_set_key(k32, 256, &b));
    EXPECT_EQ(0, std::memcmp(a.rd_key, b.rd_key, sizeof a.rd_key));
    EXPECT_EQ(a.grand_rounds, b.grand_rounds);
}

// The bindings equal the generic modes over the block functions.
TEST(Camellia, ModeBindingsMatchGenericModes) {
    unsigned char key[16] = {1, 2, 3}, iv[16] = {9, 8, 7}, in[61];
    for (int i = 0; i < 61; ++i) in[i] = static_cast<unsigned char>(i);
    CAMELLIA_KEY k;
    ASSERT_EQ(0, Camellia_set_key(key, 128, &k));
    // Adapts the typed block function to the untyped key pointer the generic modes pass through.
    auto enc = [](const unsigned char *i, unsigned char *o, const void *kk) {
        Camellia_encrypt(i, o, static_cast<const CAMELLIA_KEY *>(kk));
    };
    auto dec = [](const unsigned char *i, unsigned char *o, const void *kk) {
        Camellia_decrypt(i, o, static_cast<const CAMELLIA_KEY *>(kk));
    };
    unsigned char a[64], b[64], iva[16], ivb[16], eca[16], ecb[16];
    int na = 0, nb = 0;
    unsigned int ua = 0, ub = 0;
    // CBC both ways.
    std::memcpy(iva, iv, 16);
    std::memcpy(ivb, iv, 16);
    Camellia_cbc_encrypt(in, a, 48, &k, iva, CAMELLIA_ENCRYPT);
    CRYPTO_cbc128_encrypt(in, b, 48, &k, ivb, enc);
    EXPECT_EQ(0, std::memcmp(a, b, 48));
    EXPECT_EQ(0, std::memcmp(iva, ivb, 16));
    std::memcpy(iva, iv, 16);
    Camellia_cbc_encrypt(a, a, 48, &k, iva, 0);
    EXPECT_EQ(0, std::memcmp(a, in, 48));
    // CFB-128, CFB-8, CFB-1, OFB, CTR.
    std::memcpy(iva, iv, 16);
    std::memcpy(ivb, iv, 16);
    // 61 bytes are three blocks and 13 bytes, so this also covers a partial last block, and both
    // positions should end at 13.
    Camellia_cfb128_encrypt(in, a, 61, &k, iva, &na, 1);
    CRYPTO_cfb128_encrypt(in, b, 61, &k, ivb, &nb, 1, enc);
    EXPECT_EQ(0, std::memcmp(a, b, 61));
    EXPECT_EQ(na, nb);
    std::memcpy(iva, iv, 16);
    std::memcpy(ivb, iv, 16);
    Camellia_cfb8_encrypt(in, a, 61, &k, iva, &na, 1);
    CRYPTO_cfb128_8_encrypt(in, b, 61, &k, ivb, &nb, 1, enc);
    EXPECT_EQ(0, std::memcmp(a, b, 61));
    std::memcpy(iva, iv, 16);
    std::memcpy(ivb, iv, 16);
    // CFB-1 counts its length in bits, hence 61 * 8 for the same 61 bytes.
    Camellia_cfb1_encrypt(in, a, 61 * 8, &k, iva, &na, 1);
    CRYPTO_cfb128_1_encrypt(in, b, 61 * 8, &k, ivb, &nb, 1, enc);
    EXPECT_EQ(0, std::memcmp(a, b, 61));
    std::memcpy(iva, iv, 16);
    std::memcpy(ivb, iv, 16);
    // CFB-128 left a nonzero position, while OFB with a fresh IV has to start at the beginning of
    // a keystream block.
    na = nb = 0;
    Camellia_ofb128_encrypt(in, a, 61, &k, iva, &na);
    CRYPTO_ofb128_encrypt(in, b, 61, &k, ivb, &nb, enc);
    EXPECT_EQ(0, std::memcmp(a, b, 61));
    std::memcpy(iva, iv, 16);
    std::memcpy(ivb, iv, 16);
    Camellia_ctr128_encrypt(in, a, 61, &k, iva, eca, &ua);
    CRYPTO_ctr128_encrypt(in, b, 61, &k, ivb, ecb, &ub, enc);
    EXPECT_EQ(0, std::memcmp(a, b, 61));
    EXPECT_EQ(ua, ub);
    // ECB encrypts only for enc == 1.
    Camellia_ecb_encrypt(in, a, &k, 1);
    // 2 is nonzero but still selects decryption, so the first input block comes back.
    Camellia_ecb_encrypt(a, b, &k, 2);
    EXPECT_EQ(0, std::memcmp(b, in, 16));
    (void)dec;
}

}  // namespace

// The AES modes against libgcrypt, an independent implementation, on random
// keys, IVs, lengths and split points: ECB, CBC (both directions), CFB with
// 128-bit and 8-bit segments, OFB and CTR.  CFB-1 is checked against a
// bit-by-bit shift register over libgcrypt's AES (SP 800-38A 6.3).

#include "../aes/aes_paths.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include "gcry_aes.h"

#include <cstring>

namespace {

using namespace vnrtest::aes;

// One object is one libgcrypt handle with its key and IV set once. The handle keeps its chaining
// state between calls, so the tests build a fresh object for each chained result they compare,
// while ECB carries nothing over and may be called repeatedly on one handle.
struct Gcry : vnrtest::aead::Gcry {
    Gcry(int mode, const bytes &key, const bytes &iv) : vnrtest::aead::Gcry(mode, key) {
        gcry_error_t err = 0;
        // CTR takes its start through the counter setter, not the IV setter. ECB callers pass an
        // empty iv, which leaves err at 0. Any other iv must hold 16 bytes, since that length is
        // passed regardless of its size.
        if (mode == GCRY_CIPHER_MODE_CTR)
            err = gcry_cipher_setctr(h, iv.data(), 16);
        else if (!iv.empty())
            err = gcry_cipher_setiv(h, iv.data(), 16);
        EXPECT_EQ(0u, err);
    }
    bytes enc(const bytes &in) {
        bytes out(in.size());
        EXPECT_EQ(0u, gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()));
        return out;
    }
    bytes dec(const bytes &in) {
        bytes out(in.size());
        EXPECT_EQ(0u, gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size()));
        return out;
    }
};

// The seed is fixed and googletest makes a new fixture for each test, so a test draws the same
// keys, lengths and cuts on every run, whichever tests ran before it.
struct ModeDiff : ::testing::Test {
    std::mt19937 rng{0x8101};
    // Gives 16, 24 or 32 bytes, the three AES key sizes.
    bytes key() { return random_bytes(rng, 16 + 8 * (rng() % 3)); }
    // A multiple of unit from 0 up to 1024, both ends included: for 16 the factor is 0 to 64.
    // Empty data is therefore among the cases.
    size_t length(size_t unit) { return unit * (rng() % (1024 / unit + 1)); }
};

constexpr int kRounds = 200;

TEST_F(ModeDiff, EcbAndCbc) {
    for (int i = 0; i < kRounds; ++i) {
        const bytes k = key(), iv = random_bytes(rng, 16), p = random_bytes(rng, length(16));
        SCOPED_TRACE(testing::Message() << "key " << k.size() << " len " << p.size());
        AES_KEY e, d;
        AES_set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &e);
        AES_set_decrypt_key(k.data(), static_cast<int>(k.size() * 8), &d);
        bytes ecb(p.size());
        // AES_ecb_encrypt handles a single block per call, hence the loop in steps of 16.
        for (size_t o = 0; o < p.size(); o += 16) AES_ecb_encrypt(p.data() + o, ecb.data() + o, &e, AES_ENCRYPT);
        ASSERT_EQ(Gcry(GCRY_CIPHER_MODE_ECB, k, {}).enc(p), ecb);
        // Here the random p stands for ciphertext. Without padding any whole number of blocks can
        // be decrypted, so no matching plaintext is needed, but the decryption schedule d is.
        for (size_t o = 0; o < p.size(); o += 16) AES_ecb_encrypt(p.data() + o, ecb.data() + o, &d, AES_DECRYPT);
        ASSERT_EQ(Gcry(GCRY_CIPHER_MODE_ECB, k, {}).dec(p), ecb);
        // CBC in two calls, the IV carried over.
        const size_t cut = 16 * (rng() % (p.size() / 16 + 1));
        // The calls update ivc to the last ciphertext block, which is what joins the second call
        // to the first; the copy keeps iv unchanged for libgcrypt. The cut lies on a block
        // boundary and may be either end, so one of the two calls can be empty.
        bytes cbc(p.size()), ivc = iv;
        AES_cbc_encrypt(p.data(), cbc.data(), cut, &e, ivc.data(), AES_ENCRYPT);
        AES_cbc_encrypt(p.data() + cut, cbc.data() + cut, p.size() - cut, &e, ivc.data(), AES_ENCRYPT);
        ASSERT_EQ(Gcry(GCRY_CIPHER_MODE_CBC, k, iv).enc(p), cbc);
        bytes dec(p.size()), ivd = iv;
        AES_cbc_encrypt(p.data(), dec.data(), cut, &d, ivd.data(), AES_DECRYPT);
        AES_cbc_encrypt(p.data() + cut, dec.data() + cut, p.size() - cut, &d, ivd.data(), AES_DECRYPT);
        ASSERT_EQ(Gcry(GCRY_CIPHER_MODE_CBC, k, iv).dec(p), dec);
    }
}

TEST_F(ModeDiff, StreamModes) {
    for (int i = 0; i < kRounds; ++i) {
        const bytes k = key(), iv = random_bytes(rng, 16), p = random_bytes(rng, length(1));
        const size_t cut = rng() % (p.size() + 1);
        SCOPED_TRACE(testing::Message() << "key " << k.size() << " len " << p.size() << " cut " << cut);
        AES_KEY e;
        AES_set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &e);
        // Runs a mode over p in two calls and returns the joined output. The state lives in
        // variables the callers capture by reference, so it survives the cut. The cut can fall
        // inside a block: after 21 bytes of CFB-128, num is 5 and the second call goes on at byte
        // 5 of the same keystream block.
        auto two_calls = [&](auto call) {
            bytes out(p.size());
            call(p.data(), out.data(), cut);
            call(p.data() + cut, out.data() + cut, p.size() - cut);
            return out;
        };
        for (int enc = 0; enc < 2; ++enc) {
            bytes v = iv;
            int num = 0;
            // Both directions use the encryption schedule e, because CFB encrypts its register
            // either way; enc only decides which side is fed back.
            bytes cfb = two_calls([&](const unsigned char *in, unsigned char *out, size_t n) {
                AES_cfb128_encrypt(in, out, n, &e, v.data(), &num, enc);
            });
            Gcry g(GCRY_CIPHER_MODE_CFB, k, iv);
            ASSERT_EQ(enc ? g.enc(p) : g.dec(p), cfb) << "CFB, enc " << enc;
            v = iv;
            // The register starts again from iv but num is not reset, so the match requires that
            // CFB-8 does not depend on the value the CFB-128 calls left there.
            bytes cfb8 = two_calls([&](const unsigned char *in, unsigned char *out, size_t n) {
                AES_cfb8_encrypt(in, out, n, &e, v.data(), &num, enc);
            });
            Gcry g8(GCRY_CIPHER_MODE_CFB8, k, iv);
            ASSERT_EQ(enc ? g8.enc(p) : g8.dec(p), cfb8) << "CFB8, enc " << enc;
        }
        // OFB and CTR XOR the data with a keystream that does not depend on it, so one direction
        // covers both.
        bytes v = iv;
        int num = 0;
        bytes ofb = two_calls([&](const unsigned char *in, unsigned char *out, size_t n) {
            AES_ofb128_encrypt(in, out, n, &e, v.data(), &num);
        });
        ASSERT_EQ(Gcry(GCRY_CIPHER_MODE_OFB, k, iv).enc(p), ofb);
        v = iv;
        // ecount holds the current keystream block and unum the position in it. Both must last
        // across the two calls, and unum starts at 0 so that the zeros in ecount are not taken for
        // keystream.
        bytes ecount(16);
        unsigned unum = 0;
        bytes ctr = two_calls([&](const unsigned char *in, unsigned char *out, size_t n) {
            CRYPTO_ctr128_encrypt(in, out, n, &e, v.data(), ecount.data(), &unum, vnr_aes_encrypt_block);
        });
        ASSERT_EQ(Gcry(GCRY_CIPHER_MODE_CTR, k, iv).enc(p), ctr);
    }
}

// CTR with counters near the wrap of their low 64 and 32 bits.
TEST_F(ModeDiff, CtrCounterCarries) {
    // Eighty bytes take five counter blocks, so every start carries on reaching the third:
    // 00fffffe passes 00ffffff and becomes 01000000, the second start carries into the upper half,
    // and the last wraps to all zeros.
    for (const char *start : {"00000000000000000000000000fffffe", "0000000000000000fffffffffffffffe",
                              "fffffffffffffffffffffffffffffffe"}) {
        const bytes k = key(), iv = hex(start), p = random_bytes(rng, 80);
        AES_KEY e;
        AES_set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &e);
        bytes v = iv, ecount(16), out(80);
        unsigned num = 0;
        CRYPTO_ctr128_encrypt(p.data(), out.data(), 80, &e, v.data(), ecount.data(), &num, vnr_aes_encrypt_block);
        EXPECT_EQ(Gcry(GCRY_CIPHER_MODE_CTR, k, iv).enc(p), out) << start;
    }
}

// CFB-1 by the definition: per bit, encrypt the shift register, XOR its
// top bit, shift the ciphertext bit in.
bytes cfb1_reference(const bytes &key, bytes reg, const bytes &in, size_t bits, bool enc) {
    Gcry ecb(GCRY_CIPHER_MODE_ECB, key, {});
    bytes out(in.size());
    for (size_t i = 0; i < bits; ++i) {
        const bytes ks = ecb.enc(reg);
        // Bits count from the top of each byte: bit 10 is in byte 1, shifted down by 5. pbit is
        // the input bit and cbit the output bit in both directions, despite their names.
        const int pbit = in[i / 8] >> (7 - i % 8) & 1;
        const int cbit = pbit ^ (ks[0] >> 7);
        out[i / 8] |= static_cast<uint8_t>(cbit << (7 - i % 8));
        // The register takes the ciphertext bit, which is the output when encrypting and the input
        // when decrypting.
        const int fb = enc ? cbit : pbit;
        // Shifts the register left by one bit. Going upwards, each byte takes the top bit of its
        // neighbour before that neighbour changes: 81 followed by 80 becomes 03.
        for (int b = 0; b < 15; ++b) reg[b] = static_cast<uint8_t>(reg[b] << 1 | reg[b + 1] >> 7);
        reg[15] = static_cast<uint8_t>(reg[15] << 1 | fb);
    }
    return out;
}

TEST_F(ModeDiff, Cfb1) {
    for (int i = 0; i < 20; ++i) {
        const bytes k = key(), iv = random_bytes(rng, 16), p = random_bytes(rng, 1 + rng() % 24);
        // AES_cfb1_encrypt takes its length in bits. Up to 7 are dropped, so 3 bytes give 17 to 24
        // bits and the end may fall inside the last byte.
        const size_t bits = 8 * p.size() - rng() % 8;
        AES_KEY e;
        AES_set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &e);
        for (int enc = 0; enc < 2; ++enc) {
            // The buffer starts at zero because whole bytes are compared: bits past the end are
            // zero in the reference and must be zero here too.
            bytes v = iv, out(p.size(), 0);
            int num = 0;
            AES_cfb1_encrypt(p.data(), out.data(), bits, &e, v.data(), &num, enc);
            ASSERT_EQ(cfb1_reference(k, iv, p, bits, enc), out) << bits << " bits, enc " << enc;
        }
    }
}

}  // namespace

// Every AES row this processor runs (the portable, bitsliced one first)
// against independent implementations on random keys, lengths and IVs:
// every bulk slot against libgcrypt's ECB, CBC, CTR and XTS (XTS also in
// its two-step form, the tweak made first; lengths
// below, at and across the bulk steps' eight- and sixteen-block passes),
// and the single-block path under the generic modes against nettle's
// block function.  (The AEAD slots, OCB's and CCM's, meet
// libgcrypt in tests/crypto/modes/aead_mode_diff_test.cpp.)

#include "aes_paths.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <gcrypt.h>
#include <nettle/aes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace vnrtest::aes;

int gcry_algo(size_t key_len) {
    return key_len == 16 ? GCRY_CIPHER_AES128 : key_len == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
}

// One libgcrypt cipher handle in a mode; crypt(enc, in) returns the result.
struct Gcry {
    Gcry(int mode, const bytes &key, const bytes &iv, bool ctr = false) {
        static const bool ready = gcry_check_version(nullptr) != nullptr;
        EXPECT_TRUE(ready);
        const size_t klen = mode == GCRY_CIPHER_MODE_XTS ? key.size() / 2 : key.size();
        EXPECT_EQ(0u, gcry_cipher_open(&h, gcry_algo(klen), mode, 0));
        EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
        if (ctr) {
            EXPECT_EQ(0u, gcry_cipher_setctr(h, iv.data(), iv.size()));
        } else if (!iv.empty()) {
            EXPECT_EQ(0u, gcry_cipher_setiv(h, iv.data(), iv.size()));
        }
    }
    ~Gcry() { gcry_cipher_close(h); }
    bytes crypt(bool enc, const bytes &in) {
        bytes out(in.size());
        const gcry_error_t e = enc ? gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size())
                                   : gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
        EXPECT_EQ(0u, e);
        return out;
    }
    gcry_cipher_hd_t h{};
};

struct AesPeers : ::testing::Test {
    const std::vector<const vnr_aes_impl *> rows = paths();
    std::mt19937 rng{0x9ee5};
    size_t length(size_t most) {
        // Mostly short (around the pass sizes: up to two passes of sixteen
        // blocks and a tail), some long.
        return rng() % 4 ? rng() % 545 : rng() % (most + 1);
    }
};

TEST_F(AesPeers, EcbCbcCtrAgreeWithLibgcrypt) {
    for (const vnr_aes_impl *row : rows) {
        SCOPED_TRACE(row->name);
        for (int round = 0; round < 200; ++round) {
            const bytes key = random_bytes(rng, 16 + 8 * (rng() % 3)), iv = random_bytes(rng, 16);
            const int bits = static_cast<int>(key.size() * 8);
            // The first rounds one to five blocks in one call (the rows'
            // short steps): rounds 0-4 from a counter far from the 32-bit
            // wrap, 5-9 from one near it.
            // Rounds 10-12 whole numbers of sixteen-block passes (1, 4 and
            // 8 of them), with nothing left for a tail.
            const bool fixed = round < 13;
            const size_t len = round < 10 ? 16 * static_cast<size_t>(round % 5 + 1)
                               : fixed    ? 256 * static_cast<size_t>(round == 10 ? 1 : round == 11 ? 4 : 8)
                                          : length(4096),
                         whole = len & ~size_t{15};
            const bytes data = random_bytes(rng, len), blocks(data.begin(), data.begin() + static_cast<long>(whole));
            SCOPED_TRACE(testing::Message() << "key " << key.size() << " length " << len);
            AES_KEY ek, dk;
            ASSERT_EQ(0, row->set_encrypt_key(key.data(), bits, &ek));
            ASSERT_EQ(0, row->set_decrypt_key(key.data(), bits, &dk));
            // ECB.
            const bytes ecb = Gcry(GCRY_CIPHER_MODE_ECB, key, {}).crypt(true, blocks);
            bytes out(whole);
            row->ecb(blocks.data(), out.data(), whole, &ek, 1);
            ASSERT_EQ(ecb, out) << "ECB encryption";
            row->ecb(ecb.data(), out.data(), whole, &dk, 0);
            ASSERT_EQ(blocks, out) << "ECB decryption";
            // CBC, both directions, in place every other round.
            const bytes cbc = Gcry(GCRY_CIPHER_MODE_CBC, key, iv).crypt(true, blocks);
            bytes v = iv;
            out = blocks;
            row->cbc(round & 1 ? out.data() : blocks.data(), out.data(), whole, &ek, v.data(), 1);
            ASSERT_EQ(cbc, out) << "CBC encryption";
            v = iv;
            out = cbc;
            row->cbc(round & 1 ? out.data() : cbc.data(), out.data(), whole, &dk, v.data(), 0);
            ASSERT_EQ(blocks, out) << "CBC decryption";
            // The chaining value left for the next call: the last
            // ciphertext block.
            if (whole) {
                ASSERT_EQ(bytes(cbc.end() - 16, cbc.end()), v) << "CBC decryption's next IV";
            }
            // CTR over the whole 128-bit counter (the mode carries past the
            // row's 32-bit counter), from a counter near the 32-bit wrap.
            bytes ctr = iv;
            if (round >= 5)
                for (int i = 12; i < 16; ++i) ctr[i] = static_cast<unsigned char>(0xff - (rng() & 3));
            const bytes want = Gcry(GCRY_CIPHER_MODE_CTR, key, ctr, true).crypt(true, data);
            bytes c = ctr, ec(16);
            unsigned num = 0;
            out.assign(len, 0);
            const size_t cut = fixed || len == 0 ? 0 : rng() % (len + 1);
            CRYPTO_ctr128_encrypt_ctr32(data.data(), out.data(), cut, &ek, c.data(), ec.data(), &num, row->ctr);
            CRYPTO_ctr128_encrypt_ctr32(data.data() + cut, out.data() + cut, len - cut, &ek, c.data(), ec.data(), &num,
                                        row->ctr);
            ASSERT_EQ(want, out) << "CTR";
        }
    }
}

TEST_F(AesPeers, XtsAgreesWithLibgcrypt) {
    for (const vnr_aes_impl *row : rows) {
        SCOPED_TRACE(row->name);
        for (int round = 0; round < 150; ++round) {
            const size_t half = rng() & 1 ? 16 : 32;
            const bytes key = random_bytes(rng, 2 * half), iv = random_bytes(rng, 16);
            // The first rounds the short data units the rows take without
            // their loops: one to five whole blocks, then 17 to 31 bytes
            // (one block and a stolen partial one); then two units of a
            // thousand and more passes, each ending in a stolen partial
            // block (16385 and 16415 bytes).
            const size_t len = round < 5    ? 16 * static_cast<size_t>(round + 1)
                               : round < 20 ? static_cast<size_t>(12 + round)
                               : round < 22 ? static_cast<size_t>(16385 + 30 * (round - 20))
                                            : 16 + length(4096 - 16);
            const bytes data = random_bytes(rng, len);
            SCOPED_TRACE(testing::Message() << "key " << 2 * half << " length " << len);
            const int bits = static_cast<int>(half * 8);
            AES_KEY k1e, k1d, k2;
            ASSERT_EQ(0, row->set_encrypt_key(key.data(), bits, &k1e));
            ASSERT_EQ(0, row->set_decrypt_key(key.data(), bits, &k1d));
            ASSERT_EQ(0, row->set_encrypt_key(key.data() + half, bits, &k2));
            const bytes want = Gcry(GCRY_CIPHER_MODE_XTS, key, iv).crypt(true, data);
            bytes out(len);
            row->xts_encrypt(data.data(), out.data(), len, &k1e, &k2, iv.data());
            ASSERT_EQ(want, out) << "XTS encryption";
            out = want;
            row->xts_decrypt(out.data(), out.data(), len, &k1d, &k2, iv.data());
            ASSERT_EQ(data, out) << "XTS decryption in place";
            // The two-step form (the tweak made first), where the row has it.
            if (row->xts_tweak != nullptr && row->xts_from != nullptr) {
                unsigned char tweak[16];
                row->xts_tweak(&k2, iv.data(), tweak);
                row->xts_from(data.data(), out.data(), len, &k1e, tweak, 0);
                ASSERT_EQ(want, out) << "XTS encryption from a made tweak";
                row->xts_from(out.data(), out.data(), len, &k1d, tweak, 1);
                ASSERT_EQ(data, out) << "XTS decryption from a made tweak, in place";
            }
        }
    }
}

// The single-block functions (what the generic modes, CFB, OFB, key wrap
// and IGE run on) against nettle's on random keys and blocks.
TEST_F(AesPeers, SingleBlocksAgreeWithNettle) {
    for (int round = 0; round < 300; ++round) {
        const bytes key = random_bytes(rng, 16 + 8 * (rng() % 3)), in = random_bytes(rng, 16);
        const int bits = static_cast<int>(key.size() * 8);
        AES_KEY ek, dk;
        ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, AES_set_decrypt_key(key.data(), bits, &dk));
        unsigned char want[16], got[16], back[16];
        if (key.size() == 16) {
            aes128_ctx n;
            aes128_set_encrypt_key(&n, key.data());
            aes128_encrypt(&n, 16, want, in.data());
        } else if (key.size() == 24) {
            aes192_ctx n;
            aes192_set_encrypt_key(&n, key.data());
            aes192_encrypt(&n, 16, want, in.data());
        } else {
            aes256_ctx n;
            aes256_set_encrypt_key(&n, key.data());
            aes256_encrypt(&n, 16, want, in.data());
        }
        AES_encrypt(in.data(), got, &ek);
        ASSERT_EQ(0, std::memcmp(want, got, 16)) << "key " << key.size();
        AES_decrypt(got, back, &dk);
        ASSERT_EQ(0, std::memcmp(in.data(), back, 16));
    }
}

}  // namespace

// The default provider's AES ciphers and the legacy AES glue, through the
// cipher front end, against libgcrypt, an independent implementation: random
// keys, IVs, lengths and update splits, in ECB and CBC (with PKCS#7 padding,
// which libgcrypt leaves to its caller), CFB, CFB8, OFB and CTR, in both
// directions; CTR through a reused context at the counter's 32-bit and
// 128-bit wraps.

#include "test_helpers.h"

#include "dravik/evp.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

struct Mode {
    const char *name;  // the part of the cipher name after the key size
    int gcry_mode;
    bool block;  // ECB and CBC: padded
};
const Mode kModes[] = {
    {"ECB", GCRY_CIPHER_MODE_ECB, true},   {"CBC", GCRY_CIPHER_MODE_CBC, true},
    {"CFB", GCRY_CIPHER_MODE_CFB, false},  {"CFB8", GCRY_CIPHER_MODE_CFB8, false},
    {"OFB", GCRY_CIPHER_MODE_OFB, false},  {"CTR", GCRY_CIPHER_MODE_CTR, false},
};

bytes gcry(const Mode &m, bool enc, const bytes &key, const bytes &iv, const bytes &in) {
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    EXPECT_TRUE(ready);
    const int algo = key.size() == 16 ? GCRY_CIPHER_AES128 : key.size() == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
    gcry_cipher_hd_t h;
    EXPECT_EQ(0u, gcry_cipher_open(&h, algo, m.gcry_mode, 0));
    EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    gcry_error_t err = 0;
    if (m.gcry_mode == GCRY_CIPHER_MODE_CTR)
        err = gcry_cipher_setctr(h, iv.data(), 16);
    else if (m.gcry_mode != GCRY_CIPHER_MODE_ECB)
        err = gcry_cipher_setiv(h, iv.data(), 16);
    EXPECT_EQ(0u, err);
    bytes out(in.size());
    EXPECT_EQ(0u, enc ? gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size())
                      : gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size()));
    gcry_cipher_close(h);
    return out;
}

struct EvpAesDiff : vnrtest::QueueCheckedTest {
    std::mt19937 rng{0x9120};
    bytes random(size_t n) { return vnrtest::random_bytes(rng, n); }

    // Updates over random pieces (empty ones too), then final.
    bytes run(const EVP_CIPHER *c, bool enc, const bytes &key, const bytes &iv, const bytes &in) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EXPECT_EQ(1, EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc));
        bytes out(in.size() + 32);
        size_t done = 0, written = 0;
        while (done < in.size()) {
            const size_t piece = std::min<size_t>(in.size() - done, rng() % 40);
            int n = 0;
            EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data() + written, &n, in.data() + done, static_cast<int>(piece)));
            done += piece;
            written += static_cast<size_t>(n);
        }
        int n = 0;
        EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + written, &n));
        out.resize(written + static_cast<size_t>(n));
        EVP_CIPHER_CTX_free(ctx);
        return out;
    }
};

TEST_F(EvpAesDiff, ProviderAndLegacyGlueAgainstLibgcrypt) {
    for (const Mode &m : kModes) {
        for (int keybits : {128, 192, 256}) {
            const std::string name = "AES-" + std::to_string(keybits) + "-" + m.name;
            EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
            ASSERT_NE(nullptr, fetched) << name;
            EVP_CIPHER *legacy = EVP_CIPHER_meth_dup(EVP_get_cipherbyname(name.c_str()));
            ASSERT_NE(nullptr, legacy) << name;
            for (int round = 0; round < 40; ++round) {
                const bytes key = random(static_cast<size_t>(keybits / 8)), iv = random(16);
                const bytes p = random(rng() % 300);
                SCOPED_TRACE(testing::Message() << name << " length " << p.size());
                // libgcrypt's side: the padded message for the block modes.
                bytes padded = p;
                const size_t pad = 16 - p.size() % 16;
                if (m.block) padded.insert(padded.end(), pad, static_cast<unsigned char>(pad));
                const bytes want = gcry(m, true, key, iv, padded);
                const EVP_CIPHER *both[] = {fetched, legacy};
                for (const EVP_CIPHER *c : both) {
                    const char *which = c == fetched ? "provider" : "legacy glue";
                    EXPECT_EQ(want, run(c, true, key, iv, p)) << which << " encrypting";
                    EXPECT_EQ(p, run(c, false, key, iv, want)) << which << " decrypting";
                }
                // The stream modes in the decrypt direction of the peer too
                // (CFB's directions differ).
                if (!m.block) {
                    const bytes back = gcry(m, false, key, iv, p);
                    EXPECT_EQ(back, run(fetched, false, key, iv, p)) << "provider decrypting random input";
                }
            }
            EVP_CIPHER_meth_free(legacy);
            EVP_CIPHER_free(fetched);
        }
    }
}

// A record layer's CTR: one context, a new IV per message (the re-init with
// no record and no key), whole blocks in one update.  The IVs put the low
// 32 bits of the counter just below the wrap, where the carry goes into the
// bytes above them (SP 800-38A B.1: the counter is the whole block), and
// the whole counter at its 128-bit wrap.
TEST_F(EvpAesDiff, CtrRecordsAcrossTheCounterWrapAgainstLibgcrypt) {
    const Mode &ctr = kModes[5];
    ASSERT_EQ(GCRY_CIPHER_MODE_CTR, ctr.gcry_mode);
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
    ASSERT_NE(nullptr, c);
    const bytes key = random(16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_CipherInit_ex(ctx, c, nullptr, key.data(), nullptr, 1));
    for (const bool all_ones : {false, true}) {
        for (unsigned below = 0; below < 4; ++below) {
            for (size_t blocks = 1; blocks <= 5; ++blocks) {
                bytes iv = random(16);
                if (all_ones) std::fill(iv.begin(), iv.end() - 4, 0xff);
                const uint32_t low = 0xffffffffu - below;
                for (int i = 0; i < 4; ++i) iv[12 + i] = static_cast<unsigned char>(low >> (24 - 8 * i));
                const bytes p = random(16 * blocks);
                SCOPED_TRACE(testing::Message() << (all_ones ? "all-ones IV" : "random IV") << ", "
                                                << below << " below the wrap, " << blocks << " blocks");
                ASSERT_EQ(1, EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), -1));
                bytes out(p.size());
                int n = 0, f = 0;
                ASSERT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, p.data(), static_cast<int>(p.size())));
                ASSERT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &f));
                EXPECT_EQ(p.size(), static_cast<size_t>(n + f));
                EXPECT_EQ(gcry(ctr, true, key, iv, p), out);
            }
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

}  // namespace

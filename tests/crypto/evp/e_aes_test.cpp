// AES through the cipher front end: the default provider's ciphers fetched
// by name and driven from end to end, and the legacy AES glue of the static
// records (run for method-built copies), which must give the same bytes.

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/modes.h"
#include "dravik/provider.h"
#include "dravik/version.h"
#include "internal/aes.h"
#include "internal/area.h"
#include "internal/cpu_caps.h"
#include "internal/err.h"
#include "prov/proverr.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

struct EvpAes : vnrtest::QueueCheckedTest {
    std::mt19937 rng{6111};
    bytes random(size_t n) { return vnrtest::random_bytes(rng, n); }
    // Update and final over the input in two pieces; empty on failure.
    static bool run(const EVP_CIPHER *cipher, bool enc, const bytes &key, const bytes &iv, const bytes &in,
                    bytes &out, bool pad = true) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, pad) == 1;
        out.assign(in.size() + 32, 0);
        int n = 0, m = 0, k = 0;
        const int half = static_cast<int>(in.size() / 2);
        ok = ok && EVP_CipherUpdate(ctx, out.data(), &n, in.data(), half) == 1 &&
             EVP_CipherUpdate(ctx, out.data() + n, &m, in.data() + half, static_cast<int>(in.size()) - half) == 1 &&
             EVP_CipherFinal_ex(ctx, out.data() + n + m, &k) == 1;
        out.resize(ok ? static_cast<size_t>(n + m + k) : 0);
        EVP_CIPHER_CTX_free(ctx);
        return ok;
    }
};

struct Record {
    const char *name;
    const EVP_CIPHER *(*get)(void);
    bool block;
};
const Record kRecords[] = {
    {"AES-128-ECB", EVP_aes_128_ecb, true},   {"AES-192-ECB", EVP_aes_192_ecb, true},
    {"AES-256-ECB", EVP_aes_256_ecb, true},   {"AES-128-CBC", EVP_aes_128_cbc, true},
    {"AES-192-CBC", EVP_aes_192_cbc, true},   {"AES-256-CBC", EVP_aes_256_cbc, true},
    {"AES-128-OFB", EVP_aes_128_ofb, false},  {"AES-256-OFB", EVP_aes_256_ofb, false},
    {"AES-128-CFB", EVP_aes_128_cfb, false}, {"AES-256-CFB", EVP_aes_256_cfb, false},
    {"AES-128-CFB1", EVP_aes_128_cfb1, false}, {"AES-256-CFB1", EVP_aes_256_cfb1, false},
    {"AES-128-CFB8", EVP_aes_128_cfb8, false}, {"AES-256-CFB8", EVP_aes_256_cfb8, false},
    {"AES-128-CTR", EVP_aes_128_ctr, false},  {"AES-192-CTR", EVP_aes_192_ctr, false},
    {"AES-256-CTR", EVP_aes_256_ctr, false},
};

// Every name and alias of the rows fetches the default provider's cipher.
TEST_F(EvpAes, FetchedFromTheDefaultProvider) {
    for (const char *name : {"AES-128-CBC", "aes128", "AES256", "2.16.840.1.101.3.4.1.2", "AES-192-CFB8",
                             "AES-256-CTR", "AES-128-CBC-CTS", "id-aes128-wrap", "AES192-WRAP-PAD",
                             "AES-256-WRAP-PAD-INV", "AES-128-OFB"}) {
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, c) << name;
        EXPECT_STREQ("default", VNR_PROVIDER_get0_name(EVP_CIPHER_get0_provider(c))) << name;
        EVP_CIPHER_free(c);
    }
    // The stitched ciphers are never offered.
    for (const char *name : {"AES-128-CBC-HMAC-SHA1", "AES-256-CBC-HMAC-SHA256"}) {
        EXPECT_EQ(nullptr, EVP_CIPHER_fetch(nullptr, name, nullptr)) << name;
        ERR_clear_queue();
    }
    EXPECT_EQ(nullptr, EVP_aes_128_cbc_hmac_sha1());
}

// CBC with PKCS#7 padding from end to end, against the core.
TEST_F(EvpAes, CbcFromEndToEnd) {
    const bytes key = random(32), iv = random(16), p = random(45);
    bytes c, back;
    ASSERT_TRUE(run(EVP_aes_256_cbc(), true, key, iv, p, c));
    bytes padded = p;
    padded.insert(padded.end(), 3, 3);
    AES_KEY k;
    AES_set_encrypt_key(key.data(), 256, &k);
    bytes want(48), ivc = iv;
    AES_cbc_encrypt(padded.data(), want.data(), 48, &k, ivc.data(), AES_ENCRYPT);
    EXPECT_EQ(want, c);
    ASSERT_TRUE(run(EVP_aes_256_cbc(), false, key, iv, c, back));
    EXPECT_EQ(p, back);
}

// A record layer's loop: one context keyed once, then for each message a
// re-init with only its IV (the front end's short way), one update and a
// final.  Each message comes out as a context keyed afresh makes it, after
// a refused update and after a re-init that changes direction too.
TEST_F(EvpAes, ReinitWithOnlyAnIvAgreesWithAFreshContext) {
    for (const char *name : {"AES-128-CBC", "AES-256-CBC", "AES-128-ECB", "AES-128-CTR", "AES-128-CFB", "AES-128-OFB"}) {
        SCOPED_TRACE(name);
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, c);
        const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(c)));
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // message: (direction, IV, input) and the expected output
        const auto one = [&](bool enc, const bytes &iv, const bytes &in, const bytes &want) {
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv.data(), enc ? 1 : 0, nullptr));
            bytes out(in.size() + 16);
            int n = 0, m = 0;
            ASSERT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())));
            ASSERT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &m));
            out.resize(static_cast<size_t>(n + m));
            EXPECT_EQ(want, out);
        };
        for (bool enc : {true, false}) {
            SCOPED_TRACE(enc ? "encrypting" : "decrypting");
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, c, key.data(), nullptr, enc ? 1 : 0, nullptr));
            ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
            for (size_t len : {size_t{16}, size_t{64}, size_t{1024}, size_t{48}}) {
                const bytes iv = random(16), p = random(len);
                bytes ct;
                ASSERT_TRUE(run(c, true, key, iv, p, ct, false));
                one(enc, iv, enc ? p : ct, enc ? ct : p);
            }
            // A refused update (no room for the output) leaves the context
            // fit for the next message.
            const bytes iv = random(16), p = random(32);
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv.data(), -1, nullptr));
            int n = 0;
            EXPECT_EQ(0, EVP_CipherUpdate(ctx, nullptr, &n, p.data(), 32));
            ERR_clear_queue();
            bytes ct;
            ASSERT_TRUE(run(c, true, key, iv, p, ct, false));
            one(enc, iv, enc ? p : ct, enc ? ct : p);
        }
        // The direction changed at a re-init without a key.  ECB and CBC
        // decryption run the inverse cipher on a schedule of its own: the
        // one kept from encrypting cannot serve it, and the update is
        // refused until a key is given (or the direction is the key's
        // again); the other modes run the forward cipher both ways.
        {
            const bytes iv = random(16), p = random(32);
            bytes ct;
            ASSERT_TRUE(run(c, true, key, iv, p, ct, false));
            const bool inverse = EVP_CIPHER_get_mode(c) == EVP_CIPH_CBC_MODE || EVP_CIPHER_get_mode(c) == EVP_CIPH_ECB_MODE;
            for (bool first : {true, false}) {
                SCOPED_TRACE(first ? "keyed to encrypt" : "keyed to decrypt");
                ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, c, key.data(), nullptr, first ? 1 : 0, nullptr));
                ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
                one(first, iv, first ? p : ct, first ? ct : p);
                if (inverse) {
                    ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv.data(), first ? 0 : 1, nullptr));
                    bytes out(48, 0xEE);
                    int n = 7;
                    EXPECT_EQ(0, EVP_CipherUpdate(ctx, out.data(), &n, ct.data(), 32));
                    const uint32_t code = ERR_take_oldest_code();
                    EXPECT_EQ(ERR_LIB_PROV, vnr_err_code_lib(code));
                    EXPECT_EQ(PROV_R_NO_KEY_SET, vnr_err_code_reason(code));
                    ERR_clear_queue();
                    EXPECT_EQ(bytes(48, 0xEE), out);
                    one(first, iv, first ? p : ct, first ? ct : p);  // the key's direction again
                    ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key.data(), nullptr, first ? 0 : 1, nullptr));
                }
                one(!first, iv, first ? ct : p, first ? p : ct);
                if (!inverse) one(first, iv, first ? p : ct, first ? ct : p);
            }
        }
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(c);
    }
}

// The legacy glue (a method-built copy of each record) and the provider
// cipher give the same bytes, on every AES code path.
TEST_F(EvpAes, LegacyGlueMatchesTheProvider) {
    uint32_t &caps = vnr_g().init.cpu_caps;
    const uint32_t saved = caps;
    for (uint32_t altivec : {0u, static_cast<uint32_t>(VELNOR_PPC_ALTIVEC)}) {
        caps = (saved & ~static_cast<uint32_t>(VELNOR_PPC_ALTIVEC)) | altivec;
        for (const Record &r : kRecords) {
            SCOPED_TRACE(testing::Message() << r.name << (altivec ? " altivec bit set" : ""));
            const EVP_CIPHER *rec = r.get();
            EVP_CIPHER *legacy = EVP_CIPHER_meth_dup(rec);
            ASSERT_NE(nullptr, legacy);
            const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(rec))), iv = random(16);
            const bytes p = random(r.block ? 64 : 61);
            for (bool enc : {true, false}) {
                bytes a, b;
                ASSERT_TRUE(run(rec, enc, key, iv, p, a, false));
                ASSERT_TRUE(run(legacy, enc, key, iv, p, b, false));
                EXPECT_EQ(a, b) << (enc ? "encrypting" : "decrypting");
                EXPECT_EQ(p.size(), b.size());
            }
            EVP_CIPHER_meth_free(legacy);
        }
    }
    caps = saved;
}

// The legacy ECB and CTR records on the path the capability word selects
// (its bulk ECB and counter functions) against the portable path (every
// x86-64 bit switched off): random keys and IVs (CTR's counter near a
// carry out of its low 32 bits now and then), every length 0 to 4096 (ECB
// whole blocks) in two pieces cut at a random point (a block boundary for
// ECB), in place for every other length, both directions.
TEST_F(EvpAes, LegacyBulkStepsAgreeWithThePortablePath) {
    const EVP_CIPHER *(*const records[])(void) = {EVP_aes_128_ecb, EVP_aes_192_ecb, EVP_aes_256_ecb,
                                                  EVP_aes_128_ctr, EVP_aes_192_ctr, EVP_aes_256_ctr};
    std::vector<EVP_CIPHER *> legacy;
    for (auto get : records) legacy.push_back(EVP_CIPHER_meth_dup(get()));
    auto crypt = [](EVP_CIPHER *c, bool enc, const bytes &key, const bytes &iv, bytes buf, size_t cut,
                    bool in_place) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        bytes out(buf.size() + 16);
        unsigned char *dst = in_place ? buf.data() : out.data();
        int n = 0, m = 0;
        bool ok = EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, dst, &n, buf.data(), static_cast<int>(cut)) == 1 &&
                  EVP_CipherUpdate(ctx, dst + n, &m, buf.data() + cut, static_cast<int>(buf.size() - cut)) == 1;
        EXPECT_TRUE(ok);
        EXPECT_EQ(buf.size(), static_cast<size_t>(n + m));
        EVP_CIPHER_CTX_free(ctx);
        return bytes(dst, dst + buf.size());
    };
    for (size_t len = 0; len <= 4096; ++len) {
        const size_t r = len % legacy.size();
        EVP_CIPHER *c = legacy[r];
        const bool ecb = r < 3;
        const size_t n = ecb ? len & ~static_cast<size_t>(15) : len;
        const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(c)));
        bytes iv = random(16);
        if (len % 7 == 0) std::memset(iv.data() + 12, 0xFF, 3);
        const bytes p = random(n);
        const size_t cut = ecb ? 16 * (rng() % (n / 16 + 1)) : rng() % (n + 1);
        for (bool enc : {true, false}) {
            SCOPED_TRACE(testing::Message() << EVP_CIPHER_get0_name(c) << " length " << n << (enc ? " enc" : " dec"));
            const uint64_t before = vnr_cpu_caps_switch_off(VNR_CAP_X86_MASK);
            const bytes want = crypt(c, enc, key, iv, p, cut, false);
            vnr_cpu_caps_switch_off(before);
            ASSERT_EQ(want, crypt(c, enc, key, iv, p, cut, len % 2 == 1));
        }
    }
    for (EVP_CIPHER *c : legacy) EVP_CIPHER_meth_free(c);
}

// The glue's own cipher calls, without the front end's buffering.
TEST_F(EvpAes, LegacyCipherFunctions) {
    EVP_CIPHER *ecb = EVP_CIPHER_meth_dup(EVP_aes_128_ecb());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const bytes key(16, 1);
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, ecb, nullptr, key.data(), nullptr));
    bytes in(15, 2), out(16, 0xEE);
    EXPECT_EQ(1, EVP_Cipher(ctx, out.data(), in.data(), 15));  // less than a block: nothing
    EXPECT_EQ(bytes(16, 0xEE), out);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_meth_free(ecb);
}

TEST_F(EvpAes, LegacyKeyWrap) {
    EVP_CIPHER *wrap = EVP_CIPHER_meth_dup(EVP_id_aes128_wrap());
    EVP_CIPHER *wrap_pad = EVP_CIPHER_meth_dup(EVP_id_aes128_wrap_pad());
    const bytes kek = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    const bytes data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    auto open = [&](EVP_CIPHER *c, bool enc) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
        EXPECT_EQ(1, EVP_CipherInit_ex(ctx, c, nullptr, kek.data(), nullptr, enc));
        return ctx;
    };
    bytes in24(24, 7), in20(20, 7), out(48);
    EVP_CIPHER_CTX *e = open(wrap, true), *d = open(wrap, false), *ep = open(wrap_pad, true);
    // Output sizes.
    EXPECT_EQ(32, EVP_Cipher(e, nullptr, in24.data(), 24));
    EXPECT_EQ(16, EVP_Cipher(d, nullptr, in24.data(), 24));
    EXPECT_EQ(32, EVP_Cipher(ep, nullptr, in20.data(), 20));
    // Lengths that do not wrap or unwrap.
    EXPECT_EQ(-1, EVP_Cipher(d, out.data(), in20.data(), 20));
    EXPECT_EQ(-1, EVP_Cipher(e, out.data(), in20.data(), 20));
    // RFC 3394 4.1, and back.
    ASSERT_EQ(24, EVP_Cipher(e, out.data(), data.data(), 16));
    const bytes want = {0x1F, 0xA6, 0x8B, 0x0A, 0x81, 0x12, 0xB4, 0x47, 0xAE, 0xF3, 0x4B, 0xD8,
                        0xFB, 0x5A, 0x7B, 0x82, 0x9D, 0x3E, 0x86, 0x23, 0x71, 0xD2, 0xCF, 0xE5};
    EXPECT_EQ(want, bytes(out.begin(), out.begin() + 24));
    bytes back(24);
    ASSERT_EQ(16, EVP_Cipher(d, back.data(), want.data(), 24));
    EXPECT_EQ(data, bytes(back.begin(), back.begin() + 16));
    // Partly overlapping buffers.
    bytes buf(64, 3);
    EXPECT_EQ(0, EVP_Cipher(e, buf.data() + 4, buf.data(), 16));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS), ERR_peek_newest_code());
    ERR_clear_queue();
    for (EVP_CIPHER_CTX *c : {e, d, ep}) EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_meth_free(wrap);
    EVP_CIPHER_meth_free(wrap_pad);
}

// The provider's key wrap through the front end, which offers a wrap
// cipher the room its output needs (the input raised to whole 8-byte halves,
// plus one half): RFC 5649 section 6 under its 192-bit KEK, and keys of 1,
// 8 and 4,096 bytes under 128- and 256-bit KEKs against the mode core,
// each unwrapped again through the front end.
TEST_F(EvpAes, ProviderKeyWrapThroughTheFrontEnd) {
    namespace vec = vnrtest::vectors;
    struct Case {
        const char *name, *kek, *data, *wrapped;
    };
    const Case kRfc5649[] = {
        {"AES-192-WRAP-PAD", "5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8",
         "c37b7e6492584340bed12207808941155068f738",
         "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"},
        {"AES-192-WRAP-PAD", "5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8", "466f7250617369",
         "afbeb0f07dfbf5419200f2ccb50bb24f"},
    };
    auto through = [](const char *name, bool enc, const bytes &kek, const bytes &in, bytes &out) {
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
        int n = 0, m = 0;
        // The buffer is exactly what a size query reports.
        bool ok = c && EVP_CipherInit_ex(ctx, c, nullptr, kek.data(), nullptr, enc) == 1 &&
                  EVP_CipherUpdate(ctx, nullptr, &n, in.data(), static_cast<int>(in.size())) == 1;
        out.assign(ok ? static_cast<size_t>(n) : 0, 0xEE);
        ok = ok && EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
             EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1 && m == 0;
        out.resize(ok ? static_cast<size_t>(n) : 0);
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(c);
        return ok;
    };
    for (const Case &c : kRfc5649) {
        SCOPED_TRACE(c.data);
        const bytes kek = vec::from_hex(c.kek), data = vec::from_hex(c.data), want = vec::from_hex(c.wrapped);
        bytes w, back;
        ASSERT_TRUE(through(c.name, true, kek, data, w));
        EXPECT_EQ(want, w);
        ASSERT_TRUE(through(c.name, false, kek, want, back));
        EXPECT_EQ(data, back);
    }
    for (size_t kbits : {128, 256}) {
        const std::string name = "AES-" + std::to_string(kbits) + "-WRAP-PAD";
        const bytes kek = random(kbits / 8);
        AES_KEY k;
        AES_set_encrypt_key(kek.data(), static_cast<int>(kbits), &k);
        for (size_t len : {1, 7, 8, 20, 4096}) {
            SCOPED_TRACE(testing::Message() << name << ", " << len << " bytes");
            const bytes data = random(len);
            bytes want((len + 7) / 8 * 8 + 8), w, back;
            ASSERT_EQ(want.size(), CRYPTO_128_wrap_key_pad(&k, nullptr, want.data(), data.data(), len,
                                                          vnr_aes_encrypt_block));
            ASSERT_TRUE(through(name.c_str(), true, kek, data, w));
            EXPECT_EQ(want, w);
            ASSERT_TRUE(through(name.c_str(), false, kek, want, back));
            EXPECT_EQ(data, back);
        }
    }
}

// A context moved from a provider cipher to a method-built record keeps
// none of the lengths cached for the former: GCM's 12-byte IV must not
// become CBC's.
TEST_F(EvpAes, ReinitFromAProviderCipherToAMethodRecord) {
    EVP_CIPHER *gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    EVP_CIPHER *cbc = EVP_CIPHER_meth_dup(EVP_aes_128_cbc());
    ASSERT_NE(nullptr, gcm);
    ASSERT_NE(nullptr, cbc);
    const bytes key = random(16), iv = random(16), p = random(32);
    bytes want;
    ASSERT_TRUE(run(EVP_aes_128_cbc(), true, key, iv, p, want, false));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, gcm, nullptr, key.data(), iv.data()));
    EXPECT_EQ(12, EVP_CIPHER_CTX_get_iv_length(ctx));
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, cbc, nullptr, key.data(), iv.data()));
    EXPECT_EQ(16, EVP_CIPHER_CTX_get_iv_length(ctx));
    EXPECT_EQ(16, EVP_CIPHER_CTX_get_key_length(ctx));
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
    bytes c(48);
    int n = 0, m = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx, c.data(), &n, p.data(), 32));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx, c.data() + n, &m));
    c.resize(static_cast<size_t>(n + m));
    EXPECT_EQ(want, c);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_meth_free(cbc);
    EVP_CIPHER_free(gcm);
}

// "ivlen" on a cipher whose IV length is fixed is refused, and the length
// the context reports stays the cipher's, so an init with an IV still
// works; where the IV length may be set (GCM) the new one is what the
// context reports.
TEST_F(EvpAes, IvLengthIsSetOnlyWhereTheCipherTakesIt) {
    struct Case {
        const char *name;
        int ivlen;  // the cipher's
        size_t other;  // another length offered
        bool settable;
    };
    for (const Case &k : {Case{"AES-128-CBC", 16, 8, false}, Case{"AES-128-CTR", 16, 8, false},
                          Case{"AES-128-OFB", 16, 12, false}, Case{"AES-128-GCM-SIV", 12, 16, false},
                          Case{"AES-128-GCM", 12, 16, true}}) {
        SCOPED_TRACE(k.name);
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, k.name, nullptr);
        ASSERT_NE(nullptr, c);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const bytes key = random(16), iv = random(16);
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), nullptr));
        // The length it has already is no change.
        size_t ivlen = static_cast<size_t>(k.ivlen);
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("ivlen", &ivlen), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_CIPHER_CTX_set_params(ctx, params));
        EXPECT_EQ(k.ivlen, EVP_CIPHER_CTX_get_iv_length(ctx));
        ivlen = k.other;
        EXPECT_EQ(k.settable ? 1 : 0, EVP_CIPHER_CTX_set_params(ctx, params));
        EXPECT_EQ(k.settable ? 0u : vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH), ERR_peek_oldest_code());
        ERR_clear_queue();
        EXPECT_EQ(k.settable ? static_cast<int>(k.other) : k.ivlen, EVP_CIPHER_CTX_get_iv_length(ctx));
        EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(c);
    }
}

// The key length likewise: a cipher whose key length is fixed refuses
// another one, the front end reports the cipher's own, and the next init
// with a key of that length works; a cipher of variable key length takes it.
TEST_F(EvpAes, KeyLengthIsSetOnlyWhereTheCipherTakesIt) {
    // RC4 lives in the legacy provider.
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default"), *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(nullptr, deflt);
    ASSERT_NE(nullptr, legacy);
    struct Case {
        const char *name;
        size_t keylen;  // the cipher's
        size_t other;   // another length offered
        bool settable;
    };
    for (const Case &k : {Case{"AES-128-CBC", 16, 32, false}, Case{"AES-256-CTR", 32, 16, false},
                          Case{"AES-128-OFB", 16, 24, false}, Case{"ChaCha20", 32, 16, false},
                          Case{"RC4", 16, 8, true}}) {
        SCOPED_TRACE(k.name);
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, k.name, nullptr);
        ASSERT_NE(nullptr, c);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const bytes key = random(k.keylen), iv = random(16);
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), iv.data()));
        size_t keylen = k.keylen;
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("keylen", &keylen), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_CIPHER_CTX_set_params(ctx, params));
        EXPECT_EQ(static_cast<int>(k.keylen), EVP_CIPHER_CTX_get_key_length(ctx));
        keylen = k.other;
        EXPECT_EQ(k.settable ? 1 : 0, EVP_CIPHER_CTX_set_params(ctx, params));
        EXPECT_EQ(k.settable ? 0u : vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH), ERR_peek_oldest_code());
        ERR_clear_queue();
        const size_t now = k.settable ? k.other : k.keylen;
        EXPECT_EQ(static_cast<int>(now), EVP_CIPHER_CTX_get_key_length(ctx));
        const bytes again = random(now);
        EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, again.data(), iv.data()));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(c);
    }
    VNR_PROVIDER_unload(legacy);
    VNR_PROVIDER_unload(deflt);
}

}  // namespace

// The legacy glue of the ARIA, Camellia and SM4 records in the basic modes
// and of the SEED, Blowfish, CAST5, IDEA, DES, triple-DES, DESX, RC2, RC4,
// RC4-HMAC-MD5 and RC5 records: each record's method-built
// copy (which runs the glue) against the provider cipher the record itself
// fetches, and the glue's own controls, bit-length CFB-1, the triple-DES
// key wrap and the TLS record form of RC4-HMAC-MD5.

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/asn1t.h"
#include "dravik/des.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/md5.h"
#include "dravik/provider.h"
#include "dravik/rc4.h"
#include "internal/des_wrap.h"
#include "internal/err.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

struct EvpLegacy : vnrtest::QueueCheckedTest {
    std::mt19937 rng{6112};
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    void SetUp() override {
        vnrtest::QueueCheckedTest::SetUp();
        deflt = VNR_PROVIDER_load(nullptr, "default");
        legacy = VNR_PROVIDER_load(nullptr, "legacy");
        ASSERT_NE(nullptr, legacy);
    }
    void TearDown() override {
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        vnrtest::QueueCheckedTest::TearDown();
    }
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<unsigned char>(rng());
        return b;
    }
    // Update in two pieces and final; false on any failure.
    static bool run(const EVP_CIPHER *cipher, bool enc, const bytes &key, const bytes &iv, const bytes &in,
                    bytes &out) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) == 1 &&
                  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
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
    // A context on the method-built copy of a record (the glue).
    static EVP_CIPHER_CTX *glue_ctx(EVP_CIPHER *c, bool enc, const unsigned char *key, const unsigned char *iv) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
        EXPECT_EQ(1, EVP_CipherInit_ex(ctx, c, nullptr, key, iv, enc));
        return ctx;
    }
};

struct Record {
    const char *name;
    const EVP_CIPHER *(*get)(void);
    bool block;   // whole blocks only
    size_t keylen;  // 0: the record's own
};
const Record kRecords[] = {
    {"ARIA-128-ECB", EVP_aria_128_ecb, true, 0}, {"ARIA-128-CBC", EVP_aria_128_cbc, true, 0},
    {"ARIA-128-CFB", EVP_aria_128_cfb, false, 0}, {"ARIA-128-CFB1", EVP_aria_128_cfb1, false, 0},
    {"ARIA-128-CFB8", EVP_aria_128_cfb8, false, 0}, {"ARIA-128-OFB", EVP_aria_128_ofb, false, 0},
    {"ARIA-128-CTR", EVP_aria_128_ctr, false, 0}, {"ARIA-192-ECB", EVP_aria_192_ecb, true, 0},
    {"ARIA-192-CBC", EVP_aria_192_cbc, true, 0}, {"ARIA-192-CFB", EVP_aria_192_cfb, false, 0},
    {"ARIA-192-CFB1", EVP_aria_192_cfb1, false, 0}, {"ARIA-192-CFB8", EVP_aria_192_cfb8, false, 0},
    {"ARIA-192-OFB", EVP_aria_192_ofb, false, 0}, {"ARIA-192-CTR", EVP_aria_192_ctr, false, 0},
    {"ARIA-256-ECB", EVP_aria_256_ecb, true, 0}, {"ARIA-256-CBC", EVP_aria_256_cbc, true, 0},
    {"ARIA-256-CFB", EVP_aria_256_cfb, false, 0}, {"ARIA-256-CFB1", EVP_aria_256_cfb1, false, 0},
    {"ARIA-256-CFB8", EVP_aria_256_cfb8, false, 0}, {"ARIA-256-OFB", EVP_aria_256_ofb, false, 0},
    {"ARIA-256-CTR", EVP_aria_256_ctr, false, 0}, {"CAMELLIA-128-ECB", EVP_camellia_128_ecb, true, 0},
    {"CAMELLIA-128-CBC", EVP_camellia_128_cbc, true, 0}, {"CAMELLIA-128-CFB", EVP_camellia_128_cfb, false, 0},
    {"CAMELLIA-128-CFB1", EVP_camellia_128_cfb1, false, 0}, {"CAMELLIA-128-CFB8", EVP_camellia_128_cfb8, false, 0},
    {"CAMELLIA-128-OFB", EVP_camellia_128_ofb, false, 0}, {"CAMELLIA-128-CTR", EVP_camellia_128_ctr, false, 0},
    {"CAMELLIA-192-ECB", EVP_camellia_192_ecb, true, 0}, {"CAMELLIA-192-CBC", EVP_camellia_192_cbc, true, 0},
    {"CAMELLIA-192-CFB", EVP_camellia_192_cfb, false, 0}, {"CAMELLIA-192-CFB1", EVP_camellia_192_cfb1, false, 0},
    {"CAMELLIA-192-CFB8", EVP_camellia_192_cfb8, false, 0}, {"CAMELLIA-192-OFB", EVP_camellia_192_ofb, false, 0},
    {"CAMELLIA-192-CTR", EVP_camellia_192_ctr, false, 0}, {"CAMELLIA-256-ECB", EVP_camellia_256_ecb, true, 0},
    {"CAMELLIA-256-CBC", EVP_camellia_256_cbc, true, 0}, {"CAMELLIA-256-CFB", EVP_camellia_256_cfb, false, 0},
    {"CAMELLIA-256-CFB1", EVP_camellia_256_cfb1, false, 0}, {"CAMELLIA-256-CFB8", EVP_camellia_256_cfb8, false, 0},
    {"CAMELLIA-256-OFB", EVP_camellia_256_ofb, false, 0}, {"CAMELLIA-256-CTR", EVP_camellia_256_ctr, false, 0},
    {"SM4-ECB", EVP_sm4_ecb, true, 0},          {"SM4-CBC", EVP_sm4_cbc, true, 0},
    {"SM4-CFB", EVP_sm4_cfb, false, 0},         {"SM4-OFB", EVP_sm4_ofb, false, 0},
    {"SM4-CTR", EVP_sm4_ctr, false, 0},
    {"SEED-ECB", EVP_seed_ecb, true, 0},           {"SEED-CBC", EVP_seed_cbc, true, 0},
    {"SEED-OFB", EVP_seed_ofb, false, 0},          {"SEED-CFB", EVP_seed_cfb, false, 0},
    {"BF-ECB", EVP_bf_ecb, true, 0},               {"BF-CBC", EVP_bf_cbc, true, 7},
    {"BF-OFB", EVP_bf_ofb, false, 56},             {"BF-CFB", EVP_bf_cfb, false, 0},
    {"CAST5-ECB", EVP_cast5_ecb, true, 0},         {"CAST5-CBC", EVP_cast5_cbc, true, 10},
    {"CAST5-OFB", EVP_cast5_ofb, false, 5},        {"CAST5-CFB", EVP_cast5_cfb, false, 0},
    {"IDEA-ECB", EVP_idea_ecb, true, 0},           {"IDEA-CBC", EVP_idea_cbc, true, 0},
    {"IDEA-OFB", EVP_idea_ofb, false, 0},          {"IDEA-CFB", EVP_idea_cfb, false, 0},
    {"DES-ECB", EVP_des_ecb, true, 0},             {"DES-CBC", EVP_des_cbc, true, 0},
    {"DES-OFB", EVP_des_ofb, false, 0},            {"DES-CFB", EVP_des_cfb, false, 0},
    {"DES-CFB1", EVP_des_cfb1, false, 0},          {"DES-CFB8", EVP_des_cfb8, false, 0},
    {"DES-EDE", EVP_des_ede, true, 0},             {"DES-EDE-CBC", EVP_des_ede_cbc, true, 0},
    {"DES-EDE-OFB", EVP_des_ede_ofb, false, 0},    {"DES-EDE-CFB", EVP_des_ede_cfb, false, 0},
    {"DES-EDE3", EVP_des_ede3, true, 0},           {"DES-EDE3-CBC", EVP_des_ede3_cbc, true, 0},
    {"DES-EDE3-OFB", EVP_des_ede3_ofb, false, 0},  {"DES-EDE3-CFB", EVP_des_ede3_cfb, false, 0},
    {"DES-EDE3-CFB1", EVP_des_ede3_cfb1, false, 0}, {"DES-EDE3-CFB8", EVP_des_ede3_cfb8, false, 0},
    {"DESX-CBC", EVP_desx_cbc, true, 0},           {"RC2-ECB", EVP_rc2_ecb, true, 0},
    {"RC2-CBC", EVP_rc2_cbc, true, 0},             {"RC2-40-CBC", EVP_rc2_40_cbc, true, 0},
    {"RC2-64-CBC", EVP_rc2_64_cbc, true, 0},       {"RC2-OFB", EVP_rc2_ofb, false, 0},
    {"RC2-CFB", EVP_rc2_cfb, false, 0},            {"RC4", EVP_rc4, false, 0},
    {"RC4-40", EVP_rc4_40, false, 0},              {"RC4", EVP_rc4, false, 1},
    {"RC5-ECB", EVP_rc5_ecb, true, 0},    {"RC5-CBC", EVP_rc5_cbc, true, 0},
    {"RC5-OFB", EVP_rc5_ofb, false, 0},   {"RC5-CFB", EVP_rc5_cfb, false, 0},
};

// The glue and the provider cipher give the same bytes in both directions,
// across two updates.
TEST_F(EvpLegacy, GlueMatchesTheProvider) {
    for (const Record &r : kRecords) {
        SCOPED_TRACE(r.name);
        const EVP_CIPHER *rec = r.get();
        ASSERT_NE(nullptr, rec);
        EVP_CIPHER *glue = EVP_CIPHER_meth_dup(rec);
        ASSERT_NE(nullptr, glue);
        const size_t kl = r.keylen ? r.keylen : static_cast<size_t>(EVP_CIPHER_get_key_length(rec));
        const bytes key = random(kl), iv = random(static_cast<size_t>(EVP_CIPHER_get_iv_length(rec)));
        const bytes p = random(r.block ? 64 : 61);
        for (bool enc : {true, false}) {
            bytes a, b;
            ASSERT_TRUE(run(rec, enc, key, iv, p, a));
            ASSERT_TRUE(run(glue, enc, key, iv, p, b));
            EXPECT_EQ(a, b) << (enc ? "encrypting" : "decrypting");
            EXPECT_EQ(p.size(), b.size());
        }
        EVP_CIPHER_meth_free(glue);
    }
}

// The position "num" counts bytes of the current block (of the IV in the
// stream modes): one outside it is refused where it is set, through
// EVP_CIPHER_CTX_set_num on a fetched cipher, so no mode indexes past the
// IV into the key schedule behind it.  The context then encrypts as a
// fresh one does, and again after a re-initialisation; a position inside
// the block is taken.
TEST_F(EvpLegacy, PositionOutsideTheBlockIsRefused) {
    std::vector<const char *> names;
    for (const Record &r : kRecords) names.push_back(r.name);
    for (const char *n : {"AES-128-CFB", "AES-128-OFB", "AES-128-CFB8", "AES-128-CFB1", "AES-128-CTR", "AES-128-CBC"})
        names.push_back(n);
    const bytes msg = random(32);
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, c);
        const int ivlen = EVP_CIPHER_get_iv_length(c);
        const unsigned bound = static_cast<unsigned>(std::max(ivlen, EVP_CIPHER_get_block_size(c)));
        const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(c))), iv = random(static_cast<size_t>(ivlen));
        const unsigned char *ivp = iv.empty() ? nullptr : iv.data();
        const auto encrypt = [&](EVP_CIPHER_CTX *ctx) {
            bytes out(msg.size() + 32);
            int n = 0, m = 0;
            EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &n, msg.data(), static_cast<int>(msg.size())));
            EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx, out.data() + n, &m));
            out.resize(static_cast<size_t>(n + m));
            return out;
        };
        EVP_CIPHER_CTX *fresh = EVP_CIPHER_CTX_new(), *ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_EncryptInit_ex(fresh, c, nullptr, key.data(), ivp));
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), ivp));
        EVP_CIPHER_CTX_set_padding(fresh, 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        const bytes expected = encrypt(fresh);
        for (unsigned bad : {bound, 168u, 0x40000000u}) {
            EXPECT_EQ(0, EVP_CIPHER_CTX_set_num(ctx, bad)) << bad;
            ERR_clear_queue();
        }
        EXPECT_EQ(0, EVP_CIPHER_CTX_get_num(ctx));
        EXPECT_EQ(expected, encrypt(ctx));
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), ivp));
        EXPECT_EQ(expected, encrypt(ctx));
        EXPECT_EQ(1, EVP_CIPHER_CTX_set_num(ctx, bound - 1));
        EXPECT_EQ(static_cast<int>(bound - 1), EVP_CIPHER_CTX_get_num(ctx));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_CTX_free(fresh);
        EVP_CIPHER_free(c);
    }
}

// On a method-built (legacy glue) record the position is the context's own:
// a CFB-64 or OFB-64 step handed one outside its block refuses it, and the
// update fails rather than reporting success with nothing done.
TEST_F(EvpLegacy, GlueStepsFailOnAPositionOutsideTheBlock) {
    for (const EVP_CIPHER *(*get)(void) : {EVP_bf_cfb, EVP_bf_ofb, EVP_cast5_cfb, EVP_cast5_ofb, EVP_des_cfb,
                                           EVP_des_ofb, EVP_des_ede3_cfb, EVP_des_ede3_ofb}) {
        EVP_CIPHER *glue = EVP_CIPHER_meth_dup(get());
        ASSERT_NE(nullptr, glue);
        SCOPED_TRACE(EVP_CIPHER_get0_name(get()));
        const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(glue)));
        const bytes iv = random(static_cast<size_t>(EVP_CIPHER_get_iv_length(glue)));
        for (int bad : {8, 168, 0x40000000}) {
            EVP_CIPHER_CTX *ctx = glue_ctx(glue, true, key.data(), iv.data());
            ERR_clear_queue();
            if (EVP_CIPHER_CTX_set_num(ctx, bad) == 1) {
                unsigned char in[4] = {1, 2, 3, 4}, out[4] = {};
                int n = -1;
                EXPECT_EQ(0, EVP_EncryptUpdate(ctx, out, &n, in, sizeof in)) << bad;
                EXPECT_NE(0u, ERR_peek_oldest_code()) << bad;
            }
            ERR_clear_queue();
            EVP_CIPHER_CTX_free(ctx);
        }
        EVP_CIPHER_meth_free(glue);
    }
}

// With the bit-length flag, CFB-1 of a length of 3 changes exactly the first
// three bits; without it a length of 1 is eight bits.
TEST_F(EvpLegacy, Cfb1CountsBitsWithTheFlag) {
    for (const EVP_CIPHER *(*get)(void) : {EVP_des_cfb1, EVP_des_ede3_cfb1, EVP_aria_192_cfb1, EVP_camellia_128_cfb1}) {
        EVP_CIPHER *glue = EVP_CIPHER_meth_dup(get());
        const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(glue)));
        const bytes iv = random(static_cast<size_t>(EVP_CIPHER_get_iv_length(glue)));
        EVP_CIPHER_CTX *bits = glue_ctx(glue, true, key.data(), iv.data());
        EVP_CIPHER_CTX_set_flags(bits, EVP_CIPH_FLAG_LENGTH_BITS);
        const unsigned char in = 0xFF;
        unsigned char out = 0x1F;
        EXPECT_EQ(1, EVP_Cipher(bits, &out, &in, 3));
        EXPECT_EQ(0x1F, out & 0x1F);
        // The byte form over the same key and IV gives the same first bits.
        EVP_CIPHER_CTX *whole = glue_ctx(glue, true, key.data(), iv.data());
        unsigned char full = 0;
        EXPECT_EQ(1, EVP_Cipher(whole, &full, &in, 1));
        EXPECT_EQ(full & 0xE0, out & 0xE0);
        // The eighth bit of a byte run depends on the seven before it.
        unsigned char manual = 0;
        EVP_CIPHER_CTX *one = glue_ctx(glue, true, key.data(), iv.data());
        EVP_CIPHER_CTX_set_flags(one, EVP_CIPH_FLAG_LENGTH_BITS);
        EXPECT_EQ(1, EVP_Cipher(one, &manual, &in, 8));
        EXPECT_EQ(full, manual);
        for (EVP_CIPHER_CTX *c : {bits, whole, one}) EVP_CIPHER_CTX_free(c);
        EVP_CIPHER_meth_free(glue);
    }
}

// ARIA and Camellia refuse a key size their cores do not take (a record
// of 20-byte keys over their key set-up), with their reasons.
TEST_F(EvpLegacy, AriaAndCamelliaKeySetUpFailures) {
    const struct {
        const EVP_CIPHER *(*get)(void);
        int reason;
    } cases[] = {{EVP_aria_128_cbc, EVP_R_ARIA_KEY_SETUP_FAILED}, {EVP_camellia_128_cbc, EVP_R_CAMELLIA_KEY_SETUP_FAILED}};
    for (const auto &c : cases) {
        const EVP_CIPHER *rec = c.get();
        EVP_CIPHER *odd = EVP_CIPHER_meth_new(EVP_CIPHER_get_nid(rec), 16, 20);
        ASSERT_NE(nullptr, odd);
        ASSERT_EQ(1, EVP_CIPHER_meth_set_iv_length(odd, 16));
        ASSERT_EQ(1, EVP_CIPHER_meth_set_flags(odd, EVP_CIPH_CBC_MODE));
        ASSERT_EQ(1, EVP_CIPHER_meth_set_init(odd, EVP_CIPHER_meth_get_init(rec)));
        ASSERT_EQ(1, EVP_CIPHER_meth_set_do_cipher(odd, EVP_CIPHER_meth_get_do_cipher(rec)));
        ASSERT_EQ(1, EVP_CIPHER_meth_set_impl_ctx_size(odd, EVP_CIPHER_impl_ctx_size(rec)));
        const bytes key = random(20), iv = random(16);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EXPECT_EQ(0, EVP_CipherInit_ex(ctx, odd, nullptr, key.data(), iv.data(), 1));
        EXPECT_EQ(c.reason, vnr_err_code_reason(ERR_take_oldest_code()));
        ERR_clear_queue();
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_meth_free(odd);
    }
}

// IDEA derives the decryption schedule at key set-up, so a decrypting ECB
// context reverses what another context encrypted.
TEST_F(EvpLegacy, IdeaEcbDecryptsAfterItsOwnKeySetUp) {
    EVP_CIPHER *glue = EVP_CIPHER_meth_dup(EVP_idea_ecb());
    const bytes key = random(16), p = random(16);
    EVP_CIPHER_CTX *e = glue_ctx(glue, true, key.data(), nullptr), *d = glue_ctx(glue, false, key.data(), nullptr);
    bytes c(16), back(16);
    EXPECT_EQ(1, EVP_Cipher(e, c.data(), p.data(), 16));
    EXPECT_NE(p, c);
    EXPECT_EQ(1, EVP_Cipher(d, back.data(), c.data(), 16));
    EXPECT_EQ(p, back);
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_CTX_free(d);
    EVP_CIPHER_meth_free(glue);
}

// RC2's algorithm parameters (RFC 8018 B.2.3, versions of RFC 2268 section
// 6), through the glue and the provider alike: the writer carries the
// effective bits as the version and the IV; the reader sets the bits, the
// key length and the IV; another version is refused.
TEST_F(EvpLegacy, Rc2AlgorithmParameters) {
    const struct {
        const EVP_CIPHER *(*get)(void);
        int bits;
        const char *version;  // DER of the INTEGER
    } cases[] = {{EVP_rc2_40_cbc, 40, "020200a0"}, {EVP_rc2_64_cbc, 64, "020178"}, {EVP_rc2_cbc, 128, "02013a"}};
    auto der_of = [](const ASN1_TYPE *t) {
        bytes d(static_cast<size_t>(i2d_ASN1_TYPE(t, nullptr)));
        unsigned char *p = d.data();
        i2d_ASN1_TYPE(t, &p);
        return d;
    };
    auto from_der = [](const bytes &d) {
        const unsigned char *p = d.data();
        return d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(d.size()));
    };
    for (bool glue : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.bits << (glue ? " glue" : " provider"));
            EVP_CIPHER *dup = glue ? EVP_CIPHER_meth_dup(c.get()) : nullptr;
            const EVP_CIPHER *rec = glue ? dup : c.get();
            const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(rec))), iv = random(8);
            EVP_CIPHER_CTX *e = glue_ctx(const_cast<EVP_CIPHER *>(rec), true, key.data(), iv.data());
            ASN1_TYPE *t = ASN1_TYPE_new();
            ASSERT_EQ(1, EVP_CIPHER_param_to_asn1(e, t));
            const bytes body = vnrtest::vectors::from_hex(std::string(c.version) + "0408");
            bytes want = {0x30, static_cast<unsigned char>(body.size() + 8)};
            want.insert(want.end(), body.begin(), body.end());
            want.insert(want.end(), iv.begin(), iv.end());
            EXPECT_EQ(want, der_of(t));
            // Read into a context of the 128-bit record: the bits, key length
            // and IV follow the parameter.
            EVP_CIPHER *dup128 = glue ? EVP_CIPHER_meth_dup(EVP_rc2_cbc()) : nullptr;
            const EVP_CIPHER *rec128 = glue ? dup128 : EVP_rc2_cbc();
            EVP_CIPHER_CTX *d = EVP_CIPHER_CTX_new();
            ASSERT_EQ(1, EVP_CipherInit_ex(d, rec128, nullptr, nullptr, nullptr, 0));
            EXPECT_LT(0, EVP_CIPHER_asn1_to_param(d, t));
            EXPECT_EQ(c.bits / 8, EVP_CIPHER_CTX_get_key_length(d));
            int bits = 0;
            EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_GET_RC2_KEY_BITS, 0, &bits));
            EXPECT_EQ(c.bits, bits);
            // It now decrypts what the writer's context encrypted.
            ASSERT_EQ(1, EVP_CipherInit_ex(d, nullptr, nullptr, key.data(), nullptr, 0));
            const bytes msg = random(24);
            bytes ct(40), back(40);
            int n = 0, m = 0;
            ASSERT_EQ(1, EVP_CipherUpdate(e, ct.data(), &n, msg.data(), 24));
            ASSERT_EQ(1, EVP_CipherFinal_ex(e, ct.data() + n, &m));
            ASSERT_EQ(1, EVP_CipherUpdate(d, back.data(), &n, ct.data(), n + m));
            ASSERT_EQ(1, EVP_CipherFinal_ex(d, back.data() + n, &m));
            EXPECT_EQ(msg, bytes(back.begin(), back.begin() + n + m));
            ASN1_TYPE_free(t);
            // Version 7 is no RC2 version; an IV of 7 bytes is refused too.
            for (const char *bad : {"300d020107040801020304050607 08", "300c02013a0407010203040506 07"}) {
                std::string h(bad);
                h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
                ASN1_TYPE *b = from_der(vnrtest::vectors::from_hex(h));
                ASSERT_NE(nullptr, b);
                EVP_CIPHER_CTX *x = EVP_CIPHER_CTX_new();
                ASSERT_EQ(1, EVP_CipherInit_ex(x, rec128, nullptr, nullptr, nullptr, 0));
                EXPECT_GE(0, EVP_CIPHER_asn1_to_param(x, b));
                EXPECT_NE(0u, ERR_peek_newest_code());
                ERR_clear_queue();
                EVP_CIPHER_CTX_free(x);
                ASN1_TYPE_free(b);
            }
            EVP_CIPHER_CTX_free(e);
            EVP_CIPHER_CTX_free(d);
            EVP_CIPHER_meth_free(dup);
            EVP_CIPHER_meth_free(dup128);
        }
    }
}

// RC2's effective bits and RC5's rounds through the controls; RC5 keys of
// 256 bytes are refused.
TEST_F(EvpLegacy, Rc2Rc5AndEmptyKeys) {
    EVP_CIPHER *rc2 = EVP_CIPHER_meth_dup(EVP_rc2_40_cbc());
    const bytes key = random(16), iv = random(8);
    EVP_CIPHER_CTX *c = glue_ctx(rc2, true, key.data(), iv.data());
    int bits = 0;
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GET_RC2_KEY_BITS, 0, &bits));
    EXPECT_EQ(40, bits);
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_SET_RC2_KEY_BITS, 0, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_SET_RC2_KEY_BITS, 64, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GET_RC2_KEY_BITS, 0, &bits));
    EXPECT_EQ(64, bits);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_meth_free(rc2);

    EVP_CIPHER *rc5 = EVP_CIPHER_meth_dup(EVP_rc5_cbc());
    c = glue_ctx(rc5, true, key.data(), iv.data());
    int rounds = 0;
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GET_RC5_ROUNDS, 0, &rounds));
    EXPECT_EQ(12, rounds);
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_SET_RC5_ROUNDS, 10, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_UNSUPPORTED_NUMBER_OF_ROUNDS), ERR_peek_newest_code());
    ERR_clear_queue();
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_SET_RC5_ROUNDS, 16, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GET_RC5_ROUNDS, 0, &rounds));
    EXPECT_EQ(16, rounds);
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(c, 256));
    const bytes big = random(256);
    EXPECT_EQ(0, EVP_CipherInit_ex(c, nullptr, nullptr, big.data(), nullptr, 1));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_BAD_KEY_LENGTH), ERR_peek_oldest_code());
    ERR_clear_queue();
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_meth_free(rc5);

}

// Control 6 gives DES keys with odd parity, as many as the key length.
TEST_F(EvpLegacy, RandomKeysHaveOddParity) {
    for (const EVP_CIPHER *(*get)(void) : {EVP_des_cbc, EVP_des_ede_cbc, EVP_des_ede3_cbc}) {
        EVP_CIPHER *glue = EVP_CIPHER_meth_dup(get());
        const int kl = EVP_CIPHER_get_key_length(glue);
        const bytes key = random(static_cast<size_t>(kl));
        EVP_CIPHER_CTX *c = glue_ctx(glue, true, key.data(), key.data());
        bytes k(24, 0);
        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_RAND_KEY, 0, k.data()));
        for (int o = 0; o < kl; o += 8) EXPECT_EQ(1, DES_check_key_parity(k.data() + o));
        // Bytes past the key length are not written.
        EXPECT_EQ(bytes(static_cast<size_t>(24 - kl), 0), bytes(k.begin() + kl, k.end()));
        bytes again(24, 0);
        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_RAND_KEY, 0, again.data()));
        EXPECT_NE(k, again);
        EXPECT_GE(0, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GET_RC5_ROUNDS, 0, k.data()));  // not a DES control
        ERR_clear_queue();
        EVP_CIPHER_CTX_free(c);
        EVP_CIPHER_meth_free(glue);
    }
}

// RFC 3217 key wrap: 24 bytes wrap into 40 and back; a flipped bit fails
// and wipes the output; fewer than 24 bytes do not unwrap.  The wrapped
// key comes from the shared wrap with a fixed inner IV (the records draw
// it from the generator); the provider's "DES3-WRAP" unwraps it too.
TEST_F(EvpLegacy, TripleDesKeyWrap) {
    EVP_CIPHER *glue = EVP_CIPHER_meth_dup(EVP_id_smime_alg_CMS3DESwrap());
    const bytes kek = random(24), cek = random(24);
    DES_KEY ks[3];
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(kek.data() + 8 * i, &ks[i]);
    bytes wrapped(40), inner = random(8);
    ASSERT_EQ(40u, vnr_des3_wrap(ks, inner.data(), wrapped.data(), cek.data(), 24));
    EVP_CIPHER_CTX *e = glue_ctx(glue, true, kek.data(), nullptr), *d = glue_ctx(glue, false, kek.data(), nullptr);
    EXPECT_EQ(40, EVP_Cipher(e, nullptr, cek.data(), 24));
    EXPECT_EQ(-1, EVP_Cipher(e, nullptr, cek.data(), 20));
    EXPECT_EQ(24, EVP_Cipher(d, nullptr, wrapped.data(), 40));
    // Output buffers get the input's length: the overlap check spans it.
    bytes back(40);
    ASSERT_EQ(24, EVP_Cipher(d, back.data(), wrapped.data(), 40));
    EXPECT_EQ(cek, bytes(back.begin(), back.begin() + 24));
    bytes inplace = wrapped;
    ASSERT_EQ(24, EVP_Cipher(d, inplace.data(), inplace.data(), 40));
    EXPECT_EQ(cek, bytes(inplace.begin(), inplace.begin() + 24));
    bytes bad = wrapped, out(40, 0xEE);
    bad[17] ^= 0x10;
    EXPECT_EQ(-1, EVP_Cipher(d, out.data(), bad.data(), 40));
    EXPECT_EQ(bytes(24, 0), bytes(out.begin(), out.begin() + 24));
    EXPECT_EQ(-1, EVP_Cipher(d, out.data(), wrapped.data(), 16));
    // Partly overlapping buffers.
    bytes buf(64, 3);
    EXPECT_EQ(0, EVP_Cipher(d, buf.data() + 4, buf.data(), 40));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS), ERR_peek_newest_code());
    ERR_clear_queue();
    EVP_CIPHER_CTX *pd = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(pd, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    ASSERT_EQ(1, EVP_DecryptInit_ex(pd, EVP_id_smime_alg_CMS3DESwrap(), nullptr, kek.data(), nullptr));
    bytes pout(64);
    int pl = 0;
    ASSERT_EQ(1, EVP_DecryptUpdate(pd, pout.data(), &pl, wrapped.data(), 40));
    EXPECT_EQ(cek, bytes(pout.begin(), pout.begin() + pl));
    // Wrapping through the record draws a fresh inner IV each time.
    bytes w(40), w2(40);
    ASSERT_EQ(40, EVP_Cipher(e, w.data(), cek.data(), 24));
    ASSERT_EQ(40, EVP_Cipher(e, w2.data(), cek.data(), 24));
    EXPECT_NE(w, w2);
    for (const bytes &x : {w, w2}) {
        ASSERT_EQ(24, EVP_Cipher(d, back.data(), x.data(), 40));
        EXPECT_EQ(cek, bytes(back.begin(), back.begin() + 24));
    }
    for (EVP_CIPHER_CTX *c : {e, d, pd}) EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_meth_free(glue);
}

// The example of RFC 3217 section 3.3: the shared wrap with its inner IV
// gives the published result, which the glue and the provider unwrap.
TEST_F(EvpLegacy, TripleDesKeyWrapRfc3217Example) {
    const bytes kek = vnrtest::vectors::from_hex("255e0d1c07b646dfb3134cc843ba8aa71f025b7c0838251f");
    const bytes cek = vnrtest::vectors::from_hex("2923bf85e06dd6ae529149f1f1bae9eab3a7da3d860d3e98");
    bytes inner = vnrtest::vectors::from_hex("5dd4cbfc96f5453b");
    const bytes want = vnrtest::vectors::from_hex(
        "690107618ef092b3b48ca1796b234ae9fa33ebb4159604037db5d6a84eb3aac2768c632775a467d4");
    DES_KEY ks[3];
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(kek.data() + 8 * i, &ks[i]);
    bytes wrapped(40);
    ASSERT_EQ(40u, vnr_des3_wrap(ks, inner.data(), wrapped.data(), cek.data(), 24));
    EXPECT_EQ(want, wrapped);
    EVP_CIPHER *glue = EVP_CIPHER_meth_dup(EVP_id_smime_alg_CMS3DESwrap());
    EVP_CIPHER_CTX *d = glue_ctx(glue, false, kek.data(), nullptr);
    bytes back(40);
    ASSERT_EQ(24, EVP_Cipher(d, back.data(), want.data(), 40));
    EXPECT_EQ(cek, bytes(back.begin(), back.begin() + 24));
    EVP_CIPHER *prov = EVP_CIPHER_fetch(nullptr, "DES3-WRAP", nullptr);
    ASSERT_NE(nullptr, prov);
    EVP_CIPHER_CTX *pd = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(pd, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    ASSERT_EQ(1, EVP_DecryptInit_ex(pd, prov, nullptr, kek.data(), nullptr));
    bytes pout(64);
    int pl = 0;
    ASSERT_EQ(1, EVP_DecryptUpdate(pd, pout.data(), &pl, want.data(), 40));
    EXPECT_EQ(cek, bytes(pout.begin(), pout.begin() + pl));
    for (EVP_CIPHER_CTX *c : {d, pd}) EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(prov);
    EVP_CIPHER_meth_free(glue);
}

// RC4-HMAC-MD5: a TLS record through the glue is RC4 over the payload and
// HMAC-MD5(mac key, header || payload); the decrypting side checks it,
// and a wrong MAC fails with the output wiped.
TEST_F(EvpLegacy, Rc4HmacMd5TlsRecords) {
    EVP_CIPHER *glue = EVP_CIPHER_meth_dup(EVP_rc4_hmac_md5());
    const bytes key = random(16), mackey = random(20), payload = random(21);
    auto header = [](size_t len) {
        bytes h = {0, 0, 0, 0, 0, 0, 0, 1, 0x17, 0x03, 0x03, 0, 0};
        h[11] = static_cast<unsigned char>(len >> 8);
        h[12] = static_cast<unsigned char>(len);
        return h;
    };
    EVP_CIPHER_CTX *e = glue_ctx(glue, true, key.data(), nullptr);
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_SET_MAC_KEY, static_cast<int>(mackey.size()),
                                     const_cast<unsigned char *>(mackey.data())));
    bytes h = header(payload.size());
    EXPECT_EQ(16, EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
    bytes rec(payload.size() + 16);
    std::memcpy(rec.data(), payload.data(), payload.size());
    EXPECT_EQ(0, EVP_Cipher(e, rec.data(), rec.data(), rec.size() - 1));  // not payload plus MAC
    ASSERT_EQ(1, EVP_Cipher(e, rec.data(), rec.data(), rec.size()));
    {
        bytes plain = rec;
        RC4_KEY k;
        RC4_set_key(&k, 16, key.data());
        RC4_crypt(&k, plain.size(), plain.data(), plain.data());
        unsigned char pad[64] = {0}, inner[16], outer[16];
        MD5_CTX m;
        std::memcpy(pad, mackey.data(), mackey.size());
        for (unsigned char &b : pad) b ^= 0x36;
        MD5_Init(&m);
        MD5_Update(&m, pad, 64);
        MD5_Update(&m, h.data(), 13);
        MD5_Update(&m, payload.data(), payload.size());
        MD5_Final(inner, &m);
        for (unsigned char &b : pad) b ^= 0x36 ^ 0x5C;
        MD5_Init(&m);
        MD5_Update(&m, pad, 64);
        MD5_Update(&m, inner, 16);
        MD5_Final(outer, &m);
        EXPECT_EQ(payload, bytes(plain.begin(), plain.begin() + 21));
        EXPECT_EQ(bytes(outer, outer + 16), bytes(plain.begin() + 21, plain.end()));
    }
    for (bool tamper : {false, true}) {
        EVP_CIPHER_CTX *d = glue_ctx(glue, false, key.data(), nullptr);
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_AEAD_SET_MAC_KEY, static_cast<int>(mackey.size()),
                                         const_cast<unsigned char *>(mackey.data())));
        bytes dh = header(rec.size());
        EXPECT_EQ(16, EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_AEAD_TLS1_AAD, 13, dh.data()));
        EXPECT_EQ(21, dh[12]);  // the header now gives the payload length
        bytes in = rec, out(rec.size(), 0xEE);
        if (tamper) in[30] ^= 1;
        EXPECT_EQ(tamper ? 0 : 1, EVP_Cipher(d, out.data(), in.data(), in.size()));
        if (tamper)
            EXPECT_EQ(bytes(out.size(), 0), out);
        else
            EXPECT_EQ(payload, bytes(out.begin(), out.begin() + 21));
        // A decrypting header whose length cannot hold the MAC, and one of
        // the wrong size.
        bytes shorth = header(15);
        EXPECT_GE(0, EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_AEAD_TLS1_AAD, 13, shorth.data()));
        EXPECT_GE(0, EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_AEAD_TLS1_AAD, 12, shorth.data()));
        ERR_clear_queue();
        EVP_CIPHER_CTX_free(d);
    }
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_meth_free(glue);
}

}  // namespace
namespace {

// A key length beyond what the front end's int can state is never taken as a
// key of zero bytes: the init that brings the key is refused.
TEST_F(EvpLegacy, KeyLengthBeyondAnIntRefusesTheKeyedInit) {
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "CAST5-CFB", nullptr);
    ASSERT_NE(nullptr, c);
    const unsigned char key[96] = {1, 2, 3}, iv[8] = {4};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, 1, nullptr));
    // 2^31: a size on both legs, beyond an int.
    uint64_t v = uint64_t(1) << 31;
    VNR_PARAM p[2] = {VNR_PARAM_make_uint64("keylen", &v), VNR_PARAM_make_end()};
    EVP_CIPHER_CTX_set_params(ctx, p);
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_CipherInit_ex2(ctx, nullptr, key, iv, 1, nullptr));
    EXPECT_EQ(EVP_R_INVALID_KEY_LENGTH, vnr_err_code_reason(ERR_peek_newest_code()));
    ERR_clear_queue();
    // A length set back within range keys the context again.
    v = 16;
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(ctx, p));
    EXPECT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key, iv, 1, nullptr));
    EXPECT_EQ(16, EVP_CIPHER_CTX_get_key_length(ctx));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

}  // namespace

// Calls out of order or with bad arguments through the front ends, found by
// the misuse fuzz target: null buffers with a length, in-place updates over
// buffered bytes, negative lengths, operations before a key or a nonce,
// copies of unkeyed contexts, parameters of the wrong type, outputs smaller
// than the configured size, XOF digests where a fixed size is needed, and
// zero-byte copies through null pointers.  Each refusal must leave a reason
// on the error queue; none may crash, overrun or loop.

#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_rand.h"
#include "internal/err.h"
#include "prov/proverr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

inline uint32_t prov(int reason) { return vnr_err_pack(ERR_LIB_PROV, reason); }
inline uint32_t evp(int reason) { return vnr_err_pack(ERR_LIB_EVP, reason); }

class MisuseTest : public vnrtest::BuiltinProvidersTest {
protected:
    // A refused call: 0 returned and a reason left, which is taken; `want`,
    // when given, must be on the queue.
    void refused(int ret, const std::string &what, uint32_t want = 0) {
        EXPECT_LE(ret, 0) << what;
        bool seen = want == 0;
        uint32_t first = ERR_peek_oldest_code();
        EXPECT_NE(0u, first) << what << ": no reason left";
        for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) seen = seen || c == want;
        EXPECT_TRUE(seen) << what << ": reason " << std::hex << want << " missing (first " << first << ")";
    }
};

struct CipherCtx {
    explicit CipherCtx(const char *name) : cipher(EVP_CIPHER_fetch(nullptr, name, nullptr)), ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherCtx() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    CipherCtx(const CipherCtx &) = delete;
    CipherCtx &operator=(const CipherCtx &) = delete;
    // Initialised with a key (and IV, where the cipher has one) of bytes 1, 2, ...
    bool init(int enc, bool with_key = true, bool with_iv = true) {
        if (!cipher || !ctx) return false;
        unsigned char key[64], iv[32];
        for (int i = 0; i < 64; ++i) key[i] = static_cast<unsigned char>(i + 1);
        for (int i = 0; i < 32; ++i) iv[i] = static_cast<unsigned char>(0xA0 + i);
        return EVP_CipherInit_ex(ctx, cipher, nullptr, with_key ? key : nullptr,
                                 with_iv && EVP_CIPHER_get_iv_length(cipher) > 0 ? iv : nullptr, enc) == 1;
    }
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
};

bytes pattern(size_t n, unsigned seed = 7) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed * i + 3);
    return b;
}

// ---- null buffers with a length -------------------------------------------------

struct NullCase {
    const char *cipher;
    bool null_out_has_meaning;  // additional data (OCB) or a size query (key wrap)
};
constexpr NullCase kNullCases[] = {
    {"AES-128-CBC", false}, {"AES-128-ECB", false}, {"AES-128-CTR", false}, {"AES-128-CFB", false},
    {"AES-128-OCB", true},  {"AES-128-WRAP", true}, {"NULL", false},
};

TEST_F(MisuseTest, UpdateRefusesNullBufferWithLength) {
    const bytes in = pattern(32);
    for (const NullCase &c : kNullCases) {
        for (int enc : {1, 0}) {
            const std::string what = std::string(c.cipher) + (enc ? " encrypt" : " decrypt");
            bytes out(64);
            int outl = 0;
            {
                CipherCtx x(c.cipher);
                ASSERT_TRUE(x.init(enc)) << what;
                refused(EVP_CipherUpdate(x.ctx, out.data(), &outl, nullptr, 32), what + ", null input");
            }
            if (c.null_out_has_meaning) continue;
            CipherCtx x(c.cipher);
            ASSERT_TRUE(x.init(enc)) << what;
            refused(EVP_CipherUpdate(x.ctx, nullptr, &outl, in.data(), 32), what + ", null output");
        }
    }
}

// The legacy path (a method-built copy of a record) takes the same refusals,
// final included.
TEST_F(MisuseTest, LegacyRecordRefusesNullBufferWithLength) {
    const bytes in = pattern(32);
    unsigned char out[64], key[16] = {1}, iv[16] = {2};
    int outl = 0;
    for (const EVP_CIPHER *rec : {EVP_aes_128_cbc(), EVP_aes_128_ecb()}) {
        EVP_CIPHER *legacy = EVP_CIPHER_meth_dup(rec);
        ASSERT_NE(nullptr, legacy);
        for (int enc : {1, 0}) {
            const std::string what = std::string(EVP_CIPHER_get0_name(rec)) + (enc ? " encrypt" : " decrypt");
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            ASSERT_EQ(1, EVP_CipherInit_ex(ctx, legacy, nullptr, key, iv, enc)) << what;
            refused(EVP_CipherUpdate(ctx, out, &outl, nullptr, 32), what + ", null input");
            refused(EVP_CipherUpdate(ctx, nullptr, &outl, in.data(), 32), what + ", null output");
            ASSERT_EQ(1, EVP_CipherUpdate(ctx, out, &outl, in.data(), enc ? 5 : 16)) << what;
            refused(EVP_CipherFinal_ex(ctx, nullptr, &outl), what + ", final with null output");
            EVP_CIPHER_CTX_free(ctx);
        }
        EVP_CIPHER_meth_free(legacy);
    }
}

// The one-shot call of the providers (EVP_Cipher) takes the same refusals.
TEST_F(MisuseTest, OneShotCipherRefusesNullOutputWithLength) {
    const bytes in = pattern(32);
    for (const char *name : {"AES-128-CBC", "AES-128-CTR", "NULL"}) {
        CipherCtx x(name);
        ASSERT_TRUE(x.init(1)) << name;
        refused(EVP_Cipher(x.ctx, nullptr, in.data(), 32), std::string(name) + " one-shot, null output");
    }
}

// A final call that has bytes to write needs somewhere to write them.
TEST_F(MisuseTest, FinalRefusesNullOutputWhenItWrites) {
    const bytes in = pattern(16);
    unsigned char out[48];
    int outl = 0;
    {
        CipherCtx x("AES-128-CBC");
        ASSERT_TRUE(x.init(1));
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, out, &outl, in.data(), 5));
        refused(EVP_EncryptFinal_ex(x.ctx, nullptr, &outl), "CBC encrypt final, 5 bytes buffered");
    }
    {
        CipherCtx x("AES-128-CBC");
        ASSERT_TRUE(x.init(1));
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, out, &outl, in.data(), 5));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, out, &outl));
        CipherCtx d("AES-128-CBC");
        ASSERT_TRUE(d.init(0));
        unsigned char plain[48];
        ASSERT_EQ(1, EVP_DecryptUpdate(d.ctx, plain, &outl, out, 16));
        refused(EVP_DecryptFinal_ex(d.ctx, nullptr, &outl), "CBC decrypt final, padded block held");
    }
    {
        CipherCtx x("AES-128-OCB");
        ASSERT_TRUE(x.init(1));
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, out, &outl, in.data(), 5));
        refused(EVP_EncryptFinal_ex(x.ctx, nullptr, &outl), "OCB encrypt final, 5 bytes buffered");
    }
}

// ---- in place after buffered bytes ----------------------------------------------

// Five bytes go in first; then 43 more in place (the output pointer equal to
// the input), which the buffered bytes shift by five.  The call must give
// the one-shot result or be refused with a reason; the aligned form (output
// five bytes before the input) is the way to do it and must work.
TEST_F(MisuseTest, InPlaceUpdateOverBufferedBytes) {
    const bytes msg = pattern(48, 11);
    for (const char *name : {"AES-128-CBC", "AES-128-OCB", "AES-128-CFB", "AES-128-CTR"}) {
        bytes want(96);
        int n1 = 0, n2 = 0, n3 = 0;
        {
            CipherCtx x(name);
            ASSERT_TRUE(x.init(1)) << name;
            ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, want.data(), &n1, msg.data(), 48)) << name;
            ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, want.data() + n1, &n2)) << name;
            want.resize(static_cast<size_t>(n1 + n2));
        }
        for (bool aligned : {false, true}) {
            const std::string what = std::string(name) + (aligned ? ", aligned" : ", shifted");
            CipherCtx x(name);
            ASSERT_TRUE(x.init(1)) << what;
            bytes buf(128, 0);
            bytes got(128, 0);
            std::memcpy(buf.data() + 16, msg.data(), 48);
            ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, got.data(), &n1, buf.data() + 16, 5)) << what;
            std::memcpy(buf.data() + 16 + 5 - static_cast<size_t>(n1), got.data(), static_cast<size_t>(n1));
            unsigned char *in = buf.data() + 21;
            unsigned char *out = aligned ? buf.data() + 21 - 5 + n1 : in;
            const int r = EVP_EncryptUpdate(x.ctx, out, &n2, in, 43);
            if (!aligned && r != 1) {
                refused(r, what);
                continue;
            }
            ASSERT_EQ(1, r) << what;
            ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, out + n2, &n3)) << what;
            const unsigned char *start = aligned ? buf.data() + 16 : out - n1;
            bytes res(start, start + n1 + n2 + n3);
            if (!aligned) {
                res.assign(got.data(), got.data() + n1);
                res.insert(res.end(), out, out + n2 + n3);
            }
            EXPECT_EQ(want, res) << what;
        }
    }
}

// ---- lengths and order ------------------------------------------------------------

TEST_F(MisuseTest, NegativeLengthIsRefusedWithReason) {
    const bytes in = pattern(32);
    unsigned char out[64];
    int outl = 0;
    EVP_CIPHER *legacy = EVP_CIPHER_meth_dup(EVP_aes_128_cbc());
    ASSERT_NE(nullptr, legacy);
    struct Case {
        const char *name;
        const EVP_CIPHER *record;
    };
    EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_CIPHER *ctr = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
    for (const Case &c : {Case{"provider CBC", fetched}, Case{"provider CTR", ctr}, Case{"legacy CBC", legacy}}) {
        for (int enc : {1, 0}) {
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            unsigned char key[16] = {1}, iv[16] = {2};
            ASSERT_EQ(1, EVP_CipherInit_ex(ctx, c.record, nullptr, key, iv, enc)) << c.name;
            const int r = enc ? EVP_EncryptUpdate(ctx, out, &outl, in.data(), -1)
                              : EVP_DecryptUpdate(ctx, out, &outl, in.data(), -1);
            refused(r, std::string(c.name) + (enc ? " encrypt" : " decrypt"), evp(EVP_R_INVALID_LENGTH));
            EXPECT_EQ(0, outl);
            EVP_CIPHER_CTX_free(ctx);
        }
    }
    EVP_CIPHER_free(ctr);
    EVP_CIPHER_free(fetched);
    EVP_CIPHER_meth_free(legacy);
}

TEST_F(MisuseTest, SivWithoutKeyIsRefused) {
    const bytes in = pattern(20);
    unsigned char out[64];
    int outl = 0;
    for (int enc : {1, 0}) {
        CipherCtx x("AES-128-SIV");
        ASSERT_TRUE(x.init(enc, false));
        refused(EVP_CipherUpdate(x.ctx, nullptr, &outl, in.data(), 20), "SIV additional data without key");
        refused(EVP_CipherUpdate(x.ctx, out, &outl, in.data(), 20), "SIV message without key");
        refused(EVP_CipherFinal_ex(x.ctx, out, &outl), "SIV final without key");
    }
}

// A copy of an XTS context that has no key yet is a context without a key:
// its use is refused, and keying it afterwards works.
TEST_F(MisuseTest, XtsCopyOfUnkeyedContext) {
    const bytes in = pattern(32);
    unsigned char out[64], want[64];
    int outl = 0;
    for (const char *name : {"AES-128-XTS", "AES-256-XTS", "SM4-XTS"}) {
        CipherCtx x(name);
        if (!x.cipher) {
            ERR_clear_queue();
            continue;
        }
        ASSERT_TRUE(x.init(1, false, true)) << name;
        EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy, x.ctx)) << name;
        refused(EVP_EncryptUpdate(copy, out, &outl, in.data(), 32), std::string(name) + " copy without key");
        refused(EVP_EncryptUpdate(x.ctx, out, &outl, in.data(), 32), std::string(name) + " without key");
        ASSERT_TRUE(x.init(1)) << name;
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, want, &outl, in.data(), 32)) << name;
        EVP_CIPHER_CTX_free(copy);
        copy = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy, x.ctx)) << name;
        unsigned char iv[16];
        for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(0xA0 + i);
        ASSERT_EQ(1, EVP_EncryptInit_ex(copy, nullptr, nullptr, nullptr, iv)) << name;
        ASSERT_EQ(1, EVP_EncryptUpdate(copy, out, &outl, in.data(), 32)) << name;
        EXPECT_EQ(0, std::memcmp(out, want, 32)) << name;
        EVP_CIPHER_CTX_free(copy);
    }
}

// An open without a nonce checks nothing: every step of it is refused,
// the final one included.
TEST_F(MisuseTest, CcmOpenWithoutNonceIsRefused) {
    const bytes in = pattern(24);
    unsigned char out[64], tag[12] = {9};
    int outl = 0;
    for (const char *name : {"AES-128-CCM", "ARIA-128-CCM", "SM4-CCM"}) {
        {
            CipherCtx x(name);
            ASSERT_TRUE(x.init(0, true, false)) << name;
            ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_SET_TAG, 12, tag)) << name;
            refused(EVP_DecryptUpdate(x.ctx, out, &outl, in.data(), 24), std::string(name) + " open update");
        }
        CipherCtx x(name);
        ASSERT_TRUE(x.init(0, true, false)) << name;
        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_SET_TAG, 12, tag)) << name;
        refused(EVP_DecryptFinal_ex(x.ctx, out, &outl), std::string(name) + " open final");
    }
}

// Findings of earlier campaigns, kept: the stream position of the 64-bit
// feedback modes stays inside the block, CTS refuses an update before its
// key, GCM and ChaCha20-Poly1305 refuse tags shorter than 4 bytes, and a CCM
// seal of an empty message gives its real tag (the same twice).
TEST_F(MisuseTest, EarlierFindingsStayMended) {
    for (const char *name : {"DES-CFB", "DES-OFB", "RC2-CFB", "RC2-OFB", "RC5-CFB", "RC5-OFB", "AES-128-CFB"}) {
        CipherCtx x(name);
        if (!x.cipher) {  // RC5 is optional
            ERR_clear_queue();
            continue;
        }
        ASSERT_TRUE(x.init(1)) << name;
        const unsigned int block = static_cast<unsigned int>(EVP_CIPHER_get_iv_length(x.cipher));
        for (unsigned int num : {block, block + 1, 0xFFFFFFFFu}) {
            VNR_PARAM p[2] = {VNR_PARAM_make_uint("num", &num), VNR_PARAM_make_end()};
            refused(EVP_CIPHER_CTX_set_params(x.ctx, p), std::string(name) + " num " + std::to_string(num));
        }
        unsigned int last = block - 1;
        VNR_PARAM p[2] = {VNR_PARAM_make_uint("num", &last), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_CIPHER_CTX_set_params(x.ctx, p)) << name;
    }
    const bytes in = pattern(32);
    unsigned char out[64];
    int outl = 0;
    {
        CipherCtx x("AES-128-CBC-CTS");
        ASSERT_TRUE(x.init(1, false));
        refused(EVP_EncryptUpdate(x.ctx, out, &outl, in.data(), 32), "CTS update before key", prov(PROV_R_NO_KEY_SET));
    }
    for (const char *name : {"AES-128-GCM", "ARIA-128-GCM", "SM4-GCM", "ChaCha20-Poly1305"}) {
        CipherCtx x(name);
        ASSERT_TRUE(x.init(0)) << name;
        unsigned char tag[16] = {1};
        for (int len : {0, 1, 3})
            refused(EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_SET_TAG, len, tag),
                    std::string(name) + " tag of " + std::to_string(len));
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_SET_TAG, 4, tag)) << name;
    }
    bytes tags[2];
    for (bytes &t : tags) {
        CipherCtx x("AES-128-CCM");
        ASSERT_TRUE(x.init(1, false));
        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        ASSERT_TRUE(x.init(1));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, out, &outl));
        t.assign(12, 0);
        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_GET_TAG, 12, t.data()));
    }
    EXPECT_EQ(tags[0], tags[1]);
}

// ---- parameters -----------------------------------------------------------------

// Octet-string parameters given as another type are refused, not read as
// bytes from whatever the value points at.
TEST_F(MisuseTest, OctetParametersOfAnotherTypeAreRefused) {
    int one = 1;
    char text[] = "0123456789abcdef0123456789abcdef";
    struct Case {
        bool mac;
        const char *alg, *key;
    };
    const Case kCases[] = {{true, "KMAC-128", "key"}, {true, "KMAC-256", "custom"},
                           {false, "TLS1-PRF", "secret"}, {false, "TLS1-PRF", "seed"}};
    for (const Case &c : kCases) {
        for (VNR_PARAM v : {VNR_PARAM_make_int(c.key, &one), VNR_PARAM_make_utf8_string(c.key, text, 0)}) {
            const std::string what = std::string(c.alg) + " " + c.key + " of type " + std::to_string(v.data_type);
            VNR_PARAM p[2] = {v, VNR_PARAM_make_end()};
            if (c.mac) {
                EVP_MAC *m = EVP_MAC_fetch(nullptr, c.alg, nullptr);
                ASSERT_NE(nullptr, m) << what;
                EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(m);
                refused(EVP_MAC_CTX_set_params(ctx, p), what);
                EVP_MAC_CTX_free(ctx);
                EVP_MAC_free(m);
            } else {
                EVP_KDF *k = EVP_KDF_fetch(nullptr, c.alg, nullptr);
                ASSERT_NE(nullptr, k) << what;
                EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(k);
                refused(EVP_KDF_CTX_set_params(ctx, p), what);
                EVP_KDF_CTX_free(ctx);
                EVP_KDF_free(k);
            }
        }
    }
}

// The output is the size the state was keyed with: a smaller size set
// after init does not let final write past a buffer of that smaller size.
TEST_F(MisuseTest, Blake2MacFinalChecksTheStatesSize) {
    for (const char *name : {"BLAKE2BMAC", "BLAKE2SMAC"}) {
        EVP_MAC *m = EVP_MAC_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, m) << name;
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(m);
        const bytes key = pattern(16);
        ASSERT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), nullptr)) << name;
        size_t small = 8;
        VNR_PARAM p[2] = {VNR_PARAM_make_size_t("size", &small), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_MAC_CTX_set_params(ctx, p)) << name;
        ASSERT_EQ(1, EVP_MAC_update(ctx, key.data(), key.size())) << name;
        auto out = std::make_unique<unsigned char[]>(small);
        size_t outl = 0;
        const int r = EVP_MAC_final(ctx, out.get(), &outl, small);
        if (r == 1)
            EXPECT_LE(outl, small) << name;
        else
            refused(r, name, prov(PROV_R_OUTPUT_BUFFER_TOO_SMALL));
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(m);
    }
}

// ---- random generators ------------------------------------------------------------

EVP_RAND_CTX *rand_ctx(const char *name, EVP_RAND_CTX *parent) {
    EVP_RAND *r = EVP_RAND_fetch(nullptr, name, nullptr);
    if (!r) return nullptr;
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(r, parent);
    EVP_RAND_free(r);
    return ctx;
}

// A TEST-RAND parent with plenty of entropy and a 16-byte nonce.
EVP_RAND_CTX *test_parent() {
    EVP_RAND_CTX *t = rand_ctx("TEST-RAND", nullptr);
    if (!t) return nullptr;
    static const bytes entropy = pattern(4096, 5), nonce = pattern(16, 3);
    unsigned int strength = 1024;
    VNR_PARAM p[4] = {VNR_PARAM_make_uint("strength", &strength),
                      VNR_PARAM_make_octet_string("test_entropy", const_cast<unsigned char *>(entropy.data()),
                                                  entropy.size()),
                      VNR_PARAM_make_octet_string("test_nonce", const_cast<unsigned char *>(nonce.data()), nonce.size()),
                      VNR_PARAM_make_end()};
    if (EVP_RAND_CTX_set_params(t, p) != 1 || EVP_RAND_instantiate(t, 0, 0, nullptr, 0, nullptr) != 1) {
        EVP_RAND_CTX_free(t);
        return nullptr;
    }
    return t;
}

// A loaded nonce longer than the request is not copied over the caller's
// buffer: the front end falls back to generating (from the loaded entropy).
TEST_F(MisuseTest, TestRandNonceIsBoundedByTheRequest) {
    EVP_RAND_CTX *t = test_parent();
    ASSERT_NE(nullptr, t);
    size_t used = 0;
    for (size_t len : {size_t{4}, size_t{15}}) {
        auto out = std::make_unique<unsigned char[]>(len);
        EXPECT_EQ(1, EVP_RAND_nonce(t, out.get(), len)) << len;
        const bytes entropy = pattern(4096, 5);
        EXPECT_EQ(bytes(entropy.begin() + static_cast<long>(used), entropy.begin() + static_cast<long>(used + len)),
                  bytes(out.get(), out.get() + len))
            << len;
        used += len;
    }
    unsigned char out[16];
    EXPECT_EQ(1, EVP_RAND_nonce(t, out, sizeof out));
    EXPECT_EQ(pattern(16, 3), bytes(out, out + 16));
    EVP_RAND_CTX_free(t);
}

// An XOF digest has no fixed block for the generate loop to step by: it is
// refused when set.
TEST_F(MisuseTest, DrbgsRefuseXofDigests) {
    vnrtest::Watchdog dog("DrbgsRefuseXofDigests");
    for (const char *drbg : {"HASH-DRBG", "HMAC-DRBG"}) {
        for (const char *md : {"SHAKE-128", "SHAKE-256"}) {
            const std::string what = std::string(drbg) + " over " + md;
            EVP_RAND_CTX *parent = test_parent();
            ASSERT_NE(nullptr, parent);
            EVP_RAND_CTX *ctx = rand_ctx(drbg, parent);
            ASSERT_NE(nullptr, ctx) << what;
            VNR_PARAM p[3] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(md), 0),
                              VNR_PARAM_make_utf8_string("mac", const_cast<char *>("HMAC"), 0), VNR_PARAM_make_end()};
            if (std::strcmp(drbg, "HASH-DRBG") == 0) p[1] = VNR_PARAM_make_end();
            refused(EVP_RAND_CTX_set_params(ctx, p), what, prov(PROV_R_XOF_DIGESTS_NOT_ALLOWED));
            // Whatever was refused, a generate ends.
            unsigned char out[64];
            if (EVP_RAND_instantiate(ctx, 0, 0, nullptr, 0, nullptr) == 1) {
                EXPECT_EQ(1, EVP_RAND_generate(ctx, out, sizeof out, 0, 0, nullptr, 0)) << what;
            }
            ERR_clear_queue();
            EVP_RAND_CTX_free(ctx);
            EVP_RAND_CTX_free(parent);
        }
    }
}

// An HMAC-DRBG whose MAC is gone (a later "mac" that could not be fetched)
// refuses to generate or reseed.
TEST_F(MisuseTest, HmacDrbgWithoutMacRefusesToRun) {
    EVP_RAND_CTX *parent = test_parent();
    ASSERT_NE(nullptr, parent);
    EVP_RAND_CTX *ctx = rand_ctx("HMAC-DRBG", parent);
    ASSERT_NE(nullptr, ctx);
    VNR_PARAM good[3] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA-256"), 0),
                         VNR_PARAM_make_utf8_string("mac", const_cast<char *>("HMAC"), 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_RAND_instantiate(ctx, 0, 0, nullptr, 0, good));
    VNR_PARAM bad[2] = {VNR_PARAM_make_utf8_string("mac", const_cast<char *>("NO-SUCH-MAC"), 0), VNR_PARAM_make_end()};
    refused(EVP_RAND_CTX_set_params(ctx, bad), "an unknown MAC");
    unsigned char out[32], adin[8] = {1};
    refused(EVP_RAND_generate(ctx, out, sizeof out, 0, 0, nullptr, 0), "generate without MAC");
    refused(EVP_RAND_generate(ctx, out, sizeof out, 0, 0, adin, sizeof adin), "generate with input, without MAC");
    refused(EVP_RAND_reseed(ctx, 0, nullptr, 0, adin, sizeof adin), "reseed without MAC");
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_CTX_free(parent);
}

// ---- key derivation -------------------------------------------------------------

// One derivation with the given parameters; the result and the reasons are
// the caller's to check.
int derive(const char *name, std::vector<VNR_PARAM> p, unsigned char *out, size_t n) {
    EVP_KDF *k = EVP_KDF_fetch(nullptr, name, nullptr);
    if (!k) return -1;
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(k);
    p.push_back(VNR_PARAM_make_end());
    const int r = EVP_KDF_derive(ctx, out, n, p.data());
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(k);
    return r;
}

VNR_PARAM text(const char *key, const char *v) { return VNR_PARAM_make_utf8_string(key, const_cast<char *>(v), 0); }
VNR_PARAM octets(const char *key, const bytes &v) {
    return VNR_PARAM_make_octet_string(key, const_cast<unsigned char *>(v.data()), v.size());
}

// The key is read for the cipher's whole key length: a shorter one is
// refused, not overread.
TEST_F(MisuseTest, Krb5KdfRefusesKeyShorterThanTheCiphers) {
    const bytes constant = pattern(5);
    unsigned char out[32];
    struct Case {
        const char *cipher;
        size_t keylen;
    };
    for (const Case &c : {Case{"AES-256-CBC", 16}, Case{"AES-128-CBC", 15}, Case{"DES-EDE3-CBC", 21}}) {
        const auto key = std::make_unique<unsigned char[]>(c.keylen);
        for (size_t i = 0; i < c.keylen; ++i) key[i] = static_cast<unsigned char>(i + 1);
        const std::vector<VNR_PARAM> p = {text("cipher", c.cipher),
                                          VNR_PARAM_make_octet_string("key", key.get(), c.keylen),
                                          octets("constant", constant)};
        refused(derive("KRB5KDF", p, out, c.keylen), std::string(c.cipher) + " with a key of " +
                                                         std::to_string(c.keylen) + " bytes");
    }
}

TEST_F(MisuseTest, PasswordKdfDigestReasons) {
    const bytes pass = pattern(8), salt = pattern(16, 9);
    unsigned char out[32];
    const std::vector<VNR_PARAM> ps = {octets("pass", pass), octets("salt", salt)};
    auto with = [&](std::vector<VNR_PARAM> extra) {
        std::vector<VNR_PARAM> p = ps;
        p.insert(p.end(), extra.begin(), extra.end());
        return p;
    };
    refused(derive("PBKDF1", ps, out, 16), "PBKDF1 without digest", prov(PROV_R_MISSING_MESSAGE_DIGEST));
    refused(derive("PBKDF1", with({text("digest", "SHAKE-128")}), out, 16), "PBKDF1 over an XOF",
            prov(PROV_R_XOF_DIGESTS_NOT_ALLOWED));
    refused(derive("PBKDF2", with({text("digest", "SHAKE-256")}), out, 16), "PBKDF2 over an XOF",
            prov(PROV_R_XOF_DIGESTS_NOT_ALLOWED));
    refused(derive("PBKDF2", with({text("digest", "NO-SUCH-DIGEST")}), out, 16), "PBKDF2 of an unknown digest");
    // The digests that are allowed still derive.
    EXPECT_EQ(1, derive("PBKDF1", with({text("digest", "SHA1")}), out, 16));
    EXPECT_EQ(1, derive("PBKDF2", with({text("digest", "SHA2-256")}), out, 32));
}

// A text parameter whose record holds no text (a null data pointer) is
// refused with a reason where it is read, never followed.
TEST_F(MisuseTest, TextParameterWithoutText) {
    const bytes key = pattern(16);
    VNR_PARAM none = VNR_PARAM_make_utf8_string("mode", nullptr, 0);
    unsigned char out[32];
    refused(derive("HKDF", {text("digest", "SHA2-256"), octets("key", key), none}, out, sizeof out), "HKDF mode",
            prov(PROV_R_INVALID_MODE));
    VNR_PARAM no_digest = VNR_PARAM_make_utf8_string("digest", nullptr, 0);
    refused(derive("TLS1-PRF", {no_digest, octets("secret", key), octets("seed", key)}, out, sizeof out),
            "TLS1-PRF digest", prov(PROV_R_FAILED_TO_GET_PARAMETER));
    const char *ptr = "unchanged";
    VNR_PARAM p = VNR_PARAM_make_utf8_string("x", nullptr, 0);
    refused(VNR_PARAM_get_utf8_string_ptr(&p, &ptr), "the text of a record without text");
    EXPECT_STREQ("unchanged", ptr);
}

// A zero-length request through a null buffer is a valid call: no copy
// through the null pointer (ASan and UBSan check it).
TEST_F(MisuseTest, ZeroLengthThroughNullPointers) {
    const bytes pass = pattern(8), salt = pattern(16, 9), entropy = pattern(32), nonce = pattern(16);
    int id = 1;
    uint64_t iter = 1;
    EXPECT_EQ(1, derive("PKCS12KDF",
                        {text("digest", "SHA2-256"), octets("pass", pass), octets("salt", salt),
                         VNR_PARAM_make_int("id", &id), VNR_PARAM_make_uint64("iter", &iter)},
                        nullptr, 0));
    EXPECT_EQ(1, derive("HMAC-DRBG-KDF", {text("digest", "SHA2-256"), octets("entropy", entropy), octets("nonce", nonce)},
                        nullptr, 0));
    ERR_clear_queue();
    unsigned char out[32];
    int outl = 0;
    for (const char *name : {"AES-128-CBC", "AES-128-CTR", "NULL"}) {
        for (int enc : {1, 0}) {
            CipherCtx x(name);
            ASSERT_TRUE(x.init(enc)) << name;
            EXPECT_EQ(1, EVP_CipherUpdate(x.ctx, out, &outl, nullptr, 0)) << name;
            EXPECT_EQ(1, EVP_CipherUpdate(x.ctx, nullptr, &outl, nullptr, 0)) << name;
            EXPECT_EQ(0, outl) << name;
        }
    }
    // Buffered bytes, then an empty update with a null input.
    CipherCtx x("AES-128-CBC");
    ASSERT_TRUE(x.init(1));
    ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, out, &outl, pass.data(), 5));
    EXPECT_EQ(1, EVP_EncryptUpdate(x.ctx, out, &outl, nullptr, 0));
    EXPECT_EQ(1, EVP_EncryptFinal_ex(x.ctx, out, &outl));
    EXPECT_EQ(16, outl);
}

// ---- digests --------------------------------------------------------------------

TEST_F(MisuseTest, DigestFinalXofOnFixedSizeDigest) {
    for (const char *name : {"SHA2-256", "SHA1", "SHA3-256"}) {
        EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, md) << name;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        ASSERT_EQ(1, EVP_DigestInit_ex(ctx, md, nullptr)) << name;
        ASSERT_EQ(1, EVP_DigestUpdate(ctx, "abc", 3)) << name;
        unsigned char out[64];
        refused(EVP_DigestFinalXOF(ctx, out, 8), std::string(name) + " as an XOF",
                evp(EVP_R_NOT_XOF_OR_INVALID_LENGTH));
        refused(EVP_DigestFinalXOF(ctx, out, 64), std::string(name) + " as an XOF again");
        // The context was finalised by the refused call.
        unsigned int n = 0;
        refused(EVP_DigestFinal_ex(ctx, out, &n), std::string(name) + " final after the refused XOF final");
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
}

// ---- additional data after the message ---------------------------------------------

bytes unhex(const char *h) {
    bytes b;
    for (; h[0] != '\0' && h[1] != '\0'; h += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
    return b;
}

// Every AEAD the providers offer, by name (the record ciphers stitched
// with HMAC authenticate TLS records only).
std::vector<std::string> aead_names() {
    std::vector<std::string> names;
    EVP_CIPHER_do_all_provided(
        nullptr,
        [](EVP_CIPHER *c, void *arg) {
            const char *name = EVP_CIPHER_get0_name(c);
            if ((EVP_CIPHER_get_flags(c) & EVP_CIPH_FLAG_AEAD_CIPHER) != 0 && std::strstr(name, "HMAC") == nullptr)
                static_cast<std::vector<std::string> *>(arg)->push_back(name);
        },
        &names);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The additional data of an AEAD message comes before its text: SIV's S2V
// takes the plaintext as its last string (RFC 5297 section 2.4), GCM-SIV,
// GCM and ChaCha20-Poly1305 hash the additional data first (RFC 8452
// section 4, SP 800-38D, RFC 8439), CCM's first block holds the lengths.
// Additional data after the text is refused with a reason in both
// directions, and the refusal leaves the message as it was: the final
// still gives (or checks) the tag of the additional data and the text.
TEST_F(MisuseTest, AeadAdditionalDataAfterTheTextIsRefused) {
    const bytes aad = pattern(13, 5), msg = pattern(20), late = pattern(5, 9);
    const std::vector<std::string> names = aead_names();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        CipherCtx x(name.c_str());
        ASSERT_NE(nullptr, x.cipher);
        const bool ccm = EVP_CIPHER_get_mode(x.cipher) == EVP_CIPH_CCM_MODE;
        // One message on x: the additional data, the text, optionally a
        // late piece (refused), the final; the output and tag.
        auto message = [&](int enc, const bytes &in, bytes &out, bytes &tag, bool with_late) {
            if (!x.init(enc)) return false;
            const int tl = EVP_CIPHER_CTX_get_tag_length(x.ctx);
            if (tag.empty()) tag.assign(tl > 0 ? static_cast<size_t>(tl) : 16, 0);
            const int taglen = static_cast<int>(tag.size());
            if (!enc && EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_SET_TAG, taglen, tag.data()) != 1) return false;
            int n = 0, m = 0;
            out.assign(in.size() + 32, 0);
            if (ccm && EVP_CipherUpdate(x.ctx, nullptr, &n, nullptr, static_cast<int>(in.size())) != 1) return false;
            if (EVP_CipherUpdate(x.ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1 ||
                EVP_CipherUpdate(x.ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) != 1)
                return false;
            if (with_late) {
                int k = 0;
                refused(EVP_CipherUpdate(x.ctx, nullptr, &k, late.data(), static_cast<int>(late.size())),
                        name + (enc ? " seal" : " open") + ": additional data after the text");
            }
            if (EVP_CipherFinal_ex(x.ctx, out.data() + n, &m) != 1) return false;
            out.resize(static_cast<size_t>(n + m));
            return !enc || EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_GET_TAG, taglen, tag.data()) == 1;
        };
        bytes ref, ref_tag, ct, tag, back;
        ASSERT_TRUE(message(1, msg, ref, ref_tag, false));
        ASSERT_TRUE(message(1, msg, ct, tag, true));
        EXPECT_EQ(ref, ct);
        EXPECT_EQ(ref_tag, tag);
        ASSERT_TRUE(message(0, ref, back, tag, true));
        EXPECT_EQ(msg, back);
        ERR_clear_queue();
    }
}

// SIV (RFC 5297 A.1) and GCM-SIV (RFC 8452 C.1, with additional data)
// through the front end: the additional data, the message and the final
// give the published output; a late piece of additional data, empty too
// (S2V counts an empty string), is refused and the output stays.  Under
// "speed", a second message of the same operation is taken after the same
// additional data, and an operation after the final starts afresh.
TEST_F(MisuseTest, SivAdditionalDataBeforeTheMessage) {
    struct Vector {
        const char *cipher, *key, *iv, *ad, *pt, *out;  // out: what the seal gives, with its tag where it goes
        bool tag_first;
    };
    const Vector kVectors[] = {
        {"AES-128-SIV", "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "",
         "101112131415161718191a1b1c1d1e1f2021222324252627", "112233445566778899aabbccddee",
         "85632d07c6e8f37f950acd320a2ecc9340c02b9690c4dc04daef7f6afe5c", true},
        {"AES-128-GCM-SIV", "01000000000000000000000000000000", "030000000000000000000000", "01", "0200000000000000",
         "1e6daba35669f4273b0a1a2560969cdf790d99759abd1508", false},
    };
    for (const Vector &v : kVectors) {
        SCOPED_TRACE(v.cipher);
        CipherCtx x(v.cipher);
        ASSERT_NE(nullptr, x.cipher);
        const bytes key = unhex(v.key), iv = unhex(v.iv), ad = unhex(v.ad), pt = unhex(v.pt), want = unhex(v.out);
        static const unsigned char kNone = 0;
        auto sealed = [&](const bytes &ct) {
            bytes tag(16);
            EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
            bytes r = v.tag_first ? tag : ct;
            const bytes &rest = v.tag_first ? ct : tag;
            r.insert(r.end(), rest.begin(), rest.end());
            return r;
        };
        auto text = [&](bytes &ct) {
            int n = 0;
            ct.assign(pt.size(), 0);
            return EVP_EncryptUpdate(x.ctx, ct.data(), &n, pt.data(), static_cast<int>(pt.size())) == 1 &&
                   static_cast<size_t>(n) == pt.size();
        };
        int n = 0;
        unsigned char fin[16];
        bytes ct;
        ASSERT_EQ(1, EVP_EncryptInit_ex(x.ctx, x.cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data()));
        unsigned int one = 1;
        VNR_PARAM speed[2] = {VNR_PARAM_make_uint("speed", &one), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(x.ctx, speed));
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, nullptr, &n, ad.data(), static_cast<int>(ad.size())));
        ASSERT_TRUE(text(ct));
        refused(EVP_EncryptUpdate(x.ctx, nullptr, &n, ad.data(), static_cast<int>(ad.size())), "late additional data",
                prov(PROV_R_UPDATE_CALL_OUT_OF_ORDER));
        refused(EVP_EncryptUpdate(x.ctx, nullptr, &n, &kNone, 0), "late empty additional data",
                prov(PROV_R_UPDATE_CALL_OUT_OF_ORDER));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, fin, &n));
        EXPECT_EQ(want, sealed(ct));
        // A second message of the operation, under "speed".
        ASSERT_EQ(1, EVP_EncryptInit_ex(x.ctx, nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(x.ctx, speed));
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, nullptr, &n, ad.data(), static_cast<int>(ad.size())));
        ASSERT_TRUE(text(ct));
        ASSERT_TRUE(text(ct));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, fin, &n));
        EXPECT_EQ(want, sealed(ct));
        // After the final, a new operation takes its own additional data.
        ASSERT_EQ(1, EVP_EncryptUpdate(x.ctx, nullptr, &n, ad.data(), static_cast<int>(ad.size())));
        ASSERT_TRUE(text(ct));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(x.ctx, fin, &n));
        EXPECT_EQ(want, sealed(ct));
    }
}

// ---- re-keying in mid-message -----------------------------------------------------

// A new key in the middle of a GCM message resets the mode, which loses the
// IV it had taken: the message is over and a new IV is needed.  Going on
// ran from a zero counter block, the same key stream for every message so
// made.  A key after an IV not yet used keeps that IV.
TEST_F(MisuseTest, GcmKeyInMidMessageNeedsANewIv) {
    const bytes msg = pattern(40), aad = pattern(13, 5), key = pattern(32, 3), iv = pattern(12, 11);
    for (const char *name : {"AES-128-GCM", "AES-256-GCM", "ARIA-128-GCM", "SM4-GCM"}) {
        SCOPED_TRACE(name);
        CipherCtx x(name);
        ASSERT_NE(nullptr, x.cipher);
        // Runs one message on x; false when a step is refused.
        auto message = [&](int enc, unsigned char *out, unsigned char *tag) {
            int n = 0, m = 0;
            bool ok = EVP_CipherUpdate(x.ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
                      EVP_CipherUpdate(x.ctx, out, &n, msg.data(), static_cast<int>(msg.size())) == 1 &&
                      EVP_CipherFinal_ex(x.ctx, out + n, &m) == 1;
            return ok && (!enc || EVP_CIPHER_CTX_ctrl(x.ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1);
        };
        unsigned char ref[64], ref_tag[16], out[64], tag[16];
        ASSERT_EQ(1, EVP_EncryptInit_ex(x.ctx, x.cipher, nullptr, key.data(), iv.data()));
        ASSERT_TRUE(message(1, ref, ref_tag));
        // The IV first, the key after it: the same message.
        ASSERT_EQ(1, EVP_EncryptInit_ex(x.ctx, nullptr, nullptr, nullptr, iv.data()));
        ASSERT_EQ(1, EVP_EncryptInit_ex(x.ctx, nullptr, nullptr, key.data(), nullptr));
        ASSERT_TRUE(message(1, out, tag));
        EXPECT_EQ(0, std::memcmp(ref, out, msg.size()));
        EXPECT_EQ(0, std::memcmp(ref_tag, tag, 16));
        // A key in mid-message, either way: no more data, no tag, until a
        // new IV; with it the message comes out whole again.
        for (int enc : {1, 0}) {
            int n = 0;
            ASSERT_EQ(1, EVP_CipherInit_ex(x.ctx, nullptr, nullptr, key.data(), iv.data(), enc));
            ASSERT_EQ(1, EVP_CipherUpdate(x.ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())));
            ASSERT_EQ(1, EVP_CipherUpdate(x.ctx, out, &n, enc ? msg.data() : ref, 16));
            ASSERT_EQ(1, EVP_CipherInit_ex(x.ctx, nullptr, nullptr, key.data(), nullptr, enc));
            refused(EVP_CipherUpdate(x.ctx, out, &n, msg.data() + 16, 24), "data after the new key",
                    prov(PROV_R_CIPHER_OPERATION_FAILED));
            EXPECT_EQ(0, EVP_CipherFinal_ex(x.ctx, out, &n));
            ERR_clear_queue();
        }
        ASSERT_EQ(1, EVP_EncryptInit_ex(x.ctx, nullptr, nullptr, nullptr, iv.data()));
        ASSERT_TRUE(message(1, out, tag));
        EXPECT_EQ(0, std::memcmp(ref, out, msg.size()));
        EXPECT_EQ(0, std::memcmp(ref_tag, tag, 16));
    }
}

// CMAC over a cipher of another mode than CBC is refused, and the refused
// cipher is not kept for the next key: CMAC over GCM is no CMAC at all.
TEST_F(MisuseTest, CmacRefusedCipherIsNotKept) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    const bytes key = pattern(32, 3), msg = pattern(40);
    char gcm[] = "AES-256-GCM", cbc[] = "AES-256-CBC";
    const VNR_PARAM wrong[] = {VNR_PARAM_make_utf8_string("cipher", gcm, 0), VNR_PARAM_make_end()};
    const VNR_PARAM right[] = {VNR_PARAM_make_utf8_string("cipher", cbc, 0), VNR_PARAM_make_end()};
    unsigned char out[16], ref[16];
    size_t outl = 0;
    // A fresh context: the refusal leaves no cipher, so the key is refused.
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    refused(EVP_MAC_CTX_set_params(ctx, wrong), "CMAC over GCM", prov(PROV_R_INVALID_MODE));
    EXPECT_EQ(0, EVP_MAC_init(ctx, key.data(), key.size(), nullptr));
    ERR_clear_queue();
    EVP_MAC_CTX_free(ctx);
    // A keyed context keeps its CBC cipher through the refusal and a new key.
    ctx = EVP_MAC_CTX_new(mac);
    ASSERT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), right));
    ASSERT_EQ(1, EVP_MAC_update(ctx, msg.data(), msg.size()));
    ASSERT_EQ(1, EVP_MAC_final(ctx, ref, &outl, sizeof ref));
    refused(EVP_MAC_CTX_set_params(ctx, wrong), "CMAC over GCM", prov(PROV_R_INVALID_MODE));
    ASSERT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), nullptr));
    ASSERT_EQ(1, EVP_MAC_update(ctx, msg.data(), msg.size()));
    ASSERT_EQ(1, EVP_MAC_final(ctx, out, &outl, sizeof out));
    EXPECT_EQ(0, std::memcmp(ref, out, sizeof out));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// GMAC over a GCM cipher: a key given again in mid-message ends the
// message, so no tag comes out of the broken state.
TEST_F(MisuseTest, GmacKeyInMidMessage) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "GMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    const bytes key = pattern(16, 3), iv = pattern(12, 11), a = pattern(10), b = pattern(20, 13);
    char cipher[] = "AES-128-GCM";
    const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("cipher", cipher, 0),
                                VNR_PARAM_make_octet_string("iv", const_cast<unsigned char *>(iv.data()), iv.size()),
                                VNR_PARAM_make_end()};
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    ASSERT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), params));
    ASSERT_EQ(1, EVP_MAC_update(ctx, a.data(), a.size()));
    ASSERT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), nullptr));
    unsigned char out[16];
    size_t outl = 0;
    EXPECT_EQ(0, EVP_MAC_update(ctx, b.data(), b.size()));
    EXPECT_EQ(0, EVP_MAC_final(ctx, out, &outl, sizeof out));
    ERR_clear_queue();
    // A new IV starts a message again, which gives the one-shot's tag.
    unsigned char one[16];
    size_t onel = 0;
    ASSERT_EQ(1, EVP_MAC_init(ctx, nullptr, 0, params + 1));
    ASSERT_EQ(1, EVP_MAC_update(ctx, b.data(), b.size()));
    ASSERT_EQ(1, EVP_MAC_final(ctx, out, &outl, sizeof out));
    EVP_MAC_CTX *fresh = EVP_MAC_CTX_new(mac);
    ASSERT_EQ(1, EVP_MAC_init(fresh, key.data(), key.size(), params));
    ASSERT_EQ(1, EVP_MAC_update(fresh, b.data(), b.size()));
    ASSERT_EQ(1, EVP_MAC_final(fresh, one, &onel, sizeof one));
    EXPECT_EQ(0, std::memcmp(one, out, 16));
    EVP_MAC_CTX_free(fresh);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

}  // namespace

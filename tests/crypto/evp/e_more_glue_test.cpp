// The legacy glue of the AES-XTS, AES-OCB and ARIA GCM and CCM records
// (run for method-built copies of the static records, which take the
// legacy path): published vectors, XTS's equal-half and data-unit rules,
// OCB's buffering of pieces, and ARIA's refusals.

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "internal/err.h"

#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
namespace vec = vnrtest::vectors;

struct Legacy {
    explicit Legacy(const EVP_CIPHER *rec) : cipher(EVP_CIPHER_meth_dup(rec)), ctx(EVP_CIPHER_CTX_new()) {}
    ~Legacy() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_meth_free(cipher);
    }
    Legacy(const Legacy &) = delete;
    Legacy &operator=(const Legacy &) = delete;
    bool start(bool enc) { return EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) == 1; }
    bool keys(const bytes &key, const bytes &iv) {
        return EVP_CipherInit_ex(ctx, nullptr, nullptr, key.empty() ? nullptr : key.data(),
                                 iv.empty() ? nullptr : iv.data(), -1) == 1;
    }
    int ctrl(int type, int arg, void *ptr) { return EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr); }
    bool aad(const bytes &a) {
        int n = 0;
        return EVP_CipherUpdate(ctx, nullptr, &n, a.data(), static_cast<int>(a.size())) == 1;
    }
    bool update(const bytes &in, bytes &out) {
        bytes o(in.size() + 32);
        int n = 0;
        unsigned char none = 0;
        if (EVP_CipherUpdate(ctx, o.data(), &n, in.empty() ? &none : in.data(), static_cast<int>(in.size())) != 1)
            return false;
        out.insert(out.end(), o.begin(), o.begin() + n);
        return true;
    }
    bool final_(bytes &out) {
        unsigned char b[32];
        int n = 0;
        if (EVP_CipherFinal_ex(ctx, b, &n) != 1) return false;
        out.insert(out.end(), b, b + n);
        return true;
    }
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
};

struct Glue : vnrtest::QueueCheckedTest {};

TEST_F(Glue, AesXtsVectorsAndRules) {
    vec::run_botan("botan/modes/xts.vec",
                   {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}},
                    .groups = {"AES-128/XTS", "AES-256/XTS"},
                    .skip_groups = {"Twofish/XTS", "Serpent/XTS", "TripleDES/XTS", "SHACAL2/XTS", "Threefish-512/XTS"}},
                   [](const vec::botan_record &r) {
                       const bytes key = r.bytes("Key"), in = r.bytes("In"), out = r.bytes("Out");
                       // A shorter tweak is the leading bytes of a zero-padded one.
                       bytes iv = r.bytes("Nonce");
                       iv.resize(16);
                       for (bool enc : {true, false}) {
                           Legacy l(key.size() == 32 ? EVP_aes_128_xts() : EVP_aes_256_xts());
                           ASSERT_TRUE(l.start(enc));
                           const size_t half = key.size() / 2;
                           if (enc && std::memcmp(key.data(), key.data() + half, half) == 0) {
                               // IEEE 1619's first vectors: encryption refuses them.
                               EXPECT_FALSE(l.keys(key, iv));
                               EXPECT_EQ(EVP_R_XTS_DUPLICATED_KEYS, vnr_err_code_reason(ERR_take_oldest_code()));
                               continue;
                           }
                           ASSERT_TRUE(l.keys(key, iv));
                           bytes got;
                           ASSERT_TRUE(l.update(enc ? in : out, got));
                           EXPECT_EQ(enc ? out : in, got);
                       }
                   });
    Legacy e(EVP_aes_256_xts()), d(EVP_aes_256_xts());
    ASSERT_TRUE(e.start(true));
    EXPECT_FALSE(e.keys(bytes(64, 4), bytes(16, 0)));
    EXPECT_EQ(EVP_R_XTS_DUPLICATED_KEYS, vnr_err_code_reason(ERR_take_oldest_code()));
    ASSERT_TRUE(d.start(false));
    EXPECT_TRUE(d.keys(bytes(64, 4), bytes(16, 0)));
    bytes out;
    EXPECT_FALSE(d.update(bytes(15, 0), out));
    ERR_clear_queue();
}

TEST_F(Glue, AesOcbVectorsInPieces) {
    vec::run_botan(
        "botan/aead/ocb.vec",
        {.keys = {{"Key"}, {"Nonce"}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}},
         .groups = {"AES-128/OCB"},
         .skip_groups = {"AES-128/OCB(12)", "Threefish-512/OCB(32)", "SHACAL2/OCB(32)"}},
        [](const vec::botan_record &r) {
            const bytes key = r.bytes("Key"), n = r.bytes("Nonce"), pt = r.bytes("In"), want = r.bytes("Out");
            const bytes ad = r.has("AD") ? r.bytes("AD") : bytes();
            const EVP_CIPHER *rec = key.size() == 16 ? EVP_aes_128_ocb()
                                                     : key.size() == 24 ? EVP_aes_192_ocb() : EVP_aes_256_ocb();
            Legacy e(rec);
            ASSERT_TRUE(e.start(true));
            ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(n.size()), nullptr));
            ASSERT_TRUE(e.keys(key, n));
            // Additional data in pieces of 5 bytes, the message in 7s.
            for (size_t o = 0; o < ad.size(); o += 5)
                ASSERT_TRUE(e.aad(bytes(ad.begin() + static_cast<long>(o),
                                        ad.begin() + static_cast<long>(std::min(o + 5, ad.size())))));
            bytes ct;
            for (size_t o = 0; o < pt.size(); o += 7)
                ASSERT_TRUE(e.update(bytes(pt.begin() + static_cast<long>(o),
                                           pt.begin() + static_cast<long>(std::min(o + 7, pt.size()))),
                                     ct));
            ASSERT_TRUE(e.final_(ct));
            bytes tag(16);
            ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
            ct.insert(ct.end(), tag.begin(), tag.end());
            EXPECT_EQ(want, ct);
            // Opening, and a wrong tag.
            for (bool good : {true, false}) {
                Legacy d(rec);
                ASSERT_TRUE(d.start(false));
                ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(n.size()), nullptr));
                ASSERT_TRUE(d.keys(key, n));
                bytes t(want.end() - 16, want.end());
                if (!good) t[3] ^= 1;
                ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, t.data()));
                if (!ad.empty()) {
                    ASSERT_TRUE(d.aad(ad));
                }
                bytes back;
                ASSERT_TRUE(d.update(bytes(want.begin(), want.end() - 16), back));
                EXPECT_EQ(good, d.final_(back));
                if (good) {
                    EXPECT_EQ(pt, back);
                }
            }
        });
}

TEST_F(Glue, AriaGcmWycheproof) {
    vec::run_wycheproof("wycheproof/aria_gcm_test.json", {.algorithm = "ARIA-GCM"}, [](const vec::wycheproof_case &t) {
        const bytes key = t.bytes("key"), iv = t.bytes("iv"), aad = t.bytes("aad"), msg = t.bytes("msg");
        const bytes ct = t.bytes("ct"), tag = t.bytes("tag");
        const EVP_CIPHER *rec = key.size() == 16 ? EVP_aria_128_gcm()
                                                 : key.size() == 24 ? EVP_aria_192_gcm() : EVP_aria_256_gcm();
        Legacy d(rec);
        ASSERT_TRUE(d.start(false));
        bool ok = iv.size() > 0 && d.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
                  d.keys(key, iv) && d.ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()),
                                            const_cast<unsigned char *>(tag.data())) == 1;
        bytes back;
        ok = ok && (aad.empty() || d.aad(aad)) && d.update(ct, back) && d.final_(back);
        if (t.result() == vec::expected::valid) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(msg, back);
        } else if (t.result() == vec::expected::invalid) {
            EXPECT_FALSE(ok);
        }
        ERR_clear_queue();
    });
}

TEST_F(Glue, AriaCcmRoundTripAndWrongTag) {
    const bytes key(32, 0x31), nonce(12, 0x13), aad(9, 2), pt(45, 6);
    Legacy e(EVP_aria_256_ccm());
    ASSERT_TRUE(e.start(true));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, nullptr));
    ASSERT_TRUE(e.keys(key, nonce));
    int n = 0;
    ASSERT_EQ(1, EVP_CipherUpdate(e.ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())));
    ASSERT_TRUE(e.aad(aad));
    bytes ct;
    ASSERT_TRUE(e.update(pt, ct));
    bytes tag(16);
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
    for (bool good : {true, false}) {
        Legacy d(EVP_aria_256_ccm());
        ASSERT_TRUE(d.start(false));
        ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        bytes t = tag;
        if (!good) t[0] ^= 0x80;
        ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, t.data()));
        ASSERT_TRUE(d.keys(key, nonce));
        ASSERT_EQ(1, EVP_CipherUpdate(d.ctx, nullptr, &n, nullptr, static_cast<int>(ct.size())));
        ASSERT_TRUE(d.aad(aad));
        bytes back;
        EXPECT_EQ(good, d.update(ct, back));
        if (good) {
            EXPECT_EQ(pt, back);
        }
    }
    ERR_clear_queue();
}

}  // namespace

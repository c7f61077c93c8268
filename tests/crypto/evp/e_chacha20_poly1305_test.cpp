// The legacy glue of the ChaCha20 and ChaCha20-Poly1305 records (run for
// method-built copies of the static records, which take the legacy path):
// the counter carry, the RFC 8439 and Botan vectors, short nonces, both TLS
// routes against the general route, refused tags, and agreement with the
// default provider's ciphers on random inputs.

#include "test_helpers.h"
#include "tls_record.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_records.h"

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
namespace vec = vnrtest::vectors;
using vnrtest::tls_header;

struct Ctx {
    explicit Ctx(const EVP_CIPHER *c) : ctx(EVP_CIPHER_CTX_new()), cipher(c) {}
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
    Ctx(const Ctx &) = delete;
    Ctx &operator=(const Ctx &) = delete;
    // The cipher goes in with the first call only: a later one keeps the
    // context's settings (the nonce length among them).
    bool init(bool enc, const bytes &key, const bytes &iv) {
        const EVP_CIPHER *c = started ? nullptr : cipher;
        started = true;
        return EVP_CipherInit_ex(ctx, c, nullptr, key.empty() ? nullptr : key.data(),
                                 iv.empty() ? nullptr : iv.data(), enc) == 1;
    }
    bool started = false;
    int ctrl(int type, int arg, void *ptr) { return EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr); }
    bool update(const unsigned char *in, size_t n, unsigned char *out) {
        unsigned char none = 0;
        int outl = 0;
        return EVP_CipherUpdate(ctx, out, &outl, n ? in : &none, static_cast<int>(n)) == 1 &&
               static_cast<size_t>(outl) == n;
    }
    bool final_() {
        unsigned char b[16];
        int n = 0;
        return EVP_CipherFinal_ex(ctx, b, &n) == 1;
    }
    EVP_CIPHER_CTX *ctx;
    const EVP_CIPHER *cipher;
};

// A method-built copy runs the legacy glue.
struct Legacy {
    explicit Legacy(const EVP_CIPHER *rec) : c(EVP_CIPHER_meth_dup(rec)) {}
    ~Legacy() { EVP_CIPHER_meth_free(c); }
    EVP_CIPHER *c;
};

struct Sealed {
    bytes ct, tag;
};

// Seals with the additional data and text each cut at `cut` (when smaller).
Sealed seal(const EVP_CIPHER *c, const bytes &key, const bytes &nonce, const bytes &aad, const bytes &pt,
            size_t cut = ~size_t{0}) {
    Ctx x(c);
    Sealed s{bytes(pt.size() + 1), bytes(16)};
    EXPECT_TRUE(x.init(true, {}, {}));
    if (nonce.size() != 12) {
        EXPECT_EQ(1, x.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr));
    }
    EXPECT_TRUE(x.init(true, key, nonce));
    const size_t a = std::min(cut, aad.size()), p = std::min(cut, pt.size());
    if (a) {
        EXPECT_TRUE(x.update(aad.data(), a, nullptr));
    }
    if (aad.size() > a) {
        EXPECT_TRUE(x.update(aad.data() + a, aad.size() - a, nullptr));
    }
    EXPECT_TRUE(x.update(pt.data(), p, s.ct.data()));
    if (pt.size() > p) {
        EXPECT_TRUE(x.update(pt.data() + p, pt.size() - p, s.ct.data() + p));
    }
    EXPECT_TRUE(x.final_());
    EXPECT_EQ(1, x.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, s.tag.data()));
    s.ct.resize(pt.size());
    return s;
}

std::optional<bytes> open(const EVP_CIPHER *c, const bytes &key, const bytes &nonce, const bytes &aad,
                          const bytes &ct, const bytes *tag) {
    Ctx x(c);
    EXPECT_TRUE(x.init(false, key, nonce));
    if (tag) {
        EXPECT_EQ(1, x.ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag->size()),
                            const_cast<unsigned char *>(tag->data())));
    }
    bytes pt(ct.size() + 1);
    if (!aad.empty()) {
        EXPECT_TRUE(x.update(aad.data(), aad.size(), nullptr));
    }
    EXPECT_TRUE(x.update(ct.data(), ct.size(), pt.data()));
    if (!x.final_()) {
        ERR_clear_queue();
        return std::nullopt;
    }
    pt.resize(ct.size());
    return pt;
}

struct LegacyChaCha : vnrtest::QueueCheckedTest {
    std::mt19937 rng{0x6113};
    bytes random(size_t n) { return vnrtest::random_bytes(rng, n); }
    // Made once the opener is up.
    void SetUp() override {
        QueueCheckedTest::SetUp();
        chacha_ = std::make_unique<Legacy>(EVP_chacha20());
        aead_ = std::make_unique<Legacy>(EVP_chacha20_poly1305());
        chacha = chacha_.get();
        aead = aead_.get();
    }
    void TearDown() override {
        chacha_.reset();
        aead_.reset();
        QueueCheckedTest::TearDown();
    }
    std::unique_ptr<Legacy> chacha_, aead_;
    Legacy *chacha = nullptr, *aead = nullptr;
    bytes key = random(32);
};

TEST_F(LegacyChaCha, CounterWrapAndPieces) {
    bytes iv = random(16);
    std::memset(iv.data(), 0xff, 4);
    const bytes pt = random(200);
    bytes whole(200), parts(200), fetched(200);
    Ctx a(chacha->c), b(chacha->c), p(EVP_chacha20());
    ASSERT_TRUE(a.init(true, key, iv) && b.init(true, key, iv) && p.init(true, key, iv));
    ASSERT_TRUE(a.update(pt.data(), 200, whole.data()));
    ASSERT_TRUE(b.update(pt.data(), 10, parts.data()));
    ASSERT_TRUE(b.update(pt.data() + 10, 60, parts.data() + 10));
    ASSERT_TRUE(b.update(pt.data() + 70, 130, parts.data() + 70));
    ASSERT_TRUE(p.update(pt.data(), 200, fetched.data()));
    EXPECT_EQ(whole, parts);
    EXPECT_EQ(whole, fetched);  // the provider's cipher carries the same way
}

// Botan's vectors with the 96-bit nonce (RFC 8439 sections 2.8.2 and A.5
// among them), in one call and in pieces.
TEST_F(LegacyChaCha, BotanVectors) {
    const EVP_CIPHER *c = aead->c;
    vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}}};
    vec::run_botan("botan/aead/chacha20poly1305.vec", use, [c](const vec::botan_record &r) {
        const bytes nonce = r.bytes("Nonce");
        if (nonce.size() != 12) return;
        const bytes key = r.bytes("Key"), in = r.bytes("In"), out = r.bytes("Out"),
                    aad = r.has("AD") ? r.bytes("AD") : bytes{};
        const bytes ct(out.begin(), out.end() - 16), tag(out.begin() + static_cast<long>(ct.size()), out.end());
        for (size_t cut : {~size_t{0}, size_t{1}, size_t{64}}) {
            Sealed s = seal(c, key, nonce, aad, in, cut);
            EXPECT_EQ(ct, s.ct);
            EXPECT_EQ(tag, s.tag);
        }
        EXPECT_EQ(in, open(c, key, nonce, aad, ct, &tag));
        bytes bad = tag;
        bad[15] ^= 0x80;
        EXPECT_FALSE(open(c, key, nonce, aad, ct, &bad));
        EXPECT_FALSE(open(c, key, nonce, aad, ct, nullptr)) << "a final without an expected tag";
    });
}

// An 8-byte nonce is right-aligned behind zero bytes.
TEST_F(LegacyChaCha, ShortNonce) {
    const bytes nonce = random(8), aad = random(7), pt = random(90);
    bytes padded(4, 0);
    padded.insert(padded.end(), nonce.begin(), nonce.end());
    Sealed a = seal(aead->c, key, nonce, aad, pt), b = seal(aead->c, key, padded, aad, pt);
    EXPECT_EQ(a.ct, b.ct);
    EXPECT_EQ(a.tag, b.tag);
    Ctx x(aead->c);
    ASSERT_TRUE(x.init(true, {}, {}));
    EXPECT_EQ(0, x.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr));
    EXPECT_EQ(0, x.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 0, nullptr));
}


// Records of 0, 1, 64 and 65 bytes (both one-pass routes): sequence number
// 1 XORs 1 into the last nonce byte; the tags equal the general route's,
// and a flipped tag bit is refused with the payload zeroed.
TEST_F(LegacyChaCha, TlsRecords) {
    const bytes fixed = random(12);
    Ctx e(aead->c), d(aead->c);
    ASSERT_TRUE(e.init(true, key, {}) && d.init(false, key, {}));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 12, const_cast<unsigned char *>(fixed.data())));
    ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 12, const_cast<unsigned char *>(fixed.data())));
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 8, const_cast<unsigned char *>(fixed.data())));
    bytes h = tls_header(1, 15);
    EXPECT_EQ(0, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
    for (size_t plen : {0u, 1u, 64u, 65u}) {
        SCOPED_TRACE(plen);
        const bytes payload = random(plen);
        bytes rec(plen + 16);
        if (plen) std::memcpy(rec.data(), payload.data(), plen);
        h = tls_header(1, plen);
        ASSERT_EQ(16, e.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
        ASSERT_EQ(static_cast<int>(rec.size()),
                  EVP_Cipher(e.ctx, rec.data(), rec.data(), static_cast<unsigned int>(rec.size())));
        bytes nonce = fixed;
        nonce[11] ^= 1;
        Sealed s = seal(aead->c, key, nonce, h, payload);
        EXPECT_EQ(s.ct, bytes(rec.begin(), rec.end() - 16));
        EXPECT_EQ(s.tag, bytes(rec.end() - 16, rec.end()));

        const bytes dh = tls_header(1, rec.size());
        bytes back = rec;
        ASSERT_EQ(16, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, const_cast<unsigned char *>(dh.data())));
        ASSERT_EQ(static_cast<int>(rec.size()),
                  EVP_Cipher(d.ctx, back.data(), back.data(), static_cast<unsigned int>(back.size())));
        EXPECT_EQ(payload, bytes(back.begin(), back.end() - 16));
        back = rec;
        back[plen] ^= 2;
        ASSERT_EQ(16, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, const_cast<unsigned char *>(dh.data())));
        EXPECT_EQ(-1, EVP_Cipher(d.ctx, back.data(), back.data(), static_cast<unsigned int>(back.size())));
        EXPECT_EQ(bytes(plen, 0), bytes(back.begin(), back.end() - 16));
    }
    ERR_clear_queue();
}

// The legacy glue and the default provider's cipher agree on random
// messages, both directions.
// Tags shorter than 4 bytes are refused where they are given or asked for,
// as by the provider's cipher; 4 to 16 bytes are taken.
TEST_F(LegacyChaCha, TagsShorterThanFourBytesAreRefused) {
    const bytes nonce = random(12), aad = random(5), pt = random(21);
    const Sealed s = seal(aead->c, key, nonce, aad, pt);
    for (int len : {1, 2, 3}) {
        SCOPED_TRACE(len);
        Ctx d(aead->c);
        ASSERT_TRUE(d.init(false, key, nonce));
        EXPECT_EQ(0, d.ctrl(EVP_CTRL_AEAD_SET_TAG, len, const_cast<unsigned char *>(s.tag.data())));
        Ctx e(aead->c);
        ASSERT_TRUE(e.init(true, key, nonce));
        ASSERT_TRUE(e.final_());
        unsigned char got[16];
        EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_GET_TAG, len, got));
        ERR_clear_queue();
    }
    for (size_t len : {4u, 15u, 16u}) {
        SCOPED_TRACE(len);
        const bytes cut(s.tag.begin(), s.tag.begin() + static_cast<long>(len));
        EXPECT_EQ(pt, open(aead->c, key, nonce, aad, s.ct, &cut));
    }
}

// RFC 8439 section 2.8 hashes the additional data before the text: a
// piece after the text is refused in both directions, and the message goes
// on as it was (the same ciphertext and tag, the tag still checked).
TEST_F(LegacyChaCha, AdditionalDataAfterTheTextIsRefused) {
    const bytes nonce = random(12), aad = random(13), pt = random(70), late = random(5);
    const Sealed ref = seal(aead->c, key, nonce, aad, pt);
    for (bool enc : {true, false}) {
        SCOPED_TRACE(enc);
        Ctx x(aead->c);
        ASSERT_TRUE(x.init(enc, key, nonce));
        if (!enc) {
            ASSERT_EQ(1, x.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, const_cast<unsigned char *>(ref.tag.data())));
        }
        bytes out(pt.size());
        ASSERT_TRUE(x.update(aad.data(), aad.size(), nullptr));
        ASSERT_TRUE(x.update((enc ? pt : ref.ct).data(), pt.size(), out.data()));
        EXPECT_FALSE(x.update(late.data(), late.size(), nullptr));
        ERR_clear_queue();
        ASSERT_TRUE(x.final_());
        EXPECT_EQ(enc ? ref.ct : pt, out);
        if (enc) {
            bytes tag(16);
            ASSERT_EQ(1, x.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
            EXPECT_EQ(ref.tag, tag);
        }
    }
}

TEST_F(LegacyChaCha, AgreesWithTheProvider) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const bytes k = random(32), nonce = random(12), aad = random(rng() % 40), pt = random(rng() % 300);
        const size_t cut = rng() % 70;
        Sealed a = seal(aead->c, k, nonce, aad, pt, cut), b = seal(EVP_chacha20_poly1305(), k, nonce, aad, pt);
        EXPECT_EQ(a.ct, b.ct);
        EXPECT_EQ(a.tag, b.tag);
        EXPECT_EQ(pt, open(EVP_chacha20_poly1305(), k, nonce, aad, a.ct, &a.tag));
        EXPECT_EQ(pt, open(aead->c, k, nonce, aad, b.ct, &b.tag));
    }
}

}  // namespace

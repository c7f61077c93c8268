// The legacy glue of the AES GCM and CCM records (run for method-built
// copies of the static records, which take the legacy path): the
// Wycheproof vectors, the controls and their refusals, the IV generation
// rules with the invocation counter, the TLS record forms against the
// streaming form, and no plaintext behind a refused tag.

#include "test_helpers.h"
#include "tls_record.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "internal/cpu_caps.h"

#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
namespace vec = vnrtest::vectors;
using vnrtest::tls_header;

// The legacy form of a static record, and a context on it.
struct Legacy {
    // The context starts without a cipher. A test calls start() first, which binds the copied
    // record and the direction, and later calls pass a null cipher so that settings made in
    // between are kept.
    explicit Legacy(const EVP_CIPHER *rec) : cipher(EVP_CIPHER_meth_dup(rec)), ctx(EVP_CIPHER_CTX_new()) {}
    ~Legacy() {
        // The context was initialised with the copied record, so it is released while that record
        // still exists.
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_meth_free(cipher);
    }
    // Both members are owning raw pointers, so a copied object would free them twice.
    Legacy(const Legacy &) = delete;
    Legacy &operator=(const Legacy &) = delete;
    // No key or IV goes in here. That leaves room for the IV and tag length controls before keys()
    // hands over bare pointers, which carry no lengths.
    bool start(bool enc) { return EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) == 1; }
    // An empty vector becomes a null pointer, meaning that part is not supplied in this call, so
    // key and IV can also arrive separately as keys(key, {}) and then keys({}, iv). The -1 keeps
    // the direction chosen by start().
    bool keys(const bytes &key, const bytes &iv) {
        return EVP_CipherInit_ex(ctx, nullptr, nullptr, key.empty() ? nullptr : key.data(),
                                 iv.empty() ? nullptr : iv.data(), -1) == 1;
    }
    int ctrl(int type, int arg, void *ptr) { return EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr); }
    // A null output marks the input as additional data. The seal and open helpers skip this call
    // for empty data, because an empty vector may give a null pointer, and for CCM null input with
    // null output is the call that declares the message length.
    bool aad(const bytes &a) {
        int n = 0;
        return EVP_CipherUpdate(ctx, nullptr, &n, a.data(), static_cast<int>(a.size())) == 1;
    }
    // Empty text still comes with buffers, as from a caller.
    bool text(const bytes &in, bytes &out) {
        // The spare byte gives empty text a real output pointer. The 0xEE filler keeps untouched
        // output from looking like zeros, which matters to ccm_open() when it checks that a
        // refused message was wiped.
        out.assign(in.size() + 1, 0xEE);
        unsigned char none = 0;
        int n = 0;
        const bool ok = EVP_CipherUpdate(ctx, out.data(), &n, in.empty() ? &none : in.data(),
                                         static_cast<int>(in.size())) == 1 &&
                        static_cast<size_t>(n) == in.size();
        // The trim also happens on failure, so the caller can inspect what a refused call left in
        // the buffer.
        out.resize(in.size());
        return ok;
    }
    // Success also requires that the final step writes no bytes, since text() already expects as
    // many bytes out as went in.
    bool final_() {
        unsigned char b[32];
        int n = 0;
        return EVP_CipherFinal_ex(ctx, b, &n) == 1 && n == 0;
    }
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
};

// The length is in bytes, and anything other than 16 or 24 selects the 256-bit record.
const EVP_CIPHER *gcm(size_t keylen) {
    return keylen == 16 ? EVP_aes_128_gcm() : keylen == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
}
const EVP_CIPHER *ccm(size_t keylen) {
    return keylen == 16 ? EVP_aes_128_ccm() : keylen == 24 ? EVP_aes_192_ccm() : EVP_aes_256_ccm();
}

struct Sealed {
    bytes ct, tag;
};

// Seals in one pass on a fresh context. The IV length must be set before keys(), which passes the
// IV without its size, and the tag can be read only after the final step. A taglen below 16 asks
// for a shortened tag.
Sealed gcm_seal(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt, size_t taglen = 16) {
    Legacy l(gcm(key.size()));
    Sealed s;
    EXPECT_TRUE(l.start(true));
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr));
    EXPECT_TRUE(l.keys(key, iv));
    if (!aad.empty()) {
        EXPECT_TRUE(l.aad(aad));
    }
    EXPECT_TRUE(l.text(pt, s.ct));
    EXPECT_TRUE(l.final_());
    s.tag.resize(taglen);
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_GET_TAG, static_cast<int>(taglen), s.tag.data()));
    return s;
}

// Opens on a fresh context with the expected tag set before the text. GCM releases text before the
// tag is checked, so the verdict comes from the final step, and on refusal the text already
// written is dropped and nothing is returned.
std::optional<bytes> gcm_open(const bytes &key, const bytes &iv, const bytes &aad, const bytes &ct,
                              const bytes &tag) {
    Legacy l(gcm(key.size()));
    EXPECT_TRUE(l.start(false));
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr));
    EXPECT_TRUE(l.keys(key, iv));
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), const_cast<unsigned char *>(tag.data())));
    bytes pt;
    if (!aad.empty()) {
        EXPECT_TRUE(l.aad(aad));
    }
    EXPECT_TRUE(l.text(ct, pt));
    if (!l.final_()) {
        // Refusal is an ordinary result for the callers, so the errors it queued are cleared here.
        ERR_clear_queue();
        return std::nullopt;
    }
    return pt;
}

// CCM builds the nonce length, tag length and message length into its first block, so all three
// are fixed before any data is processed: two controls, then the key and nonce, then the declared
// length, then additional data and text.
Sealed ccm_seal(const bytes &key, const bytes &nonce, const bytes &aad, const bytes &pt, int m) {
    Legacy l(ccm(key.size()));
    Sealed s;
    EXPECT_TRUE(l.start(true));
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr));
    // With a null pointer this control sets only the tag length, here m bytes. An encrypting
    // context refuses an actual tag.
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_TAG, m, nullptr));
    EXPECT_TRUE(l.keys(key, nonce));
    int n = 0;
    // Null input and null output together declare the total text length. The text that follows
    // must then come to exactly that many bytes, and it is passed in one call.
    EXPECT_EQ(1, EVP_CipherUpdate(l.ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())));
    if (!aad.empty()) {
        EXPECT_TRUE(l.aad(aad));
    }
    EXPECT_TRUE(l.text(pt, s.ct));
    EXPECT_TRUE(l.final_());
    s.tag.resize(static_cast<size_t>(m));
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_GET_TAG, m, s.tag.data()));
    return s;
}

// The plaintext, or nothing when refused; *zeroed tells whether the output
// then held no plaintext.
std::optional<bytes> ccm_open(const bytes &key, const bytes &nonce, const bytes &aad, const bytes &ct,
                              const bytes &tag, bool *zeroed = nullptr) {
    Legacy l(ccm(key.size()));
    EXPECT_TRUE(l.start(false));
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr));
    // When decrypting, the same control carries the expected tag as well as its length, and it is
    // needed before the text because CCM checks the tag during the text call.
    EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), const_cast<unsigned char *>(tag.data())));
    EXPECT_TRUE(l.keys(key, nonce));
    int n = 0;
    EXPECT_EQ(1, EVP_CipherUpdate(l.ctx, nullptr, &n, nullptr, static_cast<int>(ct.size())));
    if (!aad.empty()) {
        EXPECT_TRUE(l.aad(aad));
    }
    bytes pt;
    // The verdict comes from the text call itself, so there is no final step. For an empty
    // ciphertext the zero check compares two empty vectors and holds trivially; on success *zeroed
    // is left as the caller set it.
    if (!l.text(ct, pt)) {
        ERR_clear_queue();
        if (zeroed) *zeroed = pt == bytes(ct.size(), 0);
        return std::nullopt;
    }
    return pt;
}

struct LegacyAead : vnrtest::QueueCheckedTest {
    // The fixed seed makes each run draw the same values. The generator must stay declared above
    // key, whose initialiser already draws from it.
    std::mt19937 rng{0x6116};
    bytes random(size_t n) { return vnrtest::random_bytes(rng, n); }
    bytes key = random(16);
};

TEST_F(LegacyAead, GcmWycheproof) {
    vec::wycheproof_use use{.algorithm = "AES-GCM", .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
    vec::run_wycheproof("wycheproof/aes_gcm_test.json", use, [](const vec::wycheproof_case &c) {
        const bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"),
                    ct = c.bytes("ct"), tag = c.bytes("tag");
        // GCM has no zero-length IV, so such a case ends at the length control whatever result the
        // vector lists.
        if (iv.empty()) {
            Legacy l(gcm(key.size()));
            ASSERT_TRUE(l.start(true));
            EXPECT_EQ(0, l.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 0, nullptr));
            ERR_clear_queue();
            return;
        }
        if (c.result() == vec::expected::valid) {
            Sealed s = gcm_seal(key, iv, aad, msg, tag.size());
            EXPECT_EQ(ct, s.ct);
            EXPECT_EQ(tag, s.tag);
            // The published ciphertext and tag are opened, not the ones just sealed, so the two
            // directions are checked independently.
            EXPECT_EQ(msg, gcm_open(key, iv, aad, ct, tag));
        } else {
            EXPECT_FALSE(gcm_open(key, iv, aad, ct, tag));
        }
    });
}

TEST_F(LegacyAead, CcmWycheproof) {
    vec::wycheproof_use use{.algorithm = "AES-CCM", .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
    vec::run_wycheproof("wycheproof/aes_ccm_test.json", use, [](const vec::wycheproof_case &c) {
        const bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"),
                    ct = c.bytes("ct"), tag = c.bytes("tag");
        // CCM takes nonces of 7 to 13 bytes and even tag lengths from 4. For other sizes at least
        // one control must refuse: a 6-byte nonce stops at the first, while a 12-byte nonce with a
        // 5-byte tag passes the first and fails at the second.
        if (iv.size() < 7 || iv.size() > 13 || tag.size() < 4 || tag.size() % 2 != 0) {
            Legacy l(ccm(key.size()));
            ASSERT_TRUE(l.start(true));
            EXPECT_FALSE(l.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
                         l.ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), nullptr) == 1);
            ERR_clear_queue();
            return;
        }
        if (c.result() == vec::expected::valid) {
            Sealed s = ccm_seal(key, iv, aad, msg, static_cast<int>(tag.size()));
            EXPECT_EQ(ct, s.ct);
            EXPECT_EQ(tag, s.tag);
            EXPECT_EQ(msg, ccm_open(key, iv, aad, ct, tag));
        } else {
            // Starts as false so that a message opened by mistake, which leaves the flag alone,
            // fails the second check too.
            bool zeroed = false;
            EXPECT_FALSE(ccm_open(key, iv, aad, ct, tag, &zeroed));
            EXPECT_TRUE(zeroed) << "plaintext left behind a refused tag";
        }
    });
}

// The GCM and CCM records on the path the capability word selects (its
// whole-block GCM and CCM steps) against the portable path (every x86-64
// bit switched off): random keys, nonces and additional data, every
// length 0 to 4096 (GCM's message in two pieces cut at a random point, in
// place for every other length; CCM's in one call); the other side opens
// each result.
TEST_F(LegacyAead, PathsAgreeWithThePortablePath) {
    // One body serves both directions: tag is read when decrypting and written when encrypting.
    // The buffer is taken by value, so working in place overwrites only the lambda's own copy. No
    // IV length is set, as the 12-byte IV is the default.
    auto gcm_crypt = [](bool enc, const bytes &k, const bytes &iv, const bytes &aad, bytes buf, size_t cut,
                        bool in_place, bytes &tag) {
        Legacy l(gcm(k.size()));
        EXPECT_TRUE(l.start(enc));
        EXPECT_TRUE(l.keys(k, iv));
        if (!enc) {
            EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, tag.data()));
        }
        if (!aad.empty()) {
            EXPECT_TRUE(l.aad(aad));
        }
        bytes out(buf.size() + 1);
        // Gives an empty buffer a non-null pointer, as the spare byte does for out.
        buf.reserve(1);
        unsigned char *dst = in_place ? buf.data() : out.data();
        int n = 0, m = 0;
        EXPECT_EQ(1, EVP_CipherUpdate(l.ctx, dst, &n, buf.data(), static_cast<int>(cut)));
        // The second piece continues where the first stopped. With 100 bytes and a cut at 37 the
        // pieces are 37 and 63 bytes, so the second starts inside a block; a cut at 0 or at the
        // full length makes one piece empty.
        EXPECT_EQ(1, EVP_CipherUpdate(l.ctx, dst + n, &m, buf.data() + cut, static_cast<int>(buf.size() - cut)));
        EXPECT_EQ(buf.size(), static_cast<size_t>(n + m));
        EXPECT_TRUE(l.final_());
        if (enc) {
            EXPECT_EQ(1, l.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
        }
        return bytes(dst, dst + buf.size());
    };
    for (size_t len = 0; len <= 4096; ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        // The key length cycles with the message length: length 3 gives 16 bytes, 4 gives 24 and 5
        // gives 32. About a quarter of the rounds have no additional data.
        const bytes k = random(16 + 8 * (len % 3)), iv = random(12), aad = random(rng() % 4 == 0 ? 0 : rng() % 100);
        const bytes pt = random(len), nonce = random(7 + rng() % 7);
        const size_t cut = rng() % (len + 1);
        // Gives the even tag lengths 4 to 16 that CCM accepts.
        const int m = 4 + 2 * static_cast<int>(rng() % 7);
        // The returned value is handed back below to restore the earlier state. No ASSERT may
        // stand between the two calls, because it would leave the test with the capabilities still
        // switched off.
        const uint64_t before = vnr_cpu_caps_switch_off(VNR_CAP_X86_MASK);
        bytes tag(16);
        const bytes ct = gcm_crypt(true, k, iv, aad, pt, cut, false, tag);
        const Sealed c = ccm_seal(k, nonce, aad, pt, m);
        vnr_cpu_caps_switch_off(before);
        bytes tag2(16);
        ASSERT_EQ(ct, gcm_crypt(true, k, iv, aad, pt, cut, len % 2 == 1, tag2));
        ASSERT_EQ(tag, tag2);
        // Opening uses a new random cut and works in place on the even lengths, while sealing on
        // this path did so on the odd ones, so each length runs in place in exactly one direction.
        ASSERT_EQ(pt, gcm_crypt(false, k, iv, aad, ct, rng() % (len + 1), len % 2 == 0, tag));
        const Sealed c2 = ccm_seal(k, nonce, aad, pt, m);
        ASSERT_EQ(c.ct, c2.ct);
        ASSERT_EQ(c.tag, c2.tag);
        ASSERT_EQ(pt, ccm_open(k, nonce, aad, c.ct, c.tag));
    }
}

TEST_F(LegacyAead, GcmTagControls) {
    Legacy e(EVP_aes_128_gcm()), d(EVP_aes_128_gcm());
    ASSERT_TRUE(e.start(true) && e.keys(key, random(12)));
    ASSERT_TRUE(d.start(false) && d.keys(key, random(12)));
    unsigned char tag[16] = {};
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, tag));
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag));  // none computed yet
    EXPECT_EQ(0, d.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag));
    EXPECT_EQ(0, d.ctrl(EVP_CTRL_AEAD_SET_TAG, 17, tag));
    // Below 4 bytes no tag is handed out or taken: the mode checks none that
    // short, so a sealed message could never open.
    for (int n : {1, 3}) EXPECT_EQ(0, d.ctrl(EVP_CTRL_AEAD_SET_TAG, n, tag)) << n;
    EXPECT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_TAG, 4, tag));
    bytes sealed;
    // The final step computes the tag, so from here on a request is judged by its length alone.
    ASSERT_TRUE(e.text(random(20), sealed) && e.final_());
    for (int n : {1, 3}) EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_GET_TAG, n, tag)) << n;
    EXPECT_EQ(1, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 4, tag));
    // A decrypting final without a tag fails.
    Legacy d2(EVP_aes_128_gcm());
    ASSERT_TRUE(d2.start(false) && d2.keys(key, random(12)));
    bytes out;
    // Decrypting the text succeeds without an expected tag; only the final step notices that there
    // is nothing to compare with.
    ASSERT_TRUE(d2.text(random(20), out));
    EXPECT_FALSE(d2.final_());
    ERR_clear_queue();
}

TEST_F(LegacyAead, GcmFixedAndGeneratedIv) {
    Legacy e(EVP_aes_128_gcm());
    ASSERT_TRUE(e.start(true) && e.keys(key, {}));
    unsigned char fixed[12] = {1, 2, 3, 4, 5};
    // At least 4 fixed bytes, and 8 invocation bytes left.
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 5, fixed));
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 3, fixed));
    // The whole IV (argument -1): the invocation part counts up as a 64-bit
    // big-endian number, carrying inside its 8 bytes only.
    std::memcpy(fixed + 4, "\x00\x00\x00\x00\x00\x00\x00\xff", 8);
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, -1, fixed));
    unsigned char got[12];
    // Generation hands out the current IV and then counts up, so the first result equals the IV
    // just set.
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_GCM_IV_GEN, 12, got));
    EXPECT_EQ(0, std::memcmp(got, fixed, 12));
    // A request for 8 bytes returns the last 8 of the IV, the invocation part: ff plus one carries
    // into the next byte and gives 01 00.
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_GCM_IV_GEN, 8, got));
    EXPECT_EQ(0, std::memcmp(got, "\x00\x00\x00\x00\x00\x00\x01\x00", 8));
    std::memset(fixed + 4, 0xff, 8);
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, -1, fixed));
    // This first result still holds the eight ff bytes and is overwritten. The second shows the
    // wrap to zero with the fixed bytes 1 2 3 4 unchanged.
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_GCM_IV_GEN, 12, got));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_GCM_IV_GEN, 12, got));
    EXPECT_EQ(0, std::memcmp(got, "\x01\x02\x03\x04\x00\x00\x00\x00\x00\x00\x00\x00", 12));
}

// The invocation part a decrypting peer sets can replace bytes inside the
// IV only: an argument outside 1 to the IV length is refused.
TEST_F(LegacyAead, GcmInverseIvIsBounded) {
    Legacy d(EVP_aes_128_gcm());
    ASSERT_TRUE(d.start(false) && d.keys(key, {}));
    // Sized for the largest length tried below, so the pointer stays valid for 64 bytes.
    unsigned char iv[64] = {9, 9, 9, 9};
    ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, -1, iv));
    for (int bad : {0, -1, 13, 64}) EXPECT_EQ(0, d.ctrl(EVP_CTRL_GCM_SET_IV_INV, bad, iv)) << bad;
    EXPECT_EQ(1, d.ctrl(EVP_CTRL_GCM_SET_IV_INV, 12, iv));
    EXPECT_EQ(1, d.ctrl(EVP_CTRL_GCM_SET_IV_INV, 1, iv));
    Legacy e(EVP_aes_128_gcm());
    ASSERT_TRUE(e.start(true) && e.keys(key, {}));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, -1, iv));
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_GCM_SET_IV_INV, 8, iv));  // encrypting
}

TEST_F(LegacyAead, GcmLongNonceAndCopy) {
    const bytes iv = random(64), aad = random(9), pt = random(50);
    Legacy e(EVP_aes_128_gcm());
    ASSERT_TRUE(e.start(true));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 64, nullptr));
    // Key and IV arrive in separate calls. An IV that is not 12 bytes long is hashed under the key
    // to form the counter block, so the key has to be in place first.
    ASSERT_TRUE(e.keys(key, {}));
    ASSERT_TRUE(e.keys({}, iv));
    ASSERT_TRUE(e.aad(aad));
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
    // Copied after the additional data and before the text, so the copy must carry the running
    // hash and counter. The original then moves on first, and shared state would make the copy's
    // ciphertext or tag differ.
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy, e.ctx));
    bytes a, b(pt.size());
    ASSERT_TRUE(e.text(pt, a));
    int n = 0;
    ASSERT_EQ(1, EVP_CipherUpdate(copy, b.data(), &n, pt.data(), static_cast<int>(pt.size())));
    EXPECT_EQ(a, b);
    unsigned char t1[16], t2[16], fin[16];
    ASSERT_TRUE(e.final_());
    ASSERT_EQ(1, EVP_CipherFinal_ex(copy, fin, &n));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, t1));
    ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(copy, EVP_CTRL_AEAD_GET_TAG, 16, t2));
    EXPECT_EQ(0, std::memcmp(t1, t2, 16));
    EVP_CIPHER_CTX_free(copy);
    Sealed s = gcm_seal(key, iv, aad, pt);
    EXPECT_EQ(s.ct, a);
    EXPECT_EQ(0, std::memcmp(s.tag.data(), t1, 16));
}


TEST_F(LegacyAead, GcmTlsRecords) {
    unsigned char iv[12];
    for (auto &b : iv) b = static_cast<unsigned char>(rng());
    Legacy e(EVP_aes_128_gcm()), d(EVP_aes_128_gcm());
    ASSERT_TRUE(e.start(true) && e.keys(key, {}));
    ASSERT_TRUE(d.start(false) && d.keys(key, {}));
    // The sender sets the whole IV, since it generates the invocation part. The receiver sets only
    // the 4 fixed bytes and takes the other 8 from the front of each record.
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, -1, iv));
    ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 4, iv));
    bytes h = tls_header(1, 7);
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
    // One byte short of the 24 a sealed record needs at least: 8 explicit IV bytes and a 16-byte
    // tag. The sender's limit above is the 8 explicit bytes alone.
    h = tls_header(1, 23);
    EXPECT_EQ(0, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
    for (size_t plen : {0u, 1u, 64u, 65u}) {
        SCOPED_TRACE(plen);
        const bytes payload = random(plen);
        // Layout: 8 bytes of explicit IV, the payload, then the tag. The record is processed in
        // place, and sealing fills in both ends.
        bytes rec(8 + plen + 16);
        if (!payload.empty()) std::memcpy(rec.data() + 8, payload.data(), plen);
        h = tls_header(plen, 8 + plen);  // the sender's header: no tag yet
        ASSERT_EQ(16, e.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
        ASSERT_EQ(static_cast<int>(rec.size()),
                  EVP_Cipher(e.ctx, rec.data(), rec.data(), static_cast<unsigned int>(rec.size())));
        bytes full(iv, iv + 4);
        full.insert(full.end(), rec.begin(), rec.begin() + 8);
        // The streaming form authenticates the header with the bare payload length. For a 65-byte
        // payload the sender's header says 73 and the receiver's 89, and both must be reduced to
        // 65 for the tags to match.
        Sealed s = gcm_seal(key, full, tls_header(plen, plen), payload);
        EXPECT_EQ(s.ct, bytes(rec.begin() + 8, rec.end() - 16));
        EXPECT_EQ(s.tag, bytes(rec.end() - 16, rec.end()));

        bytes open = rec;
        h = tls_header(plen, rec.size());
        ASSERT_EQ(16, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
        // Opening returns the payload length, while sealing returned the length of the whole
        // record.
        ASSERT_EQ(static_cast<int>(plen),
                  EVP_Cipher(d.ctx, open.data(), open.data(), static_cast<unsigned int>(open.size())));
        EXPECT_EQ(payload, bytes(open.begin() + 8, open.end() - 16));
        open = rec;
        open[rec.size() - 1] ^= 1;
        ASSERT_EQ(16, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
        EXPECT_EQ(-1, EVP_Cipher(d.ctx, open.data(), open.data(), static_cast<unsigned int>(open.size())));
        EXPECT_EQ(bytes(plen, 0), bytes(open.begin() + 8, open.end() - 16));
    }
    ERR_clear_queue();
}

TEST_F(LegacyAead, CcmControls) {
    Legacy e(EVP_aes_128_ccm());
    ASSERT_TRUE(e.start(true));
    for (int m = 4; m <= 16; m += 2) EXPECT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_TAG, m, nullptr)) << m;
    for (int m : {5, 18, 2}) EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_TAG, m, nullptr)) << m;
    unsigned char t[16] = {};
    // The length 8 is valid, so it is the non-null pointer that gets this refused.
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_TAG, 8, t));  // a tag while encrypting
    for (int n = 7; n <= 13; ++n) {
        EXPECT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, n, nullptr)) << n;
        int got = 0;
        EXPECT_EQ(1, e.ctrl(EVP_CTRL_GET_IVLEN, 0, &got));
        EXPECT_EQ(n, got);
    }
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 6, nullptr));
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 14, nullptr));
    bytes h = tls_header(0, 7);
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
    EXPECT_EQ(0, e.ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 5, t));
}

TEST_F(LegacyAead, CcmOrderAndRefusedTag) {
    const bytes nonce = random(12), aad = random(10), pt = random(40);
    {
        // Additional data before the length fails, except an empty piece.
        Legacy e(EVP_aes_128_ccm());
        ASSERT_TRUE(e.start(true));
        ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        ASSERT_TRUE(e.keys(key, nonce));
        int n = 0;
        // The pointer is non-null on purpose: a null input would turn this into a length
        // declaration and change what the next call tests.
        EXPECT_EQ(1, EVP_CipherUpdate(e.ctx, nullptr, &n, aad.data(), 0));
        EXPECT_FALSE(e.aad(aad));
        ERR_clear_queue();
    }
    Sealed s = ccm_seal(key, nonce, aad, pt, 16);
    EXPECT_EQ(pt, ccm_open(key, nonce, aad, s.ct, s.tag));
    bool zeroed = false;
    s.tag[3] ^= 1;
    EXPECT_FALSE(ccm_open(key, nonce, aad, s.ct, s.tag, &zeroed));
    EXPECT_TRUE(zeroed);
}

TEST_F(LegacyAead, CcmRfc3610Packet1) {
    // The 13-byte nonce is the longest CCM takes and leaves 2 bytes for the length field. The
    // 23-byte text is one full block and a 7-byte tail.
    const bytes k = vec::from_hex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"), nonce = vec::from_hex("00000003020100a0a1a2a3a4a5"),
                aad = vec::from_hex("0001020304050607"), pt = vec::from_hex("08090a0b0c0d0e0f101112131415161718191a1b1c1d1e");
    Sealed s = ccm_seal(k, nonce, aad, pt, 8);
    EXPECT_EQ(vec::from_hex("588c979a61c663d2f066d0c2c0f989806d5f6b61dac384"), s.ct);
    EXPECT_EQ(vec::from_hex("17e8d12cfdf926e0"), s.tag);
}

TEST_F(LegacyAead, CcmTlsRecords) {
    unsigned char fixed[4];
    for (auto &b : fixed) b = static_cast<unsigned char>(rng());
    Legacy e(EVP_aes_128_ccm()), d(EVP_aes_128_ccm());
    for (Legacy *l : {&e, &d}) {
        ASSERT_TRUE(l->start(l == &e));
        ASSERT_EQ(1, l->ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        // The decrypting side also sets only the length here, because the tag itself arrives at
        // the end of each record.
        ASSERT_EQ(1, l->ctrl(EVP_CTRL_AEAD_SET_TAG, 8, nullptr));
        ASSERT_TRUE(l->keys(key, {}));
        ASSERT_EQ(1, l->ctrl(EVP_CTRL_AEAD_SET_IV_FIXED, 4, fixed));
    }
    for (size_t plen : {0u, 1u, 64u, 65u}) {
        SCOPED_TRACE(plen);
        // Eight distinct bytes make a misplaced or reversed sequence number visible. Adding at
        // most 65 changes only the last byte, from A7 up to E8, without a carry.
        const uint64_t seq = 0xA0A1A2A3A4A5A6A7ull + plen;
        const bytes payload = random(plen);
        bytes rec(8 + plen + 8);
        if (!payload.empty()) std::memcpy(rec.data() + 8, payload.data(), plen);
        bytes h = tls_header(seq, 8 + plen);
        ASSERT_EQ(8, e.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
        ASSERT_EQ(static_cast<int>(rec.size()),
                  EVP_Cipher(e.ctx, rec.data(), rec.data(), static_cast<unsigned int>(rec.size())));
        bytes full(fixed, fixed + 4);
        // The explicit nonce part is the sequence number from the first 8 header bytes, where the
        // GCM sender uses its own invocation counter. The check below confirms that sealing wrote
        // it to the front of the record.
        full.insert(full.end(), h.begin(), h.begin() + 8);
        Sealed s = ccm_seal(key, full, tls_header(seq, plen), payload, 8);
        EXPECT_EQ(bytes(h.begin(), h.begin() + 8), bytes(rec.begin(), rec.begin() + 8));
        EXPECT_EQ(s.ct, bytes(rec.begin() + 8, rec.end() - 8));
        EXPECT_EQ(s.tag, bytes(rec.end() - 8, rec.end()));

        bytes dh = tls_header(seq, rec.size()), open = rec;
        ASSERT_EQ(8, d.ctrl(EVP_CTRL_AEAD_TLS1_AAD, 13, dh.data()));
        ASSERT_EQ(static_cast<int>(plen),
                  EVP_Cipher(d.ctx, open.data(), open.data(), static_cast<unsigned int>(open.size())));
        EXPECT_EQ(payload, bytes(open.begin() + 8, open.end() - 8));
        open = rec;
        // Byte 8 is the first after the explicit nonce: ciphertext when there is a payload, and
        // the first tag byte when plen is 0. Either way the record must be refused and its payload
        // area zeroed.
        open[8] ^= 0x10;
        EXPECT_EQ(-1, EVP_Cipher(d.ctx, open.data(), open.data(), static_cast<unsigned int>(open.size())));
        EXPECT_EQ(bytes(plen, 0), bytes(open.begin() + 8, open.end() - 8));
    }
    ERR_clear_queue();
}

}  // namespace

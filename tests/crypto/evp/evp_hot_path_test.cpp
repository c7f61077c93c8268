// The per-call paths allocate nothing: an update on a digest or cipher
// context whose method is bound, a fetch that the query cache answers, and
// the calls of a record layer on the default provider's ciphers (re-init
// with a new IV, additional data, tag get and set) and digests (init, update,
// final).  The library's allocator is replaced by a counting one.

#include "evp_test_util.h"

#include "dravik/crypto.h"
#include "dravik/params.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace evptest;

namespace {

size_t g_allocations = 0;

void *counting_alloc(size_t n, const char *, int) {
    g_allocations++;
    return std::malloc(n);
}
void *counting_resize(void *p, size_t n, const char *, int) {
    g_allocations++;
    return std::realloc(p, n);
}
void plain_free(void *p, const char *, int) { std::free(p); }

class HotPathTest : public vnrtest::UnitTest {};

TEST_F(HotPathTest, UpdatesAndACachedFetchAllocateNothing) {
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, plain_free));
    VNR_PROVIDER *prov = load(nullptr, kName, provider_init);
    ASSERT_NE(nullptr, prov);
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    ASSERT_TRUE(md && mctx && cipher && cctx);
    const unsigned char key[16] = {1}, iv[16] = {2};
    ASSERT_EQ(1, EVP_DigestInit_ex(mctx, md, nullptr));
    ASSERT_EQ(1, EVP_EncryptInit_ex(cctx, cipher, nullptr, key, iv));
    // Warm the cache under a second spelling as well.
    EVP_MD_free(EVP_MD_fetch(nullptr, "SHA2-256", ""));

    unsigned char in[1000] = {0}, out[1016];
    const size_t before = g_allocations;
    ASSERT_GT(before, 0u) << "the counting allocator is not in use";
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(1, EVP_DigestUpdate(mctx, in, 1 + static_cast<size_t>(i) * 7));
        int outl = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(cctx, out, &outl, in, 1 + i * 9));
        EVP_MD *again = EVP_MD_fetch(nullptr, i % 2 ? "SHA256" : "SHA2-256", i % 2 ? nullptr : "");
        ASSERT_EQ(md, again);
        EVP_MD_free(again);
    }
    EXPECT_EQ(before, g_allocations);

    EVP_CIPHER_CTX_free(cctx);
    EVP_CIPHER_free(cipher);
    EVP_MD_CTX_free(mctx);
    EVP_MD_free(md);
    VNR_PROVIDER_unload(prov);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// ---- a record layer's calls on the default provider ------------------------------

using Bytes = std::vector<unsigned char>;

struct RecordCase {
    const char *cipher;
    size_t ivlen;
    bool aead;
    bool no_padding;
    size_t padding;  // bytes the sealed text has over the plain one
};

// One message on a context whose key is set: re-init with the IV only
// (neither record nor key), the additional data, the text, the tag.
bool seal_again(EVP_CIPHER_CTX *ctx, const RecordCase &c, const unsigned char *iv, const Bytes &in, Bytes &out,
                unsigned char tag[16]) {
    static const unsigned char aad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0x17, 3, 3, 0, 32};
    out.assign(in.size() + 16, 0);
    int l1 = 0, l2 = 0, la = 0;
    if (EVP_EncryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr) != 1) return false;
    if (c.aead && EVP_EncryptUpdate(ctx, nullptr, &la, aad, sizeof aad) != 1) return false;
    if (EVP_EncryptUpdate(ctx, out.data(), &l1, in.data(), static_cast<int>(in.size())) != 1) return false;
    if (EVP_EncryptFinal_ex(ctx, out.data() + l1, &l2) != 1) return false;
    out.resize(static_cast<size_t>(l1 + l2));
    return !c.aead || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
}

bool open_again(EVP_CIPHER_CTX *ctx, const RecordCase &c, const unsigned char *iv, const Bytes &in, Bytes &out,
                unsigned char tag[16]) {
    static const unsigned char aad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0x17, 3, 3, 0, 32};
    out.assign(in.size() + 16, 0);
    int l1 = 0, l2 = 0, la = 0;
    if (EVP_DecryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr) != 1) return false;
    if (c.aead && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag) != 1) return false;
    if (c.aead && EVP_DecryptUpdate(ctx, nullptr, &la, aad, sizeof aad) != 1) return false;
    if (EVP_DecryptUpdate(ctx, out.data(), &l1, in.data(), static_cast<int>(in.size())) != 1) return false;
    if (EVP_DecryptFinal_ex(ctx, out.data() + l1, &l2) != 1) return false;
    out.resize(static_cast<size_t>(l1 + l2));
    return true;
}

// A context keyed once (the IV length and padding set before the key).
EVP_CIPHER_CTX *keyed(const EVP_CIPHER *cipher, const RecordCase &c, int enc, const unsigned char *key) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, enc, nullptr) != 1) return ctx;
    if (c.no_padding) EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherInit_ex2(ctx, nullptr, key, nullptr, enc, nullptr);
    return ctx;
}

TEST_F(HotPathTest, RecordLayerCallsAllocateNothingAndMatchFreshContexts) {
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, plain_free));
    const RecordCase cases[] = {
        {"AES-128-GCM", 12, true, false, 0},  {"AES-256-GCM", 12, true, false, 0},
        {"AES-128-CBC", 16, false, true, 0},  {"AES-128-CBC", 16, false, false, 16},
        {"AES-128-CTR", 16, false, false, 0}, {"AES-256-ECB", 0, false, true, 0},
    };
    unsigned char key[32];
    for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(0x40 + i);
    const Bytes text(48, 0x5a);
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + (c.no_padding ? " without padding" : ""));
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, c.cipher, nullptr);
        ASSERT_NE(nullptr, cipher);
        EVP_CIPHER_CTX *enc = keyed(cipher, c, 1, key), *dec = keyed(cipher, c, 0, key);
        ASSERT_TRUE(enc && dec);
        Bytes sealed, opened;
        unsigned char iv[16] = {0}, tag[16] = {0};
        ASSERT_TRUE(seal_again(enc, c, c.ivlen ? iv : nullptr, text, sealed, tag));
        for (int msg = 0; msg < 8; msg++) {
            const size_t before = g_allocations;
            iv[15] = static_cast<unsigned char>(msg);
            iv[11] = static_cast<unsigned char>(msg);  // the last byte of a 12-byte nonce
            ASSERT_TRUE(seal_again(enc, c, c.ivlen ? iv : nullptr, text, sealed, tag));
            ASSERT_TRUE(open_again(dec, c, c.ivlen ? iv : nullptr, sealed, opened, tag));
            EXPECT_EQ(before, g_allocations) << "message " << msg;
            EXPECT_EQ(text, opened);
            EXPECT_EQ(text.size() + c.padding, sealed.size());
            // The same message through a context made for it alone.
            EVP_CIPHER_CTX *fresh = keyed(cipher, c, 1, key);
            Bytes once;
            unsigned char once_tag[16] = {0};
            ASSERT_TRUE(seal_again(fresh, c, c.ivlen ? iv : nullptr, text, once, once_tag));
            EVP_CIPHER_CTX_free(fresh);
            EXPECT_EQ(once, sealed);
            EXPECT_TRUE(!c.aead || std::memcmp(once_tag, tag, 16) == 0);
        }
        // Given the record again, the context starts afresh: the key has to
        // come again, and the padding switch holds for the new provider
        // context as well.
        ASSERT_EQ(1, EVP_EncryptInit_ex2(enc, cipher, key, c.ivlen ? iv : nullptr, nullptr));
        Bytes again;
        ASSERT_TRUE(seal_again(enc, c, c.ivlen ? iv : nullptr, text, again, tag));
        EXPECT_EQ(sealed, again);
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        EVP_CIPHER_free(cipher);
    }
}

// The whole message through a context made for it alone.
Bytes one_shot(const EVP_CIPHER *cipher, int enc, bool padding, const unsigned char *key, const unsigned char *iv,
               const Bytes &in) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 16);
    int l1 = 0, l2 = 0;
    const bool ok = ctx && EVP_CipherInit_ex2(ctx, cipher, key, iv, enc, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &l1, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + l1, &l2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? static_cast<size_t>(l1 + l2) : 0);
    return out;
}

// Pieces of one message after a re-init with a new IV; the length given out,
// or -1 when a step fails.
int pieces(EVP_CIPHER_CTX *ctx, const unsigned char *iv, const Bytes &in, std::initializer_list<size_t> cuts,
           Bytes &out) {
    out.assign(in.size() + 32, 0);
    if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr) != 1) return -1;
    size_t at = 0, total = 0;
    for (size_t cut : cuts) {
        int n = 0;
        if (EVP_CipherUpdate(ctx, out.data() + total, &n, in.data() + at, static_cast<int>(cut)) != 1) return -1;
        at += cut;
        total += static_cast<size_t>(n);
    }
    int n = 0;
    if (EVP_CipherFinal_ex(ctx, out.data() + total, &n) != 1) return -1;
    out.resize(total + static_cast<size_t>(n));
    return static_cast<int>(out.size());
}

// A reused context's record-layer case (whole blocks, nothing buffered, no
// padding) gives way to the general steps whenever the context leaves it:
// bytes buffered after a whole-block update, the padding switched on and
// off between messages, a final refused for leftover bytes, and a direction
// whose key schedule the context does not have.
TEST_F(HotPathTest, TheRecordLayerCaseFollowsTheContext) {
    unsigned char key[16], iv[16];
    for (int i = 0; i < 16; i++) key[i] = static_cast<unsigned char>(0x20 + i), iv[i] = static_cast<unsigned char>(i);
    Bytes text(48);
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<unsigned char>(7 * i + 1);
    for (const char *name : {"AES-128-CBC", "AES-128-ECB", "AES-128-CTR"}) {
        SCOPED_TRACE(name);
        // The block modes (a padding, a schedule for each direction).
        const bool cbc = std::strcmp(name, "AES-128-CTR") != 0;
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, cipher);
        const Bytes sealed = one_shot(cipher, 1, false, key, iv, text);
        ASSERT_EQ(text.size(), sealed.size());
        for (int enc : {1, 0}) {
            SCOPED_TRACE(enc ? "encrypting" : "decrypting");
            const Bytes &in = enc ? text : sealed, &want = enc ? sealed : text;
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, key, iv, enc, nullptr));
            ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
            Bytes out;
            EXPECT_EQ(48, pieces(ctx, iv, in, {48}, out));
            EXPECT_EQ(want, out);
            // Whole blocks first, then bytes left buffered, then the rest.
            EXPECT_EQ(48, pieces(ctx, iv, in, {16, 5, 11, 16}, out));
            EXPECT_EQ(want, out);
            EXPECT_EQ(48, pieces(ctx, iv, in, {32, 16}, out));
            EXPECT_EQ(want, out);
            if (cbc) {
                // A final with leftover bytes is refused; the next message
                // starts clean.
                EXPECT_EQ(-1, pieces(ctx, iv, in, {16, 5}, out));
                EXPECT_NE(0u, ERR_peek_oldest_code());
                ERR_clear_queue();
                EXPECT_EQ(48, pieces(ctx, iv, in, {48}, out));
                EXPECT_EQ(want, out);
                // The padding on for one message, off again for the next.
                const Bytes padded_in = enc ? text : one_shot(cipher, 1, true, key, iv, text);
                const Bytes padded_want = enc ? one_shot(cipher, 1, true, key, iv, text) : text;
                ASSERT_EQ(64u, (enc ? padded_want : padded_in).size());
                ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 1));
                EXPECT_EQ(static_cast<int>(padded_want.size()),
                          pieces(ctx, iv, padded_in, {padded_in.size()}, out));
                EXPECT_EQ(padded_want, out);
                ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
                EXPECT_EQ(48, pieces(ctx, iv, in, {48}, out));
                EXPECT_EQ(want, out);
            }
            // The other direction without a key: AES-CBC's and ECB's
            // decryption schedule cannot encrypt (nor the reverse), so the update is
            // refused until the key comes again; CTR's one schedule serves
            // both.  Back in the first direction, the schedule serves again.
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, enc ? 0 : 1, nullptr));
            int n = 0;
            Bytes other(64);
            EXPECT_EQ(cbc ? 0 : 1, EVP_CipherUpdate(ctx, other.data(), &n, in.data(), 48));
            ERR_clear_queue();
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, enc, nullptr));
            EXPECT_EQ(48, pieces(ctx, iv, in, {48}, out));
            EXPECT_EQ(want, out);
            EVP_CIPHER_CTX_free(ctx);
        }
        EVP_CIPHER_free(cipher);
    }
}

// The first of two entries of one name counts, as VNR_PARAM_find_const
// finds it; a later one is not taken.
TEST_F(HotPathTest, TheFirstOfTwoEntriesOfANameCounts) {
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(nullptr, cipher);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const unsigned char key[16] = {7}, iv[16] = {9};
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, cipher, key, iv, nullptr));
    unsigned int off = 0, on = 1;
    const VNR_PARAM p[] = {VNR_PARAM_make_uint("padding", &off), VNR_PARAM_make_uint("padding", &on),
                           VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(ctx, p));
    unsigned int got = 7;
    VNR_PARAM q[] = {VNR_PARAM_make_uint("padding", &got), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_CIPHER_CTX_get_params(ctx, q));
    EXPECT_EQ(0u, got);
    // A fixed IV length may be repeated, not changed; a key length likewise.
    size_t ivlen = 16, bad = 12;
    const VNR_PARAM same[] = {VNR_PARAM_make_size_t("ivlen", &ivlen), VNR_PARAM_make_end()};
    const VNR_PARAM other[] = {VNR_PARAM_make_size_t("ivlen", &bad), VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_params(ctx, same));
    EXPECT_EQ(0, EVP_CIPHER_CTX_set_params(ctx, other));
    ERR_clear_queue();
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

TEST_F(HotPathTest, DigestRestartsAllocateNothingAndSizesFollowTheDigest) {
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, plain_free));
    EVP_MD *sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr), *sha512 = EVP_MD_fetch(nullptr, "SHA2-512", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_TRUE(sha256 && sha512 && ctx);
    const unsigned char msg[3] = {'a', 'b', 'c'};
    // SHA-256("abc"), FIPS 180-4 example.
    const std::string want = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    unsigned char out[64];
    unsigned int len = 0;
    ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, sha256, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(ctx, msg, 3));
    ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &len));
    const size_t before = g_allocations;
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, sha256, nullptr));
        ASSERT_EQ(1, EVP_DigestUpdate(ctx, msg, 3));
        ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &len));
        ASSERT_EQ(32u, len);
        EXPECT_EQ(want, hex(out, len));
    }
    EXPECT_EQ(before, g_allocations);
    // Another digest in the same context: its own size.
    ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, sha512, nullptr));
    EXPECT_EQ(64, EVP_MD_CTX_get_size_ex(ctx));
    ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &len));
    EXPECT_EQ(64u, len);
    ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, sha256, nullptr));
    EXPECT_EQ(32, EVP_MD_CTX_get_size_ex(ctx));
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(sha256);
    EVP_MD_free(sha512);
}

// The one-shot digest of the built-in SHA-1 and SHA-2 digests allocates
// nothing and gives what a context gives, for an empty message, a short one
// and one of several blocks with a tail.
TEST_F(HotPathTest, OneShotShaDigestsAllocateNothing) {
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, plain_free));
    std::vector<unsigned char> msg(1000);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<unsigned char>(i * 37 + 11);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_NE(nullptr, ctx);
    for (const char *name : {"SHA1", "SHA2-224", "SHA2-256", "SHA2-256/192", "SHA2-384", "SHA2-512", "SHA2-512/224",
                             "SHA2-512/256"}) {
        EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, md) << name;
        for (size_t n : {size_t{0}, size_t{3}, msg.size()}) {
            unsigned char want[64], got[64];
            unsigned int wantlen = 0, gotlen = 0;
            ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, md, nullptr));
            ASSERT_EQ(1, EVP_DigestUpdate(ctx, msg.data(), n));
            ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, want, &wantlen));
            const size_t before = g_allocations;
            ASSERT_EQ(1, EVP_Digest(msg.data(), n, got, &gotlen, md, nullptr)) << name;
            EXPECT_EQ(before, g_allocations) << name;
            ASSERT_EQ(static_cast<unsigned int>(EVP_MD_get_size(md)), gotlen) << name;
            EXPECT_EQ(hex(want, wantlen), hex(got, gotlen)) << name << " " << n;
        }
        EVP_MD_free(md);
    }
    EVP_MD_CTX_free(ctx);
}

}  // namespace

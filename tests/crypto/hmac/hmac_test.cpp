// HMAC: the published vectors (Botan's file, RFC 2202, Wycheproof) through
// the HMAC context, the one-shot and the provider MAC; the context's keying,
// restart and refusal rules; the one-shot MAC of the front end against the
// context forms; and HMAC-SHA-256 and HMAC-SHA-512 against nettle on random
// keys and messages (the provider MAC under every block-function row, with
// restarts and copies mid-message).

#include "mac_kdf_fixture.h"
#include "vectors.h"

#include "dravik/hmac.h"
#include "prov/proverr.h"

#include <functional>
#include <map>
#include <random>
#include <set>

#if defined(VNR_HAVE_NETTLE) && __has_include(<nettle/hmac.h>)
#include <nettle/hmac.h>
#include "impl_rows.h"
#include "dravik/init.h"
#include "internal/sha.h"
#define VNR_TEST_NETTLE 1
#endif

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

using HmacTest = MacKdfTest;

// Every group whose digest the providers offer runs three ways; the groups
// of digests not offered yet are named in the output.
TEST_F(HmacTest, BotanVectorsThroughContextOneShotAndProvider) {
    std::set<std::string> missing;
    int ran = 0;
    vectors::run_botan("botan/mac/hmac.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}}, [&](const vectors::botan_record &r) {
        const std::string md_name = group_digest(r.group());
        if (!have_digest(md_name.c_str())) {
            missing.insert(md_name);
            return;
        }
        ++ran;
        const bytes key = r.bytes("Key"), in = r.bytes("In"), out = r.bytes("Out");
        EVP_MD *md = EVP_MD_fetch(nullptr, md_name.c_str(), nullptr);
        ASSERT_NE(nullptr, md);
        HMAC_CTX *ctx = HMAC_CTX_new();
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        ASSERT_EQ(1, HMAC_Init_ex(ctx, key.data(), static_cast<int>(key.size()), md, nullptr));
        // Fed in two pieces.
        ASSERT_EQ(1, HMAC_Update(ctx, in.data(), in.size() / 2));
        ASSERT_EQ(1, HMAC_Update(ctx, in.data() + in.size() / 2, in.size() - in.size() / 2));
        ASSERT_EQ(1, HMAC_Final(ctx, mac, &len));
        EXPECT_EQ(hex(out.data(), out.size()), hex(mac, len));
        HMAC_CTX_free(ctx);

        len = 0;
        ASSERT_EQ(mac, HMAC(md, key.data(), static_cast<int>(key.size()), in.data(), in.size(), mac, &len));
        EXPECT_EQ(hex(out.data(), out.size()), hex(mac, len));
        EVP_MD_free(md);

        EXPECT_EQ(hex(out.data(), out.size()), mac_hex("HMAC", {utf8("digest", md_name.c_str())}, key, in));
    });
    EXPECT_GT(ran, 0);
    for (const auto &m : missing) std::cout << "[ NOTE     ] digest not offered yet, its HMAC group skipped: " << m << "\n";
}

// RFC 2202: the seven HMAC-MD5 and seven HMAC-SHA-1 test cases, through
// the provider MAC (case 5's truncated tag is the head of the full one).
TEST_F(HmacTest, Rfc2202) {
    const std::string large = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string larger = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    bytes key25;
    for (unsigned char i = 1; i <= 25; ++i) key25.push_back(i);
    auto text = [](const std::string &t) { return bytes(t.begin(), t.end()); };
    struct Case {
        bytes key, data;
        const char *md5, *sha1;
    };
    const Case cases[] = {
        {bytes(16, 0x0b), text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
        {bytes(20, 0x0b), text("Hi There"), nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {text("Jefe"), text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {bytes(16, 0xaa), bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6", nullptr},
        {bytes(20, 0xaa), bytes(50, 0xdd), nullptr, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key25, bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {bytes(16, 0x0c), text("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c", nullptr},
        {bytes(20, 0x0c), text("Test With Truncation"), nullptr, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {bytes(80, 0xaa), text(large), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {bytes(80, 0xaa), text(larger), "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        if (c.md5) {
            EXPECT_EQ(c.md5, mac_hex("HMAC", {utf8("digest", "MD5")}, c.key, c.data));
        }
        if (c.sha1) {
            EXPECT_EQ(c.sha1, mac_hex("HMAC", {utf8("digest", "SHA1")}, c.key, c.data));
        }
    }
    EXPECT_EQ("56461ef2342edc00f9bab995",
              mac_hex("HMAC", {utf8("digest", "MD5")}, bytes(16, 0x0c), text("Test With Truncation"), 12));
}

TEST_F(HmacTest, WycheproofTagsAndTruncations) {
    struct File {
        const char *path, *algorithm, *digest;
    };
    for (const File &f : {File{"wycheproof/hmac_sha1_test.json", "HMACSHA1", "SHA1"},
                          File{"wycheproof/hmac_sha256_test.json", "HMACSHA256", "SHA256"},
                          File{"wycheproof/hmac_sha512_test.json", "HMACSHA512", "SHA512"},
                          File{"wycheproof/hmac_sha3_256_test.json", "HMACSHA3-256", "SHA3-256"}}) {
        SCOPED_TRACE(f.path);
        vectors::run_wycheproof(f.path, {.algorithm = f.algorithm}, [&](const vectors::wycheproof_case &c) {
            const bytes key = c.bytes("key"), msg = c.bytes("msg"), tag = c.bytes("tag");
            const size_t tag_bytes = c.group()["tagSize"].get<size_t>() / 8;
            std::string got = mac_hex("HMAC", {utf8("digest", f.digest)}, key, msg, tag_bytes);
            const bool match = got == hex(tag.data(), tag.size());
            EXPECT_EQ(c.result() == vectors::expected::valid, match);
        });
    }
}

TEST_F(HmacTest, KeysAroundTheBlockSizeAndRestart) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(nullptr, md);
    const std::string msg = "what do ya want for nothing?";
    for (size_t keylen : {size_t{0}, size_t{63}, size_t{64}, size_t{65}, size_t{200}}) {
        SCOPED_TRACE(keylen);
        bytes key(keylen, 0xa5);
        // RFC 2104: a key longer than the block is replaced by its digest.
        bytes effective = key;
        if (keylen > 64) {
            unsigned char d[32];
            unsigned int dl;
            ASSERT_EQ(1, EVP_Digest(key.data(), key.size(), d, &dl, md, nullptr));
            effective.assign(d, d + dl);
        }
        unsigned char a[32], b[32];
        unsigned int al = 0, bl = 0;
        HMAC_CTX *ctx = HMAC_CTX_new();
        // A zero-length key with a non-null pointer is a key.
        ASSERT_EQ(1, HMAC_Init_ex(ctx, key.empty() ? msg.data() : static_cast<const void *>(key.data()),
                                  static_cast<int>(key.size()), md, nullptr));
        ASSERT_EQ(1, HMAC_Update(ctx, reinterpret_cast<const unsigned char *>(msg.data()), msg.size()));
        ASSERT_EQ(1, HMAC_Final(ctx, a, &al));
        ASSERT_EQ(1, HMAC_Init_ex(ctx, effective.empty() ? msg.data() : static_cast<const void *>(effective.data()),
                                  static_cast<int>(effective.size()), md, nullptr));
        ASSERT_EQ(1, HMAC_Update(ctx, reinterpret_cast<const unsigned char *>(msg.data()), msg.size()));
        ASSERT_EQ(1, HMAC_Final(ctx, b, &bl));
        EXPECT_EQ(hex(a, al), hex(b, bl));
        // A restart with null key and digest (or the current digest) gives
        // the same MAC again.
        for (const EVP_MD *again : {static_cast<const EVP_MD *>(nullptr), static_cast<const EVP_MD *>(md)}) {
            ASSERT_EQ(1, HMAC_Init_ex(ctx, nullptr, 0, again, nullptr));
            ASSERT_EQ(1, HMAC_Update(ctx, reinterpret_cast<const unsigned char *>(msg.data()), msg.size()));
            ASSERT_EQ(1, HMAC_Final(ctx, b, &bl));
            EXPECT_EQ(hex(a, al), hex(b, bl));
        }
        HMAC_CTX_free(ctx);
    }
    EVP_MD_free(md);
}

TEST_F(HmacTest, RefusedKeyingLeavesTheContextAsItWas) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    EVP_MD *xof = EVP_MD_fetch(nullptr, "TESTXOF", nullptr);
    ASSERT_NE(nullptr, md);
    ASSERT_NE(nullptr, xof);
    HMAC_CTX *ctx = HMAC_CTX_new();
    unsigned char out[32];
    unsigned int len = 0;
    // Never keyed: no restart, no update, no final, size 0.
    EXPECT_EQ(0, HMAC_Init_ex(ctx, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(0, HMAC_Update(ctx, out, 1));
    EXPECT_EQ(0, HMAC_Final(ctx, out, &len));
    EXPECT_EQ(0u, HMAC_size(ctx));
    EXPECT_EQ(nullptr, HMAC_CTX_get_md(ctx));

    const unsigned char key[] = "key";
    ASSERT_EQ(1, HMAC_Init_ex(ctx, key, 3, md, nullptr));
    // A new digest needs a key; a negative length is refused.
    EXPECT_EQ(0, HMAC_Init_ex(ctx, nullptr, 0, xof, nullptr));
    EXPECT_EQ(0, HMAC_Init_ex(ctx, key, -1, xof, nullptr));
    EXPECT_EQ(0, HMAC_Init_ex(ctx, key, -1, md, nullptr));
    EXPECT_EQ(md, HMAC_CTX_get_md(ctx));
    EXPECT_EQ(32u, HMAC_size(ctx));
    // The context still computes HMAC-SHA-256 under "key" (RFC 4231-style check
    // against a fresh context).
    ASSERT_EQ(1, HMAC_Init_ex(ctx, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(1, HMAC_Update(ctx, key, 3));
    ASSERT_EQ(1, HMAC_Final(ctx, out, &len));
    unsigned char ref[32];
    HMAC(md, key, 3, key, 3, ref, nullptr);
    EXPECT_EQ(hex(ref, 32), hex(out, len));
    // An extendable-output digest is refused.
    EXPECT_EQ(0, HMAC_Init_ex(ctx, key, 3, xof, nullptr));
    HMAC_CTX_free(ctx);
    ERR_clear_queue();
    EVP_MD_free(xof);
    EVP_MD_free(md);
}

TEST_F(HmacTest, CopyMidMessageAndStaticOneShotBuffer) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(nullptr, md);
    const unsigned char key[] = "Jefe", data[] = "what do ya want for nothing?";
    // RFC 4231 test case 2.
    const char *kExpected = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    HMAC_CTX *a = HMAC_CTX_new(), *b = HMAC_CTX_new();
    ASSERT_EQ(1, HMAC_Init_ex(a, key, 4, md, nullptr));
    ASSERT_EQ(1, HMAC_Update(a, data, 10));
    ASSERT_EQ(1, HMAC_CTX_copy(b, a));
    for (HMAC_CTX *c : {a, b}) {
        unsigned char out[32];
        unsigned int len;
        ASSERT_EQ(1, HMAC_Update(c, data + 10, 18));
        ASSERT_EQ(1, HMAC_Final(c, out, &len));
        EXPECT_EQ(kExpected, hex(out, len));
    }
    HMAC_CTX_free(a);
    HMAC_CTX_free(b);

    // Without an output buffer the one-shot writes its own, which the next
    // such call overwrites.
    unsigned int len = 0;
    unsigned char *first = HMAC(md, key, 4, data, 28, nullptr, &len);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(kExpected, hex(first, len));
    unsigned char *second = HMAC(md, key, 3, data, 28, nullptr, &len);
    EXPECT_EQ(first, second);
    EXPECT_NE(kExpected, hex(second, len));
    // A negative key length is refused.
    EXPECT_EQ(nullptr, HMAC(md, key, -1, data, 28, nullptr, &len));
    EVP_MD_free(md);
}

TEST_F(HmacTest, OneShotMacEqualsTheContextForms) {
    const bytes key = unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    const std::string data = "Hi There";
    const char *kRfc4231Case1 = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
    unsigned char out[32];
    size_t outlen = 0;
    ASSERT_EQ(out, EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                             reinterpret_cast<const unsigned char *>(data.data()), data.size(), out, sizeof out,
                             &outlen));
    EXPECT_EQ(kRfc4231Case1, hex(out, outlen));
    EXPECT_EQ(kRfc4231Case1, mac_hex("HMAC", {utf8("digest", "SHA256")}, key, bytes(data.begin(), data.end())));
    // Without a buffer: a new one of exactly the MAC size.
    unsigned char *mine = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                                    reinterpret_cast<const unsigned char *>(data.data()), data.size(), nullptr, 0,
                                    &outlen);
    ASSERT_NE(nullptr, mine);
    EXPECT_EQ(32u, outlen);
    EXPECT_EQ(kRfc4231Case1, hex(mine, outlen));
    CRYPTO_dealloc(mine, __FILE__, __LINE__);
    // A null key of length 0 is the empty key.
    unsigned char e1[32];
    ASSERT_NE(nullptr, EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, nullptr, 0,
                                 reinterpret_cast<const unsigned char *>(data.data()), data.size(), e1, 32, nullptr));
    EXPECT_EQ(hex(e1, 32), mac_hex("HMAC", {utf8("digest", "SHA256")}, bytes{}, bytes(data.begin(), data.end())));
    // A buffer one byte short is refused before anything is finished.
    EXPECT_EQ(nullptr, EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                                 reinterpret_cast<const unsigned char *>(data.data()), data.size(), out, 31, &outlen));
    EXPECT_EQ(evptest::evp_code(EVP_R_BUFFER_TOO_SMALL), take_error());
}

TEST_F(HmacTest, ProviderParametersDupAndTlsRecordMode) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    EXPECT_EQ(0u, EVP_MAC_CTX_get_block_size(ctx));
    const VNR_PARAM p[] = {utf8("digest", "SHA2-256"), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_MAC_CTX_set_params(ctx, p));
    EXPECT_EQ(64u, EVP_MAC_CTX_get_block_size(ctx));
    const unsigned char key[] = "Jefe", data[] = "what do ya want for nothing?";
    ASSERT_EQ(1, EVP_MAC_init(ctx, key, 4, nullptr));
    EXPECT_EQ(32u, EVP_MAC_CTX_get_mac_size(ctx));
    ASSERT_EQ(1, EVP_MAC_update(ctx, data, 10));
    EVP_MAC_CTX *copy = EVP_MAC_CTX_dup(ctx);
    ASSERT_NE(nullptr, copy);
    EVP_MAC_CTX_free(ctx);  // the copy stands alone
    unsigned char out[32];
    size_t len = 0;
    // A size query finishes nothing.
    ASSERT_EQ(1, EVP_MAC_final(copy, nullptr, &len, 0));
    EXPECT_EQ(32u, len);
    ASSERT_EQ(1, EVP_MAC_update(copy, data + 10, 18));
    ASSERT_EQ(1, EVP_MAC_final(copy, out, &len, sizeof out));
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", hex(out, len));
    // Init without a key restarts under the key set before.
    ASSERT_EQ(1, EVP_MAC_init(copy, nullptr, 0, nullptr));
    ASSERT_EQ(1, EVP_MAC_update(copy, data, 28));
    ASSERT_EQ(1, EVP_MAC_final(copy, out, &len, sizeof out));
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", hex(out, len));
    EVP_MAC_CTX_free(copy);

    // TLS record mode: the 13-byte header first, then a record no longer
    // than the public size; final before the record has no MAC.  Each
    // refusal says why.
    ctx = EVP_MAC_CTX_new(mac);
    size_t tls_size = 64;
    const VNR_PARAM tp[] = {utf8("digest", "SHA2-256"), VNR_PARAM_make_size_t("tls-data-size", &tls_size),
                            VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_MAC_init(ctx, key, 4, tp));
    unsigned char rec[65] = {0};
    EXPECT_EQ(0, EVP_MAC_update(ctx, rec, 12));
    EXPECT_EQ(prov_code(PROV_R_INVALID_INPUT_LENGTH), take_error());
    ASSERT_EQ(1, EVP_MAC_update(ctx, rec, 13));
    EXPECT_EQ(0, EVP_MAC_final(ctx, out, &len, sizeof out));
    EXPECT_EQ(prov_code(PROV_R_FINAL_CALL_OUT_OF_ORDER), take_error());
    EXPECT_EQ(0, EVP_MAC_update(ctx, rec, 65));
    EXPECT_EQ(prov_code(PROV_R_INVALID_INPUT_LENGTH), take_error());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// A reused context's output size follows each change of digest, by
// parameters at init or set before it (RFC 4231 test case 2): the final's
// size check and its size query see the new size, never the one before.
TEST_F(HmacTest, ReusedContextFollowsTheDigestSize) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    ASSERT_NE(nullptr, ctx);
    const unsigned char key[] = "Jefe", data[] = "what do ya want for nothing?";
    const std::string t256 = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    const std::string t512 =
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
        "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737";
    const VNR_PARAM p256[] = {utf8("digest", "SHA2-256"), VNR_PARAM_make_end()};
    const VNR_PARAM p512[] = {utf8("digest", "SHA2-512"), VNR_PARAM_make_end()};
    unsigned char out[64];
    size_t len = 0;
    auto mac_of = [&](const VNR_PARAM *p, const unsigned char *k, size_t klen) {
        len = 0;
        return EVP_MAC_init(ctx, k, klen, p) == 1 && EVP_MAC_update(ctx, data, 28) == 1 &&
               EVP_MAC_final(ctx, out, &len, sizeof out) == 1;
    };
    ASSERT_TRUE(mac_of(p256, key, 4));
    EXPECT_EQ(t256, hex(out, len));
    ASSERT_TRUE(mac_of(nullptr, nullptr, 0));
    EXPECT_EQ(t256, hex(out, len));
    ASSERT_TRUE(mac_of(p512, key, 4));
    EXPECT_EQ(t512, hex(out, len));
    // A buffer for the old size is now too small.
    ASSERT_EQ(1, EVP_MAC_init(ctx, nullptr, 0, nullptr));
    EXPECT_EQ(0, EVP_MAC_final(ctx, out, &len, 32));
    EXPECT_EQ(evptest::evp_code(EVP_R_BUFFER_TOO_SMALL), take_error());
    // A digest set alone, a size query before the init that keys it (the
    // size is the keyed state's), then the init: the size is the new one.
    ASSERT_EQ(1, EVP_MAC_CTX_set_params(ctx, p256));
    ASSERT_EQ(1, EVP_MAC_final(ctx, nullptr, &len, 0));
    ASSERT_EQ(1, EVP_MAC_init(ctx, key, 4, nullptr));
    ASSERT_EQ(1, EVP_MAC_final(ctx, nullptr, &len, 0));
    EXPECT_EQ(32u, len);
    ASSERT_TRUE(mac_of(nullptr, nullptr, 0));
    EXPECT_EQ(t256, hex(out, len));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// A final ends the provider MAC's message: an update or a second final
// after it is refused with its reason (the working state is spent), until
// an init restarts under the key held or keys anew; a new key between
// messages takes effect at once.  RFC 4231 test cases 1 and 2, on the
// fixed rows of both block sizes and on a digest served by the HMAC
// context (SHA3-256, against its first MAC).
TEST_F(HmacTest, ProviderFinalEndsTheMessageUntilAnInit) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    const bytes k1(20, 0x0b), k2 = {'J', 'e', 'f', 'e'};
    const std::string m1 = "Hi There", m2 = "what do ya want for nothing?";
    struct one_case {
        const char *digest;
        std::string t1, t2;  // empty: compared with the first MAC of the key
    };
    const one_case cases[] = {
        {"SHA2-256", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"SHA2-224", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {"SHA2-384",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"SHA3-256", "", ""},
    };
    for (const one_case &c : cases) {
        SCOPED_TRACE(c.digest);
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
        ASSERT_NE(nullptr, ctx);
        const VNR_PARAM p[] = {utf8("digest", c.digest), VNR_PARAM_make_end()};
        unsigned char out[64];
        size_t len = 0;
        const auto msg = [](const std::string &m) { return reinterpret_cast<const unsigned char *>(m.data()); };
        const auto tag = [&](const std::string &m) {
            len = 0;
            EXPECT_EQ(1, EVP_MAC_update(ctx, msg(m), m.size()));
            EXPECT_EQ(1, EVP_MAC_final(ctx, out, &len, sizeof out));
            return hex(out, len);
        };
        ASSERT_EQ(1, EVP_MAC_init(ctx, k1.data(), k1.size(), p));
        const std::string first1 = tag(m1);
        if (!c.t1.empty()) {
            EXPECT_EQ(c.t1, first1);
        }
        EXPECT_EQ(0, EVP_MAC_update(ctx, msg(m1), m1.size()));
        EXPECT_EQ(prov_code(PROV_R_UPDATE_CALL_OUT_OF_ORDER), take_error());
        EXPECT_EQ(0, EVP_MAC_final(ctx, out, &len, sizeof out));
        EXPECT_EQ(prov_code(PROV_R_FINAL_CALL_OUT_OF_ORDER), take_error());
        // A restart under the key held, after the refusals.
        ASSERT_EQ(1, EVP_MAC_init(ctx, nullptr, 0, nullptr));
        EXPECT_EQ(first1, tag(m1));
        // A new key, by init and then by a parameter, between messages.
        ASSERT_EQ(1, EVP_MAC_init(ctx, k2.data(), k2.size(), nullptr));
        const std::string first2 = tag(m2);
        if (!c.t2.empty()) {
            EXPECT_EQ(c.t2, first2);
        }
        EXPECT_NE(first1, first2);
        const VNR_PARAM kp[] = {VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(k1.data()), k1.size()),
                                VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_MAC_CTX_set_params(ctx, kp));
        EXPECT_EQ(first1, tag(m1));
        // A copy of a finished context is finished too.
        EVP_MAC_CTX *copy = EVP_MAC_CTX_dup(ctx);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(0, EVP_MAC_update(copy, msg(m1), m1.size()));
        EXPECT_EQ(prov_code(PROV_R_UPDATE_CALL_OUT_OF_ORDER), take_error());
        ASSERT_EQ(1, EVP_MAC_init(copy, nullptr, 0, nullptr));
        EVP_MAC_CTX_free(copy);
        EVP_MAC_CTX_free(ctx);
    }
    EVP_MAC_free(mac);
}

#ifdef VNR_TEST_NETTLE
TEST_F(HmacTest, Sha256AgainstNettleOnRandomInputs) {
    std::mt19937 rng(0x4d4143);
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(nullptr, md);
    for (int i = 0; i < 200; ++i) {
        bytes key(rng() % 150), msg(rng() % 700);
        for (auto &b : key) b = static_cast<unsigned char>(rng());
        for (auto &b : msg) b = static_cast<unsigned char>(rng());
        struct hmac_sha256_ctx nctx;
        unsigned char want[32], got[32];
        hmac_sha256_set_key(&nctx, key.size(), key.data());
        hmac_sha256_update(&nctx, msg.size(), msg.data());
        hmac_sha256_digest(&nctx, 32, want);
        HMAC_CTX *ctx = HMAC_CTX_new();
        unsigned int len;
        const void *k = key.empty() ? static_cast<const void *>("") : key.data();
        ASSERT_EQ(1, HMAC_Init_ex(ctx, k, static_cast<int>(key.size()), md, nullptr));
        size_t cut = msg.empty() ? 0 : rng() % msg.size();
        ASSERT_EQ(1, HMAC_Update(ctx, msg.data(), cut));
        ASSERT_EQ(1, HMAC_Update(ctx, msg.data() + cut, msg.size() - cut));
        ASSERT_EQ(1, HMAC_Final(ctx, got, &len));
        EXPECT_EQ(hex(want, 32), hex(got, len)) << "case " << i;
        HMAC_CTX_free(ctx);
    }
    EVP_MD_free(md);
}

template <class Ctx, auto SetKey, auto Update, auto Digest, size_t N>
bytes nettle_hmac(const bytes &key, const bytes &msg) {
    Ctx c;
    bytes out(N);
    SetKey(&c, key.size(), key.data());
    Update(&c, msg.size(), msg.data());
    Digest(&c, out.size(), out.data());
    return out;
}

// The provider MAC keys SHA-2 digests on the cores' own records: random keys
// (empty, shorter and longer than a block), messages in two pieces, a
// restart under the same key for a second message and a copy taken
// mid-message, each against nettle, on every block-function row.
TEST_F(HmacTest, ProviderSha2AgainstNettleOnEveryRow) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    using nettle_fn = std::function<bytes(const bytes &, const bytes &)>;
    const nettle_fn n256 = nettle_hmac<hmac_sha256_ctx, hmac_sha256_set_key, hmac_sha256_update, hmac_sha256_digest, 32>;
    const nettle_fn n512 = nettle_hmac<hmac_sha512_ctx, hmac_sha512_set_key, hmac_sha512_update, hmac_sha512_digest, 64>;
    struct one_case {
        const char *digest;
        std::vector<vnrtest::reached_row> rows;
        nettle_fn theirs;
    };
    const one_case cases[] = {{"SHA2-256", vnrtest::reached_rows("sha-256", kSha256Paths), n256},
                              {"SHA2-512", vnrtest::reached_rows("sha-512", kSha512Paths), n512}};
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    std::mt19937 rng(0x484d32);
    const auto random_bytes = [&](size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<unsigned char>(rng());
        return b;
    };
    for (const one_case &c : cases) {
        SCOPED_TRACE(c.digest);
        for (const vnrtest::reached_row &row : c.rows) {
            SCOPED_TRACE(row.name);
            vnr_cpu_caps_switch_off(row.mask);  // the row is picked when the key is set
            EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
            ASSERT_NE(nullptr, ctx);
            const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(c.digest), 0),
                                   VNR_PARAM_make_end()};
            for (int i = 0; i < 60; ++i) {
                const bytes key = random_bytes(rng() % 300), m1 = random_bytes(rng() % 700),
                            m2 = random_bytes(rng() % 300);
                const auto tag = [&](EVP_MAC_CTX *x) {
                    bytes out(64);
                    size_t n = 0;
                    EXPECT_EQ(1, EVP_MAC_final(x, out.data(), &n, out.size()));
                    out.resize(n);
                    return out;
                };
                const unsigned char *k = key.empty() ? reinterpret_cast<const unsigned char *>("") : key.data();
                ASSERT_EQ(1, EVP_MAC_init(ctx, k, key.size(), p));
                const size_t cut = m1.empty() ? 0 : rng() % m1.size();
                ASSERT_EQ(1, EVP_MAC_update(ctx, m1.data(), cut));
                EVP_MAC_CTX *copy = EVP_MAC_CTX_dup(ctx);
                ASSERT_NE(nullptr, copy);
                ASSERT_EQ(1, EVP_MAC_update(ctx, m1.data() + cut, m1.size() - cut));
                EXPECT_EQ(c.theirs(key, m1), tag(ctx)) << "case " << i;
                // The copy finishes the same message on its own.
                ASSERT_EQ(1, EVP_MAC_update(copy, m1.data() + cut, m1.size() - cut));
                EXPECT_EQ(c.theirs(key, m1), tag(copy)) << "copy, case " << i;
                EVP_MAC_CTX_free(copy);
                // A restart under the same key.
                ASSERT_EQ(1, EVP_MAC_init(ctx, nullptr, 0, nullptr));
                ASSERT_EQ(1, EVP_MAC_update(ctx, m2.data(), m2.size()));
                EXPECT_EQ(c.theirs(key, m2), tag(ctx)) << "restart, case " << i;
            }
            EVP_MAC_CTX_free(ctx);
        }
    }
    vnr_cpu_caps_switch_off(0);
    EVP_MAC_free(mac);
}
#endif

}  // namespace

// The provider key derivations through the key-derivation front end:
// published vectors (RFC 5869 and Wycheproof for HKDF, RFC 8448 through
// TLS13-KDF, Botan's TLS PRF and PBKDF2 files, Wycheproof's PBKDF2), the
// parameter rules of each implementation, and derivations checked against
// nettle's SHA-256.

#include "mac_kdf_fixture.h"
#include "prov/proverr.h"
#include "unit_fixture.h"
#include "vectors.h"

#include <cstdlib>

#include <map>
#include <random>
#include <set>

#if defined(VNR_HAVE_NETTLE) && __has_include(<nettle/sha2.h>) && __has_include(<nettle/hkdf.h>)
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/sha2.h>
#define VNR_TEST_NETTLE 1
#endif

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

class KdfTest : public MacKdfTest {
protected:
    void TearDown() override {
        for (const auto &m : missing) std::cout << "[ NOTE     ] digest not offered yet, its group skipped: " << m << "\n";
        MacKdfTest::TearDown();
    }
    bool usable(const std::string &md) {
        if (have_digest(md.c_str())) return true;
        missing.insert(md);
        return false;
    }
    std::set<std::string> missing;
};

TEST_F(KdfTest, HkdfRfc5869InEveryMode) {
    int ran = 0;
    vectors::run_botan("botan/kdf/hkdf.vec", {.keys = {{"Salt", vectors::kind::hex, true},
                                 {"Label", vectors::kind::hex, true},
                                 {"Secret"},
                                 {"Output"},
                                 // The inputs the expand groups' keys came from.
                                 {"IKM", vectors::kind::hex, true},
                                 {"XTS", vectors::kind::hex, true}}},
                       [&](const vectors::botan_record &r) {
                           const std::string md = group_digest(r.group());
                           if (!usable(md)) return;
                           ++ran;
                           const bool extract = r.group().rfind("HKDF-Extract", 0) == 0;
                           const bool expand = r.group().rfind("HKDF-Expand", 0) == 0;
                           const bytes salt = r.has("Salt") ? r.bytes("Salt") : bytes{};
                           const bytes out = r.bytes("Output"), secret = r.bytes("Secret");
                           const bytes label = r.has("Label") ? r.bytes("Label") : bytes{};
                           std::vector<VNR_PARAM> p = {utf8("digest", md.c_str()), octets("key", secret)};
                           // The Expand group gives its info as "Salt".
                           if (expand) {
                               p.push_back(utf8("mode", "EXPAND_ONLY"));
                               p.push_back(octets("info", salt));
                           } else {
                               p.push_back(octets("salt", salt));
                               if (r.has("Label")) p.push_back(octets("info", label));
                               if (extract) p.push_back(utf8("mode", "extract_only"));
                           }
                           EXPECT_EQ(hex(out.data(), out.size()), kdf_hex("HKDF", p, out.size()));
                       });
    EXPECT_GT(ran, 0);
}

TEST_F(KdfTest, HkdfWycheproofSha256) {
    vectors::run_wycheproof("wycheproof/hkdf_sha256_test.json", {.algorithm = "HKDF-SHA-256"},
                            [&](const vectors::wycheproof_case &c) {
                                const size_t size = c.test()["size"].get<size_t>();
                                const bytes okm = c.bytes("okm");
                                std::string got = kdf_hex("HKDF",
                                                          {utf8("digest", "SHA256"), octets("key", c.bytes("ikm")),
                                                           octets("salt", c.bytes("salt")), octets("info", c.bytes("info"))},
                                                          size);
                                ERR_clear_queue();
                                if (c.result() == vectors::expected::valid)
                                    EXPECT_EQ(hex(okm.data(), okm.size()), got);
                                else
                                    EXPECT_EQ("failed", got);
                            });
}

TEST_F(KdfTest, HkdfParameterRules) {
    const bytes key(22, 0x0b), salt = unhex("000102030405060708090a0b0c"), info = unhex("f0f1f2f3f4f5f6f7f8f9");
    const std::string okm =
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";
    // Two "info" records are one info; an empty "salt" keeps the stored one.
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const bytes info1(info.begin(), info.begin() + 4), info2(info.begin() + 4, info.end());
    const VNR_PARAM p1[] = {utf8("digest", "SHA2-256"), octets("key", key), octets("salt", salt), octets("info", info1),
                            octets("info", info2), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, p1));
    const VNR_PARAM p2[] = {octets("salt", bytes{}), VNR_PARAM_make_end()};
    unsigned char out[42];
    ASSERT_EQ(1, EVP_KDF_derive(ctx, out, sizeof out, p2));
    EXPECT_EQ(okm, hex(out, sizeof out));
    EXPECT_EQ(~size_t{0}, EVP_KDF_CTX_get_kdf_size(ctx));
    // The stored info can be read back.
    unsigned char got_info[16];
    VNR_PARAM gp[] = {VNR_PARAM_make_octet_string("info", got_info, sizeof got_info), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_CTX_get_params(ctx, gp));
    EXPECT_EQ(hex(info.data(), info.size()), hex(got_info, gp[0].return_size));
    // The duplicate derives alike and survives its source.
    EVP_KDF_CTX *copy = EVP_KDF_CTX_dup(ctx);
    EVP_KDF_CTX_free(ctx);
    ASSERT_EQ(1, EVP_KDF_derive(copy, out, sizeof out, nullptr));
    EXPECT_EQ(okm, hex(out, sizeof out));
    // Expand stops at 255 blocks.
    int mode = 2;
    const VNR_PARAM pe[] = {VNR_PARAM_make_int("mode", &mode), VNR_PARAM_make_end()};
    std::vector<unsigned char> big(255 * 32 + 1);
    EXPECT_EQ(1, EVP_KDF_derive(copy, big.data(), 255 * 32, pe));
    EXPECT_EQ(0, EVP_KDF_derive(copy, big.data(), big.size(), nullptr));
    EXPECT_EQ(prov_code(PROV_R_LENGTH_TOO_LARGE), take_error());
    // Extract only: "size" is the digest size and the output must match it.
    const VNR_PARAM px[] = {utf8("mode", "EXTRACT_ONLY"), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(copy, px));
    EXPECT_EQ(32u, EVP_KDF_CTX_get_kdf_size(copy));
    EXPECT_EQ(0, EVP_KDF_derive(copy, out, 31, nullptr));
    EXPECT_EQ(prov_code(PROV_R_WRONG_OUTPUT_BUFFER_SIZE), take_error());
    // Unknown mode names and numbers.
    const VNR_PARAM pb[] = {utf8("mode", "EXPAND"), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_CTX_set_params(copy, pb));
    EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    mode = 3;
    EXPECT_EQ(0, EVP_KDF_CTX_set_params(copy, pe));
    EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    // More than 32768 bytes of info, in one record or in two, is refused
    // with its reason.
    const bytes huge(32769, 1), half(16385, 1);
    const VNR_PARAM ph[] = {octets("info", huge), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_CTX_set_params(copy, ph));
    EXPECT_EQ(prov_code(PROV_R_LENGTH_TOO_LARGE), take_error());
    const VNR_PARAM ph2[] = {octets("info", half), octets("info", half), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_CTX_set_params(copy, ph2));
    EXPECT_EQ(prov_code(PROV_R_LENGTH_TOO_LARGE), take_error());
    // Missing inputs and a zero length.
    EVP_KDF_CTX_reset(copy);
    EXPECT_EQ(0, EVP_KDF_derive(copy, out, 1, nullptr));
    EXPECT_EQ(prov_code(PROV_R_MISSING_MESSAGE_DIGEST), take_error());
    const VNR_PARAM pd[] = {utf8("digest", "SHA2-256"), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_derive(copy, out, 1, pd));
    EXPECT_EQ(prov_code(PROV_R_MISSING_KEY), take_error());
    const VNR_PARAM pk[] = {octets("key", key), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_derive(copy, out, 0, pk));
    EXPECT_EQ(prov_code(PROV_R_INVALID_KEY_LENGTH), take_error());
    EVP_KDF_CTX_free(copy);
    EVP_KDF_free(kdf);
}

// RFC 8448 section 3 (simple 1-RTT handshake), TLS_AES_128_GCM_SHA256.
TEST_F(KdfTest, Tls13KeyScheduleOfRfc8448) {
    const bytes ecdhe = unhex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    const bytes hello_hash = unhex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
    const std::string early = "33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a";
    const std::string handshake = "1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac";
    const std::string server_hs = "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38";
    const std::string server_key = "3fce516009c21727d0f2e4e86ee403bc";
    const std::string server_iv = "5d313eb2671276ee13000b30";
    const std::string prefix = "tls13 ";
    // Extract without salt and key: HKDF-Extract(zeros, zeros).
    EXPECT_EQ(early, kdf_hex("TLS13-KDF", {utf8("digest", "SHA256"), utf8("mode", "EXTRACT_ONLY"),
                                           octets("prefix", prefix), octets("label", std::string("derived"))},
                             32));
    const bytes early_b = unhex(early);
    EXPECT_EQ(handshake, kdf_hex("TLS13-KDF", {utf8("digest", "SHA256"), utf8("mode", "EXTRACT_ONLY"),
                                               octets("key", ecdhe), octets("salt", early_b),
                                               octets("prefix", prefix), octets("label", std::string("derived"))},
                                 32));
    EXPECT_EQ(server_hs, kdf_hex("TLS13-KDF", {utf8("digest", "SHA256"), utf8("mode", "EXPAND_ONLY"),
                                               octets("key", unhex(handshake)), octets("prefix", prefix),
                                               octets("label", std::string("s hs traffic")), octets("data", hello_hash)},
                                 32));
    // The traffic key and IV: label "key" / "iv" and no data.
    const bytes shs = unhex(server_hs);
    EXPECT_EQ(server_key, kdf_hex("TLS13-KDF", {utf8("digest", "SHA256"), utf8("mode", "EXPAND_ONLY"), octets("key", shs),
                                                octets("prefix", prefix), octets("label", std::string("key"))},
                                  16));
    EXPECT_EQ(server_iv, kdf_hex("TLS13-KDF", {utf8("digest", "SHA256"), utf8("mode", "EXPAND_ONLY"), octets("key", shs),
                                               octets("prefix", prefix), octets("label", std::string("iv"))},
                                 12));
    // Mode 0 is refused; a set call without "data" drops the stored data.
    EXPECT_EQ("failed", kdf_hex("TLS13-KDF", {utf8("digest", "SHA256"), utf8("mode", "EXTRACT_AND_EXPAND")}, 32));
    EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS13-KDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const bytes hs_b = unhex(handshake);
    const std::string label = "s hs traffic";
    const VNR_PARAM p1[] = {utf8("digest", "SHA256"), utf8("mode", "EXPAND_ONLY"), octets("key", hs_b),
                            octets("prefix", prefix), octets("label", label),
                            octets("data", hello_hash), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, p1));
    const VNR_PARAM p2[] = {octets("label", label), VNR_PARAM_make_end()};
    unsigned char out[32];
    ASSERT_EQ(1, EVP_KDF_derive(ctx, out, 32, p2));
    EXPECT_NE(server_hs, hex(out, 32));
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

// The TLS 1.3 derivation's failures each leave their reason: a refused
// mode 0 keeps the digest already set, and a later derive fails on the
// mode; a digest that cannot hash the empty string fails the salt.
TEST_F(KdfTest, Tls13FailuresRaiseReasons) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS13-KDF", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const VNR_PARAM p0[] = {utf8("digest", "SHA256"), utf8("mode", "EXTRACT_AND_EXPAND"), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_CTX_set_params(ctx, p0));
    EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    unsigned char out[32];
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, nullptr));
    EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    EVP_KDF_CTX_free(ctx);

    // "TESTONESHOT" offers only a one-shot digest: no digest context.
    VNR_PROVIDER *bad = evptest::load(nullptr, evptest::kBadName, evptest::bad_provider_init);
    ASSERT_NE(nullptr, bad);
    ctx = EVP_KDF_CTX_new(kdf);
    const bytes salt(32, 1);
    const std::string prefix = "tls13 ", label = "derived";
    const VNR_PARAM p1[] = {utf8("digest", "TESTONESHOT"), utf8("mode", "EXTRACT_ONLY"), octets("salt", salt),
                            octets("prefix", prefix), octets("label", label), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, p1));
    EXPECT_EQ(prov_code(ERR_R_EVP_LIB), ERR_peek_newest_code());
    ERR_clear_queue();
    EVP_KDF_CTX_free(ctx);
    VNR_PROVIDER_unload(bad);

    // HkdfLabel holds a prefix and label of 255 bytes at most (RFC 8446,
    // 7.1): a longer one fails the derivation with its reason, in both
    // modes (it once failed without one).
    for (const char *mode : {"EXPAND_ONLY", "EXTRACT_ONLY"}) {
        ctx = EVP_KDF_CTX_new(kdf);
        const std::string long_label(250, 'l');
        const VNR_PARAM p2[] = {utf8("digest", "SHA256"), utf8("mode", mode), octets("key", salt), octets("salt", salt),
                                octets("prefix", prefix), octets("label", long_label), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, p2)) << mode;
        EXPECT_EQ(prov_code(PROV_R_LENGTH_TOO_LARGE), take_error()) << mode;
        EVP_KDF_CTX_free(ctx);
    }
    EVP_KDF_free(kdf);
}

// Wycheproof's PBKDF2-HMAC-SHA-256 file: passwords that are not UTF-8,
// salts from 4 bytes, up to 80,000 iterations, outputs of 16 to 65 bytes.
TEST_F(KdfTest, Pbkdf2WycheproofSha256) {
    int ran = 0;
    vectors::run_wycheproof("wycheproof/pbkdf2_hmacsha256_test.json", {.algorithm = "PBKDF2-HMACSHA256"},
                            [&](const vectors::wycheproof_case &c) {
                                ++ran;
                                uint64_t iter = c.test()["iterationCount"].get<uint64_t>();
                                const size_t n = c.test()["dkLen"].get<size_t>();
                                const bytes dk = c.bytes("dk");
                                const std::string got =
                                    kdf_hex("PBKDF2", {utf8("digest", "SHA256"), octets("pass", c.bytes("password")),
                                                       octets("salt", c.bytes("salt")), VNR_PARAM_make_uint64("iter", &iter)},
                                            n);
                                EXPECT_EQ(c.result() == vectors::expected::valid, got == hex(dk.data(), dk.size()));
                            });
    EXPECT_GT(ran, 0);
}

TEST_F(KdfTest, Pbkdf2VectorsAndLowerBounds) {
    int ran = 0;
    vectors::run_botan("botan/pbkdf/pbkdf2.vec",
                       {.keys = {{"Salt"}, {"Iterations", vectors::kind::integer}, {"Passphrase", vectors::kind::text}, {"Output"}},
                        .skip_groups = {"PBKDF2(CMAC(Blowfish))"}},
                       [&](const vectors::botan_record &r) {
                           const std::string md = group_digest(r.group());
                           if (!usable(md)) return;
                           ++ran;
                           uint64_t iter = r.integer("Iterations");
                           const bytes out = r.bytes("Output");
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     kdf_hex("PBKDF2", {utf8("digest", md.c_str()), octets("pass", r.text("Passphrase")),
                                                        octets("salt", r.bytes("Salt")), VNR_PARAM_make_uint64("iter", &iter)},
                                             out.size()));
                       });
    EXPECT_GT(ran, 0);

    // With "pkcs5" = 0 the lower bounds hold: 14 bytes of key, 16 of salt,
    // 1000 iterations; they are checked in that order.
    const bytes salt16(16, 's'), salt15(15, 's');
    const std::string pass = "password";
    int pkcs5 = 0;
    uint64_t iter = 1000, iter999 = 999;
    auto derive = [&](const bytes &salt, uint64_t *it, size_t n) {
        return kdf_hex("PBKDF2", {utf8("digest", "SHA256"), VNR_PARAM_make_int("pkcs5", &pkcs5), octets("pass", pass),
                                  octets("salt", salt), VNR_PARAM_make_uint64("iter", it)},
                       n);
    };
    EXPECT_NE("failed", derive(salt16, &iter, 14));
    EXPECT_EQ("failed", derive(salt16, &iter, 13));
    EXPECT_EQ(prov_code(PROV_R_KEY_SIZE_TOO_SMALL), take_error());
    EXPECT_EQ("failed", derive(salt15, &iter, 14));
    EXPECT_EQ(prov_code(PROV_R_INVALID_SALT_LENGTH), take_error());
    EXPECT_EQ("failed", derive(salt16, &iter999, 14));
    EXPECT_EQ(prov_code(PROV_R_INVALID_ITERATION_COUNT), take_error());
    // Without them one iteration works and none is refused; a zero-length
    // output succeeds.
    pkcs5 = 1;
    uint64_t one = 1, zero = 0;
    EXPECT_NE("failed", derive(salt15, &one, 5));
    EXPECT_EQ("failed", derive(salt15, &zero, 5));
    EXPECT_EQ(prov_code(PROV_R_INVALID_ITERATION_COUNT), take_error());
    EXPECT_EQ("", derive(salt15, &one, 0));
    // An empty password is a password; none is "missing pass".
    EXPECT_NE("failed", kdf_hex("PBKDF2", {utf8("digest", "SHA256"), octets("pass", std::string()),
                                           octets("salt", salt16)},
                                8));
    EXPECT_EQ("failed", kdf_hex("PBKDF2", {utf8("digest", "SHA256"), octets("salt", salt16)}, 8));
    EXPECT_EQ(prov_code(PROV_R_MISSING_PASS), take_error());
    EXPECT_EQ("failed", kdf_hex("PBKDF2", {utf8("digest", "TESTXOF")}, 8));
    EXPECT_EQ(prov_code(PROV_R_XOF_DIGESTS_NOT_ALLOWED), take_error());
}

TEST_F(KdfTest, Tls12PrfVectorsAndSeedRules) {
    int ran = 0;
    vectors::run_botan("botan/kdf/tls_prf.vec", {.keys = {{"Secret"}, {"Salt"}, {"Label", vectors::kind::hex, true}, {"Output"}}},
                       [&](const vectors::botan_record &r) {
                           const bool tls10 = r.group() == "TLS-PRF";
                           const std::string md = tls10 ? "MD5-SHA1" : group_digest(r.group());
                           if (tls10 ? !(usable("MD5") && usable("SHA1")) : !usable(md)) return;
                           ++ran;
                           const bytes out = r.bytes("Output");
                           if (!r.has("Label") && r.bytes("Salt").empty()) {
                               // An empty seed is refused.
                               EXPECT_EQ("failed", kdf_hex("TLS1-PRF", {utf8("digest", "md5-sha1"), octets("secret", r.bytes("Secret"))},
                                                           out.size()));
                               EXPECT_EQ(prov_code(PROV_R_MISSING_SEED), take_error());
                               return;
                           }
                           // The seed is label || salt, given as two records.
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     kdf_hex("TLS1-PRF", {utf8("digest", tls10 ? "md5-sha1" : md.c_str()),
                                                          octets("secret", r.bytes("Secret")),
                                                          octets("seed", r.has("Label") ? r.bytes("Label") : bytes{}),
                                                          octets("seed", r.bytes("Salt"))},
                                             out.size()));
                       });
    EXPECT_GT(ran, 0);
    EXPECT_EQ(~size_t{0}, [] {
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
        EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
        size_t s = EVP_KDF_CTX_get_kdf_size(ctx);
        EVP_KDF_CTX_free(ctx);
        EVP_KDF_free(kdf);
        return s;
    }());
    // Seeds accumulate over set calls; reset empties them.
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const std::string secret = "secret", lab = "lab", el = "el";
    const VNR_PARAM a[] = {utf8("digest", "SHA256"), octets("secret", secret), octets("seed", lab), VNR_PARAM_make_end()};
    const VNR_PARAM b[] = {octets("seed", el), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, a));
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, b));
    unsigned char out[40];
    ASSERT_EQ(1, EVP_KDF_derive(ctx, out, sizeof out, nullptr));
    EXPECT_EQ(hex(out, sizeof out), kdf_hex("TLS1-PRF", {utf8("digest", "SHA256"), octets("secret", std::string("secret")),
                                                        octets("seed", std::string("label"))},
                                            sizeof out));
    EVP_KDF_CTX_reset(ctx);
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, a));
    EVP_KDF_CTX_reset(ctx);
    const VNR_PARAM c[] = {utf8("digest", "SHA256"), octets("secret", secret), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, c));
    EXPECT_EQ(prov_code(PROV_R_MISSING_SEED), take_error());
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

#ifdef VNR_TEST_NETTLE
// SSH key derivation (RFC 4253 section 7.2) rebuilt with nettle's SHA-256.
bytes ssh_reference(const bytes &k, const bytes &h, char letter, const bytes &sid, size_t n) {
    bytes out;
    struct sha256_ctx c;
    unsigned char d[32];
    sha256_init(&c);
    sha256_update(&c, k.size(), k.data());
    sha256_update(&c, h.size(), h.data());
    sha256_update(&c, 1, reinterpret_cast<const uint8_t *>(&letter));
    sha256_update(&c, sid.size(), sid.data());
    sha256_digest(&c, 32, d);
    out.assign(d, d + 32);
    while (out.size() < n) {
        sha256_init(&c);
        sha256_update(&c, k.size(), k.data());
        sha256_update(&c, h.size(), h.data());
        sha256_update(&c, out.size(), out.data());
        sha256_digest(&c, 32, d);
        out.insert(out.end(), d, d + 32);
    }
    out.resize(n);
    return out;
}

// HKDF-SHA-256 through one context handed every input on each derive,
// against nettle's HKDF on random inputs: each derive keeps or replaces
// the salt, the key and the info at random (a new one often of the same
// length, so that a kept keyed state or buffer shows), in both modes that
// expand, with output lengths across block boundaries.
TEST_F(KdfTest, HkdfOneContextAgainstNettleOnRandomInputs) {
    std::mt19937 rng(20270104);
    auto random = [&](size_t lo, size_t hi) {
        bytes b(std::uniform_int_distribution<size_t>(lo, hi)(rng));
        for (auto &x : b) x = static_cast<unsigned char>(rng());
        return b;
    };
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    bytes salt = random(1, 100), key = random(0, 100), info = random(0, 100);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // Each input: kept, one byte of it changed, or new.
        for (bytes *v : {&salt, &key, &info}) {
            switch (rng() % 3) {
                case 0: break;
                case 1:
                    if (!v->empty()) (*v)[rng() % v->size()] ^= static_cast<unsigned char>(1 + rng() % 255);
                    break;
                default: *v = random(v == &salt ? 1 : 0, 150);
            }
        }
        const bool expand_only = rng() % 4 == 0;
        const size_t len = 1 + rng() % 100;
        // nettle: the PRK from the salt and key, or the key itself.
        unsigned char prk[32];
        struct hmac_sha256_ctx h;
        if (expand_only) {
            hmac_sha256_set_key(&h, key.size(), key.data());
        } else {
            hmac_sha256_set_key(&h, salt.size(), salt.data());
            hkdf_extract(&h, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                         reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), 32, key.size(), key.data(),
                         prk);
            hmac_sha256_set_key(&h, 32, prk);
        }
        bytes want(len), got(len);
        hkdf_expand(&h, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                    reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), 32, info.size(), info.data(), len,
                    want.data());
        // An empty input is given as a byte that is not read (an empty
        // vector's null data is refused as a missing one).
        unsigned char none = 0;
        auto oct = [&](const char *name, bytes &v) {
            return VNR_PARAM_make_octet_string(name, v.empty() ? &none : v.data(), v.size());
        };
        const VNR_PARAM p[] = {utf8("digest", "SHA2-256"),
                               utf8("mode", expand_only ? "EXPAND_ONLY" : "EXTRACT_AND_EXPAND"),
                               oct("salt", salt),
                               oct("key", key),
                               oct("info", info),
                               VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_KDF_derive(ctx, got.data(), len, p)) << take_error();
        EXPECT_EQ(hex(want.data(), len), hex(got.data(), len));
        if (HasFailure()) break;
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

TEST_F(KdfTest, SshKdfAgainstNettleAndItsChecks) {
    const bytes k = unhex("0000008055bae931c07fd824bf10add1902b6fbc7c665347383498a686929ff5a25f8e40cb6645ea814fb1a5e0a11f852f86"
                          "25561ec7f2b6a4d9a6e5cefa7b4c1a08d30e8bd2e08c3f56d8e0a4ab8c8296cb7c82b5e1e4e0fa56b0f9f4b4a7b07dd5"
                          "d49bb5a00c6ccaba4d3e44f4b1");
    const bytes h = unhex("a4ebd45934f56792b5112dcd75a1075fdc889245"), sid = unhex("a4ebd45934f56792b5112dcd75a1075fdc889245");
    for (char letter : std::string("ABCDEF")) {
        for (size_t n : {size_t{16}, size_t{32}, size_t{33}, size_t{100}}) {
            const bytes want = ssh_reference(k, h, letter, sid, n);
            const char type[2] = {letter, 0};
            EXPECT_EQ(hex(want.data(), want.size()),
                      kdf_hex("SSHKDF", {utf8("digest", "SHA256"), octets("key", k), octets("xcghash", h),
                                         octets("session_id", sid), utf8("type", type)},
                              n))
                << letter << " " << n;
        }
    }
    // A zero-length output succeeds; lower-case and long letters are refused.
    EXPECT_EQ("", kdf_hex("SSHKDF", {utf8("digest", "SHA256"), octets("key", k), octets("xcghash", h),
                                     octets("session_id", sid), utf8("type", "A")},
                          0));
    EXPECT_EQ("failed", kdf_hex("SSHKDF", {utf8("type", "a")}, 8));
    EXPECT_EQ(prov_code(PROV_R_VALUE_ERROR), take_error());
    EXPECT_EQ("failed", kdf_hex("SSHKDF", {utf8("type", "AB")}, 8));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ("failed", kdf_hex("SSHKDF", {utf8("digest", "SHA256"), octets("key", k), octets("xcghash", h),
                                           octets("session_id", sid)},
                                8));
    EXPECT_EQ(prov_code(PROV_R_MISSING_TYPE), take_error());
}
#endif

// A duplicate carries every input its source was given: each derivation
// whose context lists its members once, with its parameters set away from
// their defaults, derives alike from the duplicate once the source is gone.
TEST_F(KdfTest, DuplicateCarriesEveryInput) {
    if (!usable("SHA2-256")) return;
    const bytes key(32, 0x0b), salt(16, 0x5a), info(10, 0xc3), other(12, 0x77);
    uint64_t iter = 3;
    int id = 2;
    struct Case {
        const char *name;
        std::vector<VNR_PARAM> params;
        size_t n;
    };
    const std::vector<Case> cases = {
        {"HKDF", {utf8("digest", "SHA2-256"), octets("key", key), octets("salt", salt), octets("info", info)}, 42},
        {"HKDF", {utf8("digest", "SHA2-256"), utf8("mode", "EXPAND_ONLY"), octets("key", key), octets("info", info)}, 42},
        {"TLS13-KDF",
         {utf8("digest", "SHA2-256"), utf8("mode", "EXPAND_ONLY"), octets("key", key), octets("prefix", other),
          octets("label", info), octets("data", salt)},
         32},
        {"TLS13-KDF",
         {utf8("digest", "SHA2-256"), utf8("mode", "EXTRACT_ONLY"), octets("key", key), octets("salt", salt),
          octets("prefix", other), octets("label", info)},
         32},
        {"PBKDF2",
         {utf8("digest", "SHA2-256"), octets("pass", other), octets("salt", salt),
          VNR_PARAM_make_uint64("iter", &iter)},
         40},
        {"PKCS12KDF",
         {utf8("digest", "SHA2-256"), octets("pass", other), octets("salt", salt), VNR_PARAM_make_uint64("iter", &iter),
          VNR_PARAM_make_int("id", &id)},
         40},
        {"SSHKDF",
         {utf8("digest", "SHA2-256"), octets("key", key), octets("xcghash", info), octets("session_id", salt),
          utf8("type", "C")},
         40},
        {"KRB5KDF", {utf8("cipher", "AES-128-CBC"), octets("key", salt), octets("constant", info)}, 16},
    };
    for (const Case &c : cases) {
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, c.name, nullptr);
        ASSERT_NE(nullptr, kdf) << c.name;
        EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
        EVP_KDF_free(kdf);
        ASSERT_NE(nullptr, ctx) << c.name;
        std::vector<VNR_PARAM> p = c.params;
        p.push_back(VNR_PARAM_make_end());
        ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, p.data())) << c.name;
        std::vector<unsigned char> a(c.n), b(c.n);
        ASSERT_EQ(1, EVP_KDF_derive(ctx, a.data(), a.size(), nullptr)) << c.name;
        EVP_KDF_CTX *copy = EVP_KDF_CTX_dup(ctx);
        ASSERT_NE(nullptr, copy) << c.name;
        EVP_KDF_CTX_free(ctx);
        ASSERT_EQ(1, EVP_KDF_derive(copy, b.data(), b.size(), nullptr)) << c.name;
        EXPECT_EQ(hex(a.data(), a.size()), hex(b.data(), b.size())) << c.name;
        EVP_KDF_CTX_free(copy);
    }
}

}  // namespace

namespace {

// Allocations counted in an opener whose allocator this is.
size_t g_allocations;
void *counting_alloc(size_t n, const char *, int) {
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void *counting_resize(void *p, size_t n, const char *, int) {
    ++g_allocations;
    return std::realloc(p, n ? n : 1);
}
void counting_free(void *p, const char *, int) { std::free(p); }

// Derives n bytes (with params handed to the derive, when given) and
// returns the allocations the derive made.
size_t allocations_of_derive(EVP_KDF_CTX *ctx, unsigned char *out, size_t n, std::string *got,
                             const VNR_PARAM *params = nullptr) {
    const size_t before = g_allocations;
    EXPECT_EQ(1, EVP_KDF_derive(ctx, out, n, params));
    const size_t made = g_allocations - before;
    *got = hex(out, n);
    return made;
}

}  // namespace

// HKDF, TLS13-KDF and PBKDF2 over SHA-256 keep their keyed MAC in the
// context: once set, a derive with the same settings allocates nothing and
// gives the published result again, and so does a duplicate, whose source
// is gone.  HKDF and TLS13-KDF allocate nothing either when every setting
// is handed to each derive, as a key schedule hands them.
TEST(KdfAllocations, RepeatedDerivesAllocateNothing) {
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, counting_free));
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
    ASSERT_NE(nullptr, deflt);
    const bytes ikm(22, 0x0b), salt = unhex("000102030405060708090a0b0c"), info = unhex("f0f1f2f3f4f5f6f7f8f9");
    const bytes hs = unhex("1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac");
    const bytes hello_hash = unhex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
    const std::string prefix = "tls13 ", label = "s hs traffic", derived = "derived";
    uint64_t iter = 4096;
    int pkcs5 = 1;
    const std::string pass = "password", psalt = "salt";
    const bytes ecdhe = unhex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    const bytes early = unhex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a");
    const bytes pass_b(pass.begin(), pass.end()), psalt_b(psalt.begin(), psalt.end());
    struct Case {
        const char *kdf;
        std::vector<VNR_PARAM> params;
        size_t len;
        std::string want;
    };
    const Case cases[] = {
        // RFC 5869 A.1.
        {"HKDF",
         {utf8("digest", "SHA2-256"), octets("key", ikm), octets("salt", salt), octets("info", info)},
         42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        // RFC 8448 section 3: the server handshake traffic secret, and the
        // handshake secret from the early secret (the derived salt).
        {"TLS13-KDF",
         {utf8("digest", "SHA256"), utf8("mode", "EXPAND_ONLY"), octets("key", hs), octets("prefix", prefix),
          octets("label", label), octets("data", hello_hash)},
         32,
         "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38"},
        {"TLS13-KDF",
         {utf8("digest", "SHA256"), utf8("mode", "EXTRACT_ONLY"),
          octets("key", ecdhe), octets("salt", early),
          octets("prefix", prefix), octets("label", derived)},
         32,
         "1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac"},
        // The RFC 6070 inputs at c = 4096 over SHA-256 (the published
        // PBKDF2-HMAC-SHA-256 row).
        {"PBKDF2",
         {utf8("digest", "SHA2-256"), octets("pass", pass_b), octets("salt", psalt_b), VNR_PARAM_make_uint64("iter", &iter),
          VNR_PARAM_make_int("pkcs5", &pkcs5)},
         32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kdf);
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, c.kdf, nullptr);
        ASSERT_NE(nullptr, kdf);
        EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
        std::vector<VNR_PARAM> p = c.params;
        p.push_back(VNR_PARAM_make_end());
        ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, p.data()));
        unsigned char out[64];
        std::string got;
        allocations_of_derive(ctx, out, c.len, &got);
        EXPECT_EQ(c.want, got);
        EXPECT_EQ(0u, allocations_of_derive(ctx, out, c.len, &got));
        EXPECT_EQ(c.want, got);
        if (std::strcmp(c.kdf, "PBKDF2") != 0) {
            allocations_of_derive(ctx, out, c.len, &got, p.data());
            EXPECT_EQ(0u, allocations_of_derive(ctx, out, c.len, &got, p.data()));
            EXPECT_EQ(c.want, got);
        }
        // The counter sees the library's allocations: a duplicate makes some.
        const size_t before_dup = g_allocations;
        EVP_KDF_CTX *copy = EVP_KDF_CTX_dup(ctx);
        ASSERT_NE(nullptr, copy);
        EXPECT_LT(before_dup, g_allocations);
        EVP_KDF_CTX_free(ctx);
        EXPECT_EQ(0u, allocations_of_derive(copy, out, c.len, &got));
        EXPECT_EQ(c.want, got);
        EVP_KDF_CTX_free(copy);
        EVP_KDF_free(kdf);
    }
    VNR_PROVIDER_unload(deflt);
    ERR_clear_queue();
}

// One context handed every setting on each derive, as a key schedule
// hands them, keeps the digest, the salt- and key-keyed MACs and the
// inputs' buffers across derives: each derive must still see exactly the
// inputs of its own call.  The published results in a row that changes
// one input at a time (a longer then a shorter salt, key and info; the same
// traffic secret twice, then another of the same length), and derives that
// change one byte of a same-length salt or key, or the digest, against a
// fresh context's.
TEST_F(KdfTest, OneContextHandedEverySettingPerDerive) {
    struct Step {
        std::vector<VNR_PARAM> params;
        size_t len;
        std::string want;  // empty: a fresh context's result
    };
    auto run = [](const char *name, const std::vector<Step> &steps) {
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, kdf);
        EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
        ASSERT_NE(nullptr, ctx);
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(std::string(name) + " step " + std::to_string(i));
            const Step &st = steps[i];
            std::vector<VNR_PARAM> p = st.params;
            p.push_back(VNR_PARAM_make_end());
            std::vector<unsigned char> out(st.len);
            ASSERT_EQ(1, EVP_KDF_derive(ctx, out.data(), out.size(), p.data()));
            EXPECT_EQ(st.want.empty() ? kdf_hex(name, st.params, st.len) : st.want, hex(out.data(), out.size()));
        }
        EVP_KDF_CTX_free(ctx);
        EVP_KDF_free(kdf);
    };
    auto seq = [](unsigned char from, size_t n) {
        bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(from + i);
        return b;
    };
    // RFC 5869 A.1 and A.2.
    const bytes ikm1(22, 0x0b), salt1 = seq(0x00, 13), info1 = seq(0xf0, 10);
    const bytes ikm2 = seq(0x00, 80), salt2 = seq(0x60, 80), info2 = seq(0xb0, 80);
    const std::string a1 = "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";
    const std::string a2 =
        "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
        "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87";
    bytes salt1x = salt1, ikm1x = ikm1;
    salt1x[12] ^= 1;
    ikm1x[0] ^= 1;
    auto hk = [&](const char *md, const bytes &key, const bytes &salt, const bytes &info) {
        return std::vector<VNR_PARAM>{utf8("digest", md), octets("key", key), octets("salt", salt),
                                      octets("info", info)};
    };
    auto hk_expand = [&](const bytes &key) {
        return std::vector<VNR_PARAM>{utf8("digest", "SHA2-256"), utf8("mode", "EXPAND_ONLY"), octets("key", key),
                                      octets("info", info1)};
    };
    run("HKDF", {{hk("SHA2-256", ikm1, salt1, info1), 42, a1},
                 {hk("SHA2-256", ikm2, salt2, info2), 82, a2},
                 {hk("SHA2-256", ikm1, salt1, info1), 42, a1},
                 {hk("SHA2-256", ikm1, salt1x, info1), 42, ""},
                 {hk("SHA2-256", ikm1x, salt1x, info1), 42, ""},
                 {hk("SHA2-384", ikm1x, salt1x, info1), 42, ""},
                 {hk("SHA2-256", ikm1, salt1, info1), 42, a1},
                 {hk_expand(ikm2), 42, ""},
                 {hk_expand(seq(0x01, 80)), 42, ""}});
    // RFC 8448 section 3: the early and handshake secrets, the server's
    // handshake traffic secret, its key and IV (one secret twice), then
    // the traffic secret again from the handshake secret, of the same
    // length as the one before.
    const bytes ecdhe = unhex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    const bytes hello_hash = unhex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
    const std::string early = "33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a";
    const std::string handshake = "1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac";
    const std::string server_hs = "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38";
    const bytes early_b = unhex(early), hs_b = unhex(handshake), shs_b = unhex(server_hs);
    const std::string prefix = "tls13 ", derived = "derived", s_hs = "s hs traffic", key = "key", iv = "iv";
    const std::string derivee = "derivee", prefix_x = "tls13-";
    bytes ecdhe_x = ecdhe, early_x = early_b;
    ecdhe_x[31] ^= 1;
    early_x[0] ^= 0x80;
    auto tls = [&](const char *mode, const std::vector<VNR_PARAM> &more) {
        std::vector<VNR_PARAM> p = {utf8("digest", "SHA256"), utf8("mode", mode), octets("prefix", prefix)};
        p.insert(p.end(), more.begin(), more.end());
        return p;
    };
    run("TLS13-KDF",
        {{tls("EXTRACT_ONLY", {octets("label", derived)}), 32, early},
         {tls("EXTRACT_ONLY", {octets("key", ecdhe), octets("salt", early_b), octets("label", derived)}), 32, handshake},
         {tls("EXPAND_ONLY", {octets("key", hs_b), octets("label", s_hs), octets("data", hello_hash)}), 32, server_hs},
         {tls("EXPAND_ONLY", {octets("key", shs_b), octets("label", key)}), 16, "3fce516009c21727d0f2e4e86ee403bc"},
         {tls("EXPAND_ONLY", {octets("key", shs_b), octets("label", iv)}), 12, "5d313eb2671276ee13000b30"},
         {tls("EXPAND_ONLY", {octets("key", hs_b), octets("label", s_hs), octets("data", hello_hash)}), 32, server_hs},
         // The extract again (its derived salt's MAC kept), then with one
         // input changed at a time: the key, the label, the previous
         // secret, the prefix.
         {tls("EXTRACT_ONLY", {octets("key", ecdhe), octets("salt", early_b), octets("label", derived)}), 32, handshake},
         {tls("EXTRACT_ONLY", {octets("key", ecdhe_x), octets("salt", early_b), octets("label", derived)}), 32, ""},
         {tls("EXTRACT_ONLY", {octets("key", ecdhe), octets("salt", early_b), octets("label", derivee)}), 32, ""},
         {tls("EXTRACT_ONLY", {octets("key", ecdhe), octets("salt", early_x), octets("label", derived)}), 32, ""},
         {{utf8("digest", "SHA256"), utf8("mode", "EXTRACT_ONLY"), octets("prefix", prefix_x), octets("key", ecdhe),
           octets("salt", early_x), octets("label", derived)},
          32,
          ""}});
}

namespace {

// HMAC through the MAC front end's one-shot: the reference the derivations'
// own keyed states are checked against.
bytes hmac_ref(const char *md, const bytes &key, const bytes &msg) {
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, md, nullptr, key.data(), key.size(), msg.data(), msg.size(), out,
                   sizeof out, &len))
        return {};
    return bytes(out, out + len);
}

bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// HKDF and PBKDF2 over every SHA-1 and SHA-2 digest (the rows on the cores'
// pad states, the truncated SHA-512 ones among them) and SHA3-256 (the HMAC
// context), against RFC 5869 and RFC 8018 written out over the MAC front
// end: keys longer than a block, several output blocks with a partial last
// one, one to three iterations.
TEST_F(KdfTest, HkdfAndPbkdf2AgainstTheMacFrontEnd) {
    bytes long_key(200), salt(13), info(7), pass(150);
    for (size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<unsigned char>(0xa0 + i);
    for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<unsigned char>(0xf0 + i);
    for (size_t i = 0; i < pass.size(); ++i) pass[i] = static_cast<unsigned char>(i ^ 0x55);
    for (const char *md : {"SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224", "SHA2-512/256",
                           "SHA3-256"}) {
        if (!usable(md)) continue;
        SCOPED_TRACE(md);
        const bytes ikm = hmac_ref(md, bytes{}, bytes{1, 2, 3});  // any input key material
        const size_t h = ikm.size();
        ASSERT_LT(0u, h);
        const size_t len = 2 * h + 3;
        // HKDF with a salt longer than a block, then without a salt.
        for (const bytes &s : {long_key, bytes{}}) {
            const bytes prk = hmac_ref(md, s.empty() ? bytes(h, 0) : s, ikm);
            bytes okm, t;
            for (unsigned char i = 1; okm.size() < len; ++i) {
                t = hmac_ref(md, prk, cat(cat(t, info), bytes{i}));
                okm = cat(okm, t);
            }
            okm.resize(len);
            std::vector<VNR_PARAM> p = {utf8("digest", md), octets("key", ikm), octets("info", info)};
            if (!s.empty()) p.push_back(octets("salt", s));
            EXPECT_EQ(hex(okm.data(), okm.size()), kdf_hex("HKDF", p, len));
        }
        // PBKDF2 with a password longer than a block.
        for (uint64_t iter = 1; iter <= 3; ++iter) {
            bytes dk;
            for (unsigned char i = 1; dk.size() < len; ++i) {
                bytes u = hmac_ref(md, pass, cat(salt, bytes{0, 0, 0, i})), x = u;
                for (uint64_t j = 1; j < iter; ++j) {
                    u = hmac_ref(md, pass, u);
                    for (size_t k = 0; k < h; ++k) x[k] ^= u[k];
                }
                dk = cat(dk, x);
            }
            dk.resize(len);
            int pkcs5 = 1;
            EXPECT_EQ(hex(dk.data(), dk.size()),
                      kdf_hex("PBKDF2", {utf8("digest", md), octets("pass", pass), octets("salt", salt),
                                         VNR_PARAM_make_uint64("iter", &iter), VNR_PARAM_make_int("pkcs5", &pkcs5)},
                              len));
        }
    }
}

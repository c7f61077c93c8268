// PKCS#12 key derivation and password-based encryption: the BMP forms of
// passwords, the derivation on Botan's published vectors (through the
// byte, UTF-8 and BMP forms), the key-and-IV routine's parameter, the
// buffer cipher's failures, and PKCS#8 decryption of keys that GnuTLS's
// certtool and the botan command encrypted (tests/data/pkcs12, made by
// make_fixtures.sh), PKCS#12 schemes and PBES2, with ASCII and non-ASCII
// passwords, and our own encryptions opened again and by certtool.

#include "p12_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/pkcs12.h"
#include "dravik/provider.h"
#include "internal/err.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;

namespace {

constexpr const char *kPass = "vnr fixture pass";
constexpr const char *kUtf8Pass = "p\xc3\xa4ssw\xc3\xb6rd \xe2\x98\x83 \xf0\x9f\x98\x80";

using p12test::read_file;

std::string hex(const unsigned char *p, size_t n) { return vectors::to_hex(bytes(p, p + n)); }
std::string hex(const bytes &b) { return vectors::to_hex(b); }

std::string der_of(const PKCS8_PRIV_KEY_INFO *p8) {
    unsigned char *der = nullptr;
    const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    if (n <= 0) return "encode failed";
    std::string h = hex(der, static_cast<size_t>(n));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return h;
}

X509_SIG *sig_of(const bytes &der) {
    const unsigned char *p = der.data();
    return d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
}

// Whether the newest entry has this reason and its added text holds want
// (the entries of the layers below come first).
bool oldest_error_is(int lib, int reason, const char *want_text = nullptr) {
    const char *data = nullptr;
    int flags = 0;
    const uint32_t e = ERR_peek_newest_code_data(&data, &flags);
    if (e != vnr_err_pack(lib, reason)) return false;
    return want_text == nullptr || (data != nullptr && std::strstr(data, want_text) != nullptr);
}

class P12Test : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
        // RC2 and RC4, which the oldest PKCS#12 schemes use.
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        ASSERT_NE(nullptr, sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr));
    }
    void TearDown() override {
        EVP_MD_free(sha1);
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        QueueCheckedTest::TearDown();
    }
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    EVP_MD *sha1 = nullptr;
};

// ---- BMP forms ----

TEST_F(P12Test, BmpConversions) {
    using to_bmp = unsigned char *(*)(const char *, int, unsigned char **, int *);
    const struct {
        const char *what;
        to_bmp fn;
        bytes in;
        int len;           // -1: NUL-terminated
        const char *want;  // hex, nullptr: no result
    } kToBmp[] = {
        {"abc, NUL-terminated", VELNOR_asc2uni, {'a', 'b', 'c', 0}, -1, "0061006200630000"},
        {"empty", VELNOR_asc2uni, {0}, -1, "0000"},
        {"bytes above 0x7f", VELNOR_asc2uni, {0xe9, 0xff}, 2, "00e900ff0000"},
        {"negative length", VELNOR_asc2uni, {'a'}, -2, nullptr},
        {"UTF-8 e-acute", VELNOR_utf82uni, {0xc3, 0xa9}, 2, "00e90000"},
        {"lone E9, byte-wise", VELNOR_utf82uni, {0xe9}, 1, "00e90000"},
        {"U+1F600, a surrogate pair", VELNOR_utf82uni, {0xf0, 0x9f, 0x98, 0x80}, 4, "d83dde000000"},
        {"mixed", VELNOR_utf82uni, {'a', 0xe4, 0xb8, 0xad, 0}, -1, "00614e2d0000"},
        {"overlong, byte-wise", VELNOR_utf82uni, {0xc0, 0x80}, 2, "00c000800000"},
        {"encoded surrogate, byte-wise", VELNOR_utf82uni, {0xed, 0xa0, 0x80}, 3, "00ed00a000800000"},
        {"cut-off sequence, byte-wise", VELNOR_utf82uni, {'x', 0xe4, 0xb8}, 3, "007800e400b80000"},
        {"U+110000 (lead F4 90)", VELNOR_utf82uni, {0xf4, 0x90, 0x80, 0x80}, 4, nullptr},
        {"lead F5", VELNOR_utf82uni, {0xf5, 0x80, 0x80, 0x80}, 4, nullptr},
        {"U+10FFFF", VELNOR_utf82uni, {0xf4, 0x8f, 0xbf, 0xbf}, 4, "dbffdfff0000"},
    };
    for (const auto &c : kToBmp) {
        unsigned char *cell = nullptr;
        int len = 0;
        unsigned char *out = c.fn(reinterpret_cast<const char *>(c.in.data()), c.len, &cell, &len);
        if (c.want == nullptr) {
            EXPECT_EQ(nullptr, out) << c.what;
            continue;
        }
        ASSERT_NE(nullptr, out) << c.what;
        EXPECT_EQ(out, cell) << c.what;
        EXPECT_EQ(c.want, hex(out, static_cast<size_t>(len))) << c.what;
        CRYPTO_dealloc(out, __FILE__, __LINE__);
    }

    using from_bmp = char *(*)(const unsigned char *, int);
    const struct {
        const char *what;
        from_bmp fn;
        bytes in;
        const char *want;  // hex with the terminator, nullptr: no result
    } kFromBmp[] = {
        {"A, no terminator", VELNOR_uni2utf8, {0x00, 0x41}, "4100"},
        {"A, terminated", VELNOR_uni2utf8, {0x00, 0x41, 0x00, 0x00}, "4100"},
        {"CJK character", VELNOR_uni2utf8, {0x4e, 0x2d}, "e4b8ad00"},
        {"surrogate pair", VELNOR_uni2utf8, {0xd8, 0x3d, 0xde, 0x00, 0x00, 0x00}, "f09f988000"},
        {"empty", VELNOR_uni2utf8, {}, "00"},
        {"lone low surrogate, byte-wise", VELNOR_uni2utf8, {0xdc, 0x00}, "00"},
        {"reversed pair, byte-wise", VELNOR_uni2utf8, {0xde, 0x00, 0xd8, 0x3d}, "003d00"},
        {"pair cut off, byte-wise", VELNOR_uni2utf8, {0x00, 0x41, 0xd8, 0x3d}, "413d00"},
        {"odd length", VELNOR_uni2utf8, {0x00, 0x41, 0x00}, nullptr},
        {"high byte dropped", VELNOR_uni2asc, {0x01, 0x41}, "4100"},
        {"terminated", VELNOR_uni2asc, {0x00, 0x41, 0x00, 0x00}, "4100"},
        {"odd length", VELNOR_uni2asc, {0x00}, nullptr},
    };
    for (const auto &c : kFromBmp) {
        char *out = c.fn(c.in.data(), static_cast<int>(c.in.size()));
        if (c.want == nullptr) {
            EXPECT_EQ(nullptr, out) << c.what;
            continue;
        }
        ASSERT_NE(nullptr, out) << c.what;
        const size_t n = std::strlen(c.want) / 2;
        EXPECT_EQ(c.want, hex(reinterpret_cast<unsigned char *>(out), n)) << c.what;
        CRYPTO_dealloc(out, __FILE__, __LINE__);
    }
    EXPECT_EQ(nullptr, VELNOR_uni2asc(nullptr, -2));
}

// Every string of valid UTF-8 (here: random code points of every length
// class) goes to UTF-16 and back unchanged, and its UTF-16 is what the
// standard's formula gives.
TEST_F(P12Test, Utf8RoundTrip) {
    std::mt19937 rng(1292);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        bytes want;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            static const uint32_t kTop[] = {0x7f, 0x7ff, 0xffff, 0x10ffff};
            uint32_t cp = 1 + rng() % kTop[rng() % 4];
            if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xe000;
            p12test::append_utf8(text, cp);
            auto unit = [&want](uint32_t u) {
                want.push_back(static_cast<unsigned char>(u >> 8));
                want.push_back(static_cast<unsigned char>(u));
            };
            if (cp >= 0x10000) {
                unit(0xd800 + ((cp - 0x10000) >> 10));
                unit(0xdc00 + ((cp - 0x10000) & 0x3ff));
            } else {
                unit(cp);
            }
        }
        want.push_back(0);
        want.push_back(0);
        int len = 0;
        unsigned char *uni = VELNOR_utf82uni(text.data(), static_cast<int>(text.size()), nullptr, &len);
        ASSERT_NE(nullptr, uni);
        EXPECT_EQ(hex(want), hex(uni, static_cast<size_t>(len))) << round;
        char *back = VELNOR_uni2utf8(uni, len);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(text, std::string(back)) << round;
        CRYPTO_dealloc(back, __FILE__, __LINE__);
        CRYPTO_dealloc(uni, __FILE__, __LINE__);
    }
}

// ---- the derivation ----

// Botan's PKCS#12 KDF vectors (RFC 7292 appendix B.2, checked by Botan
// against Bouncy Castle), through the byte, UTF-8 and BMP forms; the
// file's empty pass phrase is the empty password (its terminator alone).
TEST_F(P12Test, KeyGenBotanVectors) {
    int ran = 0;
    vectors::run_botan(
        "botan/pbkdf/pkcs12_kdf.vec",
        {.keys = {{"Passphrase", vectors::kind::text}, {"Salt"}, {"Iterations", vectors::kind::integer}, {"Output"}}},
        [&](const vectors::botan_record &r) {
            const std::string &g = r.group();  // PKCS12-KDF(SHA-1,1)
            const size_t comma = g.find(',');
            const std::string mdname = g.substr(11, comma - 11) == "SHA-1" ? "SHA1" : "SHA2-256";
            const int id = std::atoi(g.c_str() + comma + 1);
            EVP_MD *md = EVP_MD_fetch(nullptr, mdname.c_str(), nullptr);
            ASSERT_NE(nullptr, md);
            const std::string &pw = r.text("Passphrase");
            const bytes salt = r.bytes("Salt"), want = r.bytes("Output");
            const int iter = static_cast<int>(r.integer("Iterations"));
            const int n = static_cast<int>(want.size());
            bytes out(want.size());
            ASSERT_EQ(1, PKCS12_key_gen_asc_ex(pw.c_str(), -1, salt.data(), static_cast<int>(salt.size()), id, iter, n,
                                               out.data(), md, nullptr, nullptr))
                << r.where();
            EXPECT_EQ(hex(want), hex(out)) << r.where();
            std::fill(out.begin(), out.end(), 0);
            ASSERT_EQ(1, PKCS12_key_gen_utf8(pw.data(), static_cast<int>(pw.size()), salt.data(),
                                             static_cast<int>(salt.size()), id, iter, n, out.data(), md));
            EXPECT_EQ(hex(want), hex(out)) << r.where();
            int unilen = 0;
            unsigned char *uni = VELNOR_asc2uni(pw.c_str(), -1, nullptr, &unilen);
            ASSERT_NE(nullptr, uni);
            std::fill(out.begin(), out.end(), 0);
            ASSERT_EQ(1, PKCS12_key_gen_uni(uni, unilen, salt.data(), static_cast<int>(salt.size()), id, iter, n,
                                            out.data(), md));
            EXPECT_EQ(hex(want), hex(out)) << r.where();
            CRYPTO_dealloc(uni, __FILE__, __LINE__);
            EVP_MD_free(md);
            ++ran;
        },
        {0});  // the digests' own paths are theirs to test
    EXPECT_EQ(14, ran);
}

TEST_F(P12Test, KeyGenPasswordForms) {
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto asc = [&](const char *pw, int len) {
        bytes out(24);
        EXPECT_EQ(1, PKCS12_key_gen_asc(pw, len, salt, 8, 1, 10, 24, out.data(), sha1));
        return hex(out);
    };
    auto uni = [&](const bytes &pw) {
        bytes out(24);
        EXPECT_EQ(1, PKCS12_key_gen_uni(pw.empty() ? nullptr : pw.data(), static_cast<int>(pw.size()), salt, 8, 1, 10,
                                        24, out.data(), sha1));
        return hex(out);
    };
    // Absent: no bytes; empty: the terminator.
    EXPECT_EQ(uni({}), asc(nullptr, 0));
    EXPECT_EQ(uni({0, 0}), asc("", 0));
    EXPECT_EQ(uni({0, 0}), asc("", -1));
    EXPECT_NE(asc(nullptr, 0), asc("", 0));
    // UTF-8 is taken as characters, bytes that are not UTF-8 byte by byte.
    bytes out(24);
    ASSERT_EQ(1, PKCS12_key_gen_utf8("\xc3\xa9", 2, salt, 8, 1, 10, 24, out.data(), sha1));
    EXPECT_EQ(uni({0x00, 0xe9, 0, 0}), hex(out));
    ASSERT_EQ(1, PKCS12_key_gen_utf8("\xe9", 1, salt, 8, 1, 10, 24, out.data(), sha1));
    EXPECT_EQ(uni({0x00, 0xe9, 0, 0}), hex(out));
    ASSERT_EQ(1, PKCS12_key_gen_utf8("\xf0\x9f\x98\x80", 4, salt, 8, 1, 10, 24, out.data(), sha1));
    EXPECT_EQ(uni({0xd8, 0x3d, 0xde, 0x00, 0, 0}), hex(out));
    ASSERT_EQ(1, PKCS12_key_gen_asc("\xc3\xa9", 2, salt, 8, 1, 10, 24, out.data(), sha1));
    EXPECT_EQ(uni({0x00, 0xc3, 0x00, 0xa9, 0, 0}), hex(out));
    // A password with no UTF-16 form, and a bad output length.
    EXPECT_EQ(0, PKCS12_key_gen_utf8("\xf4\x90\x80\x80", 4, salt, 8, 1, 10, 24, out.data(), sha1));
    EXPECT_TRUE(oldest_error_is(ERR_LIB_PKCS12, ERR_R_PKCS12_LIB));
    ERR_clear_queue();
    EXPECT_EQ(0, PKCS12_key_gen_asc("pw", 2, salt, 8, 1, 10, 0, out.data(), sha1));
    ERR_clear_queue();
}

// ---- the key-and-IV routine and the buffer cipher ----

// The identifier of a PKCS#12 scheme with salt and count.
X509_ALGOR *pkcs12_algor(int nid, const bytes &salt, long iter) {
    PBEPARAM *pbe = PBEPARAM_new();
    ASN1_STRING_set(pbe->salt, salt.data(), static_cast<int>(salt.size()));
    ASN1_INTEGER_assign_long(pbe->iter, iter);
    X509_ALGOR *a = X509_ALGOR_new();
    ASN1_STRING *seq = nullptr;
    if (!ASN1_item_pack(pbe, PBEPARAM_item(), &seq)) return nullptr;
    X509_ALGOR_assign(a, OBJ_nid2obj(nid), V_ASN1_SEQUENCE, seq);
    PBEPARAM_free(pbe);
    return a;
}

std::string crypt_hex(const X509_ALGOR *a, const char *pass, int passlen, const bytes &in, int en_de) {
    unsigned char *out = nullptr;
    int outlen = 0;
    if (!PKCS12_pbe_crypt(a, pass, passlen, in.data(), static_cast<int>(in.size()), &out, &outlen, en_de))
        return "failed";
    std::string h = hex(out, static_cast<size_t>(outlen));
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    return h;
}

TEST_F(P12Test, PbeParameterAndFailures) {
    const bytes salt = {9, 8, 7, 6, 5, 4, 3, 2}, msg(40, 0x5a);
    // (PBEParameter's count is not optional, RFC 8018 appendix A.3: a
    // parameter without one does not decode.)  A count of 0 derives as 1.
    X509_ALGOR *count0 = pkcs12_algor(146, salt, 0), *count1 = pkcs12_algor(146, salt, 1),
               *count2 = pkcs12_algor(146, salt, 2);
    ASSERT_NE(nullptr, count0);
    const std::string ct = crypt_hex(count0, "pw", 2, msg, 1);
    EXPECT_EQ(ct, crypt_hex(count1, "pw", 2, msg, 1));
    EXPECT_NE(ct, crypt_hex(count2, "pw", 2, msg, 1));
    EXPECT_EQ(hex(msg), crypt_hex(count0, "pw", 2, vectors::from_hex(ct), 0));
    // The key and IV are those of the derivation: triple DES with them.
    unsigned char key[24], iv[8];
    ASSERT_EQ(1, PKCS12_key_gen_utf8("pw", 2, salt.data(), 8, 1, 1, 24, key, sha1));
    ASSERT_EQ(1, PKCS12_key_gen_utf8("pw", 2, salt.data(), 8, 2, 1, 8, iv, sha1));
    EVP_CIPHER *des3 = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_CipherInit_ex(c, des3, nullptr, key, iv, 1));
    bytes out(msg.size() + 8);
    int n = 0, m = 0;
    ASSERT_EQ(1, EVP_CipherUpdate(c, out.data(), &n, msg.data(), static_cast<int>(msg.size())));
    ASSERT_EQ(1, EVP_CipherFinal_ex(c, out.data() + n, &m));
    EXPECT_EQ(ct, hex(out.data(), static_cast<size_t>(n + m)));
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(des3);

    // A wrong password fails in the final step (for this salt and text).
    EXPECT_EQ("failed", crypt_hex(count0, "wrong", 5, vectors::from_hex(ct), 0));
    EXPECT_TRUE(oldest_error_is(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR, "maybe wrong password"));
    ERR_clear_queue();
    EXPECT_EQ("failed", crypt_hex(count0, "", 0, vectors::from_hex(ct), 0));
    EXPECT_TRUE(oldest_error_is(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR, "empty password"));
    ERR_clear_queue();

    // A parameter that is no PBEPARAM.
    X509_ALGOR *bad = X509_ALGOR_new();
    X509_ALGOR_assign(bad, OBJ_nid2obj(146), V_ASN1_NULL, nullptr);
    EXPECT_EQ("failed", crypt_hex(bad, "pw", 2, msg, 1));
    EXPECT_TRUE(oldest_error_is(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR));
    ERR_clear_queue();
    EXPECT_EQ(0, PKCS12_PBE_keyivgen(nullptr, "pw", 2, count1->parameter, nullptr, sha1, 1));
    PKCS12_PBE_add();
    for (X509_ALGOR *a : {count0, count1, count2, bad}) X509_ALGOR_free(a);
}

// ---- PKCS#8 ----

// Keys that certtool and the botan command encrypted open to the plain key
// beside them; a wrong password opens none of them.
TEST_F(P12Test, DecryptPeerKeys) {
    const bytes plain = read_file("plain.p8.der");
    ASSERT_FALSE(plain.empty());
    const struct {
        const char *file;
        const char *pass;
    } kKeys[] = {
        {"certtool_pkcs12_3des.p8.der", kPass},        {"certtool_pkcs12_rc2_40.p8.der", kPass},
        {"certtool_pkcs12_rc4_128.p8.der", kPass},     {"certtool_pbes2_aes256.p8.der", kPass},
        {"certtool_pbes2_3des.p8.der", kPass},         {"certtool_pkcs12_3des_utf8.p8.der", kUtf8Pass},
        {"certtool_pbes2_aes256_utf8.p8.der", kUtf8Pass}, {"botan_pbes2_aes256_sha256.p8.der", kPass},
        {"botan_pbes2_aes128_sha512.p8.der", kPass},   {"botan_pbes2_3des_sha256.p8.der", kPass},
        {"botan_pbes2_aes256_scrypt.p8.der", kPass},
    };
    for (const auto &k : kKeys) {
        X509_SIG *sig = sig_of(read_file(k.file));
        ASSERT_NE(nullptr, sig) << k.file;
        PKCS8_PRIV_KEY_INFO *p8 = PKCS8_decrypt(sig, k.pass, -1);
        ASSERT_NE(nullptr, p8) << k.file;
        // certtool's are the plain file; botan writes the key in its own
        // form (no curve inside, no leading zero): the private scalar then.
        if (k.file[0] == 'c')
            EXPECT_EQ(hex(plain), der_of(p8)) << k.file;
        else
            EXPECT_NE(std::string::npos, der_of(p8).find(hex(bytes(plain.begin() + 37, plain.begin() + 69))))
                << k.file;
        PKCS8_PRIV_KEY_INFO_free(p8);
        X509_SIG_free(sig);
    }
    // Wrong passwords (the cheap PBES2 row; RC4 has no padding to fail, so
    // its plaintext fails to decode instead).
    for (const char *file : {"botan_pbes2_aes256_sha256.p8.der", "certtool_pkcs12_rc4_128.p8.der"}) {
        X509_SIG *sig = sig_of(read_file(file));
        EXPECT_EQ(nullptr, PKCS8_decrypt_ex(sig, "wrong", -1, nullptr, nullptr)) << file;
        EXPECT_NE(0u, ERR_peek_oldest_code()) << file;
        ERR_clear_queue();
        X509_SIG_free(sig);
    }
    EXPECT_EQ(nullptr, PKCS8_decrypt(nullptr, kPass, -1));
    ERR_clear_queue();
}

// Our encryptions under every PKCS#12 scheme and under PBES2 open again;
// with certtool present, certtool opens them too.
TEST_F(P12Test, EncryptRoundTrip) {
    const bytes plain = read_file("plain.p8.der");
    const unsigned char *pp = plain.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pp, static_cast<long>(plain.size()));
    ASSERT_NE(nullptr, p8);
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_CIPHER *aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(nullptr, aes);
    const bool have_certtool = access("/usr/bin/certtool", X_OK) == 0;
    const struct {
        int nid;
        const EVP_CIPHER *cipher;
        const char *pass;
        bool certtool;  // a scheme certtool reads
    } kRows[] = {
        {144, nullptr, kPass, true},      {145, nullptr, kPass, false},     {146, nullptr, kPass, true},
        {147, nullptr, kPass, false},     {148, nullptr, kPass, false},     {149, nullptr, kPass, true},
        {146, nullptr, kUtf8Pass, true},  {-1, aes, kPass, true},           {799, aes128, kPass, true},
    };
    for (const auto &r : kRows) {
        const std::string what = std::to_string(r.nid) + " " + r.pass;
        X509_SIG *sig = PKCS8_encrypt(r.nid, r.cipher, r.pass, -1, nullptr, 0, 100, p8);
        ASSERT_NE(nullptr, sig) << what;
        PKCS8_PRIV_KEY_INFO *back = PKCS8_decrypt(sig, r.pass, -1);
        ASSERT_NE(nullptr, back) << what;
        EXPECT_EQ(hex(plain), der_of(back)) << what;
        PKCS8_PRIV_KEY_INFO_free(back);
        // With VNR_P12_EXPORT_DIR set, the encryptions are written there
        // (the seeds of the epki fuzz target, which uses kPass).
        if (const char *dir = std::getenv("VNR_P12_EXPORT_DIR"); dir && r.pass == kPass) {
            unsigned char *der = nullptr;
            const int n = i2d_X509_SIG(sig, &der);
            std::ofstream f(std::string(dir) + "/ours_" + std::to_string(r.nid) + ".der", std::ios::binary);
            f.write(reinterpret_cast<const char *>(der), n);
            CRYPTO_dealloc(der, __FILE__, __LINE__);
        }
        if (have_certtool && r.certtool) {
            unsigned char *der = nullptr;
            const int n = i2d_X509_SIG(sig, &der);
            char in[] = "/tmp/p12_test_XXXXXX";
            const int fd = mkstemp(in);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(n, write(fd, der, static_cast<size_t>(n)));
            close(fd);
            CRYPTO_dealloc(der, __FILE__, __LINE__);
            const std::string out = std::string(in) + ".out";
            const std::string cmd = std::string("certtool -k --inder --infile ") + in + " --password '" + r.pass +
                                    "' --outder --outfile " + out + " >/dev/null 2>&1";
            EXPECT_EQ(0, std::system(cmd.c_str())) << what;
            std::ifstream f(out, std::ios::binary);
            const bytes opened((std::istreambuf_iterator<char>(f)), {});
            std::remove(in);
            std::remove(out.c_str());
            // certtool writes the key in its own form: compare the private
            // scalar's bytes, which every form holds.
            EXPECT_NE(opened.end(), std::search(opened.begin(), opened.end(), plain.begin() + 40, plain.begin() + 68))
                << what;
        }
        X509_SIG_free(sig);
    }
    // PBES2 needs a cipher.
    EXPECT_EQ(nullptr, PKCS8_encrypt_ex(-1, nullptr, kPass, -1, nullptr, 0, 0, p8, nullptr, nullptr));
    EXPECT_TRUE(oldest_error_is(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER));
    ERR_clear_queue();
    EXPECT_EQ(nullptr, PKCS8_encrypt(799, nullptr, kPass, -1, nullptr, 0, 0, p8));
    ERR_clear_queue();
    EVP_CIPHER_free(aes128);
    EVP_CIPHER_free(aes);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

}  // namespace

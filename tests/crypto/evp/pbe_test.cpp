// Password-based encryption: Wycheproof's PBES2 (HMAC-SHA256, AES-128)
// cases through the identifier builder and the PBE table, PKCS#8 keys
// encrypted by GnuTLS's certtool opened here and ours (checked in, opened by
// certtool when tests/data/pbe/make_fixtures.sh ran), the parameter types
// and builders, PBES1 through an added row with its wiping on a failed
// set-up, scrypt identifiers, the table, byte-to-key and the prompts.

#include "mac_kdf_fixture.h"
#include "vectors.h"

#include "dravik/pbe.h"
#include "internal/ui.h"
#include "internal/x509_algor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

constexpr int kNidPbes2 = 161;
constexpr int kNidPbkdf2 = 69;
constexpr int kNidScrypt = 973;
constexpr int kNidHmacWithSha256 = 799;
constexpr int kNidPbeSha1TripleDes = 146;
constexpr const char *kFixturePassword = "vnr fixture pass";

bytes read_file(const std::string &name) {
    std::ifstream f(std::string(VNR_PBE_DATA_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

// One pass of a cipher context over data: "failed" when a step fails.
std::string run_cipher(EVP_CIPHER_CTX *ctx, const bytes &in) {
    bytes out(in.size() + 32);
    int n = 0, m = 0;
    if (!EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) ||
        !EVP_CipherFinal_ex(ctx, out.data() + n, &m))
        return "failed";
    return hex(out.data(), static_cast<size_t>(n + m));
}

// An EncryptedPrivateKeyInfo: its algorithm identifier and encrypted data.
struct encrypted_key {
    X509_ALGOR *alg = nullptr;
    bytes data;
    ~encrypted_key() { X509_ALGOR_free(alg); }
};

bool parse_encrypted_key(const bytes &der, encrypted_key *out) {
    const unsigned char *p = der.data();
    ASN1_SEQUENCE_ANY *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    if (!seq) return false;
    bool ok = false;
    if (VELNOR_sk_count(seq) == 2) {
        auto *a = static_cast<ASN1_TYPE *>(VELNOR_sk_get(seq, 0));
        auto *d = static_cast<ASN1_TYPE *>(VELNOR_sk_get(seq, 1));
        if (a->type == V_ASN1_SEQUENCE && d->type == V_ASN1_OCTET_STRING) {
            const unsigned char *q = ASN1_STRING_get_data(a->value.asn1_string);
            out->alg = d2i_X509_ALGOR(nullptr, &q, ASN1_STRING_get_length(a->value.asn1_string));
            const unsigned char *dp = ASN1_STRING_get_data(d->value.octet_string);
            out->data.assign(dp, dp + ASN1_STRING_get_length(d->value.octet_string));
            ok = out->alg != nullptr;
        }
    }
    VELNOR_sk_destroy_all(seq, reinterpret_cast<VELNOR_sk_free_fn>(ASN1_TYPE_free));
    return ok;
}

// SEQUENCE { algorithm identifier, OCTET STRING } in DER.
bytes encode_encrypted_key(const X509_ALGOR *alg, const bytes &data) {
    unsigned char *p = nullptr;
    const int n = i2d_X509_ALGOR(alg, &p);
    bytes body(p, p + n);
    CRYPTO_dealloc(p, __FILE__, __LINE__);
    auto put_len = [](bytes &o, size_t len) {
        if (len < 128) {
            o.push_back(static_cast<unsigned char>(len));
        } else if (len < 256) {
            o.push_back(0x81);
            o.push_back(static_cast<unsigned char>(len));
        } else {
            o.push_back(0x82);
            o.push_back(static_cast<unsigned char>(len >> 8));
            o.push_back(static_cast<unsigned char>(len));
        }
    };
    body.push_back(0x04);
    put_len(body, data.size());
    body.insert(body.end(), data.begin(), data.end());
    bytes out = {0x30};
    put_len(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

class PbeTest : public MacKdfTest {
protected:
    void SetUp() override {
        MacKdfTest::SetUp();
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        ctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(nullptr, ctx);
    }
    void TearDown() override {
        EVP_CIPHER_CTX_free(ctx);
        EVP_PBE_release_added();
        VNR_PROVIDER_unload(legacy);
        MacKdfTest::TearDown();
    }
    // Sets the context up from the identifier and runs it over in.
    std::string pbe_run(const X509_ALGOR *alg, const std::string &pass, int enc, const bytes &in) {
        if (!EVP_PBE_CipherInit_ex(alg->algorithm, pass.data(), static_cast<int>(pass.size()), alg->parameter, ctx,
                                   enc, nullptr, nullptr))
            return "init failed";
        return run_cipher(ctx, in);
    }
    VNR_PROVIDER *legacy = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
};

TEST_F(PbeTest, WycheproofPbes2HmacSha256Aes128) {
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(nullptr, aes);
    int ran = 0;
    vectors::run_wycheproof(
        "wycheproof/pbes2_hmacsha256_aes_128_test.json", {.algorithm = "PbeWithHmacSha256AndAes_128"},
        [&](const vectors::wycheproof_case &c) {
            const bytes pw = c.bytes("password"), salt = c.bytes("salt"), iv = c.bytes("iv");
            const bytes msg = c.bytes("msg"), ct = c.bytes("ct");
            const int iter = c.test()["iterationCount"].get<int>();
            X509_ALGOR *alg = PKCS5_pbe2_set_iv_ex(aes, iter, salt.data(), static_cast<int>(salt.size()), iv.data(),
                                                   kNidHmacWithSha256, nullptr);
            ASSERT_NE(nullptr, alg) << c.tc_id();
            const std::string pass(pw.begin(), pw.end());
            const std::string enc = pbe_run(alg, pass, 1, msg), dec = pbe_run(alg, pass, 0, ct);
            ERR_clear_queue();
            if (c.result() == vectors::expected::valid) {
                EXPECT_EQ(hex(ct.data(), ct.size()), enc) << c.tc_id();
                EXPECT_EQ(hex(msg.data(), msg.size()), dec) << c.tc_id();
            } else {
                EXPECT_NE(hex(msg.data(), msg.size()), dec) << c.tc_id();
            }
            X509_ALGOR_free(alg);
            ++ran;
        },
        {0});  // the cipher's own paths are the AES tests'
    EXPECT_EQ(84, ran);
    EVP_CIPHER_free(aes);
}

// Keys that certtool encrypted: PBES2 (PBKDF2 with HMAC-SHA256; AES and
// triple DES) and PKCS#12's triple-DES scheme (SHA-1).  Each decrypts to
// the plain PKCS#8 key that certtool wrote beside them.
TEST_F(PbeTest, CerttoolKeysOpen) {
    const bytes plain = read_file("plain.p8.der");
    ASSERT_FALSE(plain.empty());
    const struct {
        const char *file;
        const char *cipher;
    } kKeys[] = {
        {"certtool_pbes2_aes128.p8.der", "AES-128-CBC"},
        {"certtool_pbes2_aes256.p8.der", "AES-256-CBC"},
        {"certtool_pbes2_3des.p8.der", "DES-EDE3-CBC"},
        {"certtool_pkcs12_3des.p8.der", "DES-EDE3-CBC"},
    };
    int opened = 0;
    for (const auto &k : kKeys) {
        encrypted_key ek;
        ASSERT_TRUE(parse_encrypted_key(read_file(k.file), &ek)) << k.file;
        ASSERT_TRUE(have_cipher(k.cipher)) << k.file;
        EXPECT_EQ(hex(plain.data(), plain.size()), pbe_run(ek.alg, kFixturePassword, 0, ek.data)) << k.file;
        // A wrong password gives no key (the padding check fails, or at
        // best garbage); once is enough at certtool's 600000 iterations.
        if (opened == 0) {
            EXPECT_NE(hex(plain.data(), plain.size()), pbe_run(ek.alg, "wrong", 0, ek.data)) << k.file;
        }
        ERR_clear_queue();
        ++opened;
    }
    EXPECT_EQ(4, opened);
}

// Our encryptions of the same key, with fixed salts and IVs so that the
// checked-in files (which make_fixtures.sh had certtool open) stay what
// this code writes.  With VNR_PBE_EXPORT_DIR set they are written there.
TEST_F(PbeTest, OursMatchCheckedInFilesCerttoolOpened) {
    const bytes plain = read_file("plain.p8.der");
    ASSERT_FALSE(plain.empty());
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                  0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
    // PBES2 rows name a cipher and a PRF; the PKCS#12 row names its scheme
    // (pbeWithSHAAnd3-KeyTripleDES-CBC) and takes an 8-byte salt.
    const struct {
        const char *file;
        const char *cipher;
        int prf;
        int pbe1;
    } kOurs[] = {
        {"ours_pbes2_aes128_sha256.p8.der", "AES-128-CBC", kNidHmacWithSha256, 0},
        {"ours_pbes2_aes256_sha1.p8.der", "AES-256-CBC", 163, 0},
        {"ours_pbes2_aes256_default.p8.der", "AES-256-CBC", -1, 0},
        {"ours_pbes2_3des_sha256.p8.der", "DES-EDE3-CBC", kNidHmacWithSha256, 0},
        {"ours_pkcs12_3des.p8.der", nullptr, 0, kNidPbeSha1TripleDes},
    };
    const char *dir = std::getenv("VNR_PBE_EXPORT_DIR");
    for (const auto &o : kOurs) {
        EVP_CIPHER *c = o.cipher != nullptr ? EVP_CIPHER_fetch(nullptr, o.cipher, nullptr) : nullptr;
        ASSERT_TRUE(o.cipher == nullptr || c != nullptr) << o.file;
        X509_ALGOR *alg = o.pbe1 != 0 ? PKCS5_pbe_set_ex(o.pbe1, 2048, salt, 8, nullptr)
                                      : PKCS5_pbe2_set_iv_ex(c, 2048, salt, sizeof salt, iv, o.prf, nullptr);
        ASSERT_NE(nullptr, alg);
        const std::string ct = pbe_run(alg, kFixturePassword, 1, plain);
        ASSERT_NE("init failed", ct);
        const bytes der = encode_encrypted_key(alg, vectors::from_hex(ct));
        if (dir) {
            std::ofstream f(std::string(dir) + "/" + o.file, std::ios::binary);
            f.write(reinterpret_cast<const char *>(der.data()), static_cast<std::streamsize>(der.size()));
        }
        const bytes checked_in = read_file(o.file);
        EXPECT_EQ(hex(checked_in.data(), checked_in.size()), hex(der.data(), der.size())) << o.file;
        X509_ALGOR_free(alg);
        EVP_CIPHER_free(c);
    }
    // certtool's transcript of opening them.
    const bytes log = read_file("certtool_opens_ours.txt");
    const std::string text(log.begin(), log.end());
    for (const auto &o : kOurs) EXPECT_NE(std::string::npos, text.find(std::string("opened ") + o.file)) << o.file;
}

TEST_F(PbeTest, Pbkdf2IdentifierBuilder) {
    const unsigned char salt[20] = {7};
    // PRF 163 or 0 writes no "prf", 799 writes {hmacWithSHA256, NULL}; key
    // length 0 writes no "keylength"; salt length 0 takes 16 bytes.
    X509_ALGOR *a = PKCS5_pbkdf2_set_ex(0, salt, 0, 163, 0, nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(kNidPbkdf2, OBJ_object2nid(a->algorithm));
    auto *kdf = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), a->parameter));
    ASSERT_NE(nullptr, kdf);
    EXPECT_EQ(nullptr, kdf->prf);
    EXPECT_EQ(nullptr, kdf->keylength);
    EXPECT_EQ(2048, ASN1_INTEGER_to_long(kdf->iter));
    EXPECT_EQ(16, ASN1_STRING_get_length(kdf->salt->value.octet_string));
    PBKDF2PARAM_free(kdf);
    X509_ALGOR_free(a);
    a = PKCS5_pbkdf2_set_ex(5, salt, 20, kNidHmacWithSha256, 24, nullptr);
    kdf = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), a->parameter));
    ASSERT_NE(nullptr, kdf);
    ASSERT_NE(nullptr, kdf->prf);
    EXPECT_EQ(kNidHmacWithSha256, OBJ_object2nid(kdf->prf->algorithm));
    EXPECT_EQ(V_ASN1_NULL, kdf->prf->parameter->type);
    EXPECT_EQ(24, ASN1_INTEGER_to_long(kdf->keylength));
    PBKDF2PARAM_free(kdf);
    X509_ALGOR_free(a);
    EXPECT_EQ(nullptr, PKCS5_pbkdf2_set_ex(1, salt, -1, 0, 0, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(ERR_R_PASSED_INVALID_ARGUMENT) | (13u << 23), ERR_peek_newest_code());
    ERR_clear_queue();
    // PBES1: iteration 0 and salt length 0 give 2048 and 8 bytes; a
    // negative salt length fails without a reason.
    a = PKCS5_pbe_set_ex(146, 0, salt, 0, nullptr);
    ASSERT_NE(nullptr, a);
    auto *pbe = static_cast<PBEPARAM *>(ASN1_TYPE_unpack_seq(PBEPARAM_item(), a->parameter));
    ASSERT_NE(nullptr, pbe);
    EXPECT_EQ(8, ASN1_STRING_get_length(pbe->salt));
    EXPECT_EQ(2048, ASN1_INTEGER_to_long(pbe->iter));
    PBEPARAM_free(pbe);
    X509_ALGOR_free(a);
    EXPECT_EQ(nullptr, PKCS5_pbe_set_ex(146, 1, salt, -1, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(PbeTest, Pbes2BuilderAndGeneratorRefusals) {
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    ASSERT_NE(nullptr, aes);
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // PRF -1 with a cipher that does not answer the PRF control writes
    // hmacWithSHA256 and leaves no errors of the attempt; no "keylength".
    const unsigned char iv0[16] = {9};
    X509_ALGOR *a = PKCS5_pbe2_set_iv_ex(aes, 1000, salt, 8, iv0, -1, nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    auto *p2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_seq(PBE2PARAM_item(), a->parameter));
    ASSERT_NE(nullptr, p2);
    auto *kdf = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), p2->keyfunc->parameter));
    ASSERT_NE(nullptr, kdf);
    EXPECT_EQ(kNidHmacWithSha256, OBJ_object2nid(kdf->prf->algorithm));
    EXPECT_EQ(nullptr, kdf->keylength);
    PBKDF2PARAM_free(kdf);
    PBE2PARAM_free(p2);
    // Round trip; then the generator's refusals, each on a changed copy.
    const bytes msg = {1, 2, 3};
    const std::string ct = pbe_run(a, "pw", 1, msg);
    EXPECT_EQ(hex(msg.data(), msg.size()), pbe_run(a, "pw", 0, vectors::from_hex(ct)));
    X509_ALGOR_free(a);

    const struct {
        int prf;
        int keylen;
        bool octet_salt;
        uint32_t reason;
    } kBad[] = {
        {4 /* md5: not a PRF */, -1, true, EVP_R_UNSUPPORTED_PRF},
        {kNidHmacWithSha256, 16, true, EVP_R_UNSUPPORTED_KEYLENGTH},
        {kNidHmacWithSha256, -1, false, EVP_R_UNSUPPORTED_SALT_TYPE},
    };
    for (const auto &b : kBad) {
        PBE2PARAM *pp = PBE2PARAM_new();
        pp->encryption->algorithm = OBJ_nid2obj(EVP_CIPHER_get_type(aes));
        pp->encryption->parameter = ASN1_TYPE_new();
        const unsigned char iv[16] = {};
        ASN1_TYPE_put_octetstring(pp->encryption->parameter, iv, 16);
        X509_ALGOR_free(pp->keyfunc);
        pp->keyfunc = PKCS5_pbkdf2_set_ex(10, salt, 8, b.prf == 4 ? 0 : b.prf, b.keylen, nullptr);
        auto *kp = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), pp->keyfunc->parameter));
        if (b.prf == 4) kp->prf = vnr_x509_algor_create_from_nid(4, V_ASN1_NULL, nullptr);
        if (!b.octet_salt) {
            ASN1_INTEGER *i = ASN1_INTEGER_new();
            ASN1_INTEGER_assign_long(i, 5);
            ASN1_TYPE_assign(kp->salt, V_ASN1_INTEGER, i);
        }
        ASN1_TYPE_pack_seq(PBKDF2PARAM_item(), kp, &pp->keyfunc->parameter);
        PBKDF2PARAM_free(kp);
        ASN1_TYPE *param = ASN1_TYPE_pack_seq(PBE2PARAM_item(), pp, nullptr);
        EXPECT_EQ(0, EVP_PBE_CipherInit_ex(OBJ_nid2obj(kNidPbes2), "pw", 2, param, ctx, 1, nullptr, nullptr));
        EXPECT_EQ((6u << 23) | b.reason, ERR_peek_newest_code()) << b.reason;
        ERR_clear_queue();
        ASN1_TYPE_free(param);
        PBE2PARAM_free(pp);
    }
    // Not a PBE2PARAM at all.
    ASN1_TYPE *junk = ASN1_TYPE_new();
    ASN1_TYPE_put_octetstring(junk, salt, 8);
    EXPECT_EQ(0, EVP_PBE_CipherInit_ex(OBJ_nid2obj(kNidPbes2), "pw", 2, junk, ctx, 1, nullptr, nullptr));
    EXPECT_EQ((6u << 23) | EVP_R_DECODE_ERROR, ERR_peek_newest_code());
    ERR_clear_queue();
    ASN1_TYPE_free(junk);
    EVP_CIPHER_free(aes);
}

TEST_F(PbeTest, ScryptIdentifiersRoundTrip) {
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(nullptr, aes);
    // N must be a power of two above 1: refused before anything is built.
    EXPECT_EQ(nullptr, PKCS5_pbe2_set_scrypt(aes, nullptr, 0, nullptr, 1000, 8, 1));
    EXPECT_EQ((13u << 23) | 227u, ERR_peek_newest_code());
    ERR_clear_queue();
    const unsigned char salt[16] = {3}, iv[16] = {4};
    X509_ALGOR *a = PKCS5_pbe2_set_scrypt(aes, salt, 16, iv, 1024, 8, 1);
    ASSERT_NE(nullptr, a);
    auto *p2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_seq(PBE2PARAM_item(), a->parameter));
    ASSERT_NE(nullptr, p2);
    EXPECT_EQ(kNidScrypt, OBJ_object2nid(p2->keyfunc->algorithm));
    PBE2PARAM_free(p2);
    const bytes msg(40, 0x5a);
    const std::string ct = pbe_run(a, "scrypt pw", 1, msg);
    EXPECT_EQ(hex(msg.data(), msg.size()), pbe_run(a, "scrypt pw", 0, vectors::from_hex(ct)));
    X509_ALGOR_free(a);
    // r = 2^32 is too large before any method is fetched.
    EXPECT_EQ(0, EVP_PBE_scrypt_default(nullptr, 0, nullptr, 0, 1024, uint64_t{1} << 32, 1, 0, nullptr, 0));
    EXPECT_EQ((6u << 23) | EVP_R_PARAMETER_TOO_LARGE, ERR_peek_newest_code());
    ERR_clear_queue();
    // A null output only checks N, r, p against the 32 MiB default bound.
    EXPECT_EQ(1, EVP_PBE_scrypt_default(nullptr, 0, nullptr, 0, 16384, 8, 1, 0, nullptr, 0));
    EXPECT_EQ(0, EVP_PBE_scrypt_default(nullptr, 0, nullptr, 0, 32768, 8, 1, 0, nullptr, 0));
    ERR_clear_queue();
    EVP_CIPHER_free(aes);
}

TEST_F(PbeTest, TableLookupsAndAddedRows) {
    int kind = -1, id = -1;
    EXPECT_EQ(1, EVP_PBE_get_builtin(&kind, &id, 0));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(9, id);
    EXPECT_EQ(1, EVP_PBE_get_builtin(&kind, &id, 33));
    EXPECT_EQ(2, kind);
    EXPECT_EQ(973, id);
    EXPECT_EQ(0, EVP_PBE_get_builtin(&kind, &id, 34));
    int cnid = 0, mnid = 0;
    EVP_PBE_KEYGEN *kg = nullptr;
    EVP_PBE_KEYGEN_EX *kgx = nullptr;
    ASSERT_EQ(1, EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, 146, &cnid, &mnid, &kg, &kgx));
    EXPECT_EQ(44, cnid);
    EXPECT_EQ(64, mnid);
    EXPECT_NE(nullptr, kgx);
    ASSERT_EQ(1, EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, kNidPbes2, &cnid, &mnid, &kg, &kgx));
    EXPECT_EQ(PKCS5_v2_PBE_keyivgen_ex, kgx);
    EXPECT_EQ(0, EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, EVP_PBE_lookup(EVP_PBE_TYPE_PRF, 161, nullptr, nullptr, nullptr));
    // An added row hides the built-in one with the same kind and id.
    ASSERT_EQ(1, EVP_PBE_alg_add_type(EVP_PBE_TYPE_OUTER, 10, 419, 672, PKCS5_PBE_keyivgen_default));
    ASSERT_EQ(1, EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, 10, &cnid, &mnid, &kg, &kgx));
    EXPECT_EQ(419, cnid);
    EXPECT_EQ(672, mnid);
    EXPECT_EQ(PKCS5_PBE_keyivgen_default, kg);
    EXPECT_EQ(nullptr, kgx);
    EVP_PBE_release_added();
    ASSERT_EQ(1, EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, 10, &cnid, &mnid, nullptr));
    EXPECT_EQ(31, cnid);
    // An object in no row: "unknown pbe algorithm" with its name; a null
    // object with "NULL".
    ASN1_TYPE *t = ASN1_TYPE_new();
    EXPECT_EQ(0, EVP_PBE_CipherInit_ex(OBJ_nid2obj(672), "p", 1, t, ctx, 1, nullptr, nullptr));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ((6u << 23) | EVP_R_UNKNOWN_PBE_ALGORITHM, ERR_peek_newest_code_data(&data, &flags));
    EXPECT_STREQ("TYPE=sha256", data);  // the long name
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PBE_CipherInit_ex(nullptr, "p", 1, t, ctx, 1, nullptr, nullptr));
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_STREQ("TYPE=NULL", data);
    ERR_clear_queue();
    ASN1_TYPE_free(t);
}

// PBKDF1 by hand: T1 = H(P || S), Ti = H(T(i-1)).
bytes pbkdf1(const EVP_MD *md, const std::string &pass, const bytes &salt, int iter) {
    bytes in(pass.begin(), pass.end());
    in.insert(in.end(), salt.begin(), salt.end());
    unsigned char t[64];
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), t, &n, md, nullptr);
    for (int i = 1; i < iter; ++i) EVP_Digest(t, n, t, &n, md, nullptr);
    return bytes(t, t + n);
}

// Reads the stack below the caller's frame, where the set-up just ran.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((noinline)) bool stack_holds(const bytes &secret) {
    volatile unsigned char area[16384];
    for (size_t i = 0; i + secret.size() <= sizeof area; ++i) {
        size_t j = 0;
        while (j < secret.size() && area[i + j] == secret[j]) ++j;
        if (j == secret.size()) return true;
    }
    return false;
}
#pragma GCC diagnostic pop

int failing_init(EVP_CIPHER_CTX *, const unsigned char *, const unsigned char *, int) { return 0; }

TEST_F(PbeTest, Pbes1KeyAndIvAndWipedOnFailure) {
    // PBES1 through an added row over AES-128-CBC with SHA-256: key bytes
    // 0..15 of PBKDF1, IV the 16 bytes that end at byte 16.
    ASSERT_EQ(1, EVP_PBE_alg_add_type(EVP_PBE_TYPE_OUTER, 170, 419, 672, PKCS5_PBE_keyivgen_default));
    const bytes salt = {8, 7, 6, 5, 4, 3, 2, 1};
    X509_ALGOR *a = PKCS5_pbe_set_ex(170, 3, salt.data(), 8, nullptr);
    ASSERT_NE(nullptr, a);
    EVP_MD *sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const bytes t = pbkdf1(sha256, "pbes1 pw", salt, 3);
    const bytes msg(20, 0x33);
    const std::string ct = pbe_run(a, "pbes1 pw", 1, msg);
    EVP_CIPHER_CTX *ref = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_CipherInit_ex(ref, EVP_aes_128_cbc(), nullptr, t.data(), t.data(), 1));
    EXPECT_EQ(run_cipher(ref, msg), ct);
    EVP_CIPHER_CTX_free(ref);
    // Each built-in PBES1 row whose cipher and digest are offered round-trips.
    for (int nid : {9, 10, 68, 168, 169}) {
        int cnid = 0, mnid = 0;
        ASSERT_EQ(1, EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, nid, &cnid, &mnid, nullptr));
        if (!have_cipher(OBJ_nid2shortname(cnid)) || !have_digest(OBJ_nid2shortname(mnid))) continue;
        X509_ALGOR *b = PKCS5_pbe_set_ex(nid, 5, salt.data(), 8, nullptr);
        const std::string c2 = pbe_run(b, "pw", 1, msg);
        EXPECT_EQ(hex(msg.data(), msg.size()), pbe_run(b, "pw", 0, vectors::from_hex(c2))) << nid;
        X509_ALGOR_free(b);
    }
    // A cipher whose set-up fails after the key was derived: the derived
    // bytes do not stay behind on the stack.
    EVP_CIPHER *bad = EVP_CIPHER_meth_new(0, 16, 16);
    EVP_CIPHER_meth_set_iv_length(bad, 16);
    EVP_CIPHER_meth_set_init(bad, failing_init);
    const bytes secret(t.begin(), t.begin() + 16);
    EXPECT_EQ(0, PKCS5_PBE_keyivgen_default(ctx, "pbes1 pw", 8, a->parameter, bad, sha256, 1));
    EXPECT_FALSE(stack_holds(secret));
    ERR_clear_queue();
    EVP_CIPHER_CTX_reset(ctx);  // before the cipher it holds goes
    EVP_CIPHER_meth_free(bad);
    EVP_MD_free(sha256);
    X509_ALGOR_free(a);
}

TEST_F(PbeTest, PassphraseToKey) {
    const std::string pass = "a pass phrase";
    const bytes salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    auto H = [](const EVP_MD *md, const bytes &in) {
        unsigned char o[64];
        unsigned int n = 0;
        EVP_Digest(in.data(), in.size(), o, &n, md, nullptr);
        return bytes(o, o + n);
    };
    bytes ds(pass.begin(), pass.end());
    ds.insert(ds.end(), salt.begin(), salt.begin() + 8);  // exactly 8 salt bytes
    const bytes d1 = H(EVP_md5(), ds);
    bytes in2 = d1;
    in2.insert(in2.end(), ds.begin(), ds.end());
    const bytes d2 = H(EVP_md5(), in2);
    unsigned char key[64], iv[16];
    const auto *data = reinterpret_cast<const unsigned char *>(pass.data());
    const int len = static_cast<int>(pass.size());
    // AES-128-CBC with MD5: key = D1, IV = D2.
    ASSERT_EQ(16, EVP_PassphraseToKey(EVP_aes_128_cbc(), EVP_md5(), salt.data(), data, len, 1, key, iv));
    EXPECT_EQ(hex(d1.data(), 16), hex(key, 16));
    EXPECT_EQ(hex(d2.data(), 16), hex(iv, 16));
    // Without a key output the key bytes are still skipped.
    std::memset(iv, 0, sizeof iv);
    ASSERT_EQ(16, EVP_PassphraseToKey(EVP_aes_128_cbc(), EVP_md5(), salt.data(), data, len, 1, nullptr, iv));
    EXPECT_EQ(hex(d2.data(), 16), hex(iv, 16));
    // SHA-256: one block gives key and IV; count 2 hashes it once more.
    const bytes s1 = H(EVP_sha256(), ds), s2 = H(EVP_sha256(), s1);
    ASSERT_EQ(16, EVP_PassphraseToKey(EVP_aes_128_cbc(), EVP_sha256(), salt.data(), data, len, 2, key, iv));
    EXPECT_EQ(hex(s2.data(), 16), hex(key, 16));
    EXPECT_EQ(hex(s2.data() + 16, 16), hex(iv, 16));
    // A null salt is not hashed; null data returns the key length at once.
    const bytes n1 = H(EVP_sha256(), bytes(pass.begin(), pass.end()));
    ASSERT_EQ(16, EVP_PassphraseToKey(EVP_aes_128_cbc(), EVP_sha256(), nullptr, data, len, 1, key, nullptr));
    EXPECT_EQ(hex(n1.data(), 16), hex(key, 16));
    std::memset(key, 0x77, sizeof key);
    EXPECT_EQ(16, EVP_PassphraseToKey(EVP_aes_128_cbc(), EVP_sha256(), salt.data(), nullptr, 0, 1, key, iv));
    EXPECT_EQ(0x77, key[0]);
}

// The prompts through a user-interface method that answers from a script.
struct scripted {
    static std::vector<std::string> &answers() {
        static std::vector<std::string> a;
        return a;
    }
    static std::vector<std::string> &prompts() {
        static std::vector<std::string> p;
        return p;
    }
    static int read(UI *ui, UI_STRING *uis) {
        prompts().push_back(UI_get0_output_string(uis) ? UI_get0_output_string(uis) : "(null)");
        if (answers().empty()) return 0;
        const std::string a = answers().front();
        answers().erase(answers().begin());
        return UI_set_result(ui, uis, a.c_str()) == 0 ? 1 : 0;
    }
};

TEST_F(PbeTest, PromptsAndDefaultPrompt) {
    EVP_set_default_prompt(std::string(100, 'p').c_str());
    ASSERT_NE(nullptr, EVP_get_default_prompt());
    EXPECT_EQ(std::string(79, 'p'), EVP_get_default_prompt());
    EVP_set_default_prompt("");
    EXPECT_EQ(nullptr, EVP_get_default_prompt());

    UI_METHOD m{};
    m.name = "scripted";
    m.ui_read_string = scripted::read;
    UI_default_method_set(&m);
    EVP_set_default_prompt("Pass phrase:");
    char buf[10001];
    scripted::answers() = {"hunter2", "hunter2"};
    scripted::prompts().clear();
    EXPECT_EQ(0, EVP_read_password(buf, sizeof buf - 1, nullptr, 1));
    EXPECT_STREQ("hunter2", buf);
    ASSERT_EQ(2u, scripted::prompts().size());
    EXPECT_EQ("Pass phrase:", scripted::prompts()[0]);
    // At most 8191 characters, whatever the buffer says.
    scripted::answers() = {std::string(8191, 'x')};
    EXPECT_EQ(0, EVP_read_password(buf, 10000, "long", 0));
    EXPECT_EQ(8191u, std::strlen(buf));
    scripted::answers() = {std::string(8192, 'x')};
    EXPECT_NE(0, EVP_read_password(buf, 10000, "longer", 0));
    // Shorter than the minimum is refused.
    scripted::answers() = {"ab"};
    EXPECT_NE(0, EVP_read_password_min(buf, 4, 100, "min", 0));
    // The refused answers left their reasons ("result too large", "result
    // too small", "processing error") on the queue.
    ERR_clear_queue();
    UI_default_method_set(nullptr);
    EVP_set_default_prompt(nullptr);
}

}  // namespace

// PEM information records: a mixed file of certificates, revocation lists,
// keys (plain, under a traditional encryption header made by Go, and as
// PKCS#8 EncryptedPrivateKeyInfo made by certtool) and a trusted
// certificate reads into the records the slot rule gives, encrypted keys
// kept as read without asking for a pass phrase; failures leave the
// caller's stack as it was; a kept key writes back to a block that Go's
// pass phrase still opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bio_helpers.h"
#include "cert_files.h"
#include "dravik/bio_transport.h"
#include "dravik/evp.h"
#include "dravik/pem_info.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_pem.h"
#include "internal/err.h"
#include "test_helpers.h"

namespace {

using certfiles::bytes;

const std::string kLookup = VNR_LOOKUP_TEST_DATA;
const std::string kKeys = VNR_KEY_TEST_DATA;

std::string file_text(const std::string &path) {
    const bytes b = certfiles::read_file(path);
    return std::string(b.begin(), b.end());
}

struct Bio {
    std::string data;
    BIO *b;
    explicit Bio(std::string text) : data(std::move(text)), b(BIO_new_mem_buf(data.data(), int(data.size()))) {}
    Bio() : b(BIO_new(BIO_mem_method())) {}
    ~Bio() { BIO_free(b); }
};

void free_infos(VELNOR_SK *sk) {
    VELNOR_sk_destroy_all(sk, [](void *p) { X509_INFO_free(static_cast<X509_INFO *>(p)); });
}

X509_INFO *at(VELNOR_SK *sk, int i) { return static_cast<X509_INFO *>(VELNOR_sk_get(sk, i)); }

template <class T>
bytes der(const T *x, int (*i2d)(const T *, unsigned char **)) {
    unsigned char *out = nullptr;
    const int n = i2d(x, &out);
    bytes b(out, out + (n > 0 ? n : 0));
    CRYPTO_dealloc(out, nullptr, 0);
    return b;
}
bytes der_of_cert(const X509 *x) { return der(x, i2d_X509); }
bytes der_of_crl(const X509_CRL *x) { return der(x, i2d_X509_CRL); }

// A pass-phrase callback that must not be reached.
int no_callback(char *, int, int, void *u) {
    ++*static_cast<int *>(u);
    return -1;
}

class PemInfo : public vnrtest::QueueCheckedTest {};

// A PKCS7 block the reader skips.
const char kOtherBlock[] = "-----BEGIN PKCS7-----\nMAA=\n-----END PKCS7-----\n";

TEST_F(PemInfo, MixedFileGivesRecordsBySlot) {
    // A trusted certificate: the CA with an alias in its trust settings.
    X509 *ca = nullptr;
    {
        Bio in(file_text(kLookup + "/ca.pem"));
        ca = PEM_read_bio_X509(in.b, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, ca);
        ASSERT_EQ(1, X509_alias_set1(ca, reinterpret_cast<const unsigned char *>("anchor"), 6));
    }
    Bio trusted;
    ASSERT_EQ(1, PEM_write_bio_X509_trusted(trusted.b, ca));
    const std::string trusted_text = vnrtest::drain(trusted.b);

    const std::string text = file_text(kLookup + "/ca.pem") + file_text(kLookup + "/leaf.key") + kOtherBlock +
                             file_text(kLookup + "/leaf.pem") + file_text(kLookup + "/crl1.pem") +
                             file_text(kLookup + "/crl2.pem") + file_text(kKeys + "/go-rsa2048-aes128.pem") +
                             file_text(kLookup + "/leaf-p8enc.pem") + trusted_text + "trailing text\n";
    Bio in(text);
    int calls = 0;
    VELNOR_SK *sk = PEM_X509_INFO_read_bio(in.b, nullptr, no_callback, &calls);
    ASSERT_NE(nullptr, sk);
    EXPECT_EQ(0, calls);
    ASSERT_EQ(4, VELNOR_sk_count(sk));

    // 1: CA and the plain EC key, decoded.
    X509_INFO *r = at(sk, 0);
    ASSERT_NE(nullptr, r->x509);
    EXPECT_EQ(der_of_cert(ca), der_of_cert(r->x509));
    ASSERT_NE(nullptr, r->x_pkey);
    ASSERT_NE(nullptr, r->x_pkey->dec_pkey);
    EXPECT_TRUE(EVP_PKEY_is_a(r->x_pkey->dec_pkey, "EC"));
    EXPECT_EQ(nullptr, r->enc_data);
    EXPECT_EQ(nullptr, r->crl);
    // 2: the leaf (its certificate slot was taken) and the first list.
    r = at(sk, 1);
    ASSERT_NE(nullptr, r->x509);
    EXPECT_EQ(certfiles::der_of(kLookup + "/leaf.pem"), der_of_cert(r->x509));
    ASSERT_NE(nullptr, r->crl);
    EXPECT_EQ(nullptr, r->x_pkey);
    // 3: the second list and Go's encrypted RSA key, kept with its cipher
    // and IV.
    r = at(sk, 2);
    ASSERT_NE(nullptr, r->crl);
    EXPECT_EQ(certfiles::der_of(kLookup + "/crl2.pem"), der_of_crl(r->crl));
    ASSERT_NE(nullptr, r->x_pkey);
    EXPECT_EQ(nullptr, r->x_pkey->dec_pkey);
    ASSERT_NE(nullptr, r->enc_data);
    EXPECT_GT(r->enc_len, 1000);
    ASSERT_NE(nullptr, r->enc_cipher.cipher);
    EXPECT_EQ(EVP_CIPHER_get_nid(EVP_aes_128_cbc()), EVP_CIPHER_get_nid(r->enc_cipher.cipher));
    const unsigned char iv[16] = {0xe0, 0x0e, 0x16, 0x2d, 0xcb, 0x6d, 0xbb, 0x21,
                                  0x01, 0x9a, 0x83, 0x9b, 0x3b, 0xef, 0xef, 0x6f};
    EXPECT_EQ(0, memcmp(iv, r->enc_cipher.iv, sizeof iv));
    // 4: the PKCS#8 encrypted key, kept without a cipher, and the trusted
    // certificate with its alias.
    r = at(sk, 3);
    ASSERT_NE(nullptr, r->x_pkey);
    ASSERT_NE(nullptr, r->enc_data);
    EXPECT_EQ(nullptr, r->enc_cipher.cipher);
    ASSERT_NE(nullptr, r->x509);
    int alen = 0;
    const unsigned char *alias = X509_alias_get0(r->x509, &alen);
    ASSERT_NE(nullptr, alias);
    EXPECT_EQ("anchor", std::string(reinterpret_cast<const char *>(alias), size_t(alen)));
    free_infos(sk);
    X509_free(ca);
}

TEST_F(PemInfo, KeyThenCertificateShareOneRecord) {
    Bio in(file_text(kLookup + "/leaf.key") + file_text(kLookup + "/leaf.pem"));
    VELNOR_SK *sk = PEM_X509_INFO_read_bio(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(1, VELNOR_sk_count(sk));
    EXPECT_NE(nullptr, at(sk, 0)->x509);
    EXPECT_NE(nullptr, at(sk, 0)->x_pkey);
    free_infos(sk);
}

TEST_F(PemInfo, EmptyInputKeepsTheCallersStack) {
    VELNOR_SK *mine = VELNOR_sk_create_empty();
    ASSERT_NE(nullptr, mine);
    X509_INFO *own = X509_INFO_new();
    ASSERT_NE(nullptr, own);
    ASSERT_GT(VELNOR_sk_append(mine, own), 0);
    for (const std::string &text : {std::string(), std::string("no blocks here\n"), std::string(kOtherBlock)}) {
        Bio in(text);
        EXPECT_EQ(mine, PEM_X509_INFO_read_bio(in.b, mine, nullptr, nullptr));
        EXPECT_EQ(1, VELNOR_sk_count(mine));
        Bio in2(text);
        VELNOR_SK *fresh = PEM_X509_INFO_read_bio(in2.b, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, fresh);
        EXPECT_EQ(0, VELNOR_sk_count(fresh));
        VELNOR_sk_destroy(fresh);
    }
    free_infos(mine);
}

// A failing read returns NULL with the failing step's reason and takes the
// records it appended off the caller's stack (each freed once:
// AddressSanitizer sees a double free or a dangling record).
TEST_F(PemInfo, FailuresLeaveTheCallersStack) {
    const std::string cert = file_text(kLookup + "/ca.pem");
    std::string damaged = file_text(kLookup + "/leaf.pem");
    damaged.replace(damaged.find("-----END CERTIFICATE-----"), 25, "-----END CERTIFICATE----");
    const struct {
        const char *what;
        std::string text;
        int lib, reason;
    } cases[] = {
        {"damaged second block", cert + cert + damaged, ERR_LIB_PEM, PEM_R_BAD_END_LINE},
        {"undecodable certificate", cert + cert + "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n",
         ERR_LIB_PEM, vnr_err_code_reason(ERR_R_ASN1_LIB)},
        {"bad encryption header", cert + "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: NOPE,00\n\nMAA=\n-----END RSA PRIVATE KEY-----\n",
         ERR_LIB_PEM, PEM_R_UNSUPPORTED_ENCRYPTION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VELNOR_SK *mine = VELNOR_sk_create_empty();
        ASSERT_NE(nullptr, mine);
        X509_INFO *own = X509_INFO_new();
        ASSERT_GT(VELNOR_sk_append(mine, own), 0);
        Bio in(c.text);
        EXPECT_EQ(nullptr, PEM_X509_INFO_read_bio(in.b, mine, nullptr, nullptr));
        ASSERT_EQ(1, VELNOR_sk_count(mine));
        EXPECT_EQ(own, at(mine, 0));
        const uint32_t e = ERR_peek_newest_code();
        EXPECT_EQ(c.lib, vnr_err_code_lib(e));
        EXPECT_EQ(c.reason, vnr_err_code_reason(e));
        ERR_clear_queue();
        Bio in2(c.text);
        EXPECT_EQ(nullptr, PEM_X509_INFO_read_bio(in2.b, nullptr, nullptr, nullptr));
        ERR_clear_queue();
        free_infos(mine);
    }
}

TEST_F(PemInfo, KeptKeyWritesBackUnderItsOwnCipher) {
    const std::string orig = file_text(kKeys + "/go-rsa2048-aes128.pem");
    Bio in(orig + file_text(kLookup + "/leaf.pem"));
    VELNOR_SK *sk = PEM_X509_INFO_read_bio(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(1, VELNOR_sk_count(sk));
    const X509_INFO *r = at(sk, 0);

    // Without a cipher the kept bytes cannot be written.
    Bio none;
    EXPECT_EQ(0, PEM_X509_INFO_write_bio(none.b, r, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(PEM_R_CIPHER_IS_NULL, vnr_err_code_reason(take_error()));

    // Any cipher marks the output encrypted; the record's own cipher and IV
    // go into the header and the kept bytes out unchanged.
    Bio out;
    ASSERT_EQ(1, PEM_X509_INFO_write_bio(out.b, r, const_cast<EVP_CIPHER *>(EVP_des_ede3_cbc()), nullptr, 0,
                                         nullptr, nullptr));
    const std::string written = vnrtest::drain(out.b);
    EXPECT_EQ(0u, written.find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,"));
    EXPECT_NE(std::string::npos, written.find("-----BEGIN CERTIFICATE-----"));
    Bio back(written);
    VELNOR_SK *again = PEM_X509_INFO_read_bio(back.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(1, VELNOR_sk_count(again));
    const X509_INFO *r2 = at(again, 0);
    ASSERT_EQ(r->enc_len, r2->enc_len);
    EXPECT_EQ(0, memcmp(r->enc_data, r2->enc_data, size_t(r->enc_len)));
    EXPECT_EQ(0, memcmp(r->enc_cipher.iv, r2->enc_cipher.iv, sizeof r->enc_cipher.iv));
    EXPECT_EQ(der_of_cert(r->x509), der_of_cert(r2->x509));
    // Go's pass phrase opens the written key, the same key as the source.
    Bio k1(orig), k2(written);
    char pass[] = "68kp";
    EVP_PKEY *a = PEM_read_bio_PrivateKey(k1.b, nullptr, nullptr, pass);
    EVP_PKEY *b = PEM_read_bio_PrivateKey(k2.b, nullptr, nullptr, pass);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, EVP_PKEY_eq(a, b));
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    free_infos(again);
    free_infos(sk);
}

TEST_F(PemInfo, DecodedKeyWritesAsRsaOnly) {
    // An RSA key decoded from a plain block goes out as "RSA PRIVATE KEY"
    // under the caller's cipher and pass phrase; an EC key cannot be
    // written.
    const bytes der = certfiles::read_file(kKeys + "/go-rsa2048.der");
    Bio blk;
    ASSERT_GT(PEM_write_bio(blk.b, "RSA PRIVATE KEY", "", der.data(), long(der.size())), 0);
    Bio in(vnrtest::drain(blk.b) + file_text(kLookup + "/leaf.pem"));
    VELNOR_SK *sk = PEM_X509_INFO_read_bio(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(1, VELNOR_sk_count(sk));
    ASSERT_NE(nullptr, at(sk, 0)->x_pkey->dec_pkey);
    Bio out;
    const unsigned char pass[] = "secret";
    ASSERT_EQ(1, PEM_X509_INFO_write_bio(out.b, at(sk, 0), const_cast<EVP_CIPHER *>(EVP_aes_256_cbc()), pass, 6,
                                         nullptr, nullptr));
    Bio back(vnrtest::drain(out.b));
    char p[] = "secret";
    EVP_PKEY *k = PEM_read_bio_PrivateKey(back.b, nullptr, nullptr, p);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(1, EVP_PKEY_eq(k, at(sk, 0)->x_pkey->dec_pkey));
    EVP_PKEY_free(k);
    free_infos(sk);

    Bio ec(file_text(kLookup + "/leaf.key"));
    sk = PEM_X509_INFO_read_bio(ec.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, sk);
    Bio out2;
    EXPECT_EQ(0, PEM_X509_INFO_write_bio(out2.b, at(sk, 0), nullptr, nullptr, 0, nullptr, nullptr));
    ERR_clear_queue();
    free_infos(sk);
}

}  // namespace

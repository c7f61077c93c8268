// The typed PEM readers and writers: every binding writes its object under
// its label and reads it back to the same DER; a reader takes only the
// blocks of its label and key type; key objects written as private keys
// (in the clear, under a cipher with a pass phrase or a callback), as
// PKCS#8 (with a cipher or a PBE NID, PEM and DER), as public keys and as
// parameters read back equal; the key type's own form for a legacy key;
// files written by GnuTLS certtool and Go read through the typed readers;
// the DER-over-transport wrappers of the PKCS#8 records and the public-key
// information; and signatures in Base64.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bio_helpers.h"
#include "test_helpers.h"
#include "tracking_alloc.h"
#include "vectors.h"

#include "dravik/bio_transport.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_encode.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "dravik/pem.h"
#include "dravik/pkcs12.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509.h"
#include "internal/err.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes read_file(const std::string &name) {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), {});
}

// A read-only transport over text.
struct InBio {
    explicit InBio(const std::string &s) : text(s), bio(BIO_new_mem_buf(text.data(), int(text.size()))) {}
    ~InBio() { BIO_free(bio); }
    std::string text;
    BIO *bio;
};

// What a writer puts into a fresh memory transport ("" when it fails).
std::string written(const std::function<int(BIO *)> &write) {
    BIO *b = BIO_new(BIO_mem_method());
    const int ok = write(b);
    std::string out = ok == 1 ? vnrtest::drain(b) : "";
    BIO_free(b);
    return out;
}

std::string label_of(const std::string &pem) {
    const std::string begin = "-----BEGIN ";
    if (pem.compare(0, begin.size(), begin) != 0) return "";
    return pem.substr(begin.size(), pem.find("-----\n", begin.size()) - begin.size());
}

template <typename T>
bytes der_of(int (*i2d)(const T *, unsigned char **), const T *x) {
    unsigned char *der = nullptr;
    const int n = i2d(x, &der);
    if (n <= 0) return {};
    bytes out(der, der + n);
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return out;
}

// A reader of the block (or the DER object) that gives the DER of what it
// read, empty when it read nothing.
template <typename T>
std::function<bytes(BIO *)> reads(T *(*read)(BIO *, T **, pem_password_cb, void *),
                                  int (*i2d)(const T *, unsigned char **), void (*free_fn)(T *)) {
    return [=](BIO *b) {
        T *x = read(b, nullptr, nullptr, nullptr);
        bytes d = x ? der_of(i2d, x) : bytes{};
        if (x) free_fn(x);
        return d;
    };
}

template <typename T>
std::function<bytes(BIO *)> reads_der(T *(*read)(BIO *, T **), int (*i2d)(const T *, unsigned char **),
                                      void (*free_fn)(T *)) {
    return [=](BIO *b) {
        T *x = read(b, nullptr);
        bytes d = x ? der_of(i2d, x) : bytes{};
        if (x) free_fn(x);
        return d;
    };
}

EVP_PKEY *private_key_from(const std::string &file) {
    const bytes der = read_file(file);
    const unsigned char *p = der.data();
    return d2i_AutoPrivateKey(nullptr, &p, long(der.size()));
}

// A pass-phrase callback that counts its calls and gives its text.
struct Phrase {
    const char *text;
    int calls = 0;
};

int phrase_cb(char *buf, int size, int, void *u) {
    auto *ph = static_cast<Phrase *>(u);
    ++ph->calls;
    const int n = int(std::strlen(ph->text));
    if (n > size) return -1;
    std::memcpy(buf, ph->text, size_t(n));
    return n;
}

constexpr char kPass[] = "typed pem pass";

// A source that cannot tell its position (a pipe, a socket): reads from
// its text, refuses every control.
struct Stream {
    std::string text;
    size_t off = 0;
};

int stream_read(BIO *b, char *out, int n) {
    auto *st = static_cast<Stream *>(BIO_get_data(b));
    const size_t k = std::min(size_t(n), st->text.size() - st->off);
    std::memcpy(out, st->text.data() + st->off, k);
    st->off += k;
    return int(k);
}

long stream_ctrl(BIO *b, int cmd, long, void *) {
    auto *st = static_cast<Stream *>(BIO_get_data(b));
    if (cmd == BIO_CTRL_EOF) return st->off == st->text.size();
    return -1;
}

class PemTypedTest : public vnrtest::BuiltinProvidersTest {
protected:
    void SetUp() override {
        BuiltinProvidersTest::SetUp();
        rsa_ = private_key_from("go-rsa2048.der");
        dsa_ = private_key_from("go-dsa2048.der");
        ec_ = private_key_from("go-ec-p256.der");
        dh_ = private_key_from("go-dh2048-p8.der");
        ed_ = private_key_from("go-ed25519-p8.der");
        ASSERT_TRUE(rsa_ && dsa_ && ec_ && dh_ && ed_);
    }
    void TearDown() override {
        for (EVP_PKEY *k : {rsa_, dsa_, ec_, dh_, ed_}) EVP_PKEY_free(k);
        BuiltinProvidersTest::TearDown();
    }
    // The newest entry's library and reason, and the queue emptied.
    std::pair<int, int> take_reason() {
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
    }
    EVP_PKEY *rsa_ = nullptr, *dsa_ = nullptr, *ec_ = nullptr, *dh_ = nullptr, *ed_ = nullptr;
};

// ---- the one-line bindings ----

// Each binding's writer puts its label on the block, and its reader gives
// back an object of the same DER.
TEST_F(PemTypedTest, BindingsRoundTrip) {
    RSA *rsa = EVP_PKEY_get1_RSA(rsa_);
    DSA *dsa = EVP_PKEY_get1_DSA(dsa_);
    EC_KEY *ec = EVP_PKEY_get1_EC_KEY(ec_);
    DH *dh = EVP_PKEY_get1_DH(dh_);
    DH *dhx = DH_get_2048_256();
    ASSERT_TRUE(rsa && dsa && ec && dh && dhx);
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    X509_PUBKEY *xpk = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&xpk, ec_));
    PKCS8_PRIV_KEY_INFO *p8inf = EVP_PKEY2PKCS8(ec_);
    ASSERT_NE(nullptr, p8inf);
    X509_SIG *p8 = PKCS8_encrypt(-1, EVP_aes_256_cbc(), kPass, -1, nullptr, 0, 0, p8inf);
    ASSERT_NE(nullptr, p8);
    NETSCAPE_CERT_SEQUENCE *seq = NETSCAPE_CERT_SEQUENCE_new();
    ASSERT_NE(nullptr, seq);
    seq->type = OBJ_txt2obj("2.16.840.1.113730.2.5", 1);

    // Reads the block back and gives the DER of what it read.
    using reader = std::function<bytes(BIO *)>;
    struct Row {
        const char *name;
        const char *label;
        std::function<int(BIO *)> write;
        bytes want;
        reader read;
    };
    const Row rows[] = {
        {"X509_PUBKEY", "PUBLIC KEY", [&](BIO *b) { return PEM_write_bio_X509_PUBKEY(b, xpk); },
         der_of(i2d_X509_PUBKEY, xpk), reads(PEM_read_bio_X509_PUBKEY, i2d_X509_PUBKEY, X509_PUBKEY_free)},
        {"NETSCAPE_CERT_SEQUENCE", "CERTIFICATE", [&](BIO *b) { return PEM_write_bio_NETSCAPE_CERT_SEQUENCE(b, seq); },
         der_of(i2d_NETSCAPE_CERT_SEQUENCE, seq),
         reads(PEM_read_bio_NETSCAPE_CERT_SEQUENCE, i2d_NETSCAPE_CERT_SEQUENCE, NETSCAPE_CERT_SEQUENCE_free)},
        {"RSAPrivateKey", "RSA PRIVATE KEY",
         [&](BIO *b) { return PEM_write_bio_RSAPrivateKey(b, rsa, nullptr, nullptr, 0, nullptr, nullptr); },
         der_of(i2d_RSAPrivateKey, rsa), reads(PEM_read_bio_RSAPrivateKey, i2d_RSAPrivateKey, RSA_free)},
        {"RSAPublicKey", "RSA PUBLIC KEY", [&](BIO *b) { return PEM_write_bio_RSAPublicKey(b, rsa); },
         der_of(i2d_RSAPublicKey, rsa), reads(PEM_read_bio_RSAPublicKey, i2d_RSAPublicKey, RSA_free)},
        {"RSA_PUBKEY", "PUBLIC KEY", [&](BIO *b) { return PEM_write_bio_RSA_PUBKEY(b, rsa); },
         der_of(i2d_RSA_PUBKEY, rsa), reads(PEM_read_bio_RSA_PUBKEY, i2d_RSA_PUBKEY, RSA_free)},
        {"DSAPrivateKey", "DSA PRIVATE KEY",
         [&](BIO *b) { return PEM_write_bio_DSAPrivateKey(b, dsa, nullptr, nullptr, 0, nullptr, nullptr); },
         der_of(i2d_DSAPrivateKey, dsa), reads(PEM_read_bio_DSAPrivateKey, i2d_DSAPrivateKey, DSA_free)},
        {"DSA_PUBKEY", "PUBLIC KEY", [&](BIO *b) { return PEM_write_bio_DSA_PUBKEY(b, dsa); },
         der_of(i2d_DSA_PUBKEY, dsa), reads(PEM_read_bio_DSA_PUBKEY, i2d_DSA_PUBKEY, DSA_free)},
        {"DSAparams", "DSA PARAMETERS", [&](BIO *b) { return PEM_write_bio_DSAparams(b, dsa); },
         der_of(i2d_DSAparams, dsa), reads(PEM_read_bio_DSAparams, i2d_DSAparams, DSA_free)},
        {"ECPKParameters", "EC PARAMETERS", [&](BIO *b) { return PEM_write_bio_ECPKParameters(b, group); },
         der_of(i2d_ECPKParameters, group), reads(PEM_read_bio_ECPKParameters, i2d_ECPKParameters, EC_GROUP_free)},
        {"ECPrivateKey", "EC PRIVATE KEY",
         [&](BIO *b) { return PEM_write_bio_ECPrivateKey(b, ec, nullptr, nullptr, 0, nullptr, nullptr); },
         der_of(i2d_ECPrivateKey, ec), reads(PEM_read_bio_ECPrivateKey, i2d_ECPrivateKey, EC_KEY_free)},
        {"EC_PUBKEY", "PUBLIC KEY", [&](BIO *b) { return PEM_write_bio_EC_PUBKEY(b, ec); }, der_of(i2d_EC_PUBKEY, ec),
         reads(PEM_read_bio_EC_PUBKEY, i2d_EC_PUBKEY, EC_KEY_free)},
        {"DHparams", "DH PARAMETERS", [&](BIO *b) { return PEM_write_bio_DHparams(b, dh); }, der_of(i2d_DHparams, dh),
         reads(PEM_read_bio_DHparams, i2d_DHparams, DH_free)},
        // An X9.42 block read by the DH parameters reader is X9.42.
        {"DHxparams", "X9.42 DH PARAMETERS", [&](BIO *b) { return PEM_write_bio_DHxparams(b, dhx); },
         der_of(i2d_DHxparams, dhx),
         [](BIO *b) {
             DH *r = PEM_read_bio_DHparams(b, nullptr, nullptr, nullptr);
             bytes d = r && DH_get0_q(r) ? der_of(i2d_DHxparams, r) : bytes{};
             DH_free(r);
             return d;
         }},
        {"PKCS8", "ENCRYPTED PRIVATE KEY", [&](BIO *b) { return PEM_write_bio_PKCS8(b, p8); }, der_of(i2d_X509_SIG, p8),
         reads(PEM_read_bio_PKCS8, i2d_X509_SIG, X509_SIG_free)},
        {"PKCS8_PRIV_KEY_INFO", "PRIVATE KEY", [&](BIO *b) { return PEM_write_bio_PKCS8_PRIV_KEY_INFO(b, p8inf); },
         der_of(i2d_PKCS8_PRIV_KEY_INFO, p8inf),
         reads(PEM_read_bio_PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.want.empty());
        const std::string pem = written(r.write);
        EXPECT_EQ(r.label, label_of(pem));
        InBio in(pem);
        EXPECT_EQ(r.want, r.read(in.bio));
    }
    // The encrypting writers under a cipher: the block carries the
    // traditional header and reads back with the pass phrase.
    const std::string enc = written([&](BIO *b) {
        return PEM_write_bio_RSAPrivateKey(b, rsa, EVP_aes_256_cbc(), reinterpret_cast<const unsigned char *>(kPass),
                                           int(sizeof kPass - 1), nullptr, nullptr);
    });
    EXPECT_NE(std::string::npos, enc.find("Proc-Type: 4,ENCRYPTED"));
    Phrase ph{kPass};
    InBio in(enc);
    RSA *back = PEM_read_bio_RSAPrivateKey(in.bio, nullptr, phrase_cb, &ph);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(der_of(i2d_RSAPrivateKey, rsa), der_of(i2d_RSAPrivateKey, back));
    EXPECT_EQ(1, ph.calls);
    RSA_free(back);

    NETSCAPE_CERT_SEQUENCE_free(seq);
    X509_SIG_free(p8);
    PKCS8_PRIV_KEY_INFO_free(p8inf);
    X509_PUBKEY_free(xpk);
    DH_free(dhx);
    DH_free(dh);
    EC_KEY_free(ec);
    DSA_free(dsa);
    RSA_free(rsa);
}

// A reader takes the block of its label and key type only.
TEST_F(PemTypedTest, LabelAndTypeMatching) {
    const std::string ec_pub = written([&](BIO *b) { return PEM_write_bio_PUBKEY(b, ec_); });
    ASSERT_EQ("PUBLIC KEY", label_of(ec_pub));
    {
        InBio in(ec_pub);
        EVP_PKEY *k = PEM_read_bio_PUBKEY(in.bio, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(1, EVP_PKEY_eq(k, ec_));
        EVP_PKEY_free(k);
    }
    {
        // The RSA-only reader refuses the EC key of a "PUBLIC KEY" block.
        InBio in(ec_pub);
        EXPECT_EQ(nullptr, PEM_read_bio_RSA_PUBKEY(in.bio, nullptr, nullptr, nullptr));
        EXPECT_NE(0u, ERR_peek_newest_code());
        ERR_clear_queue();
    }
    {
        // A key of another type gives no record.
        DSA *dsa = EVP_PKEY_get1_DSA(dsa_);
        const std::string dsa_priv =
            written([&](BIO *b) { return PEM_write_bio_DSAPrivateKey(b, dsa, nullptr, nullptr, 0, nullptr, nullptr); });
        DSA_free(dsa);
        ASSERT_EQ("DSA PRIVATE KEY", label_of(dsa_priv));
        InBio in(dsa_priv);
        RSA *slot = nullptr;
        EXPECT_EQ(nullptr, PEM_read_bio_RSAPrivateKey(in.bio, &slot, nullptr, nullptr));
        EXPECT_EQ(nullptr, slot);
        ERR_clear_queue();
    }
    {
        // A block of another label is passed over; none left: "no start line".
        const std::string rsa_pub =
            written([&](BIO *b) { return PEM_write_bio_RSAPublicKey(b, EVP_PKEY_get0_RSA(rsa_)); });
        InBio in(rsa_pub);
        EXPECT_EQ(nullptr, PEM_read_bio_DSAparams(in.bio, nullptr, nullptr, nullptr));
        EXPECT_EQ(std::make_pair(int(ERR_LIB_PEM), PEM_R_NO_START_LINE), take_reason());
    }
}

// ---- key objects ----

// Private keys, public keys and parameters of each family written by the
// key-object writers read back equal, into the caller's slot too.
TEST_F(PemTypedTest, KeyObjectsRoundTrip) {
    struct Row {
        const char *name;
        EVP_PKEY *key;
        const char *params_label;  // nullptr: the type has no parameters
    } rows[] = {
        {"RSA", rsa_, nullptr},       {"DSA", dsa_, "DSA PARAMETERS"}, {"EC", ec_, "EC PARAMETERS"},
        {"DH", dh_, "DH PARAMETERS"}, {"Ed25519", ed_, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string priv =
            written([&](BIO *b) { return PEM_write_bio_PrivateKey(b, r.key, nullptr, nullptr, 0, nullptr, nullptr); });
        EXPECT_EQ("PRIVATE KEY", label_of(priv));
        InBio in(priv);
        EVP_PKEY *slot = EVP_PKEY_new();
        EVP_PKEY *k = PEM_read_bio_PrivateKey(in.bio, &slot, nullptr, nullptr);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(k, slot);
        EXPECT_EQ(1, EVP_PKEY_eq(k, r.key));
        EVP_PKEY_free(k);

        const std::string pub = written([&](BIO *b) { return PEM_write_bio_PUBKEY(b, r.key); });
        EXPECT_EQ("PUBLIC KEY", label_of(pub));
        InBio in_pub(pub);
        k = PEM_read_bio_PUBKEY(in_pub.bio, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(1, EVP_PKEY_eq(k, r.key));
        EVP_PKEY_free(k);

        if (r.params_label == nullptr) continue;
        const std::string params = written([&](BIO *b) { return PEM_write_bio_Parameters(b, r.key); });
        EXPECT_EQ(r.params_label, label_of(params));
        InBio in_params(params);
        k = PEM_read_bio_Parameters(in_params.bio, nullptr);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(1, EVP_PKEY_parameters_eq(k, r.key));
        EVP_PKEY_free(k);
    }
}

// Under a cipher the private key is encrypted with the pass phrase given,
// the callback's, or the user data when neither is given; without a cipher
// no pass phrase is asked for.  A wrong pass phrase reads nothing, asking
// once for both attempts.
TEST_F(PemTypedTest, EncryptedPrivateKey) {
    const auto *kstr = reinterpret_cast<const unsigned char *>(kPass);
    const int klen = int(sizeof kPass - 1);
    Phrase writer_ph{kPass};
    char user_pass[] = "typed pem pass";
    struct Row {
        const char *name;
        std::function<int(BIO *)> write;
    } rows[] = {
        {"pass phrase",
         [&](BIO *b) { return PEM_write_bio_PrivateKey(b, ec_, EVP_aes_256_cbc(), kstr, klen, nullptr, nullptr); }},
        {"callback",
         [&](BIO *b) {
             return PEM_write_bio_PrivateKey(b, ec_, EVP_aes_256_cbc(), nullptr, 0, phrase_cb, &writer_ph);
         }},
        {"user data",
         [&](BIO *b) { return PEM_write_bio_PrivateKey(b, ec_, EVP_des_ede3_cbc(), nullptr, 0, nullptr, user_pass); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string pem = written(r.write);
        ASSERT_FALSE(pem.empty());
        {
            Phrase ph{kPass};
            InBio in(pem);
            EVP_PKEY *k = PEM_read_bio_PrivateKey(in.bio, nullptr, phrase_cb, &ph);
            ASSERT_NE(nullptr, k);
            EXPECT_EQ(1, EVP_PKEY_eq(k, ec_));
            EXPECT_EQ(1, ph.calls);
            EVP_PKEY_free(k);
        }
        {
            Phrase ph{"wrong pass"};
            InBio in(pem);
            EXPECT_EQ(nullptr, PEM_read_bio_PrivateKey(in.bio, nullptr, phrase_cb, &ph));
            EXPECT_EQ(1, ph.calls);
            EXPECT_NE(0u, ERR_peek_newest_code());
            ERR_clear_queue();
        }
    }
    // Asked for (by the encoders once more, to verify what was entered).
    EXPECT_LE(1, writer_ph.calls);
    // No cipher: the callback is never called and the key is in the clear.
    Phrase unused{kPass};
    const std::string clear =
        written([&](BIO *b) { return PEM_write_bio_PrivateKey(b, ec_, nullptr, kstr, klen, phrase_cb, &unused); });
    EXPECT_EQ("PRIVATE KEY", label_of(clear));
    EXPECT_EQ(0, unused.calls);
}

// PKCS#8 in the clear and encrypted, under a cipher (PBES2) or a PBE NID,
// as PEM and as DER; the DER reader refuses a wrong pass phrase.
TEST_F(PemTypedTest, Pkcs8) {
    const int kNid3Des = OBJ_sn2nid("PBE-SHA1-3DES");
    ASSERT_NE(0, kNid3Des);
    struct Row {
        const char *name;
        const char *label;
        std::function<int(BIO *)> write;
    } rows[] = {
        {"clear", "PRIVATE KEY",
         [&](BIO *b) { return PEM_write_bio_PKCS8PrivateKey(b, rsa_, nullptr, nullptr, 0, nullptr, nullptr); }},
        {"AES-256", "ENCRYPTED PRIVATE KEY",
         [&](BIO *b) {
             return PEM_write_bio_PKCS8PrivateKey(b, rsa_, EVP_aes_256_cbc(), kPass, int(sizeof kPass - 1), nullptr,
                                                  nullptr);
         }},
        {"NID 3DES", "ENCRYPTED PRIVATE KEY",
         [&](BIO *b) {
             return PEM_write_bio_PKCS8PrivateKey_nid(b, rsa_, kNid3Des, kPass, int(sizeof kPass - 1), nullptr,
                                                      nullptr);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string pem = written(r.write);
        EXPECT_EQ(r.label, label_of(pem));
        Phrase ph{kPass};
        InBio in(pem);
        EVP_PKEY *k = PEM_read_bio_PrivateKey(in.bio, nullptr, phrase_cb, &ph);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(1, EVP_PKEY_eq(k, rsa_));
        EVP_PKEY_free(k);
    }
    // The NID form is a PKCS#12 PBE, not PBES2.
    {
        InBio in(written(rows[2].write));
        X509_SIG *sig = PEM_read_bio_PKCS8(in.bio, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, sig);
        const X509_ALGOR *alg = nullptr;
        X509_SIG_get_fields(sig, &alg, nullptr);
        char oid[64];
        ASSERT_GT(OBJ_obj2text(oid, sizeof oid, alg->algorithm, 1), 0);
        EXPECT_STREQ("1.2.840.113549.1.12.1.3", oid);
        X509_SIG_free(sig);
    }
    // DER, encrypted, with a callback.
    for (bool by_nid : {false, true}) {
        SCOPED_TRACE(by_nid ? "DER by NID" : "DER by cipher");
        Phrase wph{kPass};
        const std::string der = written([&](BIO *b) {
            return by_nid ? i2d_PKCS8PrivateKey_nid_bio(b, ec_, kNid3Des, nullptr, 0, phrase_cb, &wph)
                          : i2d_PKCS8PrivateKey_bio(b, ec_, EVP_aes_256_cbc(), nullptr, 0, phrase_cb, &wph);
        });
        ASSERT_FALSE(der.empty());
        EXPECT_EQ(0x30, static_cast<unsigned char>(der[0]));
        EXPECT_LE(1, wph.calls);
        Phrase ph{kPass};
        InBio in(der);
        EVP_PKEY *slot = nullptr;
        EVP_PKEY *k = d2i_PKCS8PrivateKey_bio(in.bio, &slot, phrase_cb, &ph);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(k, slot);
        EXPECT_EQ(1, EVP_PKEY_eq(k, ec_));
        EVP_PKEY_free(k);
        Phrase bad{"wrong pass"};
        InBio in2(der);
        EXPECT_EQ(nullptr, d2i_PKCS8PrivateKey_bio(in2.bio, nullptr, phrase_cb, &bad));
        EXPECT_NE(0u, ERR_peek_newest_code());
        ERR_clear_queue();
    }
    // DER in the clear is the PrivateKeyInfo.
    const std::string clear_der =
        written([&](BIO *b) { return i2d_PKCS8PrivateKey_bio(b, ec_, nullptr, nullptr, 0, nullptr, nullptr); });
    PKCS8_PRIV_KEY_INFO *p8inf = EVP_PKEY2PKCS8(ec_);
    ASSERT_NE(nullptr, p8inf);
    const bytes want = der_of(i2d_PKCS8_PRIV_KEY_INFO, p8inf);
    EXPECT_EQ(std::string(want.begin(), want.end()), clear_der);
    PKCS8_PRIV_KEY_INFO_free(p8inf);
}

// The key type's own form: "<TYPE> PRIVATE KEY" with the traditional DER,
// for a legacy key and a provider key alike; a type without one refused.
TEST_F(PemTypedTest, TraditionalPrivateKey) {
    RSA *rsa = EVP_PKEY_get1_RSA(rsa_);
    ASSERT_NE(nullptr, rsa);
    EVP_PKEY *legacy = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set1_RSA(legacy, rsa));
    const std::string want =
        written([&](BIO *b) { return PEM_write_bio_RSAPrivateKey(b, rsa, nullptr, nullptr, 0, nullptr, nullptr); });
    ASSERT_EQ("RSA PRIVATE KEY", label_of(want));
    for (EVP_PKEY *k : {legacy, rsa_}) {
        EXPECT_EQ(want, written([&](BIO *b) {
                      return PEM_write_bio_PrivateKey_traditional(b, k, nullptr, nullptr, 0, nullptr, nullptr);
                  }));
    }
    EXPECT_EQ("", written([&](BIO *b) {
                  return PEM_write_bio_PrivateKey_traditional(b, ed_, nullptr, nullptr, 0, nullptr, nullptr);
              }));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_PEM), PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE), take_reason());
    // No encoder writes RSA parameters, and the key ASN.1 method has no
    // parameter writer: nothing written, no reason.
    EXPECT_EQ("", written([&](BIO *b) { return PEM_write_bio_Parameters(b, rsa_); }));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // The legacy key through the general writer reads back equal.
    const std::string pem =
        written([&](BIO *b) { return PEM_write_bio_PrivateKey(b, legacy, nullptr, nullptr, 0, nullptr, nullptr); });
    InBio in(pem);
    EVP_PKEY *back = PEM_read_bio_PrivateKey(in.bio, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, EVP_PKEY_eq(back, rsa_));
    EVP_PKEY_free(back);
    EVP_PKEY_free(legacy);
    RSA_free(rsa);
}

// GnuTLS certtool opens our encrypted private keys (PBES2 under AES-256
// and 3DES, the PKCS#12 3DES scheme, the traditional header) with the pass
// phrase to Go's P-256 key: its output holds the private scalar.
TEST_F(PemTypedTest, CerttoolOpensEncryptedKeys) {
    if (access("/usr/bin/certtool", X_OK) != 0) GTEST_SKIP() << "no certtool";
    const bytes d = vnrtest::vectors::from_hex("484b98b8e509c95f3c0a2bb6246a9c4eed768454361c900e6e7270308927c34c");
    const int klen = int(sizeof kPass - 1);
    const auto *kstr = reinterpret_cast<const unsigned char *>(kPass);
    struct Row {
        const char *name;
        std::function<int(BIO *)> write;
    } rows[] = {
        {"PBES2 AES-256",
         [&](BIO *b) {
             return PEM_write_bio_PKCS8PrivateKey(b, ec_, EVP_aes_256_cbc(), kPass, klen, nullptr, nullptr);
         }},
        {"PBES2 3DES",
         [&](BIO *b) {
             return PEM_write_bio_PKCS8PrivateKey(b, ec_, EVP_des_ede3_cbc(), kPass, klen, nullptr, nullptr);
         }},
        {"PKCS#12 3DES",
         [&](BIO *b) {
             return PEM_write_bio_PKCS8PrivateKey_nid(b, ec_, OBJ_sn2nid("PBE-SHA1-3DES"), kPass, klen, nullptr,
                                                      nullptr);
         }},
        {"private key, AES-256",
         [&](BIO *b) { return PEM_write_bio_PrivateKey(b, ec_, EVP_aes_256_cbc(), kstr, klen, nullptr, nullptr); }},
        {"traditional AES-128",
         [&](BIO *b) {
             return PEM_write_bio_PrivateKey_traditional(b, ec_, EVP_aes_128_cbc(), kstr, klen, nullptr, nullptr);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string pem = written(r.write);
        ASSERT_FALSE(pem.empty());
        char in[] = "/tmp/pem_typed_test_XXXXXX";
        const int fd = mkstemp(in);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ssize_t(pem.size()), write(fd, pem.data(), pem.size()));
        close(fd);
        const std::string out = std::string(in) + ".der";
        const std::string cmd = std::string("certtool -k --infile ") + in + " --password '" + kPass +
                                "' --outder --outfile " + out + " >/dev/null 2>&1";
        EXPECT_EQ(0, std::system(cmd.c_str()));
        std::ifstream f(out, std::ios::binary);
        const bytes opened((std::istreambuf_iterator<char>(f)), {});
        std::remove(in);
        std::remove(out.c_str());
        EXPECT_NE(opened.end(), std::search(opened.begin(), opened.end(), d.begin(), d.end()));
    }
}

// A source that cannot seek is read through a buffer that can: the key and
// the next block after it both read.
TEST_F(PemTypedTest, NonSeekableSource) {
    const std::string priv = written(
        [&](BIO *b) { return PEM_write_bio_PrivateKey_traditional(b, ec_, nullptr, nullptr, 0, nullptr, nullptr); });
    const std::string pub = written([&](BIO *b) { return PEM_write_bio_PUBKEY(b, rsa_); });
    ASSERT_FALSE(priv.empty() || pub.empty());
    BIO_METHOD *m = BIO_METHOD_new(BIO_get_new_index(), "stream");
    ASSERT_NE(nullptr, m);
    BIO_METHOD_set_read(m, stream_read);
    BIO_METHOD_set_ctrl(m, stream_ctrl);
    Stream st{priv + pub};
    BIO *b = BIO_new(m);
    ASSERT_NE(nullptr, b);
    BIO_set_data(b, &st);
    BIO_set_init(b, 1);
    ASSERT_LT(BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr), 0);
    EVP_PKEY *k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(1, EVP_PKEY_eq(k, ec_));
    EVP_PKEY_free(k);
    k = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(1, EVP_PKEY_eq(k, rsa_));
    EVP_PKEY_free(k);
    BIO_free(b);
    BIO_METHOD_free(m);
}

// Parameters are never encrypted: their reader asks for no pass phrase and
// reads no key.
TEST_F(PemTypedTest, ParametersAskNoPassPhrase) {
    const std::string enc = written([&](BIO *b) {
        return PEM_write_bio_PrivateKey_traditional(b, ec_, EVP_aes_256_cbc(),
                                                    reinterpret_cast<const unsigned char *>(kPass),
                                                    int(sizeof kPass - 1), nullptr, nullptr);
    });
    ASSERT_FALSE(enc.empty());
    // With a default prompt a request would block: the reader never asks.
    InBio in(enc);
    EXPECT_EQ(nullptr, PEM_read_bio_Parameters(in.bio, nullptr));
    EXPECT_NE(0u, ERR_peek_newest_code());
    ERR_clear_queue();
}

// ---- files of the independent writers ----

// certtool's file of a PKCS#8 key, a certificate, the public key and the
// SEC 1 key: each key reader finds its block, passing over the others.
TEST_F(PemTypedTest, CerttoolMixedFile) {
    const bytes file = read_file("gnutls-p256-mixed.pem");
    InBio in(std::string(file.begin(), file.end()));
    EVP_PKEY *p8 = PEM_read_bio_PrivateKey(in.bio, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, p8);
    EVP_PKEY *pub = PEM_read_bio_PUBKEY(in.bio, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, pub);
    EC_KEY *sec1 = PEM_read_bio_ECPrivateKey(in.bio, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, sec1);
    EXPECT_EQ(1, EVP_PKEY_eq(p8, pub));
    EVP_PKEY *sec1_key = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set1_EC_KEY(sec1_key, sec1));
    EXPECT_EQ(1, EVP_PKEY_eq(sec1_key, p8));
    // Nothing after the last block.
    EXPECT_EQ(nullptr, PEM_read_bio_PrivateKey(in.bio, nullptr, nullptr, nullptr));
    ERR_clear_queue();
    for (EVP_PKEY *k : {p8, pub, sec1_key}) EVP_PKEY_free(k);
    EC_KEY_free(sec1);
}

// Go's traditionally encrypted RSA key opens with its pass phrase to the
// key certtool wrote.
TEST_F(PemTypedTest, GoEncryptedRsaKey) {
    const bytes file = read_file("go-rsa2048-aes128.pem");
    EVP_PKEY *want = private_key_from("gnutls-rsa2048.der");
    ASSERT_NE(nullptr, want);
    Phrase ph{"68kp"};
    InBio in(std::string(file.begin(), file.end()));
    RSA *rsa = PEM_read_bio_RSAPrivateKey(in.bio, nullptr, phrase_cb, &ph);
    ASSERT_NE(nullptr, rsa);
    EXPECT_EQ(der_of(i2d_RSAPrivateKey, EVP_PKEY_get0_RSA(want)), der_of(i2d_RSAPrivateKey, rsa));
    RSA_free(rsa);
    EVP_PKEY_free(want);
}

// ---- DER over transports ----

TEST_F(PemTypedTest, DerTransportWrappers) {
    X509_PUBKEY *xpk = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&xpk, rsa_));
    PKCS8_PRIV_KEY_INFO *p8inf = EVP_PKEY2PKCS8(rsa_);
    ASSERT_NE(nullptr, p8inf);
    X509_SIG *p8 = PKCS8_encrypt(-1, EVP_aes_256_cbc(), kPass, -1, nullptr, 0, 0, p8inf);
    ASSERT_NE(nullptr, p8);
    struct Row {
        const char *name;
        std::function<int(BIO *)> write;
        bytes want;
        std::function<bytes(BIO *)> read;
    } rows[] = {
        {"X509_PUBKEY", [&](BIO *b) { return i2d_X509_PUBKEY_bio(b, xpk); }, der_of(i2d_X509_PUBKEY, xpk),
         reads_der(d2i_X509_PUBKEY_bio, i2d_X509_PUBKEY, X509_PUBKEY_free)},
        {"PKCS8_PRIV_KEY_INFO", [&](BIO *b) { return i2d_PKCS8_PRIV_KEY_INFO_bio(b, p8inf); },
         der_of(i2d_PKCS8_PRIV_KEY_INFO, p8inf),
         reads_der(d2i_PKCS8_PRIV_KEY_INFO_bio, i2d_PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free)},
        {"X509_SIG", [&](BIO *b) { return i2d_PKCS8_bio(b, p8); }, der_of(i2d_X509_SIG, p8),
         reads_der(d2i_PKCS8_bio, i2d_X509_SIG, X509_SIG_free)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Two objects one after the other: the reader takes the first only.
        const std::string one = written(r.write);
        EXPECT_EQ(std::string(r.want.begin(), r.want.end()), one);
        InBio in(one + one);
        EXPECT_EQ(r.want, r.read(in.bio));
        EXPECT_EQ(r.want, r.read(in.bio));
        EXPECT_TRUE(r.read(in.bio).empty());
        ERR_clear_queue();
    }
    X509_SIG_free(p8);
    PKCS8_PRIV_KEY_INFO_free(p8inf);
    X509_PUBKEY_free(xpk);
}

// ---- signatures in Base64 ----

TEST_F(PemTypedTest, SignFinalBase64) {
    const unsigned char msg[] = "signed in Base64";
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_EQ(1, PEM_SignInit(ctx, EVP_sha256()));
    ASSERT_EQ(1, PEM_SignUpdate(ctx, msg, sizeof msg));
    unsigned char b64[4 * ((256 + 2) / 3) + 1];
    unsigned int len = 0;
    ASSERT_EQ(1, PEM_SignFinal(ctx, b64, &len, rsa_));
    EXPECT_EQ(344u, len);
    EXPECT_EQ(nullptr, std::memchr(b64, '\n', len));
    unsigned char sig[258];
    const int n = EVP_DecodeBlock(sig, b64, int(len));
    ASSERT_EQ(258, n);  // 256 bytes and the padding's two zero bytes
    ASSERT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(ctx, msg, sizeof msg));
    EXPECT_EQ(1, EVP_VerifyFinal(ctx, sig, 256, rsa_));
    EVP_MD_CTX_free(ctx);
}

// PKCS#8 written and read through the PEM and DER writers and readers and
// the PrivateKeyInfo transport wrappers leaves no copy of the private
// scalar in a freed block.
TEST(PemTypedWipe, Pkcs8LeavesNoScalarInFreedBlocks) {
    const bytes d = vnrtest::vectors::from_hex("484b98b8e509c95f3c0a2bb6246a9c4eed768454361c900e6e7270308927c34c");
    const std::string needle(d.begin(), d.end());
    bool watching = false;
    std::vector<std::string> found;
    const char *step = "";
    vnrtest::TrackingAllocator tracker([&](const unsigned char *block, size_t size) {
        if (watching && std::string(reinterpret_cast<const char *>(block), size).find(needle) != std::string::npos)
            found.push_back(step);
    });
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
    ASSERT_NE(nullptr, deflt);
    EVP_PKEY *ec = private_key_from("go-ec-p256.der");
    ASSERT_NE(nullptr, ec);
    PKCS8_PRIV_KEY_INFO *p8inf = EVP_PKEY2PKCS8(ec);
    ASSERT_NE(nullptr, p8inf);
    BIO *der = BIO_new(BIO_mem_method());
    BIO *pem = BIO_new(BIO_mem_method());
    BIO *info = BIO_new(BIO_mem_method());
    BIO *enc = BIO_new(BIO_mem_method());
    watching = true;
    step = "i2d_PKCS8_PRIV_KEY_INFO_bio";
    EXPECT_EQ(1, i2d_PKCS8_PRIV_KEY_INFO_bio(info, p8inf));
    step = "d2i_PKCS8_PRIV_KEY_INFO_bio";
    PKCS8_PRIV_KEY_INFO *back = d2i_PKCS8_PRIV_KEY_INFO_bio(info, nullptr);
    EXPECT_NE(nullptr, back);
    step = "i2d_PKCS8PrivateKey_bio";
    EXPECT_EQ(1, i2d_PKCS8PrivateKey_bio(der, ec, nullptr, nullptr, 0, nullptr, nullptr));
    step = "PEM_write_bio_PKCS8PrivateKey";
    EXPECT_EQ(1, PEM_write_bio_PKCS8PrivateKey(pem, ec, nullptr, nullptr, 0, nullptr, nullptr));
    step = "PEM_read_bio_PrivateKey";
    EVP_PKEY *read = PEM_read_bio_PrivateKey(pem, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, read);
    step = "i2d_PKCS8PrivateKey_nid_bio";
    EXPECT_EQ(1, i2d_PKCS8PrivateKey_nid_bio(enc, ec, OBJ_sn2nid("PBE-SHA1-3DES"), kPass, int(sizeof kPass - 1),
                                             nullptr, nullptr));
    step = "d2i_PKCS8PrivateKey_bio";
    EVP_PKEY *read2 = d2i_PKCS8PrivateKey_bio(enc, nullptr, nullptr, const_cast<char *>(kPass));
    EXPECT_NE(nullptr, read2);
    watching = false;
    EXPECT_TRUE(found.empty()) << "first in " << (found.empty() ? "" : found.front());
    EVP_PKEY_free(read);
    EVP_PKEY_free(read2);
    PKCS8_PRIV_KEY_INFO_free(back);
    for (BIO *b : {der, pem, info, enc}) BIO_free(b);
    PKCS8_PRIV_KEY_INFO_free(p8inf);
    EVP_PKEY_free(ec);
    VNR_PROVIDER_unload(deflt);
    ERR_clear_queue();
}

}  // namespace

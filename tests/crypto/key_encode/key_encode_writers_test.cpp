// The encrypting key writers through the encoders, on both legs: each
// writes a P-256 key under a pass phrase and the key decoders read it back
// with that pass phrase to an equal key (and not without it).  The writers
// hand the encoders their cipher with VNR_ENCODER_CTX_set_cipher and no
// property query, a text record without its text, which the encoders must
// read as no query; a NULL cipher name clears the cipher again, so that the
// same context writes in the clear.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/bio_transport.h"
#include "dravik/decoder.h"
#include "dravik/encoder.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/pem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

constexpr const char *kPass = "writers pass";

// The key in data read by a key-decoding context, with the pass phrase when
// given.
Pkey decode(const std::string &data, const char *pass) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *d = VNR_DECODER_CTX_new_for_pkey(&pk, nullptr, nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr);
    if (!d) return nullptr;
    if (pass) VNR_DECODER_CTX_set_passphrase(d, reinterpret_cast<const unsigned char *>(pass), std::strlen(pass));
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
    size_t left = data.size();
    if (VNR_DECODER_from_data(d, &p, &left) != 1) {
        EVP_PKEY_free(pk);
        pk = nullptr;
    }
    VNR_DECODER_CTX_free(d);
    return Pkey(pk);
}

// A key-encoding context for the output, with the cipher and pass phrase.
int encode_with_cipher(BIO *b, EVP_PKEY *key, const char *type, const char *structure, const EVP_CIPHER *cipher) {
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, type, structure, nullptr);
    const int ok = ctx && VNR_ENCODER_CTX_set_cipher(ctx, EVP_CIPHER_get0_name(cipher), nullptr) == 1 &&
                   VNR_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char *>(kPass),
                                                  std::strlen(kPass)) == 1 &&
                   VNR_ENCODER_to_bio(ctx, b) == 1;
    VNR_ENCODER_CTX_free(ctx);
    return ok;
}

class KeyEncodeWritersTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(KeyEncodeWritersTest, EncryptingWritersWriteWhatTheDecodersReadWithThePassPhrase) {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(nullptr, key.get());
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    ASSERT_NE(nullptr, aes);
    const int len = int(std::strlen(kPass));
    struct Writer {
        const char *name;
        const char *marker;  // in the output, "" for DER
        int (*write)(BIO *, EVP_PKEY *, const EVP_CIPHER *, int);
    };
    const Writer writers[] = {
        {"i2d_PKCS8PrivateKey_bio", "",
         [](BIO *b, EVP_PKEY *k, const EVP_CIPHER *c, int n) {
             return i2d_PKCS8PrivateKey_bio(b, k, c, kPass, n, nullptr, nullptr);
         }},
        {"PEM_write_bio_PKCS8PrivateKey", "-----BEGIN ENCRYPTED PRIVATE KEY-----",
         [](BIO *b, EVP_PKEY *k, const EVP_CIPHER *c, int n) {
             return PEM_write_bio_PKCS8PrivateKey(b, k, c, kPass, n, nullptr, nullptr);
         }},
        {"PEM_write_bio_PrivateKey", "-----BEGIN ENCRYPTED PRIVATE KEY-----",
         [](BIO *b, EVP_PKEY *k, const EVP_CIPHER *c, int n) {
             return PEM_write_bio_PrivateKey(b, k, c, reinterpret_cast<const unsigned char *>(kPass), n, nullptr,
                                             nullptr);
         }},
        {"DER EncryptedPrivateKeyInfo encoder", "",
         [](BIO *b, EVP_PKEY *k, const EVP_CIPHER *c, int) {
             return encode_with_cipher(b, k, "DER", "EncryptedPrivateKeyInfo", c);
         }},
        {"PEM type-specific encoder", "DEK-Info: AES-256-CBC,",
         [](BIO *b, EVP_PKEY *k, const EVP_CIPHER *c, int) {
             return encode_with_cipher(b, k, "PEM", "type-specific", c);
         }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        BIO *b = BIO_new(BIO_mem_method());
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(1, w.write(b, key.get(), aes, len));
        const std::string out = vnrtest::drain(b);
        BIO_free(b);
        EXPECT_NE(std::string::npos, out.find(w.marker)) << out;
        Pkey back = decode(out, kPass);
        ASSERT_NE(nullptr, back.get()) << "not read back with the pass phrase";
        EXPECT_EQ(1, EVP_PKEY_eq(key.get(), back.get()));
        EXPECT_EQ(nullptr, decode(out, "another pass").get());
        ERR_clear_queue();
    }
    EVP_CIPHER_free(aes);
}

// A NULL cipher name clears the cipher: the context that wrote an
// EncryptedPrivateKeyInfo writes the PrivateKeyInfo in the clear.
TEST_F(KeyEncodeWritersTest, ANullCipherNameWritesInTheClearAgain) {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(nullptr, key.get());
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo", nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, VNR_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char *>(kPass), std::strlen(kPass)));
    for (const char *cipher : {"AES-128-CBC", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(cipher ? cipher : "no cipher");
        ASSERT_EQ(1, VNR_ENCODER_CTX_set_cipher(ctx, cipher, nullptr));
        BIO *b = BIO_new(BIO_mem_method());
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(1, VNR_ENCODER_to_bio(ctx, b));
        const std::string out = vnrtest::drain(b);
        BIO_free(b);
        const char *label = cipher ? "-----BEGIN ENCRYPTED PRIVATE KEY-----" : "-----BEGIN PRIVATE KEY-----";
        EXPECT_EQ(0u, out.find(label)) << out;
        Pkey back = decode(out, cipher ? kPass : nullptr);
        ASSERT_NE(nullptr, back.get());
        EXPECT_EQ(1, EVP_PKEY_eq(key.get(), back.get()));
    }
    VNR_ENCODER_CTX_free(ctx);
}

}  // namespace

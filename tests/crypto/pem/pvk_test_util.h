// What the tests of the key-blob and PVK formats share: certtool's keys as
// key objects, what a writer puts on a memory transport, a transport that
// takes only so many bytes, a library-style pass-phrase callback, and a
// PVK file opened here (RC4 under SHA-1 of salt and pass phrase),
// independently of the reader.
#pragma once

#include "pvk_certtool_keys.inc"
#include "vectors.h"

#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pvktest {

using bytes = std::vector<unsigned char>;

// An RSA or DSA key object from the DER of a certtool private key.
inline EVP_PKEY *rsa_key(const char *hex) {
    const auto der = vnrtest::vectors::from_hex(hex);
    const unsigned char *p = der.data();
    RSA *rsa = d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    if (!rsa) return nullptr;
    EVP_PKEY *pk = EVP_PKEY_new();
    EVP_PKEY_set1_RSA(pk, rsa);
    RSA_free(rsa);
    return pk;
}

inline EVP_PKEY *dsa_key(const char *hex) {
    const auto der = vnrtest::vectors::from_hex(hex);
    const unsigned char *p = der.data();
    DSA *dsa = d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    if (!dsa) return nullptr;
    EVP_PKEY *pk = EVP_PKEY_new();
    EVP_PKEY_set1_DSA(pk, dsa);
    DSA_free(dsa);
    return pk;
}

inline bytes drained(BIO *b) {
    bytes out;
    char buf[512];
    int n;
    while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

// What a writer puts out, or nothing when its result is not positive (the
// result kept).
template <class Fn>
bytes written(Fn write, int *result = nullptr) {
    BIO *b = BIO_new(BIO_mem_method());
    const int r = write(b);
    if (result) *result = r;
    bytes out = r > 0 ? drained(b) : bytes{};
    BIO_free(b);
    return out;
}

// A transport that takes at most budget bytes in all and keeps none.
struct Budget {
    size_t left;
};

inline int budget_write(BIO *b, const char *, int len) {
    auto *bg = static_cast<Budget *>(BIO_get_data(b));
    const size_t n = bg->left < static_cast<size_t>(len) ? bg->left : static_cast<size_t>(len);
    bg->left -= n;
    return n ? static_cast<int>(n) : -1;
}

class BudgetSink {
public:
    explicit BudgetSink(size_t budget) : budget_{budget} {
        method_ = BIO_METHOD_new(BIO_TYPE_START + 9 + BIO_TYPE_SOURCE_SINK, "budget");
        BIO_METHOD_set_write(method_, budget_write);
        bio_ = BIO_new(method_);
        BIO_set_data(bio_, &budget_);
    }
    ~BudgetSink() {
        BIO_free(bio_);
        BIO_METHOD_free(method_);
    }
    BudgetSink(const BudgetSink &) = delete;
    BudgetSink &operator=(const BudgetSink &) = delete;
    BIO *bio() const { return bio_; }

private:
    Budget budget_;
    BIO_METHOD *method_ = nullptr;
    BIO *bio_ = nullptr;
};

template <class Fn>
int write_budget(size_t budget, Fn write) {
    BudgetSink sink(budget);
    return write(sink.bio());
}

// A library-style pass-phrase source (the one decoders and encoders are
// handed): the phrase, or a failure, and the number of calls.
struct Pass {
    const char *phrase;
    bool fail = false;
    int calls = 0;
};

inline int pw_cb(char *pass, size_t size, size_t *len, const VNR_PARAM[], void *arg) {
    auto *p = static_cast<Pass *>(arg);
    ++p->calls;
    if (p->fail) return 0;
    const size_t n = std::strlen(p->phrase);
    if (n > size) return 0;
    std::memcpy(pass, p->phrase, n);
    *len = n;
    return 1;
}

// The RC4 key of an encrypted PVK file: SHA-1(salt || pass), the 40-bit
// form with bytes 5 to 15 of the 16-byte key cleared; false when the digest
// fails.  The caller wipes key.
inline bool pvk_rc4_key(const unsigned char *salt, size_t saltlen, const char *pass, size_t passlen, bool weak,
                        unsigned char key[20]) {
    std::vector<unsigned char> in(salt, salt + saltlen);
    in.insert(in.end(), pass, pass + passlen);
    const bool ok = EVP_Digest(in.data(), in.size(), key, nullptr, EVP_sha1(), nullptr) == 1;
    VELNOR_wipe(in.data(), in.size());
    if (weak) std::memset(key + 5, 0, 11);
    return ok;
}

// The private blob of an encrypted PVK file: RC4 over all but the first 8
// bytes of its blob under the file's key.
inline bytes open_pvk(const bytes &file, const std::string &pass, bool weak) {
    if (file.size() < 48) return {};
    unsigned char key[20];
    vnr_wipe_guard wipe_key(key, sizeof key);
    EXPECT_TRUE(pvk_rc4_key(file.data() + 24, 16, pass.data(), pass.size(), weak, key));
    EVP_CIPHER *rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bytes blob(file.begin() + 40, file.end());
    int outl = 0;
    EXPECT_EQ(1, EVP_DecryptInit_ex(ctx, rc4, nullptr, key, nullptr));
    EXPECT_EQ(1, EVP_DecryptUpdate(ctx, blob.data() + 8, &outl, blob.data() + 8, static_cast<int>(blob.size() - 8)));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    return blob;
}

}  // namespace pvktest

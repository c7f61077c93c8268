// Key objects as PKCS#8 (RFC 5958): the PrivateKeyInfo in the clear, or an
// EncryptedPrivateKeyInfo under a cipher (PBES2, RFC 8018 section 6.2) or a
// PBE algorithm's NID, in PEM or DER.  The provider encoders write the key
// when they take it and no PBE NID is asked for; otherwise the key is
// converted to its PrivateKeyInfo and encrypted here.  Pass-phrase buffers
// are wiped after use.  Not constant time: the codecs and ciphers run as
// their own files say.

#include "dravik/pem.h"

#include "dravik/encoder.h"
#include "dravik/err.h"
#include "dravik/pkcs12.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pem.h"
#include "internal/x509.h"

#include <cstring>

namespace {

constexpr int kPassBuf = 1024;

int do_pk8pkey(BIO *bp, const EVP_PKEY *x, bool isder, int nid, const EVP_CIPHER *enc, const char *kstr, int klen,
               pem_password_cb cb, void *u, const char *propq) {
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ectx(
        VNR_ENCODER_CTX_new_for_pkey(x, EVP_PKEY_KEYPAIR, isder ? "DER" : "PEM", "PrivateKeyInfo", propq));
    if (!ectx) return 0;
    if (kstr == nullptr && cb == nullptr) {
        if (u != nullptr) {
            kstr = static_cast<const char *>(u);
            klen = static_cast<int>(std::strlen(kstr));
        } else {
            cb = PEM_def_callback;
        }
    }
    if (nid == -1 && VNR_ENCODER_CTX_count_encoders(ectx.get()) > 0)
        return vnr_pem_encode_with(ectx.get(), bp, enc, reinterpret_cast<const unsigned char *>(kstr), klen, cb,
                                   u);
    ectx.reset();
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8inf(EVP_PKEY2PKCS8(x));
    if (!p8inf) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_ERROR_CONVERTING_PRIVATE_KEY, 0);
    if (enc == nullptr && nid == -1)
        return isder ? i2d_PKCS8_PRIV_KEY_INFO_bio(bp, p8inf.get())
                     : PEM_write_bio_PKCS8_PRIV_KEY_INFO(bp, p8inf.get());
    char buf[kPassBuf];
    vnr_wipe_guard wipe(buf, sizeof buf);
    if (kstr == nullptr) {
        klen = cb(buf, kPassBuf, 1, u);
        if (klen < 0 || klen > kPassBuf) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_READ_KEY, 0);
        kstr = buf;
    }
    vnr::handle<X509_SIG, X509_SIG_free> p8(PKCS8_encrypt(nid, enc, kstr, klen, nullptr, 0, 0, p8inf.get()));
    VELNOR_wipe(buf, sizeof buf);
    if (!p8) return 0;
    return isder ? i2d_PKCS8_bio(bp, p8.get()) : PEM_write_bio_PKCS8(bp, p8.get());
}

}  // namespace

extern "C" {

int PEM_write_bio_PKCS8PrivateKey(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const char *kstr, int klen,
                                  pem_password_cb cb, void *u) {
    return do_pk8pkey(bp, x, false, -1, enc, kstr, klen, cb, u, nullptr);
}

int PEM_write_bio_PKCS8PrivateKey_nid(BIO *bp, const EVP_PKEY *x, int nid, const char *kstr, int klen,
                                      pem_password_cb cb, void *u) {
    return do_pk8pkey(bp, x, false, nid, nullptr, kstr, klen, cb, u, nullptr);
}

int i2d_PKCS8PrivateKey_bio(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const char *kstr, int klen,
                            pem_password_cb cb, void *u) {
    return do_pk8pkey(bp, x, true, -1, enc, kstr, klen, cb, u, nullptr);
}

int i2d_PKCS8PrivateKey_nid_bio(BIO *bp, const EVP_PKEY *x, int nid, const char *kstr, int klen,
                                pem_password_cb cb, void *u) {
    return do_pk8pkey(bp, x, true, nid, nullptr, kstr, klen, cb, u, nullptr);
}

EVP_PKEY *d2i_PKCS8PrivateKey_bio(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u) {
    vnr::handle<X509_SIG, X509_SIG_free> p8(d2i_PKCS8_bio(bp, nullptr));
    if (!p8) return nullptr;
    char psbuf[kPassBuf];
    vnr_wipe_guard wipe(psbuf, sizeof psbuf);
    const int klen = cb != nullptr ? cb(psbuf, kPassBuf, 0, u) : PEM_def_callback(psbuf, kPassBuf, 0, u);
    if (klen < 0 || klen > kPassBuf) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ, nullptr);
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8inf(PKCS8_decrypt(p8.get(), psbuf, klen));
    p8.reset();
    VELNOR_wipe(psbuf, sizeof psbuf);
    if (!p8inf) return nullptr;
    EVP_PKEY *ret = EVP_PKCS82PKEY(p8inf.get());
    if (ret == nullptr) return nullptr;
    if (x != nullptr) {
        EVP_PKEY_free(*x);
        *x = ret;
    }
    return ret;
}

}  // extern "C"

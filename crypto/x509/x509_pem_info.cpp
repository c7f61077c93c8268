// PEM information records: every block of a PEM stream read in one pass
// into records of at most one certificate, one revocation list and one
// private key each, and a record written back as a key block followed by a
// certificate block.  A private key under a traditional encryption header
// (RFC 1421 section 4.6.1) or in PKCS#8 EncryptedPrivateKeyInfo form (RFC
// 5958 section 3) is kept as read, with its cipher and IV, and never
// decrypted here: no pass phrase is asked to load such a file.
#include "dravik/pem_info.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_pem.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

// The header buffer of the writer: the size of the block layer's own.
constexpr int kHeaderBuf = 1024;

// The three kinds of object a record holds, or none for a block to skip.
enum class slot { none, cert, crl, key };

slot classify(const char *name) {
    if (std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
        std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0)
        return slot::cert;
    if (std::strcmp(name, PEM_STRING_X509_CRL) == 0) return slot::crl;
    if (std::strstr(name, PEM_STRING_PKCS8INF) != nullptr) return slot::key;
    return slot::none;
}

bool taken(const X509_INFO *xi, slot s) {
    switch (s) {
        case slot::cert: return xi->x509 != nullptr;
        case slot::crl: return xi->crl != nullptr;
        case slot::key: return xi->x_pkey != nullptr;
        case slot::none: break;
    }
    return false;
}

bool holds_anything(const X509_INFO *xi) {
    return xi->x509 != nullptr || xi->crl != nullptr || xi->x_pkey != nullptr || xi->enc_data != nullptr;
}

// The key type a traditional key label names ("EC PRIVATE KEY": the text
// before the space in front of "PRIVATE KEY"); 0 (none: the form is
// recognised from the DER) for "PRIVATE KEY" and "ENCRYPTED PRIVATE KEY".
int key_type_of(const char *name) {
    const char *str = std::strstr(name, PEM_STRING_PKCS8INF);
    if (str == name || std::strcmp(name, PEM_STRING_PKCS8) == 0) return 0;
    char prefix[64];
    const size_t n = static_cast<size_t>(str - name) - 1;
    if (n >= sizeof prefix) return 0;
    std::memcpy(prefix, name, n);
    prefix[n] = '\0';
    return evp_pkey_name2type(prefix);
}

// One block read: the label, header and body, freed (the body wiped, since
// it may be key material) unless the body was taken over.
struct block {
    char *name = nullptr;
    char *header = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    long cap = 0;  // the body's length as read, before any decryption
    ~block() {
        VNR_free(name);
        VNR_free(header);
        if (data != nullptr) VNR_clear_free(data, static_cast<size_t>(cap));
    }
};

// Whether a cipher's name and IV fit the writer's header buffer beside the
// fixed text of the two header lines.
bool header_fits(const EVP_CIPHER *c, const char **name_out) {
    const char *name = EVP_CIPHER_get0_name(c);
    if (name == nullptr) return false;
    const int ivlen = EVP_CIPHER_get_iv_length(c);
    if (ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH) return false;
    if (std::strlen(name) + 2 * static_cast<size_t>(ivlen) + 36 > static_cast<size_t>(kHeaderBuf)) return false;
    *name_out = name;
    return true;
}

}  // namespace

extern "C" {

X509_INFO *X509_INFO_new(void) { return static_cast<X509_INFO *>(VNR_zalloc(sizeof(X509_INFO))); }

void X509_INFO_free(X509_INFO *a) {
    if (a == nullptr) return;
    X509_free(a->x509);
    X509_CRL_free(a->crl);
    X509_PKEY_free(a->x_pkey);
    if (a->enc_data != nullptr) VNR_clear_free(a->enc_data, static_cast<size_t>(a->enc_len));
    VNR_free(a);
}

X509_PKEY *X509_PKEY_new(void) {
    vnr::handle<X509_PKEY, X509_PKEY_free> ret(static_cast<X509_PKEY *>(VNR_zalloc(sizeof(X509_PKEY))));
    if (!ret) return nullptr;
    ret->enc_algor = X509_ALGOR_new();
    ret->enc_pkey = ASN1_OCTET_STRING_new();
    if (ret->enc_algor == nullptr || ret->enc_pkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    return ret.release();
}

void X509_PKEY_free(X509_PKEY *a) {
    if (a == nullptr) return;
    X509_ALGOR_free(a->enc_algor);
    ASN1_OCTET_STRING_free(a->enc_pkey);
    EVP_PKEY_free(a->dec_pkey);
    if (a->key_free) VNR_free(a->key_data);
    VNR_free(a);
}

VELNOR_SK *PEM_X509_INFO_read_bio_ex(BIO *bp, VELNOR_SK *sk, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                                     const char *propq) {
    VELNOR_SK *ret = sk;
    if (ret == nullptr) {
        ret = VELNOR_sk_create_empty();
        if (ret == nullptr) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_CRYPTO_LIB, nullptr);
    }
    // On failure the records this call appended are taken off the stack
    // again and freed, and a stack this call made is freed; the caller's
    // own records stay where they were.
    const int first_added = VELNOR_sk_count(ret);
    vnr::scope_exit undo([&] {
        while (VELNOR_sk_count(ret) > first_added)
            X509_INFO_free(static_cast<X509_INFO *>(VELNOR_sk_take_last(ret)));
        if (sk == nullptr) VELNOR_sk_destroy(ret);
    });

    vnr::handle<X509_INFO, X509_INFO_free> xi(X509_INFO_new());
    if (!xi) return nullptr;

    for (;;) {
        block b;
        ERR_place_mark();
        if (!PEM_read_bio(bp, &b.name, &b.header, &b.data, &b.len)) {
            const uint32_t e = ERR_peek_newest_code();
            if (vnr_err_code_lib(e) == ERR_LIB_PEM && vnr_err_code_reason(e) == PEM_R_NO_START_LINE) {
                ERR_unwind_to_mark();  // the end of the input
                break;
            }
            ERR_drop_mark();
            return nullptr;
        }
        ERR_drop_mark();
        b.cap = b.len;

        const slot s = classify(b.name);
        if (s == slot::none) continue;
        if (taken(xi.get(), s)) {
            if (!VELNOR_sk_append(ret, xi.get())) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_CRYPTO_LIB, nullptr);
            xi.release();
            xi.reset(X509_INFO_new());
            if (!xi) return nullptr;
        }

        int key_type = 0;
        bool raw = false;
        if (s == slot::cert) {
            xi->x509 = X509_new_ex(libctx, propq);
            if (xi->x509 == nullptr) return nullptr;
        } else if (s == slot::key) {
            xi->enc_cipher.cipher = nullptr;
            std::memset(xi->enc_cipher.iv, 0, sizeof xi->enc_cipher.iv);
            xi->enc_len = 0;
            xi->enc_data = nullptr;
            xi->x_pkey = X509_PKEY_new();
            if (xi->x_pkey == nullptr) return nullptr;
            key_type = key_type_of(b.name);
            raw = std::strlen(b.header) > 10 || std::strcmp(b.name, PEM_STRING_PKCS8) == 0;
        }

        if (raw) {
            if (!PEM_get_EVP_CIPHER_INFO(b.header, &xi->enc_cipher)) return nullptr;
            xi->enc_data = reinterpret_cast<char *>(b.data);
            xi->enc_len = static_cast<int>(b.len);
            b.data = nullptr;
            continue;
        }

        EVP_CIPHER_INFO cipher;
        if (!PEM_get_EVP_CIPHER_INFO(b.header, &cipher) || !PEM_do_header(&cipher, b.data, &b.len, cb, u))
            return nullptr;
        const unsigned char *p = b.data;
        bool decoded = false;
        switch (s) {
            case slot::cert:
                decoded = (std::strcmp(b.name, PEM_STRING_X509_TRUSTED) == 0 ? d2i_X509_AUX(&xi->x509, &p, b.len)
                                                                              : d2i_X509(&xi->x509, &p, b.len)) !=
                          nullptr;
                break;
            case slot::crl: decoded = d2i_X509_CRL(&xi->crl, &p, b.len) != nullptr; break;
            case slot::key:
                decoded = (key_type != 0 ? d2i_PrivateKey_in_ctx(key_type, &xi->x_pkey->dec_pkey, &p, b.len, libctx,
                                                                 propq)
                                         : d2i_AutoPrivateKey(&xi->x_pkey->dec_pkey, &p, b.len)) != nullptr;
                break;
            case slot::none: break;
        }
        if (!decoded) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_ASN1_LIB, nullptr);
    }

    if (holds_anything(xi.get())) {
        if (!VELNOR_sk_append(ret, xi.get())) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_CRYPTO_LIB, nullptr);
        xi.release();
    }
    undo.release();
    return ret;
}

VELNOR_SK *PEM_X509_INFO_read_bio(BIO *bp, VELNOR_SK *sk, pem_password_cb cb, void *u) {
    return PEM_X509_INFO_read_bio_ex(bp, sk, cb, u, nullptr, nullptr);
}

int PEM_X509_INFO_write_bio(BIO *bp, const X509_INFO *xi, EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                            pem_password_cb cb, void *u) {
    const char *name = nullptr;
    if (enc != nullptr && !header_fits(enc, &name)) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER, 0);

    char buf[kHeaderBuf];
    vnr_wipe_guard wipe_buf(buf, sizeof buf);
    if (xi->x_pkey != nullptr) {
        if (xi->enc_data != nullptr && xi->enc_len > 0) {
            // The kept bytes go out as they came in, under the record's own
            // cipher and IV; the caller's cipher only says "encrypted".
            if (enc == nullptr) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_CIPHER_IS_NULL, 0);
            const char *own = nullptr;
            if (xi->enc_cipher.cipher == nullptr || !header_fits(xi->enc_cipher.cipher, &own))
                VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER, 0);
            buf[0] = '\0';
            PEM_proc_type(buf, PEM_TYPE_ENCRYPTED);
            PEM_dek_info(buf, own, EVP_CIPHER_get_iv_length(xi->enc_cipher.cipher),
                         reinterpret_cast<const char *>(xi->enc_cipher.iv));
            if (PEM_write_bio(bp, PEM_STRING_RSA, buf, reinterpret_cast<const unsigned char *>(xi->enc_data),
                              xi->enc_len) <= 0)
                return 0;
        } else {
            const RSA *rsa = xi->x_pkey->dec_pkey != nullptr ? EVP_PKEY_get0_RSA(xi->x_pkey->dec_pkey) : nullptr;
            if (rsa == nullptr || PEM_write_bio_RSAPrivateKey(bp, rsa, enc, kstr, klen, cb, u) <= 0) return 0;
        }
    }
    if (xi->x509 != nullptr && PEM_write_bio_X509(bp, xi->x509) <= 0) return 0;
    return 1;
}

}  // extern "C"

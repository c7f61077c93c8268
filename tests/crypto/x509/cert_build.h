// Certificates built for the tests of the trust settings and purposes:
// one P-256 key, names, a fixed validity, extensions from configuration
// text or from the DER of their values, signed with SHA-256.
#pragma once

#include <memory>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "vectors.h"

namespace certbuild {

using bytes = std::vector<unsigned char>;

struct cert_free {
    void operator()(X509 *x) const { X509_free(x); }
};
using cert_ptr = std::unique_ptr<X509, cert_free>;

inline EVP_PKEY *p256_key() {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_group_name(ctx, "P-256") > 0)
        EVP_PKEY_keygen(ctx, &pk);
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

// An extension from its configuration text, or (der != null) from the DER
// of its value.
struct ext_spec {
    int nid;
    const char *text;
    const char *der = nullptr;
    bool critical = false;
};

// A certificate under the key with the extensions (version 1 without any),
// self-signed when the names match.
inline cert_ptr build(EVP_PKEY *key, const char *subject, const char *issuer, const std::vector<ext_spec> &exts) {
    cert_ptr x(X509_new());
    if (!x) return nullptr;
    ASN1_INTEGER *sn = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(sn, 11);
    X509_set_serialNumber(x.get(), sn);
    ASN1_INTEGER_free(sn);
    for (int which = 0; which < 2; which++) {
        X509_NAME *name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(which ? issuer : subject), -1, -1, 0);
        if (which)
            X509_set_issuer_name(x.get(), name);
        else
            X509_set_subject_name(x.get(), name);
        X509_NAME_free(name);
    }
    ASN1_TIME *t = ASN1_TIME_new();
    ASN1_TIME_assign(t, 1700000000);
    X509_set1_notBefore(x.get(), t);
    ASN1_TIME_assign(t, 1900000000);
    X509_set1_notAfter(x.get(), t);
    ASN1_TIME_free(t);
    X509_set_pubkey(x.get(), key);
    for (const ext_spec &e : exts) {
        X509_EXTENSION *ext = nullptr;
        if (e.der != nullptr) {
            const bytes v = vnrtest::vectors::from_hex(e.der);
            ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
            ASN1_OCTET_STRING_assign(os, v.data(), int(v.size()));
            ext = X509_EXTENSION_create_by_NID(nullptr, e.nid, e.critical, os);
            ASN1_OCTET_STRING_free(os);
        } else {
            ext = X509V3_EXT_conf_nid(nullptr, nullptr, e.nid, e.text);
        }
        if (ext == nullptr || !X509_add_ext(x.get(), ext, -1)) return nullptr;
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(x.get(), key, EVP_sha256()) <= 0) return nullptr;
    return x;
}

}  // namespace certbuild

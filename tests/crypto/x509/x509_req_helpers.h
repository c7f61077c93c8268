// What the request tests share: owners of the records they make, a key of
// a type (and group or RSA size), an extension from the hexadecimal DER of
// its value, and a version 0 request for CN=<name> and a key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_req.h"
#include "vectors.h"

namespace vnrtest::req {

struct req_free {
    void operator()(X509_REQ *r) const { X509_REQ_free(r); }
};
using req_ptr = std::unique_ptr<X509_REQ, req_free>;
struct cert_free {
    void operator()(X509 *x) const { X509_free(x); }
};
using cert_ptr = std::unique_ptr<X509, cert_free>;
struct pkey_free {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
struct exts_free {
    void operator()(X509_EXTENSIONS *e) const {
        VELNOR_sk_destroy_all(e, [](void *x) { X509_EXTENSION_free(static_cast<X509_EXTENSION *>(x)); });
    }
};
using exts_ptr = std::unique_ptr<X509_EXTENSIONS, exts_free>;

inline pkey_ptr generate(const char *type, const char *group = nullptr, int rsa_bits = 0) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && (!rsa_bits || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, rsa_bits) > 0) &&
        (!group || EVP_PKEY_CTX_set_group_name(ctx, group) > 0))
        EVP_PKEY_keygen(ctx, &pk);
    EVP_PKEY_CTX_free(ctx);
    return pkey_ptr(pk);
}

inline X509_EXTENSION *ext(int nid, const std::string &hex, int crit = 0) {
    const std::vector<unsigned char> v = vnrtest::vectors::from_hex(hex);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(os, v.data(), int(v.size()));
    X509_EXTENSION *e = X509_EXTENSION_create_by_NID(nullptr, nid, crit, os);
    ASN1_OCTET_STRING_free(os);
    return e;
}

inline exts_ptr ext_list(std::initializer_list<X509_EXTENSION *> es) {
    exts_ptr list(VELNOR_sk_create_empty());
    for (X509_EXTENSION *e : es) VELNOR_sk_append(list.get(), e);
    return list;
}

// Not signed; null when a step fails.
inline req_ptr make_request(EVP_PKEY *key, const char *cn) {
    req_ptr r(X509_REQ_new());
    if (!r || !X509_REQ_set_version(r.get(), 0)) {
        return nullptr;
    }
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    const bool ok = X509_REQ_set_subject_name(r.get(), name) && X509_REQ_set_pubkey(r.get(), key);
    X509_NAME_free(name);
    return ok ? std::move(r) : nullptr;
}

}  // namespace vnrtest::req

// Certificates and chains made at test time for the path-validation tests:
// a root, intermediates and leaves with chosen names, validity periods,
// basic constraints, path lengths, key usage and keys, signed with the
// issuer's key (Ed25519 by default: quick to generate, no digest choice).
//
//   vnrtest::chain::Key root_key, leaf_key;
//   auto root = vnrtest::chain::make({.subject = "Root", .ca = 1}, root_key.get());
//   auto leaf = vnrtest::chain::make({.subject = "Leaf", .issuer = "Root"}, leaf_key.get(), root_key.get());
#pragma once

#include "dravik/asn1.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"

#include <memory>
#include <string>
#include <vector>

namespace vnrtest::chain {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};
using cert_ptr = std::unique_ptr<X509, CertFree>;

// A freshly generated key of the named type ("ED25519", "EC" with P-256 is
// not offered here: use the key API directly for other shapes).
class Key {
public:
    explicit Key(const char *type = "ED25519") {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
        EVP_PKEY *pk = nullptr;
        if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &pk);
        EVP_PKEY_CTX_free(ctx);
        key_.reset(pk);
    }
    EVP_PKEY *get() const { return key_.get(); }

private:
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

struct Spec {
    const char *subject = "Leaf";                 // CN of the subject
    const char *issuer = nullptr;                 // CN of the issuer; null: self-issued
    const char *not_before = "20200101000000Z";   // GeneralizedTime text
    const char *not_after = "20400101000000Z";
    int ca = -1;                                  // basicConstraints: -1 none, 0 CA:FALSE, 1 CA:TRUE
    int pathlen = -1;                             // with ca 1: pathLenConstraint, -1 none
    const char *key_usage = nullptr;              // keyUsage value text, e.g. "critical,keyCertSign"
    const char *ext_key_usage = nullptr;          // extendedKeyUsage value text, e.g. "serverAuth"
    long serial = 1;
};

inline bool add_ext(X509 *x, const char *name, const std::string &value) {
    X509_EXTENSION *ext = X509V3_EXT_nconf(nullptr, nullptr, name, value.c_str());
    if (ext == nullptr) return false;
    const bool ok = X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

inline bool set_name(X509 *x, const char *cn, bool issuer) {
    X509_NAME *name = X509_NAME_new();
    bool ok = name != nullptr && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                            reinterpret_cast<const unsigned char *>(cn), -1, -1,
                                                            0) == 1;
    ok = ok && (issuer ? X509_set_issuer_name(x, name) : X509_set_subject_name(x, name)) == 1;
    X509_NAME_free(name);
    return ok;
}

inline bool set_time(X509 *x, const char *text, bool after) {
    ASN1_TIME *t = ASN1_TIME_new();
    bool ok = t != nullptr && ASN1_TIME_assign_text(t, text) == 1;
    ok = ok && (after ? X509_set1_notAfter(x, t) : X509_set1_notBefore(x, t)) == 1;
    ASN1_TIME_free(t);
    return ok;
}

// A certificate for key, signed by signer (null: by key itself).  Null
// when any step fails.
inline cert_ptr make(const Spec &s, EVP_PKEY *key, EVP_PKEY *signer = nullptr) {
    cert_ptr x(X509_new());
    if (!x || X509_set_version(x.get(), 2) != 1) return nullptr;
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    const bool serial_ok = serial != nullptr && ASN1_INTEGER_assign_long(serial, s.serial) == 1 &&
                           X509_set_serialNumber(x.get(), serial) == 1;
    ASN1_INTEGER_free(serial);
    if (!serial_ok) return nullptr;
    if (!set_name(x.get(), s.subject, false) || !set_name(x.get(), s.issuer ? s.issuer : s.subject, true))
        return nullptr;
    if (!set_time(x.get(), s.not_before, false) || !set_time(x.get(), s.not_after, true)) return nullptr;
    if (X509_set_pubkey(x.get(), key) != 1) return nullptr;
    if (s.ca >= 0) {
        std::string bc = s.ca ? "critical,CA:TRUE" : "critical,CA:FALSE";
        if (s.ca && s.pathlen >= 0) bc += ",pathlen:" + std::to_string(s.pathlen);
        if (!add_ext(x.get(), "basicConstraints", bc)) return nullptr;
    }
    if (s.key_usage != nullptr && !add_ext(x.get(), "keyUsage", s.key_usage)) return nullptr;
    if (s.ext_key_usage != nullptr && !add_ext(x.get(), "extendedKeyUsage", s.ext_key_usage)) return nullptr;
    if (X509_sign(x.get(), signer != nullptr ? signer : key, nullptr) <= 0) return nullptr;
    return x;
}

// A stack of borrowed certificates (the caller keeps them alive).
inline VELNOR_SK *stack_of(const std::vector<X509 *> &certs) {
    VELNOR_SK *sk = VELNOR_sk_create_empty();
    for (X509 *x : certs)
        if (sk != nullptr) VELNOR_sk_append(sk, x);
    return sk;
}

}  // namespace vnrtest::chain

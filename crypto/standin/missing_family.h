// What the stand-ins of the key families that are not built yet (DH, DSA,
// EC, X25519/X448/Ed25519/Ed448) give the key front end: a key ASN.1 method
// row that names the family and has no functions, and legacy key method
// slots that answer as a missing family does (a context cannot be started,
// every operation and control is unsupported).  Goes with the last of those
// stand-ins.
#pragma once

#include "internal/err.h"
#include "internal/evp_pkey.h"

namespace vnr_standin {

// The registry row of a family: its id, PEM name and description only.
constexpr EVP_PKEY_ASN1_METHOD ameth_row(int id, const char *pem_str, const char *info) {
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pem_str = const_cast<char *>(pem_str);
    m.info = const_cast<char *>(info);
    return m;
}

inline int no_init(EVP_PKEY_CTX *) {
    VNR_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
    return 0;
}

inline int no_copy(EVP_PKEY_CTX *, const EVP_PKEY_CTX *) {
    VNR_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
    return 0;
}

inline void no_cleanup(EVP_PKEY_CTX *) {}

inline int unsupported() {
    VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    return -2;
}

inline int no_gen(EVP_PKEY_CTX *, EVP_PKEY *) { return unsupported(); }
inline int no_sign(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) {
    return unsupported();
}
inline int no_verify(EVP_PKEY_CTX *, const unsigned char *, size_t, const unsigned char *, size_t) {
    return unsupported();
}
inline int no_derive(EVP_PKEY_CTX *, unsigned char *, size_t *) { return unsupported(); }
inline int no_ctrl(EVP_PKEY_CTX *, int, int, void *) { return unsupported(); }
inline int no_ctrl_str(EVP_PKEY_CTX *, const char *, const char *) { return unsupported(); }
inline int no_digestsign(EVP_MD_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) {
    return unsupported();
}
inline int no_digestverify(EVP_MD_CTX *, const unsigned char *, size_t, const unsigned char *, size_t) {
    return unsupported();
}

// The legacy key method of a finite-field or EC family: which of the
// operation slots are filled follows the family's real method.
struct family_slots {
    bool paramgen, sign, verify, derive;
};

constexpr EVP_PKEY_METHOD context_method(int id, int flags, family_slots s) {
    EVP_PKEY_METHOD m{};
    m.pkey_id = id;
    m.flags = flags;
    m.init = no_init;
    m.copy = no_copy;
    m.cleanup = no_cleanup;
    if (s.paramgen) m.paramgen = no_gen;
    m.keygen = no_gen;
    if (s.sign) m.sign = no_sign;
    if (s.verify) m.verify = no_verify;
    if (s.derive) m.derive = no_derive;
    m.ctrl = no_ctrl;
    m.ctrl_str = no_ctrl_str;
    return m;
}

}  // namespace vnr_standin

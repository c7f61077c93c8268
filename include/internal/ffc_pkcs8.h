// PKCS#8 (RFC 5208) of the finite-field keys, DSA and DH alike: the
// family's domain parameters in their DER form as the algorithm's SEQUENCE
// parameter (RFC 3279 sections 2.3.2 and 2.3.3, PKCS#3), the private value
// x as a DER INTEGER; and the public value y as the DER INTEGER of a
// SubjectPublicKeyInfo's key bits.  Each family brings its parameter codec
// and its reasons; what goes on the error queue is raised in the family's
// library under its caller's name.
#pragma once

#include "dravik/asn1.h"
#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "internal/err.h"
#include "internal/handle.h"

// The family's error library and the reasons of its PKCS#8 failures (the
// failures of the ASN.1 calls are "ASN1 lib" in every family).
struct vnr_ffc_pkcs8_reasons {
    int lib;     // ERR_LIB_DSA, ERR_LIB_DH
    int decode;  // a field that is missing or does not decode
    int bn;      // x that does not convert to or from an INTEGER
};

// The private-key record of a key object: the parameters written by
// encode_params (the key ASN.1 method's param_encode), x (null: the bn
// reason) as an INTEGER whose copies are wiped, version 0 and the
// algorithm nid.  1, or 0 with the reason raised under func.
int vnr_ffc_pkcs8_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk, int nid, const BIGNUM *x,
                         int (*encode_params)(const EVP_PKEY *, unsigned char **), const vnr_ffc_pkcs8_reasons *why,
                         const char *func);

// What a PKCS#8 record of a finite-field key holds for the family's
// parameter reader: the algorithm's id and the DER of its SEQUENCE
// parameter.
struct vnr_ffc_pkcs8_params {
    int nid;
    const unsigned char *der;
    long len;
};

// The opening of a PKCS#8 reader: the INTEGER holding x (the caller frees
// it with ASN1_STRING_wipe_free) and the SEQUENCE parameter.  Null with the
// decode reason when x is not a non-negative INTEGER or the parameter is
// not a SEQUENCE; null without an entry when the record has no fields.
ASN1_INTEGER *vnr_ffc_pkcs8_open(const PKCS8_PRIV_KEY_INFO *p8, vnr_ffc_pkcs8_params *params,
                                 const vnr_ffc_pkcs8_reasons *why, const char *func);

// x of the INTEGER as a secure number on the constant-time path; null with
// the bn reason.
BIGNUM *vnr_ffc_pkcs8_x(const ASN1_INTEGER *xint, const vnr_ffc_pkcs8_reasons *why, const char *func);

// A PKCS#8 record read up to the family's key: the record that
// decode_params makes of the algorithm's id and parameters (null: the
// decode reason), and x in *x (a secure, constant-time number the caller
// owns).  The INTEGER holding x is wiped whatever happens; on failure
// nothing is left to the caller.
template <class Key>
Key *vnr_ffc_pkcs8_read(const PKCS8_PRIV_KEY_INFO *p8, Key *(*decode_params)(int nid, const unsigned char **in, long len),
                        void (*release)(Key *), const vnr_ffc_pkcs8_reasons &why, const char *func, BIGNUM **x) {
    vnr_ffc_pkcs8_params in{};
    vnr::handle<ASN1_INTEGER, ASN1_STRING_wipe_free> xint(vnr_ffc_pkcs8_open(p8, &in, &why, func));
    if (!xint) return nullptr;
    Key *key = decode_params(in.nid, &in.der, in.len);
    if (!key) {
        VNR_RAISE_IN(func, why.lib, why.decode);
        return nullptr;
    }
    *x = vnr_ffc_pkcs8_x(xint.get(), &why, func);
    if (!*x) {
        release(key);
        return nullptr;
    }
    return key;
}

// y of a SubjectPublicKeyInfo's key bits, which must be one DER INTEGER
// and nothing else (so that a key has one encoding): null with the decode
// reason when they are not, with the bn reason when the INTEGER is
// negative or does not convert.
BIGNUM *vnr_ffc_spki_y(const unsigned char *bits, int len, const vnr_ffc_pkcs8_reasons *why, const char *func);

// y as the DER INTEGER of a SubjectPublicKeyInfo's key bits, in a new
// buffer at *der: its length, or 0 with "ASN1 lib" of the library lib
// under func (y null included).
int vnr_ffc_spki_y_der(const BIGNUM *y, unsigned char **der, int lib, const char *func);

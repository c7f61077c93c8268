// The certificate request's records (RFC 2986 section 4): the
// CertificationRequestInfo with its cached encoding and the request with
// its reference count, lock, identifier and library context, for the
// library's own use (the printer reads the fields).
#pragma once

#include "dravik/x509_req.h"
#include "internal/asn1_item.h"

#include <stdint.h>

// CertificationRequestInfo.  The DER read at decoding time is kept in enc
// and written again until enc.modified is set, so a decoded request
// re-encodes byte for byte.  attributes is [0] IMPLICIT SET OF Attribute:
// a new record gets an empty list (so built requests always carry the
// field, as RFC 2986 requires), a decoded one without the field keeps it
// null and absent.
struct X509_req_info_st {
    ASN1_ENCODING_CACHE enc;
    ASN1_INTEGER *version;
    X509_NAME *subject;
    X509_PUBKEY *pubkey;
    VELNOR_SK *attributes;  // of X509_ATTRIBUTE
};

struct X509_req_st {
    X509_REQ_INFO req_info;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING *signature;
    int32_t references;
    VNR_LOCK *lock;
    ASN1_OCTET_STRING *distinguishing_id;
    VNR_LIB_CTX *libctx;
    char *propq;
};

#ifdef __cplusplus
extern "C" {
#endif

// Binds the request to a library context and a copy of the property query
// (null clears it): 1, or 0 when the copy fails; 1 for a null request.
int vnr_x509_req_set0_libctx(X509_REQ *x, VNR_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif

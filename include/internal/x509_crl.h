// The records of revocation lists, their to-be-signed parts and entries
// (crypto/x509/x_crl.cpp), for the certificate code's own use: signing and
// digests of lists, revocation checking, stores and printing read them
// field by field.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/x509_crl.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/callback.h"

#include <stdint.h>

typedef struct AUTHORITY_KEYID_st AUTHORITY_KEYID;
typedef struct ISSUING_DIST_POINT_st ISSUING_DIST_POINT;

// The to-be-signed part (RFC 5280 section 5.1.2), its received encoding
// kept so that a decoded list re-encodes and verifies byte for byte.
struct X509_crl_info_st {
    ASN1_INTEGER *version;  // absent (v1) when null
    X509_ALGOR sig_alg;
    X509_NAME *issuer;
    ASN1_TIME *lastUpdate;
    ASN1_TIME *nextUpdate;  // absent when null
    VELNOR_SK *revoked;     // of X509_REVOKED, absent when null
    VELNOR_SK *extensions;  // of X509_EXTENSION, absent when null
    ASN1_ENCODING_CACHE enc;
};

// One revoked certificate.  issuer_names is borrowed from the list's
// entry_issuers: the certificate issuer that applies to the entry in an
// indirect list (RFC 5280 section 5.3.3), null for the list's own issuer.
struct x509_revoked_st {
    ASN1_INTEGER serialNumber;
    ASN1_TIME *revocationDate;
    VELNOR_SK *extensions;    // of X509_EXTENSION, absent when null
    VELNOR_SK *issuer_names;  // GENERAL_NAMES, borrowed
    int32_t reason;           // CRLReason, -1 when absent
    int32_t sequence;         // index after the last X509_CRL_sort
};

struct X509_crl_st {
    X509_CRL_INFO crl;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
    int32_t references;
    uint32_t flags;  // EXFLAG_*
    AUTHORITY_KEYID *authority_key_id;
    ISSUING_DIST_POINT *issuing_dist_point;
    uint32_t idp_flags;    // IDP_*
    uint32_t idp_reasons;  // reason bits covered, CRLDP_ALL_REASONS when unrestricted
    ASN1_INTEGER *crl_number;
    ASN1_INTEGER *delta_base_number;
    VELNOR_SK *entry_issuers;  // of GENERAL_NAMES, owned
    unsigned char sha1_hash[20];
    const X509_CRL_METHOD *method;
    void *method_data;
    VNR_LOCK *lock;  // guards the one-time sort of the entries
    VNR_LIB_CTX *libctx;
    char *propq;
    // Set (release) once a lookup has sorted the entries under the lock,
    // read (acquire) by later lookups before they trust the stack's own
    // sorted mark; cleared when an entry is added.
    int32_t entries_sorted;
};

// The method record: the built-in one is a constant of x_crl.cpp, an
// application's is made by X509_CRL_METHOD_new (its functions may be 68k
// code, decided once when they come in).
struct x509_crl_method_st {
    int32_t flags;
    vnr::callback<X509_CRL_METHOD_init_fn> crl_init;
    vnr::callback<X509_CRL_METHOD_free_fn> crl_free;
    vnr::callback<X509_CRL_METHOD_lookup_fn> crl_lookup;
    vnr::callback<X509_CRL_METHOD_verify_fn> crl_verify;
};

#ifdef __cplusplus
extern "C" {
#endif

// Binds a list to a library context and a copy of the query (null clears
// it): 1, 0 when the copy fails; 1 for a null list.
int vnr_x509_crl_set0_libctx(X509_CRL *crl, VNR_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif

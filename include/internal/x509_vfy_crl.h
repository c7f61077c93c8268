// Revocation checking of path validation (RFC 5280 sections 5 and 6.3):
// the default check_revocation, check_crl and cert_crl callbacks of a
// verification context, the choice of the best-suited list and its delta,
// and the time check of a list (crypto/x509/x509_vfy_crl.cpp).
#pragma once

#include "dravik/x509_crl.h"
#include "dravik/x509_vfy_crl.h"

typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct x509_store_ctx_st X509_STORE_CTX;

// Score bits of a list for one certificate.
#define VNR_CRL_SCORE_NOCRITICAL 0x100   // no unhandled critical extension
#define VNR_CRL_SCORE_SCOPE 0x080        // the certificate is within the list's scope
#define VNR_CRL_SCORE_TIME 0x040         // the list's times are valid
#define VNR_CRL_SCORE_ISSUER_NAME 0x020  // the list's issuer name is the certificate's issuer name
#define VNR_CRL_SCORE_ISSUER_CERT 0x018  // the list's issuer is the certificate's issuer
#define VNR_CRL_SCORE_SAME_PATH 0x008    // the list's issuer is on the certificate's path
#define VNR_CRL_SCORE_AKID 0x004         // an issuer matching the authority key identifier was found
#define VNR_CRL_SCORE_TIME_DELTA 0x002   // a delta list with valid times was found
#define VNR_CRL_SCORE_VALID 0x1C0        // no critical extension, in scope, valid times

#ifdef __cplusplus
extern "C" {
#endif

// The default check_revocation: 1, or the first failing certificate's
// result.  Without X509_V_FLAG_CRL_CHECK (0x4) nothing is checked; with
// X509_V_FLAG_CRL_CHECK_ALL (0x8) every certificate of the chain.
int vnr_x509_check_revocation(X509_STORE_CTX *ctx);

// The default check_crl: 1 when the list is acceptable (or its faults were
// accepted by the verification callback), 0 otherwise.
int vnr_x509_check_crl(X509_STORE_CTX *ctx, X509_CRL *crl);

// The default cert_crl: 1 not revoked (or accepted), 2 the certificate's
// entry has reason removeFromCRL (8), 0 revoked.
int vnr_x509_cert_crl(X509_STORE_CTX *ctx, X509_CRL *crl, X509 *x);

// The list's lastUpdate and nextUpdate against the reference time: 1 valid,
// 0 not.  With notify set each fault is reported to the verification
// callback (current_crl is the list during the check) and its answer kept.
int vnr_x509_check_crl_time(X509_STORE_CTX *ctx, X509_CRL *crl, int notify);

// Reports a list failure: error = err, the verification callback's answer
// to 0 is the result (error_depth and current_cert stay as they are).
int vnr_x509_verify_cb_crl(X509_STORE_CTX *ctx, int err);

// The best-suited list (and its delta) for x: first the context's lists,
// then, when none is good, those the lookup_crls callback returns.  1 when
// some list was found (current_issuer, current_crl_score and
// current_reasons then describe it), else 0.  *pcrl and *pdcrl hold
// references the caller frees.
int vnr_x509_get_crl_delta(X509_STORE_CTX *ctx, X509_CRL **pcrl, X509_CRL **pdcrl, X509 *x);

// One scoring pass over the candidate lists crls (a stack of X509_CRL),
// improving on *pcrl / *pscore: 1 when the final score is good (0x1C0 or
// more), else 0.
int vnr_x509_get_crl_sk(X509_STORE_CTX *ctx, X509_CRL **pcrl, X509_CRL **pdcrl, X509 **pissuer, int *pscore,
                        unsigned int *preasons, VELNOR_SK *crls);

#ifdef __cplusplus
}
#endif

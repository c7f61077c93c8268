// The chain checks the verifier runs once a chain is built (RFC 5280 6.1):
// extensions, purposes and path lengths, key and signature strength, the
// expected identity, signatures and validity periods, name constraints and
// the policy step, and the report routine every check goes through
// (crypto/x509/x509_vfy_check.cpp).  Each step returns 1 to go on, 0 when
// the validation failed (a report was refused by the callback), -1 on an
// internal error.
#pragma once

#include "dravik/x509.h"

#include <stdint.h>

typedef struct x509_store_ctx_st X509_STORE_CTX;

extern "C" {

// Records err (when non-zero), the depth (a negative depth keeps
// error_depth) and the certificate (null: the chain's at error_depth) and
// returns the verification callback's answer to 0.  The error stays set
// when the callback accepts.
int vnr_x509_verify_cb_cert(X509_STORE_CTX *ctx, X509 *x, int depth, int err);

// Critical extensions, CA and proxy rules, the strict checks, purposes and
// path lengths of every certificate of the chain.
int vnr_x509_check_extensions(X509_STORE_CTX *ctx);
// Security level of the keys above the target and of the signatures below
// the top.
int vnr_x509_check_auth_level(X509_STORE_CTX *ctx);
// The parameters' hosts, e-mail address and IP address against the target.
int vnr_x509_check_id(X509_STORE_CTX *ctx);
// Signatures up the chain and validity periods: the default verify
// callback.
int vnr_x509_internal_verify(X509_STORE_CTX *ctx);
// The validity period of x against the check time; with depth -1 silent
// (0 at the first problem, nothing reported).
int vnr_x509_check_cert_time(X509_STORE_CTX *ctx, X509 *x, int depth);
// The validity period against a 64-bit reference in seconds since 1970:
// -1, 1 or 0 as X509_cmp_time.
int vnr_x509_cmp_time64(const ASN1_TIME *s, int64_t ref);
// Proxy subject names and the name constraints of every CA above each
// certificate.
int vnr_x509_check_name_constraints(X509_STORE_CTX *ctx);
// The policy step: the default check_policy callback.
int vnr_x509_check_policy(X509_STORE_CTX *ctx);

}  // extern "C"

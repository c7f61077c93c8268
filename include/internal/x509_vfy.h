// The verification context record and the chain-building and DANE
// functions the validator's files share (crypto/x509/x509_vfy_ctx.cpp,
// x509_vfy.cpp, x509_dane.cpp).  The checks of the chain read and write the
// context through this record.
//
// The twelve callbacks are kept with their kind (native or 68k code),
// decided once where a pointer comes in (internal/callback.h): from the
// store at initialisation or from a setter.  The library's own defaults are
// native by construction.
#pragma once

#include "dravik/extradata.h"
#include "dravik/x509_vfy.h"
#include "internal/callback.h"
#include "internal/x509_store.h"

#include <stdint.h>

struct x509_store_ctx_st {
    X509_STORE *store;           // borrowed; may be null
    X509 *cert;                  // the target, borrowed
    VELNOR_SK *untrusted;        // of X509, borrowed
    VELNOR_SK *crls;             // of X509_CRL, borrowed
    X509_VERIFY_PARAM *param;    // owned, except by a child context
    VELNOR_SK *other_ctx;        // of X509: trusted certificates used instead of a store, borrowed

    // verify, verify_cb, get_issuer, check_issued, check_revocation,
    // get_crl, check_crl, cert_crl, check_policy, lookup_certs, lookup_crls,
    // cleanup: the store's twelve, in the same order.
    VNR_X509_VERIFY_CALLBACKS

    int32_t valid;
    int32_t num_untrusted;       // certificates at the bottom of chain that are untrusted
    VELNOR_SK *chain;            // of X509, target first, each with a reference (owned)
    X509_POLICY_TREE *tree;      // owned
    int32_t explicit_policy;
    int32_t error_depth;         // chain index of the last report's certificate
    int32_t error;               // X509_V_* code, 0 = none
    X509 *current_cert;          // borrowed
    X509 *current_issuer;        // borrowed
    X509_CRL *current_crl;       // borrowed
    int32_t current_crl_score;
    uint32_t current_reasons;
    X509_STORE_CTX *parent;      // set in a child context validating a CRL issuer
    CRYPTO_EXTRA_DATA ex_data;   // class CRYPTO_EXTRA_INDEX_X509_STORE_CTX
    SSL_DANE *dane;              // borrowed
    int32_t bare_ta_signed;      // the top was verified with a bare DANE-TA key
    EVP_PKEY *rpk;               // raw public key to verify instead of a certificate (borrowed)
    VNR_LIB_CTX *libctx;
    char *propq;                 // owned copy
};

// Trust results of vnr_x509_check_trust.
#define X509_TRUST_TRUSTED 1
#define X509_TRUST_REJECTED 2
#define X509_TRUST_UNTRUSTED 3

extern "C" {

// The default verification callback: returns ok unchanged.
int vnr_x509_null_callback(int ok, X509_STORE_CTX *ctx);
// The default check_issued: 1 when issuer plausibly issued x.
int vnr_x509_check_issued(X509_STORE_CTX *ctx, X509 *x, X509 *issuer);
// The trusted-stack forms of get_issuer and lookup_certs.
int vnr_x509_get1_best_issuer_other_sk(X509 **issuer, X509_STORE_CTX *ctx, X509 *x);
VELNOR_SK *vnr_x509_lookup_certs_sk(X509_STORE_CTX *ctx, const X509_NAME *nm);
// The first accepted candidate valid now, else the one expiring last.
X509 *vnr_x509_get0_best_issuer_sk(X509_STORE_CTX *ctx, int skip_dups, VELNOR_SK *sk, X509 *x);

// Builds the chain and runs the checks in their fixed order; 1, 0 or -1.
int vnr_x509_verify_chain(X509_STORE_CTX *ctx);
// The security bits a level demands (0 for none: levels 0 and below).
int vnr_x509_level_bits(int level);
// 1 when the key reaches the security level (level 0 or below: always).
int vnr_x509_key_meets_level(const EVP_PKEY *pkey, int level);
// Trust of the chain from index i up: X509_TRUST_TRUSTED/_REJECTED/_UNTRUSTED or -1.
int vnr_x509_check_trust(X509_STORE_CTX *ctx, int i);

// DANE (RFC 6698, RFC 7671) and raw public keys (RFC 7250).
int vnr_x509_dane_enabled(const X509_STORE_CTX *ctx);
int vnr_x509_dane_match_cert(X509_STORE_CTX *ctx, X509 *cert, int depth);
int vnr_x509_dane_check_issuer(X509_STORE_CTX *ctx, int depth);
int vnr_x509_dane_verify(X509_STORE_CTX *ctx);
int vnr_x509_check_dane_pkeys(X509_STORE_CTX *ctx);
int vnr_x509_verify_rpk(X509_STORE_CTX *ctx);

}  // extern "C"

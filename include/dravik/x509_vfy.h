/* Certificate path validation: the verification context, chain building,
 * X509_verify_cert, DANE matching and raw-public-key validation
 * (crypto/x509/x509_vfy_ctx.cpp, x509_vfy.cpp, x509_dane.cpp).
 *
 * An X509_STORE_CTX holds one validation: the store to search, the target
 * certificate, the untrusted certificates offered with it, optional
 * revocation lists, the verification parameters and twelve callbacks, and
 * what the validation produces: the chain from the target up to a trust
 * anchor, the number of untrusted certificates at its bottom and the
 * verification error with its depth and certificate.  A context is
 * initialised, validated once and cleaned up; a second X509_verify_cert on
 * the same initialised context fails with error 69.
 *
 * Stacks are VELNOR_SK of X509 or X509_CRL pointers.  X509_verify_cert
 * returns 1 when the chain is valid, 0 when it is not (the reason in the
 * context's error) and -1 on an internal error. */
#ifndef DRAVIK_X509_VFY_H
#define DRAVIK_X509_VFY_H

#include "dravik/stack.h"
#include "dravik/x509_store.h"
#include "dravik/x509_trust.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy_param.h"

#include "dravik/x509_lookup.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* X509, X509_CRL, X509_STORE, X509_STORE_CTX and the rest come with
 * dravik/x509_store.h. */
typedef struct evp_pkey_st EVP_PKEY;
typedef struct X509_POLICY_TREE_st X509_POLICY_TREE;
typedef struct ssl_dane_st SSL_DANE;

/* Life. */
X509_STORE_CTX *X509_STORE_CTX_new(void);
X509_STORE_CTX *X509_STORE_CTX_new_ex(VNR_LIB_CTX *libctx, const char *propq);
int X509_STORE_CTX_init(X509_STORE_CTX *ctx, X509_STORE *store, X509 *x509, VELNOR_SK *chain);
int X509_STORE_CTX_init_rpk(X509_STORE_CTX *ctx, X509_STORE *store, EVP_PKEY *rpk);
void X509_STORE_CTX_cleanup(X509_STORE_CTX *ctx);
void X509_STORE_CTX_free(X509_STORE_CTX *ctx);

/* Settings.  set_default inherits a named parameter set; set_time fixes the
 * validation time (seconds since 1970, 64-bit) and ignores its flags. */
int X509_STORE_CTX_set_default(X509_STORE_CTX *ctx, const char *name);
int X509_STORE_CTX_purpose_inherit(X509_STORE_CTX *ctx, int def_purpose, int purpose, int trust);
int X509_STORE_CTX_set_purpose(X509_STORE_CTX *ctx, int purpose);
int X509_STORE_CTX_set_trust(X509_STORE_CTX *ctx, int trust);
void X509_STORE_CTX_set0_param(X509_STORE_CTX *ctx, X509_VERIFY_PARAM *param);
X509_VERIFY_PARAM *X509_STORE_CTX_get0_param(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_depth(X509_STORE_CTX *ctx, int depth);
void X509_STORE_CTX_set_flags(X509_STORE_CTX *ctx, unsigned long flags);
void X509_STORE_CTX_set_time(X509_STORE_CTX *ctx, unsigned long flags, int64_t t);
void X509_STORE_CTX_set0_trusted_stack(X509_STORE_CTX *ctx, VELNOR_SK *sk);

/* Plain fields (get0/set0 borrow, get1 hands out new references). */
X509_STORE *X509_STORE_CTX_get0_store(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_cert(X509_STORE_CTX *ctx, X509 *x);
X509 *X509_STORE_CTX_get0_cert(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set0_untrusted(X509_STORE_CTX *ctx, VELNOR_SK *sk);
VELNOR_SK *X509_STORE_CTX_get0_untrusted(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set0_crls(X509_STORE_CTX *ctx, VELNOR_SK *sk);
void X509_STORE_CTX_set0_rpk(X509_STORE_CTX *ctx, EVP_PKEY *rpk);
EVP_PKEY *X509_STORE_CTX_get0_rpk(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set0_dane(X509_STORE_CTX *ctx, SSL_DANE *dane);
VELNOR_SK *X509_STORE_CTX_get0_chain(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set0_verified_chain(X509_STORE_CTX *ctx, VELNOR_SK *sk);
VELNOR_SK *X509_STORE_CTX_get1_chain(const X509_STORE_CTX *ctx);
int X509_STORE_CTX_get_error(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_error(X509_STORE_CTX *ctx, int err);
int X509_STORE_CTX_get_error_depth(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_error_depth(X509_STORE_CTX *ctx, int depth);
X509 *X509_STORE_CTX_get_current_cert(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_current_cert(X509_STORE_CTX *ctx, X509 *x);
X509 *X509_STORE_CTX_get0_current_issuer(const X509_STORE_CTX *ctx);
X509_CRL *X509_STORE_CTX_get0_current_crl(const X509_STORE_CTX *ctx);
X509_STORE_CTX *X509_STORE_CTX_get0_parent_ctx(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_current_reasons(X509_STORE_CTX *ctx, unsigned int current_reasons);
X509_POLICY_TREE *X509_STORE_CTX_get0_policy_tree(const X509_STORE_CTX *ctx);
int X509_STORE_CTX_get_explicit_policy(const X509_STORE_CTX *ctx);
int X509_STORE_CTX_get_num_untrusted(const X509_STORE_CTX *ctx);
int X509_STORE_CTX_set_ex_data(X509_STORE_CTX *ctx, int idx, void *data);
void *X509_STORE_CTX_get_ex_data(const X509_STORE_CTX *ctx, int idx);

/* Callbacks. */
void X509_STORE_CTX_set_verify_cb(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_cb verify_cb);
X509_STORE_CTX_verify_cb X509_STORE_CTX_get_verify_cb(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_verify(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_fn verify);
X509_STORE_CTX_verify_fn X509_STORE_CTX_get_verify(const X509_STORE_CTX *ctx);
X509_STORE_CTX_get_issuer_fn X509_STORE_CTX_get_get_issuer(const X509_STORE_CTX *ctx);
X509_STORE_CTX_check_issued_fn X509_STORE_CTX_get_check_issued(const X509_STORE_CTX *ctx);
X509_STORE_CTX_check_revocation_fn X509_STORE_CTX_get_check_revocation(const X509_STORE_CTX *ctx);
void X509_STORE_CTX_set_get_crl(X509_STORE_CTX *ctx, X509_STORE_CTX_get_crl_fn get_crl);
X509_STORE_CTX_get_crl_fn X509_STORE_CTX_get_get_crl(const X509_STORE_CTX *ctx);
X509_STORE_CTX_check_crl_fn X509_STORE_CTX_get_check_crl(const X509_STORE_CTX *ctx);
X509_STORE_CTX_cert_crl_fn X509_STORE_CTX_get_cert_crl(const X509_STORE_CTX *ctx);
X509_STORE_CTX_check_policy_fn X509_STORE_CTX_get_check_policy(const X509_STORE_CTX *ctx);
X509_STORE_CTX_lookup_certs_fn X509_STORE_CTX_get_lookup_certs(const X509_STORE_CTX *ctx);
X509_STORE_CTX_lookup_crls_fn X509_STORE_CTX_get_lookup_crls(const X509_STORE_CTX *ctx);
X509_STORE_CTX_cleanup_fn X509_STORE_CTX_get_cleanup(const X509_STORE_CTX *ctx);

/* Validation. */
int X509_verify_cert(X509_STORE_CTX *ctx);
int X509_STORE_CTX_verify(X509_STORE_CTX *ctx);
VELNOR_SK *X509_build_chain(X509 *target, VELNOR_SK *certs, X509_STORE *store, int with_self_signed,
                            VNR_LIB_CTX *libctx, const char *propq);
int X509_STORE_CTX_get1_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *x);

#ifdef __cplusplus
}
#endif

#endif

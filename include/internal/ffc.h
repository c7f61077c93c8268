// Finite-field domain parameters shared by DSA and DH keys: the record of
// p, q, g and their FIPS 186 generation data, its generation and
// validation (FIPS 186-4 appendix A.1.1.2 / A.2, FIPS 186-2), and the
// private and public key generation and checks of SP 800-56A.
#pragma once

#include <stddef.h>

#include "dravik/bn.h"
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct vnr_param_st VNR_PARAM;
typedef struct vnr_param_bld_st VNR_PARAM_BLD;

// Validation selection of FFC_PARAMS.flags.
#define FFC_PARAM_FLAG_VALIDATE_PQ 0x01
#define FFC_PARAM_FLAG_VALIDATE_G 0x02
#define FFC_PARAM_FLAG_VALIDATE_PQG (FFC_PARAM_FLAG_VALIDATE_PQ | FFC_PARAM_FLAG_VALIDATE_G)
#define FFC_PARAM_FLAG_VALIDATE_LEGACY 0x04

#define FFC_PARAM_MODE_VERIFY 0
#define FFC_PARAM_MODE_GENERATE 1

#define FFC_PARAM_TYPE_DSA 0
#define FFC_PARAM_TYPE_DH 1

// Result bits of the generation and validation routines.
#define FFC_CHECK_P_NOT_PRIME 0x00001
#define FFC_CHECK_NOT_SUITABLE_GENERATOR 0x00008
#define FFC_CHECK_Q_NOT_PRIME 0x00010
#define FFC_CHECK_INVALID_Q_VALUE 0x00020
#define FFC_CHECK_INVALID_PQ 0x00200
#define FFC_CHECK_INVALID_G 0x00400
#define FFC_CHECK_MISSING_PQ 0x00800
#define FFC_CHECK_COUNTER_TOO_LARGE 0x01000
#define FFC_CHECK_P_MISMATCH 0x02000
#define FFC_CHECK_Q_MISMATCH 0x04000
#define FFC_CHECK_G_MISMATCH 0x08000
#define FFC_CHECK_COUNTER_MISMATCH 0x10000
#define FFC_CHECK_BAD_LN_PAIR 0x20000
#define FFC_CHECK_INVALID_SEED_SIZE 0x40000

// Result bits of the key checks.
#define FFC_ERROR_PUBKEY_TOO_SMALL 0x01
#define FFC_ERROR_PUBKEY_TOO_LARGE 0x02
#define FFC_ERROR_PUBKEY_INVALID 0x04
#define FFC_ERROR_PRIVKEY_TOO_SMALL 0x10
#define FFC_ERROR_PRIVKEY_TOO_LARGE 0x20
#define FFC_ERROR_PASSED_NULL_PARAM 0x40

// One frame of scratch temporaries (BN_CTX_start), ended on every way out.
struct vnr_bn_frame {
    BN_CTX *ctx;
    explicit vnr_bn_frame(BN_CTX *c) : ctx(c) { BN_CTX_start(c); }
    ~vnr_bn_frame() { BN_CTX_end(ctx); }
    vnr_bn_frame(const vnr_bn_frame &) = delete;
    vnr_bn_frame &operator=(const vnr_bn_frame &) = delete;
};

struct FFC_PARAMS {
    BIGNUM *p;
    BIGNUM *q;
    BIGNUM *g;
    BIGNUM *j;
    unsigned char *seed;
    size_t seedlen;
    int pcounter;
    int nid;
    int gindex;
    int h;
    unsigned int flags;
    // The digest of generation and validation and its property query: the
    // record keeps its own copies (a parameter array they come from is
    // often temporary).
    char *mdname;
    char *mdprops;
    int keylength;
};

void vnr_ffc_params_init(FFC_PARAMS *params);
void vnr_ffc_params_cleanup(FFC_PARAMS *params);
void vnr_ffc_params_set0_pqg(FFC_PARAMS *params, BIGNUM *p, BIGNUM *q, BIGNUM *g);
// The prime or the subgroup order of the parameters (the key methods'
// legacy_bn for the DH and DSA records, part VNR_PKEY_BN_FFC_P or _Q): 1
// with *bn set, 0 for any other part.
int vnr_ffc_params_legacy_bn(const FFC_PARAMS *params, int part, const BIGNUM **bn);
void vnr_ffc_params_get0_pqg(const FFC_PARAMS *params, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g);
void vnr_ffc_params_set0_j(FFC_PARAMS *params, BIGNUM *j);
int vnr_ffc_params_set_seed(FFC_PARAMS *params, const unsigned char *seed, size_t seedlen);
int vnr_ffc_params_set_validate_params(FFC_PARAMS *params, const unsigned char *seed, size_t seedlen, int counter);
void vnr_ffc_params_get_validate_params(const FFC_PARAMS *params, unsigned char **seed, size_t *seedlen,
                                        int *pcounter);
void vnr_ffc_params_set_gindex(FFC_PARAMS *params, int index);
void vnr_ffc_params_set_pcounter(FFC_PARAMS *params, int index);
void vnr_ffc_params_set_h(FFC_PARAMS *params, int index);
void vnr_ffc_params_set_flags(FFC_PARAMS *params, unsigned int flags);
void vnr_ffc_params_enable_flags(FFC_PARAMS *params, unsigned int flags, int enable);
// Stores copies of both strings (NULL clears); 0 when a copy fails.
int vnr_ffc_set_digest(FFC_PARAMS *params, const char *alg, const char *props);
int vnr_ffc_params_copy(FFC_PARAMS *dst, const FFC_PARAMS *src);
int vnr_ffc_params_cmp(const FFC_PARAMS *a, const FFC_PARAMS *b, int ignore_q);
// The record to typed parameters (into the builder when one is given, else
// into the matching records of params) and back; the text form.
int vnr_ffc_params_todata(const FFC_PARAMS *ffc, VNR_PARAM_BLD *bld, VNR_PARAM params[]);
int vnr_ffc_params_fromdata(FFC_PARAMS *ffc, const VNR_PARAM params[]);
int vnr_ffc_params_print(BIO *bp, const FFC_PARAMS *ffc, int indent);
// "pub" and, with include_private, "priv" (a secure, constant-time number)
// as new numbers, each null when absent; 0 when a present one does not read.
int vnr_ffc_key_fromdata(const VNR_PARAM params[], int include_private, BIGNUM **pub, BIGNUM **priv);

// Generation (mode 1) and verification (mode 0) of p, q and g; the result
// is 0 (failed, *res tells why), 1, or 2 (g could only be checked as a
// member of the subgroup).
int vnr_ffc_params_fips186_4_gen_verify(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int mode, int type, size_t L,
                                        size_t N, int *res, BN_GENCB *cb);
int vnr_ffc_params_fips186_4_generate(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int type, size_t L, size_t N,
                                      int *res, BN_GENCB *cb);
int vnr_ffc_params_fips186_4_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int type, int *res,
                                      BN_GENCB *cb);
int vnr_ffc_params_fips186_2_gen_verify(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int mode, int type, size_t L,
                                        size_t N, int *res, BN_GENCB *cb);
int vnr_ffc_params_fips186_2_generate(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int type, size_t L, size_t N,
                                      int *res, BN_GENCB *cb);
int vnr_ffc_params_fips186_2_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int type, int *res,
                                      BN_GENCB *cb);
int vnr_ffc_params_validate_unverifiable_g(BN_CTX *ctx, BN_MONT_CTX *mont, const BIGNUM *p, const BIGNUM *q,
                                           const BIGNUM *g, BIGNUM *tmp, int *ret);
int vnr_ffc_params_simple_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int paramstype, int *res);
int vnr_ffc_params_full_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int paramstype, int *res);

int vnr_ffc_generate_private_key(BN_CTX *ctx, const FFC_PARAMS *params, int N, int s, BIGNUM *priv);
int vnr_ffc_validate_public_key_partial(const FFC_PARAMS *params, const BIGNUM *pub_key, int *ret);
int vnr_ffc_validate_public_key(const FFC_PARAMS *params, const BIGNUM *pub_key, int *ret);
int vnr_ffc_validate_private_key(const BIGNUM *upper, const BIGNUM *priv, int *ret);

// The named DH groups (RFC 7919 FFDHE, RFC 3526 MODP): look-ups by name
// (ignoring ASCII case), by id, and by numbers (q optional); the row's id,
// name, default private-key length and q (0 or NULL for NULL).
typedef struct dh_named_group_st DH_NAMED_GROUP;
const DH_NAMED_GROUP *vnr_ffc_name_to_dh_named_group(const char *name);
const DH_NAMED_GROUP *vnr_ffc_uid_to_dh_named_group(int uid);
const DH_NAMED_GROUP *vnr_ffc_numbers_to_dh_named_group(const BIGNUM *p, const BIGNUM *q, const BIGNUM *g);
int vnr_ffc_named_group_get_uid(const DH_NAMED_GROUP *group);
const char *vnr_ffc_named_group_get_name(const DH_NAMED_GROUP *group);
int vnr_ffc_named_group_get_keylength(const DH_NAMED_GROUP *group);
const BIGNUM *vnr_ffc_named_group_get_q(const DH_NAMED_GROUP *group);
// Sets p, q and g to the group's constants and keylength to its length;
// nid is left 0 (the caller records the id).  0 when either is NULL.
int vnr_ffc_named_group_set(FFC_PARAMS *ffc, const DH_NAMED_GROUP *group);

/* Elliptic curves over prime and binary fields: the group-method records,
 * groups, points, scalar multiplication, the point encodings of SEC 1
 * (section 2.3.3) and the built-in named curves; and the EC key record's minimal
 * queries (its group, point form and signing capability) and the default
 * EC key-method record the engines hand out. */
#ifndef DRAVIK_EC_H
#define DRAVIK_EC_H

#include "dravik/bn.h"
#include "dravik/engine.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ec_method_st EC_METHOD;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;
typedef struct ec_key_st EC_KEY;

/* Point conversion forms: the first octet of an encoding (SEC 1, 2.3.3). */
typedef enum {
    POINT_CONVERSION_COMPRESSED = 2,
    POINT_CONVERSION_UNCOMPRESSED = 4,
    POINT_CONVERSION_HYBRID = 6
} point_conversion_form_t;

#define VNR_EC_EXPLICIT_CURVE 0x000
#define VNR_EC_NAMED_CURVE 0x001

/* Flags of a group method. */
#define EC_METHOD_DEFAULT_OCT 0x1
#define EC_METHOD_CUSTOM_CURVE 0x2
#define EC_METHOD_NO_SIGN 0x4

/* The built-in methods. */
const EC_METHOD *EC_GFp_simple_method(void);
const EC_METHOD *EC_GFp_mont_method(void);
const EC_METHOD *EC_GFp_nist_method(void);
/* Curves y^2 + xy = x^3 + a x^2 + b over GF(2^m), polynomial basis. */
const EC_METHOD *EC_GF2m_simple_method(void);

/* Groups. */
EC_GROUP *EC_GROUP_new(const EC_METHOD *meth);
void EC_GROUP_free(EC_GROUP *group);
void EC_GROUP_clear_free(EC_GROUP *group);
int EC_GROUP_copy(EC_GROUP *dst, const EC_GROUP *src);
EC_GROUP *EC_GROUP_dup(const EC_GROUP *src);
const EC_METHOD *EC_GROUP_method_of(const EC_GROUP *group);
int EC_METHOD_get_field_type(const EC_METHOD *meth);
/* The field type of the group: 406 prime field, 407 characteristic-two. */
int EC_GROUP_get_field_type(const EC_GROUP *group);
EC_GROUP *EC_GROUP_new_curve_GFp(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_set_curve_GFp(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_get_curve_GFp(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx);
/* A binary-field group: p is the reduction polynomial (bit i the term z^i),
 * a trinomial or a pentanomial of degree at most 661. */
EC_GROUP *EC_GROUP_new_curve_GF2m(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_set_curve_GF2m(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_get_curve_GF2m(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx);
int EC_GROUP_get_degree(const EC_GROUP *group);
/* The bit length of the group order. */
int EC_GROUP_order_bits(const EC_GROUP *group);
int EC_GROUP_check_discriminant(const EC_GROUP *group, BN_CTX *ctx);
int EC_GROUP_set_generator(EC_GROUP *group, const EC_POINT *generator, const BIGNUM *order,
                           const BIGNUM *cofactor);
const EC_POINT *EC_GROUP_get0_generator(const EC_GROUP *group);
const BIGNUM *EC_GROUP_get0_order(const EC_GROUP *group);
int EC_GROUP_get_order(const EC_GROUP *group, BIGNUM *order, BN_CTX *ctx);
const BIGNUM *EC_GROUP_get0_cofactor(const EC_GROUP *group);
int EC_GROUP_get_cofactor(const EC_GROUP *group, BIGNUM *cofactor, BN_CTX *ctx);
/* The Montgomery context of the group order (borrowed), NULL for a group
 * without a generator or with an even order. */
BN_MONT_CTX *EC_GROUP_get_mont_data(const EC_GROUP *group);
const BIGNUM *EC_GROUP_get0_field(const EC_GROUP *group);
/* The basis of a binary field: 682 trinomial, 683 pentanomial, 0 for a
 * prime field; the middle exponents of the reduction polynomial (k, or k1 <
 * k2 < k3). */
int EC_GROUP_get_basis_type(const EC_GROUP *group);
int EC_GROUP_get_trinomial_basis(const EC_GROUP *group, unsigned int *k);
int EC_GROUP_get_pentanomial_basis(const EC_GROUP *group, unsigned int *k1, unsigned int *k2, unsigned int *k3);
void EC_GROUP_set_curve_name(EC_GROUP *group, int nid);
/* The identifier of a named curve, 0 for a group of explicit parameters. */
int EC_GROUP_get_curve_name(const EC_GROUP *group);
void EC_GROUP_set_asn1_flag(EC_GROUP *group, int flag);
int EC_GROUP_get_asn1_flag(const EC_GROUP *group);
void EC_GROUP_set_point_conversion_form(EC_GROUP *group, point_conversion_form_t form);
point_conversion_form_t EC_GROUP_get_point_conversion_form(const EC_GROUP *group);
int EC_GROUP_cmp(const EC_GROUP *a, const EC_GROUP *b, BN_CTX *ctx);
int EC_GROUP_check(const EC_GROUP *group, BN_CTX *ctx);
int EC_GROUP_precompute_mult(EC_GROUP *group, BN_CTX *ctx);
int EC_GROUP_have_precompute_mult(const EC_GROUP *group);

/* Named curves. */
typedef struct {
    int nid;
    const char *comment;
} EC_builtin_curve;

EC_GROUP *EC_GROUP_new_by_curve_name_ex(VNR_LIB_CTX *libctx, const char *propq, int nid);
EC_GROUP *EC_GROUP_new_by_curve_name(int nid);
size_t EC_get_builtin_curves(EC_builtin_curve *r, size_t nitems);
/* The NIST name of a curve ("P-256", "K-163", ...), or NULL when it has none. */
const char *EC_curve_nid2nist(int nid);
int EC_curve_nist2nid(const char *name);

/* Points. */
EC_POINT *EC_POINT_new(const EC_GROUP *group);
void EC_POINT_free(EC_POINT *point);
void EC_POINT_clear_free(EC_POINT *point);
int EC_POINT_copy(EC_POINT *dst, const EC_POINT *src);
EC_POINT *EC_POINT_dup(const EC_POINT *src, const EC_GROUP *group);
const EC_METHOD *EC_POINT_method_of(const EC_POINT *point);
int EC_POINT_set_to_infinity(const EC_GROUP *group, EC_POINT *point);
int EC_POINT_set_affine_coordinates(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, const BIGNUM *y,
                                    BN_CTX *ctx);
int EC_POINT_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *p, BIGNUM *x, BIGNUM *y, BN_CTX *ctx);
int EC_POINT_set_affine_coordinates_GF2m(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, const BIGNUM *y,
                                         BN_CTX *ctx);
int EC_POINT_get_affine_coordinates_GF2m(const EC_GROUP *group, const EC_POINT *p, BIGNUM *x, BIGNUM *y,
                                         BN_CTX *ctx);
int EC_POINT_set_affine_coordinates_GFp(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, const BIGNUM *y,
                                        BN_CTX *ctx);
int EC_POINT_get_affine_coordinates_GFp(const EC_GROUP *group, const EC_POINT *p, BIGNUM *x, BIGNUM *y,
                                        BN_CTX *ctx);
/* Jacobian coordinates of a prime-field point, (x, y) = (X/Z^2, Y/Z^3); each
 * of X, Y and Z may be NULL (left as it is, or not read).  Setting them does
 * not check that the point lies on the curve. */
int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x,
                                             const BIGNUM *y, const BIGNUM *z, BN_CTX *ctx);
int EC_POINT_get_Jprojective_coordinates_GFp(const EC_GROUP *group, const EC_POINT *p, BIGNUM *x, BIGNUM *y,
                                             BIGNUM *z, BN_CTX *ctx);
int EC_POINT_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, int y_bit,
                                        BN_CTX *ctx);
int EC_POINT_set_compressed_coordinates_GF2m(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, int y_bit,
                                             BN_CTX *ctx);
int EC_POINT_set_compressed_coordinates_GFp(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, int y_bit,
                                            BN_CTX *ctx);
size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *p, point_conversion_form_t form,
                          unsigned char *buf, size_t len, BN_CTX *ctx);
int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *p, const unsigned char *buf, size_t len, BN_CTX *ctx);
size_t EC_POINT_point2buf(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                          unsigned char **pbuf, BN_CTX *ctx);
char *EC_POINT_point2hex(const EC_GROUP *group, const EC_POINT *p, point_conversion_form_t form, BN_CTX *ctx);
EC_POINT *EC_POINT_hex2point(const EC_GROUP *group, const char *hex, EC_POINT *p, BN_CTX *ctx);
/* The point's encoding in the form read as an unsigned big-endian number
 * (into bn, or a new number when bn is NULL), and back. */
BIGNUM *EC_POINT_point2bn(const EC_GROUP *group, const EC_POINT *p, point_conversion_form_t form, BIGNUM *bn,
                          BN_CTX *ctx);
EC_POINT *EC_POINT_bn2point(const EC_GROUP *group, const BIGNUM *bn, EC_POINT *p, BN_CTX *ctx);
int EC_POINT_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx);
int EC_POINT_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx);
int EC_POINT_invert(const EC_GROUP *group, EC_POINT *a, BN_CTX *ctx);
int EC_POINT_is_at_infinity(const EC_GROUP *group, const EC_POINT *p);
int EC_POINT_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx);
int EC_POINT_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx);
int EC_POINT_make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
int EC_POINTs_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[], BN_CTX *ctx);
int EC_POINTs_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
                  const BIGNUM *scalars[], BN_CTX *ctx);
int EC_POINT_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *g_scalar, const EC_POINT *point,
                 const BIGNUM *p_scalar, BN_CTX *ctx);

/* ---- EC keys ---------------------------------------------------------------
 * The key record: a group, a public point, a private scalar, encoding
 * preferences and flags, with a key method (EC_KEY_METHOD) that supplies
 * generation, ECDH and ECDSA.  References are counted atomically; nothing
 * else in a key is locked, so a key must not change while others use it. */

typedef struct ecdsa_sig_st ECDSA_SIG;

/* Key flags. */
#define EC_KEY_FLAG_SM2_RANGE 0x0004            /* scalars drawn from 1 to n - 2 */
#define EC_KEY_FLAG_COFACTOR_ECDH 0x1000        /* ECDH multiplies by the cofactor */
#define EC_KEY_FLAG_CHECK_NAMED_GROUP 0x2000    /* validation wants a named curve */
#define EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST 0x4000 /* ... a NIST named curve */

/* Encoding flags of EC_KEY_set_enc_flags. */
#define EC_PKEY_NO_PARAMETERS 0x001
#define EC_PKEY_NO_PUBKEY 0x002

/* Flags of a key-method record. */
#define EC_KEY_METHOD_DYNAMIC 1

EC_KEY *EC_KEY_new(void);
EC_KEY *EC_KEY_new_ex(VNR_LIB_CTX *libctx, const char *propq);
EC_KEY *EC_KEY_new_method(ENGINE *engine);
EC_KEY *EC_KEY_new_by_curve_name(int nid);
EC_KEY *EC_KEY_new_by_curve_name_ex(VNR_LIB_CTX *libctx, const char *propq, int nid);
int EC_KEY_up_ref(EC_KEY *key);
void EC_KEY_free(EC_KEY *key);
EC_KEY *EC_KEY_copy(EC_KEY *dest, const EC_KEY *src);
EC_KEY *EC_KEY_dup(const EC_KEY *src);

const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key);
const EC_POINT *EC_KEY_get0_public_key(const EC_KEY *key);
const BIGNUM *EC_KEY_get0_private_key(const EC_KEY *key);
ENGINE *EC_KEY_get0_engine(const EC_KEY *key);
int EC_KEY_get_flags(const EC_KEY *key);
void EC_KEY_set_flags(EC_KEY *key, int flags);
void EC_KEY_clear_flags(EC_KEY *key, int flags);
unsigned int EC_KEY_get_enc_flags(const EC_KEY *key);
void EC_KEY_set_enc_flags(EC_KEY *key, unsigned int flags);
int EC_KEY_get_conv_form(const EC_KEY *key);
void EC_KEY_set_conv_form(EC_KEY *key, point_conversion_form_t form);
void EC_KEY_set_asn1_flag(EC_KEY *key, int flag);
int EC_KEY_precompute_mult(EC_KEY *key, BN_CTX *ctx);
int EC_KEY_decoded_from_explicit_params(const EC_KEY *key);
int EC_KEY_can_sign(const EC_KEY *key);
int EC_KEY_set_ex_data(EC_KEY *key, int idx, void *arg);
void *EC_KEY_get_ex_data(const EC_KEY *key, int idx);

/* Key material.  EC_KEY_set_private_key with no scalar removes the key's
 * scalar and answers 0. */
int EC_KEY_set_group(EC_KEY *key, const EC_GROUP *group);
int EC_KEY_set_private_key(EC_KEY *key, const BIGNUM *priv_key);
int EC_KEY_set_public_key(EC_KEY *key, const EC_POINT *pub_key);
int EC_KEY_set_public_key_affine_coordinates(EC_KEY *key, BIGNUM *x, BIGNUM *y);
int EC_KEY_generate_key(EC_KEY *key);

/* Checks: 1 valid, 0 invalid or error (the reason is on the queue). */
int EC_KEY_check_key(const EC_KEY *key);

/* Octet forms (SEC 1, 2.3.3 for the point, 2.3.7 for the scalar). */
size_t EC_KEY_key2buf(const EC_KEY *key, point_conversion_form_t form, unsigned char **pbuf, BN_CTX *ctx);
int EC_KEY_oct2key(EC_KEY *key, const unsigned char *buf, size_t len, BN_CTX *ctx);
size_t EC_KEY_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len);
int EC_KEY_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len);
size_t EC_KEY_priv2buf(const EC_KEY *key, unsigned char **pbuf);

/* Key methods.  A method an application makes may hold 68k code. */
const EC_KEY_METHOD *EC_KEY_builtin_method(void);
const EC_KEY_METHOD *EC_KEY_get_default_method(void);
void EC_KEY_set_default_method(const EC_KEY_METHOD *meth);
const EC_KEY_METHOD *EC_KEY_get_method(const EC_KEY *key);
int EC_KEY_set_method(EC_KEY *key, const EC_KEY_METHOD *meth);
EC_KEY_METHOD *EC_KEY_METHOD_new(const EC_KEY_METHOD *meth);
void EC_KEY_METHOD_free(EC_KEY_METHOD *meth);
void EC_KEY_METHOD_set_init(EC_KEY_METHOD *meth, int (*init)(EC_KEY *key), void (*finish)(EC_KEY *key),
                            int (*copy)(EC_KEY *dest, const EC_KEY *src),
                            int (*set_group)(EC_KEY *key, const EC_GROUP *grp),
                            int (*set_private)(EC_KEY *key, const BIGNUM *priv_key),
                            int (*set_public)(EC_KEY *key, const EC_POINT *pub_key));
void EC_KEY_METHOD_set_keygen(EC_KEY_METHOD *meth, int (*keygen)(EC_KEY *key));
void EC_KEY_METHOD_set_compute_key(EC_KEY_METHOD *meth,
                                   int (*ckey)(unsigned char **psec, size_t *pseclen, const EC_POINT *pub_key,
                                               const EC_KEY *ecdh));
void EC_KEY_METHOD_set_sign(EC_KEY_METHOD *meth,
                            int (*sign)(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                                        unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *eckey),
                            int (*sign_setup)(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp),
                            ECDSA_SIG *(*sign_sig)(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv,
                                                   const BIGNUM *in_r, EC_KEY *eckey));
void EC_KEY_METHOD_set_verify(EC_KEY_METHOD *meth,
                              int (*verify)(int type, const unsigned char *dgst, int dgst_len,
                                            const unsigned char *sigbuf, int sig_len, EC_KEY *eckey),
                              int (*verify_sig)(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig,
                                                EC_KEY *eckey));
void EC_KEY_METHOD_get_init(const EC_KEY_METHOD *meth, int (**pinit)(EC_KEY *key), void (**pfinish)(EC_KEY *key),
                            int (**pcopy)(EC_KEY *dest, const EC_KEY *src),
                            int (**pset_group)(EC_KEY *key, const EC_GROUP *grp),
                            int (**pset_private)(EC_KEY *key, const BIGNUM *priv_key),
                            int (**pset_public)(EC_KEY *key, const EC_POINT *pub_key));
void EC_KEY_METHOD_get_keygen(const EC_KEY_METHOD *meth, int (**pkeygen)(EC_KEY *key));
void EC_KEY_METHOD_get_compute_key(const EC_KEY_METHOD *meth,
                                   int (**pck)(unsigned char **psec, size_t *pseclen, const EC_POINT *pub_key,
                                               const EC_KEY *ecdh));
void EC_KEY_METHOD_get_sign(const EC_KEY_METHOD *meth,
                            int (**psign)(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                                          unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *eckey),
                            int (**psign_setup)(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp),
                            ECDSA_SIG *(**psign_sig)(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv,
                                                     const BIGNUM *in_r, EC_KEY *eckey));
void EC_KEY_METHOD_get_verify(const EC_KEY_METHOD *meth,
                              int (**pverify)(int type, const unsigned char *dgst, int dgst_len,
                                              const unsigned char *sigbuf, int sig_len, EC_KEY *eckey),
                              int (**pverify_sig)(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig,
                                                  EC_KEY *eckey));

/* ---- ECDH (SEC 1, 3.3.1) and the ANSI X9.63 key derivation ------------------ */

/* The shared secret, cut to outlen or passed through kdf; the number of
 * bytes written, 0 on failure. */
int ECDH_compute_key(void *out, size_t outlen, const EC_POINT *pub_key, const EC_KEY *ecdh,
                     void *(*kdf)(const void *in, size_t inlen, void *out, size_t *outlen));
int ECDH_KDF_X9_63(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                   const unsigned char *sinfo, size_t sinfolen, const EVP_MD *md);

/* ---- ECDSA (ANSI X9.62, SEC 1 4.1) ------------------------------------------ */

ECDSA_SIG *ECDSA_do_sign(const unsigned char *dgst, int dgst_len, EC_KEY *eckey);
ECDSA_SIG *ECDSA_do_sign_ex(const unsigned char *dgst, int dgstlen, const BIGNUM *kinv, const BIGNUM *rp,
                            EC_KEY *eckey);
int ECDSA_do_verify(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey);
int ECDSA_sign_setup(EC_KEY *eckey, BN_CTX *ctx, BIGNUM **kinv, BIGNUM **rp);
int ECDSA_sign(int type, const unsigned char *dgst, int dgstlen, unsigned char *sig, unsigned int *siglen,
               EC_KEY *eckey);
int ECDSA_sign_ex(int type, const unsigned char *dgst, int dgstlen, unsigned char *sig, unsigned int *siglen,
                  const BIGNUM *kinv, const BIGNUM *rp, EC_KEY *eckey);
int ECDSA_verify(int type, const unsigned char *dgst, int dgstlen, const unsigned char *sig, int siglen,
                 EC_KEY *eckey);

/* ---- Text printing ----------------------------------------------------------- */

/* A key (its private scalar when it has one, its public point, its curve),
 * the parameters of a key's curve, and a curve (its name, or every
 * parameter of an explicit curve); 1, or 0 with the reason queued. */
int EC_KEY_print(BIO *bp, const EC_KEY *key, int off);
int ECParameters_print(BIO *bp, const EC_KEY *key);
int ECPKParameters_print(BIO *bp, const EC_GROUP *group, int off);

/* ---- DER forms of parameters, keys and signatures (X9.62, SEC 1 C.4) --------- */

/* ECDSA signature values: SEQUENCE { r INTEGER, s INTEGER } (SEC 1, C.5).
 * ECDSA_SIG_set0 takes both numbers (0, nothing changed, when either is
 * null); ECDSA_size is the largest DER length of the key's signatures, 0
 * when it cannot be told. */
ECDSA_SIG *ECDSA_SIG_new(void);
void ECDSA_SIG_free(ECDSA_SIG *sig);
void ECDSA_SIG_get0(const ECDSA_SIG *sig, const BIGNUM **pr, const BIGNUM **ps);
const BIGNUM *ECDSA_SIG_get0_r(const ECDSA_SIG *sig);
const BIGNUM *ECDSA_SIG_get0_s(const ECDSA_SIG *sig);
int ECDSA_SIG_set0(ECDSA_SIG *sig, BIGNUM *r, BIGNUM *s);
int i2d_ECDSA_SIG(const ECDSA_SIG *sig, unsigned char **pp);
ECDSA_SIG *d2i_ECDSA_SIG(ECDSA_SIG **psig, const unsigned char **pp, long len);
int ECDSA_size(const EC_KEY *eckey);
/* ECParameters of ANSI X9.62 and the choice of a named curve or explicit
 * parameters (SEC 1 C.2), as records of the template codec. */
typedef struct ec_parameters_st ECPARAMETERS;
typedef struct ecpk_parameters_st ECPKPARAMETERS;
typedef struct ASN1_ITEM_DESC ASN1_ITEM_DESC;

ECPARAMETERS *ECPARAMETERS_new(void);
void ECPARAMETERS_free(ECPARAMETERS *params);
const ASN1_ITEM_DESC *ECPARAMETERS_item(void);
ECPKPARAMETERS *ECPKPARAMETERS_new(void);
void ECPKPARAMETERS_free(ECPKPARAMETERS *params);
const ASN1_ITEM_DESC *ECPKPARAMETERS_item(void);

ECPARAMETERS *EC_GROUP_get_ecparameters(const EC_GROUP *group, ECPARAMETERS *params);
ECPKPARAMETERS *EC_GROUP_get_ecpkparameters(const EC_GROUP *group, ECPKPARAMETERS *params);
EC_GROUP *EC_GROUP_new_from_ecparameters(const ECPARAMETERS *params);
EC_GROUP *EC_GROUP_new_from_ecpkparameters(const ECPKPARAMETERS *params);

/* DER forms; the output convention is the codec's. */
EC_GROUP *d2i_ECPKParameters(EC_GROUP **group, const unsigned char **in, long len);
int i2d_ECPKParameters(const EC_GROUP *group, unsigned char **out);
EC_KEY *d2i_ECParameters(EC_KEY **key, const unsigned char **in, long len);
int i2d_ECParameters(const EC_KEY *key, unsigned char **out);
EC_KEY *d2i_ECPrivateKey(EC_KEY **key, const unsigned char **in, long len);
int i2d_ECPrivateKey(const EC_KEY *key, unsigned char **out);
/* The public point as octets in the key's conversion form (SEC 1, 2.3.3). */
int i2o_ECPublicKey(const EC_KEY *key, unsigned char **out);
EC_KEY *o2i_ECPublicKey(EC_KEY **key, const unsigned char **in, long len);

/* ---- Groups as typed parameters ------------------------------------------- */

typedef struct vnr_param_st VNR_PARAM;

/* The curve seed (X9.62 A.3.3): EC_GROUP_set_seed answers the length
 * stored, 1 when the seed is removed (no bytes), 0 on failure. */
size_t EC_GROUP_set_seed(EC_GROUP *group, const unsigned char *seed, size_t len);
unsigned char *EC_GROUP_get0_seed(const EC_GROUP *group);
size_t EC_GROUP_get_seed_len(const EC_GROUP *group);

/* A group from "group" (a curve name) or from explicit parameters, and a
 * group as a new parameter array (freed with VNR_PARAM_release). */
EC_GROUP *EC_GROUP_new_from_params(const VNR_PARAM params[], VNR_LIB_CTX *libctx, const char *propq);
VNR_PARAM *EC_GROUP_to_params(const EC_GROUP *group, VNR_LIB_CTX *libctx, const char *propq, BN_CTX *ctx);

/* ---- SM2 (GB/T 32918) --------------------------------------------------------- */

/* Reasons of library 16, "elliptic curve routines". */
#define EC_R_BUFFER_TOO_SMALL 100
#define EC_R_INCOMPATIBLE_OBJECTS 101
#define EC_R_INVALID_ENCODING 102
#define EC_R_INVALID_FIELD 103
#define EC_R_INVALID_FORM 104
#define EC_R_POINT_AT_INFINITY 106
#define EC_R_POINT_IS_NOT_ON_CURVE 107
#define EC_R_SLOT_FULL 108
#define EC_R_INVALID_COMPRESSION_BIT 109
#define EC_R_INVALID_COMPRESSED_POINT 110
#define EC_R_NOT_INITIALIZED 111
#define EC_R_INVALID_ARGUMENT 112
#define EC_R_UNDEFINED_GENERATOR 113
#define EC_R_UNKNOWN_ORDER 114
#define EC_R_ASN1_ERROR 115
#define EC_R_INVALID_KEY 116
#define EC_R_INVALID_LENGTH 117
#define EC_R_DISCRIMINANT_IS_ZERO 118
#define EC_R_EC_GROUP_NEW_BY_NAME_FAILURE 119
#define EC_R_GROUP2PKPARAMETERS_FAILURE 120
#define EC_R_I2D_ECPKPARAMETERS_FAILURE 121
#define EC_R_INVALID_GROUP_ORDER 122
#define EC_R_INVALID_PRIVATE_KEY 123
#define EC_R_MISSING_PARAMETERS 124
#define EC_R_MISSING_PRIVATE_KEY 125
#define EC_R_NOT_IMPLEMENTED 126
#define EC_R_EXPLICIT_PARAMS_NOT_SUPPORTED 127
#define EC_R_UNDEFINED_ORDER 128
#define EC_R_UNKNOWN_GROUP 129
#define EC_R_WRONG_ORDER 130
#define EC_R_UNSUPPORTED_FIELD 131
#define EC_R_INVALID_PENTANOMIAL_BASIS 132
#define EC_R_INVALID_PEER_KEY 133
#define EC_R_PASSED_NULL_PARAMETER 134
#define EC_R_NOT_A_NIST_PRIME 135
#define EC_R_LADDER_POST_FAILURE 136
#define EC_R_INVALID_TRINOMIAL_BASIS 137
#define EC_R_INVALID_DIGEST_TYPE 138
#define EC_R_NO_PARAMETERS_SET 139
#define EC_R_KEYS_NOT_SET 140
#define EC_R_INVALID_CURVE 141
#define EC_R_DECODE_ERROR 142
#define EC_R_FIELD_TOO_LARGE 143
#define EC_R_BIGNUM_OUT_OF_RANGE 144
#define EC_R_WRONG_CURVE_PARAMETERS 145
#define EC_R_COORDINATES_OUT_OF_RANGE 146
#define EC_R_GF2M_NOT_SUPPORTED 147
#define EC_R_KDF_PARAMETER_ERROR 148
#define EC_R_PEER_KEY_ERROR 149
#define EC_R_SHARED_INFO_ERROR 150
#define EC_R_INVALID_DIGEST 151
#define EC_R_OPERATION_NOT_SUPPORTED 152
#define EC_R_LADDER_PRE_FAILURE 153
#define EC_R_NO_PRIVATE_VALUE 154
#define EC_R_POINT_ARITHMETIC_FAILURE 155
#define EC_R_BAD_SIGNATURE 156
#define EC_R_NEED_NEW_SETUP_VALUES 157
#define EC_R_RANDOM_NUMBER_GENERATION_FAILED 158
#define EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING 159
#define EC_R_CURVE_DOES_NOT_SUPPORT_ECDH 160
#define EC_R_INVALID_OUTPUT_LENGTH 161
#define EC_R_LADDER_STEP_FAILURE 162
#define EC_R_POINT_COORDINATES_BLIND_FAILURE 163
#define EC_R_UNKNOWN_COFACTOR 164
#define EC_R_CANNOT_INVERT 165
#define EC_R_FAILED_MAKING_PUBLIC_KEY 166
#define EC_R_MISSING_OID 167
#define EC_R_INVALID_A 168
#define EC_R_INVALID_B 169
#define EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA 170
#define EC_R_INVALID_COFACTOR 171
#define EC_R_INVALID_P 172
#define EC_R_INVALID_GENERATOR 173
#define EC_R_INVALID_NAMED_GROUP_CONVERSION 174
#define EC_R_INVALID_SEED 175
#define EC_R_TOO_MANY_RETRIES 176

/* ---- EC settings of key operation contexts -------------------------------- */

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

/* Control numbers of the EC key methods. */
#define EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID 0x1001
#define EVP_PKEY_CTRL_EC_PARAM_ENC 0x1002
#define EVP_PKEY_CTRL_EC_ECDH_COFACTOR 0x1003
#define EVP_PKEY_CTRL_EC_KDF_TYPE 0x1004
#define EVP_PKEY_CTRL_EC_KDF_MD 0x1005
#define EVP_PKEY_CTRL_GET_EC_KDF_MD 0x1006
#define EVP_PKEY_CTRL_EC_KDF_OUTLEN 0x1007
#define EVP_PKEY_CTRL_GET_EC_KDF_OUTLEN 0x1008
#define EVP_PKEY_CTRL_EC_KDF_UKM 0x1009
#define EVP_PKEY_CTRL_GET_EC_KDF_UKM 0x100A

/* The KDF types of EVP_PKEY_CTX_set_ecdh_kdf_type. */
#define EVP_PKEY_ECDH_KDF_NONE 1
#define EVP_PKEY_ECDH_KDF_X9_63 2

/* Parameter and key generation: the curve (an SM2 object id makes an SM2
 * setting) and the parameter encoding (VNR_EC_NAMED_CURVE or
 * VNR_EC_EXPLICIT_CURVE); what EVP_PKEY_CTX_ctrl returns. */
int EVP_PKEY_CTX_set_ec_paramgen_curve_nid(EVP_PKEY_CTX *ctx, int nid);
int EVP_PKEY_CTX_set_ec_param_enc(EVP_PKEY_CTX *ctx, int param_enc);

/* ECDH derivation (a context started for derivation): -2 with "command not
 * supported" outside derivation, -1 on a legacy method of another key
 * type.  The cofactor mode is -1 (the key's default), 0 or 1; another
 * value, or a length below 1, gives -2 without an error entry. */
int EVP_PKEY_CTX_set_ecdh_cofactor_mode(EVP_PKEY_CTX *ctx, int cofactor_mode);
/* 0 or 1; -1 when the context reports none or another value. */
int EVP_PKEY_CTX_get_ecdh_cofactor_mode(EVP_PKEY_CTX *ctx);
int EVP_PKEY_CTX_set_ecdh_kdf_type(EVP_PKEY_CTX *ctx, int kdf);
int EVP_PKEY_CTX_get_ecdh_kdf_type(EVP_PKEY_CTX *ctx);
int EVP_PKEY_CTX_set_ecdh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_get_ecdh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);
int EVP_PKEY_CTX_set_ecdh_kdf_outlen(EVP_PKEY_CTX *ctx, int len);
int EVP_PKEY_CTX_get_ecdh_kdf_outlen(EVP_PKEY_CTX *ctx, int *len);
/* The context copies the keying material; on 1 the caller's buffer (from
 * the library's allocator) is freed, on any other result it stays the
 * caller's.  A negative length gives -1. */
int EVP_PKEY_CTX_set0_ecdh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char *ukm, int len);
int EVP_PKEY_CTX_get0_ecdh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char **ukm);

#ifdef __cplusplus
}
#endif

#endif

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
int EC_POINT_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, int y_bit,
                                        BN_CTX *ctx);
int EC_POINT_set_compressed_coordinates_GF2m(const EC_GROUP *group, EC_POINT *p, const BIGNUM *x, int y_bit,
                                             BN_CTX *ctx);
size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *p, point_conversion_form_t form,
                          unsigned char *buf, size_t len, BN_CTX *ctx);
int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *p, const unsigned char *buf, size_t len, BN_CTX *ctx);
size_t EC_POINT_point2buf(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                          unsigned char **pbuf, BN_CTX *ctx);
char *EC_POINT_point2hex(const EC_GROUP *group, const EC_POINT *p, point_conversion_form_t form, BN_CTX *ctx);
EC_POINT *EC_POINT_hex2point(const EC_GROUP *group, const char *hex, EC_POINT *p, BN_CTX *ctx);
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

/* The EC key record: its group, point conversion form (2 compressed, 4
 * uncompressed, 6 hybrid) and whether it can sign.  Until the key family
 * exists a record is owned by whoever made it: references are not counted. */
const EC_KEY_METHOD *EC_KEY_builtin_method(void);
int EC_KEY_up_ref(EC_KEY *key);
void EC_KEY_free(EC_KEY *key);
const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key);
int EC_KEY_get_conv_form(const EC_KEY *key);
int EC_KEY_can_sign(const EC_KEY *key);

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
#define EC_R_DISCRIMINANT_IS_ZERO 118
#define EC_R_INVALID_GROUP_ORDER 122
#define EC_R_UNDEFINED_ORDER 128
#define EC_R_UNKNOWN_GROUP 129
#define EC_R_UNSUPPORTED_FIELD 131
#define EC_R_NOT_A_NIST_PRIME 135
#define EC_R_LADDER_POST_FAILURE 136
#define EC_R_INVALID_CURVE 141
#define EC_R_LADDER_PRE_FAILURE 153
#define EC_R_LADDER_STEP_FAILURE 162
#define EC_R_POINT_COORDINATES_BLIND_FAILURE 163
#define EC_R_UNKNOWN_COFACTOR 164
#define EC_R_CANNOT_INVERT 165
#define EC_R_INVALID_A 168
#define EC_R_INVALID_B 169
#define EC_R_INVALID_COFACTOR 171
#define EC_R_INVALID_P 172
#define EC_R_INVALID_GENERATOR 173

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

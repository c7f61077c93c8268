// The layouts of the EC records: the group method (two words and 55
// slots), the group, the point and the shared table of generator
// multiples, with the generic prime-field functions the three prime-field
// methods share (crypto/ec/).
#pragma once

#include "dravik/ec.h"
#include "internal/bn.h"
#include "internal/cpu_caps.h"
#include "internal/exdata.h"
#include "internal/refcount.h"

#include <cstddef>

struct ec_pre_comp_st;
typedef struct ec_pre_comp_st EC_PRE_COMP;

struct ec_method_st {
    int flags;
    int field_type;  // 406 prime field, 407 characteristic-two field
    int (*group_init)(EC_GROUP *);
    void (*group_finish)(EC_GROUP *);
    void (*group_clear_finish)(EC_GROUP *);
    int (*group_copy)(EC_GROUP *, const EC_GROUP *);
    int (*group_set_curve)(EC_GROUP *, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *);
    int (*group_get_curve)(const EC_GROUP *, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *);
    int (*group_get_degree)(const EC_GROUP *);
    int (*group_order_bits)(const EC_GROUP *);
    int (*group_check_discriminant)(const EC_GROUP *, BN_CTX *);
    int (*point_init)(EC_POINT *);
    void (*point_finish)(EC_POINT *);
    void (*point_clear_finish)(EC_POINT *);
    int (*point_copy)(EC_POINT *, const EC_POINT *);
    int (*point_set_to_infinity)(const EC_GROUP *, EC_POINT *);
    int (*point_set_affine_coordinates)(const EC_GROUP *, EC_POINT *, const BIGNUM *x, const BIGNUM *y, BN_CTX *);
    int (*point_get_affine_coordinates)(const EC_GROUP *, const EC_POINT *, BIGNUM *x, BIGNUM *y, BN_CTX *);
    int (*point_set_compressed_coordinates)(const EC_GROUP *, EC_POINT *, const BIGNUM *x, int y_bit, BN_CTX *);
    size_t (*point2oct)(const EC_GROUP *, const EC_POINT *, point_conversion_form_t form, unsigned char *buf,
                        size_t len, BN_CTX *);
    int (*oct2point)(const EC_GROUP *, EC_POINT *, const unsigned char *buf, size_t len, BN_CTX *);
    int (*add)(const EC_GROUP *, EC_POINT *r, const EC_POINT *a, const EC_POINT *b, BN_CTX *);
    int (*dbl)(const EC_GROUP *, EC_POINT *r, const EC_POINT *a, BN_CTX *);
    int (*invert)(const EC_GROUP *, EC_POINT *, BN_CTX *);
    int (*is_at_infinity)(const EC_GROUP *, const EC_POINT *);
    int (*is_on_curve)(const EC_GROUP *, const EC_POINT *, BN_CTX *);
    int (*point_cmp)(const EC_GROUP *, const EC_POINT *a, const EC_POINT *b, BN_CTX *);
    int (*make_affine)(const EC_GROUP *, EC_POINT *, BN_CTX *);
    int (*points_make_affine)(const EC_GROUP *, size_t num, EC_POINT *points[], BN_CTX *);
    int (*mul)(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
               const BIGNUM *scalars[], BN_CTX *);
    int (*precompute_mult)(EC_GROUP *, BN_CTX *);
    int (*have_precompute_mult)(const EC_GROUP *);
    int (*field_mul)(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *);
    int (*field_sqr)(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
    int (*field_div)(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *);
    int (*field_inv)(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
    int (*field_encode)(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
    int (*field_decode)(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
    int (*field_set_to_one)(const EC_GROUP *, BIGNUM *r, BN_CTX *);
    // The key, ECDH and ECDSA slots are filled by the key family.
    size_t (*priv2oct)(const EC_KEY *, unsigned char *buf, size_t len);
    int (*oct2priv)(EC_KEY *, const unsigned char *buf, size_t len);
    int (*set_private)(EC_KEY *, const BIGNUM *priv_key);
    int (*keygen)(EC_KEY *);
    int (*keycheck)(const EC_KEY *);
    int (*keygenpub)(EC_KEY *);
    int (*keycopy)(EC_KEY *, const EC_KEY *);
    void (*keyfinish)(EC_KEY *);
    int (*ecdh_compute_key)(unsigned char **out, size_t *outlen, const EC_POINT *peer, const EC_KEY *);
    int (*ecdsa_nonce_setup)(EC_KEY *, BN_CTX *, BIGNUM **kinv, BIGNUM **r);
    struct ecdsa_sig_st *(*ecdsa_sign_sig)(const unsigned char *dgst, int dgst_len, const BIGNUM *kinv,
                                           const BIGNUM *r, EC_KEY *);
    int (*ecdsa_verify_sig)(const unsigned char *dgst, int dgst_len, const struct ecdsa_sig_st *, EC_KEY *);
    int (*field_inverse_mod_ord)(const EC_GROUP *, BIGNUM *r, const BIGNUM *x, BN_CTX *);
    int (*blind_coordinates)(const EC_GROUP *, EC_POINT *, BN_CTX *);
    int (*ladder_pre)(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
    int (*ladder_step)(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
    int (*ladder_post)(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
    int (*group_full_init)(EC_GROUP *, const unsigned char *curve_data);
};

using vnr_ec_field_mod_fn = int (*)(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);

// A dedicated points multiplication: EC_POINTs_mul's answer (1 or 0), or
// -1 when the call is not one it takes and the generic path is to run.
using vnr_ec_mul_fn = int (*)(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num,
                              const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *);

// Arithmetic modulo a built-in group's order n, each answering 1 or 0 as
// the generic path would, or -1 when the call is not one it takes (another
// order, an operand longer than n's words, a negative one), which the
// caller then hands to the generic path.  inverse: r = x^-1 mod n (0 for
// 0), at n's word count and fully reduced; sign_s: ECDSA's
// s = kinv (m + r d) mod n, the operands' magnitudes taken at n's word
// count as the generic path takes them.
struct vnr_ec_ord_fns {
    int (*inverse)(const EC_GROUP *, BIGNUM *r, const BIGNUM *x);
    int (*sign_s)(const EC_GROUP *, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
                  const BIGNUM *kinv);
};

// The rows of the built-in P-256, P-384 and P-521 groups' multiplication and
// order arithmetic, best first (ec_mult.cpp): the x86-64 MULX row, then
// the generic path (no functions).  A built-in group picks its functions
// when it is made.
struct vnr_ec_fast_fns {
    vnr_ec_mul_fn p256_mul;
    vnr_ec_mul_fn p384_mul;
    vnr_ec_ord_fns p256_ord;
    vnr_ec_ord_fns p384_ord;
    vnr_ec_mul_fn p521_mul;
    vnr_ec_ord_fns p521_ord;
};
#if defined(__x86_64__)
constexpr size_t kVnrEcFastRowCount = 3;
#else
constexpr size_t kVnrEcFastRowCount = 1;
#endif
using vnr_ec_fast_table = vnr::impl<vnr_ec_fast_fns>[kVnrEcFastRowCount];
const vnr_ec_fast_table &vnr_ec_fast_rows(void);

struct ec_group_st {
    const EC_METHOD *meth;
    EC_POINT *generator;
    BIGNUM *order;
    BIGNUM *cofactor;
    int curve_name;
    int asn1_flag;
    int decoded_from_explicit;
    point_conversion_form_t asn1_form;
    unsigned char *seed;
    size_t seed_len;
    BIGNUM *field;
    int poly[6];
    BIGNUM *a;
    BIGNUM *b;
    int a_is_minus3;
    void *field_data1;  // Montgomery method: the BN_MONT_CTX of p
    void *field_data2;  // Montgomery method: R mod p, the field's 1
    vnr_ec_field_mod_fn field_mod_func;
    BN_MONT_CTX *mont_data;  // of the order, when the order is odd
    int pre_comp_type;       // 0 none, 6 EC_PRE_COMP
    EC_PRE_COMP *pre_comp;
    VNR_LIB_CTX *libctx;
    char *propq;
    vnr_ec_mul_fn fast_mul;  // a built-in group's dedicated row, or null
    const vnr_ec_ord_fns *fast_ord;  // a built-in group's order arithmetic row, or null
    vnr::refcount references;        // holders of a shared group (vnr_ec_group_share)
    // Binary-field method: the fixed-width field's row of carry-less
    // products (crypto/ec/ec2_field.h), chosen when the curve is set; null
    // for a polynomial it does not take.
    const struct vnr_ec2_fns *gf2m_fns;
};

struct ec_point_st {
    const EC_METHOD *meth;
    int curve_name;
    BIGNUM *X;
    BIGNUM *Y;
    BIGNUM *Z;
    int Z_is_one;
};

// The table of generator multiples, shared by the copies of a group.
struct ec_pre_comp_st {
    const EC_GROUP *group;
    size_t blocksize;
    size_t numblocks;
    size_t w;
    EC_POINT **points;
    size_t num;
    vnr::refcount references;
};

#define VNR_EC_PCT_WNAF 6

// Generic prime-field functions (Jacobian coordinates), shared by the
// simple, Montgomery and NIST methods.
int vnr_ec_GFp_simple_group_init(EC_GROUP *);
void vnr_ec_GFp_simple_group_finish(EC_GROUP *);
void vnr_ec_GFp_simple_group_clear_finish(EC_GROUP *);
int vnr_ec_GFp_simple_group_copy(EC_GROUP *, const EC_GROUP *);
int vnr_ec_GFp_simple_group_set_curve(EC_GROUP *, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *);
int vnr_ec_GFp_simple_group_get_curve(const EC_GROUP *, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *);
int vnr_ec_GFp_simple_group_get_degree(const EC_GROUP *);
int vnr_ec_GFp_simple_group_check_discriminant(const EC_GROUP *, BN_CTX *);
int vnr_ec_GFp_simple_point_init(EC_POINT *);
void vnr_ec_GFp_simple_point_finish(EC_POINT *);
void vnr_ec_GFp_simple_point_clear_finish(EC_POINT *);
int vnr_ec_GFp_simple_point_copy(EC_POINT *, const EC_POINT *);
int vnr_ec_GFp_simple_point_set_to_infinity(const EC_GROUP *, EC_POINT *);
int vnr_ec_GFp_simple_set_Jprojective_coordinates_GFp(const EC_GROUP *, EC_POINT *, const BIGNUM *x,
                                                      const BIGNUM *y, const BIGNUM *z, BN_CTX *);
int vnr_ec_GFp_simple_get_Jprojective_coordinates_GFp(const EC_GROUP *, const EC_POINT *, BIGNUM *x, BIGNUM *y,
                                                      BIGNUM *z, BN_CTX *);
int vnr_ec_GFp_simple_point_set_affine_coordinates(const EC_GROUP *, EC_POINT *, const BIGNUM *x, const BIGNUM *y,
                                                   BN_CTX *);
int vnr_ec_GFp_simple_point_get_affine_coordinates(const EC_GROUP *, const EC_POINT *, BIGNUM *x, BIGNUM *y,
                                                   BN_CTX *);
int vnr_ec_GFp_simple_add(const EC_GROUP *, EC_POINT *r, const EC_POINT *a, const EC_POINT *b, BN_CTX *);
int vnr_ec_GFp_simple_dbl(const EC_GROUP *, EC_POINT *r, const EC_POINT *a, BN_CTX *);
int vnr_ec_GFp_simple_invert(const EC_GROUP *, EC_POINT *, BN_CTX *);
int vnr_ec_GFp_simple_is_at_infinity(const EC_GROUP *, const EC_POINT *);
int vnr_ec_GFp_simple_is_on_curve(const EC_GROUP *, const EC_POINT *, BN_CTX *);
int vnr_ec_GFp_simple_cmp(const EC_GROUP *, const EC_POINT *a, const EC_POINT *b, BN_CTX *);
int vnr_ec_GFp_simple_make_affine(const EC_GROUP *, EC_POINT *, BN_CTX *);
int vnr_ec_GFp_simple_points_make_affine(const EC_GROUP *, size_t num, EC_POINT *points[], BN_CTX *);
int vnr_ec_GFp_simple_field_mul(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *);
int vnr_ec_GFp_simple_field_sqr(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
int vnr_ec_GFp_simple_field_inv(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
int vnr_ec_GFp_simple_blind_coordinates(const EC_GROUP *, EC_POINT *, BN_CTX *);
int vnr_ec_GFp_simple_ladder_pre(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
int vnr_ec_GFp_simple_ladder_step(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
int vnr_ec_GFp_simple_ladder_post(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);

// The prime-field point encodings (SEC 1, 2.3.3 and 2.3.4).
size_t vnr_ec_GFp_simple_point2oct(const EC_GROUP *, const EC_POINT *, point_conversion_form_t form,
                                   unsigned char *buf, size_t len, BN_CTX *);
int vnr_ec_GFp_simple_oct2point(const EC_GROUP *, EC_POINT *, const unsigned char *buf, size_t len, BN_CTX *);
int vnr_ec_GFp_simple_set_compressed_coordinates(const EC_GROUP *, EC_POINT *, const BIGNUM *x, int y_bit,
                                                 BN_CTX *);

int vnr_ec_group_simple_order_bits(const EC_GROUP *);
EC_GROUP *vnr_ec_group_new_ex(VNR_LIB_CTX *libctx, const char *propq, const EC_METHOD *meth);
int vnr_ec_point_blind_coordinates(const EC_GROUP *, EC_POINT *, BN_CTX *);
void vnr_ec_group_pre_comp_free(EC_GROUP *);
// r = x^-1 modulo the group order, for 0 < x < order: the method's
// field_inverse_mod_ord when it has one, else x^(order - 2) by the
// constant-time exponentiation in the order's Montgomery context (Fermat;
// no secret-dependent branch or index).  The result keeps the order's word
// count (fixed-top, leading zero words kept): a caller that goes on with
// ordinary arithmetic sets its length first (bn_correct_top, or
// bn_correct_top_consttime for a secret).  0, with no report, on failure
// or for a group without that context (an even order).
int vnr_ec_group_do_inverse_ord(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, BN_CTX *ctx);

// Scalar multiplication.
int vnr_ec_scalar_mul_ladder(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, const EC_POINT *point, BN_CTX *);
int vnr_ec_wNAF_mul(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
                    const BIGNUM *scalars[], BN_CTX *);
int vnr_ec_wNAF_precompute_mult(EC_GROUP *, BN_CTX *);
int vnr_ec_wNAF_have_precompute_mult(const EC_GROUP *);
EC_PRE_COMP *vnr_ec_pre_comp_dup(EC_PRE_COMP *);
void vnr_ec_pre_comp_free(EC_PRE_COMP *);

// The EC key-method record: fifteen words, in the order applications
// see them (a record an application makes may hold 68k code, so the key
// family calls its slots with vnr_call).
struct ec_key_method_st {
    const char *name;
    int32_t flags;  // EC_KEY_METHOD_DYNAMIC for a record of EC_KEY_METHOD_new
    int (*init)(EC_KEY *key);
    void (*finish)(EC_KEY *key);
    int (*copy)(EC_KEY *dest, const EC_KEY *src);
    int (*set_group)(EC_KEY *key, const EC_GROUP *grp);
    int (*set_private)(EC_KEY *key, const BIGNUM *priv_key);
    int (*set_public)(EC_KEY *key, const EC_POINT *pub_key);
    int (*keygen)(EC_KEY *key);
    int (*compute_key)(unsigned char **psec, size_t *pseclen, const EC_POINT *pub_key, const EC_KEY *ecdh);
    int (*sign)(int type, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                const BIGNUM *kinv, const BIGNUM *r, EC_KEY *eckey);
    int (*sign_setup)(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp);
    ECDSA_SIG *(*sign_sig)(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv, const BIGNUM *in_r,
                           EC_KEY *eckey);
    int (*verify)(int type, const unsigned char *dgst, int dgst_len, const unsigned char *sigbuf, int sig_len,
                  EC_KEY *eckey);
    int (*verify_sig)(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey);
};

// The EC key record.
struct ec_key_st {
    const EC_KEY_METHOD *meth;
    ENGINE *engine;        // a functional reference while set
    int32_t version;       // 1; written into ECPrivateKey
    EC_GROUP *group;       // the key's own copy, or null
    EC_POINT *pub_key;     // or null
    BIGNUM *priv_key;      // or null; constant-time, widened to the order
    unsigned int enc_flag;  // EC_PKEY_NO_PARAMETERS, EC_PKEY_NO_PUBKEY
    point_conversion_form_t conv_form;
    vnr::refcount references;
    int flags;              // EC_KEY_FLAG_*
    CRYPTO_EXTRA_DATA ex_data;
    VNR_LIB_CTX *libctx;    // borrowed
    char *propq;            // owned, or null
    unsigned int dirty_cnt;  // advanced by every change of material, group or flags
};

// The ECDSA signature value {r, s}.
struct ecdsa_sig_st {
    BIGNUM *r;
    BIGNUM *s;
};

// Curve names (crypto/ec/ec_curve.cpp).
int vnr_ec_curve_name2nid(const char *name);
const char *VNR_EC_curve_nid2name(int nid);
int vnr_ec_curve_nid_from_params(const EC_GROUP *group, BN_CTX *ctx);

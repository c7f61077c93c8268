// Curve448 arithmetic, X448 (RFC 7748) and Ed448 (RFC 8032): the field
// GF(2^448 - 2^224 - 1) in sixteen 28-bit limbs, scalars modulo the group
// order q in fourteen 32-bit words, points on the twisted Edwards curve
// -x^2 + y^2 = 1 - 39082 x^2 y^2 (4-isogenous to the Ed448 curve), the X448
// ladder, the fixed-base comb, the verification double multiplication and
// the Ed448 signature scheme with its contexts and pre-hashed variant.
// Where the compiler has 128-bit products a second row of the point
// arithmetic works in eight 56-bit limbs (kC448Rows below).
// Results named "mask" are all ones for true and zero for false; the entry
// points used by the key code return 1 or 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dravik/evp.h"
#include "internal/cpu_caps.h"
#include "internal/ed_point_check.h"

struct C448_FIELD {
    uint32_t limb[16];
};

struct C448_SCALAR {
    uint32_t limb[14];
};

// Extended coordinates: affine (x/z, y/z), t = x*y/z.
struct C448_POINT {
    C448_FIELD x, y, z, t;
};

// Affine precomputed addend: a = (y - x)/2, b = (y + x)/2, c = d'*x*y.
struct C448_ADDEND {
    C448_FIELD a, b, c;
};

// Projective precomputed addend: a = y - x, b = y + x, c = 2d'*t, z = 2z.
struct C448_ADDEND_Z {
    C448_FIELD a, b, c, z;
};

// One digit of a signed-window recoding; {-1, 0} ends a list.
struct C448_WNAF_STEP {
    int32_t power;
    int32_t addend;
};

constexpr size_t C448_FIELD_BYTES = 56;
constexpr size_t C448_SCALAR_BYTES = 56;
constexpr size_t X448_KEY_BYTES = 56;
constexpr size_t ED448_KEY_BYTES = 57;
constexpr size_t ED448_SIG_BYTES = 114;
constexpr size_t ED448_PREHASH_BYTES = 64;

// The read-only constants.
extern const C448_FIELD vnr_c448_field_zero;
extern const C448_FIELD vnr_c448_field_one;
extern const C448_FIELD vnr_c448_field_p;
extern const C448_SCALAR vnr_c448_scalar_zero;
extern const C448_SCALAR vnr_c448_scalar_one;
extern const C448_SCALAR vnr_c448_scalar_q;
extern const C448_SCALAR vnr_c448_scalar_r2;
// The comb table (5 combs of 16 entries) and the wNAF table ((2i+1)*B).
extern const C448_ADDEND vnr_c448_comb_table[80];
extern const C448_ADDEND vnr_c448_wnaf_table[32];

// Field arithmetic.
void vnr_c448_field_add(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b);
void vnr_c448_field_sub(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b);
void vnr_c448_field_mul(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b);
void vnr_c448_field_sqr(C448_FIELD *out, const C448_FIELD *a);
void vnr_c448_field_mul_word(C448_FIELD *out, const C448_FIELD *a, uint32_t w);
void vnr_c448_field_canonicalise(C448_FIELD *a);
void vnr_c448_field_encode(uint8_t out[56], const C448_FIELD *a);
uint32_t vnr_c448_field_decode(C448_FIELD *out, const uint8_t in[56]);
uint32_t vnr_c448_field_equal(const C448_FIELD *a, const C448_FIELD *b);
uint32_t vnr_c448_field_parity(const C448_FIELD *a);
uint32_t vnr_c448_field_high_bit(const C448_FIELD *a);
uint32_t vnr_c448_field_inv_sqrt(C448_FIELD *out, const C448_FIELD *x);

// Steps the point formulas use inline.
void vnr_c448_field_add_nr(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b);
void vnr_c448_field_sub_bias(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b, uint32_t k);
void vnr_c448_field_cond_swap(C448_FIELD *a, C448_FIELD *b, uint32_t mask);
void vnr_c448_field_cond_neg(C448_FIELD *a, uint32_t mask);
void vnr_c448_field_inverse(C448_FIELD *out, const C448_FIELD *x);

// Scalar arithmetic modulo q.
void vnr_c448_scalar_add(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b);
void vnr_c448_scalar_sub(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b);
void vnr_c448_scalar_mul(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b);
void vnr_c448_scalar_halve(C448_SCALAR *out, const C448_SCALAR *a);
void vnr_c448_scalar_encode(uint8_t out[56], const C448_SCALAR *s);
uint32_t vnr_c448_scalar_decode(C448_SCALAR *out, const uint8_t in[56]);
void vnr_c448_scalar_decode_reduce(C448_SCALAR *out, const uint8_t *in, size_t len);
void vnr_c448_scalar_wipe(C448_SCALAR *s);

// Points.
void vnr_c448_point_double_ex(C448_POINT *out, const C448_POINT *p, int bd);
void vnr_c448_point_double(C448_POINT *out, const C448_POINT *p);
void vnr_c448_point_add_addend(C448_POINT *p, const C448_ADDEND *e, int bd);
void vnr_c448_point_sub_addend(C448_POINT *p, const C448_ADDEND *e, int bd);
void vnr_c448_point_to_addend_z(C448_ADDEND_Z *out, const C448_POINT *p);
void vnr_c448_addend_z_to_point(C448_POINT *out, const C448_ADDEND_Z *e);
void vnr_c448_addend_to_point(C448_POINT *out, const C448_ADDEND *e);
size_t vnr_c448_wnaf_recode(C448_WNAF_STEP *list, const C448_SCALAR *s, unsigned w);
void vnr_c448_base_mul(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s);
void vnr_c448_double_mul_public(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *p,
                                const C448_SCALAR *s2);
uint32_t vnr_c448_point_decode_eddsa(C448_POINT *out, const uint8_t in[57]);
void vnr_c448_point_encode_eddsa(uint8_t out[57], const C448_POINT *p);
void vnr_c448_point_encode_x448(uint8_t out[56], const C448_POINT *p);
uint32_t vnr_c448_point_equal(const C448_POINT *p, const C448_POINT *q);
uint32_t vnr_c448_point_is_valid(const C448_POINT *p);
void vnr_c448_point_wipe(C448_POINT *p);

// X448.  The public key and the Ed448 operations below take the row
// compiled in unless told otherwise (the tests walk every row).
uint32_t vnr_c448_x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]);

// The rows of the point arithmetic: the sixteen-limb row above, and where
// the compiler has 128-bit products (x86-64) a row of eight 56-bit limbs
// (c448_64.cpp) first.  Points cross either row in the sixteen-limb form.
// Neither needs a capability bit, so the choice is made when the library is
// compiled (vnr_c448_row); tests run each row through the table.
struct c448_fns {
    // The X448 ladder (RFC 7748 section 5); the mask says the result is not 0.
    uint32_t (*x448_ladder)(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]);
    // The comb of s over table, encoded for X448 or Ed448, or as a point.
    void (*x448_base)(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s);
    void (*eddsa_base)(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s);
    void (*base_mul)(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s);
    void (*double_mul_public)(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *p, const C448_SCALAR *s2);
    uint32_t (*decode_eddsa)(C448_POINT *out, const uint8_t in[57]);
    void (*encode_eddsa)(uint8_t out[57], const C448_POINT *p);
    void (*encode_x448)(uint8_t out[56], const C448_POINT *p);
};
void vnr_c448_x448_base(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s);
void vnr_c448_eddsa_base(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s);
#if defined(__SIZEOF_INT128__)
uint32_t vnr_c448_64_x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]);
void vnr_c448_64_x448_base(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s);
void vnr_c448_64_eddsa_base(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s);
void vnr_c448_64_base_mul(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s);
void vnr_c448_64_double_mul_public(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *p,
                                   const C448_SCALAR *s2);
uint32_t vnr_c448_64_point_decode_eddsa(C448_POINT *out, const uint8_t in[57]);
void vnr_c448_64_point_encode_eddsa(uint8_t out[57], const C448_POINT *p);
void vnr_c448_64_point_encode_x448(uint8_t out[56], const C448_POINT *p);
#endif
inline constexpr vnr::impl<c448_fns> kC448Rows[] = {
#if defined(__SIZEOF_INT128__)
    {0,
     {vnr_c448_64_x448_ladder, vnr_c448_64_x448_base, vnr_c448_64_eddsa_base, vnr_c448_64_base_mul,
      vnr_c448_64_double_mul_public, vnr_c448_64_point_decode_eddsa, vnr_c448_64_point_encode_eddsa,
      vnr_c448_64_point_encode_x448},
     "radix-2^56"},
#endif
    {0,
     {vnr_c448_x448_ladder, vnr_c448_x448_base, vnr_c448_eddsa_base, vnr_c448_base_mul, vnr_c448_double_mul_public,
      vnr_c448_point_decode_eddsa, vnr_c448_point_encode_eddsa, vnr_c448_point_encode_x448},
     "radix-2^28"},
};
static_assert(vnr::impl_table_ok(kC448Rows));
constexpr const c448_fns *vnr_c448_row() { return &vnr::impl_select(kC448Rows, 0)->fns; }

void vnr_c448_x448_derive_public(uint8_t out[56], const uint8_t priv[56], const c448_fns *row = vnr_c448_row());
int vnr_x448(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]);
void vnr_x448_public_from_private(uint8_t out[56], const uint8_t priv[56]);

// Ed448.  The hash is "SHAKE256" fetched from libctx with propq.
uint32_t vnr_ed448_hash_xof(VNR_LIB_CTX *libctx, uint8_t *out, size_t outlen, const uint8_t *in,
                            size_t inlen, const char *propq);
uint32_t vnr_ed448_dom_init(VNR_LIB_CTX *libctx, EVP_MD_CTX *mdctx, uint8_t prehash,
                            const uint8_t *context, size_t context_len, const char *propq);
uint32_t vnr_ed448_derive_public(VNR_LIB_CTX *libctx, uint8_t out[57], const uint8_t priv[57],
                                 const char *propq, const c448_fns *row = vnr_c448_row());
uint32_t vnr_ed448_sign_core(VNR_LIB_CTX *libctx, uint8_t sig[114], const uint8_t priv[57],
                             const uint8_t pub[57], const uint8_t *msg, size_t msg_len, uint8_t prehash,
                             const uint8_t *context, size_t context_len, const char *propq,
                             const c448_fns *row = vnr_c448_row());
uint32_t vnr_ed448_verify_core(VNR_LIB_CTX *libctx, const uint8_t sig[114], const uint8_t pub[57],
                               const uint8_t *msg, size_t msg_len, uint8_t prehash, const uint8_t *context,
                               size_t context_len, const char *propq, const c448_fns *row = vnr_c448_row());
uint32_t vnr_ed448_sign_prehashed(VNR_LIB_CTX *libctx, uint8_t sig[114], const uint8_t priv[57],
                                  const uint8_t pub[57], const uint8_t hash[64], const uint8_t *context,
                                  size_t context_len, const char *propq);
uint32_t vnr_ed448_verify_prehashed(VNR_LIB_CTX *libctx, const uint8_t sig[114], const uint8_t pub[57],
                                    const uint8_t hash[64], const uint8_t *context, size_t context_len,
                                    const char *propq);
uint32_t vnr_ed448_public_key_check(const uint8_t *pub, size_t len);
// The full validation of a public key: it decodes as RFC 8032 section
// 5.2.3 says (on the Ed448 curve itself, whose points of order 1, 2 and 4
// the internal curve's decoding does not tell apart), is not the neutral
// element and q times it is the neutral element.  Variable time (public
// inputs only): one multiplication by q.
vnr_ed_point_verdict vnr_ed448_public_key_validate(const uint8_t pub[57]);
uint32_t vnr_ed448_private_to_x448(VNR_LIB_CTX *libctx, uint8_t out[56], const uint8_t priv[57],
                                   const char *propq);
int vnr_ed448_public_from_private(VNR_LIB_CTX *libctx, uint8_t out[57], const uint8_t priv[57],
                                  const char *propq);
int vnr_ed448_sign(VNR_LIB_CTX *libctx, uint8_t sig[114], const uint8_t *msg, size_t msg_len,
                   const uint8_t pub[57], const uint8_t priv[57], const uint8_t *context, size_t context_len,
                   uint8_t prehash, const char *propq);
int vnr_ed448_verify(VNR_LIB_CTX *libctx, const uint8_t *msg, size_t msg_len, const uint8_t sig[114],
                     const uint8_t pub[57], const uint8_t *context, size_t context_len, uint8_t prehash,
                     const char *propq);

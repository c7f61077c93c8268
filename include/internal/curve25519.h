// Curve25519 and edwards25519: the field GF(2^255 - 19) in ten signed 32-bit
// limbs of 26 and 25 bits (radix 2^25.5), the twisted Edwards group of
// RFC 8032 in its projective, extended, completed, precomputed and cached
// forms, scalars modulo the group order L, and on top of them X25519
// (RFC 7748) and Ed25519 in its pure, ctx and ph variants (RFC 8032).
//
// Everything works on fixed-size values in the caller's storage: nothing
// allocates, nothing records an error, nothing persists between calls.
// Outputs come first; an output may be the same object as an input of the
// same type.
#pragma once

#include "internal/cpu_caps.h"
#include "internal/ed_point_check.h"

#include <cstddef>
#include <cstdint>

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

// ---------------------------------------------------------------------------
// The field
// ---------------------------------------------------------------------------

// Limb i holds the bits from position ceil(25.5 i); even limbs are 26 bits
// wide, odd ones 25.  Limbs are signed and may exceed their width: only the
// 32-byte encoding is canonical.  Decoding, multiplication, squaring, the
// square-double and the multiplication by 121666 return reduced elements;
// addition, subtraction and negation do not carry.
struct c25519_field {
    int32_t v[10];
};

void c25519_field_from_bytes(c25519_field *h, const uint8_t s[32]);
void c25519_field_to_bytes(uint8_t s[32], const c25519_field *h);
void c25519_field_zero(c25519_field *h);
void c25519_field_one(c25519_field *h);
void c25519_field_add(c25519_field *h, const c25519_field *f, const c25519_field *g);
void c25519_field_sub(c25519_field *h, const c25519_field *f, const c25519_field *g);
void c25519_field_neg(c25519_field *h, const c25519_field *f);
void c25519_field_mul(c25519_field *h, const c25519_field *f, const c25519_field *g);
void c25519_field_square(c25519_field *h, const c25519_field *f);
void c25519_field_square_double(c25519_field *h, const c25519_field *f);
void c25519_field_mul_121666(c25519_field *h, const c25519_field *f);
// f^(p-2): the inverse, and 0 for 0.
void c25519_field_invert(c25519_field *h, const c25519_field *f);
#if defined(__SIZEOF_INT128__)
// out = in^-1 mod p (0 for 0) for in below p, by Bernstein and Yang's
// divsteps in signed 62-bit limbs (crypto/curve25519/c25519_inv.cpp):
// about 60% of the time of the exponent chain on five 51-bit limbs and
// ahead of the four-limb MULX chain too (its 254 squarings are one
// dependent chain), for the 51-bit group row and the MULX ladder row.
void c25519_invert_bytes(uint8_t out[32], const uint8_t in[32]);
#endif
// f^((p-5)/8), for square roots.
void c25519_field_pow_root_exp(c25519_field *h, const c25519_field *f);
// Exchanges f and g (swap) or sets f to g (move) when bit is 1; bit is 0 or 1.
void c25519_field_cswap(c25519_field *f, c25519_field *g, unsigned bit);
void c25519_field_cmov(c25519_field *f, const c25519_field *g, unsigned bit);
// 1 unless the canonical encoding is 32 zero bytes.
int c25519_field_is_nonzero(const c25519_field *f);
// The lowest bit of the canonical encoding.
int c25519_field_is_negative(const c25519_field *f);

// ---------------------------------------------------------------------------
// The group
// ---------------------------------------------------------------------------

struct ed25519_point_proj {  // x = X/Z, y = Y/Z
    c25519_field X, Y, Z;
};
struct ed25519_point_ext {  // x = X/Z, y = Y/Z, x y = T/Z
    c25519_field X, Y, Z, T;
};
struct ed25519_point_completed {  // x = X/Z, y = Y/T
    c25519_field X, Y, Z, T;
};
struct ed25519_point_pre {  // affine: y + x, y - x, 2 d x y
    c25519_field yplusx, yminusx, xy2d;
};
struct ed25519_point_cached {  // Y + X, Y - X, Z, 2 d T
    c25519_field YplusX, YminusX, Z, T2d;
};

// d = -121665/121666, 2d and sqrt(-1) modulo p.
extern const c25519_field ed25519_d;
extern const c25519_field ed25519_d2;
extern const c25519_field c25519_sqrt_m1;
// Row i, entry j: (j+1) 256^i B.
extern const ed25519_point_pre ed25519_base_table[32][8];
// Entry j: (2j+1) B.
extern const ed25519_point_pre ed25519_base_odd_multiples[8];
// L, 32 bytes little-endian.
extern const uint8_t ed25519_order[32];

void ed25519_point_ext_identity(ed25519_point_ext *h);
// 0, or -1 when the bytes encode no point (h is then unusable).  Accepts y
// of p or more (taken modulo p) and x = 0 with the sign bit set.
int ed25519_point_decode_vartime(ed25519_point_ext *h, const uint8_t s[32]);
void ed25519_point_encode(uint8_t s[32], const ed25519_point_proj *h);
// An extended point's first three coordinates are its projective form.
void ed25519_point_ext_to_proj(ed25519_point_proj *r, const ed25519_point_ext *p);
void ed25519_point_completed_to_proj(ed25519_point_proj *r, const ed25519_point_completed *p);
void ed25519_point_completed_to_ext(ed25519_point_ext *r, const ed25519_point_completed *p);
void ed25519_point_ext_to_cached(ed25519_point_cached *r, const ed25519_point_ext *p);
void ed25519_point_add_cached(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_cached *q);
void ed25519_point_sub_cached(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_cached *q);
void ed25519_point_add_pre(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_pre *q);
void ed25519_point_sub_pre(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_pre *q);
void ed25519_point_double_proj(ed25519_point_completed *r, const ed25519_point_proj *p);
// digit 256^row B for a digit in [-8, 8], reading the whole row.
void ed25519_table_select(ed25519_point_pre *t, int row, int8_t digit);
// The 64 signed radix-16 digits of a scalar with bit 255 clear, each in
// [-8, 8): a = sum e[i] 16^i; constant time.
void ed25519_scalar_radix16(int8_t e[64], const uint8_t a[32]);
// a B for a scalar with bit 255 clear; constant time.
void ed25519_base_mul(ed25519_point_ext *h, const uint8_t a[32]);
// a A + b B for a, b below 2^255; variable time (public inputs only).
void ed25519_double_mul_vartime(ed25519_point_proj *r, const uint8_t a[32], const ed25519_point_ext *A,
                                const uint8_t b[32]);

// The full validation of a public key s: it decodes (as
// ed25519_point_decode_vartime, non-canonical encodings included), is not
// the neutral element and L times it is the neutral element, which refuses
// the eight points of small order and every point with a component of
// small order.  Variable time (public inputs only): one multiplication by L.
vnr_ed_point_verdict ed25519_point_validate_vartime(const uint8_t s[32]);

// s (64 bytes) reduced modulo L into its first 32 bytes; the rest keeps the
// input's upper bytes.
void ed25519_scalar_reduce(uint8_t s[64]);
// (a b + c) mod L.
void ed25519_scalar_muladd(uint8_t s[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]);

// The group's rows: what key generation, signing and verification ask of
// the group, on bytes.  The ten-limb row works on the field and the group
// above; where the compiler has 128-bit products (x86-64) a row of five
// 51-bit limbs (its own field, points and tables) comes first.  Neither
// needs a capability bit, so the choice is made when the library is
// compiled.
struct ed25519_group_fns {
    // The encoding of a B, for a scalar with bit 255 clear; constant time.
    void (*base_mul_encode)(uint8_t out[32], const uint8_t a[32]);
    // The X25519 public value of a clamped scalar e: the u-coordinate of
    // e B, u = (1 + y) / (1 - y) (RFC 7748 section 4.1); constant time.
    void (*x25519_base)(uint8_t out[32], const uint8_t e[32]);
    // Verification's b B - a A: decodes the point A that pub encodes (the
    // decoding of ed25519_point_decode_vartime), then asks challenge for a;
    // both a and b below 2^255.  1 with out the encoding of b B - a A; 0
    // when pub encodes no point (challenge is not called) or challenge
    // returns 0.  Variable time (public inputs only).
    int (*verify_combine)(uint8_t out[32], const uint8_t pub[32], const uint8_t b[32],
                          int (*challenge)(uint8_t a[32], void *arg), void *arg);
};
void ed25519_base_mul_encode_25_5(uint8_t out[32], const uint8_t a[32]);
void ed25519_x25519_base_25_5(uint8_t out[32], const uint8_t e[32]);
int ed25519_verify_combine_25_5(uint8_t out[32], const uint8_t pub[32], const uint8_t b[32],
                                int (*challenge)(uint8_t a[32], void *arg), void *arg);
#if defined(__SIZEOF_INT128__)
void ed25519_base_mul_encode_51(uint8_t out[32], const uint8_t a[32]);
void ed25519_x25519_base_51(uint8_t out[32], const uint8_t e[32]);
int ed25519_verify_combine_51(uint8_t out[32], const uint8_t pub[32], const uint8_t b[32],
                              int (*challenge)(uint8_t a[32], void *arg), void *arg);
#endif
inline constexpr vnr::impl<ed25519_group_fns> kEd25519Groups[] = {
#if defined(__SIZEOF_INT128__)
    {0, {ed25519_base_mul_encode_51, ed25519_x25519_base_51, ed25519_verify_combine_51}, "radix-2^51"},
#endif
    {0, {ed25519_base_mul_encode_25_5, ed25519_x25519_base_25_5, ed25519_verify_combine_25_5}, "radix-2^25.5"},
};
static_assert(vnr::impl_table_ok(kEd25519Groups));

// ---------------------------------------------------------------------------
// X25519 (RFC 7748)
// ---------------------------------------------------------------------------

// 1 when the shared secret is not all zero, 0 when it is (a peer value of
// small order); the 32 output bytes are written either way.
// The ladder's rows: out = the u-coordinate of e times the point u, for a
// clamped scalar e.  The ten-limb row is the one of the ten-limb field
// above; where the compiler has 128-bit products (x86-64) a row of five
// 51-bit limbs comes before it, and on x86-64 a row of four 64-bit limbs
// with MULX (x25519_mulx.cpp) first.  vnr_x25519 selects at each
// call with the calling opener's capability word (outside every opener's
// area, among the rows that need none).
struct c25519_ladder_fns {
    void (*ladder)(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]);
};
void c25519_ladder_25_5(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]);
#if defined(__SIZEOF_INT128__)
void c25519_ladder_51(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]);
#endif
#if defined(__x86_64__)
void c25519_ladder_mulx(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]);
#endif
inline constexpr vnr::impl<c25519_ladder_fns> kC25519Ladders[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_BMI2, {c25519_ladder_mulx}, "mulx 4x64"},
#endif
#if defined(__SIZEOF_INT128__)
    {0, {c25519_ladder_51}, "radix-2^51"},
#endif
    {0, {c25519_ladder_25_5}, "radix-2^25.5"},
};
static_assert(vnr::impl_table_ok(kC25519Ladders));

int vnr_x25519(uint8_t out[32], const uint8_t private_key[32], const uint8_t peer_public_value[32]);
void vnr_x25519_public_from_private(uint8_t out[32], const uint8_t private_key[32]);
// The same on a given group row (tests run every row).
void vnr_x25519_public_from_private_on(const ed25519_group_fns *group, uint8_t out[32], const uint8_t private_key[32]);

// ---------------------------------------------------------------------------
// Ed25519 (RFC 8032): SHA-512 is fetched from libctx with propq at each call
// ---------------------------------------------------------------------------

int vnr_ed25519_public_from_private(VNR_LIB_CTX *libctx, uint8_t out_public_key[32], const uint8_t private_key[32],
                                    const char *propq);
// Ed25519: all flags clear, no context.  Ed25519ctx: dom2_flag and
// context_required, a context of 1 to 255 bytes.  Ed25519ph: dom2_flag and
// phflag, a context of 0 to 255 bytes, the message being its SHA-512 digest.
int vnr_ed25519_sign(uint8_t out_sig[64], const uint8_t *message, size_t message_len, const uint8_t public_key[32],
                     const uint8_t private_key[32], uint8_t dom2_flag, uint8_t phflag, uint8_t context_required,
                     const uint8_t *context, size_t context_len, VNR_LIB_CTX *libctx, const char *propq);
int vnr_ed25519_verify(const uint8_t *message, size_t message_len, const uint8_t signature[64],
                       const uint8_t public_key[32], uint8_t dom2_flag, uint8_t phflag, uint8_t context_required,
                       const uint8_t *context, size_t context_len, VNR_LIB_CTX *libctx, const char *propq);
// The three above on a given group row (tests run every row).
int vnr_ed25519_public_from_private_on(const ed25519_group_fns *group, VNR_LIB_CTX *libctx, uint8_t out_public_key[32],
                                       const uint8_t private_key[32], const char *propq);
int vnr_ed25519_sign_on(const ed25519_group_fns *group, uint8_t out_sig[64], const uint8_t *message,
                        size_t message_len, const uint8_t public_key[32], const uint8_t private_key[32],
                        uint8_t dom2_flag, uint8_t phflag, uint8_t context_required, const uint8_t *context,
                        size_t context_len, VNR_LIB_CTX *libctx, const char *propq);
int vnr_ed25519_verify_on(const ed25519_group_fns *group, const uint8_t *message, size_t message_len,
                          const uint8_t signature[64], const uint8_t public_key[32], uint8_t dom2_flag, uint8_t phflag,
                          uint8_t context_required, const uint8_t *context, size_t context_len, VNR_LIB_CTX *libctx,
                          const char *propq);
// 1 when len is 32 and the bytes decode to a curve point.
int vnr_ed25519_public_key_check(const uint8_t *pub, size_t len);

// The edwards25519 group of RFC 8032 (-x^2 + y^2 = 1 + d x^2 y^2) over the
// ten-limb field: point decoding and encoding, the extended-coordinate
// formulas of Hisil, Wong, Carter and Dawson ("Twisted Edwards curves
// revisited", 2008), the fixed-base multiplication over the table of
// multiples 1..8 of 256^i B (radix 16, signed digits), the double
// multiplication of verification (sliding windows of odd digits up to 15),
// and the scalars modulo L = 2^252 + 27742317777372353535851937790883648493
// in 21-bit limbs with signed 64-bit accumulators.
//
// Constant time in the scalars of ed25519_base_mul, ed25519_scalar_reduce
// and ed25519_scalar_muladd and in every point of the formulas and of
// ed25519_table_select; variable time in the encoding of
// ed25519_point_decode_vartime, in both scalars of
// ed25519_double_mul_vartime (public data of verification only) and in the
// point of ed25519_point_validate_vartime (a public key).
#include "internal/curve25519.h"

#include "dravik/crypto.h"
#include "internal/endian.h"

#include "ed25519_tables.inc"

const uint8_t ed25519_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                   0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

void ed25519_point_ext_identity(ed25519_point_ext *h) {
    c25519_field_zero(&h->X);
    c25519_field_one(&h->Y);
    c25519_field_one(&h->Z);
    c25519_field_zero(&h->T);
}

int ed25519_point_decode_vartime(ed25519_point_ext *h, const uint8_t s[32]) {
    // RFC 8032 section 5.1.3: x = u v^3 (u v^7)^((p-5)/8), here as
    // u (u v)^((p-5)/8) with the ref10 arrangement of the square root.
    c25519_field u, v, w, vxx, check;
    c25519_field_from_bytes(&h->Y, s);
    c25519_field_one(&h->Z);
    c25519_field_square(&u, &h->Y);
    c25519_field_mul(&v, &u, &ed25519_d);
    c25519_field_sub(&u, &u, &h->Z);  // y^2 - 1
    c25519_field_add(&v, &v, &h->Z);  // d y^2 + 1
    c25519_field_mul(&w, &u, &v);
    c25519_field_pow_root_exp(&w, &w);
    c25519_field_mul(&h->X, &w, &u);

    c25519_field_square(&vxx, &h->X);
    c25519_field_mul(&vxx, &vxx, &v);
    c25519_field_sub(&check, &vxx, &u);
    if (c25519_field_is_nonzero(&check)) {
        c25519_field_add(&check, &vxx, &u);
        if (c25519_field_is_nonzero(&check)) return -1;  // u/v is not a square
        c25519_field_mul(&h->X, &h->X, &c25519_sqrt_m1);
    }
    // y of p or more and x = 0 with the sign bit set are accepted as they
    // stand (RFC 8032 would refuse both): the key and signature formats of
    // the peers this decoder serves take them.
    if (c25519_field_is_negative(&h->X) != (s[31] >> 7)) c25519_field_neg(&h->X, &h->X);
    c25519_field_mul(&h->T, &h->X, &h->Y);
    return 0;
}

void ed25519_point_encode(uint8_t s[32], const ed25519_point_proj *h) {
    c25519_field recip, x, y;
    c25519_field_invert(&recip, &h->Z);
    c25519_field_mul(&x, &h->X, &recip);
    c25519_field_mul(&y, &h->Y, &recip);
    c25519_field_to_bytes(s, &y);
    s[31] ^= static_cast<uint8_t>(c25519_field_is_negative(&x) << 7);
}

void ed25519_point_ext_to_proj(ed25519_point_proj *r, const ed25519_point_ext *p) {
    r->X = p->X;
    r->Y = p->Y;
    r->Z = p->Z;
}

void ed25519_point_completed_to_proj(ed25519_point_proj *r, const ed25519_point_completed *p) {
    c25519_field_mul(&r->X, &p->X, &p->T);
    c25519_field_mul(&r->Y, &p->Y, &p->Z);
    c25519_field_mul(&r->Z, &p->Z, &p->T);
}

void ed25519_point_completed_to_ext(ed25519_point_ext *r, const ed25519_point_completed *p) {
    c25519_field_mul(&r->X, &p->X, &p->T);
    c25519_field_mul(&r->Y, &p->Y, &p->Z);
    c25519_field_mul(&r->Z, &p->Z, &p->T);
    c25519_field_mul(&r->T, &p->X, &p->Y);
}

void ed25519_point_ext_to_cached(ed25519_point_cached *r, const ed25519_point_ext *p) {
    c25519_field_add(&r->YplusX, &p->Y, &p->X);
    c25519_field_sub(&r->YminusX, &p->Y, &p->X);
    r->Z = p->Z;
    c25519_field_mul(&r->T2d, &p->T, &ed25519_d2);
}

namespace {

// The shared body of the four additions: P and M are the products of the
// sums and differences with q's (already exchanged for a subtraction), t2
// q's 2 d T times p's T, z2 twice the product of the Z coordinates; a
// subtraction exchanges the last two sums.
inline void add_finish(ed25519_point_completed *r, const c25519_field &P, const c25519_field &M,
                       const c25519_field &t2, const c25519_field &z2, bool subtract) {
    c25519_field_sub(&r->X, &P, &M);
    c25519_field_add(&r->Y, &P, &M);
    if (subtract) {
        c25519_field_sub(&r->Z, &z2, &t2);
        c25519_field_add(&r->T, &z2, &t2);
    } else {
        c25519_field_add(&r->Z, &z2, &t2);
        c25519_field_sub(&r->T, &z2, &t2);
    }
}

inline void add_cached(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_cached *q,
                       bool subtract) {
    c25519_field ypx, ymx, P, M, t2, z2;
    c25519_field_add(&ypx, &p->Y, &p->X);
    c25519_field_sub(&ymx, &p->Y, &p->X);
    c25519_field_mul(&P, &ypx, subtract ? &q->YminusX : &q->YplusX);
    c25519_field_mul(&M, &ymx, subtract ? &q->YplusX : &q->YminusX);
    c25519_field_mul(&t2, &q->T2d, &p->T);
    c25519_field_mul(&z2, &p->Z, &q->Z);
    c25519_field_add(&z2, &z2, &z2);
    add_finish(r, P, M, t2, z2, subtract);
}

inline void add_pre(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_pre *q,
                    bool subtract) {
    c25519_field ypx, ymx, P, M, t2, z2;
    c25519_field_add(&ypx, &p->Y, &p->X);
    c25519_field_sub(&ymx, &p->Y, &p->X);
    c25519_field_mul(&P, &ypx, subtract ? &q->yminusx : &q->yplusx);
    c25519_field_mul(&M, &ymx, subtract ? &q->yplusx : &q->yminusx);
    c25519_field_mul(&t2, &q->xy2d, &p->T);
    c25519_field_add(&z2, &p->Z, &p->Z);
    add_finish(r, P, M, t2, z2, subtract);
}

}  // namespace

void ed25519_point_add_cached(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_cached *q) {
    add_cached(r, p, q, false);
}

void ed25519_point_sub_cached(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_cached *q) {
    add_cached(r, p, q, true);
}

void ed25519_point_add_pre(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_pre *q) {
    add_pre(r, p, q, false);
}

void ed25519_point_sub_pre(ed25519_point_completed *r, const ed25519_point_ext *p, const ed25519_point_pre *q) {
    add_pre(r, p, q, true);
}

void ed25519_point_double_proj(ed25519_point_completed *r, const ed25519_point_proj *p) {
    c25519_field xx, yy, s;
    c25519_field_square(&xx, &p->X);
    c25519_field_square(&yy, &p->Y);
    c25519_field_square_double(&r->T, &p->Z);
    c25519_field_add(&s, &p->X, &p->Y);
    c25519_field_square(&s, &s);
    c25519_field_add(&r->Y, &yy, &xx);
    c25519_field_sub(&r->Z, &yy, &xx);
    c25519_field_sub(&r->X, &s, &r->Y);
    c25519_field_sub(&r->T, &r->T, &r->Z);
}

// ---------------------------------------------------------------------------
// Fixed-base multiplication
// ---------------------------------------------------------------------------

namespace {

void pre_cmov(ed25519_point_pre *t, const ed25519_point_pre *u, unsigned bit) {
    c25519_field_cmov(&t->yplusx, &u->yplusx, bit);
    c25519_field_cmov(&t->yminusx, &u->yminusx, bit);
    c25519_field_cmov(&t->xy2d, &u->xy2d, bit);
}

}  // namespace

void ed25519_table_select(ed25519_point_pre *t, int row, int8_t digit) {
    const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(digit));
    const uint32_t negative = b >> 31;
    const uint32_t babs = b - ((static_cast<uint32_t>(-static_cast<int32_t>(negative)) & b) << 1);
    c25519_field_one(&t->yplusx);
    c25519_field_one(&t->yminusx);
    c25519_field_zero(&t->xy2d);
    for (uint32_t k = 1; k <= 8; ++k) {
        const uint32_t equal = ((babs ^ k) - 1) >> 31;
        pre_cmov(t, &ed25519_base_table[row][k - 1], equal);
    }
    ed25519_point_pre minus;
    minus.yplusx = t->yminusx;
    minus.yminusx = t->yplusx;
    c25519_field_neg(&minus.xy2d, &t->xy2d);
    pre_cmov(t, &minus, negative);
}

void ed25519_scalar_radix16(int8_t e[64], const uint8_t a[32]) {
    for (int i = 0; i < 32; ++i) {
        e[2 * i] = static_cast<int8_t>(a[i] & 15);
        e[2 * i + 1] = static_cast<int8_t>(a[i] >> 4);
    }
    // Recentre into [-8, 8): each digit gives its excess to the next.
    int8_t carry = 0;
    for (int i = 0; i < 63; ++i) {
        e[i] = static_cast<int8_t>(e[i] + carry);
        carry = static_cast<int8_t>((e[i] + 8) >> 4);
        e[i] = static_cast<int8_t>(e[i] - carry * 16);
    }
    e[63] = static_cast<int8_t>(e[63] + carry);
}

void ed25519_base_mul(ed25519_point_ext *h, const uint8_t a[32]) {
    int8_t e[64];
    ed25519_scalar_radix16(e, a);
    ed25519_point_completed r;
    ed25519_point_proj s;
    ed25519_point_pre t;
    ed25519_point_ext_identity(h);
    for (int i = 1; i < 64; i += 2) {
        ed25519_table_select(&t, i / 2, e[i]);
        ed25519_point_add_pre(&r, h, &t);
        ed25519_point_completed_to_ext(h, &r);
    }
    ed25519_point_ext_to_proj(&s, h);
    ed25519_point_double_proj(&r, &s);
    for (int k = 0; k < 3; ++k) {
        ed25519_point_completed_to_proj(&s, &r);
        ed25519_point_double_proj(&r, &s);
    }
    ed25519_point_completed_to_ext(h, &r);
    for (int i = 0; i < 64; i += 2) {
        ed25519_table_select(&t, i / 2, e[i]);
        ed25519_point_add_pre(&r, h, &t);
        ed25519_point_completed_to_ext(h, &r);
    }
    VELNOR_wipe(e, sizeof e);
}

// ---------------------------------------------------------------------------
// Double multiplication (verification)
// ---------------------------------------------------------------------------

namespace {

// Odd digits in [-15, 15] or 0, at most one non-zero in any 7 positions.
void sliding_digits(int8_t r[256], const uint8_t a[32]) {
    for (int i = 0; i < 256; ++i) r[i] = static_cast<int8_t>(1 & (a[i >> 3] >> (i & 7)));
    for (int i = 0; i < 256; ++i) {
        if (!r[i]) continue;
        for (int b = 1; b <= 6 && i + b < 256; ++b) {
            if (!r[i + b]) continue;
            const int up = r[i + b] * (1 << b);
            if (r[i] + up <= 15) {
                r[i] = static_cast<int8_t>(r[i] + up);
                r[i + b] = 0;
            } else if (r[i] - up >= -15) {
                r[i] = static_cast<int8_t>(r[i] - up);
                for (int k = i + b; k < 256; ++k) {
                    if (!r[k]) {
                        r[k] = 1;
                        break;
                    }
                    r[k] = 0;
                }
            } else {
                break;
            }
        }
    }
}

}  // namespace

void ed25519_double_mul_vartime(ed25519_point_proj *r, const uint8_t a[32], const ed25519_point_ext *A,
                                const uint8_t b[32]) {
    int8_t aslide[256], bslide[256];
    sliding_digits(aslide, a);
    sliding_digits(bslide, b);

    ed25519_point_cached Ai[8];  // A, 3A, ..., 15A
    ed25519_point_completed t;
    ed25519_point_ext u, A2;
    ed25519_point_proj Ap;
    ed25519_point_ext_to_cached(&Ai[0], A);
    ed25519_point_ext_to_proj(&Ap, A);
    ed25519_point_double_proj(&t, &Ap);
    ed25519_point_completed_to_ext(&A2, &t);
    for (int k = 0; k < 7; ++k) {
        ed25519_point_add_cached(&t, &A2, &Ai[k]);
        ed25519_point_completed_to_ext(&u, &t);
        ed25519_point_ext_to_cached(&Ai[k + 1], &u);
    }

    c25519_field_zero(&r->X);
    c25519_field_one(&r->Y);
    c25519_field_one(&r->Z);
    int i = 255;
    while (i >= 0 && !aslide[i] && !bslide[i]) --i;
    for (; i >= 0; --i) {
        ed25519_point_double_proj(&t, r);
        if (aslide[i] > 0) {
            ed25519_point_completed_to_ext(&u, &t);
            ed25519_point_add_cached(&t, &u, &Ai[aslide[i] / 2]);
        } else if (aslide[i] < 0) {
            ed25519_point_completed_to_ext(&u, &t);
            ed25519_point_sub_cached(&t, &u, &Ai[-aslide[i] / 2]);
        }
        if (bslide[i] > 0) {
            ed25519_point_completed_to_ext(&u, &t);
            ed25519_point_add_pre(&t, &u, &ed25519_base_odd_multiples[bslide[i] / 2]);
        } else if (bslide[i] < 0) {
            ed25519_point_completed_to_ext(&u, &t);
            ed25519_point_sub_pre(&t, &u, &ed25519_base_odd_multiples[-bslide[i] / 2]);
        }
        ed25519_point_completed_to_proj(r, &t);
    }
}

namespace {

// x = 0 and y = 1: X = 0 and Y = Z.
bool is_neutral(const c25519_field &X, const c25519_field &Y, const c25519_field &Z) {
    c25519_field d;
    c25519_field_sub(&d, &Y, &Z);
    return !c25519_field_is_nonzero(&X) && !c25519_field_is_nonzero(&d);
}

}  // namespace

vnr_ed_point_verdict ed25519_point_validate_vartime(const uint8_t s[32]) {
    ed25519_point_ext A;
    if (ed25519_point_decode_vartime(&A, s) != 0) return vnr_ed_point_verdict::not_on_curve;
    if (is_neutral(A.X, A.Y, A.Z)) return vnr_ed_point_verdict::neutral;
    // L A + 0 B: L is below 2^255, as the double multiplication asks.
    constexpr uint8_t kZero[32] = {};
    ed25519_point_proj r;
    ed25519_double_mul_vartime(&r, ed25519_order, &A, kZero);
    return is_neutral(r.X, r.Y, r.Z) ? vnr_ed_point_verdict::valid : vnr_ed_point_verdict::wrong_order;
}

// ---------------------------------------------------------------------------
// The ten-limb group row
// ---------------------------------------------------------------------------

void ed25519_base_mul_encode_25_5(uint8_t out[32], const uint8_t a[32]) {
    ed25519_point_ext A;
    ed25519_base_mul(&A, a);
    ed25519_point_proj Ap;
    ed25519_point_ext_to_proj(&Ap, &A);
    ed25519_point_encode(out, &Ap);
}

void ed25519_x25519_base_25_5(uint8_t out[32], const uint8_t e[32]) {
    ed25519_point_ext A;
    ed25519_base_mul(&A, e);
    // No clamped scalar is a multiple of L, so Z - Y is never 0.
    c25519_field zplusy, zminusy;
    c25519_field_add(&zplusy, &A.Z, &A.Y);
    c25519_field_sub(&zminusy, &A.Z, &A.Y);
    c25519_field_invert(&zminusy, &zminusy);
    c25519_field_mul(&zplusy, &zplusy, &zminusy);
    c25519_field_to_bytes(out, &zplusy);
}

int ed25519_verify_combine_25_5(uint8_t out[32], const uint8_t pub[32], const uint8_t b[32],
                                int (*challenge)(uint8_t a[32], void *arg), void *arg) {
    ed25519_point_ext A;
    if (ed25519_point_decode_vartime(&A, pub) != 0) return 0;
    c25519_field_neg(&A.X, &A.X);
    c25519_field_neg(&A.T, &A.T);
    uint8_t a[32];
    if (!challenge(a, arg)) return 0;
    ed25519_point_proj Rp;
    ed25519_double_mul_vartime(&Rp, a, &A, b);
    ed25519_point_encode(out, &Rp);
    return 1;
}

// ---------------------------------------------------------------------------
// Scalars modulo L
// ---------------------------------------------------------------------------

namespace {

// Limb k of a little-endian integer at bit 21 k; the top limb takes every
// remaining bit.
inline int64_t scalar_limb(const uint8_t *s, int k, bool top) {
    const uint32_t w = vnr::load_le32(s + (21 * k) / 8) >> ((21 * k) % 8);
    return top ? w : (w & 0x1fffff);
}

// 2^252 = -(L - 2^252) (mod L): limb k (12 or more) folds into limbs k-12
// to k-7 with the signed radix-2^21 digits of -(L - 2^252).
inline void fold(int64_t s[24], int k) {
    s[k - 12] += s[k] * 666643;
    s[k - 11] += s[k] * 470296;
    s[k - 10] += s[k] * 654183;
    s[k - 9] -= s[k] * 997805;
    s[k - 8] += s[k] * 136657;
    s[k - 7] -= s[k] * 683901;
    s[k] = 0;
}

inline void carry_round(int64_t s[24], int i) {
    const int64_t c = (s[i] + (int64_t{1} << 20)) >> 21;
    s[i + 1] += c;
    s[i] -= c * (int64_t{1} << 21);
}

inline void carry_floor(int64_t s[24], int i) {
    const int64_t c = s[i] >> 21;
    s[i + 1] += c;
    s[i] -= c * (int64_t{1} << 21);
}

// Twenty-four limbs (limb 23 below 2^29 or so) to the canonical residue in
// 32 bytes: a fixed sequence of folds and carries.
void reduce_limbs(uint8_t out[32], int64_t s[24]) {
    for (int k = 23; k >= 18; --k) fold(s, k);
    for (int i = 6; i <= 16; i += 2) carry_round(s, i);
    for (int i = 7; i <= 15; i += 2) carry_round(s, i);
    for (int k = 17; k >= 12; --k) fold(s, k);
    for (int i = 0; i <= 10; i += 2) carry_round(s, i);
    for (int i = 1; i <= 11; i += 2) carry_round(s, i);
    fold(s, 12);
    for (int i = 0; i <= 11; ++i) carry_floor(s, i);
    fold(s, 12);
    for (int i = 0; i <= 10; ++i) carry_floor(s, i);
    // Twelve limbs in [0, 2^21): 252 bits into eight words.
    uint32_t words[8] = {};
    for (int k = 0; k < 12; ++k) {
        const uint64_t placed = static_cast<uint64_t>(s[k]) << ((21 * k) % 32);
        const int word = (21 * k) / 32;
        words[word] |= static_cast<uint32_t>(placed);
        if (word + 1 < 8) words[word + 1] |= static_cast<uint32_t>(placed >> 32);
    }
    for (int i = 0; i < 8; ++i) vnr::store_le32(out + 4 * i, words[i]);
}

}  // namespace

void ed25519_scalar_reduce(uint8_t s[64]) {
    int64_t t[24];
    for (int k = 0; k < 24; ++k) t[k] = scalar_limb(s, k, k == 23);
    reduce_limbs(s, t);
    VELNOR_wipe(t, sizeof t);
}

void ed25519_scalar_muladd(uint8_t s[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]) {
    int64_t al[12], bl[12], t[24];
    for (int k = 0; k < 12; ++k) {
        al[k] = scalar_limb(a, k, k == 11);
        bl[k] = scalar_limb(b, k, k == 11);
        t[k] = scalar_limb(c, k, k == 11);
    }
    for (int k = 12; k < 24; ++k) t[k] = 0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) t[i + j] += al[i] * bl[j];
    for (int i = 0; i <= 22; i += 2) carry_round(t, i);
    for (int i = 1; i <= 21; i += 2) carry_round(t, i);
    reduce_limbs(s, t);
    VELNOR_wipe(al, sizeof al);
    VELNOR_wipe(bl, sizeof bl);
    VELNOR_wipe(t, sizeof t);
}

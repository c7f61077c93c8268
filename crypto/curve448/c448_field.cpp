// Curve448 field and scalar arithmetic for a 32-bit processor.
//
// Field elements of GF(p), p = 2^448 - 2^224 - 1, are sixteen 28-bit limbs
// (value = sum limb[i] * 2^(28 i)); since 2^448 = 2^224 + 1 (mod p) a carry
// out of the top limb enters limbs 8 and 0.  The product splits each operand
// into halves of eight limbs, a = a0 + a1 phi with phi = 2^224 and
// phi^2 = phi + 1, and forms
//   a*b = (a0 b0 + a1 b1) + (a0 b1 + a1 b0 + a1 b1) phi
// Karatsuba-style from the half sums a0 + a1 and b0 + b1.  Scalars modulo the
// prime group order q (RFC 7748 section 4.2, RFC 8032 section 5.2) are
// fourteen 32-bit words, multiplied in Montgomery form with R = 2^448.
// Constant time: in every field element and scalar value.
#include <cstring>

#include "dravik/crypto.h"
#include "internal/curve448.h"
#include "internal/endian.h"

#include "c448_generic.h"

namespace {

constexpr uint32_t kMask28 = 0x0fffffff;
constexpr uint32_t kMontFactor = 0xae918bc5;  // -q^-1 mod 2^32

inline uint32_t p_limb(int i) { return i == 8 ? 0x0ffffffe : 0x0fffffff; }

// Carry each limb's bits above 28 into the limb above; the carry out of
// limb 15 enters limbs 8 and 0 (2^448 = 2^224 + 1).
void weak_reduce(C448_FIELD *a) {
    uint32_t c = a->limb[15] >> 28;
    a->limb[8] += c;
    for (int i = 15; i > 0; i--) a->limb[i] = (a->limb[i] & kMask28) + (a->limb[i - 1] >> 28);
    a->limb[0] = (a->limb[0] & kMask28) + c;
}

void strong_reduce(C448_FIELD *a) {
    weak_reduce(a);
    // Subtract p with a signed borrow chain.
    int64_t borrow = 0;
    for (int i = 0; i < 16; i++) {
        borrow += static_cast<int64_t>(a->limb[i]) - p_limb(i);
        a->limb[i] = static_cast<uint32_t>(borrow) & kMask28;
        borrow >>= 28;
    }
    // borrow is 0 or -1; add p back when it went below zero.
    uint32_t back = static_cast<uint32_t>(borrow);
    uint64_t carry = 0;
    for (int i = 0; i < 16; i++) {
        carry += static_cast<uint64_t>(a->limb[i]) + (p_limb(i) & back);
        a->limb[i] = static_cast<uint32_t>(carry) & kMask28;
        carry >>= 28;
    }
}

inline uint32_t zero_mask(uint32_t v) {
    // All ones when v is zero.
    return static_cast<uint32_t>((static_cast<uint64_t>(v) - 1) >> 32);
}

}  // namespace

const C448_FIELD vnr_c448_field_zero = {{0}};
const C448_FIELD vnr_c448_field_one = {{1}};
const C448_FIELD vnr_c448_field_p = {{0x0fffffff, 0x0fffffff, 0x0fffffff, 0x0fffffff, 0x0fffffff, 0x0fffffff,
                                      0x0fffffff, 0x0fffffff, 0x0ffffffe, 0x0fffffff, 0x0fffffff, 0x0fffffff,
                                      0x0fffffff, 0x0fffffff, 0x0fffffff, 0x0fffffff}};

void vnr_c448_field_add_nr(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b) {
    for (int i = 0; i < 16; i++) out->limb[i] = a->limb[i] + b->limb[i];
}

void vnr_c448_field_add(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b) {
    vnr_c448_field_add_nr(out, a, b);
    weak_reduce(out);
}

// a - b + k*p limb by limb, then weak reduction.
void vnr_c448_field_sub_bias(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b, uint32_t k) {
    for (int i = 0; i < 16; i++) out->limb[i] = a->limb[i] - b->limb[i] + k * p_limb(i);
    weak_reduce(out);
}

void vnr_c448_field_sub(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b) {
    vnr_c448_field_sub_bias(out, a, b, 2);
}

void vnr_c448_field_mul(C448_FIELD *out, const C448_FIELD *a, const C448_FIELD *b) {
    const uint32_t *a0 = a->limb, *a1 = a->limb + 8, *b0 = b->limb, *b1 = b->limb + 8;
    uint32_t as[8], bs[8];
    for (int i = 0; i < 8; i++) {
        as[i] = a0[i] + a1[i];
        bs[i] = b0[i] + b1[i];
    }
    // Within a half, a column c + 8 has weight phi * 2^(28 c).  Collecting
    // the three half products by column:
    //   low c  = sum_{i+j=c} (a0 b0 + a1 b1) + sum_{i+j=c+8} (as bs - a0 b0)
    //   high c = sum_{i+j=c} (as bs - a0 b0) + sum_{i+j=c+8} (a1 b1 + as bs)
    // Every pair's difference as bs - a0 b0 is non-negative.
    uint32_t r[16];
    uint64_t c_lo = 0, c_hi = 0;
    for (int c = 0; c < 8; c++) {
        uint64_t lo = c_lo, hi = c_hi;
        for (int i = 0; i <= c; i++) {
            int j = c - i;
            uint64_t p00 = static_cast<uint64_t>(a0[i]) * b0[j];
            lo += p00 + static_cast<uint64_t>(a1[i]) * b1[j];
            hi += static_cast<uint64_t>(as[i]) * bs[j] - p00;
        }
        for (int i = c + 1; i < 8; i++) {
            int j = c + 8 - i;
            uint64_t pss = static_cast<uint64_t>(as[i]) * bs[j];
            lo += pss - static_cast<uint64_t>(a0[i]) * b0[j];
            hi += pss + static_cast<uint64_t>(a1[i]) * b1[j];
        }
        r[c] = static_cast<uint32_t>(lo) & kMask28;
        c_lo = lo >> 28;
        r[c + 8] = static_cast<uint32_t>(hi) & kMask28;
        c_hi = hi >> 28;
    }
    // The carry out of the high half weighs 2^448 = phi + 1, that of the low
    // half phi.
    uint64_t t = static_cast<uint64_t>(r[8]) + c_lo + c_hi;
    r[8] = static_cast<uint32_t>(t) & kMask28;
    r[9] += static_cast<uint32_t>(t >> 28);
    t = static_cast<uint64_t>(r[0]) + c_hi;
    r[0] = static_cast<uint32_t>(t) & kMask28;
    r[1] += static_cast<uint32_t>(t >> 28);
    std::memcpy(out->limb, r, sizeof r);
    VELNOR_wipe(as, sizeof as);
    VELNOR_wipe(bs, sizeof bs);
    VELNOR_wipe(r, sizeof r);
}

void vnr_c448_field_sqr(C448_FIELD *out, const C448_FIELD *a) { vnr_c448_field_mul(out, a, a); }

void vnr_c448_field_mul_word(C448_FIELD *out, const C448_FIELD *a, uint32_t w) {
    uint32_t r[16];
    uint64_t lo = 0, hi = 0;
    for (int i = 0; i < 8; i++) {
        lo += static_cast<uint64_t>(a->limb[i]) * w;
        hi += static_cast<uint64_t>(a->limb[i + 8]) * w;
        r[i] = static_cast<uint32_t>(lo) & kMask28;
        r[i + 8] = static_cast<uint32_t>(hi) & kMask28;
        lo >>= 28;
        hi >>= 28;
    }
    uint64_t t = lo + hi + r[8];
    r[8] = static_cast<uint32_t>(t) & kMask28;
    r[9] += static_cast<uint32_t>(t >> 28);
    t = hi + r[0];
    r[0] = static_cast<uint32_t>(t) & kMask28;
    r[1] += static_cast<uint32_t>(t >> 28);
    std::memcpy(out->limb, r, sizeof r);
    VELNOR_wipe(r, sizeof r);
}

void vnr_c448_field_canonicalise(C448_FIELD *a) { strong_reduce(a); }

void vnr_c448_field_encode(uint8_t out[56], const C448_FIELD *a) {
    C448_FIELD t = *a;
    strong_reduce(&t);
    // Two limbs make seven bytes; eight-byte stores overlap into a buffer
    // with room for the last one.
    uint8_t buf[64];
    for (int j = 0; j < 8; j++) {
        uint64_t v = static_cast<uint64_t>(t.limb[2 * j]) | (static_cast<uint64_t>(t.limb[2 * j + 1]) << 28);
        vnr::store_le64(buf + 7 * j, v);
    }
    std::memcpy(out, buf, 56);
    VELNOR_wipe(buf, sizeof buf);
    VELNOR_wipe(&t, sizeof t);
}

uint32_t vnr_c448_field_decode(C448_FIELD *out, const uint8_t in[56]) {
    int64_t borrow = 0;
    for (int j = 0; j < 8; j++) {
        out->limb[2 * j] = vnr::load_le32(in + 7 * j) & kMask28;
        out->limb[2 * j + 1] = vnr::load_le32(in + 7 * j + 3) >> 4;
    }
    for (int i = 0; i < 16; i++) {
        borrow += static_cast<int64_t>(out->limb[i]) - p_limb(i);
        borrow >>= 28;
    }
    // -1 (all ones) exactly when the value read is below p.
    return static_cast<uint32_t>(borrow);
}

uint32_t vnr_c448_field_equal(const C448_FIELD *a, const C448_FIELD *b) {
    C448_FIELD d;
    vnr_c448_field_sub(&d, a, b);
    strong_reduce(&d);
    uint32_t acc = 0;
    for (uint32_t l : d.limb) acc |= l;
    VELNOR_wipe(&d, sizeof d);
    return zero_mask(acc);
}

uint32_t vnr_c448_field_parity(const C448_FIELD *a) {
    C448_FIELD t = *a;
    strong_reduce(&t);
    uint32_t m = 0u - (t.limb[0] & 1);
    VELNOR_wipe(&t, sizeof t);
    return m;
}

uint32_t vnr_c448_field_high_bit(const C448_FIELD *a) {
    C448_FIELD t;
    vnr_c448_field_add(&t, a, a);
    uint32_t m = vnr_c448_field_parity(&t);
    VELNOR_wipe(&t, sizeof t);
    return m;
}

// out = x^((p-3)/4), the chain of c448_generic.h.
uint32_t vnr_c448_field_inv_sqrt(C448_FIELD *out, const C448_FIELD *x) {
    return c448::inv_sqrt<c448::ops28>(out, x);
}

void vnr_c448_field_cond_swap(C448_FIELD *a, C448_FIELD *b, uint32_t mask) {
    for (int i = 0; i < 16; i++) {
        uint32_t d = (a->limb[i] ^ b->limb[i]) & mask;
        a->limb[i] ^= d;
        b->limb[i] ^= d;
    }
}

void vnr_c448_field_cond_neg(C448_FIELD *a, uint32_t mask) {
    C448_FIELD n;
    vnr_c448_field_sub(&n, &vnr_c448_field_zero, a);
    for (int i = 0; i < 16; i++) a->limb[i] = (n.limb[i] & mask) | (a->limb[i] & ~mask);
    VELNOR_wipe(&n, sizeof n);
}

void vnr_c448_field_inverse(C448_FIELD *out, const C448_FIELD *x) { c448::inverse<c448::ops28>(out, x); }

// ---- Scalars modulo q ----

const C448_SCALAR vnr_c448_scalar_zero = {{0}};
const C448_SCALAR vnr_c448_scalar_one = {{1}};
const C448_SCALAR vnr_c448_scalar_q = {{0xab5844f3, 0x2378c292, 0x8dc58f55, 0x216cc272, 0xaed63690, 0xc44edb49,
                                        0x7cca23e9, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                                        0xffffffff, 0x3fffffff}};
const C448_SCALAR vnr_c448_scalar_r2 = {{0x049b9b60, 0xe3539257, 0xc1b195d9, 0x7af32c4b, 0x88ea1859, 0x0d66de23,
                                         0x5ee4d838, 0xae17cf72, 0xa3c47c44, 0x1a9cc14b, 0xe4d070af, 0x2052bcb7,
                                         0xf823b729, 0x3402a939}};

namespace {

// out = (a + extra*2^448) - q, then q added back under the mask formed by
// extra plus the final borrow (all ones exactly when the value was below q).
void sub_q_masked(C448_SCALAR *out, const uint32_t a[14], uint32_t extra) {
    const uint32_t *q = vnr_c448_scalar_q.limb;
    int64_t borrow = 0;
    uint32_t t[14];
    for (int i = 0; i < 14; i++) {
        borrow += static_cast<int64_t>(a[i]) - q[i];
        t[i] = static_cast<uint32_t>(borrow);
        borrow >>= 32;
    }
    uint32_t mask = extra + static_cast<uint32_t>(borrow);
    uint64_t carry = 0;
    for (int i = 0; i < 14; i++) {
        carry += static_cast<uint64_t>(t[i]) + (q[i] & mask);
        out->limb[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    VELNOR_wipe(t, sizeof t);
}

// out = a * b / 2^448 mod q.
void montgomery_mul(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b) {
    const uint32_t *q = vnr_c448_scalar_q.limb;
    uint32_t acc[15] = {0};
    for (int i = 0; i < 14; i++) {
        uint64_t c = 0;
        for (int j = 0; j < 14; j++) {
            c += static_cast<uint64_t>(a->limb[i]) * b->limb[j] + acc[j];
            acc[j] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += acc[14];
        acc[14] = static_cast<uint32_t>(c);
        uint32_t top = static_cast<uint32_t>(c >> 32);
        uint32_t m = acc[0] * kMontFactor;
        c = (static_cast<uint64_t>(m) * q[0] + acc[0]) >> 32;
        for (int j = 1; j < 14; j++) {
            c += static_cast<uint64_t>(m) * q[j] + acc[j];
            acc[j - 1] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += acc[14];
        acc[13] = static_cast<uint32_t>(c);
        acc[14] = top + static_cast<uint32_t>(c >> 32);
    }
    sub_q_masked(out, acc, acc[14]);
    VELNOR_wipe(acc, sizeof acc);
}

}  // namespace

void vnr_c448_scalar_add(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b) {
    uint32_t s[14];
    uint64_t carry = 0;
    for (int i = 0; i < 14; i++) {
        carry += static_cast<uint64_t>(a->limb[i]) + b->limb[i];
        s[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    sub_q_masked(out, s, static_cast<uint32_t>(carry));
    VELNOR_wipe(s, sizeof s);
}

void vnr_c448_scalar_sub(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b) {
    const uint32_t *q = vnr_c448_scalar_q.limb;
    uint32_t d[14];
    int64_t borrow = 0;
    for (int i = 0; i < 14; i++) {
        borrow += static_cast<int64_t>(a->limb[i]) - b->limb[i];
        d[i] = static_cast<uint32_t>(borrow);
        borrow >>= 32;
    }
    uint32_t mask = static_cast<uint32_t>(borrow);
    uint64_t carry = 0;
    for (int i = 0; i < 14; i++) {
        carry += static_cast<uint64_t>(d[i]) + (q[i] & mask);
        out->limb[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    VELNOR_wipe(d, sizeof d);
}

void vnr_c448_scalar_mul(C448_SCALAR *out, const C448_SCALAR *a, const C448_SCALAR *b) {
    C448_SCALAR t;
    montgomery_mul(&t, a, b);
    montgomery_mul(out, &t, &vnr_c448_scalar_r2);
    VELNOR_wipe(&t, sizeof t);
}

void vnr_c448_scalar_halve(C448_SCALAR *out, const C448_SCALAR *a) {
    const uint32_t *q = vnr_c448_scalar_q.limb;
    uint32_t mask = 0u - (a->limb[0] & 1);
    uint32_t s[14];
    uint64_t carry = 0;
    for (int i = 0; i < 14; i++) {
        carry += static_cast<uint64_t>(a->limb[i]) + (q[i] & mask);
        s[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    for (int i = 0; i < 13; i++) out->limb[i] = (s[i] >> 1) | (s[i + 1] << 31);
    out->limb[13] = (s[13] >> 1) | (static_cast<uint32_t>(carry) << 31);
    VELNOR_wipe(s, sizeof s);
}

void vnr_c448_scalar_encode(uint8_t out[56], const C448_SCALAR *s) {
    for (int i = 0; i < 14; i++) vnr::store_le32(out + 4 * i, s->limb[i]);
}

uint32_t vnr_c448_scalar_decode(C448_SCALAR *out, const uint8_t in[56]) {
    const uint32_t *q = vnr_c448_scalar_q.limb;
    C448_SCALAR t;
    int64_t borrow = 0;
    for (int i = 0; i < 14; i++) {
        t.limb[i] = vnr::load_le32(in + 4 * i);
        borrow += static_cast<int64_t>(t.limb[i]) - q[i];
        borrow >>= 32;
    }
    // Reduce in either case: t * 1 / R, then * R^2 / R.
    vnr_c448_scalar_mul(out, &t, &vnr_c448_scalar_one);
    VELNOR_wipe(&t, sizeof t);
    return static_cast<uint32_t>(borrow);
}

void vnr_c448_scalar_decode_reduce(C448_SCALAR *out, const uint8_t *in, size_t len) {
    if (len == 0) {
        *out = vnr_c448_scalar_zero;
        return;
    }
    size_t i = ((len - 1) / 56) * 56;
    uint8_t buf[56] = {0};
    std::memcpy(buf, in + i, len - i);
    C448_SCALAR t, u;
    for (int w = 0; w < 14; w++) t.limb[w] = vnr::load_le32(buf + 4 * w);
    VELNOR_wipe(buf, sizeof buf);
    if (len == 56) {
        vnr_c448_scalar_mul(out, &t, &vnr_c448_scalar_one);
        VELNOR_wipe(&t, sizeof t);
        return;
    }
    while (i > 0) {
        i -= 56;
        montgomery_mul(&t, &t, &vnr_c448_scalar_r2);
        (void)vnr_c448_scalar_decode(&u, in + i);
        vnr_c448_scalar_add(&t, &t, &u);
    }
    *out = t;
    VELNOR_wipe(&t, sizeof t);
    VELNOR_wipe(&u, sizeof u);
}

void vnr_c448_scalar_wipe(C448_SCALAR *s) { VELNOR_wipe(s, sizeof *s); }

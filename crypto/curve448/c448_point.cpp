// Curve448 group arithmetic and X448 (RFC 7748 section 5).
//
// Points are held in extended coordinates on the twisted Edwards curve
// -x^2 + y^2 = 1 + d' x^2 y^2, d' = -39082, which is 4-isogenous to the
// Ed448 curve of RFC 8032.  The isogeny psi (Ed448 -> internal) is used when
// decoding, its dual when encoding, so that an encoding of psi(Q) gives 4Q;
// the X448 encoding u = (y/x)^2 gives the u-coordinate of twice the point.
// Constant time in the scalars of the X448 ladder and the comb; variable
// time in both scalars of vnr_c448_double_mul_public (its digits choose
// branches and table entries), which serves signature verification only.
// The formulas, the ladder, the comb and the double multiplication are
// those of c448_generic.h over the sixteen-limb field.
#include <cstring>

#include "dravik/crypto.h"
#include "internal/curve448.h"

#include "c448_generic.h"

namespace {
using O = c448::ops28;
}  // namespace

void vnr_c448_point_double_ex(C448_POINT *out, const C448_POINT *p, int bd) {
    c448::point_double<O>(out, p, bd != 0);
}

void vnr_c448_point_double(C448_POINT *out, const C448_POINT *p) { c448::point_double<O>(out, p, false); }

void vnr_c448_point_add_addend(C448_POINT *p, const C448_ADDEND *e, int bd) {
    c448::add_addend<O>(p, &e->a, &e->b, &e->c, false, bd != 0);
}

void vnr_c448_point_sub_addend(C448_POINT *p, const C448_ADDEND *e, int bd) {
    c448::add_addend<O>(p, &e->a, &e->b, &e->c, true, bd != 0);
}

void vnr_c448_point_to_addend_z(C448_ADDEND_Z *out, const C448_POINT *p) { c448::to_addend_z<O>(out, p); }

void vnr_c448_addend_z_to_point(C448_POINT *out, const C448_ADDEND_Z *e) { c448::addend_z_to_point<O>(out, e); }

void vnr_c448_addend_to_point(C448_POINT *out, const C448_ADDEND *e) { c448::addend_to_point<O>(out, e); }

void vnr_c448_point_wipe(C448_POINT *p) { VELNOR_wipe(p, sizeof *p); }

uint32_t vnr_c448_point_equal(const C448_POINT *p, const C448_POINT *q) {
    C448_FIELD a, b;
    O::mul(&a, &p->y, &q->x);
    O::mul(&b, &q->y, &p->x);
    uint32_t m = vnr_c448_field_equal(&a, &b);
    O::wipe(&a);
    O::wipe(&b);
    return m;
}

uint32_t vnr_c448_point_is_valid(const C448_POINT *p) {
    C448_FIELD a, b, c;
    O::mul(&a, &p->x, &p->y);
    O::mul(&b, &p->z, &p->t);
    uint32_t ok = vnr_c448_field_equal(&a, &b);
    O::sqr(&a, &p->x);
    O::sqr(&b, &p->y);
    O::sub(&a, &b, &a, 2);  // y^2 - x^2
    O::sqr(&b, &p->t);
    vnr_c448_field_mul_word(&c, &b, 39082);
    O::sqr(&b, &p->z);
    O::sub(&b, &b, &c, 2);  // z^2 + d' t^2
    ok &= vnr_c448_field_equal(&a, &b);
    ok &= ~vnr_c448_field_equal(&p->z, &vnr_c448_field_zero);
    O::wipe(&a);
    O::wipe(&b);
    O::wipe(&c);
    return ok;
}

// ---- X448 ----

uint32_t vnr_c448_x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]) {
    return c448::ladder<O>(out, u, scalar);
}

int vnr_x448(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]) {
    // The mask's low bit, without a branch on the secret result.
    return static_cast<int>(vnr_c448_row()->x448_ladder(out, peer, priv) & 1);
}

void vnr_c448_x448_derive_public(uint8_t out[56], const uint8_t priv[56], const c448_fns *row) {
    uint8_t k[56];
    std::memcpy(k, priv, sizeof k);
    k[0] &= 0xfc;
    k[55] |= 0x80;
    C448_SCALAR s;
    vnr_c448_scalar_decode_reduce(&s, k, sizeof k);
    // The X448 encoding doubles the point.
    vnr_c448_scalar_halve(&s, &s);
    row->x448_base(out, vnr_c448_comb_table, &s);
    vnr_c448_scalar_wipe(&s);
    VELNOR_wipe(k, sizeof k);
}

void vnr_x448_public_from_private(uint8_t out[56], const uint8_t priv[56]) {
    vnr_c448_x448_derive_public(out, priv);
}

void vnr_c448_point_encode_x448(uint8_t out[56], const C448_POINT *p) { c448::encode_x448<O>(out, p); }

// ---- The fixed-base comb ----

void vnr_c448_base_mul(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s) {
    c448::base_mul<O>(out, table, s);
}

void vnr_c448_x448_base(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_POINT p;
    vnr_c448_base_mul(&p, table, s);
    vnr_c448_point_encode_x448(out, &p);
    vnr_c448_point_wipe(&p);
}

void vnr_c448_eddsa_base(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_POINT p;
    vnr_c448_base_mul(&p, table, s);
    vnr_c448_point_encode_eddsa(out, &p);
    vnr_c448_point_wipe(&p);
}

// ---- Signed-window recoding and the double multiplication ----

size_t vnr_c448_wnaf_recode(C448_WNAF_STEP *list, const C448_SCALAR *s, unsigned w) {
    const size_t size = 446 / (w + 1) + 3;
    size_t pos = size - 1;
    list[pos] = {-1, 0};
    uint64_t cur = s->limb[0] & 0xffff;
    for (int n = 1; n <= 29; n++) {
        if (n <= 27) cur += static_cast<uint64_t>((s->limb[n / 2] >> (16 * (n % 2))) & 0xffff) << 16;
        while (cur & 0xffff) {
            uint32_t low = static_cast<uint32_t>(cur);
            int tz = __builtin_ctz(low);
            uint32_t odd = low >> tz;
            int32_t delta = static_cast<int32_t>(odd & ((1u << (w + 1)) - 1));
            if (odd & (1u << (w + 1))) delta -= static_cast<int32_t>(1u << (w + 1));
            cur -= static_cast<uint64_t>(static_cast<int64_t>(delta) * (int64_t{1} << tz));
            list[--pos] = {tz + 16 * (n - 1), delta};
        }
        cur >>= 16;
    }
    size_t count = size - 1 - pos;
    std::memmove(list, list + pos, (count + 1) * sizeof *list);
    return count;
}

void vnr_c448_double_mul_public(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *p,
                                const C448_SCALAR *s2) {
    c448::double_mul_public<O>(out, s1, p, s2);
}

// ---- Ed448 encodings ----

uint32_t vnr_c448_point_decode_eddsa(C448_POINT *out, const uint8_t in[57]) {
    return c448::decode_eddsa<O>(out, in);
}

void vnr_c448_point_encode_eddsa(uint8_t out[57], const C448_POINT *p) { c448::encode_eddsa<O>(out, p); }

// The generic prime-field functions: curves y^2 = x^3 + a*x + b over GF(p)
// with points in Jacobian coordinates (X, Y, Z) standing for (X/Z^2,
// Y/Z^3), Z = 0 the point at infinity (SEC 1, 2.2.1; "Guide to Elliptic
// Curve Cryptography", 3.2.2).  Field elements are kept in the method's
// internal representation: its field_encode/field_decode convert, its
// field_mul/field_sqr multiply.  The simple method is these functions with
// plain modular products.
//
// Secret-dependent branches and memory indexes: none in the ladder slots and
// the coordinate blinding (the Montgomery ladder of ec_mult.cpp runs them on
// secret scalars); the point addition and doubling, used by the
// variable-time wNAF multiplier, branch on special points (infinity, equal
// inputs), which only public scalars reach; setting coordinates divides
// only those at or above p (coordinates handed in are public).

#include "ec_local.h"

#include "dravik/crypto.h"
#include "internal/ct.h"

namespace {

constexpr EC_METHOD kSimple = vnr_ec::simple_method_table();

}  // namespace

extern "C" const EC_METHOD *EC_GFp_simple_method(void) { return &kSimple; }

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

namespace {

// Three numbers made together (all or none), and freed together.
int new_three(BIGNUM **a, BIGNUM **b, BIGNUM **c) {
    *a = BN_new();
    *b = BN_new();
    *c = BN_new();
    if (*a && *b && *c) return 1;
    BN_free(*a);
    BN_free(*b);
    BN_free(*c);
    *a = *b = *c = nullptr;
    return 0;
}

void free_three(BIGNUM *a, BIGNUM *b, BIGNUM *c, bool clear) {
    for (BIGNUM *v : {a, b, c}) {
        if (clear)
            BN_clear_free(v);
        else
            BN_free(v);
    }
}

}  // namespace

int vnr_ec_GFp_simple_group_init(EC_GROUP *group) {
    group->a_is_minus3 = 0;
    return new_three(&group->field, &group->a, &group->b);
}

void vnr_ec_GFp_simple_group_finish(EC_GROUP *group) { free_three(group->field, group->a, group->b, false); }

void vnr_ec_GFp_simple_group_clear_finish(EC_GROUP *group) { free_three(group->field, group->a, group->b, true); }

int vnr_ec_GFp_simple_group_copy(EC_GROUP *dest, const EC_GROUP *src) {
    if (!BN_copy(dest->field, src->field) || !BN_copy(dest->a, src->a) || !BN_copy(dest->b, src->b)) return 0;
    dest->a_is_minus3 = src->a_is_minus3;
    return 1;
}

int vnr_ec_GFp_simple_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                      BN_CTX *ctx) {
    // p must be an odd number above 2 (the field's primality is left to
    // EC_GROUP_check).
    if (BN_num_bits(p) <= 2 || !BN_is_odd(p) || BN_is_negative(p)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FIELD, 0);
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    vnr_ec::frame fr(sc.get());
    BIGNUM *t = BN_CTX_get(sc.get());
    if (t == nullptr || !BN_copy(group->field, p)) return 0;
    BN_set_negative(group->field, 0);
    if (!BN_nnmod(t, a, p, sc.get())) return 0;
    if (group->meth->field_encode ? !group->meth->field_encode(group, group->a, t, sc.get())
                                  : !BN_copy(group->a, t))
        return 0;
    if (!BN_nnmod(t, b, p, sc.get())) return 0;
    if (group->meth->field_encode ? !group->meth->field_encode(group, group->b, t, sc.get())
                                  : !BN_copy(group->b, t))
        return 0;
    // a = -3 mod p allows the faster doubling.
    if (!BN_nnmod(t, a, p, sc.get()) || !BN_add_word(t, 3)) return 0;
    group->a_is_minus3 = BN_cmp(t, group->field) == 0;
    return 1;
}

int vnr_ec_GFp_simple_group_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx) {
    if (p != nullptr && !BN_copy(p, group->field)) return 0;
    if (a == nullptr && b == nullptr) return 1;
    if (group->meth->field_decode == nullptr) {
        return (a == nullptr || BN_copy(a, group->a)) && (b == nullptr || BN_copy(b, group->b));
    }
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    return (a == nullptr || group->meth->field_decode(group, a, group->a, sc.get())) &&
           (b == nullptr || group->meth->field_decode(group, b, group->b, sc.get()));
}

int vnr_ec_GFp_simple_group_get_degree(const EC_GROUP *group) { return BN_num_bits(group->field); }

// 4a^3 + 27b^2 != 0 (mod p): the curve is not singular (SEC 1, 3.1.1.2.1).
int vnr_ec_GFp_simple_group_check_discriminant(const EC_GROUP *group, BN_CTX *ctx) {
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *a = BN_CTX_get(c), *b = BN_CTX_get(c), *t0 = BN_CTX_get(c), *t1 = BN_CTX_get(c);
    if (t1 == nullptr || !vnr_ec_GFp_simple_group_get_curve(group, nullptr, a, b, c)) return 0;
    const BIGNUM *p = group->field;
    if (BN_is_zero(a)) {
        if (BN_is_zero(b)) return 0;
    } else if (!BN_is_zero(b)) {
        if (!BN_mod_sqr(t0, a, p, c) || !BN_mod_mul(t1, t0, a, p, c) || !BN_lshift(t0, t1, 2)) return 0;
        if (!BN_mod_sqr(t1, b, p, c) || !BN_mul_word(t1, 27) || !BN_mod_add(a, t0, t1, p, c)) return 0;
        if (BN_is_zero(a)) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

int vnr_ec_GFp_simple_point_init(EC_POINT *point) {
    point->Z_is_one = 0;
    return new_three(&point->X, &point->Y, &point->Z);
}

void vnr_ec_GFp_simple_point_finish(EC_POINT *point) { free_three(point->X, point->Y, point->Z, false); }

void vnr_ec_GFp_simple_point_clear_finish(EC_POINT *point) {
    free_three(point->X, point->Y, point->Z, true);
    point->Z_is_one = 0;
}

int vnr_ec_GFp_simple_point_copy(EC_POINT *dest, const EC_POINT *src) {
    if (!BN_copy(dest->X, src->X) || !BN_copy(dest->Y, src->Y) || !BN_copy(dest->Z, src->Z)) return 0;
    dest->Z_is_one = src->Z_is_one;
    dest->curve_name = src->curve_name;
    return 1;
}

int vnr_ec_GFp_simple_point_set_to_infinity(const EC_GROUP *, EC_POINT *point) {
    point->Z_is_one = 0;
    BN_zero(point->Z);
    return 1;
}

namespace {

// The field operations of a group, in its internal representation.
struct field {
    const EC_GROUP *g;
    BN_CTX *c;
    int mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const { return g->meth->field_mul(g, r, a, b, c); }
    int sqr(BIGNUM *r, const BIGNUM *a) const { return g->meth->field_sqr(g, r, a, c); }
    int add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const { return BN_mod_add_quick(r, a, b, g->field); }
    int sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const { return BN_mod_sub_quick(r, a, b, g->field); }
    int dbl(BIGNUM *r, const BIGNUM *a) const { return BN_mod_lshift1_quick(r, a, g->field); }
    int shl(BIGNUM *r, const BIGNUM *a, int n) const { return BN_mod_lshift_quick(r, a, n, g->field); }
};

}  // namespace

static int set_to_one(const EC_GROUP *group, BIGNUM *r, BN_CTX *ctx) {
    if (group->meth->field_set_to_one) return group->meth->field_set_to_one(group, r, ctx);
    return BN_set_word(r, 1);
}

static int encode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group->meth->field_encode) return group->meth->field_encode(group, r, a, ctx);
    return BN_copy(r, a) != nullptr;
}

static int decode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group->meth->field_decode) return group->meth->field_decode(group, r, a, ctx);
    return BN_copy(r, a) != nullptr;
}

namespace {

// r = a mod p: a coordinate already in [0, p), as a decoded point's are, is
// copied without a division.  Coordinates handed in are public (decoded
// points, the generator), so the test may branch on them.
bool reduce(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    if (!BN_is_negative(a) && BN_ucmp(a, p) < 0) return BN_copy(r, a) != nullptr;
    return BN_nnmod(r, a, p, ctx) != 0;
}

}  // namespace

int vnr_ec_GFp_simple_set_Jprojective_coordinates_GFp(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                      const BIGNUM *y, const BIGNUM *z, BN_CTX *ctx) {
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    if (x != nullptr && (!reduce(point->X, x, group->field, c) || !encode(group, point->X, point->X, c))) return 0;
    if (y != nullptr && (!reduce(point->Y, y, group->field, c) || !encode(group, point->Y, point->Y, c))) return 0;
    if (z != nullptr) {
        if (!reduce(point->Z, z, group->field, c)) return 0;
        const int one = BN_is_one(point->Z);
        if (one ? !set_to_one(group, point->Z, c) : !encode(group, point->Z, point->Z, c)) return 0;
        point->Z_is_one = one;
    }
    return 1;
}

int vnr_ec_GFp_simple_get_Jprojective_coordinates_GFp(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                                      BIGNUM *y, BIGNUM *z, BN_CTX *ctx) {
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    return (x == nullptr || decode(group, x, point->X, c)) && (y == nullptr || decode(group, y, point->Y, c)) &&
           (z == nullptr || decode(group, z, point->Z, c));
}

int vnr_ec_GFp_simple_point_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                   const BIGNUM *y, BN_CTX *ctx) {
    if (x == nullptr || y == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    return vnr_ec_GFp_simple_set_Jprojective_coordinates_GFp(group, point, x, y, BN_value_one(), ctx);
}

int vnr_ec_GFp_simple_point_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                                   BIGNUM *y, BN_CTX *ctx) {
    if (BN_is_zero(point->Z)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_AT_INFINITY, 0);
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *z = BN_CTX_get(c), *zi = BN_CTX_get(c), *z2 = BN_CTX_get(c), *z3 = BN_CTX_get(c);
    if (z3 == nullptr) return 0;
    if (point->Z_is_one)
        return (x == nullptr || decode(group, x, point->X, c)) && (y == nullptr || decode(group, y, point->Y, c));
    // x = X / Z^2, y = Y / Z^3 with one inversion of Z.
    const field f{group, c};
    if (!group->meth->field_inv(group, zi, point->Z, c) || !f.sqr(z2, zi)) return 0;
    if (x != nullptr && (!f.mul(z, point->X, z2) || !decode(group, x, z, c))) return 0;
    if (y != nullptr && (!f.mul(z3, z2, zi) || !f.mul(z, point->Y, z3) || !decode(group, y, z, c))) return 0;
    return 1;
}

// The field operations of the simple method: plain products modulo p.
int vnr_ec_GFp_simple_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    return BN_mod_mul(r, a, b, group->field, ctx);
}

int vnr_ec_GFp_simple_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    return BN_mod_sqr(r, a, group->field, ctx);
}

// r = 1/a by Fermat's little theorem, a^(p-2) mod p, with the big-number
// layer's constant-time exponentiation (the ladder inverts secret-derived
// values); a = 0 has no inverse.  In the internal representation: the
// value is decoded, inverted and encoded again.
int vnr_ec_GFp_simple_field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group == nullptr) return 0;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *t = BN_CTX_get(c), *e = BN_CTX_get(c);
    if (e == nullptr || !decode(group, t, a, c)) return 0;
    if (BN_is_zero(t)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CANNOT_INVERT, 0);
    BN_set_flags(t, BN_FLG_CONSTTIME);
    if (!BN_copy(e, group->field) || !BN_sub_word(e, 2)) return 0;
    BN_set_flags(e, BN_FLG_CONSTTIME);
    if (!BN_mod_exp_mont(r, t, e, group->field, c, nullptr)) return 0;
    return encode(group, r, r, c);
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------


// r = a + b (Guide to ECC, algorithm 3.22 in Jacobian form).
int vnr_ec_GFp_simple_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx) {
    if (a == b) return EC_POINT_dbl(group, r, a, ctx);
    if (BN_is_zero(a->Z)) return EC_POINT_copy(r, b);
    if (BN_is_zero(b->Z)) return EC_POINT_copy(r, a);
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *u1 = BN_CTX_get(c), *u2 = BN_CTX_get(c), *s1 = BN_CTX_get(c), *s2 = BN_CTX_get(c);
    BIGNUM *h = BN_CTX_get(c), *rr = BN_CTX_get(c), *t = BN_CTX_get(c), *x3 = BN_CTX_get(c);
    if (x3 == nullptr) return 0;
    const field f{group, c};
    // u1 = X1 Z2^2, s1 = Y1 Z2^3; u2 = X2 Z1^2, s2 = Y2 Z1^3.
    if (b->Z_is_one) {
        if (!BN_copy(u1, a->X) || !BN_copy(s1, a->Y)) return 0;
    } else if (!f.sqr(t, b->Z) || !f.mul(u1, a->X, t) || !f.mul(t, t, b->Z) || !f.mul(s1, a->Y, t)) {
        return 0;
    }
    if (a->Z_is_one) {
        if (!BN_copy(u2, b->X) || !BN_copy(s2, b->Y)) return 0;
    } else if (!f.sqr(t, a->Z) || !f.mul(u2, b->X, t) || !f.mul(t, t, a->Z) || !f.mul(s2, b->Y, t)) {
        return 0;
    }
    if (!f.sub(h, u2, u1) || !f.sub(rr, s2, s1)) return 0;
    if (BN_is_zero(h)) {
        if (BN_is_zero(rr)) return EC_POINT_dbl(group, r, a, ctx);  // a = b
        r->Z_is_one = 0;                                             // a = -b
        BN_zero(r->Z);
        return 1;
    }
    // Z3 = Z1 Z2 H.
    if (a->Z_is_one && b->Z_is_one) {
        if (!BN_copy(r->Z, h)) return 0;
    } else if (a->Z_is_one) {
        if (!f.mul(r->Z, h, b->Z)) return 0;
    } else if (b->Z_is_one) {
        if (!f.mul(r->Z, h, a->Z)) return 0;
    } else if (!f.mul(t, a->Z, b->Z) || !f.mul(r->Z, t, h)) {
        return 0;
    }
    r->Z_is_one = 0;
    // X3 = R^2 - H^3 - 2 u1 H^2; Y3 = R (u1 H^2 - X3) - s1 H^3.
    BIGNUM *h2 = u2, *h3 = s2;
    if (!f.sqr(h2, h) || !f.mul(h3, h2, h) || !f.mul(u1, u1, h2)) return 0;
    if (!f.sqr(x3, rr) || !f.sub(x3, x3, h3) || !f.dbl(t, u1) || !f.sub(x3, x3, t)) return 0;
    if (!f.sub(t, u1, x3) || !f.mul(t, t, rr) || !f.mul(s1, s1, h3) || !f.sub(r->Y, t, s1)) return 0;
    return BN_copy(r->X, x3) != nullptr;
}

// r = 2a (Guide to ECC, algorithm 3.21, generalised to any a).
int vnr_ec_GFp_simple_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx) {
    if (BN_is_zero(a->Z)) {
        r->Z_is_one = 0;
        BN_zero(r->Z);
        return 1;
    }
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *m = BN_CTX_get(c), *s = BN_CTX_get(c), *t0 = BN_CTX_get(c), *t1 = BN_CTX_get(c);
    if (t1 == nullptr) return 0;
    const field f{group, c};
    // m = 3 X^2 + a Z^4.
    if (group->a_is_minus3) {
        // 3 (X - Z^2)(X + Z^2).
        if (a->Z_is_one) {
            if (!BN_copy(t1, a->Z)) return 0;
        } else if (!f.sqr(t1, a->Z)) {
            return 0;
        }
        if (!f.add(t0, a->X, t1) || !f.sub(t1, a->X, t1) || !f.mul(m, t0, t1) || !f.dbl(t0, m) ||
            !f.add(m, t0, m))
            return 0;
    } else {
        if (!f.sqr(t0, a->X) || !f.dbl(m, t0) || !f.add(m, m, t0)) return 0;
        if (a->Z_is_one) {
            if (!BN_copy(t1, group->a)) return 0;
        } else if (!f.sqr(t1, a->Z) || !f.sqr(t1, t1) || !f.mul(t1, t1, group->a)) {
            return 0;
        }
        if (!f.add(m, m, t1)) return 0;
    }
    // Z3 = 2 Y Z.
    if (a->Z_is_one) {
        if (!f.dbl(t0, a->Y)) return 0;
    } else if (!f.mul(t0, a->Y, a->Z) || !f.dbl(t0, t0)) {
        return 0;
    }
    // s = 4 X Y^2, X3 = m^2 - 2 s, Y3 = m (s - X3) - 8 Y^4.
    if (!f.sqr(t1, a->Y) || !f.mul(s, a->X, t1) || !f.shl(s, s, 2)) return 0;
    if (!f.sqr(t1, t1) || !f.shl(t1, t1, 3)) return 0;
    if (!BN_copy(r->Z, t0)) return 0;
    r->Z_is_one = 0;
    if (!f.sqr(r->X, m) || !f.dbl(t0, s) || !f.sub(r->X, r->X, t0)) return 0;
    if (!f.sub(t0, s, r->X) || !f.mul(t0, t0, m) || !f.sub(r->Y, t0, t1)) return 0;
    return 1;
}

int vnr_ec_GFp_simple_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *) {
    if (BN_is_zero(point->Z) || BN_is_zero(point->Y)) return 1;
    return BN_usub(point->Y, group->field, point->Y);
}

int vnr_ec_GFp_simple_is_at_infinity(const EC_GROUP *, const EC_POINT *point) { return BN_is_zero(point->Z); }

// Y^2 = X^3 + a X Z^4 + b Z^6.
int vnr_ec_GFp_simple_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx) {
    if (BN_is_zero(point->Z)) return 1;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return -1;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *rh = BN_CTX_get(c), *t = BN_CTX_get(c), *z4 = BN_CTX_get(c), *z6 = BN_CTX_get(c);
    if (z6 == nullptr) return -1;
    const field f{group, c};
    if (!f.sqr(rh, point->X)) return -1;
    if (point->Z_is_one) {
        if (!f.add(rh, rh, group->a) || !f.mul(rh, rh, point->X) || !f.add(rh, rh, group->b)) return -1;
    } else {
        if (!f.sqr(t, point->Z) || !f.sqr(z4, t) || !f.mul(z6, z4, t)) return -1;
        if (!f.mul(t, z4, group->a) || !f.add(rh, rh, t) || !f.mul(rh, rh, point->X)) return -1;
        if (!f.mul(t, group->b, z6) || !f.add(rh, rh, t)) return -1;
    }
    if (!f.sqr(t, point->Y)) return -1;
    return BN_cmp(t, rh) == 0;
}

int vnr_ec_GFp_simple_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx) {
    if (BN_is_zero(a->Z)) return BN_is_zero(b->Z) ? 0 : 1;
    if (BN_is_zero(b->Z)) return 1;
    if (a->Z_is_one && b->Z_is_one) return BN_cmp(a->X, b->X) != 0 || BN_cmp(a->Y, b->Y) != 0;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return -1;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *za = BN_CTX_get(c), *zb = BN_CTX_get(c), *l = BN_CTX_get(c), *rr = BN_CTX_get(c);
    if (rr == nullptr) return -1;
    const field f{group, c};
    // X_a Z_b^2 = X_b Z_a^2 and Y_a Z_b^3 = Y_b Z_a^3.
    if (!f.sqr(zb, b->Z) || !f.sqr(za, a->Z)) return -1;
    if (!f.mul(l, a->X, zb) || !f.mul(rr, b->X, za)) return -1;
    if (BN_cmp(l, rr) != 0) return 1;
    if (!f.mul(zb, zb, b->Z) || !f.mul(za, za, a->Z)) return -1;
    if (!f.mul(l, a->Y, zb) || !f.mul(rr, b->Y, za)) return -1;
    return BN_cmp(l, rr) != 0;
}

int vnr_ec_GFp_simple_make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx) {
    if (point->Z_is_one || BN_is_zero(point->Z)) return 1;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c);
    if (y == nullptr || !vnr_ec_GFp_simple_point_get_affine_coordinates(group, point, x, y, c) ||
        !vnr_ec_GFp_simple_point_set_affine_coordinates(group, point, x, y, c))
        return 0;
    if (!point->Z_is_one) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    return 1;
}

// Affine forms of many points with one inversion (Montgomery's trick:
// prod_i = Z_0 ... Z_i, one inverse of prod_n, then back down the chain).
int vnr_ec_GFp_simple_points_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[], BN_CTX *ctx) {
    if (num == 0) return 1;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *t = BN_CTX_get(c), *inv = BN_CTX_get(c), *z2 = BN_CTX_get(c);
    if (z2 == nullptr) return 0;
    auto **prod = static_cast<BIGNUM **>(VNR_zalloc(num * sizeof(BIGNUM *)));
    if (prod == nullptr) return 0;
    const field f{group, c};
    int ok = 1;
    for (size_t i = 0; ok && i < num; i++) ok = (prod[i] = BN_new()) != nullptr;
    // Points at infinity take part as 1 and are left alone.
    for (size_t i = 0; ok && i < num; i++) {
        const BIGNUM *z = BN_is_zero(points[i]->Z) ? nullptr : points[i]->Z;
        if (z == nullptr) {
            ok = i == 0 ? set_to_one(group, prod[0], c) : BN_copy(prod[i], prod[i - 1]) != nullptr;
        } else {
            ok = i == 0 ? BN_copy(prod[0], z) != nullptr : f.mul(prod[i], prod[i - 1], z);
        }
    }
    ok = ok && group->meth->field_inv(group, inv, prod[num - 1], c);
    for (size_t i = num; ok && i-- > 0;) {
        EC_POINT *p = points[i];
        if (BN_is_zero(p->Z)) continue;
        // inv = 1/(Z_0 ... Z_i); 1/Z_i = inv * prod_{i-1}; inv *= Z_i.
        if (i > 0) {
            ok = f.mul(t, inv, prod[i - 1]) && f.mul(inv, inv, p->Z);
        } else {
            ok = BN_copy(t, inv) != nullptr;
        }
        ok = ok && f.sqr(z2, t) && f.mul(p->X, p->X, z2) && f.mul(z2, z2, t) && f.mul(p->Y, p->Y, z2) &&
             set_to_one(group, p->Z, c);
        if (ok) p->Z_is_one = 1;
    }
    for (size_t i = 0; i < num; i++) BN_clear_free(prod[i]);
    VNR_free(prod);
    return ok;
}

// ---------------------------------------------------------------------------
// Coordinate blinding and the ladder slots
// ---------------------------------------------------------------------------

// (X, Y, Z) and (l^2 X, l^3 Y, l Z) are the same point for any l != 0.
int vnr_ec_GFp_simple_blind_coordinates(const EC_GROUP *group, EC_POINT *p, BN_CTX *ctx) {
    vnr_ec::frame fr(ctx);
    BIGNUM *lambda = BN_CTX_get(ctx), *t = BN_CTX_get(ctx);
    if (t == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    do {
        ERR_place_mark();
        const int drawn = BN_priv_rand_range_ex(lambda, group->field, 0, ctx);
        ERR_unwind_to_mark();
        if (!drawn) return 1;  // no randomness: the point stays unblinded
    } while (BN_is_zero(lambda));
    const field f{group, ctx};
    if (group->meth->field_encode && !group->meth->field_encode(group, lambda, lambda, ctx)) return 0;
    if (!f.mul(p->Z, p->Z, lambda) || !f.sqr(t, lambda) || !f.mul(p->X, p->X, t) || !f.mul(t, t, lambda) ||
        !f.mul(p->Y, p->Y, t))
        return 0;
    p->Z_is_one = 0;
    return 1;
}

namespace {

// The field operations of the ladder slots.  With the Montgomery method
// (the method of every built-in curve) they keep every value at the field's
// word count (fixed top) and run the big numbers' constant-time word
// routines, so no branch or memory index depends on the ladder's secret
// state; with the simple and NIST methods they are the method's own
// operations, whose normalisation of results is not constant time.
struct ladder_field {
    const EC_GROUP *g;
    BN_CTX *c;
    BN_MONT_CTX *mont;  // null: the method's own operations
    int mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const {
        return mont ? bn_mul_mont_fixed_top(r, a, b, mont, c) : g->meth->field_mul(g, r, a, b, c);
    }
    int sqr(BIGNUM *r, const BIGNUM *a) const { return mul(r, a, a); }
    int add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const {
        return mont ? bn_mod_add_fixed_top(r, a, b, g->field) : BN_mod_add_quick(r, a, b, g->field);
    }
    int sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const {
        return mont ? bn_mod_sub_fixed_top(r, a, b, g->field) : BN_mod_sub_quick(r, a, b, g->field);
    }
    int dbl(BIGNUM *r, const BIGNUM *a) const { return add(r, a, a); }
    int shl(BIGNUM *r, const BIGNUM *a, int n) const {
        if (!mont) return BN_mod_lshift_quick(r, a, n, g->field);
        if (!dbl(r, a)) return 0;
        while (--n > 0)
            if (!dbl(r, r)) return 0;
        return 1;
    }
    // r = 1/a: a^(p-2) in constant time, in the internal representation.
    int inv(BIGNUM *r, const BIGNUM *a) const {
        if (!mont) return g->meth->field_inv(g, r, a, c);
        vnr_ec::frame fr(c);
        BIGNUM *t = BN_CTX_get(c), *e = BN_CTX_get(c);
        return e != nullptr && BN_copy(e, g->field) && BN_sub_word(e, 2) && bn_from_mont_fixed_top(t, a, mont, c) &&
               bn_mod_exp_mont_fixed_top(r, t, e, g->field, c, mont) && bn_to_mont_fixed_top(r, r, mont, c);
    }
};

ladder_field ladder_field_of(const EC_GROUP *group, BN_CTX *ctx) {
    // The Montgomery method keeps the context of p in field_data1.
    BN_MONT_CTX *mont = group->meth->field_encode != nullptr && group->field_data1 != nullptr
                            ? static_cast<BN_MONT_CTX *>(group->field_data1)
                            : nullptr;
    return {group, ctx, mont};
}

// Brings a number to exactly the field's word count, its value unchanged.
int fix_width(BIGNUM *a, int words) {
    if (bn_wexpand(a, words) == nullptr) return 0;
    for (int i = a->top; i < words; i++) a->d[i] = 0;
    a->top = words;
    return 1;
}

// Whether a ladder coordinate is zero: a degenerate result (the scalar a
// multiple of the point's order), which the caller sees anyway, so the
// answer is declassified for the memory checker.
bool ladder_is_zero(const BIGNUM *a) {
    int zero = BN_is_zero(a) | vnr_bn_is_word_fixed_top(a, 0);
    vnr::ct::declassify(&zero, sizeof(zero));
    return zero != 0;
}

}  // namespace

// A random l in 1 .. p-1.
static int random_nonzero(const EC_GROUP *group, BIGNUM *l, BN_CTX *ctx) {
    do {
        if (!BN_priv_rand_range_ex(l, group->field, 0, ctx)) return 0;
    } while (BN_is_zero(l));
    return 1;
}

// r = 2p and s = p in x-only projective coordinates (X : Z), x = X/Z, each
// randomised (Izu and Takagi's formulas for the Montgomery ladder on
// short Weierstrass curves).
int vnr_ec_GFp_simple_ladder_pre(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    if (!p->Z_is_one) return 0;
    const ladder_field f = ladder_field_of(group, ctx);
    const BIGNUM *x = p->X;
    if (!f.sqr(s->X, x) || !f.sub(r->X, s->X, group->a) || !f.sqr(r->X, r->X) || !f.mul(s->Y, x, group->b) ||
        !f.shl(s->Y, s->Y, 3) || !f.sub(r->X, r->X, s->Y) || !f.add(s->Z, s->X, group->a) ||
        !f.mul(r->Z, x, s->Z) || !f.add(r->Z, group->b, r->Z) || !f.shl(r->Z, r->Z, 2))
        return 0;
    if (!random_nonzero(group, r->Y, ctx) || !random_nonzero(group, s->Z, ctx)) return 0;
    if (group->meth->field_encode &&
        (!group->meth->field_encode(group, r->Y, r->Y, ctx) || !group->meth->field_encode(group, s->Z, s->Z, ctx)))
        return 0;
    if (!f.mul(r->Z, r->Z, r->Y) || !f.mul(r->X, r->X, r->Y) || !f.mul(s->X, x, s->Z)) return 0;
    r->Z_is_one = 0;
    s->Z_is_one = 0;
    // Every coordinate the swaps exchange at the same width.
    if (f.mont != nullptr) {
        const int words = bn_get_top(group->field);
        for (BIGNUM *v : {r->X, r->Y, r->Z, s->X, s->Y, s->Z})
            if (!fix_width(v, words)) return 0;
    }
    return 1;
}

// s = r + s (differential addition with difference p), r = 2r; one fixed
// sequence of field operations.
int vnr_ec_GFp_simple_ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    vnr_ec::frame fr(ctx);
    BIGNUM *t[7];
    for (BIGNUM *&x : t)
        if ((x = BN_CTX_get(ctx)) == nullptr) return 0;
    BIGNUM *t0 = t[0], *t1 = t[1], *t2 = t[2], *t3 = t[3], *t4 = t[4], *t5 = t[5], *t6 = t[6];
    const ladder_field f = ladder_field_of(group, ctx);
    const BIGNUM *a = group->a, *b = group->b;
    return f.mul(t6, r->X, s->X) && f.mul(t0, r->Z, s->Z) && f.mul(t4, r->X, s->Z) && f.mul(t3, r->Z, s->X) &&
           f.mul(t5, a, t0) && f.add(t5, t6, t5) && f.add(t6, t3, t4) && f.mul(t5, t6, t5) &&
           f.sqr(t0, t0) && f.dbl(t2, b) && f.dbl(t2, t2) && f.mul(t0, t2, t0) && f.dbl(t5, t5) &&
           f.sub(t3, t4, t3) && f.sqr(s->Z, t3) && f.mul(t4, s->Z, p->X) && f.add(t0, t0, t5) &&
           f.sub(s->X, t0, t4) && f.sqr(t4, r->X) && f.sqr(t5, r->Z) && f.mul(t6, t5, a) &&
           f.add(t1, r->X, r->Z) && f.sqr(t1, t1) && f.sub(t1, t1, t4) && f.sub(t1, t1, t5) &&
           f.sub(t3, t4, t6) && f.sqr(t3, t3) && f.mul(t0, t5, t1) && f.mul(t0, t2, t0) && f.sub(r->X, t3, t0) &&
           f.add(t3, t4, t6) && f.sqr(t4, t5) && f.mul(t4, t4, t2) && f.mul(t1, t1, t3) && f.dbl(t1, t1) &&
           f.add(r->Z, t4, t1);
}

// r = the affine point (X2 : Z2) stands for, its y recovered from r, s
// and p (Okeya and Sakurai's y-recovery).
int vnr_ec_GFp_simple_ladder_post(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    if (ladder_is_zero(r->Z)) return EC_POINT_set_to_infinity(group, r);
    if (ladder_is_zero(s->Z)) return EC_POINT_copy(r, p) && EC_POINT_invert(group, r, ctx);
    vnr_ec::frame fr(ctx);
    BIGNUM *t[7];
    for (BIGNUM *&x : t)
        if ((x = BN_CTX_get(ctx)) == nullptr) return 0;
    BIGNUM *t0 = t[0], *t1 = t[1], *t2 = t[2], *t3 = t[3], *t4 = t[4], *t5 = t[5], *t6 = t[6];
    const ladder_field f = ladder_field_of(group, ctx);
    const BIGNUM *a = group->a, *b = group->b;
    if (!(f.dbl(t4, p->Y) && f.mul(t6, r->X, t4) && f.mul(t6, s->Z, t6) && f.mul(t5, r->Z, t6) &&
          f.dbl(t1, b) && f.mul(t1, s->Z, t1) && f.sqr(t3, r->Z) && f.mul(t2, t3, t1) && f.mul(t6, r->Z, a) &&
          f.mul(t1, p->X, r->X) && f.add(t1, t1, t6) && f.mul(t1, s->Z, t1) && f.mul(t0, p->X, r->Z) &&
          f.add(t6, r->X, t0) && f.mul(t6, t6, t1) && f.add(t6, t6, t2) && f.sub(t0, t0, r->X) &&
          f.sqr(t0, t0) && f.mul(t0, t0, s->X) && f.sub(t0, t6, t0) && f.mul(t1, s->Z, t4) && f.mul(t1, t3, t1)))
        return 0;
    if (!f.inv(t1, t1)) return 0;
    if (!f.mul(r->X, t5, t1) || !f.mul(r->Y, t0, t1) || !set_to_one(group, r->Z, ctx)) return 0;
    // The result leaves the ladder in the usual form of the method.
    bn_correct_top_consttime(r->X);
    bn_correct_top_consttime(r->Y);
    r->Z_is_one = 1;
    return 1;
}

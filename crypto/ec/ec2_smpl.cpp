// The binary-field method: curves y^2 + xy = x^3 + a x^2 + b over GF(2^m)
// in polynomial basis with a trinomial or pentanomial reduction polynomial
// (SEC 1, 2.2.2; ANSI X9.62, 5.1.2).  Finite points are kept affine, X = x,
// Y = y, Z = 1; Z = 0 is the point at infinity.  The group law divides in
// the field (SEC 1, 2.2.2); scalar multiplication by one scalar runs the
// Montgomery ladder of ec_mult.cpp with the x-only projective steps of
// Lopez and Dahab ("Fast multiplication on elliptic curves over GF(2^m)
// without precomputation", CHES 1999), whose running points carry random
// projective multipliers.
//
// The ladder slots compute in the fixed-width field of ec2_field.h: the
// running coordinates keep the field's word count throughout (their top
// never follows their value), the steps are one fixed sequence of field
// operations and the final inversion is Fermat's; the two degenerate
// results of the finalisation (a point at infinity) are declassified.  A
// group whose polynomial that field does not take (none of the built-in
// curves) runs the same slots on the big-number layer's GF(2^m)
// arithmetic (crypto/bn/bn_gf2m.cpp), which follows its operands' words
// and indexes a table by their bits, with a blinded inversion.  The point
// addition and doubling branch on special points and run only on public
// scalars (wNAF).
//
// Constant time in the scalar's ladder (key generation, ECDH, ECDSA's k G)
// for the polynomials the fixed-width field takes; variable time in the
// group law (public points) and, for other polynomials, in the ladder too
// (chosen in vnr_ec_GF2m_simple_group_set_curve).

#include "ec2_field.h"
#include "ec_local.h"

#include "dravik/crypto.h"
#include "internal/ct.h"
#include "internal/mem.h"

namespace {

// The words of a field element: ceil(m / word bits).
int element_words(const EC_GROUP *group) { return (group->poly[0] + BN_BITS2 - 1) / BN_BITS2; }

// Grows a coefficient to the field's word count, the words above its value
// zero, so that it takes the same width whatever its value.
int pad_coefficient(const EC_GROUP *group, BIGNUM *v) {
    const int words = element_words(group);
    if (bn_wexpand(v, words) == nullptr) return 0;
    bn_zero_unused_words(v);
    return 1;
}

// The field operations of a group through its slots.
struct field {
    const EC_GROUP *g;
    BN_CTX *c;
    int mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const { return g->meth->field_mul(g, r, a, b, c); }
    int sqr(BIGNUM *r, const BIGNUM *a) const { return g->meth->field_sqr(g, r, a, c); }
    int div(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const { return g->meth->field_div(g, r, a, b, c); }
    int inv(BIGNUM *r, const BIGNUM *a) const { return g->meth->field_inv(g, r, a, c); }
    static int add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) { return BN_GF2m_add(r, a, b); }
};

// Whether a ladder coordinate is zero: a degenerate result (the scalar a
// multiple of the point's order) that the caller sees anyway, so the
// answer is declassified for the memory checker.  The words below top are
// read whatever their values (top is the field's word count in the
// fixed-width ladder).
bool ladder_is_zero(const BIGNUM *a) {
    BN_ULONG acc = 0;
    for (int i = 0; i < a->top; i++) acc |= a->d[i];
    BN_ULONG zero = vnr::ct::mask_zero(acc);
    vnr::ct::declassify(&zero, sizeof(zero));
    return zero != 0;
}

// The ladder's fixed-width field of a group, when its polynomial has one.
bool ladder_field_of(const EC_GROUP *group, vnr_ec2::field &f) {
    if (group->gf2m_fns == nullptr) return false;
    f = vnr_ec2::field{group->poly, bn_get_top(group->field), group->gf2m_fns};
    return true;
}

// A value of public length (the base point's coordinates, b, the random
// multipliers as drawn) as n words.
void load_value(BN_ULONG *e, const BIGNUM *v, int n) {
    for (int i = 0; i < n; i++) e[i] = i < v->top ? v->d[i] : 0;
}

// A running coordinate, n words whatever its value.
void load_running(BN_ULONG *e, const BIGNUM *v, int n) {
    for (int i = 0; i < n; i++) e[i] = v->d[i];
}

int store_running(BIGNUM *v, const BN_ULONG *e, int n) {
    if (bn_wexpand(v, n) == nullptr) return 0;
    for (int i = 0; i < n; i++) v->d[i] = e[i];
    v->top = n;
    v->neg = 0;
    return 1;
}

// A random non-zero element of m bits, for the projective multipliers.
int random_element(const EC_GROUP *group, BIGNUM *r, BN_CTX *ctx) {
    do {
        if (!BN_priv_rand_ex(r, BN_num_bits(group->field) - 1, -1, 0, 0, ctx))
            return 0;
    } while (BN_is_zero(r));
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

// The field, a and b are made and freed as in the prime-field method; the
// wiping finish also resets the exponent list.
static void gf2m_group_clear_finish(EC_GROUP *group) {
    vnr_ec_GFp_simple_group_clear_finish(group);
    for (int &e : group->poly) e = 0;
    group->poly[5] = -1;
    group->gf2m_fns = nullptr;
}

static int gf2m_group_copy(EC_GROUP *dest, const EC_GROUP *src) {
    if (!BN_copy(dest->field, src->field) || !BN_copy(dest->a, src->a) || !BN_copy(dest->b, src->b)) return 0;
    for (int i = 0; i < 6; i++) dest->poly[i] = src->poly[i];
    dest->gf2m_fns = src->gf2m_fns;
    return pad_coefficient(dest, dest->a) && pad_coefficient(dest, dest->b);
}

int vnr_ec_GF2m_simple_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                       BN_CTX *) {
    if (!BN_copy(group->field, p)) return 0;
    // A trinomial or a pentanomial of degree at most 661: three or five
    // terms, and the list's terminator.
    const int terms = BN_GF2m_poly2arr(group->field, group->poly, 6);
    if (terms != 6 && terms != 4) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNSUPPORTED_FIELD, 0);
    // The ladder's fixed-width field, or none (a variable-time ladder) for
    // a polynomial it does not take.
    group->gf2m_fns = vnr_ec2::row_for(group->poly);
    if (!BN_GF2m_mod_arr(group->a, a, group->poly) || !pad_coefficient(group, group->a)) return 0;
    if (!BN_GF2m_mod_arr(group->b, b, group->poly) || !pad_coefficient(group, group->b)) return 0;
    return 1;
}

static int gf2m_group_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *) {
    return (p == nullptr || BN_copy(p, group->field)) && (a == nullptr || BN_copy(a, group->a)) &&
           (b == nullptr || BN_copy(b, group->b));
}

static int gf2m_group_get_degree(const EC_GROUP *group) { return BN_num_bits(group->field) - 1; }

// b != 0: y^2 + xy = x^3 + a x^2 + b is not singular (SEC 1, 3.1.2.2.1).
int vnr_ec_GF2m_simple_group_check_discriminant(const EC_GROUP *group, BN_CTX *ctx) {
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    vnr_ec::frame fr(sc.get());
    BIGNUM *b = BN_CTX_get(sc.get());
    if (b == nullptr || !BN_GF2m_mod_arr(b, group->b, group->poly)) return 0;
    return !BN_is_zero(b);
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

// A point's life cycle, copy and infinity are those of the prime-field
// method (the same three numbers, Z = 0 at infinity).

// Reduces the coordinates into the field, as the prime-field setter
// reduces modulo p, and leaves the curve equation to the public setter.
// The equation reduces as it goes, so it would pass a coordinate of degree
// m or more; the arithmetic would then take such a multiple of the field
// polynomial plus x for a different number than x (the field's zero for a
// non-zero number with no inverse: a doubling that failed without reason).
int vnr_ec_GF2m_simple_point_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                    const BIGNUM *y, BN_CTX *) {
    if (x == nullptr || y == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!BN_GF2m_mod_arr(point->X, x, group->poly) || !BN_GF2m_mod_arr(point->Y, y, group->poly) ||
        !BN_set_word(point->Z, 1))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    BN_set_negative(point->X, 0);
    BN_set_negative(point->Y, 0);
    point->Z_is_one = 1;
    return 1;
}

int vnr_ec_GF2m_simple_point_get_affine_coordinates(const EC_GROUP *, const EC_POINT *point, BIGNUM *x,
                                                    BIGNUM *y, BN_CTX *) {
    if (BN_is_zero(point->Z)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_AT_INFINITY, 0);
    // Only the ladder makes points with another Z, and never lets them out.
    if (!BN_is_one(point->Z)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    if (x != nullptr) {
        if (!BN_copy(x, point->X)) return 0;
        BN_set_negative(x, 0);
    }
    if (y != nullptr) {
        if (!BN_copy(y, point->Y)) return 0;
        BN_set_negative(y, 0);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Field operations
// ---------------------------------------------------------------------------

static int gf2m_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    return BN_GF2m_mod_mul_arr(r, a, b, group->poly, ctx);
}

static int gf2m_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    return BN_GF2m_mod_sqr_arr(r, a, group->poly, ctx);
}

static int gf2m_field_div(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    return BN_GF2m_mod_div(r, a, b, group->field, ctx);
}

int ec_GF2m_simple_field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (!BN_GF2m_mod_inv(r, a, group->field, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CANNOT_INVERT, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

// The affine coordinates of a finite point.
static int affine_of(const EC_GROUP *group, const EC_POINT *p, BIGNUM *x, BIGNUM *y, BN_CTX *ctx) {
    if (p->Z_is_one) return BN_copy(x, p->X) && BN_copy(y, p->Y);
    return EC_POINT_get_affine_coordinates(group, p, x, y, ctx);
}

// r = a + b (SEC 1, 2.2.2): s = (y0 + y1) / (x0 + x1), x2 = s^2 + s + x0 +
// x1 + a; for a doubling s = x + y / x, x2 = s^2 + s + a; y2 = (x1 + x2) s +
// x2 + y1.  The sum goes through the checked public setter.
static int gf2m_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx) {
    if (EC_POINT_is_at_infinity(group, a)) return EC_POINT_copy(r, b);
    if (EC_POINT_is_at_infinity(group, b)) return EC_POINT_copy(r, a);
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x0 = BN_CTX_get(c), *y0 = BN_CTX_get(c), *x1 = BN_CTX_get(c), *y1 = BN_CTX_get(c);
    BIGNUM *x2 = BN_CTX_get(c), *y2 = BN_CTX_get(c), *s = BN_CTX_get(c), *t = BN_CTX_get(c);
    if (t == nullptr) return 0;
    if (!affine_of(group, a, x0, y0, c) || !affine_of(group, b, x1, y1, c)) return 0;
    const field f{group, c};
    if (BN_ucmp(x0, x1) != 0) {
        if (!f.add(t, x0, x1) || !f.add(s, y0, y1) || !f.div(s, s, t) || !f.sqr(x2, s) ||
            !f.add(x2, x2, group->a) || !f.add(x2, x2, s) || !f.add(x2, x2, t))
            return 0;
    } else {
        if (BN_ucmp(y0, y1) != 0 || BN_is_zero(x1)) return EC_POINT_set_to_infinity(group, r);
        if (!f.div(s, y1, x1) || !f.add(s, s, x1) || !f.sqr(x2, s) || !f.add(x2, x2, s) ||
            !f.add(x2, x2, group->a))
            return 0;
    }
    if (!f.add(y2, x1, x2) || !f.mul(y2, y2, s) || !f.add(y2, y2, x2) || !f.add(y2, y2, y1)) return 0;
    return EC_POINT_set_affine_coordinates(group, r, x2, y2, c);
}

static int gf2m_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx) {
    return gf2m_add(group, r, a, a, ctx);
}

// -(x, y) = (x, x + y): the points of order 2 are those with x = 0, which
// the sum leaves alone.  (A point with y = 0 and x != 0 is not its own
// negative on these curves, unlike a prime-field point with y = 0.)
static int gf2m_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx) {
    if (EC_POINT_is_at_infinity(group, point)) return 1;
    if (group->meth->make_affine == nullptr || !group->meth->make_affine(group, point, ctx)) return 0;
    return BN_GF2m_add(point->Y, point->X, point->Y);
}

// y^2 + xy = x^3 + a x^2 + b, evaluated as ((x + a) x + y) x + b + y^2 = 0.
static int gf2m_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx) {
    if (EC_POINT_is_at_infinity(group, point)) return 1;
    if (!point->Z_is_one) return -1;
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return -1;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *lh = BN_CTX_get(c), *y2 = BN_CTX_get(c);
    if (y2 == nullptr) return -1;
    const field f{group, c};
    if (!f.add(lh, point->X, group->a) || !f.mul(lh, lh, point->X) || !f.add(lh, lh, point->Y) ||
        !f.mul(lh, lh, point->X) || !f.add(lh, lh, group->b) || !f.sqr(y2, point->Y) || !f.add(lh, lh, y2))
        return -1;
    return BN_is_zero(lh);
}

static int gf2m_make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx) {
    if (point->Z_is_one || EC_POINT_is_at_infinity(group, point)) return 1;
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c);
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, c)) return 0;
    if (!BN_copy(point->X, x) || !BN_copy(point->Y, y) || !BN_set_word(point->Z, 1)) return 0;
    point->Z_is_one = 1;
    return 1;
}

static int gf2m_points_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[], BN_CTX *ctx) {
    for (size_t i = 0; i < num; i++)
        if (!group->meth->make_affine(group, points[i], ctx)) return 0;
    return 1;
}

// 0 equal, 1 different, -1 error.
static int gf2m_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx) {
    if (EC_POINT_is_at_infinity(group, a)) return EC_POINT_is_at_infinity(group, b) ? 0 : 1;
    if (EC_POINT_is_at_infinity(group, b)) return 1;
    if (a->Z_is_one && b->Z_is_one) return BN_cmp(a->X, b->X) != 0 || BN_cmp(a->Y, b->Y) != 0;
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return -1;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *xa = BN_CTX_get(c), *ya = BN_CTX_get(c), *xb = BN_CTX_get(c), *yb = BN_CTX_get(c);
    if (yb == nullptr || !EC_POINT_get_affine_coordinates(group, a, xa, ya, c) ||
        !EC_POINT_get_affine_coordinates(group, b, xb, yb, c))
        return -1;
    return BN_cmp(xa, xb) != 0 || BN_cmp(ya, yb) != 0;
}

// ---------------------------------------------------------------------------
// The ladder slots and scalar multiplication
// ---------------------------------------------------------------------------

// ---- The ladder on the big-number layer's arithmetic ----------------------
//
// For a polynomial the fixed-width field does not take; the slots below say
// what each step computes.

static int ladder_pre_bn(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    if (!random_element(group, s->Z, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    const field f{group, ctx};
    if (!f.mul(s->X, p->X, s->Z)) return 0;
    if (!random_element(group, r->Y, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    if (!f.sqr(r->Z, p->X) || !f.sqr(r->X, r->Z) || !f.add(r->X, r->X, group->b) || !f.mul(r->Z, r->Z, r->Y) ||
        !f.mul(r->X, r->X, r->Y))
        return 0;
    return 1;
}

static int ladder_step_bn(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    const field f{group, ctx};
    return f.mul(r->Y, r->Z, s->X) && f.mul(s->X, r->X, s->Z) && f.sqr(s->Y, r->Z) && f.sqr(r->Z, r->X) &&
           f.add(s->Z, r->Y, s->X) && f.sqr(s->Z, s->Z) && f.mul(s->X, r->Y, s->X) && f.mul(r->Y, s->Z, p->X) &&
           f.add(s->X, s->X, r->Y) && f.sqr(r->Y, r->Z) && f.mul(r->Z, r->Z, s->Y) && f.sqr(s->Y, s->Y) &&
           f.mul(s->Y, s->Y, group->b) && f.add(r->X, r->Y, s->Y);
}

static int ladder_post_bn(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    vnr_ec::frame fr(ctx);
    BIGNUM *t0 = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx);
    if (t2 == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    const field f{group, ctx};
    if (!(f.mul(t0, r->Z, s->Z) && f.mul(t1, p->X, r->Z) && f.add(t1, r->X, t1) && f.mul(t2, p->X, s->Z) &&
          f.mul(r->Z, r->X, t2) && f.add(t2, t2, s->X) && f.mul(t1, t1, t2) && f.sqr(t2, p->X) &&
          f.add(t2, p->Y, t2) && f.mul(t2, t2, t0) && f.add(t1, t2, t1) && f.mul(t2, p->X, t0) && f.inv(t2, t2) &&
          f.mul(t1, t1, t2) && f.mul(r->X, r->Z, t2) && f.add(t2, p->X, r->X) && f.mul(t2, t2, t1) &&
          f.add(r->Y, p->Y, t2) && BN_set_word(r->Z, 1)))
        return 0;
    r->Z_is_one = 1;
    BN_set_negative(r->X, 0);
    BN_set_negative(r->Y, 0);
    return 1;
}

// ---- The ladder in the fixed-width field --------------------------------
//
// The same steps as the big-number forms above, on n-word arrays: every
// running coordinate (X, Y and Z of r and s) leaves a slot with top = n, so
// the driver's swaps exchange words only.

namespace {

// The arrays of one slot, wiped when it returns.
struct ladder_vars {
    vnr_ec2::elem x, y, b, rx, rz, sx, sz, t0, t1, t2;

    // The base point's coordinates and the running X and Z of r and s.
    void load(const EC_POINT *r, const EC_POINT *s, const EC_POINT *p, int n) {
        load_value(x, p->X, n);
        load_value(y, p->Y, n);
        load_running(rx, r->X, n);
        load_running(rz, r->Z, n);
        load_running(sx, s->X, n);
        load_running(sz, s->Z, n);
    }
};

}  // namespace

static int ladder_pre_fixed(const EC_GROUP *group, const vnr_ec2::field &f, EC_POINT *r, EC_POINT *s,
                            const EC_POINT *p, BN_CTX *ctx) {
    const int n = f.n;
    ladder_vars v{};
    vnr_wipe_guard wipe(&v, sizeof v);
    if (!random_element(group, s->Z, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    if (!random_element(group, r->Y, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    load_value(v.x, p->X, n);
    load_value(v.b, group->b, n);
    load_value(v.sz, s->Z, n);
    load_value(v.t0, r->Y, n);
    f.mul(v.sx, v.x, v.sz);
    f.sqr(v.rz, v.x);
    f.sqr(v.rx, v.rz);
    f.add(v.rx, v.rx, v.b);
    f.mul(v.rz, v.rz, v.t0);
    f.mul(v.rx, v.rx, v.t0);
    for (int i = 0; i < n; i++) v.t1[i] = 0;
    return store_running(r->X, v.rx, n) && store_running(r->Z, v.rz, n) && store_running(r->Y, v.t1, n) &&
           store_running(s->X, v.sx, n) && store_running(s->Z, v.sz, n) && store_running(s->Y, v.t1, n);
}

static int ladder_step_fixed(const EC_GROUP *group, const vnr_ec2::field &f, EC_POINT *r, EC_POINT *s,
                             const EC_POINT *p) {
    const int n = f.n;
    ladder_vars v{};
    vnr_wipe_guard wipe(&v, sizeof v);
    v.load(r, s, p, n);
    load_value(v.b, group->b, n);
    // t0 = r.Y, t1 = s.Y of the big-number form.
    f.mul(v.t0, v.rz, v.sx);
    f.mul(v.sx, v.rx, v.sz);
    f.sqr(v.t1, v.rz);
    f.sqr(v.rz, v.rx);
    f.add(v.sz, v.t0, v.sx);
    f.sqr(v.sz, v.sz);
    f.mul(v.sx, v.t0, v.sx);
    f.mul(v.t0, v.sz, v.x);
    f.add(v.sx, v.sx, v.t0);
    f.sqr(v.t0, v.rz);
    f.mul(v.rz, v.rz, v.t1);
    f.sqr(v.t1, v.t1);
    f.mul(v.t1, v.t1, v.b);
    f.add(v.rx, v.t0, v.t1);
    return store_running(r->X, v.rx, n) && store_running(r->Z, v.rz, n) && store_running(s->X, v.sx, n) &&
           store_running(s->Z, v.sz, n);
}

// The finalisation after the degenerate cases: x = 0 (a point of order 2)
// has no inverse of x Z1 Z2, as in the big-number form.
static int ladder_post_fixed(const vnr_ec2::field &f, EC_POINT *r, EC_POINT *s, const EC_POINT *p) {
    const int n = f.n;
    ladder_vars v{};
    vnr_wipe_guard wipe(&v, sizeof v);
    v.load(r, s, p, n);
    if (f.zero_mask(v.x)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CANNOT_INVERT, 0);
    f.mul(v.t0, v.rz, v.sz);
    f.mul(v.t1, v.x, v.rz);
    f.add(v.t1, v.rx, v.t1);
    f.mul(v.t2, v.x, v.sz);
    f.mul(v.rz, v.rx, v.t2);
    f.add(v.t2, v.t2, v.sx);
    f.mul(v.t1, v.t1, v.t2);
    f.sqr(v.t2, v.x);
    f.add(v.t2, v.y, v.t2);
    f.mul(v.t2, v.t2, v.t0);
    f.add(v.t1, v.t2, v.t1);
    f.mul(v.t2, v.x, v.t0);
    f.inv(v.t2, v.t2);
    f.mul(v.t1, v.t1, v.t2);
    f.mul(v.rx, v.rz, v.t2);
    f.add(v.t2, v.x, v.rx);
    f.mul(v.t2, v.t2, v.t1);
    f.add(v.t2, v.y, v.t2);
    if (!store_running(r->X, v.rx, n) || !store_running(r->Y, v.t2, n) || !BN_set_word(r->Z, 1)) return 0;
    // The result leaves the ladder in the usual form of the method.
    bn_correct_top_consttime(r->X);
    bn_correct_top_consttime(r->Y);
    r->Z_is_one = 1;
    return 1;
}

// s = p and r = 2p in (X : Z) form, x = X / Z, each with its own random
// non-zero multiplier: 2(x : 1) = (x^4 + b : x^2).
int ec_GF2m_simple_ladder_pre(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    if (!p->Z_is_one) return 0;
    vnr_ec2::field f{};
    const int ok = ladder_field_of(group, f) ? ladder_pre_fixed(group, f, r, s, p, ctx)
                                             : ladder_pre_bn(group, r, s, p, ctx);
    if (!ok) return 0;
    s->Z_is_one = 0;
    r->Z_is_one = 0;
    return 1;
}

// s = r + s (x-only differential addition, the difference being p) and r =
// 2r, in one fixed sequence (Lopez and Dahab, Madd and Mdouble):
//   Z3 = (X1 Z2 + X2 Z1)^2, X3 = x Z3 + X1 Z2 X2 Z1;
//   Z1' = X1^2 Z1^2, X1' = X1^4 + b Z1^4.
int ec_GF2m_simple_ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    vnr_ec2::field f{};
    return ladder_field_of(group, f) ? ladder_step_fixed(group, f, r, s, p) : ladder_step_bn(group, r, s, p, ctx);
}

// r = the affine point R = (X1 : Z1) stands for, with S = (X2 : Z2) = R + p
// (Lopez and Dahab, Mxy): x3 = X1 / Z1, y3 = (x + x3) [(X1 + x Z1)(X2 + x
// Z2) + (x^2 + y) Z1 Z2] / (x Z1 Z2) + y.
int ec_GF2m_simple_ladder_post(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx) {
    if (ladder_is_zero(r->Z)) return EC_POINT_set_to_infinity(group, r);
    if (ladder_is_zero(s->Z)) {
        if (!EC_POINT_copy(r, p) || !EC_POINT_invert(group, r, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        return 1;
    }
    vnr_ec2::field f{};
    return ladder_field_of(group, f) ? ladder_post_fixed(f, r, s, p) : ladder_post_bn(group, r, s, p, ctx);
}

// One scalar: the ladder; a generator scalar and one point (ECDSA
// verification): two ladders and an addition; more points, or a group
// without order or cofactor: interleaved wNAF.
int ec_GF2m_simple_points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                              const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    if (num > 1 || BN_is_zero(group->order) || BN_is_zero(group->cofactor))
        return vnr_ec_wNAF_mul(group, r, scalar, num, points, scalars, ctx);
    if (num == 0) {
        if (scalar == nullptr) return EC_POINT_set_to_infinity(group, r);
        return vnr_ec_scalar_mul_ladder(group, r, scalar, nullptr, ctx);
    }
    if (scalar == nullptr) return vnr_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx);
    struct point_owner {
        EC_POINT *p;
        ~point_owner() { EC_POINT_free(p); }
    } t{EC_POINT_new(group)};
    if (t.p == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    return vnr_ec_scalar_mul_ladder(group, t.p, scalar, nullptr, ctx) &&
           vnr_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx) && EC_POINT_add(group, r, r, t.p, ctx);
}

// ---------------------------------------------------------------------------
// The method
// ---------------------------------------------------------------------------

namespace {

constexpr EC_METHOD kGF2m = [] {
    EC_METHOD m{};
    m.flags = EC_METHOD_DEFAULT_OCT;
    m.field_type = vnr_ec::kCharacteristicTwoField;
    m.group_init = vnr_ec_GFp_simple_group_init;
    m.group_finish = vnr_ec_GFp_simple_group_finish;
    m.group_clear_finish = gf2m_group_clear_finish;
    m.group_copy = gf2m_group_copy;
    m.group_set_curve = vnr_ec_GF2m_simple_group_set_curve;
    m.group_get_curve = gf2m_group_get_curve;
    m.group_get_degree = gf2m_group_get_degree;
    m.group_order_bits = vnr_ec_group_simple_order_bits;
    m.group_check_discriminant = vnr_ec_GF2m_simple_group_check_discriminant;
    m.point_init = vnr_ec_GFp_simple_point_init;
    m.point_finish = vnr_ec_GFp_simple_point_finish;
    m.point_clear_finish = vnr_ec_GFp_simple_point_clear_finish;
    m.point_copy = vnr_ec_GFp_simple_point_copy;
    m.point_set_to_infinity = vnr_ec_GFp_simple_point_set_to_infinity;
    m.point_set_affine_coordinates = vnr_ec_GF2m_simple_point_set_affine_coordinates;
    m.point_get_affine_coordinates = vnr_ec_GF2m_simple_point_get_affine_coordinates;
    m.add = gf2m_add;
    m.dbl = gf2m_dbl;
    m.invert = gf2m_invert;
    m.is_at_infinity = vnr_ec_GFp_simple_is_at_infinity;
    m.is_on_curve = gf2m_is_on_curve;
    m.point_cmp = gf2m_cmp;
    m.make_affine = gf2m_make_affine;
    m.points_make_affine = gf2m_points_make_affine;
    m.mul = ec_GF2m_simple_points_mul;
    m.field_mul = gf2m_field_mul;
    m.field_sqr = gf2m_field_sqr;
    m.field_div = gf2m_field_div;
    m.field_inv = ec_GF2m_simple_field_inv;
    m.ladder_pre = ec_GF2m_simple_ladder_pre;
    m.ladder_step = ec_GF2m_simple_ladder_step;
    m.ladder_post = ec_GF2m_simple_ladder_post;
    vnr_ec::set_key_slots(m);
    return m;
}();

}  // namespace

extern "C" const EC_METHOD *EC_GF2m_simple_method(void) { return &kGF2m; }

// Scalar multiplication: the Montgomery ladder for one secret scalar, the
// interleaved wNAF multiplication for everything else ("Guide to Elliptic
// Curve Cryptography", algorithms 3.36 and 3.51), and the shared table of
// generator multiples.
//
// Secret-dependent branches and memory indexes: none in the ladder
// (vnr_ec_scalar_mul_ladder): the scalar is padded to a fixed bit length
// with masked swaps, the loop runs a fixed count of steps and the bits act
// only through BN_consttime_swap and masked flag updates.  The one
// exception is the reduction of a scalar that is negative or longer than
// order * cofactor, which callers never pass for a key.  The wNAF path
// branches on the digits and indexes its tables by them; it runs only on
// public scalars (verification, group checks) or several terms.

#include "ec_local.h"

#include "internal/ct.h"
#if defined(__x86_64__)
#include "ecp_x86.h"
#include "ecp_x86_ord.h"
#endif

#include <cstring>

namespace {

// Window width by scalar bits.
size_t window_bits(int b) {
    // A width of w means a table of 2^(w-1) odd multiples. A 256-bit scalar gets w = 3 and the
    // four points P, 3P, 5P, 7P; a 384-bit one gets w = 4 and eight points. Below 20 bits w is 1
    // and P alone is enough.
    return b >= 2000 ? 6 : b >= 800 ? 5 : b >= 300 ? 4 : b >= 70 ? 3 : b >= 20 ? 2 : 1;
}

// Swaps a and b when cond is 1, in constant time over the field's words.
void point_swap(BN_ULONG cond, EC_POINT *a, EC_POINT *b, int words) {
    // All the coordinates must have at least this many words allocated, because the swap covers
    // the fixed count and not the words in use. The ladder expands them before its first swap.
    BN_consttime_swap(cond, a->X, b->X, words);
    BN_consttime_swap(cond, a->Y, b->Y, words);
    BN_consttime_swap(cond, a->Z, b->Z, words);
    // The flags travel with the coordinates without a branch: t is 1 only when cond is 1 and the
    // flags differ. With flags 1 and 0 and cond 1, t is 1 and they become 0 and 1; with cond 0
    // nothing changes. This relies on both flags being 0 or 1.
    const int t = (a->Z_is_one ^ b->Z_is_one) & static_cast<int>(cond);
    a->Z_is_one ^= t;
    b->Z_is_one ^= t;
}

// Owns one point. Setting clear picks the wiping free, for a point whose coordinates depend on a
// secret.
struct point_guard {
    EC_POINT *p = nullptr;
    bool clear = false;
    ~point_guard() {
        if (clear)
            EC_POINT_clear_free(p);
        else
            EC_POINT_free(p);
    }
};

}  // namespace

const vnr_ec_fast_table &vnr_ec_fast_rows(void) {
    // Rows run from the most CPU capabilities required to none. The last asks for nothing and
    // holds null functions, so the table has a row on every platform; the layout is checked at
    // compile time.
    static constexpr vnr_ec_fast_table kRows = {
#if defined(__x86_64__)
        {VNR_CAP_X86_BMI2 | VNR_CAP_X86_AVX2,
         {vnr_ec_x86_p256_mul_avx2, vnr_ec_x86_p384_mul_avx2,
          {vnr_ec_x86_p256_ord_inverse, vnr_ec_x86_p256_ord_sign_s},
          {vnr_ec_x86_p384_ord_inverse, vnr_ec_x86_p384_ord_sign_s}, vnr_ec_x86_p521_mul_avx2,
          {vnr_ec_x86_p521_ord_inverse, vnr_ec_x86_p521_ord_sign_s}},
         "x86-64 mulx, avx2 tables"},
        {VNR_CAP_X86_BMI2,
         {vnr_ec_x86_p256_mul, vnr_ec_x86_p384_mul, {vnr_ec_x86_p256_ord_inverse, vnr_ec_x86_p256_ord_sign_s},
          {vnr_ec_x86_p384_ord_inverse, vnr_ec_x86_p384_ord_sign_s}, vnr_ec_x86_p521_mul,
          {vnr_ec_x86_p521_ord_inverse, vnr_ec_x86_p521_ord_sign_s}},
         "x86-64 mulx"},
#endif
        {0, {nullptr, nullptr, {nullptr, nullptr}, {nullptr, nullptr}, nullptr, {nullptr, nullptr}}, "generic"},
    };
    static_assert(vnr::impl_table_ok(kRows));
    return kRows;
}

// Sets r to scalar times point, or times the group's generator when point is null. Throughout the
// loop r and s hold two neighbouring multiples mP and (m+1)P, in an order tracked by pbit, so
// their difference is always p. Returns 1, or 0 with an error raised.
int vnr_ec_scalar_mul_ladder(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, const EC_POINT *point,
                             BN_CTX *ctx) {
    if (point != nullptr && EC_POINT_is_at_infinity(group, point)) return EC_POINT_set_to_infinity(group, r);
    // The fixed step count is the bit length of order * cofactor. If either were zero, there would
    // be no length to pad the scalar to.
    if (BN_is_zero(group->order)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNKNOWN_ORDER, 0);
    if (BN_is_zero(group->cofactor)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNKNOWN_COFACTOR, 0);
    vnr_ec::frame fr(ctx);
    // s ends up holding a multiple next to the secret result, so it is wiped when freed. p is just
    // a copy of the input point.
    point_guard p, s{nullptr, true};
    if ((p.p = EC_POINT_new(group)) == nullptr || (s.p = EC_POINT_new(group)) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    const EC_POINT *base = point != nullptr ? point : group->generator;
    if (base == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR, 0);
    // Working on a copy lets make_affine rewrite the coordinates without touching the caller's
    // point, and keeps the base intact if r is that same point.
    if (!EC_POINT_copy(p.p, base)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    for (EC_POINT *q : {p.p, r, s.p}) {
        BN_set_flags(q->X, BN_FLG_CONSTTIME);
        BN_set_flags(q->Y, BN_FLG_CONSTTIME);
        BN_set_flags(q->Z, BN_FLG_CONSTTIME);
    }
    BIGNUM *c = BN_CTX_get(ctx), *lambda = BN_CTX_get(ctx), *k = BN_CTX_get(ctx);
    // Testing the last of the three is enough, since once BN_CTX_get fails the later calls fail
    // too.
    if (k == nullptr || !BN_mul(c, group->order, group->cofactor, ctx))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    // k and lambda go back to the context's pool, so they are cleared on every way out from here.
    // As wipe is declared after the frame, it is destroyed first, while the numbers are still
    // held.
    struct wipe_pair {
        BIGNUM *a, *b;
        ~wipe_pair() {
            BN_clear(a);
            BN_clear(b);
        }
    } wipe{k, lambda};
    const int cardinality_bits = BN_num_bits(c);
    // Both k and c are below 2^b, with b the bit length of c, so k + 2c stays below 2^(b+2). Two
    // spare words hold that growth even when c fills its top word.
    const int words = bn_get_top(c) + 2;
    if (!bn_wexpand(k, words) || !bn_wexpand(lambda, words) || !bn_wexpand(c, words) || !BN_copy(k, scalar))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    BN_set_flags(k, BN_FLG_CONSTTIME);
    // Whether the scalar is negative or longer than c: never so for the
    // scalar of a key, and told by the time of the reduction anyway.
    int too_long = (BN_num_bits(k) > cardinality_bits) | BN_is_negative(k);
    vnr::ct::declassify(&too_long, sizeof(too_long));
    if (too_long && !BN_nnmod(k, k, c, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    // k' = k + c or k + 2c, whichever has bit b set (and none above), in
    // word arithmetic over a fixed count of words: lambda = k + c,
    // k = lambda + c, then the swap under bit b of lambda.
    for (BIGNUM *v : {k, c}) {
        // k may have been reduced since the first expansion, so its room is made sure of again
        // before raw words are written. Zeroing the words above top and forcing top to the fixed
        // count hides the scalar's real length from the additions.
        if (bn_wexpand(v, words) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
        for (int i = v->top; i < words; i++) v->d[i] = 0;
        v->top = words;
    }
    lambda->top = words;
    lambda->neg = 0;
    BN_set_flags(lambda, BN_FLG_CONSTTIME);
    // The carries out can be dropped, because both sums fit in the spare words.
    bn_add_words(lambda->d, k->d, c->d, words);
    bn_add_words(k->d, lambda->d, c->d, words);
    // Take c = 13, so b = 4. For k = 5, lambda is 18, which has bit 4 set, and the swap puts it in
    // k. For k = 1, lambda is 14 without bit 4, so k keeps 27. Adding multiples of c leaves the
    // product unchanged for points whose order divides c.
    const BN_ULONG kbit_f = static_cast<BN_ULONG>(BN_is_bit_set(lambda, cardinality_bits));
    BN_consttime_swap(kbit_f, k, lambda, words);
    // c drops its leading zero words again, while k keeps the fixed count for the bit reads in the
    // loop.
    bn_correct_top(c);
    const int field_top = bn_get_top(group->field);
    // point_swap moves field_top words per coordinate, even for a coordinate whose value is
    // shorter, so the room must exist beforehand.
    for (EC_POINT *q : {s.p, r, p.p}) {
        if (!bn_wexpand(q->X, field_top) || !bn_wexpand(q->Y, field_top) || !bn_wexpand(q->Z, field_top))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    }
    // p is handed to the ladder hooks as the constant difference of r and s, with Z = 1 from here
    // on. A method that has no make_affine can take only a base that is already affine.
    if (!p.p->Z_is_one &&
        (group->meth->make_affine == nullptr || !group->meth->make_affine(group, p.p, ctx)))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // Bit b of k is known to be set, so it is consumed here: without a hook, s becomes P and r
    // becomes 2P. The loop can then start at bit b - 1.
    if (group->meth->ladder_pre ? !group->meth->ladder_pre(group, r, s.p, p.p, ctx)
                                : (!EC_POINT_copy(s.p, p.p) || !EC_POINT_dbl(group, r, s.p, ctx)))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_LADDER_PRE_FAILURE, 0);
    // pbit is 1 while the wanted multiple sits in s and its successor in r, which is the state
    // just set up.
    BN_ULONG pbit = 1;
    for (int i = cardinality_bits - 1; i >= 0; i--) {
        // Swapping on the change between two bits merges the swap back after one step with the
        // swap before the next. For k = 18 (binary 10010) the wanted multiple goes from P to 2P,
        // 4P, 9P and 18P.
        const BN_ULONG kbit = static_cast<BN_ULONG>(BN_is_bit_set(k, i)) ^ pbit;
        point_swap(kbit, r, s.p, field_top);
        // The sum must come before the doubling, because it needs the old r. It gives the odd
        // neighbour 2m + 1 in s, and r is then doubled in place.
        if (group->meth->ladder_step ? !group->meth->ladder_step(group, r, s.p, p.p, ctx)
                                     : (!EC_POINT_add(group, s.p, r, s.p, ctx) || !EC_POINT_dbl(group, r, r, ctx)))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_LADDER_STEP_FAILURE, 0);
        pbit ^= kbit;
    }
    // If the last bit was 1 the result is still in s; this brings it to r before the optional hook
    // finishes the coordinates.
    point_swap(pbit, r, s.p, field_top);
    if (group->meth->ladder_post && !group->meth->ladder_post(group, r, s.p, p.p, ctx))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_LADDER_POST_FAILURE, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// The table of generator multiples
// ---------------------------------------------------------------------------

EC_PRE_COMP *vnr_ec_pre_comp_dup(EC_PRE_COMP *pre) {
    // No points are copied: both holders share one table and each must release its own reference.
    // Null passes through.
    if (pre != nullptr) pre->references.up();
    return pre;
}

void vnr_ec_pre_comp_free(EC_PRE_COMP *pre) {
    // Only the holder that drops the last reference goes on to free the points.
    if (pre == nullptr || pre->references.down() > 0) return;
    if (pre->points != nullptr) {
        for (EC_POINT **p = pre->points; *p != nullptr; p++) EC_POINT_free(*p);
        VNR_free(pre->points);
    }
    VNR_free(pre);
}

int vnr_ec_wNAF_have_precompute_mult(const EC_GROUP *group) {
    return group->pre_comp_type == VNR_EC_PCT_WNAF && group->pre_comp != nullptr;
}

namespace {

// A null-terminated array of points, freed with its points.
struct point_array {
    // Owned until release() is called.
    EC_POINT **v = nullptr;
    ~point_array() {
        if (v == nullptr) return;
        for (EC_POINT **p = v; *p != nullptr; p++) EC_POINT_free(*p);
        VNR_free(v);
    }
    bool make(const EC_GROUP *group, size_t n) {
        // One extra zeroed slot ends the array from the start, so if a later point fails to
        // allocate, the destructor stops at the first null and frees just those made.
        v = static_cast<EC_POINT **>(VNR_zalloc((n + 1) * sizeof(EC_POINT *)));
        if (v == nullptr) return false;
        for (size_t i = 0; i < n; i++)
            if ((v[i] = EC_POINT_new(group)) == nullptr) return false;
        return true;
    }
    EC_POINT **release() {
        EC_POINT **t = v;
        v = nullptr;
        return t;
    }
};

}  // namespace

// Builds the table that vnr_ec_wNAF_mul uses for the generator G: block i holds the odd multiples
// 1, 3, ..., 2^w - 1 of 2^(8i) G. The old table is dropped first, so a failure leaves the group
// without one.
int vnr_ec_wNAF_precompute_mult(EC_GROUP *group, BN_CTX *ctx) {
    vnr_ec_group_pre_comp_free(group);
    auto *pre = static_cast<EC_PRE_COMP *>(VNR_zalloc(sizeof(EC_PRE_COMP)));
    if (pre == nullptr) return 0;
    pre->group = group;
    // The block size of 8 is also built into the numblocks formula and the doublings below, so the
    // three must change together.
    pre->blocksize = 8;
    pre->w = 4;
    pre->references.init(1);
    // Frees the unfinished table on an early return. The struct was zeroed, so a null points field
    // is simply passed over.
    struct pre_guard {
        EC_PRE_COMP *p;
        ~pre_guard() { vnr_ec_pre_comp_free(p); }
    } pg{pre};
    const EC_POINT *generator = group->generator;
    if (generator == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR, 0);
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return 0;
    vnr_ec::frame fr(sc.get());
    if (group->order == nullptr || BN_is_zero(group->order)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNKNOWN_ORDER, 0);
    const int bits = BN_num_bits(group->order);
    size_t w = window_bits(bits);
    if (w < 4) w = 4;
    // A 256-bit order has w raised from 3 to 4 and gives 32 blocks of 8 points, 256 in all.
    const size_t numblocks = (static_cast<size_t>(bits) + 7) / 8;
    const size_t per_block = size_t{1} << (w - 1);
    const size_t num = numblocks * per_block;
    point_array points;
    if (!points.make(group, num)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    point_guard tmp, base;
    if ((tmp.p = EC_POINT_new(group)) == nullptr || (base.p = EC_POINT_new(group)) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    if (!EC_POINT_copy(base.p, generator)) return 0;
    EC_POINT **var = points.v;
    for (size_t i = 0; i < numblocks; i++) {
        // tmp holds twice the base, the step between neighbouring odd multiples.
        if (!EC_POINT_dbl(group, tmp.p, base.p, sc.get()) || !EC_POINT_copy(*var++, base.p)) return 0;
        for (size_t j = 1; j < per_block; j++, var++)
            if (!EC_POINT_add(group, *var, tmp.p, *(var - 1), sc.get())) return 0;
        // tmp is already 2 base, so one doubling gives 2^2 base and six more reach 2^8. After the
        // last block no further base is needed.
        if (i + 1 < numblocks) {
            // base = 2^8 base.
            if (!EC_POINT_dbl(group, base.p, tmp.p, sc.get())) return 0;
            for (int k = 0; k < 6; k++)
                if (!EC_POINT_dbl(group, base.p, base.p, sc.get())) return 0;
        }
    }
    // A method without points_make_affine gets no table at all.
    if (group->meth->points_make_affine == nullptr ||
        !group->meth->points_make_affine(group, num, points.v, sc.get()))
        return 0;
    pre->numblocks = numblocks;
    pre->w = w;
    pre->num = num;
    // Ownership moves in two steps: the points go from the local array to pre, then pre goes to
    // the group. Clearing pg.p at the end keeps the guard from dropping the group's reference.
    pre->points = points.release();
    group->pre_comp_type = VNR_EC_PCT_WNAF;
    group->pre_comp = pre;
    pg.p = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------
// Interleaved wNAF
// ---------------------------------------------------------------------------

namespace {

// The per-term arrays of one multiplication, freed on every way out.
struct wnaf_state {
    // Window width of each term, which fixes both its digits and the size of its table.
    size_t *wsize = nullptr;
    size_t *wnaf_len = nullptr;
    signed char **wnaf = nullptr;  // null-terminated
    // Where each term's table starts, inside val or inside the shared generator table. These are
    // borrowed, so the destructor frees the outer array and not the points.
    EC_POINT ***val_sub = nullptr;
    EC_POINT **val = nullptr;  // null-terminated, owned
    size_t terms = 0;
    ~wnaf_state() {
        if (wnaf != nullptr) {
            for (signed char **w = wnaf; *w != nullptr; w++) VNR_free(*w);
            VNR_free(wnaf);
        }
        if (val != nullptr) {
            for (EC_POINT **v = val; *v != nullptr; v++) EC_POINT_free(*v);
            VNR_free(val);
        }
        VNR_free(wsize);
        VNR_free(wnaf_len);
        VNR_free(val_sub);
    }
};

}  // namespace

// Sets r to scalar * G plus the sum of scalars[i] * points[i]; a null scalar leaves out the G
// term. All terms share one chain of doublings, and each adds table points where its digits are
// not zero. Returns 1 on success, 0 on failure.
int vnr_ec_wNAF_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
                    const BIGNUM *scalars[], BN_CTX *ctx) {
    // A built-in P-256 or P-384 group's dedicated row, for the calls it
    // takes.
    if (group->fast_mul != nullptr) {
        // A negative result means the row declines this call and the general code goes on; 0 and 1
        // are final.
        const int done = group->fast_mul(group, r, scalar, num, points, scalars, ctx);
        if (done >= 0) return done;
    }
    // The ladder needs both values, so without them a single term falls through to wNAF. The order
    // is recognised by its pointer and not by its value: a multiplication by group->order itself
    // takes the wNAF path, a copy of it the ladder.
    if (!BN_is_zero(group->order) && !BN_is_zero(group->cofactor)) {
        // One secret scalar: the constant-time ladder.
        if (scalar != nullptr && num == 0 && scalar != group->order)
            return vnr_ec_scalar_mul_ladder(group, r, scalar, nullptr, ctx);
        if (scalar == nullptr && num == 1 && scalars[0] != group->order)
            return vnr_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx);
    }
    const EC_POINT *generator = nullptr;
    const EC_PRE_COMP *pre = nullptr;
    size_t numblocks = 0, num_scalar = 0, blocksize = 0;
    if (scalar != nullptr) {
        generator = group->generator;
        if (generator == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR, 0);
        pre = group->pre_comp_type == VNR_EC_PCT_WNAF ? group->pre_comp : nullptr;
        // The table's first point is 1 * G. If it differs from the current generator, the table
        // was built for another one and is ignored.
        if (pre != nullptr && pre->numblocks != 0 && EC_POINT_cmp(group, generator, pre->points[0], ctx) == 0) {
            blocksize = pre->blocksize;
            // wNAF can be one digit longer than the scalar, hence the + 1. A 256-bit scalar gives
            // 33 blocks, cut to the 32 of a table for a 256-bit order.
            numblocks = static_cast<size_t>(BN_num_bits(scalar)) / blocksize + 1;
            if (numblocks > pre->numblocks) numblocks = pre->numblocks;
            if (pre->num != pre->numblocks * (size_t{1} << (pre->w - 1)))
                VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
        } else {
            pre = nullptr;
            // Without a usable table the generator becomes one more ordinary term, stored at index
            // num.
            numblocks = 1;
            num_scalar = 1;
        }
    }
    size_t totalnum = num + numblocks;
    wnaf_state st;
    // These sizes are an upper limit: totalnum may shrink below but does not grow.
    st.wsize = static_cast<size_t *>(VNR_zalloc(totalnum * sizeof(size_t)));
    st.wnaf_len = static_cast<size_t *>(VNR_zalloc(totalnum * sizeof(size_t)));
    st.wnaf = static_cast<signed char **>(VNR_zalloc((totalnum + 1) * sizeof(signed char *)));
    st.val_sub = static_cast<EC_POINT ***>(VNR_zalloc(totalnum * sizeof(EC_POINT **)));
    if (!st.wsize || !st.wnaf_len || !st.wnaf || !st.val_sub) return 0;
    size_t num_val = 0, max_len = 0;
    for (size_t i = 0; i < num + num_scalar; i++) {
        const BIGNUM *k = i < num ? scalars[i] : scalar;
        st.wsize[i] = window_bits(BN_num_bits(k));
        num_val += size_t{1} << (st.wsize[i] - 1);
        st.wnaf[i + 1] = nullptr;
        st.wnaf[i] = bn_compute_wNAF(k, static_cast<int>(st.wsize[i]), &st.wnaf_len[i]);
        if (st.wnaf[i] == nullptr) return 0;
        if (st.wnaf_len[i] > max_len) max_len = st.wnaf_len[i];
    }
    if (pre != nullptr) {
        // The generator's digits, cut into blocks of 8 whose tables carry
        // the factor 2^(8i).
        size_t tmp_len = 0;
        st.wsize[num] = pre->w;
        signed char *tmp = bn_compute_wNAF(scalar, static_cast<int>(pre->w), &tmp_len);
        if (tmp == nullptr) return 0;
        // Another term already needs at least this many doublings, so splitting would save
        // nothing. The digits stay whole and use block 0, and st takes over tmp.
        if (tmp_len <= max_len) {
            numblocks = 1;
            totalnum = num + 1;
            st.wnaf[num] = tmp;
            st.wnaf[num + 1] = nullptr;
            st.wnaf_len[num] = tmp_len;
            st.val_sub[num] = pre->points;
        } else {
            // With 4 blocks reserved and just 24 digits, 3 blocks are enough.
            if (tmp_len < numblocks * blocksize) numblocks = (tmp_len + blocksize - 1) / blocksize;
            if (numblocks > pre->numblocks) {
                VNR_free(tmp);
                VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
            }
            totalnum = num + numblocks;
            const signed char *pp = tmp;
            size_t left = tmp_len;
            for (size_t i = num; i < totalnum; i++) {
                // The last block takes whatever is left, which can exceed 8: 257 digits over 32
                // blocks leave 9 for the last. The generator then needs 9 rounds instead of 257.
                const size_t len = i < totalnum - 1 ? blocksize : left;
                if (len > left) {
                    VNR_free(tmp);
                    VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
                }
                st.wsize[i] = pre->w;
                st.wnaf_len[i] = len;
                st.wnaf[i + 1] = nullptr;
                // At least one byte is requested, as an allocation of zero bytes may return null
                // and look like a failure.
                st.wnaf[i] = static_cast<signed char *>(VNR_alloc(len ? len : 1));
                if (st.wnaf[i] == nullptr) {
                    VNR_free(tmp);
                    return 0;
                }
                memcpy(st.wnaf[i], pp, len);
                pp += len;
                left -= len;
                if (len > max_len) max_len = len;
                st.val_sub[i] = pre->points + (i - num) * (size_t{1} << (pre->w - 1));
                if (*st.val_sub[i] == nullptr) {
                    VNR_free(tmp);
                    VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
                }
            }
            VNR_free(tmp);
        }
    }
    // The odd multiples P, 3P, ..., (2^w - 1)P of every ordinary term.
    point_array vals;
    if (!vals.make(group, num_val)) return 0;
    // st takes the points once all are allocated; until then vals frees a partial array.
    st.val = vals.release();
    EC_POINT **v = st.val;
    for (size_t i = 0; i < num + num_scalar; i++) {
        st.val_sub[i] = v;
        v += size_t{1} << (st.wsize[i] - 1);
    }
    if (static_cast<size_t>(v - st.val) != num_val) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    point_guard tmp;
    if ((tmp.p = EC_POINT_new(group)) == nullptr) return 0;
    for (size_t i = 0; i < num + num_scalar; i++) {
        EC_POINT **sub = st.val_sub[i];
        if (!EC_POINT_copy(sub[0], i < num ? points[i] : generator)) return 0;
        // With w = 1 the digits are 0, 1 and -1, so P alone serves and the doubling is skipped.
        if (st.wsize[i] > 1) {
            if (!EC_POINT_dbl(group, tmp.p, sub[0], ctx)) return 0;
            for (size_t j = 1; j < (size_t{1} << (st.wsize[i] - 1)); j++)
                if (!EC_POINT_add(group, sub[j], sub[j - 1], tmp.p, ctx)) return 0;
        }
    }
    if (group->meth->points_make_affine == nullptr ||
        !group->meth->points_make_affine(group, num_val, st.val, ctx))
        return 0;
    // r is not written before this loop, and the input points were copied into the tables, so on
    // this path r may be one of them. Until the first nonzero digit r holds no usable value and
    // the flag stands for infinity.
    bool r_is_at_infinity = true, r_is_inverted = false;
    for (size_t k = max_len; k-- > 0;) {
        if (!r_is_at_infinity && !EC_POINT_dbl(group, r, r, ctx)) return 0;
        for (size_t i = 0; i < totalnum; i++) {
            // Shorter terms join once k falls inside their digits.
            if (st.wnaf_len[i] <= k) continue;
            const int digit = st.wnaf[i][k];
            if (digit == 0) continue;
            const bool negative = digit < 0;
            // Nonzero digits are odd, so halving the size gives the table index: 7 and -7 both
            // give 3, the slot of 7P.
            const size_t idx = static_cast<size_t>(negative ? -digit : digit) >> 1;
            // Instead of negating table points, r is negated when the sign of the digits changes.
            // For digits 3, 0, 0, -1 from the top, r grows to 24P, turns into -24P, gets P added
            // to make -23P, and the last inversion gives 23P.
            if (negative != r_is_inverted) {
                if (!r_is_at_infinity && !EC_POINT_invert(group, r, ctx)) return 0;
                r_is_inverted = !r_is_inverted;
            }
            if (r_is_at_infinity) {
                // The first point is copied, as there is nothing to add to yet, and its
                // coordinates are blinded before the doublings and additions build on it.
                if (!EC_POINT_copy(r, st.val_sub[i][idx])) return 0;
                if (!vnr_ec_point_blind_coordinates(group, r, ctx))
                    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_COORDINATES_BLIND_FAILURE, 0);
                r_is_at_infinity = false;
            } else if (!EC_POINT_add(group, r, r, st.val_sub[i][idx], ctx)) {
                return 0;
            }
        }
    }
    // Reached when no term had a nonzero digit, for instance when all the scalars are zero.
    if (r_is_at_infinity) return EC_POINT_set_to_infinity(group, r);
    if (r_is_inverted) return EC_POINT_invert(group, r, ctx);
    return 1;
}

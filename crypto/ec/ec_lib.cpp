// Groups and points: their life cycles, the curve, generator, order and
// cofactor of a group, and the front ends that check their arguments
// (the method's slot, the compatibility of the points) before they call
// the group method.

#include "ec_local.h"

#include "dravik/crypto.h"
#include "internal/bn.h"
#include "internal/ct.h"

#include <cstring>

using vnr_ec::compatible;

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

EC_GROUP *vnr_ec_group_new_ex(VNR_LIB_CTX *libctx, const char *propq, const EC_METHOD *meth) {
    // Both checks come before the allocation, so these two failures have nothing to release.
    if (meth == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_SLOT_FULL, nullptr);
    if (meth->group_init == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, nullptr);
    // The zeroed record matters: the failure path below and the free functions read pointers that
    // may not have been set yet.
    auto *g = static_cast<EC_GROUP *>(VNR_zalloc(sizeof(EC_GROUP)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx;
    // From here failures are gathered in ok, so that one release path at the end serves them all.
    bool ok = true;
    if (propq != nullptr) ok = (g->propq = VNR_strdup(propq)) != nullptr;
    g->meth = meth;
    // A custom-curve method gets no order or cofactor here, so both stay null unless the method
    // sets them; this is why the readers below test for null.
    if (ok && !(meth->flags & EC_METHOD_CUSTOM_CURVE)) {
        g->order = BN_new();
        g->cofactor = BN_new();
        ok = g->order && g->cofactor;
    }
    g->asn1_flag = VNR_EC_EXPLICIT_CURVE;
    g->asn1_form = POINT_CONVERSION_UNCOMPRESSED;
    // The count starts at one for the caller. It is set before group_init so that the method sees
    // a complete group.
    g->references.init(1);
    // group_init runs only if the allocations succeeded. When it fails, group_finish is not
    // called, so the method must release what it had already allocated for itself.
    if (ok && meth->group_init(g)) return g;
    BN_free(g->order);
    BN_free(g->cofactor);
    VNR_free(g->propq);
    VNR_free(g);
    return nullptr;
}

extern "C" EC_GROUP *EC_GROUP_new(const EC_METHOD *meth) { return vnr_ec_group_new_ex(nullptr, nullptr, meth); }

// Only the wNAF kind is released here; for other kinds the pointer is just dropped. The type is
// left as it was, so a reader must look at pre_comp as well as at pre_comp_type.
void vnr_ec_group_pre_comp_free(EC_GROUP *group) {
    if (group->pre_comp_type == VNR_EC_PCT_WNAF) vnr_ec_pre_comp_free(group->pre_comp);
    group->pre_comp = nullptr;
}

// Drops one reference and tears the group down only when none is left. With two holders, the first
// call takes the count to 1 and returns; the second takes it to 0 and frees.
extern "C" void EC_GROUP_free(EC_GROUP *group) {
    if (group == nullptr || group->references.down() > 0) return;
    // The method goes first, while the fields it may look at are still there.
    if (group->meth->group_finish) group->meth->group_finish(group);
    vnr_ec_group_pre_comp_free(group);
    BN_MONT_CTX_free(group->mont_data);
    EC_POINT_free(group->generator);
    BN_free(group->order);
    BN_free(group->cofactor);
    VNR_free(group->seed);
    VNR_free(group->propq);
    VNR_free(group);
}

// The wiping counterpart of EC_GROUP_free, under the same count: while another holder remains
// nothing is wiped, since that holder still uses the data.
extern "C" void EC_GROUP_clear_free(EC_GROUP *group) {
    if (group == nullptr || group->references.down() > 0) return;
    // A method without a wiping finish still gets its ordinary one, so its own allocations are
    // released either way.
    if (group->meth->group_clear_finish)
        group->meth->group_clear_finish(group);
    else if (group->meth->group_finish)
        group->meth->group_finish(group);
    vnr_ec_group_pre_comp_free(group);
    BN_MONT_CTX_free(group->mont_data);
    EC_POINT_clear_free(group->generator);
    BN_clear_free(group->order);
    BN_clear_free(group->cofactor);
    // The wipe needs the length, so seed_len must match the allocation; EC_GROUP_copy sets the two
    // together.
    if (group->seed) VNR_clear_free(group->seed, group->seed_len);
    VNR_free(group->propq);
    VNR_clear_free(group, sizeof(*group));
}

// Copies src over an existing group of the same method. A failure midway leaves dest partly
// changed, so callers should drop it, as EC_GROUP_dup does. The property query is not copied: dest
// keeps the one it was made with. The reference count is not touched either.
extern "C" int EC_GROUP_copy(EC_GROUP *dest, const EC_GROUP *src) {
    if (dest->meth->group_copy == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    if (dest->meth != src->meth) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS, 0);
    if (dest == src) return 1;
    dest->libctx = src->libctx;
    // The name must be in place before the generator is made below: EC_POINT_new takes its curve
    // name from dest, and EC_POINT_copy refuses two different non-zero names.
    dest->curve_name = src->curve_name;
    dest->fast_mul = src->fast_mul;
    dest->fast_ord = src->fast_ord;
    // Must precede the change of type on the next line, because the release goes by the old type
    // of dest.
    vnr_ec_group_pre_comp_free(dest);
    dest->pre_comp_type = src->pre_comp_type;
    // Only a wNAF table is carried over. For another type the pointer is set to null while the
    // type is kept.
    dest->pre_comp = src->pre_comp_type == VNR_EC_PCT_WNAF ? vnr_ec_pre_comp_dup(src->pre_comp) : nullptr;
    // The Montgomery context belongs to the order, so it has to follow src in both directions:
    // copied if src has one, removed if not. A stale one would make inversions work modulo the old
    // order.
    if (src->mont_data != nullptr) {
        if (dest->mont_data == nullptr && (dest->mont_data = BN_MONT_CTX_new()) == nullptr) return 0;
        if (!BN_MONT_CTX_copy(dest->mont_data, src->mont_data)) return 0;
    } else {
        BN_MONT_CTX_free(dest->mont_data);
        dest->mont_data = nullptr;
    }
    if (src->generator != nullptr) {
        if (dest->generator == nullptr && (dest->generator = EC_POINT_new(dest)) == nullptr) return 0;
        if (!EC_POINT_copy(dest->generator, src->generator)) return 0;
    } else {
        // Without a generator in src, dest must lose its own, or it would pair an old base point
        // with the new curve.
        EC_POINT_clear_free(dest->generator);
        dest->generator = nullptr;
    }
    // Custom-curve groups may have null numbers here, as the constructor allocates none for them.
    if (!(src->meth->flags & EC_METHOD_CUSTOM_CURVE)) {
        if (!BN_copy(dest->order, src->order) || !BN_copy(dest->cofactor, src->cofactor)) return 0;
    }
    dest->asn1_flag = src->asn1_flag;
    dest->asn1_form = src->asn1_form;
    dest->decoded_from_explicit = src->decoded_from_explicit;
    VNR_free(dest->seed);
    // Pointer and length are cleared together before the new allocation: if that fails, dest holds
    // no dangling seed and can still be freed.
    dest->seed = nullptr;
    dest->seed_len = 0;
    if (src->seed) {
        if ((dest->seed = static_cast<unsigned char *>(VNR_alloc(src->seed_len))) == nullptr) return 0;
        memcpy(dest->seed, src->seed, src->seed_len);
        dest->seed_len = src->seed_len;
    }
    // The method's own data comes last, when the common fields of dest already match src.
    return dest->meth->group_copy(dest, src);
}

// Builds a fresh group with a count of one, whatever the count of src. The library context and
// property query go through the constructor, since EC_GROUP_copy does not carry the query.
extern "C" EC_GROUP *EC_GROUP_dup(const EC_GROUP *src) {
    if (src == nullptr) return nullptr;
    EC_GROUP *t = vnr_ec_group_new_ex(src->libctx, src->propq, src->meth);
    if (t == nullptr || !EC_GROUP_copy(t, src)) {
        EC_GROUP_free(t);
        return nullptr;
    }
    return t;
}

// Shares instead of copying: the result is the same object with one more reference, to be released
// with EC_GROUP_free. The cast is needed to raise the count through a const pointer. Before
// changing a group that may be shared, call vnr_ec_group_make_own.
EC_GROUP *vnr_ec_group_share(const EC_GROUP *group) {
    if (group == nullptr) return nullptr;
    auto *g = const_cast<EC_GROUP *>(group);
    g->references.up();
    return g;
}

// Copy on write: makes sure that *slot is held by this holder alone, so a change cannot be seen by
// others. With a count of 2, a copy with count 1 goes into the slot and the old group drops to 1.
// An empty slot counts as success.
int vnr_ec_group_make_own(EC_GROUP **slot) {
    // A count of one is this holder alone: no other can add a holder.
    if (*slot == nullptr || (*slot)->references.get() == 1) return 1;
    // The copy is made before the old reference is given up, so a failure leaves the slot with its
    // shared, still valid group.
    EC_GROUP *copy = EC_GROUP_dup(*slot);
    if (copy == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    EC_GROUP_free(*slot);
    *slot = copy;
    return 1;
}

extern "C" const EC_METHOD *EC_GROUP_method_of(const EC_GROUP *group) { return group->meth; }
extern "C" int EC_METHOD_get_field_type(const EC_METHOD *meth) { return meth->field_type; }
extern "C" int EC_GROUP_get_field_type(const EC_GROUP *group) { return group->meth->field_type; }

// A group of the method with the curve set, in the scratch context's
// library context.
static EC_GROUP *new_curve(const EC_METHOD *meth, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    // The null is the property query: groups built from bare parameters carry none.
    EC_GROUP *g = vnr_ec_group_new_ex(vnr_bn_get_libctx(ctx), nullptr, meth);
    if (g == nullptr) return nullptr;
    // A curve the method refuses must not leave a half-built group behind. On success the group
    // has a curve but no generator or order yet; those come with EC_GROUP_set_generator.
    if (!EC_GROUP_set_curve(g, p, a, b, ctx)) {
        EC_GROUP_free(g);
        return nullptr;
    }
    return g;
}

// Prime-field groups made here use the Montgomery method, so their stored coordinates are in that
// method's form; product_affine below has a short path for exactly this method.
extern "C" EC_GROUP *EC_GROUP_new_curve_GFp(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    return new_curve(EC_GFp_mont_method(), p, a, b, ctx);
}

extern "C" EC_GROUP *EC_GROUP_new_curve_GF2m(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    return new_curve(EC_GF2m_simple_method(), p, a, b, ctx);
}

// The meaning of p, a and b is the method's: a prime and two residues for a prime field, the
// reduction polynomial and two field elements for a binary one. The curve has to be set before the
// generator, since EC_GROUP_set_generator needs group->field.
extern "C" int EC_GROUP_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    if (group->meth->group_set_curve == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    return group->meth->group_set_curve(group, p, a, b, ctx);
}

extern "C" int EC_GROUP_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx) {
    if (group->meth->group_get_curve == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    return group->meth->group_get_curve(group, p, a, b, ctx);
}

// The suffix selects nothing. This and the three wrappers after it run the method of the group,
// whatever field it has.
extern "C" int EC_GROUP_set_curve_GFp(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                      BN_CTX *ctx) {
    return EC_GROUP_set_curve(group, p, a, b, ctx);
}

extern "C" int EC_GROUP_get_curve_GFp(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx) {
    return EC_GROUP_get_curve(group, p, a, b, ctx);
}

extern "C" int EC_GROUP_set_curve_GF2m(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                       BN_CTX *ctx) {
    return EC_GROUP_set_curve(group, p, a, b, ctx);
}

extern "C" int EC_GROUP_get_curve_GF2m(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx) {
    return EC_GROUP_get_curve(group, p, a, b, ctx);
}

// The degree comes from the method rather than from the length of group->field, as the two can
// differ: a binary field of degree 163 has a reduction polynomial of 164 bits.
extern "C" int EC_GROUP_get_degree(const EC_GROUP *group) {
    if (group->meth->group_get_degree == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    return group->meth->group_get_degree(group);
}

// Reports 0 for a group without an order object, so callers can take 0 as "no order known".
int vnr_ec_group_simple_order_bits(const EC_GROUP *group) {
    return group->order == nullptr ? 0 : BN_num_bits(group->order);
}

// There is no slot check here, unlike in the neighbouring front ends: every method must supply
// group_order_bits.
extern "C" int EC_GROUP_order_bits(const EC_GROUP *group) { return group->meth->group_order_bits(group); }

extern "C" int EC_GROUP_check_discriminant(const EC_GROUP *group, BN_CTX *ctx) {
    if (group->meth->group_check_discriminant == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    return group->meth->group_check_discriminant(group, ctx);
}

// A borrowed pointer into the group: it must not be freed and is good only while the group lives.
// It is null if no field has been set.
extern "C" const BIGNUM *EC_GROUP_get0_field(const EC_GROUP *group) { return group->field; }

// The basis of a binary field (X9.62, 5.1.2): the count of non-zero
// entries of the reduction polynomial's exponent list before the constant
// term, 2 for a trinomial, 4 for a pentanomial.
static int poly_terms(const EC_GROUP *group) {
    // The list runs from the degree down and ends at the exponent 0 of the constant term. For
    // x^233 + x^74 + 1 it is 233, 74, 0, which gives 2; for x^163 + x^7 + x^6 + x^3 + 1 it is 163,
    // 7, 6, 3, 0, which gives 4. The bound of 6 stops a list without a zero.
    int i = 0;
    while (i < 6 && group->poly[i] != 0) i++;
    return i;
}

// Gives 0 both for a group that is not over a binary field and for a polynomial with neither two
// nor four counted entries; no error is raised in either case.
extern "C" int EC_GROUP_get_basis_type(const EC_GROUP *group) {
    if (group->meth->field_type != vnr_ec::kCharacteristicTwoField) return 0;
    const int terms = poly_terms(group);
    return terms == 4 ? vnr_ec::kPentanomialBasis : terms == 2 ? vnr_ec::kTrinomialBasis : 0;
}

extern "C" int EC_GROUP_get_trinomial_basis(const EC_GROUP *group, unsigned int *k) {
    if (group == nullptr) return 0;
    if (group->meth->field_type != vnr_ec::kCharacteristicTwoField || poly_terms(group) != 2)
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    // Entry 0 is the degree, so the middle exponent is entry 1: 74 for the list 233, 74, 0.
    if (k != nullptr) *k = static_cast<unsigned int>(group->poly[1]);
    return 1;
}

extern "C" int EC_GROUP_get_pentanomial_basis(const EC_GROUP *group, unsigned int *k1, unsigned int *k2,
                                              unsigned int *k3) {
    if (group == nullptr) return 0;
    if (group->meth->field_type != vnr_ec::kCharacteristicTwoField || poly_terms(group) != 4)
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    // The list falls while k1, k2, k3 rise, hence the reversed indices: 163, 7, 6, 3, 0 gives k1 =
    // 3, k2 = 6 and k3 = 7.
    if (k1 != nullptr) *k1 = static_cast<unsigned int>(group->poly[3]);
    if (k2 != nullptr) *k2 = static_cast<unsigned int>(group->poly[2]);
    if (k3 != nullptr) *k3 = static_cast<unsigned int>(group->poly[1]);
    return 1;
}

// The cofactor from Hasse's bound (SEC 1, 3.1.1.1): h = floor((n/2 + q + 1)
// / n) once n is large enough for the bound to decide it.
static int guess_cofactor(EC_GROUP *group) {
    const int field_bits = BN_num_bits(group->field);
    // An order this short leaves more than one possible cofactor, so zero is stored for "unknown"
    // and the call succeeds. For a 256-bit field the limit is 257 / 2 + 3 = 131 bits.
    // EC_GROUP_get_cofactor and EC_GROUP_cmp both treat zero as not known.
    if (BN_num_bits(group->order) <= (field_bits + 1) / 2 + 3) {
        BN_zero(group->cofactor);
        return 1;
    }
    vnr_ec::scratch ctx(nullptr, group->libctx);
    if (!ctx) return 0;
    vnr_ec::frame fr(ctx.get());
    BIGNUM *q = BN_CTX_get(ctx.get());
    int ok = q != nullptr;
    if (ok) {
        // q is the number of field elements. A prime field has it in group->field; a binary field
        // stores its polynomial there, whose length is the degree plus one, so q = 2^(field_bits -
        // 1).
        if (group->meth->field_type == vnr_ec::kPrimeField)
            ok = BN_copy(q, group->field) != nullptr;
        else
            ok = BN_set_bit(q, field_bits - 1);
    }
    // Adding n/2 before the division rounds to the nearest multiple. With q = 1009 and n = 257 the
    // sum is 128 + 1009 + 1 = 1138, and 1138 / 257 gives h = 4: the curve has 1028 points, within
    // Hasse's range around 1010.
    ok = ok && BN_rshift1(group->cofactor, group->order) && BN_add(group->cofactor, group->cofactor, q) &&
         BN_add(group->cofactor, group->cofactor, BN_value_one()) &&
         BN_div(group->cofactor, nullptr, group->cofactor, group->order, ctx.get());
    // A failed calculation may have left an intermediate sum in the cofactor, which must not be
    // taken for a result.
    if (!ok) BN_zero(group->cofactor);
    return ok;
}

// Sets the base point with its order and cofactor, then rebuilds what depends on the order. The
// arguments are checked before the group is touched, but a later failure can leave it partly
// updated. A null or zero cofactor asks for it to be computed.
extern "C" int EC_GROUP_set_generator(EC_GROUP *group, const EC_POINT *generator, const BIGNUM *order,
                                      const BIGNUM *cofactor) {
    if (generator == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (group->field == nullptr || BN_is_zero(group->field) || BN_is_negative(group->field))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FIELD, 0);
    // By Hasse's bound the order may be one bit longer than the field but no more: with a 256-bit
    // field, 257 bits pass and 258 are refused.
    if (order == nullptr || BN_is_zero(order) || BN_is_negative(order) ||
        BN_num_bits(order) > BN_num_bits(group->field) + 1)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER, 0);
    if (cofactor != nullptr && BN_is_negative(cofactor)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNKNOWN_COFACTOR, 0);
    // Groups of custom-curve methods may lack these numbers, and there is then nowhere to store
    // the arguments.
    if (group->order == nullptr || group->cofactor == nullptr) return 0;
    // An existing generator is overwritten in place, so pointers from EC_GROUP_get0_generator stay
    // valid but see the new point.
    if (group->generator == nullptr && (group->generator = EC_POINT_new(group)) == nullptr) return 0;
    if (!EC_POINT_copy(group->generator, generator) || !BN_copy(group->order, order)) return 0;
    if (cofactor != nullptr && !BN_is_zero(cofactor)) {
        if (!BN_copy(group->cofactor, cofactor)) return 0;
    } else if (!guess_cofactor(group)) {
        return 0;
    }
    // The old context was for the old order, so it goes before anything can return success.
    BN_MONT_CTX_free(group->mont_data);
    group->mont_data = nullptr;
    // Montgomery reduction needs an odd modulus. An even order is accepted without a context, and
    // the generic path of vnr_ec_group_do_inverse_ord then fails for this group.
    if (!BN_is_odd(group->order)) return 1;
    vnr_ec::scratch ctx(nullptr, group->libctx);
    if (!ctx || (group->mont_data = BN_MONT_CTX_new()) == nullptr) return 0;
    if (!BN_MONT_CTX_set(group->mont_data, group->order, ctx.get())) {
        BN_MONT_CTX_free(group->mont_data);
        group->mont_data = nullptr;
        return 0;
    }
    return 1;
}

// Sets r to the inverse of x modulo the group order, through the first way that applies: the
// method's own function, the fast order arithmetic, or an exponentiation. Returns 0 on failure.
int vnr_ec_group_do_inverse_ord(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, BN_CTX *ctx) {
    if (group->meth->field_inverse_mod_ord) return group->meth->field_inverse_mod_ord(group, r, x, ctx);
    if (group->fast_ord != nullptr) {
        const int done = group->fast_ord->inverse(group, r, x);
        // A negative result means that the fast code did not take the case, so the generic path
        // goes on; 0 and above are final.
        if (done >= 0) return done;
    }
    if (group->mont_data == nullptr) return 0;
    vnr_ec::scratch sc(ctx, group->libctx, true);
    if (!sc) return 0;
    vnr_ec::frame f(sc.get());
    BIGNUM *e = BN_CTX_get(sc.get());
    // The order is a prime: x^(n - 2) = x^-1 (mod n).  The exponent is
    // public; the exponentiation is the fixed-window one, whose result
    // keeps the order's word count (its length says nothing of its value).
    return e != nullptr && BN_copy(e, group->order) && BN_sub_word(e, 2) &&
           bn_mod_exp_mont_fixed_top(r, x, e, group->order, sc.get(), group->mont_data);
}

// This and the next two lend pointers that belong to the group. The generator can be null until
// one is set, and the two numbers are null in a group that was given none.
extern "C" const EC_POINT *EC_GROUP_get0_generator(const EC_GROUP *group) { return group->generator; }
extern "C" const BIGNUM *EC_GROUP_get0_order(const EC_GROUP *group) { return group->order; }
extern "C" const BIGNUM *EC_GROUP_get0_cofactor(const EC_GROUP *group) { return group->cofactor; }

// A new group's order is zero until a generator is set, and that is reported as failure, although
// the zero has already been written to the output.
extern "C" int EC_GROUP_get_order(const EC_GROUP *group, BIGNUM *order, BN_CTX *) {
    if (group->order == nullptr || !BN_copy(order, group->order)) return 0;
    return !BN_is_zero(order);
}

// A return of 0 also covers a cofactor that could not be determined, which guess_cofactor stores
// as zero.
extern "C" int EC_GROUP_get_cofactor(const EC_GROUP *group, BIGNUM *cofactor, BN_CTX *) {
    if (group->cofactor == nullptr || !BN_copy(cofactor, group->cofactor)) return 0;
    return !BN_is_zero(cofactor);
}

extern "C" BN_MONT_CTX *EC_GROUP_get_mont_data(const EC_GROUP *group) { return group->mont_data; }

extern "C" void EC_GROUP_set_curve_name(EC_GROUP *group, int nid) {
    group->curve_name = nid;
    // Setting the name also picks the encoding: a non-zero name selects the named form, zero the
    // explicit one. A flag meant to differ must therefore be set afterwards with
    // EC_GROUP_set_asn1_flag. Points made earlier keep the name they were created with.
    group->asn1_flag = nid != 0 ? VNR_EC_NAMED_CURVE : VNR_EC_EXPLICIT_CURVE;
}

extern "C" int EC_GROUP_get_curve_name(const EC_GROUP *group) { return group->curve_name; }
extern "C" void EC_GROUP_set_asn1_flag(EC_GROUP *group, int flag) { group->asn1_flag = flag; }
extern "C" int EC_GROUP_get_asn1_flag(const EC_GROUP *group) { return group->asn1_flag; }
extern "C" void EC_GROUP_set_point_conversion_form(EC_GROUP *group, point_conversion_form_t form) {
    group->asn1_form = form;
}
extern "C" point_conversion_form_t EC_GROUP_get_point_conversion_form(const EC_GROUP *group) {
    return group->asn1_form;
}

// Follows the same choice as the multipliers below: a method without its own mul is served by the
// wNAF code, so the table has to be a wNAF table. A method with its own mul but no precomputation
// has nothing to do, which counts as success.
extern "C" int EC_GROUP_precompute_mult(EC_GROUP *group, BN_CTX *ctx) {
    if (group->meth->mul == nullptr) return vnr_ec_wNAF_precompute_mult(group, ctx);
    return group->meth->precompute_mult ? group->meth->precompute_mult(group, ctx) : 1;
}

extern "C" int EC_GROUP_have_precompute_mult(const EC_GROUP *group) {
    if (group->meth->mul == nullptr) return vnr_ec_wNAF_have_precompute_mult(group);
    // Here a missing slot means 0, no table present, even though precomputing for the same method
    // reports 1.
    return group->meth->have_precompute_mult ? group->meth->have_precompute_mult(group) : 0;
}

// Two groups with a generator on one side only are different: the
// generators cannot be compared.
extern "C" int EC_GROUP_cmp(const EC_GROUP *a, const EC_GROUP *b, BN_CTX *ctx) {
    // The result is 0 for equal, 1 for different and -1 for an error, so it cannot be used as a
    // truth value for equality. The cheap checks come first, before any scratch memory is taken.
    if (a->meth->field_type != b->meth->field_type) return 1;
    // Names decide only if both sides have one. With one name missing, the same curve given by its
    // parameters can still match.
    if (a->curve_name != 0 && b->curve_name != 0 && a->curve_name != b->curve_name) return 1;
    // Groups of these methods are not compared by their parameters; once the field type and the
    // names have passed, they count as equal.
    if (a->meth->flags & EC_METHOD_CUSTOM_CURVE) return 0;
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return -1;
    vnr_ec::frame fr(sc.get());
    // Entries 0 to 2 take p, a and b of the first group, 3 to 5 those of the second. They live in
    // the scratch frame and need no release of their own.
    BIGNUM *n[6];
    for (BIGNUM *&x : n)
        if ((x = BN_CTX_get(sc.get())) == nullptr) return -1;
    if (!a->meth->group_get_curve(a, n[0], n[1], n[2], sc.get()) ||
        !b->meth->group_get_curve(b, n[3], n[4], n[5], sc.get()) || BN_cmp(n[0], n[3]) || BN_cmp(n[1], n[4]) ||
        BN_cmp(n[2], n[5]))
        return 1;
    if ((a->generator == nullptr) != (b->generator == nullptr)) return 1;
    // After the check above, both generators exist or neither does. Any result but 0 counts as
    // different, and that includes the -1 with which EC_POINT_cmp reports a failure.
    if (a->generator != nullptr && EC_POINT_cmp(a, a->generator, b->generator, sc.get()) != 0) return 1;
    if (a->order == nullptr || b->order == nullptr) return -1;
    if (BN_cmp(a->order, b->order) != 0) return 1;
    // Zero stands for an unknown cofactor, so it cannot contradict the other side: 0 against 4
    // passes, 1 against 4 does not.
    if (!BN_is_zero(a->cofactor) && !BN_is_zero(b->cofactor) && BN_cmp(a->cofactor, b->cofactor) != 0) return 1;
    return 0;
}

// A method without the slot gives 1 with the point unchanged, so success does not prove that the
// coordinates were altered.
int vnr_ec_point_blind_coordinates(const EC_GROUP *group, EC_POINT *p, BN_CTX *ctx) {
    return group->meth->blind_coordinates ? group->meth->blind_coordinates(group, p, ctx) : 1;
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

extern "C" EC_POINT *EC_POINT_new(const EC_GROUP *group) {
    // The point remembers the method and the curve name but not the group: it holds no reference,
    // and the caller keeps the group alive for the operations that need it.
    if (group == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (group->meth->point_init == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, nullptr);
    auto *p = static_cast<EC_POINT *>(VNR_zalloc(sizeof(EC_POINT)));
    if (p == nullptr) return nullptr;
    p->meth = group->meth;
    p->curve_name = group->curve_name;
    // point_finish is not called after a failed point_init, so the method must clean up after
    // itself; only the record is freed here.
    if (!p->meth->point_init(p)) {
        VNR_free(p);
        return nullptr;
    }
    return p;
}

extern "C" void EC_POINT_free(EC_POINT *point) {
    if (point == nullptr) return;
    if (point->meth->point_finish) point->meth->point_finish(point);
    VNR_free(point);
}

// For points that depend on secrets: wipes the record as well as freeing it, and falls back to the
// ordinary finish where the method has no wiping one.
extern "C" void EC_POINT_clear_free(EC_POINT *point) {
    if (point == nullptr) return;
    if (point->meth->point_clear_finish)
        point->meth->point_clear_finish(point);
    else if (point->meth->point_finish)
        point->meth->point_finish(point);
    VNR_clear_free(point, sizeof(*point));
}

extern "C" int EC_POINT_copy(EC_POINT *dest, const EC_POINT *src) {
    if (dest->meth->point_copy == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    // Zero as a curve name fits any other, so a point made before the group was named still
    // copies. Two different non-zero names are refused even under one method. The name of dest is
    // not changed by the copy.
    if (dest->meth != src->meth ||
        (dest->curve_name != src->curve_name && dest->curve_name != 0 && src->curve_name != 0))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS, 0);
    // Copying a point onto itself is a success, tested only after the checks and before the method
    // could read and write the same memory.
    if (dest == src) return 1;
    return dest->meth->point_copy(dest, src);
}

// The new point takes its method and name from group, not from src, so the copy also checks that
// src fits the group. A null src gives null without an error; a null group raises one in
// EC_POINT_new.
extern "C" EC_POINT *EC_POINT_dup(const EC_POINT *src, const EC_GROUP *group) {
    if (src == nullptr) return nullptr;
    EC_POINT *t = EC_POINT_new(group);
    if (t != nullptr && !EC_POINT_copy(t, src)) {
        EC_POINT_free(t);
        t = nullptr;
    }
    return t;
}

extern "C" const EC_METHOD *EC_POINT_method_of(const EC_POINT *point) { return point->meth; }

// The checks every front end makes: the slot, then each point's
// compatibility.
#define EC_NEED_SLOT(slot, fail)                                                          \
    do {                                                                                  \
        if (group->meth->slot == nullptr) {                                               \
            VNR_RAISE(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);                     \
            return fail;                                                                  \
        }                                                                                 \
    } while (0)
// Like the slot check, it expects a variable called group in the caller and returns from the
// calling function with fail. Use it before anything is allocated that would need a release. The
// do-while wrapper lets it stand as one statement after an if or a for.
#define EC_NEED_COMPATIBLE(pt, fail)                                                      \
    do {                                                                                  \
        if (!compatible(group, pt)) {                                                     \
            VNR_RAISE(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS);                             \
            return fail;                                                                  \
        }                                                                                 \
    } while (0)

extern "C" int EC_POINT_set_to_infinity(const EC_GROUP *group, EC_POINT *point) {
    EC_NEED_SLOT(point_set_to_infinity, 0);
    // Only the method is compared, not the curve name, since the old contents of the point do not
    // matter here.
    if (group->meth != point->meth) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS, 0);
    return group->meth->point_set_to_infinity(group, point);
}

// Writes the coordinates first and then tests the curve equation, because the test works on a
// point. After a failure the point may already hold the refused coordinates and must not be used.
extern "C" int EC_POINT_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                               const BIGNUM *y, BN_CTX *ctx) {
    EC_NEED_SLOT(point_set_affine_coordinates, 0);
    EC_NEED_COMPATIBLE(point, 0);
    if (!group->meth->point_set_affine_coordinates(group, point, x, y, ctx)) return 0;
    // The comparison with 0 also catches a negative result from the method, so a test that could
    // not be completed counts as a refusal.
    if (EC_POINT_is_on_curve(group, point, ctx) <= 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE, 0);
    return 1;
}

extern "C" int EC_POINT_set_affine_coordinates_GF2m(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                    const BIGNUM *y, BN_CTX *ctx) {
    return EC_POINT_set_affine_coordinates(group, point, x, y, ctx);
}

extern "C" int EC_POINT_set_affine_coordinates_GFp(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                   const BIGNUM *y, BN_CTX *ctx) {
    return EC_POINT_set_affine_coordinates(group, point, x, y, ctx);
}

extern "C" int EC_POINT_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y,
                                               BN_CTX *ctx) {
    EC_NEED_SLOT(point_get_affine_coordinates, 0);
    EC_NEED_COMPATIBLE(point, 0);
    // The point at infinity has no affine x and y, so it is refused before the method would have
    // to divide by its Z.
    if (EC_POINT_is_at_infinity(group, point)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_AT_INFINITY, 0);
    return group->meth->point_get_affine_coordinates(group, point, x, y, ctx);
}

extern "C" int EC_POINT_get_affine_coordinates_GF2m(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                                    BIGNUM *y, BN_CTX *ctx) {
    return EC_POINT_get_affine_coordinates(group, point, x, y, ctx);
}

extern "C" int EC_POINT_get_affine_coordinates_GFp(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                                   BIGNUM *y, BN_CTX *ctx) {
    return EC_POINT_get_affine_coordinates(group, point, x, y, ctx);
}

// Jacobian coordinates belong to the prime field: whatever the method, the
// generic prime-field functions read and write them (in the method's
// internal representation, through its field slots).
#define EC_NEED_PRIME_FIELD(fail)                                                         \
    do {                                                                                  \
        if (group->meth->field_type != vnr_ec::kPrimeField) {                             \
            VNR_RAISE(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);                     \
            return fail;                                                                  \
        }                                                                                 \
    } while (0)

// Passes x, y and z on without an on-curve check in this function, unlike the affine setter above;
// a caller with coordinates from outside can follow with EC_POINT_is_on_curve.
extern "C" int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                        const BIGNUM *y, const BIGNUM *z, BN_CTX *ctx) {
    EC_NEED_PRIME_FIELD(0);
    EC_NEED_COMPATIBLE(point, 0);
    return vnr_ec_GFp_simple_set_Jprojective_coordinates_GFp(group, point, x, y, z, ctx);
}

// A point has many Jacobian triples, so two equal points may give different numbers here. Compare
// points with EC_POINT_cmp, not through these values.
extern "C" int EC_POINT_get_Jprojective_coordinates_GFp(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                                        BIGNUM *y, BIGNUM *z, BN_CTX *ctx) {
    EC_NEED_PRIME_FIELD(0);
    EC_NEED_COMPATIBLE(point, 0);
    return vnr_ec_GFp_simple_get_Jprojective_coordinates_GFp(group, point, x, y, z, ctx);
}

// The octet slots: for a method with EC_METHOD_DEFAULT_OCT the generic
// conversions of its field (prime or binary), else the slot.
#define EC_NEED_OCT(slot, fail)                                                           \
    do {                                                                                  \
        if (!(group->meth->flags & EC_METHOD_DEFAULT_OCT) && group->meth->slot == nullptr) { \
            VNR_RAISE(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);                     \
            return fail;                                                                  \
        }                                                                                 \
    } while (0)
// Rebuilds a point from x and one bit that chooses between the two possible values of y. The
// default-octet flag takes precedence over the method's own slot, and every field type other than
// prime goes to the binary conversion.
extern "C" int EC_POINT_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                   int y_bit, BN_CTX *ctx) {
    EC_NEED_OCT(point_set_compressed_coordinates, 0);
    EC_NEED_COMPATIBLE(point, 0);
    if (group->meth->flags & EC_METHOD_DEFAULT_OCT) {
        if (group->meth->field_type == vnr_ec::kPrimeField)
            return vnr_ec_GFp_simple_set_compressed_coordinates(group, point, x, y_bit, ctx);
        return vnr_ec_GF2m_simple_set_compressed_coordinates(group, point, x, y_bit, ctx);
    }
    return group->meth->point_set_compressed_coordinates(group, point, x, y_bit, ctx);
}

extern "C" int EC_POINT_set_compressed_coordinates_GF2m(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                        int y_bit, BN_CTX *ctx) {
    return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, ctx);
}

extern "C" int EC_POINT_set_compressed_coordinates_GFp(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                                       int y_bit, BN_CTX *ctx) {
    return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, ctx);
}

// Returns the number of octets, with 0 for failure. EC_POINT_point2buf relies on a null buf with
// length 0 asking for the size alone.
extern "C" size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                                     unsigned char *buf, size_t len, BN_CTX *ctx) {
    if (point == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    EC_NEED_OCT(point2oct, 0);
    EC_NEED_COMPATIBLE(point, 0);
    if (group->meth->flags & EC_METHOD_DEFAULT_OCT) {
        if (group->meth->field_type == vnr_ec::kPrimeField)
            return vnr_ec_GFp_simple_point2oct(group, point, form, buf, len, ctx);
        return vnr_ec_GF2m_simple_point2oct(group, point, form, buf, len, ctx);
    }
    return group->meth->point2oct(group, point, form, buf, len, ctx);
}

// Decodes into an existing point, whose method must fit the group. An empty input with a null
// buffer gets past the check here and is left to the decoder.
extern "C" int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                                  BN_CTX *ctx) {
    EC_NEED_OCT(oct2point, 0);
    EC_NEED_COMPATIBLE(point, 0);
    // No buffer with a length: the decoders read the first octet at once.
    if (buf == nullptr && len != 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (group->meth->flags & EC_METHOD_DEFAULT_OCT) {
        if (group->meth->field_type == vnr_ec::kPrimeField)
            return vnr_ec_GFp_simple_oct2point(group, point, buf, len, ctx);
        return vnr_ec_GF2m_simple_oct2point(group, point, buf, len, ctx);
    }
    return group->meth->oct2point(group, point, buf, len, ctx);
}

// All three points are checked, the result included: r must already have been made for this group.
extern "C" int EC_POINT_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
                            BN_CTX *ctx) {
    EC_NEED_SLOT(add, 0);
    EC_NEED_COMPATIBLE(r, 0);
    EC_NEED_COMPATIBLE(a, 0);
    EC_NEED_COMPATIBLE(b, 0);
    return group->meth->add(group, r, a, b, ctx);
}

extern "C" int EC_POINT_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx) {
    EC_NEED_SLOT(dbl, 0);
    EC_NEED_COMPATIBLE(r, 0);
    EC_NEED_COMPATIBLE(a, 0);
    return group->meth->dbl(group, r, a, ctx);
}

extern "C" int EC_POINT_invert(const EC_GROUP *group, EC_POINT *a, BN_CTX *ctx) {
    EC_NEED_SLOT(invert, 0);
    EC_NEED_COMPATIBLE(a, 0);
    return group->meth->invert(group, a, ctx);
}

// A point that does not fit the group also gives 0, the same as a point that is not at infinity;
// only the raised error tells the two apart.
extern "C" int EC_POINT_is_at_infinity(const EC_GROUP *group, const EC_POINT *point) {
    EC_NEED_SLOT(is_at_infinity, 0);
    EC_NEED_COMPATIBLE(point, 0);
    return group->meth->is_at_infinity(group, point);
}

extern "C" int EC_POINT_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx) {
    EC_NEED_SLOT(is_on_curve, 0);
    EC_NEED_COMPATIBLE(point, 0);
    return group->meth->is_on_curve(group, point, ctx);
}

// Failures give -1 here, because 0 means that the points are equal.
extern "C" int EC_POINT_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx) {
    EC_NEED_SLOT(point_cmp, -1);
    EC_NEED_COMPATIBLE(a, -1);
    EC_NEED_COMPATIBLE(b, -1);
    return group->meth->point_cmp(group, a, b, ctx);
}

extern "C" int EC_POINT_make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx) {
    EC_NEED_SLOT(make_affine, 0);
    EC_NEED_COMPATIBLE(point, 0);
    return group->meth->make_affine(group, point, ctx);
}

// The comparison of all pairs takes num * (num - 1) / 2 steps, 3 for three points and 4950 for a
// hundred. It compares pointers, so two separate points with equal coordinates are allowed.
extern "C" int EC_POINTs_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[], BN_CTX *ctx) {
    EC_NEED_SLOT(points_make_affine, 0);
    for (size_t i = 0; i < num; i++) EC_NEED_COMPATIBLE(points[i], 0);
    // The batch inverts every point's Z at once: a point given twice would
    // be scaled by its own inverse twice, off the curve.
    for (size_t i = 0; i < num; i++)
        for (size_t j = i + 1; j < num; j++)
            if (points[i] == points[j]) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return group->meth->points_make_affine(group, num, points, ctx);
}

// Computes r as scalar times the generator plus the sum of scalars[i] times points[i]. A null
// scalar leaves out the generator term.
extern "C" int EC_POINTs_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    EC_NEED_COMPATIBLE(r, 0);
    // An empty sum is the neutral element. It is settled here, before the arrays are looked at, so
    // they may be null in this case.
    if (scalar == nullptr && num == 0) return EC_POINT_set_to_infinity(group, r);
    // Each of the points needs its scalar: the multipliers read both.
    if (num != 0 && (points == nullptr || scalars == nullptr))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    for (size_t i = 0; i < num; i++) {
        if (points[i] == nullptr || scalars[i] == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
        EC_NEED_COMPATIBLE(points[i], 0);
    }
    vnr_ec::scratch sc(ctx, group->libctx, true);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    // The method's own multiplication goes first; the wNAF code serves methods without one,
    // matching the choice in EC_GROUP_precompute_mult.
    if (group->meth->mul) return group->meth->mul(group, r, scalar, num, points, scalars, sc.get());
    return vnr_ec_wNAF_mul(group, r, scalar, num, points, scalars, sc.get());
}

// The form for at most two terms: r = g_scalar * generator + p_scalar * point, with either term
// left out when its scalar is null. With both scalars null the result is the point at infinity.
extern "C" int EC_POINT_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *g_scalar, const EC_POINT *point,
                            const BIGNUM *p_scalar, BN_CTX *ctx) {
    EC_NEED_COMPATIBLE(r, 0);
    if (point != nullptr) EC_NEED_COMPATIBLE(point, 0);
    if (g_scalar == nullptr && p_scalar == nullptr) return EC_POINT_set_to_infinity(group, r);
    vnr_ec::scratch sc(ctx, group->libctx, true);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    // The second term needs the point and its scalar together. With a point but no p_scalar, num
    // is 0 and only the generator term is computed; the one-entry arrays are then passed with a
    // length of 0.
    const size_t num = point != nullptr && p_scalar != nullptr ? 1 : 0;
    const EC_POINT *points[1] = {point};
    const BIGNUM *scalars[1] = {p_scalar};
    if (group->meth->mul) return group->meth->mul(group, r, g_scalar, num, points, scalars, sc.get());
    return vnr_ec_wNAF_mul(group, r, g_scalar, num, points, scalars, sc.get());
}

// ---------------------------------------------------------------------------
// Buffers, text and numbers
// ---------------------------------------------------------------------------

extern "C" size_t EC_POINT_point2buf(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                                     unsigned char **pbuf, BN_CTX *ctx) {
    // The first pass only measures, the second one writes. For an uncompressed point on a 256-bit
    // curve the length is 1 + 2 * 32 = 65.
    const size_t len = EC_POINT_point2oct(group, point, form, nullptr, 0, nullptr);
    if (len == 0) return 0;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(len));
    if (buf == nullptr) return 0;
    if (EC_POINT_point2oct(group, point, form, buf, len, ctx) == 0) {
        VNR_free(buf);
        return 0;
    }
    *pbuf = buf;
    // *pbuf is written only on success, so on a return of 0 the caller has nothing to free.
    // Otherwise the buffer is the caller's, to release with VNR_free.
    return len;
}

// Writes two upper-case digits for each octet, high half first, so an octet 0x04 becomes "04". The
// caller owns the string; null means failure.
extern "C" char *EC_POINT_point2hex(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                                    BN_CTX *ctx) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    unsigned char *buf = nullptr;
    const size_t len = EC_POINT_point2buf(group, point, form, &buf, ctx);
    if (len == 0) return nullptr;
    // Large enough for the digits and the final null: 65 octets take 130 digits and a terminator,
    // in 132 bytes.
    auto *out = static_cast<char *>(VNR_alloc(2 * len + 2));
    if (out != nullptr) {
        for (size_t i = 0; i < len; i++) {
            out[2 * i] = kDigits[buf[i] >> 4];
            out[2 * i + 1] = kDigits[buf[i] & 0x0f];
        }
        out[2 * len] = '\0';
    }
    VNR_free(buf);
    return out;
}

// Both letter cases are accepted: 'b' and 'B' both give 11. Anything else gives -1, which must be
// tested before two halves are joined, as a negative value would spoil the shift.
static int hex_nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The octets decoded into the caller's point, or into a new one that a
// failure wipes and frees; null on failure.
static EC_POINT *oct_into_point(const EC_GROUP *group, const unsigned char *buf, size_t len, EC_POINT *point,
                                BN_CTX *ctx) {
    EC_POINT *ret = point != nullptr ? point : EC_POINT_new(group);
    if (ret == nullptr) return nullptr;
    if (!EC_POINT_oct2point(group, ret, buf, len, ctx)) {
        // Only a point made here is released; one that came from the caller stays the caller's on
        // failure too.
        if (point == nullptr) EC_POINT_clear_free(ret);
        return nullptr;
    }
    return ret;
}

// The inverse of EC_POINT_point2hex: digits to octets, then octets to a point. The result is the
// point passed in, if there was one, else a new one for the caller to free. Separators and a "0x"
// prefix are refused as illegal digits.
extern "C" EC_POINT *EC_POINT_hex2point(const EC_GROUP *group, const char *hex, EC_POINT *point, BN_CTX *ctx) {
    if (group == nullptr || hex == nullptr) return nullptr;
    const size_t digits = strlen(hex);
    if (digits % 2 != 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ODD_NUMBER_OF_DIGITS, nullptr);
    const size_t len = digits / 2;
    // An empty string asks for one byte instead of none, so that a null result can only mean a
    // failed allocation. The decoder still gets the length 0.
    auto *buf = static_cast<unsigned char *>(VNR_alloc(len ? len : 1));
    if (buf == nullptr) return nullptr;
    bool ok = true;
    for (size_t i = 0; ok && i < len; i++) {
        const int hi = hex_nibble(hex[2 * i]), lo = hex_nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            VNR_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_ILLEGAL_HEX_DIGIT);
            ok = false;
        } else {
            // "A2" gives hi = 10 and lo = 2, and 10 << 4 | 2 = 162.
            buf[i] = static_cast<unsigned char>(hi << 4 | lo);
        }
    }
    EC_POINT *ret = ok ? oct_into_point(group, buf, len, point, ctx) : nullptr;
    // Reached after a bad digit as well, so the buffer is released on both paths, with the same
    // size it was allocated with.
    VNR_clear_free(buf, len ? len : 1);
    return ret;
}

extern "C" BIGNUM *EC_POINT_point2bn(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                                     BIGNUM *bn, BN_CTX *ctx) {
    unsigned char *buf = nullptr;
    // The number drops leading zero octets, but only the encoding of infinity begins with one: a
    // single 0. The other encodings start with a non-zero form octet, so EC_POINT_bn2point can
    // restore the exact length.
    const size_t len = EC_POINT_point2buf(group, point, form, &buf, ctx);
    if (len == 0) return nullptr;
    // An encoding is at most 1 + 2 * 66 octets (P-521, uncompressed).
    BIGNUM *ret = BN_bin2bn(buf, static_cast<int>(len), bn);
    VNR_free(buf);
    return ret;
}

// The number's big-endian octets, one octet 0 for zero (the encoding of the
// point at infinity), decoded as a point.
extern "C" EC_POINT *EC_POINT_bn2point(const EC_GROUP *group, const BIGNUM *bn, EC_POINT *point, BN_CTX *ctx) {
    const int bytes = BN_num_bytes(bn);
    // Zero has no significant bytes, yet its encoding is one octet; the length 1 restores it.
    const size_t len = bytes > 0 ? static_cast<size_t>(bytes) : 1;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(len));
    if (buf == nullptr) return nullptr;
    EC_POINT *ret = nullptr;
    // The padded conversion fills exactly len octets, so zero comes out as one octet 0 instead of
    // as nothing.
    if (BN_bn2binpad(bn, buf, static_cast<int>(len)) >= 0) ret = oct_into_point(group, buf, len, point, ctx);
    VNR_free(buf);
    return ret;
}

// Gives the affine coordinates of a computed product; y may be null if only x is wanted. Where Z
// is already one in a prime field, X and Y can be used as they stand, apart from leaving the
// internal form, and the inversion of the general path is saved.
int vnr_ec::product_affine(const EC_GROUP *group, EC_POINT *p, BIGNUM *x, BIGNUM *y, BN_CTX *ctx) {
    // Only the word counts of the coordinates and the Z-is-one flag are declared public, because
    // the code branches on them. The words that hold the values are not included.
    for (const BIGNUM *c : {p->X, p->Y, p->Z}) vnr::ct::declassify(&c->top, sizeof c->top);
    vnr::ct::declassify(&p->Z_is_one, sizeof p->Z_is_one);
    if (p->Z_is_one && EC_GROUP_get_field_type(group) == vnr_ec::kPrimeField) {
        // A method without a decode function stores plain residues, so a copy is enough.
        if (!group->meth->field_decode)
            return BN_copy(x, p->X) != nullptr && (y == nullptr || BN_copy(y, p->Y) != nullptr);
        if (group->meth == EC_GFp_mont_method() && group->field_data1) {
            auto *mont = static_cast<BN_MONT_CTX *>(group->field_data1);
            // Takes the value out of Montgomery form while keeping a fixed word count, so the
            // length of the result tells nothing about its leading zero words.
            return bn_from_mont_fixed_top(x, p->X, mont, ctx) &&
                   (y == nullptr || bn_from_mont_fixed_top(y, p->Y, mont, ctx));
        }
    }
    // Every other case, including binary fields and any Z other than one, goes through the checked
    // front end, which refuses the point at infinity.
    return EC_POINT_get_affine_coordinates(group, p, x, y, ctx);
}

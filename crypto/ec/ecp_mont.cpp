// The Montgomery prime-field method: the generic prime-field functions with
// field elements kept as a*R mod p (R = 2^(word bits * words of p)), so a
// product is one Montgomery multiplication.  The group holds the Montgomery
// context of p and R mod p, the field's 1.

#include "ec_local.h"

namespace {

// The table kMont starts as a copy of the simple method's and replaces the group life cycle and
// the field operations. Setting the curve builds the Montgomery context (field_data1) and the
// encoded 1 (field_data2), and the field operations read them, raising EC_R_NOT_INITIALIZED while
// they are null. The simple set_curve encodes a and b through this same table, so the context has
// to be in the group before that function runs.
BN_MONT_CTX *mont_of(const EC_GROUP *group) { return static_cast<BN_MONT_CTX *>(group->field_data1); }

// Both pointers end up null, so releasing twice is harmless and later field operations report an
// uninitialised group instead of reading freed memory.
void mont_release(EC_GROUP *group, bool clear) {
    BN_MONT_CTX_free(mont_of(group));
    group->field_data1 = nullptr;
    if (clear)
        BN_clear_free(static_cast<BIGNUM *>(group->field_data2));
    else
        BN_free(static_cast<BIGNUM *>(group->field_data2));
    group->field_data2 = nullptr;
}

int mont_group_init(EC_GROUP *group) {
    const int ok = vnr_ec_GFp_simple_group_init(group);
    group->field_data1 = nullptr;
    group->field_data2 = nullptr;
    return ok;
}

void mont_group_finish(EC_GROUP *group) {
    mont_release(group, false);
    vnr_ec_GFp_simple_group_finish(group);
}

void mont_group_clear_finish(EC_GROUP *group) {
    mont_release(group, true);
    vnr_ec_GFp_simple_group_clear_finish(group);
}

// The old context goes first, so a copy that fails part way cannot leave dest computing with the
// context of another prime. A source with no curve set leaves both pointers null.
int mont_group_copy(EC_GROUP *dest, const EC_GROUP *src) {
    mont_release(dest, false);
    if (!vnr_ec_GFp_simple_group_copy(dest, src)) return 0;
    if (src->field_data1 != nullptr) {
        BN_MONT_CTX *m = BN_MONT_CTX_new();
        if (m == nullptr) return 0;
        // dest owns the context before it is filled, so a failure on the next line leaves it for
        // the group's finish to free.
        dest->field_data1 = m;
        if (!BN_MONT_CTX_copy(m, mont_of(src))) return 0;
    }
    if (src->field_data2 != nullptr) {
        dest->field_data2 = BN_dup(static_cast<const BIGNUM *>(src->field_data2));
        if (dest->field_data2 == nullptr) return 0;
    }
    return 1;
}

int mont_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    mont_release(group, false);
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_MONT_CTX *m = BN_MONT_CTX_new();
    // With p = 23 and 64-bit words, R mod p = 2^64 mod 23 = 6, so the stored 1 is 6.
    BIGNUM *one = BN_new();
    if (m == nullptr || one == nullptr || !BN_MONT_CTX_set(m, p, sc.get()) ||
        !BN_to_montgomery(one, BN_value_one(), m, sc.get())) {
        BN_MONT_CTX_free(m);
        BN_free(one);
        return 0;
    }
    group->field_data1 = m;
    group->field_data2 = one;
    // On failure the context is dropped again, so the group does not keep one for a rejected
    // curve.
    if (!vnr_ec_GFp_simple_group_set_curve(group, p, a, b, sc.get())) {
        mont_release(group, false);
        return 0;
    }
    return 1;
}

// Montgomery multiplication divides by R once: (aR)(bR)/R = abR, again in encoded form. With p =
// 23 and R = 6 mod p, 5 is kept as 7, and 1 times 5 is 6*7/6 = 7.
int mont_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    if (group->field_data1 == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    return BN_mod_mul_montgomery(r, a, b, mont_of(group), ctx);
}

int mont_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group->field_data1 == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    return BN_mod_mul_montgomery(r, a, a, mont_of(group), ctx);
}

int mont_field_encode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group->field_data1 == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    return BN_to_montgomery(r, a, mont_of(group), ctx);
}

int mont_field_decode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group->field_data1 == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    return BN_from_montgomery(r, a, mont_of(group), ctx);
}

int mont_field_set_to_one(const EC_GROUP *group, BIGNUM *r, BN_CTX *) {
    if (group->field_data2 == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    return BN_copy(r, static_cast<const BIGNUM *>(group->field_data2)) != nullptr;
}

// Slots not assigned here keep the simple table's entries.
constexpr EC_METHOD kMont = [] {
    EC_METHOD m = vnr_ec::simple_method_table();
    m.group_init = mont_group_init;
    m.group_finish = mont_group_finish;
    m.group_clear_finish = mont_group_clear_finish;
    m.group_copy = mont_group_copy;
    m.group_set_curve = mont_group_set_curve;
    m.field_mul = mont_field_mul;
    m.field_sqr = mont_field_sqr;
    m.field_encode = mont_field_encode;
    m.field_decode = mont_field_decode;
    m.field_set_to_one = mont_field_set_to_one;
    return m;
}();

}  // namespace

extern "C" const EC_METHOD *EC_GFp_mont_method(void) { return &kMont; }

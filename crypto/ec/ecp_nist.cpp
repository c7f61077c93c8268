// The NIST-reduction prime-field method: the generic prime-field functions
// over the five primes of FIPS 186-4 (appendix D.1.2), with each product
// reduced by the prime's word-level folding (BN_nist_mod_*).

#include "ec_local.h"

namespace {

// Products are formed at full width and then folded by the reduction function in
// group->field_mod_func, which set_curve chooses from p. The field operations refuse to run while
// that pointer is null. The simple copy does not carry the pointer over, so the copy here does it.
int nist_group_copy(EC_GROUP *dest, const EC_GROUP *src) {
    dest->field_mod_func = src->field_mod_func;
    return vnr_ec_GFp_simple_group_copy(dest, src);
}

// The lookup knows only its fixed primes, so p = 23, say, is refused before the group is changed.
int nist_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    BN_nist_mod_fn fn = BN_nist_mod_func(p);
    if (fn == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_A_NIST_PRIME, 0);
    group->field_mod_func = fn;
    return vnr_ec_GFp_simple_group_set_curve(group, p, a, b, ctx);
}

int nist_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    if (group->field_mod_func == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    // Factors below p give a product below p^2, which is folded in place; r may be the same number
    // as a or b.
    return BN_mul(r, a, b, sc.get()) && group->field_mod_func(r, r, group->field, sc.get());
}

int nist_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    if (group->field_mod_func == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_INITIALIZED, 0);
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    return BN_sqr(r, a, sc.get()) && group->field_mod_func(r, r, group->field, sc.get());
}

constexpr EC_METHOD kNist = [] {
    EC_METHOD m = vnr_ec::simple_method_table();
    m.group_copy = nist_group_copy;
    m.group_set_curve = nist_group_set_curve;
    m.field_mul = nist_field_mul;
    m.field_sqr = nist_field_sqr;
    return m;
}();

}  // namespace

extern "C" const EC_METHOD *EC_GFp_nist_method(void) { return &kNist; }

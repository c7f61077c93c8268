// Groups as typed parameter arrays: a group from a curve name or from
// explicit parameters (turned into the built-in curve they equal), the
// encoding preferences and seed of a group set from parameters, a group
// written as a new parameter array; and the group's seed (X9.62 A.3.3).
//
// Not constant time: domain parameters are public.

#include <cstring>

#include "dravik/params.h"
#include "ec_local.h"
#include "internal/handle.h"

namespace {

// Largest field accepted for explicit parameters, in bits for a prime and in degree for a binary
// field.
constexpr int kMaxFieldBits = 661;

using Bn = vnr::handle<BIGNUM, BN_free>;
using Group = vnr::handle<EC_GROUP, EC_GROUP_free>;

// The text of a UTF-8 string or pointer parameter, or null.
const char *utf8_of(const VNR_PARAM *p) {
    // The result points into the parameter's own data or at the string it refers to, so it must
    // not be freed or outlive them.
    if (p->data_type == VNR_PARAM_UTF8_STRING) return static_cast<const char *>(p->data);
    const char *s = nullptr;
    if (p->data_type == VNR_PARAM_UTF8_PTR && VNR_PARAM_get_utf8_ptr(p, &s)) return s;
    return nullptr;
}

EC_GROUP *group_new_from_name(const VNR_PARAM *p, VNR_LIB_CTX *libctx, const char *propq) {
    const char *name = utf8_of(p);
    if (!name) return nullptr;
    // nid 0 stands for an unknown name and raises an error; a parameter that is not text returns
    // null without one.
    const int nid = vnr_ec_curve_name2nid(name);
    if (nid == 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_CURVE, nullptr);
    return EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
}

// The explicit form: field, curve, generator, order and cofactor.
EC_GROUP *group_new_explicit(const VNR_PARAM params[], VNR_LIB_CTX *libctx, const char *propq) {
    // The numbers read below belong to this context's frame and the group to a handle, so each
    // early return releases both.
    vnr_ec::scratch ctx(nullptr, libctx);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    vnr_ec::frame f(ctx.get());
    BIGNUM *p = BN_CTX_get(ctx.get());
    BIGNUM *a = BN_CTX_get(ctx.get());
    BIGNUM *b = BN_CTX_get(ctx.get());
    BIGNUM *order = BN_CTX_get(ctx.get());
    if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);

    const VNR_PARAM *ft = VNR_PARAM_find_const(params, "field-type");
    // The pointer form of a string is refused here, although utf8_of accepts it for the curve
    // name.
    if (!ft || ft->data_type != VNR_PARAM_UTF8_STRING || !ft->data)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FIELD, nullptr);
    const char *fname = static_cast<const char *>(ft->data);
    bool prime;
    if (VELNOR_compare_nocase(fname, "prime-field") == 0)
        prime = true;
    else if (VELNOR_compare_nocase(fname, "characteristic-two-field") == 0)
        prime = false;
    else
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNSUPPORTED_FIELD, nullptr);

    const VNR_PARAM *pa = VNR_PARAM_find_const(params, "a");
    if (!pa || !VNR_PARAM_get_BN(pa, &a)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_A, nullptr);
    const VNR_PARAM *pb = VNR_PARAM_find_const(params, "b");
    if (!pb || !VNR_PARAM_get_BN(pb, &b)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_B, nullptr);
    const VNR_PARAM *pp = VNR_PARAM_find_const(params, "p");
    if (!pp || !VNR_PARAM_get_BN(pp, &p)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_P, nullptr);

    Group group;
    int field_bits = 0;
    if (prime) {
        // BN_num_bits ignores the sign, so a negative p has to be refused separately. The size is
        // tested before the curve is built, so no field arithmetic runs on an oversized p.
        if (BN_is_negative(p) || BN_is_zero(p)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_P, nullptr);
        field_bits = BN_num_bits(p);
        if (field_bits > kMaxFieldBits) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE, nullptr);
        group.reset(EC_GROUP_new_curve_GFp(p, a, b, ctx.get()));
    } else {
        // The binary method refuses a polynomial of more than 661 degrees
        // itself; the check below keeps the rule in one place all the same.
        group.reset(EC_GROUP_new_curve_GF2m(p, a, b, nullptr));
        if (group) {
            // For a binary field p is the reduction polynomial, and its degree is one less than
            // its bit length: degree 283 takes 284 bits.
            field_bits = EC_GROUP_get_degree(group.get());
            if (field_bits > kMaxFieldBits) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE, nullptr);
        }
    }
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);

    const VNR_PARAM *ps = VNR_PARAM_find_const(params, "seed");
    if (ps) {
        if (ps->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_SEED, nullptr);
        // An empty seed passes, because EC_GROUP_set_seed returns 1 for it.
        if (!EC_GROUP_set_seed(group.get(), static_cast<const unsigned char *>(ps->data), ps->data_size))
            return nullptr;
    }

    const VNR_PARAM *pg = VNR_PARAM_find_const(params, "generator");
    if (!pg || pg->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GENERATOR, nullptr);
    vnr::handle<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.get()));
    if (!point) return nullptr;
    const auto *genbytes = static_cast<const unsigned char *>(pg->data);
    if (!genbytes || pg->data_size == 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GENERATOR, nullptr);
    // The bytes are decoded against the group, so the curve must be set before the generator is
    // read.
    if (!vnr_ec_group_read_generator(group.get(), point.get(), genbytes, pg->data_size, ctx.get()))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GENERATOR, nullptr);

    const VNR_PARAM *po = VNR_PARAM_find_const(params, "order");
    // By Hasse's bound the number of points can slightly exceed the field size, so the order may
    // be one bit longer: with a 256-bit field 257 bits pass and 258 do not.
    if (!po || !VNR_PARAM_get_BN(po, &order) || BN_is_negative(order) || BN_is_zero(order) ||
        BN_num_bits(order) > field_bits + 1)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER, nullptr);

    // The cofactor is optional; when absent, null goes to EC_GROUP_set_generator.
    BIGNUM *cofactor = nullptr;
    if (const VNR_PARAM *pc = VNR_PARAM_find_const(params, "cofactor")) {
        cofactor = BN_CTX_get(ctx.get());
        if (!cofactor || !VNR_PARAM_get_BN(pc, &cofactor)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_COFACTOR, nullptr);
    }
    if (!EC_GROUP_set_generator(group.get(), point.get(), order, cofactor))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GENERATOR, nullptr);

    int failed = 0;
    // A null result has two meanings, told apart by failed: an error, or no built-in curve that
    // matches. On a match the named group is returned and the one built here is freed by its
    // handle.
    EC_GROUP *named = vnr_ec_group_named_from_explicit(group.get(), libctx, propq, ctx.get(), ps != nullptr, &failed);
    if (failed) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_NAMED_GROUP_CONVERSION, nullptr);
    if (named) {
        named->decoded_from_explicit = 1;
        return named;
    }
    if (const VNR_PARAM *pe = VNR_PARAM_find_const(params, "encoding")) {
        int encoding = 0;
        // The value is only checked, not stored. Asking for the named form is an error, since no
        // name was found for this curve.
        if (!vnr_ec_encoding_param2id(pe, &encoding) || encoding == VNR_EC_NAMED_CURVE)
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, nullptr);
    }
    EC_GROUP_set_asn1_flag(group.get(), VNR_EC_EXPLICIT_CURVE);
    group->decoded_from_explicit = 1;
    return group.release();
}

}  // namespace

// Returns the length stored, 1 when a null or empty seed clears the old one, and 0 when allocation
// fails. Callers should test for zero and not compare with len.
extern "C" size_t EC_GROUP_set_seed(EC_GROUP *group, const unsigned char *seed, size_t len) {
    // The old seed is freed before the new one is copied, so seed must not point into the group's
    // own buffer. If the allocation then fails, the group is left with no seed and length 0.
    VNR_free(group->seed);
    group->seed = nullptr;
    group->seed_len = 0;
    if (!seed || len == 0) return 1;
    if ((group->seed = static_cast<unsigned char *>(VNR_alloc(len))) == nullptr) return 0;
    std::memcpy(group->seed, seed, len);
    group->seed_len = len;
    return len;
}

// The pointer is borrowed and ends with the next EC_GROUP_set_seed; it is null when there is no
// seed.
extern "C" unsigned char *EC_GROUP_get0_seed(const EC_GROUP *group) { return group->seed; }
extern "C" size_t EC_GROUP_get_seed_len(const EC_GROUP *group) { return group->seed_len; }

// Absent parameters leave the group's settings as they are. They are applied in turn, so a failure
// can leave earlier ones already changed; EC_GROUP_new_from_params then drops the whole group.
int vnr_ec_group_set_params(EC_GROUP *group, const VNR_PARAM params[]) {
    int id = 0;
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "point-format")) {
        if (!vnr_ec_pt_format_param2id(p, &id)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FORM, 0);
        EC_GROUP_set_point_conversion_form(group, static_cast<point_conversion_form_t>(id));
    }
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "encoding")) {
        if (!vnr_ec_encoding_param2id(p, &id)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FORM, 0);
        EC_GROUP_set_asn1_flag(group, id);
    }
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "seed")) {
        if (p->data_type != VNR_PARAM_OCTET_STRING ||
            !EC_GROUP_set_seed(group, static_cast<const unsigned char *>(p->data), p->data_size))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_SEED, 0);
    }
    return 1;
}

extern "C" EC_GROUP *EC_GROUP_new_from_params(const VNR_PARAM params[], VNR_LIB_CTX *libctx, const char *propq) {
    const VNR_PARAM *pname = VNR_PARAM_find_const(params, "group");
    // A "group" name takes precedence: when it is present, explicit values such as "p" or "order"
    // are not read here.
    if (!pname) return group_new_explicit(params, libctx, propq);

    Group group(group_new_from_name(pname, libctx, propq));
    if (!group) return nullptr;
    if (!vnr_ec_group_set_params(group.get(), params)) return nullptr;
    int explicit_flag = 0;
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "decoded-from-explicit")) {
        if (!VNR_PARAM_get_int(p, &explicit_flag)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_WRONG_CURVE_PARAMETERS, nullptr);
    }
    // Any positive value is stored as 1, zero and negative values as 0.
    group->decoded_from_explicit = explicit_flag > 0;
    return group.release();
}

extern "C" VNR_PARAM *EC_GROUP_to_params(const EC_GROUP *group, VNR_LIB_CTX *libctx, const char *propq,
                                         BN_CTX *bnctx) {
    if (!group) return nullptr;
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    if (!bld) return nullptr;
    vnr_ec::scratch ctx(bnctx, libctx);
    if (!ctx) return nullptr;
    vnr_ec::frame f(ctx.get());
    unsigned char *genbuf = nullptr;
    // The group's data goes into the builder first and is turned into the array afterwards. genbuf
    // comes back holding bytes that the builder may still refer to, so it is freed after that
    // conversion, on failure as well.
    const int ok = vnr_ec_group_todata(group, bld.get(), nullptr, libctx, propq, ctx.get(), &genbuf);
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld.get()) : nullptr;
    VNR_free(genbuf);
    return params;
}

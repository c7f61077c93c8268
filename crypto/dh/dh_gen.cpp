// DH parameter generation: a safe prime p with a small generator g (p = 23
// mod 24 for g = 2, 59 mod 60 for g = 5, 11 mod 12 otherwise, so that g
// generates the subgroup of order q = (p - 1) / 2 or the group of order 2q),
// FIPS 186-4 and FIPS 186-2 parameters with a subgroup for X9.42 keys, the
// RFC 5114 groups as new records, the RFC 7919 group ids by prime size and
// the names of the generation types.
//
// No secret inputs: parameters are public.

#include <string.h>

#include "internal/bn.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/rsa.h"

namespace {

int dh_builtin_genparams(DH *dh, int prime_len, int generator, BN_GENCB *cb) {
    if (const int fault = vnr_dh_size_fault(prime_len, 0)) {
        VNR_RAISE(ERR_LIB_DH, fault);
        return 0;
    }
    BN_CTX *ctx = BN_CTX_new_ex(dh->libctx);
    if (!ctx) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        return 0;
    }
    int ok = 0;
    {
        vnr_bn_frame f(ctx);
        BIGNUM *add = BN_CTX_get(ctx), *rem = BN_CTX_get(ctx);
        if (!dh->params.p) dh->params.p = BN_new();
        if (!dh->params.g) dh->params.g = BN_new();
        if (generator <= 1) {
            VNR_RAISE(ERR_LIB_DH, DH_R_BAD_GENERATOR);
        } else if (rem && dh->params.p && dh->params.g) {
            // The congruence of p: add and rem with p = rem (mod add).
            const BN_ULONG m = generator == DH_GENERATOR_2 ? 24 : generator == DH_GENERATOR_5 ? 60 : 12;
            ok = BN_set_word(add, m) && BN_set_word(rem, m - 1) &&
                 BN_generate_prime_ex(dh->params.p, prime_len, 1, add, rem, cb) && BN_GENCB_call(cb, 3, 0) &&
                 BN_set_word(dh->params.g, static_cast<BN_ULONG>(generator));
        }
        if (ok) {
            // The private length: twice the strength, rounded up to 25 bits.
            const int s = vnr_ifc_ffc_compute_security_bits(prime_len);
            dh->length = (2 * s + 24) / 25 * 25;
            dh->dirty_cnt++;
        } else {
            VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        }
    }
    BN_CTX_free(ctx);
    return ok;
}

struct gen_type {
    const char *name;
    int id;
    int type;  // -1: any key type
};

constexpr gen_type kGenTypes[] = {
    {"group", DH_PARAMGEN_TYPE_GROUP, -1},
    {"generator", DH_PARAMGEN_TYPE_GENERATOR, DH_FLAG_TYPE_DH},
    {"fips186_4", DH_PARAMGEN_TYPE_FIPS_186_4, DH_FLAG_TYPE_DHX},
    {"fips186_2", DH_PARAMGEN_TYPE_FIPS_186_2, DH_FLAG_TYPE_DHX},
};

}  // namespace

extern "C" int DH_generate_parameters_ex(DH *dh, int prime_len, int generator, BN_GENCB *cb) {
    if (dh->meth->generate_params) return dh->meth->generate_params(dh, prime_len, generator, cb);
    return dh_builtin_genparams(dh, prime_len, generator, cb);
}

extern "C" DH *DH_generate_parameters(int prime_len, int generator, void (*callback)(int, int, void *),
                                      void *cb_arg) {
    DH *dh = DH_new();
    BN_GENCB *cb = BN_GENCB_new();
    if (!dh || !cb) {
        BN_GENCB_free(cb);
        DH_free(dh);
        return nullptr;
    }
    BN_GENCB_set_old(cb, callback, cb_arg);
    if (!DH_generate_parameters_ex(dh, prime_len, generator, cb)) {
        DH_free(dh);
        dh = nullptr;
    }
    BN_GENCB_free(cb);
    return dh;
}

int vnr_dh_generate_ffc_parameters(DH *dh, int type, int pbits, int qbits, BN_GENCB *cb) {
    int res = 0;
    const size_t L = static_cast<size_t>(pbits), N = static_cast<size_t>(qbits);
    const int ret =
        type == DH_PARAMGEN_TYPE_FIPS_186_2
            ? vnr_ffc_params_fips186_2_generate(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH, L, N, &res, cb)
            : vnr_ffc_params_fips186_4_generate(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH, L, N, &res, cb);
    if (ret > 0) dh->dirty_cnt++;
    return ret;
}

namespace {

// A new record with copies of a named group's p, q and g (the copies are
// the caller's to change, unlike the shared constants), its group id left
// unset.
DH *dh_with_copied_group(int uid) {
    FFC_PARAMS group;
    vnr_ffc_params_init(&group);
    if (!vnr_ffc_named_group_set(&group, vnr_ffc_uid_to_dh_named_group(uid))) return nullptr;
    vnr::handle<DH, DH_free> dh(DH_new());
    if (!dh) return nullptr;
    vnr::handle<BIGNUM, BN_free> p(BN_dup(group.p)), q(BN_dup(group.q)), g(BN_dup(group.g));
    if (!p || !q || !g) return nullptr;
    vnr_ffc_params_set0_pqg(&dh->params, p.release(), q.release(), g.release());
    dh->dirty_cnt++;
    return dh.release();
}

}  // namespace

// RFC 5114 sections 2.1, 2.2 and 2.3.
extern "C" DH *DH_get_1024_160(void) { return dh_with_copied_group(1); }
extern "C" DH *DH_get_2048_224(void) { return dh_with_copied_group(2); }
extern "C" DH *DH_get_2048_256(void) { return dh_with_copied_group(3); }

int vnr_dh_get_named_group_uid_from_size(int pbits) {
    // The RFC 7919 groups, by their object ids.
    switch (pbits) {
    case 2048: return 1126;
    case 3072: return 1127;
    case 4096: return 1128;
    case 6144: return 1129;
    case 8192: return 1130;
    default: return 0;
    }
}

const char *vnr_dh_gen_type_id2name(int id) {
    for (const gen_type &t : kGenTypes)
        if (t.id == id) return t.name;
    return nullptr;
}

int vnr_dh_gen_type_name2id(const char *name, int type) {
    if (!name) return -1;
    for (const gen_type &t : kGenTypes)
        if ((t.type == -1 || t.type == type) && strcmp(t.name, name) == 0) return t.id;
    return -1;
}

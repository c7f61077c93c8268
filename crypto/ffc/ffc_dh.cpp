// The named DH groups: the FFDHE groups of RFC 7919 and the MODP groups of
// RFC 3526, each a safe prime p with q = (p - 1) / 2 and g = 2, and the
// three groups of RFC 5114 section 2 with their prime-order subgroups,
// their ids (the object ids of the group names; 1 to 3 for RFC 5114) and
// default private-key lengths, and the look-ups by name, id and numbers.  The numbers are the static
// constants of the bn layer: records hold them by pointer.
//
// Variable time: the groups are public.

#include "dravik/crypto_str.h"
#include "internal/bn.h"
#include "internal/ffc.h"

struct dh_named_group_st {
    const char *name;
    int uid;
    int32_t nbits;
    int keylength;
    const BIGNUM *p;
    const BIGNUM *q;
    const BIGNUM *g;
};

namespace {

constexpr DH_NAMED_GROUP kGroups[] = {
    {"ffdhe2048", 1126, 2048, 225, &vnr_bn_ffdhe2048_p, &vnr_bn_ffdhe2048_q, &vnr_bn_const_2},
    {"ffdhe3072", 1127, 3072, 275, &vnr_bn_ffdhe3072_p, &vnr_bn_ffdhe3072_q, &vnr_bn_const_2},
    {"ffdhe4096", 1128, 4096, 325, &vnr_bn_ffdhe4096_p, &vnr_bn_ffdhe4096_q, &vnr_bn_const_2},
    {"ffdhe6144", 1129, 6144, 375, &vnr_bn_ffdhe6144_p, &vnr_bn_ffdhe6144_q, &vnr_bn_const_2},
    {"ffdhe8192", 1130, 8192, 400, &vnr_bn_ffdhe8192_p, &vnr_bn_ffdhe8192_q, &vnr_bn_const_2},
    {"modp_1536", 1212, 1536, 200, &vnr_bn_modp_1536_p, &vnr_bn_modp_1536_q, &vnr_bn_const_2},
    {"modp_2048", 1213, 2048, 225, &vnr_bn_modp_2048_p, &vnr_bn_modp_2048_q, &vnr_bn_const_2},
    {"modp_3072", 1214, 3072, 275, &vnr_bn_modp_3072_p, &vnr_bn_modp_3072_q, &vnr_bn_const_2},
    {"modp_4096", 1215, 4096, 325, &vnr_bn_modp_4096_p, &vnr_bn_modp_4096_q, &vnr_bn_const_2},
    {"modp_6144", 1216, 6144, 375, &vnr_bn_modp_6144_p, &vnr_bn_modp_6144_q, &vnr_bn_const_2},
    {"modp_8192", 1217, 8192, 400, &vnr_bn_modp_8192_p, &vnr_bn_modp_8192_q, &vnr_bn_const_2},
    // RFC 5114 section 2: ids 1 to 3, not object ids; no default private
    // key length (the key is drawn below q).
    {"dh_1024_160", 1, 1024, 0, &vnr_bn_rfc5114_1024_160_p, &vnr_bn_rfc5114_1024_160_q, &vnr_bn_rfc5114_1024_160_g},
    {"dh_2048_224", 2, 2048, 0, &vnr_bn_rfc5114_2048_224_p, &vnr_bn_rfc5114_2048_224_q, &vnr_bn_rfc5114_2048_224_g},
    {"dh_2048_256", 3, 2048, 0, &vnr_bn_rfc5114_2048_256_p, &vnr_bn_rfc5114_2048_256_q, &vnr_bn_rfc5114_2048_256_g},
};

}  // namespace

const DH_NAMED_GROUP *vnr_ffc_name_to_dh_named_group(const char *name) {
    if (!name) return nullptr;
    for (const DH_NAMED_GROUP &g : kGroups)
        if (VELNOR_compare_nocase(g.name, name) == 0) return &g;
    return nullptr;
}

const DH_NAMED_GROUP *vnr_ffc_uid_to_dh_named_group(int uid) {
    for (const DH_NAMED_GROUP &g : kGroups)
        if (g.uid == uid) return &g;
    return nullptr;
}

const DH_NAMED_GROUP *vnr_ffc_numbers_to_dh_named_group(const BIGNUM *p, const BIGNUM *q, const BIGNUM *g) {
    if (!p || !g) return nullptr;
    for (const DH_NAMED_GROUP &row : kGroups)
        if (BN_cmp(p, row.p) == 0 && BN_cmp(g, row.g) == 0 && (!q || BN_cmp(q, row.q) == 0)) return &row;
    return nullptr;
}

int vnr_ffc_named_group_get_uid(const DH_NAMED_GROUP *group) { return group ? group->uid : 0; }
const char *vnr_ffc_named_group_get_name(const DH_NAMED_GROUP *group) { return group ? group->name : nullptr; }
int vnr_ffc_named_group_get_keylength(const DH_NAMED_GROUP *group) { return group ? group->keylength : 0; }
const BIGNUM *vnr_ffc_named_group_get_q(const DH_NAMED_GROUP *group) { return group ? group->q : nullptr; }

int vnr_ffc_named_group_set(FFC_PARAMS *ffc, const DH_NAMED_GROUP *group) {
    if (!ffc || !group) return 0;
    // The constants are shared, never written: the record only frees them,
    // which leaves them intact.
    vnr_ffc_params_set0_pqg(ffc, const_cast<BIGNUM *>(group->p), const_cast<BIGNUM *>(group->q),
                            const_cast<BIGNUM *>(group->g));
    ffc->keylength = group->keylength;
    ffc->nid = 0;
    return 1;
}

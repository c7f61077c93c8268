// The parameters every provider digest reports.

#include "implementations/digests/digestcommon.h"

#include "prov/proverr.h"

namespace {

constexpr VNR_PARAM kGettable[] = {
    {"blocksize", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"size", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"xof", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"algid-absent", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

extern "C" {

int vnr_digest_default_get_params(VNR_PARAM params[], size_t blksz, size_t paramsz, unsigned long flags) {
    VNR_PARAM *p = VNR_PARAM_find(params, "blocksize");
    bool ok = p == nullptr || VNR_PARAM_set_size_t(p, blksz);
    if (ok && (p = VNR_PARAM_find(params, "size")) != nullptr) ok = VNR_PARAM_set_size_t(p, paramsz);
    if (ok && (p = VNR_PARAM_find(params, "xof")) != nullptr)
        ok = VNR_PARAM_set_int(p, (flags & VNR_DIGEST_FLAG_XOF) != 0);
    if (ok && (p = VNR_PARAM_find(params, "algid-absent")) != nullptr)
        ok = VNR_PARAM_set_int(p, (flags & VNR_DIGEST_FLAG_ALGID_ABSENT) != 0);
    if (ok && (p = VNR_PARAM_find(params, "size-kept-at-init")) != nullptr)
        ok = VNR_PARAM_set_int(p, (flags & VNR_DIGEST_FLAG_SIZE_KEPT) != 0);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
    return 1;
}

const VNR_PARAM *vnr_digest_default_gettable_params(void *) { return kGettable; }

}  // extern "C"

// The parameters every provider digest reports.

#include "implementations/digests/digestcommon.h"

#include "internal/param_desc.h"
#include "prov/proverr.h"

namespace {

// The parameters every digest reports.  Whether the context keeps its size
// across an init without parameters is asked by the front end alone, so it
// is not listed.
enum class dg_p { blocksize, size, xof, algid_absent, size_kept };
constexpr vnr::param_desc<dg_p> kDigestParams[] = {
    vnr::pd(dg_p::blocksize, "blocksize", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(dg_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(dg_p::xof, "xof", VNR_PARAM_INTEGER),
    vnr::pd(dg_p::algid_absent, "algid-absent", VNR_PARAM_INTEGER),
    vnr::pd(dg_p::size_kept, "size-kept-at-init", VNR_PARAM_INTEGER, 0),
};
static_assert(vnr::param_table_ok(kDigestParams));
constexpr auto kGettable = vnr::param_list<kDigestParams>();

}  // namespace

extern "C" {

int vnr_digest_default_get_params(VNR_PARAM params[], size_t blksz, size_t paramsz, unsigned long flags) {
    const auto f = vnr::pick(params, kDigestParams);
    VNR_PARAM *p = f[dg_p::blocksize];
    bool ok = p == nullptr || VNR_PARAM_set_size_t(p, blksz);
    if (ok && (p = f[dg_p::size]) != nullptr) ok = VNR_PARAM_set_size_t(p, paramsz);
    if (ok && (p = f[dg_p::xof]) != nullptr) ok = VNR_PARAM_set_int(p, (flags & VNR_DIGEST_FLAG_XOF) != 0);
    if (ok && (p = f[dg_p::algid_absent]) != nullptr)
        ok = VNR_PARAM_set_int(p, (flags & VNR_DIGEST_FLAG_ALGID_ABSENT) != 0);
    if (ok && (p = f[dg_p::size_kept]) != nullptr)
        ok = VNR_PARAM_set_int(p, (flags & VNR_DIGEST_FLAG_SIZE_KEPT) != 0);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
    return 1;
}

const VNR_PARAM *vnr_digest_default_gettable_params(void *) { return kGettable.data(); }

}  // extern "C"

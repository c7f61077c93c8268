// The provider-level parameters of the built-in providers.

#include "prov/providercommon.h"

#include "dravik/version.h"
#include "internal/param_desc.h"

namespace {

// Answers the parameter queries on a provider from one table, kProvParams. The gettable list is
// built from that table at compile time, and vnr_prov_get_params finds the caller's records
// through it, so a new parameter needs a row here and a step there.
enum class prov_p { name, version, buildinfo, status };
constexpr vnr::param_desc<prov_p> kProvParams[] = {
    vnr::pd(prov_p::name, "name", VNR_PARAM_UTF8_PTR),
    vnr::pd(prov_p::version, "version", VNR_PARAM_UTF8_PTR),
    vnr::pd(prov_p::buildinfo, "buildinfo", VNR_PARAM_UTF8_PTR),
    vnr::pd(prov_p::status, "status", VNR_PARAM_INTEGER),
};
static_assert(vnr::param_table_ok(kProvParams));
constexpr auto kGettable = vnr::param_list<kProvParams>();

}  // namespace

const VNR_PARAM *vnr_prov_gettable_params(void) { return kGettable.data(); }

// Parameters the caller did not ask for are skipped. A failure stops at once, and records filled
// before it keep their values.
int vnr_prov_get_params(VNR_PARAM params[], const char *name, int status) {
    const auto f = vnr::pick(params, kProvParams);
    VNR_PARAM *p = f[prov_p::name];
    if (p && !VNR_PARAM_set_utf8_ptr(p, name)) return 0;
    p = f[prov_p::version];
    if (p && !VNR_PARAM_set_utf8_ptr(p, VELNOR_VERSION_TEXT)) return 0;
    p = f[prov_p::buildinfo];
    if (p && !VNR_PARAM_set_utf8_ptr(p, VELNOR_VERSION_TEXT)) return 0;
    p = f[prov_p::status];
    if (p && !VNR_PARAM_set_int(p, status)) return 0;
    return 1;
}

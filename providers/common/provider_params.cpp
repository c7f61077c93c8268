// The provider-level parameters of the built-in providers.

#include "prov/providercommon.h"

#include "dravik/version.h"

namespace {

constexpr VNR_PARAM kGettable[] = {
    {"name", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"version", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"buildinfo", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"status", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

const VNR_PARAM *vnr_prov_gettable_params(void) { return kGettable; }

int vnr_prov_get_params(VNR_PARAM params[], const char *name, int status) {
    VNR_PARAM *p = VNR_PARAM_find(params, "name");
    if (p && !VNR_PARAM_set_utf8_ptr(p, name)) return 0;
    p = VNR_PARAM_find(params, "version");
    if (p && !VNR_PARAM_set_utf8_ptr(p, VELNOR_VERSION_TEXT)) return 0;
    p = VNR_PARAM_find(params, "buildinfo");
    if (p && !VNR_PARAM_set_utf8_ptr(p, VELNOR_VERSION_TEXT)) return 0;
    p = VNR_PARAM_find(params, "status");
    if (p && !VNR_PARAM_set_int(p, status)) return 0;
    return 1;
}

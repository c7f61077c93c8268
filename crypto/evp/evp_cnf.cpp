// The "alg_section" configuration module: its section sets the default
// property query of the configuration's library context ("default_properties")
// or switches its "fips" property ("fips_mode").

#include "dravik/conf.h"
#include "dravik/evp.h"
#include "dravik/evp_filters.h"
#include "internal/conf.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "dravik/x509v3.h"

#include <cstring>

namespace {

// Applies the section's entries in order; the first that fails ends the
// module (the earlier ones stay applied).
int alg_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    VELNOR_SK *entries = NCONF_get_section(cnf, CONF_module_instance_get_value(md));
    if (entries == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_ERROR_LOADING_SECTION, 0);
    VNR_LIB_CTX *libctx = NCONF_library_context(cnf);
    for (int i = 0; i < VELNOR_sk_count(entries); i++) {
        auto *entry = static_cast<const CONF_VALUE *>(VELNOR_sk_get(entries, i));
        if (std::strcmp(entry->name, "fips_mode") == 0) {
            int on = 0;
            if (!X509V3_get_value_bool(entry, &on)) return 0;
            if (!evp_default_properties_enable_fips_int(libctx, on > 0, 0)) {
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE, 0);
            }
        } else if (std::strcmp(entry->name, "default_properties") == 0) {
            if (!evp_set_default_properties_int(libctx, entry->value, 0, 0)) {
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE, 0);
            }
        } else {
            VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNKNOWN_OPTION, "name=%s, value=%s", entry->name, entry->value);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" int vnr_evp_add_conf_module(void) { return CONF_module_add("alg_section", alg_module_init, nullptr); }

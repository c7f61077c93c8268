// The built-in configuration modules, registered in their fixed order.
//
// Modules whose subsystems are not part of the library yet are registered
// through stand-ins defined weakly here: each registers its module name with
// an init that accepts the section and changes nothing.  The subsystem's own
// registration replaces the stand-in at link time.

#include "internal/conf.h"


namespace {

int pending_module_init(CONF_MODULE_INSTANCE *, const CONF *) { return 1; }

}  // namespace

extern "C" {

__attribute__((weak)) int ASN1_add_string_table_module(void) {
    return CONF_module_add("stbl_section", pending_module_init, nullptr);
}

__attribute__((weak)) int ENGINE_register_conf_module(void) {
    return CONF_module_add("engines", pending_module_init, nullptr);
}

void CONF_add_builtin_modules(void) {
    ASN1_add_oid_module();
    ASN1_add_string_table_module();
    ENGINE_register_conf_module();
    vnr_evp_add_conf_module();
    conf_add_ssl_conf_module();
    vnr_provider_add_conf_module();
    vnr_random_add_conf_module();
}

}  // extern "C"

__attribute__((weak)) int vnr_evp_add_conf_module(void) {
    return CONF_module_add("alg_section", pending_module_init, nullptr);
}

__attribute__((weak)) int vnr_random_add_conf_module(void) {
    return CONF_module_add("random", pending_module_init, nullptr);
}

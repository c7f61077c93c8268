// The built-in configuration modules, registered in their fixed order.
//
// Modules whose subsystems are not part of the library yet are registered by
// their stand-ins (crypto/standin/): each registers its module name with an
// init that accepts the section and changes nothing.

#include "internal/conf.h"

extern "C" {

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

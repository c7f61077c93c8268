// The built-in configuration modules: the configuration's own and those
// that the layers above register at start-up.
//
// Modules whose subsystems are not part of the library yet are registered by
// their stand-ins (crypto/standin/): each registers its module name with an
// init that accepts the section and changes nothing.

#include "internal/conf.h"

#include "dravik/init.h"
#include "internal/area.h"

#include <iterator>

int vnr_conf_register_builtin_module(int (*add)(void)) {
    vnr_conf_block &b = vnr_g().conf;
    if (!add || b.builtin_adder_count == static_cast<int>(std::size(b.builtin_adders))) return 0;
    b.builtin_adders[b.builtin_adder_count++] = add;
    return 1;
}

extern "C" {

void CONF_add_builtin_modules(void) {
    // The owners register their modules in the base step.
    (void)VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    conf_add_ssl_conf_module();
    const vnr_conf_block &b = vnr_g().conf;
    for (int i = 0; i < b.builtin_adder_count; ++i) b.builtin_adders[i]();
}

}  // extern "C"

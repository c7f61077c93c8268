// Stand-in for the algorithm configuration module "alg_section": an init
// that accepts the section and changes nothing (declared in internal/conf.h,
// which the configuration layer calls).
//
// Owner: crypto/evp/evp_cnf.cpp

#include "internal/conf.h"

namespace {
int alg_module_init(CONF_MODULE_INSTANCE *, const CONF *) { return 1; }
}  // namespace

int vnr_evp_add_conf_module(void) { return CONF_module_add("alg_section", alg_module_init, nullptr); }

// Stand-in for the ASN.1 string table and its configuration module
// "stbl_section": the module is registered with an init that accepts the
// section and changes nothing.
//
// Owner: crypto/asn1/a_strnid.cpp

#include "internal/conf.h"

namespace {

int string_table_module_init(CONF_MODULE_INSTANCE *, const CONF *) { return 1; }

}  // namespace

extern "C" __attribute__((weak)) int ASN1_add_string_table_module(void) {
    return CONF_module_add("stbl_section", string_table_module_init, nullptr);
}

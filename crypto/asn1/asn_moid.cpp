// The "oid_section" configuration module: objects created from the entries
// of a section.  Each entry's name is the short name, its value the
// identifier, optionally preceded by a long name and a comma.

#include "internal/asn1_string.h"

#include "dravik/conf.h"
#include "dravik/stack.h"

#include "internal/conf.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"

#include <cstring>

namespace {

bool is_space(char c) {
    return vnr_ctype_check(static_cast<unsigned char>(c), VNR_CTYPE_SPACE) != 0;
}

int create(const char *name, const char *value) {
    const char *comma = std::strrchr(value, ',');
    if (comma == nullptr) return OBJ_create(value, name, name) != 0;
    if (comma == value) return OBJ_create(comma + 1, name, name) != 0;
    const char *oid = comma + 1;
    if (*oid == '\0') return 0;
    while (is_space(*oid)) oid++;
    // The long name: the text before the comma without surrounding space.
    const char *start = value;
    while (start < comma && is_space(*start)) start++;
    const char *end = comma;
    while (end > start && is_space(end[-1])) end--;
    if (end == start) return 0;
    const size_t n = static_cast<size_t>(end - start);
    auto *ln = static_cast<char *>(VNR_alloc(n + 1));
    if (ln == nullptr) return 0;
    std::memcpy(ln, start, n);
    ln[n] = '\0';
    const int ok = OBJ_create(oid, name, ln) != 0;
    VNR_free(ln);
    return ok;
}

}  // namespace

extern "C" int vnr_oid_module_add_entry(const char *name, const char *value) {
    if (name == nullptr || value == nullptr || !create(name, value)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ADDING_OBJECT, 0);
    }
    return 1;
}

// The module's value names the section; its entries are added in order and
// the first one that fails ends the module (the earlier ones stay).
int oid_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    VELNOR_SK *entries = NCONF_get_section(cnf, CONF_module_instance_get_value(md));
    if (entries == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION, 0);
    for (int i = 0; i < VELNOR_sk_count(entries); i++) {
        auto *entry = static_cast<const CONF_VALUE *>(VELNOR_sk_get(entries, i));
        if (!vnr_oid_module_add_entry(entry->name, entry->value)) return 0;
    }
    return 1;
}

// Added objects stay until the library's clean-up.
void oid_module_finish(CONF_MODULE_INSTANCE *) {}

extern "C" int ASN1_add_oid_module(void) {
    return CONF_module_add("oid_section", oid_module_init, oid_module_finish);
}

// The "providers" configuration module: declares, parameterises and
// activates the providers of the library context a configuration is loaded
// into.

#include "internal/provider_conf.h"

#include "dravik/crypto_str.h"
#include "internal/conf.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/provider.h"

#include <cstring>

#ifndef CRYPTO_R_PROVIDER_SECTION_ERROR
// Turns the sections listed for the providers configuration module into active or declared
// providers. provider_conf_init hands the list entries one by one to provider_conf_load, which
// reads the directives and then either activates the provider at once or stores a declaration for
// later loads. On both paths provider_conf_params flattens the section into name and value pairs.
// A per-context record keeps, under its lock, the providers activated here, so that loading a
// configuration again does not activate the same name twice.
#define CRYPTO_R_PROVIDER_SECTION_ERROR 105
#endif

namespace {

// Tells the context's provider-configuration record from a part that is not
// one (read through the first field, which every part record has).
constexpr char kProvConfTag[] = "provider configuration";

// Matched by exact text, so YES and yes are accepted but Yes is not. VNR_PROVIDER_conf_get_bool is
// more lenient and ignores case.
constexpr const char *kTrue[] = {"1", "yes", "YES", "true", "TRUE", "on", "ON"};
constexpr const char *kFalse[] = {"0", "no", "NO", "false", "FALSE", "off", "OFF"};

struct PROVIDER_CONF_GLOBAL {
    // Compared by address with kProvConfTag, so an equal text stored elsewhere does not match.
    const char *tag;
    VNR_LOCK *lock;
    // Holds a reference to the providers in it. The list is created on the first activation, so
    // null is a normal value.
    VELNOR_SK *activated_by_config;
};

PROVIDER_CONF_GLOBAL *conf_global(VNR_LIB_CTX *libctx) {
    auto *pcgbl = static_cast<PROVIDER_CONF_GLOBAL *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_PROVIDER_CONF));
    if (pcgbl == nullptr || pcgbl->tag != kProvConfTag) return nullptr;
    return pcgbl;
}

const char *skip_dot(const char *name) {
    const char *p = std::strchr(name, '.');
    return p != nullptr ? p + 1 : name;
}

// The target of a parameter collection: a provider or a declaration.
struct param_target {
    // One of the two is set and the other null; add_param tests prov first.
    VNR_PROVIDER *prov;
    VNR_PROVIDER_INFO *info;
};

int add_param(const param_target &t, const char *name, const char *value) {
    if (t.prov != nullptr) return VNR_PROVIDER_add_conf_parameter(t.prov, name, value);
    return vnr_provider_info_add_parameter(t.info, name, value);
}

// If value names a section, its entries are added with name and a dot in front; otherwise name and
// value form one parameter. An entry tls=extra, with mode=fast in section extra, gives
// tls.mode=fast. A reference loop or an over-long name gives -1.
int provider_conf_params_internal(const param_target &t, const char *name, const char *value, const CONF *cnf,
                                  VELNOR_SK *visited) {
    VELNOR_SK *sect = conf_get_section_values(cnf, value);
    if (sect == nullptr) return add_param(t, name, value) ? 1 : 0;

    // Sections are told apart by the identity of their name texts.
    const char *sect_name = conf_get_section(cnf, value)->section;
    // visited holds the sections on the current path, since each is taken off again when its walk
    // ends. A section may therefore be used twice side by side, but not inside itself.
    for (int i = 0; i < VELNOR_sk_count(visited); i++) {
        if (VELNOR_sk_get(visited, i) == sect_name) {
            VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_RECURSIVE_SECTION_REFERENCE, -1);
        }
    }
    if (!VELNOR_sk_append(visited, sect_name)) return -1;

    char buffer[512];
    size_t buffer_len = 0;
    buffer[0] = '\0';
    if (name != nullptr) {
        VELNOR_copy_string(buffer, name, sizeof(buffer));
        VELNOR_append_string(buffer, ".", sizeof(buffer));
        buffer_len = std::strlen(buffer);
    }
    int rv = 1;
    for (int i = 0; i < VELNOR_sk_count(sect); i++) {
        auto *v = static_cast<CONF_VALUE *>(VELNOR_sk_get(sect, i));
        // Leaves room for the terminator: after a prefix of 5 bytes an entry name of 506 fits,
        // while one of 507 makes 512 and ends the walk.
        if (buffer_len + std::strlen(v->name) >= sizeof(buffer)) {
            rv = -1;
            break;
        }
        // Cuts the buffer back to the prefix, removing the name of the previous entry.
        buffer[buffer_len] = '\0';
        VELNOR_append_string(buffer, v->name, sizeof(buffer));
        int r = provider_conf_params_internal(t, buffer, v->value, cnf, visited);
        if (r < 0) {
            rv = r;
            break;
        }
    }
    VELNOR_sk_take_last(visited);
    return rv;
}

int provider_conf_params(const param_target &t, const char *value, const CONF *cnf) {
    VELNOR_SK *visited = VELNOR_sk_create_empty();
    if (visited == nullptr) return -1;
    int rv = provider_conf_params_internal(t, nullptr, value, cnf, visited);
    VELNOR_sk_destroy(visited);
    return rv;
}

bool already_activated(PROVIDER_CONF_GLOBAL *pcgbl, const char *name) {
    for (int i = 0; i < VELNOR_sk_count(pcgbl->activated_by_config); i++) {
        auto *p = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(pcgbl->activated_by_config, i));
        if (std::strcmp(vnr_provider_get0_name(p), name) == 0) return true;
    }
    return false;
}

// Returns 1 when the provider was activated, 0 when it was not but loading may go on, and -1 for
// an error that fails the configuration. provider_conf_load takes 0 and 1 alike as success.
int provider_conf_activate(VNR_LIB_CTX *libctx, const char *name, const char *value, const char *path,
                           int soft, const CONF *cnf) {
    PROVIDER_CONF_GLOBAL *pcgbl = conf_global(libctx);
    // Held over the whole activation, so two threads loading configurations cannot both pass the
    // already_activated test for one name.
    vnr::write_lock guard(pcgbl != nullptr ? pcgbl->lock : nullptr);
    // The code below uses pcgbl without a null test and relies on this check for a missing record
    // too.
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, -1);
    if (already_activated(pcgbl, name)) return 0;
    if (!vnr_provider_disable_fallback_loading(libctx)) {
        guard.unlock();
        VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, -1);
    }
    // The 1 keeps the lookup from starting the default configuration load from inside a
    // configuration load.
    VNR_PROVIDER *prov = vnr_provider_find(libctx, name, 1);
    if (prov == nullptr) prov = vnr_provider_new(libctx, name, nullptr, nullptr);
    if (prov == nullptr) {
        guard.unlock();
        if (soft) {
            ERR_clear_queue();
            return 0;
        }
        return -1;
    }
    if (path != nullptr) (void)vnr_provider_set_module_path(prov, path);

    // The parameters go in before the activation, so that a new provider's initialisation can
    // already read them.
    int ok = provider_conf_params(param_target{prov, nullptr}, value, cnf);
    bool stored = false;
    if (ok == 1) {
        ok = 0;
        if (vnr_provider_activate(prov, 1, 0) == 1) {
            VNR_PROVIDER *actual = nullptr;
            if (!vnr_provider_add_to_store(prov, &actual, 0)) {
                vnr_provider_deactivate(prov, 1);
            } else {
                // The store now owns prov, or the add has dropped it in favour of actual. Either
                // way the free at the end must not touch it.
                stored = true;
                ok = 1;
                if (actual != prov && vnr_provider_activate(actual, 1, 0) != 1) {
                    vnr_provider_free(actual);
                    ok = 0;
                }
                if (ok == 1) {
                    if (pcgbl->activated_by_config == nullptr) pcgbl->activated_by_config = VELNOR_sk_create_empty();
                    if (pcgbl->activated_by_config == nullptr ||
                        !VELNOR_sk_append(pcgbl->activated_by_config, actual)) {
                        vnr_provider_deactivate(actual, 1);
                        vnr_provider_free(actual);
                        ok = 0;
                    }
                }
            }
        }
    }
    if (ok <= 0 && !stored) vnr_provider_free(prov);
    return ok;
}

int provider_conf_load(VNR_LIB_CTX *libctx, const char *name, const char *value, const CONF *cnf) {
    name = skip_dot(name);
    VELNOR_SK *ecmds = conf_get_section_values(cnf, value);
    if (ecmds == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, CRYPTO_R_PROVIDER_SECTION_ERROR, "section=%s not found", value);
        return 0;
    }
    const char *path = nullptr;
    int activate = 0;
    int soft = 0;
    // Directives are gathered first and acted on after the loop, so their order in the section
    // does not matter. If one is repeated, the last wins.
    for (int i = 0; i < VELNOR_sk_count(ecmds); i++) {
        auto *ecmd = static_cast<CONF_VALUE *>(VELNOR_sk_get(ecmds, i));
        const char *confname = skip_dot(ecmd->name);
        const char *confvalue = ecmd->value;
        if (std::strcmp(confname, "identity") == 0) {
            // The name from the provider list is a default that identity replaces, both for an
            // activation and for a declaration.
            name = confvalue;
        } else if (std::strcmp(confname, "soft_load") == 0) {
            if (!provider_conf_parse_bool_setting(confname, confvalue, &soft)) return 0;
        } else if (std::strcmp(confname, "module") == 0) {
            path = confvalue;
        } else if (std::strcmp(confname, "activate") == 0) {
            if (!provider_conf_parse_bool_setting(confname, confvalue, &activate)) return 0;
        }
    }

    if (activate) {
        int ok = provider_conf_activate(libctx, name, value, path, soft, cnf);
        return ok >= 0 ? 1 : 0;
    }

    // Declared only: later loads and the fallback activation use it.
    VNR_PROVIDER_INFO entry{};
    entry.name = CRYPTO_dup_string(name, __FILE__, __LINE__);
    if (entry.name == nullptr) return 1;
    if (path != nullptr) {
        entry.path = CRYPTO_dup_string(path, __FILE__, __LINE__);
        if (entry.path == nullptr) {
            vnr_provider_info_clear(&entry);
            return 1;
        }
    }
    int ok = provider_conf_params(param_target{nullptr, &entry}, value, cnf);
    // An entry with neither a path nor parameters is dropped. Once stored, its texts belong to the
    // store, so the success path does not clear them.
    if (ok >= 1 && (entry.path != nullptr || entry.parameters != nullptr)) {
        ok = vnr_provider_info_add_to_store(libctx, &entry);
        if (ok != 1) vnr_provider_info_clear(&entry);
        return 1;
    }
    vnr_provider_info_clear(&entry);
    return ok < 0 ? 0 : 1;
}

}  // namespace

void *vnr_prov_conf_ctx_new(VNR_LIB_CTX *) {
    auto *pcgbl = static_cast<PROVIDER_CONF_GLOBAL *>(VNR_zalloc(sizeof(PROVIDER_CONF_GLOBAL)));
    if (pcgbl == nullptr) return nullptr;
    pcgbl->tag = kProvConfTag;
    pcgbl->lock = CRYPTO_lock_create();
    if (pcgbl->lock == nullptr) {
        VNR_free(pcgbl);
        return nullptr;
    }
    return pcgbl;
}

void vnr_prov_conf_ctx_free(void *vpcgbl) {
    auto *pcgbl = static_cast<PROVIDER_CONF_GLOBAL *>(vpcgbl);
    if (pcgbl == nullptr) return;
    // Gives back the references kept in the list. The activation counts are left as they are.
    for (int i = 0; i < VELNOR_sk_count(pcgbl->activated_by_config); i++)
        vnr_provider_free(static_cast<VNR_PROVIDER *>(VELNOR_sk_get(pcgbl->activated_by_config, i)));
    VELNOR_sk_destroy(pcgbl->activated_by_config);
    CRYPTO_lock_destroy(pcgbl->lock);
    VNR_free(pcgbl);
}

// val is written only on a match, so the caller's earlier value survives a failure. A null value
// is an error like an unknown word.
int provider_conf_parse_bool_setting(const char *confname, const char *confvalue, int *val) {
    if (confvalue != nullptr) {
        for (const char *t : kTrue)
            if (std::strcmp(confvalue, t) == 0) {
                *val = 1;
                return 1;
            }
        for (const char *f : kFalse)
            if (std::strcmp(confvalue, f) == 0) {
                *val = 0;
                return 1;
            }
    }
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, CRYPTO_R_PROVIDER_SECTION_ERROR, "directive %s set to unrecognized value",
                   confname);
    return 0;
}

int provider_conf_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    VELNOR_SK *elist = conf_get_section_values(cnf, CONF_module_instance_get_value(md));
    if (elist == nullptr) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_PROVIDER_SECTION_ERROR, 0);
    for (int i = 0; i < VELNOR_sk_count(elist); i++) {
        auto *cval = static_cast<CONF_VALUE *>(VELNOR_sk_get(elist, i));
        // The first failing entry ends the load. Entries handled before it stay activated or
        // declared.
        if (!provider_conf_load(NCONF_library_context(cnf), cval->name, cval->value, cnf)) return 0;
    }
    return 1;
}

int vnr_prov_conf_activated_count(VNR_LIB_CTX *libctx) {
    PROVIDER_CONF_GLOBAL *pcgbl = conf_global(libctx);
    if (pcgbl == nullptr || pcgbl->activated_by_config == nullptr) return 0;
    return VELNOR_sk_count(pcgbl->activated_by_config);
}

int vnr_provider_add_conf_module(void) { return CONF_module_add("providers", provider_conf_init, nullptr); }

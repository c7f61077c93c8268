// The "engines" configuration module: a configuration file looks engines
// up, sends them commands, initialises them and makes them defaults.

#include "internal/engine.h"

#include "dravik/conf.h"
#include "dravik/err.h"
#include "internal/area.h"
#include "internal/conf.h"
#include "internal/err.h"
#include "internal/init_hook_table.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

vnr_engine_block &eb() { return vnr_g().engine; }

// The part of a name after its first '.', so that a section can name the
// same command more than once ("1.init", "2.init").
const char *skip_dot(const char *name) {
    const char *p = std::strchr(name, '.');
    return p ? p + 1 : name;
}

// Initialises the engine and keeps it, to be finished with the module.
int int_engine_init(ENGINE *e) {
    if (!ENGINE_init(e)) return 0;
    vnr_engine_block &b = eb();
    if (!b.initialized_engines) b.initialized_engines = VELNOR_sk_create_empty();
    if (!b.initialized_engines || !VELNOR_sk_append(b.initialized_engines, e)) {
        ENGINE_finish(e);
        return 0;
    }
    return 1;
}

int int_engine_configure(const char *name, const char *value, const CONF *cnf) {
    long do_init = -1;
    CONF_VALUE *ecmd = nullptr;
    ENGINE *e = nullptr;
    bool soft = false;
    bool ok = true;

    name = skip_dot(name);
    VELNOR_SK *ecmds = NCONF_get_section(cnf, value);
    if (!ecmds) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_ENGINE_SECTION_ERROR, 0);
    // The lookup's structural reference goes at every exit; an initialised
    // engine keeps the one its functional reference holds.
    vnr::scope_exit drop([&] { ENGINE_free(e); });
    for (int i = 0; i < VELNOR_sk_count(ecmds); ++i) {
        ecmd = static_cast<CONF_VALUE *>(VELNOR_sk_get(ecmds, i));
        const char *ctrlname = skip_dot(ecmd->name);
        const char *ctrlvalue = ecmd->value;
        if (std::strcmp(ctrlname, "engine_id") == 0) {
            name = ctrlvalue;
        } else if (std::strcmp(ctrlname, "soft_load") == 0) {
            soft = true;
        } else if (std::strcmp(ctrlname, "dynamic_path") == 0) {
            // A previously held engine is released, not lost.
            ENGINE_free(e);
            e = ENGINE_by_id("dynamic");
            ok = e && ENGINE_ctrl_cmd_string(e, "SO_PATH", ctrlvalue, 0) &&
                 ENGINE_ctrl_cmd_string(e, "LIST_ADD", "2", 0) && ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0);
        } else {
            if (!e) {
                e = ENGINE_by_id(name);
                if (!e && soft) {
                    ERR_clear_queue();
                    return 1;
                }
                if (!e) {
                    ok = false;
                    break;
                }
            }
            if (std::strcmp(ctrlvalue, "EMPTY") == 0) ctrlvalue = nullptr;
            if (std::strcmp(ctrlname, "init") == 0) {
                if (!NCONF_get_number_e(cnf, value, "init", &do_init)) {
                    ok = false;
                } else if (do_init == 1) {
                    ok = int_engine_init(e) != 0;
                } else if (do_init != 0) {
                    VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_INVALID_INIT_VALUE);
                    ok = false;
                }
            } else if (std::strcmp(ctrlname, "default_algorithms") == 0) {
                ok = ENGINE_set_default_string(e, ctrlvalue) != 0;
            } else {
                ok = ENGINE_ctrl_cmd_string(e, ctrlname, ctrlvalue, 0) != 0;
            }
        }
        if (!ok) break;
    }
    if (ok && e && do_init == -1 && !int_engine_init(e)) {
        ecmd = nullptr;
        ok = false;
    }
    if (ok) return 1;
    if (!ecmd)
        VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_ENGINE_CONFIGURATION_ERROR);
    else
        VNR_RAISE_DATA(ERR_LIB_ENGINE, ENGINE_R_ENGINE_CONFIGURATION_ERROR, "section=%s, name=%s, value=%s",
                       ecmd->section, ecmd->name, ecmd->value);
    return 0;
}

int int_engine_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    VELNOR_SK *elist = NCONF_get_section(cnf, CONF_module_instance_get_value(md));
    if (!elist) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_ENGINES_SECTION_ERROR, 0);
    for (int i = 0; i < VELNOR_sk_count(elist); ++i) {
        auto *cval = static_cast<CONF_VALUE *>(VELNOR_sk_get(elist, i));
        if (!int_engine_configure(cval->name, cval->value, cnf)) return 0;
    }
    return 1;
}

void int_engine_module_finish(CONF_MODULE_INSTANCE *) {
    vnr_engine_block &b = eb();
    ENGINE *e;
    while ((e = static_cast<ENGINE *>(VELNOR_sk_take_last(b.initialized_engines))) != nullptr) ENGINE_finish(e);
    VELNOR_sk_destroy(b.initialized_engines);
    b.initialized_engines = nullptr;
}

}  // namespace

extern "C" int ENGINE_register_conf_module(void) {
    return CONF_module_add("engines", int_engine_module_init, int_engine_module_finish);
}

// The start-up hook (crypto/engine/CMakeLists.txt's INIT row): in the base
// step, the "engines" configuration module is registered with the
// configuration.
int vnr_engine_conf_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    return !(opts & VELNOR_INIT_BASE_ONLY) || vnr_conf_register_builtin_module(ENGINE_register_conf_module);
}

// Configuration modules: the registry, the configured instances, running
// the modules of a loaded configuration, loading the configuration file,
// finishing and releasing modules, and the list splitter.

#include "internal/conf.h"

#include "dravik/crypto_str.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/handle.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/threads.h"

#include <cstdio>
#include <cstring>

// A registered module. It stays in the registry until CONF_modules_release takes it out, while
// links counts the configured instances that point to it.
struct conf_module_st {
    void *dso;
    char *name;
    vnr::callback<conf_init_func *> init;  // kinds decided when the module is added
    vnr::callback<conf_finish_func *> finish;
    int links;
    void *usr_data;
};

// One configured use of a module. Name and value are private copies, so an instance stays usable
// after the configuration it came from is freed; pmod is borrowed.
struct conf_imodule_st {
    CONF_MODULE *pmod;
    char *name;
    char *value;
    unsigned long flags;
    void *usr_data;
};

namespace {

// A context's diagnostics flag, through the calls the contexts registered at
// start-up (without them, off).
int get_diagnostics(VNR_LIB_CTX *ctx) {
    // The registered call is optional: without it the flag reads 0, and set_diagnostics has no
    // effect.
    const auto get = vnr_registered(vnr_g().conf.get_diagnostics);
    return get ? get(ctx) : 0;
}
void set_diagnostics(VNR_LIB_CTX *ctx, int value) {
    if (const auto set = vnr_registered(vnr_g().conf.set_diagnostics)) set(ctx, value);
}

constexpr unsigned long kDefaultFlags =
    CONF_LOAD_DEFAULT_SECTION | CONF_LOAD_IGNORE_MISSING_FILE | CONF_LOAD_IGNORE_RETURN_CODES;

vnr_conf_block &cb() { return vnr_g().conf; }

// A once routine cannot return a result, so success is left in module_lock_ok for
// conf_modules_lock_init to read.
void do_init_module_list_lock(void) {
    vnr_conf_block &b = cb();
    b.module_lock = vnr_rcu_lock_create(1, nullptr);
    if (b.module_lock == nullptr) {
        VNR_RAISE(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
        return;
    }
    b.module_lock_ok = 1;
}

// Must succeed before the registry is touched. It also fails once vnr_config_modules_free has set
// the lock to null, which keeps later calls from using a destroyed lock.
bool conf_modules_lock_init() {
    vnr_conf_block &b = cb();
    if (!CRYPTO_once_run(&b.module_lock_once, do_init_module_list_lock)) return false;
    return b.module_lock_ok != 0 && b.module_lock != nullptr;
}

void conf_load_builtin_once(void) {
    CONF_add_builtin_modules();
    // Every built-in engine, for the "engines" module; a failure here is
    // found again by the module itself.
    (void)VELNOR_init_crypto(0x7600ULL, nullptr);
}

char *dup_text(const char *s) { return CRYPTO_dup_string(s, __FILE__, __LINE__); }

void module_free(CONF_MODULE *md) {
    VNR_free(md->name);
    VNR_free(md);
}

// The record is completed before the write lock is taken, so readers never see one without a name
// or callbacks. Names are not checked for duplicates: a second module of the same name is stored,
// but module_find meets the first one earlier.
CONF_MODULE *module_add(void *dso, const char *name, conf_init_func *ifunc, conf_finish_func *ffunc) {
    if (name == nullptr || !conf_modules_lock_init()) return nullptr;
    auto *tmod = static_cast<CONF_MODULE *>(VNR_zalloc(sizeof(CONF_MODULE)));
    if (tmod == nullptr) return nullptr;
    tmod->dso = dso;
    tmod->name = dup_text(name);
    tmod->init = vnr::outside(ifunc);
    tmod->finish = vnr::outside(ffunc);
    if (tmod->name == nullptr) {
        VNR_free(tmod);
        return nullptr;
    }
    vnr_conf_block &b = cb();
    vnr::rcu_write guard(b.module_lock);
    bool ok = true;
    if (b.modules == nullptr) b.modules = VELNOR_sk_create_empty();
    if (b.modules == nullptr || !VELNOR_sk_append(b.modules, tmod)) ok = false;
    // Unlocked by hand so that a record which could not be listed is freed outside the lock.
    guard.unlock();
    if (!ok) {
        module_free(tmod);
        return nullptr;
    }
    return tmod;
}

// The module for an entry name: the part before its last "." is compared
// with the first characters of each module name, in registration order.
CONF_MODULE *module_find(const char *name) {
    if (!conf_modules_lock_init()) return nullptr;
    const char *p = std::strrchr(name, '.');
    // The suffix lets one module be configured several times: "engines.2" has its dot at 7, so
    // just "engines" is compared. Only the last dot counts, so "a.b.1" looks for "a.b". Since this
    // is a prefix match, a short entry name can also match a longer module name, and registration
    // order decides.
    size_t nchar = p != nullptr ? static_cast<size_t>(p - name) : std::strlen(name);
    vnr_conf_block &b = cb();
    vnr::rcu_read guard(b.module_lock);
    for (int i = 0; i < VELNOR_sk_count(b.modules); i++) {
        auto *tmod = static_cast<CONF_MODULE *>(VELNOR_sk_get(b.modules, i));
        if (std::strncmp(tmod->name, name, nchar) == 0) return tmod;
    }
    return nullptr;
}

// Shared objects cannot be loaded on this platform: the look-up always ends
// with "error loading dso".
CONF_MODULE *module_load_dso(const CONF *cnf, const char *name, const char *value) {
    // The entry's value names a section that may hold a "path"; without one the module name stands
    // in for it in the error text.
    const char *path = conf_get_string(cnf, value, "path");
    if (path == nullptr) path = name;
    VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_ERROR_LOADING_DSO, "module=%s, path=%s", name, path);
    return nullptr;
}

// Frees the instance alone. The link count and the user data are left to the caller and to the
// module's finish function.
void instance_free(CONF_MODULE_INSTANCE *imod) {
    VNR_free(imod->name);
    VNR_free(imod->value);
    VNR_free(imod);
}

// Returns the init function's positive result, or 1 for a module without one. Every failure comes
// back as -1, so a 0 from init is not passed on.
int module_init(CONF_MODULE *pmod, const char *name, const char *value, const CONF *cnf) {
    int ret = 1;
    bool init_called = false;
    auto *imod = static_cast<CONF_MODULE_INSTANCE *>(VNR_zalloc(sizeof(CONF_MODULE_INSTANCE)));
    if (imod == nullptr) return -1;
    // Until the instance is listed, a failure finishes and frees it.
    vnr::scope_exit undo([&] {
        // Finish runs even when init reported failure, so a module's finish function must cope
        // with a half-made instance. The copies may also be null here, which is why the record
        // starts zeroed.
        if (init_called && pmod->finish != nullptr) pmod->finish(imod);
        instance_free(imod);
    });
    imod->pmod = pmod;
    imod->name = dup_text(name);
    imod->value = dup_text(value);
    if (imod->name == nullptr || imod->value == nullptr) return -1;
    if (pmod->init != nullptr) {
        ret = pmod->init(imod, cnf);
        init_called = true;
        if (ret <= 0) return -1;
    }
    if (!conf_modules_lock_init()) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_CRYPTO_LIB, -1);
    vnr_conf_block &b = cb();
    vnr::rcu_write guard(b.module_lock);
    bool ok = true;
    if (b.instances == nullptr) b.instances = VELNOR_sk_create_empty();
    if (b.instances == nullptr || !VELNOR_sk_append(b.instances, imod)) ok = false;
    // Counted under the same lock as the listing, so a listed instance always has its link.
    if (ok) pmod->links++;
    guard.unlock();
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_CRYPTO_LIB, -1);
    // From here the list owns the instance, and conf_modules_finish_all will finish and free it.
    undo.release();
    return ret;
}

int module_run(const CONF *cnf, const char *name, const char *value, unsigned long flags) {
    // The built-in modules are registered on the first run, before the search; otherwise
    // module_find would miss them.
    CRYPTO_once_run(&cb().builtin_once, conf_load_builtin_once);
    CONF_MODULE *md = module_find(name);
    // This look-up never finds a module, so the flag merely decides whether its error is raised
    // ahead of the unknown-name error.
    if (md == nullptr && !(flags & CONF_LOAD_NO_SHARED_OBJECT)) md = module_load_dso(cnf, name, value);
    if (md == nullptr) {
        if (!(flags & CONF_LOAD_SILENT)) VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_UNKNOWN_MODULE_NAME, "module=%s", name);
        return -1;
    }
    int ret = module_init(md, name, value, cnf);
    if (ret <= 0 && !(flags & CONF_LOAD_SILENT))
        VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_MODULE_INITIALIZATION_ERROR, "module=%s, value=%s retcode=%-8d", name,
                       value, ret);
    return ret;
}

// Finishes and frees the configured instances but leaves the modules registered, so a
// configuration can be run again. Returns 0 only when the lock is not available.
int conf_modules_finish_all() {
    if (!conf_modules_lock_init()) return 0;
    vnr_conf_block &b = cb();
    if (b.module_lock == nullptr) return 0;
    VELNOR_SK *old;
    {
        vnr::rcu_write guard(b.module_lock);
        // The list is detached under the lock and worked through after it, so finish functions run
        // without the lock and may use the registry themselves.
        old = b.instances;
        b.instances = nullptr;
    }
    // Last configured, first finished, so an instance can rely on earlier ones until its own
    // finish has run.
    for (int i = VELNOR_sk_count(old) - 1; i >= 0; i--) {
        auto *imod = static_cast<CONF_MODULE_INSTANCE *>(VELNOR_sk_get(old, i));
        if (imod->pmod->finish != nullptr) imod->pmod->finish(imod);
        imod->pmod->links--;
        instance_free(imod);
    }
    VELNOR_sk_destroy(old);
    return 1;
}

bool is_list_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

extern "C" {

int CONF_module_add(const char *name, conf_init_func *ifunc, conf_finish_func *ffunc) {
    return module_add(nullptr, name, ifunc, ffunc) != nullptr ? 1 : 0;
}

// Runs the modules listed in the section that the application name or "velnor_conf" points to. A
// null configuration, or one that names no such section, counts as success. Otherwise the result
// is 1, or the first failure that the flags do not forgive.
int CONF_modules_load(const CONF *cnf, const char *appname, unsigned long flags) {
    if (cnf == nullptr) return 1;
    VNR_LIB_CTX *ctx = NCONF_library_context(cnf);

    long diag = 0;
    ERR_place_mark();
    // The setting is optional: if it cannot be read, its error is dropped and the context keeps
    // its present flag. A readable value is stored in the context, so 0 switches diagnostics off
    // and 1 switches them on for later loads too.
    int got = NCONF_get_number_e(cnf, nullptr, "config_diagnostics", &diag);
    ERR_unwind_to_mark();
    int diagnostics;
    if (got) {
        diagnostics = diag > 0;
        set_diagnostics(ctx, diagnostics);
    } else {
        diagnostics = get_diagnostics(ctx);
    }
    // With diagnostics on, the forgiving flags are removed, so a failing module ends the run and
    // its errors stay visible.
    if (diagnostics)
        flags &= ~(CONF_LOAD_IGNORE_ERRORS | CONF_LOAD_IGNORE_RETURN_CODES | CONF_LOAD_SILENT |
                   CONF_LOAD_IGNORE_MISSING_FILE);

    ERR_place_mark();
    const char *vsection = nullptr;
    if (appname != nullptr) vsection = conf_get_string(cnf, nullptr, appname);
    // Without an application name the common entry is always used. With one, it is used only if
    // that name has no entry and the caller allowed the default section.
    if (appname == nullptr || (vsection == nullptr && (flags & CONF_LOAD_DEFAULT_SECTION)))
        vsection = conf_get_string(cnf, nullptr, "velnor_conf");
    if (vsection == nullptr) {
        ERR_unwind_to_mark();
        return 1;
    }
    VELNOR_SK *values = NCONF_get_section(cnf, vsection);
    if (values == nullptr) {
        if (!(flags & CONF_LOAD_SILENT)) {
            // Dropping the mark keeps the errors for the caller, while unwinding erases them.
            // Silent mode hides the messages, but the return is still 0.
            ERR_drop_mark();
            VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_VELNOR_CONF_REFERENCES_MISSING_SECTION, "velnor_conf=%s", vsection);
        } else {
            ERR_unwind_to_mark();
        }
        return 0;
    }
    ERR_unwind_to_mark();

    // Entries run in the order of the section. When one fails without CONF_LOAD_IGNORE_ERRORS, the
    // later ones are not run, and instances already configured stay listed until they are
    // finished.
    for (int i = 0; i < VELNOR_sk_count(values); i++) {
        auto *vl = static_cast<CONF_VALUE *>(VELNOR_sk_get(values, i));
        ERR_place_mark();
        int ret = module_run(cnf, vl->name, vl->value, flags);
        if (ret <= 0 && !(flags & CONF_LOAD_IGNORE_ERRORS)) {
            ERR_drop_mark();
            return ret;
        }
        ERR_unwind_to_mark();
    }
    return 1;
}

}  // extern "C"

namespace {

void free_text(char *text) { VNR_free(text); }

// Loads the file (the default one without a name) and runs its modules.
int load_config_file(VNR_LIB_CTX *libctx, const char *filename, const char *appname, unsigned long flags,
                     int *diagnostics) {
    vnr::handle<char, free_text> file;
    if (filename == nullptr) {
        file.reset(CONF_default_config_file());
        if (!file) return 0;
        // An empty name, such as VELNOR_CONF set to nothing, means that no configuration is
        // wanted; this is success, not a missing file.
        if (file.get()[0] == '\0') return 1;
        filename = file.get();
    } else if (*filename == '\0') {
        return 1;
    }
    vnr::handle<CONF, NCONF_free> conf(NCONF_new_ex(libctx, nullptr));
    if (!conf) return 0;
    if (NCONF_load(conf.get(), filename, nullptr) <= 0) {
        // Only a missing file is forgiven, recognised by both library and reason of the newest
        // error. A file that exists but cannot be parsed still gives 0.
        uint32_t newest = ERR_peek_newest_code();
        return (flags & CONF_LOAD_IGNORE_MISSING_FILE) && vnr_err_code_lib(newest) == ERR_LIB_CONF &&
                       vnr_err_code_reason(newest) == CONF_R_NO_SUCH_FILE
                   ? 1
                   : 0;
    }
    const int ret = CONF_modules_load(conf.get(), appname, flags);
    *diagnostics = get_diagnostics(libctx);
    return ret;
}

}  // namespace

extern "C" {

int CONF_modules_load_config_ex(VNR_LIB_CTX *libctx, const char *filename, const char *appname,
                                unsigned long flags) {
    // Read beforehand because load_config_file updates it only after the modules have run; on an
    // earlier return this value decides.
    int diagnostics = get_diagnostics(libctx);
    ERR_place_mark();
    int ret = load_config_file(libctx, filename, appname, flags, &diagnostics);
    // The file itself may have turned diagnostics on, so the value after loading counts. With the
    // flag set and diagnostics off, even a parse failure becomes 1, and its errors are then
    // unwound.
    if ((flags & CONF_LOAD_IGNORE_RETURN_CODES) && !diagnostics) ret = 1;
    if (ret > 0)
        ERR_unwind_to_mark();
    else
        ERR_drop_mark();
    return ret;
}

int CONF_modules_load_config(const char *filename, const char *appname, unsigned long flags) {
    return CONF_modules_load_config_ex(nullptr, filename, appname, flags);
}

void CONF_modules_end(void) { (void)conf_modules_finish_all(); }

// Instances are finished first, since they point to the modules about to go. Without all, only
// modules with a dso and no links are removed; CONF_module_add passes no dso, so its modules stay.
void CONF_modules_release(int all) {
    if (!conf_modules_finish_all()) return;
    vnr_conf_block &b = cb();
    VELNOR_SK *deleted = VELNOR_sk_create_empty();
    if (deleted == nullptr) return;
    vnr::rcu_write guard(b.module_lock);
    // Going backwards keeps the remaining indices valid after a removal.
    for (int i = VELNOR_sk_count(b.modules) - 1; i >= 0; i--) {
        auto *md = static_cast<CONF_MODULE *>(VELNOR_sk_get(b.modules, i));
        if ((md->dso != nullptr && md->links <= 0) || all) {
            // Appended before it is removed, so if memory runs out the module is still in the
            // registry and not lost between the two lists.
            if (!VELNOR_sk_append(deleted, md)) break;
            VELNOR_sk_remove_at(b.modules, i);
        }
    }
    // An empty list is given up entirely; module_add creates a new one when needed.
    if (VELNOR_sk_count(b.modules) == 0) {
        VELNOR_sk_destroy(b.modules);
        b.modules = nullptr;
    }
    guard.unlock();
    for (int i = 0; i < VELNOR_sk_count(deleted); i++) module_free(static_cast<CONF_MODULE *>(VELNOR_sk_get(deleted, i)));
    VELNOR_sk_destroy(deleted);
}

// The result is allocated in both cases, and the caller frees it with VNR_free.
char *CONF_default_config_file(void) {
    const char *env = frame_task_getenv("VELNOR_CONF");
    if (env != nullptr) return dup_text(env);
    const char *area = "Dravik:";
    // Room for the file name and the closing NUL: 7 + 13 = 20 bytes, of which "Dravik:velnor.cnf"
    // takes 18. AddPart gets the same size as its limit.
    size_t size = std::strlen(area) + 13;
    auto *file = static_cast<char *>(VNR_zalloc(size));
    if (file == nullptr) return nullptr;
    std::memcpy(file, area, std::strlen(area));
    DOSIFace *dos = vnr_g().frame.dos;
    (void)dos->AddPart(dos, file, "velnor.cnf", static_cast<uint32>(size));
    return file;
}

// Calls back once per element with a start and a length; the element is not NUL-terminated. Empty
// elements are reported as null with length 0. With ',' and nospc set, "a, b,," gives "a", "b" and
// two empty elements. An empty list gives one empty element.
int CONF_parse_list(const char *list, int sep, int nospc, CONF_list_cb list_cb, void *arg) {
    auto each = vnr::outside(list_cb);
    if (list == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_LIST_CANNOT_BE_NULL, 0);
    const char *lstart = list;
    for (;;) {
        if (nospc)
            while (*lstart != '\0' && is_list_space(*lstart)) lstart++;
        // A NUL separator never separates: the list is one element.
        const char *p = sep != 0 ? std::strchr(lstart, sep) : nullptr;
        int ret;
        if (p == lstart || *lstart == '\0') {
            ret = each(nullptr, 0, arg);
        } else {
            const char *tmpend = p != nullptr ? p - 1 : lstart + std::strlen(lstart) - 1;
            if (nospc)
                while (tmpend > lstart && is_list_space(*tmpend)) tmpend--;
            ret = each(lstart, static_cast<int>(tmpend - lstart + 1), arg);
        }
        // The callback can end the walk: its zero or negative result becomes the result of the
        // whole call.
        if (ret <= 0) return ret;
        if (p == nullptr) return 1;
        lstart = p + 1;
    }
}

// The settings exist just for this call and are freed whether or not loading worked. Without a
// name, appname stays null and the common entry is used.
int VELNOR_configure(const char *appname) {
    VELNOR_CONFIG_SETTINGS *settings = VELNOR_config_settings_new();
    if (settings == nullptr) return 0;
    if (appname != nullptr) {
        settings->appname = vnr_conf_gp_strdup(appname);
        if (settings->appname == nullptr) {
            VELNOR_config_settings_free(settings);
            return 0;
        }
    }
    int ret = VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, settings);
    VELNOR_config_settings_free(settings);
    return ret;
}

// Name and value belong to the instance and end with it, so callers must copy what they want to
// keep.
const char *CONF_module_instance_get_name(const CONF_MODULE_INSTANCE *md) { return md->name; }
const char *CONF_module_instance_get_value(const CONF_MODULE_INSTANCE *md) { return md->value; }
void *CONF_module_instance_get_user_data(const CONF_MODULE_INSTANCE *md) { return md->usr_data; }
// The pointer is only stored; releasing what it points to is the task of the module's finish
// function.
void CONF_module_instance_set_user_data(CONF_MODULE_INSTANCE *md, void *data) { md->usr_data = data; }
CONF_MODULE *CONF_module_instance_get_module(const CONF_MODULE_INSTANCE *md) { return md->pmod; }
unsigned long CONF_module_instance_get_flags(const CONF_MODULE_INSTANCE *md) { return md->flags; }
// Replaces the whole set; to add a flag, combine it with the present ones first.
void CONF_module_instance_set_flags(CONF_MODULE_INSTANCE *md, unsigned long flags) { md->flags = flags; }
void *CONF_module_get_user_data(CONF_MODULE *pmod) { return pmod->usr_data; }
void CONF_module_set_user_data(CONF_MODULE *pmod, void *data) { pmod->usr_data = data; }

}  // extern "C"

int vnr_config_load_once(const VELNOR_INIT_SETTINGS *settings) {
    vnr_conf_block &b = cb();
    if (b.configured) return 1;
    int ret;
    if (settings != nullptr)
        ret = CONF_modules_load_config_ex(nullptr, settings->filename, settings->appname, settings->flags);
    else
        ret = CONF_modules_load_config_ex(nullptr, nullptr, nullptr, kDefaultFlags);
    // Set after a failed load as well, so a load is not repeated: the next call returns 1 whatever
    // the first result was.
    b.configured = 1;
    return ret;
}

// Marks the configuration as done without loading, so a later vnr_config_load_once returns 1 and
// reads no file.
void vnr_config_skip(void) { cb().configured = 1; }

// The release comes first because it needs the lock that is destroyed next. It may stop early, for
// example when memory runs out, so lists that are still present are destroyed here.
void vnr_config_modules_free(void) {
    CONF_modules_release(1);
    vnr_conf_block &b = cb();
    vnr_rcu_lock_destroy(b.module_lock);
    b.module_lock = nullptr;
    VELNOR_sk_destroy(b.modules);
    b.modules = nullptr;
    VELNOR_sk_destroy(b.instances);
    b.instances = nullptr;
}

namespace {

// Step functions take and return nothing, so their result is handed over through
// vnr_init_step_result.
void no_config(void) {
    vnr_config_skip();
    vnr_init_step_result(VNR_STEP_CONFIG, 1);
}
void config(void) { vnr_init_step_result(VNR_STEP_CONFIG, vnr_config_load_once(nullptr)); }
void config_with_settings(void) {
    vnr_init_step_result(VNR_STEP_CONFIG, vnr_config_load_once(vnr_init_config_settings()));
}

}  // namespace

// The start-up hook (crypto/conf/CMakeLists.txt's INIT row): the
// configuration skipped or loaded, once per opener.
int vnr_conf_start(uint64_t opts, const VELNOR_INIT_SETTINGS *settings) {
    // Skipping is handled before loading: once no_config has run, the configuration is marked done
    // and a load step finds nothing left to do.
    if (!vnr_init_run_step(opts, VELNOR_INIT_NO_LOAD_CONFIG, VNR_STEP_CONFIG, no_config)) return 0;
    if ((opts & VELNOR_INIT_LOAD_CONFIG) && !vnr_init_config_step(settings, config, config_with_settings)) return 0;
    return 1;
}

void vnr_conf_set_diagnostics_calls(int (*get)(VNR_LIB_CTX *ctx), void (*set)(VNR_LIB_CTX *ctx, int value)) {
    cb().get_diagnostics = get;
    cb().set_diagnostics = set;
}

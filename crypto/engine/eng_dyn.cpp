// The "dynamic" engine: binds an engine from a loadable module named by
// path or id.  Every copy of it (it is copied on lookup) keeps its settings
// in its own context in the engine's extra data.  No module can be loaded
// on this platform, so "LOAD" always ends with "dso not found".

#include "internal/engine.h"

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/area.h"
#include "dravik/dso.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Provides an engine whose commands collect settings and whose LOAD command turns it into the
// engine found in a module. For each command dynamic_ctrl fetches the engine's DYNAMIC_DATA_CTX,
// which is made on first use and kept in the engine's extra data under one shared index.
// dynamic_load reads those settings, opens the module, checks its version and lets its bind
// function fill the same ENGINE record. Settings must come before LOAD, because commands are
// refused while a module handle is held.
constexpr int DYNAMIC_CMD_SO_PATH = ENGINE_CMD_BASE;
constexpr int DYNAMIC_CMD_NO_VCHECK = ENGINE_CMD_BASE + 1;
constexpr int DYNAMIC_CMD_ID = ENGINE_CMD_BASE + 2;
constexpr int DYNAMIC_CMD_LIST_ADD = ENGINE_CMD_BASE + 3;
constexpr int DYNAMIC_CMD_DIR_LOAD = ENGINE_CMD_BASE + 4;
constexpr int DYNAMIC_CMD_DIR_ADD = ENGINE_CMD_BASE + 5;
constexpr int DYNAMIC_CMD_LOAD = ENGINE_CMD_BASE + 6;

// The version a module must report at least.
constexpr unsigned long kVersionNeeded = 0x30000;

// Entries must stay in ascending order and end with the zero entry, because the lookup by number
// stops at the first entry that is not below its target.
constexpr ENGINE_CMD_DEF kDynamicCmds[] = {
    {DYNAMIC_CMD_SO_PATH, "SO_PATH", "Specifies the path to the new ENGINE shared library", ENGINE_CMD_STRING},
    {DYNAMIC_CMD_NO_VCHECK, "NO_VCHECK", "Specifies to continue even if version checking fails (boolean)",
     ENGINE_CMD_NUMERIC},
    {DYNAMIC_CMD_ID, "ID", "Specifies an ENGINE id name for loading", ENGINE_CMD_STRING},
    {DYNAMIC_CMD_LIST_ADD, "LIST_ADD",
     "Whether to add a loaded ENGINE to the internal list (0=no,1=yes,2=mandatory)", ENGINE_CMD_NUMERIC},
    {DYNAMIC_CMD_DIR_LOAD, "DIR_LOAD",
     "Specifies whether to load from 'DIR_ADD' directories (0=no,1=yes,2=mandatory)", ENGINE_CMD_NUMERIC},
    {DYNAMIC_CMD_DIR_ADD, "DIR_ADD", "Adds a directory from which ENGINEs can be loaded", ENGINE_CMD_STRING},
    {DYNAMIC_CMD_LOAD, "LOAD", "Load up the ENGINE specified by other settings", ENGINE_CMD_NO_INPUT},
    {0, nullptr, nullptr, 0},
};

// What a module's bind function receives: the library's static-state marker
// and its allocator.
struct dynamic_fns {
    void *static_state;
    CRYPTO_alloc_fn alloc;
    CRYPTO_resize_fn resize;
    CRYPTO_dealloc_fn dealloc;
};

// Receives the version needed and returns a number that is compared with it, so a module that
// answers 0 is turned down.
typedef unsigned long (*dynamic_v_check_fn)(unsigned long version);
typedef int (*dynamic_bind_engine)(ENGINE *e, const char *id, const dynamic_fns *fns);

// Owns the DSO handle, the library name, the engine id and the directory stack with its strings.
// DYNAMIC_F1 and DYNAMIC_F2 point to literals and are not freed.
struct DYNAMIC_DATA_CTX {
    // While this is set, dynamic_ctrl refuses further commands.
    DSO *dynamic_dso;
    dynamic_v_check_fn v_check;
    dynamic_bind_engine bind_engine;
    char *DYNAMIC_LIBNAME;
    int no_vcheck;
    char *engine_id;
    // With 0 the loaded engine stays off the list, with 1 a failed add is ignored, and with 2 a
    // failed add is an error.
    int list_add_value;
    const char *DYNAMIC_F1;
    const char *DYNAMIC_F2;
    // With 0 only the library name itself is tried, with 1 the name and then the directories, with
    // 2 only the directories.
    int dir_load;
    VELNOR_SK *dirs;
};

vnr_engine_block &eb() { return vnr_g().engine; }

void free_dir(void *s) { VNR_free(s); }

// Serves as the free callback of the extra-data index and is also called directly for a context
// that was not stored, so it uses nothing but ptr.
void dynamic_data_ctx_free_cb(void *, void *ptr, CRYPTO_EXTRA_DATA *, int, long, void *) {
    auto *ctx = static_cast<DYNAMIC_DATA_CTX *>(ptr);
    if (!ctx) return;
    DSO_free(ctx->dynamic_dso);
    VNR_free(ctx->DYNAMIC_LIBNAME);
    VNR_free(ctx->engine_id);
    VELNOR_sk_destroy_all(ctx->dirs, free_dir);
    VNR_free(ctx);
}

// Makes the engine's context; 0 when it cannot be had.
int dynamic_set_data_ctx(ENGINE *e, DYNAMIC_DATA_CTX **ctx) {
    // The context is built before the lock is taken, which keeps the allocations outside it.
    // Zeroed memory also gives the defaults: version checking on and no adding to the list.
    auto *c = static_cast<DYNAMIC_DATA_CTX *>(VNR_zalloc(sizeof(DYNAMIC_DATA_CTX)));
    if (!c) return 0;
    c->dirs = VELNOR_sk_create_empty();
    if (!c->dirs) {
        VNR_RAISE(ERR_LIB_ENGINE, ERR_R_CRYPTO_LIB);
        VNR_free(c);
        return 0;
    }
    c->DYNAMIC_F1 = "v_check";
    c->DYNAMIC_F2 = "bind_engine";
    c->dir_load = 1;
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) {
        dynamic_data_ctx_free_cb(nullptr, c, nullptr, 0, 0, nullptr);
        return 0;
    }
    int ret = 1;
    *ctx = static_cast<DYNAMIC_DATA_CTX *>(ENGINE_get_extra_data(e, eb().dynamic_ex_index));
    if (!*ctx) {
        // Only one task gets to store its context.
        if (ENGINE_set_extra_data(e, eb().dynamic_ex_index, c)) {
            *ctx = c;
            c = nullptr;
        } else {
            ret = 0;
        }
    }
    guard.unlock();
    // c is still set when another task stored its context first or when storing failed. No one
    // else can hold it then, so it is freed after the lock is released.
    if (c) dynamic_data_ctx_free_cb(nullptr, c, nullptr, 0, 0, nullptr);
    return ret;
}

DYNAMIC_DATA_CTX *dynamic_get_data_ctx(ENGINE *e) {
    vnr_engine_block &b = eb();
    // The index is read without the lock once it is set: it is read and
    // written atomically.
    int idx = __atomic_load_n(&b.dynamic_ex_index, __ATOMIC_ACQUIRE);
    if (idx < 0) {
        // Two tasks may both get here and obtain an index each, so the shared one is read again
        // under the lock and the first one stored wins. If each kept its own, contexts would land
        // in different slots and not be found again.
        int new_idx = CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_ENGINE, 0, nullptr, nullptr, nullptr,
                                                  dynamic_data_ctx_free_cb);
        if (new_idx == -1) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_NO_INDEX, nullptr);
        vnr::write_lock guard(vnr_engine_lock_handle());
        if (!guard) return nullptr;
        idx = __atomic_load_n(&b.dynamic_ex_index, __ATOMIC_RELAXED);
        if (idx < 0) {
            idx = new_idx;
            // Pairs with the acquire load above, which reads the index without the lock.
            __atomic_store_n(&b.dynamic_ex_index, idx, __ATOMIC_RELEASE);
        }
        guard.unlock();
    }
    auto *ctx = static_cast<DYNAMIC_DATA_CTX *>(ENGINE_get_extra_data(e, idx));
    if (!ctx && !dynamic_set_data_ctx(e, &ctx)) return nullptr;
    return ctx;
}

// Stops at the first success. With dir_load 1 and directories A and B, it tries the name alone,
// then the name merged with A, then with B.
int int_load(DYNAMIC_DATA_CTX *ctx) {
    if (ctx->dir_load != 2 && DSO_load(ctx->dynamic_dso, ctx->DYNAMIC_LIBNAME, nullptr, 0)) return 1;
    if (ctx->dir_load == 0) return 0;
    int num = VELNOR_sk_count(ctx->dirs);
    for (int loop = 0; loop < num; ++loop) {
        auto *s = static_cast<const char *>(VELNOR_sk_get(ctx->dirs, loop));
        char *merge = DSO_merge(ctx->dynamic_dso, ctx->DYNAMIC_LIBNAME, s);
        // A failed merge ends the search, so directories after this one are not tried.
        if (!merge) return 0;
        DSO *loaded = DSO_load(ctx->dynamic_dso, merge, nullptr, 0);
        VNR_free(merge);
        if (loaded) return 1;
    }
    return 0;
}

// Both function pointers lead into the module, so they are cleared along with the handle that
// keeps it loaded.
void drop_dso(DYNAMIC_DATA_CTX *ctx) {
    ctx->bind_engine = nullptr;
    ctx->v_check = nullptr;
    DSO_free(ctx->dynamic_dso);
    ctx->dynamic_dso = nullptr;
}

int dynamic_load(ENGINE *e, DYNAMIC_DATA_CTX *ctx) {
    ctx->dynamic_dso = DSO_new();
    if (!ctx->dynamic_dso) return 0;
    if (!ctx->DYNAMIC_LIBNAME) {
        // The handle stays, so later commands find the engine "already loaded".
        if (!ctx->engine_id) return 0;
        // With no path given, the file name is derived from the id. The flag is set first so that
        // it is in place for the conversion.
        DSO_ctrl(ctx->dynamic_dso, DSO_CTRL_SET_FLAGS, DSO_FLAG_EXT_ONLY, nullptr);
        ctx->DYNAMIC_LIBNAME = DSO_convert_filename(ctx->dynamic_dso, ctx->engine_id);
    }
    if (!int_load(ctx)) {
        VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_DSO_NOT_FOUND);
        DSO_free(ctx->dynamic_dso);
        ctx->dynamic_dso = nullptr;
        return 0;
    }
    ctx->bind_engine = reinterpret_cast<dynamic_bind_engine>(DSO_bind_func(ctx->dynamic_dso, ctx->DYNAMIC_F2));
    if (!ctx->bind_engine) {
        ctx->bind_engine = nullptr;
        DSO_free(ctx->dynamic_dso);
        ctx->dynamic_dso = nullptr;
        VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_DSO_FAILURE, 0);
    }
    if (!ctx->no_vcheck) {
        // Starting at 0 makes a module without a v_check function fail the comparison below, since
        // 0 is less than 0x30000. NO_VCHECK skips this whole block, the symbol test included.
        unsigned long vcheck_res = 0;
        ctx->v_check = reinterpret_cast<dynamic_v_check_fn>(DSO_bind_func(ctx->dynamic_dso, ctx->DYNAMIC_F1));
        if (ctx->v_check) vcheck_res = vnr_call(ctx->v_check, kVersionNeeded);
        // A module built against the provider-era library carries this name.
        ERR_place_mark();
        bool newer = DSO_bind_func(ctx->dynamic_dso, "EVP_PKEY_base_id") != nullptr;
        // Not finding the symbol is the wanted outcome here, so an error left by that lookup is
        // dropped.
        ERR_unwind_to_mark();
        if (vcheck_res < kVersionNeeded || newer) {
            drop_dso(ctx);
            VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_VERSION_INCOMPATIBILITY, 0);
        }
    }
    ENGINE cpy;
    // The bind function writes into e itself, so the old contents are kept to be put back if
    // binding fails. The copy is shallow: its pointers are shared with e.
    std::memcpy(&cpy, e, sizeof(ENGINE));
    dynamic_fns fns;
    fns.static_state = engine_static_state_marker();
    CRYPTO_get_allocator(&fns.alloc, &fns.resize, &fns.dealloc);
    // Removes the dynamic engine's own id, handlers and table so that the bind function does not
    // inherit them. The extra data is left alone, so ctx stays attached.
    engine_set_all_null(e);
    if (!engine_dyn_list_add(e, reinterpret_cast<void *>(ctx->bind_engine), 1) ||
        !vnr_call(ctx->bind_engine, e, static_cast<const char *>(ctx->engine_id),
                  static_cast<const dynamic_fns *>(&fns))) {
        // The entry refers to a function inside the module, so it is removed before drop_dso lets
        // the module go.
        engine_dyn_list_remove(e, 1);
        drop_dso(ctx);
        VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_INIT_FAILED);
        std::memcpy(e, &cpy, sizeof(ENGINE));
        return 0;
    }
    // A failed add does not undo the binding. With list_add_value 1 the error is cleared and the
    // load returns 1; with 2 it returns 0.
    if (ctx->list_add_value > 0 && !ENGINE_add(e)) {
        if (ctx->list_add_value > 1) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_CONFLICTING_ENGINE_ID, 0);
        ERR_clear_queue();
    }
    return 1;
}

// Numeric commands read i and string commands read p; LOAD uses neither.
int dynamic_ctrl(ENGINE *e, int cmd, long i, void *p, void (*)(void)) {
    DYNAMIC_DATA_CTX *ctx = dynamic_get_data_ctx(e);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_NOT_LOADED, 0);
    if (ctx->dynamic_dso) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_ALREADY_LOADED, 0);
    switch (cmd) {
    case DYNAMIC_CMD_SO_PATH:
    case DYNAMIC_CMD_ID: {
        auto *s = static_cast<const char *>(p);
        if (s && *s == '\0') s = nullptr;
        char **field = cmd == DYNAMIC_CMD_SO_PATH ? &ctx->DYNAMIC_LIBNAME : &ctx->engine_id;
        // The old value is freed before the new one is copied, so a failed copy leaves the field
        // null. A null or empty string clears the setting and returns 0.
        VNR_free(*field);
        *field = s ? CRYPTO_dup_string(s, VNR_ERR_FILE, __LINE__) : nullptr;
        return *field ? 1 : 0;
    }
    case DYNAMIC_CMD_NO_VCHECK:
        ctx->no_vcheck = i != 0 ? 1 : 0;
        return 1;
    case DYNAMIC_CMD_LIST_ADD:
    case DYNAMIC_CMD_DIR_LOAD:
        if (i < 0 || i > 2) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INVALID_ARGUMENT, 0);
        (cmd == DYNAMIC_CMD_LIST_ADD ? ctx->list_add_value : ctx->dir_load) = static_cast<int>(i);
        return 1;
    case DYNAMIC_CMD_DIR_ADD: {
        auto *s = static_cast<const char *>(p);
        if (!s || *s == '\0') VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INVALID_ARGUMENT, 0);
        char *tmp = CRYPTO_dup_string(s, VNR_ERR_FILE, __LINE__);
        if (!tmp) return 0;
        // The stack owns tmp only once the append succeeds; until then it must be freed here.
        if (!VELNOR_sk_append(ctx->dirs, tmp)) {
            VNR_free(tmp);
            VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_CRYPTO_LIB, 0);
        }
        return 1;
    }
    case DYNAMIC_CMD_LOAD:
        // On success engine_set_all_null has taken this handler out of e, so later commands go to
        // whatever handler the module's bind function installed.
        return dynamic_load(e, ctx);
    default:
        break;
    }
    VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_CTRL_COMMAND_NOT_IMPLEMENTED, 0);
}

// The dynamic engine itself can never be initialised.
int dynamic_init(ENGINE *) { return 0; }
int dynamic_finish(ENGINE *) { return 0; }

}  // namespace

void engine_load_dynamic(void) {
    ENGINE *e = ENGINE_new();
    if (!e) return;
    // The chain stops at the first setter that fails. The outcome is handed on together with the
    // engine, which is not freed here.
    const bool set_up = ENGINE_set_id(e, "dynamic") &&
                        ENGINE_set_name(e, "Dynamic engine loading support") &&
                        ENGINE_set_init_handler(e, dynamic_init) &&
                        ENGINE_set_finish_handler(e, dynamic_finish) &&
                        ENGINE_set_ctrl_handler(e, dynamic_ctrl) &&
                        ENGINE_set_flags(e, ENGINE_FLAG_COPY_ON_LOOKUP) &&
                        ENGINE_set_cmd_table(e, kDynamicCmds);
    engine_add_builtin(e, set_up);
}

extern "C" int ENGINE_load_builtin_set(void) {
    return VELNOR_init_crypto(VNR_ENGINE_BUILTIN_SET, nullptr);
}

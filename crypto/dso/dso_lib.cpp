// Shared-object handles over the null method: every operation of the
// method is absent, so loading, binding and address look-ups fail with
// "functionality not supported" and file names pass through unchanged.
// There is no real loader on this platform, and there must not be one:
// module paths come from the environment and the configuration.

#include "dravik/dso.h"

#include "dravik/err.h"
#include "dravik/stack.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/refcount.h"

#include <cstring>


// A method record: only the library's own null method exists, so its
// functions are called directly.
struct dso_meth_st {
    const char *name;
    // Each operation may be null, meaning the method does not offer it. The wrappers below test a
    // pointer before calling through it, and a new call site needs the same test.
    vnr::direct<int (*)(DSO *)> dso_load;
    vnr::direct<int (*)(DSO *)> dso_unload;
    vnr::direct<DSO_FUNC_TYPE (*)(DSO *, const char *)> dso_bind_func;
    vnr::direct<long (*)(DSO *, int, long, void *)> dso_ctrl;
    vnr::direct<DSO_NAME_CONVERTER_FUNC> dso_name_converter;
    vnr::direct<DSO_MERGER_FUNC> dso_merger;
    vnr::direct<int (*)(DSO *)> init;
    vnr::direct<int (*)(DSO *)> finish;
    vnr::direct<int (*)(void *, char *, int)> pathbyaddr;
    vnr::direct<void *(*)(const char *)> globallookup;
};

struct dso_st {
    const DSO_METHOD *meth;
    VELNOR_SK *meth_data;
    // Set to 1 by DSO_new_method; DSO_free releases the members only when the count reaches zero.
    vnr::refcount references;
    int flags;
    void *ex_data[2];
    // This converter and the merger below take precedence over the method's own. Both start out
    // null, because the handle is allocated zeroed.
    DSO_NAME_CONVERTER_FUNC name_converter;
    DSO_MERGER_FUNC merger;
    char *filename;
    char *loaded_filename;
};

namespace {

// The initialisers are positional: the name, then ten null operations in the order of dso_meth_st,
// so a field added there needs its place here too.
constexpr DSO_METHOD kNullMethod = {"NULL shared library method", nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,                      nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" {

const DSO_METHOD *DSO_default_method(void) { return &kNullMethod; }

// The method argument is ignored and the null method is installed whatever the caller passes.
DSO *DSO_new_method(DSO_METHOD *) {
    // Zeroed memory gives flags of 0 and null file names, which the later tests for a name and the
    // frees in DSO_free rely on.
    auto *d = static_cast<DSO *>(VNR_zalloc(sizeof(DSO)));
    if (!d) return nullptr;
    d->meth_data = VELNOR_sk_create_empty();
    if (!d->meth_data) {
        VNR_RAISE(ERR_LIB_DSO, ERR_R_CRYPTO_LIB);
        // The method and the reference count are not set yet, so DSO_free cannot be used here and
        // the bare memory is released instead.
        VNR_free(d);
        return nullptr;
    }
    d->meth = &kNullMethod;
    d->references.init(1);
    if (d->meth->init && !d->meth->init(d)) {
        DSO_free(d);
        return nullptr;
    }
    return d;
}

DSO *DSO_new(void) { return DSO_new_method(nullptr); }

int DSO_free(DSO *dso) {
    if (!dso) return 1;
    // Other holders remain, so dropping this reference is already a success. With two references,
    // the first call stops here and the second goes on to tear down.
    if (dso->references.down() > 0) return 1;
    // Unload and finish receive the handle itself, so both run before its members are freed.
    if (!(dso->flags & DSO_FLAG_KEEP_LOADED) && dso->meth->dso_unload && !dso->meth->dso_unload(dso)) {
        VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_UNLOAD_FAILED, 0);
    }
    if (dso->meth->finish && !dso->meth->finish(dso)) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_CLEANUP_FAILED, 0);
    VELNOR_sk_destroy(dso->meth_data);
    VNR_free(dso->filename);
    VNR_free(dso->loaded_filename);
    VNR_free(dso);
    return 1;
}

int DSO_up_ref(DSO *dso) {
    if (!dso) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The count after the increment must exceed 1, since the caller has to hold a reference
    // already: going from 1 to 2 succeeds.
    return dso->references.up() > 1 ? 1 : 0;
}

// A null handle yields 0 without raising an error, the same value as a handle with no flags set.
int DSO_flags(DSO *dso) { return dso ? dso->flags : 0; }

long DSO_ctrl(DSO *dso, int cmd, long larg, void *parg) {
    if (!dso) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, -1);
    // The flag commands are answered from the handle before the method is consulted, so they work
    // even though the null method has no control function. OR keeps the bits already set: 0x01
    // combined with 0x02 gives 0x03.
    switch (cmd) {
    case DSO_CTRL_GET_FLAGS: return dso->flags;
    case DSO_CTRL_SET_FLAGS: dso->flags = static_cast<int>(larg); return 0;
    case DSO_CTRL_OR_FLAGS: dso->flags |= static_cast<int>(larg); return 0;
    default: break;
    }
    if (!dso->meth->dso_ctrl) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_UNSUPPORTED, -1);
    return dso->meth->dso_ctrl(dso, cmd, larg, parg);
}

const char *DSO_get_filename(DSO *dso) {
    if (!dso) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return dso->filename;
}

int DSO_set_filename(DSO *dso, const char *filename) {
    if (!dso || !filename) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (dso->loaded_filename) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_DSO_ALREADY_LOADED, 0);
    // Copying before freeing keeps the old name when the allocation fails, and lets the caller
    // pass the handle's current name.
    char *copy = VNR_strdup(filename);
    if (!copy) return 0;
    VNR_free(dso->filename);
    dso->filename = copy;
    return 1;
}

DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *meth, int flags) {
    bool allocated = false;
    DSO *ret = dso;
    if (!ret) {
        ret = DSO_new_method(meth);
        if (!ret) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_CRYPTO_LIB, nullptr);
        allocated = true;
        // The flags argument applies only to a handle created here; a handle supplied by the
        // caller keeps its own flags.
        if (DSO_ctrl(ret, DSO_CTRL_SET_FLAGS, flags, nullptr) < 0) {
            VNR_RAISE(ERR_LIB_DSO, DSO_R_CTRL_FAILED);
            DSO_free(ret);
            return nullptr;
        }
    }
    int reason = 0;
    // The first condition that holds decides the error. A handle that already has a name is
    // refused before the new name is looked at, and a null filename ends as "no filename". With
    // the null method, a fresh handle and a valid name get as far as the missing load operation
    // and report "unsupported".
    if (ret->filename)
        reason = DSO_R_DSO_ALREADY_LOADED;
    else if (filename && !DSO_set_filename(ret, filename))
        reason = DSO_R_SET_FILENAME_FAILED;
    else if (!ret->filename)
        reason = DSO_R_NO_FILENAME;
    else if (!ret->meth->dso_load)
        reason = DSO_R_UNSUPPORTED;
    else if (!ret->meth->dso_load(ret))
        reason = DSO_R_LOAD_FAILED;
    if (reason == 0) return ret;
    VNR_RAISE(ERR_LIB_DSO, reason);
    // Only a handle created here is released on failure; the caller's own stays alive and still
    // belongs to the caller.
    if (allocated) DSO_free(ret);
    return nullptr;
}

DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname) {
    if (!dso || !symname) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!dso->meth->dso_bind_func) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_UNSUPPORTED, nullptr);
    DSO_FUNC_TYPE f = dso->meth->dso_bind_func(dso, symname);
    // A missing bind operation and a symbol that was not found both return null; the error code
    // tells them apart.
    if (!f) VNR_RAISE(ERR_LIB_DSO, DSO_R_SYM_FAILURE);
    return f;
}

char *DSO_convert_filename(DSO *dso, const char *filename) {
    if (!dso) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!filename) filename = dso->filename;
    if (!filename) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_NO_FILENAME, nullptr);
    char *result = nullptr;
    if (!(dso->flags & DSO_FLAG_NO_TRANSLATION)) {
        if (dso->name_converter)
            result = vnr_call(dso->name_converter, dso, filename);
        else if (dso->meth->dso_name_converter)
            result = dso->meth->dso_name_converter(dso, filename);
    }
    // A skipped, absent or null-returning conversion falls back to a fresh copy of the name, never
    // the handle's own pointer.
    return result ? result : VNR_strdup(filename);
}

char *DSO_merge(DSO *dso, const char *filespec1, const char *filespec2) {
    if (!dso || !filespec1) VNR_RAISE_RETURN(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // Null is returned here without an error, as it is when no merger exists, so null alone does
    // not show that an error was raised.
    if (dso->flags & DSO_FLAG_NO_TRANSLATION) return nullptr;
    if (dso->merger) return vnr_call(dso->merger, dso, filespec1, filespec2);
    if (dso->meth->dso_merger) return dso->meth->dso_merger(dso, filespec1, filespec2);
    return nullptr;
}

int DSO_pathbyaddr(void *addr, char *path, int sz) {
    // No handle is passed in, so the operation is looked up in the null method directly.
    if (!kNullMethod.pathbyaddr) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_UNSUPPORTED, -1);
    return kNullMethod.pathbyaddr(addr, path, sz);
}

DSO *DSO_load_by_address(void *addr, int flags) {
    // The first call passes no buffer and asks only for the length; the second fills a buffer of
    // that size and must report the same length, or nothing is loaded. With the null method the
    // first call returns -1 and the function ends there.
    int len = DSO_pathbyaddr(addr, nullptr, 0);
    if (len < 0) return nullptr;
    auto *buf = static_cast<char *>(VNR_alloc(static_cast<size_t>(len)));
    if (!buf) return nullptr;
    DSO *d = nullptr;
    if (DSO_pathbyaddr(addr, buf, len) == len) d = DSO_load(nullptr, buf, nullptr, flags);
    // The buffer can go even after a successful load, because DSO_set_filename stored its own copy
    // of the path.
    VNR_free(buf);
    return d;
}

void *DSO_global_lookup(const char *name) {
    if (!kNullMethod.globallookup) VNR_RAISE_RETURN(ERR_LIB_DSO, DSO_R_UNSUPPORTED, nullptr);
    return kNullMethod.globallookup(name);
}

}  // extern "C"

// Store loaders that providers offer (operation 22): the loader record
// built from an algorithm entry's dispatch table, its fetch by scheme
// through the library context's loader store (context part
// STORE_LOADER_STORE) and its query cache, its names and its reference
// count, which changes atomically.
//
// Not constant time: schemes and loaders are public.

#include "internal/store.h"

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/storeerr.h"
#include "internal/context.h"
#include "internal/encode_decode.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/provider.h"

namespace {

// Builds store loaders from providers' dispatch tables and plugs them into the shared codec fetch
// machinery, which gets its callbacks through one constant descriptor. A fetch by scheme runs
// through that descriptor to loader_from_algorithm, declared ahead because the descriptor's
// callbacks need it. Each record built holds a reference on its provider and counts its own
// references, so the last free releases both. A NULL prov marks a loader registered by an
// application, and the functions here that serve both kinds test it.
VNR_STORE_LOADER *loader_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);

using calls = vnr_codec_kind_calls<VNR_STORE_LOADER, loader_from_algorithm, VNR_STORE_LOADER_up_ref,
                                   VNR_STORE_LOADER_free>;

// Fetching, flushing, removing and walking all pass this descriptor, so they work on the same
// store and operation.
constexpr vnr_codec_store_kind kLoaderStore = {
    VNR_LIB_CTX_PART_STORE_LOADER_STORE,
    VNR_OP_STORE,
    ERR_LIB_STORE,
    "inner_loader_fetch",
    calls::from_algorithm,
    calls::up_ref,
    calls::free,
    "Scheme",
    "No store loader found. For standard store loaders you need at least one of the default or base providers "
    "available. Did you forget to load them? Info: ",
    true,
};

// The record of one algorithm entry: its functions (the first entry of each
// number counts), and a reference on the provider.  It must be able to
// open (plainly or from a transport), load, tell its end and close.
VNR_STORE_LOADER *loader_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *l = static_cast<VNR_STORE_LOADER *>(VNR_zalloc(sizeof(VNR_STORE_LOADER)));
    if (l == nullptr) return nullptr;
    l->refcnt.init(1);
    // The provider reference is taken before prov is set, so a failure here frees only the bare
    // record. From then on VNR_STORE_LOADER_free gives the reference back.
    if (prov != nullptr && !vnr_provider_up_ref(prov)) {
        VNR_free(l);
        return nullptr;
    }
    l->prov = prov;
    l->scheme_id = id;
    // Both strings are borrowed from the algorithm entry, so they are not freed with the record.
    l->propdef = algodef->property_definition;
    l->description = algodef->algorithm_description;
    using namespace vnr::func;
    // Fills a slot only while it is empty, which is what makes the first of several entries with
    // the same number count.
    auto once = [](auto &slot, auto fn) {
        if (!slot) vnr::adopt(slot, fn);
    };
    // The table ends at function number 0. A NULL table leaves every slot empty and is refused by
    // the check below.
    for (const VNR_DISPATCH *fns = algodef->implementation; fns != nullptr && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_STORE_OPEN: once(l->p_open, vnr::dispatch_fn<STORE_OPEN>(fns)); break;
        case VNR_FUNC_STORE_ATTACH: once(l->p_attach, vnr::dispatch_fn<STORE_ATTACH>(fns)); break;
        case VNR_FUNC_STORE_SETTABLE_CTX_PARAMS:
            once(l->p_settable_ctx_params, vnr::dispatch_fn<STORE_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_STORE_SET_CTX_PARAMS:
            once(l->p_set_ctx_params, vnr::dispatch_fn<STORE_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_STORE_LOAD: once(l->p_load, vnr::dispatch_fn<STORE_LOAD>(fns)); break;
        case VNR_FUNC_STORE_EOF: once(l->p_eof, vnr::dispatch_fn<STORE_EOF>(fns)); break;
        case VNR_FUNC_STORE_CLOSE: once(l->p_close, vnr::dispatch_fn<STORE_CLOSE>(fns)); break;
        case VNR_FUNC_STORE_EXPORT_OBJECT: once(l->p_export_object, vnr::dispatch_fn<STORE_EXPORT_OBJECT>(fns)); break;
        case VNR_FUNC_STORE_DELETE: once(l->p_delete, vnr::dispatch_fn<STORE_DELETE>(fns)); break;
        case VNR_FUNC_STORE_OPEN_EX: once(l->p_open_ex, vnr::dispatch_fn<STORE_OPEN_EX>(fns)); break;
        // Unknown function numbers are skipped, not refused.
        default: break;
        }
    }
    // p_open_ex does not count as a way to open: an entry offering only that is refused. The slots
    // not named here may stay empty, and the session code tests the optional ones it calls.
    if ((!l->p_open && !l->p_attach) || !l->p_load || !l->p_eof || !l->p_close) {
        // prov is already set, so this also returns the provider reference; the error is raised
        // afterwards.
        VNR_STORE_LOADER_free(l);
        VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_LOADER_INCOMPLETE, nullptr);
    }
    return l;
}

}  // namespace

int vnr_store_loader_get_number(const VNR_STORE_LOADER *loader) {
    if (loader == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER, 0);
    return loader->scheme_id;
}

int vnr_store_loader_store_cache_flush(VNR_LIB_CTX *libctx) {
    return vnr_codec_store_cache_flush(&kLoaderStore, libctx);
}

int vnr_store_loader_store_remove_all_provided(const VNR_PROVIDER *prov) {
    return vnr_codec_store_remove_all_provided(&kLoaderStore, prov);
}

extern "C" {

// The caller owns the reference returned and gives it back with VNR_STORE_LOADER_free.
VNR_STORE_LOADER *VNR_STORE_LOADER_fetch(VNR_LIB_CTX *libctx, const char *scheme, const char *properties) {
    return static_cast<VNR_STORE_LOADER *>(vnr_codec_fetch(&kLoaderStore, libctx, scheme, properties));
}

void VNR_STORE_LOADER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_STORE_LOADER *loader, void *arg),
                                      void *arg) {
    // calls wraps fn so that it receives typed loaders, not the untyped ones of the shared code.
    calls::do_all(&kLoaderStore, libctx, fn, arg);
}

// Registered loaders are not counted: the application owns them.
int VNR_STORE_LOADER_up_ref(VNR_STORE_LOADER *loader) {
    // Returns 1 for a registered loader too, though nothing is counted.
    if (loader->prov != nullptr) loader->refcnt.up();
    return 1;
}

// With two references, the first call brings the count to 1 and returns; the second brings it to 0
// and releases the provider, then the record. A registered loader is freed on the first call.
void VNR_STORE_LOADER_free(VNR_STORE_LOADER *loader) {
    if (loader == nullptr) return;
    if (loader->prov != nullptr) {
        if (loader->refcnt.down() > 0) return;
        vnr_provider_free(loader->prov);
    }
    VNR_free(loader);
}

// NULL comes back for a registered loader as well, but only a NULL argument raises an error.
const VNR_PROVIDER *VNR_STORE_LOADER_get0_provider(const VNR_STORE_LOADER *loader) {
    if (loader == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return loader->prov;
}

const char *VNR_STORE_LOADER_get0_properties(const VNR_STORE_LOADER *loader) {
    if (loader == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return loader->propdef;
}

// NULL for a loader made by VNR_STORE_LOADER_new, which sets only the engine and the scheme in a
// zeroed record.
const char *VNR_STORE_LOADER_get0_description(const VNR_STORE_LOADER *loader) { return loader->description; }

// Compares name numbers, not strings, so any name that maps to the loader's number matches. The
// name map is that of the provider's library context. A registered loader has no such number and
// matches nothing.
int VNR_STORE_LOADER_is_a(const VNR_STORE_LOADER *loader, const char *name) {
    if (loader->prov == nullptr) return 0;
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(loader->prov));
    return vnr_namemap_name2num(namemap, name) == loader->scheme_id;
}

int VNR_STORE_LOADER_names_do_all(const VNR_STORE_LOADER *loader, void (*fn)(const char *name, void *data),
                                  void *data) {
    if (loader == nullptr) return 0;
    // A registered loader has no names in the map: success, without a call to fn.
    if (loader->prov == nullptr) return 1;
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(loader->prov));
    // The name walk passes on a single pointer, so the callback and its data travel together in
    // this record.
    struct walk {
        vnr::callback<void (*)(const char *, void *)> fn;
        void *data;
    } w{vnr::outside(fn), data};
    return vnr_namemap_for_each_name(
        namemap, loader->scheme_id,
        [](const char *name, void *a) {
            auto *wk = static_cast<walk *>(a);
            wk->fn(name, wk->data);
        },
        &w);
}

}  // extern "C"

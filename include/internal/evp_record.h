// What the front ends' records of every kind share over the generic fetch
// (crypto/evp/evp_fetch.cpp): reference counts, parameter forwarding and
// descriptors, the filling of a record from a dispatch table, the start of
// a record built from a provider algorithm, and the typed walk of an
// operation's implementations.  The records themselves are in
// internal/evp.h; the core's side of a fetch (the provider store, the
// algorithm's names) is below, in internal/provider.h and internal/core.h.
#pragma once

#include "internal/evp.h"

// Calls fn with each name of the algorithm number that prov knows: 1, or 0.
int evp_names_do_all(VNR_PROVIDER *prov, int number, void (*fn)(const char *name, void *data), void *data);

// ---- what fetched records of every kind share ----------------------------------

// Reference counts of fetched records (origin 0); static and method-built
// records are never counted.  While a method store holds a record its count
// is spread over per-task shards (internal/shared_count.h).
template <typename R>
inline int evp_record_up_ref(R *r) {
    if (r && r->origin == EVP_ORIGIN_FETCHED) r->refcnt.up();
    return 1;
}
// Drops a reference; true when the caller must destroy the record.
template <typename R>
inline bool evp_record_drop(R *r) {
    if (!r || r->origin != EVP_ORIGIN_FETCHED) return false;
    return r->refcnt.down();
}
// The store's own reference, taken when it keeps the record and given back
// when it lets go of it; true when that was the record's last reference.
template <typename R>
inline int evp_record_hold(R *r) {
    if (r && r->origin == EVP_ORIGIN_FETCHED) r->refcnt.hold();
    return 1;
}
template <typename R>
inline bool evp_record_let_go(R *r) {
    if (!r || r->origin != EVP_ORIGIN_FETCHED) return false;
    return r->refcnt.let_go();
}

// Forwards a parameter call to a record's provider function: 0 for no
// record, -1 for a record without provider, 0 with the reason raised when
// the function is missing.
template <typename R, typename F, typename... A>
inline int evp_forward_params(const R *r, F fn, int missing_reason, A... args) {
    if (!r) return 0;
    if (!r->prov) return -1;
    if (!fn) {
        ERR_start_entry();
        ERR_set_location(VNR_ERR_FILE, __LINE__, __func__);
        ERR_set_reason(ERR_LIB_EVP, missing_reason, NULL);
        return 0;
    }
    return fn(args...);
}

// A record's parameter descriptors: of the algorithm, and of a context
// (null for the record's own descriptors); null without record or function.
template <typename R, typename F>
inline const VNR_PARAM *evp_descriptors_of(const R *r, F R::*fn) {
    return r && r->*fn ? (r->*fn)(evp_provctx(r->prov)) : nullptr;
}
template <typename R, typename F>
inline const VNR_PARAM *evp_ctx_descriptors_of(const R *r, F R::*fn, void *algctx) {
    return r && r->*fn ? (r->*fn)(algctx, evp_provctx(r->prov)) : nullptr;
}

// A dispatch table's entry fills its record's slot only while the slot is
// empty (a repeated number is ignored); true when it filled it.  The entry
// comes typed (vnr::dispatch_fn), so a slot of another type does not compile.
template <typename F>
inline bool evp_fill_once(vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    if (slot) return false;
    vnr::adopt(slot, fn);
    return true;
}

// The start of a record built from a provider algorithm: the legacy
// identifier that the name table gives the algorithm's names (0 when none;
// names that lead to two identifiers are refused), the name number, the
// first name and the description.  0 with the error raised; the caller
// frees the record.
template <typename R>
struct evp_legacy_nid_search {
    int (*nid_of)(const R *);
    int kind;
    int nid;
};
template <typename R>
inline int evp_record_start(R *r, int R::*nid_field, int (*nid_of)(const R *), int kind, int name_id,
                            const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    evp_legacy_nid_search<R> search{nid_of, kind, 0};
    auto each = [](const char *name, void *data) {
        auto *s = static_cast<evp_legacy_nid_search<R> *>(data);
        if (s->nid == -1) return;
        const auto *legacy = reinterpret_cast<const R *>(OBJ_NAME_lookup(name, s->kind));
        if (!legacy) return;
        int nid = s->nid_of(legacy);
        s->nid = s->nid != 0 && s->nid != nid ? -1 : nid;
    };
    if (!evp_names_do_all(prov, name_id, each, &search) || search.nid == -1) {
        ERR_start_entry();
        ERR_set_location(VNR_ERR_FILE, __LINE__, __func__);
        ERR_set_reason(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, NULL);
        return 0;
    }
    r->*nid_field = search.nid;
    r->name_id = name_id;
    if (!(r->type_name = vnr_algorithm_first_name(algodef))) return 0;
    r->description = algodef->algorithm_description;
    return 1;
}

// ---- the walk of an operation's implementations -------------------------------

void evp_generic_do_all(VNR_LIB_CTX *libctx, int operation_id, void (*user_fn)(void *method, void *arg),
                        void *user_arg, vnr_evp_new_method_fn new_method, vnr_evp_up_ref_method_fn up_ref_method,
                        vnr_evp_free_method_fn free_method, vnr_method_hold_fn hold_method = nullptr,
                        vnr_method_let_go_fn let_go_method = nullptr);

// The walk of one operation's implementations for a typed caller function.
template <typename R>
inline void evp_do_all_provided_of(VNR_LIB_CTX *libctx, int operation_id, void (*fn)(R *method, void *arg),
                                   void *arg, vnr_evp_new_method_fn new_method,
                                   vnr_evp_up_ref_method_fn up_ref_method, vnr_evp_free_method_fn free_method,
                                   vnr_method_hold_fn hold_method = nullptr,
                                   vnr_method_let_go_fn let_go_method = nullptr) {
    struct thunk {
        void (*fn)(R *, void *);
        void *arg;
    } t{fn, arg};
    evp_generic_do_all(
        libctx, operation_id,
        [](void *method, void *a) {
            auto *th = static_cast<thunk *>(a);
            vnr_call(th->fn, static_cast<R *>(method), th->arg);
        },
        &t, new_method, up_ref_method, free_method, hold_method, let_go_method);
}

// Method construction: the providers' algorithm tables of one operation go
// through the front end's construct and put callbacks into the method
// store (once per provider and operation for cacheable tables) or into the
// caller's temporary store.

#include "internal/core.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/provider.h"

namespace {

// Runs one operation's algorithm tables through a set of callbacks that share a single struct on
// the stack of vnr_method_construct. The precondition decides whether a table needs constructing,
// the reserve and unreserve pair brackets the work with the store lock, and the postcondition
// records it as done. A temporary store is created on first need and kept in the shared struct,
// where the closing look-up finds it.
struct construct_data {
    VNR_LIB_CTX *libctx;
    void *tmp_store;
    int force_store;
    VNR_METHOD_CONSTRUCT_METHOD *mcm;
    void *mcm_data;
};

int construct_reserve_store(int no_store, void *cbdata) {
    auto *d = static_cast<construct_data *>(cbdata);
    // A later table reuses the temporary store of an earlier one. With force_store set none is
    // created here, so construct_this passes put a null store even when no_store is set.
    if (no_store && !d->force_store && !d->tmp_store) {
        d->tmp_store = d->mcm->get_tmp_store(d->mcm_data);
        if (!d->tmp_store) return 0;
    }
    return d->mcm->lock_store(d->tmp_store, d->mcm_data);
}

int construct_unreserve_store(void *cbdata) {
    auto *d = static_cast<construct_data *>(cbdata);
    return d->mcm->unlock_store(d->tmp_store, d->mcm_data);
}

void construct_this(VNR_PROVIDER *provider, const VNR_ALGORITHM *algo, int no_store, void *cbdata) {
    auto *d = static_cast<construct_data *>(cbdata);
    void *method = d->mcm->construct(algo, provider, d->mcm_data);
    if (!method) return;
    d->mcm->put(no_store ? d->tmp_store : nullptr, method, static_cast<const VNR_PROVIDER *>(provider),
             algo->algorithm_names, algo->property_definition, d->mcm_data);
    // The constructed method is given up here, so it outlives this call only through what put
    // holds on it.
    d->mcm->destruct(method, d->mcm_data);
}

}  // namespace

// The return value says whether the question could be answered, and *result is the answer: 1
// constructs, 0 skips. For example, no_store 0 with the operation bit already set returns 1 with
// *result 0.
int vnr_method_construct_precondition(VNR_PROVIDER *provider, int operation_id, int no_store, void *cbdata,
                                      int *result) {
    if (!result) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    *result = 0;
    auto *d = static_cast<construct_data *>(cbdata);
    if (no_store && !d->force_store) {
        *result = 1;
        return 1;
    }
    int bit = 0;
    if (!vnr_provider_test_operation_bit(provider, static_cast<size_t>(operation_id), &bit)) return 0;
    *result = bit ? 0 : 1;
    return 1;
}

int vnr_method_construct_postcondition(VNR_PROVIDER *provider, int operation_id, int no_store, void *cbdata,
                                       int *result) {
    if (!result) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    *result = 1;
    auto *d = static_cast<construct_data *>(cbdata);
    // Setting the bit after filling only a temporary store would make a later cacheable pass skip
    // this provider with nothing stored.
    if (no_store && !d->force_store) return 1;
    return vnr_provider_set_operation_bit(provider, static_cast<size_t>(operation_id));
}

void *vnr_method_construct(VNR_LIB_CTX *libctx, int operation_id, VNR_PROVIDER **provider_rw, int force_store,
                           VNR_METHOD_CONSTRUCT_METHOD *mcm, void *mcm_data) {
    construct_data d{libctx, nullptr, force_store, mcm, mcm_data};
    VNR_PROVIDER *provider = provider_rw ? *provider_rw : nullptr;
    vnr_algorithm_do_all(libctx, operation_id, provider, vnr_method_construct_precondition,
                         construct_reserve_store, construct_this,
                         construct_unreserve_store, vnr_method_construct_postcondition, &d);
    auto **prov = const_cast<const VNR_PROVIDER **>(provider_rw);
    // A miss in the temporary store is not final: the look-up goes on to the null store.
    if (d.tmp_store)
        if (void *method = mcm->get(d.tmp_store, prov, mcm_data)) return method;
    return mcm->get(nullptr, prov, mcm_data);
}

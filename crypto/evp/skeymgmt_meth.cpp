// Symmetric key managers: the record built from a provider's dispatch table
// for operation 15, its fetch, names and reference counting, and the
// call-throughs by which opaque keys (s_lib.cpp) reach the provider's key
// data.  The record follows the other method records (op_methods.cpp):
// the first entry of a function number wins and unknown numbers are
// ignored.

#include "mac_kdf_record.h"

#include "internal/evp_skey.h"
#include "internal/evp_record.h"

namespace {

using namespace vnr_evp;
using namespace vnr::func;

void *skeymgmt_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *skm = record_new<EVP_SKEYMGMT>(name_id, algodef);
    if (!skm) return nullptr;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_SKEYMGMT_FREE: fill(skm->free, vnr::dispatch_fn<SKEYMGMT_FREE>(fns)); break;
        case VNR_FUNC_SKEYMGMT_IMPORT: fill(skm->import_fn, vnr::dispatch_fn<SKEYMGMT_IMPORT>(fns)); break;
        case VNR_FUNC_SKEYMGMT_EXPORT: fill(skm->export_fn, vnr::dispatch_fn<SKEYMGMT_EXPORT>(fns)); break;
        case VNR_FUNC_SKEYMGMT_GENERATE: fill(skm->generate, vnr::dispatch_fn<SKEYMGMT_GENERATE>(fns)); break;
        case VNR_FUNC_SKEYMGMT_GET_KEY_ID: fill(skm->get_key_id, vnr::dispatch_fn<SKEYMGMT_GET_KEY_ID>(fns)); break;
        case VNR_FUNC_SKEYMGMT_IMP_SETTABLE_PARAMS:
            fill(skm->imp_settable_params, vnr::dispatch_fn<SKEYMGMT_IMP_SETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_SKEYMGMT_GEN_SETTABLE_PARAMS:
            fill(skm->gen_settable_params, vnr::dispatch_fn<SKEYMGMT_GEN_SETTABLE_PARAMS>(fns));
            break;
        default: break;  // numbers that name no slot
        }
    }
    // A key is made by import, handed on by export and freed: without any
    // of the three the front end could neither make nor move nor release it.
    bool complete = skm->free && skm->import_fn && skm->export_fn;
    return record_finish(skm, complete, prov, EVP_R_INITIALIZATION_ERROR);
}

using skeymgmts = shared_family<EVP_SKEYMGMT, VNR_OP_SKEYMGMT, skeymgmt_from_algorithm>;

}  // namespace

EVP_SKEYMGMT *evp_skeymgmt_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties) {
    return skeymgmts::fetch_from_prov(prov, name, properties);
}

// ---- the call-throughs (import, export and free are always present) --------------------------

void *evp_skeymgmt_import(const EVP_SKEYMGMT *skeymgmt, int selection, const VNR_PARAM params[]) {
    return skeymgmt->import_fn(evp_provctx(skeymgmt->prov), selection, params);
}

void *evp_skeymgmt_generate(const EVP_SKEYMGMT *skeymgmt, const VNR_PARAM params[]) {
    return skeymgmt->generate ? skeymgmt->generate(evp_provctx(skeymgmt->prov), params) : nullptr;
}

int evp_skeymgmt_export(const EVP_SKEYMGMT *skeymgmt, void *keydata, int selection, VNR_CALLBACK *param_cb,
                        void *cbarg) {
    return skeymgmt->export_fn(keydata, selection, param_cb, cbarg);
}

void evp_skeymgmt_freedata(const EVP_SKEYMGMT *skeymgmt, void *keydata) { skeymgmt->free(keydata); }

extern "C" {

EVP_SKEYMGMT *EVP_SKEYMGMT_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties) {
    return skeymgmts::fetch(libctx, algorithm, properties);
}

void EVP_SKEYMGMT_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(EVP_SKEYMGMT *skeymgmt, void *arg), void *arg) {
    skeymgmts::do_all(libctx, fn, arg);
}

int EVP_SKEYMGMT_up_ref(EVP_SKEYMGMT *skeymgmt) { return record_up_ref(skeymgmt); }
void EVP_SKEYMGMT_free(EVP_SKEYMGMT *skeymgmt) { record_free(skeymgmt); }
const VNR_PROVIDER *EVP_SKEYMGMT_get0_provider(const EVP_SKEYMGMT *skeymgmt) {
    return skeymgmt ? skeymgmt->prov : nullptr;
}
const char *EVP_SKEYMGMT_get0_name(const EVP_SKEYMGMT *skeymgmt) { return skeymgmt ? skeymgmt->type_name : nullptr; }
const char *EVP_SKEYMGMT_get0_description(const EVP_SKEYMGMT *skeymgmt) {
    return skeymgmt ? skeymgmt->description : nullptr;
}
int EVP_SKEYMGMT_is_a(const EVP_SKEYMGMT *skeymgmt, const char *name) { return record_is_a(skeymgmt, name); }
int EVP_SKEYMGMT_names_do_all(const EVP_SKEYMGMT *skeymgmt, void (*fn)(const char *name, void *data), void *data) {
    // Unlike the other records' walks, a missing key manager walks nothing
    // and says so.
    return skeymgmt ? record_names_do_all(skeymgmt, fn, data) : 0;
}

const VNR_PARAM *EVP_SKEYMGMT_get0_imp_settable_params(const EVP_SKEYMGMT *skeymgmt) {
    return evp_descriptors_of(skeymgmt, &EVP_SKEYMGMT::imp_settable_params);
}
const VNR_PARAM *EVP_SKEYMGMT_get0_gen_settable_params(const EVP_SKEYMGMT *skeymgmt) {
    return evp_descriptors_of(skeymgmt, &EVP_SKEYMGMT::gen_settable_params);
}

}  // extern "C"

// Key managers: the record built from a provider's key-management dispatch
// table (operation 10), its fetch, names and reference counting, and the
// call-throughs by which the key front end reaches a provider's key data.
// A call-through passes its arguments to the slot unchanged; an empty slot
// gives a fixed answer without calling anything.

#include "../evp/mac_kdf_record.h"

#include "internal/evp_methods.h"
#include "internal/evp_record.h"
#include "internal/evp_pkey.h"

namespace {

using namespace vnr_evp;

// Declared before its definition because the family alias below takes the function itself as a
// template argument.
void *keymgmt_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
using keymgmts = shared_family<EVP_KEYMGMT, VNR_OP_KEYMGMT, keymgmt_from_algorithm>;

// A pair of functions where either both or neither must come (a parameter
// call and its descriptors; an import or export and its types).
bool whole_or_none(int count) { return count == 0 || count == 2; }

// The first of the two type functions to arrive completes the pair; the
// second adds nothing.
int first_of_two(bool filled, bool other_present) { return filled && !other_present ? 1 : 0; }

// Walks the provider's table once, fills one slot per known function number, then lets the
// completeness rule decide whether the record may exist. Returns null when the record cannot be
// made or is refused. algodef is read without a check, so it must not be null; its implementation
// pointer may be.
void *keymgmt_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *km = record_new<EVP_KEYMGMT>(name_id, algodef);
    if (!km) return nullptr;
    // One counter per pair, each adding up what fill reports for its two slots. A table with
    // get_params and gettable_params ends at 2 and passes; one with get_params alone ends at 1 and
    // the whole record is refused, not just that slot.
    int getparams = 0, setparams = 0, gensetparams = 0, gengetparams = 0, importfns = 0, exportfns = 0;
    using namespace vnr::func;
    // An entry numbered 0 ends the table. A null table gives no rounds, leaving the required slots
    // unfilled for the check after the loop.
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_KEYMGMT_NEW: fill(km->new_fn, vnr::dispatch_fn<KEYMGMT_NEW>(fns)); break;
        case VNR_FUNC_KEYMGMT_GEN_INIT: fill(km->gen_init, vnr::dispatch_fn<KEYMGMT_GEN_INIT>(fns)); break;
        case VNR_FUNC_KEYMGMT_GEN_SET_TEMPLATE:
            fill(km->gen_set_template, vnr::dispatch_fn<KEYMGMT_GEN_SET_TEMPLATE>(fns));
            break;
        case VNR_FUNC_KEYMGMT_GEN_SET_PARAMS:
            gensetparams += fill(km->gen_set_params, vnr::dispatch_fn<KEYMGMT_GEN_SET_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS:
            gensetparams += fill(km->gen_settable_params, vnr::dispatch_fn<KEYMGMT_GEN_SETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_GEN_GET_PARAMS:
            gengetparams += fill(km->gen_get_params, vnr::dispatch_fn<KEYMGMT_GEN_GET_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_GEN_GETTABLE_PARAMS:
            gengetparams += fill(km->gen_gettable_params, vnr::dispatch_fn<KEYMGMT_GEN_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_GEN: fill(km->gen, vnr::dispatch_fn<KEYMGMT_GEN>(fns)); break;
        case VNR_FUNC_KEYMGMT_GEN_CLEANUP: fill(km->gen_cleanup, vnr::dispatch_fn<KEYMGMT_GEN_CLEANUP>(fns)); break;
        case VNR_FUNC_KEYMGMT_LOAD: fill(km->load, vnr::dispatch_fn<KEYMGMT_LOAD>(fns)); break;
        case VNR_FUNC_KEYMGMT_FREE: fill(km->free, vnr::dispatch_fn<KEYMGMT_FREE>(fns)); break;
        case VNR_FUNC_KEYMGMT_GET_PARAMS:
            getparams += fill(km->get_params, vnr::dispatch_fn<KEYMGMT_GET_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_GETTABLE_PARAMS:
            getparams += fill(km->gettable_params, vnr::dispatch_fn<KEYMGMT_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_SET_PARAMS:
            setparams += fill(km->set_params, vnr::dispatch_fn<KEYMGMT_SET_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_SETTABLE_PARAMS:
            setparams += fill(km->settable_params, vnr::dispatch_fn<KEYMGMT_SETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYMGMT_QUERY_OPERATION_NAME:
            fill(km->query_operation_name, vnr::dispatch_fn<KEYMGMT_QUERY_OPERATION_NAME>(fns));
            break;
        case VNR_FUNC_KEYMGMT_HAS: fill(km->has, vnr::dispatch_fn<KEYMGMT_HAS>(fns)); break;
        case VNR_FUNC_KEYMGMT_VALIDATE: fill(km->validate, vnr::dispatch_fn<KEYMGMT_VALIDATE>(fns)); break;
        case VNR_FUNC_KEYMGMT_MATCH: fill(km->match, vnr::dispatch_fn<KEYMGMT_MATCH>(fns)); break;
        case VNR_FUNC_KEYMGMT_IMPORT: importfns += fill(km->import_fn, vnr::dispatch_fn<KEYMGMT_IMPORT>(fns)); break;
        case VNR_FUNC_KEYMGMT_IMPORT_TYPES:
            // Either types function pairs with import. With import, import_types and
            // import_types_ex all present the count runs 1, 2, 2, since the last finds the other
            // filled; without that it would reach 3 and whole_or_none would refuse a valid table.
            // The order of the entries does not matter, as each of the two cases looks at the
            // other's slot.
            importfns += first_of_two(fill(km->import_types, vnr::dispatch_fn<KEYMGMT_IMPORT_TYPES>(fns)),
                                      bool(km->import_types_ex));
            break;
        case VNR_FUNC_KEYMGMT_IMPORT_TYPES_EX:
            importfns += first_of_two(fill(km->import_types_ex, vnr::dispatch_fn<KEYMGMT_IMPORT_TYPES_EX>(fns)),
                                      bool(km->import_types));
            break;
        case VNR_FUNC_KEYMGMT_EXPORT: exportfns += fill(km->export_fn, vnr::dispatch_fn<KEYMGMT_EXPORT>(fns)); break;
        case VNR_FUNC_KEYMGMT_EXPORT_TYPES:
            // Counted as the import side is: export plus one or both types functions makes 2,
            // while two types functions without export make 1 and are refused.
            exportfns += first_of_two(fill(km->export_types, vnr::dispatch_fn<KEYMGMT_EXPORT_TYPES>(fns)),
                                      bool(km->export_types_ex));
            break;
        case VNR_FUNC_KEYMGMT_EXPORT_TYPES_EX:
            exportfns += first_of_two(fill(km->export_types_ex, vnr::dispatch_fn<KEYMGMT_EXPORT_TYPES_EX>(fns)),
                                      bool(km->export_types));
            break;
        case VNR_FUNC_KEYMGMT_DUP: fill(km->dup, vnr::dispatch_fn<KEYMGMT_DUP>(fns)); break;
        default: break;  // numbers that name no slot
        }
    }
    // Key data must be freed and asked what it holds, and come from
    // somewhere; a generator needs its context's set-up and clean-up.
    bool complete = km->free && (km->new_fn || km->gen || km->load) && km->has && whole_or_none(getparams) &&
                    whole_or_none(setparams) && whole_or_none(gensetparams) && whole_or_none(gengetparams) &&
                    whole_or_none(importfns) && whole_or_none(exportfns) &&
                    (!km->gen || (km->gen_init && km->gen_cleanup));
    // km is replaced by the result, so after a refusal nothing here still points at the old
    // record. The name walk follows this step and so sees complete records only.
    if (!(km = record_finish(km, complete, prov))) return nullptr;
    // The legacy key type of the first name that has one.
    if (prov) {
        // The lambda captures nothing, so it can be passed as a plain function pointer; the record
        // travels through the data argument instead.
        evp_names_do_all(
            prov, km->name_id,
            [](const char *name, void *data) {
                auto *k = static_cast<EVP_KEYMGMT *>(data);
                // Zero means no type found yet. If the names map to 0, 5 and 9 in turn, the second
                // sets 5 and the third is not looked up, so the order of the names decides.
                if (k->legacy_alg == 0) k->legacy_alg = evp_pkey_name2type(name);
            },
            km);
    }
    return km;
}

// For the slots that have no key data or generation context to work from and so need the
// provider's own context.
void *provctx_of(const EVP_KEYMGMT *keymgmt) { return evp_provctx(keymgmt->prov); }

}  // namespace

EVP_KEYMGMT *evp_keymgmt_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties) {
    return keymgmts::fetch_from_prov(prov, name, properties);
}

// The number is the name's id, not unique to a record: evp_keymgmt_same compares it together with
// the provider, so two records of one name from one provider count as the same manager.
int evp_keymgmt_get_number(const EVP_KEYMGMT *keymgmt) { return keymgmt->name_id; }
// Stays 0 when no name has a legacy type, or when the record was built without a provider.
int evp_keymgmt_get_legacy_alg(const EVP_KEYMGMT *keymgmt) { return keymgmt->legacy_alg; }

// ---- the call-throughs ---------------------------------------------------------------------

void *evp_keymgmt_newdata(const EVP_KEYMGMT *keymgmt) {
    // A complete manager may lack this slot if it can generate or load keys. Null then makes
    // evp_keymgmt_util_try_import raise an error, so such a manager cannot receive an exported
    // key.
    return keymgmt->new_fn ? keymgmt->new_fn(provctx_of(keymgmt)) : nullptr;
}

// Called without a check because no record is finished without free. Key data must go back to the
// manager that made it.
void evp_keymgmt_freedata(const EVP_KEYMGMT *keymgmt, void *keydata) { keymgmt->free(keydata); }

void *evp_keymgmt_gen_init(const EVP_KEYMGMT *keymgmt, int selection, const VNR_PARAM params[]) {
    return keymgmt->gen_init ? keymgmt->gen_init(provctx_of(keymgmt), selection, params) : nullptr;
}

int evp_keymgmt_gen_set_template(const EVP_KEYMGMT *keymgmt, void *genctx, void *templ) {
    // An implementation that has nothing to copy from a template has
    // nothing to fail at either.
    return keymgmt->gen_set_template ? keymgmt->gen_set_template(genctx, templ) : 1;
}

int evp_keymgmt_gen_set_params(const EVP_KEYMGMT *keymgmt, void *genctx, const VNR_PARAM params[]) {
    // An empty slot is a failure here, whereas evp_keymgmt_set_params answers 1 for one.
    return keymgmt->gen_set_params ? keymgmt->gen_set_params(genctx, params) : 0;
}

int evp_keymgmt_gen_get_params(const EVP_KEYMGMT *keymgmt, void *genctx, VNR_PARAM params[]) {
    return keymgmt->gen_get_params ? keymgmt->gen_get_params(genctx, params) : 0;
}

void *evp_keymgmt_gen(const EVP_KEYMGMT *keymgmt, void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    return keymgmt->gen ? keymgmt->gen(genctx, cb, cbarg) : nullptr;
}

void evp_keymgmt_gen_cleanup(const EVP_KEYMGMT *keymgmt, void *genctx) {
    // The slot is required only beside gen, so a manager that cannot generate may leave it empty.
    if (keymgmt->gen_cleanup) keymgmt->gen_cleanup(genctx);
}

// Accepts a null manager, which lets evp_keymgmt_load rely on this one test for both the manager
// and the slot.
int evp_keymgmt_has_load(const EVP_KEYMGMT *keymgmt) { return keymgmt && keymgmt->load ? 1 : 0; }

void *evp_keymgmt_load(const EVP_KEYMGMT *keymgmt, const void *objref, size_t objref_sz) {
    return evp_keymgmt_has_load(keymgmt) ? keymgmt->load(objref, objref_sz) : nullptr;
}

int evp_keymgmt_get_params(const EVP_KEYMGMT *keymgmt, void *keydata, VNR_PARAM params[]) {
    // Success does not mean that anything was filled in: with an empty slot the array comes back
    // untouched. Callers must ask which parameters were set, as
    // evp_keymgmt_util_get_deflt_digest_name does before it settles on -2.
    return keymgmt->get_params ? keymgmt->get_params(keydata, params) : 1;
}

int evp_keymgmt_set_params(const EVP_KEYMGMT *keymgmt, void *keydata, const VNR_PARAM params[]) {
    return keymgmt->set_params ? keymgmt->set_params(keydata, params) : 1;
}

int evp_keymgmt_has(const EVP_KEYMGMT *keymgmt, void *keydata, int selection) {
    // No check, for has is required of every finished record.
    return keymgmt->has(keydata, selection);
}

int evp_keymgmt_validate(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, int checktype) {
    // An implementation without a check has nothing to find wrong.
    return keymgmt->validate ? keymgmt->validate(keydata, selection, checktype) : 1;
}

int evp_keymgmt_match(const EVP_KEYMGMT *keymgmt, const void *keydata1, const void *keydata2, int selection) {
    // Without the slot, two keys of this manager compare as different. evp_keymgmt_util_match
    // therefore looks at match before it exports a key to the other side's manager.
    return keymgmt->match ? keymgmt->match(keydata1, keydata2, selection) : 0;
}

int evp_keymgmt_import(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, const VNR_PARAM params[]) {
    // On 0, evp_keymgmt_util_try_import frees the key data if it made it itself, and leaves a
    // caller's own in place.
    return keymgmt->import_fn ? keymgmt->import_fn(keydata, selection, params) : 0;
}

const VNR_PARAM *evp_keymgmt_import_types(const EVP_KEYMGMT *keymgmt, int selection) {
    // The extended form is preferred when both exist, as it also receives the provider's context.
    // Null means the manager names no types.
    if (keymgmt->import_types_ex) return keymgmt->import_types_ex(provctx_of(keymgmt), selection);
    return keymgmt->import_types ? keymgmt->import_types(selection) : nullptr;
}

int evp_keymgmt_export(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, VNR_CALLBACK *param_cb,
                       void *cbarg) {
    // The key's parameters reach the caller only through param_cb; for a move between managers
    // that callback is evp_keymgmt_util_try_import, which imports them on the other side.
    return keymgmt->export_fn ? keymgmt->export_fn(keydata, selection, param_cb, cbarg) : 0;
}

const VNR_PARAM *evp_keymgmt_export_types(const EVP_KEYMGMT *keymgmt, int selection) {
    if (keymgmt->export_types_ex) return keymgmt->export_types_ex(provctx_of(keymgmt), selection);
    return keymgmt->export_types ? keymgmt->export_types(selection) : nullptr;
}

void *evp_keymgmt_dup(const EVP_KEYMGMT *keymgmt, const void *keydata_from, int selection) {
    // evp_keymgmt_util_copy tests the slot before calling, and goes by export and import when it
    // is empty, so null from here means a failed copy there.
    return keymgmt->dup ? keymgmt->dup(keydata_from, selection) : nullptr;
}

// Which algorithm name serves operation op_id for keys of this manager: the
// provider's answer, or the key manager's own name.
const char *evp_keymgmt_util_query_operation_name(EVP_KEYMGMT *keymgmt, int op_id) {
    if (!keymgmt) return nullptr;
    const char *name = keymgmt->query_operation_name ? keymgmt->query_operation_name(op_id) : nullptr;
    // The fallback covers both an empty slot and a provider that answers null for this operation.
    return name ? name : keymgmt->type_name;
}

extern "C" {

EVP_KEYMGMT *EVP_KEYMGMT_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties) {
    return keymgmts::fetch(ctx, algorithm, properties);
}

void EVP_KEYMGMT_do_all_provided(VNR_LIB_CTX *libctx, EVP_KEYMGMT_provided_fn fn, void *arg) {
    keymgmts::do_all(libctx, fn, arg);
}

// Each entry of a key's operation cache holds one such reference, released when the cache is
// cleared.
int EVP_KEYMGMT_up_ref(EVP_KEYMGMT *keymgmt) { return record_up_ref(keymgmt); }
// evp_pkey_export_to_provider calls this with null whenever it fetched no manager or has handed it
// over.
void EVP_KEYMGMT_free(EVP_KEYMGMT *keymgmt) { record_free(keymgmt); }
// The string belongs to the record, so it may be used only while a reference to the manager is
// held.
const char *EVP_KEYMGMT_get0_name(const EVP_KEYMGMT *keymgmt) { return keymgmt ? keymgmt->type_name : nullptr; }
const char *EVP_KEYMGMT_get0_description(const EVP_KEYMGMT *keymgmt) {
    return keymgmt ? keymgmt->description : nullptr;
}
const VNR_PROVIDER *EVP_KEYMGMT_get0_provider(const EVP_KEYMGMT *keymgmt) { return keymgmt ? keymgmt->prov : nullptr; }
int EVP_KEYMGMT_is_a(const EVP_KEYMGMT *keymgmt, const char *name) { return record_is_a(keymgmt, name); }
int EVP_KEYMGMT_names_do_all(const EVP_KEYMGMT *keymgmt, void (*fn)(const char *name, void *data), void *data) {
    return record_names_do_all(keymgmt, fn, data);
}

const VNR_PARAM *EVP_KEYMGMT_gettable_params(const EVP_KEYMGMT *keymgmt) {
    // The pair rule at construction means a manager with get_params also has these descriptors.
    return evp_descriptors_of(keymgmt, &EVP_KEYMGMT::gettable_params);
}
const VNR_PARAM *EVP_KEYMGMT_settable_params(const EVP_KEYMGMT *keymgmt) {
    return evp_descriptors_of(keymgmt, &EVP_KEYMGMT::settable_params);
}
const VNR_PARAM *EVP_KEYMGMT_gen_settable_params(const EVP_KEYMGMT *keymgmt) {
    return record_ctx_descriptors(keymgmt, &EVP_KEYMGMT::gen_settable_params);
}
const VNR_PARAM *EVP_KEYMGMT_gen_gettable_params(const EVP_KEYMGMT *keymgmt) {
    return record_ctx_descriptors(keymgmt, &EVP_KEYMGMT::gen_gettable_params);
}

}  // extern "C"

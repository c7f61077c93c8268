// Moving keys between key managers: the export of a key object (legacy or
// provided) into the key manager an operation needs, the per-key cache of
// those exports with its invalidation by change counters, the copy and the
// match of keys across key managers, and the calls that put new provider
// key data into a key object.
//
// The cache is read under the key object's read lock and filled under its
// write lock after a second look, so two tasks exporting one key at once end
// with one entry (the loser frees its own copy and returns the winner's).
//
// Variable time: nothing here computes with key material.

#include "internal/err.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/stack_view.h"

#include "dravik/crypto_str.h"
#include "dravik/objects.h"

namespace {

// The import function a key ASN.1 method's export_to calls with the key
// data it was given: here a forwarding record, so that the key manager's
// own import runs through its call-through (native or 68k alike).
struct import_target {
    EVP_KEYMGMT *keymgmt;
    void *keydata;
};

int import_forward(void *target, int selection, const VNR_PARAM params[]) {
    auto *t = static_cast<import_target *>(target);
    return evp_keymgmt_import(t->keymgmt, t->keydata, selection, params);
}

// Whether the wanted key manager answers to the name of the one that holds
// the key.
bool answers_to(const EVP_KEYMGMT *wanted, const EVP_KEYMGMT *holder) {
    return EVP_KEYMGMT_is_a(wanted, EVP_KEYMGMT_get0_name(holder)) != 0;
}

void free_keydata(const EVP_KEYMGMT *keymgmt, void *keydata) {
    if (keydata) evp_keymgmt_freedata(keymgmt, keydata);
}

}  // namespace

bool evp_keymgmt_same(const EVP_KEYMGMT *a, const EVP_KEYMGMT *b) {
    if (a == b) return true;
    return a && b && evp_keymgmt_get_number(a) == evp_keymgmt_get_number(b) &&
           EVP_KEYMGMT_get0_provider(a) == EVP_KEYMGMT_get0_provider(b);
}

int evp_keymgmt_util_try_import(const VNR_PARAM params[], void *arg) {
    auto *data = static_cast<evp_keymgmt_util_try_import_data_st *>(arg);
    bool made = false;
    if (!data->keydata) {
        data->keydata = evp_keymgmt_newdata(data->keymgmt);
        if (!data->keydata) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, 0);
        made = true;
    }
    // An empty array: the result is an empty key.
    if (!params || !params[0].key) return 1;
    if (evp_keymgmt_import(data->keymgmt, data->keydata, data->selection, params)) return 1;
    if (made) {
        evp_keymgmt_freedata(data->keymgmt, data->keydata);
        data->keydata = nullptr;
    }
    return 0;
}

vnr_op_cache_entry *evp_keymgmt_util_find_operation_cache(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, int selection) {
    // A linear walk: the readers under the read lock must not reorder it.
    for (vnr_op_cache_entry *entry : vnr::stack_view<vnr_op_cache_entry>(pk->operation_cache))
        if ((entry->selection & selection) == selection && evp_keymgmt_same(keymgmt, entry->keymgmt)) return entry;
    return nullptr;
}

int evp_keymgmt_util_cache_keydata(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, void *keydata, int selection) {
    if (!keydata) return 1;
    if (!pk->operation_cache) {
        pk->operation_cache = VELNOR_sk_create_empty();
        if (!pk->operation_cache) return 0;
    }
    auto *entry = static_cast<vnr_op_cache_entry *>(VNR_zalloc(sizeof(vnr_op_cache_entry)));
    if (!entry) return 0;
    if (!EVP_KEYMGMT_up_ref(keymgmt)) {
        VNR_free(entry);
        return 0;
    }
    entry->keymgmt = keymgmt;
    entry->keydata = keydata;
    entry->selection = selection;
    if (VELNOR_sk_append(pk->operation_cache, entry) <= 0) {
        EVP_KEYMGMT_free(keymgmt);
        VNR_free(entry);
        return 0;
    }
    return 1;
}

int evp_keymgmt_util_clear_operation_cache(EVP_PKEY *pk) {
    if (!pk || !pk->operation_cache) return 1;
    for (vnr_op_cache_entry *entry : vnr::stack_view<vnr_op_cache_entry>(pk->operation_cache)) {
        evp_keymgmt_freedata(entry->keymgmt, entry->keydata);
        EVP_KEYMGMT_free(entry->keymgmt);
        VNR_free(entry);
    }
    VELNOR_sk_destroy(pk->operation_cache);
    pk->operation_cache = nullptr;
    return 1;
}

int evp_keymgmt_util_export(const EVP_PKEY *pk, int selection, VNR_CALLBACK *export_cb, void *export_cbarg) {
    if (!pk || !pk->keymgmt || !export_cb) return 0;
    return evp_keymgmt_export(pk->keymgmt, pk->keydata, selection, export_cb, export_cbarg);
}

void *evp_keymgmt_util_export_to_provider(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, int selection) {
    if (!keymgmt || !pk->keydata) return nullptr;
    if (evp_keymgmt_same(pk->keymgmt, keymgmt)) return pk->keydata;
    {
        vnr::read_lock guard(evp_pkey_lock(pk));
        if (!guard) return nullptr;
        if (pk->dirty_cnt == pk->dirty_cnt_copy) {
            vnr_op_cache_entry *entry = evp_keymgmt_util_find_operation_cache(pk, keymgmt, selection);
            if (entry && entry->keydata) return entry->keydata;
        }
    }
    if (!pk->keymgmt->export_fn || !answers_to(keymgmt, pk->keymgmt)) return nullptr;

    evp_keymgmt_util_try_import_data_st import = {keymgmt, nullptr, selection};
    if (!evp_keymgmt_util_export(pk, selection, evp_keymgmt_util_try_import, &import)) {
        free_keydata(keymgmt, import.keydata);
        return nullptr;
    }

    vnr::write_lock guard(evp_pkey_lock(pk));
    if (!guard) {
        free_keydata(keymgmt, import.keydata);
        return nullptr;
    }
    // Entries made before the key changed are stale: they go before the
    // second look, so that a stale copy is never handed out in place of
    // the fresh one.
    if (pk->dirty_cnt != pk->dirty_cnt_copy) evp_keymgmt_util_clear_operation_cache(pk);
    vnr_op_cache_entry *entry = evp_keymgmt_util_find_operation_cache(pk, keymgmt, selection);
    if (entry && entry->keydata) {
        // Another task exported it meanwhile: its copy stays.
        void *winner = entry->keydata;
        guard.unlock();
        free_keydata(keymgmt, import.keydata);
        return winner;
    }
    if (!evp_keymgmt_util_cache_keydata(pk, keymgmt, import.keydata, selection)) {
        guard.unlock();
        free_keydata(keymgmt, import.keydata);
        return nullptr;
    }
    pk->dirty_cnt_copy = pk->dirty_cnt;
    return import.keydata;
}

void *evp_pkey_export_to_provider(EVP_PKEY *pk, VNR_LIB_CTX *libctx, EVP_KEYMGMT **keymgmt,
                                  const char *propquery) {
    if (!pk || !evp_pkey_is_assigned(pk)) return nullptr;
    const EVP_PKEY_ASN1_METHOD *ameth = pk->ameth;
    if (evp_pkey_is_legacy(pk) && (!ameth || !ameth->dirty_cnt || !ameth->export_to)) return nullptr;

    EVP_KEYMGMT *wanted = nullptr;
    if (keymgmt) {
        wanted = *keymgmt;
        *keymgmt = nullptr;
    }
    // A key manager found here belongs to this call until it is handed over.
    EVP_KEYMGMT *fetched = nullptr;
    if (!wanted) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, propquery);
        if (ctx) {
            fetched = wanted = ctx->keymgmt;
            ctx->keymgmt = nullptr;
            EVP_PKEY_CTX_free(ctx);
        }
    }

    void *keydata = nullptr;
    if (!wanted) {
        // nothing to export to
    } else if (pk->keymgmt) {
        keydata = evp_keymgmt_util_export_to_provider(pk, wanted, VNR_KEYMGMT_SELECT_ALL);
    } else {
        bool cached = false;
        const uint32_t dirty = static_cast<uint32_t>(ameth->dirty_cnt(pk));
        {
            vnr::read_lock guard(evp_pkey_lock(pk));
            if (guard && dirty == pk->dirty_cnt_copy) {
                vnr_op_cache_entry *entry = evp_keymgmt_util_find_operation_cache(pk, wanted, VNR_KEYMGMT_SELECT_ALL);
                if (entry && entry->keymgmt) {
                    keydata = entry->keydata;
                    cached = keydata != nullptr;
                }
            }
        }
        if (!cached && EVP_KEYMGMT_is_a(wanted, OBJ_nid2shortname(pk->type))) {
            keydata = evp_keymgmt_newdata(wanted);
            if (keydata) {
                import_target target = {wanted, keydata};
                if (!ameth->export_to(pk, &target, reinterpret_cast<void *>(import_forward), libctx, propquery)) {
                    evp_keymgmt_freedata(wanted, keydata);
                    keydata = nullptr;
                }
            }
            if (keydata) {
                // The extra reference keeps the key manager alive while the
                // stale entries (which may hold its last other references)
                // are freed.
                EVP_KEYMGMT_up_ref(wanted);
                vnr::write_lock guard(evp_pkey_lock(pk));
                if (!guard) {
                    EVP_KEYMGMT_free(wanted);
                    evp_keymgmt_freedata(wanted, keydata);
                    keydata = nullptr;
                } else {
                    if (static_cast<uint32_t>(ameth->dirty_cnt(pk)) != pk->dirty_cnt_copy)
                        evp_keymgmt_util_clear_operation_cache(pk);
                    EVP_KEYMGMT_free(wanted);
                    vnr_op_cache_entry *entry =
                        evp_keymgmt_util_find_operation_cache(pk, wanted, VNR_KEYMGMT_SELECT_ALL);
                    if (entry && entry->keydata) {
                        void *winner = entry->keydata;
                        guard.unlock();
                        evp_keymgmt_freedata(wanted, keydata);
                        keydata = winner;
                    } else if (!evp_keymgmt_util_cache_keydata(pk, wanted, keydata, VNR_KEYMGMT_SELECT_ALL)) {
                        guard.unlock();
                        evp_keymgmt_freedata(wanted, keydata);
                        keydata = nullptr;
                    } else {
                        pk->dirty_cnt_copy = static_cast<uint32_t>(ameth->dirty_cnt(pk));
                    }
                }
            }
        }
    }

    if (keydata && keymgmt && wanted) {
        *keymgmt = wanted;
        if (wanted == fetched) fetched = nullptr;  // handed over
    }
    EVP_KEYMGMT_free(fetched);
    return keydata;
}

int evp_keymgmt_util_copy(EVP_PKEY *to, EVP_PKEY *from, int selection) {
    if (!from || !from->keydata) return 0;
    EVP_KEYMGMT *to_keymgmt = to->keymgmt ? to->keymgmt : from->keymgmt;
    void *to_keydata = to->keydata;
    void *made = nullptr;
    if (to_keymgmt == from->keymgmt && to_keymgmt->dup && !to_keydata) {
        to_keydata = made = evp_keymgmt_dup(to_keymgmt, from->keydata, selection);
        if (!to_keydata) return 0;
    } else if (answers_to(to_keymgmt, from->keymgmt)) {
        evp_keymgmt_util_try_import_data_st import = {to_keymgmt, to_keydata, selection};
        if (!evp_keymgmt_util_export(from, selection, evp_keymgmt_util_try_import, &import)) {
            if (!to_keydata) free_keydata(to_keymgmt, import.keydata);
            return 0;
        }
        if (!to_keydata) {
            to_keydata = made = import.keydata;
        } else {
            // The target's own key data changed: its exports are stale.
            ++to->dirty_cnt;
        }
    } else {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, 0);
    }
    if (!to->keymgmt && !EVP_PKEY_set_type_by_keymgmt(to, to_keymgmt)) {
        free_keydata(to_keymgmt, made);
        return 0;
    }
    to->keydata = to_keydata;
    evp_keymgmt_util_cache_pkey(to);
    return 1;
}

namespace {

// One side's key data exported to the other side's key manager, for a
// comparison there.
bool export_for_match(EVP_PKEY *pk, EVP_KEYMGMT *target, void *keydata, int selection, void **out) {
    if (!keydata) {
        *out = nullptr;
        return true;
    }
    *out = evp_keymgmt_util_export_to_provider(pk, target, selection);
    return *out != nullptr;
}

}  // namespace

int evp_keymgmt_util_match(EVP_PKEY *pk1, EVP_PKEY *pk2, int selection) {
    if (!pk1 || !pk2) return !pk1 && !pk2 ? 1 : 0;
    EVP_KEYMGMT *keymgmt1 = pk1->keymgmt, *keymgmt2 = pk2->keymgmt;
    void *keydata1 = pk1->keydata, *keydata2 = pk2->keydata;
    if (keymgmt1 != keymgmt2) {
        if (keymgmt1 && keymgmt2 && !answers_to(keymgmt1, keymgmt2))
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, -1);
        void *tmp = nullptr;
        if (keymgmt2 && keymgmt2->match && export_for_match(pk1, keymgmt2, keydata1, selection, &tmp)) {
            keymgmt1 = keymgmt2;
            keydata1 = tmp;
        }
        if (keymgmt1 != keymgmt2 && keymgmt1 && keymgmt1->match &&
            export_for_match(pk2, keymgmt1, keydata2, selection, &tmp)) {
            keymgmt2 = keymgmt1;
            keydata2 = tmp;
        }
    }
    if (keymgmt1 != keymgmt2) return -2;
    if (!keydata1 && !keydata2) return 1;
    if (!keydata1 || !keydata2) return 0;
    return evp_keymgmt_match(keymgmt1, keydata1, keydata2, selection);
}

int evp_keymgmt_util_has(EVP_PKEY *pk, int selection) {
    if (!pk || !pk->keymgmt) return 0;
    return evp_keymgmt_has(pk->keymgmt, pk->keydata, selection);
}

int evp_keymgmt_util_assign_pkey(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt, void *keydata) {
    if (!pkey || !keymgmt || !keydata || !EVP_PKEY_set_type_by_keymgmt(pkey, keymgmt))
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    pkey->keydata = keydata;
    evp_keymgmt_util_cache_pkey(pkey);
    return 1;
}

EVP_PKEY *evp_keymgmt_util_make_pkey(EVP_KEYMGMT *keymgmt, void *keydata) {
    if (!keymgmt || !keydata) return nullptr;
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (pkey && !evp_keymgmt_util_assign_pkey(pkey, keymgmt, keydata)) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

void *evp_keymgmt_util_fromdata(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, int selection, const VNR_PARAM params[]) {
    void *keydata = evp_keymgmt_newdata(keymgmt);
    if (keydata && (!evp_keymgmt_import(keymgmt, keydata, selection, params) ||
                    !evp_keymgmt_util_assign_pkey(target, keymgmt, keydata))) {
        evp_keymgmt_freedata(keymgmt, keydata);
        return nullptr;
    }
    return keydata;
}

void *evp_keymgmt_util_gen(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    void *keydata = evp_keymgmt_gen(keymgmt, genctx, cb, cbarg);
    if (keydata && !evp_keymgmt_util_assign_pkey(target, keymgmt, keydata)) {
        evp_keymgmt_freedata(keymgmt, keydata);
        return nullptr;
    }
    return keydata;
}

int evp_keymgmt_util_get_deflt_digest_name(EVP_KEYMGMT *keymgmt, void *keydata, char *mdname, size_t mdname_sz) {
    char mddefault[100] = "";
    char mdmandatory[100] = "";
    VNR_PARAM params[3] = {VNR_PARAM_make_utf8_string("default-digest", mddefault, sizeof(mddefault)),
                           VNR_PARAM_make_utf8_string("mandatory-digest", mdmandatory, sizeof(mdmandatory)),
                           VNR_PARAM_make_end()};
    if (!evp_keymgmt_get_params(keymgmt, keydata, params)) return 0;
    const char *result = nullptr;
    int rv = -2;
    if (VNR_PARAM_was_set(&params[1])) {
        result = params[1].return_size <= 1 ? "UNDEF" : mdmandatory;
        rv = 2;
    } else if (VNR_PARAM_was_set(&params[0])) {
        result = params[0].return_size <= 1 ? "UNDEF" : mddefault;
        rv = 1;
    }
    if (rv > 0 && mdname && mdname_sz > 0) VELNOR_copy_string(mdname, result, mdname_sz);
    return rv;
}

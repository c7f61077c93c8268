// The key object: one handle for every asymmetric key, holding either a
// legacy key record with its key ASN.1 method or provider key data with the
// key manager that made it.  Its life cycle, its typing (by id, by PEM name,
// by key manager), the hand-over of a legacy record, the type names, the
// cached sizes, and the legacy record made on demand from provider key
// data (built once, filled under the write lock after a second look, so two
// tasks racing to build it end with one record).
//
// Variable time: nothing here computes with key material.

#include "internal/ameth_block.h"
#include "internal/area.h"
#include "internal/engine.h"
#include "internal/engine_block.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/exdata.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/params.h"
#include "internal/provider.h"
#include "internal/stack_view.h"

#include "dravik/asn1t.h"
#include "dravik/crypto_str.h"
#include "dravik/objects.h"
#include "dravik/x509.h"

#include <cstring>

namespace {

// The type id a key manager's type resolves to when no key ASN.1 method
// exists for it.
constexpr int kKeymgmtOnly = -1;

void free_attributes(VELNOR_SK *attributes) {
    for (void *attr : vnr::stack_view<void>(attributes))
        ASN1_item_release(static_cast<ASN1_VALUE *>(attr), X509_ATTRIBUTE_item());
    VELNOR_sk_destroy(attributes);
}

// Gives the key object its type.  With a null key object only asks whether
// a key ASN.1 method exists for the type or name.
int pkey_set_type(EVP_PKEY *pkey, ENGINE *e, int type, const char *str, int len, EVP_KEYMGMT *keymgmt) {
    if (keymgmt && (type != EVP_PKEY_NONE || e)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    // Without an engine of the caller's, the registry tells which engine
    // claims the type.
    const bool engine_given = e != nullptr;
    ENGINE **eptr = engine_given ? nullptr : &e;

    if (pkey) {
        if (evp_pkey_is_assigned(pkey)) evp_pkey_free_it(pkey);
        // Typed before by this id and never assigned: nothing to redo.
        if (pkey->type != EVP_PKEY_NONE && type == pkey->save_type && pkey->ameth) return 1;
        ENGINE_finish(pkey->engine);
        pkey->engine = nullptr;
        ENGINE_finish(pkey->pmeth_engine);
        pkey->pmeth_engine = nullptr;
    }

    const EVP_PKEY_ASN1_METHOD *ameth = nullptr;
    if (str)
        ameth = EVP_PKEY_asn1_lookup_name(eptr, str, len);
    else if (type != EVP_PKEY_NONE)
        ameth = EVP_PKEY_asn1_lookup(eptr, type);
    if (!pkey && eptr) {
        ENGINE_finish(e);
        e = nullptr;
    }

    if (!ameth && !keymgmt) {
        if (eptr) ENGINE_finish(e);
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM, 0);
    }
    if (!pkey) return 1;

    if (keymgmt && !EVP_KEYMGMT_up_ref(keymgmt)) {
        if (eptr) ENGINE_finish(e);
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    }
    // A key object typed by a key manager and never assigned still holds
    // that key manager's reference: drop it before taking the new one.
    EVP_KEYMGMT_free(pkey->keymgmt);
    pkey->keymgmt = keymgmt;
    pkey->save_type = type;
    pkey->type = type;
    // Only a legacy key keeps its method (a provided key never has one).
    pkey->ameth = keymgmt ? nullptr : ameth;
    if (!ameth)
        pkey->type = kKeymgmtOnly;
    else if (type == EVP_PKEY_NONE)
        pkey->type = ameth->pkey_id;

    if (engine_given && !ENGINE_init(e)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    pkey->engine = e;
    return 1;
}

// Whether the only key ASN.1 methods are the built-in ones: no application
// added one (EVP_PKEY_asn1_add0) and no engine registered one.
bool only_builtin_ameths() {
    const VELNOR_SK *app = vnr_g().ameth.app_methods;
    return (!app || VELNOR_sk_count(app) == 0) && !engine_table_in_use(&vnr_g().engine.pkey_asn1_meth_table);
}

// pkey_set_type of a key manager's key whose type is known already (the
// type id, kKeymgmtOnly for none), with the built-in methods only (so no
// engine): the same steps without the look-up by name.
int set_keymgmt_type(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt, int type) {
    if (evp_pkey_is_assigned(pkey)) evp_pkey_free_it(pkey);
    if (pkey->type != EVP_PKEY_NONE && pkey->save_type == EVP_PKEY_NONE && pkey->ameth) return 1;
    ENGINE_finish(pkey->engine);
    pkey->engine = nullptr;
    ENGINE_finish(pkey->pmeth_engine);
    pkey->pmeth_engine = nullptr;
    if (!EVP_KEYMGMT_up_ref(keymgmt)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    EVP_KEYMGMT_free(pkey->keymgmt);
    pkey->keymgmt = keymgmt;
    pkey->save_type = EVP_PKEY_NONE;
    pkey->type = type;
    pkey->ameth = nullptr;
    return 1;
}

// The first two names of a key manager for which a key ASN.1 method exists.
struct ameth_names {
    const char *name[2];
};

// A probe asks the registry directly: a name without a method is normal and
// raises nothing (every key a key manager makes is typed this way, and a
// reason raised and unwound for each of its names was most of the typing's
// cost).  An engine that fails to start may still raise: the caller unwinds
// those, the probes' own.
void find_ameth(const char *name, void *data) {
    auto *found = static_cast<ameth_names *>(data);
    ENGINE *e = nullptr;
    const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup_name(&e, name, static_cast<int>(strlen(name)));
    ENGINE_finish(e);
    if (!ameth) return;
    if (!found->name[0])
        found->name[0] = name;
    else if (!found->name[1])
        found->name[1] = name;
}

// A size of the key: the key ASN.1 method's answer when it has the
// function, else the value the key manager reported last.
using size_slot = vnr::callback<EVP_PKEY_asn1_size_fn> evp_pkey_asn1_method_st::*;

int key_size(const EVP_PKEY *pkey, int evp_pkey_st::*cached, size_slot fn, int reason, const char *func) {
    int size = 0;
    if (pkey) {
        size = pkey->*cached;
        // A key typed but without its record has no size to ask its method for.
        if (pkey->ameth && pkey->ameth->*fn && pkey->pkey) size = (pkey->ameth->*fn)(pkey);
    }
    if (size <= 0) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, reason);
        return 0;
    }
    return size;
}

}  // namespace

int evp_pkey_set_type_engine(EVP_PKEY *pkey, ENGINE *e, int type, const char *str) {
    return pkey_set_type(pkey, e, type, str, -1, nullptr);
}

// The key type names are the built-in key ASN.1 methods' PEM names and
// further names (an id's first name is its PEM name).
const char *evp_pkey_type2name(int type) {
    const EVP_PKEY_ASN1_METHOD *family = vnr_pkey_family(type, false);
    if (family && family->pem_str) return family->pem_str;
    if (family && family->alt_name) return family->alt_name;
    return OBJ_nid2shortname(type);
}

int evp_pkey_name2type(const char *name) {
    if (!name) return EVP_PKEY_NONE;
    for (int i = 0; const EVP_PKEY_ASN1_METHOD *m = vnr_pkey_family_at(i); i++)
        if ((m->pem_str && VELNOR_compare_nocase(name, m->pem_str) == 0) ||
            (m->alt_name && VELNOR_compare_nocase(name, m->alt_name) == 0))
            return m->pkey_id;
    int type = EVP_PKEY_type(OBJ_sn2nid(name));
    if (type == EVP_PKEY_NONE) type = EVP_PKEY_type(OBJ_ln2nid(name));
    return type;
}

void evp_pkey_free_legacy(EVP_PKEY *pk) {
    const EVP_PKEY_ASN1_METHOD *ameth = pk->ameth;
    ENGINE *found = nullptr;
    if (!ameth && pk->legacy_cache_pkey) ameth = EVP_PKEY_asn1_lookup(&found, pk->type);
    if (ameth) {
        // A provided key's cached record is freed as a legacy key's own.
        if (pk->legacy_cache_pkey) {
            pk->pkey = pk->legacy_cache_pkey;
            pk->legacy_cache_pkey = nullptr;
        }
        if (pk->pkey && ameth->pkey_free) ameth->pkey_free(pk);
        pk->pkey = nullptr;
    }
    ENGINE_finish(found);
    ENGINE_finish(pk->engine);
    pk->engine = nullptr;
    ENGINE_finish(pk->pmeth_engine);
    pk->pmeth_engine = nullptr;
}

void evp_pkey_free_it(EVP_PKEY *pk) {
    if (pk->operation_cache) evp_keymgmt_util_clear_operation_cache(pk);
    // Without a method, a cached record or an engine the legacy half has
    // nothing to free (a provided key never used as a legacy one).
    if (pk->ameth || pk->legacy_cache_pkey || pk->engine || pk->pmeth_engine) evp_pkey_free_legacy(pk);
    if (pk->keymgmt) {
        evp_keymgmt_freedata(pk->keymgmt, pk->keydata);
        EVP_KEYMGMT_free(pk->keymgmt);
        pk->keymgmt = nullptr;
        pk->keydata = nullptr;
    }
    pk->type = EVP_PKEY_NONE;
}

void evp_keymgmt_util_cache_pkey(EVP_PKEY *pk) {
    if (!pk->keydata) return;
    int bits = 0, security_bits = 0, size = 0;
    // The records written in place, without a call (this runs for every key
    // a key manager makes).
    VNR_PARAM params[4] = {vnr::param_of("bits", VNR_PARAM_INTEGER, &bits, sizeof(int)),
                           vnr::param_of("security-bits", VNR_PARAM_INTEGER, &security_bits, sizeof(int)),
                           vnr::param_of("max-size", VNR_PARAM_INTEGER, &size, sizeof(int)), vnr::param_end()};
    if (evp_keymgmt_get_params(pk->keymgmt, pk->keydata, params)) {
        pk->cache_bits = bits;
        pk->cache_security_bits = security_bits;
        pk->cache_size = size;
    }
}

namespace {

// The import of a key manager's export into a legacy record: the method's
// import function with the key context that receives the record.
struct import_into_legacy {
    const EVP_PKEY_ASN1_METHOD *ameth;
    EVP_PKEY_CTX *pctx;
};

int import_into_legacy_cb(const VNR_PARAM params[], void *arg) {
    auto *st = static_cast<import_into_legacy *>(arg);
    return st->ameth->import_from(params, st->pctx);
}

}  // namespace

int evp_pkey_copy_downgraded(EVP_PKEY **dest, const EVP_PKEY *src) {
    if (!dest || !src || !evp_pkey_is_assigned(src) || !evp_pkey_is_provided(src)) return 0;
    EVP_KEYMGMT *keymgmt = src->keymgmt;
    const int type = src->type;
    const char *keytype = EVP_KEYMGMT_get0_name(keymgmt);
    if (type == EVP_PKEY_NONE) {
        VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, "keymgmt key type = %s but legacy type = EVP_PKEY_NONE",
                       keytype ? keytype : "");
        return 0;
    }
    if (type != kKeymgmtOnly) keytype = OBJ_nid2shortname(type);
    if (!keytype) keytype = "";

    const bool made = *dest == nullptr;
    if (made) {
        *dest = EVP_PKEY_new();
        if (!*dest) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, 0);
    } else {
        evp_pkey_free_it(*dest);
    }

    if (EVP_PKEY_set_type(*dest, type)) {
        if (!src->keydata) return 1;  // typed but empty
        const EVP_PKEY_ASN1_METHOD *ameth = (*dest)->ameth;
        if (!ameth->import_from) {
            VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_NO_IMPORT_FUNCTION, "key type = %s", keytype);
        } else {
            VNR_LIB_CTX *libctx = vnr_provider_get_libctx(EVP_KEYMGMT_get0_provider(keymgmt));
            EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(libctx, *dest, nullptr);
            if (!pctx) VNR_RAISE(ERR_LIB_EVP, ERR_R_EVP_LIB);
            import_into_legacy st = {ameth, pctx};
            if (pctx && evp_keymgmt_export(keymgmt, src->keydata, VNR_KEYMGMT_SELECT_ALL, import_into_legacy_cb, &st)) {
                if (ameth->dirty_cnt) (*dest)->dirty_cnt_copy = static_cast<uint32_t>(ameth->dirty_cnt(*dest));
                EVP_PKEY_CTX_free(pctx);
                return 1;
            }
            EVP_PKEY_CTX_free(pctx);
        }
        VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_KEYMGMT_EXPORT_FAILURE, "key type = %s", keytype);
    }
    if (made) {
        EVP_PKEY_free(*dest);
        *dest = nullptr;
    }
    return 0;
}

VNR_LOCK *evp_pkey_lock(const EVP_PKEY *pk) {
    VNR_LOCK **slot = &const_cast<EVP_PKEY *>(pk)->lock;
    if (VNR_LOCK *lock = __atomic_load_n(slot, __ATOMIC_ACQUIRE)) return lock;
    VNR_LOCK *made = CRYPTO_lock_create();
    if (!made) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    // Two tasks may make one at once: the first published stays.
    VNR_LOCK *expected = nullptr;
    if (__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return made;
    CRYPTO_lock_destroy(made);
    return expected;
}

void *evp_pkey_get_legacy(EVP_PKEY *pk) {
    if (!pk || !evp_pkey_is_assigned(pk)) return nullptr;
    if (!evp_pkey_is_provided(pk)) return pk->pkey;
    {
        vnr::read_lock guard(evp_pkey_lock(pk));
        if (!guard) return nullptr;
        if (pk->legacy_cache_pkey) return pk->legacy_cache_pkey;
    }
    EVP_PKEY *tmp = nullptr;
    if (!evp_pkey_copy_downgraded(&tmp, pk)) return nullptr;
    void *ret = nullptr;
    {
        vnr::write_lock guard(evp_pkey_lock(pk));
        if (guard) {
            // Another task may have built it meanwhile: its record stays.
            ret = pk->legacy_cache_pkey;
            if (!ret) {
                ret = pk->legacy_cache_pkey = tmp->pkey;
                tmp->pkey = nullptr;
            }
        }
    }
    EVP_PKEY_free(tmp);
    return ret;
}

extern "C" {

EVP_PKEY *EVP_PKEY_new(void) {
    auto *ret = static_cast<EVP_PKEY *>(VNR_zalloc(sizeof(EVP_PKEY)));
    if (!ret) return nullptr;
    ret->type = EVP_PKEY_NONE;
    ret->save_type = EVP_PKEY_NONE;
    ret->references.init(1);
    ret->save_parameters = 1;
    // The lock waits for its first user (evp_pkey_lock).
    if (!CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_EVP_PKEY, ret, &ret->ex_data)) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        VNR_free(ret);
        return nullptr;
    }
    return ret;
}

int EVP_PKEY_up_ref(EVP_PKEY *pkey) { return pkey->references.up() > 1 ? 1 : 0; }

void EVP_PKEY_free(EVP_PKEY *pkey) {
    if (!pkey) return;
    if (pkey->references.down() > 0) return;
    evp_pkey_free_it(pkey);
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_EVP_PKEY, pkey, &pkey->ex_data);
    CRYPTO_lock_destroy(pkey->lock);
    free_attributes(pkey->attributes);
    VNR_free(pkey);
}

int EVP_PKEY_set_type(EVP_PKEY *pkey, int type) {
    return pkey_set_type(pkey, nullptr, type, nullptr, -1, nullptr);
}

int EVP_PKEY_set_type_str(EVP_PKEY *pkey, const char *str, int len) {
    return pkey_set_type(pkey, nullptr, EVP_PKEY_NONE, str, len, nullptr);
}

namespace {

constexpr uint32_t kTypingBusy = 0xFFFFFFFFu;

// The type kept on the key manager for the name map's state at (its change
// count plus one, neither 0 nor kTypingBusy), or -1: a sequence-lock read.
// The type's load is an acquire, so that a type written by a later writer
// makes the second read of typing_at see that writer's claim or a later
// state.
int32_t kept_typing(const EVP_KEYMGMT *keymgmt, uint32_t at) {
    if (__atomic_load_n(&keymgmt->typing_at, __ATOMIC_ACQUIRE) != at) return -1;
    const uint32_t type = __atomic_load_n(&keymgmt->typing, __ATOMIC_ACQUIRE);
    if (__atomic_load_n(&keymgmt->typing_at, __ATOMIC_ACQUIRE) != at) return -1;
    return static_cast<int32_t>(type);
}

// Keeps the type found at the map's state at, unless another thread is
// writing the pair (its value is as good) or the map changed meanwhile.
void keep_typing(EVP_KEYMGMT *keymgmt, const VNR_NAMEMAP *map, uint32_t at, int type) {
    uint32_t seen = __atomic_load_n(&keymgmt->typing_at, __ATOMIC_RELAXED);
    if (seen == kTypingBusy ||
        !__atomic_compare_exchange_n(&keymgmt->typing_at, &seen, kTypingBusy, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED))
        return;
    __atomic_store_n(&keymgmt->typing, static_cast<uint32_t>(type), __ATOMIC_RELEASE);
    // A name added during the walk leaves the pair unclaimed (0): the next
    // typing walks again.
    const uint32_t now = vnr_namemap_changes(map) + 1;
    __atomic_store_n(&keymgmt->typing_at, now == at ? at : 0u, __ATOMIC_RELEASE);
}

}  // namespace

int EVP_PKEY_set_type_by_keymgmt(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt) {
    // Only the table of built-in methods in use: the type follows from the
    // key manager's names alone, and once found it is kept on the key
    // manager with the name map's change count (names are only ever added,
    // and a new one may name another method), read without the map's lock.
    VNR_NAMEMAP *map = pkey && keymgmt && keymgmt->prov && only_builtin_ameths()
                           ? vnr_namemap_get(vnr_provider_get_libctx(keymgmt->prov))
                           : nullptr;
    const uint32_t at = map ? vnr_namemap_changes(map) + 1 : 0;
    // 0 (an unclaimed pair) and kTypingBusy (a pair being written) are no
    // state to keep a type for: neither reads nor keeps one.
    if (at == 0 || at == kTypingBusy) map = nullptr;
    if (map) {
        const int32_t kept = kept_typing(keymgmt, at);
        if (kept >= 0) return set_keymgmt_type(pkey, keymgmt, kept);
    }
    ameth_names found = {{nullptr, nullptr}};
    // The walk over the names raises nothing of its own: one mark covers
    // every probe.
    ERR_place_mark();
    const int walked = EVP_KEYMGMT_names_do_all(keymgmt, find_ameth, &found);
    ERR_unwind_to_mark();
    if (!walked || found.name[1]) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    const char *name = found.name[0];
    if (!pkey_set_type(pkey, nullptr, EVP_PKEY_NONE, name, name ? static_cast<int>(strlen(name)) : -1, keymgmt))
        return 0;
    // Kept only from a typing by the key manager (not the shortcut for a
    // key typed by name before) and with no engine's method in it.
    if (map && pkey->type >= 0 && pkey->keymgmt == keymgmt && !pkey->ameth &&
        !pkey->engine && only_builtin_ameths())
        keep_typing(keymgmt, map, at, pkey->type);
    return 1;
}

int EVP_PKEY_assign(EVP_PKEY *pkey, int type, void *key) {
    // The family of the type may assign the record as another of its types
    // (an EC key on the SM2 curve is an SM2 key, and the other way round).
    const int pktype = EVP_PKEY_type(type);
    const EVP_PKEY_ASN1_METHOD *family = key ? vnr_pkey_family(pktype, true) : nullptr;
    if (family && family->assign_type) type = family->assign_type(type, pktype, key);
    if (!pkey || !pkey_set_type(pkey, nullptr, type, nullptr, -1, nullptr)) return 0;
    pkey->pkey = key;
    // Foreign by the family of exactly the type assigned (an alias id, SM2
    // among them, names no family test: never foreign).
    family = vnr_pkey_family(pkey->type, false);
    pkey->foreign = key && family && family->is_foreign && family->is_foreign(key);
    return key != nullptr;
}

int EVP_PKEY_get_id(const EVP_PKEY *pkey) { return pkey->type; }

int EVP_PKEY_get_base_id(const EVP_PKEY *pkey) { return EVP_PKEY_type(pkey->type); }

int EVP_PKEY_type(int type) {
    ENGINE *e = nullptr;
    const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup(&e, type);
    const int ret = ameth ? ameth->pkey_id : EVP_PKEY_NONE;
    ENGINE_finish(e);
    return ret;
}

int EVP_PKEY_is_a(const EVP_PKEY *pkey, const char *name) {
    if (!pkey) return 0;
    if (!pkey->keymgmt) return pkey->type == evp_pkey_name2type(name);
    return EVP_KEYMGMT_is_a(pkey->keymgmt, name);
}

int EVP_PKEY_type_names_do_all(const EVP_PKEY *pkey, void (*fn)(const char *name, void *data), void *data) {
    if (!pkey || !evp_pkey_is_typed(pkey)) return 0;
    if (!evp_pkey_is_provided(pkey)) {
        vnr_call(fn, OBJ_nid2shortname(pkey->type), data);
        return 1;
    }
    return EVP_KEYMGMT_names_do_all(pkey->keymgmt, fn, data);
}

const char *EVP_PKEY_get0_type_name(const EVP_PKEY *pkey) {
    if (!pkey) return nullptr;
    if (pkey->keymgmt) return EVP_KEYMGMT_get0_name(pkey->keymgmt);
    return pkey->ameth ? pkey->ameth->pem_str : nullptr;
}

const char *EVP_PKEY_get0_description(const EVP_PKEY *pkey) {
    if (!pkey || !evp_pkey_is_assigned(pkey)) return nullptr;
    if (pkey->keymgmt) {
        const char *description = EVP_KEYMGMT_get0_description(pkey->keymgmt);
        if (description) return description;
    }
    return pkey->ameth ? pkey->ameth->info : nullptr;
}

const VNR_PROVIDER *EVP_PKEY_get0_provider(const EVP_PKEY *pkey) {
    return pkey && pkey->keymgmt ? EVP_KEYMGMT_get0_provider(pkey->keymgmt) : nullptr;
}

ENGINE *EVP_PKEY_get0_engine(const EVP_PKEY *pkey) { return pkey->engine; }

const EVP_PKEY_ASN1_METHOD *EVP_PKEY_get0_asn1_method(const EVP_PKEY *pkey) { return pkey->ameth; }

void *EVP_PKEY_get0(const EVP_PKEY *pkey) {
    if (!pkey || evp_pkey_is_provided(pkey)) return nullptr;
    return pkey->pkey;
}

int EVP_PKEY_set1_engine(EVP_PKEY *pkey, ENGINE *engine) {
    if (engine) {
        if (!ENGINE_init(engine)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_ENGINE_LIB, 0);
        if (!ENGINE_get_pkey_meth(engine, pkey->type)) {
            ENGINE_finish(engine);
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM, 0);
        }
    }
    ENGINE_finish(pkey->pmeth_engine);
    pkey->pmeth_engine = engine;
    return 1;
}

int EVP_PKEY_save_parameters(EVP_PKEY *pkey, int mode) {
    const EVP_PKEY_ASN1_METHOD *family = vnr_pkey_family(pkey->type, false);
    if (!family || !family->saves_parameters) return 0;
    const int ret = pkey->save_parameters;
    if (mode >= 0) pkey->save_parameters = mode;
    return ret;
}

int EVP_PKEY_set_ex_data(EVP_PKEY *pkey, int idx, void *arg) { return CRYPTO_set_ex_data(&pkey->ex_data, idx, arg); }

void *EVP_PKEY_get_ex_data(const EVP_PKEY *pkey, int idx) { return CRYPTO_get_extra_data(&pkey->ex_data, idx); }

int EVP_PKEY_get_bits(const EVP_PKEY *pkey) {
    return key_size(pkey, &evp_pkey_st::cache_bits, &evp_pkey_asn1_method_st::pkey_bits, EVP_R_UNKNOWN_BITS, __func__);
}

int EVP_PKEY_get_security_bits(const EVP_PKEY *pkey) {
    return key_size(pkey, &evp_pkey_st::cache_security_bits, &evp_pkey_asn1_method_st::pkey_security_bits,
                    EVP_R_UNKNOWN_SECURITY_BITS, __func__);
}

int EVP_PKEY_get_size(const EVP_PKEY *pkey) {
    return key_size(pkey, &evp_pkey_st::cache_size, &evp_pkey_asn1_method_st::pkey_size, EVP_R_UNKNOWN_MAX_SIZE,
                    __func__);
}

}  // extern "C"

// The method tables of the nine kinds.  The five method kinds register the
// single number 1; the four source kinds register the numbers their source
// lists.

#include "internal/engine.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "internal/area.h"
#include "internal/evp_pkey.h"
#include "internal/engine_offer.h"
#include "internal/err.h"
#include "internal/init_hooks.h"
#include "internal/frame.h"

#include <cstring>

namespace {

// Generates, for each kind of algorithm, the functions that register engines in that kind's table,
// make them the default, remove them and select one, all on top of the engine_table functions.
// Method kinds test a field of the engine, while source kinds call a callback that either lists
// its numbers or returns the method for one of them. The rest of the code works on public-key
// methods: it releases what a source hands out and finds key ASN.1 methods by PEM name. Those
// parts depend on the calls that the key layer offered at start-up.
constexpr int kDummyNid = 1;

vnr_engine_block &eb() { return vnr_g().engine; }

}  // namespace

// A method kind: the engine's method field is registered under number 1.
#define VNR_ENGINE_METHOD_KIND(kind, field, table)                                                  \
    void engine_unregister_all_##kind(void) { engine_table_cleanup(&eb().table); }                  \
    extern "C" {                                                                                     \
    int ENGINE_register_##kind(ENGINE *e) {                                                          \
        if (!e->field) return 1;                                                                     \
        return engine_table_register(&eb().table, engine_unregister_all_##kind, e, &kDummyNid, 1, 0); \
    }                                                                                                \
    int ENGINE_set_default_##kind(ENGINE *e) {                                                       \
        if (!e->field) return 1;                                                                     \
        return engine_table_register(&eb().table, engine_unregister_all_##kind, e, &kDummyNid, 1, 1); \
    }                                                                                                \
    void ENGINE_unregister_##kind(ENGINE *e) { engine_table_unregister(&eb().table, e); }            \
    void ENGINE_register_all_##kind(void) {                                                          \
        for (ENGINE *e = ENGINE_get_first(); e; e = ENGINE_get_next(e))                              \
            if (e->field) ENGINE_register_##kind(e);                                                 \
    }                                                                                                \
    ENGINE *ENGINE_get_##kind##_engine(void) { return engine_table_select(&eb().table, kDummyNid); } \
    }

// Each use yields a full set of functions, here ENGINE_register_rsa, ENGINE_set_default_rsa,
// ENGINE_get_rsa_engine and so on. An engine without the method counts as success and leaves the
// table alone. Registering just appends the engine to the candidates for number 1, while setting
// the default also initialises it at once and replaces the engine chosen before. The generated
// engine_unregister_all function doubles as the cleanup that the table queues when it is first
// created. The engine returned by the get function has been initialised for the caller, who owes
// it a matching finish.
VNR_ENGINE_METHOD_KIND(rsa, rsa_meth, rsa_table)
VNR_ENGINE_METHOD_KIND(dsa, dsa_meth, dsa_table)
VNR_ENGINE_METHOD_KIND(dh, dh_meth, dh_table)
VNR_ENGINE_METHOD_KIND(ec, ec_meth, ec_table)
VNR_ENGINE_METHOD_KIND(rand, rand_meth, rand_table)

// A source kind: the numbers the engine's source lists are registered.
#define VNR_ENGINE_SOURCE_KIND(kind, field, table, lookup, select, method_type, reason)                 \
    void engine_unregister_all_##kind(void) { engine_table_cleanup(&eb().table); }                      \
    namespace {                                                                                          \
    int register_##kind(ENGINE *e, int setdefault) {                                                     \
        if (!e->field) return 1;                                                                         \
        const int *nids = nullptr;                                                                       \
        int num = vnr_call(e->field, e, static_cast<method_type **>(nullptr), &nids, 0);                 \
        if (num > 0)                                                                                     \
            return engine_table_register(&eb().table, engine_unregister_all_##kind, e, nids, num,        \
                                         setdefault);                                                    \
        return 1;                                                                                        \
    }                                                                                                    \
    }                                                                                                    \
    extern "C" {                                                                                         \
    int ENGINE_register_##kind(ENGINE *e) { return register_##kind(e, 0); }                              \
    int ENGINE_set_default_##kind(ENGINE *e) { return register_##kind(e, 1); }                           \
    void ENGINE_unregister_##kind(ENGINE *e) { engine_table_unregister(&eb().table, e); }                \
    void ENGINE_register_all_##kind(void) {                                                              \
        for (ENGINE *e = ENGINE_get_first(); e; e = ENGINE_get_next(e))                                  \
            if (e->field) ENGINE_register_##kind(e);                                                     \
    }                                                                                                    \
    ENGINE *select(int nid) { return engine_table_select(&eb().table, nid); }                            \
    method_type *lookup(ENGINE *e, int nid) {                                                            \
        method_type *ret = nullptr;                                                                      \
        if (!e->field || !vnr_call(e->field, e, &ret, static_cast<const int **>(nullptr), nid)) {        \
            VNR_RAISE(ERR_LIB_ENGINE, reason);                                                           \
            return nullptr;                                                                              \
        }                                                                                                \
        return ret;                                                                                      \
    }                                                                                                    \
    }

VNR_ENGINE_SOURCE_KIND(ciphers, ciphers, cipher_table, ENGINE_get_cipher, ENGINE_get_cipher_engine,
                       const EVP_CIPHER, ENGINE_R_UNIMPLEMENTED_CIPHER)
VNR_ENGINE_SOURCE_KIND(digests, digests, digest_table, ENGINE_get_digest, ENGINE_get_digest_engine,
                       const EVP_MD, ENGINE_R_UNIMPLEMENTED_DIGEST)
VNR_ENGINE_SOURCE_KIND(pkey_meths, pkey_meths, pkey_meth_table, ENGINE_get_pkey_meth,
                       ENGINE_get_pkey_meth_engine, EVP_PKEY_METHOD, ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD)
VNR_ENGINE_SOURCE_KIND(pkey_asn1_meths, pkey_asn1_meths, pkey_asn1_meth_table, ENGINE_get_pkey_asn1_meth,
                       ENGINE_get_pkey_asn1_meth_engine, EVP_PKEY_ASN1_METHOD,
                       ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD)

#undef VNR_ENGINE_METHOD_KIND
#undef VNR_ENGINE_SOURCE_KIND

namespace {

// Every method the source hands out goes to the key front end's release,
// which frees only the records made at run time.
template <typename M, typename S, typename R>
void release_source_methods(ENGINE *e, S source, R release) {
    // M appears in no parameter, so callers must name it; S and R are deduced.
    if (!source) return;
    const int *nids = nullptr;
    // A null method pointer makes the source list its numbers in nids and return how many there
    // are. A result of zero or less skips the loop, so nids is not read then.
    int n = vnr_call(source, e, static_cast<M **>(nullptr), &nids, 0);
    for (int i = 0; i < n; ++i) {
        M *m = nullptr;
        // Now the list pointer is null and the source looks up one number. Only a method it
        // reports as found is released, so a refused number is passed over.
        if (vnr_call(source, e, &m, static_cast<const int **>(nullptr), nids[i])) release(m);
    }
}

// The key front end's calls, which the key layer handed over at start-up
// (internal/engine_offer.h).
const vnr_engine_key_method_calls *key_calls() { return vnr_registered(eb().key_method_calls); }

const char *pem_name_of(const EVP_PKEY_ASN1_METHOD *ameth) {
    const vnr_engine_key_method_calls *calls = key_calls();
    // Until the key layer has offered its calls no name can be read, and the null result makes
    // pem_name_matches fail.
    return calls ? calls->ameth_pem_name(ameth) : nullptr;
}

bool pem_name_matches(const EVP_PKEY_ASN1_METHOD *ameth, const char *str, int len) {
    const char *pem = ameth ? pem_name_of(ameth) : nullptr;
    // The whole name has to match, ignoring case. For a method named "RSA", the string "rsa:2048"
    // matches with len 3 but not with len 2 or 8. Negative lengths are ruled out before the cast
    // to size_t, which would turn -1 into a huge count.
    return pem && len >= 0 && static_cast<int>(std::strlen(pem)) == len &&
           VELNOR_compare_nocase_n(pem, str, static_cast<size_t>(len)) == 0;
}

// Carries the search through the table walk: str and len go in, e and ameth come out. The two
// results start null and are set together, so a non-null ameth also means that e is valid.
struct find_str_arg {
    ENGINE *e;
    const EVP_PKEY_ASN1_METHOD *ameth;
    const char *str;
    int len;
};

void look_str_cb(int nid, VELNOR_SK *sk, ENGINE *, void *arg) {
    auto *lk = static_cast<find_str_arg *>(arg);
    // The walk calls this for each number in the table and cannot be stopped from here, so once a
    // match is stored the remaining calls return at once and the first match stands.
    if (lk->ameth) return;
    // The whole stack of registered engines is searched, in registration order. The chosen
    // default, which arrives as the unnamed parameter, plays no part, and no engine is initialised
    // for the search.
    for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
        auto *e = static_cast<ENGINE *>(VELNOR_sk_get(sk, i));
        EVP_PKEY_ASN1_METHOD *ameth = nullptr;
        if (!e->pkey_asn1_meths) continue;
        // The return value is not needed: ameth starts null for each engine, and pem_name_matches
        // rejects null.
        vnr_call(e->pkey_asn1_meths, e, &ameth, static_cast<const int **>(nullptr), nid);
        if (pem_name_matches(ameth, lk->str, lk->len)) {
            lk->e = e;
            lk->ameth = ameth;
            return;
        }
    }
}

}  // namespace

void engine_pkey_meths_free(ENGINE *e) {
    // Without the key layer's calls there is no release function to pass on, so nothing is done.
    // Otherwise the engine's source is asked for each of its methods, so it must still be callable
    // at this point.
    if (const vnr_engine_key_method_calls *calls = key_calls())
        release_source_methods<EVP_PKEY_METHOD>(e, e->pkey_meths, calls->pmeth_release);
}

void engine_pkey_asn1_meths_free(ENGINE *e) {
    if (const vnr_engine_key_method_calls *calls = key_calls())
        release_source_methods<EVP_PKEY_ASN1_METHOD>(e, e->pkey_asn1_meths, calls->ameth_release);
}

extern "C" {

const EVP_PKEY_ASN1_METHOD *ENGINE_get_pkey_asn1_meth_str(ENGINE *e, const char *str, int len) {
    if (!e->pkey_asn1_meths) return nullptr;
    // A len of -1 means the whole string, which must then end in a null byte. Any other value lets
    // the name be the front part of a longer string.
    if (len == -1) len = static_cast<int>(std::strlen(str));
    const int *nids = nullptr;
    int nidcount = vnr_call(e->pkey_asn1_meths, e, static_cast<EVP_PKEY_ASN1_METHOD **>(nullptr), &nids, 0);
    for (int i = 0; i < nidcount; ++i) {
        EVP_PKEY_ASN1_METHOD *ameth = nullptr;
        vnr_call(e->pkey_asn1_meths, e, &ameth, static_cast<const int **>(nullptr), nids[i]);
        // Numbers are tried in the order in which the source lists them. The method is returned
        // without a new reference to e, so the caller has to keep the engine alive while using it.
        // Finding nothing gives null and raises no error.
        if (pem_name_matches(ameth, str, len)) return ameth;
    }
    return nullptr;
}

const EVP_PKEY_ASN1_METHOD *ENGINE_pkey_asn1_find_str(ENGINE **pe, const char *str, int len) {
    // No engine registered a key ASN.1 method: nothing to search, and no
    // shared lock taken (every key a key manager makes probes its names here).
    if (!engine_table_in_use(&eb().pkey_asn1_meth_table)) {
        if (pe) *pe = nullptr;
        return nullptr;
    }
    if (!vnr_engine_lock_ready()) return nullptr;
    // The lock covers both the walk and the reference taken after it. look_str_cb does no locking
    // of its own, and without the lock a matching engine could be unregistered and freed before it
    // is referenced.
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    // len is passed on as it is, so -1 does not stand for the whole string as it does in
    // ENGINE_get_pkey_asn1_meth_str; a negative length matches nothing.
    find_str_arg fstr = {nullptr, nullptr, str, len};
    // The table pointer is read again under the lock. If a cleanup has emptied it since the check
    // above, engine_table_doall returns at once on null and both results stay null.
    engine_table_doall(eb().pkey_asn1_meth_table, look_str_cb, &fstr);
    // The caller gets a structural reference to the engine.
    if (fstr.e) fstr.e->struct_ref.up();
    if (pe) *pe = fstr.e;
    return fstr.ameth;
}

}  // extern "C"

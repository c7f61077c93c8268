// The key ASN.1 method registry: the fixed table of the key families'
// methods (sorted by id, searched by halving) with its alias rows, the
// opener's list of methods an application added (searched first), the
// look-ups by id and by PEM name (with the engines' methods when asked),
// and the operations that build application methods slot by slot.
//
// No secret inputs.

#include "dravik/crypto_str.h"
#include "internal/ameth_block.h"
#include "internal/area.h"
#include "internal/bsearch.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/pkey_builtin_methods.h"

#include <cstring>

namespace {

// An alias row: only the id, the id it stands for and a further type name
// matter.
constexpr EVP_PKEY_ASN1_METHOD alias(int id, int base_id, const char *alt_name) {
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = id;
    m.pkey_base_id = base_id;
    m.pkey_flags = ASN1_PKEY_ALIAS;
    m.alt_name = alt_name;
    return m;
}

// The alias rows the key families declare (internal/pkey_builtin_methods.h,
// generated from their components' PKEY_ASN1_ALIAS).
#define VNR_NO_ROW(id, method)
#define VNR_ALIAS_ROW(id, base_id, name) constexpr EVP_PKEY_ASN1_METHOD kAlias##id = alias(id, base_id, name);
VNR_PKEY_ASN1_METHOD_ROWS(VNR_NO_ROW, VNR_ALIAS_ROW)
#undef VNR_ALIAS_ROW
#undef VNR_NO_ROW

// Sorted by id (the search halves it; the generator sorts the rows).
#define VNR_METHOD_ROW(id, method) &method,
#define VNR_ALIAS_ROW(id, base_id, name) &kAlias##id,
constexpr const EVP_PKEY_ASN1_METHOD *kStandard[] = {VNR_PKEY_ASN1_METHOD_ROWS(VNR_METHOD_ROW, VNR_ALIAS_ROW)};
#undef VNR_ALIAS_ROW
#undef VNR_METHOD_ROW
constexpr int kStandardCount = static_cast<int>(sizeof kStandard / sizeof kStandard[0]);

#define VNR_ID(id, ...) id,
constexpr int kStandardIds[] = {VNR_PKEY_ASN1_METHOD_ROWS(VNR_ID, VNR_ID)};
#undef VNR_ID
constexpr bool ids_ascend() {
    for (int i = 1; i < kStandardCount; i++)
        if (kStandardIds[i - 1] >= kStandardIds[i]) return false;
    return true;
}
static_assert(ids_ascend(), "the key ASN.1 method rows are sorted by id, each id once");

VELNOR_SK *&app_methods() { return vnr_g().ameth.app_methods; }

const EVP_PKEY_ASN1_METHOD *method_at(const void *slot) {
    return *static_cast<const EVP_PKEY_ASN1_METHOD *const *>(slot);
}

// The application list's order: by id, compared as signed integers.
int app_compare(const void *a, const void *b) {
    const int x = method_at(a)->pkey_id, y = method_at(b)->pkey_id;
    return x < y ? -1 : x > y ? 1 : 0;
}

int standard_compare(const void *key, const void *element) {
    const int x = *static_cast<const int *>(key), y = method_at(element)->pkey_id;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The method of exactly this id: the application list first, then the table.
const EVP_PKEY_ASN1_METHOD *find_one(int type) {
    if (VELNOR_SK *app = app_methods()) {
        EVP_PKEY_ASN1_METHOD probe{};
        probe.pkey_id = type;
        const EVP_PKEY_ASN1_METHOD *key = &probe;
        const int idx = VELNOR_sk_index_of(app, key);
        if (idx >= 0) return static_cast<const EVP_PKEY_ASN1_METHOD *>(VELNOR_sk_get(app, idx));
    }
    const void *hit = vnr_binary_search(&type, kStandard, kStandardCount, sizeof(kStandard[0]), standard_compare, 0);
    return hit ? method_at(hit) : nullptr;
}

// Follows alias rows to the method they stand for.  An application's alias
// rows may form a cycle (19 -> 6 and 6 -> 19); a chain longer than the
// registry is one, and finds nothing.
const EVP_PKEY_ASN1_METHOD *find_resolved(int type) {
    for (int hops = EVP_PKEY_asn1_count(); hops >= 0; hops--) {
        const EVP_PKEY_ASN1_METHOD *t = find_one(type);
        if (!t || !(t->pkey_flags & ASN1_PKEY_ALIAS)) return t;
        type = t->pkey_base_id;
    }
    return nullptr;
}

}  // namespace

const EVP_PKEY_ASN1_METHOD *vnr_pkey_family(int id, bool resolve) {
    const void *hit = vnr_binary_search(&id, kStandard, kStandardCount, sizeof(kStandard[0]), standard_compare, 0);
    const EVP_PKEY_ASN1_METHOD *m = hit ? method_at(hit) : nullptr;
    // A built-in alias row stands for a built-in method (one step).
    if (m && resolve && (m->pkey_flags & ASN1_PKEY_ALIAS)) return vnr_pkey_family(m->pkey_base_id, false);
    return m;
}

const EVP_PKEY_ASN1_METHOD *vnr_pkey_family_at(int idx) {
    return idx >= 0 && idx < kStandardCount ? kStandard[idx] : nullptr;
}

void evp_pkey_asn1_list_cleanup(void) {
    VELNOR_sk_destroy(app_methods());
    app_methods() = nullptr;
}

extern "C" {

int EVP_PKEY_asn1_count(void) {
    const VELNOR_SK *app = app_methods();
    return kStandardCount + (app ? VELNOR_sk_count(app) : 0);
}

const EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_get_by_index(int idx) {
    if (idx < 0) return nullptr;
    if (idx < kStandardCount) return kStandard[idx];
    const VELNOR_SK *app = app_methods();
    if (!app) return nullptr;
    return static_cast<const EVP_PKEY_ASN1_METHOD *>(VELNOR_sk_get(app, idx - kStandardCount));
}

const EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_lookup(ENGINE **pe, int type) {
    const EVP_PKEY_ASN1_METHOD *t = find_resolved(type);
    if (t) type = t->pkey_id;
    if (pe) {
        // The engine that claims the id serves it instead (a functional
        // reference, the caller's to release).
        ENGINE *e = ENGINE_get_pkey_asn1_meth_engine(type);
        *pe = e;
        if (e) return ENGINE_get_pkey_asn1_meth(e, type);
    }
    return t;
}

const EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_lookup_name(ENGINE **pe, const char *str, int len) {
    if (!str) return nullptr;
    if (len == -1) len = static_cast<int>(strlen(str));
    if (len < 0) return nullptr;
    if (pe) {
        ENGINE *e = nullptr;
        const EVP_PKEY_ASN1_METHOD *ameth = ENGINE_pkey_asn1_find_str(&e, str, len);
        if (ameth) {
            // The search hands out a structural reference: the caller gets a
            // functional one, or nothing when the engine does not start.
            const int started = ENGINE_init(e);
            ENGINE_free(e);
            *pe = started ? e : nullptr;
            return started ? ameth : nullptr;
        }
        *pe = nullptr;
    }
    // Every key a key manager makes probes each of its names here: the
    // first letters, compared first (equal but for the case bit: a superset
    // of equal in any letter case), spare most rows their strlen.  The
    // application's methods come first (the higher indices, last added
    // first), then the table from its end.
    const unsigned first = len > 0 ? static_cast<unsigned char>(str[0]) : 0;
    auto named = [&](const EVP_PKEY_ASN1_METHOD *m) {
        return m && !(m->pkey_flags & ASN1_PKEY_ALIAS) && m->pem_str &&
               ((static_cast<unsigned char>(m->pem_str[0]) ^ first) & ~0x20u) == 0 &&
               strlen(m->pem_str) == size_t(len) && VELNOR_compare_nocase_n(m->pem_str, str, size_t(len)) == 0;
    };
    if (const VELNOR_SK *app = app_methods()) {
        for (int i = VELNOR_sk_count(app) - 1; i >= 0; i--) {
            const auto *m = static_cast<const EVP_PKEY_ASN1_METHOD *>(VELNOR_sk_get(app, i));
            if (named(m)) return m;
        }
    }
    for (int i = kStandardCount - 1; i >= 0; i--)
        if (named(kStandard[i])) return kStandard[i];
    return nullptr;
}

int EVP_PKEY_asn1_add0(const EVP_PKEY_ASN1_METHOD *ameth) {
    if (!ameth) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    // A named method, or an unnamed alias: nothing in between.
    const bool is_alias = (ameth->pkey_flags & ASN1_PKEY_ALIAS) != 0;
    if ((ameth->pem_str != nullptr) == is_alias) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    if (!app_methods()) {
        app_methods() = VELNOR_sk_create(app_compare);
        if (!app_methods()) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_CRYPTO_LIB, 0);
    }
    VELNOR_SK *app = app_methods();
    if (VELNOR_sk_index_of(app, ameth) >= 0)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PKEY_APPLICATION_ASN1_METHOD_ALREADY_REGISTERED, 0);
    if (!VELNOR_sk_append(app, ameth)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_CRYPTO_LIB, 0);
    VELNOR_sk_qsort(app);
    return 1;
}

int EVP_PKEY_asn1_add_alias(int to, int from) {
    EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_new(from, ASN1_PKEY_ALIAS, nullptr, nullptr);
    if (!ameth) return 0;
    ameth->pkey_base_id = to;
    if (!EVP_PKEY_asn1_add0(ameth)) {
        EVP_PKEY_asn1_free(ameth);
        return 0;
    }
    return 1;
}

int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth) {
    if (!ameth) return 0;
    if (ppkey_id) *ppkey_id = ameth->pkey_id;
    if (ppkey_base_id) *ppkey_base_id = ameth->pkey_base_id;
    if (ppkey_flags) *ppkey_flags = static_cast<int>(ameth->pkey_flags);
    if (pinfo) *pinfo = ameth->info;
    if (ppem_str) *ppem_str = ameth->pem_str;
    return 1;
}

EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_new(int id, int flags, const char *pem_str, const char *info) {
    auto *ameth = static_cast<EVP_PKEY_ASN1_METHOD *>(VNR_zalloc(sizeof(EVP_PKEY_ASN1_METHOD)));
    if (!ameth) return nullptr;
    ameth->pkey_id = id;
    ameth->pkey_base_id = id;
    ameth->pkey_flags = static_cast<unsigned long>(static_cast<unsigned int>(flags)) | ASN1_PKEY_DYNAMIC;
    if (info && !(ameth->info = VNR_strdup(info))) {
        EVP_PKEY_asn1_free(ameth);
        return nullptr;
    }
    if (pem_str && !(ameth->pem_str = VNR_strdup(pem_str))) {
        EVP_PKEY_asn1_free(ameth);
        return nullptr;
    }
    return ameth;
}

void EVP_PKEY_asn1_free(EVP_PKEY_ASN1_METHOD *ameth) {
    if (!ameth || !(ameth->pkey_flags & ASN1_PKEY_DYNAMIC)) return;
    VNR_free(ameth->pem_str);
    VNR_free(ameth->info);
    VNR_free(ameth);
}

// What an engine hands out is its own (or a built-in record): nothing to do.
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *) {}

void EVP_PKEY_asn1_copy(EVP_PKEY_ASN1_METHOD *dst, const EVP_PKEY_ASN1_METHOD *src) {
    if (!dst || !src || dst == src) return;
    const int id = dst->pkey_id, base_id = dst->pkey_base_id;
    const unsigned long flags = dst->pkey_flags;
    char *pem_str = dst->pem_str, *info = dst->info;
    *dst = *src;
    dst->pkey_id = id;
    dst->pkey_base_id = base_id;
    dst->pkey_flags = flags;
    dst->pem_str = pem_str;
    dst->info = info;
}

// The slot setters: an application's functions may be 68k code, so each
// pointer's kind is decided here, once.
void EVP_PKEY_asn1_set_public(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_pub_decode_fn pub_decode,
                              EVP_PKEY_asn1_pub_encode_fn pub_encode, EVP_PKEY_asn1_cmp_fn pub_cmp,
                              EVP_PKEY_asn1_print_fn pub_print, EVP_PKEY_asn1_size_fn pkey_size,
                              EVP_PKEY_asn1_size_fn pkey_bits) {
    if (!ameth) return;
    ameth->pub_decode = vnr::outside(pub_decode);
    ameth->pub_encode = vnr::outside(pub_encode);
    ameth->pub_cmp = vnr::outside(pub_cmp);
    ameth->pub_print = vnr::outside(pub_print);
    ameth->pkey_size = vnr::outside(pkey_size);
    ameth->pkey_bits = vnr::outside(pkey_bits);
}

void EVP_PKEY_asn1_set_private(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_priv_decode_fn priv_decode,
                               EVP_PKEY_asn1_priv_encode_fn priv_encode, EVP_PKEY_asn1_print_fn priv_print) {
    if (!ameth) return;
    ameth->priv_decode = vnr::outside(priv_decode);
    ameth->priv_encode = vnr::outside(priv_encode);
    ameth->priv_print = vnr::outside(priv_print);
}

void EVP_PKEY_asn1_set_param(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_param_decode_fn param_decode,
                             EVP_PKEY_asn1_param_encode_fn param_encode, EVP_PKEY_asn1_size_fn param_missing,
                             EVP_PKEY_asn1_param_copy_fn param_copy, EVP_PKEY_asn1_cmp_fn param_cmp,
                             EVP_PKEY_asn1_print_fn param_print) {
    if (!ameth) return;
    ameth->param_decode = vnr::outside(param_decode);
    ameth->param_encode = vnr::outside(param_encode);
    ameth->param_missing = vnr::outside(param_missing);
    ameth->param_copy = vnr::outside(param_copy);
    ameth->param_cmp = vnr::outside(param_cmp);
    ameth->param_print = vnr::outside(param_print);
}

void EVP_PKEY_asn1_set_free(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_free_fn pkey_free) {
    if (!ameth) return;
    ameth->pkey_free = vnr::outside(pkey_free);
}

void EVP_PKEY_asn1_set_ctrl(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_ctrl_fn pkey_ctrl) {
    if (!ameth) return;
    ameth->pkey_ctrl = vnr::outside(pkey_ctrl);
}

void EVP_PKEY_asn1_set_security_bits(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_size_fn pkey_security_bits) {
    if (!ameth) return;
    ameth->pkey_security_bits = vnr::outside(pkey_security_bits);
}

void EVP_PKEY_asn1_set_item(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_item_verify_fn item_verify,
                            EVP_PKEY_asn1_item_sign_fn item_sign) {
    if (!ameth) return;
    ameth->item_verify = vnr::outside(item_verify);
    ameth->item_sign = vnr::outside(item_sign);
}

void EVP_PKEY_asn1_set_siginf(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_siginf_set_fn siginf_set) {
    if (!ameth) return;
    ameth->siginf_set = vnr::outside(siginf_set);
}

void EVP_PKEY_asn1_set_check(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_check_fn pkey_check) {
    if (!ameth) return;
    ameth->pkey_check = vnr::outside(pkey_check);
}

void EVP_PKEY_asn1_set_public_check(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_check_fn pkey_pub_check) {
    if (!ameth) return;
    ameth->pkey_public_check = vnr::outside(pkey_pub_check);
}

void EVP_PKEY_asn1_set_param_check(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_check_fn pkey_param_check) {
    if (!ameth) return;
    ameth->pkey_param_check = vnr::outside(pkey_param_check);
}

void EVP_PKEY_asn1_set_set_priv_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_set_priv_key_fn set_priv_key) {
    if (!ameth) return;
    ameth->set_priv_key = vnr::outside(set_priv_key);
}

void EVP_PKEY_asn1_set_set_pub_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_set_pub_key_fn set_pub_key) {
    if (!ameth) return;
    ameth->set_pub_key = vnr::outside(set_pub_key);
}

void EVP_PKEY_asn1_set_get_priv_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_get_priv_key_fn get_priv_key) {
    if (!ameth) return;
    ameth->get_priv_key = vnr::outside(get_priv_key);
}

void EVP_PKEY_asn1_set_get_pub_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_get_pub_key_fn get_pub_key) {
    if (!ameth) return;
    ameth->get_pub_key = vnr::outside(get_pub_key);
}

}  // extern "C"

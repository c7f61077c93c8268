// A provider for the key parameter tests ("pkeybag"): a key manager whose
// key data is a bag of the records it was given (by import, from data or
// by a set), which answers a get of any name from the bag in the type the
// caller asks for (numbers through a big number, so an int, a size_t and a
// big number read the same value), exports the bag again and counts its
// set calls.  It is offered twice: "BAGKEY", which names the signature
// "BAGSIG" for the signature operation (a signature method the provider
// also offers), and "BAGPLAIN", which names nothing and has no signature
// (also under the name "CMAC").
#pragma once

#include "pkey_toy_keymgmt.h"

#include "dravik/bn.h"

#include <atomic>
#include <string>

// The bag, its life cycle, import and export are the toy key manager's.
namespace pkeybag {

using pkeytoy::fn;
using pkeytoy::Value;

inline std::atomic<int> &set_calls() {
    static std::atomic<int> n{0};
    return n;
}

inline int bag_has(const void *k, int) { return k != nullptr; }

// One answer: the bag's value converted to the type asked.
inline int answer(VNR_PARAM *p, const Value &val) {
    switch (p->data_type) {
    case VNR_PARAM_INTEGER:
    case VNR_PARAM_UNSIGNED_INTEGER: {
        const int len = static_cast<int>(val.bytes.size());
        BIGNUM *bn = val.type == VNR_PARAM_INTEGER ? BN_signed_native2bn(val.bytes.data(), len, nullptr)
                                                   : BN_native2bn(val.bytes.data(), len, nullptr);
        const int ok = bn && VNR_PARAM_set_BN(p, bn);
        BN_free(bn);
        return ok;
    }
    case VNR_PARAM_UTF8_STRING:
        return VNR_PARAM_set_utf8_string(p, std::string(val.bytes.begin(), val.bytes.end()).c_str());
    case VNR_PARAM_OCTET_STRING:
        return VNR_PARAM_set_octet_string(p, val.bytes.data(), val.bytes.size());
    default:
        return 0;
    }
}

inline int bag_get_params(void *k, VNR_PARAM params[]) {
    auto *bag = static_cast<pkeytoy::Key *>(k);
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        auto it = bag->v.find(p->key);
        if (it != bag->v.end() && !answer(p, it->second)) return 0;
    }
    return 1;
}

inline int bag_set_params(void *k, const VNR_PARAM params[]) {
    ++set_calls();
    // A bag holding "refuse" refuses every set.
    auto *bag = static_cast<pkeytoy::Key *>(k);
    if (bag->v.count("refuse")) return 0;
    pkeytoy::store(bag, params, 0x87);  // every part
    return 1;
}

inline const VNR_PARAM *bag_gettable(void *) {
    static const VNR_PARAM list[] = {VNR_PARAM_make_int("bits", nullptr), VNR_PARAM_make_end()};
    return list;
}

inline const VNR_PARAM *bag_settable(void *) {
    static const VNR_PARAM list[] = {VNR_PARAM_make_octet_string("encoded-pub-key", nullptr, 0),
                                     VNR_PARAM_make_end()};
    return list;
}

inline const char *bag_operation_name(int op) { return op == VNR_OP_SIGNATURE ? "BAGSIG" : nullptr; }

// The signature method: it only needs to exist.
inline void *sig_newctx(void *, const char *) { return new int(0); }
inline void sig_freectx(void *c) { delete static_cast<int *>(c); }
inline int sig_sign_init(void *, void *, const VNR_PARAM *) { return 1; }
inline int sig_sign(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) { return 0; }

#define PKEYBAG_KEYMGMT_FUNCTIONS                                          \
    {VNR_FUNC_KEYMGMT_NEW, fn(pkeytoy::toy_new)}, {VNR_FUNC_KEYMGMT_FREE, fn(pkeytoy::toy_free)}, \
        {VNR_FUNC_KEYMGMT_IMPORT, fn(pkeytoy::toy_import)}, {VNR_FUNC_KEYMGMT_IMPORT_TYPES, fn(pkeytoy::toy_types)}, \
        {VNR_FUNC_KEYMGMT_EXPORT, fn(pkeytoy::toy_export)}, {VNR_FUNC_KEYMGMT_EXPORT_TYPES, fn(pkeytoy::toy_types)}, \
        {VNR_FUNC_KEYMGMT_HAS, fn(bag_has)}, {VNR_FUNC_KEYMGMT_GET_PARAMS, fn(bag_get_params)}, \
        {VNR_FUNC_KEYMGMT_GETTABLE_PARAMS, fn(bag_gettable)}, {VNR_FUNC_KEYMGMT_SET_PARAMS, fn(bag_set_params)}, \
        {VNR_FUNC_KEYMGMT_SETTABLE_PARAMS, fn(bag_settable)}

inline const VNR_DISPATCH kBagKey[] = {
    PKEYBAG_KEYMGMT_FUNCTIONS,
    {VNR_FUNC_KEYMGMT_QUERY_OPERATION_NAME, fn(bag_operation_name)},
    {0, nullptr},
};

inline const VNR_DISPATCH kBagPlain[] = {PKEYBAG_KEYMGMT_FUNCTIONS, {0, nullptr}};

#undef PKEYBAG_KEYMGMT_FUNCTIONS

inline const VNR_DISPATCH kBagSig[] = {
    {VNR_FUNC_SIGNATURE_NEWCTX, fn(sig_newctx)},
    {VNR_FUNC_SIGNATURE_FREECTX, fn(sig_freectx)},
    {VNR_FUNC_SIGNATURE_SIGN_INIT, fn(sig_sign_init)},
    {VNR_FUNC_SIGNATURE_SIGN, fn(sig_sign)},
    {0, nullptr},
};

inline const VNR_ALGORITHM kKeymgmts[] = {
    {"BAGKEY", "provider=pkeybag", kBagKey, nullptr},
    {"BAGPLAIN", "provider=pkeybag", kBagPlain, nullptr},
    {"CMAC", "provider=pkeybag", kBagPlain, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const VNR_ALGORITHM kSignatures[] = {
    {"BAGSIG", "provider=pkeybag", kBagSig, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    if (op == VNR_OP_KEYMGMT) return kKeymgmts;
    if (op == VNR_OP_SIGNATURE) return kSignatures;
    return nullptr;
}

inline const VNR_DISPATCH kProvider[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query)}, {0, nullptr}};

inline int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

}  // namespace pkeybag

// A toy key manager for the key object's tests: its key data is a bag of
// the parameter records it was given (keys "n", "e", "d" public and
// private, "p", "q", "g" domain parameters, anything else stored as it
// came), it exports the bag again, compares the parts a selection names,
// answers "bits", "security-bits", "max-size" and the digest names from
// the bag, and counts every call.  Two providers offer it, "pkeytoy" and
// "pkeytoy2", each under the names "RSA" (with "rsaEncryption") and
// "TOYKEY" (a type without a key ASN.1 method); "pkeytoy" also offers
// "TOYNOMATCH", a key manager without a compare function.
#pragma once

#include "dravik/context.h"
#include "dravik/core.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/provider.h"

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pkeytoy {

// A parameter's type tag with its own copy of the bytes, so the bag does not depend on the
// caller's array after an import.
struct Value {
    unsigned int type = 0;
    std::vector<unsigned char> bytes;
};

// One value per name, so storing a name again replaces the earlier value. The map keeps names
// sorted, and an export therefore lists "d", "e", "n" in that order however they came in.
struct Key {
    std::map<std::string, Value> v;
};

// Each counter is atomic by itself, but reset() clears them one after another, so a reset during
// running calls is not one single step.
struct Counts {
    std::atomic<int> news{0}, frees{0}, imports{0}, exports{0}, matches{0}, dups{0}, get_params{0};
    void reset() {
        news = frees = imports = exports = matches = dups = get_params = 0;
    }
};

// The static in an inline function is one object for the whole program. Both providers count into
// it, so a test that wants its own numbers resets it first.
inline Counts &counts() {
    static Counts c;
    return c;
}

inline bool is_domain(const std::string &k) { return k == "p" || k == "q" || k == "g"; }
inline bool is_public(const std::string &k) { return k == "n" || k == "e"; }
inline bool is_private(const std::string &k) { return k == "d"; }

// Whether a part of the key goes with the selection.
inline bool selected(const std::string &k, int selection) {
    // The bits are read here as 0x04 for domain parameters, 0x02 for the public key and 0x01 for
    // the private key.
    if (is_domain(k)) return (selection & 0x04) != 0;
    // The public parts go along with either key bit: selection 0x01 takes "n", "e" and "d", while
    // 0x02 takes "n" and "e" alone.
    if (is_public(k)) return (selection & 0x03) != 0;
    if (is_private(k)) return (selection & 0x01) != 0;
    // A name outside the three groups passes with any selection, even 0.
    return true;
}

inline void *toy_new(void *) {
    ++counts().news;
    return new Key;
}

inline void toy_free(void *k) {
    // Null returns before the counter, so frees counts only keys really deleted. Keys also come
    // from toy_dup, which counts in dups, so with nothing leaked frees equals news plus dups.
    if (!k) return;
    ++counts().frees;
    delete static_cast<Key *>(k);
}

// Merges into the bag: names missing from the array keep their old value, and of a name given
// twice the last one stays. A null array stores nothing.
inline void store(Key *key, const VNR_PARAM *params, int selection) {
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        if (!selected(p->key, selection)) continue;
        Value val;
        val.type = p->data_type;
        const auto *d = static_cast<const unsigned char *>(p->data);
        val.bytes.assign(d, d + p->data_size);
        key->v[p->key] = val;
    }
}

// Reports success even when the selection filtered out every record; what was stored shows only in
// a later export, has or get.
inline int toy_import(void *k, int selection, const VNR_PARAM params[]) {
    ++counts().imports;
    store(static_cast<Key *>(k), params, selection);
    return 1;
}

// Hands the callback an array that borrows names and bytes from the bag. The array dies when this
// returns, and the byte pointers last only while the bag is unchanged, so the callback must copy
// what it keeps. Its return value becomes the result of the export.
inline int toy_export(void *k, int selection, VNR_CALLBACK *cb, void *cbarg) {
    ++counts().exports;
    auto *key = static_cast<Key *>(k);
    std::vector<VNR_PARAM> out;
    for (auto &kv : key->v) {
        if (!selected(kv.first, selection)) continue;
        VNR_PARAM p = {kv.first.c_str(), kv.second.type, kv.second.bytes.data(), kv.second.bytes.size(),
                       VNR_PARAM_UNSET};
        out.push_back(p);
    }
    // The end record is what stops the callback's loop; with nothing selected it is the only
    // element.
    out.push_back(VNR_PARAM_make_end());
    return cb(out.data(), cbarg);
}

// One name stands for each group: "p", "n" or "d". Each bit set must be met, so 0x03 needs both
// "n" and "d", unlike selected(), where either bit lets "n" through. Selection 0 is met by any
// non-null key.
inline int toy_has(const void *k, int selection) {
    if (!k) return 0;
    const auto *key = static_cast<const Key *>(k);
    if ((selection & 0x04) && !key->v.count("p")) return 0;
    if ((selection & 0x02) && !key->v.count("n")) return 0;
    if ((selection & 0x01) && !key->v.count("d")) return 0;
    return 1;
}

inline int toy_match(const void *a, const void *b, int selection) {
    ++counts().matches;
    const auto *ka = static_cast<const Key *>(a), *kb = static_cast<const Key *>(b);
    auto same = [&](const char *name) {
        auto ia = ka->v.find(name), ib = kb->v.find(name);
        // A part missing from both keys counts as equal, a part missing from one as different.
        // Otherwise only the bytes are compared, not the type tags.
        if (ia == ka->v.end() || ib == kb->v.end()) return ia == ka->v.end() && ib == kb->v.end();
        return ia->second.bytes == ib->second.bytes;
    };
    if ((selection & 0x04) && !(same("p") && same("q") && same("g"))) return 0;
    // The private bit alone also leads to comparing "n" and "e"; "d" itself is not compared, so
    // keys that differ only there match.
    if ((selection & 0x03) && !(same("n") && same("e"))) return 0;
    return 1;
}

// The copy owns its values and must go back through toy_free. It raises dups and leaves news
// alone.
inline void *toy_dup(const void *k, int selection) {
    ++counts().dups;
    auto *out = new Key;
    for (auto &kv : static_cast<const Key *>(k)->v)
        if (selected(kv.first, selection)) out->v[kv.first] = kv.second;
    return out;
}

// Names it has no answer for are left untouched and do not fail the call; 0 comes back only when
// writing an answer fails.
inline int toy_get_params(void *k, VNR_PARAM params[]) {
    ++counts().get_params;
    auto *key = static_cast<Key *>(k);
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        auto it = key->v.find(p->key);
        const std::string name = p->key;
        if (name == "bits" || name == "security-bits" || name == "max-size") {
            int value = 0;
            // A stored value of exactly int size wins. Otherwise the answer comes from the length
            // of "n": 256 bytes give bits 2048, max-size 256 and security-bits 112. With neither,
            // the record stays as it was.
            if (it != key->v.end() && it->second.bytes.size() == sizeof(int))
                std::memcpy(&value, it->second.bytes.data(), sizeof(int));
            else if (key->v.count("n"))
                value = name == "bits" ? static_cast<int>(key->v["n"].bytes.size() * 8)
                        : name == "max-size" ? static_cast<int>(key->v["n"].bytes.size())
                                             : 112;
            else
                continue;
            if (!VNR_PARAM_set_int(p, value)) return 0;
        } else if ((name == "default-digest" || name == "mandatory-digest") && it != key->v.end()) {
            // Bytes carry no terminator of their own, so they pass through a string; c_str() makes
            // the answer end at the first zero byte, if there is one.
            std::string s(it->second.bytes.begin(), it->second.bytes.end());
            if (!VNR_PARAM_set_utf8_string(p, s.c_str())) return 0;
        }
    }
    return 1;
}

inline const VNR_PARAM *toy_gettable(void *) {
    static const VNR_PARAM list[] = {VNR_PARAM_make_int("bits", nullptr), VNR_PARAM_make_end()};
    return list;
}

inline int toy_set_params(void *k, const VNR_PARAM params[]) {
    // 0x87 has the bits 0x01, 0x02 and 0x04 set, so selected() lets every name through. No counter
    // changes.
    store(static_cast<Key *>(k), params, 0x87);
    return 1;
}

inline const VNR_PARAM *toy_types(int) {
    static const VNR_PARAM list[] = {VNR_PARAM_make_end()};
    return list;
}

// Gives functions of different signatures the one pointer type a dispatch table holds. Whoever
// calls an entry must cast it back to its real signature first, as the function number tells.
template <typename F>
constexpr void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

// Shared by "RSA" and "TOYKEY" in both providers, so key data has the same layout everywhere. The
// entry with number 0 ends the table.
inline const VNR_DISPATCH kToy[] = {
    {VNR_FUNC_KEYMGMT_NEW, fn(toy_new)},
    {VNR_FUNC_KEYMGMT_FREE, fn(toy_free)},
    {VNR_FUNC_KEYMGMT_HAS, fn(toy_has)},
    {VNR_FUNC_KEYMGMT_MATCH, fn(toy_match)},
    {VNR_FUNC_KEYMGMT_IMPORT, fn(toy_import)},
    {VNR_FUNC_KEYMGMT_IMPORT_TYPES, fn(toy_types)},
    {VNR_FUNC_KEYMGMT_EXPORT, fn(toy_export)},
    {VNR_FUNC_KEYMGMT_EXPORT_TYPES, fn(toy_types)},
    {VNR_FUNC_KEYMGMT_GET_PARAMS, fn(toy_get_params)},
    {VNR_FUNC_KEYMGMT_GETTABLE_PARAMS, fn(toy_gettable)},
    {VNR_FUNC_KEYMGMT_SET_PARAMS, fn(toy_set_params)},
    {VNR_FUNC_KEYMGMT_SETTABLE_PARAMS, fn(toy_gettable)},
    {VNR_FUNC_KEYMGMT_DUP, fn(toy_dup)},
    {0, nullptr},
};

// The same without a compare function.
inline const VNR_DISPATCH kToyNoMatch[] = {
    {VNR_FUNC_KEYMGMT_NEW, fn(toy_new)},
    {VNR_FUNC_KEYMGMT_FREE, fn(toy_free)},
    {VNR_FUNC_KEYMGMT_HAS, fn(toy_has)},
    {VNR_FUNC_KEYMGMT_IMPORT, fn(toy_import)},
    {VNR_FUNC_KEYMGMT_IMPORT_TYPES, fn(toy_types)},
    {VNR_FUNC_KEYMGMT_EXPORT, fn(toy_export)},
    {VNR_FUNC_KEYMGMT_EXPORT_TYPES, fn(toy_types)},
    {0, nullptr},
};

inline const VNR_ALGORITHM kAlgs[] = {
    {"RSA:rsaEncryption", "provider=pkeytoy", kToy, "pkeytoy RSA"},
    {"TOYKEY", "provider=pkeytoy", kToy, nullptr},
    {"TOYNOMATCH", "provider=pkeytoy", kToyNoMatch, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const VNR_ALGORITHM kAlgs2[] = {
    {"RSA:rsaEncryption", "provider=pkeytoy2", kToy, "pkeytoy2 RSA"},
    {"TOYKEY", "provider=pkeytoy2", kToy, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    // Operations other than key management get null, so these providers offer no signatures or
    // ciphers.
    return op == VNR_OP_KEYMGMT ? kAlgs : nullptr;
}

inline const VNR_ALGORITHM *query2(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_KEYMGMT ? kAlgs2 : nullptr;
}

inline const VNR_DISPATCH kProvider[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query)}, {0, nullptr}};
inline const VNR_DISPATCH kProvider2[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query2)}, {0, nullptr}};

inline int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

inline int provider2_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider2;
    *provctx = nullptr;
    return 1;
}

// A library context of its own with "pkeytoy" loaded (prov is null when
// the load failed).
struct ToyLibCtx {
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    // Members are initialised in the order declared, so libctx must stay above prov. The built-in
    // has to be registered before it can be loaded by name, and && skips both steps when there is
    // no context.
    VNR_PROVIDER *prov =
        libctx && VNR_PROVIDER_add_builtin(libctx, "pkeytoy", provider_init) ? VNR_PROVIDER_load(libctx, "pkeytoy")
                                                                              : nullptr;
    ToyLibCtx() = default;
    // A copy would unload the same provider and free the same context a second time.
    ToyLibCtx(const ToyLibCtx &) = delete;
    ToyLibCtx &operator=(const ToyLibCtx &) = delete;
    ~ToyLibCtx() {
        // The provider goes first, while the context it was loaded into still exists.
        if (prov) VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
    }
};

// Puts a value into a toy key's bag directly.
inline void put(void *keydata, const char *name, const std::string &bytes, unsigned int type = VNR_PARAM_OCTET_STRING) {
    // Goes past both the selection filter and the counters, so a test can prepare a key without
    // disturbing the counts. The keydata must be a Key made by toy_new or toy_dup.
    Value val;
    val.type = type;
    val.bytes.assign(bytes.begin(), bytes.end());
    static_cast<Key *>(keydata)->v[name] = val;
}

// Stores the int in native form, the size toy_get_params looks for: after put_int(k, "bits", 1000)
// the key answers 1000 whatever the length of "n".
inline void put_int(void *keydata, const char *name, int value) {
    Value val;
    val.type = VNR_PARAM_INTEGER;
    val.bytes.resize(sizeof(int));
    std::memcpy(val.bytes.data(), &value, sizeof(int));
    static_cast<Key *>(keydata)->v[name] = val;
}

}  // namespace pkeytoy

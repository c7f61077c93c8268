// What the EC key-manager tests share: owning handles, generation,
// import and export through the key front end, and the checks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "prov/proverr.h"
#include "test_helpers.h"
#include "vectors.h"

namespace eckm {

using bytes = std::vector<unsigned char>;
namespace vectors = vnrtest::vectors;

// The deleters in this header have no state. Each one calls the release function of its own type,
// and unique_ptr skips the call for a null handle.
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
// Only arrays the library allocated, such as the one todata receives, belong in this handle.
// Arrays on the stack or inside KeyParams have other owners.
struct ParamFree {
    void operator()(VNR_PARAM *p) const { VNR_PARAM_release(p); }
};
struct KmFree {
    void operator()(EVP_KEYMGMT *p) const { EVP_KEYMGMT_free(p); }
};
struct BnFree {
    void operator()(BIGNUM *p) const { BN_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Params = std::unique_ptr<VNR_PARAM, ParamFree>;
using Km = std::unique_ptr<EVP_KEYMGMT, KmFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The code is read before the queue is cleared. Clearing drops older errors too, so a second call
// in a row no longer sees the same failure.
inline int newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return vnr_err_code_reason(code);
}

// A key made by the named key manager with the given generation settings
// (selection: keygen for a key pair, paramgen for domain parameters only).
inline Pkey generate(const char *type, const VNR_PARAM *settings, bool pair = true) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!ctx) return nullptr;
    if ((pair ? EVP_PKEY_keygen_init(ctx.get()) : EVP_PKEY_paramgen_init(ctx.get())) != 1) return nullptr;
    // Settings go in after the init call has chosen the operation and before generation. A null
    // array skips this step.
    if (settings && EVP_PKEY_CTX_set_params(ctx.get(), settings) != 1) return nullptr;
    EVP_PKEY *pk = nullptr;
    // Failure returns null with the error queue left as it is, so newest_reason can still be
    // called afterwards.
    if (EVP_PKEY_generate(ctx.get(), &pk) != 1) return nullptr;
    return Pkey(pk);
}

inline Pkey generate_on(const char *type, const char *group) {
    // The array only borrows the name and lives on this stack frame, which lasts until generate
    // has returned.
    const VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(group), 0),
                                  VNR_PARAM_make_end()};
    return generate(type, settings);
}

inline Pkey fromdata(const char *type, int selection, const VNR_PARAM *params) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY *pk = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &pk, selection, const_cast<VNR_PARAM *>(params)) != 1) return nullptr;
    return Pkey(pk);
}

inline Params todata(EVP_PKEY *pk, int selection) {
    VNR_PARAM *out = nullptr;
    if (EVP_PKEY_todata(pk, selection, &out) != 1) return nullptr;
    return Params(out);
}

// Names keep the array's order, and a null array gives an empty list.
inline std::vector<std::string> keys_of(const VNR_PARAM *p) {
    std::vector<std::string> v;
    for (; p && p->key; ++p) v.emplace_back(p->key);
    return v;
}

// The first call, with no buffer, asks for the length; the second fills the buffer. Failure
// returns an empty vector, so it looks the same as an empty value.
inline bytes octets(EVP_PKEY *pk, const char *key) {
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(pk, key, nullptr, 0, &len) != 1) return {};
    bytes v(len);
    if (EVP_PKEY_get_octet_string_param(pk, key, v.data(), v.size(), &len) != 1) return {};
    v.resize(len);
    return v;
}

// -12345 marks a failed read, so a parameter that really held that value could not be told apart.
inline int int_param(EVP_PKEY *pk, const char *key) {
    int v = -12345;
    return EVP_PKEY_get_int_param(pk, key, &v) == 1 ? v : -12345;
}

// An import array: "group", then "pub" and "priv" when given.
struct KeyParams {
    std::string group;
    bytes pub;
    Bn priv;
    std::vector<VNR_PARAM> arr;
    bytes privbuf;
    // The array points into group, pub and privbuf. Use it before changing or moving this object
    // or calling get again, which rebuilds arr and may overwrite privbuf.
    const VNR_PARAM *get() {
        arr.clear();
        arr.push_back(VNR_PARAM_make_utf8_string("group", group.data(), 0));
        if (!pub.empty()) arr.push_back(VNR_PARAM_make_octet_string("pub", pub.data(), pub.size()));
        if (priv) {
            // Native-endian unsigned integer, as the parameter type wants.
            privbuf.assign(static_cast<size_t>(BN_num_bytes(priv.get())) + 1, 0);
            // The buffer is one byte longer than the number, so a 32-byte scalar fills 33 bytes
            // with a zero at the most significant end, and zero still gets one byte.
            BN_bn2nativepad(priv.get(), privbuf.data(), static_cast<int>(privbuf.size()));
            arr.push_back(VNR_PARAM_make_BN("priv", privbuf.data(), privbuf.size()));
        }
        arr.push_back(VNR_PARAM_make_end());
        return arr.data();
    }
};

// Starting from null makes BN_hex2bn allocate the number, which the returned handle then owns.
inline Bn bn_hex(const char *hex) {
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

// Runs the check functions of the front end on a key.
struct Checks {
    // These hold the raw return values, so compare with 1 for a pass.
    int pair, pub, priv, param;
};
inline Checks check_all(EVP_PKEY *pk) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    // Braced initialisers run left to right, so the order must match the fields. All four checks
    // run even when an earlier one fails.
    Checks c{EVP_PKEY_pairwise_check(ctx.get()), EVP_PKEY_public_check(ctx.get()), EVP_PKEY_private_check(ctx.get()),
             EVP_PKEY_param_check(ctx.get())};
    // Reasons are discarded here, so a test that wants one must call the single check itself and
    // then newest_reason.
    ERR_clear_queue();
    return c;
}

}  // namespace eckm

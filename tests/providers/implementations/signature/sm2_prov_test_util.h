// What the tests of the provider's SM2 signatures and encryption share:
// key objects of the SM2 key manager made from an EC_KEY's parts, owning
// handles of the front end, and a provider dispatch table called directly
// for keys the SM2 key manager does not take (the curves of other
// standards in Botan's files).
#pragma once

#include "../../../crypto/ec/sm2_test_util.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "prov/proverr.h"
#include "test_helpers.h"

namespace sm2prov {

using namespace sm2test;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PctxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The key object of the SM2 key manager holding an EC_KEY's pair (the key
// must be on the SM2 curve).
inline Pkey pkey_of(const EC_KEY *k) {
    const EC_GROUP *g = EC_KEY_get0_group(k);
    const bytes pub = encode(g, EC_KEY_get0_public_key(k), POINT_CONVERSION_UNCOMPRESSED);
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    VNR_PARAM *params = nullptr;
    if (bld && VNR_PARAM_BLD_push_utf8_string(bld, "group", "SM2", 0) &&
        VNR_PARAM_BLD_push_octet_string(bld, "pub", pub.data(), pub.size()) &&
        (!EC_KEY_get0_private_key(k) || VNR_PARAM_BLD_push_BN(bld, "priv", EC_KEY_get0_private_key(k))))
        params = VNR_PARAM_BLD_to_param(bld);
    VNR_PARAM_BLD_destroy(bld);
    EVP_PKEY *pk = nullptr;
    Pctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pk, EC_KEY_get0_private_key(k) ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params) != 1)
        pk = nullptr;
    VNR_PARAM_release(params);
    return Pkey(pk);
}

// A function of a dispatch table by its id.
template <typename Fn>
Fn *dispatch_fn(const VNR_DISPATCH *table, int id) {
    for (; table->function_id != 0; ++table)
        if (table->function_id == id) return reinterpret_cast<Fn *>(table->function);
    return nullptr;
}

inline int newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return vnr_err_code_reason(code);
}

}  // namespace sm2prov

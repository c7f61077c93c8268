// What the RSA key manager's tests share: owners of key objects, contexts,
// parameter arrays and numbers; a key object from parameters; a key check.
#pragma once

#include "implementations/keymgmt/kmgmt_common.h"
#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <memory>

namespace rsakmtest {

using namespace vnr_kmgmt;  // the selection bits

template <class T, auto Free>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Params = std::unique_ptr<VNR_PARAM, Deleter<VNR_PARAM, VNR_PARAM_release>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// A key object of the type made from params under selection, or null.
inline Pkey fromdata(const char *type, int selection, VNR_PARAM *params) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *pk = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &pk, selection, params) <= 0)
        return nullptr;
    return Pkey(pk);
}

// The result of one of the front end's key checks on pk.
inline int check(EVP_PKEY *pk, int (*fn)(EVP_PKEY_CTX *)) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    return ctx ? fn(ctx.get()) : -99;
}

}  // namespace rsakmtest

// What the key managers of the default provider share: the selection bits,
// the running check, and the export step that builds one parameter array
// from a builder, hands it to the caller's callback and releases it.
#pragma once

#include "dravik/core.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/self_test.h"
#include "internal/handle.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "prov/proverr.h"

namespace vnr_kmgmt {

constexpr int kPrivate = VNR_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPublic = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kDomain = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
constexpr int kOther = VNR_KEYMGMT_SELECT_OTHER_PARAMETERS;
constexpr int kKeyPair = VNR_KEYMGMT_SELECT_KEYPAIR;
constexpr int kAllParameters = VNR_KEYMGMT_SELECT_ALL_PARAMETERS;
constexpr int kAll = VNR_KEYMGMT_SELECT_ALL;

// Runs fill(bld) on a fresh builder; when it succeeds, turns the builder
// into one array, calls cb with it and returns what cb returns.  A failure
// of the builder or of fill returns 0 without calling back.
template <class Fill>
int export_through_builder(Fill &&fill, VNR_CALLBACK *cb, void *cbarg) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    if (!bld) return 0;
    int ret = 0;
    if (fill(bld)) {
        if (VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld)) {
            ret = cb(params, cbarg);
            VNR_PARAM_release(params);
        }
    }
    VNR_PARAM_BLD_destroy(bld);
    return ret;
}

}  // namespace vnr_kmgmt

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

// The array a build-or-set writer (vnr_param_build_set_*) is given for one
// value: with a builder none; else the caller's record picked for that
// value's tag (null when not asked for), which the writer finds at the head
// of what it is given, so the name it writes under is the descriptor's and
// the caller's array is walked once, by the pick.
inline VNR_PARAM *picked_target(VNR_PARAM_BLD *bld, VNR_PARAM *picked) { return bld ? nullptr : picked; }

}  // namespace vnr_kmgmt

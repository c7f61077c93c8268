// The shared body of the two RFC 3779 stand-ins (v3_addr.cpp, v3_asid.cpp):
// every certificate of the chain that carries one of the given resource
// extensions is reported as X509_V_ERR_UNNESTED_RESOURCE, since nothing can
// prove its resources nest within its issuer's yet.
#pragma once

#include "dravik/x509.h"
#include "dravik/x509_verr.h"

#include "internal/x509_vfy.h"
#include "internal/x509_vfy_check.h"

// 1 when no certificate carries the extensions (or the callback accepted
// each report), 0 when a report was refused or there is no chain.
inline int vnr_x509_refuse_resources(X509_STORE_CTX *ctx, const int *nids, int nnids) {
    if (ctx->chain == nullptr || VELNOR_sk_count(ctx->chain) <= 0) {
        ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    for (int i = 0; i < VELNOR_sk_count(ctx->chain); i++) {
        X509 *x = static_cast<X509 *>(VELNOR_sk_get(ctx->chain, i));
        bool carries = false;
        for (int k = 0; k < nnids && !carries; k++) carries = X509_get_ext_by_NID(x, nids[k], -1) >= 0;
        if (carries && !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
    }
    return 1;
}

// Stand-in for the RFC 3779 autonomous-system identifiers: until their code
// lands no nesting can be proved, so every certificate of the chain that
// carries an AS-identifier extension (sbgp-autonomousSysNum, or its v2 form)
// is reported as X509_V_ERR_UNNESTED_RESOURCE, and a chain without such
// extensions passes.
//
// Owner: crypto/x509/v3_asid.cpp
// Layer: certificates

#include "dravik/x509v3_addr.h"

#include "rfc3779_refuse.h"

extern "C" int X509v3_asid_validate_path(X509_STORE_CTX *ctx) {
    static constexpr int kNids[] = {291, 1240};  // sbgp-autonomousSysNum, sbgp-autonomousSysNumv2
    return vnr_x509_refuse_resources(ctx, kNids, 2);
}

// What the ML-DSA key managers offer the key decoders: key creation under
// the provider's configuration.
#pragma once

#include "internal/ml_dsa.h"
#include "prov/provider_ctx.h"

// An empty ML-DSA key of the set evp_type under the library context of
// provctx, its digests fetched with propq, with the provider flags of the
// configuration values "ml-dsa.retain_seed" and "ml-dsa.prefer_seed" (true
// when absent); null when the provider is not running or on failure.
ML_DSA_KEY *vnr_prov_ml_dsa_new(PROV_CTX *provctx, const char *propq, int evp_type);

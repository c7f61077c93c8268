// What the ML-KEM key managers offer the hybrid key managers that hold an
// ML-KEM key as one component: key creation under the provider's
// configuration, and the pairwise consistency test.
#pragma once

#include "internal/ml_kem.h"
#include "prov/provider_ctx.h"

#include <cstdint>

namespace vnr_kmgmt {

// Pairwise-test kinds in a key's provider flags (the low two bits; none:
// no test).
constexpr uint32_t kMlKemPctRandom = 0x01;
constexpr uint32_t kMlKemPctFixed = 0x02;
constexpr uint32_t kMlKemPctMask = 0x03;

}  // namespace vnr_kmgmt

// An empty ML-KEM key of the set nid under the library context of provctx,
// its digests fetched with propq, and its provider flags taken from the
// provider's configuration: "ml-kem.retain_seed" and "ml-kem.prefer_seed"
// (true when absent) and "ml-kem.import_pct_type" ("random", "fixed", or
// anything else for no test; "random" when absent).
ML_KEM_KEY *vnr_prov_ml_kem_new(PROV_CTX *provctx, const char *propq, int nid);

// Encapsulates to the key and decapsulates the result, when the key has both
// parts and flags names a test kind; 1 when the two secrets agree (or there
// is nothing to test), else 0 with PROV "invalid key" on the queue.
int vnr_prov_ml_kem_pairwise_test(const ML_KEM_KEY *key, uint32_t flags);

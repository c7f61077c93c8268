// What the ML-KEM key managers offer the hybrid key managers that hold an
// ML-KEM key as one component: key creation under the provider's
// configuration, and the pairwise consistency test.
#pragma once

#include "internal/mem.h"
#include "internal/ml_kem.h"
#include "prov/provider_ctx.h"

#include <cstdint>

namespace vnr_kmgmt {

// Pairwise-test kinds in a key's provider flags (the low two bits; none:
// no test).
constexpr uint32_t kMlKemPctRandom = 0x01;
constexpr uint32_t kMlKemPctFixed = 0x02;
constexpr uint32_t kMlKemPctMask = 0x03;

// A zeroed heap buffer for secret bytes, wiped when freed (or adopted: set
// p and n to take over a buffer of n bytes).
struct secret_bytes {
    uint8_t *p = nullptr;
    size_t n = 0;
    secret_bytes() = default;
    explicit secret_bytes(size_t len) { alloc(len); }
    bool alloc(size_t len) {
        p = static_cast<uint8_t *>(VNR_zalloc(len));
        n = p ? len : 0;
        return p != nullptr;
    }
    ~secret_bytes() {
        if (p) VNR_clear_free(p, n);
    }
    secret_bytes(const secret_bytes &) = delete;
    secret_bytes &operator=(const secret_bytes &) = delete;
};

}  // namespace vnr_kmgmt

// An empty ML-KEM key of the set nid under the library context of provctx,
// its digests fetched with propq, and its provider flags taken from the
// provider's configuration: "ml-kem.retain_seed" and "ml-kem.prefer_seed"
// (true when absent) and "ml-kem.import_pct_type" ("random", "fixed", or
// anything else for no test; "random" when absent).
ML_KEM_KEY *vnr_prov_ml_kem_new(PROV_CTX *provctx, const char *propq, int nid);

// Sets the provider flags of key from the provider's configuration, as
// vnr_prov_ml_kem_new does.
void vnr_prov_ml_kem_apply_config(PROV_CTX *provctx, ML_KEM_KEY *key);

// Encapsulates to the key and decapsulates the result, when the key has both
// parts and flags names a test kind; 1 when the two secrets agree (or there
// is nothing to test), else 0 with PROV "invalid key" on the queue.
int vnr_prov_ml_kem_pairwise_test(const ML_KEM_KEY *key, uint32_t flags);

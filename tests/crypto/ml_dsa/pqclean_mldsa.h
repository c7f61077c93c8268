// PQClean's portable ML-DSA (vnr_pqclean_mldsa) as one table row per
// parameter set, for the differential test and the benchmark.
#pragma once

#if defined(VNR_HAVE_PQCLEAN_MLDSA)
#include <cstddef>
#include <cstdint>

extern "C" {
#include "ml-dsa-44/clean/api.h"
#include "ml-dsa-65/clean/api.h"
#include "ml-dsa-87/clean/api.h"
// Each call replaces what was queued before and keeps at most 256 bytes, so all the bytes one
// operation will draw have to be queued together, just before it.
void vnr_pqclean_queue_random(const uint8_t *bytes, size_t n);
}

namespace pqclean {

// Neither keypair nor sign takes a seed or randomness as an argument; the queue above is the way
// to fix them. The output buffers carry no capacity, so the caller must size them for the chosen
// parameter set.
struct mldsa {
    int evp_type;
    int (*keypair)(uint8_t *pk, uint8_t *sk);
    int (*sign)(uint8_t *sig, size_t *siglen, const uint8_t *m, size_t mlen, const uint8_t *ctx, size_t ctxlen,
                const uint8_t *sk);
    int (*verify)(const uint8_t *sig, size_t siglen, const uint8_t *m, size_t mlen, const uint8_t *ctx,
                  size_t ctxlen, const uint8_t *pk);
};

inline constexpr mldsa kSets[] = {
    {1457, PQCLEAN_MLDSA44_CLEAN_crypto_sign_keypair, PQCLEAN_MLDSA44_CLEAN_crypto_sign_signature_ctx,
     PQCLEAN_MLDSA44_CLEAN_crypto_sign_verify_ctx},
    {1458, PQCLEAN_MLDSA65_CLEAN_crypto_sign_keypair, PQCLEAN_MLDSA65_CLEAN_crypto_sign_signature_ctx,
     PQCLEAN_MLDSA65_CLEAN_crypto_sign_verify_ctx},
    {1459, PQCLEAN_MLDSA87_CLEAN_crypto_sign_keypair, PQCLEAN_MLDSA87_CLEAN_crypto_sign_signature_ctx,
     PQCLEAN_MLDSA87_CLEAN_crypto_sign_verify_ctx},
};

}  // namespace pqclean
#endif

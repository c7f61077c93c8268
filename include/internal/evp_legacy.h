// The static legacy records: what the front end needs to know of them.
#pragma once

#include "dravik/engine.h"
#include "internal/evp.h"

// 1 when the record runs the functions of a static digest record, which
// need the state of their core, without declaring a state size for it.
bool vnr_md_legacy_needs_state(const EVP_MD *md);

// The number of bytes the final of the context's legacy record writes: the
// SHA-3 and SHAKE functions keep the output length in their state (SHAKE's
// set by the XOF-length control); any other record writes record_size.
size_t vnr_md_legacy_output_size(const EVP_MD_CTX *ctx, size_t record_size);

// The engine that runs a legacy record: the caller's engine, initialised
// here, or else the default engine found for the identifier (which comes
// initialised). With an engine, *method becomes the engine's record of the
// identifier; an engine without one is released and the call fails with
// "initialization error". *impl holds the engine (or null) on success.
template <typename M>
inline bool evp_legacy_engine_method(ENGINE **impl, ENGINE *found, const M **method,
                                     const M *(*get)(ENGINE *, int), int nid) {
    if (*impl) {
        if (!ENGINE_init(*impl)) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return false;
        }
    } else {
        *impl = found;
    }
    if (*impl) {
        const M *m = get(*impl, nid);
        if (!m) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            ENGINE_finish(*impl);
            return false;
        }
        *method = m;
    }
    return true;
}

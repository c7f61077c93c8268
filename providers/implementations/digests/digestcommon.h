// What every provider digest shares: the "blocksize", "size", "xof" and
// "algid-absent" parameters, and the dispatch pattern of the digests whose
// context is a core's own state record (the fixed-output digests).
#pragma once

#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/param_desc.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"

#include <cstddef>
#include <cstring>

// Digest flag bits.
#define VNR_DIGEST_FLAG_XOF 0x1           // the caller chooses the output length
#define VNR_DIGEST_FLAG_ALGID_ABSENT 0x2  // AlgorithmIdentifier without parameters
// A context keeps its output size across an init without parameters: the
// front end may then keep the size it asked for until a parameter set.
#define VNR_DIGEST_FLAG_SIZE_KEPT 0x4

extern "C" {
// Stores block size, digest size and the flag bits ("xof", "algid-absent",
// "size-kept-at-init") into the records the array asks for; 0 after raising "failed to set parameter" at the first
// record that cannot take its value.
int vnr_digest_default_get_params(VNR_PARAM params[], size_t blksz, size_t paramsz, unsigned long flags);
// "blocksize", "size", "xof", "algid-absent".
const VNR_PARAM *vnr_digest_default_gettable_params(void *provctx);
}

namespace vnr::prov {

// The digest whose context is one core state record S: Init, Update and
// Final are the core's functions, B the block size, D the digest size, F
// the flags.
template <class S, auto Init, auto Update, auto Final, size_t B, size_t D, unsigned long F>
struct fixed_digest {
    static S *state(void *c) { return static_cast<S *>(c); }

    static void *newctx(void *provctx) { return vnr_prov_is_running(provctx) ? VNR_zalloc(sizeof(S)) : nullptr; }
    static void freectx(void *c) { VNR_clear_free(c, sizeof(S)); }
    static void *dupctx(const void *src) {
        if (!vnr_prov_is_running(nullptr)) return nullptr;
        void *c = VNR_alloc(sizeof(S));
        if (c) std::memcpy(c, src, sizeof(S));
        return c;
    }
    static void copyctx(void *dst, const void *src) { std::memcpy(dst, src, sizeof(S)); }
    // Init and Final answer 1 or 0, and are the last call (a tail call).
    static int init(void *c, const VNR_PARAM[]) {
        if (!vnr_prov_is_running(nullptr)) return 0;
        return Init(state(c));
    }
    static int update(void *c, const unsigned char *in, size_t len) { return Update(state(c), in, len); }
    // The count is the digest size whether or not Final succeeds (a caller
    // reads it only on success).
    static int final(void *c, unsigned char *out, size_t *outl, size_t outsz) {
        if (!vnr_prov_is_running(nullptr) || outsz < D) return 0;
        *outl = D;
        return Final(out, state(c));
    }
    static int get_params(VNR_PARAM params[]) { return vnr_digest_default_get_params(params, B, D, F); }
};

}  // namespace vnr::prov

// The dispatch rows of a fixed-output digest T (a fixed_digest), before any
// rows the digest adds and the terminator.
#define VNR_FIXED_DIGEST_ROWS(T)                                                  \
    VNR_FN(DIGEST_NEWCTX, T::newctx),                                             \
        VNR_FN(DIGEST_UPDATE, T::update),                                         \
        VNR_FN(DIGEST_FINAL, T::final),                                           \
        VNR_FN(DIGEST_FREECTX, T::freectx),                                       \
        VNR_FN(DIGEST_DUPCTX, T::dupctx),                                         \
        VNR_FN(DIGEST_COPYCTX, T::copyctx),                                       \
        VNR_FN(DIGEST_GET_PARAMS, T::get_params),                                 \
        VNR_FN(DIGEST_GETTABLE_PARAMS, vnr_digest_default_gettable_params)

// The dispatch table of a fixed-output digest that adds nothing.
#define VNR_FIXED_DIGEST_TABLE(name, T)                                          \
    const VNR_DISPATCH name[] = {                                                 \
        VNR_FIXED_DIGEST_ROWS(T), VNR_FN(DIGEST_INIT, T::init), {0, nullptr}}

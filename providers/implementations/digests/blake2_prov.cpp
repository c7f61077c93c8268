// The provider digests BLAKE2S-256 and BLAKE2B-512 (RFC 7693, unkeyed) with
// an output length chosen by the context parameter "size", which the next
// init applies and later inits keep.

#include "implementations/digests/digestcommon.h"
#include "internal/blake2.h"
#include "prov/proverr.h"
#include "tables/digests.h"

#include <cstddef>

namespace {

// The output length, read and set.
enum class size_p { size };
constexpr vnr::param_desc<size_p> kSizeDesc[] = {
    vnr::pd(size_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kSizeDesc));
constexpr auto kSizeParam = vnr::param_list<kSizeDesc>();

template <class V>
struct blake2_md {
    using variant = V;
    using state_t = typename V::ctx;
    struct ctx {
        state_t state;           // what final produces
        typename V::param block; // what the next init uses; digest length 0: the default
        // The state the core's init made from the block (the chaining words,
        // the counters, the lengths and the row; its buffer unused), which a
        // restart copies: made while its output length is not 0 (a new
        // context's is, and a "size" sets it back to 0).
        state_t start;
    };
    static ctx *self(void *c) { return static_cast<ctx *>(c); }

    static void *newctx(void *provctx) { return vnr_prov_is_running(provctx) ? VNR_zalloc(sizeof(ctx)) : nullptr; }
    static void freectx(void *c) { VNR_clear_free(c, sizeof(ctx)); }
    static void *dupctx(const void *src) {
        if (!vnr_prov_is_running(nullptr)) return nullptr;
        void *c = VNR_alloc(sizeof(ctx));
        if (c) std::memcpy(c, src, sizeof(ctx));
        return c;
    }
    static void copyctx(void *dst, const void *src) { std::memcpy(dst, src, sizeof(ctx)); }

    static int set_ctx_params(void *c, const VNR_PARAM params[]) {
        if (c == nullptr) return 0;
        const VNR_PARAM *p = vnr::pick(params, kSizeDesc)[size_p::size];
        if (p == nullptr) return 1;
        size_t size;
        if (!VNR_PARAM_get_size_t(p, &size)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        }
        if (size == 0 || size > V::kOut) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE, 0);
        V::set_digest_length(&self(c)->block, static_cast<uint8_t>(size));
        self(c)->start.outlen = 0;
        return 1;
    }
    static int get_ctx_params(void *c, VNR_PARAM params[]) {
        if (c == nullptr) return 0;
        VNR_PARAM *p = vnr::pick(params, kSizeDesc)[size_p::size];
        if (p != nullptr && !VNR_PARAM_set_uint(p, self(c)->block.digest_length)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
        }
        return 1;
    }
    // The block is made at the first init (a new context's is all zeros,
    // fanout 0); only its digest length changes after that, so later inits
    // read it as it stands: rewritten at every init, its bytes would be
    // read back before their stores reach the cache.  The state the core
    // makes from it is kept for the restarts.
    [[gnu::noinline]] static int init_slow(void *c, const VNR_PARAM params[]) {
        if (!set_ctx_params(c, params)) return 0;
        ctx *x = self(c);
        if (x->block.fanout == 0) {
            const uint8_t len = x->block.digest_length;
            V::param_init(&x->block);
            if (len != 0) V::set_digest_length(&x->block, len);
        }
        if (!V::init(&x->start, &x->block)) return 0;
        restart(x);
        return 1;
    }
    // Every field of the kept state but the buffer, which holds nothing
    // until update writes it (the core's init leaves it as it is too): the
    // words before it and those after it, each run in fixed-size moves.
    static void restart(ctx *x) {
        constexpr size_t kHead = offsetof(state_t, buf);
        constexpr size_t kTail = offsetof(state_t, buflen);
        auto *to = reinterpret_cast<unsigned char *>(&x->state);
        const auto *from = reinterpret_cast<const unsigned char *>(&x->start);
        std::memcpy(to, from, kHead);
        std::memcpy(to + kTail, from + kTail, sizeof(state_t) - kTail);
    }
    // A restart without parameters of a context whose start is made: the
    // kept state copied (no call; the rest out of line).
    static int init(void *c, const VNR_PARAM params[]) {
        if (!vnr_prov_is_running(nullptr) || c == nullptr) return 0;
        ctx *x = self(c);
        if ((params == nullptr || params->key == nullptr) && x->start.outlen != 0) [[likely]] {
            restart(x);
            return 1;
        }
        return init_slow(c, params);
    }
    static int update(void *c, const unsigned char *in, size_t len) { return V::update(&self(c)->state, in, len); }
    static int get_params(VNR_PARAM params[]) {
        return vnr_digest_default_get_params(params, V::kBlock, V::kOut, VNR_DIGEST_FLAG_SIZE_KEPT);
    }
};

using Blake2s = blake2_md<vnr::blake2::s>;
using Blake2b = blake2_md<vnr::blake2::b>;

// final: the out length is the output length always; a buffer size of 0
// asks only for it, one too small for the output is refused.  The core's
// final is a tail call.
template <class M>
int final_step(void *c, unsigned char *out, size_t *outl, size_t outsz) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    auto *x = M::self(c);
    *outl = x->state.outlen;
    if (outsz == 0) return 1;
    if (outsz < x->state.outlen) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE, 0);
    return M::variant::final(out, &x->state);
}

int blake2s256_internal_final(void *c, unsigned char *out, size_t *outl, size_t outsz) {
    return final_step<Blake2s>(c, out, outl, outsz);
}

int blake2b512_internal_final(void *c, unsigned char *out, size_t *outl, size_t outsz) {
    return final_step<Blake2b>(c, out, outl, outsz);
}

const VNR_PARAM *blake2_ctx_params(void *, void *) { return kSizeParam.data(); }

}  // namespace

#define VNR_BLAKE2_MD_TABLE(name, M, final)                                              \
    const VNR_DISPATCH name[] = {                                                         \
        VNR_FN(DIGEST_NEWCTX, M::newctx),                                                 \
        VNR_FN(DIGEST_INIT, M::init),                                                     \
        VNR_FN(DIGEST_UPDATE, M::update),                                                 \
        VNR_FN(DIGEST_FINAL, final),                                                      \
        VNR_FN(DIGEST_FREECTX, M::freectx),                                               \
        VNR_FN(DIGEST_DUPCTX, M::dupctx),                                                 \
        VNR_FN(DIGEST_COPYCTX, M::copyctx),                                               \
        VNR_FN(DIGEST_GET_PARAMS, M::get_params),                                         \
        VNR_FN(DIGEST_GETTABLE_PARAMS, vnr_digest_default_gettable_params),               \
        VNR_FN(DIGEST_SET_CTX_PARAMS, M::set_ctx_params),                                 \
        VNR_FN(DIGEST_GET_CTX_PARAMS, M::get_ctx_params),                                 \
        VNR_FN(DIGEST_SETTABLE_CTX_PARAMS, blake2_ctx_params),                            \
        VNR_FN(DIGEST_GETTABLE_CTX_PARAMS, blake2_ctx_params),                            \
        {0, nullptr}}

VNR_BLAKE2_MD_TABLE(vnr_blake2s256_functions, Blake2s, blake2s256_internal_final);
VNR_BLAKE2_MD_TABLE(vnr_blake2b512_functions, Blake2b, blake2b512_internal_final);

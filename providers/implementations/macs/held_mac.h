// The life cycle of a MAC over a held cipher or digest (CMAC, GMAC, HMAC):
// a context C of the provider context, the core's context and the held
// algorithm, allocated zeroed and wiped when freed.  A MAC names, in order:
//
//   Held                    &C::member, the held PROV_CIPHER or PROV_DIGEST
//   Core                    core<new, free, copy> of the core's context, C::ctx
//   SetParams(ctx, params)  the MAC's set-parameters function
//   SetKey(ctx, key, len)   keys the MAC
//   Restart(ctx)            starts again with the key set before
//   Finish(ctx, out, outl)  the MAC's finish, behind the running check
//
// and, when the context owns more, ReleaseOwn(ctx) and CopyOwn(dst, src).
#pragma once

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/params_table.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"

#include <cstddef>
#include <type_traits>

namespace vnr_mac {

inline void release(PROV_CIPHER &c) { vnr_prov_cipher_reset(&c); }
inline void release(PROV_DIGEST &d) { vnr_prov_digest_reset(&d); }
inline int copy(PROV_CIPHER &dst, const PROV_CIPHER &src) { return vnr_prov_cipher_copy(&dst, &src); }
inline int copy(PROV_DIGEST &dst, const PROV_DIGEST &src) { return vnr_prov_digest_copy(&dst, &src); }

template <auto New, auto Free, auto Copy>
struct core {
    static constexpr auto make = New;
    static constexpr auto release = Free;
    static constexpr auto copy = Copy;
};

template <class T>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
    using type = C;
};

template <auto Held, class Core, auto SetParams, auto SetKey, auto Restart, auto Finish, auto ReleaseOwn = nullptr,
          auto CopyOwn = nullptr>
struct held_mac {
    using C = typename member_of<decltype(Held)>::type;
    static constexpr bool kOwnsMore = !std::is_null_pointer_v<decltype(ReleaseOwn)>;

    static void free_ctx(void *vmacctx) {
        auto *macctx = static_cast<C *>(vmacctx);
        if (!macctx) return;
        Core::release(macctx->ctx);
        release(macctx->*Held);
        if constexpr (kOwnsMore) ReleaseOwn(macctx);
        VNR_clear_free(macctx, sizeof *macctx);
    }

    static void *new_ctx(void *provctx) {
        if (!vnr_prov_is_running(provctx)) return nullptr;
        auto *macctx = static_cast<C *>(VNR_zalloc(sizeof(C)));
        if (!macctx) return nullptr;
        if (!(macctx->ctx = Core::make())) {
            VNR_free(macctx);
            return nullptr;
        }
        macctx->provctx = static_cast<PROV_CTX *>(provctx);
        return macctx;
    }

    static void *dup_ctx(void *vsrc) {
        auto *src = static_cast<C *>(vsrc);
        if (!vnr_prov_is_running(src->provctx)) return nullptr;
        auto *dst = static_cast<C *>(new_ctx(src->provctx));
        if (!dst) return nullptr;
        bool ok = Core::copy(dst->ctx, src->ctx) && copy(dst->*Held, src->*Held);
        if constexpr (kOwnsMore) ok = ok && CopyOwn(dst, src);
        if (!ok) {
            free_ctx(dst);
            return nullptr;
        }
        return dst;
    }

    static int init(void *vmacctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
        auto *macctx = static_cast<C *>(vmacctx);
        if (!vnr_prov_is_running(macctx->provctx) || !SetParams(macctx, params)) return 0;
        if (key) return SetKey(macctx, key, keylen);
        return Restart(macctx);
    }

    static int final_(void *vmacctx, unsigned char *out, size_t *outl, size_t) {
        auto *macctx = static_cast<C *>(vmacctx);
        if (!vnr_prov_is_running(macctx->provctx)) return 0;
        return Finish(macctx, out, outl);
    }
};

// The "key" record of a set-parameters call (or null): an octet string
// keys the MAC (1 when absent, 0 for another type or a refused key).
template <auto SetKey, class C>
int set_key_param(C *macctx, const VNR_PARAM *p) {
    if (!p) return 1;
    if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
    return SetKey(macctx, static_cast<const unsigned char *>(p->data), p->data_size);
}

// The cipher the parameters name, when they name one (named: their
// "cipher" record is there): loaded, and refused (and let go) unless of the
// given mode (the refusal names func, the caller).
inline int load_cipher_of_mode(PROV_CIPHER &cipher, bool named, const VNR_PARAM params[], PROV_CTX *provctx,
                               unsigned long mode, const char *func) {
    if (!named) return 1;
    if (!vnr_prov_cipher_load_from_params(&cipher, params, vnr_prov_ctx_get0_libctx(provctx))) return 0;
    if (EVP_CIPHER_get_mode(vnr_prov_cipher_cipher(&cipher)) != mode) {
        // The refused cipher does not stay held: the next key would take it.
        vnr_prov_cipher_reset(&cipher);
        VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_INVALID_MODE);
        return 0;
    }
    return 1;
}

// "size" and "block-size": the gettable context parameters of CMAC and
// HMAC, each computed only when asked for and written by the setter of its
// value's type.
enum class sizes_p { size, block_size };
inline constexpr vnr::param_desc<sizes_p> kSizesDesc[] = {
    vnr::pd(sizes_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(sizes_p::block_size, "block-size", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kSizesDesc));
inline constexpr auto kSizesGettable = vnr::param_list<kSizesDesc>();

inline int set_value(VNR_PARAM *p, size_t v) { return VNR_PARAM_set_size_t(p, v); }
inline int set_value(VNR_PARAM *p, int v) { return VNR_PARAM_set_int(p, v); }

template <class Size, class BlockSize>
int get_sizes(VNR_PARAM params[], Size size, BlockSize block_size) {
    const auto f = vnr::pick(params, kSizesDesc);
    VNR_PARAM *p;
    if ((p = f[sizes_p::size]) && !set_value(p, size())) return 0;
    if ((p = f[sizes_p::block_size]) && !set_value(p, block_size())) return 0;
    return 1;
}

}  // namespace vnr_mac


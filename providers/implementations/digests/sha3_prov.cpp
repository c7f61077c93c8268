// The provider digests over the Keccak-f[1600] sponge (FIPS 202): SHA3-224
// to SHA3-512, KECCAK-224 to KECCAK-512, the fixed-length Keccak of KMAC
// (KECCAK-KMAC-128 and -256) and the extendable-output SHAKE-128 and
// SHAKE-256.  All share one context (the core's), one buffered update and
// one final; the XOF method adds squeeze, and the members with an output
// length parameter ("xoflen", or "size") read it at init and as a context
// parameter.

#include "implementations/digests/digestcommon.h"
#include "internal/evp.h"
#include "internal/sha3.h"
#include "internal/shake_md.h"
#include "prov/proverr.h"
#include "tables/digests.h"

#include <cstdint>

namespace {

using Ctx = KECCAK1600_CTX;
constexpr size_t kNotSet = SIZE_MAX;

Ctx *keccak(void *c) { return static_cast<Ctx *>(c); }

bool finished(const Ctx *c) { return c->xof_state == VNR_XOF_STATE_FINAL || c->xof_state == VNR_XOF_STATE_SQUEEZE; }

// The method slots.
size_t generic_absorb(void *vctx, const void *in, size_t len) {
    Ctx *c = keccak(vctx);
    if (finished(c)) return 0;
    c->xof_state = VNR_XOF_STATE_ABSORB;
    return vnr_keccak_absorb(c, static_cast<const unsigned char *>(in), len);
}
int generic_final(void *vctx, unsigned char *out, size_t len) { return vnr_sha3_final(keccak(vctx), out, len); }
int generic_squeeze(void *vctx, unsigned char *out, size_t len) { return vnr_sha3_squeeze(keccak(vctx), out, len); }

constexpr vnr_keccak_meth kPlainMeth = {generic_absorb, generic_final, nullptr};
constexpr vnr_keccak_meth kXofMeth = {generic_absorb, generic_final, generic_squeeze};

int keccak_update(void *vctx, const unsigned char *in, size_t len) {
    if (len == 0) return 1;
    Ctx *c = keccak(vctx);
    // Data after the output was taken cannot be part of the message.
    if (finished(c)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
    const size_t bsz = c->block_size;
    const size_t num = c->bufsz;
    // A message that leaves the block open is only buffered: what the
    // absorb below would do with it, without the call through the method.
    if (len < bsz - num) {
        std::memcpy(c->buf + num, in, len);
        c->bufsz = static_cast<uint32_t>(num + len);
        c->xof_state = VNR_XOF_STATE_ABSORB;
        return 1;
    }
    if (num != 0) {
        const size_t rem = bsz - num;
        std::memcpy(c->buf + num, in, rem);
        (void)c->meth.absorb(c, c->buf, bsz);
        c->bufsz = 0;
        in += rem;
        len -= rem;
    }
    const size_t left = c->meth.absorb(c, in, len);
    if (left != 0) std::memcpy(c->buf, in + len - left, left);
    c->bufsz = static_cast<uint32_t>(left);
    return 1;
}

int keccak_final(void *vctx, unsigned char *out, size_t *outl, size_t outsz) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    Ctx *c = keccak(vctx);
    if (c->md_size == kNotSet) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
    if (outsz == 0) {
        *outl = c->md_size;
        return 1;
    }
    // A buffer that cannot take the whole output is refused, never written
    // past.
    if (outsz < c->md_size) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    // The count first, so that the method's final is the last call (a
    // caller reads the count only on success).
    *outl = c->md_size;
    return c->meth.final(c, out, c->md_size);
}

int shake_squeeze(void *vctx, unsigned char *out, size_t *outl, size_t len) {
    Ctx *c = keccak(vctx);
    if (!vnr_prov_is_running(nullptr) || c->meth.squeeze == nullptr) return 0;
    int ret = 1;
    if (len != 0) ret = c->meth.squeeze(c, out, len);
    *outl = len;
    return ret;
}

void keccak_freectx(void *vctx) { VNR_clear_free(vctx, sizeof(Ctx)); }

void *keccak_dupctx(const void *src) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    void *c = VNR_alloc(sizeof(Ctx));
    if (c) std::memcpy(c, src, sizeof(Ctx));
    return c;
}

void keccak_copyctx(void *dst, const void *src) { std::memcpy(dst, src, sizeof(Ctx)); }

int keccak_init(void *vctx, const VNR_PARAM[]) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    vnr_sha3_reset(keccak(vctx));
    return 1;
}

// The output length of an extendable-output context, read and set as
// "xoflen" or "size" (the first of them that is given).
enum class shake_p { xoflen, size };
constexpr vnr::param_desc<shake_p> kShakeDesc[] = {
    vnr::pd(shake_p::xoflen, "xoflen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(shake_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kShakeDesc));
constexpr auto kShakeParams = vnr::param_list<kShakeDesc>();

int shake_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    if (vctx == nullptr) return 0;
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, kShakeDesc);
    const VNR_PARAM *p = f[shake_p::xoflen] != nullptr ? f[shake_p::xoflen] : f[shake_p::size];
    if (p == nullptr) return 1;
    if (!VNR_PARAM_get_size_t(p, &keccak(vctx)->md_size)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
    }
    return 1;
}

int shake_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    if (vctx == nullptr) return 0;
    if (params == nullptr || params->key == nullptr) return 1;
    const size_t md_size = keccak(vctx)->md_size;
    const auto f = vnr::pick(params, kShakeDesc);
    VNR_PARAM *p = f[shake_p::xoflen];
    bool ok = p == nullptr || VNR_PARAM_set_size_t(p, md_size);
    if (ok && (p = f[shake_p::size]) != nullptr) ok = VNR_PARAM_set_size_t(p, md_size);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
    return 1;
}

int shake_init(void *vctx, const VNR_PARAM params[]) {
    return keccak_init(vctx, params) && shake_set_ctx_params(vctx, params);
}

const VNR_PARAM *shake_ctx_params(void *, void *) { return kShakeParams.data(); }

// The three kinds of member.
enum class kind { hash, kmac, shake };

template <kind K, unsigned char Pad, size_t Bits>
struct member {
    static constexpr size_t kRate = (VNR_KECCAK1600_WIDTH - 2 * Bits) / 8;

    static void *newctx(void *provctx) {
        if (!vnr_prov_is_running(provctx)) return nullptr;
        Ctx *c = static_cast<Ctx *>(VNR_zalloc(sizeof(Ctx)));
        if (c == nullptr) return nullptr;
        if constexpr (K == kind::hash) {
            (void)vnr_sha3_init(c, Pad, Bits);
        } else if constexpr (K == kind::kmac) {
            (void)vnr_keccak_init(c, Pad, Bits, 2 * Bits);
        } else {
            (void)vnr_keccak_init(c, Pad, Bits, 0);
            c->md_size = kNotSet;
        }
        c->meth = K == kind::shake ? kXofMeth : kPlainMeth;
        return c;
    }
    static int get_params(VNR_PARAM params[]) {
        if constexpr (K == kind::hash)
            return vnr_digest_default_get_params(params, kRate, Bits / 8, VNR_DIGEST_FLAG_ALGID_ABSENT);
        else if constexpr (K == kind::kmac)
            return vnr_digest_default_get_params(params, kRate, 2 * Bits / 8, VNR_DIGEST_FLAG_XOF);
        else
            return vnr_digest_default_get_params(params, kRate, 0, VNR_DIGEST_FLAG_XOF);
    }
};

using Sha3_224 = member<kind::hash, 0x06, 224>;
using Sha3_256 = member<kind::hash, 0x06, 256>;
using Sha3_384 = member<kind::hash, 0x06, 384>;
using Sha3_512 = member<kind::hash, 0x06, 512>;
using Keccak224 = member<kind::hash, 0x01, 224>;
using Keccak256 = member<kind::hash, 0x01, 256>;
using Keccak384 = member<kind::hash, 0x01, 384>;
using Keccak512 = member<kind::hash, 0x01, 512>;
using KeccakKmac128 = member<kind::kmac, 0x04, 128>;
using KeccakKmac256 = member<kind::kmac, 0x04, 256>;
using Shake128 = member<kind::shake, 0x1f, 128>;
using Shake256 = member<kind::shake, 0x1f, 256>;

}  // namespace

// The rows every member has, then those of the members with an output
// length parameter.
#define VNR_KECCAK_ROWS(M)                                            \
    VNR_FN(DIGEST_NEWCTX, M::newctx),                                 \
        VNR_FN(DIGEST_UPDATE, keccak_update),                         \
        VNR_FN(DIGEST_FINAL, keccak_final),                           \
        VNR_FN(DIGEST_FREECTX, keccak_freectx),                       \
        VNR_FN(DIGEST_DUPCTX, keccak_dupctx),                         \
        VNR_FN(DIGEST_COPYCTX, keccak_copyctx),                                                     \
        VNR_FN(DIGEST_GET_PARAMS, M::get_params),                                                   \
        VNR_FN(DIGEST_GETTABLE_PARAMS, vnr_digest_default_gettable_params)

#define VNR_KECCAK_HASH(name, M)                                                                    \
    const VNR_DISPATCH name[] = {VNR_KECCAK_ROWS(M),                  \
                                 VNR_FN(DIGEST_INIT, keccak_init),    \
                                 {0, nullptr}}

#define VNR_KECCAK_XOF(name, M)                                                                     \
    const VNR_DISPATCH name[] = {VNR_KECCAK_ROWS(M),                           \
                                 VNR_FN(DIGEST_INIT, shake_init),                                   \
                                 VNR_FN(DIGEST_SQUEEZE, shake_squeeze),                             \
                                 VNR_FN(DIGEST_SET_CTX_PARAMS, shake_set_ctx_params),               \
                                 VNR_FN(DIGEST_SETTABLE_CTX_PARAMS, shake_ctx_params),              \
                                 VNR_FN(DIGEST_GET_CTX_PARAMS, shake_get_ctx_params),               \
                                 VNR_FN(DIGEST_GETTABLE_CTX_PARAMS, shake_ctx_params),              \
                                 {0, nullptr}}

VNR_KECCAK_HASH(vnr_sha3_224_functions, Sha3_224);
VNR_KECCAK_HASH(vnr_sha3_256_functions, Sha3_256);
VNR_KECCAK_HASH(vnr_sha3_384_functions, Sha3_384);
VNR_KECCAK_HASH(vnr_sha3_512_functions, Sha3_512);
VNR_KECCAK_HASH(vnr_keccak_224_functions, Keccak224);
VNR_KECCAK_HASH(vnr_keccak_256_functions, Keccak256);
VNR_KECCAK_HASH(vnr_keccak_384_functions, Keccak384);
VNR_KECCAK_HASH(vnr_keccak_512_functions, Keccak512);
VNR_KECCAK_XOF(vnr_keccak_kmac_128_functions, KeccakKmac128);
VNR_KECCAK_XOF(vnr_keccak_kmac_256_functions, KeccakKmac256);
VNR_KECCAK_XOF(vnr_shake_128_functions, Shake128);
VNR_KECCAK_XOF(vnr_shake_256_functions, Shake256);

// The digest's context maker tells its dispatch table: only the built-in
// SHAKE members have these.
int vnr_md_builtin_shake(const EVP_MD *md) {
    if (md == nullptr || md->prov == nullptr || md->newctx.is_68k()) return 0;
    if (md->newctx.get() == &Shake128::newctx) return 128;
    if (md->newctx.get() == &Shake256::newctx) return 256;
    return 0;
}

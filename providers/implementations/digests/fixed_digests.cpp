// The other fixed-output provider digests: RIPEMD-160 (in the default and
// the legacy provider), SM3, MD2, MD4, MDC2 and WHIRLPOOL, and the NULL
// digest.

#include "dravik/md2.h"
#include "dravik/md4.h"
#include "dravik/mdc2.h"
#include "dravik/ripemd.h"
#include "dravik/whirlpool.h"
#include "implementations/digests/digestcommon.h"
#include "internal/err.h"
#include "internal/sm3.h"
#include "prov/proverr.h"
#include "tables/digests.h"

namespace {

using vnr::prov::fixed_digest;

using Ripemd160 = fixed_digest<RIPEMD160_CTX, RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final, 64, 20, 0>;
using Sm3 = fixed_digest<SM3_CTX, vnr_sm3_init, vnr_sm3_update, vnr_sm3_final, 64, 32, 0>;
using Md2 = fixed_digest<MD2_CTX, MD2_Init, MD2_Update, MD2_Final, 16, 16, 0>;
using Md4 = fixed_digest<MD4_CTX, MD4_Init, MD4_Update, MD4_Final, 64, 16, 0>;
using Whirlpool = fixed_digest<WHIRLPOOL_CTX, WHIRLPOOL_Init, WHIRLPOOL_Update, WHIRLPOOL_Final, 64, 64, 0>;

using Mdc2 = fixed_digest<MDC2_CTX, MDC2_Init, MDC2_Update, MDC2_Final, 8, 16, 0>;

// MDC2's "pad-type" goes straight into the state.
enum class mdc2_p { pad_type };
constexpr vnr::param_desc<mdc2_p> kMdc2Desc[] = {
    vnr::pd(mdc2_p::pad_type, "pad-type", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kMdc2Desc));
constexpr auto kMdc2Settable = vnr::param_list<kMdc2Desc, ~0u, VNR_PARAM_UNSET>();

// Serves both the set-parameters row and mdc2_init. A list without "pad-type" is a success that
// leaves the field as it was.
int mdc2_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    if (vctx == nullptr) return 0;
    // A null or empty list counts as success, so mdc2_init can pass on whatever it was given.
    if (params == nullptr || params->key == nullptr) return 1;
    const VNR_PARAM *p = vnr::pick(params, kMdc2Desc)[mdc2_p::pad_type];
    // The reader's destination is the field in the live state itself, so there is no second copy
    // to keep in step.
    if (p != nullptr && !VNR_PARAM_get_uint(p, &static_cast<MDC2_CTX *>(vctx)->pad_type)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
    }
    return 1;
}
// The parameters go in after MDC2_Init, so that a "pad-type" given here lands on the fresh state
// and nothing the core's init writes can replace it. The && chain stops at the first failure: a
// stopped provider touches neither the state nor the parameters.
int mdc2_init(void *vctx, const VNR_PARAM params[]) {
    return vnr_prov_is_running(nullptr) && MDC2_Init(static_cast<MDC2_CTX *>(vctx)) &&
           mdc2_set_ctx_params(vctx, params);
}
const VNR_PARAM *mdc2_settable_ctx_params(void *, void *) { return kMdc2Settable.data(); }

// The NULL digest: a one-byte state nothing reads, no output.
struct NullMd {
    // One byte is allocated because a null return means failure. The same size of 1 is repeated in
    // freectx, dupctx and copyctx, and the four must agree.
    static void *newctx(void *provctx) { return vnr_prov_is_running(provctx) ? VNR_zalloc(1) : nullptr; }
    static void freectx(void *c) { VNR_clear_free(c, 1); }
    static void *dupctx(const void *src) {
        if (!vnr_prov_is_running(nullptr)) return nullptr;
        void *c = VNR_alloc(1);
        if (c) std::memcpy(c, src, 1);
        return c;
    }
    static void copyctx(void *dst, const void *src) { std::memcpy(dst, src, 1); }
    static int init(void *, const VNR_PARAM[]) { return vnr_prov_is_running(nullptr); }
    static int update(void *, const unsigned char *, size_t) { return 1; }
    // No check of the buffer size is needed, since nothing is written: a size of 0 succeeds with a
    // count of 0, where fixed_digest::final refuses a buffer shorter than its digest.
    static int final(void *, unsigned char *, size_t *outl, size_t) {
        if (!vnr_prov_is_running(nullptr)) return 0;
        *outl = 0;
        return 1;
    }
    static int get_params(VNR_PARAM params[]) { return vnr_digest_default_get_params(params, 0, 0, 0); }
};

}  // namespace

VNR_FIXED_DIGEST_TABLE(vnr_ripemd160_functions, Ripemd160);
VNR_FIXED_DIGEST_TABLE(vnr_sm3_functions, Sm3);
VNR_FIXED_DIGEST_TABLE(vnr_md2_functions, Md2);
VNR_FIXED_DIGEST_TABLE(vnr_md4_functions, Md4);
VNR_FIXED_DIGEST_TABLE(vnr_wp_functions, Whirlpool);
// Built from the rows, not the whole table macro, because that one would bind fixed_digest::init,
// which ignores its parameters, and a "pad-type" passed at init would be lost.
const VNR_DISPATCH vnr_mdc2_functions[] = {VNR_FIXED_DIGEST_ROWS(Mdc2),
                                           VNR_FN(DIGEST_INIT, mdc2_init),
                                           VNR_FN(DIGEST_SET_CTX_PARAMS, mdc2_set_ctx_params),
                                           VNR_FN(DIGEST_SETTABLE_CTX_PARAMS, mdc2_settable_ctx_params),
                                           {0, nullptr}};
// NullMd is no fixed_digest, but it has the static members the macro names; a row added to the
// macro needs a matching member there too.
VNR_FIXED_DIGEST_TABLE(vnr_nullmd_functions, NullMd);

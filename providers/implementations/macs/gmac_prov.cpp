// The provider GMAC (NIST SP 800-38D): GCM over a held GCM-mode cipher with
// the message as additional authenticated data only.

#include "held_mac.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <climits>

namespace {

// The full GCM tag length; gmac_finish writes exactly this many bytes, and "size" reports it.
constexpr size_t kGmacTagLen = 16;

// Unlike in the CMAC context, the cipher stays held after keying, and ctx is set up with it as
// soon as the parameter arrives.
struct PROV_GMAC_CTX {
    PROV_CTX *provctx;
    EVP_CIPHER_CTX *ctx;
    PROV_CIPHER cipher;
};

// The length is compared with the cipher's because EVP_EncryptInit_ex takes no key length and
// reads as many bytes as the cipher needs: AES-256-GCM wants 32, so a 16-byte key is refused. The
// cipher must therefore be set before the key.
int gmac_setkey(PROV_GMAC_CTX *macctx, const unsigned char *key, size_t keylen) {
    if (keylen != static_cast<size_t>(EVP_CIPHER_CTX_get_key_length(macctx->ctx))) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    }
    return EVP_EncryptInit_ex(macctx->ctx, nullptr, nullptr, key, nullptr);
}

int gmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]);

// The final call must come first, as it completes the tag that is then fetched. GCM puts out no
// bytes there, so hlen goes unused.
int gmac_finish(PROV_GMAC_CTX *macctx, unsigned char *out, size_t *outl) {
    int hlen = 0;
    if (!EVP_EncryptFinal_ex(macctx->ctx, out, &hlen)) return 0;
    // The record points at out, so the tag lands in the caller's buffer without a copy.
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("tag", out, kGmacTagLen), VNR_PARAM_make_end()};
    if (!EVP_CIPHER_CTX_get_params(macctx->ctx, params)) return 0;
    *outl = kGmacTagLen;
    return 1;
}

// Passes no cipher, key or IV, so those already set stay. GCM needs a different IV for each
// message under one key, and the caller supplies it through the "iv" parameter.
int gmac_restart(PROV_GMAC_CTX *macctx) { return EVP_EncryptInit_ex(macctx->ctx, nullptr, nullptr, nullptr, nullptr); }

using gmac_core = vnr_mac::core<EVP_CIPHER_CTX_new, EVP_CIPHER_CTX_free, EVP_CIPHER_CTX_copy>;
using gmac_ops = vnr_mac::held_mac<&PROV_GMAC_CTX::cipher, gmac_core, gmac_set_ctx_params, gmac_setkey, gmac_restart,
                                   gmac_finish>;

// The null output pointer makes the bytes additional authenticated data: they enter the tag and
// nothing is encrypted.
int gmac_update(void *vmacctx, const unsigned char *data, size_t datalen) {
    auto *macctx = static_cast<PROV_GMAC_CTX *>(vmacctx);
    if (datalen == 0) return 1;
    int outlen;
    // EVP lengths are int, so longer input goes in pieces: INT_MAX + 5 bytes make one pass here
    // and leave 5 for the last call. The loop runs only above INT_MAX, so at least one byte always
    // remains.
    while (datalen > INT_MAX) {
        if (!EVP_EncryptUpdate(macctx->ctx, nullptr, &outlen, data, INT_MAX)) return 0;
        data += INT_MAX;
        datalen -= INT_MAX;
    }
    return EVP_EncryptUpdate(macctx->ctx, nullptr, &outlen, data, static_cast<int>(datalen));
}

// The tag size, an algorithm parameter.
enum class gmac_get_p { size };
constexpr vnr::param_desc<gmac_get_p> kGmacGetDesc[] = {
    vnr::pd(gmac_get_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kGmacGetDesc));
constexpr auto kKnownGettableParams = vnr::param_list<kGmacGetDesc>();
const VNR_PARAM *gmac_gettable_params(void *) { return kKnownGettableParams.data(); }

// Needs no context, since the tag size is the same for every cipher and key. A request without
// "size" succeeds and changes nothing.
int gmac_get_params(VNR_PARAM params[]) {
    if (VNR_PARAM *p = vnr::pick(params, kGmacGetDesc)[gmac_get_p::size]) return VNR_PARAM_set_size_t(p, kGmacTagLen);
    return 1;
}

enum class gmac_p { cipher, properties, key, iv };
constexpr vnr::param_desc<gmac_p> kGmacDesc[] = {
    vnr::pd(gmac_p::cipher, "cipher", VNR_PARAM_UTF8_STRING),
    vnr::pd(gmac_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(gmac_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(gmac_p::iv, "iv", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kGmacDesc));
constexpr auto gmac_settable = vnr::param_list<kGmacDesc>();

// Works in the order cipher, key, IV whatever the array's order, because the key length check and
// the IV length both depend on the cipher in ctx. A failure part way leaves the earlier steps in
// effect.
int gmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_GMAC_CTX *>(vmacctx);
    if (!params || !params->key) return 1;
    if (!macctx->ctx) return 0;
    const auto f = vnr::pick(params, kGmacDesc);
    const VNR_PARAM *p;
    if (f[gmac_p::cipher]) {
        if (!vnr_mac::load_cipher_of_mode(macctx->cipher, true, params, macctx->provctx, EVP_CIPH_GCM_MODE, __func__))
            return 0;
        // Only the cipher is set here; the key and IV follow below or in later calls.
        if (!EVP_EncryptInit_ex(macctx->ctx, vnr_prov_cipher_cipher(&macctx->cipher),
                                vnr_prov_cipher_engine(&macctx->cipher), nullptr, nullptr))
            return 0;
    }
    if (!vnr_mac::set_key_param<gmac_setkey>(macctx, f[gmac_p::key])) return 0;
    if ((p = f[gmac_p::iv])) {
        // The bound keeps the size within int for the cast in the length control.
        if (p->data_type != VNR_PARAM_OCTET_STRING || p->data_size > INT_MAX) return 0;
        // The length is set before the IV, since the init call takes only a pointer and reads the
        // configured number of bytes. A 16-byte IV under GCM's usual length of 12 would otherwise
        // lose its last 4.
        if (EVP_CIPHER_CTX_ctrl(macctx->ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(p->data_size), nullptr) <= 0 ||
            !EVP_EncryptInit_ex(macctx->ctx, nullptr, nullptr, nullptr, static_cast<const unsigned char *>(p->data)))
            return 0;
    }
    return 1;
}

}  // namespace

// The size is offered as an algorithm parameter, so this table has no context getter, unlike
// CMAC's, whose size depends on the cipher chosen.
const VNR_DISPATCH vnr_gmac_functions[] = {
    VNR_FN(MAC_NEWCTX, gmac_ops::new_ctx),
    VNR_FN(MAC_DUPCTX, gmac_ops::dup_ctx),
    VNR_FN(MAC_FREECTX, gmac_ops::free_ctx),
    VNR_FN(MAC_INIT, gmac_ops::init),
    VNR_FN(MAC_UPDATE, gmac_update),
    VNR_FN(MAC_FINAL, gmac_ops::final_),
    VNR_FN(MAC_GETTABLE_PARAMS, gmac_gettable_params),
    VNR_FN(MAC_GET_PARAMS, gmac_get_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, vnr_prov::params_list<gmac_settable>),
    VNR_FN(MAC_SET_CTX_PARAMS, gmac_set_ctx_params),
    {0, nullptr},
};

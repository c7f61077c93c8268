// The PVK decoders of RSA and DSA private keys: a PVK file, optionally
// RC4-encrypted under a pass phrase, read through the PVK routines of
// crypto/pem/pvkfmt (RC4 and PVKKDF fetched from the provider's library
// context with the decoder's property query) and passed on by reference as
// the DER decoders pass their keys.  A file that is no PVK file of the
// decoder's type is not for the decoder (result 1, nothing passed on); a
// pass phrase that cannot be had or does not decrypt the file stops the
// decoding chain (result 0) with "bad password read" or "bad decrypt" left
// on the queue for the caller, and no error mark of the caller's removed.

#include "ms2key.h"

#include "endecoder_common.h"

#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/pvkfmt.h"
#include "internal/rsa.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"
#include "tables/decoders.h"
#include "tables/keymgmt.h"

namespace {

constexpr int kPrivate = 0x01;

using pvk_reader_fn = void *(*)(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq);

struct pvk2key_desc {
    int nid;
    const char *keytype;
    const VNR_DISPATCH *kmgmt;
    pvk_reader_fn read_private;
    ms2key_adjust_fn adjust;
    ms2key_free_fn free;
};

struct pvk2key_ctx {
    PROV_CTX *provctx;  // borrowed
    char propq[256];    // "properties", empty at creation
    const pvk2key_desc *desc;
    int selection;  // of the latest decode call
};

void *read_rsa(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_b2i_RSA_PVK_bio_ex(in, cb, u, libctx, propq);
}
void *read_dsa(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_b2i_DSA_PVK_bio_ex(in, cb, u, libctx, propq);
}
void adjust_rsa(void *key, VNR_LIB_CTX *libctx) { vnr_rsa_set0_libctx(static_cast<RSA *>(key), libctx); }
void free_rsa(void *key) { RSA_free(static_cast<RSA *>(key)); }
void free_dsa(void *key) { DSA_free(static_cast<DSA *>(key)); }

constexpr pvk2key_desc kDsaDesc = {EVP_PKEY_DSA, "DSA", vnr_dsa_keymgmt_functions, read_dsa, nullptr, free_dsa};
constexpr pvk2key_desc kRsaDesc = {EVP_PKEY_RSA, "RSA", vnr_rsa_keymgmt_functions, read_rsa, adjust_rsa,
                                   free_rsa};

template <const pvk2key_desc &Desc>
void *pvk2key_newctx(void *provctx) {
    auto *ctx = static_cast<pvk2key_ctx *>(VNR_zalloc(sizeof(pvk2key_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    ctx->desc = &Desc;
    return ctx;
}

void pvk2key_freectx(void *vctx) { VNR_free(vctx); }

const VNR_PARAM *pvk2key_settable_ctx_params(void *) { return vnr_codec_settable_properties(); }

int pvk2key_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<pvk2key_ctx *>(vctx);
    return vnr_codec_set_properties(ctx->propq, sizeof ctx->propq, params);
}

// A PVK file holds a private key only.
int pvk2key_does_selection(void *, int selection) { return selection == 0 || (selection & kPrivate) != 0; }

// Whether the newest error says the pass phrase could not be had or did
// not decrypt the file.
bool pass_phrase_failed() {
    const uint32_t code = ERR_peek_newest_code();
    if (vnr_err_code_lib(code) != ERR_LIB_PEM) return false;
    const int reason = vnr_err_code_reason(code);
    return reason == PEM_R_BAD_PASSWORD_READ || reason == PEM_R_BAD_DECRYPT;
}

int pvk2key_decode(void *vctx, VNR_CORE_BIO *cin, int selection, vnr::func::decoder_data_cb data_cb,
                   void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    auto *ctx = static_cast<pvk2key_ctx *>(vctx);
    vnr::handle<BIO, BIO_free> in(vnr_bio_new_from_core_bio(ctx->provctx, cin));
    if (!in) return 0;
    ctx->selection = selection;
    void *key = nullptr;
    if ((selection == 0 || (selection & kPrivate)) && ctx->desc->read_private) {
        VNR_PASSPHRASE_DATA pwdata{};
        if (!vnr_pw_set_vnr_passphrase_cb(&pwdata, pw_cb, pw_cbarg)) return 0;
        key = ctx->desc->read_private(in.get(), vnr_pw_pvk_prompt_callback, &pwdata,
                                      vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq);
        vnr_pw_clear(&pwdata);
        // A pass phrase that failed stops the chain; its error stays for the
        // caller, and the chain's own marks stay as they are.  (A key that
        // was read is no failure, whatever an older error says.)
        if (key == nullptr && pass_phrase_failed()) return 0;
    }
    in.reset();
    if (key == nullptr) return 1;
    if (ctx->desc->adjust) ctx->desc->adjust(key, vnr_prov_ctx_get0_libctx(ctx->provctx));
    const int ret = ms2key_pass_on(&key, ctx->desc->keytype, data_cb, data_cbarg);
    if (key) ctx->desc->free(key);
    return ret;
}

int pvk2key_export_object(void *vctx, const void *reference, size_t reference_sz,
                          vnr::func::decoder_data_cb export_cb, void *export_cbarg) {
    auto *ctx = static_cast<pvk2key_ctx *>(vctx);
    return vnr_codec_export_key(ctx->desc->kmgmt, ctx->selection, reference, reference_sz, export_cb, export_cbarg);
}

}  // namespace

#define PVK2KEY_FUNCTIONS(symbol, desc)                                     \
    const VNR_DISPATCH symbol[] = {                                         \
        VNR_FN(DECODER_NEWCTX, pvk2key_newctx<desc>),                       \
        VNR_FN(DECODER_FREECTX, pvk2key_freectx),                           \
        VNR_FN(DECODER_DOES_SELECTION, pvk2key_does_selection),             \
        VNR_FN(DECODER_DECODE, pvk2key_decode),                             \
        VNR_FN(DECODER_EXPORT_OBJECT, pvk2key_export_object),               \
        VNR_FN(DECODER_SETTABLE_CTX_PARAMS, pvk2key_settable_ctx_params),   \
        VNR_FN(DECODER_SET_CTX_PARAMS, pvk2key_set_ctx_params),             \
        {0, nullptr},                                                       \
    }

PVK2KEY_FUNCTIONS(vnr_dsa_pvk2key_functions, kDsaDesc);
PVK2KEY_FUNCTIONS(vnr_rsa_pvk2key_functions, kRsaDesc);

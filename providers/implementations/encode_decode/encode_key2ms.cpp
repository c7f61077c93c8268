// The MSBLOB and PVK encoders of RSA and DSA keys: Microsoft CryptoAPI's
// key blob (public or private, never encrypted) and the PVK private-key
// file, written by the key-blob and PVK writers of crypto/pem/pvkfmt on a
// temporary key object that holds the provider's key record.  The byte
// layouts, all little-endian, are the writers'; a PVK file is encrypted
// with RC4 under SHA-1 of its salt and the pass phrase, as the format has
// it (40-bit key at level 1, 128-bit at any other level but 0), RC4 and
// PVKKDF fetched from the provider's library context.
//
// A complete write gives 1, anything else 0 (the encoder interface's
// result, which the encoding chain reads; the writers' byte count or -1
// would not do).  The PVK context keeps the pass-phrase source of its
// latest encode call with a callback; it is wiped when the context is
// freed.

#include "endecoder_common.h"

#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/pvk.h"
#include "dravik/rsa.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/passphrase.h"
#include "prov/bio.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "tables/encoders.h"
#include "tables/keymgmt.h"

namespace {

constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;

// A PVK file is encrypted with the 128-bit key unless told otherwise.
constexpr int kDefaultPvkLevel = 2;

using set1_fn = int (*)(EVP_PKEY *pkey, void *key);

struct key2ms_desc {
    const VNR_DISPATCH *kmgmt;
    set1_fn set1;  // puts the record into a key object with a reference of its own
};

struct key2ms_ctx {
    PROV_CTX *provctx;  // borrowed
    int pvk_encr_level;
    VNR_PASSPHRASE_DATA pwdata;
};

int set1_rsa(EVP_PKEY *pkey, void *key) { return EVP_PKEY_set1_RSA(pkey, static_cast<RSA *>(key)); }
int set1_dsa(EVP_PKEY *pkey, void *key) { return EVP_PKEY_set1_DSA(pkey, static_cast<DSA *>(key)); }

constexpr key2ms_desc kRsaDesc = {vnr_rsa_keymgmt_functions, set1_rsa};
constexpr key2ms_desc kDsaDesc = {vnr_dsa_keymgmt_functions, set1_dsa};

enum class pvk_p { encrypt_level, n_ };
constexpr vnr::param_desc<pvk_p> kPvkParams[] = {
    vnr::pd(pvk_p::encrypt_level, "encrypt-level", VNR_PARAM_INTEGER),
};
static_assert(vnr::param_table_ok(kPvkParams));
constexpr auto kPvkSettable = vnr::param_list<kPvkParams>();

void *key2ms_newctx(void *provctx) {
    auto *ctx = static_cast<key2ms_ctx *>(VNR_zalloc(sizeof(key2ms_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    ctx->pvk_encr_level = kDefaultPvkLevel;
    return ctx;
}

void key2ms_freectx(void *vctx) {
    auto *ctx = static_cast<key2ms_ctx *>(vctx);
    vnr_pw_clear(&ctx->pwdata);
    VNR_free(ctx);
}

const VNR_PARAM *key2pvk_settable_ctx_params(void *) { return kPvkSettable.data(); }

int key2pvk_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<key2ms_ctx *>(vctx);
    const auto f = vnr::pick(params, kPvkParams);
    if (const VNR_PARAM *p = f[pvk_p::encrypt_level]) {
        int level = 0;
        if (!VNR_PARAM_get_int(p, &level)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        ctx->pvk_encr_level = level;
    }
    return 1;
}

int key2ms_does_selection(void *, int selection) { return (selection & (kPrivate | kPublic)) != 0 ? 1 : 0; }

template <const key2ms_desc &Desc>
void *key2ms_import_object(void *vctx, int selection, const VNR_PARAM params[]) {
    auto *ctx = static_cast<key2ms_ctx *>(vctx);
    return vnr_prov_import_key(Desc.kmgmt, ctx->provctx, selection, params);
}

template <const key2ms_desc &Desc>
void key2ms_free_object(void *key) {
    vnr_prov_free_key(Desc.kmgmt, key);
}

using pkey_handle = vnr::handle<EVP_PKEY, EVP_PKEY_free>;

// A key object holding the provider's record, or null.
pkey_handle key_object(const key2ms_desc &desc, const void *key) {
    pkey_handle pkey(EVP_PKEY_new());
    if (pkey && !desc.set1(pkey.get(), const_cast<void *>(key))) pkey.reset();
    return pkey;
}

template <const key2ms_desc &Desc>
int key2msblob_encode(void *vctx, VNR_CORE_BIO *cout, const void *key, const VNR_PARAM key_abstract[],
                      int selection, vnr::func::decoder_pw_cb, void *) {
    auto *ctx = static_cast<key2ms_ctx *>(vctx);
    if (key_abstract != nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // The private blob when the private key is asked for (it holds the
    // public numbers too), else the public one.
    const bool priv = (selection & kPrivate) != 0;
    if (!priv && (selection & kPublic) == 0) return 0;
    pkey_handle pkey = key_object(Desc, key);
    if (!pkey) return 0;
    vnr::handle<BIO, BIO_free> out(vnr_bio_new_from_core_bio(ctx->provctx, cout));
    if (!out) return 0;
    const int written = priv ? i2b_PrivateKey_bio(out.get(), pkey.get()) : i2b_PublicKey_bio(out.get(), pkey.get());
    return written > 0 ? 1 : 0;
}

template <const key2ms_desc &Desc>
int key2pvk_encode(void *vctx, VNR_CORE_BIO *cout, const void *key, const VNR_PARAM key_abstract[], int selection,
                   vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    auto *ctx = static_cast<key2ms_ctx *>(vctx);
    if (key_abstract != nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // A PVK file always holds a private key.
    if ((selection & kPrivate) == 0) return 0;
    pkey_handle pkey = key_object(Desc, key);
    if (!pkey) return 0;
    // Without a callback the source an earlier call installed stays (or
    // none: an encrypting level then fails with "bad password read").
    if (pw_cb != nullptr && !vnr_pw_set_vnr_passphrase_cb(&ctx->pwdata, pw_cb, pw_cbarg)) return 0;
    vnr::handle<BIO, BIO_free> out(vnr_bio_new_from_core_bio(ctx->provctx, cout));
    if (!out) return 0;
    const int written = i2b_PVK_bio_ex(out.get(), pkey.get(), ctx->pvk_encr_level, vnr_pw_pvk_prompt_callback,
                                       &ctx->pwdata, vnr_prov_ctx_get0_libctx(ctx->provctx), nullptr);
    return written > 0 ? 1 : 0;
}

}  // namespace

#define KEY2MSBLOB_FUNCTIONS(symbol, desc)                                      \
    const VNR_DISPATCH symbol[] = {                                             \
        VNR_FN(ENCODER_NEWCTX, key2ms_newctx),                                  \
        VNR_FN(ENCODER_FREECTX, key2ms_freectx),                                \
        VNR_FN(ENCODER_DOES_SELECTION, key2ms_does_selection),                  \
        VNR_FN(ENCODER_IMPORT_OBJECT, key2ms_import_object<desc>),              \
        VNR_FN(ENCODER_FREE_OBJECT, key2ms_free_object<desc>),                  \
        VNR_FN(ENCODER_ENCODE, key2msblob_encode<desc>),                        \
        {0, nullptr},                                                           \
    }

#define KEY2PVK_FUNCTIONS(symbol, desc)                                         \
    const VNR_DISPATCH symbol[] = {                                             \
        VNR_FN(ENCODER_NEWCTX, key2ms_newctx),                                  \
        VNR_FN(ENCODER_FREECTX, key2ms_freectx),                                \
        VNR_FN(ENCODER_SETTABLE_CTX_PARAMS, key2pvk_settable_ctx_params),       \
        VNR_FN(ENCODER_SET_CTX_PARAMS, key2pvk_set_ctx_params),                 \
        VNR_FN(ENCODER_DOES_SELECTION, key2ms_does_selection),                  \
        VNR_FN(ENCODER_IMPORT_OBJECT, key2ms_import_object<desc>),              \
        VNR_FN(ENCODER_FREE_OBJECT, key2ms_free_object<desc>),                  \
        VNR_FN(ENCODER_ENCODE, key2pvk_encode<desc>),                           \
        {0, nullptr},                                                           \
    }

KEY2MSBLOB_FUNCTIONS(vnr_rsa_to_msblob_encoder_functions, kRsaDesc);
KEY2PVK_FUNCTIONS(vnr_rsa_to_pvk_encoder_functions, kRsaDesc);
KEY2MSBLOB_FUNCTIONS(vnr_dsa_to_msblob_encoder_functions, kDsaDesc);
KEY2PVK_FUNCTIONS(vnr_dsa_to_pvk_encoder_functions, kDsaDesc);

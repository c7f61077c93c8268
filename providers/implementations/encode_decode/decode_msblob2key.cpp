// The MSBLOB decoders of RSA and DSA keys: a Microsoft key blob (a 16-byte
// header and the key body, public or private, never encrypted) read through
// the key-blob routines of crypto/pem/pvkfmt and passed on by reference as
// the DER decoders pass their keys.  Input that is no blob of the decoder's
// type, or not of the selected part, is not for the decoder: the result is
// 1 with nothing passed on.  A header is bounded before its body is
// allocated: a body above 102400 bytes is refused ("header too long").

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
#include "internal/pvkfmt.h"
#include "internal/scope_exit.h"
#include "internal/rsa.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"
#include "tables/decoders.h"
#include "tables/keymgmt.h"

namespace {

constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;

using body_reader_fn = void *(*)(const unsigned char **in, uint32_t bitlen, int ispub);

struct msblob2key_desc {
    int nid;  // EVP_PKEY_RSA or EVP_PKEY_DSA
    const char *keytype;
    const VNR_DISPATCH *kmgmt;
    body_reader_fn read_private;
    body_reader_fn read_public;
    ms2key_adjust_fn adjust;
    ms2key_free_fn free;
};

struct msblob2key_ctx {
    PROV_CTX *provctx;  // borrowed
    const msblob2key_desc *desc;
    int selection;  // of the latest decode call that got past the header
};

void *read_rsa(const unsigned char **in, uint32_t bitlen, int ispub) {
    return vnr_b2i_RSA_after_header(in, bitlen, ispub);
}
void *read_dsa(const unsigned char **in, uint32_t bitlen, int ispub) {
    return vnr_b2i_DSA_after_header(in, bitlen, ispub);
}
void adjust_rsa(void *key, VNR_LIB_CTX *libctx) { vnr_rsa_set0_libctx(static_cast<RSA *>(key), libctx); }
void free_rsa(void *key) { RSA_free(static_cast<RSA *>(key)); }
void free_dsa(void *key) { DSA_free(static_cast<DSA *>(key)); }

constexpr msblob2key_desc kDsaDesc = {EVP_PKEY_DSA, "DSA", vnr_dsa_keymgmt_functions, read_dsa, read_dsa, nullptr,
                                      free_dsa};
constexpr msblob2key_desc kRsaDesc = {EVP_PKEY_RSA, "RSA", vnr_rsa_keymgmt_functions, read_rsa, read_rsa,
                                      adjust_rsa, free_rsa};

template <const msblob2key_desc &Desc>
void *msblob2key_newctx(void *provctx) {
    auto *ctx = static_cast<msblob2key_ctx *>(VNR_zalloc(sizeof(msblob2key_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    ctx->desc = &Desc;
    return ctx;
}

void msblob2key_freectx(void *vctx) { VNR_free(vctx); }

int msblob2key_does_selection(void *, int selection) {
    return selection == 0 || (selection & (kPrivate | kPublic)) != 0;
}

// The key of the blob, or NULL: *status 0 for a failure that stops the
// chain (an allocation), else 1.
void *read_blob(msblob2key_ctx *ctx, BIO *in, int selection, int *status) {
    *status = 1;
    unsigned char hdr[VNR_BLOB_HEADER_LEN];
    if (vnr_blob_read_full(in, hdr, sizeof hdr) != sizeof hdr)
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT, nullptr);
    // The header says what the blob is; what it says against an expectation
    // is not an error of this decoder.
    ERR_place_mark();
    const unsigned char *p = hdr;
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1, ispub = -1;
    const int ok = vnr_do_blob_header(&p, sizeof hdr, &magic, &bitlen, &isdss, &ispub) > 0;
    ERR_unwind_to_mark();
    if (!ok) return nullptr;
    ctx->selection = selection;
    if ((isdss ? EVP_PKEY_DSA : EVP_PKEY_RSA) != ctx->desc->nid) return nullptr;
    const uint32_t length = vnr_blob_length(bitlen, isdss, ispub);
    if (length > VNR_BLOB_MAX_LENGTH) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG, nullptr);
    auto *body = static_cast<unsigned char *>(VNR_alloc(length ? length : 1));
    if (body == nullptr) {
        *status = 0;
        return nullptr;
    }
    // The body of a private blob is key material: wiped whatever was read.
    vnr::scope_exit wipe([&] { VNR_clear_free(body, length); });
    if (vnr_blob_read_full(in, body, length) != length)
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT, nullptr);
    void *key = nullptr;
    p = body;
    if ((selection == 0 || (selection & kPrivate)) && !ispub && ctx->desc->read_private) {
        key = ctx->desc->read_private(&p, bitlen, ispub);
        if (key == nullptr && selection != 0) return nullptr;
    }
    if (key == nullptr && (selection == 0 || (selection & kPublic)) && ispub && ctx->desc->read_public)
        key = ctx->desc->read_public(&p, bitlen, ispub);
    return key;
}

int msblob2key_decode(void *vctx, VNR_CORE_BIO *cin, int selection, vnr::func::decoder_data_cb data_cb,
                      void *data_cbarg, vnr::func::decoder_pw_cb, void *) {
    auto *ctx = static_cast<msblob2key_ctx *>(vctx);
    vnr::handle<BIO, BIO_free> in(vnr_bio_new_from_core_bio(ctx->provctx, cin));
    if (!in) return 0;
    int status = 1;
    void *key = read_blob(ctx, in.get(), selection, &status);
    in.reset();
    if (!status) return 0;
    if (key == nullptr) return 1;
    if (ctx->desc->adjust) ctx->desc->adjust(key, vnr_prov_ctx_get0_libctx(ctx->provctx));
    const int ret = ms2key_pass_on(&key, ctx->desc->keytype, data_cb, data_cbarg);
    // A consumer that took the key over has cleared the pointer.
    if (key) ctx->desc->free(key);
    return ret;
}

int msblob2key_export_object(void *vctx, const void *reference, size_t reference_sz,
                             vnr::func::decoder_data_cb export_cb, void *export_cbarg) {
    auto *ctx = static_cast<msblob2key_ctx *>(vctx);
    return vnr_codec_export_key(ctx->desc->kmgmt, ctx->selection, reference, reference_sz, export_cb, export_cbarg);
}

}  // namespace

int ms2key_pass_on(void **key, const char *keytype, vnr::func::decoder_data_cb data_cb, void *data_cbarg) {
    int object_type = VNR_OBJECT_PKEY;
    VNR_PARAM params[4];
    params[0] = VNR_PARAM_make_int("type", &object_type);
    params[1] = VNR_PARAM_make_utf8_string("data-type", const_cast<char *>(keytype), 0);
    params[2] = VNR_PARAM_make_octet_string("reference", key, sizeof(*key));
    params[3] = VNR_PARAM_make_end();
    return data_cb(params, data_cbarg);
}

#define MSBLOB2KEY_FUNCTIONS(symbol, desc)                                  \
    const VNR_DISPATCH symbol[] = {                                         \
        VNR_FN(DECODER_NEWCTX, msblob2key_newctx<desc>),                    \
        VNR_FN(DECODER_FREECTX, msblob2key_freectx),                        \
        VNR_FN(DECODER_DOES_SELECTION, msblob2key_does_selection),          \
        VNR_FN(DECODER_DECODE, msblob2key_decode),                          \
        VNR_FN(DECODER_EXPORT_OBJECT, msblob2key_export_object),            \
        {0, nullptr},                                                       \
    }

MSBLOB2KEY_FUNCTIONS(vnr_dsa_msblob2key_functions, kDsaDesc);
MSBLOB2KEY_FUNCTIONS(vnr_rsa_msblob2key_functions, kRsaDesc);

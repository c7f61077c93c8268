// What the generic GCM and CCM layers share: the key of an init, the TLS
// additional data of a record, and the stream functions a dispatch table
// calls for update, final and the one-shot cipher, over the layer's own
// step process(ctx, out, outl, in, len) (data when in is set, additional
// data when out is not, the end of the message when neither).
#pragma once

#include "dravik/params.h"
#include "internal/aead_tls.h"
#include "internal/err.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"

#include <cstddef>
#include <cstring>

// The dispatch functions a layer (gcm or ccm) gives every cipher over it.
#define VNR_AEAD_LAYER_FUNCTIONS(layer)                                                                        \
    int vnr_##layer##_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,    \
                            size_t ivlen, const VNR_PARAM params[]);                                         \
    int vnr_##layer##_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,    \
                            size_t ivlen, const VNR_PARAM params[]);                                         \
    int vnr_##layer##_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,            \
                                    const unsigned char *in, size_t inl);                                    \
    int vnr_##layer##_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize);            \
    int vnr_##layer##_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,                   \
                             const unsigned char *in, size_t inl);                                           \
    int vnr_##layer##_get_ctx_params(void *vctx, VNR_PARAM params[]);                                        \
    int vnr_##layer##_set_ctx_params(void *vctx, const VNR_PARAM params[])

namespace vnr_aead {

// The key an init gives: refused unless of the context's length, else set
// through the layer's hardware table.  Refusals name func, the init.
template <class Ctx>
int init_key(Ctx *ctx, const unsigned char *key, size_t keylen, const char *func) {
    if (keylen != ctx->keylen) {
        VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    return ctx->hw->setkey(ctx, key, keylen);
}

// The TLS additional data of one record: saved with its length field
// reduced to the payload's.  The pad size (the tag length), or 0 when the
// data is refused; a refused record leaves the context as it was.
template <class Ctx>
size_t save_tls_aad(Ctx *ctx, const unsigned char *aad, size_t len, size_t explicit_iv_len, size_t taglen) {
    if (!vnr_prov_is_running(nullptr) || len != VNR_TLS_AAD_LEN) return 0;
    unsigned char hdr[VNR_TLS_AAD_LEN];
    std::memcpy(hdr, aad, len);
    if (vnr_tls_aad_payload(hdr, ctx->enc, explicit_iv_len, taglen) < 0) return 0;
    std::memcpy(ctx->buf, hdr, len);
    ctx->tls_aad_len = len;
    return taglen;
}

// How a layer's stream differs: whether an update without input is done
// before any state is looked at, and whether its end of message needs an
// output pointer (the step tells the end from a length announcement by it).
struct stream_rules {
    bool empty_update_done;
    bool final_needs_out;
};

// Refusals name func, the dispatch function.
template <class Ctx, int (*Process)(Ctx *, unsigned char *, size_t *, const unsigned char *, size_t),
          stream_rules Rules>
struct stream {
    static int update(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                      size_t inl, const char *func) {
        if (Rules.empty_update_done && inl == 0) {
            *outl = 0;
            return 1;
        }
        if (outsize < inl) {
            VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!Process(static_cast<Ctx *>(vctx), out, outl, in, inl)) {
            VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        return 1;
    }

    static int final_(void *vctx, unsigned char *out, size_t *outl, size_t) {
        if (!vnr_prov_is_running(nullptr)) return 0;
        unsigned char none[1];
        if (Rules.final_needs_out && out == nullptr) out = none;
        if (!Process(static_cast<Ctx *>(vctx), out, outl, nullptr, 0)) return 0;
        *outl = 0;
        return 1;
    }

    static int cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                      size_t inl, const char *func) {
        if (!vnr_prov_is_running(nullptr)) return 0;
        if (outsize < inl) {
            VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!Process(static_cast<Ctx *>(vctx), out, outl, in, inl)) return 0;
        *outl = inl;
        return 1;
    }
};

}  // namespace vnr_aead

// Defines the layer's update, final and cipher functions of
// VNR_AEAD_LAYER_FUNCTIONS over its stream type.
#define VNR_AEAD_LAYER_STREAM(layer, Stream)                                                                   \
    int vnr_##layer##_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,            \
                                    const unsigned char *in, size_t inl) {                                   \
        return Stream::update(vctx, out, outl, outsize, in, inl, __func__);                                  \
    }                                                                                                        \
    int vnr_##layer##_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize) {           \
        return Stream::final_(vctx, out, outl, outsize);                                                     \
    }                                                                                                        \
    int vnr_##layer##_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,                   \
                             const unsigned char *in, size_t inl) {                                          \
        return Stream::cipher(vctx, out, outl, outsize, in, inl, __func__);                                  \
    }

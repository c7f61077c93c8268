// The dispatch tables of the classic block-cipher members (ECB, CBC, OFB,
// CFB, CFB1, CFB8, CTR and CBC with ciphertext stealing) over the generic
// provider cipher context, shared by every cipher family whose context is
// a PROV_CIPHER_CTX followed by its key record.
#pragma once

#include "ciphercommon.h"

// One member: its constants and the functions that take them.
template <class Ctx, size_t Kbits, unsigned int Mode, uint64_t Flags, size_t Blkbits, size_t Ivbits,
          const PROV_CIPHER_HW *(*Hw)(size_t)>
struct VnrCipherMember {
    static void *newctx(void *provctx) {
        return vnr_cipher_newctx<Ctx>(provctx, Kbits, Blkbits, Ivbits, Mode, 0, Hw(Kbits));
    }
    static int get_params(VNR_PARAM params[]) {
        return vnr_cipher_generic_get_params(params, Mode, Flags, Kbits, Blkbits, Ivbits);
    }
    static void freectx(void *vctx) { vnr_cipher_freectx<Ctx>(vctx); }
    static void *dupctx(void *vctx) { return vnr_cipher_dupctx<Ctx>(vctx); }
};

// CBC with ciphertext stealing: "cts_mode" beside the generic parameters,
// initialisation that applies it after the key and IV.
int vnr_cipher_cbc_cts_set_ctx_params(void *vctx, const VNR_PARAM params[]);
int vnr_cipher_cbc_cts_get_ctx_params(void *vctx, VNR_PARAM params[]);
int vnr_cipher_cbc_cts_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]);
int vnr_cipher_cbc_cts_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]);
const VNR_PARAM *vnr_cipher_cbc_cts_gettable_ctx_params(void *, void *);
const VNR_PARAM *vnr_cipher_cbc_cts_settable_ctx_params(void *, void *);

// The table of a classic member, named symbol: block (ECB, CBC) or stream
// update and final, and initialisation from an opaque key.
#define VNR_CIPHER_BLOCK_TABLE(symbol, Ctx, kbits, mode, blkbits, ivbits, hw, kind)                           \
    const VNR_DISPATCH symbol[] = {                                                                           \
        VNR_FN(CIPHER_NEWCTX, VnrCipherMember<Ctx, kbits, mode, 0, blkbits, ivbits, hw>::newctx),             \
        VNR_FN(CIPHER_FREECTX, VnrCipherMember<Ctx, kbits, mode, 0, blkbits, ivbits, hw>::freectx),           \
        VNR_FN(CIPHER_DUPCTX, VnrCipherMember<Ctx, kbits, mode, 0, blkbits, ivbits, hw>::dupctx),             \
        VNR_FN(CIPHER_ENCRYPT_INIT, vnr_cipher_generic_einit),                                                \
        VNR_FN(CIPHER_DECRYPT_INIT, vnr_cipher_generic_dinit),                                                \
        VNR_FN(CIPHER_UPDATE, vnr_cipher_generic_##kind##_update),                                            \
        VNR_FN(CIPHER_FINAL, vnr_cipher_generic_##kind##_final),                                              \
        VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),                                                     \
        VNR_FN(CIPHER_GET_PARAMS, VnrCipherMember<Ctx, kbits, mode, 0, blkbits, ivbits, hw>::get_params),     \
        VNR_FN(CIPHER_GET_CTX_PARAMS, vnr_cipher_generic_get_ctx_params),                                     \
        VNR_FN(CIPHER_SET_CTX_PARAMS, vnr_cipher_generic_set_ctx_params),                                     \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                                   \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_cipher_generic_gettable_ctx_params),                           \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_generic_settable_ctx_params),                           \
        VNR_FN(CIPHER_ENCRYPT_SKEY_INIT, vnr_cipher_generic_skey_einit),                                      \
        VNR_FN(CIPHER_DECRYPT_SKEY_INIT, vnr_cipher_generic_skey_dinit),                                      \
        VNR_FN(CIPHER_FINAL_IDLE, vnr_cipher_generic_final_idle),                                             \
        VNR_FN(CIPHER_UPDATE_INT, vnr_cipher_generic_##kind##_update_int),                                    \
        VNR_FN(CIPHER_IV_INIT, vnr_cipher_generic_iv_init),                                                   \
        VNR_FN(CIPHER_UPDATE_AREA, vnr_cipher_generic_##kind##_update_area),                                  \
        {0, nullptr}};

// CBC-CTS: the CBC member's context, one update per message, no
// opaque-key initialisation; the one-shot entry is plain CBC.
#define VNR_CIPHER_CTS_TABLE(symbol, Ctx, kbits, cbchw)                                                       \
    const VNR_DISPATCH symbol[] = {                                                                           \
        VNR_FN(CIPHER_NEWCTX, VnrCipherMember<Ctx, kbits, EVP_CIPH_CBC_MODE, 0, 128, 128, cbchw>::newctx),    \
        VNR_FN(CIPHER_FREECTX, VnrCipherMember<Ctx, kbits, EVP_CIPH_CBC_MODE, 0, 128, 128, cbchw>::freectx),  \
        VNR_FN(CIPHER_DUPCTX, VnrCipherMember<Ctx, kbits, EVP_CIPH_CBC_MODE, 0, 128, 128, cbchw>::dupctx),    \
        VNR_FN(CIPHER_ENCRYPT_INIT, vnr_cipher_cbc_cts_einit),                                                \
        VNR_FN(CIPHER_DECRYPT_INIT, vnr_cipher_cbc_cts_dinit),                                                \
        VNR_FN(CIPHER_UPDATE, vnr_cipher_cbc_cts_block_update),                                               \
        VNR_FN(CIPHER_FINAL, vnr_cipher_cbc_cts_block_final),                                                 \
        VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),                                                     \
        VNR_FN(CIPHER_GET_PARAMS,                                                                             \
               VnrCipherMember<Ctx, kbits, EVP_CIPH_CBC_MODE, PROV_CIPHER_FLAG_CTS, 128, 128, cbchw>::get_params), \
        VNR_FN(CIPHER_GET_CTX_PARAMS, vnr_cipher_cbc_cts_get_ctx_params),                                     \
        VNR_FN(CIPHER_SET_CTX_PARAMS, vnr_cipher_cbc_cts_set_ctx_params),                                     \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                                   \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_cipher_cbc_cts_gettable_ctx_params),                           \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_cbc_cts_settable_ctx_params),                           \
        {0, nullptr}};

// The seven classic modes of one family at one key size; hw_<mode> names
// the family's hardware-table functions (ecb, cbc, ofb128, cfb128, cfb1,
// cfb8, ctr).
#define VNR_CIPHER_CLASSIC_TABLES(prefix, Ctx, kbits, hwprefix)                                                \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_ecb_functions, Ctx, kbits, EVP_CIPH_ECB_MODE, 128, 0,           \
                           hwprefix##_ecb, block)                                                             \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_cbc_functions, Ctx, kbits, EVP_CIPH_CBC_MODE, 128, 128,         \
                           hwprefix##_cbc, block)                                                             \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_ofb_functions, Ctx, kbits, EVP_CIPH_OFB_MODE, 8, 128,           \
                           hwprefix##_ofb128, stream)                                                         \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_cfb_functions, Ctx, kbits, EVP_CIPH_CFB_MODE, 8, 128,           \
                           hwprefix##_cfb128, stream)                                                         \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_cfb1_functions, Ctx, kbits, EVP_CIPH_CFB_MODE, 8, 128,          \
                           hwprefix##_cfb1, stream)                                                           \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_cfb8_functions, Ctx, kbits, EVP_CIPH_CFB_MODE, 8, 128,          \
                           hwprefix##_cfb8, stream)                                                           \
    VNR_CIPHER_BLOCK_TABLE(prefix##_##kbits##_ctr_functions, Ctx, kbits, EVP_CIPH_CTR_MODE, 8, 128,           \
                           hwprefix##_ctr, stream)

// The copy slot of a family whose context is a PROV_CIPHER_CTX followed by
// its key record ks: the whole context, re-pointed at its own key.
template <class Ctx>
void vnr_cipher_copyctx(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src) {
    Ctx *d = reinterpret_cast<Ctx *>(dst);
    *d = *reinterpret_cast<const Ctx *>(src);
    dst->ks = &d->ks;
}

// The hardware table of one mode step, with the family's key set-up and
// copy slots; hw() is the accessor the member tables take.
template <int (*Init)(PROV_CIPHER_CTX *, const unsigned char *, size_t),
          int (*Step)(PROV_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t),
          void (*Copy)(PROV_CIPHER_CTX *, const PROV_CIPHER_CTX *)>
struct VnrCipherHw {
    static constexpr PROV_CIPHER_HW kTable = {Init, Step, Copy};
    static const PROV_CIPHER_HW *hw(size_t) { return &kTable; }
};

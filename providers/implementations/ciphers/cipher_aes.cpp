// The default provider's AES ciphers in ECB, CBC, OFB, CFB, CFB1, CFB8 and
// CTR modes and CBC with ciphertext stealing: the generic provider cipher
// over the AES hardware tables.

#include "cipher_aes.h"

#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

namespace {

void aes_freectx(void *vctx) { vnr_cipher_freectx<PROV_AES_CTX>(vctx); }
void *aes_dupctx(void *vctx) { return vnr_cipher_dupctx<PROV_AES_CTX>(vctx); }

// One member: its constants and the two functions that take them.
template <size_t Kbits, unsigned int Mode, uint64_t Flags, size_t Blkbits, size_t Ivbits,
          const PROV_CIPHER_HW *(*Hw)(size_t)>
struct Member {
    static void *newctx(void *provctx) {
        return vnr_cipher_newctx<PROV_AES_CTX>(provctx, Kbits, Blkbits, Ivbits, Mode, 0, Hw(Kbits));
    }
    static int get_params(VNR_PARAM params[]) {
        return vnr_cipher_generic_get_params(params, Mode, Flags, Kbits, Blkbits, Ivbits);
    }
};

// ---- CBC with ciphertext stealing -----------------------------------------

int aes_cbc_cts_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "cts_mode");
    if (p != nullptr) {
        const char *name = nullptr;
        int id;
        if (p->data_type != VNR_PARAM_UTF8_STRING || !VNR_PARAM_get_utf8_string_ptr(p, &name) ||
            (id = vnr_cipher_cbc_cts_mode_name2id(name)) < 0) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
        ctx->cts_mode = static_cast<unsigned int>(id);
    }
    return vnr_cipher_generic_set_ctx_params(vctx, params);
}

int aes_cbc_cts_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    VNR_PARAM *p = VNR_PARAM_find(params, "cts_mode");
    if (p != nullptr) {
        const char *name = vnr_cipher_cbc_cts_mode_id2name(ctx->cts_mode);
        if (name == nullptr || !VNR_PARAM_set_utf8_string(p, name)) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return vnr_cipher_generic_get_ctx_params(vctx, params);
}

int aes_cbc_cts_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                      const VNR_PARAM params[]) {
    if (!vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return aes_cbc_cts_set_ctx_params(vctx, params);
}

int aes_cbc_cts_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                      const VNR_PARAM params[]) {
    if (!vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return aes_cbc_cts_set_ctx_params(vctx, params);
}

constexpr VNR_PARAM param(const char *key, unsigned int type) { return {key, type, nullptr, 0, VNR_PARAM_UNSET}; }

const VNR_PARAM kCtsGettableCtxParams[] = {
    param("keylen", VNR_PARAM_UNSIGNED_INTEGER), param("ivlen", VNR_PARAM_UNSIGNED_INTEGER),
    param("padding", VNR_PARAM_UNSIGNED_INTEGER), param("num", VNR_PARAM_UNSIGNED_INTEGER),
    param("iv", VNR_PARAM_OCTET_STRING),          param("updated-iv", VNR_PARAM_OCTET_STRING),
    param("cts_mode", VNR_PARAM_UTF8_STRING),     {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM kCtsSettableCtxParams[] = {
    param("padding", VNR_PARAM_UNSIGNED_INTEGER),
    param("num", VNR_PARAM_UNSIGNED_INTEGER),
    param("cts_mode", VNR_PARAM_UTF8_STRING),
    {nullptr, 0, nullptr, 0, 0},
};

const VNR_PARAM *aes_cbc_cts_gettable_ctx_params(void *, void *) { return kCtsGettableCtxParams; }
const VNR_PARAM *aes_cbc_cts_settable_ctx_params(void *, void *) { return kCtsSettableCtxParams; }

}  // namespace

// The dispatch table of a classic member: block or stream update and
// final.
#define VNR_AES_TABLE(name, kbits, mode, blkbits, ivbits, hw, kind)                                        \
    const VNR_DISPATCH vnr_aes_##kbits##_##name##_functions[] = {                                          \
        {VNR_FUNC_CIPHER_NEWCTX,                                                                            \
         VNR_CIPHER_FN((Member<kbits, mode, 0, blkbits, ivbits, hw>::newctx))},                             \
        {VNR_FUNC_CIPHER_FREECTX, VNR_CIPHER_FN(aes_freectx)},                                              \
        {VNR_FUNC_CIPHER_DUPCTX, VNR_CIPHER_FN(aes_dupctx)},                                                \
        {VNR_FUNC_CIPHER_ENCRYPT_INIT, VNR_CIPHER_FN(vnr_cipher_generic_einit)},                            \
        {VNR_FUNC_CIPHER_DECRYPT_INIT, VNR_CIPHER_FN(vnr_cipher_generic_dinit)},                            \
        {VNR_FUNC_CIPHER_UPDATE, VNR_CIPHER_FN(vnr_cipher_generic_##kind##_update)},                        \
        {VNR_FUNC_CIPHER_FINAL, VNR_CIPHER_FN(vnr_cipher_generic_##kind##_final)},                          \
        {VNR_FUNC_CIPHER_CIPHER, VNR_CIPHER_FN(vnr_cipher_generic_cipher)},                                 \
        {VNR_FUNC_CIPHER_GET_PARAMS,                                                                        \
         VNR_CIPHER_FN((Member<kbits, mode, 0, blkbits, ivbits, hw>::get_params))},                         \
        {VNR_FUNC_CIPHER_GET_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_get_ctx_params)},                 \
        {VNR_FUNC_CIPHER_SET_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_set_ctx_params)},                 \
        {VNR_FUNC_CIPHER_GETTABLE_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_params)},               \
        {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_ctx_params)},       \
        {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_settable_ctx_params)},       \
        {VNR_FUNC_CIPHER_ENCRYPT_SKEY_INIT, VNR_CIPHER_FN(vnr_cipher_generic_skey_einit)},                  \
        {VNR_FUNC_CIPHER_DECRYPT_SKEY_INIT, VNR_CIPHER_FN(vnr_cipher_generic_skey_dinit)},                  \
        {0, nullptr}};

#define VNR_AES_SIZES(name, mode, blkbits, ivbits, hw, kind)     \
    VNR_AES_TABLE(name, 256, mode, blkbits, ivbits, hw, kind)    \
    VNR_AES_TABLE(name, 192, mode, blkbits, ivbits, hw, kind)    \
    VNR_AES_TABLE(name, 128, mode, blkbits, ivbits, hw, kind)

VNR_AES_SIZES(ecb, EVP_CIPH_ECB_MODE, 128, 0, vnr_prov_cipher_hw_aes_ecb, block)
VNR_AES_SIZES(cbc, EVP_CIPH_CBC_MODE, 128, 128, vnr_prov_cipher_hw_aes_cbc, block)
VNR_AES_SIZES(ofb, EVP_CIPH_OFB_MODE, 8, 128, vnr_prov_cipher_hw_aes_ofb128, stream)
VNR_AES_SIZES(cfb, EVP_CIPH_CFB_MODE, 8, 128, vnr_prov_cipher_hw_aes_cfb128, stream)
VNR_AES_SIZES(cfb1, EVP_CIPH_CFB_MODE, 8, 128, vnr_prov_cipher_hw_aes_cfb1, stream)
VNR_AES_SIZES(cfb8, EVP_CIPH_CFB_MODE, 8, 128, vnr_prov_cipher_hw_aes_cfb8, stream)
VNR_AES_SIZES(ctr, EVP_CIPH_CTR_MODE, 8, 128, vnr_prov_cipher_hw_aes_ctr, stream)

// CBC-CTS: the newctx of the CBC member of the same size, one update per
// message, no opaque-key initialisation; the one-shot entry is plain CBC.
#define VNR_AES_CTS_TABLE(kbits)                                                                            \
    const VNR_DISPATCH vnr_aes_##kbits##_cbc_cts_functions[] = {                                           \
        {VNR_FUNC_CIPHER_NEWCTX,                                                                            \
         VNR_CIPHER_FN((Member<kbits, EVP_CIPH_CBC_MODE, 0, 128, 128, vnr_prov_cipher_hw_aes_cbc>::newctx))}, \
        {VNR_FUNC_CIPHER_FREECTX, VNR_CIPHER_FN(aes_freectx)},                                              \
        {VNR_FUNC_CIPHER_DUPCTX, VNR_CIPHER_FN(aes_dupctx)},                                                \
        {VNR_FUNC_CIPHER_ENCRYPT_INIT, VNR_CIPHER_FN(aes_cbc_cts_einit)},                                   \
        {VNR_FUNC_CIPHER_DECRYPT_INIT, VNR_CIPHER_FN(aes_cbc_cts_dinit)},                                   \
        {VNR_FUNC_CIPHER_UPDATE, VNR_CIPHER_FN(vnr_cipher_cbc_cts_block_update)},                           \
        {VNR_FUNC_CIPHER_FINAL, VNR_CIPHER_FN(vnr_cipher_cbc_cts_block_final)},                             \
        {VNR_FUNC_CIPHER_CIPHER, VNR_CIPHER_FN(vnr_cipher_generic_cipher)},                                 \
        {VNR_FUNC_CIPHER_GET_PARAMS,                                                                        \
         VNR_CIPHER_FN((Member<kbits, EVP_CIPH_CBC_MODE, PROV_CIPHER_FLAG_CTS, 128, 128,                    \
                               vnr_prov_cipher_hw_aes_cbc>::get_params))},                                  \
        {VNR_FUNC_CIPHER_GET_CTX_PARAMS, VNR_CIPHER_FN(aes_cbc_cts_get_ctx_params)},                        \
        {VNR_FUNC_CIPHER_SET_CTX_PARAMS, VNR_CIPHER_FN(aes_cbc_cts_set_ctx_params)},                        \
        {VNR_FUNC_CIPHER_GETTABLE_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_params)},               \
        {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, VNR_CIPHER_FN(aes_cbc_cts_gettable_ctx_params)},              \
        {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, VNR_CIPHER_FN(aes_cbc_cts_settable_ctx_params)},              \
        {0, nullptr}};

VNR_AES_CTS_TABLE(128)
VNR_AES_CTS_TABLE(192)
VNR_AES_CTS_TABLE(256)

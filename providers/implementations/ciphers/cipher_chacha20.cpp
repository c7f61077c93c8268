// The default provider's "ChaCha20" stream cipher (RFC 8439): a 256-bit key
// and a 16-byte IV holding the initial 32-bit block counter (little-endian)
// and the 96-bit nonce.

#include "cipher_chacha20.h"

#include "internal/err.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>

namespace {

// Fills the generic provider cipher context with ChaCha20's own key, IV and XOR steps and
// publishes them in a dispatch table. An init runs the generic init first, then loads the counter
// words from the IV kept in the context, then checks the length parameters. Updates go through the
// generic stream code and the hardware table. The ChaCha20-Poly1305 cipher embeds the same context
// and calls the set-up, init and length check that have external linkage.
#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

constexpr uint64_t kFlags = PROV_CIPHER_FLAG_CUSTOM_IV;

// With a null key the stored key words stay, but the code path is picked again and any open
// keystream block is dropped.
int chacha20_initkey(PROV_CIPHER_CTX *bctx, const unsigned char *key, size_t keylen) {
    (void)keylen;
    auto *ctx = reinterpret_cast<PROV_CHACHA20_CTX *>(bctx);
    if (key != nullptr) vnr_chacha20_stream_key(&ctx->s, key);
    ctx->ctr32 = vnr_chacha20_path();
    ctx->s.partial = 0;
    return 1;
}

// Reads the IV from oiv, so the generic init must have stored it there first. Clearing partial
// matters even in mid-block: after 10 bytes of a 64-byte block, the rest of that keystream belongs
// to the old counter and nonce.
int chacha20_initiv(PROV_CIPHER_CTX *bctx) {
    auto *ctx = reinterpret_cast<PROV_CHACHA20_CTX *>(bctx);
    if (bctx->iv_set) vnr_chacha20_stream_counter(&ctx->s, bctx->oiv);
    ctx->s.partial = 0;
    return 1;
}

// Encryption and decryption are the same XOR, so no direction is consulted.
int chacha20_cipher(PROV_CIPHER_CTX *bctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *ctx = reinterpret_cast<PROV_CHACHA20_CTX *>(bctx);
    vnr_chacha20_stream_xor(&ctx->s, ctx->ctr32, out, in, len);
    return 1;
}

// The generic part must stay the first member: contexts hold a pointer to it, and chacha20_init
// casts that pointer back to reach initiv.
const PROV_CIPHER_HW_CHACHA20 kChacha20Hw = {{chacha20_initkey, chacha20_cipher, nullptr}, chacha20_initiv};

int chacha20_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    (void)vctx;
    return vnr_chacha_check_lengths(params, CHACHA20_IV_LEN);
}

// The two lengths, readable and settable (the setter only compares them).
enum class cc_p { keylen, ivlen };
constexpr vnr::param_desc<cc_p> kChacha20Desc[] = {
    vnr::pd(cc_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(cc_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kChacha20Desc));

int chacha20_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    (void)vctx;
    const auto f = vnr::pick(params, kChacha20Desc);
    VNR_PARAM *p;
    // An entry that was not requested is null and is skipped. Both values are constants, so the
    // context is not read.
    if (((p = f[cc_p::ivlen]) != nullptr && !VNR_PARAM_set_size_t(p, CHACHA20_IV_LEN)) ||
        ((p = f[cc_p::keylen]) != nullptr && !VNR_PARAM_set_size_t(p, CHACHA_KEY_LEN))) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int chacha20_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[], int enc) {
    auto *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    // The generic init gets no parameters; they are checked below against ChaCha20's fixed
    // lengths.
    const int ret = enc ? vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)
                        : vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr);
    if (!ret) return 0;
    // Without an IV the counter words stay as they are. ChaCha20-Poly1305 relies on this: it
    // passes only the key here and writes the counter itself.
    if (iv != nullptr && !reinterpret_cast<const PROV_CIPHER_HW_CHACHA20 *>(ctx->hw)->initiv(ctx)) return 0;
    if (!chacha20_set_ctx_params(vctx, params)) return 0;
    return ret;
}

void *chacha20_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<PROV_CHACHA20_CTX *>(VNR_zalloc(sizeof(PROV_CHACHA20_CTX)));
    if (ctx != nullptr) vnr_chacha20_initctx(ctx);
    return ctx;
}

int chacha20_get_params(VNR_PARAM params[]) {
    // Sizes are in bits: key 32 * 8 = 256, block 8 (one byte, as for a stream), IV 16 * 8 = 128.
    return vnr_cipher_generic_get_params(params, 0, kFlags, CHACHA_KEY_LEN * 8, 8, CHACHA20_IV_LEN * 8);
}

constexpr auto kChacha20CtxParams = vnr::param_list<kChacha20Desc, ~0u, VNR_PARAM_UNSET>();

// Serves as both the gettable and the settable list, since the same two names are accepted each
// way.
const VNR_PARAM *chacha20_ctx_params(void *cctx, void *provctx) {
    (void)cctx;
    (void)provctx;
    return kChacha20CtxParams.data();
}

}  // namespace

int vnr_chacha_check_lengths(const VNR_PARAM params[], size_t ivlen) {
    // A null or empty list has nothing to compare and passes.
    if (params == nullptr || params->key == nullptr) return 1;
    return vnr_cipher_fixed_keylen_param(params, CHACHA_KEY_LEN) && vnr_cipher_fixed_ivlen_param(params, ivlen);
}

void vnr_chacha20_initctx(PROV_CHACHA20_CTX *ctx) {
    vnr_cipher_generic_initkey(ctx, CHACHA_KEY_LEN * 8, 8, CHACHA20_IV_LEN * 8, 0, kFlags, &kChacha20Hw.base,
                               nullptr);
    // Picked here too, so that the pointer is set before any key arrives.
    ctx->ctr32 = vnr_chacha20_path();
}

int vnr_chacha20_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                       const VNR_PARAM params[]) {
    return chacha20_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int vnr_chacha20_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                       const VNR_PARAM params[]) {
    return chacha20_init(vctx, key, keylen, iv, ivlen, params, 0);
}

const PROV_CIPHER_HW *vnr_prov_cipher_hw_chacha20(size_t keybits) {
    (void)keybits;
    // One table serves every key size asked for.
    return &kChacha20Hw.base;
}

const VNR_DISPATCH vnr_chacha20_functions[] = {
    VNR_FN(CIPHER_NEWCTX, chacha20_newctx),
    VNR_FN(CIPHER_FREECTX, vnr_cipher_freectx<PROV_CHACHA20_CTX>),
    VNR_FN(CIPHER_DUPCTX, vnr_chacha_dupctx<PROV_CHACHA20_CTX>),
    VNR_FN(CIPHER_ENCRYPT_INIT, vnr_chacha20_einit),
    VNR_FN(CIPHER_DECRYPT_INIT, vnr_chacha20_dinit),
    VNR_FN(CIPHER_UPDATE, vnr_cipher_generic_stream_update),
    VNR_FN(CIPHER_FINAL, vnr_cipher_generic_stream_final),
    VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),
    VNR_FN(CIPHER_GET_PARAMS, chacha20_get_params),
    VNR_FN(CIPHER_GET_CTX_PARAMS, chacha20_get_ctx_params),
    VNR_FN(CIPHER_SET_CTX_PARAMS, chacha20_set_ctx_params),
    VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),
    VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, chacha20_ctx_params),
    VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, chacha20_ctx_params),
    {0, nullptr}};

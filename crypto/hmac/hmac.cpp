// HMAC (RFC 2104) over the digest front end: an inner-pad and an outer-pad
// digest state made once per key, and a working state that starts from the
// inner pad for every message.

#include "dravik/hmac.h"

#include "internal/area.h"
#include "internal/mem.h"

#include <cstring>

// The three digest states share one life cycle: i_ctx and o_ctx are keyed once, and md_ctx is
// overwritten from them for every message. A null md marks a context that has no usable key yet,
// and HMAC_Update and HMAC_Final refuse to run on it.
struct hmac_ctx_st {
    const EVP_MD *md;
    EVP_MD_CTX *md_ctx;
    EVP_MD_CTX *i_ctx;
    EVP_MD_CTX *o_ctx;
};

namespace {

// Clears the states but keeps the three allocations, so the context can be keyed again. Setting md
// to null makes later updates fail until a new init.
void hmac_ctx_cleanup(HMAC_CTX *ctx) {
    EVP_MD_CTX_reset(ctx->i_ctx);
    EVP_MD_CTX_reset(ctx->o_ctx);
    EVP_MD_CTX_reset(ctx->md_ctx);
    ctx->md = nullptr;
}

// Fills in just the pointers that are still null, so it can be called again on a partly or fully
// built context. On failure, whatever was already allocated stays in ctx for HMAC_CTX_free to
// release.
bool hmac_ctx_alloc_once(HMAC_CTX *ctx) {
    if (!ctx->i_ctx && !(ctx->i_ctx = EVP_MD_CTX_new())) return false;
    if (!ctx->o_ctx && !(ctx->o_ctx = EVP_MD_CTX_new())) return false;
    if (!ctx->md_ctx && !(ctx->md_ctx = EVP_MD_CTX_new())) return false;
    return true;
}

// Starts a pad context with the first b bytes of key XOR pad.
bool start_pad(EVP_MD_CTX *pctx, const EVP_MD *md, ENGINE *impl, const unsigned char *keyblock,
               unsigned char *padblock, int b, unsigned char pad) {
    for (int i = 0; i < HMAC_MAX_MD_CBLOCK; ++i) padblock[i] = static_cast<unsigned char>(keyblock[i] ^ pad);
    // Exactly one digest block goes in, which leaves pctx at a block boundary, ready to be copied.
    return EVP_DigestInit_ex(pctx, md, impl) && EVP_DigestUpdate(pctx, padblock, static_cast<size_t>(b));
}

}  // namespace

extern "C" {

HMAC_CTX *HMAC_CTX_new(void) {
    // The zeroed memory matters: hmac_ctx_alloc_once tells a missing state from an existing one by
    // its null pointer.
    auto *ctx = static_cast<HMAC_CTX *>(VNR_zalloc(sizeof(HMAC_CTX)));
    if (ctx && !HMAC_CTX_reset(ctx)) {
        HMAC_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

int HMAC_CTX_reset(HMAC_CTX *ctx) {
    hmac_ctx_cleanup(ctx);
    if (!hmac_ctx_alloc_once(ctx)) {
        hmac_ctx_cleanup(ctx);
        return 0;
    }
    return 1;
}

void HMAC_CTX_free(HMAC_CTX *ctx) {
    if (!ctx) return;
    hmac_ctx_cleanup(ctx);
    EVP_MD_CTX_free(ctx->i_ctx);
    EVP_MD_CTX_free(ctx->o_ctx);
    EVP_MD_CTX_free(ctx->md_ctx);
    VNR_free(ctx);
}

int HMAC_CTX_copy(HMAC_CTX *dctx, HMAC_CTX *sctx) {
    if (!hmac_ctx_alloc_once(dctx) || !EVP_MD_CTX_copy_ex(dctx->i_ctx, sctx->i_ctx) ||
        !EVP_MD_CTX_copy_ex(dctx->o_ctx, sctx->o_ctx) || !EVP_MD_CTX_copy_ex(dctx->md_ctx, sctx->md_ctx)) {
        // A failed copy may have changed some of the states, so dctx is cleared and left without a
        // digest instead of half keyed.
        hmac_ctx_cleanup(dctx);
        return 0;
    }
    dctx->md = sctx->md;
    return 1;
}

void HMAC_CTX_set_flags(HMAC_CTX *ctx, unsigned long flags) {
    EVP_MD_CTX_set_flags(ctx->i_ctx, static_cast<int>(flags));
    EVP_MD_CTX_set_flags(ctx->o_ctx, static_cast<int>(flags));
    EVP_MD_CTX_set_flags(ctx->md_ctx, static_cast<int>(flags));
}

const EVP_MD *HMAC_CTX_get_md(const HMAC_CTX *ctx) { return ctx->md; }

size_t HMAC_size(const HMAC_CTX *ctx) {
    int size = EVP_MD_get_size(ctx->md);
    // A negative size becomes 0, since a cast to size_t would turn it into a huge length.
    return size < 0 ? 0 : static_cast<size_t>(size);
}

int HMAC_Init_ex(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md, ENGINE *impl) {
    if (md) {
        // A new digest needs a new key.
        if (md != ctx->md && (!key || len < 0)) return 0;
        ctx->md = md;
    } else if (!ctx->md) {
        return 0;
    } else {
        md = ctx->md;
    }
    // Digests with extendable output are refused.
    if (EVP_MD_xof(md)) return 0;

    int rv = 0;
    bool keyed = false;
    unsigned char keytmp[HMAC_MAX_MD_CBLOCK];
    unsigned char pad[HMAC_MAX_MD_CBLOCK];
    if (key) {
        keyed = true;
        int b = EVP_MD_get_block_size(md);
        if (b > HMAC_MAX_MD_CBLOCK || b < 0) return 0;
        unsigned int keytmp_len = 0;
        // A key longer than one block is replaced by its digest. With SHA-256 the block is 64
        // bytes, so a 100-byte key becomes 32 bytes, while a 64-byte key is copied as it is.
        if (len > b) {
            if (!EVP_DigestInit_ex(ctx->md_ctx, md, impl) ||
                !EVP_DigestUpdate(ctx->md_ctx, key, static_cast<size_t>(len)) ||
                !EVP_DigestFinal_ex(ctx->md_ctx, keytmp, &keytmp_len))
                return 0;
        } else {
            // A negative length taken as unsigned is far above the buffer.
            if (static_cast<unsigned int>(len) > sizeof(keytmp)) return 0;
            std::memcpy(keytmp, key, static_cast<size_t>(len));
            keytmp_len = static_cast<unsigned int>(len);
        }
        // Zero-fills the rest of the buffer, because start_pad XORs all of it with the pad byte.
        // The test skips the call when the key already fills the buffer.
        if (keytmp_len != HMAC_MAX_MD_CBLOCK) std::memset(&keytmp[keytmp_len], 0, HMAC_MAX_MD_CBLOCK - keytmp_len);
        if (!start_pad(ctx->i_ctx, md, impl, keytmp, pad, b, 0x36) ||
            !start_pad(ctx->o_ctx, md, impl, keytmp, pad, b, 0x5c)) {
            VELNOR_wipe(keytmp, sizeof keytmp);
            VELNOR_wipe(pad, sizeof pad);
            return 0;
        }
    }
    // Also runs without a key, which is how a caller restarts with the same key for another
    // message: the inner pad block is already absorbed in i_ctx and need not be hashed again.
    rv = EVP_MD_CTX_copy_ex(ctx->md_ctx, ctx->i_ctx) ? 1 : 0;
    if (keyed) {
        VELNOR_wipe(keytmp, sizeof keytmp);
        VELNOR_wipe(pad, sizeof pad);
    }
    return rv;
}

int HMAC_Init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md) {
    // The reset is limited to calls that bring both key and digest. In other calls HMAC_Init_ex
    // may need the stored digest or pad states, which a reset would clear.
    if (key && md) HMAC_CTX_reset(ctx);
    return HMAC_Init_ex(ctx, key, len, md, nullptr);
}

int HMAC_Update(HMAC_CTX *ctx, const unsigned char *data, size_t len) {
    if (!ctx->md) return 0;
    return EVP_DigestUpdate(ctx->md_ctx, data, len);
}

int HMAC_Final(HMAC_CTX *ctx, unsigned char *md, unsigned int *len) {
    if (!ctx->md) return 0;
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int i = 0;
    // The inner digest is finished into buf first, since the copy of o_ctx then overwrites md_ctx.
    // The outer hash runs over the outer pad and buf. The pad states stay untouched, so an init
    // with a null key can start the next message.
    if (!EVP_DigestFinal_ex(ctx->md_ctx, buf, &i) || !EVP_MD_CTX_copy_ex(ctx->md_ctx, ctx->o_ctx) ||
        !EVP_DigestUpdate(ctx->md_ctx, buf, i) || !EVP_DigestFinal_ex(ctx->md_ctx, md, len))
        return 0;
    return 1;
}

unsigned char *HMAC(const EVP_MD *evp_md, const void *key, int key_len, const unsigned char *data, size_t data_len,
                    unsigned char *md, unsigned int *md_len) {
    int size = EVP_MD_get_size(evp_md);
    if (size <= 0) return nullptr;
    // A negative key length would pass as a huge unsigned one.
    if (key_len < 0) return nullptr;
    size_t temp_md_len = 0;
    // With a null md the result lands in the buffer held by vnr_g(), so a later call that uses the
    // same buffer overwrites it. The digest size is passed as the output capacity, so a caller's
    // md needs at least that many bytes.
    unsigned char *ret =
        EVP_Q_mac(nullptr, "HMAC", nullptr, EVP_MD_get0_name(evp_md), nullptr, key, static_cast<size_t>(key_len),
                  data, data_len, md ? md : vnr_g().mac.hmac_md, static_cast<size_t>(size), &temp_md_len);
    if (md_len) *md_len = static_cast<unsigned int>(temp_md_len);
    return ret;
}

}  // extern "C"

// CMAC (NIST SP 800-38B) over a CBC-mode cipher context with an all-zero
// IV: the context's CBC chain carries the CMAC chaining value, this code
// feeds it complete blocks, holds the last block back and derives the two
// subkeys K1 and K2.

#include "internal/cmac.h"

#include "dravik/crypto.h"
#include "internal/mem.h"

#include <cstring>

namespace {

constexpr int kMaxBlock = EVP_MAX_BLOCK_LENGTH;
// Room for ciphertext in the scratch buffer of CMAC_Update: 128 blocks of 16 bytes, or 256 blocks
// of 8.
constexpr size_t kBurst = 2048;
// Serves twice: as the IV that starts a fresh chain, and as the zero block whose encryption yields
// the subkeys.
constexpr unsigned char kZeroIv[kMaxBlock] = {0};

}  // namespace

struct CMAC_CTX_st {
    EVP_CIPHER_CTX *cctx;
    // Masks the final block when it is complete; k2 masks it when it had to be padded, the empty
    // message included.
    unsigned char k1[kMaxBlock];
    unsigned char k2[kMaxBlock];
    // Copy of the chaining value after the last block enciphered, all zero at the start.
    // CMAC_resume needs it, because CMAC_Final moves the cipher context's own chain on.
    unsigned char tbl[kMaxBlock];
    unsigned char last_block[kMaxBlock];
    // Bytes held in last_block, from 0 up to a full block, or -1 while no key is set up. The
    // update, final, copy and resume calls refuse a context at -1.
    int nlast_block;
};

namespace {

// Doubling in GF(2^b): shift left one bit; a carry out of the top folds
// back with the block size's polynomial (0x87 for 128 bits, 0x1b for 64).
void make_kn(unsigned char *k1, const unsigned char *l, int bl) {
    unsigned char c = l[0];
    // Each byte takes the top bit of its right neighbour: 0x41 followed by 0x80 gives 0x82 | 0x01
    // = 0x83. The last byte has no neighbour and is made below.
    for (int i = 0; i < bl - 1; ++i) k1[i] = static_cast<unsigned char>((l[i] << 1) | (l[i + 1] >> 7));
    unsigned char carry = static_cast<unsigned char>(-(c >> 7));  // all ones when the top bit was set
    // With a 16-byte block of 0x80 and then zeros, the top bit is shifted out and the result is
    // fifteen zero bytes and 0x87.
    k1[bl - 1] = static_cast<unsigned char>((l[bl - 1] << 1) ^ ((bl == 16 ? 0x87 : 0x1b) & carry));
}

int block_size(const CMAC_CTX *ctx) { return EVP_CIPHER_CTX_get_block_size(ctx->cctx); }

}  // namespace

// Cipher and key may come in one call or in two, cipher first. With neither, and no engine or key
// length, the call only starts a new message under the key in place.
int vnr_cmac_init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher, ENGINE *impl,
                  const VNR_PARAM param[]) {
    // Restart with the subkeys already made.
    if (!key && !cipher && !impl && keylen == 0) {
        if (ctx->nlast_block == -1) return 0;
        // No key is passed, so the cipher context keeps its own and only the chain goes back to
        // the zero IV. The subkeys depend on the key alone and stay valid.
        if (!EVP_EncryptInit_ex2(ctx->cctx, nullptr, nullptr, kZeroIv, param)) return 0;
        int bl = block_size(ctx);
        if (bl == 0) return 0;
        std::memset(ctx->tbl, 0, static_cast<size_t>(bl));
        ctx->nlast_block = 0;
        return 1;
    }
    if (cipher) {
        // Subkeys made for the earlier cipher no longer fit, so the context is unusable until a
        // key follows.
        ctx->nlast_block = -1;
        if (impl) {
            if (!EVP_EncryptInit_ex(ctx->cctx, cipher, impl, nullptr, nullptr)) return 0;
        } else if (!EVP_EncryptInit_ex2(ctx->cctx, cipher, nullptr, nullptr, param)) {
            return 0;
        }
    }
    if (key) {
        // Marked unusable first, so that a failure at any step below cannot leave a context that
        // still accepts data.
        ctx->nlast_block = -1;
        if (!EVP_CIPHER_CTX_get0_cipher(ctx->cctx)) return 0;
        // The length is a size_t but the setter takes an int, so the range is checked before the
        // cast.
        if (keylen > 0x7fffffff || EVP_CIPHER_CTX_set_key_length(ctx->cctx, static_cast<int>(keylen)) <= 0)
            return 0;
        if (!EVP_EncryptInit_ex2(ctx->cctx, nullptr, static_cast<const unsigned char *>(key), kZeroIv, param))
            return 0;
        int bl = block_size(ctx);
        if (bl < 0) bl = 0;
        if (bl > kMaxBlock) return 0;
        // Under a zero IV, CBC on one zero block is the plain encryption of zero. K1 is that value
        // doubled and K2 is K1 doubled, so the order of the next two calls matters.
        if (EVP_Cipher(ctx->cctx, ctx->tbl, kZeroIv, static_cast<unsigned int>(bl)) <= 0) return 0;
        make_kn(ctx->k1, ctx->tbl, bl);
        make_kn(ctx->k2, ctx->k1, bl);
        VELNOR_wipe(ctx->tbl, static_cast<size_t>(bl));
        // Enciphering the zero block moved the chain on; without this second start the first
        // message block would be chained to that result.
        if (!EVP_EncryptInit_ex2(ctx->cctx, nullptr, nullptr, kZeroIv, param)) return 0;
        std::memset(ctx->tbl, 0, static_cast<size_t>(bl));
        ctx->nlast_block = 0;
    }
    return 1;
}

extern "C" {

CMAC_CTX *CMAC_CTX_new(void) {
    auto *ctx = static_cast<CMAC_CTX *>(VNR_alloc(sizeof(CMAC_CTX)));
    if (!ctx) return nullptr;
    if (!(ctx->cctx = EVP_CIPHER_CTX_new())) {
        VNR_free(ctx);
        return nullptr;
    }
    // The allocation's other fields are not set here; -1 keeps them from being read before an init
    // with a key fills them.
    ctx->nlast_block = -1;
    return ctx;
}

// Keeps the cipher context allocated, so the object can be used again after an init with both
// cipher and key.
void CMAC_CTX_cleanup(CMAC_CTX *ctx) {
    EVP_CIPHER_CTX_reset(ctx->cctx);
    VELNOR_wipe(ctx->tbl, kMaxBlock);
    VELNOR_wipe(ctx->k1, kMaxBlock);
    VELNOR_wipe(ctx->k2, kMaxBlock);
    VELNOR_wipe(ctx->last_block, kMaxBlock);
    ctx->nlast_block = -1;
}

void CMAC_CTX_free(CMAC_CTX *ctx) {
    if (!ctx) return;
    CMAC_CTX_cleanup(ctx);
    EVP_CIPHER_CTX_free(ctx->cctx);
    VNR_free(ctx);
}

// The context stays owned by ctx and goes away with it; the caller must not free it.
EVP_CIPHER_CTX *CMAC_CTX_get0_cipher_ctx(CMAC_CTX *ctx) { return ctx->cctx; }

// The source is checked before out is touched. out must come from CMAC_CTX_new, since the copy
// goes into its existing cipher context.
int CMAC_CTX_copy(CMAC_CTX *out, const CMAC_CTX *in) {
    if (in->nlast_block == -1) return 0;
    int bl = block_size(in);
    if (bl <= 0 || bl > kMaxBlock) return 0;
    if (!EVP_CIPHER_CTX_copy(out->cctx, in->cctx)) return 0;
    std::memcpy(out->k1, in->k1, static_cast<size_t>(bl));
    std::memcpy(out->k2, in->k2, static_cast<size_t>(bl));
    std::memcpy(out->tbl, in->tbl, static_cast<size_t>(bl));
    std::memcpy(out->last_block, in->last_block, static_cast<size_t>(bl));
    out->nlast_block = in->nlast_block;
    return 1;
}

int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher, ENGINE *impl) {
    return vnr_cmac_init(ctx, key, keylen, cipher, impl, nullptr);
}

int CMAC_Update(CMAC_CTX *ctx, const void *in, size_t dlen) {
    const auto *data = static_cast<const unsigned char *>(in);
    if (ctx->nlast_block == -1) return 0;
    // Also keeps dlen - 1 below from wrapping round.
    if (dlen == 0) return 1;
    int bli = block_size(ctx);
    if (bli <= 0 || bli > kMaxBlock) return 0;
    const size_t bl = static_cast<size_t>(bli);
    if (ctx->nlast_block > 0) {
        // With 16-byte blocks and 10 bytes held, 10 more bytes put 6 here, which completes and
        // enciphers the block, and the other 4 become the new held block.
        size_t nleft = bl - static_cast<size_t>(ctx->nlast_block);
        if (dlen < nleft) nleft = dlen;
        std::memcpy(ctx->last_block + ctx->nlast_block, data, nleft);
        dlen -= nleft;
        ctx->nlast_block += static_cast<int>(nleft);
        // The last block stays held back, even when now complete.
        if (dlen == 0) return 1;
        data += nleft;
        if (EVP_Cipher(ctx->cctx, ctx->tbl, ctx->last_block, static_cast<unsigned int>(bl)) <= 0) return 0;
    }
    // Encipher all but the last (complete or partial) block.
    const size_t max_burst_blocks = kBurst / bl;
    // Rounds down so that at least one byte stays back: 32 bytes in 16-byte blocks give 1 block
    // now and 16 held, 33 give 2 and 1 held.
    size_t nblocks = (dlen - 1) / bl;
    if (max_burst_blocks == 0) {
        while (dlen > bl) {
            if (EVP_Cipher(ctx->cctx, ctx->tbl, data, static_cast<unsigned int>(bl)) <= 0) return 0;
            dlen -= bl;
            data += bl;
        }
    } else {
        unsigned char scratch[kBurst];
        // The strict comparison leaves at least one block for the step after the loop, which is
        // the one that saves the chaining value.
        while (nblocks > max_burst_blocks) {
            size_t cipher_blocks = max_burst_blocks * bl;
            if (EVP_Cipher(ctx->cctx, scratch, data, static_cast<unsigned int>(cipher_blocks)) <= 0) return 0;
            dlen -= cipher_blocks;
            data += cipher_blocks;
            nblocks -= max_burst_blocks;
        }
        if (nblocks > 0) {
            size_t cipher_blocks = nblocks * bl;
            if (EVP_Cipher(ctx->cctx, scratch, data, static_cast<unsigned int>(cipher_blocks)) <= 0) return 0;
            dlen -= cipher_blocks;
            data += cipher_blocks;
            // In CBC the last ciphertext block is the chaining value for the next one; the earlier
            // ciphertext is not needed.
            std::memcpy(ctx->tbl, scratch + cipher_blocks - bl, bl);
        }
    }
    std::memcpy(ctx->last_block, data, dlen);
    ctx->nlast_block = static_cast<int>(dlen);
    return 1;
}

int CMAC_Final(CMAC_CTX *ctx, unsigned char *out, size_t *poutlen) {
    if (ctx->nlast_block == -1) return 0;
    int bl = block_size(ctx);
    if (bl < 0 || bl > kMaxBlock) bl = 0;
    if (poutlen) *poutlen = static_cast<size_t>(bl);
    // A null out asks for the length only and changes nothing in the context.
    if (!out) return 1;
    int lb = ctx->nlast_block;
    if (lb == bl) {
        for (int i = 0; i < bl; ++i) out[i] = static_cast<unsigned char>(ctx->last_block[i] ^ ctx->k1[i]);
    } else {
        // Padding is a one bit and then zeros: with 5 of 16 bytes held, byte 5 becomes 0x80 and
        // bytes 6 to 15 zero. With 15 held there is nothing left to clear.
        ctx->last_block[lb] = 0x80;
        if (bl - lb > 1) std::memset(ctx->last_block + lb + 1, 0, static_cast<size_t>(bl - lb - 1));
        for (int i = 0; i < bl; ++i) out[i] = static_cast<unsigned char>(ctx->last_block[i] ^ ctx->k2[i]);
    }
    // The cipher context mixes in the previous chaining value itself. ctx->tbl is left as it was,
    // which is what lets CMAC_resume go back.
    if (EVP_Cipher(ctx->cctx, out, out, static_cast<unsigned int>(bl)) <= 0) {
        // On failure out may still hold the last block masked with a subkey.
        VELNOR_wipe(out, static_cast<size_t>(bl));
        return 0;
    }
    return 1;
}

// Lets more data follow a CMAC_Final. The held bytes and their count are still there, and any
// padding lies past nlast_block, where the next update overwrites it.
int CMAC_resume(CMAC_CTX *ctx) {
    if (ctx->nlast_block == -1) return 0;
    // The chaining value before final enciphered the last block is the IV
    // of the continued chain.
    return EVP_EncryptInit_ex(ctx->cctx, nullptr, nullptr, nullptr, ctx->tbl);
}

}  // extern "C"

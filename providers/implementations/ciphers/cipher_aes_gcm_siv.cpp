// The default provider's AES-GCM-SIV ciphers (RFC 8452): nonce-misuse
// resistant authenticated encryption.  The key-generating key is scheduled
// once, when it is set, on the AES path the capability word selects (with
// the GCM-SIV row of internal/gcm_siv.h chosen beside it); each nonce
// derives the message keys from it, schedules the encryption key and
// starts the POLYVAL table, whose powers are computed as far as the
// hashes need them.  POLYVAL is computed on the GHASH key of the
// byte-reversal identity of RFC 8452 Appendix A, with PCLMULQDQ (or
// VPCLMULQDQ on AVX-512) where the capability word has it and with the
// portable integer multiply of the GCM mode elsewhere (internal/gcm.h).
// Additional data is hashed as it comes (a partial block held back); the
// whole message is one update with output, after which the operation takes
// no more additional data until it ends (a final, or an update or one-shot
// call without input) or a new init.  A call after the end starts the next
// operation under the same nonce, without the old additional data.

#include "ciphercommon.h"
#include "cipher_siv_params.h"

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/gcm.h"
#include "internal/gcm_siv.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <climits>
#include <cstring>
#include <iterator>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

struct PROV_AES_GCM_SIV_CTX {
    void *provctx;
    size_t key_len;
    AES_KEY ks_kgk;  // the key-generating key's schedule
    AES_KEY ks_enc;  // the message-encryption key's, for the current nonce
    const vnr_aes_impl *aes;       // the AES path of both schedules (a constant row)
    const vnr_gcm_siv_path *path;  // the derivation and CTR row chosen with it
    const vnr_polyval_impl *polyval;  // the row Htable was built for (a constant row)
    void (*hash)(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
    GCM128_U128 Htable[16];
    uint64_t H[2];      // the POLYVAL key as GHASH takes it (for the lazily computed powers)
    size_t powers;      // the powers in Htable (PCLMULQDQ form; 16 for the others)
    size_t max_powers;  // and the most its hash reads
    size_t aad_len;     // additional data so far
    unsigned char aad_acc[kBlock];   // POLYVAL of its whole blocks
    unsigned char aad_part[kBlock];  // and the partial block after them
    unsigned char tag[kTag];
    unsigned char user_tag[kTag];
    unsigned char nonce[kNonce];
    unsigned int enc : 1;
    unsigned int have_user_tag : 1;
    unsigned int generated_tag : 1;
    unsigned int used_enc : 1;
    unsigned int used_dec : 1;
    unsigned int speed : 1;
    unsigned int key_set : 1;
    unsigned int keys_derived : 1;
    unsigned int message_done : 1;  // a message step ran in this operation
    unsigned int ended : 1;         // the operation ended: the next call starts another
};

// The powers of the POLYVAL key a hash of blocks whole blocks reads (the
// PCLMULQDQ rows read H^k only for runs of at least k blocks, the 128-bit
// row no further than H^8; the portable table is whole from the start).
inline void need_powers(PROV_AES_GCM_SIV_CTX *ctx, size_t blocks) {
#if defined(__x86_64__)
    const size_t want = blocks < ctx->max_powers ? blocks : ctx->max_powers;
    if (want > ctx->powers) {
        // The GCM-SIV row's own, or the 128-bit one (the AES-NI and generic
        // rows, the latter beside a PCLMULQDQ POLYVAL row).
        (ctx->path->powers != nullptr ? ctx->path->powers : vnr_polyval_clmul_powers)(ctx->Htable, ctx->H,
                                                                                      ctx->powers, want);
        ctx->powers = want;
    }
#else
    (void)ctx;
    (void)blocks;
#endif
}

inline void polyval(PROV_AES_GCM_SIV_CTX *ctx, unsigned char acc[kBlock], const unsigned char *in, size_t len) {
    need_powers(ctx, len / kBlock);
    ctx->hash(acc, ctx->Htable, in, len);
}

// POLYVAL(H, X) = ByteReverse(GHASH(mulX_GHASH(ByteReverse(H)), ByteReverse(X)))
// (RFC 8452 Appendix A): the table of the path the capability word
// selects now.
void polyval_init(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char auth_key[kBlock]) {
    unsigned char h[kBlock];
    for (size_t i = 0; i < kBlock; ++i) h[i] = auth_key[kBlock - 1 - i];
    uint64_t *hv = ctx->H;
    hv[0] = vnr::load_be64(h);
    hv[1] = vnr::load_be64(h + 8);
    // Multiply by x in GHASH's bit order: shift right, folding 0xE1 into
    // the top byte.
    const uint64_t carry = 0 - (hv[1] & 1);
    hv[1] = (hv[1] >> 1) | (hv[0] << 63);
    hv[0] = (hv[0] >> 1) ^ (carry & 0xe100000000000000ull);
    ctx->polyval = vnr_polyval_impl_choose();
    ctx->hash = ctx->polyval->hash;
    ctx->powers = ctx->max_powers = 16;
#if defined(__x86_64__)
    if (ctx->polyval->init == vnr_gcm_init_clmul) {
        // The 128-bit row folds eight blocks to a reduction, the 512-bit
        // one sixteen.
        ctx->max_powers = ctx->polyval->hash == vnr_polyval_hash_clmul ? 8 : 16;
        // The GCM-SIV row's 256-bit POLYVAL in place of the 128-bit row.
        if (ctx->path->polyval != nullptr && ctx->polyval->hash == vnr_polyval_hash_clmul) {
            ctx->hash = ctx->path->polyval;
            ctx->max_powers = 16;
        }
        ctx->powers = 0;
        need_powers(ctx, 1);
    } else
#endif
        ctx->polyval->init(ctx->Htable, hv);
    VELNOR_wipe(h, sizeof h);
}

// The key-generating key's schedule and the rows, chosen together.
void schedule_kgk(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char *key) {
    ctx->aes = vnr_aes_impl_choose();
    ctx->path = &vnr::impl_select(kGcmSivPaths)->fns;
#if defined(__x86_64__)
    // The x86-64 rows read AES-NI schedules only.
    if (ctx->path->ctr != nullptr && ctx->aes->set_encrypt_key != vnr_aesni_set_encrypt_key)
        ctx->path = &kGcmSivPaths[std::size(kGcmSivPaths) - 1].fns;
#endif
    ctx->aes->set_encrypt_key(key, static_cast<int>(ctx->key_len * 8), &ctx->ks_kgk);
}

// The AES blocks of in (whole blocks) under key through the AES path.
void aes_blocks(const PROV_AES_GCM_SIV_CTX *ctx, const AES_KEY *key, const unsigned char *in, unsigned char *out,
                size_t len) {
    if (ctx->aes->ecb != nullptr) {
        ctx->aes->ecb(in, out, len, key, 1);
        return;
    }
    for (size_t i = 0; i < len; i += kBlock) ctx->aes->encrypt(in + i, out + i, key);
}

// RFC 8452 section 4: the message keys from the key-generating key and the
// nonce: the encryption key scheduled, the POLYVAL table started.  Out of
// line: the compiler keeps bytes of the derived keys (the byte-reversed
// authentication key among them) in spill slots of this frame, which
// aes_gcm_siv_initkey burns.
[[gnu::noinline]] void derive_keys(PROV_AES_GCM_SIV_CTX *ctx) {
    unsigned char keys[48];
    if (ctx->path->derive_schedule128 != nullptr && ctx->key_len == 16) {
        // The encryption key scheduled in the row, from registers.
        ctx->path->derive_schedule128(&ctx->ks_kgk, ctx->nonce, keys, &ctx->ks_enc);
        polyval_init(ctx, keys);
        VELNOR_wipe(keys, kBlock);
        return;
    }
    if (ctx->path->derive != nullptr) {
        ctx->path->derive(&ctx->ks_kgk, ctx->nonce, keys);
    } else {
        unsigned char blocks[6 * kBlock];
        for (uint32_t i = 0; i < 6; ++i) {
            vnr::store_le32(blocks + kBlock * i, i);
            std::memcpy(blocks + kBlock * i + 4, ctx->nonce, kNonce);
        }
        aes_blocks(ctx, &ctx->ks_kgk, blocks, blocks, sizeof blocks);
        for (size_t i = 0; i < 6; ++i) std::memcpy(keys + 8 * i, blocks + kBlock * i, 8);
        VELNOR_wipe(blocks, sizeof blocks);
    }
    ctx->aes->set_encrypt_key(keys + kBlock, static_cast<int>(ctx->key_len * 8), &ctx->ks_enc);
    polyval_init(ctx, keys);
    VELNOR_wipe(keys, sizeof keys);
}

void aes_gcm_siv_initkey(PROV_AES_GCM_SIV_CTX *ctx) {
    derive_keys(ctx);
    // The derivation's blocks and the key expansion's words may sit in
    // spill slots of the rows' frames.
    vnr_burn_stack();
    ctx->keys_derived = 1;
    ctx->used_enc = 0;
    ctx->used_dec = 0;
}

// The initial counter block: the tag with the top bit of its last byte set
// (RFC 8452 section 4), on x86-64 as one 16-byte store, which the CTR
// step's whole-block load is served from (a load across a fresh byte
// store waits until it has retired).
inline void initial_counter(unsigned char counter[kBlock], const unsigned char tag[kBlock]) {
#if defined(__x86_64__)
    const __m128i top = _mm_set_epi32(static_cast<int>(0x80000000u), 0, 0, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(counter),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(tag)), top));
#else
    std::memcpy(counter, tag, kBlock);
    counter[15] |= 0x80;
#endif
}

// CTR with a 32-bit little-endian counter in the first four bytes (no
// carry into the others), through the row or in runs of this many blocks
// through the AES path's ECB.
constexpr size_t kCtrRunBlocks = 64;

void aes_gcm_siv_ctr32(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char init_counter[kBlock], unsigned char *out,
                       const unsigned char *in, size_t len) {
    // The initial counter is the tag, which travels in the clear.
    vnr::ct::declassify(init_counter, kBlock);
    if (ctx->path->ctr != nullptr) {
        ctx->path->ctr(in, out, len, &ctx->ks_enc, init_counter);
        return;
    }
    unsigned char counters[kCtrRunBlocks * kBlock], ks[kCtrRunBlocks * kBlock];
    uint32_t c = vnr::load_le32(init_counter);
    // The twelve fixed bytes once; each run writes only the counters.
    const size_t slots = len < sizeof ks ? (len + kBlock - 1) / kBlock : kCtrRunBlocks;
    for (size_t b = 0; b < slots; ++b) std::memcpy(counters + b * kBlock + 4, init_counter + 4, kBlock - 4);
    while (len > 0) {
        const size_t n = len < sizeof ks ? len : sizeof ks;
        const size_t blocks = (n + kBlock - 1) / kBlock;
        for (size_t b = 0; b < blocks; ++b) vnr::store_le32(counters + b * kBlock, c++);
        aes_blocks(ctx, &ctx->ks_enc, counters, ks, blocks * kBlock);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) vnr::store_le64(out + i, vnr::load_le64(in + i) ^ vnr::load_le64(ks + i));
        for (; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] ^ ks[i]);
        in += n;
        out += n;
        len -= n;
    }
    VELNOR_wipe(ks, sizeof ks);
}

// The tag over the additional data and the plaintext (RFC 8452 section 4).
void aes_gcm_siv_tag(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char *plaintext, size_t len) {
    unsigned char s[kBlock], padded[kBlock], lengths[kBlock];
    std::memcpy(s, ctx->aad_acc, kBlock);
    const size_t part = ctx->aad_len % kBlock;
    if (part > 0) {
        std::memcpy(padded, ctx->aad_part, part);
        std::memset(padded + part, 0, kBlock - part);
        polyval(ctx, s, padded, kBlock);
    }
    const size_t whole = len & ~(kBlock - 1);
    if (whole > 0) polyval(ctx, s, plaintext, whole);
    if (len > whole) {
        std::memset(padded, 0, kBlock);
        std::memcpy(padded, plaintext + whole, len - whole);
        polyval(ctx, s, padded, kBlock);
    }
    vnr::store_le64(lengths, static_cast<uint64_t>(ctx->aad_len) * 8);
    vnr::store_le64(lengths + 8, static_cast<uint64_t>(len) * 8);
    polyval(ctx, s, lengths, kBlock);
    for (size_t i = 0; i < kNonce; ++i) s[i] ^= ctx->nonce[i];
    s[15] &= 0x7f;
    ctx->aes->encrypt(s, ctx->tag, &ctx->ks_enc);
    VELNOR_wipe(padded, sizeof padded);
    VELNOR_wipe(s, sizeof s);
}

void drop_aad(PROV_AES_GCM_SIV_CTX *ctx) {
    ctx->aad_len = 0;
    std::memset(ctx->aad_acc, 0, kBlock);
    VELNOR_wipe(ctx->aad_part, kBlock);
}

// More additional data: the held-back partial block filled first, whole
// blocks hashed, the rest held back.
int add_aad(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char *in, size_t len) {
    if (len > SIZE_MAX - ctx->aad_len) return 0;
    size_t part = ctx->aad_len % kBlock;
    ctx->aad_len += len;
    if (part > 0) {
        const size_t take = len < kBlock - part ? len : kBlock - part;
        std::memcpy(ctx->aad_part + part, in, take);
        in += take;
        len -= take;
        part += take;
        if (part < kBlock) return 1;
        polyval(ctx, ctx->aad_acc, ctx->aad_part, kBlock);
    }
    const size_t whole = len & ~(kBlock - 1);
    if (whole > 0) polyval(ctx, ctx->aad_acc, in, whole);
    std::memcpy(ctx->aad_part, in + whole, len - whole);
    return 1;
}

int aes_gcm_siv_cipher_step(PROV_AES_GCM_SIV_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    if (in == nullptr) {
        // A message of additional data only is sealed or opened here as an
        // empty plaintext, so its tag is made or checked all the same.
        unsigned char none[1] = {0};
        if (!ctx->message_done && !aes_gcm_siv_cipher_step(ctx, none, none, 0)) return 0;
        ctx->ended = 1;
        if (ctx->enc) return ctx->generated_tag;
        return ctx->generated_tag && ctx->have_user_tag &&
               CRYPTO_compare_const_time(ctx->tag, ctx->user_tag, kTag) == 0;
    }
    if (!ctx->keys_derived) return 0;
    if (ctx->ended) {
        drop_aad(ctx);
        ctx->generated_tag = 0;
        ctx->message_done = 0;
        ctx->ended = 0;
    }
    if (out == nullptr) {
        // The tag is over the additional data before the plaintext (RFC
        // 8452 section 4): none is taken once the message went through.
        if (ctx->message_done) {
            PROV_RAISE(PROV_R_UPDATE_CALL_OUT_OF_ORDER);
            return 0;
        }
        // An empty piece adds nothing: the additional data is one string
        // (RFC 8452 section 4), and what was collected stays under the tag.
        if (len == 0) return 1;
        return add_aad(ctx, in, len);
    }
    ctx->generated_tag = 0;
    ctx->message_done = 1;
    unsigned char counter[kBlock];
    if (ctx->enc) {
        if (ctx->used_enc && !ctx->speed) return 0;
        aes_gcm_siv_tag(ctx, in, len);
        initial_counter(counter, ctx->tag);
        aes_gcm_siv_ctr32(ctx, counter, out, in, len);
        ctx->used_enc = 1;
    } else {
        if (ctx->used_dec && !ctx->speed) return 0;
        initial_counter(counter, ctx->user_tag);
        aes_gcm_siv_ctr32(ctx, counter, out, in, len);
        aes_gcm_siv_tag(ctx, out, len);
        ctx->used_dec = 1;
    }
    ctx->generated_tag = 1;
    return 1;
}

int aes_gcm_siv_set_ctx_params(void *vctx, const VNR_PARAM params[]);

int aes_gcm_siv_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                     const VNR_PARAM params[], int enc) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->enc = enc ? 1 : 0;
    if (key != nullptr) {
        if (keylen != ctx->key_len) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        schedule_kgk(ctx, key);
        ctx->key_set = 1;
    }
    if (iv != nullptr) {
        if (ivlen != kNonce) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        std::memcpy(ctx->nonce, iv, kNonce);
    }
    // A new message: the additional data of the previous one does not
    // carry over into its tag.
    drop_aad(ctx);
    ctx->generated_tag = 0;
    ctx->message_done = 0;
    ctx->ended = 0;
    if (ctx->key_set) aes_gcm_siv_initkey(ctx);
    return aes_gcm_siv_set_ctx_params(vctx, params);
}

int aes_gcm_siv_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                      const VNR_PARAM params[]) {
    return aes_gcm_siv_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int aes_gcm_siv_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                      const VNR_PARAM params[]) {
    return aes_gcm_siv_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Without a key the message keys would be derived from an all-zero one.
bool key_ready(const PROV_AES_GCM_SIV_CTX *ctx) {
    if (ctx->key_set) return true;
    PROV_RAISE(PROV_R_NO_KEY_SET);
    return false;
}

int aes_gcm_siv_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                       size_t inl) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !key_ready(ctx)) return 0;
    if (out != nullptr && outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!aes_gcm_siv_cipher_step(ctx, out, in, inl)) return 0;
    if (outl != nullptr) *outl = in == nullptr ? 0 : inl;
    return 1;
}

int aes_gcm_siv_stream_final(void *vctx, unsigned char *, size_t *outl, size_t) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !key_ready(ctx)) return 0;
    if (!aes_gcm_siv_cipher_step(ctx, nullptr, nullptr, 0)) return 0;
    if (outl != nullptr) *outl = 0;
    return 1;
}

int aes_gcm_siv_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    return vnr_siv_get_ctx_params(params, ctx->enc && ctx->generated_tag, ctx->tag, kTag, ctx->key_len);
}

int aes_gcm_siv_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    // One walk by the names' numbers: setting the tag before each open
    // compares no strings.
    using vnr_siv::siv_p;
    const auto f = vnr::pick(params, vnr_siv::kSivDesc);
    // The nonce is 96 bits (RFC 8452 section 4).
    if (!vnr_cipher_fixed_length_entry(f[siv_p::ivlen], kNonce, PROV_R_INVALID_IV_LENGTH)) return 0;
    const VNR_PARAM *p = f[siv_p::tag];
    if (p != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING || p->data_size != kTag) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (!ctx->enc) {
            std::memcpy(ctx->user_tag, p->data, kTag);
            ctx->have_user_tag = 1;
        }
    }
    if (f[siv_p::speed] != nullptr) {
        unsigned int speed = 0;
        bool present = false;
        if (!vnr_siv_get_speed(f[siv_p::speed], &speed, &present)) return 0;
        ctx->speed = speed != 0;
    }
    return vnr_siv_check_keylen(f[siv_p::keylen], ctx->key_len, true);
}

void aes_gcm_siv_freectx(void *vctx) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (ctx == nullptr) return;
    VNR_clear_free(ctx, sizeof(*ctx));
}

void *aes_gcm_siv_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const PROV_AES_GCM_SIV_CTX *in = static_cast<const PROV_AES_GCM_SIV_CTX *>(vctx);
    PROV_AES_GCM_SIV_CTX *ret = static_cast<PROV_AES_GCM_SIV_CTX *>(VNR_alloc(sizeof(*ret)));
    if (ret == nullptr) return nullptr;
    *ret = *in;
    return ret;
}

template <size_t Kbits>
void *aes_gcm_siv_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(VNR_zalloc(sizeof(PROV_AES_GCM_SIV_CTX)));
    if (ctx == nullptr) return nullptr;
    ctx->key_len = Kbits / 8;
    ctx->provctx = provctx;
    return ctx;
}

template <size_t Kbits>
int aes_gcm_siv_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, PROV_CIPH_GCM_SIV_MODE,
                                         PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV, Kbits, 8, 96);
}

}  // namespace

#define VNR_AES_GCM_SIV_TABLE(kbits)                                                                      \
    const VNR_DISPATCH vnr_aes_##kbits##_gcm_siv_functions[] = {                                          \
        VNR_FN(CIPHER_NEWCTX, aes_gcm_siv_newctx<kbits>),                                                 \
        VNR_FN(CIPHER_FREECTX, aes_gcm_siv_freectx),                                                      \
        VNR_FN(CIPHER_DUPCTX, aes_gcm_siv_dupctx),                                                        \
        VNR_FN(CIPHER_ENCRYPT_INIT, aes_gcm_siv_einit),                                                   \
        VNR_FN(CIPHER_DECRYPT_INIT, aes_gcm_siv_dinit),                                                   \
        VNR_FN(CIPHER_UPDATE, aes_gcm_siv_cipher),                                                        \
        VNR_FN(CIPHER_FINAL, aes_gcm_siv_stream_final),                                                   \
        VNR_FN(CIPHER_CIPHER, aes_gcm_siv_cipher),                                                        \
        VNR_FN(CIPHER_GET_PARAMS, aes_gcm_siv_get_params<kbits>),                                         \
        VNR_FN(CIPHER_GET_CTX_PARAMS, aes_gcm_siv_get_ctx_params),                                        \
        VNR_FN(CIPHER_SET_CTX_PARAMS, aes_gcm_siv_set_ctx_params),                                        \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                               \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_siv_gettable_ctx_params),                                  \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_siv_settable_ctx_params),                                  \
        {0, nullptr}};

VNR_AES_GCM_SIV_TABLE(128)
VNR_AES_GCM_SIV_TABLE(192)
VNR_AES_GCM_SIV_TABLE(256)

// The generic provider cipher context: initialisation with a key as bytes
// or as an opaque key, block-mode update and final with PKCS#7 padding and
// the in-place TLS record path, stream-mode update and final, the one-shot
// cipher call, the algorithm parameters and the context parameters.

#include "ciphercommon.h"

#include "internal/skeymgmt.h"
#include "internal/area.h"
#include "dravik/crypto.h"
#include "internal/counter_block.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/proverr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

constexpr unsigned int kSsl3Version = 0x0300;

// ---- parameter lists --------------------------------------------------------

using vnr_cipher_list::kEnd;
using vnr_cipher_list::param;

// The algorithm parameters, in the order listed; the getter answers them in
// its own order.
enum class alg_p { mode, keylen, ivlen, blocksize, aead, custom_iv, cts, tls_multi, has_randkey };
constexpr vnr::param_desc<alg_p> kAlgParams[] = {
    vnr::pd(alg_p::mode, "mode", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(alg_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(alg_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(alg_p::blocksize, "blocksize", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(alg_p::aead, "aead", VNR_PARAM_INTEGER),
    vnr::pd(alg_p::custom_iv, "custom-iv", VNR_PARAM_INTEGER),
    vnr::pd(alg_p::cts, "cts", VNR_PARAM_INTEGER),
    vnr::pd(alg_p::tls_multi, "tls-multi", VNR_PARAM_INTEGER),
    vnr::pd(alg_p::has_randkey, "has-randkey", VNR_PARAM_INTEGER),
};
static_assert(vnr::param_table_ok(kAlgParams));
constexpr auto kGettableParams = vnr::param_list<kAlgParams, ~0u, VNR_PARAM_UNSET>();

using vnr_cipher_list::get_p;
using vnr_cipher_list::kGetParams;
using vnr_cipher_list::kSetParams;
using vnr_cipher_list::set_p;
constexpr auto kGettableCtxParams = vnr::param_list<kGetParams, vnr_cipher_list::kGenericGet, VNR_PARAM_UNSET>();
constexpr auto kSettableCtxParams = vnr::param_list<kSetParams, vnr_cipher_list::kGenericSet, VNR_PARAM_UNSET>();
constexpr auto kVarKeylenSettableCtxParams =
    vnr::param_list<kSetParams, vnr_cipher_list::kVarKeylenSet, VNR_PARAM_UNSET>();
using set_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kSetParams));

// The two fixed lengths alone, for the ciphers whose own setters compare
// them.
enum class fixed_p { ivlen, keylen };
constexpr vnr::param_desc<fixed_p> kFixedParams[] = {
    vnr::pd(fixed_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, 0),
    vnr::pd(fixed_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, 0),
};
static_assert(vnr::param_table_ok(kFixedParams));

using vnr_cipher_list::kAeadDesc;
constexpr auto kAeadGettableCtxParams = vnr::param_list<kAeadDesc, vnr_cipher_list::kAeadGet, VNR_PARAM_UNSET>();
constexpr auto kAeadSettableCtxParams = vnr::param_list<kAeadDesc, vnr_cipher_list::kAeadSet, VNR_PARAM_UNSET>();

inline PROV_CIPHER_CTX *as_ctx(void *vctx) { return static_cast<PROV_CIPHER_CTX *>(vctx); }

#if defined(__x86_64__)
// An IV of N (12 or 16) bytes read in the pieces a record layer writes a
// new one in (a 32- or 64-bit sequence number in the last bytes, or the
// whole IV): 8 bytes, then 4 and 4, as one vector, zero past a 12-byte IV.
// A wider read across a fresh 4-byte store cannot be served from that
// store, and waits until every instruction before it has retired; the
// library copy of a length it does not know reads overlapping 8-byte
// words, the second across that store.  Kept as one 16-byte store, which
// every later read of the IV within it is served from.
template <size_t N>
[[gnu::always_inline]] inline void keep_iv(PROV_CIPHER_CTX *ctx, const unsigned char *iv) {
    static_assert(N == 12 || N == 16);
    uint64_t a;
    uint32_t b, c = 0;
    std::memcpy(&a, iv, 8);
    std::memcpy(&b, iv + 8, 4);
    if constexpr (N == 16) std::memcpy(&c, iv + 12, 4);
    const __m128i v = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                         _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(b)),
                                                            _mm_cvtsi32_si128(static_cast<int>(c))));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->iv), v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->oiv), v);
}
#endif

// A 16-byte IV into the chaining value and the IV kept, read once: the
// caller's bytes may alias the context as far as the compiler knows, so two
// copies would read them twice, and a read of bytes the caller has just
// stored one by one waits for those stores.  On x86-64 the read is made in
// the pieces a record layer writes a new IV in (keep_iv): in CTR, XTS and
// CBC encryption the IV starts the message's AES chain, and a read that
// waits would keep one message's rounds from running beside the previous
// one's.
[[gnu::always_inline]] inline void copy_iv16(PROV_CIPHER_CTX *ctx, const unsigned char *iv) {
#if defined(__x86_64__)
    keep_iv<16>(ctx, iv);
#else
    unsigned char v[16];
    std::memcpy(v, iv, 16);
    std::memcpy(ctx->iv, v, 16);
    std::memcpy(ctx->oiv, v, 16);
#endif
}

// The final's nothing-to-do byte as the context now stands: the generic
// final's own tests (vnr_cipher_generic_block_final, _stream_final) for
// returning 1 with nothing written.
[[gnu::always_inline]] inline void set_final_idle(PROV_CIPHER_CTX *ctx) {
    ctx->final_idle = static_cast<unsigned char>(ctx->key_set & ctx->final_idle_base & (ctx->bufsz == 0 ? 1u : 0u));
}

// The update's lean cases as the context's fields now stand, for both
// directions: a re-init without a key switches to one of them as it sets
// key_set (cipher_generic_init_internal).  The final's byte with them.
void set_lean(PROV_CIPHER_CTX *ctx) {
    unsigned char both = kLeanNone;
    if (ctx->tlsversion == 0 && ctx->hw != nullptr) {
        if (ctx->blocksize == 16 && ctx->hw->cipher == vnr_cipher_hw_generic_cbc && ctx->stream.cbc != nullptr)
            both = kLeanCbc;
        else if (ctx->blocksize == 16 && ctx->hw->cipher == vnr_cipher_hw_generic_ecb && ctx->stream.ecb != nullptr)
            both = kLeanEcb;
        else if (ctx->hw->cipher == vnr_cipher_hw_generic_ctr && ctx->stream.ctr != nullptr)
            both = kLeanCtr;
    }
    for (unsigned int d = 0; d < 2; d++) {
        const bool key = ctx->key_dir_made ? d == ctx->key_enc : ctx->key_set != 0;
        // A padded decryption holds back its last block.
        const bool held_back = d == 0 && (both == kLeanCbc || both == kLeanEcb) && ctx->pad;
        ctx->lean[d] = key && !held_back ? both : static_cast<unsigned char>(kLeanNone);
    }
    const bool block_final = ctx->mode == EVP_CIPH_ECB_MODE || ctx->mode == EVP_CIPH_CBC_MODE;
    ctx->final_idle_base = !block_final || (ctx->tlsversion == 0 && !ctx->pad);
    set_final_idle(ctx);
}

// The init's steps after the record layer's case: the IV and key as given,
// then the parameters.  Its refusal names the init, as when it was part of
// it.
[[gnu::always_inline]] inline int init_rest_steps(PROV_CIPHER_CTX *ctx, const unsigned char *key, size_t keylen,
                                                  const unsigned char *iv, size_t ivlen, const VNR_PARAM params[]) {
    if (iv != nullptr && ctx->mode != EVP_CIPH_ECB_MODE) {
        if (!vnr_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    } else if (iv == nullptr && ctx->iv_set &&
               (ctx->mode == EVP_CIPH_CBC_MODE || ctx->mode == EVP_CIPH_CFB_MODE || ctx->mode == EVP_CIPH_OFB_MODE)) {
        // A re-initialisation without IV restarts from the IV last given;
        // a counter continues.
        std::memcpy(ctx->iv, ctx->oiv, ctx->ivlen);
    }
    if (key != nullptr) {
        if (ctx->variable_keylength) {
            ctx->keylen = keylen;
        } else if (keylen != ctx->keylen) {
            VNR_RAISE_IN("cipher_generic_init_internal", ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!ctx->hw->init(ctx, key, ctx->keylen)) return 0;
        ctx->key_set = 1;
        ctx->key_dir_made = ctx->key_dir_bound;
        ctx->key_enc = ctx->enc;
    }
    return vnr_cipher_generic_set_ctx_params(ctx, params);
}

// init_rest_steps, the update's lean cases worked out again after them
// whatever their verdict (a failed step may have changed the key).
[[gnu::noinline]] int init_rest(PROV_CIPHER_CTX *ctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                                size_t ivlen, const VNR_PARAM params[]) {
    const int ret = init_rest_steps(ctx, key, keylen, iv, ivlen, params);
    set_lean(ctx);
    return ret;
}

// What every init does first: the buffered and counted state reset and the
// direction set, each flag in a byte of its own (stored alone, no word of
// flags read and written back).
[[gnu::always_inline]] inline void init_start(PROV_CIPHER_CTX *ctx, int enc) {
    ctx->num = 0;
    ctx->bufsz = 0;
    ctx->updated = 0;
    ctx->enc = enc ? 1 : 0;
}

// An init without a key: the schedule kept must serve the direction now
// set, as a decryption schedule run to encrypt (or the reverse) would give
// wrong bytes, so the updates are refused until a key is given.  The
// final's byte goes to 0 with the key; it is left at 0 where it could now
// be 1 (the block final's own case puts it back).
[[gnu::always_inline]] inline void keyless_direction(PROV_CIPHER_CTX *ctx) {
    if (ctx->key_dir_made) {
        ctx->key_set = ctx->enc == ctx->key_enc;
        if (!ctx->key_set) ctx->final_idle = 0;
    }
}

// An IV of another length than 16 bytes (none in ECB), out of line: the
// 16-byte case keeps no frame for its copies.
[[gnu::noinline]] void keep_other_iv(PROV_CIPHER_CTX *ctx, const unsigned char *iv) {
    if (ctx->mode == EVP_CIPH_ECB_MODE) return;
    ctx->iv_set = 1;
    std::memcpy(ctx->iv, iv, ctx->ivlen);
    std::memcpy(ctx->oiv, iv, ctx->ivlen);
}

// A re-init with a new IV and nothing else, the IV of the context's own
// length (the front end's IV-only entry, or the case below): the key
// schedule, padding and mode functions stay, and the IV is taken as
// init_rest takes it.  It touches the context alone.
[[gnu::always_inline]] inline void iv_reinit(PROV_CIPHER_CTX *ctx, const unsigned char *iv, int enc) {
    init_start(ctx, enc);
    keyless_direction(ctx);
    if (ctx->ivlen != 16) [[unlikely]]
        return keep_other_iv(ctx, iv);
    ctx->iv_set = 1;
    copy_iv16(ctx, iv);
}

[[gnu::always_inline]] inline int cipher_generic_init_internal(PROV_CIPHER_CTX *ctx, const unsigned char *key,
                                                               size_t keylen, const unsigned char *iv, size_t ivlen,
                                                               const VNR_PARAM params[], int enc) {
    // A record layer's re-init: a new 16-byte IV and nothing else.  The
    // steps are those of the general form below, the running check taken
    // first.
    if (key == nullptr && params == nullptr && iv != nullptr && ivlen == 16 && ctx->ivlen == 16 &&
        ctx->mode != EVP_CIPH_ECB_MODE && vnr_prov_is_running(nullptr)) [[likely]] {
        iv_reinit(ctx, iv, enc);
        return 1;
    }
    init_start(ctx, enc);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (key == nullptr) keyless_direction(ctx);
    return init_rest(ctx, key, keylen, iv, ivlen, params);
}

int skey_init(void *vctx, void *skeydata, const unsigned char *iv, size_t ivlen, const VNR_PARAM params[], int enc) {
    const PROV_SKEY *key = static_cast<const PROV_SKEY *>(skeydata);
    if (key == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    return cipher_generic_init_internal(as_ctx(vctx), key->data, key->length, iv, ivlen, params, enc);
}

// An IV goes out as a pointer into the context when the caller asks for a
// pointer, as a copy otherwise.
int set_iv_param(VNR_PARAM *p, const unsigned char *iv, size_t len) {
    if (p->data_type == VNR_PARAM_OCTET_PTR) return VNR_PARAM_set_octet_ptr(p, iv, len);
    return VNR_PARAM_set_octet_string(p, iv, len);
}

}  // namespace

void vnr_cipher_generic_initkey(void *vctx, size_t kbits, size_t blkbits, size_t ivbits, unsigned int mode,
                                uint64_t flags, const PROV_CIPHER_HW *hw, void *provctx) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (flags & PROV_CIPHER_FLAG_INVERSE_CIPHER) ctx->inverse_cipher = 1;
    if (flags & PROV_CIPHER_FLAG_VARIABLE_LENGTH) ctx->variable_keylength = 1;
    ctx->pad = 1;
    ctx->keylen = kbits / 8;
    ctx->ivlen = ivbits / 8;
    ctx->hw = hw;
    ctx->mode = mode;
    ctx->blocksize = blkbits / 8;
    if (provctx != nullptr) ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
}

int vnr_cipher_generic_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]) {
    return cipher_generic_init_internal(as_ctx(vctx), key, keylen, iv, ivlen, params, 1);
}

int vnr_cipher_generic_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]) {
    return cipher_generic_init_internal(as_ctx(vctx), key, keylen, iv, ivlen, params, 0);
}

int vnr_cipher_generic_iv_init(void *vctx, const unsigned char *iv, int enc) {
    iv_reinit(as_ctx(vctx), iv, enc);
    return 1;
}

int vnr_cipher_generic_skey_einit(void *vctx, void *skeydata, const unsigned char *iv, size_t ivlen,
                                  const VNR_PARAM params[]) {
    return skey_init(vctx, skeydata, iv, ivlen, params, 1);
}

int vnr_cipher_generic_skey_dinit(void *vctx, void *skeydata, const unsigned char *iv, size_t ivlen,
                                  const VNR_PARAM params[]) {
    return skey_init(vctx, skeydata, iv, ivlen, params, 0);
}

int vnr_cipher_generic_initiv(PROV_CIPHER_CTX *ctx, const unsigned char *iv, size_t ivlen) {
    if (ivlen != ctx->ivlen || ivlen > sizeof(ctx->iv)) {
        PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
        return 0;
    }
    ctx->iv_set = 1;
    if (ivlen == 16) {
        copy_iv16(ctx, iv);
#if defined(__x86_64__)
    } else if (ivlen == 12) {
        // The usual AEAD nonce, its last four bytes zero.
        keep_iv<12>(ctx, iv);
#endif
    } else {
        std::memcpy(ctx->iv, iv, ivlen);
        std::memcpy(ctx->oiv, iv, ivlen);
    }
    return 1;
}

void vnr_cipher_generic_release_tlsmac(PROV_CIPHER_CTX *ctx) {
    if (ctx == nullptr) return;
    if (ctx->alloced) {
        VNR_free(ctx->tlsmac);
        ctx->alloced = 0;
    }
    ctx->tlsmac = nullptr;
}

int vnr_cipher_generic_dup_tlsmac(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src) {
    if (!src->alloced) return 1;
    dst->tlsmac = static_cast<unsigned char *>(VNR_alloc(src->tlsmacsize));
    if (dst->tlsmac == nullptr) {
        dst->alloced = 0;
        return 0;
    }
    std::memcpy(dst->tlsmac, src->tlsmac, src->tlsmacsize);
    return 1;
}

int vnr_cipher_check_buffers(const unsigned char *out, const unsigned char *in, size_t inl) {
    if (inl == 0) return 1;
    if (in == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (out == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER, 0);
    return 1;
}

namespace {

constexpr const char *kBlockUpdate = "vnr_cipher_generic_block_update";

// The block update's general steps (buffered bytes, the TLS record, the
// held-back block of a padded decryption): the entry point takes whole
// blocks itself and comes here for the rest.  The refusals name the entry
// point, as when this was part of it.
[[gnu::noinline]] int block_update_rest(PROV_CIPHER_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize,
                                        const unsigned char *in, size_t inl) {
    const size_t blksz = ctx->blocksize;
    if (!vnr_cipher_check_buffers(out, in, inl)) return 0;
    if (ctx->tlsversion > 0) {
        // One whole record per call, in place.
        if (in == nullptr || in != out || outsize < inl || !ctx->pad) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        if (ctx->enc) {
            const size_t padnum = blksz - (inl % blksz);
            if (outsize - inl < padnum || padnum > 256) {
                VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
                return 0;
            }
            const unsigned char padval = static_cast<unsigned char>(padnum - 1);
            if (ctx->tlsversion == kSsl3Version) {
                // SSL 3.0: zero padding, then the length byte.
                std::memset(out + inl, 0, padnum - 1);
                out[inl + padnum - 1] = padval;
            } else {
                std::memset(out + inl, padval, padnum);
            }
            inl += padnum;
        }
        if (inl % blksz != 0) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        if (!ctx->hw->cipher(ctx, out, in, inl)) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        vnr_cipher_generic_release_tlsmac(ctx);
        *outl = inl;
        if (!ctx->enc && !vnr_cipher_tlsunpadblock(ctx->libctx, ctx->tlsversion, out, outl, blksz, &ctx->tlsmac,
                                                   &ctx->alloced, ctx->tlsmacsize, 0)) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        return 1;
    }

    size_t outlint = 0, nextblocks;
    // Output over input shifted by the buffered bytes would overwrite input
    // not yet read: only the aligned form (out + bufsz == in) is taken.  The
    // buffered block goes to out[0, blksz) once the input has topped it up,
    // so it must not cover input read after that either: a decryption's
    // held-back block, written in place over the next block's input before
    // that was read, gave that block's plaintext from its own output.
    if (ctx->bufsz != 0 && inl != 0) {
        const size_t fill = ctx->bufsz == blksz ? 0 : std::min(blksz - ctx->bufsz, inl);
        const auto o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in) + fill;
        const bool block_over_unread = ctx->bufsz + inl >= blksz && fill < inl && o < i + (inl - fill) && i < o + blksz;
        if (block_over_unread || vnr_is_partially_overlapping(out + ctx->bufsz, in, inl)) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
            return 0;
        }
    }
    if (ctx->bufsz != 0)
        nextblocks = vnr_cipher_fillblock(ctx->buf, &ctx->bufsz, blksz, &in, &inl);
    else
        nextblocks = inl & ~(blksz - 1);
    // A full buffer goes out, unless it may be the last block of a padded
    // decryption, which waits for the final call.
    if (ctx->bufsz == blksz && (ctx->enc || inl > 0 || !ctx->pad)) {
        if (outsize < blksz) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        // A decryption's held-back block goes out once the padding is
        // turned off, even on an update of no data: it needs an output, as
        // the final's block does.
        if (out == nullptr) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER);
            return 0;
        }
        if (!ctx->hw->cipher(ctx, out, ctx->buf, blksz)) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        ctx->bufsz = 0;
        outlint = blksz;
        out += blksz;
    }
    if (nextblocks > 0) {
        if (!ctx->enc && ctx->pad && nextblocks == inl) {
            if (inl < blksz) {
                VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
                return 0;
            }
            nextblocks -= blksz;
        }
        outlint += nextblocks;
        if (outsize < outlint) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (nextblocks > 0 && out == nullptr) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER);
            return 0;
        }
    }
    if (nextblocks > 0) {
        if (!ctx->hw->cipher(ctx, out, in, nextblocks)) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        in += nextblocks;
        inl -= nextblocks;
    }
    if (inl != 0 && !vnr_cipher_trailingdata(ctx->buf, &ctx->bufsz, blksz, &in, &inl)) return 0;
    *outl = outlint;
    return 1;
}

// The block update past a record layer's lean case: the key check, whole
// blocks straight to the mode, then the general steps.  Kept out of the
// entry point so that its lean case saves no register.
[[gnu::noinline]] int block_update_general(PROV_CIPHER_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize,
                                           const unsigned char *in, size_t inl) {
    const size_t blksz = ctx->blocksize;
    if (!ctx->key_set) {
        VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    // Whole blocks with nothing buffered and no block held back for the
    // padding: straight to the mode, as block_update_rest would go.
    if (ctx->bufsz == 0 && ctx->tlsversion == 0 && inl != 0 && (inl & (blksz - 1)) == 0 && outsize >= inl &&
        (ctx->enc || !ctx->pad) && in != nullptr && out != nullptr) {
        // The generic CBC step with the core's whole-run function is that
        // function's call: made here, one frame fewer.
        if (ctx->hw->cipher == vnr_cipher_hw_generic_cbc && ctx->stream.cbc != nullptr) {
            ctx->stream.cbc(in, out, inl, ctx->ks, ctx->iv, ctx->enc);
        } else if (!ctx->hw->cipher(ctx, out, in, inl)) {
            VNR_RAISE_IN(kBlockUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        *outl = inl;
        return 1;
    }
    const int ret = block_update_rest(ctx, out, outl, outsize, in, inl);
    set_final_idle(ctx);
    return ret;
}

}  // namespace

namespace {

// The block update's lean case: a record layer's whole blocks, the core's
// CBC or ECB run and nothing else.  The count is stored first (the run
// cannot fail), so that nothing of the caller's frame is needed after the
// run.
template <typename N>
[[gnu::always_inline]] inline bool block_lean(PROV_CIPHER_CTX *ctx, unsigned char *out, N *outl,
                                              const unsigned char *in, size_t inl) {
    const unsigned int enc = ctx->enc;
    const unsigned char kind = ctx->lean[enc];
    if ((kind != kLeanCbc && kind != kLeanEcb) || ctx->bufsz != 0 || inl == 0 || (inl & 15) != 0 ||
        in == nullptr || out == nullptr)
        return false;
    *outl = static_cast<N>(inl);
    if (kind == kLeanCbc)
        ctx->stream.cbc(in, out, inl, ctx->ks, ctx->iv, static_cast<int>(enc));
    else
        ctx->stream.ecb(in, out, inl, ctx->ks, static_cast<int>(enc));
    return true;
}

}  // namespace

int vnr_cipher_generic_block_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                    const unsigned char *in, size_t inl) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (outsize >= inl && block_lean(ctx, out, outl, in, inl)) [[likely]]
        return 1;
    return block_update_general(ctx, out, outl, outsize, in, inl);
}

namespace {

constexpr const char *kBlockFinal = "vnr_cipher_generic_block_final";

// The block final's steps with a padding or bytes buffered: the entry point
// takes the case of neither itself and comes here for the rest.  The
// refusals name the entry point, as when this was part of it.
[[gnu::noinline]] int block_final_rest(PROV_CIPHER_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize) {
    const size_t blksz = ctx->blocksize;
#define PROV_RAISE_FINAL(reason)                              \
    do {                                                      \
        VNR_RAISE_IN(kBlockFinal, ERR_LIB_PROV, (reason));    \
        return 0;                                             \
    } while (0)
    if (!ctx->key_set) PROV_RAISE_FINAL(PROV_R_NO_KEY_SET);
    // TLS records are never finalised.
    if (ctx->tlsversion > 0) PROV_RAISE_FINAL(PROV_R_CIPHER_OPERATION_FAILED);
    if (ctx->bufsz == 0 && !ctx->pad) {
        *outl = 0;
        return 1;
    }
    if (ctx->enc) {
        if (ctx->pad) {
            vnr_cipher_padblock(ctx->buf, &ctx->bufsz, blksz);
        } else if (ctx->bufsz == 0) {
            *outl = 0;
            return 1;
        } else if (ctx->bufsz != blksz) {
            PROV_RAISE_FINAL(PROV_R_WRONG_FINAL_BLOCK_LENGTH);
        }
        if (outsize < blksz) PROV_RAISE_FINAL(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        if (out == nullptr) PROV_RAISE_FINAL(PROV_R_NULL_OUTPUT_BUFFER);
        if (!ctx->hw->cipher(ctx, out, ctx->buf, blksz)) PROV_RAISE_FINAL(PROV_R_CIPHER_OPERATION_FAILED);
        ctx->bufsz = 0;
        *outl = blksz;
        return 1;
    }
    if (ctx->bufsz != blksz) {
        if (ctx->bufsz == 0 && !ctx->pad) {
            *outl = 0;
            return 1;
        }
        PROV_RAISE_FINAL(PROV_R_WRONG_FINAL_BLOCK_LENGTH);
    }
    if (!ctx->hw->cipher(ctx, ctx->buf, ctx->buf, blksz)) PROV_RAISE_FINAL(PROV_R_CIPHER_OPERATION_FAILED);
    if (ctx->pad && !vnr_cipher_unpadblock(ctx->buf, &ctx->bufsz, blksz)) return 0;
    if (outsize < ctx->bufsz) PROV_RAISE_FINAL(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    if (out == nullptr && ctx->bufsz != 0) PROV_RAISE_FINAL(PROV_R_NULL_OUTPUT_BUFFER);
    if (ctx->bufsz != 0) std::memcpy(out, ctx->buf, ctx->bufsz);
    *outl = ctx->bufsz;
    ctx->bufsz = 0;
    return 1;
}
#undef PROV_RAISE_FINAL

}  // namespace

int vnr_cipher_generic_block_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    // Nothing buffered and no padding (a record layer's whole blocks):
    // nothing to do in either direction.
    if (ctx->key_set && ctx->tlsversion == 0 && ctx->bufsz == 0 && !ctx->pad) {
        ctx->final_idle = 1;
        *outl = 0;
        return 1;
    }
    const int ret = block_final_rest(ctx, out, outl, outsize);
    set_final_idle(ctx);
    return ret;
}

const unsigned char *vnr_cipher_generic_final_idle(void *vctx) { return &as_ctx(vctx)->final_idle; }

[[gnu::cold, gnu::noinline]] int vnr_cipher_update_count_refused() {
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
}

// Kept out of line: the lean cases that come here save no register for it.
[[gnu::noinline]] int vnr_cipher_update_int_in_area(vnr_cipher_update_size_fn update, void *vctx, unsigned char *out,
                                                   int *outl, const unsigned char *in, int inl, void *area) {
    const size_t block = as_ctx(vctx)->blocksize;
    return vnr_cipher_in_area(area, [&] { return vnr_cipher_update_counted(update, block, vctx, out, outl, in, inl); });
}

int vnr_cipher_generic_block_update_area(void *area, void *vctx, unsigned char *out, int *outl,
                                         const unsigned char *in, int inl) {
    // The front end's room (the input and a block) always passes the
    // lean case's room test.
    if (block_lean(as_ctx(vctx), out, outl, in, static_cast<size_t>(inl))) [[likely]]
        return 1;
    return vnr_cipher_update_int_in_area(vnr_cipher_generic_block_update, vctx, out, outl, in, inl, area);
}

int vnr_cipher_generic_block_update_int(void *vctx, unsigned char *out, int *outl, const unsigned char *in,
                                        int inl) {
    return vnr_cipher_generic_block_update_area(nullptr, vctx, out, outl, in, inl);
}

namespace {

// The generic CTR step: a 32-bit counter function where the path has one.
// Whole blocks from a block boundary whose 32-bit counter does not wrap
// (a short record's usual case): the counter function's run and the
// counter's advance, as CRYPTO_ctr128_encrypt_ctr32 makes them, without
// its frame.  False, with nothing done, in every other case.  The count
// (where asked) and the advanced counter are stored before the run, which
// is given a copy of the block it starts from, so that a caller needs
// nothing of its frame after the run and saves no register for it.
//
// Lean is the update's lean case, whose byte (set_lean) already says that
// the counter function is there, and which always asks for the count; it
// leaves an empty input to the general form (one test for both bounds:
// blocks - 1 wraps to the largest value when there are none).
[[gnu::always_inline]] inline void ctr_run(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in,
                                           size_t blocks, uint32_t c) {
    unsigned char start[16];
    std::memcpy(start, dat->iv, 16);
    vnr::store_counter32(dat->iv, c + static_cast<uint32_t>(blocks));
    dat->stream.ctr(in, out, blocks, dat->ks, start);
}

template <bool Lean = false, typename N = size_t>
[[gnu::always_inline]] inline bool ctr_whole_blocks(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in,
                                                    size_t len, N *outl = nullptr) {
    if (dat->num != 0 || (len & 15) != 0 || (!Lean && dat->stream.ctr == nullptr)) return false;
    const size_t blocks = len / 16;
    const uint32_t c = vnr::load_be32(dat->iv + 12);
    if constexpr (Lean) {
        if (blocks - 1 >= uint64_t{0xffffffff} - c) return false;
        *outl = static_cast<N>(len);
        ctr_run(dat, out, in, blocks, c);
        return true;
    }
    if (blocks >= (uint64_t{1} << 32) - c) return false;
    if (outl != nullptr) *outl = static_cast<N>(len);
    if (blocks != 0) ctr_run(dat, out, in, blocks, c);
    return true;
}

[[gnu::always_inline]] inline void ctr_step(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in,
                                            size_t len) {
    if (ctr_whole_blocks(dat, out, in, len)) return;
    unsigned int num = dat->num;
    if (dat->stream.ctr != nullptr)
        CRYPTO_ctr128_encrypt_ctr32(in, out, len, dat->ks, dat->iv, dat->buf, &num, dat->stream.ctr);
    else
        CRYPTO_ctr128_encrypt(in, out, len, dat->ks, dat->iv, dat->buf, &num, dat->block);
    dat->num = num;
}

}  // namespace

int vnr_cipher_hw_generic_ctr(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    ctr_step(dat, out, in, len);
    return 1;
}

namespace {

// The stream update's every case: the entry point takes a short record's
// CTR step itself and comes here for the rest.  The refusals name the
// entry point, as when this was its body.
constexpr const char *kStreamUpdate = "vnr_cipher_generic_stream_update";

[[gnu::noinline]] int stream_update_rest(PROV_CIPHER_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize,
                                         const unsigned char *in, size_t inl) {
    if (!ctx->key_set) {
        VNR_RAISE_IN(kStreamUpdate, ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (outsize < inl) {
        VNR_RAISE_IN(kStreamUpdate, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!vnr_cipher_check_buffers(out, in, inl)) return 0;
    // The generic CTR step (which cannot fail) is taken here, one frame
    // fewer.
    if (ctx->hw->cipher == vnr_cipher_hw_generic_ctr) {
        ctr_step(ctx, out, in, inl);
    } else if (!ctx->hw->cipher(ctx, out, in, inl)) {
        VNR_RAISE_IN(kStreamUpdate, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = inl;
    if (!ctx->enc && ctx->tlsversion > 0) {
        // Trim the record: the padding and its length byte, the fixed
        // overhead, then the MAC, which stays where it is.
        if (ctx->removetlspad) {
            const size_t padnum = out[inl - 1];
            if (*outl < padnum + 1) return 0;
            *outl -= padnum + 1;
        }
        if (ctx->removetlsfixed) {
            if (*outl < ctx->removetlsfixed) return 0;
            *outl -= ctx->removetlsfixed;
        }
        if (ctx->tlsmacsize > 0) {
            if (*outl < ctx->tlsmacsize) return 0;
            ctx->tlsmac = out + *outl - ctx->tlsmacsize;
            *outl -= ctx->tlsmacsize;
        }
    }
    return 1;
}

// The stream update's lean case: whole blocks of the generic CTR step from
// a block boundary, the 32-bit counter not wrapping, outside a TLS record:
// ctr_whole_blocks's run and nothing else, the count stored by it.  No
// input at all is the general form's case too (a count of 0, nothing
// run): ctr_whole_blocks leaves it to that form.
template <typename N>
[[gnu::always_inline]] inline bool ctr_lean(PROV_CIPHER_CTX *ctx, unsigned char *out, N *outl,
                                            const unsigned char *in, size_t inl) {
    return ctx->lean[ctx->enc] == kLeanCtr && in != nullptr && out != nullptr &&
           ctr_whole_blocks<true>(ctx, out, in, inl, outl);
}

}  // namespace

int vnr_cipher_generic_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                     const unsigned char *in, size_t inl) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (outsize >= inl && ctr_lean(ctx, out, outl, in, inl)) [[likely]]
        return 1;
    return stream_update_rest(ctx, out, outl, outsize, in, inl);
}

int vnr_cipher_generic_stream_update_area(void *area, void *vctx, unsigned char *out, int *outl,
                                          const unsigned char *in, int inl) {
    // The front end's room (the input) always passes the lean case's room
    // test.
    if (ctr_lean(as_ctx(vctx), out, outl, in, static_cast<size_t>(inl))) [[likely]]
        return 1;
    return vnr_cipher_update_int_in_area(vnr_cipher_generic_stream_update, vctx, out, outl, in, inl, area);
}

int vnr_cipher_generic_stream_update_int(void *vctx, unsigned char *out, int *outl, const unsigned char *in,
                                         int inl) {
    return vnr_cipher_generic_stream_update_area(nullptr, vctx, out, outl, in, inl);
}

int vnr_cipher_generic_stream_final(void *vctx, unsigned char *, size_t *outl, size_t) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!ctx->key_set) {
        PROV_RAISE(PROV_R_NO_KEY_SET);
        return 0;
    }
    *outl = 0;
    return 1;
}

int vnr_cipher_generic_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                              size_t inl) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!ctx->key_set) {
        PROV_RAISE(PROV_R_NO_KEY_SET);
        return 0;
    }
    if (outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!vnr_cipher_check_buffers(out, in, inl)) return 0;
    if (!ctx->hw->cipher(ctx, out, in, inl)) {
        PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = inl;
    return 1;
}

namespace {

// The refusals of the parameter functions, raised as func: an entry that
// could not be written or read.  0.
int unwritable(const char *func) {
    VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
    return 0;
}
int unreadable(const char *func) {
    VNR_RAISE_IN(func, ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
    return 0;
}

}  // namespace

int vnr_cipher_generic_get_params(VNR_PARAM params[], unsigned int md, uint64_t flags, size_t kbits, size_t blkbits,
                                  size_t ivbits) {
    const auto f = vnr::pick(params, kAlgParams);
    if (f[alg_p::mode] != nullptr && !VNR_PARAM_set_uint(f[alg_p::mode], md)) return unwritable(__func__);
    // The algorithm flags, in their order.
    constexpr struct {
        alg_p tag;
        uint64_t bit;
    } kFlags[] = {{alg_p::aead, PROV_CIPHER_FLAG_AEAD},
                  {alg_p::custom_iv, PROV_CIPHER_FLAG_CUSTOM_IV},
                  {alg_p::cts, PROV_CIPHER_FLAG_CTS},
                  {alg_p::tls_multi, PROV_CIPHER_FLAG_TLS1_MULTIBLOCK},
                  {alg_p::has_randkey, PROV_CIPHER_FLAG_RAND_KEY}};
    for (const auto &fl : kFlags) {
        VNR_PARAM *p = f[fl.tag];
        if (p != nullptr && !VNR_PARAM_set_int(p, (flags & fl.bit) != 0)) return unwritable(__func__);
    }
    if (f[alg_p::keylen] != nullptr && !VNR_PARAM_set_size_t(f[alg_p::keylen], kbits / 8)) return unwritable(__func__);
    if (f[alg_p::blocksize] != nullptr && !VNR_PARAM_set_size_t(f[alg_p::blocksize], blkbits / 8))
        return unwritable(__func__);
    if (f[alg_p::ivlen] != nullptr && !VNR_PARAM_set_size_t(f[alg_p::ivlen], ivbits / 8)) return unwritable(__func__);
    return 1;
}

int vnr_cipher_generic_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    const auto f = vnr::pick(params, kGetParams);
    VNR_PARAM *p;
    if ((p = f[get_p::ivlen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->ivlen)) return unwritable(__func__);
    if ((p = f[get_p::padding]) != nullptr && !VNR_PARAM_set_uint(p, ctx->pad)) return unwritable(__func__);
    if ((p = f[get_p::iv]) != nullptr && !set_iv_param(p, ctx->oiv, ctx->ivlen)) return unwritable(__func__);
    if ((p = f[get_p::updated_iv]) != nullptr && !set_iv_param(p, ctx->iv, ctx->ivlen)) return unwritable(__func__);
    if ((p = f[get_p::num]) != nullptr && !VNR_PARAM_set_uint(p, ctx->num)) return unwritable(__func__);
    if ((p = f[get_p::keylen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->keylen)) return unwritable(__func__);
    if ((p = f[get_p::tls_mac]) != nullptr && !VNR_PARAM_set_octet_ptr(p, ctx->tlsmac, ctx->tlsmacsize))
        return unwritable(__func__);
    return 1;
}

namespace {


// The generic ciphers' IV length is the mode's and cannot be set; their key
// length can only where the cipher is of variable key length (whose own
// setter handles it).
int generic_set_ctx_params(PROV_CIPHER_CTX *ctx, const set_picked &f, bool fixed_keylen) {
    if (!vnr_cipher_fixed_length_entry(f[set_p::ivlen], ctx->ivlen, PROV_R_INVALID_IV_LENGTH)) return 0;
    if (fixed_keylen && !vnr_cipher_fixed_length_entry(f[set_p::keylen], ctx->keylen, PROV_R_INVALID_KEY_LENGTH))
        return 0;
    const VNR_PARAM *p;
    unsigned int u;
    if ((p = f[set_p::padding]) != nullptr) {
        if (!VNR_PARAM_get_uint(p, &u)) return unreadable(__func__);
        ctx->pad = u ? 1 : 0;
    }
    if ((p = f[set_p::use_bits]) != nullptr) {
        if (!VNR_PARAM_get_uint(p, &u)) return unreadable(__func__);
        ctx->use_bits = u ? 1 : 0;
    }
    if ((p = f[set_p::tls_version]) != nullptr && !VNR_PARAM_get_uint(p, &ctx->tlsversion))
        return unreadable(__func__);
    if ((p = f[set_p::tls_mac_size]) != nullptr && !VNR_PARAM_get_size_t(p, &ctx->tlsmacsize))
        return unreadable(__func__);
    if ((p = f[set_p::num]) != nullptr) {
        if (!VNR_PARAM_get_uint(p, &u)) return unreadable(__func__);
        // The position counts bytes of the current block (of the IV in the
        // stream modes, whose block size is 1): a larger one would index
        // past it.
        const size_t block = ctx->ivlen > ctx->blocksize ? ctx->ivlen : ctx->blocksize;
        if (u >= block) {
            PROV_RAISE(PROV_R_VALUE_ERROR);
            return 0;
        }
        ctx->num = u;
    }
    return 1;
}

}  // namespace

// A length entry (or null) that may only repeat the cipher's own value: 1
// when absent or equal, else 0 with the reason raised.
int vnr_cipher_fixed_length_entry(const VNR_PARAM *p, size_t len, int reason) {
    if (p == nullptr) return 1;
    size_t v = 0;
    if (!VNR_PARAM_get_size_t(p, &v)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (v != len) {
        PROV_RAISE(reason);
        return 0;
    }
    return 1;
}

int vnr_cipher_fixed_ivlen_param(const VNR_PARAM params[], size_t ivlen) {
    return vnr_cipher_fixed_length_entry(vnr::pick(params, kFixedParams)[fixed_p::ivlen], ivlen,
                                         PROV_R_INVALID_IV_LENGTH);
}

int vnr_cipher_fixed_keylen_param(const VNR_PARAM params[], size_t keylen) {
    return vnr_cipher_fixed_length_entry(vnr::pick(params, kFixedParams)[fixed_p::keylen], keylen,
                                         PROV_R_INVALID_KEY_LENGTH);
}

int vnr_cipher_generic_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    if (params == nullptr || params->key == nullptr) return 1;
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    const int ret = generic_set_ctx_params(ctx, vnr::pick(params, kSetParams), true);
    set_lean(ctx);
    return ret;
}

namespace {

// The variable key length cipher's parameters: the generic ones, then a new
// key length, which drops the key of the old one.  The caller works out
// the update's lean cases once after them, whatever their verdict.
int var_keylen_set_ctx_params_steps(PROV_CIPHER_CTX *ctx, const VNR_PARAM params[]) {
    const auto f = vnr::pick(params, kSetParams);
    if (!generic_set_ctx_params(ctx, f, false)) return 0;
    const VNR_PARAM *p = f[set_p::keylen];
    if (p == nullptr) return 1;
    size_t keylen;
    if (!VNR_PARAM_get_size_t(p, &keylen)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (ctx->keylen != keylen) {
        // A key of the old length no longer fits: one must be given again.
        ctx->keylen = keylen;
        ctx->key_set = 0;
        ctx->key_dir_made = 0;
    }
    return 1;
}

}  // namespace

int vnr_cipher_var_keylen_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = as_ctx(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    const int ret = var_keylen_set_ctx_params_steps(ctx, params);
    set_lean(ctx);
    return ret;
}

const VNR_PARAM *vnr_cipher_generic_gettable_params(void *) { return kGettableParams.data(); }
const VNR_PARAM *vnr_cipher_generic_gettable_ctx_params(void *, void *) { return kGettableCtxParams.data(); }
const VNR_PARAM *vnr_cipher_generic_settable_ctx_params(void *, void *) { return kSettableCtxParams.data(); }
const VNR_PARAM *vnr_cipher_var_keylen_settable_ctx_params(void *, void *) {
    return kVarKeylenSettableCtxParams.data();
}
const VNR_PARAM *vnr_cipher_aead_gettable_ctx_params(void *, void *) { return kAeadGettableCtxParams.data(); }
const VNR_PARAM *vnr_cipher_aead_settable_ctx_params(void *, void *) { return kAeadSettableCtxParams.data(); }

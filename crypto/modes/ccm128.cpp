// CCM over any cipher with a 16-byte block (NIST SP 800-38C, RFC 3610):
// CBC-MAC over B0, the encoded additional data and the plaintext, and CTR
// encryption from counter block 1, with counter block 0 masking the tag.
//
// The nonce block serves as B0 (flags, nonce, message length) until the
// message starts, then as the counter block (flags L - 1, the counter in
// the last eight bytes); the flags byte is restored when the message ends.
// Under an AES-NI schedule (x86-64) the nonce's call encrypts B0 as it
// reads with additional data (the flag of RFC 3610 2.2 set), the MAC's
// first step, so that its rounds run beside the calls that bring the
// data; the data's step goes on from it (a message without additional
// data has its own B0 encrypted when it starts).  A message of up to seven
// blocks goes
// through one step that runs its key stream, counter block 0 and one MAC
// block together (B0 when no additional data started the MAC, or else,
// encrypting, the first message block).
//
// Constant time: in the key and data.

#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/endian.h"
#include "ccm_x86.h"
#include "modes_local.h"

#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

using vnr::store_be32;
using vnr::store_be64;
using vnr::modes::increment_be;
using vnr::modes::xor16;

namespace {

constexpr unsigned char kAadFlag = 0x40;

inline unsigned length_field(const CCM128_CONTEXT *ctx) { return (ctx->nonce[0] & 7u) + 1; }

#if defined(__x86_64__)
// On x86-64 the nonce block changes between B0, the counter blocks and
// back as two 64-bit words in registers, read and written as one 16-byte
// load and store: the block cipher reads it whole, and a load across
// fresh byte stores waits until they have retired, which keeps one
// message's rounds from starting beside the previous message's.
inline void load_block(const CCM128_CONTEXT *ctx, uint64_t &lo, uint64_t &hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ctx->nonce));
    lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

inline void store_block(CCM128_CONTEXT *ctx, uint64_t lo, uint64_t hi) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->nonce),
                     _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
}

// The depth of vnr_ccm_aesni_short's frames: 384 bytes in an optimised
// build (0x148 of locals, six saved registers and the return address; the
// frames of the key sizes it jumps to are shallower), burnt with some
// room; the address sanitizer's frames, red zones and all, take more.
#if defined(VNR_BURN_WORDWISE)
// (the rounds spelt out for each key size make those frames deeper than
// the default: twice it covers them)
constexpr size_t kShortStepBurn = 2 * kVnrBurnDefault;
#elif !defined(__OPTIMIZE__)
// Unoptimised, the step (built with -O1 for its inline assembly) keeps
// deeper frames than optimised: the default covers them.
constexpr size_t kShortStepBurn = kVnrBurnDefault;
#else
constexpr size_t kShortStepBurn = 512;
#endif

// Under an AES-NI schedule, the MAC started over B0 with the flag of
// additional data (its usual form): E(B0) in cmac, for the data's step.
inline void start_mac(CCM128_CONTEXT *ctx, uint64_t lo, uint64_t hi) {
    if (ctx->block == vnr_aesni_encrypt) vnr_ccm_aesni_b0(ctx->key, lo | kAadFlag, hi, ctx->cmac);
}

// The mask of the bytes of the last word in front of an L-byte field.
inline uint64_t before_field(unsigned L) { return L >= 8 ? 0 : ~uint64_t{0} >> (8 * L); }
#endif

// Starts the message: B0 into the MAC when no additional data did (or,
// with b0 given, copied there for the caller to encrypt), the nonce block
// turned into counter block 1.  Gives the message length that the nonce
// announced.
uint64_t start_message(CCM128_CONTEXT *ctx, bool count, unsigned char *b0 = nullptr) {
    if (!(ctx->nonce[0] & kAadFlag)) {
        if (b0 != nullptr)
            std::memcpy(b0, ctx->nonce, 16);
        else
            ctx->block(ctx->nonce, ctx->cmac, ctx->key);
        if (count) ++ctx->blocks;
    }
    const unsigned L = length_field(ctx);
#if defined(__x86_64__)
    uint64_t lo, hi;
    load_block(ctx, lo, hi);
    const uint64_t n = __builtin_bswap64(hi) & ~(L >= 8 ? 0 : ~uint64_t{0} << (8 * L));
    store_block(ctx, (lo & ~uint64_t{0xff}) | (L - 1), (hi & before_field(L)) | uint64_t{1} << 56);
    return n;
#else
    ctx->nonce[0] = static_cast<unsigned char>(L - 1);
    uint64_t n = 0;
    for (unsigned i = 16 - L; i < 16; ++i) {
        n = (n << 8) | ctx->nonce[i];
        ctx->nonce[i] = 0;
    }
    ctx->nonce[15] = 1;
    return n;
#endif
}

// The counter field cleared (counter block 0) and the flags back.
void restore_flags(CCM128_CONTEXT *ctx, unsigned char flags) {
    const unsigned L = (flags & 7u) + 1;
#if defined(__x86_64__)
    uint64_t lo, hi;
    load_block(ctx, lo, hi);
    store_block(ctx, (lo & ~uint64_t{0xff}) | flags, hi & before_field(L));
#else
    std::memset(ctx->nonce + 16 - L, 0, L);
    ctx->nonce[0] = flags;
#endif
}

// Counter block 0 masks the MAC, which becomes the tag; the flags come back.
void end_message(CCM128_CONTEXT *ctx, unsigned char flags) {
    const unsigned L = (flags & 7u) + 1;
#if defined(__x86_64__)
    uint64_t lo, hi;
    load_block(ctx, lo, hi);
    store_block(ctx, lo, hi & before_field(L));
#else
    std::memset(ctx->nonce + 16 - L, 0, L);
#endif
    unsigned char s[16];
    vnr_wipe_guard wipe(s, sizeof s);
    ctx->block(ctx->nonce, s, ctx->key);
    xor16(ctx->cmac, ctx->cmac, s);
    restore_flags(ctx, flags);
}

// One block (or the final r < 16 bytes) of the message: the MAC runs over
// the plaintext, which is the input when encrypting and the output when
// decrypting.
// s holds the block's key stream.
template <bool Enc>
void crypt_block(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t r, unsigned char s[16]) {
    ctx->block(ctx->nonce, s, ctx->key);
    if (r == 16) increment_be(ctx->nonce + 8, 8);
    if (Enc) {
        for (size_t i = 0; i < r; ++i) ctx->cmac[i] ^= in[i];
        ctx->block(ctx->cmac, ctx->cmac, ctx->key);
        for (size_t i = 0; i < r; ++i) out[i] = in[i] ^ s[i];
    } else {
        for (size_t i = 0; i < r; ++i) {
            out[i] = in[i] ^ s[i];
            ctx->cmac[i] ^= out[i];
        }
        ctx->block(ctx->cmac, ctx->cmac, ctx->key);
    }
}

// Independent blocks encrypted in place, side by side on the AES-NI path.
void encrypt2(const CCM128_CONTEXT *ctx, unsigned char a[16], unsigned char b[16]) {
#if defined(__x86_64__)
    if (ctx->block == vnr_aesni_encrypt) return vnr_ccm_aesni_encrypt2(ctx->key, a, b);
#endif
    ctx->block(a, a, ctx->key);
    ctx->block(b, b, ctx->key);
}

void encrypt3(const CCM128_CONTEXT *ctx, unsigned char a[16], unsigned char b[16], unsigned char c[16]) {
#if defined(__x86_64__)
    if (ctx->block == vnr_aesni_encrypt) return vnr_ccm_aesni_encrypt3(ctx->key, a, b, c);
#endif
    ctx->block(a, a, ctx->key);
    ctx->block(b, b, ctx->key);
    ctx->block(c, c, ctx->key);
}

// The last r (1 to 16) bytes of the message and the tag: the block's key
// stream and counter block 0 (which masks the MAC) are independent of the
// MAC, and encrypting, so is the MAC step over the plaintext; they go
// through the cipher together.  Then as end_message.
template <bool Enc>
void last_block(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t r, unsigned char flags) {
    const unsigned L = (flags & 7u) + 1;
    unsigned char ks[16], s0[16];
    vnr_wipe_guard wipe_ks(ks, sizeof ks), wipe_s0(s0, sizeof s0);
    std::memcpy(ks, ctx->nonce, 16);
    std::memcpy(s0, ctx->nonce, 16);
    std::memset(s0 + 16 - L, 0, L);
    if (Enc) {
        for (size_t i = 0; i < r; ++i) ctx->cmac[i] ^= in[i];
        encrypt3(ctx, ks, ctx->cmac, s0);
        for (size_t i = 0; i < r; ++i) out[i] = in[i] ^ ks[i];
    } else {
        encrypt2(ctx, ks, s0);
        for (size_t i = 0; i < r; ++i) {
            out[i] = in[i] ^ ks[i];
            ctx->cmac[i] ^= out[i];
        }
        ctx->block(ctx->cmac, ctx->cmac, ctx->key);
    }
    xor16(ctx->cmac, ctx->cmac, s0);
    restore_flags(ctx, flags);
}

template <bool Enc>
int ccm_crypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, ccm128_f stream) {
    const unsigned char flags = ctx->nonce[0];
#if defined(__x86_64__)
    // A short message under an AES-NI schedule in one step: its key stream
    // and counter block 0 (and B0 when no additional data started the MAC)
    // together, then the MAC.
    const bool short_step = ctx->block == vnr_aesni_encrypt && len != 0 && len <= kCcmAesniShort;
#else
    const bool short_step = false;
#endif
    unsigned char b0[16];
    const bool b0_waits = short_step && !(flags & kAadFlag);
    if (start_message(ctx, Enc, b0_waits ? b0 : nullptr) != len) {
        if (b0_waits) ctx->block(b0, ctx->cmac, ctx->key);
        return -1;
    }
    unsigned char s[16];  // key stream: wiped on return
    vnr_wipe_guard wipe(s, sizeof s);
    if (Enc) {
        ctx->blocks += ((static_cast<uint64_t>(len) + 15) >> 3) | 1;
        if (ctx->blocks > (uint64_t{1} << 61)) {
            if (b0_waits) ctx->block(b0, ctx->cmac, ctx->key);
            return -2;
        }
    }
#if defined(__x86_64__)
    if (short_step) {
        vnr_ccm_aesni_short(in, out, len, ctx->key, ctx->nonce, ctx->cmac, b0_waits ? b0 : nullptr, Enc ? 0 : 1);
        // The short step keeps key stream blocks and the MAC in spill
        // slots of its frame, out of reach of a wipe guard: burnt once per
        // message, to that frame's depth.
        vnr_burn_stack(kShortStepBurn);
        restore_flags(ctx, flags);
        return 0;
    }
#endif
    if (len == 0) {
        end_message(ctx, flags);
        return 0;
    }
    // Every block but the last (whole or not), which goes with counter
    // block 0.
    const size_t last = len % 16 ? len % 16 : 16;
    const size_t whole = (len - last) / 16;
    if (stream && whole) {
        stream(in, out, whole, ctx->key, ctx->nonce, ctx->cmac);
        in += whole * 16;
        out += whole * 16;
        // The stream function leaves the counter as it was.
        unsigned char add[8];
        store_be64(add, whole);
        unsigned carry = 0;
        for (int i = 7; i >= 0; --i) {
            carry += ctx->nonce[8 + i] + add[i];
            ctx->nonce[8 + i] = static_cast<unsigned char>(carry);
            carry >>= 8;
        }
    } else {
        for (size_t b = 0; b < whole; ++b, in += 16, out += 16) crypt_block<Enc>(ctx, in, out, 16, s);
    }
    last_block<Enc>(ctx, in, out, last, flags);
    return 0;
}

}  // namespace

extern "C" {

void CRYPTO_ccm128_init(CCM128_CONTEXT *ctx, unsigned int M, unsigned int L, const void *key, block128_f block) {
    std::memset(ctx->nonce + 1, 0, 15);
    ctx->nonce[0] = static_cast<unsigned char>(((L - 1) & 7) | ((((M - 2) / 2) & 7) << 3));
    ctx->blocks = 0;
    ctx->block = block;
    ctx->key = key;
}

int CRYPTO_ccm128_setiv(CCM128_CONTEXT *ctx, const unsigned char *nonce, size_t nlen, size_t mlen) {
    const unsigned L = length_field(ctx);
    if (nlen < 15 - L) return -1;
#if defined(__x86_64__)
    if (L == 3) {
        // The usual 12-byte nonce, read as 8 and 4 bytes (the pieces a
        // record layer writes a sequence number in), B0 built in registers.
        uint64_t a;
        uint32_t b;
        std::memcpy(&a, nonce, 8);
        std::memcpy(&b, nonce + 8, 4);
        const uint64_t flags = ctx->nonce[0] & static_cast<unsigned char>(~kAadFlag);
        const uint64_t lo = flags | a << 8;
        const uint64_t hi = a >> 56 | static_cast<uint64_t>(b) << 8 |
                            (__builtin_bswap64(static_cast<uint64_t>(mlen)) & ~uint64_t{0} << 40);
        store_block(ctx, lo, hi);
        start_mac(ctx, lo, hi);
        return 0;
    }
#endif
    ctx->nonce[0] &= static_cast<unsigned char>(~kAadFlag);
    // The length goes into the last bytes; a length field of fewer than
    // eight bytes then takes the nonce's bytes in front of it.
    store_be64(ctx->nonce + 8, static_cast<uint64_t>(mlen));
    std::memcpy(ctx->nonce + 1, nonce, 15 - L);
#if defined(__x86_64__)
    uint64_t lo, hi;
    load_block(ctx, lo, hi);
    start_mac(ctx, lo, hi);
#endif
    return 0;
}

void CRYPTO_ccm128_aad(CCM128_CONTEXT *ctx, const unsigned char *aad, size_t alen) {
    if (alen == 0) return;
    // The nonce's call started the MAC on the AES-NI path, unless data came
    // before (the flag set): this data then starts it over.
    const bool started = !(ctx->nonce[0] & kAadFlag);
#if defined(__x86_64__)
    {
        uint64_t lo, hi;
        load_block(ctx, lo, hi);
        store_block(ctx, lo | kAadFlag, hi);
    }
    const bool chain = ctx->block == vnr_aesni_encrypt;
#else
    ctx->nonce[0] |= kAadFlag;
    constexpr bool chain = false;
#endif
    if (!chain || !started) ctx->block(ctx->nonce, ctx->cmac, ctx->key);
    ++ctx->blocks;
#if defined(__x86_64__)
    // All of it in the first block (a record's header, say).
    if (chain && alen <= 14) {
        vnr_ccm_aesni_aad_short(ctx->key, aad, alen, ctx->cmac);
        ++ctx->blocks;
        return;
    }
#endif

    // The first block: the length encoding of SP 800-38C A.2.2 and the
    // data's first bytes, made up whole and added at once.
    unsigned char first[16] = {};
    size_t i;
    const uint64_t a = alen;
    if (a < 0xFF00) {
        first[0] = static_cast<unsigned char>(a >> 8);
        first[1] = static_cast<unsigned char>(a);
        i = 2;
    } else if (a >> 32 == 0) {
        first[0] = 0xFF;
        first[1] = 0xFE;
        store_be32(first + 2, static_cast<uint32_t>(a));
        i = 6;
    } else {
        first[0] = 0xFF;
        first[1] = 0xFF;
        store_be64(first + 2, a);
        i = 10;
    }
    const size_t take = alen < 16 - i ? alen : 16 - i;
    std::memcpy(first + i, aad, take);
    aad += take;
    alen -= take;
#if defined(__x86_64__)
    // Under an AES-NI schedule, every block of the data in one chain in
    // registers.
    if (chain) {
        vnr_ccm_aesni_aad(ctx->key, first, aad, alen, ctx->cmac);
        ctx->blocks += 1 + (alen + 15) / 16;
        return;
    }
#endif
    xor16(ctx->cmac, ctx->cmac, first);
    ctx->block(ctx->cmac, ctx->cmac, ctx->key);
    ++ctx->blocks;
    for (; alen >= 16; alen -= 16, aad += 16) {
        xor16(ctx->cmac, ctx->cmac, aad);
        ctx->block(ctx->cmac, ctx->cmac, ctx->key);
        ++ctx->blocks;
    }
    if (alen != 0) {
        unsigned char last[16] = {};
        std::memcpy(last, aad, alen);
        xor16(ctx->cmac, ctx->cmac, last);
        ctx->block(ctx->cmac, ctx->cmac, ctx->key);
        ++ctx->blocks;
    }
}

int CRYPTO_ccm128_encrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    return ccm_crypt<true>(ctx, in, out, len, nullptr);
}

int CRYPTO_ccm128_decrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    return ccm_crypt<false>(ctx, in, out, len, nullptr);
}

int CRYPTO_ccm128_encrypt_ccm64(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                ccm128_f stream) {
    return ccm_crypt<true>(ctx, in, out, len, stream);
}

int CRYPTO_ccm128_decrypt_ccm64(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                ccm128_f stream) {
    return ccm_crypt<false>(ctx, in, out, len, stream);
}

size_t CRYPTO_ccm128_tag(CCM128_CONTEXT *ctx, unsigned char *tag, size_t len) {
    const size_t M = ((ctx->nonce[0] >> 3) & 7u) * 2 + 2;
    if (len != M) return 0;
    std::memcpy(tag, ctx->cmac, M);
    return M;
}

}  // extern "C"

// GCM over any cipher with a 16-byte block (NIST SP 800-38D), with GHASH
// computed through a 4-bit table (Shoup's method: 16 multiples of H and a
// 16-entry reduction table), or on x86-64 with PCLMULQDQ (ghash_x86.h)
// when the capability word has it.
//
// Message bytes that do not fill a block wait in the pending buffer Xn and
// are folded into GHASH together with the next whole blocks; the switch
// from additional data to message moves the accumulator into Xn, so that
// its last multiplication by H happens with the first message blocks.
//
// Constant time in the key and data on the PCLMULQDQ row; variable time on the
// 4-bit row (table look-ups indexed by the hash state, chosen where no
// carry-less multiply is; its row says so).

#include "dravik/crypto.h"
#include "dravik/modes.h"
#include "internal/area.h"
#include "internal/cpu_caps.h"
#include "internal/endian.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "modes_local.h"

#include <algorithm>
#include <cstring>

using vnr::load_be32;
using vnr::load_be64;
using vnr::store_be32;
using vnr::store_be64;
using vnr::modes::xor16;

namespace {

// The reduction of the four bits that a right shift by four pushes out of
// the 128-bit value: bit j of r (0 to 3) stands for x^(128 + 3 - j), which
// reduces to 0xE1 (x^0 + x^1 + x^2 + x^7, reflected) shifted right by 3 - j.
// Each entry holds the 16-bit value in the upper half of a 32-bit word.
constexpr uint32_t rem4(unsigned r) {
    uint32_t v = 0;
    for (unsigned j = 0; j < 4; ++j)
        if (r & (1u << j)) v ^= 0xE100u >> (3 - j);
    return v << 16;
}
constexpr uint32_t kRem4[16] = {rem4(0),  rem4(1),  rem4(2),  rem4(3),  rem4(4),  rem4(5),  rem4(6),  rem4(7),
                                rem4(8),  rem4(9),  rem4(10), rem4(11), rem4(12), rem4(13), rem4(14), rem4(15)};
static_assert(kRem4[8] == 0xE1000000u && kRem4[1] == 0x1C200000u && kRem4[3] == 0x24600000u &&
              kRem4[15] == 0xB5E00000u);

// The nibble of Xi at step i of the multiplication: byte 15 - i/2, its low
// nibble first.
inline unsigned nibble(const unsigned char Xi[16], unsigned i) {
    unsigned b = Xi[15 - i / 2];
    return (i & 1) ? b >> 4 : b & 15;
}

// Xi = Xi * H by Horner's rule over the 32 nibbles, highest degree first.
inline void mult(unsigned char Xi[16], const GCM128_U128 T[16]) {
    unsigned n = nibble(Xi, 0);
    uint64_t zh = T[n].hi, zl = T[n].lo;
    for (unsigned i = 1; i < 32; ++i) {
        const unsigned r = static_cast<unsigned>(zl & 15);
        zl = (zh << 60) | (zl >> 4);
        zh = (zh >> 4) ^ (static_cast<uint64_t>(kRem4[r]) << 32);
        n = nibble(Xi, i);
        zh ^= T[n].hi;
        zl ^= T[n].lo;
    }
    store_be64(Xi, zh);
    store_be64(Xi + 8, zl);
}

inline void xor_into(unsigned char *dst, const unsigned char *src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// The whole-block part of a run: 192 blocks at most, so that the GHASH of
// one run follows its keystream while the bytes are still in the cache.
constexpr size_t kRun = 3072;

// Encryption and decryption, through the record's block function or a
// 32-bit counter function: GHASH runs over the ciphertext, which is the
// output when encrypting and the input when decrypting (taken before it is
// overwritten, so in place is safe).
//
// With a bulk step (and a table of its form) the whole blocks go through it
// in one call: it interleaves the two itself.
template <bool Enc>
int gcm_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, ctr128_f stream,
              vnr_gcm_bulk_f bulk = nullptr) {
    const uint64_t mlen = ctx->len[1] + len;
    if (mlen > (uint64_t{1} << 36) - 32 || mlen < len) return -1;
    ctx->len[1] = mlen;

    unsigned m = ctx->mres;
    if (ctx->ares) {
        if (len == 0) {
            // Completes the hash of the additional data.
            ctx->gmult(ctx->Xi, ctx->Htable);
            ctx->ares = 0;
            return 0;
        }
        std::memcpy(ctx->Xn, ctx->Xi, 16);
        std::memset(ctx->Xi, 0, 16);
        m = 16;
        ctx->ares = 0;
    }

    uint32_t c = load_be32(ctx->Yi + 12);
    unsigned n = m % 16;
    if (n) {
        for (; n && len; --len, n = (n + 1) % 16) {
            const unsigned char ci = *in++;
            const unsigned char o = ci ^ ctx->EKi[n];
            *out++ = o;
            ctx->Xn[m++] = Enc ? o : ci;
        }
        if (n) {
            ctx->mres = m;
            return 0;
        }
        ctx->ghash(ctx->Xi, ctx->Htable, ctx->Xn, m);
        m = 0;
    }
    if (len >= 16 && m) {
        ctx->ghash(ctx->Xi, ctx->Htable, ctx->Xn, m);
        m = 0;
    }
    if (bulk && len >= 16) {
        const size_t blocks = len / 16;
        bulk(in, out, blocks, ctx->key, ctx->Yi, ctx->Xi, ctx->Htable);
        c += static_cast<uint32_t>(blocks);
        store_be32(ctx->Yi + 12, c);
        in += 16 * blocks;
        out += 16 * blocks;
        len -= 16 * blocks;
    }
    while (len >= 16) {
        const size_t run = std::min(len & ~size_t{15}, kRun);
        if (!Enc) ctx->ghash(ctx->Xi, ctx->Htable, in, run);
        if (stream) {
            stream(in, out, run / 16, ctx->key, ctx->Yi);
            c += static_cast<uint32_t>(run / 16);
            store_be32(ctx->Yi + 12, c);
        } else {
            for (size_t i = 0; i < run; i += 16) {
                ctx->block(ctx->Yi, ctx->EKi, ctx->key);
                store_be32(ctx->Yi + 12, ++c);
                xor16(out + i, in + i, ctx->EKi);
            }
        }
        if (Enc) ctx->ghash(ctx->Xi, ctx->Htable, out, run);
        in += run;
        out += run;
        len -= run;
    }
    if (len) {
        ctx->block(ctx->Yi, ctx->EKi, ctx->key);
        store_be32(ctx->Yi + 12, ++c);
        for (size_t i = 0; i < len; ++i) {
            const unsigned char ci = in[i];
            const unsigned char o = ci ^ ctx->EKi[i];
            out[i] = o;
            ctx->Xn[m++] = Enc ? o : ci;
        }
    }
    ctx->mres = m;
    return 0;
}

// The GHASH code paths, best first; a context picks one when it is set up.
struct ghash_fns {
    void (*init)(GCM128_U128 Htable[16], const uint64_t H[2]);
    void (*gmult)(unsigned char Xi[16], const GCM128_U128 Htable[16]);
    void (*ghash)(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
};

constexpr vnr::impl<ghash_fns> kGhashPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_PCLMULQDQ | VNR_CAP_X86_SSSE3,
     {vnr_gcm_init_clmul, vnr_gcm_gmult_clmul, vnr_gcm_ghash_clmul},
     "pclmulqdq"},
#endif
    // Variable time: table look-ups indexed by the hash state; the
    // PCLMULQDQ row is constant time.
    {0, {vnr_gcm_init_4bit, vnr_gcm_gmult_4bit, vnr_gcm_ghash_4bit}, "4-bit"},
};
static_assert(vnr::impl_table_ok(kGhashPaths));

// Whether the context's table has the form of the bulk steps.
inline bool clmul_table(const GCM128_CONTEXT *ctx) {
#if defined(__x86_64__)
    return ctx->ghash == vnr_gcm_ghash_clmul;
#else
    (void)ctx;
    return false;
#endif
}

}  // namespace

int vnr_gcm128_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, int enc,
                     ctr128_f stream, const vnr_gcm_bulk *bulk) {
    const bool use = bulk && clmul_table(ctx);
    if (enc) return gcm_crypt<true>(ctx, in, out, len, stream, use ? bulk->encrypt : nullptr);
    return gcm_crypt<false>(ctx, in, out, len, stream, use ? bulk->decrypt : nullptr);
}

extern "C" {

void vnr_gcm_init_4bit(GCM128_U128 Htable[16], const uint64_t H[2]) {
    // Entry 8 is H, entries 4, 2 and 1 are H·x, H·x², H·x³ (a right shift
    // by one bit with the reduction by 0xE1 when a one falls out); every
    // other entry is the sum of the entries of its bits.
    Htable[0] = {0, 0};
    GCM128_U128 v = {H[0], H[1]};
    Htable[8] = v;
    for (unsigned i = 4; i > 0; i >>= 1) {
        const uint64_t carry = 0 - (v.lo & 1);
        v.lo = (v.hi << 63) | (v.lo >> 1);
        v.hi = (v.hi >> 1) ^ (carry & (uint64_t{0xE1} << 56));
        Htable[i] = v;
    }
    for (unsigned i = 2; i < 16; i <<= 1)
        for (unsigned j = 1; j < i; ++j) Htable[i + j] = {Htable[i].hi ^ Htable[j].hi, Htable[i].lo ^ Htable[j].lo};
}

void vnr_gcm_gmult_4bit(unsigned char Xi[16], const GCM128_U128 Htable[16]) { mult(Xi, Htable); }

void vnr_gcm_ghash_4bit(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len) {
    for (; len >= 16; len -= 16, in += 16) {
        xor16(Xi, Xi, in);
        mult(Xi, Htable);
    }
}

void CRYPTO_gcm128_init(GCM128_CONTEXT *ctx, const void *key, block128_f block) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->block = block;
    ctx->key = key;
    unsigned char h[16] = {0};
    block(h, h, key);
    ctx->H[0] = load_be64(h);
    ctx->H[1] = load_be64(h + 8);
    VELNOR_wipe(h, sizeof h);
    // Outside any opener (the mode used on its own) the portable path.
    const ghash_fns &g = vnr::impl_select(kGhashPaths, vnr_current_area ? vnr_cpu_features() : 0)->fns;
    ctx->ginit = g.init;
    ctx->ghash = g.ghash;
    ctx->gmult = g.gmult;
    ctx->ginit(ctx->Htable, ctx->H);
}

GCM128_CONTEXT *CRYPTO_gcm128_new(const void *key, block128_f block) {
    auto *ctx = static_cast<GCM128_CONTEXT *>(VNR_alloc(sizeof(GCM128_CONTEXT)));
    if (ctx) CRYPTO_gcm128_init(ctx, key, block);
    return ctx;
}

void CRYPTO_gcm128_release(GCM128_CONTEXT *ctx) { VNR_clear_free(ctx, sizeof *ctx); }

void CRYPTO_gcm128_setiv(GCM128_CONTEXT *ctx, const unsigned char *iv, size_t len) {
    ctx->len[0] = ctx->len[1] = 0;
    ctx->ares = ctx->mres = 0;
    uint32_t c;
    if (len == 12) {
        std::memcpy(ctx->Yi, iv, 12);
        ctx->Yi[12] = ctx->Yi[13] = ctx->Yi[14] = 0;
        ctx->Yi[15] = 1;
        c = 1;
    } else {
        // Y0 = GHASH(IV padded to whole blocks || 0^64 || [len(IV)]_64).
        std::memset(ctx->Xi, 0, 16);
        const size_t whole = len & ~size_t{15};
        if (whole) ctx->ghash(ctx->Xi, ctx->Htable, iv, whole);
        if (len > whole) {
            xor_into(ctx->Xi, iv + whole, len - whole);
            ctx->gmult(ctx->Xi, ctx->Htable);
        }
        unsigned char bits[8];
        store_be64(bits, static_cast<uint64_t>(len) * 8);
        xor_into(ctx->Xi + 8, bits, 8);
        ctx->gmult(ctx->Xi, ctx->Htable);
        std::memcpy(ctx->Yi, ctx->Xi, 16);
        c = load_be32(ctx->Yi + 12);
    }
    std::memset(ctx->Xi, 0, 16);
    ctx->block(ctx->Yi, ctx->EK0, ctx->key);
    store_be32(ctx->Yi + 12, ++c);
}

int CRYPTO_gcm128_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, size_t len) {
    if (ctx->len[1]) return -2;
    const uint64_t alen = ctx->len[0] + len;
    if (alen > (uint64_t{1} << 61) || alen < len) return -1;
    ctx->len[0] = alen;

    unsigned n = ctx->ares;
    if (n) {
        for (; n && len; --len, n = (n + 1) % 16) ctx->Xi[n] ^= *aad++;
        if (n) {
            ctx->ares = n;
            return 0;
        }
        ctx->gmult(ctx->Xi, ctx->Htable);
    }
    const size_t whole = len & ~size_t{15};
    if (whole) {
        ctx->ghash(ctx->Xi, ctx->Htable, aad, whole);
        aad += whole;
        len -= whole;
    }
    xor_into(ctx->Xi, aad, len);
    ctx->ares = static_cast<unsigned>(len);
    return 0;
}

int CRYPTO_gcm128_encrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    return gcm_crypt<true>(ctx, in, out, len, nullptr);
}

int CRYPTO_gcm128_decrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    return gcm_crypt<false>(ctx, in, out, len, nullptr);
}

int CRYPTO_gcm128_encrypt_ctr32(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                ctr128_f stream) {
    return gcm_crypt<true>(ctx, in, out, len, stream);
}

int CRYPTO_gcm128_decrypt_ctr32(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                ctr128_f stream) {
    return gcm_crypt<false>(ctx, in, out, len, stream);
}

int CRYPTO_gcm128_finish(GCM128_CONTEXT *ctx, const unsigned char *tag, size_t len) {
    unsigned m = ctx->mres;
    if (m) {
        const unsigned whole = (m + 15) & ~15u;
        std::memset(ctx->Xn + m, 0, whole - m);
        m = whole;
        if (m == 48) {
            ctx->ghash(ctx->Xi, ctx->Htable, ctx->Xn, 48);
            m = 0;
        }
    } else if (ctx->ares) {
        ctx->gmult(ctx->Xi, ctx->Htable);
    }
    store_be64(ctx->Xn + m, ctx->len[0] << 3);
    store_be64(ctx->Xn + m + 8, ctx->len[1] << 3);
    ctx->ghash(ctx->Xi, ctx->Htable, ctx->Xn, m + 16);
    xor16(ctx->Xi, ctx->Xi, ctx->EK0);
    // No check against a tag shorter than 32 bits (SP 800-38D 5.2.1.2): it
    // would pass a guess too often.
    if (tag && len >= 4 && len <= 16) return CRYPTO_compare_const_time(ctx->Xi, tag, len);
    return -1;
}

void CRYPTO_gcm128_tag(GCM128_CONTEXT *ctx, unsigned char *tag, size_t len) {
    CRYPTO_gcm128_finish(ctx, nullptr, 0);
    std::memcpy(tag, ctx->Xi, std::min(len, size_t{16}));
}

}  // extern "C"

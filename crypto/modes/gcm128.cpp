// GCM over any cipher with a 16-byte block (NIST SP 800-38D), with GHASH
// computed by carry-less multiplication built from integer multiplies
// (the bits of the operands spread out so that no carry reaches a bit that
// is kept), or on x86-64 with PCLMULQDQ (ghash_x86.h) when the capability
// word has it; POLYVAL (RFC 8452) through the same multiply.  The 4-bit
// table (Shoup's method: 16 multiples of H and a 16-entry reduction table)
// stays for the benchmark, selected by no context.
//
// Message bytes that do not fill a block wait in the pending buffer Xn and
// are folded into GHASH together with the next whole blocks; the switch
// from additional data to message moves the accumulator into Xn, so that
// its last multiplication by H happens with the first message blocks.
//
// Constant time in the key and data on the PCLMULQDQ and integer-multiply
// rows (the latter where the processor's integer multiply takes a time
// independent of its operands); variable time in the 4-bit functions (table
// look-ups indexed by the hash state), which no context selects.

#include "dravik/crypto.h"
#include "dravik/modes.h"
#include "internal/area.h"
#include "internal/clmul_ct.h"
#include "internal/cpu_caps.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "modes_local.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

using vnr::load_be32;
using vnr::load_be64;
using vnr::store_be32;
using vnr::store_be64;
using vnr::modes::xor16;
using vnr::holes::clmul;
using vnr::holes::parts;
using vnr::holes::rev64;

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

// ---- carry-less multiplication with integer multiplies ----------------------
//
// The products come from internal/clmul_ct.h (operands cut into parts with
// holes between their kept bits).
//
// GHASH keeps its elements bit-reflected (the first bit of a block is the
// coefficient of x^0): as a 128-bit number read big-endian, bit k is the
// coefficient of x^(127 - k).  The integer carry-less product of two such
// numbers, shifted left by one, is the 256-bit product reflected, so its
// upper half is the low-degree part and its lower half the part to reduce
// modulo x^128 + x^7 + x^2 + x + 1 (a right shift is a multiplication by x).

// The 256-bit carry-less product v[3]:v[2]:v[1]:v[0] of two GHASH elements
// shifted left by one and reduced: the upper half of v is the result,
// (hi, lo).  The lower half is folded in twice, a word at a time:
// x^128 = x^7 + x^2 + x + 1 adds a word at the place 128 bits up and its
// right shifts by 1, 2 and 7, their bits that fall out landing in the next
// word down, which the second step folds in turn.
inline void reduce(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t &hi, uint64_t &lo) {
    v3 = (v3 << 1) | (v2 >> 63);
    v2 = (v2 << 1) | (v1 >> 63);
    v1 = (v1 << 1) | (v0 >> 63);
    v0 <<= 1;
    v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
    v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
    v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
    v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
    hi = v3;
    lo = v2;
}

// The 64-bit form: three 64 x 64 products (Karatsuba), each as its low
// half and the low half of the reversed operands' product.  The operands'
// halves, their reversals and their sums come from the table, cut into
// their parts once per call.
struct key64 {
    parts<uint64_t> hi, lo, mid, rhi, rlo, rmid;

    explicit key64(const GCM128_U128 T[16])
        : hi(T[0].hi), lo(T[0].lo), mid(T[2].hi), rhi(T[1].hi), rlo(T[1].lo), rmid(T[2].lo) {}

    void mul(uint64_t &yh, uint64_t &yl) const {
        const uint64_t rh = rev64(yh), rl = rev64(yl);
        const uint64_t z0 = clmul<uint64_t>(yl, lo), z1 = clmul<uint64_t>(yh, hi);
        const uint64_t z2 = clmul<uint64_t>(yl ^ yh, mid) ^ z0 ^ z1;
        uint64_t z0h = clmul<uint64_t>(rl, rlo), z1h = clmul<uint64_t>(rh, rhi);
        uint64_t z2h = clmul<uint64_t>(rl ^ rh, rmid) ^ z0h ^ z1h;
        z0h = rev64(z0h) >> 1;
        z1h = rev64(z1h) >> 1;
        z2h = rev64(z2h) >> 1;
        reduce(z0, z0h ^ z2, z1 ^ z2h, z1h, yh, yl);
    }
};

// The 32-bit form: Karatsuba twice, nine whole 32 x 32 products.  The key's
// nine operand words (each 64-bit operand's halves and their sum) are made
// from H and cut into their parts once per call.
struct key32 {
    parts<uint32_t> w[9];

    static void split(uint64_t h, parts<uint32_t> *out) {
        const uint32_t lo = static_cast<uint32_t>(h), hi = static_cast<uint32_t>(h >> 32);
        out[0] = parts<uint32_t>(lo);
        out[1] = parts<uint32_t>(hi);
        out[2] = parts<uint32_t>(lo ^ hi);
    }
    explicit key32(const GCM128_U128 T[16]) {
        split(T[0].lo, w);
        split(T[0].hi, w + 3);
        split(T[0].lo ^ T[0].hi, w + 6);
    }
    // The 128-bit carry-less product of y and the 64-bit operand k.
    static void mul64(uint64_t y, const parts<uint32_t> k[3], uint64_t &hi, uint64_t &lo) {
        const uint32_t y0 = static_cast<uint32_t>(y), y1 = static_cast<uint32_t>(y >> 32);
        const uint64_t a = clmul<uint64_t>(y0, k[0]), b = clmul<uint64_t>(y1, k[1]);
        const uint64_t c = clmul<uint64_t>(y0 ^ y1, k[2]) ^ a ^ b;
        lo = a ^ (c << 32);
        hi = b ^ (c >> 32);
    }
    void mul(uint64_t &yh, uint64_t &yl) const {
        uint64_t l1, l0, h1, h0, m1, m0;
        mul64(yl, w, l1, l0);
        mul64(yh, w + 3, h1, h0);
        mul64(yl ^ yh, w + 6, m1, m0);
        m1 ^= l1 ^ h1;
        m0 ^= l0 ^ h0;
        reduce(l0, l1 ^ m0, h0 ^ m1, h1, yh, yl);
    }
};

// GHASH reads its blocks big-endian; POLYVAL is GHASH on byte-reversed
// blocks, which is the same as reading them little-endian with the halves
// exchanged.
template <bool Polyval>
inline void load_element(const unsigned char *p, uint64_t &hi, uint64_t &lo) {
    if constexpr (Polyval) {
        hi = vnr::load_le64(p + 8);
        lo = vnr::load_le64(p);
    } else {
        hi = load_be64(p);
        lo = load_be64(p + 8);
    }
}
template <bool Polyval>
inline void store_element(unsigned char *p, uint64_t hi, uint64_t lo) {
    if constexpr (Polyval) {
        vnr::store_le64(p + 8, hi);
        vnr::store_le64(p, lo);
    } else {
        store_be64(p, hi);
        store_be64(p + 8, lo);
    }
}

// X = (X ^ block) * H over the whole blocks of in (none: X = X * H once);
// the key's copy is wiped on return.
template <class Key, bool Polyval>
void ctmul_hash(unsigned char X[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len,
                bool once) {
    Key k(Htable);
    vnr_wipe_guard wipe(&k, sizeof k);
    uint64_t hi, lo;
    load_element<Polyval>(X, hi, lo);
    if (once) k.mul(hi, lo);
    for (; len >= 16; len -= 16, in += 16) {
        uint64_t bh, bl;
        load_element<Polyval>(in, bh, bl);
        hi ^= bh;
        lo ^= bl;
        k.mul(hi, lo);
    }
    store_element<Polyval>(X, hi, lo);
}

// The form of the build's word size.
#if UINTPTR_MAX > 0xFFFFFFFFu
using key_native = key64;
#else
using key_native = key32;
#endif

inline void xor_into(unsigned char *dst, const unsigned char *src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// The first n bytes (fewer than 16) of src to dst, in pieces of 8, 4, 2
// and 1 bytes rather than byte by byte.
inline void copy_short(unsigned char *dst, const unsigned char *src, size_t n) {
    size_t i = 0;
    if (n & 8) {
        std::memcpy(dst, src, 8);
        i = 8;
    }
    if (n & 4) {
        std::memcpy(dst + i, src + i, 4);
        i += 4;
    }
    if (n & 2) {
        std::memcpy(dst + i, src + i, 2);
        i += 2;
    }
    if (n & 1) dst[i] = src[i];
}

// The whole-block part of a run: 192 blocks at most, so that the GHASH of
// one run follows its keystream while the bytes are still in the cache.
constexpr size_t kRun = 3072;

// A record of at most one block, the first data after the set-up made its
// keystream (so nothing of the message waits in Xn): the block goes out
// with that keystream and waits behind the additional data for the finish,
// as gcm_crypt's general steps leave it, without their cases (or its
// frame).  False when the call is not of this kind.  The caller has counted
// the length.
template <bool Enc>
[[gnu::always_inline]] inline bool first_block(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                                               size_t len) {
    if (!ctx->ek_ready || len == 0 || len > 16) return false;
    unsigned m = 0;
    if (ctx->ares) {
        std::memcpy(ctx->Xn, ctx->Xi, 16);
        std::memset(ctx->Xi, 0, 16);
        m = 16;
        ctx->ares = 0;
    }
    ctx->ek_ready = 0;
    store_be32(ctx->Yi + 12, load_be32(ctx->Yi + 12) + 1);
    if (len == 16) {
        if (!Enc) std::memcpy(ctx->Xn + m, in, 16);  // before the output may overwrite it
        xor16(out, in, ctx->EKi);
        if (Enc) std::memcpy(ctx->Xn + m, out, 16);
    } else {
        for (size_t i = 0; i < len; ++i) {
            const unsigned char ci = in[i];
            const unsigned char o = ci ^ ctx->EKi[i];
            out[i] = o;
            ctx->Xn[m + i] = Enc ? o : ci;
        }
    }
    ctx->mres = m + static_cast<unsigned>(len);
    return true;
}

// The message length after len more bytes, false (the length unchanged)
// past what GCM allows (SP 800-38D 5.2.1.1: 2^39 - 256 bits).
[[gnu::always_inline]] inline bool count_message(GCM128_CONTEXT *ctx, size_t len) {
    const uint64_t mlen = ctx->len[1] + len;
    if (mlen > (uint64_t{1} << 36) - 32 || mlen < len) return false;
    ctx->len[1] = mlen;
    return true;
}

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
    if (!count_message(ctx, len)) return -1;

    unsigned m = ctx->mres;
    if (len == 0) {
        // Completes the hash of the additional data, if any.
        if (ctx->ares) {
            ctx->gmult(ctx->Xi, ctx->Htable);
            ctx->ares = 0;
        }
        return 0;
    }
    if (ctx->ares) {
        // The additional data's partial block (no message byte waits, m is
        // 0): a message of two blocks or more hashes it now, as the steps
        // below would hash it alone from Xn; a shorter one lets it wait in
        // Xn for the finish.
        if (len >= 32) {
            ctx->gmult(ctx->Xi, ctx->Htable);
        } else {
            std::memcpy(ctx->Xn, ctx->Xi, 16);
            std::memset(ctx->Xi, 0, 16);
            m = 16;
        }
        ctx->ares = 0;
    }

    // The keystream of Yi made at the set-up serves the message's first
    // block (it is made with the tag mask, side by side); a run that takes
    // its blocks from Yi itself leaves it unused.
    bool ready = ctx->ek_ready != 0;
    ctx->ek_ready = 0;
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
    if (len >= 16 && m + len < 48) {
        // A short message (a record of one or two blocks): its whole blocks
        // wait in Xn behind what waits there already, and the finish hashes
        // them all with the length block in one pass.
        for (; len >= 16; len -= 16, in += 16, out += 16, m += 16) {
            if (!ready) ctx->block(ctx->Yi, ctx->EKi, ctx->key);
            ready = false;
            store_be32(ctx->Yi + 12, ++c);
            if (!Enc) std::memcpy(ctx->Xn + m, in, 16);  // before the output may overwrite it
            xor16(out, in, ctx->EKi);
            if (Enc) std::memcpy(ctx->Xn + m, out, 16);
        }
    }
    if (len >= 16) ready = false;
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
        if (!ready) ctx->block(ctx->Yi, ctx->EKi, ctx->key);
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

#if defined(__x86_64__)
constexpr vnr_ghash_impl kGhashClmul = {"pclmulqdq", vnr_gcm_init_clmul, vnr_gcm_gmult_clmul,
                                         vnr_gcm_ghash_clmul};
#endif
// The integer multiply of the build's word size, and the other one.
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr vnr_ghash_impl kGhashCtmul = {"ctmul64", vnr_gcm_init_ctmul, vnr_gcm_gmult_ctmul, vnr_gcm_ghash_ctmul};
constexpr vnr_ghash_impl kGhashCtmulOther = {"ctmul32", vnr_gcm_init_ctmul, vnr_gcm_gmult_ctmul32,
                                             vnr_gcm_ghash_ctmul32};
#else
constexpr vnr_ghash_impl kGhashCtmul = {"ctmul32", vnr_gcm_init_ctmul, vnr_gcm_gmult_ctmul, vnr_gcm_ghash_ctmul};
constexpr vnr_ghash_impl kGhashCtmulOther = {"ctmul64", vnr_gcm_init_ctmul, vnr_gcm_gmult_ctmul64,
                                             vnr_gcm_ghash_ctmul64};
#endif

// The GHASH code paths, best first; a context picks one when it is set up.
// Every row is constant time.
constexpr vnr::impl<const vnr_ghash_impl *> kGhashPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_PCLMULQDQ | VNR_CAP_X86_SSSE3, &kGhashClmul, "pclmulqdq"},
#endif
    {0, &kGhashCtmul, kGhashCtmul.name},
};
static_assert(vnr::impl_table_ok(kGhashPaths));

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr vnr_polyval_impl kPolyvalCtmul = {"ctmul64", vnr_gcm_init_ctmul, vnr_polyval_hash_ctmul};
constexpr vnr_polyval_impl kPolyvalCtmulOther = {"ctmul32", vnr_gcm_init_ctmul, vnr_polyval_hash_ctmul32};
#else
constexpr vnr_polyval_impl kPolyvalCtmul = {"ctmul32", vnr_gcm_init_ctmul, vnr_polyval_hash_ctmul};
constexpr vnr_polyval_impl kPolyvalCtmulOther = {"ctmul64", vnr_gcm_init_ctmul, vnr_polyval_hash_ctmul64};
#endif
#if defined(__x86_64__)
constexpr vnr_polyval_impl kPolyvalVpclmul = {"vpclmulqdq", vnr_gcm_init_clmul, vnr_polyval_hash_vpclmul};
constexpr vnr_polyval_impl kPolyvalClmul = {"pclmulqdq", vnr_gcm_init_clmul, vnr_polyval_hash_clmul};
#endif

// The POLYVAL code paths, best first; a GCM-SIV key picks one when its
// message keys are derived.  Every row is constant time.
constexpr vnr::impl<const vnr_polyval_impl *> kPolyvalPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_PCLMULQDQ | VNR_CAP_X86_SSSE3 | VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX512BW |
         VNR_CAP_X86_VPCLMULQDQ,
     &kPolyvalVpclmul, "vpclmulqdq"},
    {VNR_CAP_X86_PCLMULQDQ | VNR_CAP_X86_SSSE3, &kPolyvalClmul, "pclmulqdq"},
#endif
    {0, &kPolyvalCtmul, kPolyvalCtmul.name},
};
static_assert(vnr::impl_table_ok(kPolyvalPaths));

// The same as candidates for the tests, with the other word size's
// multiply last.
template <class Cand, class Row, size_t N>
constexpr auto make_candidates(const vnr::impl<const Row *> (&paths)[N], const Row &other) {
    struct {
        Cand c[N + 1];
    } t{};
    for (size_t i = 0; i < N; ++i) t.c[i] = {paths[i].needs, paths[i].fns};
    t.c[N] = {0, &other};
    return t;
}
constexpr auto kGhashCandidates = make_candidates<vnr_ghash_candidate>(kGhashPaths, kGhashCtmulOther);
constexpr auto kPolyvalCandidates = make_candidates<vnr_polyval_candidate>(kPolyvalPaths, kPolyvalCtmulOther);

// Whether the context's table has the form of the bulk steps.
inline bool clmul_table(const GCM128_CONTEXT *ctx) {
#if defined(__x86_64__)
    return ctx->ghash == vnr_gcm_ghash_clmul;
#else
    (void)ctx;
    return false;
#endif
}

// The tag into Xi: the m bytes waiting in Xn, the length block, and the
// tag mask EK0.  With the PCLMULQDQ table the waiting blocks (the
// additional data's partial block the first when no message byte waits),
// if any, and the length block go to one reduction; otherwise through the
// context's GHASH functions.
[[gnu::noinline]] void finish_hash_general(GCM128_CONTEXT *ctx);

[[gnu::always_inline]] inline void finish_hash(GCM128_CONTEXT *ctx) {
#if defined(__x86_64__)
    if (clmul_table(ctx)) {
        unsigned m = ctx->mres;
        if (m) {
            const unsigned whole = (m + 15) & ~15u;
            if (whole != m) std::memset(ctx->Xn + m, 0, whole - m);
            m = whole;
        } else if (ctx->ares) {
            std::memcpy(ctx->Xn, ctx->Xi, 16);
            std::memset(ctx->Xi, 0, 16);
            m = 16;
        }
        vnr_gcm_finish_clmul(ctx->Xi, ctx->Htable, ctx->Xn, m / 16, ctx->len[0] << 3, ctx->len[1] << 3, ctx->EK0);
        return;
    }
#endif
    finish_hash_general(ctx);
}

// The finish through the context's GHASH functions (out of line, so that
// the PCLMULQDQ path's callers keep a small frame).
void finish_hash_general(GCM128_CONTEXT *ctx) {
    unsigned m = ctx->mres;
    if (m) {
        const unsigned whole = (m + 15) & ~15u;
        // Whole blocks waiting (a short record's usual case) need no zero
        // padding: no call for nothing.
        if (whole != m) std::memset(ctx->Xn + m, 0, whole - m);
        m = whole;
        if (m == 48) {
            ctx->ghash(ctx->Xi, ctx->Htable, ctx->Xn, 48);
            m = 0;
        }
    } else if (ctx->ares) {
        ctx->gmult(ctx->Xi, ctx->Htable);
    }
    if (m == 0) {
        // The length block alone: into the accumulator, one multiplication.
        unsigned char lens[16];
        store_be64(lens, ctx->len[0] << 3);
        store_be64(lens + 8, ctx->len[1] << 3);
        xor16(ctx->Xi, ctx->Xi, lens);
        ctx->gmult(ctx->Xi, ctx->Htable);
    } else {
        store_be64(ctx->Xn + m, ctx->len[0] << 3);
        store_be64(ctx->Xn + m + 8, ctx->len[1] << 3);
        ctx->ghash(ctx->Xi, ctx->Htable, ctx->Xn, m + 16);
    }
    xor16(ctx->Xi, ctx->Xi, ctx->EK0);
}

}  // namespace

size_t vnr_ghash_impl_candidates(const vnr_ghash_candidate **out) {
    *out = kGhashCandidates.c;
    return std::size(kGhashCandidates.c);
}

size_t vnr_polyval_impl_candidates(const vnr_polyval_candidate **out) {
    *out = kPolyvalCandidates.c;
    return std::size(kPolyvalCandidates.c);
}

const vnr_polyval_impl *vnr_polyval_impl_choose(void) { return vnr::impl_select(kPolyvalPaths)->fns; }

int vnr_gcm128_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, int enc,
                     ctr128_f stream, const vnr_gcm_bulk *bulk) {
    // A record's one block is taken here, without the general frame.
    if (ctx->ek_ready && len != 0 && len <= 16) {
        if (!count_message(ctx, len)) return -1;
        if (enc) first_block<true>(ctx, in, out, len);
        else first_block<false>(ctx, in, out, len);
        return 0;
    }
    const bool use = bulk && clmul_table(ctx);
    // A short record's blocks (two to eight) in one step of the path.
    if (use && ctx->ek_ready && len > 16 && len <= 128 && bulk->record_encrypt) {
        if (!count_message(ctx, len)) return -1;
        (enc ? bulk->record_encrypt : bulk->record_decrypt)(ctx, in, out, len);
        return 0;
    }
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

void vnr_gcm_init_ctmul(GCM128_U128 Htable[16], const uint64_t H[2]) {
    std::memset(Htable, 0, 16 * sizeof *Htable);
    Htable[0] = {H[0], H[1]};
    Htable[1] = {rev64(H[0]), rev64(H[1])};
    Htable[2] = {H[0] ^ H[1], Htable[1].hi ^ Htable[1].lo};
}

void vnr_gcm_gmult_ctmul64(unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    ctmul_hash<key64, false>(Xi, Htable, nullptr, 0, true);
}
void vnr_gcm_ghash_ctmul64(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in,
                           size_t len) {
    ctmul_hash<key64, false>(Xi, Htable, in, len, false);
}
void vnr_gcm_gmult_ctmul32(unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    ctmul_hash<key32, false>(Xi, Htable, nullptr, 0, true);
}
void vnr_gcm_ghash_ctmul32(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in,
                           size_t len) {
    ctmul_hash<key32, false>(Xi, Htable, in, len, false);
}
void vnr_gcm_gmult_ctmul(unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    ctmul_hash<key_native, false>(Xi, Htable, nullptr, 0, true);
}
void vnr_gcm_ghash_ctmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len) {
    ctmul_hash<key_native, false>(Xi, Htable, in, len, false);
}

void vnr_polyval_hash_ctmul64(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                              size_t len) {
    ctmul_hash<key64, true>(acc, Htable, in, len, false);
}
void vnr_polyval_hash_ctmul32(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                              size_t len) {
    ctmul_hash<key32, true>(acc, Htable, in, len, false);
}
void vnr_polyval_hash_ctmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                            size_t len) {
    ctmul_hash<key_native, true>(acc, Htable, in, len, false);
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
    const vnr_ghash_impl &g = *vnr::impl_select(kGhashPaths, vnr_current_area ? vnr_cpu_features() : 0)->fns;
    ctx->ginit = g.init;
    ctx->ghash = g.ghash;
    ctx->gmult = g.gmult;
    ctx->ginit(ctx->Htable, ctx->H);
    // The table rows' set-up works on H in registers and spill slots of
    // their own frames (the integer-multiply rows cut H into its parts):
    // burn what they used, once per key.
    vnr_burn_stack();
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
    ctx->ek_ready = 0;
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

}  // extern "C"

void vnr_gcm128_setiv_ctr(GCM128_CONTEXT *ctx, const unsigned char *iv, size_t len, ctr128_f stream,
                          const vnr_gcm_bulk *bulk) {
    if (len == 12 && bulk && bulk->start) return bulk->start(ctx, iv);
    if (len != 12 || stream == nullptr) return CRYPTO_gcm128_setiv(ctx, iv, len);
    ctx->len[0] = ctx->len[1] = 0;
    ctx->ares = ctx->mres = 0;
    std::memset(ctx->Xi, 0, 16);
    // Y0 = IV || 0^31 || 1 (SP 800-38D 7.1): E(Y0) masks the tag and E(Y1)
    // is the first block's keystream, both made from zeros by the counter
    // function into EK0 and the EKi right after it.
    std::memcpy(ctx->Yi, iv, 12);
    ctx->Yi[12] = ctx->Yi[13] = ctx->Yi[14] = 0;
    ctx->Yi[15] = 1;
    static_assert(offsetof(GCM128_CONTEXT, EKi) == offsetof(GCM128_CONTEXT, EK0) + 16);
    std::memset(ctx->EK0, 0, 32);
    stream(ctx->EK0, ctx->EK0, 2, ctx->key, ctx->Yi);
    ctx->Yi[15] = 2;
    ctx->ek_ready = 1;
}

namespace {

// Additional data of any length, counted by the caller: a partial block
// waiting in Xi completed first, whole blocks through the GHASH function,
// a partial last block left waiting (out of line, so that the short
// record's path has no frame).
[[gnu::noinline]] void absorb_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, size_t len) {
    unsigned n = ctx->ares;
    if (n) {
        for (; n && len; --len, n = (n + 1) % 16) ctx->Xi[n] ^= *aad++;
        if (n) {
            ctx->ares = n;
            return;
        }
        ctx->gmult(ctx->Xi, ctx->Htable);
    }
    const size_t whole = len & ~size_t{15};
    if (whole) {
        ctx->ghash(ctx->Xi, ctx->Htable, aad, whole);
        aad += whole;
        len -= whole;
    }
    if (len) {
        // The partial last block, zero-padded, into the accumulator.
        unsigned char tail[16] = {0};
        copy_short(tail, aad, len);
        xor16(ctx->Xi, ctx->Xi, tail);
    }
    ctx->ares = static_cast<unsigned>(len);
}

}  // namespace

extern "C" {

int CRYPTO_gcm128_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, size_t len) {
    if (ctx->len[1]) return -2;
    const uint64_t alen = ctx->len[0] + len;
    if (alen > (uint64_t{1} << 61) || alen < len) return -1;
    ctx->len[0] = alen;
    if (ctx->ares == 0 && len > 8 && len < 16) {
        // A record's usual additional data (13 bytes for TLS, RFC 5246
        // 6.2.3.3): its two halves xored into the accumulator as words, the
        // second read as the last 8 bytes and shifted down to the part past
        // the first 8, the rest of the block zero.
        const uint64_t lo = vnr::load_le64(aad);
        const uint64_t hi = vnr::load_le64(aad + len - 8) >> (8 * (16 - len));
        vnr::store_le64(ctx->Xi, vnr::load_le64(ctx->Xi) ^ lo);
        vnr::store_le64(ctx->Xi + 8, vnr::load_le64(ctx->Xi + 8) ^ hi);
        ctx->ares = static_cast<unsigned>(len);
        return 0;
    }
    absorb_aad(ctx, aad, len);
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
    finish_hash(ctx);
    // No check against a tag shorter than 32 bits (SP 800-38D 5.2.1.2): it
    // would pass a guess too often.
    if (tag && len == 16) {
        // The full tag two words at a time: the byte comparison's verdict
        // (0 equal, 1 not).
        return vnr::ct::differ16(ctx->Xi, tag);
    }
    if (tag && len >= 4 && len <= 16) return CRYPTO_compare_const_time(ctx->Xi, tag, len);
    return -1;
}

void CRYPTO_gcm128_tag(GCM128_CONTEXT *ctx, unsigned char *tag, size_t len) {
    finish_hash(ctx);
    // The whole tag (the usual request) in one fixed-size copy; no bytes
    // asked for: the tag buffer may be a null pointer.
    if (len >= 16) std::memcpy(tag, ctx->Xi, 16);
    else if (len != 0) std::memcpy(tag, ctx->Xi, len);
}

}  // extern "C"

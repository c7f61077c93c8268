// OCB's whole-block step with VAES on 256-bit registers, once for both
// instruction sets it is built for (included only by ocb_vaes_x86.cpp,
// built for AVX2 alone, and ocb_vaes_vl_x86.cpp, built for AVX-512VL too,
// whose EVEX forms give 32 registers and three-input XORs): sixteen blocks
// through the rounds together, two to a register.  The offsets follow the
// public block index: Offset_i = Offset_{i-1} ^ L[ntz(i)] (RFC 7253 4.2,
// 4.3), computed ahead on 128-bit registers and paired; the checksum sums
// the plaintext in two lanes, folded at the end.  The key-derived values
// kept between runs live in named lines of the step's frame, cleared when
// it returns (Frame).  Fewer than
// sixteen blocks left go through the AES-NI step.
//
// Everything here has internal linkage (an unnamed namespace): the two
// files build the same templates for different instruction sets, and a
// shared instantiation would let the linker keep one for both.
//
// Constant time: in the key and data (the L entries are indexed by the
// block index only).
#pragma once

#include "internal/aes.h"
#include "internal/mem.h"
#include "internal/ymm_xor3.h"

#include <immintrin.h>

namespace {

constexpr int kRegs = 8;
constexpr size_t kWide = 2 * kRegs;

inline __m256i round_key(const AES_KEY *key, int r) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i *>(reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * r)));
}


// Sixteen blocks: first(q) is register q's pair of offsets with round key 0
// added, last(q) the pair with the last round key added (AESENCLAST(x, k) ^
// o = AESENCLAST(x, k ^ o)); the rounds unrolled for the schedule's round
// count.
// The sum lives in the caller's slot (a 32-byte line of its cleared
// table), read and written where it is added to: held in a register across
// the rounds it would take one of the sixteen the rounds need, and the
// compiler would spill it (or an offset pair) to a slot of the frame that
// nothing clears.  Encrypting, the checksum reads the plaintext again
// among the last rounds (before any of the run's stores, so in place it is
// still there): summed at the start, its XORs would sit in front of the
// first round's and delay it; among the rounds they fill the slots the
// rounds' latency leaves.  The sums go two registers at a time.  The
// barrier after the rounds makes last(q) read its offsets from the table
// again, where the compiler would keep first(q)'s loads of them across the
// rounds (and spill them).
template <bool Dec, int Nr, class First, class Last>
inline void blocks16(const unsigned char *in, unsigned char *out, const AES_KEY *key, First first, Last last,
                     unsigned char *sum_slot) {
    auto load = [](const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); };
    auto slot = reinterpret_cast<__m256i *>(sum_slot);
    __m256i s[kRegs];
#pragma GCC unroll 8
    for (int q = 0; q < kRegs; ++q) s[q] = _mm256_xor_si256(load(in + 32 * q), first(q));
#pragma GCC unroll 14
    for (int r = 1; r < Nr; ++r) {
        const __m256i kr = round_key(key, r);
#pragma GCC unroll 8
        for (int q = 0; q < kRegs; ++q) s[q] = Dec ? _mm256_aesdec_epi128(s[q], kr) : _mm256_aesenc_epi128(s[q], kr);
        if (!Dec && r == Nr - 2) {
            __m256i sum = _mm256_load_si256(slot);
#pragma GCC unroll 8
            for (int q = 0; q < kRegs; q += 2) sum = xor3(sum, load(in + 32 * q), load(in + 32 * q + 32));
            _mm256_store_si256(slot, sum);
        }
    }
    __asm__ __volatile__("" : : : "memory");
    __m256i sum = Dec ? _mm256_load_si256(slot) : _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int q = 0; q < kRegs; ++q) {
        const __m256i k = last(q);
        s[q] = Dec ? _mm256_aesdeclast_epi128(s[q], k) : _mm256_aesenclast_epi128(s[q], k);
        if (Dec && q % 2 == 1) sum = xor3(sum, s[q - 1], s[q]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * q), s[q]);
    }
    if (Dec) _mm256_store_si256(slot, sum);
}

// Clears a stack table of offsets in place, in whole 256-bit stores.
template <size_t N>
inline void clear_table(unsigned char (&t)[N]) {
    static_assert(N % 32 == 0);
    vnr_clear_vectors(*reinterpret_cast<__m256i(*)[N / 32]>(t));
}

// Where a message stands: its next block, index and offset, the blocks
// left.  The offset and the checksum's sum go in and out through the
// caller's slots.
struct Run {
    const unsigned char *in;
    unsigned char *out;
    size_t blocks, i;
};

// Makes the key record's address opaque to the compiler for one run, so
// that the round keys are read where a run uses them.  With sixteen
// registers (AVX2 alone) the compiler would otherwise load the keys once,
// ahead of the loop, and keep those that do not fit in the frame, where
// nothing wipes them; with the 32 of the EVEX forms they stay in
// registers.
inline const AES_KEY *per_run(const AES_KEY *key) {
#if !defined(__AVX512VL__)
    __asm__("" : "+r"(key));
#endif
    return key;
}

// The step's frame for the key-derived values it keeps between runs: the
// sixteen offsets (or the prefixes P_j) a pair to a 32-byte line, then the
// checksum's sum, the running offset, and the last round's base and top
// pairs of a run.  Kept in these named lines and read back where used, they
// leave the compiler nothing key-derived to spill into the rest of the
// frame (with sixteen registers the rounds need them all); the step clears
// the lines at the end, with a few stores.
struct alignas(32) Frame {
    static constexpr size_t kSum = 16 * kWide, kOff = kSum + 32, kLast = kOff + 32, kTop = kLast + 32;
    unsigned char t[kTop + 32];
    __m256i get(size_t at) const { return _mm256_load_si256(reinterpret_cast<const __m256i *>(t + at)); }
    void put(size_t at, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i *>(t + at), v); }
    __m128i off() const { return _mm_load_si128(reinterpret_cast<const __m128i *>(t + kOff)); }
    void set_off(__m128i v) { _mm_store_si128(reinterpret_cast<__m128i *>(t + kOff), v); }
};

// The barrier that makes the frame's lines opaque: what follows reads them
// from memory rather than from the values the compiler saw stored.
inline void lines_stored(Frame &f) { __asm__ __volatile__("" : : "r"(f.t) : "memory"); }

// Runs of sixteen blocks while there are, the offset and sum in f.
template <bool Dec, int Nr>
Run ocb_rounds(Run run, const AES_KEY *key, const unsigned char L[][16], Frame &f) {
    const unsigned char *in = run.in;
    unsigned char *out = run.out;
    size_t blocks = run.blocks, i = run.i;
    auto done = [&] { return Run{in, out, blocks, i}; };
    if (blocks < kWide) return done();
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    auto pair = [](__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); };
    auto line = [&](int q) { return f.get(32 * static_cast<size_t>(q)); };
    if ((i - 1) % kWide == 0) {
        // Runs starting at block 16m + 1: blocks 16m + 1 + j for j < 15 have
        // ntz(j + 1) whatever m is, so their offsets are Offset_16m ^ P_j
        // with P_j = L[ntz(1)] ^ ... ^ L[ntz(j + 1)], once per call; block
        // 16m + 16 adds L[ntz(16m + 16)].  The offsets of a run then come
        // from the one before independently of each other, in registers,
        // the round keys added to Offset_16m once for the run.  The pairs
        // are stored whole, so that their 256-bit loads forward from one
        // store each.
        __m128i p = _mm_setzero_si128();
        for (size_t j = 0; j < kWide; j += 2) {
            const __m128i a = p = _mm_xor_si128(p, load(L[__builtin_ctzll(j + 1)]));
            if (j + 2 < kWide) p = _mm_xor_si128(p, load(L[__builtin_ctzll(j + 2)]));
            f.put(16 * j, pair(a, p));
        }
        lines_stored(f);
        for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide, i += kWide) {
            const AES_KEY *k = per_run(key);
            const __m128i off = f.off();
            const __m256i base = _mm256_broadcastsi128_si256(off);
            const __m256i base0 = _mm256_xor_si256(base, round_key(k, 0));
            // L[ntz(16m + 16)] in the last block's lane.
            const __m128i ltop = load(L[__builtin_ctzll(i + kWide - 1)]);
            f.put(Frame::kLast, _mm256_xor_si256(base, round_key(k, Nr)));
            f.put(Frame::kTop, pair(_mm_setzero_si128(), ltop));
            // Offset_16m+16 = Offset_16m ^ P_14 ^ L[ntz(16m + 16)], P_14 the
            // high lane of the last line.
            f.set_off(_mm_xor_si128(_mm_xor_si128(off, load(f.t + 16 * (kWide - 1))), ltop));
            lines_stored(f);
            auto first = [&](int q) {
                return q == kRegs - 1 ? xor3(base0, line(q), f.get(Frame::kTop)) : _mm256_xor_si256(base0, line(q));
            };
            auto last = [&](int q) {
                const __m256i basel = f.get(Frame::kLast);
                return q == kRegs - 1 ? xor3(basel, line(q), f.get(Frame::kTop)) : _mm256_xor_si256(basel, line(q));
            };
            blocks16<Dec, Nr>(in, out, k, first, last, f.t + Frame::kSum);
        }
        return done();
    }
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide, i += kWide) {
        // Stored a pair to a 256-bit store: the loads of blocks16 then
        // forward from one store each.
        __m128i off = f.off();
        for (size_t j = 0; j < kWide; j += 2) {
            const __m128i a = off = _mm_xor_si128(off, load(L[__builtin_ctzll(i + j)]));
            off = _mm_xor_si128(off, load(L[__builtin_ctzll(i + j + 1)]));
            f.put(16 * j, pair(a, off));
        }
        f.set_off(off);
        lines_stored(f);
        const AES_KEY *k = per_run(key);
        blocks16<Dec, Nr>(
            in, out, k, [&](int q) { return _mm256_xor_si256(line(q), round_key(k, 0)); },
            [&](int q) { return _mm256_xor_si256(line(q), round_key(k, Nr)); }, f.t + Frame::kSum);
    }
    return done();
}

// The whole-block step: a run of fewer than sixteen blocks through the
// AES-NI step alone (without the 256-bit set-up), the rest sixteen at a
// time and what is left after them through the AES-NI step.
template <bool Dec>
void ocb(const unsigned char *in, unsigned char *out, size_t blocks, const void *vkey, size_t start,
         unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    if (blocks < kWide) {
        if (Dec)
            vnr_aesni_ocb_decrypt(in, out, blocks, vkey, start, offset_i, L, checksum);
        else
            vnr_aesni_ocb_encrypt(in, out, blocks, vkey, start, offset_i, L, checksum);
        return;
    }
    const auto *key = static_cast<const AES_KEY *>(vkey);
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    Frame f;
    f.put(Frame::kSum, _mm256_setzero_si256());
    f.set_off(load(offset_i));
    const Run from{in, out, blocks, start};
    const Run run = key->rounds == 10   ? ocb_rounds<Dec, 10>(from, key, L, f)
                    : key->rounds == 12 ? ocb_rounds<Dec, 12>(from, key, L, f)
                                        : ocb_rounds<Dec, 14>(from, key, L, f);
    const __m256i sum = f.get(Frame::kSum);
    const __m128i c =
        _mm_xor_si128(load(checksum), _mm_xor_si128(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(checksum), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(offset_i), f.off());
    clear_table(f.t);
    if (run.blocks == 0) return;
    if (Dec)
        vnr_aesni_ocb_decrypt(run.in, run.out, run.blocks, vkey, run.i, offset_i, L, checksum);
    else
        vnr_aesni_ocb_encrypt(run.in, run.out, run.blocks, vkey, run.i, offset_i, L, checksum);
}

}  // namespace

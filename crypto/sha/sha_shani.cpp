// SHA-1 and SHA-256 block functions with the x86 SHA extensions.
//
// Built with -msha -msse4.1 alone; reached only through the path tables in
// internal/sha.h, which require the SHA capability.  Both keep the state in
// the register layout the instructions want (SHA-256: ABEF and CDGH; SHA-1:
// ABCD with E in the top lane) for all blocks of one call, and compute the
// message schedule four words at a time with the MSG1/MSG2 instructions
// (FIPS 180-4 sections 6.1.2 and 6.2.2).
//
// Constant time: in the data.

#include "internal/md32.h"
#include "internal/sha.h"
#include "sha2_block.h"

#include <immintrin.h>
#include <utility>

namespace {

using vnr::sha2::K256;

inline __m128i load_block(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

}  // namespace

namespace {

// L independent SHA-256 states (h[l], blocks from in[l]) through one
// instruction stream: the rounds of one lane wait on SHA256RNDS2's
// latency, which the other lanes' rounds fill.  Load(q, g) gives the
// bytes 16g to 16g + 15 of the block at q.
template <size_t L, class Load>
[[gnu::always_inline]] inline void sha256_shani_lanes(uint32_t *const (&h)[L], const unsigned char *const (&in)[L],
                                                      size_t blocks, Load &&load) {
    // Big-endian words to lanes.
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i s0[L], s1[L];
    const unsigned char *p[L];
    for (size_t l = 0; l < L; ++l) {
        const __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h[l])), 0xB1);  // CDAB
        const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h[l] + 4)), 0x1B);
        s0[l] = _mm_alignr_epi8(t, efgh, 8);     // ABEF
        s1[l] = _mm_blend_epi16(efgh, t, 0xF0);  // CDGH
        p[l] = in[l];
    }
    while (blocks--) {
        __m128i save0[L], save1[L], w[L][4];
        for (size_t l = 0; l < L; ++l) {
            save0[l] = s0[l];
            save1[l] = s1[l];
        }
        // Sixteen groups of four rounds; group g uses schedule words 4g to
        // 4g + 3, which w[g % 4] holds.  While a group runs, MSG1 starts
        // the words of group g + 3 and MSG2 finishes those of group g + 1.
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
#pragma GCC unroll 4
            for (size_t l = 0; l < L; ++l) {
                __m128i &cur = w[l][g & 3];
                if (g < 4) cur = _mm_shuffle_epi8(load(p[l], g), bswap);
                __m128i m = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i *>(K256 + 4 * g)));
                s1[l] = _mm_sha256rnds2_epu32(s1[l], s0[l], m);
                if (g >= 3 && g < 15) {
                    __m128i &next = w[l][(g + 1) & 3];
                    next = _mm_add_epi32(next, _mm_alignr_epi8(cur, w[l][(g - 1) & 3], 4));
                    next = _mm_sha256msg2_epu32(next, cur);
                }
                m = _mm_shuffle_epi32(m, 0x0E);
                s0[l] = _mm_sha256rnds2_epu32(s0[l], s1[l], m);
                if (g >= 1 && g < 13) w[l][(g - 1) & 3] = _mm_sha256msg1_epu32(w[l][(g - 1) & 3], cur);
            }
        }
        for (size_t l = 0; l < L; ++l) {
            s0[l] = _mm_add_epi32(s0[l], save0[l]);
            s1[l] = _mm_add_epi32(s1[l], save1[l]);
            p[l] += 64;
        }
    }
    for (size_t l = 0; l < L; ++l) {
        const __m128i t = _mm_shuffle_epi32(s0[l], 0x1B);       // FEBA
        const __m128i dchg = _mm_shuffle_epi32(s1[l], 0xB1);    // DCHG
        _mm_storeu_si128(reinterpret_cast<__m128i *>(h[l]), _mm_blend_epi16(t, dchg, 0xF0));      // DCBA
        _mm_storeu_si128(reinterpret_cast<__m128i *>(h[l] + 4), _mm_alignr_epi8(dchg, t, 8));  // HGFE
    }
}

template <size_t L>
[[gnu::always_inline]] inline void sha256_shani_lanes(uint32_t *const (&h)[L], const unsigned char *const (&in)[L],
                                                      size_t blocks) {
    sha256_shani_lanes<L>(h, in, blocks, [](const unsigned char *q, int g) { return load_block(q + 16 * g); });
}

// One state alone has nothing to fill RNDS2's latency with, so the order of
// the instructions decides the speed: the compiler's schedule of the loop
// above starts each group's MSG2 between its two RNDS2 and lets the
// schedule words compete with the round chain for the shuffle port.  Here
// each group of four rounds runs its two RNDS2 back to back, then finishes
// the schedule words of the next group (PALIGNR, PADDD, MSG2) and starts
// those of group g + 3 (MSG1), so the next group's words are ready when its
// rounds can begin.  Every value stays in a register (no spill of HMAC's
// pad states); the code has no branch and no data-dependent address.
#define VNR_SHA256_RNDS(k, w)                         \
    "movdqa " #k "(%[kt]), %[m]\n\t"                   \
    "paddd %[" #w "], %[m]\n\t"                       \
    "sha256rnds2 %[m], %[s0], %[s1]\n\t"              \
    "pshufd $0x0e, %[m], %[m]\n\t"                    \
    "sha256rnds2 %[m], %[s1], %[s0]\n\t"
#define VNR_SHA256_MSG2(cur, prev, next)              \
    "movdqa %[" #cur "], %[t]\n\t"                    \
    "palignr $4, %[" #prev "], %[t]\n\t"              \
    "paddd %[t], %[" #next "]\n\t"                    \
    "sha256msg2 %[" #cur "], %[" #next "]\n\t"
#define VNR_SHA256_MSG1(cur, prev) "sha256msg1 %[" #cur "], %[" #prev "]\n\t"

// Sixty-four rounds on ABEF/CDGH state s0, s1 with the big-endian message
// words w0 to w3 (FIPS 180-4 section 6.2.2); w0 to w3 are consumed.
[[gnu::always_inline]] inline void sha256_shani_rounds(__m128i &s0, __m128i &s1, __m128i w0, __m128i w1, __m128i w2,
                                                       __m128i w3) {
    __m128i m, t;
    __asm__(VNR_SHA256_RNDS(0, w0)                                                   //
            VNR_SHA256_RNDS(16, w1) VNR_SHA256_MSG1(w1, w0)                          //
            VNR_SHA256_RNDS(32, w2) VNR_SHA256_MSG1(w2, w1)                          //
            VNR_SHA256_RNDS(48, w3) VNR_SHA256_MSG2(w3, w2, w0) VNR_SHA256_MSG1(w3, w2)  //
            VNR_SHA256_RNDS(64, w0) VNR_SHA256_MSG2(w0, w3, w1) VNR_SHA256_MSG1(w0, w3)  //
            VNR_SHA256_RNDS(80, w1) VNR_SHA256_MSG2(w1, w0, w2) VNR_SHA256_MSG1(w1, w0)  //
            VNR_SHA256_RNDS(96, w2) VNR_SHA256_MSG2(w2, w1, w3) VNR_SHA256_MSG1(w2, w1)  //
            VNR_SHA256_RNDS(112, w3) VNR_SHA256_MSG2(w3, w2, w0) VNR_SHA256_MSG1(w3, w2)  //
            VNR_SHA256_RNDS(128, w0) VNR_SHA256_MSG2(w0, w3, w1) VNR_SHA256_MSG1(w0, w3)  //
            VNR_SHA256_RNDS(144, w1) VNR_SHA256_MSG2(w1, w0, w2) VNR_SHA256_MSG1(w1, w0)  //
            VNR_SHA256_RNDS(160, w2) VNR_SHA256_MSG2(w2, w1, w3) VNR_SHA256_MSG1(w2, w1)  //
            VNR_SHA256_RNDS(176, w3) VNR_SHA256_MSG2(w3, w2, w0) VNR_SHA256_MSG1(w3, w2)  //
            VNR_SHA256_RNDS(192, w0) VNR_SHA256_MSG2(w0, w3, w1) VNR_SHA256_MSG1(w0, w3)  //
            VNR_SHA256_RNDS(208, w1) VNR_SHA256_MSG2(w1, w0, w2)                          //
            VNR_SHA256_RNDS(224, w2) VNR_SHA256_MSG2(w2, w1, w3)                          //
            VNR_SHA256_RNDS(240, w3)
            : [s0] "+x"(s0), [s1] "+x"(s1), [w0] "+x"(w0), [w1] "+x"(w1), [w2] "+x"(w2), [w3] "+x"(w3),
              [m] "=&Yz"(m), [t] "=&x"(t)
            : [kt] "r"(K256), "m"(*reinterpret_cast<const uint32_t(*)[64]>(K256)));
}
#undef VNR_SHA256_RNDS
#undef VNR_SHA256_MSG2
#undef VNR_SHA256_MSG1

// One state (ABEF/CDGH in the registers for all blocks), blocks by Load as
// in sha256_shani_lanes; with md, the chaining words also go there as the
// 32-byte big-endian digest (FIPS 180-4 section 6.2.2, step 4), straight
// from the registers.
template <class Load>
[[gnu::always_inline]] inline void sha256_shani_one(uint32_t h[8], const unsigned char *p, size_t blocks,
                                                    Load &&load, unsigned char *md = nullptr) {
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    const __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0xB1);  // CDAB
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4)), 0x1B);
    __m128i s0 = _mm_alignr_epi8(t, efgh, 8);     // ABEF
    __m128i s1 = _mm_blend_epi16(efgh, t, 0xF0);  // CDGH
    for (; blocks; --blocks, p += 64) {
        const __m128i save0 = s0, save1 = s1;
        sha256_shani_rounds(s0, s1, _mm_shuffle_epi8(load(p, 0), bswap), _mm_shuffle_epi8(load(p, 1), bswap),
                            _mm_shuffle_epi8(load(p, 2), bswap), _mm_shuffle_epi8(load(p, 3), bswap));
        s0 = _mm_add_epi32(s0, save0);
        s1 = _mm_add_epi32(s1, save1);
    }
    const __m128i feba = _mm_shuffle_epi32(s0, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(s1, 0xB1);
    const __m128i dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    const __m128i hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), hgfe);
    if (md != nullptr) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(md), _mm_shuffle_epi8(dcba, bswap));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(md + 16), _mm_shuffle_epi8(hgfe, bswap));
    }
}

}  // namespace

void sha256_block_shani(uint32_t h[8], const unsigned char *p, size_t blocks) {
    sha256_shani_one(h, p, blocks, [](const unsigned char *q, int g) { return load_block(q + 16 * g); });
}

// The last block of a message from its buffer, padded in registers as
// vnr::md32::pad_masks(keep, mark, true, count) pads it in place (FIPS
// 180-4 section 5.1.1); the buffer is only read.  A non-null md takes the
// SHA-256 digest as well, without the round trip through h.
void sha256_last_block_shani(uint32_t h[8], const unsigned char *buf, size_t keep, size_t mark, uint64_t count,
                             unsigned char *md) {
    const vnr::md32::pad_masks m(keep, mark, true, count);
    const auto load = [&m](const unsigned char *q, int g) {
        return m.piece(load_block(q + 16 * g), static_cast<size_t>(g));
    };
    sha256_shani_one(h, buf, 1, load, md);
}

// Two states a stream: with three or four the states and schedules (six
// registers a state) no longer fit the sixteen vector registers.
void sha256_lanes_shani(uint32_t *const h[], const unsigned char *const p[], size_t lanes, size_t blocks) {
    for (; lanes >= 2; lanes -= 2, h += 2, p += 2) {
        uint32_t *const hs[2] = {h[0], h[1]};
        const unsigned char *const ps[2] = {p[0], p[1]};
        sha256_shani_lanes<2>(hs, ps, blocks);
    }
    if (lanes == 1) sha256_block_shani(h[0], p[0], blocks);
}

// SHA1RNDS4's immediate picks the round function and constant of a stretch
// of twenty rounds, so the loop is unrolled for constant arguments.
template <int G>
inline void sha1_group(__m128i &abcd, __m128i (&e)[2], __m128i (&w)[4]) {
    __m128i &cur = w[G & 3];
    __m128i &ec = e[G & 1];
    if constexpr (G == 0)
        ec = _mm_add_epi32(ec, cur);
    else
        ec = _mm_sha1nexte_epu32(ec, cur);
    e[(G & 1) ^ 1] = abcd;
    if constexpr (G >= 3 && G <= 18) w[(G + 1) & 3] = _mm_sha1msg2_epu32(w[(G + 1) & 3], cur);
    abcd = _mm_sha1rnds4_epu32(abcd, ec, G / 5);
    if constexpr (G >= 1 && G <= 16) w[(G - 1) & 3] = _mm_sha1msg1_epu32(w[(G - 1) & 3], cur);
    if constexpr (G >= 2 && G <= 17) w[(G - 2) & 3] = _mm_xor_si128(w[(G - 2) & 3], cur);
}

template <int... G>
inline void sha1_groups(__m128i &abcd, __m128i (&e)[2], __m128i (&w)[4], std::integer_sequence<int, G...>) {
    (sha1_group<G>(abcd, e, w), ...);
}

void sha1_block_shani(uint32_t h[5], const unsigned char *p, size_t blocks) {
    const __m128i bswap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    while (blocks--) {
        const __m128i save_abcd = abcd, save_e = e0;
        // The schedule's words in registers: GCC 12 at -O2 does not unroll
        // a loop over them, and the array it indexes then lies in the frame,
        // where the block's words (an HMAC pad's, key-derived) stay behind.
        __m128i w[4] = {_mm_shuffle_epi8(load_block(p), bswap), _mm_shuffle_epi8(load_block(p + 16), bswap),
                        _mm_shuffle_epi8(load_block(p + 32), bswap), _mm_shuffle_epi8(load_block(p + 48), bswap)};
        __m128i e[2] = {e0, e0};
        // Twenty groups of four rounds; the E input of group g is the ABCD
        // before group g - 1, turned into E by SHA1NEXTE.
        sha1_groups(abcd, e, w, std::make_integer_sequence<int, 20>{});
        e0 = _mm_sha1nexte_epu32(e[0], save_e);
        abcd = _mm_add_epi32(abcd, save_abcd);
        p += 64;
    }
    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), abcd);
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

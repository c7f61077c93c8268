// The bulk steps of the VAES rows (ECB, CBC decryption, CTR and XTS), once
// for both register widths: V describes the width (included only by the
// files built for it, vaes_x86.cpp with AVX-512 and vaes256_x86.cpp with
// AVX2 alone).  V gives
//   reg, kRegs, kWide             the register, registers and blocks per pass
//   loadu, storeu, xor_           memory and addition
//   round_key(key, r)             round key r in every lane
//   enc, enclast, dec, declast    one round on every lane
//   first_counters, start, finish CTR's counters and keystream (vaes*_x86.h)
//   first_chain(prev, c)          CBC's chaining values of the pass's first
//                                 register: the block before it (the last
//                                 lane of prev), then its own lanes but the
//                                 last
//   last_block(r)                 the last lane of r
//   first_tweaks(t), mul_xk(r, k), mul_xw(r)
//                                 XTS: from the tweak in every lane, lane j
//                                 times x^j; each lane's tweak times x^k
//                                 (0 < k < 64); and times x^kWide
//   lane_tweaks(t, q)             XTS, in place of the first two where the
//                                 width has it: register q's tweaks (lane j
//                                 times x^(kLanes q + j)) from the tweak in
//                                 every lane
//   kCbcRegs                      where the width has it: the registers of
//                                 CBC decryption's long passes (a pass's
//                                 otherwise)
// A pass is kWide blocks; what is left over (fewer than a pass, and XTS's
// ciphertext stealing) goes through the AES-NI functions, as does CBC
// encryption, serial by nature.  The key is an AES-NI schedule.
//
// Constant time: in the key and data (the round count, public, picks the
// unrolled loop).
#pragma once

#include "dravik/aes.h"
#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/counter_block.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vnr::vaes_bulk {

// f called with the key's round count (10, 12 or 14) as a constant, so
// that the loops over the rounds unroll whole and every state stays in its
// register.
template <class F>
inline void by_rounds(const AES_KEY *key, F &&f) {
    switch (key->rounds) {
        case 10: f(std::integral_constant<int, 10>{}); break;
        case 12: f(std::integral_constant<int, 12>{}); break;
        default: f(std::integral_constant<int, 14>{}); break;
    }
}

// Rounds 1 to Nr - 1 of N registers of blocks (a pass, or fewer).
template <class V, bool Dec, int Nr, int N>
inline void middle(typename V::reg (&s)[N], const AES_KEY *key) {
#pragma GCC unroll 16
    for (int r = 1; r < Nr; ++r) {
        const auto kr = V::round_key(key, r);
#pragma GCC unroll 16
        for (int q = 0; q < N; ++q) s[q] = Dec ? V::dec(s[q], kr) : V::enc(s[q], kr);
    }
}

// A pass of blocks through the cipher or the equivalent inverse cipher.
template <class V, bool Dec, int Nr>
inline void crypt(typename V::reg (&s)[V::kRegs], const AES_KEY *key) {
    const auto k0 = V::round_key(key, 0);
    for (int q = 0; q < V::kRegs; ++q) s[q] = V::xor_(s[q], k0);
    middle<V, Dec, Nr>(s, key);
    const auto kl = V::round_key(key, Nr);
    for (int q = 0; q < V::kRegs; ++q) s[q] = Dec ? V::declast(s[q], kl) : V::enclast(s[q], kl);
}

// One register through the cipher (a single value, kept in a register).
template <class V, int Nr>
inline typename V::reg encrypt1(typename V::reg t, const AES_KEY *key) {
    t = V::xor_(t, V::round_key(key, 0));
#pragma GCC unroll 16
    for (int r = 1; r < Nr; ++r) t = V::enc(t, V::round_key(key, r));
    return V::enclast(t, V::round_key(key, Nr));
}

template <class V>
void ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, const unsigned char ivec[16]) {
    // Fewer blocks than a pass touch no wide register.
    if (blocks < V::kWide) return vnr_aesni_ctr32(in, out, blocks, key, ivec);
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / V::kWide * V::kWide;
    auto c = V::first_counters(ivec);
    by_rounds(ks, [&](auto nr) {
        for (size_t done = 0; done < wide; done += V::kWide, in += 16 * V::kWide, out += 16 * V::kWide) {
            typename V::reg s[V::kRegs];
            V::start(s, c, ks);
            V::template finish<nr>(s, ks, 1, in, out);
        }
    });
    if (blocks == wide) return;
    unsigned char iv[16];
    std::memcpy(iv, ivec, 16);
    vnr::store_counter32(iv, vnr::load_be32(iv + 12) + static_cast<uint32_t>(wide));
    vnr_aesni_ctr32(in, out, blocks - wide, key, iv);
}

template <class V>
[[gnu::noinline]] void ecb_passes(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    size_t blocks = len / 16;
    auto passes = [&](auto dec) {
        by_rounds(ks, [&](auto nr) {
            for (; blocks >= V::kWide; blocks -= V::kWide, in += 16 * V::kWide, out += 16 * V::kWide) {
                typename V::reg s[V::kRegs];
                for (int q = 0; q < V::kRegs; ++q) s[q] = V::loadu(in + V::kBytes * q);
                crypt<V, dec, nr>(s, ks);
                for (int q = 0; q < V::kRegs; ++q) V::storeu(out + V::kBytes * q, s[q]);
            }
        });
    };
    if (enc)
        passes(std::false_type{});
    else
        passes(std::true_type{});
    if (blocks) vnr_aesni_ecb(in, out, 16 * blocks, key, enc);
}

// Less than a pass (a QUIC header mask, say) goes straight to the AES-NI
// function, without the passes' frame (set up ahead of any test where the
// two share a function).
template <class V>
void ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    if (len < 16 * V::kWide) return vnr_aesni_ecb(in, out, len, key, enc);
    ecb_passes<V>(in, out, len, key, enc);
}

// CBC decryption of N registers of blocks (in place or to a separate
// buffer), prev holding the block before them in its last lane: the
// chaining values of register q > 0 are the bytes a block before it in the
// input, read there; the stores go from the last register down, so that in
// place no input still to be read is written over.  The chaining value
// rides on the last round's key (AESDECLAST ends with the XOR of its key),
// so that its addition is made beside the rounds, not after them.  Returns
// the last register's input, whose last lane is the next IV.
template <class V, int Nr, int N>
[[gnu::always_inline]] inline typename V::reg cbc_decrypt_regs(const unsigned char *in, unsigned char *out,
                                                               const AES_KEY *ks, typename V::reg prev) {
    // The loops over the registers unrolled whole (GCC 12 does not at -O2
    // on its own), so that s is split into registers, not an array in the
    // frame that keeps the states before the last round.
    typename V::reg s[N];
    const auto k0 = V::round_key(ks, 0);
#pragma GCC unroll 16
    for (int q = 0; q < N; ++q) s[q] = V::xor_(V::loadu(in + V::kBytes * q), k0);
    middle<V, true, Nr>(s, ks);
    const auto kl = V::round_key(ks, Nr);
    const auto next = V::loadu(in + V::kBytes * (N - 1));
#pragma GCC unroll 16
    for (int q = N - 1; q > 0; --q)
        V::storeu(out + V::kBytes * q, V::declast(s[q], V::xor_(kl, V::loadu(in + V::kBytes * q - 16))));
    V::storeu(out, V::declast(s[0], V::xor_(kl, V::first_chain(prev, V::loadu(in)))));
    // The states before the last round, where a build keeps them in memory.
    if constexpr (kVnrLocalsInMemory) vnr_clear_vectors(s);
    return next;
}

// The registers of CBC decryption's long passes: V::kCbcRegs where the
// width gives it, a pass otherwise.
template <class V>
constexpr int cbc_regs() {
    if constexpr (requires { V::kCbcRegs; })
        return V::kCbcRegs;
    else
        return V::kRegs;
}

// CBC decryption in long passes (cbc_regs), then a pass at a time; a
// message of four blocks (a short record) in the wide registers too, a
// quarter of the AES-NI function's rounds.
template <class V>
void cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16], int enc) {
    size_t blocks = len / 16;
    if (!enc && len == 64) {
        const auto *ks = static_cast<const AES_KEY *>(key);
        by_rounds(ks, [&](auto nr) {
            const auto next = cbc_decrypt_regs<V, nr, 64 / V::kBytes>(in, out, ks, V::loadu_last(ivec));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(ivec), V::last_block(next));
        });
        return;
    }
    if (!enc && blocks >= V::kWide) {
        const auto *ks = static_cast<const AES_KEY *>(key);
        auto prev = V::loadu_last(ivec);
        by_rounds(ks, [&](auto nr) {
            constexpr int kLong = cbc_regs<V>();
            constexpr size_t kLongWide = V::kLanes * kLong;
            if constexpr (kLong != V::kRegs)
                for (; blocks >= kLongWide; blocks -= kLongWide, in += 16 * kLongWide, out += 16 * kLongWide)
                    prev = cbc_decrypt_regs<V, nr, kLong>(in, out, ks, prev);
            for (; blocks >= V::kWide; blocks -= V::kWide, in += 16 * V::kWide, out += 16 * V::kWide)
                prev = cbc_decrypt_regs<V, nr, V::kRegs>(in, out, ks, prev);
        });
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ivec), V::last_block(prev));
        len = 16 * blocks + len % 16;
        // A whole number of passes (a record of 1 KiB, say): nothing is
        // left for the AES-NI function, whose call would only run its
        // short-message tests.
        if (len == 0) return;
    }
    vnr_aesni_cbc(in, out, len, key, ivec, enc);
}

// The data unit from its first block's tweak in every lane, given by
// first (a function of no arguments returning the broadcast tweak), or from
// the AES-NI function (short) where the unit has no pass besides stealing.
template <class V, bool Dec, class First, class Short>
[[gnu::always_inline]] inline void xts_unit(const unsigned char *in, unsigned char *out, size_t len,
                                            const AES_KEY *key1, First first, Short short_unit) {
    // Ciphertext stealing needs the last whole block and the partial one
    // together: those stay for the AES-NI function, as does a data unit
    // without a pass besides.
    const size_t r = len % 16, keep = r ? 16 + r : 0;
    if (len < 16 * V::kWide + keep) return short_unit();
    // Each lane's own multiple of the tweak: lane j of register q is the
    // tweak of block kLanes q + j, the first tweak times x^(kLanes q + j),
    // each register straight from the first (no chain of doublings).
    typename V::reg tw[V::kRegs];
    if constexpr (requires { V::lane_tweaks(tw[0], 0); }) {
        const auto t = first();
        for (int q = 0; q < V::kRegs; ++q) tw[q] = V::lane_tweaks(t, q);
    } else {
        tw[0] = V::first_tweaks(first());
        for (int q = 1; q < V::kRegs; ++q) tw[q] = V::mul_xk(tw[0], static_cast<int>(V::kLanes) * q);
    }
    by_rounds(key1, [&](auto nr) {
        for (; len >= 16 * V::kWide + keep; len -= 16 * V::kWide, in += 16 * V::kWide, out += 16 * V::kWide) {
            // The tweak's two additions ride on the round keys: the first
            // with round key 0, the last inside the last round (whose final
            // step adds its key), so that neither lengthens a block's chain.
            typename V::reg s[V::kRegs];
            const auto k0 = V::round_key(key1, 0), kl = V::round_key(key1, nr);
            for (int q = 0; q < V::kRegs; ++q) s[q] = V::xor_(V::loadu(in + V::kBytes * q), V::xor_(tw[q], k0));
            middle<V, Dec, nr>(s, key1);
            for (int q = 0; q < V::kRegs; ++q) {
                const auto last = V::xor_(tw[q], kl);
                V::storeu(out + V::kBytes * q, Dec ? V::declast(s[q], last) : V::enclast(s[q], last));
                tw[q] = V::mul_xw(tw[q]);
            }
            if constexpr (kVnrLocalsInMemory) vnr_clear_vectors(s);
        }
    });
    if (len) {
        alignas(16) unsigned char tweak[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(tweak), V::first_block(tw[0]));
        vnr_aesni_xts_from(in, out, len, key1, tweak, Dec);
        VELNOR_wipe(tweak, sizeof tweak);
    }
}

// The whole unit, its tweak E(key2, iv) made here.
template <class V, bool Dec>
void xts(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, const AES_KEY *key2,
         const unsigned char iv[16]) {
    xts_unit<V, Dec>(
        in, out, len, key1,
        [&] {
            typename V::reg t{};
            by_rounds(key2, [&](auto nr) { t = encrypt1<V, nr>(V::loadu_last(iv), key2); });
            return t;
        },
        [&] { (Dec ? vnr_aesni_xts_decrypt : vnr_aesni_xts_encrypt)(in, out, len, key1, key2, iv); });
}

// The whole unit from the tweak of its first block, made by the caller.
template <class V>
void xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
              const unsigned char tweak[16], int dec) {
    auto first = [&] { return V::loadu_last(tweak); };
    auto short_unit = [&] { vnr_aesni_xts_from(in, out, len, key1, tweak, dec); };
    if (dec)
        xts_unit<V, true>(in, out, len, key1, first, short_unit);
    else
        xts_unit<V, false>(in, out, len, key1, first, short_unit);
}

}  // namespace vnr::vaes_bulk

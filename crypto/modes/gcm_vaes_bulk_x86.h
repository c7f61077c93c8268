// GCM's whole blocks with VAES and VPCLMULQDQ, once for both register
// widths (included only by gcm_vaes_x86.cpp, built for AVX-512, and
// gcm_vaes256_x86.cpp, built for AVX2 alone): a pass of counter blocks
// (V::kWide, V::kLanes to a register) through the AES rounds while the
// GHASH products of a pass of ciphertext blocks by H^kWide ... H go between
// them, the lanes of the sums added and reduced once per pass (NIST SP
// 800-38D 6.4 with the aggregated reduction of Gueron and Kounavis).
// Encryption hashes the pass it wrote before, decryption the pass it is
// about to decrypt; fewer blocks than a pass left go through the AES-NI
// step.  The key is an AES-NI schedule.  V is the width of
// vaes_bulk_x86.h with, besides, zero, clmul<imm>, fold (the lanes added),
// zext (a block into the first lane), reverse_lanes, powers(Htable, q) (the
// powers register q of a pass is multiplied by) and round (one AES round).
//
// Constant time: in the key and data.
#pragma once

#include "../aes/vaes_bulk_x86.h"
#include "ghash_x86.h"
#include "internal/aes.h"
#include "internal/counter_block.h"
#include "internal/endian.h"
#include "internal/gcm.h"

#include <cstring>

namespace vnr::gcm_vaes_bulk {

using vnr::ghash_x86::load;
using vnr::ghash_x86::reverse;
using vnr::ghash_x86::store;

// The powers of H a pass's registers are multiplied by, read from the
// context's table where they are used (no copy of them on the stack to
// wipe).
template <class V>
struct Powers {
    explicit Powers(const GCM128_U128 Htable[16]) : table(Htable) {}
    typename V::reg h(int q) const { return V::powers(table, q); }
    const GCM128_U128 *table;
};

// An unreduced sum of products: the low, middle and high parts.
template <class V>
struct Acc {
    typename V::reg lo = V::zero(), mid = V::zero(), hi = V::zero();
};

template <class V>
inline void mul_add(Acc<V> &a, typename V::reg x, typename V::reg h) {
    a.lo = V::xor_(a.lo, V::template clmul<0x00>(x, h));
    a.hi = V::xor_(a.hi, V::template clmul<0x11>(x, h));
    a.mid = V::xor_(a.mid, V::xor_(V::template clmul<0x01>(x, h), V::template clmul<0x10>(x, h)));
}

template <class V>
inline __m128i reduce(const Acc<V> &a) {
    return vnr::ghash_x86::reduce(vnr::ghash_x86::Acc{V::fold(a.lo), V::fold(a.mid), V::fold(a.hi)});
}

// Register q of the pass of blocks at g into the sums (x, the accumulator,
// added to the first block); Reversed: the blocks as POLYVAL has them.
template <class V, bool Reversed = false>
inline void hash_reg(Acc<V> &a, const unsigned char *g, int q, __m128i x, const Powers<V> &p) {
    typename V::reg b = V::loadu(g + V::kBytes * q);
    if (!Reversed) b = V::reverse_lanes(b);
    if (q == 0) b = V::xor_(b, V::zext(x));
    mul_add(a, b, p.h(q));
    // The register's products summed before the next register's are made:
    // left to itself the compiler makes a pass's products first and keeps
    // them in spill slots until they are summed (with sixteen vector
    // registers, eight of them the AES states), stack a wipe does not reach
    // holding products of known blocks by powers of H.
    __asm__("" : "+x"(a.lo), "+x"(a.mid), "+x"(a.hi));
}

template <class V, bool Enc>
void gcm_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                const unsigned char Yi[16], unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    // Fewer blocks than a pass touch no wide register.
    if (blocks < V::kWide)
        return (Enc ? vnr_gcm_bulk_aesni.encrypt : vnr_gcm_bulk_aesni.decrypt)(in, out, blocks, key, Yi, Xi, Htable);
    constexpr size_t kPass = 16 * V::kWide;
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / V::kWide * V::kWide;
    const Powers<V> p(Htable);
    __m128i x = reverse(load(Xi));
    auto c = V::first_counters(Yi);
    vnr::vaes_bulk::by_rounds(ks, [&](auto nr) {
        size_t done = 0;
        if (Enc) {
            // Encryption's first pass has nothing written before it to
            // hash.
            typename V::reg s[V::kRegs];
            V::start(s, c, ks);
            V::template finish<nr>(s, ks, 1, in, out);
            done = V::kWide, in += kPass, out += kPass;
        }
        for (; done < wide; done += V::kWide, in += kPass, out += kPass) {
            // The pass of ciphertext hashed with this one's rounds.
            const unsigned char *g = Enc ? out - kPass : in;
            typename V::reg s[V::kRegs];
            V::start(s, c, ks);
            // Every round count (10, 12, 14) has the rounds that carry the
            // products (at most eight registers).
            static_assert(V::kRegs <= 8);
            Acc<V> a;
#pragma GCC unroll 8
            for (int r = 1; r <= V::kRegs; ++r) {
                V::round(s, ks, r);
                hash_reg(a, g, r - 1, x, p);
            }
            x = reduce(a);
            V::template finish<nr>(s, ks, V::kRegs + 1, in, out);
        }
        if (Enc) {
            Acc<V> a;
            for (int q = 0; q < V::kRegs; ++q) hash_reg(a, out - kPass, q, x, p);
            x = reduce(a);
        }
    });
    store(Xi, reverse(x));
    if (blocks == wide) return;
    unsigned char y[16];
    std::memcpy(y, Yi, 16);
    vnr::store_counter32(y, vnr::load_be32(y + 12) + static_cast<uint32_t>(wide));
    (Enc ? vnr_gcm_bulk_aesni.encrypt : vnr_gcm_bulk_aesni.decrypt)(in, out, blocks - wide, key, y, Xi, Htable);
}

// POLYVAL a pass to a reduction, the blocks and the accumulator as POLYVAL
// has them (vnr_polyval_hash_clmul takes the rest).
template <class V>
void polyval_hash(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len) {
    size_t blocks = len / 16;
    if (blocks >= V::kWide) {
        const Powers<V> p(Htable);
        __m128i x = load(acc);
        for (; blocks >= V::kWide; blocks -= V::kWide, in += 16 * V::kWide) {
            Acc<V> a;
            for (int q = 0; q < V::kRegs; ++q) hash_reg<V, true>(a, in, q, x, p);
            x = reduce(a);
        }
        store(acc, x);
    }
    if (blocks) vnr_polyval_hash_clmul(acc, Htable, in, 16 * blocks);
}

}  // namespace vnr::gcm_vaes_bulk

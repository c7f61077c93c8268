// The Keccak-f[1600] permutation (FIPS 202 section 3.3) on plain 64-bit
// lanes, with the absorb and squeeze loops over whole rate blocks: written
// once and compiled four times, for the portable row, for the x86-64 row
// built with BMI1 and BMI2 (ANDN does chi's complement-and in one
// instruction and RORX rotates without overwriting its source, so no lane
// complementing is needed there), for the AVX-512 row with each lane in a
// vector register of its own (keccak1600_avx512.cpp), and over vectors of
// four lanes for the four-state AVX2 row (keccak1600_avx2.cpp).  The 25 lanes stay in locals
// through all 24 rounds, two rounds per loop turn so that no copy of the
// state is made, and while absorbing from one block to the next.
//
// Constant time: in the data.
#pragma once

#include "internal/endian.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Each file that includes this gets its own copies (internal linkage): the
// row built with BMI must not stand in for the portable one at link time.
namespace vnr::keccak::detail {
namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};

// One round from the lanes a.. into e..: theta, rho and pi in one step per
// output row, then chi and (on the first lane) iota.  Lane aYX is A[y][x],
// lane 5y + x of the state.  T is the lane type (a 64-bit word, or a vector
// of the same lane of several states) and ROTL its rotation.
#define VNR_KECCAK_ROUND(T, ROTL, a, e, rc)                                                            \
    do {                                                                                        \
        const T c0 = a##00 ^ a##10 ^ a##20 ^ a##30 ^ a##40;                              \
        const T c1 = a##01 ^ a##11 ^ a##21 ^ a##31 ^ a##41;                              \
        const T c2 = a##02 ^ a##12 ^ a##22 ^ a##32 ^ a##42;                              \
        const T c3 = a##03 ^ a##13 ^ a##23 ^ a##33 ^ a##43;                              \
        const T c4 = a##04 ^ a##14 ^ a##24 ^ a##34 ^ a##44;                              \
        const T d0 = c4 ^ ROTL(c1, 1), d1 = c0 ^ ROTL(c2, 1),                  \
                       d2 = c1 ^ ROTL(c3, 1), d3 = c2 ^ ROTL(c4, 1),                  \
                       d4 = c3 ^ ROTL(c0, 1);                                              \
        T b0, b1, b2, b3, b4;                                                            \
        b0 = a##00 ^ d0;                                                                        \
        b1 = ROTL(a##11 ^ d1, 44);                                                         \
        b2 = ROTL(a##22 ^ d2, 43);                                                         \
        b3 = ROTL(a##33 ^ d3, 21);                                                         \
        b4 = ROTL(a##44 ^ d4, 14);                                                         \
        e##00 = b0 ^ (~b1 & b2) ^ (rc);                                                         \
        e##01 = b1 ^ (~b2 & b3);                                                                \
        e##02 = b2 ^ (~b3 & b4);                                                                \
        e##03 = b3 ^ (~b4 & b0);                                                                \
        e##04 = b4 ^ (~b0 & b1);                                                                \
        b0 = ROTL(a##03 ^ d3, 28);                                                         \
        b1 = ROTL(a##14 ^ d4, 20);                                                         \
        b2 = ROTL(a##20 ^ d0, 3);                                                          \
        b3 = ROTL(a##31 ^ d1, 45);                                                         \
        b4 = ROTL(a##42 ^ d2, 61);                                                         \
        e##10 = b0 ^ (~b1 & b2);                                                                \
        e##11 = b1 ^ (~b2 & b3);                                                                \
        e##12 = b2 ^ (~b3 & b4);                                                                \
        e##13 = b3 ^ (~b4 & b0);                                                                \
        e##14 = b4 ^ (~b0 & b1);                                                                \
        b0 = ROTL(a##01 ^ d1, 1);                                                          \
        b1 = ROTL(a##12 ^ d2, 6);                                                          \
        b2 = ROTL(a##23 ^ d3, 25);                                                         \
        b3 = ROTL(a##34 ^ d4, 8);                                                          \
        b4 = ROTL(a##40 ^ d0, 18);                                                         \
        e##20 = b0 ^ (~b1 & b2);                                                                \
        e##21 = b1 ^ (~b2 & b3);                                                                \
        e##22 = b2 ^ (~b3 & b4);                                                                \
        e##23 = b3 ^ (~b4 & b0);                                                                \
        e##24 = b4 ^ (~b0 & b1);                                                                \
        b0 = ROTL(a##04 ^ d4, 27);                                                         \
        b1 = ROTL(a##10 ^ d0, 36);                                                         \
        b2 = ROTL(a##21 ^ d1, 10);                                                         \
        b3 = ROTL(a##32 ^ d2, 15);                                                         \
        b4 = ROTL(a##43 ^ d3, 56);                                                         \
        e##30 = b0 ^ (~b1 & b2);                                                                \
        e##31 = b1 ^ (~b2 & b3);                                                                \
        e##32 = b2 ^ (~b3 & b4);                                                                \
        e##33 = b3 ^ (~b4 & b0);                                                                \
        e##34 = b4 ^ (~b0 & b1);                                                                \
        b0 = ROTL(a##02 ^ d2, 62);                                                         \
        b1 = ROTL(a##13 ^ d3, 55);                                                         \
        b2 = ROTL(a##24 ^ d4, 39);                                                         \
        b3 = ROTL(a##30 ^ d0, 41);                                                         \
        b4 = ROTL(a##41 ^ d1, 2);                                                          \
        e##40 = b0 ^ (~b1 & b2);                                                                \
        e##41 = b1 ^ (~b2 & b3);                                                                \
        e##42 = b2 ^ (~b3 & b4);                                                                \
        e##43 = b3 ^ (~b4 & b0);                                                                \
        e##44 = b4 ^ (~b0 & b1);                                                                \
    } while (0)

#define VNR_KECCAK_ROW(m, y) m(y, 0) m(y, 1) m(y, 2) m(y, 3) m(y, 4)
#define VNR_KECCAK_LANES(m) \
    VNR_KECCAK_ROW(m, 0) VNR_KECCAK_ROW(m, 1) VNR_KECCAK_ROW(m, 2) VNR_KECCAK_ROW(m, 3) VNR_KECCAK_ROW(m, 4)

// Lane 5y + x of A is aYX.  Lanes: the lane type L and its rotation
// Lanes::rotl; a round constant is combined into a lane with ^.  A state
// stored as other words S (the record's 64-bit words, where L is a vector
// register holding one) is read with Lanes::lane and written back with
// Lanes::word, so that the lanes go straight between the record and the
// registers, with no copy of the state in between.
//
// With Absorb, every whole block of `rate` bytes of `in` is combined into
// the first rate / 8 lanes and permuted, the lanes staying in registers from
// one block to the next (the state is read and written once per call, not
// once per block); the bytes left over are returned.  Without it, the state
// is permuted once and in, len and rate are unused.
template <class L, class Lanes, class S = L, bool Absorb = false>
inline size_t sponge_lanes(S A[25], const unsigned char *in, size_t len, size_t rate) {
    auto from = [](const S &w) -> L {
        if constexpr (std::is_same_v<S, L>)
            return w;
        else
            return Lanes::lane(w);
    };
    auto out = [](const L &l) -> S {
        if constexpr (std::is_same_v<S, L>)
            return l;
        else
            return Lanes::word(l);
    };
#define VNR_KECCAK_DECL(y, x) L a##y##x = from(A[5 * y + x]), e##y##x;
    VNR_KECCAK_LANES(VNR_KECCAK_DECL)
#undef VNR_KECCAK_DECL
    // A message lane: Lanes::load reads it straight into a lane register
    // where the lane type has one, so that no word of the message is built
    // up in this frame on the way (the key block under KMAC).
    auto message_lane = [&](const auto *p) -> L {
        if constexpr (requires { Lanes::load(p); })
            return Lanes::load(p);
        else
            return from(static_cast<S>(vnr::load_le64(p)));
    };
    auto rounds = [&] {
        for (int round = 0; round < 24; round += 2) {
            VNR_KECCAK_ROUND(L, Lanes::rotl, a, e, kRoundConstants[round]);
            VNR_KECCAK_ROUND(L, Lanes::rotl, e, a, kRoundConstants[round + 1]);
        }
    };
    if constexpr (Absorb) {
        // The rate is public: these branches follow it, not the data.
        const size_t lanes = rate / 8;
        while (len >= rate) {
#define VNR_KECCAK_XOR(y, x) \
    if (5 * y + x < lanes) a##y##x ^= message_lane(in + 8 * (5 * y + x));
            VNR_KECCAK_LANES(VNR_KECCAK_XOR)
#undef VNR_KECCAK_XOR
            rounds();
            in += rate;
            len -= rate;
        }
    } else {
        rounds();
    }
#define VNR_KECCAK_STORE(y, x) A[5 * y + x] = out(a##y##x);
    VNR_KECCAK_LANES(VNR_KECCAK_STORE)
#undef VNR_KECCAK_STORE
    return len;
}

template <class L, class Lanes, class S = L>
inline void permute_lanes(S A[25]) {
    sponge_lanes<L, Lanes, S, false>(A, nullptr, 0, 0);
}

#undef VNR_KECCAK_LANES
#undef VNR_KECCAK_ROW
#undef VNR_KECCAK_ROUND

struct WordLanes {
    static uint64_t rotl(uint64_t x, int n) { return std::rotl(x, n); }
};

inline void permute(uint64_t A[25]) { permute_lanes<uint64_t, WordLanes>(A); }

// Absorbs every whole block with the plain lanes in registers throughout.
inline size_t absorb_plain(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    return sponge_lanes<uint64_t, WordLanes, uint64_t, true>(A, in, len, rate);
}

// The plain lane form for squeezing: the plain value of a lane, and the
// permutation.
struct PlainForm {
    static uint64_t value(uint64_t lane) { return lane; }
    static void permute(uint64_t A[25]) { detail::permute(A); }
};

// Absorbs every whole block; returns the bytes left over.
template <class Form>
inline size_t absorb_with(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    const size_t lanes = rate / 8;
    while (len >= rate) {
        for (size_t i = 0; i < lanes; ++i) A[i] ^= Form::to_lane(in + 8 * i);
        Form::permute(A);
        in += rate;
        len -= rate;
    }
    return len;
}

// Writes len output bytes; `next` non-zero permutes before the first block.
template <class Form>
inline void squeeze_with(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next) {
    const size_t lanes = rate / 8;
    while (len != 0) {
        if (next) Form::permute(A);
        next = 1;
        for (size_t i = 0; i < lanes && len != 0; ++i) {
            const uint64_t v = Form::value(A[i]);
            if (len < 8) {
                for (size_t j = 0; j < len; ++j) out[j] = static_cast<unsigned char>(v >> (8 * j));
                return;
            }
            vnr::store_le64(out, v);
            out += 8;
            len -= 8;
        }
    }
}

}  // namespace
}  // namespace vnr::keccak::detail

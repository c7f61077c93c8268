// The Keccak-f[1600] permutation (FIPS 202 section 3) and the absorb and
// squeeze loops over whole rate blocks, in two lane forms: bit-interleaved
// 32-bit halves for 32-bit processors, plain 64-bit lanes (keccak_plain.h)
// for 64-bit ones.  SHA3_absorb and SHA3_squeeze use the form of the build
// (on x86-64 the row a context picked, see sha3.h).
//
// Constant time: in the data.

#include "internal/endian.h"
#include "internal/sha3.h"
#include "keccak_plain.h"

namespace {

using vnr::rotl;

using vnr::keccak::detail::kRoundConstants;

// The rho offsets in lane order, A[0][0] first.
constexpr unsigned char kRho[25] = {
    0,  1,  62, 28, 27,  //
    36, 44, 6,  55, 20,  //
    3,  10, 43, 25, 39,  //
    41, 45, 15, 21, 8,   //
    18, 2,  61, 56, 14,
};

// ---- bit interleaving ----------------------------------------------------

// The even bits of a 32-bit word, packed into its low 16 bits.
constexpr uint32_t even_bits(uint32_t x) {
    x &= 0x55555555u;
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0f0f0f0fu;
    x = (x | (x >> 4)) & 0x00ff00ffu;
    x = (x | (x >> 8)) & 0x0000ffffu;
    return x;
}

// The inverse: the low 16 bits of x spread to the even positions.
constexpr uint32_t spread_bits(uint32_t x) {
    x &= 0x0000ffffu;
    x = (x | (x << 8)) & 0x00ff00ffu;
    x = (x | (x << 4)) & 0x0f0f0f0fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

// A plain lane value in interleaved form: odd bits in the upper half.
constexpr uint64_t interleave(uint64_t v) {
    const uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
    const uint32_t even = even_bits(lo) | (even_bits(hi) << 16);
    const uint32_t odd = even_bits(lo >> 1) | (even_bits(hi >> 1) << 16);
    return (static_cast<uint64_t>(odd) << 32) | even;
}

constexpr uint64_t deinterleave(uint64_t w) {
    const uint32_t even = static_cast<uint32_t>(w), odd = static_cast<uint32_t>(w >> 32);
    const uint32_t lo = spread_bits(even) | (spread_bits(odd) << 1);
    const uint32_t hi = spread_bits(even >> 16) | (spread_bits(odd >> 16) << 1);
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

static_assert(deinterleave(interleave(0x0123456789abcdefull)) == 0x0123456789abcdefull);
static_assert(interleave(0x2) == 0x100000000ull && interleave(0x1) == 0x1);

struct Interleaved24 {
    uint64_t v[24];
};
constexpr Interleaved24 interleaved_constants() {
    Interleaved24 t{};
    for (int i = 0; i < 24; ++i) t.v[i] = interleave(kRoundConstants[i]);
    return t;
}
constexpr Interleaved24 kRoundConstantsInterleaved = interleaved_constants();

// ---- the interleaved round ----------------------------------------------

struct Half {
    uint32_t e, o;  // even bits, odd bits
};

inline Half split(uint64_t w) { return {static_cast<uint32_t>(w), static_cast<uint32_t>(w >> 32)}; }
inline uint64_t join(Half h) { return (static_cast<uint64_t>(h.o) << 32) | h.e; }
inline Half hxor(Half a, Half b) { return {a.e ^ b.e, a.o ^ b.o}; }

// Rotation of the lane value by n, on its two halves.
inline Half hrot(Half a, unsigned n) {
    const unsigned k = n >> 1;
    if ((n & 1) == 0) return {rotl(a.e, static_cast<int>(k)), rotl(a.o, static_cast<int>(k))};
    return {rotl(a.o, static_cast<int>(k + 1)), rotl(a.e, static_cast<int>(k))};
}

}  // namespace

// One round from `in` into `out` on interleaved lanes: theta, rho, pi, chi
// and iota (no lane complementing).
void KeccakF1600_round(uint64_t out[25], const uint64_t in[25], size_t round) {
    Half C[5], D[5], B[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
        Half c = split(in[x]);
        c = hxor(c, split(in[x + 5]));
        c = hxor(c, split(in[x + 10]));
        c = hxor(c, split(in[x + 15]));
        C[x] = hxor(c, split(in[x + 20]));
    }
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) D[x] = hxor(C[(x + 4) % 5], hrot(C[(x + 1) % 5], 1));
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
        const int x = i % 5, y = i / 5;
        B[5 * ((2 * x + 3 * y) % 5) + y] = hrot(hxor(split(in[i]), D[x]), kRho[i]);
    }
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
        const int x = i % 5, y5 = i - x;
        const Half b1 = B[y5 + (x + 1) % 5], b2 = B[y5 + (x + 2) % 5];
        out[i] = join({B[i].e ^ (~b1.e & b2.e), B[i].o ^ (~b1.o & b2.o)});
    }
    out[0] ^= kRoundConstantsInterleaved.v[round];
}

namespace {

// Twelve pairs of rounds, alternating between the state and one scratch
// state.
void permute_interleaved(uint64_t A[25]) {
    uint64_t T[25];
    for (size_t i = 0; i < 24; i += 2) {
        KeccakF1600_round(T, A, i);
        KeccakF1600_round(A, T, i + 1);
    }
}

// A lane form: the lane of eight message bytes (read little-endian), the
// plain value of a lane, and the permutation.
struct InterleavedForm {
    static uint64_t to_lane(const unsigned char *p) {
        const uint32_t lo = vnr::load_le32(p), hi = vnr::load_le32(p + 4);
        const uint32_t even = even_bits(lo) | (even_bits(hi) << 16);
        const uint32_t odd = even_bits(lo >> 1) | (even_bits(hi >> 1) << 16);
        return (static_cast<uint64_t>(odd) << 32) | even;
    }
    static uint64_t value(uint64_t lane) { return deinterleave(lane); }
    static void permute(uint64_t A[25]) { permute_interleaved(A); }
};

}  // namespace

namespace vnr::keccak {

namespace interleaved {
size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    return detail::absorb_with<InterleavedForm>(A, in, len, rate);
}
void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next) {
    detail::squeeze_with<InterleavedForm>(A, out, len, rate, next);
}
}  // namespace interleaved

namespace plain {
size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    return detail::absorb_plain(A, in, len, rate);
}
void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next) {
    detail::squeeze_with<detail::PlainForm>(A, out, len, rate, next);
}
}  // namespace plain

}  // namespace vnr::keccak

void vnr_keccak_xor_byte(uint64_t A[25], size_t pos, unsigned char b) {
    const uint64_t v = static_cast<uint64_t>(b) << (8 * (pos % 8));
    if constexpr (vnr::keccak::kInterleaved)
        A[pos / 8] ^= interleave(v);
    else
        A[pos / 8] ^= v;
}

size_t SHA3_absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    if constexpr (vnr::keccak::kInterleaved)
        return vnr::keccak::interleaved::absorb(A, in, len, rate);
    else
        return vnr::keccak::plain::absorb(A, in, len, rate);
}

void SHA3_squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next) {
    if constexpr (vnr::keccak::kInterleaved)
        vnr::keccak::interleaved::squeeze(A, out, len, rate, next);
    else
        vnr::keccak::plain::squeeze(A, out, len, rate, next);
}

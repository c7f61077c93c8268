// ML-KEM arithmetic over R_q = Z_q[X]/(X^256 + 1), q = 3329 (FIPS 203
// section 4.3): the reduction, NTT and its inverse, the multiplication in
// the NTT domain, centred binomial sampling from PRF output, compression,
// message conversion and the ByteEncode/ByteDecode bit packing.  Every
// coefficient is kept in [0, q) between operations.  Packing goes through a
// 64-bit accumulator written and read least significant byte first with
// the loads and stores of internal/endian.h, so both byte orders give the
// same encodings.
// Constant time in the coefficients, messages and PRF bytes (reduction,
// conditional subtraction, CBD arithmetic, compression and message
// conversion use masks, not branches); variable time in the key encodings
// under the modulus check and in the SHAKE-128 output of the matrix
// sampling (both public: they reject on the value).
#pragma once

#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/ml_kem.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vnr::mlkem {

constexpr uint32_t kQ = ML_KEM_Q;
constexpr uint32_t kBarrett = 5039;  // floor(2^24 / q)
constexpr uint32_t kNInv = 3303;     // 128^-1 mod q

namespace detail {

constexpr uint32_t bitrev7(uint32_t i) {
    uint32_t r = 0;
    for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1u) << (6 - b);
    return r;
}

constexpr uint32_t pow17(uint32_t e) {
    uint32_t r = 1;
    for (uint32_t i = 0; i < e; ++i) r = r * 17 % kQ;
    return r;
}

struct tables {
    std::array<uint16_t, 128> zetas{};    // 17^BitRev7(i)
    std::array<uint16_t, 128> gammas{};   // 17^(2 BitRev7(i) + 1)
    std::array<uint16_t, 128> izetas{};   // 1, then q - zetas[128 - i]
};

constexpr tables make_tables() {
    tables t;
    for (uint32_t i = 0; i < 128; ++i) {
        t.zetas[i] = static_cast<uint16_t>(pow17(bitrev7(i)));
        t.gammas[i] = static_cast<uint16_t>(pow17(2 * bitrev7(i) + 1));
    }
    t.izetas[0] = 1;
    for (uint32_t i = 1; i < 128; ++i) t.izetas[i] = static_cast<uint16_t>(kQ - t.zetas[128 - i]);
    return t;
}

}  // namespace detail

constexpr detail::tables kTables = detail::make_tables();
static_assert(kTables.zetas[0] == 1 && kTables.zetas[1] == 1729, "FIPS 203 Appendix A, first table");
static_assert(kTables.gammas[0] == 17 && kTables.gammas[1] == 3312 && kTables.gammas[2] == 2761 &&
                  kTables.gammas[3] == 568,
              "FIPS 203 Appendix A, second table");
static_assert(kTables.izetas[1] == 1175 && kTables.izetas[2] == 2444 && kTables.izetas[3] == 394,
              "inverse roots: the forward table negated and read backwards");

// r - q when that is not negative, else r; for r in [0, 2q).
inline uint16_t csub(uint32_t r) {
    uint16_t u = static_cast<uint16_t>(r - kQ);
    uint16_t mask = static_cast<uint16_t>(0 - (u >> 15));  // all ones when r < q
    return static_cast<uint16_t>((r & mask) | (u & ~mask));
}

// x mod q (Barrett with 5039 / 2^24, one masked subtraction), exact for x
// below 23419515; the largest input here is q - 1 + 2 (q - 1)^2 = 22154496
// (an accumulated base-case product).
inline uint16_t reduce(uint32_t x) {
    uint32_t w = static_cast<uint32_t>((static_cast<uint64_t>(x) * kBarrett) >> 24);
    return csub(x - w * kQ);
}

inline uint16_t add(uint16_t a, uint16_t b) { return csub(static_cast<uint32_t>(a) + b); }
inline uint16_t sub(uint16_t a, uint16_t b) { return csub(static_cast<uint32_t>(a) + kQ - b); }

// NTT, FIPS 203 Algorithm 9 (output in bit-reversed order).
inline void ntt(uint16_t *f) {
    unsigned i = 1;
    for (unsigned len = 128; len >= 2; len >>= 1) {
        for (unsigned start = 0; start < ML_KEM_N; start += 2 * len) {
            uint32_t zeta = kTables.zetas[i++];
            for (unsigned j = start; j < start + len; ++j) {
                uint16_t t = reduce(zeta * f[j + len]);
                f[j + len] = sub(f[j], t);
                f[j] = add(f[j], t);
            }
        }
    }
}

// NTT^-1, FIPS 203 Algorithm 10, with the negated roots read forwards.
inline void inverse_ntt(uint16_t *f) {
    unsigned i = 1;
    for (unsigned len = 2; len <= 128; len <<= 1) {
        for (unsigned start = 0; start < ML_KEM_N; start += 2 * len) {
            uint32_t zeta = kTables.izetas[i++];
            for (unsigned j = start; j < start + len; ++j) {
                uint16_t a = f[j], b = f[j + len];
                f[j] = add(a, b);
                f[j + len] = reduce(zeta * (static_cast<uint32_t>(a) + kQ - b));
            }
        }
    }
    for (unsigned j = 0; j < ML_KEM_N; ++j) f[j] = reduce(f[j] * kNInv);
}

// MultiplyNTTs (FIPS 203 Algorithms 11 and 12): c = a * b when first, else
// c += a * b, with one reduction per coefficient and product.
inline void mul_acc(uint16_t *c, const uint16_t *a, const uint16_t *b, bool first) {
    for (unsigned i = 0; i < 128; ++i) {
        uint32_t a0 = a[2 * i], a1 = a[2 * i + 1], b0 = b[2 * i], b1 = b[2 * i + 1];
        uint32_t acc0 = first ? 0 : c[2 * i], acc1 = first ? 0 : c[2 * i + 1];
        c[2 * i] = reduce(acc0 + a0 * b0 + kTables.gammas[i] * static_cast<uint32_t>(reduce(a1 * b1)));
        c[2 * i + 1] = reduce(acc1 + a0 * b1 + a1 * b0);
    }
}

// The sum over j of a[j] * b[j] for k polynomials each.
inline void inner_product(uint16_t *c, const uint16_t *a, size_t a_stride, const uint16_t *b, int k) {
    for (int j = 0; j < k; ++j) mul_acc(c, a + j * a_stride, b + j * ML_KEM_N, j == 0);
}

inline void poly_add(uint16_t *r, const uint16_t *a) {
    for (unsigned j = 0; j < ML_KEM_N; ++j) r[j] = add(r[j], a[j]);
}

inline void poly_sub(uint16_t *r, const uint16_t *a, const uint16_t *b) {
    for (unsigned j = 0; j < ML_KEM_N; ++j) r[j] = sub(a[j], b[j]);
}

// A small signed value (|v| < q) moved into [0, q) under its sign mask.
inline uint16_t from_signed(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return static_cast<uint16_t>(u + (kQ & (0 - (u >> 31))));
}

// SamplePolyCBD_2 (FIPS 203 Algorithm 8) of 128 PRF bytes.
inline void cbd2(uint16_t *f, const uint8_t *b) {
    for (unsigned i = 0; i < 128; ++i) {
        uint32_t x = b[i];
        uint32_t s = (x & 0x55) + ((x >> 1) & 0x55);  // pair sums of bits
        f[2 * i] = from_signed(static_cast<int32_t>(s & 3) - static_cast<int32_t>((s >> 2) & 3));
        f[2 * i + 1] = from_signed(static_cast<int32_t>((s >> 4) & 3) - static_cast<int32_t>((s >> 6) & 3));
    }
}

// SamplePolyCBD_3 of 192 PRF bytes: each 24-bit little-endian group gives
// four coefficients from its 6-bit fields.
inline void cbd3(uint16_t *f, const uint8_t *b) {
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t x = static_cast<uint32_t>(b[3 * i]) | (static_cast<uint32_t>(b[3 * i + 1]) << 8) |
                     (static_cast<uint32_t>(b[3 * i + 2]) << 16);
        uint32_t s = (x & 0x249249) + ((x >> 1) & 0x249249) + ((x >> 2) & 0x249249);
        for (unsigned j = 0; j < 4; ++j) {
            int32_t lo = static_cast<int32_t>((s >> (6 * j)) & 7);
            int32_t hi = static_cast<int32_t>((s >> (6 * j + 3)) & 7);
            f[4 * i + j] = from_signed(lo - hi);
        }
    }
}

// All ones when r > c, for r and c below 2^16.
inline uint32_t gt_mask(uint32_t r, uint32_t c) { return 0 - ((c - r) >> 31); }

// Compress_d (FIPS 203 4.2.1): round(2^d x / q) mod 2^d, for x in [0, q).
inline uint16_t compress(uint16_t x, int d) {
    uint32_t num = static_cast<uint32_t>(x) << d;
    uint32_t w = static_cast<uint32_t>((static_cast<uint64_t>(num) * kBarrett) >> 24);
    uint32_t r = num - w * kQ;  // in [0, 2q)
    w += gt_mask(r, 1664) & 1;
    w += gt_mask(r, 4993) & 1;
    return static_cast<uint16_t>(w & ((1u << d) - 1));
}

// Compress_d of every coefficient, in place.
inline void compress_poly(uint16_t *f, int d) {
    for (unsigned j = 0; j < ML_KEM_N; ++j) f[j] = compress(f[j], d);
}

// Decompress_d: q y / 2^d rounded half up.
inline uint16_t decompress(uint16_t y, int d) {
    uint32_t p = static_cast<uint32_t>(y) * kQ;
    return static_cast<uint16_t>((p >> d) + ((p >> (d - 1)) & 1));
}

// Decompress_d of every coefficient (each below 2^d), in place.
inline void decompress_poly(uint16_t *f, int d) {
    for (unsigned j = 0; j < ML_KEM_N; ++j) f[j] = decompress(f[j], d);
}

// Adds Decompress_1 of each message bit (FIPS 203 Algorithm 14, step 20).
inline void add_message(uint16_t *f, const uint8_t *msg) {
    for (unsigned i = 0; i < ML_KEM_N; ++i) {
        uint32_t bit = (msg[i >> 3] >> (i & 7)) & 1;
        f[i] = csub(static_cast<uint32_t>(f[i]) + ((0 - bit) & 1665));
    }
}

// Compress_1 of every coefficient, eight to a byte, least significant first.
inline void to_message(uint8_t *msg, const uint16_t *f) {
    for (unsigned i = 0; i < 32; ++i) {
        uint32_t byte = 0;
        for (unsigned j = 0; j < 8; ++j) byte |= static_cast<uint32_t>(compress(f[8 * i + j], 1)) << j;
        msg[i] = static_cast<uint8_t>(byte);
    }
}

// ByteEncode_d (FIPS 203 Algorithm 5) of 256 values below 2^d: 32 d bytes.
inline void byte_encode(uint8_t *out, const uint16_t *f, int d) {
    uint64_t acc = 0;
    int nbits = 0;
    for (unsigned i = 0; i < ML_KEM_N; ++i) {
        uint64_t c = f[i];
        acc |= c << nbits;
        nbits += d;
        if (nbits >= 64) {
            vnr::store_le64(out, acc);
            out += 8;
            nbits -= 64;
            acc = nbits ? c >> (d - nbits) : 0;
        }
    }
}

// ByteDecode_d (FIPS 203 Algorithm 6) of 32 d bytes, without reduction.
inline void byte_decode(uint16_t *f, const uint8_t *in, int d) {
    const uint64_t mask = (uint64_t{1} << d) - 1;
    uint64_t acc = 0;
    int avail = 0;
    for (unsigned i = 0; i < ML_KEM_N; ++i) {
        if (avail >= d) {
            f[i] = static_cast<uint16_t>(acc & mask);
            acc >>= d;
            avail -= d;
        } else {
            uint64_t low = acc;
            acc = vnr::load_le64(in);
            in += 8;
            f[i] = static_cast<uint16_t>((low | (acc << avail)) & mask);
            acc >>= (d - avail);
            avail = 64 - (d - avail);
        }
    }
}

// ByteDecode_12 with the modulus check of FIPS 203 section 7.2: fails at the
// first pair holding a value above q - 1.  Branches on the (public or still
// to be checked) input.
inline bool decode_12_checked(uint16_t *f, const uint8_t *in) {
    for (unsigned i = 0; i < ML_KEM_N / 2; ++i) {
        uint32_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        uint32_t x = b0 | ((b1 & 15) << 8), y = (b1 >> 4) | (b2 << 4);
        f[2 * i] = static_cast<uint16_t>(x);
        f[2 * i + 1] = static_cast<uint16_t>(y);
        if (x >= kQ || y >= kQ) return false;
    }
    return true;
}

// ByteDecode_12 of a secret vector's polynomial (the private key's s-hat):
// the same values, and all ones when every coefficient is below q, without
// a branch on them (the caller declassifies only the verdict).
inline uint32_t decode_12_secret(uint16_t *f, const uint8_t *in) {
    uint32_t all = ~0u;
    for (unsigned i = 0; i < ML_KEM_N / 2; ++i) {
        uint32_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        uint32_t x = b0 | ((b1 & 15) << 8), y = (b1 >> 4) | (b2 << 4);
        f[2 * i] = static_cast<uint16_t>(x);
        f[2 * i + 1] = static_cast<uint16_t>(y);
        all &= vnr::ct::mask_lt(x, static_cast<uint32_t>(kQ)) & vnr::ct::mask_lt(y, static_cast<uint32_t>(kQ));
    }
    return all;
}

// SampleNTT's rejection over one block (FIPS 203 Algorithm 7, steps 4-12):
// appends accepted values to f from *count on and returns the new count.
// Variable time: the matrix is public.
inline unsigned sample_ntt_block(uint16_t *f, unsigned count, const uint8_t *b, size_t len) {
    for (size_t i = 0; i + 3 <= len && count < ML_KEM_N; i += 3) {
        uint32_t d1 = b[i] | ((static_cast<uint32_t>(b[i + 1]) & 15) << 8);
        uint32_t d2 = (b[i + 1] >> 4) | (static_cast<uint32_t>(b[i + 2]) << 4);
        if (d1 < kQ) f[count++] = static_cast<uint16_t>(d1);
        if (d2 < kQ && count < ML_KEM_N) f[count++] = static_cast<uint16_t>(d2);
    }
    return count;
}

}  // namespace vnr::mlkem

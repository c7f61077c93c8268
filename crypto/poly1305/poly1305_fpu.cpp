// Poly1305's floating-point routine set: the accumulator in four
// double-precision limbs of 32 bits, r split so that every partial product
// is exact, carries cut at limb boundaries by adding and subtracting a
// power of two under round-toward-zero.
//
// Built with floating-point contraction off (a fused multiply-add would
// round differently) and with rounding-mode-aware code generation: the
// block routine sets round-toward-zero for its duration and restores the
// caller's floating-point status before it returns.
//
// Representation.  Limb i (weight 2^(32i)) is stored plus a bias of
// 2^(52+32i), so each cell's exponent is fixed and its mantissa holds the
// limb in units of 2^(32i): the low 32 bits the limb's own bits, the next
// 20 its overflow into the next limb.  r_j * 2^(32j) is split into a high
// part (a multiple of 2^(16+32j)) and a low part, and 5 * 2^-130 times
// r_j * 2^(32j) (j = 1..3, for the products that wrap past 2^130) likewise;
// every part has at most 16 significant bits, the limbs plus a block at
// most 35, so the products are exact and each limb's sum of low products
// and sum of high products fits in 53 bits.
//
// Constant time: in the key and data.

#include "internal/endian.h"
#include "internal/mem.h"
#include "internal/poly1305.h"

#include <bit>
#include <cstring>

namespace {

// The set's read-only table: the biases, 2^182 (the cut at 2^130) and
// 5 * 2^-130; the splitting constants of r; those of 5 * 2^-130 * r.
constexpr double kTable[13] = {
    0x1p52, 0x1p84, 0x1p116, 0x1p148, 0x1p182, 0x5p-130,  //
    0x1p68, 0x1p100, 0x1p132, 0x1p164,                    //
    0x1p-28, 0x1p4, 0x1p36,
};

enum Cell {
    kH0 = 0,
    kR = 4,   // r0 low, r0 high, ..., r3 low, r3 high
    kS = 12,  // s1 low, s1 high, s2 low, ..., s3 high
    kConst = 18,
};

// Bit patterns of 2^52, 2^84, 2^116 and 2^148: a 32-bit word in the low
// half of the mantissa gives the bias plus the word times the cell's unit.
constexpr uint64_t kBiasBits[4] = {0x4330000000000000ull, 0x4530000000000000ull, 0x4730000000000000ull,
                                   0x4930000000000000ull};

// The floating-point status for the duration of a block call: round toward
// zero and nothing else (no exception enabled, no flag raised), and the
// caller's status restored afterwards.  The switches are processor
// instructions; so that the compiler cannot move arithmetic across them,
// the values the arithmetic starts from pass through the switch into the
// rounding mode, and the results through the switch back.
#if defined(__powerpc__)

using fp_status = double;  // an image of the FPSCR in a floating-point register

// Only RN = 01 (round toward zero).
constexpr uint64_t kTowardZeroBits = 1;

template <size_t N>
inline fp_status enter_toward_zero(double (&v)[N]) {
    fp_status saved;
    const double rz = std::bit_cast<double>(kTowardZeroBits);
    __asm__ volatile("mffs %0" : "=f"(saved));
    __asm__ volatile("mtfsf 0xff,%[rz]" : "+m"(v) : [rz] "f"(rz));
    return saved;
}

template <size_t N>
inline void leave_toward_zero(fp_status saved, double (&v)[N]) {
    __asm__ volatile("mtfsf 0xff,%[s]" : "+m"(v) : [s] "f"(saved));
}

#elif defined(__x86_64__) || defined(__i386__)

using fp_status = uint32_t;  // MXCSR

// Every exception masked, round toward zero.
constexpr uint32_t kTowardZeroMxcsr = 0x7f80u;

template <size_t N>
inline fp_status enter_toward_zero(double (&v)[N]) {
    fp_status saved;
    const uint32_t rz = kTowardZeroMxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(saved));
    __asm__ volatile("ldmxcsr %[rz]" : "+m"(v) : [rz] "m"(rz));
    return saved;
}

template <size_t N>
inline void leave_toward_zero(fp_status saved, double (&v)[N]) {
    __asm__ volatile("ldmxcsr %[s]" : "+m"(v) : [s] "m"(saved));
}

#else
#error "Poly1305's floating-point routines need the processor's rounding-mode switch"
#endif

// The part of x (0 <= x < c) that is a multiple of ulp(c) = c * 2^-52.
inline double cut(double x, double c) { return (x + c) - c; }

}  // namespace

// The splits are made in integers: the high part of r_j * 2^(32j) keeps
// r_j's bits from 2^16 up, that of 5 * 2^-130 * r_j * 2^(32j) the bits of
// 5 r_j from 2^18 up, exactly what adding and subtracting the splitting
// constants under round-toward-zero keeps.
int poly1305_init_fpu(vnr_poly1305_opaque *opaque, const unsigned char key[32]) {
    double *st = opaque->fpu;
    for (int i = 0; i < 6; ++i) st[kConst + i] = kTable[i];
    for (int i = 0; i < 4; ++i) st[kH0 + i] = kTable[i];
    // r's words: GCC 12 at -O2 keeps them in the frame, below the caller's
    // (a key step that has no burn of its own), so they are wiped here.
    uint32_t r[4] = {vnr::load_le32(key) & 0x0fffffffu, vnr::load_le32(key + 4) & 0x0ffffffcu,
                     vnr::load_le32(key + 8) & 0x0ffffffcu, vnr::load_le32(key + 12) & 0x0ffffffcu};
    const vnr_wipe_guard wipe_r(r, sizeof r);
    const double weight[4] = {0x1p0, 0x1p32, 0x1p64, 0x1p96};
    for (int j = 0; j < 4; ++j) {
        const uint32_t hi = r[j] & ~0xffffu;
        st[kR + 2 * j] = static_cast<double>(r[j] - hi) * weight[j];
        st[kR + 2 * j + 1] = static_cast<double>(hi) * weight[j];
        if (j == 0) continue;
        const uint32_t s5 = 5 * r[j], shi = s5 & ~0x3ffffu;
        st[kS + 2 * (j - 1)] = static_cast<double>(s5 - shi) * weight[j] * 0x1p-130;
        st[kS + 2 * (j - 1) + 1] = static_cast<double>(shi) * weight[j] * 0x1p-130;
    }
    return 0;
}

void poly1305_blocks_fpu(void *opaque, const unsigned char *in, size_t len, unsigned int padbit) {
    if (len < VNR_POLY1305_BLOCK_SIZE) return;
    double *st = static_cast<vnr_poly1305_opaque *>(opaque)->fpu;
    // The accumulator and the constants, read after the switch.
    double v[10];
    std::memcpy(v, st + kConst, 6 * sizeof(double));
    std::memcpy(v + 6, st + kH0, 4 * sizeof(double));
    const fp_status saved = enter_toward_zero(v);
    const double b0 = v[0], b1 = v[1], b2 = v[2], b3 = v[3], c130 = v[4], five = v[5];
    double h0 = v[6], h1 = v[7], h2 = v[8], h3 = v[9];
    const double r0l = st[kR], r0h = st[kR + 1], r1l = st[kR + 2], r1h = st[kR + 3];
    const double r2l = st[kR + 4], r2h = st[kR + 5], r3l = st[kR + 6], r3h = st[kR + 7];
    const double s1l = st[kS], s1h = st[kS + 1], s2l = st[kS + 2], s2h = st[kS + 3];
    const double s3l = st[kS + 4], s3h = st[kS + 5];
    h0 -= b0;
    h1 -= b1;
    h2 -= b2;
    h3 -= b3;
    const uint64_t pad = static_cast<uint64_t>(padbit & 1) << 32;

    for (; len >= VNR_POLY1305_BLOCK_SIZE; len -= VNR_POLY1305_BLOCK_SIZE, in += VNR_POLY1305_BLOCK_SIZE) {
        // The block's words in the low halves of biased doubles; the pad bit
        // lands at 2^128 in the last one.
        const double a0 = h0 + (std::bit_cast<double>(kBiasBits[0] | vnr::load_le32(in)) - b0);
        const double a1 = h1 + (std::bit_cast<double>(kBiasBits[1] | vnr::load_le32(in + 4)) - b1);
        const double a2 = h2 + (std::bit_cast<double>(kBiasBits[2] | vnr::load_le32(in + 8)) - b2);
        const double a3 = h3 + (std::bit_cast<double>(kBiasBits[3] | pad | vnr::load_le32(in + 12)) - b3);

        // Each limb of the product as a sum of low parts and a sum of high
        // parts, both exact.
        const double L0 = (a0 * r0l + a1 * s3l) + (a2 * s2l + a3 * s1l);
        const double H0 = (a0 * r0h + a1 * s3h) + (a2 * s2h + a3 * s1h);
        const double L1 = (a0 * r1l + a1 * r0l) + (a2 * s3l + a3 * s2l);
        const double H1 = (a0 * r1h + a1 * r0h) + (a2 * s3h + a3 * s2h);
        const double L2 = (a0 * r2l + a1 * r1l) + (a2 * r0l + a3 * s3l);
        const double H2 = (a0 * r2h + a1 * r1h) + (a2 * r0h + a3 * s3h);
        const double L3 = (a0 * r3l + a1 * r2l) + (a2 * r1l + a3 * r0l);
        const double H3 = (a0 * r3h + a1 * r2h) + (a2 * r1h + a3 * r0h);

        // Carries in two passes, each cutting every limb at once: a cut at
        // the next limb's weight (2^32, 2^64, 2^96; the top one at 2^130)
        // goes up, and what is cut off the top comes back into limb 0 times
        // 5 * 2^-130.  After the first pass the limbs hold at most 35 bits,
        // after the second 32 bits and a few (the top limb 34: the bits of
        // 2^128 and 2^129).
        const double cL0 = cut(L0, b1), cH0 = cut(H0, b1), cL1 = cut(L1, b2), cH1 = cut(H1, b2);
        const double cL2 = cut(L2, b3), cH2 = cut(H2, b3), cL3 = cut(L3, c130), cH3 = cut(H3, c130);
        double t0 = ((L0 - cL0) + (H0 - cH0)) + (cL3 + cH3) * five;
        double t1 = ((L1 - cL1) + (H1 - cH1)) + (cL0 + cH0);
        double t2 = ((L2 - cL2) + (H2 - cH2)) + (cL1 + cH1);
        double t3 = ((L3 - cL3) + (H3 - cH3)) + (cL2 + cH2);
        const double d0 = cut(t0, b1), d1 = cut(t1, b2), d2 = cut(t2, b3), d3 = cut(t3, c130);
        h0 = (t0 - d0) + d3 * five;
        h1 = (t1 - d1) + d0;
        h2 = (t2 - d2) + d1;
        h3 = (t3 - d3) + d2;
    }
    // The accumulator, written before the switch back.
    double h[4] = {h0 + b0, h1 + b1, h2 + b2, h3 + b3};
    leave_toward_zero(saved, h);
    std::memcpy(st + kH0, h, sizeof h);
}

// Reads each cell's mantissa: its low 32 bits are the limb's, the next 20
// the overflow into the next limb; of the top overflow the bits of weight
// 2^128 and 2^129 are the fifth limb and the rest, q, enters limb 0 as 5q.
void poly1305_emit_fpu(void *opaque, unsigned char mac[16], const uint32_t nonce[4]) {
    const double *st = static_cast<vnr_poly1305_opaque *>(opaque)->fpu;
    uint64_t lo[4], ovf[4];
    for (int i = 0; i < 4; ++i) {
        const uint64_t bits = std::bit_cast<uint64_t>(st[kH0 + i]);
        lo[i] = bits & 0xffffffffu;
        ovf[i] = (bits >> 32) & 0xfffffu;
    }
    uint32_t h[5];
    uint64_t t = lo[0] + 5 * (ovf[3] >> 2);
    h[0] = static_cast<uint32_t>(t);
    t = lo[1] + ovf[0] + (t >> 32);
    h[1] = static_cast<uint32_t>(t);
    t = lo[2] + ovf[1] + (t >> 32);
    h[2] = static_cast<uint32_t>(t);
    t = lo[3] + ovf[2] + (t >> 32);
    h[3] = static_cast<uint32_t>(t);
    h[4] = static_cast<uint32_t>((ovf[3] & 3) + (t >> 32));
    vnr_poly1305_emit_limbs(h, mac, nonce);
}

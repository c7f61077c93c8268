// Poly1305 (RFC 8439 section 2.5): a one-time authenticator keyed with 32
// bytes (r clamped, then s) producing a 16-byte tag.  The portable part
// buffers partial blocks and calls one of the routine sets, chosen once per
// key from the processor capability word: an integer set in 32-bit limbs,
// a floating-point set in double-precision limbs and, on x86-64, an integer
// set in 64-bit limbs.
#pragma once

#include "internal/cpu_caps.h"

#include <cstddef>
#include <cstdint>

#define VNR_POLY1305_BLOCK_SIZE 16
#define VNR_POLY1305_DIGEST_SIZE 16
#define VNR_POLY1305_KEY_SIZE 32

// Processes the first len / 16 whole blocks, each read as a little-endian
// 128-bit number plus padbit * 2^128: h = (h + m) * r mod 2^130 - 5, kept
// partly reduced.
typedef void (*poly1305_blocks_f)(void *opaque, const unsigned char *in, size_t len, unsigned int padbit);
// Reduces h fully, adds s modulo 2^128 and writes the 16-byte tag; leaves
// the opaque area unchanged.
typedef void (*poly1305_emit_f)(void *opaque, unsigned char mac[16], const uint32_t nonce[4]);

// The routine sets' working area.
union vnr_poly1305_opaque {
    // Cells 0-3 the accumulator limbs plus their biases, 4-11 r split low
    // and high, 12-17 5 * 2^-130 * r split, 18-23 the set's constants.
    double fpu[24];
    struct {
        uint32_t h[5];  // the accumulator, limbs of weight 2^0 ... 2^128
        uint32_t r[4];  // the clamped r
    } i;
    struct {
        uint64_t h[3];  // the accumulator, limbs of weight 2^0, 2^64, 2^128
        uint64_t r[2];  // the clamped r
    } w;
    struct {
        uint64_t h[3];         // as in w
        uint64_t r[2];
        uint32_t pow[7][5];    // r^2 ... r^8 in 26-bit limbs (the AVX2 set uses r^2 ... r^4)
        uint32_t have_pow;     // the set's powers are in pow (at the first long run)
    } v;
};

struct POLY1305_CTX {
    vnr_poly1305_opaque opaque;
    uint32_t nonce[4];  // the s half of the key
    unsigned char data[VNR_POLY1305_BLOCK_SIZE];
    uint32_t num;       // bytes held in data
    struct {
        poly1305_blocks_f blocks;
        poly1305_emit_f emit;
    } func;
};

struct vnr_poly1305_set;

size_t Poly1305_ctx_size(void);
void Poly1305_Init(POLY1305_CTX *ctx, const unsigned char key[32]);
// The same with a routine set the caller picked earlier (vnr_poly1305_choose,
// once per key or context): no look-up of the capabilities per message.
void Poly1305_Init_with(POLY1305_CTX *ctx, const unsigned char key[32], const vnr_poly1305_set *set);
void Poly1305_Update(POLY1305_CTX *ctx, const unsigned char *in, size_t len);
// Writes the tag and wipes the whole state.
void Poly1305_Final(POLY1305_CTX *ctx, unsigned char mac[16]);

// Chooses a routine set by the capability word's floating-point flag and
// initialises it; returns 1.
int poly1305_ppc_init(vnr_poly1305_opaque *opaque, const unsigned char key[32], poly1305_blocks_f *blocks,
                      poly1305_emit_f *emit);

// The two routine sets.
int poly1305_init_int(vnr_poly1305_opaque *opaque, const unsigned char key[32]);
void poly1305_blocks(void *opaque, const unsigned char *in, size_t len, unsigned int padbit);
void poly1305_emit(void *opaque, unsigned char mac[16], const uint32_t nonce[4]);
int poly1305_init_fpu(vnr_poly1305_opaque *opaque, const unsigned char key[32]);
void poly1305_blocks_fpu(void *opaque, const unsigned char *in, size_t len, unsigned int padbit);
void poly1305_emit_fpu(void *opaque, unsigned char mac[16], const uint32_t nonce[4]);
#if defined(__x86_64__)
// The 64-bit-limb set (x86-64 with BMI2).
int poly1305_init_64(vnr_poly1305_opaque *opaque, const unsigned char key[32]);
void poly1305_blocks_64(void *opaque, const unsigned char *in, size_t len, unsigned int padbit);
void poly1305_emit_64(void *opaque, unsigned char mac[16], const uint32_t nonce[4]);
// The vector sets: four blocks per step in AVX2 registers, eight in
// AVX-512 registers, short runs and the last blocks in 64-bit limbs.  One
// set-up and one emit routine serve both.
int poly1305_init_wide(vnr_poly1305_opaque *opaque, const unsigned char key[32]);
void poly1305_blocks_avx2(void *opaque, const unsigned char *in, size_t len, unsigned int padbit);
void poly1305_blocks_avx512(void *opaque, const unsigned char *in, size_t len, unsigned int padbit);
void poly1305_emit_wide(void *opaque, unsigned char mac[16], const uint32_t nonce[4]);
#endif

struct vnr_poly1305_set {
    int (*init)(vnr_poly1305_opaque *opaque, const unsigned char key[32]);
    poly1305_blocks_f blocks;
    poly1305_emit_f emit;
};

// The routine sets, best first: on x86-64 the vector sets and the
// 64-bit-limb set (several times the speed of the others there); the
// floating-point set where the capability word reports a floating-point
// unit; the integer set everywhere.
inline constexpr vnr::impl<vnr_poly1305_set> kPoly1305Sets[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2,
     {poly1305_init_wide, poly1305_blocks_avx512, poly1305_emit_wide},
     "avx-512"},
    {VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2, {poly1305_init_wide, poly1305_blocks_avx2, poly1305_emit_wide}, "avx2"},
    {VNR_CAP_X86_BMI2, {poly1305_init_64, poly1305_blocks_64, poly1305_emit_64}, "64-bit"},
#endif
    {VNR_CAP_PPC_FPU, {poly1305_init_fpu, poly1305_blocks_fpu, poly1305_emit_fpu}, "floating-point"},
    {0, {poly1305_init_int, poly1305_blocks, poly1305_emit}, "integer"},
};
static_assert(vnr::impl_table_ok(kPoly1305Sets));

// The routine set for the calling opener's capabilities.
const vnr_poly1305_set *vnr_poly1305_choose(void);
static_assert(sizeof(vnr_poly1305_opaque) == sizeof(double[24]), "the working area keeps its size");

// The final reduction and the addition of s shared by both emit routines:
// h in five 32-bit limbs, at most 2^131 - 6.
void vnr_poly1305_emit_limbs(const uint32_t h[5], unsigned char mac[16], const uint32_t nonce[4]);

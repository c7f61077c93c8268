// ChaCha20-Poly1305's text in 512-byte steps on x86-64 with AVX2 and BMI2
// (RFC 8439 section 2.8): each step runs eight ChaCha20 blocks in vector
// registers (the double round of chacha_avx2.h) and, between their double
// rounds in the same assembly run, the 32 Poly1305 blocks of 512 bytes of
// ciphertext in 64-bit limbs with MULX products (the arithmetic of
// poly1305_64.h).  The keystream keeps the vector units busy and the MAC
// the integer units, where one after the other each would leave the
// other's units idle.
//
// Sealing hashes the ciphertext of the step before (the step's own is
// written only at its end), the last step's after the loop; opening hashes
// the step's own ciphertext, read before the step writes its plaintext
// (in and out may coincide).  From 1 KiB on (sealing: 2 KiB) the steps go
// in pairs, two groups of eight blocks whose half rounds alternate (see
// stitched_pair), with 64 Poly1305 blocks between their rounds.
//
// Constant time: in the key and data.

#include "chacha_avx2.h"
#include "chacha_local.h"
#include "chacha_wide.h"
#include "../poly1305/poly1305_64.h"
#include "../poly1305/poly1305_mulx.h"
#include "internal/chacha20_poly1305.h"
#include "internal/mem.h"
#include "internal/poly1305.h"

namespace {

using vnr::chacha::avx2::Avx2;

constexpr size_t kStep = 64 * Avx2::kBlocks;  // 512 bytes
constexpr size_t kBlock = VNR_POLY1305_BLOCK_SIZE;

// The Poly1305 blocks are poly1305_mulx.h's (RFC 8439 section 2.5.1, the
// arithmetic of blocks64 written out, each block's reduction left to the
// next), so that the accumulator and the products stay in integer
// registers beside the vector rounds: from H0-H2 into D0-D2, each run
// alternating the two sets block by block so that no block ends in three
// register moves.
#define VNR_MAC_HD(off) VNR_P1305_BLOCK(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_DH(off) VNR_P1305_BLOCK(off, "d0", "d1", "d2", "h0", "h1", "h2")
#define VNR_MAC_HD1(off) VNR_P1305_PART1(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_HD2(off) VNR_P1305_PART2(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_DH1(off) VNR_P1305_PART1(off, "d0", "d1", "d2", "h0", "h1", "h2")
#define VNR_MAC_DH2(off) VNR_P1305_PART2(off, "d0", "d1", "d2", "h0", "h1", "h2")

// The accumulator and the key's r0, r1, s1 of a run of steps.
struct Mac {
    uint64_t h0, h1, h2;
    uint64_t rs[3];
    // n blocks (even) at m, two at a time, one assembly run each.
    [[gnu::always_inline]] void blocks(const unsigned char *m, size_t n) {
        uint64_t d0, d1, d2, t0, t1, t2;
        for (size_t i = 0; i < n; i += 2, m += 2 * kBlock)
            __asm__(VNR_MAC_HD("0") VNR_MAC_DH("16")
                    : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d1] "=&r"(d1),
                      [d2] "=&r"(d2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
                    // The blocks and the key words as memory operands.
                    : [m] "r"(m), "m"(*reinterpret_cast<const unsigned char(*)[32]>(m)), [r0] "m"(rs[0]),
                      [r1] "m"(rs[1]), [s1] "m"(rs[2])
                    : "rdx", "cc");
        __asm__(VNR_P1305_FOLD("h0", "h1", "h2")
                : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [t0] "=&r"(t0), [t1] "=&r"(t1)
                :
                : "cc");
    }
};

using W = Avx2::type;

// x[0..15] = the keystream words of the step whose input state is
// x[16..31] (chacha_avx2.h's VNR_LOAD16_S), with the 32 Poly1305 blocks of the 512
// bytes at m hashed into mac beside the rounds: three in each double round
// (the loop runs two double rounds a pass), each block's two parts between
// two steps of a quarter round, and the last two beside the input
// addition.  Spread that finely, the integer work and the vector work
// both stay within the processor's window; three whole blocks after each
// double round left the vector units waiting on the MAC's carry chains.
// One assembly run: the sixteen state words stay in ymm0 to
// ymm15 throughout, where between separate statements the compiler moves
// several of them through the stack every double round.
// k holds r0, r1 and s1 (the caller's, in its frame, where the run reaches
// them without a register each: the build that keeps the frame pointer
// leaves the run fourteen); k[3] is set here to the end of the looped
// blocks.
// Vl: the rounds with AVX-512VL's rotations (VNR_DOUBLE_ROUND8_WITH_VL),
// the same run otherwise.
#define VNR_STITCHED_RUN(DR)                                                                                   \
    __asm__ volatile(VNR_LOAD16_S                                                                              \
                     "1:\n\t" DR(VNR_MAC_HD1("0"), VNR_MAC_HD2("0"), VNR_MAC_DH1("16"), VNR_MAC_DH2("16"),      \
                                 VNR_MAC_HD1("32"), VNR_MAC_HD2("32"))                                           \
                         DR(VNR_MAC_DH1("48"), VNR_MAC_DH2("48"), VNR_MAC_HD1("64"), VNR_MAC_HD2("64"),          \
                            VNR_MAC_DH1("80"), VNR_MAC_DH2("80"))                                                \
                     "addq $96, %[m]\n\t"                                                                      \
                     "cmpq %[end], %[m]\n\t"                                                                   \
                     "jne 1b\n\t" VNR_ADD_STORE16_S VNR_MAC_HD("0") VNR_MAC_DH("16") VNR_P1305_FOLD("h0", "h1", "h2") \
                     : [sp] "=m"(sp), [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0),         \
                       [d1] "=&r"(d1), [d2] "=&r"(d2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [m] "+&r"(m) \
                     : [x] "r"(x), [r0] "m"(k[0]), [r1] "m"(k[1]), [s1] "m"(k[2]), [end] "m"(k[3]),            \
                       [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8)                \
                     : "rdx", "cc", "memory", VNR_YMM_CLOBBERS)
template <bool Vl>
[[gnu::always_inline]] inline void stitched_rounds(W x[32], Mac &mac, uint64_t k[4], const unsigned char *m) {
    W sp;
    k[3] = reinterpret_cast<uintptr_t>(m + 30 * kBlock);
    uint64_t h0 = mac.h0, h1 = mac.h1, h2 = mac.h2, d0, d1, d2, t0, t1, t2;
    // The state and the blocks are reached through x and m: a "memory"
    // clobber in place of operands for them (once a step).
    if constexpr (Vl)
        VNR_STITCHED_RUN(VNR_DOUBLE_ROUND8_WITH_VL);
    else
        VNR_STITCHED_RUN(VNR_DOUBLE_ROUND8_WITH);
    mac.h0 = h0;
    mac.h1 = h1;
    mac.h2 = h2;
}
#undef VNR_STITCHED_RUN

// x[0..15] = the keystream words of the step whose input state is
// x[16..31] (the rounds alone: sealing's first step, with no ciphertext
// yet to hash).
#define VNR_PLAIN_RUN(DR)                                                                                \
    __asm__ volatile(VNR_LOAD16_S                                                                        \
                     "movl $10, %[n]\n\t"                                                               \
                     "1:\n\t" DR "decl %[n]\n\t"                                                        \
                     "jnz 1b\n\t" VNR_ADD_STORE16_S                                                      \
                     : [sp] "=m"(sp), [n] "=&r"(count)                                                   \
                     : [x] "r"(x), [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8) \
                     : "cc", "memory", VNR_YMM_CLOBBERS)
template <bool Vl>
[[gnu::always_inline]] inline void plain_rounds(W x[32]) {
    W sp;
    int count;
    if constexpr (Vl)
        VNR_PLAIN_RUN(VNR_DOUBLE_ROUND8_VL);
    else
        VNR_PLAIN_RUN(VNR_DOUBLE_ROUND8);
}
#undef VNR_PLAIN_RUN

// One integer quarter round of keystream block 0 (RFC 8439 section 2.1):
// words a, b and d in general registers, c in memory with t its working
// copy for the span of the quarter round (the register renaming gives
// each quarter round's t a register of its own, so the four of a round
// still run side by side).
#define VNR_IQR(a, b, c, d)                                                                             \
    "addl %k[" #b "], %k[" #a "]\n\txorl %k[" #a "], %k[" #d "]\n\troll $16, %k[" #d "]\n\t"            \
    "movl " #c "+%[c], %k[t]\n\taddl %k[" #d "], %k[t]\n\txorl %k[t], %k[" #b "]\n\troll $12, %k[" #b "]\n\t" \
    "addl %k[" #b "], %k[" #a "]\n\txorl %k[" #a "], %k[" #d "]\n\troll $8, %k[" #d "]\n\t"             \
    "addl %k[" #d "], %k[t]\n\tmovl %k[t], " #c "+%[c]\n\txorl %k[t], %k[" #b "]\n\troll $7, %k[" #b "]\n\t"
// Block 0's four column and four diagonal quarter rounds (RFC 8439
// section 2.3), c word i at byte 4 i of %[c].
#define VNR_IC1 VNR_IQR(a0, b0, 0, d0)
#define VNR_IC2 VNR_IQR(a1, b1, 4, d1)
#define VNR_IC3 VNR_IQR(a2, b2, 8, d2)
#define VNR_IC4 VNR_IQR(a3, b3, 12, d3)
#define VNR_ID1 VNR_IQR(a0, b1, 8, d3)
#define VNR_ID2 VNR_IQR(a1, b2, 12, d0)
#define VNR_ID3 VNR_IQR(a2, b3, 0, d1)
#define VNR_ID4 VNR_IQR(a3, b0, 4, d2)
// The vector double round with one integer quarter round after each of
// its eight steps: the integer double round of block 0 beside it.
#define VNR_DR8_KEYED                                                                                     \
    VNR_EXPAND(VNR_QR4_1, VNR_COLUMNS8) VNR_IC1 VNR_EXPAND(VNR_QR4_2, VNR_COLUMNS8) VNR_IC2                 \
    VNR_EXPAND(VNR_QR4_3, VNR_COLUMNS8) VNR_IC3 VNR_EXPAND(VNR_QR4_4, VNR_COLUMNS8) VNR_IC4                 \
    VNR_EXPAND(VNR_QR4_1, VNR_DIAGONALS8) VNR_ID1 VNR_EXPAND(VNR_QR4_2, VNR_DIAGONALS8) VNR_ID2             \
    VNR_EXPAND(VNR_QR4_3, VNR_DIAGONALS8) VNR_ID3 VNR_EXPAND(VNR_QR4_4, VNR_DIAGONALS8) VNR_ID4
// Block 0's integer words as operands of a run: a, b and d in general
// registers, c in memory (see VNR_IQR), row a set in the run (from
// VNR_KEY_SIGMA: the operands stay within the thirty an assembly statement
// takes).
#define VNR_KEY_OPERANDS                                                                                   \
    [a0] "=&r"(kb.a0), [a1] "=&r"(kb.a1), [a2] "=&r"(kb.a2), [a3] "=&r"(kb.a3), [b0] "+r"(kb.b0),               \
        [b1] "+r"(kb.b1), [b2] "+r"(kb.b2), [b3] "+r"(kb.b3), [d0] "+r"(kb.d0), [d1] "+r"(kb.d1), [d2] "+r"(kb.d2), \
        [d3] "+r"(kb.d3), [t] "=&r"(kb.t), [c] "+m"(kb.c)
#define VNR_KEY_SIGMA                                                                               \
    "movl $0x61707865, %k[a0]\n\tmovl $0x3320646e, %k[a1]\n\tmovl $0x79622d32, %k[a2]\n\t" \
    "movl $0x6b206574, %k[a3]\n\t"
static_assert(vnr::chacha::kSigma[0] == 0x61707865 && vnr::chacha::kSigma[1] == 0x3320646e &&
              vnr::chacha::kSigma[2] == 0x79622d32 && vnr::chacha::kSigma[3] == 0x6b206574);

// Block 0 of a message (its counter word 0 the caller's, 0 for the key):
// the input rows b, c and d the integer runs start from, and after them
// words 0 to 7 of the block (rows a and b plus the input), the one-time
// Poly1305 key (RFC 8439 section 2.6).
struct KeyBlock {
    uint32_t a0, a1, a2, a3, t;
    uint32_t b0, b1, b2, b3;
    uint32_t c[4];
    uint32_t d0, d1, d2, d3;
    KeyBlock(const uint32_t key[8], const uint32_t counter[4])
        : b0(key[0]), b1(key[1]), b2(key[2]), b3(key[3]), c{key[4], key[5], key[6], key[7]}, d0(counter[0]),
          d1(counter[1]), d2(counter[2]), d3(counter[3]) {}
    void emit(const uint32_t key[8], unsigned char otk[32]) const {
        const uint32_t words[8] = {a0 + vnr::chacha::kSigma[0], a1 + vnr::chacha::kSigma[1],
                                   a2 + vnr::chacha::kSigma[2], a3 + vnr::chacha::kSigma[3],
                                   b0 + key[0],                 b1 + key[1],
                                   b2 + key[2],                 b3 + key[3]};
        for (int i = 0; i < 8; ++i) vnr::store_le32(otk + 4 * i, words[i]);
    }
};

// VNR_LOAD16_S and VNR_ADD_STORE16_S with the state as a memory operand
// %[x] (in the caller's frame), where the keyed runs have no register
// left for its address.
#define VNR_LOAD1_M(i, o) "vmovdqa 512+" #o "+%[x], %%ymm" #i "\n\t"
#define VNR_ADD_STORE1_M(i, o) \
    "vpaddd 512+" #o "+%[x], %%ymm" #i ", %%ymm" #i "\n\tvmovdqa %%ymm" #i ", " #o "+%[x]\n\t"

// plain_rounds with the first 32 bytes of keystream block 0 (the one-time
// Poly1305 key, RFC 8439 section 2.6) into otk: the integer rounds of the
// block run in the same assembly run as the vector rounds of a message's
// first step, sealing (whose first step has no ciphertext to hash), where
// on their own before the step they added their whole chain to the
// message.  Twelve state words in general registers, the four c words,
// the loop count and the vector state in memory (addressed from the
// frame): with t thirteen registers, what AddressSanitizer's build leaves
// (its frame pointer and the base of its frame beside the stack pointer).
[[gnu::always_inline]] inline void keyed_plain_rounds(W (&x)[32], const uint32_t key[8], const uint32_t counter[4],
                                                      unsigned char otk[32]) {
    W sp;
    int count;
    const uint32_t block0[4] = {0, counter[1], counter[2], counter[3]};
    KeyBlock kb(key, block0);
    __asm__ volatile(VNR_EACH16_S(VNR_LOAD1_M) "movl $10, %[n]\n\t" VNR_KEY_SIGMA
                     "1:\n\t" VNR_DR8_KEYED "decl %[n]\n\t"
                     "jnz 1b\n\t" VNR_EACH16_S(VNR_ADD_STORE1_M)
                     : [x] "+m"(x), [sp] "=m"(sp), [n] "=m"(count), VNR_KEY_OPERANDS
                     : [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8)
                     : "cc", VNR_YMM_CLOBBERS);
    // c, d and the spilled words lie in this frame, for the caller's burn.
    kb.emit(key, otk);
}
#undef VNR_DR8_KEYED

// The integer double round of block 0 alone: the four column quarter
// rounds side by side, then the four diagonal ones.
#define VNR_IDR VNR_IC1 VNR_IC2 VNR_IC3 VNR_IC4 VNR_ID1 VNR_ID2 VNR_ID3 VNR_ID4

// The same two for sixteen blocks, two groups of eight (a pair of steps,
// 1 KiB of text), with all their state in memory: x[0..31] as above for
// the first group, x[32..63] for the second (its counter eight blocks on).
// The chain of a quarter round is fourteen vector operations long, and on
// a core whose vector operations take two cycles each (AMD family 1Ah)
// the four chains of one group's half round leave half its vector pipes
// idle: each half round of a group loads its sixteen words, runs, and
// stores them again (the working copy over the output words), so that the
// processor runs the other group's half round, which does not wait on
// it, in the same cycles.  Six Poly1305 blocks run in each double round,
// three parts beside each half round; the last four beside the input
// addition.
#define VNR_G_LOAD1(g, i, o) "vmovdqa " g "+" #o "(%[x]), %%ymm" #i "\n\t"
#define VNR_G_STORE1(g, i, o) "vmovdqa %%ymm" #i ", " g "+" #o "(%[x])\n\t"
#define VNR_G_ADD_STORE1(g, i, o) \
    "vpaddd " g "+512+" #o "(%[x]), %%ymm" #i ", %%ymm" #i "\n\tvmovdqa %%ymm" #i ", " g "+" #o "(%[x])\n\t"
#define VNR_G_EACH16(m, g)                                                                                          \
    m(g, 0, 0) m(g, 1, 32) m(g, 2, 64) m(g, 3, 96) m(g, 4, 128) m(g, 5, 160) m(g, 6, 192) m(g, 7, 224) m(g, 8, 256) \
        m(g, 9, 288) m(g, 10, 320) m(g, 11, 352) m(g, 12, 384) m(g, 13, 416) m(g, 14, 448) m(g, 15, 480)
// One group's half round (SET: the columns or the diagonals) from and to
// its working words at byte offset g, with w1 to w3 between its steps.
#define VNR_G_HALF(S, SET, g, w1, w2, w3)                                                                     \
    VNR_G_EACH16(VNR_G_LOAD1, g) VNR_EXPAND(VNR_QR4_1##S, SET) w1 VNR_EXPAND(VNR_QR4_2##S, SET) w2           \
    VNR_EXPAND(VNR_QR4_3##S, SET) w3 VNR_EXPAND(VNR_QR4_4##S, SET) VNR_G_EACH16(VNR_G_STORE1, g)
#define VNR_G_DR(S, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12)                                        \
    VNR_G_HALF(S, VNR_COLUMNS8, "0", w1, w2, w3) VNR_G_HALF(S, VNR_COLUMNS8, "1024", w4, w5, w6)               \
    VNR_G_HALF(S, VNR_DIAGONALS8, "0", w7, w8, w9) VNR_G_HALF(S, VNR_DIAGONALS8, "1024", w10, w11, w12)
// The working words from the input words, and at the end the input added
// to them with the sum over them.
#define VNR_G_START(g) VNR_G_EACH16(VNR_LOAD1_G_IN, g) VNR_G_EACH16(VNR_G_STORE1, g)
#define VNR_LOAD1_G_IN(g, i, o) "vmovdqa " g "+512+" #o "(%[x]), %%ymm" #i "\n\t"
#define VNR_G_FINISH(g) VNR_G_EACH16(VNR_G_LOAD1, g) VNR_G_EACH16(VNR_G_ADD_STORE1, g)
#define VNR_STITCHED_PAIR_RUN()                                                                                 \
    __asm__ volatile(VNR_G_START("0") VNR_G_START("1024")                                                      \
                     "1:\n\t" VNR_G_DR(, VNR_MAC_HD1("0"), VNR_MAC_HD2("0"), VNR_MAC_DH1("16"), VNR_MAC_DH2("16"), \
                                       VNR_MAC_HD1("32"), VNR_MAC_HD2("32"), VNR_MAC_DH1("48"), VNR_MAC_DH2("48"),  \
                                       VNR_MAC_HD1("64"), VNR_MAC_HD2("64"), VNR_MAC_DH1("80"), VNR_MAC_DH2("80")) \
                     "addq $96, %[m]\n\t"                                                                        \
                     "cmpq %[end], %[m]\n\t"                                                                     \
                     "jne 1b\n\t" VNR_G_FINISH("0") VNR_MAC_HD("0") VNR_MAC_DH("16") VNR_G_FINISH("1024")       \
                         VNR_MAC_HD("32") VNR_MAC_DH("48") VNR_P1305_FOLD("h0", "h1", "h2")                    \
                     : [sp] "=m"(sp), [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0),           \
                       [d1] "=&r"(d1), [d2] "=&r"(d2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [m] "+&r"(m) \
                     : [x] "r"(x), [r0] "m"(k[0]), [r1] "m"(k[1]), [s1] "m"(k[2]), [end] "m"(k[3]),              \
                       [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8)                  \
                     : "rdx", "cc", "memory", VNR_YMM_CLOBBERS)
[[gnu::always_inline]] inline void stitched_pair(W x[64], Mac &mac, uint64_t k[4], const unsigned char *m) {
    W sp;
    k[3] = reinterpret_cast<uintptr_t>(m + 60 * kBlock);
    uint64_t h0 = mac.h0, h1 = mac.h1, h2 = mac.h2, d0, d1, d2, t0, t1, t2;
    VNR_STITCHED_PAIR_RUN();
    mac.h0 = h0;
    mac.h1 = h1;
    mac.h2 = h2;
}
#undef VNR_STITCHED_PAIR_RUN

// The pair's keystream words alone (sealing's first pair).
#define VNR_PLAIN_PAIR_RUN()                                                                             \
    __asm__ volatile(VNR_G_START("0") VNR_G_START("1024") "movl $10, %[n]\n\t"                           \
                     "1:\n\t" VNR_G_DR(, , , , , , , , , , , , ) "decl %[n]\n\t"                         \
                     "jnz 1b\n\t" VNR_G_FINISH("0") VNR_G_FINISH("1024")                                  \
                     : [sp] "=m"(sp), [n] "=&r"(count)                                                     \
                     : [x] "r"(x), [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8) \
                     : "cc", "memory", VNR_YMM_CLOBBERS)
[[gnu::always_inline]] inline void plain_pair(W x[64]) {
    W sp;
    int count;
    VNR_PLAIN_PAIR_RUN();
}
#undef VNR_PLAIN_PAIR_RUN

#undef VNR_MAC_DH
#undef VNR_MAC_HD
#undef VNR_MAC_HD1
#undef VNR_MAC_HD2
#undef VNR_MAC_DH1
#undef VNR_MAC_DH2

// One eight-block step at x (the layout above) on the 512 bytes at in:
// the rounds alone (plain), or with the 32 Poly1305 blocks at m.
template <bool Vl>
[[gnu::always_inline]] inline void one_step(W x[32], Mac &mac, uint64_t rs[4], const unsigned char *m, bool plain,
                                            unsigned char *out, const unsigned char *in) {
    if (plain)
        plain_rounds<Vl>(x);
    else
        stitched_rounds<Vl>(x, mac, rs, m);
    x[16 + 12] = Avx2::add(x[16 + 12], Avx2::set1(Avx2::kBlocks));
    vnr::chacha::wide_xor<Avx2>(x, out, in);
}

// otk: sealing a message's first text, whose one-time key is not yet
// derived: block 0's first 32 bytes into otk beside the first step's
// rounds (keyed_plain_rounds), r from them, h from 0 with pre (a padded
// block of additional data, or null) hashed first; h_io and r_in are then
// out only and unused.
template <bool Vl>
[[gnu::noinline]] size_t stitched_steps(unsigned char *out, const unsigned char *in, size_t len,
                                        const uint32_t key[8], const uint32_t counter[4], uint64_t h_io[3],
                                        const uint64_t r_in[2], int enc, unsigned char *otk = nullptr,
                                        const unsigned char *pre = nullptr) {
    const size_t steps = len / kStep;
    // The keystream words of a step, then its input state: set up once,
    // the counter word moved on by eight blocks a step (modulo 2^32 in
    // every lane, as wide_state counts).
    alignas(32) W x[32];
    vnr::chacha::wide_state<Avx2>(x + 16, key, counter, 0);
    size_t k = 0;
    uint64_t r_key[2];
    if (otk != nullptr) {
        keyed_plain_rounds(x, key, counter, otk);
        vnr::poly1305::clamp64(r_key, otk);
        r_in = r_key;
        h_io[0] = h_io[1] = h_io[2] = 0;
        if (pre != nullptr) vnr::poly1305::blocks64(h_io, r_key, pre, kBlock, 1);
        x[16 + 12] = Avx2::add(x[16 + 12], Avx2::set1(Avx2::kBlocks));
        vnr::chacha::wide_xor<Avx2>(x, out, in);
        k = 1;
        in += kStep;
        out += kStep;
    }
    Mac mac{h_io[0], h_io[1], h_io[2], {r_in[0], r_in[1], r_in[1] + (r_in[1] >> 2)}};
    uint64_t rs[4] = {mac.rs[0], mac.rs[1], mac.rs[2], 0};
    for (; k < steps; ++k, in += kStep, out += kStep)
        one_step<Vl>(x, mac, rs, enc ? out - kStep : in, enc && k == 0, out, in);
    if (enc) mac.blocks(out - kStep, kStep / kBlock);
    // x and rs lie in this frame, which the caller's burn clears.
    h_io[0] = mac.h0;
    h_io[1] = mac.h1;
    h_io[2] = mac.h2;
    return steps * kStep;
}

// The same in pairs of steps (1 KiB), and one step after the last pair
// where 512 bytes are left.  Opening hashes each pair's own text; sealing
// hashes the pair before's ciphertext, and the last pair's after the
// steps.
[[gnu::noinline]] size_t paired_steps(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                      const uint32_t counter[4], uint64_t h_io[3], const uint64_t r_in[2], int enc) {
    using V = Avx2;
    const size_t steps = len / kStep, pairs = steps / 2;
    Mac mac{h_io[0], h_io[1], h_io[2], {r_in[0], r_in[1], r_in[1] + (r_in[1] >> 2)}};
    uint64_t rs[4] = {mac.rs[0], mac.rs[1], mac.rs[2], 0};
    // Each group's keystream words, then its input state: the second
    // group's counter word eight blocks on, both moved on by sixteen a pair.
    alignas(32) W x[64];
    vnr::chacha::wide_state<V>(x + 16, key, counter, 0);
    vnr::chacha::wide_state<V>(x + 48, key, counter, V::kBlocks);
    const W pair_blocks = V::set1(2 * V::kBlocks);
    for (size_t k = 0; k < pairs; ++k, in += 2 * kStep, out += 2 * kStep) {
        if (enc && k == 0)
            plain_pair(x);
        else
            stitched_pair(x, mac, rs, enc ? out - 2 * kStep : in);
        x[16 + 12] = V::add(x[16 + 12], pair_blocks);
        x[48 + 12] = V::add(x[48 + 12], pair_blocks);
        vnr::chacha::wide_xor<V>(x, out, in);
        vnr::chacha::wide_xor<V>(x + 32, out + kStep, in + kStep);
    }
    // Sealing: the ciphertext from here to out is not yet hashed.
    const unsigned char *hashed = out - 2 * kStep;
    if (steps % 2 != 0) {
        one_step<false>(x, mac, rs, enc ? hashed : in, false, out, in);
        hashed += kStep;
        out += kStep;
    }
    if (enc) mac.blocks(hashed, static_cast<size_t>(out - hashed) / kBlock);
    // x and rs lie in this frame, which the caller's burn clears.
    h_io[0] = mac.h0;
    h_io[1] = mac.h1;
    h_io[2] = mac.h2;
    return steps * kStep;
}

// Pairs: the pair row's (see stitched_pair), from 1 KiB on opening and
// from 2 KiB on sealing, as at 1 KiB two single steps leave 512 bytes to
// hash after them where a pair leaves all of its 1 KiB.
// The burn depths of the steps' frames (see bulk).
constexpr size_t kStepsFrame = vnr_burn_depth(2048);
constexpr size_t kPairsFrame = vnr_burn_depth(3072);

template <bool Vl, bool Pairs = false>
size_t bulk(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8], const uint32_t counter[4],
            uint64_t h[3], const uint64_t r[2], int enc) {
    if (len < kStep) return 0;
    if constexpr (Pairs) {
        if (len >= (enc ? 4 : 2) * kStep) {
            const size_t done = paired_steps(out, in, len, key, counter, h, r, enc);
            // The pair's frame: the keystream words and the input states of
            // both groups (2 KiB), the key words and the spills, some 2.9 KiB
            // with the red zone at -O2 (GCC 12), which spills more than -O3.
            vnr_burn_stack(kPairsFrame);
            return done;
        }
    }
    const size_t done = stitched_steps<Vl>(out, in, len, key, counter, h, r, enc);
    // The steps' frame: the keystream words and the input state (1 KiB),
    // the key words and the spills, some 1.35 KiB at -O3 and 1.85 KiB with
    // the red zone at -O2 (GCC 12); the one clearing of all of it.
    vnr_burn_stack(kStepsFrame);
    return done;
}

}  // namespace

void vnr_chacha20_poly1305_key_block(unsigned char otk[32], const uint32_t key[8], const uint32_t counter[4]) {
    KeyBlock kb(key, counter);
    int count;
    __asm__(VNR_KEY_SIGMA "movl $10, %[n]\n\t"
            "1:\n\t" VNR_IDR "decl %[n]\n\t"
            "jnz 1b\n\t"
            : [n] "=m"(count), VNR_KEY_OPERANDS
            :
            : "cc");
    // The c words, the run's memory operands, cleared before the return
    // (rows a, b and d stay in registers), as the generic integer path
    // wipes its state: they do not wait on the stack for a later burn.
    kb.emit(key, otk);
    vnr_clear_vectors(kb.c);
}

void vnr_chacha20_poly1305_mac_block(uint64_t h[3], const uint64_t r[2], const unsigned char blk[16]) {
    // The key words as memory operands, as in the runs, cleared after it:
    // this frame lies at the depth of the final's own frame (both the
    // step's callees), which the final's burn, below it, does not reach.
    uint64_t k[3] = {r[0], r[1], r[1] + (r[1] >> 2)};
    uint64_t h0 = h[0], h1 = h[1], h2 = h[2], d0, d1, d2, t0, t1, t2;
    __asm__(VNR_P1305_BLOCK("0", "h0", "h1", "h2", "d0", "d1", "d2") VNR_P1305_FOLD("d0", "d1", "d2")
            : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2),
              [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
            : [m] "r"(blk), "m"(*reinterpret_cast<const unsigned char(*)[16]>(blk)), [r0] "m"(k[0]), [r1] "m"(k[1]),
              [s1] "m"(k[2])
            : "rdx", "cc");
    vnr_clear_vectors(k);
    h[0] = d0;
    h[1] = d1;
    h[2] = d2;
}

size_t vnr_chacha20_poly1305_bulk_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                       const uint32_t counter[4], uint64_t h[3], const uint64_t r[2], int enc) {
    return bulk<false>(out, in, len, key, counter, h, r, enc);
}

size_t vnr_chacha20_poly1305_bulk_avx2_pairs(unsigned char *out, const unsigned char *in, size_t len,
                                             const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                             const uint64_t r[2], int enc) {
    return bulk<false, true>(out, in, len, key, counter, h, r, enc);
}

// Sealing's first text with the key: single steps (see stitched_steps),
// on the pair row below the length where its pairs take over.
template <bool Pairs>
size_t seal_first(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                  const uint32_t counter[4], const unsigned char *pre, unsigned char otk[32], uint64_t h[3]) {
    if (len < kStep || (Pairs && len >= 4 * kStep)) return 0;
    const size_t done = stitched_steps<false>(out, in, len, key, counter, h, nullptr, 1, otk, pre);
    // As bulk's, with block 0's words and r beside.
    vnr_burn_stack(kStepsFrame);
    return done;
}

size_t vnr_chacha20_poly1305_seal_first_avx2(unsigned char *out, const unsigned char *in, size_t len,
                                             const uint32_t key[8], const uint32_t counter[4],
                                             const unsigned char *pre, unsigned char otk[32], uint64_t h[3]) {
    return seal_first<false>(out, in, len, key, counter, pre, otk, h);
}

size_t vnr_chacha20_poly1305_seal_first_avx2_pairs(unsigned char *out, const unsigned char *in, size_t len,
                                                   const uint32_t key[8], const uint32_t counter[4],
                                                   const unsigned char *pre, unsigned char otk[32], uint64_t h[3]) {
    return seal_first<true>(out, in, len, key, counter, pre, otk, h);
}

size_t vnr_chacha20_poly1305_bulk_avx512vl_short(unsigned char *out, const unsigned char *in, size_t len,
                                                 const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                                 const uint64_t r[2], int enc) {
    if (len >= VNR_CHACHA20_POLY1305_STITCH_BELOW) return 0;
    return bulk<true>(out, in, len, key, counter, h, r, enc);
}

#undef VNR_IDR
#undef VNR_IC1
#undef VNR_IC2
#undef VNR_IC3
#undef VNR_IC4
#undef VNR_ID1
#undef VNR_ID2
#undef VNR_ID3
#undef VNR_ID4
#undef VNR_KEY_OPERANDS
#undef VNR_KEY_SIGMA

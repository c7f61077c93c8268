// Bitsliced AES (FIPS 197) over machine words: the state of several blocks
// as eight bit planes, the S-box as a Boolean circuit (Boyar and Peralta's
// 113 gates: 32 AND, 81 XOR/XNOR), ShiftRows and MixColumns as masks,
// shifts and rotations of whole words.  No table is indexed at all.
//
// A word W of N bits carries B = N /16 blocks.  Plane i holds bit i (the
// value 2^i) of every byte; within it the byte in row r, column c of block
// b sits at bit G r + B c + b, with G = N / 4 the bits of one row.  So
// MixColumns's "next row" is a rotation of the plane by G bits,
// ShiftRows a rotation by a multiple of B inside each row's G bits.
// 32-bit words carry two blocks a pass, 64-bit words four.
//
// A schedule keeps its round keys compressed in the AES_KEY's rd_key: the
// planes of one round key have the same bit in all B block positions, so
// the B block-0 bits of B planes share one word; a round key is 8 / B
// words (16 bytes for either word size).  The block functions expand them
// again (expand_key) into a buffer of 8 words per round key.
//
// Constant time: in the key and data.
#pragma once

#include "aes_local.h"
#include "dravik/aes.h"
#include "internal/endian.h"
#include "internal/mem.h"
#include "dravik/modes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vnr::aes::bs {

template <class W>
struct Shape {
    static_assert(std::is_same_v<W, uint32_t> || std::is_same_v<W, uint64_t>);
    static constexpr int N = 8 * sizeof(W);
    static constexpr int B = N / 16;  // blocks a pass
    static constexpr int G = N / 4;   // bits of one row
    static constexpr int kCompWords = 8 / B;  // words of a compressed round key
};

// The byte replicated into every byte of W.
template <class W>
constexpr W rep8(uint8_t b) {
    W x = 0;
    for (size_t i = 0; i < sizeof(W); ++i) x = static_cast<W>((x << 8) | b);
    return x;
}

// The bits of row r, columns [c0, c1), of every block.
template <class W>
constexpr W row_cols(int r, int c0, int c1) {
    using S = Shape<W>;
    W m = 0;
    for (int c = c0; c < c1; ++c)
        for (int b = 0; b < S::B; ++b) m |= W{1} << (S::G * r + S::B * c + b);
    return m;
}

// Block 0's bits of every row and column: the positions a compressed round
// key keeps.
template <class W>
constexpr W block0_bits() {
    using S = Shape<W>;
    W m = 0;
    for (int p = 0; p < S::N; p += S::B) m |= W{1} << p;
    return m;
}

template <class W>
constexpr void swapmove(W &a, W &b, W mask, int n) {
    const W t = ((a >> n) ^ b) & mask;
    b ^= t;
    a ^= t << n;
}

// Transposes the 8 x 8 bit squares of each byte lane across the eight
// words: bit j of lane p of word i and bit i of lane p of word j change
// places.  Its own inverse.
template <class W>
constexpr void ortho(W q[8]) {
    constexpr W m1 = rep8<W>(0x55), m2 = rep8<W>(0x33), m4 = rep8<W>(0x0f);
    for (int k = 0; k < 8; k += 2) swapmove(q[k], q[k + 1], m1, 1);
    for (int k = 0; k < 8; k += (k & 1) ? 3 : 1) swapmove(q[k], q[k + 2], m2, 2);  // 0, 1, 4, 5
    for (int k = 0; k < 4; ++k) swapmove(q[k], q[k + 4], m4, 4);
}

// The four bytes of x into the even byte lanes of a 64-bit word, and back.
inline uint64_t spread_bytes(uint32_t x) {
    uint64_t v = x;
    v = (v | (v << 16)) & 0x0000ffff0000ffffull;
    return (v | (v << 8)) & 0x00ff00ff00ff00ffull;
}
inline uint32_t gather_bytes(uint64_t v) {
    v &= 0x00ff00ff00ff00ffull;
    v = (v | (v >> 8)) & 0x0000ffff0000ffffull;
    return static_cast<uint32_t>(v | (v >> 16));
}

// B blocks (16 B bytes from in) into planes.  After ortho, bit 8 p + j of
// plane i is bit i of lane p of word j, so word j takes the bytes whose
// position G r + B c + b is 8 p + j: for 32-bit words column j / 2 of
// block j % 2 (lane = row); for 64-bit words columns j / 4 and j / 4 + 2
// of block j % 4 (lanes 2 r and 2 r + 1).
template <class W>
inline void load_blocks(W q[8], const unsigned char *in) {
    if constexpr (Shape<W>::N == 32) {
        for (int j = 0; j < 8; ++j) q[j] = vnr::load_le32(in + 16 * (j & 1) + 4 * (j >> 1));
    } else {
        for (int j = 0; j < 8; ++j) {
            const unsigned char *blk = in + 16 * (j & 3);
            const int c0 = j >> 2;
            q[j] = spread_bytes(vnr::load_le32(blk + 4 * c0)) | (spread_bytes(vnr::load_le32(blk + 4 * (c0 + 2))) << 8);
        }
    }
    ortho(q);
}

// The planes back into B blocks (the planes are left transposed).
template <class W>
inline void store_blocks(unsigned char *out, W q[8]) {
    ortho(q);
    if constexpr (Shape<W>::N == 32) {
        for (int j = 0; j < 8; ++j) vnr::store_le32(out + 16 * (j & 1) + 4 * (j >> 1), q[j]);
    } else {
        for (int j = 0; j < 8; ++j) {
            unsigned char *blk = out + 16 * (j & 3);
            const int c0 = j >> 2;
            vnr::store_le32(blk + 4 * c0, gather_bytes(q[j]));
            vnr::store_le32(blk + 4 * (c0 + 2), gather_bytes(q[j] >> 8));
        }
    }
}

// SubBytes: Boyar and Peralta's circuit ("A depth-16 circuit for the AES
// S-box", 2011; the 113-gate form), inputs and outputs most significant
// bit first (x0 is plane 7).
template <class W>
constexpr void sbox(W q[8]) {
    const W x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];
    // Top linear transformation.
    const W y14 = x3 ^ x5, y13 = x0 ^ x6, y9 = x0 ^ x3, y8 = x0 ^ x5, t0 = x1 ^ x2;
    const W y1 = t0 ^ x7, y4 = y1 ^ x3, y12 = y13 ^ y14, y2 = y1 ^ x0, y5 = y1 ^ x6;
    const W y3 = y5 ^ y8, t1 = x4 ^ y12, y15 = t1 ^ x5, y20 = t1 ^ x1, y6 = y15 ^ x7;
    const W y10 = y15 ^ t0, y11 = y20 ^ y9, y7 = x7 ^ y11, y17 = y10 ^ y11, y19 = y10 ^ y8;
    const W y16 = t0 ^ y11, y21 = y13 ^ y16, y18 = x0 ^ y16;
    // The inversion in GF(2^4)^2.
    const W t2 = y12 & y15, t3 = y3 & y6, t4 = t3 ^ t2, t5 = y4 & x7, t6 = t5 ^ t2;
    const W t7 = y13 & y16, t8 = y5 & y1, t9 = t8 ^ t7, t10 = y2 & y7, t11 = t10 ^ t7;
    const W t12 = y9 & y11, t13 = y14 & y17, t14 = t13 ^ t12, t15 = y8 & y10, t16 = t15 ^ t12;
    const W t17 = t4 ^ t14, t18 = t6 ^ t16, t19 = t9 ^ t14, t20 = t11 ^ t16;
    const W t21 = t17 ^ y20, t22 = t18 ^ y19, t23 = t19 ^ y21, t24 = t20 ^ y18;
    const W t25 = t21 ^ t22, t26 = t21 & t23, t27 = t24 ^ t26, t28 = t25 & t27, t29 = t28 ^ t22;
    const W t30 = t23 ^ t24, t31 = t22 ^ t26, t32 = t31 & t30, t33 = t32 ^ t24, t34 = t23 ^ t33;
    const W t35 = t27 ^ t33, t36 = t24 & t35, t37 = t36 ^ t34, t38 = t27 ^ t36, t39 = t29 & t38;
    const W t40 = t25 ^ t39;
    const W t41 = t40 ^ t37, t42 = t29 ^ t33, t43 = t29 ^ t40, t44 = t33 ^ t37, t45 = t42 ^ t41;
    const W z0 = t44 & y15, z1 = t37 & y6, z2 = t33 & x7, z3 = t43 & y16, z4 = t40 & y1, z5 = t29 & y7;
    const W z6 = t42 & y11, z7 = t45 & y17, z8 = t41 & y10, z9 = t44 & y12, z10 = t37 & y3, z11 = t33 & y4;
    const W z12 = t43 & y13, z13 = t40 & y5, z14 = t29 & y2, z15 = t42 & y9, z16 = t45 & y14, z17 = t41 & y8;
    // Bottom linear transformation.
    const W t46 = z15 ^ z16, t47 = z10 ^ z11, t48 = z5 ^ z13, t49 = z9 ^ z10, t50 = z2 ^ z12;
    const W t51 = z2 ^ z5, t52 = z7 ^ z8, t53 = z0 ^ z3, t54 = z6 ^ z7, t55 = z16 ^ z17;
    const W t56 = z12 ^ t48, t57 = t50 ^ t53, t58 = z4 ^ t46, t59 = z3 ^ t54, t60 = t46 ^ t57;
    const W t61 = z14 ^ t57, t62 = t52 ^ t58, t63 = t49 ^ t58, t64 = z4 ^ t59, t65 = t61 ^ t62;
    const W t66 = z1 ^ t63, t67 = t64 ^ t65;
    const W s0 = t59 ^ t63, s6 = t56 ^ static_cast<W>(~t62), s7 = t48 ^ static_cast<W>(~t60);
    const W s3 = t53 ^ t66, s4 = t51 ^ t66, s5 = t47 ^ t65;
    const W s1 = t64 ^ static_cast<W>(~s3), s2 = t55 ^ static_cast<W>(~t67);
    q[7] = s0;
    q[6] = s1;
    q[5] = s2;
    q[4] = s3;
    q[3] = s4;
    q[2] = s5;
    q[1] = s6;
    q[0] = s7;
}

// b -> A^-1(b) + 05, the inverse affine map less its constant (A^-1(63) =
// 05): bit i of A^-1(b) is b[i-1] + b[i-3] + b[i-6] (aes_local.h's
// affine_inv).
template <class W>
constexpr void inv_affine(W q[8]) {
    W t[8];
    for (int i = 0; i < 8; ++i) t[i] = q[(i + 7) & 7] ^ q[(i + 5) & 7] ^ q[(i + 2) & 7];
    for (int i = 0; i < 8; ++i) q[i] = t[i];
    q[0] = static_cast<W>(~q[0]);
    q[2] = static_cast<W>(~q[2]);
}

// InvSubBytes through the forward circuit: with S(x) = A(x^-1) + 63,
// S^-1(y) = (A^-1(y) + 05)^-1 and x^-1 = A^-1(S(x)) + 05.
template <class W>
constexpr void inv_sbox(W q[8]) {
    inv_affine(q);
    sbox(q);
    inv_affine(q);
}

// ShiftRows: row r's column c takes column c + r (mod 4), a rotation of
// the row's G bits right by r B.
template <class W>
inline W shift_rows1(W x) {
    constexpr int B = Shape<W>::B;
    return (x & row_cols<W>(0, 0, 4)) | ((x >> B) & row_cols<W>(1, 0, 3)) | ((x << 3 * B) & row_cols<W>(1, 3, 4)) |
           ((x >> 2 * B) & row_cols<W>(2, 0, 2)) | ((x << 2 * B) & row_cols<W>(2, 2, 4)) |
           ((x >> 3 * B) & row_cols<W>(3, 0, 1)) | ((x << B) & row_cols<W>(3, 1, 4));
}
template <class W>
inline W inv_shift_rows1(W x) {
    constexpr int B = Shape<W>::B;
    return (x & row_cols<W>(0, 0, 4)) | ((x << B) & row_cols<W>(1, 1, 4)) | ((x >> 3 * B) & row_cols<W>(1, 0, 1)) |
           ((x << 2 * B) & row_cols<W>(2, 2, 4)) | ((x >> 2 * B) & row_cols<W>(2, 0, 2)) |
           ((x << 3 * B) & row_cols<W>(3, 3, 4)) | ((x >> B) & row_cols<W>(3, 0, 3));
}

// MixColumns (FIPS 197 5.1.3): with R the rotation taking row r + 1 to
// row r, out = 2 (a + R a) + R a + R^2 (a + R a); the doubling of a
// bitsliced byte is a renaming of planes with the reduction by 1b.
template <class W>
inline void mix_columns(W q[8]) {
    constexpr int G = Shape<W>::G;
    W r[8], t[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = std::rotr(q[i], G);
        t[i] = q[i] ^ r[i];
    }
    q[0] = t[7] ^ r[0] ^ std::rotr(t[0], 2 * G);
    q[1] = t[0] ^ t[7] ^ r[1] ^ std::rotr(t[1], 2 * G);
    q[2] = t[1] ^ r[2] ^ std::rotr(t[2], 2 * G);
    q[3] = t[2] ^ t[7] ^ r[3] ^ std::rotr(t[3], 2 * G);
    q[4] = t[3] ^ t[7] ^ r[4] ^ std::rotr(t[4], 2 * G);
    q[5] = t[4] ^ r[5] ^ std::rotr(t[5], 2 * G);
    q[6] = t[5] ^ r[6] ^ std::rotr(t[6], 2 * G);
    q[7] = t[6] ^ r[7] ^ std::rotr(t[7], 2 * G);
}

// InvMixColumns as aes_local.h's inv_mix_column: a + 4 (a + R^2 a), then
// MixColumns.
template <class W>
inline void inv_mix_columns(W q[8]) {
    constexpr int G = Shape<W>::G;
    W t[8];
    for (int i = 0; i < 8; ++i) t[i] = q[i] ^ std::rotr(q[i], 2 * G);
    // Times 4: bit i of 4 t is t[i-2] plus, from the reduction, t[6] in
    // bits 0, 1, 3, 4 and t[7] in bits 1, 2, 4, 5.
    q[0] ^= t[6];
    q[1] ^= t[6] ^ t[7];
    q[2] ^= t[0] ^ t[7];
    q[3] ^= t[1] ^ t[6];
    q[4] ^= t[2] ^ t[6] ^ t[7];
    q[5] ^= t[3] ^ t[7];
    q[6] ^= t[4];
    q[7] ^= t[5];
    mix_columns(q);
}

template <class W>
inline void add_round_key(W q[8], const W *sk) {
    for (int i = 0; i < 8; ++i) q[i] ^= sk[i];
}

// The expanded schedule of the block functions: 8 words a round key.
template <class W>
struct Expanded {
    W sk[8 * (AES_MAXNR + 1)];
    int rounds;
};

// The compressed words of round key u of a schedule.
template <class W>
inline W comp_word(const AES_KEY *key, int u, int k) {
    W w;
    std::memcpy(&w, reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * u + sizeof(W) * k, sizeof w);
    return w;
}

template <class W>
inline void expand_key(Expanded<W> &x, const AES_KEY *key) {
    using S = Shape<W>;
    constexpr W m = block0_bits<W>();
    x.rounds = key->rounds;
    for (int u = 0; u <= key->rounds; ++u) {
        for (int i = 0; i < 8; ++i) {
            W v = (comp_word<W>(key, u, i / S::B) >> (i % S::B)) & m;
            // Block 0's bit into all B positions.
            v |= v << 1;
            if constexpr (S::B == 4) v |= v << 2;
            x.sk[8 * u + i] = v;
        }
    }
}

// Round key u (16 bytes, FIPS 197 order) into the schedule's compressed
// form.
template <class W>
inline void compress_round_key(AES_KEY *key, int u, const unsigned char rk[16]) {
    using S = Shape<W>;
    unsigned char blocks[16 * S::B];
    for (int b = 0; b < S::B; ++b) std::memcpy(blocks + 16 * b, rk, 16);
    W q[8];
    load_blocks(q, blocks);
    constexpr W m = block0_bits<W>();
    for (int k = 0; k < S::kCompWords; ++k) {
        W w = 0;
        for (int i = k * S::B; i < (k + 1) * S::B; ++i) w |= (q[i] & m) << (i % S::B);
        std::memcpy(reinterpret_cast<unsigned char *>(key->rd_key) + 16 * u + sizeof(W) * k, &w, sizeof w);
    }
    VELNOR_wipe(blocks, sizeof blocks);
    VELNOR_wipe(q, sizeof q);
}

// The cipher (FIPS 197 5.1) on the B blocks in q.
template <class W>
inline void encrypt_planes(W q[8], const Expanded<W> &x) {
    add_round_key(q, x.sk);
    for (int u = 1; u < x.rounds; ++u) {
        sbox(q);
        for (int i = 0; i < 8; ++i) q[i] = shift_rows1(q[i]);
        mix_columns(q);
        add_round_key(q, x.sk + 8 * u);
    }
    sbox(q);
    for (int i = 0; i < 8; ++i) q[i] = shift_rows1(q[i]);
    add_round_key(q, x.sk + 8 * x.rounds);
}

// The inverse cipher (FIPS 197 5.3) with the round keys of encryption.
template <class W>
inline void decrypt_planes(W q[8], const Expanded<W> &x) {
    add_round_key(q, x.sk + 8 * x.rounds);
    for (int u = x.rounds - 1; u > 0; --u) {
        for (int i = 0; i < 8; ++i) q[i] = inv_shift_rows1(q[i]);
        inv_sbox(q);
        add_round_key(q, x.sk + 8 * u);
        inv_mix_columns(q);
    }
    for (int i = 0; i < 8; ++i) q[i] = inv_shift_rows1(q[i]);
    inv_sbox(q);
    add_round_key(q, x.sk);
}

// B blocks from in to out (16 B bytes each; they may coincide).
template <class W>
inline void crypt_blocks(const unsigned char *in, unsigned char *out, const Expanded<W> &x, bool dec) {
    W q[8];
    load_blocks(q, in);
    if (dec)
        decrypt_planes(q, x);
    else
        encrypt_planes(q, x);
    store_blocks(out, q);
}

// The S-box on each byte of a word (the key schedule's SubWord): with the
// word alone in q[0], ortho puts bit i of its byte p in bit 0 of lane p of
// plane i (the other bits stay zero and pass through the circuit as S(0));
// ortho again brings the S-box outputs back into q[0].
constexpr uint32_t sub_word(uint32_t w) {
    uint32_t q[8] = {w, 0, 0, 0, 0, 0, 0, 0};
    ortho(q);
    sbox(q);
    ortho(q);
    return q[0];
}

// The FIPS 197 key expansion (5.2) into the compressed form; 0, or -1 for
// a missing key or record, -2 for a bad length.
template <class W>
inline int set_key(const unsigned char *user_key, int bits, AES_KEY *key) {
    if (!user_key || !key) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    const int nk = bits / 32, nr = nk + 6;
    uint32_t w[4 * (AES_MAXNR + 1)];
    unsigned char rk[16];
    vnr_wipe_guard wipe_w(w, sizeof w), wipe_rk(rk, sizeof rk);
    vnr::aes::expand_key(user_key, nk, 4 * (nr + 1), w, sub_word);
    key->rounds = nr;
    for (int u = 0; u <= nr; ++u) {
        for (int k = 0; k < 4; ++k) vnr::store_be32(rk + 4 * k, w[4 * u + k]);
        compress_round_key<W>(key, u, rk);
    }
    return 0;
}

// ---- the row's functions: every mode over passes of B blocks ----------------

// The expanded schedule of key, wiped when it goes out of scope.
template <class W>
struct ExpandedKey {
    explicit ExpandedKey(const void *key) : wipe(&x, sizeof x) { expand_key(x, static_cast<const AES_KEY *>(key)); }
    Expanded<W> x;
    vnr_wipe_guard wipe;
};

// Blocks 0 .. blocks - 1 in passes of B: fill(k, buf) writes the input of
// block k, emit(k, buf) takes its output (fill runs for the blocks of a
// pass in order before any of their emits).
template <class W, class Fill, class Emit>
inline void passes(size_t blocks, const Expanded<W> &x, bool dec, Fill fill, Emit emit) {
    constexpr size_t B = Shape<W>::B;
    unsigned char buf[16 * B];
    vnr_wipe_guard wipe(buf, sizeof buf);
    for (size_t done = 0; done < blocks; done += B) {
        const size_t n = blocks - done < B ? blocks - done : B;
        for (size_t j = 0; j < n; ++j) fill(done + j, j, buf + 16 * j);
        if (n < B) std::memset(buf + 16 * n, 0, 16 * (B - n));
        crypt_blocks(buf, buf, x, dec);
        for (size_t j = 0; j < n; ++j) emit(done + j, j, buf + 16 * j);
    }
}

inline void xor16(unsigned char *out, const unsigned char *a, const unsigned char *b) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

// One block with an expanded schedule (the other lanes of the pass idle).
template <class W>
inline void crypt1(const unsigned char *in, unsigned char *out, const Expanded<W> &x, bool dec) {
    passes<W>(
        1, x, dec, [&](size_t, size_t, unsigned char *b) { std::memcpy(b, in, 16); },
        [&](size_t, size_t, const unsigned char *b) { std::memcpy(out, b, 16); });
}

template <class W>
inline void block(const unsigned char *in, unsigned char *out, const void *key, bool dec) {
    ExpandedKey<W> k(key);
    crypt1(in, out, k.x, dec);
}

template <class W>
inline void ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    if (len < 16) return;
    ExpandedKey<W> k(key);
    passes<W>(
        len / 16, k.x, !enc, [&](size_t i, size_t, unsigned char *b) { std::memcpy(b, in + 16 * i, 16); },
        [&](size_t i, size_t, const unsigned char *b) { std::memcpy(out + 16 * i, b, 16); });
}

// CBC over the whole blocks (encryption one block a pass, decryption B);
// a partial last block as the generic mode does it.
template <class W>
inline void cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                int enc) {
    constexpr size_t B = Shape<W>::B;
    const size_t blocks = len / 16;
    if (blocks) {
        ExpandedKey<W> k(key);
        if (enc) {
            for (size_t i = 0; i < blocks; ++i) {
                unsigned char *o = out + 16 * i;
                xor16(o, in + 16 * i, i ? o - 16 : ivec);
                crypt1(o, o, k.x, false);
            }
            std::memcpy(ivec, out + 16 * (blocks - 1), 16);
        } else {
            // The ciphertext of a pass is kept: out may be in.
            unsigned char c[16 * (B + 1)];
            vnr_wipe_guard wipe(c, sizeof c);
            std::memcpy(c, ivec, 16);
            passes<W>(
                blocks, k.x, true,
                [&](size_t i, size_t j, unsigned char *b) {
                    std::memcpy(b, in + 16 * i, 16);
                    std::memcpy(c + 16 * (j + 1), b, 16);
                },
                [&](size_t i, size_t j, const unsigned char *b) {
                    xor16(out + 16 * i, b, c + 16 * j);
                    if (j + 1 == B || i + 1 == blocks) std::memcpy(c, c + 16 * (j + 1), 16);
                });
            std::memcpy(ivec, c, 16);
        }
    }
    if (len % 16) {
        const size_t done = 16 * blocks;
        if (enc)
            CRYPTO_cbc128_encrypt(in + done, out + done, len % 16, key, ivec, [](const unsigned char *i, unsigned char *o,
                                                                                 const void *kk) { block<W>(i, o, kk, false); });
        else
            CRYPTO_cbc128_decrypt(in + done, out + done, len % 16, key, ivec, [](const unsigned char *i, unsigned char *o,
                                                                                 const void *kk) { block<W>(i, o, kk, true); });
    }
}

// CTR over whole blocks, counting in the last four bytes modulo 2^32.
template <class W>
inline void ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                  const unsigned char ivec[16]) {
    if (!blocks) return;
    ExpandedKey<W> k(key);
    const uint32_t c0 = vnr::load_be32(ivec + 12);
    passes<W>(
        blocks, k.x, false,
        [&](size_t i, size_t, unsigned char *b) {
            std::memcpy(b, ivec, 12);
            vnr::store_be32(b + 12, static_cast<uint32_t>(c0 + i));
        },
        [&](size_t i, size_t, const unsigned char *b) { xor16(out + 16 * i, in + 16 * i, b); });
}

// The tweak times x (IEEE Std 1619: little-endian, modulo x^128 + x^7 +
// x^2 + x + 1), without a branch.
inline void xts_mul_x(unsigned char t[16]) {
    uint64_t lo = vnr::load_le64(t), hi = vnr::load_le64(t + 8);
    const uint64_t carry = hi >> 63;
    hi = (hi << 1) | (lo >> 63);
    lo = (lo << 1) ^ (0x87u & (0 - carry));
    vnr::store_le64(t, lo);
    vnr::store_le64(t + 8, hi);
}

// The IEEE XTS data unit (len at least 16): key1 the data key, key2 the
// tweak key; whole blocks B a pass, then ciphertext stealing.
template <class W>
inline void xts(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, const AES_KEY *key2,
                const unsigned char iv[16], bool dec) {
    constexpr size_t B = Shape<W>::B;
    unsigned char t[16], tw[16 * B], scratch[16];
    vnr_wipe_guard wipe_t(t, sizeof t), wipe_tw(tw, sizeof tw), wipe_s(scratch, sizeof scratch);
    {
        ExpandedKey<W> k2(key2);
        crypt1(iv, t, k2.x, false);
    }
    ExpandedKey<W> k1(key1);
    const size_t r = len % 16;
    const size_t blocks = (dec && r ? len - 16 : len) / 16;  // decrypting, the last whole block is stolen from
    passes<W>(
        blocks, k1.x, dec,
        [&](size_t i, size_t j, unsigned char *b) {
            std::memcpy(tw + 16 * j, t, 16);
            xts_mul_x(t);
            xor16(b, in + 16 * i, tw + 16 * j);
        },
        [&](size_t i, size_t j, const unsigned char *b) { xor16(out + 16 * i, b, tw + 16 * j); });
    if (r == 0) return;
    in += 16 * blocks;
    out += 16 * blocks;
    // t is the tweak of the block after the last whole one.
    if (!dec) {
        // The last whole ciphertext block gives the partial block its first
        // r bytes; the partial plaintext with that block's tail takes its
        // place.
        std::memcpy(scratch, out - 16, 16);
        for (size_t i = 0; i < r; ++i) {
            const unsigned char c = in[i];  // in may be out
            out[i] = scratch[i];
            scratch[i] = c;
        }
        xor16(scratch, scratch, t);
        crypt1(scratch, scratch, k1.x, false);
        xor16(out - 16, scratch, t);
    } else {
        unsigned char t1[16];
        vnr_wipe_guard wipe_t1(t1, sizeof t1);
        std::memcpy(t1, t, 16);
        xts_mul_x(t1);
        xor16(scratch, in, t1);
        crypt1(scratch, scratch, k1.x, true);
        xor16(scratch, scratch, t1);
        for (size_t i = 0; i < r; ++i) {
            const unsigned char c = in[16 + i];
            out[16 + i] = scratch[i];
            scratch[i] = c;
        }
        xor16(scratch, scratch, t);
        crypt1(scratch, scratch, k1.x, true);
        xor16(out, scratch, t);
    }
}

// OCB's whole blocks (RFC 7253 4.2, 4.3) from index start: Offset_i =
// Offset_{i-1} ^ L[ntz(i)] (the index is public), C_i = Offset_i ^
// E(P_i ^ Offset_i) (D decrypting), the checksum over the plaintext.
template <class W>
inline void ocb(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16], bool dec) {
    constexpr size_t B = Shape<W>::B;
    if (!blocks) return;
    ExpandedKey<W> k(key);
    unsigned char off[16 * B];
    vnr_wipe_guard wipe(off, sizeof off);
    passes<W>(
        blocks, k.x, dec,
        [&](size_t i, size_t j, unsigned char *b) {
            xor16(offset_i, offset_i, L[__builtin_ctzll(static_cast<unsigned long long>(start + i))]);
            std::memcpy(off + 16 * j, offset_i, 16);
            if (!dec) xor16(checksum, checksum, in + 16 * i);
            xor16(b, in + 16 * i, offset_i);
        },
        [&](size_t i, size_t j, const unsigned char *b) {
            xor16(out + 16 * i, b, off + 16 * j);
            if (dec) xor16(checksum, checksum, out + 16 * i);
        });
}

// The counter block plus one in its last eight bytes (big-endian).
inline void ccm_next(unsigned char c[16]) { vnr::store_be64(c + 8, vnr::load_be64(c + 8) + 1); }

// CCM's whole blocks (SP 800-38C 6.1, 6.2): the keystream of counter
// blocks ivec, ivec + 1, ... and the CBC-MAC in cmac over the plaintext.
// The MAC is serial; each of its blocks shares a pass with the counter
// block of the same (encrypting) or the next (decrypting) message block.
template <class W>
inline void ccm64(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                  const unsigned char ivec[16], unsigned char cmac[16], bool dec) {
    constexpr size_t B = Shape<W>::B;
    if (!blocks) return;
    ExpandedKey<W> k(key);
    unsigned char buf[16 * B] = {}, c[16];
    vnr_wipe_guard wipe(buf, sizeof buf), wipe_c(c, sizeof c);
    std::memcpy(c, ivec, 16);
    auto pass = [&] { crypt_blocks(buf, buf, k.x, false); };
    if (!dec) {
        for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
            std::memcpy(buf, c, 16);
            xor16(buf + 16, cmac, in);
            pass();
            std::memcpy(cmac, buf + 16, 16);
            xor16(out, in, buf);
            ccm_next(c);
        }
        return;
    }
    // Lane 0 the keystream of block i, lane 1 the MAC of block i - 1.
    std::memcpy(buf, c, 16);
    pass();
    for (size_t i = 0;; ++i, in += 16, out += 16) {
        xor16(out, in, buf);
        xor16(buf + 16, cmac, out);
        ccm_next(c);
        std::memcpy(buf, c, 16);
        if (i + 1 == blocks) std::memset(buf, 0, 16);
        pass();
        std::memcpy(cmac, buf + 16, 16);
        if (i + 1 == blocks) break;
    }
}

}  // namespace vnr::aes::bs

// ChaCha20 on the AltiVec vector unit: each step makes 256 bytes of
// keystream, the block of counter c in the integer unit beside those of
// c + 1, c + 2 and c + 3 in vector registers.  A vector block keeps one row
// of the 4x4 state per register; the diagonal round turns rows 1 to 3 by
// one, two and three words so that the diagonals line up as columns.
// Shorter runs and the tail of a long one take the integer path.
//
// Constant time: in the key and data.

#include "chacha_local.h"
#include "dravik/crypto.h"
#include "internal/chacha.h"

#include "internal/altivec.h"

#include <cstdint>

namespace {

using U32 = __vector unsigned int;
using U8 = __vector unsigned char;

inline U32 rotl(U32 v, U32 n) { return vec_rl(v, n); }

struct Rows {
    U32 a, b, c, d;
};

inline void column(Rows &r, U32 r16, U32 r12, U32 r8, U32 r7) {
    r.a = vec_add(r.a, r.b);
    r.d = rotl(vec_xor(r.d, r.a), r16);
    r.c = vec_add(r.c, r.d);
    r.b = rotl(vec_xor(r.b, r.c), r12);
    r.a = vec_add(r.a, r.b);
    r.d = rotl(vec_xor(r.d, r.a), r8);
    r.c = vec_add(r.c, r.d);
    r.b = rotl(vec_xor(r.b, r.c), r7);
}

// Lines the diagonals up as columns and back (word order is memory order
// on this big-endian processor, so vec_sld by 4n turns a row left by n).
inline void diagonalise(Rows &r) {
    r.b = vec_sld(r.b, r.b, 4);
    r.c = vec_sld(r.c, r.c, 8);
    r.d = vec_sld(r.d, r.d, 12);
}
inline void undiagonalise(Rows &r) {
    r.b = vec_sld(r.b, r.b, 12);
    r.c = vec_sld(r.c, r.c, 8);
    r.d = vec_sld(r.d, r.d, 4);
}

inline U32 load_words(const uint32_t w[4]) {
    alignas(16) uint32_t t[4] = {w[0], w[1], w[2], w[3]};
    return vec_ld(0, t);
}

// The keystream words leave least significant byte first.
const U8 kLittleEndian = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

inline void xor_row(unsigned char *out, const unsigned char *in, U32 row) {
    const U8 ks = vec_perm(reinterpret_cast<U8>(row), reinterpret_cast<U8>(row), kLittleEndian);
    vnr::altivec::store(out, vec_xor(vnr::altivec::load(in), ks));
}

inline void xor_block(unsigned char *out, const unsigned char *in, const Rows &r) {
    xor_row(out, in, r.a);
    xor_row(out + 16, in + 16, r.b);
    xor_row(out + 32, in + 32, r.c);
    xor_row(out + 48, in + 48, r.d);
}

}  // namespace

extern "C" void ChaCha20_ctr32_vmx(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                   const uint32_t counter[4]) {
    if (len < 256) {
        ChaCha20_ctr32_int(out, in, len, key, counter);
        return;
    }
    const U32 r16 = vec_splat_u32(-16);  // vec_rl takes the count modulo 32
    const U32 r12 = vec_splat_u32(12);
    const U32 r8 = vec_splat_u32(8);
    const U32 r7 = vec_splat_u32(7);
    // Additions to lane 0 alone, the block counter's word of row 3.
    const U32 zero = vec_splat_u32(0);
    const U32 inc1 = vec_sld(vec_splat_u32(1), zero, 12);
    const U32 inc4 = vec_sld(vec_splat_u32(4), zero, 12);

    Rows in0;
    in0.a = load_words(vnr::chacha::kSigma);
    in0.b = load_words(key);
    in0.c = load_words(key + 4);
    in0.d = load_words(counter);
    // The vector blocks' counter rows, c + 1 to c + 3.
    U32 d1 = vec_add(in0.d, inc1);
    U32 d2 = vec_add(d1, inc1);
    U32 d3 = vec_add(d2, inc1);

    uint32_t s[16], x[16];
    vnr::chacha::load_state(s, key, counter);
    while (len > 255) {
        Rows v1 = {in0.a, in0.b, in0.c, d1};
        Rows v2 = {in0.a, in0.b, in0.c, d2};
        Rows v3 = {in0.a, in0.b, in0.c, d3};
        for (int i = 0; i < 16; ++i) x[i] = s[i];
        auto each = [&](auto step) {
            step(v1);
            step(v2);
            step(v3);
        };
        for (int r = 0; r < 10; ++r) {
            each([&](Rows &v) {
                column(v, r16, r12, r8, r7);
                diagonalise(v);
            });
            vnr::chacha::double_round(x);
            each([&](Rows &v) {
                column(v, r16, r12, r8, r7);
                undiagonalise(v);
            });
        }
        for (int i = 0; i < 16; ++i)
            vnr::store_le32(out + 4 * i, vnr::load_le32(in + 4 * i) ^ (x[i] + s[i]));
        const Rows *blocks[3] = {&v1, &v2, &v3};
        const U32 ds[3] = {d1, d2, d3};
        for (int k = 0; k < 3; ++k) {
            Rows r = *blocks[k];
            r.a = vec_add(r.a, in0.a);
            r.b = vec_add(r.b, in0.b);
            r.c = vec_add(r.c, in0.c);
            r.d = vec_add(r.d, ds[k]);
            xor_block(out + 64 * (k + 1), in + 64 * (k + 1), r);
        }
        d1 = vec_add(d1, inc4);
        d2 = vec_add(d2, inc4);
        d3 = vec_add(d3, inc4);
        s[12] += 4;
        in += 256;
        out += 256;
        len -= 256;
    }
    VELNOR_wipe(x, sizeof x);
    if (len) {
        const uint32_t next[4] = {s[12], counter[1], counter[2], counter[3]};
        ChaCha20_ctr32_int(out, in, len, key, next);
    }
    VELNOR_wipe(s, sizeof s);
}

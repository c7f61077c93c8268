// GHASH with PCLMULQDQ (x86-64, built with -mpclmul -mssse3): the table of
// powers of H and the functions of the context's GHASH slots.  Carry-less
// multiplication takes the same time for every operand: no table lookup,
// no branch on the data.
//
// Constant time: in the key and data.

#include "ghash_x86.h"
#include "internal/gcm.h"

using namespace vnr::ghash_x86;

namespace {

// fold, each block's products summed into the accumulator before the next
// block's are made (the empty asm keeps the sums from being regrouped):
// few enough live registers that no product is spilled to the stack.
template <int N>
inline __m128i fold_serial(__m128i x, const __m128i (&b)[N], const GCM128_U128 Htable[16]) {
    Acc a;
    for (int i = 0; i < N; ++i) {
        mul_add(a, i == 0 ? _mm_xor_si128(x, b[0]) : b[i], power(Htable, N - 1 - i));
        __asm__("" : "+x"(a.lo), "+x"(a.mid), "+x"(a.hi));
    }
    return reduce(a);
}

}  // namespace

extern "C" {

void vnr_gcm_init_clmul(GCM128_U128 Htable[16], const uint64_t H[2]) {
    // H's block, bytes reversed: the low half is the block's second half.
    const __m128i h = _mm_set_epi64x(static_cast<long long>(H[0]), static_cast<long long>(H[1]));
    __m128i p = h;
    store(&Htable[0], p);
    for (int i = 1; i < 16; ++i) {
        p = mul(p, h);
        store(&Htable[i], p);
    }
}

void vnr_gcm_gmult_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    store(Xi, reverse(mul(reverse(load(Xi)), power(Htable, 0))));
}

void vnr_gcm_ghash_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len) {
    store(Xi, reverse(hash_blocks(reverse(load(Xi)), Htable, in, len / 16)));
}

// The tag of a record: Xi = GHASH(Xi; the blocks of Xn (0 to 3, zero-padded
// already); the length block [len(A)]_64 || [len(C)]_64) xor EK0 (SP 800-38D
// 7.1 steps 5 and 6).  The length block is made in a register, byte-reversed
// (its low half the ciphertext's bit length), and the one to four blocks go
// to one reduction with the table's H^4 .. H, unrolled for each count.
void vnr_gcm_finish_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *Xn,
                          unsigned blocks, uint64_t alen_bits, uint64_t clen_bits, const unsigned char EK0[16]) {
    const __m128i lens = _mm_set_epi64x(static_cast<long long>(alen_bits), static_cast<long long>(clen_bits));
    const __m128i x = reverse(load(Xi));
    auto b = [Xn](int i) { return reverse(load(Xn + 16 * i)); };
    __m128i y;
    switch (blocks) {
        case 0: {
            const __m128i v[1] = {lens};
            y = fold_serial(x, v, Htable);
            break;
        }
        case 1: {
            const __m128i v[2] = {b(0), lens};
            y = fold_serial(x, v, Htable);
            break;
        }
        case 2: {
            const __m128i v[3] = {b(0), b(1), lens};
            y = fold_serial(x, v, Htable);
            break;
        }
        default: {
            const __m128i v[4] = {b(0), b(1), b(2), lens};
            y = fold_serial(x, v, Htable);
            break;
        }
    }
    store(Xi, _mm_xor_si128(reverse(y), load(EK0)));
}

// POLYVAL is GHASH with every block and the accumulator byte-reversed and
// H multiplied by x (RFC 8452 Appendix A): the reversals of GHASH's loads
// and stores cancel those, so the blocks and the accumulator go in as
// stored.
void vnr_polyval_hash_clmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                            size_t len) {
    store(acc, hash_blocks<true>(load(acc), Htable, in, len / 16));
}

}  // extern "C"

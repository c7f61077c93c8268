// GHASH with PCLMULQDQ (x86-64, built with -mpclmul -mssse3): the table of
// powers of H and the functions of the context's GHASH slots.  Carry-less
// multiplication takes the same time for every operand: no table lookup,
// no branch on the data.
//
// Constant time: in the key and data.

#include "ghash_x86.h"
#include "internal/gcm.h"

using namespace vnr::ghash_x86;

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

// POLYVAL is GHASH with every block and the accumulator byte-reversed and
// H multiplied by x (RFC 8452 Appendix A): the reversals of GHASH's loads
// and stores cancel those, so the blocks and the accumulator go in as
// stored.
void vnr_polyval_hash_clmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                            size_t len) {
    store(acc, hash_blocks<true>(load(acc), Htable, in, len / 16));
}

}  // extern "C"

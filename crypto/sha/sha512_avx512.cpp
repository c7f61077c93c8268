// SHA-512 block function with AVX-512F and VL (256-bit vectors) and BMI2:
// the vector rows' code (sha512_vec.h) with the schedule's rotations one
// VPRORQ each and its three-way XORs one VPTERNLOGQ.  The rounds, in
// general registers, share the processor's ports with the schedule: fewer
// schedule operations leave them more (a lone block some 5% faster on Ice
// Lake).
//
// Constant time: in the data.

#include "sha512_vec.h"

void sha512_block_avx512(uint64_t h[8], const unsigned char *p, size_t blocks) { sha512_block_vec(h, p, blocks); }

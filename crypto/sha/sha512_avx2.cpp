// SHA-512 block function with AVX2 and BMI2: the pair layout
// of sha512_vec.h, the schedule's rotations as two shifts and an OR.
//
// Constant time: in the data.

#include "sha512_vec.h"

void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks) { sha512_block_vec(h, p, blocks); }

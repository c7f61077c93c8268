// Eight independent SHA-256 compressions at once (FIPS 180-4 section
// 6.2.2) with AVX2: each 256-bit register holds one 32-bit word of the
// eight states, so every round works on the eight lanes together.  For
// callers that hash many short inputs of one shape with a common prefix
// (the F and PRF calls of SLH-DSA's WOTS+ chains and FORS leaves): the
// prefix block is compressed once, its chaining words are broadcast to
// the lanes, and the rest of each input runs through these blocks.
//
// The state is word-major: h[w][lane] is chaining word w of lane `lane`;
// each lane reads `blocks` consecutive 64-byte blocks from in[lane] (any
// alignment).  Lanes a caller does not need may point at any readable
// blocks: the lanes never mix.
//
// Constant time: in the data.  The schedule stays in registers and a
// 16-vector ring on the stack, which the function wipes before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
namespace vnr::sha256_x8 {

constexpr size_t kLanes = 8;

// Needs AVX2 (VNR_CAP_X86_AVX2): callers reach it through a row that
// names that bit.
void blocks_avx2(uint32_t h[8][kLanes], const unsigned char *const in[kLanes], size_t blocks);

}  // namespace vnr::sha256_x8
#endif

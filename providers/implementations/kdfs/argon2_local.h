// Argon2's compression function G (RFC 9106 section 3.5) and the code
// paths that compute it: the portable one (argon2.cpp) and, on x86-64,
// AVX2 and AVX-512 ones (argon2_avx2.cpp, argon2_avx512.cpp).  A derive
// picks its row once, when it starts filling the memory.
//
// Every row computes next = G(prev, ref), or next ^= G(prev, ref) with
// the XOR flag (passes after the first, version 1.3), as
//   R = prev ^ ref, Z = P-rows then P-columns of R,
//   next = (next if XORing) ^ prev ^ ref ^ Z,
// with R and Z worked in scratch (the caller's block, which it wipes when
// its segment is done: R is derived from the password).  next may be ref
// (the address blocks of Argon2i's segments are made in place); each word
// of next is written after the words of prev, ref and next it comes from
// are read.
//
// Constant time: in the data (no branch or memory index depends on a
// block's words; the reference block's index is Argon2d's own).
#pragma once

#include "internal/cpu_caps.h"

#include <cstdint>

namespace vnr_argon2 {

constexpr uint32_t kQwords = 128;

struct block {
    uint64_t v[kQwords];
};

// Called by G, where not null, once the first word of next is known (after
// the first column step), with that word: Argon2d's choice of the next
// block's reference comes from it, so that the filling can ask for that
// block while G finishes.
struct early_word {
    void (*fn)(void *arg, uint64_t first_word);
    void *arg;
};

using compress_fn = void (*)(const block *prev, const block *ref, block *next, bool with_xor, block *scratch,
                             const early_word *early);

struct fns {
    compress_fn compress;
};

void compress_portable(const block *prev, const block *ref, block *next, bool with_xor, block *scratch,
                       const early_word *early);
#if defined(__x86_64__)
void compress_avx2(const block *prev, const block *ref, block *next, bool with_xor, block *scratch,
                       const early_word *early);
void compress_avx512(const block *prev, const block *ref, block *next, bool with_xor, block *scratch,
                       const early_word *early);
#endif

// The first word next ends with, known once the first column step has
// made z[0]: what each row gives early_word.
inline uint64_t first_word(const block *prev, const block *ref, const block *next, bool with_xor,
                           const uint64_t *z) {
    return (with_xor ? next->v[0] : 0) ^ prev->v[0] ^ ref->v[0] ^ z[0];
}

inline constexpr vnr::impl<fns> kPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX512F, {compress_avx512}, "avx-512"},
    {VNR_CAP_X86_AVX2, {compress_avx2}, "avx2"},
#endif
    {0, {compress_portable}, "generic"},
};
static_assert(vnr::impl_table_ok(kPaths));

}  // namespace vnr_argon2

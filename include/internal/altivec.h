// Loads and stores of 16 bytes at any alignment for code on the AltiVec
// vector unit (files built with -maltivec, called only when the capability
// word has the AltiVec bit).
#pragma once

#include <altivec.h>
#undef vector
#undef pixel
#undef bool

#include <cstdint>

namespace vnr::altivec {

using V8 = __vector unsigned char;

// Two aligned loads merged by a permute; the second stays within the
// aligned 16 bytes that hold the block's last byte, so nothing outside the
// block's own aligned lines is read.
inline V8 load(const unsigned char *p) {
    if ((reinterpret_cast<uintptr_t>(p) & 15) == 0) return vec_ld(0, p);
    return vec_perm(vec_ld(0, p), vec_ld(15, p), vec_lvsl(0, p));
}

// An aligned output takes one vector store; any other is written byte by
// byte, never outside its 16 bytes, through an aligned block on the stack
// that is cleared afterwards: the block stored is often key stream or a
// mask (CCM's S0), which must not stay in the frame.
inline void store(unsigned char *p, V8 v) {
    if ((reinterpret_cast<uintptr_t>(p) & 15) == 0) {
        vec_st(v, 0, p);
        return;
    }
    alignas(16) unsigned char b[16];
    vec_st(v, 0, b);
    for (int i = 0; i < 16; ++i) p[i] = b[i];
    vec_st(vec_splat_u8(0), 0, b);
    // The clearing store is read by nothing the compiler sees: this keeps it.
    asm volatile("" : : "m"(*reinterpret_cast<const unsigned char(*)[16]>(b)));
}

}  // namespace vnr::altivec

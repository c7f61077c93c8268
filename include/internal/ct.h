// Constant-time helpers: masks, selection and comparison whose time and
// memory accesses do not depend on the values, and the marking of secret
// memory for checking with valgrind's memcheck.
//
// The constant-time contract.  Every primitive file (ciphers, hashes, MACs,
// modes, the big numbers, and the headers that hold their code) says in one
// line at the end of its top comment whether its own code runs in constant
// time, that is with no branch and no memory index depending on a value,
// and for which inputs, in one of three forms:
//   "Constant time: in the key and data."
//   "Constant time in A; variable time in B (what depends on what)."
//   "Not constant time: what depends on what (where it is chosen)."
// Lengths, counts, word counts and other sizes are public throughout.  A
// line speaks for the file's own code; a function it is handed (the block
// cipher under a mode) answers for itself, and a fixed one it calls is
// named when it decides the whole.  A file without secret inputs says
// "No secret inputs: why."  A variable-time code path also says so where it
// is chosen (its implementation table's row or the selection code).  This
// file: constant time in every value it is given.
//
// A mask is all ones (true) or all zeros (false) of its type.  The values
// pass through value_barrier() so that the compiler cannot prove a mask
// boolean and turn a selection back into a branch.
//
// Secret marking: with VNR_CT_VALGRIND defined (the build option
// VNR_CT_VALGRIND, when valgrind's headers are present) secret() makes the
// bytes "undefined" for memcheck, which then reports every branch and every
// memory index that depends on them; declassify() makes them defined again once
// they may be revealed (a tag that was checked, a result that is output).
// Without it both are no-ops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(VNR_CT_VALGRIND) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VNR_CT_MARKING 1
#else
#define VNR_CT_MARKING 0
#endif

namespace vnr::ct {

template <class T>
concept Word = std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

// Hides a value from the optimiser.
template <Word T>
inline T value_barrier(T v) {
    if constexpr (sizeof(T) <= sizeof(void *)) {
        __asm__("" : "+r"(v));
    } else {
        // A double-word value on a 32-bit build: one register per half.
        auto lo = static_cast<uintptr_t>(v);
        auto hi = static_cast<uintptr_t>(v >> (8 * sizeof(uintptr_t)));
        __asm__("" : "+r"(lo), "+r"(hi));
        v = static_cast<T>(lo) | (static_cast<T>(hi) << (8 * sizeof(uintptr_t)));
    }
    return v;
}

// All ones when the top bit of x is set.
template <Word T>
inline T mask_msb(T x) {
    using S = std::make_signed_t<T>;
    return static_cast<T>(static_cast<S>(value_barrier(x)) >> (8 * sizeof(T) - 1));
}

// All ones when x is zero.
template <Word T>
inline T mask_zero(T x) {
    return mask_msb(static_cast<T>(~x & (x - 1)));
}

template <Word T>
inline T mask_nonzero(T x) {
    return static_cast<T>(~mask_zero(x));
}

template <Word T>
inline T mask_eq(T a, T b) {
    return mask_zero(static_cast<T>(a ^ b));
}

// All ones when a < b (unsigned).
template <Word T>
inline T mask_lt(T a, T b) {
    return mask_msb(static_cast<T>(a ^ ((a ^ b) | ((a - b) ^ a))));
}

template <Word T>
inline T mask_ge(T a, T b) {
    return static_cast<T>(~mask_lt(a, b));
}

// mask ? a : b.
template <Word T>
inline T select(T mask, T a, T b) {
    mask = value_barrier(mask);
    return static_cast<T>((mask & a) | (~mask & b));
}

// An int selection for the library's 1/0 results: mask ? a : b.
inline int select_int(unsigned mask, int a, int b) {
    return static_cast<int>(select(mask, static_cast<unsigned>(a), static_cast<unsigned>(b)));
}

// All ones (as an unsigned) when the n bytes at a and b are equal; time
// independent of the contents.
inline unsigned mask_equal_bytes(const void *a, const void *b, size_t n) {
    auto *x = static_cast<const unsigned char *>(a);
    auto *y = static_cast<const unsigned char *>(b);
    unsigned char acc = 0;
    for (size_t i = 0; i < n; i++) acc = static_cast<unsigned char>(acc | (x[i] ^ y[i]));
    return mask_zero(static_cast<unsigned>(acc));
}

// Copies n bytes from src to dst when mask is all ones, leaves dst when it
// is zero; reads and writes every byte either way.
inline void copy_if(unsigned mask, void *dst, const void *src, size_t n) {
    auto m = static_cast<unsigned char>(value_barrier(mask));
    auto *d = static_cast<unsigned char *>(dst);
    auto *s = static_cast<const unsigned char *>(src);
    for (size_t i = 0; i < n; i++) d[i] = static_cast<unsigned char>((s[i] & m) | (d[i] & ~m));
}

// Reads table[index] of a table of count elements by touching every
// element: for a secret index.
template <Word T>
inline T lookup(const T *table, size_t count, size_t index) {
    T r = 0;
    for (size_t i = 0; i < count; i++) r |= table[i] & static_cast<T>(mask_eq(i, index));
    return r;
}

// Marks n bytes at p secret (see above).
inline void secret(const void *p, size_t n) {
#if VNR_CT_MARKING
    (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// Marks n bytes at p as no longer secret.
inline void declassify(const void *p, size_t n) {
#if VNR_CT_MARKING
    (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}

template <class T>
inline T declassify(T v) {
    declassify(&v, sizeof v);
    return v;
}

// 1 when the 16 bytes at a and b differ, 0 when equal: two words at a
// time, with no branch on the bytes (a whole authentication tag's check;
// the verdict itself is public and returned declassified).
inline int differ16(const void *a, const void *b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, 16);
    std::memcpy(y, b, 16);
    return declassify(static_cast<int>(mask_nonzero((x[0] ^ y[0]) | (x[1] ^ y[1])) & 1));
}

// Whether the program runs under valgrind (false in a build without the
// marking): for a test that must leave out what valgrind does not emulate.
inline bool running_on_valgrind() {
#if VNR_CT_MARKING
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

}  // namespace vnr::ct

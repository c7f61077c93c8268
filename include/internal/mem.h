// Allocation shorthands for library code: every call carries the caller's
// source file (below the tree's top, without its extension, as errors name
// it) and line.
#pragma once

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"

#include <cstddef>

#define VNR_alloc(n) CRYPTO_alloc((n), VNR_ERR_FILE, __LINE__)
#define VNR_zalloc(n) CRYPTO_alloc_zeroed((n), VNR_ERR_FILE, __LINE__)
#define VNR_realloc(p, n) CRYPTO_resize((p), (n), VNR_ERR_FILE, __LINE__)
#define VNR_clear_realloc(p, old, n) CRYPTO_resize_wiped((p), (old), (n), VNR_ERR_FILE, __LINE__)
#define VNR_free(p) CRYPTO_dealloc((p), VNR_ERR_FILE, __LINE__)
#define VNR_clear_free(p, n) CRYPTO_dealloc_wiped((p), (n), VNR_ERR_FILE, __LINE__)
// A copy of a text (NULL for NULL), and of at most n bytes of one, always
// terminated; NULL when the allocation fails.
#define VNR_strdup(s) CRYPTO_dup_string((s), VNR_ERR_FILE, __LINE__)
#define VNR_strndup(s, n) CRYPTO_dup_string_n((s), (n), VNR_ERR_FILE, __LINE__)

// Wipes a secret when it goes out of scope.
class vnr_wipe_guard {
public:
    vnr_wipe_guard(void *p, size_t n) : p_(p), n_(n) {}
    ~vnr_wipe_guard() {
        if (p_) VELNOR_wipe(p_, n_);
    }
    vnr_wipe_guard(const vnr_wipe_guard &) = delete;
    vnr_wipe_guard &operator=(const vnr_wipe_guard &) = delete;

private:
    void *p_;
    size_t n_;
};

// Clears a local array of vectors (offsets or states a vector step kept
// beside its rounds) in place with whole stores and no call: the barrier
// after each store, which claims to read and write that element alone,
// keeps the store (nothing reads the array again) and keeps the compiler
// from turning the stores into a string store, whose start costs more
// than a few stores, without making it write the other elements' values
// to memory first.
template <class V, size_t N>
[[gnu::always_inline]] inline void vnr_clear_vectors(V (&a)[N]) {
    for (V &v : a) {
        v = V{};
        __asm__ __volatile__("" : "+m"(v));
    }
}

// The stack depth vnr_burn_stack wipes unless told otherwise: deeper under
// the address sanitizer, whose frames carry red zones around every local
// (and whose memset checks them: the burn then writes word by word).
#if defined(__SANITIZE_ADDRESS__)
#define VNR_BURN_WORDWISE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VNR_BURN_WORDWISE 1
#endif
#endif
#if defined(VNR_BURN_WORDWISE)
constexpr size_t kVnrBurnDefault = 4096;
#else
constexpr size_t kVnrBurnDefault = 1024;
#endif

// Whether this build keeps local vector values and arrays in memory: an
// unoptimised build, or the address sanitizer's (every local whose address
// a call takes, inlined or not, gets a frame slot between red zones).  A
// step that holds key-derived states in registers in an optimised build
// clears them, or burns its frame, only where this is true.
#if defined(__OPTIMIZE__) && !defined(VNR_BURN_WORDWISE)
inline constexpr bool kVnrLocalsInMemory = false;
#else
inline constexpr bool kVnrLocalsInMemory = true;
#endif

// Wipes the n bytes of stack below the caller's frame: the region the
// functions it has just called used.  For code whose key-derived
// temporaries the compiler keeps in spill slots, out of reach of a
// vnr_wipe_guard (an unrolled block function, a key expansion in vector
// registers); called once where such code finishes with a key (key set-up,
// final, the end of a one-shot), never per block.
void vnr_burn_stack(size_t n = kVnrBurnDefault);

// Whether this file is built without optimisation: every local then lives
// in its function's frame, helpers are not inlined, and their arguments
// are spilled in their own frames.
#if defined(__OPTIMIZE__)
inline constexpr bool kVnrUnoptimised = false;
#else
inline constexpr bool kVnrUnoptimised = true;
#endif

// vnr_burn_stack in an unoptimised build, for code whose key-derived
// temporaries an optimised build (the address sanitizer's as well) keeps in
// registers or in the frame of the function they are inlined into, and an
// unoptimised one leaves in its helpers' frames; no cost optimised.
[[gnu::always_inline]] inline void vnr_burn_stack_if_unoptimised(size_t n = kVnrBurnDefault) {
    if constexpr (kVnrUnoptimised) vnr_burn_stack(n);
}

// A burn depth for callees whose frames were measured at n bytes in an
// optimised build (inlining there merges frames and spills more): n, or
// the default where that is deeper (the sanitizer's frames, red zones and
// all, are what the default is sized on).
constexpr size_t vnr_burn_depth(size_t n) { return n > kVnrBurnDefault ? n : kVnrBurnDefault; }

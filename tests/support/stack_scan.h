// Whether a call leaves a secret in the stack it used.  The region below
// the caller is first filled with a pattern, the call runs there, and a
// second call reads the region below its own frame back looking for the
// secret.  The helpers are kept out of line so that all three start at
// the same depth.  The filler and the reader are not instrumented by the
// address sanitizer, which keeps the region below the stack pointer to
// itself and, with detect_stack_use_after_return, moves instrumented frames
// to a heap "fake stack": both must work on the thread's real stack, or the
// filler would miss the region the reader reads and leave older bytes there.
#pragma once

#include <cstddef>
#include <cstring>

namespace vnrtest {

constexpr size_t kStackScanBytes = 32 * 1024;

[[gnu::noinline, gnu::no_sanitize_address]] inline void stack_scan_fill() {
    unsigned char area[kStackScanBytes];
    std::memset(area, 0xA5, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Whether any of count secrets of n bytes each, one after the other at
// secrets, lies in the region below this call's frame.
[[gnu::noinline, gnu::no_sanitize_address]] inline bool stack_scan_finds(const unsigned char *secrets, size_t n,
                                                                         size_t count) {
    const volatile unsigned char *top = static_cast<const unsigned char *>(__builtin_frame_address(0));
    const volatile unsigned char *area = top - kStackScanBytes;
    for (size_t i = 0; i + n <= kStackScanBytes; ++i)
        for (size_t s = 0; s < count; ++s) {
            const unsigned char *secret = secrets + s * n;
            size_t k = 0;
            while (k < n && area[i + k] == secret[k]) ++k;
            if (k == n) return true;
        }
    return false;
}

// Runs fn over a filled region and reports whether a secret (which must
// not lie in the stack itself) was left there.
template <class Fn>
[[gnu::noinline]] bool leaves_on_stack(Fn &&fn, const unsigned char *secrets, size_t n, size_t count = 1) {
    stack_scan_fill();
    fn();
    return stack_scan_finds(secrets, n, count);
}

// A 128-bit block function for the scans of the modes (no cipher: each
// byte XOR a constant) that keeps its first 64 outputs off the stack, so
// that a scan can look for every block the mode had computed.
struct ScanBlock {
    static inline unsigned char outputs[64][16];
    static inline size_t calls = 0;
    static void block(const unsigned char in[16], unsigned char out[16], const void *) {
        for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(in[i] ^ (0x5A + 13 * i));
        if (calls < 64) std::memcpy(outputs[calls], out, 16);
        ++calls;
    }
    // Whether fn leaves any output of the block function in the stack.
    template <class Fn>
    [[gnu::noinline]] static bool leaves_output(Fn &&fn) {
        calls = 0;
        stack_scan_fill();
        fn();
        return stack_scan_finds(&outputs[0][0], 16, calls < 64 ? calls : 64);
    }
};

}  // namespace vnrtest

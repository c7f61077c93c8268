// Processor capabilities and the implementation tables they select from.
//
// One 64-bit word per opener says which code paths may run: the PowerPC
// capability word in the low byte (its own values), the x86-64 word (CPUID,
// with the operating system's support of the vector state checked through
// XGETBV) from bit 8 upward.  Both are read once, by the base
// initialisation step; the environment variable VELNOR_CAPS_OFF (a number,
// read through the calling task's record at that moment) clears bits of the
// word, so that tests and users can switch any path off.
//
// Implementation tables.  A primitive with several code paths lists them
// best first in a constexpr table of candidates, each with the capability
// bits it needs and its functions; the last candidate needs nothing.  A key
// or context picks its row once, when it is set up, and keeps a pointer to
// that constant row; nothing selected lives in a writable global:
//
//     struct aes_fns { void (*encrypt)(const uint8_t *, uint8_t *, const aes_key *); ... };
//     constexpr vnr::impl<aes_fns> kAesPaths[] = {
//         {VNR_CAP_X86_AESNI, {aesni_encrypt, ...}, "aes-ni"},
//         {VNR_CAP_PPC_ALTIVEC, {vperm_encrypt, ...}, "altivec"},
//         {0, {table_encrypt, ...}, "generic"},
//     };
//     static_assert(vnr::impl_table_ok(kAesPaths));
//     key->fns = &vnr::impl_select(kAesPaths)->fns;   // at key set-up
//     key->fns->encrypt(in, out, key);                // every block
//
// Candidates of another architecture are simply left out of its build (the
// table is written under #if).  vnr::impl_masks lists the masks that reach
// each candidate this processor can run, for tests that run every path.
#pragma once

#include "dravik/version.h"

#include <cstddef>
#include <cstdint>

// PowerPC (the capability word's own bits).
constexpr uint64_t VNR_CAP_PPC_FPU64 = VELNOR_PPC_FPU64;
constexpr uint64_t VNR_CAP_PPC_ALTIVEC = VELNOR_PPC_ALTIVEC;
constexpr uint64_t VNR_CAP_PPC_FPU = VELNOR_PPC_FPU;
constexpr uint64_t VNR_CAP_PPC_MASK = 0xFF;

// x86-64.
constexpr uint64_t VNR_CAP_X86_SSSE3 = 1ull << 8;
constexpr uint64_t VNR_CAP_X86_AESNI = 1ull << 9;
constexpr uint64_t VNR_CAP_X86_PCLMULQDQ = 1ull << 10;
constexpr uint64_t VNR_CAP_X86_AVX2 = 1ull << 11;
constexpr uint64_t VNR_CAP_X86_AVX512F = 1ull << 12;
constexpr uint64_t VNR_CAP_X86_AVX512VL = 1ull << 13;
constexpr uint64_t VNR_CAP_X86_AVX512BW = 1ull << 14;
constexpr uint64_t VNR_CAP_X86_VAES = 1ull << 15;
constexpr uint64_t VNR_CAP_X86_VPCLMULQDQ = 1ull << 16;
constexpr uint64_t VNR_CAP_X86_SHA = 1ull << 17;
constexpr uint64_t VNR_CAP_X86_BMI2 = 1ull << 18;
constexpr uint64_t VNR_CAP_X86_ADX = 1ull << 19;
// Not an instruction set but a trait of the core: its integer side issues
// six simple operations (add, XOR, rotate) a cycle (AMD family 1Ah, Zen 5).
// There a scalar row whose work runs four independent chains side by side
// outruns a vector row held to the latency of one chain (BLAKE2b), and the
// implementation tables that know it list the scalar row first under this
// bit; switching the bit off gives the vector row back.  Its simple vector
// operations take two cycles, so a vector row whose step is one group of
// four chains (ChaCha20-Poly1305's eight-block step) runs two groups side
// by side under it.
constexpr uint64_t VNR_CAP_X86_WIDE_ALU = 1ull << 20;
constexpr uint64_t VNR_CAP_X86_MASK = 0x1FFF00;

// The environment variable whose number clears capability bits.
#define VNR_CAPS_OFF_ENV "VELNOR_CAPS_OFF"

// Reads the x86-64 word and the setting into the opener's area (the base
// initialisation step, after VELNOR_cpu_probe).
void vnr_cpu_caps_init(void);
// The opener's x86-64 word as read (0 on other processors).
uint64_t vnr_cpu_caps_x86(void);
// The bits the opener's setting switched off.
uint64_t vnr_cpu_caps_off(void);
// The word implementation tables select with: both words less the bits
// switched off.
uint64_t vnr_cpu_features(void);
// Replaces the calling opener's switched-off bits (keys and contexts set up
// from now on select with the rest) and returns the previous ones: the
// programmatic form of the setting, for test runners.
uint64_t vnr_cpu_caps_switch_off(uint64_t mask);

namespace vnr {

template <typename Fns>
struct impl {
    uint64_t needs;  // capability bits the candidate needs
    Fns fns;
    const char *name;
};

// The first candidate whose needs the features meet.
template <typename Fns, size_t N>
constexpr const impl<Fns> *impl_select(const impl<Fns> (&table)[N], uint64_t features) {
    for (const impl<Fns> &c : table)
        if ((c.needs & features) == c.needs) return &c;
    return &table[N - 1];
}

template <typename Fns, size_t N>
const impl<Fns> *impl_select(const impl<Fns> (&table)[N]) {
    return impl_select(table, vnr_cpu_features());
}

// A table is well formed when its last candidate needs nothing.
template <typename Fns, size_t N>
constexpr bool impl_table_ok(const impl<Fns> (&table)[N]) {
    return table[N - 1].needs == 0;
}

// For every candidate the present capabilities reach, the mask of bits to
// switch off that selects it (present & ~needs); out receives at most N
// distinct masks, the count is returned.
template <typename Fns, size_t N>
constexpr size_t impl_masks(const impl<Fns> (&table)[N], uint64_t present, uint64_t (&out)[N]) {
    size_t n = 0;
    for (size_t i = 0; i < N; ++i) {
        if ((table[i].needs & present) != table[i].needs) continue;
        uint64_t mask = present & ~table[i].needs;
        if (impl_select(table, present & ~mask) != &table[i]) continue;  // shadowed by a better one
        bool seen = false;
        for (size_t j = 0; j < n; ++j) seen = seen || out[j] == mask;
        if (!seen) out[n++] = mask;
    }
    return n;
}

}  // namespace vnr

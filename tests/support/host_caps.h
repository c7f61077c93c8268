// The x86-64 capability bits of this processor read without an opener: the
// independent reading the code-path tests check the library's selection
// against.  The compiler's processor test answers most of them; clang 14
// knows neither "vaes" nor "adx", so those two come from CPUID leaf 7 (EBX
// bit 19, ECX bit 9), VAES only with the vector state AVX2 implies.
#pragma once

#include "internal/cpu_caps.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__powerpc__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace vnrtest {

inline uint64_t host_x86_caps() {
    uint64_t caps = 0;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) caps |= VNR_CAP_X86_SSSE3;
    if (__builtin_cpu_supports("aes")) caps |= VNR_CAP_X86_AESNI;
    if (__builtin_cpu_supports("pclmul")) caps |= VNR_CAP_X86_PCLMULQDQ;
    if (__builtin_cpu_supports("avx2")) caps |= VNR_CAP_X86_AVX2;
    if (__builtin_cpu_supports("avx512f")) caps |= VNR_CAP_X86_AVX512F;
    if (__builtin_cpu_supports("avx512vl")) caps |= VNR_CAP_X86_AVX512VL;
    if (__builtin_cpu_supports("avx512bw")) caps |= VNR_CAP_X86_AVX512BW;
    if (__builtin_cpu_supports("vpclmulqdq")) caps |= VNR_CAP_X86_VPCLMULQDQ;
    if (__builtin_cpu_supports("bmi2")) caps |= VNR_CAP_X86_BMI2;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        if ((c & (1u << 9)) && (caps & VNR_CAP_X86_AVX2)) caps |= VNR_CAP_X86_VAES;
        if (b & (1u << 19)) caps |= VNR_CAP_X86_ADX;
    }
#endif
    return caps;
}

// Whether this PowerPC processor has AltiVec, from the kernel's hardware
// capability bits (under qemu its processor model's): what decides whether
// a vector path can run here, whatever the opener's simulated processor
// reports and whatever the build's flags.
inline bool host_ppc_altivec() {
#if defined(__powerpc__) && defined(__linux__)
    constexpr unsigned long kHasAltivec = 0x10000000;  // PPC_FEATURE_HAS_ALTIVEC
    return (getauxval(AT_HWCAP) & kHasAltivec) != 0;
#else
    return false;
#endif
}

}  // namespace vnrtest

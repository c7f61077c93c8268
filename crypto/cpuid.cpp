// The processor capability words: the PowerPC word from exec's processor
// family, vector unit and own version; on x86-64 the CPUID word; and the
// setting that switches capabilities off.

#include "dravik/version.h"

#include "internal/cpu_caps.h"
#include "internal/frame.h"
#include "internal/init.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

constexpr uint32 kFamilyNoFpu = 8;

#if defined(__x86_64__)

uint64_t xgetbv0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// AMD's family 1Ah and later (Zen 5 on): CPUID leaf 0's vendor, and leaf
// 1's family (the base family 0Fh plus the extended family).
bool wide_alu(unsigned leaf1_eax) {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    const bool amd = b == 0x68747541u && d == 0x69746e65u && c == 0x444d4163u;  // "AuthenticAMD"
    const unsigned base = (leaf1_eax >> 8) & 0xFu;
    const unsigned family = base == 0xFu ? base + ((leaf1_eax >> 20) & 0xFFu) : base;
    return amd && family >= 0x1Au;
}

// CPUID leaves 1 and 7; the AVX and AVX-512 paths also need the operating
// system to save their registers (XCR0 through XGETBV, when OSXSAVE says
// XGETBV may be used).
uint64_t probe_x86() {
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 1) return 0;
    __cpuid(1, a, b, c, d);
    uint64_t caps = 0;
    if (c & (1u << 9)) caps |= VNR_CAP_X86_SSSE3;
    if (c & (1u << 25)) caps |= VNR_CAP_X86_AESNI;
    if (c & (1u << 1)) caps |= VNR_CAP_X86_PCLMULQDQ;
    if (wide_alu(a)) caps |= VNR_CAP_X86_WIDE_ALU;
    uint64_t xcr0 = (c & (1u << 27)) ? xgetbv0() : 0;
    bool ymm = (c & (1u << 28)) && (xcr0 & 0x06) == 0x06;      // SSE and AVX state
    bool zmm = ymm && (xcr0 & 0xE0) == 0xE0;                   // opmask, ZMM_Hi256, Hi16_ZMM
    if (__get_cpuid_max(0, nullptr) < 7) return caps;
    __cpuid_count(7, 0, a, b, c, d);
    if (b & (1u << 8)) caps |= VNR_CAP_X86_BMI2;
    if (b & (1u << 19)) caps |= VNR_CAP_X86_ADX;
    if (b & (1u << 29)) caps |= VNR_CAP_X86_SHA;
    if (ymm) {
        if (b & (1u << 5)) caps |= VNR_CAP_X86_AVX2;
        if (c & (1u << 9)) caps |= VNR_CAP_X86_VAES;
        if (c & (1u << 10)) caps |= VNR_CAP_X86_VPCLMULQDQ;
    }
    if (zmm && (b & (1u << 16))) {
        caps |= VNR_CAP_X86_AVX512F;
        if (b & (1u << 31)) caps |= VNR_CAP_X86_AVX512VL;
        if (b & (1u << 30)) caps |= VNR_CAP_X86_AVX512BW;
    }
    return caps;
}

#else

uint64_t probe_x86() { return 0; }

#endif

// The setting: a number (decimal, 0x hexadecimal or 0 octal) of bits to
// switch off; anything else switches nothing off.
uint64_t caps_off_setting() {
    const char *v = frame_task_getenv(VNR_CAPS_OFF_ENV);
    if (!v || !*v) return 0;
    char *end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 0);
    return end && *end == 0 ? static_cast<uint64_t>(n) : 0;
}

}  // namespace

void vnr_cpu_caps_init(void) {
    vnr_init_block &b = vnr_g().init;
    b.x86_caps = probe_x86();
    b.caps_off = caps_off_setting();
}

uint64_t vnr_cpu_caps_x86(void) { return vnr_g().init.x86_caps; }
uint64_t vnr_cpu_caps_off(void) { return vnr_g().init.caps_off; }

uint64_t vnr_cpu_caps_switch_off(uint64_t mask) {
    uint64_t previous = vnr_g().init.caps_off;
    vnr_g().init.caps_off = mask;
    return previous;
}

uint64_t vnr_cpu_features(void) {
    const vnr_init_block &b = vnr_g().init;
    return (static_cast<uint64_t>(b.cpu_caps) | b.x86_caps) & ~b.caps_off;
}

extern "C" {

void VELNOR_cpu_probe(void) {
    vnr_frame_block &f = vnr_g().frame;
    uint32 family = CPUFAMILY_UNKNOWN;
    uint32 vector = VECTORTYPE_NONE;
    const TagItem tags[] = {{GCIT_Family, reinterpret_cast<uintptr_t>(&family)},
                            {GCIT_VectorUnit, reinterpret_cast<uintptr_t>(&vector)},
                            {TAG_DONE, 0}};
    f.exec->GetCPUInfoTags(f.exec, tags);
    uint32_t caps = 0;
    if (family != kFamilyNoFpu) {
        caps |= VELNOR_PPC_FPU;
        if (family == CPUFAMILY_PA6T || family == CPUFAMILY_E5500) caps |= VELNOR_PPC_FPU64;
    }
    if (vector == VECTORTYPE_ALTIVEC) {
        // The vector registers are saved across task switches from exec
        // 51.12 on.
        const Library *eb = f.exec_base ? f.exec_base : f.exec->Data.LibBase;
        if (eb && (eb->lib_Version > 51 || (eb->lib_Version == 51 && eb->lib_Revision >= 12)))
            caps |= VELNOR_PPC_ALTIVEC;
    }
    vnr_g().init.cpu_caps |= caps;
}

uint32_t VELNOR_cycle_counter(void) { return 0; }

}  // extern "C"

uint32_t vnr_cpu_caps(void) { return vnr_g().init.cpu_caps; }

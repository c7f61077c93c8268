// The processor capability word: asks exec for the processor family, its
// vector unit and exec's own version.

#include "dravik/version.h"

#include "internal/frame.h"
#include "internal/init.h"

namespace {

constexpr uint32 kFamilyNoFpu = 8;

}  // namespace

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

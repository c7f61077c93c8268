// The 68k side's block of the opener's global area: the call glue through
// which the frame runs 68k callbacks.
//
// The glue is 68k code; it lives in the opener's data copy, which 68k code
// can address on every host the simulation runs on.
#pragma once

#include <array>
#include <cstdint>

// Most arguments a 68k callback can take: D0-D7 and A0-A4.
inline constexpr int VNR_68K_MAX_ARGS = 13;

using vnr_68k_glue = std::array<std::array<uint8_t, 12>, VNR_68K_MAX_ARGS + 1>;

// Glue for n arguments, in 68k byte order:
//   MOVEM.L D0-../A0-..,-(SP)  push the argument registers, first lowest
//   JSR (A5)                   call the target
//   LEA 4n(SP),SP              drop the arguments
//   RTS                        return with the target's D0
// A call without arguments is a plain JMP (A5).
constexpr vnr_68k_glue vnr_make_68k_glue() {
    vnr_68k_glue g{};
    g[0] = {0x4E, 0xD5};
    for (int n = 1; n <= VNR_68K_MAX_ARGS; ++n) {
        // Predecrement register mask: bit 15 is D0, bit 8 D7, bit 7 A0.
        unsigned mask = 0;
        for (int i = 0; i < n; ++i) mask |= 0x8000u >> i;
        g[n] = {0x48, 0xE7, uint8_t(mask >> 8), uint8_t(mask), 0x4E, 0x95,
                0x4F, 0xEF, 0x00, uint8_t(4 * n), 0x4E, 0x75};
    }
    return g;
}

struct vnr_m68k_block {
    alignas(4) vnr_68k_glue call_glue = vnr_make_68k_glue();
};

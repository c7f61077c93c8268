// 68k code for tests of the native-or-68k calls: words stored in 68k byte
// order in memory the emulator addresses (free it with sim_68k_free).
#pragma once

#include "platform/sim.h"

#include <cstddef>
#include <initializer_list>

namespace vnrtest {

inline uint8 *assemble_68k(std::initializer_list<uint16> words) {
    auto *mem = static_cast<uint8 *>(sim_68k_alloc(words.size() * 2));
    size_t i = 0;
    for (uint16 w : words) {
        mem[i++] = uint8(w >> 8);
        mem[i++] = uint8(w);
    }
    return mem;
}

}  // namespace vnrtest

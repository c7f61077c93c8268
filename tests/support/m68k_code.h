// Short 68k routines for the tests of calls into 68k code: the words are
// stored in 68k byte order in memory the emulator addresses.
#pragma once

#include "platform/sim.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vnrtest {

// The routine's words in fresh 68k memory (free with sim_68k_free).
inline uint8 *assemble_68k(std::initializer_list<uint16> words) {
    auto *mem = static_cast<uint8 *>(sim_68k_alloc(words.size() * 2));
    size_t i = 0;
    for (uint16 w : words) {
        mem[i++] = uint8(w >> 8);
        mem[i++] = uint8(w);
    }
    return mem;
}

// A callback routine that adds 1 to the 32-bit count at `counter` (68k
// memory) and answers `answer` (-128 to 127) in D0, whatever its arguments.
inline uint8 *counting_68k(uint8 *counter, int answer) {
    const uint32 at = uint32(reinterpret_cast<uintptr_t>(counter));
    return assemble_68k({0x41F9, uint16(at >> 16), uint16(at),  // LEA counter,A0
                         0x5290,                                // ADDQ.L #1,(A0)
                         uint16(0x7000 | uint8(answer)),        // MOVEQ #answer,D0
                         0x4E75});                              // RTS
}

// A 32-bit word that 68k code stored (big-endian).
inline uint32 be32_68k(const uint8 *p) {
    return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | p[3];
}

}  // namespace vnrtest

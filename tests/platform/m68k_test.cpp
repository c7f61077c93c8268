// The 68k emulation of the simulated exec: hand-assembled programs in 68k
// memory, run with EmulateTags.

#include "platform/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// A program assembled by hand: 68k words, stored in 68k byte order in
// memory the 68k side addresses.
class Code68k {
public:
    Code68k(std::initializer_list<uint16> words) : size_(words.size() * 2 + 16) {
        mem_ = static_cast<uint8 *>(sim_68k_alloc(size_));
        size_t i = 0;
        for (uint16 w : words) {
            mem_[i++] = uint8(w >> 8);
            mem_[i++] = uint8(w);
        }
    }
    ~Code68k() { sim_68k_free(mem_); }
    Code68k(const Code68k &) = delete;
    Code68k &operator=(const Code68k &) = delete;
    uint8 *mem() const { return mem_; }
    uint32 addr(size_t offset = 0) const { return uint32(reinterpret_cast<uintptr_t>(mem_) + offset); }

private:
    size_t size_;
    uint8 *mem_;
};

uint32 run(const Code68k &code, std::initializer_list<TagItem> regs = {}) {
    TagItem tags[20];
    size_t n = 0;
    for (const TagItem &t : regs) tags[n++] = t;
    tags[n] = {TAG_DONE, 0};
    return sim_exec()->EmulateTags(sim_exec(), code.mem(), tags);
}

TEST(M68k, MemoryForTheEmulationIsAddressableAndIs68kCode) {
    Code68k c{0x4E75};
    ASSERT_NE(nullptr, c.mem());
    EXPECT_LE(reinterpret_cast<uintptr_t>(c.mem()), uintptr_t(0xFFFFFFFFu));
    EXPECT_FALSE(sim_exec()->IsNative(sim_exec(), c.mem()));
    EXPECT_TRUE(sim_exec()->IsNative(sim_exec(), reinterpret_cast<const void *>(&run)));
}

TEST(M68k, CallGluePushesArgumentsInOrderAndReturnsD0) {
    // callee: D0 = (arg1 - arg2) * arg3, arguments read from the stack.
    Code68k callee{0x202F, 0x0004,   // MOVE.L 4(SP),D0
                   0x90AF, 0x0008,   // SUB.L 8(SP),D0
                   0xC1EF, 0x000E,   // MULS.W 14(SP),D0
                   0x4E75};          // RTS
    // glue: push D0-D2 (D0 lowest), call (A5), pop, return.
    Code68k glue{0x48E7, 0xE000,     // MOVEM.L D0-D2,-(SP)
                 0x4E95,             // JSR (A5)
                 0x4FEF, 0x000C,     // LEA 12(SP),SP
                 0x4E75};
    EXPECT_EQ(126u, run(glue, {{ET_RegisterD0, 50}, {ET_RegisterD1, 8}, {ET_RegisterD2, 3},
                               {ET_RegisterA5, callee.addr()}}));
    EXPECT_EQ(uint32(-126), run(glue, {{ET_RegisterD0, 8}, {ET_RegisterD1, 50}, {ET_RegisterD2, 3},
                                       {ET_RegisterA5, callee.addr()}}));
}

TEST(M68k, LoopsBranchesSubroutinesAndFrames) {
    Code68k sum{0x7000,          // MOVEQ #0,D0
                0x7209,          // MOVEQ #9,D1
                0x7401,          // MOVEQ #1,D2
                0xD082,          // loop: ADD.L D2,D0
                0x5282,          // ADDQ.L #1,D2
                0x51C9, 0xFFFA,  // DBRA D1,loop
                0x4E75};
    EXPECT_EQ(55u, run(sum));

    Code68k nested{0x7005,           // MOVEQ #5,D0
                   0x6104,           // BSR.S sub
                   0x5280,           // ADDQ.L #1,D0
                   0x4E75,           // RTS
                   0x4E56, 0xFFFC,   // sub: LINK A6,#-4
                   0x2D40, 0xFFFC,   // MOVE.L D0,-4(A6)
                   0xD0AE, 0xFFFC,   // ADD.L -4(A6),D0
                   0x4E5E,           // UNLK A6
                   0x4E75};
    EXPECT_EQ(11u, run(nested));

    // max(D0, D1) as signed numbers: CMP and a conditional branch.
    Code68k max{0xB081,  // CMP.L D1,D0
                0x6C02,  // BGE.S done
                0x2001,  // MOVE.L D1,D0
                0x4E75}; // done: RTS
    EXPECT_EQ(7u, run(max, {{ET_RegisterD0, 7}, {ET_RegisterD1, uint32(-3)}}));
    EXPECT_EQ(9u, run(max, {{ET_RegisterD0, uint32(-1)}, {ET_RegisterD1, 9}}));
}

TEST(M68k, MemoryIsBigEndianAndPostincrementWalksIt) {
    // Copies a NUL-terminated string from (A0) to (A1), counting in D0.
    Code68k copy{0x7000,   // MOVEQ #0,D0
                 0x12D8,   // loop: MOVE.B (A0)+,(A1)+
                 0x6704,   // BEQ.S done
                 0x5280,   // ADDQ.L #1,D0
                 0x60F8,   // BRA.S loop
                 0x4E75};  // done: RTS
    auto *data = static_cast<char *>(sim_68k_alloc(64));
    std::strcpy(data, "emulated");
    EXPECT_EQ(8u, run(copy, {{ET_RegisterA0, uint32(reinterpret_cast<uintptr_t>(data))},
                             {ET_RegisterA1, uint32(reinterpret_cast<uintptr_t>(data + 32))}}));
    EXPECT_STREQ("emulated", data + 32);

    Code68k store{0x20BC, 0x1234, 0x5678,  // MOVE.L #$12345678,(A0)
                  0x4E75};
    run(store, {{ET_RegisterA0, uint32(reinterpret_cast<uintptr_t>(data))}});
    EXPECT_EQ(0x12, uint8(data[0]));
    EXPECT_EQ(0x78, uint8(data[3]));
    sim_68k_free(data);
}

uint32 native_trap(uint32 *regs) { return regs[REG68K_D0] * 10 + regs[REG68K_D0 + 1]; }

TEST(M68k, TrapRecordCallsTheNativeFunctionWithTheRegisters) {
    auto *rec = static_cast<EmuTrap *>(sim_68k_alloc(sizeof(EmuTrap)));
    rec->Instruction = EMU68K_BE32(TRAPINST);
    rec->Type = EMU68K_BE16(TRAPTYPE);
    rec->Function = native_trap;
    uint32 at = uint32(reinterpret_cast<uintptr_t>(rec));
    Code68k caller{0x7007,                              // MOVEQ #7,D0
                   0x7209,                              // MOVEQ #9,D1
                   0x4EB9, uint16(at >> 16), uint16(at),  // JSR rec
                   0x5280,                              // ADDQ.L #1,D0
                   0x4E75};
    EXPECT_EQ(80u, run(caller));
    sim_68k_free(rec);
}

TEST(M68k, ShiftsLogicImmediatesAndRegisterLists) {
    const struct {
        const char *what;
        std::initializer_list<uint16> code;
        uint32 d0, d1, expect;
    } cases[] = {
        {"LSL.L #4", {0xE988}, 0x12, 0, 0x120},
        {"ASR.W #1", {0xE240}, 0x0000FFF0, 0, 0x0000FFF8},
        {"ANDI.L", {0x0280, 0x0000, 0x0F0F}, 0x12345678, 0, 0x00000608},
        {"EOR.L D1,D0", {0xB380}, 0xFF00FF00, 0x0FF00FF0, 0xF0F0F0F0},
        {"SWAP", {0x4840}, 0x12345678, 0, 0x56781234},
        {"EXT.W, EXT.L", {0x4880, 0x48C0}, 0x000000F0, 0, 0xFFFFFFF0},
        {"NEG.L", {0x4480}, 5, 0, 0xFFFFFFFB},
        {"ADDI.W keeps the high word", {0x0640, 0x0010}, 0x0001FFF8, 0, 0x00010008},
        {"CMPI.L, SEQ: equal", {0x0C80, 0x0000, 0x0005, 0x57C0}, 5, 0, 0xFF},
        {"CMPI.L, SEQ: not equal", {0x0C80, 0x0000, 0x0005, 0x57C0}, 6, 0, 0},
        // MOVEQ #1,D2; MOVEQ #2,D3; MOVEM.L D2/D3,-(SP); MOVEM.L (SP)+,D0/D1; SUB.L D1,D0
        {"MOVEM keeps register order", {0x7401, 0x7602, 0x48E7, 0x3000, 0x4CDF, 0x0003, 0x9081}, 0, 0,
         0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        std::vector<uint16> words(c.code);
        words.push_back(0x4E75);
        auto *mem = static_cast<uint8 *>(sim_68k_alloc(words.size() * 2));
        for (size_t i = 0; i < words.size(); ++i) {
            mem[2 * i] = uint8(words[i] >> 8);
            mem[2 * i + 1] = uint8(words[i]);
        }
        const TagItem tags[] = {{ET_RegisterD0, c.d0}, {ET_RegisterD1, c.d1}, {TAG_DONE, 0}};
        EXPECT_EQ(c.expect, sim_exec()->EmulateTags(sim_exec(), mem, tags)) << c.what;
        sim_68k_free(mem);
    }
}

TEST(M68k, AnUnknownInstructionEndsTheRunWithZero) {
    Code68k bad{0x7005, 0x4AFC, 0x4E75};  // MOVEQ #5,D0; ILLEGAL
    EXPECT_EQ(0u, run(bad));
}

}  // namespace

// Calls through function pointers: native targets are called directly, 68k
// targets run in the emulator with their arguments on the 68k stack.

#include "m68k_code.h"
#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "internal/frame.h"

#include <cstring>
#include <initializer_list>

namespace {

using vnrtest::UnitTest;

using vnrtest::assemble_68k;

uint32 be32(const uint8 *p) { return vnrtest::be32_68k(p); }

class Call68kTest : public UnitTest {};

TEST_F(Call68kTest, ThreeArgumentCallbackSeesThemOnTheStackInOrderAndReturnsD0) {
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(16));
    uint32 at = uint32(reinterpret_cast<uintptr_t>(seen));
    // Stores the three stack arguments at `seen`, returns (a - b) * c.
    uint8 *code = assemble_68k({0x41F9, uint16(at >> 16), uint16(at),  // LEA seen,A0
                            0x20EF, 0x0004,                        // MOVE.L 4(SP),(A0)+
                            0x20EF, 0x0008,                        // MOVE.L 8(SP),(A0)+
                            0x20AF, 0x000C,                        // MOVE.L 12(SP),(A0)
                            0x202F, 0x0004,                        // MOVE.L 4(SP),D0
                            0x90AF, 0x0008,                        // SUB.L 8(SP),D0
                            0xC1EF, 0x000E,                        // MULS.W 14(SP),D0
                            0x4E75});
    auto cb = reinterpret_cast<int (*)(int, int, int)>(code);
    EXPECT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(cb)));
    EXPECT_EQ(-126, vnr_call(cb, 8, 50, 3));
    EXPECT_EQ(8u, be32(seen));
    EXPECT_EQ(50u, be32(seen + 4));
    EXPECT_EQ(3u, be32(seen + 8));
    sim_68k_free(code);
    sim_68k_free(seen);
}

TEST_F(Call68kTest, CallbacksWithoutArgumentsAndWithThirteen) {
    uint8 *none = assemble_68k({0x7029, 0x4E75});  // MOVEQ #41,D0; RTS
    EXPECT_EQ(41, vnr_call(reinterpret_cast<int (*)()>(none)));
    uint8 *minus = assemble_68k({0x70FF, 0x4E75});  // MOVEQ #-1,D0; RTS
    EXPECT_EQ(-1L, vnr_call(reinterpret_cast<long (*)()>(minus)));
    EXPECT_EQ(0xFFFFFFFFul, vnr_call(reinterpret_cast<unsigned long (*)()>(minus)));
    sim_68k_free(minus);
    // Returns the 13th argument plus the first.
    uint8 *many = assemble_68k({0x202F, 0x0034,  // MOVE.L 52(SP),D0
                            0xD0AF, 0x0004,  // ADD.L 4(SP),D0
                            0x4E75});
    auto cb = reinterpret_cast<long (*)(int, int, int, int, int, int, int, int, int, int, int, int, int)>(many);
    EXPECT_EQ(1013, vnr_call(cb, 1000, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13));
    sim_68k_free(none);
    sim_68k_free(many);
}

int g_native_calls;
int native_cb(int a, int b, int c) {
    ++g_native_calls;
    return a * 100 + b * 10 + c;
}

TEST_F(Call68kTest, NativeCallbackIsCalledDirectly) {
    EXPECT_TRUE(frame_is_native_code(reinterpret_cast<const void *>(&native_cb)));
    g_native_calls = 0;
    EXPECT_EQ(123, vnr_call(&native_cb, 1, 2, 3));
    EXPECT_EQ(1, g_native_calls);
}

// A slot of an application's method record keeps the kind decided when the
// setter took the function: the 68k function runs in the emulator, a
// native one directly, and the datagram slots, whose 64-bit flags cannot
// travel in a 68k register, refuse 68k code.
TEST_F(Call68kTest, MethodSlotsKeepTheKindTheSetterDecided) {
    uint8 *seven = assemble_68k({0x7007, 0x4E75});  // MOVEQ #7,D0; RTS
    BIO_METHOD *m = BIO_METHOD_new(BIO_TYPE_SOURCE_SINK | 0x70, "68k sink");
    ASSERT_NE(nullptr, m);
    auto puts68k = reinterpret_cast<int (*)(BIO *, const char *)>(seven);
    auto init68k = reinterpret_cast<int (*)(BIO *)>(seven);
    EXPECT_EQ(1, BIO_METHOD_set_puts(m, puts68k));
    EXPECT_EQ(1, BIO_METHOD_set_create(m, init68k));
    EXPECT_EQ(puts68k, BIO_METHOD_get_puts(m));
    // On the 32-bit machine the flags are wider than a register (on x86-64
    // the word has the width of a pointer, which the simulation passes).
    auto mmsg68k = reinterpret_cast<BIO_mmsg_fn>(seven);
    const bool refused = sizeof(uint64_t) > sizeof(void *);
    EXPECT_EQ(refused ? 0 : 1, BIO_METHOD_set_sendmmsg(m, mmsg68k));
    EXPECT_EQ(refused ? nullptr : mmsg68k, BIO_METHOD_get_sendmmsg(m));
    BIO *b = BIO_new(m);
    ASSERT_NE(nullptr, b);
    BIO_set_init(b, 1);
    EXPECT_EQ(7, BIO_puts(b, "ignored by the 68k code"));
    BIO_free(b);
    BIO_METHOD_free(m);
    sim_68k_free(seven);
}

}  // namespace

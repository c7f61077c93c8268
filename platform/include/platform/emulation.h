/* The 68k emulation of the simulated exec: trap records through which 68k
 * code reaches native functions, the register tags of EmulateTags, and the
 * memory 68k code can address.
 *
 * 68k code runs in the host's address space with 68k byte order (big
 * endian): a 68k address is a host address.  Where host pointers are wider
 * than 32 bits, 68k code, its data and its stack must lie in memory below
 * 4 GB (sim_68k_alloc); where the host is big-endian and 32-bit, 68k code
 * reads and writes every host structure directly, as on the real system. */
#ifndef PLATFORM_EMULATION_H
#define PLATFORM_EMULATION_H

#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register numbers of the register array a trap function receives. */
#define REG68K_D0 0
#define REG68K_D1 1
#define REG68K_D2 2
#define REG68K_D3 3
#define REG68K_D4 4
#define REG68K_D5 5
#define REG68K_D6 6
#define REG68K_D7 7
#define REG68K_A0 8
#define REG68K_A1 9
#define REG68K_A2 10
#define REG68K_A3 11
#define REG68K_A4 12
#define REG68K_A5 13
#define REG68K_A6 14
#define REG68K_A7 15

/* A trap record: 68k code that jumps to it runs the native function with
 * the 68k register array (D0-D7, A0-A7); for TRAPTYPE the result goes into
 * D0, for TRAPTYPENR D0 is left alone.  Then the 68k code returns to its
 * caller (as RTS would).  Instruction and Type are stored in 68k byte
 * order: use EMU68K_BE32 / EMU68K_BE16 to write them. */
#define TRAPINST 0x4EF80000u /* JMP $0.W, never a real jump target */
#define TRAPTYPE 0x0004u
#define TRAPTYPENR 0x0005u

struct EmuTrap {
    uint32 Instruction;
    uint16 Type;
    uint16 Pad;
    uint32 (*Function)(uint32 *regs);
};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define EMU68K_BE32(x) __builtin_bswap32((uint32)(x))
#define EMU68K_BE16(x) __builtin_bswap16((uint16)(x))
#define EMU68K_HOST_IS_68K_ORDER 0
#else
#define EMU68K_BE32(x) ((uint32)(x))
#define EMU68K_BE16(x) ((uint16)(x))
#define EMU68K_HOST_IS_68K_ORDER 1
#endif

/* Whether 68k code can read host structures directly: host addresses fit
 * in 32 bits and the host's byte order is the 68k's. */
#define EMU68K_SHARES_HOST_MEMORY (EMU68K_HOST_IS_68K_ORDER && UINTPTR_MAX == 0xFFFFFFFFu)

/* Tags of EmulateTags: the initial registers (the rest start at 0), and an
 * optional stack pointer (default: the calling task's 68k stack). */
#define ET_RegisterD0 (TAG_USER + 0x100)
#define ET_RegisterD1 (TAG_USER + 0x101)
#define ET_RegisterD2 (TAG_USER + 0x102)
#define ET_RegisterD3 (TAG_USER + 0x103)
#define ET_RegisterD4 (TAG_USER + 0x104)
#define ET_RegisterD5 (TAG_USER + 0x105)
#define ET_RegisterD6 (TAG_USER + 0x106)
#define ET_RegisterD7 (TAG_USER + 0x107)
#define ET_RegisterA0 (TAG_USER + 0x108)
#define ET_RegisterA1 (TAG_USER + 0x109)
#define ET_RegisterA2 (TAG_USER + 0x10A)
#define ET_RegisterA3 (TAG_USER + 0x10B)
#define ET_RegisterA4 (TAG_USER + 0x10C)
#define ET_RegisterA5 (TAG_USER + 0x10D)
#define ET_RegisterA6 (TAG_USER + 0x10E)
#define ET_StackPtr (TAG_USER + 0x10F)

#ifdef __cplusplus
}
#endif

#endif

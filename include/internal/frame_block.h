// The frame's block of the opener's global area.
#pragma once

#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/intuition.h"
#include "platform/utility.h"

struct OPENER_BASE;
struct DravikIFace;

struct vnr_frame_block {
    // Inherited from the primary base: what the library's initialisation
    // kept for every copy.
    ExecIFace *exec = nullptr;
    Library *exec_base = nullptr;
    Library *dos_base = nullptr;
    DOSIFace *dos = nullptr;
    // The opener.
    OPENER_BASE *own_base = nullptr;
    OPENER_BASE *primary = nullptr;
    DravikIFace *main_iface = nullptr;
    Library *intuition_base = nullptr;
    IntuitionIFace *intuition = nullptr;
    Library *utility_base = nullptr;
    UtilityIFace *utility = nullptr;
    // Runtime start-up of the opener.
    APTR pool = nullptr;
    // The bounds of memory for 68k code where exec hands them out
    // (GCIT_EmulatedCodeBounds; null otherwise): code outside them is
    // native without asking exec.
    const uintptr_t *m68k_code_bounds = nullptr;
    // Nonzero while the system's memory debugging is in use (see
    // ASOPOOL_DebugWord); a constant 0 where exec has none.
    const uint32 *pool_debug = nullptr;
    APTR stdio_mutex = nullptr;
    Library *locale_base = nullptr;
    Interface *locale = nullptr;
    int utc_offset_minutes = 0;
    int64 clock_start = 0;
    // Thread layer: the run-once controls whose routine has not finished,
    // each with its own mutex (threads_dravik.cpp), and the mutex over that
    // list, which is held for nothing but the list's own changes.
    APTR once_mutex = nullptr;
    struct vnr_once_wait *once_waits = nullptr;
    // Counts the thread-local keys made and destroyed: a task's remembered
    // key values are good while it and the opener's identifier are the ones
    // seen then.
    uint32 tls_stamp = 0;
    int tls_opener = 0;
};

// The user interface's block of the opener's global area: the opener's
// default method, the built-in method's native record and its read-only
// record for 68k programs, with that record's 68k code; the pass-phrase
// callback wrapper's extra-data index with its run-once control, and the
// callback it wraps when given none (offered by the PEM code at start-up).
#pragma once

#include "dravik/slot68k_map.h"
#include "dravik/crypto_threads.h"
#include "internal/ui.h"
#include "platform/emulation.h"

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {
int ui_dravik_open(UI *ui);
int ui_dravik_flush(UI *ui);
int ui_dravik_close(UI *ui);
int ui_dravik_read_thunk(UI *ui, UI_STRING *uis);
int ui_dravik_write_thunk(UI *ui, UI_STRING *uis);
// Trap function: the calling task's TASK_RECORD in D0 (0 when there is none).
uint32 ui_dravik_task_record_68k(uint32 *regs);
}

#define VNR_UI_METHOD_NAME "Dravik user interface"

// 68k code of the 68k record.  read and write are called as 68k functions
// (UI *, UI_STRING *) with the arguments on the stack: they get the task's
// record from a trap, take the library base from it and call the jump-table
// position of main entry 2,511 (read) or 2,512 (write) with the arguments in
// A0 and A1.  `one` returns 1 (open, flush, close).
struct vnr_ui68k_code {
    std::array<uint8_t, 34> read;
    std::array<uint8_t, 34> write;
    std::array<uint8_t, 4> one;
    alignas(8) EmuTrap task_record;
};

constexpr std::array<uint8_t, 34> vnr_ui68k_call(int position, int own_offset, int trap_offset) {
    int trap_disp = trap_offset - (own_offset + 2);
    int jt = -6 * (position + 1);
    return {0x4E, 0xBA, uint8_t(trap_disp >> 8), uint8_t(trap_disp),  // JSR task_record(PC)
            0x4A, 0x80,                                              // TST.L D0
            0x67, 0x16,                                              // BEQ.S fail
            0x2F, 0x0E,                                              // MOVE.L A6,-(SP)
            0x20, 0x40,                                              // MOVEA.L D0,A0
            0x2C, 0x50,                                              // MOVEA.L (A0),A6: the library base
            0x20, 0x6F, 0x00, 0x08,                                  // MOVEA.L 8(SP),A0: ui
            0x22, 0x6F, 0x00, 0x0C,                                  // MOVEA.L 12(SP),A1: prompt
            0x4E, 0xAE, uint8_t(jt >> 8), uint8_t(jt),               // JSR position(A6)
            0x2C, 0x5F,                                              // MOVEA.L (SP)+,A6
            0x4E, 0x75,                                              // RTS
            0x70, 0x00,                                              // fail: MOVEQ #0,D0
            0x4E, 0x75};                                             // RTS
}

constexpr vnr_ui68k_code vnr_make_ui68k_code() {
    constexpr int trap = offsetof(vnr_ui68k_code, task_record);
    return {vnr_ui68k_call(DRAVIK_68K_POS_ENTRY_2511, offsetof(vnr_ui68k_code, read), trap),
            vnr_ui68k_call(DRAVIK_68K_POS_ENTRY_2512, offsetof(vnr_ui68k_code, write), trap),
            {0x70, 0x01, 0x4E, 0x75},  // MOVEQ #1,D0; RTS
            {EMU68K_BE32(TRAPINST), EMU68K_BE16(TRAPTYPE), 0, &ui_dravik_task_record_68k}};
}

struct vnr_ui_block {
    const UI_METHOD *default_method = nullptr;
    UI_METHOD builtin = {VNR_UI_METHOD_NAME, &ui_dravik_open, &ui_dravik_write_thunk, &ui_dravik_flush,
                         &ui_dravik_read_thunk, &ui_dravik_close, nullptr, nullptr, nullptr, {nullptr, nullptr}};
    // The 68k code lies in the opener's data copy, which is 68k memory.
    vnr_ui68k_code code68k = vnr_make_ui68k_code();
    UI_METHOD builtin68k = {
        VNR_UI_METHOD_NAME,
        reinterpret_cast<int (*)(UI *)>(code68k.one.data()),
        reinterpret_cast<int (*)(UI *, UI_STRING *)>(code68k.write.data()),
        reinterpret_cast<int (*)(UI *)>(code68k.one.data()),
        reinterpret_cast<int (*)(UI *, UI_STRING *)>(code68k.read.data()),
        reinterpret_cast<int (*)(UI *)>(code68k.one.data()),
        nullptr, nullptr, nullptr, {nullptr, nullptr}};
    VNR_ONCE pem_cb_once = VNR_ONCE_STATIC_INIT;
    int pem_cb_index = -1;
    pem_password_cb default_pem_cb = nullptr;
};

// The frame's 68k entries: the 68k Open and Close of the first jump table,
// the reserved positions, and the lookup of the main interface that belongs
// to the library base a 68k program calls through.

#include "internal/frame.h"
#include "internal/slot68k.h"

namespace {

OPENER_BASE *base_of(uint32 a6) { return reinterpret_cast<OPENER_BASE *>(static_cast<uintptr_t>(a6)); }

Interface *manager_of(OPENER_BASE *base) {
    if (!base || !base->exec) return nullptr;
    return base->exec->FindInterface(base->exec, &base->lib, "__library");
}

}  // namespace

DravikIFace *frame_68k_main_of(uint32 a6) {
    OPENER_BASE *base = base_of(a6);
    if (!base || !base->exec) return nullptr;
    return reinterpret_cast<DravikIFace *>(base->exec->FindInterface(base->exec, &base->lib, "main"));
}

extern "C" {

// 68k Open(version in D0): the manager's Open; the new base in D0.
uint32 frame_68k_open(uint32 *regs) {
    Interface *mgr = manager_of(base_of(regs[REG68K_A6]));
    if (!mgr) return 0;
    auto open = reinterpret_cast<Library *(*)(Interface *, uint32)>(mgr->Vectors[4]);
    return vnr::to_68k(open(mgr, regs[REG68K_D0]));
}

// 68k Close: the manager's Close; the segment list when the library was
// expunged as a result.
uint32 frame_68k_close(uint32 *regs) {
    Interface *mgr = manager_of(base_of(regs[REG68K_A6]));
    if (!mgr) return 0;
    auto close = reinterpret_cast<BPTR_SEGLIST (*)(Interface *)>(mgr->Vectors[5]);
    return vnr::to_68k(close(mgr));
}

uint32 frame_68k_reserved(uint32 *) { return 0; }

}  // extern "C"

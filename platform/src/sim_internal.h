// Internal glue between the simulated libraries.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sim.h"
#include "platform/intuition.h"

#include <string>

struct SimSegList {
    void *dl_handle = nullptr;  // dlopen handle, NULL for an image of the program itself
    std::string path;
    const DataSegmentInfo *data = nullptr;
};

namespace sim {

// Makes a built-in library with one "main" interface whose vectors are
// given (after the Data header); the interface memory is `iface`.
Library *make_builtin_library(const char *name, uint16 version, Interface *iface,
                              uint32 nvectors);

struct DOSIFace *dos_iface();
struct ElfIFace *elf_iface();
struct UtilityIFace *utility_iface();
struct IntuitionIFace *intuition_iface();
struct RequesterIFace *requester_iface();
bool requester_class_available();

// The 68k emulation: whether an address lies in memory handed out for 68k
// code and data, and a run of 68k code with the registers of the tags.
bool m68k_is_68k_code(const void *p);

// Bounds of every region handed out for 68k code and data so far (they only
// widen): an address outside them is native code, which the native-code
// test answers inline, without a call or a lock.
// The two words are read and written atomically; GCIT_EmulatedCodeBounds
// hands out their address.
struct M68kBounds {
    uintptr_t word[2] = {UINTPTR_MAX, 0};  // lowest address, one past the highest
};
extern M68kBounds g_m68k_bounds;

inline bool m68k_within_bounds(const void *p) {
    auto addr = reinterpret_cast<uintptr_t>(p);
    return addr >= __atomic_load_n(&g_m68k_bounds.word[0], __ATOMIC_ACQUIRE) &&
           addr < __atomic_load_n(&g_m68k_bounds.word[1], __ATOMIC_ACQUIRE);
}
uint32 m68k_run(const void *code, const TagItem *tags);

// Generic interface reference counting.
uint32 iface_obtain(Interface *self);
uint32 iface_release(Interface *self);

}  // namespace sim

// Devices: what OpenDevice, CloseDevice and the I/O calls of exec reach.
struct SimDeviceOps {
    int8 (*open)(uint32 unit, IORequest *io, uint32 flags);
    void (*close)(IORequest *io);
    void (*begin_io)(IORequest *io);  // runs the request to its end
    void (*abort_io)(IORequest *io);
};

namespace sim {

// Enters a device (a library in the system list) with its operations.
void register_device(Library *device, const SimDeviceOps *ops);
// Fills exec's device, port and request calls.
void install_device_calls(ExecIFace *exec);
// The socket library, timer.device, locale.library and timezone.library.
void bsdsocket_init(ExecIFace *exec);
void timer_init(void);
void locale_init(void);
// The offset of local time from UTC in minutes west, as the locale reports it.
int32 utc_offset_minutes_west(void);
// How many times a test set or cleared the offset: a reader that keeps the
// offset asks again when this changes.
uint32 utc_offset_setting_changes(void);

}  // namespace sim

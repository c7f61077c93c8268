// The opener's global area.
//
// Every mutable variable of the library lives in the global area of the
// opener through which it was called: each Open makes a fresh area with the
// initial values, so two openers never share a variable.  The area is built
// from one block per subsystem, each declared beside its subsystem; code
// reaches its block through vnr_g().  The only writable variable outside the
// areas is the thread's pointer to the area it is running in.
#pragma once

// The blocks, their headers and their order are generated from the
// components' declarations (AREA in their CMakeLists.txt): the order is the
// blocks' ranks, part of the area's layout.
#include "internal/area_blocks.h"

#include <cstddef>
#include <cstdint>

struct vnr_area {
    VNR_AREA_BLOCKS
};

struct TASK_RECORD;
struct TASK_TABLE;

// The library's one thread-local variable: the area the calling thread runs
// in, set by every main-interface slot for the duration of the call, and
// the calling task's record as the task table last gave it (valid while the
// table's change count is the one seen then), so that the common path
// takes no lock shared by all openers.  The initial-exec model reaches it
// at a fixed offset from the thread pointer, without a call to the resolver
// (the library is loaded by the program's own loader, which reserves room
// for a small static block in every thread).
//
// It also keeps the values of thread-local keys read or set last
// (crypto/threads_dravik.cpp), each valid while its opener's key stamp is
// the one seen then.
struct vnr_tls_memo {
    const void *key = nullptr;
    void *value = nullptr;
    const vnr_area *area = nullptr;
    int opener = 0;  // the opener's identifier (an area may be made again where one was)
    uint32_t stamp = 0;
};
#define VNR_TLS_MEMOS 8

struct vnr_thread_state {
    vnr_area *area = nullptr;
    const TASK_TABLE *task_table = nullptr;
    uint32_t task_changes = 0;
    TASK_RECORD *task = nullptr;
    uint32_t task_number = 0;  // the task's number + 1 (0: not registered)
    vnr_tls_memo tls[VNR_TLS_MEMOS];
};
#define VNR_TLS_MODEL __attribute__((tls_model("initial-exec")))
extern thread_local constinit vnr_thread_state vnr_current VNR_TLS_MODEL;
static_assert(offsetof(vnr_thread_state, area) == 0, "the area guard reaches the area at the variable's start");
#define vnr_current_area (vnr_current.area)

inline vnr_area &vnr_g() { return *vnr_current.area; }

// Enters an area for the lifetime of the guard and restores the previous one
// afterwards, so callbacks that re-enter the library through another
// interface return to the caller's area.
//
// On x86-64 each end is one load of the variable's offset from the thread
// pointer and the fs-relative moves: written as such, so that the compiler
// reloads the offset after the call instead of keeping it in a saved
// register across it (the area is the variable's first member).  The
// clobber keeps every other access of the area on its side of the switch.
class vnr_area_guard {
public:
#if defined(__x86_64__)
    explicit vnr_area_guard(void *area) {
        uintptr_t offset;
        __asm__ volatile(
            "movq vnr_current@gottpoff(%%rip), %1\n\t"
            "movq %%fs:(%1), %0\n\t"
            "movq %2, %%fs:(%1)"
            : "=&r"(saved_), "=&r"(offset)
            : "r"(area)
            : "memory");
    }
    ~vnr_area_guard() {
        uintptr_t offset;
        __asm__ volatile(
            "movq vnr_current@gottpoff(%%rip), %0\n\t"
            "movq %1, %%fs:(%0)"
            : "=&r"(offset)
            : "r"(saved_)
            : "memory");
    }
#else
    explicit vnr_area_guard(void *area) : saved_(vnr_current_area) {
        vnr_current_area = static_cast<vnr_area *>(area);
    }
    ~vnr_area_guard() { vnr_current_area = saved_; }
#endif
    vnr_area_guard(const vnr_area_guard &) = delete;
    vnr_area_guard &operator=(const vnr_area_guard &) = delete;

private:
    vnr_area *saved_;
};

// The library frame: the opener's entry points and start-up, over the
// opener's record (internal/opener.h) and the task registry
// (internal/task.h, src/task.cpp).
#pragma once

#include "internal/area.h"
#include "internal/callback.h"
#include "internal/opener.h"
#include "internal/task.h"
#include "platform/elf.h"

#include <type_traits>
#include <utility>

#define VNR_LIB_NAME "dravik_v350.library"
#define VNR_LIB_VERSION 5
#define VNR_LIB_REVISION 20

// Frame entry points (manager interface and library creation).
extern "C" Library *frame_lib_init(Library *base, BPTR_SEGLIST seglist, Interface *exec);
int frame_opener_init(DravikIFace *main_iface, OPENER_BASE *base);
void frame_opener_cleanup(DravikIFace *main_iface, OPENER_BASE *base);
int frame_runtime_start(void);
// The offset of local time from UTC in minutes west (timezone.library, else
// the default locale, else 0).
int frame_read_utc_offset(ExecIFace *exec, struct LocaleIFace *locale);
void frame_runtime_end(void);

// Thread layer of an opener: the run-once mutex.
int vnr_threads_opener_init(void);
int vnr_threads_opener_cleanup(void);

// Library-wide shutdown of an opener, run at its last Close.
extern "C" void VELNOR_shutdown(void);

// ---- calls through function pointers --------------------------------------
//
// frame_is_native_code, frame_call_68k, vnr::callback, vnr::direct and
// vnr_call: internal/callback.h.

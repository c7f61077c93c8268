// The frame's calls into the library at its events: an opener coming and
// going, a task leaving and its record given back.  The build generates
// these from the components' FRAME_HOOK rows (generated/src/
// frame_hook_table.cpp), each event's calls in the order of their ranks, so
// that the frame names none of the functions above it.
#pragma once

#include "platform/exec.h"

struct TASK_RECORD;
struct vnr_block_cache;

// An opener comes: 1, or 0 at the first call that fails.
int vnr_frame_hook_opener_open(void);
// An opener goes.
void vnr_frame_hook_opener_close(void);
// The calling task unregisters.
void vnr_frame_hook_task_leave(void);
// A task's record is released: its timer requests are closed.
void vnr_frame_hook_task_timers(TASK_RECORD *rec);
// A task's record gives back its memory: its cached blocks go to the pool.
void vnr_frame_hook_task_blocks(vnr_block_cache *cache, ExecIFace *exec, APTR pool);

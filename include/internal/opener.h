// The library base record of the primary base and of every opener: data
// only, which the frame (src/frame.cpp) fills in and the task registry
// (src/task.cpp) reads.
#pragma once

#include "platform/elf.h"

struct TASK_TABLE;
struct DravikIFace;

// The library base record.  The primary base is the one the system loads;
// every Open makes an opener base with its own global area.
struct OPENER_BASE {
    Library lib;
    OPENER_BASE *parent;      // the primary base; the primary points to itself
    ElfIFace *elf;            // primary only
    APTR elf_handle;          // primary only: handle for data-segment copies
    APTR data_copy;           // opener only: the private data-segment copy
    BPTR_SEGLIST seglist;     // primary only
    APTR open_close_mutex;
    Library *aux_base;        // opener only: carries the second 68k jump table
    int opener_id;            // opener only, from 1 upward
    APTR task_mutex;          // primary only
    TASK_TABLE *task_table;   // primary only
    int opener_counter;       // primary only: the last identifier given out
    // What the initialisation kept in the library's own data for every copy.
    ExecIFace *exec;
    Library *dos_base;
    DOSIFace *dos;
    Library *elf_base;
};

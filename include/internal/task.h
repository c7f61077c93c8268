// The task registry (src/task.cpp): one record per registered task in a
// table shared by all openers, which the primary base owns with its lock
// (internal/opener.h).  The frame creates the table, and purges an
// opener's records when the opener goes; the registry reads the opener's
// record and calls nothing of the frame.
#pragma once

#include "internal/area.h"
#include "internal/opener.h"

#include <cstddef>
#include <cstdint>

// The record of a registered task.
struct TASK_RECORD {
    OPENER_BASE *library_base;
    DravikIFace *main_iface;
    Task *task;
    int errno_cell;
    int *errno_ptr;
    int socket_setup_done;
    char *env_buffer;
    Library *socket_base;
    Interface *socket_iface;
    Interface **socket_iface_location;
    Interface *timer_iface;
    APTR entropy_request;
    APTR time_request;
    APTR reply_port;
    int opener_id;
    APTR pool;  // the pool of the opener that made the record
    // The task's freed blocks of that pool (crypto/mem.cpp).
    vnr_block_cache blocks;
    // The task's number among the registered tasks (0-31; 32 and above when
    // all were taken, then shared with another task's): it picks the task's
    // counter where counters are spread over the tasks.
    uint32 number;
};

// Open-addressing table of {key, value} slots with double hashing.  A key of
// 0 marks an empty slot, 1 a removed one.
struct TASK_TABLE_SLOT {
    uintptr_t key;
    void *value;
};

// The table outlives every opener, so its memory is shared system memory;
// the functions get the context given at creation.
typedef void *(*task_table_alloc_fn)(void *ctx, size_t size);
typedef void (*task_table_free_fn)(void *ctx, void *block);

struct TASK_TABLE {
    uint32 initial_size;
    uint32 size;
    uint32 used;
    uint32 pins;
    uint32 changes;  // counts every change of the slots (read without the lock)
    uint32 numbers;  // the task numbers 0-31 held by records, a bit each
    uint32 number_next;  // the next number to share once all 32 are held
    task_table_alloc_fn alloc;
    task_table_free_fn dealloc;
    void *ctx;
    TASK_TABLE_SLOT *slots;
};

TASK_TABLE *task_table_create(uint32 initial_size, task_table_alloc_fn alloc,
                              task_table_free_fn dealloc, void *ctx);
void task_table_destroy(TASK_TABLE *table);
int task_table_insert(TASK_TABLE *table, uintptr_t key, void *value);
void *task_table_find(TASK_TABLE *table, uintptr_t key);
int task_table_remove(TASK_TABLE *table, uintptr_t key);
void task_table_for_each(TASK_TABLE *table, void (*fn)(uintptr_t key, void *value, void *arg),
                         void *arg);
void task_table_shrink(TASK_TABLE *table);

// The calling task's record (NULL when it is not registered).  The answer
// the task table gave last is kept in the thread state and stays good while
// the table's change count is the one seen then: the common path reads the
// count and takes no lock.
TASK_RECORD *frame_task_record_lookup(void);
// Whether the thread state's memo (vnr_current.task) is good for frame
// block f: a task table exists and has not changed since the memo was taken.
[[gnu::always_inline]] inline bool frame_task_memo_good(const vnr_frame_block &f) {
    if (!f.primary) return false;
    const TASK_TABLE *t = f.primary->task_table;
    return vnr_current.task_table == t && vnr_current.task_changes == __atomic_load_n(&t->changes, __ATOMIC_ACQUIRE);
}
inline TASK_RECORD *frame_task_record(void) {
    vnr_frame_block &f = vnr_g().frame;
    if (!f.primary) return nullptr;
    if (__builtin_expect(frame_task_memo_good(f), 1)) return vnr_current.task;
    return frame_task_record_lookup();
}
void frame_set_errno(int value);
int frame_get_errno(void);
const char *frame_task_getenv(const char *name);
Interface *frame_socket_interface(void);
void frame_purge_opener_task(uintptr_t key, void *record, void *opener_id);

// Runs the task's thread-stop handlers when it unregisters.
void vnr_frame_task_stopping(void);

// The thread layer's internal side: the exec mutex layer, the condition
// calls (there are no condition variables), fork and read-copy-update.
#pragma once

#include "dravik/crypto_threads.h"

#include <cstdint>

struct vnr_lib_ctx_st;
struct velnor_lhash_st;

// A thread-local key's record: the tasks' values in a table of {task, value}
// entries, made with the first value and freed with the last.
struct vnr_tls_key_st {
    void *mutex;
    struct velnor_lhash_st *table;
    // The key's slot in every task's memo, given in turn as keys are made,
    // so that the few keys the library makes never evict each other there.
    unsigned int memo_slot;
};

// Exec mutexes (recursive: the task that holds one may take it again; each
// take is matched by one release).
void *vnr_exec_mutex_new(void);
void vnr_exec_mutex_obtain(void *mutex);
int vnr_exec_mutex_attempt(void *mutex);
void vnr_exec_mutex_release(void *mutex);
void vnr_exec_mutex_free(void **mutex);

// Condition variables are not available: the constructor gives NULL and the
// other calls do nothing.
typedef void *VNR_CONDITION;
VNR_CONDITION vnr_condition_new(void);
void vnr_condition_wait(VNR_CONDITION condition, void *mutex);
void vnr_condition_wait_timeout(VNR_CONDITION condition, void *mutex, uint64_t deadline);
void vnr_condition_signal(VNR_CONDITION condition);
void vnr_condition_broadcast(VNR_CONDITION condition);
void vnr_condition_free(VNR_CONDITION *condition);
void vnr_condition_noop(void);

// Fork handlers cannot be installed.
int vnr_fork_handlers_init(void);
int vnr_fork_id(void);

// Read-copy-update: readers and writers exclude each other through one
// mutex; deferred callbacks run, newest first, at vnr_rcu_run_deferred.
typedef struct vnr_rcu_lock_st VNR_RCU_LOCK;
typedef void (*vnr_rcu_cb_fn)(void *data);
VNR_RCU_LOCK *vnr_rcu_lock_create(int num_writers, struct vnr_lib_ctx_st *ctx);
void vnr_rcu_lock_destroy(VNR_RCU_LOCK *lock);
void vnr_rcu_read_begin(VNR_RCU_LOCK *lock);
void vnr_rcu_read_end(VNR_RCU_LOCK *lock);
void vnr_rcu_write_begin(VNR_RCU_LOCK *lock);
void vnr_rcu_write_end(VNR_RCU_LOCK *lock);
int vnr_rcu_defer(VNR_RCU_LOCK *lock, vnr_rcu_cb_fn function, void *data);
void vnr_rcu_run_deferred(VNR_RCU_LOCK *lock);
void *vnr_rcu_load_ptr(void **address);
void vnr_rcu_store_ptr(void **address, void **value);


// Runs fn(arg, i) for i = 0 .. n-1 at the same time: index 0 on the calling
// task, the others on tasks started for the call, and returns when all have
// finished.  An index whose task cannot be started runs on the caller after
// index 0.  fn must not reach the opener's state (the started tasks have no
// current opener): it works on the memory that arg points to.
void vnr_run_on_tasks(unsigned n, void (*fn)(void *arg, unsigned index), void *arg);

// Thread primitives on exec mutexes.  A thread is an exec task; every lock,
// thread-local key and read-copy-update lock is built on one exec mutex, and
// a run-once control has one while its routine has not run.  There are no
// condition variables and no fork.

#include "internal/threads.h"
#include "internal/tls_memo.h"

#include "internal/frame.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/refcount.h"

namespace {

ExecIFace *exec() { return vnr_g().frame.exec; }

Task *current_task() { return exec()->FindTask(exec(), nullptr); }

// Holds an exec mutex for the lifetime of the guard.
class mutex_guard {
public:
    explicit mutex_guard(void *m) : m_(m) { vnr_exec_mutex_obtain(m_); }
    ~mutex_guard() { vnr_exec_mutex_release(m_); }
    mutex_guard(const mutex_guard &) = delete;
    mutex_guard &operator=(const mutex_guard &) = delete;

private:
    void *m_;
};

}  // namespace

namespace {

struct tls_entry {
    Task *task;
    void *value;
};

uint32_t vnr_tls_entry_hash(const void *e) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(static_cast<const tls_entry *>(e)->task) * 13u);
}

int vnr_tls_entry_compare(const void *a, const void *b) {
    return static_cast<const tls_entry *>(a)->task != static_cast<const tls_entry *>(b)->task;
}

void tls_entry_free(void *e) { VNR_free(e); }

// A key's value is changed only by its own task (CRYPTO_tls_set) or with the
// key (its destruction), so a task may remember what it read or set last:
// the memo holds while the opener has made and destroyed no key since, and
// spares the key's mutex and table on every read.
uint32_t tls_stamp_now(const vnr_frame_block &f) { return __atomic_load_n(&f.tls_stamp, __ATOMIC_ACQUIRE); }

uint32_t tls_stamp_bump(vnr_frame_block &f) { return __atomic_add_fetch(&f.tls_stamp, 1, __ATOMIC_ACQ_REL); }

void tls_remember(const vnr_tls_key_st *k, void *value, uint32_t stamp) {
    vnr_tls_memo &m = vnr_tls_memo_of(k);
    m.key = k;
    m.value = value;
    m.area = &vnr_g();
    m.opener = vnr_g().frame.tls_opener;
    m.stamp = stamp;
}

void tls_forget(const vnr_tls_key_st *k) {
    vnr_tls_memo &m = vnr_tls_memo_of(k);
    if (m.key == k) m.key = nullptr;
}

}  // namespace

// ---- exec mutex layer ------------------------------------------------------

void *vnr_exec_mutex_new(void) { return exec()->AllocSysObject(exec(), ASOT_MUTEX, nullptr); }

void vnr_exec_mutex_obtain(void *mutex) { exec()->MutexObtain(exec(), mutex); }

int vnr_exec_mutex_attempt(void *mutex) { return exec()->MutexAttempt(exec(), mutex) ? 1 : 0; }

void vnr_exec_mutex_release(void *mutex) { exec()->MutexRelease(exec(), mutex); }

void vnr_exec_mutex_free(void **mutex) {
    if (!mutex || !*mutex) return;
    exec()->FreeSysObject(exec(), ASOT_MUTEX, *mutex);
    *mutex = nullptr;
}

// ---- condition variables: not available ------------------------------------

VNR_CONDITION vnr_condition_new(void) { return nullptr; }
void vnr_condition_wait(VNR_CONDITION, void *) {}
void vnr_condition_wait_timeout(VNR_CONDITION, void *, uint64_t) {}
void vnr_condition_signal(VNR_CONDITION) {}
void vnr_condition_broadcast(VNR_CONDITION) {}
void vnr_condition_free(VNR_CONDITION *) {}
void vnr_condition_noop(void) {}

// ---- fork ------------------------------------------------------------------

int vnr_fork_handlers_init(void) { return 0; }
int vnr_fork_id(void) { return 0; }

// ---- run-once ------------------------------------------------------------------
//
// A finished control is read with an acquire load and nothing else: no lock
// is taken once a routine has run, so a caller may hold any lock around a
// run-once call.  Until then every control has a mutex of its own, made on
// the first call that finds the routine not run and freed by the last task
// that waited on it; a routine therefore never runs under a mutex shared with
// other controls, and a task that holds a lock while it waits for a routine
// waits only for that routine.  The list of these controls has a mutex that
// is held only while the list is searched or changed.

struct vnr_once_wait {
    const VNR_ONCE *control;
    void *mutex;     // recursive: a routine may run another run-once
    int users;       // tasks inside the run-once call of this control
    vnr_once_wait *next;
};

namespace {

void *recursive_mutex_new() {
    const TagItem tags[] = {{ASOMUTEX_Recursive, TRUE}, {TAG_DONE, 0}};
    return exec()->AllocSysObject(exec(), ASOT_MUTEX, tags);
}

vnr_once_wait *once_wait_find(vnr_frame_block &f, const VNR_ONCE *control) {
    for (vnr_once_wait *w = f.once_waits; w; w = w->next)
        if (w->control == control) return w;
    return nullptr;
}

void once_wait_free(vnr_once_wait *w) {
    if (!w) return;
    vnr_exec_mutex_free(&w->mutex);
    exec()->FreeVec(exec(), w);
}

// The control's entry, made when there is none, with the caller counted as a
// user; NULL when no memory is left.  Memory comes from exec, not from the
// library's allocator, whose failure report would raise an error.
vnr_once_wait *once_wait_enter(vnr_frame_block &f, const VNR_ONCE *control) {
    {
        mutex_guard g(f.once_mutex);
        if (vnr_once_wait *w = once_wait_find(f, control)) {
            ++w->users;
            return w;
        }
    }
    auto *made = static_cast<vnr_once_wait *>(
        exec()->AllocVecTags(exec(), sizeof(vnr_once_wait), MEMF_SHARED | MEMF_CLEAR));
    if (!made) return nullptr;
    made->mutex = recursive_mutex_new();
    if (!made->mutex) {
        once_wait_free(made);
        return nullptr;
    }
    made->control = control;
    vnr_once_wait *w;
    {
        mutex_guard g(f.once_mutex);
        w = once_wait_find(f, control);
        if (!w) {
            w = made;
            made = nullptr;
            w->next = f.once_waits;
            f.once_waits = w;
        }
        ++w->users;
    }
    once_wait_free(made);  // another task made the entry in the meantime
    return w;
}

void once_wait_leave(vnr_frame_block &f, vnr_once_wait *w) {
    {
        mutex_guard g(f.once_mutex);
        if (--w->users > 0) return;
        for (vnr_once_wait **pp = &f.once_waits; *pp; pp = &(*pp)->next)
            if (*pp == w) {
                *pp = w->next;
                break;
            }
    }
    once_wait_free(w);
}

}  // namespace

int vnr_threads_opener_init(void) {
    vnr_frame_block &f = vnr_g().frame;
    f.tls_opener = f.own_base ? f.own_base->opener_id : 0;
    f.once_mutex = recursive_mutex_new();
    f.once_waits = nullptr;
    return f.once_mutex != nullptr;
}

int vnr_threads_opener_cleanup(void) {
    vnr_frame_block &f = vnr_g().frame;
    // Entries are left only by tasks that never returned from a routine.
    while (vnr_once_wait *w = f.once_waits) {
        f.once_waits = w->next;
        once_wait_free(w);
    }
    vnr_exec_mutex_free(&f.once_mutex);
    return 1;
}

// ---- read-copy-update --------------------------------------------------------

struct vnr_rcu_cb_node {
    vnr::direct<vnr_rcu_cb_fn> function;  // the library's own
    void *data;
    vnr_rcu_cb_node *next;
};

struct vnr_rcu_lock_st {
    void *mutex;
    vnr_rcu_cb_node *deferred;  // the most recently deferred first
};

VNR_RCU_LOCK *vnr_rcu_lock_create(int, vnr_lib_ctx_st *) {
    auto *l = static_cast<VNR_RCU_LOCK *>(VNR_zalloc(sizeof(VNR_RCU_LOCK)));
    if (!l) return nullptr;
    l->mutex = vnr_exec_mutex_new();
    if (!l->mutex) {
        VNR_free(l);
        return nullptr;
    }
    return l;
}

void vnr_rcu_lock_destroy(VNR_RCU_LOCK *l) {
    if (!l) return;
    // Callbacks still deferred are dropped without running.
    for (vnr_rcu_cb_node *n = l->deferred; n;) {
        vnr_rcu_cb_node *next = n->next;
        VNR_free(n);
        n = next;
    }
    vnr_exec_mutex_free(&l->mutex);
    VNR_free(l);
}

void vnr_rcu_read_begin(VNR_RCU_LOCK *l) { vnr_exec_mutex_obtain(l->mutex); }
void vnr_rcu_read_end(VNR_RCU_LOCK *l) { vnr_exec_mutex_release(l->mutex); }
void vnr_rcu_write_begin(VNR_RCU_LOCK *l) { vnr_exec_mutex_obtain(l->mutex); }
void vnr_rcu_write_end(VNR_RCU_LOCK *l) { vnr_exec_mutex_release(l->mutex); }

int vnr_rcu_defer(VNR_RCU_LOCK *l, vnr_rcu_cb_fn function, void *data) {
    if (!l) return 0;
    auto *n = static_cast<vnr_rcu_cb_node *>(VNR_alloc(sizeof(vnr_rcu_cb_node)));
    if (!n) return 0;
    n->function = vnr::direct<vnr_rcu_cb_fn>::own(function);
    n->data = data;
    mutex_guard g(l->mutex);
    n->next = l->deferred;
    l->deferred = n;
    return 1;
}

void vnr_rcu_run_deferred(VNR_RCU_LOCK *l) {
    if (!l) return;
    mutex_guard g(l->mutex);
    vnr_rcu_cb_node *n = l->deferred;
    l->deferred = nullptr;
    while (n) {
        vnr_rcu_cb_node *next = n->next;
        n->function(n->data);
        VNR_free(n);
        n = next;
    }
}

// Readers and writers hold the same mutex, but a pointer published here may
// also be read by code that does not: loads and stores are atomic, with
// acquire and release order, on a pointer-sized word.
void *vnr_rcu_load_ptr(void **address) { return __atomic_load_n(address, __ATOMIC_ACQUIRE); }

void vnr_rcu_store_ptr(void **address, void **value) { __atomic_store_n(address, *value, __ATOMIC_RELEASE); }

extern "C" {

// ---- locks -------------------------------------------------------------------

VNR_LOCK *CRYPTO_lock_create(void) { return static_cast<VNR_LOCK *>(vnr_exec_mutex_new()); }

int CRYPTO_lock_read(VNR_LOCK *lock) {
    if (!lock) return 0;
    vnr_exec_mutex_obtain(lock);
    return 1;
}

int CRYPTO_lock_write(VNR_LOCK *lock) {
    if (!lock) return 0;
    vnr_exec_mutex_obtain(lock);
    return 1;
}

int CRYPTO_lock_release(VNR_LOCK *lock) {
    if (!lock) return 0;
    vnr_exec_mutex_release(lock);
    return 1;
}

void CRYPTO_lock_destroy(VNR_LOCK *lock) {
    void *m = lock;
    vnr_exec_mutex_free(&m);
}

// ---- run-once ------------------------------------------------------------------

int CRYPTO_once_run(VNR_ONCE *control, VNR_ONCE_ROUTINE routine) {
    if (__atomic_load_n(control, __ATOMIC_ACQUIRE) != 0) return 1;
    vnr_frame_block &f = vnr_g().frame;
    vnr_once_wait *w = once_wait_enter(f, control);
    // Without memory for an entry the list's own mutex serves, held while
    // the routine runs, as the one run-once mutex of earlier versions did.
    {
        mutex_guard g(w ? w->mutex : f.once_mutex);
        if (__atomic_load_n(control, __ATOMIC_RELAXED) == 0) {
            vnr_call(routine);
            __atomic_store_n(control, 1, __ATOMIC_RELEASE);
        }
    }
    if (w) once_wait_leave(f, w);
    return 1;
}

// ---- thread-local keys -----------------------------------------------------------

int CRYPTO_tls_key_create(VNR_TLS_KEY *key, VNR_TLS_DESTRUCTOR) {
    if (!key) return 0;
    // The destructor is not kept: the thread-stop handlers destroy values.
    auto *k = static_cast<vnr_tls_key_st *>(VNR_zalloc(sizeof(vnr_tls_key_st)));
    if (!k) return 0;
    k->mutex = vnr_exec_mutex_new();
    if (!k->mutex) {
        VNR_free(k);
        return 0;
    }
    // A key made where a destroyed one was is another key to every memo;
    // the new stamp also picks the key's memo slot, so keys made one after
    // another take distinct slots.
    k->memo_slot = tls_stamp_bump(vnr_g().frame);
    *key = k;
    return 1;
}

// The value from the key's table, remembered with the stamp read before the
// look-up (out of line: the remembered value is the common answer).
[[gnu::noinline]] static void *tls_look_up(vnr_tls_key_st *k, uint32_t stamp) {
    void *value = nullptr;
    tls_entry probe{current_task(), nullptr};
    {
        mutex_guard g(k->mutex);
        if (k->table)
            if (auto *e = static_cast<tls_entry *>(VELNOR_lh_lookup(k->table, &probe))) value = e->value;
    }
    tls_remember(k, value, stamp);
    return value;
}

void *CRYPTO_tls_get(VNR_TLS_KEY *key) {
    if (!key || !*key) return nullptr;
    vnr_tls_key_st *k = *key;
    const uint32_t stamp = tls_stamp_now(vnr_g().frame);
    void *value;
    if (vnr_tls_memo_get(k, &value, stamp)) return value;
    return tls_look_up(k, stamp);
}

// The value of the calling task, kept in the key's table, and remembered
// once it is stored.
static int tls_store(vnr_tls_key_st *k, void *value);

int CRYPTO_tls_set(VNR_TLS_KEY *key, void *value) {
    if (!key || !*key) return 0;
    vnr_tls_key_st *k = *key;
    uint32_t stamp = tls_stamp_now(vnr_g().frame);
    tls_forget(k);
    int ok = tls_store(k, value);
    if (ok) tls_remember(k, value, stamp);
    return ok;
}

static int tls_store(vnr_tls_key_st *k, void *value) {
    tls_entry probe{current_task(), nullptr};
    mutex_guard g(k->mutex);
    if (value) {
        if (!k->table) {
            k->table = VELNOR_lh_create(vnr_tls_entry_hash, vnr_tls_entry_compare);
            if (!k->table) return 0;
            VELNOR_lh_set_thunks(k->table, vnr_lh_hash_thunk, vnr_lh_compare_thunk, vnr_lh_doall_thunk,
                                 vnr_lh_doall_arg_thunk);
        }
        auto *e = static_cast<tls_entry *>(VELNOR_lh_lookup(k->table, &probe));
        if (e) {
            e->value = value;
            return 1;
        }
        e = static_cast<tls_entry *>(VNR_alloc(sizeof(tls_entry)));
        if (!e) return 0;
        *e = {probe.task, value};
        VELNOR_lh_add(k->table, e);
        if (VELNOR_lh_failed(k->table)) {
            VNR_free(e);
            return 0;
        }
        return 1;
    }
    if (!k->table) return 0;
    auto *e = static_cast<tls_entry *>(VELNOR_lh_remove(k->table, &probe));
    if (!e) return 0;
    VNR_free(e);
    if (VELNOR_lh_count(k->table) == 0) {
        VELNOR_lh_destroy(k->table);
        k->table = nullptr;
    }
    return 1;
}

int CRYPTO_tls_key_destroy(VNR_TLS_KEY *key) {
    if (!key || !*key) return 0;
    vnr_tls_key_st *k = *key;
    tls_stamp_bump(vnr_g().frame);
    tls_forget(k);
    if (k->table) {
        VELNOR_lh_for_each(k->table, tls_entry_free);
        VELNOR_lh_destroy(k->table);
    }
    vnr_exec_mutex_free(&k->mutex);
    VNR_free(k);
    *key = nullptr;
    return 1;
}

// ---- threads -----------------------------------------------------------------------

VNR_THREAD_ID CRYPTO_current_thread(void) { return current_task(); }

int CRYPTO_same_thread(VNR_THREAD_ID a, VNR_THREAD_ID b) { return a == b ? 1 : 0; }

// ---- atomic operations under a lock ---------------------------------------------------

int CRYPTO_locked_add(int *value, int amount, int *result, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    // Wraps like the processor's add rather than overflowing.
    *value = static_cast<int>(static_cast<unsigned int>(*value) + static_cast<unsigned int>(amount));
    *result = *value;
    return 1;
}

int CRYPTO_locked_add64(uint64_t *value, uint64_t amount, uint64_t *result, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    *value += amount;
    *result = *value;
    return 1;
}

int CRYPTO_locked_and64(uint64_t *value, uint64_t mask, uint64_t *result, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    *value &= mask;
    *result = *value;
    return 1;
}

int CRYPTO_locked_or64(uint64_t *value, uint64_t mask, uint64_t *result, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    *value |= mask;
    *result = *value;
    return 1;
}

int CRYPTO_locked_load64(uint64_t *value, uint64_t *result, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    *result = *value;
    return 1;
}

int CRYPTO_locked_store64(uint64_t *destination, uint64_t value, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    *destination = value;
    return 1;
}

int CRYPTO_locked_load_int(int *value, int *result, VNR_LOCK *lock) {
    if (!lock) return 0;
    mutex_guard g(lock);
    *result = *value;
    return 1;
}

}  // extern "C"

// ---- work spread over tasks -------------------------------------------------

namespace {

struct task_job {
    void (*fn)(void *, unsigned);
    void *arg;
    unsigned index;
    ExecIFace *exec;
    Task *parent;
    uint32 signal;
    unsigned *remaining;
};

// The started task's function.  The job lives on the caller's stack until
// the count reaches zero, so everything needed after the decrement is read
// first; the task that brings the count to zero wakes the caller, which
// waits for that signal (not for the count alone) so that it never leaves
// while a task is still signalling it.
void task_job_entry(void *p) {
    auto *job = static_cast<task_job *>(p);
    job->fn(job->arg, job->index);
    ExecIFace *ex = job->exec;
    Task *parent = job->parent;
    const uint32 sig = job->signal;
    if (vnr::ref_down(job->remaining) == 0) ex->Signal(ex, parent, sig);
}

constexpr unsigned kMaxTasks = 64;

}  // namespace

void vnr_run_on_tasks(unsigned n, void (*fn)(void *, unsigned), void *arg) {
    if (n == 0) return;
    ExecIFace *ex = exec();
    const int8 bit = n > 1 ? ex->AllocSignal(ex, -1) : int8{-1};
    if (bit < 0) {  // no signal to wait on: run everything here
        for (unsigned i = 0; i < n; ++i) fn(arg, i);
        return;
    }
    task_job jobs[kMaxTasks];
    unsigned inline_from = n;
    unsigned remaining = 1;  // the caller's own share, released below
    Task *self = current_task();
    for (unsigned i = 1; i < n && i < kMaxTasks; ++i) {
        jobs[i] = task_job{fn, arg, i, ex, self, 1u << bit, &remaining};
        vnr::ref_up(&remaining);
        const TagItem tags[] = {{CT_Param1, reinterpret_cast<uintptr_t>(&jobs[i])}, {TAG_DONE, 0}};
        if (!ex->CreateTask(ex, "vnr worker", 0, reinterpret_cast<const void *>(task_job_entry), 65536, tags)) {
            vnr::ref_down(&remaining);
            inline_from = i;
            break;
        }
    }
    if (inline_from == n && n > kMaxTasks) inline_from = kMaxTasks;
    fn(arg, 0);
    for (unsigned i = inline_from; i < n; ++i) fn(arg, i);
    // When the caller's own release is not the last, the last task's
    // signal is still to come: wait for it.  Wait returns only with the bit.
    if (vnr::ref_down(&remaining) != 0) {
        while ((ex->Wait(ex, 1u << bit) & (1u << bit)) == 0) {
        }
    }
    ex->FreeSignal(ex, bit);
}

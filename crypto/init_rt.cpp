// Runtime services used by the initialisation, the thread-stop handlers, the
// error texts and the extra-data slots (see internal/init_rt.h).

#include "internal/init_rt.h"

#include "dravik/crypto_str.h"
#include "internal/err_block.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <stdio.h>
#include <string.h>

namespace {

ExecIFace *exec() { return vnr_g().frame.exec; }

}  // namespace

void *vnr_rt_lock_new(void) {
    const TagItem tags[] = {{ASOMUTEX_Recursive, TRUE}, {TAG_DONE, 0}};
    return exec()->AllocSysObject(exec(), ASOT_MUTEX, tags);
}

void vnr_rt_lock(void *lock) {
    if (lock) exec()->MutexObtain(exec(), lock);
}

void vnr_rt_unlock(void *lock) {
    if (lock) exec()->MutexRelease(exec(), lock);
}

void vnr_rt_lock_free(void **lock) {
    if (*lock) exec()->FreeSysObject(exec(), ASOT_MUTEX, *lock);
    *lock = nullptr;
}

int vnr_rt_once(int *control, void (*routine)(void)) {
    APTR m = vnr_g().frame.once_mutex;
    if (m) exec()->MutexObtain(exec(), m);
    if (*control == 0) {
        vnr_call(routine);
        *control = 1;
    }
    if (m) exec()->MutexRelease(exec(), m);
    return 1;
}

// ---- per-task values: a list of {task, value} under the key's mutex ---------

namespace {

struct key_entry {
    void *task;
    void *value;
    key_entry *next;
};

}  // namespace

struct vnr_rt_key {
    void *mutex;
    key_entry *entries;
};

void *vnr_rt_current_task(void) { return exec()->FindTask(exec(), nullptr); }

int vnr_rt_key_new(vnr_rt_key **key) {
    auto *k = static_cast<vnr_rt_key *>(VNR_zalloc(sizeof(vnr_rt_key)));
    if (!k) return 0;
    k->mutex = vnr_rt_lock_new();
    if (!k->mutex) {
        VNR_free(k);
        return 0;
    }
    *key = k;
    return 1;
}

void *vnr_rt_key_get(vnr_rt_key *key) {
    if (!key) return nullptr;
    void *task = vnr_rt_current_task();
    void *v = nullptr;
    vnr_rt_lock(key->mutex);
    for (key_entry *e = key->entries; e; e = e->next)
        if (e->task == task) {
            v = e->value;
            break;
        }
    vnr_rt_unlock(key->mutex);
    return v;
}

int vnr_rt_key_set(vnr_rt_key *key, void *value) {
    if (!key) return 0;
    void *task = vnr_rt_current_task();
    int ok = 1;
    vnr_rt_lock(key->mutex);
    key_entry **pp = &key->entries;
    while (*pp && (*pp)->task != task) pp = &(*pp)->next;
    if (*pp) {
        if (value) {
            (*pp)->value = value;
        } else {
            key_entry *gone = *pp;
            *pp = gone->next;
            VNR_free(gone);
        }
    } else if (value) {
        auto *e = static_cast<key_entry *>(VNR_alloc(sizeof(key_entry)));
        if (e) {
            *e = {task, value, key->entries};
            key->entries = e;
        } else {
            ok = 0;
        }
    }
    vnr_rt_unlock(key->mutex);
    return ok;
}

void vnr_rt_key_free(vnr_rt_key **key) {
    vnr_rt_key *k = *key;
    if (!k) return;
    for (key_entry *e = k->entries; e;) {
        key_entry *n = e->next;
        VNR_free(e);
        e = n;
    }
    vnr_rt_lock_free(&k->mutex);
    VNR_free(k);
    *key = nullptr;
}

// ---- formatting -------------------------------------------------------------------

int vnr_rt_format(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= size) return -1;
    return n;
}

int vnr_rt_errno_text(int num, char *buf, size_t size) { return VELNOR_error_text(num, buf, size); }

// ---- the error queue ------------------------------------------------------------

uint32_t vnr_rt_err_take_oldest_all(const char **file, int *line, const char **func,
                                    const char **data, int *flags) {
    vnr_err_block &e = vnr_g().err;
    if (e.top == e.bottom) return 0;
    e.bottom = (e.bottom + 1) % 16;
    const vnr_err_seam_entry &x = e.ring[e.bottom];
    if (file) *file = x.file ? x.file : "";
    if (line) *line = x.line;
    if (func) *func = x.func ? x.func : "";
    if (data) *data = "";
    if (flags) *flags = 0;
    return x.code;
}

int vnr_rt_err_shelve(void **saved) {
    *saved = nullptr;
    return 1;
}

void vnr_rt_err_unshelve(void *) {}

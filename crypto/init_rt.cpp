// Runtime services used by the initialisation, the thread-stop handlers, the
// error texts and the extra-data slots (see internal/init_rt.h).

#include "internal/init_rt.h"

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

// ---- pointer vector -------------------------------------------------------------

vnr_rt_vec *vnr_rt_vec_new(void) { return static_cast<vnr_rt_vec *>(VNR_zalloc(sizeof(vnr_rt_vec))); }

void vnr_rt_vec_free(vnr_rt_vec *v) {
    if (!v) return;
    VNR_free(v->items);
    VNR_free(v);
}

int vnr_rt_vec_push(vnr_rt_vec *v, void *item) {
    if (!v) return 0;
    if (v->count == v->cap) {
        int ncap = v->cap ? v->cap * 2 : 4;
        if (ncap > 0x3FFFFFFF) return 0;
        auto *n = static_cast<void **>(VNR_realloc(v->items, sizeof(void *) * (size_t)ncap));
        if (!n) return 0;
        v->items = n;
        v->cap = ncap;
    }
    v->items[v->count++] = item;
    return 1;
}

int vnr_rt_vec_count(const vnr_rt_vec *v) { return v ? v->count : -1; }

void *vnr_rt_vec_get(const vnr_rt_vec *v, int i) {
    if (!v || i < 0 || i >= v->count) return nullptr;
    return v->items[i];
}

int vnr_rt_vec_set(vnr_rt_vec *v, int i, void *item) {
    if (!v || i < 0 || i >= v->count) return 0;
    v->items[i] = item;
    return 1;
}

void *vnr_rt_vec_remove(vnr_rt_vec *v, void *item) {
    if (!v) return nullptr;
    for (int i = 0; i < v->count; ++i)
        if (v->items[i] == item) {
            memmove(&v->items[i], &v->items[i + 1], sizeof(void *) * (size_t)(v->count - i - 1));
            --v->count;
            return item;
        }
    return nullptr;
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

int vnr_rt_errno_text(int num, char *buf, size_t size) {
    if (size <= 1) return 0;
    char tmp[256];
    const char *t = strerror_r(num, tmp, sizeof tmp);
    if (!t || !*t) return 0;
    snprintf(buf, size, "%s", t);
    return 1;
}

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

// The task registry: one record per registered task in a table shared by
// all openers, with the task's error-number location, socket interface and
// environment buffer.

#include "dravik/tasktags.h"
#include "internal/task.h"
#include "internal/frame_hooks.h"
#include "internal/slot_stub.h"
#include "internal/time.h"
#include "platform/bsdsocket.h"

#include <cstring>

// ---- the task table ------------------------------------------------------------
//
// Open addressing with double hashing: h = key / 8, start s = h mod size,
// step t = (h mod (size - 2)) + 1.  A walk visits i, i + t, i + 2t, ... until
// it comes back to i; then the start moves one slot on, until it is back at s.

namespace {

template <typename F>
bool task_table_probe(uint32 size, uintptr_t key, F &&visit) {
    uint32 h = static_cast<uint32>(key) / 8;
    uint32 s = h % size;
    uint32 t = (h % (size - 2)) + 1;
    uint32 i = s;
    do {
        uint32 j = i;
        do {
            if (visit(j)) return true;
            j = (j + t) % size;
        } while (j != i);
        i = (i + 1) % size;
    } while (i != s);
    return false;
}

void place(TASK_TABLE_SLOT *slots, uint32 size, uintptr_t key, void *value) {
    task_table_probe(size, key, [&](uint32 j) {
        if (slots[j].key > 1) return false;
        slots[j].key = key;
        slots[j].value = value;
        return true;
    });
}

// Moves every live entry into a fresh array of new_size slots, from the
// highest slot index down; on allocation failure nothing changes.
// Every change of the slots (always under the task-table mutex) moves the
// count on, which retires the records tasks keep in their thread state.
void note_change(TASK_TABLE *t) { __atomic_add_fetch(&t->changes, 1, __ATOMIC_RELEASE); }

bool rehash(TASK_TABLE *t, uint32 new_size) {
    auto *slots = static_cast<TASK_TABLE_SLOT *>(t->alloc(t->ctx, new_size * sizeof(TASK_TABLE_SLOT)));
    if (!slots) return false;
    std::memset(slots, 0, new_size * sizeof(TASK_TABLE_SLOT));
    for (uint32 i = t->size; i-- > 0;)
        if (t->slots[i].key > 1) place(slots, new_size, t->slots[i].key, t->slots[i].value);
    t->dealloc(t->ctx, t->slots);
    t->slots = slots;
    t->size = new_size;
    note_change(t);
    return true;
}

void shrink_if_sparse(TASK_TABLE *t) {
    if (t->pins == 0 && 4 * t->used < t->size && t->size > 2 * t->initial_size) task_table_shrink(t);
}

// The first slot of key on its probe order whose value the predicate
// accepts (a key may hold several values: a task registered through several
// openers has a record of each).
template <typename Accept>
TASK_TABLE_SLOT *find_slot_if(TASK_TABLE *t, uintptr_t key, Accept &&accept) {
    TASK_TABLE_SLOT *found = nullptr;
    task_table_probe(t->size, key, [&](uint32 j) {
        if (t->slots[j].key == 0) return true;
        if (t->slots[j].key == key && accept(t->slots[j].value)) {
            found = &t->slots[j];
            return true;
        }
        return false;
    });
    return found;
}

TASK_TABLE_SLOT *find_slot(TASK_TABLE *t, uintptr_t key) {
    return find_slot_if(t, key, [](void *) { return true; });
}

}  // namespace

TASK_TABLE *task_table_create(uint32 initial_size, task_table_alloc_fn alloc,
                              task_table_free_fn dealloc, void *ctx) {
    if (initial_size < 3) return nullptr;
    auto *t = static_cast<TASK_TABLE *>(alloc(ctx, sizeof(TASK_TABLE)));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof(*t));
    t->slots = static_cast<TASK_TABLE_SLOT *>(alloc(ctx, initial_size * sizeof(TASK_TABLE_SLOT)));
    if (!t->slots) {
        dealloc(ctx, t);
        return nullptr;
    }
    std::memset(t->slots, 0, initial_size * sizeof(TASK_TABLE_SLOT));
    t->initial_size = t->size = initial_size;
    t->alloc = alloc;
    t->dealloc = dealloc;
    t->ctx = ctx;
    return t;
}

void task_table_destroy(TASK_TABLE *t) {
    if (!t) return;
    t->dealloc(t->ctx, t->slots);
    t->dealloc(t->ctx, t);
}

int task_table_insert(TASK_TABLE *t, uintptr_t key, void *value) {
    if (t->pins) return 0;
    if (key <= 1) return 0;
    if (2 * t->used > t->size && !rehash(t, 2 * t->size + 1)) return 0;
    t->used++;
    place(t->slots, t->size, key, value);
    note_change(t);
    return 1;
}

void *task_table_find(TASK_TABLE *t, uintptr_t key) {
    TASK_TABLE_SLOT *s = find_slot(t, key);
    return s ? s->value : nullptr;
}

namespace {

void remove_slot(TASK_TABLE *t, TASK_TABLE_SLOT *s) {
    note_change(t);
    s->key = 1;
    s->value = nullptr;
    t->used--;
    shrink_if_sparse(t);
}

}  // namespace

int task_table_remove(TASK_TABLE *t, uintptr_t key) {
    TASK_TABLE_SLOT *s = find_slot(t, key);
    if (!s) return 0;
    remove_slot(t, s);
    return 1;
}

void task_table_for_each(TASK_TABLE *t, void (*fn)(uintptr_t, void *, void *), void *arg) {
    t->pins++;
    for (uint32 i = t->size; i-- > 0;)
        if (t->slots[i].key > 1) fn(t->slots[i].key, t->slots[i].value, arg);
    t->pins--;
    shrink_if_sparse(t);
}

void task_table_shrink(TASK_TABLE *t) { rehash(t, (t->size + 1) / 2 - 1); }

// ---- records -----------------------------------------------------------------------

namespace {

struct RegistryLock {
    explicit RegistryLock(OPENER_BASE *primary) : exec(primary->exec), mutex(primary->task_mutex) {
        exec->MutexObtain(exec, mutex);
    }
    ~RegistryLock() { exec->MutexRelease(exec, mutex); }
    ExecIFace *exec;
    APTR mutex;
};

// The lowest task number no record holds; once all 32 are held, the
// numbers are shared round the circle (any number is correct for the
// counters spread by it, distinct ones only spare the tasks each other's
// cache lines).  Called under the registry lock.
uint32 take_task_number(TASK_TABLE *t) {
    if (t->numbers != 0xFFFFFFFFu) {
        const uint32 n = static_cast<uint32>(__builtin_ctz(~t->numbers));
        t->numbers |= uint32{1} << n;
        return n;
    }
    return 32 + (t->number_next++ & 31);
}

void give_back_task_number(TASK_TABLE *t, uint32 n) {
    if (n < 32) t->numbers &= ~(uint32{1} << n);
}

// Called under the registry lock.
void free_record(TASK_RECORD *rec) {
    give_back_task_number(rec->library_base->parent->task_table, rec->number);
    ExecIFace *exec = rec->library_base->exec;
    vnr_frame_hook_task_blocks(&rec->blocks, exec, rec->pool);
    if (rec->env_buffer) exec->FreePooled(exec, rec->pool, rec->env_buffer, 0);
    exec->FreePooled(exec, rec->pool, rec, sizeof(TASK_RECORD));
}

// Tells the task's socket library where the task's error number lives (as a
// 32-bit value) and that Ctrl-C breaks its waits, once it has a socket
// interface.
void frame_socket_setup(TASK_RECORD *rec) {
    auto *s = reinterpret_cast<SocketIFace *>(*rec->socket_iface_location);
    if (!s) return;
    static_assert(sizeof(int) == sizeof(int32), "the error number is a 32-bit value");
    const TagItem tags[] = {{SBTM_SETVAL(SBTC_ERRNOLONGPTR), reinterpret_cast<uintptr_t>(rec->errno_ptr)},
                            {SBTM_SETVAL(SBTC_BREAKMASK), 0x1000},
                            {TAG_DONE, 0}};
    s->SocketBaseTagList(s, tags);
    rec->socket_setup_done = 1;
}

}  // namespace

TASK_RECORD *frame_task_record_lookup(void) {
    vnr_frame_block &f = vnr_g().frame;
    TASK_TABLE *t = f.primary->task_table;
    Task *me = f.exec->FindTask(f.exec, nullptr);
    RegistryLock lock(f.primary);
    // An unregistered task keeps its answer too (NULL), so that it does not
    // take the registry lock on every call either.
    auto *rec = static_cast<TASK_RECORD *>(task_table_find(t, reinterpret_cast<uintptr_t>(me)));
    uint32 changes = __atomic_load_n(&t->changes, __ATOMIC_RELAXED);
    vnr_current.task_number = rec ? rec->number + 1 : 0;
    vnr_current.task = rec;
    vnr_current.task_table = t;
    vnr_current.task_changes = changes;
    return rec;
}

void frame_set_errno(int value) {
    if (TASK_RECORD *rec = frame_task_record()) *rec->errno_ptr = value;
}

int frame_get_errno(void) {
    TASK_RECORD *rec = frame_task_record();
    return rec ? *rec->errno_ptr : 0;
}

Interface *frame_socket_interface(void) {
    TASK_RECORD *rec = frame_task_record();
    if (!rec) return nullptr;
    Interface *iface = *rec->socket_iface_location;
    if (iface && !rec->socket_setup_done) frame_socket_setup(rec);
    return iface;
}

const char *frame_task_getenv(const char *name) {
    TASK_RECORD *rec = frame_task_record();
    if (!rec || !name) return nullptr;
    vnr_frame_block &f = vnr_g().frame;
    ExecIFace *exec = f.exec;
    if (rec->env_buffer) {
        exec->FreePooled(exec, rec->pool, rec->env_buffer, 0);
        rec->env_buffer = nullptr;
    }
    uint32 size = 1024;
    for (;;) {
        auto *scratch = static_cast<char *>(exec->AllocPooled(exec, rec->pool, size));
        if (!scratch) return nullptr;
        int32 len = f.dos->GetVar(f.dos, name, scratch, static_cast<int32>(size), GVF_BINARY_VAR);
        if (len < 0) {
            exec->FreePooled(exec, rec->pool, scratch, size);
            return nullptr;
        }
        if (static_cast<uint32>(len) + 1 < size) {
            auto *value = static_cast<char *>(exec->AllocPooled(exec, rec->pool, len + 1));
            if (value) {
                std::memcpy(value, scratch, len);
                value[len] = 0;
            }
            exec->FreePooled(exec, rec->pool, scratch, size);
            rec->env_buffer = value;
            return value;
        }
        exec->FreePooled(exec, rec->pool, scratch, size);
        size += 1024;
    }
}

namespace {

// Removes exactly this record from the table (a task may have records of
// several openers under one key).  Called under the registry lock.
void remove_record(TASK_TABLE *t, uintptr_t key, const TASK_RECORD *rec) {
    if (TASK_TABLE_SLOT *s = find_slot_if(t, key, [rec](void *v) { return v == rec; })) remove_slot(t, s);
}

// The calling task's record of the calling opener, or NULL.
TASK_RECORD *own_task_record(vnr_frame_block &f) {
    if (!f.primary) return nullptr;
    const int id = f.own_base->opener_id;
    Task *me = f.exec->FindTask(f.exec, nullptr);
    RegistryLock lock(f.primary);
    TASK_TABLE_SLOT *s = find_slot_if(f.primary->task_table, reinterpret_cast<uintptr_t>(me),
                                      [id](void *v) { return static_cast<TASK_RECORD *>(v)->opener_id == id; });
    return s ? static_cast<TASK_RECORD *>(s->value) : nullptr;
}

}  // namespace

void frame_purge_opener_task(uintptr_t key, void *record, void *arg) {
    auto *rec = static_cast<TASK_RECORD *>(record);
    if (rec->opener_id != *static_cast<int *>(arg)) return;
    // The walk holds the registry lock and pins the table.
    remove_record(rec->library_base->parent->task_table, key, rec);
    // The timer requests are system memory, which the opener's pool does not
    // give back: release them with the record.
    vnr_frame_hook_task_timers(rec);
    free_record(rec);
}

extern "C" int RegisterTaskTagList(const TagItem *tags) {
    vnr_frame_block &f = vnr_g().frame;
    ExecIFace *exec = f.exec;
    OPENER_BASE *primary = f.primary;
    TASK_RECORD *rec;
    {
        RegistryLock lock(primary);
        rec = static_cast<TASK_RECORD *>(exec->AllocPooled(exec, f.pool, sizeof(TASK_RECORD)));
        if (!rec) return 1;
        std::memset(rec, 0, sizeof(*rec));
        rec->task = exec->FindTask(exec, nullptr);
        rec->errno_ptr = &rec->errno_cell;
        rec->opener_id = f.own_base->opener_id;
        rec->pool = f.pool;
        rec->library_base = f.own_base;
        if (!task_table_insert(primary->task_table, reinterpret_cast<uintptr_t>(rec->task), rec)) {
            exec->FreePooled(exec, f.pool, rec, sizeof(TASK_RECORD));
            return 1;
        }
        rec->number = take_task_number(primary->task_table);
        vnr_current.task_number = rec->number + 1;
    }

    UtilityIFace *u = f.utility;
    Interface **loc = nullptr;
    Interface *iface = nullptr;
    Library *sockbase = nullptr;
    const TagItem *st = tags;
    while (TagItem *ti = u->NextTagItem(u, &st)) {
        switch (ti->ti_Tag) {
            case TASKTAG_SocketInterfaceLocation: loc = reinterpret_cast<Interface **>(ti->ti_Data); break;
            case TASKTAG_SocketInterface: iface = reinterpret_cast<Interface *>(ti->ti_Data); break;
            case TASKTAG_SocketBase: sockbase = reinterpret_cast<Library *>(ti->ti_Data); break;
            default: break;
        }
    }
    if (loc) {
        rec->socket_iface_location = loc;
    } else {
        rec->socket_iface_location = &rec->socket_iface;
        rec->socket_iface = iface;
    }
    rec->library_base = f.own_base;
    rec->main_iface = f.main_iface;
    if (!loc && !iface && sockbase) {
        rec->socket_base = sockbase;
        *rec->socket_iface_location = exec->GetInterface(exec, sockbase, "main", 1, nullptr);
        if (!*rec->socket_iface_location) {
            rec->socket_base = nullptr;
            return 1;
        }
    }

    st = tags;
    while (TagItem *ti = u->NextTagItem(u, &st)) {
        switch (ti->ti_Tag) {
            case TASKTAG_GetMainInterface:
                *reinterpret_cast<DravikIFace **>(ti->ti_Data) = f.main_iface;
                break;
            case TASKTAG_ErrnoLocation:
                rec->errno_ptr = reinterpret_cast<int *>(ti->ti_Data);
                break;
            case TASKTAG_GetLibraryBase:
                *reinterpret_cast<Library **>(ti->ti_Data) = &f.own_base->lib;
                break;
            case TASKTAG_GetAuxBase:
                *reinterpret_cast<Library **>(ti->ti_Data) = f.own_base->aux_base;
                break;
            default: break;
        }
    }

    if (*rec->socket_iface_location) frame_socket_setup(rec);
    return 0;
}

extern "C" int UnregisterTaskTagList(const TagItem *) {
    // The record this opener made: a task registered through several
    // openers keeps its registration with the others (lookups find the
    // oldest record, which may be another opener's).
    TASK_RECORD *rec = own_task_record(vnr_g().frame);
    if (!rec) return 0;
    vnr_frame_hook_task_leave();
    vnr_frame_hook_task_timers(rec);
    ExecIFace *exec = vnr_g().frame.exec;
    if (rec->socket_base && *rec->socket_iface_location) {
        exec->DropInterface(exec, *rec->socket_iface_location);
        *rec->socket_iface_location = nullptr;
    }
    OPENER_BASE *primary = vnr_g().frame.primary;
    {
        RegistryLock lock(primary);
        remove_record(primary->task_table, reinterpret_cast<uintptr_t>(rec->task), rec);
        free_record(rec);
    }
    vnr_current.task_number = 0;
    return 0;
}

extern "C" int RegisterTaskTags(Tag tag1, ...) {
    va_list ap;
    va_start(ap, tag1);
    TagItem items[VNR_MAX_VARARG_TAGS + 1];
    vnr_gather_tags(items, VNR_MAX_VARARG_TAGS, tag1, ap);
    va_end(ap);
    return RegisterTaskTagList(items);
}

extern "C" int UnregisterTaskTags(Tag tag1, ...) {
    va_list ap;
    va_start(ap, tag1);
    TagItem items[VNR_MAX_VARARG_TAGS + 1];
    vnr_gather_tags(items, VNR_MAX_VARARG_TAGS, tag1, ap);
    va_end(ap);
    return UnregisterTaskTagList(items);
}

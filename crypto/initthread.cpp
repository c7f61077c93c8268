// Thread-stop handlers: per-task clean-up that runs when a task stops using
// the library, since per-task values are never destroyed by their keys.

#include "dravik/init.h"

#include "internal/area.h"
#include "internal/frame.h"
#include "internal/init.h"
#include "internal/init_hooks.h"
#include "internal/lock_guard.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "internal/mem.h"

namespace {

// Keeps a list of clean-up handlers for each task in a task-local slot and runs them when the task
// ends or when one argument is retired. A shared registry points to the lists, so deregistration
// can also reach those of other tasks. Adding a handler creates and registers the list on first
// use, then prepends to it; ending the task detaches the list, runs it, unregisters it and frees
// it. Final clean-up frees the lists without running them.
struct stop_handler {
    void *index;
    void *arg;
    vnr::callback<vnr_thread_stop_fn> fn;
    stop_handler *next;
};

// A task's handler list, newest first.
struct stop_list {
    stop_handler *first;
};

vnr_init_block &ib() { return vnr_g().init; }

// Runs under a run-once word, so a failure is not retried: registry_made stays 0 and
// registry_ready keeps returning false.
void registry_init(void) {
    vnr_init_block &b = ib();
    b.registry_lock = CRYPTO_lock_create();
    if (!b.registry_lock) return;
    b.registry = VELNOR_sk_create_empty();
    if (!b.registry) {
        CRYPTO_lock_destroy(b.registry_lock);
        b.registry_lock = nullptr;
        return;
    }
    b.registry_made = 1;
}

bool registry_ready() {
    CRYPTO_once_run(&ib().registry_once, registry_init);
    return ib().registry_made != 0;
}

// Without create, a false keep also empties the slot, which hands the list over to the caller to
// free.
stop_list *get_list(bool create, bool keep) {
    vnr_init_block &b = ib();
    auto *list = static_cast<stop_list *>(CRYPTO_tls_get(&b.stop_key));
    if (!create) {
        if (!keep && list) CRYPTO_tls_set(&b.stop_key, nullptr);
        return list;
    }
    if (list) return list;
    list = static_cast<stop_list *>(VNR_zalloc(sizeof(stop_list)));
    if (!list) return nullptr;
    if (!CRYPTO_tls_set(&b.stop_key, list)) {
        VNR_free(list);
        return nullptr;
    }
    bool pushed = false;
    if (registry_ready()) {
        vnr::write_lock guard(b.registry_lock);
        pushed = VELNOR_sk_append(b.registry, list) != 0;
    }
    // A list missing from the registry would be out of deregister's reach, so the slot is emptied
    // again and the caller gets null.
    if (!pushed) {
        CRYPTO_tls_set(&b.stop_key, nullptr);
        VNR_free(list);
        return nullptr;
    }
    return list;
}

// Runs and frees the handlers of a list whose argument matches (all of them
// for a NULL argument), newest first, under the registry lock.
void run_handlers(void *arg, stop_list *list) {
    vnr_init_block &b = ib();
    if (!b.registry_made) return;
    vnr::write_lock guard(b.registry_lock);
    // pp is the link leading to the current handler, so the head needs no special case. For
    // handlers with arguments 1, 2, 1 and arg 1, the first is unlinked, pp moves to the second's
    // next link, and the third is unlinked there.
    stop_handler **pp = &list->first;
    while (*pp) {
        stop_handler *h = *pp;
        if (arg == nullptr || h->arg == arg) {
            *pp = h->next;
            h->fn(h->arg);
            VNR_free(h);
        } else {
            pp = &h->next;
        }
    }
}

bool key_usable() { return ib().stop_key != nullptr && !ib().stop_key_gone; }

// Removes the handlers of one index from every task's list without running
// them; with all, removes every handler, list and the registry itself.
void deregister(void *index, bool all) {
    vnr_init_block &b = ib();
    if (!b.registry_made) return;
    vnr::write_lock guard(b.registry_lock);
    for (int i = 0; i < VELNOR_sk_count(b.registry); ++i) {
        auto *list = static_cast<stop_list *>(VELNOR_sk_get(b.registry, i));
        stop_handler **pp = &list->first;
        while (*pp) {
            stop_handler *h = *pp;
            if (all || h->index == index) {
                *pp = h->next;
                VNR_free(h);
            } else {
                pp = &h->next;
            }
        }
        if (all) VNR_free(list);
    }
    if (!all) return;
    VELNOR_sk_destroy(b.registry);
    b.registry = nullptr;
    // The guard has to let go of the lock before the lock itself is destroyed.
    guard.unlock();
    CRYPTO_lock_destroy(b.registry_lock);
    b.registry_lock = nullptr;
    b.registry_made = 0;
}

}  // namespace

int vnr_thread_keys_init(void) { return CRYPTO_tls_key_create(&ib().stop_key, nullptr); }

int vnr_thread_add_stop_handler(void *index, void *arg, vnr_thread_stop_fn fn) {
    if (!key_usable()) return 0;
    stop_list *list = get_list(true, true);
    if (!list) return 0;
    auto *h = static_cast<stop_handler *>(VNR_alloc(sizeof(stop_handler)));
    if (!h) return 0;
    vnr_init_block &b = ib();
    // The head is read and replaced under the lock because deregister may be editing this list
    // from another task.
    vnr::write_lock guard(b.registry_lock);
    *h = {index, arg, vnr::outside(fn), list->first};
    list->first = h;
    return 1;
}

void vnr_thread_stop_for_argument(void *arg) {
    if (!key_usable()) return;
    stop_list *list = get_list(false, true);
    if (list) run_handlers(arg, list);
}

void vnr_thread_deregister(void *index) { deregister(index, false); }

void vnr_thread_cleanup(void) {
    vnr_init_block &b = ib();
    deregister(nullptr, true);
    CRYPTO_tls_key_destroy(&b.stop_key);
    // Slots of other tasks may still hold pointers to the lists just freed; this flag makes
    // key_usable turn those tasks away before they read one.
    b.stop_key_gone = 1;
}

extern "C" {

void VELNOR_thread_end(void) {
    if (!key_usable()) return;
    stop_list *list = get_list(false, false);
    if (!list) return;
    run_handlers(nullptr, list);
    vnr_init_block &b = ib();
    if (b.registry_made) {
        // The list leaves the registry before it is freed, or a later deregister would walk freed
        // memory.
        vnr::write_lock guard(b.registry_lock);
        VELNOR_sk_remove_item(b.registry, list);
    }
    VNR_free(list);
}

void VELNOR_thread_end_for_context(VNR_LIB_CTX *ctx) {
    const auto resolve = vnr_registered(vnr_g().init.resolve_context);
    // With no resolver nothing runs. A null result must stop here, since run_handlers takes a null
    // argument to mean every handler.
    ctx = resolve ? resolve(ctx) : nullptr;
    if (ctx) vnr_thread_stop_for_argument(ctx);
}

}  // extern "C"

// A task unregisters: its thread-stop handlers run.
void vnr_frame_task_stopping(void) { VELNOR_thread_end(); }

void vnr_thread_set_context_resolver(VNR_LIB_CTX *(*resolve)(VNR_LIB_CTX *ctx)) { vnr_g().init.resolve_context = resolve; }

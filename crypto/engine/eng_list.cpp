// The engine list with lookup by id, and the list of engines bound from a
// loaded module.

#include "internal/engine.h"

#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/init.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <cstring>

namespace {

// Keeps two doubly linked lists in the shared engine state: the main list, searched by id, and the
// list of engines that carry a dynamic_id. ENGINE_add and ENGINE_remove take the engine lock and
// leave the linking to engine_list_add and engine_list_remove, which expect it held. The main list
// owns one structural reference to each engine on it, and the getters and ENGINE_by_id give the
// caller a reference of its own, to be returned through ENGINE_free. ENGINE_by_id searches the
// list first and turns to the "dynamic" engine only when that yields nothing.
vnr_engine_block &eb() { return vnr_g().engine; }

// Adds an engine to the end of the list; the lock is held.
int engine_list_add(ENGINE *e) {
    vnr_engine_block &b = eb();
    for (ENGINE *it = b.list_head; it; it = it->next) {
        if (std::strcmp(it->id, e->id) == 0) {
            VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_CONFLICTING_ENGINE_ID, 0);
        }
    }
    // This is the list's own reference. The failure path below gives it back, so a refused engine
    // keeps the count it came with; a duplicate id returns earlier, before the count is touched.
    e->struct_ref.up();
    bool inconsistent = false;
    if (!b.list_head) {
        // The cleanup is registered before list_head is set, so a failed registration leaves the
        // list empty. Adding A and then B ends with head A, tail B, A.next = B and B.prev = A.
        if (b.list_tail || !engine_cleanup_push_back(engine_list_cleanup))
            inconsistent = true;
        else {
            b.list_head = e;
            e->prev = nullptr;
        }
    } else if (!b.list_tail || b.list_tail->next) {
        inconsistent = true;
    } else {
        b.list_tail->next = e;
        e->prev = b.list_tail;
    }
    if (inconsistent) {
        VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        e->struct_ref.down();
        return 0;
    }
    b.list_tail = e;
    e->next = nullptr;
    return 1;
}

// Takes an engine out of the list; the lock is held.
int engine_list_remove(ENGINE *e) {
    vnr_engine_block &b = eb();
    // The walk proves that e is on this list before its links are used, so an engine that was
    // never added is refused with nothing changed.
    ENGINE *it = b.list_head;
    while (it && it != e) it = it->next;
    if (!it) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_ENGINE_IS_NOT_IN_LIST, 0);
    if (e->next) e->next->prev = e->prev;
    if (e->prev) e->prev->next = e->next;
    if (b.list_head == e) b.list_head = e->next;
    if (b.list_tail == e) b.list_tail = e->prev;
    // The list's reference goes last, when neither a neighbour nor an end pointer leads to e any
    // more, because this may be the last one.
    engine_free_internal(e, 0);
    return 1;
}

// A fresh copy of an engine flagged to be copied on lookup; the lock is held.
ENGINE *engine_copy(const ENGINE *src) {
    ENGINE *dest = ENGINE_new();
    if (!dest) return nullptr;
    // The copy is shallow: id and name are the same strings as in src, not duplicates. The
    // reference count is not copied, so the caller owns the one from ENGINE_new, and the copy does
    // not join the main list.
    dest->id = src->id;
    dest->name = src->name;
    dest->rsa_meth = src->rsa_meth;
    dest->dsa_meth = src->dsa_meth;
    dest->dh_meth = src->dh_meth;
    dest->ec_meth = src->ec_meth;
    dest->rand_meth = src->rand_meth;
    dest->ciphers = src->ciphers;
    dest->digests = src->digests;
    dest->pkey_meths = src->pkey_meths;
    dest->destroy = src->destroy;
    dest->init = src->init;
    dest->finish = src->finish;
    dest->ctrl = src->ctrl;
    dest->load_privkey = src->load_privkey;
    dest->load_pubkey = src->load_pubkey;
    dest->cmd_defns = src->cmd_defns;
    dest->flags = src->flags;
    dest->dynamic_id = src->dynamic_id;
    // The copy already carries its dynamic_id, so null is passed: a non-null value would be
    // refused for an engine that has one. The 0 says that the caller holds the lock.
    if (dest->dynamic_id) engine_dyn_list_add(dest, nullptr, 0);
    return dest;
}

}  // namespace

void engine_list_cleanup(void) {
    vnr_engine_block &b = eb();
    while (b.list_head) ENGINE_remove(b.list_head);
}

int engine_dyn_list_add(ENGINE *e, void *dynamic_id, int take_lock) {
    if (!e || (!e->dynamic_id && !dynamic_id)) return 0;
    vnr::write_lock guard(take_lock ? vnr_engine_lock_handle() : nullptr);
    if (take_lock && !guard) return 0;
    vnr_engine_block &b = eb();
    int result = 0;
    bool ok = true;
    // A non-null dynamic_id binds e for the first time, so it must be new to the list and e must
    // not have one yet. With null, e joins under the value it already holds, which other entries
    // may share, as copies made by engine_copy do.
    if (dynamic_id) {
        for (ENGINE *it = b.dyn_head; it; it = it->next_dyn)
            if (it->dynamic_id == dynamic_id) ok = false;
        if (e->dynamic_id) ok = false;
        if (ok) e->dynamic_id = dynamic_id;
    }
    if (ok) {
        if (!b.dyn_head) {
            if (b.dyn_tail)
                ok = false;
            else {
                b.dyn_head = e;
                e->prev_dyn = nullptr;
            }
        } else if (!b.dyn_tail || b.dyn_tail->next_dyn) {
            ok = false;
        } else {
            b.dyn_tail->next_dyn = e;
            e->prev_dyn = b.dyn_tail;
        }
    }
    if (ok) {
        b.dyn_tail = e;
        e->next_dyn = nullptr;
        result = 1;
    }
    return result;
}

void engine_dyn_list_remove(ENGINE *e, int take_lock) {
    if (!e || !e->dynamic_id) return;
    vnr::write_lock guard(take_lock ? vnr_engine_lock_handle() : nullptr);
    if (take_lock && !guard) return;
    vnr_engine_block &b = eb();
    // A null dynamic_id marks e as off the list, so a second call returns at the first check.
    e->dynamic_id = nullptr;
    if (e->next_dyn) e->next_dyn->prev_dyn = e->prev_dyn;
    if (e->prev_dyn) e->prev_dyn->next_dyn = e->next_dyn;
    if (b.dyn_head == e) b.dyn_head = e->next_dyn;
    if (b.dyn_tail == e) b.dyn_tail = e->prev_dyn;
}

void engine_add_builtin(ENGINE *e, bool set_up) {
    if (set_up) {
        ERR_place_mark();
        ENGINE_add(e);
    }
    // This drops the creator's reference. After a successful add the list's reference keeps the
    // engine alive; otherwise nothing else holds it. The mark discards errors from the add, such
    // as an id already listed, while errors from a failed set-up stay queued.
    ENGINE_free(e);
    if (set_up) ERR_unwind_to_mark();
}

extern "C" {

int ENGINE_add(ENGINE *e) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!e->id || !e->name) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_ID_OR_NAME_MISSING, 0);
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return 0;
    int to_return = 1;
    if (!engine_list_add(e)) {
        VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        to_return = 0;
    }
    return to_return;
}

int ENGINE_remove(ENGINE *e) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return 0;
    int to_return = 1;
    if (!engine_list_remove(e)) {
        VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        to_return = 0;
    }
    return to_return;
}

ENGINE *ENGINE_get_first(void) {
    if (!vnr_engine_lock_ready()) return nullptr;
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    ENGINE *ret = eb().list_head;
    if (ret) ret->struct_ref.up();
    return ret;
}

ENGINE *ENGINE_get_last(void) {
    if (!vnr_engine_lock_ready()) return nullptr;
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    ENGINE *ret = eb().list_tail;
    if (ret) ret->struct_ref.up();
    return ret;
}

ENGINE *ENGINE_get_next(ENGINE *e) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    // The next engine is read and referenced under the lock before e is given up, so it cannot
    // vanish in between. A loop that runs to null has nothing left to free, but one that stops
    // early must free the engine it holds.
    ENGINE *ret = e->next;
    if (ret) ret->struct_ref.up();
    guard.unlock();
    ENGINE_free(e);
    return ret;
}

ENGINE *ENGINE_get_prev(ENGINE *e) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    ENGINE *ret = e->prev;
    if (ret) ret->struct_ref.up();
    guard.unlock();
    ENGINE_free(e);
    return ret;
}

ENGINE *ENGINE_by_id(const char *id) {
    if (!id) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    VELNOR_init_crypto(VNR_ENGINE_BUILTIN_SET, nullptr);
    if (!vnr_engine_lock_ready()) return nullptr;
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    ENGINE *iterator = eb().list_head;
    while (iterator && std::strcmp(id, iterator->id) != 0) iterator = iterator->next;
    if (iterator) {
        if (iterator->flags & ENGINE_FLAG_COPY_ON_LOOKUP)
            iterator = engine_copy(iterator);
        else
            iterator->struct_ref.up();
    }
    // The lock has to go before the fallback, which calls this function again and so takes the
    // lock itself. The recursion is one level deep, because the id "dynamic" skips the fallback.
    guard.unlock();
    if (iterator) return iterator;

    // Not listed: try to load it from the engines directory through the
    // dynamic engine.  Modules cannot be loaded here, so this fails.
    if (std::strcmp(id, "dynamic") != 0) {
        const char *load_dir = vnr_safe_getenv("VELNOR_ENGINES");
        if (!load_dir) load_dir = vnr_default_engines_dir();
        iterator = ENGINE_by_id("dynamic");
        if (iterator && ENGINE_ctrl_cmd_string(iterator, "ID", id, 0) &&
            ENGINE_ctrl_cmd_string(iterator, "DIR_LOAD", "2", 0) &&
            ENGINE_ctrl_cmd_string(iterator, "DIR_ADD", load_dir, 0) &&
            ENGINE_ctrl_cmd_string(iterator, "LIST_ADD", "1", 0) &&
            ENGINE_ctrl_cmd_string(iterator, "LOAD", nullptr, 0))
            return iterator;
        ENGINE_free(iterator);
    }
    VNR_RAISE_DATA(ERR_LIB_ENGINE, ENGINE_R_NO_SUCH_ENGINE, "id=%s", id);
    return nullptr;
}

}  // extern "C"

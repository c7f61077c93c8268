// Method tables: for every algorithm number, the engines registered for it
// and the engine currently chosen as its default.  Lookups are lazy: the
// first lookup after a change tries the registered engines in order and
// caches the first that initialises (or that none did).

#include "internal/engine.h"

#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

namespace {

uint32_t engine_pile_hash(const void *p) { return static_cast<uint32_t>(static_cast<const ENGINE_PILE *>(p)->nid); }

int engine_pile_cmp(const void *a, const void *b) {
    return static_cast<const ENGINE_PILE *>(a)->nid - static_cast<const ENGINE_PILE *>(b)->nid;
}

ENGINE_PILE *pile_lookup(ENGINE_TABLE *table, int nid) {
    ENGINE_PILE key = {};
    key.nid = nid;
    return static_cast<ENGINE_PILE *>(VELNOR_lh_lookup(table, &key));
}

void remove_engine(VELNOR_SK *sk, ENGINE *e, ENGINE_PILE *pile) {
    int n;
    while ((n = VELNOR_sk_index_of(sk, e)) >= 0) {
        VELNOR_sk_remove_at(sk, n);
        if (pile) pile->uptodate = 0;
    }
}

void int_unregister_cb(void *value, void *arg) {
    auto *pile = static_cast<ENGINE_PILE *>(value);
    auto *e = static_cast<ENGINE *>(arg);
    remove_engine(pile->sk, e, pile);
    if (pile->funct == e) {
        engine_unlocked_finish(e, 0);
        pile->funct = nullptr;
    }
}

void int_cleanup_cb(void *value) {
    auto *pile = static_cast<ENGINE_PILE *>(value);
    VELNOR_sk_destroy(pile->sk);
    if (pile->funct) engine_unlocked_finish(pile->funct, 0);
    VNR_free(pile);
}

struct doall_arg {
    engine_table_doall_cb cb;
    void *arg;
};

void int_doall_cb(void *value, void *arg) {
    auto *pile = static_cast<ENGINE_PILE *>(value);
    auto *dall = static_cast<doall_arg *>(arg);
    vnr_call(dall->cb, pile->nid, pile->sk, pile->funct, dall->arg);
}

}  // namespace

int engine_table_register(ENGINE_TABLE **table, ENGINE_CLEANUP_CB cleanup, ENGINE *e, const int *nids,
                          int num_nids, int setdefault) {
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return 0;
    if (!*table) {
        ENGINE_TABLE *made = VELNOR_lh_create(engine_pile_hash, engine_pile_cmp);
        if (!made) return 0;
        if (!engine_cleanup_push_front(cleanup)) {
            VELNOR_lh_destroy(made);
            return 0;
        }
        // Published for the lock-free emptiness check of the lookups.
        __atomic_store_n(table, made, __ATOMIC_RELEASE);
    }
    while (num_nids--) {
        ENGINE_PILE *fnd = pile_lookup(*table, *nids);
        if (!fnd) {
            fnd = static_cast<ENGINE_PILE *>(VNR_alloc(sizeof(ENGINE_PILE)));
            if (!fnd) return 0;
            fnd->uptodate = 1;
            fnd->nid = *nids;
            fnd->sk = VELNOR_sk_create_empty();
            if (!fnd->sk) {
                VNR_free(fnd);
                return 0;
            }
            fnd->funct = nullptr;
            VELNOR_lh_add(*table, fnd);
            if (pile_lookup(*table, *nids) != fnd) {
                VELNOR_sk_destroy(fnd->sk);
                VNR_free(fnd);
                return 0;
            }
        }
        // An engine is listed once, at the end after a new registration.
        VELNOR_sk_remove_item(fnd->sk, e);
        if (!VELNOR_sk_append(fnd->sk, e)) return 0;
        fnd->uptodate = 0;
        if (setdefault) {
            if (!engine_unlocked_init(e)) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INIT_FAILED, 0);
            if (fnd->funct) engine_unlocked_finish(fnd->funct, 0);
            fnd->funct = e;
            fnd->uptodate = 1;
        }
        ++nids;
    }
    return 1;
}

void engine_table_unregister(ENGINE_TABLE **table, ENGINE *e) {
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return;
    if (*table) VELNOR_lh_for_each_arg(*table, int_unregister_cb, e);
}

void engine_table_cleanup(ENGINE_TABLE **table) {
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return;
    if (*table) {
        VELNOR_lh_for_each(*table, int_cleanup_cb);
        VELNOR_lh_destroy(*table);
        __atomic_store_n(table, nullptr, __ATOMIC_RELEASE);
    }
}

ENGINE *engine_table_select(ENGINE_TABLE **table, int nid) {
    // The configuration and its engine settings apply before the first
    // lookup.  Once that start-up has succeeded it only reads its done set
    // under a lock, so later lookups skip it.
    int *applied = &vnr_g().engine.config_applied;
    if (!__atomic_load_n(applied, __ATOMIC_ACQUIRE) && VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr) == 1)
        __atomic_store_n(applied, 1, __ATOMIC_RELEASE);
    if (!engine_table_in_use(table)) return nullptr;
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return nullptr;
    // Read again under the lock: a cleanup may have run since the check.
    if (!*table) return nullptr;
    ERR_place_mark();
    ENGINE *ret = nullptr;
    ENGINE_PILE *fnd = pile_lookup(*table, nid);
    if (fnd) {
        if (fnd->funct && engine_unlocked_init(fnd->funct)) {
            ret = fnd->funct;
        } else if (fnd->uptodate) {
            ret = fnd->funct;
        } else {
            bool noinit = (vnr_g().engine.table_flags & ENGINE_TABLE_NOINIT) != 0;
            for (int loop = 0; loop < VELNOR_sk_count(fnd->sk); ++loop) {
                auto *cand = static_cast<ENGINE *>(VELNOR_sk_get(fnd->sk, loop));
                if (noinit && cand->funct_ref == 0) continue;
                if (!engine_unlocked_init(cand)) continue;
                ret = cand;
                // Cache it as the default when a second reference can be had.
                if (fnd->funct != cand && engine_unlocked_init(cand)) {
                    if (fnd->funct) engine_unlocked_finish(fnd->funct, 0);
                    fnd->funct = cand;
                }
                break;
            }
        }
        fnd->uptodate = 1;
    }
    guard.unlock();
    ERR_unwind_to_mark();
    return ret;
}

void engine_table_doall(ENGINE_TABLE *table, engine_table_doall_cb cb, void *arg) {
    if (!table) return;
    doall_arg dall = {cb, arg};
    VELNOR_lh_for_each_arg(table, int_doall_cb, &dall);
}

extern "C" {

unsigned int ENGINE_get_table_flags(void) { return vnr_g().engine.table_flags; }

void ENGINE_set_table_flags(unsigned int flags) { vnr_g().engine.table_flags = flags; }

}  // extern "C"

// The engine record: creation, structural references, the engine lock, the
// field accessors and extra data, functional references, key loading and
// the clean-up list run at shutdown.

#include "internal/engine.h"

#include "dravik/err.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

namespace {

// Creates ENGINE records and counts the references that keep them alive and initialised. A record
// starts with one structural reference; a functional reference from ENGINE_init adds a structural
// one as well, and ENGINE_finish gives both back. The functional count is handled under the engine
// lock, which ENGINE_new makes sure exists before it builds a record. The key loaders demand a
// functional reference before they call the engine's handler. Clean-up callbacks gather in a list
// that engine_cleanup_all runs in order before it destroys the lock.
vnr_engine_block &eb() { return vnr_g().engine; }

void engine_lock_init_once(void) {
    vnr_engine_block &b = eb();
    b.lock = CRYPTO_lock_create();
    // The once routine cannot return a result, so this flag carries it. If creation failed,
    // vnr_engine_lock_ready finds it unset and raises an error on later calls too.
    b.lock_made = b.lock != nullptr;
}

// Wraps the callback in an object because the stack stores object pointers, and C++ does not
// promise that a function pointer fits in one.
struct engine_cleanup_item {
    ENGINE_CLEANUP_CB cb;
};

engine_cleanup_item *cleanup_item(ENGINE_CLEANUP_CB cb) {
    auto *item = static_cast<engine_cleanup_item *>(VNR_alloc(sizeof(engine_cleanup_item)));
    if (item) item->cb = cb;
    return item;
}

// The list is made at the first push, so a null stack simply means that nothing has been
// registered.
bool cleanup_list_ready() {
    vnr_engine_block &b = eb();
    if (!b.cleanup_stack) b.cleanup_stack = VELNOR_sk_create_empty();
    return b.cleanup_stack != nullptr;
}

}  // namespace

int vnr_engine_lock_ready(void) {
    vnr_engine_block &b = eb();
    if (!CRYPTO_once_run(&b.lock_once, engine_lock_init_once) || !b.lock_made) {
        VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_CRYPTO_LIB, 0);
    }
    return 1;
}

VNR_LOCK *vnr_engine_lock_handle(void) { return eb().lock; }

int vnr_engine_lock(void) {
    // Returns 0 when there is no lock, which is the case before it is first made and after
    // engine_cleanup_all.
    VNR_LOCK *lock = eb().lock;
    return lock ? CRYPTO_lock_write(lock) : 0;
}

void vnr_engine_unlock(void) { CRYPTO_lock_release(eb().lock); }

int *engine_static_state_marker(void) { return &eb().static_state; }

// Leaves struct_ref, funct_ref and ex_data alone, so references to the record and the context
// attached to it survive. dynamic_load needs this, as it clears an engine that is in use.
void engine_set_all_null(ENGINE *e) {
    e->id = nullptr;
    e->name = nullptr;
    e->rsa_meth = nullptr;
    e->dsa_meth = nullptr;
    e->dh_meth = nullptr;
    e->rand_meth = nullptr;
    e->ciphers = nullptr;
    e->digests = nullptr;
    e->destroy = nullptr;
    e->init = nullptr;
    e->finish = nullptr;
    e->ctrl = nullptr;
    e->load_privkey = nullptr;
    e->load_pubkey = nullptr;
    e->cmd_defns = nullptr;
    e->flags = 0;
    e->dynamic_id = nullptr;
}

// Pass 0 for take_lock when the engine lock is already held, as engine_unlocked_finish does; it
// tells engine_dyn_list_remove whether to take the lock.
int engine_free_internal(ENGINE *e, int take_lock) {
    if (!e) return 1;
    if (e->struct_ref.down() > 0) return 1;
    engine_pkey_meths_free(e);
    engine_pkey_asn1_meths_free(e);
    // The engine's destroy handler runs while the record and its extra data still exist; both are
    // released only afterwards.
    if (e->destroy) vnr_call(e->destroy, e);
    engine_dyn_list_remove(e, take_lock);
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_ENGINE, e, &e->ex_data);
    VNR_free(e);
    return 1;
}

int engine_unlocked_init(ENGINE *e) {
    int to_return = 1;
    // Only the first functional reference runs the handler. Starting from 0 functional and 1
    // structural, one call gives 1 and 2, and a second gives 2 and 3 without the handler. A
    // handler that returns 0 changes neither count.
    if (e->funct_ref == 0 && e->init) to_return = vnr_call(e->init, e);
    if (to_return) {
        e->struct_ref.up();
        e->funct_ref++;
    }
    return to_return;
}

// The caller must hold the engine lock and own a functional reference, since the count is lowered
// without a check.
int engine_unlocked_finish(ENGINE *e, int unlock_for_handlers) {
    int to_return = 1;
    e->funct_ref--;
    if (e->funct_ref == 0 && e->finish) {
        // The lock is let go around the handler so that the handler can take it itself. It is
        // taken again before the structural reference is dropped.
        if (unlock_for_handlers) vnr_engine_unlock();
        to_return = vnr_call(e->finish, e);
        if (unlock_for_handlers && !vnr_engine_lock()) return 0;
        if (!to_return) return 0;
    }
    // Gives back the structural reference that engine_unlocked_init took with the functional one.
    // This may free e, so it must not be used afterwards.
    if (!engine_free_internal(e, 0)) return 0;
    return to_return;
}

// Inserting at index 0 makes this callback run before those already listed. After pushing A to the
// back and then B to the front, the order is B, A.
int engine_cleanup_push_front(ENGINE_CLEANUP_CB cb) {
    if (!cleanup_list_ready()) return 0;
    engine_cleanup_item *item = cleanup_item(cb);
    if (!item) return 0;
    if (!VELNOR_sk_insert(eb().cleanup_stack, item, 0)) {
        VNR_free(item);
        return 0;
    }
    return 1;
}

int engine_cleanup_push_back(ENGINE_CLEANUP_CB cb) {
    if (!cleanup_list_ready()) return 0;
    engine_cleanup_item *item = cleanup_item(cb);
    if (!item) return 0;
    // The list owns the item only once the append succeeds; engine_cleanup_all frees it after
    // running its callback.
    if (!VELNOR_sk_append(eb().cleanup_stack, item)) {
        VNR_free(item);
        return 0;
    }
    return 1;
}

void engine_cleanup_all(void) {
    vnr_engine_block &b = eb();
    if (b.cleanup_stack) {
        for (int i = 0; i < VELNOR_sk_count(b.cleanup_stack); ++i) {
            auto *item = static_cast<engine_cleanup_item *>(VELNOR_sk_get(b.cleanup_stack, i));
            vnr_call(item->cb);
            VNR_free(item);
        }
        VELNOR_sk_destroy(b.cleanup_stack);
        // With the pointer cleared, a later push starts a new list.
        b.cleanup_stack = nullptr;
    }
    // The lock goes after the callbacks, so that they can still take it.
    CRYPTO_lock_destroy(b.lock);
    b.lock = nullptr;
    __atomic_store_n(&b.config_applied, 0, __ATOMIC_RELEASE);
}

namespace {

// ENGINE_finish of an engine: one functional reference dropped under the lock.
[[gnu::noinline]] int finish_locked(ENGINE *e) {
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return 0;
    // The 1 lets the finish handler run without the lock, whereas ENGINE_init runs the init
    // handler with it held.
    int to_return = engine_unlocked_finish(e, 1);
    guard.unlock();
    // The entry names ENGINE_finish, the function the caller called.
    if (!to_return) {
        VNR_RAISE_IN("ENGINE_finish", ERR_LIB_ENGINE, ENGINE_R_FINISH_FAILED);
        return 0;
    }
    return to_return;
}

}  // namespace

extern "C" {

ENGINE *ENGINE_new(void) {
    // The functions that take a functional reference or load a key use the lock, so no record is
    // handed out unless it was made.
    if (!vnr_engine_lock_ready()) return nullptr;
    auto *e = static_cast<ENGINE *>(VNR_zalloc(sizeof(ENGINE)));
    if (!e) return nullptr;
    // This first structural reference belongs to the caller, who gives it up with ENGINE_free. The
    // zeroed memory already leaves the functional count at 0 and the handlers null.
    e->struct_ref.init(1);
    if (!CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_ENGINE, e, &e->ex_data)) {
        VNR_free(e);
        return nullptr;
    }
    return e;
}

int ENGINE_up_ref(ENGINE *e) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    e->struct_ref.up();
    return 1;
}

int ENGINE_free(ENGINE *e) { return engine_free_internal(e, 1); }

int ENGINE_set_id(ENGINE *e, const char *id) {
    if (!id) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Only the pointer is stored, so the string must live as long as the engine uses it.
    e->id = id;
    return 1;
}
const char *ENGINE_get_id(const ENGINE *e) { return e->id; }

int ENGINE_set_name(ENGINE *e, const char *name) {
    if (!name) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    e->name = name;
    return 1;
}
const char *ENGINE_get_name(const ENGINE *e) { return e->name; }

// Makes a setter and getter pair for one field. The setter stores the value as it is, takes no
// lock and returns 1, and neither function checks e for null.
#define VNR_ENGINE_FIELD(setter, getter, type, field) \
    int setter(ENGINE *e, type value) {              \
        e->field = value;                            \
        return 1;                                    \
    }                                                \
    type getter(const ENGINE *e) { return e->field; }

VNR_ENGINE_FIELD(ENGINE_set_destroy_handler, ENGINE_get_destroy_handler, ENGINE_GEN_INT_FUNC_PTR, destroy)
VNR_ENGINE_FIELD(ENGINE_set_init_handler, ENGINE_get_init_handler, ENGINE_GEN_INT_FUNC_PTR, init)
VNR_ENGINE_FIELD(ENGINE_set_finish_handler, ENGINE_get_finish_handler, ENGINE_GEN_INT_FUNC_PTR, finish)
VNR_ENGINE_FIELD(ENGINE_set_ctrl_handler, ENGINE_get_ctrl_handler, ENGINE_CTRL_FUNC_PTR, ctrl)
VNR_ENGINE_FIELD(ENGINE_set_flags, ENGINE_get_flags, int, flags)
VNR_ENGINE_FIELD(ENGINE_set_cmd_table, ENGINE_get_cmd_table, const ENGINE_CMD_DEF *, cmd_defns)
VNR_ENGINE_FIELD(ENGINE_set_private_key_loader, ENGINE_get_private_key_loader, ENGINE_LOAD_KEY_PTR,
                 load_privkey)
VNR_ENGINE_FIELD(ENGINE_set_public_key_loader, ENGINE_get_public_key_loader, ENGINE_LOAD_KEY_PTR, load_pubkey)
VNR_ENGINE_FIELD(ENGINE_set_client_cert_loader, ENGINE_get_client_cert_loader, ENGINE_SSL_CLIENT_CERT_PTR,
                 load_ssl_client_cert)
VNR_ENGINE_FIELD(ENGINE_set_rsa, ENGINE_get_rsa, const RSA_METHOD *, rsa_meth)
VNR_ENGINE_FIELD(ENGINE_set_dsa, ENGINE_get_dsa, const DSA_METHOD *, dsa_meth)
VNR_ENGINE_FIELD(ENGINE_set_dh, ENGINE_get_dh, const DH_METHOD *, dh_meth)
VNR_ENGINE_FIELD(ENGINE_set_ec, ENGINE_get_ec, const EC_KEY_METHOD *, ec_meth)
VNR_ENGINE_FIELD(ENGINE_set_rand, ENGINE_get_rand, const RAND_METHOD *, rand_meth)
VNR_ENGINE_FIELD(ENGINE_set_ciphers, ENGINE_get_ciphers, ENGINE_CIPHERS_PTR, ciphers)
VNR_ENGINE_FIELD(ENGINE_set_digests, ENGINE_get_digests, ENGINE_DIGESTS_PTR, digests)
VNR_ENGINE_FIELD(ENGINE_set_pkey_meths, ENGINE_get_pkey_meths, ENGINE_PKEY_METHS_PTR, pkey_meths)
VNR_ENGINE_FIELD(ENGINE_set_pkey_asn1_meths, ENGINE_get_pkey_asn1_meths, ENGINE_PKEY_ASN1_METHS_PTR,
                 pkey_asn1_meths)

#undef VNR_ENGINE_FIELD

int ENGINE_set_extra_data(ENGINE *e, int idx, void *arg) { return CRYPTO_set_ex_data(&e->ex_data, idx, arg); }

void *ENGINE_get_extra_data(const ENGINE *e, int idx) { return CRYPTO_get_extra_data(&e->ex_data, idx); }

int ENGINE_init(ENGINE *e) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!vnr_engine_lock_ready()) return 0;
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return 0;
    // The init handler runs with the engine lock held, so it must not try to take that lock
    // itself.
    return engine_unlocked_init(e);
}

int ENGINE_finish(ENGINE *e) {
    // Most keys have no engine: their release calls this with none, which
    // returns before the locked step's frame is set up.
    return e ? finish_locked(e) : 1;
}

}  // extern "C"

namespace {

// Steps 1 to 3 of every key loader: 1 when the loader may be called.
int loader_ready(ENGINE *e, bool has_loader) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!guard) return 0;
    // The lock covers only this read. The caller must keep its functional reference until the
    // loader returns, or the engine could be finished meanwhile.
    int count = e->funct_ref;
    guard.unlock();
    // An engine that lacks both a functional reference and a loader is reported as not
    // initialised, because this test comes first.
    if (count == 0) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_NOT_INITIALISED, 0);
    if (!has_loader) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_NO_LOAD_FUNCTION, 0);
    return 1;
}

}  // namespace

extern "C" {

EVP_PKEY *ENGINE_load_private_key(ENGINE *e, const char *key_id, UI_METHOD *ui_method, void *callback_data) {
    // The argument is evaluated before loader_ready can test e, so it needs its own null check.
    if (!loader_ready(e, e && e->load_privkey)) return nullptr;
    EVP_PKEY *pkey = vnr_call(e->load_privkey, e, key_id, ui_method, callback_data);
    if (!pkey) VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_FAILED_LOADING_PRIVATE_KEY);
    return pkey;
}

EVP_PKEY *ENGINE_load_public_key(ENGINE *e, const char *key_id, UI_METHOD *ui_method, void *callback_data) {
    if (!loader_ready(e, e && e->load_pubkey)) return nullptr;
    EVP_PKEY *pkey = vnr_call(e->load_pubkey, e, key_id, ui_method, callback_data);
    if (!pkey) VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_FAILED_LOADING_PUBLIC_KEY);
    return pkey;
}

int ENGINE_load_ssl_client_cert(ENGINE *e, SSL *s, VELNOR_SK *ca_dn, X509 **pcert, EVP_PKEY **ppkey,
                                VELNOR_SK **pother, UI_METHOD *ui_method, void *callback_data) {
    // Unlike the two key loaders, this one adds no error of its own when the handler fails; the
    // handler's result is returned unchanged.
    if (!loader_ready(e, e && e->load_ssl_client_cert)) return 0;
    return vnr_call(e->load_ssl_client_cert, e, s, ca_dn, pcert, ppkey, pother, ui_method, callback_data);
}

}  // extern "C"

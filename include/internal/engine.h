// The engine record, the method tables and the engine layer's internals.
#pragma once

#include "dravik/engine.h"
#include "dravik/extradata.h"
#include "dravik/lhash.h"
#include "internal/lock_guard.h"
#include "internal/refcount.h"

#include <cstdint>

#ifndef ERR_R_CRYPTO_LIB
#define ERR_R_CRYPTO_LIB (ERR_LIB_CRYPTO | ERR_REASON_FLAG_COMMON)
#endif

// The initialisation options of the built-in engine set (0x200, 0x400,
// 0x1000, 0x2000 and 0x4000): the dynamic engine but not the software one.
constexpr uint64_t VNR_ENGINE_BUILTIN_SET = 0x7600ULL;

struct engine_st {
    const char *id;
    const char *name;
    const RSA_METHOD *rsa_meth;
    const DSA_METHOD *dsa_meth;
    const DH_METHOD *dh_meth;
    const EC_KEY_METHOD *ec_meth;
    const RAND_METHOD *rand_meth;
    ENGINE_CIPHERS_PTR ciphers;
    ENGINE_DIGESTS_PTR digests;
    ENGINE_PKEY_METHS_PTR pkey_meths;
    ENGINE_PKEY_ASN1_METHS_PTR pkey_asn1_meths;
    ENGINE_GEN_INT_FUNC_PTR destroy;
    ENGINE_GEN_INT_FUNC_PTR init;
    ENGINE_GEN_INT_FUNC_PTR finish;
    ENGINE_CTRL_FUNC_PTR ctrl;
    ENGINE_LOAD_KEY_PTR load_privkey;
    ENGINE_LOAD_KEY_PTR load_pubkey;
    ENGINE_SSL_CLIENT_CERT_PTR load_ssl_client_cert;
    const ENGINE_CMD_DEF *cmd_defns;
    int flags;
    vnr::refcount struct_ref;
    int funct_ref;
    CRYPTO_EXTRA_DATA ex_data;
    ENGINE *prev;
    ENGINE *next;
    ENGINE *prev_dyn;
    ENGINE *next_dyn;
    void *dynamic_id;
};

// One algorithm number of a method table.
struct ENGINE_PILE {
    int nid;
    VELNOR_SK *sk;
    ENGINE *funct;
    int uptodate;
};

// A method table: piles keyed by algorithm number; NULL until the first
// registration.
typedef VELNOR_LH ENGINE_TABLE;

typedef void (*ENGINE_CLEANUP_CB)(void);
typedef void (*engine_table_doall_cb)(int nid, VELNOR_SK *sk, ENGINE *def, void *arg);

// The engine lock, made once per opener; 0 when it could not be made (the
// common reason "CRYPTO lib" is raised).
int vnr_engine_lock_ready(void);
// The lock itself, for a guard: vnr::write_lock guard(vnr_engine_lock_handle()).
VNR_LOCK *vnr_engine_lock_handle(void);
int vnr_engine_lock(void);
void vnr_engine_unlock(void);

int engine_free_internal(ENGINE *e, int take_lock);
int engine_unlocked_init(ENGINE *e);
int engine_unlocked_finish(ENGINE *e, int unlock_for_handlers);
int engine_dyn_list_add(ENGINE *e, void *dynamic_id, int take_lock);
void engine_dyn_list_remove(ENGINE *e, int take_lock);
int engine_cleanup_push_front(ENGINE_CLEANUP_CB cb);
int engine_cleanup_push_back(ENGINE_CLEANUP_CB cb);
void engine_cleanup_all(void);
void engine_list_cleanup(void);
int *engine_static_state_marker(void);
void engine_set_all_null(ENGINE *e);
int int_ctrl_helper(ENGINE *e, int cmd, long i, void *p);

int engine_table_register(ENGINE_TABLE **table, ENGINE_CLEANUP_CB cleanup, ENGINE *e, const int *nids,
                          int num_nids, int setdefault);
void engine_table_unregister(ENGINE_TABLE **table, ENGINE *e);
void engine_table_cleanup(ENGINE_TABLE **table);
// Whether any engine has registered in the table since its last cleanup:
// one acquire load, no lock, so lookups of the common case (no engine
// serves the kind) share nothing with other tasks.  The table is published
// by a release store under the engine lock.  Inline, so that a caller that
// must keep no frame (the digest restart in place) reads it without a call.
inline bool engine_table_in_use(ENGINE_TABLE *const *table) {
    return __atomic_load_n(table, __ATOMIC_ACQUIRE) != nullptr;
}
ENGINE *engine_table_select(ENGINE_TABLE **table, int nid);
void engine_table_doall(ENGINE_TABLE *table, engine_table_doall_cb cb, void *arg);

void engine_pkey_meths_free(ENGINE *e);
void engine_pkey_asn1_meths_free(ENGINE *e);

void engine_unregister_all_rsa(void);
void engine_unregister_all_dsa(void);
void engine_unregister_all_dh(void);
void engine_unregister_all_ec(void);
void engine_unregister_all_rand(void);
void engine_unregister_all_ciphers(void);
void engine_unregister_all_digests(void);
void engine_unregister_all_pkey_meths(void);
void engine_unregister_all_pkey_asn1_meths(void);

// Built-in engines.
// Lists a built-in engine whose loader set it up (set_up false: a step
// failed, and it is only freed), then drops the loader's reference; an
// engine of the same id already listed leaves no error behind.
void engine_add_builtin(ENGINE *e, bool set_up);
void engine_load_dynamic(void);
void engine_load_software(void);
void engine_load_reserved_a(void);
void engine_load_reserved_b(void);

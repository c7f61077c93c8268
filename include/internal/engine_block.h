// Per-opener state of the engine layer: the engine lock, the engine list,
// the list of engines bound from modules, the clean-up list, the method
// tables and the built-in engines' records.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"

struct engine_st;
struct rsa_meth_st;
struct dsa_method_st;
struct ec_key_method_st;
struct dh_method_st;
struct vnr_engine_key_method_calls;
struct evp_cipher_st;
struct evp_md_st;

struct vnr_engine_block {
    VNR_ONCE lock_once = VNR_ONCE_STATIC_INIT;
    int lock_made = 0;
    VNR_LOCK *lock = nullptr;
    engine_st *list_head = nullptr;
    engine_st *list_tail = nullptr;
    engine_st *dyn_head = nullptr;
    engine_st *dyn_tail = nullptr;
    VELNOR_SK *cleanup_stack = nullptr;
    int static_state = 0;
    unsigned int table_flags = 0;
    // Set once a look-up's start-up with the configuration has succeeded:
    // later look-ups need not ask again (the start-up answers at once
    // until the shutdown, which clears it with the engines).
    int config_applied = 0;
    VELNOR_LH *rsa_table = nullptr;
    VELNOR_LH *dsa_table = nullptr;
    VELNOR_LH *dh_table = nullptr;
    VELNOR_LH *ec_table = nullptr;
    VELNOR_LH *rand_table = nullptr;
    VELNOR_LH *cipher_table = nullptr;
    VELNOR_LH *digest_table = nullptr;
    VELNOR_LH *pkey_meth_table = nullptr;
    VELNOR_LH *pkey_asn1_meth_table = nullptr;
    // The dynamic engine's extra-data index.
    int dynamic_ex_index = -1;
    // The key families' built-in methods, handed over at start-up
    // (internal/engine_offer.h), which the software engine offers.
    const rsa_meth_st *builtin_rsa = nullptr;
    const dsa_method_st *builtin_dsa = nullptr;
    const ec_key_method_st *builtin_ec = nullptr;
    const dh_method_st *builtin_dh = nullptr;
    // The key front end's calls on the key methods the engines hand out,
    // handed over at start-up (internal/engine_offer.h).
    const vnr_engine_key_method_calls *key_method_calls = nullptr;
    // The software engine's test records and number lists.
    evp_cipher_st *test_rc4 = nullptr;
    evp_cipher_st *test_rc4_40 = nullptr;
    evp_md_st *test_sha1 = nullptr;
    int cipher_nids[3] = {};
    int cipher_nid_count = 0;
    int cipher_nids_made = 0;
    int digest_nids[2] = {};
    int digest_nid_count = 0;
    int digest_nids_made = 0;
    // The "engines" configuration module's initialised engines.
    VELNOR_SK *initialized_engines = nullptr;
};

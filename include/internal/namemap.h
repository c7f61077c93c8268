// The name map: every algorithm name gets a number, and all names of one
// algorithm share it.  Names compare without regard to ASCII case.
#pragma once

#include "dravik/core.h"
#include "dravik/crypto_threads.h"
#include "dravik/stack.h"
#include "internal/hashtable.h"

#ifndef CRYPTO_R_BAD_ALGORITHM_NAME
#define CRYPTO_R_BAD_ALGORITHM_NAME 117
#endif
#ifndef CRYPTO_R_CONFLICTING_NAMES
#define CRYPTO_R_CONFLICTING_NAMES 118
#endif
#ifndef CRYPTO_R_TOO_MANY_NAMES
#define CRYPTO_R_TOO_MANY_NAMES 132
#endif

#define VNR_NAMEMAP_KEY_SIZE 64

struct VNR_NAMEMAP {
    unsigned context_owned;
    VNR_HASHTABLE *name_table;
    VNR_LOCK *lock;
    VELNOR_SK *names_by_number;
    int last_number;  // written under the write lock, read without it
    // Bumped after every name added (under the write lock, a release
    // store), read without the lock: a reader that finds the same count
    // twice saw no name added between.
    uint32_t changes;
};

VNR_NAMEMAP *vnr_namemap_new(VNR_LIB_CTX *ctx);
VNR_NAMEMAP *vnr_namemap_stored_new(VNR_LIB_CTX *ctx);
void vnr_namemap_free(VNR_NAMEMAP *map);
void vnr_namemap_stored_free(VNR_NAMEMAP *map);
int vnr_namemap_empty(VNR_NAMEMAP *map);
VNR_NAMEMAP *vnr_namemap_get(VNR_LIB_CTX *ctx);
int vnr_namemap_name2num(VNR_NAMEMAP *map, const char *name);
int vnr_namemap_name2num_n(VNR_NAMEMAP *map, const char *name, size_t len);
const char *vnr_namemap_num2name(VNR_NAMEMAP *map, int number, size_t idx);
int vnr_namemap_for_each_name(VNR_NAMEMAP *map, int number, void (*fn)(const char *name, void *data), void *data);
// How many names were added so far (wrapping), an acquire load without the
// lock: what a reader found for some count stays true while it is unchanged.
uint32_t vnr_namemap_changes(const VNR_NAMEMAP *map);
int vnr_namemap_add_name(VNR_NAMEMAP *map, int number, const char *name);
int vnr_namemap_add_names(VNR_NAMEMAP *map, int number, const char *names, char separator);

// Adds the object-database names of a legacy type (and of its base type),
// then the extra name, chaining the numbers; the last number.
int vnr_namemap_add_legacy_names(VNR_NAMEMAP *map, int base_type, int type, const char *extra);

// The legacy algorithm lists that the first use of a stored map imports:
// each calls fn for every entry and returns nothing.
struct vnr_namemap_legacy_key {
    int type;
    int base_type;
    unsigned long flags;
    const char *pem_name;
};
// The front ends' lists of the legacy cipher and digest types, which they
// register at start-up (vnr_namemap_set_legacy_types); a list not registered
// imports nothing.
using vnr_namemap_legacy_types_fn = void (*)(void (*fn)(int type, void *arg), void *arg);
void vnr_namemap_set_legacy_types(vnr_namemap_legacy_types_fn ciphers, vnr_namemap_legacy_types_fn digests);
void vnr_namemap_legacy_key_methods(void (*fn)(const vnr_namemap_legacy_key *key, void *arg), void *arg);

/* The linear hash table: a table of pointers that grows and shrinks one
 * bucket at a time.  The table never owns its values. */
#ifndef DRAVIK_LHASH_H
#define DRAVIK_LHASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct velnor_lhash_st VELNOR_LH;
typedef struct bio_st BIO;

typedef uint32_t (*VELNOR_LH_HASH_FN)(const void *value);
/* Returns 0 when the two values are equal. */
typedef int (*VELNOR_LH_COMPARE_FN)(const void *a, const void *b);
typedef void (*VELNOR_LH_DOALL_FN)(void *value);
typedef void (*VELNOR_LH_DOALL_ARG_FN)(void *value, void *arg);

/* Calling thunks of a typed table: each calls the function with the values. */
typedef uint32_t (*VELNOR_LH_HASH_THUNK)(const void *value, VELNOR_LH_HASH_FN hash);
typedef int (*VELNOR_LH_COMPARE_THUNK)(const void *a, const void *b, VELNOR_LH_COMPARE_FN compare);
typedef void (*VELNOR_LH_DOALL_THUNK)(void *value, VELNOR_LH_DOALL_FN function);
typedef void (*VELNOR_LH_DOALL_ARG_THUNK)(void *value, void *arg, VELNOR_LH_DOALL_ARG_FN function);

VELNOR_LH *VELNOR_lh_create(VELNOR_LH_HASH_FN hash, VELNOR_LH_COMPARE_FN compare);
VELNOR_LH *VELNOR_lh_set_thunks(VELNOR_LH *table, VELNOR_LH_HASH_THUNK hash_thunk,
                                VELNOR_LH_COMPARE_THUNK compare_thunk, VELNOR_LH_DOALL_THUNK doall_thunk,
                                VELNOR_LH_DOALL_ARG_THUNK doall_arg_thunk);
void *VELNOR_lh_add(VELNOR_LH *table, void *value);
void *VELNOR_lh_remove(VELNOR_LH *table, const void *key);
void *VELNOR_lh_lookup(VELNOR_LH *table, const void *key);
void VELNOR_lh_for_each(VELNOR_LH *table, VELNOR_LH_DOALL_FN function);
void VELNOR_lh_for_each_arg(VELNOR_LH *table, VELNOR_LH_DOALL_ARG_FN function, void *arg);
void VELNOR_lh_for_each_arg_thunk(VELNOR_LH *table, VELNOR_LH_DOALL_ARG_THUNK thunk,
                                  VELNOR_LH_DOALL_ARG_FN function, void *arg);
void VELNOR_lh_empty(VELNOR_LH *table);
void VELNOR_lh_destroy(VELNOR_LH *table);
uint32_t VELNOR_lh_count(const VELNOR_LH *table);
uint32_t VELNOR_lh_get_shrink_load(const VELNOR_LH *table);
void VELNOR_lh_set_shrink_load(VELNOR_LH *table, uint32_t load);
int VELNOR_lh_failed(const VELNOR_LH *table);
uint32_t VELNOR_lh_string_hash(const char *text);

/* Statistics of a table, written to a transport with BIO_printf. */
void VELNOR_lh_print_stats(const VELNOR_LH *table, BIO *transport);
void VELNOR_lh_print_node_stats(const VELNOR_LH *table, BIO *transport);
void VELNOR_lh_print_node_usage(const VELNOR_LH *table, BIO *transport);

#ifdef __cplusplus
}
#endif

#endif

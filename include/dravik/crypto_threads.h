/* Locks, run-once, thread-local keys, thread identities and atomic
 * operations under a lock. */
#ifndef DRAVIK_CRYPTO_THREADS_H
#define DRAVIK_CRYPTO_THREADS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A lock: read and write locking both take it exclusively. */
typedef struct vnr_lock_st VNR_LOCK;
/* A run-once control word: 0 before its routine ran, 1 after. */
typedef int VNR_ONCE;
#define VNR_ONCE_STATIC_INIT 0
/* A thread-local key: points to its key record once created. */
typedef struct vnr_tls_key_st *VNR_TLS_KEY;
/* A thread identifier: the task's address. */
typedef void *VNR_THREAD_ID;

typedef void (*VNR_ONCE_ROUTINE)(void);
typedef void (*VNR_TLS_DESTRUCTOR)(void *value);

VNR_LOCK *CRYPTO_lock_create(void);
int CRYPTO_lock_read(VNR_LOCK *lock);
int CRYPTO_lock_write(VNR_LOCK *lock);
int CRYPTO_lock_release(VNR_LOCK *lock);
void CRYPTO_lock_destroy(VNR_LOCK *lock);

int CRYPTO_once_run(VNR_ONCE *control, VNR_ONCE_ROUTINE routine);

int CRYPTO_tls_key_create(VNR_TLS_KEY *key, VNR_TLS_DESTRUCTOR destructor);
void *CRYPTO_tls_get(VNR_TLS_KEY *key);
int CRYPTO_tls_set(VNR_TLS_KEY *key, void *value);
int CRYPTO_tls_key_destroy(VNR_TLS_KEY *key);

VNR_THREAD_ID CRYPTO_current_thread(void);
int CRYPTO_same_thread(VNR_THREAD_ID a, VNR_THREAD_ID b);

/* Each takes the lock that guards the value, returns 0 at once when the lock
 * is NULL and otherwise 1. */
int CRYPTO_locked_add(int *value, int amount, int *result, VNR_LOCK *lock);
int CRYPTO_locked_add64(uint64_t *value, uint64_t amount, uint64_t *result, VNR_LOCK *lock);
int CRYPTO_locked_and64(uint64_t *value, uint64_t mask, uint64_t *result, VNR_LOCK *lock);
int CRYPTO_locked_or64(uint64_t *value, uint64_t mask, uint64_t *result, VNR_LOCK *lock);
int CRYPTO_locked_load64(uint64_t *value, uint64_t *result, VNR_LOCK *lock);
int CRYPTO_locked_store64(uint64_t *destination, uint64_t value, VNR_LOCK *lock);
int CRYPTO_locked_load_int(int *value, int *result, VNR_LOCK *lock);

#ifdef __cplusplus
}
#endif

#endif

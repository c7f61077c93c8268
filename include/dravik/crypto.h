/* Memory allocation, wiping and constant-time comparison. */
#ifndef DRAVIK_CRYPTO_H
#define DRAVIK_CRYPTO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Routes memory requests through a replaceable set of three functions: allocate, resize and
   release. Each of them also receives a file name and line, which identify the calling place. The
   wiping variants additionally take sizes, and the secheap calls mirror the ordinary ones. */
typedef void *(*CRYPTO_alloc_fn)(size_t size, const char *file, int line);
typedef void *(*CRYPTO_resize_fn)(void *block, size_t size, const char *file, int line);
typedef void (*CRYPTO_dealloc_fn)(void *block, const char *file, int line);

/* Takes all three together because a block must be resized and released by the allocator that
   produced it. */
int CRYPTO_set_allocator(CRYPTO_alloc_fn alloc, CRYPTO_resize_fn resize, CRYPTO_dealloc_fn dealloc);
void CRYPTO_get_allocator(CRYPTO_alloc_fn *alloc, CRYPTO_resize_fn *resize,
                          CRYPTO_dealloc_fn *dealloc);
void *CRYPTO_alloc(size_t size, const char *file, int line);
void *CRYPTO_alloc_zeroed(size_t size, const char *file, int line);
/* An aligned address may lie inside the real allocation: a block at 0x1010 aligned to 64 starts at
   0x1040. Release the pointer stored through freeptr, not the returned one. */
void *CRYPTO_alloc_aligned(size_t size, size_t alignment, void **freeptr, const char *file, int line);
void *CRYPTO_resize(void *block, size_t size, const char *file, int line);
/* The old size must be supplied because a bare pointer does not tell how many bytes to wipe. */
void *CRYPTO_resize_wiped(void *block, size_t old_size, size_t new_size, const char *file, int line);
void CRYPTO_dealloc(void *block, const char *file, int line);
void CRYPTO_dealloc_wiped(void *block, size_t size, const char *file, int line);
void VELNOR_wipe(void *ptr, size_t size);
int CRYPTO_compare_const_time(const void *a, const void *b, size_t size);

/* There is no secure heap: these hand out ordinary memory. */
int CRYPTO_secheap_init(size_t size, size_t minsize);
int CRYPTO_secheap_done(void);
int CRYPTO_secheap_initialized(void);
void *CRYPTO_secheap_alloc(size_t size, const char *file, int line);
void *CRYPTO_secheap_alloc_zeroed(size_t size, const char *file, int line);
void CRYPTO_secheap_dealloc(void *block, const char *file, int line);
void CRYPTO_secheap_dealloc_wiped(void *block, size_t size, const char *file, int line);
int CRYPTO_secheap_allocated(const void *block);
size_t CRYPTO_secheap_used(void);
size_t CRYPTO_secheap_actual_size(void *block);

#ifdef __cplusplus
}
#endif

#endif

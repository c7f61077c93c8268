/* The growable byte buffer and byte reversal. */
#ifndef DRAVIK_BUFFER_H
#define DRAVIK_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The data lives on the secure heap: every move wipes the old bytes. */
#define BUF_MEM_SECURE 0x01u

typedef struct buf_mem_st {
    uint32_t length;   /* bytes in use */
    char *data;        /* the allocation, or NULL */
    uint32_t capacity; /* allocated size in bytes */
    uint32_t flags;
} BUF_MEM;

BUF_MEM *BUF_MEM_create(void);
BUF_MEM *BUF_MEM_create_with_flags(uint32_t flags);
void BUF_MEM_destroy(BUF_MEM *buffer);
size_t BUF_MEM_grow(BUF_MEM *buffer, size_t n);
size_t BUF_MEM_grow_clean(BUF_MEM *buffer, size_t n);
void BUF_reverse_bytes(unsigned char *destination, const unsigned char *source, size_t n);

#ifdef __cplusplus
}
#endif

#endif

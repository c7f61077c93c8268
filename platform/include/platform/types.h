/* Basic types of the simulated AmigaOS 4 platform. */
#ifndef PLATFORM_TYPES_H
#define PLATFORM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t uint8;
typedef int8_t int8;
typedef uint16_t uint16;
typedef int16_t int16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t uint64;
typedef int64_t int64;
typedef void *APTR;
typedef char *STRPTR;
typedef const char *CONST_STRPTR;
typedef int32 BOOL;
typedef uintptr_t Tag;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Doubly linked list node with type, priority and name. */
struct Node {
    struct Node *ln_Succ;
    struct Node *ln_Pred;
    uint8 ln_Type;
    int8 ln_Pri;
    const char *ln_Name;
};

struct List {
    struct Node *lh_Head;
    struct Node *lh_Tail;
    struct Node *lh_TailPred;
};

/* Node types used here. */
#define NT_LIBRARY 9
#define NT_INTERFACE 40

/* Tag items.  A tag list is an array of items that ends with TAG_DONE;
 * TAG_IGNORE skips its item, TAG_MORE continues at the list in ti_Data,
 * TAG_SKIP skips its own item and ti_Data further items. */
struct TagItem {
    Tag ti_Tag;
    uintptr_t ti_Data;
};

/* Typed as Tag, so that a tag passed as a trailing argument has the width
 * the gathering side reads. */
#define TAG_DONE ((Tag)0)
#define TAG_END ((Tag)0)
#define TAG_IGNORE ((Tag)1)
#define TAG_MORE ((Tag)2)
#define TAG_SKIP ((Tag)3)
#define TAG_USER 0x80000000u

#ifdef __cplusplus
}
#endif

#endif

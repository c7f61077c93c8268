/* The generic stack: an ordered list of pointers with an optional compare
 * function; searched by binary search once sorted. */
#ifndef DRAVIK_STACK_H
#define DRAVIK_STACK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Declares a container that callers can hold only by pointer, since the struct is incomplete here,
   so creation, change and release all go through the functions below. Elements are untyped
   pointers addressed by int index. Sorting and lookup rest on the compare function given at
   creation or set later, while the copy and free helpers for elements are passed with the call
   that needs them. */
typedef struct velnor_stack_st VELNOR_SK;

/* Receives two pointers to element slots (each pointing at an element). */
typedef int (*VELNOR_sk_compare_fn)(const void *a, const void *b);
/* Receives the element itself, whereas a compare function receives the address of the slot and
   must dereference once more. */
typedef void (*VELNOR_sk_free_fn)(void *element);
typedef void *(*VELNOR_sk_copy_fn)(const void *element);

VELNOR_SK *VELNOR_sk_create_empty(void);
VELNOR_SK *VELNOR_sk_create(VELNOR_sk_compare_fn compare);
VELNOR_SK *VELNOR_sk_create_reserved(VELNOR_sk_compare_fn compare, int n);
void VELNOR_sk_destroy(VELNOR_SK *stack);
void VELNOR_sk_destroy_all(VELNOR_SK *stack, VELNOR_sk_free_fn free_function);
VELNOR_SK *VELNOR_sk_copy(const VELNOR_SK *stack);
VELNOR_SK *VELNOR_sk_copy_deep(const VELNOR_SK *stack, VELNOR_sk_copy_fn copy_function,
                               VELNOR_sk_free_fn free_function);

int VELNOR_sk_count(const VELNOR_SK *stack);
void *VELNOR_sk_get(const VELNOR_SK *stack, int index);
void *VELNOR_sk_set(VELNOR_SK *stack, int index, const void *element);
void VELNOR_sk_clear(VELNOR_SK *stack);

int VELNOR_sk_insert(VELNOR_SK *stack, const void *element, int index);
int VELNOR_sk_append(VELNOR_SK *stack, const void *element);
int VELNOR_sk_prepend(VELNOR_SK *stack, const void *element);

void *VELNOR_sk_remove_at(VELNOR_SK *stack, int index);
void *VELNOR_sk_remove_item(VELNOR_SK *stack, const void *element);
void *VELNOR_sk_take_last(VELNOR_SK *stack);
void *VELNOR_sk_take_first(VELNOR_SK *stack);

int VELNOR_sk_reserve(VELNOR_SK *stack, int n);

/* An arrangement sorted under the old function may be out of order under the new one, so sort
   again before relying on a binary search. */
VELNOR_sk_compare_fn VELNOR_sk_set_compare(VELNOR_SK *stack, VELNOR_sk_compare_fn compare);
void VELNOR_sk_qsort(VELNOR_SK *stack);
int VELNOR_sk_sorted(const VELNOR_SK *stack);
/* The stack is not const here, unlike in the count and get calls, so do not treat a search as
   read-only access to a shared stack. */
int VELNOR_sk_index_of(VELNOR_SK *stack, const void *element);
int VELNOR_sk_index_of_nearest(VELNOR_SK *stack, const void *element);
int VELNOR_sk_index_of_all(VELNOR_SK *stack, const void *element, int *count_out);

#ifdef __cplusplus
}
#endif

#endif

// The generic stack's record and its common search.
#pragma once

#include "internal/callback.h"

#include "dravik/stack.h"

struct velnor_stack_st {
    int count;                    // elements in use
    const void **elements;        // NULL until the first element or reservation
    int sorted;                   // non-zero when known to be in compare order
    int capacity;                 // allocated element slots
    vnr::callback<VELNOR_sk_compare_fn> compare; // NULL: searches compare element pointers
};

// Most elements a stack can hold.
constexpr int VNR_SK_MAX = 0x3FFFFFFF;
// The smallest allocated element array.
constexpr int VNR_SK_MIN_SLOTS = 4;

// options: VNR_BSEARCH_NEAREST and VNR_BSEARCH_FIRST of the binary search.
int vnr_sk_search(VELNOR_SK *stack, const void *element, int options, int *count_out);

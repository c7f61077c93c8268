// Binary search over a sorted array.
#pragma once

#include "internal/callback.h"

#include <cstddef>

// Compares the key with one element: below 0, 0 or above 0.
typedef int (*vnr_bsearch_compare_fn)(const void *key, const void *element);

// On no match, return the element last compared instead of NULL.
#define VNR_BSEARCH_NEAREST 0x01
// On a match, return the first of the equal elements.
#define VNR_BSEARCH_FIRST 0x02

// Searches count elements of size bytes each at base with the compare
// function (its kind decided by the caller, vnr::outside for a caller's
// function).  Returns the element found or NULL.
const void *vnr_binary_search(const void *key, const void *base, int count, size_t size,
                              vnr::callback<vnr_bsearch_compare_fn> compare, int flags);

// The generic stack: an array of element pointers that grows by 8/5, with an
// optional compare function.  The stack never owns its elements.

#include "internal/stack.h"

#include "internal/bsearch.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Grows a capacity by 8/5, rounding down, without overflow, capped at the
// most elements a stack can hold.
int grown(int capacity) {
    // Splitting c into fives and a remainder gives the same result as c * 8 / 5. For 13, it is 2 *
    // 8 + 3 * 8 / 5 = 16 + 4 = 20. Starting from 4 slots, the steps run 4, 6, 9, 14.
    long long c = capacity;
    long long n = c / 5 * 8 + (c % 5) * 8 / 5;
    return n > VNR_SK_MAX ? VNR_SK_MAX : static_cast<int>(n);
}

// Changes the size of an existing slot array. The stack's fields are updated only after the
// allocation succeeds, so a failure leaves the old array and capacity in place. Slots beyond count
// are not cleared here, so nothing may read past count.
bool resize_elements(VELNOR_SK *st, int slots) {
    auto *p = static_cast<const void **>(VNR_realloc(st->elements, static_cast<size_t>(slots) * sizeof(void *)));
    if (!p) return false;
    st->elements = p;
    st->capacity = slots;
    return true;
}

// Makes room for n more elements: exactly count + n slots (at least 4), or,
// when growing, at least that many by repeated 8/5 steps.
int sk_reserve(VELNOR_SK *st, int n, bool exact) {
    // Subtracting from the maximum avoids overflow in count + n. Callers pass n >= 0.
    if (n > VNR_SK_MAX - st->count) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS, 0);
    int needed = st->count + n;
    if (needed < VNR_SK_MIN_SLOTS) needed = VNR_SK_MIN_SLOTS;
    // The slot array is created on first need, so a stack can exist with null elements and a
    // capacity of 0.
    if (!st->elements) {
        auto *p = static_cast<const void **>(VNR_zalloc(static_cast<size_t>(needed) * sizeof(void *)));
        if (!p) return 0;
        st->elements = p;
        st->capacity = needed;
        return 1;
    }
    if (exact) {
        // An exact request can also shrink the array: with 3 elements in 9 slots, asking for 2
        // more reallocates down to 5.
        if (needed == st->capacity) return 1;
        return resize_elements(st, needed) ? 1 : 0;
    }
    if (needed <= st->capacity) return 1;
    int c = st->capacity;
    // Growing in steps keeps repeated appends cheap. If 10 slots are needed and 6 exist, c goes 6,
    // 9, 14. At the cap grown() returns the same value again, so the check for the maximum is what
    // ends the loop with an error.
    while (c < needed) {
        if (c == VNR_SK_MAX) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS, 0);
        c = grown(c);
    }
    return resize_elements(st, c) ? 1 : 0;
}

// Sorts the element array with the stack's compare function.  A heap sort:
// no recursion, no extra memory, and no reads outside the array whatever the
// compare function answers.
void heap_sort(const void **a, int n, vnr::callback<VELNOR_sk_compare_fn> cmp) {
    // The compare function receives the addresses of two slots, not the elements themselves, so it
    // has to dereference once to reach an element pointer.
    auto less = [cmp, a](int i, int j) { return cmp(&a[i], &a[j]) < 0; };
    // Restores the heap below root, where no parent orders before its children. The larger child
    // moves up until the sinking element is not less than either child. The children of slot i are
    // 2i + 1 and 2i + 2, and both are checked against end before use.
    auto sift_down = [&](int root, int end) {
        while (true) {
            int child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(child, child + 1)) ++child;
            if (!less(root, child)) return;
            const void *t = a[root];
            a[root] = a[child];
            a[child] = t;
            root = child;
        }
    };
    // Slots from n / 2 on have no children, so building starts at the last parent; for n = 5 that
    // is slot 1, with children 3 and 4.
    for (int i = n / 2 - 1; i >= 0; --i) sift_down(i, n);
    // The largest remaining element is at slot 0. Swapping it to the end and shrinking the heap
    // leaves ascending order. Elements that compare equal may change their relative order.
    for (int end = n - 1; end > 0; --end) {
        const void *t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift_down(0, end);
    }
}

VELNOR_SK *new_stack(VELNOR_sk_compare_fn compare) {
    auto *st = static_cast<VELNOR_SK *>(VNR_zalloc(sizeof(VELNOR_SK)));
    if (st) st->compare = vnr::outside(compare);
    return st;
}

// Closes the gap and returns the removed pointer, which still belongs to the caller. The index
// must already be checked. Removal keeps the order of the rest, so the sorted flag stays valid.
void *remove_index(VELNOR_SK *st, int index) {
    const void *e = st->elements[index];
    if (index < st->count - 1)
        std::memmove(&st->elements[index], &st->elements[index + 1],
                     static_cast<size_t>(st->count - 1 - index) * sizeof(void *));
    --st->count;
    return const_cast<void *>(e);
}

}  // namespace

int vnr_sk_search(VELNOR_SK *st, const void *element, int options, int *count_out) {
    if (!st || st->count == 0) return -1;
    // Without a compare function, elements match by pointer identity, and the count is 1 at most
    // because the scan stops at the first hit.
    if (!st->compare) {
        for (int i = 0; i < st->count; ++i) {
            if (st->elements[i] == element) {
                if (count_out) *count_out = 1;
                return i;
            }
        }
        if (count_out) *count_out = 0;
        return -1;
    }
    if (!element) return -1;
    // An unsorted stack is scanned from the front and not sorted by the search. Only equal
    // elements match here, even when the caller asked for the nearest one. The scan runs to the
    // end only if a count is wanted, as equal elements may be scattered.
    if (!st->sorted) {
        int first = -1, matches = 0;
        for (int i = 0; i < st->count; ++i) {
            if (st->compare(&element, &st->elements[i]) != 0) continue;
            if (first < 0) first = i;
            if (!count_out) return first;
            ++matches;
        }
        if (count_out) *count_out = matches;
        return first;
    }
    // The count below walks forward from the hit, so the search has to land on the first of a run
    // of equal elements.
    if (count_out) options |= VNR_BSEARCH_FIRST;
    auto *found = static_cast<const void *const *>(
        vnr_binary_search(&element, st->elements, st->count, sizeof(void *), st->compare, options));
    int index = found ? static_cast<int>(found - st->elements) : -1;
    if (count_out) {
        int matches = 0;
        if (found) {
            // A nearest hit that is not equal stops this loop at once and gives a count of 0.
            for (int i = index; i < st->count && st->compare(&element, &st->elements[i]) == 0; ++i)
                ++matches;
        }
        *count_out = matches;
    }
    return index;
}

extern "C" {

VELNOR_SK *VELNOR_sk_create_empty(void) { return new_stack(nullptr); }

VELNOR_SK *VELNOR_sk_create(VELNOR_sk_compare_fn compare) { return new_stack(compare); }

// With n <= 0 no slots are allocated and the first insert creates them.
VELNOR_SK *VELNOR_sk_create_reserved(VELNOR_sk_compare_fn compare, int n) {
    VELNOR_SK *st = new_stack(compare);
    if (!st) return nullptr;
    if (n > 0 && !sk_reserve(st, n, true)) {
        VELNOR_sk_destroy(st);
        return nullptr;
    }
    return st;
}

void VELNOR_sk_destroy(VELNOR_SK *st) {
    if (!st) return;
    VNR_free(st->elements);
    VNR_free(st);
}

// Null elements are skipped, and without a free function only the stack itself is released.
void VELNOR_sk_destroy_all(VELNOR_SK *st, VELNOR_sk_free_fn free_function) {
    if (!st) return;
    if (free_function) {
        auto release = vnr::outside(free_function);
        for (int i = 0; i < st->count; ++i)
            if (st->elements[i]) release(const_cast<void *>(st->elements[i]));
    }
    VELNOR_sk_destroy(st);
}

// Copies the pointers, so both stacks refer to the same elements. A null source gives a new empty
// stack.
VELNOR_SK *VELNOR_sk_copy(const VELNOR_SK *src) {
    VELNOR_SK *st = new_stack(nullptr);
    if (!st || !src) return st;
    st->compare = src->compare;
    st->sorted = src->sorted;
    if (src->count == 0) return st;
    st->elements = static_cast<const void **>(VNR_alloc(static_cast<size_t>(src->capacity) * sizeof(void *)));
    if (!st->elements) {
        VNR_free(st);
        return nullptr;
    }
    std::memcpy(st->elements, src->elements, static_cast<size_t>(src->count) * sizeof(void *));
    st->count = src->count;
    st->capacity = src->capacity;
    return st;
}

VELNOR_SK *VELNOR_sk_copy_deep(const VELNOR_SK *src, VELNOR_sk_copy_fn copy_function,
                               VELNOR_sk_free_fn free_function) {
    VELNOR_SK *st = new_stack(nullptr);
    if (!st || !src) return st;
    st->compare = src->compare;
    st->sorted = src->sorted;
    if (src->count == 0) return st;
    int slots = src->count > VNR_SK_MIN_SLOTS ? src->count : VNR_SK_MIN_SLOTS;
    st->elements = static_cast<const void **>(VNR_zalloc(static_cast<size_t>(slots) * sizeof(void *)));
    if (!st->elements) {
        VNR_free(st);
        return nullptr;
    }
    st->capacity = slots;
    st->count = src->count;
    auto copy = vnr::outside(copy_function);
    auto release = vnr::outside(free_function);
    // Null elements stay null because the new array was zeroed. If a copy fails, the copies made
    // so far are released in reverse order before the new stack goes; the source is untouched.
    for (int i = 0; i < src->count; ++i) {
        if (!src->elements[i]) continue;
        st->elements[i] = copy(src->elements[i]);
        if (!st->elements[i]) {
            if (free_function) {
                for (int j = i - 1; j >= 0; --j)
                    if (st->elements[j]) release(const_cast<void *>(st->elements[j]));
            }
            VELNOR_sk_destroy(st);
            return nullptr;
        }
    }
    return st;
}

int VELNOR_sk_count(const VELNOR_SK *st) { return st ? st->count : -1; }

// A null result can mean a bad index or a stored null pointer.
void *VELNOR_sk_get(const VELNOR_SK *st, int index) {
    if (!st || index < 0 || index >= st->count) return nullptr;
    return const_cast<void *>(st->elements[index]);
}

void *VELNOR_sk_set(VELNOR_SK *st, int index, const void *element) {
    if (!st) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (index < 0 || index >= st->count) {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "i=%d", index);
        return nullptr;
    }
    st->elements[index] = element;
    // The new element may break the order, so later searches must not use binary search until the
    // stack is sorted again.
    st->sorted = 0;
    return const_cast<void *>(element);
}

void VELNOR_sk_clear(VELNOR_SK *st) {
    if (!st || st->count == 0) return;
    std::memset(st->elements, 0, static_cast<size_t>(st->count) * sizeof(void *));
    st->count = 0;
}

// Returns the new count, or 0 on failure. An index that is negative or not below count appends
// instead of failing.
int VELNOR_sk_insert(VELNOR_SK *st, const void *element, int index) {
    if (!st) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (st->count == VNR_SK_MAX) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS, 0);
    if (!sk_reserve(st, 1, false)) return 0;
    if (index < 0 || index >= st->count) {
        st->elements[st->count] = element;
    } else {
        // Shifts the tail up by one; with 3 elements and index 1, two pointers move. The ranges
        // overlap, which memmove allows.
        std::memmove(&st->elements[index + 1], &st->elements[index],
                     static_cast<size_t>(st->count - index) * sizeof(void *));
        st->elements[index] = element;
    }
    ++st->count;
    st->sorted = 0;
    return st->count;
}

int VELNOR_sk_append(VELNOR_SK *st, const void *element) {
    if (!st) return 0;
    return VELNOR_sk_insert(st, element, st->count);
}

int VELNOR_sk_prepend(VELNOR_SK *st, const void *element) { return VELNOR_sk_insert(st, element, 0); }

void *VELNOR_sk_remove_at(VELNOR_SK *st, int index) {
    if (!st || index < 0 || index >= st->count) return nullptr;
    return remove_index(st, index);
}

// Matches by pointer, not with the compare function, and removes only the first occurrence.
void *VELNOR_sk_remove_item(VELNOR_SK *st, const void *element) {
    if (!st) return nullptr;
    for (int i = 0; i < st->count; ++i)
        if (st->elements[i] == element) return remove_index(st, i);
    return nullptr;
}

void *VELNOR_sk_take_last(VELNOR_SK *st) {
    if (!st || st->count == 0) return nullptr;
    return remove_index(st, st->count - 1);
}

void *VELNOR_sk_take_first(VELNOR_SK *st) {
    if (!st || st->count == 0) return nullptr;
    return remove_index(st, 0);
}

// Asks for an exact size, so n = 0 trims the array to the current count, or to the minimum number
// of slots.
int VELNOR_sk_reserve(VELNOR_SK *st, int n) {
    if (!st) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (n < 0) return 1;
    return sk_reserve(st, n, true);
}

VELNOR_sk_compare_fn VELNOR_sk_set_compare(VELNOR_SK *st, VELNOR_sk_compare_fn compare) {
    if (!st) return nullptr;
    VELNOR_sk_compare_fn old = st->compare.get();
    // An order made by another compare function means nothing to the new one.
    if (old != compare) st->sorted = 0;
    st->compare = vnr::outside(compare);
    return old;
}

// The flag avoids sorting again until something clears it. Without a compare function the stack is
// left unsorted.
void VELNOR_sk_qsort(VELNOR_SK *st) {
    if (!st || st->sorted || !st->compare) return;
    if (st->count > 1) heap_sort(st->elements, st->count, st->compare);
    st->sorted = 1;
}

int VELNOR_sk_sorted(const VELNOR_SK *st) { return st ? st->sorted : 1; }

int VELNOR_sk_index_of(VELNOR_SK *st, const void *element) {
    return vnr_sk_search(st, element, VNR_BSEARCH_FIRST, nullptr);
}

int VELNOR_sk_index_of_nearest(VELNOR_SK *st, const void *element) {
    return vnr_sk_search(st, element, VNR_BSEARCH_NEAREST, nullptr);
}

int VELNOR_sk_index_of_all(VELNOR_SK *st, const void *element, int *count_out) {
    return vnr_sk_search(st, element, VNR_BSEARCH_FIRST, count_out);
}

}  // extern "C"

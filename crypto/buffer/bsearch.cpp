// Binary search over a sorted array.

#include "internal/bsearch.h"


// Halves the range [low, high) until the comparison returns 0 or the range is empty; the flags
// then decide what a miss or a run of equal elements returns.
const void *vnr_binary_search(const void *key, const void *base, int count, size_t size,
                              vnr::callback<vnr_bsearch_compare_fn> compare, int flags) {
    if (count <= 0) return nullptr;
    auto *b = static_cast<const unsigned char *>(base);
    auto at = [b, size](int i) { return static_cast<const void *>(b + static_cast<size_t>(i) * size); };
    int low = 0, high = count, mid = 0, c = 1;
    while (low < high) {
        mid = low + (high - low) / 2;
        c = compare(key, at(mid));
        if (c < 0)
            high = mid;
        else if (c > 0)
            low = mid + 1;
        else
            break;
    }
    // The last element probed, which may lie on either side of the key.
    if (c != 0) return (flags & VNR_BSEARCH_NEAREST) ? at(mid) : nullptr;
    if (flags & VNR_BSEARCH_FIRST) {
        while (mid > 0 && compare(key, at(mid - 1)) == 0) --mid;
    }
    return at(mid);
}

// The growable byte buffer: a length in use and an allocation that grows to
// a third more than asked.  A secure buffer keeps its bytes on the secure
// heap and wipes them whenever they move.

#include "dravik/buffer.h"

#include "internal/mem.h"

#include <cstring>

namespace {

// Longest length a buffer may take; the growth rule then stays below 2^31.
constexpr size_t kMaxLength = 0x5FFFFFFC;

// Whether growing to n needs more room than the longest length allows.
bool too_long(const BUF_MEM *b, size_t n) { return n > b->length && n > b->capacity && n > kMaxLength; }

size_t grow(BUF_MEM *b, size_t n, bool clean) {
    if (n <= b->length) {
        if (clean && b->data) std::memset(b->data + n, 0, b->length - n);
        b->length = static_cast<uint32_t>(n);
        return n;
    }
    if (n <= b->capacity) {
        if (b->data) std::memset(b->data + b->length, 0, n - b->length);
        b->length = static_cast<uint32_t>(n);
        return n;
    }
    size_t c = (n + 3) / 3 * 4;
    char *p;
    if (b->flags & BUF_MEM_SECURE) {
        p = static_cast<char *>(CRYPTO_secheap_alloc(c, __FILE__, __LINE__));
        if (!p) return 0;
        if (b->data) {
            std::memcpy(p, b->data, b->length);
            // The whole old allocation is wiped: bytes given up by a shrink
            // may still hold secrets beyond the length.
            CRYPTO_secheap_dealloc_wiped(b->data, b->capacity, __FILE__, __LINE__);
        }
    } else if (clean) {
        p = static_cast<char *>(VNR_clear_realloc(b->data, b->capacity, c));
        if (!p) return 0;
    } else {
        p = static_cast<char *>(VNR_realloc(b->data, c));
        if (!p) return 0;
    }
    b->data = p;
    b->capacity = static_cast<uint32_t>(c);
    std::memset(b->data + b->length, 0, n - b->length);
    b->length = static_cast<uint32_t>(n);
    return n;
}

}  // namespace

extern "C" {

BUF_MEM *BUF_MEM_create(void) { return BUF_MEM_create_with_flags(0); }

BUF_MEM *BUF_MEM_create_with_flags(uint32_t flags) {
    auto *b = static_cast<BUF_MEM *>(VNR_zalloc(sizeof(BUF_MEM)));
    if (b) b->flags = flags;
    return b;
}

void BUF_MEM_destroy(BUF_MEM *b) {
    if (!b) return;
    if (b->data) {
        if (b->flags & BUF_MEM_SECURE)
            CRYPTO_secheap_dealloc_wiped(b->data, b->capacity, __FILE__, __LINE__);
        else
            VNR_clear_free(b->data, b->capacity);
    }
    VNR_free(b);
}

size_t BUF_MEM_grow(BUF_MEM *b, size_t n) {
    if (too_long(b, n)) VNR_RAISE_RETURN(ERR_LIB_BUF, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return grow(b, n, false);
}

size_t BUF_MEM_grow_clean(BUF_MEM *b, size_t n) {
    if (too_long(b, n)) VNR_RAISE_RETURN(ERR_LIB_BUF, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return grow(b, n, true);
}

void BUF_reverse_bytes(unsigned char *dst, const unsigned char *src, size_t n) {
    if (src) {
        for (size_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
        return;
    }
    if (n < 2) return;
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        unsigned char t = dst[i];
        dst[i] = dst[j];
        dst[j] = t;
    }
}

}  // extern "C"

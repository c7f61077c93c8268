// An allocator for CRYPTO_set_allocator that knows the size of every live
// block and shows each block to the test just before it is freed (a resized
// block is moved and its old place shown), so a test can check that secrets
// were wiped.  It also keeps the largest size ever asked for, so a test can
// bound how far a buffer grew.
#pragma once

#include "dravik/crypto.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace vnrtest {

class TrackingAllocator {
public:
    // Called with every block (and its size) just before it is freed.
    using Inspector = std::function<void(const unsigned char *block, size_t size)>;

    explicit TrackingAllocator(Inspector inspect) : inspect_(std::move(inspect)) {}
    TrackingAllocator(const TrackingAllocator &) = delete;
    TrackingAllocator &operator=(const TrackingAllocator &) = delete;

    // Makes this the allocator of the opener whose area is entered; 1 on success.
    int install() {
        current() = this;
        return CRYPTO_set_allocator(alloc, resize, dealloc);
    }

    // The largest size asked for by an allocation or a resize since the
    // allocator was installed or the last forget_largest().
    size_t largest() const { return largest_; }
    void forget_largest() { largest_ = 0; }

private:
    static TrackingAllocator *&current() {
        static TrackingAllocator *t = nullptr;
        return t;
    }
    // A new block is filled with a pattern, so that what the test finds in
    // it was written there in its life, not left in the heap by an earlier
    // owner (the test's own copies of a secret, say).
    static void *alloc(size_t n, const char *, int) {
        if (n > current()->largest_) current()->largest_ = n;
        void *p = std::malloc(n ? n : 1);
        if (!p) return nullptr;
        std::memset(p, 0xa5, n);
        current()->sizes_[p] = n;
        return p;
    }
    // A resize moves the block and shows the old one as freed: one made in
    // place could keep bytes that a moving one leaves behind.  (A block
    // from before install(), of a size not known, is resized in place.)
    static void *resize(void *p, size_t n, const char *file, int line) {
        TrackingAllocator *t = current();
        auto known = t->sizes_.find(p);
        if (!p || known == t->sizes_.end()) {
            if (n > t->largest_) t->largest_ = n;
            void *q = std::realloc(p, n ? n : 1);
            if (q) t->sizes_[q] = n;
            return q;
        }
        void *q = alloc(n, file, line);
        if (!q) return nullptr;
        const size_t old = known->second;
        std::memcpy(q, p, old < n ? old : n);
        dealloc(p, file, line);
        return q;
    }
    static void dealloc(void *p, const char *, int) {
        if (!p) return;
        TrackingAllocator *t = current();
        t->inspect_(static_cast<const unsigned char *>(p), t->sizes_[p]);
        t->sizes_.erase(p);
        std::free(p);
    }

    Inspector inspect_;
    std::map<void *, size_t> sizes_;
    size_t largest_ = 0;
};

}  // namespace vnrtest

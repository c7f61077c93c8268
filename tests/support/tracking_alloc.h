// An allocator for CRYPTO_set_allocator that knows the size of every live
// block and shows each block to the test just before it is freed, so a test
// can check that secrets were wiped.  It also keeps the largest size ever
// asked for, so a test can bound how far a buffer grew.
#pragma once

#include "dravik/crypto.h"

#include <cstddef>
#include <cstdlib>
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
    static void *alloc(size_t n, const char *, int) {
        if (n > current()->largest_) current()->largest_ = n;
        void *p = std::malloc(n ? n : 1);
        current()->sizes_[p] = n;
        return p;
    }
    static void *resize(void *p, size_t n, const char *, int) {
        if (n > current()->largest_) current()->largest_ = n;
        current()->sizes_.erase(p);
        void *q = std::realloc(p, n ? n : 1);
        current()->sizes_[q] = n;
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

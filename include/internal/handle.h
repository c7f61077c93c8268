// Owning handles: a pointer released with the library's own free function
// when the handle goes out of scope, e.g.
//
//   vnr::handle<BIO, BIO_free_all> b(BIO_new(BIO_mem_method()));
//   if (!b) return 0;
//   ... BIO_write(b.get(), ...) ...
//   return b.release();   // on success, the caller owns it
//
// Free is any function taking the pointer (its result, if any, is ignored);
// a null handle is never passed to it.
#pragma once

#include <cstddef>
#include <utility>

namespace vnr {

template <class T, auto Free>
class handle {
public:
    handle() = default;
    explicit handle(T *p) : p_(p) {}
    handle(std::nullptr_t) {}
    ~handle() { reset(); }

    handle(handle &&o) noexcept : p_(o.release()) {}
    handle &operator=(handle &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Gives up ownership without freeing.
    T *release() { return std::exchange(p_, nullptr); }

    // Frees the current pointer (if any) and takes p.
    void reset(T *p = nullptr) {
        T *old = std::exchange(p_, p);
        if (old) (void)Free(old);
    }

    // For functions that store a new object through a T** argument: frees the
    // current one and returns the slot.
    T **out() {
        reset();
        return &p_;
    }

private:
    T *p_ = nullptr;
};

}  // namespace vnr

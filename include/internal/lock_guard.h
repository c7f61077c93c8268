// Read and write guards over the library's locks.  Taking a lock can fail
// (a null lock, or the platform refuses), so a guard is tested before the
// protected code runs:
//
//   vnr::read_lock guard(map->lock);
//   if (!guard) return nullptr;
//
// The lock is released when the guard goes out of scope (or at unlock()).
#pragma once

#include "dravik/crypto_threads.h"

namespace vnr {

namespace lock_detail {

template <int (*Take)(VNR_LOCK *)>
class guard {
public:
    explicit guard(VNR_LOCK *lock) : lock_(lock != nullptr && Take(lock) ? lock : nullptr) {}
    ~guard() { unlock(); }
    guard(const guard &) = delete;
    guard &operator=(const guard &) = delete;

    explicit operator bool() const { return lock_ != nullptr; }

    void unlock() {
        if (lock_) CRYPTO_lock_release(lock_);
        lock_ = nullptr;
    }

private:
    VNR_LOCK *lock_;
};

}  // namespace lock_detail

using read_lock = lock_detail::guard<CRYPTO_lock_read>;
using write_lock = lock_detail::guard<CRYPTO_lock_write>;

}  // namespace vnr

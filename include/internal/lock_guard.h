// Read and write guards over the library's locks.  Taking a lock can fail
// (a null lock, or the platform refuses), so a guard is tested before the
// protected code runs:
//
//   vnr::read_lock guard(map->lock);
//   if (!guard) return nullptr;
//
// The lock is released when the guard goes out of scope (or at unlock()).
//
// The read-copy-update locks have guards of their own, which cannot fail:
//
//   vnr::rcu_read guard(b.module_lock);
#pragma once

#include "dravik/crypto_threads.h"
#include "internal/threads.h"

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

template <void (*Begin)(VNR_RCU_LOCK *), void (*End)(VNR_RCU_LOCK *)>
class rcu_guard {
public:
    explicit rcu_guard(VNR_RCU_LOCK *lock) : lock_(lock) { Begin(lock_); }
    ~rcu_guard() { unlock(); }
    rcu_guard(const rcu_guard &) = delete;
    rcu_guard &operator=(const rcu_guard &) = delete;

    void unlock() {
        if (lock_) End(lock_);
        lock_ = nullptr;
    }

private:
    VNR_RCU_LOCK *lock_;
};

}  // namespace lock_detail

using read_lock = lock_detail::guard<CRYPTO_lock_read>;
using write_lock = lock_detail::guard<CRYPTO_lock_write>;
using rcu_read = lock_detail::rcu_guard<vnr_rcu_read_begin, vnr_rcu_read_end>;
using rcu_write = lock_detail::rcu_guard<vnr_rcu_write_begin, vnr_rcu_write_end>;

}  // namespace vnr

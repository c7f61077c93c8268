// The reference count of a shared record: one atomic word that every holder
// changes, and whoever takes it to zero destroys the record.
//
//   rec->references.init(1);                    // before the record is shared
//   rec->references.up();                       // a new holder
//   if (rec->references.down() > 0) return 1;   // others still hold it
//   ... destroy the record ...
//
// A new holder only needs its reference counted (it already has the record
// from someone who holds one), so up() is relaxed; down() is acquire-release,
// so that every holder's writes happen before the destruction that follows
// the last one.  Both return the count after the change.
//
// A count whose place and width a record of its own fixes (an item's count
// at an offset, an interface's open count) is changed through ref_up() and
// ref_down(), with the same orders.  A count that many tasks change at once
// while a holder keeps the record alive is a vnr::shared_count instead.
#pragma once

#include <cstdint>

namespace vnr {

template <class T>
inline T ref_up(T *n) {
    return __atomic_add_fetch(n, T{1}, __ATOMIC_RELAXED);
}

template <class T>
inline T ref_down(T *n) {
    return __atomic_sub_fetch(n, T{1}, __ATOMIC_ACQ_REL);
}

class refcount {
public:
    // n references, set before any other task can see the record.
    void init(int32_t n) { n_ = n; }

    int32_t up() { return ref_up(&n_); }
    int32_t down() { return ref_down(&n_); }

    // The count as it stands (a hint: other holders may change it at once).
    int32_t get() const { return __atomic_load_n(&n_, __ATOMIC_ACQUIRE); }

private:
    int32_t n_;
};

static_assert(sizeof(refcount) == sizeof(int32_t));

}  // namespace vnr

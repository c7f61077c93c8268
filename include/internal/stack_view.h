// A typed view over the generic stack: the elements as T pointers, with a
// range for loop, e.g.
//
//   for (CONF_VALUE *v : vnr::stack_view<CONF_VALUE>(values)) ...
//
// The view does not own the stack; a null stack is an empty view.  T may be
// const (a view of a const stack).
#pragma once

#include "dravik/stack.h"

#include <cstddef>
#include <type_traits>

namespace vnr {

template <class T>
class stack_view {
    using stack_type = std::conditional_t<std::is_const_v<T>, const VELNOR_SK, VELNOR_SK>;

public:
    class iterator {
    public:
        iterator(const stack_view *v, int i) : v_(v), i_(i) {}
        T *operator*() const { return (*v_)[i_]; }
        iterator &operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const iterator &o) const { return i_ == o.i_; }

    private:
        const stack_view *v_;
        int i_;
    };

    stack_view(stack_type *stack) : sk_(stack) {}

    stack_type *get() const { return sk_; }
    int size() const { return sk_ ? VELNOR_sk_count(sk_) : 0; }
    bool empty() const { return size() == 0; }
    // NULL outside 0 .. size() - 1.
    T *operator[](int i) const { return static_cast<T *>(VELNOR_sk_get(sk_, i)); }

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

    // Appends element; false when the stack cannot grow (or is a const view).
    bool push(T *element) const
        requires(!std::is_const_v<T>)
    {
        return sk_ && VELNOR_sk_append(sk_, element) > 0;
    }

private:
    stack_type *sk_;
};

}  // namespace vnr

// Runs a callable when the scope ends, unless released first:
//
//   vnr::scope_exit undo([&] { VELNOR_sk_remove_item(stack, item); });
//   if (!next_step()) return 0;   // undone
//   undo.release();               // kept
#pragma once

#include <utility>

namespace vnr {

template <class F>
class scope_exit {
public:
    explicit scope_exit(F f) : f_(std::move(f)) {}
    ~scope_exit() {
        if (armed_) f_();
    }
    scope_exit(const scope_exit &) = delete;
    scope_exit &operator=(const scope_exit &) = delete;

    void release() { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

}  // namespace vnr

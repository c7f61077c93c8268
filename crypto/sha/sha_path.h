// The row of a block-function path table that a call uses.
#pragma once

#include "internal/area.h"
#include "internal/cpu_caps.h"

namespace vnr::sha {

// By the current opener's capabilities; the portable row outside any
// opener.
template <typename Fns, size_t N>
inline const Fns &path(const vnr::impl<Fns> (&table)[N]) {
    return vnr_current_area ? vnr::impl_select(table)->fns : table[N - 1].fns;
}

}  // namespace vnr::sha

// The row of a block-function path table that a call or a context uses,
// and the record-level block function over a row.
//
// No secret inputs: picks a code path by the capabilities.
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

// The block function of a state record Ctx over the row p; a null row is
// picked from the table at the first block, and kept for the rest of the
// call (so that a public call that only buffers picks none).
template <class Ctx, class Path, size_t N>
inline auto block_of(const Path *&p, const vnr::impl<Path> (&table)[N]) {
    return [&p, &table](Ctx *c, const void *in, size_t blocks) {
        if (p == nullptr) p = &path(table);
        p->block(c->h, static_cast<const unsigned char *>(in), blocks);
    };
}

}  // namespace vnr::sha

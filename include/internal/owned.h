// A pointer that owns what it points to and frees it with the library's own
// free function for the type, at the end of its scope:
//
//   vnr::owned<BUF_MEM, BUF_MEM_destroy> b(BUF_MEM_create());
//   if (!b) return -1;
//   if (!fill(b.get())) return -1;   // freed
//   *out = b.release();              // handed on
//
// The free function takes the pointer (null included, as the library's free
// functions do); memory from VNR_alloc is freed through free_mem:
//
//   vnr::owned<char, vnr::free_mem> text(VNR_strdup(name));
#pragma once

#include "internal/mem.h"

#include <memory>

namespace vnr {

template <auto Free>
struct free_with {
    template <class T>
    void operator()(T *p) const {
        Free(p);
    }
};

template <class T, auto Free>
using owned = std::unique_ptr<T, free_with<Free>>;

inline void free_mem(void *p) { VNR_free(p); }

}  // namespace vnr

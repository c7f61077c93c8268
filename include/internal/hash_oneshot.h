// The one-shot form of a low-level digest: a local state is initialised
// (a failure gives null), fed once, finished into the output and wiped.
// Called without an output buffer, the one-shots write to their own buffer
// in the opener's area.
#pragma once

#include "dravik/crypto.h"

#include <cstddef>

template <class Ctx, class Data, int (*Init)(Ctx *), int (*Update)(Ctx *, const Data *, size_t),
          int (*Final)(unsigned char *, Ctx *)>
unsigned char *vnr_hash_oneshot(const void *data, size_t len, unsigned char *md, unsigned char *own_buffer) {
    if (md == nullptr) md = own_buffer;
    Ctx c;
    if (!Init(&c)) return nullptr;
    Update(&c, static_cast<const Data *>(data), len);
    Final(md, &c);
    VELNOR_wipe(&c, sizeof c);
    return md;
}

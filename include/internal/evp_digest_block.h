// Per-opener state of the digest front end: the one-shot of the built-in
// SHA-1 and SHA-2 digests on a state on the stack, which the digests'
// provider hands over in the base step of the start-up (internal/shake_md.h).
#pragma once

#include "dravik/evp.h"

#include <stddef.h>

using vnr_md_oneshot_fn = int (*)(const EVP_MD *md, const void *in, size_t len, unsigned char *out, size_t *outl);

struct vnr_evp_digest_block {
    vnr_md_oneshot_fn builtin_oneshot = nullptr;
};

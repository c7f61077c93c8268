// The random source handed to nettle's generators in the benchmarks: the
// system's getrandom().
#pragma once

#include <sys/random.h>

#include <cstddef>
#include <cstdint>

namespace vnrbench {

inline void nettle_random(void *, size_t length, uint8_t *dst) {
    while (length) {
        ssize_t got = getrandom(dst, length, 0);
        if (got <= 0) continue;
        dst += got;
        length -= static_cast<size_t>(got);
    }
}

}  // namespace vnrbench

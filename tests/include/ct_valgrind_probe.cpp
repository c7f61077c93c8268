// Runs under valgrind's memcheck with a secret key marked: "ct" mode drives
// the constant-time helpers over it and must draw no report; "branch" mode
// branches on a secret byte and must be reported, which shows the marking
// reaches memcheck.
#include "internal/ct.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    unsigned char key[16], other[16];
    for (unsigned i = 0; i < sizeof key; i++) key[i] = other[i] = static_cast<unsigned char>(i);
    vnr::ct::secret(key, sizeof key);
    unsigned result;
    if (std::strcmp(argv[1], "branch") == 0) {
        result = key[3] == 3 ? 1u : 2u;
        if (key[5] == 5) result += 4;
    } else {
        static const unsigned table[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        unsigned m = vnr::ct::mask_eq(static_cast<unsigned>(key[3]), 3u);
        result = vnr::ct::select(m, 1u, 2u);
        result += vnr::ct::mask_equal_bytes(key, other, sizeof key) & 4u;
        result += vnr::ct::mask_lt(static_cast<unsigned>(key[1]), static_cast<unsigned>(key[2])) & 8u;
        result += vnr::ct::lookup(table, 16, key[7]) << 4;
        unsigned char copy[16] = {};
        vnr::ct::copy_if(vnr::ct::mask_nonzero(static_cast<unsigned>(key[1])), copy, key, sizeof copy);
        result += vnr::ct::declassify(static_cast<unsigned>(copy[15])) << 8;
    }
    result = vnr::ct::declassify(result);
    std::printf("result %u\n", result);
    return 0;
}

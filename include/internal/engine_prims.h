// The RC4 and SHA-1 cores that the software engine's test cipher and test
// digest run on (SHA-1 is the hash core's own).
#pragma once

#include "dravik/sha.h"

#include <cstddef>
#include <cstdint>

struct RC4_KEY {
    unsigned char x, y;
    unsigned char data[256];
};

extern "C" {
void RC4_set_key(RC4_KEY *key, int len, const unsigned char *data);
void RC4_crypt(RC4_KEY *key, size_t len, const unsigned char *indata, unsigned char *outdata);
}

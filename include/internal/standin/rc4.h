// Stand-in for crypto/rc4: the RC4 core that the software engine's test
// ciphers run on (crypto/standin/rc4.cpp).  RC4_KEY's layout is public (the
// engine's cipher records hold one by value), as the cipher core's own
// header will declare it.
#pragma once

#include <cstddef>

struct RC4_KEY {  // public layout
    unsigned char x, y;
    unsigned char data[256];
};

extern "C" {
void RC4_set_key(RC4_KEY *key, int len, const unsigned char *data);
void RC4_crypt(RC4_KEY *key, size_t len, const unsigned char *indata, unsigned char *outdata);
}

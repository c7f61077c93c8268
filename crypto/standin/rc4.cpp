// Stand-in for crypto/rc4 (see internal/standin/rc4.h): RC4 in the plain
// portable form, the keystream of the software engine's test ciphers.
//
// Owner: crypto/rc4/

#include "internal/standin/rc4.h"

extern "C" {

void RC4_set_key(RC4_KEY *key, int len, const unsigned char *data) {
    unsigned char *d = key->data;
    key->x = 0;
    key->y = 0;
    for (int i = 0; i < 256; ++i) d[i] = static_cast<unsigned char>(i);
    if (len <= 0) return;
    unsigned int j = 0;
    for (int i = 0, k = 0; i < 256; ++i) {
        j = (j + d[i] + data[k]) & 0xFF;
        unsigned char t = d[i];
        d[i] = d[j];
        d[j] = t;
        if (++k == len) k = 0;
    }
}

void RC4_crypt(RC4_KEY *key, size_t len, const unsigned char *indata, unsigned char *outdata) {
    unsigned char *d = key->data;
    unsigned int x = key->x, y = key->y;
    for (size_t n = 0; n < len; ++n) {
        x = (x + 1) & 0xFF;
        unsigned char tx = d[x];
        y = (y + tx) & 0xFF;
        unsigned char ty = d[y];
        d[x] = ty;
        d[y] = tx;
        outdata[n] = indata[n] ^ d[(tx + ty) & 0xFF];
    }
    key->x = static_cast<unsigned char>(x);
    key->y = static_cast<unsigned char>(y);
}

}  // extern "C"

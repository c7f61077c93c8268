// RC4: key set-up and the keystream, eight bytes a step while eight
// remain.
//
// Not constant time: the state look-ups are indexed by the key-derived state.

#include "dravik/rc4.h"

#include <cstdint>

extern "C" {

void RC4_set_key(RC4_KEY *key, int len, const unsigned char *data) {
    unsigned char *d = key->data;
    key->x = 0;
    key->y = 0;
    for (int i = 0; i < 256; ++i) d[i] = static_cast<unsigned char>(i);
    // A key of no bytes would make the key index divide by zero (or read
    // before the key); it is refused by leaving the identity permutation.
    if (len <= 0 || data == nullptr) return;
    unsigned j = 0;
    for (int i = 0, k = 0; i < 256; ++i) {
        const unsigned char t = d[i];
        j = (j + t + data[k]) & 0xFF;
        d[i] = d[j];
        d[j] = t;
        if (++k == len) k = 0;
    }
}

void RC4_crypt(RC4_KEY *key, size_t len, const unsigned char *indata, unsigned char *outdata) {
    unsigned char *d = key->data;
    unsigned x = key->x, y = key->y;
    auto step = [&]() -> unsigned char {
        x = (x + 1) & 0xFF;
        const unsigned char tx = d[x];
        y = (y + tx) & 0xFF;
        const unsigned char ty = d[y];
        d[x] = ty;
        d[y] = tx;
        return d[(tx + ty) & 0xFF];
    };
    size_t n = 0;
    for (; len - n >= 8; n += 8) {
        unsigned char ks[8];
        for (auto &b : ks) b = step();
        for (int i = 0; i < 8; ++i) outdata[n + i] = static_cast<unsigned char>(indata[n + i] ^ ks[i]);
    }
    for (; n < len; ++n) outdata[n] = static_cast<unsigned char>(indata[n] ^ step());
    key->x = static_cast<unsigned char>(x);
    key->y = static_cast<unsigned char>(y);
}

const char *RC4_options(void) { return "rc4(char)"; }

}  // extern "C"

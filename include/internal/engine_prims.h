// The RC4 and SHA-1 cores that the software engine's test cipher and test
// digest run on.
#pragma once

#include <cstddef>
#include <cstdint>

struct RC4_KEY {
    unsigned char x, y;
    unsigned char data[256];
};

struct SHA_CTX {
    uint32_t h[5];
    uint32_t Nl, Nh;
    unsigned char data[64];
    uint32_t num;
};

#define SHA_DIGEST_LENGTH 20

extern "C" {
void RC4_set_key(RC4_KEY *key, int len, const unsigned char *data);
void RC4_crypt(RC4_KEY *key, size_t len, const unsigned char *indata, unsigned char *outdata);
int SHA1_Init(SHA_CTX *c);
int SHA1_Update(SHA_CTX *c, const void *data, size_t len);
int SHA1_Final(unsigned char *md, SHA_CTX *c);
}

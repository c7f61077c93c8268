// Stand-in for crypto/sha: the SHA-1 core that the software engine's test
// digest runs on (crypto/standin/sha.cpp).  SHA_CTX's layout is public (the
// engine's digest records hold one by value), as the digest core's own
// header will declare it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA_CTX {  // public layout
    uint32_t h[5];
    uint32_t Nl, Nh;
    unsigned char data[64];
    uint32_t num;
};

#define SHA_DIGEST_LENGTH 20

extern "C" {
int SHA1_Init(SHA_CTX *c);
int SHA1_Update(SHA_CTX *c, const void *data, size_t len);
int SHA1_Final(unsigned char *md, SHA_CTX *c);
}

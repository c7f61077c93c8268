// Stand-in for crypto/sha (see internal/standin/sha.h): SHA-1 (FIPS 180-4)
// in the plain portable form, the software engine's test digest.
//
// Owner: crypto/sha/

#include "internal/standin/sha.h"

#include "dravik/crypto.h"
#include "internal/endian.h"

#include <cstring>

namespace {

using vnr::rotl;

// Folds one 64-byte block at p into the chaining state c->h; it leaves the buffer, fill level and
// bit count to the callers.
void sha1_block(SHA_CTX *c, const unsigned char *p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = vnr::load_be32(p + 4 * i);
    // Each later word depends on words up to 16 places back, so the schedule must be filled in
    // ascending order.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = c->h[0], b = c->h[1], cc = c->h[2], d = c->h[3], e = c->h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & cc) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ cc ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & cc) | (b & d) | (cc & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ cc ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = cc;
        cc = rotl(b, 30);
        b = a;
        a = t;
    }
    // The block's result is added to the previous state, not stored over it; the uint32_t sums
    // wrap modulo 2^32 as SHA-1 requires.
    c->h[0] += a;
    c->h[1] += b;
    c->h[2] += cc;
    c->h[3] += d;
    c->h[4] += e;
    // The first 16 schedule words are the message block itself, so they are not left on the stack.
    VELNOR_wipe(w, sizeof(w));
}

}  // namespace

extern "C" {

int SHA1_Init(SHA_CTX *c) {
    // Also zeroes the fill level and bit count, which SHA1_Update uses before setting them.
    std::memset(c, 0, sizeof(*c));
    c->h[0] = 0x67452301;
    c->h[1] = 0xEFCDAB89;
    c->h[2] = 0x98BADCFE;
    c->h[3] = 0x10325476;
    c->h[4] = 0xC3D2E1F0;
    return 1;
}

int SHA1_Update(SHA_CTX *c, const void *data, size_t len) {
    const auto *p = static_cast<const unsigned char *>(data);
    // The bit count, in two 32-bit words.
    uint64_t bits = (uint64_t(c->Nh) << 32 | c->Nl) + uint64_t(len) * 8;
    c->Nl = static_cast<uint32_t>(bits);
    c->Nh = static_cast<uint32_t>(bits >> 32);
    while (len > 0) {
        size_t take = 64 - c->num;
        if (take > len) take = len;
        std::memcpy(c->data + c->num, p, take);
        c->num += static_cast<uint32_t>(take);
        p += take;
        len -= take;
        // A full block is processed at once, so num is below 64 between calls and SHA1_Final has
        // room for its 0x80 byte.
        if (c->num == 64) {
            sha1_block(c, c->data);
            c->num = 0;
        }
    }
    return 1;
}

int SHA1_Final(unsigned char *md, SHA_CTX *c) {
    uint32_t hi = c->Nh, lo = c->Nl;
    c->data[c->num++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message reaches exactly 56 and fits in one
    // block; a 56-byte one reaches 57, so this block is zero-filled and processed, and the length
    // goes into another.
    if (c->num > 56) {
        std::memset(c->data + c->num, 0, 64 - c->num);
        sha1_block(c, c->data);
        c->num = 0;
    }
    std::memset(c->data + c->num, 0, 56 - c->num);
    // The bit count is stored big-endian, high word first; for a 3-byte message it is 24, so byte
    // 63 is 0x18.
    for (int i = 0; i < 4; ++i) {
        c->data[56 + i] = static_cast<unsigned char>(hi >> (24 - 8 * i));
        c->data[60 + i] = static_cast<unsigned char>(lo >> (24 - 8 * i));
    }
    sha1_block(c, c->data);
    for (int i = 0; i < 5; ++i) {
        md[4 * i] = static_cast<unsigned char>(c->h[i] >> 24);
        md[4 * i + 1] = static_cast<unsigned char>(c->h[i] >> 16);
        md[4 * i + 2] = static_cast<unsigned char>(c->h[i] >> 8);
        md[4 * i + 3] = static_cast<unsigned char>(c->h[i]);
    }
    // The wipe also clears the chaining state, so the context needs SHA1_Init before it can hash
    // again.
    VELNOR_wipe(c, sizeof(*c));
    return 1;
}

}  // extern "C"

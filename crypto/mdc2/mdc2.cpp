// MDC-2 (ISO/IEC 10118-2): two DES instances keyed by the two chaining
// halves, their right halves exchanged after each block.
//
// Not constant time: the message keys DES, whose rounds are table look-ups
// (des_local.h).

#include "dravik/mdc2.h"

#include "dravik/crypto.h"
#include "dravik/des.h"
#include "internal/area.h"
#include "internal/endian.h"

#include <cstring>

namespace {

using vnr::load_le32;
using vnr::store_le32;

// Computes the MDC-2 digest by using the chaining halves h and hh as DES keys for every message
// block. Update gathers input in data until a block is full and runs whole blocks straight from
// the caller's memory; Final pads what is left and writes h followed by hh. Between calls num
// counts the waiting bytes and stays below MDC2_BLOCK.
void mdc2_body(MDC2_CTX *c, const unsigned char *in, size_t len) {
    DES_KEY ks;
    for (size_t i = 0; i + MDC2_BLOCK <= len; i += MDC2_BLOCK) {
        const uint32_t m0 = load_le32(in + i), m1 = load_le32(in + i + 4);
        // Bits 6 and 5 are forced to 10 in h and to 01 in hh, so the two keys always differ. The
        // starting bytes 0x52 and 0x25 already have this form.
        c->h[0] = static_cast<unsigned char>((c->h[0] & 0x9F) | 0x40);
        c->hh[0] = static_cast<unsigned char>((c->hh[0] & 0x9F) | 0x20);
        DES_LONG a[2] = {m0, m1}, b[2] = {m0, m1};
        // Parity comes after the forced bits, which may have changed it.
        DES_set_odd_parity(c->h);
        DES_set_key_unchecked(c->h, &ks);
        DES_encrypt1(a, &ks, DES_ENCRYPT);
        DES_set_odd_parity(c->hh);
        DES_set_key_unchecked(c->hh, &ks);
        DES_encrypt1(b, &ks, DES_ENCRYPT);
        // Both encryptions are finished by now, so the keys may be overwritten; the right halves
        // b[1] and a[1] cross over here.
        store_le32(c->h, m0 ^ a[0]);
        store_le32(c->h + 4, m1 ^ b[1]);
        store_le32(c->hh, m0 ^ b[0]);
        store_le32(c->hh + 4, m1 ^ a[1]);
    }
    VELNOR_wipe(&ks, sizeof ks);
}

}  // namespace

extern "C" {

int MDC2_Init(MDC2_CTX *c) {
    c->num = 0;
    c->pad_type = 1;
    std::memset(c->h, 0x52, MDC2_BLOCK);
    std::memset(c->hh, 0x25, MDC2_BLOCK);
    return 1;
}

int MDC2_Update(MDC2_CTX *c, const unsigned char *in, size_t len) {
    if (c->num != 0) {
        const size_t need = MDC2_BLOCK - c->num;
        if (len < need) {
            std::memcpy(c->data + c->num, in, len);
            c->num += static_cast<unsigned int>(len);
            return 1;
        }
        std::memcpy(c->data + c->num, in, need);
        c->num = 0;
        mdc2_body(c, c->data, MDC2_BLOCK);
        in += need;
        len -= need;
    }
    // The mask needs MDC2_BLOCK to be a power of two. With blocks of 8, 13 bytes give whole = 8
    // and rest = 5.
    const size_t whole = len & ~size_t{MDC2_BLOCK - 1};
    if (whole > 0) mdc2_body(c, in, whole);
    const size_t rest = len - whole;
    if (rest > 0) std::memcpy(c->data, in + whole, rest);
    c->num = static_cast<unsigned int>(rest);
    return 1;
}

int MDC2_Final(unsigned char *md, MDC2_CTX *c) {
    unsigned int i = c->num;
    // Type 2 always adds a block, even when nothing is waiting. Otherwise only a partial block is
    // zero-filled, so an empty message yields the starting values themselves.
    if (c->pad_type == 2) {
        c->data[i++] = 0x80;
        std::memset(c->data + i, 0, MDC2_BLOCK - i);
        mdc2_body(c, c->data, MDC2_BLOCK);
    } else if (i > 0) {
        std::memset(c->data + i, 0, MDC2_BLOCK - i);
        mdc2_body(c, c->data, MDC2_BLOCK);
    }
    std::memcpy(md, c->h, MDC2_BLOCK);
    std::memcpy(md + MDC2_BLOCK, c->hh, MDC2_BLOCK);
    return 1;
}

unsigned char *MDC2(const unsigned char *d, size_t n, unsigned char *md) {
    // The shared buffer is overwritten by the next call without md.
    if (md == nullptr) md = vnr_g().hash.mdc2_md;
    MDC2_CTX c;
    if (!MDC2_Init(&c)) return nullptr;
    MDC2_Update(&c, d, n);
    MDC2_Final(md, &c);
    VELNOR_wipe(&c, sizeof c);
    return md;
}

}  // extern "C"

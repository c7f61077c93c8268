// What the legacy provider ciphers share: an algorithm context that begins
// with PROV_CIPHER_CTX, its copy, and the cipher steps that feed a core's
// own mode functions in pieces of at most 2^30 bytes (the cores count in
// a signed 32-bit length).
#pragma once

#include "ciphercommon.h"
#include "internal/block64.h"

#include <cstring>

namespace vnr_legacy {

using vnr::block64::in_pieces;

// A whole copy with the key-schedule pointer re-pointed at the copy's own
// record.
template <class Ctx>
void copyctx(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src) {
    std::memcpy(dst, src, sizeof(Ctx));
    reinterpret_cast<Ctx *>(dst)->base.ks = &reinterpret_cast<Ctx *>(dst)->ks;
}

template <class Ctx>
Ctx *as(PROV_CIPHER_CTX *c) {
    return reinterpret_cast<Ctx *>(c);
}

// The steps over a traits type T with ecb, cbc, ofb and cfb calls into the
// core and the block size.
template <class T>
int step_cbc(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    auto *c = as<typename T::Ctx>(dat);
    in_pieces(in, out, len, [&](const unsigned char *i, unsigned char *o, long n) { T::cbc(c, i, o, n, dat->iv, dat->enc); });
    return 1;
}

template <class T>
int step_ecb(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    auto *c = as<typename T::Ctx>(dat);
    const size_t bs = dat->blocksize;
    if (len < bs) return 1;
    for (size_t i = 0; i <= len - bs; i += bs) T::ecb(c, in + i, out + i, dat->enc);
    return 1;
}

template <class T>
int step_ofb(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    auto *c = as<typename T::Ctx>(dat);
    int num = static_cast<int>(dat->num);
    in_pieces(in, out, len, [&](const unsigned char *i, unsigned char *o, long n) { T::ofb(c, i, o, n, dat->iv, &num); });
    dat->num = static_cast<unsigned int>(num);
    return num >= 0;  // a position outside the block is refused by the mode
}

template <class T>
int step_cfb(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    auto *c = as<typename T::Ctx>(dat);
    int num = static_cast<int>(dat->num);
    in_pieces(in, out, len,
              [&](const unsigned char *i, unsigned char *o, long n) { T::cfb(c, i, o, n, dat->iv, &num, dat->enc); });
    dat->num = static_cast<unsigned int>(num);
    return num >= 0;  // a position outside the block is refused by the mode
}

template <class Ctx>
void freectx(void *vctx) {
    vnr_cipher_freectx<Ctx>(vctx);
}

template <class Ctx>
void *dupctx(void *vctx) {
    return vnr_cipher_dupctx<Ctx>(vctx);
}

// A zeroed context set up with the member's constants, its key-schedule
// pointer at its own record.
template <class Ctx>
Ctx *newctx(void *provctx, size_t kbits, size_t blkbits, size_t ivbits, unsigned int mode, uint64_t flags,
            const PROV_CIPHER_HW *hw) {
    Ctx *ctx = static_cast<Ctx *>(vnr_cipher_newctx<Ctx>(provctx, kbits, blkbits, ivbits, mode, flags, hw));
    if (ctx != nullptr) ctx->base.ks = &ctx->ks;
    return ctx;
}

}  // namespace vnr_legacy

// The modes shared by the 64-bit block ciphers (DES and triple DES,
// Blowfish, CAST5, IDEA, RC2, RC5): ECB on one block, CBC, CFB-64 and OFB-64
// with a byte position.  A cipher passes its word order and its block
// functions on two words; blocks are loaded and stored byte by byte, so no
// buffer needs alignment, and input and output may be the same buffer.
//
// Constant time: in the key and data.
#pragma once

#include "internal/endian.h"

#include <cstddef>
#include <cstdint>

namespace vnr::block64 {

enum class order { big, little };

template <order O>
inline void load(const unsigned char *p, uint32_t d[2]) {
    for (int w = 0; w < 2; ++w, p += 4) d[w] = O == order::big ? load_be32(p) : load_le32(p);
}

template <order O>
inline void store(const uint32_t d[2], unsigned char *p) {
    for (int w = 0; w < 2; ++w, p += 4) {
        if constexpr (O == order::big)
            store_be32(p, d[w]);
        else
            store_le32(p, d[w]);
    }
}

// The first n (1 to 7) bytes of p as a block whose other bytes are zero.
template <order O>
inline void load_partial(const unsigned char *p, size_t n, uint32_t d[2]) {
    unsigned char b[8] = {0};
    for (size_t i = 0; i < n; ++i) b[i] = p[i];
    load<O>(b, d);
}

template <order O>
inline void store_partial(const uint32_t d[2], unsigned char *p, size_t n) {
    unsigned char b[8];
    store<O>(d, b);
    for (size_t i = 0; i < n; ++i) p[i] = b[i];
}

template <order O, class F>
inline void ecb(const unsigned char *in, unsigned char *out, F &&f) {
    uint32_t d[2];
    load<O>(in, d);
    f(d);
    store<O>(d, out);
}

// CBC: a final piece of 1 to 7 bytes is zero-padded and stored whole when
// encrypting; when decrypting a whole block is read for it and only its
// bytes are stored.  The chaining value goes back into the IV when
// update_iv is set.
template <order O, class E, class D>
inline void cbc(const unsigned char *in, unsigned char *out, long length, unsigned char *ivec, int enc,
                bool update_iv, E &&encrypt, D &&decrypt) {
    uint32_t r[2], d[2];
    load<O>(ivec, r);
    long l = length;
    if (enc) {
        for (; l >= 8; l -= 8, in += 8, out += 8) {
            load<O>(in, d);
            d[0] ^= r[0];
            d[1] ^= r[1];
            encrypt(d);
            store<O>(d, out);
            r[0] = d[0];
            r[1] = d[1];
        }
        if (l > 0) {
            load_partial<O>(in, static_cast<size_t>(l), d);
            d[0] ^= r[0];
            d[1] ^= r[1];
            encrypt(d);
            store<O>(d, out);
            r[0] = d[0];
            r[1] = d[1];
        }
    } else {
        for (; l > 0; l -= 8, in += 8, out += 8) {
            uint32_t c[2];
            load<O>(in, c);
            d[0] = c[0];
            d[1] = c[1];
            decrypt(d);
            d[0] ^= r[0];
            d[1] ^= r[1];
            if (l >= 8)
                store<O>(d, out);
            else
                store_partial<O>(d, out, static_cast<size_t>(l));
            r[0] = c[0];
            r[1] = c[1];
        }
    }
    if (update_iv) store<O>(r, ivec);
}

// A position outside the block (0 to 7) marks a broken stream: the mode
// functions then touch nothing and set *num to -1, as the 128-bit modes do.
inline bool position_ok(int *num) {
    if (*num >= 0 && *num < 8) return true;
    *num = -1;
    return false;
}

// CFB-64 with a byte position: the IV always holds the ciphertext block
// being built; a fresh block is made (always by encryption) at position 0.
template <order O, class E>
inline void cfb64(const unsigned char *in, unsigned char *out, long length, unsigned char *ivec, int *num, int enc,
                  E &&encrypt) {
    if (!position_ok(num)) return;
    unsigned int n = static_cast<unsigned int>(*num);
    uint32_t d[2];
    for (long l = 0; l < length; ++l) {
        if (n == 0) {
            load<O>(ivec, d);
            encrypt(d);
            store<O>(d, ivec);
        }
        unsigned char c;
        if (enc) {
            c = static_cast<unsigned char>(in[l] ^ ivec[n]);
            out[l] = c;
        } else {
            c = in[l];
            out[l] = static_cast<unsigned char>(c ^ ivec[n]);
        }
        ivec[n] = c;
        n = (n + 1) & 7;
    }
    *num = static_cast<int>(n);
}

// OFB-64 with a byte position; the IV receives the register only when a
// new keystream block was made during the call.
template <order O, class E>
inline void ofb64(const unsigned char *in, unsigned char *out, long length, unsigned char *ivec, int *num,
                  E &&encrypt) {
    if (!position_ok(num)) return;
    unsigned int n = static_cast<unsigned int>(*num);
    uint32_t v[2];
    unsigned char ks[8];
    load<O>(ivec, v);
    for (int i = 0; i < 8; ++i) ks[i] = ivec[i];
    bool fresh = false;
    for (long l = 0; l < length; ++l) {
        if (n == 0) {
            encrypt(v);
            store<O>(v, ks);
            fresh = true;
        }
        out[l] = static_cast<unsigned char>(in[l] ^ ks[n]);
        n = (n + 1) & 7;
    }
    if (fresh) store<O>(v, ivec);
    *num = static_cast<int>(n);
}

// Calls f(in, out, piece) over len bytes in pieces of at most 2^30 bytes:
// the mode functions count their length in a signed 32-bit long on the
// target, and carry their IV and position from one piece to the next.
template <class F>
inline void in_pieces(const unsigned char *in, unsigned char *out, size_t len, F &&f) {
    constexpr size_t kChunk = size_t{1} << 30;
    while (len > 0) {
        const size_t n = len < kChunk ? len : kChunk;
        f(in, out, static_cast<long>(n));
        in += n;
        out += n;
        len -= n;
    }
}

// The mode calls of a core whose mode functions take the data first, then
// the length, the key schedule, the IV and the position or direction
// (ECB: in, out, schedule, direction), over a state S whose schedule
// KeyOf(s) gives.  Lengths are the pieces of in_pieces.
template <class State, auto KeyOf, auto Ecb, auto Cbc, auto Cfb, auto Ofb>
struct core_modes {
    using S = State;
    static void ecb(S *s, const unsigned char *i, unsigned char *o, int enc) { Ecb(i, o, KeyOf(s), enc); }
    static void cbc(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int enc) {
        Cbc(i, o, n, KeyOf(s), iv, enc);
    }
    static void cfb(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int *num, int enc) {
        Cfb(i, o, n, KeyOf(s), iv, num, enc);
    }
    static void ofb(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int *num) {
        Ofb(i, o, n, KeyOf(s), iv, num);
    }
};

// KeyOf for a state that is the schedule, and for one that holds it as ks.
template <class K>
K *schedule_itself(K *k) {
    return k;
}
template <class S>
auto *schedule_ks(S *s) {
    return &s->ks;
}

// CFB-1 over a CFB segment function of 1 bit: bit k of the input (the
// most significant bit of byte k / 8 first) goes through seg(in, out) as
// the top bit of a byte into the same bit of the output; the output's
// other bits stay as they were.
template <class Seg>
inline void cfb1_bits(size_t bits, unsigned char *out, const unsigned char *in, Seg &&seg) {
    for (size_t k = 0; k < bits; ++k) {
        const unsigned mask = 0x80u >> (k % 8);
        unsigned char c[1] = {static_cast<unsigned char>((in[k / 8] & mask) ? 0x80 : 0)}, d[1];
        seg(c, d);
        out[k / 8] = static_cast<unsigned char>((out[k / 8] & ~mask) | ((d[0] & 0x80) ? mask : 0));
    }
}

// CFB-1 over n bits (in_bits) or n whole bytes.  Bytes go one at a time:
// 8 x n would wrap a 32-bit size_t from 2^29 bytes on.
template <class Seg>
inline void cfb1(size_t n, bool in_bits, unsigned char *out, const unsigned char *in, Seg &&seg) {
    if (in_bits) {
        cfb1_bits(n, out, in, seg);
        return;
    }
    for (size_t i = 0; i < n; ++i) cfb1_bits(8, out + i, in + i, seg);
}

}  // namespace vnr::block64

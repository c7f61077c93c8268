// The DES and triple-DES modes: ECB, CBC (keeping or updating the IV),
// PCBC, CBC with whitening (DESX), CFB and OFB with segments of 1 to 64
// bits, and CFB-64 and OFB-64 with a byte position.
//
// Not constant time: the blocks go through DES's table look-ups (des_local.h);
// the chaining itself is constant time.

#include "des_local.h"
#include "internal/block64.h"

#include <cstring>

namespace b64 = vnr::block64;
using O = b64::order;

namespace {

// Single and triple DES come down here to the same enc and dec pair on two little-endian words, so
// the chaining loops are written once for both. The exported functions wrap their key schedules in
// single, triple or a lambda and hand them to the block64 templates; segmented CFB and OFB, PCBC
// and DESX chain in loops of their own. Both types hold bare pointers, so the schedules must
// outlive the call. The cipher works in place on the words, so a value still needed for chaining
// is copied first.
struct single {
    const DES_KEY *ks;
    void enc(DES_LONG *d) const { DES_encrypt1(d, ks, DES_ENCRYPT); }
    void dec(DES_LONG *d) const { DES_encrypt1(d, ks, DES_DECRYPT); }
};

// Encryption runs k1 forward, k2 backward and k3 forward; decryption undoes this from k3 back to
// k1. With three equal schedules the first two steps cancel and the result is single DES.
struct triple {
    const DES_KEY *k1, *k2, *k3;
    void enc(DES_LONG *d) const { DES_encrypt3(d, k1, k2, k3); }
    void dec(DES_LONG *d) const { DES_decrypt3(d, k1, k2, k3); }
};

template <class C>
void cbc(const unsigned char *in, unsigned char *out, long length, const C &c, unsigned char *ivec, int enc,
         bool update) {
    // Both directions are passed because CBC decryption needs the inverse cipher, unlike CFB and
    // OFB.
    b64::cbc<O::little>(
        in, out, length, ivec, enc, update, [&](DES_LONG *d) { c.enc(d); }, [&](DES_LONG *d) { c.dec(d); });
}

// CFB with segments of numbits (1 to 64): the register moves left by
// numbits in the standard's bit order (most significant bit of byte 0
// first) and takes in the first numbits of each ciphertext segment.
template <class C>
void cfb_segments(const unsigned char *in, unsigned char *out, int numbits, long length, const C &c,
                  unsigned char *ivec, int enc) {
    if (numbits < 1 || numbits > 64) return;
    // A segment takes k whole bytes in the buffers, while the register moves by q bytes and s
    // bits: 12 bits give k = 2, q = 1 and s = 4.
    const size_t k = static_cast<size_t>(numbits + 7) / 8, q = static_cast<size_t>(numbits) / 8;
    const unsigned s = static_cast<unsigned>(numbits) % 8;
    unsigned char v[8];
    std::memcpy(v, ivec, 8);
    // The length counts bytes, and a tail shorter than k is neither read nor written: with 12-bit
    // segments and length 5, two segments are done and the fifth byte of out is left as it was.
    for (long l = length; l >= static_cast<long>(k); l -= static_cast<long>(k), in += k, out += k) {
        DES_LONG d[2];
        b64::load<O::little>(v, d);
        // The forward cipher serves both directions, since its output is only a key stream.
        c.enc(d);
        unsigned char o[8];
        b64::store<O::little>(d, o);
        unsigned char seg[8] = {0};
        for (size_t i = 0; i < k; ++i) {
            // The input byte is read before out is written, so the two buffers may be the same.
            const unsigned char x = in[i], y = static_cast<unsigned char>(x ^ o[i]);
            out[i] = y;
            // The ciphertext is what feeds back: the output when encrypting, the input when
            // decrypting.
            seg[i] = enc ? y : x;
        }
        // The old register and the segment lie side by side, and the new register is the 8 bytes
        // starting numbits into them. For 12 bits, v[7] is w[8] << 4 | w[9] >> 4, so the spare low
        // bits of the segment's second byte stay out.
        unsigned char w[16];
        std::memcpy(w, v, 8);
        std::memcpy(w + 8, seg, 8);
        // Whole-byte shifts need their own case: at 64 bits q is 8, and w[i + q + 1] would run
        // past the end of w at i = 7.
        for (size_t i = 0; i < 8; ++i)
            v[i] = s == 0 ? w[i + q]
                          : static_cast<unsigned char>((w[i + q] << s) | (w[i + q + 1] >> (8 - s)));
    }
    std::memcpy(ivec, v, 8);
}

inline uint64_t to64(const DES_LONG d[2]) { return uint64_t(d[0]) | uint64_t(d[1]) << 32; }
inline void from64(uint64_t v, DES_LONG d[2]) {
    d[0] = static_cast<DES_LONG>(v);
    d[1] = static_cast<DES_LONG>(v >> 32);
}

}  // namespace

extern "C" {

void DES_ecb_encrypt(const unsigned char *input, unsigned char *output, const DES_KEY *ks, int enc) {
    b64::ecb<O::little>(input, output, [&](DES_LONG *d) { DES_encrypt1(d, ks, enc); });
}

void DES_ecb3_encrypt(const unsigned char *input, unsigned char *output, const DES_KEY *ks1, const DES_KEY *ks2,
                      const DES_KEY *ks3, int enc) {
    const triple t{ks1, ks2, ks3};
    b64::ecb<O::little>(input, output, [&](DES_LONG *d) { enc ? t.enc(d) : t.dec(d); });
}

void DES_cbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                     unsigned char *ivec, int enc) {
    // The IV is left unchanged, so a caller splitting a message must carry the last ciphertext
    // block over itself.
    cbc(input, output, length, single{schedule}, ivec, enc, false);
}

void DES_ncbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                      unsigned char *ivec, int enc) {
    cbc(input, output, length, single{schedule}, ivec, enc, true);
}

void DES_ede3_cbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *ks1,
                          const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec, int enc) {
    cbc(input, output, length, triple{ks1, ks2, ks3}, ivec, enc, true);
}

// Each block is chained with the XOR of the previous plaintext and ciphertext. ivec is read but
// not written back, so a second call does not continue the first.
void DES_pcbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                      unsigned char *ivec, int enc) {
    DES_LONG r[2], x[2], y[2];
    b64::load<O::little>(ivec, r);
    for (long l = length; l > 0; l -= 8, input += 8, output += 8) {
        const size_t n = l >= 8 ? 8 : static_cast<size_t>(l);
        if (enc) {
            if (n == 8)
                b64::load<O::little>(input, x);
            else
                b64::load_partial<O::little>(input, n, x);
            y[0] = x[0] ^ r[0];
            y[1] = x[1] ^ r[1];
            DES_encrypt1(y, schedule, DES_ENCRYPT);
            // A short last block still yields 8 bytes: length 13 writes 16, and output must have
            // room for them.
            b64::store<O::little>(y, output);
        } else {
            // Decryption reads a full block even for a short tail, so input must hold the length
            // rounded up to 8; only the n bytes asked for are written.
            b64::load<O::little>(input, y);
            x[0] = y[0];
            x[1] = y[1];
            DES_encrypt1(x, schedule, DES_DECRYPT);
            x[0] ^= r[0];
            x[1] ^= r[1];
            if (n == 8)
                b64::store<O::little>(x, output);
            else
                b64::store_partial<O::little>(x, output, n);
        }
        // In both branches x is now the plaintext and y the ciphertext, so one update serves both.
        r[0] = x[0] ^ y[0];
        r[1] = x[1] ^ y[1];
    }
}

// The ciphertext is E(plaintext ^ chain ^ inw) ^ outw, and decryption peels these off in reverse.
// Short tails behave as in DES_pcbc_encrypt, but the IV is updated.
void DES_xcbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                      unsigned char *ivec, const unsigned char *inw, const unsigned char *outw, int enc) {
    DES_LONG r[2], wi[2], wo[2], d[2];
    b64::load<O::little>(ivec, r);
    b64::load<O::little>(inw, wi);
    b64::load<O::little>(outw, wo);
    for (long l = length; l > 0; l -= 8, input += 8, output += 8) {
        const size_t n = l >= 8 ? 8 : static_cast<size_t>(l);
        if (enc) {
            if (n == 8)
                b64::load<O::little>(input, d);
            else
                b64::load_partial<O::little>(input, n, d);
            d[0] ^= r[0] ^ wi[0];
            d[1] ^= r[1] ^ wi[1];
            DES_encrypt1(d, schedule, DES_ENCRYPT);
            d[0] ^= wo[0];
            d[1] ^= wo[1];
            b64::store<O::little>(d, output);
            // The chain takes the block after the output whitening, which is what the decrypting
            // side reads as y.
            r[0] = d[0];
            r[1] = d[1];
        } else {
            DES_LONG y[2];
            b64::load<O::little>(input, y);
            d[0] = y[0] ^ wo[0];
            d[1] = y[1] ^ wo[1];
            DES_encrypt1(d, schedule, DES_DECRYPT);
            d[0] ^= r[0] ^ wi[0];
            d[1] ^= r[1] ^ wi[1];
            if (n == 8)
                b64::store<O::little>(d, output);
            else
                b64::store_partial<O::little>(d, output, n);
            r[0] = y[0];
            r[1] = y[1];
        }
    }
    b64::store<O::little>(r, ivec);
}

void DES_cfb_encrypt(const unsigned char *in, unsigned char *out, int numbits, long length,
                     const DES_KEY *schedule, unsigned char *ivec, int enc) {
    cfb_segments(in, out, numbits, length, single{schedule}, ivec, enc);
}

void DES_ede3_cfb_encrypt(const unsigned char *in, unsigned char *out, int numbits, long length,
                          const DES_KEY *ks1, const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec,
                          int enc) {
    cfb_segments(in, out, numbits, length, triple{ks1, ks2, ks3}, ivec, enc);
}

void DES_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *schedule,
                       unsigned char *ivec, int *num, int enc) {
    // The cipher direction is fixed at encrypt; enc goes to the template alone.
    b64::cfb64<O::little>(in, out, length, ivec, num, enc, [&](DES_LONG *d) { DES_encrypt1(d, schedule, 1); });
}

void DES_ede3_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *ks1,
                            const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec, int *num, int enc) {
    b64::cfb64<O::little>(in, out, length, ivec, num, enc, [&](DES_LONG *d) { DES_encrypt3(d, ks1, ks2, ks3); });
}

void DES_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *schedule,
                       unsigned char *ivec, int *num) {
    b64::ofb64<O::little>(in, out, length, ivec, num, [&](DES_LONG *d) { DES_encrypt1(d, schedule, 1); });
}

void DES_ede3_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *ks1,
                            const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec, int *num) {
    b64::ofb64<O::little>(in, out, length, ivec, num, [&](DES_LONG *d) { DES_encrypt3(d, ks1, ks2, ks3); });
}

// OFB with segments: blocks taken as 64-bit numbers (word 0 low), the
// segment in the low numbits; the count is a number of segments.  Sizes
// outside 1 to 64 bits change nothing.
void DES_ofb_encrypt(const unsigned char *in, unsigned char *out, int numbits, long length,
                     const DES_KEY *schedule, unsigned char *ivec) {
    if (numbits < 1 || numbits > 64) return;
    const size_t k = static_cast<size_t>(numbits + 7) / 8;
    // 64 bits is a separate case here and in the register update, because shifting a 64-bit value
    // by 64 is undefined.
    const uint64_t mask = numbits == 64 ? ~uint64_t(0) : (uint64_t(1) << numbits) - 1;
    DES_LONG d[2];
    b64::load<O::little>(ivec, d);
    uint64_t v = to64(d);
    // Unlike in DES_cfb_encrypt, length 3 with 12-bit segments means three segments, or 6 bytes.
    for (long n = 0; n < length; ++n, in += k, out += k) {
        DES_LONG t[2];
        from64(v, t);
        DES_encrypt1(t, schedule, DES_ENCRYPT);
        const uint64_t tv = to64(t);
        DES_LONG x[2];
        b64::load_partial<O::little>(in, k, x);
        // The mask clears the spare high bits: at 12 bits, the top four bits of each second output
        // byte are zero.
        const uint64_t y = (to64(x) ^ tv) & mask;
        DES_LONG yw[2];
        from64(y, yw);
        b64::store_partial<O::little>(yw, out, k);
        // The cipher output, not the ciphertext, feeds back: at 12 bits the register drops its low
        // 12 bits and the low 12 of tv enter at bit 52.
        v = numbits == 64 ? tv : (v >> numbits) | (tv << (64 - numbits));
    }
    from64(v, d);
    b64::store<O::little>(d, ivec);
}

}  // extern "C"

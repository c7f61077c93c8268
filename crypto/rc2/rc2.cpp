// RC2 (RFC 2268): the key expansion with the effective-bits reduction, the
// mixing and mashing rounds and the 64-bit modes.
//
// Not constant time: table look-ups indexed by the key (the expansion) and by
// the data (the mashing rounds).

#include "dravik/rc2.h"
#include "internal/block64.h"
#include "internal/mem.h"

#include <cstring>

namespace b64 = vnr::block64;
using O = b64::order;

namespace {

// PITABLE of RFC 2268 section 2.
constexpr uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// Both rotations need x within 16 bits and n from 1 to 15; stray high bits in x would be shifted
// down into the result.
inline uint32_t rol16(uint32_t x, unsigned n) { return ((x << n) | (x >> (16 - n))) & 0xFFFF; }
inline uint32_t ror16(uint32_t x, unsigned n) { return ((x >> n) | (x << (16 - n))) & 0xFFFF; }

constexpr unsigned kRot[4] = {1, 2, 3, 5};
constexpr unsigned char kZeroKey[1] = {0};

// Encrypts one block in place, held as four 16-bit words with the low half of d[0] first. The 5 +
// 6 + 5 mixing rounds take four key words each, so j runs through all 64 words of the schedule
// exactly once.
void encrypt_words(uint32_t d[2], const RC2_KEY *key) {
    const RC2_INT *k = key->data;
    uint32_t r[4] = {d[0] & 0xFFFF, d[0] >> 16, d[1] & 0xFFFF, d[1] >> 16};
    int j = 0;
    auto mix = [&]() {
        for (int i = 0; i < 4; ++i) {
            const uint32_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
            // Each word is mixed with the three before it, counted cyclically, and words changed
            // earlier in the same round are used in their new form. The sum can pass 16 bits, so
            // it is masked before the rotation.
            r[i] = rol16((r[i] + k[j++] + (a & b) + (~a & c)) & 0xFFFF, kRot[i]);
        }
    };
    auto mash = [&]() {
        // The low six bits of the preceding word choose the key word: 0x1234 & 63 is 52, so k[52]
        // is added. Mashing does not advance j.
        for (int i = 0; i < 4; ++i) r[i] = (r[i] + k[r[(i + 3) & 3] & 63]) & 0xFFFF;
    };
    for (int n = 0; n < 5; ++n) mix();
    mash();
    for (int n = 0; n < 6; ++n) mix();
    mash();
    for (int n = 0; n < 5; ++n) mix();
    d[0] = r[0] | r[1] << 16;
    d[1] = r[2] | r[3] << 16;
}

// Undoes encrypt_words by running its rounds, its words and its key index backwards. The 5, 6, 5
// grouping reads the same both ways, so the two mashing rounds fall in the same places.
void decrypt_words(uint32_t d[2], const RC2_KEY *key) {
    const RC2_INT *k = key->data;
    uint32_t r[4] = {d[0] & 0xFFFF, d[0] >> 16, d[1] & 0xFFFF, d[1] >> 16};
    int j = 63;
    auto rmix = [&]() {
        for (int i = 3; i >= 0; --i) {
            const uint32_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
            // The rotation came last in encryption, so it is undone first. Going from word 3 down
            // to 0 means that a, b and c hold the very values encryption used for this word.
            // Subtraction may wrap below zero, and the mask brings it back to 16 bits.
            r[i] = (ror16(r[i], kRot[i]) - k[j--] - (a & b) - (~a & c)) & 0xFFFF;
        }
    };
    auto rmash = [&]() {
        for (int i = 3; i >= 0; --i) r[i] = (r[i] - k[r[(i + 3) & 3] & 63]) & 0xFFFF;
    };
    for (int n = 0; n < 5; ++n) rmix();
    rmash();
    for (int n = 0; n < 6; ++n) rmix();
    rmash();
    for (int n = 0; n < 5; ++n) rmix();
    d[0] = r[0] | r[1] << 16;
    d[1] = r[2] | r[3] << 16;
}

}  // namespace

extern "C" {

// Fills all 64 key words from 1 to 128 key bytes. The value of bits changes the schedule even for
// the same key bytes, so both sides must use the same one.
void RC2_set_key(RC2_KEY *key, int len, const unsigned char *data, int bits) {
    unsigned char l[128];  // the expanded key: wiped on return
    vnr_wipe_guard wipe(l, sizeof l);
    // A key of no bytes would start the expansion from the byte before the
    // record; it is taken as a single zero byte instead.
    if (len < 1 || data == nullptr) {
        len = 1;
        data = kZeroKey;
    }
    if (len > 128) len = 128;
    // Out-of-range values select 1024 bits. Then t8 is 128 and tm is 0xFF, so the reduction below
    // only substitutes l[0] and its loop does not run.
    if (bits <= 0 || bits > 1024) bits = 1024;
    std::memcpy(l, data, static_cast<size_t>(len));
    // Each new byte comes from the one before it and the one len back: for a 5-byte key, l[5] is
    // looked up from l[4] + l[0].
    for (int i = len; i < 128; ++i) l[i] = kPiTable[(l[i - 1] + l[i - len]) & 0xFF];
    const int t8 = (bits + 7) / 8;
    // Keeps only the bits that count in the top effective byte. For 63 bits, t8 is 8 and the mask
    // is 0x7F; for 40 bits, t8 is 5 and the mask is 0xFF.
    const unsigned tm = 0xFFu >> (8 * t8 - bits);
    l[128 - t8] = kPiTable[l[128 - t8] & tm];
    // Must run downwards, since every byte is built from two later ones. For 40 bits, l[122] comes
    // from l[123] ^ l[127], so the whole schedule depends only on the last five bytes, after
    // masking.
    for (int i = 127 - t8; i >= 0; --i) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
    // Pairs of bytes become 16-bit words, low byte first.
    for (int i = 63; i >= 0; --i) key->data[i] = RC2_INT(l[2 * i]) | RC2_INT(l[2 * i + 1]) << 8;
}

// Works in place on two 32-bit words, not on bytes; the byte order is the caller's concern here,
// unlike in the mode functions below.
void RC2_encrypt(RC2_INT *data, RC2_KEY *key) { encrypt_words(data, key); }

void RC2_decrypt(RC2_INT *data, RC2_KEY *key) { decrypt_words(data, key); }

void RC2_ecb_encrypt(const unsigned char *in, unsigned char *out, RC2_KEY *key, int enc) {
    b64::ecb<O::little>(in, out, [&](uint32_t *d) { enc ? encrypt_words(d, key) : decrypt_words(d, key); });
}

void RC2_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, RC2_KEY *ks, unsigned char *iv,
                     int enc) {
    // Both directions are handed over because CBC decryption needs the inverse cipher.
    b64::cbc<O::little>(
        in, out, length, iv, enc, true, [&](uint32_t *d) { encrypt_words(d, ks); },
        [&](uint32_t *d) { decrypt_words(d, ks); });
}

void RC2_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC2_KEY *schedule,
                       unsigned char *ivec, int *num, int enc) {
    // CFB runs the block cipher forwards for decryption too, so decrypt_words has no part here.
    b64::cfb64<O::little>(in, out, length, ivec, num, enc, [&](uint32_t *d) { encrypt_words(d, schedule); });
}

void RC2_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC2_KEY *schedule,
                       unsigned char *ivec, int *num) {
    // OFB only XORs a keystream onto the data, so the same call encrypts and decrypts and there is
    // no enc argument.
    b64::ofb64<O::little>(in, out, length, ivec, num, [&](uint32_t *d) { encrypt_words(d, schedule); });
}

}  // extern "C"

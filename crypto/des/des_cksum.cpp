// The DES checksums (CBC-MAC and the quadratic checksum), string-to-key
// and the traditional crypt(3) password hash.
//
// Not constant time: DES's table look-ups (des_local.h) indexed by key and
// data; the salt of crypt(3) is public.

#include "des_local.h"
#include "internal/area.h"
#include "internal/block64.h"

#include "dravik/crypto.h"

#include <cstring>

using namespace vnr_des;
namespace b64 = vnr::block64;
using O = b64::order;

namespace {

DES_LONG cbc_mac(const unsigned char *in, unsigned char *out, long length, const DES_KEY *ks,
                 const unsigned char *ivec) {
    DES_LONG v[2], d[2];
    b64::load<O::little>(ivec, v);
    for (long l = length; l > 0; l -= 8, in += 8) {
        b64::load_partial<O::little>(in, l >= 8 ? 8 : static_cast<size_t>(l), d);
        v[0] ^= d[0];
        v[1] ^= d[1];
        DES_encrypt1(v, ks, DES_ENCRYPT);
    }
    unsigned char mac[8];
    b64::store<O::little>(v, mac);
    if (out != nullptr) std::memcpy(out, mac, sizeof mac);
    // Output bytes 4 to 7 read most significant first.
    return vnr::load_be32(mac + 4);
}

unsigned char reverse_bits(unsigned char j) {
    j = static_cast<unsigned char>(((j & 0xF0) >> 4) | ((j & 0x0F) << 4));
    j = static_cast<unsigned char>(((j & 0xCC) >> 2) | ((j & 0x33) << 2));
    return static_cast<unsigned char>(((j & 0xAA) >> 1) | ((j & 0x55) << 1));
}

// The salt value of a character code (1 to 127): '.' '/' '0'-'9' 'A'-'Z'
// 'a'-'z' give 0 to 63; other codes fall where the three ranges put them.
unsigned salt_value(unsigned k) {
    if (k <= 57) return (k - 46) & 0xFF;
    if (k <= 90) return (k - 53) & 0xFF;
    return (k - 59) & 0xFF;
}

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// F with the salt: the bits set in E0 exchange bits i and i + 16 of the
// half before the round key of S-boxes 1 and 5 is added, those in E1 the
// bits of S-boxes 2 and 6.
inline uint32_t salted_f(uint32_t x, const DES_LONG *k, uint32_t e0, uint32_t e1) {
    const uint32_t m = x ^ (x >> 16), a = m & e0, b = m & e1;
    return sp_lookup(x ^ a ^ (a << 16) ^ k[0], rotr(x ^ b ^ (b << 16) ^ k[1], 4));
}

}  // namespace

extern "C" {

DES_LONG DES_cbc_cksum(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                       const unsigned char *ivec) {
    return cbc_mac(input, output, length, schedule, ivec);
}

DES_LONG DES_quad_cksum(const unsigned char *input, DES_LONG *output, long length, int out_count,
                        const unsigned char *seed) {
    DES_LONG z0 = vnr::load_le32(seed), z1 = vnr::load_le32(seed + 4);
    const int passes = out_count < 1 ? 1 : out_count > 4 ? 4 : out_count;
    for (int p = 0; p < passes; ++p) {
        const unsigned char *cp = input;
        for (long l = length; l > 0;) {
            DES_LONG c;
            if (l > 1) {
                c = vnr::load_le16(cp);
                cp += 2;
                l -= 2;
            } else {
                c = *cp++;
                l--;
            }
            const DES_LONG t0 = c + z0, t1 = z1;
            z0 = (DES_LONG(t0 * t0) + DES_LONG(t1 * t1)) % 0x7FFFFFFFu;
            z1 = DES_LONG(t0 * DES_LONG(t1 + 83653421u)) % 0x7FFFFFFFu;
        }
        if (output != nullptr) {
            *output++ = z0;
            *output++ = z1;
        }
    }
    return z0;
}

void DES_string_to_key(const char *str, unsigned char *key) {
    std::memset(key, 0, 8);
    const size_t n = std::strlen(str);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char j = static_cast<unsigned char>(str[i]);
        if ((i % 16) < 8)
            key[i % 8] ^= static_cast<unsigned char>(j << 1);
        else
            key[7 - (i % 8)] ^= reverse_bits(j);
    }
    DES_set_odd_parity(key);
    DES_KEY ks;
    DES_set_key_unchecked(key, &ks);
    cbc_mac(reinterpret_cast<const unsigned char *>(str), key, static_cast<long>(n), &ks, key);
    VELNOR_wipe(&ks, sizeof ks);
    DES_set_odd_parity(key);
}

void DES_string_to_2keys(const char *str, unsigned char *key1, unsigned char *key2) {
    std::memset(key1, 0, 8);
    std::memset(key2, 0, 8);
    const size_t n = std::strlen(str);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char j = static_cast<unsigned char>(str[i]);
        unsigned char *target = (i % 16) < 8 ? key1 : key2;
        if ((i % 32) < 16)
            target[i % 8] ^= static_cast<unsigned char>(j << 1);
        else
            target[7 - (i % 8)] ^= reverse_bits(j);
    }
    if (n <= 8) std::memcpy(key2, key1, 8);
    DES_set_odd_parity(key1);
    DES_set_odd_parity(key2);
    DES_KEY ks;
    DES_set_key_unchecked(key1, &ks);
    cbc_mac(reinterpret_cast<const unsigned char *>(str), key1, static_cast<long>(n), &ks, key1);
    DES_set_key_unchecked(key2, &ks);
    cbc_mac(reinterpret_cast<const unsigned char *>(str), key2, static_cast<long>(n), &ks, key2);
    VELNOR_wipe(&ks, sizeof ks);
    DES_set_odd_parity(key1);
    DES_set_odd_parity(key2);
}

char *DES_fcrypt(const char *buf, const char *salt, char *ret) {
    const unsigned s0 = static_cast<unsigned char>(salt[0]);
    ret[0] = static_cast<char>(s0);
    if (s0 == 0 || s0 >= 0x80) return nullptr;
    const unsigned s1 = static_cast<unsigned char>(salt[1]);
    ret[1] = static_cast<char>(s1);
    if (s1 == 0 || s1 >= 0x80) return nullptr;
    const uint32_t e0 = salt_value(s0) << 2, e1 = salt_value(s1) << 6;

    unsigned char key[8] = {0};
    for (int i = 0; i < 8 && buf[i] != 0; ++i) key[i] = static_cast<unsigned char>(buf[i] << 1);
    DES_KEY ks;
    DES_set_key_unchecked(key, &ks);

    // 25 salted encryptions of the zero block; the final and initial
    // permutations between two of them cancel, and IP of zero is zero.
    uint32_t r = 0, l = 0;
    for (int n = 0; n < 25; ++n) {
        for (int i = 0; i < 16; i += 2) {
            l ^= salted_f(r, ks.ks[i], e0, e1);
            r ^= salted_f(l, ks.ks[i + 1], e0, e1);
        }
        const uint32_t t = l;
        l = r;
        r = t;
    }
    // Undo the last exchange: the block function leaves (l, r) as its
    // pre-output block.
    {
        const uint32_t t = l;
        l = r;
        r = t;
    }
    r = rotr(r, 3);
    l = rotr(l, 3);
    final_perm(r, l);
    const DES_LONG out[2] = {l, r};
    unsigned char b[9];
    b64::store<O::little>(out, b);
    b[8] = 0;

    unsigned bit = 0;
    for (int i = 2; i < 13; ++i) {
        unsigned c = 0;
        for (int j = 0; j < 6; ++j, ++bit) c = (c << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        ret[i] = kAlphabet[c];
    }
    ret[13] = 0;
    VELNOR_wipe(&ks, sizeof ks);
    VELNOR_wipe(key, sizeof key);
    return ret;
}

char *DES_crypt(const char *buf, const char *salt) { return DES_fcrypt(buf, salt, vnr_g().cipher.des_crypt); }

}  // extern "C"

// Helpers of the GCM and CCM mode tests: AES keys on each code path, stream
// functions over an AES block function, and the pieces a message is cut
// into.
#pragma once

#include "../aes/aes_paths.h"

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "internal/endian.h"

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vnrtest::aead {

using vnrtest::aes::bytes;

// An AES encryption key on one code path, with the block function that
// goes with it.
inline void aes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                      const unsigned char ivec[16]);

// An AES encryption key on one code path, with the block function and the
// 32-bit counter function that go with it (the path's own, the one below
// for the portable path, or none: the modes then use the block function),
// and the path's whole-block GCM step if it has one.
struct AesKey {
    AesKey(const vnr_aes_impl *impl, const bytes &k)
        : block(impl->encrypt),
          ctr(impl->ctr ? impl->ctr : impl == vnr_aes_impl_integer() ? aes_ctr32 : nullptr),
          gcm(impl->gcm) {
        EXPECT_EQ(0, impl->set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &key));
    }
    AES_KEY key;
    block128_f block;
    ctr128_f ctr;
    const vnr_gcm_bulk *gcm;
};

// The 32-bit counter function the GCM and CTR modes take, built on the
// portable path's block function (counting in the last four bytes only).
inline void aes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                      const unsigned char ivec[16]) {
    unsigned char ctr[16], ks[16];
    std::memcpy(ctr, ivec, 16);
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        AES_encrypt(ctr, ks, static_cast<const AES_KEY *>(key));
        for (int i = 0; i < 16; ++i) out[i] = in[i] ^ ks[i];
        vnr::store_be32(ctr + 12, vnr::load_be32(ctr + 12) + 1);
    }
}

// CCM's counter encryption with the CBC-MAC over the plaintext, for whole
// blocks; leaves the counter block as it was.
template <bool Enc>
void aes_ccm64(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
               const unsigned char ivec[16], unsigned char cmac[16]) {
    unsigned char ctr[16], ks[16];
    std::memcpy(ctr, ivec, 16);
    auto *k = static_cast<const AES_KEY *>(key);
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        unsigned char p[16];
        AES_encrypt(ctr, ks, k);
        for (int i = 0; i < 16; ++i) p[i] = Enc ? in[i] : static_cast<unsigned char>(in[i] ^ ks[i]);
        for (int i = 0; i < 16; ++i) cmac[i] ^= p[i];
        AES_encrypt(cmac, cmac, k);
        for (int i = 0; i < 16; ++i) out[i] = Enc ? static_cast<unsigned char>(in[i] ^ ks[i]) : p[i];
        vnr::store_be64(ctr + 8, vnr::load_be64(ctr + 8) + 1);
    }
}

// Cut points of n bytes into random pieces (the pieces' ends, ascending,
// the last one n).
inline std::vector<size_t> cuts(std::mt19937 &rng, size_t n) {
    std::vector<size_t> c;
    for (size_t at = 0; at < n;) {
        at += 1 + rng() % (n - at < 80 ? n - at : 80);
        c.push_back(at);
    }
    if (c.empty()) c.push_back(0);
    return c;
}

// Two random cut points of n bytes (three pieces, any of them possibly
// empty), so that long pieces reach the whole-block steps.
inline std::vector<size_t> split(std::mt19937 &rng, size_t n) {
    size_t a = rng() % (n + 1), b = rng() % (n + 1);
    if (a > b) std::swap(a, b);
    return {a, b, n};
}

// Runs f(offset, length) over the pieces.
template <class F>
void in_pieces(const std::vector<size_t> &ends, F f) {
    size_t from = 0;
    for (size_t e : ends) {
        f(from, e - from);
        from = e;
    }
}

// The tag length of a Botan group name such as "AES-128/GCM(12)"
// (default 16), and the key size "AES-192/..." names.
inline size_t group_tag_length(const std::string &group) {
    const auto open = group.find('(');
    return open == std::string::npos ? 16 : std::stoul(group.substr(open + 1));
}

}  // namespace vnrtest::aead

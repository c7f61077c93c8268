// CCM's independent blocks side by side with AES-NI (x86-64, built with
// -maes -mssse3): see ccm_x86.h.
//
// Constant time: in the key and data.

#include "ccm_x86.h"

#include "../aes/aesni_x86.h"

namespace {

template <int N>
void encrypt_n(const void *key, unsigned char *(&b)[N]) {
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = vnr::aesni::load(b[i]);
    vnr::aesni::crypt_n<false, N>(s, vnr::aesni::round_keys(key), vnr::aesni::rounds(key));
    for (int i = 0; i < N; ++i) vnr::aesni::store(b[i], s[i]);
}

}  // namespace

void vnr_ccm_aesni_encrypt2(const void *key, unsigned char a[16], unsigned char b[16]) {
    unsigned char *blocks[2] = {a, b};
    encrypt_n(key, blocks);
}

void vnr_ccm_aesni_encrypt3(const void *key, unsigned char a[16], unsigned char b[16], unsigned char c[16]) {
    unsigned char *blocks[3] = {a, b, c};
    encrypt_n(key, blocks);
}

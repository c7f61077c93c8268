// The GB/T 17964 variant of XTS (SM4-XTS in its default standard), beside
// the IEEE form CRYPTO_xts128_encrypt of the public modes.
#pragma once

#include "dravik/modes.h"
#include "internal/aes.h"

// As CRYPTO_xts128_encrypt, with the tweak multiplied by x in the reflected
// bit order: 0, or -1 when len is below 16.
int vnr_crypto_xts128gb_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *inp,
                                unsigned char *out, size_t len, int enc);

// The AES-XTS schedules from a key of two halves of half bytes each, on the
// code path the capability word chooses: the data key in the direction of
// the operation, the tweak key always encrypting.  Sets both block
// functions and the data-key pointer; the tweak-key pointer is the
// caller's to set.  Returns the path's bulk form of IEEE XTS in that
// direction over the two schedules, or NULL; the path itself into *chosen
// where asked (its two-step form goes with these schedules).
inline vnr_aes_xts_f vnr_aes_xts_schedule(XTS128_CONTEXT *xts, AES_KEY *data, AES_KEY *tweak, const unsigned char *key,
                                 size_t half, int enc, const vnr_aes_impl **chosen = nullptr) {
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    if (chosen != nullptr) *chosen = impl;
    const int bits = static_cast<int>(half * 8);
    if (enc) {
        impl->set_encrypt_key(key, bits, data);
        xts->block1 = impl->encrypt;
    } else {
        impl->set_decrypt_key(key, bits, data);
        xts->block1 = impl->decrypt;
    }
    impl->set_encrypt_key(key + half, bits, tweak);
    xts->block2 = impl->encrypt;
    xts->key1 = data;
    return enc ? impl->xts_encrypt : impl->xts_decrypt;
}

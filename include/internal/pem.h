// Inside the library: the key-type name in a traditional key or parameters
// label ("RSA PRIVATE KEY", "EC PARAMETERS").
#pragma once

// When the label is longer than the suffix plus one character, ends with
// the suffix and has a space just before it, the length of the part before
// that space; otherwise 0.
int vnr_pem_check_suffix(const char *pem_str, const char *suffix);

#include "dravik/pem.h"

typedef struct vnr_encoder_ctx_st VNR_ENCODER_CTX;

// Runs an encoder context of a key writer to the transport: without pass
// phrase or callback the user data is the pass phrase (a NUL-terminated
// text), or PEM_def_callback asks; the cipher (by name) and the pass-phrase
// source are set only when a cipher is given.  1 or 0.
int vnr_pem_encode_with(VNR_ENCODER_CTX *ectx, BIO *bp, const EVP_CIPHER *enc, const unsigned char *kstr,
                        int klen, pem_password_cb cb, void *u);

#ifdef __cplusplus
// The typed readers and writers: a label bound to a DER codec over the
// generic block reader and writer, the codec called through functions of
// exactly the generic shapes rather than through a cast of the typed one.
namespace vnr_pem {

template <typename T, T *(*D2I)(T **, const unsigned char **, long)>
void *d2i_thunk(void **x, const unsigned char **in, long len) {
    return D2I(reinterpret_cast<T **>(x), in, len);
}

template <typename T, int (*I2D)(const T *, unsigned char **)>
int i2d_thunk(const void *x, unsigned char **out) {
    return I2D(static_cast<const T *>(x), out);
}

template <typename T, T *(*D2I)(T **, const unsigned char **, long)>
T *read_typed(const char *label, BIO *bp, T **x, pem_password_cb cb, void *u) {
    return static_cast<T *>(PEM_ASN1_read_bio(d2i_thunk<T, D2I>, label, bp, reinterpret_cast<void **>(x), cb, u));
}

template <typename T, int (*I2D)(const T *, unsigned char **)>
int write_typed(const char *label, BIO *bp, const T *x, const EVP_CIPHER *enc = nullptr,
                const unsigned char *kstr = nullptr, int klen = 0, pem_password_cb cb = nullptr,
                void *u = nullptr) {
    return PEM_ASN1_write_bio(i2d_thunk<T, I2D>, label, bp, x, enc, kstr, klen, cb, u);
}

}  // namespace vnr_pem
#endif

// Stand-in for the encoders (see dravik/encoder.h): no encoder exists yet,
// so no context can be made, and the refusal is reported.
//
// Owner: crypto/encode_decode/encoder_lib.cpp
// Layer: keys

#include "dravik/encoder.h"
#include "internal/err.h"

extern "C" {

VNR_ENCODER_CTX *VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *, int, const char *, const char *, const char *) {
    VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_UNSUPPORTED, nullptr);
}

int VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *) { return 0; }

void VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *) {}

int VNR_ENCODER_to_data(VNR_ENCODER_CTX *, unsigned char **, size_t *) { return 0; }

int VNR_ENCODER_CTX_set_cipher(VNR_ENCODER_CTX *, const char *, const char *) { return 0; }

int VNR_ENCODER_CTX_set_passphrase(VNR_ENCODER_CTX *, const unsigned char *, size_t) { return 0; }

int VNR_ENCODER_CTX_set_pem_password_cb(VNR_ENCODER_CTX *, int (*)(char *, int, int, void *), void *) { return 0; }

int VNR_ENCODER_to_bio(VNR_ENCODER_CTX *, BIO *) { return 0; }

}  // extern "C"

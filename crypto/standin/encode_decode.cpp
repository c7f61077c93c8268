// Stand-in for the decoders and encoders (see internal/encode_decode.h,
// dravik/decoder.h and dravik/encoder.h): there is no cache of decoder
// chains yet, so there is nothing to empty, and no decoder or encoder
// exists, so no context can be made.  The decoder's refusal is silent (the
// key readers then take their legacy path and must leave the error queue as
// that path leaves it); the encoder's is reported.
//
// Owner: crypto/encode_decode/
// Layer: keys

#include "internal/encode_decode.h"

#include "dravik/decoder.h"
#include "dravik/encoder.h"
#include "internal/err.h"

void vnr_decoder_cache_flush(VNR_LIB_CTX *) {}

extern "C" {

VNR_DECODER_CTX *VNR_DECODER_CTX_new_for_pkey(EVP_PKEY **, const char *, const char *, const char *, int,
                                              VNR_LIB_CTX *, const char *) {
    return nullptr;
}

int VNR_DECODER_CTX_count_decoders(VNR_DECODER_CTX *) { return 0; }

void VNR_DECODER_CTX_free(VNR_DECODER_CTX *) {}

int VNR_DECODER_from_data(VNR_DECODER_CTX *, const unsigned char **, size_t *) { return 0; }

VNR_ENCODER_CTX *VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *, int, const char *, const char *, const char *) {
    VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_UNSUPPORTED, nullptr);
}

int VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *) { return 0; }

void VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *) {}

int VNR_ENCODER_to_data(VNR_ENCODER_CTX *, unsigned char **, size_t *) { return 0; }

}  // extern "C"

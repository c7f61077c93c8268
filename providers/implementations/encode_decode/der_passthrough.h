// Stand-in header: crypto/standin/decode_epki2pki.cpp, crypto/standin/decode_spki2typespki.cpp
//
// The DER-buffer routines of the EncryptedPrivateKeyInfo decoder and of the
// SubjectPublicKeyInfo decoder, which the PEM-to-DER decoder runs on a
// "PRIVATE KEY", "ENCRYPTED PRIVATE KEY" or "PUBLIC KEY" body itself: each
// takes the DER bytes (not taken over), the selection, the data callback,
// the pass-phrase callback, the library context and property query, and
// gives the data callback's result, 1 when it recognised nothing, 0 on
// failure.
#pragma once

#include "dravik/core.h"
#include "internal/dispatch.h"

int vnr_epki2pki_der_decode(unsigned char *der, long der_len, int selection, vnr::func::decoder_data_cb data_cb,
                            void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg, VNR_LIB_CTX *libctx,
                            const char *propq);
int vnr_spki2typespki_der_decode(unsigned char *der, long len, int selection, vnr::func::decoder_data_cb data_cb,
                                 void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg,
                                 VNR_LIB_CTX *libctx, const char *propq);

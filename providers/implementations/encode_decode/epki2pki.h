// Stand-in header: crypto/standin/decode_epki2pki.cpp
//
// The EncryptedPrivateKeyInfo decoder's routine over a DER buffer, which the
// PEM-to-DER decoder also runs on the body of an "ENCRYPTED PRIVATE KEY" or
// "PRIVATE KEY" block.
#pragma once

#include "internal/dispatch.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

#include <cstddef>

// Hands the PrivateKeyInfo in der (decrypted with the pass phrase pw_cb
// gives when it is an EncryptedPrivateKeyInfo) to data_cb: what data_cb
// returns; 1 when der is neither structure; 0 on failure.  The selection is
// not consulted.
int vnr_epki2pki_der_decode(const unsigned char *der, long der_len, int selection,
                            vnr::func::decoder_data_cb data_cb, void *data_cbarg, vnr::func::decoder_pw_cb pw_cb,
                            void *pw_cbarg, VNR_LIB_CTX *libctx, const char *propq);

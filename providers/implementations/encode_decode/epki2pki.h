// The EncryptedPrivateKeyInfo decoder's routine over a DER buffer
// (decode_epki2pki.cpp), which the PEM-to-DER decoder also runs on the
// body of an "ENCRYPTED PRIVATE KEY" or "PRIVATE KEY" block.
#pragma once

#include "internal/dispatch.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

#include <cstddef>

// Decrypts an EncryptedPrivateKeyInfo (RFC 5958 section 3) with the pass
// phrase pw_cb gives, or takes a plain PrivateKeyInfo as it is, and hands
// the PrivateKeyInfo to data_cb as a key object ("data-type": the text of
// its algorithm, "input-type" "DER", "data-structure" "PrivateKeyInfo",
// "data", "type" 2).  Returns what data_cb returns; 1 when der is neither
// structure (nothing handed on, no error left); 0 when the pass phrase
// cannot be had or the contents do not decrypt to a PrivateKeyInfo (the
// reason on the queue).  The selection is not consulted.  The pass phrase
// and the decrypted bytes are wiped on every path.
int vnr_epki2pki_der_decode(const unsigned char *der, long der_len, int selection,
                            vnr::func::decoder_data_cb data_cb, void *data_cbarg, vnr::func::decoder_pw_cb pw_cb,
                            void *pw_cbarg, VNR_LIB_CTX *libctx, const char *propq);

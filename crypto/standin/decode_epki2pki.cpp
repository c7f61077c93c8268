// Stand-in for the EncryptedPrivateKeyInfo decoder's DER-buffer routine
// (see providers/implementations/encode_decode/epki2pki.h), until that
// decoder exists: it recognises nothing, so the PEM-to-DER decoder that
// runs it on a PKCS#8 block's body passes nothing on.
//
// Owner: providers/implementations/encode_decode/decode_epki2pki.cpp
// Layer: keys

#include "../../providers/implementations/encode_decode/epki2pki.h"

int vnr_epki2pki_der_decode(const unsigned char *, long, int, vnr::func::decoder_data_cb, void *,
                            vnr::func::decoder_pw_cb, void *, VNR_LIB_CTX *, const char *) {
    return 1;
}

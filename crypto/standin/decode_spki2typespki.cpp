// Stand-in for the SubjectPublicKeyInfo decoder's DER-buffer routine (see
// providers/implementations/encode_decode/der_passthrough.h), until that
// decoder exists: it recognises nothing, so the PEM-to-DER decoder that
// runs it on a block's body passes nothing on.
//
// Owner: providers/implementations/encode_decode/decode_spki2typespki.cpp
// Layer: keys

#include "../../providers/implementations/encode_decode/der_passthrough.h"

int vnr_spki2typespki_der_decode(unsigned char *, long, int, vnr::func::decoder_data_cb, void *, vnr::func::decoder_pw_cb,
                        void *, VNR_LIB_CTX *, const char *) {
    return 1;
}

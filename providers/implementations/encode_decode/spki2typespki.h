// The SubjectPublicKeyInfo decoder's routine over a DER buffer, shared with
// the PEM decoder for "PUBLIC KEY" blocks (decode_spki2typespki.cpp).
#pragma once

#include "dravik/context.h"
#include "internal/dispatch.h"

// Passes der on, unchanged, with the key type its algorithm identifier names
// as data type ("SM2" for id-ecPublicKey on the SM2 curve, else the object
// database's name of the OID or its dotted form) and the structure
// "SubjectPublicKeyInfo": the data callback's result; 1 when der is no
// SubjectPublicKeyInfo (nothing passed on); 0 when the OID has no text.
// The selection and the pass-phrase callback are not used.
int vnr_spki2typespki_der_decode(const unsigned char *der, long len, int selection, vnr::func::decoder_data_cb data_cb,
                                 void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg, VNR_LIB_CTX *libctx,
                                 const char *propq);

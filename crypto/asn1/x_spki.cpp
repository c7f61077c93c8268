// The signed public key and challenge (NETSCAPE_SPKI) and its unsigned
// part (NETSCAPE_SPKAC): a public-key information and an IA5String,
// signed.  The public-key information's item decodes its key through the
// key object, so these items stand on the key layer (crypto/asn1's
// LAYER_FOR) beside their text form, x_spki_print.cpp.

#include "dravik/x509_algor.h"

#include "dravik/x509.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_local.h"

extern "C" {

VNR_ASN1_SEQUENCE(NETSCAPE_SPKAC) = {
    VNR_ASN1_FIELD(NETSCAPE_SPKAC, pubkey, X509_PUBKEY),
    VNR_ASN1_FIELD(NETSCAPE_SPKAC, challenge, ASN1_IA5STRING),
};
VNR_ASN1_SEQUENCE_END(NETSCAPE_SPKAC)

VNR_ASN1_SEQUENCE(NETSCAPE_SPKI) = {
    VNR_ASN1_FIELD(NETSCAPE_SPKI, spkac, NETSCAPE_SPKAC),
    VNR_ASN1_EMBED(NETSCAPE_SPKI, sig_algor, X509_ALGOR),
    VNR_ASN1_FIELD(NETSCAPE_SPKI, signature, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END(NETSCAPE_SPKI)

VNR_ASN1_ITEM_FUNCS(NETSCAPE_SPKAC, NETSCAPE_SPKAC)
VNR_ASN1_ITEM_FUNCS(NETSCAPE_SPKI, NETSCAPE_SPKI)

}  // extern "C"

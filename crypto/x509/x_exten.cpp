// The Extension item (RFC 5280 4.1): extnID, critical BOOLEAN DEFAULT FALSE
// and the extnValue OCTET STRING held in the record, and the SEQUENCE OF
// Extension that certificates, revocation lists and revoked entries carry.

#include "internal/x509_ext.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"

extern "C" {

VNR_ASN1_SEQUENCE(X509_EXTENSION) = {
    VNR_ASN1_FIELD(X509_EXTENSION, object, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(X509_EXTENSION, critical, ASN1_FBOOLEAN),
    VNR_ASN1_EMBED(X509_EXTENSION, value, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(X509_EXTENSION)

constexpr ASN1_FIELD_TEMPLATE X509_EXTENSIONS_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "Extension", X509_EXTENSION);
VNR_ASN1_ITEM_DEFINE(X509_EXTENSIONS, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &X509_EXTENSIONS_wrapped, 0, nullptr, 0,
                     "X509_EXTENSIONS")

const ASN1_ITEM_DESC *X509_EXTENSION_it(void) { return X509_EXTENSION_item(); }
const ASN1_ITEM_DESC *X509_EXTENSIONS_it(void) { return X509_EXTENSIONS_item(); }

VNR_ASN1_ITEM_FUNCS(X509_EXTENSION, X509_EXTENSION)
VNR_ASN1_CODEC_FUNCS(X509_EXTENSIONS, X509_EXTENSIONS)

X509_EXTENSION *X509_EXTENSION_dup(const X509_EXTENSION *a) {
    return static_cast<X509_EXTENSION *>(ASN1_item_dup(X509_EXTENSION_item(), a));
}

}  // extern "C"

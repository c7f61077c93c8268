// Stand-in for the algorithm identifiers and small composite ASN.1 values:
// the OCTET STRING parameter of an ANY value, and refusals for what needs
// the identifier's item (decoding an identifier, the GCM nonce-and-tag
// parameter).
//
// Owner: crypto/asn1/x_algor.cpp

#include "internal/standin/x509_algor.h"

#include "internal/err.h"

#include <cstring>

namespace {
// ASN.1 reason "data is wrong".
constexpr int kAsn1DataIsWrong = 109;
}  // namespace

extern "C" {

int ASN1_TYPE_put_octetstring(ASN1_TYPE *a, const unsigned char *data, int len) {
    ASN1_STRING *os = ASN1_STRING_new_of_type(V_ASN1_OCTET_STRING);
    if (!os) return 0;
    if (!ASN1_STRING_set(os, data, len)) {
        ASN1_STRING_free(os);
        return 0;
    }
    ASN1_TYPE_assign(a, V_ASN1_OCTET_STRING, os);
    return 1;
}

int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len) {
    if (!a || a->type != V_ASN1_OCTET_STRING || !a->value.octet_string) {
        VNR_RAISE(ERR_LIB_ASN1, kAsn1DataIsWrong);
        return -1;
    }
    const int ret = ASN1_STRING_get_length(a->value.octet_string);
    const int num = ret < max_len ? ret : max_len;
    if (num > 0 && data) std::memcpy(data, ASN1_STRING_get_data(a->value.octet_string), static_cast<size_t>(num));
    return ret;
}

X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **, const unsigned char **, long) { return nullptr; }

}  // extern "C"

int vnr_asn1_type_put_octetstring_int(ASN1_TYPE *, long, const unsigned char *, int) { return 0; }

int vnr_asn1_type_get_octetstring_int(const ASN1_TYPE *, long *, unsigned char *, int) {
    VNR_RAISE(ERR_LIB_ASN1, kAsn1DataIsWrong);
    return -1;
}

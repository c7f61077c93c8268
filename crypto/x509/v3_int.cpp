// Extensions holding one INTEGER: the CRL number and the delta-CRL
// indicator (RFC 5280 5.2.3, 5.2.4), printed only, and inhibitAnyPolicy
// (4.2.1.14), printed and read.

#include "dravik/x509v3_types.h"

#include "internal/x509v3_types.h"

namespace {

ASN1_INTEGER *s2i_integer_ext(const X509V3_EXT_METHOD *method, X509V3_CTX *, const char *value) {
    return s2i_ASN1_INTEGER(method, value);
}

}  // namespace

const X509V3_EXT_METHOD vnr_v3_crl_num = vnr::v3_row(88, 0, ASN1_INTEGER_item, {.i2s = vnr::v3_i2s<i2s_ASN1_INTEGER>});
const X509V3_EXT_METHOD vnr_v3_delta_crl =
    vnr::v3_row(140, 0, ASN1_INTEGER_item, {.i2s = vnr::v3_i2s<i2s_ASN1_INTEGER>});
const X509V3_EXT_METHOD vnr_v3_inhibit_anyp =
    vnr::v3_row(748, 0, ASN1_INTEGER_item, {.i2s = vnr::v3_i2s<i2s_ASN1_INTEGER>, .s2i = vnr::v3_s2i<s2i_integer_ext>});

// The private-key usage period (RFC 3280 4.2.1.4, kept by RFC 5280 as a
// recognised extension): the record and its printer.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/x509v3_types.h"

extern "C" {

// Describes the private-key usage period, two optional times implicitly tagged 0 and 1, and prints
// it as text. The method row sets only i2r, the form print_value tries last, after i2s and i2v.
VNR_ASN1_SEQUENCE(PKEY_USAGE_PERIOD) = {
    VNR_ASN1_IMP_OPT(PKEY_USAGE_PERIOD, notBefore, ASN1_GENERALIZEDTIME, 0),
    VNR_ASN1_IMP_OPT(PKEY_USAGE_PERIOD, notAfter, ASN1_GENERALIZEDTIME, 1),
};
VNR_ASN1_SEQUENCE_END(PKEY_USAGE_PERIOD)

VNR_ASN1_ITEM_FUNCS(PKEY_USAGE_PERIOD, PKEY_USAGE_PERIOD)

int vnr_i2r_PKEY_USAGE_PERIOD(const X509V3_EXT_METHOD *, const PKEY_USAGE_PERIOD *usage, BIO *out, int indent) {
    BIO_printf(out, "%*s", indent, "");
    if (usage->notBefore != nullptr) {
        BIO_puts(out, "Not Before: ");
        ASN1_GENERALIZEDTIME_print_bio(out, usage->notBefore);
        // The comma is written only when both times exist, so a lone time prints without a
        // separator.
        if (usage->notAfter != nullptr) BIO_puts(out, ", ");
    }
    if (usage->notAfter != nullptr) {
        BIO_puts(out, "Not After: ");
        ASN1_GENERALIZEDTIME_print_bio(out, usage->notAfter);
    }
    // A record with neither time prints just the indent and still counts as printed.
    return 1;
}

}  // extern "C"

// privateKeyUsagePeriod.
const X509V3_EXT_METHOD vnr_v3_pkey_usage_period =
    vnr::v3_row(84, 0, PKEY_USAGE_PERIOD_item, {.i2r = vnr::v3_i2r<vnr_i2r_PKEY_USAGE_PERIOD>});

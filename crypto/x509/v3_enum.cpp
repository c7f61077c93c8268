// The CRL reason code (RFC 5280 5.3.1): an ENUMERATED printed by the names
// of the method's table.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/mem.h"
#include "internal/x509v3_types.h"

extern "C" {

// RFC 5280 5.3.1 CRLReason; 7 is not used.
const ENUMERATED_NAMES vnr_v3_crl_reasons[] = {
    {0, "Unspecified", "unspecified"},
    {1, "Key Compromise", "keyCompromise"},
    {2, "CA Compromise", "CACompromise"},
    {3, "Affiliation Changed", "affiliationChanged"},
    {4, "Superseded", "superseded"},
    {5, "Cessation Of Operation", "cessationOfOperation"},
    {6, "Certificate Hold", "certificateHold"},
    {8, "Remove From CRL", "removeFromCRL"},
    {9, "Privilege Withdrawn", "privilegeWithdrawn"},
    {10, "AA Compromise", "AACompromise"},
    {-1, nullptr, nullptr},
};

// Walks the table in the method's usr_data row by row and returns a fresh copy of the long name,
// so a value of 6 gives "Certificate Hold". The table must end in a row with a null lname.
char *i2s_ASN1_ENUMERATED_TABLE(const X509V3_EXT_METHOD *method, const ASN1_ENUMERATED *e) {
    const long value = ASN1_ENUMERATED_to_long(e);
    // The name is tested before the number, so the -1 of the closing row is not compared with the
    // value.
    for (const auto *enam = static_cast<const ENUMERATED_NAMES *>(method->usr_data); enam->lname != nullptr; enam++)
        if (enam->bitnum == value) return VNR_strdup(enam->lname);
    // A value without a row, such as 7, goes to the general ENUMERATED conversion and is not
    // treated as an error.
    return i2s_ASN1_ENUMERATED(method, e);
}

}  // extern "C"

// reasonCode (RFC 5280 5.3.1).
const X509V3_EXT_METHOD vnr_v3_crl_reason =
    vnr::v3_row(141, 0, ASN1_ENUMERATED_item,
                {.i2s = vnr::v3_i2s<i2s_ASN1_ENUMERATED_TABLE>, .usr_data = vnr::v3_table(vnr_v3_crl_reasons)});

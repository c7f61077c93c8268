// Bit strings of named flags: key usage (RFC 5280 4.2.1.3) and the
// Netscape certificate type, printed and read by the names of the method's
// table.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Rows give bit number, long name and short name. The loops stop at the null lname, so that last
// row must stay and no row before it may have a null name.
const BIT_STRING_BITNAME vnr_v3_ns_cert_type_names[] = {
    {0, "SSL Client", "client"},      {1, "SSL Server", "server"},       {2, "S/MIME", "email"},
    {3, "Object Signing", "objsign"}, {4, "Unused", "reserved"},         {5, "SSL CA", "sslCA"},
    {6, "S/MIME CA", "emailCA"},      {7, "Object Signing CA", "objCA"}, {-1, nullptr, nullptr},
};

// Bit 0 is the top bit of the first byte, as ASN.1 counts them. keyCertSign (5) and cRLSign (6)
// thus give 0x04 + 0x02 = 0x06, and decipherOnly (8) is 0x80 in a second byte.
const BIT_STRING_BITNAME vnr_v3_key_usage_names[] = {
    {0, "Digital Signature", "digitalSignature"},
    {1, "Non Repudiation", "nonRepudiation"},
    {2, "Key Encipherment", "keyEncipherment"},
    {3, "Data Encipherment", "dataEncipherment"},
    {4, "Key Agreement", "keyAgreement"},
    {5, "Certificate Sign", "keyCertSign"},
    {6, "CRL Sign", "cRLSign"},
    {7, "Encipher Only", "encipherOnly"},
    {8, "Decipher Only", "decipherOnly"},
    {-1, nullptr, nullptr},
};

// Adds the long name of each set bit, in table order, with no value. A set bit that the table does
// not list adds nothing, and if no listed bit is set, ret goes back as it came.
VELNOR_SK *i2v_ASN1_BIT_STRING(const X509V3_EXT_METHOD *method, const ASN1_BIT_STRING *bits, VELNOR_SK *ret) {
    for (const auto *bnam = static_cast<const BIT_STRING_BITNAME *>(method->usr_data); bnam->lname != nullptr; bnam++)
        if (ASN1_BIT_STRING_test_bit(bits, bnam->bitnum) && !X509V3_add_value(bnam->lname, nullptr, &ret))
            return nullptr;
    return ret;
}

ASN1_BIT_STRING *v2i_ASN1_BIT_STRING(const X509V3_EXT_METHOD *method, X509V3_CTX *, VELNOR_SK *nval) {
    vnr::handle<ASN1_BIT_STRING, ASN1_BIT_STRING_free> bs(ASN1_BIT_STRING_new());
    if (!bs) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    const int n = VELNOR_sk_count(nval);
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        // The search starts afresh for each entry and accepts the short or the long name, so both
        // forms can be mixed. A repeated name sets the same bit again.
        const auto *bnam = static_cast<const BIT_STRING_BITNAME *>(method->usr_data);
        for (; bnam->lname != nullptr; bnam++) {
            if (std::strcmp(bnam->sname, val->name) == 0 || std::strcmp(bnam->lname, val->name) == 0) {
                if (!ASN1_BIT_STRING_change_bit(bs.get(), bnam->bitnum, 1))
                    VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
                break;
            }
        }
        // A match leaves the loop by break with bnam on a named row, so reaching the null row
        // means the name is unknown. The whole string is refused then, and the handle frees the
        // bits gathered so far.
        if (bnam->lname == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT, "%s", val->name);
            return nullptr;
        }
    }
    return bs.release();
}

}  // extern "C"

// The bit-string rows share their functions and differ in the table.
const X509V3_EXT_METHOD vnr_v3_ns_cert_type = vnr::v3_row(71, 0, ASN1_BIT_STRING_item,
                                                          {.i2v = vnr::v3_i2v<i2v_ASN1_BIT_STRING>,
                                                           .v2i = vnr::v3_v2i<v2i_ASN1_BIT_STRING>,
                                                           .usr_data = vnr::v3_table(vnr_v3_ns_cert_type_names)});
const X509V3_EXT_METHOD vnr_v3_key_usage = vnr::v3_row(83, 0, ASN1_BIT_STRING_item,
                                                       {.i2v = vnr::v3_i2v<i2v_ASN1_BIT_STRING>,
                                                        .v2i = vnr::v3_v2i<v2i_ASN1_BIT_STRING>,
                                                        .usr_data = vnr::v3_table(vnr_v3_key_usage_names)});

// General names (RFC 5280 4.2.1.6): the GeneralName CHOICE, GeneralNames,
// the other-name and EDI-party-name records, their construction and their
// comparison.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

extern "C" {

VNR_ASN1_SEQUENCE(OTHERNAME) = {
    VNR_ASN1_FIELD(OTHERNAME, type_id, ASN1_OBJECT),
    // The value is an EXPLICIT [0] ANY (RFC 5280 4.2.1.6 AnotherName).
    VNR_ASN1_EXP(OTHERNAME, value, ASN1_ANY, 0),
};
VNR_ASN1_SEQUENCE_END(OTHERNAME)

// The party names are DirectoryString CHOICEs, so their tags are explicit.
VNR_ASN1_SEQUENCE(EDIPARTYNAME) = {
    VNR_ASN1_EXP_OPT(EDIPARTYNAME, nameAssigner, DIRECTORYSTRING, 0),
    VNR_ASN1_EXP(EDIPARTYNAME, partyName, DIRECTORYSTRING, 1),
};
VNR_ASN1_SEQUENCE_END(EDIPARTYNAME)

VNR_ASN1_CHOICE(GENERAL_NAME) = {
    VNR_ASN1_IMP(GENERAL_NAME, d.otherName, OTHERNAME, GEN_OTHERNAME),
    VNR_ASN1_IMP(GENERAL_NAME, d.rfc822Name, ASN1_IA5STRING, GEN_EMAIL),
    VNR_ASN1_IMP(GENERAL_NAME, d.dNSName, ASN1_IA5STRING, GEN_DNS),
    // The ORAddress is kept as its undecoded SEQUENCE.
    VNR_ASN1_IMP(GENERAL_NAME, d.x400Address, ASN1_SEQUENCE, GEN_X400),
    // Name is itself a CHOICE, hence the explicit tag.
    VNR_ASN1_EXP(GENERAL_NAME, d.directoryName, X509_NAME, GEN_DIRNAME),
    VNR_ASN1_IMP(GENERAL_NAME, d.ediPartyName, EDIPARTYNAME, GEN_EDIPARTY),
    VNR_ASN1_IMP(GENERAL_NAME, d.uniformResourceIdentifier, ASN1_IA5STRING, GEN_URI),
    VNR_ASN1_IMP(GENERAL_NAME, d.iPAddress, ASN1_OCTET_STRING, GEN_IPADD),
    VNR_ASN1_IMP(GENERAL_NAME, d.registeredID, ASN1_OBJECT, GEN_RID),
};
VNR_ASN1_CHOICE_END(GENERAL_NAME, type)

constexpr ASN1_FIELD_TEMPLATE GENERAL_NAMES_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "GeneralNames", GENERAL_NAME);
VNR_ASN1_ITEM_DEFINE(GENERAL_NAMES, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &GENERAL_NAMES_wrapped, 0, nullptr, 0,
                     "GeneralNames")

VNR_ASN1_ITEM_FUNCS(OTHERNAME, OTHERNAME)
VNR_ASN1_ITEM_FUNCS(EDIPARTYNAME, EDIPARTYNAME)
VNR_ASN1_ITEM_FUNCS(GENERAL_NAME, GENERAL_NAME)
VNR_ASN1_ITEM_FUNCS(GENERAL_NAMES, GENERAL_NAMES)

GENERAL_NAME *GENERAL_NAME_dup(const GENERAL_NAME *a) {
    return static_cast<GENERAL_NAME *>(ASN1_item_dup(GENERAL_NAME_item(), a));
}

}  // extern "C"

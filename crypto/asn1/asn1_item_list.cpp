// The list of named items, in the fixed order of lookup by index; lookup by
// name walks it in the same order.  Items of subsystems that are not part of
// the library yet hold no getter: their positions are kept, lookups skip them.
// The list names the signed public key's items, which stand on the key layer
// (they hold a public-key information), so it stands there too; nothing in
// the library looks items up by name or index.

#include "dravik/x509_algor.h"
#include "internal/asn1_item.h"
#include "internal/frame.h"

#include <string.h>

namespace {

constexpr ASN1_ITEM_GETTER kItemList[] = {
    nullptr,  // ACCESS_DESCRIPTION
    nullptr,  // ASIdOrRange
    nullptr,  // ASIdentifierChoice
    nullptr,  // ASIdentifiers
    ASN1_ANY_item,
    ASN1_BIT_STRING_item,
    ASN1_BMPSTRING_item,
    ASN1_BOOLEAN_item,
    ASN1_ENUMERATED_item,
    ASN1_FBOOLEAN_item,
    ASN1_GENERALIZEDTIME_item,
    ASN1_GENERALSTRING_item,
    ASN1_IA5STRING_item,
    ASN1_INTEGER_item,
    ASN1_NULL_item,
    ASN1_OBJECT_item,
    ASN1_OCTET_STRING_NDEF_item,
    ASN1_OCTET_STRING_item,
    ASN1_PRINTABLESTRING_item,
    ASN1_PRINTABLE_item,
    ASN1_SEQUENCE_ANY_item,
    ASN1_SEQUENCE_item,
    ASN1_SET_ANY_item,
    ASN1_T61STRING_item,
    ASN1_TBOOLEAN_item,
    ASN1_TIME_item,
    ASN1_UNIVERSALSTRING_item,
    ASN1_UTCTIME_item,
    ASN1_UTF8STRING_item,
    ASN1_VISIBLESTRING_item,
    nullptr,  // ASRange
    nullptr,  // AUTHORITY_INFO_ACCESS
    nullptr,  // AUTHORITY_KEYID
    nullptr,  // BASIC_CONSTRAINTS
    BIGNUM_item,
    CBIGNUM_item,
    nullptr,  // CERTIFICATEPOLICIES
    nullptr,  // CMS_ContentInfo
    nullptr,  // CMS_EnvelopedData
    nullptr,  // CMS_ReceiptRequest
    nullptr,  // CRL_DIST_POINTS
    nullptr,  // DHparams
    DIRECTORYSTRING_item,
    DISPLAYTEXT_item,
    nullptr,  // DIST_POINT_NAME
    nullptr,  // DIST_POINT
    nullptr,  // ECPARAMETERS
    nullptr,  // ECPKPARAMETERS
    nullptr,  // EDIPARTYNAME
    nullptr,  // EXTENDED_KEY_USAGE
    nullptr,  // GENERAL_NAMES
    nullptr,  // GENERAL_NAME
    nullptr,  // GENERAL_SUBTREE
    nullptr,  // IPAddressChoice
    nullptr,  // IPAddressFamily
    nullptr,  // IPAddressOrRange
    nullptr,  // IPAddressRange
    nullptr,  // ISSUING_DIST_POINT
    LONG_item,
    nullptr,  // NAME_CONSTRAINTS
    NETSCAPE_CERT_SEQUENCE_item,
    NETSCAPE_SPKAC_item,
    NETSCAPE_SPKI_item,
    nullptr,  // NOTICEREF
    nullptr,  // OCSP_BASICRESP
    nullptr,  // OCSP_CERTID
    nullptr,  // OCSP_CERTSTATUS
    nullptr,  // OCSP_CRLID
    nullptr,  // OCSP_ONEREQ
    nullptr,  // OCSP_REQINFO
    nullptr,  // OCSP_REQUEST
    nullptr,  // OCSP_RESPBYTES
    nullptr,  // OCSP_RESPDATA
    nullptr,  // OCSP_RESPID
    nullptr,  // OCSP_RESPONSE
    nullptr,  // OCSP_REVOKEDINFO
    nullptr,  // OCSP_SERVICELOC
    nullptr,  // OCSP_SIGNATURE
    nullptr,  // OCSP_SINGLERESP
    nullptr,  // OTHERNAME
    nullptr,  // PBE2PARAM
    nullptr,  // PBEPARAM
    nullptr,  // PBKDF2PARAM
    nullptr,  // PKCS12_AUTHSAFES
    nullptr,  // PKCS12_BAGS
    nullptr,  // PKCS12_MAC_DATA
    nullptr,  // PKCS12_SAFEBAGS
    nullptr,  // PKCS12_SAFEBAG
    nullptr,  // PKCS12
    nullptr,  // PKCS7_ATTR_SIGN
    nullptr,  // PKCS7_ATTR_VERIFY
    nullptr,  // PKCS7_DIGEST
    nullptr,  // PKCS7_ENCRYPT
    nullptr,  // PKCS7_ENC_CONTENT
    nullptr,  // PKCS7_ENVELOPE
    nullptr,  // PKCS7_ISSUER_AND_SERIAL
    nullptr,  // PKCS7_RECIP_INFO
    nullptr,  // PKCS7_SIGNED
    nullptr,  // PKCS7_SIGNER_INFO
    nullptr,  // PKCS7_SIGN_ENVELOPE
    nullptr,  // PKCS7
    PKCS8_PRIV_KEY_INFO_item,
    nullptr,  // PKEY_USAGE_PERIOD
    nullptr,  // POLICYINFO
    nullptr,  // POLICYQUALINFO
    nullptr,  // POLICY_CONSTRAINTS
    nullptr,  // POLICY_MAPPINGS
    nullptr,  // POLICY_MAPPING
    nullptr,  // PROXY_CERT_INFO_EXTENSION
    nullptr,  // PROXY_POLICY
    nullptr,  // RSAPrivateKey
    nullptr,  // RSAPublicKey
    nullptr,  // RSA_OAEP_PARAMS
    nullptr,  // RSA_PSS_PARAMS
    nullptr,  // SCRYPT_PARAMS
    nullptr,  // SXNETID
    nullptr,  // SXNET
    nullptr,  // ISSUER_SIGN_TOOL
    nullptr,  // USERNOTICE
    nullptr,  // X509_ACERT
    X509_ALGORS_item,
    X509_ALGOR_item,
    nullptr,  // X509_ATTRIBUTE
    nullptr,  // X509_CERT_AUX
    nullptr,  // X509_CINF
    nullptr,  // X509_CRL_INFO
    nullptr,  // X509_CRL
    nullptr,  // X509_EXTENSIONS
    nullptr,  // X509_EXTENSION
    nullptr,  // X509_NAME_ENTRY
    nullptr,  // X509_NAME
    nullptr,  // X509_PUBKEY
    nullptr,  // X509_REQ_INFO
    nullptr,  // X509_REQ
    nullptr,  // X509_REVOKED
    X509_SIG_item,
    X509_VAL_item,
    nullptr,  // X509
    ZLONG_item,
    INT32_item,
    UINT32_item,
    ZINT32_item,
    ZUINT32_item,
    INT64_item,
    UINT64_item,
    ZINT64_item,
    ZUINT64_item,
};

constexpr size_t kItemCount = sizeof(kItemList) / sizeof(kItemList[0]);
static_assert(kItemCount == 147);

}  // namespace

extern "C" {

const ASN1_ITEM_DESC *ASN1_item_find_by_name(const char *name) {
    if (!name) return nullptr;
    for (size_t i = 0; i < kItemCount; ++i) {
        if (!kItemList[i]) continue;
        const ASN1_ITEM_DESC *item = kItemList[i]();
        if (item && item->name && strcmp(item->name, name) == 0) return item;
    }
    return nullptr;
}

const ASN1_ITEM_DESC *ASN1_item_by_index(size_t index) {
    if (index >= kItemCount || !kItemList[index]) return nullptr;
    return kItemList[index]();
}

}  // extern "C"

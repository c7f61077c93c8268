// The extension values' internals: the extension method rows of the values
// of dravik/x509v3_types.h (listed in the method table of
// crypto/x509/v3_lib.cpp), the helpers they share, and the key identifier of
// a public key.
#pragma once

#include "dravik/x509v3_types.h"

typedef struct X509_pubkey_st X509_PUBKEY;

extern "C" {

// Written to the distinguished names' interface (dravik/x509_name.h) until
// that header is merged here.
const ASN1_ITEM_DESC *X509_NAME_item(void);
const ASN1_ITEM_DESC *X509_NAME_ENTRY_item(void);
void X509_NAME_free(X509_NAME *a);

// Method rows, one per extension (RFC 5280 4.2 and 5.2).
extern const X509V3_EXT_METHOD vnr_v3_ns_cert_type;   // 71
extern const X509V3_EXT_METHOD vnr_v3_ns_ia5_list[];  // 72..78, seven rows
extern const X509V3_EXT_METHOD vnr_v3_skey_id;        // 82
extern const X509V3_EXT_METHOD vnr_v3_key_usage;      // 83
extern const X509V3_EXT_METHOD vnr_v3_pkey_usage_period;  // 84
extern const X509V3_EXT_METHOD vnr_v3_alt[];          // 85, 86, 771
extern const X509V3_EXT_METHOD vnr_v3_bcons;          // 87
extern const X509V3_EXT_METHOD vnr_v3_crl_num;        // 88
extern const X509V3_EXT_METHOD vnr_v3_akey_id;        // 90
extern const X509V3_EXT_METHOD vnr_v3_crld;           // 103
extern const X509V3_EXT_METHOD vnr_v3_ext_ku;         // 126
extern const X509V3_EXT_METHOD vnr_v3_delta_crl;      // 140
extern const X509V3_EXT_METHOD vnr_v3_crl_reason;     // 141
extern const X509V3_EXT_METHOD vnr_v3_audit_id;       // 287
extern const X509V3_EXT_METHOD vnr_v3_ocsp_accresp;   // 368
extern const X509V3_EXT_METHOD vnr_v3_inhibit_anyp;   // 748
extern const X509V3_EXT_METHOD vnr_v3_idp;            // 770
extern const X509V3_EXT_METHOD vnr_v3_freshest_crl;   // 857
extern const X509V3_EXT_METHOD vnr_v3_utf8_list[];    // 1007
extern const X509V3_EXT_METHOD vnr_v3_acc_cert_policies;  // 1303
extern const X509V3_EXT_METHOD vnr_v3_acc_priv_policies;  // 1304
extern const X509V3_EXT_METHOD vnr_v3_aa_issuing_dist_point;  // 1307

// The key identifier of a public key: SHA-1 of the subjectPublicKey bits
// (RFC 5280 4.2.1.2 method 1), fetched in the key's library context.
ASN1_OCTET_STRING *vnr_x509_pubkey_hash(X509_PUBKEY *pubkey);

// EDI party names compared as RFC 5280 4.2.1.6 leaves them: 0 when equal.
int vnr_edipartyname_cmp(const EDIPARTYNAME *a, const EDIPARTYNAME *b);

}  // extern "C"

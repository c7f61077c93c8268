// The built-in extension methods' row list and the internal helpers of the
// extension code that the other certificate files share: name/value lists,
// number and IP-address text, hexadecimal printing, attribute printing.
#pragma once

#include "dravik/bio.h"
#include "dravik/bn.h"
#include "dravik/x509v3.h"

#include "internal/x509_ext.h"

#include <stddef.h>

// ---- The built-in extension methods -----------------------------------------
//
// One row per built-in method, ascending by NID (v3_lib.cpp checks the order
// at compile time and looks methods up by binary search).  A row names the
// constant method record its codec file defines (declared in
// internal/x509v3_types.h); a row whose method is not built yet stays
// commented out until its code arrives.
//
//   VNR_V3_ROW(nid, record)
#define VNR_V3_METHOD_ROWS(VNR_V3_ROW)                                              \
    VNR_V3_ROW(71, vnr_v3_ns_cert_type)         /* nsCertType */                  \
    VNR_V3_ROW(72, vnr_v3_ns_ia5_list[0])       /* nsBaseUrl */                   \
    VNR_V3_ROW(73, vnr_v3_ns_ia5_list[1])       /* nsRevocationUrl */             \
    VNR_V3_ROW(74, vnr_v3_ns_ia5_list[2])       /* nsCaRevocationUrl */           \
    VNR_V3_ROW(75, vnr_v3_ns_ia5_list[3])       /* nsRenewalUrl */                \
    VNR_V3_ROW(76, vnr_v3_ns_ia5_list[4])       /* nsCaPolicyUrl */               \
    VNR_V3_ROW(77, vnr_v3_ns_ia5_list[5])       /* nsSslServerName */             \
    VNR_V3_ROW(78, vnr_v3_ns_ia5_list[6])       /* nsComment */                   \
    VNR_V3_ROW(82, vnr_v3_skey_id)              /* subjectKeyIdentifier */        \
    VNR_V3_ROW(83, vnr_v3_key_usage)            /* keyUsage */                    \
    VNR_V3_ROW(84, vnr_v3_pkey_usage_period)    /* privateKeyUsagePeriod */       \
    VNR_V3_ROW(85, vnr_v3_alt[0])               /* subjectAltName */              \
    VNR_V3_ROW(86, vnr_v3_alt[1])               /* issuerAltName */               \
    VNR_V3_ROW(87, vnr_v3_bcons)                /* basicConstraints */            \
    VNR_V3_ROW(88, vnr_v3_crl_num)              /* crlNumber */                   \
    VNR_V3_ROW(89, vnr_v3_cpols)                /* certificatePolicies */         \
    VNR_V3_ROW(90, vnr_v3_akey_id)              /* authorityKeyIdentifier */      \
    VNR_V3_ROW(103, vnr_v3_crld)                /* crlDistributionPoints */       \
    VNR_V3_ROW(126, vnr_v3_ext_ku)              /* extendedKeyUsage */            \
    VNR_V3_ROW(140, vnr_v3_delta_crl)           /* deltaCRL */                    \
    VNR_V3_ROW(141, vnr_v3_crl_reason)          /* CRLReason */                   \
    /* 142 invalidityDate: with the OCSP code */                                   \
    VNR_V3_ROW(143, vnr_v3_sxnet)               /* SXNetID */                     \
    VNR_V3_ROW(177, vnr_v3_info[0])             /* authorityInfoAccess */         \
    VNR_V3_ROW(287, vnr_v3_audit_id)            /* ac-auditIdentity */            \
    VNR_V3_ROW(290, vnr_v3_addr)                /* sbgp-ipAddrBlock */            \
    VNR_V3_ROW(291, vnr_v3_asid)                /* sbgp-autonomousSysNum */       \
    /* 366, 367 OCSP nonce and CRL ID: with the OCSP code */                       \
    VNR_V3_ROW(368, vnr_v3_ocsp_accresp)        /* acceptableResponses */         \
    /* 369-371 OCSP extensions: with the OCSP code */                              \
    VNR_V3_ROW(398, vnr_v3_info[1])             /* subjectInfoAccess */           \
    VNR_V3_ROW(401, vnr_v3_policy_constraints)  /* policyConstraints */           \
    VNR_V3_ROW(402, vnr_v3_targeting_information) /* targetInformation */           \
    VNR_V3_ROW(403, vnr_v3_null_ext[0])         /* noRevAvail */                   \
    /* 430 holdInstructionCode: with the OCSP code */                              \
    VNR_V3_ROW(663, vnr_v3_pci)                 /* proxyCertInfo */               \
    VNR_V3_ROW(666, vnr_v3_name_constraints[0]) /* nameConstraints */             \
    VNR_V3_ROW(747, vnr_v3_policy_mappings)     /* policyMappings */              \
    VNR_V3_ROW(748, vnr_v3_inhibit_anyp)        /* inhibitAnyPolicy */            \
    VNR_V3_ROW(769, vnr_v3_subject_directory_attributes) /* subjectDirectoryAttributes */\
    VNR_V3_ROW(770, vnr_v3_idp)                 /* issuingDistributionPoint */    \
    VNR_V3_ROW(771, vnr_v3_alt[2])              /* certificateIssuer */           \
    VNR_V3_ROW(857, vnr_v3_freshest_crl)        /* freshestCRL */                 \
    /* 951, 952, 954 certificate transparency: with its code */                    \
    VNR_V3_ROW(1007, vnr_v3_utf8_list[0])       /* subjectSignTool */             \
    VNR_V3_ROW(1008, vnr_v3_issuer_sign_tool)   /* issuerSignTool */               \
    VNR_V3_ROW(1020, vnr_v3_tls_feature)        /* tlsfeature */                   \
    VNR_V3_ROW(1093, vnr_v3_admission)          /* x509ExtAdmission */             \
    VNR_V3_ROW(1295, vnr_v3_authority_attribute_identifier) /* authorityAttributeIdentifier */\
    VNR_V3_ROW(1296, vnr_v3_role_spec_cert_identifier) /* roleSpecCertIdentifier */ \
    VNR_V3_ROW(1297, vnr_v3_basic_att_constraints) /* basicAttConstraints */        \
    VNR_V3_ROW(1298, vnr_v3_name_constraints[1]) /* delegatedNameConstraints */   \
    VNR_V3_ROW(1299, vnr_v3_time_specification) /* timeSpecification */            \
    VNR_V3_ROW(1300, vnr_v3_attribute_descriptor) /* attributeDescriptor */         \
    VNR_V3_ROW(1301, vnr_v3_user_notice)        /* userNotice */                   \
    VNR_V3_ROW(1302, vnr_v3_null_ext[1])        /* sOAIdentifier */                \
    VNR_V3_ROW(1303, vnr_v3_acc_cert_policies)  /* acceptableCertPolicies */      \
    VNR_V3_ROW(1304, vnr_v3_acc_priv_policies)  /* acceptablePrivPolicies */      \
    VNR_V3_ROW(1305, vnr_v3_null_ext[2])        /* indirectIssuer */               \
    VNR_V3_ROW(1306, vnr_v3_null_ext[3])        /* noAssertion */                  \
    VNR_V3_ROW(1307, vnr_v3_aa_issuing_dist_point) /* aAissuingDistributionPoint */ \
    VNR_V3_ROW(1308, vnr_v3_issued_on_behalf_of) /* issuedOnBehalfOf */             \
    VNR_V3_ROW(1309, vnr_v3_null_ext[4])        /* singleUse */                    \
    VNR_V3_ROW(1310, vnr_v3_null_ext[5])        /* groupAC */                      \
    VNR_V3_ROW(1311, vnr_v3_allowed_attribute_assignments) /* allowedAttributeAssignments */\
    VNR_V3_ROW(1312, vnr_v3_attribute_mappings) /* attributeMappings */            \
    VNR_V3_ROW(1313, vnr_v3_name_constraints[2]) /* holderNameConstraints */      \
    /* 1314-1318: with their code */                                              \
    VNR_V3_ROW(1319, vnr_v3_associated_information) /* associatedInformation */

extern "C" {

// ---- Name/value lists ----------------------------------------------------------

// Appends (name, the len bytes of value) to *list (a new list when it holds
// none, stored only on success); a value holding a NUL byte is refused
// without an error.
int x509v3_add_len_value(const char *name, const char *value, size_t vallen, VELNOR_SK **list);
int x509v3_add_len_value_uchar(const char *name, const unsigned char *value, size_t vallen, VELNOR_SK **list);
// 0 when name is wanted or wanted followed by "." and anything.
int vnr_v3_name_cmp(const char *name, const char *wanted);
// Decimal below 2^127 in magnitude, else "0x"/"-0x" hexadecimal.
char *bn_to_v3_text(const BIGNUM *bn);
// Colon-separated upper-case hexadecimal; 1 when written (or len 0).
int vnr_bio_print_hex(BIO *out, const unsigned char *buf, size_t len);

// ---- IP addresses ----------------------------------------------------------------

// Text to 4 (IPv4) or 16 (IPv6, when it holds ':') bytes; 0 when it does not
// parse.  Raises nothing.
int vnr_a2i_ipadd(unsigned char ipout[16], const char *ipasc);
// 4 or 16 bytes to text ("%d.%d.%d.%d", or eight "%X" groups).
char *vnr_ipaddr_to_asc(const unsigned char *p, int len);

// Prints one attribute value at an indent; 1 or 0.
int vnr_print_attribute_value(BIO *out, int obj_nid, const ASN1_TYPE *av, int indent);

}  // extern "C"

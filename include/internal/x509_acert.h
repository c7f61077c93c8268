// The records of attribute certificates (RFC 5755 section 4.1) and their
// parts (crypto/x509/x_acert.cpp), for the certificate code's own use: the
// accessors, signing and printing read them field by field.
#pragma once

#include "dravik/x509_acert.h"
#include "dravik/x509v3_types.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"

#include <stdint.h>

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serial
// CertificateSerialNumber, issuerUID UniqueIdentifier OPTIONAL }.
struct VNR_issuer_serial_st {
    GENERAL_NAMES *issuer;
    ASN1_INTEGER serial;
    ASN1_BIT_STRING *issuerUID;  // absent when null
};

// ObjectDigestInfo (RFC 5755 section 4.2.2): digestedObjectType is
// publicKey (0), publicKeyCert (1) or otherObjectTypes (2).
struct VNR_object_digest_info_st {
    ASN1_ENUMERATED digestedObjectType;
    ASN1_OBJECT *otherObjectTypeID;  // absent when null
    X509_ALGOR digestAlgorithm;
    ASN1_BIT_STRING objectDigest;
};

// Holder ::= SEQUENCE of three optional, implicitly tagged identifications.
struct X509_holder_st {
    VNR_ISSUER_SERIAL *baseCertificateID;       // [0], absent when null
    GENERAL_NAMES *entityName;                  // [1], absent when null
    VNR_OBJECT_DIGEST_INFO *objectDigestInfo;   // [2], absent when null
};

// V2Form ::= SEQUENCE { issuerName GeneralNames OPTIONAL,
// baseCertificateID [0] OPTIONAL, objectDigestInfo [1] OPTIONAL }.
struct X509_acert_issuer_v2form_st {
    GENERAL_NAMES *issuerName;
    VNR_ISSUER_SERIAL *baseCertificateId;
    VNR_OBJECT_DIGEST_INFO *objectDigestInfo;
};

// AttCertIssuer ::= CHOICE { v1Form GeneralNames, v2Form [0] V2Form }:
// type is X509_ACERT_ISSUER_V1 or X509_ACERT_ISSUER_V2.
struct X509_acert_issuer_st {
    int32_t type;
    union {
        GENERAL_NAMES *v1Form;
        X509_ACERT_ISSUER_V2FORM *v2Form;
    } u;
};

// AttributeCertificateInfo (RFC 5755 section 4.1).  The validity holds
// GeneralizedTime values only (AttCertValidityPeriod, section 4.2.6).
struct X509_acert_info_st {
    ASN1_INTEGER version;  // 1 for v2
    X509_HOLDER holder;
    X509_ACERT_ISSUER issuer;
    X509_ALGOR signature;
    ASN1_INTEGER serialNumber;
    X509_VAL validityPeriod;
    VELNOR_SK *attributes;       // of X509_ATTRIBUTE
    ASN1_BIT_STRING *issuerUID;  // absent when null
    VELNOR_SK *extensions;       // of X509_EXTENSION, absent when null
};

struct X509_acert_st {
    X509_ACERT_INFO *acinfo;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
};

// One value of the IETF attribute syntax: type is VNR_IETFAS_OCTETS,
// VNR_IETFAS_OID or VNR_IETFAS_STRING.
struct VNR_ietf_attr_syntax_value_st {
    int32_t type;
    union {
        ASN1_OCTET_STRING *octets;
        ASN1_OBJECT *oid;
        ASN1_UTF8STRING *string;
    } u;
};

// IetfAttrSyntax (RFC 5755 section 4.4); type is not encoded: the type
// every value shares, set by decoding or by the first value added.
struct VNR_ietf_attr_syntax_st {
    GENERAL_NAMES *policyAuthority;  // [0], absent when null
    int32_t type;
    VELNOR_SK *values;  // of VNR_IETF_ATTR_SYNTAX_VALUE
};

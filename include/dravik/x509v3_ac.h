/* Attribute-certificate extensions (RFC 5755 4.3, X.509 (2019) 17): AC
 * targeting, the authority attribute identifier, the role specification
 * certificate identifier and the basic attribute certificate constraints
 * (crypto/x509/v3_ac_tgt.cpp); the attribute descriptor, attribute
 * mappings, allowed attribute assignments, subject directory attributes
 * with associated information, and user notices (crypto/x509/v3_attrs.cpp).
 * Their values print through the extension method table
 * (X509V3_EXT_print); the basic attribute constraints are also read from
 * configuration (X509V3_EXT_nconf). */
#ifndef DRAVIK_X509V3_AC_H
#define DRAVIK_X509V3_AC_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/stack.h"
#include "dravik/x509_acert.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Targeting and identifiers ------------------------------------------------ */

/* The selectors of VNR_TARGET. */
#define VNR_TGT_TARGET_NAME 0
/* The selector values equal the context tag numbers of the matching VNR_TARGET alternatives, [0]
   to [2], so a target whose outer tag is [1] is a group and has type 1. */
#define VNR_TGT_TARGET_GROUP 1
#define VNR_TGT_TARGET_CERT 2

/* digestedObjectType values of VNR_OBJECT_DIGEST_INFO. */
#define VNR_ODI_TYPE_PUBLIC_KEY 0
#define VNR_ODI_TYPE_PUBLIC_KEY_CERT 1
/* This value says that the digested object is neither a key nor a key certificate, so the number
   alone does not tell what was hashed. */
#define VNR_ODI_TYPE_OTHER 2

/* Names one certificate as a target. The two optional fields need no tags of their own: a
   GeneralName begins with a context-specific tag and the digest info with the SEQUENCE tag, so a
   decoder can tell which of them is present. Test both for NULL before use. */
typedef struct VNR_target_cert_st { /* public layout */
    VNR_ISSUER_SERIAL *targetCertificate;
    GENERAL_NAME *targetName;                /* absent when NULL */
    VNR_OBJECT_DIGEST_INFO *certDigestInfo;  /* absent when NULL */
} VNR_TARGET_CERT;

/* One target of an attribute certificate. The union members share storage, so type must be read
   before any of them and must be changed together with the pointer. Name and group have the same C
   type, and only type tells them apart. */
typedef struct VNR_target_st { /* public layout */
    int32_t type; /* VNR_TGT_* */
    union {
        /* EXPLICIT because GeneralName is itself a CHOICE: an implicit tag would replace the inner
           tag that says which kind of name follows. The DNS name "a.b" is 82 03 61 2E 62 on its
           own and A0 05 82 03 61 2E 62 as a targetName. */
        GENERAL_NAME *targetName;      /* [0] EXPLICIT */
        GENERAL_NAME *targetGroup;     /* [1] EXPLICIT */
        /* IMPLICIT works here because the value is a SEQUENCE: the tag A2 takes the place of 30
           and nothing is lost. */
        VNR_TARGET_CERT *targetCert;   /* [2] IMPLICIT */
    } choice;
} VNR_TARGET;

/* Targets ::= SEQUENCE OF Target; TargetingInformation ::= SEQUENCE OF
 * Targets. */
typedef VELNOR_SK VNR_TARGETS;
/* A list of lists: an element is a VNR_TARGETS, and only the elements of that are VNR_TARGET
   records. Both names are aliases of VELNOR_SK, so the compiler accepts one for the other, and a
   walk that skips a level reads a list as if it were a target. */
typedef VELNOR_SK VNR_TARGETING_INFORMATION;
/* SEQUENCE OF VNR_ISSUER_SERIAL. */
typedef VELNOR_SK VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX;

/* Points to the certificate that specifies a role. The role name and the issuer have the same type
   and are told apart in the encoding by their explicit tags; the serial number and the locator may
   be missing and need a NULL test. */
typedef struct VNR_role_spec_cert_id_st { /* public layout */
    GENERAL_NAME *roleName;               /* [0] EXPLICIT */
    GENERAL_NAME *roleCertIssuer;         /* [1] EXPLICIT */
    ASN1_INTEGER *roleCertSerialNumber;   /* [2] IMPLICIT, absent when NULL */
    /* The tag [3] replaces only the SEQUENCE tag of the list; the names inside keep their own
       tags. */
    GENERAL_NAMES *roleCertLocator;       /* [3] IMPLICIT, absent when NULL */
} VNR_ROLE_SPEC_CERT_ID;

/* SEQUENCE OF VNR_ROLE_SPEC_CERT_ID. */
typedef VELNOR_SK VNR_ROLE_SPEC_CERT_ID_SYNTAX;

/* Both fields can be missing from the encoding, so an empty SEQUENCE (30 00) is a valid value and
   means authority false with no path length. */
typedef struct VNR_basic_attr_constraints_st { /* public layout */
    /* DER leaves a BOOLEAN out when it equals its default, so false has no bytes at all, while
       true appears as 01 01 FF. */
    int32_t authority;     /* BOOLEAN DEFAULT FALSE */
    /* NULL and zero differ: NULL states no limit, while zero is a limit that is written out.
       Authority true with pathlen 0 encodes as 30 06 01 01 FF 02 01 00. */
    ASN1_INTEGER *pathlen; /* absent when NULL */
} VNR_BASIC_ATTR_CONSTRAINTS;

/* An accessor of this shape fits the it member of X509V3_EXT_METHOD, through which an extension's
   value type reaches the generic decoder and encoder. The records behind this item and the next
   are not defined in this header. */
const ASN1_ITEM_DESC *VNR_ISSUER_SERIAL_it(void);
const ASN1_ITEM_DESC *VNR_OBJECT_DIGEST_INFO_it(void);
/* Declared here without new, free, d2i or i2d functions; the record is otherwise reached as the
   targetCert alternative of a VNR_TARGET. */
const ASN1_ITEM_DESC *VNR_TARGET_CERT_it(void);
const ASN1_ITEM_DESC *VNR_TARGET_it(void);
VNR_TARGET *VNR_TARGET_new(void);
void VNR_TARGET_free(VNR_TARGET *a);
/* By the usual d2i convention a successful call moves *in past the bytes it consumed, so a caller
   that must free the buffer keeps a separate copy of its start. */
VNR_TARGET *d2i_VNR_TARGET(VNR_TARGET **a, const unsigned char **in, long len);
/* By the usual i2d convention a NULL out asks for the length only, and otherwise *out is moved
   past the bytes written. */
int i2d_VNR_TARGET(const VNR_TARGET *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TARGETS_it(void);
VNR_TARGETS *VNR_TARGETS_new(void);
/* VNR_TARGETS is a plain alias, so a list of any other element type passes the compiler here; the
   caller has to match each list with the free function of its own kind. */
void VNR_TARGETS_free(VNR_TARGETS *a);
VNR_TARGETS *d2i_VNR_TARGETS(VNR_TARGETS **a, const unsigned char **in, long len);
int i2d_VNR_TARGETS(const VNR_TARGETS *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TARGETING_INFORMATION_it(void);
VNR_TARGETING_INFORMATION *VNR_TARGETING_INFORMATION_new(void);
void VNR_TARGETING_INFORMATION_free(VNR_TARGETING_INFORMATION *a);
VNR_TARGETING_INFORMATION *d2i_VNR_TARGETING_INFORMATION(VNR_TARGETING_INFORMATION **a, const unsigned char **in, long len);
int i2d_VNR_TARGETING_INFORMATION(const VNR_TARGETING_INFORMATION *a, unsigned char **out);
/* The elements are VNR_ISSUER_SERIAL records, whose item is declared above. */
const ASN1_ITEM_DESC *VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX_it(void);
VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX_new(void);
void VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX_free(VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *a);
VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *d2i_VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX(VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX **a, const unsigned char **in, long len);
int i2d_VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX(const VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ROLE_SPEC_CERT_ID_it(void);
VNR_ROLE_SPEC_CERT_ID *VNR_ROLE_SPEC_CERT_ID_new(void);
void VNR_ROLE_SPEC_CERT_ID_free(VNR_ROLE_SPEC_CERT_ID *a);
VNR_ROLE_SPEC_CERT_ID *d2i_VNR_ROLE_SPEC_CERT_ID(VNR_ROLE_SPEC_CERT_ID **a, const unsigned char **in, long len);
int i2d_VNR_ROLE_SPEC_CERT_ID(const VNR_ROLE_SPEC_CERT_ID *a, unsigned char **out);
/* This is the item for the whole list; VNR_ROLE_SPEC_CERT_ID_it describes a single element. */
const ASN1_ITEM_DESC *VNR_ROLE_SPEC_CERT_ID_SYNTAX_it(void);
VNR_ROLE_SPEC_CERT_ID_SYNTAX *VNR_ROLE_SPEC_CERT_ID_SYNTAX_new(void);
void VNR_ROLE_SPEC_CERT_ID_SYNTAX_free(VNR_ROLE_SPEC_CERT_ID_SYNTAX *a);
VNR_ROLE_SPEC_CERT_ID_SYNTAX *d2i_VNR_ROLE_SPEC_CERT_ID_SYNTAX(VNR_ROLE_SPEC_CERT_ID_SYNTAX **a, const unsigned char **in, long len);
int i2d_VNR_ROLE_SPEC_CERT_ID_SYNTAX(const VNR_ROLE_SPEC_CERT_ID_SYNTAX *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_BASIC_ATTR_CONSTRAINTS_it(void);
VNR_BASIC_ATTR_CONSTRAINTS *VNR_BASIC_ATTR_CONSTRAINTS_new(void);
void VNR_BASIC_ATTR_CONSTRAINTS_free(VNR_BASIC_ATTR_CONSTRAINTS *a);
VNR_BASIC_ATTR_CONSTRAINTS *d2i_VNR_BASIC_ATTR_CONSTRAINTS(VNR_BASIC_ATTR_CONSTRAINTS **a, const unsigned char **in, long len);
int i2d_VNR_BASIC_ATTR_CONSTRAINTS(const VNR_BASIC_ATTR_CONSTRAINTS *a, unsigned char **out);

/* ---- Attribute descriptions, mappings and assignments ------------------------- */

#define VNR_INFO_SYNTAX_TYPE_CONTENT 0
/* Unlike the target selectors, the two info syntax values match no context tag noted on the union:
   a string tag marks the content and a SEQUENCE tag the pointer. */
#define VNR_INFO_SYNTAX_TYPE_POINTER 1
#define VNR_ATTR_MAP_TYPE 0
/* The mapping selectors equal the tag numbers [0] and [1] of the alternatives in
   VNR_ATTRIBUTE_MAPPING. */
#define VNR_ATTR_MAP_VALUE 1
#define VNR_ALLOWED_ATTR_CHOICE_TYPE 0
#define VNR_ALLOWED_ATTR_CHOICE_VALUES 1

/* A hash algorithm with an optional digest, so a record may name the algorithm alone. */
typedef struct VNR_hash_st { /* public layout */
    X509_ALGOR *algorithmIdentifier;
    /* A BIT STRING carries a leading count of unused bits, so a 32-byte digest is encoded as 03 21
       00 followed by the 32 bytes. */
    ASN1_BIT_STRING *hashValue; /* absent when NULL */
} VNR_HASH;

/* Refers to a policy text held elsewhere by its names; without the hash, the record gives nothing
   to compare the fetched text with. */
typedef struct VNR_info_syntax_pointer_st { /* public layout */
    GENERAL_NAMES *name;
    VNR_HASH *hash; /* absent when NULL */
} VNR_INFO_SYNTAX_POINTER;

/* Holds the information itself or a pointer to it. The two union members have unrelated layouts,
   so reading the one that type does not select misreads memory. */
typedef struct VNR_info_syntax_st { /* public layout */
    int32_t type; /* VNR_INFO_SYNTAX_TYPE_* */
    union {
        /* DirectoryString is a choice of several string types, so the string's own type must be
           checked before its bytes are read as text: "A" is the single byte 41 in a UTF8String but
           00 41 in a BMPString. */
        ASN1_STRING *content; /* DirectoryString */
        VNR_INFO_SYNTAX_POINTER *pointer;
    } choice;
} VNR_INFO_SYNTAX;

typedef struct VNR_privilege_policy_id_st { /* public layout */
    ASN1_OBJECT *privilegePolicy;
    VNR_INFO_SYNTAX *privPolSyntax;
} VNR_PRIVILEGE_POLICY_ID;

/* Describes an attribute and the rule for comparing its values. The identifier, the syntax and the
   domination rule are mandatory; the two texts between them are not. */
typedef struct VNR_attribute_descriptor_st { /* public layout */
    ASN1_OBJECT *identifier;
    ASN1_OCTET_STRING *attributeSyntax;
    /* Name and description are both UTF8Strings, so when only one is present its tag, 80 or 81, is
       what identifies it. */
    ASN1_UTF8STRING *name;        /* [0] IMPLICIT, absent when NULL */
    ASN1_UTF8STRING *description; /* [1] IMPLICIT, absent when NULL */
    VNR_PRIVILEGE_POLICY_ID *dominationRule;
} VNR_ATTRIBUTE_DESCRIPTOR;

/* An attribute type with a single value. ASN1_TYPE holds a value of any ASN.1 type along with its
   tag, so code must check that tag before it uses the value. */
typedef struct VNR_atav_st { /* public layout */
    ASN1_OBJECT *type;
    ASN1_TYPE *value;
} VNR_ATAV;

/* Pairs a local attribute type with a remote one. Both are plain object identifiers, so swapping
   the two pointers still compiles and encodes but reverses the mapping. */
typedef struct VNR_attribute_type_mapping_st { /* public layout */
    ASN1_OBJECT *local;  /* [0] IMPLICIT */
    ASN1_OBJECT *remote; /* [1] IMPLICIT */
} VNR_ATTRIBUTE_TYPE_MAPPING;

/* Maps one particular value rather than a whole type. Each side is a SEQUENCE, so its implicit tag
   is the constructed form, A0 or A1, and not the 80 or 81 of the type mapping. */
typedef struct VNR_attribute_value_mapping_st { /* public layout */
    VNR_ATAV *local;  /* [0] IMPLICIT */
    VNR_ATAV *remote; /* [1] IMPLICIT */
} VNR_ATTRIBUTE_VALUE_MAPPING;

/* One mapping, either between types or between type-and-value pairs; type selects the union
   member. */
typedef struct VNR_attribute_mapping_st { /* public layout */
    int32_t type; /* VNR_ATTR_MAP_* */
    union {
        VNR_ATTRIBUTE_TYPE_MAPPING *typeMappings;       /* [0] IMPLICIT */
        VNR_ATTRIBUTE_VALUE_MAPPING *typeValueMappings; /* [1] IMPLICIT */
    } choice;
} VNR_ATTRIBUTE_MAPPING;

/* SET OF VNR_ATTRIBUTE_MAPPING. */
typedef VELNOR_SK VNR_ATTRIBUTE_MAPPINGS;

/* One permitted attribute, given by its type alone or by its type with listed values. The type's
   object identifier sits in a different place in each case, so code looking for it has to branch
   on type first. */
typedef struct VNR_allowed_attributes_choice_st { /* public layout */
    int32_t type; /* VNR_ALLOWED_ATTR_CHOICE_* */
    union {
        ASN1_OBJECT *attributeType;               /* [0] IMPLICIT */
        X509_ATTRIBUTE *attributeTypeandValues;   /* [1] IMPLICIT */
    } choice;
} VNR_ALLOWED_ATTRIBUTES_CHOICE;

/* Ties a set of permitted attributes to the domain of the holders they may be assigned to. */
typedef struct VNR_allowed_attributes_item_st { /* public layout */
    /* DER orders the members of a SET OF by their encodings, so an element's position carries no
       meaning and may change when the value is encoded again. */
    VELNOR_SK *attributes;      /* [0] IMPLICIT SET OF VNR_ALLOWED_ATTRIBUTES_CHOICE */
    /* EXPLICIT for the same reason as in VNR_TARGET: a GeneralName is a CHOICE and must keep its
       inner tag. */
    GENERAL_NAME *holderDomain; /* [1] EXPLICIT */
} VNR_ALLOWED_ATTRIBUTES_ITEM;

/* SET OF VNR_ALLOWED_ATTRIBUTES_ITEM. */
typedef VELNOR_SK VNR_ALLOWED_ATTRIBUTES_SYNTAX;
/* Attributes ::= SEQUENCE OF X509_ATTRIBUTE (subjectDirectoryAttributes and
 * associatedInformation). */
typedef VELNOR_SK VNR_ATTRIBUTES_SYNTAX;
/* SEQUENCE OF USERNOTICE (dravik/x509v3_policy.h). */
typedef VELNOR_SK VNR_USER_NOTICE_SYNTAX;

const ASN1_ITEM_DESC *VNR_ATTRIBUTE_DESCRIPTOR_it(void);
VNR_ATTRIBUTE_DESCRIPTOR *VNR_ATTRIBUTE_DESCRIPTOR_new(void);
void VNR_ATTRIBUTE_DESCRIPTOR_free(VNR_ATTRIBUTE_DESCRIPTOR *a);
VNR_ATTRIBUTE_DESCRIPTOR *d2i_VNR_ATTRIBUTE_DESCRIPTOR(VNR_ATTRIBUTE_DESCRIPTOR **a, const unsigned char **in, long len);
int i2d_VNR_ATTRIBUTE_DESCRIPTOR(const VNR_ATTRIBUTE_DESCRIPTOR *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_PRIVILEGE_POLICY_ID_it(void);
VNR_PRIVILEGE_POLICY_ID *VNR_PRIVILEGE_POLICY_ID_new(void);
void VNR_PRIVILEGE_POLICY_ID_free(VNR_PRIVILEGE_POLICY_ID *a);
VNR_PRIVILEGE_POLICY_ID *d2i_VNR_PRIVILEGE_POLICY_ID(VNR_PRIVILEGE_POLICY_ID **a, const unsigned char **in, long len);
int i2d_VNR_PRIVILEGE_POLICY_ID(const VNR_PRIVILEGE_POLICY_ID *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_INFO_SYNTAX_it(void);
VNR_INFO_SYNTAX *VNR_INFO_SYNTAX_new(void);
void VNR_INFO_SYNTAX_free(VNR_INFO_SYNTAX *a);
VNR_INFO_SYNTAX *d2i_VNR_INFO_SYNTAX(VNR_INFO_SYNTAX **a, const unsigned char **in, long len);
int i2d_VNR_INFO_SYNTAX(const VNR_INFO_SYNTAX *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_INFO_SYNTAX_POINTER_it(void);
VNR_INFO_SYNTAX_POINTER *VNR_INFO_SYNTAX_POINTER_new(void);
void VNR_INFO_SYNTAX_POINTER_free(VNR_INFO_SYNTAX_POINTER *a);
VNR_INFO_SYNTAX_POINTER *d2i_VNR_INFO_SYNTAX_POINTER(VNR_INFO_SYNTAX_POINTER **a, const unsigned char **in, long len);
int i2d_VNR_INFO_SYNTAX_POINTER(const VNR_INFO_SYNTAX_POINTER *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_HASH_it(void);
VNR_HASH *VNR_HASH_new(void);
void VNR_HASH_free(VNR_HASH *a);
VNR_HASH *d2i_VNR_HASH(VNR_HASH **a, const unsigned char **in, long len);
int i2d_VNR_HASH(const VNR_HASH *a, unsigned char **out);
/* As a SET OF in DER, type mappings (tag A0) come before value mappings (tag A1), whatever order
   they were added in. */
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_MAPPINGS_it(void);
VNR_ATTRIBUTE_MAPPINGS *VNR_ATTRIBUTE_MAPPINGS_new(void);
void VNR_ATTRIBUTE_MAPPINGS_free(VNR_ATTRIBUTE_MAPPINGS *a);
VNR_ATTRIBUTE_MAPPINGS *d2i_VNR_ATTRIBUTE_MAPPINGS(VNR_ATTRIBUTE_MAPPINGS **a, const unsigned char **in, long len);
int i2d_VNR_ATTRIBUTE_MAPPINGS(const VNR_ATTRIBUTE_MAPPINGS *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_MAPPING_it(void);
VNR_ATTRIBUTE_MAPPING *VNR_ATTRIBUTE_MAPPING_new(void);
void VNR_ATTRIBUTE_MAPPING_free(VNR_ATTRIBUTE_MAPPING *a);
VNR_ATTRIBUTE_MAPPING *d2i_VNR_ATTRIBUTE_MAPPING(VNR_ATTRIBUTE_MAPPING **a, const unsigned char **in, long len);
int i2d_VNR_ATTRIBUTE_MAPPING(const VNR_ATTRIBUTE_MAPPING *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_TYPE_MAPPING_it(void);
VNR_ATTRIBUTE_TYPE_MAPPING *VNR_ATTRIBUTE_TYPE_MAPPING_new(void);
void VNR_ATTRIBUTE_TYPE_MAPPING_free(VNR_ATTRIBUTE_TYPE_MAPPING *a);
VNR_ATTRIBUTE_TYPE_MAPPING *d2i_VNR_ATTRIBUTE_TYPE_MAPPING(VNR_ATTRIBUTE_TYPE_MAPPING **a, const unsigned char **in, long len);
int i2d_VNR_ATTRIBUTE_TYPE_MAPPING(const VNR_ATTRIBUTE_TYPE_MAPPING *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_VALUE_MAPPING_it(void);
VNR_ATTRIBUTE_VALUE_MAPPING *VNR_ATTRIBUTE_VALUE_MAPPING_new(void);
void VNR_ATTRIBUTE_VALUE_MAPPING_free(VNR_ATTRIBUTE_VALUE_MAPPING *a);
VNR_ATTRIBUTE_VALUE_MAPPING *d2i_VNR_ATTRIBUTE_VALUE_MAPPING(VNR_ATTRIBUTE_VALUE_MAPPING **a, const unsigned char **in, long len);
int i2d_VNR_ATTRIBUTE_VALUE_MAPPING(const VNR_ATTRIBUTE_VALUE_MAPPING *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ATAV_it(void);
VNR_ATAV *VNR_ATAV_new(void);
void VNR_ATAV_free(VNR_ATAV *a);
VNR_ATAV *d2i_VNR_ATAV(VNR_ATAV **a, const unsigned char **in, long len);
int i2d_VNR_ATAV(const VNR_ATAV *a, unsigned char **out);
/* Three levels lie under this item: the outer set, its VNR_ALLOWED_ATTRIBUTES_ITEM records, and
   the choices in the attributes set of each record. */
const ASN1_ITEM_DESC *VNR_ALLOWED_ATTRIBUTES_SYNTAX_it(void);
VNR_ALLOWED_ATTRIBUTES_SYNTAX *VNR_ALLOWED_ATTRIBUTES_SYNTAX_new(void);
void VNR_ALLOWED_ATTRIBUTES_SYNTAX_free(VNR_ALLOWED_ATTRIBUTES_SYNTAX *a);
VNR_ALLOWED_ATTRIBUTES_SYNTAX *d2i_VNR_ALLOWED_ATTRIBUTES_SYNTAX(VNR_ALLOWED_ATTRIBUTES_SYNTAX **a, const unsigned char **in, long len);
int i2d_VNR_ALLOWED_ATTRIBUTES_SYNTAX(const VNR_ALLOWED_ATTRIBUTES_SYNTAX *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ALLOWED_ATTRIBUTES_ITEM_it(void);
VNR_ALLOWED_ATTRIBUTES_ITEM *VNR_ALLOWED_ATTRIBUTES_ITEM_new(void);
void VNR_ALLOWED_ATTRIBUTES_ITEM_free(VNR_ALLOWED_ATTRIBUTES_ITEM *a);
VNR_ALLOWED_ATTRIBUTES_ITEM *d2i_VNR_ALLOWED_ATTRIBUTES_ITEM(VNR_ALLOWED_ATTRIBUTES_ITEM **a, const unsigned char **in, long len);
int i2d_VNR_ALLOWED_ATTRIBUTES_ITEM(const VNR_ALLOWED_ATTRIBUTES_ITEM *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_ALLOWED_ATTRIBUTES_CHOICE_it(void);
VNR_ALLOWED_ATTRIBUTES_CHOICE *VNR_ALLOWED_ATTRIBUTES_CHOICE_new(void);
void VNR_ALLOWED_ATTRIBUTES_CHOICE_free(VNR_ALLOWED_ATTRIBUTES_CHOICE *a);
VNR_ALLOWED_ATTRIBUTES_CHOICE *d2i_VNR_ALLOWED_ATTRIBUTES_CHOICE(VNR_ALLOWED_ATTRIBUTES_CHOICE **a, const unsigned char **in, long len);
int i2d_VNR_ALLOWED_ATTRIBUTES_CHOICE(const VNR_ALLOWED_ATTRIBUTES_CHOICE *a, unsigned char **out);
/* One syntax serves two extensions, so a decoded list does not show which of them it came from;
   the extension's identifier has to be kept beside it. */
const ASN1_ITEM_DESC *VNR_ATTRIBUTES_SYNTAX_it(void);
VNR_ATTRIBUTES_SYNTAX *VNR_ATTRIBUTES_SYNTAX_new(void);
void VNR_ATTRIBUTES_SYNTAX_free(VNR_ATTRIBUTES_SYNTAX *a);
VNR_ATTRIBUTES_SYNTAX *d2i_VNR_ATTRIBUTES_SYNTAX(VNR_ATTRIBUTES_SYNTAX **a, const unsigned char **in, long len);
int i2d_VNR_ATTRIBUTES_SYNTAX(const VNR_ATTRIBUTES_SYNTAX *a, unsigned char **out);
/* The elements are USERNOTICE records, whose header is not among the direct includes above; code
   that looks inside them should include it itself. */
const ASN1_ITEM_DESC *VNR_USER_NOTICE_SYNTAX_it(void);
VNR_USER_NOTICE_SYNTAX *VNR_USER_NOTICE_SYNTAX_new(void);
void VNR_USER_NOTICE_SYNTAX_free(VNR_USER_NOTICE_SYNTAX *a);
VNR_USER_NOTICE_SYNTAX *d2i_VNR_USER_NOTICE_SYNTAX(VNR_USER_NOTICE_SYNTAX **a, const unsigned char **in, long len);
int i2d_VNR_USER_NOTICE_SYNTAX(const VNR_USER_NOTICE_SYNTAX *a, unsigned char **out);

#ifdef __cplusplus
}
#endif

#endif

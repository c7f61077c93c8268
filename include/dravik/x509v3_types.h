/* The values of the X.509v3 extensions that certificates and revocation
 * lists carry (RFC 5280 section 4.2 and 5.2): general names and their
 * lists, basic constraints, extended key usage, the private-key usage
 * period, the authority key identifier, CRL distribution points and the
 * issuing distribution point; their ASN.1 items, their comparison, their
 * text forms and their readers from configuration entries.  The extension
 * method table and the extension-building context are dravik/x509v3.h's. */
#ifndef DRAVIK_X509V3_TYPES_H
#define DRAVIK_X509V3_TYPES_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct v3_ext_method X509V3_EXT_METHOD;
typedef struct X509_name_st X509_NAME;
typedef struct X509_name_entry_st X509_NAME_ENTRY;

/* ---- General names (RFC 5280 4.2.1.6) ------------------------------------ */

#define GEN_OTHERNAME 0
#define GEN_EMAIL 1
#define GEN_DNS 2
#define GEN_X400 3
#define GEN_DIRNAME 4
#define GEN_EDIPARTY 5
#define GEN_URI 6
#define GEN_IPADD 7
#define GEN_RID 8

typedef struct otherName_st { /* public layout */
    ASN1_OBJECT *type_id;
    ASN1_TYPE *value; /* [0] EXPLICIT ANY */
} OTHERNAME;

typedef struct EDIPartyName_st { /* public layout */
    ASN1_STRING *nameAssigner; /* DirectoryString, absent when NULL */
    ASN1_STRING *partyName;    /* DirectoryString */
} EDIPARTYNAME;

typedef struct GENERAL_NAME_st { /* public layout */
    int type;                    /* GEN_* */
    union {
        char *ptr;
        OTHERNAME *otherName;                /* GEN_OTHERNAME */
        ASN1_IA5STRING *rfc822Name;          /* GEN_EMAIL */
        ASN1_IA5STRING *dNSName;             /* GEN_DNS */
        ASN1_STRING *x400Address;            /* GEN_X400: the SEQUENCE undecoded */
        X509_NAME *directoryName;            /* GEN_DIRNAME */
        EDIPARTYNAME *ediPartyName;          /* GEN_EDIPARTY */
        ASN1_IA5STRING *uniformResourceIdentifier; /* GEN_URI */
        ASN1_OCTET_STRING *iPAddress;        /* GEN_IPADD: 4 or 16 bytes (8 or 32 with a mask) */
        ASN1_OBJECT *registeredID;           /* GEN_RID */
    } d;
} GENERAL_NAME;

/* A SEQUENCE OF GENERAL_NAME. */
typedef VELNOR_SK GENERAL_NAMES;

const ASN1_ITEM_DESC *GENERAL_NAME_item(void);
GENERAL_NAME *GENERAL_NAME_new(void);
void GENERAL_NAME_free(GENERAL_NAME *a);
GENERAL_NAME *d2i_GENERAL_NAME(GENERAL_NAME **a, const unsigned char **in, long len);
int i2d_GENERAL_NAME(const GENERAL_NAME *a, unsigned char **out);
const ASN1_ITEM_DESC *GENERAL_NAMES_item(void);
GENERAL_NAMES *GENERAL_NAMES_new(void);
void GENERAL_NAMES_free(GENERAL_NAMES *a);
GENERAL_NAMES *d2i_GENERAL_NAMES(GENERAL_NAMES **a, const unsigned char **in, long len);
int i2d_GENERAL_NAMES(const GENERAL_NAMES *a, unsigned char **out);
const ASN1_ITEM_DESC *OTHERNAME_item(void);
OTHERNAME *OTHERNAME_new(void);
void OTHERNAME_free(OTHERNAME *a);
OTHERNAME *d2i_OTHERNAME(OTHERNAME **a, const unsigned char **in, long len);
int i2d_OTHERNAME(const OTHERNAME *a, unsigned char **out);
const ASN1_ITEM_DESC *EDIPARTYNAME_item(void);
EDIPARTYNAME *EDIPARTYNAME_new(void);
void EDIPARTYNAME_free(EDIPARTYNAME *a);
EDIPARTYNAME *d2i_EDIPARTYNAME(EDIPARTYNAME **a, const unsigned char **in, long len);
int i2d_EDIPARTYNAME(const EDIPARTYNAME *a, unsigned char **out);

GENERAL_NAME *GENERAL_NAME_dup(const GENERAL_NAME *a);
/* Takes ownership of value; the previous value is not freed. */
void GENERAL_NAME_set0_value(GENERAL_NAME *a, int type, void *value);
void *GENERAL_NAME_get0_value(const GENERAL_NAME *a, int *ptype);
int GENERAL_NAME_set0_othername(GENERAL_NAME *gen, ASN1_OBJECT *oid, ASN1_TYPE *value);
int GENERAL_NAME_get0_otherName(const GENERAL_NAME *gen, ASN1_OBJECT **poid, ASN1_TYPE **pvalue);
/* Replaces *tgt by a new directory name holding a copy of src (an empty
 * name when src is NULL). */
int GENERAL_NAME_set1_X509_NAME(GENERAL_NAME **tgt, const X509_NAME *src);
/* 0 when equal; -1 when either is NULL or the types differ. */
int GENERAL_NAME_cmp(const GENERAL_NAME *a, const GENERAL_NAME *b);
int OTHERNAME_cmp(const OTHERNAME *a, const OTHERNAME *b);

int GENERAL_NAME_print(BIO *out, const GENERAL_NAME *gen);
int VNR_GENERAL_NAMES_print(BIO *out, const GENERAL_NAMES *gens, int indent);
/* Name/value forms: one CONF_VALUE per name appended to ret (a new list
 * when ret is NULL). */
VELNOR_SK *i2v_GENERAL_NAME(const X509V3_EXT_METHOD *method, const GENERAL_NAME *gen, VELNOR_SK *ret);
VELNOR_SK *i2v_GENERAL_NAMES(const X509V3_EXT_METHOD *method, const GENERAL_NAMES *gens, VELNOR_SK *ret);
/* Readers: type is GEN_*, is_nc asks for the name-constraint form of an
 * IP address (address and mask). */
GENERAL_NAME *a2i_GENERAL_NAME(GENERAL_NAME *out, const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, int gen_type,
                               const char *value, int is_nc);
GENERAL_NAME *v2i_GENERAL_NAME_ex(GENERAL_NAME *out, const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                  const CONF_VALUE *cnf, int is_nc);
GENERAL_NAME *v2i_GENERAL_NAME(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const CONF_VALUE *cnf);
GENERAL_NAMES *v2i_GENERAL_NAMES(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);

/* ---- Simple-valued extensions (RFC 5280 4.2.1.3, 4.2.1.9, 4.2.1.12) ------ */

typedef struct BASIC_CONSTRAINTS_st { /* public layout */
    int ca;                /* BOOLEAN DEFAULT FALSE: 0, or non-zero (0xFF) */
    ASN1_INTEGER *pathlen; /* absent when NULL */
} BASIC_CONSTRAINTS;

typedef struct PKEY_USAGE_PERIOD_st { /* public layout */
    ASN1_GENERALIZEDTIME *notBefore; /* [0] IMPLICIT, absent when NULL */
    ASN1_GENERALIZEDTIME *notAfter;  /* [1] IMPLICIT, absent when NULL */
} PKEY_USAGE_PERIOD;

/* A SEQUENCE OF OBJECT IDENTIFIER. */
typedef VELNOR_SK EXTENDED_KEY_USAGE;

const ASN1_ITEM_DESC *BASIC_CONSTRAINTS_item(void);
BASIC_CONSTRAINTS *BASIC_CONSTRAINTS_new(void);
void BASIC_CONSTRAINTS_free(BASIC_CONSTRAINTS *a);
BASIC_CONSTRAINTS *d2i_BASIC_CONSTRAINTS(BASIC_CONSTRAINTS **a, const unsigned char **in, long len);
int i2d_BASIC_CONSTRAINTS(const BASIC_CONSTRAINTS *a, unsigned char **out);
const ASN1_ITEM_DESC *EXTENDED_KEY_USAGE_item(void);
EXTENDED_KEY_USAGE *EXTENDED_KEY_USAGE_new(void);
void EXTENDED_KEY_USAGE_free(EXTENDED_KEY_USAGE *a);
EXTENDED_KEY_USAGE *d2i_EXTENDED_KEY_USAGE(EXTENDED_KEY_USAGE **a, const unsigned char **in, long len);
int i2d_EXTENDED_KEY_USAGE(const EXTENDED_KEY_USAGE *a, unsigned char **out);
const ASN1_ITEM_DESC *PKEY_USAGE_PERIOD_item(void);
PKEY_USAGE_PERIOD *PKEY_USAGE_PERIOD_new(void);
void PKEY_USAGE_PERIOD_free(PKEY_USAGE_PERIOD *a);
PKEY_USAGE_PERIOD *d2i_PKEY_USAGE_PERIOD(PKEY_USAGE_PERIOD **a, const unsigned char **in, long len);
int i2d_PKEY_USAGE_PERIOD(const PKEY_USAGE_PERIOD *a, unsigned char **out);

/* Bit strings named by the method's BIT_STRING_BITNAME table (usr_data). */
VELNOR_SK *i2v_ASN1_BIT_STRING(const X509V3_EXT_METHOD *method, const ASN1_BIT_STRING *bits, VELNOR_SK *ret);
ASN1_BIT_STRING *v2i_ASN1_BIT_STRING(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
/* An enumerated value named by the method's ENUMERATED_NAMES table. */
char *i2s_ASN1_ENUMERATED_TABLE(const X509V3_EXT_METHOD *method, const ASN1_ENUMERATED *e);
char *i2s_ASN1_UTF8STRING(const X509V3_EXT_METHOD *method, const ASN1_UTF8STRING *utf8);
ASN1_UTF8STRING *s2i_ASN1_UTF8STRING(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
/* Octet strings as upper-case hexadecimal pairs separated by ':'. */
char *i2s_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *method, const ASN1_OCTET_STRING *oct);
ASN1_OCTET_STRING *s2i_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);

/* ---- Key identifiers (RFC 5280 4.2.1.1, 4.2.1.2) ------------------------- */

typedef struct AUTHORITY_KEYID_st { /* public layout */
    ASN1_OCTET_STRING *keyid; /* [0] IMPLICIT, absent when NULL */
    GENERAL_NAMES *issuer;    /* [1] IMPLICIT, absent when NULL */
    ASN1_INTEGER *serial;     /* [2] IMPLICIT, absent when NULL */
} AUTHORITY_KEYID;

const ASN1_ITEM_DESC *AUTHORITY_KEYID_item(void);
AUTHORITY_KEYID *AUTHORITY_KEYID_new(void);
void AUTHORITY_KEYID_free(AUTHORITY_KEYID *a);
AUTHORITY_KEYID *d2i_AUTHORITY_KEYID(AUTHORITY_KEYID **a, const unsigned char **in, long len);
int i2d_AUTHORITY_KEYID(const AUTHORITY_KEYID *a, unsigned char **out);

/* ---- CRL distribution points (RFC 5280 4.2.1.13, 5.2.5) ------------------ */

typedef struct DIST_POINT_NAME_st { /* public layout */
    int type; /* 0 full name, 1 name relative to the CRL issuer */
    union {
        GENERAL_NAMES *fullname;  /* [0] IMPLICIT */
        VELNOR_SK *relativename;  /* [1] IMPLICIT SET OF X509_NAME_ENTRY */
    } name;
    X509_NAME *dpname; /* the full directory name, computed, not encoded */
} DIST_POINT_NAME;

typedef struct DIST_POINT_st { /* public layout */
    DIST_POINT_NAME *distpoint; /* [0] EXPLICIT, absent when NULL */
    ASN1_BIT_STRING *reasons;   /* [1] IMPLICIT, absent when NULL */
    GENERAL_NAMES *CRLissuer;   /* [2] IMPLICIT, absent when NULL */
    int dp_reasons;             /* reason mask, set by the extension cache */
} DIST_POINT;

/* A SEQUENCE OF DIST_POINT. */
typedef VELNOR_SK CRL_DIST_POINTS;

typedef struct ISSUING_DIST_POINT_st { /* public layout */
    DIST_POINT_NAME *distpoint;       /* [0] EXPLICIT, absent when NULL */
    int onlyuser;                     /* [1] DEFAULT FALSE */
    int onlyCA;                       /* [2] DEFAULT FALSE */
    ASN1_BIT_STRING *onlysomereasons; /* [3] IMPLICIT, absent when NULL */
    int indirectCRL;                  /* [4] DEFAULT FALSE */
    int onlyattr;                     /* [5] DEFAULT FALSE */
} ISSUING_DIST_POINT;

/* The issuing distribution point of the revocation lists an attribute
 * authority issues (ITU-T X.509, aAissuingDistributionPoint). */
typedef struct VNR_AA_DIST_POINT_st { /* public layout */
    DIST_POINT_NAME *distpoint;     /* [0] EXPLICIT, absent when NULL */
    ASN1_BIT_STRING *reasons;       /* [1] IMPLICIT, absent when NULL */
    int dp_reasons;                 /* computed reason mask */
    int indirectCRL;                /* [2] DEFAULT FALSE */
    int containsUserAttributeCerts; /* [3] DEFAULT TRUE */
    int containsAACerts;            /* [4] DEFAULT TRUE */
    int containsSOAPublicKeyCerts;  /* [5] DEFAULT TRUE */
} VNR_AA_DIST_POINT;

/* Reason flags of the distribution points' ReasonFlags (RFC 5280 4.2.1.13). */
#define CRLDP_REASON_UNUSED 0
#define CRLDP_REASON_KEY_COMPROMISE 1
#define CRLDP_REASON_CA_COMPROMISE 2
#define CRLDP_REASON_AFFILIATION_CHANGED 3
#define CRLDP_REASON_SUPERSEDED 4
#define CRLDP_REASON_CESSATION_OF_OPERATION 5
#define CRLDP_REASON_CERTIFICATE_HOLD 6
#define CRLDP_REASON_PRIVILEGE_WITHDRAWN 7
#define CRLDP_REASON_AA_COMPROMISE 8

const ASN1_ITEM_DESC *DIST_POINT_NAME_item(void);
DIST_POINT_NAME *DIST_POINT_NAME_new(void);
void DIST_POINT_NAME_free(DIST_POINT_NAME *a);
DIST_POINT_NAME *d2i_DIST_POINT_NAME(DIST_POINT_NAME **a, const unsigned char **in, long len);
int i2d_DIST_POINT_NAME(const DIST_POINT_NAME *a, unsigned char **out);
DIST_POINT_NAME *DIST_POINT_NAME_dup(const DIST_POINT_NAME *a);
const ASN1_ITEM_DESC *DIST_POINT_item(void);
DIST_POINT *DIST_POINT_new(void);
void DIST_POINT_free(DIST_POINT *a);
DIST_POINT *d2i_DIST_POINT(DIST_POINT **a, const unsigned char **in, long len);
int i2d_DIST_POINT(const DIST_POINT *a, unsigned char **out);
const ASN1_ITEM_DESC *CRL_DIST_POINTS_item(void);
CRL_DIST_POINTS *CRL_DIST_POINTS_new(void);
void CRL_DIST_POINTS_free(CRL_DIST_POINTS *a);
CRL_DIST_POINTS *d2i_CRL_DIST_POINTS(CRL_DIST_POINTS **a, const unsigned char **in, long len);
int i2d_CRL_DIST_POINTS(const CRL_DIST_POINTS *a, unsigned char **out);
const ASN1_ITEM_DESC *ISSUING_DIST_POINT_item(void);
ISSUING_DIST_POINT *ISSUING_DIST_POINT_new(void);
void ISSUING_DIST_POINT_free(ISSUING_DIST_POINT *a);
ISSUING_DIST_POINT *d2i_ISSUING_DIST_POINT(ISSUING_DIST_POINT **a, const unsigned char **in, long len);
int i2d_ISSUING_DIST_POINT(const ISSUING_DIST_POINT *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_AA_DIST_POINT_item(void);
VNR_AA_DIST_POINT *VNR_AA_DIST_POINT_new(void);
void VNR_AA_DIST_POINT_free(VNR_AA_DIST_POINT *a);
VNR_AA_DIST_POINT *d2i_VNR_AA_DIST_POINT(VNR_AA_DIST_POINT **a, const unsigned char **in, long len);
int i2d_VNR_AA_DIST_POINT(const VNR_AA_DIST_POINT *a, unsigned char **out);

/* Completes a name relative to the CRL issuer into dpname: 1, or 0 with
 * dpname left NULL.  A full name or NULL is left as it is (1). */
int DIST_POINT_set_dpname(DIST_POINT_NAME *dpn, const X509_NAME *iname);

#ifdef __cplusplus
}
#endif

#endif

/* RFC 3779 resource delegation: the IP address blocks (section 2,
 * sbgp-ipAddrBlock) and the autonomous-system identifiers (section 3,
 * sbgp-autonomousSysNum) of a certificate, their construction by program
 * and from configuration text, their canonical form (sections 2.2.3.6 and
 * 3.2.3.4), the subset tests, the text forms, and the path validation that
 * holds each certificate of a chain to no more than its issuer's resources
 * (sections 2.3 and 3.3; crypto/x509/v3_addr.cpp, v3_asid.cpp). */
#ifndef DRAVIK_X509V3_ADDR_H
#define DRAVIK_X509V3_ADDR_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct v3_ext_method X509V3_EXT_METHOD;
typedef struct v3_ext_ctx X509V3_CTX;

/* ---- IP address delegation (RFC 3779 section 2.2.3) ------------------------ */

#define IANA_AFI_IPV4 1
#define IANA_AFI_IPV6 2

/* IPAddressRange ::= SEQUENCE { min IPAddress, max IPAddress } */
typedef struct IPAddressRange_st { /* public layout */
    ASN1_BIT_STRING *min;
    ASN1_BIT_STRING *max;
} IPAddressRange;

#define IPAddressOrRange_addressPrefix 0
#define IPAddressOrRange_addressRange 1

/* IPAddressOrRange ::= CHOICE { addressPrefix IPAddress, addressRange
 * IPAddressRange } */
typedef struct IPAddressOrRange_st { /* public layout */
    int32_t type;
    union {
        ASN1_BIT_STRING *addressPrefix;
        IPAddressRange *addressRange;
    } u;
} IPAddressOrRange;

typedef VELNOR_SK IPAddressOrRanges; /* of IPAddressOrRange */

#define IPAddressChoice_inherit 0
#define IPAddressChoice_addressesOrRanges 1

/* IPAddressChoice ::= CHOICE { inherit NULL, addressesOrRanges SEQUENCE OF
 * IPAddressOrRange } */
typedef struct IPAddressChoice_st { /* public layout */
    int32_t type;
    union {
        ASN1_NULL *inherit;
        IPAddressOrRanges *addressesOrRanges;
    } u;
} IPAddressChoice;

/* IPAddressFamily ::= SEQUENCE { addressFamily OCTET STRING (SIZE (2..3)),
 * ipAddressChoice IPAddressChoice } */
typedef struct IPAddressFamily_st { /* public layout */
    ASN1_OCTET_STRING *addressFamily;
    IPAddressChoice *ipAddressChoice;
} IPAddressFamily;

typedef VELNOR_SK IPAddrBlocks; /* of IPAddressFamily */

const ASN1_ITEM_DESC *IPAddressRange_it(void);
IPAddressRange *IPAddressRange_new(void);
void IPAddressRange_free(IPAddressRange *a);
IPAddressRange *d2i_IPAddressRange(IPAddressRange **a, const unsigned char **in, long len);
int i2d_IPAddressRange(const IPAddressRange *a, unsigned char **out);
const ASN1_ITEM_DESC *IPAddressOrRange_it(void);
IPAddressOrRange *IPAddressOrRange_new(void);
void IPAddressOrRange_free(IPAddressOrRange *a);
IPAddressOrRange *d2i_IPAddressOrRange(IPAddressOrRange **a, const unsigned char **in, long len);
int i2d_IPAddressOrRange(const IPAddressOrRange *a, unsigned char **out);
const ASN1_ITEM_DESC *IPAddressChoice_it(void);
IPAddressChoice *IPAddressChoice_new(void);
void IPAddressChoice_free(IPAddressChoice *a);
IPAddressChoice *d2i_IPAddressChoice(IPAddressChoice **a, const unsigned char **in, long len);
int i2d_IPAddressChoice(const IPAddressChoice *a, unsigned char **out);
const ASN1_ITEM_DESC *IPAddressFamily_it(void);
IPAddressFamily *IPAddressFamily_new(void);
void IPAddressFamily_free(IPAddressFamily *a);
IPAddressFamily *d2i_IPAddressFamily(IPAddressFamily **a, const unsigned char **in, long len);
int i2d_IPAddressFamily(const IPAddressFamily *a, unsigned char **out);
/* The extension value, a SEQUENCE OF IPAddressFamily (decoded and encoded
 * through ASN1_item_d2i / ASN1_item_i2d with this item). */
const ASN1_ITEM_DESC *IPAddrBlocks_it(void);

/* The AFI of a family (its first two octets), 0 when it has fewer. */
unsigned int X509v3_addr_get_afi(const IPAddressFamily *f);
/* Makes the family (afi, *safi when safi is not NULL) inherit; 0 when it
 * holds a list of addresses. */
int X509v3_addr_add_inherit(IPAddrBlocks *addr, const unsigned int afi, const unsigned int *safi);
/* Appends the prefix a/prefixlen to the family; 0 when it inherits. */
int X509v3_addr_add_prefix(IPAddrBlocks *addr, const unsigned int afi, const unsigned int *safi, unsigned char *a,
                           const int prefixlen);
/* Appends the range min..max (a prefix where one fits); 0 when the family
 * inherits or min > max. */
int X509v3_addr_add_range(IPAddrBlocks *addr, const unsigned int afi, const unsigned int *safi, unsigned char *min,
                          unsigned char *max);
/* Writes the lowest and highest address of an entry; the address length
 * (4 or 16), or 0. */
int X509v3_addr_get_range(IPAddressOrRange *aor, const unsigned int afi, unsigned char *min, unsigned char *max,
                          const int length);
int X509v3_addr_inherits(IPAddrBlocks *addr);
int X509v3_addr_is_canonical(IPAddrBlocks *addr);
int X509v3_addr_canonize(IPAddrBlocks *addr);
/* 1 when every address of a lies in b (sorts b into family order). */
int X509v3_addr_subset(IPAddrBlocks *a, IPAddrBlocks *b);
/* 1 when the chain's address blocks nest (RFC 3779 section 2.3); each
 * violation is reported through the verification callback. */
int X509v3_addr_validate_path(X509_STORE_CTX *ctx);
/* 1 when the chain covers addr. */
int X509v3_addr_validate_resource_set(VELNOR_SK *chain, IPAddrBlocks *addr, int allow_inheritance);
/* The configuration reader (names IPv4, IPv6, IPv4-SAFI, IPv6-SAFI) and
 * the printer of the extension. */
IPAddrBlocks *v2i_IPAddrBlocks(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
int i2r_IPAddrBlocks(const X509V3_EXT_METHOD *method, IPAddrBlocks *addr, BIO *out, int indent);

/* ---- AS identifier delegation (RFC 3779 section 3.2.3) --------------------- */

#define V3_ASID_ASNUM 0
#define V3_ASID_RDI 1

/* ASRange ::= SEQUENCE { min ASId, max ASId } */
typedef struct ASRange_st { /* public layout */
    ASN1_INTEGER *min;
    ASN1_INTEGER *max;
} ASRange;

#define ASIdOrRange_id 0
#define ASIdOrRange_range 1

/* ASIdOrRange ::= CHOICE { id ASId, range ASRange } */
typedef struct ASIdOrRange_st { /* public layout */
    int32_t type;
    union {
        ASN1_INTEGER *id;
        ASRange *range;
    } u;
} ASIdOrRange;

typedef VELNOR_SK ASIdOrRanges; /* of ASIdOrRange */

#define ASIdentifierChoice_inherit 0
#define ASIdentifierChoice_asIdsOrRanges 1

/* ASIdentifierChoice ::= CHOICE { inherit NULL, asIdsOrRanges SEQUENCE OF
 * ASIdOrRange } */
typedef struct ASIdentifierChoice_st { /* public layout */
    int32_t type;
    union {
        ASN1_NULL *inherit;
        ASIdOrRanges *asIdsOrRanges;
    } u;
} ASIdentifierChoice;

/* ASIdentifiers ::= SEQUENCE { asnum [0] EXPLICIT ASIdentifierChoice
 * OPTIONAL, rdi [1] EXPLICIT ASIdentifierChoice OPTIONAL } */
typedef struct ASIdentifiers_st { /* public layout */
    ASIdentifierChoice *asnum;
    ASIdentifierChoice *rdi;
} ASIdentifiers;

const ASN1_ITEM_DESC *ASRange_it(void);
ASRange *ASRange_new(void);
void ASRange_free(ASRange *a);
ASRange *d2i_ASRange(ASRange **a, const unsigned char **in, long len);
int i2d_ASRange(const ASRange *a, unsigned char **out);
const ASN1_ITEM_DESC *ASIdOrRange_it(void);
ASIdOrRange *ASIdOrRange_new(void);
void ASIdOrRange_free(ASIdOrRange *a);
ASIdOrRange *d2i_ASIdOrRange(ASIdOrRange **a, const unsigned char **in, long len);
int i2d_ASIdOrRange(const ASIdOrRange *a, unsigned char **out);
const ASN1_ITEM_DESC *ASIdentifierChoice_it(void);
ASIdentifierChoice *ASIdentifierChoice_new(void);
void ASIdentifierChoice_free(ASIdentifierChoice *a);
ASIdentifierChoice *d2i_ASIdentifierChoice(ASIdentifierChoice **a, const unsigned char **in, long len);
int i2d_ASIdentifierChoice(const ASIdentifierChoice *a, unsigned char **out);
const ASN1_ITEM_DESC *ASIdentifiers_it(void);
ASIdentifiers *ASIdentifiers_new(void);
void ASIdentifiers_free(ASIdentifiers *a);
ASIdentifiers *d2i_ASIdentifiers(ASIdentifiers **a, const unsigned char **in, long len);
int i2d_ASIdentifiers(const ASIdentifiers *a, unsigned char **out);

/* which is V3_ASID_ASNUM or V3_ASID_RDI. */
int X509v3_asid_add_inherit(ASIdentifiers *asid, int which);
/* Appends the id min (max NULL) or the range min..max, which the entry then
 * owns; on failure the caller still owns them. */
int X509v3_asid_add_id_or_range(ASIdentifiers *asid, int which, ASN1_INTEGER *min, ASN1_INTEGER *max);
int X509v3_asid_inherits(ASIdentifiers *asid);
int X509v3_asid_is_canonical(ASIdentifiers *asid);
int X509v3_asid_canonize(ASIdentifiers *asid);
int X509v3_asid_subset(ASIdentifiers *a, ASIdentifiers *b);
/* 1 when the chain's AS identifiers nest (RFC 3779 section 3.3), else 0 or
 * the verification callback's last non-zero answer to a violation. */
int X509v3_asid_validate_path(X509_STORE_CTX *ctx);
int X509v3_asid_validate_resource_set(VELNOR_SK *chain, ASIdentifiers *asid, int allow_inheritance);
/* The configuration reader (names AS, RDI) and the printer. */
ASIdentifiers *v2i_ASIdentifiers(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
int i2r_ASIdentifiers(const X509V3_EXT_METHOD *method, ASIdentifiers *asid, BIO *out, int indent);

#ifdef __cplusplus
}
#endif

#endif

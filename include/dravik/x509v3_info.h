/* Information access (RFC 5280 4.2.2.1 authorityInfoAccess, 4.2.2.2
 * subjectInfoAccess) and Strong Extranet IDs (the SXNetID extension):
 * their ASN.1 items, the text form of an access description, and the
 * adders and lookups of Strong Extranet user identifiers by zone. */
#ifndef DRAVIK_X509V3_INFO_H
#define DRAVIK_X509V3_INFO_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/stack.h"
#include "dravik/x509v3_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Information access ---------------------------------------------------- */

/* AccessDescription ::= SEQUENCE { accessMethod OBJECT IDENTIFIER,
 *                                  accessLocation GeneralName } */
typedef struct ACCESS_DESCRIPTION_st { /* public layout */
    ASN1_OBJECT *method;
    GENERAL_NAME *location;
} ACCESS_DESCRIPTION;

/* A SEQUENCE OF ACCESS_DESCRIPTION; the value of both extensions. */
typedef VELNOR_SK AUTHORITY_INFO_ACCESS;

const ASN1_ITEM_DESC *ACCESS_DESCRIPTION_item(void);
ACCESS_DESCRIPTION *ACCESS_DESCRIPTION_new(void);
void ACCESS_DESCRIPTION_free(ACCESS_DESCRIPTION *a);
ACCESS_DESCRIPTION *d2i_ACCESS_DESCRIPTION(ACCESS_DESCRIPTION **a, const unsigned char **in, long len);
int i2d_ACCESS_DESCRIPTION(const ACCESS_DESCRIPTION *a, unsigned char **out);
const ASN1_ITEM_DESC *AUTHORITY_INFO_ACCESS_item(void);
AUTHORITY_INFO_ACCESS *AUTHORITY_INFO_ACCESS_new(void);
void AUTHORITY_INFO_ACCESS_free(AUTHORITY_INFO_ACCESS *a);
AUTHORITY_INFO_ACCESS *d2i_AUTHORITY_INFO_ACCESS(AUTHORITY_INFO_ACCESS **a, const unsigned char **in, long len);
int i2d_AUTHORITY_INFO_ACCESS(const AUTHORITY_INFO_ACCESS *a, unsigned char **out);

/* Writes the access method's name (or dotted form); 2. */
int i2a_ACCESS_DESCRIPTION(BIO *out, const ACCESS_DESCRIPTION *a);

/* ---- Strong Extranet IDs --------------------------------------------------- */

/* SXNETID ::= SEQUENCE { zone INTEGER, user OCTET STRING } */
typedef struct SXNET_ID_st { /* public layout */
    ASN1_INTEGER *zone;
    ASN1_OCTET_STRING *user;
} SXNETID;

/* SXNET ::= SEQUENCE { version INTEGER, ids SEQUENCE OF SXNETID } */
typedef struct SXNET_st { /* public layout */
    ASN1_INTEGER *version; /* 0 in values made here */
    VELNOR_SK *ids;        /* of SXNETID */
} SXNET;

const ASN1_ITEM_DESC *SXNETID_item(void);
SXNETID *SXNETID_new(void);
void SXNETID_free(SXNETID *a);
SXNETID *d2i_SXNETID(SXNETID **a, const unsigned char **in, long len);
int i2d_SXNETID(const SXNETID *a, unsigned char **out);
const ASN1_ITEM_DESC *SXNET_item(void);
SXNET *SXNET_new(void);
void SXNET_free(SXNET *a);
SXNET *d2i_SXNET(SXNET **a, const unsigned char **in, long len);
int i2d_SXNET(const SXNET *a, unsigned char **out);

/* Adds (zone, user) to *psx, making the value when *psx is NULL; userlen -1
 * takes the text length of user, at most 64 bytes.  A zone already present
 * is refused.  The _INTEGER form takes ownership of zone on success; the
 * _ulong form takes the zone as an unsigned number on every leg. */
int SXNET_add_id_asc(SXNET **psx, const char *zone, const char *user, int userlen);
int SXNET_add_id_ulong(SXNET **psx, unsigned long lzone, const char *user, int userlen);
int SXNET_add_id_INTEGER(SXNET **psx, ASN1_INTEGER *zone, const char *user, int userlen);

/* The user identifier of the first entry of the zone, borrowed; NULL when
 * there is none. */
ASN1_OCTET_STRING *SXNET_get_id_asc(SXNET *sx, const char *zone);
ASN1_OCTET_STRING *SXNET_get_id_ulong(SXNET *sx, unsigned long lzone);
ASN1_OCTET_STRING *SXNET_get_id_INTEGER(SXNET *sx, ASN1_INTEGER *zone);

#ifdef __cplusplus
}
#endif

#endif

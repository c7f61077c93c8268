/* Name constraints (RFC 5280 4.2.1.10): the nameConstraints value, its
 * configuration and printed forms, and the matching of a certificate's
 * names against a set of constraints (crypto/x509/v3_ncons.cpp).  The
 * results are verification error numbers: 0, 1, 17, 47, 48, 49, 51 or
 * 53. */
#ifndef DRAVIK_X509_NCONS_H
#define DRAVIK_X509_NCONS_H

#include "dravik/asn1.h"
#include "dravik/stack.h"
#include "dravik/x509v3_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;

/* GeneralSubtree ::= SEQUENCE { base GeneralName, minimum [0] BaseDistance
 * DEFAULT 0, maximum [1] BaseDistance OPTIONAL } */
typedef struct GENERAL_SUBTREE_st { /* public layout */
    GENERAL_NAME *base;
    ASN1_INTEGER *minimum; /* absent when NULL */
    ASN1_INTEGER *maximum; /* absent when NULL */
} GENERAL_SUBTREE;

/* NameConstraints ::= SEQUENCE { permittedSubtrees [0] GeneralSubtrees
 * OPTIONAL, excludedSubtrees [1] GeneralSubtrees OPTIONAL } */
typedef struct NAME_CONSTRAINTS_st { /* public layout */
    VELNOR_SK *permittedSubtrees; /* of GENERAL_SUBTREE, absent when NULL */
    VELNOR_SK *excludedSubtrees;  /* of GENERAL_SUBTREE, absent when NULL */
} NAME_CONSTRAINTS;

const ASN1_ITEM_DESC *GENERAL_SUBTREE_item(void);
GENERAL_SUBTREE *GENERAL_SUBTREE_new(void);
void GENERAL_SUBTREE_free(GENERAL_SUBTREE *a);
const ASN1_ITEM_DESC *NAME_CONSTRAINTS_item(void);
NAME_CONSTRAINTS *NAME_CONSTRAINTS_new(void);
void NAME_CONSTRAINTS_free(NAME_CONSTRAINTS *a);
NAME_CONSTRAINTS *d2i_NAME_CONSTRAINTS(NAME_CONSTRAINTS **a, const unsigned char **in, long len);
int i2d_NAME_CONSTRAINTS(const NAME_CONSTRAINTS *a, unsigned char **out);

/* The subject name, its emailAddress attributes and the subject
 * alternative names of x (its extension cache filled) against nc. */
int NAME_CONSTRAINTS_check(X509 *x, NAME_CONSTRAINTS *nc);
/* The subject's commonName attributes that look like host names, as DNS
 * names against nc. */
int NAME_CONSTRAINTS_check_CN(X509 *x, NAME_CONSTRAINTS *nc);

#ifdef __cplusplus
}
#endif

#endif

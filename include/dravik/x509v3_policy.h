/* The policy extensions of certificates (RFC 5280 4.2.1.4, 4.2.1.5,
 * 4.2.1.11): certificatePolicies with its policy qualifiers (CPS pointers
 * and user notices with their notice references), policyMappings and
 * policyConstraints; their ASN.1 items and the printer of a node of the
 * valid-policy tree. */
#ifndef DRAVIK_X509V3_POLICY_H
#define DRAVIK_X509V3_POLICY_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- certificatePolicies (RFC 5280 4.2.1.4) ------------------------------ */

/* NoticeReference ::= SEQUENCE { organization DisplayText,
 *                                noticeNumbers SEQUENCE OF INTEGER } */
typedef struct NOTICEREF_st { /* public layout */
    ASN1_STRING *organization; /* DisplayText */
    VELNOR_SK *noticenos;      /* of ASN1_INTEGER */
} NOTICEREF;

/* UserNotice ::= SEQUENCE { noticeRef NoticeReference OPTIONAL,
 *                           explicitText DisplayText OPTIONAL } */
typedef struct USERNOTICE_st { /* public layout */
    NOTICEREF *noticeref; /* absent when NULL */
    ASN1_STRING *exptext; /* DisplayText, absent when NULL */
} USERNOTICE;

/* PolicyQualifierInfo ::= SEQUENCE { policyQualifierId OBJECT IDENTIFIER,
 *                                    qualifier ANY DEFINED BY it }
 * id-qt-cps (NID 164) holds an IA5String, id-qt-unotice (165) a UserNotice,
 * any other identifier the value as it came. */
typedef struct POLICYQUALINFO_st { /* public layout */
    ASN1_OBJECT *pqualid;
    union {
        ASN1_IA5STRING *cpsuri;
        USERNOTICE *usernotice;
        ASN1_TYPE *other;
    } d;
} POLICYQUALINFO;

/* PolicyInformation ::= SEQUENCE { policyIdentifier OBJECT IDENTIFIER,
 *                                  policyQualifiers SEQUENCE OF
 *                                      PolicyQualifierInfo OPTIONAL } */
typedef struct POLICYINFO_st { /* public layout */
    ASN1_OBJECT *policyid;
    VELNOR_SK *qualifiers; /* of POLICYQUALINFO, absent when NULL */
} POLICYINFO;

/* A SEQUENCE OF POLICYINFO. */
typedef VELNOR_SK CERTIFICATEPOLICIES;

const ASN1_ITEM_DESC *CERTIFICATEPOLICIES_item(void);
CERTIFICATEPOLICIES *CERTIFICATEPOLICIES_new(void);
void CERTIFICATEPOLICIES_free(CERTIFICATEPOLICIES *a);
CERTIFICATEPOLICIES *d2i_CERTIFICATEPOLICIES(CERTIFICATEPOLICIES **a, const unsigned char **in, long len);
int i2d_CERTIFICATEPOLICIES(const CERTIFICATEPOLICIES *a, unsigned char **out);
const ASN1_ITEM_DESC *POLICYINFO_item(void);
POLICYINFO *POLICYINFO_new(void);
void POLICYINFO_free(POLICYINFO *a);
POLICYINFO *d2i_POLICYINFO(POLICYINFO **a, const unsigned char **in, long len);
int i2d_POLICYINFO(const POLICYINFO *a, unsigned char **out);
const ASN1_ITEM_DESC *POLICYQUALINFO_item(void);
POLICYQUALINFO *POLICYQUALINFO_new(void);
void POLICYQUALINFO_free(POLICYQUALINFO *a);
POLICYQUALINFO *d2i_POLICYQUALINFO(POLICYQUALINFO **a, const unsigned char **in, long len);
int i2d_POLICYQUALINFO(const POLICYQUALINFO *a, unsigned char **out);
const ASN1_ITEM_DESC *USERNOTICE_item(void);
USERNOTICE *USERNOTICE_new(void);
void USERNOTICE_free(USERNOTICE *a);
USERNOTICE *d2i_USERNOTICE(USERNOTICE **a, const unsigned char **in, long len);
int i2d_USERNOTICE(const USERNOTICE *a, unsigned char **out);
const ASN1_ITEM_DESC *NOTICEREF_item(void);
NOTICEREF *NOTICEREF_new(void);
void NOTICEREF_free(NOTICEREF *a);
NOTICEREF *d2i_NOTICEREF(NOTICEREF **a, const unsigned char **in, long len);
int i2d_NOTICEREF(const NOTICEREF *a, unsigned char **out);

/* ---- policyConstraints (RFC 5280 4.2.1.11) ------------------------------- */

/* PolicyConstraints ::= SEQUENCE {
 *     requireExplicitPolicy [0] IMPLICIT SkipCerts OPTIONAL,
 *     inhibitPolicyMapping  [1] IMPLICIT SkipCerts OPTIONAL } */
typedef struct POLICY_CONSTRAINTS_st { /* public layout */
    ASN1_INTEGER *requireExplicitPolicy; /* absent when NULL */
    ASN1_INTEGER *inhibitPolicyMapping;  /* absent when NULL */
} POLICY_CONSTRAINTS;

const ASN1_ITEM_DESC *POLICY_CONSTRAINTS_item(void);
POLICY_CONSTRAINTS *POLICY_CONSTRAINTS_new(void);
void POLICY_CONSTRAINTS_free(POLICY_CONSTRAINTS *a);

/* ---- policyMappings (RFC 5280 4.2.1.5) ----------------------------------- */

typedef struct POLICY_MAPPING_st { /* public layout */
    ASN1_OBJECT *issuerDomainPolicy;
    ASN1_OBJECT *subjectDomainPolicy;
} POLICY_MAPPING;

/* A SEQUENCE OF POLICY_MAPPING. */
typedef VELNOR_SK POLICY_MAPPINGS;

const ASN1_ITEM_DESC *POLICY_MAPPING_item(void);
POLICY_MAPPING *POLICY_MAPPING_new(void);
void POLICY_MAPPING_free(POLICY_MAPPING *a);
const ASN1_ITEM_DESC *POLICY_MAPPINGS_item(void);

/* ---- The valid-policy tree's nodes (RFC 5280 6.1.2) ---------------------- */

typedef struct X509_POLICY_NODE_st X509_POLICY_NODE;

/* A node's policy, whether its certificatePolicies extension is critical
 * and its qualifiers, at an indent; each line ends with a line feed. */
void X509_POLICY_NODE_print(BIO *out, const X509_POLICY_NODE *node, int indent);

/* ---- The valid-policy tree (RFC 5280 6.1) -------------------------------- */

typedef struct X509_POLICY_LEVEL_st X509_POLICY_LEVEL;
typedef struct X509_POLICY_TREE_st X509_POLICY_TREE;

/* Processes the policies of certs (of X509, leaf first, trust anchor last)
 * against the initial policy set policy_oids (of ASN1_OBJECT, or NULL)
 * under the verification flags (0x100 explicit policy, 0x200 inhibit
 * anyPolicy, 0x400 inhibit mapping): 1 valid, -1 an invalid policy
 * extension, -2 no acceptable policy while explicit policy is required, 0 an
 * internal failure or a tree beyond its 1000 nodes.  *ptree receives the
 * tree when one was built (free it with X509_policy_tree_free),
 * *pexplicit_policy 1 when explicit policy ended up required. */
int X509_policy_check(X509_POLICY_TREE **ptree, int *pexplicit_policy, VELNOR_SK *certs, VELNOR_SK *policy_oids,
                      unsigned int flags);
void X509_policy_tree_free(X509_POLICY_TREE *tree);

/* The tree's levels: level 0 is the trust anchor's, the last the leaf's. */
int X509_policy_tree_level_count(const X509_POLICY_TREE *tree);
X509_POLICY_LEVEL *X509_policy_tree_get0_level(const X509_POLICY_TREE *tree, int i);
/* The authority-constrained policy set (of X509_POLICY_NODE). */
VELNOR_SK *X509_policy_tree_get0_policies(const X509_POLICY_TREE *tree);
/* The user-constrained policy set: the authority set when the initial set
 * held anyPolicy. */
VELNOR_SK *X509_policy_tree_get0_user_policies(const X509_POLICY_TREE *tree);
/* The nodes of a level: index 0 is its anyPolicy node when it has one. */
int X509_policy_level_node_count(X509_POLICY_LEVEL *level);
X509_POLICY_NODE *X509_policy_level_get0_node(const X509_POLICY_LEVEL *level, int i);
const ASN1_OBJECT *X509_policy_node_get0_policy(const X509_POLICY_NODE *node);
/* Of POLICYQUALINFO. */
VELNOR_SK *X509_policy_node_get0_qualifiers(const X509_POLICY_NODE *node);
const X509_POLICY_NODE *X509_policy_node_get0_parent(const X509_POLICY_NODE *node);

#ifdef __cplusplus
}
#endif

#endif

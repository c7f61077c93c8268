// The certificate-policy tree of RFC 5280 6.1.2-6.1.5 (policy processing of
// a validated chain): the per-certificate policy cache built from the
// certificatePolicies, policyConstraints, policyMappings and
// inhibitAnyPolicy extensions, and the valid-policy tree built over a chain
// from those caches (X509_policy_check and the accessors are declared in
// dravik/x509v3_policy.h).  All records are in memory only.
#pragma once

#include "dravik/stack.h"
#include "dravik/x509.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509v3_policy.h"

#include <stdint.h>

typedef struct X509_POLICY_DATA_st X509_POLICY_DATA;

// Flags of a policy data record.
#define POLICY_DATA_FLAG_MAPPED 0x1
#define POLICY_DATA_FLAG_MAPPED_ANY 0x2
#define POLICY_DATA_FLAG_MAP_MASK 0x3
#define POLICY_DATA_FLAG_SHARED_QUALIFIERS 0x4
#define POLICY_DATA_FLAG_EXTRA_NODE 0x8
#define POLICY_DATA_FLAG_CRITICAL 0x10

// Level flags (the verification flags of the same meaning).
#define VNR_POLICY_LEVEL_INHIBIT_ANY 0x200
#define VNR_POLICY_LEVEL_INHIBIT_MAP 0x400
// Tree flag: the caller's initial set contained anyPolicy.
#define VNR_POLICY_TREE_ANY_USER 0x2

// One policy of a certificate: its identifier, qualifiers and the policies
// it maps to.
struct X509_POLICY_DATA_st {
    uint32_t flags;
    ASN1_OBJECT *valid_policy;       // owned
    VELNOR_SK *qualifier_set;        // of POLICYQUALINFO; owned unless shared
    VELNOR_SK *expected_policy_set;  // of ASN1_OBJECT, owned
};

// A certificate's policies, built once and published complete (the
// certificate's policy_cache field is set with a release store once every
// field here, invalid included, holds its final value).
struct X509_POLICY_CACHE_st {
    X509_POLICY_DATA *anyPolicy;  // owned, or none
    VELNOR_SK *data;              // of X509_POLICY_DATA, owned, ordered by policy
    int32_t any_skip;             // inhibitAnyPolicy, -1 when not given
    int32_t explicit_skip;        // requireExplicitPolicy, -1 when not given
    int32_t map_skip;             // inhibitPolicyMapping, -1 when not given
    int32_t invalid;              // 1 when an extension is unusable
};

struct X509_POLICY_NODE_st {
    X509_POLICY_DATA *data;  // borrowed
    X509_POLICY_NODE *parent;
    int nchild;
};

struct X509_POLICY_LEVEL_st {
    X509 *cert;              // counted reference; none for the top level
    VELNOR_SK *nodes;        // of X509_POLICY_NODE other than anyPolicy, ordered by policy
    X509_POLICY_NODE *anyPolicy;
    uint32_t flags;
};

struct X509_POLICY_TREE_st {
    uint32_t node_count;  // every node ever added; pruning does not lower it
    uint32_t node_limit;
    X509_POLICY_LEVEL *levels;
    int nlevel;
    VELNOR_SK *extra_data;     // of X509_POLICY_DATA, owned
    VELNOR_SK *auth_policies;  // of X509_POLICY_NODE, borrowed
    VELNOR_SK *user_policies;  // of X509_POLICY_NODE; those of extra data owned
    uint32_t flags;
};

extern "C" {

// The certificate's policy cache, built on first use under its write lock;
// none only when memory or the lock fails.
const X509_POLICY_CACHE *vnr_policy_cache_set(X509 *x);
// Builds and publishes the certificate's policy cache unless it has one,
// marking the certificate EXFLAG_INVALID_POLICY when an extension is
// unusable (atomically when flags_published: the flag word is already
// readable without the lock); the caller holds the certificate's write
// lock.  The extension cache calls it while filling.  1, or 0 when memory
// fails.
int vnr_policy_cache_build_locked(X509 *x, int flags_published);
void vnr_policy_cache_free(X509_POLICY_CACHE *cache);
X509_POLICY_DATA *vnr_policy_cache_find_data(const X509_POLICY_CACHE *cache, const ASN1_OBJECT *id);
// Applies decoded policyMappings (freed in every case) to the cache being
// built: 1, -1 when they are invalid, 0 when memory fails.
int vnr_policy_cache_set_mapping(X509_POLICY_CACHE *cache, POLICY_MAPPINGS *maps);

X509_POLICY_DATA *vnr_policy_data_new(POLICYINFO *policy, const ASN1_OBJECT *id, int crit);
void vnr_policy_data_free(X509_POLICY_DATA *data);

X509_POLICY_NODE *vnr_policy_level_add_node(X509_POLICY_LEVEL *level, X509_POLICY_DATA *data,
                                            X509_POLICY_NODE *parent, X509_POLICY_TREE *tree, int extra_data);
X509_POLICY_NODE *vnr_policy_level_find_node(const X509_POLICY_LEVEL *level, const X509_POLICY_NODE *parent,
                                             const ASN1_OBJECT *id);
X509_POLICY_NODE *vnr_policy_tree_find_sk(VELNOR_SK *nodes, const ASN1_OBJECT *id);
int vnr_policy_node_match(const X509_POLICY_LEVEL *level, const X509_POLICY_NODE *node, const ASN1_OBJECT *id);
VELNOR_SK *vnr_policy_node_cmp_new(void);
void vnr_policy_node_free(X509_POLICY_NODE *node);

}  // extern "C"

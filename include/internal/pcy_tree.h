// Stand-in header: crypto/standin/pcy_tree.cpp
// The certificate-policy tree of RFC 5280 6.1.2-6.1.5 (policy processing of
// a validated chain).
#pragma once

#include "dravik/stack.h"

typedef struct X509_POLICY_TREE_st X509_POLICY_TREE;

extern "C" {

// Processes the policies of chain (of X509, target first) against the
// acceptable policies (of ASN1_OBJECT) under the verification flags:
// 1 valid, -1 an invalid policy extension, -2 no acceptable policy, 0 an
// internal error.  The tree is stored in *ptree, the explicit-policy result
// in *pexplicit_policy.
int X509_policy_check(X509_POLICY_TREE **ptree, int *pexplicit_policy, VELNOR_SK *certs, VELNOR_SK *policy_oids,
                      unsigned int flags);
void X509_policy_tree_free(X509_POLICY_TREE *tree);

}  // extern "C"

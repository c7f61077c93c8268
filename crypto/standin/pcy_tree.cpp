// Stand-in for the certificate-policy tree: until the policy code lands a
// policy check refuses every chain as having no acceptable policy (-2, which
// the verifier reports as X509_V_ERR_NO_EXPLICIT_POLICY), so nothing passes
// a policy check it did not really make.  No tree is ever built.
//
// Owner: crypto/x509/pcy_tree.cpp
// Layer: certificates

#include "internal/pcy_tree.h"

extern "C" {

int X509_policy_check(X509_POLICY_TREE **ptree, int *pexplicit_policy, VELNOR_SK *, VELNOR_SK *, unsigned int) {
    if (ptree != nullptr) *ptree = nullptr;
    if (pexplicit_policy != nullptr) *pexplicit_policy = 0;
    return -2;
}

void X509_policy_tree_free(X509_POLICY_TREE *) {}

}  // extern "C"

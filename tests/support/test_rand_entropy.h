// Loads entropy (and a nonce, when not empty) into a TEST-RAND context, the
// parent that feeds a DRBG under test known inputs.
#pragma once

#include "dravik/evp_rand.h"
#include "dravik/params.h"

#include <vector>

namespace vnrtest {

inline bool load_test_entropy(EVP_RAND_CTX *t, const std::vector<unsigned char> &entropy,
                              const std::vector<unsigned char> &nonce) {
    unsigned int strength = 1024;
    VNR_PARAM p[4] = {
        VNR_PARAM_make_uint("strength", &strength),
        VNR_PARAM_make_octet_string("test_entropy", const_cast<unsigned char *>(entropy.data()), entropy.size()),
        nonce.empty() ? VNR_PARAM_make_end()
                      : VNR_PARAM_make_octet_string("test_nonce", const_cast<unsigned char *>(nonce.data()), nonce.size()),
        VNR_PARAM_make_end()};
    return EVP_RAND_CTX_set_params(t, p) == 1;
}

}  // namespace vnrtest

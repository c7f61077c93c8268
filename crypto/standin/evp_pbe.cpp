// Stand-in for the password-based-encryption table (see
// internal/standin/evp_pbe.h): no row is added at run time yet, so there is
// nothing to release.
//
// Owner: crypto/evp/evp_pbe.cpp

#include "internal/standin/evp_pbe.h"

extern "C" void EVP_PBE_release_added(void) {}

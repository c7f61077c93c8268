// Stand-in for the password-based-encryption table: no row is added at run
// time yet, so there is nothing to release.  Replaced by that table.

#include "internal/evp_seams.h"

extern "C" void EVP_PBE_release_added(void) {}

// Whether a fetched digest is the library's own SHAKE: a caller with a
// faster path for the built-in SHAKE (four instances at once, sha3_x4.h)
// takes it only then, and keeps the digest front end for a SHAKE that
// another provider supplies.
#pragma once

#include "dravik/evp.h"

// 128 or 256 when md is the built-in providers' SHAKE128 or SHAKE256, 0 for
// any other digest (another provider's, a legacy method record, null).
int vnr_md_builtin_shake(const EVP_MD *md);

// Stand-in for the password-based-encryption table: the release of the
// rows added at run time, which the name table's clean-up calls.  The table
// replaces crypto/standin/evp_pbe.cpp and this header with its own.
#pragma once

extern "C" void EVP_PBE_release_added(void);

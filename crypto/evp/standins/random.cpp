// Stand-in for the global random generators: every request fails, so
// nothing relies on bytes that are not random.  Replaced by the random
// generators of the library contexts.

#include "internal/evp_seams.h"

extern "C" int RAND_priv_bytes_ex(VNR_LIB_CTX *, unsigned char *, size_t, unsigned int) { return 0; }

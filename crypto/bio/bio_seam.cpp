// Stand-ins for services of layers that do not exist yet.  Each is a weak
// definition: the real definition replaces it at link time.

#include "internal/bio_seam.h"

#define VNR_WEAK __attribute__((weak))

extern "C" {

// No random generator yet: every request fails, so nothing relies on
// bytes that are not random.
VNR_WEAK int RAND_priv_bytes(unsigned char *, int) { return 0; }

}  // extern "C"

// Stand-in for crypto/cmp: closing the CMP log at shutdown, which has
// nothing to close yet.
//
// Owner: crypto/cmp/
// Layer: certificates

#include "internal/init_hooks.h"

extern "C" void VNR_CMP_log_close(void) {}

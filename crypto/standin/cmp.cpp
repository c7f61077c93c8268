// Stand-in for crypto/cmp: closing the CMP log at shutdown, which has
// nothing to close yet.
//
// Owner: crypto/cmp/
// Layer: certificates

#include "internal/init_hook_table.h"

extern "C" void VNR_CMP_log_close(void) {}

// The stop hook (crypto/standin/CMakeLists.txt's STOP row).
void vnr_cmp_stop(void) { VNR_CMP_log_close(); }

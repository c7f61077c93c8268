// Stand-in for crypto/store: the store framework's shutdown step, which has
// nothing to release yet.
//
// Owner: crypto/store/
// Layer: certificates

#include "internal/init_hook_table.h"

void vnr_store_cleanup(void) {}

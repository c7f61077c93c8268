// Entry points of subsystems that are not part of the library yet.
//
// The initialisation and the shutdown call into every subsystem.  Until a
// subsystem arrives, its entry point is here: a step that does nothing and
// succeeds.  A subsystem that brings its own definition removes the one here.
// (The reason-text loaders are generated: see crypto/err/reasons/.)

#include "internal/exdata.h"
#include "internal/init_hooks.h"

#include "internal/area.h"
#include "internal/err.h"

// ---- initialisation steps --------------------------------------------------------

// ---- shutdown steps ------------------------------------------------------------------
void vnr_rand_cleanup(void) {}
void vnr_store_cleanup(void) {}
void vnr_secure_heap_cleanup(void) {}
extern "C" void VNR_CMP_log_close(void) {}

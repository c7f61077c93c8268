// Typed parameter records as the pass-phrase handling reads them: the
// record layout and a lookup by key.  A narrow stand-in until the typed
// parameters themselves arrive.
#pragma once

#include <stddef.h>

#include "dravik/params.h"

// The first record of the array with the key, or NULL.
const VNR_PARAM *vnr_param_seam_locate(const VNR_PARAM *params, const char *key);

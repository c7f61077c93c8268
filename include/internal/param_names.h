// The fixed numbering of parameter names.
//
// Provider code that walks a parameter array switches on the number of each
// record's key instead of comparing the key with every name it knows.
#pragma once

#include "dravik/params.h"

// VNR_PARAM_name_index (declared in dravik/params.h): the number (0 to 345)
// of a parameter name from tools/param_names.txt, or -1 for any other text.
// The match is exact: case and the terminating NUL count.

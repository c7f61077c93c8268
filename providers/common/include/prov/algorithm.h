// Algorithm-table rows of the built-in providers.
#pragma once

#include "dravik/core.h"

// A row of a table that is filtered when the provider starts: the row is
// offered when its capability test is NULL or returns non-zero.
struct PROV_ALGORITHM_CAPABLE {
    VNR_ALGORITHM alg;
    int (*capable)(void);
};

// Copies the capable rows of `in` (in order, with the terminating row) into
// `out`, unless `out` was filled already; `out` has room for every row of
// `in` and the terminator.
void vnr_prov_cache_exported_algorithms(const PROV_ALGORITHM_CAPABLE *in, VNR_ALGORITHM *out);

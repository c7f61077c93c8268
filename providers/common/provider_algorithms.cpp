// The default provider's exported ciphers: the rows of its capable-cipher
// table whose capability test passes.

#include "prov/algorithm.h"

void vnr_prov_cache_exported_algorithms(const PROV_ALGORITHM_CAPABLE *in, VNR_ALGORITHM *out) {
    if (out[0].algorithm_names) return;
    int j = 0;
    for (; in->alg.algorithm_names; ++in)
        if (!in->capable || in->capable()) out[j++] = in->alg;
    out[j] = in->alg;
}

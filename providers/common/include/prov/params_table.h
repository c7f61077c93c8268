// The functions of a dispatch table that answer a parameter list fixed at
// build time: the settable and gettable context parameters (two arguments,
// the context and the provider context) of an algorithm.
#pragma once

#include "dravik/params.h"

namespace vnr_prov {

template <const VNR_PARAM *Table>
const VNR_PARAM *params_table(void *, void *) {
    return Table;
}

}  // namespace vnr_prov

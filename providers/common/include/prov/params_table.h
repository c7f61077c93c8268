// The functions of a dispatch table that answer a parameter list fixed at
// build time: the settable and gettable context parameters (two arguments,
// the context and the provider context) of an algorithm.  Lists made from
// a descriptor (include/internal/param_desc.h) come through params_list.
#pragma once

#include "dravik/params.h"

namespace vnr_prov {

template <const VNR_PARAM *Table>
const VNR_PARAM *params_table(void *, void *) {
    return Table;
}

// The same for a list made from a context's descriptor (vnr::param_list).
template <const auto &List>
const VNR_PARAM *params_list(void *, void *) {
    return List.data();
}

}  // namespace vnr_prov

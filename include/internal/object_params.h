// The parameters of an object abstraction: the array a decoder hands its
// data callback (and an encoder's import_object takes) to describe one
// object, in place of the object itself.  Every reader of such an array
// walks it through this one table.
#pragma once

#include "internal/param_desc.h"

namespace vnr {

enum class obj_p { data_type, data_structure, data, input_type, reference, n_ };

inline constexpr param_desc<obj_p> kObjectParams[] = {
    pd(obj_p::data_type, "data-type", VNR_PARAM_UTF8_STRING),
    pd(obj_p::data_structure, "data-structure", VNR_PARAM_UTF8_STRING),
    pd(obj_p::data, "data", VNR_PARAM_OCTET_STRING),
    pd(obj_p::input_type, "input-type", VNR_PARAM_UTF8_STRING),
    pd(obj_p::reference, "reference", VNR_PARAM_OCTET_STRING),
};
static_assert(param_table_ok(kObjectParams));

}  // namespace vnr

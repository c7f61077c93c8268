// The layout of the ec stand-in's group record (see standin/ec.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "internal/standin/ec.h"

struct ec_group_st {
    int curve_nid;   // 0 for explicit parameters
    int order_bits;
};

// Stand-in header: crypto/standin/ec.cpp
//
// The layout of the ec stand-in's group record (see dravik/ec.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "dravik/ec.h"

struct ec_group_st {
    int curve_nid;   // 0 for explicit parameters
    int order_bits;
};

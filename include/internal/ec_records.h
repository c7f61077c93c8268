// Stand-in header: crypto/standin/ec.cpp
//
// The layout of the ec stand-in's group and key records (see dravik/ec.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "dravik/ec.h"

struct ec_group_st {
    int curve_nid;   // 0 for explicit parameters
    int order_bits;
};

struct ec_key_st {
    const EC_GROUP *group;  // null for a key without a group
    int conv_form;          // 2, 4 or 6
};

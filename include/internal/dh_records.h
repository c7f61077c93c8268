// Stand-in header: crypto/standin/dh.cpp
//
// The layout of the dh stand-in's key record (see dravik/dh.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "dravik/bn.h"
#include "dravik/dh.h"

struct dh_st {
    BIGNUM *p;
    BIGNUM *q;
    int nid;  // the named group, 0 for none
};

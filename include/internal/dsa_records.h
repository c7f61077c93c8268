// Stand-in header: crypto/standin/dsa.cpp
//
// The layout of the dsa stand-in's key record (see dravik/dsa.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "dravik/bn.h"
#include "dravik/dsa.h"

struct dsa_st {
    BIGNUM *p;
    BIGNUM *q;
};

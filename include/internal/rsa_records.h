// Stand-in header: crypto/standin/rsa.cpp
//
// The layout of the rsa stand-in's key record (see dravik/rsa.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "dravik/bn.h"
#include "dravik/rsa.h"

struct rsa_st {
    BIGNUM *n;
    int flags;
};

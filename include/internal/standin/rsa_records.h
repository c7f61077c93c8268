// The layout of the rsa stand-in's key record (see standin/rsa.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "dravik/bn.h"
#include "internal/standin/rsa.h"

struct rsa_st {
    BIGNUM *n;
    int flags;
};

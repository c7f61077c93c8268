// Stand-in for crypto/dsa: the default DSA key-method record the
// engines hand out (crypto/standin/dsa.cpp).
#pragma once

#include "dravik/engine.h"

extern "C" const DSA_METHOD *DSA_default_method(void);

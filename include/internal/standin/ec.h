// Stand-in for crypto/ec: the default EC key key-method record the
// engines hand out (crypto/standin/ec.cpp).
#pragma once

#include "dravik/engine.h"

extern "C" const EC_KEY_METHOD *EC_KEY_builtin_method(void);

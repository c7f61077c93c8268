// Stand-in for crypto/rsa: the default RSA key-method record the
// engines hand out (crypto/standin/rsa.cpp).
#pragma once

#include "dravik/engine.h"

extern "C" const RSA_METHOD *RSA_default_method(void);

// Stand-in for crypto/dh: the default DH key-method record the
// engines hand out (crypto/standin/dh.cpp).
#pragma once

#include "dravik/engine.h"

extern "C" const DH_METHOD *DH_default_method(void);

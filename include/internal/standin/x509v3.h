// Stand-in for the X.509v3 utility functions: the boolean reader of
// configuration values, which the "alg_section" module uses.  The X.509v3
// layer replaces crypto/standin/x509v3.cpp and this header with its own.
#pragma once

#include "dravik/conf.h"

// The X.509v3 reason "invalid boolean string".
#define X509V3_R_INVALID_BOOLEAN_STRING 104

extern "C" int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool);

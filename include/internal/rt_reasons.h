// Reason numbers of library 15 raised by the containers that the error
// layer's header does not define yet.  That header is included first, so a
// definition there takes precedence.
#pragma once

#include "internal/err.h"

#ifndef CRYPTO_R_TOO_MANY_RECORDS
#define CRYPTO_R_TOO_MANY_RECORDS 114
#endif

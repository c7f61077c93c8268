// Library and reason numbers raised by the containers (stack, hash table,
// buffer).  The error layer's header defines them too; it is included first
// so its definitions take precedence.
#pragma once

#include "internal/err.h"

#ifndef ERR_LIB_BUF
#define ERR_LIB_BUF 7
#endif
#ifndef ERR_R_PASSED_NULL_PARAMETER
#define ERR_R_PASSED_NULL_PARAMETER 0xC0102
#endif
#ifndef ERR_R_PASSED_INVALID_ARGUMENT
#define ERR_R_PASSED_INVALID_ARGUMENT 0x80106
#endif
#ifndef CRYPTO_R_TOO_MANY_RECORDS
#define CRYPTO_R_TOO_MANY_RECORDS 114
#endif

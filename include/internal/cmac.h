// The CMAC start with a parameter array, for the provider's CMAC.
#pragma once

#include "dravik/cmac.h"

int vnr_cmac_init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher, ENGINE *impl,
                  const VNR_PARAM param[]);

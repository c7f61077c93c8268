// The core's side of a fetched record's calls into its provider
// (crypto/provider_core.cpp): the provider context that the front ends
// hand a record's provider functions.
#pragma once

#include "internal/provider.h"

// The provider context handed to a record's provider functions (null
// without provider).
inline void *evp_provctx(const VNR_PROVIDER *prov) { return prov ? vnr_provider_get_ctx(prov) : nullptr; }

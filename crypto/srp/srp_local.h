// The owners the SRP code shares.
#pragma once

#include "dravik/bn.h"
#include "dravik/evp.h"
#include "internal/handle.h"
#include "internal/mem.h"

namespace vnr_srp {

// Pairs each pointer type the SRP code owns with the function that frees it; numbers use
// BN_clear_free, so their words are wiped first.
inline void free_bytes(unsigned char *p) { VNR_free(p); }

using byte_owner = vnr::handle<unsigned char, free_bytes>;
using bn_owner = vnr::handle<BIGNUM, BN_clear_free>;
using bn_ctx_owner = vnr::handle<BN_CTX, BN_CTX_free>;
using md_owner = vnr::handle<EVP_MD, EVP_MD_free>;
using md_ctx_owner = vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free>;

}  // namespace vnr_srp

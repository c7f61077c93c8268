// The owners the SM2 sources share.
#pragma once

#include "ec_local.h"

#include "dravik/evp.h"
#include "internal/handle.h"
#include "internal/sm2.h"

namespace vnr_sm2 {

// Gives VNR_free the typed signature a byte handle wants, and names the owners that release SM2
// buffers, points, digest contexts and digests.
inline void free_bytes(unsigned char *p) { VNR_free(p); }

using bytes_ptr = vnr::handle<unsigned char, free_bytes>;
using point_ptr = vnr::handle<EC_POINT, EC_POINT_free>;
using md_ctx_ptr = vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using md_ptr = vnr::handle<EVP_MD, EVP_MD_free>;

}  // namespace vnr_sm2

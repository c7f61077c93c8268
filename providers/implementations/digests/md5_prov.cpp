// The provider digests MD5 and MD5-SHA1 (the TLS 1.0/1.1 handshake hash,
// which also takes the SSL 3.0 master secret "ssl3-ms").

#include "implementations/digests/digestcommon.h"
#include "implementations/digests/ssl3_ms.h"
#include "internal/md5.h"
#include "tables/digests.h"

namespace {

using Md5 = vnr::prov::fixed_digest<MD5_CTX, MD5_Init, MD5_Update, MD5_Final, 64, 16, 0>;
using Md5Sha1 = vnr::prov::fixed_digest<MD5_SHA1_CTX, vnr_md5_sha1_init, vnr_md5_sha1_update, vnr_md5_sha1_final, 64,
                                        VNR_MD5_SHA1_DIGEST_LENGTH, 0>;
using Md5Sha1Ms = vnr::prov::ssl3_ms<MD5_SHA1_CTX, vnr_md5_sha1_init, vnr_md5_sha1_ctrl>;

}  // namespace

VNR_FIXED_DIGEST_TABLE(vnr_md5_functions, Md5);
const VNR_DISPATCH vnr_md5_sha1_functions[] = {
    VNR_FIXED_DIGEST_ROWS(Md5Sha1),
    VNR_FN(DIGEST_INIT, Md5Sha1Ms::init),
    VNR_FN(DIGEST_SET_CTX_PARAMS, Md5Sha1Ms::set_ctx_params),
    VNR_FN(DIGEST_SETTABLE_CTX_PARAMS, Md5Sha1Ms::settable_ctx_params),
    {0, nullptr},
};

// The provider digests SHA1, SHA2-224, SHA2-256, SHA2-256/192, SHA2-384,
// SHA2-512, SHA2-512/224 and SHA2-512/256 over the SHA cores.  SHA1 also
// takes the SSL 3.0 master secret ("ssl3-ms").

#include "implementations/digests/digestcommon.h"
#include "implementations/digests/ssl3_ms.h"
#include "internal/sha.h"
#include "tables/digests.h"

namespace {

using vnr::prov::fixed_digest;
constexpr unsigned long kAlgidAbsent = VNR_DIGEST_FLAG_ALGID_ABSENT;

using Sha1 = fixed_digest<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, 64, 20, kAlgidAbsent>;
using Sha1Ms = vnr::prov::ssl3_ms<SHA_CTX, SHA1_Init, vnr_sha1_ctrl>;
using Sha224 = fixed_digest<SHA256_CTX, SHA224_Init, SHA256_Update, SHA224_Final, 64, 28, kAlgidAbsent>;
using Sha256 = fixed_digest<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, 64, 32, kAlgidAbsent>;
using Sha256_192 = fixed_digest<SHA256_CTX, vnr_sha256_192_init, SHA256_Update, SHA256_Final, 64, 24, kAlgidAbsent>;
using Sha384 = fixed_digest<SHA512_CTX, SHA384_Init, SHA512_Update, SHA384_Final, 128, 48, kAlgidAbsent>;
using Sha512 = fixed_digest<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final, 128, 64, kAlgidAbsent>;
using Sha512_224 = fixed_digest<SHA512_CTX, vnr_sha512_224_init, SHA512_Update, SHA512_Final, 128, 28, kAlgidAbsent>;
using Sha512_256 = fixed_digest<SHA512_CTX, vnr_sha512_256_init, SHA512_Update, SHA512_Final, 128, 32, kAlgidAbsent>;

}  // namespace

const VNR_DISPATCH vnr_sha1_functions[] = {
    VNR_FIXED_DIGEST_ROWS(Sha1),
    VNR_FN(DIGEST_INIT, Sha1Ms::init),
    VNR_FN(DIGEST_SET_CTX_PARAMS, Sha1Ms::set_ctx_params),
    VNR_FN(DIGEST_SETTABLE_CTX_PARAMS, Sha1Ms::settable_ctx_params),
    {0, nullptr},
};
VNR_FIXED_DIGEST_TABLE(vnr_sha224_functions, Sha224);
VNR_FIXED_DIGEST_TABLE(vnr_sha256_functions, Sha256);
VNR_FIXED_DIGEST_TABLE(vnr_sha256_192_functions, Sha256_192);
VNR_FIXED_DIGEST_TABLE(vnr_sha384_functions, Sha384);
VNR_FIXED_DIGEST_TABLE(vnr_sha512_functions, Sha512);
VNR_FIXED_DIGEST_TABLE(vnr_sha512_224_functions, Sha512_224);
VNR_FIXED_DIGEST_TABLE(vnr_sha512_256_functions, Sha512_256);

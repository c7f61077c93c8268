// The ANSI X9.63 key derivation (SEC 1, 3.6.1): the shared secret Z and
// optional shared information, through the "X963KDF" derivation.
//
// The secret passes only through the derivation's parameters.

#include "dravik/ec.h"
#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/params.h"
#include "internal/ec.h"
#include "internal/err.h"
#include "internal/handle.h"

// Fetches the derivation by name from the given library context, describes the inputs in a
// parameter array and runs it once, returning 1 or 0. The handles free the fetched objects on
// every return, and the inputs are only borrowed for the call.
int vnr_ecdh_kdf_X9_63(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                       const unsigned char *sinfo, size_t sinfolen, const EVP_MD *md, VNR_LIB_CTX *libctx,
                       const char *propq) {
    if (!md) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    const char *mdname = EVP_MD_get0_name(md);
    vnr::handle<EVP_KDF, EVP_KDF_free> kdf(EVP_KDF_fetch(libctx, "X963KDF", propq));
    if (!kdf) return 0;
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> kctx(EVP_KDF_CTX_new(kdf.get()));
    if (!kctx) return 0;
    VNR_PARAM params[4];
    // The casts only satisfy the parameter constructors, which take non-const pointers.
    params[0] = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(mdname), 0);
    params[1] = VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(Z), Zlen);
    params[2] = VNR_PARAM_make_octet_string("info", const_cast<unsigned char *>(sinfo), sinfolen);
    // The end marker must stay last: the array is passed without a count.
    params[3] = VNR_PARAM_make_end();
    return EVP_KDF_derive(kctx.get(), out, outlen, params) > 0 ? 1 : 0;
}

extern "C" int ECDH_KDF_X9_63(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                              const unsigned char *sinfo, size_t sinfolen, const EVP_MD *md) {
    // Null library context and property query select the defaults.
    return vnr_ecdh_kdf_X9_63(out, outlen, Z, Zlen, sinfo, sinfolen, md, nullptr, nullptr);
}

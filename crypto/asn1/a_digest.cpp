// Hashing the DER encoding of a value: by item descriptor, with the digest
// fetched from a library context when a legacy record is given, and the
// older form over a caller's encoding function.

#include "dravik/asn1_sign.h"
#include "dravik/engine.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "item_der.h"

extern "C" {

int ASN1_item_hash_ex(const ASN1_ITEM_DESC *it, const EVP_MD *md, const void *data, unsigned char *md_out,
                      unsigned int *len, VNR_LIB_CTX *libctx, const char *propq) {
    if (!it || !md) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::item_der der(data, it);
    if (der.len() < 0 || !der.buf()) return 0;
    // A legacy record is replaced by the provider digest of its name,
    // unless an engine serves that digest: the engine's record is used as
    // it is (the reference the lookup took is dropped at once).
    vnr::handle<EVP_MD, EVP_MD_free> fetched;
    const EVP_MD *use = md;
    if (!EVP_MD_get0_provider(md)) {
        if (ENGINE *e = ENGINE_get_digest_engine(EVP_MD_get_type(md))) {
            ENGINE_finish(e);
        } else {
            fetched.reset(EVP_MD_fetch(libctx, EVP_MD_get0_name(md), propq));
            use = fetched.get();
        }
    }
    if (!use) return 0;
    return EVP_Digest(der.buf(), static_cast<size_t>(der.len()), md_out, len, use, nullptr) ? 1 : 0;
}

int ASN1_item_hash(const ASN1_ITEM_DESC *it, const EVP_MD *md, const void *data, unsigned char *md_out,
                   unsigned int *len) {
    return ASN1_item_hash_ex(it, md, data, md_out, len, nullptr, nullptr);
}

int ASN1_digest(i2d_of_void *i2d, const EVP_MD *md, const void *data, unsigned char *md_out, unsigned int *len) {
    if (!i2d || !md) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::item_der der(i2d, data);
    if (!der.usable()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, 0);
    if (!der.buf()) return 0;
    return EVP_Digest(der.buf(), static_cast<size_t>(der.len()), md_out, len, md, nullptr) ? 1 : 0;
}

}  // extern "C"

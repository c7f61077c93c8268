// The front of the X9.42 key derivation (ANSI X9.42, RFC 2631 section
// 2.1.2): the shared secret ZZ, the key-wrap algorithm the key is for and
// optional user keying material, through the "X942KDF-ASN1" derivation.
//
// The secret passes only through the derivation's parameters.

#include "dravik/dh.h"
#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "internal/dh.h"
#include "internal/handle.h"
#include "internal/provider.h"

int vnr_dh_kdf_X9_42_asn1(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                          const char *cek_alg, const unsigned char *ukm, size_t ukmlen, const EVP_MD *md,
                          VNR_LIB_CTX *libctx, const char *propq) {
    if (!md || !cek_alg) return 0;
    vnr::handle<EVP_KDF, EVP_KDF_free> kdf(EVP_KDF_fetch(libctx, "X942KDF-ASN1", propq));
    if (!kdf) return 0;
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> kctx(EVP_KDF_CTX_new(kdf.get()));
    if (!kctx) return 0;
    VNR_PARAM params[5];
    VNR_PARAM *p = params;
    *p++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0);
    *p++ = VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(Z), Zlen);
    if (ukm) *p++ = VNR_PARAM_make_octet_string("ukm", const_cast<unsigned char *>(ukm), ukmlen);
    *p++ = VNR_PARAM_make_utf8_string("cekalg", const_cast<char *>(cek_alg), 0);
    *p = VNR_PARAM_make_end();
    return EVP_KDF_derive(kctx.get(), out, outlen, params) > 0 ? 1 : 0;
}

extern "C" int DH_KDF_X9_42(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                            ASN1_OBJECT *key_oid, const unsigned char *ukm, size_t ukmlen, const EVP_MD *md) {
    char key_alg[50];
    if (!key_oid || !md) return 0;
    if (OBJ_obj2text(key_alg, sizeof key_alg, key_oid, 0) <= 0) return 0;
    const VNR_PROVIDER *prov = EVP_MD_get0_provider(md);
    VNR_LIB_CTX *libctx = prov ? vnr_provider_get_libctx(prov) : nullptr;
    return vnr_dh_kdf_X9_42_asn1(out, outlen, Z, Zlen, key_alg, ukm, ukmlen, md, libctx, nullptr);
}

// The algorithm identifiers of digests and of MGF1 over a digest (RFC 8017
// A.2.1: SHA-1 is the implied default and leaves the identifier out), and
// the digest an identifier names.  They name and look up digests through
// the digest front end, and so stand on its layer (crypto/asn1's LAYER_FOR).

#include "dravik/x509_algor.h"

#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_local.h"
#include "internal/err.h"
#include "internal/x509_algor.h"

namespace {

constexpr int32_t kNidMgf1 = 911;
constexpr unsigned long kMdFlagDigestAlgidAbsent = 0x8;

}  // namespace

extern "C" {

void X509_ALGOR_set_digest(X509_ALGOR *alg, const EVP_MD *md) {
    const int type = (EVP_MD_get_flags(md) & kMdFlagDigestAlgidAbsent) ? V_ASN1_UNDEF : V_ASN1_NULL;
    X509_ALGOR_assign(alg, OBJ_nid2obj(EVP_MD_get_type(md)), type, nullptr);
}

}  // extern "C"

int vnr_x509_algor_create_for_md(X509_ALGOR **palg, const EVP_MD *md) {
    if (md == nullptr || EVP_MD_is_a(md, "SHA1")) return 1;
    *palg = X509_ALGOR_new();
    if (*palg == nullptr) return 0;
    X509_ALGOR_set_digest(*palg, md);
    return 1;
}

int vnr_x509_algor_build_mgf1(X509_ALGOR **palg, const EVP_MD *mgf1md) {
    *palg = nullptr;
    if (mgf1md == nullptr || EVP_MD_is_a(mgf1md, "SHA1")) return 1;
    X509_ALGOR *algtmp = nullptr;
    if (!vnr_x509_algor_create_for_md(&algtmp, mgf1md)) return 0;
    ASN1_STRING *stmp = ASN1_item_pack(algtmp, X509_ALGOR_item(), nullptr);
    X509_ALGOR_free(algtmp);
    if (stmp == nullptr) return 0;
    *palg = vnr_x509_algor_create_from_nid(kNidMgf1, V_ASN1_SEQUENCE, stmp);
    if (*palg == nullptr) {
        ASN1_STRING_free(stmp);
        return 0;
    }
    return 1;
}

X509_ALGOR *vnr_x509_algor_decode_mgf1(const X509_ALGOR *alg) {
    if (OBJ_object2nid(alg->algorithm) != kNidMgf1) return nullptr;
    return static_cast<X509_ALGOR *>(ASN1_TYPE_unpack_seq(X509_ALGOR_item(), alg->parameter));
}

const EVP_MD *vnr_x509_algor_get_md(const X509_ALGOR *alg) {
    if (alg == nullptr) return EVP_sha1();
    const EVP_MD *md = EVP_get_digestbyname(OBJ_nid2shortname(OBJ_object2nid(alg->algorithm)));
    if (md == nullptr) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_UNKNOWN_DIGEST);
    return md;
}

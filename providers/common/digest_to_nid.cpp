// The digests the asymmetric implementations accept, by the object
// identifier number of the digest a caller chose.  A digest matches a row
// under any of its names.

#include "prov/securitycheck.h"

#include "dravik/evp.h"

#include <iterator>

namespace {

// SHA-1, SHA-2 and SHA-3 (FIPS 180-4, FIPS 202).
constexpr VNR_DIGEST_NID kApproved[] = {
    {64, "SHA1"},           {675, "SHA2-224"},      {672, "SHA2-256"}, {673, "SHA2-384"},
    {674, "SHA2-512"},      {1094, "SHA2-512/224"}, {1095, "SHA2-512/256"}, {1096, "SHA3-224"},
    {1097, "SHA3-256"},     {1098, "SHA3-384"},     {1099, "SHA3-512"},
};

// Further digests an RSA signature may use.
constexpr VNR_DIGEST_NID kRsaSign[] = {
    {4, "MD5"}, {114, "MD5-SHA1"}, {3, "MD2"}, {257, "MD4"}, {95, "MDC2"}, {117, "RIPEMD160"}, {1143, "SM3"},
};

}  // namespace

int vnr_digest_md_to_nid(const EVP_MD *md, const VNR_DIGEST_NID *table, size_t count) {
    if (!md) return 0;
    for (size_t i = 0; i < count; ++i)
        if (EVP_MD_is_a(md, table[i].name)) return table[i].nid;
    return 0;
}

int vnr_digest_get_approved_nid(const EVP_MD *md) { return vnr_digest_md_to_nid(md, kApproved, std::size(kApproved)); }

int vnr_digest_rsa_sign_get_md_nid(const EVP_MD *md) {
    int nid = vnr_digest_get_approved_nid(md);
    return nid ? nid : vnr_digest_md_to_nid(md, kRsaSign, std::size(kRsaSign));
}

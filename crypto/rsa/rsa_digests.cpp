// The digest names of OAEP and PSS parameters (RFC 8017 A.2.1, A.2.3) and
// the name of their one mask generation function.  No secret inputs.

#include "dravik/evp.h"
#include "dravik/rsa_padding.h"

namespace {

struct digest_name {
    int nid;
    const char *name;
};

// The digests RFC 8017 lists for OAEP and PSS (A.2.1 OAEP-PSSDigestAlgorithms).
constexpr digest_name kOaepPssDigests[] = {
    {64, "SHA1"},      {675, "SHA2-224"},      {672, "SHA2-256"},      {673, "SHA2-384"},
    {674, "SHA2-512"}, {1094, "SHA2-512/224"}, {1095, "SHA2-512/256"},
};

constexpr int kNidMgf1 = 911;

}  // namespace

extern "C" const char *vnr_rsa_oaeppss_nid2name(int nid) {
    for (const digest_name &d : kOaepPssDigests)
        if (d.nid == nid) return d.name;
    return nullptr;
}

extern "C" int vnr_rsa_oaeppss_md2nid(const EVP_MD *md) {
    if (md == nullptr) return 0;
    for (const digest_name &d : kOaepPssDigests)
        if (EVP_MD_is_a(md, d.name)) return d.nid;
    return 0;
}

extern "C" const char *vnr_rsa_mgf_nid2name(int mgf) { return mgf == kNidMgf1 ? "MGF1" : nullptr; }

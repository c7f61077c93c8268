// The DSA signatures of the default provider over the DSA key manager's
// record: "DSA", whose digest the caller chooses among SHA-1, SHA-2 and
// SHA-3 (or which signs a ready digest), and DSA-SHA1 to DSA-SHA3-512,
// which fix it.  Signatures are DER Dss-Sig-Value (RFC 3279 2.2.2); a
// non-zero "nonce-type" selects the deterministic nonces of RFC 6979 in the
// core.

#include "sig_digest_common.h"

#include "dravik/dsa.h"
#include "internal/dsa.h"
#include "tables/signature.h"

namespace {

using namespace vnr_dsasig;

struct dsa_traits : key_ops<DSA, DSA_up_ref, DSA_free, DSA_size> {
    static constexpr bool kApprovedOnly = true;
    static constexpr bool kHasDigestSize = false;

    static int sign(sig_ctx<DSA> *ctx, const unsigned char *tbs, int tbslen, unsigned char *sig,
                    unsigned int *siglen) {
        return vnr_dsa_sign_int(0, tbs, tbslen, sig, siglen, ctx->key, ctx->nonce_type, ctx->mdname, ctx->libctx,
                                ctx->propq);
    }
    static int verify(const unsigned char *tbs, int tbslen, const unsigned char *sig, int siglen, DSA *k) {
        return DSA_verify(0, tbs, tbslen, sig, siglen, k);
    }
    static int write_algid(PACKET_WRITER *w, DSA *k, int md_nid) { return vnr_DER_w_sigalg_DSA(w, -1, k, md_nid); }
    static const char *digest_name(const sig_ctx<DSA> *ctx) { return ctx->mdname; }

    // While a digest-mode operation runs the digest stays: only the nonce
    // type is listed, and taken.
    static constexpr bool kLockedSettable = false;
    static constexpr const char *key_types[] = {"DSA", nullptr};
};

using dsa = ops<dsa_traits>;

}  // namespace

VNR_DSASIG_TABLE(vnr_dsa_signature_functions, dsa);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha1_signature_functions, dsa, kSha1);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha224_signature_functions, dsa, kSha224);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha256_signature_functions, dsa, kSha256);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha384_signature_functions, dsa, kSha384);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha512_signature_functions, dsa, kSha512);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha3_224_signature_functions, dsa, kSha3_224);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha3_256_signature_functions, dsa, kSha3_256);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha3_384_signature_functions, dsa, kSha3_384);
VNR_DSASIG_PRESET_TABLE(vnr_dsa_sha3_512_signature_functions, dsa, kSha3_512);

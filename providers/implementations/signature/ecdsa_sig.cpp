// The ECDSA signatures of the default provider over the EC key manager's
// EC_KEY: "ECDSA", whose digest the caller chooses (or which signs a ready
// digest), and ECDSA-SHA1 to ECDSA-SHA3-512, which fix it.  Signatures are
// DER ECDSA-Sig-Value (SEC 1 C.5); a non-zero "nonce-type" selects the
// deterministic nonces of RFC 6979 in the core.

#include "sig_digest_common.h"

#include "dravik/ec.h"
#include "internal/ec.h"
#include "tables/signature.h"

namespace {

using namespace vnr_dsasig;

struct ecdsa_traits : key_ops<EC_KEY, EC_KEY_up_ref, EC_KEY_free, ECDSA_size> {
    static constexpr bool kApprovedOnly = false;
    static constexpr bool kHasDigestSize = true;

    static int sign(sig_ctx<EC_KEY> *ctx, const unsigned char *tbs, int tbslen, unsigned char *sig,
                    unsigned int *siglen) {
        if (ctx->nonce_type == 0) return ECDSA_sign_ex(0, tbs, tbslen, sig, siglen, nullptr, nullptr, ctx->key);
        // RFC 6979 3.2 hashes with the message's digest; the core refuses an
        // absent name.
        return vnr_ecdsa_deterministic_sign(tbs, tbslen, sig, siglen, ctx->key, ctx->nonce_type,
                                            ctx->mdname[0] ? ctx->mdname : nullptr, ctx->libctx, ctx->propq);
    }
    static int verify(const unsigned char *tbs, int tbslen, const unsigned char *sig, int siglen, EC_KEY *k) {
        return ECDSA_verify(0, tbs, tbslen, sig, siglen, k);
    }
    static int write_algid(PACKET_WRITER *w, EC_KEY *k, int md_nid) {
        return vnr_DER_w_sigalg_ECDSA(w, -1, k, md_nid);
    }
    static const char *digest_name(const sig_ctx<EC_KEY> *ctx) {
        return ctx->md ? EVP_MD_get0_name(ctx->md) : ctx->mdname;
    }

    // While a digest-mode operation runs, the whole list stays settable.
    static constexpr bool kLockedSettable = true;
    static constexpr const char *key_types[] = {"EC", nullptr};
};

using ecdsa = ops<ecdsa_traits>;

}  // namespace

VNR_DSASIG_TABLE(vnr_ecdsa_signature_functions, ecdsa);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha1_signature_functions, ecdsa, kSha1);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha224_signature_functions, ecdsa, kSha224);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha256_signature_functions, ecdsa, kSha256);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha384_signature_functions, ecdsa, kSha384);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha512_signature_functions, ecdsa, kSha512);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha3_224_signature_functions, ecdsa, kSha3_224);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha3_256_signature_functions, ecdsa, kSha3_256);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha3_384_signature_functions, ecdsa, kSha3_384);
VNR_DSASIG_PRESET_TABLE(vnr_ecdsa_sha3_512_signature_functions, ecdsa, kSha3_512);

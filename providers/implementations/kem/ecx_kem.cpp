// DHKEM over X25519 and X448 (RFC 9180 section 4.1), in the base and
// authenticated modes, with DeriveKeyPair for the Montgomery curves
// (section 7.1.3), which X25519 and X448 key generation from input keying
// material uses too.  Public keys are the raw 32- or 56-byte strings and
// the shared value the raw X25519 or X448 output (RFC 7748 section 5).

#include "dhkem_common.h"

#include <cstring>

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/evp_mac.h"
#include "internal/ecx.h"
#include "internal/ecx_kem.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "prov/proverr.h"
#include "tables/kem.h"

namespace {

using EcxKey = vnr::handle<ECX_KEY, vnr_ecx_key_free>;
using KdfCtx = vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free>;

// Both key pointers are counted references: ecxkem_init takes one with vnr_ecx_key_up_ref before
// storing a pointer, so the context never holds a key it does not own. A null sender_authkey means
// base mode, a set one authenticated mode.
struct vnr_ecx_kem_context {
    ECX_KEY *recipient_key;
    ECX_KEY *sender_authkey;
    vnr_dhkem_state st;
};

// Each X448 output is 56 bytes, so 2 * 56 = 112; two X25519 outputs take only 64.
constexpr size_t kMaxDhLen = 112;      // two X448 shared values

// Every type other than X448 is looked up as X25519, so callers must pass only keys of these two
// curves.
const VNR_HPKE_KEM_INFO *kem_info_of(const ECX_KEY *key) {
    return vnr_HPKE_KEM_INFO_find_curve(key->type == ECX_KEY_TYPE_X448 ? "X448" : "X25519");
}

// The public key bytes of a key that has them.
const unsigned char *ecx_pubkey(const ECX_KEY *key) {
    if (!key || !key->haspubkey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, nullptr);
    return key->pubkey;
}

// Returns 0 on failure and -2 when the curve has no KEM entry; otherwise the result of applying
// params is the result of the call.
int ecxkem_init(vnr_ecx_kem_context *ctx, unsigned int op, void *vkey, void *vauth, const VNR_PARAM params[]) {
    auto *key = static_cast<ECX_KEY *>(vkey);
    auto *auth = static_cast<ECX_KEY *>(vauth);
    if (!vnr_prov_is_running(nullptr) || !ctx || !key) return 0;
    // Only decapsulation needs the recipient's private half. A missing public half is not caught
    // here but by ecx_pubkey when the operation runs.
    if (op == KEM_OP_DECAPSULATE && !key->privkey) return 0;
    // The old key is dropped and the pointer cleared before anything else can fail, so an early
    // return leaves a context that both operations refuse instead of a dangling pointer.
    vnr_ecx_key_free(ctx->recipient_key);
    ctx->recipient_key = nullptr;
    const VNR_HPKE_KEM_INFO *info = kem_info_of(key);
    if (!info) return -2;
    ctx->st.info = info;
    ctx->st.kdfname = "HKDF";
    if (!vnr_ecx_key_up_ref(key)) return 0;
    ctx->recipient_key = key;
    if (auth) {
        // Both exchanges must be on one curve. The sender signs in with its private key, so
        // encapsulation requires it; decapsulation uses only the sender's public key.
        if (auth->type != key->type || auth->keylen != key->keylen ||
            (op == KEM_OP_ENCAPSULATE && !auth->privkey))
            return 0;
        vnr_ecx_key_free(ctx->sender_authkey);
        ctx->sender_authkey = nullptr;
        if (!vnr_ecx_key_up_ref(auth)) return 0;
        ctx->sender_authkey = auth;
    }
    ctx->st.op = op;
    return vnr_dhkem_set_ctx_params(&ctx->st, params);
}

using Ops = vnr_dhkem_ops<vnr_ecx_kem_context, vnr_ecx_key_free, ecxkem_init>;

// DH(first pair) [|| DH(second pair)] and kem_context = sender public ||
// recipient public [|| sender auth public], then ExtractAndExpand.  The
// shared-value step refuses an all-zero output (a small-order peer key).
int derive_secret(const vnr_ecx_kem_context *ctx, unsigned char *secret, const ECX_KEY *priv1,
                  const ECX_KEY *peer1, const ECX_KEY *priv2, const ECX_KEY *peer2, const unsigned char *sender_pub,
                  const unsigned char *recipient_pub) {
    unsigned char dh[kMaxDhLen];
    vnr_wipe_guard wipe(dh, sizeof dh);
    size_t dhlen = 0, len = 0;
    // dhlen becomes the offset of the second shared value. For X25519 it is 32 here, the second
    // value goes to dh + 32 with 80 bytes of room, and the total is 64.
    if (!vnr_ecx_compute_key(peer1, priv1, priv1->keylen, dh, &dhlen, sizeof dh)) return 0;
    const unsigned char *authpub = nullptr;
    // priv2 and peer2 are read only in this branch, so base-mode callers may pass a null sender
    // key for either.
    if (ctx->sender_authkey) {
        if (!vnr_ecx_compute_key(peer2, priv2, priv2->keylen, dh + dhlen, &len, sizeof dh - dhlen)) return 0;
        dhlen += len;
        if (!(authpub = ecx_pubkey(ctx->sender_authkey))) return 0;
    }
    return vnr_dhkem_extract_and_expand(&ctx->st, dh, dhlen, sender_pub, recipient_pub, authpub, secret);
}

int ecxkem_encapsulate(void *vctx, unsigned char *out, size_t *outlen, unsigned char *secret, size_t *secretlen) {
    auto *ctx = static_cast<vnr_ecx_kem_context *>(vctx);
    if (!ctx || !ctx->recipient_key) return 0;
    const int chk = vnr_dhkem_encapsulate_check(&ctx->st, out, outlen, secretlen);
    // The check returns 2 to go on; any other value is already the result of this call.
    if (chk != 2) return chk;
    const VNR_HPKE_KEM_INFO *info = ctx->st.info;

    // The ephemeral key pair: DeriveKeyPair(ikmE), or of random bytes.
    EcxKey ephem(vnr_ecx_key_new(ctx->st.libctx, ctx->recipient_key->type, 0, ctx->st.propq));
    if (!ephem || !vnr_ecx_key_allocate_privkey(ephem.get())) return 0;
    unsigned char seedbuf[kDhkemMaxNsk];
    vnr_wipe_guard wipe(seedbuf, sizeof seedbuf);
    size_t seedlen = 0;
    const unsigned char *seed = vnr_dhkem_seed(&ctx->st, seedbuf, sizeof seedbuf, &seedlen);
    // The private key is derived straight into the ephemeral key's own buffer, and must be there
    // before the public key can be computed from it.
    if (!seed || !vnr_ecx_dhkem_derive_private(ephem.get(), ephem->privkey, seed, seedlen) ||
        !vnr_ecx_public_from_private(ephem.get()))
        return 0;
    // ecx_pubkey refuses a key without this flag.
    ephem->haspubkey = 1;

    const unsigned char *pkE = ecx_pubkey(ephem.get()), *pkR = ecx_pubkey(ctx->recipient_key);
    if (!pkE || !pkR) return 0;
    // The pairs are DH(ephemeral, recipient) and DH(sender auth, recipient); decapsulation must
    // keep the same order or the secrets differ.
    if (!derive_secret(ctx, secret, ephem.get(), ctx->recipient_key, ctx->sender_authkey, ctx->recipient_key, pkE,
                       pkR))
        return 0;
    // The encapsulated key is copied out only once the secret exists.
    std::memcpy(out, pkE, info->Nenc);
    *outlen = info->Nenc;
    *secretlen = info->Nsecret;
    return 1;
}

int ecxkem_decapsulate(void *vctx, unsigned char *out, size_t *outlen, const unsigned char *enc, size_t enclen) {
    auto *ctx = static_cast<vnr_ecx_kem_context *>(vctx);
    if (!ctx || !ctx->recipient_key) return 0;
    const int chk = vnr_dhkem_decapsulate_check(&ctx->st, out, outlen, enclen);
    if (chk != 2) return chk;
    const VNR_HPKE_KEM_INFO *info = ctx->st.info;

    ECX_KEY *rkey = ctx->recipient_key;
    const VNR_PARAM params[] = {VNR_PARAM_make_octet_string("pub", const_cast<unsigned char *>(enc), enclen),
                                VNR_PARAM_make_end()};
    EcxKey ephem(vnr_ecx_key_new(rkey->libctx, rkey->type, 1, rkey->propq));
    if (!ephem || !vnr_ecx_key_fromdata(ephem.get(), params, 0)) return 0;
    const unsigned char *pkR = ecx_pubkey(rkey);
    if (!pkR) return 0;
    // This mirrors encapsulation with the recipient's private key in both pairs. The received enc
    // bytes themselves enter kem_context as the sender's public key.
    if (!derive_secret(ctx, out, rkey, ephem.get(), rkey, ctx->sender_authkey, enc, pkR)) return 0;
    *outlen = info->Nsecret;
    return 1;
}

}  // namespace

// DeriveKeyPair for X25519 and X448 (RFC 9180 section 7.1.3): sk =
// LabeledExpand(dkp_prk, "sk", "", Nsk), unclamped (the curve function
// clamps).
int vnr_ecx_dhkem_derive_private(ECX_KEY *ecx, unsigned char *privout, const unsigned char *ikm, size_t ikmlen) {
    // The key supplies only its type, library context and property query here; the result goes to
    // privout, which needs room for Nsk bytes.
    const VNR_HPKE_KEM_INFO *info = kem_info_of(ecx);
    if (!info) return 0;
    unsigned char dkp_prk[kDhkemMaxNsecret];
    vnr_wipe_guard wipe(dkp_prk, sizeof dkp_prk);
    KdfCtx kctx(vnr_dhkem_dkp_prk(info, ecx->libctx, ecx->propq, ikm, ikmlen, dkp_prk));
    if (!kctx) return 0;
    unsigned char suiteid[2];
    vnr_dhkem_suiteid(info, suiteid);
    // The null pointer with length 0 is the empty info string.
    return vnr_hpke_labeled_expand(kctx.get(), privout, info->Nsk, dkp_prk, info->Nsecret, kDhkemLabel, suiteid,
                                   sizeof suiteid, "sk", nullptr, 0);
}

// A const object at namespace scope has internal linkage in C++, so extern is needed for other
// translation units to link to this table.
extern const VNR_DISPATCH vnr_ecx_kem_functions[] = {
    VNR_DHKEM_DISPATCH(Ops, ecxkem_encapsulate, ecxkem_decapsulate),
};

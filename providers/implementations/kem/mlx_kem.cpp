// Hybrid ML-KEM key encapsulation of the TLS hybrid groups X25519MLKEM768,
// X448MLKEM1024, SecP256r1MLKEM768 and SecP384r1MLKEM1024
// (draft-ietf-tls-ecdhe-mlkem): ML-KEM encapsulation to the ML-KEM half of
// the hybrid key, and an ephemeral-static Diffie-Hellman exchange with its
// ECDH half whose ephemeral public key travels as the other part of the
// ciphertext.  The parts are concatenated in the group's order (ML-KEM
// first for the Curve25519/448 groups, second for the NIST curves).  Both
// halves run through the front end, so they reach the provider's ML-KEM
// encapsulation and ECDH/X25519/X448 exchanges.  A failure after a half was
// written wipes the whole secret buffer.

#include "../keymgmt/mlx_kmgmt.h"

#include "dravik/crypto.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "tables/kem.h"

#include <memory>

namespace {

constexpr size_t kMlKemSecret = 32;
constexpr int kOpEncapsulate = 4096;
constexpr int kOpDecapsulate = 8192;

struct MlxKemCtx {
    VNR_LIB_CTX *libctx;
    MLX_KEM_KEY *key;  // borrowed
    int op;
};

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Wipes the caller's secret buffer unless released: a failed call leaves
// no half of a secret behind.
class SecretGuard {
public:
    SecretGuard(unsigned char *p, size_t n) : p_(p), n_(n) {}
    ~SecretGuard() {
        if (p_) VELNOR_wipe(p_, n_);
    }
    int succeed() {
        p_ = nullptr;
        return 1;
    }
    SecretGuard(const SecretGuard &) = delete;
    SecretGuard &operator=(const SecretGuard &) = delete;

private:
    unsigned char *p_;
    size_t n_;
};

size_t total_ctext(const MLX_KEM_KEY *key) { return key->minfo->ctext_bytes + key->xinfo->pubkey_bytes; }
size_t total_secret(const MLX_KEM_KEY *key) { return kMlKemSecret + key->xinfo->shsec_bytes; }

// Where the two parts of the ciphertext and of the secret start.
struct Layout {
    size_t m_ct, x_ct, m_ss, x_ss;
};
Layout layout(const MLX_KEM_KEY *key) {
    const size_t s = static_cast<size_t>(key->xinfo->ml_kem_slot);
    return {s * key->xinfo->pubkey_bytes, (1 - s) * key->minfo->ctext_bytes, s * key->xinfo->shsec_bytes,
            (1 - s) * kMlKemSecret};
}

int unexpected(const char *what, const char *name, size_t got) {
    VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "unexpected %s %s output size: %lu", name, what,
                   static_cast<unsigned long>(got));
    return 0;
}

void *mlx_kem_newctx(void *provctx) {
    auto *ctx = static_cast<MlxKemCtx *>(VNR_zalloc(sizeof(MlxKemCtx)));
    if (ctx) ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

void mlx_kem_freectx(void *vctx) { VNR_free(vctx); }

int mlx_kem_init(void *vctx, int op, void *vkey) {
    auto *ctx = static_cast<MlxKemCtx *>(vctx);
    auto *key = static_cast<MLX_KEM_KEY *>(vkey);
    const unsigned need = op == kOpEncapsulate ? kMlxHavePubkey : kMlxHavePrvkey;
    if (!ctx || !key || key->state < need) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->key = key;
    ctx->op = op;
    return 1;
}

int mlx_kem_encapsulate_init(void *vctx, void *vkey, const VNR_PARAM[]) {
    return mlx_kem_init(vctx, kOpEncapsulate, vkey);
}

int mlx_kem_decapsulate_init(void *vctx, void *vkey, const VNR_PARAM[]) {
    return mlx_kem_init(vctx, kOpDecapsulate, vkey);
}

int mlx_kem_set_ctx_params(void *, const VNR_PARAM[]) { return 1; }

constexpr VNR_PARAM kNoParams[] = {{nullptr, 0, nullptr, 0, 0}};
const VNR_PARAM *mlx_kem_settable_ctx_params(void *, void *) { return kNoParams; }

// The exchange of own (a private key) with peer into out, which takes
// exactly the classical secret.
int derive(const MLX_KEM_KEY *key, EVP_PKEY *own, EVP_PKEY *peer, unsigned char *out) {
    PkeyCtx dctx(EVP_PKEY_CTX_new_from_pkey(key->libctx, own, key->propq));
    size_t len = key->xinfo->shsec_bytes;
    if (!dctx || EVP_PKEY_derive_init(dctx.get()) <= 0 || EVP_PKEY_derive_set_peer(dctx.get(), peer) <= 0 ||
        EVP_PKEY_derive(dctx.get(), out, &len) <= 0)
        return 0;
    if (len != key->xinfo->shsec_bytes) return unexpected("shared secret", key->xinfo->algorithm_name, len);
    return 1;
}

int mlx_kem_encapsulate(void *vctx, unsigned char *ctext, size_t *clen, unsigned char *secret, size_t *slen) {
    auto *ctx = static_cast<MlxKemCtx *>(vctx);
    const MLX_KEM_KEY *key = ctx->key;
    if (!key || key->state == kMlxNoKeys) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const size_t ctlen = total_ctext(key), sslen = total_secret(key);
    if (!ctext) {
        if (!clen && !slen) return 0;
        if (clen) *clen = ctlen;
        if (slen) *slen = sslen;
        return 1;
    }
    if (!secret) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER, "null shared-secret output buffer");
        return 0;
    }
    if (!clen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER, "null ciphertext input/output length pointer");
        return 0;
    }
    if (*clen < ctlen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "ciphertext buffer too small");
        return 0;
    }
    *clen = ctlen;
    if (!slen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER, "null shared secret input/output length pointer");
        return 0;
    }
    if (*slen < sslen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small");
        return 0;
    }
    *slen = sslen;
    SecretGuard guard(secret, sslen);
    const Layout at = layout(key);

    // ML-KEM half.
    {
        PkeyCtx mctx(EVP_PKEY_CTX_new_from_pkey(key->libctx, key->mkey, key->propq));
        size_t mct = key->minfo->ctext_bytes, mss = kMlKemSecret;
        if (!mctx || EVP_PKEY_encapsulate_init(mctx.get(), nullptr) <= 0 ||
            EVP_PKEY_encapsulate(mctx.get(), ctext + at.m_ct, &mct, secret + at.m_ss, &mss) <= 0)
            return 0;
        if (mct != key->minfo->ctext_bytes) return unexpected("ciphertext", key->minfo->name, mct);
        if (mss != kMlKemSecret) return unexpected("shared secret", key->minfo->name, mss);
    }

    // The ephemeral key, of the same algorithm and curve, and its public key.
    Pkey eph;
    {
        PkeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(key->libctx, key->xkey, key->propq));
        EVP_PKEY *pk = nullptr;
        if (!kctx || EVP_PKEY_keygen_init(kctx.get()) <= 0 || EVP_PKEY_keygen(kctx.get(), &pk) <= 0) return 0;
        eph.reset(pk);
        size_t publen = 0;
        if (!EVP_PKEY_get_octet_string_param(eph.get(), "encoded-pub-key", ctext + at.x_ct, key->xinfo->pubkey_bytes,
                                             &publen))
            return 0;
        if (publen != key->xinfo->pubkey_bytes) return unexpected("public key", key->xinfo->algorithm_name, publen);
    }

    // The exchange with the recipient's static key.
    if (!derive(key, eph.get(), key->xkey, secret + at.x_ss)) return 0;
    return guard.succeed();
}

int mlx_kem_decapsulate(void *vctx, unsigned char *secret, size_t *slen, const unsigned char *ctext, size_t clen) {
    auto *ctx = static_cast<MlxKemCtx *>(vctx);
    const MLX_KEM_KEY *key = ctx->key;
    if (!key || key->state < kMlxHavePrvkey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const size_t ctlen = total_ctext(key), sslen = total_secret(key);
    if (!secret) {
        if (!slen) return 0;
        *slen = sslen;
        return 1;
    }
    if (slen) {
        if (*slen < sslen) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small");
            return 0;
        }
        *slen = sslen;
    }
    if (clen != ctlen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_WRONG_CIPHERTEXT_SIZE, "wrong decapsulation input ciphertext size: %lu",
                       static_cast<unsigned long>(clen));
        return 0;
    }
    SecretGuard guard(secret, sslen);
    const Layout at = layout(key);

    // ML-KEM half.
    {
        PkeyCtx mctx(EVP_PKEY_CTX_new_from_pkey(key->libctx, key->mkey, key->propq));
        size_t mss = kMlKemSecret;
        if (!mctx || EVP_PKEY_decapsulate_init(mctx.get(), nullptr) <= 0 ||
            EVP_PKEY_decapsulate(mctx.get(), secret + at.m_ss, &mss, ctext + at.m_ct, key->minfo->ctext_bytes) <= 0)
            return 0;
        if (mss != kMlKemSecret) return unexpected("shared secret", key->minfo->name, mss);
    }

    // The sender's ephemeral public key, on the static key's curve.
    Pkey peer(EVP_PKEY_new());
    if (!peer || EVP_PKEY_copy_parameters(peer.get(), key->xkey) <= 0 ||
        EVP_PKEY_set1_encoded_public_key(peer.get(), ctext + at.x_ct, key->xinfo->pubkey_bytes) <= 0)
        return 0;
    if (!derive(key, key->xkey, peer.get(), secret + at.x_ss)) return 0;
    return guard.succeed();
}

}  // namespace

const VNR_DISPATCH vnr_mlx_kem_functions[] = {
    VNR_FN(KEM_NEWCTX, mlx_kem_newctx),
    VNR_FN(KEM_ENCAPSULATE_INIT, mlx_kem_encapsulate_init),
    VNR_FN(KEM_ENCAPSULATE, mlx_kem_encapsulate),
    VNR_FN(KEM_DECAPSULATE_INIT, mlx_kem_decapsulate_init),
    VNR_FN(KEM_DECAPSULATE, mlx_kem_decapsulate),
    VNR_FN(KEM_FREECTX, mlx_kem_freectx),
    VNR_FN(KEM_SET_CTX_PARAMS, mlx_kem_set_ctx_params),
    VNR_FN(KEM_SETTABLE_CTX_PARAMS, mlx_kem_settable_ctx_params),
    {0, nullptr},
};

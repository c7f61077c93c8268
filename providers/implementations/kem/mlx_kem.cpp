// Hybrid ML-KEM key encapsulation of the TLS hybrid groups X25519MLKEM768,
// X448MLKEM1024, SecP256r1MLKEM768 and SecP384r1MLKEM1024
// (draft-ietf-tls-ecdhe-mlkem): ML-KEM encapsulation to the ML-KEM half of
// the hybrid key, and an ephemeral-static Diffie-Hellman exchange with its
// ECDH half whose ephemeral public key travels as the other part of the
// ciphertext.  The parts are concatenated in the group's order (ML-KEM
// first for the Curve25519/448 groups, second for the NIST curves).  The
// initialisation starts the ML-KEM component's own context for the
// operation, and for X25519 and X448 takes the component's raw key the
// operation needs, so that each call is one ML-KEM call through that context
// and one call of the X25519/X448 function: no context, fetch, key object
// or allocation per call.  The NIST curves' ECDH half runs through the
// front end's ECDH exchange.  A failure after a half was written wipes the
// whole secret buffer.

#include "../keymgmt/mlx_kmgmt.h"

#include "dravik/crypto.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rand.h"
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/dispatch.h"
#include "internal/ecx.h"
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
    MLX_KEM_KEY *key;    // borrowed
    int op;
    EVP_PKEY_CTX *mctx;  // owned: the ML-KEM component's context, started for op
    // X25519/X448 rows: the component's public key (encapsulation) or
    // private key (decapsulation); the private key is wiped when the
    // context is started again or freed.
    uint8_t xpub[56];
    uint8_t xprv[56];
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

// 1 when the row's ECDH half is X25519 or X448, done with their functions.
bool ecx_row(const MLX_KEM_KEY *key) { return key->xinfo->group_name == nullptr; }

// Drops the started operation: the ML-KEM context and the raw keys.
void release(MlxKemCtx *ctx) {
    EVP_PKEY_CTX_free(ctx->mctx);
    ctx->mctx = nullptr;
    ctx->key = nullptr;
    VELNOR_wipe(ctx->xprv, sizeof(ctx->xprv));
}

void mlx_kem_freectx(void *vctx) {
    auto *ctx = static_cast<MlxKemCtx *>(vctx);
    if (!ctx) return;
    release(ctx);
    VNR_free(ctx);
}

// The raw public (want_private false) or private key of the X25519/X448
// component into out, of exactly the row's length.
int raw_key(const MLX_KEM_KEY *key, bool want_private, uint8_t *out) {
    const size_t want = want_private ? key->xinfo->prvkey_bytes : key->xinfo->pubkey_bytes;
    size_t len = want;
    if ((want_private ? EVP_PKEY_get_raw_private_key(key->xkey, out, &len)
                      : EVP_PKEY_get_raw_public_key(key->xkey, out, &len)) != 1)
        return 0;
    if (len != want) return unexpected(want_private ? "private key" : "public key", key->xinfo->algorithm_name, len);
    return 1;
}

int mlx_kem_init(void *vctx, int op, void *vkey) {
    auto *ctx = static_cast<MlxKemCtx *>(vctx);
    auto *key = static_cast<MLX_KEM_KEY *>(vkey);
    const unsigned need = op == kOpEncapsulate ? kMlxHavePubkey : kMlxHavePrvkey;
    if (!ctx || !key || key->state < need) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (!vnr_prov_is_running(nullptr)) return 0;
    release(ctx);
    ctx->mctx = EVP_PKEY_CTX_new_from_pkey(key->libctx, key->mkey, key->propq);
    const bool enc = op == kOpEncapsulate;
    if (!ctx->mctx ||
        (enc ? EVP_PKEY_encapsulate_init(ctx->mctx, nullptr) : EVP_PKEY_decapsulate_init(ctx->mctx, nullptr)) <= 0 ||
        (ecx_row(key) && !raw_key(key, !enc, enc ? ctx->xpub : ctx->xprv))) {
        release(ctx);
        return 0;
    }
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
    if (!key || key->state == kMlxNoKeys || !ctx->mctx) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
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
        size_t mct = key->minfo->ctext_bytes, mss = kMlKemSecret;
        if (EVP_PKEY_encapsulate(ctx->mctx, ctext + at.m_ct, &mct, secret + at.m_ss, &mss) <= 0) return 0;
        if (mct != key->minfo->ctext_bytes) return unexpected("ciphertext", key->minfo->name, mct);
        if (mss != kMlKemSecret) return unexpected("shared secret", key->minfo->name, mss);
    }

    // X25519/X448: an ephemeral private key of random bytes, its public key
    // into the ciphertext and its exchange with the recipient's public key
    // (RFC 7748 section 6; the functions clamp the scalar themselves).
    if (ecx_row(key)) {
        const size_t n = key->xinfo->prvkey_bytes;
        uint8_t eph[56];
        vnr_wipe_guard wipe_eph(eph, sizeof eph);
        if (RAND_priv_bytes_ex(key->libctx, eph, n, 0) <= 0) return 0;
        if (n == 32)
            vnr_x25519_public_from_private(ctext + at.x_ct, eph);
        else
            vnr_x448_public_from_private(ctext + at.x_ct, eph);
        if (!vnr_ecx_shared_secret(n, secret + at.x_ss, eph, ctx->xpub))
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION, 0);
        return guard.succeed();
    }

    // ECDH: the ephemeral key, on the same curve, and its public key.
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
    if (!key || key->state < kMlxHavePrvkey || !ctx->mctx) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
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

    // ML-KEM half (a ciphertext that does not re-encrypt gives the
    // implicit-rejection secret, FIPS 203 Algorithm 18, not a failure).
    {
        size_t mss = kMlKemSecret;
        if (EVP_PKEY_decapsulate(ctx->mctx, secret + at.m_ss, &mss, ctext + at.m_ct, key->minfo->ctext_bytes) <= 0)
            return 0;
        if (mss != kMlKemSecret) return unexpected("shared secret", key->minfo->name, mss);
    }

    // X25519/X448: the exchange of the private key with the sender's
    // ephemeral public key, which may be any string of the length.
    if (ecx_row(key)) {
        if (!vnr_ecx_shared_secret(key->xinfo->shsec_bytes, secret + at.x_ss, ctx->xprv, ctext + at.x_ct))
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION, 0);
        return guard.succeed();
    }

    // ECDH: the sender's ephemeral public key, on the static key's curve.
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

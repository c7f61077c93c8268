// Ed25519, Ed25519ctx and Ed25519ph (RFC 8032 section 5.1) on raw bytes:
// the public key of a 32-byte private key, signing, verification and the
// public-key check.  SHA-512 comes from the digest front end, fetched by
// name from the caller's library context and property query at each call;
// the caller picks the variant through the flags, passes the context and,
// for Ed25519ph, the message's SHA-512 digest as the message.
//
// Constant time in the private key (signing and the public key);
// variable time in the public key and the signature (verification).
#include "internal/curve25519.h"

#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "internal/handle.h"
#include "internal/mem.h"

namespace {

using md_owner = vnr::handle<EVP_MD, EVP_MD_free>;
using md_ctx_owner = vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free>;

constexpr char kDom2Prefix[] = "SigEd25519 no Ed25519 collisions";

// RFC 8032 section 5.1.6 step 1: the secret scalar from the first half of
// the expanded secret.
inline void clamp_scalar(uint8_t az[32]) {
    az[0] &= 248;
    az[31] &= 63;
    az[31] |= 64;
}

// The rules signing and verification share on the flags and the context.
inline bool context_ok(uint8_t dom2_flag, uint8_t context_required, size_t context_len) {
    if (context_required && context_len == 0) return false;
    if (!dom2_flag && context_len != 0) return false;
    return true;
}

// Restarts the digest context and feeds dom2 (when the domain flag is set)
// and then the parts given; finishes into out.
bool hash_parts(EVP_MD_CTX *ctx, const EVP_MD *md, uint8_t out[64], uint8_t dom2_flag, uint8_t phflag,
                const uint8_t *context, size_t context_len, const uint8_t *a, size_t alen, const uint8_t *b,
                size_t blen, const uint8_t *c, size_t clen) {
    if (!EVP_DigestInit_ex(ctx, md, nullptr)) return false;
    if (dom2_flag) {
        if (context_len > 255) return false;
        const uint8_t flags[2] = {static_cast<uint8_t>(phflag ? 1 : 0), static_cast<uint8_t>(context_len)};
        if (!EVP_DigestUpdate(ctx, kDom2Prefix, sizeof kDom2Prefix - 1) || !EVP_DigestUpdate(ctx, flags, 2) ||
            !EVP_DigestUpdate(ctx, context, context_len))
            return false;
    }
    if (!EVP_DigestUpdate(ctx, a, alen) || !EVP_DigestUpdate(ctx, b, blen) || !EVP_DigestUpdate(ctx, c, clen))
        return false;
    return EVP_DigestFinal_ex(ctx, out, nullptr) != 0;
}

// The group row: chosen when the library is compiled (no row needs a
// capability bit).
constexpr const ed25519_group_fns *kGroup = &vnr::impl_select(kEd25519Groups, 0)->fns;

// S below L, on the bytes (S is public).
bool scalar_canonical(const uint8_t s[32]) {
    if (s[31] > 0x10) return false;
    if (s[31] < 0x10) return true;
    for (int i = 16; i < 31; ++i)
        if (s[i] != 0) return false;
    for (int i = 15; i >= 0; --i) {
        if (s[i] < ed25519_order[i]) return true;
        if (s[i] > ed25519_order[i]) return false;
    }
    return false;  // S = L
}

}  // namespace

int vnr_ed25519_public_from_private_on(const ed25519_group_fns *group, VNR_LIB_CTX *libctx, uint8_t out_public_key[32],
                                       const uint8_t private_key[32], const char *propq) {
    md_owner md(EVP_MD_fetch(libctx, "SHA512", propq));
    if (!md) return 0;
    uint8_t h[64];
    vnr_wipe_guard wipe_h(h, sizeof h);
    const int ok = EVP_Digest(private_key, 32, h, nullptr, md.get(), nullptr);
    md.reset();
    if (!ok) return 0;
    clamp_scalar(h);
    group->base_mul_encode(out_public_key, h);
    return 1;
}

int vnr_ed25519_public_from_private(VNR_LIB_CTX *libctx, uint8_t out_public_key[32], const uint8_t private_key[32],
                                    const char *propq) {
    return vnr_ed25519_public_from_private_on(kGroup, libctx, out_public_key, private_key, propq);
}

int vnr_ed25519_sign_on(const ed25519_group_fns *group, uint8_t out_sig[64], const uint8_t *message,
                        size_t message_len, const uint8_t public_key[32], const uint8_t private_key[32],
                        uint8_t dom2_flag, uint8_t phflag, uint8_t context_required, const uint8_t *context,
                        size_t context_len, VNR_LIB_CTX *libctx, const char *propq) {
    md_owner md(EVP_MD_fetch(libctx, "SHA512", propq));
    md_ctx_owner ctx(EVP_MD_CTX_new());
    uint8_t az[64], r[64], k[64];
    vnr_wipe_guard wipe_az(az, sizeof az), wipe_r(r, sizeof r);
    if (context == nullptr) context_len = 0;
    if (!context_ok(dom2_flag, context_required, context_len) || !md || !ctx) return 0;

    // The expanded secret: the scalar a and the nonce prefix.
    if (!hash_parts(ctx.get(), md.get(), az, 0, 0, nullptr, 0, private_key, 32, nullptr, 0, nullptr, 0)) return 0;
    clamp_scalar(az);

    // r = H(dom2 || prefix || M) mod L; R = r B.
    if (!hash_parts(ctx.get(), md.get(), r, dom2_flag, phflag, context, context_len, az + 32, 32, message,
                    message_len, nullptr, 0))
        return 0;
    ed25519_scalar_reduce(r);
    group->base_mul_encode(out_sig, r);

    // k = H(dom2 || R || A || M) mod L; S = (r + k a) mod L.
    if (!hash_parts(ctx.get(), md.get(), k, dom2_flag, phflag, context, context_len, out_sig, 32, public_key, 32,
                    message, message_len))
        return 0;
    ed25519_scalar_reduce(k);
    ed25519_scalar_muladd(out_sig + 32, k, az, r);
    return 1;
}

int vnr_ed25519_sign(uint8_t out_sig[64], const uint8_t *message, size_t message_len, const uint8_t public_key[32],
                     const uint8_t private_key[32], uint8_t dom2_flag, uint8_t phflag, uint8_t context_required,
                     const uint8_t *context, size_t context_len, VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_ed25519_sign_on(kGroup, out_sig, message, message_len, public_key, private_key, dom2_flag, phflag,
                               context_required, context, context_len, libctx, propq);
}

namespace {

// What verification's challenge needs: k = H(dom2 || R || A || M) mod L.
struct challenge_args {
    const uint8_t *message;
    size_t message_len;
    const uint8_t *signature, *public_key;
    uint8_t dom2_flag, phflag;
    const uint8_t *context;
    size_t context_len;
    VNR_LIB_CTX *libctx;
    const char *propq;
};

int challenge(uint8_t k_out[32], void *arg) {
    const challenge_args &c = *static_cast<const challenge_args *>(arg);
    md_owner md(EVP_MD_fetch(c.libctx, "SHA512", c.propq));
    if (!md) return 0;
    md_ctx_owner ctx(EVP_MD_CTX_new());
    if (!ctx) return 0;
    uint8_t k[64];
    if (!hash_parts(ctx.get(), md.get(), k, c.dom2_flag, c.phflag, c.context, c.context_len, c.signature, 32,
                    c.public_key, 32, c.message, c.message_len))
        return 0;
    ed25519_scalar_reduce(k);
    for (int i = 0; i < 32; ++i) k_out[i] = k[i];
    return 1;
}

}  // namespace

int vnr_ed25519_verify_on(const ed25519_group_fns *group, const uint8_t *message, size_t message_len,
                          const uint8_t signature[64], const uint8_t public_key[32], uint8_t dom2_flag, uint8_t phflag,
                          uint8_t context_required, const uint8_t *context, size_t context_len, VNR_LIB_CTX *libctx,
                          const char *propq) {
    if (context == nullptr) context_len = 0;
    if (!context_ok(dom2_flag, context_required, context_len)) return 0;
    if (!scalar_canonical(signature + 32)) return 0;
    // R' = S B - k A: the cofactorless equation, decided on the encodings.
    challenge_args args = {message, message_len, signature, public_key, dom2_flag, phflag, context, context_len,
                           libctx, propq};
    uint8_t rcheck[32];
    if (!group->verify_combine(rcheck, public_key, signature + 32, challenge, &args)) return 0;
    return CRYPTO_compare_const_time(rcheck, signature, 32) == 0;
}

int vnr_ed25519_verify(const uint8_t *message, size_t message_len, const uint8_t signature[64],
                       const uint8_t public_key[32], uint8_t dom2_flag, uint8_t phflag, uint8_t context_required,
                       const uint8_t *context, size_t context_len, VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_ed25519_verify_on(kGroup, message, message_len, signature, public_key, dom2_flag, phflag,
                                 context_required, context, context_len, libctx, propq);
}

int vnr_ed25519_public_key_check(const uint8_t *pub, size_t len) {
    if (pub == nullptr || len != 32) return 0;
    ed25519_point_ext A;
    return ed25519_point_decode_vartime(&A, pub) == 0;
}

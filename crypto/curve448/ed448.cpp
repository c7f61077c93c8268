// Ed448 and Ed448ph signatures (RFC 8032 section 5.2) with contexts, the
// Ed448 public key, the public-key check and full validation and the X448 key of an Ed448
// private key.  SHAKE256 is fetched from the caller's library context with
// the caller's property query each time it is needed.  Nothing here goes on
// the error queue: a failure is the result alone.
// Constant time in the private key, the nonce and the signing scalars;
// variable time in the public inputs of verification (the range test of S
// and the double multiplication) and in the public key of the full
// validation.
#include <cstring>

#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "internal/curve448.h"
#include "internal/handle.h"
#include "internal/mem.h"

namespace {

using md_ctx = vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using md = vnr::handle<EVP_MD, EVP_MD_free>;

constexpr uint32_t kTrue = 0xffffffffu;
constexpr uint8_t kDomPrefix[8] = {'S', 'i', 'g', 'E', 'd', '4', '4', '8'};
// q in 57 bytes, least significant first.
constexpr uint8_t kOrder[57] = {
    0xf3, 0x44, 0x58, 0xab, 0x92, 0xc2, 0x78, 0x23, 0x55, 0x8f, 0xc5, 0x8d, 0x72, 0xc2, 0x6c, 0x21, 0x90, 0x36, 0xd6,
    0xae, 0x49, 0xdb, 0x4e, 0xc4, 0xe9, 0x23, 0xca, 0x7c, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00};

inline uint32_t ok_mask(int r) { return r ? kTrue : 0; }

void clamp(uint8_t h[57]) {
    h[0] &= 0xfc;
    h[56] = 0;
    h[55] |= 0x80;
}

// The Ed448 encoding of s times the Ed448 base point: the comb of s/4 on
// the internal curve, whose encoding multiplies by 4.
void encode_base_multiple(uint8_t out[57], const C448_SCALAR *s, const c448_fns *row) {
    C448_SCALAR quarter;
    vnr_wipe_guard qg(&quarter, sizeof quarter);
    vnr_c448_scalar_halve(&quarter, s);
    vnr_c448_scalar_halve(&quarter, &quarter);
    row->eddsa_base(out, vnr_c448_comb_table, &quarter);
}

}  // namespace

uint32_t vnr_ed448_hash_xof(VNR_LIB_CTX *libctx, uint8_t *out, size_t outlen, const uint8_t *in, size_t inlen,
                            const char *propq) {
    md_ctx ctx(EVP_MD_CTX_new());
    md shake(EVP_MD_fetch(libctx, "SHAKE256", propq));
    if (!ctx || !shake) return 0;
    return ok_mask(EVP_DigestInit_ex(ctx.get(), shake.get(), nullptr) && EVP_DigestUpdate(ctx.get(), in, inlen) &&
                   EVP_DigestFinalXOF(ctx.get(), out, outlen));
}

uint32_t vnr_ed448_dom_init(VNR_LIB_CTX *libctx, EVP_MD_CTX *mdctx, uint8_t prehash, const uint8_t *context,
                            size_t context_len, const char *propq) {
    if (context_len > 255) return 0;
    const uint8_t fc[2] = {static_cast<uint8_t>(prehash ? 1 : 0), static_cast<uint8_t>(context_len)};
    md shake(EVP_MD_fetch(libctx, "SHAKE256", propq));
    if (!shake) return 0;
    return ok_mask(EVP_DigestInit_ex(mdctx, shake.get(), nullptr) &&
                   EVP_DigestUpdate(mdctx, kDomPrefix, sizeof kDomPrefix) &&
                   EVP_DigestUpdate(mdctx, fc, sizeof fc) &&
                   (context_len == 0 || EVP_DigestUpdate(mdctx, context, context_len)));
}

uint32_t vnr_ed448_derive_public(VNR_LIB_CTX *libctx, uint8_t out[57], const uint8_t priv[57], const char *propq,
                                 const c448_fns *row) {
    uint8_t h[57];
    vnr_wipe_guard hg(h, sizeof h);
    if (vnr_ed448_hash_xof(libctx, h, sizeof h, priv, 57, propq) != kTrue) return 0;
    clamp(h);
    C448_SCALAR s;
    vnr_wipe_guard sg(&s, sizeof s);
    vnr_c448_scalar_decode_reduce(&s, h, sizeof h);
    encode_base_multiple(out, &s, row);
    return kTrue;
}

uint32_t vnr_ed448_sign_core(VNR_LIB_CTX *libctx, uint8_t sig[114], const uint8_t priv[57], const uint8_t pub[57],
                             const uint8_t *msg, size_t msg_len, uint8_t prehash, const uint8_t *context,
                             size_t context_len, const char *propq, const c448_fns *row) {
    uint8_t nonce_point[57] = {0};
    md_ctx ctx(EVP_MD_CTX_new());
    if (!ctx) return 0;
    uint8_t e[114];
    vnr_wipe_guard eg(e, sizeof e);
    C448_SCALAR s, r, k;
    vnr_wipe_guard sg(&s, sizeof s), rg(&r, sizeof r), kg(&k, sizeof k);
    if (vnr_ed448_hash_xof(libctx, e, sizeof e, priv, 57, propq) != kTrue) return 0;
    clamp(e);
    vnr_c448_scalar_decode_reduce(&s, e, 57);
    // r = SHAKE256(dom4(F, C) || prefix || M, 114).
    if (vnr_ed448_dom_init(libctx, ctx.get(), prehash, context, context_len, propq) != kTrue ||
        !EVP_DigestUpdate(ctx.get(), e + 57, 57) || !EVP_DigestUpdate(ctx.get(), msg, msg_len))
        return 0;
    VELNOR_wipe(e, sizeof e);
    if (!EVP_DigestFinalXOF(ctx.get(), e, sizeof e)) return 0;
    vnr_c448_scalar_decode_reduce(&r, e, sizeof e);
    VELNOR_wipe(e, sizeof e);
    encode_base_multiple(nonce_point, &r, row);
    // k = SHAKE256(dom4(F, C) || R || A || M, 114).
    if (vnr_ed448_dom_init(libctx, ctx.get(), prehash, context, context_len, propq) != kTrue ||
        !EVP_DigestUpdate(ctx.get(), nonce_point, sizeof nonce_point) || !EVP_DigestUpdate(ctx.get(), pub, 57) ||
        !EVP_DigestUpdate(ctx.get(), msg, msg_len) || !EVP_DigestFinalXOF(ctx.get(), e, sizeof e))
        return 0;
    vnr_c448_scalar_decode_reduce(&k, e, sizeof e);
    VELNOR_wipe(e, sizeof e);
    // S = k s + r mod q.
    vnr_c448_scalar_mul(&k, &k, &s);
    vnr_c448_scalar_add(&k, &k, &r);
    VELNOR_wipe(sig, 114);
    std::memcpy(sig, nonce_point, sizeof nonce_point);
    vnr_c448_scalar_encode(sig + 57, &k);
    return kTrue;
}

uint32_t vnr_ed448_verify_core(VNR_LIB_CTX *libctx, const uint8_t sig[114], const uint8_t pub[57],
                               const uint8_t *msg, size_t msg_len, uint8_t prehash, const uint8_t *context,
                               size_t context_len, const char *propq, const c448_fns *row) {
    // S < q (RFC 8032 section 5.2.7), from the most significant byte down.
    for (int i = 56;; i--) {
        if (sig[57 + i] > kOrder[i]) return 0;
        if (sig[57 + i] < kOrder[i]) break;
        if (i == 0) return 0;
    }
    C448_POINT a, rp;
    if (row->decode_eddsa(&a, pub) != kTrue) return 0;
    if (row->decode_eddsa(&rp, sig) != kTrue) return 0;
    uint8_t h[114];
    {
        md_ctx ctx(EVP_MD_CTX_new());
        if (!ctx || vnr_ed448_dom_init(libctx, ctx.get(), prehash, context, context_len, propq) != kTrue ||
            !EVP_DigestUpdate(ctx.get(), sig, 57) || !EVP_DigestUpdate(ctx.get(), pub, 57) ||
            !EVP_DigestUpdate(ctx.get(), msg, msg_len) || !EVP_DigestFinalXOF(ctx.get(), h, sizeof h))
            return 0;
    }
    C448_SCALAR k, s;
    vnr_c448_scalar_decode_reduce(&k, h, sizeof h);
    VELNOR_wipe(h, sizeof h);
    vnr_c448_scalar_sub(&k, &vnr_c448_scalar_zero, &k);
    vnr_c448_scalar_decode_reduce(&s, sig + 57, 57);
    // [S]B - [k]A, compared with R on the internal curve.
    C448_POINT p;
    row->double_mul_public(&p, &s, &a, &k);
    return vnr_c448_point_equal(&p, &rp);
}

uint32_t vnr_ed448_sign_prehashed(VNR_LIB_CTX *libctx, uint8_t sig[114], const uint8_t priv[57],
                                  const uint8_t pub[57], const uint8_t hash[64], const uint8_t *context,
                                  size_t context_len, const char *propq) {
    return vnr_ed448_sign_core(libctx, sig, priv, pub, hash, 64, 1, context, context_len, propq);
}

uint32_t vnr_ed448_verify_prehashed(VNR_LIB_CTX *libctx, const uint8_t sig[114], const uint8_t pub[57],
                                    const uint8_t hash[64], const uint8_t *context, size_t context_len,
                                    const char *propq) {
    return vnr_ed448_verify_core(libctx, sig, pub, hash, 64, 1, context, context_len, propq);
}

uint32_t vnr_ed448_public_key_check(const uint8_t *pub, size_t len) {
    if (len != ED448_KEY_BYTES) return 0;
    C448_POINT p;
    uint32_t ok = vnr_c448_row()->decode_eddsa(&p, pub);
    vnr_c448_point_wipe(&p);
    return ok;
}

namespace {

// Points of the Ed448 curve itself, x^2 + y^2 = 1 + d x^2 y^2 with
// d = -39081, in projective coordinates (x = X/Z, y = Y/Z): the internal
// curve's decoding is 4-isogenous and so forgets the small-order part of a
// point, which the validation below must see.
struct ed448_proj {
    C448_FIELD X, Y, Z;
};

constexpr uint32_t kMinusD = 39081;

// RFC 8032 section 5.2.4, addition (complete: d is not a square), with
// E = d C D written as -(39081 C D).  r may be p or q.
void proj_add(ed448_proj *r, const ed448_proj &p, const ed448_proj &q) {
    C448_FIELD a, b, c, d, e, f, g, h, t;
    vnr_c448_field_mul(&a, &p.Z, &q.Z);
    vnr_c448_field_sqr(&b, &a);
    vnr_c448_field_mul(&c, &p.X, &q.X);
    vnr_c448_field_mul(&d, &p.Y, &q.Y);
    vnr_c448_field_mul(&e, &c, &d);
    vnr_c448_field_mul_word(&e, &e, kMinusD);
    vnr_c448_field_add(&f, &b, &e);  // B - E
    vnr_c448_field_sub(&g, &b, &e);  // B + E
    vnr_c448_field_add(&t, &p.X, &p.Y);
    vnr_c448_field_add(&h, &q.X, &q.Y);
    vnr_c448_field_mul(&h, &h, &t);
    vnr_c448_field_sub(&h, &h, &c);
    vnr_c448_field_sub(&h, &h, &d);
    vnr_c448_field_mul(&t, &a, &f);
    vnr_c448_field_mul(&r->X, &t, &h);
    vnr_c448_field_sub(&t, &d, &c);
    vnr_c448_field_mul(&t, &t, &a);
    vnr_c448_field_mul(&r->Y, &t, &g);
    vnr_c448_field_mul(&r->Z, &f, &g);
}

// RFC 8032 section 5.2.4, doubling.  r may be p.
void proj_double(ed448_proj *r, const ed448_proj &p) {
    C448_FIELD b, c, d, e, h, j, t;
    vnr_c448_field_add(&t, &p.X, &p.Y);
    vnr_c448_field_sqr(&b, &t);
    vnr_c448_field_sqr(&c, &p.X);
    vnr_c448_field_sqr(&d, &p.Y);
    vnr_c448_field_add(&e, &c, &d);
    vnr_c448_field_sqr(&h, &p.Z);
    vnr_c448_field_add(&t, &h, &h);
    vnr_c448_field_sub(&j, &e, &t);
    vnr_c448_field_sub(&t, &b, &e);
    vnr_c448_field_mul(&r->X, &t, &j);
    vnr_c448_field_sub(&t, &c, &d);
    vnr_c448_field_mul(&r->Y, &e, &t);
    vnr_c448_field_mul(&r->Z, &e, &j);
}

bool proj_is_neutral(const ed448_proj &p) {
    return vnr_c448_field_equal(&p.X, &vnr_c448_field_zero) && vnr_c448_field_equal(&p.Y, &p.Z);
}

}  // namespace

vnr_ed_point_verdict vnr_ed448_public_key_validate(const uint8_t pub[57]) {
    // RFC 8032 section 5.2.3: y below p, the other bits of the last byte
    // zero, x^2 = (1 - y^2) / (1 - d y^2) a square, x = 0 only with its
    // sign bit clear.
    if (pub[56] & 0x7f) return vnr_ed_point_verdict::not_on_curve;
    ed448_proj P;
    if (!vnr_c448_field_decode(&P.Y, pub)) return vnr_ed_point_verdict::not_on_curve;
    const uint32_t sign = 0u - static_cast<uint32_t>(pub[56] >> 7);
    C448_FIELD yy, num, den, r;
    vnr_c448_field_sqr(&yy, &P.Y);
    vnr_c448_field_sub(&num, &vnr_c448_field_one, &yy);
    vnr_c448_field_mul_word(&den, &yy, kMinusD);
    vnr_c448_field_add(&den, &vnr_c448_field_one, &den);
    if (vnr_c448_field_equal(&num, &vnr_c448_field_zero)) {
        if (sign) return vnr_ed_point_verdict::not_on_curve;
        P.X = vnr_c448_field_zero;  // y = 1 or -1
    } else {
        // x = num / sqrt(num den).
        vnr_c448_field_mul(&r, &num, &den);
        if (!vnr_c448_field_inv_sqrt(&r, &r)) return vnr_ed_point_verdict::not_on_curve;
        vnr_c448_field_mul(&P.X, &r, &num);
        vnr_c448_field_cond_neg(&P.X, vnr_c448_field_parity(&P.X) ^ sign);
    }
    P.Z = vnr_c448_field_one;
    if (proj_is_neutral(P)) return vnr_ed_point_verdict::neutral;
    // q P by doubling and adding from q's top bit (445).
    ed448_proj R = P;
    for (int i = 444; i >= 0; --i) {
        proj_double(&R, R);
        if ((kOrder[i / 8] >> (i % 8)) & 1) proj_add(&R, R, P);
    }
    return proj_is_neutral(R) ? vnr_ed_point_verdict::valid : vnr_ed_point_verdict::wrong_order;
}

uint32_t vnr_ed448_private_to_x448(VNR_LIB_CTX *libctx, uint8_t out[56], const uint8_t priv[57],
                                   const char *propq) {
    uint8_t h[57];
    vnr_wipe_guard hg(h, sizeof h);
    if (vnr_ed448_hash_xof(libctx, h, sizeof h, priv, 57, propq) != kTrue) return 0;
    std::memcpy(out, h, 56);
    return kTrue;
}

int vnr_ed448_public_from_private(VNR_LIB_CTX *libctx, uint8_t out[57], const uint8_t priv[57], const char *propq) {
    return vnr_ed448_derive_public(libctx, out, priv, propq) == kTrue ? 1 : 0;
}

int vnr_ed448_sign(VNR_LIB_CTX *libctx, uint8_t sig[114], const uint8_t *msg, size_t msg_len, const uint8_t pub[57],
                   const uint8_t priv[57], const uint8_t *context, size_t context_len, uint8_t prehash,
                   const char *propq) {
    return vnr_ed448_sign_core(libctx, sig, priv, pub, msg, msg_len, prehash, context, context_len, propq) == kTrue
               ? 1
               : 0;
}

int vnr_ed448_verify(VNR_LIB_CTX *libctx, const uint8_t *msg, size_t msg_len, const uint8_t sig[114],
                     const uint8_t pub[57], const uint8_t *context, size_t context_len, uint8_t prehash,
                     const char *propq) {
    return vnr_ed448_verify_core(libctx, sig, pub, msg, msg_len, prehash, context, context_len, propq) == kTrue ? 1
                                                                                                              : 0;
}

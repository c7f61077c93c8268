// SM2 public-key encryption (GB/T 32918.4-2016, sections 6 and 7): C1 = kG,
// the shared point (x2, y2) = kP, the key stream t = KDF(x2 || y2) (the
// X9.63 derivation), C2 = M XOR t and the check hash C3 = H(x2 || M || y2),
// carried as the DER SEQUENCE { C1x, C1y, C3, C2 }; the two size functions
// with which callers size their buffers.
//
// Constant time in the nonce k and the private scalar d: both enter only
// single-scalar multiplications (the constant-time ladder); the shared
// point, the key stream and the plaintext are handled by fixed-length
// byte loops, the check hash is compared in constant time, and whether the
// key stream is all zero is decided once over the OR of its bytes
// (declassified).  The ciphertext is public: its decoding and checks are
// variable time.

#include "sm2_local.h"

#include <limits.h>
#include <string.h>

#include "internal/asn1_item.h"
#include "internal/ct.h"
#include "internal/scope_exit.h"
#include "internal/secret_buffer.h"

extern "C" {

VNR_ASN1_SEQUENCE(SM2_Ciphertext) = {
    VNR_ASN1_FIELD(SM2_Ciphertext, C1x, BIGNUM),
    VNR_ASN1_FIELD(SM2_Ciphertext, C1y, BIGNUM),
    VNR_ASN1_FIELD(SM2_Ciphertext, C3, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(SM2_Ciphertext, C2, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(SM2_Ciphertext)

SM2_Ciphertext *SM2_Ciphertext_new(void) {
    return reinterpret_cast<SM2_Ciphertext *>(ASN1_item_create(SM2_Ciphertext_item()));
}
void SM2_Ciphertext_free(SM2_Ciphertext *a) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), SM2_Ciphertext_item());
}
SM2_Ciphertext *d2i_SM2_Ciphertext(SM2_Ciphertext **a, const unsigned char **in, long len) {
    return reinterpret_cast<SM2_Ciphertext *>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, SM2_Ciphertext_item()));
}
int i2d_SM2_Ciphertext(const SM2_Ciphertext *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, SM2_Ciphertext_item());
}

}  // extern "C"

namespace {

using namespace vnr_sm2;
using secret_point_ptr = vnr::handle<EC_POINT, EC_POINT_clear_free>;
using ctext_ptr = vnr::handle<SM2_Ciphertext, SM2_Ciphertext_free>;
using octets_ptr = vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

// ceil(bits(p) / 8) of the group's field value; 0 when it has none.
size_t field_size(const EC_GROUP *group) {
    const BIGNUM *p = group ? EC_GROUP_get0_field(group) : nullptr;
    return p ? static_cast<size_t>(BN_num_bytes(p)) : 0;
}

// x2 || y2, each zero-padded to fs bytes.
bool put_shared_point(unsigned char *x2y2, const BIGNUM *x2, const BIGNUM *y2, size_t fs) {
    const int len = static_cast<int>(fs);
    return BN_bn2binpad(x2, x2y2, len) == len && BN_bn2binpad(y2, x2y2 + fs, len) == len;
}

// Whether every byte of t is zero: the OR of all of them, decided once.
bool all_zero(const unsigned char *t, size_t n) {
    unsigned char acc = 0;
    for (size_t i = 0; i < n; i++) acc |= t[i];
    return vnr::ct::declassify(acc) == 0;
}

// H(x2 || M || y2) into out.
bool check_hash(EVP_MD_CTX *hash, const EVP_MD *md, const unsigned char *x2y2, size_t fs, const unsigned char *m,
                size_t m_len, unsigned char *out) {
    return EVP_DigestInit(hash, md) && EVP_DigestUpdate(hash, x2y2, fs) && EVP_DigestUpdate(hash, m, m_len) &&
           EVP_DigestUpdate(hash, x2y2 + fs, fs) && EVP_DigestFinal(hash, out, nullptr);
}

// The ciphertext structure of exactly the given bytes in canonical DER
// (writing it again gives the same bytes: no trailing data, no
// non-minimal lengths or integers, no negative coordinates), or null.
SM2_Ciphertext *decode_exact(const unsigned char *ct, size_t len) {
    if (len > static_cast<size_t>(LONG_MAX)) return nullptr;
    const unsigned char *p = ct;
    ctext_ptr c(d2i_SM2_Ciphertext(nullptr, &p, static_cast<long>(len)));
    if (!c) return nullptr;
    unsigned char *der = nullptr;
    const int derlen = i2d_SM2_Ciphertext(c.get(), &der);
    bytes_ptr der_owner(der);
    if (derlen < 0 || static_cast<size_t>(derlen) != len || memcmp(der, ct, len) != 0) return nullptr;
    return c.release();
}

}  // namespace

int vnr_sm2_ciphertext_size(const EC_KEY *key, const EVP_MD *digest, size_t msg_len, size_t *ct_size) {
    const size_t fs = field_size(key->group);
    const int md_size = EVP_MD_get_size(digest);
    if (fs == 0 || md_size < 1 || fs >= INT_MAX / 4 || msg_len > static_cast<size_t>(INT_MAX)) return 0;
    // Each coordinate takes at most fs + 1 content bytes (a leading zero
    // keeps a top bit from reading as a sign).
    const int coord = ASN1_encoded_size(0, static_cast<int>(fs) + 1, V_ASN1_INTEGER);
    const int c3 = ASN1_encoded_size(0, md_size, V_ASN1_OCTET_STRING);
    const int c2 = ASN1_encoded_size(0, static_cast<int>(msg_len), V_ASN1_OCTET_STRING);
    if (coord < 0 || c3 < 0 || c2 < 0 || c2 > INT_MAX - 2 * coord - c3) return 0;
    const int total = ASN1_encoded_size(1, 2 * coord + c3 + c2, V_ASN1_SEQUENCE);
    if (total < 0) return 0;
    *ct_size = static_cast<size_t>(total);
    return 1;
}

int vnr_sm2_plaintext_size(const unsigned char *ct, size_t ct_size, size_t *pt_size) {
    ctext_ptr c(decode_exact(ct, ct_size));
    if (!c) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_ENCODING, 0);
    *pt_size = static_cast<size_t>(ASN1_STRING_get_length(c->C2));
    return 1;
}

int vnr_sm2_encrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *msg, size_t msg_len,
                    unsigned char *ct, size_t *ct_len) {
    const EC_GROUP *group = key->group;
    const EC_POINT *pub = key->pub_key;
    if (!group || !pub || !ct || !ct_len) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, 0);
    const BIGNUM *n = EC_GROUP_get0_order(group);
    md_ctx_ptr hash(EVP_MD_CTX_new());
    const int md_size = EVP_MD_get_size(digest);
    if (!hash || md_size < 1) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    const size_t fs = field_size(group);
    if (fs == 0 || !n) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    point_ptr kg(EC_POINT_new(group));
    secret_point_ptr kp(EC_POINT_new(group));
    if (!kg || !kp) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx, true);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    vnr_ec::frame f(ctx.get());
    BIGNUM *k = BN_CTX_get(ctx.get()), *x1 = BN_CTX_get(ctx.get()), *y1 = BN_CTX_get(ctx.get());
    BIGNUM *x2 = BN_CTX_get(ctx.get()), *y2 = BN_CTX_get(ctx.get());
    if (!y2) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    vnr::scope_exit wipe([&] {
        for (BIGNUM *v : {k, x2, y2}) BN_clear(v);
    });
    vnr::secret_buffer x2y2(2 * fs);
    bytes_ptr c3(static_cast<unsigned char *>(VNR_zalloc(static_cast<size_t>(md_size))));
    if (!x2y2 || !c3) return 0;
    memset(ct, 0, *ct_len);
    // An empty message has no ciphertext.
    if (msg_len == 0) return 0;
    // The key stream, then C2 in place.
    vnr::secret_buffer c2(msg_len);
    if (!c2) return 0;
    for (;;) {
        if (!vnr_bn_priv_rand_range_fixed_top(k, n, 0, ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
        // A zero k gives the point at infinity, which has no affine
        // coordinates.
        if (!EC_POINT_mul(group, kg.get(), k, nullptr, nullptr, ctx.get()) ||
            !EC_POINT_get_affine_coordinates(group, kg.get(), x1, y1, ctx.get()) ||
            !EC_POINT_mul(group, kp.get(), nullptr, pub, k, ctx.get()) ||
            !vnr_ec::product_affine(group, kp.get(), x2, y2, ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, 0);
        if (!put_shared_point(x2y2.get(), x2, y2, fs)) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
        if (!vnr_ecdh_kdf_X9_63(c2.get(), msg_len, x2y2.get(), 2 * fs, nullptr, 0, digest, key->libctx, key->propq))
            VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
        // A1 to A5 again for an all-zero t (section 6.1, A5).
        if (!all_zero(c2.get(), msg_len)) break;
        VELNOR_wipe(x2y2.get(), 2 * fs);
    }
    for (size_t i = 0; i < msg_len; i++) c2.get()[i] ^= msg[i];
    md_ptr fetched(EVP_MD_fetch(key->libctx, EVP_MD_get0_name(digest), key->propq));
    if (!fetched) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    if (!check_hash(hash.get(), fetched.get(), x2y2.get(), fs, msg, msg_len, c3.get()))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
    octets_ptr c3_str(ASN1_OCTET_STRING_new()), c2_str(ASN1_OCTET_STRING_new());
    if (!c3_str || !c2_str) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_ASN1_LIB, 0);
    if (msg_len > static_cast<size_t>(INT_MAX) || !ASN1_STRING_set(c3_str.get(), c3.get(), md_size) ||
        !ASN1_STRING_set(c2_str.get(), c2.get(), static_cast<int>(msg_len)))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    // The record borrows the numbers and strings; nothing of it is freed
    // through the codec.
    const SM2_Ciphertext ctext = {x1, y1, c3_str.get(), c2_str.get()};
    // Measured first: the encoding goes into the caller's buffer only when
    // it fits the stated length.
    const int len = i2d_SM2_Ciphertext(&ctext, nullptr);
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    if (static_cast<size_t>(len) > *ct_len) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_BUFFER_TOO_SMALL, 0);
    unsigned char *out = ct;
    if (i2d_SM2_Ciphertext(&ctext, &out) != len) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    *ct_len = static_cast<size_t>(len);
    return 1;
}

int vnr_sm2_decrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *ct, size_t ct_len,
                    unsigned char *pt, size_t *pt_len) {
    const EC_GROUP *group = key->group;
    const size_t fs = field_size(group);
    const int md_size = EVP_MD_get_size(digest);
    if (fs == 0 || md_size < 1) {
        memset(pt, 0, *pt_len);
        return 0;
    }
    // No unverified plaintext is ever left behind: the buffer reads 0xFF
    // while the work goes on, and zeros after any failure.
    memset(pt, 0xFF, *pt_len);
    vnr::scope_exit clear([&] { VELNOR_wipe(pt, *pt_len); });
    const BIGNUM *d = key->priv_key;
    if (!d) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctext_ptr c(decode_exact(ct, ct_len));
    if (!c) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_ASN1_ERROR, 0);
    if (ASN1_STRING_get_length(c->C3) != md_size) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_ENCODING, 0);
    const size_t msg_len = static_cast<size_t>(ASN1_STRING_get_length(c->C2));
    if (*pt_len < msg_len) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_BUFFER_TOO_SMALL, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx, true);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    vnr_ec::frame f(ctx.get());
    BIGNUM *x2 = BN_CTX_get(ctx.get()), *y2 = BN_CTX_get(ctx.get());
    if (!y2) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    vnr::scope_exit wipe([&] {
        BN_clear(x2);
        BN_clear(y2);
    });
    vnr::secret_buffer mask(msg_len), x2y2(2 * fs);
    bytes_ptr computed(static_cast<unsigned char *>(VNR_zalloc(static_cast<size_t>(md_size))));
    if (!x2y2 || !computed || msg_len == 0 || !mask) return 0;
    // B1: C1 must be a point of the curve; B3: (x2, y2) = d C1.
    point_ptr c1(EC_POINT_new(group));
    secret_point_ptr shared(EC_POINT_new(group));
    if (!c1 || !shared || !EC_POINT_set_affine_coordinates(group, c1.get(), c->C1x, c->C1y, ctx.get()) ||
        !EC_POINT_mul(group, shared.get(), nullptr, c1.get(), d, ctx.get()) ||
        !vnr_ec::product_affine(group, shared.get(), x2, y2, ctx.get()))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, 0);
    if (!put_shared_point(x2y2.get(), x2, y2, fs) ||
        !vnr_ecdh_kdf_X9_63(mask.get(), msg_len, x2y2.get(), 2 * fs, nullptr, 0, digest, key->libctx, key->propq))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    if (all_zero(mask.get(), msg_len)) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_ENCODING, 0);
    const unsigned char *c2 = ASN1_STRING_get_data(c->C2);
    for (size_t i = 0; i < msg_len; i++) pt[i] = c2[i] ^ mask.get()[i];
    md_ctx_ptr hash(EVP_MD_CTX_new());
    if (!hash) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
    if (!check_hash(hash.get(), digest, x2y2.get(), fs, pt, msg_len, computed.get()))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
    // Only the verdict of the comparison is public.
    const int differs =
        CRYPTO_compare_const_time(computed.get(), ASN1_STRING_get_data(c->C3), static_cast<size_t>(md_size));
    if (vnr::ct::declassify(differs) != 0)
        VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_DIGEST, 0);
    clear.release();
    *pt_len = msg_len;
    return 1;
}

// Helpers shared by the EC sources: a scratch context that is the caller's
// or one made for the call, and a frame of it closed on every way out.
#pragma once

#include "internal/ec.h"
#include "internal/ec_records.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/mem.h"

#include "dravik/bn.h"

// The binary-field method's functions (ec2_smpl.cpp) and the binary-field
// point encodings (ec2_oct.cpp).
int vnr_ec_GF2m_simple_group_set_curve(EC_GROUP *, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *);
int vnr_ec_GF2m_simple_group_check_discriminant(const EC_GROUP *, BN_CTX *);
int vnr_ec_GF2m_simple_point_set_affine_coordinates(const EC_GROUP *, EC_POINT *, const BIGNUM *x, const BIGNUM *y,
                                                    BN_CTX *);
int vnr_ec_GF2m_simple_point_get_affine_coordinates(const EC_GROUP *, const EC_POINT *, BIGNUM *x, BIGNUM *y,
                                                    BN_CTX *);
int ec_GF2m_simple_field_inv(const EC_GROUP *, BIGNUM *r, const BIGNUM *a, BN_CTX *);
int ec_GF2m_simple_points_mul(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num,
                              const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *);
int ec_GF2m_simple_ladder_pre(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
int ec_GF2m_simple_ladder_step(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
int ec_GF2m_simple_ladder_post(const EC_GROUP *, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *);
size_t vnr_ec_GF2m_simple_point2oct(const EC_GROUP *, const EC_POINT *, point_conversion_form_t form,
                                    unsigned char *buf, size_t len, BN_CTX *);
int vnr_ec_GF2m_simple_oct2point(const EC_GROUP *, EC_POINT *, const unsigned char *buf, size_t len, BN_CTX *);
int vnr_ec_GF2m_simple_set_compressed_coordinates(const EC_GROUP *, EC_POINT *, const BIGNUM *x, int y_bit,
                                                  BN_CTX *);

namespace vnr_ec {

// The steps of the point encodings both fields share (SEC 1, 2.3.3 and
// 2.3.4), field_len being the octets of one coordinate.
//
// The start of an encoding: the form is checked, the point at infinity is
// the single octet 0x00, and a finite point's length is checked against the
// buffer.  True when that settles the call (*result the length to return, or
// 0); false when a finite point is to be written, *result its length.
bool oct_encode_start(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                      const unsigned char *buf, size_t len, size_t field_len, size_t *result);
// After the first octet: x, then y unless compressed, each padded to
// field_len; the encoding's length, or 0.
size_t oct_put_coordinates(unsigned char *buf, const BIGNUM *x, const BIGNUM *y, point_conversion_form_t form,
                           size_t field_len, size_t needed);
// The start of a decoding: the first octet and the length are checked and
// the point at infinity set.  True when that settles the call (*result 1 or
// 0); false when a finite point of *form, with *y_bit the first octet's low
// bit, is to be read.
bool oct_decode_start(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                      size_t field_len, int *form, int *y_bit, int *result);
// After a root of decompression (a square root, or a solution of
// z^2 + z = beta) failed under an error mark: the big-number layer's "no
// root" (bn_reason) becomes "invalid compressed point" alone; any other
// failure stays on the queue with "BN lib" added.
void oct_root_failed(int bn_reason);


// The affine coordinates of a secret scalar multiple (x, and y unless null),
// read at fixed width. The prime-field ladder leaves its product affine,
// each coordinate in the field's form at the field's word count: it is
// decoded without normalising the number (the NIST and simple methods keep
// the plain value; the Montgomery method's decoding at fixed width), so
// that leading zero words take no branch. The product's word counts are
// sizes, public like every word count, and are declassified here; the words
// stay secret. Any other point goes through EC_POINT_get_affine_coordinates,
// which fails for the point at infinity.
int product_affine(const EC_GROUP *group, EC_POINT *p, BIGNUM *x, BIGNUM *y, BN_CTX *ctx);


// The caller's scratch context, or a new one (secure when asked) freed
// with this guard.
class scratch {
public:
    scratch(BN_CTX *given, VNR_LIB_CTX *libctx, bool secure = false) : ctx_(given) {
        if (!ctx_) ctx_ = own_ = secure ? BN_CTX_secure_new_ex(libctx) : BN_CTX_new_ex(libctx);
    }
    ~scratch() { BN_CTX_free(own_); }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    BN_CTX *get() const { return ctx_; }
    explicit operator bool() const { return ctx_ != nullptr; }

private:
    BN_CTX *ctx_ = nullptr;
    BN_CTX *own_ = nullptr;
};

// A frame of a scratch context: BN_CTX_start now, BN_CTX_end on the way out.
class frame {
public:
    explicit frame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~frame() { BN_CTX_end(ctx_); }
    frame(const frame &) = delete;
    frame &operator=(const frame &) = delete;

private:
    BN_CTX *ctx_;
};

constexpr int kPrimeField = 406;
constexpr int kCharacteristicTwoField = 407;
// The basis identifiers of X9.62 (ppBasis, tpBasis).
constexpr int kTrinomialBasis = 682;
constexpr int kPentanomialBasis = 683;

// Whether a point may be used with a group: the same method, and curve
// names that do not conflict (either may be 0).
inline bool compatible(const EC_GROUP *group, const EC_POINT *point) {
    return group->meth == point->meth &&
           (group->curve_name == 0 || point->curve_name == 0 || group->curve_name == point->curve_name);
}

// The group's cofactor, or null when it has none: an absent number and the
// value 0 both mark a cofactor that is not known (a group whose order is too
// short for the Hasse bound to decide it, or explicit parameters without
// one, X9.62 ECParameters' optional cofactor).
inline const BIGNUM *known_cofactor(const EC_GROUP *group) {
    return group->cofactor != nullptr && !BN_is_zero(group->cofactor) ? group->cofactor : nullptr;
}

// The key, ECDSA and ECDH slots every built-in group method carries.
constexpr void set_key_slots(EC_METHOD &m) {
    m.priv2oct = vnr_ec_key_simple_priv2oct;
    m.oct2priv = vnr_ec_key_simple_oct2priv;
    m.keygen = vnr_ec_key_simple_keygen;
    m.keycheck = vnr_ec_key_simple_check_key;
    m.keygenpub = vnr_ec_key_simple_keygenpub;
    m.ecdh_compute_key = vnr_ecdh_simple_compute_key;
    m.ecdsa_nonce_setup = vnr_ecdsa_simple_sign_setup;
    m.ecdsa_sign_sig = vnr_ecdsa_simple_sign_sig;
    m.ecdsa_verify_sig = vnr_ecdsa_simple_verify_sig;
}

// The slots of the simple method; the Montgomery and NIST methods start
// from them.
constexpr EC_METHOD simple_method_table() {
    EC_METHOD m{};
    m.flags = EC_METHOD_DEFAULT_OCT;
    m.field_type = vnr_ec::kPrimeField;
    m.group_init = vnr_ec_GFp_simple_group_init;
    m.group_finish = vnr_ec_GFp_simple_group_finish;
    m.group_clear_finish = vnr_ec_GFp_simple_group_clear_finish;
    m.group_copy = vnr_ec_GFp_simple_group_copy;
    m.group_set_curve = vnr_ec_GFp_simple_group_set_curve;
    m.group_get_curve = vnr_ec_GFp_simple_group_get_curve;
    m.group_get_degree = vnr_ec_GFp_simple_group_get_degree;
    m.group_order_bits = vnr_ec_group_simple_order_bits;
    m.group_check_discriminant = vnr_ec_GFp_simple_group_check_discriminant;
    m.point_init = vnr_ec_GFp_simple_point_init;
    m.point_finish = vnr_ec_GFp_simple_point_finish;
    m.point_clear_finish = vnr_ec_GFp_simple_point_clear_finish;
    m.point_copy = vnr_ec_GFp_simple_point_copy;
    m.point_set_to_infinity = vnr_ec_GFp_simple_point_set_to_infinity;
    m.point_set_affine_coordinates = vnr_ec_GFp_simple_point_set_affine_coordinates;
    m.point_get_affine_coordinates = vnr_ec_GFp_simple_point_get_affine_coordinates;
    m.add = vnr_ec_GFp_simple_add;
    m.dbl = vnr_ec_GFp_simple_dbl;
    m.invert = vnr_ec_GFp_simple_invert;
    m.is_at_infinity = vnr_ec_GFp_simple_is_at_infinity;
    m.is_on_curve = vnr_ec_GFp_simple_is_on_curve;
    m.point_cmp = vnr_ec_GFp_simple_cmp;
    m.make_affine = vnr_ec_GFp_simple_make_affine;
    m.points_make_affine = vnr_ec_GFp_simple_points_make_affine;
    m.field_mul = vnr_ec_GFp_simple_field_mul;
    m.field_sqr = vnr_ec_GFp_simple_field_sqr;
    m.field_inv = vnr_ec_GFp_simple_field_inv;
    m.blind_coordinates = vnr_ec_GFp_simple_blind_coordinates;
    m.ladder_pre = vnr_ec_GFp_simple_ladder_pre;
    m.ladder_step = vnr_ec_GFp_simple_ladder_step;
    m.ladder_post = vnr_ec_GFp_simple_ladder_post;
    set_key_slots(m);
    return m;
}

// Declares a point public (its coordinates' words and lengths, its flag):
// a product of a secret scalar once it is the public result (kG of a
// signature, dG of a key pair check).
inline void declassify_point(const EC_POINT *p) {
    for (const BIGNUM *v : {p->X, p->Y, p->Z}) {
        vnr::ct::declassify(&v->top, sizeof v->top);
        vnr::ct::declassify(&v->neg, sizeof v->neg);
        vnr::ct::declassify(v->d, sizeof(BN_ULONG) * static_cast<size_t>(v->dmax));
    }
    vnr::ct::declassify(&p->Z_is_one, sizeof p->Z_is_one);
}

}  // namespace vnr_ec

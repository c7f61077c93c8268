// The octet-string forms of binary-field points (SEC 1, 2.3.3 and 2.3.4;
// ANSI X9.62, 4.3.6 and 4.3.7): 0x00 for the point at infinity, 0x02/0x03
// with x (compressed), 0x04 with x and y (uncompressed), 0x06/0x07 with x
// and y (hybrid), the low bit of the first octet the lowest bit of y / x (0
// for x = 0); and the recovery of y from x and that bit by solving z^2 + z
// = x + a + b / x^2 (SEC 1, 2.3.4 step 2.4.3; IEEE 1363, A.12.9).
//
// Not constant time: points are public.

#include "ec_local.h"

#include "dravik/err.h"

namespace {

// The compression bit of (x, y): the lowest bit of y / x, 0 when x is 0.
int compression_bit(const EC_GROUP *group, const BIGNUM *x, const BIGNUM *y, BIGNUM *t, BN_CTX *ctx, int *bit) {
    *bit = 0;
    if (BN_is_zero(x)) return 1;
    if (!group->meth->field_div(group, t, y, x, ctx)) return 0;
    *bit = BN_is_odd(t);
    return 1;
}

size_t field_length(const EC_GROUP *group) {
    return (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8;
}

}  // namespace

int vnr_ec_GF2m_simple_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x_,
                                                  int y_bit, BN_CTX *ctx) {
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    y_bit = y_bit != 0;
    BIGNUM *tmp = BN_CTX_get(c), *x = BN_CTX_get(c), *y = BN_CTX_get(c), *z = BN_CTX_get(c);
    if (z == nullptr) return 0;
    if (!BN_GF2m_mod_arr(x, x_, group->poly)) return 0;
    if (BN_is_zero(x)) {
        // y^2 = b: (0, y) is its own negative and its bit is 0, as the
        // hybrid form requires too; a bit of 1 names no point.
        if (y_bit) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_COMPRESSION_BIT, 0);
        if (!BN_GF2m_mod_sqrt_arr(y, group->b, group->poly, c)) return 0;
    } else {
        // With z = y / x: z^2 + z = x + a + b / x^2.
        const EC_METHOD *m = group->meth;
        if (!m->field_sqr(group, tmp, x, c) || !m->field_div(group, tmp, group->b, tmp, c) ||
            !BN_GF2m_add(tmp, group->a, tmp) || !BN_GF2m_add(tmp, x, tmp))
            return 0;
        ERR_place_mark();
        if (!BN_GF2m_mod_solve_quad_arr(z, tmp, group->poly, c)) {
            vnr_ec::oct_root_failed(BN_R_NO_SOLUTION);
            return 0;
        }
        ERR_drop_mark();
        if (!m->field_mul(group, y, x, z, c)) return 0;
        if (BN_is_odd(z) != y_bit && !BN_GF2m_add(y, y, x)) return 0;
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

size_t vnr_ec_GF2m_simple_point2oct(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                                    unsigned char *buf, size_t len, BN_CTX *ctx) {
    const size_t field_len = field_length(group);
    size_t needed = 0;
    if (vnr_ec::oct_encode_start(group, point, form, buf, len, field_len, &needed)) return needed;
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c), *t = BN_CTX_get(c);
    if (t == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, c)) return 0;
    buf[0] = static_cast<unsigned char>(form);
    if (form != POINT_CONVERSION_UNCOMPRESSED) {
        int bit = 0;
        if (!compression_bit(group, x, y, t, c, &bit)) return 0;
        buf[0] = static_cast<unsigned char>(buf[0] + bit);
    }
    return vnr_ec::oct_put_coordinates(buf, x, y, form, field_len, needed);
}

int vnr_ec_GF2m_simple_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                                 BN_CTX *ctx) {
    const size_t field_len = field_length(group);
    int form = 0, y_bit = 0, result = 0;
    if (vnr_ec::oct_decode_start(group, point, buf, len, field_len, &form, &y_bit, &result)) return result;
    const int degree = EC_GROUP_get_degree(group);
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c), *t = BN_CTX_get(c);
    if (t == nullptr || !BN_bin2bn(buf + 1, static_cast<int>(field_len), x)) return 0;
    if (BN_num_bits(x) > degree) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    if (form == POINT_CONVERSION_COMPRESSED) return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, c);
    if (!BN_bin2bn(buf + 1 + field_len, static_cast<int>(field_len), y)) return 0;
    if (BN_num_bits(y) > degree) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    if (form == POINT_CONVERSION_HYBRID) {
        int bit = 0;
        if (!compression_bit(group, x, y, t, c, &bit)) return 0;
        if (bit != y_bit) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

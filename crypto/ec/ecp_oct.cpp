// The octet-string forms of prime-field points (SEC 1, 2.3.3 and 2.3.4;
// ANSI X9.62, 4.3.6 and 4.3.7): 0x00 for the point at infinity, 0x02/0x03
// with x (compressed), 0x04 with x and y (uncompressed), 0x06/0x07 with x
// and y (hybrid), the low bit of the first octet the parity of y; and
// decompression by a square root modulo p.

#include "ec_local.h"

#include "dravik/err.h"
#include "internal/asn1_string.h"

namespace {

// Encoding and decoding each begin with a start helper that settles errors and the point at
// infinity, returning true when the caller must return *result at once. Encoding then fetches
// affine coordinates and writes the first octet before the padded coordinates. Decoding
// range-checks what it reads, then sets the point from x and y, or for the compressed form solves
// the curve equation for y. The form constants double as first octets with the parity bit clear.
int y_parity(const BIGNUM *y) { return BN_is_odd(y); }

}  // namespace

namespace vnr_ec {

// A null buf asks only for the length, which is returned without computing any coordinates. When
// the result is true, *result is 0 after an error, 1 for infinity, or the length asked for; false
// means buf is large enough and the caller must fill it.
bool oct_encode_start(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                      const unsigned char *buf, size_t len, size_t field_len, size_t *result) {
    *result = 0;
    if (form != POINT_CONVERSION_COMPRESSED && form != POINT_CONVERSION_UNCOMPRESSED &&
        form != POINT_CONVERSION_HYBRID) {
        VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_FORM);
        return true;
    }
    if (EC_POINT_is_at_infinity(group, point)) {
        if (buf != nullptr) {
            if (len < 1) {
                VNR_RAISE(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
                return true;
            }
            const_cast<unsigned char *>(buf)[0] = 0;
        }
        *result = 1;
        return true;
    }
    // A 32-octet field needs 33 octets compressed and 65 otherwise.
    const size_t needed = form == POINT_CONVERSION_COMPRESSED ? 1 + field_len : 1 + 2 * field_len;
    if (buf != nullptr && len < needed) {
        VNR_RAISE(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return true;
    }
    *result = needed;
    return buf == nullptr;
}

// The coordinates are those of the point being written out, so they are
// written a word at a time (their word counts, public here, choose how).
size_t oct_put_coordinates(unsigned char *buf, const BIGNUM *x, const BIGNUM *y, point_conversion_form_t form,
                           size_t field_len, size_t needed) {
    const int n = static_cast<int>(field_len);
    // The coordinate is padded to exactly n octets, so any other count means it did not fit.
    if (vnr_bn_write_be(x, buf + 1, n) != n) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    size_t i = 1 + field_len;
    if (form != POINT_CONVERSION_COMPRESSED) {
        if (vnr_bn_write_be(y, buf + i, n) != n) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
        i += field_len;
    }
    if (i != needed) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    return needed;
}

// False means that the first octet and the length are consistent and the coordinates remain to be
// read; len >= 1 is then certain.
bool oct_decode_start(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                      size_t field_len, int *form, int *y_bit, int *result) {
    *result = 0;
    if (len == 0) {
        VNR_RAISE(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return true;
    }
    *form = buf[0] & ~1;
    *y_bit = buf[0] & 1;
    // 0x03 splits into form 2 and bit 1 and passes; 0x05 gives form 4 with bit 1 and is refused,
    // since only the compressed and hybrid forms carry a parity.
    if ((*form != 0 && *form != POINT_CONVERSION_COMPRESSED && *form != POINT_CONVERSION_UNCOMPRESSED &&
         *form != POINT_CONVERSION_HYBRID) ||
        ((*form == 0 || *form == POINT_CONVERSION_UNCOMPRESSED) && *y_bit)) {
        VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return true;
    }
    if (*form == 0) {
        if (len != 1) {
            VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
            return true;
        }
        *result = EC_POINT_set_to_infinity(group, point);
        return true;
    }
    const size_t enc_len = *form == POINT_CONVERSION_COMPRESSED ? 1 + field_len : 1 + 2 * field_len;
    // The length must match exactly, so trailing octets are refused as well as short input.
    if (len != enc_len) {
        VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return true;
    }
    return false;
}

// Needs the mark set before the square root, and uses it up on both paths. A plain "not a square"
// means that no point has this x, so its error is replaced by one about the point; other failures
// stay queued beneath the new error.
void oct_root_failed(int bn_reason) {
    const uint32_t err = ERR_peek_newest_code();
    if (vnr_err_code_lib(err) == ERR_LIB_BN && vnr_err_code_reason(err) == bn_reason) {
        ERR_unwind_to_mark();
        VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_COMPRESSED_POINT);
    } else {
        ERR_drop_mark();
        VNR_RAISE(ERR_LIB_EC, ERR_R_BN_LIB);
    }
}

}  // namespace vnr_ec

// Computes x^3 + ax + b, takes a square root and picks the root with the wanted parity. With p =
// 23, a = b = 1 and x = 3, the sum is 31 mod 23 = 8, whose roots are 10 and 13; y_bit 1 selects
// 13.
int vnr_ec_GFp_simple_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x_,
                                                 int y_bit, BN_CTX *ctx) {
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    y_bit = y_bit != 0;
    BIGNUM *tmp1 = BN_CTX_get(c), *tmp2 = BN_CTX_get(c), *x = BN_CTX_get(c), *y = BN_CTX_get(c);
    // Once BN_CTX_get fails, later calls fail too, so testing the last number covers all four.
    if (y == nullptr) return 0;
    const BIGNUM *p = group->field;
    const EC_METHOD *m = group->meth;
    // tmp1 = x^3 + a x + b (mod p), with plain residues.
    if (!BN_nnmod(x, x_, p, c)) return 0;
    // Without a field_decode the method works on plain residues, so its own multiplication serves.
    // With one, its product of plain values would not be a plain product, so the generic modular
    // functions are used.
    if (m->field_decode == nullptr) {
        if (!m->field_sqr(group, tmp2, x_, c) || !m->field_mul(group, tmp1, tmp2, x_, c)) return 0;
    } else if (!BN_mod_sqr(tmp2, x_, p, c) || !BN_mod_mul(tmp1, tmp2, x_, p, c)) {
        return 0;
    }
    // Here ax is -3x, so 2x + x is subtracted and no multiplication is needed.
    if (group->a_is_minus3) {
        if (!BN_mod_lshift1_quick(tmp2, x, p) || !BN_mod_add_quick(tmp2, tmp2, x, p) ||
            !BN_mod_sub_quick(tmp1, tmp1, tmp2, p))
            return 0;
    } else {
        if (m->field_decode) {
            if (!m->field_decode(group, tmp2, group->a, c) || !BN_mod_mul(tmp2, tmp2, x, p, c)) return 0;
        } else if (!m->field_mul(group, tmp2, group->a, x, c)) {
            return 0;
        }
        if (!BN_mod_add_quick(tmp1, tmp1, tmp2, p)) return 0;
    }
    if (m->field_decode) {
        if (!m->field_decode(group, tmp2, group->b, c) || !BN_mod_add_quick(tmp1, tmp1, tmp2, p)) return 0;
    } else if (!BN_mod_add_quick(tmp1, tmp1, group->b, p)) {
        return 0;
    }
    ERR_place_mark();
    if (BN_mod_sqrt(y, tmp1, p, c) == nullptr) {
        vnr_ec::oct_root_failed(BN_R_NOT_A_SQUARE);
        return 0;
    }
    ERR_drop_mark();
    if (y_bit != y_parity(y)) {
        // Zero is its own negative, so no root with parity 1 exists. The Kronecker symbol of x
        // only chooses which error is raised; both outcomes fail.
        if (BN_is_zero(y)) {
            const int kron = BN_kronecker(x, p, c);
            if (kron == -2) return 0;
            VNR_RAISE(ERR_LIB_EC, kron == 1 ? EC_R_INVALID_COMPRESSION_BIT : EC_R_INVALID_COMPRESSED_POINT);
            return 0;
        }
        // p is odd, so y and p - y have opposite parity.
        if (!BN_usub(y, p, y)) return 0;
    }
    if (y_bit != y_parity(y)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

size_t vnr_ec_GFp_simple_point2oct(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                                   unsigned char *buf, size_t len, BN_CTX *ctx) {
    const size_t field_len = static_cast<size_t>(BN_num_bytes(group->field));
    size_t needed = 0;
    if (vnr_ec::oct_encode_start(group, point, form, buf, len, field_len, &needed)) return needed;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c);
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, c)) return 0;
    buf[0] = static_cast<unsigned char>(form);
    // Adding the parity turns 0x02 into 0x03 and 0x06 into 0x07; the uncompressed form stays 0x04.
    if (form != POINT_CONVERSION_UNCOMPRESSED && y_parity(y)) buf[0]++;
    return vnr_ec::oct_put_coordinates(buf, x, y, form, field_len, needed);
}

int vnr_ec_GFp_simple_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                                BN_CTX *ctx) {
    const size_t field_len = static_cast<size_t>(BN_num_bytes(group->field));
    int form = 0, y_bit = 0, result = 0;
    if (vnr_ec::oct_decode_start(group, point, buf, len, field_len, &form, &y_bit, &result)) return result;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return 0;
    BN_CTX *c = sc.get();
    vnr_ec::frame fr(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c);
    if (y == nullptr || !BN_bin2bn(buf + 1, static_cast<int>(field_len), x)) return 0;
    // Values of p or more are refused rather than reduced, so that x and x + p cannot both encode
    // one point.
    if (BN_ucmp(x, group->field) >= 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    if (form == POINT_CONVERSION_COMPRESSED) return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, c);
    if (!BN_bin2bn(buf + 1 + field_len, static_cast<int>(field_len), y)) return 0;
    if (BN_ucmp(y, group->field) >= 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    // The hybrid form carries y in full, so its parity bit is redundant and has to agree.
    if (form == POINT_CONVERSION_HYBRID && y_bit != y_parity(y)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

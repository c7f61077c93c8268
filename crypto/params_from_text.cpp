// One parameter from a key and a text value, typed by a table of
// definitions: the path by which configuration text and command-line style
// controls become typed parameters.

#include "dravik/params.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <string.h>

namespace {

struct Prepared {
    const VNR_PARAM *def = nullptr;
    bool hex = false;
    bool negative = false;
    size_t size = 0;
};

// Whether the text is one number and nothing else: an optional minus sign,
// then hexadecimal digits (hex, or after "0x") or decimal digits, at least
// one.
bool whole_number(const char *text, bool hex) {
    if (*text == '-') text++;
    if (!hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text += 2;
    }
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (hex ? VELNOR_hex_digit_value(static_cast<unsigned char>(*text)) < 0 : *text < '0' || *text > '9')
            return false;
    return true;
}

// Finds the definition and works out the size of the value; integers are read
// into *bn.
int prepare_from_text(const VNR_PARAM *paramdefs, const char *key, const char *value, size_t value_n,
                      int *found, BIGNUM **bn, Prepared &out) {
    out.hex = strncmp(key, "hex", 3) == 0;
    if (out.hex) key += 3;
    out.def = VNR_PARAM_find_const(paramdefs, key);
    if (found) *found = out.def != nullptr;
    if (!out.def) return 0;
    const VNR_PARAM *def = out.def;

    switch (def->data_type) {
    case VNR_PARAM_INTEGER:
    case VNR_PARAM_UNSIGNED_INTEGER: {
        // The readers fail without a reason on text with no digits ("",
        // "-", "0x"); an empty text is refused before it is read.
        if (value_n == 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ZERO_LENGTH_NUMBER, 0);
        int r = out.hex ? BN_hex2bn(bn, value) : BN_asc2bn(bn, value);
        if (r == 0 || *bn == nullptr) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ZERO_LENGTH_NUMBER, 0);
        // The readers stop at the first character that is no digit: the
        // whole text must be the number ("12abc" or "5 " is no 12 or 5).
        if (!whole_number(value, out.hex)) {
            VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "%s is not a number", value);
            return 0;
        }
        out.negative = BN_is_negative(*bn);
        if (def->data_type == VNR_PARAM_UNSIGNED_INTEGER && out.negative) {
            VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_INVALID_NEGATIVE_VALUE, 0);
        }
        // A negative value is stored as the inverted bytes of its magnitude
        // less one, which is its two's complement.
        if (out.negative && !BN_add_word(*bn, 1)) return 0;
        size_t bits = static_cast<size_t>(BN_num_bits(*bn));
        if (def->data_type == VNR_PARAM_INTEGER && bits % 8 == 0) bits += 8;
        if (def->data_size == 0) {
            out.size = (bits + 7) / 8;
        } else if (bits > 8 * def->data_size) {
            VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER, 0);
        } else {
            out.size = def->data_size;
        }
        return 1;
    }
    case VNR_PARAM_UTF8_STRING:
        if (out.hex) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        out.size = strlen(value) + 1;
        return 1;
    case VNR_PARAM_OCTET_STRING:
        if (out.hex) {
            if (value_n % 2 != 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ODD_NUMBER_OF_DIGITS, 0);
            out.size = value_n / 2;
        } else {
            out.size = value_n;
        }
        return 1;
    default:
        out.size = 0;
        return 1;
    }
}

}  // namespace

extern "C" int VNR_PARAM_alloc_from_text(VNR_PARAM *to, const VNR_PARAM *paramdefs, const char *key,
                                         const char *value, size_t value_n, int *found) {
    if (!to || !paramdefs || !key || !value) return 0;
    BIGNUM *bn = nullptr;
    Prepared pr;
    if (!prepare_from_text(paramdefs, key, value, value_n, found, &bn, pr)) {
        BN_free(bn);
        return 0;
    }
    size_t n = pr.size;
    auto *buf = static_cast<unsigned char *>(VNR_zalloc(n > 0 ? n : 1));
    if (!buf) {
        BN_free(bn);
        return 0;
    }
    bool ok = true;
    if (n > 0) {
        switch (pr.def->data_type) {
        case VNR_PARAM_INTEGER:
        case VNR_PARAM_UNSIGNED_INTEGER:
            if (n > 0x7FFFFFFF || BN_bn2nativepad(bn, buf, static_cast<int>(n)) < 0) {
                ok = false;
            } else if (pr.negative) {
                for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(~buf[i]);
            }
            break;
        case VNR_PARAM_UTF8_STRING:
            strncpy(reinterpret_cast<char *>(buf), value, n);
            n = strlen(reinterpret_cast<char *>(buf));
            break;
        case VNR_PARAM_OCTET_STRING:
            if (pr.hex) {
                // The size was taken from the text's length: separators
                // (and a text shorter than value_n) give fewer bytes.
                size_t len = 0;
                ok = VELNOR_hex_to_buffer_sep(buf, n, &len, value, ':') != 0;
                n = len;
            } else {
                memcpy(buf, value, n);
            }
            break;
        default:
            break;
        }
    }
    BN_free(bn);
    if (!ok) {
        VNR_clear_free(buf, pr.size > 0 ? pr.size : 1);
        return 0;
    }
    to->key = pr.def->key;
    to->data_type = pr.def->data_type;
    to->data = buf;
    to->data_size = n;
    to->return_size = VNR_PARAM_UNSET;
    return 1;
}

// Numbers to and from text: hexadecimal, decimal (nine digits per word
// division or multiplication) and the mixed form with a 0x prefix.
//
// Not constant time: the digit conversions branch on the values.

#include "bn_local.h"

#include "dravik/bio.h"
#include "internal/ctype.h"
#include "internal/str.h"

#include <climits>

namespace {

constexpr BN_ULONG kDecConv = 1000000000UL;
constexpr int kDecNum = 9;
// At most this many digits are read.
constexpr int kMaxDigits = INT_MAX / 4;

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Counts the digits of the run at a (at most kMaxDigits + 1).
template <class IsDigit>
int count_digits(const char *a, IsDigit is_digit) {
    int i = 0;
    while (i <= kMaxDigits && is_digit(static_cast<unsigned char>(a[i]))) i++;
    return i;
}

// The shared frame of hexadecimal and decimal input: an optional "-", the
// run of digits (at most kMaxDigits), the number to fill (the caller's,
// set to zero, or a new one) grown to 4 bits a digit.
struct TextInput {
    const char *digits = nullptr;
    int count = 0, neg = 0;
    BIGNUM *ret = nullptr;
    bool made = false;

    // The characters to consume (0: none, or a failure); with a null bn
    // only counts.
    template <class IsDigit>
    int start(BIGNUM **bn, const char *a, IsDigit is_digit, bool refuse_static) {
        if (!a || *a == '\0') return 0;
        if (*a == '-') {
            neg = 1;
            a++;
        }
        digits = a;
        count = count_digits(a, is_digit);
        if (count == 0 || count > kMaxDigits) return 0;
        int num = count + neg;
        if (!bn) return num;
        if (!*bn) {
            ret = BN_new();
            if (!ret) return 0;
            made = true;
        } else {
            ret = *bn;
            if (refuse_static && BN_get_flags(ret, BN_FLG_STATIC_DATA)) {
                BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
                return 0;
            }
            BN_zero(ret);
        }
        if (!bn_expand(ret, count * 4)) return fail(bn);
        return num;
    }
    int fail(BIGNUM **) {
        if (made) BN_free(ret);
        return 0;
    }
    int finish(BIGNUM **bn, int num) {
        bn_correct_top(ret);
        *bn = ret;
        if (ret->top != 0) ret->neg = neg;
        return num;
    }
};

}  // namespace

extern "C" {

char *BN_bn2hex(const BIGNUM *a) {
    if (BN_is_zero(a)) return CRYPTO_dup_string("0", VNR_ERR_FILE, __LINE__);
    size_t size = static_cast<size_t>(a->top) * BN_BYTES * 2 + 2;
    auto *buf = static_cast<char *>(VNR_alloc(size));
    if (!buf) return nullptr;
    char *p = buf;
    if (a->neg) *p++ = '-';
    bool started = false;
    for (int i = a->top - 1; i >= 0; i--) {
        for (int j = BN_BITS2 - 8; j >= 0; j -= 8) {
            unsigned char v = static_cast<unsigned char>(a->d[i] >> j);
            if (started || v != 0) {
                p += vnr_byte_to_hex(p, v);
                started = true;
            }
        }
    }
    *p = '\0';
    return buf;
}

char *BN_bn2dec(const BIGNUM *a) {
    int num = BN_num_bits(a) * 3;
    num = num / 10 + num / 1000;
    int tbytes = num + 5;
    int groups = (num + 2) / kDecNum + 1;
    auto *bn_data = static_cast<BN_ULONG *>(VNR_alloc(static_cast<size_t>(groups) * sizeof(BN_ULONG)));
    auto *buf = static_cast<char *>(VNR_alloc(static_cast<size_t>(tbytes)));
    vnr_bn::Owned t(BN_dup(a));
    bool ok = false;
    if (bn_data && buf && t.get()) {
        char *p = buf;
        BN_ULONG *lp = bn_data;
        if (BN_is_zero(t.get())) {
            *p++ = '0';
            *p = '\0';
            ok = true;
        } else {
            if (BN_is_negative(t.get())) *p++ = '-';
            ok = true;
            while (!BN_is_zero(t.get())) {
                if (lp - bn_data >= groups) {
                    ok = false;
                    break;
                }
                *lp = BN_div_word(t.get(), kDecConv);
                if (*lp == BN_MASK2) {
                    ok = false;
                    break;
                }
                lp++;
            }
            if (ok) {
                // The most significant group plainly, every further one
                // with its nine digits.
                lp--;
                int n = BIO_snprintf(p, static_cast<size_t>(tbytes - (p - buf)), "%u", static_cast<unsigned int>(*lp));
                if (n < 0) {
                    ok = false;
                } else {
                    p += n;
                    while (lp != bn_data) {
                        lp--;
                        n = BIO_snprintf(p, static_cast<size_t>(tbytes - (p - buf)), "%09u",
                                         static_cast<unsigned int>(*lp));
                        if (n < 0) {
                            ok = false;
                            break;
                        }
                        p += n;
                    }
                }
            }
        }
    }
    if (bn_data) VNR_free(bn_data);
    if (!ok) {
        VNR_free(buf);
        return nullptr;
    }
    return buf;
}

int BN_hex2bn(BIGNUM **bn, const char *a) {
    TextInput in;
    int num = in.start(bn, a, [](int c) { return vnr_ctype_check(c, VNR_CTYPE_XDIGIT) != 0; }, true);
    if (num <= 0 || !bn) return num;
    BIGNUM *ret = in.ret;
    // From the end of the run, one word per group of digits.
    const char *d = in.digits;
    int j = in.count, h = 0;
    while (j > 0) {
        int m = (BN_BYTES * 2 <= j) ? BN_BYTES * 2 : j;
        BN_ULONG l = 0;
        for (; m > 0; m--) l = (l << 4) | static_cast<BN_ULONG>(hex_value(d[j - m]));
        ret->d[h++] = l;
        j -= BN_BYTES * 2;
    }
    ret->top = h;
    return in.finish(bn, num);
}

int BN_dec2bn(BIGNUM **bn, const char *a) {
    TextInput in;
    int num = in.start(bn, a, [](int c) { return vnr_char_is_digit(c) != 0; }, false);
    if (num <= 0 || !bn) return num;
    BIGNUM *ret = in.ret;
    // From the front: a first group of (count mod 9) digits, or 9.
    const char *d = in.digits;
    int i = in.count;
    int j = kDecNum - i % kDecNum;
    if (j == kDecNum) j = 0;
    BN_ULONG l = 0;
    while (--i >= 0) {
        l *= 10;
        l += static_cast<BN_ULONG>(*d - '0');
        d++;
        if (++j == kDecNum) {
            if (!BN_mul_word(ret, kDecConv) || !BN_add_word(ret, l)) return in.fail(bn);
            l = 0;
            j = 0;
        }
    }
    return in.finish(bn, num);
}

int BN_asc2bn(BIGNUM **bn, const char *a) {
    if (!bn || !a) {
        BN_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *p = a;
    if (*p == '-') p++;
    if (p[0] == '0' && (p[1] == 'X' || p[1] == 'x')) {
        if (!BN_hex2bn(bn, p + 2)) return 0;
    } else {
        if (!BN_dec2bn(bn, p)) return 0;
    }
    if (*a == '-' && !BN_is_zero(*bn)) (*bn)->neg = 1;
    return 1;
}

}  // extern "C"

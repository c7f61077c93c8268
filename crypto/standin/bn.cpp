// Stand-in for crypto/bn (see internal/standin/bn.h): conversion from and
// to native-order integers of any width, the minimal big-endian form and the
// few queries the callers make.  Numbers are arrays of 32-bit words, least
// significant first, with a sign flag; the layout stays in this file.
//
// Owner: crypto/bn/

#include "internal/standin/bn.h"

#include "dravik/bio_transport.h"
#include "internal/mem.h"

#include <string.h>

// A zero-filled struct is a valid zero. After correct_top the top word in use is nonzero, which
// BN_num_bits and BN_is_zero rely on.
struct bignum_st {
    uint32_t *d; /* words, least significant first */
    int top;     /* words in use; 0 for zero */
    int dmax;    /* words allocated */
    int neg;     /* sign flag; zero is never negative */
    int flags;
};

namespace {

constexpr bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Byte i counted from the most significant end of a native-order integer.
unsigned char be_byte(const unsigned char *s, int len, int i) {
    return kBigEndian ? s[i] : s[len - 1 - i];
}

// The flag selects the heap the words go back to, so it must be the same as when expand allocated
// them. top is left alone because expand calls this after moving the words to a new block.
void free_words(BIGNUM *a) {
    if (!a->d) return;
    if (a->flags & BN_FLG_SECURE)
        CRYPTO_secheap_dealloc_wiped(a->d, static_cast<size_t>(a->dmax) * 4, __FILE__, __LINE__);
    else
        VNR_clear_free(a->d, static_cast<size_t>(a->dmax) * 4);
    a->d = nullptr;
    a->dmax = 0;
}

// Grows through a new zeroed block, so the old words are wiped on release. top does not change,
// and on failure the number keeps its old words. Asking for 0 words succeeds and may leave d null.
bool expand(BIGNUM *a, int words) {
    if (words <= a->dmax) return true;
    uint32_t *d;
    if (a->flags & BN_FLG_SECURE)
        d = static_cast<uint32_t *>(CRYPTO_secheap_alloc_zeroed(static_cast<size_t>(words) * 4, __FILE__, __LINE__));
    else
        d = static_cast<uint32_t *>(VNR_zalloc(static_cast<size_t>(words) * 4));
    if (!d) return false;
    if (a->d) memcpy(d, a->d, static_cast<size_t>(a->top) * 4);
    free_words(a);
    a->d = d;
    a->dmax = words;
    return true;
}

// Drops leading zero words, so {5, 0} with top 2 becomes top 1, and clears the sign of a zero.
void correct_top(BIGNUM *a) {
    while (a->top > 0 && a->d[a->top - 1] == 0) --a->top;
    if (a->top == 0) a->neg = 0;
}

// Byte i of the magnitude counted from the least significant end.
unsigned char mag_byte(const BIGNUM *a, int i) {
    // Byte 5 is in word 1, shifted down by 8 bits. Bytes beyond the words in use read as 0, which
    // gives callers their padding.
    int w = i / 4;
    if (w >= a->top) return 0;
    return static_cast<unsigned char>(a->d[w] >> (8 * (i % 4)));
}

BIGNUM *from_native(const unsigned char *s, int len, BIGNUM *ret, bool is_signed) {
    if (len < 0 || (len > 0 && !s)) return nullptr;
    bool made = false;
    if (!ret) {
        ret = static_cast<BIGNUM *>(VNR_zalloc(sizeof(BIGNUM)));
        if (!ret) return nullptr;
        made = true;
    }
    // The sign is the top bit of the most significant byte.
    bool neg = is_signed && len > 0 && (be_byte(s, len, 0) & 0x80);
    int words = (len + 3) / 4;
    if (!expand(ret, words)) {
        if (made) BN_free(ret);
        return nullptr;
    }
    // The bytes are combined with OR below, so old words of a reused number must be cleared first.
    // d can still be null when len is 0.
    if (ret->d) memset(ret->d, 0, static_cast<size_t>(ret->dmax) * 4);
    // Little-endian bytes of the value; a negative value is negated on the
    // way (invert and add one).
    unsigned carry = 1;
    // For the two-byte value -2, the bytes from the low end are FE and FF. FE becomes 01 + 1 = 02
    // with no carry, and FF becomes 00, so the magnitude is 2.
    for (int i = 0; i < len; ++i) {
        unsigned b = be_byte(s, len, len - 1 - i);
        if (neg) {
            b = (~b & 0xFF) + carry;
            carry = b >> 8;
            b &= 0xFF;
        }
        ret->d[i / 4] |= static_cast<uint32_t>(b) << (8 * (i % 4));
    }
    ret->top = words;
    ret->neg = neg ? 1 : 0;
    correct_top(ret);
    return ret;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Adding 1 to {FFFFFFFF} wraps the word to 0 and appends the carry, giving {0, 1}. For a zero
// number the loop does not run and w itself becomes the first word; w = 0 adds no word.
bool add_word_magnitude(BIGNUM *a, uint32_t w) {
    uint64_t carry = w;
    for (int i = 0; i < a->top && carry; ++i) {
        uint64_t t = static_cast<uint64_t>(a->d[i]) + carry;
        a->d[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry) {
        if (!expand(a, a->top + 1)) return false;
        a->d[a->top++] = static_cast<uint32_t>(carry);
    }
    return true;
}

bool mul_word_magnitude(BIGNUM *a, uint32_t w) {
    uint64_t carry = 0;
    for (int i = 0; i < a->top; ++i) {
        // The product of two 32-bit values plus a 32-bit carry fits in 64 bits, so nothing is
        // lost.
        uint64_t t = static_cast<uint64_t>(a->d[i]) * w + carry;
        a->d[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry) {
        if (!expand(a, a->top + 1)) return false;
        a->d[a->top++] = static_cast<uint32_t>(carry);
    }
    correct_top(a);
    return true;
}

// |a| -= w for |a| >= w.
void sub_word_magnitude(BIGNUM *a, uint32_t w) {
    // Subtracting 1 from {0, 1} gives {FFFFFFFF, 0}. The leading zero word stays, so the caller
    // has to run correct_top.
    uint32_t borrow = w;
    for (int i = 0; i < a->top && borrow; ++i) {
        uint32_t old = a->d[i];
        a->d[i] = old - borrow;
        borrow = old < borrow ? 1 : 0;
    }
}

bool is_power_of_two(const BIGNUM *a) {
    if (a->top == 0) return false;
    for (int i = 0; i < a->top - 1; ++i)
        if (a->d[i] != 0) return false;
    uint32_t w = a->d[a->top - 1];
    // w & (w - 1) clears the lowest set bit, so the result is 0 only if no other bit was set.
    return (w & (w - 1)) == 0;
}

}  // namespace

extern "C" {

BIGNUM *BN_native2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return from_native(s, len, ret, false);
}

BIGNUM *BN_signed_native2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return from_native(s, len, ret, true);
}

// Counts the bits of the magnitude: {0, 5} gives 32 + 3 = 35.
int BN_num_bits(const BIGNUM *a) {
    if (a->top == 0) return 0;
    uint32_t w = a->d[a->top - 1];
    int bits = 0;
    while (w) {
        ++bits;
        w >>= 1;
    }
    return (a->top - 1) * 32 + bits;
}

int BN_is_negative(const BIGNUM *a) {
    return a->neg != 0;
}

int BN_is_zero(const BIGNUM *a) {
    return a->top == 0;
}

int BN_get_flags(const BIGNUM *a, int mask) {
    return a->flags & mask;
}

// Writes the magnitude without its sign, most significant byte first. 300 has 9 bits and gives the
// two bytes 01 2C; zero writes nothing and returns 0. The buffer must have room for every byte.
int BN_bn2bin(const BIGNUM *a, unsigned char *to) {
    int n = (BN_num_bits(a) + 7) / 8;
    for (int i = 0; i < n; ++i) to[i] = mag_byte(a, n - 1 - i);
    return n;
}

// Also ignores the sign. The unused high bytes are filled with zeros, and a magnitude that needs
// more than tolen bytes gives -1.
int BN_bn2nativepad(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0 || (BN_num_bits(a) + 7) / 8 > tolen) return -1;
    for (int i = 0; i < tolen; ++i) to[kBigEndian ? tolen - 1 - i : i] = mag_byte(a, i);
    return tolen;
}

int BN_signed_bn2native(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    // The value must fit with its sign bit: a magnitude of at most
    // 8 * tolen - 1 bits, or for a negative number exactly 2^(8 * tolen - 1).
    long long room = 8LL * tolen - 1;
    int bits = BN_num_bits(a);
    // In one byte, room is 7 bits: 127 fits and 128 does not, but -128 does, as its 8-bit
    // magnitude is a power of two.
    if (bits > room) {
        if (!a->neg || bits != room + 1 || !is_power_of_two(a)) return -1;
    }
    unsigned carry = 1;
    for (int i = 0; i < tolen; ++i) {
        unsigned b = mag_byte(a, i);
        if (a->neg) {
            b = (~b & 0xFF) + carry;
            carry = b >> 8;
            b &= 0xFF;
        }
        to[kBigEndian ? tolen - 1 - i : i] = static_cast<unsigned char>(b);
    }
    return tolen;
}

int BN_add_word(BIGNUM *a, uint32_t w) {
    if (w == 0) return 1;
    // A negative number has at least one word, so d[0] can be read. For -5 + 3 the magnitude
    // shrinks to 2 and the sign stays; for -5 + 7 the result is 7 - 5 = 2 with the sign cleared.
    // -5 + 5 leaves a zero word that correct_top removes.
    if (a->neg) {
        // -|a| + w: shrink the magnitude, or flip the sign when w is larger.
        if (a->top > 1 || a->d[0] > w) {
            sub_word_magnitude(a, w);
        } else {
            a->d[0] = w - a->d[0];
            a->neg = 0;
            a->top = 1;
        }
        correct_top(a);
        return 1;
    }
    return add_word_magnitude(a, w) ? 1 : 0;
}

// Reads up to the first character that is not a hex digit and returns the number of characters
// used, including the minus sign, or 0 on failure. *a is set only on success, so a number created
// here is freed if it cannot be filled.
int BN_hex2bn(BIGNUM **a, const char *str) {
    if (!a || !str) return 0;
    int neg = str[0] == '-' ? 1 : 0;
    const char *digits = str + neg;
    int n = 0;
    while (hex_value(digits[n]) >= 0) ++n;
    if (n == 0) return 0;
    BIGNUM *r = *a;
    bool made = false;
    if (!r) {
        r = static_cast<BIGNUM *>(VNR_zalloc(sizeof(BIGNUM)));
        if (!r) return 0;
        made = true;
    }
    if (!expand(r, (n + 7) / 8)) {
        if (made) BN_free(r);
        return 0;
    }
    memset(r->d, 0, static_cast<size_t>(r->dmax) * 4);
    // Digits are taken from the right, eight to a word; a string of 9 digits puts its first digit
    // in word 1.
    for (int i = 0; i < n; ++i) {
        int nibble = hex_value(digits[n - 1 - i]);
        r->d[i / 8] |= static_cast<uint32_t>(nibble) << (4 * (i % 8));
    }
    r->top = (n + 7) / 8;
    r->neg = neg;
    correct_top(r);
    *a = r;
    return n + neg;
}

int BN_asc2bn(BIGNUM **a, const char *str) {
    if (!a || !str) return 0;
    int neg = str[0] == '-' ? 1 : 0;
    const char *p = str + neg;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (!BN_hex2bn(a, p + 2)) return 0;
    } else {
        int n = 0;
        while (p[n] >= '0' && p[n] <= '9') ++n;
        if (n == 0) return 0;
        BIGNUM *r = *a;
        bool made = false;
        if (!r) {
            r = static_cast<BIGNUM *>(VNR_zalloc(sizeof(BIGNUM)));
            if (!r) return 0;
            made = true;
        }
        // Setting top to 0 makes a reused number zero while keeping its allocated words. Each
        // digit then multiplies by 10 and adds: "42" goes 0, 4, 42.
        r->top = 0;
        r->neg = 0;
        for (int i = 0; i < n; ++i) {
            if (!mul_word_magnitude(r, 10) || !add_word_magnitude(r, static_cast<uint32_t>(p[i] - '0'))) {
                if (made) BN_free(r);
                return 0;
            }
        }
        *a = r;
    }
    // The sign is applied last because the steps above work on the magnitude, and "-0" must stay a
    // plain zero.
    if (neg && !BN_is_zero(*a)) (*a)->neg = 1;
    return 1;
}

int BN_print(BIO *b, const BIGNUM *a) {
    if (a->neg && BIO_write(b, "-", 1) != 1) return 0;
    if (a->top == 0) return BIO_write(b, "0", 1) == 1 ? 1 : 0;
    // The top word without leading zeros, every other one in full.
    if (BIO_printf(b, "%X", static_cast<unsigned int>(a->d[a->top - 1])) <= 0) return 0;
    // Padding to 8 digits keeps the zeros inside the number: {2A, 1} prints as 10000002A.
    for (int i = a->top - 2; i >= 0; --i)
        if (BIO_printf(b, "%08X", static_cast<unsigned int>(a->d[i])) != 8) return 0;
    return 1;
}

void BN_free(BIGNUM *a) {
    if (!a) return;
    free_words(a);
    VNR_free(a);
}

BIGNUM *BN_new(void) {
    return static_cast<BIGNUM *>(VNR_zalloc(sizeof(BIGNUM)));
}

BIGNUM *BN_secure_new(void) {
    BIGNUM *a = BN_new();
    // The flag must be set before any words are allocated, so that expand takes them from the
    // secure heap. The struct itself comes from the ordinary heap.
    if (a) a->flags = BN_FLG_SECURE;
    return a;
}

void BN_clear_free(BIGNUM *a) {
    // The words are wiped whenever they are released.
    BN_free(a);
}

void BN_set_flags(BIGNUM *a, int flags) {
    a->flags |= flags;
}

// A request to make zero negative is ignored.
void BN_set_negative(BIGNUM *a, int b) { a->neg = b && a->top > 0 ? 1 : 0; }

// Reads an unsigned big-endian value on any host: 01 02 03 becomes the word 0x010203. A reused
// number loses its old value and sign.
BIGNUM *BN_bin2bn(const unsigned char *s, int len, BIGNUM *ret) {
    if (len < 0 || (len > 0 && !s)) return nullptr;
    bool made = false;
    if (!ret) {
        ret = BN_new();
        if (!ret) return nullptr;
        made = true;
    }
    int words = (len + 3) / 4;
    if (!expand(ret, words)) {
        if (made) BN_free(ret);
        return nullptr;
    }
    if (ret->d) memset(ret->d, 0, static_cast<size_t>(ret->dmax) * 4);
    for (int i = 0; i < len; ++i)
        ret->d[i / 4] |= static_cast<uint32_t>(s[len - 1 - i]) << (8 * (i % 4));
    ret->top = words;
    ret->neg = 0;
    correct_top(ret);
    return ret;
}

}  // extern "C"

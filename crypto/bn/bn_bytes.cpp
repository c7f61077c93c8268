// Numbers to and from byte strings: big-endian, little-endian and native
// order (the processor's own: big-endian on PowerPC, little-endian on
// x86-64, as the typed parameters store integers), unsigned magnitudes or
// two's-complement values.  The writers
// read every allocated word through masks, so their time and memory
// accesses do not depend on the value or its length.
//
// Constant time in the value for the padded forms (every word read through
// masks); the unpadded forms' lengths follow the value.

#include "bn_local.h"

#include "internal/bn_native.h"

#include <bit>

using namespace vnr_bn;

namespace {

constexpr int kBig = 0, kLittle = 1;
constexpr int kSigned = 0, kUnsigned = 1;

constexpr int kNative = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? kBig : kLittle;

// The word of BN_BYTES bytes at p, stored in the given order.
template <int order>
inline BN_ULONG load_word(const unsigned char *p) {
    BN_ULONG w;
    memcpy(&w, p, sizeof(w));
    if constexpr (order != kNative) {
        if constexpr (sizeof(BN_ULONG) == 8)
            w = static_cast<BN_ULONG>(__builtin_bswap64(static_cast<uint64_t>(w)));
        else
            w = static_cast<BN_ULONG>(__builtin_bswap32(static_cast<uint32_t>(w)));
    }
    return w;
}

// The number of zero bytes above the top non-zero byte of x (BN_BYTES for
// 0), with shifts, masks and one multiplication: no branch on x.
inline unsigned int leading_zero_bytes(BN_ULONG x) {
    constexpr BN_ULONG kLowBits = ~static_cast<BN_ULONG>(0) / 0xff;  // bit 0 of each byte
    BN_ULONG t = x | (x >> 4);
    t |= t >> 2;
    t |= t >> 1;
    t &= kLowBits;  // bit 0 of a byte: the byte is not zero
    for (int sh = 8; sh < BN_BITS2; sh *= 2) t |= t >> sh;  // it or a higher byte is not zero
    // The top byte of the product sums the bits: the bytes from the lowest
    // up to the top non-zero one.
    return BN_BYTES - static_cast<unsigned int>((t * kLowBits) >> (BN_BITS2 - 8));
}

inline unsigned int below_int(int i, int n) {
    return ct::mask_lt(static_cast<unsigned int>(i), static_cast<unsigned int>(n));
}

// 1 when the magnitude is exactly a power of two, read over every
// allocated word without a branch on the words.
unsigned int magnitude_is_pow2(const BIGNUM *a) {
    BN_ULONG acc = 0;
    for (int i = 0; i < a->dmax; i++) {
        BN_ULONG in_use = static_cast<BN_ULONG>(0) - static_cast<BN_ULONG>(below_int(i, a->top) & 1u);
        BN_ULONG at_top = static_cast<BN_ULONG>(0) -
                          static_cast<BN_ULONG>(ct::mask_eq(static_cast<unsigned int>(i),
                                                         static_cast<unsigned int>(a->top - 1)) & 1u);
        BN_ULONG w = a->d[i] & in_use;
        acc |= ct::select(at_top, w & (w - 1), w);
    }
    return static_cast<unsigned int>(ct::mask_zero(acc) & 1);
}

// Bytes needed for a: the magnitude's, plus one for a sign bit that would
// collide with the top bit (a negative -2^(8n-1) needs none); computed with
// masks, so that only the bit length (constant-time for flagged values)
// enters.
int needed_length(const BIGNUM *a, int is_unsigned) {
    unsigned int n8 = static_cast<unsigned int>(BN_num_bits(a));
    unsigned int n = (n8 + 7) / 8;
    if (is_unsigned) return static_cast<int>(n);
    unsigned int boundary = ct::mask_eq(n8, n * 8) & ~ct::mask_zero(n8);
    unsigned int neg = ct::mask_nonzero(static_cast<unsigned int>(a->neg));
    unsigned int pow2 = ct::mask_nonzero(magnitude_is_pow2(a));
    unsigned int ext = boundary & ~(neg & pow2);
    return static_cast<int>(n + (ext & 1u));
}

// The writer of vnr_bn_to_bytes.
int to_bytes(const BIGNUM *a, unsigned char *to, int tolen, int little, int is_unsigned) {
    int n = needed_length(a, is_unsigned);
    if (tolen == -1) {
        // The minimal length is the output.
        tolen = ct::declassify(n);
    } else if (ct::declassify(ct::mask_lt(static_cast<unsigned int>(tolen), static_cast<unsigned int>(n)))) {
        // Whether the value fits is the output too.
        // A fixed-top input may carry zero words: check its normalised form.
        BIGNUM temp = *a;
        bn_correct_top(&temp);
        if (ct::declassify(ct::mask_lt(static_cast<unsigned int>(tolen), static_cast<unsigned int>(needed_length(&temp, is_unsigned))))) return -1;
    }
    if (a->dmax == 0) {
        memset(to, 0, static_cast<size_t>(tolen));
        return tolen;
    }
    unsigned int xorb = 0, carry = 0;
    if (!is_unsigned && a->neg) {
        xorb = 0xff;
        carry = 1;
    }
    // Byte j from the least significant end; the read index stops at the
    // last allocated byte, bytes at or above top's are masked off.
    const int atop = a->dmax * BN_BYTES;
    const int lasti = atop - 1;
    const int used = a->top * BN_BYTES;
    unsigned char *p = little == kLittle ? to : to + tolen;
    for (int i = 0, j = 0; j < tolen; j++) {
        BN_ULONG l = a->d[i / BN_BYTES];
        unsigned int mask = below_int(j, used);
        unsigned int byte = static_cast<unsigned int>(l >> (8 * (i % BN_BYTES))) & 0xff & mask;
        byte = (byte ^ xorb) + carry;
        carry = byte >> 8;
        if (little == kLittle)
            *p++ = static_cast<unsigned char>(byte);
        else
            *--p = static_cast<unsigned char>(byte);
        i += static_cast<int>(below_int(i, lasti) & 1u);
    }
    return tolen;
}

}  // namespace

// Unoptimised, the writer and the reader (and their helpers) keep words of
// the number, a private key's among them, in their frames (optimised, in
// registers): burnt after them.
int vnr_bn_to_bytes(const BIGNUM *a, unsigned char *to, int tolen, int little, int is_unsigned) {
    const int r = to_bytes(a, to, tolen, little, is_unsigned);
    vnr_burn_stack_if_unoptimised();
    return r;
}

namespace {

// The reader of one byte order and signedness: both fixed at compile time,
// so the word loops carry no test of either.
template <int little, int is_signed>
BIGNUM *from_bytes(const unsigned char *s, int len, BIGNUM *ret) {
    const int orig_len = len;
    Owned made(ret ? nullptr : BN_new());
    if (!ret) ret = made.get();
    if (!ret) return nullptr;
    if (len == 0) {
        BN_clear(ret);
        made.release();
        return ret;
    }
    // From the most significant end: msb walks towards the least.
    const unsigned char *msb = little == kLittle ? s + len - 1 : s;
    const int inc = little == kLittle ? -1 : 1;
    // The sign and the length are public, as for every big number: the
    // fill bytes at the top (0x00, or 0xff for a negative value) are
    // counted without a branch on the bytes, and only their count is
    // declassified.
    const int neg = is_signed ? ct::declassify(static_cast<int>(*msb >> 7)) : 0;
    unsigned int xorb = neg ? 0xff : 0, carry = neg ? 1 : 0;
    unsigned int fill = 0;
    // A word of bytes at a time from the most significant end, loaded so
    // that its first byte is its top one: whole fill words are counted, the
    // first other word is kept (by mask) and its leading fill bytes, the
    // leading zero bytes of it xor the fill, added after the walk; the last
    // few bytes one at a time.
    const BN_ULONG fill_word = neg ? ~static_cast<BN_ULONG>(0) : 0;
    BN_ULONG in_fill_words = ~static_cast<BN_ULONG>(0), first = 0;
    int k = 0;
    for (; k + BN_BYTES <= len; k += BN_BYTES) {
        const BN_ULONG x =
            (little == kLittle ? load_word<kLittle>(s + len - k - BN_BYTES) : load_word<kBig>(s + k)) ^ fill_word;
        // A zero x adds nothing to first, so the mask before the update
        // picks the first other word.
        first |= x & in_fill_words;
        in_fill_words &= ct::mask_zero(x);
        fill += static_cast<unsigned int>(in_fill_words) & BN_BYTES;
    }
    unsigned int in_fill = static_cast<unsigned int>(in_fill_words);
    fill += leading_zero_bytes(first) & ~in_fill;
    for (; k < len; k++) {
        in_fill &= ct::mask_eq(static_cast<unsigned int>(*(msb + k * inc)), xorb);
        fill += in_fill & 1u;
    }
    fill = ct::declassify(fill);
    msb += inc * static_cast<int>(fill);
    len -= static_cast<int>(fill);
    // A negative value keeps one fill byte when its next byte would read
    // as positive (all 0xff is -1, FF 7F is -129).
    if (xorb == 0xff && (len == 0 || !ct::declassify(*msb & 0x80))) len++;
    if (len == 0) {
        ret->top = 0;
        ret->neg = 0;
        made.release();
        return ret;
    }
    int n = ((len - 1) / BN_BYTES) + 1;
    if (!bn_wexpand(ret, n)) return nullptr;
    ret->top = n;
    ret->neg = neg;
    // The remaining len bytes are the least significant ones.
    const unsigned char *lsb = little == kLittle ? s : s + orig_len - 1;
    int i = 0;
    if (!neg) {
        // A magnitude: whole words straight from memory, least significant
        // first, then the top word's remaining bytes below.
        for (; len >= BN_BYTES; i++, len -= BN_BYTES) {
            ret->d[i] = little == kLittle ? load_word<kLittle>(lsb) : load_word<kBig>(lsb - (BN_BYTES - 1));
            lsb += little == kLittle ? BN_BYTES : -BN_BYTES;
        }
        n -= i;
    }
    const int step = -inc;
    for (; n-- > 0; i++) {
        BN_ULONG l = 0;
        for (int m = 0; len > 0 && m < BN_BYTES; m++, len--) {
            unsigned int byte = (static_cast<unsigned int>(*lsb) ^ xorb) + carry;
            lsb += step;
            carry = byte >> 8;
            l |= static_cast<BN_ULONG>(byte & 0xff) << (m * 8);
        }
        ret->d[i] = l;
    }
    // A non-negative value's top word holds its first non-fill byte, so
    // only a negative one (its carry through the fill) needs correcting.
    if (neg) bn_correct_top(ret);
    made.release();
    return ret;
}

}  // namespace

BIGNUM *vnr_bn_from_bytes(const unsigned char *s, int len, BIGNUM *ret, int little, int is_signed) {
    if (len < 0) return nullptr;
    BIGNUM *r;
    if (little == kLittle)
        r = is_signed ? from_bytes<kLittle, 1>(s, len, ret) : from_bytes<kLittle, 0>(s, len, ret);
    else
        r = is_signed ? from_bytes<kBig, 1>(s, len, ret) : from_bytes<kBig, 0>(s, len, ret);
    vnr_burn_stack_if_unoptimised();
    return r;
}

extern "C" {

int BN_bn2bin(const BIGNUM *a, unsigned char *to) { return vnr_bn_to_bytes(a, to, -1, kBig, kUnsigned); }

int BN_bn2binpad(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    return vnr_bn_to_bytes(a, to, tolen, kBig, kUnsigned);
}

int BN_bn2lebinpad(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    return vnr_bn_to_bytes(a, to, tolen, kLittle, kUnsigned);
}

int BN_bn2nativepad(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    return vnr_bn_to_bytes(a, to, tolen, kNative, kUnsigned);
}

int BN_signed_bn2bin(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    return vnr_bn_to_bytes(a, to, tolen, kBig, kSigned);
}

int BN_signed_bn2lebin(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    return vnr_bn_to_bytes(a, to, tolen, kLittle, kSigned);
}

int BN_signed_bn2native(const BIGNUM *a, unsigned char *to, int tolen) {
    if (tolen < 0) return -1;
    return vnr_bn_to_bytes(a, to, tolen, kNative, kSigned);
}

BIGNUM *BN_bin2bn(const unsigned char *s, int len, BIGNUM *ret) { return vnr_bn_from_bytes(s, len, ret, kBig, 0); }
BIGNUM *BN_lebin2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return vnr_bn_from_bytes(s, len, ret, kLittle, 0);
}
BIGNUM *BN_native2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return vnr_bn_from_bytes(s, len, ret, kNative, 0);
}
BIGNUM *BN_signed_bin2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return vnr_bn_from_bytes(s, len, ret, kBig, 1);
}
BIGNUM *BN_signed_lebin2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return vnr_bn_from_bytes(s, len, ret, kLittle, 1);
}
BIGNUM *BN_signed_native2bn(const unsigned char *s, int len, BIGNUM *ret) {
    return vnr_bn_from_bytes(s, len, ret, kNative, 1);
}

}  // extern "C"

// ---- native-order magnitudes in one pass ---------------------------------------------

namespace {

// The byte of significance i (0 the least) of a native-order string of len
// bytes.
inline unsigned char native_byte(const unsigned char *s, size_t len, size_t i) {
    return kNative == kLittle ? s[i] : s[len - 1 - i];
}

// The word of significance w (whole words only) of a native-order string of
// len bytes.
inline BN_ULONG native_word(const unsigned char *s, size_t len, size_t w) {
    return kNative == kLittle ? load_word<kLittle>(s + w * BN_BYTES)
                              : load_word<kBig>(s + len - (w + 1) * BN_BYTES);
}

// The significant length of a native-order magnitude of len bytes: len
// less its zero bytes at the top.
size_t native_magnitude_length(const unsigned char *s, size_t len) {
    // Whole zero words at the top are skipped (the loop stops at the first
    // other word, a public point), then the top word's zero bytes are
    // counted without a branch on its bytes; bytes above the last whole
    // word (fewer than a word) are the top, skipped one at a time while
    // zero.
    size_t used = len;
    const size_t whole = len / BN_BYTES;
    while (used > whole * BN_BYTES && native_byte(s, len, used - 1) == 0) --used;
    if (used == whole * BN_BYTES) {
        size_t w = whole;
        while (w > 0 && native_word(s, len, w - 1) == 0) --w;
        used = w * BN_BYTES;
        // A word known not zero: the count of its leading zero bits is one
        // instruction (lzcnt or bsr, cntlzd) whose time does not depend on
        // the value.
        if (w > 0) used -= static_cast<unsigned int>(std::countl_zero(native_word(s, len, w - 1))) / 8;
    }
    return used;
}

// Its ceil(used / BN_BYTES) words from that length, least significant first.
void native_magnitude_words(const unsigned char *s, size_t len, size_t used, BN_ULONG *words) {
    const size_t full = used / BN_BYTES;
    if constexpr (kNative == kLittle)
        std::memcpy(words, s, full * BN_BYTES);  // the words as they lie
    else
        for (size_t w = 0; w < full; w++) words[w] = native_word(s, len, w);
    if (full * BN_BYTES < used) {
        BN_ULONG l = 0;
        for (size_t i = full * BN_BYTES; i < used; i++)
            l |= static_cast<BN_ULONG>(native_byte(s, len, i)) << (8 * (i - full * BN_BYTES));
        words[full] = l;
    }
}

}  // namespace

BIGNUM *vnr_bn_native_magnitude_to_bn(const unsigned char *s, size_t len, BIGNUM *ret) {
    if (len > static_cast<size_t>(BN_MAX_WORDS) * BN_BYTES) {
        BN_RAISE(BN_R_BIGNUM_TOO_LONG);
        return nullptr;
    }
    Owned made(ret ? nullptr : BN_new());
    if (!ret) ret = made.get();
    if (!ret) return nullptr;
    const size_t used = native_magnitude_length(s, len);
    const int n = static_cast<int>((used + BN_BYTES - 1) / BN_BYTES);
    if (n == 0) {
        ret->top = 0;
        ret->neg = 0;
        made.release();
        return ret;
    }
    if (ret->dmax < n && !ret->d && !(ret->flags & (BN_FLG_STATIC_DATA | BN_FLG_SECURE))) {
        // A number with no words yet (a new one): every word is written
        // below, so the words need no zeroing first.
        auto *d = static_cast<BN_ULONG *>(VNR_alloc(static_cast<size_t>(n) * sizeof(BN_ULONG)));
        if (!d) return nullptr;
        ret->d = d;
        ret->dmax = n;
    } else if (!bn_wexpand(ret, n)) {
        return nullptr;
    }
    native_magnitude_words(s, len, used, ret->d);
    ret->top = n;
    ret->neg = 0;
    made.release();
    return ret;
}

void vnr_bn_native_magnitude_into(const unsigned char *s, size_t len, BIGNUM *ret) {
    const size_t used = native_magnitude_length(s, len);
    const int n = static_cast<int>((used + BN_BYTES - 1) / BN_BYTES);
    if (n > 0) native_magnitude_words(s, len, used, ret->d);
    for (int i = n; i < ret->dmax; i++) ret->d[i] = 0;
    ret->top = n;
    ret->neg = 0;
}

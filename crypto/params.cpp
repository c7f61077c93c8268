// Typed parameter records: lookup, makers and the converting accessors.
//
// Integers are stored in the platform's byte order.  A value moves between
// widths, signedness and reals only when it survives unchanged; otherwise the
// accessor refuses with a reason that says why.  Every failure leaves one
// error entry (two for a big number read from a non-integer record).

#include "dravik/params.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/packet.h"
#include "internal/params.h"

#include <limits.h>
#include <string.h>

#include <limits>
#include <type_traits>
#include <utility>

// Reads and writes typed parameter records that point at storage owned by the caller. Public
// accessors check for null and then pass to shared templates or internal helpers, which choose a
// conversion from the record's type and size. Setters put the size written or needed in
// return_size, and with a null data pointer many of them act as a size query. Arrays of records
// end at a null key, which the lookup relies on. The last two functions use the lookup and the
// string helpers to replace an octet buffer owned by the caller.
#define RAISE(reason) VNR_RAISE(ERR_LIB_CRYPTO, (reason))
#define RAISE_NULL() VNR_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER)

namespace {

// Fixed at compile time from macros that GCC and Clang predefine, so the branches on it cost
// nothing at run time.
constexpr bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The byte of a native-order integer of n bytes that holds its highest-order
// bits.
unsigned char high_byte(const unsigned char *p, size_t n) {
    return kBigEndian ? p[0] : p[n - 1];
}

template <typename T>
T load(const void *p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void store(void *p, T v) {
    memcpy(p, &v, sizeof(T));
}

// Moves an integer of src_len bytes into dest_len bytes: shorter sources are
// extended with pad; longer ones must carry only pad in the bytes given up
// and, for a signed destination, keep their sign.
int copy_integer(unsigned char *dest, size_t dest_len, const unsigned char *src, size_t src_len,
                 unsigned char pad, bool signed_dest) {
    if (src_len < dest_len) {
        size_t extra = dest_len - src_len;
        if (kBigEndian) {
            memset(dest, pad, extra);
            memcpy(dest + extra, src, src_len);
        } else {
            memcpy(dest, src, src_len);
            memset(dest + src_len, pad, extra);
        }
        return 1;
    }
    size_t drop = src_len - dest_len;
    // The bytes given up are the highest-order ones: at the front on a big-endian machine, at the
    // back otherwise.
    const unsigned char *dropped = kBigEndian ? src : src + dest_len;
    const unsigned char *kept = kBigEndian ? src + drop : src;
    // 70000 is 0x00011170, so cutting it to two bytes would drop 00 and 01. The 01 differs from
    // pad 0 and the value is refused.
    for (size_t i = 0; i < drop; ++i) {
        if (dropped[i] != pad) {
            RAISE(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
            return 0;
        }
    }
    // Dropping only pad bytes is not enough for a signed destination. 40000 is 0x00009C40: the two
    // dropped bytes are zero, but the kept 0x9C40 has its top bit set and would read back as
    // negative. An unsigned destination accepts the same bytes.
    if (signed_dest && dest_len > 0 && ((high_byte(kept, dest_len) ^ pad) & 0x80) != 0) {
        RAISE(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
        return 0;
    }
    memcpy(dest, kept, dest_len);
    return 1;
}

// An empty record counts as non-negative, and its data is not touched.
bool negative_record(const VNR_PARAM *p) {
    return p->data_size > 0 && (high_byte(static_cast<const unsigned char *>(p->data), p->data_size) & 0x80);
}

// Once the sign bit is known to be clear, the bytes mean the same signed or unsigned, so zero
// padding and no sign check are right for the copy.
int unsigned_from_signed(VNR_PARAM *p, const unsigned char *val, size_t val_size) {
    if (high_byte(val, val_size) & 0x80) {
        RAISE(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED);
        return 0;
    }
    return copy_integer(static_cast<unsigned char *>(p->data), p->data_size, val, val_size, 0, false);
}

// Stores a signed value of val_size (4 or 8) bytes into a record of another
// size.
int general_set_int(VNR_PARAM *p, const void *v, size_t val_size) {
    const auto *val = static_cast<const unsigned char *>(v);
    int r = 0;
    if (p->data_type == VNR_PARAM_INTEGER) {
        // Sign extension: -2 as four bytes is FE FF FF FF in little-endian order, and with pad
        // 0xFF it shrinks to FE FF or grows by further FF bytes without changing value.
        unsigned char pad = (high_byte(val, val_size) & 0x80) ? 0xFF : 0x00;
        r = copy_integer(static_cast<unsigned char *>(p->data), p->data_size, val, val_size, pad, true);
    } else if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER) {
        r = unsigned_from_signed(p, val, val_size);
    } else {
        RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    }
    // On refusal return_size names the width of the source value, a size that would have held it,
    // rather than the size of the record.
    p->return_size = r ? p->data_size : val_size;
    return r;
}

// The unsigned counterpart of general_set_int. The source has no sign, so pad is 0 for both record
// types, and a signed record also needs the top kept bit clear.
int general_set_uint(VNR_PARAM *p, const void *v, size_t val_size) {
    const auto *val = static_cast<const unsigned char *>(v);
    int r = 0;
    if (p->data_type == VNR_PARAM_INTEGER) {
        r = copy_integer(static_cast<unsigned char *>(p->data), p->data_size, val, val_size, 0, true);
    } else if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER) {
        r = copy_integer(static_cast<unsigned char *>(p->data), p->data_size, val, val_size, 0, false);
    } else {
        RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    }
    p->return_size = r ? p->data_size : val_size;
    return r;
}

int general_get_int(const VNR_PARAM *p, void *val, size_t val_size) {
    const auto *src = static_cast<const unsigned char *>(p->data);
    auto *dest = static_cast<unsigned char *>(val);
    if (p->data_type == VNR_PARAM_INTEGER)
        return copy_integer(dest, val_size, src, p->data_size, negative_record(p) ? 0xFF : 0x00, true);
    // An unsigned record read into a signed value still has the sign check on: a one-byte 200
    // widens to 200, while a 16-byte record whose low eight bytes start with a set top bit is
    // refused.
    if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER)
        return copy_integer(dest, val_size, src, p->data_size, 0, true);
    RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    return 0;
}

int general_get_uint(const VNR_PARAM *p, void *val, size_t val_size) {
    const auto *src = static_cast<const unsigned char *>(p->data);
    auto *dest = static_cast<unsigned char *>(val);
    if (p->data_type == VNR_PARAM_INTEGER) {
        // Tested before the copy, because a negative record that is shorter than the destination
        // would be widened with zeros and turn into a large positive number.
        if (negative_record(p)) {
            RAISE(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED);
            return 0;
        }
        return copy_integer(dest, val_size, src, p->data_size, 0, false);
    }
    if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER) return copy_integer(dest, val_size, src, p->data_size, 0, false);
    RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    return 0;
}

// The record keeps the key and data pointers as given and copies neither, so both must outlive it.
// return_size starts at the unset mark that VNR_PARAM_was_set looks for.
VNR_PARAM make(const char *key, unsigned int type, void *data, size_t size) {
    VNR_PARAM p;
    p.key = key;
    p.data_type = type;
    p.data = data;
    p.data_size = size;
    p.return_size = VNR_PARAM_UNSET;
    return p;
}

// Raises reason as the accessor func; 0.
int refused(const char *func, int reason) {
    VNR_RAISE_IN(func, ERR_LIB_CRYPTO, reason);
    return 0;
}

// Where the accessors of one fixed-width integer type depart from the rule
// the others follow: the reason a real it cannot hold is refused with, and
// whether a setter writes a real record's return size before it looks at
// the record's format.
template <typename T>
struct integer_quirks {
    static constexpr int kRealMiss = CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY;
    static constexpr bool kRealSizeFirst = false;
};
// For int32_t, a real such as 2.5 is refused as too large, where the other three types call it not
// exactly representable. Callers that compare reasons see this difference.
template <>
struct integer_quirks<int32_t> {
    static constexpr int kRealMiss = CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION;
    static constexpr bool kRealSizeFirst = true;
};

// An integer record of 4 or 8 bytes read into T: a negative value refused
// for an unsigned T, any other value outside T as too large.
template <typename T, typename V>
int narrow_into(const char *func, T *val, V v) {
    // The sign is tested first so that -1 read into an unsigned type gets the reason for negative
    // values instead of the general one for size.
    if constexpr (std::is_unsigned_v<T> && std::is_signed_v<V>) {
        if (v < 0) {
            return refused(func, CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED);
        }
    }
    // std::in_range compares by mathematical value, so mixed signedness is no trap: a uint32_t of
    // 3000000000 is outside int32_t but inside int64_t.
    if (!std::in_range<T>(v)) {
        return refused(func, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
    }
    *val = static_cast<T>(v);
    return 1;
}

// The getter of a fixed-width integer type T (int32_t, uint32_t, int64_t,
// uint64_t), raising as the accessor func: records of 4 and 8 bytes directly, other integer sizes byte by
// byte, reals of 8 bytes when integral and inside T.
template <typename T>
int get_integer(const char *func, const VNR_PARAM *p, T *val) {
    // val is written only on success, in every path below, so a caller's default survives a
    // refusal.
    if (!val || !p || !p->data) {
        return refused(func, ERR_R_PASSED_NULL_PARAMETER);
    }
    switch (p->data_type) {
    case VNR_PARAM_INTEGER:
    case VNR_PARAM_UNSIGNED_INTEGER: {
        const bool is_signed = p->data_type == VNR_PARAM_INTEGER;
        if (p->data_size == 4)
            return is_signed ? narrow_into(func, val, load<int32_t>(p->data)) : narrow_into(func, val, load<uint32_t>(p->data));
        if (p->data_size == 8)
            return is_signed ? narrow_into(func, val, load<int64_t>(p->data)) : narrow_into(func, val, load<uint64_t>(p->data));
        // Other widths, such as a 1-, 2- or 16-byte integer, take the byte-wise route, and
        // signedness follows T rather than the record.
        if constexpr (std::is_signed_v<T>)
            return general_get_int(p, val, sizeof(*val));
        else
            return general_get_uint(p, val, sizeof(*val));
    }
    case VNR_PARAM_REAL:
        if (p->data_size == 8) {
            // [lo, hi): the least value of T and 2 to the number of its value bits.
            constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
            // Built as twice the highest value bit because shifting by the full digit count would
            // overflow T. For int32_t this is 2 * 2^30 = 2^31, for uint64_t 2 * 2^63 = 2^64, and
            // both are exact doubles.
            constexpr double hi = 2.0 * static_cast<double>(T{1} << (std::numeric_limits<T>::digits - 1));
            const double d = load<double>(p->data);
            // The order matters: converting a double outside T is undefined behaviour, so the
            // range is settled before the cast. A NaN fails the first comparison. 2.5 passes the
            // range, casts to 2, and fails the comparison back.
            if (d >= lo && d < hi && d == static_cast<double>(static_cast<T>(d))) {
                *val = static_cast<T>(d);
                return 1;
            }
            return refused(func, integer_quirks<T>::kRealMiss);
        }
        return refused(func, CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT);
    default:
        return refused(func, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
    }
}

// The setter of a fixed-width integer type T, raising as func: into integer records of 4 and
// 8 bytes when the value fits (a negative one only into a signed record),
// other sizes byte by byte, and into reals of 8 bytes when held exactly.
// A 32-bit value gives its own size as the return size of an integer record
// before anything else is known.
template <typename T>
int set_integer(const char *func, VNR_PARAM *p, T val) {
    if (!p) {
        return refused(func, ERR_R_PASSED_NULL_PARAMETER);
    }
    // Cleared on entry, so a refusal that reports no size leaves 0 instead of a value from an
    // earlier call.
    p->return_size = 0;
    // A negative value for an unsigned record skips the integer branch and ends at the last line
    // as an incompatible type, not as a value too large.
    const bool negative = std::is_signed_v<T> && val < 0;
    if (p->data_type == VNR_PARAM_INTEGER || (p->data_type == VNR_PARAM_UNSIGNED_INTEGER && !negative)) {
        const bool is_signed = p->data_type == VNR_PARAM_INTEGER;
        if constexpr (sizeof(T) == 4) p->return_size = 4;
        // A size query: no value is checked, and the answer is the width of T.
        if (!p->data) {
            p->return_size = sizeof(T);
            return 1;
        }
        if (p->data_size == 4 || p->data_size == 8) {
            // An int64_t of 3000000000 fits an unsigned 4-byte record, whose limit is 4294967295,
            // but not a signed one, whose limit is 2147483647. An 8-byte record takes it either
            // way.
            const bool fits = p->data_size == 4 ? (is_signed ? std::in_range<int32_t>(val) : std::in_range<uint32_t>(val))
                                                : (is_signed ? std::in_range<int64_t>(val) : std::in_range<uint64_t>(val));
            if (!fits) {
                return refused(func, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
            }
            // In range of the record, the value has the same bytes signed or not.
            if (p->data_size == 4)
                store<uint32_t>(p->data, static_cast<uint32_t>(val));
            else
                store<uint64_t>(p->data, static_cast<uint64_t>(val));
            p->return_size = p->data_size;
            return 1;
        }
        // Here the record is neither 4 nor 8 bytes wide. The helpers set return_size themselves,
        // on refusal too.
        if constexpr (std::is_signed_v<T>)
            return general_set_int(p, &val, sizeof(val));
        else
            return general_set_uint(p, &val, sizeof(val));
    }
    if (p->data_type == VNR_PARAM_REAL) {
        // With int32_t, a real record of an unsupported size is refused with 8 left in
        // return_size. The other types leave 0 there.
        if constexpr (integer_quirks<T>::kRealSizeFirst) p->return_size = 8;
        if (!p->data) {
            p->return_size = 8;
            return 1;
        }
        if (p->data_size == 8) {
            // A double holds every integer of magnitude below 2^53.
            bool exact = true;
            // A 32-bit value is far below the limit, so the test is compiled only for the 64-bit
            // types.
            if constexpr (sizeof(T) == 8) {
                // The limit itself is excluded: 2^53 + 1 would round to 2^53 as a double, so from
                // there on a stored real no longer identifies one integer.
                constexpr T kExact = T{1} << 53;
                if constexpr (std::is_signed_v<T>)
                    exact = val > -kExact && val < kExact;
                else
                    exact = val < kExact;
            }
            if (exact) {
                store<double>(p->data, static_cast<double>(val));
                p->return_size = 8;
                return 1;
            }
            return refused(func, CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY);
        }
        return refused(func, CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT);
    }
    return refused(func, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
}

// A double from an integer record of 4 or 8 bytes holding I32 or I64 (both
// signed or both unsigned), raising as func: 4-byte values always, 8-byte
// ones of magnitude below 2^53 (the integers a double holds exactly).
template <typename I32, typename I64>
int double_from_integer(const char *func, const VNR_PARAM *p, double *val) {
    if (p->data_size == 4) {
        *val = load<I32>(p->data);
        return 1;
    }
    if (p->data_size == 8) {
        constexpr I64 kExact = I64{1} << 53;
        const I64 v = load<I64>(p->data);
        bool exact = v < kExact;
        // An unsigned value has no lower end to test, and negating kExact would wrap, so the
        // second bound is compiled for signed types only.
        if constexpr (std::is_signed_v<I64>) exact = exact && v > -kExact;
        if (exact) {
            *val = static_cast<double>(v);
            return 1;
        }
        return refused(func, CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY);
    }
    return refused(func, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
}

// A double into an integer record holding I32 or I64, raising as func: an
// integral value that I64 holds, into 8 bytes, or into 4 when I32 holds it.
template <typename I32, typename I64>
int double_into_integer(const char *func, VNR_PARAM *p, double val) {
    // Without a buffer the wider size is proposed whatever val is, and val is not judged until
    // there is somewhere to put it.
    if (!p->data) {
        p->return_size = 8;
        return 1;
    }
    // 2^63 or 2^64: the first value above I64.
    constexpr double kEnd64 = 2.0 * static_cast<double>(I64{1} << (std::numeric_limits<I64>::digits - 1));
    // A NaN makes the comparison false and is refused with the values out of range.
    bool in_range = val < kEnd64;
    if constexpr (std::is_signed_v<I64>)
        in_range = in_range && val >= -kEnd64;
    else
        in_range = in_range && val > -1.0;
    // Short-circuit order keeps the cast away from values I64 cannot hold. The comparison back
    // rejects fractions such as 2.5.
    if (!in_range || val != static_cast<double>(static_cast<I64>(val))) {
        return refused(func, CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY);
    }
    // The value is already known to be integral and inside I64, so what remains is the narrower
    // range. 3000000000.0 passes the check above but not the signed 4-byte limit of 2^31, and is
    // refused as too large.
    if (p->data_size == 4) {
        constexpr double kLo32 = static_cast<double>(std::numeric_limits<I32>::min());
        constexpr double kEnd32 = 2.0 * static_cast<double>(I32{1} << (std::numeric_limits<I32>::digits - 1));
        if (val >= kLo32 && val < kEnd32) {
            store<I32>(p->data, static_cast<I32>(val));
            p->return_size = 4;
            return 1;
        }
        return refused(func, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
    }
    if (p->data_size == 8) {
        store<I64>(p->data, static_cast<I64>(val));
        p->return_size = 8;
        return 1;
    }
    return refused(func, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
}

// Platform-width forms: the accessor of the type's own width.
template <typename T, typename W>
int get_as(const VNR_PARAM *p, T *val, int (*get)(const VNR_PARAM *, W *)) {
    static_assert(sizeof(T) == sizeof(W));
    // A null val is passed on so that the fixed-width getter raises the error for it.
    if (!val) return get(p, nullptr);
    W w;
    if (!get(p, &w)) return 0;
    *val = static_cast<T>(w);
    return 1;
}

}  // namespace

extern "C" {

// ---- lookup and state -------------------------------------------------------

VNR_PARAM *VNR_PARAM_find(VNR_PARAM *params, const char *key) {
    if (!params || !key) return nullptr;
    // The first characters decide most records without a call.
    const char first = key[0];
    // The array has no length, so the walk depends on a closing record with a null key, as
    // VNR_PARAM_make_end produces.
    for (; params->key != nullptr; ++params)
        if (params->key[0] == first && strcmp(params->key, key) == 0) return params;
    return nullptr;
}

// The cast is sound because the search writes nothing, and the result becomes const again on
// return.
const VNR_PARAM *VNR_PARAM_find_const(const VNR_PARAM *params, const char *key) {
    return VNR_PARAM_find(const_cast<VNR_PARAM *>(params), key);
}

// Compares against the mark left by make and VNR_PARAM_mark_all_unset. The setters write
// return_size before they judge the value, so the result speaks of an attempt to set, not of a
// stored value.
int VNR_PARAM_was_set(const VNR_PARAM *p) {
    return p != nullptr && p->return_size != VNR_PARAM_UNSET;
}

// Lets one array serve several rounds of setting. Data, sizes and keys stay as they are.
void VNR_PARAM_mark_all_unset(VNR_PARAM *params) {
    if (!params) return;
    for (; params->key != nullptr; ++params) params->return_size = VNR_PARAM_UNSET;
}

// ---- makers -------------------------------------------------------------------

VNR_PARAM VNR_PARAM_make_int(const char *key, int *buf) {
    return make(key, VNR_PARAM_INTEGER, buf, sizeof(int));
}
VNR_PARAM VNR_PARAM_make_uint(const char *key, unsigned int *buf) {
    return make(key, VNR_PARAM_UNSIGNED_INTEGER, buf, sizeof(unsigned int));
}
VNR_PARAM VNR_PARAM_make_long(const char *key, long *buf) {
    return make(key, VNR_PARAM_INTEGER, buf, sizeof(long));
}
VNR_PARAM VNR_PARAM_make_ulong(const char *key, unsigned long *buf) {
    return make(key, VNR_PARAM_UNSIGNED_INTEGER, buf, sizeof(unsigned long));
}
VNR_PARAM VNR_PARAM_make_int32(const char *key, int32_t *buf) {
    return make(key, VNR_PARAM_INTEGER, buf, sizeof(int32_t));
}
VNR_PARAM VNR_PARAM_make_uint32(const char *key, uint32_t *buf) {
    return make(key, VNR_PARAM_UNSIGNED_INTEGER, buf, sizeof(uint32_t));
}
VNR_PARAM VNR_PARAM_make_int64(const char *key, int64_t *buf) {
    return make(key, VNR_PARAM_INTEGER, buf, sizeof(int64_t));
}
VNR_PARAM VNR_PARAM_make_uint64(const char *key, uint64_t *buf) {
    return make(key, VNR_PARAM_UNSIGNED_INTEGER, buf, sizeof(uint64_t));
}
VNR_PARAM VNR_PARAM_make_size_t(const char *key, size_t *buf) {
    return make(key, VNR_PARAM_UNSIGNED_INTEGER, buf, sizeof(size_t));
}
VNR_PARAM VNR_PARAM_make_time_t(const char *key, time_t *buf) {
    return make(key, VNR_PARAM_INTEGER, buf, sizeof(time_t));
}
VNR_PARAM VNR_PARAM_make_double(const char *key, double *buf) {
    return make(key, VNR_PARAM_REAL, buf, sizeof(double));
}
// The record is an unsigned integer of bsize bytes in native order, so VNR_PARAM_set_BN refuses a
// negative number for it.
VNR_PARAM VNR_PARAM_make_BN(const char *key, unsigned char *buf, size_t bsize) {
    return make(key, VNR_PARAM_UNSIGNED_INTEGER, buf, bsize);
}
VNR_PARAM VNR_PARAM_make_utf8_string(const char *key, char *buf, size_t bsize) {
    // Size 0 with a buffer asks for the text to be measured, so "abc" gives data_size 3 without
    // the NUL. The buffer must then hold terminated text, even one meant for output.
    if (buf != nullptr && bsize == 0) bsize = strlen(buf);
    return make(key, VNR_PARAM_UTF8_STRING, buf, bsize);
}
VNR_PARAM VNR_PARAM_make_octet_string(const char *key, void *buf, size_t bsize) {
    return make(key, VNR_PARAM_OCTET_STRING, buf, bsize);
}
// data is the address of the caller's pointer variable, not of the text. bsize describes what that
// pointer leads to, and the pointer getters hand it out as the length.
VNR_PARAM VNR_PARAM_make_utf8_ptr(const char *key, char **buf, size_t bsize) {
    return make(key, VNR_PARAM_UTF8_PTR, buf, bsize);
}
VNR_PARAM VNR_PARAM_make_octet_ptr(const char *key, void **buf, size_t bsize) {
    return make(key, VNR_PARAM_OCTET_PTR, buf, bsize);
}
// Zeroing the record gives it the null key that stops every walk over an array.
VNR_PARAM VNR_PARAM_make_end(void) {
    VNR_PARAM p;
    memset(&p, 0, sizeof(p));
    return p;
}

// ---- 32- and 64-bit integers ---------------------------------------------------

int VNR_PARAM_get_int32(const VNR_PARAM *p, int32_t *val) { return get_integer(__func__, p, val); }
int VNR_PARAM_set_int32(VNR_PARAM *p, int32_t val) { return set_integer(__func__, p, val); }
int VNR_PARAM_get_uint32(const VNR_PARAM *p, uint32_t *val) { return get_integer(__func__, p, val); }
int VNR_PARAM_set_uint32(VNR_PARAM *p, uint32_t val) { return set_integer(__func__, p, val); }
int VNR_PARAM_get_int64(const VNR_PARAM *p, int64_t *val) { return get_integer(__func__, p, val); }
int VNR_PARAM_set_int64(VNR_PARAM *p, int64_t val) { return set_integer(__func__, p, val); }
int VNR_PARAM_get_uint64(const VNR_PARAM *p, uint64_t *val) { return get_integer(__func__, p, val); }
int VNR_PARAM_set_uint64(VNR_PARAM *p, uint64_t val) { return set_integer(__func__, p, val); }

// ---- reals ------------------------------------------------------------------------

int VNR_PARAM_get_double(const VNR_PARAM *p, double *val) {
    // Unlike the setter, the getter has no size query, so a record without data is an error here.
    if (!val || !p || !p->data) {
        RAISE_NULL();
        return 0;
    }
    switch (p->data_type) {
    case VNR_PARAM_REAL:
        if (p->data_size == 8) {
            *val = load<double>(p->data);
            return 1;
        }
        RAISE(CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT);
        return 0;
    case VNR_PARAM_UNSIGNED_INTEGER:
        return double_from_integer<uint32_t, uint64_t>(__func__, p, val);
    case VNR_PARAM_INTEGER:
        return double_from_integer<int32_t, int64_t>(__func__, p, val);
    default:
        break;
    }
    RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
    return 0;
}

int VNR_PARAM_set_double(VNR_PARAM *p, double val) {
    if (!p) {
        RAISE_NULL();
        return 0;
    }
    // Reset before the type is known, so a refused record reads 0 rather than the result of an
    // earlier call.
    p->return_size = 0;
    switch (p->data_type) {
    case VNR_PARAM_REAL:
        if (!p->data) {
            p->return_size = 8;
            return 1;
        }
        if (p->data_size == 8) {
            store<double>(p->data, val);
            p->return_size = 8;
            return 1;
        }
        RAISE(CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT);
        return 0;
    case VNR_PARAM_UNSIGNED_INTEGER:
        return double_into_integer<uint32_t, uint64_t>(__func__, p, val);
    case VNR_PARAM_INTEGER:
        return double_into_integer<int32_t, int64_t>(__func__, p, val);
    default:
        break;
    }
    RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
    return 0;
}

// ---- platform-width forms ---------------------------------------------------------

int VNR_PARAM_get_int(const VNR_PARAM *p, int *val) {
    // The width is chosen at compile time. The branch not taken is not instantiated, so the size
    // assertion in get_as does not fire for it.
    if constexpr (sizeof(int) == 4) return get_as(p, val, VNR_PARAM_get_int32);
    else return get_as(p, val, VNR_PARAM_get_int64);
}
int VNR_PARAM_get_uint(const VNR_PARAM *p, unsigned int *val) {
    if constexpr (sizeof(unsigned int) == 4) return get_as(p, val, VNR_PARAM_get_uint32);
    else return get_as(p, val, VNR_PARAM_get_uint64);
}
int VNR_PARAM_get_long(const VNR_PARAM *p, long *val) {
    // long is the type that really varies: 8 bytes on 64-bit Linux, 4 on 64-bit Windows.
    if constexpr (sizeof(long) == 4) return get_as(p, val, VNR_PARAM_get_int32);
    else return get_as(p, val, VNR_PARAM_get_int64);
}
int VNR_PARAM_get_ulong(const VNR_PARAM *p, unsigned long *val) {
    if constexpr (sizeof(unsigned long) == 4) return get_as(p, val, VNR_PARAM_get_uint32);
    else return get_as(p, val, VNR_PARAM_get_uint64);
}
int VNR_PARAM_get_size_t(const VNR_PARAM *p, size_t *val) {
    if constexpr (sizeof(size_t) == 4) return get_as(p, val, VNR_PARAM_get_uint32);
    else return get_as(p, val, VNR_PARAM_get_uint64);
}
int VNR_PARAM_get_time_t(const VNR_PARAM *p, time_t *val) {
    if constexpr (sizeof(time_t) == 4) return get_as(p, val, VNR_PARAM_get_int32);
    else return get_as(p, val, VNR_PARAM_get_int64);
}

int VNR_PARAM_set_int(VNR_PARAM *p, int val) {
    if constexpr (sizeof(int) == 4) return VNR_PARAM_set_int32(p, static_cast<int32_t>(val));
    else return VNR_PARAM_set_int64(p, val);
}
int VNR_PARAM_set_uint(VNR_PARAM *p, unsigned int val) {
    if constexpr (sizeof(unsigned int) == 4) return VNR_PARAM_set_uint32(p, static_cast<uint32_t>(val));
    else return VNR_PARAM_set_uint64(p, val);
}
int VNR_PARAM_set_long(VNR_PARAM *p, long val) {
    if constexpr (sizeof(long) == 4) return VNR_PARAM_set_int32(p, static_cast<int32_t>(val));
    else return VNR_PARAM_set_int64(p, val);
}
int VNR_PARAM_set_ulong(VNR_PARAM *p, unsigned long val) {
    if constexpr (sizeof(unsigned long) == 4) return VNR_PARAM_set_uint32(p, static_cast<uint32_t>(val));
    else return VNR_PARAM_set_uint64(p, val);
}
int VNR_PARAM_set_size_t(VNR_PARAM *p, size_t val) {
    if constexpr (sizeof(size_t) == 4) return VNR_PARAM_set_uint32(p, static_cast<uint32_t>(val));
    else return VNR_PARAM_set_uint64(p, val);
}
int VNR_PARAM_set_time_t(VNR_PARAM *p, time_t val) {
    if constexpr (sizeof(time_t) == 4) return VNR_PARAM_set_int32(p, static_cast<int32_t>(val));
    else return VNR_PARAM_set_int64(p, val);
}

// ---- big numbers ---------------------------------------------------------------------

int VNR_PARAM_get_BN(const VNR_PARAM *p, BIGNUM **val) {
    if (!val || !p || !p->data) {
        RAISE_NULL();
        return 0;
    }
    BIGNUM *b = nullptr;
    // The conversion functions take an int length, so a larger size is refused before the cast
    // could change it.
    if (p->data_size > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_BN_LIB, 0);
    int len = static_cast<int>(p->data_size);
    const auto *data = static_cast<const unsigned char *>(p->data);
    switch (p->data_type) {
    case VNR_PARAM_UNSIGNED_INTEGER:
        b = BN_native2bn(data, len, *val);
        break;
    // The record's type decides how the top bit is read: a single byte 0xFF is 255 in an unsigned
    // record and -1 in a signed one.
    case VNR_PARAM_INTEGER:
        b = BN_signed_native2bn(data, len, *val);
        break;
    default:
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        break;
    }
    if (!b) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_BN_LIB, 0);
    *val = b;
    return 1;
}

int VNR_PARAM_set_BN(VNR_PARAM *p, const BIGNUM *val) {
    if (!p) {
        RAISE_NULL();
        return 0;
    }
    p->return_size = 0;
    if (!val) {
        RAISE_NULL();
        return 0;
    }
    // An unsigned record has no place for the sign, and the bytes alone would read back as the
    // magnitude.
    if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER && BN_is_negative(val)) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    // Rounds bits up to whole bytes: 300 has 9 bits, and (9 + 7) / 8 gives 2.
    size_t bytes = (static_cast<size_t>(BN_num_bits(val)) + 7) / 8;
    // One byte more leaves room for the sign. 255 fills one byte, but a signed 0xFF would read as
    // -1, so 2 bytes are asked for. The extra byte is added regardless of the value, so 127 asks
    // for 2 as well.
    if (p->data_type == VNR_PARAM_INTEGER) ++bytes;
    // Zero has no bits and would need no bytes in an unsigned record, but it still has to be
    // stored as one.
    if (bytes == 0) bytes = 1;
    if (!p->data) {
        p->return_size = bytes;
        return 1;
    }
    if (p->data_size < bytes) {
        // The needed size is reported with the refusal, so the caller can enlarge the buffer and
        // try again.
        p->return_size = bytes;
        RAISE(CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    if (p->data_size > INT_MAX) {
        RAISE(CRYPTO_R_INTEGER_OVERFLOW);
        return 0;
    }
    int size = static_cast<int>(p->data_size);
    auto *data = static_cast<unsigned char *>(p->data);
    switch (p->data_type) {
    case VNR_PARAM_UNSIGNED_INTEGER:
    case VNR_PARAM_INTEGER: {
        // Both forms fill the whole record, not just the bytes needed: 300 in a 4-byte
        // little-endian record becomes 2C 01 00 00. That is why return_size below is data_size and
        // not the minimum.
        int r = p->data_type == VNR_PARAM_INTEGER ? BN_signed_bn2native(val, data, size)
                                                 : BN_bn2nativepad(val, data, size);
        if (r < 0) {
            RAISE(CRYPTO_R_INTEGER_OVERFLOW);
            return 0;
        }
        p->return_size = p->data_size;
        return 1;
    }
    default:
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
}

}  // extern "C"

// ---- text and bytes -----------------------------------------------------------------

namespace {

// Copies out a text or octet record. A null val asks for the length only. A null *val asks for a
// new buffer, which then belongs to the caller. Any other *val must have room for *max_len bytes.
// No NUL is written here; VNR_PARAM_get_utf8_string does that.
int get_string_internal(const VNR_PARAM *p, void **val, size_t *max_len, size_t *used_len, unsigned int type) {
    if (!p || (!val && !used_len)) {
        RAISE_NULL();
        return 0;
    }
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    size_t n = p->data_size;
    // Text gets one byte more for the NUL its caller adds, so 5 bytes of text allocate 6. An empty
    // octet string gets one byte too, so the request is never for zero.
    size_t alloc_size = (type == VNR_PARAM_UTF8_STRING || n == 0) ? n + 1 : n;
    // Written before the data check, so the length is reported even when the record has no data
    // and the call fails.
    if (used_len) *used_len = n;
    if (!p->data) {
        RAISE_NULL();
        return 0;
    }
    if (!val) return 1;
    // The new capacity goes back through max_len. VNR_PARAM_get_utf8_string depends on that to
    // know there is room for the NUL, whatever limit it was called with.
    if (*val == nullptr) {
        void *q = VNR_alloc(alloc_size);
        if (!q) return 0;
        *val = q;
        *max_len = alloc_size;
    }
    if (n > *max_len) {
        RAISE(CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    if (n > 0) memcpy(*val, p->data, n);
    return 1;
}

// p must be non-null; the public setters check that and clear return_size first.
int set_string_internal(VNR_PARAM *p, const void *val, size_t len, unsigned int type) {
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    // Set ahead of the buffer checks, so both a size query and a refusal for lack of room tell the
    // caller the length needed. For text, the NUL is not counted.
    p->return_size = len;
    if (!p->data) return 1;
    if (len > p->data_size) {
        RAISE(CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    if (len > 0) memcpy(p->data, val, len);
    // Text that fills the buffer exactly is stored without a NUL.
    if (type == VNR_PARAM_UTF8_STRING && len < p->data_size) static_cast<char *>(p->data)[len] = '\0';
    return 1;
}

// Reads a pointer out of the caller's pointer variable, which data addresses. No bytes of the text
// or octets are copied, so the result lives as long as what it points at.
int get_ptr_internal(const VNR_PARAM *p, const void **val, size_t *used_len, unsigned int type) {
    // A pointer record without data holds no pointer to read.
    if (!p || !val || !p->data) {
        RAISE_NULL();
        return 0;
    }
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    if (used_len) *used_len = p->data_size;
    *val = load<const void *>(p->data);
    return 1;
}

// Stores the pointer alone, so val must stay valid as long as the record's reader needs it. The
// length goes to return_size while data_size is left alone, so get_ptr_internal keeps reporting
// the size the record was made with.
int set_ptr_internal(VNR_PARAM *p, const void *val, unsigned int type, size_t len) {
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    p->return_size = len;
    if (p->data) store<const void *>(p->data, val);
    return 1;
}

// Hands out the address inside the record itself, without a copy. Text reached this way ends at
// data_size and need not carry a NUL.
int get_string_ptr_internal(const VNR_PARAM *p, const void **val, size_t *used_len, unsigned int type) {
    if (!p || !val) {
        RAISE_NULL();
        return 0;
    }
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    // A text record always points at its text (an octet string may be
    // empty and unplaced).
    if (type == VNR_PARAM_UTF8_STRING && p->data == nullptr) {
        RAISE_NULL();
        return 0;
    }
    if (used_len) *used_len = p->data_size;
    *val = p->data;
    return 1;
}

// Appends the bytes of the octet-string record p and of every later record
// with the same key; counts only without a buffer.
int param_join_into(const VNR_PARAM *p, const char *key, unsigned char *buf, size_t *len) {
    PACKET_WRITER w{};
    int ok = buf ? PACKET_WRITER_init_static(&w, buf, *len, 0) : PACKET_WRITER_init_counting(&w, 0);
    if (!ok) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    // p is a real record, not the closing one, so p + 1 is still inside the array. The search
    // resumes there and passes over records with other keys.
    for (; p != nullptr; p = VNR_PARAM_find_const(p + 1, key)) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
            PACKET_WRITER_discard(&w);
            return 0;
        }
        // Records that are empty or have no data add nothing, but their type has been checked all
        // the same.
        if (p->data && p->data_size > 0 && !PACKET_WRITER_put_bytes(&w, p->data, p->data_size)) {
            PACKET_WRITER_discard(&w);
            return 0;
        }
    }
    if (!PACKET_WRITER_total_written(&w, len) || !PACKET_WRITER_complete(&w)) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    PACKET_WRITER_discard(&w);
    return 1;
}

}  // namespace

extern "C" {

int VNR_PARAM_get_utf8_string(const VNR_PARAM *p, char **val, size_t max_len) {
    // max_len goes by address, because with a null *val the helper allocates and raises it to
    // data_size + 1. The test below then succeeds whatever the caller passed.
    int ret = get_string_internal(p, reinterpret_cast<void **>(val), &max_len, nullptr, VNR_PARAM_UTF8_STRING);
    if (!ret) return 0;
    size_t n = p->data_size;
    if (n < max_len) {
        (*val)[n] = '\0';
        return 1;
    }
    // The text fills the buffer exactly, which is still fine if it carries its own NUL. With a
    // 4-byte buffer, "abc" plus NUL has length 3 and passes, while "abcd" has length 4 and is
    // refused, its bytes already copied.
    size_t l = VELNOR_bounded_strlen(*val, n);
    if (l < max_len) {
        (*val)[l] = '\0';
        return 1;
    }
    RAISE(CRYPTO_R_NO_SPACE_FOR_TERMINATING_NULL);
    return 0;
}

// With a null val and a non-null used_len this is a length query, and max_len is not consulted.
int VNR_PARAM_get_octet_string(const VNR_PARAM *p, void **val, size_t max_len, size_t *used_len) {
    return get_string_internal(p, val, &max_len, used_len, VNR_PARAM_OCTET_STRING);
}

int VNR_PARAM_set_utf8_string(VNR_PARAM *p, const char *val) {
    if (!p) {
        RAISE_NULL();
        return 0;
    }
    p->return_size = 0;
    // Checked before strlen, which cannot take a null pointer. return_size has been cleared by
    // then and stays 0.
    if (!val) {
        RAISE_NULL();
        return 0;
    }
    return set_string_internal(p, val, strlen(val), VNR_PARAM_UTF8_STRING);
}

int VNR_PARAM_set_octet_string(VNR_PARAM *p, const void *val, size_t len) {
    if (!p) {
        RAISE_NULL();
        return 0;
    }
    p->return_size = 0;
    // A null val is refused even with len 0, so an empty string needs some non-null pointer.
    if (!val) {
        RAISE_NULL();
        return 0;
    }
    return set_string_internal(p, val, len, VNR_PARAM_OCTET_STRING);
}

int VNR_PARAM_get_utf8_ptr(const VNR_PARAM *p, const char **val) {
    return get_ptr_internal(p, reinterpret_cast<const void **>(val), nullptr, VNR_PARAM_UTF8_PTR);
}

int VNR_PARAM_get_octet_ptr(const VNR_PARAM *p, const void **val, size_t *used_len) {
    return get_ptr_internal(p, val, used_len, VNR_PARAM_OCTET_PTR);
}

int VNR_PARAM_set_utf8_ptr(VNR_PARAM *p, const char *val) {
    if (!p) {
        RAISE_NULL();
        return 0;
    }
    p->return_size = 0;
    // Null is a legal value for a pointer record and is stored with length 0, unlike in
    // VNR_PARAM_set_utf8_string, which refuses it.
    return set_ptr_internal(p, val, VNR_PARAM_UTF8_PTR, val ? strlen(val) : 0);
}

int VNR_PARAM_set_octet_ptr(VNR_PARAM *p, const void *val, size_t used_len) {
    if (!p) {
        RAISE_NULL();
        return 0;
    }
    p->return_size = 0;
    return set_ptr_internal(p, val, VNR_PARAM_OCTET_PTR, used_len);
}

int VNR_PARAM_get_utf8_string_ptr(const VNR_PARAM *p, const char **val) {
    // The pointer form is tried quietly; only the in-buffer form reports.
    // A record of another type would only raise and unwind: it goes to the
    // in-buffer form at once (the decoding chain reads its texts so).
    if (p && p->data_type == VNR_PARAM_UTF8_PTR) {
        // The mark lets the errors of this attempt be dropped without touching entries raised
        // earlier.
        ERR_place_mark();
        int rv = get_ptr_internal(p, reinterpret_cast<const void **>(val), nullptr, VNR_PARAM_UTF8_PTR);
        ERR_unwind_to_mark();
        if (rv) return 1;
    }
    return get_string_ptr_internal(p, reinterpret_cast<const void **>(val), nullptr, VNR_PARAM_UTF8_STRING);
}

// Accepts both ways a record can present octets: through a pointer variable or in its own buffer.
// In both cases *val refers to existing bytes that the caller must not free.
int VNR_PARAM_get_octet_string_ptr(const VNR_PARAM *p, const void **val, size_t *used_len) {
    if (p && p->data_type == VNR_PARAM_OCTET_PTR) {
        ERR_place_mark();
        int rv = get_ptr_internal(p, val, used_len, VNR_PARAM_OCTET_PTR);
        ERR_unwind_to_mark();
        // If the attempt failed, its errors are gone by now, and the call below raises the one the
        // caller will see.
        if (rv) return 1;
    }
    return get_string_ptr_internal(p, val, used_len, VNR_PARAM_OCTET_STRING);
}

}  // extern "C"

// ---- octet strings for the providers ----------------------------------------------

int vnr_param_copy_octets(const VNR_PARAM *params, const char *key, unsigned char **out, size_t *out_len) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, key);
    if (!p) return -1;
    void *res = nullptr;
    size_t capacity = 0, len = 0;
    // An empty record skips the copy, so *out ends as null with length 0 and the old octets are
    // still released.
    if (p->data && p->data_size > 0) {
        // res is null and capacity 0, which makes the helper allocate a buffer of the right size.
        if (!get_string_internal(p, &res, &capacity, &len, VNR_PARAM_OCTET_STRING)) {
            VNR_free(res);
            return 0;
        }
    }
    // The old octets are wiped and freed only after the new copy exists, so a failure above leaves
    // the caller's buffer and length as they were.
    VNR_clear_free(*out, *out_len);
    *out = static_cast<unsigned char *>(res);
    *out_len = len;
    return 1;
}

// Joins the records that share the key, in array order: lengths 3, 0 and 5 give one buffer of 8.
// The results -1, 0 and 1 mean the same as in vnr_param_copy_octets.
int vnr_param_join_octets(const VNR_PARAM *params, const char *key, unsigned char **out, size_t *out_len,
                          size_t cap) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, key);
    if (!p) return -1;
    size_t total = 0;
    // The counting pass also checks the types, so a wrong record is found before anything is
    // allocated.
    if (!param_join_into(p, key, nullptr, &total)) return 0;
    // A cap of 0 means no limit. The test comes before the allocation, so an oversized total costs
    // no memory.
    if (cap > 0 && total > cap) return 0;
    unsigned char *res;
    if (total == 0) {
        // An empty result still gets a one-byte buffer, so *out is non-null with length 0. A
        // caller can tell a key present but empty from no buffer, which vnr_param_copy_octets does
        // not offer.
        res = static_cast<unsigned char *>(VNR_zalloc(1));
        if (!res) return 0;
    } else {
        res = static_cast<unsigned char *>(VNR_alloc(total));
        if (!res) return 0;
        // A separate variable, because the second pass takes the capacity through it and
        // overwrites it with its own total.
        size_t filled = total;
        if (!param_join_into(p, key, res, &filled)) {
            // The buffer may already hold some of the octets, so it is wiped as well as freed.
            VNR_clear_free(res, total);
            return 0;
        }
    }
    VNR_clear_free(*out, *out_len);
    *out = res;
    *out_len = total;
    return 1;
}

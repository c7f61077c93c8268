// Typed parameter records: lookup, makers, the converting accessors with
// their refusals, big numbers, text and bytes, and the provider helpers.

#include "test_helpers.h"

#include "dravik/err.h"
#include "dravik/params.h"
#include "dravik/bn.h"
#include "internal/params.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Decides once how expected integers are laid out, so the test values can be written in reading
// order.
constexpr bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// An integer given most significant byte first, in the platform's order.
Bytes native(Bytes be) {
    if (kLittle) std::reverse(be.begin(), be.end());
    return be;
}

constexpr int kNull = ERR_R_PASSED_NULL_PARAMETER;
// Expected as the second reason in the BigNumbers test, queued after the incompatible-type one
// when VNR_PARAM_get_BN is given a text record.
constexpr int kBnLib = 0x80003;

class ParamsTest : public QueueClearedTest {
protected:
    // The reasons on the queue, oldest first, all in the common library;
    // the queue is emptied.
    std::vector<int> reasons() {
        // Codes are taken until 0 comes back, which marks an empty queue. Each call therefore
        // consumes what it reports, and a test that wants the function name of an entry has to
        // peek before checking the reason.
        std::vector<int> out;
        for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) {
            // The bits from 23 upwards carry the library number, the 23 below them the reason.
            EXPECT_EQ(15u, c >> 23);
            out.push_back(static_cast<int>(c & 0x7FFFFF));
        }
        return out;
    }
    ::testing::AssertionResult refused_with(int reason) {
        // Exactly one entry is required, so a helper that queues a second reason on its way out
        // fails the check. The queue is empty afterwards whatever the outcome.
        std::vector<int> r = reasons();
        if (r.size() == 1 && r[0] == reason) return ::testing::AssertionSuccess();
        auto f = ::testing::AssertionFailure() << "expected one entry with reason " << reason << ", got";
        for (int x : r) f << " " << x;
        return f;
    }
    ::testing::AssertionResult no_error() {
        // This drains the queue too, so unexpected entries are reported once and do not spill over
        // into the next check.
        std::vector<int> r = reasons();
        if (r.empty()) return ::testing::AssertionSuccess();
        auto f = ::testing::AssertionFailure() << "unexpected entries:";
        for (int x : r) f << " " << x;
        return f;
    }
};

// Pairs any type with any size, including mismatches the makers do not produce, such as a 4-byte
// real or an integer without data. The record keeps the caller's pointer, so the buffer has to
// outlive it.
VNR_PARAM record(unsigned int type, void *data, size_t size) {
    VNR_PARAM p{"k", type, data, size, VNR_PARAM_UNSET};
    return p;
}

TEST_F(ParamsTest, FindAndSetState) {
    int a = 1, b = 2;
    // "x" appears twice, and the lookup is expected to give the first one. The different case in
    // "X" finds nothing.
    VNR_PARAM params[] = {VNR_PARAM_make_int("x", &a), VNR_PARAM_make_int("x", &b), VNR_PARAM_make_int("y", &b),
                          VNR_PARAM_make_end()};
    EXPECT_EQ(&params[0], VNR_PARAM_find(params, "x"));
    EXPECT_EQ(&params[2], VNR_PARAM_find_const(params, "y"));
    EXPECT_EQ(nullptr, VNR_PARAM_find(params, "X"));
    EXPECT_EQ(nullptr, VNR_PARAM_find(params, nullptr));
    EXPECT_EQ(nullptr, VNR_PARAM_find(nullptr, "x"));

    // A fresh record carries VNR_PARAM_UNSET in return_size. A setter replaces it with a real
    // size, and that difference is what "was set" means here.
    EXPECT_FALSE(VNR_PARAM_was_set(&params[0]));
    EXPECT_FALSE(VNR_PARAM_was_set(nullptr));
    EXPECT_TRUE(VNR_PARAM_set_int(&params[0], 5));
    EXPECT_TRUE(VNR_PARAM_was_set(&params[0]));
    VNR_PARAM_mark_all_unset(params);
    VNR_PARAM_mark_all_unset(nullptr);
    EXPECT_FALSE(VNR_PARAM_was_set(&params[0]));
    EXPECT_EQ(0u, params[3].return_size);  // the terminator is left alone
}

TEST_F(ParamsTest, Makers) {
    // These stay uninitialised on purpose of the checks: the makers note the address and the size
    // and have no need to read the value.
    long l;
    size_t z;
    char text[] = "hello";
    VNR_PARAM p = VNR_PARAM_make_long("l", &l);
    EXPECT_EQ(VNR_PARAM_INTEGER, p.data_type);
    EXPECT_EQ(sizeof(long), p.data_size);
    EXPECT_EQ(VNR_PARAM_UNSET, p.return_size);
    p = VNR_PARAM_make_size_t("z", &z);
    EXPECT_EQ(VNR_PARAM_UNSIGNED_INTEGER, p.data_type);
    EXPECT_EQ(sizeof(size_t), p.data_size);
    p = VNR_PARAM_make_utf8_string("t", text, 0);  // size from the text
    EXPECT_EQ(5u, p.data_size);
    // With no text there is nothing to measure, so the size stays 0 and the null pointer is not
    // followed.
    p = VNR_PARAM_make_utf8_string("t", nullptr, 0);
    EXPECT_EQ(0u, p.data_size);
    p = VNR_PARAM_make_end();
    EXPECT_EQ(nullptr, p.key);
    EXPECT_EQ(0u, p.data_type);
    EXPECT_EQ(nullptr, p.data);
    EXPECT_EQ(0u, p.data_size);
    EXPECT_EQ(0u, p.return_size);
}

// Every setter given a record without data reports the size it needs.
TEST_F(ParamsTest, SizeQueries) {
    // The needed size follows the value's type, except that a real record asks for 8 because
    // integers are stored there as a double. The lambdas capture nothing, so they convert to plain
    // function pointers.
    const struct {
        unsigned int type;
        int (*set)(VNR_PARAM *);
        size_t need;
    } cases[] = {
        {VNR_PARAM_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_int32(p, -1); }, 4},
        {VNR_PARAM_UNSIGNED_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_int32(p, 1); }, 4},
        {VNR_PARAM_REAL, [](VNR_PARAM *p) { return VNR_PARAM_set_int32(p, 1); }, 8},
        {VNR_PARAM_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_uint32(p, 1); }, 4},
        {VNR_PARAM_UNSIGNED_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_uint32(p, 1); }, 4},
        {VNR_PARAM_REAL, [](VNR_PARAM *p) { return VNR_PARAM_set_uint32(p, 1); }, 8},
        {VNR_PARAM_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_int64(p, 1); }, 8},
        {VNR_PARAM_UNSIGNED_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_uint64(p, 1); }, 8},
        {VNR_PARAM_REAL, [](VNR_PARAM *p) { return VNR_PARAM_set_int64(p, 1); }, 8},
        {VNR_PARAM_INTEGER, [](VNR_PARAM *p) { return VNR_PARAM_set_double(p, 1.0); }, 8},
        {VNR_PARAM_UTF8_STRING, [](VNR_PARAM *p) { return VNR_PARAM_set_utf8_string(p, "abc"); }, 3},
        {VNR_PARAM_OCTET_STRING, [](VNR_PARAM *p) { return VNR_PARAM_set_octet_string(p, "ab", 2); }, 2},
        {VNR_PARAM_UTF8_PTR, [](VNR_PARAM *p) { return VNR_PARAM_set_utf8_ptr(p, "abcd"); }, 4},
        {VNR_PARAM_OCTET_PTR, [](VNR_PARAM *p) { return VNR_PARAM_set_octet_ptr(p, "x", 9); }, 9},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The record claims 4 bytes but has no data. The claimed size must not influence the
        // answer: a 64-bit setter still reports 8, and the call succeeds without an error.
        VNR_PARAM p = record(cases[i].type, nullptr, 4);
        EXPECT_TRUE(cases[i].set(&p));
        EXPECT_EQ(cases[i].need, p.return_size);
        EXPECT_TRUE(no_error());
    }
}

TEST_F(ParamsTest, IntegersOfOtherWidths) {
    uint8_t two[2] = {0, 0};
    VNR_PARAM p = record(VNR_PARAM_INTEGER, two, 2);
    // Narrowing works because the bytes cut off are mere sign extension: -1 is 0xFF in every byte,
    // so two of them still read as -1.
    ASSERT_TRUE(VNR_PARAM_set_int32(&p, -1));
    EXPECT_EQ(0xFF, two[0]);
    EXPECT_EQ(0xFF, two[1]);
    EXPECT_EQ(2u, p.return_size);

    uint8_t one = 0x11;
    p = record(VNR_PARAM_INTEGER, &one, 1);
    EXPECT_FALSE(VNR_PARAM_set_int32(&p, 200));  // C8 would read as negative
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    EXPECT_EQ(0x11, one);
    EXPECT_EQ(4u, p.return_size);  // the value's own size after a failed generic store
    p = record(VNR_PARAM_UNSIGNED_INTEGER, &one, 1);
    // The same 200 fits an unsigned byte, since there the top bit is not a sign.
    ASSERT_TRUE(VNR_PARAM_set_int32(&p, 200));
    EXPECT_EQ(0xC8, one);
    EXPECT_EQ(1u, p.return_size);

    // 16-byte records.
    uint8_t wide[16];
    // This is -5 in two's complement over 16 bytes. The upper bytes are pure sign fill, so the
    // value narrows to 32 and 64 bits without loss.
    Bytes minus5 = native({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB});
    std::memcpy(wide, minus5.data(), 16);
    p = record(VNR_PARAM_INTEGER, wide, 16);
    int32_t i32 = 0;
    ASSERT_TRUE(VNR_PARAM_get_int32(&p, &i32));
    EXPECT_EQ(-5, i32);
    int64_t i64 = 0;
    ASSERT_TRUE(VNR_PARAM_get_int64(&p, &i64));
    EXPECT_EQ(-5, i64);
    uint32_t u32 = 7;
    EXPECT_FALSE(VNR_PARAM_get_uint32(&p, &u32));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED));
    // A refused read leaves the caller's variable as it was.
    EXPECT_EQ(7u, u32);

    // The byte 0x80 stands fourth from the end, which makes the value 2^31: one more than
    // INT32_MAX, but within uint32_t. The signed read is refused and the unsigned one succeeds on
    // the same bytes.
    Bytes two31 = native({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0});
    std::memcpy(wide, two31.data(), 16);
    p = record(VNR_PARAM_UNSIGNED_INTEGER, wide, 16);
    EXPECT_FALSE(VNR_PARAM_get_int32(&p, &i32));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    const char *func = nullptr;
    ASSERT_TRUE(VNR_PARAM_get_uint32(&p, &u32));
    EXPECT_EQ(0x80000000u, u32);

    // A storing round trip through 16 bytes keeps the sign.
    p = record(VNR_PARAM_INTEGER, wide, 16);
    // The buffer still holds the bytes of the previous value, so the store has to fill the upper
    // eight with the sign as well, or the number read back would differ.
    ASSERT_TRUE(VNR_PARAM_set_int64(&p, INT64_MIN));
    EXPECT_EQ(16u, p.return_size);
    ASSERT_TRUE(VNR_PARAM_get_int64(&p, &i64));
    EXPECT_EQ(INT64_MIN, i64);
    EXPECT_FALSE(VNR_PARAM_get_int32(&p, &i32));
    // The function name has to be fetched before refused_with, which empties the queue.
    ERR_peek_oldest_code_function(&func);
    EXPECT_STREQ("copy_integer", func);  // the step that refused
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));

    // 3-byte unsigned into 64 bits; a generic store of a negative value into
    // an unsigned record is refused.
    uint8_t three[3];
    // Three bytes match no native integer, so the read has to widen them with zeros: 0x123456.
    Bytes v = native({0x12, 0x34, 0x56});
    std::memcpy(three, v.data(), 3);
    p = record(VNR_PARAM_UNSIGNED_INTEGER, three, 3);
    uint64_t u64 = 0;
    ASSERT_TRUE(VNR_PARAM_get_uint64(&p, &u64));
    EXPECT_EQ(0x123456u, u64);
    EXPECT_FALSE(VNR_PARAM_set_int64(&p, -1));
    // A negative value for an unsigned record is reported as an incompatible type, not as a value
    // that is too large.
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
}

TEST_F(ParamsTest, FourAndEightByteConversions) {
    int32_t s4 = 0;
    int64_t s8 = 0;
    uint32_t u4 = 0;
    uint64_t u8 = 0;
    // Each record refers to its variable for the whole test, so assigning s4, s8, u4 or u8 later
    // changes what the getters read.
    VNR_PARAM ps4 = VNR_PARAM_make_int32("a", &s4), ps8 = VNR_PARAM_make_int64("b", &s8);
    VNR_PARAM pu4 = VNR_PARAM_make_uint32("c", &u4), pu8 = VNR_PARAM_make_uint64("d", &u8);

    // 2147483648 is 2^31, one above INT32_MAX. The 8-byte signed record takes the same value just
    // below.
    EXPECT_FALSE(VNR_PARAM_set_uint32(&ps4, 2147483648u));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    EXPECT_EQ(4u, ps4.return_size);
    ASSERT_TRUE(VNR_PARAM_set_uint32(&ps8, 2147483648u));
    EXPECT_EQ(8u, ps8.return_size);
    EXPECT_EQ(2147483648, s8);
    EXPECT_FALSE(VNR_PARAM_set_int32(&pu4, -1));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    ASSERT_TRUE(VNR_PARAM_set_int32(&pu8, 5));
    EXPECT_EQ(5u, u8);
    EXPECT_FALSE(VNR_PARAM_set_int64(&ps4, INT64_C(1) << 31));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    // After this refusal return_size is 0, whereas the refused uint32_t store above left 4. So
    // return_size is no uniform sign of success; the return value is.
    EXPECT_EQ(0u, ps4.return_size);
    // A signed 64-bit argument may go into an unsigned 32-bit record as long as it lies between 0
    // and UINT32_MAX; this is the upper edge.
    ASSERT_TRUE(VNR_PARAM_set_int64(&pu4, UINT32_MAX));
    EXPECT_EQ(UINT32_MAX, u4);
    // 2^63 is one above INT64_MAX. Equal widths are not enough, the sign bit has to stay free.
    EXPECT_FALSE(VNR_PARAM_set_uint64(&ps8, UINT64_C(1) << 63));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));

    int32_t i32 = 0;
    uint32_t v32 = 0;
    int64_t i64 = 0;
    uint64_t v64 = 0;
    s8 = INT64_C(1) << 31;
    EXPECT_FALSE(VNR_PARAM_get_int32(&ps8, &i32));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    // A negative value read as unsigned gets its own reason, distinct from the one for 2^32 below,
    // which is merely too large.
    s8 = -1;
    EXPECT_FALSE(VNR_PARAM_get_uint32(&ps8, &v32));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED));
    s8 = INT64_C(1) << 32;
    EXPECT_FALSE(VNR_PARAM_get_uint32(&ps8, &v32));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    u8 = UINT64_C(1) << 63;
    EXPECT_FALSE(VNR_PARAM_get_int64(&pu8, &i64));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    s4 = -1;
    EXPECT_FALSE(VNR_PARAM_get_uint64(&ps4, &v64));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED));
    // Widening a signed value extends the sign, so -1 stays -1.
    ASSERT_TRUE(VNR_PARAM_get_int64(&ps4, &i64));
    EXPECT_EQ(-1, i64);
    u4 = 0x80000000u;
    EXPECT_FALSE(VNR_PARAM_get_int32(&pu4, &i32));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    ASSERT_TRUE(VNR_PARAM_get_int64(&pu4, &i64));
    // An unsigned value widens with zeros: 0x80000000 arrives as a positive 2147483648 although
    // its top bit is set.
    EXPECT_EQ(0x80000000, i64);
}

TEST_F(ParamsTest, RealConversions) {
    double d = 0;
    VNR_PARAM pd = VNR_PARAM_make_double("r", &d);
    // A double has 53 significant bits, so 2^53 - 1 is the largest magnitude the conversion
    // accepts. From 2^53 on, neighbouring integers can share one double, and the store is refused
    // in both signs.
    ASSERT_TRUE(VNR_PARAM_set_uint64(&pd, (UINT64_C(1) << 53) - 1));
    EXPECT_EQ(9007199254740991.0, d);
    EXPECT_FALSE(VNR_PARAM_set_uint64(&pd, UINT64_C(1) << 53));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
    EXPECT_FALSE(VNR_PARAM_set_int64(&pd, -(INT64_C(1) << 53)));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));

    int64_t s8 = -((INT64_C(1) << 53) - 1);
    VNR_PARAM ps8 = VNR_PARAM_make_int64("s", &s8);
    double out = 0;
    ASSERT_TRUE(VNR_PARAM_get_double(&ps8, &out));
    EXPECT_EQ(-9007199254740991.0, out);
    // The getter keeps the same limit as the setter: magnitudes up to 2^53 - 1 pass, and this one
    // is just past it.
    s8 = -(INT64_C(1) << 53);
    EXPECT_FALSE(VNR_PARAM_get_double(&ps8, &out));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));

    // A 32-bit read needs a whole number in range. 2147483647.5 lies between INT32_MAX and 2^31
    // and must not be rounded into range, and NAN compares false with everything, so a range test
    // has to be written to reject it. Fractions share the too-large reason here.
    const struct {
        double x;
        bool ok;
        int32_t value;
        int reason;
    } to_int32[] = {
        {3.0, true, 3, 0},
        {-2147483648.0, true, INT32_MIN, 0},
        {2147483647.5, false, 0, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION},
        {2147483648.0, false, 0, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION},
        {0.5, false, 0, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION},
        {NAN, false, 0, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION},
    };
    for (const auto &c : to_int32) {
        SCOPED_TRACE(c.x);
        d = c.x;
        // A recognisable start value shows that a refused read does not write to the output.
        int32_t v = 77;
        EXPECT_EQ(c.ok, VNR_PARAM_get_int32(&pd, &v) == 1);
        if (c.ok) {
            EXPECT_EQ(c.value, v);
            EXPECT_TRUE(no_error());
        } else {
            EXPECT_EQ(77, v);
            EXPECT_TRUE(refused_with(c.reason));
        }
    }
    d = -1.0;
    uint32_t u = 0;
    EXPECT_FALSE(VNR_PARAM_get_uint32(&pd, &u));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
    // INT64_MAX has no exact double and converts to 2^63, so a simple "not greater than INT64_MAX"
    // test in doubles would let this value through. It has to be refused as signed, while the
    // unsigned read accepts it.
    d = 9223372036854775808.0;  // 2^63
    int64_t i64 = 0;
    EXPECT_FALSE(VNR_PARAM_get_int64(&pd, &i64));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
    uint64_t u64 = 0;
    ASSERT_TRUE(VNR_PARAM_get_uint64(&pd, &u64));
    EXPECT_EQ(UINT64_C(1) << 63, u64);
    // The same rounding applies to UINT64_MAX, which becomes 2^64 as a double; this value is the
    // first one outside the unsigned range.
    d = 18446744073709551616.0;  // 2^64
    EXPECT_FALSE(VNR_PARAM_get_uint64(&pd, &u64));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));

    // Reals into integer records.
    int32_t s4 = 0;
    uint32_t u4 = 0;
    VNR_PARAM ps4 = VNR_PARAM_make_int32("a", &s4), pu4 = VNR_PARAM_make_uint32("b", &u4);
    ASSERT_TRUE(VNR_PARAM_set_double(&ps4, -1.0));
    EXPECT_EQ(-1, s4);
    EXPECT_EQ(4u, ps4.return_size);
    // On the storing side a fraction is reported as not exactly representable and a whole number
    // out of range as too large. The 32-bit getter above uses the too-large reason for both.
    EXPECT_FALSE(VNR_PARAM_set_double(&ps4, 1.5));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
    EXPECT_FALSE(VNR_PARAM_set_double(&ps4, 2147483648.0));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    EXPECT_FALSE(VNR_PARAM_set_double(&pu4, 4294967296.0));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
    // For an unsigned record a negative real counts as not representable, the same reason as for
    // NAN and not the one for 2^32.
    EXPECT_FALSE(VNR_PARAM_set_double(&pu4, -1.0));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
    EXPECT_FALSE(VNR_PARAM_set_double(&pu4, NAN));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
    // 4294967295 is the top of the unsigned range and is exact as a double, so it marks the
    // accepted edge next to the refused 2^32.
    ASSERT_TRUE(VNR_PARAM_set_double(&pu4, 4294967295.0));
    EXPECT_EQ(UINT32_MAX, u4);
}

TEST_F(ParamsTest, IncompatibleTypesAndSizes) {
    char text[4] = "abc";
    uint8_t two[2] = {};
    float f = 0;
    int32_t v = 0;
    double d = 0;
    VNR_PARAM ps = record(VNR_PARAM_UTF8_STRING, text, 4);
    EXPECT_FALSE(VNR_PARAM_set_int32(&ps, 1));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    EXPECT_FALSE(VNR_PARAM_get_int32(&ps, &v));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    // Integers pass through odd widths elsewhere, but a conversion between a double and a 2-byte
    // integer is refused as an incompatible type in both directions.
    VNR_PARAM p2 = record(VNR_PARAM_INTEGER, two, 2);
    EXPECT_FALSE(VNR_PARAM_get_double(&p2, &d));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    EXPECT_FALSE(VNR_PARAM_set_double(&p2, 1.0));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    // The record is a real, so the type matches, but its 4-byte width is not supported. The reason
    // therefore names the format and not the type.
    VNR_PARAM pf = record(VNR_PARAM_REAL, &f, 4);
    EXPECT_FALSE(VNR_PARAM_get_double(&pf, &d));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT));
    EXPECT_FALSE(VNR_PARAM_set_int32(&pf, 1));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT));
    // Even though the store failed, return_size tells the caller that a real record needs 8 bytes.
    EXPECT_EQ(8u, pf.return_size);
    // A generic path over a non-integer type names that.
    VNR_PARAM po = record(VNR_PARAM_OCTET_STRING, two, 2);
    EXPECT_FALSE(VNR_PARAM_set_int64(&po, 1));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
}

TEST_F(ParamsTest, NullArguments) {
    int32_t v = 0;
    // Without data a setter answers with a size, but a getter has nothing to read and reports a
    // null argument.
    VNR_PARAM none = record(VNR_PARAM_INTEGER, nullptr, 4);
    VNR_PARAM p = VNR_PARAM_make_int32("a", &v);
    EXPECT_FALSE(VNR_PARAM_get_int32(nullptr, &v));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_FALSE(VNR_PARAM_get_int32(&p, nullptr));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_FALSE(VNR_PARAM_get_int32(&none, &v));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_FALSE(VNR_PARAM_set_uint64(nullptr, 1));
    EXPECT_TRUE(refused_with(kNull));
    // The record is an integer, yet the reason is the null argument: the text pointer is checked
    // before the type.
    EXPECT_FALSE(VNR_PARAM_set_utf8_string(&p, nullptr));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_EQ(0u, p.return_size);
    EXPECT_FALSE(VNR_PARAM_get_long(&p, nullptr));
    const char *func = nullptr;
    ERR_peek_oldest_code_function(&func);
    // The long form hands over to the function of the platform's width, so the error names that
    // function and not VNR_PARAM_get_long. Which one it is depends on whether long has 4 or 8
    // bytes.
    EXPECT_STREQ(sizeof(long) == 4 ? "VNR_PARAM_get_int32" : "VNR_PARAM_get_int64", func);
    EXPECT_TRUE(refused_with(kNull));
}

TEST_F(ParamsTest, PlatformWidthForms) {
    long l = 0;
    unsigned long ul = 0;
    size_t z = 0;
    time_t t = 0;
    VNR_PARAM pl = VNR_PARAM_make_long("l", &l), pul = VNR_PARAM_make_ulong("u", &ul);
    VNR_PARAM pz = VNR_PARAM_make_size_t("z", &z), pt = VNR_PARAM_make_time_t("t", &t);
    // The extreme values would be altered by any detour through a narrower type, or through one of
    // the other signedness.
    ASSERT_TRUE(VNR_PARAM_set_long(&pl, LONG_MIN));
    EXPECT_EQ(LONG_MIN, l);
    EXPECT_EQ(sizeof(long), pl.return_size);
    ASSERT_TRUE(VNR_PARAM_set_ulong(&pul, ULONG_MAX));
    ASSERT_TRUE(VNR_PARAM_set_size_t(&pz, SIZE_MAX));
    ASSERT_TRUE(VNR_PARAM_set_time_t(&pt, -1));
    long lo = 0;
    unsigned long ulo = 0;
    size_t zo = 0;
    time_t to = 0;
    int io = 0;
    ASSERT_TRUE(VNR_PARAM_get_long(&pl, &lo));
    ASSERT_TRUE(VNR_PARAM_get_ulong(&pul, &ulo));
    ASSERT_TRUE(VNR_PARAM_get_size_t(&pz, &zo));
    ASSERT_TRUE(VNR_PARAM_get_time_t(&pt, &to));
    EXPECT_EQ(LONG_MIN, lo);
    EXPECT_EQ(ULONG_MAX, ulo);
    EXPECT_EQ(SIZE_MAX, zo);
    EXPECT_EQ(static_cast<time_t>(-1), to);
    // An int reads a long only when the value fits.
    ASSERT_TRUE(VNR_PARAM_set_long(&pl, -7));
    // Here the record may be wider than the int. The read succeeds because -7 fits, not because
    // the types agree.
    ASSERT_TRUE(VNR_PARAM_get_int(&pl, &io));
    EXPECT_EQ(-7, io);
    unsigned int uo = 0;
    // UINT_MAX is the largest value an unsigned int can take back from a size_t record, so it
    // tests the accepted edge.
    ASSERT_TRUE(VNR_PARAM_set_size_t(&pz, UINT_MAX));
    ASSERT_TRUE(VNR_PARAM_get_uint(&pz, &uo));
    EXPECT_EQ(UINT_MAX, uo);
}

TEST_F(ParamsTest, Text) {
    char buf[8];
    // The record claims 3 of the 8 bytes. The rest, filled with 'x', shows whether the setter
    // writes past the claimed size.
    VNR_PARAM p = record(VNR_PARAM_UTF8_STRING, buf, 3);
    std::memset(buf, 'x', sizeof(buf));
    ASSERT_TRUE(VNR_PARAM_set_utf8_string(&p, "abc"));
    EXPECT_EQ(0, std::memcmp(buf, "abcx", 4));  // fills the record: no NUL
    EXPECT_EQ(3u, p.return_size);
    // With one byte to spare the setter adds a NUL. A reader can therefore count on a terminator
    // only when return_size is smaller than data_size.
    p.data_size = 4;
    ASSERT_TRUE(VNR_PARAM_set_utf8_string(&p, "abc"));
    EXPECT_EQ(0, std::memcmp(buf, "abc\0", 4));
    p.data_size = 2;
    EXPECT_FALSE(VNR_PARAM_set_utf8_string(&p, "abc"));
    EXPECT_TRUE(refused_with(CRYPTO_R_TOO_SMALL_BUFFER));
    // The refused store still reports the 3 bytes it needs, so a caller can enlarge the buffer and
    // try again.
    EXPECT_EQ(3u, p.return_size);

    char rec[3] = {'a', 'b', 'c'};
    VNR_PARAM r = record(VNR_PARAM_UTF8_STRING, rec, 3);
    char out[3];
    char *o = out;
    // The three characters fit the output but their terminator does not. The reason differs from
    // the one for an output smaller than the text, which is tested further down with 2 bytes.
    EXPECT_FALSE(VNR_PARAM_get_utf8_string(&r, &o, sizeof(out)));
    EXPECT_TRUE(refused_with(CRYPTO_R_NO_SPACE_FOR_TERMINATING_NULL));
    // A NUL inside the record ends the text early, so "ab" and its terminator now fit the same
    // 3-byte output.
    rec[2] = '\0';
    ASSERT_TRUE(VNR_PARAM_get_utf8_string(&r, &o, sizeof(out)));
    EXPECT_STREQ("ab", out);
    char *alloc = nullptr;
    // The third letter is restored so that the allocating read starts from text without a NUL and
    // has to supply one.
    rec[2] = 'c';
    ASSERT_TRUE(VNR_PARAM_get_utf8_string(&r, &alloc, 0));  // allocates room for the NUL
    EXPECT_STREQ("abc", alloc);
    CRYPTO_dealloc(alloc, __FILE__, __LINE__);
    char small[2];
    // o still points at out, so it is aimed at the smaller buffer; a null pointer here would ask
    // for an allocation instead.
    o = small;
    EXPECT_FALSE(VNR_PARAM_get_utf8_string(&r, &o, sizeof(small)));
    EXPECT_TRUE(refused_with(CRYPTO_R_TOO_SMALL_BUFFER));
}

TEST_F(ParamsTest, Octets) {
    unsigned char empty_buf[1];
    VNR_PARAM e = record(VNR_PARAM_OCTET_STRING, empty_buf, 0);
    void *got = nullptr;
    // The start value differs from the expected 0, so the check below proves that the length was
    // written.
    size_t used = 99;
    ASSERT_TRUE(VNR_PARAM_get_octet_string(&e, &got, 0, &used));
    // An empty value still yields a non-null pointer, which the caller has to free like any other.
    EXPECT_NE(nullptr, got);  // one byte allocated
    EXPECT_EQ(0u, used);
    CRYPTO_dealloc(got, __FILE__, __LINE__);

    unsigned char data[4] = {1, 2, 0, 4};
    VNR_PARAM p = record(VNR_PARAM_OCTET_STRING, data, 4);
    used = 0;
    // With no output pointer the call only reports the length, which lets a caller size a buffer
    // first.
    ASSERT_TRUE(VNR_PARAM_get_octet_string(&p, nullptr, 0, &used));  // length query
    EXPECT_EQ(4u, used);
    unsigned char out[4];
    void *o = out;
    ASSERT_TRUE(VNR_PARAM_get_octet_string(&p, &o, sizeof(out), &used));
    EXPECT_EQ(0, std::memcmp(out, data, 4));
    o = out;
    // Bytes are not cut to fit: 4 bytes into a space of 3 is an error.
    EXPECT_FALSE(VNR_PARAM_get_octet_string(&p, &o, 3, &used));
    EXPECT_TRUE(refused_with(CRYPTO_R_TOO_SMALL_BUFFER));

    ASSERT_TRUE(VNR_PARAM_set_octet_string(&p, "\xAA\xBB", 2));
    EXPECT_EQ(2u, p.return_size);
    EXPECT_EQ(0xBB, data[1]);
    EXPECT_EQ(0, data[2]);  // no terminator for bytes
    EXPECT_FALSE(VNR_PARAM_set_octet_string(&p, nullptr, 2));
    EXPECT_TRUE(refused_with(kNull));
}

TEST_F(ParamsTest, Pointers) {
    const char *text_ptr = nullptr;
    // The record refers to text_ptr itself. Setting it stores an address in that variable and
    // copies no characters, so the text has to live on elsewhere.
    VNR_PARAM up = VNR_PARAM_make_utf8_ptr("u", const_cast<char **>(&text_ptr), 0);
    ASSERT_TRUE(VNR_PARAM_set_utf8_ptr(&up, "hello"));
    EXPECT_EQ(5u, up.return_size);
    const char *got = nullptr;
    ASSERT_TRUE(VNR_PARAM_get_utf8_ptr(&up, &got));
    EXPECT_STREQ("hello", got);

    const void *bytes_ptr = nullptr;
    VNR_PARAM op = VNR_PARAM_make_octet_ptr("o", const_cast<void **>(&bytes_ptr), 3);
    ASSERT_TRUE(VNR_PARAM_set_octet_ptr(&op, "xyz", 3));
    const void *b = nullptr;
    size_t len = 0;
    ASSERT_TRUE(VNR_PARAM_get_octet_ptr(&op, &b, &len));
    EXPECT_EQ(3u, len);
    EXPECT_EQ(0, std::memcmp(b, "xyz", 3));
    // Text pointers and byte pointers are separate types, and neither the setter nor the getter
    // converts between them.
    EXPECT_FALSE(VNR_PARAM_set_utf8_ptr(&op, "x"));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    const char *func = nullptr;
    EXPECT_FALSE(VNR_PARAM_get_utf8_ptr(&op, &got));
    ERR_peek_oldest_code_function(&func);
    EXPECT_STREQ("get_ptr_internal", func);
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));

    // A pointer record without data is refused, not dereferenced.
    VNR_PARAM bad_u = record(VNR_PARAM_UTF8_PTR, nullptr, 0);
    VNR_PARAM bad_o = record(VNR_PARAM_OCTET_PTR, nullptr, 0);
    EXPECT_FALSE(VNR_PARAM_get_utf8_ptr(&bad_u, &got));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_FALSE(VNR_PARAM_get_octet_ptr(&bad_o, &b, &len));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_FALSE(VNR_PARAM_get_utf8_string_ptr(&bad_u, &got));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));  // only the in-buffer attempt reports
    // Without data a pointer setter only reports the length.
    ASSERT_TRUE(VNR_PARAM_set_utf8_ptr(&bad_u, nullptr));
    // Null text has length 0, and since the record has no data there is nowhere to store the
    // pointer.
    EXPECT_EQ(0u, bad_u.return_size);
}

TEST_F(ParamsTest, StringPointerReadsEitherForm) {
    unsigned char data[3] = {7, 8, 9};
    VNR_PARAM os = record(VNR_PARAM_OCTET_STRING, data, 3);
    const void *b = nullptr;
    size_t len = 0;
    ASSERT_TRUE(VNR_PARAM_get_octet_string_ptr(&os, &b, &len));
    // For an in-place string the result is the address inside the record's buffer, so it stays
    // valid only as long as that buffer does.
    EXPECT_EQ(data, b);
    EXPECT_EQ(3u, len);
    EXPECT_TRUE(no_error());  // the failed pointer attempt left nothing

    const void *target = "abc";
    VNR_PARAM op = VNR_PARAM_make_octet_ptr("o", const_cast<void **>(&target), 3);
    ASSERT_TRUE(VNR_PARAM_get_octet_string_ptr(&op, &b, &len));
    // For a pointer record the result is the stored address instead. The caller gets the bytes in
    // the same way in both cases.
    EXPECT_EQ(target, b);

    char text[] = "hi";
    VNR_PARAM us = VNR_PARAM_make_utf8_string("s", text, 0);
    const char *t = nullptr;
    ASSERT_TRUE(VNR_PARAM_get_utf8_string_ptr(&us, &t));
    EXPECT_EQ(text, t);
    EXPECT_TRUE(no_error());

    int32_t v = 0;
    VNR_PARAM pi = VNR_PARAM_make_int32("i", &v);
    // An integer fits neither form. Both attempts fail, yet just one reason remains on the queue.
    EXPECT_FALSE(VNR_PARAM_get_octet_string_ptr(&pi, &b, &len));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
}

TEST_F(ParamsTest, BigNumbers) {
    BIGNUM *bn = nullptr;
    Bytes n256 = native({0x01, 0x00});
    VNR_PARAM pu = record(VNR_PARAM_UNSIGNED_INTEGER, n256.data(), 2);
    // bn is null at this point, so the call creates the number and the test has to free it in the
    // end.
    ASSERT_TRUE(VNR_PARAM_get_BN(&pu, &bn));
    unsigned char be[64];
    ASSERT_EQ(2, BN_bn2bin(bn, be));
    EXPECT_EQ(0x01, be[0]);
    EXPECT_FALSE(BN_is_negative(bn));
    BIGNUM *same = bn;
    // 0xFFFE is -2 because the record is signed; in an unsigned record the same bytes would be
    // 65534.
    Bytes m2 = native({0xFF, 0xFE});
    VNR_PARAM ps = record(VNR_PARAM_INTEGER, m2.data(), 2);
    ASSERT_TRUE(VNR_PARAM_get_BN(&ps, &bn));  // reuses the number
    EXPECT_EQ(same, bn);
    EXPECT_TRUE(BN_is_negative(bn));
    // BN_bn2bin writes the magnitude without the sign, hence one byte with the value 2.
    ASSERT_EQ(1, BN_bn2bin(bn, be));
    EXPECT_EQ(2, be[0]);

    char text[] = "x";
    VNR_PARAM pt = record(VNR_PARAM_UTF8_STRING, text, 1);
    EXPECT_FALSE(VNR_PARAM_get_BN(&pt, &bn));
    // Two entries are expected: the type refusal first, then a second one from the failed
    // conversion. That is why refused_with, which wants a single entry, is not used.
    EXPECT_EQ((std::vector<int>{CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE, kBnLib}), reasons());

    // Size queries and stores.
    VNR_PARAM q = record(VNR_PARAM_INTEGER, nullptr, 0);
    Bytes v255 = native({0xFF});
    BIGNUM *b255 = BN_native2bn(v255.data(), 1, nullptr);
    BIGNUM *zero = BN_native2bn(nullptr, 0, nullptr);
    ASSERT_TRUE(b255 && zero);
    ASSERT_TRUE(VNR_PARAM_set_BN(&q, b255));
    // 255 fills all 8 bits of a byte, so a signed record needs a second byte to keep it from
    // reading as -1. Zero needs one byte in either type.
    EXPECT_EQ(2u, q.return_size);
    q.data_type = VNR_PARAM_UNSIGNED_INTEGER;
    ASSERT_TRUE(VNR_PARAM_set_BN(&q, zero));
    EXPECT_EQ(1u, q.return_size);
    q.data_type = VNR_PARAM_INTEGER;
    ASSERT_TRUE(VNR_PARAM_set_BN(&q, zero));
    EXPECT_EQ(1u, q.return_size);

    uint8_t out2[2] = {0x55, 0x55};
    VNR_PARAM s2 = record(VNR_PARAM_INTEGER, out2, 2);
    ASSERT_TRUE(VNR_PARAM_set_BN(&s2, b255));
    // The whole record is written, with the spare byte set to the sign, here 0. The old 0x55 bytes
    // must not survive.
    EXPECT_EQ(native({0x00, 0xFF}), Bytes(out2, out2 + 2));
    EXPECT_EQ(2u, s2.return_size);
    VNR_PARAM s1 = record(VNR_PARAM_INTEGER, out2, 1);
    EXPECT_FALSE(VNR_PARAM_set_BN(&s1, b255));
    EXPECT_TRUE(refused_with(CRYPTO_R_TOO_SMALL_BUFFER));
    // After the refusal return_size holds the 2 bytes the signed value would have needed.
    EXPECT_EQ(2u, s1.return_size);

    uint8_t out4[4];
    VNR_PARAM s4 = record(VNR_PARAM_INTEGER, out4, 4);
    ASSERT_TRUE(VNR_PARAM_set_BN(&s4, bn));  // -2
    // A negative number is extended with 0xFF bytes to the full width of the record.
    EXPECT_EQ(native({0xFF, 0xFF, 0xFF, 0xFE}), Bytes(out4, out4 + 4));
    VNR_PARAM u4 = record(VNR_PARAM_UNSIGNED_INTEGER, out4, 4);
    EXPECT_FALSE(VNR_PARAM_set_BN(&u4, bn));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
    ASSERT_TRUE(VNR_PARAM_set_BN(&u4, b255));
    EXPECT_EQ(native({0, 0, 0, 0xFF}), Bytes(out4, out4 + 4));
    EXPECT_FALSE(VNR_PARAM_set_BN(&u4, nullptr));
    EXPECT_TRUE(refused_with(kNull));
    EXPECT_EQ(0u, u4.return_size);
    VNR_PARAM os = record(VNR_PARAM_OCTET_STRING, out4, 4);
    EXPECT_FALSE(VNR_PARAM_set_BN(&os, b255));
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));

    // Round trip of a wide number through a 32-byte unsigned record.
    Bytes wide(32);
    // The bytes run from 0xF0 down to 0xD1 and differ from each other, so a swapped or dropped
    // byte would show. The top bit is set, so the number uses the full 256 bits and fits 32 bytes
    // only as unsigned.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(0xF0 - i);
    Bytes wn = native(wide);
    BIGNUM *w = BN_native2bn(wn.data(), 32, nullptr);
    uint8_t back[32];
    VNR_PARAM pw = record(VNR_PARAM_UNSIGNED_INTEGER, back, 32);
    ASSERT_TRUE(VNR_PARAM_set_BN(&pw, w));
    EXPECT_EQ(wn, Bytes(back, back + 32));
    BIGNUM *r = nullptr;
    ASSERT_TRUE(VNR_PARAM_get_BN(&pw, &r));
    ASSERT_EQ(32, BN_bn2bin(r, be));

    BN_free(r);
    BN_free(w);
    BN_free(b255);
    BN_free(zero);
    BN_free(bn);
}

TEST_F(ParamsTest, ProviderOctetHelpers) {
    char ab[] = "ab", cd[] = "cd";
    int n = 0;
    // The key "k" occurs twice with another record in between. Joining collects both values in
    // array order, while copying takes the first one alone.
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("k", ab, 2), VNR_PARAM_make_int("other", &n),
                          VNR_PARAM_make_octet_string("k", cd, 2), VNR_PARAM_make_octet_string("e", ab, 0),
                          VNR_PARAM_make_int("bad", &n), VNR_PARAM_make_end()};
    unsigned char *out = static_cast<unsigned char *>(CRYPTO_alloc(5, __FILE__, __LINE__));
    size_t len = 5;
    // The last argument caps the total length, and 0 means no cap. "ab" and "cd" make 4 bytes, so
    // the cap of 3 below refuses them and leaves len unchanged.
    ASSERT_EQ(1, vnr_param_join_octets(params, "k", &out, &len, 0));
    ASSERT_EQ(4u, len);
    EXPECT_EQ(0, std::memcmp(out, "abcd", 4));
    EXPECT_EQ(0, vnr_param_join_octets(params, "k", &out, &len, 3));  // over the cap
    EXPECT_EQ(4u, len);
    // A missing key gives -1 and a record that cannot be used gives 0, so a caller can treat an
    // absent parameter as optional without hiding a real failure.
    EXPECT_EQ(-1, vnr_param_join_octets(params, "missing", &out, &len, 0));
    EXPECT_EQ(0, vnr_param_join_octets(params, "bad", &out, &len, 0));
    // The failed joins may have queued errors, and the check at the end of the test accepts one
    // entry only, so the queue is emptied here.
    ERR_clear_queue();
    ASSERT_EQ(1, vnr_param_join_octets(params, "e", &out, &len, 0));
    EXPECT_EQ(0u, len);
    // An empty join still gives a buffer holding a zero byte, whereas the copy helper gives a null
    // pointer for the same empty record. Callers that test the pointer have to know which helper
    // they used.
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, out[0]);

    ASSERT_EQ(1, vnr_param_copy_octets(params, "k", &out, &len));
    ASSERT_EQ(2u, len);
    EXPECT_EQ(0, std::memcmp(out, "ab", 2));
    ASSERT_EQ(1, vnr_param_copy_octets(params, "e", &out, &len));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(-1, vnr_param_copy_octets(params, "missing", &out, &len));
    EXPECT_EQ(0, vnr_param_copy_octets(params, "bad", &out, &len));
    // The single entry comes from the "bad" record, so the missing key before it queued nothing.
    EXPECT_TRUE(refused_with(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE));
}

// The stand-in's signed writer: a value fits with its sign bit or not at all.
TEST_F(ParamsTest, SignedNumberWidths) {
    // One byte holds -128 to 127: 0x7F and 0x80 fit, while 128 (0x0080) and -129 (0xFF7F) do not.
    // In the same way -32768 fits two bytes and 32768 does not, and a width of 0 has no room even
    // for 1.
    const struct {
        Bytes be;  // two's complement, most significant first
        int width;
        bool fits;
    } cases[] = {
        {{0x7F}, 1, true},        {{0x00, 0x80}, 1, false}, {{0x80}, 1, true},
        {{0xFF, 0x7F}, 1, false}, {{0xFF}, 1, true},        {{0x80, 0x00}, 2, true},
        {{0x00, 0x80, 0x00}, 2, false}, {{0x01}, 0, false},  {{0x12, 0x34}, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        Bytes n = native(c.be);
        BIGNUM *b = BN_signed_native2bn(n.data(), static_cast<int>(n.size()), nullptr);
        ASSERT_NE(nullptr, b);
        unsigned char out[8];
        // The fill byte lets the refused cases show that the output was not touched.
        std::memset(out, 0x5A, sizeof(out));
        int r = BN_signed_bn2native(b, out, c.width);
        // Success returns the requested width, not the shortest length: 0x1234 written to 4 bytes
        // gives 4.
        EXPECT_EQ(c.fits ? c.width : -1, r);
        if (c.fits) {
            // Reading the bytes back gives the same number.
            BIGNUM *back = BN_signed_native2bn(out, c.width, nullptr);
            ASSERT_NE(nullptr, back);
            // Sign and bit length are compared after reading all width bytes back, so missing sign
            // extension in the upper bytes would be noticed.
            EXPECT_EQ(BN_is_negative(b), BN_is_negative(back));
            EXPECT_EQ(BN_num_bits(b), BN_num_bits(back));
            BN_free(back);
        } else {
            EXPECT_EQ(0x5A, out[0]);
        }
        BN_free(b);
    }
}

}  // namespace

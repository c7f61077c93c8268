// Whole parameter arrays: duplication, release, merging, construction from
// text, the builder and the build-or-set helpers.

#include "test_helpers.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/params.h"
#include "dravik/stack.h"
#include "dravik/bn.h"
#include "internal/param_build_set.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Expected integers are written most significant byte first and reversed only on a little-endian
// host, where {0x12, 0x34} becomes {0x34, 0x12}. The parameter is taken by value, so the caller's
// vector stays as it was.
Bytes native(Bytes be) {
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) std::reverse(be.begin(), be.end());
    return be;
}

// The length comes from data_size, not return_size, so this suits finished arrays whose
// return_size still holds VNR_PARAM_UNSET. A record of size 0 gives an empty vector.
Bytes data_of(const VNR_PARAM &p) {
    const auto *d = static_cast<const uint8_t *>(p.data);
    return Bytes(d, d + p.data_size);
}

// The bytes go through native() first because BN_native2bn reads host order. The caller owns the
// number and frees it with BN_free.
BIGNUM *bn_be(Bytes be) {
    Bytes n = native(std::move(be));
    return BN_native2bn(n.data(), static_cast<int>(n.size()), nullptr);
}

// The walk stops at the first record with a null key and leaves that terminator out of the count.
// The array must be non-null and terminated, or the loop runs past its end.
size_t count(const VNR_PARAM *p) {
    size_t n = 0;
    while (p[n].key) ++n;
    return n;
}

class ParamsBuildTest : public QueueClearedTest {
protected:
    // Takes one code and expects the queue to be empty afterwards, so a failing call has to leave
    // exactly one entry. The mask keeps the low 23 bits, which hold the reason, and drops the
    // library number above them.
    int take_reason() {
        uint32_t c = ERR_take_oldest_code();
        EXPECT_EQ(0u, ERR_peek_oldest_code());
        return static_cast<int>(c & 0x7FFFFF);
    }
};

TEST_F(ParamsBuildTest, DupCopiesValuesIntoOneBlock) {
    int32_t i = 42;
    // There is no NUL in this array, so the length 3 has to be passed to the maker. The four-byte
    // comparison on the copy below then shows that the duplicate added the NUL itself.
    char abc[3] = {'a', 'b', 'c'};
    const void *bytes = "xyz";
    VNR_PARAM src[] = {VNR_PARAM_make_int32("i", &i), VNR_PARAM_make_utf8_string("s", abc, 3),
                       VNR_PARAM_make_octet_ptr("p", const_cast<void **>(&bytes), 3), VNR_PARAM_make_end()};
    VNR_PARAM *d = VNR_PARAM_dup(src);
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(3u, count(d));
    EXPECT_STREQ("i", d[0].key);
    // Since the key pointers are the same, the key strings have to outlive the duplicate.
    EXPECT_EQ(src[0].key, d[0].key);  // keys are shared, not copied
    EXPECT_NE(src[0].data, d[0].data);
    int32_t got = 0;
    ASSERT_TRUE(VNR_PARAM_get_int32(&d[0], &got));
    EXPECT_EQ(42, got);
    EXPECT_EQ(0, std::memcmp(d[1].data, "abc", 4));  // followed by a NUL
    const void *ptr = nullptr;
    size_t len = 0;
    ASSERT_TRUE(VNR_PARAM_get_octet_ptr(&d[2], &ptr, &len));
    EXPECT_EQ(bytes, ptr);  // the pointer, not the bytes
    EXPECT_EQ(3u, len);
    // The duplicate ends in a record of type VNR_PARAM_BLOCK_END, while VNR_PARAM_make_end gives
    // type 0. Code that looks for the end should therefore test the key, as count() does.
    EXPECT_EQ(VNR_PARAM_BLOCK_END, d[3].data_type);
    EXPECT_EQ(nullptr, d[3].data);
    EXPECT_EQ(0u, d[3].data_size);
    // Values lie on 8-byte blocks after the records.
    auto base = reinterpret_cast<uintptr_t>(d);
    // Offsets are taken from the start of the block, so this checks the layout and not the
    // absolute alignment. The 4-byte integer, for example, still occupies a whole 8-byte step.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(0u, (reinterpret_cast<uintptr_t>(d[k].data) - base) % 8);
    // A copy of a copy is a copy.
    VNR_PARAM *dd = VNR_PARAM_dup(d);
    // Here the source itself ends in a VNR_PARAM_BLOCK_END record, so duplication has to accept
    // that terminator as well as the plain one.
    ASSERT_NE(nullptr, dd);
    EXPECT_EQ(0, std::memcmp(dd[1].data, "abc", 4));
    VNR_PARAM_release(dd);
    VNR_PARAM_release(d);
    VNR_PARAM_release(nullptr);

    EXPECT_EQ(nullptr, VNR_PARAM_dup(nullptr));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER, take_reason());

    // A size-request record (no data) is copied as one.
    VNR_PARAM req[] = {{"q", VNR_PARAM_INTEGER, nullptr, 4, VNR_PARAM_UNSET}, VNR_PARAM_make_end()};
    VNR_PARAM *r = VNR_PARAM_dup(req);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(nullptr, r[0].data);
    VNR_PARAM_release(r);
}

TEST_F(ParamsBuildTest, MergeByKey) {
    int v[4] = {1, 2, 3, 4};
    // "B" here and "b" in the second array count as the same key, because merging compares keys
    // without regard to case. VNR_PARAM_find, in contrast, tells "x" from "X".
    VNR_PARAM a[] = {VNR_PARAM_make_int("a", &v[0]), VNR_PARAM_make_int("B", &v[1]), VNR_PARAM_make_end()};
    VNR_PARAM b[] = {VNR_PARAM_make_int("c", &v[3]), VNR_PARAM_make_int("b", &v[2]), VNR_PARAM_make_end()};
    VNR_PARAM *m = VNR_PARAM_merge(a, b);
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(3u, count(m));
    // The result is ordered by key, not by input position: the second array lists "c" before "b",
    // yet "b" comes out first. Four records give three because the two spellings of "b" collapse
    // into one.
    EXPECT_STREQ("a", m[0].key);
    EXPECT_STREQ("b", m[1].key);  // the second array's record
    // Merging copies records but not values, so the result points into the callers' variables and
    // must not outlive them.
    EXPECT_EQ(&v[2], m[1].data);
    EXPECT_STREQ("c", m[2].key);
    // Unlike a duplicate, a merged array ends with type 0. VNR_PARAM_release is used on both
    // kinds.
    EXPECT_EQ(0u, m[3].data_type);
    VNR_PARAM_release(m);

    VNR_PARAM one[] = {VNR_PARAM_make_int("k", &v[0]), VNR_PARAM_make_end()};
    VNR_PARAM two[] = {VNR_PARAM_make_int("k", &v[1]), VNR_PARAM_make_end()};
    m = VNR_PARAM_merge(one, two);
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(1u, count(m));
    EXPECT_EQ(&v[1], m[0].data);
    VNR_PARAM_release(m);

    // The vector gets its full size up front, so the strings never move and the c_str() pointers
    // stored in the records stay valid until the merge is done.
    std::vector<std::string> keys(130);
    std::vector<VNR_PARAM> many;
    for (int k = 0; k < 130; ++k) {
        keys[k] = "key" + std::to_string(1000 + k);
        many.push_back(VNR_PARAM_make_int(keys[k].c_str(), &v[0]));
    }
    many.push_back(VNR_PARAM_make_end());
    VNR_PARAM empty[] = {VNR_PARAM_make_end()};
    m = VNR_PARAM_merge(many.data(), empty);
    ASSERT_NE(nullptr, m);
    // Of the 130 records given, 128 arrive. The surplus is dropped without a failure, so a caller
    // cannot learn of it from the return value.
    EXPECT_EQ(128u, count(m));
    VNR_PARAM_release(m);
    // One null array counts as an empty one. Only two null arrays are a null-argument error, and
    // two present but empty arrays fail with a reason of their own.
    m = VNR_PARAM_merge(nullptr, one);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(1u, count(m));
    VNR_PARAM_release(m);

    EXPECT_EQ(nullptr, VNR_PARAM_merge(nullptr, nullptr));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER, take_reason());
    EXPECT_EQ(nullptr, VNR_PARAM_merge(empty, empty));
    EXPECT_EQ(CRYPTO_R_NO_PARAMS_TO_MERGE, take_reason());
}

TEST_F(ParamsBuildTest, FromText) {
    // A data_size of 0 lets the value decide how many bytes the record gets, while the 4 in "u4"
    // fixes the width: 0x10 then becomes four bytes, and a longer number is refused.
    VNR_PARAM defs[] = {
        {"key", VNR_PARAM_OCTET_STRING, nullptr, 0, 0}, {"s", VNR_PARAM_INTEGER, nullptr, 0, 0},
        {"u", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"u4", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
        {"name", VNR_PARAM_UTF8_STRING, nullptr, 0, 0}, VNR_PARAM_make_end()};
    struct Case {
        const char *key;
        const char *value;
        Bytes expect;  // in the record's order; integers most significant first
        bool integer;
        int reason;    // when the construction fails
    };
    // A "hex" prefix on the key selects hexadecimal text for the definition named by the rest.
    // Signed results use the shortest two's complement form: 128 needs a leading zero byte
    // (0x0080) to stay positive, -128 fits in 0x80, -129 takes 0xFF7F, and hex -ff, which is -255,
    // takes 0xFF01.
    const Case cases[] = {
        {"hexkey", "0A0b", {0x0A, 0x0B}, false, 0},
        {"hexkey", "0A0", {}, false, CRYPTO_R_ODD_NUMBER_OF_DIGITS},
        {"hexkey", "0a:0b", {}, false, CRYPTO_R_ODD_NUMBER_OF_DIGITS},
        // Separators make fewer bytes than half the text: no zero byte after.
        {"hexkey", "0a:0b:", {0x0A, 0x0B}, false, 0},
        {"hexkey", "::", {}, false, 0},
        {"key", "raw", {'r', 'a', 'w'}, false, 0},
        {"s", "-1", {0xFF}, true, 0},
        {"s", "128", {0x00, 0x80}, true, 0},
        {"s", "-129", {0xFF, 0x7F}, true, 0},
        {"s", "0", {0x00}, true, 0},
        {"s", "-128", {0x80}, true, 0},
        {"hexs", "-ff", {0xFF, 0x01}, true, 0},
        {"u", "-5", {}, true, CRYPTO_R_INVALID_NEGATIVE_VALUE},
        {"u", "65535", {0xFF, 0xFF}, true, 0},
        {"u4", "0x10", {0x00, 0x00, 0x00, 0x10}, true, 0},
        {"u4", "8589934591", {}, true, CRYPTO_R_TOO_SMALL_BUFFER},  // 33 bits
        {"hexname", "616263", {}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        // A number without digits fails with a reason, an empty one too.
        {"s", "", {}, true, CRYPTO_R_ZERO_LENGTH_NUMBER},
        {"s", "-", {}, true, CRYPTO_R_ZERO_LENGTH_NUMBER},
        {"s", "x", {}, true, CRYPTO_R_ZERO_LENGTH_NUMBER},
        {"u", "0x", {}, true, CRYPTO_R_ZERO_LENGTH_NUMBER},
        {"hexu", "", {}, true, CRYPTO_R_ZERO_LENGTH_NUMBER},
        // The whole text is the number: nothing may follow its digits.
        {"s", "12abc", {}, true, ERR_R_PASSED_INVALID_ARGUMENT},
        {"u", "5 ", {}, true, ERR_R_PASSED_INVALID_ARGUMENT},
        {"u", "0x1g", {}, true, ERR_R_PASSED_INVALID_ARGUMENT},
        {"hexu", "ffz", {}, true, ERR_R_PASSED_INVALID_ARGUMENT},
        {"s", "-0x10", {0xF0}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The record starts with recognisable contents, so a failed construction can be shown to
        // have left its key alone.
        VNR_PARAM to{"untouched", 99, nullptr, 0, 0};
        int found = -1;
        int r = VNR_PARAM_alloc_from_text(&to, defs, c.key, c.value, std::strlen(c.value), &found);
        // The flag is 1 even in the failing cases: it says that the key matched a definition, not
        // that the value was accepted. This is how a caller tells an unknown key from a bad value.
        EXPECT_EQ(1, found);
        if (c.reason) {
            EXPECT_EQ(0, r);
            EXPECT_EQ(c.reason, take_reason());
            EXPECT_STREQ("untouched", to.key);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_EQ(VNR_PARAM_UNSET, to.return_size);
        // Only integers are stored in host order, so only they are flipped before comparing. Text
        // and byte strings keep the order in which they were given.
        EXPECT_EQ(c.integer ? native(c.expect) : c.expect, data_of(to));
        // A successful construction hands over a freshly allocated value, which the caller
        // releases with CRYPTO_dealloc.
        CRYPTO_dealloc(to.data, __FILE__, __LINE__);
    }

    VNR_PARAM to{};
    ASSERT_TRUE(VNR_PARAM_alloc_from_text(&to, defs, "name", "abc", 3, nullptr));
    EXPECT_EQ(3u, to.data_size);
    // Four bytes are compared although data_size is 3: the text is followed by a NUL that the size
    // does not count.
    EXPECT_EQ(0, std::memcmp(to.data, "abc", 4));
    EXPECT_STREQ("name", to.key);
    CRYPTO_dealloc(to.data, __FILE__, __LINE__);
    int found = -1;
    // An unknown key fails without queuing an error, and so do the null record and null
    // definitions after it. The queue check below covers these three calls together.
    EXPECT_FALSE(VNR_PARAM_alloc_from_text(&to, defs, "nothing", "1", 1, &found));
    EXPECT_EQ(0, found);
    EXPECT_FALSE(VNR_PARAM_alloc_from_text(nullptr, defs, "s", "1", 1, nullptr));
    EXPECT_FALSE(VNR_PARAM_alloc_from_text(&to, nullptr, "s", "1", 1, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // A zero length is an empty number whatever the text after it.
    EXPECT_FALSE(VNR_PARAM_alloc_from_text(&to, defs, "s", "12", 0, nullptr));
    EXPECT_EQ(CRYPTO_R_ZERO_LENGTH_NUMBER, take_reason());
}

TEST_F(ParamsBuildTest, BuilderLaysOutValues) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    ASSERT_NE(nullptr, bld);
    // A builder with nothing pushed still gives an array, holding just the terminator. It is
    // therefore not a failure and has to be released like any other.
    VNR_PARAM *empty = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(nullptr, empty[0].key);
    EXPECT_EQ(VNR_PARAM_BLOCK_END, empty[0].data_type);
    EXPECT_EQ(nullptr, empty[0].data);
    VNR_PARAM_release(empty);

    BIGNUM *n1234 = bn_be({0x12, 0x34});
    ASSERT_NE(nullptr, n1234);
    // A size of 0 asks the builder to measure the text, which is why data_size is 3 further down.
    ASSERT_TRUE(VNR_PARAM_BLD_push_utf8_string(bld, "t", "abc", 0));
    ASSERT_TRUE(VNR_PARAM_BLD_push_int(bld, "i", -3));
    ASSERT_TRUE(VNR_PARAM_BLD_push_BN(bld, "n", n1234));
    ASSERT_TRUE(VNR_PARAM_BLD_push_double(bld, "d", 2.5));
    char *target = const_cast<char *>("pointed");
    ASSERT_TRUE(VNR_PARAM_BLD_push_utf8_ptr(bld, "p", target, 0));
    VNR_PARAM *a = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(5u, count(a));
    EXPECT_EQ(3u, a[0].data_size);
    EXPECT_EQ(sizeof(int), a[1].data_size);
    EXPECT_EQ(2u, a[2].data_size);
    // Values start on 8-byte steps: "abc" with its NUL takes 4 bytes and the int takes 4, yet each
    // pushes the next value 8 bytes on.
    EXPECT_EQ(8, static_cast<uint8_t *>(a[1].data) - static_cast<uint8_t *>(a[0].data));
    EXPECT_EQ(8, static_cast<uint8_t *>(a[2].data) - static_cast<uint8_t *>(a[1].data));
    EXPECT_EQ(0, std::memcmp(a[0].data, "abc", 4));
    int i = 0;
    ASSERT_TRUE(VNR_PARAM_get_int(&a[1], &i));
    EXPECT_EQ(-3, i);
    EXPECT_EQ(native({0x12, 0x34}), data_of(a[2]));
    double d = 0;
    ASSERT_TRUE(VNR_PARAM_get_double(&a[3], &d));
    EXPECT_EQ(2.5, d);
    const char *got = nullptr;
    ASSERT_TRUE(VNR_PARAM_get_utf8_ptr(&a[4], &got));
    // A pointer record stores the address it was given, so the target is not copied and has to
    // stay alive as long as the array is read.
    EXPECT_EQ(target, got);
    EXPECT_EQ(7u, a[4].data_size);
    EXPECT_EQ(VNR_PARAM_UNSET, a[0].return_size);
    VNR_PARAM_release(a);

    // The builder is empty again.
    VNR_PARAM *again = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0u, count(again));
    VNR_PARAM_release(again);
    // Neither the builder nor the array took ownership of the number, so the test frees it itself.
    BN_free(n1234);
    VNR_PARAM_BLD_destroy(bld);
    VNR_PARAM_BLD_destroy(nullptr);
}

TEST_F(ParamsBuildTest, BuilderBigNumbers) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    ASSERT_NE(nullptr, bld);
    const uint8_t m1[] = {0xFF};
    // Read as signed, the single byte 0xFF is -1. The zero below is made from no bytes at all.
    BIGNUM *minus1 = BN_signed_native2bn(m1, 1, nullptr);
    BIGNUM *zero = BN_native2bn(nullptr, 0, nullptr);
    BIGNUM *five = bn_be({0x05});
    BIGNUM *three_bytes = bn_be({0x01, 0x02, 0x03});
    ASSERT_TRUE(minus1 && zero && five && three_bytes);

    ASSERT_TRUE(VNR_PARAM_BLD_push_BN(bld, "m", minus1));
    ASSERT_TRUE(VNR_PARAM_BLD_push_BN(bld, "z", zero));
    ASSERT_TRUE(VNR_PARAM_BLD_push_BN_padded(bld, "f", five, 4));
    EXPECT_FALSE(VNR_PARAM_BLD_push_BN_padded(bld, "x", three_bytes, 2));
    EXPECT_EQ(CRYPTO_R_TOO_SMALL_BUFFER, take_reason());
    VNR_PARAM *a = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(3u, count(a));  // the refused push queued nothing
    EXPECT_EQ(VNR_PARAM_INTEGER, a[0].data_type);
    // An unpadded negative number gets one byte more than its magnitude needs, leaving room for
    // the sign: -1 has a one-byte magnitude and is stored as 0xFF 0xFF. Being negative also turns
    // the record type into VNR_PARAM_INTEGER.
    EXPECT_EQ((Bytes{0xFF, 0xFF}), data_of(a[0]));
    EXPECT_EQ(VNR_PARAM_UNSIGNED_INTEGER, a[1].data_type);
    // Zero takes one byte, so a number never ends up as a record without contents.
    EXPECT_EQ((Bytes{0x00}), data_of(a[1]));
    EXPECT_EQ(native({0, 0, 0, 5}), data_of(a[2]));
    VNR_PARAM_release(a);

    // A negative number padded to its own length whose two's complement
    // needs one more byte fails the array instead of leaving wrong bytes.
    BIGNUM *minus255 = nullptr;
    ASSERT_TRUE(BN_asc2bn(&minus255, "-255"));
    ASSERT_TRUE(VNR_PARAM_BLD_push_int(bld, "before", 1));
    // The push succeeds and the refusal comes only when the array is built. The magnitude 255 fits
    // one byte, but -255 in two's complement is 0xFF01 and needs two.
    ASSERT_TRUE(VNR_PARAM_BLD_push_BN_padded(bld, "neg", minus255, 8));
    EXPECT_EQ(nullptr, VNR_PARAM_BLD_to_param(bld));
    EXPECT_EQ(CRYPTO_R_TOO_SMALL_BUFFER, take_reason());
    // -128 fits its one byte.
    VNR_PARAM_BLD_destroy(bld);
    // A new builder keeps the next array independent of whatever the failed build left queued.
    bld = VNR_PARAM_BLD_create();
    BIGNUM *minus128 = nullptr;
    ASSERT_TRUE(BN_asc2bn(&minus128, "-128"));
    ASSERT_TRUE(VNR_PARAM_BLD_push_BN_padded(bld, "neg", minus128, 8));
    a = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, a);
    // The requested 8 does not set the width of a negative number: -128 comes out as the single
    // byte 0x80.
    EXPECT_EQ((Bytes{0x80}), data_of(a[0]));
    VNR_PARAM_release(a);

    // A number pushed without a value takes the requested size of zeros.
    ASSERT_TRUE(VNR_PARAM_BLD_push_BN_padded(bld, "none", nullptr, 3));
    a = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ((Bytes{0, 0, 0}), data_of(a[0]));
    VNR_PARAM_release(a);
    VNR_PARAM_BLD_destroy(bld);
    for (BIGNUM *b : {minus1, zero, five, three_bytes, minus255, minus128}) BN_free(b);
}

TEST_F(ParamsBuildTest, BuildOrSet) {
    int32_t i = 0;
    uint8_t bn_buf[8] = {};
    char text[8] = {};
    VNR_PARAM arr[] = {VNR_PARAM_make_int32("i", &i), VNR_PARAM_make_BN("b", bn_buf, sizeof(bn_buf)),
                       VNR_PARAM_make_utf8_string("t", text, sizeof(text)), VNR_PARAM_make_end()};
    // With a null builder the helpers write into the array instead. A key the array does not hold
    // counts as success and changes nothing, so callers may offer values nobody asked for.
    EXPECT_EQ(1, vnr_param_build_set_int(nullptr, arr, "absent", 5));
    EXPECT_EQ(0, i);
    EXPECT_EQ(1, vnr_param_build_set_int(nullptr, arr, "i", 5));
    EXPECT_EQ(5, i);
    EXPECT_EQ(1, vnr_param_build_set_utf8_string(nullptr, arr, "t", "hey"));
    EXPECT_STREQ("hey", text);
    BIGNUM *five = bn_be({0x05});
    // The record has an 8-byte buffer, so 9 is refused. This has to come before the call with 4,
    // because a successful padded store shrinks the record's data_size to the requested width.
    EXPECT_EQ(0, vnr_param_build_set_bn_pad(nullptr, arr, "b", five, 9));
    EXPECT_EQ(CRYPTO_R_TOO_SMALL_BUFFER, take_reason());
    EXPECT_EQ(1, vnr_param_build_set_bn_pad(nullptr, arr, "b", five, 4));
    EXPECT_EQ(4u, arr[1].data_size);
    EXPECT_EQ(native({0, 0, 0, 5}), data_of(arr[1]));

    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    VELNOR_SK *bns = VELNOR_sk_create_empty();
    ASSERT_TRUE(bld && bns);
    ASSERT_TRUE(VELNOR_sk_append(bns, five));
    ASSERT_TRUE(VELNOR_sk_append(bns, nullptr));
    // Keys and numbers are matched by position, and a null key ends the list. "y" belongs to the
    // null number, so no record is made for it and "l" becomes the second record.
    const char *keys[] = {"x", "y", nullptr};
    EXPECT_EQ(1, vnr_param_build_set_bn_list(bld, nullptr, keys, bns));
    EXPECT_EQ(1, vnr_param_build_set_long(bld, nullptr, "l", -9));
    VNR_PARAM *a = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(2u, count(a));  // the NULL number is skipped
    EXPECT_STREQ("x", a[0].key);
    long l = 0;
    ASSERT_TRUE(VNR_PARAM_get_long(&a[1], &l));
    EXPECT_EQ(-9, l);
    VNR_PARAM_release(a);
    // Destroying the stack does not free the numbers in it, which is why five is freed separately.
    VELNOR_sk_destroy(bns);
    VNR_PARAM_BLD_destroy(bld);
    BN_free(five);
}

}  // namespace

namespace {

// ---- printing an array ---------------------------------------------------------

std::string mem_text(BIO *b) {
    // BIO_CTRL_INFO returns the length and points p at the transport's own buffer, so the text is
    // copied into a string here, before the caller frees the transport.
    char *p = nullptr;
    long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// A values argument of 0 prints the keys alone. The ret pointer is optional, for tests that need
// the dump's return value as well as its text.
std::string dumped(const VNR_PARAM *params, int values, int *ret = nullptr) {
    BIO *b = BIO_new(BIO_mem_method());
    int r = VNR_PARAM_dump(params, b, values);
    if (ret) *ret = r;
    std::string s = mem_text(b);
    BIO_free(b);
    return s;
}

// Expected dumps are produced by BIO_hex_dump itself, so the tests do not depend on the layout of
// its lines.
std::string hex_dump_of(const void *data, int len) {
    BIO *b = BIO_new(BIO_mem_method());
    BIO_hex_dump(b, data, len);
    std::string s = mem_text(b);
    BIO_free(b);
    return s;
}

// A 16-byte integer in native byte order from its big-endian bytes.
void native16(const unsigned char (&be)[16], unsigned char (&out)[16]) {
    // Index 0 is the most significant byte; on a little-endian host it lands in out[15].
    const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    for (int i = 0; i < 16; ++i) out[big ? i : 15 - i] = be[i];
}

class ParamsDumpTest : public UnitTest {};

TEST_F(ParamsDumpTest, KeysAndValuesByType) {
    unsigned int u = 7;
    int i = -5;
    double d = 1.5;
    char text[] = "abc";
    unsigned char raw[] = {0, 1, 2, 0xFF};
    // An octet pointer record refers to a pointer variable, not to the bytes. The dump has to
    // follow it, as the expected text built from raw shows.
    void *rawp = raw;
    unsigned char one[16], big[16], minus2[16];
    native16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, one);
    // The number has a leading zero digit and a zero byte in the middle. The first is dropped in
    // print and the second kept, giving 123456789ABCDEF0011223344556677.
    native16({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
             big);
    native16({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
             minus2);
    unsigned char three[3] = {1, 2, 3};
    VNR_PARAM odd = {"odd", 99, raw, 4, VNR_PARAM_UNSET};
    // A real of 3 bytes cannot be read as a double. The dump prints an error text for that record
    // and still returns 1, so one bad value does not stop the output.
    VNR_PARAM short_int = {"short", VNR_PARAM_REAL, three, 3, VNR_PARAM_UNSET};
    VNR_PARAM neg = {"neg", VNR_PARAM_INTEGER, minus2, 16, VNR_PARAM_UNSET};
    VNR_PARAM params[] = {
        VNR_PARAM_make_uint("u", &u),
        VNR_PARAM_make_int("i", &i),
        VNR_PARAM_make_double("d", &d),
        VNR_PARAM_make_BN("n", one, sizeof one),
        VNR_PARAM_make_BN("big", big, sizeof big),
        neg,
        VNR_PARAM_make_utf8_string("s", text, 3),
        VNR_PARAM_make_octet_ptr("p", &rawp, sizeof raw),
        odd,
        short_int,
        VNR_PARAM_make_end(),
    };
    int r = 0;
    EXPECT_EQ("u: 7\n"
              "i: -5\n"
              "d: 1.500000\n"
              // Wide integers end without a line end.
              "n: 1"
              "big: 123456789ABCDEF0011223344556677"
              "neg: -2"
              "s: " + hex_dump_of(text, 3) +
              "p: " + hex_dump_of(raw, 4) +
              "odd: unknown type (99) of 4 bytes\n"
              "short: error getting value\n",
              dumped(params, 1, &r));
    EXPECT_EQ(1, r);
    EXPECT_EQ("u: \ni: \nd: \nn: \nbig: \nneg: \ns: \np: \nodd: \nshort: \n", dumped(params, 0, &r));
    EXPECT_EQ(1, r);
}

TEST_F(ParamsDumpTest, EmptyArraysAndRefusingTransportsFail) {
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    // Starting at 1 makes the 0 below come from the dump: an array without records prints nothing
    // and counts as a failure.
    int r = 1;
    EXPECT_EQ("", dumped(none, 1, &r));
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, VNR_PARAM_dump(nullptr, nullptr, 1));

    unsigned int u = 1;
    VNR_PARAM one[] = {VNR_PARAM_make_uint("u", &u), VNR_PARAM_make_end()};
    // BIO_new_mem_buf gives a read-only transport, so the first write fails and the dump has to
    // report it.
    BIO *ro = BIO_new_mem_buf("x", 1);
    EXPECT_EQ(0, VNR_PARAM_dump(one, ro, 1));
    BIO_free(ro);
    ERR_clear_queue();
}

}  // namespace

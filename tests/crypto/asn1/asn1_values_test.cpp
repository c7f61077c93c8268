// Tag-length headers, string records, and the INTEGER, ENUMERATED, BIT
// STRING and hexadecimal conversions.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "internal/asn1_string.h"
#include "dravik/bn.h"
#include "internal/err.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the ASN.1 value layer from the outside: headers, string records, integers, bit strings
// and hexadecimal text. Most tests run a table of inputs or walk one record through several
// states, so statement order matters wherever a record is reused. A refused input is expected both
// to return a failure value and to queue a particular error, which is built with this helper and
// compared with what take_error returns. Errors have to be collected where they arise, or a later
// comparison would see the wrong one.
uint32_t asn1(int reason) {
    return vnr_err_pack(ERR_LIB_ASN1, reason);
}

// Gives the INTEGER tests short conversions between content octets, which are two's complement,
// and records, which hold a magnitude with the sign in the type.
class Asn1ValuesTest : public QueueCheckedTest {
protected:
    // Content octets to an INTEGER; nullptr with the error left queued.
    ASN1_INTEGER *c2i(const Bytes &b) {
        // The library moves the cursor it is given, so a local copy is passed. The returned record
        // belongs to the caller.
        const unsigned char *p = b.data();
        return vnr_c2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(b.size()));
    }
    // Asks for the size with a null output first, then writes into a buffer of exactly that size.
    // Both calls must report the same count, and the cursor must end that many bytes further on.
    Bytes i2c(const ASN1_INTEGER *a) {
        int n = vnr_i2c_ASN1_INTEGER(a, nullptr);
        Bytes out(static_cast<size_t>(n));
        unsigned char *p = out.data();
        EXPECT_EQ(n, vnr_i2c_ASN1_INTEGER(a, &p));
        EXPECT_EQ(out.data() + n, p);
        return out;
    }
};

TEST_F(Asn1ValuesTest, HeadersAcceptedAndRefused) {
    // Long tags carry seven bits per octet: 87 FF FF FF 7F is 7 followed by 28 one bits, which is
    // INT32_MAX. In the refused row, 88 80 80 80 has already reached 0x1000000 before its last
    // octet, so there is no room for seven more bits.
    struct Case {
        const char *what;
        Bytes in;
        // 0x80 marks an error, 0x20 a constructed value and 0x01 an indefinite length. A
        // constructed header whose content runs past the input therefore gives 0xA0.
        int ret;        // result bits
        long length;    // when no error or "too long"
        int tag;
        uint32_t err;   // 0: none
        size_t header;  // bytes consumed (0: cursor unchanged)
    } cases[] = {
        {"short form", {0x04, 0x01, 0xAA}, 0, 1, 4, 0, 2},
        {"longest tag", {0x1F, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00}, 0, 0, INT32_MAX, 0, 7},
        {"tag over 0xFFFFFF before its last octet", {0x1F, 0x88, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00}, 0x80, 0, 0,
         asn1(ASN1_R_HEADER_TOO_LONG), 0},
        {"four length octets", {0x04, 0x84, 0, 0, 0, 5, 1, 2, 3, 4, 5}, 0, 5, 4, 0, 6},
        {"leading zero skipped", {0x04, 0x85, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5}, 0, 5, 4, 0, 7},
        {"five significant octets", {0x04, 0x85, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5}, 0x80, 0, 0,
         asn1(ASN1_R_HEADER_TOO_LONG), 0},
        {"top bit set", {0x04, 0x84, 0x80, 0, 0, 0, 1, 2, 3, 4, 5}, 0x80, 0, 0, asn1(ASN1_R_HEADER_TOO_LONG), 0},
        {"long form at the very end", {0x04, 0x81, 0x00}, 0x80, 0, 0, asn1(ASN1_R_HEADER_TOO_LONG), 0},
        {"long form with one more byte", {0x04, 0x81, 0x00, 0xAA}, 0, 0, 4, 0, 3},
        {"constructed indefinite", {0x30, 0x80, 0x00, 0x00}, 0x21, 0, 16, 0, 2},
        {"primitive indefinite", {0x04, 0x80, 0x00, 0x00}, 0x80, 0, 0, asn1(ASN1_R_HEADER_TOO_LONG), 0},
        {"identifier alone", {0x04}, 0x80, 0, 0, asn1(ASN1_R_HEADER_TOO_LONG), 0},
        {"length past the input", {0x30, 0x05, 0x01}, 0xA0, 5, 16, asn1(ASN1_R_TOO_LONG), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char *p = c.in.data();
        // Starting at -1 shows whether the call wrote its outputs. A header that cannot be read
        // must leave the length as it was.
        long len = -1;
        int tag = -1, xclass = -1;
        EXPECT_EQ(c.ret, ASN1_get_object(&p, &len, &tag, &xclass, static_cast<long>(c.in.size())));
        EXPECT_EQ(c.in.data() + c.header, p);
        // A length that runs past the input is an error too, but the header itself was understood,
        // so its fields are filled in and the cursor has moved.
        if (c.header != 0) {
            EXPECT_EQ(c.length, len);
            EXPECT_EQ(c.tag, tag);
            EXPECT_EQ(0, xclass);
        } else {
            EXPECT_EQ(-1, len);
        }
        EXPECT_EQ(c.err, c.err ? take_error() : 0u);
    }
    // With a length of 0 the call must fail before looking at the byte, though the pointer is
    // valid.
    const unsigned char one = 0x04;
    const unsigned char *p = &one;
    long len;
    int tag, xclass;
    EXPECT_EQ(0x80, ASN1_get_object(&p, &len, &tag, &xclass, 0));
    EXPECT_EQ(asn1(ASN1_R_TOO_SMALL), take_error());
}

TEST_F(Asn1ValuesTest, HeadersWrittenMinimallyAndSized) {
    struct Case {
        // Form 0 is primitive, 1 constructed and 2 constructed with indefinite length, which is
        // written as 0x80.
        int form, length, tag, xclass;
        Bytes out;
    } cases[] = {
        {0, 0, 5, 0, {0x05, 0x00}},
        {1, 200, 16, 0, {0x30, 0x81, 0xC8}},
        {2, 0, 4, 0, {0x24, 0x80}},
        {1, 0, 31, 0x80, {0xBF, 0x1F, 0x00}},
        {0, 0x10000, 0x3FFF, 0xC0, {0xDF, 0xFF, 0x7F, 0x83, 0x01, 0x00, 0x00}},
        {0, INT32_MAX - 6, INT32_MAX, 0x40, {0x5F, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x84, 0x7F, 0xFF, 0xFF, 0xF9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Large enough for the longest header in the table: six octets of identifier and five of
        // length make eleven.
        unsigned char buf[16] = {};
        unsigned char *p = buf;
        ASN1_write_header(&p, c.form, c.length, c.tag, c.xclass);
        EXPECT_EQ(c.out, Bytes(buf, p));
        const int size = ASN1_encoded_size(c.form, c.length, c.tag);
        // The size covers header and content together and must fit an int. In the last row, 11 +
        // (INT32_MAX - 6) does not, so -1 is expected. Form 2 adds two octets for the
        // end-of-contents marker.
        if (c.length <= INT32_MAX - 12) {
            EXPECT_EQ(static_cast<int>(c.out.size()) + c.length + (c.form == 2 ? 2 : 0), size);
        } else {
            EXPECT_EQ(-1, size);
        }
        // What was written reads back.
        const unsigned char *q = buf;
        long len;
        int tag, xclass;
        // Zero-length rows are offered one byte beyond the header, a zero left from the
        // initialisation of buf. Rows with content announce more than buf holds, so their result
        // bits are not compared and the error they queue is cleared at the end of the loop.
        int r = ASN1_get_object(&q, &len, &tag, &xclass, static_cast<long>(p - buf) + (c.length ? 0 : 1));
        if (c.length == 0) {
            EXPECT_EQ(c.form == 0 ? 0 : c.form == 2 ? 0x21 : 0x20, r);
        }
        EXPECT_EQ(c.tag, tag);
        EXPECT_EQ(c.xclass, xclass);
        ERR_clear_queue();
    }
    EXPECT_EQ(2, ASN1_encoded_size(0, 0, 5));
    EXPECT_EQ(203, ASN1_encoded_size(1, 200, 16));
    EXPECT_EQ(4, ASN1_encoded_size(2, 0, 4));
    EXPECT_EQ(3, ASN1_encoded_size(1, 0, 31));
    // The length fits an int on its own, but adding the header would overflow.
    EXPECT_EQ(-1, ASN1_encoded_size(0, INT32_MAX - 2, 4));
    EXPECT_EQ(-1, ASN1_encoded_size(0, -1, 4));

    // Filled with ones so that the two zeros written next can be told apart from what was there,
    // and the third byte stays nonzero.
    unsigned char eoc[3] = {1, 1, 1};
    unsigned char *p = eoc;
    EXPECT_EQ(2, ASN1_write_end_of_contents(&p));
    EXPECT_EQ(eoc + 2, p);
    p = eoc;
    EXPECT_EQ(1, ASN1_at_indefinite_end(&p, 2));
    EXPECT_EQ(eoc + 2, p);
    // One byte is too few for a marker, so the answer is no. With nothing left at all, the next
    // call reports the end, and neither call moves the cursor.
    EXPECT_EQ(0, ASN1_at_indefinite_end(&p, 1));
    EXPECT_EQ(1, ASN1_at_indefinite_end(&p, 0));
    EXPECT_EQ(eoc + 2, p);
}

TEST_F(Asn1ValuesTest, StringsSetCompareCopyAndFree) {
    ASN1_STRING *s = ASN1_STRING_new();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(V_ASN1_OCTET_STRING, ASN1_STRING_get_type(s));
    // An empty value still gets a buffer with a terminator, so the data can be read as a C string.
    ASSERT_EQ(1, ASN1_STRING_set(s, "", 0));
    EXPECT_EQ(0, ASN1_STRING_get_length(s));
    EXPECT_EQ('\0', ASN1_STRING_get_data(s)[0]);
    // Length -1 means that the length is taken from the terminator.
    ASSERT_EQ(1, ASN1_STRING_set(s, "abcdef", -1));
    const unsigned char *buf = ASN1_STRING_get_data(s);
    ASSERT_EQ(1, ASN1_STRING_set(s, "ab", 2));
    EXPECT_EQ(buf, ASN1_STRING_get_data(s));  // a shorter value keeps the buffer
    EXPECT_STREQ("ab", reinterpret_cast<const char *>(ASN1_STRING_get_data(s)));
    // With neither data nor a length there is nothing to measure. The call fails without queuing
    // an error, unlike the oversized request below.
    EXPECT_EQ(0, ASN1_STRING_set(s, nullptr, -1));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // INT_MAX leaves no room for the terminator. It must be refused before any copying, as the
    // source holds only two bytes, and the old value must survive.
    EXPECT_EQ(0, ASN1_STRING_set(s, "x", INT_MAX));
    EXPECT_EQ(asn1(ASN1_R_TOO_LARGE), take_error());
    EXPECT_EQ(2, ASN1_STRING_get_length(s));

    ASN1_STRING *ia5 = ASN1_STRING_new_of_type(V_ASN1_IA5STRING);
    ASN1_STRING *a = ASN1_STRING_new();
    ASSERT_EQ(1, ASN1_STRING_set(ia5, "ab", 2));
    ASSERT_EQ(1, ASN1_STRING_set(a, "a", 1));
    // The bytes are the same, but the types differ, so the records are not equal.
    EXPECT_NE(0, ASN1_STRING_compare(s, ia5));
    EXPECT_LT(ASN1_STRING_compare(a, s), 0);

    // The copy must drop the embedded flag, since it is a record of its own that has to be freed
    // in full. The other flag bits carry over, and comparison ignores flags.
    s->flags = ASN1_STR_EMBEDDED | 0x3;
    ASN1_STRING *d = ASN1_STRING_dup(s);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0, ASN1_STRING_compare(s, d));
    EXPECT_EQ(0x3, d->flags);
    ASN1_STRING_free(d);
    // Embedded: the data goes, the record stays.
    ASN1_STRING_free(s);
    // Reading s here is valid only because the embedded flag kept the record from being freed.
    EXPECT_EQ(nullptr, s->data);
    // Clearing the flag lets the next call release the record itself. Without this step it would
    // leak.
    s->flags = 0;
    ASN1_STRING_free(s);

    // Streamed: the record goes, the data stays with its owner.
    unsigned char outside[4] = {1, 2, 3, 4};
    ASN1_STRING *st = ASN1_STRING_new();
    st->data = outside;
    st->length = 4;
    st->flags = ASN1_STR_STREAMED;
    // The data is an array on the stack, so freeing it would be an error, and clearing it would
    // turn the 4 checked below into 0.
    ASN1_STRING_wipe_free(st);
    EXPECT_EQ(4, outside[3]);
    ASN1_STRING_free(ia5);
    ASN1_STRING_free(a);
}

TEST_F(Asn1ValuesTest, StringListJoins) {
    VELNOR_SK *list = VELNOR_sk_create_empty();
    const char *parts[] = {"one", "two", "three"};
    for (const char *t : parts) {
        ASN1_STRING *s = ASN1_STRING_new_of_type(V_ASN1_UTF8STRING);
        ASN1_STRING_set(s, t, -1);
        VELNOR_sk_append(list, s);
    }
    // Limit 0 means no limit: the result has 15 characters.
    char *j = vnr_utf8_string_list_join(list, ", ", 0);
    EXPECT_STREQ("one, two, three", j);
    CRYPTO_dealloc(j, __FILE__, __LINE__);
    // A null separator joins the parts directly. 3 + 3 + 5 = 11 characters meet the limit exactly,
    // and a limit of 10 below is refused rather than cut short.
    j = vnr_utf8_string_list_join(list, nullptr, 11);
    EXPECT_STREQ("onetwothree", j);
    CRYPTO_dealloc(j, __FILE__, __LINE__);
    EXPECT_EQ(nullptr, vnr_utf8_string_list_join(list, nullptr, 10));
    // The list holds pointers to the records, so each one is released along with it.
    VELNOR_sk_destroy_all(list, reinterpret_cast<VELNOR_sk_free_fn>(ASN1_STRING_free));
}

TEST_F(Asn1ValuesTest, IntegerContentRoundTrips) {
    // The first octet's top bit gives the sign, so 128 needs a leading zero (00 80) while -128 is
    // 80 alone. For -129 the octets FF 7F stand for a magnitude of 0x81.
    struct Case {
        Bytes content;
        int64_t value;
    } cases[] = {
        {{0x00}, 0},          {{0x7F}, 127},          {{0x00, 0x80}, 128},   {{0x80}, -128},
        {{0xFF}, -1},         {{0xFF, 0x00}, -256},   {{0xFF, 0x01}, -255},  {{0x80, 0x00}, -32768},
        {{0xFF, 0x7F}, -129}, {{0x01, 0x00}, 256},
        {{0x80, 0, 0, 0, 0, 0, 0, 0}, INT64_MIN},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, INT64_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASN1_INTEGER *a = c2i(c.content);
        ASSERT_NE(nullptr, a);
        int64_t v = 0;
        ASSERT_EQ(1, ASN1_INTEGER_read_int64(&v, a));
        EXPECT_EQ(c.value, v);
        // Comparing with the original octets proves that the encoding is the shortest one, not
        // merely one of equal value.
        EXPECT_EQ(c.content, i2c(a));
        // The setter gives the same record.
        ASN1_INTEGER *b = ASN1_INTEGER_new();
        ASSERT_EQ(1, ASN1_INTEGER_assign_int64(b, c.value));
        EXPECT_EQ(0, ASN1_INTEGER_compare(a, b));
        EXPECT_EQ(c.content, i2c(b));
        // And so do the 64-bit content forms.
        const unsigned char *p = c.content.data();
        uint64_t mag = 0;
        int neg = -1;
        ASSERT_EQ(1, vnr_c2i_uint64_int(&mag, &neg, &p, static_cast<long>(c.content.size())));
        // This parser leaves the cursor where it was, unlike the record-based one.
        EXPECT_EQ(c.content.data(), p);
        EXPECT_EQ(c.value < 0 ? 0x80 : 0, neg);
        // Eight octets of magnitude and one possible sign octet.
        unsigned char out[9];
        int n = vnr_i2c_uint64_int(out, mag, neg);
        EXPECT_EQ(c.content, Bytes(out, out + n));
        ASN1_INTEGER_free(a);
        ASN1_INTEGER_free(b);
    }
    // An empty magnitude, and a negative zero, are written as 0x00.
    ASN1_INTEGER *z = ASN1_INTEGER_new();
    EXPECT_EQ(Bytes{0x00}, i2c(z));
    ASN1_STRING_set(z, "\0", 1);
    // A negative type with magnitude zero must not produce a sign of its own, since two's
    // complement has a single zero.
    z->type = V_ASN1_NEG_INTEGER;
    EXPECT_EQ(Bytes{0x00}, i2c(z));
    ASN1_INTEGER_free(z);
}

TEST_F(Asn1ValuesTest, IntegerContentRefusesPaddingAndEmptiness) {
    // Each of these starts with an octet that merely repeats the sign of the next one: 00 before
    // 7F, whose top bit is already clear, or FF before 80, whose top bit is already set.
    for (const Bytes &b : {Bytes{0x00, 0x7F}, Bytes{0xFF, 0x80}, Bytes{0x00, 0x00}, Bytes{0xFF, 0xFF, 0x01}}) {
        EXPECT_EQ(nullptr, c2i(b));
        EXPECT_EQ(asn1(ASN1_R_ILLEGAL_PADDING), take_error());
    }
    EXPECT_EQ(nullptr, c2i(Bytes{}));
    EXPECT_EQ(asn1(ASN1_R_ILLEGAL_ZERO_CONTENT), take_error());
    // Nine significant bytes do not fit the 64-bit forms.
    Bytes nine{0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    const unsigned char *p = nine.data();
    uint64_t m;
    int neg;
    EXPECT_EQ(0, vnr_c2i_uint64_int(&m, &neg, &p, 9));
    EXPECT_EQ(asn1(ASN1_R_TOO_LARGE), take_error());
    // A reused ENUMERATED stays ENUMERATED.
    ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
    Bytes minus{0xFE};
    p = minus.data();
    // Passing the address of an existing record reuses it, and its type decides between the
    // INTEGER and ENUMERATED families. FE is -2, so only the negative mark is added.
    ASSERT_EQ(e, vnr_c2i_ASN1_INTEGER(&e, &p, 1));
    EXPECT_EQ(V_ASN1_NEG_ENUMERATED, e->type);
    EXPECT_EQ(-2, ASN1_ENUMERATED_to_long(e));
    ASN1_ENUMERATED_free(e);
}

TEST_F(Asn1ValuesTest, SixtyFourBitAndLongLimits) {
    ASN1_INTEGER *a = ASN1_INTEGER_new();
    int64_t v;
    uint64_t u;
    // Magnitude 2^63 + 1, negative: below the most negative value.
    const unsigned char big[] = {0x80, 0, 0, 0, 0, 0, 0, 1};
    ASN1_STRING_set(a, big, 8);
    a->type = V_ASN1_NEG_INTEGER;
    EXPECT_EQ(0, ASN1_INTEGER_read_int64(&v, a));
    EXPECT_EQ(asn1(ASN1_R_TOO_SMALL), take_error());
    // The same octets read as positive are 2^63 + 1, too large for the signed reader but within
    // range of the unsigned one.
    a->type = V_ASN1_INTEGER;
    EXPECT_EQ(0, ASN1_INTEGER_read_int64(&v, a));
    EXPECT_EQ(asn1(ASN1_R_TOO_LARGE), take_error());
    ASSERT_EQ(1, ASN1_INTEGER_read_uint64(&u, a));
    EXPECT_EQ(0x8000000000000001ull, u);
    const unsigned char nine[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASN1_STRING_set(a, nine, 9);
    EXPECT_EQ(0, ASN1_INTEGER_read_int64(&v, a));
    EXPECT_EQ(asn1(ASN1_R_TOO_LARGE), take_error());
    // Nine octets are too many here as well, so the reported reason shows that the type is checked
    // before the size.
    EXPECT_EQ(0, ASN1_ENUMERATED_read_int64(&v, a));
    EXPECT_EQ(asn1(ASN1_R_WRONG_INTEGER_TYPE), take_error());
    EXPECT_EQ(0, ASN1_INTEGER_read_int64(&v, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER), take_error());

    ASSERT_EQ(1, ASN1_INTEGER_assign_int64(a, -5));
    EXPECT_EQ(0, ASN1_INTEGER_read_uint64(&u, a));
    EXPECT_EQ(asn1(ASN1_R_ILLEGAL_NEGATIVE_VALUE), take_error());
    ASSERT_EQ(1, ASN1_INTEGER_assign_uint64(a, UINT64_MAX));
    ASSERT_EQ(1, ASN1_INTEGER_read_uint64(&u, a));
    EXPECT_EQ(UINT64_MAX, u);

    // One past the range of long gives -1 with no entry, whatever long's width.
    ASSERT_EQ(1, ASN1_INTEGER_assign_int64(a, static_cast<int64_t>(LONG_MAX) + (LONG_MAX < INT64_MAX ? 1 : 0)));
    if (LONG_MAX < INT64_MAX) {
        EXPECT_EQ(-1, ASN1_INTEGER_to_long(a));
    }
    ASSERT_EQ(1, ASN1_INTEGER_assign_long(a, LONG_MIN));
    EXPECT_EQ(LONG_MIN, ASN1_INTEGER_to_long(a));
    // Null gives 0, whereas a value out of range gives -1.
    EXPECT_EQ(0, ASN1_INTEGER_to_long(nullptr));

    ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
    // One octet wider than a long. The leading octet is zero, so the number itself would fit, but
    // -1 is still expected: the count of octets decides.
    const unsigned char wide[sizeof(long) + 1] = {0, 1};
    ASN1_STRING_set(e, wide, sizeof wide);
    EXPECT_EQ(-1, ASN1_ENUMERATED_to_long(e));
    ASSERT_EQ(1, ASN1_ENUMERATED_assign_long(e, 7));
    EXPECT_EQ(7, ASN1_ENUMERATED_to_long(e));
    EXPECT_EQ(-1, ASN1_ENUMERATED_to_long(a));  // not ENUMERATED
    ASN1_ENUMERATED_free(e);

    // Signs order before magnitudes; negatives in reverse.
    ASN1_INTEGER *b = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(a, -2);
    ASN1_INTEGER_assign_long(b, -300);
    // The magnitude 2 is smaller than 300, yet -2 is the greater number.
    EXPECT_GT(ASN1_INTEGER_compare(a, b), 0);
    ASN1_INTEGER_assign_long(b, 1);
    EXPECT_LT(ASN1_INTEGER_compare(a, b), 0);
    ASN1_INTEGER_free(a);
    ASN1_INTEGER_free(b);
}

TEST_F(Asn1ValuesTest, UnsignedIntegerReader) {
    // The last octet lies outside the element and must not be consumed. The cursor stops after two
    // header and three content octets.
    const Bytes der{0x02, 0x03, 0x00, 0xFF, 0xFE, 0x99};
    const unsigned char *p = der.data();
    ASN1_INTEGER *a = d2i_ASN1_UINTEGER(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(der.data() + 5, p);
    // The leading zero only keeps the number positive in the encoding, so the stored magnitude
    // leaves it out.
    EXPECT_EQ((Bytes{0xFF, 0xFE}), Bytes(a->data, a->data + a->length));
    EXPECT_EQ(V_ASN1_INTEGER, a->type);
    ASN1_INTEGER_free(a);
    const Bytes octets{0x04, 0x01, 0x00};
    p = octets.data();
    EXPECT_EQ(nullptr, d2i_ASN1_UINTEGER(nullptr, &p, 3));
    EXPECT_EQ(asn1(ASN1_R_EXPECTING_AN_INTEGER), take_error());
    p = der.data();
    // Three bytes hold the header and just one of its three content octets. The header reader
    // queues its error first and the integer reader adds another, so they are taken in that order.
    EXPECT_EQ(nullptr, d2i_ASN1_UINTEGER(nullptr, &p, 3));
    EXPECT_EQ(asn1(ASN1_R_TOO_LONG), ERR_take_oldest_code());
    EXPECT_EQ(asn1(ASN1_R_BAD_OBJECT_HEADER), take_error());
}

TEST_F(Asn1ValuesTest, BigNumbersBothWays) {
    const unsigned char mag[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    ASN1_INTEGER *a = ASN1_INTEGER_new();
    ASN1_STRING_set(a, mag, sizeof mag);
    a->type = V_ASN1_NEG_INTEGER;
    BIGNUM *bn = ASN1_INTEGER_as_BN(a, nullptr);
    ASSERT_NE(nullptr, bn);
    // The top octet, 0x01, contributes one bit and the other eight contribute 64.
    EXPECT_EQ(65, BN_num_bits(bn));
    EXPECT_TRUE(BN_is_negative(bn));
    ASN1_INTEGER *back = ASN1_INTEGER_from_BN(bn, nullptr);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0, ASN1_INTEGER_compare(a, back));
    EXPECT_EQ(nullptr, ASN1_ENUMERATED_as_BN(a, nullptr));
    EXPECT_EQ(asn1(ASN1_R_WRONG_INTEGER_TYPE), take_error());
    BN_free(bn);
    ASN1_INTEGER_free(back);
    // Also clears the negative type left from the first half, so that the zero below starts from a
    // plain record.
    ASN1_INTEGER_assign_long(a, 0);
    bn = ASN1_INTEGER_as_BN(a, nullptr);
    ASSERT_NE(nullptr, bn);
    ASN1_ENUMERATED *e = ASN1_ENUMERATED_from_BN(bn, nullptr);
    EXPECT_EQ(V_ASN1_ENUMERATED, e->type);
    // Zero is stored as one zero octet, not as an empty string.
    EXPECT_EQ((Bytes{0x00}), Bytes(e->data, e->data + e->length));
    BN_free(bn);
    ASN1_ENUMERATED_free(e);
    ASN1_INTEGER_free(a);
}

TEST_F(Asn1ValuesTest, BitStringContentAndBits) {
    // The first content octet counts the unused bits at the end. Seven unused bits in one octet
    // leave a single bit, here set.
    Bytes c{0x07, 0x80};
    const unsigned char *p = c.data();
    ASN1_BIT_STRING *b = vnr_c2i_ASN1_BIT_STRING(nullptr, &p, 2);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(c.data() + 2, p);
    EXPECT_EQ((Bytes{0x80}), Bytes(b->data, b->data + b->length));
    // The count from the encoding is kept in the low three bits of the flags, so writing it out
    // again gives the same first octet.
    EXPECT_EQ(ASN1_STR_UNUSED_BITS_SET | 7, b->flags);
    EXPECT_TRUE(ASN1_BIT_STRING_test_bit(b, 0));
    EXPECT_FALSE(ASN1_BIT_STRING_test_bit(b, 1));
    unsigned char out[4];
    unsigned char *w = out;
    EXPECT_EQ(2, vnr_i2c_ASN1_BIT_STRING(b, &w));
    EXPECT_EQ(c, Bytes(out, w));
    ASN1_BIT_STRING_free(b);

    // Only 0 to 7 bits of an octet can be unused.
    Bytes bad{0x08};
    p = bad.data();
    EXPECT_EQ(nullptr, vnr_c2i_ASN1_BIT_STRING(nullptr, &p, 1));
    EXPECT_EQ(asn1(ASN1_R_INVALID_BIT_STRING_BITS_LEFT), take_error());
    p = bad.data();
    EXPECT_EQ(nullptr, vnr_c2i_ASN1_BIT_STRING(nullptr, &p, 0));
    EXPECT_EQ(asn1(ASN1_R_STRING_TOO_SHORT), take_error());
    // The count alone is a valid empty bit string, whereas content of zero octets above lacks even
    // that.
    Bytes empty{0x00};
    p = empty.data();
    b = vnr_c2i_ASN1_BIT_STRING(nullptr, &p, 1);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0, b->length);
    EXPECT_EQ(nullptr, b->data);
    ASN1_BIT_STRING_free(b);

    // Bit 9 set: 0x00 0x40, six unused bits derived on encoding.
    b = ASN1_BIT_STRING_new();
    // Bit 0 is the top bit of the first octet, so bit 9 is 0x80 >> 1 = 0x40 in the second one, and
    // the record grows to two octets.
    ASSERT_EQ(1, ASN1_BIT_STRING_change_bit(b, 9, 1));
    EXPECT_EQ((Bytes{0x00, 0x40}), Bytes(b->data, b->data + b->length));
    w = out;
    EXPECT_EQ(3, vnr_i2c_ASN1_BIT_STRING(b, &w));
    EXPECT_EQ((Bytes{0x06, 0x00, 0x40}), Bytes(out, w));
    const unsigned char allow9[] = {0x00, 0x40};
    const unsigned char allow0[] = {0x80};
    EXPECT_EQ(1, ASN1_BIT_STRING_check_allowed(b, allow9, 2));
    // The mask has a single octet. Bits beyond its end count as not allowed.
    EXPECT_EQ(0, ASN1_BIT_STRING_check_allowed(b, allow0, 1));
    // Clearing the last set bit also trims the trailing zero octets, so nothing is left.
    ASSERT_EQ(1, ASN1_BIT_STRING_change_bit(b, 9, 0));
    EXPECT_EQ(0, b->length);
    w = out;
    EXPECT_EQ(1, vnr_i2c_ASN1_BIT_STRING(b, &w));
    EXPECT_EQ(0x00, out[0]);
    // Clearing a bit beyond the end succeeds, as it already reads as zero, while a negative index
    // is refused.
    EXPECT_EQ(1, ASN1_BIT_STRING_change_bit(b, 100, 0));
    EXPECT_EQ(0, ASN1_BIT_STRING_change_bit(b, -1, 1));
    EXPECT_EQ(0, ASN1_BIT_STRING_test_bit(b, -1));

    // Each entry holds a bit number, a long name and a short name, and the entry with null names
    // ends the table.
    const ASN1_BIT_NAME names[] = {{0, "Digital Signature", "digitalSignature"},
                                   {2, "Key Encipherment", "keyEncipherment"},
                                   {5, "Certificate Sign", "keyCertSign"},
                                   {-1, nullptr, nullptr}};
    EXPECT_EQ(2, ASN1_BIT_STRING_bit_by_name("keyEncipherment", names));
    EXPECT_EQ(5, ASN1_BIT_STRING_bit_by_name("Certificate Sign", names));
    // Either name finds the bit, but case must match.
    EXPECT_EQ(-1, ASN1_BIT_STRING_bit_by_name("keyencipherment", names));
    EXPECT_EQ(1, ASN1_BIT_STRING_assign_by_name(b, "digitalSignature", 1, names));
    EXPECT_EQ(1, ASN1_BIT_STRING_assign_by_name(b, "keyCertSign", 1, names));
    EXPECT_EQ(0, ASN1_BIT_STRING_assign_by_name(b, "nothing", 1, names));
    BIO *mem = BIO_new(BIO_mem_method());
    // Prints the long names of the set bits after an indent of three spaces. The names come from
    // bits 0 and 5 set just above.
    EXPECT_EQ(1, ASN1_BIT_STRING_print_names(mem, b, names, 3));
    EXPECT_EQ("   Digital Signature, Certificate Sign\n", drain(mem));
    BIO_free(mem);
    ASN1_BIT_STRING_free(b);
}

TEST_F(Asn1ValuesTest, HexTextWrittenAndReadBack) {
    BIO *mem = BIO_new(BIO_mem_method());
    ASN1_INTEGER *a = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(a, -1);
    // Returns the number of characters written: a minus sign and two digits.
    EXPECT_EQ(3, i2a_ASN1_INTEGER(mem, a));
    EXPECT_EQ("-01", drain(mem));

    unsigned char v[36];
    // The octets run from A0 to C3, all different, so lost or swapped ones would show.
    for (int i = 0; i < 36; i++) v[i] = static_cast<unsigned char>(0xA0 + i);
    ASN1_STRING_set(a, v, 36);
    a->type = V_ASN1_INTEGER;
    // 36 octets give 72 digits, and a backslash with a newline is inserted after 35 octets, making
    // 74.
    EXPECT_EQ(74, i2a_ASN1_INTEGER(mem, a));
    std::string text = drain(mem);
    ASSERT_EQ(74u, text.size());
    EXPECT_EQ("\\\n", text.substr(70, 2));
    EXPECT_EQ("C3", text.substr(72));

    // Reads straight from the string's storage, so text has to stay unchanged until this BIO is
    // freed.
    BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    char line[128];
    ASN1_INTEGER *r = ASN1_INTEGER_new();
    // The backslash joins both lines into one number, and the last line needs no newline.
    ASSERT_EQ(1, a2i_ASN1_INTEGER(in, r, line, sizeof line));
    EXPECT_EQ(0, ASN1_INTEGER_compare(a, r));
    BIO_free(in);

    // The final row ends in a backslash, which promises another line that never comes, so it is
    // refused as short.
    struct Bad {
        const char *text;
        uint32_t err;
    } bad[] = {{"0\n", asn1(ASN1_R_SHORT_LINE)}, {"ABC\n", asn1(ASN1_R_ODD_NUMBER_OF_CHARS)},
               {"", asn1(ASN1_R_SHORT_LINE)}, {"AB\\\n", asn1(ASN1_R_SHORT_LINE)}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        in = BIO_new_mem_buf(b.text, -1);
        EXPECT_EQ(0, a2i_ASN1_INTEGER(in, r, line, sizeof line));
        EXPECT_EQ(b.err, take_error());
        BIO_free(in);
    }
    // A leading 00 on the first line is dropped; strings keep it.
    in = BIO_new_mem_buf("00FF\r\n", -1);
    ASSERT_EQ(1, a2i_ASN1_INTEGER(in, r, line, sizeof line));
    EXPECT_EQ((Bytes{0xFF}), Bytes(r->data, r->data + r->length));
    BIO_free(in);
    ASN1_STRING *s = ASN1_STRING_new();
    in = BIO_new_mem_buf("00ff:\n", -1);
    // Lower-case digits and a trailing colon are accepted here.
    ASSERT_EQ(1, a2i_ASN1_STRING(in, s, line, sizeof line));
    EXPECT_EQ((Bytes{0x00, 0xFF}), Bytes(s->data, s->data + s->length));
    BIO_free(in);
    in = BIO_new_mem_buf("", 0);
    // Empty input is a valid empty string, though the INTEGER reader above refuses it.
    ASSERT_EQ(1, a2i_ASN1_STRING(in, s, line, sizeof line));
    EXPECT_EQ(0, s->length);
    BIO_free(in);
    EXPECT_EQ(2, i2a_ASN1_STRING(mem, r, 0));
    // An empty string is written as a single 0, so the two calls together leave FF0.
    EXPECT_EQ(1, i2a_ASN1_STRING(mem, s, 0));
    EXPECT_EQ("FF0", drain(mem));

    ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
    in = BIO_new_mem_buf("0A\n", -1);
    ASSERT_EQ(1, a2i_ASN1_ENUMERATED(in, e, line, sizeof line));
    EXPECT_EQ(10, ASN1_ENUMERATED_to_long(e));
    BIO_free(in);
    ASN1_ENUMERATED_free(e);
    ASN1_STRING_free(s);
    ASN1_INTEGER_free(r);
    ASN1_INTEGER_free(a);
    BIO_free(mem);
}

}  // namespace

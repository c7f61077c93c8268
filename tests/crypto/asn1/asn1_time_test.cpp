// UTCTime and GeneralizedTime: strict and lenient parsing, the year window,
// leap years, offsets and fractions, the count of seconds since 1970,
// setting, comparison and printing.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "internal/asn1_local.h"
#include "internal/asn1_time.h"
#include "internal/err.h"

#include <cstring>
#include <ctime>
#include <string>

using namespace vnrtest;

namespace {

// Feeds ASN.1 time text to the library and checks what comes back as broken-down time, seconds,
// records and print. Most inputs are stack records from this helper, which borrow a string literal
// with its const cast away, so they must not be freed or handed to a function that rewrites its
// argument. Records that the library allocates are read with text_of and released by the test that
// got them. Expected instants come from utc64, worked out apart from the library, so an error in
// its calendar arithmetic cannot hide in both sides of a comparison.
ASN1_STRING make(int type, const char *text, int flags = 0) {
    ASN1_STRING s{};
    s.type = type;
    s.length = static_cast<int32_t>(std::strlen(text));
    s.data = reinterpret_cast<unsigned char *>(const_cast<char *>(text));
    s.flags = flags;
    return s;
}

// Takes exactly length bytes and does not look for a terminator, so a wrong length shows up in the
// comparison.
std::string text_of(const ASN1_STRING *s) {
    return std::string(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
}

// Seconds since 1970 of a UTC date, 64 bits wide on every leg.
int64_t utc64(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // Days from civil (H. Hinnant's algorithm).
    y -= mo <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down.
    // January of year 0 becomes year -1 above, and (-1 - 399) / 400 gives era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months run from March, which puts the leap day last in the year. January is month 10, so 1
    // January gives (1530 + 2) / 5 = 306.
    const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01 itself era is 4 and doe
    // is 135080, and 584388 + 135080 - 719468 = 0.
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + h * int64_t{3600} + mi * int64_t{60} + s;
}

// Narrows to time_t, so where that has 32 bits the date must lie between 1901 and 2038. Callers
// here pass dates from 1949 to 2024 and reach later ones through day offsets.
time_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return static_cast<time_t>(utc64(y, mo, d, h, mi, s));
}

// Returns the text even when printing fails, and hands the result code back through ret if the
// caller wants it. The Printing test needs both for an unreadable time.
std::string printed(const ASN1_TIME *t, unsigned long flags, int *ret = nullptr) {
    BIO *b = BIO_new(BIO_mem_method());
    int r = ASN1_TIME_print_flags(b, t, flags);
    if (ret) *ret = r;
    std::string out = drain(b);
    BIO_free(b);
    return out;
}

class Asn1TimeTest : public QueueCheckedTest {};

// Sends each row through three entry points, which must agree on whether the text is acceptable.
TEST_F(Asn1TimeTest, ParsingTable) {
    // Two-digit years 50 to 99 fall in the 1900s and 00 to 49 in the 2000s, so "49" gives 149 and
    // "50" gives 50. Offsets are subtracted to reach UTC: midnight on 1 January 2024 at +1259 is
    // 11:01 on 31 December 2023. Refused rows leave out the date fields, which are then zero and
    // not compared.
    struct Case {
        int type;
        const char *text;
        int flags;
        bool ok;
        // Counted as in struct tm: years from 1900 and months from 0, so 124, 1, 29 is 29 February
        // 2024.
        int year, mon, mday, hour, min, sec;  // broken-down form when ok
    } cases[] = {
        {V_ASN1_UTCTIME, "491231235959Z", 0, true, 149, 11, 31, 23, 59, 59},
        {V_ASN1_UTCTIME, "500101000000Z", 0, true, 50, 0, 1, 0, 0, 0},
        {V_ASN1_UTCTIME, "0001010000Z", 0, false},
        {V_ASN1_UTCTIME, "0001010000+0100", 0, true, 99, 11, 31, 23, 0, 0},
        {V_ASN1_UTCTIME, "0001010000+0100", ASN1_STR_X509_TIME, false},
        {V_ASN1_GENERALIZEDTIME, "20240229120000Z", 0, true, 124, 1, 29, 12, 0, 0},
        {V_ASN1_GENERALIZEDTIME, "20230229120000Z", 0, false},
        {V_ASN1_GENERALIZEDTIME, "19000229000000Z", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20000229000000Z", 0, true, 100, 1, 29, 0, 0, 0},
        {V_ASN1_GENERALIZEDTIME, "20240101000000.5Z", 0, true, 124, 0, 1, 0, 0, 0},
        {V_ASN1_GENERALIZEDTIME, "20240101000000.Z", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20240101000000.5Z", ASN1_STR_X509_TIME, false},
        {V_ASN1_GENERALIZEDTIME, "20240101000000+1300", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20240101000000+0060", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20240101000000+1259", 0, true, 123, 11, 31, 11, 1, 0},
        {V_ASN1_GENERALIZEDTIME, "20240101000000-0130", 0, true, 124, 0, 1, 1, 30, 0},
        {V_ASN1_GENERALIZEDTIME, "20240101000000+12590", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20240101000000Zx", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20241301000000Z", 0, false},
        {V_ASN1_GENERALIZEDTIME, "20240431000000Z", 0, false},
        {V_ASN1_GENERALIZEDTIME, "2024010100000aZ", 0, false},
        {V_ASN1_UTCTIME, "20240101000000Z", 0, false},
        {V_ASN1_OCTET_STRING, "240101000000Z", 0, false},
        // Past the 32-bit ends (2038, 2106), before 1970, and the first and
        // last instants GeneralizedTime can write.
        {V_ASN1_GENERALIZEDTIME, "20380119031408Z", ASN1_STR_X509_TIME, true, 138, 0, 19, 3, 14, 8},
        {V_ASN1_GENERALIZEDTIME, "21060207062816Z", 0, true, 206, 1, 7, 6, 28, 16},
        {V_ASN1_GENERALIZEDTIME, "19691231235959Z", 0, true, 69, 11, 31, 23, 59, 59},
        {V_ASN1_GENERALIZEDTIME, "19000101000000Z", 0, true, 0, 0, 1, 0, 0, 0},
        {V_ASN1_GENERALIZEDTIME, "00000101000000Z", 0, true, -1900, 0, 1, 0, 0, 0},
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", 0, true, 8099, 11, 31, 23, 59, 59},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASN1_STRING s = make(c.type, c.text, c.flags);
        struct tm tm;
        // Filler makes a field that the parser forgets to write differ from the expected value.
        // With zeroed memory, a missing tm_isdst or tm_sec could pass unnoticed.
        std::memset(&tm, 0x55, sizeof tm);
        ASSERT_EQ(c.ok ? 1 : 0, vnr_asn1_time_to_tm(&tm, &s));
        EXPECT_EQ(c.ok ? 1 : 0, ASN1_TIME_validate(&s));
        // No accepted row yields -7, so a call that reports success without storing a result fails
        // below.
        int64_t secs = -7;
        ASSERT_EQ(c.ok ? 1 : 0, vnr_asn1_time_to_seconds(&s, &secs));
        if (!c.ok) continue;
        // Undoes the struct tm bases before computing the expected count. The 2038 row gives
        // 2147483648, one more than a signed 32-bit count can hold.
        EXPECT_EQ(utc64(c.year + 1900, c.mon + 1, c.mday, c.hour, c.min, c.sec), secs);
        EXPECT_EQ(c.year, tm.tm_year);
        EXPECT_EQ(c.mon, tm.tm_mon);
        EXPECT_EQ(c.mday, tm.tm_mday);
        EXPECT_EQ(c.hour, tm.tm_hour);
        EXPECT_EQ(c.min, tm.tm_min);
        EXPECT_EQ(c.sec, tm.tm_sec);
        EXPECT_EQ(0, tm.tm_isdst);
    }
}

TEST_F(Asn1TimeTest, WeekdayAndDayOfYear) {
    ASN1_STRING s = make(V_ASN1_GENERALIZEDTIME, "20241231000000Z");
    struct tm tm;
    ASSERT_EQ(1, vnr_asn1_time_to_tm(&tm, &s));
    EXPECT_EQ(365, tm.tm_yday);  // leap year
    EXPECT_EQ(2, tm.tm_wday);    // a Tuesday
    s = make(V_ASN1_UTCTIME, "000229000000Z");
    ASSERT_EQ(1, vnr_asn1_time_to_tm(&tm, &s));
    // tm_yday counts from 0: 31 days of January and 28 of February come before the 29th.
    EXPECT_EQ(59, tm.tm_yday);
    EXPECT_EQ(2, tm.tm_wday);
}

TEST_F(Asn1TimeTest, AdjustSwitchesToGeneralizedTimeIn2050) {
    // Time values are 32 bits wide on the target: 2049 is reached by a day
    // offset from 2024-01-01 (9496 days to 2049-12-31).
    const time_t base = utc(2024, 1, 1, 0, 0, 0);
    // A null first argument asks for a new record. Adding 86399 seconds lands on the last second
    // of 2049, the last one a two-digit year can express.
    ASN1_TIME *t = ASN1_TIME_adj(nullptr, base, 9496, 86399);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(V_ASN1_UTCTIME, t->type);
    EXPECT_EQ("491231235959Z", text_of(t));
    // Passing the record back in rewrites its type and text in place and returns the same pointer,
    // so a single free at the end is enough.
    ASSERT_EQ(t, ASN1_TIME_adj(t, base, 9497, 0));
    EXPECT_EQ(V_ASN1_GENERALIZEDTIME, t->type);
    EXPECT_EQ("20500101000000Z", text_of(t));
    ASN1_TIME_free(t);

    // The UTCTime setter cannot switch types, so the first day of 2050 is refused.
    EXPECT_EQ(nullptr, ASN1_UTCTIME_adjust(nullptr, base, 9497, 0));
    // 1949 lies just before the two-digit window, and the next case, 1950, is its first year.
    ASN1_STRING *g = ASN1_GENERALIZEDTIME_assign(nullptr, utc(1949, 12, 31, 23, 59, 59));
    ASSERT_NE(nullptr, g);
    EXPECT_EQ("19491231235959Z", text_of(g));
    ASN1_STRING_free(g);
    ASN1_TIME *old = ASN1_TIME_assign(nullptr, utc(1950, 1, 1));
    ASSERT_NE(nullptr, old);
    EXPECT_EQ("500101000000Z", text_of(old));
    ASN1_TIME_free(old);
}

TEST_F(Asn1TimeTest, FromTmRefusals) {
    struct tm tm {};
    // Year 2050, beyond UTCTime. The day is set to 1 because a zeroed struct tm holds day 0, which
    // no month has.
    tm.tm_year = 150;
    tm.tm_mday = 1;
    EXPECT_EQ(nullptr, vnr_asn1_time_from_tm(nullptr, &tm, V_ASN1_UTCTIME));
    EXPECT_EQ(nullptr, vnr_asn1_time_from_tm(nullptr, &tm, V_ASN1_OCTET_STRING));
    // Adding 1900 gives 2147483648, one past the largest 32-bit int, so the year must be refused
    // before that sum is formed in an int.
    tm.tm_year = 2147481748;
    EXPECT_EQ(nullptr, vnr_asn1_time_from_tm(nullptr, &tm, V_ASN1_GENERALIZEDTIME));
    // A given string keeps its place on success.
    ASN1_STRING *s = ASN1_STRING_new();
    tm.tm_year = 8099;
    // Type -1 leaves the choice to the function. Year 8099 + 1900 = 9999 needs four digits, hence
    // GeneralizedTime.
    EXPECT_EQ(s, vnr_asn1_time_from_tm(s, &tm, -1));
    EXPECT_EQ("99990101000000Z", text_of(s));
    ASN1_STRING_free(s);
}

TEST_F(Asn1TimeTest, AssignText) {
    ASN1_TIME *t = ASN1_TIME_new();
    // The X509 form also picks the type by year: 2030 fits UTCTime, so the century is dropped,
    // while 2060 below keeps all four digits.
    ASSERT_EQ(1, ASN1_TIME_assign_text_X509(t, "20300101000000Z"));
    EXPECT_EQ(V_ASN1_UTCTIME, t->type);
    EXPECT_EQ("300101000000Z", text_of(t));
    ASSERT_EQ(1, ASN1_TIME_assign_text_X509(t, "20600101000000Z"));
    EXPECT_EQ(V_ASN1_GENERALIZEDTIME, t->type);
    EXPECT_EQ("20600101000000Z", text_of(t));
    // The strict form refuses numeric offsets. The check after it shows that a failed call leaves
    // the earlier value in place.
    EXPECT_EQ(0, ASN1_TIME_assign_text_X509(t, "300101000000+0100"));
    EXPECT_EQ("20600101000000Z", text_of(t));  // unchanged

    EXPECT_EQ(1, ASN1_TIME_assign_text(t, "300101000000+0100"));
    EXPECT_EQ(V_ASN1_UTCTIME, t->type);
    // A fraction is only possible in GeneralizedTime, so the type changes again on the same
    // record.
    EXPECT_EQ(1, ASN1_TIME_assign_text(t, "20240101000000.25Z"));
    EXPECT_EQ(V_ASN1_GENERALIZEDTIME, t->type);
    // With a null target the text is only checked and nothing is stored.
    EXPECT_EQ(0, ASN1_UTCTIME_assign_text(nullptr, "garbage"));
    EXPECT_EQ(1, ASN1_GENERALIZEDTIME_assign_text(nullptr, "20240101000000Z"));

    // Normalising applies the offset and drops the fraction.
    ASSERT_EQ(1, ASN1_TIME_assign_text(t, "20240101000000.25+0100"));
    // Midnight at +0100 is 23:00 on the day before in UTC. That falls in 2023, so the result is
    // written as UTCTime.
    ASSERT_EQ(1, ASN1_TIME_normalise(t));
    EXPECT_EQ("231231230000Z", text_of(t));
    // A null output argument yields a separate record, which needs its own free.
    ASN1_STRING *g = ASN1_TIME_to_generalized(t, nullptr);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ("20231231230000Z", text_of(g));
    ASN1_STRING_free(g);
    ASN1_TIME_free(t);
}

TEST_F(Asn1TimeTest, CompareAndDifference) {
    ASN1_STRING a = make(V_ASN1_GENERALIZEDTIME, "20240101000001Z");
    ASN1_STRING b = make(V_ASN1_UTCTIME, "240102000000Z");
    ASN1_STRING a2 = make(V_ASN1_UTCTIME, "240101000001Z");
    ASN1_STRING bad = make(V_ASN1_UTCTIME, "garbage");
    int day = -7, sec = -7;
    // Measures from the first time to the second. One second short of a full day gives 0 days and
    // 86399 seconds, and swapping the operands below makes the seconds negative.
    ASSERT_EQ(1, ASN1_TIME_difference(&day, &sec, &a, &b));
    EXPECT_EQ(0, day);
    EXPECT_EQ(86399, sec);
    ASSERT_EQ(1, ASN1_TIME_difference(&day, &sec, &b, &a));
    EXPECT_EQ(0, day);
    EXPECT_EQ(-86399, sec);
    // Equality goes by instant, not by type or text.
    EXPECT_EQ(0, ASN1_TIME_compare(&a, &a2));
    EXPECT_EQ(-1, ASN1_TIME_compare(&a, &b));
    EXPECT_EQ(1, ASN1_TIME_compare(&b, &a));
    // -2 means that an operand could not be used, which keeps failure apart from the ordering
    // result -1.
    EXPECT_EQ(-2, ASN1_TIME_compare(&bad, &a));
    EXPECT_EQ(0, ASN1_TIME_difference(nullptr, nullptr, &a, &bad));
    const time_t ta = utc(2024, 1, 1, 0, 0, 1);
    EXPECT_EQ(0, ASN1_TIME_compare_time_t(&a, ta));
    EXPECT_EQ(1, ASN1_TIME_compare_time_t(&a, ta - 1));
    EXPECT_EQ(-1, ASN1_TIME_compare_time_t(&a, ta + 1));
    // The UTCTime variant refuses a GeneralizedTime even though the instants are equal.
    EXPECT_EQ(-2, ASN1_UTCTIME_compare_time_t(&a, ta));
    EXPECT_EQ(0, ASN1_UTCTIME_compare_time_t(&a2, ta));
    // NULL stands for now, which is after 2024-01-01.
    EXPECT_EQ(1, ASN1_TIME_compare(nullptr, &a));
}

TEST_F(Asn1TimeTest, Printing) {
    ASN1_STRING f = make(V_ASN1_GENERALIZEDTIME, "20240101000000.5Z");
    EXPECT_EQ("Jan  1 00:00:00.5 2024 GMT", printed(&f, 0));
    EXPECT_EQ("2024-01-01 00:00:00.5Z", printed(&f, ASN1_DTFLGS_ISO8601));
    ASN1_STRING u = make(V_ASN1_UTCTIME, "491231235959Z");
    EXPECT_EQ("Dec 31 23:59:59 2049 GMT", printed(&u, 0));
    ASN1_STRING o = make(V_ASN1_UTCTIME, "0001010000+0100");
    EXPECT_EQ("1999-12-31 23:00:00Z", printed(&o, ASN1_DTFLGS_ISO8601));

    ASN1_STRING bad = make(V_ASN1_UTCTIME, "garbage");
    // Starts at a value the print call is not expected to return, so the 0 below must have come
    // from it.
    int r = -5;
    EXPECT_EQ("Bad time value", printed(&bad, 0, &r));
    EXPECT_EQ(0, r);

    BIO *b = BIO_new(BIO_mem_method());
    // Each typed printer refuses the other type without writing, which is why the drained text
    // holds a single time.
    EXPECT_EQ(0, ASN1_UTCTIME_print_bio(b, &f));
    EXPECT_EQ(1, ASN1_GENERALIZEDTIME_print_bio(b, &f));
    EXPECT_EQ("Jan  1 00:00:00.5 2024 GMT", drain(b));
    EXPECT_EQ(0, ASN1_GENERALIZEDTIME_print_bio(b, &u));
    EXPECT_EQ("", drain(b));
    BIO_free(b);
}

TEST_F(Asn1TimeTest, ItemCodec) {
    // Tag 0x17 is UTCTime, and length 0x0D covers the 13 characters.
    const unsigned char der[] = {0x17, 0x0D, '4', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'};
    const unsigned char *p = der;
    ASN1_TIME *t = d2i_ASN1_TIME(nullptr, &p, sizeof der);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(V_ASN1_UTCTIME, t->type);
    ASN1_TIME *d = ASN1_TIME_dup(t);
    ASSERT_NE(nullptr, d);
    // A null output pointer makes the encoder allocate the buffer, which the caller must then
    // release.
    unsigned char *out = nullptr;
    ASSERT_EQ(static_cast<int>(sizeof der), i2d_ASN1_TIME(d, &out));
    EXPECT_EQ(0, std::memcmp(out, der, sizeof der));
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    ASN1_TIME_free(d);
    ASN1_TIME_free(t);
}

}  // namespace

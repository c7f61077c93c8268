// UTCTime and GeneralizedTime values: parsing in the strict certificate form
// (RFC 5280 4.1.2.5) and the lenient form, setting from broken-down time or
// time values with the 1950-2049 UTCTime window, comparison, differences,
// seconds since 1970 and printing.

#include "internal/asn1_local.h"

#include "dravik/crypto_str.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_time.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Field ranges by field index: century, year, month, day, hour, minute,
// second, offset hours, offset minutes.
constexpr int kMin[9] = {0, 0, 1, 1, 0, 0, 0, 0, 0};
// Both bounds are inclusive. A seconds value of 60 is refused, and the day limit of 31 is just a
// first check; the parser then applies the length of the actual month.
constexpr int kMax[9] = {99, 99, 12, 31, 23, 59, 59, 12, 59};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month in a common year; the parser adds one after February in leap years.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr const char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Weekday (0 Sunday) by Zeller's congruence, for a full year, month 1-12.
int weekday(int year, int mon, int mday) {
    int m = mon;
    int y = year;
    // January and February count as months 13 and 14 of the year before. For 2000-01-01 that gives
    // m 13, c 19 and yy 99, so the sum is 1+36+99+24+4+95+6 = 265, and 265 % 7 = 6, a Saturday.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    const int c = y / 100;
    const int yy = y % 100;
    // Zeller gives 0 for Saturday; shifting by 6 makes 0 Sunday.
    return (mday + 13 * (m + 1) / 5 + yy + yy / 4 + c / 4 + 5 * c + 6) % 7;
}

// The broken-down form of a time string, or of the current time for NULL.
int time_or_now(struct tm *tm, const ASN1_TIME *s) {
    // Null selects the current time only on this path; vnr_asn1_time_to_tm itself refuses null.
    if (s != nullptr) return vnr_asn1_time_to_tm(tm, s);
    std::memset(tm, 0, sizeof(*tm));
    const time_t now = std::time(nullptr);
    return VELNOR_utc_time(&now, tm) != nullptr;
}

// Shared by the setters: breaks t down, applies the offsets and formats the result into s, or into
// a new string when s is null. Type -1 lets the year choose the form. Only a failed breakdown of t
// raises an error, and only when raise is set.
int time_adjust_internal(ASN1_TIME **out, ASN1_TIME *s, time_t t, int offset_day, long offset_sec, int type,
                         bool raise) {
    struct tm data;
    if (VELNOR_utc_time(&t, &data) == nullptr) {
        if (raise) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_ERROR_GETTING_TIME);
        return 0;
    }
    if ((offset_day || offset_sec) && !VELNOR_utc_time_adjust(&data, offset_day, offset_sec)) return 0;
    *out = vnr_asn1_time_from_tm(s, &data, type);
    return *out != nullptr;
}

// A temporary string over a text, for checking it.
ASN1_STRING text_string(const char *text, int type, int flags) {
    // Borrows the text without copying it, so the result must not outlive the text or be freed,
    // and its data must not be written through.
    ASN1_STRING t{};
    t.length = static_cast<int32_t>(std::strlen(text));
    t.data = reinterpret_cast<unsigned char *>(const_cast<char *>(text));
    t.type = type;
    t.flags = flags;
    return t;
}

// Parses before storing, so bad text leaves s untouched. A null s makes this a pure check.
int assign_text_typed(ASN1_TIME *s, const char *str, int type) {
    if (str == nullptr) return 0;
    ASN1_STRING t = text_string(str, type, 0);
    if (!vnr_asn1_time_to_tm(nullptr, &t)) return 0;
    if (s != nullptr && !ASN1_STRING_copy_into(s, &t)) return 0;
    return 1;
}

}  // namespace

extern "C" {

// Parses two-digit fields in order, then an optional fraction, then the zone, which must end the
// string. With tm null it only checks; otherwise *tm is written only on success.
int vnr_asn1_time_to_tm(struct tm *tm, const ASN1_TIME *d) {
    if (d == nullptr) return 0;
    int n, min_l, end;
    if (d->type == V_ASN1_UTCTIME) {
        // The minimum is the full form with seconds and "Z": 13 characters for UTCTime, 15 for
        // GeneralizedTime. A value without seconds therefore passes only with a numeric zone, as
        // in "2401011200+0000", which has 15.
        min_l = 13;
        end = 6;
    } else if (d->type == V_ASN1_GENERALIZEDTIME) {
        min_l = 15;
        end = 7;
    } else {
        return 0;
    }
    // The flag on the string selects the strict form: seconds are required, and a fraction or a
    // numeric offset is refused.
    const bool strict = (d->flags & ASN1_STR_X509_TIME) != 0;
    const int zone_at = end - 1;  // the field (the seconds) where the zone may begin
    const int l = d->length;
    const char *a = reinterpret_cast<const char *>(d->data);
    if (l < min_l || a == nullptr) return 0;

    struct tm tmp {};
    int o = 0;
    int i;
    for (i = 0; i < end; i++) {
        // In the lenient form the seconds may be absent, so a zone mark here ends the digit fields
        // and leaves tm_sec at 0.
        if (!strict && i == zone_at && (a[o] == 'Z' || a[o] == '+' || a[o] == '-')) {
            i++;
            break;
        }
        if (!is_digit(a[o])) return 0;
        n = a[o] - '0';
        // Reaching the end after any digit is a failure, since a zone must still follow. This also
        // keeps each later read of a[o] inside the data, which need not be terminated.
        if (++o == l) return 0;
        if (!is_digit(a[o])) return 0;
        n = n * 10 + a[o] - '0';
        if (++o == l) return 0;
        // UTCTime has no century field, so its first pair is field 1, the year.
        const int field = d->type == V_ASN1_UTCTIME ? i + 1 : i;
        if (n < kMin[field] || n > kMax[field]) return 0;
        switch (field) {
        case 0:
            // The century sets a base that field 1 adds to: "2024" gives 2000 - 1900 = 100, then
            // 124. UTCTime instead maps 49 to 149 (2049) and 50 to 50 (1950).
            tmp.tm_year = n * 100 - 1900;
            break;
        case 1:
            if (d->type == V_ASN1_UTCTIME)
                tmp.tm_year = n < 50 ? n + 100 : n;
            else
                tmp.tm_year += n;
            break;
        case 2:
            tmp.tm_mon = n - 1;
            break;
        case 3: {
            // The day is checked last of the date fields because its limit, day of year and
            // weekday all need the year and month already stored.
            const int year = tmp.tm_year + 1900;
            const int mon = tmp.tm_mon;
            int mdays = kMonthDays[mon];
            if (mon == 1 && leap_year(year)) mdays = 29;
            if (n > mdays) return 0;
            tmp.tm_mday = n;
            tmp.tm_yday = kDaysBefore[mon] + n - 1;
            // The leap day counts only from March on: 1 March 2024 is 59 + 1 - 1 = 59, plus one,
            // so day 60 counting from 0.
            if (mon > 1 && leap_year(year)) tmp.tm_yday++;
            tmp.tm_wday = weekday(year, mon + 1, n);
            break;
        }
        case 4:
            tmp.tm_hour = n;
            break;
        case 5:
            tmp.tm_min = n;
            break;
        case 6:
            tmp.tm_sec = n;
            break;
        default:
            break;
        }
    }
    (void)i;

    // A fraction of a second: GeneralizedTime only, never in strict mode.
    if (d->type == V_ASN1_GENERALIZEDTIME && a[o] == '.') {
        if (strict) return 0;
        if (++o == l) return 0;
        const int start = o;
        while (o < l && is_digit(a[o])) o++;
        // At least one digit must follow the point, and a zone must follow the digits. The
        // fraction's value isn't kept in the broken-down time.
        if (o == start || o == l) return 0;
    }

    if (a[o] == 'Z') {
        o++;
    } else if (!strict && (a[o] == '+' || a[o] == '-')) {
        // The offset is removed to reach UTC, so a zone ahead of it is subtracted: "+0100" becomes
        // -3600 seconds.
        const int sign = a[o] == '-' ? 1 : -1;
        o++;
        // Exactly four digits must remain, which also bounds the reads in the loop below.
        if (o + 4 != l) return 0;
        int offset = 0;
        // Indexes 7 and 8 are the range table's offset hours and minutes, so at most 12 and 59 are
        // accepted.
        for (int k = 7; k <= 8; k++) {
            if (!is_digit(a[o]) || !is_digit(a[o + 1])) return 0;
            n = (a[o] - '0') * 10 + a[o + 1] - '0';
            if (n < kMin[k] || n > kMax[k]) return 0;
            offset += k == 7 ? n * 3600 : n * 60;
            o += 2;
        }
        // Moving the time to UTC may change the date, even the year, so the year range is checked
        // again afterwards. A call that only checks has no use for the moved time and skips this.
        if (offset && tm != nullptr) {
            if (!VELNOR_utc_time_adjust(&tmp, 0, static_cast<long>(offset) * sign)) return 0;
            if (tmp.tm_year < 0 || tmp.tm_year > 9999 - 1900) return 0;
        }
    } else {
        return 0;
    }
    if (o != l) return 0;
    tmp.tm_isdst = 0;
    if (tm != nullptr) *tm = tmp;
    return 1;
}

// The type is checked first because the parser accepts both time types.
int ASN1_UTCTIME_validate(const ASN1_UTCTIME *d) {
    return d != nullptr && d->type == V_ASN1_UTCTIME && vnr_asn1_time_to_tm(nullptr, d);
}

int ASN1_GENERALIZEDTIME_validate(const ASN1_GENERALIZEDTIME *d) {
    return d != nullptr && d->type == V_ASN1_GENERALIZEDTIME && vnr_asn1_time_to_tm(nullptr, d);
}

int ASN1_TIME_validate(const ASN1_TIME *t) {
    if (t == nullptr) return 0;
    if (t->type == V_ASN1_UTCTIME) return ASN1_UTCTIME_validate(t);
    if (t->type == V_ASN1_GENERALIZEDTIME) return ASN1_GENERALIZEDTIME_validate(t);
    return 0;
}

int vnr_asn1_utctime_to_tm(struct tm *tm, const ASN1_UTCTIME *d) {
    if (d == nullptr || d->type != V_ASN1_UTCTIME) return 0;
    return vnr_asn1_time_to_tm(tm, d);
}

int ASN1_TIME_to_tm(const ASN1_TIME *s, struct tm *tm) {
    if (tm == nullptr) return 0;
    // Null stands for the current time here, while vnr_asn1_time_to_tm would report a failure.
    if (s == nullptr) return time_or_now(tm, nullptr);
    return vnr_asn1_time_to_tm(tm, s);
}

// Formats ts into s, or into a new string when s is null. Type -1 picks UTCTime for 1950 to 2049
// and GeneralizedTime otherwise; asking for UTCTime outside that window returns null.
ASN1_TIME *vnr_asn1_time_from_tm(ASN1_TIME *s, const struct tm *ts, int type) {
    if (ts == nullptr) return nullptr;
    if (type == -1) {
        type = ts->tm_year >= 50 && ts->tm_year < 150 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    } else if (type == V_ASN1_UTCTIME) {
        if (ts->tm_year < 50 || ts->tm_year >= 150) return nullptr;
    } else if (type != V_ASN1_GENERALIZEDTIME) {
        return nullptr;
    }
    ASN1_TIME *tmps = s != nullptr ? s : ASN1_STRING_new();
    if (tmps == nullptr) return nullptr;
    // Frees the string only if it was allocated here; the caller's s stays the caller's, though
    // its contents may already have been replaced.
    auto fail = [&]() -> ASN1_TIME * {
        if (tmps != s) ASN1_STRING_free(tmps);
        return nullptr;
    };
    // Null data just reserves room. Twenty bytes hold the 15 characters of a four-digit-year
    // GeneralizedTime and its terminator, and the length is set to the real one after formatting.
    if (!ASN1_STRING_set(tmps, nullptr, 20)) return fail();
    tmps->type = type;
    // These limits keep tm_mon + 1 and tm_year + 1900 from overflowing int in the formatting
    // below.
    if (ts->tm_mon > 2147483646) return fail();
    if (type == V_ASN1_GENERALIZEDTIME && ts->tm_year > 2147481747) return fail();
    char *p = reinterpret_cast<char *>(tmps->data);
    int len;
    if (type == V_ASN1_GENERALIZEDTIME)
        len = std::snprintf(p, 20, "%04d%02d%02d%02d%02d%02dZ", ts->tm_year + 1900, ts->tm_mon + 1, ts->tm_mday,
                            ts->tm_hour, ts->tm_min, ts->tm_sec);
    else
        len = std::snprintf(p, 20, "%02d%02d%02d%02d%02d%02dZ", ts->tm_year % 100, ts->tm_mon + 1, ts->tm_mday,
                            ts->tm_hour, ts->tm_min, ts->tm_sec);
    // snprintf returns the length it wanted, so 20 or more means the text was cut off and must not
    // be kept.
    if (len < 0 || len >= 20) return fail();
    tmps->length = len;
    return tmps;
}

// Lets the year choose the type, so moving a time past 2049 yields a GeneralizedTime instead of
// failing. The result is s itself, or a new string when s is null.
ASN1_TIME *ASN1_TIME_adj(ASN1_TIME *s, time_t t, int offset_day, long offset_sec) {
    ASN1_TIME *out = nullptr;
    time_adjust_internal(&out, s, t, offset_day, offset_sec, -1, true);
    return out;
}

ASN1_TIME *ASN1_TIME_assign(ASN1_TIME *s, time_t t) { return ASN1_TIME_adj(s, t, 0, 0); }

ASN1_UTCTIME *ASN1_UTCTIME_adjust(ASN1_UTCTIME *s, time_t t, int offset_day, long offset_sec) {
    ASN1_TIME *out = nullptr;
    time_adjust_internal(&out, s, t, offset_day, offset_sec, V_ASN1_UTCTIME, false);
    return out;
}

ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_adjust(ASN1_GENERALIZEDTIME *s, time_t t, int offset_day,
                                                  long offset_sec) {
    ASN1_TIME *out = nullptr;
    time_adjust_internal(&out, s, t, offset_day, offset_sec, V_ASN1_GENERALIZEDTIME, false);
    return out;
}

ASN1_UTCTIME *ASN1_UTCTIME_assign(ASN1_UTCTIME *s, time_t t) { return ASN1_UTCTIME_adjust(s, t, 0, 0); }

ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_assign(ASN1_GENERALIZEDTIME *s, time_t t) {
    return ASN1_GENERALIZEDTIME_adjust(s, t, 0, 0);
}

int ASN1_UTCTIME_assign_text(ASN1_UTCTIME *s, const char *str) {
    return assign_text_typed(s, str, V_ASN1_UTCTIME);
}

int ASN1_GENERALIZEDTIME_assign_text(ASN1_GENERALIZEDTIME *s, const char *str) {
    return assign_text_typed(s, str, V_ASN1_GENERALIZEDTIME);
}

// UTCTime is tried first, so text that fits both forms is stored as UTCTime.
int ASN1_TIME_assign_text(ASN1_TIME *s, const char *str) {
    return ASN1_UTCTIME_assign_text(s, str) || ASN1_GENERALIZEDTIME_assign_text(s, str);
}

int ASN1_TIME_assign_text_X509(ASN1_TIME *s, const char *str) {
    if (str == nullptr) return 0;
    // Both attempts use the strict form, whose lengths differ (13 and 15 characters), so a text
    // can match only one of them.
    ASN1_STRING t = text_string(str, V_ASN1_UTCTIME, ASN1_STR_X509_TIME);
    struct tm tm;
    if (!vnr_asn1_time_to_tm(&tm, &t)) {
        t.type = V_ASN1_GENERALIZEDTIME;
        if (!vnr_asn1_time_to_tm(&tm, &t)) return 0;
    }
    if (s == nullptr) return 1;
    // A GeneralizedTime inside the UTCTime window is stored as UTCTime.
    if (t.type == V_ASN1_GENERALIZEDTIME && tm.tm_year >= 50 && tm.tm_year < 150) {
        // Dropping the two century digits turns "19990101000000Z" into "990101000000Z", so 15
        // characters become 13.
        const int len = t.length - 2;
        // The zeroed buffer keeps the full original length, so the shortened text is followed by
        // zero bytes.
        auto *copy = static_cast<unsigned char *>(VNR_zalloc(static_cast<size_t>(t.length)));
        if (copy == nullptr) return 0;
        std::memcpy(copy, t.data + 2, static_cast<size_t>(len));
        ASN1_STRING u{};
        u.length = len;
        u.data = copy;
        u.type = V_ASN1_UTCTIME;
        u.flags = 0;
        const int ok = ASN1_STRING_copy_into(s, &u);
        VNR_free(copy);
        return ok;
    }
    // The strict mark was needed only for parsing and is cleared before the value is copied into
    // s.
    t.flags = 0;
    return ASN1_STRING_copy_into(s, &t);
}

// Rewrites s in place as UTC with seconds, dropping any fraction. "20240101000000+0100" is
// 2023-12-31 23:00:00 UTC and becomes the UTCTime "231231230000Z". Null fails here rather than
// meaning the current time.
int ASN1_TIME_normalise(ASN1_TIME *s) {
    struct tm tm;
    if (s == nullptr || !ASN1_TIME_to_tm(s, &tm)) return 0;
    return vnr_asn1_time_from_tm(s, &tm, -1) != nullptr;
}

// A null t means the current time. With out given, an existing *out is reused and a null one
// receives the new string; on failure *out isn't reassigned.
ASN1_GENERALIZEDTIME *ASN1_TIME_to_generalized(const ASN1_TIME *t, ASN1_GENERALIZEDTIME **out) {
    struct tm tm;
    if (!time_or_now(&tm, t)) return nullptr;
    ASN1_GENERALIZEDTIME *ret = vnr_asn1_time_from_tm(out != nullptr ? *out : nullptr, &tm,
                                                      V_ASN1_GENERALIZEDTIME);
    if (out != nullptr && ret != nullptr) *out = ret;
    return ret;
}

// The span runs from the first time to the second. Null on either side means the current time,
// read separately for each argument.
int ASN1_TIME_difference(int *pday, int *psec, const ASN1_TIME *from, const ASN1_TIME *to) {
    struct tm tm_from, tm_to;
    if (!time_or_now(&tm_from, from) || !time_or_now(&tm_to, to)) return 0;
    return VELNOR_utc_time_diff(pday, psec, &tm_from, &tm_to);
}

// Unlike the comparisons, a null s fails instead of meaning the current time.
int vnr_asn1_time_to_seconds(const ASN1_TIME *s, int64_t *out) {
    struct tm tm;
    if (out == nullptr || !vnr_asn1_time_to_tm(&tm, s)) return 0;
    // The day arithmetic of ASN1_TIME_difference, from 1970-01-01.
    struct tm epoch {};
    epoch.tm_year = 70;
    epoch.tm_mday = 1;
    int day, sec;
    // The result is widened to 64 bits before multiplying by 86400, because a 32-bit product would
    // overflow after 24855 days, in 2038.
    if (!VELNOR_utc_time_diff(&day, &sec, &epoch, &tm)) return 0;
    *out = int64_t{day} * 86400 + sec;
    return 1;
}

int ASN1_TIME_compare(const ASN1_TIME *a, const ASN1_TIME *b) {
    int day, sec;
    // The arguments are swapped so that the span runs from b to a: a positive result means a is
    // later. -2 marks an unreadable time, so callers must not treat every negative value as
    // "earlier".
    if (!ASN1_TIME_difference(&day, &sec, b, a)) return -2;
    if (day > 0 || sec > 0) return 1;
    if (day < 0 || sec < 0) return -1;
    return 0;
}

// Same results as ASN1_TIME_compare, with s against t; a null s compares the current time.
int ASN1_TIME_compare_time_t(const ASN1_TIME *s, time_t t) {
    struct tm stm, ttm;
    if (!time_or_now(&stm, s)) return -2;
    if (VELNOR_utc_time(&t, &ttm) == nullptr) return -2;
    int day, sec;
    if (!VELNOR_utc_time_diff(&day, &sec, &ttm, &stm)) return -2;
    if (day > 0 || sec > 0) return 1;
    if (day < 0 || sec < 0) return -1;
    return 0;
}

// Null must be refused before the call, since ASN1_TIME_compare_time_t would take it for the
// current time.
int ASN1_UTCTIME_compare_time_t(const ASN1_UTCTIME *s, time_t t) {
    if (s == nullptr || s->type != V_ASN1_UTCTIME) return -2;
    return ASN1_TIME_compare_time_t(s, t);
}

int vnr_asn1_time_print_formatted(BIO *bp, const ASN1_TIME *tm, unsigned long flags) {
    struct tm stm;
    // An unreadable value still prints a notice. The result is then -1, or 0 if that write returns
    // 0, and ASN1_TIME_print_flags turns both into 0.
    if (!vnr_asn1_time_to_tm(&stm, tm)) return BIO_write(bp, "Bad time value", 14) ? -1 : 0;
    const char *v = reinterpret_cast<const char *>(tm->data);
    int frac_len = 0;
    const char *frac = nullptr;
    // The parser drops the fraction, so it is taken from the text: 14 digits come first, the point
    // is at index 14 and the fraction starts at 15. It is printed digit for digit, trailing zeros
    // included.
    if (tm->type == V_ASN1_GENERALIZEDTIME && tm->length > 15 && v[14] == '.') {
        frac = v + 15;
        while (15 + frac_len < tm->length && is_digit(frac[frac_len])) frac_len++;
        if (frac_len == 0) frac = nullptr;
    }
    int ret;
    // Only the low four bits choose the layout; anything other than ISO 8601 gets the month-name
    // form.
    if ((flags & 0xF) == ASN1_DTFLGS_ISO8601) {
        if (frac != nullptr)
            ret = BIO_printf(bp, "%4d-%02d-%02d %02d:%02d:%02d.%.*sZ", stm.tm_year + 1900, stm.tm_mon + 1,
                             stm.tm_mday, stm.tm_hour, stm.tm_min, stm.tm_sec, frac_len, frac);
        else
            ret = BIO_printf(bp, "%4d-%02d-%02d %02d:%02d:%02dZ", stm.tm_year + 1900, stm.tm_mon + 1,
                             stm.tm_mday, stm.tm_hour, stm.tm_min, stm.tm_sec);
    } else {
        // The parser stores months as 0 to 11, so the index stays within the table.
        const char *mon = kMonthNames[stm.tm_mon];
        if (frac != nullptr)
            ret = BIO_printf(bp, "%s %2d %02d:%02d:%02d.%.*s %d GMT", mon, stm.tm_mday, stm.tm_hour, stm.tm_min,
                             stm.tm_sec, frac_len, frac, stm.tm_year + 1900);
        else
            ret = BIO_printf(bp, "%s %2d %02d:%02d:%02d %d GMT", mon, stm.tm_mday, stm.tm_hour, stm.tm_min,
                             stm.tm_sec, stm.tm_year + 1900);
    }
    return ret > 0 ? 1 : 0;
}

int ASN1_TIME_print_flags(BIO *bp, const ASN1_TIME *tm, unsigned long flags) {
    return vnr_asn1_time_print_formatted(bp, tm, flags) > 0;
}

int ASN1_TIME_print_bio(BIO *bp, const ASN1_TIME *tm) { return ASN1_TIME_print_flags(bp, tm, 0); }

int ASN1_UTCTIME_print_bio(BIO *bp, const ASN1_UTCTIME *tm) {
    // Null is refused before its type is read, and a value of the other time type prints nothing.
    if (tm == nullptr || tm->type != V_ASN1_UTCTIME) return 0;
    return ASN1_TIME_print_bio(bp, tm);
}

int ASN1_GENERALIZEDTIME_print_bio(BIO *bp, const ASN1_GENERALIZEDTIME *tm) {
    if (tm == nullptr || tm->type != V_ASN1_GENERALIZEDTIME) return 0;
    return ASN1_TIME_print_bio(bp, tm);
}

// The item's generated operations.
VNR_ASN1_ITEM_FUNCS(ASN1_TIME, ASN1_TIME)

ASN1_TIME *ASN1_TIME_dup(const ASN1_TIME *t) {
    return static_cast<ASN1_TIME *>(ASN1_item_dup(ASN1_TIME_item(), t));
}

ASN1_UTCTIME *ASN1_UTCTIME_dup(const ASN1_UTCTIME *t) {
    return static_cast<ASN1_UTCTIME *>(ASN1_item_dup(ASN1_UTCTIME_item(), t));
}

ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_dup(const ASN1_GENERALIZEDTIME *t) {
    return static_cast<ASN1_GENERALIZEDTIME *>(ASN1_item_dup(ASN1_GENERALIZEDTIME_item(), t));
}

}  // extern "C"

// UTC calendar time and day arithmetic on Julian day numbers.

#include "dravik/crypto_str.h"

#include <cstdint>

namespace {

// Converts between seconds since 1970, broken-down UTC time and Julian day numbers, so that adding
// days or taking a difference becomes integer arithmetic. The adjust and difference functions
// first reduce a struct tm to a day number and a second of the day through vnr_julian_adjust.
// Results go back to a calendar date through julian_to_date. No state is shared, and every result
// goes to storage of the caller.
constexpr int64_t kSecsPerDay = 86400;

// Julian day number of a Gregorian date (Fliegel and Van Flandern).
int64_t date_to_julian(int64_t y, int64_t m, int64_t d) {
    // Division truncates towards zero, so (m - 14) / 12 is -1 for January and February and 0
    // otherwise. This counts those two months with the year before and puts the leap day last. For
    // 1 January 1970 the terms are 2472377 + 336 - 51 + 1 - 32075 = 2440588.
    return (1461 * (y + 4800 + (m - 14) / 12)) / 4 + (367 * (m - 2 - 12 * ((m - 14) / 12))) / 12 -
           (3 * ((y + 4900 + (m - 14) / 12) / 100)) / 4 + d - 32075;
}

void julian_to_date(int64_t jd, int64_t *y, int64_t *m, int64_t *d) {
    int64_t l = jd + 68569;
    // n counts centuries, 146,097 being the days in 400 years; i below counts years within the
    // century.
    int64_t n = (4 * l) / 146097;
    l = l - (146097 * n + 3) / 4;
    int64_t i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    // j numbers the months from March as 1, so January is 11 and February 12. For those two j / 11
    // is 1, which carries the year forward.
    int64_t j = (80 * l) / 2447;
    *d = l - (2447 * j) / 80;
    l = j / 11;
    *m = j + 2 - (12 * l);
    *y = 100 * (n - 49) + i + l;
}

// Moves tm by off_day days and off_sec seconds; gives the Julian day and
// the seconds of the day (0 to 86,399) of the result.
int vnr_julian_adjust(const struct tm *tm, int off_day, long off_sec, int64_t *pday, int *psec) {
    // Truncation leaves a remainder between -86,399 and 86,399, so for a valid time of day one
    // correction of a day below is enough. Midnight moved by -1 second gives -1, which becomes
    // 86,399 on the day before.
    int64_t offset_day = off_sec / kSecsPerDay;
    int64_t offset_hms = off_sec - offset_day * kSecsPerDay;
    offset_day += off_day;
    int64_t time_sec = tm->tm_hour * int64_t{3600} + tm->tm_min * int64_t{60} + tm->tm_sec + offset_hms;
    if (time_sec >= kSecsPerDay) {
        offset_day++;
        time_sec -= kSecsPerDay;
    } else if (time_sec < 0) {
        offset_day--;
        time_sec += kSecsPerDay;
    }
    int64_t time_jd = date_to_julian(tm->tm_year + int64_t{1900}, tm->tm_mon + int64_t{1}, tm->tm_mday);
    time_jd += offset_day;
    if (time_jd < 0) return 0;
    *pday = time_jd;
    *psec = static_cast<int>(time_sec);
    return 1;
}

}  // namespace

extern "C" {

struct tm *VELNOR_utc_time(const time_t *seconds, struct tm *result) {
    if (seconds == nullptr || result == nullptr) return nullptr;
    int64_t t = static_cast<int64_t>(*seconds);
    int64_t days = t / kSecsPerDay;
    int64_t rem = t % kSecsPerDay;
    // Times before 1970 need rounding down: -1 gives day 0 and remainder -1, corrected to day -1
    // and 86,399, which is 23:59:59 on 31 December 1969.
    if (rem < 0) {
        rem += kSecsPerDay;
        --days;
    }
    // 1 January 1970 is Julian day 2,440,588, a Thursday.
    int64_t jd = days + 2440588;
    if (jd < 0) return nullptr;
    int64_t y = 0, m = 0, d = 0;
    julian_to_date(jd, &y, &m, &d);
    // tm_year is an int counted from 1900, so years that would not fit are refused before *result
    // is touched.
    if (y - 1900 < INT32_MIN || y - 1900 > INT32_MAX) return nullptr;
    *result = tm{};
    result->tm_year = static_cast<int>(y - 1900);
    result->tm_mon = static_cast<int>(m - 1);
    result->tm_mday = static_cast<int>(d);
    result->tm_hour = static_cast<int>(rem / 3600);
    result->tm_min = static_cast<int>(rem / 60 % 60);
    result->tm_sec = static_cast<int>(rem % 60);
    // Day number 2,440,588 gives 2440589 % 7 = 4, Thursday when Sunday is 0.
    result->tm_wday = static_cast<int>((jd + 1) % 7);
    result->tm_yday = static_cast<int>(jd - date_to_julian(y, 1, 1));
    result->tm_isdst = 0;
    return result;
}

int VELNOR_utc_time_adjust(struct tm *tm, int days, long seconds) {
    int64_t jd = 0;
    int secs = 0;
    if (!vnr_julian_adjust(tm, days, seconds, &jd, &secs)) return 0;
    int64_t y = 0, m = 0, d = 0;
    julian_to_date(jd, &y, &m, &d);
    // Years outside 1900 to 9999 are refused while tm is still unchanged. On success the six date
    // and time fields are written and the others keep their values.
    if (y < 1900 || y > 9999) return 0;
    tm->tm_year = static_cast<int>(y - 1900);
    tm->tm_mon = static_cast<int>(m - 1);
    tm->tm_mday = static_cast<int>(d);
    tm->tm_hour = secs / 3600;
    tm->tm_min = (secs / 60) % 60;
    tm->tm_sec = secs % 60;
    return 1;
}

int VELNOR_utc_time_diff(int *days, int *seconds, const struct tm *from, const struct tm *to) {
    int64_t from_jd = 0, to_jd = 0;
    int from_sec = 0, to_sec = 0;
    if (!vnr_julian_adjust(from, 0, 0, &from_jd, &from_sec)) return 0;
    if (!vnr_julian_adjust(to, 0, 0, &to_jd, &to_sec)) return 0;
    int64_t diff_day = to_jd - from_jd;
    int64_t diff_sec = to_sec - from_sec;
    // Days and seconds must not have opposite signs. From 23:00 to 01:00 the next day is 1 day and
    // -79,200 seconds, turned into 0 days and 7,200 seconds; the block below mirrors this for
    // negative differences.
    if (diff_day > 0 && diff_sec < 0) {
        diff_day--;
        diff_sec += kSecsPerDay;
    }
    if (diff_day < 0 && diff_sec > 0) {
        diff_day++;
        diff_sec -= kSecsPerDay;
    }
    if (days != nullptr) *days = static_cast<int>(diff_day);
    if (seconds != nullptr) *seconds = static_cast<int>(diff_sec);
    return 1;
}

}  // extern "C"

// The time specification of attribute certificates (X.509 (2019) 17.1.2.1,
// timeSpecification 2.5.29.43): absolute intervals and periodic times
// (daytime bands, days, weeks, months, years, a time zone and a negation
// flag), their items and the printer of the method row.  Integers are read
// as 64-bit values and printed with "%lld" on every leg.

#include "dravik/x509v3_admis.h"

#include "dravik/bio.h"
#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_local.h"
#include "internal/x509v3_ac.h"
#include "internal/x509v3_types.h"

extern "C" {

// Both ends are optional, so a value with neither still decodes; print_absolute shows that case as
// "INVALID (EMPTY)".
VNR_ASN1_SEQUENCE(VNR_TIME_SPEC_ABSOLUTE) = {
    VNR_ASN1_EXP_OPT(VNR_TIME_SPEC_ABSOLUTE, startTime, ASN1_GENERALIZEDTIME, 0),
    VNR_ASN1_EXP_OPT(VNR_TIME_SPEC_ABSOLUTE, endTime, ASN1_GENERALIZEDTIME, 1),
};
VNR_ASN1_SEQUENCE_END(VNR_TIME_SPEC_ABSOLUTE)

VNR_ASN1_SEQUENCE(VNR_DAY_TIME) = {
    VNR_ASN1_EXP_OPT(VNR_DAY_TIME, hour, ASN1_INTEGER, 0),
    VNR_ASN1_EXP_OPT(VNR_DAY_TIME, minute, ASN1_INTEGER, 1),
    VNR_ASN1_EXP_OPT(VNR_DAY_TIME, second, ASN1_INTEGER, 2),
};
// Each part is optional here, but print_day_time insists on the hour and takes only a missing
// minute or second as zero.
VNR_ASN1_SEQUENCE_END(VNR_DAY_TIME)

VNR_ASN1_SEQUENCE(VNR_DAY_TIME_BAND) = {
    VNR_ASN1_EXP_OPT(VNR_DAY_TIME_BAND, startDayTime, VNR_DAY_TIME, 0),
    VNR_ASN1_EXP_OPT(VNR_DAY_TIME_BAND, endDayTime, VNR_DAY_TIME, 1),
};
// A missing end is legal and stands for the edge of the day when printed.
VNR_ASN1_SEQUENCE_END(VNR_DAY_TIME_BAND)

VNR_ASN1_CHOICE(VNR_NAMED_DAY) = {
    VNR_ASN1_SET_OF(VNR_NAMED_DAY, choice.intNamedDays, ASN1_ENUMERATED),
    VNR_ASN1_FIELD(VNR_NAMED_DAY, choice.bitNamedDays, ASN1_BIT_STRING),
};
// The chosen alternative is recorded in type, on which print_named_day switches. The integer form
// holds ENUMERATED values, not INTEGERs, and so needs the other reader in print_int_list.
VNR_ASN1_CHOICE_END(VNR_NAMED_DAY, type)

VNR_ASN1_CHOICE(VNR_TIME_SPEC_X_DAY_OF) = {
    VNR_ASN1_EXP(VNR_TIME_SPEC_X_DAY_OF, choice.first, VNR_NAMED_DAY, 1),
    VNR_ASN1_EXP(VNR_TIME_SPEC_X_DAY_OF, choice.second, VNR_NAMED_DAY, 2),
    VNR_ASN1_EXP(VNR_TIME_SPEC_X_DAY_OF, choice.third, VNR_NAMED_DAY, 3),
    VNR_ASN1_EXP(VNR_TIME_SPEC_X_DAY_OF, choice.fourth, VNR_NAMED_DAY, 4),
    VNR_ASN1_EXP(VNR_TIME_SPEC_X_DAY_OF, choice.fifth, VNR_NAMED_DAY, 5),
};
// type counts from 0 in the order of the list, while the tags count from 1: choice.third has tag 3
// and type 2, and type 2 picks "THIRD " in kOrdinals. Reordering the alternatives would shift the
// printed ordinals.
VNR_ASN1_CHOICE_END(VNR_TIME_SPEC_X_DAY_OF, type)

VNR_ASN1_CHOICE(VNR_TIME_SPEC_DAY) = {
    VNR_ASN1_SET_OF(VNR_TIME_SPEC_DAY, choice.intDay, ASN1_INTEGER),
    VNR_ASN1_FIELD(VNR_TIME_SPEC_DAY, choice.bitDay, ASN1_BIT_STRING),
    VNR_ASN1_FIELD(VNR_TIME_SPEC_DAY, choice.dayOf, VNR_TIME_SPEC_X_DAY_OF),
};
// The alternatives need no tags of their own: a SET, a BIT STRING and the context tags 1 to 5 of
// the day-of choice already differ in the encoding.
VNR_ASN1_CHOICE_END(VNR_TIME_SPEC_DAY, type)

VNR_ASN1_CHOICE(VNR_TIME_SPEC_WEEKS) = {
    VNR_ASN1_FIELD(VNR_TIME_SPEC_WEEKS, choice.allWeeks, ASN1_NULL),
    VNR_ASN1_SET_OF(VNR_TIME_SPEC_WEEKS, choice.intWeek, ASN1_INTEGER),
    VNR_ASN1_FIELD(VNR_TIME_SPEC_WEEKS, choice.bitWeek, ASN1_BIT_STRING),
};
// "All weeks" is a NULL, present only to select the alternative; it carries no data to print.
VNR_ASN1_CHOICE_END(VNR_TIME_SPEC_WEEKS, type)

VNR_ASN1_CHOICE(VNR_TIME_SPEC_MONTH) = {
    VNR_ASN1_FIELD(VNR_TIME_SPEC_MONTH, choice.allMonths, ASN1_NULL),
    VNR_ASN1_SET_OF(VNR_TIME_SPEC_MONTH, choice.intMonth, ASN1_INTEGER),
    VNR_ASN1_FIELD(VNR_TIME_SPEC_MONTH, choice.bitMonth, ASN1_BIT_STRING),
};
VNR_ASN1_CHOICE_END(VNR_TIME_SPEC_MONTH, type)

VNR_ASN1_SEQUENCE(VNR_TIME_PERIOD) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 0,
                      VNR_TIME_PERIOD, timesOfDay, VNR_DAY_TIME_BAND),
    VNR_ASN1_EXP_OPT(VNR_TIME_PERIOD, days, VNR_TIME_SPEC_DAY, 1),
    VNR_ASN1_EXP_OPT(VNR_TIME_PERIOD, weeks, VNR_TIME_SPEC_WEEKS, 2),
    VNR_ASN1_EXP_OPT(VNR_TIME_PERIOD, months, VNR_TIME_SPEC_MONTH, 3),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 4,
                      VNR_TIME_PERIOD, years, ASN1_INTEGER),
};
// Every field is optional, and which ones are present changes how the others are read: print_days
// and print_weeks look at the larger units to name an integer. The tags are explicit because days,
// weeks and months are CHOICEs, which cannot be tagged implicitly. The two sets spell out their
// flags to combine the explicit tag, SET OF and OPTIONAL.
VNR_ASN1_SEQUENCE_END(VNR_TIME_PERIOD)

VNR_ASN1_CHOICE(VNR_TIME_SPEC_TIME) = {
    VNR_ASN1_FIELD(VNR_TIME_SPEC_TIME, choice.absolute, VNR_TIME_SPEC_ABSOLUTE),
    VNR_ASN1_SET_OF(VNR_TIME_SPEC_TIME, choice.periodic, VNR_TIME_PERIOD),
};
// An absolute time is a SEQUENCE and periodic times are a SET, so the outer tag alone tells them
// apart.
VNR_ASN1_CHOICE_END(VNR_TIME_SPEC_TIME, type)

VNR_ASN1_SEQUENCE(VNR_TIME_SPEC) = {
    VNR_ASN1_FIELD(VNR_TIME_SPEC, time, VNR_TIME_SPEC_TIME),
    VNR_ASN1_FIELD_OPT(VNR_TIME_SPEC, notThisTime, ASN1_FBOOLEAN),
    VNR_ASN1_FIELD_OPT(VNR_TIME_SPEC, timeZone, ASN1_INTEGER),
};
// ASN1_FBOOLEAN is the boolean that defaults to false, so an absent notThisTime selects the plain
// "Time:" heading.
VNR_ASN1_SEQUENCE_END(VNR_TIME_SPEC)

VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC_TIME)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_PERIOD)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC_ABSOLUTE)
VNR_V3_AC_ITEM_FUNCS(VNR_DAY_TIME)
VNR_V3_AC_ITEM_FUNCS(VNR_DAY_TIME_BAND)
VNR_V3_AC_ITEM_FUNCS(VNR_NAMED_DAY)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC_X_DAY_OF)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC_DAY)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC_WEEKS)
VNR_V3_AC_ITEM_FUNCS(VNR_TIME_SPEC_MONTH)


}  // extern "C"

namespace {

// Shared by both encodings with different bases: as a bit SUN is 0, as an integer SUN is 1.
// name_of subtracts the one, print_bit_names uses the index as it is.
constexpr const char *kWeekdays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// Used for the bit form only, where bit 4 is "final". Integer weeks are printed as plain numbers.
constexpr const char *kWeeks[] = {"first", "second", "third", "fourth", "final"};
// By integer value September is "SEP"; by bit it is "SEPT".
constexpr const char *kMonthsByValue[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char *kMonthsByBit[] = {"JAN", "FEB", "MAR", "APR", "MAY",  "JUN",
                                        "JUL", "AUG", "SEPT", "OCT", "NOV", "DEC"};
// The trailing space separates the ordinal from the day names that follow.
constexpr const char *kOrdinals[] = {"FIRST ", "SECOND ", "THIRD ", "FOURTH ", "FIFTH "};

// Looks up a value counted from 1. In kWeekdays 1 gives "SUN" and 7 gives "SAT"; 0, 8 and negative
// values give null, which print_int_list turns into a failure.
template <size_t N>
const char *name_of(const char *const (&table)[N], int64_t value) {
    return value >= 1 && value <= int64_t(N) ? table[value - 1] : nullptr;
}

// Fails for an INTEGER that does not fit in 64 bits, which makes the printer that asked fail too.
bool read_int(const ASN1_INTEGER *a, int64_t *v) { return ASN1_INTEGER_read_int64(v, a) != 0; }

// The names of the set bits 0 .. N-1, separated by ", ".
template <size_t N>
bool print_bit_names(BIO *out, const ASN1_BIT_STRING *bits, const char *const (&names)[N]) {
    // The loop index cannot tell whether a separator is due, since low bits may be clear: bits 1
    // and 3 of kWeekdays give "MON, WED". Set bits beyond the table are passed over, and a string
    // with no named bit prints nothing yet succeeds.
    bool first = true;
    for (size_t i = 0; i < N; i++) {
        if (!ASN1_BIT_STRING_test_bit(bits, int(i))) continue;
        if (!first && BIO_puts(out, ", ") <= 0) return false;
        if (BIO_puts(out, names[i]) <= 0) return false;
        first = false;
    }
    return true;
}

// The INTEGERs of a set: each as "%lld" (with the format given), or as the
// name of its value in the table when one is given.
template <size_t N>
bool print_int_list(BIO *out, const VELNOR_SK *set, const char *fmt, const char *const (*names)[N],
                    bool enumerated = false) {
    // An empty set prints nothing and succeeds. A failure part way leaves the numbers already
    // written in the output.
    for (int i = 0; i < VELNOR_sk_count(set); i++) {
        const auto *ai = static_cast<const ASN1_INTEGER *>(VELNOR_sk_get(set, i));
        int64_t v;
        // ENUMERATED and INTEGER values share the string structure but differ in their type, so
        // each needs its own reader.
        if (!(enumerated ? ASN1_ENUMERATED_read_int64(&v, ai) != 0 : read_int(ai, &v))) return false;
        if (i > 0 && BIO_puts(out, ", ") <= 0) return false;
        if (names != nullptr) {
            // With a table the format is not used, so such callers pass "". A value outside the
            // table fails the whole list instead of being skipped.
            const char *name = name_of(*names, v);
            if (name == nullptr || BIO_puts(out, name) <= 0) return false;
        } else if (BIO_printf(out, fmt, static_cast<long long>(v)) <= 0) {
            return false;
        }
    }
    return true;
}
// A null table that still has an array type, because the compiler must deduce N even when no names
// are used. The 1 has no other effect.
constexpr const char *const (*kNoNames)[1] = nullptr;

bool print_day_time(BIO *out, const VNR_DAY_TIME *dt) {
    // The hour has no default and its absence is a failure; minute and second start at 0. An hour
    // of 9 with minute 30 and no second prints as "09:30:00".
    int64_t h, m = 0, s = 0;
    if (dt->hour == nullptr || !read_int(dt->hour, &h)) return false;
    if (dt->minute != nullptr && !read_int(dt->minute, &m)) return false;
    if (dt->second != nullptr && !read_int(dt->second, &s)) return false;
    return BIO_printf(out, "%02lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(s)) > 0;
}

bool print_band(BIO *out, const VNR_DAY_TIME_BAND *band, int indent) {
    if (BIO_printf(out, "%*s", indent, "") <= 0) return false;
    // A missing start prints as the first second of the day and a missing end as the last, so an
    // empty band reads "00:00:00 - 23:59:59".
    if (band->startDayTime != nullptr ? !print_day_time(out, band->startDayTime) : BIO_puts(out, "00:00:00") <= 0)
        return false;
    if (BIO_puts(out, " - ") <= 0) return false;
    if (band->endDayTime != nullptr ? !print_day_time(out, band->endDayTime) : BIO_puts(out, "23:59:59") <= 0)
        return false;
    return BIO_puts(out, "\n") > 0;
}

bool print_named_day(BIO *out, const VNR_NAMED_DAY *nd) {
    switch (nd->type) {
    case VNR_NAMED_DAY_INT:
        return print_int_list(out, nd->choice.intNamedDays, "", &kWeekdays, true);
    case VNR_NAMED_DAY_BIT:
        return print_bit_names(out, nd->choice.bitNamedDays, kWeekdays);
    default:
        return false;
    }
}

// Expects p->days to be set. It takes the whole period because an integer day has no meaning
// alone: the larger units present decide between week, month and year.
bool print_days(BIO *out, const VNR_TIME_PERIOD *p, int indent) {
    const VNR_TIME_SPEC_DAY *d = p->days;
    const char *heading = "Days: ";
    // The smallest larger unit wins, weeks before months before years. Day 2 prints as "Days of
    // the week: MON" when weeks are present, but as "Days of the month: 2" with only months. With
    // none of them there is no heading, and the indent is left out with it.
    if (d->type == VNR_TIME_SPEC_DAY_INT)
        heading = p->weeks != nullptr ? "Days of the week: "
                  : p->months != nullptr ? "Days of the month: "
                  : p->years != nullptr  ? "Days of the year: "
                                         : nullptr;
    if (heading != nullptr && BIO_printf(out, "%*s%s", indent, "", heading) <= 0) return false;
    bool ok;
    switch (d->type) {
    case VNR_TIME_SPEC_DAY_INT:
        ok = p->weeks != nullptr ? print_int_list(out, d->choice.intDay, "", &kWeekdays)
                                 : print_int_list(out, d->choice.intDay, "%lld", kNoNames);
        break;
    case VNR_TIME_SPEC_DAY_BIT:
        ok = print_bit_names(out, d->choice.bitDay, kWeekdays);
        break;
    case VNR_TIME_SPEC_DAY_DAYOF: {
        const VNR_TIME_SPEC_X_DAY_OF *dof = d->choice.dayOf;
        // type indexes kOrdinals below, so it must be checked first. The same test refuses a
        // choice that was never set, whose type is -1.
        if (dof->type < 0 || dof->type > VNR_TIME_SPEC_X_DAY_OF_FIFTH) return false;
        // Every alternative of the union is the same named-day pointer.
        ok = BIO_puts(out, kOrdinals[dof->type]) > 0 && print_named_day(out, dof->choice.first);
        break;
    }
    default:
        return false;
    }
    return ok && BIO_puts(out, "\n") > 0;
}

// Works like print_days, one unit up: expects p->weeks to be set, and integer weeks are of the
// month if months are present, otherwise of the year. With neither, heading and indent are both
// left out.
bool print_weeks(BIO *out, const VNR_TIME_PERIOD *p, int indent) {
    const VNR_TIME_SPEC_WEEKS *w = p->weeks;
    const char *heading = "Weeks: ";
    if (w->type == VNR_TIME_SPEC_WEEKS_INT)
        heading = p->months != nullptr  ? "Weeks of the month: "
                  : p->years != nullptr ? "Weeks of the year: "
                                        : nullptr;
    if (heading != nullptr && BIO_printf(out, "%*s%s", indent, "", heading) <= 0) return false;
    bool ok;
    switch (w->type) {
    case VNR_TIME_SPEC_WEEKS_ALL:
        ok = BIO_puts(out, "ALL") > 0;
        break;
    case VNR_TIME_SPEC_WEEKS_INT:
        ok = print_int_list(out, w->choice.intWeek, "%lld", kNoNames);
        break;
    case VNR_TIME_SPEC_WEEKS_BIT:
        ok = print_bit_names(out, w->choice.bitWeek, kWeeks);
        break;
    default:
        return false;
    }
    return ok && BIO_puts(out, "\n") > 0;
}

// The heading is fixed, so unlike days and weeks this needs only the month choice and not the
// whole period.
bool print_months(BIO *out, const VNR_TIME_SPEC_MONTH *m, int indent) {
    if (BIO_printf(out, "%*sMonths: ", indent, "") <= 0) return false;
    bool ok;
    switch (m->type) {
    case VNR_TIME_SPEC_MONTH_ALL:
        ok = BIO_puts(out, "ALL") > 0;
        break;
    case VNR_TIME_SPEC_MONTH_INT:
        // Values count from 1 and bits from 0, so September is the integer 9 here and bit 8 in the
        // case below.
        ok = print_int_list(out, m->choice.intMonth, "", &kMonthsByValue);
        break;
    case VNR_TIME_SPEC_MONTH_BIT:
        ok = print_bit_names(out, m->choice.bitMonth, kMonthsByBit);
        break;
    default:
        return false;
    }
    return ok && BIO_puts(out, "\n") > 0;
}

// Prints from the smallest unit to the largest, each one only if present. Units are indented by 4
// and bands by 8 below the "Period:" line.
bool print_period(BIO *out, const VNR_TIME_PERIOD *p, int indent) {
    if (BIO_printf(out, "%*sPeriod:\n", indent, "") <= 0) return false;
    if (p->timesOfDay != nullptr) {
        if (BIO_printf(out, "%*sDaytime bands:\n", indent + 4, "") <= 0) return false;
        for (int i = 0; i < VELNOR_sk_count(p->timesOfDay); i++)
            if (!print_band(out, static_cast<const VNR_DAY_TIME_BAND *>(VELNOR_sk_get(p->timesOfDay, i)), indent + 8))
                return false;
    }
    if (p->days != nullptr && !print_days(out, p, indent + 4)) return false;
    if (p->weeks != nullptr && !print_weeks(out, p, indent + 4)) return false;
    if (p->months != nullptr && !print_months(out, p->months, indent + 4)) return false;
    // The years end with no newline of their own: the one between periods,
    // or after the last, ends the line.
    if (p->years != nullptr && (BIO_printf(out, "%*sYears: ", indent + 4, "") <= 0 ||
                                !print_int_list(out, p->years, "%04lld", kNoNames)))
        return false;
    return true;
}

bool print_absolute(BIO *out, const VNR_TIME_SPEC_ABSOLUTE *a, int indent) {
    if (BIO_printf(out, "%*sAbsolute: ", indent, "") <= 0) return false;
    // Turns the printer's result into a bool so that each branch can chain its writes with && and
    // stop at the first failure.
    auto time = [out](const ASN1_GENERALIZEDTIME *t) { return vnr_asn1_time_print_formatted(out, t, 0) > 0; };
    bool ok;
    if (a->startTime != nullptr && a->endTime != nullptr)
        ok = BIO_puts(out, "Any time between ") > 0 && time(a->startTime) && BIO_puts(out, " and ") > 0 &&
             time(a->endTime);
    else if (a->startTime != nullptr)
        ok = BIO_puts(out, "Any time after ") > 0 && time(a->startTime);
    else if (a->endTime != nullptr)
        ok = BIO_puts(out, "Any time until ") > 0 && time(a->endTime);
    else
        ok = BIO_puts(out, "INVALID (EMPTY)") > 0;
    return ok && BIO_puts(out, "\n") > 0;
}

}  // namespace

extern "C" {

// Returns 1 or 0. Output goes straight to the BIO, so text written before a failure stays there.
int i2r_VNR_TIME_SPEC(const X509V3_EXT_METHOD *, const VNR_TIME_SPEC *time, BIO *out, int indent) {
    if (time->timeZone != nullptr) {
        int64_t tz;
        // The sign counts towards the width of 3, so 5 prints as "UTC+05:00" and -3 as
        // "UTC-03:00".
        if (!read_int(time->timeZone, &tz) ||
            BIO_printf(out, "%*sTimezone: UTC%+03lld:00\n", indent, "", static_cast<long long>(tz)) <= 0)
            return 0;
    }
    if (BIO_printf(out, time->notThisTime > 0 ? "%*sNOT this time:\n" : "%*sTime:\n", indent, "") <= 0) return 0;
    const VNR_TIME_SPEC_TIME *t = time->time;
    if (t->type == VNR_TIME_SPEC_TIME_ABSOLUTE) return print_absolute(out, t->choice.absolute, indent + 4) ? 1 : 0;
    // Any type other than the two known ones, an unset choice included, fails before
    // choice.periodic is read.
    if (t->type != VNR_TIME_SPEC_TIME_PERIODIC) return 0;
    if (BIO_printf(out, "%*sPeriodic:\n", indent + 4, "") <= 0) return 0;
    for (int i = 0; i < VELNOR_sk_count(t->choice.periodic); i++) {
        // Ends the "Years" line of the previous period. A period without years has already ended
        // its last line, so there this newline shows as a blank line.
        if (i > 0 && BIO_puts(out, "\n") <= 0) return 0;
        if (!print_period(out, static_cast<const VNR_TIME_PERIOD *>(VELNOR_sk_get(t->choice.periodic, i)),
                          indent + 8))
            return 0;
    }
    return BIO_puts(out, "\n") > 0 ? 1 : 0;
}

// Only a printer is given in this row; it names no callback that builds the value from
// configuration text.
const X509V3_EXT_METHOD vnr_v3_time_specification =
    vnr::v3_row(1299, X509V3_EXT_MULTILINE, VNR_TIME_SPEC_item, {.i2r = vnr::v3_i2r<i2r_VNR_TIME_SPEC>});

}  // extern "C"

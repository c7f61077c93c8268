// The admission syntax (Common PKI 1.3.36.8.3.3) and the time
// specification of attribute certificates (2.5.29.43): values written as
// DER, decoded through their method rows, printed with their exact text,
// encoded again byte for byte, and printed to transports cut off at every
// length; the admission records' setters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/x509v3_admis.h"
#include "test_helpers.h"
#include "v3_ext_der.h"

namespace {

using namespace v3der;

// Builds attribute values as DER with the v3der helpers and pairs each with the text its extension
// must print and whether printing succeeds. The table from cases() goes to check_print_cases,
// which decodes a value through the method row of its NID, compares the encoding made from it with
// the input, and then compares the print-out. A row that prints successfully and isn't empty is
// also printed to transports that run out of room. Separate tests cover the indent argument and
// the ownership rules of the admission setters.
constexpr int kAdmission = 1093;
constexpr int kTimeSpec = 1299;

// Admissions.
bytes naming_authority() {
    // The DER order is id, URL, text, while the expected print-out puts namingAuthorityText before
    // namingAuthorityUrl, so a printer that followed the encoding would fail.
    return seq({oid("1.3.6.1.5.5.7.3.1"), ia5("http://na.example"), utf8("Kammer")});
}
// Fills all the fields. The registration number comes fourth here but is printed first, and the
// octet string must decode and encode again although it leaves no trace in the text.
bytes profession_info() {
    return
    seq({ctx(0, {seq({utf8("NA Text"), })}), seq({utf8("Apotheker"), printable("Pharmacist")}),
         seq({oid("1.3.6.1.5.5.7.3.1"), oid("1.2.3.4.5")}), printable("12345"), octets("not printed")});
}

// Time specifications.
bytes daytime(std::initializer_list<bytes> fields) { return seq(fields); }
bytes period(std::initializer_list<bytes> fields) { return seq(fields); }
// set() keeps the order it is given and does not sort. Since the value is compared with its
// re-encoding byte for byte, a case must list the periods in the order the encoder writes them.
bytes periodic(std::initializer_list<bytes> periods) { return set(periods); }
// Appends the optional fields after the complete encoding of time, then wraps everything in one
// SEQUENCE. For timespec(seq({}), {integer(0)}) the content is 30 00 followed by 02 01 00, giving
// 30 05 30 00 02 01 00. The NOT flag goes before the zone.
bytes timespec(const bytes &time, std::initializer_list<bytes> rest = {}) {
    bytes c = time;
    for (const bytes &r : rest) c.insert(c.end(), r.begin(), r.end());
    return tlv(0x30, c);
}

// Fields of a period follow at twelve spaces, so the cases append their lines directly to this
// heading.
const std::string kPer = "Time:\n    Periodic:\n        Period:\n";

// A row with ok 0 must still decode and encode again; its text is what was written before the
// printer gave up. The heading over numbered days depends on the neighbouring field: with [2] they
// are days of the week, with [3] of the month, with [4] of the year, and alone they get no
// heading. A period that ends with years is followed by no empty line, the others by one.
std::vector<print_case> cases() {
    // Named bits count from the top bit of the first octet. 0x44 is 0100 0100, bits 1 and 5, hence
    // MON and FRI with SUN as bit 0; 0x88 sets bits 0 and 4, first and final; 0x80 0x80 sets bits
    // 0 and 8, JAN and SEPT. Numbers count from 1 instead, so weekday 2 is MON, and month 9 prints
    // as SEP, not SEPT.
    return {
    {"admission: nothing to print", kAdmission, seq({seq({})}), "", 1},
    {"admission: every field", kAdmission,
     seq({dns("ca.example"),
          seq({seq({ctx(0, {dns("ra.example")}), ctx(1, {seq({oid("2.5.29.9")})}), seq({profession_info()})})})}),
     "admissionAuthority:\n"
     "  DNS:ca.example\n"
     "Entry 1:\n"
     "  admissionAuthority:\n"
     "    DNS:ra.example\n"
     "  namingAuthority:\n"
     "    namingAuthorityId: X509v3 Subject Directory Attributes (2.5.29.9)\n"
     "  Profession Info Entry 1:\n"
     "    registrationNumber: 12345\n"
     "    namingAuthority:\n"
     "      namingAuthorityText: NA Text\n"
     "    Info Entries:\n"
     "      Apotheker\n"
     "      Pharmacist\n"
     "    Profession OIDs:\n"
     "      TLS Web Server Authentication (1.3.6.1.5.5.7.3.1)\n"
     "      1.2.3.4.5\n",
     1},
    {"admission: entries and profession infos count from 1", kAdmission,
     seq({seq({seq({ctx(1, {naming_authority()}), seq({seq({seq({utf8("A")})}), seq({seq({utf8("B")})})})}),
               seq({seq({seq({seq({utf8("C")})})})})})}),
     "Entry 1:\n"
     "  namingAuthority:\n"
     "    namingAuthorityId: TLS Web Server Authentication (1.3.6.1.5.5.7.3.1)\n"
     "    namingAuthorityText: Kammer\n"
     "    namingAuthorityUrl: http://na.example\n"
     "  Profession Info Entry 1:\n"
     "    Info Entries:\n"
     "      A\n"
     "  Profession Info Entry 2:\n"
     "    Info Entries:\n"
     "      B\n"
     "Entry 2:\n"
     "  Profession Info Entry 1:\n"
     "    Info Entries:\n"
     "      C\n",
     1},
    {"admission: an empty naming authority fails after its entry's heading", kAdmission,
     seq({seq({seq({ctx(1, {seq({})}), seq({})})})}), "Entry 1:\n", 0},

    {"time: zone -5, a start only", kTimeSpec, timespec(seq({ctx(0, {gentime("20270104033000Z")})}), {integer(-5)}),
     "Timezone: UTC-05:00\nTime:\n    Absolute: Any time after Jan  4 03:30:00 2027 GMT\n", 1},
    {"time: zone 2, not this time, both ends", kTimeSpec,
     timespec(seq({ctx(0, {gentime("20270101000000Z")}), ctx(1, {gentime("20271231235959Z")})}),
              {boolean(true), integer(2)}),
     "Timezone: UTC+02:00\nNOT this time:\n"
     "    Absolute: Any time between Jan  1 00:00:00 2027 GMT and Dec 31 23:59:59 2027 GMT\n",
     1},
    {"time: an end only", kTimeSpec, timespec(seq({ctx(1, {gentime("20270101000000Z")})})),
     "Time:\n    Absolute: Any time until Jan  1 00:00:00 2027 GMT\n", 1},
    {"time: an empty interval", kTimeSpec, timespec(seq({})), "Time:\n    Absolute: INVALID (EMPTY)\n", 1},
    {"time: bands, weekdays by number with weeks", kTimeSpec,
     timespec(periodic({period({ctx(0, {set({seq({}), seq({ctx(0, {daytime({ctx(0, {integer(8)}), ctx(1, {integer(30)})})})})})}),
                                ctx(1, {set({integer(2), integer(6)})}), ctx(2, {null()})})})),
     kPer + "            Daytime bands:\n"
            "                00:00:00 - 23:59:59\n"
            "                08:30:00 - 23:59:59\n"
            "            Days of the week: MON, FRI\n"
            "            Weeks: ALL\n\n",
     1},
    {"time: days by number alone have no heading", kTimeSpec,
     timespec(periodic({period({ctx(1, {set({integer(2), integer(6)})})})})), kPer + "2, 6\n\n", 1},
    {"time: weeks and days of the month, months by bit (SEPT), one empty line between periods", kTimeSpec,
     timespec(periodic({period({ctx(2, {set({integer(1), integer(3)})}), ctx(3, {null()})}),
                        period({ctx(1, {set({integer(1), integer(15)})}), ctx(3, {bits(7, {0x80, 0x80})})})})),
     kPer + "            Weeks of the month: 1, 3\n"
            "            Months: ALL\n\n"
            "        Period:\n"
            "            Days of the month: 1, 15\n"
            "            Months: JAN, SEPT\n\n",
     1},
    {"time: weeks by bit, weeks and days of the year, years from 64-bit values", kTimeSpec,
     timespec(periodic({period({ctx(2, {bits(3, {0x88})})}),
                        period({ctx(2, {set({integer(52)})}), ctx(4, {set({integer(2027)})})}),
                        period({ctx(1, {set({integer(100)})}), ctx(4, {set({integer(7), integer(10000000000LL)})})})})),
     kPer + "            Weeks: first, final\n\n"
            "        Period:\n"
            "            Weeks of the year: 52\n"
            "            Years: 2027\n"
            "        Period:\n"
            "            Days of the year: 100\n"
            "            Years: 0007, 10000000000\n",
     1},
    {"time: weekdays by bit, the second named days of a month", kTimeSpec,
     timespec(periodic({period({ctx(1, {bits(1, {0x44})})}),
                        period({ctx(1, {ctx(2, {bits(2, {0x84})})}), ctx(3, {set({integer(9)})})})})),
     kPer + "            Days: MON, FRI\n\n"
            "        Period:\n"
            "            Days: SECOND SUN, FRI\n"
            "            Months: SEP\n\n",
     1},
    {"time: named days by enumerated value after a period of years", kTimeSpec,
     timespec(periodic({period({ctx(4, {set({integer(2027)})})}),
                        period({ctx(1, {ctx(5, {set({enumerated(1), enumerated(7)})})})})})),
     kPer + "            Years: 2027\n"
            "        Period:\n"
            "            Days: FIFTH SUN, SAT\n\n",
     1},
    {"time: a weekday number outside 1-7 fails", kTimeSpec,
     timespec(periodic({period({ctx(1, {set({integer(8)})}), ctx(2, {null()})})})),
     kPer + "            Days of the week: ", 0},
    {"time: a month number outside 1-12 fails", kTimeSpec,
     timespec(periodic({period({ctx(3, {set({integer(13)})})})})), kPer + "            Months: ", 0},
    {"time: a day time without an hour fails", kTimeSpec,
     timespec(periodic({period({ctx(0, {set({seq({ctx(1, {daytime({ctx(1, {integer(5)})})})})})})})})),
     kPer + "            Daytime bands:\n                00:00:00 - ", 0},
    };
}

class AdmisTimeSpec : public vnrtest::QueueClearedTest {};

TEST_F(AdmisTimeSpec, PrintsDecodedValuesAndEncodesThemAgain) {
    // A value that does not decode ends the helper through ASSERT_NE, so the rows after it go
    // unchecked in that run. The cut-off runs print at indent 3, the text comparison at 0.
    check_print_cases(cases());
}

TEST_F(AdmisTimeSpec, IndentsEveryLine) {
    // An empty interval with zone 0 gives the shortest print-out that has a zone line, a heading
    // and a nested line; zero takes the plus sign.
    value v(kTimeSpec, timespec(seq({}), {integer(0)}));
    ASSERT_NE(nullptr, v.v);
    EXPECT_EQ("  Timezone: UTC+00:00\n  Time:\n      Absolute: INVALID (EMPTY)\n",
              printed([&](BIO *b) { return v.print(b, 2); }));
}

TEST_F(AdmisTimeSpec, SettersFreeWhatTheyReplace) {
    // Run under the leak checker: every replaced value is freed with all it
    // holds.
    PROFESSION_INFO *pi = PROFESSION_INFO_new();
    ASSERT_NE(nullptr, pi);
    // The second round replaces the items, number and authority installed by the first, which is
    // what makes the setters free something.
    for (int round = 0; round < 2; round++) {
        VELNOR_SK *items = VELNOR_sk_create_empty();
        for (const char *s : {"one", "two"}) {
            ASN1_STRING *str = ASN1_UTF8STRING_new();
            ASSERT_TRUE(ASN1_STRING_set(str, s, -1));
            // The stack holds the pointer itself, so str must not be freed here once it is
            // appended.
            ASSERT_TRUE(VELNOR_sk_append(items, str));
        }
        PROFESSION_INFO_set0_professionItems(pi, items);
        // Getting the same pointer back shows that the setter took the stack over rather than
        // copying it.
        EXPECT_EQ(items, PROFESSION_INFO_get0_professionItems(pi));
        PROFESSION_INFO_set0_registrationNumber(pi, ASN1_PRINTABLESTRING_new());
        PROFESSION_INFO_set0_namingAuthority(pi, NAMING_AUTHORITY_new());
    }
    NAMING_AUTHORITY *na = NAMING_AUTHORITY_new();
    NAMING_AUTHORITY_set0_authorityId(na, OBJ_txt2obj("1.2.3", 1));
    // The 1.2.3 object is replaced and freed here; the text read back below must therefore be
    // 1.2.4.
    NAMING_AUTHORITY_set0_authorityId(na, OBJ_txt2obj("1.2.4", 1));
    char buf[16];
    OBJ_obj2text(buf, sizeof buf, NAMING_AUTHORITY_get0_authorityId(na), 1);
    EXPECT_STREQ("1.2.4", buf);
    // Replaces the authority left by the second round. From here na belongs to pi.
    PROFESSION_INFO_set0_namingAuthority(pi, na);
    EXPECT_EQ(na, PROFESSION_INFO_get0_namingAuthority(pi));

    ADMISSIONS *adm = ADMISSIONS_new();
    VELNOR_SK *infos = VELNOR_sk_create_empty();
    ASSERT_TRUE(VELNOR_sk_append(infos, pi));
    ADMISSIONS_set0_professionInfos(adm, infos);
    // Ownership is now a chain: adm holds infos, infos holds pi, and pi holds na. Replacing infos
    // by an empty stack releases them all, so none of those pointers may be used afterwards.
    ADMISSIONS_set0_professionInfos(adm, VELNOR_sk_create_empty());
    EXPECT_EQ(0, VELNOR_sk_count(ADMISSIONS_get0_professionInfos(adm)));
    ADMISSIONS_free(adm);
}

}  // namespace

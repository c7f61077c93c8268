// A context's parameter descriptor: the lists it gives, the first record of
// each name, and the refusals of a bad value where it is set.

#include "internal/param_desc.h"

#include "test_helpers.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/param_build_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Checks descriptor tables that name a context's parameters, partly while compiling and partly at
// run time. param_table_ok judges a table's form in a static_assert, and param_list and
// param_list_join turn tables into arrays closed by a record with a null key. At run time pick
// matches a caller's records to the table's tags, and the read functions or build_target work on
// what it found. The tables are constants shared by the tests, so changing a mask, a range or an
// entry's place can alter several expected results. Refusals are observed through the error queue,
// which is why loops clear it before each case.
class ParamDesc : public vnrtest::QueueClearedTest {};

enum class tp { digest, bits, pad, size, n_ };
// The order is part of the result: read_choice gives back the position, so "none" reads as 0 and
// "pss" as 2. A name put in front would shift the expected values below.
constexpr const char *kPads[] = {"none", "pkcs1", "pss", nullptr};
// The closing 1, 3, 2 and 2 are bit masks of the lists an entry belongs to. "bits" has 3, that is
// 1 | 2, so it appears both in list 1 and in list 2, while "digest" is only in list 1. Between
// name and mask, pd_range takes the lowest and highest value accepted, both included.
constexpr vnr::param_desc<tp> kTable[] = {
    vnr::pd(tp::digest, "digest", VNR_PARAM_UTF8_STRING, 1),
    vnr::pd_range(tp::bits, "bits", VNR_PARAM_INTEGER, 512, 16384, 3),
    vnr::pd_choice(tp::pad, "pad-mode", kPads, 2),
    vnr::sized(vnr::pd_range(tp::size, "digest-size", VNR_PARAM_UNSIGNED_INTEGER, 1, 64, 2), sizeof(size_t)),
};
static_assert(vnr::param_table_ok(kTable));

// With no mask given, the list takes all four entries whatever their own masks are.
constexpr auto kAll = vnr::param_list<kTable>();
constexpr auto kFirst = vnr::param_list<kTable, 1>();
constexpr auto kSecond = vnr::param_list<kTable, 2>();
// The third argument becomes the return_size of the entries, but not of the end record.
constexpr auto kUnset = vnr::param_list<kTable, 2, VNR_PARAM_UNSET>();

// A name listed twice, as a text and as a number; its records come through
// the first entry's tag.
enum class tm { mode, mode_n, key };
constexpr vnr::param_desc<tm> kTwice[] = {
    vnr::pd(tm::mode, "mode", VNR_PARAM_UTF8_STRING),
    vnr::also_as(tm::mode_n, "mode", VNR_PARAM_INTEGER),
    vnr::pd(tm::key, "key", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kTwice));
constexpr auto kTwiceList = vnr::param_list<kTwice>();
// A plain repeat, or a second listing of nothing before it, is refused.
constexpr vnr::param_desc<tm> kRepeat[] = {
    vnr::pd(tm::mode, "mode", VNR_PARAM_UTF8_STRING),
    vnr::pd(tm::mode_n, "mode", VNR_PARAM_INTEGER),
};
static_assert(!vnr::param_table_ok(kRepeat));
constexpr vnr::param_desc<tm> kOrphan[] = {
    vnr::also_as(tm::mode, "mode", VNR_PARAM_INTEGER),
};
static_assert(!vnr::param_table_ok(kOrphan));

// Flattens a list to one string so that order, names and types are compared at once. Only UTF-8
// text is marked "/s"; everything else, octet strings included, gets "/n", which is why "salt" and
// "key" show as "/n". The walk stops at a null key, so the array must have its end record.
std::string names(const VNR_PARAM *p) {
    std::string s;
    for (; p->key; ++p) s += std::string(p->key) + (p->data_type == VNR_PARAM_UTF8_STRING ? "/s " : "/n ");
    return s;
}

TEST_F(ParamDesc, ListsFollowTheTableAndItsMasks) {
    EXPECT_EQ(names(kAll.data()), "digest/s bits/n pad-mode/s digest-size/n ");
    EXPECT_EQ(names(kFirst.data()), "digest/s bits/n ");
    EXPECT_EQ(names(kSecond.data()), "bits/n pad-mode/s digest-size/n ");
    // Four entries and the end record.
    EXPECT_EQ(kAll.size(), 5u);
    EXPECT_EQ(kAll.back().key, nullptr);
    // An entry's size and the list's return size as declared; the end
    // record stays empty.
    EXPECT_EQ(kAll[0].data_size, 0u);
    EXPECT_EQ(kAll[3].data_size, sizeof(size_t));
    EXPECT_EQ(kAll[3].return_size, 0u);
    EXPECT_EQ(kUnset[0].return_size, VNR_PARAM_UNSET);
    // Index 2 here is "digest-size": list 2 leaves out "digest", so each later entry moves up by
    // one from its place in kTable.
    EXPECT_EQ(kUnset[2].data_size, sizeof(size_t));
    EXPECT_EQ(kUnset.back().return_size, 0u);
}

// A context's own names before those of a shared part.
enum class ts { salt, n_ };
constexpr vnr::param_desc<ts> kOwn[] = {
    vnr::sized(vnr::pd(ts::salt, "salt", VNR_PARAM_OCTET_STRING), 16),
};
static_assert(vnr::param_table_ok(kOwn));
// Each table comes with its own mask: 1 selects from kOwn and 2 from kTable, so "digest", whose
// mask is 1, stays out of the joined list. A single end record closes both parts.
constexpr auto kJoined = vnr::param_list_join<kOwn, 1, kTable, 2>();

TEST_F(ParamDesc, AJoinedListHasTheOwnNamesFirst) {
    EXPECT_EQ(names(kJoined.data()), "salt/n bits/n pad-mode/s digest-size/n ");
    EXPECT_EQ(kJoined[0].data_size, 16u);
    EXPECT_EQ(kJoined.back().key, nullptr);
}

TEST_F(ParamDesc, ANameListedTwiceIsReadThroughItsFirstEntry) {
    EXPECT_EQ(names(kTwiceList.data()), "mode/s mode/n key/n ");
    int n = 2;
    // The record is a number, as the second entry declares, yet it must land under tm::mode: pick
    // goes by name and does not sort by type. Code that looked under tm::mode_n would find null.
    VNR_PARAM params[] = {VNR_PARAM_make_int("mode", &n), VNR_PARAM_make_end()};
    const auto f = vnr::pick(static_cast<const VNR_PARAM *>(params), kTwice);
    EXPECT_EQ(f[tm::mode], &params[0]);
    EXPECT_EQ(f[tm::mode_n], nullptr);
}

// sized keeps the entry's lists and gives its list entry the size.
enum class tn { nonce, n_ };
constexpr vnr::param_desc<tn> kNonceTable[] = {
    vnr::sized(vnr::pd(tn::nonce, "nonce-type", VNR_PARAM_UNSIGNED_INTEGER, 4), sizeof(unsigned int)),
};
static_assert(vnr::param_table_ok(kNonceTable));
static_assert(kNonceTable[0].size == sizeof(unsigned int) && kNonceTable[0].lists == 4);
// Mask 4 selects the entry by a third bit, so lists are not limited to the two that kTable uses.
constexpr auto kNonceList = vnr::param_list<kNonceTable, 4>();
static_assert(kNonceList[0].data_size == sizeof(unsigned int) && kNonceList[1].key == nullptr);

// "bits" occurs twice, and the tag must point to the record holding 1024, not the later 2048. A
// name the table lacks is passed over without disturbing the others, and a null array counts as
// one with no records.
TEST_F(ParamDesc, PickTakesTheFirstRecordOfEachNameInOneWalk) {
    int a = 1024, b = 2048;
    char md[] = "SHA256";
    VNR_PARAM params[] = {VNR_PARAM_make_int("bits", &a), VNR_PARAM_make_utf8_string("digest", md, 0),
                          VNR_PARAM_make_int("bits", &b), VNR_PARAM_make_int("unknown-name", &b),
                          VNR_PARAM_make_end()};
    const auto f = vnr::pick(static_cast<const VNR_PARAM *>(params), kTable);
    EXPECT_EQ(f[tp::bits], &params[0]);
    EXPECT_EQ(f[tp::digest], &params[1]);
    EXPECT_EQ(f[tp::pad], nullptr);
    EXPECT_TRUE(f.any());
    EXPECT_FALSE(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kTable).any());
    // The result is the entry's position, 2, which equals the value of tp::pad. The shortened name
    // further down gives -1, since a prefix is no match.
    EXPECT_EQ(vnr::find_tag(kTable, "pad-mode"), 2);
    static_assert(vnr::id_of(kTable, tp::pad) == vnr::param_id("pad-mode"));
    EXPECT_EQ(vnr::find_tag(kTable, "pad-mod"), -1);
}

// Covers both ends of a range, the values just outside them, an absent record, a wrong type and a
// list of choices. The number passed last to a reader is the reason code it must raise when the
// value is refused.
TEST_F(ParamDesc, ReadersRefuseAValueOutsideItsRangeOrChoices) {
    struct Case {
        int bits;
        bool ok;
    } cases[] = {{512, true}, {16384, true}, {511, false}, {16385, false}, {-1, false}};
    for (const auto &c : cases) {
        // An error left by 511 would otherwise satisfy the check for 16385 even if that case
        // raised none.
        ERR_clear_queue();
        int v = c.bits, out = 0;
        VNR_PARAM params[] = {VNR_PARAM_make_int("bits", &v), VNR_PARAM_make_end()};
        const auto f = vnr::pick(static_cast<const VNR_PARAM *>(params), kTable);
        EXPECT_EQ(vnr::read_int(f, kTable, tp::bits, &out, ERR_LIB_PROV, 7), c.ok) << c.bits;
        // A refused value must not reach the output, which keeps the 0 it started with.
        EXPECT_EQ(out, c.ok ? c.bits : 0);
        EXPECT_EQ(ERR_peek_newest_code() != 0, !c.ok) << c.bits;
        if (!c.ok) {
            EXPECT_EQ(vnr_err_code_reason(ERR_peek_newest_code()), 7);
        }
    }
    // An absent record is not an error and writes nothing.
    int out = 42;
    const auto none = vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kTable);
    EXPECT_TRUE(vnr::read_int(none, kTable, tp::bits, &out, ERR_LIB_PROV, 7));
    EXPECT_EQ(out, 42);

    // A text where a number belongs fails in the getter.
    ERR_clear_queue();
    char txt[] = "12abc";
    VNR_PARAM wrong[] = {VNR_PARAM_make_utf8_string("bits", txt, 0), VNR_PARAM_make_end()};
    EXPECT_FALSE(vnr::read_int(vnr::pick(static_cast<const VNR_PARAM *>(wrong), kTable), kTable, tp::bits, &out,
                               ERR_LIB_PROV, 7));

    const char *texts[] = {"pss", "none", "PSS", "ps", "pssx", ""};
    // The whole text must match, case included, so "PSS", "ps" and "pssx" are refused, and so is
    // the empty string. Here -1 means refusal: idx starts at -1 and must still hold it afterwards.
    const int want[] = {2, 0, -1, -1, -1, -1};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        ERR_clear_queue();
        char buf[8];
        std::strcpy(buf, texts[i]);
        VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("pad-mode", buf, 0), VNR_PARAM_make_end()};
        int idx = -1;
        EXPECT_EQ(vnr::read_choice(vnr::pick(static_cast<const VNR_PARAM *>(params), kTable), kTable, tp::pad, &idx,
                                   ERR_LIB_PROV, 9),
                  want[i] >= 0)
            << texts[i];
        EXPECT_EQ(idx, want[i]) << texts[i];
    }

    unsigned int u = 65, uout = 0;
    VNR_PARAM up[] = {VNR_PARAM_make_uint("digest-size", &u), VNR_PARAM_make_end()};
    EXPECT_FALSE(vnr::read_uint(vnr::pick(static_cast<const VNR_PARAM *>(up), kTable), kTable, tp::size, &uout,
                                ERR_LIB_PROV, 7));
    // The record refers to u rather than holding a copy, so the same array now presents 64, the
    // highest value allowed, where 65 was just refused.
    u = 64;
    EXPECT_TRUE(vnr::read_uint(vnr::pick(static_cast<const VNR_PARAM *>(up), kTable), kTable, tp::size, &uout,
                               ERR_LIB_PROV, 7));
    EXPECT_EQ(uout, 64u);
    ERR_clear_queue();
}

// Sizes: a bounded range refuses beyond its ends; an open one takes every
// size_t, SIZE_MAX included (which is beyond LLONG_MAX where size_t has 64
// bits).  The reader is instantiated on every leg, 32-bit size_t included.
enum class sz { bounded, open, n_ };
// The entries must stand in the order of the tags, because the size test uses a tag as an index to
// find the name.
constexpr vnr::param_desc<sz> kSizes[] = {
    vnr::pd_range(sz::bounded, "keylen", VNR_PARAM_UNSIGNED_INTEGER, 1, 64),
    vnr::pd_range(sz::open, "size", VNR_PARAM_UNSIGNED_INTEGER, 0, vnr::kAnyHi),
};
static_assert(vnr::param_table_ok(kSizes));

TEST_F(ParamDesc, ACompanionTextIsCheckedAlone) {
    char text[] = "provider=default";
    int n = 1;
    const VNR_PARAM as_text = VNR_PARAM_make_utf8_string("properties", text, 0);
    const VNR_PARAM as_number = VNR_PARAM_make_int("properties", &n);
    EXPECT_TRUE(vnr::text_or_absent(nullptr));
    EXPECT_TRUE(vnr::text_or_absent(&as_text));
    // Must come before the failing call below, which does leave an error. Both an absent record
    // and a text one pass without raising anything.
    EXPECT_EQ(0u, ERR_peek_newest_code());
    EXPECT_FALSE(vnr::text_or_absent(&as_number));
    EXPECT_EQ(vnr_err_code_reason(ERR_peek_newest_code()), CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
}

// SIZE_MAX is the telling case: taken as a signed number it would turn into -1 and fall below the
// open range's 0, yet it must come back unchanged. The bounded range refuses the same value.
TEST_F(ParamDesc, SizesAreReadWholeAndInRange) {
    struct Case {
        sz tag;
        size_t v;
        bool ok;
    } cases[] = {{sz::bounded, 1, true},  {sz::bounded, 64, true},       {sz::bounded, 0, false},
                 {sz::bounded, 65, false}, {sz::bounded, SIZE_MAX, false}, {sz::open, 0, true},
                 {sz::open, SIZE_MAX, true}};
    for (const Case &c : cases) {
        ERR_clear_queue();
        // 7 is not among the accepted values tested, so finding it afterwards proves that a
        // refusal wrote nothing.
        size_t v = c.v, out = 7;
        VNR_PARAM params[] = {VNR_PARAM_make_size_t(kSizes[static_cast<size_t>(c.tag)].name, &v),
                              VNR_PARAM_make_end()};
        const auto f = vnr::pick(static_cast<const VNR_PARAM *>(params), kSizes);
        EXPECT_EQ(vnr::read_size(f, kSizes, c.tag, &out, ERR_LIB_PROV, 7), c.ok) << c.v;
        EXPECT_EQ(out, c.ok ? c.v : 7u) << c.v;
        EXPECT_EQ(ERR_peek_newest_code() != 0, !c.ok) << c.v;
    }
    ERR_clear_queue();
}

// A build-or-set writer given the picked record sets that record and no
// other of the caller's array; with a builder it pushes under the table's
// name and touches no record.
TEST_F(ParamDesc, BuildTargetIsThePickedRecord) {
    EXPECT_STREQ(vnr::name_of(kTable, tp::size), "digest-size");
    int a = 0, b = 0;
    // The array is not const here, and pick is called on it as such, because the records it
    // returns are to be written through.
    VNR_PARAM params[] = {VNR_PARAM_make_int("digest", &a), VNR_PARAM_make_int("bits", &b), VNR_PARAM_make_end()};
    const auto f = vnr::pick(static_cast<VNR_PARAM *>(params), kTable);
    EXPECT_EQ(1, vnr_param_build_set_int(nullptr, vnr::build_target(nullptr, f[tp::bits]),
                                         vnr::name_of(kTable, tp::bits), 2048));
    EXPECT_EQ(b, 2048);
    EXPECT_EQ(a, 0);
    // The neighbouring record still has the return_size it was made with, so the writer did not
    // visit it at all.
    EXPECT_EQ(params[0].return_size, VNR_PARAM_UNSET);
    // Not asked for: nothing written, no failure.
    EXPECT_EQ(1, vnr_param_build_set_int(nullptr, vnr::build_target(nullptr, f[tp::pad]),
                                         vnr::name_of(kTable, tp::pad), 1));
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    ASSERT_NE(bld, nullptr);
    // A builder takes precedence: the target is null even though "bits" was picked, which keeps
    // the next write away from the caller's record.
    EXPECT_EQ(vnr::build_target(bld, f[tp::bits]), nullptr);
    EXPECT_EQ(1, vnr_param_build_set_int(bld, vnr::build_target(bld, f[tp::bits]), vnr::name_of(kTable, tp::bits),
                                         4096));
    VNR_PARAM *built = VNR_PARAM_BLD_to_param(bld);
    ASSERT_NE(built, nullptr);
    int v = 0;
    // Looking up the literal "bits" confirms that the name from the table is the one the builder
    // stored.
    EXPECT_EQ(1, VNR_PARAM_get_int(VNR_PARAM_find_const(built, "bits"), &v));
    EXPECT_EQ(v, 4096);
    // Still the value from the first write, so pushing 4096 to the builder did not reach the
    // caller's variable.
    EXPECT_EQ(b, 2048);
    VNR_PARAM_release(built);
    VNR_PARAM_BLD_destroy(bld);
}

}  // namespace

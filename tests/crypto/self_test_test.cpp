// Self-test event reports: the phases, the report parameters and the
// corruption request.

#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/self_test.h"
#include "internal/provider.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Records what the self-test reporter tells its callback and checks the sequence, the names and
// the effect of the callback's answer. A test passes a Seen as the callback argument;
// record_report appends one entry to each list per report and returns answer, which a test changes
// between calls to ask for corruption or not. The last test leaves reporting aside and follows the
// registration of callbacks in a library context, through the getters and through the dispatch
// table.
struct Seen {
    std::vector<std::string> phases, types, descs;
    std::vector<size_t> desc_sizes;
    int answer = 1;
};

int record_report(const VNR_PARAM params[], void *arg) {
    auto *seen = static_cast<Seen *>(arg);
    const char *phase = nullptr, *type = nullptr, *desc = nullptr;
    const VNR_PARAM *d = VNR_PARAM_find_const(params, "st-desc");
    // A missing or wrongly typed parameter gives -1 before anything is stored, so the four lists
    // keep equal lengths and one index addresses the same report in each.
    if (!VNR_PARAM_get_utf8_string_ptr(VNR_PARAM_find_const(params, "st-phase"), &phase) ||
        !VNR_PARAM_get_utf8_string_ptr(VNR_PARAM_find_const(params, "st-type"), &type) ||
        !VNR_PARAM_get_utf8_string_ptr(d, &desc))
        return -1;
    seen->phases.push_back(phase);
    seen->types.push_back(type);
    seen->descs.push_back(desc);
    // The size is kept beside the text because the string alone does not show what size the
    // reporter stated for an empty description.
    seen->desc_sizes.push_back(d->data_size);
    return seen->answer;
}

class SelfTestTest : public UnitTest {};

TEST_F(SelfTestTest, ReportsEachPhase) {
    Seen seen;
    VNR_SELF_TEST *st = VNR_SELF_TEST_new(record_report, &seen);
    ASSERT_NE(nullptr, st);
    VNR_SELF_TEST_begin(st, "KAT_Cipher", "");
    unsigned char data[2] = {0x00, 0x10};
    seen.answer = 0;  // asks for corruption
    // An answer of 0 changes the lowest bit of the first byte, 0x00 to 0x01, and the call returns
    // 1. The second byte shows that no more than one byte is touched.
    EXPECT_EQ(1, VNR_SELF_TEST_corrupt_byte(st, data));
    EXPECT_EQ(0x01, data[0]);
    EXPECT_EQ(0x10, data[1]);
    seen.answer = 1;
    // With answer 1 the byte stays 0x01; another flip would have brought it back to 0x00.
    EXPECT_EQ(0, VNR_SELF_TEST_corrupt_byte(st, data));
    EXPECT_EQ(0x01, data[0]);
    // The result 2 is reported as "Fail" and the result 1 further down as "Pass", so a non-zero
    // result alone is not a pass.
    VNR_SELF_TEST_end(st, 2);
    VNR_SELF_TEST_begin(st, "KAT_Digest", "SHA2");
    VNR_SELF_TEST_end(st, 1);
    VNR_SELF_TEST_free(st);

    EXPECT_EQ((std::vector<std::string>{"Start", "Corrupt", "Corrupt", "Fail", "Start", "Pass"}), seen.phases);
    // Index 2 is the second corruption report, sent after the first one had already used the
    // names.
    EXPECT_EQ("KAT_Cipher", seen.types[2]);  // a corruption report keeps the test's names
    EXPECT_EQ(0u, seen.desc_sizes[0]);       // the empty description has size 0
    EXPECT_EQ("SHA2", seen.descs[5]);
}

TEST_F(SelfTestTest, AfterTheEndTheNamesAreNone) {
    Seen seen;
    VNR_SELF_TEST *st = VNR_SELF_TEST_new(record_report, &seen);
    ASSERT_NE(nullptr, st);
    VNR_SELF_TEST_begin(st, "T", "D");
    VNR_SELF_TEST_end(st, 1);
    unsigned char b = 0;
    // The third report, after Start and Pass. It is still delivered, but with "None" for both
    // names because the test has ended.
    VNR_SELF_TEST_corrupt_byte(st, &b);
    // Fatal, because index 2 is read next.
    ASSERT_EQ(3u, seen.phases.size());
    EXPECT_EQ("None", seen.types[2]);
    EXPECT_EQ("None", seen.descs[2]);
    VNR_SELF_TEST_free(st);
}

TEST_F(SelfTestTest, WithoutCallbackNothingIsReported) {
    VNR_SELF_TEST *st = VNR_SELF_TEST_new(nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    VNR_SELF_TEST_begin(st, "T", "D");
    unsigned char b = 0;
    EXPECT_EQ(0, VNR_SELF_TEST_corrupt_byte(st, &b));
    EXPECT_EQ(0, b);
    VNR_SELF_TEST_end(st, 1);
    VNR_SELF_TEST_free(st);
    // A NULL record is ignored too.
    VNR_SELF_TEST_begin(nullptr, "T", "D");
    EXPECT_EQ(0, VNR_SELF_TEST_corrupt_byte(nullptr, &b));
    VNR_SELF_TEST_end(nullptr, 1);
    VNR_SELF_TEST_free(nullptr);
}

// These two serve as addresses to compare; the test itself never calls them.
int quiet_report(const VNR_PARAM[], void *) { return 1; }
int indicator(const char *, const char *, const VNR_PARAM[]) { return 1; }

// The per-context hooks: a new context has none; a set callback is seen by
// the getters, by the core dispatch table the providers use, and by no
// other context.
TEST_F(SelfTestTest, CallbacksArePerContext) {
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, ctx);
    // The outputs start as non-null values, so the nulls expected below prove that the getters
    // wrote them.
    VNR_CALLBACK *cb = quiet_report;
    void *arg = &cb;
    VNR_INDICATOR_CALLBACK *ind = indicator;
    VNR_SELF_TEST_get_callback(ctx, &cb, &arg);
    VNR_INDICATOR_get_callback(ctx, &ind);
    EXPECT_EQ(nullptr, cb);
    EXPECT_EQ(nullptr, arg);
    EXPECT_EQ(nullptr, ind);

    int token = 0;
    VNR_SELF_TEST_set_callback(ctx, quiet_report, &token);
    VNR_INDICATOR_set_callback(ctx, indicator);
    // Either output pointer may be null, so callback and argument can be fetched separately.
    VNR_SELF_TEST_get_callback(ctx, &cb, nullptr);
    VNR_SELF_TEST_get_callback(ctx, nullptr, &arg);
    VNR_INDICATOR_get_callback(ctx, &ind);
    EXPECT_EQ(quiet_report, cb);
    EXPECT_EQ(&token, arg);
    EXPECT_EQ(indicator, ind);

    void (*st_fn)(void) = nullptr, (*ind_fn)(void) = nullptr;
    // The table ends at the entry whose function_id is 0.
    for (const VNR_DISPATCH *t = vnr_core_dispatch_table(); t->function_id != 0; ++t) {
        if (t->function_id == VNR_FUNC_SELF_TEST_CB) st_fn = t->function;
        if (t->function_id == VNR_FUNC_INDICATOR_CB) ind_fn = t->function;
    }
    ASSERT_NE(nullptr, st_fn);
    ASSERT_NE(nullptr, ind_fn);
    // Cleared so that the values compared next must come from the table's functions.
    cb = nullptr;
    arg = nullptr;
    ind = nullptr;
    // The table stores functions under a generic type. Each must be cast back to its exact
    // signature before the call, since calling through another type is undefined behaviour.
    reinterpret_cast<void (*)(VNR_LIB_CTX *, VNR_CALLBACK **, void **)>(st_fn)(ctx, &cb, &arg);
    reinterpret_cast<void (*)(VNR_LIB_CTX *, VNR_INDICATOR_CALLBACK **)>(ind_fn)(ctx, &ind);
    EXPECT_EQ(quiet_report, cb);
    EXPECT_EQ(&token, arg);
    EXPECT_EQ(indicator, ind);

    // The default context (NULL) keeps its own.
    VNR_SELF_TEST_get_callback(nullptr, &cb, &arg);
    VNR_INDICATOR_get_callback(nullptr, &ind);
    EXPECT_EQ(nullptr, cb);
    EXPECT_EQ(nullptr, arg);
    EXPECT_EQ(nullptr, ind);
    VNR_SELF_TEST_set_callback(nullptr, quiet_report, nullptr);
    VNR_SELF_TEST_get_callback(nullptr, &cb, nullptr);
    EXPECT_EQ(quiet_report, cb);
    // The default context outlives this test, so its callback is removed for the tests that
    // follow.
    VNR_SELF_TEST_set_callback(nullptr, nullptr, nullptr);

    // Removing the callback also has to drop the argument, which points to a local variable of
    // this test.
    VNR_SELF_TEST_set_callback(ctx, nullptr, nullptr);
    VNR_SELF_TEST_get_callback(ctx, &cb, &arg);
    EXPECT_EQ(nullptr, cb);
    EXPECT_EQ(nullptr, arg);
    VNR_LIB_CTX_free(ctx);
}

}  // namespace

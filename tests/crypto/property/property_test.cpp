// Property definitions and queries: interning, both grammars with their
// refusals, scoring, merging, the text form and the definition cache.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/property.h"

#include <string>

using namespace vnrtest;

namespace {

// Each test runs in a library context of its own. The fixed indexes expected below depend on this:
// in a fresh context the first value a test adds gets index 3, so a context shared between tests
// would shift the numbers.
class PropertyTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, ctx);
    }
    void TearDown() override {
        // The context goes before the queue is cleared, so any error entry raised while freeing it
        // is dropped too and can't reach the next test.
        VNR_LIB_CTX_free(ctx);
        ERR_clear_queue();
        UnitTest::TearDown();
    }

    // The reason and data text of the newest entry, or 0 and "".
    std::pair<int, std::string> newest() {
        // Peeking leaves the entry in the queue, so a test may call this twice, once for the
        // reason and once for the text. The data is copied into the string and so outlives a later
        // clear; a null data pointer becomes "".
        const char *data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_newest_code_data(&data, &flags);
        return {code ? vnr_err_code_reason(code) : 0, data ? data : ""};
    }

    // The list must come from this fixture's context, since its indexes are turned back into names
    // there. Expected texts have to fit 255 characters plus the terminator.
    std::string text(const VNR_PROPERTY_LIST *l) {
        char buf[256];
        vnr_property_list_to_text(ctx, l, buf, sizeof buf);
        return buf;
    }

    // Parses both sides and returns the query's score against the definition. A failed parse gives
    // -2, which can't be mistaken for a result, as -1 already means "no match" and matches start
    // at 0. EXPECT is used because a fatal ASSERT can't return from a function with a result. The
    // query is parsed with 0 as last argument, so unknown values aren't added to the context.
    int score(const char *query, const char *defn) {
        VNR_PROPERTY_LIST *q = vnr_parse_query(ctx, query, 0);
        VNR_PROPERTY_LIST *d = vnr_parse_property(ctx, defn);
        EXPECT_NE(nullptr, q) << query;
        EXPECT_NE(nullptr, d) << defn;
        int s = q && d ? vnr_property_query_score(q, d) : -2;
        vnr_property_list_free(q);
        vnr_property_list_free(d);
        return s;
    }

    VNR_LIB_CTX *ctx = nullptr;
};

TEST_F(PropertyTest, PredefinedIndexes) {
    // Names and values are numbered separately: 1 is "provider" as a name but "yes" as a value.
    EXPECT_EQ(1, vnr_property_name_index(ctx, "provider", 0));
    EXPECT_EQ(3, vnr_property_name_index(ctx, "fips", 0));
    EXPECT_EQ(6, vnr_property_name_index(ctx, "structure", 0));
    EXPECT_EQ(1, vnr_property_value_index(ctx, "yes", 0));
    EXPECT_EQ(2, vnr_property_value_index(ctx, "no", 0));
    // Index 0 means "not known". With 0 as last argument a lookup adds nothing; with 1 it adds the
    // string, here as 3 after "yes" and "no", and asking again returns the same 3.
    EXPECT_EQ(0, vnr_property_value_index(ctx, "maybe", 0));
    EXPECT_EQ(3, vnr_property_value_index(ctx, "maybe", 1));
    EXPECT_EQ(3, vnr_property_value_index(ctx, "maybe", 1));
    EXPECT_STREQ("maybe", vnr_property_value_text(ctx, 3));
    EXPECT_STREQ("input", vnr_property_name_text(ctx, 5));
    // Both ends of the range give null: 0 is never a valid index, and 7 is one past "structure",
    // the last predefined name.
    EXPECT_EQ(nullptr, vnr_property_name_text(ctx, 0));
    EXPECT_EQ(nullptr, vnr_property_name_text(ctx, 7));
}

TEST_F(PropertyTest, DefinitionsParse) {
    // Blanks around names, values and separators are dropped, and unquoted text is lowered, so
    // "Default" is stored as "default".
    VNR_PROPERTY_LIST *l = vnr_parse_property(ctx, " Provider = Default , FIPS=yes ");
    ASSERT_NE(nullptr, l);
    ASSERT_EQ(2, l->num_properties);
    EXPECT_EQ(1, l->properties[0].name_idx);
    EXPECT_EQ(VNR_PROPERTY_TYPE_STRING, l->properties[0].type);
    EXPECT_STREQ("default", vnr_property_value_text(ctx, static_cast<int32_t>(l->properties[0].value)));
    EXPECT_EQ(3, l->properties[1].name_idx);
    EXPECT_EQ(VNR_PROPERTY_TRUE, l->properties[1].value);
    // The text form puts the higher name index first, whatever order the definition used: fips (3)
    // comes before provider (1).
    EXPECT_EQ("fips=yes,provider=default", text(l));
    vnr_property_list_free(l);

    // A bare name in a definition means "=yes". The dotted name is new to the context and
    // accepted, while the undotted unknown name "feature" is refused in DefinitionRefusals.
    l = vnr_parse_property(ctx, "fips,vendor.feature");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(VNR_PROPERTY_TRUE, vnr_property_list_find(l, ctx, "fips")->value);
    EXPECT_EQ(1, vnr_property_enabled(ctx, "vendor.feature", l));
    vnr_property_list_free(l);

    // An empty definition is a valid list without properties; only a null pointer gives null.
    // Callers can therefore tell "no properties" from "no list".
    l = vnr_parse_property(ctx, "");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->num_properties);
    vnr_property_list_free(l);
    EXPECT_EQ(nullptr, vnr_parse_property(ctx, nullptr));

    // Number forms.
    struct {
        const char *defn;
        int64_t value;
    } numbers[] = {{"version=0x1F", 31}, {"version=017", 15}, {"version=0", 0},
                   {"version=-5", -5},   {"version=+12", 12}, {"version=9223372036854775807", INT64_MAX}};
    // The prefix picks the base: 0x1F is 1*16+15 = 31, 017 is 1*8+7 = 15, and a lone 0 is zero. A
    // sign may precede a decimal number, and INT64_MAX is the largest value that fits.
    for (const auto &c : numbers) {
        l = vnr_parse_property(ctx, c.defn);
        ASSERT_NE(nullptr, l) << c.defn;
        EXPECT_EQ(VNR_PROPERTY_TYPE_NUMBER, l->properties[0].type);
        EXPECT_EQ(c.value, vnr_property_get_number(&l->properties[0])) << c.defn;
        vnr_property_list_free(l);
    }

    // Quoted values keep case, commas and blanks.
    l = vnr_parse_property(ctx, "input='Has, Blanks',output=\"it's\"");
    ASSERT_NE(nullptr, l);
    EXPECT_STREQ("Has, Blanks", vnr_property_get_string(ctx, vnr_property_list_find(l, ctx, "input")));
    // The writer picks the quote that the value doesn't contain: single quotes by default, double
    // quotes for "it's". That way the text can be parsed again.
    EXPECT_EQ("input='Has, Blanks',output=\"it's\"", text(l));
    vnr_property_list_free(l);

    // 999 characters is the longest value accepted; the refusals test below shows 1000 failing.
    std::string v999 = "output=" + std::string(999, 'a');
    l = vnr_parse_property(ctx, v999.c_str());
    EXPECT_NE(nullptr, l);
    vnr_property_list_free(l);
}

TEST_F(PropertyTest, DefinitionRefusals) {
    // Both strings need names of their own because the table keeps only their c_str() pointers,
    // which must stay valid through the loops and the later v1000 check.
    std::string v1000 = "output=" + std::string(1000, 'a');
    std::string n100 = std::string(100, 'n') + ".x";
    struct {
        const char *defn;
        int reason;  // of the newest entry
        const char *data;
    } cases[] = {
        {"feature", PROP_R_PARSE_FAILED, "Unknown name HERE-->feature"},
        {"provider=default,provider=legacy", PROP_R_PARSE_FAILED, "Duplicated name `provider'"},
        {"version=08", PROP_R_NO_VALUE, "HERE-->version=08"},
        {"version=0X1F", PROP_R_NO_VALUE, "HERE-->version=0X1F"},
        {"version=9223372036854775808", PROP_R_NO_VALUE, "HERE-->version=9223372036854775808"},
        {"input='open", PROP_R_NO_VALUE, "HERE-->input='open"},
        {v1000.c_str(), PROP_R_NO_VALUE, nullptr},
        {n100.c_str(), PROP_R_NAME_TOO_LONG, nullptr},
        {"1abc=yes", PROP_R_NOT_AN_IDENTIFIER, "HERE-->1abc=yes"},
        {"fips=yes x", PROP_R_TRAILING_CHARACTERS, "HERE-->x"},
        {"fips=", PROP_R_NO_VALUE, "HERE-->fips="},
    };
    for (const auto &c : cases) {
        // Without this the entry of an earlier case could satisfy the check when the current parse
        // reports nothing.
        ERR_clear_queue();
        EXPECT_EQ(nullptr, vnr_parse_property(ctx, c.defn)) << c.defn;
        auto [reason, data] = newest();
        EXPECT_EQ(c.reason, reason) << c.defn;
        // A null expected text means that only the reason is compared.
        if (c.data) {
            EXPECT_EQ(c.data, data) << c.defn;
        }
    }
    // The value parser's own entry comes before "no value".
    struct {
        const char *defn;
        int reason;
        const char *data;
    } inner[] = {
        {"version=08", PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->8"},
        {"version=0X1F", PROP_R_NOT_A_DECIMAL_DIGIT, "HERE-->0X1F"},
        {"version=9223372036854775808", PROP_R_PARSE_FAILED, "Property 9223372036854775808 overflows"},
        {"input='open", PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->'open"},
        {"version=0xg", PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "g"},
    };
    for (const auto &c : inner) {
        ERR_clear_queue();
        EXPECT_EQ(nullptr, vnr_parse_property(ctx, c.defn));
        const char *data = nullptr;
        int flags = 0;
        // With the queue just cleared, the oldest entry is the one from the value parser and the
        // newest is the outer "no value". For "version=08" the leading 0 selects octal, so the
        // inner entry points at the 8, while the outer one quotes the whole pair. An upper-case 0X
        // isn't a hexadecimal prefix and fails as a decimal number. 9223372036854775808 is
        // INT64_MAX + 1.
        uint32_t code = ERR_peek_oldest_code_data(&data, &flags);
        EXPECT_EQ(c.reason, vnr_err_code_reason(code)) << c.defn;
        EXPECT_EQ(ERR_LIB_PROP, vnr_err_code_lib(code));
        EXPECT_STREQ(c.data, data) << c.defn;
    }
    ERR_clear_queue();
    EXPECT_EQ(nullptr, vnr_parse_property(ctx, v1000.c_str()));
    EXPECT_EQ(PROP_R_STRING_TOO_LONG, vnr_err_code_reason(ERR_peek_oldest_code()));
    ERR_clear_queue();
    // The control character stands last in the literal because a \x escape swallows every
    // hexadecimal digit after it.
    EXPECT_EQ(nullptr, vnr_parse_property(ctx, "input=ab\x01"));
    EXPECT_EQ(PROP_R_NOT_AN_ASCII_CHARACTER, vnr_err_code_reason(ERR_peek_oldest_code()));
}

// A required clause that fails makes the whole score -1. Otherwise the score counts the satisfied
// clauses, so an optional clause marked "?" adds 1 when met and nothing when not. A "-name" clause
// neither demands nor counts. A property absent from the definition compares as "no", which is why
// "fips=no" and "fips!=yes" both score 1 against "provider=default".
TEST_F(PropertyTest, QueriesAndScores) {
    struct {
        const char *query;
        const char *defn;
        int score;
    } cases[] = {
        {"provider=nosuch", "provider=default", -1},
        {"provider!=nosuch", "provider=default", 1},
        {"?fips=yes", "provider=default", 0},
        {"fips=no", "provider=default", 1},
        {"fips!=yes", "provider=default", 1},
        {"fips=yes", "provider=default", -1},
        {"fips", "fips=yes", 1},
        {"-fips", "fips=no", 0},
        {"-fips", "provider=default", 0},
        {"provider=default,?fips=yes", "provider=default,fips=yes", 2},
        {"provider=default,?fips=yes", "provider=default", 1},
        {"version=3", "version=3", 1},
        {"version=3", "version=4", -1},
        {"version!=3", "version=4", 1},
        {"", "provider=default", 0},
        {"?unknown=yes", "provider=default", 0},
    };
    // For "provider=default,?fips=yes" the score is 1+1 = 2 when the definition has fips=yes and
    // 1+0 = 1 when it lacks it, so the better fit ranks higher without ruling out the other.
    for (const auto &c : cases) EXPECT_EQ(c.score, score(c.query, c.defn)) << c.query << " / " << c.defn;

    // The unknown value doesn't make the query fail to parse. Its clause is kept with an undefined
    // value, which "=" can't match and "!=" satisfies. Such a list has no text form, so the size
    // is 0, unlike the 1 of an empty text. The parse also leaves "nosuch" unknown to the context.
    VNR_PROPERTY_LIST *q = vnr_parse_query(ctx, "provider=nosuch", 0);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(VNR_PROPERTY_TYPE_VALUE_UNDEFINED, q->properties[0].type);
    EXPECT_EQ(0u, vnr_property_list_to_text(ctx, q, nullptr, 0));
    vnr_property_list_free(q);
    EXPECT_EQ(0, vnr_property_value_index(ctx, "nosuch", 0));

    ERR_clear_queue();
    // A "-" clause takes a name only, so parsing stops after "fips" and the rest counts as
    // trailing characters.
    EXPECT_EQ(nullptr, vnr_parse_query(ctx, "-fips=yes", 0));
    EXPECT_EQ(PROP_R_TRAILING_CHARACTERS, newest().first);
    EXPECT_EQ("HERE-->=yes", newest().second);

    q = vnr_parse_query(ctx, "provider=default,?fips=yes", 0);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(1, vnr_property_list_has_optional(q));
    EXPECT_EQ("?fips=yes,provider=default", text(q));
    vnr_property_list_free(q);

    // Values are created only when asked.
    q = vnr_parse_query(ctx, "provider=newone", 1);
    ASSERT_NE(nullptr, q);
    EXPECT_NE(0, vnr_property_value_index(ctx, "newone", 0));
    vnr_property_list_free(q);
}

TEST_F(PropertyTest, MergeHidesTheSecondListsClause) {
    VNR_PROPERTY_LIST *d = vnr_parse_property(ctx, "provider=default");
    VNR_PROPERTY_LIST *q = vnr_parse_query(ctx, "-fips", 0);
    VNR_PROPERTY_LIST *def = vnr_parse_query(ctx, "fips=yes,provider=default", 0);
    ASSERT_TRUE(q && def && d);
    // Alone, the second list rejects the definition, since its required fips=yes isn't met. This
    // shows that the later score of 1 comes from the merge.
    EXPECT_EQ(-1, vnr_property_query_score(def, d));
    VNR_PROPERTY_LIST *m = vnr_property_list_merge(q, def);
    ASSERT_NE(nullptr, m);
    // On a shared name the first list wins: "-fips" replaces "fips=yes", and provider is taken
    // over from the second list, making two clauses rather than three. The score is then 0 for
    // "-fips" plus 1 for provider.
    EXPECT_EQ(2, m->num_properties);
    EXPECT_EQ(1, vnr_property_query_score(m, d));
    EXPECT_EQ("-fips,provider=default", text(m));
    // The merged list is separate from its sources, so all of them are freed.
    vnr_property_list_free(m);
    vnr_property_list_free(q);
    vnr_property_list_free(def);
    vnr_property_list_free(d);
}

TEST_F(PropertyTest, TextFormSizes) {
    VNR_PROPERTY_LIST *d = vnr_parse_property(ctx, "provider=default");
    ASSERT_NE(nullptr, d);
    char buf[8] = "xxxxxxx";
    // The result is the full size needed, terminator included: 8+1+7 characters and one more make
    // 17. A size of 0 writes nothing, which the filled buffer proves.
    EXPECT_EQ(17u, vnr_property_list_to_text(ctx, d, buf, 0));
    EXPECT_EQ('x', buf[0]);
    // With room for 5 the text is cut to four characters and still terminated. The returned 17
    // exceeds the buffer size, which is how a caller notices the cut.
    EXPECT_EQ(17u, vnr_property_list_to_text(ctx, d, buf, 5));
    EXPECT_STREQ("prov", buf);
    vnr_property_list_free(d);
    // A null list is written like an empty one, needing just the terminator.
    EXPECT_EQ(1u, vnr_property_list_to_text(ctx, nullptr, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    d = vnr_parse_property(ctx, "version=-42,input=\"a b\"");
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("input='a b',version=-42", text(d));
    vnr_property_list_free(d);
}

TEST_F(PropertyTest, LookupsAndEnabled) {
    VNR_PROPERTY_LIST *d = vnr_parse_property(ctx, "provider=default,fips=no,output=der,version=7");
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("der", vnr_property_get_string(ctx, vnr_property_list_find(d, ctx, "output")));
    EXPECT_EQ(7, vnr_property_get_number(vnr_property_list_find(d, ctx, "version")));
    // The getters don't convert between types: a number read as a string gives null, and a string
    // read as a number gives 0. That 0 looks the same as a real "version=0", so check the type
    // where it matters.
    EXPECT_EQ(nullptr, vnr_property_get_string(ctx, vnr_property_list_find(d, ctx, "version")));
    EXPECT_EQ(0, vnr_property_get_number(vnr_property_list_find(d, ctx, "output")));
    // "input" is a known name missing from this list, "nosuchname" isn't known to the context at
    // all; both lookups give null.
    EXPECT_EQ(nullptr, vnr_property_list_find(d, ctx, "input"));
    EXPECT_EQ(nullptr, vnr_property_list_find(d, ctx, "nosuchname"));
    EXPECT_EQ(0, vnr_property_enabled(ctx, "fips", d));
    vnr_property_list_free(d);
    VNR_PROPERTY_LIST *q = vnr_parse_query(ctx, "fips!=no,?input", 0);
    ASSERT_NE(nullptr, q);
    // "fips!=no" counts as enabled although it never says yes. An optional clause doesn't, because
    // it demands nothing.
    EXPECT_EQ(1, vnr_property_enabled(ctx, "fips", q));
    EXPECT_EQ(0, vnr_property_enabled(ctx, "input", q));
    vnr_property_list_free(q);
}

TEST_F(PropertyTest, DefinitionCacheSharesOneList) {
    EXPECT_EQ(nullptr, vnr_property_defn_get(ctx, "provider=x"));
    VNR_PROPERTY_LIST *a = vnr_parse_property(ctx, "provider=x");
    VNR_PROPERTY_LIST *b = vnr_parse_property(ctx, "provider=x");
    ASSERT_TRUE(a && b);
    // The list is passed by address because the call may replace the caller's pointer. From here
    // on the cache holds the list, so the test frees neither a nor b.
    EXPECT_EQ(1, vnr_property_defn_put(ctx, "provider=x", &a));
    EXPECT_EQ(a, vnr_property_defn_get(ctx, "provider=x"));
    EXPECT_EQ(1, vnr_property_defn_put(ctx, "provider=x", &b));
    EXPECT_EQ(a, b);  // the second list was freed in favour of the cached one
    EXPECT_EQ(1, vnr_property_defn_put(ctx, nullptr, &b));
}

TEST_F(PropertyTest, ContextsInternApart) {
    VNR_LIB_CTX *other = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, other);
    // Both contexts give out 3 for different strings. An index, and so a parsed list, has meaning
    // only with the context that made it.
    EXPECT_EQ(3, vnr_property_value_index(ctx, "alpha", 1));
    EXPECT_EQ(3, vnr_property_value_index(other, "beta", 1));
    EXPECT_EQ(0, vnr_property_value_index(other, "alpha", 0));
    VNR_LIB_CTX_free(other);
}

}  // namespace

// The configuration parser, the value store and the NCONF interface.

#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/conf.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/conf.h"
#include "internal/err.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace vnrtest;

namespace {

// Loads small configuration texts and files through the NCONF interface and checks the stored
// values, the reported line and the newest entry of the error queue. A typical test hands its text
// to load(), which leaves the parsed object in conf_, and then reads values with get() or errors
// with the newest_ helpers. Files for includes are written by put() into a temporary directory
// that lives as long as the test. conf_ holds one object at a time, so strings and stacks taken
// from it must not be used after the next load().
class ConfTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // mkdtemp() replaces the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vnr_conf_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        // Names such as "Dravik:t.cnf" resolve against this directory, so a test can place the
        // file first with put().
        sim_set_dravik_dir(dir_.c_str());
        unsetenv("VELNOR_CONF_INCLUDE");
        ERR_clear_queue();
    }
    void TearDown() override {
        NCONF_free(conf_);
        // Repeated here because a failed ASSERT in a test returns before that test's own
        // unsetenv(), and the variable would leak into later tests of the process.
        unsetenv("VELNOR_CONF_INCLUDE");
        sim_set_dravik_dir(nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
        UnitTest::TearDown();
    }
    // Returns the full path, ready for an .include line. Binary mode keeps line ends and high
    // bytes as given, and the stream is closed when f goes out of scope, so the caller can load
    // the file at once.
    std::string put(const std::string &name, const std::string &text) const {
        std::string path = dir_ + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f << text;
        return path;
    }
    // Loads text into a fresh object of the dialect; the load's result.
    int load(const std::string &text, CONF_METHOD *meth = nullptr, long *line = nullptr) {
        // A loaded object refuses a second load, so each call starts with a new one. The object
        // stays in conf_ after a failed load too, which lets a test inspect what the failure left
        // behind.
        NCONF_free(conf_);
        conf_ = NCONF_new(meth);
        EXPECT_NE(nullptr, conf_);
        // The explicit length carries embedded NUL bytes to the parser; measuring the text as a C
        // string would stop at the first one.
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        EXPECT_NE(nullptr, in);
        int r = NCONF_load_bio(conf_, in, line);
        BIO_free(in);
        return r;
    }
    // The marker keeps a missing entry apart from an entry with an empty value, which several
    // cases expect.
    std::string get(const char *section, const char *name) const {
        const char *v = conf_get_string(conf_, section, name);
        return v != nullptr ? v : "<none>";
    }
    // Gives an empty string when the newest error carries no data or the data is not flagged as
    // text, so the result can be compared without a null check.
    static std::string newest_data() {
        const char *data = nullptr;
        int flags = 0;
        ERR_peek_newest_code_data(&data, &flags);
        return (data != nullptr && (flags & ERR_DATA_STRING)) ? data : "";
    }
    // Peeking leaves the error in the queue, so reason, library and data can be checked one after
    // another on the same entry.
    static int newest_reason() { return vnr_err_code_reason(ERR_peek_newest_code()); }
    static int newest_lib() { return vnr_err_code_lib(ERR_peek_newest_code()); }

    std::string dir_;
    CONF *conf_ = nullptr;
};

// Each case loads one text and looks up one entry, so a text that defines two entries appears
// twice. With the default dialect, "k = ab\" followed by "cd" joins to "abcd", while two
// backslashes at the line end give one literal backslash and no continuation. In the win32 dialect
// the backslash is an ordinary character, a doubled quote stands for one quote, and "#" or a later
// ";" does not start a comment.
TEST_F(ConfTest, ValuesOfBothDialects) {
    // The same 600 characters are also placed on both sides of a NUL, to show that the text after
    // it is dropped even when it is long and that the next line is still found.
    const std::string long_value(600, 'x');
    const struct {
        bool win32;
        std::string text;
        const char *section;
        const char *name;
        std::string want;
    } cases[] = {
        {false, "\xEF\xBB\xBFk = v\n", nullptr, "k", "v"},
        {false, "k = last", nullptr, "k", "last"},
        {false, "k = a #b\n", nullptr, "k", "a"},
        {false, "k = 'a#b'\n", nullptr, "k", "a#b"},
        {false, "k = a\\#b\n", nullptr, "k", "a#b"},
        {false, "k = a\\nb\n", nullptr, "k", "a\nb"},
        {false, "k = 'a\\nb'\n", nullptr, "k", "anb"},
        {false, "k = \"x\\\"y\"\n", nullptr, "k", "x\"y"},
        {false, "k = ab\\\ncd\n", nullptr, "k", "abcd"},
        {false, "k = ab\\\\\nj = 1\n", nullptr, "k", "ab\\"},
        {false, "k = \\", nullptr, "k", ""},
        {false, "k = 'open\n", nullptr, "k", "open"},
        {false, "=empty key\n", nullptr, "", "empty key"},
        {false, "[ a b ]\nk = 1\n", "a b", "k", "1"},
        {false, "[s]\nother::k = 2\nj = 3\n", "other", "k", "2"},
        {false, "[s]\nother::k = 2\nj = 3\n", "s", "j", "3"},
        {false, "home = /h\n[s]\ndir = $home/x\n", "s", "dir", "/h/x"},
        {false, "home = /h\n[s]\nd = ${home}$(home)\n", "s", "d", "/h/h"},
        {false, "[t]\nv = 7\n[s]\nd = $t::v ${t::v}\n", "s", "d", "7 7"},
        {false, ".pragma dollarid:on\nb = 1\nk = a$b\nhome=/h\nj = ${home}\n", nullptr, "k", "a$b"},
        {false, ".pragma dollarid:on\nhome=/h\nj = ${home}\n", nullptr, "j", "/h"},
        {false, ".pragmax = a:b\nk = v\n", nullptr, "k", "v"},
        {false, "k = " + long_value + "\n", nullptr, "k", long_value},
        // A NUL ends the text of its line; the next line is read on its own.
        {false, std::string("k = a\0b\nj = c\n", 14), nullptr, "k", "a"},
        {false, std::string("k = a\0b\nj = c\n", 14), nullptr, "j", "c"},
        {false, std::string("k = a\0\\\nj = c\n", 14), nullptr, "j", "c"},
        {false, "k = " + long_value + std::string("\0", 1) + long_value + "\nj = c\n", nullptr, "k", long_value},
        {false, "k = " + long_value + std::string("\0", 1) + long_value + "\nj = c\n", nullptr, "j", "c"},
        {true, "k = a #b\n", nullptr, "k", "a #b"},
        {true, "; comment\nk = b;c\n", nullptr, "k", "b;c"},
        {true, "k = \"a\"\"b\"\n", nullptr, "k", "a\"b"},
        {true, "k = a\\\nj = b\n", nullptr, "k", "a\\"},
        {true, "k = 'q'\n", nullptr, "k", "'q'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A failed load ends the whole test, because the lookup below would say nothing about the
        // value; a wrong value only marks its own case and the loop goes on.
        ASSERT_EQ(1, load(c.text, c.win32 ? NCONF_method_win32() : NCONF_method_default()));
        EXPECT_EQ(c.want, get(c.section, c.name));
    }
}

// The reported number counts physical lines. Here the long line is 1, the continued entry takes 2
// and 3, and "oops" is therefore 4, although it is only the third logical line.
TEST_F(ConfTest, LinesAreCountedAcrossLongAndContinuedLines) {
    long line = 0;
    std::string text = "a = " + std::string(600, 'y') + "\n" + "b = 1\\\n2\n" + "oops\n";
    EXPECT_EQ(0, load(text, nullptr, &line));
    EXPECT_EQ(4, line);
    EXPECT_EQ(CONF_R_MISSING_EQUAL_SIGN, newest_reason());
    EXPECT_EQ("HERE-->line 4", newest_data());
    // A NUL inside a line does not hide its line end.
    EXPECT_EQ(0, load(std::string("a = 1\0x\nb = 2\noops\n", 18), nullptr, &line));
    // The 18 bytes stop right after "oops", so the failing third line is also one without a line
    // end.
    EXPECT_EQ(3, line);
}

TEST_F(ConfTest, MalformedLinesFailWithTheirLine) {
    const struct {
        const char *text;
        int reason;
        const char *data;
    } cases[] = {
        {"[sect\n", CONF_R_MISSING_CLOSE_SQUARE_BRACKET, "line 1"},
        {"k = 1\nnovalue\n", CONF_R_MISSING_EQUAL_SIGN, "HERE-->line 2"},
        {"k v\n", CONF_R_MISSING_EQUAL_SIGN, "HERE-->vline 1"},
        {".pragma\n", CONF_R_MISSING_EQUAL_SIGN, "HERE-->line 1"},
        {".include\n", CONF_R_MISSING_EQUAL_SIGN, "HERE-->line 1"},
        {"\n\nk = ${home\n", CONF_R_NO_CLOSE_BRACE, "line 3"},
        {"k = $undefined\n", CONF_R_VARIABLE_HAS_NO_VALUE, "line 1"},
        {"k = $ x\n", CONF_R_VARIABLE_HAS_NO_VALUE, "line 1"},
        {".pragma dollarid\n", CONF_R_INVALID_PRAGMA, "line 1"},
        {".pragma :on\n", CONF_R_INVALID_PRAGMA, "line 1"},
        {".pragma dollarid:\n", CONF_R_INVALID_PRAGMA, "line 1"},
        {".pragma dollarid:maybe\n", CONF_R_INVALID_PRAGMA, "line 1"},
        {".pragma=abspath:true\n.include rel.cnf\n", CONF_R_RELATIVE_PATH, "line 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case with an empty queue, so an error left by the previous case cannot
        // satisfy the checks.
        ERR_clear_queue();
        long line = -1;
        EXPECT_EQ(0, load(c.text, nullptr, &line));
        EXPECT_EQ(ERR_LIB_CONF, newest_lib());
        EXPECT_EQ(c.reason, newest_reason());
        EXPECT_EQ(c.data, newest_data());
        // A failed load into an empty object leaves no table behind.
        EXPECT_EQ(nullptr, conf_->data);
    }
}

TEST_F(ConfTest, ExpansionIsBounded) {
    // Every doubling stays below the bound until the last.
    // The bound counts the terminator.
    std::string text = "v0 = " + std::string(1023, 'a') + "\n";
    // Each value is the previous one twice. The length goes from 1023 for v0 to 2046 for v1 and
    // reaches 1023 * 64 = 65472 for v6.
    for (int i = 1; i <= 6; i++)
        text += "v" + std::to_string(i) + " = $v" + std::to_string(i - 1) + "$v" + std::to_string(i - 1) + "\n";
    ASSERT_EQ(1, load(text));
    EXPECT_EQ(65472u, get(nullptr, "v6").size());
    text += "v7 = $v6$v6\n";
    EXPECT_EQ(0, load(text));
    EXPECT_EQ(CONF_R_VARIABLE_EXPANSION_TOO_LONG, newest_reason());
    EXPECT_EQ("line 8", newest_data());
}

// With an object, a lookup tries the named section and then the default one, and reads the
// environment only for the section "ENV". Without an object, the environment is the only source
// and the section name plays no part.
TEST_F(ConfTest, EnvironmentLookups) {
    // Must come before the load, because variables are expanded while the text is parsed.
    setenv("VNR_CONF_TEST_VAR", "from-env", 1);
    ASSERT_EQ(1, load("k = $ENV::VNR_CONF_TEST_VAR\nx = dflt\n[s]\nx = inner\n"));
    EXPECT_EQ("from-env", get(nullptr, "k"));
    EXPECT_STREQ("inner", NCONF_get_string(conf_, "s", "x"));
    // The section "other" does not exist, so the value comes from the default section; "s" has its
    // own x, which hides that one.
    EXPECT_STREQ("dflt", NCONF_get_string(conf_, "other", "x"));
    EXPECT_STREQ("from-env", NCONF_get_string(conf_, "ENV", "VNR_CONF_TEST_VAR"));
    EXPECT_STREQ("from-env", NCONF_get_string(nullptr, "s", "VNR_CONF_TEST_VAR"));
    // The variable is still set, but "s" is not "ENV", so the lookup fails and reports group and
    // name.
    EXPECT_EQ(nullptr, NCONF_get_string(conf_, "s", "VNR_CONF_TEST_VAR"));
    EXPECT_EQ(CONF_R_NO_VALUE, newest_reason());
    EXPECT_EQ("group=s name=VNR_CONF_TEST_VAR", newest_data());
    EXPECT_EQ(nullptr, NCONF_get_string(conf_, nullptr, "absent"));
    EXPECT_EQ("group=<NULL> name=absent", newest_data());
    EXPECT_EQ(nullptr, NCONF_get_string(nullptr, nullptr, "VNR_CONF_NOT_SET_ANYWHERE"));
    EXPECT_EQ(CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE, newest_reason());
    unsetenv("VNR_CONF_TEST_VAR");
}

// Digits are read up to the first other character: "42abc" gives 42, while "abc" and "-7" stop at
// once and give 0, still as a success. The limit is 2147483647 even where long is wider, so one
// more than that is refused.
TEST_F(ConfTest, Numbers) {
    ASSERT_EQ(1, load("a = 42\nb = 42abc\nc = abc\nd = -7\ne = 2147483647\nf = 2147483648\n"
                      "g = 99999999999999999999\n"));
    const struct {
        const char *name;
        int ok;
        long want;
    } cases[] = {{"a", 1, 42}, {"b", 1, 42}, {"c", 1, 0}, {"d", 1, 0}, {"e", 1, 2147483647L}, {"f", 0, 0}, {"g", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ERR_clear_queue();
        // No case expects -1, so a result of 0 shows that the call really stored it.
        long n = -1;
        EXPECT_EQ(c.ok, NCONF_get_number_e(conf_, nullptr, c.name, &n));
        if (c.ok) EXPECT_EQ(c.want, n);
        else EXPECT_EQ(CONF_R_NUMBER_TOO_LARGE, newest_reason());
    }
    ERR_clear_queue();
    // This variant swallows the error: an oversized number comes back as 0 and the queue stays
    // empty.
    EXPECT_EQ(0, conf_get_number(conf_, nullptr, "f"));
    EXPECT_EQ(0u, ERR_peek_newest_code());
    EXPECT_EQ(0, NCONF_get_number_e(conf_, nullptr, "a", nullptr));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER, newest_reason());
}

// Redefining x drops the old entry and appends the new one, so the section holds y and then x with
// the value 3, and its count is 2 and not 3.
TEST_F(ConfTest, SectionsAndRedefinitions) {
    ASSERT_EQ(1, load("[b]\nx = 1\ny = 2\nx = 3\n[a]\n"));
    VELNOR_SK *b = NCONF_get_section(conf_, "b");
    ASSERT_EQ(2, VELNOR_sk_count(b));
    EXPECT_STREQ("y", static_cast<CONF_VALUE *>(VELNOR_sk_get(b, 0))->name);
    EXPECT_STREQ("x", static_cast<CONF_VALUE *>(VELNOR_sk_get(b, 1))->name);
    EXPECT_STREQ("3", static_cast<CONF_VALUE *>(VELNOR_sk_get(b, 1))->value);

    ERR_clear_queue();
    // An unknown section is just a null result with no error queued, whereas a null section name
    // is reported as an error.
    EXPECT_EQ(nullptr, NCONF_get_section(conf_, "unknown"));
    EXPECT_EQ(0u, ERR_peek_newest_code());
    EXPECT_EQ(nullptr, NCONF_get_section(conf_, nullptr));
    EXPECT_EQ(CONF_R_NO_SECTION, newest_reason());

    // The names come back sorted, not in file order, and include "default" although the text never
    // opens it.
    VELNOR_SK *names = NCONF_section_names(conf_);
    ASSERT_EQ(3, VELNOR_sk_count(names));
    EXPECT_STREQ("a", static_cast<const char *>(VELNOR_sk_get(names, 0)));
    EXPECT_STREQ("b", static_cast<const char *>(VELNOR_sk_get(names, 1)));
    EXPECT_STREQ("default", static_cast<const char *>(VELNOR_sk_get(names, 2)));
    // Releases only the list; the names in it are not freed here.
    VELNOR_sk_destroy(names);

    // A second load into the same object fails and keeps the table.
    BIO *in = BIO_new_mem_buf("z = 1\n", -1);
    EXPECT_EQ(0, NCONF_load_bio(conf_, in, nullptr));
    BIO_free(in);
    EXPECT_EQ(CONF_R_UNABLE_TO_CREATE_NEW_SECTION, newest_reason());
    EXPECT_STREQ("3", NCONF_get_string(conf_, "b", "x"));
}

// An entry keeps its name and value with it; texts an application put in
// place of them are its own allocations and are freed with the object (the
// sanitizers see a leak or a bad free).
TEST_F(ConfTest, TextsPutInPlaceAreFreedWithTheEntry) {
    // The three entries of b cover the possible states at the end: x gets a new value, y a new
    // name and a new value, and z is left as loaded. The release is exercised by TearDown(), which
    // frees the object.
    ASSERT_EQ(1, load("[b]\nx = 1\ny = two\nz = 3\n[c]\nw = $b::y\n"));
    VELNOR_SK *b = NCONF_get_section(conf_, "b");
    ASSERT_EQ(3, VELNOR_sk_count(b));
    auto *x = static_cast<CONF_VALUE *>(VELNOR_sk_get(b, 0));
    auto *y = static_cast<CONF_VALUE *>(VELNOR_sk_get(b, 1));
    x->value = CRYPTO_dup_string("replaced", __FILE__, __LINE__);  // the old value lives in the entry
    y->name = CRYPTO_dup_string("renamed", __FILE__, __LINE__);
    y->value = CRYPTO_dup_string("again", __FILE__, __LINE__);
    EXPECT_STREQ("replaced", NCONF_get_string(conf_, "b", "x"));
    // The reference to b::y was expanded during the load, so w has its own copy and still reads
    // "two" after y was changed.
    EXPECT_STREQ("two", NCONF_get_string(conf_, "c", "w"));
    EXPECT_STREQ("3", NCONF_get_string(conf_, "b", "z"));
}

// The dump walks the table: buckets from the last down, each chain from its
// head.  The order is the table's and stays as it is (a grown table, a
// replaced value and a reopened section included).
TEST_F(ConfTest, DumpKeepsTheTablesWalkOrder) {
    std::string text = "top = 1\n";
    for (int s = 0; s < 6; ++s) {
        text += "[s" + std::to_string(s) + "]\n";
        for (const char *n : {"a", "bb", "ccc"}) text += std::string(n) + " = " + n + std::to_string(s) + "\n";
    }
    // Reopening s2 adds no second section line, and bb=again replaces bb=bb2, so the dump keeps 26
    // lines: 7 sections, 18 entries in them and top.
    text += "[s2]\nbb = again\n";
    ASSERT_EQ(1, load(text));
    BIO *out = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, NCONF_dump_bio(conf_, out));
    std::string dumped;
    char buf[256];
    // The dump is longer than the buffer and is read in pieces. A piece has no terminator, so
    // exactly n bytes are appended, until a read returns nothing.
    for (int n; (n = BIO_read(out, buf, sizeof buf)) > 0;) dumped.append(buf, static_cast<size_t>(n));
    BIO_free(out);
    const char *want =
        "[[s4]]\n"
        "[s4] a=a4\n"
        "[s1] ccc=ccc1\n"
        "[s3] ccc=ccc3\n"
        "[s4] bb=bb4\n"
        "[s5] ccc=ccc5\n"
        "[[default]]\n"
        "[[s0]]\n"
        "[s0] a=a0\n"
        "[[s2]]\n"
        "[s2] a=a2\n"
        "[s0] bb=bb0\n"
        "[s1] bb=bb1\n"
        "[s2] bb=again\n"
        "[s3] bb=bb3\n"
        "[s4] ccc=ccc4\n"
        "[s5] bb=bb5\n"
        "[default] top=1\n"
        "[s0] ccc=ccc0\n"
        "[s2] ccc=ccc2\n"
        "[[s1]]\n"
        "[s1] a=a1\n"
        "[[s3]]\n"
        "[s3] a=a3\n"
        "[[s5]]\n"
        "[s5] a=a5\n";
    EXPECT_EQ(want, dumped);
}

// The same missing file gives different errors by entry point: NCONF_load() reports a
// configuration reason, CONF_load() a system library one. A null object is refused with a reason
// of its own.
TEST_F(ConfTest, MissingFilesAndDump) {
    ERR_clear_queue();
    CONF *c = NCONF_new(nullptr);
    EXPECT_EQ(0, NCONF_load(c, "Dravik:absent.cnf", nullptr));
    EXPECT_EQ(CONF_R_NO_SUCH_FILE, newest_reason());
    NCONF_free(c);
    EXPECT_EQ(nullptr, CONF_load(nullptr, "Dravik:absent.cnf", nullptr));
    EXPECT_EQ(ERR_R_SYS_LIB, newest_reason());
    EXPECT_EQ(0, NCONF_load(nullptr, "x", nullptr));
    EXPECT_EQ(CONF_R_NO_CONF, newest_reason());

    put("t.cnf", "k = v\n[s]\nq = r\n");
    // CONF_load() hands back a bare table without a CONF object, so it is read with the CONF_table
    // functions and released with CONF_table_free().
    VELNOR_LH *table = CONF_load(nullptr, "Dravik:t.cnf", nullptr);
    ASSERT_NE(nullptr, table);
    EXPECT_STREQ("r", CONF_table_get_string(table, "s", "q"));
    EXPECT_EQ(2, VELNOR_sk_count(CONF_table_get_section(table, "default")) +
                     VELNOR_sk_count(CONF_table_get_section(table, "s")));
    BIO *out = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, CONF_table_dump_bio(table, out));
    char buf[256] = {};
    int n = BIO_read(out, buf, sizeof buf - 1);
    std::string dumped(buf, n > 0 ? n : 0);
    // Only the presence of the lines is checked, since their order is covered by the dump test
    // above.
    EXPECT_NE(std::string::npos, dumped.find("[s] q=r\n"));
    EXPECT_NE(std::string::npos, dumped.find("[[default]]\n"));
    BIO_free(out);
    CONF_table_free(table);
}

TEST_F(ConfTest, Includes) {
    put("inc.cnf", "\xEF\xBB\xBFx = 1\n");
    put("sect.cnf", "[inner]\ny = 2\n");
    put("bad.cnf", "[ok]\n\nbroken\n");
    std::string d = dir_;
    // A mark in an included file is not removed, so its line is malformed.
    long line = 0;
    ASSERT_EQ(0, load(".include " + d + "/inc.cnf\nz = 3\n", nullptr, &line));
    EXPECT_EQ(CONF_R_MISSING_EQUAL_SIGN, newest_reason());
    EXPECT_EQ(2, line);

    // The section set in the included file stays in effect.
    ASSERT_EQ(1, load(".include = " + d + "/sect.cnf\nafter = 4\n"));
    EXPECT_EQ("4", get("inner", "after"));

    // Relative paths take the include directory; the environment wins.
    ASSERT_EQ(1, load(".pragma includedir:" + d + "\n.include sect.cnf\n"));
    EXPECT_EQ("2", get("inner", "y"));
    setenv("VELNOR_CONF_INCLUDE", "/nonexistent-dir", 1);
    ERR_clear_queue();
    // An include that cannot be found does not fail the load: k is still read, and the failed
    // stat() remains in the queue with the path that was tried.
    ASSERT_EQ(1, load(".pragma includedir:" + d + "\n.include sect.cnf\nk = v\n"));
    EXPECT_EQ("<none>", get("inner", "y"));
    EXPECT_EQ("v", get(nullptr, "k"));
    EXPECT_EQ(ERR_LIB_SYS, newest_lib());
    EXPECT_EQ("calling stat(/nonexistent-dir/sect.cnf)", newest_data());
    unsetenv("VELNOR_CONF_INCLUDE");

    // A directory include reads no file on this platform and is no error.
    ERR_clear_queue();
    ASSERT_EQ(1, load(".include " + d + "\nk = v\n"));
    EXPECT_EQ(0u, ERR_peek_newest_code());

    // Line numbers count every file read before the error.
    ASSERT_EQ(0, load("a = 1\n.include " + d + "/bad.cnf\n", nullptr, &line));
    // Two lines of the outer text and three of bad.cnf, its blank line included, make 5.
    EXPECT_EQ(5, line);
    EXPECT_EQ("HERE-->line 5", newest_data());
}

TEST_F(ConfTest, SelfIncludeIsBounded) {
    std::string path = dir_ + "/self.cnf";
    put("self.cnf", "k = v\n.include " + path + "\n");
    // The file is loaded by its path instead of through load(), but the object still goes into
    // conf_ so that TearDown() frees it.
    NCONF_free(conf_);
    conf_ = NCONF_new(nullptr);
    long line = 0;
    EXPECT_EQ(0, NCONF_load(conf_, path.c_str(), &line));
    EXPECT_EQ(CONF_R_INCLUDE_NESTING_TOO_DEEP, newest_reason());
    // Each nesting level reads two lines, the entry and the directive, and the error falls on the
    // directive of the deepest level.
    EXPECT_EQ(2L * VNR_CONF_MAX_INCLUDE_DEPTH, line);
}

// The texts end in the middle of an escape, a quote, a section header or a variable, or hold NUL
// and high bytes. The result of each load is ignored, since either outcome is acceptable as long
// as the parser returns.
TEST_F(ConfTest, HostileBytesDoNotCrash) {
    const std::string texts[] = {
        std::string("k = a\0b\nj = c\n", 14),
        std::string("\\"),
        std::string("[\\"),
        std::string("k = \"\\"),
        std::string("k = ${"),
        std::string("k = $s::"),
        std::string("k::"),
        std::string("\x80\xff = \xfe\n"),
        std::string(2000, '\\'),
        std::string(".include \"\n"),
    };
    for (const auto &t : texts) {
        ERR_clear_queue();
        (void)load(t);
    }
    SUCCEED();
}

}  // namespace

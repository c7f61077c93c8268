// Library and reason texts of packed codes, registration, the string forms
// of a code and the printing of the queue.

#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/init.h"
#include "internal/errtext.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Packs a library number and a reason the way the queue stores them: the library starts at bit 23,
// the reason fills the bits below. code(15, 106) is 15 << 23 = 0x07800000 plus 0x6A, so
// 0x0780006A, the literal used all over these tests.
constexpr uint32_t code(uint32_t lib, uint32_t reason) { return (lib << 23) | reason; }

class ErrTextsTest : public UnitTest {
protected:
    // The texts must be loaded before a test looks one up, and the queue must be empty because
    // many tests read the oldest entry first or count the printed lines.
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
        ERR_clear_queue();
    }
    // Formats into a buffer one byte longer than the size it announces. The extra '#' must
    // survive, so a write past the announced size is caught. strnlen keeps the read inside the
    // buffer even if no terminator was written.
    static std::string text(uint32_t c, size_t size = 256) {
        std::vector<char> buf(size + 1, '#');
        ERR_code_to_text_n(c, buf.data(), size);
        EXPECT_EQ('#', buf[size]) << "wrote past the buffer";
        return std::string(buf.data(), strnlen(buf.data(), size));
    }
};

// Covers each mix of known and unknown names: a missing library text becomes lib(n), a missing
// reason text becomes reason(n). In code(3, 0x40007) the high reason bits are masked off, leaving
// reason(7), while 0xC0100 and 0x80106 find a shared text whichever library carries them.
TEST_F(ErrTextsTest, StringForms) {
    char sys2[256];
    // The wording for system error 2 is fetched at run time, so the expected line follows whatever
    // text the library gives instead of a fixed string.
    ASSERT_EQ(1, VELNOR_error_text(2, sys2, sizeof sys2));
    const struct {
        uint32_t code;
        std::string text;
    } cases[] = {
        {0x0780006A, "error:0780006A:common libquorn routines::insufficient data space"},
        {code(41, 5), "error:14800005:lib(41)::reason(5)"},
        {code(3, 0x40007), "error:01840007:bignum routines::reason(7)"},
        {code(6, 0xC0100), "error:030C0100:digital envelope routines::malloc failure"},
        {code(99, 0x80106), "error:31880106:lib(99)::passed invalid argument"},
        {0x80000002, std::string("error:80000002:system library::") + sys2},
        // The transport library's table, loaded with every other one.
        {code(32, 100), "error:10000064:BIO routines::accept error"},
        {code(32, 151), "error:10000097:BIO routines::peer address not available"},
        // The property library's texts have no library name.
        {code(55, 100), "error:1B800064:lib(55)::name too long"},
        {code(55, 102), "error:1B800066:lib(55)::not an hexadecimal digit"},
        {code(55, 110), "error:1B80006E:lib(55)::trailing characters"},
        {code(55, 111), "error:1B80006F:lib(55)::reason(111)"},
        {code(37, 100), "error:12800064:DSO support routines::control command failed"},
        {code(37, 104), "error:12800068:DSO support routines::a null shared library handle was used"},
        {code(37, 115), "error:12800073:DSO support routines::incorrect file syntax"},
        {0, "error:00000000:lib(0)::reason(0)"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.text, text(c.code)) << std::hex << c.code;
}

TEST_F(ErrTextsTest, ShortFormWhenCut) {
    // The fields are code, library, function and reason in hex without padding; the function is 0
    // here. This form has 18 characters, so it fits in 20 bytes with its terminator.
    EXPECT_EQ("err:780006a:f:0:6a", text(0x0780006A, 20));
    // 21 characters plus the terminator fill the 22 bytes exactly. The reason keeps its high bits
    // here (40007), unlike the long form, which prints reason(7).
    EXPECT_EQ("err:1840007:3:0:40007", text(code(3, 0x40007), 22));
    // Cut even further, the short form is cut too, but terminated.
    EXPECT_EQ("err:780", text(0x0780006A, 8));
    // One byte has room for the terminator alone. Had nothing been written, the '#' fill would
    // come back instead of an empty string.
    EXPECT_EQ("", text(0x0780006A, 1));
    char untouched = '#';
    // With size 0 not even a terminator may be written. This calls the function directly, since
    // the helper reads its buffer as a string.
    ERR_code_to_text_n(0x0780006A, &untouched, 0);
    EXPECT_EQ('#', untouched);
    // A text that fills the buffer exactly may have been cut: short form.
    std::string full = "error:0780006A:common libquorn routines::insufficient data space";
    EXPECT_EQ(full, text(0x0780006A, full.size() + 2));
    EXPECT_EQ("err:780006a:f:0:6a", text(0x0780006A, full.size() + 1));
}

TEST_F(ErrTextsTest, SharedBufferForm) {
    char own[256];
    EXPECT_EQ(own, ERR_code_to_text(0x0780006A, own));
    EXPECT_STREQ("error:0780006A:common libquorn routines::insufficient data space", own);
    // With no buffer given, the text goes to storage that the next such call reuses. The first
    // text therefore has to be checked before the second call, which returns the same pointer and
    // overwrites it.
    char *shared = ERR_code_to_text(code(41, 5), nullptr);
    ASSERT_NE(nullptr, shared);
    EXPECT_STREQ("error:14800005:lib(41)::reason(5)", shared);
    EXPECT_EQ(shared, ERR_code_to_text(0x0780006A, nullptr));
    EXPECT_STREQ(own, shared);
}

TEST_F(ErrTextsTest, Lookups) {
    EXPECT_STREQ("system library", ERR_library_text(0x80000002));
    EXPECT_EQ(nullptr, ERR_reason_text(0x80000002));
    // The low bits are those of a code that does have a reason text. The top bit marks a system
    // error and must stop that lookup.
    EXPECT_EQ(nullptr, ERR_reason_text(0x80000000u | 0x0780006Au));
    EXPECT_STREQ("unknown library", ERR_library_text(code(1, 0)));
    EXPECT_STREQ("HTTP routines", ERR_library_text(code(61, 3)));
    EXPECT_EQ(nullptr, ERR_library_text(code(41, 0)));
    EXPECT_EQ(nullptr, ERR_library_text(code(55, 0)));
    EXPECT_STREQ("fatal", ERR_reason_text(code(9, 0xC0000)));
    EXPECT_STREQ("too many names", ERR_reason_text(code(15, 132)));
    // Reason 132 has a text under library 15 but none under 5: these reasons are keyed by the
    // whole code, not by the reason number alone.
    EXPECT_EQ(nullptr, ERR_reason_text(code(5, 132)));
    EXPECT_EQ(nullptr, ERR_function_text(0x0780006A));
}

TEST_F(ErrTextsTest, RegistrationReplacesAndUnregisters) {
    // The codes are packed already, so the table can be const and is unregistered with library 0.
    // The {0, nullptr} item ends it.
    static const ERR_TEXT_ITEM replace[] = {{code(15, 106), "newer text"}, {0, nullptr}};
    ASSERT_EQ(1, ERR_register_strings(replace));
    EXPECT_STREQ("newer text", ERR_reason_text(code(15, 106)));
    ASSERT_EQ(1, ERR_unregister_strings(0, replace));
    // Unregistering removes the text for the code altogether; the one that was replaced does not
    // come back.
    EXPECT_EQ(nullptr, ERR_reason_text(code(15, 106)));
    // The library's own loader leaves an already loaded table alone.
    EXPECT_EQ(1, ERR_load_CRYPTO_texts());
    EXPECT_EQ(nullptr, ERR_reason_text(code(15, 106)));
    // Reason 102 was not in the replacement table, so its text is still there.
    EXPECT_STREQ("illegal hex digit", ERR_reason_text(code(15, 102)));
}

TEST_F(ErrTextsTest, DynamicLibraries) {
    int first = ERR_next_library_number();
    // The exact numbers hold as long as nothing else has asked for a library number before this
    // test.
    EXPECT_EQ(128, first);
    EXPECT_EQ(129, ERR_next_library_number());
    // Not const, because registering writes the library number into each code: {1, ...} becomes
    // 128 << 23 | 1 = 0x40000001. The same, now packed, table is then used to unregister.
    ERR_TEXT_ITEM table[] = {{1, "provider broke"}, {2, "provider bent"}, {0, nullptr}};
    ASSERT_EQ(1, ERR_register_library_strings(first, table));
    EXPECT_EQ(code(128, 1), table[0].code);
    EXPECT_EQ(code(128, 2), table[1].code);
    EXPECT_STREQ("provider bent", ERR_reason_text(code(128, 2)));
    EXPECT_EQ("error:40000001:lib(128)::provider broke", text(code(128, 1)));
    ASSERT_EQ(1, ERR_unregister_strings(first, table));
    EXPECT_EQ(nullptr, ERR_reason_text(code(128, 2)));
}

TEST_F(ErrTextsTest, EveryLoaderSucceeds) {
    EXPECT_EQ(1, vnr_err_load_all_strings());
    // Everything is loaded by now, so these calls check that loading a table again still reports
    // success.
    int (*loaders[])(void) = {
        ERR_load_ERR_texts,  ERR_load_ASN1_texts,   ERR_load_ASYNC_texts, ERR_load_BIO_texts,
        ERR_load_BN_texts,   ERR_load_BUF_texts,    ERR_load_CMS_texts,   ERR_load_COMP_texts,
        ERR_load_CONF_texts, ERR_load_CRYPTO_texts, ERR_load_CT_texts,    ERR_load_DH_texts,
        ERR_load_DSA_texts,  ERR_load_EC_texts,     ERR_load_ENGINE_texts, ERR_load_EVP_texts,
        ERR_load_OBJ_texts,  ERR_load_OCSP_texts,   ERR_load_PEM_texts,   ERR_load_PKCS12_texts,
        ERR_load_PKCS7_texts, ERR_load_RAND_texts,  ERR_load_RSA_texts,   ERR_load_STORE_texts,
        ERR_load_TS_texts,   ERR_load_UI_texts,     ERR_load_X509_texts,  ERR_load_X509V3_texts,
    };
    for (auto *f : loaders) EXPECT_EQ(1, f());
}

// Filled by collect and shared by the printing tests, each of which clears it before it prints.
std::vector<std::string> g_lines;
// Print callback that stores the line and returns the int that user points to: 1 lets the printing
// go on, 0 ends it after this line. The pointer must not be null.
int collect(const char *line, size_t len, void *user) {
    EXPECT_EQ(std::strlen(line), len);
    g_lines.emplace_back(line, len);
    return *static_cast<int *>(user);
}

// Builds the prefix of each printed line: the low 32 bits of the current task's address, byte by
// byte in memory order. On a little-endian machine 0x12345678 gives "78563412". It must run in the
// task that raised the entries.
std::string task_text() {
    ExecIFace *exec = sim_exec();
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(exec->FindTask(exec, nullptr)));
    unsigned char b[4];
    std::memcpy(b, &id, 4);
    char t[9];
    std::snprintf(t, sizeof t, "%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
    return t;
}

// Adds an entry without data text. ERR_start_entry comes first because the other two calls fill in
// the entry it opens.
void raise(const char *file, int line, const char *func, int lib, int reason) {
    ERR_start_entry();
    ERR_set_location(file, line, func);
    ERR_set_reason(lib, reason, nullptr);
}

TEST_F(ErrTextsTest, PrintingTheQueue) {
    raise("crypto/some/file", 42, "some_function", 15, 106);
    raise("crypto/other", 7, nullptr, 41, 3);
    g_lines.clear();
    int go_on = 1;
    ERR_print_queue_cb(collect, &go_on);
    std::string t = task_text();
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_EQ(t + ":error:0780006A:common libquorn routines:some_function:insufficient data space:"
                  "crypto/some/file:42:\n",
              g_lines[0]);
    // A null function name prints as an empty field, hence the two colons after lib(41). The empty
    // data text leaves the colon before the newline.
    EXPECT_EQ(t + ":error:14800003:lib(41)::reason(3):crypto/other:7:\n", g_lines[1]);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(ErrTextsTest, PrintingStopsWhenTheCallbackSaysSo) {
    raise("a", 1, "f", 15, 102);
    raise("b", 2, "g", 15, 103);
    g_lines.clear();
    int stop = 0;
    ERR_print_queue_cb(collect, &stop);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_NE(std::string::npos, g_lines[0].find("illegal hex digit"));
    // The entry whose line made the callback return 0 has been consumed; the one behind it is
    // still queued.
    EXPECT_EQ(code(15, 103), ERR_take_oldest_code());
}

// The expected hash mixes the code with its library. For 0x0780006A, XOR 15 gives 0x07800065,
// whose remainder by 19 is 11; 11 * 13 = 0x8F, so the hash is 0x078000EA. A system code counts as
// library 2, although its library bits are 0.
TEST(ErrTextsHash, FollowsTheCodesLibrary) {
    const struct {
        uint32_t code;
        uint32_t hash;
    } cases[] = {
        {0x0780006A, (0x0780006Au ^ 15u) ^ (((0x0780006Au ^ 15u) % 19u) * 13u)},
        {0x80000002, (0x80000002u ^ 2u) ^ (((0x80000002u ^ 2u) % 19u) * 13u)},
        {0, 0},
    };
    for (const auto &c : cases) {
        ERR_TEXT_ITEM i = {c.code, nullptr};
        EXPECT_EQ(c.hash, vnr_err_text_hash(&i));
    }
    ERR_TEXT_ITEM a = {5, nullptr}, b = {0x80000000u, nullptr};
    // The order is unsigned: 0x80000000 must sort after 5, where a signed comparison would put it
    // first.
    EXPECT_EQ(-1, vnr_err_text_compare(&a, &b));
    EXPECT_EQ(1, vnr_err_text_compare(&b, &a));
    EXPECT_EQ(0, vnr_err_text_compare(&a, &a));
}

}  // namespace

namespace {

TEST_F(ErrTextsTest, PrintedLineCarriesTheDataText) {
    ERR_start_entry();
    ERR_set_location("crypto/x", 42, "fn");
    ERR_set_reason(15, 106, "k=%d", 5);
    g_lines.clear();
    int go_on = 1;
    ERR_print_queue_cb(collect, &go_on);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(task_text() + ":error:0780006A:common libquorn routines:fn:insufficient data space:crypto/x:42:k=5\n",
              g_lines[0]);
}

struct entry {
    uint32_t code;
    std::string file, func, data;
    int line;
};

// Empties the queue, oldest entry first, until code 0 reports that nothing is left. The texts are
// copied into strings at once, so the result does not depend on the library's pointers after the
// next take. Data counts only when the flags say it is a string.
std::vector<entry> take_all() {
    std::vector<entry> out;
    for (;;) {
        const char *file, *func, *data;
        int line, flags;
        uint32_t c = ERR_take_oldest_code_all(&file, &line, &func, &data, &flags);
        if (!c) break;
        out.push_back({c, file, func, (flags & ERR_DATA_STRING) ? data : "", line});
    }
    return out;
}

TEST_F(ErrTextsTest, AttachingJoinsWithTheSeparator) {
    ERR_attach_separated_text(",", "first");
    // Opens a new entry, so the texts that follow go here and "first" stays with the older one.
    raise("crypto/y", 3, "g", 6, 0xC0100);
    ERR_attach_separated_text(",", "abc");
    ERR_attach_separated_text(",", "def");
    ERR_attach_separated_text(nullptr, "ghi");
    std::vector<entry> e = take_all();
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ(code(1, 0), e[0].code);  // made for the text when the queue was empty
    EXPECT_EQ("first", e[0].data);
    // No separator precedes the first text of an entry, and a null separator joins directly, which
    // gives "defghi".
    EXPECT_EQ("abc,defghi", e[1].data);
}

// An entry holds at most 3995 bytes of text. With the 5-byte pieces, the first entry gets "," and
// 798 pieces, 3991 bytes; one more would make 3996, so the remaining 1009 bytes go to a copy. In
// the last case the leading "," is a piece of its own: separator plus piece make 2 bytes, then a
// separator with 3994 of the y's fills the second entry and 1006 are left for the third.
TEST_F(ErrTextsTest, LongTextIsSpreadOverCopiesOfTheEntry) {
    std::string pieces;
    for (int i = 0; i < 1000; ++i) pieces += "abcd,";  // 5000 bytes
    std::string plain(5000, 'x');
    std::string one_piece = "," + std::string(5000, 'y');
    const struct {
        const char *sep;
        std::string text;
        std::vector<size_t> lengths;
        std::string joined;  // the data texts put back together
    } cases[] = {
        // The part moved into a full entry starts with the separator even
        // when the entry had no text; a trailing separator is dropped.
        {",", pieces, {3991, 1009}, "," + pieces.substr(0, 4999)},
        {nullptr, plain, {3995, 1005}, plain},
        // A piece longer than an entry holds is cut where the room ends.
        {",", one_piece, {2, 3995, 1006}, ",,," + std::string(5000, 'y')},
    };
    for (const auto &c : cases) {
        ERR_clear_queue();
        raise("crypto/z", 9, "h", 15, 106);
        ERR_attach_separated_text(c.sep, c.text.c_str());
        std::vector<entry> e = take_all();
        ASSERT_EQ(c.lengths.size(), e.size());
        std::string joined;
        for (size_t i = 0; i < e.size(); ++i) {
            // Each copy repeats the code and location of the raised entry, so that every part of
            // the text can be traced to the same error.
            EXPECT_EQ(code(15, 106), e[i].code);
            EXPECT_EQ("crypto/z", e[i].file);
            EXPECT_EQ(9, e[i].line);
            EXPECT_EQ("h", e[i].func);
            EXPECT_EQ(c.lengths[i], e[i].data.size()) << i;
            EXPECT_LE(e[i].data.size(), 3995u);
            joined += e[i].data;
        }
        EXPECT_EQ(c.joined, joined);
    }
}

}  // namespace

namespace {

// Copies what the memory transport holds without consuming it, embedded terminators included,
// since the length comes from the call and not from strlen. No data gives an empty string.
std::string mem_contents(BIO *b) {
    char *p = nullptr;
    long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

TEST_F(ErrTextsTest, PrintingTheQueueToATransport) {
    raise("crypto/some/file", 42, "some_function", 15, 106);
    raise("crypto/other", 7, nullptr, 32, 121);
    // Without a transport the entries must stay queued; the two lines expected below depend on it.
    ERR_print_queue(nullptr);  // takes nothing
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, b);
    ERR_print_queue(b);
    std::string t = task_text();
    EXPECT_EQ(t + ":error:0780006A:common libquorn routines:some_function:insufficient data space:"
                  "crypto/some/file:42:\n" +
                  t + ":error:10000079:BIO routines::unsupported method:crypto/other:7:\n",
              mem_contents(b));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    BIO_free(b);
}

TEST_F(ErrTextsTest, PrintingStopsAtATransportThatRefuses) {
    // A read-only memory transport refuses the first line: that entry is
    // gone, the next one stays for a later print.
    BIO *ro = BIO_new_mem_buf("x", 1);
    ASSERT_NE(nullptr, ro);
    raise("a", 1, "f", 15, 102);
    raise("b", 2, "g", 15, 103);
    ERR_print_queue(ro);
    BIO_free(ro);
    // Taken before the queue is cleared: the refused write may add its own report behind this
    // entry, and clearing removes that too.
    uint32_t next = ERR_take_oldest_code();
    ERR_clear_queue();
    EXPECT_EQ(code(15, 103), next);
}

// Reads the data text of the newest entry and leaves it queued. An empty result means no text, no
// string flag or no entry.
std::string newest_data() {
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_all(nullptr, nullptr, nullptr, &data, &flags);
    return (flags & ERR_DATA_STRING) && data ? data : "";
}

TEST_F(ErrTextsTest, AttachingAMemoryTransportsText) {
    raise("crypto/x", 1, "fn", 15, 106);
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(9, BIO_write(b, "line one,", 9));
    ERR_attach_memory_text(",", b);
    // A terminator was added to the transport to read the text in place.
    EXPECT_EQ(std::string("line one,\0", 10), mem_contents(b));
    // The trailing separator is dropped from the entry, though it remains in the transport.
    EXPECT_EQ("line one", newest_data());
    // Already terminated: appended as it is, behind the separator.
    ERR_attach_memory_text(",", b);
    EXPECT_EQ("line one,line one", newest_data());
    BIO_free(b);

    BIO *empty = BIO_new(BIO_mem_method());
    // Length 1 covers just the terminator of "", so this transport is not empty but its text is.
    // Like the empty and the null transport, it must add neither text nor separator.
    BIO *nul_only = BIO_new_mem_buf("", 1);
    BIO *ro = BIO_new_mem_buf("abc", 3);
    ERR_attach_memory_text(",", empty);
    ERR_attach_memory_text(",", nul_only);
    ERR_attach_memory_text(",", nullptr);
    EXPECT_EQ("line one,line one", newest_data());
    // A text that cannot be terminated is left alone; the refused write
    // reports itself.
    ERR_attach_memory_text(",", ro);
    // "abc" has no terminator and the transport is read-only, so adding one fails. The newest
    // entry is then the write's own report, and its empty data shows that "abc" was not attached
    // to it.
    EXPECT_EQ(code(32, 126), ERR_peek_newest_code());
    EXPECT_EQ("", newest_data());
    BIO_free(empty);
    BIO_free(nul_only);
    BIO_free(ro);
    ERR_clear_queue();
}

}  // namespace

// The buffering, line-buffering, read-buffer, pass-through and prefix
// filters, printing to a transport and the hex dumps.

#include "unit_fixture.h"
#include "bio_test_util.h"

#include "internal/bio_local.h"
#include "dravik/rand.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;
using namespace biotest;

namespace {

// A sink that records every write it receives.  It takes at most `limit`
// bytes per write, and fails with a retry request while `fail` is set.
struct Sink {
    std::string data;
    std::vector<int> writes;
    // The default is far above the sizes written here, so a sink takes whole writes unless a test
    // lowers the limit; inl 10000 with limit 4000 records 4000.
    int limit = 1 << 30;
    bool fail = false;
};
// Global because sink_write gets nothing but the BIO and keeps no state in it; a test that makes
// several sinks in turn must reset this between them.
Sink g_sink;

int sink_write(BIO *b, const char *in, int inl) {
    // Flags from an earlier refused call would otherwise survive a write that succeeds and make it
    // look like one to retry.
    BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    if (g_sink.fail) {
        BIO_set_flags(b, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    // A limit below inl gives a short write: the caller sees a count smaller than it asked for and
    // has to offer the remainder again.
    int n = inl < g_sink.limit ? inl : g_sink.limit;
    // Records the count taken, not the count offered, so a test can tell one large write from
    // several small ones. Refused calls return earlier and leave no entry.
    g_sink.writes.push_back(n);
    g_sink.data.append(in, static_cast<size_t>(n));
    return n;
}
// Flush has to succeed here for a filter's own flush to report 1 once its held bytes are out;
// other commands get 0.
long sink_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Gives each test an empty sink and a fresh transport method that feeds it. Tests build a chain
// with over_sink, write into the filter and then compare both g_sink.data (which bytes arrived)
// and g_sink.writes (in what portions). A chain refers to sink_method_, so a test releases its
// chain before it ends and TearDown frees the method.
class BioFilterTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
        // The sink outlives a single test, so data, limit and fail left by the previous one are
        // cleared here.
        g_sink = {};
        sink_method_ = BIO_METHOD_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "sink");
        BIO_METHOD_set_write(sink_method_, sink_write);
        BIO_METHOD_set_ctrl(sink_method_, sink_ctrl);
    }
    void TearDown() override {
        BIO_METHOD_free(sink_method_);
        UnitTest::TearDown();
    }
    // filter -> sink
    BIO *over_sink(const BIO_METHOD *filter) {
        // The push hands back the filter as head of the chain, so one BIO_free_all on the result
        // releases the filter and the sink together.
        return BIO_push(BIO_new(filter), BIO_new(sink_method_));
    }
    BIO_METHOD *sink_method_ = nullptr;
};

// ---- buffer filter -----------------------------------------------------------------

TEST_F(BioFilterTest, SmallWritesReachTheNextTransportAsOneWriteAtFlush) {
    BIO *b = over_sink(BIO_buffer_method());
    std::string piece(100, 'x');
    for (int i = 0; i < 10; ++i) ASSERT_EQ(100, write_str(b, piece));
    // Ten pieces of 100 bytes make 1000, which fits the 4096-byte buffer, so nothing has gone on
    // yet and the pending count below is the full 1000.
    EXPECT_TRUE(g_sink.writes.empty());
    EXPECT_EQ(1000u, BIO_pending_write_bytes(b));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
    // One entry of 1000, not ten of 100: the flush joins the pieces.
    EXPECT_EQ(std::vector<int>{1000}, g_sink.writes);
    EXPECT_EQ(0u, BIO_pending_write_bytes(b));
    BIO_free_all(b);
}

TEST_F(BioFilterTest, LargeWriteGoesStraightThrough) {
    BIO *b = over_sink(BIO_buffer_method());
    // 10000 bytes exceed what the buffer can hold. With nothing held before them they go on as a
    // single write, without being cut into buffer-sized blocks.
    std::string big(10000, 'y');
    EXPECT_EQ(10000, write_str(b, big));
    EXPECT_EQ(std::vector<int>{10000}, g_sink.writes);
    BIO_free_all(b);
}

TEST_F(BioFilterTest, BufferedWriteKeepsHeldOutputWhenTheNextTransportRefuses) {
    BIO *b = over_sink(BIO_buffer_method());
    // The sizes make the second string straddle the end of the buffer: 4096 - 3000 leaves room for
    // 1096 bytes of c, and 3000 - 1096 = 1904 remain.
    std::string a(3000, 'a'), c(3000, 'c');
    EXPECT_EQ(3000, write_str(b, a));
    g_sink.fail = true;
    // 1096 bytes fill the buffer and count as accepted; the rest waits.
    EXPECT_EQ(1096, write_str(b, c));
    // The filter shows the retry state of the transport below it, so a caller needs to look at the
    // head of the chain only. The mask 0xF covers the direction bits and the retry bit.
    EXPECT_EQ(BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY, BIO_test_flags(b, 0xF));
    g_sink.fail = false;
    // The caller resumes behind the 1096 bytes already counted. Starting again at c.data() would
    // send those bytes twice.
    EXPECT_EQ(1904, BIO_write(b, c.data() + 1096, 1904));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
    // Comparing the joined text catches lost, repeated and reordered bytes alike.
    EXPECT_EQ(a + c, g_sink.data);
    BIO_free_all(b);
}

TEST_F(BioFilterTest, BufferGetsAndPeekOverMemory) {
    BIO *mem = BIO_new(BIO_mem_method());
    write_str(mem, "first line\nsecond\n");
    BIO *b = BIO_push(BIO_new(BIO_buffer_method()), mem);
    char peek[5] = {};
    // Peeking does not consume: the BIO_gets below still returns the line from its first letter.
    // The fifth, zeroed byte of peek ends the string for the comparison.
    EXPECT_EQ(4, BIO_ctrl(b, BIO_CTRL_PEEK, 4, peek));
    EXPECT_STREQ("firs", peek);
    // Counts the newlines held in the buffer; the peek has already pulled both lines in.
    EXPECT_EQ(2, BIO_ctrl(b, BIO_C_GET_BUFF_NUM_LINES, 0, nullptr));
    char line[64];
    // 11 is the ten letters and space of "first line" plus the newline, which BIO_gets keeps in
    // the result.
    EXPECT_EQ(11, BIO_gets(b, line, sizeof line));
    EXPECT_STREQ("first line\n", line);
    EXPECT_EQ(0u, BIO_pending_bytes(mem));  // both lines came in one block
    EXPECT_EQ(7, BIO_gets(b, line, sizeof line));
    EXPECT_STREQ("second\n", line);
    // Puts bytes into the read side directly, without the memory transport, which is empty by now.
    // The next read asks for 64 bytes and gets these 3.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_BUFF_READ_DATA, 3, const_cast<char *>("xyz")));
    EXPECT_EQ(3, BIO_read(b, line, sizeof line));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_BUFF_SIZE, 2048, nullptr));
    int out = 1;
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_BUFF_SIZE, 8192, &out));
    BIO_free_all(b);
}

TEST_F(BioFilterTest, FiltersWithoutANextTransportGiveZero) {
    const BIO_METHOD *methods[] = {BIO_buffer_method(), BIO_line_buffer_method(),
                                   BIO_read_buffer_method(), BIO_null_filter_method()};
    for (const BIO_METHOD *m : methods) {
        BIO *b = BIO_new(m);
        char buf[4];
        // A filter at the end of a chain answers 0 rather than -1 and must not follow a null next
        // pointer. The method name tells which of the four failed.
        EXPECT_EQ(0, BIO_read(b, buf, 4)) << BIO_get_method_name(b);
        EXPECT_EQ(0, BIO_write(b, "ab", 2)) << BIO_get_method_name(b);
        EXPECT_EQ(0, BIO_gets(b, buf, 4)) << BIO_get_method_name(b);
        BIO_free(b);
    }
}

// ---- line-buffering filter -------------------------------------------------------------

TEST_F(BioFilterTest, LineBufferHoldsTextUntilTheLineEnds) {
    BIO *b = over_sink(BIO_line_buffer_method());
    EXPECT_EQ(3, write_str(b, "abc"));
    EXPECT_TRUE(g_sink.writes.empty());
    EXPECT_EQ(3u, BIO_pending_write_bytes(b));
    // The newline releases the held "abc" together with "de\n", six bytes in all; "fg" starts a
    // new line and stays, so 2 bytes are pending. All 5 bytes count as accepted, held or not.
    EXPECT_EQ(5, write_str(b, "de\nfg"));
    EXPECT_EQ("abcde\n", g_sink.data);
    EXPECT_EQ(2u, BIO_pending_write_bytes(b));
    // Flush sends an unfinished line too, without adding a newline.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ("abcde\nfg", g_sink.data);
    BIO_free_all(b);
}

TEST_F(BioFilterTest, LineBufferCountsOnlyWhatItTook) {
    // A refused write keeps the completed line held: everything reported
    // as accepted reaches the next transport later.
    BIO *b = over_sink(BIO_line_buffer_method());
    EXPECT_EQ(3, write_str(b, "abc"));
    g_sink.fail = true;
    // The newline triggers a write that the sink refuses, yet the call returns 3 because the bytes
    // fit in the buffer: 3 held plus 3 new make the 6 pending below.
    EXPECT_EQ(3, write_str(b, "de\n"));
    EXPECT_EQ(6u, BIO_pending_write_bytes(b));
    g_sink.fail = false;
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ("abcde\n", g_sink.data);
    BIO_free_all(b);
}

TEST_F(BioFilterTest, LineBufferNeverStoresPastItsBuffer) {
    // Long spans written through a next transport that takes little at a
    // time: whatever is accepted is delivered, and nothing overflows.
    struct {
        std::string held;
        size_t len;
        char last;
    } cases[] = {{"", 20000, 'z'}, {"", 30000, '\n'}, {"0123", 10300, 'q'}, {"xy", 25000, '\n'}};
    for (const auto &c : cases) {
        // The cases share the global sink; this drops the previous case's data and also restores
        // the default limit before the held text is written.
        g_sink = {};
        BIO *b = over_sink(BIO_line_buffer_method());
        if (!c.held.empty()) {
            ASSERT_EQ(static_cast<int>(c.held.size()), write_str(b, c.held));
        }
        // Set after the held text is in place, so that the long write meets a transport that needs
        // several calls: 20000 bytes take at least five of 4000.
        g_sink.limit = 4000;
        // The final character decides whether the span ends in a newline, so both a finished and
        // an unfinished long line are covered at the exact length c.len.
        std::string text(c.len - 1, 'k');
        text += c.last;
        int took = write_str(b, text);
        ASSERT_GT(took, 0);
        ASSERT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
        // Compares against the accepted count, so a short count would still have to match what was
        // delivered; the next check then asks for full acceptance, since this sink shortens writes
        // but does not refuse them.
        EXPECT_EQ(c.held + text.substr(0, static_cast<size_t>(took)), g_sink.data) << c.len;
        EXPECT_EQ(static_cast<int>(text.size()), took) << c.len;
        BIO_free_all(b);
    }
}

// ---- read-buffer filter -------------------------------------------------------------------

TEST_F(BioFilterTest, ReadBufferSeeksBack) {
    BIO *mem = BIO_new(BIO_mem_method());
    // The first line is 10 digits, 10 letters and a newline, 21 bytes; "rest" has no newline and
    // follows it.
    std::string text = "0123456789abcdefghij\nrest";
    write_str(mem, text);
    BIO *b = BIO_push(BIO_new(BIO_read_buffer_method()), mem);
    char buf[32];
    ASSERT_EQ(10, BIO_read(b, buf, 10));
    // Only 10 bytes have been read, so offset 11 lies beyond what can be sought. The refusal
    // leaves the position alone, as the tell below shows with 10.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_FILE_SEEK, 11, nullptr));
    EXPECT_EQ(10, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_FILE_SEEK, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    ASSERT_EQ(10, BIO_read(b, buf, 10));
    EXPECT_EQ(0, std::memcmp(buf, "0123456789", 10));
    // The first 10 bytes were served again after the seek; the line read carries on at offset 10
    // and yields the 10 letters and the newline.
    EXPECT_EQ(11, BIO_gets(b, buf, sizeof buf));
    EXPECT_STREQ("abcdefghij\n", buf);
    // Reset goes back to offset 0, so the whole 21-byte line can be read once more.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
    EXPECT_EQ(21, BIO_gets(b, buf, sizeof buf));
    // The filter serves reading alone: a write returns 0 even though the memory transport below
    // could take it.
    EXPECT_EQ(0, write_str(b, "no"));
    BIO_free_all(b);
}

// ---- pass-through and prefix filters --------------------------------------------------------

TEST_F(BioFilterTest, NullFilterPassesThroughAndRefusesDuplication) {
    BIO *b = over_sink(BIO_null_filter_method());
    EXPECT_EQ(5, write_str(b, "hello"));
    EXPECT_EQ("hello", g_sink.data);
    g_sink.fail = true;
    // The sink's -1 and its retry flags both come back unchanged through the filter.
    EXPECT_EQ(-1, write_str(b, "x"));
    EXPECT_EQ(BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY, BIO_test_flags(b, 0xF));
    // Duplicating a chain depends on its members accepting this command, so a 0 here makes
    // BIO_duplicate_chain give null.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_DUP, 0, nullptr));
    EXPECT_EQ(nullptr, BIO_duplicate_chain(b));
    BIO_free_all(b);
}

TEST_F(BioFilterTest, PrefixOncePerLine) {
    struct {
        std::vector<std::string> pieces;
        std::string want;
    } cases[] = {
        {{"a\nb\n"}, "--   a\n--   b\n"},
        {{"a", "\nb"}, "--   a\n--   b"},
        {{"", "a", "", "b\n", "c"}, "--   ab\n--   c"},
    };
    // In these cases the prefix is "--" and the indent 3 spaces, so a line starts with "--   ".
    // Whether a line has begun is remembered between writes: in the second case "\nb" first
    // finishes the line of "a" and gets its prefix just before "b". Empty pieces print no prefix,
    // and neither does a final newline with nothing behind it.
    for (const auto &c : cases) {
        g_sink = {};
        BIO *b = over_sink(BIO_prefix_method());
        EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_PREFIX, 0, const_cast<char *>("--")));
        EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_INDENT, 3, nullptr));
        for (const auto &p : c.pieces) {
            size_t n = 0;
            EXPECT_EQ(1, BIO_write_ex(b, p.data(), p.size(), &n));
            // The count covers the caller's bytes alone; the added prefix and spaces are not
            // reported.
            EXPECT_EQ(p.size(), n);
        }
        EXPECT_EQ(c.want, g_sink.data);
        BIO_free_all(b);
    }
}

TEST_F(BioFilterTest, PrefixControlsAndTransparentMode) {
    BIO *b = over_sink(BIO_prefix_method());
    // With neither prefix nor indent set, text passes unchanged.
    EXPECT_EQ(2, BIO_puts(b, "x\n"));
    EXPECT_EQ("x\n", g_sink.data);
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_INDENT, 2, nullptr));
    // A negative indent is refused and the earlier value of 2 stays.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_SET_INDENT, -1, nullptr));
    EXPECT_EQ(2, BIO_ctrl(b, BIO_CTRL_GET_INDENT, 0, nullptr));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_PREFIX, 0, const_cast<char *>("#")));
    // Null removes the prefix set just before, so "y" below gets the two spaces of indent and no
    // "#".
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_PREFIX, 0, nullptr));
    EXPECT_EQ(2, BIO_puts(b, "y\n"));
    EXPECT_EQ("x\n  y\n", g_sink.data);
    BIO_free_all(b);
}

TEST_F(BioFilterTest, NbioTestFilterWithoutRandomBytesFailsSafely) {
    // Without a random generator no call is let through: a generator type
    // that cannot be fetched stands for a missing one.
    ASSERT_EQ(1, RAND_set_DRBG_type(nullptr, "NO-SUCH-DRBG", nullptr, nullptr, nullptr));
    BIO *b = over_sink(BIO_nbio_test_method());
    char buf[4];
    EXPECT_EQ(-1, write_str(b, "abc"));
    EXPECT_EQ(-1, BIO_read(b, buf, 4));
    // The sink would have recorded any call here, as fail is not set; an empty list shows that the
    // write was stopped in the filter.
    EXPECT_TRUE(g_sink.writes.empty());
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_DUP, 0, nullptr));
    EXPECT_STREQ("non-blocking IO test filter", BIO_get_method_name(b));
    BIO_free_all(b);
}

// ---- printing and hex dumps ---------------------------------------------------------------------

TEST_F(BioFilterTest, PrintfWritesOnce) {
    BIO *s = BIO_new(sink_method_);
    std::string big(5000, 'p');
    EXPECT_EQ(5000 + 2, BIO_printf(s, "<%s>", big.c_str()));
    // Long output is collected completely before it is sent: 5000 letters and the two brackets
    // arrive as one write.
    EXPECT_EQ(std::vector<int>{5002}, g_sink.writes);
    EXPECT_EQ(0, BIO_printf(s, "%s", ""));
    BIO_free(s);
}

struct Lines {
    std::vector<std::string> got;
    // Number of the call, counted from 1, at which collect reports failure. The default -1 matches
    // no size, so nothing fails.
    int fail_at = -1;
};

int collect(const void *data, size_t len, void *arg) {
    auto *l = static_cast<Lines *>(arg);
    // Stored with its length, and before the failure check, so the line that fails is among those
    // counted.
    l->got.emplace_back(static_cast<const char *>(data), len);
    if (static_cast<int>(l->got.size()) == l->fail_at) return -1;
    return static_cast<int>(len);
}

TEST_F(BioFilterTest, HexDumpLines) {
    Lines l;
    // 74 is 7 for the offset and dash, 16 * 3 for the hex columns, 2 spaces, 16 characters and the
    // newline.
    EXPECT_EQ(74, BIO_hex_dump_cb(collect, &l, "0123456789abcdef", 16));
    ASSERT_EQ(1u, l.got.size());
    EXPECT_EQ("0000 - 30 31 32 33 34 35 36 37-38 39 61 62 63 64 65 66   0123456789abcdef\n", l.got[0]);

    l = {};
    // The literal is split because "\x01C" would be read as one longer hex escape.
    BIO_hex_dump_cb(collect, &l, "A\x01" "C", 3);
    // The 13 absent bytes leave 13 * 3 = 39 spaces, which keeps the text column aligned; the
    // unprintable byte 1 shows as a dot.
    EXPECT_EQ("0000 - 41 01 43 " + std::string(39, ' ') + "  A.C\n", l.got.at(0));

    l = {};
    std::string data(40, 'z');
    BIO_hex_dump_indent_cb(collect, &l, data.data(), 40, 10);
    ASSERT_EQ(3u, l.got.size());  // 15 bytes a line
    // The indent leaves room for fewer bytes, so the second line starts at offset 15, printed as
    // 000f. The 17 characters compared are 10 of indent and 7 of offset.
    EXPECT_EQ(std::string(10, ' ') + "000f - ", l.got[1].substr(0, 17));

    l = {};
    BIO_hex_dump_indent_cb(collect, &l, data.data(), 3, 100);
    EXPECT_EQ(3u, l.got.size());  // indent 64: one byte a line

    l = {};
    // Empty input succeeds with 0 and does not reach the callback.
    EXPECT_EQ(0, BIO_hex_dump_cb(collect, &l, data.data(), 0));
    EXPECT_TRUE(l.got.empty());
    l.fail_at = 2;
    // 40 bytes would take three lines of 16, 16 and 8. The callback fails on the second, its -1
    // becomes the result and the third line is not produced.
    EXPECT_EQ(-1, BIO_hex_dump_cb(collect, &l, data.data(), 40));
    EXPECT_EQ(2u, l.got.size());

    BIO *mem = BIO_new(BIO_mem_method());
    EXPECT_EQ(74, BIO_hex_dump(mem, "0123456789abcdef", 16));
    BIO_free(mem);
}

TEST_F(BioFilterTest, HexColonString) {
    BIO *mem = BIO_new(BIO_mem_method());
    const unsigned char bytes[] = {0xAA, 0xBB, 0xCC};
    // Indent 4, two bytes a line. The indent goes after a line break, not before the first byte,
    // and a colon follows all bytes but the last.
    EXPECT_EQ(1, BIO_hex_colon_string(mem, 4, 2, bytes, 3));
    EXPECT_EQ("AA:BB:\n    CC", drain(mem));
    // Zero bytes per line is treated as one, so a break follows the first byte.
    EXPECT_EQ(1, BIO_hex_colon_string(mem, 1, 0, bytes, 2));
    EXPECT_EQ("AA:\n BB", drain(mem));
    EXPECT_EQ(1, BIO_hex_colon_string(mem, 4, 2, bytes, 0));
    BIO_free(mem);
}

}  // namespace

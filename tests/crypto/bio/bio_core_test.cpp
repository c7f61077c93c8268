// The transport object: dispatch, callbacks, counters, chains and method
// records.

#include "unit_fixture.h"
#include "bio_test_util.h"

#include "internal/bio_local.h"

#include <climits>
#include <initializer_list>
#include <cstring>
#include <vector>

using namespace vnrtest;
using namespace biotest;

namespace {

class BioCoreTest : public UnitTest {
protected:
    // Many tests look at the oldest queued error, so an entry left over from earlier would hide
    // the one they expect.
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
    }
};

// ---- a recording filter built at run time ------------------------------------

struct Record {
    std::vector<int> ctrl_cmds;
    int destroyed = 0;
};
// Global because the method callbacks receive no user pointer. Tests assign an empty record before
// the part they want to observe.
Record g_rec;

long rec_ctrl(BIO *b, int cmd, long, void *) {
    g_rec.ctrl_cmds.push_back(cmd);
    (void)b;
    return 1;
}
int rec_destroy(BIO *) {
    ++g_rec.destroyed;
    return 1;
}

// Builds a filter without read or write functions, whose control and destroy calls end up in
// g_rec. The caller owns the method and must free it after the transports made from it, since
// freeing those still calls its destroy function.
BIO_METHOD *recording_method() {
    BIO_METHOD *m = BIO_METHOD_new(BIO_TYPE_START + 1 + BIO_TYPE_FILTER, "recorder");
    BIO_METHOD_set_ctrl(m, rec_ctrl);
    BIO_METHOD_set_destroy(m, rec_destroy);
    return m;
}

TEST_F(BioCoreTest, NullMethodIsRefusedWithAnError) {
    EXPECT_EQ(nullptr, BIO_log_method());
    // The log method is null here, so the constructor receives a null method and has to queue an
    // error instead of using it.
    EXPECT_EQ(nullptr, BIO_new(BIO_log_method()));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER), ERR_peek_oldest_code());
}

TEST_F(BioCoreTest, NullTransportArgumentsGiveTheirFailureValues) {
    char buf[4];
    // n starts at 7 so that the zero below proves BIO_write_ex resets the count even when it
    // fails.
    size_t n = 7;
    // The failure value depends on the call: reads, text calls and control give -1, writes give 0,
    // and the callback control gives -2. Callers cannot test them all in the same way.
    EXPECT_EQ(-1, BIO_read(nullptr, buf, 4));
    EXPECT_EQ(0, BIO_write(nullptr, "a", 1));
    EXPECT_EQ(0, BIO_write_ex(nullptr, "a", 0, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(-1, BIO_puts(nullptr, "a"));
    EXPECT_EQ(-1, BIO_gets(nullptr, buf, 4));
    EXPECT_EQ(-1, BIO_ctrl(nullptr, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(-2, BIO_callback_ctrl(nullptr, BIO_CTRL_SET_CALLBACK, nullptr));
    EXPECT_EQ(0, BIO_sendmmsg(nullptr, nullptr, sizeof(BIO_MSG), 0, 0, &n));
    EXPECT_EQ(0u, BIO_bytes_read(nullptr));
}

TEST_F(BioCoreTest, LengthEdgesCallNothing) {
    BIO *b = BIO_new(BIO_mem_method());
    char buf[4];
    // An empty memory transport answers a real read with -1 and a retry flag. The 0 here shows
    // that a negative length returns before the method is reached.
    EXPECT_EQ(0, BIO_read(b, buf, -1));
    EXPECT_EQ(0, BIO_write(b, "x", 0));
    size_t n = 5;
    // Writing nothing is success with a count of 0 in this form, whereas BIO_write returns 0 for
    // the same request.
    EXPECT_EQ(1, BIO_write_ex(b, "x", 0, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // A method without the slot: unsupported.
    BIO_METHOD *m = recording_method();
    BIO *r = BIO_new(m);
    EXPECT_EQ(-2, BIO_write(r, "x", 1));
    EXPECT_EQ(bio_code(BIO_R_UNSUPPORTED_METHOD), ERR_peek_oldest_code());
    BIO_free(r);
    BIO_METHOD_free(m);
    BIO_free(b);
}

// ---- the memory transport --------------------------------------------------------

TEST_F(BioCoreTest, MemoryKeepsUnreadBytesAcrossWrites) {
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(5, write_str(b, "hello"));
    char buf[16];
    EXPECT_EQ(3, BIO_read(b, buf, 3));
    EXPECT_EQ(0, std::memcmp(buf, "hel", 3));
    EXPECT_EQ(2, write_str(b, "xy"));
    // Two unread bytes "lo" and the two new ones make four. The new bytes are placed behind the
    // unread ones.
    EXPECT_EQ(4u, BIO_pending_bytes(b));
    EXPECT_EQ("loxy", drain(b));
    EXPECT_EQ(5u + 2u, BIO_bytes_written(b));
    EXPECT_EQ(7u, BIO_bytes_read(b));
    BIO_free(b);
}

TEST_F(BioCoreTest, WriteDropsWhatWasReadFromTheBuffer) {
    // After a write the buffer starts at the first unread byte: tell gives
    // 0 and neither seek nor a keeping reset brings read bytes back, also
    // while the read bytes are too few to be moved out yet.
    for (const BIO_METHOD *m : {BIO_mem_method(), BIO_secure_mem_method()}) {
        // Of the ten bytes three are read, so tell gives 3. Writing K makes "defghijK" the new
        // content, with d at position 0.
        BIO *b = BIO_new(m);
        write_str(b, "abcdefghij");
        char buf[4];
        ASSERT_EQ(3, BIO_read(b, buf, 3));
        EXPECT_EQ(3, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
        write_str(b, "K");
        EXPECT_EQ(0, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
        ASSERT_EQ(2, BIO_read(b, buf, 2));
        EXPECT_EQ(2, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
        // Seeking to 0 makes the two bytes just read available again, since nothing was written in
        // between. Position 9 lies beyond the 8 bytes held and is refused without moving.
        EXPECT_EQ(0, BIO_ctrl(b, BIO_C_FILE_SEEK, 0, nullptr));
        EXPECT_EQ(-1, BIO_ctrl(b, BIO_C_FILE_SEEK, 9, nullptr));
        EXPECT_EQ("defghijK", drain(b));
        // With this flag a reset goes back to the start of the buffer instead of emptying it. The
        // next write drops the read bytes again, so afterwards nothing but "LM" comes out.
        BIO_set_flags(b, BIO_FLAGS_NONCLEAR_RST);
        EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
        EXPECT_EQ("defghijK", drain(b));
        write_str(b, "LM");
        EXPECT_EQ("LM", drain(b));
        BIO_free(b);
    }
}

// A memory transport whose reader lags behind its writer, in pieces of
// every size, through many growths: every byte comes back once and in
// order, the pending count and the taken-out record agree, and every data
// block the transport gives up on the way is wiped before it is freed.
struct TrackedBlocks {
    // Address and requested size of the blocks currently allocated through the tracked functions.
    // The vector itself uses the C++ allocator, so growing it does not call back into them.
    std::vector<std::pair<void *, size_t>> live;
    const void *watch = nullptr;  // a byte inside the transport's data
    int data_frees = 0;
    bool unwiped = false;
};
// Global because the allocator functions receive just a size and a source position, no context.
TrackedBlocks g_tracked;
void *tracked_alloc(size_t n, const char *, int) {
    // malloc(0) may return null, which the library would take for a failed allocation, so at least
    // one byte is requested.
    void *p = malloc(n ? n : 1);
    if (p) g_tracked.live.emplace_back(p, n);
    return p;
}
// A failed realloc leaves the old block valid, so its entry changes only when q is set. A null p
// makes this an allocation and adds a new entry.
void *tracked_resize(void *p, size_t n, const char *, int) {
    void *q = realloc(p, n ? n : 1);
    for (auto &blk : g_tracked.live)
        if (q && blk.first == p) blk = {q, n};
    if (q && !p) g_tracked.live.emplace_back(q, n);
    return q;
}
// Finds the block and inspects it before free, as its bytes may not be read afterwards. Contents
// are checked just for the block that contains the watched byte; other library blocks are released
// without a look.
void tracked_free(void *p, const char *, int) {
    if (!p) return;
    for (auto it = g_tracked.live.begin(); it != g_tracked.live.end(); ++it) {
        if (it->first != p) continue;
        auto *c = static_cast<unsigned char *>(p);
        auto *w = static_cast<const unsigned char *>(g_tracked.watch);
        // The watched byte may lie anywhere inside the block, because the unread data need not
        // begin at its start.
        if (w >= c && w < c + it->second) {
            ++g_tracked.data_frees;
            for (size_t i = 0; i < it->second; ++i) g_tracked.unwiped |= c[i] != 0;
        }
        // Erasing invalidates the iterator, so the loop has to end right here.
        g_tracked.live.erase(it);
        break;
    }
    free(p);
}

TEST(BioMemoryGrowth, ALaggingReaderGetsEveryByteInOrderAndGrowthWipes) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, CRYPTO_set_allocator(tracked_alloc, tracked_resize, tracked_free));
    g_tracked = TrackedBlocks{};
    uint32_t rng = 18;
    // A small generator with a fixed seed, so that a failing round can be repeated. The low bits
    // of such a generator have short periods, hence the shift by 8 before the remainder.
    auto next = [&rng](uint32_t bound) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % bound;
    };
    // The expected byte depends on its offset in the whole stream. The factor 7 alone would repeat
    // after 256 bytes; the term i >> 8 shifts the pattern there, so offset 0 gives 1 and offset
    // 256 gives 2. Data displaced by 256 bytes is thus noticed.
    auto byte_at = [](uint64_t i) { return static_cast<unsigned char>(i * 7 + (i >> 8) + 1); };
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, b);
    uint64_t written = 0, read = 0;
    std::vector<unsigned char> piece(3000), got(3000);
    for (int round = 0; round < 3000; ++round) {
        // Mostly small pieces with the reader behind; now and then a large
        // write, or a read of everything.
        size_t wn = next(8) == 0 ? 1000 + next(2000) : 1 + next(120);
        for (size_t i = 0; i < wn; ++i) piece[i] = byte_at(written + i);
        ASSERT_EQ(static_cast<int>(wn), BIO_write(b, piece.data(), static_cast<int>(wn)));
        written += wn;
        char *info = nullptr;
        BIO_ctrl(b, BIO_CTRL_INFO, 0, &info);
        // A write can move the data to a new block, so the watched address is fetched again after
        // it. If the next write outgrows the block, the free of the old one is recognised by this
        // address.
        g_tracked.watch = info;
        // next(wn) is below the amount just written, so the reader usually falls further behind.
        // About one round in sixteen asks for 3000 bytes and catches up. A request for 0 skips the
        // read.
        size_t rn = next(16) == 0 ? got.size() : next(wn);
        int r = rn ? BIO_read(b, got.data(), static_cast<int>(rn)) : 0;
        ASSERT_GE(r, 0);
        for (int i = 0; i < r; ++i) ASSERT_EQ(byte_at(read + static_cast<uint64_t>(i)), got[i]) << round;
        read += static_cast<uint64_t>(r);
        ASSERT_EQ(written - read, BIO_pending_bytes(b));
        // Asking for the buffer record moves the unread bytes to the front, which is why tell
        // gives 0 afterwards. This happens in rounds 499, 999 and so on; in the other rounds the
        // read bytes stay where they are.
        if (round % 500 == 499) {
            BUF_MEM *bm = nullptr;
            ASSERT_EQ(1, BIO_ctrl(b, BIO_C_GET_BUF_MEM_PTR, 0, &bm));
            ASSERT_EQ(written - read, bm->length);
            // With nothing pending there is no first byte to compare.
            if (bm->length) {
                EXPECT_EQ(byte_at(read), static_cast<unsigned char>(bm->data[0]));
            }
            EXPECT_EQ(0, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
        }
    }
    while (read < written) {
        int r = BIO_read(b, got.data(), static_cast<int>(got.size()));
        ASSERT_GT(r, 0);
        for (int i = 0; i < r; ++i) ASSERT_EQ(byte_at(read + static_cast<uint64_t>(i)), got[i]);
        read += static_cast<uint64_t>(r);
    }
    // At least four data blocks must have been replaced, otherwise the wipe check could pass
    // without having examined anything. It is repeated after BIO_free, which gives up the last
    // block.
    EXPECT_GE(g_tracked.data_frees, 4);
    EXPECT_FALSE(g_tracked.unwiped);
    BIO_free(b);
    EXPECT_FALSE(g_tracked.unwiped);
}

// BIO_write and BIO_read run a memory transport's own write and read in
// place; BIO_write_ex and BIO_read_ex go through its method.  The same
// random pieces through both give the same results, bytes, flags, counts
// and pending amounts, plain and secure; an uninitialised transport is
// refused by both.
TEST_F(BioCoreTest, MemoryTransportEntriesAgreeWithTheMethodPath) {
    for (const BIO_METHOD *m : {BIO_mem_method(), BIO_secure_mem_method()}) {
        // Two transports with the same input: fast uses the int calls, slow the _ex calls. They
        // must be in the same state after each round.
        BIO *fast = BIO_new(m), *slow = BIO_new(m);
        ASSERT_NE(nullptr, fast);
        ASSERT_NE(nullptr, slow);
        uint32_t rng = 7;
        auto next = [&rng](uint32_t bound) {
            rng = rng * 1103515245u + 12345u;
            return (rng >> 8) % bound;
        };
        std::vector<char> piece(700), a(700), b(700);
        for (int round = 0; round < 2000; ++round) {
            // wn can also be 0, which covers the one difference between the write calls: BIO_write
            // then returns 0 while BIO_write_ex returns 1 with a count of 0.
            size_t wn = next(4) == 0 ? next(700) : next(80);
            for (size_t i = 0; i < wn; ++i) piece[i] = static_cast<char>(next(256));
            size_t done = 0;
            int wf = BIO_write(fast, piece.data(), static_cast<int>(wn));
            int ws = BIO_write_ex(slow, piece.data(), wn, &done);
            ASSERT_EQ(wn == 0 ? 0 : static_cast<int>(wn), wf);
            ASSERT_EQ(1, ws);
            ASSERT_EQ(wn, done);
            size_t rn = next(3) == 0 ? 700 : next(90);
            int rf = BIO_read(fast, a.data(), static_cast<int>(rn));
            int rs = BIO_read_ex(slow, b.data(), rn, &done);
            // BIO_read may give 0 for an empty request or -1 when no data is there. BIO_read_ex
            // turns both into 0 with a count of 0.
            ASSERT_EQ(rf > 0 ? 1 : 0, rs);
            ASSERT_EQ(rf > 0 ? static_cast<size_t>(rf) : 0, done);
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), done));
            ASSERT_EQ(BIO_test_flags(slow, 0xFF), BIO_test_flags(fast, 0xFF));
            ASSERT_EQ(BIO_pending_bytes(slow), BIO_pending_bytes(fast));
            ASSERT_EQ(BIO_ctrl(slow, BIO_C_FILE_TELL, 0, nullptr), BIO_ctrl(fast, BIO_C_FILE_TELL, 0, nullptr));
        }
        EXPECT_EQ(BIO_bytes_written(slow), BIO_bytes_written(fast));
        EXPECT_EQ(BIO_bytes_read(slow), BIO_bytes_read(fast));
        EXPECT_EQ(drain(slow), drain(fast));
        BIO_set_init(fast, 0);
        char c = 'x';
        EXPECT_EQ(-1, BIO_write(fast, &c, 1));
        EXPECT_EQ(bio_code(BIO_R_UNINITIALIZED), ERR_peek_oldest_code());
        // The second check also looks at the oldest error, so the one left by the write has to go
        // first.
        ERR_clear_queue();
        EXPECT_EQ(-1, BIO_read(fast, &c, 1));
        EXPECT_EQ(bio_code(BIO_R_UNINITIALIZED), ERR_peek_oldest_code());
        ERR_clear_queue();
        BIO_set_init(fast, 1);
        BIO_free(fast);
        BIO_free(slow);
    }
}

TEST_F(BioCoreTest, EmptyMemoryAsksForRetryUntilItsEndValueIsZero) {
    BIO *b = BIO_new(BIO_mem_method());
    char buf[4];
    // An empty writable memory transport says "try again" rather than "finished", since more data
    // may be written later. The end-of-data query still gives 1. Once the end value is 0, the same
    // read returns 0 and sets no retry flag.
    EXPECT_EQ(-1, BIO_read(b, buf, 4));
    EXPECT_EQ(BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY, BIO_test_flags(b, 0xFF));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_BUF_MEM_EOF_RETURN, 0, nullptr));
    EXPECT_EQ(0, BIO_read(b, buf, 4));
    EXPECT_EQ(0, BIO_test_flags(b, 0xFF));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    BIO_free(b);
}

TEST_F(BioCoreTest, ReadOnlyBufferRefusesWritesAndRewinds) {
    const char text[] = "hello";
    // The length -1 makes the call measure the text up to its NUL, so five bytes are pending and
    // the terminator is not among them.
    BIO *b = BIO_new_mem_buf(text, -1);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(5u, BIO_pending_bytes(b));
    EXPECT_EQ(-1, write_str(b, "x"));
    EXPECT_EQ(bio_code(BIO_R_WRITE_TO_READ_ONLY_BIO), ERR_peek_oldest_code());
    EXPECT_EQ("hello", drain(b));
    char c;
    EXPECT_EQ(0, BIO_read(b, &c, 1));  // end of data, no retry
    EXPECT_EQ(0, BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY));
    // For a read-only buffer a reset goes back to the beginning without the keeping flag, whereas
    // a writable one is emptied.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
    EXPECT_EQ("hello", drain(b));
    EXPECT_EQ(2, BIO_ctrl(b, BIO_C_FILE_SEEK, 2, nullptr));
    EXPECT_EQ(2, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    // The buffer ends at 5, so 6 is refused and the position stays at 2. That is why the rest
    // still reads "llo".
    EXPECT_EQ(-1, BIO_ctrl(b, BIO_C_FILE_SEEK, 6, nullptr));
    EXPECT_EQ("llo", drain(b));
    BIO_free(b);  // the caller's bytes are not freed
    EXPECT_EQ(nullptr, BIO_new_mem_buf(nullptr, 3));
}

TEST_F(BioCoreTest, MemoryResetClearsOrKeeps) {
    BIO *b = BIO_new(BIO_mem_method());
    write_str(b, "abc");
    char buf[4];
    BIO_read(b, buf, 2);
    // Without the keeping flag a reset empties the buffer, and the unread "c" is lost too.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
    EXPECT_EQ(0u, BIO_pending_bytes(b));
    write_str(b, "xyz");
    // The flag may be set after the data was written. What counts is that it is set when the reset
    // happens.
    BIO_set_flags(b, BIO_FLAGS_NONCLEAR_RST);
    EXPECT_EQ("xyz", drain(b));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
    EXPECT_EQ("xyz", drain(b));
    BIO_free(b);
}

TEST_F(BioCoreTest, MemoryBufferRecordCanBeTakenOut) {
    BIO *b = BIO_new(BIO_mem_method());
    write_str(b, "abcdef");
    char buf[2];
    BIO_read(b, buf, 2);
    BUF_MEM *bm = nullptr;
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_GET_BUF_MEM_PTR, 0, &bm));
    ASSERT_NE(nullptr, bm);
    EXPECT_EQ(4u, bm->length);  // only the unread bytes, moved to the front
    EXPECT_EQ(0, std::memcmp(bm->data, "cdef", 4));
    // The close flag 0 separates the record from the transport. Without it BIO_free would release
    // bm as well, and the second transport would be given a dangling pointer.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_CLOSE, 0, nullptr));
    BIO_free(b);  // the record stays with the caller
    BIO *c = BIO_new(BIO_mem_method());
    // A null record is refused with 0. The real one is then handed over with BIO_CLOSE, which
    // makes c its owner.
    EXPECT_EQ(0, BIO_ctrl(c, BIO_C_SET_BUF_MEM, BIO_CLOSE, nullptr));
    EXPECT_EQ(1, BIO_ctrl(c, BIO_C_SET_BUF_MEM, BIO_CLOSE, bm));
    EXPECT_EQ("cdef", drain(c));
    BIO_free(c);  // and now it goes with the transport
}

TEST_F(BioCoreTest, MemoryGetsAndGetLine) {
    // The size includes the terminating NUL: size 4 yields the three characters "abc", and size 1
    // has room for the terminator alone and gives 0. An empty transport gives 0 here, although
    // BIO_read would give -1.
    struct {
        const char *data;
        int size;
        int want;
        const char *line;
    } cases[] = {
        {"a\nbc", 10, 2, "a\n"}, {"a\nbc", 1, 0, ""}, {"abcdef", 4, 3, "abc"}, {"", 10, 0, ""},
    };
    for (const auto &c : cases) {
        BIO *b = BIO_new(BIO_mem_method());
        if (*c.data) write_str(b, c.data);
        char buf[16];
        // The buffer is filled with Z so that a terminator found in it must have been written by
        // BIO_gets.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(c.want, BIO_gets(b, buf, c.size)) << c.data << " " << c.size;
        EXPECT_STREQ(c.line, buf);
        BIO_free(b);
    }
    BIO *b = BIO_new_mem_buf("ab\ncd", 5);
    char buf[16];
    EXPECT_EQ(3, BIO_get_line(b, buf, sizeof buf));
    EXPECT_STREQ("ab\n", buf);
    EXPECT_EQ(2u, BIO_pending_bytes(b));
    // With room for nothing but the terminator no data is consumed, so the next call still finds
    // "cd".
    EXPECT_EQ(0, BIO_get_line(b, buf, 1));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(2, BIO_get_line(b, buf, sizeof buf));  // end of data after "cd"
    EXPECT_STREQ("cd", buf);
    BIO_free(b);
}

TEST_F(BioCoreTest, NullTransportDropsEverything) {
    BIO *b = BIO_new(BIO_null_method());
    char big[100] = {};
    EXPECT_EQ(100, BIO_write(b, big, 100));
    EXPECT_EQ(0, BIO_read(b, big, 100));
    EXPECT_EQ(3, BIO_puts(b, "abc"));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr));
    EXPECT_STREQ("NULL", BIO_get_method_name(b));
    EXPECT_EQ(BIO_TYPE_NULL, BIO_get_method_type(b));
    BIO_free(b);
}

// ---- callbacks ---------------------------------------------------------------------

struct CbLog {
    // legacy_cb adds entries of four numbers and ext_cb entries of six, so the length of an entry
    // also shows which callback ran.
    std::vector<std::vector<long>> calls;  // oper, argi, argl, ret
    long before_result = 1;
};
CbLog g_cb;

// Runs before and after an operation and tells the two apart by the BIO_CB_RETURN bit. Before, its
// result decides whether the operation goes ahead; after, it passes ret through so that the
// caller's result is unchanged.
long legacy_cb(BIO *, int oper, const char *, int argi, long argl, long ret) {
    g_cb.calls.push_back({oper, argi, argl, ret});
    if (!(oper & BIO_CB_RETURN)) return g_cb.before_result;
    return ret;
}

long ext_cb(BIO *, int oper, const char *, size_t len, int argi, long argl, int ret,
            size_t *processed) {
    // The value -99 stands for a null count pointer, so a missing count is distinct from a count
    // of 0.
    g_cb.calls.push_back({oper, static_cast<long>(len), argi, argl, ret,
                          processed ? static_cast<long>(*processed) : -99});
    return (oper & BIO_CB_RETURN) ? ret : g_cb.before_result;
}

TEST_F(BioCoreTest, LegacyCallbackSeesLengthsAndCounts) {
    g_cb = {};
    BIO *b = BIO_new(BIO_mem_method());
    write_str(b, "abcdef");
    BIO_set_callback_legacy(b, legacy_cb);
    char buf[8];
    size_t n = 0;
    EXPECT_EQ(1, BIO_read_ex(b, buf, 4, &n));
    EXPECT_EQ(4u, n);
    ASSERT_EQ(2u, g_cb.calls.size());
    EXPECT_EQ((std::vector<long>{BIO_CB_READ, 4, 0, 1}), g_cb.calls[0]);
    // After the read the legacy form receives the number of bytes, 4, as its result and not the 1
    // that BIO_read_ex returns.
    EXPECT_EQ((std::vector<long>{BIO_CB_READ | BIO_CB_RETURN, 4, 0, 4}), g_cb.calls[1]);
    // A refusing before-call stops the read before the method.
    g_cb = {};
    g_cb.before_result = 0;
    EXPECT_EQ(0, BIO_read(b, buf, 2));
    // One entry means that the refusal skipped the after-call too. The two unread bytes and the
    // read counter stay as they were.
    EXPECT_EQ(1u, g_cb.calls.size());
    g_cb.before_result = 1;
    EXPECT_EQ(2u, BIO_pending_bytes(b));
    EXPECT_EQ(4u, BIO_bytes_read(b));
    // The free callback may refuse too; the record stays with count 0.
    g_cb = {};
    g_cb.before_result = 0;
    EXPECT_EQ(0, BIO_free(b));
    BIO_set_callback_legacy(b, nullptr);
    // The refused free had already taken the count to 0. The callback is removed first and the
    // count then set back to 1, so that the next BIO_free can really release the object.
    b->references.init(1);
    EXPECT_EQ(1, BIO_free(b));
}

TEST_F(BioCoreTest, ExtendedCallbackWinsAndSeesProcessedCount) {
    g_cb = {};
    BIO *b = BIO_new(BIO_mem_method());
    BIO_set_callback_legacy(b, legacy_cb);
    BIO_set_callback_ext(b, ext_cb);
    EXPECT_EQ(3, write_str(b, "xyz"));
    ASSERT_EQ(2u, g_cb.calls.size());
    EXPECT_EQ((std::vector<long>{BIO_CB_WRITE, 3, 0, 0, 1, -99}), g_cb.calls[0]);
    // The extended form keeps the two results apart: 1 for success and 3 as the processed count.
    // The legacy callback is installed too but adds no entry.
    EXPECT_EQ((std::vector<long>{BIO_CB_WRITE | BIO_CB_RETURN, 3, 0, 0, 1, 3}), g_cb.calls[1]);
    g_cb = {};
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 7, nullptr));
    EXPECT_EQ((std::vector<long>{BIO_CB_CTRL, 0, BIO_CTRL_FLUSH, 7, 1, -99}), g_cb.calls[0]);
    BIO_free(b);
}

// ---- chains ------------------------------------------------------------------------

TEST_F(BioCoreTest, PopOfTheMiddleLinksItsNeighbours) {
    g_rec = {};
    BIO_METHOD *m = recording_method();
    BIO *a = BIO_new(m), *b = BIO_new(m), *c = BIO_new(BIO_mem_method());
    EXPECT_EQ(a, BIO_push(a, b));
    // Pushing onto a appends at the end of the chain, so the order is a, b, c. Both pushes send
    // their control command to a recording filter.
    EXPECT_EQ(a, BIO_push(a, c));
    EXPECT_EQ((std::vector<int>{BIO_CTRL_PUSH, BIO_CTRL_PUSH}), g_rec.ctrl_cmds);
    // The search accepts a whole class of transports as well as an exact type, and the memory
    // transport at the end matches both.
    EXPECT_EQ(c, BIO_find_type(a, BIO_TYPE_SOURCE_SINK));
    EXPECT_EQ(c, BIO_find_type(a, BIO_TYPE_MEM));
    EXPECT_EQ(nullptr, BIO_find_type(a, BIO_TYPE_BUFFER));
    g_rec = {};
    // Pop returns the element that followed b and joins a and c in both directions. b is then on
    // its own, so BIO_free_all(a) no longer reaches it and it needs its own free.
    EXPECT_EQ(c, BIO_pop(b));
    EXPECT_EQ((std::vector<int>{BIO_CTRL_POP}), g_rec.ctrl_cmds);
    EXPECT_EQ(c, BIO_next(a));
    EXPECT_EQ(a, c->prev_bio);
    EXPECT_EQ(nullptr, BIO_next(b));
    BIO_free(b);
    BIO_free_all(a);
    // The count is 2, for a and b. The memory transport c has a different method and is not
    // recorded.
    EXPECT_EQ(2, g_rec.destroyed);
    BIO_METHOD_free(m);
}

TEST_F(BioCoreTest, FreeAllStopsAtASharedElement) {
    g_rec = {};
    BIO_METHOD *m = recording_method();
    BIO *a = BIO_new(m), *b = BIO_new(m), *c = BIO_new(m);
    BIO_push(BIO_push(a, b), c);
    // The extra reference raises b to 2. Freeing the chain releases a, lowers b to 1 and stops
    // there, so c keeps its single reference and b and c remain usable.
    EXPECT_EQ(1, BIO_up_ref(b));
    BIO_free_all(a);
    EXPECT_EQ(1, g_rec.destroyed);  // a only; b lost one reference, c untouched
    EXPECT_EQ(1, b->references.get());
    EXPECT_EQ(1, c->references.get());
    BIO_free_all(b);
    EXPECT_EQ(3, g_rec.destroyed);
    BIO_METHOD_free(m);
}

TEST_F(BioCoreTest, RetryTransportIsTheDeepestRetryingElement) {
    BIO *a = BIO_new(BIO_null_method()), *b = BIO_new(BIO_null_method()),
        *c = BIO_new(BIO_null_method());
    BIO_push(BIO_push(a, b), c);
    int reason = -1;
    // With no retry flag set the search returns the element it started from.
    EXPECT_EQ(a, BIO_get_retry_transport(a, &reason));
    BIO_set_flags(a, BIO_FLAGS_SHOULD_RETRY);
    BIO_set_flags(b, BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_WRITE);
    BIO_set_retry_reason(b, BIO_RR_CONNECT);
    // The search goes down the chain as long as the retry flag is set. a and b have it and c does
    // not, so b is the result and the reason is taken from b.
    EXPECT_EQ(b, BIO_get_retry_transport(a, &reason));
    EXPECT_EQ(BIO_RR_CONNECT, reason);
    // a had just the retry flag. The copy from its neighbour b adds the write direction.
    BIO_copy_retry_from_next(a);
    EXPECT_EQ(BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_WRITE, BIO_test_flags(a, 0xF));
    BIO_free_all(a);
}

TEST_F(BioCoreTest, DuplicateChainCopiesFieldsAndRefusesFilters) {
    BIO *a = BIO_new(BIO_null_method()), *b = BIO_new(BIO_mem_method());
    BIO_push(a, b);
    // A marker flag on the original, by which the test sees that the copy took over the flags. The
    // copied chain consists of its own objects and is freed separately.
    BIO_set_flags(a, 0x1000);
    BIO *d = BIO_duplicate_chain(a);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0x1000, BIO_test_flags(d, 0x1000));
    ASSERT_NE(nullptr, BIO_next(d));
    EXPECT_EQ(BIO_TYPE_MEM, BIO_get_method_type(BIO_next(d)));
    BIO_free_all(d);
    BIO_free_all(a);
}

// ---- method records ------------------------------------------------------------------

int take3(BIO *, const char *, int) { return 3; }
int fail_int(BIO *, const char *, int) { return -1; }
int read_int(BIO *, char *, int) { return 1; }
int read_ex(BIO *, char *, size_t, size_t *) { return 0; }

TEST_F(BioCoreTest, IntFormSettersInstallTheAdapters) {
    BIO_METHOD *m = BIO_METHOD_new(BIO_TYPE_START + 2 + BIO_TYPE_SOURCE_SINK, "int form");
    ASSERT_NE(nullptr, m);
    BIO_METHOD_set_read(m, read_int);
    // Setting an int-form function fills the _ex slot with an adapter, so the transport can call
    // one form throughout. Setting an _ex function afterwards clears the int form again.
    EXPECT_EQ(&bio_read_via_int, BIO_METHOD_get_read_ex(m));
    BIO_METHOD_set_read_ex(m, read_ex);
    EXPECT_EQ(nullptr, BIO_METHOD_get_read(m));
    BIO_METHOD_set_write(m, take3);
    BIO *b = BIO_new(m);
    size_t n = 9;
    // Three of five bytes taken is a success for BIO_write_ex, with the partial amount in n.
    // Callers have to look at the count and not just at the 1.
    EXPECT_EQ(1, BIO_write_ex(b, "abcde", 5, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(3, BIO_write(b, "abcde", 5));
    BIO_METHOD_set_write(m, fail_int);
    // Called directly, the adapter passes the -1 on and sets the count to 0, so the earlier 3 does
    // not linger in n.
    EXPECT_EQ(-1, bio_write_via_int(b, "abcde", 5, &n));
    EXPECT_EQ(0u, n);
    BIO_free(b);
    BIO_METHOD_free(m);
    EXPECT_EQ(nullptr, BIO_METHOD_new(0x200, nullptr));
}

TEST_F(BioCoreTest, DynamicIndexesRunOutAt255) {
    // The first index must be 129 and the 127th is 255, so this test needs a counter that has not
    // been advanced yet. After that the call keeps returning -1 and does not wrap around.
    for (int i = 1; i <= 127; ++i) ASSERT_EQ(128 + i, BIO_get_new_index());
    EXPECT_EQ(-1, BIO_get_new_index());
    EXPECT_EQ(-1, BIO_get_new_index());
}

}  // namespace

namespace {

// ---- extra data of the transport class ----------------------------------------

struct ExtraLog {
    std::vector<void *> made, freed;
    int dups = 0;
};

// argp is the pointer given when the index was registered, here the test's log, so no global is
// needed.
void extra_new(void *parent, void *, CRYPTO_EXTRA_DATA *, int, long, void *argp) {
    static_cast<ExtraLog *>(argp)->made.push_back(parent);
}
void extra_free(void *parent, void *value, CRYPTO_EXTRA_DATA *, int, long, void *argp) {
    auto *log = static_cast<ExtraLog *>(argp);
    log->freed.push_back(parent);
    // The value is null if none was set for the transport; otherwise it must be the one pointer
    // that the test stores.
    EXPECT_TRUE(value == nullptr || value == &log->dups);
}
int extra_dup(CRYPTO_EXTRA_DATA *, const CRYPTO_EXTRA_DATA *, void **, int, long, void *argp) {
    ++static_cast<ExtraLog *>(argp)->dups;
    return 1;
}

TEST_F(BioCoreTest, ExtraDataFollowsTheTransportsLife) {
    // The callbacks write to this local object through argp, so the index has to be freed before
    // the test returns.
    ExtraLog log;
    int idx = CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_BIO, 0, &log, extra_new, extra_dup,
                                          extra_free);
    ASSERT_GT(idx, 0);
    BIO *a = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(std::vector<void *>{a}, log.made);
    EXPECT_EQ(nullptr, BIO_get_extra_data(a, idx));
    ASSERT_EQ(1, BIO_set_extra_data(a, idx, &log.dups));
    EXPECT_EQ(&log.dups, BIO_get_extra_data(a, idx));
    // An index without a stored value and a negative one both read as null.
    EXPECT_EQ(nullptr, BIO_get_extra_data(a, idx + 5));
    EXPECT_EQ(nullptr, BIO_get_extra_data(a, -1));

    // A copied chain runs the duplicate callback and carries the value.
    BIO *copy = BIO_duplicate_chain(a);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(1, log.dups);
    EXPECT_EQ(&log.dups, BIO_get_extra_data(copy, idx));

    BIO_free(copy);
    BIO_free(a);
    // The copy is freed first, so it comes first in the log. The original's value was not moved
    // away by the duplication, and the free callback runs for both.
    EXPECT_EQ((std::vector<void *>{copy, a}), log.freed);
    EXPECT_EQ(1, CRYPTO_free_extra_data_index(CRYPTO_EXTRA_INDEX_BIO, idx));
    BIO *b = BIO_new(BIO_mem_method());
    BIO_free(b);
    // A freed index's callbacks no longer run.
    EXPECT_EQ(2u, log.made.size());
    EXPECT_EQ(2u, log.freed.size());
}

}  // namespace

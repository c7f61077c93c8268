// The file transport over DOS file handles.

#include "unit_fixture.h"
#include "bio_test_util.h"

#include "internal/bio_local.h"
#include "internal/frame.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace vnrtest;
using namespace biotest;

namespace {

// A system error entry for errno e, in either packing of the queue.
bool is_sys_error(uint32_t code, int e) {
    // With e = 2 the first form is 0x80000002; the second packs the system library number with 2
    // as the reason. Accepting both keeps the tests independent of the queue's layout.
    return code == (0x80000000u | static_cast<uint32_t>(e)) || code == vnr_err_pack(ERR_LIB_SYS, e);
}

// Gives each test its own temporary directory, reached as "Dravik:" through the BIO and by plain
// host paths through the helpers. The helpers bypass the transport, so they check what really
// reached the disk.
class BioFileTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // mkdtemp writes the final name into this array, so it must be writable and is copied to
        // dir_ only afterwards.
        char tmpl[] = "/tmp/vnr_bio_file_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        sim_set_dravik_dir(dir_.c_str());
        ERR_clear_queue();
    }
    void TearDown() override {
        // The directory mapping and the injected failure are simulator state outside the fixture,
        // so both are reset here even when a test stopped early.
        sim_set_dravik_dir(nullptr);
        sim_fail_dos_io(0, 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
        UnitTest::TearDown();
    }
    std::string host(const char *name) const { return dir_ + "/" + name; }
    // A file that can't be opened gives an empty string, the same as an empty file.
    std::string contents(const char *name) const {
        std::ifstream f(host(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // The stream closes on return, so the text is on disk before a test opens the file through a
    // BIO.
    void put(const char *name, const std::string &text) const {
        std::ofstream f(host(name), std::ios::binary);
        f << text;
    }
    std::string dir_;
};

TEST_F(BioFileTest, OpenModesReplaceReadAndAppend) {
    put("t.txt", "old contents");
    BIO *w = BIO_new_file("Dravik:t.txt", "w");
    ASSERT_NE(nullptr, w);
    EXPECT_STREQ("FILE pointer (Amiga)", BIO_get_method_name(w));
    EXPECT_EQ(6, write_str(w, "hello\n"));
    EXPECT_EQ(6, BIO_puts(w, "world\n"));
    // Freeing closes the handle and writes out buffered output, so it must come before the
    // contents are compared.
    BIO_free(w);
    EXPECT_EQ("hello\nworld\n", contents("t.txt"));

    BIO *a = BIO_new_file("Dravik:t.txt", "ab");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(4, write_str(a, "more"));
    BIO_free(a);
    EXPECT_EQ("hello\nworld\nmore", contents("t.txt"));

    BIO *r = BIO_new_file("Dravik:t.txt", "r");
    ASSERT_NE(nullptr, r);
    char line[32];
    // The count of 6 includes the newline, which stays in the line, but not the terminator. The
    // drain below then starts at "world".
    EXPECT_EQ(6, BIO_gets(r, line, sizeof line));
    EXPECT_STREQ("hello\n", line);
    EXPECT_EQ("world\nmore", drain(r));
    EXPECT_EQ(0u, ERR_peek_oldest_code());  // the end of the file is no error
    BIO_free(r);

    // Ordinary host paths pass through.
    BIO *h = BIO_new_file(host("t.txt").c_str(), "rb");
    ASSERT_NE(nullptr, h);
    BIO_free(h);
}

TEST_F(BioFileTest, OpenFailuresGiveTwoEntries) {
    struct {
        const char *name;
        const char *mode;
        uint32_t reason;
        int err;
    } cases[] = {
        {"Dravik:missing", "r", bio_code(BIO_R_NO_SUCH_FILE), 2},
        {"Dravik:t.txt", "x", bio_code(ERR_R_SYS_LIB), 22},
        {"Dravik:", "r", bio_code(ERR_R_SYS_LIB), 21},  // a directory
    };
    // The file must exist before the loop, so that the "x" case fails because of its mode and not
    // because of a missing file.
    put("t.txt", "x");
    for (const auto &c : cases) {
        ERR_clear_queue();
        EXPECT_EQ(nullptr, BIO_new_file(c.name, c.mode)) << c.name;
        // Entries come out oldest first: the system error, then the BIO reason, then an empty
        // queue. Only the missing file gets a reason of its own; the other cases share the general
        // system one.
        EXPECT_TRUE(is_sys_error(ERR_take_oldest_code(), c.err)) << c.name;
        EXPECT_EQ(c.reason, ERR_take_oldest_code()) << c.name;
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    // The system entry names the place and the failed open.
    ERR_clear_queue();
    EXPECT_EQ(nullptr, BIO_new_file("Dravik:missing", "rb"));
    const char *file = nullptr, *func = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    ERR_peek_oldest_code_all(&file, &line, &func, &data, &flags);
    EXPECT_STREQ("crypto/bio/bss_file_amiga", file);
    EXPECT_STREQ("BIO_new_file", func);
    EXPECT_STREQ("FOpenFromMode('Dravik:missing','rb')", data);
    // The file still exists on the host, so this open fails only because "Dravik:" no longer leads
    // to a directory.
    sim_set_dravik_dir(nullptr);
    EXPECT_EQ(nullptr, BIO_new_file("Dravik:t.txt", "r"));
}

TEST_F(BioFileTest, SeekReturnsTheOldPositionAndEofKeepsIt) {
    put("s.txt", "0123456789");
    BIO *b = BIO_new_file("Dravik:s.txt", "r");
    ASSERT_NE(nullptr, b);
    char buf[4];
    EXPECT_EQ(3, BIO_read(b, buf, 3));
    EXPECT_EQ(3, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ(3, BIO_ctrl(b, BIO_C_FILE_SEEK, 7, nullptr));  // the old position
    EXPECT_EQ(7, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    // Four bytes are asked for at position 7 of 10, so 3 arrive and the position becomes 10. That
    // makes the end check true, and the reset then returns 10 as the old position.
    EXPECT_EQ(3, BIO_read(b, buf, 4));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ(10, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    BIO_free(b);
}

// The end is the position against the size, output still buffered counted:
// a handle written to is at its end until it moves back.
TEST_F(BioFileTest, EofCountsBufferedOutput) {
    BIO *b = BIO_new_file("Dravik:e.txt", "w");
    ASSERT_NE(nullptr, b);
    // In a new file position 0 equals size 0, which already counts as the end.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ(3, write_str(b, "abc"));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    // Moving from 3 back to 1 leaves the position below the size of 3, so the end check turns
    // false. Nothing is cut off: all three bytes are in the file after the free.
    EXPECT_EQ(3, BIO_ctrl(b, BIO_C_FILE_SEEK, 1, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    BIO_free(b);
    EXPECT_EQ("abc", contents("e.txt"));
}

TEST_F(BioFileTest, ReadFailureGivesTwoEntries) {
    put("f.txt", "abc");
    BIO *b = BIO_new_file("Dravik:f.txt", "r");
    ASSERT_NE(nullptr, b);
    // Set after the open, so the read is what meets the failure. It strikes once and consumes no
    // input: the second read still gets all 3 bytes.
    sim_fail_dos_io(1, ERROR_SEEK_ERROR);
    char buf[4];
    EXPECT_EQ(-1, BIO_read(b, buf, 3));
    EXPECT_TRUE(is_sys_error(ERR_take_oldest_code(), 29));
    EXPECT_EQ(bio_code(ERR_R_SYS_LIB), ERR_take_oldest_code());
    EXPECT_EQ(3, BIO_read(b, buf, 3));
    BIO_free(b);
}

TEST_F(BioFileTest, CloseFlagZeroLeavesTheHandleOpen) {
    DOSIFace *dos = vnr_g().frame.dos;
    BPTR fh = dos->FOpen(dos, "Dravik:k.txt", MODE_NEWFILE, 512);
    ASSERT_NE(nullptr, fh);
    BIO *b = BIO_new_dosfile(fh, BIO_NOCLOSE);
    ASSERT_NE(nullptr, b);
    void *got = nullptr;
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_GET_FILE_PTR, 0, &got));
    EXPECT_EQ(static_cast<void *>(fh), got);
    EXPECT_EQ(2, write_str(b, "ab"));
    // Calling the method's destroy directly shows its 0 result for a handle the BIO doesn't own.
    // The BIO itself still has to be freed afterwards.
    EXPECT_EQ(0, BIO_s_dosfile()->destroy(b));
    BIO_free(b);
    // Writing through the raw handle proves that it outlived the BIO. The test opened it, so the
    // test closes it, and does so before reading the contents back.
    EXPECT_EQ(1u, dos->FWrite(dos, fh, "c", 1, 1));
    EXPECT_TRUE(dos->FClose(dos, fh));
    EXPECT_EQ("abc", contents("k.txt"));
}

TEST_F(BioFileTest, OpenByNameControl) {
    BIO *b = BIO_new(BIO_s_dosfile());
    ASSERT_NE(nullptr, b);
    // The number carries the close flag and the access bits together. With no access bit there is
    // no mode to open with, so the call fails with a single BIO entry and no system entry.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE, const_cast<char *>("Dravik:n.txt")));
    EXPECT_EQ(bio_code(BIO_R_BAD_FOPEN_MODE), ERR_take_oldest_code());
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_WRITE,
                          const_cast<char *>("Dravik:n.txt")));
    EXPECT_EQ(5, write_str(b, "12345"));
    // Opening again on the same BIO switches it to a new handle. The five bytes written through
    // the first one must survive, so that "6" lands after them.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_APPEND,
                          const_cast<char *>("Dravik:n.txt")));
    EXPECT_EQ(1, write_str(b, "6"));
    // The BIO is still open when the file is compared, so buffered output has to be flushed first.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ("123456", contents("n.txt"));
    // Unlike BIO_new_file, this control reports a missing file with the general system reason.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ,
                          const_cast<char *>("Dravik:none")));
    EXPECT_TRUE(is_sys_error(ERR_take_oldest_code(), 2));
    EXPECT_EQ(bio_code(ERR_R_SYS_LIB), ERR_take_oldest_code());
    BIO_free(b);
}

TEST_F(BioFileTest, GetsWithoutAHandleGivesZero) {
    char buf[8] = "junk";
    // No handle attached: the method's line read gives nothing.
    BIO *none = BIO_new(BIO_s_dosfile());
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, BIO_s_dosfile()->bgets(none, buf, static_cast<int>(sizeof buf)));
    EXPECT_STREQ("", buf);
    BIO_free(none);
    // A null handle attached on purpose: the same.
    BIO *null_fh = BIO_new_dosfile(nullptr, BIO_CLOSE);
    ASSERT_NE(nullptr, null_fh);
    // This time the call goes through the public BIO_gets, and the free that follows has to cope
    // with a null handle under BIO_CLOSE.
    EXPECT_EQ(0, BIO_gets(null_fh, buf, sizeof buf));
    BIO_free(null_fh);
}

}  // namespace

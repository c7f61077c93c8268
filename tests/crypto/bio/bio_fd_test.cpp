// The file-descriptor transport: every transfer fails with error number 22
// and no retry; the descriptor and close flag controls work.

#include "unit_fixture.h"

#include "dravik/bio_fd.h"
#include "dravik/err.h"
#include "internal/frame.h"

using namespace vnrtest;

namespace {

// Sends descriptor BIOs through the public calls and checks the return value, the shared error
// number and the retry flag together. Each test builds its own BIO and frees it at the end. The
// error number and the error queue live outside the BIO, so a test sets or clears what it depends
// on before checking it.
class BioFdTest : public UnitTest {};

TEST_F(BioFdTest, WriteFailsWithInvalidArgument) {
    ERR_clear_queue();
    BIO *b = BIO_new_fd(0, BIO_NOCLOSE);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(-1, BIO_write(b, "0123456789", 10));
    EXPECT_EQ(22, frame_get_errno());
    // The retry check reads the error number left by the failed write; 22 is not a passing
    // condition, so the answer is 0.
    EXPECT_EQ(0, BIO_fd_should_retry(-1));
    EXPECT_EQ(0, BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(-1, BIO_puts(b, "text"));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    BIO_free(b);
}

TEST_F(BioFdTest, ReadsAndSeeksFail) {
    BIO *b = BIO_new_fd(3, BIO_NOCLOSE);
    ASSERT_NE(nullptr, b);
    char buf[16] = "junk";
    EXPECT_EQ(-1, BIO_read(b, buf, sizeof(buf)));
    EXPECT_EQ(22, frame_get_errno());
    EXPECT_EQ(0, BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY));
    // A failed read is no end of input.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    // Line reads report failure as 0, not -1, and still terminate the buffer, so "junk" becomes an
    // empty string.
    EXPECT_EQ(0, BIO_gets(b, buf, sizeof(buf)));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(-1, BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr));
    EXPECT_EQ(-1, BIO_ctrl(b, BIO_C_FILE_SEEK, 10, nullptr));
    EXPECT_EQ(-1, BIO_ctrl(b, BIO_C_FILE_TELL, 0, nullptr));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr));
    BIO_free(b);
}

TEST_F(BioFdTest, DescriptorAndCloseFlag) {
    BIO *b = BIO_new_fd(0, BIO_NOCLOSE);
    ASSERT_NE(nullptr, b);
    // Descriptor 0 makes the return value 0 too, so the -5 start value proves that the pointer was
    // written.
    int fd = -5;
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_GET_FD, 0, &fd));
    EXPECT_EQ(0, fd);
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_GET_CLOSE, 0, nullptr));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_SET_CLOSE, BIO_CLOSE, nullptr));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_GET_CLOSE, 0, nullptr));
    int other = 7;
    EXPECT_EQ(1, BIO_ctrl(b, BIO_C_SET_FD, BIO_CLOSE, &other));
    EXPECT_EQ(7, BIO_ctrl(b, BIO_C_GET_FD, 0, nullptr));
    BIO_free(b);

    BIO *fresh = BIO_new(BIO_fd_method());
    ASSERT_NE(nullptr, fresh);
    // -1 marks a BIO with no descriptor set, since 0 is a valid one.
    EXPECT_EQ(-1, BIO_ctrl(fresh, BIO_C_GET_FD, 0, nullptr));
    EXPECT_EQ(BIO_TYPE_FD, BIO_get_method_type(fresh));
    BIO_free(fresh);
}

TEST_F(BioFdTest, NonFatalErrors) {
    for (int e : {4, 35, 36, 37, 57}) EXPECT_EQ(1, BIO_fd_non_fatal_error(e));
    for (int e : {0, 22, 32, 54}) EXPECT_EQ(0, BIO_fd_non_fatal_error(e));
    frame_set_errno(35);
    EXPECT_EQ(1, BIO_fd_should_retry(0));
    // A result of 5 is a successful transfer, so no retry is due although the error number is
    // still 35.
    EXPECT_EQ(0, BIO_fd_should_retry(5));
}

}  // namespace

// The byte pair.

#include "unit_fixture.h"
#include "bio_test_util.h"

#include "internal/bio_local.h"

#include <cstring>
#include <string>

using namespace vnrtest;
using namespace biotest;

namespace {

// Joins two pair halves, where bytes written to one are read from the other, and checks capacity,
// retry flags, end of data, zero-copy access and the rules for joining. The two directions are
// independent: a shutdown or a full ring on one side leaves the other working. Sizes must be set
// before the halves are joined, and each half is freed by itself. SetUp empties the error queue
// because the tests look at its oldest entry.
class BioPairTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
    }
};

// These are compared for equality under the mask 0xF, so a flag for the opposite direction would
// fail the test as well.
constexpr int kRetryRead = BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY;
constexpr int kRetryWrite = BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY;

TEST_F(BioPairTest, CapacityAndRetries) {
    BIO *a, *b;
    // A size of 0 selects the default capacity, which the next checks show to be 17408 bytes.
    ASSERT_EQ(1, BIO_new_byte_pair(&a, 0, &b, 0));
    std::string big(20000, 'q');
    EXPECT_EQ(17408u, BIO_query_write_guarantee(a));
    // Of 20000 bytes the ring takes what fits and reports the short count; the next write finds no
    // room at all and gives -1 with a retry.
    EXPECT_EQ(17408, write_str(a, big));
    EXPECT_EQ(-1, write_str(a, "x"));
    EXPECT_EQ(kRetryWrite, BIO_test_flags(a, 0xF));
    EXPECT_EQ(0u, BIO_query_write_guarantee(a));
    // The same bytes seen from both ends: readable at b, not yet taken for a.
    EXPECT_EQ(17408u, BIO_pending_bytes(b));
    EXPECT_EQ(17408u, BIO_pending_write_bytes(a));
    EXPECT_EQ(std::string(17408, 'q'), drain(b));

    // Reading an empty, open peer asks for a retry and records the request.
    char buf[64];
    EXPECT_EQ(-1, BIO_read(b, buf, sizeof buf));
    EXPECT_EQ(kRetryRead, BIO_test_flags(b, 0xF));
    // The 64 is the size b asked for in the failed read, so the writer learns how much is wanted.
    // Writing even one byte clears it.
    EXPECT_EQ(64u, BIO_query_read_request(a));
    EXPECT_EQ(1, write_str(a, "z"));
    EXPECT_EQ(0u, BIO_query_read_request(a));
    EXPECT_EQ(1, BIO_read(b, buf, sizeof buf));
    BIO_free(a);
    BIO_free(b);
}

TEST_F(BioPairTest, ShutdownGivesEndOfData) {
    BIO *a, *b;
    ASSERT_EQ(1, BIO_new_byte_pair(&a, 0, &b, 0));
    write_str(a, "last");
    EXPECT_EQ(1, BIO_ctrl(a, BIO_C_SHUTDOWN_WR, 0, nullptr));
    // End of data is not reported while "last" is still unread.
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ("last", drain(b));
    char c;
    // 0 without retry flags means the end, whereas an empty ring with an open writer gives -1 and
    // a read retry.
    EXPECT_EQ(0, BIO_read(b, &c, 1));
    EXPECT_EQ(0, BIO_test_flags(b, 0xF));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    // Writing after one's own shutdown is an error, not a retry, and so puts a code in the queue.
    EXPECT_EQ(-1, write_str(a, "more"));
    EXPECT_EQ(bio_code(BIO_R_BROKEN_PIPE), ERR_peek_oldest_code());
    EXPECT_EQ(0u, BIO_query_write_guarantee(a));
    // The other direction still works.
    EXPECT_EQ(2, write_str(b, "ok"));
    EXPECT_EQ("ok", drain(a));
    BIO_free(a);  // unlinks b
    EXPECT_EQ(0, BIO_get_init(b));
    // Once its peer is gone, b counts as being at the end of data.
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    BIO_free(b);
}

TEST_F(BioPairTest, ZeroCopyAcrossTheEndOfTheRing) {
    BIO *a, *b;
    ASSERT_EQ(1, BIO_new_byte_pair(&a, 200, &b, 200));
    std::string fill(200, 'f');
    ASSERT_EQ(200, write_str(a, fill));
    char buf[200];
    // Leaves 50 unread bytes at offsets 150 to 199 and frees 0 to 149, so both data and space now
    // meet the end of the ring.
    ASSERT_EQ(150, BIO_read(b, buf, 150));
    std::string tail(50, 't');
    // The write side offers the 150 free bytes at the start of the ring
    // only, never a range that wraps.
    char *w = nullptr;
    // Shows the space without committing it, so the call below is offered the same 150 bytes.
    EXPECT_EQ(150, BIO_nwrite0(a, &w));
    EXPECT_EQ(150, BIO_nwrite(a, &w, 1000));  // commits only what was offered
    // The bytes are already committed, so they must be filled in before the peer reads.
    std::memcpy(w, std::string(150, 'n').data(), 150);
    char *r = nullptr;
    EXPECT_EQ(50, BIO_nread0(b, &r));  // the 50 bytes before the end
    EXPECT_EQ(0, std::memcmp(r, fill.data(), 50));
    // This consumes, unlike BIO_nread0 above; the next read pointer therefore wraps to offset 0.
    EXPECT_EQ(50, BIO_nread(b, &r, 50));
    char *r2 = nullptr;
    EXPECT_EQ(150, BIO_nread0(b, &r2));
    // r stands at offset 150, so r + 50 is one past the ring, which is r2 + 200.
    EXPECT_EQ(r2 + 200, r + 50);  // the start of the ring
    // Zero-copy transfers count too: 150 + 50 read, and 200 + 150 written.
    EXPECT_EQ(50u + 0u, BIO_bytes_read(b) - 150u);
    EXPECT_EQ(150u, BIO_bytes_written(a) - 200u);
    BIO_free(a);
    BIO_free(b);
}

TEST_F(BioPairTest, SizeControlAndUnjoinedHalves) {
    BIO *h = BIO_new(BIO_pair_method());
    ASSERT_NE(nullptr, h);
    char *p;
    EXPECT_EQ(-2, BIO_nread0(h, &p));
    const char *func = nullptr;
    EXPECT_EQ(bio_code(BIO_R_UNINITIALIZED), ERR_peek_oldest_code_function(&func));
    EXPECT_STREQ("BIO_nread0", func);
    // Taking the entry off lets the next check find its own error as the oldest.
    EXPECT_EQ(bio_code(BIO_R_UNINITIALIZED), ERR_take_oldest_code());
    EXPECT_EQ(0, BIO_ctrl(h, BIO_C_SET_WRITE_BUF_SIZE, 0, nullptr));
    EXPECT_EQ(bio_code(BIO_R_INVALID_ARGUMENT), ERR_take_oldest_code());
    EXPECT_EQ(1, BIO_ctrl(h, BIO_C_SET_WRITE_BUF_SIZE, 64, nullptr));
    EXPECT_EQ(64, BIO_ctrl(h, BIO_C_GET_WRITE_BUF_SIZE, 0, nullptr));
    BIO *other = BIO_new(BIO_pair_method());
    EXPECT_EQ(1, BIO_ctrl(h, BIO_C_MAKE_BIO_PAIR, 0, other));
    // The ring is in use once joined, so its size can no longer change; the 100-byte write below
    // stops at 64.
    EXPECT_EQ(0, BIO_ctrl(h, BIO_C_SET_WRITE_BUF_SIZE, 32, nullptr));
    EXPECT_EQ(bio_code(BIO_R_IN_USE), ERR_take_oldest_code());
    EXPECT_EQ(64, write_str(h, std::string(100, 'a')));
    // Only pair halves can be joined.
    BIO *mem = BIO_new(BIO_mem_method());
    // Parted first, so the refusal below comes from the memory transport and not from h still
    // being joined.
    EXPECT_EQ(1, BIO_ctrl(h, BIO_C_DESTROY_BIO_PAIR, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(h, BIO_C_MAKE_BIO_PAIR, 0, mem));
    BIO_free(mem);
    BIO_free(h);
    BIO_free(other);
}

}  // namespace

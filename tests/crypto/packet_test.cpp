// The packet writer (growable, fixed, counting and end-first) and the
// bounds-checked reader.

#include "unit_fixture.h"

#include "internal/err.h"
#include "internal/packet.h"

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<uint8_t>;

// The length field of the d-th of depth nested sub-packets (d % 3 + 1
// bytes) around one byte of contents.
void encode_be_for_nest(Bytes &out, int depth, int d) {
    size_t k = static_cast<size_t>(d % 3 + 1);
    // The field counts the one content byte and all fields nested deeper. For depth 3 the levels
    // have fields of 1, 2 and 3 bytes: level 0 holds 1 + 2 + 3 = 6, level 1 holds 1 + 3 = 4 and
    // level 2 holds 1, giving 06, 00 04, 00 00 01.
    size_t len = 1;
    for (int e = depth - 1; e > d; --e) len += static_cast<size_t>(e % 3 + 1);
    for (size_t i = k; i > 0; --i) out.push_back(static_cast<uint8_t>(len >> (8 * (i - 1))));
}

// Holds one writer and one growable buffer that are released after each test. Tests that need a
// second writer or buffer keep it as a local and release it themselves.
class PacketTest : public UnitTest {
protected:
    void TearDown() override {
        // The writer goes first because it may still refer to the buffer. It also releases
        // sub-packet records when a test ended, or stopped at a failed assertion, with some still
        // open.
        PACKET_WRITER_discard(&w);
        BUF_MEM_destroy(buf);
        UnitTest::TearDown();
    }
    BUF_MEM *new_buf() {
        // Replaces the pointer without freeing the former buffer, so a test that asks for another
        // one destroys the old one first.
        buf = BUF_MEM_create();
        return buf;
    }
    // The finished bytes of a forward writer over `fixed`, or of the
    // growable buffer.
    Bytes forward_result(const unsigned char *fixed = nullptr) {
        // The total is still available after PACKET_WRITER_complete, so this serves both finished
        // packets and open ones, as PatchLengthsFillsOpenFields uses it.
        size_t n = 0;
        EXPECT_TRUE(PACKET_WRITER_total_written(&w, &n));
        const unsigned char *p = fixed ? fixed : reinterpret_cast<unsigned char *>(buf->data);
        return Bytes(p, p + n);
    }
    // The finished bytes of an end-first writer.
    Bytes der_result() {
        size_t n = 0;
        EXPECT_TRUE(PACKET_WRITER_total_written(&w, &n));
        // An end-first writer fills its buffer from the end downwards, so the cursor is the start
        // of the result and not its end.
        const unsigned char *p = PACKET_WRITER_cursor(&w);
        return Bytes(p, p + n);
    }
    size_t written() {
        size_t n = 0;
        EXPECT_TRUE(PACKET_WRITER_total_written(&w, &n));
        return n;
    }

    // Zeroed, so discarding it is possible even when a test never initialised it.
    PACKET_WRITER w{};
    BUF_MEM *buf = nullptr;
};

TEST_F(PacketTest, GrowableBufferDoublesFromAtLeast256) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    EXPECT_EQ(0u, buf->length);
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0xAB, 1));
    // Twice the need of one byte is 2, which is raised to the minimum of 256.
    EXPECT_EQ(256u, buf->length);
    Bytes big(300, 0x5A);
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, big.data(), big.size()));
    // The need is the size of this put, 300, and not the total of 301, which would have given 602.
    // The present length of 256 is the smaller of the two.
    EXPECT_EQ(600u, buf->length);  // twice the larger of the need and the length

    BUF_MEM *b2 = BUF_MEM_create();
    PACKET_WRITER w2{};
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w2, b2));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w2, big.data(), big.size()));
    EXPECT_EQ(600u, b2->length);  // a need of 300 in an empty buffer
    ASSERT_TRUE(PACKET_WRITER_complete(&w2));
    EXPECT_EQ(0, std::memcmp(b2->data, big.data(), big.size()));
    PACKET_WRITER_discard(&w2);
    BUF_MEM_destroy(b2);

    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    Bytes out = forward_result();
    // The early byte and the last byte of the run are checked because the buffer grew between them
    // and had to keep its contents.
    ASSERT_EQ(301u, out.size());
    EXPECT_EQ(0xAB, out[0]);
    EXPECT_EQ(0x5A, out[300]);
}

TEST_F(PacketTest, FixedBufferTakesExactlyItsSize) {
    // A heap block of exactly 10 bytes: ASan reports any write past it.
    std::unique_ptr<unsigned char[]> fixed(new unsigned char[10]);
    // The last argument is the width of an outer length field; 0 means none, so all ten bytes are
    // for contents.
    ASSERT_TRUE(PACKET_WRITER_init_static(&w, fixed.get(), 10, 0));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(PACKET_WRITER_put_int(&w, i, 1));
    EXPECT_FALSE(PACKET_WRITER_put_int(&w, 10, 1));
    EXPECT_FALSE(PACKET_WRITER_put_fill(&w, 0, 1));
    unsigned char *p = nullptr;
    EXPECT_FALSE(PACKET_WRITER_reserve(&w, 1, &p));
    // The three refused calls have not moved the count, so the packet can still be completed.
    EXPECT_EQ(10u, written());
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), forward_result(fixed.get()));

    // A limit beyond the end of a fixed buffer is refused.
    PACKET_WRITER w2{};
    // The buffer can be used again because the first writer is complete and its bytes were already
    // compared.
    ASSERT_TRUE(PACKET_WRITER_init_static(&w2, fixed.get(), 10, 0));
    EXPECT_FALSE(PACKET_WRITER_set_limit(&w2, 11));
    // A limit counts the bytes of the complete packet. Four more bytes reach it exactly, and the
    // fifth fails although the buffer has room for it.
    EXPECT_TRUE(PACKET_WRITER_set_limit(&w2, 4));
    EXPECT_TRUE(PACKET_WRITER_put_fill(&w2, 1, 4));
    EXPECT_FALSE(PACKET_WRITER_put_fill(&w2, 1, 1));
    EXPECT_FALSE(PACKET_WRITER_set_limit(&w2, 3));  // below what is written
    PACKET_WRITER_discard(&w2);
}

TEST_F(PacketTest, OuterLengthFieldLimitsThePacket) {
    std::vector<unsigned char> fixed(1000);
    ASSERT_TRUE(PACKET_WRITER_init_static(&w, fixed.data(), fixed.size(), 1));
    // The space for the outer field is taken at initialisation and counts as written before there
    // are any contents.
    EXPECT_EQ(1u, written());
    // 255 is the most a one-byte field can express, so the next byte is refused although the
    // buffer has 1000.
    ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0x11, 255));
    EXPECT_FALSE(PACKET_WRITER_put_fill(&w, 0x11, 1));
    EXPECT_EQ(256u, written());
    // One byte of field and 255 of contents make 256 the highest limit that can be set.
    EXPECT_FALSE(PACKET_WRITER_set_limit(&w, 257));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    // The outer field gets its value at completion.
    EXPECT_EQ(0xFF, fixed[0]);

    // A 2-byte outer field over a growable buffer.
    PACKET_WRITER w2{};
    ASSERT_TRUE(PACKET_WRITER_init_buffer_len(&w2, new_buf(), 2));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w2, "abc", 3));
    ASSERT_TRUE(PACKET_WRITER_complete(&w2));
    // The literal is in two parts because a hex escape takes as many hex digits as follow, and
    // "\x03abc" would read a, b and c as part of the number.
    EXPECT_EQ(0, std::memcmp(buf->data, "\x00\x03" "abc", 5));
    PACKET_WRITER_discard(&w2);

    // No room for the outer field itself.
    unsigned char one[1];
    PACKET_WRITER w3{};
    EXPECT_FALSE(PACKET_WRITER_init_static(&w3, one, 1, 2));
    // The failed initialisation leaves no open record, so this writer needs no discard.
    EXPECT_EQ(nullptr, w3.sub);
}

TEST_F(PacketTest, InitialisationRefusesMissingBuffers) {
    unsigned char b[4];
    PACKET_WRITER_SUB marker{};
    // A known address in the writer shows whether a refused initialisation changes it.
    w.sub = &marker;
    EXPECT_FALSE(PACKET_WRITER_init_buffer(&w, nullptr));
    EXPECT_FALSE(PACKET_WRITER_init_buffer_len(&w, nullptr, 2));
    EXPECT_FALSE(PACKET_WRITER_init_static(&w, nullptr, 4, 0));
    EXPECT_FALSE(PACKET_WRITER_init_static(&w, b, 0, 0));
    EXPECT_FALSE(PACKET_WRITER_init_der(&w, nullptr, 4));
    EXPECT_FALSE(PACKET_WRITER_init_der(&w, b, 0));
    EXPECT_EQ(&marker, w.sub);  // untouched
    // Has to be cleared before the test ends: TearDown discards w, and would otherwise work on a
    // record from this function's stack.
    w.sub = nullptr;
    // Nothing can be written before initialisation or after completion.
    EXPECT_FALSE(PACKET_WRITER_put_int(&w, 1, 1));
    EXPECT_FALSE(PACKET_WRITER_open(&w));
    EXPECT_FALSE(PACKET_WRITER_patch_lengths(&w));
}

TEST_F(PacketTest, PutIntStoresLowBytesAndFailsWhenTooBig) {
    unsigned char fixed[16];
    ASSERT_TRUE(PACKET_WRITER_init_static(&w, fixed, sizeof(fixed), 0));
    // The low byte 0xFF is stored and counted although the call fails, so a caller has to look at
    // the result and cannot infer from the count that the value fitted.
    EXPECT_FALSE(PACKET_WRITER_put_int(&w, 0x1FF, 1));
    EXPECT_EQ(1u, written());
    EXPECT_EQ(0xFF, fixed[0]);
    // Widths outside 1 to 8 are refused before anything is written, unlike the value that is too
    // big.
    EXPECT_FALSE(PACKET_WRITER_put_int(&w, 1, 0));
    EXPECT_FALSE(PACKET_WRITER_put_int(&w, 1, 9));
    EXPECT_EQ(1u, written());
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0x0102030405060708ULL, 8));
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0xA1B2C3, 3));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    // The leading 0xFF is the byte left by the failed call; the integers after it have their
    // highest byte first.
    EXPECT_EQ((Bytes{0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xA1, 0xB2, 0xC3}), forward_result(fixed));

    // A counting writer refuses the same value.
    PACKET_WRITER c{};
    // The counting writer also counts the low byte of the refused value, so totals stay equal to
    // those of a writer with a buffer.
    ASSERT_TRUE(PACKET_WRITER_init_counting(&c, 0));
    EXPECT_FALSE(PACKET_WRITER_put_int(&c, 0x1FF, 1));
    size_t n = 0;
    EXPECT_TRUE(PACKET_WRITER_total_written(&c, &n));
    EXPECT_EQ(1u, n);
    PACKET_WRITER_discard(&c);
}

TEST_F(PacketTest, SubPacketLengthFields) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 2));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "xyz", 3));
    size_t len = 0;
    // The length of the open sub-packet is its contents alone; the two bytes of its field are not
    // included.
    ASSERT_TRUE(PACKET_WRITER_sub_length(&w, &len));
    EXPECT_EQ(3u, len);
    ASSERT_TRUE(PACKET_WRITER_close(&w));

    // A 1-byte field cannot hold 256 bytes.
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 1));
    ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0, 256));
    EXPECT_FALSE(PACKET_WRITER_close(&w));
    // A sub-packet that cannot close blocks completion, so the writer is given up. The buffer
    // outlives it and is used again.
    PACKET_WRITER_discard(&w);

    // Initialising again starts at the front of the same buffer, which is why the final comparison
    // reads from its first byte.
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, buf));
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 2));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "xyz", 3));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_put_sub_bytes(&w, "", 0, 1));
    unsigned char *p = nullptr;
    // The field of three bytes is written on this call, and p points at the two content bytes
    // after it. They are filled before the next call, which could make a growable buffer move.
    ASSERT_TRUE(PACKET_WRITER_alloc_in_sub(&w, 2, &p, 3));
    p[0] = 'h';
    p[1] = 'i';
    EXPECT_FALSE(PACKET_WRITER_alloc_in_sub(&w, 0, &p, 1));  // nothing to allocate
    PACKET_WRITER_discard(&w);
    // The first five bytes are 00 03 and xyz, then 00 for the empty run, then 00 00 02 and hi: 5 +
    // 1 + 5 = 11. They are read from the buffer directly because the writer was discarded without
    // completion; the fields were already filled when each sub-packet closed.
    EXPECT_EQ((Bytes{0x00, 0x03, 'x', 'y', 'z', 0x00, 0x00, 0x00, 0x02, 'h', 'i'}),
              Bytes(buf->data, buf->data + 11));
}

TEST_F(PacketTest, EmptySubPacketFlags) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    // A byte in front of the sub-packet shows that dropping it goes back to its start and no
    // further.
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 7, 1));
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 2));
    ASSERT_TRUE(PACKET_WRITER_set_sub_flags(&w, PACKET_WRITER_SUB_DROP_IF_EMPTY));
    EXPECT_FALSE(PACKET_WRITER_patch_lengths(&w));  // dropping needs a real close
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    // The two bytes of the length field are gone as well, not just the missing contents.
    EXPECT_EQ(1u, written());

    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 2));
    ASSERT_TRUE(PACKET_WRITER_set_sub_flags(&w, PACKET_WRITER_SUB_NONEMPTY));
    EXPECT_FALSE(PACKET_WRITER_close(&w));
    // Starts at a value that is not expected, so the 0 below must come from the call.
    size_t len = 99;
    ASSERT_TRUE(PACKET_WRITER_sub_length(&w, &len));  // still open
    EXPECT_EQ(0u, len);
    // The refused close did no harm: adding a byte satisfies the flag and the same sub-packet
    // closes.
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0x42, 1));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    EXPECT_EQ((Bytes{7, 0x00, 0x01, 0x42}), forward_result());
}

TEST_F(PacketTest, QuicLengthFields) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    // Without a bound the field takes four bytes. The two top bits of a QUIC integer give its
    // width, and 10 means four, so a length of 5 becomes 80 00 00 05.
    ASSERT_TRUE(PACKET_WRITER_open_vlint(&w));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "12345", 5));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    unsigned char *p = nullptr;
    // The field is sized for 64 when it opens. One byte holds at most 63, so two are used.
    ASSERT_TRUE(PACKET_WRITER_alloc_in_vlint_sub(&w, 64, &p));  // 2-byte field
    std::memset(p, 0xEE, 64);
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    Bytes out = forward_result();
    ASSERT_EQ(4u + 5 + 2 + 64, out.size());
    EXPECT_EQ((Bytes{0x80, 0x00, 0x00, 0x05, '1'}), Bytes(out.begin(), out.begin() + 5));
    // The second field starts after 4 + 5 bytes. Its top bits 01 mean two bytes, and 64 = 0x40 is
    // the low part, giving 40 40.
    EXPECT_EQ(0x40, out[9]);
    EXPECT_EQ(0x40, out[10]);
    PACKET_WRITER_discard(&w);

    // A field sized for 63 cannot hold 64.
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, buf));
    // The width is fixed by the bound at opening, here one byte, and does not grow when the
    // contents turn out longer.
    ASSERT_TRUE(PACKET_WRITER_open_vlint_bounded(&w, 63));
    ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0, 64));
    EXPECT_FALSE(PACKET_WRITER_close(&w));
}

TEST_F(PacketTest, PutVlint) {
    unsigned char fixed[16];
    ASSERT_TRUE(PACKET_WRITER_init_static(&w, fixed, sizeof(fixed), 0));
    // A QUIC integer has 62 bits for its value, so 2^62 is the first that cannot be written.
    // Unlike PACKET_WRITER_put_int with a big value, the call writes nothing.
    EXPECT_FALSE(PACKET_WRITER_put_vlint(&w, 1ULL << 62));
    EXPECT_EQ(0u, written());
    ASSERT_TRUE(PACKET_WRITER_put_vlint(&w, 63));
    EXPECT_EQ(1u, written());
    ASSERT_TRUE(PACKET_WRITER_put_vlint(&w, 64));
    EXPECT_EQ(3u, written());
    ASSERT_TRUE(PACKET_WRITER_put_vlint(&w, 494878333));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    // 63 is 3F and 64 is 40 40. 494878333 is 0x1D7F3E7D, and the top bits 10 for four bytes turn
    // 1D into 9D.
    EXPECT_EQ((Bytes{0x3F, 0x40, 0x40, 0x9D, 0x7F, 0x3E, 0x7D}), forward_result(fixed));
}

TEST_F(PacketTest, EndFirstWritesDerLengths) {
    // Lengths on both sides of each change of form: up to 127 in one byte, then a count of length
    // bytes with the high bit set. 256 gives 82 01 00.
    const struct {
        size_t contents;
        Bytes length;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents);
        // Eight spare bytes are more than the longest length here, which takes four, so the result
        // starts inside the buffer and the cursor can be checked.
        std::vector<unsigned char> fixed(c.contents + 8);
        ASSERT_TRUE(PACKET_WRITER_init_der(&w, fixed.data(), fixed.size()));
        ASSERT_TRUE(PACKET_WRITER_open(&w));
        ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0x33, c.contents));
        ASSERT_TRUE(PACKET_WRITER_close(&w));
        ASSERT_TRUE(PACKET_WRITER_complete(&w));  // the outermost gets no length
        Bytes out = der_result();
        ASSERT_EQ(c.length.size() + c.contents, out.size());
        EXPECT_EQ(c.length, Bytes(out.begin(), out.begin() + c.length.size()));
        EXPECT_EQ(fixed.data() + fixed.size() - out.size(), PACKET_WRITER_cursor(&w));
        // Discarded in the loop, since the next round initialises the same writer over another
        // buffer.
        PACKET_WRITER_discard(&w);
    }
}

TEST_F(PacketTest, EndFirstRefusesLengthFields) {
    unsigned char fixed[32];
    ASSERT_TRUE(PACKET_WRITER_init_der(&w, fixed, sizeof(fixed)));
    // End-first writers work out a length when the sub-packet closes, so a field of a width chosen
    // in advance is refused.
    EXPECT_FALSE(PACKET_WRITER_open_len(&w, 1));
    EXPECT_FALSE(PACKET_WRITER_open_vlint(&w));
    unsigned char *p = nullptr;
    EXPECT_FALSE(PACKET_WRITER_reserve_in_sub(&w, 2, &p, 1));
    ASSERT_TRUE(PACKET_WRITER_reserve_in_sub(&w, 2, &p, 0));
    // The reserved two bytes lie directly below the end, 32 - 2 = 30. Reserving does not count as
    // writing: the result below has just the three bytes that were put.
    EXPECT_EQ(fixed + 30, p);
    // Lowering the limit does not move what was already written.
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "\x01\x02", 2));
    ASSERT_TRUE(PACKET_WRITER_set_limit(&w, 4));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "\x03", 1));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    // Each put lands in front of the earlier ones, while the bytes within one put keep their
    // order.
    EXPECT_EQ((Bytes{3, 1, 2}), der_result());
}

TEST_F(PacketTest, CloseAndCompleteNeedTheRightNesting) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    // The outermost level cannot be closed, just completed.
    EXPECT_FALSE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_open(&w));
    // Refused while a sub-packet is open, and without effect: closing it makes the same call
    // succeed.
    EXPECT_FALSE(PACKET_WRITER_complete(&w));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    // Completion has released the outermost record, so a second one finds nothing to finish.
    EXPECT_FALSE(PACKET_WRITER_complete(&w));
    EXPECT_EQ(nullptr, w.sub);
    PACKET_WRITER_discard(&w);  // harmless after completion
}

// A sub-packet whose length field found no room cannot be closed (closing
// it once wrote the field past the end of the buffer), at any field size
// and depth; lengths already written stay as they were.
TEST_F(PacketTest, ASubPacketWhoseFieldFoundNoRoomDoesNotClose) {
    for (size_t k = 1; k <= 8; ++k) {
        // Depth 0 keeps the failing record inside the writer; the other depth makes it an
        // allocated one.
        for (int depth : {0, PACKET_WRITER_INLINE_SUBS + 1}) {
            SCOPED_TRACE(k);
            SCOPED_TRACE(depth);
            const size_t size = 2;
            std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);  // exactly sized for ASan
            PACKET_WRITER f{};
            ASSERT_TRUE(PACKET_WRITER_init_static(&f, bytes.get(), size, 0));
            for (int i = 0; i < depth; ++i) ASSERT_TRUE(PACKET_WRITER_open(&f));
            // Fills both bytes, so there is no room for a field of any width.
            ASSERT_TRUE(PACKET_WRITER_put_int(&f, 0x4142, 2));
            EXPECT_FALSE(PACKET_WRITER_open_len(&f, k));
            // At the greater depth, sub-packets without a field are open below. The close must
            // still fail, and not quietly close one of those in place of the one that found no
            // room.
            EXPECT_FALSE(PACKET_WRITER_close(&f));
            EXPECT_FALSE(PACKET_WRITER_patch_lengths(&f));
            EXPECT_EQ(0x41, bytes[0]);
            EXPECT_EQ(0x42, bytes[1]);
            PACKET_WRITER_discard(&f);
        }
    }
}

// Sub-packets nested across the boundary between the inline records and
// allocated ones, with 1-3 byte fields, each field the last bytes of an
// exactly sized buffer when it opens: every depth closes to the same bytes
// in a fixed, a growable and a counting writer, and one byte less fails.
TEST_F(PacketTest, NestsAcrossTheInlineDepthCloseAlike) {
    for (int depth = 1; depth <= PACKET_WRITER_INLINE_SUBS + 2; ++depth) {
        SCOPED_TRACE(depth);
        Bytes want;
        // The expected bytes are all the fields from the outermost inwards and then the single
        // content byte.
        for (int d = 0; d < depth; ++d) encode_be_for_nest(want, depth, d);
        want.push_back(0x5A);
        // The same calls serve all four writers. The widths d % 3 + 1 have to stay the ones
        // encode_be_for_nest uses, or the expected bytes no longer match.
        auto write = [&](PACKET_WRITER *x) {
            for (int d = 0; d < depth; ++d)
                if (!PACKET_WRITER_open_len(x, d % 3 + 1)) return false;
            if (!PACKET_WRITER_put_int(x, 0x5A, 1)) return false;
            for (int d = 0; d < depth; ++d)
                if (!PACKET_WRITER_close(x)) return false;
            return PACKET_WRITER_complete(x) != 0;
        };
        std::unique_ptr<unsigned char[]> exact(new unsigned char[want.size()]);  // exactly sized for ASan
        PACKET_WRITER f{};
        ASSERT_TRUE(PACKET_WRITER_init_static(&f, exact.get(), want.size(), 0));
        EXPECT_TRUE(write(&f));
        EXPECT_EQ(want, Bytes(exact.get(), exact.get() + want.size()));
        PACKET_WRITER_discard(&f);

        PACKET_WRITER g{};
        BUF_MEM *gb = BUF_MEM_create();
        ASSERT_TRUE(PACKET_WRITER_init_buffer(&g, gb));
        EXPECT_TRUE(write(&g));
        EXPECT_EQ(want, Bytes(gb->data, gb->data + want.size()));
        PACKET_WRITER_discard(&g);
        BUF_MEM_destroy(gb);

        PACKET_WRITER c{};
        size_t total = 0;
        ASSERT_TRUE(PACKET_WRITER_init_counting(&c, 0));
        EXPECT_TRUE(write(&c));
        EXPECT_TRUE(PACKET_WRITER_total_written(&c, &total));
        EXPECT_EQ(want.size(), total);
        PACKET_WRITER_discard(&c);

        PACKET_WRITER s{};
        // Uses the same block again but admits one byte less, so the calls must fail somewhere
        // before completion.
        ASSERT_TRUE(PACKET_WRITER_init_static(&s, exact.get(), want.size() - 1, 0));
        EXPECT_FALSE(write(&s));
        PACKET_WRITER_discard(&s);
    }
}

// The longest contents each 1-3 byte field holds close (inline or not), and
// one byte more fails, leaving the sub-packet open.
TEST_F(PacketTest, LengthsAtEachFieldsLimit) {
    for (size_t k = 1; k <= 3; ++k) {
        for (int depth : {0, PACKET_WRITER_INLINE_SUBS}) {
            SCOPED_TRACE(k);
            SCOPED_TRACE(depth);
            // 255, 65535 and 16777215 for fields of 1, 2 and 3 bytes.
            const size_t most = (size_t{1} << (8 * k)) - 1;
            // A fresh buffer of zeros, so the field's bytes show what the
            // close wrote.
            BUF_MEM_destroy(buf);
            // Room for both runs of contents, most and most + 1, and for two fields of at most
            // three bytes. Growing beforehand means the cleared bytes are the ones the writer
            // later uses.
            ASSERT_NE(0u, BUF_MEM_grow(new_buf(), 2 * most + 64));
            std::memset(buf->data, 0, 2 * most + 64);
            ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, buf));
            for (int i = 0; i < depth; ++i) ASSERT_TRUE(PACKET_WRITER_open(&w));
            ASSERT_TRUE(PACKET_WRITER_open_len(&w, k));
            ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0xC3, most));
            ASSERT_TRUE(PACKET_WRITER_close(&w));
            // The sub-packets opened first have no length field and write nothing, so the field is
            // at the very start of the buffer at either depth.
            const unsigned char *field = reinterpret_cast<unsigned char *>(buf->data);
            for (size_t i = 0; i < k; ++i) EXPECT_EQ(0xFF, field[i]);
            ASSERT_TRUE(PACKET_WRITER_open_len(&w, k));
            ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0xC3, most + 1));
            EXPECT_FALSE(PACKET_WRITER_close(&w));
            size_t len = 0;
            ASSERT_TRUE(PACKET_WRITER_sub_length(&w, &len));  // still open
            // The refused contents are still counted, so the caller can see by how much the field
            // was exceeded.
            EXPECT_EQ(most + 1, len);
            PACKET_WRITER_discard(&w);
        }
    }
}

TEST_F(PacketTest, PatchLengthsFillsOpenFields) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer_len(&w, new_buf(), 2));
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 1));
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "ab", 2));
    ASSERT_TRUE(PACKET_WRITER_patch_lengths(&w));
    // The outer length 3 covers the inner field and "ab", and the inner length is 2. Both are
    // filled in although neither level has been closed.
    EXPECT_EQ((Bytes{0x00, 0x03, 0x02, 'a', 'b'}), forward_result());
    ASSERT_TRUE(PACKET_WRITER_put_bytes(&w, "c", 1));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    // Patching does not end the packet: after one more byte the close and the completion write the
    // new lengths, 4 and 3, over the patched ones.
    EXPECT_EQ((Bytes{0x00, 0x04, 0x03, 'a', 'b', 'c'}), forward_result());
}

// The same calls on a buffered and a counting writer give the same totals
// and results.
TEST_F(PacketTest, CountingWriterAgreesWithBufferedOne) {
    // The order matters, because each step works on the state left by the earlier ones. An open
    // sub-packet gets a vlint, nested bytes and a refused integer, an empty one inside it is
    // dropped, and the last is too long to close.
    const std::function<int(PACKET_WRITER *)> steps[] = {
        [](PACKET_WRITER *x) { return PACKET_WRITER_put_int(x, 0x0303, 2); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_open_len(x, 3); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_put_fill(x, 0x11, 40); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_put_vlint(x, 70000); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_put_sub_bytes(x, "abc", 3, 1); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_put_int(x, 0x1FF, 1); },  // fails in both
        [](PACKET_WRITER *x) { return PACKET_WRITER_open_len(x, 2); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_set_sub_flags(x, PACKET_WRITER_SUB_DROP_IF_EMPTY); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_close(x); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_close(x); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_open_len(x, 1); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_put_fill(x, 0, 300); },
        [](PACKET_WRITER *x) { return PACKET_WRITER_close(x); },  // too long: fails in both
    };
    // The steps reach 356 bytes with the one put before them, so none of them fails for lack of
    // room, which a counting writer without a limit would not notice.
    unsigned char fixed[512];
    PACKET_WRITER c{};
    ASSERT_TRUE(PACKET_WRITER_init_static(&w, fixed, sizeof(fixed), 0));
    ASSERT_TRUE(PACKET_WRITER_init_counting(&c, 0));
    EXPECT_TRUE(PACKET_WRITER_is_counting_only(&c));
    EXPECT_FALSE(PACKET_WRITER_is_counting_only(&w));
    EXPECT_EQ(nullptr, PACKET_WRITER_cursor(&c));
    // Starts as a valid address, so the null below shows that the counting writer set it: there is
    // no memory to hand out.
    unsigned char *p = &fixed[0];
    ASSERT_TRUE(PACKET_WRITER_alloc(&c, 1, &p));
    EXPECT_EQ(nullptr, p);
    // Matches the single byte just allocated in the counting writer, so that both totals start
    // level.
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0, 1));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Results are compared before the totals, so a step that fails in one writer alone is
        // reported as such, with its index from the trace.
        EXPECT_EQ(steps[i](&w), steps[i](&c));
        size_t a = 0, b = 0;
        PACKET_WRITER_total_written(&w, &a);
        PACKET_WRITER_total_written(&c, &b);
        EXPECT_EQ(a, b);
    }
    PACKET_WRITER_discard(&c);

    // End-first counting matches end-first buffered.
    unsigned char der[600];
    PACKET_WRITER d{}, dc{};
    ASSERT_TRUE(PACKET_WRITER_init_der(&d, der, sizeof(der)));
    ASSERT_TRUE(PACKET_WRITER_init_der_counting(&dc));
    for (PACKET_WRITER *x : {&d, &dc}) {
        ASSERT_TRUE(PACKET_WRITER_open(x));
        ASSERT_TRUE(PACKET_WRITER_put_fill(x, 1, 300));
        ASSERT_TRUE(PACKET_WRITER_close(x));
        ASSERT_TRUE(PACKET_WRITER_complete(x));
    }
    EXPECT_EQ(d.written, dc.written);
    // 300 content bytes and the three length bytes 82 01 2C. The outermost level adds nothing.
    EXPECT_EQ(303u, dc.written);
}

// The outermost record and the first nested ones live in the writer; a
// record past them is allocated, and a failed allocation leaves the writer
// discardable (records inside it and allocated ones alike).
TEST_F(PacketTest, FailedRecordAllocationLeavesTheWriterDiscardable) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 7, 1));  // the buffer is in place: only records are allocated now
    sim_fail_pool_allocs_after(0);
    // Starts at 1 because the outermost record already takes one of the inline places.
    for (int depth = 1; depth < PACKET_WRITER_INLINE_SUBS; ++depth) ASSERT_TRUE(PACKET_WRITER_open(&w)) << depth;
    EXPECT_FALSE(PACKET_WRITER_open(&w));
    // Bytes in a sub-packet need that record too.
    EXPECT_FALSE(PACKET_WRITER_put_sub_bytes(&w, "ab", 2, 1));
    // The failed calls have added nothing, neither a length field nor the two bytes.
    EXPECT_EQ(1u, written());
    sim_fail_pool_allocs_after(-1);
    ERR_clear_queue();
    // The writer goes on working once memory is available. Two records are opened and one closed,
    // so the discard meets an allocated record that is still open together with the inline ones.
    ASSERT_TRUE(PACKET_WRITER_open(&w));
    ASSERT_TRUE(PACKET_WRITER_open(&w));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    PACKET_WRITER_discard(&w);
    EXPECT_EQ(nullptr, w.sub);

    // Opened and closed past the inline depth, the records come back to the
    // writer and the lengths are right at every depth.
    BUF_MEM_destroy(buf);
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    for (int depth = 0; depth < PACKET_WRITER_INLINE_SUBS + 3; ++depth) ASSERT_TRUE(PACKET_WRITER_open_len(&w, 1));
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0xAB, 1));
    for (int depth = 0; depth < PACKET_WRITER_INLINE_SUBS + 3; ++depth) ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    const auto *d = reinterpret_cast<const unsigned char *>(buf->data);
    // With N one-byte fields, field i covers the N - 1 - i fields inside it and the content byte,
    // that is N - i. The outermost therefore reads N and the innermost 1.
    for (int i = 0; i < PACKET_WRITER_INLINE_SUBS + 3; ++i) EXPECT_EQ(PACKET_WRITER_INLINE_SUBS + 3 - i, d[i]) << i;
    EXPECT_EQ(0xAB, d[PACKET_WRITER_INLINE_SUBS + 3]);

    // The outermost record needs no memory.
    PACKET_WRITER w2{};
    // Allocation would fail at once, so success shows that the initialisation uses the record
    // inside the writer.
    sim_fail_pool_allocs_after(0);
    EXPECT_TRUE(PACKET_WRITER_init_counting(&w2, 0));
    sim_fail_pool_allocs_after(-1);
    ERR_clear_queue();
    PACKET_WRITER_discard(&w2);
    EXPECT_EQ(nullptr, w2.sub);
}

// A ClientHello-shaped message written with nested prefixes and read back.
TEST_F(PacketTest, NestedMessageRoundTrip) {
    ASSERT_TRUE(PACKET_WRITER_init_buffer(&w, new_buf()));
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 1, 1));  // handshake type
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 3));
    ASSERT_TRUE(PACKET_WRITER_put_int(&w, 0x0303, 2));
    ASSERT_TRUE(PACKET_WRITER_put_fill(&w, 0xAA, 32));
    ASSERT_TRUE(PACKET_WRITER_put_sub_bytes(&w, "sess", 4, 1));
    ASSERT_TRUE(PACKET_WRITER_open_len(&w, 2));  // extensions
    // Contents of 0, 10 and 20 bytes. With four bytes of type and length each, the extensions come
    // to 42, and the body to 2 + 32 + 5 + 2 + 42 = 83.
    for (unsigned t = 0; t < 3; ++t) {
        ASSERT_TRUE(PACKET_WRITER_put_int(&w, t, 2));
        ASSERT_TRUE(PACKET_WRITER_open_len(&w, 2));
        ASSERT_TRUE(PACKET_WRITER_put_fill(&w, static_cast<int>(t), t * 10));
        ASSERT_TRUE(PACKET_WRITER_close(&w));
    }
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_close(&w));
    ASSERT_TRUE(PACKET_WRITER_complete(&w));
    Bytes msg = forward_result();

    PACKET_READER r, body, sess, exts, ext;
    unsigned int type = 0, version = 0;
    ASSERT_TRUE(PACKET_READER_init(&r, msg.data(), msg.size()));
    ASSERT_TRUE(PACKET_READER_get_u8(&r, &type));
    EXPECT_EQ(1u, type);
    // This form demands that the length covers the whole rest of the input, which is how trailing
    // bytes after the message would be noticed. The get forms further down leave what follows for
    // the next read.
    ASSERT_TRUE(PACKET_READER_as_prefixed_3(&r, &body));
    EXPECT_EQ(0u, PACKET_READER_remaining(&r));
    ASSERT_TRUE(PACKET_READER_get_be16(&body, &version));
    EXPECT_EQ(0x0303u, version);
    // Steps over the 32 filler bytes without looking at them.
    ASSERT_TRUE(PACKET_READER_forward(&body, 32));
    ASSERT_TRUE(PACKET_READER_get_prefixed_1(&body, &sess));
    EXPECT_TRUE(PACKET_READER_equal(&sess, "sess", 4));
    EXPECT_FALSE(PACKET_READER_equal(&sess, "sesx", 4));
    EXPECT_FALSE(PACKET_READER_equal(&sess, "ses", 3));
    // The extensions are the last part of the body, so their length has to use up all of it.
    ASSERT_TRUE(PACKET_READER_as_prefixed_2(&body, &exts));
    for (unsigned t = 0; t < 3; ++t) {
        unsigned int et = 99;
        ASSERT_TRUE(PACKET_READER_get_be16(&exts, &et));
        EXPECT_EQ(t, et);
        ASSERT_TRUE(PACKET_READER_get_prefixed_2(&exts, &ext));
        EXPECT_EQ(t * 10, PACKET_READER_remaining(&ext));
        const unsigned char *p = nullptr;
        ASSERT_TRUE(PACKET_READER_get_bytes(&ext, &p, t * 10));
        // The first extension is empty, so it has no last byte to look at.
        if (t > 0) {
            EXPECT_EQ(t, p[t * 10 - 1]);
        }
    }
    EXPECT_EQ(0u, PACKET_READER_remaining(&exts));
}

// Random nests of sub-packets, deeper than the records the writer keeps
// inline, with length fields of 0 to 4 bytes, integers of 1 to 8 bytes and
// byte runs, against a plain recursive encoder: every forward writer gives
// its bytes; a fixed buffer or a limit one byte short fails, as does a
// length too large for its field.
struct RandomNest {
    size_t k = 0;  // length field bytes, 0 for none
    // An integer uses value and size, the byte runs use bytes, and kind 2 also takes the width of
    // its field from size, as size % 4 + 1. The encoder and write_nest must agree on that formula.
    struct Item {
        int kind;  // 0: integer, 1: bytes, 2: bytes in a sub-packet, 3: a nest
        uint64_t value;
        size_t size;
        Bytes bytes;
    };
    std::vector<Item> items;
    // The nests belonging to the items of kind 3, in the same order: the first such item means
    // kids[0]. Whoever walks the items keeps a counter of its own for this. A vector of the type
    // still being defined is allowed since C++17.
    std::vector<RandomNest> kids;
};

RandomNest random_nest(std::mt19937 &rng, int depth) {
    RandomNest n;
    n.k = rng() % 5;
    size_t count = rng() % 5;
    for (size_t i = 0; i < count; ++i) {
        RandomNest::Item it{};
        // About a third of the items become nests until depth 13, where the recursion is cut off.
        it.kind = depth < 13 && rng() % 3 == 0 ? 3 : static_cast<int>(rng() % 3);
        it.size = 1 + rng() % 8;
        // The shift keeps as many bits as size has bytes, so the integer itself never overflows:
        // size 1 shifts by 56 and leaves at most 255, size 8 shifts by 0.
        it.value = (static_cast<uint64_t>(rng()) << 32 | rng()) >> (64 - 8 * it.size);
        // One run in three may have up to 299 bytes. These make some lengths too large for a
        // one-byte field, which the test needs.
        it.bytes.resize(rng() % 3 == 0 ? rng() % 300 : rng() % 40);
        for (auto &b : it.bytes) b = static_cast<uint8_t>(rng());
        // Added in the same pass as its item, which keeps kids in the order of the items.
        if (it.kind == 3) n.kids.push_back(random_nest(rng, depth + 1));
        n.items.push_back(std::move(it));
    }
    return n;
}

void encode_be(Bytes &out, uint64_t v, size_t k) {
    // Highest byte first; for a width of 0 nothing is written, which serves nests without a length
    // field.
    for (size_t i = k; i > 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * (i - 1))));
}

// The plain encoder; false when a length does not fit its field.
bool encode_nest(const RandomNest &n, Bytes &out) {
    // The contents are built apart, because their length has to stand in front of them.
    Bytes body;
    size_t kid = 0;
    for (const auto &it : n.items) {
        if (it.kind == 0) {
            encode_be(body, it.value, it.size);
        } else if (it.kind == 1) {
            body.insert(body.end(), it.bytes.begin(), it.bytes.end());
        } else if (it.kind == 2) {
            // What remains after shifting out the field's bits must be zero: 300 in a one-byte
            // field leaves 300 >> 8 = 1 and is refused.
            if (it.bytes.size() >> (8 * (it.size % 4 + 1)) != 0) return false;
            encode_be(body, it.bytes.size(), it.size % 4 + 1);
            body.insert(body.end(), it.bytes.begin(), it.bytes.end());
        } else if (!encode_nest(n.kids[kid++], body)) {
            return false;
        }
    }
    // The bound on n.k keeps the shift below 64 bits, where it would be undefined.
    if (n.k > 0 && n.k < 8 && (body.size() >> (8 * n.k)) != 0) return false;
    encode_be(out, body.size(), n.k);
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

bool write_nest(PACKET_WRITER *w, const RandomNest &n) {
    // A nest without a length field is opened by a call of its own, since a field width of 0 is
    // how random_nest marks it.
    if (!(n.k ? PACKET_WRITER_open_len(w, n.k) : PACKET_WRITER_open(w))) return false;
    size_t kid = 0;
    for (const auto &it : n.items) {
        bool ok = it.kind == 0   ? PACKET_WRITER_put_int(w, it.value, it.size) != 0
                  : it.kind == 1 ? PACKET_WRITER_put_bytes(w, it.bytes.data(), it.bytes.size()) != 0
                  : it.kind == 2 ? PACKET_WRITER_put_sub_bytes(w, it.bytes.data(), it.bytes.size(), it.size % 4 + 1) != 0
                                 : write_nest(w, n.kids[kid++]);
        // Returns with the nests still open, so after a failure the caller has to discard the
        // writer.
        if (!ok) return false;
    }
    // A length too large for its field comes to light at this close, after all the contents were
    // written.
    return PACKET_WRITER_close(w) != 0;
}

TEST_F(PacketTest, RandomNestsMatchAPlainEncoder) {
    // The fixed seed gives the same nests on each run, so a round number from a failure can be
    // repeated.
    std::mt19937 rng(18);
    int overflows = 0;
    for (int round = 0; round < 300; ++round) {
        RandomNest n = random_nest(rng, 0);
        Bytes want;
        bool fits = encode_nest(n, want);
        overflows += fits ? 0 : 1;
        SCOPED_TRACE(round);
        // Growable (grown on the way), fixed of exactly the size, counting.
        {
            PACKET_WRITER g{};
            BUF_MEM *gb = BUF_MEM_create();
            ASSERT_TRUE(PACKET_WRITER_init_buffer(&g, gb));
            bool ok = write_nest(&g, n) && PACKET_WRITER_complete(&g);
            // The writer must fail exactly where the plain encoder finds a length that does not
            // fit, and nowhere else.
            EXPECT_EQ(fits, ok);
            if (fits && ok) {
                EXPECT_EQ(want, Bytes(gb->data, gb->data + want.size()));
            }
            PACKET_WRITER_discard(&g);
            BUF_MEM_destroy(gb);
        }
        // Without an encoding there are no expected bytes for the checks of size below.
        if (!fits) continue;
        // The extra byte lies beyond the limit set below but still inside the buffer. Its 0xEE
        // must survive, which shows that the limit alone holds the writer back.
        std::vector<unsigned char> fixed(want.size() + 1, 0xEE);
        PACKET_WRITER f{};
        ASSERT_TRUE(PACKET_WRITER_init_static(&f, fixed.data(), want.size() + 1, 0));
        ASSERT_TRUE(PACKET_WRITER_set_limit(&f, want.size()));
        EXPECT_TRUE(write_nest(&f, n) && PACKET_WRITER_complete(&f));
        EXPECT_EQ(want, Bytes(fixed.begin(), fixed.begin() + static_cast<long>(want.size())));
        EXPECT_EQ(0xEE, fixed[want.size()]);
        PACKET_WRITER_discard(&f);

        PACKET_WRITER c{};
        size_t total = 0;
        ASSERT_TRUE(PACKET_WRITER_init_counting(&c, 0));
        EXPECT_TRUE(write_nest(&c, n) && PACKET_WRITER_complete(&c));
        EXPECT_TRUE(PACKET_WRITER_total_written(&c, &total));
        EXPECT_EQ(want.size(), total);
        PACKET_WRITER_discard(&c);

        // A result of a single byte would leave a buffer of size 0, which the initialisation
        // refuses by itself.
        if (want.size() > 1) {
            // One byte short, by the buffer's size and by a limit.
            PACKET_WRITER s{};
            ASSERT_TRUE(PACKET_WRITER_init_static(&s, fixed.data(), want.size() - 1, 0));
            EXPECT_FALSE(write_nest(&s, n) && PACKET_WRITER_complete(&s));
            PACKET_WRITER_discard(&s);
            PACKET_WRITER l{};
            BUF_MEM *lb = BUF_MEM_create();
            ASSERT_TRUE(PACKET_WRITER_init_buffer(&l, lb));
            // The buffer could grow, so the failure has to come from the limit.
            ASSERT_TRUE(PACKET_WRITER_set_limit(&l, want.size() - 1));
            EXPECT_FALSE(write_nest(&l, n) && PACKET_WRITER_complete(&l));
            PACKET_WRITER_discard(&l);
            BUF_MEM_destroy(lb);
        }
    }
    // Some nests had a length too large for its field.
    EXPECT_GT(overflows, 0);
    // At least one round fitted, so the comparisons after the skip were really made.
    EXPECT_LT(overflows, 300);
}

TEST_F(PacketTest, ReaderPrefixedForms) {
    const uint8_t exact[] = {0x00, 0x02, 0x41, 0x42};
    const uint8_t extra[] = {0x00, 0x02, 0x41, 0x42, 0x43};
    PACKET_READER r, sub;
    ASSERT_TRUE(PACKET_READER_init(&r, exact, sizeof(exact)));
    ASSERT_TRUE(PACKET_READER_as_prefixed_2(&r, &sub));
    EXPECT_EQ(2u, PACKET_READER_remaining(&sub));
    // The sub-reader points into the same bytes and holds no copy, so they have to outlive it.
    EXPECT_EQ(exact + 2, PACKET_READER_data(&sub));
    EXPECT_EQ(0u, PACKET_READER_remaining(&r));

    ASSERT_TRUE(PACKET_READER_init(&r, extra, sizeof(extra)));
    // Copying the reader saves its position, since the state compared below is just a pointer and
    // a count.
    PACKET_READER before = r;
    EXPECT_FALSE(PACKET_READER_as_prefixed_2(&r, &sub));
    EXPECT_EQ(before.position, r.position);
    EXPECT_EQ(before.remaining, r.remaining);
    // The same input is accepted when bytes may follow; the 0x43 is left over.
    ASSERT_TRUE(PACKET_READER_get_prefixed_2(&r, &sub));
    EXPECT_EQ(1u, PACKET_READER_remaining(&r));

    // QUIC integers: RFC 9000 A.1's two-byte sample and a padded 5.
    const uint8_t vl[] = {0x7B, 0xBD, 0x80, 0x00, 0x00, 0x05};
    uint64_t v = 0;
    ASSERT_TRUE(PACKET_READER_init(&r, vl, sizeof(vl)));
    ASSERT_TRUE(PACKET_READER_peek_vlint(&r, &v));
    EXPECT_EQ(6u, PACKET_READER_remaining(&r));
    ASSERT_TRUE(PACKET_READER_get_vlint(&r, &v));
    // The top bits 01 of 0x7B mean two bytes, and without them 0x3BBD is 15293.
    EXPECT_EQ(15293u, v);
    ASSERT_TRUE(PACKET_READER_get_vlint(&r, &v));
    // A value in more bytes than it needs is accepted: 5 would fit in one and takes four here.
    EXPECT_EQ(5u, v);
    EXPECT_EQ(0u, PACKET_READER_remaining(&r));

    // The largest accepted size is 0x7FFFFFFF. The sizes here are far larger than the array, which
    // does no harm because initialising just records them.
    EXPECT_FALSE(PACKET_READER_init(&r, extra, 0x80000000u));
    EXPECT_TRUE(PACKET_READER_init(&r, extra, 0x7FFFFFFFu));  // never read
}

TEST_F(PacketTest, ReaderCopies) {
    PACKET_READER r;
    // Gives the call an old buffer to release, as it frees what the pointer held before storing
    // the new copy.
    unsigned char *copy = static_cast<unsigned char *>(CRYPTO_alloc(4, __FILE__, __LINE__));
    size_t len = 123;
    ASSERT_TRUE(PACKET_READER_init(&r, nullptr, 0));
    ASSERT_TRUE(PACKET_READER_dup_bytes(&r, &copy, &len));  // frees the old buffer
    // Copying no bytes succeeds, with null and 0 as the result.
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(0u, len);

    const uint8_t text[] = {'a', 'b', 0, 'c'};
    ASSERT_TRUE(PACKET_READER_init(&r, text, sizeof(text)));
    EXPECT_TRUE(PACKET_READER_contains_zero_byte(&r));
    ASSERT_TRUE(PACKET_READER_dup_bytes(&r, &copy, &len));
    ASSERT_EQ(4u, len);
    EXPECT_EQ(0, std::memcmp(copy, text, 4));
    // The pointer still holds the freed address after this, so it must not be passed to a
    // duplicating call again.
    CRYPTO_dealloc(copy, __FILE__, __LINE__);

    char *s = nullptr;
    // Copying does not move the reader, so this starts at the 'a' once more. The string ends at
    // the zero byte, although a byte follows it.
    ASSERT_TRUE(PACKET_READER_dup_string(&r, &s));
    EXPECT_STREQ("ab", s);
    // Passes 'a', 'b' and the zero byte.
    ASSERT_TRUE(PACKET_READER_forward(&r, 3));
    ASSERT_TRUE(PACKET_READER_dup_string(&r, &s));  // frees the previous copy
    EXPECT_STREQ("c", s);
    CRYPTO_dealloc(s, __FILE__, __LINE__);
}

// Every reader step over a short heap buffer fails without reading past its
// end (ASan checks the bound) and leaves the reader unchanged.
TEST_F(PacketTest, ShortBufferIsNeverReadPast) {
    // The first byte makes the short reads fail: as a QUIC integer its top bits 11 ask for eight
    // bytes, more than the at most seven given, and as a length prefix it names 192 or more.
    const Bytes data = {0xC0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    for (size_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        // For n = 0 a block of one byte still gives a valid pointer, while the reader is told
        // there is nothing in it.
        std::unique_ptr<uint8_t[]> heap(new uint8_t[n ? n : 1]);
        if (n) std::memcpy(heap.get(), data.data(), n);
        PACKET_READER r;
        ASSERT_TRUE(PACKET_READER_init(&r, heap.get(), n));
        const PACKET_READER start = r;
        // The lambda refers to r itself, so it compares the state at the time of the call with the
        // copy taken at the start.
        auto unchanged = [&] { return r.position == start.position && r.remaining == start.remaining; };
        unsigned int u = 0;
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        const unsigned char *p = nullptr;
        unsigned char out[16];
        PACKET_READER sub;
        // The peeks succeed as soon as enough bytes are there and must not move the reader, so
        // they are covered by the same check as the failures below.
        EXPECT_EQ(n >= 1, PACKET_READER_peek_u8(&r, &u));
        EXPECT_EQ(n >= 2, PACKET_READER_peek_be16(&r, &u));
        EXPECT_EQ(n >= 3, PACKET_READER_peek_be24(&r, &u32));
        EXPECT_EQ(n >= 4, PACKET_READER_peek_be32(&r, &u32));
        EXPECT_FALSE(PACKET_READER_get_be64(&r, &u64));
        EXPECT_FALSE(PACKET_READER_get_vlint(&r, &u64));  // C0 names 8 bytes
        // One byte more than there is, the smallest request that has to fail.
        EXPECT_FALSE(PACKET_READER_get_bytes(&r, &p, n + 1));
        EXPECT_FALSE(PACKET_READER_copy_bytes(&r, out, n + 1));
        EXPECT_FALSE(PACKET_READER_forward(&r, n + 1));
        EXPECT_FALSE(PACKET_READER_get_sub(&r, &sub, n + 1));
        // The prefixed forms name more bytes (0xC0...) than there are.
        EXPECT_FALSE(PACKET_READER_get_prefixed_1(&r, &sub));
        EXPECT_FALSE(PACKET_READER_get_prefixed_2(&r, &sub));
        EXPECT_FALSE(PACKET_READER_get_prefixed_3(&r, &sub));
        EXPECT_FALSE(PACKET_READER_as_prefixed_1(&r, &sub));
        EXPECT_TRUE(unchanged());
        // Draining byte by byte stops at the end.
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(PACKET_READER_get_u8(&r, &u));
        EXPECT_FALSE(PACKET_READER_get_u8(&r, &u));
        // An emptied reader has no bytes to search.
        EXPECT_FALSE(PACKET_READER_contains_zero_byte(&r));
    }
}

}  // namespace

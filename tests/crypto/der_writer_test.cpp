// The DER writer: single elements, lengths, nested structures written
// backwards, counting totals, and a check of the encodings by an independent
// DER parser (dumpasn1) when it is installed.

#include "dumpasn1.h"
#include "unit_fixture.h"

#include "internal/der_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<uint8_t>;
using Writer = std::function<int(PACKET_WRITER *)>;

// A big number from big-endian bytes (the seam reads native order).
BIGNUM *bn_from_be(Bytes be) {
    // The vector is taken by value, so the reversal changes only this function's copy. The caller
    // owns the returned number and frees it with BN_free.
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) std::reverse(be.begin(), be.end());
    return BN_native2bn(be.data(), static_cast<int>(be.size()), nullptr);
}

class DerWriterTest : public UnitTest {
protected:
    // Runs the writer on an end-first buffer and on a counting writer; both
    // must agree on the result and the total.  Returns the encoding, or
    // nothing when the writer failed.
    bool encode(const Writer &f, Bytes *out) {
        // Large enough for the biggest encoding made here, 70000 content octets plus a few
        // headers. The counting writer gets no buffer and only adds up sizes.
        std::vector<unsigned char> buf(100000);
        PACKET_WRITER w{}, c{};
        EXPECT_TRUE(PACKET_WRITER_init_der(&w, buf.data(), buf.size()));
        EXPECT_TRUE(PACKET_WRITER_init_der_counting(&c));
        // The writer function runs twice, once per packet, so it must produce the same elements on
        // each call. A failing function short-circuits the completion step, yet the totals reached
        // up to that point are still compared below.
        int ok_w = f(&w) && PACKET_WRITER_complete(&w);
        int ok_c = f(&c) && PACKET_WRITER_complete(&c);
        EXPECT_EQ(ok_w, ok_c);
        size_t nw = 0, nc = 0;
        PACKET_WRITER_total_written(&w, &nw);
        PACKET_WRITER_total_written(&c, &nc);
        EXPECT_EQ(nw, nc);
        if (ok_w) {
            // An end-first packet fills the buffer from its end towards its start, so once
            // complete the cursor stands on the first byte of the encoding and the nw bytes from
            // there are the whole of it. On failure *out keeps its earlier content.
            const unsigned char *p = PACKET_WRITER_cursor(&w);
            out->assign(p, p + nw);
        }
        PACKET_WRITER_discard(&w);
        PACKET_WRITER_discard(&c);
        return ok_w;
    }
    // For writers that are expected to succeed. A failure is recorded and gives an empty vector,
    // which is also the correct result of a writer whose only element was dropped; the expectation
    // tells the two apart. Tests of refused input call encode directly.
    Bytes encode_ok(const Writer &f) {
        Bytes out;
        EXPECT_TRUE(encode(f, &out));
        return out;
    }
};

// SEQUENCE { sha256 AlgorithmIdentifier in [0], MGF1-SHA256 in [1],
// saltLength 32 in [2] }: the RSASSA-PSS parameters of RFC 4055 for SHA-256.
const Bytes kSha256Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kMgf1Oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
// The outer length 0x34 is 52: 17 bytes for [0] (2 + 15), 30 for [1] (2 + 28) and 5 for [2] (2 +
// 3).
const Bytes kPssSha256 = {
    0x30, 0x34, 0xA0, 0x0F, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
    0x04, 0x02, 0x01, 0x05, 0x00, 0xA1, 0x1C, 0x30, 0x1A, 0x06, 0x09, 0x2A, 0x86, 0x48,
    0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0xA2, 0x03, 0x02, 0x01, 0x20};

// The NULL is written before the OID because the output grows backwards; in the encoding the OID
// comes first. The OID constant already carries its own tag and length, hence the preencoded call.
// With tag 0 the 15-byte SEQUENCE is wrapped as A0 0F; with -1 it stands bare.
int write_sha256_algid(PACKET_WRITER *w, int tag) {
    return vnr_der_w_seq_open(w, tag) && vnr_der_w_null(w, -1) &&
           vnr_der_w_preencoded(w, -1, kSha256Oid.data(), kSha256Oid.size()) &&
           vnr_der_w_seq_close(w, tag);
}

// Each close repeats the tag of its open, since the context wrapper is finished there. Inside [1]
// the hash identifier (15 bytes) is written before the MGF1 OID (11 bytes), giving a SEQUENCE of
// 26, or 0x1A, bytes.
int write_pss_sha256(PACKET_WRITER *w) {
    // Last element first.
    return vnr_der_w_seq_open(w, -1) && vnr_der_w_uint32(w, 2, 32) && vnr_der_w_seq_open(w, 1) &&
           write_sha256_algid(w, -1) && vnr_der_w_preencoded(w, -1, kMgf1Oid.data(), kMgf1Oid.size()) &&
           vnr_der_w_seq_close(w, 1) && write_sha256_algid(w, 0) && vnr_der_w_seq_close(w, -1);
}

// An empty expect means the writer succeeds and leaves no bytes, not that it fails.
struct Case {
    const char *name;
    Writer write;
    Bytes expect;
};

// Shared by the byte-for-byte test and the independent parser test, so a new case is checked by
// both. A tag of -1 means no context wrapper; a tag n from 0 to 30 adds a constructed one with the
// byte 0xA0 + n, so 30 gives 0xBE. Integers whose top bit is set gain a leading zero to stay
// positive: 128 becomes 00 80.
std::vector<Case> element_cases() {
    return {
        {"uint32 0", [](PACKET_WRITER *w) { return vnr_der_w_uint32(w, -1, 0); }, {0x02, 0x01, 0x00}},
        {"uint32 127", [](PACKET_WRITER *w) { return vnr_der_w_uint32(w, -1, 127); }, {0x02, 0x01, 0x7F}},
        {"uint32 128", [](PACKET_WRITER *w) { return vnr_der_w_uint32(w, -1, 128); }, {0x02, 0x02, 0x00, 0x80}},
        {"uint32 256", [](PACKET_WRITER *w) { return vnr_der_w_uint32(w, -1, 256); }, {0x02, 0x02, 0x01, 0x00}},
        {"uint32 max", [](PACKET_WRITER *w) { return vnr_der_w_uint32(w, -1, 0xFFFFFFFFu); },
         {0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"null", [](PACKET_WRITER *w) { return vnr_der_w_null(w, -1); }, {0x05, 0x00}},
        {"null [0]", [](PACKET_WRITER *w) { return vnr_der_w_null(w, 0); }, {0xA0, 0x02, 0x05, 0x00}},
        {"true", [](PACKET_WRITER *w) { return vnr_der_w_bool(w, -1, 1); }, {0x01, 0x01, 0xFF}},
        {"false", [](PACKET_WRITER *w) { return vnr_der_w_bool(w, -1, 0); }, {0x01, 0x01, 0x00}},
        {"octets uint32 1", [](PACKET_WRITER *w) { return vnr_der_w_octets_uint32(w, -1, 1); },
         {0x04, 0x04, 0x00, 0x00, 0x00, 0x01}},
        {"empty octets [30]", [](PACKET_WRITER *w) { return vnr_der_w_octets(w, 30, nullptr, 0); },
         {0xBE, 0x02, 0x04, 0x00}},
        {"sequence of integer and null",
         [](PACKET_WRITER *w) {
             // The integer is written first and therefore ends up last, after the 05 00 of the
             // NULL.
             return vnr_der_w_seq_open(w, -1) && vnr_der_w_uint32(w, -1, 1) && vnr_der_w_null(w, -1) &&
                    vnr_der_w_seq_close(w, -1);
         },
         {0x30, 0x05, 0x05, 0x00, 0x02, 0x01, 0x01}},
        {"empty sequence",
         [](PACKET_WRITER *w) { return vnr_der_w_seq_open(w, -1) && vnr_der_w_seq_close(w, -1); },
         {0x30, 0x00}},
        {"dropped empty sequence in [1]",
         [](PACKET_WRITER *w) {
             // The flag goes on the sub-packet that is open at that moment, so it has to be set
             // between open and close. The [1] wrapper must disappear along with the empty
             // SEQUENCE.
             return vnr_der_w_seq_open(w, 1) &&
                    PACKET_WRITER_set_sub_flags(w, PACKET_WRITER_SUB_DROP_IF_EMPTY) &&
                    vnr_der_w_seq_close(w, 1);
         },
         {}},
        {"dropped optional inside a sequence",
         [](PACKET_WRITER *w) {
             // Only the inner, flagged sequence vanishes; the outer one keeps the three bytes of
             // the boolean and has length 3.
             return vnr_der_w_seq_open(w, -1) && vnr_der_w_seq_open(w, 3) &&
                    PACKET_WRITER_set_sub_flags(w, PACKET_WRITER_SUB_DROP_IF_EMPTY) &&
                    vnr_der_w_seq_close(w, 3) && vnr_der_w_bool(w, -1, 1) && vnr_der_w_seq_close(w, -1);
         },
         {0x30, 0x03, 0x01, 0x01, 0xFF}},
        {"RSASSA-PSS SHA-256 parameters", write_pss_sha256, kPssSha256},
    };
}

TEST_F(DerWriterTest, ElementsAndStructures) {
    for (const Case &c : element_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expect, encode_ok(c.write));
    }
}

// Contents above 127 bytes need the long length form: 200 is 81 C8, making 1 + 2 + 200 = 203 bytes
// in all.
TEST_F(DerWriterTest, LongLengths) {
    Bytes content(200, 0x11);
    Bytes out = encode_ok([&](PACKET_WRITER *w) {
        return vnr_der_w_seq_open(w, -1) && vnr_der_w_preencoded(w, -1, content.data(), content.size()) &&
               vnr_der_w_seq_close(w, -1);
    });
    ASSERT_EQ(203u, out.size());
    EXPECT_EQ((Bytes{0x30, 0x81, 0xC8, 0x11}), Bytes(out.begin(), out.begin() + 4));

    // 70000 is 0x11170, so the length takes three octets after the 0x83.
    Bytes big(70000, 0x22);
    out = encode_ok([&](PACKET_WRITER *w) { return vnr_der_w_octets(w, -1, big.data(), big.size()); });
    EXPECT_EQ((Bytes{0x04, 0x83, 0x01, 0x11, 0x70, 0x22}), Bytes(out.begin(), out.begin() + 6));
}

// Tag 31 is refused because the single-byte tag form ends at 30. Going through encode also checks
// that the counting writer refuses the same input.
TEST_F(DerWriterTest, Failures) {
    Bytes out;
    EXPECT_FALSE(encode([](PACKET_WRITER *w) { return vnr_der_w_null(w, 31); }, &out));
    EXPECT_FALSE(encode([](PACKET_WRITER *w) { return vnr_der_w_seq_open(w, 31); }, &out));
    EXPECT_FALSE(encode([](PACKET_WRITER *w) { return vnr_der_w_bignum(w, -1, nullptr); }, &out));
    // Two's complement -1; both bytes are equal, so host byte order does not matter.
    const uint8_t minus_one[] = {0xFF, 0xFF};
    BIGNUM *neg = BN_signed_native2bn(minus_one, 2, nullptr);
    ASSERT_NE(nullptr, neg);
    ASSERT_TRUE(BN_is_negative(neg));
    EXPECT_FALSE(encode([&](PACKET_WRITER *w) { return vnr_der_w_bignum(w, -1, neg); }, &out));
    BN_free(neg);

    // A full buffer: every element fails cleanly.
    unsigned char small[3];
    // Driven directly rather than through encode: a counting writer has no buffer to run out of,
    // so the two results would differ.
    PACKET_WRITER w{};
    ASSERT_TRUE(PACKET_WRITER_init_der(&w, small, sizeof(small)));
    EXPECT_FALSE(vnr_der_w_uint32(&w, -1, 256));  // needs 4 bytes
    PACKET_WRITER_discard(&w);
}

TEST_F(DerWriterTest, BigNumbers) {
    BIGNUM *zero = bn_from_be({0x00});
    BIGNUM *small = bn_from_be({0x7F, 0x01});
    Bytes high(256, 0x00);
    high[0] = 0x80;
    high[255] = 0x01;
    BIGNUM *big = bn_from_be(high);
    ASSERT_TRUE(zero && small && big);

    EXPECT_EQ((Bytes{0x02, 0x01, 0x00}), encode_ok([&](PACKET_WRITER *w) { return vnr_der_w_bignum(w, -1, zero); }));
    EXPECT_EQ((Bytes{0x02, 0x02, 0x7F, 0x01}),
              encode_ok([&](PACKET_WRITER *w) { return vnr_der_w_bignum(w, -1, small); }));
    // The top bit is set, so the content is 257 (0x0101) bytes with the leading zero. The INTEGER
    // header adds 4, giving 261 (0x0105) inside [5], whose own header is another 4.
    Bytes out = encode_ok([&](PACKET_WRITER *w) { return vnr_der_w_bignum(w, 5, big); });
    ASSERT_EQ(4u + 4 + 1 + 256, out.size());
    EXPECT_EQ((Bytes{0xA5, 0x82, 0x01, 0x05, 0x02, 0x82, 0x01, 0x01, 0x00, 0x80}),
              Bytes(out.begin(), out.begin() + 10));
    EXPECT_EQ(0x01, out.back());

    // The top byte reported for each position within a 32-bit word.
    for (size_t len = 1; len <= 8; ++len) {
        SCOPED_TRACE(len);
        Bytes be(len, 0x01);
        be[0] = 0x90;
        BIGNUM *n = bn_from_be(be);
        ASSERT_NE(nullptr, n);
        Bytes enc = encode_ok([&](PACKET_WRITER *w) { return vnr_der_w_bignum(w, -1, n); });
        // Tag, length and the zero pad that 0x90 calls for, then the len bytes of the number; for
        // len 8 that is 11 bytes.
        ASSERT_EQ(len + 3, enc.size());
        EXPECT_EQ(0x00, enc[2]);
        EXPECT_EQ(0x90, enc[3]);
        BN_free(n);
    }
    BN_free(zero);
    BN_free(small);
    BN_free(big);
}

// An independent DER parser accepts every encoding and rejects a known-bad
// one, so a check that passes means something.
TEST_F(DerWriterTest, IndependentParserAcceptsTheEncodings) {
    if (!have_dumpasn1()) GTEST_SKIP() << "dumpasn1 is not installed";
    const Dumpasn1 checker;
    auto parse_ok = [&](const Bytes &der) { return checker.accepts(der); };
    EXPECT_FALSE(parse_ok({0x30, 0x81, 0x05, 0x05, 0x00, 0x02, 0x01, 0x01}));  // non-minimal length
    EXPECT_FALSE(parse_ok({0x02, 0x02, 0x00, 0x01}));                          // non-minimal integer

    for (const Case &c : element_cases()) {
        // A dropped element leaves nothing to parse.
        if (c.expect.empty()) continue;
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parse_ok(encode_ok(c.write)));
    }
    Bytes big(70000, 0x22);
    EXPECT_TRUE(parse_ok(encode_ok([&](PACKET_WRITER *w) {
        // Long-form lengths nested at three levels: the octet string, its [7] wrapper and the
        // outer sequence. The integer is written last, so it leads the content, as 02 05 00 80 00
        // 00 00.
        return vnr_der_w_seq_open(w, -1) && vnr_der_w_octets(w, 7, big.data(), big.size()) &&
               vnr_der_w_uint32(w, -1, 0x80000000u) && vnr_der_w_seq_close(w, -1);
    })));
}

}  // namespace

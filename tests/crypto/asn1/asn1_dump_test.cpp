// The DER structure dump, tag names, and the hexadecimal printing of
// buffers and big numbers.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/err.h"
#include "internal/asn1_string.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Every test builds its input by hand, prints into a memory transport and compares what drain()
// takes back out. Mostly the whole text is compared, so column widths and trailing spaces in the
// expected strings count as much as the values.
class Asn1DumpTest : public QueueCheckedTest {
protected:
    // The text is the result and the status of the dump goes out through ret, which may be null.
    // The text is collected whatever the status, so a dump that stops halfway can still be checked
    // for the lines it wrote before the failure.
    std::string dump(const Bytes &der, int indent = 0, int mode = 0, int *ret = nullptr) {
        BIO *b = BIO_new(BIO_mem_method());
        const int r = ASN1_dump_structure(b, der.data(), static_cast<long>(der.size()), indent, mode);
        if (ret) *ret = r;
        std::string out = drain(b);
        BIO_free(b);
        return out;
    }
};

// Each line shows offset, depth, header length, content length and form. In 30 03 02 01 05 the
// SEQUENCE is at offset 0 with hl=2 and l=3, and its INTEGER starts at offset 2, depth 1. Bad
// contents such as the padded INTEGER 00 01 are marked in the text but still return 1; broken
// framing returns 0.
TEST_F(Asn1DumpTest, Lines) {
    struct Case {
        Bytes der;
        // Extra spaces before the tag name grow with depth: with indent 1 the line at depth 0 is
        // unchanged and the one at depth 1 moves by one space.
        int indent;
        int mode;
        // 1 is a complete dump, 0 a failure. 2 comes from an end-of-contents pair at top level,
        // which ends the dump: in 00 00 05 00 the NULL behind the pair is not printed.
        int ret;
        // A constructed value that is too long prints its own line first, then the bytes really
        // left (30 05 02 01 leaves 2). A primitive one, such as 04 05 01, gives only the encoding
        // error.
        std::string text;
    } cases[] = {
        {{0x30, 0x03, 0x02, 0x01, 0x05}, 0, 0, 1,
         "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
         "    2:d=1  hl=2 l=   1 prim: INTEGER           :05\n"},
        {{0x30, 0x03, 0x02, 0x01, 0x05}, 1, 0, 1,
         "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
         "    2:d=1  hl=2 l=   1 prim:  INTEGER           :05\n"},
        {{0x02, 0x01, 0xFF}, 0, 0, 1, "    0:d=0  hl=2 l=   1 prim: INTEGER           :-01\n"},
        {{0x02, 0x02, 0x00, 0x01}, 0, 0, 1, "    0:d=0  hl=2 l=   2 prim: INTEGER           :BAD INTEGER:[0001]\n"},
        {{0x04, 0x02, 'h', 'i'}, 0, 0, 1, "    0:d=0  hl=2 l=   2 prim: OCTET STRING      :hi\n"},
        {{0x04, 0x02, 0x00, 0x01}, 0, 0, 1, "    0:d=0  hl=2 l=   2 prim: OCTET STRING      [HEX DUMP]:0001\n"},
        {{0x01, 0x02, 0x01, 0x02}, 0, 0, 1, "    0:d=0  hl=2 l=   2 prim: BOOLEAN           :BAD BOOLEAN:1:[0102]\n"},
        {{0x01, 0x01, 0xFF}, 0, 0, 1, "    0:d=0  hl=2 l=   1 prim: BOOLEAN           :255\n"},
        {{0x80, 0x01, 0x00}, 0, 0, 1, "    0:d=0  hl=2 l=   1 prim: cont [ 0 ]        \n"},
        {{0x06, 0x03, 0x55, 0x04, 0x03}, 0, 0, 1, "    0:d=0  hl=2 l=   3 prim: OBJECT            :commonName\n"},
        {{0x0C, 0x02, 'o', 'k'}, 0, 0, 1, "    0:d=0  hl=2 l=   2 prim: UTF8STRING        :ok\n"},
        {{0x05, 0x00}, 0, 0, 1, "    0:d=0  hl=2 l=   0 prim: NULL              \n"},
        {{0x30, 0x05, 0x02, 0x01}, 0, 0, 0,
         "    0:d=0  hl=2 l=   5 cons: SEQUENCE          \nlength is greater than 2\n"},
        {{0x30, 0x80, 0x05, 0x00, 0x00, 0x00}, 0, 0, 1,
         "    0:d=0  hl=2 l=inf  cons: SEQUENCE          \n"
         "    2:d=1  hl=2 l=   0 prim: NULL              \n"
         "    4:d=1  hl=2 l=   0 prim: EOC               \n"},
        {{0x00, 0x00, 0x05, 0x00}, 0, 0, 2, "    0:d=0  hl=2 l=   0 prim: EOC               \n"},
        {{0xDF, 0x81, 0x00, 0x00}, 0, 0, 1, "    0:d=0  hl=4 l=   0 prim: priv [ 128 ]      \n"},
        {{0x1F, 0x1F, 0x00}, 0, 0, 1, "    0:d=0  hl=3 l=   0 prim: <ASN1 31>         \n"},
        {{0x30, 0x03, 0x02}, 0, 0, 0,
         "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \nlength is greater than 1\n"},
        {{0x02, 0x85, 0x01}, 0, 0, 0, "Error in encoding\n"},
        {{0x04, 0x05, 0x01}, 0, 0, 0, "Error in encoding\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // -1 is none of the expected results, so a status that was never stored cannot pass.
        int r = -1;
        EXPECT_EQ(c.text, dump(c.der, c.indent, c.mode, &r));
        EXPECT_EQ(c.ret, r);
    }
}

// Mode 0 prints unprintable octets inline as [HEX DUMP]:0001. Here -1 moves the contents to a
// separate dump block, and a positive mode also caps how many bytes that block shows.
TEST_F(Asn1DumpTest, HexDumpModes) {
    const Bytes os = {0x04, 0x02, 0x00, 0x01};
    std::string out = dump(os, 0, -1);
    // Position 0 means the output begins with this line. The newline straight after the padded
    // name shows that no inline value was printed.
    EXPECT_EQ(0u, out.find("    0:d=0  hl=2 l=   2 prim: OCTET STRING      \n"));
    EXPECT_NE(std::string::npos, out.find("      0000 - 00 01"));
    const Bytes other = {0x09, 0x03, 0x01, 0x02, 0x03};
    out = dump(other, 0, 2);
    EXPECT_NE(std::string::npos, out.find("0000 - 01 02 "));
    // The cap of 2 must drop the third byte, 03. The header line cannot match by accident, since
    // it pads the length with spaces ("l=   3").
    EXPECT_EQ(std::string::npos, out.find("03"));
}

// 129 SEQUENCEs of indefinite length are opened and then closed by as many end-of-contents pairs.
// The encoding is complete, 4 * 129 = 516 bytes, so nesting is the only ground for refusing it.
TEST_F(Asn1DumpTest, RecursionDepth) {
    Bytes der;
    for (int i = 0; i < 129; i++) {
        der.push_back(0x30);
        der.push_back(0x80);
    }
    for (int i = 0; i < 129; i++) {
        der.push_back(0x00);
        der.push_back(0x00);
    }
    int r = -1;
    const std::string out = dump(der, 0, 0, &r);
    EXPECT_EQ(0, r);
    EXPECT_NE(std::string::npos, out.find("BAD RECURSION DEPTH\n"));
}

// 258 is 256 + 2 and 266 is 256 + 10, and they get the names of tags 2 and 10. Numbers outside 0
// to 30 give "(unknown)", while 11 is in range without a name of its own and gives its number. The
// dump prints tag 31 as "<ASN1 31>", so it does not show this function's answer there.
TEST_F(Asn1DumpTest, TagNames) {
    EXPECT_STREQ("INTEGER", ASN1_tag_name(258));
    EXPECT_STREQ("ENUMERATED", ASN1_tag_name(266));
    EXPECT_STREQ("(unknown)", ASN1_tag_name(31));
    EXPECT_STREQ("(unknown)", ASN1_tag_name(-1));
    EXPECT_STREQ("BMPSTRING", ASN1_tag_name(30));
    EXPECT_STREQ("<ASN1 11>", ASN1_tag_name(11));
}

// One transport serves all the checks, and each drain() must empty it so that the next comparison
// sees only its own call.
TEST_F(Asn1DumpTest, HexBufferAndBignum) {
    BIO *b = BIO_new(BIO_mem_method());
    Bytes sixteen(16);
    // Sixteen bytes are one more than a line of 15 holds, which forces a second line. The colon
    // after 0e stays at the end of the first line.
    for (int i = 0; i < 16; i++) sixteen[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    EXPECT_EQ(1, ASN1_print_hex_buffer(b, sixteen.data(), sixteen.size(), 2));
    EXPECT_EQ("  00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n  0f\n", drain(b));

    // Starting from null lets the first BN_hex2bn allocate the number. The later calls store into
    // the same one, so a single BN_free at the end is enough.
    BIGNUM *n = nullptr;
    ASSERT_NE(0, BN_hex2bn(&n, "10001"));
    EXPECT_EQ(1, ASN1_print_bignum(b, "label", n, nullptr, 0));
    EXPECT_EQ("label 65537 (0x10001)\n", drain(b));
    ASSERT_NE(0, BN_hex2bn(&n, "-5"));
    EXPECT_EQ(1, ASN1_print_bignum(b, "label", n, nullptr, 2));
    EXPECT_EQ("  label -5 (-0x5)\n", drain(b));
    ASSERT_NE(0, BN_hex2bn(&n, "0"));
    EXPECT_EQ(1, ASN1_print_bignum(b, "zero", n, nullptr, 0));
    EXPECT_EQ("zero 0\n", drain(b));
    // Five bytes are already printed as a byte list instead of decimal and hexadecimal. The top
    // byte 80 has its high bit set, so a 00 goes in front; 70 in the negative number below needs
    // none, and its sign moves into the heading.
    ASSERT_NE(0, BN_hex2bn(&n, "8000000001"));
    EXPECT_EQ(1, ASN1_print_bignum(b, "big", n, nullptr, 0));
    EXPECT_EQ("big\n    00:80:00:00:00:01\n", drain(b));
    ASSERT_NE(0, BN_hex2bn(&n, "-7000000001"));
    EXPECT_EQ(1, ASN1_print_bignum(b, "neg", n, nullptr, 0));
    EXPECT_EQ("neg (Negative)\n    70:00:00:00:01\n", drain(b));
    // A missing number counts as success and prints nothing, not even the label.
    EXPECT_EQ(1, ASN1_print_bignum(b, "none", nullptr, nullptr, 0));
    EXPECT_EQ("", drain(b));
    BN_free(n);
    BIO_free(b);
}

// The hex dumps gather their lines before writing: long inputs (several
// gathered writes), the indent limit of 128, an empty input and a failed
// write, against the byte-at-a-time layout ("%02x" and ":" but after the
// last byte; the indent every per_line bytes, after a newline but on the
// first line; a final newline).
TEST_F(Asn1DumpTest, HexDumpLayout) {
    // An independent model of the layout, built one byte at a time, which both dump functions are
    // compared with. Empty input skips the loop and yields a lone newline without indent.
    const auto layout = [](const Bytes &in, size_t per_line, int indent) {
        static const char kHex[] = "0123456789abcdef";
        // Clamps to 0 to 128, so the cases with indent 200 and -3 expect 128 and 0 spaces.
        const size_t pad = static_cast<size_t>(indent < 0 ? 0 : indent > 128 ? 128 : indent);
        std::string s;
        for (size_t i = 0; i < in.size(); i++) {
            if (i % per_line == 0) {
                if (i > 0) s += '\n';
                s.append(pad, ' ');
            }
            s += kHex[in[i] >> 4];
            s += kHex[in[i] & 15];
            // The test looks at the end of the input, not of the line, so a full line that is
            // followed by another still ends in a colon.
            if (i + 1 != in.size()) s += ':';
        }
        return s + "\n";
    };
    BIO *b = BIO_new(BIO_mem_method());
    const struct {
        size_t len;
        int indent;
    } cases[] = {{0, 4}, {15, 0}, {18, 2}, {256, 16}, {1000, 200}, {700, -3}};
    // Lengths 15 and 18 fill exactly one line of one dump or the other, where a stray empty line
    // would show. 1000 bytes at 15 a line make 67 lines, with 128 spaces each 11642 characters in
    // all, enough to need several gathered writes.
    for (const auto &c : cases) {
        Bytes in(c.len);
        // The factor 37 is odd, so any 256 consecutive bytes take every value once and the longer
        // inputs cover all hexadecimal digit pairs.
        for (size_t i = 0; i < c.len; i++) in[i] = static_cast<unsigned char>(i * 37 + 11);
        EXPECT_EQ(1, ASN1_print_hex_buffer(b, in.data(), in.size(), c.indent));
        EXPECT_EQ(layout(in, 15, c.indent), drain(b)) << c.len << " bytes, indent " << c.indent;
        ASN1_STRING *sig = ASN1_STRING_new();
        ASSERT_TRUE(ASN1_STRING_set(sig, in.data(), static_cast<int>(in.size())));
        // The same bytes go through the signature dump, which differs from the buffer dump only in
        // having 18 bytes a line.
        EXPECT_EQ(1, vnr_asn1_signature_dump(b, sig, c.indent));
        EXPECT_EQ(layout(in, 18, c.indent), drain(b)) << c.len << " bytes, indent " << c.indent;
        ASN1_STRING_free(sig);
    }
    BIO_free(b);
    // A read-only transport refuses the write.
    const Bytes in(40, 0xab);
    BIO *ro = BIO_new_mem_buf(in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(0, ASN1_print_hex_buffer(ro, in.data(), in.size(), 4));
    // Only the return value of the failed write is checked; any entries it queued are dropped
    // here.
    ERR_clear_queue();
    BIO_free(ro);
}

}  // namespace

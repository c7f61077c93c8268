// Generation of values from text: types, formats, implicit and explicit
// tags, wrappers, configuration sections, refusals, and the type mask.

#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "internal/asn1_local.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Packs the library with the reason, so a comparison also fails when another library reports the
// same reason number.
uint32_t asn1(int reason) { return vnr_err_pack(ERR_LIB_ASN1, reason); }

// The null out pointer makes the encoder allocate the buffer, which is copied and then given back
// to the library's own allocator. An empty result can only mean failure, since even the shortest
// encoding, such as 05 00, has two bytes.
Bytes der_of(const ASN1_TYPE *t) {
    unsigned char *out = nullptr;
    const int n = i2d_ASN1_TYPE(t, &out);
    if (n <= 0) return {};
    Bytes b(out, out + n);
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    return b;
}

// Each test gets a freshly loaded configuration. gen() turns one text into its encoding, or into
// an empty vector and the error code that explains the refusal best.
class Asn1GenTest : public QueueCheckedTest {
protected:
    CONF *conf_ = nullptr;
    void SetUp() override {
        QueueCheckedTest::SetUp();
        // "sec" gives the six content bytes 02 01 01 0C 01 78 that several encodings expect.
        // "self" names itself and would recurse without a refusal, "bad" holds an invalid integer,
        // and "empty" has no fields and must still give a valid, empty SET.
        const char text[] =
            "[sec]\nf1 = INT:1\nf2 = UTF8:x\n"
            "[self]\nme = SEQUENCE:self\n"
            "[bad]\nf = INT:zz\n"
            "[empty]\n";
        conf_ = NCONF_new(nullptr);
        // One is taken off the size so that the terminating zero is not parsed as configuration
        // text.
        BIO *in = BIO_new_mem_buf(text, static_cast<int>(sizeof text - 1));
        long eline = 0;
        ASSERT_EQ(1, NCONF_load_bio(conf_, in, &eline));
        BIO_free(in);
    }
    void TearDown() override {
        NCONF_free(conf_);
        QueueCheckedTest::TearDown();
    }
    // The encoding generated, or empty with the newest reason in *err.
    Bytes gen(const char *s, uint32_t *err = nullptr, bool with_conf = true) {
        // Without the configuration the generator has nowhere to look up sections, which the
        // refusal of SEQUENCE:sec relies on.
        ASN1_TYPE *t = ASN1_generate_from_conf(s, with_conf ? conf_ : nullptr);
        if (t == nullptr) {
            // The most specific reason: the oldest of the ASN.1 library
            // other than the closing "unknown tag", else the newest.
            uint32_t e = ERR_peek_newest_code(), c;
            // Stays false when no entry qualifies, as for FOO:1, whose own reason is the unknown
            // tag. The newest code, read before the loop empties the queue, is then reported.
            bool found = false;
            // Runs on after a match has been found, because the queue has to be empty before the
            // next case or its oldest entry would belong to this one.
            while ((c = ERR_take_oldest_code()) != 0)
                if (!found && vnr_err_code_lib(c) == ERR_LIB_ASN1 && vnr_err_code_reason(c) != ASN1_R_UNKNOWN_TAG) {
                    e = c;
                    found = true;
                }
            if (err) *err = e;
            return {};
        }
        Bytes b = der_of(t);
        ASN1_TYPE_free(t);
        return b;
    }
};

// Modifiers apply from left to right, outermost first: EXP:0,EXP:1,INT:1 gives A0 05 around A1 03
// around 02 01 01. An implicit tag replaces the identifier of whatever follows but keeps its
// constructed bit, so before SEQWRAP tag 0 becomes A0, and before an octet string 80.
TEST_F(Asn1GenTest, Encodings) {
    struct Case {
        // A letter after the tag number picks the class: 2P gives C0 + 2 = C2, and 3A gives 40 + 3
        // = 43. Once the type is reached the rest is its value, commas included, as in UTF8:a,b.
        const char *text;
        // In the bit list 1,5 the bits count from the most significant: 40 + 04 = 44, with the
        // last 2 bits unused, hence 03 02 02 44. The tag 2^31 - 1 takes five octets of 7 bits, 3 +
        // 4 * 7 = 31 one bits: 87 FF FF FF 7F.
        Bytes der;
    } cases[] = {
        {"INTEGER:42", {0x02, 0x01, 0x2A}},
        {"int:0x2A", {0x02, 0x01, 0x2A}},
        {"INT:-129", {0x02, 0x02, 0xFF, 0x7F}},
        {"ENUM:3", {0x0A, 0x01, 0x03}},
        {"IMPLICIT:0,OCTETSTRING:abc", {0x80, 0x03, 'a', 'b', 'c'}},
        {"EXPLICIT:0,INTEGER:1", {0xA0, 0x03, 0x02, 0x01, 0x01}},
        {"EXP:0,EXP:1,INT:1", {0xA0, 0x05, 0xA1, 0x03, 0x02, 0x01, 0x01}},
        {"IMP:0,SEQWRAP,INT:1", {0xA0, 0x03, 0x02, 0x01, 0x01}},
        {"IMP:2P,INT:1", {0xC2, 0x01, 0x01}},
        {"IMP:3A,INT:1", {0x43, 0x01, 0x01}},
        {"IMP:16U,SET:sec", {0x30, 0x06, 0x02, 0x01, 0x01, 0x0C, 0x01, 'x'}},
        {"BITWRAP,BITSTRING:x", {0x03, 0x05, 0x00, 0x03, 0x02, 0x00, 0x78}},
        {"OCTWRAP,SETWRAP,NULL", {0x04, 0x04, 0x31, 0x02, 0x05, 0x00}},
        {"FORMAT:BITLIST,BITSTRING:1,5", {0x03, 0x02, 0x02, 0x44}},
        {"FORMAT:HEX,OCT:01:02", {0x04, 0x02, 0x01, 0x02}},
        {"FORM:HEX,OCT:0102", {0x04, 0x02, 0x01, 0x02}},
        {"UTF8:a,b", {0x0C, 0x03, 'a', ',', 'b'}},
        {"FORMAT:UTF8,BMP:\xC3\xA9", {0x1E, 0x02, 0x00, 0xE9}},
        {"UNIV:A", {0x1C, 0x04, 0x00, 0x00, 0x00, 'A'}},
        {"IA5:a@b", {0x16, 0x03, 'a', '@', 'b'}},
        {"NUMERIC:12", {0x12, 0x02, '1', '2'}},
        {"BOOL:TRUE", {0x01, 0x01, 0xFF}},
        {"BOOLEAN:no", {0x01, 0x01, 0x00}},
        {"NULL", {0x05, 0x00}},
        {"OID:2.5.4.3", {0x06, 0x03, 0x55, 0x04, 0x03}},
        {"OBJECT:CN", {0x06, 0x03, 0x55, 0x04, 0x03}},
        {"UTC:491231235959Z", {0x17, 0x0D, '4', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'}},
        {"SEQUENCE:sec", {0x30, 0x06, 0x02, 0x01, 0x01, 0x0C, 0x01, 'x'}},
        {"SET:empty", {0x31, 0x00}},
        {"SEQ", {0x30, 0x00}},
        {"IMPLICIT:1A,SEQUENCE:sec", {0x61, 0x06, 0x02, 0x01, 0x01, 0x0C, 0x01, 'x'}},
        {" EXP:0 , INT:1", {0xA0, 0x03, 0x02, 0x01, 0x01}},
        // The largest tag number, 2^31 - 1, in the high-tag form.
        {"IMP:2147483647,INT:1", {0x9F, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.der, gen(c.text));
    }
}

// Each text has to fail for its own reason, not merely fail. Several are near misses of accepted
// input: 29 February in 2023, a four-digit year in a UTC time, or tag 2147483648, one above the
// largest tag accepted in Encodings.
TEST_F(Asn1GenTest, Refusals) {
    std::string deep;
    // 21 explicit tags around one integer, nested too deeply although each tag alone is valid.
    for (int i = 0; i < 21; i++) deep += "EXP:0,";
    deep += "INT:1";
    struct Case {
        std::string text;
        // 0 asks only for a refusal, whatever its reason, as for the section that does not exist.
        int reason;
        // False in a single row, SEQUENCE:sec, whose text encodes correctly when the configuration
        // is there.
        bool with_conf;
    } cases[] = {
        {"IMP:0,EXP:1,INT:1", ASN1_R_ILLEGAL_IMPLICIT_TAG, true},
        {"IMP:0,IMP:1,INT:1", ASN1_R_ILLEGAL_NESTED_TAGGING, true},
        {"NULL:x", ASN1_R_ILLEGAL_NULL_VALUE, true},
        {"BOOLEAN", ASN1_R_ILLEGAL_BOOLEAN, true},
        {"FORMAT:UTF8,INTEGER:1", ASN1_R_INTEGER_NOT_ASCII_FORMAT, true},
        {"FORMAT:HEX,BOOL:1", ASN1_R_NOT_ASCII_FORMAT, true},
        {"FORMAT:HEX,OID:1.2", ASN1_R_OBJECT_NOT_ASCII_FORMAT, true},
        {"FORMAT:HEX,UTC:1", ASN1_R_TIME_NOT_ASCII_FORMAT, true},
        {"FORMAT:HEX,UTF8:1", ASN1_R_ILLEGAL_FORMAT, true},
        {"FORMAT:BITLIST,OCT:1", ASN1_R_ILLEGAL_BITSTRING_FORMAT, true},
        {"FORMAT:HEX,OCT:zz", ASN1_R_ILLEGAL_HEX, true},
        {"FORMAT:BITLIST,BITSTR:1,x", ASN1_R_LIST_ERROR, true},
        {"FORMAT:ZIP,OCT:1", ASN1_R_UNKNOWN_FORMAT, true},
        {"INT:zz", ASN1_R_ILLEGAL_INTEGER, true},
        {"OID:not an object", ASN1_R_ILLEGAL_OBJECT, true},
        {"UTC:20240101000000Z", ASN1_R_ILLEGAL_TIME_VALUE, true},
        {"GENTIME:20230229000000Z", ASN1_R_ILLEGAL_TIME_VALUE, true},
        {"IMP:0", ASN1_R_UNKNOWN_TAG, true},
        {"FOO:1", ASN1_R_UNKNOWN_TAG, true},
        {"INT,NULL", ASN1_R_MISSING_VALUE, true},
        {"IMP:0X,INT:1", ASN1_R_INVALID_MODIFIER, true},
        {"IMP:-1,INT:1", ASN1_R_INVALID_NUMBER, true},
        // Tag and bit numbers above 2^31 - 1 do not fit, whatever the
        // width of the host's long.
        {"IMP:2147483648,INT:1", ASN1_R_INVALID_NUMBER, true},
        {"IMP:3000000000,INT:1", ASN1_R_INVALID_NUMBER, true},
        {"IMP:4294967295,INT:1", ASN1_R_INVALID_NUMBER, true},
        {"EXP:4294967295,INT:1", ASN1_R_INVALID_NUMBER, true},
        {"EXP:4294967296C,INT:1", ASN1_R_INVALID_NUMBER, true},
        {"FORMAT:BITLIST,BITSTR:4294967296", ASN1_R_INVALID_NUMBER, true},
        {deep, ASN1_R_DEPTH_EXCEEDED, true},
        {"SEQUENCE:sec", ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG, false},
        {"SEQUENCE:self", ASN1_R_ILLEGAL_NESTED_TAGGING, true},
        {"SEQUENCE:bad", ASN1_R_ILLEGAL_INTEGER, true},
        {"SEQUENCE:missing", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to a value that no expected reason packs to, so a call that reports no error
        // cannot match.
        uint32_t err = 0xFFFFFFFF;
        EXPECT_TRUE(gen(c.text.c_str(), &err, c.with_conf).empty());
        if (c.reason != 0) {
            EXPECT_EQ(asn1(c.reason), err);
        }
    }
}

// gen() filters the queue before it reports, so it cannot show the order of the entries. This test
// calls the generator directly and looks at the oldest entry, with the text attached to it.
TEST_F(Asn1GenTest, ElementReasonsBeforeUnknownTag) {
    // A failed element keeps its own reason below the final "unknown tag".
    std::string deep;
    for (int i = 0; i < 21; i++) deep += "EXP:0,";
    deep += "INT:1";
    const struct {
        const char *text;
        int reason;
        // Null means that the attached text is not checked, not that there must be none.
        const char *data;
    } cases[] = {
        {"IMP:0X,INT:1", ASN1_R_INVALID_MODIFIER, "Char=X"},
        {"IMP:-1,INT:1", ASN1_R_INVALID_NUMBER, nullptr},
        {deep.c_str(), ASN1_R_DEPTH_EXCEEDED, nullptr},
        {"INT,NULL", ASN1_R_MISSING_VALUE, nullptr},
        {"FOO:1", ASN1_R_UNKNOWN_TAG, "tag=FOO:1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nullptr, ASN1_generate_v3(c.text, nullptr));
        const char *data = nullptr;
        int flags = 0;
        // Takes only the oldest entry; the closing "unknown tag" of a failed element may still be
        // queued behind it.
        EXPECT_EQ(asn1(c.reason), ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags));
        if (c.data) {
            EXPECT_STREQ(c.data, data);
        }
        // Comes after the comparison because data points to text held by the queue, and before the
        // next case so that its oldest entry is its own.
        ERR_clear_queue();
    }
}

// Names joined by "|" combine their bits. DIR is a preset: 0x2906 is 0x2002 and 0x804, the two
// other masks tested here, plus 0x100.
TEST_F(Asn1GenTest, TypeMask) {
    unsigned long mask = 0;
    EXPECT_EQ(1, ASN1_type_mask_from_text("PRINTABLE|UTF8", &mask));
    EXPECT_EQ(0x2002u, mask);
    EXPECT_EQ(1, ASN1_type_mask_from_text("DIR", &mask));
    EXPECT_EQ(0x2906u, mask);
    // Type names may be in lower case and have spaces around them, while the preset "dir" is
    // refused below. The exact 0x804 also shows that the old mask, 0x2906, is replaced and not
    // added to.
    EXPECT_EQ(1, ASN1_type_mask_from_text(" bmp | T61 ", &mask));
    EXPECT_EQ(0x804u, mask);
    // INTEGER is a type but not one allowed in a string mask, and IMP is a modifier. Both are
    // refused, as is the empty name between two bars. Zero and negative results count alike as
    // refusal.
    EXPECT_LE(ASN1_type_mask_from_text("INTEGER", &mask), 0);
    EXPECT_LE(ASN1_type_mask_from_text("dir", &mask), 0);
    EXPECT_LE(ASN1_type_mask_from_text("UTF8||IA5", &mask), 0);
    EXPECT_LE(ASN1_type_mask_from_text("IMP", &mask), 0);
}

}  // namespace

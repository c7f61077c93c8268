// Character strings: type choice under masks and sizes, the string table by
// object with its run-time additions and configuration module, the default
// mask keywords, the UTF-8 coder and the small string helpers.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "internal/asn1_local.h"
#include "internal/err.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Checks which ASN.1 string type, bytes or error result when text is converted, and how masks and
// size limits steer the choice. Creation by NID draws on a string table and a default mask, both
// global state that tests change directly or by loading a configuration. The fixture puts both
// back after each test, so tests do not influence one another. Where an error carries a text, that
// text is read before the error is taken off the queue. The coder and length calculation
// underneath are also tested directly at their limits.
uint32_t asn1(int reason) { return vnr_err_pack(ERR_LIB_ASN1, reason); }

// Goes by the stored length, not a terminator, so zero bytes count in comparisons. The string must
// not be null, so callers assert that first.
std::string data_of(const ASN1_STRING *s) {
    return std::string(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
}

class Asn1StringTest : public QueueCheckedTest {
protected:
    void TearDown() override {
        // Discards entries added at run time, so the next test finds the built-in limits again.
        ASN1_STRING_TABLE_free_all();
        // 0x2000 is the mask that the keyword "utf8only" selects, allowing UTF8String alone.
        ASN1_STRING_assign_default_mask(0x2000);
        QueueCheckedTest::TearDown();
    }
    // Newest error's data text.
    std::string error_data() {
        // Peeking leaves the error in place, so this has to be called before take_error removes
        // the entry and its text.
        const char *data = nullptr;
        int flags = 0;
        ERR_peek_newest_code_data(&data, &flags);
        // Constructing a std::string from a null pointer is undefined, so an error without data
        // becomes an empty text.
        return data ? data : "";
    }
};

TEST_F(Asn1StringTest, Utf8Coder) {
    unsigned char buf[6];
    // ret is the number of bytes, or -2 for a value UTF-8 cannot carry: a surrogate such as
    // 0xD800, or anything above 0x10FFFF.
    struct Enc {
        unsigned long value;
        int ret;
        Bytes bytes;
    } encs[] = {
        {0x41, 1, {0x41}},
        {0xE9, 2, {0xC3, 0xA9}},
        {0x4E2D, 3, {0xE4, 0xB8, 0xAD}},
        {0x10FFFF, 4, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x110000, -2, {}},
        {0xD800, -2, {}},
    };
    for (const Enc &e : encs) {
        SCOPED_TRACE(e.value);
        // Without a buffer the call only measures, and must give the same result as the real
        // write, refusals included.
        EXPECT_EQ(e.ret, UTF8_encode_char(nullptr, 0, e.value));
        ASSERT_EQ(e.ret, UTF8_encode_char(buf, sizeof buf, e.value));
        // A refused value has no bytes to compare or decode.
        if (e.ret < 0) continue;
        EXPECT_EQ(e.bytes, Bytes(buf, buf + e.ret));
        unsigned long v = 0;
        EXPECT_EQ(e.ret, UTF8_decode_char(buf, e.ret, &v));
        EXPECT_EQ(e.value, v);
        // One byte too few gives -1, distinct from the -2 for a bad value. One-byte characters are
        // left to the zero-length check after the loop.
        if (e.ret > 1) {
            EXPECT_EQ(-1, UTF8_encode_char(buf, e.ret - 1, e.value));
        }
    }
    EXPECT_EQ(-1, UTF8_encode_char(buf, 0, 0x41));

    // A positive ret is the number of bytes consumed, and each kind of fault has its own negative
    // code. F0 8F BF BF spells U+FFFF in four bytes where three suffice, hence -4. F4 90 80 80
    // decodes to 0x110000 and returns 4, although the encoder refuses that value, so a caller
    // needing the Unicode range must check it.
    struct Dec {
        Bytes in;
        int ret;
    } decs[] = {
        {{}, 0},
        {{0xC0, 0x80}, -4},           // overlong
        {{0xC3}, -1},                 // truncated
        {{0xC3, 0x29}, -3},           // bad continuation
        {{0xED, 0xA0, 0x80}, -2},     // surrogate
        {{0xF0, 0x8F, 0xBF, 0xBF}, -4},
        {{0xF4, 0x90, 0x80, 0x80}, 4},  // above U+10FFFF is returned
        {{0xFF}, -2},
        {{0x80}, -2},
    };
    for (const Dec &d : decs) {
        unsigned long v;
        EXPECT_EQ(d.ret, UTF8_decode_char(d.in.data(), static_cast<long>(d.in.size()), &v));
    }
}

TEST_F(Asn1StringTest, AssignByNidUsesTheTable) {
    const auto *cn = reinterpret_cast<const unsigned char *>("Example");
    // The length -1 means the text ends at its zero byte.
    ASN1_STRING *s = ASN1_STRING_assign_by_NID(nullptr, cn, -1, MBSTRING_ASC, 13);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(V_ASN1_UTF8STRING, s->type);
    EXPECT_EQ("Example", data_of(s));
    ASN1_STRING_free(s);

    s = ASN1_STRING_assign_by_NID(nullptr, reinterpret_cast<const unsigned char *>("DE"), -1, MBSTRING_ASC, 14);
    ASSERT_NE(nullptr, s);
    // Plain ASCII again, but the table entry for 14 yields a PrintableString where 13 gave a
    // UTF8String.
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, s->type);
    ASN1_STRING_free(s);

    // Three characters against a maximum of two.
    EXPECT_EQ(nullptr,
              ASN1_STRING_assign_by_NID(nullptr, reinterpret_cast<const unsigned char *>("DEU"), -1, MBSTRING_ASC, 14));
    EXPECT_EQ("maxsize=2", error_data());
    EXPECT_EQ(asn1(ASN1_R_STRING_TOO_LONG), take_error());
    // An empty text falls below the minimum of one character set for 13.
    EXPECT_EQ(nullptr,
              ASN1_STRING_assign_by_NID(nullptr, reinterpret_cast<const unsigned char *>(""), -1, MBSTRING_ASC, 13));
    EXPECT_EQ("minsize=1", error_data());
    EXPECT_EQ(asn1(ASN1_R_STRING_TOO_SHORT), take_error());

    // No entry: the directory-string mask under the default mask.
    s = ASN1_STRING_assign_by_NID(nullptr, cn, -1, MBSTRING_ASC, 6);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(V_ASN1_UTF8STRING, s->type);
    ASN1_STRING_free(s);
}

TEST_F(Asn1StringTest, DefaultMaskKeywords) {
    ASSERT_EQ(1, ASN1_STRING_assign_default_mask_text("nombstr"));
    // The two cleared bits are 0x2000 for UTF8String and 0x800 for BMPString.
    EXPECT_EQ(~0x2800UL, ASN1_STRING_default_mask());
    ASN1_STRING *s =
        ASN1_STRING_assign_by_NID(nullptr, reinterpret_cast<const unsigned char *>("abc"), -1, MBSTRING_ASC, 13);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, s->type);
    // Given an existing string, the call refills and returns that same object, so there is still
    // only one to free. '*' is not a PrintableString character, and with UTF8String and BMPString
    // masked off the choice falls to T61String.
    ASSERT_EQ(s, ASN1_STRING_assign_by_NID(&s, reinterpret_cast<const unsigned char *>("a*b"), -1, MBSTRING_ASC, 13));
    EXPECT_EQ(V_ASN1_T61STRING, s->type);
    EXPECT_EQ("a*b", data_of(s));
    ASN1_STRING_free(s);

    struct Case {
        const char *text;
        int ok;
        // The mask in force after the call, whether or not the text was accepted. The rejected
        // rows expect 12, left by "MASK:12", so the order of the rows matters. Numbers follow C
        // prefixes: 010 is octal 8.
        unsigned long mask;
    } cases[] = {
        {"pkix", 1, ~0x4UL},     {"utf8only", 1, 0x2000}, {"default", 1, 0xFFFFFFFFUL},
        {"MASK:0x2002", 1, 0x2002}, {"MASK:010", 1, 8},   {"MASK:12", 1, 12},
        {"MASK:", 0, 12},        {"MASK:12x", 0, 12},     {"PKIX", 0, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, ASN1_STRING_assign_default_mask_text(c.text));
        EXPECT_EQ(c.mask, ASN1_STRING_default_mask());
    }
}

TEST_F(Asn1StringTest, MbstringTypeChoice) {
    const Bytes e_acute = {0xC3, 0xA9};
    ASN1_STRING *s = nullptr;
    // The mask allows T61String and UTF8String. U+00E9 fits in one byte, so T61String is preferred
    // and the content is E9.
    ASSERT_EQ(V_ASN1_T61STRING, ASN1_mbstring_copy(&s, e_acute.data(), 2, MBSTRING_UTF8, 0x4 | 0x2000));
    EXPECT_EQ(Bytes{0xE9}, Bytes(s->data, s->data + s->length));
    ASN1_STRING_free(s);
    s = nullptr;
    // With only PrintableString allowed no type can hold the character, and the output pointer
    // must stay null.
    EXPECT_EQ(-1, ASN1_mbstring_copy(&s, e_acute.data(), 2, MBSTRING_UTF8, 0x2));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(asn1(ASN1_R_ILLEGAL_CHARACTERS), take_error());

    const Bytes odd = {0x00, 0x41, 0x00};
    // These calls pass no output pointer, and the malformed input must still be reported.
    EXPECT_EQ(-1, ASN1_mbstring_copy(nullptr, odd.data(), 3, MBSTRING_BMP, 0));
    EXPECT_EQ(asn1(ASN1_R_INVALID_BMPSTRING_LENGTH), take_error());
    EXPECT_EQ(-1, ASN1_mbstring_copy(nullptr, odd.data(), 3, MBSTRING_UNIV, 0));
    EXPECT_EQ(asn1(ASN1_R_INVALID_UNIVERSALSTRING_LENGTH), take_error());
    const Bytes overlong = {0xC0, 0x80};
    EXPECT_EQ(-1, ASN1_mbstring_copy(nullptr, overlong.data(), 2, MBSTRING_UTF8, 0));
    EXPECT_EQ(asn1(ASN1_R_INVALID_UTF8STRING), take_error());
    EXPECT_EQ(-1, ASN1_mbstring_copy(nullptr, odd.data(), 3, 0x1003, 0));
    EXPECT_EQ(asn1(ASN1_R_UNKNOWN_FORMAT), take_error());

    // Counts are characters: two 3-byte characters meet a maximum of 2.
    const Bytes two = {0xE4, 0xB8, 0xAD, 0xE4, 0xB8, 0xAD};
    // Without an output pointer only the choice of type is returned; the next call makes the same
    // choice and builds the string.
    EXPECT_EQ(V_ASN1_BMPSTRING, ASN1_mbstring_ncopy(nullptr, two.data(), 6, MBSTRING_UTF8, 0x800, 0, 2));
    ASSERT_EQ(V_ASN1_BMPSTRING, ASN1_mbstring_ncopy(&s, two.data(), 6, MBSTRING_UTF8, 0x800, 0, 2));
    EXPECT_EQ((Bytes{0x4E, 0x2D, 0x4E, 0x2D}), Bytes(s->data, s->data + s->length));
    // BMP back to UTF-8, and U+10FFFF from universal form.
    ASN1_STRING *u = nullptr;
    // Starting from a null u this creates a string; the later calls refill the same one, so a
    // single free at the end is enough.
    ASSERT_EQ(V_ASN1_UTF8STRING, ASN1_mbstring_copy(&u, s->data, s->length, MBSTRING_BMP, 0x2000));
    EXPECT_EQ(two, Bytes(u->data, u->data + u->length));
    const Bytes univ = {0x00, 0x10, 0xFF, 0xFF};
    // U+10FFFF does not fit a two-byte BMPString character, so the other allowed type is taken,
    // here UTF8String and below UniversalString.
    ASSERT_EQ(V_ASN1_UTF8STRING, ASN1_mbstring_copy(&u, univ.data(), 4, MBSTRING_UNIV, 0x2000 | 0x800));
    EXPECT_EQ((Bytes{0xF4, 0x8F, 0xBF, 0xBF}), Bytes(u->data, u->data + u->length));
    ASSERT_EQ(V_ASN1_UNIVERSALSTRING, ASN1_mbstring_copy(&u, univ.data(), 4, MBSTRING_UNIV, 0x100 | 0x800));
    EXPECT_EQ(univ, Bytes(u->data, u->data + u->length));
    ASN1_STRING_free(u);
    ASN1_STRING_free(s);

    // Mask 0x13 allows NumericString (0x1), PrintableString (0x2) and IA5String (0x10). Digits and
    // a space fit all three and the narrowest wins; the '@' in the next call leaves only
    // IA5String.
    EXPECT_EQ(V_ASN1_NUMERICSTRING,
              ASN1_mbstring_copy(nullptr, reinterpret_cast<const unsigned char *>("12 3"), -1, MBSTRING_ASC, 0x13));
    EXPECT_EQ(V_ASN1_IA5STRING,
              ASN1_mbstring_copy(nullptr, reinterpret_cast<const unsigned char *>("a@b"), -1, MBSTRING_ASC, 0x13));
}

// With no type of the mask left to choose (a mask of only types the
// conversion does not choose between, such as VisibleString) the result is
// a UTF8String; a character UTF-8 cannot encode is refused, not sized as a
// negative length and written backwards.
TEST_F(Asn1StringTest, MbstringRefusesWhatUtf8CannotEncode) {
    // The rows hold a value far above 0x10FFFF, the value 0x110000 between valid letters, and a
    // lone surrogate after a valid letter. One bad character anywhere must refuse the whole
    // string.
    const struct {
        int inform;
        Bytes in;
    } refused[] = {
        {MBSTRING_UNIV, {0x7F, 0xFF, 0xFF, 0xFF}},
        {MBSTRING_UNIV, {0, 0, 0, 'A', 0, 0x11, 0, 0, 0, 0, 0, 'B', 0, 0, 0, 'C'}},
        {MBSTRING_BMP, {0x00, 'A', 0xD8, 0x00}},
    };
    for (const auto &c : refused) {
        ASN1_STRING *s = nullptr;
        EXPECT_EQ(-1, ASN1_mbstring_copy(&s, c.in.data(), static_cast<int>(c.in.size()), c.inform,
                                         B_ASN1_VISIBLESTRING));
        EXPECT_EQ(nullptr, s);
        EXPECT_EQ(asn1(ASN1_R_ILLEGAL_CHARACTERS), take_error());
    }
    const Bytes ok = {0x00, 'A', 0x20, 0xAC};
    ASN1_STRING *s = nullptr;
    ASSERT_EQ(V_ASN1_UTF8STRING, ASN1_mbstring_copy(&s, ok.data(), 4, MBSTRING_BMP, B_ASN1_VISIBLESTRING));
    // U+20AC takes three bytes in UTF-8, so the two characters give four bytes.
    EXPECT_EQ("A\xE2\x82\xAC", data_of(s));
    ASN1_STRING_free(s);
}

// The converted length is checked before anything is allocated: on a host
// with a 32-bit long, 4 x 2^30 characters would wrap to a tiny buffer.
// (Strings of 2^29 characters and more cannot be made in a test.)
TEST_F(Asn1StringTest, MbstringOutputLengthDoesNotWrap) {
    // The largest length accepted is INT_MAX - 1. For BMPString, 2 x (2^30 - 1) is exactly that,
    // and one character more is refused. For UniversalString, 4 x (2^29 - 1) = INT_MAX - 3 is the
    // last multiple of four that fits.
    const struct {
        int outform, nchar;
        // Used only for UTF-8 output, where it decides the result instead of nchar. It is 64 bits
        // wide because 4 x 2^30 does not fit an int.
        int64_t utf8_len;
        int want;
    } cases[] = {
        {MBSTRING_ASC, INT_MAX - 1, 0, INT_MAX - 1},
        {MBSTRING_ASC, INT_MAX, 0, -1},
        {MBSTRING_BMP, (1 << 30) - 1, 0, INT_MAX - 1},
        {MBSTRING_BMP, 1 << 30, 0, -1},
        {MBSTRING_BMP, INT_MAX, 0, -1},
        {MBSTRING_UNIV, (1 << 29) - 1, 0, INT_MAX - 3},
        {MBSTRING_UNIV, 1 << 29, 0, -1},
        {MBSTRING_UNIV, 1 << 30, 0, -1},
        {MBSTRING_UNIV, INT_MAX, 0, -1},
        {MBSTRING_UTF8, 1 << 30, INT_MAX - 1, INT_MAX - 1},
        {MBSTRING_UTF8, 1 << 30, int64_t{4} << 30, -1},
        {MBSTRING_UTF8, INT_MAX, int64_t{4} * INT_MAX, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.outform << " " << c.nchar << " " << c.utf8_len);
        EXPECT_EQ(c.want, vnr_mbstring_out_length(c.outform, c.nchar, c.utf8_len));
    }
}

TEST_F(Asn1StringTest, TableAdditions) {
    const ASN1_STRING_TABLE *builtin = ASN1_STRING_TABLE_find(13);
    ASSERT_NE(nullptr, builtin);
    EXPECT_EQ(64, builtin->maxsize);
    // Only the maximum changes: -1 keeps the minimum of 1 and a mask of 0 keeps the existing mask.
    ASSERT_EQ(1, ASN1_STRING_TABLE_add(13, -1, 128, 0, 0));
    const ASN1_STRING_TABLE *added = ASN1_STRING_TABLE_find(13);
    ASSERT_NE(nullptr, added);
    // The addition is a separate entry that hides the built-in one in lookups; the built-in entry
    // itself keeps its 64.
    EXPECT_NE(builtin, added);
    EXPECT_EQ(128, added->maxsize);
    EXPECT_EQ(1, added->minsize);
    EXPECT_EQ(DIRSTRING_TYPE, added->mask);
    EXPECT_EQ(STABLE_FLAGS_MALLOC, added->flags);
    EXPECT_EQ(64, builtin->maxsize);
    // 128 characters exceed the built-in maximum of 64, so success shows that creation uses the
    // added entry.
    std::string long_cn(128, 'x');
    ASN1_STRING *s = ASN1_STRING_assign_by_NID(nullptr, reinterpret_cast<const unsigned char *>(long_cn.c_str()),
                                               -1, MBSTRING_ASC, 13);
    ASSERT_NE(nullptr, s);
    ASN1_STRING_free(s);

    // There is no built-in entry for 999 to inherit from, so the maximum of -1 is stored as given.
    ASSERT_EQ(1, ASN1_STRING_TABLE_add(999, 2, -1, 0x10, STABLE_NO_MASK));
    const ASN1_STRING_TABLE *n = ASN1_STRING_TABLE_find(999);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(2, n->minsize);
    EXPECT_EQ(-1, n->maxsize);
    EXPECT_EQ(0x10u, n->mask);
    EXPECT_EQ(unsigned{STABLE_NO_MASK | STABLE_FLAGS_MALLOC}, n->flags);
    // Invalidates added and n, which must not be read from here on; builtin stays valid and is
    // found again.
    ASN1_STRING_TABLE_free_all();
    EXPECT_EQ(builtin, ASN1_STRING_TABLE_find(13));
    EXPECT_EQ(nullptr, ASN1_STRING_TABLE_find(999));
}

TEST_F(Asn1StringTest, StringTableModule) {
    struct Case {
        // Lines placed in the [tbl] section. Each line names an object and lists field:value pairs
        // for its table entry.
        const char *section;
        int ok;
        uint32_t reason;   // newest reason on failure (below "invalid value")
        // Text the error must carry: the whole entry for an unknown object, or the single field at
        // fault.
        const char *data;
    } cases[] = {
        {"CN = min:2, max:10, mask:PRINTABLE|UTF8, flags:nomask", 1, 0, nullptr},
        {"CN = max:0x20\nfoo = min:1", 0, asn1(ASN1_R_INVALID_STRING_TABLE_VALUE), "name=foo, value=min:1"},
        {"CN = min:abc", 0, asn1(ASN1_R_INVALID_STRING_TABLE_VALUE), "field=min, value=abc"},
        {"CN = size:1", 0, asn1(ASN1_R_INVALID_STRING_TABLE_VALUE), "field=size, value=1"},
        {"CN = mask:INTEGER", 0, asn1(ASN1_R_INVALID_STRING_TABLE_VALUE), "field=mask, value=INTEGER"},
        {"CN = flags", 0, asn1(ASN1_R_INVALID_STRING_TABLE_VALUE), "field=flags, value=flags"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section);
        // The chain of names leads from init to init_sect, whose stbl_section value points the
        // module at tbl.
        std::string text = std::string("init = init_sect\n[init_sect]\nstbl_section = tbl\n[tbl]\n") + c.section + "\n";
        CONF *conf = NCONF_new(nullptr);
        ASSERT_NE(nullptr, conf);
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        long eline = 0;
        ASSERT_EQ(1, NCONF_load_bio(conf, in, &eline));
        BIO_free(in);
        ASSERT_EQ(1, ASN1_add_string_table_module());
        // Loading runs the module, which adds entries to the same table that
        // ASN1_STRING_TABLE_find searches.
        const int r = CONF_modules_load(conf, "init", 0);
        if (c.ok) {
            EXPECT_GT(r, 0);
            const ASN1_STRING_TABLE *e = ASN1_STRING_TABLE_find(13);
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(2, e->minsize);
            EXPECT_EQ(10, e->maxsize);
            // PRINTABLE is 0x2 and UTF8 is 0x2000, joined by '|' in the configuration.
            EXPECT_EQ(0x2002u, e->mask);
            EXPECT_EQ(unsigned{STABLE_NO_MASK | STABLE_FLAGS_MALLOC}, e->flags);
        } else {
            EXPECT_LE(r, 0);
            // The entry's reason and data, then "invalid value" from the
            // module, then the configuration layer's own entry.
            bool seen = false;
            uint32_t code;
            const char *data;
            int flags;
            // Empties the queue from the oldest entry and looks for one whose code and text both
            // match, since entries added by the outer layers follow it. The data pointer is tested
            // before use because an entry need not carry text.
            while ((code = ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags)) != 0) {
                if (code == c.reason && data && std::string(data) == c.data) seen = true;
            }
            EXPECT_TRUE(seen);
        }
        CONF_modules_end();
        NCONF_free(conf);
        ERR_clear_queue();
    }
    // Back to the built-in 64 rather than the 10 loaded by the first row.
    EXPECT_EQ(64, ASN1_STRING_TABLE_find(13)->maxsize);
}

TEST_F(Asn1StringTest, SmallHelpers) {
    // With no characters nothing rules out PrintableString, the narrowest answer.
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, ASN1_PRINTABLE_choose_type(nullptr, 0));
    EXPECT_EQ(V_ASN1_IA5STRING, ASN1_PRINTABLE_choose_type(reinterpret_cast<const unsigned char *>("a*b"), -1));
    const unsigned char e9 = 0xE9;
    // The single byte has no terminator, so its length must be given.
    EXPECT_EQ(V_ASN1_T61STRING, ASN1_PRINTABLE_choose_type(&e9, 1));
    EXPECT_EQ(V_ASN1_PRINTABLESTRING,
              ASN1_PRINTABLE_choose_type(reinterpret_cast<const unsigned char *>("A b'()+,-./:=?"), -1));

    ASN1_STRING *u = ASN1_STRING_new_of_type(V_ASN1_UNIVERSALSTRING);
    const Bytes wide = {0, 0, 0, 'h', 0, 0, 0, 'i'};
    ASSERT_EQ(1, ASN1_STRING_set(u, wide.data(), 8));
    // Narrowing works in place: each group of four bytes whose first three are zero shrinks to its
    // last byte, so eight bytes become "hi", and the type is then chosen from the new content.
    ASSERT_EQ(1, ASN1_UNIVERSALSTRING_narrow(u));
    EXPECT_EQ("hi", data_of(u));
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, u->type);
    EXPECT_EQ(0, ASN1_UNIVERSALSTRING_narrow(u));  // no longer a UniversalString
    u->type = V_ASN1_UNIVERSALSTRING;
    // The second byte is not zero, so the character does not fit in one byte. The call must fail
    // and leave all four bytes as they were.
    const Bytes high = {0, 1, 0, 'h'};
    ASSERT_EQ(1, ASN1_STRING_set(u, high.data(), 4));
    EXPECT_EQ(0, ASN1_UNIVERSALSTRING_narrow(u));
    EXPECT_EQ(4, u->length);

    BIO *b = BIO_new(BIO_mem_method());
    std::string text = "a\tb\nc\r" + std::string(100, 'z') + "\x7f";
    ASSERT_EQ(1, ASN1_STRING_set(u, text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(1, ASN1_STRING_print_ascii(b, u));
    // Tab and 0x7F turn into '.', while line feed and carriage return pass through, and the long
    // run of letters must come out complete.
    EXPECT_EQ("a.b\nc\r" + std::string(100, 'z') + ".", drain(b));
    EXPECT_EQ(0, ASN1_STRING_print_ascii(b, nullptr));
    BIO_free(b);
    ASN1_STRING_free(u);
}

}  // namespace

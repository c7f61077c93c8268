// Printing: character strings under the escaping, conversion and dump
// flags, UTF-8 conversion, and whole values as trees walked from their item
// descriptors under the print context's flags.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_local.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_algor.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Compares the printed form of ASN.1 strings and structures with exact expected text. The
// fixture's helpers print into a memory transport and hand back what was written; the one for
// strings also measures without a transport and requires the same length. String tests run tables
// of cases through these helpers, while the tree tests build or decode a structure and print it
// repeatedly. A print context is reused inside a test and its flags are replaced before each new
// expectation, so the statements there depend on their order. Failures are matched as packed
// library and reason codes.
uint32_t asn1(int reason) { return vnr_err_pack(ERR_LIB_ASN1, reason); }

// Both helpers free the transport they create and return plain text. A value given to tree stays
// with the test, which must free it.
class Asn1PrintTest : public QueueCheckedTest {
protected:
    // The text printed and the printer's result; the result of measuring
    // (no transport) must agree.
    std::string print(int type, const Bytes &data, unsigned long flags, int *ret = nullptr) {
        ASN1_STRING *s = ASN1_STRING_new_of_type(type);
        // The length is passed explicitly, so content with zero bytes, such as the BMPString 00
        // E9, arrives whole, and odd lengths can be built on purpose.
        ASN1_STRING_set(s, data.data(), static_cast<int>(data.size()));
        BIO *b = BIO_new(BIO_mem_method());
        const int r = ASN1_STRING_print_with_flags(b, s, flags);
        if (ret != nullptr) *ret = r;
        std::string out = drain(b);
        // A negative result is a failure and has no length to compare. Otherwise the result counts
        // the bytes of output, not characters of input: one U+00E9 printed as \E9 gives 3.
        if (r >= 0) {
            EXPECT_EQ(static_cast<int>(out.size()), r);
            EXPECT_EQ(r, ASN1_STRING_print_with_flags(nullptr, s, flags));
        }
        BIO_free(b);
        ASN1_STRING_free(s);
        return out;
    }
    // Copies by the string's own size, so zero bytes survive only if the caller built the string
    // with an explicit count; a bare literal would end at its first zero.
    std::string print(int type, const std::string &text, unsigned long flags) {
        return print(type, Bytes(text.begin(), text.end()), flags);
    }
    // Takes an untyped pointer so that any structure can be passed without a cast; the value must
    // match the descriptor, as nothing here checks it. The printer's result is dropped unless ret
    // is given.
    std::string tree(const void *value, const ASN1_ITEM_DESC *it, const ASN1_PRINT_CONTEXT *pctx, int indent = 0,
                     int *ret = nullptr) {
        BIO *b = BIO_new(BIO_mem_method());
        const int r = ASN1_item_print_tree(b, static_cast<const ASN1_VALUE *>(value), indent, it, pctx);
        if (ret != nullptr) *ret = r;
        std::string out = drain(b);
        BIO_free(b);
        return out;
    }
};

TEST_F(Asn1PrintTest, Escaping) {
    // Position matters under STRPRINT_ESC_2253: in "#a b " the leading '#' and the trailing space
    // are escaped and the inner space is not, and "a#" is left alone. With STRPRINT_ESC_QUOTE the
    // whole text is quoted instead, but a quote inside it still needs its backslash.
    struct Case {
        int type;
        // Raw content bytes in the encoding of the type: two per BMPString character, so 00 23 is
        // '#', and four per UniversalString character, so 00 01 F6 00 is U+1F600.
        std::string in;
        // Flags combine: STRPRINT_ESC_MSB alone escapes U+00E9 as the character, \E9, but with
        // STRPRINT_UTF8_CONVERT it escapes the two UTF-8 bytes, \C3\A9.
        unsigned long flags;
        // Characters too wide for one byte print as \U with four digits or \W with eight when not
        // converted. A dump starts with '#'; STRPRINT_DUMP_DER puts the tag and length, 04 03,
        // before the content 01 02 AB.
        std::string out;
    } cases[] = {
        {V_ASN1_UTF8STRING, "#a b ", STRPRINT_ESC_2253, "\\#a b\\ "},
        {V_ASN1_UTF8STRING, "#a b ", STRPRINT_ESC_2253 | STRPRINT_ESC_QUOTE, "\"#a b \""},
        {V_ASN1_UTF8STRING, "a\"b,c", STRPRINT_ESC_2253 | STRPRINT_ESC_QUOTE, "\"a\\\"b,c\""},
        {V_ASN1_UTF8STRING, "a,b+c", STRPRINT_ESC_2253, "a\\,b\\+c"},
        {V_ASN1_UTF8STRING, " ", STRPRINT_ESC_2253, "\\ "},
        // One character is first and last: a lone '#' is escaped or quoted.
        {V_ASN1_UTF8STRING, "#", STRPRINT_ESC_2253, "\\#"},
        {V_ASN1_UTF8STRING, "#", STRPRINT_ESC_2253 | STRPRINT_ESC_QUOTE, "\"#\""},
        {V_ASN1_BMPSTRING, std::string("\x00#", 2), STRPRINT_ESC_2253, "\\#"},
        {V_ASN1_UTF8STRING, "a#", STRPRINT_ESC_2253, "a#"},
        {V_ASN1_IA5STRING, "a\\b\tc", STRPRINT_ESC_CTRL, "a\\\\b\\09c"},
        {V_ASN1_IA5STRING, "a\\b", 0, "a\\b"},
        {V_ASN1_IA5STRING, "x*(y)", STRPRINT_ESC_2254, "x\\2A\\28y\\29"},
        {V_ASN1_IA5STRING, std::string("a\0b", 3), STRPRINT_ESC_2254, "a\\00b"},
        {V_ASN1_BMPSTRING, std::string("\x00\xE9", 2), STRPRINT_ESC_MSB, "\\E9"},
        {V_ASN1_BMPSTRING, std::string("\x00\xE9", 2), STRPRINT_ESC_MSB | STRPRINT_UTF8_CONVERT, "\\C3\\A9"},
        {V_ASN1_BMPSTRING, std::string("\x00\xE9", 2), STRPRINT_UTF8_CONVERT, "\xC3\xA9"},
        {V_ASN1_BMPSTRING, "\x4E\x2D", 0, "\\U4E2D"},
        {V_ASN1_UNIVERSALSTRING, std::string("\x00\x01\xF6\x00", 4), 0, "\\W0001F600"},
        {V_ASN1_UTF8STRING, "\xC3\xA9", STRPRINT_ESC_MSB, "\\E9"},
        {V_ASN1_UTF8STRING, "\xC3\xA9", STRPRINT_ESC_MSB | STRPRINT_UTF8_CONVERT, "\\C3\\A9"},
        {V_ASN1_PRINTABLESTRING, "abc", STRPRINT_SHOW_TYPE, "PRINTABLESTRING:abc"},
        {V_ASN1_OCTET_STRING, std::string("\x01\x02\xAB", 3), STRPRINT_DUMP_UNKNOWN, "#0102AB"},
        {V_ASN1_OCTET_STRING, std::string("\x01\x02\xAB", 3), STRPRINT_DUMP_UNKNOWN | STRPRINT_DUMP_DER,
         "#04030102AB"},
        {V_ASN1_OCTET_STRING, "ab", 0, "ab"},
        {V_ASN1_UTF8STRING, "ab", STRPRINT_DUMP_ALL, "#6162"},
        {V_ASN1_UTF8STRING, "", STRPRINT_ESC_2253, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(c.out, print(c.type, c.in, c.flags));
    }
}

TEST_F(Asn1PrintTest, BadLengthsAndUtf8) {
    int r = 0;
    // Three bytes cannot be split into two-byte characters.
    print(V_ASN1_BMPSTRING, Bytes{0x00, 0x41, 0x00}, 0, &r);
    EXPECT_EQ(-1, r);
    EXPECT_EQ(asn1(ASN1_R_INVALID_BMPSTRING_LENGTH), take_error());
    // Six bytes are one four-byte character and half of another, so the length is refused even
    // though it is even.
    print(V_ASN1_UNIVERSALSTRING, Bytes(6, 0), 0, &r);
    EXPECT_EQ(-1, r);
    EXPECT_EQ(asn1(ASN1_R_INVALID_UNIVERSALSTRING_LENGTH), take_error());
    print(V_ASN1_UTF8STRING, Bytes{0xC3}, 0, &r);  // truncated sequence
    EXPECT_EQ(-1, r);
    // A null string is an error even when only measuring.
    EXPECT_EQ(-1, ASN1_STRING_print_with_flags(nullptr, nullptr, 0));
}

// The expected result is the UTF-8 length in bytes: 00 E9 4E 2D holds two characters that take 2 +
// 3 = 5 bytes. The T61String byte E9 is read as U+00E9 and takes 2. An OCTET STRING is refused.
TEST_F(Asn1PrintTest, ConvertToUtf8) {
    struct Case {
        int type;
        Bytes in;
        int ret;
        std::string out;
    } cases[] = {
        {V_ASN1_BMPSTRING, {0x00, 0xE9, 0x4E, 0x2D}, 5, "\xC3\xA9\xE4\xB8\xAD"},
        {V_ASN1_UNIVERSALSTRING, {0x00, 0x10, 0xFF, 0xFF}, 4, "\xF4\x8F\xBF\xBF"},
        {V_ASN1_T61STRING, {0xE9}, 2, "\xC3\xA9"},
        {V_ASN1_UTF8STRING, {'o', 'k'}, 2, "ok"},
        {V_ASN1_OCTET_STRING, {'o', 'k'}, -1, ""},
    };
    for (const Case &c : cases) {
        ASN1_STRING *s = ASN1_STRING_new_of_type(c.type);
        ASN1_STRING_set(s, c.in.data(), static_cast<int>(c.in.size()));
        // Starts null so that a refused conversion which leaves it alone does not pass an
        // indeterminate pointer to the free below.
        unsigned char *out = nullptr;
        EXPECT_EQ(c.ret, ASN1_STRING_convert_utf8(&out, s));
        if (c.ret > 0) {
            EXPECT_EQ(c.out, std::string(reinterpret_cast<char *>(out), static_cast<size_t>(c.ret)));
        }
        // The converted text is a separate buffer that the caller releases, besides the string
        // itself.
        VNR_free(out);
        ASN1_STRING_free(s);
    }
    EXPECT_EQ(-1, ASN1_STRING_convert_utf8(nullptr, nullptr));
    // A UniversalString holding a surrogate does not convert.
    ASN1_STRING *s = ASN1_STRING_new_of_type(V_ASN1_UNIVERSALSTRING);
    // The four bytes are U+D800. Their count has to be given because the first byte is already
    // zero.
    ASN1_STRING_set(s, "\x00\x00\xD8\x00", 4);
    unsigned char *out = nullptr;
    // Any negative result is accepted here, but an error must also have been queued.
    EXPECT_LT(ASN1_STRING_convert_utf8(&out, s), 0);
    EXPECT_NE(0u, take_error());
    ASN1_STRING_free(s);
}

TEST_F(Asn1PrintTest, AlgorithmIdentifierTree) {
    // NID 6 is rsaEncryption, as the expected text shows.
    X509_ALGOR *alg = vnr_x509_algor_create_from_nid(6, V_ASN1_NULL, nullptr);
    ASSERT_NE(nullptr, alg);
    EXPECT_EQ("X509_ALGOR: \n"
              "  algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n"
              "  parameter: NULL\n",
              tree(alg, X509_ALGOR_item(), nullptr));
    ASN1_PRINT_CONTEXT *pctx = ASN1_PRINT_CONTEXT_new();
    ASSERT_NE(nullptr, pctx);
    EXPECT_EQ(0u, ASN1_PRINT_CONTEXT_get_flags(pctx));
    // Setting flags replaces the earlier set: the braces asked for here are gone again after the
    // next call.
    ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_SHOW_BRACES | ASN1_PRINT_SHOW_FIELD_ITEM);
    // The starting indent of 2 shifts the whole tree, and fields sit two columns further in, at 4.
    EXPECT_EQ("  X509_ALGOR:  {\n"
              "    algorithm (ASN1_OBJECT): rsaEncryption (1.2.840.113549.1.1.1)\n"
              "    parameter (ASN1_ANY): NULL\n"
              "  }\n",
              tree(alg, X509_ALGOR_item(), pctx, 2));
    ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_HIDE_ITEM_NAME | ASN1_PRINT_HIDE_FIELD_NAME);
    // Hiding the names does not flatten the tree: the values keep the field indent of 2.
    EXPECT_EQ("  rsaEncryption (1.2.840.113549.1.1.1)\n  NULL\n", tree(alg, X509_ALGOR_item(), pctx));
    // An absent parameter shows only under ASN1_PRINT_SHOW_ABSENT; an ANY
    // parameter shows its type unless hidden.
    ASN1_TYPE_free(alg->parameter);
    // Must be cleared after the free: a null pointer is what the printer takes as absent, and
    // X509_ALGOR_free would otherwise release the parameter a second time.
    alg->parameter = nullptr;
    ASN1_PRINT_CONTEXT_set_flags(pctx, 0);
    EXPECT_EQ("X509_ALGOR: \n  algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n", tree(alg, X509_ALGOR_item(), pctx));
    // A null context is not the same as a context with flags 0: it shows the absent parameter,
    // which the zero flags above left out.
    EXPECT_EQ("X509_ALGOR: \n  algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n  parameter: <ABSENT>\n",
              tree(alg, X509_ALGOR_item(), nullptr));
    alg->parameter = ASN1_TYPE_new();
    ASN1_TYPE_assign(alg->parameter, V_ASN1_INTEGER, ASN1_INTEGER_new());
    // The integer now belongs to the ANY value, so it is filled in through the parameter and never
    // freed on its own.
    ASN1_INTEGER_assign_long(alg->parameter->value.integer, -300);
    EXPECT_EQ("X509_ALGOR: \n  algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n  parameter: INTEGER:-300\n",
              tree(alg, X509_ALGOR_item(), pctx));
    ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_HIDE_ANY_TYPE);
    EXPECT_EQ("X509_ALGOR: \n  algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n  parameter: -300\n",
              tree(alg, X509_ALGOR_item(), pctx));
    // A SEQUENCE inside ANY is dumped as structure (the node's indent, 2,
    // is the dump's indent flag).
    const Bytes seq = {0x30, 0x03, 0x02, 0x01, 0x05};
    // The string holds the complete encoding, header included: 30 03 opens a SEQUENCE of three
    // bytes, and 02 01 05 is the INTEGER 5 inside it.
    ASN1_STRING *ss = ASN1_STRING_new_of_type(V_ASN1_SEQUENCE);
    ASN1_STRING_set(ss, seq.data(), static_cast<int>(seq.size()));
    ASN1_TYPE_assign(alg->parameter, V_ASN1_SEQUENCE, ss);
    // In the dump the first number is the offset, d the depth, hl the header length and l the
    // content length. The INTEGER starts at offset 2, just after the two-byte SEQUENCE header.
    EXPECT_EQ("X509_ALGOR: \n  algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n  parameter: \n"
              "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
              "    2:d=1  hl=2 l=   1 prim:  INTEGER           :05\n",
              tree(alg, X509_ALGOR_item(), pctx));
    ASN1_PRINT_CONTEXT_free(pctx);
    X509_ALGOR_free(alg);
}

TEST_F(Asn1PrintTest, ContextAccessors) {
    // Each setter gets a different value, so a getter that read a neighbour's field would return
    // the wrong number.
    ASN1_PRINT_CONTEXT *p = ASN1_PRINT_CONTEXT_new();
    ASN1_PRINT_CONTEXT_set_name_flags(p, 2);
    ASN1_PRINT_CONTEXT_set_third_flags(p, 3);
    ASN1_PRINT_CONTEXT_set_fourth_flags(p, 4);
    ASN1_PRINT_CONTEXT_set_str_flags(p, 5);
    EXPECT_EQ(2u, ASN1_PRINT_CONTEXT_get_name_flags(p));
    EXPECT_EQ(3u, ASN1_PRINT_CONTEXT_get_third_flags(p));
    EXPECT_EQ(4u, ASN1_PRINT_CONTEXT_get_fourth_flags(p));
    EXPECT_EQ(5u, ASN1_PRINT_CONTEXT_get_str_flags(p));
    ASN1_PRINT_CONTEXT_free(p);
    // Only the address matters: the getter must return this same pointer.
    int cookie = 0;
    ASN1_SCAN_CONTEXT *s = ASN1_SCAN_CONTEXT_new(nullptr);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(nullptr, ASN1_SCAN_CONTEXT_get_first(s));
    EXPECT_EQ(nullptr, ASN1_SCAN_CONTEXT_get_second(s));
    EXPECT_EQ(nullptr, ASN1_SCAN_CONTEXT_get_third(s));
    ASN1_SCAN_CONTEXT_set_app_data(s, &cookie);
    EXPECT_EQ(&cookie, ASN1_SCAN_CONTEXT_get_app_data(s));
    ASN1_SCAN_CONTEXT_free(s);
}

TEST_F(Asn1PrintTest, TimesStringsListsAndEmbeddedFields) {
    // Validity: times through the time printers.
    const Bytes val = {0x30, 0x1E, 0x17, 0x0D, '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z',
                       0x17, 0x0D, '4', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'};
    // 30 1E announces 30 bytes, which are two UTCTime elements of 2 header and 13 content bytes
    // each. The decoder takes the address of p, so it needs a variable of its own.
    const unsigned char *p = val.data();
    X509_VAL *v = d2i_X509_VAL(nullptr, &p, static_cast<long>(val.size()));
    ASSERT_NE(nullptr, v);
    ASN1_PRINT_CONTEXT *pctx = ASN1_PRINT_CONTEXT_new();
    ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_SHOW_TYPE);
    // Two-digit years below 50 belong to the 2000s, so 49 is the last one that reads as 20xx.
    EXPECT_EQ("X509_VAL: \n  notBefore: UTCTIME:Jan  1 00:00:00 2024 GMT\n"
              "  notAfter: UTCTIME:Dec 31 23:59:59 2049 GMT\n",
              tree(v, X509_VAL_item(), pctx));
    X509_VAL_free(v);

    // A list of algorithm identifiers; an empty list.
    X509_ALGORS *algs = VELNOR_sk_create_empty();
    VELNOR_sk_append(algs, vnr_x509_algor_create_from_nid(6, V_ASN1_NULL, nullptr));
    // V_ASN1_UNDEF leaves the parameter out, so the second element prints one line where the first
    // prints two.
    VELNOR_sk_append(algs, vnr_x509_algor_create_from_nid(6, V_ASN1_UNDEF, nullptr));
    ASN1_PRINT_CONTEXT_set_flags(pctx, 0);
    // A blank line separates the elements; none follows the last.
    EXPECT_EQ("algorithms:\n"
              "    algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n    parameter: NULL\n\n"
              "    algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n",
              tree(algs, X509_ALGORS_item(), pctx));
    ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_SHOW_SET_OF | ASN1_PRINT_SHOW_BRACES);
    // Frees the elements along with the list. The empty list made next needs only the plain
    // destroy.
    VELNOR_sk_destroy_all(algs, reinterpret_cast<VELNOR_sk_free_fn>(X509_ALGOR_free));
    algs = VELNOR_sk_create_empty();
    EXPECT_EQ("SEQUENCE OF algorithms {\n  <EMPTY>\n}\n", tree(algs, X509_ALGORS_item(), pctx));
    VELNOR_sk_destroy(algs);

    // PKCS#8 information: an absent SET OF of attributes, an OCTET STRING
    // as a hex dump, and an absent optional BIT STRING.
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    ASSERT_NE(nullptr, p8);
    unsigned char key[3] = {0xDE, 0xAD, 0x01};
    auto *penc = static_cast<unsigned char *>(VNR_alloc(3));  // the information takes it
    std::memcpy(penc, key, 3);
    // On success penc belongs to p8, so only p8 is freed later. The local key array stays usable
    // and supplies the signature bytes further down.
    ASSERT_EQ(1, PKCS8_pkey_assign(p8, OBJ_nid2obj(6), 0, V_ASN1_NULL, nullptr, penc, 3));
    ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_SHOW_ABSENT);
    // An absent list puts its marker on a line of its own below the field name, while an absent
    // single field has it on the same line.
    EXPECT_EQ("PKCS8_PRIV_KEY_INFO: \n"
              "  version: 0\n"
              "  pkeyalg: \n"
              "    algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n"
              "    parameter: NULL\n"
              "  pkey: \n"
              "    0000 - de ad 01                                          ...\n"
              "  attributes:\n"
              "    <ABSENT>\n"
              "  kpub: <ABSENT>\n",
              tree(p8, PKCS8_PRIV_KEY_INFO_item(), pctx));
    PKCS8_PRIV_KEY_INFO_free(p8);

    // A signed public key and challenge: the embedded algorithm identifier
    // and the BIT STRING's unused bits.
    NETSCAPE_SPKI *spki = NETSCAPE_SPKI_new();
    ASSERT_NE(nullptr, spki);
    // The identifier is a member of spki rather than a pointer, hence the address; it goes away
    // with spki.
    X509_ALGOR_assign(&spki->sig_algor, OBJ_nid2obj(6), V_ASN1_UNDEF, nullptr);
    // Length 2 takes only DE AD from the three-byte key, which is what the dump must begin with.
    ASN1_BIT_STRING_assign(spki->signature, key, 2);
    ASN1_STRING_set(spki->spkac->challenge, "hi", 2);
    ASN1_PRINT_CONTEXT_set_flags(pctx, 0);
    const std::string out = tree(spki, NETSCAPE_SPKI_item(), pctx);
    // The leading newline and two spaces tie the match to a top-level field. Only selected parts
    // are compared because the public key inside spkac was never filled in; the full text is shown
    // on failure.
    EXPECT_NE(std::string::npos, out.find("\n  sig_algor: \n    algorithm: rsaEncryption (1.2.840.113549.1.1.1)\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("    challenge: hi\n")) << out;
    EXPECT_NE(std::string::npos, out.find("  signature:  (0 unused bits)\n    0000 - de ad")) << out;
    NETSCAPE_SPKI_free(spki);
    ASN1_PRINT_CONTEXT_free(pctx);
}

TEST_F(Asn1PrintTest, WriteFailureFails) {
    X509_ALGOR *alg = vnr_x509_algor_create_from_nid(6, V_ASN1_NULL, nullptr);
    // A read-only memory transport takes nothing.
    BIO *b = BIO_new_mem_buf("x", 1);
    // The tree printer reports failure as 0, whereas the string printer above uses -1.
    EXPECT_EQ(0, ASN1_item_print_tree(b, reinterpret_cast<ASN1_VALUE *>(alg), 0, X509_ALGOR_item(), nullptr));
    // Drops whatever the failed write queued, since this test does not fix which errors those are.
    ERR_clear_queue();
    BIO_free(b);
    X509_ALGOR_free(alg);
}

}  // namespace

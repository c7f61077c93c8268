// The built-in object table and the conversions between numeric ids, names,
// dotted text and DER forms of object identifiers.

#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "internal/asn1_object.h"
#include "internal/err.h"
#include "internal/objects.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Ids run from 0 to 1486, so this is one past the last. The closing count of EveryRecordRoundTrips
// follows from it: 1487 ids less the nine holes below give 1478 records, so a new record changes
// both numbers.
constexpr int32_t kNumNids = 1487;
// Ids inside the range that have no record. UnknownIdsRaiseUnknownNid spells the same ids out
// again, so a hole that is filled or added has to change in both places.
constexpr int32_t kHoles[] = {118, 124, 350, 511, 772, 774, 775, 1054, 1055};

// Packs library and reason into one value, so a test compares the complete code and a right reason
// raised under another library does not pass.
uint32_t code(int lib, int reason) {
    return vnr_err_pack(lib, reason);
}

bool is_hole(int32_t nid) {
    for (int32_t h : kHoles)
        if (h == nid) return true;
    return false;
}

// Takes ints so that literals such as 0x86 need no cast at each call; the narrowing to one octet
// happens here.
std::vector<unsigned char> bytes(std::initializer_list<int> l) {
    std::vector<unsigned char> v;
    for (int b : l) v.push_back(static_cast<unsigned char>(b));
    return v;
}

// Copies the bare content octets, without tag or length. A record with null data and length 0
// gives an empty vector.
std::vector<unsigned char> content_of(const ASN1_OBJECT *o) {
    return std::vector<unsigned char>(o->data, o->data + o->length);
}

// Runs the conversion twice: a null output of size 0 asks for the length, then a vector of exactly
// that size is filled and must give the same length again. A failed parse comes back as an empty
// vector, so the caller's comparison fails instead of reading past anything.
std::vector<unsigned char> a2d(const char *text) {
    int n = a2d_ASN1_OBJECT(nullptr, 0, text, -1);
    if (n <= 0) return {};
    std::vector<unsigned char> v(static_cast<size_t>(n));
    EXPECT_EQ(n, a2d_ASN1_OBJECT(v.data(), n, text, -1));
    return v;
}

// The last argument 1 asks for numbers even when the object has a name. OBJ_obj2text returns the
// full text length also when it cuts the text, so the check against the buffer size is what proves
// that the returned string is whole.
std::string dotted(const ASN1_OBJECT *o) {
    char buf[200];
    int n = OBJ_obj2text(buf, sizeof buf, o, 1);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(sizeof buf));
    return buf;
}

class ObjectsTest : public QueueCheckedTest {};

// The expected names and numbers are written out here because EveryRecordRoundTrips compares the
// table with itself and would accept a misspelt name or a wrong arc that is consistent in both
// directions.
TEST_F(ObjectsTest, TellingRowsHaveTheirIdsNamesAndIdentifiers) {
    struct Row {
        int32_t nid;
        const char *sn, *ln, *oid;
    } rows[] = {
        {1, "rsadsi", "RSA Data Security, Inc.", "1.2.840.113549"},
        {2, "pkcs", "RSA Data Security, Inc. PKCS", "1.2.840.113549.1"},
        {6, "rsaEncryption", "rsaEncryption", "1.2.840.113549.1.1.1"},
        {13, "CN", "commonName", "2.5.4.3"},
        {64, "SHA1", "sha1", "1.3.14.3.2.26"},
        {672, "SHA256", "sha256", "2.16.840.1.101.3.4.2.1"},
        {408, "id-ecPublicKey", "id-ecPublicKey", "1.2.840.10045.2.1"},
        {1034, "X25519", "X25519", "1.3.101.110"},
        {1087, "ED25519", "ED25519", "1.3.101.112"},
        {1159, "dstu4145be", "DSTU 4145-2002 big endian", "1.2.804.2.1.1.1.1.3.1.1.1.1"},
        {1454, "id-alg-ml-kem-512", "ML-KEM-512", "2.16.840.1.101.3.4.4.1"},
        {1456, "id-alg-ml-kem-1024", "ML-KEM-1024", "2.16.840.1.101.3.4.4.3"},
        {1457, "id-ml-dsa-44", "ML-DSA-44", "2.16.840.1.101.3.4.3.17"},
        {1486, "id-hash-slh-dsa-shake-256f-with-shake256", "SLH-DSA-SHAKE-256f-WITH-SHAKE256",
         "2.16.840.1.101.3.4.3.46"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.sn);
        const ASN1_OBJECT *o = OBJ_nid2obj(r.nid);
        // Stops the test on null, since the next lines read through the pointer.
        ASSERT_NE(nullptr, o);
        EXPECT_EQ(r.nid, o->nid);
        // Flags of 0 mark a shared table record. ASN1_OBJECT_free leaves such a record alone,
        // which is why nothing in this loop is freed.
        EXPECT_EQ(0, o->flags);
        EXPECT_STREQ(r.sn, OBJ_nid2shortname(r.nid));
        EXPECT_STREQ(r.ln, OBJ_nid2longname(r.nid));
        EXPECT_EQ(r.nid, OBJ_sn2nid(r.sn));
        EXPECT_EQ(r.nid, OBJ_ln2nid(r.ln));
        EXPECT_EQ(r.oid, dotted(o));
    }
    // The row 1.2.804.2.1.1.1.1.3.1.1.1.1 takes one octet for 1.2, two for 804 (6 * 128 + 36) and
    // one for each of the ten small arcs: 1 + 2 + 10 = 13.
    EXPECT_EQ(13, OBJ_nid2obj(1159)->length);  // the longest content
}

TEST_F(ObjectsTest, UndefinedRootsAndNullHaveNoContent) {
    // Id 0 is a real record and raises no error, although the name and content lookups also use 0
    // as their answer for "not found".
    const ASN1_OBJECT *u = OBJ_nid2obj(0);
    ASSERT_NE(nullptr, u);
    EXPECT_STREQ("UNDEF", u->sn);
    EXPECT_STREQ("undefined", u->ln);
    EXPECT_EQ(0, u->length);
    // These ids have names but no identifier. Both the length and the pointer are checked, as code
    // may test either of them.
    for (int32_t nid : {0, 181, 645, 646, 393, 404, 1323}) {
        EXPECT_EQ(0, OBJ_nid2obj(nid)->length) << nid;
        EXPECT_EQ(nullptr, OBJ_nid2obj(nid)->data) << nid;
    }
    // Names shared by three records, content shared by two: the lookups
    // give the ids callers rely on.
    EXPECT_EQ(1323, OBJ_sn2nid("NULL"));
    EXPECT_EQ(1323, OBJ_ln2nid("NULL"));
    // A zeroed record has id 0, which makes OBJ_object2nid search by content. The single octet
    // 0x2B is 43 = 1 * 40 + 3, that is 1.3.
    ASN1_OBJECT key{};
    static const unsigned char k13[] = {0x2B};
    key.data = k13;
    key.length = 1;
    EXPECT_EQ(379, OBJ_object2nid(&key));
    // A search by this content would give 379, as just above. The table record carries its own id
    // and that is returned.
    EXPECT_EQ(676, OBJ_object2nid(OBJ_nid2obj(676)));  // its own id, no search
    EXPECT_STREQ("ORG", OBJ_nid2shortname(379));
    EXPECT_STREQ("identified-organization", OBJ_nid2shortname(676));
}

TEST_F(ObjectsTest, UnknownIdsRaiseUnknownNid) {
    // Besides the holes the list holds a negative id, the first id past the table and the largest
    // int32_t, so both range checks are reached as well as the empty slots.
    for (int32_t nid : {118, 124, 350, 511, 772, 774, 775, 1054, 1055, -1, kNumNids, INT32_MAX}) {
        SCOPED_TRACE(nid);
        EXPECT_EQ(nullptr, OBJ_nid2obj(nid));
        // The entry is taken after each call, so each of the three functions is shown to raise its
        // own and none can pass on an entry left by the one before.
        EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID), take_error());
        EXPECT_EQ(nullptr, OBJ_nid2shortname(nid));
        EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID), take_error());
        EXPECT_EQ(nullptr, OBJ_nid2longname(nid));
        EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID), take_error());
    }
    // Unknown names and contents give 0 without an entry.
    EXPECT_EQ(0, OBJ_sn2nid("no-such-object"));
    EXPECT_EQ(0, OBJ_ln2nid("commonname"));  // names are case-sensitive
    EXPECT_EQ(0, OBJ_sn2nid(""));
    EXPECT_EQ(0, OBJ_sn2nid(nullptr));
    EXPECT_EQ(0, OBJ_ln2nid(nullptr));
    static const unsigned char unknown[] = {0x2A, 0x03, 0x04};
    ASN1_OBJECT key{};
    key.data = unknown;
    key.length = 3;
    EXPECT_EQ(0, OBJ_object2nid(&key));
    EXPECT_EQ(0, OBJ_object2nid(nullptr));
}

// Every record is found again by its names and its content, and every
// identifier survives dotted text -> content -> dotted text and DER.
TEST_F(ObjectsTest, EveryRecordRoundTrips) {
    // Counted in the loop and compared at its end, so a record that loses its content, and would
    // merely be skipped, still shows up.
    int named = 0, with_content = 0;
    for (int32_t nid = 0; nid < kNumNids; nid++) {
        SCOPED_TRACE(nid);
        if (is_hole(nid)) {
            EXPECT_EQ(nullptr, OBJ_nid2obj(nid));
            // The lookup of a hole queues an entry. Its code is checked in
            // UnknownIdsRaiseUnknownNid, so here it is just dropped.
            ERR_clear_queue();
            continue;
        }
        const ASN1_OBJECT *o = OBJ_nid2obj(nid);
        ASSERT_NE(nullptr, o);
        ASSERT_EQ(nid, o->nid);
        named++;
        const bool is_null = std::strcmp(o->sn, "NULL") == 0;
        EXPECT_EQ(is_null ? 1323 : nid, OBJ_sn2nid(o->sn));
        EXPECT_EQ(is_null ? 1323 : nid, OBJ_ln2nid(o->ln));
        // Without content there is no dotted text and no DER form to convert, so the rest of the
        // loop does not apply.
        if (o->length == 0) continue;
        with_content++;
        // 379 and 676 have the same content and searches by content settle on 379. The text and
        // DER decoders below search the same way, so they are held to this id too.
        const int32_t want = nid == 676 ? 379 : nid;

        // The bare copy has no id, which forces the search. Passing o itself would return its own
        // id and test nothing.
        ASN1_OBJECT key{};
        key.data = o->data;
        key.length = o->length;
        EXPECT_EQ(want, OBJ_object2nid(&key));

        std::string text = dotted(o);
        EXPECT_EQ(content_of(o), a2d(text.c_str()));
        ASN1_OBJECT *back = OBJ_txt2obj(text.c_str(), 1);
        EXPECT_EQ(OBJ_nid2obj(want), back);  // the shared registered record

        // A null pointer makes i2d_ASN1_OBJECT allocate the output, which this test then has to
        // free. The pointer stays at the start of the block, so the decoder, which moves its input
        // pointer, gets the copy p.
        unsigned char *der = nullptr;
        int n = i2d_ASN1_OBJECT(o, &der);
        // Tag, length and at least one content octet.
        ASSERT_GT(n, 2);
        ASSERT_NE(nullptr, der);
        EXPECT_EQ(6, der[0]);
        const unsigned char *p = der;
        // The result is the shared record, so there is no object to free here.
        EXPECT_EQ(OBJ_nid2obj(want), d2i_ASN1_OBJECT(nullptr, &p, n));
        EXPECT_EQ(der + n, p);
        CRYPTO_dealloc(der, __FILE__, __LINE__);
    }
    EXPECT_EQ(1478, named);
    // The other 1478 - 1337 = 141 records, id 0 among them, have names but no content.
    EXPECT_EQ(1337, with_content);
}

TEST_F(ObjectsTest, DottedTextToContent) {
    // The first two numbers share one value, 1 * 40 + 2 = 42 = 0x2A. The arc 840 is 6 * 128 + 72,
    // written in groups of seven bits with the high bit set on all but the last octet: 0x86 0x48.
    EXPECT_EQ(bytes({0x2A, 0x86, 0x48}), a2d("1.2.840"));
    // A space separates as well as a dot.
    EXPECT_EQ(a2d("1.2.840"), a2d("1 2 840"));
    // An empty second number counts as 0, so the first octet is 1 * 40 + 0 = 0x28.
    EXPECT_EQ(bytes({0x28, 0x02}), a2d("1..2"));
    // A separator at the end adds no arc.
    EXPECT_EQ(bytes({0x2A}), a2d("1.2."));
    // Under a first number of 2 the second may pass 39: 2 * 40 + 40 = 120 = 0x78 still fits one
    // octet. The next line has 80 + 48 = 128, the first value that needs two.
    EXPECT_EQ(bytes({0x78}), a2d("2.40"));
    EXPECT_EQ(bytes({0x81, 0x00}), a2d("2.48"));
    // A zero arc still takes an octet. 127 is the last value with one octet and 128 the first with
    // two.
    EXPECT_EQ(bytes({0x2A, 0x00, 0x7F, 0x81, 0x00}), a2d("1.2.0.127.128"));
    // Arcs up to 64 bits.
    EXPECT_EQ(bytes({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
              a2d("2.18446744073709551535"));
    // 64 bits need ten groups of seven: nine full ones and a single bit on top, hence the leading
    // 0x81. The case above reaches the same octets from a first subidentifier of 80 +
    // 18446744073709551535.
    EXPECT_EQ(bytes({0x2A, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
              a2d("1.2.18446744073709551615"));
    // Only the given length is read.
    unsigned char out[8];
    // Three characters are "1.2", which is one octet; the arc 840 after them must not be seen.
    EXPECT_EQ(1, a2d_ASN1_OBJECT(out, sizeof out, "1.2.840", 3));
    EXPECT_EQ(0x2A, out[0]);

    // Results of 0 without an entry.
    EXPECT_EQ(0, a2d_ASN1_OBJECT(nullptr, 0, "1.", -1));
    EXPECT_EQ(0, a2d_ASN1_OBJECT(nullptr, 0, "", 0));

    // The first number is a single digit from 0 to 2, so "12.3" fails on the separator, where the
    // '2' stands, and not on the size of 12. Under 0 and 1 the second number ends at 39.
    struct Bad {
        const char *text;
        int reason;
    } bad[] = {
        {"3.1", ASN1_R_FIRST_NUM_TOO_LARGE},
        {"x", ASN1_R_FIRST_NUM_TOO_LARGE},
        {"1", ASN1_R_MISSING_SECOND_NUMBER},
        {"1.40", ASN1_R_SECOND_NUMBER_TOO_LARGE},
        {"0.40", ASN1_R_SECOND_NUMBER_TOO_LARGE},
        {"12.3", ASN1_R_INVALID_SEPARATOR},
        {"1-2", ASN1_R_INVALID_SEPARATOR},
        {"1.2a", ASN1_R_INVALID_DIGIT},
        {"1.2.-3", ASN1_R_INVALID_DIGIT},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(0, a2d_ASN1_OBJECT(out, sizeof out, b.text, -1));
        EXPECT_EQ(code(ERR_LIB_ASN1, b.reason), take_error());
    }
    // An output too small for the next subidentifier.
    EXPECT_EQ(0, a2d_ASN1_OBJECT(out, 2, "1.2.840", -1));
    // The value for 1.2 fills one of the two octets, and 840 needs two more.
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL), take_error());
}

// Arcs beyond 64 bits survive both conversions unchanged.
TEST_F(ObjectsTest, ArcsBeyond64Bits) {
    // In turn: a first subidentifier above 64 bits, a later arc of exactly 2^64, a first
    // subidentifier of 2^128 + 80 with an arc after it, and a huge arc between small ones.
    const char *texts[] = {"2.99999999999999999999", "1.2.18446744073709551616",
                           "2.340282366920938463463374607431768211456.5",
                           "1.3.6.1.4.1.99999999999999999999999999999999999999999999.1"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        ASN1_OBJECT *o = OBJ_txt2obj(t, 1);
        ASSERT_NE(nullptr, o);
        EXPECT_EQ(t, dotted(o));
        // None of these identifiers is registered, so each object is a new one that the test owns.
        ASN1_OBJECT_free(o);
    }
    // 2^64 as the second subidentifier: 0x82 then eight 0x80 and 0x00.
    static const unsigned char big[] = {0x2A, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    ASN1_OBJECT o{};
    o.data = big;
    o.length = sizeof big;
    EXPECT_EQ("1.2.18446744073709551616", dotted(&o));
    EXPECT_EQ(static_cast<int>(sizeof big), a2d_ASN1_OBJECT(nullptr, 0, "1.2.18446744073709551616", -1));
    // A first subidentifier beyond 64 bits is 2 and the value minus 80.
    static const unsigned char first[] = {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x50};
    o.data = first;
    o.length = sizeof first;
    // 0x82 puts 2 above nine groups of seven bits, 2 * 2^63 = 2^64, and the last octet 0x50 adds
    // 80. Taking off the 80 leaves 2^64 as the second number.
    EXPECT_EQ("2.18446744073709551616", dotted(&o));
    // Truncated output still counts the whole text.
    char small[6];
    // "2." and twenty digits make 22, though the buffer holds five characters and a terminator.
    EXPECT_EQ(22, OBJ_obj2text(small, sizeof small, &o, 1));
    EXPECT_STREQ("2.184", small);
    // The limit of 39 under a first number of 1 also holds for a number too long for 64 bits.
    EXPECT_EQ(0, a2d_ASN1_OBJECT(nullptr, 0, "1.99999999999999999999", -1));
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_SECOND_NUMBER_TOO_LARGE), take_error());
    unsigned char out[4];
    EXPECT_EQ(0, a2d_ASN1_OBJECT(out, sizeof out, "2.99999999999999999999", -1));
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL), take_error());
}

TEST_F(ObjectsTest, ContentToText) {
    const ASN1_OBJECT *cn = OBJ_nid2obj(13);
    char buf[80];
    // With 0 as the last argument a name is preferred, and it is the long one, "commonName", not
    // "CN".
    EXPECT_EQ(10, OBJ_obj2text(buf, sizeof buf, cn, 0));
    EXPECT_STREQ("commonName", buf);
    EXPECT_EQ(10, ASN1_OBJECT_to_text(buf, sizeof buf, cn));
    EXPECT_EQ(7, OBJ_obj2text(buf, sizeof buf, cn, 1));
    EXPECT_STREQ("2.5.4.3", buf);

    // Truncation: the result is the full length, the buffer stays terminated.
    buf[0] = 'x';
    // A size of 1 leaves room for the terminator alone. The 'x' put there beforehand shows that it
    // really is written.
    EXPECT_EQ(7, OBJ_obj2text(buf, 1, cn, 1));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(7, OBJ_obj2text(buf, 4, cn, 1));
    EXPECT_STREQ("2.5", buf);
    EXPECT_EQ(10, OBJ_obj2text(buf, 5, cn, 0));
    EXPECT_STREQ("comm", buf);
    EXPECT_EQ(7, OBJ_obj2text(nullptr, 0, cn, 1));

    // A result of -1 marks content that cannot be converted, and its text is then not compared.
    // The one-octet cases sit at the borders of the first number: 0x27 = 39 is still 0.39, while
    // 0x50 = 80 is already 2.0.
    struct Case {
        std::vector<unsigned char> content;
        int result;
        const char *text;
    } cases[] = {
        {bytes({0x81, 0x00}), 4, "2.48"},
        {bytes({0x50}), 3, "2.0"},
        {bytes({0x27}), 4, "0.39"},
        {bytes({0x2A, 0x81}), -1, nullptr},  // ends inside a subidentifier
        {bytes({0x2A, 0x03, 0x04}), 7, "1.2.3.4"},
        {bytes({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 22,
         "2.18446744073709551535"},
    };
    for (const Case &c : cases) {
        ASN1_OBJECT o{};
        o.data = c.content.data();
        o.length = static_cast<int32_t>(c.content.size());
        EXPECT_EQ(c.result, OBJ_obj2text(buf, sizeof buf, &o, 1));
        if (c.result > 0) {
            EXPECT_STREQ(c.text, buf);
        }
    }
    // Too long a content, no content, no object.
    std::vector<unsigned char> big(587, 0x01);
    ASN1_OBJECT o{};
    o.data = big.data();
    o.length = 587;
    EXPECT_EQ(-1, OBJ_obj2text(buf, sizeof buf, &o, 1));
    o.length = 586;
    // 586 octets are the longest content accepted. The first 0x01 gives "0.1", three characters,
    // and each of the other 585 gives ".1".
    EXPECT_EQ(3 + 2 * 585, OBJ_obj2text(nullptr, 0, &o, 1));
    // No content gives 0, unlike the -1 for content that is too long or broken.
    EXPECT_EQ(0, OBJ_obj2text(buf, sizeof buf, OBJ_nid2obj(0), 0));
    EXPECT_EQ(0, OBJ_obj2text(buf, sizeof buf, nullptr, 0));
}

TEST_F(ObjectsTest, ContentToObject) {
    // Rejected encodings.
    for (auto c : {bytes({0x80, 0x01}), bytes({0x2A, 0x81}), bytes({0x2A, 0x80, 0x01})}) {
        const unsigned char *p = c.data();
        // The three inputs are a first subidentifier padded with 0x80, one that ends while its
        // high bit promises more, and a later one padded with 0x80.
        EXPECT_EQ(nullptr, vnr_c2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(c.size())));
        EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING), take_error());
        // A refused input leaves the caller's pointer where it was.
        EXPECT_EQ(c.data(), p);
    }
    // A readable octet stands behind the pointer, so it is the length of 0 that is refused.
    const unsigned char one = 0x2A;
    const unsigned char *p = &one;
    EXPECT_EQ(nullptr, vnr_c2i_ASN1_OBJECT(nullptr, &p, 0));
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING), take_error());

    // An unknown identifier gives a new owned record without names or id.
    auto c248 = bytes({0x81, 0x00});
    p = c248.data();
    ASN1_OBJECT *o = vnr_c2i_ASN1_OBJECT(nullptr, &p, 2);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(c248.data() + 2, p);
    // The flags say what ASN1_OBJECT_free has to release: the record and its content. The flag for
    // strings is absent because there are no names.
    EXPECT_EQ(VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_DATA, o->flags);
    EXPECT_EQ(0, o->nid);
    EXPECT_EQ(nullptr, o->sn);
    EXPECT_EQ(c248, content_of(o));
    EXPECT_EQ("2.48", dotted(o));

    // A slot's owned record is reused: names dropped, content replaced.
    ASN1_OBJECT *slot = ASN1_OBJECT_from_parts(0, c248.data(), 2, "short", "long");
    ASSERT_NE(nullptr, slot);
    // The call may change slot, so the old address is kept to tell reuse from replacement.
    ASN1_OBJECT *const kept = slot;
    auto c1234 = bytes({0x2A, 0x03, 0x04});
    p = c1234.data();
    EXPECT_EQ(kept, vnr_c2i_ASN1_OBJECT(&slot, &p, 3));
    EXPECT_EQ(kept, slot);
    EXPECT_EQ(nullptr, slot->sn);
    EXPECT_EQ(nullptr, slot->ln);
    EXPECT_EQ(VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_DATA, slot->flags);
    EXPECT_EQ(c1234, content_of(slot));

    // A registered identifier replaces the slot's object by the shared record.
    auto ccn = bytes({0x55, 0x04, 0x03});
    p = ccn.data();
    // 0x55 is 85 = 2 * 40 + 5, so the content is 2.5.4.3. The former record of the slot is not
    // freed by this test, so the call itself has to release it; afterwards kept must not be used.
    EXPECT_EQ(OBJ_nid2obj(13), vnr_c2i_ASN1_OBJECT(&slot, &p, 3));
    EXPECT_EQ(OBJ_nid2obj(13), slot);
    ASN1_OBJECT_free(o);
}

TEST_F(ObjectsTest, SlotRecordWithBorrowedContentIsNotWritten) {
    // A record that owns itself but not its content: decoding into it must
    // not write over the borrowed bytes.
    static const unsigned char borrowed[] = {0x2A, 0x03, 0x04, 0x05};
    // ASN1_OBJECT_new sets just the flag for the record itself, so data assigned by hand counts as
    // borrowed.
    ASN1_OBJECT *slot = ASN1_OBJECT_new();
    ASSERT_NE(nullptr, slot);
    slot->data = borrowed;
    slot->length = sizeof borrowed;
    auto c = bytes({0x2A, 0x03, 0x07});
    const unsigned char *p = c.data();
    EXPECT_EQ(slot, vnr_c2i_ASN1_OBJECT(&slot, &p, 3));
    EXPECT_NE(borrowed, slot->data);
    // The third octet is where old and new content differ, 0x04 against 0x07, so a write in place
    // would show here.
    EXPECT_EQ(0x04, borrowed[2]);
    EXPECT_EQ(c, content_of(slot));
    ASN1_OBJECT_free(slot);
}

TEST_F(ObjectsTest, DerForms) {
    const ASN1_OBJECT *sha256 = OBJ_nid2obj(672);
    // Tag 0x06 and length 9, then 0x60 = 2 * 40 + 16, 840 as 0x86 0x48, and one octet for each of
    // 1, 101, 3, 4, 2 and 1.
    const auto want = bytes({0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01});
    // A null output asks for the size alone: 2 + 9 = 11.
    EXPECT_EQ(11, i2d_ASN1_OBJECT(sha256, nullptr));
    unsigned char buf[16];
    // With a buffer supplied, the function writes through the pointer and moves it past the
    // output, hence the separate w.
    unsigned char *w = buf;
    EXPECT_EQ(11, i2d_ASN1_OBJECT(sha256, &w));
    EXPECT_EQ(buf + 11, w);
    EXPECT_EQ(want, std::vector<unsigned char>(buf, buf + 11));
    EXPECT_EQ(0, i2d_ASN1_OBJECT(OBJ_nid2obj(0), &w));
    EXPECT_EQ(0, i2d_ASN1_OBJECT(nullptr, &w));

    // A content of 200 octets takes a two-octet length.
    std::vector<unsigned char> longc(200, 0x01);
    ASN1_OBJECT lo{};
    lo.data = longc.data();
    lo.length = 200;
    unsigned char *der = nullptr;
    // One octet of tag, two of length (0x81 0xC8) and 200 of content.
    ASSERT_EQ(203, i2d_ASN1_OBJECT(&lo, &der));
    EXPECT_EQ(0x81, der[1]);
    EXPECT_EQ(200, der[2]);
    const unsigned char *p = der;
    ASN1_OBJECT *back = d2i_ASN1_OBJECT(nullptr, &p, 203);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(der + 203, p);
    EXPECT_EQ(0, OBJ_compare(&lo, back));
    ASN1_OBJECT_free(back);
    CRYPTO_dealloc(der, __FILE__, __LINE__);

    // Decoding: the class is ignored, the input moves only on success.
    const auto ctx = bytes({0x86, 0x03, 0x55, 0x04, 0x03});
    p = ctx.data();
    // 0x86 has the context-specific class bits but the same tag number 6, and is decoded as an
    // identifier.
    EXPECT_EQ(OBJ_nid2obj(13), d2i_ASN1_OBJECT(nullptr, &p, 5));
    // Header failures leave the header reader's entry, then "bad object
    // header"; the others leave one entry.
    struct Bad {
        std::vector<unsigned char> der;
        int header_reason;
        int reason;
    } bad[] = {
        {bytes({0x06, 0x05, 0x2B}), ASN1_R_TOO_LONG, ASN1_R_BAD_OBJECT_HEADER},  // runs past the input
        {bytes({0x06, 0x80, 0x2B, 0x00, 0x00}), ASN1_R_HEADER_TOO_LONG, ASN1_R_BAD_OBJECT_HEADER},
        {bytes({0x06}), ASN1_R_HEADER_TOO_LONG, ASN1_R_BAD_OBJECT_HEADER},
        {bytes({0x02, 0x01, 0x00}), 0, ASN1_R_EXPECTING_AN_OBJECT},
        {bytes({0x06, 0x02, 0x2A, 0x81}), 0, ASN1_R_INVALID_OBJECT_ENCODING},
        {bytes({0x06, 0x00}), 0, ASN1_R_INVALID_OBJECT_ENCODING},
    };
    for (const Bad &b : bad) {
        p = b.der.data();
        EXPECT_EQ(nullptr, d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(b.der.size())));
        EXPECT_EQ(b.der.data(), p);
        // The header reader's entry was queued first, so it is taken as the oldest before the
        // closing entry is checked. A header_reason of 0 means there is no such first entry.
        if (b.header_reason != 0) {
            EXPECT_EQ(code(ERR_LIB_ASN1, b.header_reason), ERR_take_oldest_code());
        }
        EXPECT_EQ(code(ERR_LIB_ASN1, b.reason), take_error());
    }
    // The length limit is the caller's, not the encoding's.
    p = want.data();
    // The encoding is complete with 11 octets, but a limit of 10 makes it run past the input.
    EXPECT_EQ(nullptr, d2i_ASN1_OBJECT(nullptr, &p, 10));
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_TOO_LONG), ERR_take_oldest_code());
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER), take_error());
}

TEST_F(ObjectsTest, TextToObject) {
    ASN1_OBJECT *o = OBJ_txt2obj("2.5.4.3", 1);
    EXPECT_EQ(OBJ_nid2obj(13), o);
    EXPECT_EQ(0, o->flags);
    EXPECT_EQ(OBJ_nid2obj(13), OBJ_txt2obj("commonName", 0));
    EXPECT_EQ(OBJ_nid2obj(13), OBJ_txt2obj("CN", 0));
    EXPECT_EQ(OBJ_nid2obj(1323), OBJ_txt2obj("NULL", 0));

    // With 0 as the last argument names are tried, and dotted text is accepted too. Being
    // unregistered, the result is a new object that must be freed, unlike the ones above.
    o = OBJ_txt2obj("1.2.3.4.5", 0);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(0, o->nid);
    EXPECT_EQ(nullptr, o->sn);
    EXPECT_EQ(nullptr, o->ln);
    EXPECT_EQ(VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_DATA, o->flags);
    EXPECT_EQ("1.2.3.4.5", dotted(o));
    ASN1_OBJECT_free(o);

    EXPECT_EQ(nullptr, OBJ_txt2obj("no-such-name", 0));
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_UNKNOWN_OBJECT_NAME), take_error());
    // With 1 names are not looked up, so the text is read as numbers and fails on its first
    // character.
    EXPECT_EQ(nullptr, OBJ_txt2obj("commonName", 1));
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_FIRST_NUM_TOO_LARGE), take_error());
    // Text that begins like a dotted identifier reports the parser's reason, while "no-such-name"
    // above reports an unknown name.
    EXPECT_EQ(nullptr, OBJ_txt2obj("1.2.x", 0));
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_INVALID_DIGIT), take_error());

    EXPECT_EQ(13, OBJ_text2nid("CN"));
    EXPECT_EQ(13, OBJ_text2nid("2.5.4.3"));
    EXPECT_EQ(6, OBJ_text2nid("rsaEncryption"));
    // A well-formed identifier without a record also gives 0, so 0 does not mean the text was
    // malformed.
    EXPECT_EQ(0, OBJ_text2nid("1.2.3.4.5"));
}

TEST_F(ObjectsTest, RecordsCopyAndFree) {
    ASN1_OBJECT *reg = OBJ_nid2obj(6);
    // Copying a shared record gives the same pointer, which costs no memory and needs no free.
    EXPECT_EQ(reg, OBJ_dup(reg));
    ASN1_OBJECT_free(reg);  // registered: nothing happens
    EXPECT_STREQ("rsaEncryption", OBJ_nid2shortname(6));
    EXPECT_EQ(nullptr, OBJ_dup(nullptr));
    ASN1_OBJECT_free(nullptr);

    const auto c = bytes({0x2A, 0x03, 0x04});
    ASN1_OBJECT *a = ASN1_OBJECT_from_parts(77, c.data(), 3, "s", "l");
    ASSERT_NE(nullptr, a);
    // All three parts are owned by the record, so the vector c and the literals may go away after
    // the call.
    EXPECT_EQ(VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS | VNR_OBJ_FLAG_DYNAMIC_DATA, a->flags);
    EXPECT_NE(c.data(), a->data);
    // 77 is not derived from the content. It shows that the given id is stored, and the next line
    // that it is returned without a search.
    EXPECT_EQ(77, a->nid);
    EXPECT_EQ(77, OBJ_object2nid(a));  // its own id, no search
    EXPECT_STREQ("s", a->sn);
    EXPECT_STREQ("l", a->ln);
    EXPECT_EQ(3u, OBJ_der_length(a));
    EXPECT_EQ(0, std::memcmp(c.data(), OBJ_der_data(a), 3));
    EXPECT_EQ(0u, OBJ_der_length(nullptr));
    EXPECT_EQ(nullptr, OBJ_der_data(nullptr));

    ASN1_OBJECT *b = OBJ_dup(a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(0, OBJ_compare(a, b));
    EXPECT_STREQ("s", b->sn);
    // The first octet of a, 0x2A, is below the 0x2B of record 379, yet a compares greater: the
    // length, 3 against 1, decides before the octets.
    EXPECT_GT(OBJ_compare(a, OBJ_nid2obj(379)), 0);  // longer content
    EXPECT_LT(OBJ_compare(a, OBJ_nid2obj(2)), 0);    // 2A 86 ... > 2A 03 ...

    ASN1_OBJECT *e = ASN1_OBJECT_new();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(VNR_OBJ_FLAG_DYNAMIC, e->flags);
    EXPECT_EQ(0, e->length);
    ASN1_OBJECT_free(e);
    ASN1_OBJECT_free(b);
    ASN1_OBJECT_free(a);
}

TEST_F(ObjectsTest, AllocationFailuresLeakNothing) {
    const auto c = bytes({0x2A, 0x03, 0x04});
    // Each step of a full copy fails in turn; the partial copy is released
    // (the sanitizer's leak check sees the rest).
    for (int after = 0; after < 4; after++) {
        SCOPED_TRACE(after);
        // The argument is how many allocations still succeed before one fails, so the rounds 0 to
        // 3 reach four successive ones. -1 switches the failures off again, and that is done
        // before the checks so that nothing else is hit.
        sim_fail_pool_allocs_after(after);
        ASN1_OBJECT *a = ASN1_OBJECT_from_parts(1, c.data(), 3, "s", "l");
        sim_fail_pool_allocs_after(-1);
        EXPECT_EQ(nullptr, a);
        ERR_clear_queue();
    }
    // The path from text to a new object is covered with three rounds, again with no object
    // returned in any of them.
    for (int after = 0; after < 3; after++) {
        sim_fail_pool_allocs_after(after);
        ASN1_OBJECT *o = OBJ_txt2obj("1.2.3.4.5", 1);
        sim_fail_pool_allocs_after(-1);
        EXPECT_EQ(nullptr, o);
        ERR_clear_queue();
    }
    // Registered identifiers need no memory at all.
    sim_fail_pool_allocs_after(0);
    const unsigned char der[] = {0x06, 0x03, 0x55, 0x04, 0x03};
    const unsigned char *p = der;
    // Succeeds although the very first allocation would fail, because the shared record is
    // returned.
    EXPECT_EQ(OBJ_nid2obj(13), d2i_ASN1_OBJECT(nullptr, &p, sizeof der));
    sim_fail_pool_allocs_after(-1);
}

}  // namespace

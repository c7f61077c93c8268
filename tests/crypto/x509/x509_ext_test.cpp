// Extensions and attributes: the Extension DER with and without the
// critical flag (RFC 5280 4.1: DEFAULT FALSE is left out), the list
// operations' positions, copies and replacement, and the attribute record
// and list operations with their refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/x509_name.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"
#include "bio_helpers.h"
#include "der_bytes.h"
#include "internal/err.h"
#include "internal/x509_ext.h"
#include "internal/x509v3.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::der_allocated;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

constexpr int kNidBasicConstraints = 87;
constexpr int kNidKeyUsage = 83;
constexpr int kNidSubjectAltName = 85;
constexpr int kNidPkcs9Email = 48;
constexpr int kNidChallengePassword = 54;

class X509ExtTest : public vnrtest::QueueCheckedTest {
protected:
    // The reason of the newest entry (a lower layer's reason may come
    // first), the queue emptied.
    static int newest_reason() {
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return vnr_err_code_reason(code);
    }
};

struct ExtFree {
    void operator()(X509_EXTENSION *e) const { X509_EXTENSION_free(e); }
};
using ext_ptr = std::unique_ptr<X509_EXTENSION, ExtFree>;

ext_ptr make_ext(int nid, int crit, const bytes &value) {
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(os, value.data(), int(value.size()));
    X509_EXTENSION *e = X509_EXTENSION_create_by_NID(nullptr, nid, crit, os);
    ASN1_OCTET_STRING_free(os);
    return ext_ptr(e);
}

void free_ext_list(VELNOR_SK *list) { vnr_x509_extension_list_free(list); }

// basicConstraints CA:TRUE (30 03 01 01 FF) with and without the flag: the
// BOOLEAN is written only when critical, and a decoded TRUE reads as 255.
TEST_F(X509ExtTest, CriticalFlagIsWrittenOnlyWhenSet) {
    const bytes value = from_hex("30030101ff");
    struct Case {
        int crit;
        const char *der;
        int stored;
    };
    const Case cases[] = {
        {0, "300c0603551d13040530030101ff", 0},
        {1, "300f0603551d130101ff040530030101ff", 255},
        {7, "300f0603551d130101ff040530030101ff", 255},
    };
    for (const Case &c : cases) {
        ext_ptr e = make_ext(kNidBasicConstraints, c.crit, value);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(c.der, to_hex(der_allocated(e.get(), i2d_X509_EXTENSION)));
        const bytes der = from_hex(c.der);
        const unsigned char *p = der.data();
        ext_ptr back(d2i_X509_EXTENSION(nullptr, &p, long(der.size())));
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(c.stored, back->critical);
        EXPECT_EQ(c.crit != 0, X509_EXTENSION_get_critical(back.get()) == 1);
        EXPECT_EQ(kNidBasicConstraints, OBJ_object2nid(X509_EXTENSION_get_object(back.get())));
        EXPECT_EQ("30030101ff", to_hex(bytes(X509_EXTENSION_get_data(back.get())->data,
                                             X509_EXTENSION_get_data(back.get())->data +
                                                 X509_EXTENSION_get_data(back.get())->length)));
        ext_ptr dup(X509_EXTENSION_dup(back.get()));
        EXPECT_EQ(c.der, to_hex(der_allocated(dup.get(), i2d_X509_EXTENSION)));
    }
    // A slot that holds an extension is filled in place; an unknown NID is
    // refused.
    X509_EXTENSION *slot = X509_EXTENSION_new();
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    EXPECT_EQ(slot, X509_EXTENSION_create_by_NID(&slot, kNidKeyUsage, 0, os));
    EXPECT_EQ(nullptr, X509_EXTENSION_create_by_NID(nullptr, 99999, 0, os));
    EXPECT_EQ(X509_R_UNKNOWN_NID, newest_reason());
    ASN1_OCTET_STRING_free(os);
    X509_EXTENSION_free(slot);
}

// Positions in a list: lookups after lastpos, an unknown NID (-2), a null
// list; insertion at a position and out-of-range positions append copies.
TEST_F(X509ExtTest, ListLookupsInsertionAndDeletion) {
    VELNOR_SK *list = nullptr;
    EXPECT_EQ(0, X509v3_get_ext_count(nullptr));
    EXPECT_EQ(-1, X509v3_get_ext_by_NID(nullptr, kNidKeyUsage, -1));
    ext_ptr ku = make_ext(kNidKeyUsage, 1, from_hex("03020106"));
    ext_ptr san = make_ext(kNidSubjectAltName, 0, from_hex("3000"));
    ext_ptr bc = make_ext(kNidBasicConstraints, 1, from_hex("3000"));
    ASSERT_NE(nullptr, X509v3_add_ext(&list, ku.get(), -1));
    ASSERT_NE(nullptr, X509v3_add_ext(&list, san.get(), 99));
    ASSERT_NE(nullptr, X509v3_add_ext(&list, bc.get(), 0));
    ASSERT_NE(nullptr, X509v3_add_ext(&list, ku.get(), 2));
    // Order now: bc, ku, ku, san; each a copy.
    ASSERT_EQ(4, X509v3_get_ext_count(list));
    EXPECT_NE(ku.get(), X509v3_get_ext(list, 1));
    EXPECT_EQ(1, X509v3_get_ext_by_NID(list, kNidKeyUsage, -1));
    EXPECT_EQ(1, X509v3_get_ext_by_NID(list, kNidKeyUsage, -7));
    EXPECT_EQ(2, X509v3_get_ext_by_NID(list, kNidKeyUsage, 1));
    EXPECT_EQ(-1, X509v3_get_ext_by_NID(list, kNidKeyUsage, 2));
    EXPECT_EQ(-1, X509v3_get_ext_by_NID(list, kNidPkcs9Email, -1));
    // An unknown NID is an answer, not an error.
    EXPECT_EQ(-2, X509v3_get_ext_by_NID(list, 99999, -1));
    EXPECT_EQ(-2, X509at_get_attr_by_NID(list, 99999, -1));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(0, X509v3_get_ext_by_critical(list, 5, -1));
    EXPECT_EQ(3, X509v3_get_ext_by_critical(list, 0, -1));
    EXPECT_EQ(nullptr, X509v3_get_ext(list, 4));
    EXPECT_EQ(nullptr, X509v3_delete_ext(list, -1));
    X509_EXTENSION *taken = X509v3_delete_ext(list, 0);
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(kNidBasicConstraints, OBJ_object2nid(X509_EXTENSION_get_object(taken)));
    X509_EXTENSION_free(taken);
    EXPECT_EQ(0, X509v3_get_ext_by_NID(list, kNidKeyUsage, -1));
    EXPECT_EQ(nullptr, X509v3_add_ext(nullptr, ku.get(), -1));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), newest_reason());

    // The list DER (SEQUENCE OF Extension) reads back the same.
    const bytes der = der_allocated(static_cast<const X509_EXTENSIONS *>(list), i2d_X509_EXTENSIONS);
    const unsigned char *p = der.data();
    VELNOR_SK *back = d2i_X509_EXTENSIONS(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(3, X509v3_get_ext_count(back));
    EXPECT_EQ(to_hex(der), to_hex(der_allocated(static_cast<const X509_EXTENSIONS *>(back), i2d_X509_EXTENSIONS)));
    free_ext_list(back);
    free_ext_list(list);
}

// Adding a list replaces every extension of each type it holds; of two of
// one type in the source only the last stays.
TEST_F(X509ExtTest, AddExtensionsKeepsTheLastOfEachType) {
    VELNOR_SK *target = nullptr;
    VELNOR_SK *empty = VELNOR_sk_create_empty();
    EXPECT_EQ(nullptr, X509v3_add_extensions(&target, empty));
    ext_ptr ku_old = make_ext(kNidKeyUsage, 0, from_hex("03020105"));
    ext_ptr san = make_ext(kNidSubjectAltName, 0, from_hex("3000"));
    X509v3_add_ext(&target, ku_old.get(), -1);
    X509v3_add_ext(&target, ku_old.get(), -1);
    X509v3_add_ext(&target, san.get(), -1);
    VELNOR_SK *src = nullptr;
    ext_ptr bc1 = make_ext(kNidBasicConstraints, 0, from_hex("3000"));
    ext_ptr bc2 = make_ext(kNidBasicConstraints, 1, from_hex("30030101ff"));
    ext_ptr ku_new = make_ext(kNidKeyUsage, 1, from_hex("03020106"));
    X509v3_add_ext(&src, bc1.get(), -1);
    X509v3_add_ext(&src, ku_new.get(), -1);
    X509v3_add_ext(&src, bc2.get(), -1);
    ASSERT_EQ(target, X509v3_add_extensions(&target, src));
    ASSERT_EQ(3, X509v3_get_ext_count(target));
    EXPECT_EQ(kNidSubjectAltName, OBJ_object2nid(X509_EXTENSION_get_object(X509v3_get_ext(target, 0))));
    EXPECT_EQ(kNidKeyUsage, OBJ_object2nid(X509_EXTENSION_get_object(X509v3_get_ext(target, 1))));
    EXPECT_EQ(1, X509_EXTENSION_get_critical(X509v3_get_ext(target, 1)));
    X509_EXTENSION *last = X509v3_get_ext(target, 2);
    EXPECT_EQ(kNidBasicConstraints, OBJ_object2nid(X509_EXTENSION_get_object(last)));
    EXPECT_EQ(5, X509_EXTENSION_get_data(last)->length);
    VELNOR_sk_destroy(empty);
    free_ext_list(src);
    free_ext_list(target);
}

void free_attr_list(VELNOR_SK *x) {
    VELNOR_sk_destroy_all(x, [](void *a) { X509_ATTRIBUTE_free(static_cast<X509_ATTRIBUTE *>(a)); });
}

// Attribute values: a typed string, multi-byte text converted for the NID,
// an internal value (len -1), and type 0 which adds none; the DER of the
// attribute reads back; wrong types are refused.
TEST_F(X509ExtTest, AttributeValuesAndDer) {
    X509_ATTRIBUTE *a = X509_ATTRIBUTE_create_by_NID(nullptr, kNidChallengePassword, MBSTRING_ASC,
                                                     reinterpret_cast<const unsigned char *>("pw"), -1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, X509_ATTRIBUTE_count(a));
    // challengePassword is a DirectoryString: UTF8String by the string table.
    EXPECT_EQ("301106092a864886f70d01090731040c027077",
              to_hex(der_allocated(static_cast<const X509_ATTRIBUTE *>(a), i2d_X509_ATTRIBUTE)));
    EXPECT_NE(nullptr, X509_ATTRIBUTE_get0_data(a, 0, V_ASN1_UTF8STRING, nullptr));
    EXPECT_EQ(nullptr, X509_ATTRIBUTE_get0_data(a, 0, V_ASN1_PRINTABLESTRING, nullptr));
    EXPECT_EQ(X509_R_WRONG_TYPE, newest_reason());
    EXPECT_EQ(nullptr, X509_ATTRIBUTE_get0_data(a, 1, V_ASN1_UTF8STRING, nullptr));
    ASN1_INTEGER *seven = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_int64(seven, 7);
    ASSERT_EQ(1, X509_ATTRIBUTE_set1_data(a, V_ASN1_INTEGER, seven, -1));
    ASN1_INTEGER_free(seven);
    ASSERT_EQ(1, X509_ATTRIBUTE_set1_data(a, V_ASN1_OCTET_STRING, "\x01\x02", 2));
    ASSERT_EQ(1, X509_ATTRIBUTE_set1_data(a, 0, nullptr, 0));
    EXPECT_EQ(3, X509_ATTRIBUTE_count(a));
    const bytes der = der_allocated(static_cast<const X509_ATTRIBUTE *>(a), i2d_X509_ATTRIBUTE);
    // DER orders the SET OF by the values' encodings.
    EXPECT_EQ("301806092a864886f70d010907310b020107040201020c027077", to_hex(der));
    X509_ATTRIBUTE *dup = X509_ATTRIBUTE_dup(a);
    EXPECT_EQ(to_hex(der), to_hex(der_allocated(static_cast<const X509_ATTRIBUTE *>(dup), i2d_X509_ATTRIBUTE)));
    X509_ATTRIBUTE_free(dup);
    X509_ATTRIBUTE_free(a);

    // Type 0 alone: an attribute without values, whose data is absent
    // without an error; an empty SET decodes.
    X509_ATTRIBUTE *none = X509_ATTRIBUTE_create_by_NID(nullptr, kNidPkcs9Email, 0, nullptr, 0);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, X509_ATTRIBUTE_count(none));
    EXPECT_EQ(nullptr, X509_ATTRIBUTE_get0_data(none, 0, V_ASN1_IA5STRING, nullptr));
    const bytes empty_der = der_allocated(static_cast<const X509_ATTRIBUTE *>(none), i2d_X509_ATTRIBUTE);
    EXPECT_EQ("300d06092a864886f70d0109013100", to_hex(empty_der));
    X509_ATTRIBUTE_free(none);
    EXPECT_EQ(nullptr, X509_ATTRIBUTE_create_by_txt(nullptr, "no such name", V_ASN1_IA5STRING,
                                                    reinterpret_cast<const unsigned char *>("x"), 1));
    EXPECT_EQ(X509_R_INVALID_FIELD_NAME, newest_reason());
}

// Attribute lists: the duplicate check of the public adders, the unknown
// NID whether or not the list exists, the errors of position access, and
// the single-occurrence rules of X509at_get0_data_by_OBJ.
TEST_F(X509ExtTest, AttributeListRules) {
    const auto *pw = reinterpret_cast<const unsigned char *>("pw");
    VELNOR_SK *list = nullptr;
    EXPECT_EQ(-1, X509at_get_attr_count(nullptr));
    EXPECT_EQ(nullptr, X509at_add1_attr_by_NID(&list, 99999, MBSTRING_ASC, pw, -1));
    EXPECT_EQ(X509_R_UNKNOWN_NID, newest_reason());
    ASSERT_NE(nullptr, X509at_add1_attr_by_NID(&list, kNidChallengePassword, MBSTRING_ASC, pw, -1));
    EXPECT_EQ(nullptr, X509at_add1_attr_by_NID(&list, 99999, MBSTRING_ASC, pw, -1));
    EXPECT_EQ(X509_R_UNKNOWN_NID, newest_reason());
    EXPECT_EQ(nullptr, X509at_add1_attr_by_NID(&list, kNidChallengePassword, MBSTRING_ASC, pw, -1));
    EXPECT_EQ(X509_R_DUPLICATE_ATTRIBUTE, newest_reason());
    EXPECT_EQ(nullptr, X509at_add1_attr_by_txt(&list, "challengePassword", MBSTRING_ASC, pw, -1));
    EXPECT_EQ(X509_R_DUPLICATE_ATTRIBUTE, newest_reason());
    EXPECT_EQ(nullptr, X509at_get_attr(list, 1));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT), newest_reason());
    EXPECT_EQ(nullptr, X509at_delete_attr(nullptr, 0));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), newest_reason());

    const ASN1_OBJECT *obj = OBJ_nid2obj(kNidChallengePassword);
    EXPECT_NE(nullptr, X509at_get0_data_by_OBJ(list, obj, -2, V_ASN1_UTF8STRING));
    // Once more without the duplicate check: -2 now refuses.
    ASSERT_NE(nullptr, vnr_x509at_add1_attr_by_NID(&list, kNidChallengePassword, MBSTRING_ASC, pw, -1));
    EXPECT_NE(nullptr, X509at_get0_data_by_OBJ(list, obj, -1, V_ASN1_UTF8STRING));
    EXPECT_EQ(nullptr, X509at_get0_data_by_OBJ(list, obj, -2, V_ASN1_UTF8STRING));
    // A single attribute with two values: -2 takes it, -3 refuses.
    X509_ATTRIBUTE_free(X509at_delete_attr(list, 1));
    ASSERT_EQ(1, X509_ATTRIBUTE_set1_data(X509at_get_attr(list, 0), MBSTRING_ASC, pw, -1));
    EXPECT_NE(nullptr, X509at_get0_data_by_OBJ(list, obj, -2, V_ASN1_UTF8STRING));
    EXPECT_EQ(nullptr, X509at_get0_data_by_OBJ(list, obj, -3, V_ASN1_UTF8STRING));
    EXPECT_EQ(1, X509at_get_attr_count(list));
    VELNOR_SK *copy = vnr_x509at_dup(list);
    EXPECT_EQ(1, X509at_get_attr_count(copy));
    EXPECT_NE(X509at_get_attr(copy, 0), X509at_get_attr(list, 0));
    free_attr_list(copy);
    free_attr_list(list);
}

// The printed form of attribute values, one per type class.
TEST_F(X509ExtTest, AttributeValuesPrint) {
    X509_NAME *nm = X509_NAME_new();
    X509_NAME_add_entry_by_txt(nm, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Bob"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nm, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Org"), -1, -1, 0);
    const bytes name_der = der_allocated(static_cast<const X509_NAME *>(nm), i2d_X509_NAME);
    X509_NAME_free(nm);
    constexpr int kNidMember = 875;
    struct Case {
        int nid;
        const char *der;  // the value
        const char *text; // printed at indent 2
        int ok;
    };
    const std::string name_hex = to_hex(name_der);
    const Case cases[] = {
        {kNidMember, name_hex.c_str(), "  CN=Bob, O=Org", 1},
        {kNidMember, "3003020101", "(COULD NOT DECODE DISTINGUISHED NAME)\n", 0},
        {kNidPkcs9Email, "0101ff", "  TRUE", 1},
        {kNidPkcs9Email, "010100", "  FALSE", 1},
        {kNidPkcs9Email, "0201fb", "  -5", 1},
        {kNidPkcs9Email, "0209010203040506070809", "  01:02:03:04:05:06:07:08:09", 1},
        {kNidPkcs9Email, "0402abcd", "  AB:CD", 1},
        {kNidPkcs9Email, "0500", "  NULL", 1},
        {kNidPkcs9Email, "0603551d13", "  2.5.29.19 (X509v3 Basic Constraints)", 1},
        {kNidPkcs9Email, "06032a0304", "  1.2.3.4", 1},
        {kNidPkcs9Email, "160461406263", "  a@bc", 1},
        {kNidPkcs9Email, "1e020041", "  <Unsupported tag 30>", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.der);
        const bytes der = from_hex(c.der);
        const unsigned char *p = der.data();
        ASN1_TYPE *t = d2i_ASN1_TYPE(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, t);
        BIO *out = BIO_new(BIO_mem_method());
        EXPECT_EQ(c.ok, vnr_print_attribute_value(out, c.nid, t, 2));
        EXPECT_EQ(c.text, vnrtest::drain(out));
        BIO_free(out);
        ASN1_TYPE_free(t);
        ERR_clear_queue();
    }
}

}  // namespace

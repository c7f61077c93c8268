// The object operations as a program reaches them: through the library's
// main interface.

#include "library_fixture.h"

#include <cstring>

using namespace vnrtest;

namespace {

// Reaches the object, name and integer functions through the interface pointer of the opened
// library, which is also passed as the first argument of each call. One test looks up and converts
// objects, the other adds some at run time.
class ObjectsInterfaceTest : public LibraryTest {};

TEST_F(ObjectsInterfaceTest, LookupsAndConversions) {
    DravikIFace *i = lib.iface;
    EXPECT_EQ(1323, i->OBJ_sn2nid(i, "NULL"));
    EXPECT_EQ(672, i->OBJ_ln2nid(i, "sha256"));
    EXPECT_STREQ("rsaEncryption", i->OBJ_nid2shortname(i, 6));

    ASN1_OBJECT *o = i->OBJ_txt2obj(i, "1.3", 1);
    // A known identifier yields the table's own record, which is not freed; the unknown one below
    // yields a new record, which is.
    EXPECT_EQ(i->OBJ_nid2obj(i, 379), o);
    EXPECT_EQ(379, i->OBJ_object2nid(i, o));

    o = i->OBJ_txt2obj(i, "1.2.3.4.5", 0);
    ASSERT_NE(nullptr, o);
    char buf[32];
    EXPECT_EQ(9, i->OBJ_obj2text(i, buf, sizeof buf, o, 0));
    EXPECT_STREQ("1.2.3.4.5", buf);
    unsigned char *der = nullptr;
    ASSERT_EQ(6, i->i2d_ASN1_OBJECT(i, o, &der));
    // Tag 6, length 4, then the content: 1.2 becomes 40 * 1 + 2 = 0x2A, and 3, 4 and 5 take a byte
    // each.
    EXPECT_EQ(0, std::memcmp("\x06\x04\x2A\x03\x04\x05", der, 6));
    i->CRYPTO_dealloc(i, der, __FILE__, __LINE__);
    i->ASN1_OBJECT_free(i, o);
}

TEST_F(ObjectsInterfaceTest, RunTimeObjectsNamesAndValues) {
    DravikIFace *i = lib.iface;
    const int32_t nid = i->OBJ_create(i, "1.3.6.1.4.1.99999.7", "ifaceObj", "interface object");
    EXPECT_EQ(1487, nid);
    EXPECT_EQ(nid, i->OBJ_sn2nid(i, "ifaceObj"));
    int32_t dig = 0, key = 0;
    EXPECT_EQ(1, i->OBJ_sigid_to_algs(i, 668, &dig, &key));
    EXPECT_EQ(672, dig);
    static const char data[] = "data";
    EXPECT_EQ(1, i->OBJ_NAME_register(i, "Name", OBJ_NAME_TYPE_MD_METH, data));
    EXPECT_EQ(data, i->OBJ_NAME_lookup(i, "NAME", OBJ_NAME_TYPE_MD_METH));

    ASN1_INTEGER *a = i->ASN1_INTEGER_new(i);
    ASSERT_EQ(1, i->ASN1_INTEGER_assign_int64(i, a, -129));
    EXPECT_EQ(-129, i->ASN1_INTEGER_to_long(i, a));
    i->ASN1_INTEGER_free(i, a);
    // 0x30 is the constructed bit 0x20 plus tag 16. 0x81 announces one length byte, which is 0.
    const unsigned char hdr[] = {0x30, 0x81, 0x00, 0x00};
    const unsigned char *p = hdr;
    long len = -1;
    int tag = 0, xclass = 0;
    EXPECT_EQ(0x20, i->ASN1_get_object(i, &p, &len, &tag, &xclass, 4));
    EXPECT_EQ(0, len);
    EXPECT_EQ(16, tag);
}

}  // namespace

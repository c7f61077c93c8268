// Objects created at run time, the name registry, the signature
// cross-reference, the printed form of objects and the reason texts.

#include "bio_helpers.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/errtext.h"
#include "dravik/objects.h"
#include "dravik/tasktags.h"
#include "internal/asn1_object.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/errtext.h"
#include "internal/objects.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

// Calls the object table, the name registry, the signature cross-reference and the OID section
// parser directly. What a test registers stays visible to its later steps, so many checks build on
// earlier ones and the order of the calls matters. Expected ids count up from this constant, which
// is the first id given to an added object. For several refused calls the queued error is taken
// and compared as well.
constexpr int32_t kFirstAddedNid = 1487;

uint32_t code(int lib, int reason) {
    return vnr_err_pack(lib, reason);
}

class ObjectsRuntimeTest : public QueueCheckedTest {};

TEST_F(ObjectsRuntimeTest, CreatedObjectGetsTheNextIdAndRepeatsAreRefused) {
    EXPECT_EQ(kFirstAddedNid, OBJ_create("1.2.3.4", "vnrTestShort", "vnr test long name"));
    // The same names, or the same identifier under new names.
    EXPECT_EQ(0, OBJ_create("1.2.3.4", "vnrTestShort", "vnr test long name"));
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS), take_error());
    EXPECT_EQ(0, OBJ_create("1.2.3.4", "vnrOther", "vnr other"));
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS), take_error());
    EXPECT_EQ(0, OBJ_create("2.5.4.3", "vnrCN", nullptr));  // a built-in identifier
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS), take_error());
    EXPECT_EQ(0, OBJ_create(nullptr, "CN", nullptr));  // a built-in name
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS), take_error());
    EXPECT_EQ(0, OBJ_create(nullptr, nullptr, nullptr));
    EXPECT_EQ(code(ERR_LIB_OBJ, ERR_R_PASSED_INVALID_ARGUMENT), take_error());

    EXPECT_EQ(kFirstAddedNid, OBJ_sn2nid("vnrTestShort"));
    EXPECT_EQ(kFirstAddedNid, OBJ_ln2nid("vnr test long name"));
    ASN1_OBJECT *o = OBJ_txt2obj("1.2.3.4", 1);
    ASSERT_NE(nullptr, o);
    // Equal pointers show that a text lookup returns the table's record and not a copy, so the
    // test does not free it.
    EXPECT_EQ(o, OBJ_nid2obj(kFirstAddedNid));  // the registered record
    EXPECT_EQ(0, o->flags);
    EXPECT_STREQ("vnrTestShort", OBJ_nid2shortname(kFirstAddedNid));
    EXPECT_EQ(kFirstAddedNid, OBJ_text2nid("vnr test long name"));
    char buf[64];
    // With 0 as the last argument the long name is preferred to the dotted form; its length is 18.
    EXPECT_EQ(18, OBJ_obj2text(buf, sizeof buf, o, 0));
    EXPECT_STREQ("vnr test long name", buf);

    // Without an identifier the object has names only; ids keep counting.
    EXPECT_EQ(kFirstAddedNid + 1, OBJ_create(nullptr, "vnrNoOid", nullptr));
    // The five refused calls above used up no id, so this object directly follows the first one.
    EXPECT_EQ(kFirstAddedNid + 1, OBJ_sn2nid("vnrNoOid"));
    // The result is the first id of the reserved block. Three ids from +2 on take +2, +3 and +4,
    // so the next call gives +5.
    EXPECT_EQ(kFirstAddedNid + 2, OBJ_allocate_nids(3));
    EXPECT_EQ(kFirstAddedNid + 5, OBJ_allocate_nids(1));

    // An unregistered identifier is a fresh record with no names and no id.
    ASN1_OBJECT *fresh = OBJ_txt2obj("1.2.3.4.5", 1);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(0, fresh->nid);
    EXPECT_EQ(nullptr, fresh->sn);
    // Both dynamic flags mark the record and its data as allocated, and the caller has to free it.
    // A record of the table has flags 0.
    EXPECT_EQ(VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_DATA, fresh->flags);
    // Registering it hands a copy to the table; the caller's stays its own.
    fresh->nid = OBJ_allocate_nids(1);
    const int32_t nid = fresh->nid;
    EXPECT_EQ(nid, OBJ_register_object(fresh));
    // Freeing the caller's record before the next lookup proves that the table holds a copy of its
    // own. The id was saved first because fresh can no longer be read.
    ASN1_OBJECT_free(fresh);
    ASN1_OBJECT *again = OBJ_txt2obj("1.2.3.4.5", 1);
    EXPECT_EQ(nid, OBJ_object2nid(again));
    EXPECT_EQ(0, again->flags);
}

TEST_F(ObjectsRuntimeTest, LinesCreateObjectsAndKeepTheLastCharacter) {
    // A line holds an identifier, a short name and, as the rest of the line, an optional long name
    // with its spaces. A space or a tab separates the fields, and the line may end in a carriage
    // return and newline.
    const char text[] =
        "1.2.3.10 vnrLineA Line A long\n"
        "1.2.3.11\tvnrLineB\r\n"
        "1.2.3.12 vnrLineC Lc";  // no line end: the 'c' stays
    BIO *in = BIO_new_mem_buf(text, -1);
    EXPECT_EQ(3, OBJ_create_from_lines(in));
    BIO_free(in);
    EXPECT_STREQ("Line A long", OBJ_nid2longname(OBJ_sn2nid("vnrLineA")));
    EXPECT_EQ(nullptr, OBJ_nid2longname(OBJ_sn2nid("vnrLineB")));
    // If the last character were lost, the long name would be "L" and this lookup would fail. The
    // check against 0 rules out that both lookups failed alike.
    EXPECT_EQ(OBJ_sn2nid("vnrLineC"), OBJ_ln2nid("Lc"));
    EXPECT_NE(0, OBJ_ln2nid("Lc"));

    // A line starting with a letter, or a failing create, ends the reading.
    in = BIO_new_mem_buf("1.2.3.13 vnrLineD\nname 1.2.3.14\n1.2.3.15 vnrLineE\n", -1);
    // The count covers created objects only: vnrLineD makes one, the line starting with "name"
    // stops the reading, and vnrLineE is never reached.
    EXPECT_EQ(1, OBJ_create_from_lines(in));
    BIO_free(in);
    EXPECT_EQ(0, OBJ_sn2nid("vnrLineE"));
    in = BIO_new_mem_buf("1.2.3.16 vnrLineA\n1.2.3.17 vnrLineF\n", -1);
    // The identifier is new, but the short name vnrLineA is taken since the first buffer, so the
    // very first create fails and the count stays 0.
    EXPECT_EQ(0, OBJ_create_from_lines(in));
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS), take_error());
    BIO_free(in);
}

TEST_F(ObjectsRuntimeTest, PrintedForms) {
    BIO *mem = BIO_new(BIO_mem_method());
    // The result is the number of characters written. Each drain must also empty the transport,
    // since the next comparison expects the new text alone.
    EXPECT_EQ(10, i2a_ASN1_OBJECT(mem, OBJ_nid2obj(13)));
    EXPECT_EQ("commonName", drain(mem));
    EXPECT_EQ(4, i2a_ASN1_OBJECT(mem, nullptr));
    EXPECT_EQ("NULL", drain(mem));

    // Longer than the 80-byte buffer.
    std::string dotted = "1.2";
    // Twenty times 7 characters plus the 3 of "1.2" make 143, so the text cannot fit the fixed
    // buffer and must still come out whole.
    for (int i = 0; i < 20; i++) dotted += ".123456";
    ASN1_OBJECT *lng = OBJ_txt2obj(dotted.c_str(), 1);
    ASSERT_NE(nullptr, lng);
    EXPECT_EQ(static_cast<int>(dotted.size()), i2a_ASN1_OBJECT(mem, lng));
    EXPECT_EQ(dotted, drain(mem));

    // Content that does not convert: "<INVALID>" and a dump.
    static const unsigned char bad[] = {0x80};
    // The top bit of 0x80 says that another byte of the same number follows, but the length of 1
    // ends the content there, so no dotted form exists.
    ASN1_OBJECT inval{};
    inval.data = bad;
    inval.length = 1;
    int n = i2a_ASN1_OBJECT(mem, &inval);
    std::string out = drain(mem);
    EXPECT_EQ(static_cast<int>(out.size()), n);
    // The dump follows the marker without a space, and the result counts both together.
    EXPECT_EQ(0u, out.find("<INVALID>0000 - 80"));

    // A write that fails is reported, not the text's length.
    BIO *ro = BIO_new_mem_buf("x", 1);
    // A transport made from existing memory is read-only, so both the short and the long text fail
    // to be written. The errors this queues are not examined, only cleared.
    EXPECT_LE(i2a_ASN1_OBJECT(ro, OBJ_nid2obj(13)), 0);
    EXPECT_LE(i2a_ASN1_OBJECT(ro, lng), 0);
    ERR_clear_queue();
    BIO_free(ro);
    ASN1_OBJECT_free(lng);
    BIO_free(mem);
}

TEST_F(ObjectsRuntimeTest, NamesMatchWithoutCaseWithinTheirType) {
    // The registry hands back the very pointer it was given, which is why the lookups compare
    // addresses. The data has to live as long as its entry, hence the static arrays.
    static const char sha[] = "sha256 data";
    ASSERT_EQ(1, OBJ_NAME_register("SHA256", OBJ_NAME_TYPE_MD_METH, sha));
    EXPECT_EQ(sha, OBJ_NAME_lookup("sha256", OBJ_NAME_TYPE_MD_METH));
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("sha256", OBJ_NAME_TYPE_CIPHER_METH));
    EXPECT_EQ(nullptr, OBJ_NAME_lookup(nullptr, OBJ_NAME_TYPE_MD_METH));

    static const char second[] = "second";
    // A name that differs only in case replaces the entry, and its spelling too: the sorted list
    // below has "sha256" and no "SHA256".
    ASSERT_EQ(1, OBJ_NAME_register("sha256", OBJ_NAME_TYPE_MD_METH, second));
    EXPECT_EQ(second, OBJ_NAME_lookup("SHA256", OBJ_NAME_TYPE_MD_METH));
    ASSERT_EQ(1, OBJ_NAME_register("sha1", OBJ_NAME_TYPE_MD_METH, sha));
    ASSERT_EQ(1, OBJ_NAME_register("MD5", OBJ_NAME_TYPE_MD_METH, sha));
    ASSERT_EQ(1, OBJ_NAME_register("AES", OBJ_NAME_TYPE_CIPHER_METH, sha));

    std::vector<std::string> sorted;
    OBJ_NAME_for_each_sorted(
        OBJ_NAME_TYPE_MD_METH,
        [](const OBJ_NAME *e, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(e->name); },
        &sorted);
    // AES is missing here because it was registered under the cipher type.
    EXPECT_EQ((std::vector<std::string>{"MD5", "sha1", "sha256"}), sorted);
    int count = 0;
    OBJ_NAME_for_each(
        OBJ_NAME_TYPE_CIPHER_METH, [](const OBJ_NAME *, void *arg) { ++*static_cast<int *>(arg); }, &count);
    EXPECT_EQ(1, count);

    EXPECT_EQ(1, OBJ_NAME_unregister("SHA256", OBJ_NAME_TYPE_MD_METH));
    // The second removal finds nothing and says so with 0.
    EXPECT_EQ(0, OBJ_NAME_unregister("SHA256", OBJ_NAME_TYPE_MD_METH));
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("sha256", OBJ_NAME_TYPE_MD_METH));

    OBJ_NAME_remove_type(OBJ_NAME_TYPE_MD_METH);
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("sha1", OBJ_NAME_TYPE_MD_METH));
    EXPECT_EQ(sha, OBJ_NAME_lookup("aes", OBJ_NAME_TYPE_CIPHER_METH));
    // A type of -1 empties the registry for all types, whereas the call with the digest type left
    // the cipher entry alone.
    OBJ_NAME_remove_type(-1);
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("aes", OBJ_NAME_TYPE_CIPHER_METH));
}

TEST_F(ObjectsRuntimeTest, AliasChainsResolveToTenAndNoFurther) {
    static const char data[] = "the data";
    constexpr int kType = OBJ_NAME_TYPE_CIPHER_METH;
    ASSERT_EQ(1, OBJ_NAME_register("a", kType | OBJ_NAME_ALIAS, "b"));
    ASSERT_EQ(1, OBJ_NAME_register("b", kType | OBJ_NAME_ALIAS, "c"));
    ASSERT_EQ(1, OBJ_NAME_register("c", kType, data));
    EXPECT_EQ(data, OBJ_NAME_lookup("a", kType));
    // With the alias bit in the type the alias is not followed, and the lookup returns the alias
    // entry's own data, the name it points to.
    EXPECT_STREQ("b", OBJ_NAME_lookup("a", kType | OBJ_NAME_ALIAS));

    // alias0 -> alias1 -> ... -> aliasN-1 -> real: N aliases in a row.
    std::vector<std::string> names;
    for (int i = 0; i <= 11; i++) names.push_back("alias" + std::to_string(i));
    ASSERT_EQ(1, OBJ_NAME_register("real", kType, data));
    for (int i = 0; i < 11; i++)
        ASSERT_EQ(1, OBJ_NAME_register(names[i].c_str(), kType | OBJ_NAME_ALIAS,
                                       i == 10 ? "real" : names[i + 1].c_str()));
    // From alias1 the lookup passes alias1 to alias10, ten aliases, and reaches "real". Starting
    // at alias0 adds one more and gives null.
    EXPECT_EQ(data, OBJ_NAME_lookup(names[1].c_str(), kType));  // 10 aliases
    EXPECT_EQ(nullptr, OBJ_NAME_lookup(names[0].c_str(), kType));  // 11 aliases

    ASSERT_EQ(1, OBJ_NAME_register("dangling", kType | OBJ_NAME_ALIAS, "nowhere"));
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("dangling", kType));
    ASSERT_EQ(1, OBJ_NAME_register("ping", kType | OBJ_NAME_ALIAS, "pong"));
    ASSERT_EQ(1, OBJ_NAME_register("pong", kType | OBJ_NAME_ALIAS, "ping"));
    // The two aliases point at each other, so no data can be reached, and the lookup has to end
    // with null and not go round for ever.
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("ping", kType));
    // Empties the registry so that none of these aliases is left for later lookups.
    OBJ_NAME_remove_type(-1);
}

TEST_F(ObjectsRuntimeTest, NewTypesCountFromSeven) {
    EXPECT_EQ(7, OBJ_NAME_new_index(nullptr, nullptr, nullptr));
    // A type with its own comparison: case matters there.
    const int t = OBJ_NAME_new_index(VELNOR_lh_string_hash, strcmp, nullptr);
    EXPECT_EQ(8, t);
    static const char data[] = "d";
    ASSERT_EQ(1, OBJ_NAME_register("Name", t, data));
    EXPECT_EQ(data, OBJ_NAME_lookup("Name", t));
    EXPECT_EQ(nullptr, OBJ_NAME_lookup("name", t));
    OBJ_NAME_remove_type(-1);
}

TEST_F(ObjectsRuntimeTest, SignatureCrossReference) {
    // The outputs start at -1, which no check expects, so one left unwritten by its first call
    // would be noticed.
    int32_t dig = -1, key = -1, sig = -1;
    ASSERT_EQ(1, OBJ_sigid_to_algs(668, &dig, &key));
    EXPECT_EQ(672, dig);
    EXPECT_EQ(6, key);
    ASSERT_EQ(1, OBJ_sigid_to_algs(912, &dig, &key));
    // A signature without a separate digest reports 0 for it; here the key id is the signature's
    // own id.
    EXPECT_EQ(0, dig);
    EXPECT_EQ(912, key);
    EXPECT_EQ(0, OBJ_sigid_to_algs(0, &dig, &key));
    // Both outputs may be null, and the call then only tells whether the signature is known.
    EXPECT_EQ(1, OBJ_sigid_to_algs(1471, nullptr, nullptr));
    EXPECT_EQ(0, OBJ_sigid_to_algs(6, nullptr, nullptr));

    // This is the reverse direction: digest and key give the signature.
    ASSERT_EQ(1, OBJ_find_sigid_by_algs(&sig, 672, 408));
    EXPECT_EQ(794, sig);
    ASSERT_EQ(1, OBJ_find_sigid_by_algs(&sig, 64, 19));
    EXPECT_EQ(115, sig);
    ASSERT_EQ(1, OBJ_find_sigid_by_algs(&sig, 1143, 1172));
    EXPECT_EQ(1204, sig);
    EXPECT_EQ(0, OBJ_find_sigid_by_algs(&sig, 0, 1087));
    EXPECT_EQ(0, OBJ_find_sigid_by_algs(&sig, 672, 0));

    // Adding a known signature again succeeds if it agrees with the existing entry. Signature 668
    // belongs to 672 and 6, so the same pair gives 1 and digest 673 gives 0. An id of 0 is
    // refused.
    EXPECT_EQ(1, OBJ_add_sigid(668, 672, 6));
    EXPECT_EQ(0, OBJ_add_sigid(668, 673, 6));
    EXPECT_EQ(0, OBJ_add_sigid(0, 672, 6));
    // A new signature without digest for an unused key matches any digest.
    ASSERT_EQ(1, OBJ_add_sigid(kFirstAddedNid + 40, 0, kFirstAddedNid + 41));
    ASSERT_EQ(1, OBJ_add_sigid(kFirstAddedNid + 30, 672, kFirstAddedNid + 31));
    // The entry was added with digest 0, so it is found for digest 673 and, below, for 0 alike.
    ASSERT_EQ(1, OBJ_find_sigid_by_algs(&sig, 673, kFirstAddedNid + 41));
    EXPECT_EQ(kFirstAddedNid + 40, sig);
    ASSERT_EQ(1, OBJ_find_sigid_by_algs(&sig, 0, kFirstAddedNid + 41));
    EXPECT_EQ(kFirstAddedNid + 40, sig);
    ASSERT_EQ(1, OBJ_sigid_to_algs(kFirstAddedNid + 30, &dig, &key));
    EXPECT_EQ(672, dig);
    EXPECT_EQ(kFirstAddedNid + 31, key);
    // The rule for repeated entries holds for those added at run time too.
    EXPECT_EQ(1, OBJ_add_sigid(kFirstAddedNid + 30, 672, kFirstAddedNid + 31));
    OBJ_sigid_table_cleanup();
}

TEST_F(ObjectsRuntimeTest, ReasonTextsAreRegistered) {
    // Both loaders must report success before the texts are looked up by packed code.
    EXPECT_EQ(1, vnr_err_load_OBJ_strings());
    EXPECT_EQ(1, vnr_err_load_ASN1_strings());
    EXPECT_STREQ("oid exists", ERR_reason_text(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS)));
    EXPECT_STREQ("unknown object name", ERR_reason_text(code(ERR_LIB_OBJ, OBJ_R_UNKNOWN_OBJECT_NAME)));
    EXPECT_STREQ("illegal padding", ERR_reason_text(code(ERR_LIB_ASN1, ASN1_R_ILLEGAL_PADDING)));
    EXPECT_STREQ("header too long", ERR_reason_text(code(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG)));
    EXPECT_STREQ("utctime is too short", ERR_reason_text(code(ERR_LIB_ASN1, 233)));
}

}  // namespace

namespace {

TEST_F(ObjectsRuntimeTest, OidSectionEntries) {
    // A value without a comma is the identifier alone, and the entry's name serves as short and
    // long name.
    ASSERT_EQ(1, vnr_oid_module_add_entry("vnrA", "1.2.3"));
    EXPECT_EQ(OBJ_sn2nid("vnrA"), OBJ_ln2nid("vnrA"));
    // Text before the comma is the long name. Spaces around it and before the identifier are
    // dropped, while the one inside stays.
    ASSERT_EQ(1, vnr_oid_module_add_entry("vnrB", "  Long Name , 1.2.4"));
    EXPECT_EQ(OBJ_sn2nid("vnrB"), OBJ_ln2nid("Long Name"));
    // With nothing at all before the comma the entry's name is used as the long name again.
    ASSERT_EQ(1, vnr_oid_module_add_entry("vnrC", ",1.2.5"));
    EXPECT_EQ(OBJ_sn2nid("vnrC"), OBJ_ln2nid("vnrC"));
    EXPECT_EQ(OBJ_sn2nid("vnrC"), OBJ_text2nid("1.2.5"));
    // These fail because nothing but spaces, or nothing at all, follows the comma, or because only
    // spaces stand before it. An empty long name is accepted, as above, but a blank one is not.
    for (const char *bad : {"Name,", "   ,1.2.6", " ,1.2.7", "Name , "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0, vnr_oid_module_add_entry("vnrBad", bad));
        EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_ADDING_OBJECT), take_error());
    }
    // A failing create also ends with "adding object", after its own entry.
    EXPECT_EQ(0, vnr_oid_module_add_entry("vnrA", "1.2.9"));
    // The oldest entry is taken first, which checks the order: the create's own error, then the
    // general one.
    EXPECT_EQ(code(ERR_LIB_OBJ, OBJ_R_OID_EXISTS), ERR_take_oldest_code());
    EXPECT_EQ(code(ERR_LIB_ASN1, ASN1_R_ADDING_OBJECT), take_error());
}

}  // namespace

namespace {

// Tasks creating objects at once: each gets its own id, and every object is
// found afterwards by name and identifier.
TEST_F(ObjectsRuntimeTest, ConcurrentCreationGivesDistinctIds) {
    constexpr int kTasks = 4, kEach = 25;
    // The area is fetched by the test's own task. Each thread enters it through a guard and
    // registers as a task before using the library, then unregisters while the guard still holds.
    vnr_area *area = opener->area();
    // The vector has its full size from the start, and each thread writes only its own 25 places,
    // so no lock is needed. Task 2 stores its fourth id at 2 * 25 + 3 = 53.
    std::vector<int32_t> ids(kTasks * kEach, 0);
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; t++) {
        tasks.emplace_back([area, t, &ids] {
            vnr_area_guard g(area);
            ASSERT_EQ(0, RegisterTaskTagList(nullptr));
            for (int k = 0; k < kEach; k++) {
                const std::string oid = "1.3.6.1.4.1.99999." + std::to_string(t) + "." + std::to_string(k);
                const std::string sn = "vnrT" + std::to_string(t) + "K" + std::to_string(k);
                ids[static_cast<size_t>(t * kEach + k)] = OBJ_create(oid.c_str(), sn.c_str(), nullptr);
            }
            UnregisterTaskTagList(nullptr);
        });
    }
    for (std::thread &th : tasks) th.join();
    // Sorting works on a copy, because the checks by name below need the ids in their original
    // places.
    std::vector<int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // The 100 ids must be 1487 to 1586 without gap or repeat. A failed create would leave a 0,
    // which sorts to the front and breaks the sequence.
    for (size_t i = 0; i < sorted.size(); i++) EXPECT_EQ(kFirstAddedNid + static_cast<int32_t>(i), sorted[i]);
    for (int t = 0; t < kTasks; t++) {
        for (int k = 0; k < kEach; k++) {
            const std::string oid = "1.3.6.1.4.1.99999." + std::to_string(t) + "." + std::to_string(k);
            const std::string sn = "vnrT" + std::to_string(t) + "K" + std::to_string(k);
            const int32_t id = ids[static_cast<size_t>(t * kEach + k)];
            // Both lookups must lead to the id this name and identifier received, so a mix-up
            // between tasks would show even if all ids were distinct.
            EXPECT_EQ(id, OBJ_sn2nid(sn.c_str()));
            EXPECT_EQ(id, OBJ_text2nid(oid.c_str()));
        }
    }
}

}  // namespace

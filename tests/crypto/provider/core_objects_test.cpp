// The core dispatch table's object-database entries: a provider registers a
// new object identifier (id 12) and a signature triple (id 11).

#include "test_helpers.h"

#include "dravik/objects.h"
#include "internal/provider.h"

using namespace vnrtest;

namespace {

using add_sigid_fn = int (*)(const VNR_CORE_HANDLE *, const char *, const char *, const char *);
using obj_create_fn = int (*)(const VNR_CORE_HANDLE *, const char *, const char *, const char *);

// Walks the table to its closing entry with id 0 and returns the first match, or null when the id
// isn't listed. The cast checks nothing: F has to be the real signature of the function behind
// that id, or calling it is undefined behaviour.
template <typename F>
F core_function(int id) {
    for (const VNR_DISPATCH *d = vnr_core_dispatch_table(); d->function_id; ++d)
        if (d->function_id == id) return reinterpret_cast<F>(d->function);
    return nullptr;
}

class CoreObjectsTest : public QueueClearedTest {
protected:
    // Looked up when the fixture is built. A missing entry leaves null here, so the tests assert
    // the pointer before they call through it.
    add_sigid_fn add_sigid = core_function<add_sigid_fn>(VNR_FUNC_CORE_OBJ_ADD_SIGID);
    obj_create_fn obj_create = core_function<obj_create_fn>(VNR_FUNC_CORE_OBJ_CREATE);
};

TEST_F(CoreObjectsTest, ObjectCreation) {
    ASSERT_NE(nullptr, obj_create);
    const char *oid = "1.3.6.1.4.1.99999.1.1";
    // The checks below mean something only if the identifier starts out unknown. The two tests use
    // separate branches, ending in 1.x and 2.x, so they don't meet if they run in one process.
    ASSERT_EQ(NID_undef, OBJ_text2nid(oid));
    EXPECT_EQ(1, obj_create(nullptr, oid, "test-sig", "test signature algorithm"));
    int32_t nid = OBJ_text2nid(oid);
    EXPECT_NE(NID_undef, nid);
    // Identifier, short name and long name must all lead to the same number.
    EXPECT_EQ(nid, OBJ_sn2nid("test-sig"));
    EXPECT_EQ(nid, OBJ_ln2nid("test signature algorithm"));
    // Known already: success, and no second object.
    EXPECT_EQ(1, obj_create(nullptr, oid, "other-name", "other long name"));
    EXPECT_EQ(NID_undef, OBJ_sn2nid("other-name"));
    // This one is the built-in sha256WithRSAEncryption, so known objects needn't have been added
    // by a provider to count as success.
    EXPECT_EQ(1, obj_create(nullptr, "1.2.840.113549.1.1.11", "x", "y"));
    // A new identifier whose short name is taken fails.
    EXPECT_EQ(0, obj_create(nullptr, "1.3.6.1.4.1.99999.1.2", "test-sig", "another"));
    EXPECT_EQ(0, obj_create(nullptr, "not an oid", nullptr, nullptr));
}

TEST_F(CoreObjectsTest, SignatureTriples) {
    ASSERT_NE(nullptr, add_sigid);
    // The triple is registered by name, so the signature names must exist as objects first.
    ASSERT_EQ(1, obj_create(nullptr, "1.3.6.1.4.1.99999.2.1", "test-sha256-rsa", "test RSA with SHA-256"));
    ASSERT_EQ(1, obj_create(nullptr, "1.3.6.1.4.1.99999.2.2", "test-pure-rsa", "test RSA without digest"));
    const int32_t sig = OBJ_sn2nid("test-sha256-rsa"), pure = OBJ_sn2nid("test-pure-rsa");
    const int32_t rsa = OBJ_sn2nid("rsaEncryption"), sha256 = OBJ_sn2nid("SHA256");
    ASSERT_NE(NID_undef, rsa);
    ASSERT_NE(NID_undef, sha256);

    int32_t dig = -1, key = -1;
    // Creating the object alone doesn't tie it to a digest and key; the lookup fails until the
    // triple is added.
    EXPECT_EQ(0, OBJ_sigid_to_algs(sig, &dig, &key));
    EXPECT_EQ(1, add_sigid(nullptr, "test-sha256-rsa", "SHA256", "rsaEncryption"));
    ASSERT_EQ(1, OBJ_sigid_to_algs(sig, &dig, &key));
    EXPECT_EQ(sha256, dig);
    EXPECT_EQ(rsa, key);

    // Known already, built in or added: 1 without change, whatever the rest.
    EXPECT_EQ(1, add_sigid(nullptr, "test-sha256-rsa", "SHA512", "rsaEncryption"));
    ASSERT_EQ(1, OBJ_sigid_to_algs(sig, &dig, &key));
    // The digest is still SHA256, so the second call with SHA512 returned 1 but changed nothing. A
    // result of 1 therefore doesn't prove that the given names were stored.
    EXPECT_EQ(sha256, dig);
    // The signature is settled before the other names matter, so even an unknown key name passes
    // here.
    EXPECT_EQ(1, add_sigid(nullptr, "sha256WithRSAEncryption", "", "nosuchkey"));

    // An empty digest name is "no digest".
    EXPECT_EQ(1, add_sigid(nullptr, "test-pure-rsa", "", "rsaEncryption"));
    ASSERT_EQ(1, OBJ_sigid_to_algs(pure, &dig, &key));
    // The lookup itself succeeds with NID_undef as digest. Callers must tell this from a result of
    // 0, which means that the signature has no triple.
    EXPECT_EQ(NID_undef, dig);
    EXPECT_EQ(rsa, key);

    // Names without identifiers fail: digest, signature, key.
    ASSERT_EQ(1, obj_create(nullptr, "1.3.6.1.4.1.99999.2.3", "test-third", "test third"));
    EXPECT_EQ(0, add_sigid(nullptr, "test-third", "nosuchdigest", "rsaEncryption"));
    EXPECT_EQ(0, add_sigid(nullptr, "nosuchsig", "SHA256", "rsaEncryption"));
    EXPECT_EQ(0, add_sigid(nullptr, "test-third", "SHA256", "nosuchkey"));
    // None of the refused calls left a partial triple behind. The lookup also takes null for
    // outputs that aren't wanted.
    EXPECT_EQ(0, OBJ_sigid_to_algs(OBJ_sn2nid("test-third"), nullptr, nullptr));
    EXPECT_EQ(0, add_sigid(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

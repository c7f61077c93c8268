// Method tables: registration, lazy selection and its cache, defaults by
// flags and by words, and the public-key ASN.1 method lookups by name.

#include "unit_fixture.h"

#include "dravik/engine.h"
#include "dravik/err.h"
#include "internal/engine.h"
#include "internal/evp_pkey.h"
#include "dravik/rsa.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Packs an error code the way the queue returns it: the library number from bit 23 up, the reason
// in the 23 bits below. 38 << 23 is 0x13000000, so a reason of 5 would give 0x13000005.
constexpr uint32_t kEngine(int reason) { return (38u << 23) | static_cast<uint32_t>(reason); }

// Shared by the whole program, so SetUp puts it back to 1; otherwise a test that sets 0 would make
// a later test's engine refuse to start.
int g_init_result = 1;
int init_by_flag(ENGINE *) { return g_init_result; }

const int kCipherNids[] = {5, 97};
// Just a recognisable address. The tests compare it and never read through it, and nothing valid
// lies there.
EVP_CIPHER *const kFakeCipher = reinterpret_cast<EVP_CIPHER *>(0x100);
// One callback with two uses. A null cipher asks for the list: nids is pointed at a static array
// and the count is returned. Otherwise nid is looked up, and the result says whether it was found:
// 97 gives kFakeCipher and 1, 6 gives null and 0.
int two_ciphers(ENGINE *, const EVP_CIPHER **cipher, const int **nids, int nid) {
    if (!cipher) {
        *nids = kCipherNids;
        return 2;
    }
    *cipher = (nid == 5 || nid == 97) ? kFakeCipher : nullptr;
    return *cipher != nullptr;
}

const int kDigestNids[] = {64};
// Follows the same two-way protocol as two_ciphers, with the single number 64.
int one_digest(ENGINE *, const EVP_MD **digest, const int **nids, int nid) {
    if (!digest) {
        *nids = kDigestNids;
        return 1;
    }
    *digest = nid == 64 ? reinterpret_cast<const EVP_MD *>(0x200) : nullptr;
    return *digest != nullptr;
}

// Unlike the fake cipher these are real objects, because the look-ups by name read their texts.
// The fourth field is the one matched: a search for "EC" finds nothing although the fifth field of
// the second entry is "ec". The casts drop const from literals, so the texts must not be written
// or freed.
evp_pkey_asn1_method_st g_ameths[2] = {
    {1, 1, 0, const_cast<char *>("RSA"), const_cast<char *>("rsa")},
    {2, 2, 0, const_cast<char *>("EC-KEY"), const_cast<char *>("ec")},
};
const int kAsn1Nids[] = {1, 2};
// Number n maps to g_ameths[n - 1], so the test for 1 or 2 also keeps the index inside the array.
// A number added to kAsn1Nids needs an entry there and a wider test.
int asn1_source(ENGINE *, EVP_PKEY_ASN1_METHOD **ameth, const int **nids, int nid) {
    if (!ameth) {
        *nids = kAsn1Nids;
        return 2;
    }
    *ameth = (nid == 1 || nid == 2) ? &g_ameths[nid - 1] : nullptr;
    return *ameth != nullptr;
}


class EngineTableTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // Many checks take the oldest code and expect it to be their own, so nothing may be left
        // over from the setup.
        ERR_clear_queue();
        g_init_result = 1;
    }
    // Uses the id as the name too, since ENGINE_add refuses an engine that lacks either. The
    // caller owns one structural reference and ends it with ENGINE_free.
    ENGINE *make(const char *id) {
        ENGINE *e = ENGINE_new();
        ENGINE_set_id(e, id);
        ENGINE_set_name(e, id);
        return e;
    }
};

TEST_F(EngineTableTest, NoTableBeforeRegistration) {
    EXPECT_EQ(nullptr, ENGINE_get_cipher_engine(5));
    EXPECT_EQ(nullptr, vnr_g().engine.cipher_table);
    ENGINE *e = make("no-rsa");
    // Registering an engine that has no RSA method counts as success but has nothing to enter, so
    // no table comes into being.
    EXPECT_EQ(1, ENGINE_register_rsa(e));
    EXPECT_EQ(nullptr, vnr_g().engine.rsa_table);
    ENGINE_free(e);
}

TEST_F(EngineTableTest, FirstThatInitialisesIsCached) {
    ENGINE *a = make("A"), *b = make("B");
    ENGINE_set_ciphers(a, two_ciphers);
    ENGINE_set_ciphers(b, two_ciphers);
    ASSERT_EQ(1, ENGINE_register_ciphers(a));
    ASSERT_EQ(1, ENGINE_register_ciphers(b));
    // Registration has merely listed the candidates. This first look-up tries them in order, and
    // A, having no init handler to refuse, becomes the cached default.
    ENGINE *sel = ENGINE_get_cipher_engine(5);
    EXPECT_EQ(a, sel);
    EXPECT_EQ(2, a->funct_ref);  // the caller's and the cached default's
    // Gives back the caller's reference; the cached one stays, so A's count goes from 2 to 1.
    ENGINE_finish(sel);
    // Registering B again moves it to the end; A stays the default.
    ASSERT_EQ(1, ENGINE_register_ciphers(b));
    sel = ENGINE_get_cipher_engine(5);
    EXPECT_EQ(a, sel);
    ENGINE_finish(sel);
    EXPECT_EQ(nullptr, ENGINE_get_cipher_engine(6));
    // Asks A's own callback directly, without the table or the cache.
    EXPECT_EQ(kFakeCipher, ENGINE_get_cipher(a, 97));
    // Dropping A from the table also releases the cached functional reference, hence the 0 below,
    // and the next look-up has to choose again.
    ENGINE_unregister_ciphers(a);
    EXPECT_EQ(0, a->funct_ref);
    sel = ENGINE_get_cipher_engine(5);
    EXPECT_EQ(b, sel);
    ENGINE_finish(sel);
    ENGINE_free(a);
    // B is still the cached default here. Its functional reference holds a structural one, so this
    // call ends just the reference from make.
    ENGINE_free(b);
}

TEST_F(EngineTableTest, DefaultWhoseInitFailsKeepsThePrevious) {
    ENGINE *a = make("A"), *b = make("B");
    ENGINE_set_ciphers(a, two_ciphers);
    ENGINE_set_ciphers(b, two_ciphers);
    ENGINE_set_init_handler(b, init_by_flag);
    ASSERT_EQ(1, ENGINE_set_default_ciphers(a));
    g_init_result = 0;
    // Setting a default initialises the engine at once instead of at the first look-up, so the
    // handler's 0 shows up here and A's entry is left alone.
    EXPECT_EQ(0, ENGINE_set_default_ciphers(b));
    EXPECT_EQ(kEngine(ENGINE_R_INIT_FAILED), ERR_take_oldest_code());
    ENGINE *sel = ENGINE_get_cipher_engine(5);
    EXPECT_EQ(a, sel);
    ENGINE_finish(sel);
    ENGINE_free(a);
    ENGINE_free(b);
}

TEST_F(EngineTableTest, NoInitSkipsEnginesNobodyInitialised) {
    ENGINE *a = make("A");
    ENGINE_set_ciphers(a, two_ciphers);
    // With this flag a look-up accepts an engine that already has a functional reference but
    // starts none itself. The flag belongs to the shared engine state, so the test sets it back to
    // 0 before it ends.
    ENGINE_set_table_flags(ENGINE_TABLE_NOINIT);
    EXPECT_EQ(static_cast<unsigned>(ENGINE_TABLE_NOINIT), ENGINE_get_table_flags());
    ASSERT_EQ(1, ENGINE_register_ciphers(a));
    EXPECT_EQ(nullptr, ENGINE_get_cipher_engine(5));
    // "None" is cached: initialising A now does not change the answer ...
    ASSERT_EQ(1, ENGINE_init(a));
    EXPECT_EQ(nullptr, ENGINE_get_cipher_engine(5));
    // ... until the next registration.
    ASSERT_EQ(1, ENGINE_register_ciphers(a));
    ENGINE *sel = ENGINE_get_cipher_engine(5);
    EXPECT_EQ(a, sel);
    ENGINE_finish(sel);
    // Pairs with the explicit ENGINE_init; the finish before it paired with the look-up.
    ENGINE_finish(a);
    ENGINE_set_table_flags(0);
    ENGINE_free(a);
}

TEST_F(EngineTableTest, PerNumberLookups) {
    ENGINE *e = make("digests");
    ENGINE_set_digests(e, one_digest);
    EXPECT_EQ(reinterpret_cast<const EVP_MD *>(0x200), ENGINE_get_digest(e, 64));
    EXPECT_EQ(nullptr, ENGINE_get_digest(e, 65));
    EXPECT_EQ(kEngine(ENGINE_R_UNIMPLEMENTED_DIGEST), ERR_take_oldest_code());
    // An engine with no cipher callback at all fails in the same way as a callback that does not
    // know the number: null and an "unimplemented" error.
    EXPECT_EQ(nullptr, ENGINE_get_cipher(e, 5));
    EXPECT_EQ(kEngine(ENGINE_R_UNIMPLEMENTED_CIPHER), ERR_take_oldest_code());
    EXPECT_EQ(nullptr, ENGINE_get_pkey_meth(e, 6));
    EXPECT_EQ(kEngine(ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD), ERR_take_oldest_code());
    ENGINE_free(e);
}

// A key record looks for the default RSA engine at every creation, also
// after earlier look-ups found none: once one is set as the default, the
// next record takes its method and a functional reference, which the
// record's release gives back.
TEST_F(EngineTableTest, KeyRecordsFollowTheDefaultRsaEngine) {
    RSA *before = RSA_new();
    ASSERT_NE(nullptr, before);
    EXPECT_EQ(nullptr, RSA_get0_engine(before));
    // A copy has its own address, so the check on RSA_get_method can tell the engine's method from
    // the built-in default.
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, meth);
    ENGINE *e = make("rsa-default");
    ENGINE_set_rsa(e, meth);
    ASSERT_EQ(1, ENGINE_set_default_rsa(e));
    // Becoming the default already took a reference, so the later counts are compared with this
    // value and not with 0.
    const int refs = e->funct_ref;
    RSA *after = RSA_new();
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(e, RSA_get0_engine(after));
    EXPECT_EQ(meth, RSA_get_method(after));
    EXPECT_EQ(refs + 1, e->funct_ref);
    RSA_free(after);
    EXPECT_EQ(refs, e->funct_ref);
    // A record settles its engine when it is created; the one made before the default was set
    // still has none.
    EXPECT_EQ(nullptr, RSA_get0_engine(before));
    RSA_free(before);
    // The table has to let go of the engine, and the engine of the method, before RSA_meth_free
    // releases the method.
    ENGINE_unregister_rsa(e);
    ENGINE_free(e);
    RSA_meth_free(meth);
}

TEST_F(EngineTableTest, DefaultsByWords) {
    ENGINE *e = make("words");
    ENGINE_set_rsa(e, RSA_PKCS1_default_method());
    ENGINE_set_digests(e, one_digest);
    ENGINE_set_pkey_asn1_meths(e, asn1_source);
    ASSERT_EQ(1, ENGINE_set_default_string(e, "RSA, DIGESTS"));
    // One functional reference for each table entry: the RSA default and digest 64.
    EXPECT_EQ(2, e->funct_ref);
    ENGINE *sel = ENGINE_get_rsa_engine();
    EXPECT_EQ(e, sel);
    ENGINE_finish(sel);
    sel = ENGINE_get_digest_engine(64);
    EXPECT_EQ(e, sel);
    ENGINE_finish(sel);

    // Words are matched with their case, an empty word between commas is refused, and a word may
    // not run on past a known one, as RSAX does.
    for (const char *bad : {"rsa", "RSA,,DIGESTS", "RSAX", ""}) {
        SCOPED_TRACE(bad);
        ERR_clear_queue();
        EXPECT_EQ(0, ENGINE_set_default_string(e, bad));
        const char *data = nullptr;
        int flags = 0;
        // Peeking leaves the entry in the queue, so data stays readable for the next check; the
        // clear at the top of the loop removes it.
        EXPECT_EQ(kEngine(ENGINE_R_INVALID_STRING), ERR_peek_newest_code_data(&data, &flags));
        EXPECT_EQ("str=" + std::string(bad), data);
    }
    // A prefix of a word is that word; "PKEY" is both public-key kinds.
    ERR_clear_queue();
    ASSERT_EQ(1, ENGINE_set_default_string(e, "P"));
    sel = ENGINE_get_pkey_asn1_meth_engine(2);
    EXPECT_EQ(e, sel);
    ENGINE_finish(sel);
    // Kinds for which this engine has no method or callback are passed over and do not make the
    // call fail.
    EXPECT_EQ(1, ENGINE_set_default_by_flags(e, ENGINE_KIND_ALL));
    ENGINE_unregister_rsa(e);
    ENGINE_unregister_digests(e);
    ENGINE_unregister_pkey_asn1_meths(e);
    // RSA and the digests were made default more than once, yet three unregister calls bring the
    // count to 0: repeating a default leaves no extra reference behind.
    EXPECT_EQ(0, e->funct_ref);
    ENGINE_free(e);
}

TEST_F(EngineTableTest, Asn1MethodsByPemName) {
    ENGINE *e = make("asn1");
    ENGINE_set_pkey_asn1_meths(e, asn1_source);
    // A length of -1 means the whole text, and case is ignored.
    EXPECT_EQ(&g_ameths[1], ENGINE_get_pkey_asn1_meth_str(e, "ec-key", -1));
    // The length cuts the text to "RSA", which matches in full. A mere beginning does not match,
    // as "EC" against "EC-KEY" shows next.
    EXPECT_EQ(&g_ameths[0], ENGINE_get_pkey_asn1_meth_str(e, "RSAPSS", 3));
    EXPECT_EQ(nullptr, ENGINE_get_pkey_asn1_meth_str(e, "EC", -1));
    EXPECT_EQ(0u, ERR_peek_oldest_code());

    ENGINE *found = nullptr;
    EXPECT_EQ(nullptr, ENGINE_pkey_asn1_find_str(&found, "rsa", 3));
    EXPECT_EQ(nullptr, found);
    ASSERT_EQ(1, ENGINE_register_pkey_asn1_meths(e));
    // The search by name hands out a structural reference, not a functional one, so the caller
    // ends it with ENGINE_free and not with ENGINE_finish.
    int before = e->struct_ref.get();
    EXPECT_EQ(&g_ameths[0], ENGINE_pkey_asn1_find_str(&found, "rsa", 3));
    EXPECT_EQ(e, found);
    EXPECT_EQ(before + 1, e->struct_ref.get());
    EXPECT_EQ(0, e->funct_ref);
    ENGINE_free(found);
    EXPECT_EQ(nullptr, ENGINE_pkey_asn1_find_str(&found, "rsa", 2));
    // Here -1 is not taken as "the whole text", unlike in ENGINE_get_pkey_asn1_meth_str, so
    // callers have to pass the real length.
    EXPECT_EQ(nullptr, ENGINE_pkey_asn1_find_str(&found, "rsa", -1));
    ENGINE_unregister_pkey_asn1_meths(e);
    ENGINE_free(e);
}

// With no table the name lookups answer without the engine lock; an engine
// registered afterwards is found by the next lookup, and a cleanup brings
// the built-in method back.
TEST_F(EngineTableTest, Asn1NameLookupSeesEngineRegisteredLater) {
    engine_unregister_all_pkey_asn1_meths();
    ASSERT_EQ(nullptr, vnr_g().engine.pkey_asn1_meth_table);
    // Starts out non-null so that the check below proves the search writes null on a miss.
    ENGINE *found = reinterpret_cast<ENGINE *>(&g_ameths[0]);
    EXPECT_EQ(nullptr, ENGINE_pkey_asn1_find_str(&found, "rsa", 3));
    EXPECT_EQ(nullptr, found);
    ENGINE *eng = nullptr;
    const EVP_PKEY_ASN1_METHOD *builtin = EVP_PKEY_asn1_lookup_name(&eng, "RSA", -1);
    ASSERT_NE(nullptr, builtin);
    EXPECT_NE(&g_ameths[0], builtin);
    EXPECT_EQ(nullptr, eng);
    EXPECT_EQ(nullptr, ENGINE_get_pkey_asn1_meth_engine(1));

    ENGINE *e = make("later");
    ENGINE_set_pkey_asn1_meths(e, asn1_source);
    ASSERT_EQ(1, ENGINE_register_pkey_asn1_meths(e));
    EXPECT_EQ(&g_ameths[0], EVP_PKEY_asn1_lookup_name(&eng, "rsa", -1));
    EXPECT_EQ(e, eng);
    // EVP_PKEY_asn1_lookup_name returns its engine with a functional reference, so ENGINE_finish
    // is the right release here.
    ENGINE_finish(eng);
    ENGINE *sel = ENGINE_get_pkey_asn1_meth_engine(1);
    EXPECT_EQ(e, sel);
    ENGINE_finish(sel);

    ENGINE_unregister_pkey_asn1_meths(e);
    engine_unregister_all_pkey_asn1_meths();
    EXPECT_EQ(builtin, EVP_PKEY_asn1_lookup_name(&eng, "RSA", -1));
    // eng still held the address of e from the earlier look-up, so a null here shows that it was
    // overwritten.
    EXPECT_EQ(nullptr, eng);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    ENGINE_free(e);
}

TEST_F(EngineTableTest, RegisterAllSkipsFlaggedEngines) {
    ENGINE *a = make("all-a"), *b = make("all-b");
    ENGINE_set_rsa(a, RSA_PKCS1_default_method());
    ENGINE_set_rsa(b, RSA_PKCS1_default_method());
    ENGINE_set_flags(b, ENGINE_FLAG_SKIP_REGISTER_ALL);
    // B is added first on purpose: without the flag it would be the first RSA candidate and would
    // win the look-up below.
    ASSERT_EQ(1, ENGINE_add(b));
    ASSERT_EQ(1, ENGINE_add(a));
    EXPECT_EQ(1, ENGINE_register_all_engines());
    ENGINE *sel = ENGINE_get_rsa_engine();
    EXPECT_EQ(a, sel);
    ENGINE_finish(sel);
    ENGINE_free(a);
    ENGINE_free(b);
}

}  // namespace

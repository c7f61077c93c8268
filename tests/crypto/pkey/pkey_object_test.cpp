// The key object: its life cycle and typing, the type names, the cached
// sizes, the legacy record made on demand; the export of keys between key
// managers with the operation cache; comparison, parameter copying,
// duplication and printing.  Legacy keys are RSA records; provider keys
// live in the toy key manager of pkey_toy_keymgmt.h.

#include "../evp/evp_test_util.h"
#include "pkey_toy_keymgmt.h"

#include "../rsa/rsa_core_util.h"

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/namemap.h"
#include "internal/rsa.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using evptest::evp_code;

namespace {

class PkeyTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        pkeytoy::counts().reset();
        ASSERT_NE(nullptr, libctx = VNR_LIB_CTX_new());
        ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "pkeytoy", pkeytoy::provider_init));
        ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "pkeytoy2", pkeytoy::provider2_init));
        ASSERT_NE(nullptr, prov = VNR_PROVIDER_load(libctx, "pkeytoy"));
        ASSERT_NE(nullptr, prov2 = VNR_PROVIDER_load(libctx, "pkeytoy2"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov2);
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        QueueCheckedTest::TearDown();
    }

    EVP_KEYMGMT *fetch(const char *name, const char *provider = "pkeytoy") {
        std::string q = std::string("provider=") + provider;
        return EVP_KEYMGMT_fetch(libctx, name, q.c_str());
    }

    // A legacy key object holding a fresh record of the fixed key.
    static EVP_PKEY *legacy_rsa(const rsatest::TestKey &k = rsatest::kRsa2048) {
        RSA *r = rsatest::make_key(k);
        EVP_PKEY *pk = EVP_PKEY_new();
        if (!r || !pk || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
            RSA_free(r);
            EVP_PKEY_free(pk);
            return nullptr;
        }
        return pk;
    }

    // A provided key object of the toy key manager with a bag of values.
    EVP_PKEY *provided(const char *name, std::initializer_list<std::pair<const char *, std::string>> values,
                       const char *provider = "pkeytoy") {
        EVP_KEYMGMT *km = fetch(name, provider);
        if (!km) return nullptr;
        void *kd = pkeytoy::toy_new(nullptr);
        for (auto &v : values) pkeytoy::put(kd, v.first, v.second);
        EVP_PKEY *pk = evp_keymgmt_util_make_pkey(km, kd);
        if (!pk) pkeytoy::toy_free(kd);
        EVP_KEYMGMT_free(km);
        return pk;
    }

    static int cache_entries(const EVP_PKEY *pk) {
        return pk->operation_cache ? VELNOR_sk_count(pk->operation_cache) : 0;
    }

    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    VNR_PROVIDER *prov2 = nullptr;
};

// ---- life cycle, typing, type names ---------------------------------------------------

TEST_F(PkeyTest, ANewKeyObjectIsBlankAndKnowsNoSize) {
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(EVP_PKEY_NONE, pk->type);
    EXPECT_EQ(nullptr, pk->ameth);
    EXPECT_EQ(nullptr, pk->keymgmt);
    EXPECT_EQ(1, pk->references.get());
    EXPECT_EQ(1, pk->save_parameters);
    EXPECT_TRUE(evp_pkey_is_blank(pk));
    struct {
        int (*get)(const EVP_PKEY *);
        int reason;
    } const sizes[] = {
        {EVP_PKEY_get_bits, EVP_R_UNKNOWN_BITS},
        {EVP_PKEY_get_security_bits, EVP_R_UNKNOWN_SECURITY_BITS},
        {EVP_PKEY_get_size, EVP_R_UNKNOWN_MAX_SIZE},
    };
    for (const auto &s : sizes) {
        EXPECT_EQ(0, s.get(pk));
        EXPECT_EQ(evp_code(s.reason), take_error());
        EXPECT_EQ(0, s.get(nullptr));
        EXPECT_EQ(evp_code(s.reason), take_error());
    }
    EXPECT_EQ(1, EVP_PKEY_up_ref(pk));
    EXPECT_EQ(2, pk->references.get());
    EVP_PKEY_free(pk);
    EXPECT_EQ(1, pk->references.get());
    EVP_PKEY_free(pk);
    EVP_PKEY_free(nullptr);
}

TEST_F(PkeyTest, AssigningNoRecordTypesTheKeyAndFails) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(0, EVP_PKEY_assign(pk, EVP_PKEY_RSA, nullptr));
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_id(pk));
    EXPECT_NE(nullptr, pk->ameth);
    EXPECT_FALSE(evp_pkey_is_assigned(pk));
    EXPECT_EQ(0, EVP_PKEY_assign(nullptr, EVP_PKEY_RSA, nullptr));
    EVP_PKEY_free(pk);
}

// A key object given a type but no record answers every query as an empty
// key and refuses what needs one, for every family with a key method (a
// crash here was the front end reaching the family's slots with no record).
TEST_F(PkeyTest, ATypedKeyWithoutARecordIsAnEmptyKey) {
    for (int type : {EVP_PKEY_RSA, EVP_PKEY_RSA_PSS, EVP_PKEY_DSA, EVP_PKEY_DH, EVP_PKEY_DHX, EVP_PKEY_EC,
                     EVP_PKEY_SM2, EVP_PKEY_X25519, EVP_PKEY_ED25519, EVP_PKEY_X448, EVP_PKEY_ED448}) {
        SCOPED_TRACE(type);
        EVP_PKEY *pk = EVP_PKEY_new(), *other = EVP_PKEY_new();
        ASSERT_EQ(1, EVP_PKEY_set_type(pk, type));
        ASSERT_EQ(1, EVP_PKEY_set_type(other, type));
        EXPECT_EQ(0, EVP_PKEY_get_size(pk));
        EXPECT_GE(0, EVP_PKEY_get_bits(pk));
        EXPECT_GE(0, EVP_PKEY_get_security_bits(pk));
        EXPECT_GE(0, EVP_PKEY_eq(pk, other));
        EXPECT_GE(0, EVP_PKEY_parameters_eq(pk, other));
        EXPECT_GE(0, EVP_PKEY_copy_parameters(other, pk));
        EXPECT_GE(0, i2d_PrivateKey(pk, nullptr));
        BIO *mem = BIO_new(BIO_mem_method());
        EVP_PKEY_print_public(mem, pk, 0, nullptr);
        EVP_PKEY_print_private(mem, pk, 0, nullptr);
        EVP_PKEY_print_params(mem, pk, 0, nullptr);
        BIO_free(mem);
        if (EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr)) {
            EXPECT_GE(0, EVP_PKEY_check(ctx));
            EXPECT_GE(0, EVP_PKEY_public_check(ctx));
            EXPECT_GE(0, EVP_PKEY_param_check(ctx));
            EVP_PKEY_CTX_free(ctx);
        }
        EVP_PKEY *dup = EVP_PKEY_dup(pk);
        EVP_PKEY_free(dup);
        EVP_PKEY_free(other);
        EVP_PKEY_free(pk);
        ERR_clear_queue();
    }
}

// The type a key manager keeps for its keys is read without the name map's
// lock beside the map's change count: keys typed while other tasks add
// names (each add moves the count, so the typings race the rewrites of the
// kept pair) all take the key manager's type.
TEST_F(PkeyTest, KeyManagerTypingHoldsWhileNamesAreAdded) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    VNR_NAMEMAP *map = vnr_namemap_get(nullptr);
    ASSERT_NE(nullptr, map);
    std::atomic<int> wrong{0};
    vnrtest::on_tasks_at_once(opener->area(), 4, [&](int t) {
        for (int i = 0; i < 300; ++i) {
            if (t == 0) {
                const std::string name = "pkey-object-typing-" + std::to_string(i);
                if (vnr_namemap_add_name(map, 0, name.c_str()) <= 0) wrong.fetch_add(1);
                continue;
            }
            EVP_PKEY *pk = EVP_PKEY_new();
            if (!pk || EVP_PKEY_set_type_by_keymgmt(pk, km) != 1 || EVP_PKEY_get_id(pk) != EVP_PKEY_RSA)
                wrong.fetch_add(1);
            EVP_PKEY_free(pk);
        }
    });
    EXPECT_EQ(0, wrong.load());
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, RetypingAnAssignedKeyFreesItsRecord) {
    EVP_PKEY *pk = legacy_rsa();
    ASSERT_NE(nullptr, pk);
    RSA *r = static_cast<RSA *>(EVP_PKEY_get0(pk));
    ASSERT_EQ(1, RSA_up_ref(r));
    EXPECT_EQ(2, r->references.get());
    EXPECT_EQ(1, EVP_PKEY_set_type(pk, EVP_PKEY_RSA));
    EXPECT_EQ(1, r->references.get());  // the key object's reference is gone
    EXPECT_EQ(nullptr, EVP_PKEY_get0(pk));
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_id(pk));
    RSA_free(r);
    // Typed and empty, the same type again is a no-op that keeps the
    // engine fields (the key's own engine is null here: the check is that
    // the call succeeds without re-looking the method up).
    const EVP_PKEY_ASN1_METHOD *ameth = pk->ameth;
    EXPECT_EQ(1, EVP_PKEY_set_type(pk, EVP_PKEY_RSA));
    EXPECT_EQ(ameth, pk->ameth);
    // An unknown type fails and says so.
    EXPECT_EQ(0, EVP_PKEY_set_type(pk, 99999));
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_ALGORITHM), take_error());
    EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, TypeNamesAndIds) {
    struct {
        const char *name;
        int type;
    } const names[] = {
        {"RSA", EVP_PKEY_RSA},       {"rsa", EVP_PKEY_RSA},     {"RSA-PSS", EVP_PKEY_RSA_PSS},
        {"DHX", EVP_PKEY_DHX},       {"dhx", EVP_PKEY_DHX},     {"X9.42 DH", EVP_PKEY_DHX},
        {"ed448", EVP_PKEY_ED448},   {"rsaEncryption", EVP_PKEY_RSA},
        {"no such type", EVP_PKEY_NONE},
    };
    for (const auto &n : names) EXPECT_EQ(n.type, evp_pkey_name2type(n.name)) << n.name;
    // The first row of an id names it; ids without a row take their
    // object's short name.
    EXPECT_STREQ("X9.42 DH", evp_pkey_type2name(EVP_PKEY_DHX));
    EXPECT_STREQ("RSA", evp_pkey_type2name(EVP_PKEY_RSA));
    EXPECT_STREQ("HMAC", evp_pkey_type2name(EVP_PKEY_HMAC));

    // The registry resolves aliases to their base method's id.
    struct {
        int in, out;
    } const types[] = {
        {EVP_PKEY_RSA, EVP_PKEY_RSA}, {EVP_PKEY_RSA2, EVP_PKEY_RSA}, {EVP_PKEY_RSA_PSS, EVP_PKEY_RSA_PSS},
        {EVP_PKEY_DSA1, EVP_PKEY_DSA}, {EVP_PKEY_NONE, EVP_PKEY_NONE}, {99999, EVP_PKEY_NONE},
    };
    for (const auto &t : types) EXPECT_EQ(t.out, EVP_PKEY_type(t.in)) << t.in;
}

TEST_F(PkeyTest, ALegacyKeysIdentity) {
    EVP_PKEY *pk = legacy_rsa();
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(pk));
    EXPECT_STREQ("RSA", EVP_PKEY_get0_type_name(pk));
    EXPECT_EQ(pk->ameth, EVP_PKEY_get0_asn1_method(pk));
    EXPECT_EQ(nullptr, EVP_PKEY_get0_provider(pk));
    EXPECT_EQ(nullptr, EVP_PKEY_get0_engine(pk));
    EXPECT_EQ(1, EVP_PKEY_is_a(pk, "RSA"));
    EXPECT_EQ(1, EVP_PKEY_is_a(pk, "rsaEncryption"));
    EXPECT_EQ(0, EVP_PKEY_is_a(pk, "DSA"));
    EXPECT_EQ(0, EVP_PKEY_is_a(nullptr, "RSA"));
    EXPECT_EQ(2048, EVP_PKEY_get_bits(pk));
    EXPECT_EQ(256, EVP_PKEY_get_size(pk));
    EXPECT_EQ(112, EVP_PKEY_get_security_bits(pk));
    std::string names;
    EXPECT_EQ(1, EVP_PKEY_type_names_do_all(
                     pk, [](const char *name, void *data) { *static_cast<std::string *>(data) += name; }, &names));
    EXPECT_EQ("rsaEncryption", names);
    // RSA keys keep no parameter-saving flag.
    EXPECT_EQ(0, EVP_PKEY_save_parameters(pk, 0));
    EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, SavingParametersIsADsaAndEcFlag) {
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(pk, EVP_PKEY_DSA));
    EXPECT_EQ(1, EVP_PKEY_save_parameters(pk, -1));  // reads only
    EXPECT_EQ(1, EVP_PKEY_save_parameters(pk, 0));
    EXPECT_EQ(0, EVP_PKEY_save_parameters(pk, -1));
    EXPECT_EQ(0, pk->save_parameters);
    EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, TypingByKeyManager) {
    struct {
        const char *keymgmt;
        int type;
    } const cases[] = {
        {"RSA", EVP_PKEY_RSA},  // a name with a key ASN.1 method
        {"TOYKEY", -1},         // none: a provider-only type
    };
    for (const auto &c : cases) {
        EVP_KEYMGMT *km = fetch(c.keymgmt);
        ASSERT_NE(nullptr, km) << c.keymgmt;
        EVP_PKEY *pk = EVP_PKEY_new();
        EXPECT_EQ(1, EVP_PKEY_set_type_by_keymgmt(pk, km)) << c.keymgmt;
        EXPECT_EQ(c.type, pk->type) << c.keymgmt;
        EXPECT_EQ(nullptr, pk->ameth) << c.keymgmt;
        EXPECT_EQ(km, pk->keymgmt);
        // Typing an unassigned key object again keeps one reference of
        // the key manager, not two.
        EXPECT_EQ(1, EVP_PKEY_set_type_by_keymgmt(pk, km)) << c.keymgmt;
        EXPECT_EQ(c.type, pk->type) << c.keymgmt;
        EVP_PKEY_free(pk);
        // A further key object typed by the key manager (the type kept on
        // it) gets the same type and a reference of its own.
        EVP_PKEY *again = EVP_PKEY_new();
        ASSERT_EQ(1, EVP_PKEY_set_type_by_keymgmt(again, km)) << c.keymgmt;
        EXPECT_EQ(c.type, again->type) << c.keymgmt;
        EXPECT_EQ(nullptr, again->ameth) << c.keymgmt;
        EXPECT_EQ(km, again->keymgmt);
        EVP_PKEY_free(again);
        EVP_KEYMGMT_free(km);
    }
}

// A key typed by name and never assigned keeps that typing when a key
// manager types it, before and after the key manager typed a blank key
// object (and kept the type found).
TEST_F(PkeyTest, TypingByKeyManagerAfterTypingByName) {
    EVP_KEYMGMT *km = fetch("RSA");
    ASSERT_NE(nullptr, km);
    for (int round = 0; round < 2; round++) {
        if (round == 1) {
            EVP_PKEY *blank = EVP_PKEY_new();
            ASSERT_EQ(1, EVP_PKEY_set_type_by_keymgmt(blank, km));
            EXPECT_EQ(km, blank->keymgmt);
            EVP_PKEY_free(blank);
        }
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_EQ(1, EVP_PKEY_set_type_str(pk, "RSA", -1));
        const EVP_PKEY_ASN1_METHOD *ameth = pk->ameth;
        ASSERT_NE(nullptr, ameth);
        EXPECT_EQ(1, EVP_PKEY_set_type_by_keymgmt(pk, km)) << round;
        EXPECT_EQ(ameth, pk->ameth) << round;
        EXPECT_EQ(nullptr, pk->keymgmt) << round;
        EVP_PKEY_free(pk);
    }
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, AProvidedKeysIdentityAndCachedSizes) {
    EVP_PKEY *pk = provided("RSA", {{"n", std::string(128, '\x5a')}, {"e", "\x01\x00\x01"}});
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(EVP_PKEY_RSA, pk->type);
    EXPECT_STREQ("RSA", EVP_PKEY_get0_type_name(pk));
    EXPECT_STREQ("pkeytoy RSA", EVP_PKEY_get0_description(pk));
    EXPECT_EQ(prov, EVP_PKEY_get0_provider(pk));
    EXPECT_EQ(nullptr, EVP_PKEY_get0(pk));
    EXPECT_EQ(1, EVP_PKEY_is_a(pk, "rsaEncryption"));
    EXPECT_EQ(0, EVP_PKEY_is_a(pk, "TOYKEY"));
    EXPECT_EQ(1024, EVP_PKEY_get_bits(pk));
    EXPECT_EQ(128, EVP_PKEY_get_size(pk));
    EXPECT_EQ(112, EVP_PKEY_get_security_bits(pk));
    std::string names;
    EXPECT_EQ(1, EVP_PKEY_type_names_do_all(
                     pk, [](const char *name, void *data) { *static_cast<std::string *>(data) += name + std::string(";"); },
                     &names));
    EXPECT_NE(std::string::npos, names.find("rsaEncryption;"));
    EVP_PKEY_free(pk);

    EVP_PKEY *blank = EVP_PKEY_new();
    EXPECT_EQ(0, EVP_PKEY_type_names_do_all(blank, [](const char *, void *) {}, nullptr));
    EXPECT_EQ(nullptr, EVP_PKEY_get0_description(blank));
    EVP_PKEY_free(blank);
}

// ---- the legacy record on demand ------------------------------------------------------------

TEST_F(PkeyTest, TheLegacyRecordOfAProvidedKeyIsMadeOnce) {
    // The toy bag holds what the RSA record exported: n, e, d and the rest.
    EVP_PKEY *legacy = legacy_rsa();
    ASSERT_NE(nullptr, legacy);
    EVP_KEYMGMT *km = fetch("RSA");
    EVP_KEYMGMT *want = km;
    void *kd = evp_pkey_export_to_provider(legacy, libctx, &want, nullptr);
    ASSERT_NE(nullptr, kd);
    EVP_PKEY *pk = evp_keymgmt_util_make_pkey(km, evp_keymgmt_dup(km, kd, VNR_KEYMGMT_SELECT_ALL));
    ASSERT_NE(nullptr, pk);
    // The downgrade imports into a key context of the new legacy object.
    EVP_PKEY_CTX *probe = EVP_PKEY_CTX_new_from_pkey(libctx, legacy, nullptr);
    if (!probe) {
        EVP_PKEY_free(pk);
        EVP_PKEY_free(legacy);
        EVP_KEYMGMT_free(km);
        GTEST_SKIP() << "key contexts are not built yet";
    }
    EVP_PKEY_CTX_free(probe);

    RSA *first = static_cast<RSA *>(evp_pkey_get_legacy(pk));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, BN_cmp(RSA_get0_n(first), RSA_get0_n(static_cast<RSA *>(EVP_PKEY_get0(legacy)))));
    // A change of the provider key data does not rebuild it.
    ++pk->dirty_cnt;
    EXPECT_EQ(first, evp_pkey_get_legacy(pk));
    // The legacy half of a legacy key is its own record; none for a blank.
    EXPECT_EQ(EVP_PKEY_get0(legacy), evp_pkey_get_legacy(legacy));
    EVP_PKEY *blank = EVP_PKEY_new();
    EXPECT_EQ(nullptr, evp_pkey_get_legacy(blank));
    EXPECT_EQ(nullptr, evp_pkey_get_legacy(nullptr));
    EVP_PKEY_free(blank);
    EVP_PKEY_free(pk);  // frees the cached record with the key object
    EVP_PKEY_free(legacy);
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, ADowngradeOfAProviderOnlyTypeFails) {
    EVP_PKEY *pk = provided("TOYKEY", {{"n", "\x01"}});
    ASSERT_NE(nullptr, pk);
    EVP_PKEY *dest = nullptr;
    EXPECT_EQ(0, evp_pkey_copy_downgraded(&dest, pk));
    EXPECT_EQ(nullptr, dest);
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_ALGORITHM), take_error());
    EXPECT_EQ(nullptr, evp_pkey_get_legacy(pk));
    ERR_clear_queue();
    EVP_PKEY_free(pk);
}

// ---- export and the operation cache -------------------------------------------------------

TEST_F(PkeyTest, ALegacyKeyIsExportedOnceUntilItsRecordChanges) {
    EVP_PKEY *pk = legacy_rsa();
    ASSERT_NE(nullptr, pk);
    EVP_KEYMGMT *km = fetch("RSA");
    ASSERT_NE(nullptr, km);
    EVP_KEYMGMT *want = km;
    void *first = evp_pkey_export_to_provider(pk, libctx, &want, nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(km, want);
    want = km;
    EXPECT_EQ(first, evp_pkey_export_to_provider(pk, libctx, &want, nullptr));
    EXPECT_EQ(1, pkeytoy::counts().imports.load());
    EXPECT_EQ(1, cache_entries(pk));

    // A change made to the record itself invalidates the export.
    RSA *r = static_cast<RSA *>(EVP_PKEY_get0(pk));
    ASSERT_EQ(1, RSA_set0_key(r, nullptr, nullptr, rsatest::hex_bn(rsatest::kRsa2048.d)));
    want = km;
    void *second = evp_pkey_export_to_provider(pk, libctx, &want, nullptr);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, pkeytoy::counts().imports.load());
    EXPECT_EQ(1, cache_entries(pk));

    // A key manager that does not answer to the key's type gets nothing,
    // and the caller's pointer is cleared.
    EVP_KEYMGMT *toy = fetch("TOYKEY");
    want = toy;
    EXPECT_EQ(nullptr, evp_pkey_export_to_provider(pk, libctx, &want, nullptr));
    EXPECT_EQ(nullptr, want);
    EVP_KEYMGMT_free(toy);
    EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, TasksExportingOneKeyAtOnceShareOneEntry) {
    EVP_PKEY *legacy = legacy_rsa();
    EVP_PKEY *pk = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}});
    EVP_KEYMGMT *km = fetch("RSA");
    EVP_KEYMGMT *other = fetch("RSA", "pkeytoy2");
    ASSERT_TRUE(legacy && pk && km && other);
    constexpr int kTasks = 8;
    void *from_legacy[kTasks] = {}, *from_provided[kTasks] = {};
    vnrtest::on_tasks_at_once(opener->area(), kTasks, [&](int i) {
        EVP_KEYMGMT *want = km;
        from_legacy[i] = evp_pkey_export_to_provider(legacy, libctx, &want, nullptr);
        from_provided[i] = evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_ALL);
    });
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_NE(nullptr, from_legacy[i]);
        EXPECT_EQ(from_legacy[0], from_legacy[i]);
        ASSERT_NE(nullptr, from_provided[i]);
        EXPECT_EQ(from_provided[0], from_provided[i]);
    }
    EXPECT_EQ(1, cache_entries(legacy));
    EXPECT_EQ(1, cache_entries(pk));
    EVP_KEYMGMT_free(km);
    EVP_KEYMGMT_free(other);
    EVP_PKEY_free(pk);
    EVP_PKEY_free(legacy);
}

TEST_F(PkeyTest, ExportsOfAProvidedKeyToItsOwnAndAnotherKeyManager) {
    EVP_PKEY *pk = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}, {"d", "\x07"}});
    ASSERT_NE(nullptr, pk);
    EVP_KEYMGMT *own = fetch("RSA");
    EVP_KEYMGMT *other = fetch("RSA", "pkeytoy2");
    ASSERT_NE(nullptr, other);

    // Its own key manager: the key's own data, no entry.
    EXPECT_EQ(pk->keydata, evp_keymgmt_util_export_to_provider(pk, own, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(0, cache_entries(pk));

    // Another provider's: exported once; a narrower selection uses the
    // cached entry.
    void *kd = evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_ALL);
    ASSERT_NE(nullptr, kd);
    EXPECT_EQ(1, pkeytoy::counts().exports.load());
    EXPECT_EQ(kd, evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(1, pkeytoy::counts().exports.load());
    EXPECT_EQ(1, cache_entries(pk));

    // After a change of the key data the next export is fresh, and the
    // stale copy is gone (it must not be handed out in place of the new).
    ++pk->dirty_cnt;
    void *fresh = evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_ALL);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(2, pkeytoy::counts().exports.load());
    EXPECT_EQ(1, cache_entries(pk));
    EXPECT_EQ(fresh, static_cast<vnr_op_cache_entry *>(VELNOR_sk_get(pk->operation_cache, 0))->keydata);
    EXPECT_EQ(fresh, evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(2, pkeytoy::counts().exports.load());
    EVP_KEYMGMT_free(own);
    EVP_KEYMGMT_free(other);
    EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, ANarrowExportDoesNotServeAWideOne) {
    EVP_PKEY *pk = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}, {"d", "\x07"}});
    EVP_KEYMGMT *other = fetch("RSA", "pkeytoy2");
    void *pub = evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_PUBLIC_KEY);
    ASSERT_NE(nullptr, pub);
    void *all = evp_keymgmt_util_export_to_provider(pk, other, VNR_KEYMGMT_SELECT_ALL);
    ASSERT_NE(nullptr, all);
    EXPECT_NE(pub, all);
    EXPECT_EQ(2, pkeytoy::counts().exports.load());
    EXPECT_EQ(2, cache_entries(pk));
    EXPECT_EQ(1, evp_keymgmt_util_clear_operation_cache(pk));
    EXPECT_EQ(0, cache_entries(pk));
    EXPECT_EQ(1, evp_keymgmt_util_clear_operation_cache(nullptr));
    EVP_KEYMGMT_free(other);
    EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, AnImportOfAnEmptyArrayLeavesEmptyKeyData) {
    EVP_KEYMGMT *km = fetch("RSA");
    evp_keymgmt_util_try_import_data_st st = {km, nullptr, VNR_KEYMGMT_SELECT_ALL};
    const VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_keymgmt_util_try_import(none, &st));
    ASSERT_NE(nullptr, st.keydata);
    EXPECT_TRUE(static_cast<pkeytoy::Key *>(st.keydata)->v.empty());
    EXPECT_EQ(0, pkeytoy::counts().imports.load());
    evp_keymgmt_freedata(km, st.keydata);
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, MatchingAcrossKeyManagers) {
    EVP_PKEY *a = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}});
    EVP_PKEY *b = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}}, "pkeytoy2");
    EVP_PKEY *c = provided("RSA", {{"n", "\x0d"}, {"e", "\x03"}}, "pkeytoy2");
    EVP_PKEY *other = provided("TOYKEY", {{"n", "\x0b"}});
    EVP_PKEY *nomatch = provided("TOYNOMATCH", {{"n", "\x0b"}});
    EVP_KEYMGMT *km = fetch("RSA");
    EVP_PKEY *empty = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type_by_keymgmt(empty, km));

    struct {
        EVP_PKEY *x, *y;
        int want;
    } const cases[] = {
        {a, b, 1},
        {a, c, 0},
        {a, empty, 0},  // key data against none
        {nullptr, nullptr, 1},
        {a, nullptr, 0},
        {a, nomatch, -1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].want, evp_keymgmt_util_match(cases[i].x, cases[i].y, VNR_KEYMGMT_SELECT_PUBLIC_KEY))
            << i;
    ERR_clear_queue();
    EXPECT_EQ(-1, evp_keymgmt_util_match(a, other, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(evp_code(EVP_R_DIFFERENT_KEY_TYPES), take_error());
    for (EVP_PKEY *pk : {a, b, c, other, nomatch, empty}) EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, TheDefaultDigestNameOfProviderKeyData) {
    struct {
        const char *mandatory, *deflt;
        int want;
        const char *name;
    } const cases[] = {
        {"", nullptr, 2, "UNDEF"},
        {"SHA2-512", "SHA2-256", 2, "SHA2-512"},
        {nullptr, "SHA2-256", 1, "SHA2-256"},
        {nullptr, "", 1, "UNDEF"},
        {nullptr, nullptr, -2, "untouched"},
    };
    EVP_KEYMGMT *km = fetch("RSA");
    for (const auto &c : cases) {
        void *kd = pkeytoy::toy_new(nullptr);
        if (c.mandatory) pkeytoy::put(kd, "mandatory-digest", c.mandatory, VNR_PARAM_UTF8_STRING);
        if (c.deflt) pkeytoy::put(kd, "default-digest", c.deflt, VNR_PARAM_UTF8_STRING);
        char buf[32] = "untouched";
        EXPECT_EQ(c.want, evp_keymgmt_util_get_deflt_digest_name(km, kd, buf, sizeof(buf)));
        EXPECT_STREQ(c.name, buf);
        // Cut to the buffer with a terminating zero.
        char small[4] = "abc";
        evp_keymgmt_util_get_deflt_digest_name(km, kd, small, sizeof(small));
        if (c.want > 0) {
            EXPECT_EQ(std::string(c.name).substr(0, 3), small);
        }
        pkeytoy::toy_free(kd);
    }
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, AssigningAndMakingProvidedKeys) {
    EVP_KEYMGMT *km = fetch("RSA");
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(0, evp_keymgmt_util_assign_pkey(pk, km, nullptr));
    EXPECT_EQ(evp_code(ERR_R_INTERNAL_ERROR), take_error());
    EXPECT_EQ(0, evp_keymgmt_util_assign_pkey(nullptr, km, pk));
    EXPECT_EQ(evp_code(ERR_R_INTERNAL_ERROR), take_error());
    EXPECT_EQ(nullptr, evp_keymgmt_util_make_pkey(km, nullptr));
    EVP_PKEY_free(pk);

    // From parameters: a new key data filled by the import.
    EVP_PKEY *target = EVP_PKEY_new();
    unsigned char n = 0x0b;
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("n", &n, 1), VNR_PARAM_make_end()};
    void *kd = evp_keymgmt_util_fromdata(target, km, VNR_KEYMGMT_SELECT_ALL, params);
    ASSERT_NE(nullptr, kd);
    EXPECT_EQ(kd, target->keydata);
    EXPECT_EQ(1, evp_keymgmt_util_has(target, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(0, evp_keymgmt_util_has(target, VNR_KEYMGMT_SELECT_PRIVATE_KEY));
    EXPECT_EQ(8, target->cache_bits);
    EVP_PKEY_free(target);
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, CopyingProviderKeyParts) {
    EVP_PKEY *from = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}, {"d", "\x07"}});
    // Into a blank object of the same key manager: a duplicate.
    EVP_PKEY *to = EVP_PKEY_new();
    EXPECT_EQ(1, evp_keymgmt_util_copy(to, from, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(1, pkeytoy::counts().dups.load());
    EXPECT_EQ(from->keymgmt, to->keymgmt);
    EXPECT_EQ(1, evp_keymgmt_util_has(to, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(0, evp_keymgmt_util_has(to, VNR_KEYMGMT_SELECT_PRIVATE_KEY));
    // Into another provider's key manager: through an export.
    EVP_KEYMGMT *other = fetch("RSA", "pkeytoy2");
    EVP_PKEY *to2 = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type_by_keymgmt(to2, other));
    EXPECT_EQ(1, evp_keymgmt_util_copy(to2, from, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(1, pkeytoy::counts().exports.load());
    EXPECT_EQ(1, evp_keymgmt_util_match(to2, from, VNR_KEYMGMT_SELECT_ALL));
    // Into a key manager of another type: refused.
    EVP_PKEY *toy = provided("TOYKEY", {});
    EXPECT_EQ(0, evp_keymgmt_util_copy(toy, from, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(evp_code(EVP_R_DIFFERENT_KEY_TYPES), take_error());
    EXPECT_EQ(0, evp_keymgmt_util_copy(to, nullptr, VNR_KEYMGMT_SELECT_ALL));
    for (EVP_PKEY *pk : {from, to, to2, toy}) EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(other);
}

// ---- comparison, parameters, duplication, printing ---------------------------------------

TEST_F(PkeyTest, EqualityOfKeysInBothForms) {
    EVP_PKEY *a = legacy_rsa();
    EVP_PKEY *a2 = legacy_rsa();
    EVP_PKEY *b = legacy_rsa(rsatest::kRsa3072);
    EVP_PKEY *dsa = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(dsa, EVP_PKEY_DSA));

    // The provider import of a's key.
    EVP_KEYMGMT *km = fetch("RSA");
    EVP_KEYMGMT *want = km;
    void *kd = evp_pkey_export_to_provider(a2, libctx, &want, nullptr);
    ASSERT_NE(nullptr, kd);
    EVP_PKEY *pa = evp_keymgmt_util_make_pkey(km, evp_keymgmt_dup(km, kd, VNR_KEYMGMT_SELECT_ALL));
    ASSERT_NE(nullptr, pa);
    EVP_PKEY *toy = provided("TOYKEY", {{"n", "\x01"}});

    struct {
        EVP_PKEY *x, *y;
        int want;
    } const cases[] = {
        {a, a, 1},      {a, a2, 1},          {a, b, 0},      {a, dsa, -1},   {a, nullptr, 0},
        {a, pa, 1},     {pa, a, 1},          {b, pa, 0},     {pa, pa, 1},    {a, toy, -1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].want, EVP_PKEY_eq(cases[i].x, cases[i].y)) << i;
        EXPECT_EQ(cases[i].want, EVP_PKEY_cmp(cases[i].x, cases[i].y)) << i;
    }
    ERR_clear_queue();
    // A key object with itself needs no key manager.
    pkeytoy::counts().matches = 0;
    EXPECT_EQ(1, EVP_PKEY_eq(pa, pa));
    EXPECT_EQ(0, pkeytoy::counts().matches.load());
    // Two blank objects cannot be compared.
    EVP_PKEY *blank1 = EVP_PKEY_new(), *blank2 = EVP_PKEY_new();
    EXPECT_EQ(-2, EVP_PKEY_eq(blank1, blank2));
    EXPECT_EQ(-1, EVP_PKEY_parameters_eq(a, dsa));
    for (EVP_PKEY *pk : {a, a2, b, dsa, pa, toy, blank1, blank2}) EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(km);
}

TEST_F(PkeyTest, CopyingParameters) {
    EVP_PKEY *from = provided("RSA", {{"p", "\x17"}, {"g", "\x05"}, {"n", "\x0b"}, {"e", "\x03"}});
    EVP_PKEY *same = provided("RSA", {{"p", "\x17"}, {"g", "\x05"}});
    EVP_PKEY *differs = provided("RSA", {{"p", "\x13"}, {"g", "\x05"}});
    EVP_PKEY *bare = provided("RSA", {{"n", "\x0b"}});

    // Into a blank object: typed like the source, parameters copied.
    EVP_PKEY *to = EVP_PKEY_new();
    EXPECT_EQ(1, EVP_PKEY_copy_parameters(to, from));
    EXPECT_EQ(from->keymgmt, to->keymgmt);
    EXPECT_EQ(0, EVP_PKEY_missing_parameters(to));
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(to, from));
    EXPECT_EQ(1, EVP_PKEY_cmp_parameters(to, from));
    EXPECT_EQ(0, evp_keymgmt_util_has(to, VNR_KEYMGMT_SELECT_PUBLIC_KEY));  // parameters only

    // Into a key with equal parameters: 1, nothing copied.
    const int dups = pkeytoy::counts().dups.load(), imports = pkeytoy::counts().imports.load();
    EXPECT_EQ(1, EVP_PKEY_copy_parameters(same, from));
    EXPECT_EQ(dups, pkeytoy::counts().dups.load());
    EXPECT_EQ(imports, pkeytoy::counts().imports.load());
    // Into one with other parameters: refused.
    EXPECT_EQ(0, EVP_PKEY_copy_parameters(differs, from));
    EXPECT_EQ(evp_code(EVP_R_DIFFERENT_PARAMETERS), take_error());
    // From a key without parameters: refused.
    EVP_PKEY *to2 = EVP_PKEY_new();
    EXPECT_EQ(1, EVP_PKEY_missing_parameters(bare));
    EXPECT_EQ(0, EVP_PKEY_copy_parameters(to2, bare));
    EXPECT_EQ(evp_code(EVP_R_MISSING_PARAMETERS), take_error());
    // A legacy key of another type: refused.
    EVP_PKEY *rsa = legacy_rsa();
    EVP_PKEY *dsa = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(dsa, EVP_PKEY_DSA));
    EXPECT_EQ(0, EVP_PKEY_copy_parameters(dsa, rsa));
    EXPECT_EQ(evp_code(EVP_R_DIFFERENT_KEY_TYPES), take_error());
    EXPECT_EQ(0, EVP_PKEY_missing_parameters(nullptr));
    for (EVP_PKEY *pk : {from, same, differs, bare, to, to2, rsa, dsa}) EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, Duplication) {
    // A legacy key: a record of its own with the same key.
    EVP_PKEY *a = legacy_rsa();
    EVP_PKEY *d = EVP_PKEY_dup(a);
    ASSERT_NE(nullptr, d);
    EXPECT_NE(EVP_PKEY_get0(a), EVP_PKEY_get0(d));
    EXPECT_EQ(1, EVP_PKEY_eq(a, d));
    // A typed but empty legacy key: a typed empty copy.
    EVP_PKEY *empty = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(empty, EVP_PKEY_RSA));
    EVP_PKEY *de = EVP_PKEY_dup(empty);
    ASSERT_NE(nullptr, de);
    EXPECT_EQ(EVP_PKEY_RSA, de->type);
    EXPECT_FALSE(evp_pkey_is_assigned(de));
    // A blank one: blank.
    EVP_PKEY *blank = EVP_PKEY_new();
    EVP_PKEY *db = EVP_PKEY_dup(blank);
    ASSERT_NE(nullptr, db);
    EXPECT_TRUE(evp_pkey_is_blank(db));
    // A provided key: through its key manager's duplicate.
    EVP_PKEY *p = provided("RSA", {{"n", "\x0b"}, {"e", "\x03"}, {"d", "\x07"}});
    EVP_PKEY *dp = EVP_PKEY_dup(p);
    ASSERT_NE(nullptr, dp);
    EXPECT_NE(p->keydata, dp->keydata);
    EXPECT_EQ(1, EVP_PKEY_eq(p, dp));
    EXPECT_EQ(1, evp_keymgmt_util_has(dp, VNR_KEYMGMT_SELECT_PRIVATE_KEY));
    // No key: refused.
    EXPECT_EQ(nullptr, EVP_PKEY_dup(nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    for (EVP_PKEY *pk : {a, d, empty, de, blank, db, p, dp}) EVP_PKEY_free(pk);
}

std::string bio_text(BIO *b) {
    char *data = nullptr;
    long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

TEST_F(PkeyTest, PrintingWithoutAPrintFunction) {
    // A provider-only key type: no method, no text encoder.
    EVP_PKEY *toy = provided("TOYKEY", {{"n", "\x01"}});
    struct {
        int (*print)(BIO *, const EVP_PKEY *, int, ASN1_PCTX *);
    } const prints[] = {{EVP_PKEY_print_public}, {EVP_PKEY_print_private}, {EVP_PKEY_print_params}};
    for (const auto &p : prints) {
        BIO *mem = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, p.print(mem, toy, 0, nullptr));
        EXPECT_EQ("Public Key algorithm \"TOYKEY\" unsupported\n", bio_text(mem));
        BIO_free(mem);
    }
    // With an indent, through a prefix filter that is taken away again.
    BIO *mem = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, EVP_PKEY_print_private(mem, toy, 4, nullptr));
    EXPECT_EQ("    Public Key algorithm \"TOYKEY\" unsupported\n", bio_text(mem));
    EXPECT_EQ(nullptr, BIO_next(mem));
    EXPECT_EQ(5, BIO_write(mem, "after", 5));
    EXPECT_EQ("    Public Key algorithm \"TOYKEY\" unsupported\nafter", bio_text(mem));
    BIO_free(mem);
    EVP_PKEY_free(toy);
}

// A legacy key of an application's key ASN.1 method that has nothing but a
// free function: the record is a heap byte.
void free_toy_record(EVP_PKEY *pk) { std::free(pk->pkey); }

TEST_F(PkeyTest, AKeyWhoseMethodCanOnlyFreeIt) {
    EVP_PKEY_ASN1_METHOD *m = EVP_PKEY_asn1_new(EVP_PKEY_HMAC, 0, "TOYHMAC", "toy method");
    ASSERT_NE(nullptr, m);
    EVP_PKEY_asn1_set_free(m, free_toy_record);
    ASSERT_EQ(1, EVP_PKEY_asn1_add0(m));
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_HMAC, std::malloc(1)));
    EXPECT_EQ(m, EVP_PKEY_get0_asn1_method(pk));
    EXPECT_STREQ("TOYHMAC", EVP_PKEY_get0_type_name(pk));
    EXPECT_STREQ("toy method", EVP_PKEY_get0_description(pk));
    // Not duplicated: the method has no copy.
    EXPECT_EQ(nullptr, EVP_PKEY_dup(pk));
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_KEY_TYPE), take_error());
    // Printed as unsupported, the private key too.
    for (auto print : {EVP_PKEY_print_public, EVP_PKEY_print_private}) {
        BIO *mem = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, print(mem, pk, 0, nullptr));
        EXPECT_EQ("Public Key algorithm \"hmac\" unsupported\n", bio_text(mem));
        BIO_free(mem);
    }
    // No size function and no cached size.
    EXPECT_EQ(0, EVP_PKEY_get_bits(pk));
    EXPECT_EQ(evp_code(EVP_R_UNKNOWN_BITS), take_error());
    EXPECT_EQ(1, EVP_PKEY_eq(pk, pk));  // the same object needs no method
    EVP_PKEY *other = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(other, EVP_PKEY_HMAC, std::malloc(1)));
    EXPECT_EQ(-2, EVP_PKEY_eq(pk, other));  // no compare function
    EVP_PKEY_free(other);
    EVP_PKEY_free(pk);
}

TEST_F(PkeyTest, PrintingALegacyKeyUsesItsMethod) {
    EVP_PKEY *pk = legacy_rsa();
    BIO *mem = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, EVP_PKEY_print_public(mem, pk, 2, nullptr));
    const std::string text = bio_text(mem);
    EXPECT_NE(std::string::npos, text.find("2048 bit")) << text;
    EXPECT_EQ(0u, text.find("  ")) << text;
    BIO_free(mem);
    EVP_PKEY_free(pk);
}

}  // namespace

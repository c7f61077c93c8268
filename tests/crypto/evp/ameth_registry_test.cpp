// The key ASN.1 method registry: the built-in table (order, rows, aliases),
// look-ups by id and by PEM name, the application list (precedence over the
// built-in rows, the duplicate and malformed refusals, aliases, one list
// per opener), the method builders, and the stand-in legacy key methods of
// the families not built yet.

#include "unit_fixture.h"

#include "dravik/engine.h"
#include "dravik/evp_pkey.h"
#include "internal/engine.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <cstring>
#include <string>

namespace {

// These tests call the key-method registry and compare its answers with a hand-written table,
// fixed ids and method addresses. Application methods are counted and indexed after the 15
// built-in rows, so index 15 is the first of them. The application list only points at its
// methods: a test empties the list and frees its own methods itself, and an alias entry, reachable
// only by index, has to be fetched and freed before the list is emptied. The engine tests hand the
// look-ups an engine address and follow the reference counts until each reference is given back.
class AmethRegistryTest : public vnrtest::UnitTest {
protected:
    void TearDown() override {
        // A fatal assertion leaves a test body before its own clean-up, so the list is emptied
        // here as well. After a test that ran to its end this is a second call on an empty list.
        evp_pkey_asn1_list_cleanup();
        ERR_clear_queue();
        vnrtest::UnitTest::TearDown();
    }
};

// Gives -1 when the registry refuses the query, as it does for a null method, so a missing entry
// shows up as a failed comparison.
int id_of(const EVP_PKEY_ASN1_METHOD *m) {
    int id = 0;
    return EVP_PKEY_asn1_get_info(&id, nullptr, nullptr, nullptr, nullptr, m) ? id : -1;
}

// For an alias, base_id is the id it leads to and both names are null; for a real method base_id
// repeats id.
struct builtin_row {
    int id, base_id, flags;
    const char *pem, *info;
};

// Rows stand in ascending id order and are compared by position, so a new one must go in at its
// sorted place. Five of the 15 are aliases: 19 leads to 6, 67, 70 and 113 to 116, and 1172 to 408.
constexpr builtin_row kBuiltin[] = {
    {6, 6, 0x4, "RSA", "Velnor RSA method"},
    {19, 6, 0x1, nullptr, nullptr},
    {28, 28, 0, "DH", "Velnor PKCS#3 DH method"},
    {67, 116, 0x1, nullptr, nullptr},
    {70, 116, 0x1, nullptr, nullptr},
    {113, 116, 0x1, nullptr, nullptr},
    {116, 116, 0, "DSA", "Velnor DSA method"},
    {408, 408, 0, "EC", "Velnor EC algorithm"},
    {912, 912, 0x4, "RSA-PSS", "Velnor RSA-PSS method"},
    {920, 920, 0, "X9.42 DH", "Velnor X9.42 DH method"},
    {1034, 1034, 0, "X25519", "Velnor X25519 algorithm"},
    {1035, 1035, 0, "X448", "Velnor X448 algorithm"},
    {1087, 1087, 0, "ED25519", "Velnor ED25519 algorithm"},
    {1088, 1088, 0, "ED448", "Velnor ED448 algorithm"},
    {1172, 408, 0x1, nullptr, nullptr},
};

// Makes a null name comparable and printable; comparing the raw pointers would test addresses, not
// text.
std::string str(const char *s) { return s ? s : "(null)"; }

TEST_F(AmethRegistryTest, BuiltinTableRowByRow) {
    ASSERT_EQ(15, EVP_PKEY_asn1_count());
    // The same index reads the registry and kBuiltin. A change in the number of rows also touches
    // the literal counts and indexes from 15 upward in the tests below.
    for (int i = 0; i < 15; i++) {
        const EVP_PKEY_ASN1_METHOD *m = EVP_PKEY_asn1_get_by_index(i);
        ASSERT_NE(nullptr, m) << i;
        int id, base, flags;
        const char *info, *pem;
        ASSERT_EQ(1, EVP_PKEY_asn1_get_info(&id, &base, &flags, &info, &pem, m));
        const builtin_row &r = kBuiltin[i];
        EXPECT_EQ(r.id, id) << i;
        EXPECT_EQ(r.base_id, base) << i;
        EXPECT_EQ(r.flags, flags) << i;
        EXPECT_EQ(str(r.pem), str(pem)) << i;
        EXPECT_EQ(str(r.info), str(info)) << i;
    }
    // Index 15 is empty only while the application list is; with one method added it is a valid
    // index.
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_get_by_index(15));
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_get_by_index(-1));
    EXPECT_EQ(0, EVP_PKEY_asn1_get_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(AmethRegistryTest, LookupById) {
    // An alias must answer with its target, so 67 expects 116 and never 67. Among the misses, 66
    // sits right below an existing id and 100000 lies beyond the last row.
    const struct {
        int type, want;  // want -1: nothing
    } cases[] = {
        {6, 6},       {19, 6},     {28, 28},     {67, 116},    {70, 116},   {113, 116},  {116, 116},
        {408, 408},   {1172, 408}, {912, 912},   {920, 920},   {1034, 1034}, {1035, 1035}, {1087, 1087},
        {1088, 1088}, {0, -1},     {66, -1},     {855, -1},    {-1, -1},    {100000, -1},
    };
    for (const auto &c : cases) {
        const EVP_PKEY_ASN1_METHOD *m = EVP_PKEY_asn1_lookup(nullptr, c.type);
        EXPECT_EQ(c.want, m ? id_of(m) : -1) << c.type;
        // With an engine address and no engine claiming the id, the address
        // is cleared and the answer is the same.
        ENGINE *e = reinterpret_cast<ENGINE *>(1);
        // The pointer starts as a non-null dummy, so finding null afterwards proves that the
        // look-up wrote to it.
        EXPECT_EQ(m, EVP_PKEY_asn1_lookup(&e, c.type)) << c.type;
        EXPECT_EQ(nullptr, e) << c.type;
    }
}

TEST_F(AmethRegistryTest, LookupByName) {
    // A length of -1 takes the whole string; otherwise only that many characters count. "RSA-PSSX"
    // with 7 is read as "RSA-PSS" and gives 912, while "RSA" with 2 is "RS" and gives nothing.
    // Case is ignored, but the lengths must agree: "RSA-PS" matches neither "RSA" nor "RSA-PSS".
    const struct {
        const char *name;
        int len, want;
    } cases[] = {
        {"RSA", -1, 6},      {"rsa", 3, 6},          {"rsa-pss", 7, 912},     {"RSA-PSSX", 7, 912},
        {"RSA", 2, -1},      {"RSA-PS", -1, -1},     {"x9.42 dh", -1, 920},   {"ed448", -1, 1088},
        {"EC", -1, 408},     {"SM2", -1, -1},        {"", -1, -1},            {"X25519", 6, 1034},
    };
    for (const auto &c : cases) {
        const EVP_PKEY_ASN1_METHOD *m = EVP_PKEY_asn1_lookup_name(nullptr, c.name, c.len);
        EXPECT_EQ(c.want, m ? id_of(m) : -1) << c.name << "/" << c.len;
        ENGINE *e = reinterpret_cast<ENGINE *>(1);
        EXPECT_EQ(m, EVP_PKEY_asn1_lookup_name(&e, c.name, c.len)) << c.name;
        EXPECT_EQ(nullptr, e) << c.name;
    }
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_lookup_name(nullptr, nullptr, -1));
}

TEST_F(AmethRegistryTest, ApplicationMethodTakesPrecedenceAndDuplicatesFail) {
    // The id is that of the built-in RSA row but the PEM name is new. The built-in row is
    // shadowed, not replaced, which is why the count rises to 16.
    EVP_PKEY_ASN1_METHOD *mine = EVP_PKEY_asn1_new(6, 0, "MYRSA", "mine");
    ASSERT_NE(nullptr, mine);
    ASSERT_EQ(1, EVP_PKEY_asn1_add0(mine));
    EXPECT_EQ(16, EVP_PKEY_asn1_count());
    EXPECT_EQ(mine, EVP_PKEY_asn1_get_by_index(15));
    EXPECT_EQ(mine, EVP_PKEY_asn1_lookup(nullptr, 6));
    // Id 19 is an alias for 6, and 6 is then searched with the application list first, so the
    // result is not the built-in RSA method.
    EXPECT_EQ(mine, EVP_PKEY_asn1_lookup(nullptr, 19));  // the built-in alias leads to it
    EXPECT_EQ(mine, EVP_PKEY_asn1_lookup_name(nullptr, "myrsa", -1));
    // Precedence by id does not hide the built-in name: "RSA" still finds the built-in method,
    // since the new one is called "MYRSA".
    EXPECT_EQ(&vnr_rsa_asn1_meth, EVP_PKEY_asn1_lookup_name(nullptr, "RSA", -1));

    EVP_PKEY_ASN1_METHOD *second = EVP_PKEY_asn1_new(6, 0, "OTHER", nullptr);
    ASSERT_NE(nullptr, second);
    ERR_clear_queue();
    // The clash is over the id alone; a different PEM name does not help. The refused method stays
    // with the caller, which frees it below.
    EXPECT_EQ(0, EVP_PKEY_asn1_add0(second));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_PKEY_APPLICATION_ASN1_METHOD_ALREADY_REGISTERED),
              ERR_take_oldest_code());
    EXPECT_EQ(16, EVP_PKEY_asn1_count());
    // The list must let go of its pointer before the method is freed, because TearDown goes over
    // the list again.
    evp_pkey_asn1_list_cleanup();
    EVP_PKEY_asn1_free(second);
    EVP_PKEY_asn1_free(mine);
}

TEST_F(AmethRegistryTest, MalformedMethodsAreRefused) {
    // A name with the alias flag, and an alias without the flag.
    EVP_PKEY_ASN1_METHOD *named_alias = EVP_PKEY_asn1_new(5000, ASN1_PKEY_ALIAS, "X", nullptr);
    EVP_PKEY_ASN1_METHOD *unnamed = EVP_PKEY_asn1_new(5001, 0, nullptr, nullptr);
    ASSERT_TRUE(named_alias && unnamed);
    for (EVP_PKEY_ASN1_METHOD *m : {named_alias, unnamed}) {
        ERR_clear_queue();
        EXPECT_EQ(0, EVP_PKEY_asn1_add0(m));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT), ERR_take_oldest_code());
    }
    // Neither method entered the list, so both still belong to the test and can be freed without
    // emptying it.
    EXPECT_EQ(15, EVP_PKEY_asn1_count());
    EVP_PKEY_asn1_free(named_alias);
    EVP_PKEY_asn1_free(unnamed);
}

TEST_F(AmethRegistryTest, ApplicationListStaysSortedAndAliasesResolve) {
    // Added in the order 7002, -5, 7001 so that sorting has work to do; the negative id must come
    // first, which a comparison of unsigned values would get wrong.
    EVP_PKEY_ASN1_METHOD *a = EVP_PKEY_asn1_new(7002, 0, "SEVEN-TWO", nullptr);
    EVP_PKEY_ASN1_METHOD *b = EVP_PKEY_asn1_new(-5, 0, "MINUS", nullptr);
    EVP_PKEY_ASN1_METHOD *c = EVP_PKEY_asn1_new(7001, 0, "SEVEN-ONE", nullptr);
    ASSERT_TRUE(a && b && c);
    for (auto *m : {a, b, c}) ASSERT_EQ(1, EVP_PKEY_asn1_add0(m));
    // The first argument is the target and the second the new id: 7100 leads to 7001, an
    // application method, and 7200 below leads to a built-in one.
    ASSERT_EQ(1, EVP_PKEY_asn1_add_alias(7001, 7100));
    ASSERT_EQ(1, EVP_PKEY_asn1_add_alias(EVP_PKEY_RSA_PSS, 7200));
    // 15 built-in rows, three methods and two aliases.
    ASSERT_EQ(20, EVP_PKEY_asn1_count());
    const int order[] = {-5, 7001, 7002, 7100, 7200};
    for (int i = 0; i < 5; i++) EXPECT_EQ(order[i], id_of(EVP_PKEY_asn1_get_by_index(15 + i))) << i;
    EXPECT_EQ(c, EVP_PKEY_asn1_lookup(nullptr, 7100));
    EXPECT_EQ(&vnr_rsa_pss_asn1_meth, EVP_PKEY_asn1_lookup(nullptr, 7200));
    EXPECT_EQ(b, EVP_PKEY_asn1_lookup(nullptr, -5));
    // The alias entry itself: flag 0x1 and made dynamic, no names.
    int base = 0, flags = 0;
    // Starts non-null so that the null expected below must have been written by the query.
    const char *pem = "x";
    ASSERT_EQ(1, EVP_PKEY_asn1_get_info(nullptr, &base, &flags, nullptr, &pem,
                                        EVP_PKEY_asn1_get_by_index(18)));
    EXPECT_EQ(7001, base);
    EXPECT_EQ(ASN1_PKEY_ALIAS | ASN1_PKEY_DYNAMIC, flags);
    EXPECT_EQ(nullptr, pem);
    // A second alias for a taken id fails and leaves no method behind.
    ERR_clear_queue();
    // The id being claimed is what clashes; that the target differs from the first alias's makes
    // no difference.
    EXPECT_EQ(0, EVP_PKEY_asn1_add_alias(6, 7100));
    EXPECT_EQ(20, EVP_PKEY_asn1_count());
    // Aliases are skipped by the name walk; the last added name wins.
    EXPECT_EQ(a, EVP_PKEY_asn1_lookup_name(nullptr, "seven-two", -1));
    // The two aliases sort last, at 15 + 3 and 15 + 4. add_alias made these entries and returned
    // no pointer, so they must be reached by index while the list still holds them. No look-up may
    // run between these frees and the clean-up, as the list could still point at freed entries.
    for (int i = 18; i <= 19; i++) EVP_PKEY_asn1_free(const_cast<EVP_PKEY_ASN1_METHOD *>(EVP_PKEY_asn1_get_by_index(i)));
    evp_pkey_asn1_list_cleanup();
    for (auto *m : {a, b, c}) EVP_PKEY_asn1_free(m);
}

// Alias rows of an application that point at each other would send the
// look-up round for ever: a chain longer than the registry finds nothing.
TEST_F(AmethRegistryTest, AliasCycleFindsNothing) {
    // The target 8001 does not exist yet at this point: an alias is accepted without its target
    // being looked for, which is what lets a cycle be built.
    ASSERT_EQ(1, EVP_PKEY_asn1_add_alias(8001, 8000));
    ASSERT_EQ(1, EVP_PKEY_asn1_add_alias(8000, 8001));
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_lookup(nullptr, 8000));
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_lookup(nullptr, 8001));
    // The two aliases are the only application entries, at 15 and 16, and are freed before the
    // list is emptied.
    for (int i = 16; i >= 15; i--) EVP_PKEY_asn1_free(const_cast<EVP_PKEY_ASN1_METHOD *>(EVP_PKEY_asn1_get_by_index(i)));
    evp_pkey_asn1_list_cleanup();
}

// These three serve as recognisable addresses for the setter checks; the test compares them and
// does not call them.
int fake_bits(const EVP_PKEY *) { return 77; }
int fake_cmp(const EVP_PKEY *, const EVP_PKEY *) { return 1; }
void fake_free(EVP_PKEY *) {}

TEST_F(AmethRegistryTest, NewFreeCopyAndSetters) {
    EVP_PKEY_ASN1_METHOD *m = EVP_PKEY_asn1_new(9000, 0x4, "NINE", "nine thousand");
    ASSERT_NE(nullptr, m);
    int id, base, flags;
    const char *info, *pem;
    ASSERT_EQ(1, EVP_PKEY_asn1_get_info(&id, &base, &flags, &info, &pem, m));
    EXPECT_EQ(9000, id);
    // A new method is its own base, and the dynamic flag checked next is added to the caller's
    // flags without being asked for.
    EXPECT_EQ(9000, base);
    EXPECT_EQ(0x4 | ASN1_PKEY_DYNAMIC, flags);
    EXPECT_STREQ("nine thousand", info);
    EXPECT_STREQ("NINE", pem);

    // Null arguments are stored as empty slots, as the pkey_size check shows.
    EVP_PKEY_asn1_set_public(m, nullptr, nullptr, fake_cmp, nullptr, nullptr, fake_bits);
    EVP_PKEY_asn1_set_free(m, fake_free);
    EXPECT_EQ(fake_bits, m->pkey_bits.get());
    EXPECT_EQ(fake_cmp, m->pub_cmp.get());
    EXPECT_EQ(nullptr, m->pkey_size.get());
    EXPECT_EQ(fake_free, m->pkey_free.get());

    // A copy takes every slot and keeps its own identity and names.
    EVP_PKEY_ASN1_METHOD *to = EVP_PKEY_asn1_new(9001, 0, "TO", nullptr);
    ASSERT_NE(nullptr, to);
    // The source has other flags and an info text. Afterwards the target still has only its
    // dynamic flag and a null info, so only the function slots have moved.
    EVP_PKEY_asn1_copy(to, &vnr_rsa_asn1_meth);
    EXPECT_EQ(9001, to->pkey_id);
    EXPECT_EQ(ASN1_PKEY_DYNAMIC, int(to->pkey_flags));
    EXPECT_STREQ("TO", to->pem_str);
    EXPECT_EQ(nullptr, to->info);
    EXPECT_EQ(vnr_rsa_asn1_meth.pkey_bits.get(), to->pkey_bits.get());
    EXPECT_EQ(vnr_rsa_asn1_meth.export_to.get(), to->export_to.get());

    // Built-in methods are left alone by free (and a null one too).
    EVP_PKEY_asn1_free(const_cast<EVP_PKEY_ASN1_METHOD *>(&vnr_rsa_asn1_meth));
    EVP_PKEY_asn1_free(nullptr);
    // Reading the name after the call shows that the static method was neither released nor
    // altered.
    EXPECT_STREQ("RSA", vnr_rsa_asn1_meth.pem_str);
    EVP_PKEY_asn1_free(to);
    EVP_PKEY_asn1_free(m);
}

// The application list is the opener's: another opener sees the built-in
// table only, and its own additions stay its own.
TEST_F(AmethRegistryTest, TwoOpenersKeepSeparateApplicationLists) {
    // Both methods use id 6, which a single list would refuse as a duplicate.
    EVP_PKEY_ASN1_METHOD *mine = EVP_PKEY_asn1_new(6, 0, "FIRST", nullptr);
    EVP_PKEY_ASN1_METHOD *theirs = EVP_PKEY_asn1_new(6, 0, "SECOND", nullptr);
    ASSERT_TRUE(mine && theirs);
    ASSERT_EQ(1, EVP_PKEY_asn1_add0(mine));
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        // While this guard lives, registry calls act on the second opener. It is declared after
        // the opener, so it is destroyed first and the opener is left before it goes away.
        auto g = second.enter();
        EXPECT_EQ(15, EVP_PKEY_asn1_count());
        EXPECT_EQ(&vnr_rsa_asn1_meth, EVP_PKEY_asn1_lookup(nullptr, 6));
        ASSERT_EQ(1, EVP_PKEY_asn1_add0(theirs));  // no clash with the first opener's
        EXPECT_EQ(theirs, EVP_PKEY_asn1_lookup(nullptr, 6));
        // Has to happen inside the block: TearDown empties the first opener's list and would not
        // reach this one.
        evp_pkey_asn1_list_cleanup();
    }
    EXPECT_EQ(16, EVP_PKEY_asn1_count());
    EXPECT_EQ(mine, EVP_PKEY_asn1_lookup(nullptr, 6));
    evp_pkey_asn1_list_cleanup();
    EVP_PKEY_asn1_free(mine);
    EVP_PKEY_asn1_free(theirs);
}

// The legacy key methods of the built-in list: id, flags and the slots it
// names.
TEST_F(AmethRegistryTest, StandInLegacyKeyMethods) {
    // One bit per slot, so a single comparison catches a slot that is missing as well as one that
    // should not be there.
    constexpr unsigned INIT = 1, COPY = 2, CLEANUP = 4, PARAMGEN = 8, KEYGEN = 16, SIGN = 32, VERIFY = 64,
                       DERIVE = 128, CTRL = 256, CTRL_STR = 512, DSIGN = 1024, DVERIFY = 2048;
    constexpr unsigned kCtx = INIT | COPY | CLEANUP | KEYGEN | CTRL | CTRL_STR;
    // The two ED rows expect the digest-sign and digest-verify slots without plain sign or verify,
    // and the two X rows derive only.
    const struct {
        const EVP_PKEY_METHOD *(*get)(void);
        int id, flags;
        unsigned slots;
        bool standin;
    } cases[] = {
        {vnr_ec_pkey_method_get, 408, 0, kCtx | PARAMGEN | SIGN | VERIFY | DERIVE, false},
        {vnr_ecx25519_pkey_method, 1034, 0, KEYGEN | DERIVE | CTRL, false},
        {vnr_ecx448_pkey_method, 1035, 0, KEYGEN | DERIVE | CTRL, false},
        {vnr_ed25519_pkey_method, 1087, 4, KEYGEN | CTRL | DSIGN | DVERIFY, false},
        {vnr_ed448_pkey_method, 1088, 4, KEYGEN | CTRL | DSIGN | DVERIFY, false},
    };
    for (const auto &c : cases) {
        const EVP_PKEY_METHOD *m = c.get();
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(c.id, m->pkey_id);
        EXPECT_EQ(c.flags, m->flags);
        unsigned have = (m->init ? INIT : 0u) | (m->copy ? COPY : 0) | (m->cleanup ? CLEANUP : 0) |
                        (m->paramgen ? PARAMGEN : 0) | (m->keygen ? KEYGEN : 0) | (m->sign ? SIGN : 0) |
                        (m->verify ? VERIFY : 0) | (m->derive ? DERIVE : 0) | (m->ctrl ? CTRL : 0) |
                        (m->ctrl_str ? CTRL_STR : 0) | (m->digestsign ? DSIGN : 0) |
                        (m->digestverify ? DVERIFY : 0);
        EXPECT_EQ(c.slots, have) << c.id;
        // These slots have no bit in the mask and must be empty in every row; a method that gains
        // one of them needs this check changed.
        EXPECT_FALSE(m->paramgen_init || m->keygen_init || m->sign_init || m->verify_init || m->encrypt ||
                     m->decrypt || m->derive_init || m->check)
            << c.id;
        if (!c.standin) continue;
        ERR_clear_queue();
        if (m->init) {
            EXPECT_EQ(0, m->init(nullptr)) << c.id;
            EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM), ERR_take_oldest_code()) << c.id;
        }
        EXPECT_EQ(-2, m->ctrl(nullptr, 1, 0, nullptr)) << c.id;
        EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), ERR_take_oldest_code());
        EXPECT_EQ(-2, m->keygen(nullptr, nullptr)) << c.id;
        ERR_clear_queue();
    }
}

// An engine's method for the id (the engine comes back with a functional
// reference) or for the PEM name (the search's structural reference is
// dropped, a functional one taken in its place); an engine that does not
// start gives nothing and keeps no reference.
EVP_PKEY_ASN1_METHOD g_engine_meth = {6, 6, 0, const_cast<char *>("ENG-RSA"), const_cast<char *>("engine rsa")};
// No built-in row has id 7000 or this name, so an answer could come only from the engine.
EVP_PKEY_ASN1_METHOD g_failing_meth = {7000, 7000, 0, const_cast<char *>("ENG-FAIL"), nullptr};
const int kEngineNids[] = {6};
const int kFailingNids[] = {7000};

// Answers two kinds of call. With a null ameth it hands out the id list and returns its length, 1;
// otherwise it looks up nid, giving the method and 1 for id 6, or null and 0 for another id.
int engine_asn1(ENGINE *, EVP_PKEY_ASN1_METHOD **ameth, const int **nids, int nid) {
    if (!ameth) {
        *nids = kEngineNids;
        return 1;
    }
    *ameth = nid == 6 ? &g_engine_meth : nullptr;
    return *ameth != nullptr;
}

// Follows the same two-way protocol for id 7000.
int failing_asn1(ENGINE *, EVP_PKEY_ASN1_METHOD **ameth, const int **nids, int nid) {
    if (!ameth) {
        *nids = kFailingNids;
        return 1;
    }
    *ameth = nid == 7000 ? &g_failing_meth : nullptr;
    return *ameth != nullptr;
}

// Returning 0 reports that the engine could not start, so no functional reference can be had.
int never_starts(ENGINE *) { return 0; }

// Returns an engine the caller must release with ENGINE_free, or null. It is not yet registered,
// so look-ups do not find it until the test registers it.
ENGINE *asn1_engine(const char *id, ENGINE_PKEY_ASN1_METHS_PTR meths) {
    ENGINE *e = ENGINE_new();
    if (!e) return nullptr;
    ENGINE_set_id(e, id);
    ENGINE_set_name(e, id);
    ENGINE_set_pkey_asn1_meths(e, meths);
    return e;
}

TEST_F(AmethRegistryTest, EngineMethodsWhenAsked) {
    ENGINE *e = asn1_engine("ameth-engine", engine_asn1);
    ENGINE *bad = asn1_engine("ameth-failing", failing_asn1);
    ASSERT_TRUE(e && bad);
    ENGINE_set_init_handler(bad, never_starts);
    ASSERT_EQ(1, ENGINE_register_pkey_asn1_meths(e));
    ASSERT_EQ(1, ENGINE_register_pkey_asn1_meths(bad));

    ENGINE *got = nullptr;
    EXPECT_EQ(&g_engine_meth, EVP_PKEY_asn1_lookup(&got, 19));  // the alias resolves first
    ASSERT_EQ(e, got);
    ENGINE_finish(got);
    // A null engine address means engines are not asked, so the built-in method answers although
    // an engine for id 6 is registered.
    EXPECT_EQ(&vnr_rsa_asn1_meth, EVP_PKEY_asn1_lookup(nullptr, 6));

    // Taken after the first reference was finished, so the differences below belong to the name
    // look-up alone.
    const int functional = e->funct_ref, structural = e->struct_ref.get();
    got = nullptr;
    EXPECT_EQ(&g_engine_meth, EVP_PKEY_asn1_lookup_name(&got, "eng-rsa", -1));
    ASSERT_EQ(e, got);
    EXPECT_EQ(functional + 1, e->funct_ref);
    // One more, not two: had the search kept its own structural reference, the count would be
    // higher by 2.
    EXPECT_EQ(structural + 1, e->struct_ref.get());  // the functional reference's own
    ENGINE_finish(got);
    EXPECT_EQ(functional, e->funct_ref);
    EXPECT_EQ(structural, e->struct_ref.get());
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_lookup_name(nullptr, "eng-rsa", -1));

    const int bad_structural = bad->struct_ref.get();
    got = reinterpret_cast<ENGINE *>(1);
    EXPECT_EQ(nullptr, EVP_PKEY_asn1_lookup_name(&got, "ENG-FAIL", 8));
    EXPECT_EQ(nullptr, got);
    // The method's name did match, so these two counts show that the failed start gave back what
    // the search had taken.
    EXPECT_EQ(0, bad->funct_ref);
    EXPECT_EQ(bad_structural, bad->struct_ref.get());
    ERR_clear_queue();

    // Unregistered before the test drops its own references, so the registration does not outlast
    // them.
    ENGINE_unregister_pkey_asn1_meths(e);
    ENGINE_unregister_pkey_asn1_meths(bad);
    ENGINE_free(e);
    ENGINE_free(bad);
}

}  // namespace

// Key managers, symmetric key managers and the method records of the
// asymmetric operations: the completeness rules of their constructors (a
// table of dispatch tables), the first entry of a number winning, the
// legacy type of a key manager's names, the answers of empty key-manager
// slots, and fetch, names and reference counting of each record.
//
// Every case runs in a library context of its own holding one provider
// that offers one algorithm for one operation, so that one table's
// construction leaves no entries in another's queue.

#include "../evp/evp_test_util.h"

#include "dravik/evp_pkey.h"
#include "internal/dispatch.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <set>
#include <string>
#include <vector>

namespace {

using evptest::evp_code;

// ---- the provider's functions (stubs that mark what was called) ----------------------------

int g_provctx_token;
// Only the address matters: the library hands it back to the stubs as the provider's context and
// the tests compare it, so nothing reads the int behind it.
void *const kProvctx = &g_provctx_token;
// Their addresses tell which stub answered. g_data1 comes from km_new, km_load and skm_import;
// g_data2 comes from km_new_second, km_gen, skm_import_second and skm_generate. A test that swaps
// stubs has to keep two competing ones on different objects, or it can no longer tell them apart.
int g_data1, g_data2, g_genctx;
// The context that the last recording stub received. A test sets it to null just before the call
// it examines, because a value left by an earlier call would equal kProvctx as well and hide a
// context that was not passed.
void *g_seen_provctx;

// The two lists differ so that a returned pointer identifies the descriptor function that ran; the
// tests compare addresses and do not read the contents.
const VNR_PARAM kTypesA[] = {VNR_PARAM_make_int("a", nullptr), VNR_PARAM_make_end()};
const VNR_PARAM kTypesB[] = {VNR_PARAM_make_int("b", nullptr), VNR_PARAM_make_end()};

// Records its argument, so that a test can prove both that this function ran and that it was given
// the provider's context.
void *km_new(void *provctx) {
    g_seen_provctx = provctx;
    return &g_data1;
}
// Rival of km_new for the same dispatch number: its different result shows if a later entry has
// replaced an earlier one.
void *km_new_second(void *) { return &g_data2; }
void km_free(void *) {}
int km_has(const void *, int) { return 1; }
void *km_load(const void *, size_t) { return &g_data1; }
void *km_gen_init(void *, int, const VNR_PARAM[]) { return &g_genctx; }
void *km_gen(void *, VNR_CALLBACK *, void *) { return &g_data2; }
void km_gen_cleanup(void *) {}
// Returns 7 rather than the usual 1, because an empty get-params slot already answers 1; only a
// distinct value proves that the call reached the provider and that its result came back
// unchanged.
int km_get_params(void *, VNR_PARAM[]) { return 7; }
const VNR_PARAM *km_gettable(void *) { return kTypesA; }
int km_import(void *, int, const VNR_PARAM[]) { return 1; }
const VNR_PARAM *km_import_types(int) { return kTypesA; }
// The form that takes the provider's context. It returns kTypesB where km_import_types returns
// kTypesA, so a table holding both shows which of them is preferred.
const VNR_PARAM *km_import_types_ex(void *provctx, int) {
    g_seen_provctx = provctx;
    return kTypesB;
}
int km_export(void *, int, VNR_CALLBACK *, void *) { return 1; }
const VNR_PARAM *km_export_types(int) { return kTypesA; }
// A query function that is present but has no name for any operation, which is a different case
// from an empty query slot.
const char *km_query_none(int) { return nullptr; }
// Names the signature operation only; for the others null makes the caller fall back to the key
// manager's own name.
const char *km_query_sig(int op) { return op == VNR_OP_SIGNATURE ? "TESTSIG" : nullptr; }
// Symmetric import creates the key data itself, so it takes the provider's context where km_import
// takes existing key data. The context is recorded for the call-through test.
void *skm_import(void *provctx, int, const VNR_PARAM[]) {
    g_seen_provctx = provctx;
    return &g_data1;
}
// Rival of skm_import under the same number, told apart by its result.
void *skm_import_second(void *, int, const VNR_PARAM[]) { return &g_data2; }
void *skm_generate(void *, const VNR_PARAM[]) { return &g_data2; }
const char *skm_key_id(void *) { return "id"; }

int g_ctx_token;
// Signature contexts are created with an additional string argument, so this table entry cannot
// share newctx with the other operations.
void *sig_newctx(void *, const char *) { return &g_ctx_token; }
// Shared by the key exchange, encapsulation and cipher tables, whose newctx functions have the
// same signature.
void *newctx(void *) { return &g_ctx_token; }
void freectx(void *) {}
void *dupctx(void *c) { return c; }
// One stub fills the init slots of all four operations, apart from the digest-sign and
// authenticated inits, which take other arguments. The completeness rules look at which slots are
// filled, so sharing a function does not weaken the cases.
int init(void *, void *, const VNR_PARAM[]) { return 1; }
int sig_sign(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) { return 1; }
int msg_update(void *, const unsigned char *, size_t) { return 1; }
int msg_final(void *, unsigned char *, size_t *, size_t) { return 1; }
int sig_verify(void *, const unsigned char *, size_t, const unsigned char *, size_t) { return 1; }
int verify_final(void *) { return 1; }
int get_ctx_params(void *, VNR_PARAM[]) { return 1; }
int set_ctx_params(void *, const VNR_PARAM[]) { return 1; }
// Takes an operation context first and the provider's context second. Only the second is recorded,
// which lets check_family confirm that the two arguments are not exchanged.
const VNR_PARAM *ctx_descriptors(void *, void *provctx) {
    g_seen_provctx = provctx;
    return kTypesA;
}
// Rival of ctx_descriptors for the repeated-number test, recognised by kTypesB.
const VNR_PARAM *ctx_descriptors_b(void *, void *) { return kTypesB; }
int dsinit(void *, const char *, void *, const VNR_PARAM[]) { return 1; }
int kex_derive(void *, unsigned char *, size_t *, size_t) { return 1; }
int kex_set_peer(void *, void *) { return 1; }
int kem_auth_init(void *, void *, void *, const VNR_PARAM[]) { return 1; }
int kem_encapsulate(void *, unsigned char *, size_t *, unsigned char *, size_t *) { return 1; }
int kem_decapsulate(void *, unsigned char *, size_t *, const unsigned char *, size_t) { return 1; }
int ciph_op(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) { return 1; }

// ---- the provider: one algorithm for one operation -------------------------------------

struct Offer {
    // The operation that query answers for. It is a global because the provider's functions have
    // no other route to the running case, so only one offer is in force at a time.
    int op = 0;
    // Offered fills only the first element; the second stays zeroed and ends the list.
    VNR_ALGORITHM algs[2] = {};
} g_offer;

// Reads g_offer at the moment of the call, not at load time, so the answer follows the most
// recently constructed Offered.
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    // Null for other operations keeps the provider to a single algorithm for a single operation.
    return op == g_offer.op ? g_offer.algs : nullptr;
}
// The query function is all that the provider implements; its context is a static object, so it
// has nothing to tear down.
const VNR_DISPATCH kProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, query), {0, nullptr}};
// Neither the core handle nor the core's functions are needed. Handing out kProvctx here is what
// makes the later comparisons with g_seen_provctx meaningful.
int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = kProvctx;
    // Cannot fail, so a null provider in a test points to the context, the registration or the
    // load.
    return 1;
}

// One case: a library context with the provider offering names (first
// name fetched) with the table for operation op.
class Offered {
public:
    // Keeps the pointers to table and names without copying them, so both must outlive the fetches
    // made through this object. The tests declare the table before the Offered, which also makes
    // it be destroyed later.
    Offered(int op, const VNR_DISPATCH *table, const char *names = "TESTALG:1.3.6.1.4.1.99999.77",
            const char *description = "a test algorithm") {
        // Filled before the provider is loaded, so that a query made as early as the load would
        // already see this case's offer.
        g_offer.op = op;
        // The fields in order are the colon-separated names, the property definition, the dispatch
        // table and the description.
        g_offer.algs[0] = {names, "provider=kmtest", table, description};
        ctx_ = VNR_LIB_CTX_new();
        // Any failure leaves prov_ null instead of stopping the test, since a constructor cannot
        // use ASSERT; the shared helpers check prov() before they fetch.
        if (ctx_ && VNR_PROVIDER_add_builtin(ctx_, "kmtest", provider_init)) prov_ = VNR_PROVIDER_load(ctx_, "kmtest");
    }
    // The provider is unloaded while its library context still exists, then the context goes. The
    // tests free the records they fetched before this runs.
    ~Offered() {
        if (prov_) VNR_PROVIDER_unload(prov_);
        VNR_LIB_CTX_free(ctx_);
    }
    // Borrowed pointers: both end with this object, so a caller must not release them.
    VNR_LIB_CTX *ctx() const { return ctx_; }
    VNR_PROVIDER *prov() const { return prov_; }

private:
    VNR_LIB_CTX *ctx_ = nullptr;
    VNR_PROVIDER *prov_ = nullptr;
};

// Whether a fetch took the table: null gives the constructor's reason
// first and the fetch's own failure after it, both taken off the queue.
template <typename R>
bool took(R *rec, std::string *why) {
    // A record leaves why empty. The caller expects an empty why in both outcomes, so text in it
    // marks a refusal that came for the wrong reason.
    if (rec) return true;
    // The queue is read from its oldest entry, so the constructor's reason is met first and the
    // fetch's general failure second. Reading from the newest end would turn the two round.
    uint32_t first = ERR_take_oldest_code();
    // The mask keeps the low 23 bits of the code, which gives a shorter number to print in the
    // failure message.
    if (first != evp_code(EVP_R_INVALID_PROVIDER_FUNCTIONS)) *why = "first reason " + std::to_string(first & 0x7FFFFF);
    // Appended rather than assigned, so that a wrong first reason and an absent second one are
    // both reported.
    if (ERR_take_oldest_code() != evp_code(ERR_R_FETCH_FAILED)) *why += " (no fetch failure after it)";
    // Removes whatever is left, because check_tables and the operation test expect an empty queue
    // once the record has been released.
    ERR_clear_queue();
    return false;
}

class KeymgmtTest : public vnrtest::QueueCheckedTest {};

// Short form that keeps the case tables readable: the first argument is the function's name
// without its prefix and the second is the stub to put there.
#define E(NAME, F) VNR_FN(NAME, F)
// The zero number ends a dispatch table. A table without it would be read past its last element.
#define END {0, nullptr}

// ---- key managers: which tables are complete -----------------------------------------------

struct TableCase {
    // Printed with a failed expectation, as the table itself cannot be read from the output.
    const char *what;
    // The vector owns the entries, and the case list lives as long as the loop over it, so the
    // data() pointer given to Offered stays valid during the fetch.
    std::vector<VNR_DISPATCH> table;  // ends with END
    // The expected outcome: true where the fetch has to return a record, false where it has to
    // return null.
    bool complete;
};

// Each table offered alone for operation op: the fetch takes the complete
// ones and refuses the others with the constructor's reason.
template <typename R>
void check_tables(int op, const std::vector<TableCase> &cases, R *(*fetch)(VNR_LIB_CTX *, const char *, const char *),
                  void (*release)(R *)) {
    // By reference on purpose: a copy of the case would have its own vector, and the pointer
    // stored in g_offer would then last only as long as that copy.
    for (const auto &c : cases) {
        // A new library context for each case, so that a record kept from the previous table
        // cannot answer this fetch.
        Offered o(op, c.table.data());
        // In a helper, ASSERT returns from the helper only; the calling test goes on after it.
        ASSERT_NE(nullptr, o.prov());
        // Null for a refused table. The release further down is then called with null, which the
        // record's free function has to accept.
        R *rec = fetch(o.ctx(), "TESTALG", nullptr);
        std::string why;
        // Kept apart from the check of why, because took writes why and the order in which one
        // expression evaluates its parts should not matter.
        EXPECT_EQ(c.complete, took(rec, &why)) << c.what;
        EXPECT_EQ("", why) << c.what;
        release(rec);
        // Checks both paths: a successful fetch must leave no stray errors, and releasing the
        // record, or null, must add none.
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << c.what;
    }
}

// A complete key manager has free and has, and some way to obtain a key: new, load or a full
// generator. Functions that belong together are accepted together or not at all, such as import
// with its types, or get params with its descriptors. One valid source of keys does not excuse a
// half-filled group: gen without gen_cleanup is refused although new is present.
TEST_F(KeymgmtTest, TheConstructorKeepsOnlyCompleteTables) {
    // Repeated entries count once. With get params twice and its descriptors once, a constructor
    // that counted entries would reach three and see a broken pair, while one that counts filled
    // slots reaches two and accepts it. Numbers that belong to no slot, here 9, 17, 30 and 47, are
    // passed over and do not spoil a table that is otherwise complete.
    const std::vector<TableCase> cases = {
        {"new, free and has", {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), END}, true},
        {"load, free and has alone", {E(KEYMGMT_LOAD, km_load), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), END},
         true},
        {"no free", {E(KEYMGMT_NEW, km_new), E(KEYMGMT_HAS, km_has), END}, false},
        {"no has", {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), END}, false},
        {"neither new, gen nor load", {E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), END}, false},
        {"empty table", {END}, false},
        {"import without its types",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), E(KEYMGMT_IMPORT, km_import), END},
         false},
        {"import with both kinds of types",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), E(KEYMGMT_IMPORT, km_import),
          E(KEYMGMT_IMPORT_TYPES, km_import_types), E(KEYMGMT_IMPORT_TYPES_EX, km_import_types_ex), END},
         true},
        {"import types without import",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has),
          E(KEYMGMT_IMPORT_TYPES, km_import_types), E(KEYMGMT_IMPORT_TYPES_EX, km_import_types_ex), END},
         false},
        {"export without its types",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), E(KEYMGMT_EXPORT, km_export), END},
         false},
        {"export with its types",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), E(KEYMGMT_EXPORT, km_export),
          E(KEYMGMT_EXPORT_TYPES, km_export_types), END},
         true},
        {"get params without descriptors",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has),
          E(KEYMGMT_GET_PARAMS, km_get_params), END},
         false},
        {"get params twice, descriptors once",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has),
          E(KEYMGMT_GET_PARAMS, km_get_params), E(KEYMGMT_GET_PARAMS, km_get_params),
          E(KEYMGMT_GETTABLE_PARAMS, km_gettable), END},
         true},
        {"gen without gen_cleanup, new present",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), E(KEYMGMT_GEN_INIT, km_gen_init),
          E(KEYMGMT_GEN, km_gen), END},
         false},
        {"gen with gen_init and gen_cleanup",
         {E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), E(KEYMGMT_GEN_INIT, km_gen_init), E(KEYMGMT_GEN, km_gen),
          E(KEYMGMT_GEN_CLEANUP, km_gen_cleanup), END},
         true},
        {"numbers that name no slot",
         {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has),
          {9, reinterpret_cast<void (*)(void)>(km_get_params)},
          {17, reinterpret_cast<void (*)(void)>(km_get_params)},
          {30, reinterpret_cast<void (*)(void)>(km_get_params)},
          {47, reinterpret_cast<void (*)(void)>(km_get_params)}, END},
         true},
    };
    // The record type is deduced from the two function pointers, so fetch and free must belong to
    // the same family.
    check_tables(VNR_OP_KEYMGMT, cases, EVP_KEYMGMT_fetch, EVP_KEYMGMT_free);
}

// Two different functions stand under the number for new, and the result shows which one the
// constructor kept.
TEST_F(KeymgmtTest, TheFirstEntryOfANumberWins) {
    // The order of the two new entries is the point of the test; exchanging them would reverse the
    // expected result.
    const VNR_DISPATCH table[] = {E(KEYMGMT_NEW, km_new), E(KEYMGMT_NEW, km_new_second), E(KEYMGMT_FREE, km_free),
                                  E(KEYMGMT_HAS, km_has), END};
    Offered o(VNR_OP_KEYMGMT, table);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(o.ctx(), "TESTALG", nullptr);
    ASSERT_NE(nullptr, km);
    // Cleared after the fetch, so that the value seen below can come only from the newdata call.
    g_seen_provctx = nullptr;
    // &g_data1 means that the first entry was kept; &g_data2 would mean that the second had
    // overwritten it.
    EXPECT_EQ(&g_data1, evp_keymgmt_newdata(km));
    EXPECT_EQ(kProvctx, g_seen_provctx);  // the provider's own context
    EVP_KEYMGMT_free(km);
}

// ---- the legacy type of the names ---------------------------------------------------------------

TEST_F(KeymgmtTest, TheLegacyTypeComesFromTheFirstNameThatHasOne) {
    // The smallest table built on new. The names are what varies here, so one table serves all the
    // cases.
    const VNR_DISPATCH table[] = {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), END};
    // In each row TESTALG comes first and has no legacy type, so the search has to go on to the
    // later names. For "TESTALG:DHX:X9.42 DH" it stops at DHX; the blank in the last name is
    // harmless because only colons separate names. If no name has a type the result is 0.
    const struct {
        const char *names;
        int legacy_alg;
    } cases[] = {
        {"TESTALG:RSA:rsaEncryption:1.2.840.113549.1.1.1", EVP_PKEY_RSA},
        {"TESTALG:rsa", EVP_PKEY_RSA},  // the type names match without regard to case
        {"TESTALG:DHX:X9.42 DH", EVP_PKEY_DHX},
        {"TESTALG:TESTNOLEGACYNAME", 0},
    };
    for (const auto &c : cases) {
        // The third argument replaces the default names; TESTALG stays among them so that the same
        // fetch works for each row.
        Offered o(VNR_OP_KEYMGMT, table, c.names);
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(o.ctx(), "TESTALG", nullptr);
        ASSERT_NE(nullptr, km) << c.names;
        // The type is settled from the names alone: the dispatch table is the same in all the
        // rows.
        EXPECT_EQ(c.legacy_alg, evp_keymgmt_get_legacy_alg(km)) << c.names;
        // The name stays the first of the list, even where a later one supplied the legacy type.
        EXPECT_STREQ("TESTALG", EVP_KEYMGMT_get0_name(km));
        EVP_KEYMGMT_free(km);
    }
}

// ---- the call-throughs of empty slots ------------------------------------------------------------

TEST_F(KeymgmtTest, EmptySlotsGiveTheirFixedAnswers) {
    // Built on load instead of new, so that the table is complete and the new slot is empty as
    // well.
    const VNR_DISPATCH table[] = {E(KEYMGMT_LOAD, km_load), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has), END};
    Offered o(VNR_OP_KEYMGMT, table);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(o.ctx(), "TESTALG", nullptr);
    ASSERT_NE(nullptr, km);
    // Mere addresses to pass as key data and generation context. The calls on empty slots have
    // nothing to hand them to.
    int data = 0, genctx = 0;
    // A recognisable starting value, which shows further down whether the parameter was written.
    int value = 41;
    VNR_PARAM params[] = {VNR_PARAM_make_int("bits", &value), VNR_PARAM_make_end()};
    // Calls that would create an object answer null when their slot is empty; the same holds for
    // gen_init, gen and dup below.
    EXPECT_EQ(nullptr, evp_keymgmt_newdata(km));
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_ALL, nullptr));
    // An empty template slot counts as success, whereas setting or getting generation parameters
    // through an empty slot, just below, counts as failure. Callers can tell the two apart only by
    // knowing this, so the answers must not be made uniform.
    EXPECT_EQ(1, evp_keymgmt_gen_set_template(km, &genctx, &data));
    EXPECT_EQ(0, evp_keymgmt_gen_set_params(km, &genctx, params));
    EXPECT_EQ(0, evp_keymgmt_gen_get_params(km, &genctx, params));
    EXPECT_EQ(nullptr, evp_keymgmt_gen(km, &genctx, nullptr, nullptr));
    // Gives no result to check; with the slot empty it only has to return without calling
    // anything.
    evp_keymgmt_gen_cleanup(km, &genctx);
    // Null stands for no descriptors, so a caller that walks such a list has to test for it first.
    EXPECT_EQ(nullptr, EVP_KEYMGMT_gen_settable_params(km));
    EXPECT_EQ(nullptr, EVP_KEYMGMT_gen_gettable_params(km));
    EXPECT_EQ(nullptr, EVP_KEYMGMT_gettable_params(km));
    EXPECT_EQ(nullptr, EVP_KEYMGMT_settable_params(km));
    // Success although nothing was filled in. The caller learns that a parameter went unanswered
    // from the parameter itself, not from this result.
    EXPECT_EQ(1, evp_keymgmt_get_params(km, &data, params));
    EXPECT_EQ(41, value);  // untouched
    // return_size still holds its unset mark, which is how a successful call that supplied no
    // value differs from one that did.
    EXPECT_EQ(VNR_PARAM_UNSET, params[0].return_size);
    // Setting on an empty slot also succeeds, although no key data is changed.
    EXPECT_EQ(1, evp_keymgmt_set_params(km, &data, params));
    // Without a validate function there is nothing to object to the key, so it passes.
    EXPECT_EQ(1, evp_keymgmt_validate(km, &data, VNR_KEYMGMT_SELECT_ALL, 0));
    // Zero even though both sides are the same object: the library does not compare addresses in
    // place of the provider.
    EXPECT_EQ(0, evp_keymgmt_match(km, &data, &data, VNR_KEYMGMT_SELECT_ALL));
    // Import and export answer 0, since reporting success would claim that key material had been
    // moved.
    EXPECT_EQ(0, evp_keymgmt_import(km, &data, VNR_KEYMGMT_SELECT_ALL, params));
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(km, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(0, evp_keymgmt_export(km, &data, VNR_KEYMGMT_SELECT_ALL, nullptr, nullptr));
    EXPECT_EQ(nullptr, evp_keymgmt_export_types(km, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(nullptr, evp_keymgmt_dup(km, &data, VNR_KEYMGMT_SELECT_ALL));
    // Without the query the key manager's own name serves every operation.
    EXPECT_STREQ("TESTALG", evp_keymgmt_util_query_operation_name(km, VNR_OP_SIGNATURE));
    // A null key manager has no name to fall back on, so the result is null and not a default.
    EXPECT_EQ(nullptr, evp_keymgmt_util_query_operation_name(nullptr, VNR_OP_SIGNATURE));
    // The load slot is there; a null key manager has none.
    EXPECT_EQ(1, evp_keymgmt_has_load(km));
    // Null is accepted and reported as having no load function, so a caller may ask before it has
    // fetched a key manager.
    EXPECT_EQ(0, evp_keymgmt_has_load(nullptr));
    EXPECT_EQ(nullptr, evp_keymgmt_load(nullptr, &data, sizeof data));
    // &g_data1 and not &data: the result is the object that the stub returned, not the reference
    // that was passed in.
    EXPECT_EQ(&g_data1, evp_keymgmt_load(km, &data, sizeof data));
    // Has is filled in any complete table, so this call reaches the stub and does not depend on a
    // fixed answer.
    EXPECT_EQ(1, evp_keymgmt_has(km, &data, VNR_KEYMGMT_SELECT_ALL));
    EVP_KEYMGMT_free(km);
}

// Counterpart of the previous test: here the results must be the stubs' own and not the fixed
// answers.
TEST_F(KeymgmtTest, FilledSlotsAnswerThroughTheProvider) {
    // Both forms of the import types are present, so that the preference between them can be seen.
    // The older form comes first in the table, which shows that the choice does not follow the
    // order of the entries.
    const VNR_DISPATCH table[] = {E(KEYMGMT_NEW, km_new),
                                  E(KEYMGMT_FREE, km_free),
                                  E(KEYMGMT_HAS, km_has),
                                  E(KEYMGMT_GET_PARAMS, km_get_params),
                                  E(KEYMGMT_GETTABLE_PARAMS, km_gettable),
                                  E(KEYMGMT_IMPORT, km_import),
                                  E(KEYMGMT_IMPORT_TYPES, km_import_types),
                                  E(KEYMGMT_IMPORT_TYPES_EX, km_import_types_ex),
                                  E(KEYMGMT_QUERY_OPERATION_NAME, km_query_sig),
                                  END};
    Offered o(VNR_OP_KEYMGMT, table);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(o.ctx(), "TESTALG", nullptr);
    ASSERT_NE(nullptr, km);
    int data = 0;
    // An empty list is enough, because the stub does not look at its parameters.
    VNR_PARAM params[] = {VNR_PARAM_make_end()};
    // The fixed answer would be 1, so 7 can come only from km_get_params.
    EXPECT_EQ(7, evp_keymgmt_get_params(km, &data, params));
    EXPECT_EQ(kTypesA, EVP_KEYMGMT_gettable_params(km));
    // The form with the provider context goes first.
    g_seen_provctx = nullptr;
    // kTypesB belongs to the form with the provider's context; kTypesA would mean that the other
    // one had been called.
    EXPECT_EQ(kTypesB, evp_keymgmt_import_types(km, VNR_KEYMGMT_SELECT_ALL));
    EXPECT_EQ(kProvctx, g_seen_provctx);
    // The provider's name where it has one, the key manager's where it gives null.
    EXPECT_STREQ("TESTSIG", evp_keymgmt_util_query_operation_name(km, VNR_OP_SIGNATURE));
    // km_query_sig gives null for key exchange, so the name falls back just as it does with an
    // empty query slot.
    EXPECT_STREQ("TESTALG", evp_keymgmt_util_query_operation_name(km, VNR_OP_KEYEXCH));
    // Released before o2 is constructed: that construction overwrites g_offer, and although o is
    // still alive, its provider would from then on offer the second table.
    EVP_KEYMGMT_free(km);

    // A table whose query function is there but gives null for all operations.
    const VNR_DISPATCH nulls[] = {E(KEYMGMT_NEW, km_new), E(KEYMGMT_FREE, km_free), E(KEYMGMT_HAS, km_has),
                                  E(KEYMGMT_QUERY_OPERATION_NAME, km_query_none), END};
    Offered o2(VNR_OP_KEYMGMT, nulls);
    km = EVP_KEYMGMT_fetch(o2.ctx(), "TESTALG", nullptr);
    ASSERT_NE(nullptr, km);
    // The fallback depends on the null result and not only on the slot being empty.
    EXPECT_STREQ("TESTALG", evp_keymgmt_util_query_operation_name(km, VNR_OP_KEM));
    EVP_KEYMGMT_free(km);
}

// ---- the operation methods: which tables are complete --------------------------------------

struct OpCase {
    // Printed with a failed expectation to identify the row.
    const char *what;
    // Held in each row, unlike in TableCase, because this one list mixes four operations and the
    // row itself has to select the fetch and the free.
    int op;
    std::vector<VNR_DISPATCH> table;
    bool complete;
};

// Returns an untyped pointer so that a single loop can handle four record types. The value must go
// back to free_op with the same op, since nothing else remembers its type.
void *fetch_op(int op, VNR_LIB_CTX *ctx) {
    switch (op) {
    case VNR_OP_SIGNATURE: return EVP_SIGNATURE_fetch(ctx, "TESTALG", nullptr);
    case VNR_OP_KEYEXCH: return EVP_KEYEXCH_fetch(ctx, "TESTALG", nullptr);
    case VNR_OP_KEM: return EVP_KEM_fetch(ctx, "TESTALG", nullptr);
    case VNR_OP_ASYM_CIPHER: return EVP_ASYM_CIPHER_fetch(ctx, "TESTALG", nullptr);
    // Null for an operation not listed here. No error is queued on this path, so took would report
    // a wrong reason instead of taking it for a refused table.
    default: return nullptr;
    }
}

// The casts are valid only if op is the one that fetch_op was given. A null m is passed on, which
// happens for each refused table.
void free_op(int op, void *m) {
    switch (op) {
    case VNR_OP_SIGNATURE: EVP_SIGNATURE_free(static_cast<EVP_SIGNATURE *>(m)); break;
    case VNR_OP_KEYEXCH: EVP_KEYEXCH_free(static_cast<EVP_KEYEXCH *>(m)); break;
    case VNR_OP_KEM: EVP_KEM_free(static_cast<EVP_KEM *>(m)); break;
    case VNR_OP_ASYM_CIPHER: EVP_ASYM_CIPHER_free(static_cast<EVP_ASYM_CIPHER *>(m)); break;
    default: break;
    }
}

// This and the next three macros expand to several entries separated by commas, so they fit only
// inside the braces of a table. Each leaves END to the table that uses it.
#define SIGCTX E(SIGNATURE_NEWCTX, sig_newctx), E(SIGNATURE_FREECTX, freectx)
// Init and derive are included, because an exchange without derive is refused; this is the
// smallest accepted exchange in the cases below.
#define KEXCORE E(KEYEXCH_NEWCTX, newctx), E(KEYEXCH_INIT, init), E(KEYEXCH_DERIVE, kex_derive), E(KEYEXCH_FREECTX, freectx)
// Unlike the signature and cipher context pairs, this one alone already makes an accepted table.
#define KEMCTX E(KEM_NEWCTX, newctx), E(KEM_FREECTX, freectx)
#define CIPHCTX E(ASYM_CIPHER_NEWCTX, newctx), E(ASYM_CIPHER_FREECTX, freectx)

TEST_F(KeymgmtTest, OperationConstructorsKeepOnlyCompleteTables) {
    // Signatures and ciphers need the context pair and at least one whole operation. An init
    // without its operation is refused, and so is an operation without its own init: sign next to
    // a complete verify pair still fails. The message forms and the digest-sign form need init,
    // update and final together. Getters and setters of parameters need their descriptors,
    // including the digest-parameter ones.
    constexpr int S = VNR_OP_SIGNATURE, X = VNR_OP_KEYEXCH, K = VNR_OP_KEM, C = VNR_OP_ASYM_CIPHER;
    // For encapsulation each side has to be empty, or hold init and operation, or hold these with
    // the authenticated init, and both sides must match. Two and two pass, as do three and three;
    // two and none or three and two are refused. As with key managers, filled slots are counted
    // and not entries: newctx given twice with one freectx is still one pair.
    const std::vector<OpCase> cases = {
        // signatures
        {"sign pair and context", S, {SIGCTX, E(SIGNATURE_SIGN_INIT, init), E(SIGNATURE_SIGN, sig_sign), END}, true},
        {"sign pair without freectx", S,
         {E(SIGNATURE_NEWCTX, sig_newctx), E(SIGNATURE_SIGN_INIT, init), E(SIGNATURE_SIGN, sig_sign), END}, false},
        {"newctx twice, one freectx", S,
         {E(SIGNATURE_NEWCTX, sig_newctx), E(SIGNATURE_NEWCTX, sig_newctx), E(SIGNATURE_FREECTX, freectx),
          E(SIGNATURE_SIGN_INIT, init), E(SIGNATURE_SIGN, sig_sign), END},
         true},
        {"get params without descriptors", S,
         {SIGCTX, E(SIGNATURE_SIGN_INIT, init), E(SIGNATURE_SIGN, sig_sign),
          E(SIGNATURE_GET_CTX_PARAMS, get_ctx_params), END},
         false},
        {"digest params with descriptors", S,
         {SIGCTX, E(SIGNATURE_SIGN_INIT, init), E(SIGNATURE_SIGN, sig_sign),
          E(SIGNATURE_SET_CTX_MD_PARAMS, set_ctx_params), END},
         false},
        {"message signing alone", S,
         {SIGCTX, E(SIGNATURE_SIGN_MESSAGE_INIT, init), E(SIGNATURE_SIGN_MESSAGE_UPDATE, msg_update),
          E(SIGNATURE_SIGN_MESSAGE_FINAL, msg_final), END},
         true},
        {"message signing without final", S,
         {SIGCTX, E(SIGNATURE_SIGN_MESSAGE_INIT, init), E(SIGNATURE_SIGN_MESSAGE_UPDATE, msg_update), END}, false},
        {"sign init without sign", S, {SIGCTX, E(SIGNATURE_SIGN_INIT, init), END}, false},
        {"sign without an init", S,
         {SIGCTX, E(SIGNATURE_VERIFY_INIT, init), E(SIGNATURE_VERIFY, sig_verify), E(SIGNATURE_SIGN, sig_sign), END},
         false},
        {"verify message alone", S,
         {SIGCTX, E(SIGNATURE_VERIFY_MESSAGE_INIT, init), E(SIGNATURE_VERIFY_MESSAGE_UPDATE, msg_update),
          E(SIGNATURE_VERIFY_MESSAGE_FINAL, verify_final), END},
         true},
        {"verify recover init without its operation", S, {SIGCTX, E(SIGNATURE_VERIFY_RECOVER_INIT, init), END}, false},
        {"digest sign init with update and final", S,
         {SIGCTX, E(SIGNATURE_DIGEST_SIGN_INIT, dsinit), E(SIGNATURE_DIGEST_SIGN_UPDATE, msg_update),
          E(SIGNATURE_DIGEST_SIGN_FINAL, msg_final), END},
         true},
        {"digest sign init alone", S, {SIGCTX, E(SIGNATURE_DIGEST_SIGN_INIT, dsinit), END}, false},
        {"contexts without an init", S, {SIGCTX, END}, false},
        {"empty signature table", S, {END}, false},
        // key exchanges
        {"exchange core", X, {KEXCORE, END}, true},
        {"exchange with peer, dup and both parameter pairs", X,
         {KEXCORE, E(KEYEXCH_SET_PEER, kex_set_peer), E(KEYEXCH_DUPCTX, dupctx),
          E(KEYEXCH_SET_CTX_PARAMS, set_ctx_params), E(KEYEXCH_SETTABLE_CTX_PARAMS, ctx_descriptors),
          E(KEYEXCH_GET_CTX_PARAMS, get_ctx_params), E(KEYEXCH_GETTABLE_CTX_PARAMS, ctx_descriptors), END},
         true},
        {"exchange without derive", X,
         {E(KEYEXCH_NEWCTX, newctx), E(KEYEXCH_INIT, init), E(KEYEXCH_FREECTX, freectx), END}, false},
        {"exchange with settable only", X, {KEXCORE, E(KEYEXCH_SETTABLE_CTX_PARAMS, ctx_descriptors), END}, false},
        // key encapsulations
        {"contexts alone", K, {KEMCTX, END}, true},
        {"both sides", K,
         {KEMCTX, E(KEM_ENCAPSULATE_INIT, init), E(KEM_ENCAPSULATE, kem_encapsulate), E(KEM_DECAPSULATE_INIT, init),
          E(KEM_DECAPSULATE, kem_decapsulate), END},
         true},
        {"both sides with the authenticated inits", K,
         {KEMCTX, E(KEM_ENCAPSULATE_INIT, init), E(KEM_ENCAPSULATE, kem_encapsulate),
          E(KEM_AUTH_ENCAPSULATE_INIT, kem_auth_init), E(KEM_DECAPSULATE_INIT, init),
          E(KEM_DECAPSULATE, kem_decapsulate), E(KEM_AUTH_DECAPSULATE_INIT, kem_auth_init), END},
         true},
        {"encapsulation side only", K, {KEMCTX, E(KEM_ENCAPSULATE_INIT, init), E(KEM_ENCAPSULATE, kem_encapsulate), END},
         false},
        {"three on one side, two on the other", K,
         {KEMCTX, E(KEM_ENCAPSULATE_INIT, init), E(KEM_ENCAPSULATE, kem_encapsulate),
          E(KEM_AUTH_ENCAPSULATE_INIT, kem_auth_init), E(KEM_DECAPSULATE_INIT, init),
          E(KEM_DECAPSULATE, kem_decapsulate), END},
         false},
        // Two inits and no operation on each side would count two apiece,
        // yet leave encapsulate and decapsulate empty: refused.
        {"inits without the operations", K,
         {KEMCTX, E(KEM_ENCAPSULATE_INIT, init), E(KEM_AUTH_ENCAPSULATE_INIT, kem_auth_init),
          E(KEM_DECAPSULATE_INIT, init), E(KEM_AUTH_DECAPSULATE_INIT, kem_auth_init), END},
         false},
        {"kem without freectx", K, {E(KEM_NEWCTX, newctx), END}, false},
        // asymmetric ciphers
        {"decrypt pair alone", C, {CIPHCTX, E(ASYM_CIPHER_DECRYPT_INIT, init), E(ASYM_CIPHER_DECRYPT, ciph_op), END},
         true},
        {"both pairs", C,
         {CIPHCTX, E(ASYM_CIPHER_ENCRYPT_INIT, init), E(ASYM_CIPHER_ENCRYPT, ciph_op),
          E(ASYM_CIPHER_DECRYPT_INIT, init), E(ASYM_CIPHER_DECRYPT, ciph_op), END},
         true},
        {"encrypt init without encrypt", C, {CIPHCTX, E(ASYM_CIPHER_ENCRYPT_INIT, init), END}, false},
        {"contexts without a pair", C, {CIPHCTX, END}, false},
        {"cipher get params without descriptors", C,
         {CIPHCTX, E(ASYM_CIPHER_DECRYPT_INIT, init), E(ASYM_CIPHER_DECRYPT, ciph_op),
          E(ASYM_CIPHER_GET_CTX_PARAMS, get_ctx_params), END},
         false},
    };
    for (const auto &c : cases) {
        // The reference c keeps the row's table alive for the whole of this iteration, and the new
        // context keeps the rows apart.
        Offered o(c.op, c.table.data());
        ASSERT_NE(nullptr, o.prov());
        void *m = fetch_op(c.op, o.ctx());
        std::string why;
        // R is void here, which serves took well enough, as it only tests the pointer for null.
        EXPECT_EQ(c.complete, took(m, &why)) << c.what;
        EXPECT_EQ("", why) << c.what;
        // Frees an accepted record while its provider and context still exist, since o is
        // destroyed at the end of the iteration.
        free_op(c.op, m);
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << c.what;
    }
}

TEST_F(KeymgmtTest, ARepeatedSignatureNumberKeepsTheFirstFunction) {
    // The descriptors of the settable parameters appear twice, and before the setter they belong
    // to. The table is accepted, so the pairing is judged after all the entries have been read.
    // The getter pair for digest parameters is filled and the setter pair is not.
    const VNR_DISPATCH table[] = {SIGCTX,
                                  E(SIGNATURE_SIGN_INIT, init),
                                  E(SIGNATURE_SIGN, sig_sign),
                                  E(SIGNATURE_GET_CTX_MD_PARAMS, get_ctx_params),
                                  E(SIGNATURE_GETTABLE_CTX_MD_PARAMS,
                                    [](void *) -> const VNR_PARAM * { return kTypesA; }),
                                  E(SIGNATURE_SETTABLE_CTX_PARAMS, ctx_descriptors),
                                  E(SIGNATURE_SETTABLE_CTX_PARAMS, ctx_descriptors_b),
                                  E(SIGNATURE_SET_CTX_PARAMS, set_ctx_params),
                                  END};
    Offered o(VNR_OP_SIGNATURE, table);
    EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(o.ctx(), "TESTALG", nullptr);
    ASSERT_NE(nullptr, sig);
    // kTypesA comes from the first of the two entries; the second, ctx_descriptors_b, would give
    // kTypesB.
    EXPECT_EQ(kTypesA, EVP_SIGNATURE_settable_ctx_params(sig));
    // Null although digest-parameter descriptors were given: the ordinary and the digest
    // parameters have separate slots, and one does not stand in for the other.
    EXPECT_EQ(nullptr, EVP_SIGNATURE_gettable_ctx_params(sig));
    // The digest-parameter functions the digest front end reaches.
    vnr_signature_digest_params md = vnr_signature_md_params(sig);
    // Compares the function's address, so the stored pointer has to be the very one from the
    // table.
    EXPECT_EQ(&get_ctx_params, md.get_ctx_md_params);
    // The table holds a lambda here, which leaves no name to compare with, so only its presence is
    // checked.
    EXPECT_NE(nullptr, md.gettable_ctx_md_params);
    // The unused half of the digest slots comes back as null, so a caller has to test each pointer
    // before it calls through it.
    EXPECT_EQ(nullptr, md.set_ctx_md_params);
    EXPECT_EQ(nullptr, md.settable_ctx_md_params);
    vnr_signature_digest_params none = vnr_signature_md_params(nullptr);
    // A null signature gives a struct that can be examined like any other, so the caller needs no
    // separate test for null.
    EXPECT_EQ(nullptr, none.get_ctx_md_params);
    EVP_SIGNATURE_free(sig);
}

// ---- fetch, names and references of each record ------------------------------------------------

void collect(const char *name, void *data) { static_cast<std::set<std::string> *>(data)->insert(name); }

// The name services, the descriptors and the counting, alike for every
// record; Fns supplies the family's operations.
template <typename R>
struct Family {
    // The struct is filled by position in FAMILY and once by hand below, so a field that is added
    // or moved here has to be changed in both places. Neighbours of the same type, such as name
    // and description, would exchange without a compile error.
    R *(*fetch)(VNR_LIB_CTX *, const char *, const char *);
    // Looks the algorithm up in one given provider and not in a library context; check_family
    // expects the same record from both routes.
    R *(*fetch_from_prov)(VNR_PROVIDER *, const char *, const char *);
    void (*do_all)(VNR_LIB_CTX *, void (*)(R *, void *), void *);
    // Adds a reference that needs its own call of free.
    int (*up_ref)(R *);
    void (*free)(R *);
    const VNR_PROVIDER *(*provider)(const R *);
    const char *(*name)(const R *);
    const char *(*description)(const R *);
    int (*is_a)(const R *, const char *);
    int (*names_do_all)(const R *, void (*)(const char *, void *), void *);
    // May be null for a family without descriptors, in which case check_family skips settable as
    // well; so the two are given together or not at all.
    const VNR_PARAM *(*gettable)(const R *);
    const VNR_PARAM *(*settable)(const R *);
    // The number of the record's name, which has to be above zero once the record has been
    // fetched.
    int (*number)(const R *);
};

// Runs the same checks on any record family. The table must be complete for op, and if descriptors
// are given both of them have to return kTypesA, with the gettable one recording the provider's
// context.
template <typename R>
void check_family(const Family<R> &f, int op, const VNR_DISPATCH *table) {
    // Adds the operation number to failure messages, as the same lines run for six families.
    SCOPED_TRACE(op);
    Offered o(op, table, "TESTALG:TESTALIAS:1.3.6.1.4.1.99999.77", "a test algorithm");
    ASSERT_NE(nullptr, o.prov());
    // Fetched by its second name, so that the next check shows the record reporting its first name
    // and not the one it was asked for by.
    R *m = f.fetch(o.ctx(), "TESTALIAS", nullptr);
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("TESTALG", f.name(m));
    EXPECT_STREQ("a test algorithm", f.description(m));
    // The very provider that this case loaded, and a borrowed pointer: nothing is released for it.
    EXPECT_EQ(o.prov(), f.provider(m));
    EXPECT_EQ(1, f.is_a(m, "TESTALG"));
    EXPECT_EQ(1, f.is_a(m, "testalias"));  // names match without regard to case
    EXPECT_EQ(0, f.is_a(m, "OTHER"));
    // A null record is simply not of any name, so the answer is 0 and no error is expected.
    EXPECT_EQ(0, f.is_a(nullptr, "TESTALG"));
    std::set<std::string> names;
    EXPECT_EQ(1, f.names_do_all(m, collect, &names));
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments. A set is used because the order in which the names are visited is not part of the
    // check.
    EXPECT_EQ((std::set<std::string>{"TESTALG", "TESTALIAS", "1.3.6.1.4.1.99999.77"}), names);
    EXPECT_GT(f.number(m), 0);
    // The descriptor calls get no context and the provider's context.
    if (f.gettable) {
        // Reset here because earlier families have already left kProvctx in the global.
        g_seen_provctx = nullptr;
        EXPECT_EQ(kTypesA, f.gettable(m));
        // Checked before settable is called, since some tables use km_gettable there, which
        // records nothing.
        EXPECT_EQ(kProvctx, g_seen_provctx);
        EXPECT_EQ(kTypesA, f.settable(m));
        EXPECT_EQ(nullptr, f.gettable(nullptr));
        EXPECT_EQ(nullptr, f.settable(nullptr));
    }
    // A second fetch gives the same record; every reference goes back once.
    R *again = f.fetch(o.ctx(), "TESTALG", nullptr);
    // The same address, although one fetch used the alias and the other the first name. The
    // references held are now two, one for each fetch.
    EXPECT_EQ(m, again);
    // Counting from here: up_ref makes three references, the two frees below bring them back to
    // one, and the fetch from the provider adds one that is returned at once. The last one keeps m
    // valid until the final free.
    EXPECT_EQ(1, f.up_ref(m));
    f.free(m);
    f.free(again);
    R *from_prov = f.fetch_from_prov(o.prov(), "TESTALG", nullptr);
    EXPECT_EQ(m, from_prov);
    f.free(from_prov);
    int seen = 0;
    f.do_all(
        o.ctx(), [](R *, void *arg) { ++*static_cast<int *>(arg); }, &seen);
    // One visit for one algorithm, although it has three names.
    EXPECT_EQ(1, seen);
    // Gives back the reference of the first fetch; m must not be used after this line.
    f.free(m);
    f.free(nullptr);
    // Nothing is found by a name no provider has.
    EXPECT_EQ(nullptr, f.fetch(o.ctx(), "NOSUCHALG", nullptr));
    // An unknown name gives a different code from a table that the constructor refused, where the
    // fetch reports ERR_R_FETCH_FAILED after the constructor's own reason.
    EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), ERR_take_oldest_code());
    ERR_clear_queue();
}

// T is the public type and prefix, t the lower-case prefix of the internal functions, and G and S
// are the two descriptor functions. These are passed in because their names differ between
// families: the key manager's have no ctx in them. The order has to follow the fields of Family.
#define FAMILY(T, t, G, S)                                                                                      \
    Family<T> {                                                                                                 \
        T##_fetch, t##_fetch_from_prov, T##_do_all_provided, T##_up_ref, T##_free, T##_get0_provider,           \
            T##_get0_name, T##_get0_description, T##_is_a, T##_names_do_all, G, S, t##_get_number               \
    }

TEST_F(KeymgmtTest, EachRecordIsFetchedNamedAndCounted) {
    const VNR_DISPATCH km[] = {E(KEYMGMT_NEW, km_new),
                               E(KEYMGMT_FREE, km_free),
                               E(KEYMGMT_HAS, km_has),
                               E(KEYMGMT_GET_PARAMS, km_get_params),
                               E(KEYMGMT_GETTABLE_PARAMS, [](void *provctx) -> const VNR_PARAM * {
                                   // A lambda in place of km_gettable, because check_family wants
                                   // to see the provider's context after the gettable call and
                                   // km_gettable does not record it.
                                   g_seen_provctx = provctx;
                                   return kTypesA;
                               }),
                               E(KEYMGMT_SET_PARAMS, set_ctx_params),
                               E(KEYMGMT_SETTABLE_PARAMS, km_gettable),
                               END};
    // FAMILY yields a temporary, which lasts until the call has returned; check_family keeps no
    // reference to it.
    check_family(FAMILY(EVP_KEYMGMT, evp_keymgmt, EVP_KEYMGMT_gettable_params, EVP_KEYMGMT_settable_params),
                 VNR_OP_KEYMGMT, km);
    const VNR_DISPATCH sig[] = {SIGCTX,
                                E(SIGNATURE_SIGN_INIT, init),
                                E(SIGNATURE_SIGN, sig_sign),
                                E(SIGNATURE_GET_CTX_PARAMS, get_ctx_params),
                                E(SIGNATURE_GETTABLE_CTX_PARAMS, ctx_descriptors),
                                E(SIGNATURE_SET_CTX_PARAMS, set_ctx_params),
                                E(SIGNATURE_SETTABLE_CTX_PARAMS, ctx_descriptors),
                                END};
    check_family(FAMILY(EVP_SIGNATURE, evp_signature, EVP_SIGNATURE_gettable_ctx_params,
                        EVP_SIGNATURE_settable_ctx_params),
                 VNR_OP_SIGNATURE, sig);
    const VNR_DISPATCH kex[] = {KEXCORE,
                                E(KEYEXCH_GET_CTX_PARAMS, get_ctx_params),
                                E(KEYEXCH_GETTABLE_CTX_PARAMS, ctx_descriptors),
                                E(KEYEXCH_SET_CTX_PARAMS, set_ctx_params),
                                E(KEYEXCH_SETTABLE_CTX_PARAMS, ctx_descriptors),
                                END};
    check_family(FAMILY(EVP_KEYEXCH, evp_keyexch, EVP_KEYEXCH_gettable_ctx_params, EVP_KEYEXCH_settable_ctx_params),
                 VNR_OP_KEYEXCH, kex);
    // Both sides are filled, as a table with encapsulation alone would be refused and the fetch
    // would give null.
    const VNR_DISPATCH kem[] = {KEMCTX,
                                E(KEM_ENCAPSULATE_INIT, init),
                                E(KEM_ENCAPSULATE, kem_encapsulate),
                                E(KEM_DECAPSULATE_INIT, init),
                                E(KEM_DECAPSULATE, kem_decapsulate),
                                E(KEM_GET_CTX_PARAMS, get_ctx_params),
                                E(KEM_GETTABLE_CTX_PARAMS, ctx_descriptors),
                                E(KEM_SET_CTX_PARAMS, set_ctx_params),
                                E(KEM_SETTABLE_CTX_PARAMS, ctx_descriptors),
                                END};
    check_family(FAMILY(EVP_KEM, evp_kem, EVP_KEM_gettable_ctx_params, EVP_KEM_settable_ctx_params), VNR_OP_KEM, kem);
    // The encrypt pair alone is enough here, just as the decrypt pair alone is in the completeness
    // cases.
    const VNR_DISPATCH ciph[] = {CIPHCTX,
                                 E(ASYM_CIPHER_ENCRYPT_INIT, init),
                                 E(ASYM_CIPHER_ENCRYPT, ciph_op),
                                 E(ASYM_CIPHER_GET_CTX_PARAMS, get_ctx_params),
                                 E(ASYM_CIPHER_GETTABLE_CTX_PARAMS, ctx_descriptors),
                                 E(ASYM_CIPHER_SET_CTX_PARAMS, set_ctx_params),
                                 E(ASYM_CIPHER_SETTABLE_CTX_PARAMS, ctx_descriptors),
                                 END};
    check_family(FAMILY(EVP_ASYM_CIPHER, evp_asym_cipher, EVP_ASYM_CIPHER_gettable_ctx_params,
                        EVP_ASYM_CIPHER_settable_ctx_params),
                 VNR_OP_ASYM_CIPHER, ciph);
    // The symmetric key manager's descriptors are of import and generation.
    const VNR_DISPATCH skm[] = {E(SKEYMGMT_FREE, km_free),
                                E(SKEYMGMT_IMPORT, skm_import),
                                E(SKEYMGMT_EXPORT, km_export),
                                E(SKEYMGMT_IMP_SETTABLE_PARAMS, [](void *provctx) -> const VNR_PARAM * {
                                    // Recorded for the same reason as in the key manager's table:
                                    // this function takes the gettable place in Family.
                                    g_seen_provctx = provctx;
                                    return kTypesA;
                                }),
                                E(SKEYMGMT_GEN_SETTABLE_PARAMS, km_gettable),
                                END};
    // Written out because FAMILY does not fit: the number is read from the record's name_id by a
    // lambda, and the descriptors are of two kinds of input. Those of import take the gettable
    // place and those of generation the settable one.
    check_family(Family<EVP_SKEYMGMT>{EVP_SKEYMGMT_fetch, evp_skeymgmt_fetch_from_prov, EVP_SKEYMGMT_do_all_provided,
                                      EVP_SKEYMGMT_up_ref, EVP_SKEYMGMT_free, EVP_SKEYMGMT_get0_provider,
                                      EVP_SKEYMGMT_get0_name, EVP_SKEYMGMT_get0_description, EVP_SKEYMGMT_is_a,
                                      EVP_SKEYMGMT_names_do_all, EVP_SKEYMGMT_get0_imp_settable_params,
                                      EVP_SKEYMGMT_get0_gen_settable_params,
                                      [](const EVP_SKEYMGMT *m) { return m->name_id; }},
                 VNR_OP_SKEYMGMT, skm);
}

// ---- symmetric key managers ------------------------------------------------------------------

TEST_F(KeymgmtTest, SymmetricKeyManagersNeedFreeImportAndExport) {
    // Free, import and export are all required, and a generator does not make up for an absent
    // import. Generation, the key identifier and both descriptor functions are optional. The
    // numbers 8 and 44 belong to no slot and are ignored.
    const std::vector<TableCase> cases = {
        {"free, import and export", {E(SKEYMGMT_FREE, km_free), E(SKEYMGMT_IMPORT, skm_import),
                                     E(SKEYMGMT_EXPORT, km_export), END}, true},
        {"every function", {E(SKEYMGMT_FREE, km_free), E(SKEYMGMT_IMPORT, skm_import), E(SKEYMGMT_EXPORT, km_export),
                            E(SKEYMGMT_GENERATE, skm_generate), E(SKEYMGMT_GET_KEY_ID, skm_key_id),
                            E(SKEYMGMT_IMP_SETTABLE_PARAMS, km_gettable), E(SKEYMGMT_GEN_SETTABLE_PARAMS, km_gettable),
                            END}, true},
        {"no free", {E(SKEYMGMT_IMPORT, skm_import), E(SKEYMGMT_EXPORT, km_export), END}, false},
        {"no import", {E(SKEYMGMT_FREE, km_free), E(SKEYMGMT_EXPORT, km_export), E(SKEYMGMT_GENERATE, skm_generate),
                       END}, false},
        {"no export", {E(SKEYMGMT_FREE, km_free), E(SKEYMGMT_IMPORT, skm_import), END}, false},
        {"empty table", {END}, false},
        {"numbers that name no slot", {E(SKEYMGMT_FREE, km_free), E(SKEYMGMT_IMPORT, skm_import),
                                       E(SKEYMGMT_EXPORT, km_export),
                                       {8, reinterpret_cast<void (*)(void)>(km_free)},
                                       {44, reinterpret_cast<void (*)(void)>(km_free)}, END}, true},
    };
    // The same loop as for key managers, so the refused tables must give the same two errors in
    // the same order.
    check_tables(VNR_OP_SKEYMGMT, cases, EVP_SKEYMGMT_fetch, EVP_SKEYMGMT_free);
}

TEST_F(KeymgmtTest, SymmetricKeyManagerCallThroughs) {
    // The first import wins; the provider's context reaches it.
    const VNR_DISPATCH table[] = {E(SKEYMGMT_FREE, km_free), E(SKEYMGMT_IMPORT, skm_import),
                                  E(SKEYMGMT_IMPORT, skm_import_second), E(SKEYMGMT_EXPORT, km_export), END};
    Offered o(VNR_OP_SKEYMGMT, table);
    EVP_SKEYMGMT *skm = EVP_SKEYMGMT_fetch(o.ctx(), "TESTALG", nullptr);
    ASSERT_NE(nullptr, skm);
    // Cleared so that only the import call below can set it.
    g_seen_provctx = nullptr;
    // The stub ignores the selection and the parameters; &g_data2 here would mean that the second
    // import entry had been kept.
    EXPECT_EQ(&g_data1, evp_skeymgmt_import(skm, 2, nullptr));
    EXPECT_EQ(kProvctx, g_seen_provctx);
    // km_export serves here too, since both kinds of manager export through the same function
    // signature.
    EXPECT_EQ(1, evp_skeymgmt_export(skm, &g_data1, 2, nullptr, nullptr));
    // Without a generator nothing is generated; without descriptors none
    // are given.
    EXPECT_EQ(nullptr, evp_skeymgmt_generate(skm, nullptr));
    // The table is complete without descriptor functions, so a caller has to expect null from a
    // valid manager.
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_gen_settable_params(skm));
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_imp_settable_params(skm));
    // A key of this manager has no identifier.
    EVP_SKEYMGMT_up_ref(skm);
    // The reference added just before goes with the key, so freeing the key and then skm gives
    // back the two references held.
    EVP_SKEY *skey = evp_skey_alloc(skm);
    ASSERT_NE(nullptr, skey);
    // The table has no function for the key identifier, so null is the answer and not an error.
    EXPECT_EQ(nullptr, EVP_SKEY_get0_key_id(skey));
    // The key goes first, while the test's own reference still holds the manager whose table frees
    // key data.
    EVP_SKEY_free(skey);
    EVP_SKEYMGMT_free(skm);
}

}  // namespace

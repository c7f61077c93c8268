// The four built-in providers: their parameters, their answers to every
// operation compared with the table source (pending rows never offered),
// the row counts of the tables, their start with a core table that lacks
// what they need, the exported-cipher table, and two openers.

#include "table_source.h"
#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/provider.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/provider.h"
#include "prov/algorithm.h"
#include "prov/provider_ctx.h"
#include "prov/seeding.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Ties the name of a table source to the operation number under which a provider is asked for
// those rows.
struct OperationFile {
    const char *stem;
    int operation;
};
// The numbers have gaps, such as 6 to 9 and 16 to 19. The query test treats a number not listed
// here as an operation without a table, so a new table source must be added here as well.
constexpr OperationFile kFiles[] = {
    {"digests", 1},    {"ciphers", 2},     {"macs", 3},  {"kdfs", 4},      {"rands", 5},
    {"keymgmt", 10},   {"keyexch", 11},    {"signature", 12}, {"asym_cipher", 13}, {"kem", 14},
    {"skeymgmt", 15},  {"encoders", 20},   {"decoders", 21},  {"stores", 22},
};
// The order is used: ParametersOfEveryProvider pairs these by index with its own list of display
// names.
constexpr const char *kProviders[] = {"default", "base", "legacy", "null"};

class BuiltinProvidersTest : public LibCtxTest {};

// Counts up to the row with null names. A null table counts as 0 rows, so the result of a query
// can be passed in directly.
int rows_of(const VNR_ALGORITHM *t) {
    int n = 0;
    while (t && t[n].algorithm_names) ++n;
    return n;
}

// Runs the same steps for each provider: the list of parameters it can give, a full request, a
// partial one, an empty one, and one that must fail.
TEST_F(BuiltinProvidersTest, ParametersOfEveryProvider) {
    const char *names[] = {"Velnor Default Provider", "Velnor Base Provider", "Velnor Legacy Provider",
                           "Velnor Null Provider"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kProviders[i]);
        VNR_PROVIDER *prov = VNR_PROVIDER_load(libctx, kProviders[i]);
        ASSERT_NE(nullptr, prov);
        const VNR_PARAM *g = VNR_PROVIDER_gettable_params(prov);
        ASSERT_NE(nullptr, g);
        // The gettable list is checked by position, so the order of the keys and the end marker at
        // index 4 are part of the expectation.
        const char *keys[] = {"name", "version", "buildinfo", "status"};
        const unsigned types[] = {VNR_PARAM_UTF8_PTR, VNR_PARAM_UTF8_PTR, VNR_PARAM_UTF8_PTR, VNR_PARAM_INTEGER};
        for (int k = 0; k < 4; ++k) {
            EXPECT_STREQ(keys[k], g[k].key);
            EXPECT_EQ(types[k], g[k].data_type);
        }
        EXPECT_EQ(nullptr, g[4].key);

        char *name = nullptr, *version = nullptr, *buildinfo = nullptr;
        // Starts at -1 so that the 1 checked below can only have been stored by the call.
        int status = -1;
        // The records are in a different order from the gettable list, which shows that the
        // provider finds them by key and not by position.
        VNR_PARAM all[] = {VNR_PARAM_make_int("status", &status), VNR_PARAM_make_utf8_ptr("name", &name, 0),
                           VNR_PARAM_make_utf8_ptr("buildinfo", &buildinfo, 0),
                           VNR_PARAM_make_utf8_ptr("version", &version, 0), VNR_PARAM_make_end()};
        ASSERT_EQ(1, VNR_PROVIDER_get_params(prov, all));
        EXPECT_STREQ(names[i], name);
        EXPECT_STREQ("3.5.0", version);
        EXPECT_STREQ("3.5.0", buildinfo);
        EXPECT_EQ(1, status);

        status = -1;
        VNR_PARAM only_status[] = {VNR_PARAM_make_int("status", &status), VNR_PARAM_make_end()};
        EXPECT_EQ(1, VNR_PROVIDER_get_params(prov, only_status));
        EXPECT_EQ(1, status);
        // A request with nothing but the end marker counts as a success.
        VNR_PARAM nothing[] = {VNR_PARAM_make_end()};
        EXPECT_EQ(1, VNR_PROVIDER_get_params(prov, nothing));

        // A record that cannot take its value fails the call; the one before
        // it keeps what was stored.
        name = nullptr;
        int wrong = 0;
        // The version is a string and cannot go into an int record. The name record comes first,
        // so it is already filled when the call fails.
        VNR_PARAM bad[] = {VNR_PARAM_make_utf8_ptr("name", &name, 0), VNR_PARAM_make_int("version", &wrong),
                           VNR_PARAM_make_end()};
        EXPECT_EQ(0, VNR_PROVIDER_get_params(prov, bad));
        EXPECT_STREQ(names[i], name);
        // The failure above was wanted, so its errors are dropped before the next provider is
        // tried.
        ERR_clear_queue();
        EXPECT_EQ(1, VNR_PROVIDER_unload(prov));
    }
}

// What each provider answers for every operation number: exactly the rows
// of its table source that have an implementation, in order, with their
// names, property definitions and descriptions; the rows whose capability
// test fails are not offered; an operation without a table is NULL; the
// no-cache flag is always 0.
TEST_F(BuiltinProvidersTest, QueriesAnswerTheImplementedRowsInOrder) {
    // Read once and used for all providers. sources[i] belongs to kFiles[i], so both must be
    // filled in the same order.
    std::vector<TableSource> sources;
    for (const auto &f : kFiles) sources.push_back(read_table_source(f.stem));
    for (const char *pname : kProviders) {
        SCOPED_TRACE(pname);
        VNR_PROVIDER *prov = VNR_PROVIDER_load(libctx, pname);
        ASSERT_NE(nullptr, prov);
        // The range goes past the highest listed operation, 22, so unknown numbers are asked for
        // as well.
        for (int op = 0; op <= 40; ++op) {
            SCOPED_TRACE(op);
            const std::vector<TableRow> *rows = nullptr;
            // The section is tested with count first, because at() throws for a provider that the
            // table source does not list. If nothing fits, rows stays null and a null answer is
            // expected.
            for (size_t i = 0; i < std::size(kFiles); ++i)
                if (kFiles[i].operation == op && sources[i].count(pname)) rows = &sources[i].at(pname);
            // Starts at 5 so that the 0 expected next proves that the query wrote the flag.
            int no_cache = 5;
            const VNR_ALGORITHM *t = VNR_PROVIDER_query_operation(prov, op, &no_cache);
            EXPECT_EQ(0, no_cache);
            if (!rows) {
                EXPECT_EQ(nullptr, t);
                continue;
            }
            ASSERT_NE(nullptr, t);
            // Counts only rows that should be offered. With rows A, pending B and C, C is compared
            // with t[1].
            int j = 0;
            for (const TableRow &r : *rows) {
                if (r.pending() || !r.cap.empty()) continue;
                // Stops the test at the end marker. Without it the comparisons below would work on
                // null strings and the loop could run past the end of the table.
                ASSERT_NE(nullptr, t[j].algorithm_names) << "missing " << r.names;
                EXPECT_EQ(r.names, t[j].algorithm_names);
                EXPECT_EQ(r.property_definition(pname), t[j].property_definition);
                // A row without a description holds a null pointer, which is compared as the empty
                // string of the table source.
                EXPECT_EQ(r.desc, t[j].algorithm_description ? t[j].algorithm_description : "");
                EXPECT_NE(nullptr, t[j].implementation);
                ++j;
            }
            EXPECT_EQ(j, rows_of(t)) << "rows offered beyond the implemented ones";
            VNR_PROVIDER_unquery_operation(prov, op, t);
        }
        if (std::strcmp(pname, "null") == 0) {
            EXPECT_EQ(reinterpret_cast<void *>(prov), VNR_PROVIDER_get_ctx(prov)) << "the core handle itself";
        }
        EXPECT_EQ(1, VNR_PROVIDER_unload(prov));
    }
}

// The tables hold every row, implemented or pending.  Once every symmetric
// row has its implementation, the default provider offers exactly 126
// ciphers: the 130 capable rows without the four stitched AES-CBC-HMAC ones.
TEST_F(BuiltinProvidersTest, RowCountsOfTheTables) {
    struct Count {
        const char *stem, *provider;
        size_t rows;
    };
    // One entry for each provider section in the table sources, 21 in all. The null provider has
    // none, since it offers no operation.
    const Count counts[] = {
        {"digests", "default", 27},   {"digests", "legacy", 5},     {"ciphers", "default", 130},
        {"ciphers", "legacy", 36},    {"macs", "default", 9},       {"kdfs", "default", 16},
        {"kdfs", "legacy", 2},        {"rands", "default", 5},      {"rands", "base", 1},
        {"keymgmt", "default", 40},   {"keyexch", "default", 7},    {"signature", "default", 59},
        {"asym_cipher", "default", 2}, {"kem", "default", 11},      {"skeymgmt", "default", 2},
        {"encoders", "default", 241}, {"encoders", "base", 241},    {"decoders", "default", 76},
        {"decoders", "base", 76},     {"stores", "default", 1},     {"stores", "base", 1},
    };
    // Compares the number of sections too, so a section added to a table source without a count
    // here is noticed.
    size_t sections = 0;
    for (const auto &f : kFiles) sections += read_table_source(f.stem).size();
    EXPECT_EQ(std::size(counts), sections);
    for (const auto &c : counts) {
        TableSource src = read_table_source(c.stem);
        EXPECT_EQ(c.rows, src[c.provider].size()) << c.stem << " of " << c.provider;
    }

    TableSource ciphers = read_table_source("ciphers");
    const std::vector<TableRow> &capable = ciphers["default"];
    // The two counters do not overlap: a row with a capability test goes to stitched even if it is
    // pending. The other 130 - 4 = 126 rows are either pending or offered.
    int pending = 0, stitched = 0;
    for (size_t i = 0; i < capable.size(); ++i) {
        if (!capable[i].cap.empty()) {
            ++stitched;
            // Fixes the place of the four rows as well, at indices 54 to 57 of the default
            // section.
            EXPECT_TRUE(i >= 54 && i <= 57) << capable[i].names;
        } else if (capable[i].pending()) {
            ++pending;
        }
    }
    EXPECT_EQ(4, stitched);
    VNR_PROVIDER *prov = VNR_PROVIDER_load(libctx, "default");
    ASSERT_NE(nullptr, prov);
    int nc = 0;
    int offered = rows_of(VNR_PROVIDER_query_operation(prov, 2, &nc));
    // Holds at each stage of the work: implementing a row moves it from pending to offered, and
    // the sum stays 126.
    EXPECT_EQ(126, offered + pending);
    if (pending == 0) {
        EXPECT_EQ(126, offered);
    }
    EXPECT_EQ(1, VNR_PROVIDER_unload(prov));
}

// Rows that the tables say share one implementation name one dispatch table
// (or are all still pending), so a flip cannot reach only one of them.
TEST_F(BuiltinProvidersTest, SharedRowsShareTheirDispatchTable) {
    // The rows are picked by fixed index, so the names are compared first. If rows are inserted
    // and the indices shift, the names no longer agree and show why.
    auto same = [](const TableRow &a, const TableRow &b) {
        EXPECT_EQ(a.names, b.names);
        EXPECT_EQ(a.dispatch, b.dispatch) << a.names;
    };
    TableSource digests = read_table_source("digests");
    same(digests["default"][25], digests["legacy"][4]);  // RIPEMD-160
    TableSource rands = read_table_source("rands");
    same(rands["default"][3], rands["base"][0]);  // SEED-SRC
    ASSERT_EQ(1u, rands["base"].size());
    EXPECT_EQ("SEED-SRC", rands["base"][0].names);
    TableSource kem = read_table_source("kem");
    EXPECT_EQ(kem["default"][1].dispatch, kem["default"][2].dispatch);  // X25519, X448
    TableSource keymgmt = read_table_source("keymgmt");
    // Two groups of three neighbouring rows, 13 to 15 and 16 to 18; the first of each is compared
    // with the two after it.
    for (int first : {13, 16})
        for (int k = 1; k < 3; ++k) EXPECT_EQ(keymgmt["default"][first].dispatch, keymgmt["default"][first + k].dispatch);
    // Property definitions: "fips=no" exactly on the SM2 encoders.
    TableSource encoders = read_table_source("encoders");
    // Compares two truth values, so it fails both for an SM2 row without the property and for
    // another row that has it.
    for (const TableRow &r : encoders["base"])
        EXPECT_EQ(r.names == "SM2", r.props.find("fips=no") != std::string::npos) << r.names << " " << r.props;
}

TEST_F(BuiltinProvidersTest, StartNeedsTheCoreLibraryContextFunction) {
    // A copy of the real core table with one function taken out, so a failing start can be put
    // down to that function alone.
    std::vector<VNR_DISPATCH> without;
    for (const VNR_DISPATCH *d = vnr_core_dispatch_table(); d->function_id; ++d)
        if (d->function_id != VNR_FUNC_CORE_GET_LIBCTX) without.push_back(*d);
    // The copy loop stops before the end marker, so it has to be added again.
    without.push_back({0, nullptr});
    const VNR_DISPATCH empty[] = {{0, nullptr}};
    // Only the address of this int serves as the core handle; nothing here reads it through that
    // type.
    int handle = 0;
    auto *h = reinterpret_cast<const VNR_CORE_HANDLE *>(&handle);
    for (VNR_provider_init_fn *init : {vnr_base_provider_init, vnr_default_provider_init}) {
        const VNR_DISPATCH *out = nullptr;
        // Set to something other than null beforehand, so the null checked after the failed start
        // shows that the provider cleared it. It is set again before the second try for the same
        // reason.
        void *provctx = &handle;
        EXPECT_EQ(0, init(h, without.data(), &out, &provctx));
        EXPECT_EQ(nullptr, provctx);
        provctx = &handle;
        EXPECT_EQ(0, init(h, empty, &out, &provctx));
        EXPECT_EQ(nullptr, provctx);
    }
    const VNR_DISPATCH *out = nullptr;
    void *provctx = nullptr;
    // The null provider starts even with an empty core table, because it keeps the handle itself
    // as its context.
    EXPECT_EQ(1, vnr_null_provider_init(h, empty, &out, &provctx));
    EXPECT_EQ(static_cast<void *>(&handle), provctx);
    ASSERT_NE(nullptr, out);
}

// Capability tests for the rows below: a row whose test gives 0 is left out of the exported table.
int yes() { return 1; }
int no() { return 0; }
const VNR_DISPATCH kNoFunctions[] = {{0, nullptr}};

// Checks the filling of an exported table on a small example first, then on the default provider's
// own ciphers.
TEST_F(BuiltinProvidersTest, ExportedCiphersAreFilledOnce) {
    const PROV_ALGORITHM_CAPABLE capable[] = {
        {{"A", "p", kNoFunctions, nullptr}, nullptr},
        {{"B", "p", kNoFunctions, nullptr}, no},
        {{"C", "p", kNoFunctions, "c"}, yes},
        {{nullptr, nullptr, nullptr, nullptr}, nullptr},
    };
    // Room for the three rows and an end marker. It starts out zeroed, so the first call finds it
    // unfilled.
    VNR_ALGORITHM out[4] = {};
    // A has no capability test and is always taken, B is refused by its test, and C moves up into
    // slot 1. The result has no gap, and slot 2 ends it.
    vnr_prov_cache_exported_algorithms(capable, out);
    EXPECT_STREQ("A", out[0].algorithm_names);
    EXPECT_STREQ("C", out[1].algorithm_names);
    EXPECT_STREQ("c", out[1].algorithm_description);
    EXPECT_EQ(nullptr, out[2].algorithm_names);
    const PROV_ALGORITHM_CAPABLE other[] = {{{"X", "p", kNoFunctions, nullptr}, nullptr},
                                            {{nullptr, nullptr, nullptr, nullptr}, nullptr}};
    vnr_prov_cache_exported_algorithms(other, out);
    EXPECT_STREQ("A", out[0].algorithm_names) << "a filled table is kept";

    // Two activations of the default provider in one opener answer from the
    // same exported table, without the stitched ciphers.
    VNR_LIB_CTX *second = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, second);
    VNR_PROVIDER *a = VNR_PROVIDER_load(libctx, "default");
    VNR_PROVIDER *b = VNR_PROVIDER_load(second, "default");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // The two activations have contexts of their own, yet the query below returns the very same
    // pointer. The exported table thus belongs to the opener and not to one activation.
    EXPECT_NE(VNR_PROVIDER_get_ctx(a), VNR_PROVIDER_get_ctx(b));
    int nc;
    const VNR_ALGORITHM *ta = VNR_PROVIDER_query_operation(a, 2, &nc);
    EXPECT_EQ(ta, VNR_PROVIDER_query_operation(b, 2, &nc));
    // The stitched ciphers are recognised by HMAC in their names; none of the rows offered may
    // carry it.
    for (const VNR_ALGORITHM *r = ta; r->algorithm_names; ++r)
        EXPECT_EQ(nullptr, std::strstr(r->algorithm_names, "HMAC")) << r->algorithm_names;
    // Both providers are unloaded before the second library context is freed, as b was loaded into
    // it.
    VNR_PROVIDER_unload(a);
    VNR_PROVIDER_unload(b);
    VNR_LIB_CTX_free(second);
}

// Serves as a function pointer that differs from the provider's own entropy function. Only its
// address matters for the conflict.
size_t fake_entropy(const VNR_CORE_HANDLE *, unsigned char **, int, size_t, size_t) { return 0; }

// Each opener keeps its own providers' state: a conflicting entropy function
// taken in one opener makes the default provider's start fail there only.
TEST_F(BuiltinProvidersTest, TwoOpenersKeepSeparateProviderContexts) {
    const VNR_DISPATCH conflicting[] = {{VNR_FUNC_GET_USER_ENTROPY, reinterpret_cast<void (*)(void)>(fake_entropy)},
                                        {0, nullptr}};
    // The slot has to be taken before the default provider is loaded, since the conflict shows up
    // during its start. The base provider, loaded next in the same opener, still starts.
    ASSERT_EQ(1, vnr_prov_seeding_from_dispatch(conflicting));
    ERR_clear_queue();
    EXPECT_EQ(nullptr, VNR_PROVIDER_load(libctx, "default"));
    ERR_clear_queue();
    VNR_PROVIDER *base_a = VNR_PROVIDER_load(libctx, "base");
    ASSERT_NE(nullptr, base_a);
    auto *ctx_a = static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(base_a));

    UnitOpener second;  // enters the second opener's area
    ASSERT_TRUE(second.ok());
    // A null library context means the default one of the area now entered, so this load goes to
    // the second opener and meets an empty entropy slot.
    VNR_PROVIDER *def_b = VNR_PROVIDER_load(nullptr, "default");
    ASSERT_NE(nullptr, def_b) << "the first opener's entropy slot is not the second's";
    VNR_PROVIDER *base_b = VNR_PROVIDER_load(nullptr, "base");
    ASSERT_NE(nullptr, base_b);
    auto *ctx_b = static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(base_b));
    EXPECT_NE(ctx_a, ctx_b);
    // The context may hold null for the default library context, so it is resolved before the
    // comparison. The first provider was loaded with an explicit context, which is compared
    // directly.
    EXPECT_EQ(VNR_LIB_CTX_get0_global_default(), vnr_lib_ctx_resolve(vnr_prov_ctx_get0_libctx(ctx_b)));
    EXPECT_EQ(libctx, vnr_prov_ctx_get0_libctx(ctx_a));
    EXPECT_NE(second.area(), opener->area());
    EXPECT_NE(fake_entropy, second.area()->prov.seeding.get_user_entropy.get());
    // The second opener's providers are unloaded while its area is still the entered one, and only
    // then is it closed.
    VNR_PROVIDER_unload(base_b);
    VNR_PROVIDER_unload(def_b);
    second.close();
    // Goes back into the first opener's area, where base_a was loaded. The guard has to stay alive
    // until the unload below is done.
    auto g = opener->enter();
    VNR_PROVIDER_unload(base_a);
}

}  // namespace

// The approved-digest look-ups: a digest fetched under any of its names maps
// to the identifier of its row.  The digests come from a small provider of
// this test that offers every digest row of the table source under all its
// names (so the mapping is checked whether or not a row's implementation
// has landed), and, for the rows that are implemented, from the built-in
// providers themselves.

#include "table_source.h"
#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "internal/core.h"
#include "internal/provider.h"
#include "prov/securitycheck.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Canonical name -> {approved identifier, identifier for RSA signing}.
struct Expected {
    // Zero stands for no identifier. The two differ for digests that are not approved but can
    // still be named in an RSA signature: MD5 has 0 and 4.
    int approved, rsa_sign;
};
// Keyed by the first name of a row. A new digest row needs an entry here: check() fails for a row
// without one, and the size comparison in EveryRowUnderEveryName catches an entry without a row.
const std::map<std::string, Expected> kExpected = {
    {"SHA1", {64, 64}},          {"SHA2-224", {675, 675}},       {"SHA2-256", {672, 672}},
    {"SHA2-256/192", {0, 0}},    {"SHA2-384", {673, 673}},       {"SHA2-512", {674, 674}},
    {"SHA2-512/224", {1094, 1094}}, {"SHA2-512/256", {1095, 1095}}, {"SHA3-224", {1096, 1096}},
    {"SHA3-256", {1097, 1097}},  {"SHA3-384", {1098, 1098}},     {"SHA3-512", {1099, 1099}},
    {"KECCAK-224", {0, 0}},      {"KECCAK-256", {0, 0}},         {"KECCAK-384", {0, 0}},
    {"KECCAK-512", {0, 0}},      {"KECCAK-KMAC-128", {0, 0}},    {"KECCAK-KMAC-256", {0, 0}},
    {"SHAKE-128", {0, 0}},       {"SHAKE-256", {0, 0}},          {"BLAKE2S-256", {0, 0}},
    {"BLAKE2B-512", {0, 0}},     {"SM3", {0, 1143}},             {"MD5", {0, 4}},
    {"MD5-SHA1", {0, 114}},      {"RIPEMD-160", {0, 117}},       {"NULL", {0, 0}},
    {"MD2", {0, 3}},             {"MD4", {0, 257}},              {"MDC2", {0, 95}},
    {"WHIRLPOOL", {0, 0}},
};

// Takes the part before the first colon, so "A:B" gives "A". Without a colon find returns npos,
// and substr then keeps the whole string.
std::string canonical(const std::string &names) { return names.substr(0, names.find(':')); }

// ---- the test's provider: every digest row, each a one-shot digest ----

int oneshot(void *, const unsigned char *, size_t, unsigned char *, size_t *outl, size_t) {
    *outl = 0;
    return 1;
}
// A request that does not ask for "size" still succeeds, since an absent key is no error. When it
// is asked for, the answer is a fixed 1.
int get_params(VNR_PARAM params[]) {
    VNR_PARAM *p = VNR_PARAM_find(params, "size");
    return p == nullptr || VNR_PARAM_set_size_t(p, 1);
}
// All stub rows share this one table, so only the names can tell two fetched digests apart in the
// look-ups under test.
const VNR_DISPATCH kStub[] = {
    {VNR_FUNC_DIGEST_DIGEST, reinterpret_cast<void (*)(void)>(oneshot)},
    {VNR_FUNC_DIGEST_GET_PARAMS, reinterpret_cast<void (*)(void)>(get_params)},
    {0, nullptr},
};

// The names of every digest row of the table source, each once.
const std::vector<std::string> &all_rows() {
    // Built on the first call and kept for the life of the program. stub_table() hands out
    // pointers into these strings, so they must neither move nor go away.
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> out;
        TableSource src = read_table_source("digests");
        for (const char *p : {"default", "legacy"})
            for (const TableRow &r : src[p]) {
                // The default and legacy sections can hold the same row, as with RIPEMD-160.
                // Comparing the full name list keeps one copy, so the provider does not offer it
                // twice and the count matches kExpected.
                bool seen = false;
                for (const std::string &o : out) seen = seen || o == r.names;
                if (!seen) out.push_back(r.names);
            }
        return out;
    }();
    return rows;
}

const VNR_ALGORITHM *stub_table() {
    // The vector is complete before its data pointer is first handed out and is not changed later,
    // so the pointer stays valid across queries and loads.
    static const std::vector<VNR_ALGORITHM> table = [] {
        std::vector<VNR_ALGORITHM> t;
        for (const std::string &names : all_rows()) t.push_back({names.c_str(), "provider=digeststub", kStub, nullptr});
        // The row with null names ends the table for whoever walks it; the array carries no
        // length.
        t.push_back({nullptr, nullptr, nullptr, nullptr});
        return t;
    }();
    return table.data();
}

const VNR_ALGORITHM *stub_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    // Operation 1 is the digests. For other operations the provider has no table and says so with
    // a null pointer.
    return op == 1 ? stub_table() : nullptr;
}
const VNR_DISPATCH kStubProvider[] = {
    {VNR_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(stub_query)},
    {0, nullptr},
};
// The context can be null because the stub functions ignore their context argument.
int stub_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kStubProvider;
    *provctx = nullptr;
    return 1;
}

// Adds the comparison shared by the stub and the built-in tests, so both are held to the same
// expectations.
class ApprovedDigestsTest : public LibCtxTest {
protected:
    // Checks one fetch: `md` fetched as `alias` of the row `names`.
    void check(const EVP_MD *md, const std::string &names, const std::string &alias) {
        SCOPED_TRACE(alias + " of " + names);
        // A fatal assertion returns from check() alone. The caller still goes on to its
        // EVP_MD_free and to the next name.
        ASSERT_NE(nullptr, md);
        auto e = kExpected.find(canonical(names));
        ASSERT_NE(kExpected.end(), e) << "a digest row without an expectation";
        EXPECT_EQ(e->second.approved, vnr_digest_get_approved_nid(md));
        EXPECT_EQ(e->second.rsa_sign, vnr_digest_rsa_sign_get_md_nid(md));
    }
};

// The provider has to be registered under its name before it can be loaded by that name. Every
// alias is then fetched on its own, because the look-ups must give the identifier of the row
// whichever name was used.
TEST_F(ApprovedDigestsTest, EveryRowUnderEveryName) {
    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(libctx, "digeststub", stub_init));
    VNR_PROVIDER *prov = VNR_PROVIDER_load(libctx, "digeststub");
    ASSERT_NE(nullptr, prov);
    EXPECT_EQ(kExpected.size(), all_rows().size()) << "every row of the table source has an expectation";
    for (const std::string &names : all_rows())
        for (const std::string &alias : split_on(names, ":")) {
            // The property query ties the fetch to the stub, so another provider with the same
            // digest cannot answer.
            EVP_MD *md = EVP_MD_fetch(libctx, alias.c_str(), "provider=digeststub");
            check(md, names, alias);
            EVP_MD_free(md);
        }
    EXPECT_EQ(1, VNR_PROVIDER_unload(prov));
}

// The rows whose implementations exist, fetched from the built-in providers.
TEST_F(ApprovedDigestsTest, TheBuiltinDigestsUnderEveryName) {
    VNR_PROVIDER *def = VNR_PROVIDER_load(libctx, "default");
    VNR_PROVIDER *leg = VNR_PROVIDER_load(libctx, "legacy");
    ASSERT_NE(nullptr, def);
    ASSERT_NE(nullptr, leg);
    TableSource src = read_table_source("digests");
    for (const char *p : {"default", "legacy"}) {
        // Naming the provider matters for a row that both offer, such as RIPEMD-160: each
        // implementation is fetched and checked separately.
        const std::string query = std::string("provider=") + p;
        for (const TableRow &r : src[p]) {
            // A pending row is not offered by the provider, so a fetch for it would find nothing.
            if (r.pending()) continue;
            for (const std::string &alias : split_on(r.names, ":")) {
                EVP_MD *md = EVP_MD_fetch(libctx, alias.c_str(), query.c_str());
                check(md, r.names, alias);
                EVP_MD_free(md);
            }
        }
    }
    EXPECT_EQ(1, VNR_PROVIDER_unload(leg));
    EXPECT_EQ(1, VNR_PROVIDER_unload(def));
}

// Covers the empty inputs: a null digest gives 0, and so does a search over zero rows.
TEST_F(ApprovedDigestsTest, NoDigestOrNoRowsGiveNothing) {
    EXPECT_EQ(0, vnr_digest_get_approved_nid(nullptr));
    EXPECT_EQ(0, vnr_digest_rsa_sign_get_md_nid(nullptr));
    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(libctx, "digeststub", stub_init));
    VNR_PROVIDER *prov = VNR_PROVIDER_load(libctx, "digeststub");
    ASSERT_NE(nullptr, prov);
    // Fetched as "SHA256" while the row below says "SHA2-256". The match therefore goes by the
    // names the digest answers to, not by the string used in the fetch.
    EVP_MD *md = EVP_MD_fetch(libctx, "SHA256", "provider=digeststub");
    ASSERT_NE(nullptr, md);
    const VNR_DIGEST_NID only[] = {{672, "SHA2-256"}};
    // The row would match, but a length of 0 keeps it from being looked at. The same call with
    // length 1 finds 672.
    EXPECT_EQ(0, vnr_digest_md_to_nid(md, only, 0));
    EXPECT_EQ(672, vnr_digest_md_to_nid(md, only, 1));
    EVP_MD_free(md);
    EXPECT_EQ(1, VNR_PROVIDER_unload(prov));
}

}  // namespace

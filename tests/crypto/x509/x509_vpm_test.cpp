// Verification parameters: the defaults of a new record, the flag rules,
// inheritance (each inheritance flag against set and unset fields, the
// fixed time kept or taken), the expected identity's length rules, the
// built-in named sets and the opener's table of added sets (replaced by
// name, searched first, kept apart between two openers), and the fixed
// time after January 2038, kept by the record and deciding a verification.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"
#include "dravik/x509v3err.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_vpm.h"
#include "chain_fixture.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "test_helpers.h"

namespace {

// Lets unique_ptr release a record through the library's own free function. unique_ptr calls it
// only for a non-null pointer, and a record given away with release() is not freed here.
struct param_free {
    void operator()(X509_VERIFY_PARAM *p) const { X509_VERIFY_PARAM_free(p); }
};
using param_ptr = std::unique_ptr<X509_VERIFY_PARAM, param_free>;

// Builds the record that the tests start from. Without a name the setter is not called at all, so
// the name field stays exactly as the constructor left it, which NewRecordDefaultsAndFlagRules
// relies on.
param_ptr make(const char *name = nullptr) {
    param_ptr p(X509_VERIFY_PARAM_new());
    if (p && name != nullptr) X509_VERIFY_PARAM_set1_name(p.get(), name);
    return p;
}

// Tests that add sets to the table may shadow a built-in name such as "default", so the fixture
// empties the table after each test as well as running the base class's teardown.
class VpmTest : public vnrtest::QueueCheckedTest {
protected:
    // The table is emptied before the base teardown, while whatever the base class set up is still
    // in place.
    void TearDown() override {
        X509_VERIFY_PARAM_table_cleanup();
        vnrtest::QueueCheckedTest::TearDown();
    }
    // The only entry, taken, against the library and reason expected.
    void expect_error(int lib, int reason) { EXPECT_EQ(vnr_err_pack(lib, reason), take_error()); }
};

// Takes ownership of s: the text is copied first, then the library's string is freed. A null
// becomes "(null)", because building a std::string from a null pointer is undefined; a failed
// conversion then shows up as an ordinary mismatch.
std::string take_text(char *s) {
    std::string r = s != nullptr ? s : "(null)";
    VNR_free(s);
    return r;
}

TEST_F(VpmTest, NewRecordDefaultsAndFlagRules) {
    param_ptr p = make();
    ASSERT_TRUE(p);
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_name(p.get()));
    // Depth and authentication level use -1 for "not set", while purpose and trust use 0.
    // Inheritance depends on these markers to tell a chosen value from an absent one.
    EXPECT_EQ(-1, X509_VERIFY_PARAM_get_depth(p.get()));
    EXPECT_EQ(-1, X509_VERIFY_PARAM_get_auth_level(p.get()));
    EXPECT_EQ(0, X509_VERIFY_PARAM_get_purpose(p.get()));
    EXPECT_EQ(0, p->trust);
    EXPECT_EQ(0u, X509_VERIFY_PARAM_get_flags(p.get()));
    EXPECT_EQ(0u, X509_VERIFY_PARAM_get_inh_flags(p.get()));

    // Each policy flag turns the policy check on; other flags do not.
    struct {
        // The wanted value is the whole flag word, so an extra bit fails too. The three policy
        // rows share 0x80, the policy check: the first sets 0x100 and expects 0x100 + 0x80 =
        // 0x180. The last two rows expect just the bits they set.
        unsigned long set, want;
    } cases[] = {
        {X509_V_FLAG_EXPLICIT_POLICY, 0x180},
        {X509_V_FLAG_INHIBIT_ANY, 0x280},
        {X509_V_FLAG_INHIBIT_MAP, 0x480},
        {X509_V_FLAG_CRL_CHECK | X509_V_FLAG_PARTIAL_CHAIN, 0x80004},
        {X509_V_FLAG_NO_CHECK_TIME, 0x200000},
    };
    for (const auto &c : cases) {
        param_ptr q = make();
        EXPECT_EQ(1, X509_VERIFY_PARAM_set_flags(q.get(), c.set));
        EXPECT_EQ(c.want, X509_VERIFY_PARAM_get_flags(q.get())) << std::hex << c.set;
        // Clears c.want rather than c.set, since the setter may have added the policy check bit:
        // clearing 0x100 from 0x180 would not name the remaining 0x80.
        X509_VERIFY_PARAM_clear_flags(q.get(), c.want);
        EXPECT_EQ(0u, X509_VERIFY_PARAM_get_flags(q.get()));
    }

    // A null name clears the field and says no copy exists.
    EXPECT_EQ(1, X509_VERIFY_PARAM_set1_name(p.get(), "mine"));
    EXPECT_STREQ("mine", X509_VERIFY_PARAM_get0_name(p.get()));
    // The 0 reports that no name is stored now. It is not a refusal, so no error entry is
    // expected, unlike the zero results checked with expect_error.
    EXPECT_EQ(0, X509_VERIFY_PARAM_set1_name(p.get(), nullptr));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_name(p.get()));
}

TEST_F(VpmTest, PurposeAndTrustGoThroughTheirTables) {
    param_ptr p = make();
    EXPECT_EQ(1, X509_VERIFY_PARAM_set_purpose(p.get(), 2));
    EXPECT_EQ(2, X509_VERIFY_PARAM_get_purpose(p.get()));
    // Purpose 0 is accepted and puts the field back to "not set"; trust, tested further down,
    // refuses the same value.
    EXPECT_EQ(1, X509_VERIFY_PARAM_set_purpose(p.get(), 0));
    EXPECT_EQ(0, X509_VERIFY_PARAM_get_purpose(p.get()));
    EXPECT_EQ(0, X509_VERIFY_PARAM_set_purpose(p.get(), 999));
    expect_error(ERR_LIB_X509V3, X509V3_R_INVALID_PURPOSE);
    // A refused purpose leaves the field alone, so this reads the 0 stored by the previous
    // successful call.
    EXPECT_EQ(0, X509_VERIFY_PARAM_get_purpose(p.get()));

    EXPECT_EQ(1, X509_VERIFY_PARAM_set_trust(p.get(), 3));
    EXPECT_EQ(3, p->trust);
    // Trust 0 (the default) cannot be set: it is what a new record has.
    for (int bad : {0, 999}) {
        // Trust 3 was stored before the loop and has to survive both refusals, which shows that
        // the value is checked before the field is written.
        EXPECT_EQ(0, X509_VERIFY_PARAM_set_trust(p.get(), bad));
        expect_error(ERR_LIB_X509, X509_R_INVALID_TRUST);
        EXPECT_EQ(3, p->trust);
    }
}

// The fixed time is 64 bits wide: a time after January 2038 comes back
// whole, and inheritance carries it (a 32-bit field wraps to 1904).
TEST_F(VpmTest, CheckTimeAfter2038) {
    // A signed 32-bit time ends at 2147483647, in January 2038. This value lies 61505153 seconds
    // beyond that, so it can't pass through such a field unchanged.
    const int64_t t2040 = 2208988800;  // 2040-01-01 00:00:00 UTC
    param_ptr p = make();
    X509_VERIFY_PARAM_set_time(p.get(), t2040);
    EXPECT_EQ(t2040, X509_VERIFY_PARAM_get_time(p.get()));
    // Setting the time also raises the flag that puts it to use. Comparing the whole word shows
    // that no other flag comes with it.
    EXPECT_EQ(static_cast<unsigned long>(X509_V_FLAG_USE_CHECK_TIME), X509_VERIFY_PARAM_get_flags(p.get()));
    param_ptr q = make();
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(q.get(), p.get()));
    EXPECT_EQ(t2040, X509_VERIFY_PARAM_get_time(q.get()));
    // The time alone would not be enough: the inheriting record needs the flag as well for the
    // fixed time to count.
    EXPECT_TRUE(X509_VERIFY_PARAM_get_flags(q.get()) & X509_V_FLAG_USE_CHECK_TIME);
}

// End to end: a store's fixed time after 2038 reaches the verification
// context and decides the validity check there (a chain valid from 2039 to
// 2041), on the 32-bit leg too.
TEST_F(VpmTest, ChainVerifiedAtACheckTimeIn2040) {
    namespace chain = vnrtest::chain;
    chain::Key root_key, leaf_key;
    // Root and leaf share one validity period, so a time outside it is wrong for the whole chain
    // and not just for one certificate.
    const chain::Spec root_spec{.subject = "Root", .not_before = "20390101000000Z", .not_after = "20410101000000Z",
                                .ca = 1};
    const chain::Spec leaf_spec{.subject = "Leaf", .issuer = "Root", .not_before = "20390101000000Z",
                                .not_after = "20410101000000Z"};
    chain::cert_ptr root = chain::make(root_spec, root_key.get());
    // The last argument is the issuer's key, so the leaf is signed with the root's key and chains
    // to it by both name and signature.
    chain::cert_ptr leaf = chain::make(leaf_spec, leaf_key.get(), root_key.get());
    ASSERT_TRUE(root && leaf);
    struct {
        // All three times lie past the 32-bit limit. If they wrapped to negative values, each
        // would fall before 1970 and read as not yet valid, so the 2040 and 2041 rows would fail.
        int64_t t;
        int want, error;
    } rows[] = {
        {2208988800, 1, X509_V_OK},                     // 2040-01-01
        {2253657600, 0, X509_V_ERR_CERT_HAS_EXPIRED},   // 2041-06-01
        {2158963200, 0, X509_V_ERR_CERT_NOT_YET_VALID}, // 2038-06-01
    };
    for (const auto &r : rows) {
        // Each row gets a new store and context, so neither the fixed time nor the error code of
        // one row can reach the next.
        X509_STORE *store = X509_STORE_new();
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ASSERT_TRUE(store && ctx);
        ASSERT_EQ(1, X509_STORE_add_cert(store, root.get()));
        // The time goes on the store before the context is initialised, because initialisation is
        // where the context takes over the store's parameters. The check after it confirms that
        // the value arrived there whole.
        X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), r.t);
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr));
        EXPECT_EQ(r.t, X509_VERIFY_PARAM_get_time(X509_STORE_CTX_get0_param(ctx)));
        EXPECT_EQ(r.want, X509_verify_cert(ctx)) << r.t;
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx)) << r.t;
        // The context goes before the store it was initialised with, so it does not outlive
        // something it may still refer to.
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
        // Rows that fail verification may leave error entries; they are dropped so that the next
        // row and the fixture's teardown start with an empty queue.
        ERR_clear_queue();
    }
}

// One row per inheritance case: the destination and source fields and the
// inheritance flags, and what the destination holds afterwards.
TEST_F(VpmTest, InheritanceRules) {
    // Each pair lists the destination before the source. Depth and purpose are tested together
    // because their "not set" markers differ, -1 and 0. With no flags, depth 5 against 100 stays
    // 5; with the default flag it becomes 100; with the default flag and a source of -1 it stays
    // 5; with overwrite even -1 is copied.
    struct row {
        const char *what;
        uint32_t dest_inh, src_inh;
        int dest_depth, src_depth;
        int dest_purpose, src_purpose;
        int want_depth, want_purpose;
    } rows[] = {
        {"unset takes set", 0, 0, -1, 5, 0, 2, 5, 2},
        {"set keeps its own", 0, 0, 5, 100, 1, 2, 5, 1},
        {"unset source leaves set", 0, 0, 5, -1, 1, 0, 5, 1},
        {"default in destination", X509_VP_FLAG_DEFAULT, 0, 5, 100, 1, 2, 100, 2},
        {"default in source", 0, X509_VP_FLAG_DEFAULT, 5, 100, 1, 2, 100, 2},
        {"default keeps over unset", X509_VP_FLAG_DEFAULT, 0, 5, -1, 1, 0, 5, 1},
        {"overwrite copies unset", 0, X509_VP_FLAG_OVERWRITE, 5, -1, 1, 0, -1, 0},
        {"locked copies nothing", X509_VP_FLAG_LOCKED, 0, -1, 5, 0, 2, -1, 0},
        {"locked in source", 0, X509_VP_FLAG_LOCKED, -1, 5, 0, 2, -1, 0},
    };
    for (const auto &r : rows) {
        param_ptr d = make(), s = make();
        // The flags of both records count: the default and locked cases appear once on each side
        // and expect the same result.
        X509_VERIFY_PARAM_set_inh_flags(d.get(), r.dest_inh);
        X509_VERIFY_PARAM_set_inh_flags(s.get(), r.src_inh);
        X509_VERIFY_PARAM_set_depth(d.get(), r.dest_depth);
        X509_VERIFY_PARAM_set_depth(s.get(), r.src_depth);
        // The purpose is written straight to the field, so the purpose table plays no part in what
        // these rows test.
        d->purpose = r.dest_purpose;
        s->purpose = r.src_purpose;
        // A locked record also returns 1: copying nothing is a success, and a caller can't tell
        // from the result whether anything changed.
        ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(d.get(), s.get())) << r.what;
        EXPECT_EQ(r.want_depth, X509_VERIFY_PARAM_get_depth(d.get())) << r.what;
        EXPECT_EQ(r.want_purpose, X509_VERIFY_PARAM_get_purpose(d.get())) << r.what;
    }

    // A store's depth 5 survives a later inheritance from "default" (100)
    // unless the overwrite-style merge asks for the set value.
    param_ptr ctx = make(), store = make();
    X509_VERIFY_PARAM_set_depth(store.get(), 5);
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(ctx.get(), store.get()));
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(ctx.get(), X509_VERIFY_PARAM_lookup("default")));
    EXPECT_EQ(5, X509_VERIFY_PARAM_get_depth(ctx.get()));
    // Flags are merged even where the depth is kept, so the trusted-first flag of "default"
    // arrives although its depth of 100 does not.
    EXPECT_EQ(static_cast<unsigned long>(X509_V_FLAG_TRUSTED_FIRST), X509_VERIFY_PARAM_get_flags(ctx.get()));
    // set1 behaves as if the default inheritance flag were on for this one call: the source's set
    // depth, 100, replaces the destination's 5.
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1(ctx.get(), X509_VERIFY_PARAM_lookup("default")));
    EXPECT_EQ(100, X509_VERIFY_PARAM_get_depth(ctx.get()));
    EXPECT_EQ(0u, X509_VERIFY_PARAM_get_inh_flags(ctx.get())) << "set1 restores the inheritance flags";

    // "once" acts for one inheritance: the destination's flags are cleared.
    param_ptr once = make(), src = make();
    // The lock blocks the first inheritance, so the depth stays -1. "Once" then clears both flags,
    // itself included, and the second call copies depth 7.
    X509_VERIFY_PARAM_set_inh_flags(once.get(), X509_VP_FLAG_ONCE | X509_VP_FLAG_LOCKED);
    X509_VERIFY_PARAM_set_depth(src.get(), 7);
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(once.get(), src.get()));
    EXPECT_EQ(-1, X509_VERIFY_PARAM_get_depth(once.get()));
    EXPECT_EQ(0u, X509_VERIFY_PARAM_get_inh_flags(once.get()));
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(once.get(), src.get()));
    EXPECT_EQ(7, X509_VERIFY_PARAM_get_depth(once.get()));

    // Reset clears the destination's flags before the source's come in.
    param_ptr reset = make(), flagged = make();
    // Without the reset flag the two words would be merged and the result would hold both the CRL
    // check and the strict flag.
    X509_VERIFY_PARAM_set_flags(reset.get(), X509_V_FLAG_CRL_CHECK);
    X509_VERIFY_PARAM_set_flags(flagged.get(), X509_V_FLAG_X509_STRICT);
    X509_VERIFY_PARAM_set_inh_flags(reset.get(), X509_VP_FLAG_RESET_FLAGS);
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(reset.get(), flagged.get()));
    EXPECT_EQ(static_cast<unsigned long>(X509_V_FLAG_X509_STRICT), X509_VERIFY_PARAM_get_flags(reset.get()));

    // A null source for inherit means there is nothing to copy and succeeds. A null destination
    // for set1 is an error and queues an entry.
    EXPECT_EQ(1, X509_VERIFY_PARAM_inherit(reset.get(), nullptr));
    EXPECT_EQ(0, X509_VERIFY_PARAM_set1(nullptr, flagged.get()));
    expect_error(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
}

// A destination with its own fixed time keeps it unless every field is
// overwritten; one without takes the source's time and flag.
TEST_F(VpmTest, InheritanceOfTheFixedTime) {
    // The default flag acts differently here than on depth: in InheritanceRules it replaces a set
    // 5 with 100, but a destination that has its own time of 1000 keeps it. Only the overwrite row
    // gives it 2000.
    struct {
        bool dest_has_time;
        uint32_t inh;
        int64_t want;
        bool want_flag;
    } rows[] = {
        {false, 0, 2000, true},
        {true, 0, 1000, true},
        {true, X509_VP_FLAG_DEFAULT, 1000, true},
        {true, X509_VP_FLAG_OVERWRITE, 2000, true},
    };
    for (const auto &r : rows) {
        param_ptr d = make(), s = make();
        // Setting the time raises the use flag too, so a row that skips this call starts with
        // neither a time nor the flag.
        if (r.dest_has_time) X509_VERIFY_PARAM_set_time(d.get(), 1000);
        X509_VERIFY_PARAM_set_time(s.get(), 2000);
        X509_VERIFY_PARAM_set_inh_flags(d.get(), r.inh);
        ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(d.get(), s.get()));
        EXPECT_EQ(r.want, X509_VERIFY_PARAM_get_time(d.get())) << r.dest_has_time << " " << r.inh;
        EXPECT_EQ(r.want_flag, (X509_VERIFY_PARAM_get_flags(d.get()) & X509_V_FLAG_USE_CHECK_TIME) != 0);
    }
    // A source without a fixed time clears the destination's unset one.
    param_ptr d = make(), s = make();
    // The source carries a flag but no fixed time. Comparing the whole word shows that the use
    // flag isn't raised along with the CRL check.
    X509_VERIFY_PARAM_set_flags(s.get(), X509_V_FLAG_CRL_CHECK);
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(d.get(), s.get()));
    EXPECT_EQ(static_cast<unsigned long>(X509_V_FLAG_CRL_CHECK), X509_VERIFY_PARAM_get_flags(d.get()));
}

// Identity fields are deep-copied by inheritance; the peer name and the
// set's name never are.
TEST_F(VpmTest, InheritanceCopiesTheIdentity) {
    param_ptr s = make("src"), d = make();
    // A length of 0 means the name runs up to its terminator.
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_host(s.get(), "a.example", 0));
    ASSERT_EQ(1, X509_VERIFY_PARAM_add1_host(s.get(), "b.example", 0));
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_email(s.get(), "u@example", 0));
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_ip_asc(s.get(), "192.0.2.1"));
    X509_VERIFY_PARAM_set_hostflags(s.get(), 0x4);
    // add0 hands the object over to the record, so the test does not free it. The 1 makes
    // OBJ_txt2obj accept the dotted form only, not a registered name.
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_policy(s.get(), OBJ_txt2obj("1.2.3.4", 1)));
    // The string comes from the library's allocator because the record owns its peer name and
    // frees it.
    s->peername = VNR_strdup("matched");
    ASSERT_EQ(1, X509_VERIFY_PARAM_inherit(d.get(), s.get()));
    // The source is freed before anything is read from the destination. A field that shared its
    // memory with the source would now point at freed storage.
    s.reset();
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_name(d.get()));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_peername(d.get()));
    EXPECT_STREQ("a.example", X509_VERIFY_PARAM_get0_host(d.get(), 0));
    EXPECT_STREQ("b.example", X509_VERIFY_PARAM_get0_host(d.get(), 1));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_host(d.get(), 2));
    EXPECT_STREQ("u@example", X509_VERIFY_PARAM_get0_email(d.get()));
    // The stored length counts the nine characters of "u@example" and leaves out the terminator.
    EXPECT_EQ(9u, d->emaillen);
    EXPECT_EQ("192.0.2.1", take_text(int_X509_VERIFY_PARAM_get0_ip(d.get())));
    EXPECT_EQ(0x4u, X509_VERIFY_PARAM_get_hostflags(d.get()));
    ASSERT_EQ(1, VELNOR_sk_count(d->policies));
    // Adding one policy raises no flag on the source, as the Policies test shows, so this bit
    // comes from inheriting the list itself.
    EXPECT_TRUE(X509_VERIFY_PARAM_get_flags(d.get()) & X509_V_FLAG_POLICY_CHECK);

    // The peer name moves: the source's is taken and cleared.
    param_ptr from = make();
    from->peername = VNR_strdup("x.example");
    X509_VERIFY_PARAM_move_peername(d.get(), from.get());
    EXPECT_STREQ("x.example", X509_VERIFY_PARAM_get0_peername(d.get()));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_peername(from.get()));
    // With no source there is no name to take, and the destination's old one is dropped rather
    // than kept.
    X509_VERIFY_PARAM_move_peername(d.get(), nullptr);
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_peername(d.get()));
}

TEST_F(VpmTest, HostLengthRules) {
    struct {
        const char *name;
        // Length 0 means "use the terminator"; any other length counts bytes. In the second row
        // "example" has 7 bytes and the eighth is the written NUL, which is dropped. In the third
        // the NUL is at index 3, inside the counted 8, so the name is refused.
        size_t len;
        int want;
        const char *stored;  // null: no host
    } rows[] = {
        {"example", 0, 1, "example"},
        {"example\0", 8, 1, "example"},  // a counted terminator is dropped
        {"exa\0mple", 8, 0, nullptr},    // an embedded NUL is refused
        {"\0", 1, 0, nullptr},           // a lone NUL too
        {"examplezzz", 7, 1, "example"}, // only the counted bytes
        {nullptr, 0, 1, nullptr},        // replacing with nothing clears
    };
    for (const auto &r : rows) {
        param_ptr p = make();
        // An old host is stored first so that the three outcomes can be told apart: replaced, kept
        // after a refusal, or cleared.
        ASSERT_EQ(1, X509_VERIFY_PARAM_set1_host(p.get(), "old.example", 0));
        EXPECT_EQ(r.want, X509_VERIFY_PARAM_set1_host(p.get(), r.name, r.len)) << r.len;
        if (r.want == 0) {
            expect_error(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT);
            EXPECT_STREQ("old.example", X509_VERIFY_PARAM_get0_host(p.get(), 0)) << "refusal changes nothing";
        } else if (r.stored == nullptr) {
            // Clearing removes the list itself, not just its entries, so a null pointer is the one
            // sign of "no host expected".
            EXPECT_EQ(nullptr, p->hosts);
        } else {
            EXPECT_STREQ(r.stored, X509_VERIFY_PARAM_get0_host(p.get(), 0));
            // No second entry exists, so set1 has replaced the old host instead of adding to it.
            EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_host(p.get(), 1));
        }
    }
    // Adding nothing keeps the list; adding appends.
    param_ptr p = make();
    EXPECT_EQ(1, X509_VERIFY_PARAM_add1_host(p.get(), "", 0));
    EXPECT_EQ(nullptr, p->hosts) << "the list is never empty";
    EXPECT_EQ(1, X509_VERIFY_PARAM_add1_host(p.get(), "a", 0));
    EXPECT_EQ(1, X509_VERIFY_PARAM_add1_host(p.get(), nullptr, 0));
    // The null name was accepted but not stored, so "a" is still the single entry.
    EXPECT_EQ(1, VELNOR_sk_count(p->hosts));
}

TEST_F(VpmTest, EmailAndIpAddress) {
    param_ptr p = make();
    // The address is 16 bytes long, so the two trailing letters are left out. The copy still gets
    // a terminator, as the next check reads it as a C string.
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_email(p.get(), "user@example.comXX", 16));
    EXPECT_STREQ("user@example.com", X509_VERIFY_PARAM_get0_email(p.get()));
    EXPECT_EQ(16u, p->emaillen);
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_email(p.get(), nullptr, 0));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_email(p.get()));
    EXPECT_EQ(0u, p->emaillen);

    // The fifth byte is there so that the call with length 5 stays inside the array. That length
    // is refused because an address has 4 or 16 bytes.
    const unsigned char v4[5] = {192, 0, 2, 1, 9};
    EXPECT_EQ(0, X509_VERIFY_PARAM_set1_ip(p.get(), v4, 5));
    expect_error(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT);
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_ip(p.get(), v4, 4));
    EXPECT_EQ(4u, p->iplen);

    struct {
        const char *text;
        int want;
        size_t len;
        // IPv6 text comes back with every group written out and in capitals.
        // "2001:db8::ff00:42:8329" names five groups, so the double colon stands for three zero
        // groups.
        const char *back;
    } rows[] = {
        {"::1", 1, 16, "0:0:0:0:0:0:0:1"},
        {"2001:db8::ff00:42:8329", 1, 16, "2001:DB8:0:0:0:FF00:42:8329"},
        {"10.1.2.3", 1, 4, "10.1.2.3"},
        {"10.1.2", 0, 4, "192.0.2.1"},  // refused: the old address stays
        {"::g", 0, 4, "192.0.2.1"},
        {nullptr, 0, 4, "192.0.2.1"},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(1, X509_VERIFY_PARAM_set1_ip(p.get(), v4, 4));
        EXPECT_EQ(r.want, X509_VERIFY_PARAM_set1_ip_asc(p.get(), r.text)) << (r.text ? r.text : "null");
        // Null text is reported as a missing argument, while text that can't be parsed is reported
        // as an invalid one.
        if (r.want == 0)
            expect_error(ERR_LIB_X509, r.text ? ERR_R_PASSED_INVALID_ARGUMENT : ERR_R_PASSED_NULL_PARAMETER);
        EXPECT_EQ(r.len, p->iplen);
        EXPECT_EQ(r.back, take_text(int_X509_VERIFY_PARAM_get0_ip(p.get())));
    }

    // A length of 0 clears the address; the text form then has nothing.
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_ip(p.get(), v4, 0));
    EXPECT_EQ(0u, p->iplen);
    EXPECT_EQ(nullptr, int_X509_VERIFY_PARAM_get0_ip(p.get()));
    expect_error(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
    // A missing record gives the same result and reason as a record without an address.
    EXPECT_EQ(nullptr, int_X509_VERIFY_PARAM_get0_ip(nullptr));
    expect_error(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
}

TEST_F(VpmTest, Policies) {
    param_ptr p = make();
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_policy(p.get(), OBJ_txt2obj("1.2.3", 1)));
    EXPECT_EQ(0u, X509_VERIFY_PARAM_get_flags(p.get())) << "adding one policy sets no flag";

    VELNOR_SK *list = VELNOR_sk_create_empty();
    ASSERT_TRUE(list);
    VELNOR_sk_append(list, OBJ_txt2obj("2.5.29.32.0", 1));
    VELNOR_sk_append(list, OBJ_txt2obj("1.3.6.1.4.1.1", 1));
    // set1 copies the list and its objects, so the caller still owns its own and destroys them on
    // the next line, before the record's copy is read.
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_policies(p.get(), list));
    VELNOR_sk_destroy_all(list, [](void *o) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(o)); });
    // Two entries, not three: the policy added at the start was replaced along with the old list.
    ASSERT_EQ(2, VELNOR_sk_count(p->policies));
    char buf[32];
    OBJ_obj2text(buf, sizeof buf, static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(p->policies, 1)), 1);
    EXPECT_STREQ("1.3.6.1.4.1.1", buf);
    EXPECT_EQ(static_cast<unsigned long>(X509_V_FLAG_POLICY_CHECK), X509_VERIFY_PARAM_get_flags(p.get()));

    param_ptr q = make();
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_policy(q.get(), OBJ_txt2obj("1.2.3", 1)));
    EXPECT_EQ(1, X509_VERIFY_PARAM_set1_policies(q.get(), nullptr));
    EXPECT_EQ(nullptr, q->policies);
    EXPECT_EQ(0u, X509_VERIFY_PARAM_get_flags(q.get())) << "a null list clears without the policy flag";

    // The record is checked before the list: a null list is a valid way to clear, but there has to
    // be a record to clear.
    EXPECT_EQ(0, X509_VERIFY_PARAM_set1_policies(nullptr, nullptr));
    expect_error(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
}

// A record's own lists handed back to it (or the record itself as the
// source) are copied before the old ones are freed.
TEST_F(VpmTest, OwnFieldsHandedBack) {
    param_ptr p = make();
    ASSERT_EQ(1, X509_VERIFY_PARAM_set1_host(p.get(), "a.example", 0));
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_policy(p.get(), OBJ_txt2obj("1.2.3", 1)));
    p->peername = VNR_strdup("a.example");

    // The name passed in belongs to the list that this call replaces. Freeing the old list first
    // would leave the call copying from freed memory.
    EXPECT_EQ(1, X509_VERIFY_PARAM_set1_host(p.get(), X509_VERIFY_PARAM_get0_host(p.get(), 0), 0));
    EXPECT_STREQ("a.example", X509_VERIFY_PARAM_get0_host(p.get(), 0));
    EXPECT_EQ(1, X509_VERIFY_PARAM_set1_policies(p.get(), p->policies));
    ASSERT_EQ(1, VELNOR_sk_count(p->policies));
    // With overwrite on, fields that are already set are copied as well. Without it the record
    // would keep its own values and the self-copy would hardly be exercised.
    X509_VERIFY_PARAM_set_inh_flags(p.get(), X509_VP_FLAG_OVERWRITE);
    EXPECT_EQ(1, X509_VERIFY_PARAM_set1(p.get(), p.get()));
    EXPECT_STREQ("a.example", X509_VERIFY_PARAM_get0_host(p.get(), 0));
    EXPECT_EQ(1, VELNOR_sk_count(p->policies));
    // A plain move would free or take the name and then clear the source, which is the same record
    // here, and so lose it. The name has to survive.
    X509_VERIFY_PARAM_move_peername(p.get(), p.get());
    EXPECT_STREQ("a.example", X509_VERIFY_PARAM_get0_peername(p.get()));
}

TEST_F(VpmTest, BuiltinNamedSets) {
    // The rows stand in id order, which is also alphabetical, and the loop uses the index as the
    // id. A depth of -1 leaves that field unset, so inheriting such a set does not change a depth
    // chosen elsewhere.
    struct {
        const char *name;
        unsigned long flags;
        int purpose, trust, depth;
    } rows[] = {
        {"code_sign", 0, 10, 5, -1},  {"default", 0x8000, 0, 0, 100}, {"pkcs7", 0, 4, 4, -1},
        {"smime_sign", 0, 4, 4, -1},  {"ssl_client", 0, 1, 2, -1},    {"ssl_server", 0, 2, 3, -1},
    };
    ASSERT_EQ(6, X509_VERIFY_PARAM_get_count());
    for (int id = 0; id < 6; id++) {
        const auto &r = rows[id];
        const X509_VERIFY_PARAM *byid = X509_VERIFY_PARAM_get0(id);
        ASSERT_NE(nullptr, byid);
        // Lookup by name and by id return the same pointer, so both hand out the table's own entry
        // and the caller must not free it.
        EXPECT_EQ(byid, X509_VERIFY_PARAM_lookup(r.name));
        EXPECT_STREQ(r.name, X509_VERIFY_PARAM_get0_name(byid));
        EXPECT_EQ(r.flags, X509_VERIFY_PARAM_get_flags(byid)) << r.name;
        EXPECT_EQ(r.purpose, X509_VERIFY_PARAM_get_purpose(byid)) << r.name;
        EXPECT_EQ(r.trust, byid->trust) << r.name;
        EXPECT_EQ(r.depth, X509_VERIFY_PARAM_get_depth(byid)) << r.name;
        EXPECT_EQ(-1, X509_VERIFY_PARAM_get_auth_level(byid));
        EXPECT_EQ(0, X509_VERIFY_PARAM_get_time(byid));
    }
    // The misses cover an empty name, a different case, a name one letter short, one letter long,
    // and names that sort after the last entry and before the first.
    for (const char *miss : {"", "Default", "defaul", "defaults", "zzz", "a"})
        EXPECT_EQ(nullptr, X509_VERIFY_PARAM_lookup(miss)) << miss;
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_lookup(nullptr));
    // Ids run from 0 to 5 here; one past the end and a negative one both give null without an
    // error entry.
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0(6));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0(-1));
}

TEST_F(VpmTest, AddedSetsAreSearchedFirstAndReplacedByName) {
    // Kept for comparison: the added set hides the built-in one by name, but the entry itself must
    // stay unchanged.
    const X509_VERIFY_PARAM *builtin_default = X509_VERIFY_PARAM_lookup("default");
    param_ptr mine = make("default");
    X509_VERIFY_PARAM_set_depth(mine.get(), 3);
    // The plain pointer is saved because release() gives the record to the table. It may be used
    // only until a set of the same name replaces it.
    X509_VERIFY_PARAM *first = mine.get();
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_table(mine.release()));
    EXPECT_EQ(first, X509_VERIFY_PARAM_lookup("default"));
    // The count includes both sets named "default", the six built-in ones plus the added one,
    // although a lookup finds just the added one.
    EXPECT_EQ(7, X509_VERIFY_PARAM_get_count());

    // The same name again replaces (and frees) the first.
    param_ptr second = make("default");
    X509_VERIFY_PARAM_set_depth(second.get(), 4);
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_table(second.release()));
    EXPECT_EQ(7, X509_VERIFY_PARAM_get_count());
    // The replacement is recognised by its depth of 4, since the first record has been freed and
    // its pointer can no longer be relied on.
    EXPECT_EQ(4, X509_VERIFY_PARAM_get_depth(X509_VERIFY_PARAM_lookup("default")));

    param_ptr other = make("aaa");
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_table(other.release()));
    EXPECT_EQ(8, X509_VERIFY_PARAM_get_count());
    EXPECT_STREQ("aaa", X509_VERIFY_PARAM_get0_name(X509_VERIFY_PARAM_lookup("aaa")));
    // Ids 6 and 7 are the added sets, in the table's order; the built-in
    // ones stay reachable by id.
    EXPECT_EQ(builtin_default, X509_VERIFY_PARAM_get0(1));
    // "aaa" was added last but takes id 6, ahead of "default", so the added sets are ordered by
    // name. An id from 6 up can therefore change when another set is added.
    std::string added = std::string(X509_VERIFY_PARAM_get0_name(X509_VERIFY_PARAM_get0(6))) + "," +
                        X509_VERIFY_PARAM_get0_name(X509_VERIFY_PARAM_get0(7));
    EXPECT_EQ("aaa,default", added);
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0(8));

    X509_VERIFY_PARAM_table_cleanup();
    EXPECT_EQ(6, X509_VERIFY_PARAM_get_count());
    // With the added set gone, the name leads to the same built-in entry as at the start.
    EXPECT_EQ(builtin_default, X509_VERIFY_PARAM_lookup("default"));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_lookup("aaa"));
}

TEST_F(VpmTest, TwoOpenersKeepSeparateAddedSets) {
    param_ptr mine = make("mine");
    ASSERT_EQ(1, X509_VERIFY_PARAM_add0_table(mine.release()));
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        // While this guard lives, calls work on the second opener's table. It is declared after
        // the opener, so it is destroyed first and the first opener is current again before the
        // second one closes.
        auto g = second.enter();
        EXPECT_EQ(nullptr, X509_VERIFY_PARAM_lookup("mine"));
        EXPECT_EQ(6, X509_VERIFY_PARAM_get_count());
        param_ptr theirs = make("theirs");
        ASSERT_EQ(1, X509_VERIFY_PARAM_add0_table(theirs.release()));
        EXPECT_NE(nullptr, X509_VERIFY_PARAM_lookup("theirs"));
        // The second opener's set goes with its close.
    }
    // Back under the first opener, its own set is still there: closing the second one freed
    // "theirs" and left this table alone, so the count is 6 + 1 = 7.
    EXPECT_NE(nullptr, X509_VERIFY_PARAM_lookup("mine"));
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_lookup("theirs"));
    EXPECT_EQ(7, X509_VERIFY_PARAM_get_count());
}

}  // namespace

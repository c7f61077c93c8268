// The policy tree (RFC 5280 6.1) over chains made and signed here: the
// verdict, the explicit-policy result and the authority- and
// user-constrained policy sets of X509_policy_check for the cases that
// decide its rules (anchor alone, repeated policies and anyPolicy, mappings
// to and from anyPolicy, the constraints at 0 and 1, the node limit, user
// sets with and without anyPolicy), the same verdicts through
// X509_verify_cert, and eight tasks verifying chains that share one
// intermediate whose policy cache none has built yet (also run under
// ThreadSanitizer, label tsan).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509v3_cache.h"
#include "dravik/x509v3_policy.h"
#include "internal/pcy_tree.h"
#include "internal/x509.h"
#include "policy_chain.h"
#include "test_helpers.h"

namespace {

using namespace vnrtest::policy;
using vnrtest::chain::Key;

std::string P(int i) { return "1.2.3." + std::to_string(i); }
std::string Q(int i) { return "1.2.4." + std::to_string(i); }

Exts pol(const std::vector<std::string> &ids) { return Exts{.policies = cert_policies(ids)}; }

constexpr unsigned kExplicit = 0x100;

std::string text_of(const ASN1_OBJECT *o) {
    char buf[80];
    OBJ_obj2text(buf, sizeof(buf), o, 1);
    return buf;
}

std::vector<std::string> policies_of(VELNOR_SK *nodes) {
    std::vector<std::string> out;
    for (int i = 0; i < VELNOR_sk_count(nodes); i++)
        out.push_back(text_of(X509_policy_node_get0_policy(static_cast<X509_POLICY_NODE *>(VELNOR_sk_get(nodes, i)))));
    std::sort(out.begin(), out.end());
    return out;
}

struct Outcome {
    int ret = 99, explicit_policy = -1;
    bool tree = false;
    std::vector<std::string> auth, user;
};

VELNOR_SK *oids_of(const std::vector<std::string> &ids) {
    if (ids.empty()) return nullptr;
    VELNOR_SK *sk = VELNOR_sk_create_empty();
    for (const std::string &id : ids) VELNOR_sk_append(sk, OBJ_txt2obj(id.c_str(), 1));
    return sk;
}

void free_oid(void *o) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(o)); }

Outcome check(const Chain &c, unsigned flags, const std::vector<std::string> &initial) {
    Outcome o;
    VELNOR_SK *certs = vnrtest::chain::stack_of(c.leaf_first());
    VELNOR_SK *oids = oids_of(initial);
    X509_POLICY_TREE *tree = nullptr;
    o.ret = X509_policy_check(&tree, &o.explicit_policy, certs, oids, flags);
    o.tree = tree != nullptr;
    if (tree != nullptr) {
        o.auth = policies_of(X509_policy_tree_get0_policies(tree));
        o.user = policies_of(X509_policy_tree_get0_user_policies(tree));
    }
    X509_policy_tree_free(tree);
    VELNOR_sk_destroy_all(oids, free_oid);
    VELNOR_sk_destroy(certs);
    return o;
}

class PolicyTree : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        vnrtest::QueueCheckedTest::SetUp();
        keys.resize(5);
    }
    void TearDown() override {
        keys.clear();
        vnrtest::QueueCheckedTest::TearDown();
    }
    std::vector<Key> keys;
    // The chain signed with the fixture's keys, one per certificate.
    Chain chain_of(const std::vector<Link> &links) const {
        std::vector<EVP_PKEY *> k;
        for (size_t i = 0; i < links.size() && i < keys.size(); i++) k.push_back(keys[i].get());
        return make_chain(links, k);
    }
};

struct Row {
    const char *name;
    std::vector<Link> links;  // root first
    unsigned flags;
    std::vector<std::string> initial;
    int ret;
    int explicit_policy;
    bool tree;
    std::vector<std::string> auth, user;
    int invalid_at = -1;  // the certificate (root first) marked EXFLAG_INVALID_POLICY
};

// Mappings from every P(i) to every Q(j), i, j in 1..n, and the
// certificates that multiply the tree's nodes by them.
std::vector<Link> fan_out(int n) {
    std::vector<std::string> ps, qs;
    std::vector<std::pair<std::string, std::string>> maps;
    for (int i = 1; i <= n; i++) {
        ps.push_back(P(i));
        qs.push_back(Q(i));
    }
    for (const std::string &p : ps)
        for (const std::string &q : qs) maps.emplace_back(p, q);
    Exts first = pol(ps);
    first.mappings = policy_mappings(maps);
    return {{}, {first}, {pol(qs)}, {pol({Q(1)})}};
}

std::vector<std::string> first_ps(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; i++) out.push_back(P(i));
    std::sort(out.begin(), out.end());
    return out;
}

Exts with(Exts e, bytes Exts::*field, bytes value) {
    e.*field = std::move(value);
    return e;
}

TEST_F(PolicyTree, CasesOfTheRules) {
    const std::string any = kAny;
    const Exts none{};
    const std::vector<Row> rows = {
        {"anchor alone, explicit policy required", {{}}, kExplicit, {}, 1, 0, false, {}, {}},
        {"one policy down the chain", {{}, {pol({P(1)})}, {pol({P(1)})}}, 0, {any}, 1, 0, true, {P(1)}, {P(1)}},
        {"a policy twice", {{}, {pol({P(1), P(1)})}, {pol({P(1)})}}, 0, {any}, -1, 0, false, {}, {}, 1},
        {"anyPolicy twice", {{}, {pol({any, any})}, {pol({P(1)})}}, 0, {any}, -1, 0, false, {}, {}, 1},
        {"a mapping to anyPolicy",
         {{}, {with(pol({P(1)}), &Exts::mappings, policy_mappings({{P(1), any}}))}, {pol({P(1)})}},
         0, {any}, -1, 0, false, {}, {}, 1},
        {"a mapping from anyPolicy",
         {{}, {with(pol({any}), &Exts::mappings, policy_mappings({{any, P(1)}}))}, {pol({P(1)})}},
         0, {any}, -1, 0, false, {}, {}, 1},
        {"policyConstraints with neither field",
         {{}, {with(pol({P(1)}), &Exts::constraints, policy_constraints(kAbsent, kAbsent))}, {pol({P(1)})}},
         0, {any}, -1, 0, false, {}, {}, 1},
        {"a negative requireExplicitPolicy",
         {{}, {pol({P(1)})}, {with(pol({P(1)}), &Exts::constraints, policy_constraints(-2, kAbsent))}},
         0, {any}, -1, 0, false, {}, {}, 2},
        {"an intermediate without policies", {{}, {none}, {pol({P(1)})}}, 0, {any}, 1, 0, false, {}, {}},
        {"an intermediate without policies, explicit policy required", {{}, {none}, {pol({P(1)})}}, kExplicit,
         {any}, -2, 1, false, {}, {}},
        {"explicit policy required without an initial set", {{}, {pol({P(1)})}, {pol({P(1)})}}, kExplicit, {}, -2,
         1, true, {P(1)}, {}},
        {"explicit policy required, initial set met", {{}, {pol({P(1)})}, {pol({P(1)})}}, kExplicit, {P(1)}, 1, 1,
         true, {P(1)}, {P(1)}},
        {"requireExplicitPolicy 0 above a leaf without policies",
         {{}, {with(pol({P(1)}), &Exts::constraints, policy_constraints(0, kAbsent))}, {none}}, 0, {any}, -2, 1,
         false, {}, {}},
        {"requireExplicitPolicy 1 counts the leaf",
         {{}, {with(pol({P(1)}), &Exts::constraints, policy_constraints(1, kAbsent))}, {pol({P(2)})}}, 0, {any},
         -2, 1, false, {}, {}},
        {"a mapping followed", {{}, {with(pol({P(1)}), &Exts::mappings, policy_mappings({{P(1), P(2)}}))},
                                {pol({P(2)})}},
         0, {P(1)}, 1, 0, true, {P(1)}, {P(1)}},
        {"a mapping of a policy the issuer covers by anyPolicy",
         {{}, {with(pol({any}), &Exts::mappings, policy_mappings({{P(5), P(6)}}))}, {pol({P(6)})}}, 0, {any}, 1,
         0, true, {P(5)}, {P(5)}},
        {"inhibitAnyPolicy 0", {{}, {with(pol({any}), &Exts::inhibit, inhibit_any(0))}, {pol({any})}, {pol({P(1)})}},
         0, {any}, 1, 0, false, {}, {}},
        {"inhibitAnyPolicy 0, explicit policy required",
         {{}, {with(pol({any}), &Exts::inhibit, inhibit_any(0))}, {pol({any})}, {pol({P(1)})}}, kExplicit, {any},
         -2, 1, false, {}, {}},
        {"inhibitAnyPolicy 0 before a self-issued intermediate",
         {{}, {with(pol({any}), &Exts::inhibit, inhibit_any(0))}, {pol({any}), true}, {pol({P(1)})}}, 0, {any}, 1,
         0, true, {P(1)}, {P(1)}},
        {"inhibitAnyPolicy 1", {{}, {with(pol({any}), &Exts::inhibit, inhibit_any(1))}, {pol({any})}, {pol({P(1)})}},
         0, {any}, 1, 0, true, {P(1)}, {P(1)}},
        {"inhibitPolicyMapping 0",
         {{},
          {with(pol({P(1)}), &Exts::constraints, policy_constraints(kAbsent, 0))},
          {with(pol({P(1)}), &Exts::mappings, policy_mappings({{P(1), P(2)}}))},
          {pol({P(2)})}},
         0, {any}, 1, 0, false, {}, {}},
        {"inhibitPolicyMapping 1",
         {{},
          {with(pol({P(1)}), &Exts::constraints, policy_constraints(kAbsent, 1))},
          {with(pol({P(1)}), &Exts::mappings, policy_mappings({{P(1), P(2)}}))},
          {pol({P(2)})}},
         0, {P(1)}, 1, 0, true, {P(1)}, {P(1)}},
        {"user set without anyPolicy at the leaf", {{}, {pol({P(1), P(2)})}, {pol({P(1), P(2)})}}, 0,
         {P(2), P(3)}, 1, 0, true, {P(1), P(2)}, {P(2)}},
        {"user set through the leaf's anyPolicy", {{}, {pol({any})}, {pol({any})}}, 0, {P(9)}, 1, 0, true, {any},
         {P(9)}},
        {"user set of anyPolicy", {{}, {pol({any})}, {pol({any})}}, 0, {any}, 1, 0, true, {any}, {any}},
        {"a level without anyPolicy links no unmatched node", {{}, {pol({P(1), P(2)})}, {pol({P(1)})}}, 0, {P(2)},
         1, 0, true, {P(1)}, {}},
        {"930 nodes, under the limit", fan_out(30), 0, {any}, 1, 0, true, first_ps(30), first_ps(30)},
        {"past the 1000-node limit", fan_out(32), 0, {any}, 0, 0, false, {}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Chain c = chain_of(r.links);
        ASSERT_EQ(r.links.size(), c.certs.size());
        const Outcome o = check(c, r.flags, r.initial);
        EXPECT_EQ(r.ret, o.ret);
        EXPECT_EQ(r.explicit_policy, o.explicit_policy);
        EXPECT_EQ(r.tree, o.tree);
        EXPECT_EQ(r.auth, o.auth);
        EXPECT_EQ(r.user, o.user);
        for (size_t i = 1; i < c.certs.size(); i++) {
            const bool marked = (X509_get_extension_flags(c.certs[i].get()) & EXFLAG_INVALID_POLICY) != 0;
            EXPECT_EQ(int(i) == r.invalid_at, marked) << "certificate " << i;
        }
        // A second check reads the caches already built and agrees.
        const Outcome again = check(c, r.flags, r.initial);
        EXPECT_EQ(o.ret, again.ret);
        EXPECT_EQ(o.auth, again.auth);
        ERR_clear_queue();
    }
}

// The tree's levels and nodes as the accessors give them, and their
// answers for what is missing.
TEST_F(PolicyTree, LevelsAndNodes) {
    Chain c = chain_of({{}, {with(pol({P(1)}), &Exts::mappings, policy_mappings({{P(1), P(2)}}))}, {pol({P(2)})}});
    VELNOR_SK *certs = vnrtest::chain::stack_of(c.leaf_first());
    X509_POLICY_TREE *tree = nullptr;
    int explicit_policy = -1;
    ASSERT_EQ(1, X509_policy_check(&tree, &explicit_policy, certs, nullptr, 0));
    ASSERT_NE(nullptr, tree);
    ASSERT_EQ(3, X509_policy_tree_level_count(tree));
    EXPECT_EQ(nullptr, X509_policy_tree_get0_level(tree, 3));
    EXPECT_EQ(nullptr, X509_policy_tree_get0_level(tree, -1));
    X509_POLICY_LEVEL *top = X509_policy_tree_get0_level(tree, 0);
    ASSERT_EQ(1, X509_policy_level_node_count(top));
    const X509_POLICY_NODE *root = X509_policy_level_get0_node(top, 0);
    EXPECT_EQ(kAny, text_of(X509_policy_node_get0_policy(root)));
    EXPECT_EQ(nullptr, X509_policy_node_get0_parent(root));
    EXPECT_EQ(nullptr, X509_policy_level_get0_node(top, 1));
    X509_POLICY_LEVEL *leaf = X509_policy_tree_get0_level(tree, 2);
    ASSERT_EQ(1, X509_policy_level_node_count(leaf));
    const X509_POLICY_NODE *n = X509_policy_level_get0_node(leaf, 0);
    EXPECT_EQ(P(2), text_of(X509_policy_node_get0_policy(n)));
    EXPECT_EQ(P(1), text_of(X509_policy_node_get0_policy(X509_policy_node_get0_parent(n))));
    EXPECT_EQ(root, X509_policy_node_get0_parent(X509_policy_node_get0_parent(n)));
    EXPECT_EQ(nullptr, X509_policy_node_get0_qualifiers(n));
    // Without an initial set the user set is empty, not the authority set.
    EXPECT_EQ(0, VELNOR_sk_count(X509_policy_tree_get0_user_policies(tree)) > 0);
    X509_policy_tree_free(tree);
    VELNOR_sk_destroy(certs);

    EXPECT_EQ(0, X509_policy_tree_level_count(nullptr));
    EXPECT_EQ(nullptr, X509_policy_tree_get0_level(nullptr, 0));
    EXPECT_EQ(nullptr, X509_policy_tree_get0_policies(nullptr));
    EXPECT_EQ(nullptr, X509_policy_tree_get0_user_policies(nullptr));
    EXPECT_EQ(0, X509_policy_level_node_count(nullptr));
    EXPECT_EQ(nullptr, X509_policy_level_get0_node(nullptr, 0));
    EXPECT_EQ(nullptr, X509_policy_node_get0_policy(nullptr));
    EXPECT_EQ(nullptr, X509_policy_node_get0_qualifiers(nullptr));
    EXPECT_EQ(nullptr, X509_policy_node_get0_parent(nullptr));
    X509_policy_tree_free(nullptr);
}

// Verifies the chain (leaf first) with the root trusted and policy
// checking on: the verdict's error code.
int verify_with_policy(const Chain &c, unsigned long flags, const std::vector<std::string> &initial) {
    X509_STORE *store = X509_STORE_new();
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    VELNOR_SK *untrusted = VELNOR_sk_create_empty();
    std::vector<X509 *> chain = c.leaf_first();
    for (size_t i = 1; i + 1 < chain.size(); i++) VELNOR_sk_append(untrusted, chain[i]);
    int error = -1;
    if (store && ctx && untrusted && X509_STORE_add_cert(store, chain.back()) == 1 &&
        X509_STORE_CTX_init(ctx, store, chain[0], untrusted) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_time(param, 1767225600);
        for (const std::string &id : initial) X509_VERIFY_PARAM_add0_policy(param, OBJ_txt2obj(id.c_str(), 1));
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK | flags);
        const int ok = X509_verify_cert(ctx);
        error = X509_STORE_CTX_get_error(ctx);
        EXPECT_EQ(error == X509_V_OK, ok == 1);
    }
    X509_STORE_CTX_free(ctx);
    VELNOR_sk_destroy(untrusted);
    X509_STORE_free(store);
    ERR_clear_queue();
    return error;
}

TEST_F(PolicyTree, VerifierReportsTheCheck) {
    const std::string any = kAny;
    struct VRow {
        const char *name;
        std::vector<Link> links;
        unsigned long flags;
        std::vector<std::string> initial;
        int error;
    } rows[] = {
        {"policies met", {{}, {pol({P(1)})}, {pol({P(1)})}}, X509_V_FLAG_EXPLICIT_POLICY, {P(1)}, X509_V_OK},
        {"a repeated policy", {{}, {pol({P(1), P(1)})}, {pol({P(1)})}}, 0, {any},
         X509_V_ERR_INVALID_POLICY_EXTENSION},
        {"no acceptable policy", {{}, {pol({P(1)})}, {pol({P(1)})}}, X509_V_FLAG_EXPLICIT_POLICY, {P(2)},
         X509_V_ERR_NO_EXPLICIT_POLICY},
        {"no policies, none required", {{}, {Exts{}}, {Exts{}}}, 0, {any}, X509_V_OK},
        // The node limit ends the check as an internal failure.
        {"past the node limit", fan_out(32), 0, {any}, X509_V_ERR_OUT_OF_MEM},
    };
    for (const VRow &r : rows) {
        SCOPED_TRACE(r.name);
        Chain c = chain_of(r.links);
        ASSERT_EQ(r.links.size(), c.certs.size());
        EXPECT_EQ(r.error, verify_with_policy(c, r.flags, r.initial));
    }
}

// Eight tasks verify chains under one intermediate whose policy cache no
// task has built: one cache is published and every verdict agrees, for an
// intermediate whose policies are valid and for one marked invalid.
TEST_F(PolicyTree, EightTasksShareOneColdCache) {
    const struct {
        const char *name;
        Exts inter;
        int error;
    } rows[] = {
        {"valid policies", with(pol({P(1), P(2), P(3)}), &Exts::mappings, policy_mappings({{P(3), P(4)}})), X509_V_OK},
        {"a policy twice", pol({P(1), P(1)}), X509_V_ERR_INVALID_POLICY_EXTENSION},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Chain c = chain_of({{}, {r.inter}, {pol({P(1), P(4)})}});
        ASSERT_EQ(3u, c.certs.size());
        X509 *inter = c.certs[1].get();
        ASSERT_EQ(nullptr, __atomic_load_n(&inter->policy_cache, __ATOMIC_ACQUIRE));
        // Each task has a leaf of its own under the shared intermediate.
        std::vector<vnrtest::chain::cert_ptr> leaves;
        for (int i = 0; i < 8; i++) {
            vnrtest::chain::Spec s;
            s.subject = "leaf";
            s.issuer = "C1";
            s.serial = 100 + i;
            vnrtest::chain::cert_ptr x = vnrtest::chain::make(s, keys[2].get(), keys[1].get());
            ASSERT_TRUE(x && add_exts(x.get(), pol({i % 2 ? P(1) : P(4)})) &&
                        X509_sign(x.get(), keys[1].get(), nullptr) > 0);
            leaves.push_back(std::move(x));
        }
        struct Seen {
            int error = -1;
            const X509_POLICY_CACHE *cache = nullptr;
        } seen[8];
        vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
            Chain mine;
            for (X509 *x : {c.certs[0].get(), inter, leaves[i].get()}) {
                X509_up_ref(x);
                mine.certs.push_back(vnrtest::chain::cert_ptr(x));
            }
            seen[i].error = verify_with_policy(mine, X509_V_FLAG_EXPLICIT_POLICY, {i % 2 ? P(1) : P(3)});
            seen[i].cache = vnr_policy_cache_set(inter);
        });
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(r.error, seen[i].error) << "task " << i;
            EXPECT_EQ(seen[0].cache, seen[i].cache) << "task " << i;
        }
        EXPECT_EQ(seen[0].cache, __atomic_load_n(&inter->policy_cache, __ATOMIC_ACQUIRE));
    }
}

}  // namespace

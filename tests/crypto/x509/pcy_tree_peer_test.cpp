// The policy tree beside pkijs's CertificateChainValidationEngine (npm
// pkijs 4.0.0 with asn1js 4.0.0, native leg): 1,000 chains of two to five
// certificates with certificatePolicies, policyMappings, policyConstraints
// and inhibitAnyPolicy drawn from a fixed seed, signed here with P-256, are
// verified by both under the same initial policy set and flags; the
// verdicts and the authority- and user-constrained policy sets must agree,
// except where a listed rule decides the case (kRules: the rule, the shape
// of chain it applies to, and what each side answers).  Skips when node or
// the packages are missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cert_build.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509_store.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509v3_policy.h"
#include "internal/mem.h"
#include "policy_chain.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using namespace vnrtest::policy;
using strings = std::vector<std::string>;

// One generated case: the links of its chain (root first), the initial set
// and flags.
struct Case {
    std::vector<Link> links;
    strings initial;
    // Settings the verification starts with, not extensions: inhibit_any is separate from the
    // inhibitAnyPolicy extension that draw may put in a certificate.
    bool explicit_policy = false, inhibit_any = false, inhibit_map = false;
    // What the generator put in, for the rules and the messages.
    bool cert_without_policies = false, mapped = false;
    std::string text;
};

std::string short_id(const std::string &id) { return id == kAny ? "any" : id.substr(id.rfind('.') + 1); }

// One side's result on a case. auth and user are sorted and free of duplicates for both sides, so
// == and std::includes can compare them; detail is the message text that some of the rules search.
struct Answer {
    bool ok = false;
    strings auth, user;
    std::string detail;
};

const strings kPool = {"1.2.3.1", "1.2.3.2", "1.2.3.3", "1.2.3.4"};

// Draws one case from the shared generator. Each draw moves g on, so adding, dropping or
// reordering one changes the rest of this case and the cases after it. How std::shuffle uses g is
// left to the standard library, so the sequence can differ between library implementations even
// under the same seed.
Case draw(std::mt19937 &g) {
    // chance(88) holds for the remainders 0 to 87. Each call takes one value from g, but behind
    // "!leaf &&" the leaf takes none.
    auto chance = [&](int percent) { return int(g() % 100) < percent; };
    Case c;
    const int n = 2 + int(g() % 4);
    c.links.resize(size_t(n));
    // The chain has two to five certificates. The loop starts at 1, so the root, links[0], gets no
    // drawn extensions.
    for (int i = 1; i < n; i++) {
        Exts &e = c.links[size_t(i)].exts;
        if (chance(88)) {
            strings ids;
            for (const std::string &p : kPool)
                if (chance(45)) ids.push_back(p);
            if (chance(30)) ids.push_back(kAny);
            // certificatePolicies must list at least one policy. The draws above all miss in
            // 0.55^4 * 0.7, about 6 percent, of these certificates, and one policy is then picked
            // from the pool.
            if (ids.empty()) ids.push_back(kPool[g() % kPool.size()]);
            std::shuffle(ids.begin(), ids.end(), g);
            e.policies = cert_policies(ids);
            c.text += " | pol";
            for (const std::string &id : ids) c.text += " " + short_id(id);
        } else {
            c.cert_without_policies = true;
            c.text += " | nopol";
        }
        // Mappings, constraints and inhibitAnyPolicy act on the certificates further down the
        // chain, so the leaf is given none of them.
        const bool leaf = i == n - 1;
        if (!leaf && chance(30)) {
            std::vector<std::pair<std::string, std::string>> maps;
            const int m = 1 + int(g() % 2);
            for (int k = 0; k < m; k++) {
                std::string from = kPool[g() % kPool.size()], to = kPool[g() % kPool.size()];
                if (from != to) maps.emplace_back(from, to);
            }
            if (!maps.empty()) e.mappings = policy_mappings(maps);
            c.mapped = c.mapped || !maps.empty();
            for (const auto &[from, to] : maps) c.text += " map " + short_id(from) + ">" + short_id(to);
        }
        if (!leaf && chance(25)) {
            long require = chance(60) ? long(g() % 3) : kAbsent;
            long inhibit = chance(50) ? long(g() % 3) : kAbsent;
            // policyConstraints with neither field is not allowed. Both are absent in 0.4 * 0.5,
            // or 20 percent, of these draws, and requireExplicitPolicy is then set to 1.
            if (require == kAbsent && inhibit == kAbsent) require = 1;
            e.constraints = policy_constraints(require, inhibit);
            c.text += " req " + std::to_string(require) + " inhmap " + std::to_string(inhibit);
        }
        if (!leaf && chance(15)) {
            const long skip = long(g() % 3);
            e.inhibit = inhibit_any(skip);
            c.text += " inhany " + std::to_string(skip);
        }
    }
    // The values 0 and 3 both give anyPolicy, so about half of the cases start from it, and the
    // initial set is never empty.
    const int set = int(g() % 4);
    if (set == 0) c.initial = {kAny};
    if (set == 1) c.initial = {kPool[0]};
    if (set == 2) c.initial = {kPool[0], kPool[1]};
    if (set == 3) c.initial = {kAny};
    c.explicit_policy = chance(30);
    c.inhibit_any = chance(20);
    c.inhibit_map = chance(20);
    return c;
}

// The distinct policies of a stack of nodes, sorted. Nodes under different parents may carry the
// same policy, and std::unique drops only equal neighbours, so the sort has to come first.
strings sorted_policies(VELNOR_SK *nodes) {
    strings out;
    for (int i = 0; i < VELNOR_sk_count(nodes); i++) {
        char buf[80];
        // The last argument, 1, asks for the dotted form even where the identifier has a name, so
        // that the text can be compared with the ids in the script's output.
        OBJ_obj2text(buf, sizeof(buf),
                     X509_policy_node_get0_policy(static_cast<const X509_POLICY_NODE *>(VELNOR_sk_get(nodes, i))),
                     1);
        out.push_back(buf);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Verifies a chain with this library: the first certificate goes into the store as the trust
// anchor, the last is the target, and those between are offered as untrusted. If the setup fails,
// the answer is a refusal with empty sets and an empty detail.
Answer ours(const Chain &chain, const Case &c) {
    Answer a;
    X509_STORE *store = X509_STORE_new();
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    VELNOR_SK *untrusted = VELNOR_sk_create_empty();
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty chain. A chain of
    // two leaves the stack empty.
    for (size_t i = 1; i + 1 < chain.certs.size(); i++) VELNOR_sk_append(untrusted, chain.certs[i].get());
    if (store && ctx && untrusted && X509_STORE_add_cert(store, chain.certs[0].get()) == 1 &&
        X509_STORE_CTX_init(ctx, store, chain.certs.back().get(), untrusted) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        // The same moment in every run, 2026-01-01, so the verdict does not depend on the clock.
        X509_VERIFY_PARAM_set_time(param, 1767225600);
        for (const std::string &id : c.initial) X509_VERIFY_PARAM_add0_policy(param, OBJ_txt2obj(id.c_str(), 1));
        unsigned long flags = X509_V_FLAG_POLICY_CHECK;
        if (c.explicit_policy) flags |= X509_V_FLAG_EXPLICIT_POLICY;
        if (c.inhibit_any) flags |= X509_V_FLAG_INHIBIT_ANY;
        if (c.inhibit_map) flags |= X509_V_FLAG_INHIBIT_MAP;
        X509_VERIFY_PARAM_set_flags(param, flags);
        a.ok = X509_verify_cert(ctx) == 1;
        a.detail = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
        // Without a tree both sets stay empty, which is what the rules testing o.auth.empty() look
        // for. The sets are copied out as text here, before ctx is freed.
        if (X509_POLICY_TREE *tree = X509_STORE_CTX_get0_policy_tree(ctx)) {
            a.auth = sorted_policies(X509_policy_tree_get0_policies(tree));
            a.user = sorted_policies(X509_policy_tree_get0_user_policies(tree));
        }
    }
    X509_STORE_CTX_free(ctx);
    VELNOR_sk_destroy(untrusted);
    X509_STORE_free(store);
    ERR_clear_queue();
    return a;
}

// Brings a JSON list into the form that sorted_policies gives, so the two can be compared
// directly. A value that is not an array gives an empty set.
strings sorted(const nlohmann::json &j) {
    strings out;
    if (j.is_array())
        for (const auto &s : j) out.push_back(s.get<std::string>());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// i2d_X509 allocates the buffer because der is null. If it fails, n is not positive and the result
// is the hex of no bytes.
std::string hex_der(X509 *x) {
    unsigned char *der = nullptr;
    const int n = i2d_X509(x, &der);
    std::vector<unsigned char> b(der, der + (n > 0 ? n : 0));
    VNR_free(der);
    return vnrtest::vectors::to_hex(b);
}

// A disagreement the standard decides, and the side it decides for.
struct Rule {
    // Also the key of the by_rule counts, so two rules must not share a name.
    const char *name;
    const char *why;
    // Whether the rule explains a disagreement on this case.
    bool (*applies)(const Case &, const Answer &ours, const Answer &theirs);
};

bool has(const strings &v, const std::string &x) { return std::find(v.begin(), v.end(), x) != v.end(); }
// Rules built on this depend on the exact wording of a message. If the wording changes they stop
// matching, and a case that no other rule explains fails the test.
bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The first rule whose case shape and answers match decides a disagreement.
const Rule kRules[] = {
    {"no certificatePolicies in a certificate",
     "RFC 5280 6.1.3 (e): a certificate without certificatePolicies sets the valid policy tree to NULL (no tree, no "
     "sets; refused only when explicit policy is required); pkijs keeps the policy set and accepts",
     [](const Case &c, const Answer &o, const Answer &) { return c.cert_without_policies && o.auth.empty(); }},
    {"pkijs throws",
     "pkijs 4.0.0 throws a TypeError (\"Cannot read properties of undefined\") on some chains with mappings or "
     "anyPolicy and reports it as a failed validation",
     [](const Case &, const Answer &, const Answer &t) { return contains(t.detail, "Cannot read properties"); }},
    {"mapping after mapping is inhibited",
     "RFC 5280 6.1.4 (b)(2): where inhibit_policy_mapping is 0 the nodes of mapped policies are deleted and "
     "processing goes on; pkijs refuses the chain (\"Policy mapping prohibited\")",
     [](const Case &, const Answer &, const Answer &t) { return contains(t.detail, "Policy mapping prohibited"); }},
    {"an empty user-constrained set",
     "RFC 5280 6.1.5 (g), 6.1.6: the path fails only when explicit_policy is 0 and the tree is NULL (here also when "
     "the user set is empty, error 43); pkijs refuses every empty intersection, and finds it empty where the "
     "initial set holds anyPolicy or the leaf's anyPolicy covers an initial policy",
     [](const Case &, const Answer &o, const Answer &t) { return o.ok && contains(t.detail, "userConstrPolicies"); }},
    {"explicit policy over a NULL tree",
     "RFC 5280 6.1.5 (g), 6.1.6: with explicit policy required a tree that a level left without nodes fails the "
     "path (error 43); pkijs accepts, keeping branches no certificate below extended",
     [](const Case &, const Answer &o, const Answer &t) {
         // The message text tells a refusal for want of an explicit policy from one for another
         // reason, which this rule must not excuse.
         return !o.ok && t.ok && contains(o.detail, "explicit policy");
     }},
    {"a mapped policy matches through its expected set",
     "RFC 5280 6.1.4 (b)(1), 6.1.3 (d)(1)(i): once a certificate maps P to Q, the node of P expects Q, and P in the "
     "next certificate no longer matches it, so the tree can end NULL; pkijs still matches P itself",
     [](const Case &c, const Answer &o, const Answer &t) { return c.mapped && o.ok && t.ok && o.auth.empty(); }},
    {"the leaf's anyPolicy covers initial policies",
     "RFC 5280 6.1.5 (g)(iii)(3): when the leaf level has an anyPolicy node, each initial policy not otherwise "
     "found becomes a node of the user-constrained set, and the authority set is anyPolicy alone; pkijs leaves "
     "those policies out and lists the leaf level's policies",
     [](const Case &, const Answer &o, const Answer &t) {
         return o.ok && t.ok && o.auth == strings{kAny} &&
                std::includes(o.user.begin(), o.user.end(), t.user.begin(), t.user.end());
     }},
    {"anyPolicy in the initial set",
     "with anyPolicy in the initial set the user-constrained set is the authority-constrained set (RFC 5280 "
     "6.1.5 (g)(iii) deletes nothing); pkijs reports it as anyPolicy alone",
     [](const Case &c, const Answer &o, const Answer &t) {
         return o.ok && t.ok && has(c.initial, kAny) && o.user == o.auth && (t.user == strings{kAny} || t.user == t.auth);
     }},
    {"the authority set's form",
     "the authority-constrained set here is the valid_policy_node_set of RFC 5280 6.1.5 (g)(ii), the policies in "
     "the trust anchor's domain whose parent is anyPolicy; pkijs reports the policies of the leaf's level, in the "
     "leaf's domain (they differ after mappings and where the leaf's own policies prune nothing above); the "
     "user-constrained sets agree",
     [](const Case &, const Answer &o, const Answer &t) { return o.ok && t.ok && o.user == t.user; }},
};

class PolicyTreePeer : public vnrtest::QueueCheckedTest {};

TEST_F(PolicyTreePeer, PkijsAgreesOnRandomChains) {
    const std::string node = VNR_NODE, modules = VNR_NODE_MODULES;
    if (node.empty() || modules.empty()) GTEST_SKIP() << "Node.js or the npm packages not installed";
    // Looked for up front, because a missing package would otherwise show up as a failed command
    // rather than a skip.
    if (!std::filesystem::exists(modules + "/pkijs/package.json") ||
        !std::filesystem::exists(modules + "/asn1js/package.json"))
        GTEST_SKIP() << "pkijs or asn1js not installed in " << modules;

    // Five keys serve all the chains, since draw makes at most five links; a chain of n
    // certificates takes the first n keys.
    std::vector<EVP_PKEY *> keys;
    for (int i = 0; i < 5; i++) keys.push_back(certbuild::p256_key());
    for (EVP_PKEY *k : keys) ASSERT_NE(nullptr, k);

    std::mt19937 g(20270104);
    std::vector<Case> cases;
    std::vector<Chain> chains;
    nlohmann::json in = nlohmann::json::array();
    for (int i = 0; i < 1000; i++) {
        Case c = draw(g);
        std::vector<EVP_PKEY *> k(keys.begin(), keys.begin() + long(c.links.size()));
        Chain chain = make_chain(c.links, k, EVP_sha256());
        // ours reads the first and the last certificate without checking that they exist, so a
        // chain that came out short has to stop the test here.
        ASSERT_EQ(c.links.size(), chain.certs.size()) << "case " << i;
        nlohmann::json certs = nlohmann::json::array();
        for (const auto &x : chain.certs) certs.push_back(hex_der(x.get()));
        in.push_back({{"certs", certs},
                      {"initial", c.initial},
                      {"explicit", c.explicit_policy},
                      {"inhibitAny", c.inhibit_any},
                      {"inhibitMap", c.inhibit_map}});
        // cases, chains and the script's results are matched by index, so each pass has to add one
        // entry to all of them.
        cases.push_back(std::move(c));
        chains.push_back(std::move(chain));
    }
    const std::string dir = ::testing::TempDir();
    const std::string in_path = dir + "/pcy_tree_pkijs_in.json", out_path = dir + "/pcy_tree_pkijs_out.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script starts.
    std::ofstream(in_path) << in.dump();
    const std::string cmd =
        "'" + node + "' '" + VNR_PCY_PKIJS_SCRIPT + "' '" + modules + "' '" + in_path + "' '" + out_path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const nlohmann::json out = nlohmann::json::parse(std::ifstream(out_path));
    ASSERT_EQ(out.size(), cases.size());

    std::map<std::string, int> by_rule;
    int agree = 0, accepted = 0, same_verdict = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const Answer o = ours(chains[i], cases[i]);
        Answer t;
        t.ok = out[i]["result"].get<bool>();
        t.detail = out[i]["message"].get<std::string>();
        if (t.ok) {
            t.auth = sorted(out[i]["auth"]);
            t.user = sorted(out[i]["user"]);
        }
        if (o.ok) accepted++;
        if (o.ok == t.ok) same_verdict++;
        // Two refusals agree whatever their reasons; two acceptances also need both sets to be
        // equal.
        const bool same = o.ok == t.ok && (!o.ok || (o.auth == t.auth && o.user == t.user));
        if (same) {
            agree++;
            continue;
        }
        const Rule *rule = nullptr;
        for (const Rule &r : kRules)
            if (r.applies(cases[i], o, t)) rule = &r;
        if (rule != nullptr) {
            by_rule[rule->name]++;
            continue;
        }
        auto join = [](const strings &v) {
            std::string s;
            for (const std::string &x : v) s += (s.empty() ? "" : ",") + x;
            return s;
        };
        // Records the failure and goes on, so one run lists each unexplained case with the
        // extensions and settings drawn for it.
        ADD_FAILURE() << "case " << i << ": ours " << (o.ok ? "valid" : "refused (" + o.detail + ")") << " auth {"
                      << join(o.auth) << "} user {" << join(o.user) << "}; pkijs "
                      << (t.ok ? "valid" : "refused (" + t.detail + ")") << " auth {" << join(t.auth) << "} user {"
                      << join(t.user) << "}; chain" << cases[i].text << " | initial " << join(cases[i].initial)
                      << (cases[i].explicit_policy ? " explicit" : "") << (cases[i].inhibit_any ? " inhibit-any" : "")
                      << (cases[i].inhibit_map ? " inhibit-map" : "");
    }
    std::printf("[ pkijs    ] %d of %zu agree in verdict and sets, %d in verdict (%d accepted here)\n", agree,
                cases.size(), same_verdict, accepted);
    // Indexing by_rule creates a zero count for a rule that decided no case, so each rule still
    // gets its line.
    for (const Rule &r : kRules) std::printf("[ rule     ] %d by \"%s\": %s\n", by_rule[r.name], r.name, r.why);
    for (EVP_PKEY *k : keys) EVP_PKEY_free(k);
}

}  // namespace

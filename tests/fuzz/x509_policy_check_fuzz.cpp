// Fuzzes the policy tree over chains whose policy extensions come from the
// input.  Byte 0 gives the chain length (two to five certificates) and the
// verification flags (explicit policy, inhibit anyPolicy, inhibit mapping),
// byte 1 the initial policy set; then, for each certificate below the
// anchor and each of certificatePolicies, policyMappings, policyConstraints
// and inhibitAnyPolicy, a two-byte length (0: the extension is absent; the
// top bit of the first byte makes it critical) and that many bytes of its
// value.  The certificates are not signed: the check reads no signature.
// Oracles: the result is one of -2, -1, 0 and 1; a tree comes only with 1
// or -2, its sets are readable through the accessors, and a second check
// over the caches already built gives the same result.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3_policy.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNids[] = {89, 747, 401, 748};

struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};

X509 *named(int i, int issuer) {
    X509 *x = X509_new();
    if (x == nullptr) return nullptr;
    for (int which = 0; which < 2; which++) {
        const std::string cn = "C" + std::to_string(which ? issuer : i);
        X509_NAME *name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()),
                                   -1, -1, 0);
        if (which)
            X509_set_issuer_name(x, name);
        else
            X509_set_subject_name(x, name);
        X509_NAME_free(name);
    }
    return x;
}

bool add_value(X509 *x, int nid, const uint8_t *p, size_t n, bool critical) {
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    bool ok = os != nullptr && ASN1_OCTET_STRING_assign(os, p, int(n)) == 1;
    X509_EXTENSION *ext = ok ? X509_EXTENSION_create_by_NID(nullptr, nid, critical ? 1 : 0, os) : nullptr;
    ok = ext != nullptr && X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(os);
    return ok;
}

void free_oid(void *o) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(o)); }

int run(VELNOR_SK *certs, VELNOR_SK *oids, unsigned flags) {
    X509_POLICY_TREE *tree = nullptr;
    int explicit_policy = -1;
    const int ret = X509_policy_check(&tree, &explicit_policy, certs, oids, flags);
    vnrfuzz::check(ret >= -2 && ret <= 1, "the result is one of -2, -1, 0, 1");
    vnrfuzz::check(explicit_policy == 0 || explicit_policy == 1, "the explicit-policy result is 0 or 1");
    vnrfuzz::check(tree == nullptr || ret == 1 || ret == -2, "a tree comes only with 1 or -2");
    if (tree != nullptr) {
        for (VELNOR_SK *set : {X509_policy_tree_get0_policies(tree), X509_policy_tree_get0_user_policies(tree)})
            for (int i = 0; i < VELNOR_sk_count(set); i++) {
                auto *node = static_cast<const X509_POLICY_NODE *>(VELNOR_sk_get(set, i));
                vnrfuzz::check(X509_policy_node_get0_policy(node) != nullptr, "every node has a policy");
            }
        const int levels = X509_policy_tree_level_count(tree);
        vnrfuzz::check(levels == VELNOR_sk_count(certs), "one level per certificate");
        for (int l = 0; l < levels; l++) {
            X509_POLICY_LEVEL *level = X509_policy_tree_get0_level(tree, l);
            for (int i = 0; i < X509_policy_level_node_count(level); i++)
                vnrfuzz::check(X509_policy_level_get0_node(level, i) != nullptr, "every counted node is there");
        }
    }
    X509_policy_tree_free(tree);
    return ret;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const int n = 2 + data[0] % 4;
    const unsigned flags = ((data[0] & 0x10) ? 0x100u : 0) | ((data[0] & 0x20) ? 0x200u : 0) |
                           ((data[0] & 0x40) ? 0x400u : 0);
    const char *const initial[][2] = {{nullptr, nullptr}, {"2.5.29.32.0", nullptr}, {"1.2.3.1", nullptr},
                                      {"1.2.3.1", "1.2.3.2"}};
    const auto &pick = initial[data[1] % 4];
    size_t at = 2;

    std::vector<std::unique_ptr<X509, CertFree>> owned;
    VELNOR_SK *certs = VELNOR_sk_create_empty();
    // Leaf first, the anchor last; the anchor carries no extensions.
    for (int i = n - 1; i >= 0; i--) {
        owned.emplace_back(named(i, i == 0 ? 0 : i - 1));
        X509 *x = owned.back().get();
        if (x == nullptr) break;
        VELNOR_sk_append(certs, x);
        if (i == 0) continue;
        for (int nid : kNids) {
            if (at + 2 > size) break;
            const bool critical = (data[at] & 0x80) != 0;
            size_t len = (size_t(data[at] & 0x7f) << 8) | data[at + 1];
            at += 2;
            if (len > size - at) len = size - at;
            if (len > 0) add_value(x, nid, data + at, len, critical);
            at += len;
        }
    }
    VELNOR_SK *oids = nullptr;
    if (pick[0] != nullptr) {
        oids = VELNOR_sk_create_empty();
        for (const char *id : pick)
            if (id != nullptr) VELNOR_sk_append(oids, OBJ_txt2obj(id, 1));
    }
    if (VELNOR_sk_count(certs) == n) {
        const int first = run(certs, oids, flags);
        vnrfuzz::check(run(certs, oids, flags) == first, "a second check over the built caches agrees");
    }
    VELNOR_sk_destroy_all(oids, free_oid);
    VELNOR_sk_destroy(certs);
    ERR_clear_queue();
    return 0;
}

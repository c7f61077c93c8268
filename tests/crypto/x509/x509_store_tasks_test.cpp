// Eight tasks verify chains against one store at once.  The store's cache
// starts unsorted, so the first searches race to sort it; one root is only
// offered by a lookup, so tasks that miss it race to add it (the cache must
// end with it once).  Beside the verification each task runs the default
// certificate and revocation-list lookups of its context.  Every task gets
// the same verdict, chain and lookups.  Runs on
// the ThreadSanitizer leg too (label tsan).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_name.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "internal/x509_store.h"
#include "cert_files.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

X509 *load_cert(const std::string &name) {
    bytes der = certfiles::der_of(std::string(VNR_X509CACHE_DATA) + "/" + name + ".pem");
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    EXPECT_NE(nullptr, x) << name;
    return x;
}

// Offers the certificate kept as the lookup's data: adds it to the store
// and answers with it, as the library's own lookups do.
int offer_root(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret) {
    auto *root = static_cast<X509 *>(X509_LOOKUP_get_method_data(lu));
    if (type != X509_LU_X509 || X509_NAME_cmp(name, X509_get_subject_name(root)) != 0) return 0;
    if (!X509_STORE_add_cert(X509_LOOKUP_get_store(lu), root)) return 0;
    ret->type = X509_LU_X509;  // the answer carries no reference of its own
    ret->data.x509 = root;
    return 1;
}

class X509StoreTasksTest : public vnrtest::QueueCheckedTest {};

TEST_F(X509StoreTasksTest, EightTasksVerifyAgainstOneStore) {
    X509 *root256 = load_cert("root256"), *root384 = load_cert("root384");
    X509 *leaves[] = {load_cert("leaf256"), load_cert("leaf384"), load_cert("leaf521"), load_cert("leafrsa")};
    X509 *roots[] = {root256, root384, root256, root256};
    X509_STORE *store = X509_STORE_new();
    ASSERT_NE(nullptr, store);
    ASSERT_EQ(1, X509_STORE_add_cert(store, root256));
    bytes crl_der = certfiles::der_of(std::string(VNR_X509CACHE_DATA) + "/crl256.pem");
    const unsigned char *p = crl_der.data();
    X509_CRL *crl256 = d2i_X509_CRL(nullptr, &p, long(crl_der.size()));
    ASSERT_NE(nullptr, crl256);
    ASSERT_EQ(1, X509_STORE_add_crl(store, crl256));
    X509_LOOKUP_METHOD *method = X509_LOOKUP_meth_new("offer");
    X509_LOOKUP_meth_set_get_by_subject(method, offer_root);
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, method);
    ASSERT_NE(nullptr, lu);
    X509_LOOKUP_set_method_data(lu, root384);

    struct Seen {
        int added = -1, result = -2, error = -1, depth = -1, issuers = -1, lists = -1;
        X509 *top = nullptr;
        unsigned long err = 0;
    } seen[8];
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        Seen &s = seen[i];
        // An addition races the other tasks' searches; a leaf in the store
        // is no trust anchor without the partial-chain flag.
        s.added = X509_STORE_add_cert(store, leaves[i % 4]);
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        if (ctx == nullptr || !X509_STORE_CTX_init(ctx, store, leaves[i % 4], nullptr)) return;
        // The default lookups of a context, then the verification.
        const X509_NAME *issuer = X509_get_issuer_name(leaves[i % 4]);
        VELNOR_SK *certs = X509_STORE_CTX_get1_certs(ctx, issuer);
        s.issuers = VELNOR_sk_count(certs);
        VELNOR_sk_destroy_all(certs, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
        VELNOR_SK *crls = X509_STORE_CTX_get1_crls(ctx, issuer);
        s.lists = VELNOR_sk_count(crls);
        VELNOR_sk_destroy_all(crls, reinterpret_cast<VELNOR_sk_free_fn>(X509_CRL_free));
        s.result = X509_verify_cert(ctx);
        s.error = X509_STORE_CTX_get_error(ctx);
        VELNOR_SK *chain = X509_STORE_CTX_get0_chain(ctx);
        s.depth = VELNOR_sk_count(chain);
        s.top = s.depth > 0 ? static_cast<X509 *>(VELNOR_sk_get(chain, s.depth - 1)) : nullptr;
        s.err = ERR_peek_oldest_code();
        X509_STORE_CTX_free(ctx);
        ERR_clear_queue();
    });
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1, seen[i].added);
        EXPECT_EQ(1, seen[i].result);
        EXPECT_EQ(0, seen[i].error);
        EXPECT_EQ(2, seen[i].depth);
        EXPECT_EQ(roots[i % 4], seen[i].top);
        EXPECT_EQ(1, seen[i].issuers);
        EXPECT_EQ(roots[i % 4] == root256 ? 1 : 0, seen[i].lists);
        EXPECT_EQ(0u, seen[i].err);
    }
    EXPECT_EQ(3 + 4, VELNOR_sk_count(X509_STORE_get0_objects(store)));  // each leaf once

    X509_STORE_free(store);
    X509_LOOKUP_meth_free(method);
    for (X509 *x : leaves) X509_free(x);
    X509_free(root256);
    X509_free(root384);
    X509_CRL_free(crl256);
}

}  // namespace

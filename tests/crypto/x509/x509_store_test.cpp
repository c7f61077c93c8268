// The certificate store: its cache of certificates and revocation lists
// (duplicates, the name order, searches with several entries of one name),
// the searches a verification context makes (from the cache and through
// lookups, lists always asking the lookups, lookups passed over or without
// a method), the lookup framework and caller-made lookup methods, the
// cache entries, application data and reference counts.
//
// Fixtures: GnuTLS-made certificates of tests/data/x509cache: two roots
// ("Suite B Root", "Suite B Root 384"), six leaves that all have the
// subject "Suite B Leaf", and one list issued by each root.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/err.h"
#include "dravik/extradata.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_name.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/x509.h"
#include "internal/x509_crl.h"
#include "internal/x509_store.h"
#include "internal/x509_vfy.h"
#include "cert_files.h"
#include "m68k_code.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

std::string fixture(const std::string &name) { return std::string(VNR_X509CACHE_DATA) + "/" + name + ".pem"; }

template <typename T, T *(*decode)(T **, const unsigned char **, long)>
T *load(const std::string &name) {
    bytes der = certfiles::der_of(fixture(name));
    const unsigned char *p = der.data();
    T *obj = decode(nullptr, &p, long(der.size()));
    EXPECT_NE(nullptr, obj) << name;
    return obj;
}
X509 *load_cert(const std::string &name) { return load<X509, d2i_X509>(name); }
X509_CRL *load_crl(const std::string &name) { return load<X509_CRL, d2i_X509_CRL>(name); }

void free_certs(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, reinterpret_cast<VELNOR_sk_free_fn>(X509_free)); }
void free_crls(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, reinterpret_cast<VELNOR_sk_free_fn>(X509_CRL_free)); }

// What a caller's lookup method sees and does: it counts its calls and, when
// it has an object to offer, adds it to the store and answers with it.
struct Probe {
    int calls = 0, inits = 0, shutdowns = 0, frees = 0;
    int answer = 1;        // the result of a search that found its object
    int empty_answer = 0;  // the result of a search that found nothing
    X509 *cert = nullptr;  // offered for certificate searches
    X509_CRL *crl = nullptr;
    std::vector<std::string> *events = nullptr;
    const char *tag = "";
};

Probe *probe_of(X509_LOOKUP *lu) { return static_cast<Probe *>(X509_LOOKUP_get_method_data(lu)); }

int probe_by_subject(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret) {
    Probe *p = probe_of(lu);
    ++p->calls;
    if (type == X509_LU_X509 && p->cert && X509_NAME_cmp(name, X509_get_subject_name(p->cert)) == 0) {
        if (!X509_STORE_add_cert(X509_LOOKUP_get_store(lu), p->cert)) return 0;
        ret->type = X509_LU_X509;
        ret->data.x509 = p->cert;
        return p->answer;
    }
    if (type == X509_LU_CRL && p->crl && X509_NAME_cmp(name, X509_CRL_get_issuer(p->crl)) == 0) {
        if (!X509_STORE_add_crl(X509_LOOKUP_get_store(lu), p->crl)) return 0;
        ret->type = X509_LU_CRL;
        ret->data.crl = p->crl;
        return p->answer;
    }
    return p->empty_answer;
}

int probe_init(X509_LOOKUP *lu) {
    ++probe_of(lu)->inits;
    return 7;
}
int probe_shutdown(X509_LOOKUP *lu) {
    Probe *p = probe_of(lu);
    ++p->shutdowns;
    if (p->events) p->events->push_back(std::string(p->tag) + "shutdown");
    return 1;
}
void probe_free(X509_LOOKUP *lu) {
    Probe *p = probe_of(lu);
    if (p == nullptr) return;
    ++p->frees;
    if (p->events) p->events->push_back(std::string(p->tag) + "free");
}
int probe_ctrl(X509_LOOKUP *, int cmd, const char *, long argl, char **) { return cmd * 100 + int(argl); }

class X509StoreTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        store = X509_STORE_new();
        ASSERT_NE(nullptr, store);
        method = X509_LOOKUP_meth_new("probe");
        ASSERT_NE(nullptr, method);
        X509_LOOKUP_meth_set_get_by_subject(method, probe_by_subject);
        X509_LOOKUP_meth_set_init(method, probe_init);
        X509_LOOKUP_meth_set_shutdown(method, probe_shutdown);
        X509_LOOKUP_meth_set_free(method, probe_free);
        X509_LOOKUP_meth_set_ctrl(method, probe_ctrl);
        for (const char *n : {"root256", "root384", "leaf256", "leaf256_sha384", "leaf384", "leaf521"})
            certs.push_back(load_cert(n));
        crl256 = load_crl("crl256");
        crl384 = load_crl("crl384");
    }
    void TearDown() override {
        X509_STORE_free(store);
        X509_LOOKUP_meth_free(method);
        X509_LOOKUP_meth_free(second_method);
        for (X509 *x : certs) X509_free(x);
        X509_CRL_free(crl256);
        X509_CRL_free(crl384);
        QueueCheckedTest::TearDown();
    }
    X509 *cert(const char *name) {
        static constexpr const char *kNames[] = {"root256", "root384", "leaf256", "leaf256_sha384", "leaf384",
                                                 "leaf521"};
        for (size_t i = 0; i < certs.size(); ++i)
            if (std::string(kNames[i]) == name) return certs[i];
        ADD_FAILURE() << name;
        return nullptr;
    }
    // The searches read only the context's store, library context and
    // query: a bare record with the store set stands for an initialised
    // context.
    X509_STORE_CTX *context() {
        ctx_record.store = store;
        return &ctx_record;
    }
    X509_LOOKUP *probe_lookup(Probe &p) {
        X509_LOOKUP *lu = X509_STORE_add_lookup(store, method);
        EXPECT_NE(nullptr, lu);
        X509_LOOKUP_set_method_data(lu, &p);
        return lu;
    }
    int cached() { return VELNOR_sk_count(X509_STORE_get0_objects(store)); }

    X509_STORE *store = nullptr;
    X509_STORE_CTX ctx_record{};
    Probe probe_a, probe_b;  // lookup data: they outlive the store
    X509_LOOKUP_METHOD *method = nullptr, *second_method = nullptr;
    std::vector<X509 *> certs;
    X509_CRL *crl256 = nullptr, *crl384 = nullptr;
};

// Each row adds a sequence of objects (a certificate by file name, a list
// by "crl256"/"crl384", "again:" for a second decoding of the same file)
// and expects the number of cache entries.
TEST_F(X509StoreTest, DuplicatesAreCachedOnce) {
    struct Row {
        const char *what;
        std::vector<std::string> adds;
        int entries;
    };
    const Row rows[] = {
        {"the same certificate twice", {"root256", "root256"}, 1},
        {"a second decoding of the same certificate", {"root256", "again:root256"}, 1},
        {"two certificates with one subject", {"leaf256", "leaf521"}, 2},
        // The repeat comes after an entry of another name in a cache not
        // sorted since: it is still found.
        {"a repeat behind another name", {"leaf256", "root256", "leaf521", "leaf521"}, 3},
        {"the same list twice", {"crl256", "crl256"}, 1},
        {"a list and a certificate of one name", {"crl256", "root256"}, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        X509_STORE *s = X509_STORE_new();
        ASSERT_NE(nullptr, s);
        for (const std::string &a : row.adds) {
            if (a == "crl256") {
                EXPECT_EQ(1, X509_STORE_add_crl(s, crl256));
            } else if (a.rfind("again:", 0) == 0) {
                X509 *x = load_cert(a.substr(6));
                EXPECT_EQ(1, X509_STORE_add_cert(s, x));
                X509_free(x);
            } else {
                EXPECT_EQ(1, X509_STORE_add_cert(s, cert(a.c_str())));
            }
        }
        EXPECT_EQ(row.entries, VELNOR_sk_count(X509_STORE_get0_objects(s)));
        X509_STORE_free(s);
    }
}

TEST_F(X509StoreTest, NullObjectsAreRefused) {
    EXPECT_EQ(0, X509_STORE_add_cert(store, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_X509_LIB), take_error());
    EXPECT_EQ(0, X509_STORE_add_crl(store, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_X509_LIB), take_error());
    EXPECT_EQ(nullptr, X509_STORE_get1_objects(nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(nullptr, X509_STORE_get1_all_certs(nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_error());
}

// Added in a mixed order, the cache sorts certificates before lists, each by
// name (canonical encodings: shorter first, then the bytes), entries of one
// name keeping together.
TEST_F(X509StoreTest, SortOrderIsTypeThenName) {
    ASSERT_EQ(1, X509_STORE_add_crl(store, crl384));
    for (const char *n : {"leaf256", "root384", "leaf521", "root256"}) ASSERT_EQ(1, X509_STORE_add_cert(store, cert(n)));
    ASSERT_EQ(1, X509_STORE_add_crl(store, crl256));
    VELNOR_SK *all = X509_STORE_get1_all_certs(store);  // sorts the cache
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(4, VELNOR_sk_count(all));
    free_certs(all);

    VELNOR_SK *objs = X509_STORE_get0_objects(store);
    ASSERT_EQ(6, VELNOR_sk_count(objs));
    const struct {
        X509_LOOKUP_TYPE type;
        const char *name;
    } expected[] = {
        {X509_LU_X509, "Suite B Leaf"}, {X509_LU_X509, "Suite B Leaf"}, {X509_LU_X509, "Suite B Root"},
        {X509_LU_X509, "Suite B Root 384"}, {X509_LU_CRL, "Suite B Root"}, {X509_LU_CRL, "Suite B Root 384"},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        auto *e = static_cast<X509_OBJECT *>(VELNOR_sk_get(objs, i));
        ASSERT_EQ(expected[i].type, X509_OBJECT_get_type(e));
        const X509_NAME *n = e->type == X509_LU_X509 ? X509_get_subject_name(X509_OBJECT_get0_X509(e))
                                                      : X509_CRL_get_issuer(X509_OBJECT_get0_X509_CRL(e));
        char buf[64];
        X509_NAME_get_text_by_NID(const_cast<X509_NAME *>(n), 13 /* commonName */, buf, sizeof buf);
        EXPECT_STREQ(expected[i].name, buf);
    }
}

// Three leaves of one subject between other entries: the search returns the
// first of them in stack order while the stack is unsorted and the first of
// the sorted run after sorting; retrieve_match walks the run to the same
// certificate.
TEST_F(X509StoreTest, SearchesWithSeveralMatches) {
    for (const char *n : {"root256", "leaf521", "leaf256", "root384", "leaf384"})
        ASSERT_EQ(1, X509_STORE_add_cert(store, cert(n)));
    VELNOR_SK *objs = X509_STORE_get0_objects(store);
    const X509_NAME *leaf = X509_get_subject_name(cert("leaf256"));
    const X509_NAME *root = X509_get_subject_name(cert("root256"));

    EXPECT_EQ(1, X509_OBJECT_idx_by_subject(objs, X509_LU_X509, leaf));
    EXPECT_EQ(cert("leaf521"), X509_OBJECT_get0_X509(X509_OBJECT_retrieve_by_subject(objs, X509_LU_X509, leaf)));
    EXPECT_EQ(-1, X509_OBJECT_idx_by_subject(objs, X509_LU_CRL, leaf));
    EXPECT_EQ(-1, X509_OBJECT_idx_by_subject(objs, X509_LU_NONE, leaf));
    // "Suite B Root 384" is cached as a certificate, not as a list.
    EXPECT_EQ(cert("root384"),
              X509_OBJECT_get0_X509(X509_OBJECT_retrieve_by_subject(objs, X509_LU_X509, X509_CRL_get_issuer(crl384))));

    // Sorted: the three leaves ("suite b leaf" before "suite b root", both
    // shorter than "suite b root 384"), then the two roots.
    VELNOR_sk_qsort(objs);
    EXPECT_EQ(0, X509_OBJECT_idx_by_subject(objs, X509_LU_X509, leaf));
    EXPECT_EQ(3, X509_OBJECT_idx_by_subject(objs, X509_LU_X509, root));
    EXPECT_EQ(cert("root256"), X509_OBJECT_get0_X509(X509_OBJECT_retrieve_by_subject(objs, X509_LU_X509, root)));

    X509_OBJECT *probe = X509_OBJECT_new();
    ASSERT_EQ(1, X509_OBJECT_set1_X509(probe, cert("leaf384")));
    X509_OBJECT *match = X509_OBJECT_retrieve_match(objs, probe);
    ASSERT_NE(nullptr, match);
    EXPECT_EQ(cert("leaf384"), X509_OBJECT_get0_X509(match));
    ASSERT_EQ(1, X509_OBJECT_set1_X509(probe, cert("leaf256_sha384")));  // same subject, not cached
    EXPECT_EQ(nullptr, X509_OBJECT_retrieve_match(objs, probe));
    X509_OBJECT_free(probe);
}

TEST_F(X509StoreTest, Get1CertsFromTheCache) {
    for (const char *n : {"leaf256", "root256", "leaf521"}) ASSERT_EQ(1, X509_STORE_add_cert(store, cert(n)));
    Probe &p = probe_a;
    probe_lookup(p);
    const int32_t before = cert("leaf256")->references;
    VELNOR_SK *sk = X509_STORE_CTX_get1_certs(context(), X509_get_subject_name(cert("leaf256")));
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(2, VELNOR_sk_count(sk));
    for (int i = 0; i < 2; ++i) {
        auto *x = static_cast<X509 *>(VELNOR_sk_get(sk, i));
        EXPECT_TRUE(x == cert("leaf256") || x == cert("leaf521"));
    }
    EXPECT_NE(VELNOR_sk_get(sk, 0), VELNOR_sk_get(sk, 1));
    EXPECT_EQ(before + 1, cert("leaf256")->references);
    EXPECT_EQ(0, p.calls);  // found in the cache: the lookups are not asked
    free_certs(sk);
    EXPECT_EQ(before, cert("leaf256")->references);
}

// A miss asks the lookups in order; the one that answers adds the
// certificate to the cache, from which the result is taken.  A lookup with
// skip set is never asked.
TEST_F(X509StoreTest, Get1CertsThroughALookup) {
    second_method = X509_LOOKUP_meth_new("second probe");
    X509_LOOKUP_meth_set_get_by_subject(second_method, probe_by_subject);
    Probe &skipped = probe_a, &asked = probe_b;
    skipped.cert = cert("root384");
    asked.cert = cert("root384");
    X509_LOOKUP *first = probe_lookup(skipped);
    first->skip = 1;
    X509_LOOKUP *second = X509_STORE_add_lookup(store, second_method);
    ASSERT_NE(nullptr, second);
    X509_LOOKUP_set_method_data(second, &asked);

    const X509_NAME *nm = X509_get_subject_name(cert("root384"));
    VELNOR_SK *sk = X509_STORE_CTX_get1_certs(context(), nm);
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(1, VELNOR_sk_count(sk));
    EXPECT_EQ(cert("root384"), VELNOR_sk_get(sk, 0));
    free_certs(sk);
    EXPECT_EQ(0, skipped.calls);
    EXPECT_EQ(1, asked.calls);
    EXPECT_EQ(1, cached());

    // Now cached: a second search does not ask.
    X509_OBJECT *obj = X509_STORE_CTX_get_obj_by_subject(context(), X509_LU_X509, nm);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(cert("root384"), X509_OBJECT_get0_X509(obj));
    X509_OBJECT_free(obj);
    EXPECT_EQ(1, asked.calls);

    // Nothing anywhere: an empty stack, not an error.
    sk = X509_STORE_CTX_get1_certs(context(), X509_CRL_get_issuer(crl256));
    ASSERT_NE(nullptr, sk);
    EXPECT_EQ(0, VELNOR_sk_count(sk));
    free_certs(sk);
    EXPECT_EQ(nullptr, X509_STORE_CTX_get_obj_by_subject(context(), X509_LU_X509, X509_CRL_get_issuer(crl256)));
}

// A list search asks the lookups even when the cache holds a list of that
// issuer, so that a lookup can bring a newer one.
TEST_F(X509StoreTest, ListSearchesAlwaysAskTheLookups) {
    ASSERT_EQ(1, X509_STORE_add_crl(store, crl256));
    Probe &p = probe_a;
    probe_lookup(p);
    const X509_NAME *nm = X509_CRL_get_issuer(crl256);
    VELNOR_SK *sk = X509_STORE_CTX_get1_crls(context(), nm);
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(1, VELNOR_sk_count(sk));
    EXPECT_EQ(crl256, VELNOR_sk_get(sk, 0));
    EXPECT_EQ(1, p.calls);
    free_crls(sk);

    // The lookup's list joins the cache and the answer.
    p.crl = crl384;
    sk = X509_STORE_CTX_get1_crls(context(), X509_CRL_get_issuer(crl384));
    ASSERT_NE(nullptr, sk);
    ASSERT_EQ(1, VELNOR_sk_count(sk));
    EXPECT_EQ(crl384, VELNOR_sk_get(sk, 0));
    EXPECT_EQ(2, p.calls);
    free_crls(sk);
    EXPECT_EQ(2, cached());
}

// A lookup without a method ends a search with -1: get1_certs and get1_crls
// give null, get_by_subject 0.
TEST_F(X509StoreTest, LookupWithoutMethodFailsTheSearch) {
    X509_LOOKUP *bare = X509_STORE_add_lookup(store, nullptr);
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(nullptr, bare->method);
    const X509_NAME *nm = X509_get_subject_name(cert("root256"));
    EXPECT_EQ(-1, vnr_x509_store_ctx_get_by_subject(context(), X509_LU_X509, nm, nullptr));
    EXPECT_EQ(nullptr, X509_STORE_CTX_get1_certs(context(), nm));
    EXPECT_EQ(nullptr, X509_STORE_CTX_get1_crls(context(), nm));
    X509_OBJECT *obj = X509_OBJECT_new();
    EXPECT_EQ(0, X509_STORE_CTX_get_by_subject(context(), X509_LU_X509, nm, obj));
    X509_OBJECT_free(obj);
    // With the certificate cached, certificate searches stop at the cache.
    ASSERT_EQ(1, X509_STORE_add_cert(store, cert("root256")));
    EXPECT_EQ(1, vnr_x509_store_ctx_get_by_subject(context(), X509_LU_X509, nm, nullptr));
}

// A lookup that answers without an object (its error, or a caller's lookup
// that filled nothing) makes the search an error, not a find whose entry
// holds no certificate.
TEST_F(X509StoreTest, AnswerWithoutObjectIsAnError) {
    Probe &p = probe_a;
    probe_lookup(p);
    const X509_NAME *nm = X509_get_subject_name(cert("root256"));
    for (int answer : {-1, 1}) {
        SCOPED_TRACE(answer);
        p.empty_answer = answer;
        EXPECT_EQ(-1, vnr_x509_store_ctx_get_by_subject(context(), X509_LU_X509, nm, nullptr));
        EXPECT_EQ(nullptr, X509_STORE_CTX_get_obj_by_subject(context(), X509_LU_X509, nm));
        EXPECT_EQ(nullptr, X509_STORE_CTX_get1_certs(context(), nm));
        EXPECT_EQ(nullptr, X509_STORE_CTX_get1_crls(context(), nm));
    }
    // A list cached for the name does not turn the lookup's error into a find.
    ASSERT_EQ(1, X509_STORE_add_crl(store, crl256));
    p.empty_answer = -1;
    EXPECT_EQ(-1, vnr_x509_store_ctx_get_by_subject(context(), X509_LU_CRL, X509_CRL_get_issuer(crl256), nullptr));
}

// A context without a store finds nothing.
TEST_F(X509StoreTest, ContextWithoutStore) {
    X509_STORE_CTX record{};
    X509_STORE_CTX *bare = &record;
    const X509_NAME *nm = X509_get_subject_name(cert("root256"));
    EXPECT_EQ(0, vnr_x509_store_ctx_get_by_subject(bare, X509_LU_X509, nm, nullptr));
    VELNOR_SK *sk = X509_STORE_CTX_get1_certs(bare, nm);
    ASSERT_NE(nullptr, sk);
    EXPECT_EQ(0, VELNOR_sk_count(sk));
    free_certs(sk);
    sk = X509_STORE_CTX_get1_crls(bare, nm);
    ASSERT_NE(nullptr, sk);
    EXPECT_EQ(0, VELNOR_sk_count(sk));
    free_crls(sk);
}

// The store keeps one lookup per method; freeing the store shuts each
// lookup down and frees it, in the order they were added.
TEST_F(X509StoreTest, LookupsLife) {
    std::vector<std::string> events;
    Probe a, b;
    a.events = b.events = &events;
    a.tag = "a:";
    b.tag = "b:";
    second_method = X509_LOOKUP_meth_new("second probe");
    X509_LOOKUP_meth_set_free(second_method, probe_free);
    X509_LOOKUP_meth_set_shutdown(second_method, probe_shutdown);
    X509_STORE *s = X509_STORE_new();
    X509_LOOKUP *la = X509_STORE_add_lookup(s, method);
    X509_LOOKUP_set_method_data(la, &a);
    EXPECT_EQ(la, X509_STORE_add_lookup(s, method));
    X509_LOOKUP *lb = X509_STORE_add_lookup(s, second_method);
    X509_LOOKUP_set_method_data(lb, &b);
    EXPECT_NE(la, lb);
    EXPECT_EQ(s, X509_LOOKUP_get_store(la));
    EXPECT_EQ(7, X509_LOOKUP_init(la));  // the slot's own result
    X509_STORE_free(s);
    EXPECT_EQ((std::vector<std::string>{"a:shutdown", "a:free", "b:shutdown", "b:free"}), events);
    EXPECT_EQ(1, a.shutdowns);
    EXPECT_EQ(1, a.frees);
    EXPECT_EQ(1, b.shutdowns);
    EXPECT_EQ(1, b.frees);
}

int refuse_new(X509_LOOKUP *) { return 0; }
int ctrl_ex_slot(X509_LOOKUP *, int cmd, const char *, long, char **, VNR_LIB_CTX *, const char *propq) {
    return propq ? -cmd : cmd;
}
int fingerprint_slot(X509_LOOKUP *, X509_LOOKUP_TYPE, const unsigned char *, int len, X509_OBJECT *) {
    return len;
}

// The framework's answers for missing methods and slots, each slot's own
// result otherwise.
TEST_F(X509StoreTest, LookupFramework) {
    X509_LOOKUP *none = X509_LOOKUP_new(nullptr);
    ASSERT_NE(nullptr, none);
    X509_LOOKUP_METHOD *empty = X509_LOOKUP_meth_new("empty");
    X509_LOOKUP *bare = X509_LOOKUP_new(empty);
    X509_LOOKUP *full = X509_LOOKUP_new(method);
    ASSERT_NE(nullptr, bare);
    ASSERT_NE(nullptr, full);
    EXPECT_EQ(0, full->init);
    Probe p;
    X509_LOOKUP_set_method_data(full, &p);
    X509_OBJECT obj{};
    const X509_NAME *nm = X509_get_subject_name(cert("root256"));

    EXPECT_EQ(0, X509_LOOKUP_init(none));
    EXPECT_EQ(0, X509_LOOKUP_shutdown(none));
    EXPECT_EQ(-1, X509_LOOKUP_ctrl(none, 1, nullptr, 0, nullptr));
    EXPECT_EQ(0, X509_LOOKUP_by_subject(none, X509_LU_X509, nm, &obj));
    EXPECT_EQ(1, X509_LOOKUP_init(bare));
    EXPECT_EQ(1, X509_LOOKUP_shutdown(bare));
    EXPECT_EQ(1, X509_LOOKUP_ctrl(bare, 1, nullptr, 0, nullptr));
    EXPECT_EQ(0, X509_LOOKUP_by_subject(bare, X509_LU_X509, nm, &obj));
    EXPECT_EQ(0, X509_LOOKUP_by_fingerprint(bare, X509_LU_X509, nullptr, 5, &obj));
    EXPECT_EQ(0, X509_LOOKUP_by_issuer_serial(bare, X509_LU_X509, nm, nullptr, &obj));
    EXPECT_EQ(0, X509_LOOKUP_by_alias(bare, X509_LU_X509, "a", 1, &obj));

    EXPECT_EQ(7, X509_LOOKUP_init(full));
    EXPECT_EQ(305, X509_LOOKUP_ctrl(full, 3, nullptr, 5, nullptr));
    p.cert = cert("root256");
    p.answer = 1;
    EXPECT_EQ(0, X509_LOOKUP_by_subject(full, X509_LU_X509, nm, &obj));  // no store to add to
    full->skip = 1;
    EXPECT_EQ(0, X509_LOOKUP_by_subject(full, X509_LU_X509, nm, &obj));
    EXPECT_EQ(1, p.calls);  // the skipped call never reached the slot
    ERR_clear_queue();      // the refused add above

    X509_LOOKUP_meth_set_get_by_fingerprint(empty, fingerprint_slot);
    EXPECT_EQ(5, X509_LOOKUP_by_fingerprint(bare, X509_LU_X509, nullptr, 5, &obj));
    // A ctrl_ex slot (the library's own methods fill it) wins over ctrl.
    X509_LOOKUP_METHOD with_ex = *method;
    with_ex.ctrl_ex = vnr::callback<X509_LOOKUP_ctrl_ex_fn>::own(ctrl_ex_slot);
    X509_LOOKUP *ex = X509_LOOKUP_new(&with_ex);
    X509_LOOKUP_set_method_data(ex, &p);
    EXPECT_EQ(3, X509_LOOKUP_ctrl(ex, 3, nullptr, 5, nullptr));
    EXPECT_EQ(-3, X509_LOOKUP_ctrl_ex(ex, 3, nullptr, 5, nullptr, nullptr, "q"));

    // new_item answering 0 makes creation fail.
    X509_LOOKUP_meth_set_new_item(empty, refuse_new);
    EXPECT_EQ(nullptr, X509_LOOKUP_new(empty));
    EXPECT_EQ(refuse_new, X509_LOOKUP_meth_get_new_item(empty));
    EXPECT_EQ(fingerprint_slot, X509_LOOKUP_meth_get_get_by_fingerprint(empty));
    EXPECT_EQ(nullptr, X509_LOOKUP_meth_get_get_by_alias(empty));

    X509_LOOKUP_free(ex);
    X509_LOOKUP_free(none);
    X509_LOOKUP_free(bare);
    X509_LOOKUP_free(full);
    EXPECT_EQ(2, p.frees);
    X509_LOOKUP_free(nullptr);
    X509_LOOKUP_meth_free(empty);
    X509_LOOKUP_meth_free(nullptr);
}

TEST_F(X509StoreTest, MethodRecordCopiesItsName) {
    char name[] = "mine";
    X509_LOOKUP_METHOD *m = X509_LOOKUP_meth_new(name);
    ASSERT_NE(nullptr, m);
    name[0] = 'X';
    EXPECT_STREQ("mine", m->name);
    X509_LOOKUP_meth_free(m);
}

// Entries: the getters check the type, set1 replaces the object and moves
// the references, a free drops the entry's reference.
TEST_F(X509StoreTest, Objects) {
    X509 *x = cert("root256");
    const int32_t xrefs = x->references, crefs = crl256->references;
    X509_OBJECT *o = X509_OBJECT_new();
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(X509_LU_NONE, X509_OBJECT_get_type(o));
    EXPECT_EQ(1, X509_OBJECT_up_ref_count(o));
    EXPECT_EQ(0, X509_OBJECT_set1_X509(nullptr, x));

    ASSERT_EQ(1, X509_OBJECT_set1_X509(o, x));
    EXPECT_EQ(xrefs + 1, x->references);
    EXPECT_EQ(x, X509_OBJECT_get0_X509(o));
    EXPECT_EQ(nullptr, X509_OBJECT_get0_X509_CRL(o));
    EXPECT_EQ(1, X509_OBJECT_up_ref_count(o));
    EXPECT_EQ(xrefs + 2, x->references);
    X509_free(x);

    ASSERT_EQ(1, X509_OBJECT_set1_X509_CRL(o, crl256));
    EXPECT_EQ(xrefs, x->references);
    EXPECT_EQ(crefs + 1, crl256->references);
    EXPECT_EQ(X509_LU_CRL, X509_OBJECT_get_type(o));
    EXPECT_EQ(nullptr, X509_OBJECT_get0_X509(o));
    EXPECT_EQ(crl256, X509_OBJECT_get0_X509_CRL(o));
    X509_OBJECT_free(o);
    EXPECT_EQ(crefs, crl256->references);
    X509_OBJECT_free(nullptr);
    EXPECT_EQ(nullptr, X509_OBJECT_get0_X509(nullptr));
}

// The cache holds one reference per entry until the store goes; copies of
// the cache hold their own.
TEST_F(X509StoreTest, References) {
    X509 *x = cert("root256");
    const int32_t base = x->references;
    X509_STORE *s = X509_STORE_new();
    ASSERT_EQ(1, X509_STORE_add_cert(s, x));
    ASSERT_EQ(1, X509_STORE_add_cert(s, x));
    ASSERT_EQ(1, X509_STORE_add_crl(s, crl256));
    EXPECT_EQ(base + 1, x->references);

    VELNOR_SK *objs = X509_STORE_get1_objects(s);
    ASSERT_NE(nullptr, objs);
    EXPECT_EQ(2, VELNOR_sk_count(objs));
    EXPECT_EQ(base + 2, x->references);
    VELNOR_sk_destroy_all(objs, reinterpret_cast<VELNOR_sk_free_fn>(X509_OBJECT_free));
    EXPECT_EQ(base + 1, x->references);

    EXPECT_EQ(1, X509_STORE_up_ref(s));
    X509_STORE_free(s);
    EXPECT_EQ(base + 1, x->references);  // one holder left
    X509_STORE_free(s);
    EXPECT_EQ(base, x->references);
    X509_STORE_free(nullptr);
}

struct ExCounts {
    int news = 0, frees = 0;
};

void ex_new(void *, void *, CRYPTO_EXTRA_DATA *, int, long, void *argp) { ++static_cast<ExCounts *>(argp)->news; }
void ex_free(void *, void *value, CRYPTO_EXTRA_DATA *, int, long, void *argp) {
    if (value != nullptr) ++static_cast<ExCounts *>(argp)->frees;
}

TEST_F(X509StoreTest, ApplicationData) {
    ExCounts counts;
    const int idx = CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_X509_STORE, 0, &counts, ex_new, nullptr, ex_free);
    ASSERT_GE(idx, 0);
    X509_STORE *s = X509_STORE_new();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, counts.news);
    int value = 5;
    EXPECT_EQ(nullptr, X509_STORE_get_ex_data(s, idx));
    ASSERT_EQ(1, X509_STORE_set_ex_data(s, idx, &value));
    EXPECT_EQ(&value, X509_STORE_get_ex_data(s, idx));
    X509_STORE_free(s);
    EXPECT_EQ(1, counts.frees);
    CRYPTO_free_extra_data_index(CRYPTO_EXTRA_INDEX_X509_STORE, idx);
}

// A caller's lookup slots and store callbacks may be 68k code: they are
// kept as such and run under the emulation, with their arguments.
TEST_F(X509StoreTest, CallerSlotsMayBe68kCode) {
    // D0 = cmd + argl (the arguments at 8(SP) and 16(SP); the lookup at 4(SP)).
    uint8 *ctrl68k = vnrtest::assemble_68k({0x202F, 0x0008,   // MOVE.L 8(SP),D0
                                            0xD0AF, 0x0010,   // ADD.L 16(SP),D0
                                            0x4E75});         // RTS
    auto *counter = static_cast<uint8 *>(sim_68k_alloc(4));
    counter[0] = counter[1] = counter[2] = counter[3] = 0;
    uint8 *miss68k = vnrtest::counting_68k(counter, 0);
    X509_LOOKUP_METHOD *m = X509_LOOKUP_meth_new("68k");
    X509_LOOKUP_meth_set_ctrl(m, reinterpret_cast<X509_LOOKUP_ctrl_fn>(ctrl68k));
    X509_LOOKUP_meth_set_get_by_subject(m, reinterpret_cast<X509_LOOKUP_get_by_subject_fn>(miss68k));
    EXPECT_EQ(reinterpret_cast<X509_LOOKUP_ctrl_fn>(ctrl68k), X509_LOOKUP_meth_get_ctrl(m));
    EXPECT_TRUE(m->ctrl.is_68k());
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, m);
    ASSERT_NE(nullptr, lu);
    EXPECT_EQ(0x1001 + 6, X509_LOOKUP_ctrl(lu, 0x1001, nullptr, 6, nullptr));
    EXPECT_EQ(0, vnr_x509_store_ctx_get_by_subject(context(), X509_LU_X509, X509_get_subject_name(cert("root256")),
                                                   nullptr));
    EXPECT_EQ(1u, vnrtest::be32_68k(counter));

    auto cb68k = reinterpret_cast<X509_STORE_CTX_verify_cb>(miss68k);
    X509_STORE_set_verify_cb(store, cb68k);
    EXPECT_EQ(cb68k, X509_STORE_get_verify_cb(store));
    EXPECT_TRUE(store->verify_cb.is_68k());
    X509_STORE_set_verify_cb(store, nullptr);
    EXPECT_FALSE(store->verify_cb.is_68k());

    X509_STORE_free(store);  // before the method record it uses
    store = nullptr;
    X509_LOOKUP_meth_free(m);
    sim_68k_free(ctrl68k);
    sim_68k_free(miss68k);
    sim_68k_free(counter);
}

// The settings forward to the store's parameters.
TEST_F(X509StoreTest, SettingsReachTheParameters) {
    X509_VERIFY_PARAM *pm = X509_STORE_get0_param(store);
    ASSERT_NE(nullptr, pm);
    EXPECT_EQ(1, X509_STORE_set_flags(store, 0x8000));
    EXPECT_EQ(0x8000ul, X509_VERIFY_PARAM_get_flags(pm) & 0x8000);
    EXPECT_EQ(1, X509_STORE_set_depth(store, 3));
    EXPECT_EQ(3, X509_VERIFY_PARAM_get_depth(pm));
    EXPECT_EQ(0, X509_STORE_set_trust(store, 0));  // trust 0 cannot be set
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_TRUST), take_error());
    EXPECT_EQ(1, X509_STORE_lock(store));
    EXPECT_EQ(1, X509_STORE_unlock(store));
}

}  // namespace

// RFC 3779 AS identifiers: the Appendix C example decoded, tested, printed,
// encoded again and read from configuration; the configuration reader's
// forms and refusals; canonization and the canonical-form test, with AS
// numbers up to 4,294,967,295 (which a 32-bit long would wrap); subset;
// path validation over chains made here, with the callback's answer kept;
// and canonization against Python integer sets on random sets.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_vfy.h"
#include "bio_helpers.h"
#include "chain_fixture.h"
#include "check_fixture.h"
#include "rfc3779_helpers.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;
using vnrtest::check::Context;
using vnrtest::check::reports;
using vnrtest::rfc3779::pairs;

// Checks AS identifier sets that come from DER, from configuration pairs or from the add calls, by
// comparing their print-out, encoding, canonical-form answer and subset relation. Sets are held in
// ids_ptr, which frees them with ASIdentifiers_free. The path tests issue small certificate chains
// through with_ids, validate them in a Context that records the errors reported to its callback,
// and validate again with a callback that refuses. The last test writes random sets with their
// canonized form to a file and has a Python program judge them.
struct IdsFree {
    void operator()(ASIdentifiers *a) const { ASIdentifiers_free(a); }
};
using ids_ptr = std::unique_ptr<ASIdentifiers, IdsFree>;

// The result is empty when the reader refuses the pairs; the reason is then the newest entry of
// the error queue, which is why callers clear the queue first.
ids_ptr read_conf(const pairs &values) {
    return ids_ptr(vnrtest::rfc3779::read_pairs<ASIdentifiers>(v2i_ASIdentifiers, values));
}

// Uses EXPECT because ASSERT cannot return from a function that yields a value; on a failed print
// the caller still gets the text written so far.
std::string print(ASIdentifiers *a, int indent = 0) {
    BIO *out = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, i2r_ASIdentifiers(nullptr, a, out, indent));
    std::string s = vnrtest::drain(out);
    BIO_free(out);
    return s;
}

bytes encode(ASIdentifiers *a) { return vnrtest::rfc3779::der_of(a, ASIdentifiers_it()); }

// Packs the library together with the reason, so a comparison fails if the right reason was raised
// by another library.
uint32_t x509v3(int reason) { return vnr_err_pack(ERR_LIB_X509V3, reason); }

class AsidTest : public vnrtest::QueueClearedTest {};

TEST_F(AsidTest, AppendixCDecodesPrintsEncodesAndComesFromConfiguration) {
    std::ifstream f(std::string(VNR_RFC3779_VECTORS) + "/appendix-C.der", std::ios::binary);
    // The empty braces become the end-of-stream iterator. A file that cannot be opened gives no
    // bytes, which the assertion below catches.
    const bytes der((std::istreambuf_iterator<char>(f)), {});
    ASSERT_FALSE(der.empty());
    // Decoding advances p, so der itself stays whole for the comparison with the new encoding.
    const unsigned char *p = der.data();
    ids_ptr a(d2i_ASIdentifiers(nullptr, &p, long(der.size())));
    ASSERT_TRUE(a);
    EXPECT_EQ(1, X509v3_asid_is_canonical(a.get()));
    // expected.json: asnum 135, 3000-3999, 5001; rdi inherit.
    EXPECT_EQ("Autonomous System Numbers:\n  135\n  3000-3999\n  5001\nRouting Domain Identifiers:\n  inherit\n",
              print(a.get()));
    EXPECT_EQ(der, encode(a.get()));
    // The pairs are given backwards, RDI first and the highest AS number first. Equal encodings
    // therefore show that the reader sorts the numbers and that the order of the two choices does
    // not depend on the input.
    ids_ptr c = read_conf({{"RDI", "inherit"}, {"AS", "5001"}, {"AS", "3000-3999"}, {"AS", "135"}});
    ASSERT_TRUE(c);
    EXPECT_EQ(der, encode(c.get()));
    // One inheriting choice is enough: the AS numbers are listed explicitly and only the routing
    // domains inherit.
    EXPECT_EQ(1, X509v3_asid_inherits(a.get()));
}

TEST_F(AsidTest, ConfigurationFormsAndRefusals) {
    // Adjacent entries merge: 10 is followed by 11-20 and 20 by 21-30, leaving 10-30, in whatever
    // order they come. Overlap is refused instead, even for the same number given twice. A suffix
    // such as AS.2 still names the AS choice. Without a hyphen, bad text is a bad number; after
    // one it is a bad range. Numbers and inherit exclude each other, with a different reason
    // depending on which came first.
    struct Row {
        pairs conf;
        const char *printed;  // null: refused with reason
        int reason;
    } rows[] = {
        {{{"AS", "10"}, {"AS", "11-20"}, {"AS", "21 - 30"}}, "Autonomous System Numbers:\n  10-30\n", 0},
        {{{"AS", "21-30"}, {"AS", "10"}, {"AS", "11-20"}}, "Autonomous System Numbers:\n  10-30\n", 0},
        {{{"AS", "1"}, {"AS", "3"}, {"AS.2", "2"}}, "Autonomous System Numbers:\n  1-3\n", 0},
        // Beyond a 32-bit long: compared and merged as INTEGERs.
        {{{"AS", "4294967295"}, {"AS", "2147483648-4294967294"}, {"AS", "2147483647"}},
         "Autonomous System Numbers:\n  2147483647-4294967295\n", 0},
        {{{"AS", "4294967295"}, {"AS", "4294967296"}}, "Autonomous System Numbers:\n  4294967295-4294967296\n", 0},
        {{{"RDI", "7"}, {"AS", "inherit"}}, "Autonomous System Numbers:\n  inherit\nRouting Domain Identifiers:\n  7\n",
         0},
        {{{"AS", "10-20"}, {"AS", "15"}}, nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"AS", "10"}, {"AS", "10"}}, nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"AS", "5-3"}}, nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"AS", "5 3"}}, nullptr, X509V3_R_INVALID_ASNUMBER},
        {{{"AS", "x"}}, nullptr, X509V3_R_INVALID_ASNUMBER},
        {{{"AS", "5-x"}}, nullptr, X509V3_R_INVALID_ASRANGE},
        {{{"AS", "5-"}}, nullptr, X509V3_R_INVALID_ASRANGE},
        {{{"AS", nullptr}}, nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"ASN", "5"}}, nullptr, X509V3_R_EXTENSION_NAME_ERROR},
        {{{"AS", "5"}, {"AS", "inherit"}}, nullptr, X509V3_R_INVALID_INHERITANCE},
        {{{"AS", "inherit"}, {"AS", "5"}}, nullptr, ERR_R_X509V3_LIB},
    };
    for (const Row &r : rows) {
        // One row has a null value, which cannot be used as a trace message.
        SCOPED_TRACE(r.conf[0].second ? r.conf[0].second : "(none)");
        // Without this, a row refused without queuing an error could match the reason left by the
        // row before.
        ERR_clear_queue();
        ids_ptr a = read_conf(r.conf);
        if (r.printed == nullptr) {
            EXPECT_FALSE(a);
            EXPECT_EQ(x509v3(r.reason), ERR_peek_newest_code());
            continue;
        }
        ASSERT_TRUE(a);
        EXPECT_EQ(r.printed, print(a.get()));
        // Nothing here calls X509v3_asid_canonize, so the reader must have put the set in
        // canonical form itself.
        EXPECT_EQ(1, X509v3_asid_is_canonical(a.get()));
    }
    ERR_clear_queue();
    // The set is discarded; only the error data, which names the offending pair, is of interest.
    read_conf({{"AS", "5 3"}});
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    // The data pointer refers to the queue's own entry, so it is compared before the queue is
    // cleared.
    EXPECT_STREQ("name=AS, value=5 3", data);
    ERR_clear_queue();
    ids_ptr a = read_conf({{"AS", "64496"}, {"AS", "64500-64511"}});
    ASSERT_TRUE(a);
    EXPECT_EQ("    Autonomous System Numbers:\n      64496\n      64500-64511\n", print(a.get(), 4));
}

TEST_F(AsidTest, CanonicalFormOfDecodedIdentifiers) {
    // Decoding accepts all of these, so only the canonical-form test tells them apart. 10 and 12
    // leave a gap and may stand, while 10 and 11 should have been the range 10-11. A missing
    // choice is canonical, but a choice that is present with an empty list is not.
    struct Row {
        const char *what;
        bytes der;
        int want;
    } rows[] = {
        {"neither choice", {0x30, 0x00}, 1},
        {"empty list", {0x30, 0x04, 0xa0, 0x02, 0x30, 0x00}, 0},
        {"10, 12", {0x30, 0x0a, 0xa0, 0x08, 0x30, 0x06, 0x02, 0x01, 0x0a, 0x02, 0x01, 0x0c}, 1},
        {"10, 11 adjacent", {0x30, 0x0a, 0xa0, 0x08, 0x30, 0x06, 0x02, 0x01, 0x0a, 0x02, 0x01, 0x0b}, 0},
        {"12, 10 unsorted", {0x30, 0x0a, 0xa0, 0x08, 0x30, 0x06, 0x02, 0x01, 0x0c, 0x02, 0x01, 0x0a}, 0},
        {"range 5-3", {0x30, 0x0c, 0xa0, 0x0a, 0x30, 0x08, 0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03}, 0},
        // 4294967295 (five octets as an INTEGER), then 4294967296: adjacent.
        {"2^32-1, 2^32 adjacent",
         {0x30, 0x12, 0xa0, 0x10, 0x30, 0x0e, 0x02, 0x05, 0x00, 0xff, 0xff, 0xff, 0xff, 0x02, 0x05, 0x01, 0x00, 0x00,
          0x00, 0x00},
         0},
        {"2^31-1, 2^32-1",
         {0x30, 0x11, 0xa0, 0x0f, 0x30, 0x0d, 0x02, 0x04, 0x7f, 0xff, 0xff, 0xff, 0x02, 0x05, 0x00, 0xff, 0xff, 0xff,
          0xff},
         1},
        {"rdi inherit", {0x30, 0x04, 0xa1, 0x02, 0x05, 0x00}, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const unsigned char *p = r.der.data();
        ids_ptr a(d2i_ASIdentifiers(nullptr, &p, long(r.der.size())));
        ASSERT_TRUE(a);
        EXPECT_EQ(r.want, X509v3_asid_is_canonical(a.get()));
    }
    EXPECT_EQ(1, X509v3_asid_is_canonical(nullptr));
    EXPECT_EQ(1, X509v3_asid_canonize(nullptr));
}

TEST_F(AsidTest, BuildersAndSubset) {
    ids_ptr a(ASIdentifiers_new());
    ASN1_INTEGER *ten = s2i_ASN1_INTEGER(nullptr, "10");
    EXPECT_EQ(0, X509v3_asid_add_id_or_range(a.get(), 2, ten, nullptr));  // no such choice: still ours
    // Success hands ten over to the set, so it is not freed here, whereas the refused call above
    // left it with the test.
    ASSERT_EQ(1, X509v3_asid_add_id_or_range(a.get(), V3_ASID_ASNUM, ten, nullptr));
    // A choice that already holds numbers cannot be turned into inherit.
    EXPECT_EQ(0, X509v3_asid_add_inherit(a.get(), V3_ASID_ASNUM));
    EXPECT_EQ(1, X509v3_asid_add_inherit(a.get(), V3_ASID_RDI));
    // Asking for inherit a second time changes nothing and succeeds.
    EXPECT_EQ(1, X509v3_asid_add_inherit(a.get(), V3_ASID_RDI));
    ASN1_INTEGER *eleven = s2i_ASN1_INTEGER(nullptr, "11");
    // The opposite conflict: a choice that inherits takes no numbers. The refusal leaves eleven
    // with the caller, hence the free below.
    EXPECT_EQ(0, X509v3_asid_add_id_or_range(a.get(), V3_ASID_RDI, eleven, nullptr));
    ASN1_INTEGER_free(eleven);

    // The rows probe the edges of this set. 100-101 starts inside 1-100 but ends one past it, and
    // 4294967294 lies one below the single number 4294967295. A child that inherits is refused,
    // because its actual numbers are unknown.
    ids_ptr parent = read_conf({{"AS", "1-100"}, {"AS", "4294967295"}, {"RDI", "5"}});
    struct Row {
        pairs child;
        int want;
    } rows[] = {
        {{{"AS", "10"}, {"AS", "20-30"}}, 1},
        {{{"AS", "4294967295"}, {"RDI", "5"}}, 1},
        {{{"AS", "100-101"}}, 0},
        {{{"AS", "4294967294"}}, 0},
        {{{"RDI", "6"}}, 0},
        {{{"AS", "inherit"}}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.child[0].second);
        ids_ptr c = read_conf(r.child);
        ASSERT_TRUE(c);
        EXPECT_EQ(r.want, X509v3_asid_subset(c.get(), parent.get()));
    }
    ids_ptr only_rdi = read_conf({{"RDI", "5"}});
    ids_ptr only_as = read_conf({{"AS", "5"}});
    // A choice held by the child but absent from the parent is not covered. A null child asks for
    // nothing and passes, while a null parent covers nothing.
    EXPECT_EQ(0, X509v3_asid_subset(only_as.get(), only_rdi.get()));
    EXPECT_EQ(1, X509v3_asid_subset(nullptr, parent.get()));
    EXPECT_EQ(0, X509v3_asid_subset(parent.get(), nullptr));
}

// ---- Path validation ---------------------------------------------------------------

cert_ptr with_ids(const char *subject, const char *issuer, const char *ids, EVP_PKEY *key, EVP_PKEY *signer) {
    // A null ids stands for a certificate without the extension, and the root is made with null
    // issuer and signer.
    cert_ptr x = vnrtest::rfc3779::cert_with(subject, issuer, 1, "sbgp-autonomousSysNum", ids, key, signer);
    EXPECT_TRUE(x) << (ids != nullptr ? ids : "");
    return x;
}

TEST_F(AsidTest, PathValidationOverChainsMadeHere) {
    // Declared outside the loop so that the rows share the same four keys.
    Key kr, ka, kb, kl;
    // The number in a report is the chain position, leaf 0, of the certificate that fails to cover
    // what is below it. A leaf with 201 under a CA holding 100-200 is thus reported at 1, the CA.
    // An inheriting certificate passes the question upwards, so 10 below two inheriting CAs is
    // checked against the root's 1-1000. A root that inherits has nothing above it and is reported
    // once for each of the two choices.
    struct Row {
        const char *what;
        const char *root, *ca1, *ca2, *leaf;
        reports want;
    } rows[] = {
        {"nested, three", "AS:1-1000, RDI:1-10", "AS:100-200", nullptr, "AS:150", {}},
        {"nested, four", "AS:0-4294967295", "AS:2147483648-4294967295", "AS:4294967295", "AS:4294967295", {}},
        {"leaf outside", "AS:1-1000", "AS:100-200", nullptr, "AS:201", {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        // Compared as INTEGERs: 2^32-1 is not within 0-2^31-1, which a
        // 32-bit long would read as -1.
        {"beyond 2^31", "AS:0-2147483647", "AS:4294967295", nullptr, "AS:4294967295",
         {{X509_V_ERR_UNNESTED_RESOURCE, 2}}},
        {"inherit through an intermediate", "AS:1-1000", "AS:inherit", "AS:inherit", "AS:10", {}},
        {"parent holds only routing domains", "RDI:1-10", "RDI:1-5", nullptr, "AS:10, RDI:2",
         {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {"parent without the extension", "AS:1-1000", nullptr, nullptr, "AS:10", {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {"trust anchor inherits", "AS:inherit, RDI:inherit", "AS:10", nullptr, "AS:10",
         {{X509_V_ERR_UNNESTED_RESOURCE, 2}, {X509_V_ERR_UNNESTED_RESOURCE, 2}}},
        {"leaf inherits, nothing above", nullptr, nullptr, nullptr, "AS:inherit", {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cert_ptr root = with_ids("Root", nullptr, r.root, kr.get(), nullptr);
        cert_ptr ca1 = with_ids("CA1", "Root", r.ca1, ka.get(), kr.get());
        // Without a second CA the chain has three certificates, and the leaf is issued by CA1 and
        // signed with its key.
        cert_ptr ca2 = r.ca2 ? with_ids("CA2", "CA1", r.ca2, kb.get(), ka.get()) : nullptr;
        cert_ptr leaf = with_ids("Leaf", r.ca2 ? "CA2" : "CA1", r.leaf, kl.get(), r.ca2 ? kb.get() : ka.get());
        // The chain runs from the leaf up to the root. It only borrows the certificates, which the
        // cert_ptr variables keep alive past both contexts.
        std::vector<X509 *> chain = {leaf.get()};
        if (ca2) chain.push_back(ca2.get());
        chain.push_back(ca1.get());
        chain.push_back(root.get());
        Context ctx(chain);
        // The recording callback accepts errors, so the result is 1 even for rows with reports;
        // the reports themselves are compared next.
        EXPECT_EQ(1, X509v3_asid_validate_path(ctx.get()));
        EXPECT_EQ(r.want, ctx.seen());
        Context refused(chain);
        // A fresh context over the same chain, this time with a refusing callback: a single report
        // is enough to make the result 0.
        refused.rec().accept = false;
        EXPECT_EQ(r.want.empty() ? 1 : 0, X509v3_asid_validate_path(refused.get()));
    }
}

// The callback's answer to the last validation error becomes the result.
int answer_two(int ok, X509_STORE_CTX *) { return ok ? ok : 2; }

TEST_F(AsidTest, CallbackAnswerBecomesTheResult) {
    Key kr, kl;
    cert_ptr root = with_ids("Root", nullptr, "AS:1-10", kr.get(), nullptr);
    cert_ptr outside = with_ids("Leaf", "Root", "AS:11", kl.get(), kr.get());
    cert_ptr inside = with_ids("Leaf", "Root", "AS:10", kl.get(), kr.get());
    for (X509 *leaf : {outside.get(), inside.get()}) {
        Context ctx({leaf, root.get()});
        // Takes the place of the recording callback. For the leaf with AS 11 under 1-10 the answer
        // 2 must come back as it is, not reduced to 1; the leaf with AS 10 gives 1.
        ctx->verify_cb = vnr::callback<X509_STORE_CTX_verify_cb>::own(answer_two);
        EXPECT_EQ(leaf == outside.get() ? 2 : 1, X509v3_asid_validate_path(ctx.get()));
    }
    // No callback, or no chain: error 1, result 0.
    Context none({inside.get(), root.get()});
    none->verify_cb = {};
    EXPECT_EQ(0, X509v3_asid_validate_path(none.get()));
    EXPECT_EQ(X509_V_ERR_UNSPECIFIED, none->error);
    VELNOR_SK *chain = vnrtest::chain::stack_of({root.get()});
    // The chain is the root alone, holding 1-10, so 5 is covered and 50 is not. Passing 0 as the
    // last argument makes a set that inherits fail, and a null set passes.
    ids_ptr in = read_conf({{"AS", "5"}}), out = read_conf({{"AS", "50"}}), inh = read_conf({{"AS", "inherit"}});
    EXPECT_EQ(1, X509v3_asid_validate_resource_set(chain, in.get(), 0));
    EXPECT_EQ(0, X509v3_asid_validate_resource_set(chain, out.get(), 0));
    EXPECT_EQ(0, X509v3_asid_validate_resource_set(chain, inh.get(), 0));
    EXPECT_EQ(1, X509v3_asid_validate_resource_set(chain, nullptr, 0));
    EXPECT_EQ(0, X509v3_asid_validate_resource_set(nullptr, in.get(), 0));
    VELNOR_sk_destroy(chain);
}

// ---- Against Python integer sets ---------------------------------------------------

TEST_F(AsidTest, CanonizeAgreesWithPythonIntegerSets) {
    if (!vnrtest::rfc3779::have_python()) GTEST_SKIP() << "python3 not found";
    // The fixed seed makes a failing set come up again on the next run.
    std::mt19937_64 rng(3779);
    const std::string path = testing::TempDir() + "v3_asid_diff.txt";
    std::ofstream out(path);
    for (int n = 0; n < 10000; n++) {
        // Numbers near a random base up to 2^32 + 100, so that entries touch
        // and overlap often and some lie beyond 32 bits.
        const uint64_t base = rng() % 4294967396ull;
        ids_ptr a(ASIdentifiers_new());
        std::string given;
        const int count = 1 + int(rng() % 6);
        for (int k = 0; k < count; k++) {
            // Starts fall within 30 numbers of base and ranges reach at most 9 further, so up to
            // six entries share a window of 39 numbers. With base 100, for instance, 100-109 and
            // 105 overlap, and 110 touches the first.
            const uint64_t lo = base + rng() % 30;
            const std::string lo_text = std::to_string(lo);
            ASN1_INTEGER *min = s2i_ASN1_INTEGER(nullptr, lo_text.c_str()), *max = nullptr;
            if (rng() % 2) {
                // hi may equal lo, so ranges of a single number written as 7-7 occur too.
                const uint64_t hi = lo + rng() % 10;
                max = s2i_ASN1_INTEGER(nullptr, std::to_string(hi).c_str());
                given += " " + lo_text + "-" + std::to_string(hi);
            } else {
                given += " " + lo_text;
            }
            // Takes over min and max, where a null max means a single number. Entries go in
            // unsorted and unchecked against each other, leaving that work to the canonization
            // below.
            ASSERT_EQ(1, X509v3_asid_add_id_or_range(a.get(), V3_ASID_ASNUM, min, max));
        }
        std::string got;
        if (X509v3_asid_canonize(a.get())) {
            got = vnrtest::rfc3779::printed_entries(print(a.get()));
        } else {
            // Overlapping input can be refused, so a failure is recorded as an outcome for the
            // Python side to judge rather than failing here.
            got = " FAIL";
        }
        // The input is written as it was generated, before canonization. For 10 and 11-12 the line
        // begins "AS ; 10 11-12 ;" and the result follows.
        out << "AS ;" << given << " ;" << got << "\n";
    }
    // Closing flushes the buffered lines, which must be on disk before Python reads the file.
    out.close();
    // Refusals are expected in this test, so whatever errors they queued are dropped.
    ERR_clear_queue();
    std::string result;
    // The count must match the number of sets generated above; result carries the explanation
    // shown on disagreement.
    EXPECT_TRUE(vnrtest::rfc3779::python_agrees(path, 10000, &result)) << result;
}

}  // namespace

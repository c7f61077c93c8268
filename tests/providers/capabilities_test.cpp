// The default provider's TLS capabilities, through the provider's public
// get-capabilities call: every row well-formed, the groups in their order
// with the IANA code points, a refusing callback, letter case and unknown
// capabilities.

#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/provider.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Tests drive one public call with a callback and examine what it delivered. A Walk carries state
// across that call: collect appends the pointer of each row it is handed, and the test reads the
// rows through text, number and keys_of once the call has returned. Only pointers are kept, so
// rows are read while the fixture's provider is still loaded.
struct Walk {
    std::vector<const VNR_PARAM *> rows;
    int refuse_at = -1;  // the row (counted from 1) the callback refuses
};

int collect(const VNR_PARAM params[], void *arg) {
    auto *w = static_cast<Walk *>(arg);
    w->rows.push_back(params);
    // The row is pushed before the comparison, so a refused row is still recorded. With refuse_at
    // 3 the third call returns 0 and leaves three rows; the default -1 never equals a size, so
    // nothing is refused.
    return static_cast<int>(w->rows.size()) != w->refuse_at;
}

std::string text(const VNR_PARAM *row, const char *key) {
    const VNR_PARAM *p = VNR_PARAM_find_const(row, key);
    // An absent or wrongly typed record gives "<missing>", which keeps it apart from a record that
    // is present but empty; the KEM check on internal names depends on that difference.
    return p && p->data_type == VNR_PARAM_UTF8_STRING ? static_cast<const char *>(p->data) : "<missing>";
}
long number(const VNR_PARAM *row, const char *key) {
    const VNR_PARAM *p = VNR_PARAM_find_const(row, key);
    // The size is checked before the casts below, which read four bytes. Failure is -999 because
    // -1 and 0 are both genuine values in these rows.
    if (!p || p->data_size != 4) return -999;
    if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER) return *static_cast<const unsigned int *>(p->data);
    if (p->data_type == VNR_PARAM_INTEGER) return *static_cast<const int *>(p->data);
    return -999;
}

class CapabilitiesTest : public UnitTest {
protected:
    // The provider is loaded into a context of its own, so the context has to exist first and
    // TearDown releases the two in reverse.
    void SetUp() override {
        UnitTest::SetUp();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
        prov = VNR_PROVIDER_load(libctx, "default");
        ASSERT_NE(nullptr, prov);
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        UnitTest::TearDown();
    }
    // The record keys of a row in order, and that each text record's size
    // counts its NUL.
    static std::vector<std::string> keys_of(const VNR_PARAM *row) {
        std::vector<std::string> keys;
        // A null key ends the row. The size check is an EXPECT because an ASSERT cannot be used in
        // a function that returns a value; the walk goes on and the failure names the key.
        for (; row->key; ++row) {
            keys.push_back(row->key);
            if (row->data_type == VNR_PARAM_UTF8_STRING) {
                EXPECT_EQ(std::strlen(static_cast<const char *>(row->data)) + 1, row->data_size) << row->key;
            }
        }
        return keys;
    }
    // Both start null, since TearDown also runs when an ASSERT stops SetUp early.
    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
};

TEST_F(CapabilitiesTest, GroupsInTableOrderWithTheirCodePoints) {
    Walk w;
    ASSERT_EQ(1, VNR_PROVIDER_get_capabilities(prov, "TLS-GROUP", collect, &w));
    // This must be fatal: the loop below indexes expect by row, and expect has exactly 59 entries.
    ASSERT_EQ(59u, w.rows.size());
    // Names and NamedGroup code points (IANA TLS Supported Groups registry).
    const std::pair<const char *, int> expect[] = {
        {"X25519MLKEM768", 4588}, {"x25519", 29}, {"x448", 30}, {"secp256r1", 23}, {"P-256", 23},
        {"secp384r1", 24}, {"P-384", 24}, {"secp521r1", 25}, {"P-521", 25}, {"ffdhe2048", 256},
        {"ffdhe3072", 257}, {"MLKEM512", 512}, {"MLKEM768", 513}, {"MLKEM1024", 514}, {"brainpoolP256r1", 26},
        {"brainpoolP384r1", 27}, {"brainpoolP512r1", 28}, {"brainpoolP256r1tls13", 31},
        {"brainpoolP384r1tls13", 32}, {"brainpoolP512r1tls13", 33}, {"SecP256r1MLKEM768", 4587},
        {"SecP384r1MLKEM1024", 4589}, {"ffdhe4096", 258}, {"ffdhe6144", 259}, {"ffdhe8192", 260},
        {"sect163k1", 1}, {"K-163", 1}, {"sect163r1", 2}, {"sect163r2", 3}, {"B-163", 3}, {"sect193r1", 4},
        {"sect193r2", 5}, {"sect233k1", 6}, {"K-233", 6}, {"sect233r1", 7}, {"B-233", 7}, {"sect239k1", 8},
        {"sect283k1", 9}, {"K-283", 9}, {"sect283r1", 10}, {"B-283", 10}, {"sect409k1", 11}, {"K-409", 11},
        {"sect409r1", 12}, {"B-409", 12}, {"sect571k1", 13}, {"K-571", 13}, {"sect571r1", 14}, {"B-571", 14},
        {"secp160k1", 15}, {"secp160r1", 16}, {"secp160r2", 17}, {"secp192k1", 18}, {"secp192r1", 19},
        {"P-192", 19}, {"secp224k1", 20}, {"secp224r1", 21}, {"P-224", 21}, {"secp256k1", 22},
    };
    // Comparing the whole list catches a missing, an extra and a reordered record alike, so the
    // later lookups by key need no presence check of their own.
    const std::vector<std::string> keys = {"tls-group-name", "tls-group-name-internal", "tls-group-alg",
                                           "tls-group-id", "tls-group-sec-bits", "tls-min-tls", "tls-max-tls",
                                           "tls-min-dtls", "tls-max-dtls", "tls-group-is-kem"};
    for (size_t i = 0; i < w.rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const VNR_PARAM *row = w.rows[i];
        EXPECT_EQ(keys, keys_of(row));
        EXPECT_EQ(expect[i].first, text(row, "tls-group-name"));
        EXPECT_EQ(expect[i].second, number(row, "tls-group-id"));
        const bool kem = number(row, "tls-group-is-kem") == 1;
        const bool tls13_only = number(row, "tls-min-tls") == 0x0304;
        // KEM groups name no curve or group parameters; every KEM and
        // finite-field group is TLS 1.3 only and unusable with DTLS.
        EXPECT_EQ(kem, text(row, "tls-group-name-internal").empty());
        // The finite-field groups are recognised by their algorithm name, as they do carry an
        // internal name and fail the KEM test.
        if (kem || text(row, "tls-group-alg") == "DH") {
            EXPECT_TRUE(tls13_only);
            EXPECT_EQ(-1, number(row, "tls-min-dtls"));
            EXPECT_EQ(-1, number(row, "tls-max-dtls"));
        }
        // This applies to any row starting at 0x0304, whatever its algorithm: the maximum is then
        // 0, not a version number.
        if (tls13_only) {
            EXPECT_EQ(0, number(row, "tls-max-tls"));
        }
    }
    // Aliases share their code point and internal name.
    EXPECT_EQ("prime256v1", text(w.rows[3], "tls-group-name-internal"));
    // Index 4 is P-256, the alias of secp256r1 at index 3; index 26 is K-163, right after
    // sect163k1. Reordering the table moves these fixed indices too.
    EXPECT_EQ("prime256v1", text(w.rows[4], "tls-group-name-internal"));
    EXPECT_EQ("sect163k1", text(w.rows[26], "tls-group-name-internal"));
    // A whole row: brainpoolP256r1 for TLS 1.0 to 1.2 and DTLS 1.0 to 1.2.
    const VNR_PARAM *bp = w.rows[14];
    EXPECT_EQ("EC", text(bp, "tls-group-alg"));
    EXPECT_EQ(128, number(bp, "tls-group-sec-bits"));
    EXPECT_EQ(0x0301, number(bp, "tls-min-tls"));
    EXPECT_EQ(0x0303, number(bp, "tls-max-tls"));
    // DTLS version numbers fall as versions rise, so the minimum 0xFEFF (1.0) is numerically
    // greater than the maximum 0xFEFD (1.2).
    EXPECT_EQ(0xFEFF, number(bp, "tls-min-dtls"));
    EXPECT_EQ(0xFEFD, number(bp, "tls-max-dtls"));
    EXPECT_EQ(0, number(bp, "tls-group-is-kem"));
    EXPECT_EQ(192, number(w.rows[0], "tls-group-sec-bits"));
    EXPECT_EQ("X25519MLKEM768", text(w.rows[0], "tls-group-alg"));
}

TEST_F(CapabilitiesTest, SignatureSchemes) {
    Walk w;
    ASSERT_EQ(1, VNR_PROVIDER_get_capabilities(prov, "TLS-SIGALG", collect, &w));
    ASSERT_EQ(3u, w.rows.size());
    const char *names[] = {"44", "65", "87"};
    const int bits[] = {128, 192, 256};
    // The rows must come in the order of names, since the last OID arc and the code point are both
    // derived from i: row 0 gives 17 and 0x0904, row 2 gives 19 and 0x0906.
    for (int i = 0; i < 3; ++i) {
        const VNR_PARAM *row = w.rows[i];
        EXPECT_EQ((std::vector<std::string>{"tls-sigalg-iana-name", "tls-sigalg-name", "tls-sigalg-oid",
                                            "tls-sigalg-code-point", "tls-sigalg-sec-bits", "tls-min-tls",
                                            "tls-max-tls", "tls-min-dtls", "tls-max-dtls"}),
                  keys_of(row));
        EXPECT_EQ(std::string("mldsa") + names[i], text(row, "tls-sigalg-iana-name"));
        EXPECT_EQ(std::string("ML-DSA-") + names[i], text(row, "tls-sigalg-name"));
        EXPECT_EQ("2.16.840.1.101.3.4.3." + std::to_string(17 + i), text(row, "tls-sigalg-oid"));
        EXPECT_EQ(0x0904 + i, number(row, "tls-sigalg-code-point"));
        EXPECT_EQ(bits[i], number(row, "tls-sigalg-sec-bits"));
        EXPECT_EQ(0x0304, number(row, "tls-min-tls"));
        EXPECT_EQ(-1, number(row, "tls-max-dtls"));
    }
}

TEST_F(CapabilitiesTest, ARefusedRowStopsTheWalk) {
    Walk w;
    // Refusing in the middle shows that the walk stops at once: the result is 0 and no fourth row
    // arrives. The second walk refuses the very first row.
    w.refuse_at = 3;
    EXPECT_EQ(0, VNR_PROVIDER_get_capabilities(prov, "TLS-GROUP", collect, &w));
    EXPECT_EQ(3u, w.rows.size());
    Walk s;
    s.refuse_at = 1;
    EXPECT_EQ(0, VNR_PROVIDER_get_capabilities(prov, "TLS-SIGALG", collect, &s));
    EXPECT_EQ(1u, s.rows.size());
}

TEST_F(CapabilitiesTest, NamesIgnoreLetterCaseAndUnknownOnesGiveNothing) {
    // Rows accumulate in a Walk, so each successful query has its own, while the unknown names
    // share one and a single check at the end covers them all.
    Walk a, b, none;
    EXPECT_EQ(1, VNR_PROVIDER_get_capabilities(prov, "tls-group", collect, &a));
    EXPECT_EQ(59u, a.rows.size());
    EXPECT_EQ(1, VNR_PROVIDER_get_capabilities(prov, "Tls-SigAlg", collect, &b));
    EXPECT_EQ(3u, b.rows.size());
    // The names include near misses, one letter too long or cut short, so matching by prefix would
    // be caught. The result 0 equals that of a refusal; the empty row list shows that the callback
    // was never called.
    for (const char *name : {"TLS-GROUPS", "TLS", "", "TLS-SIGALGS"})
        EXPECT_EQ(0, VNR_PROVIDER_get_capabilities(prov, name, collect, &none)) << name;
    EXPECT_TRUE(none.rows.empty());
}

}  // namespace

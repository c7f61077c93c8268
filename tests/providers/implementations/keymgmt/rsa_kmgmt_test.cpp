// The RSA and RSA-PSS key managers of the default provider, through the key
// front end and, where a detail is not reachable from there, through the
// fetched dispatch table: presence, comparison and checks by selection; the
// import/export round trip under each selection; the RSASSA-PSS
// restrictions (refused by plain RSA keys, carried and exported by RSA-PSS
// keys, naming the mandatory digest); generation (the 512-bit floor, the
// settable lists, progress reports and their stop, a null progress
// callback); load; the Wycheproof three-prime key imported and checked;
// EVP_PKEY_keygen_by_name.

#include "rsa_kmgmt_test_util.h"
#include "rsa_test_keys.h"
#include "vectors.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/rsa.h"
#include "prov/proverr.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace rsakmtest;

Bn hex_bn(const std::string &h) {
    // b starts null so that BN_hex2bn allocates the number. When it answers 0 the result is an
    // empty Bn, which build turns into a null array.
    BIGNUM *b = nullptr;
    return Bn(BN_hex2bn(&b, h.c_str()) ? b : nullptr);
}

// The newest error's (library, reason); the queue is emptied.
std::pair<int, int> newest_reason() {
    // The code is read before the queue is cleared. An error pushed later by an outer layer would
    // hide the one looked for; queue_has serves the cases where the position in the queue must not
    // matter.
    uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

// Whether the queue holds the (library, reason); the queue is emptied.
bool queue_has(int lib, int reason) {
    bool found = false;
    // Takes errors off until the queue answers 0 and does not stop at a match, so nothing is left
    // behind for the next check.
    while (uint32_t code = ERR_take_oldest_code())
        found = found || (vnr_err_code_lib(code) == lib && vnr_err_code_reason(code) == reason);
    return found;
}

// Named hex components as one parameter array (extra: more entries).
struct Component {
    const char *key;
    std::string hex;
};
// Gives a null Params when a number does not parse or an entry cannot be pushed; nothing is
// reported here, so a caller that needs to know has to test the result.
Params build(const std::vector<Component> &parts,
             const std::vector<std::pair<const char *, const char *>> &strings = {}) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    bool ok = bld != nullptr;
    // Keeps the pushed numbers alive until the array has been made, so the builder may refer to
    // them without a copy. Growth of the vector moves the Bn owners, not the numbers they point
    // to.
    std::vector<Bn> keep;
    for (const auto &c : parts) {
        keep.push_back(hex_bn(c.hex));
        ok = ok && keep.back() && VNR_PARAM_BLD_push_BN(bld, c.key, keep.back().get());
    }
    // Size 0 leaves the length to the terminating zero of the string.
    for (const auto &s : strings) ok = ok && VNR_PARAM_BLD_push_utf8_string(bld, s.first, s.second, 0);
    Params out(ok ? VNR_PARAM_BLD_to_param(bld) : nullptr);
    VNR_PARAM_BLD_destroy(bld);
    return out;
}

// A public key gives 2 entries, a two-prime private key 8 and a three-prime one 11. The keys are
// the parameter names the key manager imports and exports.
std::vector<Component> components(const rsatest::TestKey &k, bool priv) {
    std::vector<Component> c = {{"n", k.n}, {"e", k.e}};
    if (!priv) return c;
    c.insert(c.end(), {{"d", k.d},
                       {"rsa-factor1", k.p},
                       {"rsa-factor2", k.q},
                       {"rsa-exponent1", k.dmp1},
                       {"rsa-exponent2", k.dmq1},
                       {"rsa-coefficient1", k.iqmp}});
    // r3 is null for a two-prime key. The third prime brings its exponent and its coefficient
    // along, since an import with one of them missing is refused. Its coefficient is number 2
    // because number 1 belongs to the first two primes.
    if (k.r3) c.insert(c.end(), {{"rsa-factor3", k.r3}, {"rsa-exponent3", k.d3}, {"rsa-coefficient2", k.t3}});
    return c;
}

// Fetches both key managers anew for each test and frees them after it. Key data has to be freed
// before the test body ends, while its key manager still exists.
class RsaKmgmtTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_NE(nullptr, rsa_km = EVP_KEYMGMT_fetch(nullptr, "RSA", "provider=default"));
        ASSERT_NE(nullptr, pss_km = EVP_KEYMGMT_fetch(nullptr, "RSA-PSS", "provider=default"));
    }
    void TearDown() override {
        EVP_KEYMGMT_free(rsa_km);
        EVP_KEYMGMT_free(pss_km);
        UnitTest::TearDown();
    }

    // The selection follows priv, so a public-only array is not imported under the key-pair bits.
    // The result is empty when the array could not be built.
    Pkey key(const char *type, const rsatest::TestKey &k, bool priv = true) {
        Params p = build(components(k, priv));
        return p ? fromdata(type, priv ? kKeyPair : kPublic, p.get()) : nullptr;
    }
    // Key data of the key manager imported from params under selection.
    void *keydata(EVP_KEYMGMT *km, int selection, const VNR_PARAM *params) {
        // With null params the new record is returned as it is, without an import. When an import
        // fails the record is freed here, so a caller frees only what it got back.
        void *kd = evp_keymgmt_newdata(km);
        if (kd && params && !evp_keymgmt_import(km, kd, selection, params)) {
            evp_keymgmt_freedata(km, kd);
            return nullptr;
        }
        return kd;
    }
    // Null from the start, so that TearDown, which googletest also runs after a fatal failure in
    // SetUp, reads defined values.
    EVP_KEYMGMT *rsa_km = nullptr, *pss_km = nullptr;
};

// ---- presence, comparison, checks ------------------------------------------------

TEST_F(RsaKmgmtTest, HasBySelection) {
    Params full = build(components(rsatest::kRsa2048, true));
    Params pub = build(components(rsatest::kRsa2048, false));
    void *empty = keydata(rsa_km, 0, nullptr);
    void *kpub = keydata(rsa_km, kPublic, pub.get());
    void *kfull = keydata(rsa_km, kKeyPair, full.get());
    ASSERT_TRUE(empty && kpub && kfull);
    // All the selected parts must be present: kpub has the public half but fails kAll for want of
    // the private one. A part that an RSA key has no required content for counts as present, so
    // the empty record passes kDomain and kOther, while a null record fails even these.
    struct {
        void *kd;
        int selection, want;
    } cases[] = {
        {nullptr, kPublic, 0}, {nullptr, kDomain, 0}, {empty, kDomain, 1}, {empty, kOther, 1}, {empty, kPublic, 0},
        {kpub, kPublic, 1},    {kpub, kPrivate, 0},      {kpub, kAll, 0},     {kfull, kAll, 1},  {kfull, kPrivate, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << (c.kd == kfull ? "full" : c.kd == kpub ? "pub" : c.kd ? "empty" : "null")
                                        << " selection " << c.selection);
        EXPECT_EQ(c.want, evp_keymgmt_has(rsa_km, c.kd, c.selection));
    }
    for (void *kd : {empty, kpub, kfull}) evp_keymgmt_freedata(rsa_km, kd);
}

TEST_F(RsaKmgmtTest, MatchBySelection) {
    // Records made directly, so that one can have e and d without n.
    auto record = [](const rsatest::TestKey &k, bool with_n, const char *d) {
        // The import refuses a key without a modulus, so the fields are set by hand. release hands
        // each number over to the record, and RSA_free at the end of the test frees it.
        RSA *r = vnr_rsa_new_with_ctx(nullptr);
        r->e = hex_bn(k.e).release();
        if (with_n) r->n = hex_bn(k.n).release();
        if (d) r->d = hex_bn(d).release();
        return r;
    };
    RSA *a = record(rsatest::kRsa2048, true, rsatest::kRsa2048.d);
    RSA *a_pub = record(rsatest::kRsa2048, true, nullptr);
    RSA *a_no_n = record(rsatest::kRsa2048, false, rsatest::kRsa2048.d);
    RSA *b = record(rsatest::kRsa3072, true, rsatest::kRsa3072.d);
    RSA *b_no_n = record(rsatest::kRsa3072, false, rsatest::kRsa3072.d);
    RSA *a_no_n_other_d = record(rsatest::kRsa2048, false, rsatest::kRsa2048.d);
    // The high bytes stay as they were, so a comparison that stopped early would take the two
    // exponents for equal. b_no_n covers exponents of different sizes.
    BN_add_word(a_no_n_other_d->d, 2);
    RSA *odd_e = record(rsatest::kRsa2048, true, nullptr);
    // The modulus is still that of a, so a mismatch between odd_e and a or a_pub can come only
    // from e.
    BN_set_word(odd_e->e, 3);
    // The private exponents stand in for a missing modulus only when the private half is selected
    // too: a_no_n and a match as a key pair but not under kPublic alone.
    struct {
        const char *what;
        RSA *x, *y;
        int selection, want;
    } cases[] = {
        {"other parameters compare only e", a, b, kOther, 1},
        {"other parameters, e differs", a, odd_e, kOther, 0},
        {"public: same n", a, a_pub, kPublic, 1},
        {"public: n differs", a, b, kPublic, 0},
        {"public: e differs", a_pub, odd_e, kPublic, 0},
        {"key pair, a modulus missing: d compared", a_no_n, a, kKeyPair, 1},
        {"key pair, a modulus missing: d of another size", b_no_n, a, kKeyPair, 0},
        {"key pair, a modulus missing: d differs in its last byte", a_no_n_other_d, a, kKeyPair, 0},
        {"public alone, a modulus missing", a_no_n, a, kPublic, 0},
        {"private, a private exponent missing", a, a_pub, kPrivate, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The key data of this manager is the RSA record itself, so the records made above go in
        // directly.
        EXPECT_EQ(c.want, evp_keymgmt_match(rsa_km, c.x, c.y, c.selection));
    }
    for (RSA *r : {a, a_pub, a_no_n, b, b_no_n, a_no_n_other_d, odd_e}) RSA_free(r);
}

TEST_F(RsaKmgmtTest, ValidateBySelection) {
    Params full = build(components(rsatest::kRsa2048, true));
    Params three = build(components(rsatest::kRsa2048ThreePrimes, true));
    // Each call imports into a record of its own, so changing d in bad_d or d_is_n leaves the good
    // key as it was.
    void *good = keydata(rsa_km, kKeyPair, full.get());
    void *good3 = keydata(rsa_km, kKeyPair, three.get());
    // d + 2: still below n, but no longer the inverse of e.
    void *bad_d = keydata(rsa_km, kKeyPair, full.get());
    // d = n: out of range.
    void *d_is_n = keydata(rsa_km, kKeyPair, full.get());
    ASSERT_TRUE(good && good3 && bad_d && d_is_n);
    // Changed after the import, so the cases do not depend on which exponents the import lets
    // through.
    BN_add_word(static_cast<RSA *>(bad_d)->d, 2);
    BN_copy(static_cast<RSA *>(d_is_n)->d, static_cast<RSA *>(d_is_n)->n);
    // Whether d fits e is a question for both halves together: the same bad_d fails as a key pair
    // but passes as kPublic and as kPrivate, where d only has to lie in range. Under kDomain even
    // d = n is not looked at.
    struct {
        const char *what;
        void *kd;
        int selection, want;
    } cases[] = {
        {"whole pair", good, kKeyPair, 1},
        {"whole three-prime pair", good3, kKeyPair, 1},
        {"pair with a wrong d", bad_d, kKeyPair, 0},
        {"its public half alone", bad_d, kPublic, 1},
        {"its private exponent alone (in range)", bad_d, kPrivate, 1},
        {"d = n, private alone", d_is_n, kPrivate, 0},
        {"domain parameters only: nothing to check", d_is_n, kDomain, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, evp_keymgmt_validate(rsa_km, c.kd, c.selection, 0));
        ERR_clear_queue();
    }
    for (void *kd : {good, good3, bad_d, d_is_n}) evp_keymgmt_freedata(rsa_km, kd);
}

// ---- import and export ---------------------------------------------------------------

int count_calls(const VNR_PARAM[], void *arg) {
    // The count shows whether the export reached its callback at all; the answer 1 reports success
    // to the exporter.
    ++*static_cast<int *>(arg);
    return 1;
}

// Each of the two types is tried with a two-prime and a three-prime key under four selections, 16
// round trips in all. A selection with the other-parameters bit must work for plain RSA too, as
// long as the key carries no PSS restrictions.
TEST_F(RsaKmgmtTest, ImportExportImportRoundTripUnderEachSelection) {
    for (const char *type : {"RSA", "RSA-PSS"}) {
        for (const rsatest::TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa2048ThreePrimes}) {
            Pkey orig = key(type, *k);
            ASSERT_TRUE(orig) << type;
            for (int selection : {kPublic, kKeyPair, kAll, kPublic | kOther}) {
                SCOPED_TRACE(testing::Message() << type << (k->r3 ? " three primes" : "") << " selection "
                                                << selection);
                VNR_PARAM *raw = nullptr;
                ASSERT_EQ(1, EVP_PKEY_todata(orig.get(), selection, &raw));
                Params out(raw);
                // The private exponent has to appear exactly when the private bit is selected, so
                // a public export that gave it away fails here.
                EXPECT_EQ((selection & kPrivate) != 0, VNR_PARAM_find_const(raw, "d") != nullptr);
                if (selection & kPrivate) {
                    EXPECT_NE(nullptr, VNR_PARAM_find_const(raw, "rsa-coefficient1"));
                }
                Pkey back = fromdata(type, selection, raw);
                ASSERT_TRUE(back);
                // Holds for the public selections as well: a copy without d still equals the full
                // original.
                EXPECT_EQ(1, EVP_PKEY_eq(orig.get(), back.get()));
                if (selection & kPrivate) {
                    EXPECT_EQ(1, check(back.get(), EVP_PKEY_pairwise_check));
                }
                EXPECT_EQ(1, check(back.get(), EVP_PKEY_public_check));
                // And once more from the copy's export: the same array.
                VNR_PARAM *again = nullptr;
                ASSERT_EQ(1, EVP_PKEY_todata(back.get(), selection, &again));
                Params out2(again);
                for (const char *name : {"n", "e", "d", "rsa-factor3", "rsa-coefficient2"}) {
                    BIGNUM *x = nullptr, *y = nullptr;
                    const VNR_PARAM *px = VNR_PARAM_find_const(raw, name), *py = VNR_PARAM_find_const(again, name);
                    // Presence is compared before values. A name absent from both arrays is
                    // skipped, such as d under a public selection or rsa-factor3 of a two-prime
                    // key.
                    ASSERT_EQ(px == nullptr, py == nullptr) << name;
                    if (!px) continue;
                    // x and y start null, so the getter allocates both numbers, and they are freed
                    // after the comparison.
                    ASSERT_TRUE(VNR_PARAM_get_BN(px, &x) && VNR_PARAM_get_BN(py, &y));
                    EXPECT_EQ(0, BN_cmp(x, y)) << name;
                    BN_free(x);
                    BN_free(y);
                }
            }
        }
    }
}

TEST_F(RsaKmgmtTest, ImportRequiresItsBitsAndTheModulus) {
    Params full = build(components(rsatest::kRsa2048, true));
    // The exponent is in hex: 10001 is 65537.
    Params no_n = build({{"e", "10001"}, {"d", rsatest::kRsa2048.d}});
    void *kd = evp_keymgmt_newdata(rsa_km);
    ASSERT_NE(nullptr, kd);
    // The array is complete; it is the selection, without a key-pair bit, that gets it refused.
    EXPECT_EQ(0, evp_keymgmt_import(rsa_km, kd, kDomain, full.get()));
    EXPECT_EQ(0, evp_keymgmt_import(rsa_km, kd, kKeyPair, no_n.get()));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_RSA), int(ERR_R_PASSED_NULL_PARAMETER)), newest_reason());
    // The same record still accepts a full import after the two refused ones.
    EXPECT_EQ(1, evp_keymgmt_import(rsa_km, kd, kKeyPair, full.get()));
    // Export of the domain parameters alone: there are none, and the
    // callback is not called.
    int calls = 0;
    EXPECT_EQ(0, evp_keymgmt_export(rsa_km, kd, kDomain, count_calls, &calls));
    EXPECT_EQ(0, calls);
    // Other parameters of an unrestricted key: an empty array, handed on.
    EXPECT_EQ(1, evp_keymgmt_export(rsa_km, kd, kOther, count_calls, &calls));
    // calls is not reset between the two exports: 0 after the refused one, 1 after this one.
    EXPECT_EQ(1, calls);
    // Other parameters alone cannot be imported, so there is no list of types for them.
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(rsa_km, kOther));
    EXPECT_NE(nullptr, evp_keymgmt_export_types(rsa_km, kPublic));
    // Dup needs a key-pair bit.
    EXPECT_EQ(nullptr, evp_keymgmt_dup(rsa_km, kd, kOther));
    // The selection decides what is copied: under kPublic the copy has no d, yet matches the
    // original on its public half.
    void *copy = evp_keymgmt_dup(rsa_km, kd, kPublic);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, RSA_get0_d(static_cast<RSA *>(copy)));
    EXPECT_EQ(1, evp_keymgmt_match(rsa_km, kd, copy, kPublic));
    evp_keymgmt_freedata(rsa_km, copy);
    evp_keymgmt_freedata(rsa_km, kd);
}

// ---- RSASSA-PSS restrictions ---------------------------------------------------------

// Exports the selection of a key into a map of its keys (strings and ints).
struct Exported {
    // The entries are recognised by name, and those not seen leave their field at its initial
    // value; -1 in saltlen thus means that no salt length was exported.
    std::string digest, mgf1;
    int saltlen = -1;
    int keys = 0;
};
// Walks the array up to the entry with a null key. The string getter yields a pointer to the
// parameter's data, so the text is copied into the std::string and outlives the callback.
int collect(const VNR_PARAM params[], void *arg) {
    auto *e = static_cast<Exported *>(arg);
    for (const VNR_PARAM *p = params; p->key; ++p) {
        // Counts each entry, including those with a name not handled below.
        ++e->keys;
        const char *s = nullptr;
        if (!strcmp(p->key, "digest") && VNR_PARAM_get_utf8_string_ptr(p, &s)) e->digest = s;
        if (!strcmp(p->key, "mgf1-digest") && VNR_PARAM_get_utf8_string_ptr(p, &s)) e->mgf1 = s;
        if (!strcmp(p->key, "saltlen")) VNR_PARAM_get_int(p, &e->saltlen);
    }
    return 1;
}

TEST_F(RsaKmgmtTest, PssDigestRefusedByRsaCarriedByRsaPss) {
    Params with_digest =
        build(components(rsatest::kRsa2048, true), {{"digest", "SHA256"}, {"mgf1-digest", "SHA256"}});
    ASSERT_TRUE(with_digest);
    // kAll includes the other-parameters bit, which makes the import read the digest. The same
    // array is accepted under kKeyPair below, so the refusal is due to the restriction and not to
    // the key.
    EXPECT_EQ(nullptr, fromdata("RSA", kAll, with_digest.get()));
    // Looked for anywhere in the queue, so an error added on top by the front end does not matter.
    EXPECT_TRUE(queue_has(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE));
    // Without the other-parameters bit the PSS keys are not read.
    EXPECT_TRUE(fromdata("RSA", kKeyPair, with_digest.get()));

    Pkey pss = fromdata("RSA-PSS", kAll, with_digest.get());
    ASSERT_TRUE(pss);
    Exported e;
    ASSERT_EQ(1, EVP_PKEY_export(pss.get(), kOther, collect, &e));
    // The digest went in as SHA256 and comes out under another name of the same digest, so the
    // exported text must not be compared with the imported one.
    EXPECT_EQ("SHA2-256", e.digest);
    EXPECT_EQ("SHA2-256", e.mgf1);
    EXPECT_EQ(20, e.saltlen);  // the default of RFC 4055 section 3.1
    // A copy keeps the restrictions.
    Pkey dup(EVP_PKEY_dup(pss.get()));
    ASSERT_TRUE(dup);
    Exported e2;
    ASSERT_EQ(1, EVP_PKEY_export(dup.get(), kOther, collect, &e2));
    EXPECT_EQ("SHA2-256", e2.digest);
    EXPECT_EQ(1, EVP_PKEY_eq(pss.get(), dup.get()));
    // An unknown mask generation function is refused.
    Params bad_mgf = build(components(rsatest::kRsa2048, true), {{"mgf", "MGF2"}});
    EXPECT_EQ(nullptr, fromdata("RSA-PSS", kAll, bad_mgf.get()));
    ERR_clear_queue();
}

// A key offers either a default digest, which the caller may replace, or a mandatory one, never
// both: the bound key answers only the second, the others only the first. Public halves are enough
// for this.
TEST_F(RsaKmgmtTest, DefaultAndMandatoryDigest) {
    Params plain = build(components(rsatest::kRsa2048, false));
    Params restricted = build(components(rsatest::kRsa2048, false), {{"digest", "SHA384"}});
    Pkey rsa = fromdata("RSA", kPublic, plain.get());
    Pkey pss_free = fromdata("RSA-PSS", kPublic, plain.get());
    Pkey pss_bound = fromdata("RSA-PSS", kPublic | kOther, restricted.get());
    ASSERT_TRUE(rsa && pss_free && pss_bound);
    struct {
        const char *what;
        EVP_PKEY *pk;
        const char *want_default, *want_mandatory;
    } cases[] = {
        {"RSA", rsa.get(), "SHA256", nullptr},
        {"unrestricted RSA-PSS", pss_free.get(), "SHA256", nullptr},
        {"restricted RSA-PSS", pss_bound.get(), nullptr, "SHA2-384"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char def[32] = "", mand[32] = "";
        int bits = 0, secbits = 0, maxsize = 0;
        // An entry the key manager does not answer keeps its buffer, so VNR_PARAM_was_set is what
        // tells an answer from none. The checks below reach the two digests by index, so these
        // must stay the first two entries.
        VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("default-digest", def, sizeof def),
                              VNR_PARAM_make_utf8_string("mandatory-digest", mand, sizeof mand),
                              VNR_PARAM_make_int("bits", &bits),
                              VNR_PARAM_make_int("security-bits", &secbits),
                              VNR_PARAM_make_int("max-size", &maxsize),
                              VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_get_params(c.pk, params));
        EXPECT_EQ(c.want_default != nullptr, VNR_PARAM_was_set(&params[0]) != 0);
        if (c.want_default) {
            EXPECT_STREQ(c.want_default, def);
        }
        EXPECT_EQ(c.want_mandatory != nullptr, VNR_PARAM_was_set(&params[1]) != 0);
        if (c.want_mandatory) {
            EXPECT_STREQ(c.want_mandatory, mand);
        }
        EXPECT_EQ(2048, bits);
        // A 2048-bit modulus is rated at 112 bits of security, and the largest output is the
        // modulus length in bytes, 2048 / 8 = 256.
        EXPECT_EQ(112, secbits);
        EXPECT_EQ(256, maxsize);
    }
    // An empty key has no size.
    void *empty = evp_keymgmt_newdata(rsa_km);
    int bits = 0;
    VNR_PARAM q[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_end()};
    // Without a modulus the whole request fails; the size is not reported as 0.
    EXPECT_EQ(0, evp_keymgmt_get_params(rsa_km, empty, q));
    evp_keymgmt_freedata(rsa_km, empty);
    // The RSA-PSS key manager names RSA for every operation.
    EXPECT_STREQ("RSA", evp_keymgmt_util_query_operation_name(pss_km, VNR_OP_SIGNATURE));
}

// ---- load --------------------------------------------------------------------------------

TEST_F(RsaKmgmtTest, LoadChecksSizeAndType) {
    RSA *pss = vnr_rsa_new_with_ctx(nullptr);
    ASSERT_NE(nullptr, pss);
    // The type is a field of several bits under the mask, so the old value is cleared before the
    // new one is set; otherwise the two would mix.
    RSA_clear_flags(pss, RSA_FLAG_TYPE_MASK);
    RSA_set_flags(pss, RSA_FLAG_TYPE_RSASSAPSS);
    // What load receives is the address of a pointer to the record, with the size of that pointer,
    // not of the record.
    RSA *ref = pss;
    // One byte too many and a size of 0 are both refused: the size has to match exactly.
    EXPECT_EQ(nullptr, evp_keymgmt_load(pss_km, &ref, sizeof ref + 1));
    EXPECT_EQ(nullptr, evp_keymgmt_load(pss_km, &ref, 0));
    // The RSA key manager does not take an RSA-PSS record.
    EXPECT_EQ(nullptr, evp_keymgmt_load(rsa_km, &ref, sizeof ref));
    // The refused loads above leave the record with the caller, so ref is unchanged and can be
    // offered again.
    EXPECT_EQ(pss, ref);
    void *kd = evp_keymgmt_load(pss_km, &ref, sizeof ref);
    EXPECT_EQ(static_cast<void *>(pss), kd);
    // A successful load takes the record over and clears the caller's pointer. The record now
    // belongs to kd alone and is freed once, through it.
    EXPECT_EQ(nullptr, ref);
    evp_keymgmt_freedata(pss_km, kd);
}

// ---- generation ---------------------------------------------------------------------------

size_t list_size(const VNR_PARAM *p) {
    // The entry with the null key is not counted, and a null list counts as 0.
    size_t n = 0;
    while (p && p[n].key) ++n;
    return n;
}

TEST_F(RsaKmgmtTest, GenerationSettingsAndFloor) {
    // A parameter added to either list changes these counts.
    EXPECT_EQ(3u, list_size(EVP_KEYMGMT_gen_settable_params(rsa_km)));
    EXPECT_EQ(8u, list_size(EVP_KEYMGMT_gen_settable_params(pss_km)));
    // The floor is tested from both sides, and 0 is refused like other small sizes instead of
    // standing for a default.
    struct {
        size_t bits;
        bool ok;
    } cases[] = {{511, false}, {512, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        size_t bits = c.bits;
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
        // The size is judged when the settings are read, so a key that is too small fails here and
        // evp_keymgmt_gen is never reached.
        void *g = evp_keymgmt_gen_init(rsa_km, kKeyPair, params);
        EXPECT_EQ(c.ok, g != nullptr);
        if (!c.ok) {
            EXPECT_EQ(std::make_pair(int(ERR_LIB_PROV), int(PROV_R_KEY_SIZE_TOO_SMALL)), newest_reason());
        }
        evp_keymgmt_gen_cleanup(rsa_km, g);
    }
    // A selection without a key-pair bit has nothing to generate.
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(rsa_km, kOther, nullptr));
}

// Counts the reports and marks which kinds ("potential" 0 to 3) came.
struct Progress {
    // kinds is a bit set: a report with potential n sets bit n, so repeated reports of one kind
    // leave it unchanged.
    int calls = 0;
    unsigned kinds = 0;
};
int count_progress(EVP_PKEY_CTX *ctx) {
    // The application data is an untyped pointer. This callback needs a Progress behind it and
    // stop_progress an int, so each test must set the one that goes with its callback.
    auto *p = static_cast<Progress *>(EVP_PKEY_CTX_get_app_data(ctx));
    ++p->calls;
    const int potential = EVP_PKEY_CTX_get_keygen_info(ctx, 0);
    // The bounds keep the shift count non-negative and within the width of kinds.
    if (potential >= 0 && potential < 8) p->kinds |= 1u << potential;
    return 1;
}
int stop_progress(EVP_PKEY_CTX *ctx) {
    // Counted before the refusal, so the test can tell a stop at the first report from one that
    // came later.
    ++*static_cast<int *>(EVP_PKEY_CTX_get_app_data(ctx));
    return 0;
}

TEST_F(RsaKmgmtTest, GenerateThroughTheFrontEnd) {
    struct {
        const char *type, *digest;
        size_t bits, primes;
        const char *exported;
    } cases[] = {{"RSA", nullptr, 512, 2, ""}, {"RSA", nullptr, 1024, 3, ""}, {"RSA-PSS", "SHA256", 1024, 2, "SHA2-256"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.bits << " bits " << c.primes << " primes");
        Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, c.type, nullptr));
        ASSERT_TRUE(ctx);
        ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
        size_t bits = c.bits, primes = c.primes;
        // Without a digest an end marker takes the third place and the array stops after primes;
        // with one, the last entry ends it.
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_size_t("primes", &primes),
                              c.digest ? VNR_PARAM_make_utf8_string("digest", const_cast<char *>(c.digest), 0)
                                       : VNR_PARAM_make_end(),
                              VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), params));
        Progress progress;
        // Data and callback must both be set before EVP_PKEY_generate, which makes the reports,
        // and progress has to outlive that call.
        EVP_PKEY_CTX_set_app_data(ctx.get(), &progress);
        EVP_PKEY_CTX_set_cb(ctx.get(), count_progress);
        EVP_PKEY *raw = nullptr;
        ASSERT_EQ(1, EVP_PKEY_generate(ctx.get(), &raw));
        Pkey pk(raw);
        EXPECT_GT(progress.calls, 0);
        // Candidates tried (0) and a prime found (3), at least.
        EXPECT_EQ(0x9u, progress.kinds & 0x9u);
        EXPECT_EQ(int(c.bits), EVP_PKEY_get_bits(pk.get()));
        EXPECT_EQ(1, check(pk.get(), EVP_PKEY_pairwise_check));
        EXPECT_TRUE(EVP_PKEY_is_a(pk.get(), c.type));
        Exported e;
        ASSERT_EQ(1, EVP_PKEY_export(pk.get(), kOther, collect, &e));
        EXPECT_EQ(c.exported, e.digest);
    }
}

TEST_F(RsaKmgmtTest, ProgressAnswerZeroStopsGeneration) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    ASSERT_TRUE(ctx);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
    size_t bits = 512;
    VNR_PARAM params[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), params));
    int calls = 0;
    EVP_PKEY_CTX_set_app_data(ctx.get(), &calls);
    EVP_PKEY_CTX_set_cb(ctx.get(), stop_progress);
    EVP_PKEY *raw = nullptr;
    // An answer of 0 or below counts as a stop; the exact value is left open.
    EXPECT_GE(0, EVP_PKEY_generate(ctx.get(), &raw));
    EXPECT_EQ(nullptr, raw);
    // One report, answered with 0, and no further one: generation must not go on to another
    // candidate.
    EXPECT_EQ(1, calls);
    ERR_clear_queue();
}

TEST_F(RsaKmgmtTest, GenWithoutProgressCallback) {
    size_t bits = 512;
    VNR_PARAM params[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
    void *g = evp_keymgmt_gen_init(pss_km, kKeyPair, params);
    ASSERT_NE(nullptr, g);
    // Neither a callback nor an argument for one is given, so the generator has to run without
    // reporting.
    void *kd = evp_keymgmt_gen(pss_km, g, nullptr, nullptr);
    ASSERT_NE(nullptr, kd);
    // No type was asked for in the parameters: the RSA-PSS key manager itself marks the record,
    // and the whole type field is compared.
    EXPECT_EQ(RSA_FLAG_TYPE_RSASSAPSS, RSA_test_flags(static_cast<RSA *>(kd), RSA_FLAG_TYPE_MASK));
    EXPECT_EQ(1, evp_keymgmt_validate(pss_km, kd, kKeyPair, 0));
    evp_keymgmt_freedata(pss_km, kd);
    evp_keymgmt_gen_cleanup(pss_km, g);
}

TEST_F(RsaKmgmtTest, KeygenByName) {
    // No settings are passed, so the checks below pin down the defaults: 2048 bits and e = 65537
    // (RSA_F4).
    Pkey pk(EVP_PKEY_keygen_by_name(nullptr, nullptr, "RSA", nullptr));
    ASSERT_TRUE(pk);
    EXPECT_EQ(2048, EVP_PKEY_get_bits(pk.get()));
    EXPECT_EQ(1, check(pk.get(), EVP_PKEY_pairwise_check));
    BIGNUM *e = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk.get(), "e", &e));
    EXPECT_TRUE(BN_is_word(e, RSA_F4));
    BN_free(e);
    // A missing name, a name other than RSA and an unknown one all give a null key.
    EXPECT_EQ(nullptr, EVP_PKEY_keygen_by_name(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, EVP_PKEY_keygen_by_name(nullptr, nullptr, "EC", nullptr));
    EXPECT_EQ(nullptr, EVP_PKEY_keygen_by_name(nullptr, nullptr, "NO-SUCH-TYPE", nullptr));
    ERR_clear_queue();
}

// ---- Wycheproof's three-prime key -------------------------------------------------------

TEST_F(RsaKmgmtTest, WycheproofThreePrimeKeyImportsAndValidates) {
    auto cases = vnrtest::vectors::read_wycheproof("wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json", {});
    ASSERT_FALSE(cases.empty());
    // The key belongs to the group of the test cases, not to a single case, so the first case is
    // enough to reach it.
    const nlohmann::json &k = cases.front().group()["privateKey"];
    // The entry for the third prime is used by position: 0 is the prime, 1 its exponent and 2 its
    // coefficient.
    const auto &other = k["otherPrimeInfos"][0];
    // rsa-coefficient2 must stay the last entry, because the altered key below is made through
    // parts.back().
    std::vector<Component> parts = {{"n", k["modulus"]},
                                    {"e", k["publicExponent"]},
                                    {"d", k["privateExponent"]},
                                    {"rsa-factor1", k["prime1"]},
                                    {"rsa-factor2", k["prime2"]},
                                    {"rsa-factor3", other[0]},
                                    {"rsa-exponent1", k["exponent1"]},
                                    {"rsa-exponent2", k["exponent2"]},
                                    {"rsa-exponent3", other[1]},
                                    {"rsa-coefficient1", k["coefficient"]},
                                    {"rsa-coefficient2", other[2]}};
    Params p = build(parts);
    Pkey pk = fromdata("RSA", kKeyPair, p.get());
    ASSERT_TRUE(pk);
    EXPECT_EQ(2048, EVP_PKEY_get_bits(pk.get()));
    EXPECT_EQ(1, check(pk.get(), EVP_PKEY_pairwise_check));
    EXPECT_EQ(1, check(pk.get(), EVP_PKEY_check));
    BIGNUM *r3 = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk.get(), "rsa-factor3", &r3));
    // Read straight from the vector file, so the comparison shows that the third prime came
    // through the import and the getter unchanged.
    Bn want = hex_bn(other[0]);
    EXPECT_EQ(0, BN_cmp(want.get(), r3));
    BN_free(r3);
    // A wrong third coefficient breaks the pair.
    parts.back().hex = k["coefficient"];
    Params bad = build(parts);
    Pkey broken = fromdata("RSA", kKeyPair, bad.get());
    ASSERT_TRUE(broken);
    EXPECT_NE(1, check(broken.get(), EVP_PKEY_pairwise_check));
    ERR_clear_queue();

    // A third prime without its exponent or coefficient is refused.  (The
    // numbers already taken from the lists leaked on that path; the
    // keymgmt_import fuzz target's corpus keeps the input that showed it,
    // and its replay runs under the leak checker.)
    for (const char *drop : {"rsa-exponent3", "rsa-coefficient2"}) {
        SCOPED_TRACE(drop);
        // parts still holds the altered coefficient, but that array was imported just above, so a
        // refusal here comes from the entry left out and not from a value.
        std::vector<Component> short_parts;
        for (const Component &c : parts)
            if (std::string(c.key) != drop) short_parts.push_back(c);
        Params sp = build(short_parts);
        EXPECT_FALSE(fromdata("RSA", kKeyPair, sp.get()));
        ERR_clear_queue();
    }
}

}  // namespace

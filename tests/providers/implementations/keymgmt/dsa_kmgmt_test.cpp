// The DSA key manager through the front end and its dispatch table: the
// import/export round trip under each selection and the exported names in
// order, has, match, dup, load, validation of good and damaged keys, the
// generation settings and the generation type chosen by the prime size.
// Keys stand on Wycheproof's (2048, 224) domain; generation runs at
// (1024, 160).

#include "ffc_kmgmt_test_util.h"

#include "../../../crypto/dsa/dsa_test_util.h"
#include "dravik/dsa.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"

#include <climits>

namespace {

using namespace ffckm;

class DsaKmgmtTest : public vnrtest::QueueClearedTest {
protected:
    // The Wycheproof domain as a parameters-only key, and a key pair on it.
    void SetUp() override {
        QueueClearedTest::SetUp();
        bn_ptr p(dsatest::bn(dsatest::kP)), q(dsatest::bn(dsatest::kQ)), g(dsatest::bn(dsatest::kG));
        std::vector<unsigned char> pb(BN_num_bytes(p.get())), qb(BN_num_bytes(q.get())), gb(BN_num_bytes(g.get()));
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        ASSERT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "p", p.get()));
        ASSERT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "q", q.get()));
        ASSERT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "g", g.get()));
        params_ptr arr(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        domain_ = fromdata("DSA", EVP_PKEY_KEY_PARAMETERS, arr.get());
        ASSERT_NE(nullptr, domain_);
        key_ = generate("DSA", true, nullptr, domain_.get());
        ASSERT_NE(nullptr, key_);
    }
    // The keys go before the opener closes.
    void TearDown() override {
        key_.reset();
        domain_.reset();
        QueueClearedTest::TearDown();
    }
    DSA *dsa() { return static_cast<DSA *>(keydata_of(key_.get())); }
    pkey_ptr domain_, key_;
};

TEST_F(DsaKmgmtTest, RoundTripUnderEachSelectionKeepsNamesAndOrder) {
    const names domain = {"p", "q", "g", "gindex", "pcounter", "hindex", "validate-pq", "validate-g",
                          "validate-legacy"};
    names pub = domain, pair = domain;
    pub.push_back("pub");
    pair.push_back("priv");
    pair.push_back("pub");
    const struct {
        int selection;
        names expect;
    } cases[] = {{EVP_PKEY_KEY_PARAMETERS, domain}, {EVP_PKEY_PUBLIC_KEY, pub}, {EVP_PKEY_KEYPAIR, pair}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selection);
        EXPECT_EQ(c.expect, round_trip(key_.get(), "DSA", c.selection));
    }
}

TEST_F(DsaKmgmtTest, HasExportAndImportByDispatch) {
    keymgmt k("DSA");
    ASSERT_NE(nullptr, k.km);
    void *empty = evp_keymgmt_newdata(k.km);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, evp_keymgmt_has(k.km, nullptr, VNR_KEYMGMT_SELECT_KEYPAIR));
    EXPECT_EQ(1, evp_keymgmt_has(k.km, empty, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS));
    EXPECT_EQ(0, evp_keymgmt_has(k.km, empty, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS));
    EXPECT_EQ(1, evp_keymgmt_has(k.km, dsa(), VNR_KEYMGMT_SELECT_ALL));

    export_seen seen;
    // The other-parameters bit alone names nothing that DSA has.
    EXPECT_EQ(0, evp_keymgmt_export(k.km, dsa(), VNR_KEYMGMT_SELECT_OTHER_PARAMETERS, record_export, &seen));
    EXPECT_EQ(0, seen.calls);
    ASSERT_EQ(1, evp_keymgmt_export(k.km, dsa(), VNR_KEYMGMT_SELECT_KEYPAIR, record_export, &seen));
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ((names{"priv", "pub"}), seen.keys);

    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_keymgmt_import(k.km, empty, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS, none));

    // The descriptor lists by selection.
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(k.km, 0));
    EXPECT_EQ((names{"p", "q", "g", "j", "gindex", "pcounter", "hindex", "seed"}),
              names_of(evp_keymgmt_import_types(k.km, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS)));
    EXPECT_EQ((names{"pub", "priv"}), names_of(evp_keymgmt_export_types(k.km, VNR_KEYMGMT_SELECT_PUBLIC_KEY)));
    EXPECT_EQ(10u, names_of(evp_keymgmt_export_types(k.km, VNR_KEYMGMT_SELECT_ALL)).size());
    evp_keymgmt_freedata(k.km, empty);
}

TEST_F(DsaKmgmtTest, MatchFallsBackToPrivateAndComparesDomainWithoutQ) {
    keymgmt k("DSA");
    DSA *a = dsa();
    DSA *b = vnr_dsa_dup(a, VNR_KEYMGMT_SELECT_ALL);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, evp_keymgmt_match(k.km, a, b, VNR_KEYMGMT_SELECT_ALL));
    // Without b's public value the private values decide; the public bit
    // alone then has nothing to compare.
    BN_free(b->pub_key);
    b->pub_key = nullptr;
    EXPECT_EQ(1, evp_keymgmt_match(k.km, a, b, VNR_KEYMGMT_SELECT_KEYPAIR));
    EXPECT_EQ(0, evp_keymgmt_match(k.km, a, b, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    BN_add_word(b->priv_key, 1);
    EXPECT_EQ(0, evp_keymgmt_match(k.km, a, b, VNR_KEYMGMT_SELECT_KEYPAIR));
    // The domain comparison ignores q.
    BN_add_word(b->params.q, 2);
    EXPECT_EQ(1, evp_keymgmt_match(k.km, a, b, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS));
    BN_add_word(b->params.g, 1);
    EXPECT_EQ(0, evp_keymgmt_match(k.km, a, b, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS));
    DSA_free(b);
}

TEST_F(DsaKmgmtTest, DupByPartsAndLoadTakesTheRecord) {
    pkey_ptr copy(EVP_PKEY_dup(key_.get()));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(1, EVP_PKEY_eq(key_.get(), copy.get()));

    keymgmt k("DSA");
    auto *params_only =
        static_cast<DSA *>(evp_keymgmt_dup(k.km, dsa(), VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS));
    ASSERT_NE(nullptr, params_only);
    EXPECT_EQ(1, evp_keymgmt_has(k.km, params_only, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS));
    EXPECT_EQ(0, evp_keymgmt_has(k.km, params_only, VNR_KEYMGMT_SELECT_PUBLIC_KEY));

    DSA *ref = params_only;
    EXPECT_EQ(nullptr, evp_keymgmt_load(k.km, &ref, sizeof(ref) + 1));
    EXPECT_EQ(params_only, ref);
    EXPECT_EQ(params_only, evp_keymgmt_load(k.km, &ref, sizeof(ref)));
    EXPECT_EQ(nullptr, ref);
    evp_keymgmt_freedata(k.km, params_only);
}

TEST_F(DsaKmgmtTest, ValidationFindsDamage) {
    EXPECT_EQ((checks{1, 1, 1}), check_all(key_.get()));
    // Each damage, on a fresh copy of the key.
    const struct {
        const char *what;
        void (*damage)(DSA *);
        checks expect;
    } cases[] = {
        {"y = 1", [](DSA *d) { BN_set_word(d->pub_key, 1); }, {1, 0, 0}},
        {"x = q", [](DSA *d) { BN_copy(d->priv_key, d->params.q); }, {1, 1, 0}},
        // y stays in the order-q subgroup, so only the pair check sees it.
        {"g = 1", [](DSA *d) { BN_set_word(d->params.g, 1); }, {0, 1, 0}},
        {"q composite", [](DSA *d) { BN_add_word(d->params.q, 1); }, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pkey_ptr copy(EVP_PKEY_dup(key_.get()));
        ASSERT_NE(nullptr, copy);
        c.damage(static_cast<DSA *>(keydata_of(copy.get())));
        EXPECT_EQ(c.expect, check_all(copy.get()));
    }
}

TEST_F(DsaKmgmtTest, GenerationSettingsAreCheckedWhereSet) {
    keymgmt k("DSA");
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(k.km, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS, nullptr));
    void *g = evp_keymgmt_gen_init(k.km, VNR_KEYMGMT_SELECT_ALL, nullptr);
    ASSERT_NE(nullptr, g);
    for (const char *ok : {"FIPS186_2", "fips186_4", "Default"}) {
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("type", const_cast<char *>(ok), 0), VNR_PARAM_make_end()};
        EXPECT_EQ(1, evp_keymgmt_gen_set_params(k.km, g, p)) << ok;
    }
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("type", const_cast<char *>("fips186_3"), 0),
                       VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_keymgmt_gen_set_params(k.km, g, bad));
    EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT, dsatest::take_reason().reason);
    VNR_PARAM seed_as_text[] = {VNR_PARAM_make_utf8_string("seed", const_cast<char *>("abc"), 0),
                                VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_keymgmt_gen_set_params(k.km, g, seed_as_text));
    // Sizes beyond an int are refused where they are set.
    for (size_t bits : {size_t(2048), size_t(INT_MAX) + 1}) {
        VNR_PARAM p[] = {VNR_PARAM_make_size_t("pbits", &bits), VNR_PARAM_make_end()};
        EXPECT_EQ(bits == 2048, evp_keymgmt_gen_set_params(k.km, g, p) == 1) << bits;
    }
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_keymgmt_gen_get_params(k.km, g, none));
    evp_keymgmt_gen_cleanup(k.km, g);
    ERR_clear_queue();
}

// The default type is FIPS 186-4 from 2048 bits up, else FIPS 186-2, whose
// keys carry the legacy-validation flag; a key pair from a template runs
// that choice too.
TEST_F(DsaKmgmtTest, DefaultTypeFollowsPbits) {
    for (const auto &[pbits, legacy] : {std::pair<size_t, int>{1024, 1}, {2048, 0}}) {
        SCOPED_TRACE(pbits);
        size_t bits = pbits;
        VNR_PARAM p[] = {VNR_PARAM_make_size_t("pbits", &bits), VNR_PARAM_make_end()};
        pkey_ptr pk = generate("DSA", true, p, domain_.get());
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ(legacy, int_param(pk.get(), "validate-legacy"));
    }
}

TEST_F(DsaKmgmtTest, KeyPairWithoutDomainFails) {
    keymgmt k("DSA");
    EXPECT_EQ(nullptr, dispatch_generate(k.km, VNR_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr, nullptr));
}

// Parameters and a key at (1024, 160) under each type; progress is
// reported to a callback, a null one is accepted, and a callback that
// answers 0 stops the generation.
TEST_F(DsaKmgmtTest, GeneratesSmallParametersAndKeys) {
    keymgmt k("DSA");
    const struct {
        const char *type;
        int legacy;
        VNR_CALLBACK *cb;
    } cases[] = {{"fips186_2", 1, count_progress}, {"fips186_4", 0, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        size_t pbits = 1024, qbits = 160;
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("type", const_cast<char *>(c.type), 0),
                         VNR_PARAM_make_size_t("pbits", &pbits), VNR_PARAM_make_size_t("qbits", &qbits),
                         VNR_PARAM_make_end()};
        int reports = 0;
        auto *made = static_cast<DSA *>(dispatch_generate(k.km, VNR_KEYMGMT_SELECT_ALL, p, c.cb, &reports));
        ASSERT_NE(nullptr, made);
        if (c.cb) {
            EXPECT_GT(reports, 0);
        }
        EXPECT_EQ(1024, DSA_bits(made));
        EXPECT_EQ(160, BN_num_bits(DSA_get0_q(made)));
        EXPECT_EQ(c.legacy, (made->params.flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) ? 1 : 0);
        EXPECT_EQ(1, evp_keymgmt_validate(k.km, made, VNR_KEYMGMT_SELECT_ALL, 0));
        evp_keymgmt_freedata(k.km, made);
    }
    size_t pbits = 1024, qbits = 160;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t("pbits", &pbits), VNR_PARAM_make_size_t("qbits", &qbits),
                     VNR_PARAM_make_end()};
    EXPECT_EQ(nullptr, dispatch_generate(k.km, VNR_KEYMGMT_SELECT_ALL, p, stop_progress, nullptr));
    ERR_clear_queue();
}

TEST_F(DsaKmgmtTest, GetParamsAnswersSizesAndDigest) {
    EXPECT_EQ(2048, int_param(key_.get(), "bits"));
    EXPECT_EQ(112, int_param(key_.get(), "security-bits"));
    EXPECT_EQ(DSA_size(dsa()), int_param(key_.get(), "max-size"));
    char md[16] = {};
    EXPECT_EQ(1, EVP_PKEY_get_utf8_string_param(key_.get(), "default-digest", md, sizeof(md), nullptr));
    EXPECT_STREQ("SHA256", md);
}

}  // namespace

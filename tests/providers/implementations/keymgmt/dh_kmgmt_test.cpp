// The DH and DHX key managers through the front end and their dispatch
// tables: the round trip under each selection with the exported names in
// order, the export selections, the generation types each flavour
// accepts and where its settings are refused, every named group by
// "group", the size-to-group choice, safe-prime and FIPS 186 generation at
// small sizes with progress reports, the public value as bytes, the
// operation name, and validation of good and damaged keys.

#include "ffc_kmgmt_test_util.h"

#include "dravik/dh.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "prov/providercommon.h"
#include "tables/keymgmt.h"

#include <cctype>
#include <utility>

namespace {

using namespace ffckm;

class DhKmgmtTest : public vnrtest::QueueClearedTest {};

VNR_PARAM text(const char *key, const char *value) {
    return VNR_PARAM_make_utf8_string(key, const_cast<char *>(value), 0);
}

pkey_ptr group_key(const char *type, const char *group) {
    VNR_PARAM p[] = {text("group", group), VNR_PARAM_make_end()};
    return generate(type, true, p);
}

DH *dh_of(EVP_PKEY *pk) { return static_cast<DH *>(keydata_of(pk)); }

std::string utf8_param(EVP_PKEY *pk, const char *key) {
    char buf[64] = {};
    EXPECT_EQ(1, EVP_PKEY_get_utf8_string_param(pk, key, buf, sizeof(buf), nullptr)) << key;
    return buf;
}

int newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return vnr_err_code_reason(code);
}

TEST_F(DhKmgmtTest, RoundTripUnderEachSelectionKeepsNamesAndOrder) {
    pkey_ptr pk = group_key("DH", "ffdhe2048");
    ASSERT_NE(nullptr, pk);
    const names domain = {"p",     "q",           "g",          "gindex",          "pcounter",
                          "hindex", "group",      "validate-pq", "validate-g",      "validate-legacy"};
    names pub = domain, pair = domain;
    pub.push_back("pub");
    pair.push_back("priv");
    pair.push_back("pub");
    const std::pair<int, names> cases[] = {
        {EVP_PKEY_KEY_PARAMETERS, domain}, {EVP_PKEY_PUBLIC_KEY, pub}, {EVP_PKEY_KEYPAIR, pair}};
    for (const auto &[selection, expect] : cases) {
        SCOPED_TRACE(selection);
        EXPECT_EQ(expect, round_trip(pk.get(), "DH", selection));
    }
    // An X9.42 key of a generated domain carries its seed and counters, and
    // "priv_len" when its private length is set.
    size_t pbits = 1024, qbits = 160;
    int priv_len = 160;
    VNR_PARAM p[] = {text("type", "fips186_4"), VNR_PARAM_make_size_t("pbits", &pbits),
                     VNR_PARAM_make_size_t("qbits", &qbits), VNR_PARAM_make_int("priv_len", &priv_len),
                     VNR_PARAM_make_end()};
    pkey_ptr params = generate("DHX", false, p);
    ASSERT_NE(nullptr, params);
    EXPECT_EQ((names{"p", "q", "g", "gindex", "pcounter", "hindex", "seed", "validate-pq", "validate-g",
                     "validate-legacy"}),
              round_trip(params.get(), "DHX", EVP_PKEY_KEY_PARAMETERS));
    pkey_ptr x = generate("DHX", true, p, params.get());
    ASSERT_NE(nullptr, x);
    EXPECT_EQ((names{"p", "q", "g", "gindex", "pcounter", "hindex", "seed", "validate-pq", "validate-g",
                     "validate-legacy", "priv_len", "priv", "pub"}),
              round_trip(x.get(), "DHX", EVP_PKEY_KEYPAIR));
}

TEST_F(DhKmgmtTest, ExportSelectionsAndHas) {
    pkey_ptr pk = group_key("DH", "ffdhe2048");
    ASSERT_NE(nullptr, pk);
    keymgmt k("DH");
    DH *dh = dh_of(pk.get());
    EXPECT_EQ(1, evp_keymgmt_has(k.km, dh, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS));
    export_seen seen;
    EXPECT_EQ(0, evp_keymgmt_export(k.km, dh, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS, record_export, &seen));
    EXPECT_EQ(0, seen.calls);
    // Other parameters with a key-pair bit ask for the domain too.
    ASSERT_EQ(1, evp_keymgmt_export(k.km, dh, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS | VNR_KEYMGMT_SELECT_PRIVATE_KEY,
                                    record_export, &seen));
    EXPECT_EQ(1, seen.calls);
    ASSERT_GE(seen.keys.size(), 3u);
    EXPECT_EQ("p", seen.keys.front());
    EXPECT_EQ((names{"priv", "pub"}), names(seen.keys.end() - 2, seen.keys.end()));

    void *empty = evp_keymgmt_newdata(k.km);
    EXPECT_EQ(0, evp_keymgmt_has(k.km, empty, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS));
    EXPECT_EQ(1, evp_keymgmt_has(k.km, empty, 0));
    evp_keymgmt_freedata(k.km, empty);
    EXPECT_EQ(12u, names_of(evp_keymgmt_import_types(k.km, VNR_KEYMGMT_SELECT_ALL)).size());
}

// "type" by flavour: "default" is the safe-prime generator for DH and
// FIPS 186-2 for DHX; "group" suits both; anything else is refused with
// "passed invalid argument".
TEST_F(DhKmgmtTest, GenerationTypesByFlavour) {
    const struct {
        const char *km, *type;
        int ok;
    } cases[] = {
        {"DH", "default", 1},    {"DH", "generator", 1},  {"DH", "group", 1},      {"DH", "fips186_4", 0},
        {"DH", "fips186_2", 0},  {"DH", "nonsense", 0},   {"DHX", "default", 1},   {"DHX", "fips186_2", 1},
        {"DHX", "fips186_4", 1}, {"DHX", "group", 1},     {"DHX", "generator", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.km) + " " + c.type);
        keymgmt k(c.km);
        VNR_PARAM p[] = {text("type", c.type), VNR_PARAM_make_end()};
        void *g = evp_keymgmt_gen_init(k.km, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS, p);
        EXPECT_EQ(c.ok, g != nullptr);
        if (!c.ok) {
            EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT, newest_reason());
        }
        evp_keymgmt_gen_cleanup(k.km, g);
    }
    keymgmt k("DH");
    for (const char *bad : {"ffdhe1024", ""}) {
        VNR_PARAM p[] = {text("group", bad), VNR_PARAM_make_end()};
        EXPECT_EQ(nullptr, evp_keymgmt_gen_init(k.km, VNR_KEYMGMT_SELECT_ALL, p)) << bad;
        EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT, newest_reason());
    }
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(k.km, VNR_KEYMGMT_SELECT_OTHER_PARAMETERS, nullptr));
}

// gen_init applies the DH setter for DHX too: DHX-only settings are
// refused there and accepted by gen_set_params; the safe-prime generator is
// DH's alone.
TEST_F(DhKmgmtTest, FlavourSettingsAreRefusedWhereTheyDoNotBelong) {
    size_t qbits = 160;
    VNR_PARAM q[] = {VNR_PARAM_make_size_t("qbits", &qbits), VNR_PARAM_make_end()};
    int two = 2;
    VNR_PARAM gen[] = {VNR_PARAM_make_int("safeprime-generator", &two), VNR_PARAM_make_end()};
    keymgmt dh("DH"), dhx("DHX");
    for (EVP_KEYMGMT *km : {dh.km, dhx.km}) {
        EXPECT_EQ(nullptr, evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_ALL, q));
        EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT, newest_reason());
    }
    void *g = evp_keymgmt_gen_init(dhx.km, VNR_KEYMGMT_SELECT_ALL, nullptr);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(1, evp_keymgmt_gen_set_params(dhx.km, g, q));
    EXPECT_EQ(0, evp_keymgmt_gen_set_params(dhx.km, g, gen));
    EXPECT_EQ(ERR_R_UNSUPPORTED, newest_reason());
    evp_keymgmt_gen_cleanup(dhx.km, g);
    g = evp_keymgmt_gen_init(dh.km, VNR_KEYMGMT_SELECT_ALL, gen);
    EXPECT_NE(nullptr, g);
    evp_keymgmt_gen_cleanup(dh.km, g);

    EXPECT_EQ((names{"type", "group", "priv_len", "pbits", "safeprime-generator"}),
              names_of(EVP_KEYMGMT_gen_settable_params(dh.km)));
    EXPECT_EQ((names{"type", "group", "priv_len", "pbits", "qbits", "digest", "properties", "gindex", "seed",
                     "pcounter", "hindex"}),
              names_of(EVP_KEYMGMT_gen_settable_params(dhx.km)));
}

// Every named group through "group" (ASCII case ignored), for both
// flavours: a key on the group that passes every check.
TEST_F(DhKmgmtTest, NamedGroupsThroughGroup) {
    const std::pair<const char *, int> groups[] = {
        {"ffdhe2048", 2048}, {"ffdhe3072", 3072}, {"ffdhe4096", 4096}, {"ffdhe6144", 6144},
        {"ffdhe8192", 8192}, {"modp_1536", 1536}, {"modp_2048", 2048}, {"modp_3072", 3072},
        {"modp_4096", 4096}, {"modp_6144", 6144}, {"modp_8192", 8192}, {"FFDHE2048", 2048},
    };
    for (const char *type : {"DH", "DHX"}) {
        for (const auto &[name, bits] : groups) {
            SCOPED_TRACE(std::string(type) + " " + name);
            pkey_ptr pk = group_key(type, name);
            ASSERT_NE(nullptr, pk);
            EXPECT_EQ(bits, int_param(pk.get(), "bits"));
            std::string lower(name);
            for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(lower, utf8_param(pk.get(), "group"));
            EXPECT_EQ((checks{1, 1, 1}), check_all(pk.get()));
            EXPECT_EQ(std::string(type) == "DHX", DH_test_flags(dh_of(pk.get()), DH_FLAG_TYPE_DHX) != 0);
        }
    }
}

// A group name wins over the type; the type "group" alone picks the group
// of the prime size, and a size without a group gives nothing.
TEST_F(DhKmgmtTest, GroupChoice) {
    VNR_PARAM both[] = {text("type", "generator"), text("group", "modp_2048"), VNR_PARAM_make_end()};
    pkey_ptr pk = generate("DH", false, both);
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ("modp_2048", utf8_param(pk.get(), "group"));
    for (const auto &[pbits, group] : {std::pair<size_t, const char *>{3072, "ffdhe3072"}, {3000, nullptr}}) {
        SCOPED_TRACE(pbits);
        size_t bits = pbits;
        VNR_PARAM p[] = {text("type", "group"), VNR_PARAM_make_size_t("pbits", &bits), VNR_PARAM_make_end()};
        pkey_ptr made = generate("DH", false, p);
        ASSERT_EQ(group != nullptr, made != nullptr);
        if (group) {
            EXPECT_EQ(group, utf8_param(made.get(), "group"));
        }
    }
    ERR_clear_queue();
    // The type "group" with a template takes the template's domain: nothing
    // is generated.
    {
        pkey_ptr templ = group_key("DH", "ffdhe3072");
        ASSERT_NE(nullptr, templ);
        keymgmt k("DH");
        VNR_PARAM p[] = {text("type", "group"), VNR_PARAM_make_end()};
        void *g = evp_keymgmt_gen_init(k.km, VNR_KEYMGMT_SELECT_ALL, p);
        ASSERT_NE(nullptr, g);
        ASSERT_EQ(1, evp_keymgmt_gen_set_template(k.km, g, keydata_of(templ.get())));
        auto *dh = static_cast<DH *>(evp_keymgmt_gen(k.km, g, nullptr, nullptr));
        evp_keymgmt_gen_cleanup(k.km, g);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(0, BN_cmp(DH_get0_p(dh), DH_get0_p(dh_of(templ.get()))));
        EXPECT_NE(nullptr, DH_get0_pub_key(dh));
        evp_keymgmt_freedata(k.km, dh);
    }
    // A key pair needs a domain: none is generated, none is given.
    keymgmt k("DH");
    EXPECT_EQ(nullptr, dispatch_generate(k.km, VNR_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr, nullptr));
}

// Parameters and keys of each generating type at small sizes: a safe prime
// with generator 2 for DH, FIPS 186-2 and 186-4 domains for DHX.  Progress
// reaches a callback, a null callback is accepted, an answer of 0 stops.
TEST_F(DhKmgmtTest, GeneratesSmallDomainsAndKeys) {
    const struct {
        const char *km, *type;
        size_t pbits;
        int legacy;
        VNR_CALLBACK *cb;
    } cases[] = {
        {"DH", "generator", 512, 0, count_progress},
        {"DHX", "fips186_2", 1024, 1, count_progress},
        {"DHX", "fips186_4", 1024, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        keymgmt k(c.km);
        size_t pbits = c.pbits;
        VNR_PARAM p[] = {text("type", c.type), VNR_PARAM_make_size_t("pbits", &pbits), VNR_PARAM_make_end()};
        // qbits is DHX's: gen_init refuses it, gen_set_params takes it.
        size_t qbits = 160;
        VNR_PARAM q[] = {VNR_PARAM_make_size_t("qbits", &qbits), VNR_PARAM_make_end()};
        int reports = 0;
        auto *dh = static_cast<DH *>(dispatch_generate(k.km, VNR_KEYMGMT_SELECT_ALL, p, c.cb, &reports,
                                                       std::string(c.km) == "DHX" ? q : nullptr));
        ASSERT_NE(nullptr, dh);
        if (c.cb) {
            EXPECT_GT(reports, 0);
        }
        EXPECT_EQ(static_cast<int>(c.pbits), DH_bits(dh));
        EXPECT_EQ(c.legacy, (dh->params.flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) ? 1 : 0);
        EXPECT_EQ(std::string(c.km) == "DHX" ? 160 : 0, DH_get0_q(dh) ? BN_num_bits(DH_get0_q(dh)) : 0);
        EXPECT_EQ(1, evp_keymgmt_validate(k.km, dh, VNR_KEYMGMT_SELECT_ALL, 0));
        evp_keymgmt_freedata(k.km, dh);
    }
    keymgmt k("DH");
    size_t pbits = 512;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t("pbits", &pbits), VNR_PARAM_make_end()};
    EXPECT_EQ(nullptr, dispatch_generate(k.km, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS, p, stop_progress, nullptr));
    ERR_clear_queue();
}

// The public value as bytes of the prime's length, and back.
TEST_F(DhKmgmtTest, EncodedPublicKey) {
    pkey_ptr pk = group_key("DH", "ffdhe2048");
    ASSERT_NE(nullptr, pk);
    std::vector<unsigned char> enc(256);
    size_t len = 0;
    ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(pk.get(), "encoded-pub-key", enc.data(), enc.size(), &len));
    EXPECT_EQ(256u, len);
    std::vector<unsigned char> want(256);
    ASSERT_EQ(256, BN_bn2binpad(DH_get0_pub_key(dh_of(pk.get())), want.data(), 256));
    EXPECT_EQ(want, enc);

    VNR_PARAM *raw = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(pk.get(), EVP_PKEY_KEY_PARAMETERS, &raw));
    params_ptr domain(raw);
    pkey_ptr peer = fromdata("DH", EVP_PKEY_KEY_PARAMETERS, domain.get());
    ASSERT_NE(nullptr, peer);
    keymgmt k("DH");
    VNR_PARAM wrong[] = {text("encoded-pub-key", "x"), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_keymgmt_set_params(k.km, dh_of(peer.get()), wrong));
    VNR_PARAM set[] = {VNR_PARAM_make_octet_string("encoded-pub-key", enc.data(), enc.size()), VNR_PARAM_make_end()};
    ASSERT_EQ(1, evp_keymgmt_set_params(k.km, dh_of(peer.get()), set));
    EXPECT_EQ(0, BN_cmp(DH_get0_pub_key(dh_of(pk.get())), DH_get0_pub_key(dh_of(peer.get()))));
    ERR_clear_queue();
}

TEST_F(DhKmgmtTest, OnlyDhxNamesAnOperation) {
    keymgmt dh("DH"), dhx("DHX");
    // DH has no entry of its own (the front end then answers the key
    // manager's name); DHX's entry names DH.
    bool dh_has_entry = false;
    for (const VNR_DISPATCH *d = vnr_dh_keymgmt_functions; d->function_id != 0; d++)
        dh_has_entry = dh_has_entry || d->function_id == VNR_FUNC_KEYMGMT_QUERY_OPERATION_NAME;
    EXPECT_FALSE(dh_has_entry);
    EXPECT_STREQ("DH", evp_keymgmt_util_query_operation_name(dhx.km, VNR_PROV_OP_KEYEXCH));
}

TEST_F(DhKmgmtTest, ValidationFindsDamage) {
    pkey_ptr pk = group_key("DH", "ffdhe2048");
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ((checks{1, 1, 1}), check_all(pk.get()));
    const struct {
        const char *what;
        void (*damage)(DH *);
        checks expect;
    } cases[] = {
        {"y = 1", [](DH *d) { BN_set_word(d->pub_key, 1); }, {1, 0, 0}},
        {"y = p - 1", [](DH *d) { BN_sub(d->pub_key, d->params.p, BN_value_one()); }, {1, 0, 0}},
        {"x = 0", [](DH *d) { BN_zero(d->priv_key); }, {1, 1, 0}},
        {"x changed", [](DH *d) { BN_add_word(d->priv_key, 1); }, {1, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pkey_ptr copy(EVP_PKEY_dup(pk.get()));
        ASSERT_NE(nullptr, copy);
        c.damage(dh_of(copy.get()));
        EXPECT_EQ(c.expect, check_all(copy.get()));
    }
    // A domain off the named groups whose p is not prime fails the full
    // parameter check.
    bn_ptr p(BN_dup(DH_get0_p(dh_of(pk.get()))));
    ASSERT_EQ(1, BN_add_word(p.get(), 2));
    bn_ptr g(BN_new());
    ASSERT_EQ(1, BN_set_word(g.get(), 2));
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    ASSERT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "p", p.get()));
    ASSERT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "g", g.get()));
    params_ptr arr(VNR_PARAM_BLD_to_param(bld));
    VNR_PARAM_BLD_destroy(bld);
    pkey_ptr unnamed = fromdata("DH", EVP_PKEY_KEY_PARAMETERS, arr.get());
    ASSERT_NE(nullptr, unnamed);
    EXPECT_EQ(0, check_all(unnamed.get()).param);
}

}  // namespace

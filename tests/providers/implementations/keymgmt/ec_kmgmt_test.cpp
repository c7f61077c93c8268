// The EC and SM2 key managers through the key front end: generation on
// named and explicit curves, import/export round trips under every
// selection, the descriptor lists, has/match/validate/dup, the key
// parameters (security bits, the TLS point), the generation settings, and
// Wycheproof's P-256, P-384 and P-521 keys imported and checked.

#include "ec_kmgmt_test_util.h"

#include <algorithm>

namespace {

using namespace eckm;
using EcKmgmtTest = vnrtest::QueueClearedTest;

// ---- Round trips --------------------------------------------------------------

struct Curve {
    const char *type;
    const char *group;
    int order_bits;
};
constexpr Curve kCurves[] = {
    {"EC", "P-256", 256},       {"EC", "P-384", 384},           {"EC", "P-521", 521},
    {"EC", "secp256k1", 256},   {"EC", "brainpoolP512r1", 512}, {"EC", "sect163k1", 163},
    {"SM2", "SM2", 256},
};

TEST_F(EcKmgmtTest, GeneratedKeysRoundTripUnderEverySelection) {
    constexpr int kSelections[] = {EVP_PKEY_KEYPAIR, EVP_PKEY_PUBLIC_KEY, EVP_PKEY_KEY_PARAMETERS,
                                   VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS | VNR_KEYMGMT_SELECT_KEYPAIR};
    for (const Curve &c : kCurves) {
        SCOPED_TRACE(c.group);
        Pkey key = generate_on(c.type, c.group);
        ASSERT_TRUE(key);
        EXPECT_TRUE(EVP_PKEY_is_a(key.get(), c.type));
        EXPECT_EQ(c.order_bits, int_param(key.get(), "bits"));
        const Checks ck = check_all(key.get());
        EXPECT_EQ(1, ck.pair);
        EXPECT_EQ(1, ck.pub);
        EXPECT_EQ(1, ck.priv);
        EXPECT_EQ(1, ck.param);
        for (int sel : kSelections) {
            SCOPED_TRACE(sel);
            Params data = todata(key.get(), sel);
            ASSERT_TRUE(data);
            Pkey back = fromdata(c.type, sel, data.get());
            ASSERT_TRUE(back);
            if (sel & VNR_KEYMGMT_SELECT_PUBLIC_KEY)
                EXPECT_EQ(1, EVP_PKEY_eq(key.get(), back.get()));
            else
                EXPECT_EQ(1, EVP_PKEY_parameters_eq(key.get(), back.get()));
            // And once more from the copy: the same array again.
            Params again = todata(back.get(), sel);
            ASSERT_TRUE(again);
            EXPECT_EQ(keys_of(data.get()), keys_of(again.get()));
            Pkey third = fromdata(c.type, sel, again.get());
            ASSERT_TRUE(third);
            EXPECT_EQ(1, EVP_PKEY_parameters_eq(back.get(), third.get()));
        }
    }
}

TEST_F(EcKmgmtTest, ExportedNamesInTheirOrder) {
    Pkey key = generate_on("EC", "P-256");
    ASSERT_TRUE(key);
    Params all = todata(key.get(), EVP_PKEY_KEYPAIR);
    ASSERT_TRUE(all);
    // The group, the point, the scalar, then the key's options.
    const std::vector<std::string> want = {"point-format", "encoding",     "decoded-from-explicit", "group",
                                           "pub",          "priv",         "point-format",          "group-check",
                                           "use-cofactor-flag"};
    EXPECT_EQ(want, keys_of(all.get()));
    Params pub = todata(key.get(), VNR_KEYMGMT_SELECT_PUBLIC_KEY | VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    ASSERT_TRUE(pub);
    EXPECT_EQ((std::vector<std::string>{"point-format", "encoding", "decoded-from-explicit", "group", "pub"}),
              keys_of(pub.get()));

    Km km(EVP_KEYMGMT_fetch(nullptr, "EC", nullptr));
    ASSERT_TRUE(km);
    const VNR_PARAM *types = evp_keymgmt_export_types(km.get(), 0x86);
    EXPECT_EQ((std::vector<std::string>{"pub", "group", "encoding", "point-format", "field-type", "p", "a", "b",
                                        "generator", "order", "cofactor", "seed", "decoded-from-explicit",
                                        "use-cofactor-flag", "include-public"}),
              keys_of(types));
    EXPECT_EQ(std::vector<std::string>{"priv"}, keys_of(evp_keymgmt_import_types(km.get(), 0x01)));
    EXPECT_EQ((std::vector<std::string>{"priv", "pub"}), keys_of(evp_keymgmt_import_types(km.get(), 0x03)));
    EXPECT_EQ(16u, keys_of(evp_keymgmt_import_types(km.get(), 0x87)).size());
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(km.get(), 0x40));
    EXPECT_EQ(evp_keymgmt_import_types(km.get(), 0x85), evp_keymgmt_export_types(km.get(), 0x85));
}

// ---- Import and export edge cases ---------------------------------------------------------

TEST_F(EcKmgmtTest, EachKeyManagerTakesItsOwnCurvesOnly) {
    Pkey p256 = generate_on("EC", "P-256");
    Pkey sm2 = generate_on("SM2", "SM2");
    ASSERT_TRUE(p256 && sm2);
    Params p256_data = todata(p256.get(), EVP_PKEY_KEYPAIR);
    Params sm2_dom = todata(sm2.get(), EVP_PKEY_KEY_PARAMETERS);
    ASSERT_TRUE(p256_data && sm2_dom);
    EXPECT_FALSE(fromdata("SM2", EVP_PKEY_KEYPAIR, p256_data.get()));
    EXPECT_EQ(PROV_R_INVALID_CURVE, newest_reason());
    EXPECT_FALSE(fromdata("EC", EVP_PKEY_KEY_PARAMETERS, sm2_dom.get()));
    EXPECT_EQ(PROV_R_INVALID_CURVE, newest_reason());
    EXPECT_TRUE(fromdata("SM2", EVP_PKEY_KEY_PARAMETERS, sm2_dom.get()));
}

// The keys the hybrid key managers hand over: "group", "pub" and an
// unsigned "priv".  P-256's private key 1 has the generator as its point
// and exports at the order's full length.
TEST_F(EcKmgmtTest, ImportOfPrivAndPubAndPaddedExport) {
    KeyParams kp;
    kp.group = "P-256";
    kp.pub = vectors::from_hex(
        "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    kp.priv = bn_hex("1");
    Pkey key = fromdata("EC", EVP_PKEY_KEYPAIR, kp.get());
    ASSERT_TRUE(key);
    EXPECT_EQ(1, check_all(key.get()).pair);
    Params out = todata(key.get(), 0x07);
    ASSERT_TRUE(out);
    const VNR_PARAM *priv = VNR_PARAM_find_const(out.get(), "priv");
    ASSERT_NE(nullptr, priv);
    EXPECT_EQ(32u, priv->data_size);
    EXPECT_EQ(kp.pub, octets(key.get(), "encoded-pub-key"));

    // The scalar and point of different keys: imported, but the pair
    // check refuses it.
    kp.priv = bn_hex("2");
    Pkey wrong = fromdata("EC", EVP_PKEY_KEYPAIR, kp.get());
    ASSERT_TRUE(wrong);
    const Checks ck = check_all(wrong.get());
    EXPECT_EQ(0, ck.pair);
    EXPECT_EQ(1, ck.pub);
    EXPECT_EQ(1, ck.priv);

    // A point off the curve is refused at import.
    kp.priv.reset();
    kp.pub.back() ^= 1;
    EXPECT_FALSE(fromdata("EC", EVP_PKEY_PUBLIC_KEY, kp.get()));
    ERR_clear_queue();
}

// Through the dispatch table: what the front end does not reach.
struct Dispatch {
    Km km;
    explicit Dispatch(const char *name) : km(EVP_KEYMGMT_fetch(nullptr, name, nullptr)) {}
    void *import(int sel, const VNR_PARAM *p) const {
        void *kd = evp_keymgmt_newdata(km.get());
        if (kd && evp_keymgmt_import(km.get(), kd, sel, p) == 1) return kd;
        evp_keymgmt_freedata(km.get(), kd);
        return nullptr;
    }
    void free(void *kd) const { evp_keymgmt_freedata(km.get(), kd); }
};

int count_cb(const VNR_PARAM *, void *arg) {
    ++*static_cast<int *>(arg);
    return 1;
}

TEST_F(EcKmgmtTest, ExportRefusesSelectionsWithoutDomainOrWithPrivateAlone) {
    Dispatch d("EC");
    ASSERT_TRUE(d.km);
    Pkey key = generate_on("EC", "P-256");
    Params all = todata(key.get(), EVP_PKEY_KEYPAIR);
    void *kd = d.import(EVP_PKEY_KEYPAIR, all.get());
    ASSERT_NE(nullptr, kd);
    struct Row {
        int selection, result;
    };
    constexpr Row kRows[] = {{0x01, 0}, {0x02, 0}, {0x05, 0}, {0x80, 0}, {0x04, 1},
                             {0x06, 1}, {0x07, 1}, {0x84, 1}, {0x87, 1}};
    for (const Row &r : kRows) {
        int calls = 0;
        EXPECT_EQ(r.result, evp_keymgmt_export(d.km.get(), kd, r.selection, count_cb, &calls)) << r.selection;
        EXPECT_EQ(r.result, calls) << r.selection;
    }
    // Import needs the domain bit.
    void *empty = evp_keymgmt_newdata(d.km.get());
    EXPECT_EQ(0, evp_keymgmt_import(d.km.get(), empty, EVP_PKEY_KEYPAIR & ~0x04 & 0x03, all.get()));
    d.free(empty);
    d.free(kd);
    ERR_clear_queue();
}

TEST_F(EcKmgmtTest, HasMatchValidateAndDup) {
    Dispatch d("EC");
    ASSERT_TRUE(d.km);
    EVP_KEYMGMT *km = d.km.get();
    Pkey key = generate_on("EC", "P-256");
    Params all = todata(key.get(), EVP_PKEY_KEYPAIR);
    Params pub = todata(key.get(), EVP_PKEY_PUBLIC_KEY);
    void *full = d.import(EVP_PKEY_KEYPAIR, all.get());
    void *pubonly = d.import(EVP_PKEY_PUBLIC_KEY, pub.get());
    void *empty = evp_keymgmt_newdata(km);
    ASSERT_TRUE(full && pubonly && empty);

    // has: nothing possible selected is always there; the other
    // parameters always exist; NULL key data has nothing.
    EXPECT_EQ(0, evp_keymgmt_has(km, nullptr, 0x80));
    EXPECT_EQ(1, evp_keymgmt_has(km, empty, 0x80));
    EXPECT_EQ(1, evp_keymgmt_has(km, empty, 0x40));
    EXPECT_EQ(0, evp_keymgmt_has(km, empty, 0x04));
    EXPECT_EQ(1, evp_keymgmt_has(km, pubonly, 0x86));
    EXPECT_EQ(0, evp_keymgmt_has(km, pubonly, 0x01));
    EXPECT_EQ(1, evp_keymgmt_has(km, full, 0x87));

    // match: the point first; without one on either side the scalar.
    EXPECT_EQ(1, evp_keymgmt_match(km, full, pubonly, 0x86));
    EXPECT_EQ(0, evp_keymgmt_match(km, full, pubonly, 0x01));  // no scalar on one side
    EXPECT_EQ(0, evp_keymgmt_match(km, full, empty, 0x04));
    Pkey other = generate_on("EC", "P-256");
    Params other_all = todata(other.get(), EVP_PKEY_KEYPAIR);
    void *full2 = d.import(EVP_PKEY_KEYPAIR, other_all.get());
    EXPECT_EQ(1, evp_keymgmt_match(km, full, full2, 0x04));
    EXPECT_EQ(0, evp_keymgmt_match(km, full, full2, 0x02));
    EXPECT_EQ(0, evp_keymgmt_match(km, full, full2, 0x01));

    // dup by selection: the parts asked for only.
    void *dom = evp_keymgmt_dup(km, full, 0x04);
    ASSERT_NE(nullptr, dom);
    EXPECT_EQ(1, evp_keymgmt_has(km, dom, 0x04));
    EXPECT_EQ(0, evp_keymgmt_has(km, dom, 0x02));
    void *pair = evp_keymgmt_dup(km, full, 0x87);
    EXPECT_EQ(1, evp_keymgmt_match(km, full, pair, 0x87));
    EXPECT_EQ(1, evp_keymgmt_validate(km, pair, 0x87, 0));
    // validate: nothing possible selected passes; an empty key fails.
    EXPECT_EQ(1, evp_keymgmt_validate(km, empty, 0x40, 0));
    EXPECT_EQ(0, evp_keymgmt_validate(km, empty, 0x04, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(km, pubonly, 0x02, 1));
    EXPECT_EQ(0, evp_keymgmt_validate(km, pubonly, 0x01, 0));
    for (void *kd : {full, pubonly, empty, full2, dom, pair}) d.free(kd);

    // Loading takes a record over when it is of the key manager's curves.
    EC_KEY *ec = EC_KEY_new_by_curve_name(415);
    ASSERT_EQ(1, EC_KEY_generate_key(ec));
    EC_KEY *ref = ec;
    EXPECT_EQ(nullptr, evp_keymgmt_load(km, &ref, 3));
    Dispatch sm2("SM2");
    EXPECT_EQ(nullptr, evp_keymgmt_load(sm2.km.get(), &ref, sizeof ref));
    EXPECT_EQ(ec, ref);
    void *loaded = evp_keymgmt_load(km, &ref, sizeof ref);
    EXPECT_EQ(ec, loaded);
    EXPECT_EQ(nullptr, ref);
    d.free(loaded);
    ERR_clear_queue();
}

// SM2 keys take their scalar from 1 to n - 2 (GB/T 32918.1, 6.1); EC keys
// on other curves from 1 to n - 1 (SEC 1, 3.2.1).
TEST_F(EcKmgmtTest, PrivateRangesOfEcAndSm2) {
    struct Row {
        const char *type, *group, *priv;
        int priv_ok;
    };
    // n of P-256 and of the SM2 curve.
    const Row kRows[] = {
        {"EC", "P-256", "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550", 1},  // n - 1
        {"EC", "P-256", "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 0},  // n
        {"EC", "P-256", "0", 0},
        {"SM2", "SM2", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121", 1},  // n - 2
        {"SM2", "SM2", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122", 0},  // n - 1
    };
    for (const Row &r : kRows) {
        SCOPED_TRACE(std::string(r.group) + " " + r.priv);
        Bn priv = bn_hex(r.priv);
        ASSERT_TRUE(priv);
        KeyParams kp;
        kp.group = r.group;
        kp.priv = std::move(priv);
        Pkey key = fromdata(r.type, EVP_PKEY_KEYPAIR, kp.get());
        if (!key) {
            // A zero scalar may be refused already at import.
            EXPECT_EQ(0, r.priv_ok);
            ERR_clear_queue();
            continue;
        }
        EXPECT_EQ(r.priv_ok, check_all(key.get()).priv);
    }
}

// ---- Group checks ----------------------------------------------------------------

// The "group-check" option: "named" wants a built-in curve, "named-nist" a
// NIST one; "default" checks the group's own consistency.
TEST_F(EcKmgmtTest, GroupCheckNames) {
    struct Row {
        const char *group, *check;
        int ok;
    };
    constexpr Row kRows[] = {
        {"secp256k1", "default", 1}, {"secp256k1", "named", 1}, {"secp256k1", "named-nist", 0},
        {"P-256", "named-nist", 1},  {"P-384", "named", 1},
    };
    for (const Row &r : kRows) {
        SCOPED_TRACE(std::string(r.group) + " " + r.check);
        Pkey key = generate_on("EC", r.group);
        ASSERT_TRUE(key);
        ASSERT_EQ(1, EVP_PKEY_set_utf8_string_param(key.get(), "group-check", r.check));
        EXPECT_EQ(r.ok, check_all(key.get()).param);
        Params other = todata(key.get(), EVP_PKEY_KEYPAIR);
        ASSERT_TRUE(other);
        const VNR_PARAM *p = VNR_PARAM_find_const(other.get(), "group-check");
        ASSERT_NE(nullptr, p);
        EXPECT_STREQ(r.check, static_cast<const char *>(p->data));
    }
    Pkey key = generate_on("EC", "P-256");
    EXPECT_EQ(0, EVP_PKEY_set_utf8_string_param(key.get(), "group-check", "nist"));
    ERR_clear_queue();
}

// An explicit curve given part by part.  Built from P-256's own
// parameters, the group equals P-256 (the "named" check finds it); with
// the generator 2G instead of G it is a valid curve of no name.
struct ExplicitCurve {
    Bn p, a, b, order, cofactor;
    bytes generator;
    std::vector<unsigned char> bufs[5];
    std::vector<VNR_PARAM> arr;
    char field[16] = "prime-field";

    explicit ExplicitCurve(EVP_PKEY *named) {
        BIGNUM *v[5] = {};
        const char *keys[5] = {"p", "a", "b", "order", "cofactor"};
        for (int i = 0; i < 5; ++i) EVP_PKEY_get_bn_param(named, keys[i], &v[i]);
        p.reset(v[0]);
        a.reset(v[1]);
        b.reset(v[2]);
        order.reset(v[3]);
        cofactor.reset(v[4]);
        generator = octets(named, "generator");
    }
    const VNR_PARAM *get() {
        arr.clear();
        arr.push_back(VNR_PARAM_make_utf8_string("field-type", field, 0));
        const char *keys[5] = {"p", "a", "b", "order", "cofactor"};
        const BIGNUM *v[5] = {p.get(), a.get(), b.get(), order.get(), cofactor.get()};
        for (int i = 0; i < 5; ++i) {
            bufs[i].assign(static_cast<size_t>(BN_num_bytes(v[i])) + 1, 0);
            BN_bn2nativepad(v[i], bufs[i].data(), static_cast<int>(bufs[i].size()));
            arr.push_back(VNR_PARAM_make_BN(keys[i], bufs[i].data(), bufs[i].size()));
        }
        arr.push_back(VNR_PARAM_make_octet_string("generator", generator.data(), generator.size()));
        arr.push_back(VNR_PARAM_make_end());
        return arr.data();
    }
};

TEST_F(EcKmgmtTest, ExplicitCurveGenerationAndNamedCheck) {
    Pkey named = generate_on("EC", "P-256");
    ASSERT_TRUE(named);
    ExplicitCurve curve(named.get());
    ASSERT_TRUE(curve.p && curve.a && curve.b && curve.order && curve.cofactor);
    ASSERT_EQ(65u, curve.generator.size());
    Pkey key = generate("EC", curve.get());
    ASSERT_TRUE(key);
    EXPECT_EQ(1, check_all(key.get()).pair);
    EXPECT_EQ(256, int_param(key.get(), "bits"));
    ASSERT_EQ(1, EVP_PKEY_set_utf8_string_param(key.get(), "group-check", "named"));
    EXPECT_EQ(1, check_all(key.get()).param);
    // The same curve through a key of parameters only and back.
    Params dom = todata(key.get(), EVP_PKEY_KEY_PARAMETERS);
    ASSERT_TRUE(dom);
    Pkey back = fromdata("EC", EVP_PKEY_KEY_PARAMETERS, dom.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(key.get(), back.get()));

    curve.generator = vectors::from_hex(
        "047cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978"
        "07775510db8ed040293d9ac69f7430dbba7dade63ce982299e04b79d227873d1");
    Pkey odd = generate("EC", curve.get());
    ASSERT_TRUE(odd);
    EXPECT_EQ(1, check_all(odd.get()).param);
    EXPECT_EQ(1, check_all(odd.get()).pair);
    ASSERT_EQ(1, EVP_PKEY_set_utf8_string_param(odd.get(), "group-check", "named"));
    EXPECT_EQ(0, check_all(odd.get()).param);
    // Without a generator there is no curve to generate on.
    curve.generator.clear();
    EXPECT_FALSE(generate("EC", curve.get()));
    ERR_clear_queue();
}

// ---- Key parameters ----------------------------------------------------------------

TEST_F(EcKmgmtTest, SecurityBitsFromTheOrderSize) {
    struct Row {
        const char *group;
        int order_bits, security;
    };
    constexpr Row kRows[] = {
        {"secp112r1", 112, 56},      {"brainpoolP160r1", 160, 80}, {"secp160r1", 161, 80},
        {"sect163k1", 163, 80},      {"P-192", 192, 80},           {"P-224", 224, 112},
        {"P-256", 256, 128},         {"P-384", 384, 192},          {"brainpoolP512r1", 512, 256},
        {"P-521", 521, 256},
    };
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.group);
        const VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(r.group), 0),
                                      VNR_PARAM_make_end()};
        Pkey key = generate("EC", settings, false);
        ASSERT_TRUE(key);
        EXPECT_EQ(r.order_bits, int_param(key.get(), "bits"));
        EXPECT_EQ(r.security, int_param(key.get(), "security-bits"));
    }
}

TEST_F(EcKmgmtTest, KeyParametersAndTheTlsPoint) {
    Pkey key = generate_on("EC", "P-256");
    ASSERT_TRUE(key);
    EXPECT_EQ(72, int_param(key.get(), "max-size"));
    char name[32] = {};
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(key.get(), "default-digest", name, sizeof name, nullptr));
    EXPECT_STREQ("SHA256", name);
    const bytes point = octets(key.get(), "encoded-pub-key");
    ASSERT_EQ(65u, point.size());
    EXPECT_EQ(0x04, point[0]);
    BIGNUM *qx = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(key.get(), "qx", &qx));
    bytes x(32);
    BN_bn2binpad(qx, x.data(), 32);
    BN_free(qx);
    EXPECT_EQ(bytes(point.begin() + 1, point.begin() + 33), x);

    // The TLS point set on a key of parameters only gives it the public key,
    // also from the compressed form.
    Pkey params = fromdata("EC", EVP_PKEY_KEY_PARAMETERS, todata(key.get(), EVP_PKEY_KEY_PARAMETERS).get());
    ASSERT_TRUE(params);
    EXPECT_TRUE(octets(params.get(), "encoded-pub-key").empty());
    EXPECT_EQ(PROV_R_NOT_A_PUBLIC_KEY, newest_reason());
    bytes compressed(point.begin(), point.begin() + 33);
    compressed[0] = static_cast<unsigned char>(0x02 | (point[64] & 1));
    ASSERT_EQ(1, EVP_PKEY_set_octet_string_param(params.get(), "encoded-pub-key", compressed.data(), 33));
    EXPECT_EQ(point, octets(params.get(), "encoded-pub-key"));
    EXPECT_EQ(1, EVP_PKEY_eq(key.get(), params.get()));
    bytes junk = {0x05, 0x01};
    EXPECT_EQ(0, EVP_PKEY_set_octet_string_param(params.get(), "encoded-pub-key", junk.data(), junk.size()));
    ERR_clear_queue();

    Pkey sm2 = generate_on("SM2", "SM2");
    ASSERT_TRUE(sm2);
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(sm2.get(), "default-digest", name, sizeof name, nullptr));
    EXPECT_STREQ("SM3", name);
    EXPECT_EQ(65u, octets(sm2.get(), "encoded-pub-key").size());
}

TEST_F(EcKmgmtTest, CharacteristicTwoFieldParameters) {
    struct Row {
        const char *group, *basis;
        int m, k1, k2, k3;
    };
    constexpr Row kRows[] = {{"sect163k1", "ppBasis", 163, 3, 6, 7}, {"sect233k1", "tpBasis", 233, 74, 0, 0}};
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.group);
        Pkey key = generate_on("EC", r.group);
        ASSERT_TRUE(key);
        char basis[16] = {};
        ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(key.get(), "basis-type", basis, sizeof basis, nullptr));
        EXPECT_STREQ(r.basis, basis);
        EXPECT_EQ(r.m, int_param(key.get(), "m"));
        if (r.k2) {
            EXPECT_EQ(r.k1, int_param(key.get(), "k1"));
            EXPECT_EQ(r.k2, int_param(key.get(), "k2"));
            EXPECT_EQ(r.k3, int_param(key.get(), "k3"));
        } else {
            EXPECT_EQ(r.k1, int_param(key.get(), "tp"));
        }
    }
}

TEST_F(EcKmgmtTest, QueryOperationNameAndLists) {
    Km ec(EVP_KEYMGMT_fetch(nullptr, "EC", nullptr));
    Km sm2(EVP_KEYMGMT_fetch(nullptr, "SM2", nullptr));
    ASSERT_TRUE(ec && sm2);
    EXPECT_STREQ("ECDH", evp_keymgmt_util_query_operation_name(ec.get(), 11));
    EXPECT_STREQ("ECDSA", evp_keymgmt_util_query_operation_name(ec.get(), 12));
    EXPECT_STREQ("SM2", evp_keymgmt_util_query_operation_name(sm2.get(), 12));
    // The lists name what the walkers read and write: generation takes the
    // group check, both getters give the key's options (the group check
    // among them), and SM2 keys take the settings EC keys take.
    const std::vector<std::string> gen_settable = keys_of(EVP_KEYMGMT_gen_settable_params(ec.get()));
    EXPECT_EQ(14u, gen_settable.size());
    EXPECT_EQ("group-check", gen_settable.back());
    EXPECT_EQ(gen_settable, keys_of(EVP_KEYMGMT_gen_settable_params(sm2.get())));
    const std::vector<std::string> ec_gettable = keys_of(EVP_KEYMGMT_gettable_params(ec.get()));
    EXPECT_EQ(30u, ec_gettable.size());
    EXPECT_EQ("group-check", ec_gettable.back());
    const std::vector<std::string> sm2_gettable = keys_of(EVP_KEYMGMT_gettable_params(sm2.get()));
    EXPECT_EQ(24u, sm2_gettable.size());
    EXPECT_EQ((std::vector<std::string>{"use-cofactor-flag", "include-public", "group-check"}),
              std::vector<std::string>(sm2_gettable.end() - 3, sm2_gettable.end()));
    const std::vector<std::string> settable = keys_of(EVP_KEYMGMT_settable_params(ec.get()));
    EXPECT_EQ(7u, settable.size());
    EXPECT_EQ(settable, keys_of(EVP_KEYMGMT_settable_params(sm2.get())));
}

// The key's options travel with the other-parameters bit: a key encoded
// without its public point says so ("include-public" 0) and keeps it
// through a copy; without the bit the options stay behind.
TEST_F(EcKmgmtTest, OptionsTravelWithTheOtherParametersBit) {
    Pkey key = generate_on("EC", "P-384");
    ASSERT_TRUE(key);
    ASSERT_EQ(1, EVP_PKEY_set_int_param(key.get(), "include-public", 0));
    ASSERT_EQ(1, EVP_PKEY_set_utf8_string_param(key.get(), "point-format", "compressed"));
    EXPECT_EQ(0, int_param(key.get(), "include-public"));
    Params with = todata(key.get(), EVP_PKEY_KEYPAIR);
    ASSERT_TRUE(with);
    const VNR_PARAM *p = VNR_PARAM_find_const(with.get(), "include-public");
    ASSERT_NE(nullptr, p);
    Pkey copy = fromdata("EC", EVP_PKEY_KEYPAIR, with.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(0, int_param(copy.get(), "include-public"));
    EXPECT_EQ(1u + 48, octets(copy.get(), "pub").size());

    Params without = todata(key.get(), VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS | VNR_KEYMGMT_SELECT_KEYPAIR);
    ASSERT_TRUE(without);
    EXPECT_EQ(nullptr, VNR_PARAM_find_const(without.get(), "include-public"));
    EXPECT_EQ(nullptr, VNR_PARAM_find_const(without.get(), "use-cofactor-flag"));
    Pkey plain = fromdata("EC", VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS | VNR_KEYMGMT_SELECT_KEYPAIR, without.get());
    ASSERT_TRUE(plain);
    EXPECT_EQ(-12345, int_param(plain.get(), "include-public"));  // not written: the public point is included
    EXPECT_EQ(1, EVP_PKEY_eq(key.get(), plain.get()));
}

// ---- Generation settings -----------------------------------------------------------

TEST_F(EcKmgmtTest, GenerationSettingsAreCheckedWhereSet) {
    struct Row {
        const char *key, *value;
        int ok;
    };
    constexpr Row kRows[] = {
        {"encoding", "explicit", 1},         {"encoding", "implicit", 0},     {"point-format", "compressed", 1},
        {"point-format", "packed", 0},       {"group-check", "named-nist", 1}, {"group-check", "any", 0},
    };
    for (const Row &r : kRows) {
        SCOPED_TRACE(std::string(r.key) + "=" + r.value);
        Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
        const VNR_PARAM s[] = {VNR_PARAM_make_utf8_string(r.key, const_cast<char *>(r.value), 0),
                               VNR_PARAM_make_end()};
        EXPECT_EQ(r.ok, EVP_PKEY_CTX_set_params(ctx.get(), s));
        ERR_clear_queue();
    }
    // A name given as octets is refused.
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
    char p256[] = "P-256";
    const VNR_PARAM octets_group[] = {VNR_PARAM_make_octet_string("group", p256, 5), VNR_PARAM_make_end()};
    EXPECT_NE(1, EVP_PKEY_CTX_set_params(ctx.get(), octets_group));
    int mode = 2;
    const VNR_PARAM bad_mode[] = {VNR_PARAM_make_int("use-cofactor-flag", &mode), VNR_PARAM_make_end()};
    EXPECT_NE(1, EVP_PKEY_CTX_set_params(ctx.get(), bad_mode));
    ERR_clear_queue();

    // Only a group check and no curve: nothing to generate on.
    char named[] = "named";
    const VNR_PARAM only_check[] = {VNR_PARAM_make_utf8_string("group-check", named, 0),
                                    VNR_PARAM_make_end()};
    EXPECT_FALSE(generate("EC", only_check));
    EXPECT_EQ(PROV_R_NO_PARAMETERS_SET, newest_reason());

    // The settings land in the key: form, group check and cofactor mode.
    char group[] = "sect163k1", compressed[] = "compressed";
    mode = 1;
    const VNR_PARAM all[] = {VNR_PARAM_make_utf8_string("group", group, 0),
                             VNR_PARAM_make_utf8_string("point-format", compressed, 0),
                             VNR_PARAM_make_utf8_string("group-check", named, 0),
                             VNR_PARAM_make_int("use-cofactor-flag", &mode), VNR_PARAM_make_end()};
    Pkey key = generate("EC", all);
    ASSERT_TRUE(key);
    EXPECT_EQ(1, int_param(key.get(), "use-cofactor-flag"));
    char name[32] = {};
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(key.get(), "group-check", name, sizeof name, nullptr));
    EXPECT_STREQ("named", name);
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(key.get(), "point-format", name, sizeof name, nullptr));
    EXPECT_STREQ("compressed", name);
    EXPECT_EQ(1 + 21u, octets(key.get(), "pub").size());

    // Parameters only: a group and no key pair.
    Pkey dom = generate("EC", all, false);
    ASSERT_TRUE(dom);
    Ctx dctx(EVP_PKEY_CTX_new_from_pkey(nullptr, dom.get(), nullptr));
    EXPECT_EQ(1, EVP_PKEY_param_check(dctx.get()));
    EXPECT_TRUE(octets(dom.get(), "pub").empty());
    ERR_clear_queue();
}

// The way a caller names a curve by its group name alone (what key
// generation by name does for the hybrid groups).
TEST_F(EcKmgmtTest, GenerationByGroupName) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256"));
    EVP_PKEY *pk = nullptr;
    ASSERT_EQ(1, EVP_PKEY_generate(ctx.get(), &pk));
    Pkey key(pk);
    EXPECT_EQ(256, int_param(key.get(), "bits"));
    EXPECT_EQ(1, check_all(key.get()).pair);
    Ctx none(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    ASSERT_EQ(1, EVP_PKEY_keygen_init(none.get()));
    // A name no curve has is refused where it is set.
    EXPECT_EQ(0, EVP_PKEY_CTX_set_group_name(none.get(), "P-257"));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_CURVE), ERR_peek_newest_code());
    ERR_clear_queue();
    pk = nullptr;
    EXPECT_NE(1, EVP_PKEY_generate(none.get(), &pk));
    EVP_PKEY_free(pk);
    ERR_clear_queue();
}

// The keys of one generation context may share its group: a change of one
// key's group settings, or of the context's between generations, reaches no
// other key.
TEST_F(EcKmgmtTest, KeysOfOneContextKeepTheirOwnGroupSettings) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256"));
    auto next = [&] {
        EVP_PKEY *pk = nullptr;
        EXPECT_EQ(1, EVP_PKEY_generate(ctx.get(), &pk));
        return Pkey(pk);
    };
    auto encoding = [](EVP_PKEY *k) {
        char name[32] = {};
        EXPECT_EQ(1, EVP_PKEY_get_utf8_string_param(k, "encoding", name, sizeof name, nullptr));
        return std::string(name);
    };
    auto set_ctx = [&](const char *key, const char *value) {
        const VNR_PARAM s[] = {VNR_PARAM_make_utf8_string(key, const_cast<char *>(value), 0), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), s));
    };
    Pkey a = next(), b = next();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(1, EVP_PKEY_set_utf8_string_param(a.get(), "encoding", "explicit"));
    EXPECT_EQ("explicit", encoding(a.get()));
    EXPECT_EQ("named_curve", encoding(b.get()));

    set_ctx("encoding", "explicit");
    set_ctx("point-format", "compressed");
    Pkey c = next();
    ASSERT_TRUE(c);
    EXPECT_EQ("explicit", encoding(c.get()));
    EXPECT_EQ(33u, octets(c.get(), "pub").size());
    EXPECT_EQ("named_curve", encoding(b.get()));
    EXPECT_EQ(65u, octets(b.get(), "pub").size());

    set_ctx("encoding", "named_curve");
    Pkey d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ("named_curve", encoding(d.get()));
    EXPECT_EQ("explicit", encoding(c.get()));
    // The context freed first: the keys keep their group.
    ctx.reset();
    EXPECT_EQ(1, check_all(d.get()).pair);
    EXPECT_EQ(1, check_all(b.get()).pair);
    ERR_clear_queue();
}

// ---- Wycheproof keys -------------------------------------------------------------

// The point of a named-curve SubjectPublicKeyInfo (RFC 5480, 2): empty when
// the structure is other than SEQUENCE { SEQUENCE { OID, OID }, BIT STRING }
// with the given curve OID.
bytes spki_point(const bytes &der, const bytes &curve_oid) {
    size_t i = 0;
    auto tlv = [&](uint8_t tag, size_t &len) {
        if (i + 2 > der.size() || der[i] != tag) return false;
        size_t n = der[i + 1];
        i += 2;
        if (n & 0x80) {
            const size_t k = n & 0x7f;
            if (k == 0 || k > 2 || i + k > der.size()) return false;
            n = 0;
            for (size_t j = 0; j < k; ++j) n = n << 8 | der[i++];
        }
        len = n;
        return i + n <= der.size();
    };
    size_t len = 0;
    if (!tlv(0x30, len) || i + len != der.size() || !tlv(0x30, len)) return {};
    const size_t alg_end = i + len;
    if (!tlv(0x06, len)) return {};
    i += len;
    if (!tlv(0x06, len) || bytes(der.begin() + i, der.begin() + i + len) != curve_oid) return {};
    i += len;
    if (i != alg_end || !tlv(0x03, len) || len < 2 || der[i] != 0 || i + len != der.size()) return {};
    return bytes(der.begin() + i + 1, der.end());
}

// Each case's public key (when its SPKI names the file's curve) imports and
// passes the full public check exactly when Wycheproof calls it valid;
// "InvalidCurveAttack" and "InvalidPublic" points are refused at import or
// by the check.  The private scalar of every valid case imports and passes
// the private check.
TEST_F(EcKmgmtTest, WycheproofKeysImportAndValidate) {
    struct File {
        const char *file, *group, *oid;
    };
    const File kFiles[] = {
        {"wycheproof/ecdh_secp256r1_test.json", "P-256", "2a8648ce3d030107"},
        {"wycheproof/ecdh_secp384r1_test.json", "P-384", "2b81040022"},
        {"wycheproof/ecdh_secp521r1_test.json", "P-521", "2b81040023"},
    };
    for (const File &f : kFiles) {
        int valid = 0, refused = 0;
        const bytes oid = vectors::from_hex(f.oid);
        for (const vectors::wycheproof_case &c : vectors::read_wycheproof(f.file, {.algorithm = "ECDH"})) {
            if (c.result() == vectors::expected::acceptable) continue;
            SCOPED_TRACE(c.where());
            const bytes point = spki_point(c.bytes("public"), oid);
            if (!point.empty()) {
                KeyParams kp;
                kp.group = f.group;
                kp.pub = point;
                Pkey key = fromdata("EC", EVP_PKEY_PUBLIC_KEY, kp.get());
                const int ok = key ? check_all(key.get()).pub : 0;
                ERR_clear_queue();
                if (c.result() == vectors::expected::valid) {
                    EXPECT_EQ(1, ok);
                    ++valid;
                } else {
                    EXPECT_NE(1, ok);
                    ++refused;
                }
            }
            if (c.result() == vectors::expected::valid) {
                KeyParams kp;
                kp.group = f.group;
                const bytes d = c.bytes("private");
                kp.priv.reset(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
                Pkey key = fromdata("EC", EVP_PKEY_KEYPAIR, kp.get());
                ASSERT_TRUE(key);
                EXPECT_EQ(1, check_all(key.get()).priv);
            }
        }
        EXPECT_GT(valid, 100) << f.file;
        EXPECT_GT(refused, 2) << f.file;
    }
}

}  // namespace

namespace {

using namespace eckm;
using EcKmgmtVectorTest = vnrtest::QueueClearedTest;

// Botan's base-point multiples k*G as key pairs (k, P): each imports, and
// passes the full key check exactly when k is a private key of its curve
// (1 <= k <= n - 1; SM2: n - 2); the point with another k fails the pair.
TEST_F(EcKmgmtVectorTest, BotanBasePointMultiplesAsKeyPairs) {
    struct Name {
        const char *botan, *type, *group;
    };
    constexpr Name kNames[] = {
        {"brainpool224r1", "EC", "brainpoolP224r1"}, {"brainpool256r1", "EC", "brainpoolP256r1"},
        {"brainpool384r1", "EC", "brainpoolP384r1"}, {"brainpool512r1", "EC", "brainpoolP512r1"},
        {"secp256k1", "EC", "secp256k1"},            {"secp192r1", "EC", "P-192"},
        {"secp224r1", "EC", "P-224"},                {"secp256r1", "EC", "P-256"},
        {"secp384r1", "EC", "P-384"},                {"secp521r1", "EC", "P-521"},
        {"sm2p256v1", "SM2", "SM2"},                 {"secp160r1", "EC", "secp160r1"},
    };
    vectors::botan_use use{.keys = {{"k", vectors::kind::text}, {"P"}},
                           .groups = {},
                           .skip_groups = {"frp256v1", "numsp512d1"}};
    int in_range = 0, out_of_range = 0;
    for (const vectors::botan_record &r : vectors::read_botan("botan/pubkey/ecc_base_point_mul.vec", use)) {
        const Name *n = nullptr;
        for (const Name &c : kNames)
            if (r.group() == c.botan) n = &c;
        ASSERT_NE(nullptr, n) << r.group();
        SCOPED_TRACE(std::string(n->group) + " k=" + r.text("k"));
        KeyParams kp;
        kp.group = n->group;
        kp.pub = r.bytes("P");
        kp.priv = bn_hex(r.text("k").c_str());
        ASSERT_TRUE(kp.priv);
        Pkey key = fromdata(n->type, EVP_PKEY_KEYPAIR, kp.get());
        ASSERT_TRUE(key);
        BIGNUM *order = nullptr;
        ASSERT_EQ(1, EVP_PKEY_get_bn_param(key.get(), "order", &order));
        Bn top(order);
        if (std::strcmp(n->type, "SM2") == 0) BN_sub_word(top.get(), 1);
        const bool valid = !BN_is_zero(kp.priv.get()) && BN_cmp(kp.priv.get(), top.get()) < 0;
        (valid ? in_range : out_of_range)++;
        EXPECT_EQ(valid ? 1 : 0, check_all(key.get()).pair);
        if (valid) {
            BN_add_word(kp.priv.get(), 1);
            Pkey off = fromdata(n->type, EVP_PKEY_KEYPAIR, kp.get());
            ASSERT_TRUE(off);
            EXPECT_EQ(0, check_all(off.get()).pair);
        }
    }
    EXPECT_GT(in_range, 300);
    EXPECT_GT(out_of_range, 0) << "no scalar outside 1..n-1 in the file";
}

}  // namespace

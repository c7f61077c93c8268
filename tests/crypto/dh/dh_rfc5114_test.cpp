// The three groups of RFC 5114 section 2 against the RFC's numbers
// (tests/data/vectors/rfc5114/groups.json): the records DH_new_by_nid and
// the DH_get_ functions give, the group look-ups, the Appendix A key pairs
// agreeing on Z through DH_compute_key and EVP_PKEY_derive, the settings
// that choose a group for parameter generation (control 4099, the
// "dh_rfc5114" text, the "group" parameter) and the X9.42 keys the legacy
// key method makes of them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dravik/dh.h"
#include "dravik/dh_ctrl.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/dh.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;

struct Group {
    int nid;
    const char *name;  // the named group's
    DH *(*get)(void);
    int pbits;
    std::string p, g, q, xA, yA, xB, yB, Z;
};

std::vector<Group> groups() {
    const char *names[] = {"dh_1024_160", "dh_2048_224", "dh_2048_256"};
    DH *(*const getters[])(void) = {DH_get_1024_160, DH_get_2048_224, DH_get_2048_256};
    std::ifstream f(vectors::path("rfc5114/groups.json"));
    const nlohmann::json j = nlohmann::json::parse(f);
    std::vector<Group> out;
    for (const nlohmann::json &g : j.at("groups")) {
        const size_t i = out.size();
        out.push_back({static_cast<int>(i) + 1, names[i], getters[i], g.at("pbits").get<int>(), g.at("p"), g.at("g"),
                       g.at("q"), g.at("xA"), g.at("yA"), g.at("xB"), g.at("yB"), g.at("Z")});
    }
    EXPECT_EQ(3u, out.size());
    return out;
}

BIGNUM *num(const std::string &hex) {
    BIGNUM *b = nullptr;
    EXPECT_NE(0, BN_hex2bn(&b, hex.c_str())) << hex;
    return b;
}

bool is(const BIGNUM *a, const std::string &hex) {
    BIGNUM *b = num(hex);
    const bool same = a && b && BN_cmp(a, b) == 0;
    BN_free(b);
    return same;
}

// p, q and g of a record are the group's.
void expect_group(const DH *dh, const Group &g) {
    EXPECT_TRUE(is(DH_get0_p(dh), g.p));
    EXPECT_TRUE(is(DH_get0_g(dh), g.g));
    EXPECT_TRUE(is(DH_get0_q(dh), g.q));
    EXPECT_EQ(g.pbits, DH_bits(dh));
}

// ... and of a provider's key.
void expect_group(const EVP_PKEY *pk, const Group &g) {
    for (const auto &[key, hex] : {std::pair<const char *, std::string>{"p", g.p}, {"g", g.g}, {"q", g.q}}) {
        BIGNUM *b = nullptr;
        ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk, key, &b)) << key;
        EXPECT_TRUE(is(b, hex)) << key;
        BN_free(b);
    }
    char name[32] = {};
    size_t len = 0;
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(pk, "group", name, sizeof name, &len));
    EXPECT_STREQ(g.name, name);
}

using Rfc5114Test = vnrtest::BuiltinProvidersTest;

// DH_new_by_nid gives the named group (id 1 to 3, no safe prime); the
// DH_get_ functions give copies of its numbers without the group id; the
// look-ups find the group by name, id and numbers.
TEST_F(Rfc5114Test, GroupsAreTheRfcs) {
    const std::vector<Group> all = groups();
    for (const Group &g : all) {
        SCOPED_TRACE(g.name);
        DH *dh = DH_new_by_nid(g.nid);
        ASSERT_NE(nullptr, dh);
        expect_group(dh, g);
        EXPECT_EQ(g.nid, DH_get_nid(dh));
        EXPECT_EQ(0, vnr_dh_is_named_safe_prime_group(dh));

        DH *copy = g.get();
        ASSERT_NE(nullptr, copy);
        expect_group(copy, g);
        EXPECT_EQ(0, DH_get_nid(copy));
        for (const BIGNUM *b : {DH_get0_p(copy), DH_get0_q(copy), DH_get0_g(copy)})
            EXPECT_EQ(0, BN_get_flags(b, BN_FLG_STATIC_DATA));

        const DH_NAMED_GROUP *row = vnr_ffc_name_to_dh_named_group(g.name);
        EXPECT_EQ(g.nid, vnr_ffc_named_group_get_uid(row));
        EXPECT_EQ(row, vnr_ffc_uid_to_dh_named_group(g.nid));
        EXPECT_EQ(row, vnr_ffc_numbers_to_dh_named_group(DH_get0_p(copy), nullptr, DH_get0_g(copy)));
        EXPECT_EQ(row, vnr_ffc_numbers_to_dh_named_group(DH_get0_p(copy), DH_get0_q(copy), DH_get0_g(copy)));
        // Another group's q: not this group.
        BIGNUM *other_q = num(all[g.nid % 3].q);
        EXPECT_EQ(nullptr, vnr_ffc_numbers_to_dh_named_group(DH_get0_p(copy), other_q, DH_get0_g(copy)));
        BN_free(other_q);
        // The record made from the numbers is recognised as the group.
        DH *set = DH_new();
        ASSERT_EQ(1, DH_set0_pqg(set, num(g.p), nullptr, num(g.g)));
        EXPECT_EQ(g.nid, DH_get_nid(set));
        EXPECT_TRUE(is(DH_get0_q(set), g.q));
        DH_free(set);
        DH_free(copy);
        DH_free(dh);
    }
    EXPECT_EQ(nullptr, DH_new_by_nid(4));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_DH, DH_R_INVALID_PARAMETER_NID), ERR_peek_newest_code());
    ERR_clear_queue();
}

// A key of the group with the private value x and the public value y.
EVP_PKEY *provider_key(const Group &g, const std::string &x, const std::string &y) {
    BIGNUM *priv = num(x), *pub = num(y);
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    EXPECT_EQ(1, VNR_PARAM_BLD_push_utf8_string(bld, "group", g.name, 0));
    EXPECT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "priv", priv));
    EXPECT_EQ(1, VNR_PARAM_BLD_push_BN(bld, "pub", pub));
    VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
    VNR_PARAM_BLD_destroy(bld);
    BN_free(priv);
    BN_free(pub);
    EVP_PKEY *pk = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr);
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(params);
    return pk;
}

// The secret of own and peer through EVP_PKEY_derive, as a number.
BIGNUM *derive(EVP_PKEY *own, EVP_PKEY *peer) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    bytes out(512);
    size_t len = out.size();
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
                    EVP_PKEY_derive(ctx, out.data(), &len) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok ? BN_bin2bn(out.data(), static_cast<int>(len), nullptr) : nullptr;
}

// Appendix A: yA = g^xA and yB = g^xB pass the public-value check, and
// both sides compute Z, on the records and through the providers.
TEST_F(Rfc5114Test, AppendixAAgreesOnZBothWays) {
    for (const Group &g : groups()) {
        SCOPED_TRACE(g.name);
        DH *a = DH_new_by_nid(g.nid);
        DH *b = DH_new_by_nid(g.nid);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(1, DH_set0_key(a, num(g.yA), num(g.xA)));
        ASSERT_EQ(1, DH_set0_key(b, num(g.yB), num(g.xB)));
        int flags = -1;
        EXPECT_EQ(1, DH_check_pub_key(a, DH_get0_pub_key(b), &flags));
        EXPECT_EQ(0, flags);
        BIGNUM *z = num(g.Z);
        const int n = DH_size(a);
        bytes expect(n);
        ASSERT_EQ(n, BN_bn2binpad(z, expect.data(), n));
        bytes za(n), zb(n);
        EXPECT_EQ(n, DH_compute_key_padded(za.data(), DH_get0_pub_key(b), a));
        EXPECT_EQ(n, DH_compute_key_padded(zb.data(), DH_get0_pub_key(a), b));
        EXPECT_EQ(expect, za);
        EXPECT_EQ(expect, zb);
        bytes plain(n);
        const int plain_len = DH_compute_key(plain.data(), DH_get0_pub_key(b), a);
        ASSERT_EQ(BN_num_bytes(z), plain_len);
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + plain_len, expect.end() - plain_len));

        EVP_PKEY *ka = provider_key(g, g.xA, g.yA);
        EVP_PKEY *kb = provider_key(g, g.xB, g.yB);
        ASSERT_TRUE(ka && kb);
        expect_group(ka, g);
        for (auto [own, peer] : {std::pair{ka, kb}, std::pair{kb, ka}}) {
            BIGNUM *secret = derive(own, peer);
            ASSERT_NE(nullptr, secret);
            EXPECT_EQ(0, BN_cmp(secret, z));
            BN_free(secret);
        }
        EVP_PKEY_free(ka);
        EVP_PKEY_free(kb);
        BN_free(z);
        DH_free(a);
        DH_free(b);
    }
}

// Parameter generation on a DH or DHX context with the group chosen by
// control 4099, by the "dh_rfc5114" text or by the "group" parameter gives
// the group; a key generated on it passes the full check.  A number that
// names no RFC 5114 group is refused where it is set.
TEST_F(Rfc5114Test, SettingsChooseTheGroup) {
    const std::vector<Group> all = groups();
    using setter = int (*)(EVP_PKEY_CTX *, const Group &);
    const std::pair<const char *, setter> settings[] = {
        {"control 4099",
         [](EVP_PKEY_CTX *c, const Group &g) {
             return EVP_PKEY_CTX_ctrl(c, EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN, EVP_PKEY_CTRL_DH_RFC5114, g.nid, nullptr);
         }},
        {"EVP_PKEY_CTX_set_dh_rfc5114",
         [](EVP_PKEY_CTX *c, const Group &g) { return EVP_PKEY_CTX_set_dh_rfc5114(c, g.nid); }},
        {"dh_rfc5114 text",
         [](EVP_PKEY_CTX *c, const Group &g) {
             return EVP_PKEY_CTX_ctrl_str(c, "dh_rfc5114", std::to_string(g.nid).c_str());
         }},
        {"group parameter",
         [](EVP_PKEY_CTX *c, const Group &g) {
             const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(g.name), 0),
                                         VNR_PARAM_make_end()};
             return EVP_PKEY_CTX_set_params(c, params);
         }},
    };
    for (const Group &g : all) {
        for (const auto &[what, set] : settings) {
            SCOPED_TRACE(std::string(g.name) + ", " + what);
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DHX, nullptr);
            ASSERT_NE(nullptr, ctx);
            ASSERT_EQ(1, EVP_PKEY_paramgen_init(ctx));
            ASSERT_EQ(1, set(ctx, g));
            EVP_PKEY *params = nullptr;
            ASSERT_EQ(1, EVP_PKEY_paramgen(ctx, &params));
            EXPECT_EQ(1, EVP_PKEY_is_a(params, "DHX"));
            expect_group(params, g);
            EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
            EVP_PKEY *key = nullptr;
            ASSERT_TRUE(kctx && EVP_PKEY_keygen_init(kctx) == 1 && EVP_PKEY_generate(kctx, &key) == 1);
            EVP_PKEY_CTX_free(kctx);
            expect_group(key, g);
            kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
            EXPECT_EQ(1, EVP_PKEY_check(kctx));
            EVP_PKEY_CTX_free(kctx);
            EVP_PKEY_free(key);
            EVP_PKEY_free(params);
            EVP_PKEY_CTX_free(ctx);
        }
    }
    // Numbers that name no group: refused where they are set.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DHX, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_paramgen_init(ctx));
    for (const char *text : {"0", "4"}) {
        EXPECT_GE(0, EVP_PKEY_CTX_ctrl_str(ctx, "dh_rfc5114", text)) << text;
        EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_INVALID_VALUE), ERR_peek_newest_code()) << text;
        ERR_clear_queue();
    }
    EXPECT_GE(0, EVP_PKEY_CTX_set_dh_rfc5114(ctx, 4));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_INVALID_VALUE), ERR_peek_newest_code());
    ERR_clear_queue();
    EVP_PKEY_CTX_free(ctx);
}

// The legacy key method's parameter generation with an RFC 5114 group,
// chosen by control 4099 or its text: an X9.42 DH key (id 920) holding it.
TEST_F(Rfc5114Test, LegacyMethodMakesX942Keys) {
    const std::vector<Group> all = groups();
    const EVP_PKEY_METHOD *m = vnr_dh_pkey_method();
    for (const bool by_text : {false, true}) {
        for (const Group &g : all) {
            SCOPED_TRACE(std::string(g.name) + (by_text ? " by text" : " by control"));
            EVP_PKEY_CTX ctx{};
            ctx.pmeth = m;
            ASSERT_EQ(1, m->init(&ctx));
            ASSERT_EQ(1, by_text ? m->ctrl_str(&ctx, "dh_rfc5114", std::to_string(g.nid).c_str())
                                 : m->ctrl(&ctx, EVP_PKEY_CTRL_DH_RFC5114, g.nid, nullptr));
            EVP_PKEY *params = EVP_PKEY_new();
            ASSERT_EQ(1, m->paramgen(&ctx, params));
            EXPECT_EQ(EVP_PKEY_DHX, EVP_PKEY_get_base_id(params));
            const DH *dh = static_cast<const DH *>(params->pkey);
            EXPECT_EQ(g.nid, DH_get_nid(dh));
            expect_group(dh, g);
            EVP_PKEY_free(params);
            m->cleanup(&ctx);
        }
    }
}

}  // namespace

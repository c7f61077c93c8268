// Published ECDSA vectors: Wycheproof's P-256, P-384 and P-521 files through
// ECDSA_verify (the exact DER form only: no invalid entry verifies), Botan's
// RFC 6979 file (appendix A.2.3 to A.2.7 and Botan's own rows) through the
// deterministic entry byte for byte, its verification file, NIST's
// signature-generation set with the given nonce (kinv and r from it, then
// s byte for byte), and NIST's invalid public keys.  Curves the built-in
// table lacks (frp256v1) are skipped by name.

#include "ecdsa_test_util.h"

#include "test_helpers.h"
#include "vectors.h"

namespace {

namespace vectors = vnrtest::vectors;
using namespace ecdsatest;

class EcdsaVectorsTest : public vnrtest::QueueClearedTest {};

TEST_F(EcdsaVectorsTest, WycheproofVerify) {
    const std::pair<const char *, int> files[] = {{"wycheproof/ecdsa_secp256r1_sha256_test.json", 415},
                                                  {"wycheproof/ecdsa_secp384r1_sha384_test.json", 715},
                                                  {"wycheproof/ecdsa_secp521r1_sha512_test.json", 716}};
    for (const auto &[file, nid] : files) {
        SCOPED_TRACE(file);
        int valid = 0;
        vectors::run_wycheproof(file, {.algorithm = "ECDSA", .test_keys = {"msg", "sig"}},
                                [&, nid = nid](const vectors::wycheproof_case &c) {
                                    Key key(EC_KEY_new_by_curve_name(nid));
                                    const bytes pub = c.group_bytes("publicKey.uncompressed");
                                    ASSERT_EQ(1, EC_KEY_oct2key(key.get(), pub.data(), pub.size(), nullptr));
                                    const char *name = md_name(c.group()["sha"].get<std::string>());
                                    ASSERT_NE(nullptr, name);
                                    const int r = verify_der(digest(name, c.bytes("msg")), c.bytes("sig"), key.get());
                                    ERR_clear_queue();
                                    if (c.result() == vectors::expected::valid) {
                                        EXPECT_EQ(1, r);
                                        valid++;
                                    } else {
                                        EXPECT_NE(1, r);
                                    }
                                });
        EXPECT_GT(valid, 0);
    }
}

// The digest of a row: the message itself for "Raw" and "Raw(H)", else H of
// it; the RFC 6979 digest name is H (SHA-512 for a bare "Raw", as Botan
// chooses).
struct RowHash {
    bytes dgst;
    const char *nonce_md;
};

RowHash row_hash(const std::string &hash, const bytes &msg) {
    if (hash == "Raw") return {msg, "SHA512"};
    if (hash.rfind("Raw(", 0) == 0) return {msg, md_name(hash.substr(4, hash.size() - 5))};
    const char *name = md_name(hash);
    EXPECT_NE(nullptr, name) << hash;
    return {digest(name, msg), name};
}

TEST_F(EcdsaVectorsTest, BotanRfc6979) {
    vectors::botan_use use{.keys = {{"Group", vectors::kind::text, true},
                                    {"X", vectors::kind::text, true},
                                    {"Msg", vectors::kind::hex, true},
                                    {"Hash", vectors::kind::text, true},
                                    {"Signature", vectors::kind::hex, true}}};
    std::string group, x, hash;
    bytes msg;
    int checked = 0;
    vectors::run_botan("botan/pubkey/ecdsa_rfc6979.vec", use, [&](const vectors::botan_record &r) {
        if (r.has("Group")) group = r.text("Group");
        if (r.has("X")) x = r.text("X");
        if (r.has("Msg")) msg = r.bytes("Msg");
        if (r.has("Hash")) hash = r.text("Hash");
        if (!r.has("Signature")) return;
        const int nid = nid_of_name(group);
        if (nid == 0) return;
        Bn priv = bn_text(x);
        Key key = private_key(nid, priv.get());
        ASSERT_TRUE(key) << group;
        const RowHash h = row_hash(hash, msg);
        bytes der(static_cast<size_t>(ECDSA_size(key.get())));
        unsigned int len = 0;
        ASSERT_EQ(1, vnr_ecdsa_deterministic_sign(h.dgst.data(), static_cast<int>(h.dgst.size()), der.data(), &len,
                                                  key.get(), 1, h.nonce_md, nullptr, nullptr));
        der.resize(len);
        EXPECT_EQ(vectors::to_hex(r.bytes("Signature")), vectors::to_hex(raw_of_der(der, EC_KEY_get0_group(key.get()))));
        EXPECT_EQ(1, verify_der(h.dgst, der, key.get()));
        checked++;
    });
    EXPECT_GT(checked, 100);
}

TEST_F(EcdsaVectorsTest, BotanVerify) {
    vectors::botan_use use{.keys = {{"Group", vectors::kind::text},
                                    {"Valid", vectors::kind::integer, true},
                                    {"Px", vectors::kind::text},
                                    {"Py", vectors::kind::text},
                                    {"Msg"},
                                    {"Signature"}}};
    int checked = 0;
    vectors::run_botan("botan/pubkey/ecdsa_verify.vec", use, [&](const vectors::botan_record &r) {
        const int nid = nid_of_name(r.text("Group"));
        if (nid == 0) return;
        Bn x = bn_text(r.text("Px")), y = bn_text(r.text("Py"));
        Key key = public_key(nid, x.get(), y.get());
        ASSERT_TRUE(key);
        const bool valid = !r.has("Valid") || r.integer("Valid") == 1;
        const bytes der = der_of_raw(r.bytes("Signature"));
        const int got = verify_der(r.bytes("Msg"), der, key.get());
        ERR_clear_queue();
        if (valid)
            EXPECT_EQ(1, got);
        else
            EXPECT_NE(1, got);
        checked++;
    });
    EXPECT_GT(checked, 20);
}

// NIST's signatures with their nonces: kinv = k^-1 mod n and r = x(kG) mod n
// computed here, s by the library, the pair equal to the published one.
TEST_F(EcdsaVectorsTest, BotanNistWithGivenNonce) {
    vectors::botan_use use{.keys = {{"Group", vectors::kind::text, true},
                                    {"Hash", vectors::kind::text, true},
                                    {"Msg", vectors::kind::hex, true},
                                    {"X", vectors::kind::text, true},
                                    {"Nonce", vectors::kind::hex, true},
                                    {"Signature", vectors::kind::hex, true}}};
    std::string group, hash, x;
    bytes msg;
    int checked = 0;
    Ctx ctx(BN_CTX_new());
    vectors::run_botan("botan/pubkey/ecdsa_prob.vec", use, [&](const vectors::botan_record &r) {
        if (r.has("Group")) group = r.text("Group");
        if (r.has("Hash")) hash = r.text("Hash");
        if (r.has("Msg")) msg = r.bytes("Msg");
        if (r.has("X")) x = r.text("X");
        const int nid = nid_of_name(group);
        if (nid == 0 || !r.has("Signature")) return;
        Bn priv = bn_text(x);
        Key key = private_key(nid, priv.get());
        ASSERT_TRUE(key);
        const EC_GROUP *g = EC_KEY_get0_group(key.get());
        const BIGNUM *n = EC_GROUP_get0_order(g);
        const RowHash h = row_hash(hash, msg);
        Bn k = bn_bytes(r.bytes("Nonce"));
        Bn kinv(BN_mod_inverse(nullptr, k.get(), n, ctx.get())), rr(BN_new()), X(BN_new());
        Point R(EC_POINT_new(g));
        ASSERT_EQ(1, EC_POINT_mul(g, R.get(), k.get(), nullptr, nullptr, ctx.get()));
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g, R.get(), X.get(), nullptr, ctx.get()));
        ASSERT_EQ(1, BN_nnmod(rr.get(), X.get(), n, ctx.get()));
        bytes der(static_cast<size_t>(ECDSA_size(key.get())));
        unsigned int len = 0;
        ASSERT_EQ(1, ECDSA_sign_ex(0, h.dgst.data(), static_cast<int>(h.dgst.size()), der.data(), &len, kinv.get(),
                                   rr.get(), key.get()));
        der.resize(len);
        EXPECT_EQ(vectors::to_hex(r.bytes("Signature")), vectors::to_hex(raw_of_der(der, g)));
        EXPECT_EQ(1, verify_der(h.dgst, der, key.get()));
        checked++;
    });
    EXPECT_GT(checked, 200);
}

// Public keys off the curve or with a coordinate past the field are
// refused, so no signature is ever checked against them.
TEST_F(EcdsaVectorsTest, BotanInvalidKeys) {
    vectors::botan_use use{.keys = {{"Group", vectors::kind::text, true},
                                    {"InvalidKeyX", vectors::kind::text, true},
                                    {"InvalidKeyY", vectors::kind::text, true}}};
    std::string group;
    vectors::run_botan("botan/pubkey/ecdsa_invalid.vec", use, [&](const vectors::botan_record &r) {
        if (r.has("Group")) group = r.text("Group");
        // One row of the file names x twice and y never.
        if (!r.has("InvalidKeyY")) return;
        const int nid = nid_of_name(group);
        ASSERT_NE(0, nid) << group;
        Bn x = bn_text(r.text("InvalidKeyX")), y = bn_text(r.text("InvalidKeyY"));
        Key key(EC_KEY_new_by_curve_name(nid));
        EXPECT_EQ(0, EC_KEY_set_public_key_affine_coordinates(key.get(), x.get(), y.get()));
        ERR_clear_queue();
    });
}

}  // namespace

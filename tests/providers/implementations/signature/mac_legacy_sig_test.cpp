// The MAC signatures of the default provider ("HMAC", "SIPHASH",
// "POLY1305", "CMAC") through the digest-sign calls with MAC keys:
// Botan's MAC vectors (fed in pieces), the key held across a second init,
// parameters reaching the MAC context, and the operations the four
// algorithms do not offer.

#include "digest_check.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/err.h"
#include "internal/evp_methods.h"
#include "prov/proverr.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace vectors = vnrtest::vectors;
using vnrtest::byte_vec;
using vnrtest::digest_fn;
using vnrtest::piece_list;
using vectors::to_hex;

using pkey_ptr = std::shared_ptr<EVP_PKEY>;

pkey_ptr share(EVP_PKEY *pk) { return pkey_ptr(pk, EVP_PKEY_free); }

// The MAC of the pieces through EVP_DigestSignInit_ex, Update and Final
// under pk, with digest mdname and params given to the init.
digest_fn digest_signed(pkey_ptr pk, std::string mdname, size_t outlen, std::vector<VNR_PARAM> params = {}) {
    return [=](const piece_list &pieces) {
        std::vector<VNR_PARAM> p = params;
        p.push_back(VNR_PARAM_make_end());
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        byte_vec out(64);
        size_t len = 0;
        EXPECT_NE(nullptr, pk.get());
        EXPECT_EQ(1, EVP_DigestSignInit_ex(md, nullptr, mdname.empty() ? nullptr : mdname.c_str(), nullptr, nullptr,
                                           pk.get(), p.data()));
        for (auto piece : pieces) EXPECT_EQ(1, EVP_DigestSignUpdate(md, piece.data(), piece.size()));
        EXPECT_EQ(1, EVP_DigestSignFinal(md, nullptr, &len));
        EXPECT_EQ(outlen, len);
        len = out.size();
        EXPECT_EQ(1, EVP_DigestSignFinal(md, out.data(), &len));
        EVP_MD_CTX_free(md);
        out.resize(len);
        return out;
    };
}

// "HMAC(SHA-3(256))" -> "SHA3-256", "HMAC(SHA-512-256)" -> "SHA2-512/256".
std::string hmac_digest(const std::string &group) {
    std::string d = group.substr(5, group.size() - 6);
    if (d.rfind("SHA-3(", 0) == 0) return "SHA3-" + d.substr(6, d.size() - 7);
    if (d == "SHA-512-256") return "SHA2-512/256";
    if (d == "RIPEMD-160") return "RIPEMD160";
    if (d.rfind("SHA-", 0) == 0 && d != "SHA-1") return "SHA2-" + d.substr(4);
    return d;
}

class MacSigTest : public vnrtest::BuiltinProvidersTest {};

// Every group the library has a digest or cipher for, the keys made by
// name and by id in turn.
TEST_F(MacSigTest, BotanVectorsThroughDigestSign) {
    std::set<std::string> ran;
    int n = 0;
    vectors::run_botan(
        "botan/mac/hmac.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}}, [&](const vectors::botan_record &r) {
            const std::string md = hmac_digest(r.group());
            const byte_vec key = r.bytes("Key");
            pkey_ptr pk = share((n++ & 1) ? EVP_PKEY_new_mac_key(EVP_PKEY_HMAC, nullptr, key.data(), static_cast<int>(key.size()))
                                          : EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, key.data(), key.size()));
            vnrtest::check_every_split(r.bytes("In"), r.bytes("Out"), digest_signed(pk, md, r.bytes("Out").size()));
            ran.insert(md);
        }, {0});
    for (const char *md : {"MD5", "SHA-1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA3-256", "SHA2-512/256"})
        EXPECT_EQ(1u, ran.count(md)) << md;

    vectors::run_botan(
        "botan/mac/cmac.vec",
        {.keys = {{"Key"}, {"In"}, {"Out"}}, .skip_groups = {"CMAC(Threefish-512)"}},  // no Threefish here
        [&](const vectors::botan_record &r) {
            const byte_vec key = r.bytes("Key");
            const std::string g = r.group();
            const std::string name = g == "CMAC(ARIA-128)"   ? "ARIA-128-CBC"
                                     : g == "CMAC(Blowfish)" ? "BF-CBC"
                                                             : "AES-" + std::to_string(key.size() * 8) + "-CBC";
            EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
            ASSERT_NE(nullptr, cipher) << name;
            pkey_ptr pk = share(EVP_PKEY_new_CMAC_key(nullptr, key.data(), key.size(), cipher));
            EVP_CIPHER_free(cipher);
            vnrtest::check_every_split(r.bytes("In"), r.bytes("Out"), digest_signed(pk, "", r.bytes("Out").size()));
            ran.insert(name);
        }, {0});
    for (const char *c : {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC", "ARIA-128-CBC", "BF-CBC"})
        EXPECT_EQ(1u, ran.count(c)) << c;

    static size_t eight = 8;
    vnrtest::run_botan_macs("botan/mac/siphash.vec", {"SipHash(2,4)"}, [](const byte_vec &key, const std::string &) {
        return digest_signed(share(EVP_PKEY_new_raw_private_key_ex(nullptr, "SIPHASH", nullptr, key.data(), key.size())),
                             "", 8, {VNR_PARAM_make_size_t("size", &eight)});
    });
    vnrtest::run_botan_macs("botan/mac/poly1305.vec", {"Poly1305"}, [](const byte_vec &key, const std::string &) {
        return digest_signed(
            share(EVP_PKEY_new_raw_private_key_ex(nullptr, "POLY1305", nullptr, key.data(), key.size())), "", 16);
    });
}

// RFC 4231 test case 2 as the signature of HMAC-SHA-256; a second init
// without a key keeps the key; the settable list is HMAC's own and a
// parameter set on the signature context reaches the MAC.
TEST_F(MacSigTest, HeldKeyAndParameters) {
    const std::string jefe = "Jefe", data = "what do ya want for nothing?";
    const std::string want = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    pkey_ptr pk = share(EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr,
                                                        reinterpret_cast<const unsigned char *>(jefe.data()), jefe.size()));
    const byte_vec msg(data.begin(), data.end());
    EXPECT_EQ(want, to_hex(digest_signed(pk, "SHA2-256", 32)({msg})));

    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    ASSERT_EQ(1, EVP_DigestSignInit_ex(md, &pctx, "SHA256", nullptr, nullptr, pk.get(), nullptr));
    unsigned char out[64];
    size_t len = sizeof out;
    ASSERT_EQ(1, EVP_DigestSign(md, out, &len, msg.data(), msg.size()));
    EXPECT_EQ(want, to_hex(byte_vec(out, out + len)));
    // Again without a key: the held one.
    ASSERT_EQ(1, EVP_DigestSignInit_ex(md, &pctx, "SHA256", nullptr, nullptr, nullptr, nullptr));
    len = sizeof out;
    ASSERT_EQ(1, EVP_DigestSign(md, out, &len, msg.data(), msg.size()));
    EXPECT_EQ(want, to_hex(byte_vec(out, out + len)));

    // The settable list is the HMAC implementation's.
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, hmac);
    const VNR_PARAM *own = EVP_MAC_settable_ctx_params(hmac);
    const VNR_PARAM *listed = EVP_PKEY_CTX_settable_params(pctx);
    ASSERT_NE(nullptr, listed);
    for (; own->key; ++own, ++listed) EXPECT_STREQ(own->key, listed->key);
    EXPECT_EQ(nullptr, listed->key);
    EVP_MAC_free(hmac);

    // Parameters given to the init reach the MAC's init: "digest" there
    // overrides the init's digest name.
    const VNR_PARAM sha1[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA1"), 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_DigestSignInit_ex(md, &pctx, "SHA256", nullptr, nullptr, pk.get(), sha1));
    len = sizeof out;
    ASSERT_EQ(1, EVP_DigestSign(md, out, &len, msg.data(), msg.size()));
    EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", to_hex(byte_vec(out, out + len)));

    // Parameters set on the signature context reach the MAC context: the
    // SipHash output size (the first vector of botan/mac/siphash.vec).
    const byte_vec key = vectors::from_hex("000102030405060708090a0b0c0d0e0f");
    const byte_vec in = vectors::from_hex("000102030405060708090a0b0c0d0e");
    pkey_ptr sip = share(EVP_PKEY_new_raw_private_key_ex(nullptr, "SIPHASH", nullptr, key.data(), key.size()));
    EVP_MD_CTX_free(md);
    md = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestSignInit_ex(md, &pctx, nullptr, nullptr, nullptr, sip.get(), nullptr));
    size_t eight = 8;
    const VNR_PARAM size8[] = {VNR_PARAM_make_size_t("size", &eight), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(pctx, size8));
    ASSERT_EQ(1, EVP_DigestSignUpdate(md, in.data(), in.size()));
    len = sizeof out;
    ASSERT_EQ(1, EVP_DigestSignFinal(md, out, &len));
    EXPECT_EQ("e545be4961ca29a1", to_hex(byte_vec(out, out + len)));
    EVP_MD_CTX_free(md);
}

// No key at all: "no key set"; the four offer no sign, verify or
// digest-verify operation.
TEST_F(MacSigTest, NoKeyAndNoOtherOperations) {
    // The front end refuses a missing key itself: the provider's own
    // refusal through the dispatch table.
    EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, sig);
    void *algctx = sig->newctx(VNR_PROVIDER_get_ctx(sig->prov), nullptr);
    ASSERT_NE(nullptr, algctx);
    EXPECT_EQ(0, sig->digest_sign_init(algctx, "SHA256", nullptr, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_NO_KEY_SET), take_error());
    void *dup = sig->dupctx(algctx);
    ASSERT_NE(nullptr, dup);
    sig->freectx(dup);
    sig->freectx(algctx);
    EXPECT_FALSE(sig->sign || sig->verify || sig->verify_recover || sig->digest_verify_init || sig->digest_sign);
    EVP_SIGNATURE_free(sig);

    const unsigned char k[32] = {1};
    for (const char *name : {"HMAC", "SIPHASH", "POLY1305"}) {
        SCOPED_TRACE(name);
        pkey_ptr pk = share(EVP_PKEY_new_raw_private_key_ex(nullptr, name, nullptr, k, name[0] == 'P' ? 32 : 16));
        ASSERT_NE(nullptr, pk.get());
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr);
        EXPECT_GE(0, EVP_PKEY_sign_init(ctx));
        ERR_clear_queue();
        EXPECT_GE(0, EVP_PKEY_verify_init(ctx));
        ERR_clear_queue();
        EVP_PKEY_CTX_free(ctx);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        EXPECT_GE(0, EVP_DigestVerifyInit_ex(md, nullptr, "SHA256", nullptr, nullptr, pk.get(), nullptr));
        ERR_clear_queue();
        EVP_MD_CTX_free(md);
    }
}

}  // namespace

// TLS1-PRF, HKDF and SCRYPT through the key-exchange interface: Botan's
// TLS PRF and HKDF vectors and RFC 7914's scrypt vector through
// EVP_PKEY_derive on a KDF pseudo-key, the size rules of fixed and
// variable output, agreement with the KDF called directly, and
// duplication.

#include "exch_test_util.h"
#include "vectors.h"

#include "dravik/evp_mac.h"
#include "prov/proverr.h"

#include <map>
#include <string>

namespace {

using namespace exchtest;
namespace vectors = vnrtest::vectors;

class KdfExchange : public ExchTest {};

// A derive context of the named KDF exchange with the KDF's parameters
// set at init.
Ctx kdf_ctx(const char *name, std::vector<VNR_PARAM> params) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, name, nullptr));
    params.push_back(VNR_PARAM_make_end());
    if (!ctx || EVP_PKEY_derive_init_ex(ctx.get(), params.data()) != 1) return nullptr;
    return ctx;
}

VNR_PARAM octets(const char *key, const bytes &b) {
    return VNR_PARAM_make_octet_string(key, const_cast<unsigned char *>(b.data()), b.size());
}
VNR_PARAM text(const char *key, const char *v) { return VNR_PARAM_make_utf8_string(key, const_cast<char *>(v), 0); }

TEST_F(KdfExchange, BotanTlsPrf) {
    const std::map<std::string, const char *> digests = {
        {"TLS-PRF", "MD5-SHA1"},
        {"TLS-12-PRF(HMAC(SHA-224))", "SHA2-224"},
        {"TLS-12-PRF(HMAC(SHA-256))", "SHA2-256"},
        {"TLS-12-PRF(HMAC(SHA-384))", "SHA2-384"},
        {"TLS-12-PRF(HMAC(SHA-512))", "SHA2-512"},
    };
    vectors::botan_use use{.keys = {{"Secret"}, {"Salt"}, {"Label", vectors::kind::hex, true}, {"Output"}}};
    vectors::run_botan("botan/kdf/tls_prf.vec", use, [&](const vectors::botan_record &r) {
        // The seed is the label followed by the salt.  The KDF refuses an
        // empty seed (one vector has none).
        if (r.bytes("Salt").empty() && !r.has("Label")) return;
        bytes secret = r.bytes("Secret"), salt = r.bytes("Salt"), label = r.has("Label") ? r.bytes("Label") : bytes{};
        std::vector<VNR_PARAM> p{text("digest", digests.at(r.group())), octets("secret", secret)};
        if (!label.empty()) p.push_back(octets("seed", label));
        p.push_back(octets("seed", salt));
        Ctx ctx = kdf_ctx("TLS1-PRF", p);
        ASSERT_TRUE(ctx);
        EXPECT_EQ(derive(ctx.get(), r.bytes("Output").size()), r.bytes("Output"));
    });
}

TEST_F(KdfExchange, BotanHkdf) {
    vectors::botan_use use{.keys = {{"Secret"}, {"Salt", vectors::kind::hex, true},
                                    {"Label", vectors::kind::hex, true}, {"Output"},
                                    // RFC 5869's inputs of the PRK given as Secret
                                    {"IKM", vectors::kind::hex, true}, {"XTS", vectors::kind::hex, true}}};
    vectors::run_botan("botan/kdf/hkdf.vec", use, [&](const vectors::botan_record &r) {
        const std::string &g = r.group();
        const char *md = g.find("SHA-1") != std::string::npos ? "SHA1"
                         : g.find("SHA-256") != std::string::npos ? "SHA2-256" : "SHA2-512";
        bytes secret = r.bytes("Secret"), salt = r.has("Salt") ? r.bytes("Salt") : bytes{},
              label = r.has("Label") ? r.bytes("Label") : bytes{}, out = r.bytes("Output");
        std::vector<VNR_PARAM> p{text("digest", md), octets("key", secret)};
        bytes info;
        if (g.rfind("HKDF-Expand", 0) == 0) {
            // Expand only: the info is the label followed by the salt.
            info = label;
            info.insert(info.end(), salt.begin(), salt.end());
            p.push_back(text("mode", "EXPAND_ONLY"));
            p.push_back(octets("info", info));
        } else {
            p.push_back(text("mode", g.rfind("HKDF-Extract", 0) == 0 ? "EXTRACT_ONLY" : "EXTRACT_AND_EXPAND"));
            if (!salt.empty()) p.push_back(octets("salt", salt));
            if (!label.empty()) p.push_back(octets("info", label));
        }
        Ctx ctx = kdf_ctx("HKDF", p);
        ASSERT_TRUE(ctx);
        EXPECT_EQ(derive(ctx.get(), out.size()), out);
    });
}

// RFC 7914 section 12, the first vector: empty password and salt, N = 16,
// r = 1, p = 1.
TEST_F(KdfExchange, Scrypt) {
    uint64_t n = 16;
    uint32_t r = 1, par = 1;
    bytes empty;
    Ctx ctx = kdf_ctx("SCRYPT", {octets("pass", empty), octets("salt", empty), VNR_PARAM_make_uint64("n", &n),
                                 VNR_PARAM_make_uint32("r", &r), VNR_PARAM_make_uint32("p", &par)});
    ASSERT_TRUE(ctx);
    EXPECT_EQ(derive(ctx.get(), 64),
              vectors::from_hex("77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
                                "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"));
}

TEST_F(KdfExchange, TlsPrfAgreesWithTheKdf) {
    bytes secret(48, 0x0b), seed(32, 0x42);
    Ctx ctx = kdf_ctx("TLS1-PRF", {text("digest", "SHA256"), octets("secret", secret), octets("seed", seed)});
    ASSERT_TRUE(ctx);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, ~size_t{0}) << "variable output reports the largest size";
    std::optional<bytes> via = derive(ctx.get(), 48);
    ASSERT_TRUE(via);
    EXPECT_EQ(via->size(), 48u);

    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX *k = EVP_KDF_CTX_new(kdf);
    VNR_PARAM p[] = {text("digest", "SHA256"), octets("secret", secret), octets("seed", seed), VNR_PARAM_make_end()};
    unsigned char direct[48];
    ASSERT_EQ(EVP_KDF_derive(k, direct, sizeof direct, p), 1);
    EXPECT_EQ(*via, bytes(direct, direct + 48));
    EVP_KDF_CTX_free(k);
    EVP_KDF_free(kdf);

    // A duplicate derives the same bytes after its source is gone.
    Ctx dup(EVP_PKEY_CTX_dup(ctx.get()));
    ctx.reset();
    ASSERT_TRUE(dup);
    EXPECT_EQ(derive(dup.get(), 48), via);
}

TEST_F(KdfExchange, HkdfSizes) {
    bytes key(22, 0x0b), salt(13, 0x01);
    Ctx ctx = kdf_ctx("HKDF", {text("digest", "SHA256"), octets("key", key), octets("salt", salt),
                               text("mode", "EXTRACT_ONLY")});
    ASSERT_TRUE(ctx);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 32u) << "extract only: the digest length";
    bytes out(64);
    len = 16;
    EXPECT_NE(EVP_PKEY_derive(ctx.get(), out.data(), &len), 1);
    EXPECT_EQ(newest_reason(), PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    len = out.size();
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), out.data(), &len), 1);
    EXPECT_EQ(len, 32u);

    // Set context parameters reach the KDF between derivations.
    VNR_PARAM mode[] = {text("mode", "EXTRACT_AND_EXPAND"), VNR_PARAM_make_end()};
    ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), mode), 1);
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, ~size_t{0});
    std::optional<bytes> expanded = derive(ctx.get(), 50);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->size(), 50u);
}

}  // namespace

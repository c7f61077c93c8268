// Shared pieces of the MAC and key-derivation tests: the default provider
// (which holds the MACs and KDFs) beside the front end's test provider,
// which supplies SHA-256 until the default provider has its digests, and
// helpers that run a MAC or a KDF by name and parameters.
#pragma once

#include "evp_test_util.h"

#include "dravik/evp.h"
#include "dravik/provider.h"

#include <map>
#include <string>
#include <vector>

namespace mactest {

using bytes = std::vector<unsigned char>;
using evptest::hex;
using evptest::unhex;

class MacKdfTest : public evptest::EvpTest {
protected:
    void SetUp() override {
        EvpTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(deflt);
        EvpTest::TearDown();
    }
    // Whether an algorithm can be fetched; the fetch's errors are dropped.
    static bool have_digest(const char *name) {
        EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
        EVP_MD_free(md);
        ERR_clear_queue();
        return md != nullptr;
    }
    static bool have_cipher(const char *name) {
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
        EVP_CIPHER_free(c);
        ERR_clear_queue();
        return c != nullptr;
    }
    VNR_PROVIDER *deflt = nullptr;
};

inline VNR_PARAM utf8(const char *key, const char *v) {
    return VNR_PARAM_make_utf8_string(key, const_cast<char *>(v), 0);
}
inline VNR_PARAM octets(const char *key, const bytes &v) {
    return VNR_PARAM_make_octet_string(key, const_cast<unsigned char *>(v.data()), v.size());
}
inline VNR_PARAM octets(const char *key, const std::string &v) {
    return VNR_PARAM_make_octet_string(key, const_cast<char *>(v.data()), v.size());
}

// One MAC computation: "failed" when a step fails.
inline std::string mac_hex(const char *name, const std::vector<VNR_PARAM> &settings, const bytes &key,
                           const bytes &msg, size_t outlen = 0) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, name, nullptr);
    if (!mac) return "no mac";
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    std::vector<VNR_PARAM> p = settings;
    p.push_back(VNR_PARAM_make_end());
    unsigned char out[256];
    size_t len = 0;
    std::string res = "failed";
    // An empty key is a key: a null pointer would ask for a restart.
    static const unsigned char kNone[1] = {0};
    const unsigned char *k = key.empty() ? kNone : key.data();
    if (ctx && EVP_MAC_init(ctx, k, key.size(), p.data()) && EVP_MAC_update(ctx, msg.data(), msg.size()) &&
        EVP_MAC_final(ctx, out, &len, sizeof out))
        res = hex(out, outlen && outlen < len ? outlen : len);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return res;
}

// One derivation of n bytes: "failed" when it fails.
inline std::string kdf_hex(const char *name, const std::vector<VNR_PARAM> &settings, size_t n) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, name, nullptr);
    if (!kdf) return "no kdf";
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    std::vector<VNR_PARAM> p = settings;
    p.push_back(VNR_PARAM_make_end());
    std::vector<unsigned char> out(n ? n : 1);
    std::string res = "failed";
    if (ctx && EVP_KDF_derive(ctx, out.data(), n, p.data())) res = hex(out.data(), n);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return res;
}

// Botan's digest names as this library names them.
inline std::string botan_digest(const std::string &name) {
    static const std::map<std::string, std::string> kNames = {
        {"MD5", "MD5"},           {"SHA-1", "SHA1"},         {"RIPEMD-160", "RIPEMD-160"},
        {"SHA-224", "SHA2-224"},  {"SHA-256", "SHA2-256"},   {"SHA-384", "SHA2-384"},
        {"SHA-512", "SHA2-512"},  {"SHA-512-256", "SHA2-512/256"}, {"SHA-3(224)", "SHA3-224"},
        {"SHA-3(256)", "SHA3-256"}, {"SHA-3(384)", "SHA3-384"}, {"SHA-3(512)", "SHA3-512"},
    };
    return kNames.at(name);
}

// The digest of a Botan group such as "HKDF(HMAC(SHA-256))" or
// "HMAC(SHA-3(256))": what the innermost "HMAC(" encloses.
inline std::string group_digest(const std::string &group) {
    auto open = group.rfind("HMAC(") + 5;
    int depth = 1;
    size_t close = open;
    for (; close < group.size() && depth > 0; ++close) depth += group[close] == '(' ? 1 : group[close] == ')' ? -1 : 0;
    return botan_digest(group.substr(open, close - 1 - open));
}

constexpr uint32_t prov_code(int reason) { return (57u << 23) | static_cast<uint32_t>(reason); }

}  // namespace mactest

// Constant time of the MACs and the key derivations: run under valgrind's
// memcheck (label ct-valgrind) with their secret inputs marked, a branch or
// memory index that depends on them fails the test; natively it checks the
// values only (a marked run against an unmarked one on the same inputs).
//
// Secret inputs: the MAC key and the message of every MAC in kMacs; the
// key, secret or password of every derivation in kKdfs (the column
// "secret" names the parameter; PBKDF1 and PVKKDF from the legacy
// provider), and the entropy and nonce of HMAC-DRBG-KDF.  Salts, labels,
// info, iteration counts and lengths are public.  HMAC over SHA-1, SHA-256,
// SHA-512 and SHA3-256, KMAC and the BLAKE2b MAC run on every row of their
// digest's table this processor reaches (internal/sha.h, internal/sha3.h,
// internal/blake2.h).  The AES-based ones (CMAC, GMAC, KBKDF over
// CMAC, KRB5KDF) run on every constant-time AES row the settings reach,
// GMAC also on every GHASH row (ct_util.h).
//
// Left out by design, not by fault: SCRYPT, ARGON2D and ARGON2ID index
// their memory by the data they derive from the password (RFC 7914 ROMix,
// RFC 9106 3.4: data-dependent addressing is how they resist trade-offs).
//
// The default provider's MAC key managers: an HMAC, SipHash, Poly1305 and
// CMAC key imported from a marked secret, and two such keys compared
// (EVP_PKEY_eq, whose verdict alone is public).

#include "ct_util.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/blake2.h"
#include "internal/sha.h"
#include "internal/sha3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cttest;

// One setting: a text (t), an int (i), a uint64 (u) or octets given in
// text (o).
struct Setting {
    char type;
    const char *key, *value;
};

struct Params {
    std::vector<VNR_PARAM> p;
    std::vector<int> ints;
    std::vector<uint64_t> u64s;
    explicit Params(const std::vector<Setting> &s) {
        ints.reserve(s.size());
        u64s.reserve(s.size());
        for (const Setting &x : s) {
            switch (x.type) {
                case 't':
                    p.push_back(VNR_PARAM_make_utf8_string(x.key, const_cast<char *>(x.value), 0));
                    break;
                case 'i':
                    ints.push_back(std::stoi(x.value));
                    p.push_back(VNR_PARAM_make_int(x.key, &ints.back()));
                    break;
                case 'u':
                    u64s.push_back(std::stoull(x.value));
                    p.push_back(VNR_PARAM_make_uint64(x.key, &u64s.back()));
                    break;
                default:
                    p.push_back(VNR_PARAM_make_octet_string(x.key, const_cast<char *>(x.value), std::strlen(x.value)));
            }
        }
    }
    void add(const char *key, const bytes &b) {
        p.push_back(VNR_PARAM_make_octet_string(key, const_cast<unsigned char *>(b.data()), b.size()));
    }
    VNR_PARAM *end() {
        p.push_back(VNR_PARAM_make_end());
        return p.data();
    }
};

struct Mac {
    const char *name;
    size_t key;
    std::vector<Setting> settings;
    bool aes, ghash;
};
const Mac kMacs[] = {
    {"HMAC", 20, {{'t', "digest", "SHA2-256"}}, false, false},
    {"HMAC", 200, {{'t', "digest", "SHA2-256"}}, false, false},  // longer than a block: hashed
    {"HMAC", 64, {{'t', "digest", "SHA2-512"}}, false, false},
    {"HMAC", 20, {{'t', "digest", "SHA1"}}, false, false},
    {"HMAC", 32, {{'t', "digest", "SHA3-256"}}, false, false},
    {"CMAC", 16, {{'t', "cipher", "AES-128-CBC"}}, true, false},
    {"CMAC", 32, {{'t', "cipher", "AES-256-CBC"}}, true, false},
    {"GMAC", 16, {{'t', "cipher", "AES-128-GCM"}, {'o', "iv", "twelve bytes"}}, true, true},
    {"KMAC-128", 32, {{'o', "custom", "ct"}}, false, false},
    {"KMAC-256", 32, {}, false, false},
    {"POLY1305", 32, {}, false, false},
    {"SIPHASH", 16, {}, false, false},
    {"BLAKE2BMAC", 64, {}, false, false},
    {"BLAKE2SMAC", 32, {}, false, false},
};

bytes mac(const Mac &m, const bytes &key, const bytes &msg) {
    EVP_MAC *alg = EVP_MAC_fetch(nullptr, m.name, nullptr);
    EXPECT_NE(nullptr, alg) << m.name;
    if (!alg) return {};
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(alg);
    Params p(m.settings);
    bytes out(64);
    size_t n = 0;
    EXPECT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), p.end()));
    EXPECT_EQ(1, EVP_MAC_update(ctx, msg.data(), msg.size() / 3));
    EXPECT_EQ(1, EVP_MAC_update(ctx, msg.data() + msg.size() / 3, msg.size() - msg.size() / 3));
    EXPECT_EQ(1, EVP_MAC_final(ctx, out.data(), &n, out.size()));
    out.resize(n);
    reveal(out);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(alg);
    return out;
}

struct Kdf {
    const char *name;
    const char *secret;  // the parameter that carries the secret
    size_t secret_len, out;
    std::vector<Setting> settings;
    bool aes;
};
const Kdf kKdfs[] = {
    {"HKDF", "key", 32, 64, {{'t', "digest", "SHA2-256"}, {'o', "salt", "salt"}, {'o', "info", "info"}}, false},
    {"HKDF", "key", 32, 32, {{'t', "digest", "SHA2-256"}, {'t', "mode", "EXTRACT_ONLY"}, {'o', "salt", "s"}}, false},
    {"HKDF", "key", 32, 80, {{'t', "digest", "SHA2-512"}, {'t', "mode", "EXPAND_ONLY"}, {'o', "info", "i"}}, false},
    {"TLS13-KDF",
     "key",
     32,
     32,
     {{'t', "digest", "SHA2-256"},
      {'t', "mode", "EXPAND_ONLY"},
      {'o', "prefix", "tls13 "},
      {'o', "label", "s hs traffic"},
      {'o', "data", "transcript hash of 32 bytes....."}},
     false},
    {"PBKDF2", "pass", 12, 40, {{'t', "digest", "SHA2-256"}, {'o', "salt", "sixteen byte salt"}, {'u', "iter", "1000"}},
     false},
    {"PKCS12KDF", "pass", 12, 24,
     {{'t', "digest", "SHA2-256"}, {'o', "salt", "eight by"}, {'u', "iter", "3"}, {'i', "id", "1"}}, false},
    {"TLS1-PRF", "secret", 48, 104, {{'t', "digest", "SHA2-256"}, {'o', "seed", "key expansion + randoms"}}, false},
    {"TLS1-PRF", "secret", 48, 48, {{'t', "digest", "MD5-SHA1"}, {'o', "seed", "master secret + randoms"}}, false},
    {"SSKDF", "secret", 32, 40, {{'t', "digest", "SHA2-256"}, {'o', "info", "other info"}}, false},
    {"SSKDF", "secret", 32, 40, {{'t', "mac", "HMAC"}, {'t', "digest", "SHA2-256"}, {'o', "salt", "salt"}}, false},
    {"X963KDF", "secret", 32, 40, {{'t', "digest", "SHA2-256"}, {'o', "info", "shared info"}}, false},
    {"X942KDF-ASN1", "secret", 32, 16, {{'t', "digest", "SHA2-256"}, {'t', "cekalg", "AES-128-WRAP"}}, false},
    {"KBKDF", "key", 32, 40,
     {{'t', "mac", "HMAC"}, {'t', "digest", "SHA2-256"}, {'o', "salt", "label"}, {'o', "info", "context"}}, false},
    {"KBKDF", "key", 32, 40,
     {{'t', "mac", "HMAC"}, {'t', "digest", "SHA2-256"}, {'t', "mode", "feedback"}, {'o', "salt", "label"}}, false},
    {"KBKDF", "key", 16, 40, {{'t', "mac", "CMAC"}, {'t', "cipher", "AES-128-CBC"}, {'o', "salt", "label"}}, true},
    {"SSHKDF", "key", 64, 40,
     {{'t', "digest", "SHA2-256"}, {'o', "xcghash", "exchange hash"}, {'o', "session_id", "session"}, {'t', "type", "C"}},
     false},
    {"KRB5KDF", "key", 16, 16, {{'t', "cipher", "AES-128-CBC"}, {'o', "constant", "usage"}}, true},
    {"PBKDF1", "pass", 12, 20, {{'t', "digest", "SHA1"}, {'o', "salt", "8 bytes."}, {'u', "iter", "100"}}, false},
    {"PVKKDF", "pass", 12, 20, {{'o', "salt", "saltsalt"}}, false},
    {"ARGON2I", "pass", 16, 32,
     {{'o', "salt", "sixteen byte salt"}, {'i', "iter", "1"}, {'i', "memcost", "32"}, {'i', "lanes", "1"}}, false},
};

bytes derive(const char *name, Params &p, size_t n) {
    EVP_KDF *alg = EVP_KDF_fetch(nullptr, name, nullptr);
    EXPECT_NE(nullptr, alg) << name;
    if (!alg) return {};
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(alg);
    bytes out(n);
    EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), n, p.end()));
    reveal(out);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(alg);
    return out;
}

bytes kdf(const Kdf &k, const bytes &secret_in) {
    Params p(k.settings);
    p.add(k.secret, secret_in);
    return derive(k.name, p, k.out);
}

using CtMacKdf = CtTest;

TEST_F(CtMacKdf, Macs) {
    for (const Mac &m : kMacs) {
        SCOPED_TRACE(testing::Message() << m.name << " key " << m.key);
        auto body = [&] {
            for (size_t len : {size_t{0}, size_t{1}, size_t{200}}) {
                const bytes key = random_bytes(rng, m.key), msg = random_bytes(rng, len);
                const bytes want = mac(m, key, msg);
                bytes k = key, data = msg;
                secret(k);
                secret(data);
                EXPECT_EQ(want, mac(m, k, data)) << len;
            }
        };
        if (m.aes) {
            each_setting(m.name, true, m.ghash, body);
            continue;
        }
        const std::string digest = m.settings.empty() ? "" : m.settings[0].value;
        std::vector<uint64_t> masks = {vnrtest::caps_off_setting()};
        if (digest == "SHA1") masks = vnrtest::reached_masks("sha-1", kSha1Paths);
        if (digest == "SHA2-256") masks = vnrtest::reached_masks("sha-256", kSha256Paths);
        if (digest == "SHA2-512") masks = vnrtest::reached_masks("sha-512", kSha512Paths);
        if (digest == "SHA3-256" || std::strncmp(m.name, "KMAC", 4) == 0)
            masks = vnrtest::reached_masks("keccak", kKeccakPaths);
        if (std::strcmp(m.name, "BLAKE2BMAC") == 0) masks = vnrtest::reached_masks("blake2b", kBlake2bPaths);
        for (uint64_t mask : masks) {
            SCOPED_TRACE(testing::Message() << "off: " << vnrtest::caps_text(mask));
            vnr_cpu_caps_switch_off(mask);
            body();
        }
        vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
    }
}

TEST_F(CtMacKdf, Derivations) {
    for (const Kdf &k : kKdfs) {
        SCOPED_TRACE(testing::Message() << k.name << " " << k.settings[0].value);
        auto body = [&] {
            const bytes s = random_bytes(rng, k.secret_len);
            const bytes want = kdf(k, s);
            bytes marked = s;
            secret(marked);
            EXPECT_EQ(want, kdf(k, marked));
        };
        if (k.aes)
            each_setting(k.name, true, false, body);
        else
            body();
    }
    // HMAC-DRBG-KDF: the entropy and the nonce are the secret.
    const bytes entropy = random_bytes(rng, 32), nonce = random_bytes(rng, 16);
    auto run = [&](const bytes &e, const bytes &n) {
        Params p({{'t', "digest", "SHA2-256"}});
        p.add("entropy", e);
        p.add("nonce", n);
        return derive("HMAC-DRBG-KDF", p, 48);
    };
    const bytes want = run(entropy, nonce);
    bytes e = entropy, n = nonce;
    secret(e);
    secret(n);
    EXPECT_EQ(want, run(e, n));
}

// A key schedule hands one context its secret on every derive: HKDF's and
// the TLS 1.3 derivation's contexts compare a secret handed again with the
// one they hold (keeping the MAC keyed with it), with no branch on the
// bytes.  The same secret twice, then another of the same length; for the
// TLS 1.3 extract the previous secret ("salt") is marked too.
TEST_F(CtMacKdf, DerivationsHandedTheSecretAgain) {
    for (size_t which : {size_t{1}, size_t{2}, size_t{3}}) {
        const Kdf &k = kKdfs[which];
        SCOPED_TRACE(testing::Message() << k.name << " " << k.settings[1].value);
        EVP_KDF *alg = EVP_KDF_fetch(nullptr, k.name, nullptr);
        ASSERT_NE(nullptr, alg);
        EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(alg);
        const bytes s1 = random_bytes(rng, k.secret_len), s2 = random_bytes(rng, k.secret_len);
        for (const bytes *s : {&s1, &s1, &s2}) {
            const bytes want = kdf(k, *s);
            bytes marked = *s;
            secret(marked);
            Params p(k.settings);
            p.add(k.secret, marked);
            bytes out(k.out);
            EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), out.size(), p.end()));
            reveal(out);
            EXPECT_EQ(want, out);
        }
        EVP_KDF_CTX_free(ctx);
        EVP_KDF_free(alg);
    }
    // The TLS 1.3 extract: the previous secret and the new input secret.
    auto extract = [&](EVP_KDF_CTX *ctx, const bytes &prev, const bytes &in) {
        Params p({{'t', "digest", "SHA2-256"}, {'t', "mode", "EXTRACT_ONLY"}, {'o', "prefix", "tls13 "},
                  {'o', "label", "derived"}});
        p.add("salt", prev);
        p.add("key", in);
        bytes out(32);
        EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), out.size(), p.end()));
        reveal(out);
        return out;
    };
    EVP_KDF *alg = EVP_KDF_fetch(nullptr, "TLS13-KDF", nullptr);
    ASSERT_NE(nullptr, alg);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(alg);
    const bytes p1 = random_bytes(rng, 32), p2 = random_bytes(rng, 32), in = random_bytes(rng, 32);
    for (const bytes *prev : {&p1, &p1, &p2}) {
        EVP_KDF_CTX *fresh = EVP_KDF_CTX_new(alg);
        const bytes want = extract(fresh, *prev, in);
        EVP_KDF_CTX_free(fresh);
        bytes mp = *prev, mi = in;
        secret(mp);
        secret(mi);
        EXPECT_EQ(want, extract(ctx, mp, mi));
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(alg);
}

TEST_F(CtMacKdf, MacKeyManagerImportAndCompare) {
    const struct {
        const char *type;
        size_t len;
        const char *cipher;
    } keys[] = {{"HMAC", 32, nullptr}, {"SIPHASH", 16, nullptr}, {"POLY1305", 32, nullptr}, {"CMAC", 16, "AES-128-CBC"}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.type);
        const bytes key = random_bytes(rng, k.len);
        EVP_PKEY *made[2] = {nullptr, nullptr};
        for (EVP_PKEY *&pk : made) {
            bytes marked = key;
            secret(marked);
            std::string cipher = k.cipher ? k.cipher : "";
            std::vector<VNR_PARAM> in = {VNR_PARAM_make_octet_string("priv", marked.data(), marked.size())};
            if (k.cipher) in.push_back(VNR_PARAM_make_utf8_string("cipher", cipher.data(), 0));
            in.push_back(VNR_PARAM_make_end());
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, k.type, "provider=default");
            ASSERT_NE(nullptr, ctx);
            EXPECT_EQ(1, EVP_PKEY_fromdata_init(ctx));
            EXPECT_EQ(1, EVP_PKEY_fromdata(ctx, &pk, VNR_KEYMGMT_SELECT_PRIVATE_KEY, in.data()));
            EVP_PKEY_CTX_free(ctx);
            reveal(marked);
        }
        EXPECT_EQ(1, ct::declassify(EVP_PKEY_eq(made[0], made[1])));
        EVP_PKEY_free(made[0]);
        EVP_PKEY_free(made[1]);
    }
}

}  // namespace

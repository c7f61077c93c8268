// The ML-DSA and ML-KEM key codecs: every private-key format of every
// parameter set written and read back at the length of the size table; the
// LAMPS example keys' private-key octets written again byte for byte in the
// format they came in and their SubjectPublicKeyInfo rebuilt; the silent and
// the reported refusals of malformed input; the preference tokens of the
// provider's configuration; the choice of the output format; the text dump.

#include "unit_fixture.h"

#include "../keymgmt/pq_sig_kmgmt_test_util.h"
#include "pem_file.h"
#include "vectors.h"

#include "dravik/bio_transport.h"
#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "implementations/encode_decode/ml_codecs.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "prov/proverr.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vnrtest;
using vectors::bytes_t;

namespace {

// One algorithm's codec routines over untyped keys.
struct Algo {
    const char *prefix;  // of the configuration names and of the key-manager names
    const char *vectors_dir;
    const ml_common_codec *(*codec)(int);
    void *(*d2i_p8)(const uint8_t *, long, int, PROV_CTX *);
    void *(*d2i_spki)(const uint8_t *, long, int, PROV_CTX *);
    int (*i2d_prv)(const void *, unsigned char **, PROV_CTX *);
    int (*i2d_pub)(const void *, unsigned char **);
    int (*text)(BIO *, const void *, int);
    void (*free)(void *);
    int no_format_reason;
};

const Algo kDsa = {
    "ml-dsa",
    "lamps/ml-dsa/",
    vnr_ml_dsa_codec,
    [](const uint8_t *d, long n, int t, PROV_CTX *p) -> void * { return vnr_ml_dsa_d2i_PKCS8(d, n, t, p, nullptr); },
    [](const uint8_t *d, long n, int t, PROV_CTX *p) -> void * { return vnr_ml_dsa_d2i_PUBKEY(d, n, t, p, nullptr); },
    [](const void *k, unsigned char **o, PROV_CTX *p) {
        return vnr_ml_dsa_i2d_prvkey(static_cast<const ML_DSA_KEY *>(k), o, p);
    },
    [](const void *k, unsigned char **o) { return vnr_ml_dsa_i2d_pubkey(static_cast<const ML_DSA_KEY *>(k), o); },
    [](BIO *b, const void *k, int s) { return vnr_ml_dsa_key_to_text(b, static_cast<const ML_DSA_KEY *>(k), s); },
    [](void *k) { vnr_ml_dsa_key_free(static_cast<ML_DSA_KEY *>(k)); },
    PROV_R_ML_DSA_NO_FORMAT,
};

const Algo kKem = {
    "ml-kem",
    "lamps/ml-kem/",
    vnr_ml_kem_codec,
    [](const uint8_t *d, long n, int t, PROV_CTX *p) -> void * { return vnr_ml_kem_d2i_PKCS8(d, n, t, p, nullptr); },
    [](const uint8_t *d, long n, int t, PROV_CTX *p) -> void * { return vnr_ml_kem_d2i_PUBKEY(d, n, t, p, nullptr); },
    [](const void *k, unsigned char **o, PROV_CTX *p) {
        return vnr_ml_kem_i2d_prvkey(static_cast<const ML_KEM_KEY *>(k), o, p);
    },
    [](const void *k, unsigned char **o) { return vnr_ml_kem_i2d_pubkey(static_cast<const ML_KEM_KEY *>(k), o); },
    [](BIO *b, const void *k, int s) { return vnr_ml_kem_key_to_text(b, static_cast<const ML_KEM_KEY *>(k), s); },
    [](void *k) { vnr_ml_kem_key_free(static_cast<ML_KEM_KEY *>(k)); },
    PROV_R_ML_KEM_NO_FORMAT,
};

// The size table: S, K, P and each format's length, then the
// SubjectPublicKeyInfo's.
struct Set {
    const Algo *algo;
    const char *name;
    int nid;
    size_t seed, priv, pub;
    size_t formats[kMlCommonFormatCount];  // in table order
    size_t spki;
};

constexpr const char *kFormatNames[kMlCommonFormatCount] = {"seed-priv", "priv-only", "oqskeypair",
                                                            "seed-only", "bare-priv", "bare-seed"};

const Set kSets[] = {
    {&kDsa, "ML-DSA-44", 1457, 32, 2560, 1312, {2602, 2564, 3876, 34, 2560, 32}, 1334},
    {&kDsa, "ML-DSA-65", 1458, 32, 4032, 1952, {4074, 4036, 5988, 34, 4032, 32}, 1974},
    {&kDsa, "ML-DSA-87", 1459, 32, 4896, 2592, {4938, 4900, 7492, 34, 4896, 32}, 2614},
    {&kKem, "ML-KEM-512", 1454, 64, 1632, 800, {1706, 1636, 2436, 66, 1632, 64}, 822},
    {&kKem, "ML-KEM-768", 1455, 64, 2400, 1184, {2474, 2404, 3588, 66, 2400, 64}, 1206},
    {&kKem, "ML-KEM-1024", 1456, 64, 3168, 1568, {3242, 3172, 4740, 66, 3168, 64}, 1590},
};

const Set &set_named(const std::string &name) {
    for (const Set &s : kSets) {
        if (name == s.name) return s;
    }
    ADD_FAILURE() << name;
    return kSets[0];
}

// A library context whose default provider has the given configuration,
// and that provider's context.
using pqkm::config;
class Env : public pqkm::configured_libctx {
public:
    explicit Env(const config &values = {}) : configured_libctx(values) {}
    PROV_CTX *provctx() const { return static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(provider())); }
    VNR_LIB_CTX *libctx() const { return get(); }
};

// A key of either algorithm, freed with its own function.
class Key {
public:
    Key() = default;
    Key(const Algo *a, void *k) : a_(a), k_(k) {}
    Key(Key &&o) noexcept : a_(o.a_), k_(std::exchange(o.k_, nullptr)) {}
    Key &operator=(Key &&o) noexcept {
        std::swap(a_, o.a_);
        std::swap(k_, o.k_);
        return *this;
    }
    ~Key() {
        if (k_ != nullptr) a_->free(k_);
    }
    void *get() const { return k_; }
    void *release() { return std::exchange(k_, nullptr); }
    explicit operator bool() const { return k_ != nullptr; }

private:
    const Algo *a_ = nullptr;
    void *k_ = nullptr;
};

// The key manager's load of a decoded pre-key: the key it completes, or
// none (the pre-key is taken over either way).
Key load(const Env &env, const Set &s, Key pre) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(env.libctx(), s.name, nullptr);
    if (km == nullptr) return {};
    void *ref = pre.release();
    void *k = evp_keymgmt_load(km, &ref, sizeof ref);
    if (ref != nullptr) s.algo->free(ref);  // not taken over
    EVP_KEYMGMT_free(km);
    return Key(s.algo, k);
}

bytes_t owned(unsigned char *p, int n, bool secret) {
    bytes_t out;
    if (p != nullptr && n > 0) out.assign(p, p + n);
    if (p != nullptr) {
        if (secret) {
            VNR_clear_free(p, static_cast<size_t>(n));
        } else {
            VNR_free(p);
        }
    }
    return out;
}

bytes_t prv_octets(const Set &s, const Key &k, const Env &env) {
    unsigned char *p = nullptr;
    const int n = s.algo->i2d_prv(k.get(), &p, env.provctx());
    return owned(p, n, true);
}

bytes_t pub_octets(const Set &s, const Key &k) {
    unsigned char *p = nullptr;
    const int n = s.algo->i2d_pub(k.get(), &p);
    return owned(p, n, false);
}

// DER: a tag and its contents with a minimal length.
bytes_t tlv(uint8_t tag, const bytes_t &content) {
    bytes_t out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// A PrivateKeyInfo of the set's algorithm (with a NULL parameter when asked)
// around the private-key octets.
bytes_t pkcs8(const Set &s, const bytes_t &octets, bool null_params = false) {
    const uint8_t *prefix = s.algo->codec(s.nid)->spki_prefix;
    bytes_t alg(prefix + 6, prefix + 17);  // 06 09 and the OID's content
    if (null_params) alg.insert(alg.end(), {0x05, 0x00});
    bytes_t body{0x02, 0x01, 0x00};
    const bytes_t a = tlv(0x30, alg), o = tlv(0x04, octets);
    body.insert(body.end(), a.begin(), a.end());
    body.insert(body.end(), o.begin(), o.end());
    return tlv(0x30, body);
}

std::string lamps(const Set &s, const char *form) { return std::string(s.algo->vectors_dir) + s.name + form; }

Key decode(const Env &env, const Set &s, const bytes_t &der) {
    return Key(s.algo, s.algo->d2i_p8(der.data(), static_cast<long>(der.size()), s.nid, env.provctx()));
}

// A full key read from a LAMPS private-key file and loaded.
Key lamps_key(const Env &env, const Set &s, const char *form) {
    return load(env, s, decode(env, s, pem_file(lamps(s, form))));
}

struct Newest {
    int lib, reason;
    std::string data;
};
Newest newest() {
    const char *data = nullptr;
    const uint32_t code = ERR_peek_newest_code_data(&data, nullptr);
    return {code ? vnr_err_code_lib(code) : 0, code ? vnr_err_code_reason(code) : 0, data ? data : ""};
}

std::string text_of(const Set &s, const void *key, int selection, int *ret) {
    BIO *b = BIO_new(BIO_mem_method());
    *ret = s.algo->text(b, key, selection);
    std::string out;
    char buf[1024];
    int n;
    while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    BIO_free(b);
    return out;
}

using MlCodecsTest = UnitTest;

// ---- the size table --------------------------------------------------------

// Each format of each set, enabled alone for output and input: the written
// octets have the table's length (also when only the length is asked), read
// back they load to the same key, and the SubjectPublicKeyInfo built from
// the public key has its length and reads back.
TEST_F(MlCodecsTest, EveryFormatOfEverySetHasItsLengthAndReadsBack) {
    for (const Set &s : kSets) {
        SCOPED_TRACE(s.name);
        Env plain;
        const Key key = lamps_key(plain, s, "-both.priv");
        ASSERT_TRUE(key);
        const bytes_t pub = pub_octets(s, key);
        ASSERT_EQ(s.pub, pub.size());
        const ml_common_codec *codec = s.algo->codec(s.nid);
        for (size_t i = 0; i < kMlCommonFormatCount; ++i) {
            const char *f = kFormatNames[i];
            SCOPED_TRACE(f);
            EXPECT_STREQ(f, codec->p8fmt[i].name);
            EXPECT_EQ(s.formats[i], codec->p8fmt[i].total_len);
            const std::string prefix = s.algo->prefix;
            Env env(config{{prefix + ".output_formats", f}, {prefix + ".input_formats", f}});
            EXPECT_EQ(static_cast<int>(s.formats[i]), s.algo->i2d_prv(key.get(), nullptr, env.provctx()));
            const bytes_t octets = prv_octets(s, key, env);
            ASSERT_EQ(s.formats[i], octets.size()) << newest().data;
            const Key back = load(env, s, decode(env, s, pkcs8(s, octets)));
            ASSERT_TRUE(back) << newest().data;
            EXPECT_EQ(pub, pub_octets(s, back));
            EXPECT_EQ(octets, prv_octets(s, back, env)) << "written again the same";
        }
        bytes_t spki(codec->spki_prefix, codec->spki_prefix + kMlCommonSpkiPrefixLen);
        spki.insert(spki.end(), pub.begin(), pub.end());
        ASSERT_EQ(s.spki, spki.size());
        EXPECT_EQ(pem_file(std::string(s.algo->vectors_dir) + s.name + ".pub"), spki);
        const Key viaSpki(s.algo, s.algo->d2i_spki(spki.data(), static_cast<long>(spki.size()), s.nid,
                                                     plain.provctx()));
        ASSERT_TRUE(viaSpki);
        EXPECT_EQ(pub, pub_octets(s, viaSpki));
        ERR_clear_queue();
    }
}

// ---- the LAMPS examples ------------------------------------------------------

// The seed, expandedKey and both forms decode with no configuration, and
// their octets come out byte for byte in the matching output format.
TEST_F(MlCodecsTest, LampsPrivateKeysAreWrittenAgainByteForByte) {
    constexpr std::pair<const char *, const char *> kForms[] = {
        {"-seed.priv", "seed-only"}, {"-expanded.priv", "priv-only"}, {"-both.priv", "seed-priv"}};
    for (const Set &s : kSets) {
        for (const auto &[form, format] : kForms) {
            SCOPED_TRACE(lamps(s, form));
            Env plain;
            const bytes_t der = pem_file(lamps(s, form));
            const Key key = load(plain, s, decode(plain, s, der));
            ASSERT_TRUE(key) << newest().data;
            Env out(config{{std::string(s.algo->prefix) + ".output_formats", format}});
            EXPECT_EQ(pkcs8_octets(der), prv_octets(s, key, out));
        }
    }
}

// Through the key readers and writers: each example read into a library
// context whose provider writes the matching output format comes out byte
// for byte as its PrivateKeyInfo, and its public key as the published
// SubjectPublicKeyInfo.
TEST_F(MlCodecsTest, LampsKeysAreWrittenAgainByteForByteByTheKeyWriters) {
    constexpr std::pair<const char *, const char *> kForms[] = {
        {"-seed.priv", "seed-only"}, {"-expanded.priv", "priv-only"}, {"-both.priv", "seed-priv"}};
    for (const Set &s : kSets) {
        const bytes_t spki = pem_file(std::string(s.algo->vectors_dir) + s.name + ".pub");
        for (const auto &[form, format] : kForms) {
            SCOPED_TRACE(lamps(s, form));
            Env env(config{{std::string(s.algo->prefix) + ".output_formats", format}});
            const bytes_t der = pem_file(lamps(s, form));
            const unsigned char *p = der.data();
            EVP_PKEY *pk = d2i_AutoPrivateKey_in_ctx(nullptr, &p, long(der.size()), env.libctx(), nullptr);
            ASSERT_NE(nullptr, pk) << newest().data;
            unsigned char *out = nullptr;
            const int n = i2d_PrivateKey(pk, &out);
            EXPECT_EQ(der, owned(out, n, true)) << newest().data;
            out = nullptr;
            const int m = i2d_PUBKEY(pk, &out);
            EXPECT_EQ(spki, owned(out, m, false)) << newest().data;
            EVP_PKEY_free(pk);
        }
    }
}

// ---- refusals ------------------------------------------------------------------

struct Refusal {
    const char *what;
    const char *set;
    const char *form;                            // the LAMPS file the octets come from
    bytes_t (*change)(bytes_t);                  // of the octets
    const char *input_formats;                   // null: none configured
    bool null_params;
    int reason;                                  // 0: refused without an error (or decoded, below)
    const char *text;                            // the newest error's text
    bool decodes;
};

bytes_t same(bytes_t o) { return o; }

TEST_F(MlCodecsTest, MalformedPrivateKeysAreRefused) {
    const Refusal kCases[] = {
        {"seed-only, 34 bytes from 80 20", "ML-DSA-44", "-seed.priv", same, nullptr, false, 0, "", true},
        {"bare seed, 32 bytes", "ML-DSA-44", "-seed.priv", [](bytes_t o) { return bytes_t(o.begin() + 2, o.end()); },
         nullptr, false, 0, "", true},
        {"bare 64-byte seed alone enabled", "ML-KEM-768", "-seed.priv",
         [](bytes_t o) { return bytes_t(o.begin() + 2, o.end()); }, "bare-seed", false, 0, "", true},
        {"seed-only under another tag", "ML-DSA-44", "-seed.priv",
         [](bytes_t o) {
             o[0] = 0x81;
             return o;
         },
         nullptr, false, PROV_R_ML_DSA_NO_FORMAT, "no matching enabled ML-DSA-44 private key input formats", false},
        {"seed one byte longer", "ML-KEM-512", "-seed.priv",
         [](bytes_t o) {
             o[1] = 0x41;
             o.push_back(0);
             return o;
         },
         nullptr, false, PROV_R_ML_KEM_NO_FORMAT, "no matching enabled ML-KEM-512 private key input formats", false},
        {"both, inner seed tag wrong", "ML-DSA-44", "-both.priv",
         [](bytes_t o) {
             o[4] = 0x05;
             return o;
         },
         nullptr, false, 0, "", false},
        {"both, inner key length wrong", "ML-KEM-768", "-both.priv",
         [](bytes_t o) {
             o[6 + 64 + 3] ^= 1;
             return o;
         },
         nullptr, false, 0, "", false},
        {"both, with only priv-only enabled", "ML-DSA-44", "-both.priv", same, "priv-only", false,
         PROV_R_ML_DSA_NO_FORMAT, "no matching enabled ML-DSA-44 private key input formats", false},
        {"three octets", "ML-DSA-44", "-seed.priv", [](bytes_t o) { return bytes_t(o.begin(), o.begin() + 3); },
         nullptr, false, 0, "", false},
        {"NULL parameters", "ML-KEM-1024", "-seed.priv", same, nullptr, true, PROV_R_UNEXPECTED_KEY_PARAMETERS,
         "unexpected parameters with a PKCS#8 ML-KEM-1024 private key", false},
        {"a misspelt enabled format", "ML-DSA-65", "-seed.priv", same, "seed-only, priv-onyl", false,
         PROV_R_ML_DSA_NO_FORMAT, "unknown ML-DSA-65 private key input format \"priv-onyl\"", false},
        {"no format enabled", "ML-KEM-768", "-seed.priv", same, " ,\t, ", false, PROV_R_ML_DSA_NO_FORMAT,
         "no ML-KEM-768 private key input formats are enabled", false},
    };
    for (const Refusal &c : kCases) {
        SCOPED_TRACE(c.what);
        const Set &s = set_named(c.set);
        config cfg;
        if (c.input_formats != nullptr) cfg.push_back({std::string(s.algo->prefix) + ".input_formats", c.input_formats});
        Env env(cfg);
        const bytes_t octets = c.change(pkcs8_octets(pem_file(lamps(s, c.form))));
        ERR_clear_queue();
        Key key = decode(env, s, pkcs8(s, octets, c.null_params));
        EXPECT_EQ(c.decodes, static_cast<bool>(key));
        const Newest e = newest();
        EXPECT_EQ(c.reason, e.reason) << e.data;
        if (c.reason != 0) {
            EXPECT_EQ(ERR_LIB_PROV, e.lib);
        }
        EXPECT_EQ(c.text, e.data);
        if (key) {
            EXPECT_TRUE(load(env, s, std::move(key))) << "loads to a key";
        }
        ERR_clear_queue();
    }
    // A PrivateKeyInfo of another set is not for this decoder: no error.
    Env env;
    const Set &d65 = set_named("ML-DSA-65");
    const bytes_t other = pkcs8(d65, pkcs8_octets(pem_file(lamps(d65, "-seed.priv"))));
    EXPECT_EQ(nullptr, vnr_ml_dsa_d2i_PKCS8(other.data(), long(other.size()), 1457, env.provctx(), nullptr));
    EXPECT_EQ(0u, ERR_peek_newest_code());
}

// The key pair form's public half is not read: a wrong one still gives the
// key of the private half.  A seed and key that disagree decode here and
// are refused by the load (the LAMPS bad examples).
TEST_F(MlCodecsTest, KeyPairPublicHalfIsIgnoredAndSeedKeyMismatchFailsTheLoad) {
    const Set &s = set_named("ML-DSA-44");
    Env plain;
    const Key key = lamps_key(plain, s, "-both.priv");
    ASSERT_TRUE(key);
    Env env(config{{"ml-dsa.output_formats", "oqskeypair"}, {"ml-dsa.input_formats", "oqskeypair"}});
    bytes_t octets = prv_octets(s, key, env);
    ASSERT_EQ(s.formats[2], octets.size());
    octets.back() ^= 0xFF;
    const Key back = load(env, s, decode(env, s, pkcs8(s, octets)));
    ASSERT_TRUE(back);
    EXPECT_EQ(pub_octets(s, key), pub_octets(s, back));

    for (const char *file : {"lamps/ml-dsa/bad-ML-DSA-44-1.priv", "lamps/ml-kem/bad-ML-KEM-512-1.priv"}) {
        SCOPED_TRACE(file);
        const Set &bad = set_named(std::string(file).find("DSA") != std::string::npos ? "ML-DSA-44" : "ML-KEM-512");
        Key pre = decode(plain, bad, pem_file(file));
        ASSERT_TRUE(pre);
        EXPECT_FALSE(load(plain, bad, std::move(pre)));
        ERR_clear_queue();
    }
}

// The SubjectPublicKeyInfo of another set, of another length or with
// another prefix is no key and no error; a public key whose coefficients
// are not reduced is reported.
TEST_F(MlCodecsTest, SubjectPublicKeyInfoRefusals) {
    Env env;
    const Set &d44 = set_named("ML-DSA-44"), &d65 = set_named("ML-DSA-65");
    const bytes_t spki65 = pem_file(std::string("lamps/ml-dsa/") + d65.name + ".pub");
    bytes_t spki44 = pem_file(std::string("lamps/ml-dsa/") + d44.name + ".pub");
    ERR_clear_queue();
    EXPECT_EQ(nullptr, d44.algo->d2i_spki(spki65.data(), long(spki65.size()), d44.nid, env.provctx()));
    EXPECT_EQ(nullptr, d44.algo->d2i_spki(spki44.data(), long(spki44.size() - 1), d44.nid, env.provctx()));
    spki44[16] ^= 1;  // the OID's last byte
    EXPECT_EQ(nullptr, d44.algo->d2i_spki(spki44.data(), long(spki44.size()), d44.nid, env.provctx()));
    EXPECT_EQ(0u, ERR_peek_newest_code());

    const Set &k512 = set_named("ML-KEM-512");
    bytes_t kspki = pem_file(std::string("lamps/ml-kem/") + k512.name + ".pub");
    kspki[22] = 0xFF;  // the first coefficient becomes 0xFFF, above q
    kspki[23] |= 0x0F;
    EXPECT_EQ(nullptr, k512.algo->d2i_spki(kspki.data(), long(kspki.size()), k512.nid, env.provctx()));
    const Newest e = newest();
    EXPECT_EQ(PROV_R_BAD_ENCODING, e.reason);
    EXPECT_EQ("errror parsing ML-KEM-512 public key from input SPKI", e.data);
}

// ---- the preference tokens -------------------------------------------------------

TEST_F(MlCodecsTest, PreferenceTokensOrderTheFormats) {
    struct Case {
        const char *text;
        std::vector<std::string> order;  // empty: refused
        const char *error;
    };
    const Case kCases[] = {
        {nullptr, {"seed-priv", "priv-only", "oqskeypair", "seed-only", "bare-priv", "bare-seed"}, ""},
        {"SEED", {"seed-priv"}, ""},
        {"seed seed", {"seed-priv", "seed-only"}, ""},
        {"bare-seed, seed-priv", {"bare-seed", "seed-priv"}, ""},
        {"seed-priv,seed-priv\tPriv-Only", {"seed-priv", "priv-only"}, ""},
        {"b,b,b", {"bare-priv", "bare-seed"}, ""},
        {"oqs seed-only seed-priv bare-seed bare-priv priv-only nonsense",
         {"oqskeypair", "seed-only", "seed-priv", "bare-seed", "bare-priv", "priv-only"}, ""},
        {" , ,\t", {}, "no ML-DSA-44 private key output formats are enabled"},
        {"", {}, "no ML-DSA-44 private key output formats are enabled"},
        {"seed-only seedonly", {}, "unknown ML-DSA-44 private key output format \"seedonly\""},
        {"bare-seeds", {}, "unknown ML-DSA-44 private key output format \"bare-seeds\""},
    };
    const ml_common_codec *codec = vnr_ml_dsa_codec(1457);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        ERR_clear_queue();
        ml_common_pkcs8_fmt_pref *list = vnr_ml_common_pkcs8_fmt_order("ML-DSA-44", codec->p8fmt, "output", c.text);
        std::vector<std::string> got;
        for (const ml_common_pkcs8_fmt_pref *p = list; p != nullptr && p->fmt != nullptr; ++p) got.push_back(p->fmt->name);
        EXPECT_EQ(c.order, got);
        EXPECT_EQ(c.order.empty(), list == nullptr);
        if (list == nullptr) {
            const Newest e = newest();
            EXPECT_EQ(PROV_R_ML_DSA_NO_FORMAT, e.reason);
            EXPECT_EQ(c.error, e.data);
        }
        VNR_free(list);
    }
}

// ---- the output format -----------------------------------------------------------

// The first enabled format the key can fill: a key with a seed takes the
// first, a key without one the first that holds no seed; none of them
// fits: an error naming the set.  A public key has no private octets.
TEST_F(MlCodecsTest, OutputFormatIsTheFirstTheKeyCanFill) {
    const Set &s = set_named("ML-KEM-768");
    Env plain;
    const Key seeded = lamps_key(plain, s, "-seed.priv");
    const Key unseeded = lamps_key(plain, s, "-expanded.priv");
    ASSERT_TRUE(seeded);
    ASSERT_TRUE(unseeded);
    Env env(config{{"ml-kem.output_formats", "bare-seed, seed-priv"}});
    const bytes_t seed = pkcs8_octets(pem_file(lamps(s, "-seed.priv")));
    EXPECT_EQ(bytes_t(seed.begin() + 2, seed.end()), prv_octets(s, seeded, env));
    ERR_clear_queue();
    EXPECT_TRUE(prv_octets(s, unseeded, env).empty());
    Newest e = newest();
    EXPECT_EQ(PROV_R_ML_KEM_NO_FORMAT, e.reason);
    EXPECT_EQ("no matching enabled ML-KEM-768 private key output formats", e.data);
    EXPECT_EQ(s.formats[1], prv_octets(s, unseeded, plain).size()) << "priv-only, the first without a seed";

    const bytes_t spki = pem_file(std::string("lamps/ml-kem/") + s.name + ".pub");
    const Key pub(s.algo, s.algo->d2i_spki(spki.data(), long(spki.size()), s.nid, plain.provctx()));
    ASSERT_TRUE(pub);
    ERR_clear_queue();
    EXPECT_TRUE(prv_octets(s, pub, plain).empty());
    e = newest();
    EXPECT_EQ(PROV_R_NOT_A_PRIVATE_KEY, e.reason);
    EXPECT_EQ("no ML-KEM-768 private key data available", e.data);
    // ML-DSA answers the public key's length without a buffer.
    const Key dsa = lamps_key(plain, set_named("ML-DSA-44"), "-seed.priv");
    ASSERT_TRUE(dsa);
    EXPECT_EQ(1312, vnr_ml_dsa_i2d_pubkey(static_cast<const ML_DSA_KEY *>(dsa.get()), nullptr));
}

// ---- text ------------------------------------------------------------------------

// The routines the text encoders call: headers, labels and the dumps of 15
// bytes a line.
TEST_F(MlCodecsTest, TextDumpsTheSelectedParts) {
    Env plain;
    const Set &d = set_named("ML-DSA-44");
    const Key dsa = lamps_key(plain, d, "-seed.priv");
    ASSERT_TRUE(dsa);
    int ret = 0;
    const std::string priv = text_of(d, dsa.get(), 0x01, &ret);
    EXPECT_EQ(1, ret);
    const bytes_t seed = pkcs8_octets(pem_file(lamps(d, "-seed.priv")));
    std::string seed_lines = "seed:\n    ";
    for (size_t i = 2; i < seed.size(); ++i) {
        static const char *hex = "0123456789abcdef";
        seed_lines += hex[seed[i] >> 4];
        seed_lines += hex[seed[i] & 15];
        seed_lines += i + 1 == seed.size() ? "\n" : (i - 1) % 15 == 0 ? ":\n    " : ":";
    }
    EXPECT_EQ(0u, priv.find("ML-DSA-44 Private-Key:\n" + seed_lines + "priv:\n"));
    // 3 seed lines, 171 of the key's 2560 bytes, 88 of the public key's 1312.
    EXPECT_EQ(1 + 1 + 3 + 1 + 171 + 1 + 88, std::count(priv.begin(), priv.end(), '\n'));
    EXPECT_EQ(0u, text_of(d, dsa.get(), 0x02, &ret).find("ML-DSA-44 Public-Key:\npub:\n"));

    const Set &k = set_named("ML-KEM-768");
    const bytes_t spki = pem_file(std::string("lamps/ml-kem/") + k.name + ".pub");
    const Key pub(k.algo, k.algo->d2i_spki(spki.data(), long(spki.size()), k.nid, plain.provctx()));
    ASSERT_TRUE(pub);
    const std::string t = text_of(k, pub.get(), 0x01, &ret);
    EXPECT_EQ(1, ret);
    EXPECT_EQ(0u, t.find("ML-KEM-768 Public-Key:\nek:\n    "));
    EXPECT_EQ(2 + (1184 + 14) / 15, std::count(t.begin(), t.end(), '\n'));
    const Key kem = lamps_key(plain, k, "-seed.priv");
    const std::string kt = text_of(k, kem.get(), 0x03, &ret);
    EXPECT_EQ(0u, kt.find("ML-KEM-768 Private-Key:\nseed:\n"));
    EXPECT_NE(std::string::npos, kt.find("\ndk:\n"));
    EXPECT_NE(std::string::npos, kt.find("\nek:\n"));

    ERR_clear_queue();
    EXPECT_EQ("", text_of(k, nullptr, 0x01, &ret));
    EXPECT_EQ(0, ret);
    EXPECT_EQ(ERR_LIB_ENCODER, newest().lib);
    EXPECT_EQ("", text_of(d, nullptr, 0x01, &ret));
    EXPECT_EQ(ERR_LIB_PROV, newest().lib);
}

}  // namespace

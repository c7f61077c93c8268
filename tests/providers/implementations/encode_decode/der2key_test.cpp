// The DER-to-key decoders and the SubjectPublicKeyInfo decoder, run directly
// through their dispatch tables from the default provider's query: the key
// fields of published files (Wycheproof, RFC 8410, the LAMPS examples,
// Botan's key files) decode to the keys their components give, loaded
// through the key managers by reference; a key the decoders refuse is one
// the file marks invalid; the selection test and the order private key,
// public key, parameters; the silent refusals; export, the "properties"
// setting and the callback's answer.

#include "unit_fixture.h"

#include "decoder_harness.h"
#include "pem_file.h"
#include "der_bytes.h"
#include "pkcs8_bytes.h"
#include "vectors.h"

#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/decoder.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_encode.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509.h"
#include "internal/err.h"
#include "prov/proverr.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vnrtest;
using vectors::bytes_t;
using vectors::from_hex;

namespace {

struct bn_free_t {
    void operator()(BIGNUM *b) const { BN_free(b); }
};

BIGNUM *bn_hex(const std::string &hex) {
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex.empty() ? "0" : hex.c_str());
    return b;
}

// A key of type from the parameters push adds (EVP_PKEY_fromdata).
EVP_PKEY *from_params(VNR_LIB_CTX *libctx, const char *type, int selection,
                      const std::function<void(VNR_PARAM_BLD *, std::vector<BIGNUM *> &)> &push) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    std::vector<BIGNUM *> bns;
    push(bld, bns);
    VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
    EVP_PKEY *pk = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &pk, selection, params) != 1) {
        pk = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(params);
    VNR_PARAM_BLD_destroy(bld);
    for (BIGNUM *b : bns) BN_free(b);
    return pk;
}

void push_bn(VNR_PARAM_BLD *bld, std::vector<BIGNUM *> &bns, const char *key, const std::string &hex) {
    bns.push_back(bn_hex(hex));
    VNR_PARAM_BLD_push_BN(bld, key, bns.back());
}

std::string hex_of(const nlohmann::json &v) { return v.get<std::string>(); }

class Der2keyTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
        prov = VNR_PROVIDER_load(libctx, "default");
        ASSERT_NE(nullptr, prov);
        rows = d2k::decoder_rows(prov);
        ERR_clear_queue();
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        UnitTest::TearDown();
    }

    // The dispatch table of the row named name with that structure ("" for
    // none), or null.
    const VNR_DISPATCH *dec(const std::string &name, const std::string &structure) const {
        for (const d2k::row &r : rows) {
            if (r.names != name || r.props.find("input=der") == std::string::npos) continue;
            const std::string want = "structure=" + structure;
            const size_t at = r.props.find(want);
            if (at != std::string::npos && at + want.size() == r.props.size()) return r.fns;
        }
        return nullptr;
    }

    void decode(d2k::outcome &out, const std::string &name, const std::string &structure, const bytes_t &in,
                int selection = 0, bool load = true, int answer = 1, const VNR_PARAM *settings = nullptr) {
        const VNR_DISPATCH *fns = dec(name, structure);
        ASSERT_NE(nullptr, fns) << name << " " << structure;
        d2k::run(out, fns, VNR_PROVIDER_get_ctx(prov), libctx, in.data(), in.size(), selection, load, answer,
                 settings);
    }

    // A key of the data type and structure: ret 1, one key object of that
    // data type loaded; the error queue left empty.
    void expect_key(const d2k::outcome &o, const std::string &type, const std::string &where) {
        EXPECT_EQ(1, o.ret) << where;
        EXPECT_EQ(1, o.calls) << where;
        EXPECT_EQ(VNR_OBJECT_PKEY, o.type) << where;
        EXPECT_EQ(type, o.data_type) << where;
        EXPECT_EQ(sizeof(void *), o.reference_size) << where;
        EXPECT_NE(nullptr, o.pkey) << where;
        EXPECT_EQ(0u, ERR_peek_newest_code()) << where;
    }
    // Refused silently: ret 1, no object, no error.
    void expect_silent(const d2k::outcome &o, const std::string &where) {
        EXPECT_EQ(1, o.ret) << where;
        EXPECT_EQ(0, o.calls) << where;
        EXPECT_EQ(0u, ERR_peek_newest_code()) << where;
        ERR_clear_queue();
    }

    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    std::vector<d2k::row> rows;
};

// ---- the rows -----------------------------------------------------------------------

TEST_F(Der2keyTest, DefaultAndBaseOfferTheSameDecodersWithTheirDispatchLayout) {
    VNR_PROVIDER *base = VNR_PROVIDER_load(libctx, "base");
    ASSERT_NE(nullptr, base);
    std::vector<d2k::row> base_rows = d2k::decoder_rows(base);
    std::vector<std::string> mine, theirs;
    for (const d2k::row &r : rows) {
        if (r.props.find("input=der") != std::string::npos) mine.push_back(r.names + " " + r.props);
    }
    for (const d2k::row &r : base_rows) {
        std::string p = r.props;
        p.replace(p.find("provider=base"), 13, "provider=default");
        if (p.find("input=der") != std::string::npos) theirs.push_back(r.names + " " + p);
    }
    EXPECT_EQ(mine, theirs);
    VNR_PROVIDER_unload(base);
    // 69 key decoders, each with the seven entries in their order, and the
    // SubjectPublicKeyInfo decoder with five.
    const std::vector<int> der2key_ids = {1, 2, 10, 11, 20, 6, 5};
    const auto ids_of = [](const VNR_DISPATCH *fns) {
        std::vector<int> ids;
        for (const VNR_DISPATCH *f = fns; f->function_id != 0; ++f) ids.push_back(f->function_id);
        return ids;
    };
    size_t keys = 0;
    for (const d2k::row &r : rows) {
        if (r.props.find("input=der") == std::string::npos || r.names == "DER") continue;
        ++keys;
        EXPECT_EQ(der2key_ids, ids_of(r.fns)) << r.names << " " << r.props;
        EXPECT_EQ(r.names == "SM2", r.props.find("fips=no") != std::string::npos) << r.names;
    }
    EXPECT_EQ(69u, keys);
    ASSERT_NE(nullptr, dec("DER", "SubjectPublicKeyInfo"));
    EXPECT_EQ((std::vector<int>{1, 2, 11, 6, 5}), ids_of(dec("DER", "SubjectPublicKeyInfo")));
}

// ---- published public keys ----------------------------------------------------------

struct spki_file {
    const char *file;
    const char *type;  // the decoder's key type
    std::function<EVP_PKEY *(VNR_LIB_CTX *, const nlohmann::json &group)> build;
};

EVP_PKEY *rsa_public(VNR_LIB_CTX *libctx, const char *type, const nlohmann::json &pub) {
    return from_params(libctx, type, EVP_PKEY_PUBLIC_KEY, [&](VNR_PARAM_BLD *b, std::vector<BIGNUM *> &bns) {
        push_bn(b, bns, "n", hex_of(pub["modulus"]));
        push_bn(b, bns, "e", hex_of(pub["publicExponent"]));
    });
}

const char *curve_name(const std::string &wycheproof) {
    if (wycheproof == "secp256r1") return "prime256v1";
    if (wycheproof == "secp224r1") return "secp224r1";
    if (wycheproof == "secp384r1") return "secp384r1";
    if (wycheproof == "secp521r1") return "secp521r1";
    if (wycheproof == "secp256k1") return "secp256k1";
    if (wycheproof == "brainpoolP256r1") return "brainpoolP256r1";
    return "";
}

EVP_PKEY *ec_public(VNR_LIB_CTX *libctx, const nlohmann::json &g) {
    const nlohmann::json &pub = g["publicKey"];
    const std::string curve = curve_name(pub["curve"].get<std::string>());
    const bytes_t point = from_hex(hex_of(pub["uncompressed"]));
    return from_params(libctx, "EC", EVP_PKEY_PUBLIC_KEY, [&](VNR_PARAM_BLD *b, std::vector<BIGNUM *> &) {
        VNR_PARAM_BLD_push_utf8_string(b, "group", curve.c_str(), 0);
        VNR_PARAM_BLD_push_octet_string(b, "pub", point.data(), point.size());
    });
}

EVP_PKEY *dsa_public(VNR_LIB_CTX *libctx, const nlohmann::json &g) {
    const nlohmann::json &pub = g["publicKey"];
    return from_params(libctx, "DSA", EVP_PKEY_PUBLIC_KEY, [&](VNR_PARAM_BLD *b, std::vector<BIGNUM *> &bns) {
        push_bn(b, bns, "p", hex_of(pub["p"]));
        push_bn(b, bns, "q", hex_of(pub["q"]));
        push_bn(b, bns, "g", hex_of(pub["g"]));
        push_bn(b, bns, "pub", hex_of(pub["y"]));
    });
}

EVP_PKEY *raw_public(VNR_LIB_CTX *libctx, const char *type, const bytes_t &pk) {
    return from_params(libctx, type, EVP_PKEY_PUBLIC_KEY, [&](VNR_PARAM_BLD *b, std::vector<BIGNUM *> &) {
        VNR_PARAM_BLD_push_octet_string(b, "pub", pk.data(), pk.size());
    });
}

bool has_pss_oid(const bytes_t &der) {
    const bytes_t oid = from_hex("06092a864886f70d01010a");
    return std::search(der.begin(), der.end(), oid.begin(), oid.end()) != der.end();
}

TEST_F(Der2keyTest, WycheproofPublicKeysDecodeToTheKeysOfTheirComponents) {
    const auto rsa = [](VNR_LIB_CTX *l, const nlohmann::json &g) {
        const bool pss = has_pss_oid(from_hex(hex_of(g["publicKeyDer"])));
        return rsa_public(l, pss ? "RSA-PSS" : "RSA", g["publicKey"]);
    };
    const auto ed = [](const char *type) {
        return [type](VNR_LIB_CTX *l, const nlohmann::json &g) {
            return raw_public(l, type, from_hex(hex_of(g["publicKey"]["pk"])));
        };
    };
    const std::vector<spki_file> files = {
        {"wycheproof/rsa_signature_2048_sha256_test.json", "RSA", rsa},
        {"wycheproof/rsa_signature_3072_sha256_test.json", "RSA", rsa},
        {"wycheproof/rsa_signature_2048_sha3_256_test.json", "RSA", rsa},
        {"wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json", "RSA", rsa},
        {"wycheproof/rsa_pss_2048_sha256_mgf1_0_test.json", "RSA", rsa},
        {"wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json", "RSA-PSS", rsa},
        {"wycheproof/rsa_pss_2048_sha512_mgf1sha256_32_params_test.json", "RSA-PSS", rsa},
        {"wycheproof/rsa_pss_3072_sha256_mgf1_32_test.json", "RSA", rsa},
        {"wycheproof/ecdsa_secp256r1_sha256_test.json", "EC", ec_public},
        {"wycheproof/ecdsa_secp224r1_sha224_test.json", "EC", ec_public},
        {"wycheproof/ecdsa_secp384r1_sha384_test.json", "EC", ec_public},
        {"wycheproof/ecdsa_secp521r1_sha512_test.json", "EC", ec_public},
        {"wycheproof/ecdsa_secp256k1_sha256_test.json", "EC", ec_public},
        {"wycheproof/ecdsa_brainpoolP256r1_sha256_test.json", "EC", ec_public},
        {"wycheproof/dsa_2048_224_sha224_test.json", "DSA", dsa_public},
        {"wycheproof/dsa_3072_256_sha256_test.json", "DSA", dsa_public},
        {"wycheproof/ed25519_test.json", "ED25519", ed("ED25519")},
        {"wycheproof/ed448_test.json", "ED448", ed("ED448")},
    };
    for (const spki_file &f : files) {
        std::ifstream in(vectors::path(f.file));
        ASSERT_TRUE(in) << f.file;
        const nlohmann::json j = nlohmann::json::parse(in);
        int groups = 0;
        for (const nlohmann::json &g : j["testGroups"]) {
            const std::string where = std::string(f.file) + " group " + std::to_string(++groups);
            const bytes_t der = from_hex(hex_of(g["publicKeyDer"]));
            EVP_PKEY *want = f.build(libctx, g);
            ASSERT_NE(nullptr, want) << where;
            d2k::outcome o;
            decode(o, f.type, "SubjectPublicKeyInfo", der);
            expect_key(o, f.type, where);
            EXPECT_EQ(1, EVP_PKEY_eq(o.pkey, want)) << where;
            // The same bytes through the public-key only selection.
            d2k::outcome pub;
            decode(pub, f.type, "SubjectPublicKeyInfo", der, EVP_PKEY_PUBLIC_KEY);
            expect_key(pub, f.type, where);
            // RSA and RSA-PSS refuse each other's keys without a word.
            if (std::string(f.type).rfind("RSA", 0) == 0) {
                d2k::outcome other;
                decode(other, std::string(f.type) == "RSA" ? "RSA-PSS" : "RSA", "SubjectPublicKeyInfo", der);
                expect_silent(other, where + " (the other RSA type)");
            }
            EVP_PKEY_free(want);
        }
        EXPECT_GT(groups, 0) << f.file;
    }
}

// A SubjectPublicKeyInfo of another algorithm is not for the decoder: result
// 1 and no object.  The typed readers' errors stay on the queue (the chain
// picks the one key type's decoder by the SubjectPublicKeyInfo decoder's
// data type, and its marks discard them when another decoder succeeds).
TEST_F(Der2keyTest, ASubjectPublicKeyInfoOfAnotherKeyTypeIsNoObject) {
    std::ifstream in(vectors::path("wycheproof/ecdsa_secp256r1_sha256_test.json"));
    const bytes_t ec = from_hex(hex_of(nlohmann::json::parse(in)["testGroups"][0]["publicKeyDer"]));
    for (const char *other : {"RSA", "RSA-PSS", "DSA", "DH", "DHX", "ED25519", "X448", "SLH-DSA-SHA2-128s"}) {
        d2k::outcome o;
        decode(o, other, "SubjectPublicKeyInfo", ec);
        EXPECT_EQ(1, o.ret) << other;
        EXPECT_EQ(0, o.calls) << other;
        ERR_clear_queue();
    }
}

// ---- published private keys ---------------------------------------------------------

TEST_F(Der2keyTest, WycheproofRsaPrivateKeysDecodeToTheirComponents) {
    for (const char *file : {"wycheproof/rsa_oaep_2048_sha1_mgf1sha1_test.json",
                             "wycheproof/rsa_oaep_3072_sha256_mgf1sha256_test.json",
                             "wycheproof/rsa_pkcs1_2048_test.json",
                             "wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json"}) {
        std::ifstream in(vectors::path(file));
        ASSERT_TRUE(in) << file;
        const nlohmann::json j = nlohmann::json::parse(in);
        for (const nlohmann::json &g : j["testGroups"]) {
            const nlohmann::json &priv = g["privateKey"];
            const bytes_t der = from_hex(hex_of(g["privateKeyPkcs8"]));
            EVP_PKEY *want = rsa_public(libctx, "RSA", priv);
            ASSERT_NE(nullptr, want) << file;
            d2k::outcome o;
            decode(o, "RSA", "PrivateKeyInfo", der);
            expect_key(o, "RSA", file);
            EXPECT_EQ(1, EVP_PKEY_eq(o.pkey, want)) << file;
            BIGNUM *d = nullptr;
            ASSERT_EQ(1, EVP_PKEY_get_bn_param(o.pkey, "d", &d)) << file;
            BIGNUM *d_want = bn_hex(hex_of(priv["privateExponent"]));
            EXPECT_EQ(0, BN_cmp(d, d_want)) << file;
            BN_free(d);
            BN_free(d_want);
            EVP_PKEY_free(want);
            // Another key type's decoder refuses it silently.
            for (const char *other : {"RSA-PSS", "EC", "DSA", "ED25519", "X448", "DH", "SLH-DSA-SHA2-128s"}) {
                d2k::outcome no;
                decode(no, other, "PrivateKeyInfo", der);
                expect_silent(no, std::string(file) + " to " + other);
            }
        }
    }
}

// The ECDH and XDH files: a key the decoders refuse is one the file marks
// invalid, and the keys they read agree on the file's shared secret.
bytes_t derive(VNR_LIB_CTX *libctx, EVP_PKEY *priv, EVP_PKEY *peer) {
    bytes_t out;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, priv, nullptr);
    size_t n = 0;
    if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
        EVP_PKEY_derive(ctx, nullptr, &n) == 1) {
        out.resize(n);
        if (EVP_PKEY_derive(ctx, out.data(), &n) != 1) out.clear();
        out.resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_queue();
    return out;
}

TEST_F(Der2keyTest, XdhAsnFilesRefuseOnlyInvalidKeysAndAgreeOnTheSecret) {
    for (const auto &row : {std::pair<const char *, const char *>{"wycheproof/x25519_asn_test.json", "X25519"},
                            {"wycheproof/x448_asn_test.json", "X448"}}) {
        // Plain names, not a structured binding: the lambda below takes them.
        const char *const file = row.first;
        const char *const type = row.second;
        int agreed = 0, refused = 0;
        vectors::run_wycheproof(file, {}, [&](const vectors::wycheproof_case &c) {
            d2k::outcome priv, pub;
            decode(priv, type, "PrivateKeyInfo", c.bytes("private"));
            ERR_clear_queue();
            decode(pub, type, "SubjectPublicKeyInfo", c.bytes("public"));
            ERR_clear_queue();
            if (priv.pkey == nullptr || pub.pkey == nullptr) {
                ++refused;
                EXPECT_NE(vectors::expected::valid, c.result()) << c.where() << " refused";
                return;
            }
            const bytes_t shared = derive(libctx, priv.pkey, pub.pkey);
            if (c.result() != vectors::expected::invalid) {
                EXPECT_EQ(c.bytes("shared"), shared) << c.where();
                ++agreed;
            }
        });
        EXPECT_GT(agreed, 400) << file;
        EXPECT_GT(refused, 0) << file;
    }
}

TEST_F(Der2keyTest, EcdhSecp256r1RefusesOnlyInvalidPublicKeysAndAgreesOnTheSecret) {
    int agreed = 0, refused = 0;
    vectors::run_wycheproof("wycheproof/ecdh_secp256r1_test.json", {}, [&](const vectors::wycheproof_case &c) {
        d2k::outcome pub;
        decode(pub, "EC", "SubjectPublicKeyInfo", c.bytes("public"));
        ERR_clear_queue();
        if (pub.pkey == nullptr) {
            ++refused;
            EXPECT_NE(vectors::expected::valid, c.result()) << c.where() << " refused";
            return;
        }
        const std::string priv_hex = c.test()["private"].get<std::string>();
        EVP_PKEY *priv = from_params(libctx, "EC", EVP_PKEY_KEYPAIR, [&](VNR_PARAM_BLD *b, std::vector<BIGNUM *> &bns) {
            VNR_PARAM_BLD_push_utf8_string(b, "group", "prime256v1", 0);
            push_bn(b, bns, "priv", priv_hex);
        });
        if (priv == nullptr) {
            ERR_clear_queue();
            return;  // a private scalar out of range
        }
        const bytes_t shared = derive(libctx, priv, pub.pkey);
        if (c.result() == vectors::expected::valid) {
            EXPECT_EQ(c.bytes("shared"), shared) << c.where();
            ++agreed;
        }
        EVP_PKEY_free(priv);
    });
    EXPECT_GT(agreed, 50);
    EXPECT_GT(refused, 0);
}

TEST_F(Der2keyTest, Rfc8410KeysDecode) {
    // Section 10.3's private key and its public key of section 10.1.
    d2k::outcome priv, pub, ber, attr;
    decode(priv, "ED25519", "PrivateKeyInfo", pem_file("rfc8410/ed25519_private_10.3.pem"));
    expect_key(priv, "ED25519", "10.3");
    decode(pub, "ED25519", "SubjectPublicKeyInfo", pem_file("rfc8410/ed25519_public_10.1.pem"));
    expect_key(pub, "ED25519", "10.1");
    EXPECT_EQ(1, EVP_PKEY_eq(priv.pkey, pub.pkey));
    // The same private key with an attribute and the public key (OneAsymmetricKey, RFC 5958).
    decode(attr, "ED25519", "PrivateKeyInfo", pem_file("rfc8410/ed25519_private_with_attribute_and_public_10.3.pem"));
    expect_key(attr, "ED25519", "10.3 with attribute");
    // An X25519 or Ed448 decoder refuses the Ed25519 key silently.
    for (const char *other : {"X25519", "ED448"}) {
        d2k::outcome no;
        decode(no, other, "PrivateKeyInfo", pem_file("rfc8410/ed25519_private_10.3.pem"));
        expect_silent(no, other);
    }
}

TEST_F(Der2keyTest, LampsSlhDsaExampleKeysDecodeToOneKeyPair) {
    const bytes_t priv_der = pem_file("lamps/slh-dsa/id-slh-dsa-sha2-128s.priv");
    const bytes_t pub_der = pem_file("lamps/slh-dsa/id-slh-dsa-sha2-128s.pub");
    d2k::outcome priv, pub;
    decode(priv, "SLH-DSA-SHA2-128s", "PrivateKeyInfo", priv_der);
    expect_key(priv, "SLH-DSA-SHA2-128s", "private");
    decode(pub, "SLH-DSA-SHA2-128s", "SubjectPublicKeyInfo", pub_der);
    expect_key(pub, "SLH-DSA-SHA2-128s", "public");
    EXPECT_EQ(1, EVP_PKEY_eq(priv.pkey, pub.pkey));
    // Another parameter set's private-key decoder refuses it silently.
    d2k::outcome other_priv;
    decode(other_priv, "SLH-DSA-SHA2-128f", "PrivateKeyInfo", priv_der);
    expect_silent(other_priv, "128f private");

    // The public key one byte longer (a trailing byte inside the outer
    // SEQUENCE).
    bytes_t longer = pub_der;
    longer[1] += 1;
    longer.push_back(0);
    // The private key with a NULL parameter in its algorithm identifier:
    // 30 L 02 01 00 30 0b 06 09 <oid> 04 ...; the identifier grows by 05 00.
    ASSERT_EQ(0x30, priv_der[0]);
    const size_t hdr = priv_der[1] & 0x80 ? 2 + (priv_der[1] & 0x7f) : 2;
    bytes_t body(priv_der.begin() + long(hdr), priv_der.end());
    ASSERT_EQ(from_hex("020100300b0609"), bytes_t(body.begin(), body.begin() + 7));
    body[4] = 0x0d;
    body.insert(body.begin() + 16, {0x05, 0x00});
    const bytes_t with_null = der_tlv(0x30, body);
    struct refusal {
        const char *what, *type, *structure;
        const bytes_t *in;
        int reason;
    };
    const refusal cases[] = {
        {"another set's public key", "SLH-DSA-SHA2-128f", "SubjectPublicKeyInfo", &pub_der, PROV_R_BAD_ENCODING},
        {"2n + 19 bytes", "SLH-DSA-SHA2-128s", "SubjectPublicKeyInfo", &longer, PROV_R_BAD_ENCODING},
        {"NULL parameter", "SLH-DSA-SHA2-128s", "PrivateKeyInfo", &with_null, PROV_R_UNEXPECTED_KEY_PARAMETERS},
    };
    for (const refusal &c : cases) {
        d2k::outcome o;
        decode(o, c.type, c.structure, *c.in);
        EXPECT_EQ(1, o.ret) << c.what;
        EXPECT_EQ(0, o.calls) << c.what;
        EXPECT_EQ(c.reason, vnr_err_code_reason(ERR_peek_newest_code())) << c.what;
        ERR_clear_queue();
    }
}

// ---- Botan's key files --------------------------------------------------------------

TEST_F(Der2keyTest, BotanKeyEncodingAndKeyAndParameterCombinations) {
    vectors::run_botan("botan/pubkey/key_encoding.vec", {{{"Key"}}}, [&](const vectors::botan_record &r) {
        d2k::outcome o;
        decode(o, "EC", "PrivateKeyInfo", r.bytes("Key"));
        expect_key(o, "EC", r.where());
        if (o.pkey != nullptr) {
            EXPECT_EQ(521, EVP_PKEY_get_bits(o.pkey)) << r.where();
        }
    });
    // An ECPrivateKey with or without its group, in a PrivateKeyInfo whose
    // identifier names a group or none: the key decodes exactly when the
    // file says valid.
    vectors::run_botan("botan/pubkey/ecc-key-and-param.vec",
                       {{{"key"}, {"param", vectors::kind::text}, {"valid", vectors::kind::text}}},
                       [&](const vectors::botan_record &r) {
                           bytes_t alg = der_tlv(0x06, from_hex("2a8648ce3d0201"));
                           const std::string param = r.text("param");
                           if (!param.empty()) {
                               ASN1_OBJECT *obj = OBJ_txt2obj(param.c_str(), 1);
                               ASSERT_NE(nullptr, obj);
                               const bytes_t oid = der(obj, i2d_ASN1_OBJECT);
                               ASN1_OBJECT_free(obj);
                               alg.insert(alg.end(), oid.begin(), oid.end());
                           }
                           bytes_t body = from_hex("020100");
                           const bytes_t a = der_tlv(0x30, alg), k = der_tlv(0x04, r.bytes("key"));
                           body.insert(body.end(), a.begin(), a.end());
                           body.insert(body.end(), k.begin(), k.end());
                           d2k::outcome o;
                           decode(o, "EC", "PrivateKeyInfo", der_tlv(0x30, body));
                           ERR_clear_queue();
                           const bool valid = r.text("valid").rfind("true", 0) == 0;
                           if (r.number() == 1) {
                               // The group only inside the ECPrivateKey: the EC family's
                               // PKCS#8 reader takes the group from the identifier
                               // (RFC 5480 section 2.1.1 makes it mandatory) and refuses.
                               EXPECT_EQ(nullptr, o.pkey) << r.where();
                           } else if (r.number() == 4) {
                               // P-384 in the identifier, P-256 in the key: the key
                               // is read on the ECPrivateKey's own group.
                               ASSERT_NE(nullptr, o.pkey) << r.where();
                               EXPECT_EQ(256, EVP_PKEY_get_bits(o.pkey)) << r.where();
                           } else {
                               EXPECT_EQ(valid, o.pkey != nullptr) << r.where();
                           }
                       });
}

int from_explicit(const EVP_PKEY *pk) {
    int v = -1;
    return EVP_PKEY_get_int_param(pk, "decoded-from-explicit", &v) == 1 ? v : -1;
}

TEST_F(Der2keyTest, BotanExplicitCurvesDecodeMarkedAsDecodedFromExplicit) {
    vectors::run_botan("botan/pubkey/ecdsa_explicit.vec", {{{"Key"}}}, [&](const vectors::botan_record &r) {
        d2k::outcome o;
        decode(o, "EC", "PrivateKeyInfo", r.bytes("Key"));
        ASSERT_NE(nullptr, o.pkey) << r.where();
        EXPECT_EQ(1, o.ret) << r.where();
        EXPECT_EQ(1, from_explicit(o.pkey)) << r.where();
    });
    // A refused curve is one the file marks invalid.  The EC family's
    // reader checks the prime, a, b and the base point of an explicit curve
    // but not its order or cofactor: those invalid curves still decode.
    int refused = 0;
    vectors::run_botan("botan/pubkey/ecc_explicit_curve.vec", {{{"Pubkey"}, {"Result", vectors::kind::text}}},
                       [&](const vectors::botan_record &r) {
                           d2k::outcome o;
                           decode(o, "EC", "SubjectPublicKeyInfo", r.bytes("Pubkey"));
                           ERR_clear_queue();
                           if (r.text("Result") == "OK") {
                               ASSERT_NE(nullptr, o.pkey) << r.where();
                               EXPECT_EQ(1, from_explicit(o.pkey)) << r.where();
                           } else if (o.pkey == nullptr) {
                               ++refused;
                           }
                       });
    EXPECT_GT(refused, 0);
}

// ---- SM2 and EC -----------------------------------------------------------------------

// An EC key of the curve nid as a PrivateKeyInfo (RFC 5915 inside RFC 5208,
// the curve in the identifier) and as a SubjectPublicKeyInfo.
struct ec_ders {
    bytes_t p8, spki, ts;
};

ec_ders ec_key_ders(int curve_nid, const char *curve_oid_hex) {
    EC_KEY *k = EC_KEY_new_by_curve_name(curve_nid);
    ec_ders out;
    if (k != nullptr && EC_KEY_generate_key(k) == 1) {
        bytes_t alg = der_tlv(0x06, from_hex("2a8648ce3d0201"));
        const bytes_t curve = from_hex(curve_oid_hex);
        alg.insert(alg.end(), curve.begin(), curve.end());
        bytes_t body = from_hex("020100");
        const bytes_t a = der_tlv(0x30, alg), key = der_tlv(0x04, der(k, i2d_ECPrivateKey));
        body.insert(body.end(), a.begin(), a.end());
        body.insert(body.end(), key.begin(), key.end());
        out.p8 = der_tlv(0x30, body);
        out.spki = der(k, i2d_EC_PUBKEY);
        out.ts = der(k, i2d_ECPrivateKey);
    }
    EC_KEY_free(k);
    return out;
}

TEST_F(Der2keyTest, Sm2KeysAreSm2ThroughTheEcAndSm2DecodersAndOtherCurvesNotSm2) {
    const ec_ders sm2 = ec_key_ders(1172, "06082a811ccf5501822d");
    const ec_ders p256 = ec_key_ders(415, "06082a8648ce3d030107");
    ASSERT_FALSE(sm2.p8.empty());
    ASSERT_FALSE(sm2.spki.empty());
    ASSERT_FALSE(p256.p8.empty());
    for (const char *type : {"EC", "SM2"}) {
        d2k::outcome a, b;
        decode(a, type, "PrivateKeyInfo", sm2.p8);
        expect_key(a, "SM2", std::string(type) + " PrivateKeyInfo");
        decode(b, type, "SubjectPublicKeyInfo", sm2.spki);
        expect_key(b, "SM2", std::string(type) + " SubjectPublicKeyInfo");
        d2k::outcome t;
        decode(t, type, "type-specific", sm2.ts);
        expect_key(t, "SM2", std::string(type) + " type-specific");
        if (a.pkey && b.pkey) {
            EXPECT_EQ(1, EVP_PKEY_eq(a.pkey, b.pkey)) << type;
        }
    }
    d2k::outcome c, d, e;
    decode(c, "SM2", "PrivateKeyInfo", p256.p8);
    expect_silent(c, "P-256 to SM2 PrivateKeyInfo");
    decode(d, "SM2", "SubjectPublicKeyInfo", p256.spki);
    expect_silent(d, "P-256 to SM2 SubjectPublicKeyInfo");
    decode(e, "EC", "PrivateKeyInfo", p256.p8);
    expect_key(e, "EC", "P-256");
    d2k::outcome f;
    decode(f, "SM2", "type-specific", p256.ts);
    expect_silent(f, "P-256 to SM2 type-specific");
}

// The curves an id-ecPublicKey PrivateKeyInfo names, in its algorithm and
// in its ECPrivateKey's [0]: the SM2 decoder answers as the EC decoder does
// for every key that comes out in the SM2 range (either naming SM2 marks
// it so; the inner one decides the curve, so an SM2 algorithm over a P-256
// key loads nowhere), and refuses the others silently, also when it can
// tell from the identifiers alone.
TEST_F(Der2keyTest, PrivateKeyInfoCurveIsTheEcPrivateKeysElseTheAlgorithms) {
    const char *kSm2Oid = "06082a811ccf5501822d", *kP256Oid = "06082a8648ce3d030107";
    // The ECPrivateKey of a fresh key of the curve, with or without [0].
    auto ts_of = [](int nid, bool with_params) {
        EC_KEY *k = EC_KEY_new_by_curve_name(nid);
        bytes_t out;
        if (k != nullptr && EC_KEY_generate_key(k) == 1) {
            if (!with_params) EC_KEY_set_enc_flags(k, EC_PKEY_NO_PARAMETERS);
            out = der(k, i2d_ECPrivateKey);
        }
        EC_KEY_free(k);
        return out;
    };
    auto p8_of = [](const char *alg_curve_hex, const bytes_t &ts) {
        bytes_t alg = der_tlv(0x06, from_hex("2a8648ce3d0201"));
        const bytes_t curve = from_hex(alg_curve_hex);
        alg.insert(alg.end(), curve.begin(), curve.end());
        bytes_t body = from_hex("020100");
        const bytes_t a = der_tlv(0x30, alg), key = der_tlv(0x04, ts);
        body.insert(body.end(), a.begin(), a.end());
        body.insert(body.end(), key.begin(), key.end());
        return der_tlv(0x30, body);
    };
    const bytes_t sm2_bare = ts_of(1172, false), sm2_named = ts_of(1172, true);
    const bytes_t p256_bare = ts_of(415, false), p256_named = ts_of(415, true);
    ASSERT_FALSE(sm2_bare.empty());
    ASSERT_FALSE(p256_bare.empty());
    struct {
        const char *what;
        bytes_t p8;
        bool sm2, loads;
    } cases[] = {
        {"SM2 algorithm, no [0]", p8_of(kSm2Oid, sm2_bare), true, true},
        {"SM2 algorithm, SM2 [0]", p8_of(kSm2Oid, sm2_named), true, true},
        {"P-256 algorithm, SM2 [0]", p8_of(kP256Oid, sm2_named), true, true},
        {"SM2 algorithm, P-256 [0]", p8_of(kSm2Oid, p256_named), true, false},
        {"P-256 algorithm, no [0]", p8_of(kP256Oid, p256_bare), false, true},
        {"P-256 algorithm, P-256 [0]", p8_of(kP256Oid, p256_named), false, true},
    };
    for (const auto &c : cases) {
        for (const char *decoder : {"EC", "SM2"}) {
            const std::string where = std::string(c.what) + " through " + decoder;
            d2k::outcome o;
            decode(o, decoder, "PrivateKeyInfo", c.p8);
            if (!c.sm2 && std::strcmp(decoder, "SM2") == 0) {
                expect_silent(o, where);
            } else if (c.loads) {
                expect_key(o, c.sm2 ? "SM2" : "EC", where);
            } else {
                EXPECT_EQ(1, o.calls) << where;
                EXPECT_EQ("SM2", o.data_type) << where;
                EXPECT_EQ(nullptr, o.pkey) << where;
                ERR_clear_queue();
            }
        }
    }
}

// A type-specific EC decoder asked for a private key and handed another
// structure (the walk offers every DER reader a PrivateKeyInfo) refuses it
// silently, from its headers when the second element is no OCTET STRING;
// the ECPrivateKey itself still decodes.
TEST_F(Der2keyTest, TypeSpecificEcDecodersRefuseAPrivateKeyInfoSilently) {
    const ec_ders p256 = ec_key_ders(415, "06082a8648ce3d030107");
    ASSERT_FALSE(p256.p8.empty());
    for (const char *type : {"EC", "SM2"}) {
        d2k::outcome o;
        decode(o, type, "type-specific", p256.p8, EVP_PKEY_KEYPAIR);
        expect_silent(o, std::string(type) + ": PrivateKeyInfo to type-specific");
    }
    d2k::outcome k;
    decode(k, "EC", "type-specific", p256.ts, EVP_PKEY_KEYPAIR);
    expect_key(k, "EC", "the ECPrivateKey itself");
}

// ---- selection ------------------------------------------------------------------------

TEST_F(Der2keyTest, DoesSelectionTakesTheFirstLevelTheSelectionTouches) {
    struct sel_case {
        const char *type, *structure;
        int selection, want;
    };
    const sel_case cases[] = {
        // PrivateKeyInfo (mask 0x01)
        {"RSA", "PrivateKeyInfo", 0, 1},          {"RSA", "PrivateKeyInfo", 0x01, 1},
        {"RSA", "PrivateKeyInfo", 0x02, 0},       {"RSA", "PrivateKeyInfo", 0x03, 1},
        {"RSA", "PrivateKeyInfo", 0x06, 0},       {"RSA", "PrivateKeyInfo", 0x84, 0},
        // SubjectPublicKeyInfo (0x02)
        {"EC", "SubjectPublicKeyInfo", 0x01, 0},  {"EC", "SubjectPublicKeyInfo", 0x02, 1},
        {"EC", "SubjectPublicKeyInfo", 0x06, 1},  {"EC", "SubjectPublicKeyInfo", 0x03, 0},
        // DSA's own structure (0x87), EC's (0x85), DH's (0x84), RSA's (0x03)
        {"DSA", "type-specific", 0x80, 1},        {"DSA", "dsa", 0x01, 1},
        {"EC", "ec", 0x02, 0},                    {"EC", "type-specific", 0x04, 1},
        {"DH", "dh", 0x04, 1},                    {"DH", "type-specific", 0x02, 0},
        {"DHX", "dhx", 0x80, 1},                  {"RSA", "rsa", 0x04, 0},
        {"RSA", "type-specific", 0x02, 1},
        // a selection of none of the levels
        {"DSA", "type-specific", 0x100, 0},       {"RSA", "PrivateKeyInfo", 0x40, 0},
    };
    for (const sel_case &c : cases) {
        auto does = d2k::fn_of<vnr::func::DECODER_DOES_SELECTION::pointer>(dec(c.type, c.structure),
                                                                           VNR_FUNC_DECODER_DOES_SELECTION);
        ASSERT_NE(nullptr, does) << c.type << " " << c.structure;
        EXPECT_EQ(c.want, does(VNR_PROVIDER_get_ctx(prov), c.selection))
            << c.type << " " << c.structure << " " << c.selection;
    }
}

// A DSA key's three type-specific structures, from Wycheproof's first DSA key.
struct dsa_ders {
    bytes_t params, pub;
};

dsa_ders dsa_structures() {
    std::ifstream in(vectors::path("wycheproof/dsa_2048_224_sha224_test.json"));
    const nlohmann::json g = nlohmann::json::parse(in)["testGroups"][0]["publicKey"];
    DSA *dsa = DSA_new();
    DSA_set0_pqg(dsa, bn_hex(hex_of(g["p"])), bn_hex(hex_of(g["q"])), bn_hex(hex_of(g["g"])));
    DSA_set0_key(dsa, bn_hex(hex_of(g["y"])), nullptr);
    dsa_ders out{der(dsa, i2d_DSAparams), der(dsa, i2d_DSAPublicKey)};
    DSA_free(dsa);
    return out;
}

TEST_F(Der2keyTest, SelectionOrderIsPrivatePublicParameters) {
    const dsa_ders d = dsa_structures();
    ASSERT_FALSE(d.params.empty());
    ASSERT_FALSE(d.pub.empty());
    // Selection 0: the private and public attempts fail on parameters, the
    // parameters attempt reads them, and the failed attempts' errors go.
    d2k::outcome params;
    decode(params, "DSA", "type-specific", d.params);
    expect_key(params, "DSA", "parameters, selection 0");
    // The public-key structure with selection 0: read by the public attempt.
    d2k::outcome pub;
    decode(pub, "DSA", "dsa", d.pub);
    expect_key(pub, "DSA", "public key, selection 0");
    // Selection 0x03: only the private attempt runs; nothing, result 1,
    // and the private attempt's errors stay.
    d2k::outcome priv_only;
    decode(priv_only, "DSA", "type-specific", d.pub, 0x03);
    EXPECT_EQ(1, priv_only.ret);
    EXPECT_EQ(0, priv_only.calls);
    EXPECT_NE(0u, ERR_peek_newest_code());
    ERR_clear_queue();
    // Selection 0x04 on the parameters: read.
    d2k::outcome sel_params;
    decode(sel_params, "DSA", "type-specific", d.params, 0x04);
    expect_key(sel_params, "DSA", "parameters, selection 0x04");
    // A selection outside the mask: refused with an error, nothing read.
    d2k::outcome wrong;
    decode(wrong, "RSA", "PrivateKeyInfo", d.pub, 0x02);
    EXPECT_EQ(0, wrong.ret);
    EXPECT_EQ(0, wrong.calls);
    EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT, vnr_err_code_reason(ERR_peek_newest_code()));
    ERR_clear_queue();
}

// ---- the finite-field families through every structure ------------------------------

// The DER INTEGER of a non-negative number.
bytes_t der_integer(const BIGNUM *bn) {
    bytes_t v(size_t(BN_num_bytes(bn)));
    BN_bn2bin(bn, v.data());
    if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0);
    return der_tlv(0x02, v);
}

bytes_t cat(std::initializer_list<bytes_t> parts) {
    bytes_t out;
    for (const bytes_t &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A PrivateKeyInfo and a SubjectPublicKeyInfo of one key x over the
// parameters params (their DER) of the algorithm oid: the private key an
// INTEGER, the public key g^x mod p an INTEGER in the bit string.
struct ff_ders {
    bytes_t p8, spki;
};

ff_ders ff_key_ders(const bytes_t &oid, const bytes_t &params, const BIGNUM *p, const BIGNUM *g, const BIGNUM *q) {
    BN_CTX *bctx = BN_CTX_new();
    BIGNUM *x = BN_new(), *y = BN_new();
    BN_rand_range(x, q);
    BN_mod_exp(y, g, x, p, bctx);
    const bytes_t alg = der_tlv(0x30, cat({oid, params}));
    ff_ders out{der_tlv(0x30, cat({from_hex("020100"), alg, der_tlv(0x04, der_integer(x))})),
                der_tlv(0x30, cat({alg, der_tlv(0x03, cat({bytes_t{0}, der_integer(y)}))}))};
    BN_free(x);
    BN_free(y);
    BN_CTX_free(bctx);
    return out;
}

TEST_F(Der2keyTest, FiniteFieldKeysDecodeThroughEveryStructure) {
    // RFC 5114's 2048-bit group with a 256-bit subgroup, as PKCS#3 DH
    // parameters and as X9.42 domain parameters; Wycheproof's DSA group.
    DH *dh = DH_get_2048_256();
    ASSERT_NE(nullptr, dh);
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DH_get0_pqg(dh, &p, &q, &g);
    const bytes_t dh_params = der(dh, i2d_DHparams), dhx_params = der(dh, i2d_DHxparams);
    const dsa_ders dsa = dsa_structures();
    DSA *dsa_key = nullptr;
    {
        const unsigned char *in = dsa.params.data();
        dsa_key = d2i_DSAparams(nullptr, &in, long(dsa.params.size()));
    }
    ASSERT_NE(nullptr, dsa_key);
    const BIGNUM *dp = nullptr, *dq = nullptr, *dg = nullptr;
    DSA_get0_pqg(dsa_key, &dp, &dq, &dg);
    struct ff_case {
        const char *type, *own;
        ff_ders key;
        const bytes_t *params;
    };
    const ff_case cases[] = {
        {"DH", "dh", ff_key_ders(from_hex("06092a864886f70d010301"), dh_params, p, g, q), &dh_params},
        {"DHX", "dhx", ff_key_ders(from_hex("06072a8648ce3e0201"), dhx_params, p, g, q), &dhx_params},
        {"DSA", "dsa", ff_key_ders(from_hex("06072a8648ce380401"), dsa.params, dp, dg, dq), &dsa.params},
    };
    for (const ff_case &c : cases) {
        d2k::outcome priv, pub, params, own;
        decode(priv, c.type, "PrivateKeyInfo", c.key.p8);
        expect_key(priv, c.type, std::string(c.type) + " PrivateKeyInfo");
        decode(pub, c.type, "SubjectPublicKeyInfo", c.key.spki);
        expect_key(pub, c.type, std::string(c.type) + " SubjectPublicKeyInfo");
        EXPECT_EQ(1, EVP_PKEY_eq(priv.pkey, pub.pkey)) << c.type;
        decode(params, c.type, "type-specific", *c.params);
        expect_key(params, c.type, std::string(c.type) + " parameters");
        decode(own, c.type, c.own, *c.params);
        expect_key(own, c.type, std::string(c.type) + " " + c.own);
        EXPECT_EQ(1, EVP_PKEY_parameters_eq(params.pkey, pub.pkey)) << c.type;
        // The other two families refuse the private key silently.
        for (const char *other : {"DH", "DHX", "DSA"}) {
            if (std::string(other) == c.type) continue;
            d2k::outcome no;
            decode(no, other, "PrivateKeyInfo", c.key.p8);
            expect_silent(no, std::string(c.type) + " to " + other);
        }
    }
    DSA_free(dsa_key);
    DH_free(dh);
}

// ---- the RSA check, the callback's answer, export, properties ------------------------

bytes_t rsa_private_der(bool long_d) {
    // A small key made of fixed numbers (the decoder does not check them
    // beyond the sizes): n of 64 bits, d one byte longer than n when long_d.
    RSA *rsa = RSA_new();
    BIGNUM *n = bn_hex("C5A1B2C3D4E5F607"), *e = bn_hex("10001");
    BIGNUM *d = bn_hex(long_d ? "01C5A1B2C3D4E5F607" : "3A5B6C7D8E9F0A1");
    RSA_set0_key(rsa, n, e, d);
    RSA_set0_factors(rsa, bn_hex("E1234567"), bn_hex("D7654321"));
    RSA_set0_crt_params(rsa, bn_hex("1234567"), bn_hex("7654321"), bn_hex("1111111"));
    bytes_t out = der(rsa, i2d_RSAPrivateKey);
    RSA_free(rsa);
    return out;
}

TEST_F(Der2keyTest, RsaKeyWithPrivateExponentLongerThanTheModulusIsRefused) {
    d2k::outcome ok, too_long;
    decode(ok, "RSA", "type-specific", rsa_private_der(false));
    expect_key(ok, "RSA", "sane");
    decode(too_long, "RSA", "rsa", rsa_private_der(true));
    expect_silent(too_long, "d longer than n");
}

TEST_F(Der2keyTest, TheCallbacksAnswerIsTheResultAndAnUntakenKeyIsFreed) {
    d2k::outcome no;
    decode(no, "RSA", "type-specific", rsa_private_der(false), 0, /*load=*/false, /*answer=*/0);
    EXPECT_EQ(0, no.ret);
    EXPECT_EQ(1, no.calls);
    EXPECT_EQ("RSA", no.data_type);
}

struct export_state {
    const VNR_DISPATCH *fns;
    void *ctx;
    size_t size;
    int ret = -1;
    bool has_n = false, has_d = false;
};

int capture_export(const VNR_PARAM params[], void *arg) {
    auto *st = static_cast<export_state *>(arg);
    st->has_n = VNR_PARAM_find_const(params, "n") != nullptr;
    st->has_d = VNR_PARAM_find_const(params, "d") != nullptr;
    return 1;
}

int export_in_callback(const VNR_PARAM params[], void *arg) {
    auto *st = static_cast<export_state *>(arg);
    const VNR_PARAM *ref = VNR_PARAM_find_const(params, "reference");
    auto exp = d2k::fn_of<vnr::func::DECODER_EXPORT_OBJECT::pointer>(st->fns, VNR_FUNC_DECODER_EXPORT_OBJECT);
    st->ret = exp(st->ctx, ref->data, st->size, capture_export, st);
    return 1;
}

bytes_t rsa_public_der() {
    const unsigned char *p = nullptr;
    const bytes_t priv = rsa_private_der(false);
    p = priv.data();
    RSA *rsa = d2i_RSAPrivateKey(nullptr, &p, long(priv.size()));
    bytes_t out = rsa ? der(rsa, i2d_RSAPublicKey) : bytes_t();
    RSA_free(rsa);
    return out;
}

TEST_F(Der2keyTest, ExportObjectExportsTheReferencedKeyWithTheLatestSelection) {
    const VNR_DISPATCH *fns = dec("RSA", "type-specific");
    using namespace vnr::func;
    void *ctx = d2k::fn_of<DECODER_NEWCTX::pointer>(fns, 1)(VNR_PROVIDER_get_ctx(prov));
    auto decode_fn = d2k::fn_of<DECODER_DECODE::pointer>(fns, VNR_FUNC_DECODER_DECODE);
    const bytes_t priv = rsa_private_der(false), pub = rsa_public_der();
    ASSERT_FALSE(pub.empty());
    struct exp_case {
        const bytes_t *in;
        int selection;
        size_t size;
        int ret;
        bool n, d;
    };
    const exp_case cases[] = {
        {&priv, 0, sizeof(void *), 1, true, true},     // selection 0: all parts
        {&priv, 0x01, sizeof(void *), 1, true, true},  // the private key
        {&pub, 0x02, sizeof(void *), 1, true, false},  // the public key only
        {&priv, 0, 4 + sizeof(void *), 0, false, false},  // a reference of another size
        {&priv, 0, sizeof(void *) / 2, 0, false, false},
    };
    for (const exp_case &c : cases) {
        export_state st{fns, ctx, c.size};
        VNR_CORE_BIO *cb = vnr_prov_bio_new_membuf(c.in->data(), int(c.in->size()));
        EXPECT_EQ(1, decode_fn(ctx, cb, c.selection, export_in_callback, &st, nullptr, nullptr));
        vnr_prov_bio_free(cb);
        EXPECT_EQ(c.ret, st.ret) << c.selection << " " << c.size;
        EXPECT_EQ(c.n, st.has_n) << c.selection << " " << c.size;
        EXPECT_EQ(c.d, st.has_d) << c.selection << " " << c.size;
        ERR_clear_queue();
    }
    d2k::fn_of<DECODER_FREECTX::pointer>(fns, 2)(ctx);
}

TEST_F(Der2keyTest, PropertiesSettingTakesUpTo255Characters) {
    using namespace vnr::func;
    for (const VNR_DISPATCH *fns : {dec("RSA", "PrivateKeyInfo"), dec("DER", "SubjectPublicKeyInfo")}) {
        ASSERT_NE(nullptr, fns);
        const VNR_PARAM *list = d2k::fn_of<DECODER_SETTABLE_CTX_PARAMS::pointer>(fns, 6)(nullptr);
        ASSERT_NE(nullptr, list);
        EXPECT_STREQ("properties", list[0].key);
        EXPECT_EQ(unsigned(VNR_PARAM_UTF8_STRING), list[0].data_type);
        EXPECT_EQ(nullptr, list[1].key);
        void *ctx = d2k::fn_of<DECODER_NEWCTX::pointer>(fns, 1)(VNR_PROVIDER_get_ctx(prov));
        auto set = d2k::fn_of<DECODER_SET_CTX_PARAMS::pointer>(fns, 5);
        std::string s255(255, 'a'), s256(256, 'a');
        int number = 3;
        struct set_case {
            VNR_PARAM p;
            int want;
        };
        const set_case cases[] = {
            {VNR_PARAM_make_utf8_string("properties", s255.data(), 0), 1},
            {VNR_PARAM_make_utf8_string("properties", s256.data(), 0), 0},
            {VNR_PARAM_make_int("properties", &number), 0},
            {VNR_PARAM_make_utf8_string("provider", s256.data(), 0), 1},  // not one of its settings
        };
        for (const set_case &c : cases) {
            VNR_PARAM ps[] = {c.p, VNR_PARAM_make_end()};
            EXPECT_EQ(c.want, set(ctx, ps)) << c.p.key << " " << c.p.data_type;
        }
        ERR_clear_queue();
        d2k::fn_of<DECODER_FREECTX::pointer>(fns, 2)(ctx);
    }
    // The query set is the one the key family's reader fetches with.
    std::ifstream in(vectors::path("wycheproof/rsa_pkcs1_2048_test.json"));
    const bytes_t p8 = from_hex(hex_of(nlohmann::json::parse(in)["testGroups"][0]["privateKeyPkcs8"]));
    std::string props = "provider=default";
    VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("properties", props.data(), 0), VNR_PARAM_make_end()};
    d2k::outcome o;
    decode(o, "RSA", "PrivateKeyInfo", p8, 0, true, 1, settings);
    expect_key(o, "RSA", "with properties");
}

// ---- the SubjectPublicKeyInfo decoder ----------------------------------------------------

TEST_F(Der2keyTest, SpkiDecoderPassesTheDerOnWithTheKeyTypeOfItsIdentifier) {
    std::ifstream in(vectors::path("wycheproof/ecdsa_secp256r1_sha256_test.json"));
    const bytes_t p256 = from_hex(hex_of(nlohmann::json::parse(in)["testGroups"][0]["publicKeyDer"]));
    // The same key with the SM2 curve's OID in place of P-256's (both of
    // eight bytes): the decoder reads the identifier only.
    bytes_t sm2 = p256;
    const bytes_t p256_oid = from_hex("06082a8648ce3d030107"), sm2_oid = from_hex("06082a811ccf5501822d");
    auto at = std::search(sm2.begin(), sm2.end(), p256_oid.begin(), p256_oid.end());
    ASSERT_NE(sm2.end(), at);
    std::copy(sm2_oid.begin(), sm2_oid.end(), at);
    std::ifstream rin(vectors::path("wycheproof/rsa_signature_2048_sha256_test.json"));
    const bytes_t rsa = from_hex(hex_of(nlohmann::json::parse(rin)["testGroups"][0]["publicKeyDer"]));
    // An OID the object database does not hold (1.3.6.1.4.1.99999.7).
    const bytes_t unknown = from_hex("3011300b06092b06010401868d1f07030200ff");
    struct spki_case {
        const bytes_t *der;
        const char *type;
    };
    const bytes_t ed = pem_file("rfc8410/ed25519_public_10.1.pem");
    // Shapes the identifiers alone do not settle, read by the whole
    // structure's decoding: the SM2 curve as explicit parameters, and the
    // RSA key with indefinite lengths (BER, X.690 section 8.1.3.6).
    bytes_t sm2_explicit;
    if (EC_KEY *k = EC_KEY_new_by_curve_name(1172); k != nullptr) {
        if (EC_KEY_generate_key(k) == 1) {
            EC_KEY_set_asn1_flag(k, VNR_EC_EXPLICIT_CURVE);
            sm2_explicit = der(k, i2d_EC_PUBKEY);
        }
        EC_KEY_free(k);
    }
    ASSERT_FALSE(sm2_explicit.empty());
    bytes_t rsa_ber = from_hex("3080");
    {
        // The outer SEQUENCE's contents (after its 30 82 01 22 header),
        // then the end-of-contents octets.
        rsa_ber.insert(rsa_ber.end(), rsa.begin() + 4, rsa.end());
        rsa_ber.push_back(0);
        rsa_ber.push_back(0);
    }
    const spki_case cases[] = {
        {&p256, "id-ecPublicKey"}, {&sm2, "SM2"}, {&rsa, "rsaEncryption"},
        {&ed, "ED25519"},          {&unknown, "1.3.6.1.4.1.99999.7"},
        {&sm2_explicit, "SM2"},    {&rsa_ber, "rsaEncryption"},
    };
    for (const spki_case &c : cases) {
        d2k::outcome o;
        decode(o, "DER", "SubjectPublicKeyInfo", *c.der, 0, false);
        EXPECT_EQ(1, o.ret) << c.type;
        EXPECT_EQ(1, o.calls) << c.type;
        EXPECT_EQ(c.type, o.data_type);
        EXPECT_EQ("DER", o.input_type) << c.type;
        EXPECT_EQ("SubjectPublicKeyInfo", o.data_structure) << c.type;
        EXPECT_EQ(VNR_OBJECT_PKEY, o.type) << c.type;
        EXPECT_EQ(*c.der, o.data) << c.type << ": the whole input, byte for byte";
        ERR_clear_queue();
    }
    // A PrivateKeyInfo, an empty input and a truncated one: nothing passed on.
    std::ifstream pin(vectors::path("wycheproof/rsa_pkcs1_2048_test.json"));
    const bytes_t p8 = from_hex(hex_of(nlohmann::json::parse(pin)["testGroups"][0]["privateKeyPkcs8"]));
    // And one whose BIT STRING is followed by another element.
    bytes_t trailing = p256;
    trailing[1] = static_cast<unsigned char>(trailing[1] + 2);
    trailing.push_back(0x05);
    trailing.push_back(0x00);
    for (const bytes_t &not_spki : {p8, bytes_t{}, bytes_t(rsa.begin(), rsa.end() - 1), trailing}) {
        d2k::outcome o;
        decode(o, "DER", "SubjectPublicKeyInfo", not_spki, 0, false);
        EXPECT_EQ(1, o.ret);
        EXPECT_EQ(0, o.calls);
        ERR_clear_queue();
    }
    // The callback's answer is the result.
    d2k::outcome refused;
    decode(refused, "DER", "SubjectPublicKeyInfo", rsa, 0, false, 0);
    EXPECT_EQ(0, refused.ret);
    EXPECT_EQ(1, refused.calls);
}

// ---- end to end: the decoding chain and the key readers ---------------------------------

// Decodes der through a key-decoding context of the library context: the
// key, or null; the decoding context's decoders counted.
EVP_PKEY *chain_decode(VNR_LIB_CTX *libctx, const bytes_t &der, const char *structure, int selection,
                       int *decoders = nullptr) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pk, "DER", structure, nullptr, selection, libctx, nullptr);
    if (dctx == nullptr) return nullptr;
    if (decoders != nullptr) *decoders = VNR_DECODER_CTX_count_decoders(dctx);
    const unsigned char *p = der.data();
    size_t len = der.size();
    if (VNR_DECODER_from_data(dctx, &p, &len) != 1) {
        EVP_PKEY_free(pk);
        pk = nullptr;
    }
    VNR_DECODER_CTX_free(dctx);
    return pk;
}

TEST_F(Der2keyTest, PublishedKeysDecodeEndToEndThroughTheChainAndTheKeyReaders) {
    // The same keys as above, through VNR_DECODER_CTX_new_for_pkey (a
    // provider key: the decoders made it), d2i_PUBKEY_ex and
    // d2i_AutoPrivateKey_in_ctx, each equal to what the decoder gave directly.
    struct e2e_case {
        std::string what, type, structure;
        bytes_t der;
    };
    std::vector<e2e_case> cases;
    for (const char *f : {"wycheproof/rsa_signature_2048_sha256_test.json",
                          "wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json",
                          "wycheproof/ecdsa_secp256r1_sha256_test.json", "wycheproof/ecdsa_secp521r1_sha512_test.json",
                          "wycheproof/dsa_2048_224_sha224_test.json", "wycheproof/ed25519_test.json",
                          "wycheproof/ed448_test.json"}) {
        std::ifstream in(vectors::path(f));
        const nlohmann::json j = nlohmann::json::parse(in);
        const std::string t = std::string(f).find("rsa_pss") != std::string::npos ? "RSA-PSS"
                              : std::string(f).find("rsa") != std::string::npos ? "RSA"
                              : std::string(f).find("ecdsa") != std::string::npos ? "EC"
                              : std::string(f).find("dsa") != std::string::npos ? "DSA"
                              : std::string(f).find("ed25519") != std::string::npos ? "ED25519" : "ED448";
        for (const nlohmann::json &g : j["testGroups"]) {
            cases.push_back({f, t, "SubjectPublicKeyInfo", from_hex(hex_of(g["publicKeyDer"]))});
        }
    }
    for (const char *f : {"wycheproof/rsa_oaep_2048_sha1_mgf1sha1_test.json", "wycheproof/rsa_pkcs1_2048_test.json",
                          "wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json"}) {
        std::ifstream in(vectors::path(f));
        const nlohmann::json j = nlohmann::json::parse(in);
        for (const nlohmann::json &g : j["testGroups"]) {
            cases.push_back({f, "RSA", "PrivateKeyInfo", from_hex(hex_of(g["privateKeyPkcs8"]))});
        }
    }
    for (const auto &[file, type] : {std::pair<const char *, const char *>{"wycheproof/x25519_asn_test.json", "X25519"},
                                     {"wycheproof/x448_asn_test.json", "X448"}}) {
        std::ifstream in(vectors::path(file));
        const nlohmann::json t = nlohmann::json::parse(in)["testGroups"][0]["tests"][0];
        cases.push_back({std::string(file) + " private", type, "PrivateKeyInfo", from_hex(t["private"].get<std::string>())});
        cases.push_back({std::string(file) + " public", type, "SubjectPublicKeyInfo", from_hex(t["public"].get<std::string>())});
    }
    cases.push_back({"RFC 8410 10.3", "ED25519", "PrivateKeyInfo", pem_file("rfc8410/ed25519_private_10.3.pem")});
    cases.push_back({"LAMPS SLH-DSA private", "SLH-DSA-SHA2-128s", "PrivateKeyInfo",
                     pem_file("lamps/slh-dsa/id-slh-dsa-sha2-128s.priv")});
    cases.push_back({"LAMPS SLH-DSA public", "SLH-DSA-SHA2-128s", "SubjectPublicKeyInfo",
                     pem_file("lamps/slh-dsa/id-slh-dsa-sha2-128s.pub")});
    for (const e2e_case &c : cases) {
        d2k::outcome direct;
        decode(direct, c.type, c.structure, c.der);
        ASSERT_NE(nullptr, direct.pkey) << c.what;
        const bool priv = c.structure == "PrivateKeyInfo";
        int decoders = 0;
        EVP_PKEY *chained =
            chain_decode(libctx, c.der, c.structure.c_str(), priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, &decoders);
        EXPECT_GT(decoders, 0) << c.what;
        ASSERT_NE(nullptr, chained) << c.what;
        EXPECT_NE(nullptr, EVP_PKEY_get0_provider(chained)) << c.what;
        EXPECT_EQ(1, EVP_PKEY_is_a(chained, c.type.c_str())) << c.what;
        EXPECT_EQ(1, EVP_PKEY_eq(chained, direct.pkey)) << c.what;
        EVP_PKEY_free(chained);
        // The chain with no structure named finds the key too.
        EVP_PKEY *any = chain_decode(libctx, c.der, nullptr, 0);
        ASSERT_NE(nullptr, any) << c.what << " (any structure)";
        EXPECT_EQ(1, EVP_PKEY_eq(any, direct.pkey)) << c.what;
        EVP_PKEY_free(any);
        // The key readers of the front end.
        const unsigned char *p = c.der.data();
        EVP_PKEY *read = priv ? d2i_AutoPrivateKey_in_ctx(nullptr, &p, long(c.der.size()), libctx, nullptr)
                              : d2i_PUBKEY_ex(nullptr, &p, long(c.der.size()), libctx, nullptr);
        ASSERT_NE(nullptr, read) << c.what;
        EXPECT_EQ(1, EVP_PKEY_eq(read, direct.pkey)) << c.what;
        EVP_PKEY_free(read);
        ERR_clear_queue();
    }
}

}  // namespace

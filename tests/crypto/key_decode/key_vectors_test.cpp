// Published key files through the public key readers, each against the key
// its own components give: the key fields of the Wycheproof files (the
// signature files' publicKeyDer and publicKeyPem, RSASSA-PSS with and
// without its parameters; the RSA decryption files' privateKeyPkcs8 and
// privateKeyPem), the Wycheproof ECDH and XDH files whose keys are
// SubjectPublicKeyInfo and PKCS#8 (DER and PEM), checked through the shared
// secret they give, the LAMPS example keys (every private-key form against
// the published public key; the deliberately bad keys refused) and the RFC
// 8410 section 10 and Appendix A keys.  A reader may refuse only a key the
// file marks invalid.

#include "key_decode_util.h"

#include <fstream>
#include <iterator>
#include <set>

namespace {

using keydec::bytes;
using keydec::Components;
using keydec::Pkey;
using vnrtest::vectors::expected;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::read_wycheproof;
using vnrtest::vectors::wycheproof_case;

class KeyVectorsTest : public vnrtest::BuiltinProvidersTest {};

std::string text_file(const std::string &relative) {
    std::ifstream in(vnrtest::vectors::path(relative), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << relative;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One case of each test group: the signature and decryption files carry
// their key in the group.
std::vector<wycheproof_case> one_per_group(const std::string &file) {
    std::vector<wycheproof_case> out;
    std::set<int> seen;
    for (auto &c : read_wycheproof(file, {})) {
        if (seen.insert(c.group_index()).second) out.push_back(c);
    }
    EXPECT_FALSE(out.empty()) << file;
    return out;
}

std::string hex_of(const nlohmann::json &j, const char *field) { return j.at(field).get<std::string>(); }

// The curve names of the Wycheproof files as the library's group names.
std::string group_name(const std::string &curve) {
    if (curve == "secp256r1") return "prime256v1";
    return curve;
}

// The PEM checks below go through PEM_read_bio_PrivateKey and
// PEM_read_bio_PUBKEY where they are built, else through a key-decoding
// context over PEM (key_decode_util.h).

// ---- signature files: publicKeyDer and publicKeyPem ---------------------

struct SigFile {
    const char *file;
    const char *type;  // the key type the SubjectPublicKeyInfo names
};

constexpr SigFile kSigFiles[] = {
    {"wycheproof/rsa_signature_2048_sha256_test.json", "RSA"},
    {"wycheproof/rsa_signature_2048_sha3_256_test.json", "RSA"},
    {"wycheproof/rsa_signature_2048_sha512_224_test.json", "RSA"},
    {"wycheproof/rsa_signature_3072_sha256_test.json", "RSA"},
    {"wycheproof/rsa_pss_2048_sha256_mgf1_0_test.json", "RSA"},
    {"wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json", "RSA"},
    {"wycheproof/rsa_pss_3072_sha256_mgf1_32_test.json", "RSA"},
    {"wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json", "RSA-PSS"},
    {"wycheproof/rsa_pss_2048_sha512_mgf1sha256_32_params_test.json", "RSA-PSS"},
    {"wycheproof/ecdsa_secp224r1_sha224_test.json", "EC"},
    {"wycheproof/ecdsa_secp256r1_sha256_test.json", "EC"},
    {"wycheproof/ecdsa_secp256r1_sha3_256_test.json", "EC"},
    {"wycheproof/ecdsa_secp384r1_sha384_test.json", "EC"},
    {"wycheproof/ecdsa_secp521r1_sha512_test.json", "EC"},
    {"wycheproof/ecdsa_secp256k1_sha256_test.json", "EC"},
    {"wycheproof/ecdsa_brainpoolP256r1_sha256_test.json", "EC"},
    {"wycheproof/dsa_2048_224_sha224_test.json", "DSA"},
    {"wycheproof/dsa_2048_256_sha256_test.json", "DSA"},
    {"wycheproof/dsa_3072_256_sha256_test.json", "DSA"},
    {"wycheproof/ed25519_test.json", "ED25519"},
    {"wycheproof/ed448_test.json", "ED448"},
    // The ML-DSA files (mldsa_44/65/87_verify_test.json, the raw public key
    // below) join when the ML-DSA key codecs are built.
};

Components public_components(const std::string &type, const nlohmann::json &key) {
    Components c{type, {}};
    if (type == "RSA" || type == "RSA-PSS") {
        c.values["n"] = hex_of(key, "modulus");
        c.values["e"] = hex_of(key, "publicExponent");
    } else if (type == "EC") {
        c.values["group"] = group_name(key.at("curve").get<std::string>());
        c.values["pub"] = hex_of(key, "uncompressed");
    } else if (type == "DSA") {
        for (const char *f : {"p", "q", "g"}) c.values[f] = hex_of(key, f);
        c.values["pub"] = hex_of(key, "y");
    } else if (type == "ED25519" || type == "ED448") {
        c.values["pub"] = hex_of(key, "pk");
    } else {  // ML-DSA: the raw public key
        c.values["pub"] = key.get<std::string>();
    }
    return c;
}

TEST_F(KeyVectorsTest, SignatureFilesPublicKeysDecodeToTheirComponents) {
    for (const SigFile &f : kSigFiles) {
        for (const wycheproof_case &c : one_per_group(f.file)) {
            SCOPED_TRACE(c.where());
            const nlohmann::json &g = c.group();
            Pkey ref = keydec::reference_key(public_components(f.type, g.at("publicKey")));
            const bytes der = from_hex(hex_of(g, "publicKeyDer"));
            Pkey viaDer = keydec::read_pubkey(der);
            keydec::expect_same_key(viaDer.get(), ref.get(), f.type, "d2i_PUBKEY");
            Pkey viaCtx = keydec::decode_key(der, "DER", EVP_PKEY_PUBLIC_KEY);
            keydec::expect_same_key(viaCtx.get(), ref.get(), f.type, "decoding context");
            if (g.contains("publicKeyPem")) {
                const std::string pem = g.at("publicKeyPem").get<std::string>();
                Pkey viaPem = keydec::read_pem_public(pem);
                keydec::expect_same_key(viaPem.get(), ref.get(), f.type, "PEM reader");
                Pkey viaPemCtx = keydec::decode_key(keydec::to_bytes(pem), "PEM", EVP_PKEY_PUBLIC_KEY);
                keydec::expect_same_key(viaPemCtx.get(), ref.get(), f.type, "decoding context over PEM");
            }
            ERR_clear_queue();
        }
    }
}

// ---- RSA decryption and signing files: privateKeyPkcs8, privateKeyPem ---

constexpr const char *kRsaPrivateFiles[] = {
    "wycheproof/rsa_oaep_2048_sha1_mgf1sha1_test.json",
    "wycheproof/rsa_oaep_2048_sha256_mgf1sha1_test.json",
    "wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json",
    "wycheproof/rsa_oaep_3072_sha256_mgf1sha256_test.json",
    "wycheproof/rsa_pkcs1_2048_test.json",
    "wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json",
    "wycheproof/rsa_pkcs1_2048_sig_gen_test.json",  // "RSA PRIVATE KEY" blocks
};

TEST_F(KeyVectorsTest, RsaPrivateKeysDecodeToTheirComponents) {
    for (const char *file : kRsaPrivateFiles) {
        for (const wycheproof_case &c : one_per_group(file)) {
            SCOPED_TRACE(c.where());
            const nlohmann::json &g = c.group();
            const nlohmann::json &k = g.at("privateKey");
            Components comp{"RSA",
                            {{"n", hex_of(k, "modulus")},
                             {"e", hex_of(k, "publicExponent")},
                             {"d", hex_of(k, "privateExponent")}}};
            Pkey ref = keydec::reference_key(comp);
            const bytes der = from_hex(hex_of(g, "privateKeyPkcs8"));
            Pkey viaAuto = keydec::read_auto_private(der);
            keydec::expect_same_key(viaAuto.get(), ref.get(), "RSA", "d2i_AutoPrivateKey");
            Pkey viaTyped = keydec::read_typed_private(EVP_PKEY_RSA, der);
            keydec::expect_same_key(viaTyped.get(), ref.get(), "RSA", "d2i_PrivateKey");
            Pkey viaCtx = keydec::decode_key(der, "DER", EVP_PKEY_KEYPAIR);
            keydec::expect_same_key(viaCtx.get(), ref.get(), "RSA", "decoding context");
            const std::string pem = g.at("privateKeyPem").get<std::string>();
            Pkey viaPem = keydec::read_pem_private(pem);
            keydec::expect_same_key(viaPem.get(), ref.get(), "RSA", "PEM reader");
            Pkey viaPemCtx = keydec::decode_key(keydec::to_bytes(pem), "PEM", EVP_PKEY_KEYPAIR);
            keydec::expect_same_key(viaPemCtx.get(), ref.get(), "RSA", "decoding context over PEM");
            ERR_clear_queue();
        }
    }
}

// ---- ECDH and XDH files: keys as SubjectPublicKeyInfo and PKCS#8 --------

struct ExchangeFile {
    const char *file;
    bool pem;
};

constexpr ExchangeFile kExchangeFiles[] = {
    {"wycheproof/ecdh_secp256r1_pem_test.json", true}, {"wycheproof/x25519_asn_test.json", false},
    {"wycheproof/x25519_pem_test.json", true},         {"wycheproof/x448_asn_test.json", false},
    {"wycheproof/x448_pem_test.json", true},
};

// Every valid key pair decodes, through d2i_PUBKEY and d2i_AutoPrivateKey
// (DER) or the PEM readers, and the two keys give the file's shared
// secret; a refusal is only allowed for a case not marked valid, and an
// acceptable case that decodes gives the secret too.
TEST_F(KeyVectorsTest, ExchangeFilesKeysDecodeToTheirSharedSecret) {
    for (const ExchangeFile &f : kExchangeFiles) {
        int decoded = 0;
        for (const wycheproof_case &c : read_wycheproof(f.file, {})) {
            SCOPED_TRACE(c.where());
            const std::string pub = c.test().at("public").get<std::string>();
            const std::string priv = c.test().at("private").get<std::string>();
            Pkey peer = f.pem ? keydec::read_pem_public(pub) : keydec::read_pubkey(from_hex(pub));
            Pkey mine = f.pem ? keydec::read_pem_private(priv) : keydec::read_auto_private(from_hex(priv));
            ERR_clear_queue();
            if (c.result() == expected::valid) {
                ASSERT_NE(nullptr, peer.get()) << "valid public key refused";
                ASSERT_NE(nullptr, mine.get()) << "valid private key refused";
            }
            if (!peer || !mine) continue;
            const bytes secret = keydec::derive(mine.get(), peer.get());
            ERR_clear_queue();
            if (c.result() == expected::invalid) continue;
            if (c.result() == expected::valid || !secret.empty()) {
                EXPECT_EQ(c.bytes("shared"), secret);
                ++decoded;
            }
        }
        EXPECT_GT(decoded, 0) << f.file;
    }
}

// ---- LAMPS example keys ----------------------------------------------------

struct LampsKey {
    const char *dir;
    const char *name;  // the .pub file's stem; the .priv forms add -seed etc.
    bool forms;        // seed, expanded and both forms
};

constexpr LampsKey kLampsKeys[] = {
    {"ml-dsa", "ML-DSA-44", true},  {"ml-dsa", "ML-DSA-65", true},    {"ml-dsa", "ML-DSA-87", true},
    {"ml-kem", "ML-KEM-512", true}, {"ml-kem", "ML-KEM-768", true},   {"ml-kem", "ML-KEM-1024", true},
    {"slh-dsa", "id-slh-dsa-sha2-128s", false},
};

TEST_F(KeyVectorsTest, LampsPrivateKeysMatchTheirPublicKeys) {
    for (const LampsKey &k : kLampsKeys) {
        const std::string base = std::string("lamps/") + k.dir + "/" + k.name;
        SCOPED_TRACE(base);
        Pkey pub = keydec::read_pem_public(text_file(base + ".pub"));
        EXPECT_NE(nullptr, pub.get()) << "public key refused: " << keydec::newest_error();
        ERR_clear_queue();
        if (!pub) continue;
        std::vector<std::string> privs;
        if (k.forms) {
            for (const char *form : {"-seed", "-expanded", "-both"}) privs.push_back(base + form + ".priv");
        } else {
            privs.push_back(base + ".priv");
        }
        for (const std::string &file : privs) {
            SCOPED_TRACE(file);
            const std::string pem = text_file(file);
            Pkey viaPem = keydec::read_pem_private(pem);
            keydec::expect_same_public(viaPem.get(), pub.get(), k.name, "PEM reader");
            Pkey viaCtx = keydec::decode_key(keydec::to_bytes(pem), "PEM", EVP_PKEY_KEYPAIR);
            keydec::expect_same_public(viaCtx.get(), pub.get(), k.name, "decoding context over PEM");
            ERR_clear_queue();
        }
        ERR_clear_queue();
    }
}

// The drafts' deliberately inconsistent keys (lamps/README.md) are refused:
// seed and expanded key that disagree, a public part that does not match
// the private part's hash, low bits of t that s_1 and s_2 do not give.
TEST_F(KeyVectorsTest, LampsBadKeysAreRefused) {
    for (const char *file : {"lamps/ml-dsa/bad-ML-DSA-44-1.priv", "lamps/ml-dsa/bad-ML-DSA-44-2.priv",
                             "lamps/ml-dsa/bad-ML-DSA-44-3.priv", "lamps/ml-kem/bad-ML-KEM-512-1.priv",
                             "lamps/ml-kem/bad-ML-KEM-512-2.priv", "lamps/ml-kem/bad-ML-KEM-512-3.priv",
                             "lamps/ml-kem/bad-ML-KEM-512-4.priv"}) {
        SCOPED_TRACE(file);
        const std::string pem = text_file(file);
        EXPECT_EQ(nullptr, keydec::read_pem_private(pem).get());
        EXPECT_EQ(nullptr, keydec::decode_key(keydec::to_bytes(pem), "PEM", EVP_PKEY_KEYPAIR).get());
        ERR_clear_queue();
    }
}

// ---- RFC 8410 -------------------------------------------------------------

// Section 10.1's public key; section 10.3's private key in both
// OneAsymmetricKey versions (the second with an attribute and the public
// key) and Appendix A's indefinite-length BER form of it all hold the
// private key the RFC prints, and the public key the version-1 form
// carries.  Appendix A's keys whose public key has the wrong length (31
// bytes) are refused, or read as the key their private key gives: the
// malformed public key is never taken.
TEST_F(KeyVectorsTest, Rfc8410KeysDecode) {
    Pkey pub = keydec::read_pem_public(text_file("rfc8410/ed25519_public_10.1.pem"));
    keydec::Components want{"ED25519",
                            {{"pub", "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1"}}};
    Pkey wantPub = keydec::reference_key(want);
    keydec::expect_same_key(pub.get(), wantPub.get(), "ED25519", "PEM reader");

    Pkey withPublic =
        keydec::read_pem_private(text_file("rfc8410/ed25519_private_with_attribute_and_public_10.3.pem"));
    ASSERT_NE(nullptr, withPublic.get());
    const std::string kPriv = "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842";
    for (const char *file :
         {"rfc8410/ed25519_private_10.3.pem", "rfc8410/ed25519_private_with_attribute_and_public_10.3.pem",
          "rfc8410/ber_private_appendix_a.pem"}) {
        SCOPED_TRACE(file);
        Pkey k = keydec::read_pem_private(text_file(file));
        ASSERT_NE(nullptr, k.get());
        unsigned char priv[32];
        size_t n = 0;
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(k.get(), "priv", priv, sizeof priv, &n));
        EXPECT_EQ(from_hex(kPriv), bytes(priv, priv + n));
        EXPECT_EQ(1, EVP_PKEY_eq(k.get(), withPublic.get()));
    }
    for (const char *file : {"rfc8410/bad_ed25519_short_first_byte_appendix_a.pem",
                             "rfc8410/bad_ed25519_short_last_byte_appendix_a.pem"}) {
        SCOPED_TRACE(file);
        Pkey k = keydec::read_pem_private(text_file(file));
        ERR_clear_queue();
        if (!k) continue;
        unsigned char priv[32];
        size_t n = 0;
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(k.get(), "priv", priv, sizeof priv, &n));
        Pkey fromPriv = keydec::reference_key({"ED25519", {{"priv", vnrtest::vectors::to_hex(bytes(priv, priv + n))}}});
        keydec::expect_same_key(k.get(), fromPriv.get(), "ED25519", "PEM reader");
    }
}

}  // namespace

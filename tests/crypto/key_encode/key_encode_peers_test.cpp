// The key writers against independent readers: keys made here (RSA-2048,
// P-256, Ed25519, X25519, and a DSA-2048 key read from a Go-written file)
// are written by the public writers (i2d_PrivateKey's type-specific
// structure: PKCS#1, SEC 1, DSA's; PKCS#8 through i2d_PKCS8PrivateKey_bio,
// PEM_write_bio_PKCS8PrivateKey and PEM_write_bio_PrivateKey, in the clear
// and as PBES2 under AES-128-CBC, AES-256-CBC and DES-EDE3-CBC;
// i2d_PUBKEY and PEM_write_bio_PUBKEY; traditional encrypted PEM with
// Proc-Type and DEK-Info headers, RFC 1421 section 4.6, through
// PEM_write_bio_PrivateKey_traditional and through a key-encoding context
// for PEM of the type-specific structure with a cipher) and read back by
//   GnuTLS's certtool (-k, --pubkey-info, with --password);
//   the botan command: PKCS#8 plain and under a pass phrase, re-written by
//     it in the clear and printed by certtool, and the SubjectPublicKeyInfo,
//     whose fingerprint must be that of the key botan read from our PKCS#8;
//   Go's crypto/x509 (tests/peers/go/keyencpeer): ParsePKCS8PrivateKey,
//     ParsePKIXPublicKey, ParsePKCS1PrivateKey, ParseECPrivateKey and
//     DecryptPEMBlock, where Go 1.19 reads the key type;
// and every component the peer prints must be the key's own.  dumpasn1
// reads our EncryptedPrivateKeyInfo as PBES2 (RFC 8018 appendix A.4) with
// PBKDF2 at 2048 iterations, a 16-byte salt, hmacWithSHA256 and the
// cipher's OID with an IV of the cipher's IV length.  A peer that is not
// installed skips its test, saying which (.ci/run installs them all).

#include "bio_helpers.h"
#include "peer_batch.h"
#include "peer_commands.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/encoder.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/pem.h"
#include "dravik/pkcs12.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"

#include <gtest/gtest.h>


#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef VNR_KEYENCPEER
#define VNR_KEYENCPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;
using Fields = std::map<std::string, std::string>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// No spaces: the Go peer reads it as one word of its request.
constexpr const char *kPass = "Writer-pass-9";

// ---- running the peers ------------------------------------------------------

using vnrtest::on_path;
using Scratch = vnrtest::ScratchDir;

constexpr auto run = &vnrtest::command_output;

bytes slurp(const std::string &file) {
    const std::string s = vnrtest::slurp_file(file);
    return bytes(s.begin(), s.end());
}

std::string hex_of(const bytes &b) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Hexadecimal without leading zeros, in lower case: the form in which two
// printings of one number compare equal.
std::string norm(const std::string &hex) {
    std::string out;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t nz = out.find_first_not_of('0');
    return nz == std::string::npos ? "0" : out.substr(nz);
}

// ---- the keys and their components ------------------------------------------

struct Kind {
    const char *label;
    const char *type;         // the library's key type
    const char *traditional;  // the traditional PEM label of its type-specific structure, or nullptr
    const char *certtool_curve;
    const char *go_group;  // Go's curve name, or nullptr
    bool go_private;       // Go 1.19 parses its PKCS#8
    bool go_public;        // ... and its SubjectPublicKeyInfo
    int count;
};

constexpr Kind kKinds[] = {
    {"RSA-2048", "RSA", "RSA PRIVATE KEY", nullptr, nullptr, true, true, 2},
    {"P-256", "EC", "EC PRIVATE KEY", "SECP256R1", "P-256", true, true, 3},
    {"Ed25519", "ED25519", nullptr, "Ed25519", nullptr, true, true, 3},
    {"X25519", "X25519", nullptr, "X25519", nullptr, false, false, 2},
    {"DSA-2048", "DSA", "DSA PRIVATE KEY", nullptr, nullptr, false, true, 1},
};

Pkey make_key(const Kind &k) {
    const std::string type = k.type;
    if (type == "RSA") return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)));
    if (type == "EC") return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (type == "DSA") {
        // DSA parameter generation is slow: a key Go's crypto/dsa wrote.
        const bytes der = slurp(std::string(VNR_KEY_TEST_DATA) + "/go-dsa2048-p8.der");
        const unsigned char *p = der.data();
        return Pkey(d2i_AutoPrivateKey(nullptr, &p, long(der.size())));
    }
    return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, k.type));
}

bool is_ecx(const std::string &type) { return type == "ED25519" || type == "X25519"; }

// The key's components by parameter name, as normalised hexadecimal: RSA
// n, e, d; EC pub (the encoded point) and priv; X25519 and Ed25519 pub and
// priv; DSA p, q, g, pub, priv.
Fields our_components(EVP_PKEY *key, const std::string &type) {
    Fields out;
    if (is_ecx(type) || type == "EC") {
        for (const char *name : {"pub", "priv"}) {
            if (type == "EC" && std::string(name) == "priv") continue;
            unsigned char buf[256];
            size_t n = 0;
            EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(key, name, buf, sizeof buf, &n)) << name;
            out[name] = norm(hex_of(bytes(buf, buf + n)));
        }
    }
    std::vector<const char *> bns;
    if (type == "RSA") bns = {"n", "e", "d"};
    if (type == "EC") bns = {"priv"};
    if (type == "DSA") bns = {"p", "q", "g", "pub", "priv"};
    for (const char *name : bns) {
        BIGNUM *bn = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(key, name, &bn)) << name;
        char *h = bn ? BN_bn2hex(bn) : nullptr;
        out[name] = h ? norm(h) : "";
        VNR_free(h);
        BN_free(bn);
    }
    return out;
}

// Every component the peer gave equals ours; the private ones too when
// the peer read a private key.
void expect_components(const Fields &peer, const Fields &ours, bool with_private, const std::string &who) {
    SCOPED_TRACE(who);
    for (const auto &[name, value] : ours) {
        const bool priv = name == "d" || name == "priv";
        if (priv && !with_private) continue;
        auto it = peer.find(name);
        if (it == peer.end()) {
            ADD_FAILURE() << "the peer gave no " << name;
            continue;
        }
        EXPECT_EQ(value, norm(it->second)) << "component " << name << " differs";
    }
}

// ---- our writers --------------------------------------------------------------

bytes take(unsigned char *der, int n) {
    EXPECT_GT(n, 0) << "the writer failed";
    bytes out;
    if (n > 0 && der) out.assign(der, der + n);
    VNR_clear_free(der, n > 0 ? size_t(n) : 0);
    return out;
}

// i2d_PrivateKey: the type-specific structure where the type has one (PKCS#1
// RSAPrivateKey, SEC 1 ECPrivateKey, DSA's), else PrivateKeyInfo.
bytes write_private(EVP_PKEY *key) {
    unsigned char *der = nullptr;
    const int n = i2d_PrivateKey(key, &der);
    return take(der, n);
}

bytes write_spki(EVP_PKEY *key) {
    unsigned char *der = nullptr;
    const int n = i2d_PUBKEY(key, &der);
    return take(der, n);
}

struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER, CipherFree>;

// The PBES2 ciphers of the encrypted writers: name, OID as dumpasn1 prints
// it, IV length.
struct PbeCipher {
    const char *name;
    const char *oid;
    size_t iv;
};
constexpr PbeCipher kPbeCiphers[] = {
    {"AES-128-CBC", "2 16 840 1 101 3 4 1 2", 16},
    {"AES-256-CBC", "2 16 840 1 101 3 4 1 42", 16},
    {"DES-EDE3-CBC", "1 2 840 113549 3 7", 8},
};

// The error queue as text, for a failure's message.
std::string error_queue() {
    std::string out;
    ERR_print_queue_cb(
        [](const char *line, size_t n, void *u) {
            static_cast<std::string *>(u)->append(line, n);
            return 1;
        },
        &out);
    return out;
}

// What a writer put into a memory transport (a failed writer fails the
// test).
template <typename Write>
bytes to_memory(const char *what, Write write) {
    BIO *b = BIO_new(BIO_mem_method());
    const int ok = b ? write(b) : 0;
    EXPECT_EQ(1, ok) << what << " failed: " << error_queue();
    const std::string out = b ? vnrtest::drain(b) : std::string();
    BIO_free(b);
    return bytes(out.begin(), out.end());
}

const unsigned char *pass_bytes() { return reinterpret_cast<const unsigned char *>(kPass); }
int pass_len() { return int(std::strlen(kPass)); }

// PKCS#8 through the public writers: PrivateKeyInfo in the clear without a
// cipher, else EncryptedPrivateKeyInfo under kPass; DER
// (i2d_PKCS8PrivateKey_bio) or PEM (PEM_write_bio_PKCS8PrivateKey).
bytes write_pkcs8(EVP_PKEY *key, bool pem, const char *cipher_name = nullptr) {
    Cipher cipher(cipher_name ? EVP_CIPHER_fetch(nullptr, cipher_name, nullptr) : nullptr);
    EXPECT_TRUE(!cipher_name || cipher) << cipher_name;
    const char *pass = cipher ? kPass : nullptr;
    const int len = cipher ? pass_len() : 0;
    return to_memory(pem ? "PEM_write_bio_PKCS8PrivateKey" : "i2d_PKCS8PrivateKey_bio", [&](BIO *b) {
        return pem ? PEM_write_bio_PKCS8PrivateKey(b, key, cipher.get(), pass, len, nullptr, nullptr)
                   : i2d_PKCS8PrivateKey_bio(b, key, cipher.get(), pass, len, nullptr, nullptr);
    });
}

// PEM_write_bio_PrivateKey, in the clear: the "PRIVATE KEY" block.
bytes pem_private(EVP_PKEY *key) {
    return to_memory("PEM_write_bio_PrivateKey",
                     [&](BIO *b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

bytes pem_public(EVP_PKEY *key) {
    return to_memory("PEM_write_bio_PUBKEY", [&](BIO *b) { return PEM_write_bio_PUBKEY(b, key); });
}

// The traditional PEM of the type-specific private key encrypted under the
// cipher (Proc-Type 4,ENCRYPTED and DEK-Info, RFC 1421 section 4.6): written
// by PEM_write_bio_PrivateKey_traditional, which writes a legacy copy of the
// key, or by a key-encoding context for PEM of the type-specific structure
// with the cipher and the pass phrase, the encoders' own path.
enum class Traditional { kWriter, kEncoder };

bytes write_traditional_pem(EVP_PKEY *key, const char *cipher_name, Traditional how) {
    Cipher cipher(EVP_CIPHER_fetch(nullptr, cipher_name, nullptr));
    EXPECT_NE(nullptr, cipher.get()) << cipher_name;
    if (how == Traditional::kWriter) {
        return to_memory("PEM_write_bio_PrivateKey_traditional", [&](BIO *b) {
            return PEM_write_bio_PrivateKey_traditional(b, key, cipher.get(), pass_bytes(), pass_len(), nullptr,
                                                        nullptr);
        });
    }
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr);
    EXPECT_NE(nullptr, ctx) << "no key-encoding context for PEM type-specific";
    const bytes out = to_memory("the type-specific PEM encoder with a cipher", [&](BIO *b) {
        return ctx && VNR_ENCODER_CTX_set_cipher(ctx, cipher_name, nullptr) == 1 &&
                       VNR_ENCODER_CTX_set_passphrase(ctx, pass_bytes(), size_t(pass_len())) == 1
                   ? VNR_ENCODER_to_bio(ctx, b)
                   : 0;
    });
    VNR_ENCODER_CTX_free(ctx);
    return out;
}

constexpr Traditional kTraditional[] = {Traditional::kWriter, Traditional::kEncoder};
const char *traditional_name(Traditional how) {
    return how == Traditional::kWriter ? "PEM_write_bio_PrivateKey_traditional" : "type-specific PEM encoder";
}

// ---- certtool's print-outs ------------------------------------------------------

// Whether the line is "xx:xx:...:xx", with or without a final colon.
bool hex_line(const std::string &t) {
    for (size_t i = 0; i < t.size(); i += 3) {
        if (i + 2 > t.size() || !std::isxdigit(static_cast<unsigned char>(t[i])) ||
            !std::isxdigit(static_cast<unsigned char>(t[i + 1])) || (i + 2 < t.size() && t[i + 2] != ':'))
            return false;
    }
    return !t.empty();
}

// The sections of "certtool -k" and "certtool --pubkey-info": a header line
// "name:" (lower-cased, without a "(bits N)" note) followed by lines of
// colon-separated hexadecimal bytes, or "name: value" on one line.
Fields certtool_sections(const std::string &text) {
    Fields out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("-----BEGIN", 0) == 0 || line.rfind("Public Key ID", 0) == 0) break;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        std::string t = line.substr(first);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.pop_back();
        if (hex_line(t)) {
            if (!current.empty()) out[current] += t;
            continue;
        }
        const size_t colon = t.find(':');
        if (colon == std::string::npos) continue;
        std::string name = t.substr(0, colon);
        const size_t paren = name.find(" (");
        if (paren != std::string::npos) name.erase(paren);
        for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string rest = t.substr(colon + 1);
        rest.erase(0, rest.find_first_not_of(" \t"));
        current = name;
        out[current] = rest;
    }
    return out;
}

std::string fixed_width(const std::string &hex, size_t size) {
    std::string h = norm(hex);
    while (h.size() < 2 * size) h.insert(0, "0");
    return h;
}

// The components in certtool's names turned into the library's.
Fields certtool_components(const Kind &k, Fields s) {
    const std::string type = k.type;
    Fields c;
    if (type == "RSA") {
        c = {{"n", s["modulus"]}, {"e", s.count("public exponent") ? s["public exponent"] : s["exponent"]}};
        if (s.count("private exponent")) c["d"] = s["private exponent"];
    } else if (type == "EC") {
        c = {{"pub", "04" + fixed_width(s["x"], 32) + fixed_width(s["y"], 32)}};
        EXPECT_EQ(k.certtool_curve, s["curve"]);
    } else if (type == "DSA") {
        c = {{"p", s["p"]}, {"q", s["q"]}, {"g", s["g"]}, {"pub", s["public key"]}};
    } else {
        c = {{"pub", s["x"]}};
        EXPECT_EQ(k.certtool_curve, s["curve"]);
    }
    if (s.count("private key")) c["priv"] = s["private key"];
    return c;
}

// A key made for the tests with its components.
struct Made {
    const Kind *kind;
    int index;  // among the keys of its kind
    Pkey key;
    Fields ours;
};

// certtool's print-out of the key in a file (certtool's arguments)
// against the key's components, the private ones too when asked.
void expect_certtool_reads(const Made &m, const std::string &args, bool with_private, const char *how) {
    const Fields s = certtool_sections(run("certtool " + args));
    expect_components(certtool_components(*m.kind, s), m.ours, with_private, how);
}

class KeyEncodePeersTest : public vnrtest::BuiltinProvidersTest {
protected:
    // Every kind's keys with their components.
    std::vector<Made> keys() {
        std::vector<Made> out;
        for (const Kind &k : kKinds) {
            for (int i = 0; i < k.count; ++i) {
                Pkey key = make_key(k);
                EXPECT_NE(nullptr, key.get()) << "no " << k.label << " key";
                if (!key) continue;
                Fields ours = our_components(key.get(), k.type);
                out.push_back({&k, i, std::move(key), std::move(ours)});
            }
        }
        ERR_clear_queue();
        return out;
    }
};

// certtool reads every form we write, in the clear and under a pass phrase,
// to the key's components.
TEST_F(KeyEncodePeersTest, CerttoolReadsWhatTheWritersWrite) {
    if (!on_path("certtool")) GTEST_SKIP() << "GnuTLS's certtool (gnutls-bin) is not installed";
    Scratch tmp;
    ASSERT_TRUE(tmp.ok());
    for (Made &m : keys()) {
        const Kind &k = *m.kind;
        SCOPED_TRACE(k.label);
        EVP_PKEY *key = m.key.get();
        auto read_private = [&](const std::string &file, const std::string &opts, const char *how) {
            expect_certtool_reads(m, "-k " + opts + " --infile " + file, true, how);
        };
        // certtool 3.7 decrypts an X25519 or Ed25519 PKCS#8 to load it but
        // does not print its private part: the public key it derives from
        // the decrypted private key stands for it.
        auto read_encrypted = [&](const std::string &file, const std::string &opts, const char *how) {
            if (!is_ecx(k.type)) return read_private(file, opts, how);
            expect_certtool_reads(m, "--pubkey-info --load-privkey " + file + " " + opts, false, how);
        };
        read_private(tmp.put("ts.der", write_private(key)), "--inder", "certtool -k, i2d_PrivateKey");
        read_private(tmp.put("p8.der", write_pkcs8(key, false)), "--inder", "certtool -k, i2d_PKCS8PrivateKey_bio");
        read_private(tmp.put("p8.pem", write_pkcs8(key, true)), "", "certtool -k, PEM_write_bio_PKCS8PrivateKey");
        read_private(tmp.put("pk.pem", pem_private(key)), "", "certtool -k, PEM_write_bio_PrivateKey");
        expect_certtool_reads(m, "--pubkey-info --inder --infile " + tmp.put("pub.der", write_spki(key)), false,
                              "certtool --pubkey-info, i2d_PUBKEY");
        expect_certtool_reads(m, "--pubkey-info --infile " + tmp.put("pub.pem", pem_public(key)), false,
                              "certtool --pubkey-info, PEM_write_bio_PUBKEY");

        // Under a pass phrase: the first key of each kind.
        if (m.index > 0) continue;
        for (const PbeCipher &c : kPbeCiphers) {
            SCOPED_TRACE(c.name);
            const std::string pw = std::string(" --password='") + kPass + "'";
            read_encrypted(tmp.put("enc.der", write_pkcs8(key, false, c.name)), "--inder" + pw,
                           "certtool -k, i2d_PKCS8PrivateKey_bio encrypted");
            read_encrypted(tmp.put("enc.pem", write_pkcs8(key, true, c.name)), pw,
                           "certtool -k, PEM_write_bio_PKCS8PrivateKey encrypted");
            if (!k.traditional) continue;
            for (Traditional how : kTraditional) {
                read_private(tmp.put("trad.pem", write_traditional_pem(key, c.name, how)), pw,
                             traditional_name(how));
            }
        }
        ERR_clear_queue();
    }
}


// The botan command reads our PKCS#8, plain (DER and PEM) and under a pass
// phrase, and writes it back in the clear, which certtool prints; and it
// reads our SubjectPublicKeyInfo to the public key of that PKCS#8 (equal
// fingerprints).
TEST_F(KeyEncodePeersTest, BotanReadsWhatTheWritersWrite) {
    if (!on_path("botan")) GTEST_SKIP() << "the botan command (Debian's botan) is not installed";
    if (!on_path("certtool")) GTEST_SKIP() << "GnuTLS's certtool, which prints the components, is not installed";
    Scratch tmp;
    ASSERT_TRUE(tmp.ok());
    for (Made &m : keys()) {
        const Kind &k = *m.kind;
        SCOPED_TRACE(k.label);
        EVP_PKEY *key = m.key.get();
        auto botan_reads = [&](const std::string &file, const std::string &pass, const char *how) {
            run("botan pkcs8 --der-out " + pass + file + " > " + tmp.file("botan.der"));
            expect_certtool_reads(m, "-k --inder --infile " + tmp.file("botan.der"), true, how);
        };
        const std::string p8file = tmp.put("p8.der", write_pkcs8(key, false));
        botan_reads(p8file, "", "botan pkcs8, i2d_PKCS8PrivateKey_bio");
        botan_reads(tmp.put("p8.pem", pem_private(key)), "", "botan pkcs8, PEM_write_bio_PrivateKey");

        const std::string fp = "botan fingerprint --no-fsname ";
        run("botan pkcs8 --pub-out --der-out " + p8file + " > " + tmp.file("botanpub.der"));
        EXPECT_EQ(run(fp + tmp.file("botanpub.der")), run(fp + tmp.put("pub.der", write_spki(key))))
            << "botan reads another public key from our SubjectPublicKeyInfo";

        if (m.index > 0) continue;
        for (const PbeCipher &c : kPbeCiphers) {
            SCOPED_TRACE(c.name);
            const std::string pass = std::string("--pass-in='") + kPass + "' ";
            botan_reads(tmp.put("enc.der", write_pkcs8(key, false, c.name)), pass,
                        "botan pkcs8, i2d_PKCS8PrivateKey_bio encrypted");
            botan_reads(tmp.put("enc.pem", write_pkcs8(key, true, c.name)), pass,
                        "botan pkcs8, PEM_write_bio_PKCS8PrivateKey encrypted");
        }
        ERR_clear_queue();
    }
}

// ---- Go's crypto/x509 -------------------------------------------------------------

// Go parses what its x509 package reads: PKCS#8 and SubjectPublicKeyInfo
// (DER and PEM), PKCS#1 and SEC 1 from i2d_PrivateKey, and the traditional
// encrypted PEM through DecryptPEMBlock.
TEST_F(KeyEncodePeersTest, GoReadsWhatTheWritersWrite) {
    if (!vnrtest::have_peer_program(VNR_KEYENCPEER)) GTEST_SKIP() << "the Go peer keyencpeer is not built (no go)";
    struct Ask {
        const Made *made;
        bool with_private;
        std::string how;
    };
    std::vector<Made> made = keys();
    std::vector<std::string> requests;
    std::vector<Ask> asks;
    auto ask = [&](const Made &m, bool with_private, const std::string &how, const std::string &request) {
        requests.push_back(request);
        asks.push_back({&m, with_private, how});
    };
    for (const Made &m : made) {
        const Kind &k = *m.kind;
        EVP_PKEY *key = m.key.get();
        if (k.go_private) {
            ask(m, true, "ParsePKCS8PrivateKey", "pkcs8 " + hex_of(write_pkcs8(key, false)));
            ask(m, true, "PEM_write_bio_PrivateKey", "pem " + hex_of(pem_private(key)) + " -");
        }
        if (k.go_public) {
            ask(m, false, "ParsePKIXPublicKey", "pkix " + hex_of(write_spki(key)));
            ask(m, false, "PEM_write_bio_PUBKEY", "pem " + hex_of(pem_public(key)) + " -");
        }
        const std::string type = k.type;
        if (type == "RSA") ask(m, true, "ParsePKCS1PrivateKey", "pkcs1 " + hex_of(write_private(key)));
        if (type == "EC") ask(m, true, "ParseECPrivateKey", "sec1 " + hex_of(write_private(key)));
        if (m.index == 0 && (type == "RSA" || type == "EC")) {
            for (const PbeCipher &c : kPbeCiphers) {
                for (Traditional how : kTraditional) {
                    const bytes pem = write_traditional_pem(key, c.name, how);
                    const std::string text(pem.begin(), pem.end());
                    EXPECT_NE(std::string::npos, text.find(std::string("-----BEGIN ") + k.traditional + "-----"))
                        << text;
                    EXPECT_NE(std::string::npos, text.find("DEK-Info: " + std::string(c.name) + ",")) << text;
                    ask(m, true, std::string("DecryptPEMBlock, ") + traditional_name(how) + ", " + c.name,
                        "pem " + hex_of(pem) + " " + kPass);
                }
            }
            // The wrong pass phrase: Go refuses the block (its padding
            // check fails, or the key does not parse).
            requests.push_back("pem " + hex_of(write_traditional_pem(key, "AES-128-CBC", Traditional::kEncoder)) +
                               " Wrong");
            asks.push_back({&m, false, "wrong pass phrase"});
        }
    }
    ERR_clear_queue();
    const std::vector<std::string> answers = vnrtest::peer_batch(VNR_KEYENCPEER, "", requests);
    ASSERT_EQ(requests.size(), answers.size()) << "the Go peer answered short";
    for (size_t i = 0; i < answers.size(); ++i) {
        const Ask &a = asks[i];
        SCOPED_TRACE(std::string(a.made->kind->label) + ", " + a.how);
        Fields f = vnrtest::answer_fields(answers[i]);
        if (a.how == "wrong pass phrase") {
            EXPECT_TRUE(f.count("error")) << answers[i];
            continue;
        }
        ASSERT_FALSE(f.count("error")) << answers[i];
        EXPECT_EQ(a.made->kind->type, f["type"]);
        if (a.made->kind->go_group) {
            EXPECT_EQ(a.made->kind->go_group, f["group"]);
        }
        expect_components(f, a.made->ours, a.with_private, "Go " + a.how);
    }
}

// ---- the EncryptedPrivateKeyInfo under dumpasn1 -------------------------------------

// One item of dumpasn1's print-out: its length and what follows the
// length ("OBJECT IDENTIFIER pkcs5PBES2 (1 2 840 113549 1 5 13)",
// "INTEGER 2048", "OCTET STRING ...").
struct Item {
    size_t length;
    std::string text;
};

std::vector<Item> dumpasn1_items(const std::string &file) {
    std::vector<Item> out;
    std::istringstream in(run("dumpasn1 -z " + file));
    std::string line;
    while (std::getline(in, line)) {
        // "<offset> <length>: <text>"; continuation lines start with ":".
        std::istringstream fields(line);
        size_t offset = 0, length = 0;
        char colon = 0;
        if (!(fields >> offset >> length >> colon) || colon != ':') continue;
        std::string text;
        std::getline(fields, text);
        text.erase(0, text.find_first_not_of(' '));
        out.push_back({length, text});
    }
    return out;
}

bool starts(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// PBES2 with PBKDF2 (RFC 8018 appendix A.2 and A.4): a 16-byte salt, 2048
// iterations, hmacWithSHA256, then the cipher's OID and an IV of its length;
// two writes of one key differ in salt and IV.
TEST_F(KeyEncodePeersTest, EncryptedPrivateKeyInfoIsPbes2WithPbkdf2At2048Iterations) {
    if (!on_path("dumpasn1")) GTEST_SKIP() << "dumpasn1 is not installed";
    Scratch tmp;
    ASSERT_TRUE(tmp.ok());
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(nullptr, key.get());
    for (const PbeCipher &c : kPbeCiphers) {
        SCOPED_TRACE(c.name);
        const bytes first = write_pkcs8(key.get(), false, c.name);
        const std::vector<Item> items = dumpasn1_items(tmp.put("enc.der", first));
        // SEQUENCE { SEQUENCE { pkcs5PBES2, SEQUENCE { SEQUENCE { pkcs5PBKDF2,
        // SEQUENCE { salt, iterations, prf } }, SEQUENCE { cipher, iv } } },
        // OCTET STRING }: the items in that order.
        auto find = [&](size_t from, const std::string &text) {
            for (size_t i = from; i < items.size(); ++i) {
                if (items[i].text.find(text) != std::string::npos) return i;
            }
            return items.size();
        };
        const size_t pbes2 = find(0, "OBJECT IDENTIFIER pkcs5PBES2 (1 2 840 113549 1 5 13)");
        ASSERT_EQ(2u, pbes2) << "not PBES2";
        const size_t pbkdf2 = find(pbes2, "OBJECT IDENTIFIER pkcs5PBKDF2 (1 2 840 113549 1 5 12)");
        ASSERT_EQ(5u, pbkdf2) << "not PBKDF2";
        ASSERT_GT(items.size(), pbkdf2 + 9);
        EXPECT_TRUE(starts(items[pbkdf2 + 2].text, "OCTET STRING")) << items[pbkdf2 + 2].text;
        EXPECT_EQ(16u, items[pbkdf2 + 2].length) << "salt length";
        EXPECT_EQ("INTEGER 2048", items[pbkdf2 + 3].text);
        const size_t prf = find(pbkdf2, "(1 2 840 113549 2 9)");
        const size_t cipher = find(pbkdf2, std::string("(") + c.oid + ")");
        EXPECT_EQ(pbkdf2 + 5, prf) << "PRF not hmacWithSHA256";
        ASSERT_LT(cipher + 2, items.size()) << "no " << c.name << " OID";
        EXPECT_LT(prf, cipher);
        EXPECT_TRUE(starts(items[cipher + 1].text, "OCTET STRING")) << items[cipher + 1].text;
        EXPECT_EQ(c.iv, items[cipher + 1].length) << "IV length";
        EXPECT_TRUE(starts(items[cipher + 2].text, "OCTET STRING")) << "no encrypted data";
        EXPECT_NE(first, write_pkcs8(key.get(), false, c.name)) << "salt and IV repeat";
    }
}

}  // namespace

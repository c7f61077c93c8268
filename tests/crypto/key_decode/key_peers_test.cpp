// Keys that independent implementations write, generated at test time,
// read through the public key readers and compared (EVP_PKEY_eq and the
// private component) with a key built from the components the peer itself
// prints:
//   GnuTLS's certtool: traditional PEM (PKCS#1 "RSA PRIVATE KEY", SEC 1 "EC
//     PRIVATE KEY", "DSA PRIVATE KEY"), PKCS#8 DER and PEM, PKCS#8 under a
//     pass phrase with PBES2 (AES-256-CBC, DES-EDE3-CBC) and with the
//     PKCS#12 3DES scheme, and the SubjectPublicKeyInfo; its "certtool -k"
//     print-out gives the components;
//   the botan command: PKCS#8 PEM with and without a pass phrase and DER,
//     and the SubjectPublicKeyInfo; certtool prints the components;
//   Go's crypto/x509 (tests/peers/go/keydecpeer): PKCS#8 and
//     SubjectPublicKeyInfo, and x509.EncryptPEMBlock's traditional "RSA
//     PRIVATE KEY" with a DEK-Info header under each of its ciphers; the
//     peer prints the components.
// A wrong pass phrase gives no key.  A peer that is not installed skips its
// test, saying which (.ci/run installs them all).

#include "key_decode_util.h"
#include "peer_batch.h"
#include "peer_commands.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using keydec::bytes;
using keydec::Components;
using keydec::Pkey;
using vnrtest::vectors::from_hex;

// ---- running the peers --------------------------------------------------

using vnrtest::on_path;
using Scratch = vnrtest::ScratchDir;

constexpr auto run = &vnrtest::command_output;
std::string slurp(const std::string &file) { return vnrtest::slurp_file(file); }

// ---- certtool's print-out -------------------------------------------------

// The sections of "certtool -k": a "name:" line, then lines of hexadecimal
// bytes separated by colons (or, for "curve:", the name on the same line).
std::map<std::string, std::string> certtool_sections(const std::string &text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("-----BEGIN", 0) == 0 || line.rfind("Public Key PIN", 0) == 0) break;
        const bool indented = !line.empty() && (line[0] == '\t' || line[0] == ' ');
        if (!indented && !line.empty() && line.find(':') != std::string::npos) {
            const size_t colon = line.find(':');
            current = line.substr(0, colon);
            std::string rest = line.substr(colon + 1);
            rest.erase(0, rest.find_first_not_of(" \t"));
            out[current] = rest;
            continue;
        }
        if (current.empty()) continue;
        for (char ch : line) {
            if (std::isxdigit(static_cast<unsigned char>(ch))) out[current] += ch;
        }
    }
    return out;
}

// Hexadecimal of a big-endian number as exactly size bytes (certtool adds
// a zero byte in front of a number whose top bit is set).
std::string fixed_width(std::string hex, size_t size) {
    while (hex.size() > 2 * size && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    while (hex.size() < 2 * size) hex.insert(0, "00");
    return hex;
}

struct KeyKind {
    const char *label;     // in messages
    const char *type;      // the library's key type
    const char *certtool;  // certtool --generate-privkey options
    const char *botan;     // botan keygen options, or nullptr
    const char *group;     // EC group
    size_t field;          // EC coordinate or X/Ed key size in bytes
    int count;             // keys made per run
    bool encrypted;        // also written under each pass-phrase scheme
};

constexpr KeyKind kKinds[] = {
    {"RSA-2048", "RSA", "--key-type rsa --bits 2048", "--algo=RSA --params=2048", nullptr, 0, 2, true},
    {"P-256", "EC", "--key-type ecdsa --curve secp256r1", "--algo=ECDSA --params=secp256r1", "P-256", 32, 3, true},
    {"P-384", "EC", "--key-type ecdsa --curve secp384r1", "--algo=ECDSA --params=secp384r1", "P-384", 48, 3, false},
    {"Ed25519", "ED25519", "--key-type ed25519", "--algo=Ed25519", nullptr, 32, 3, true},
    {"X25519", "X25519", "--key-type x25519", "--algo=Curve25519", nullptr, 32, 3, false},
    {"DSA-2048", "DSA", "--key-type dsa --bits 2048", "--algo=DSA --params=dsa/botan/2048", nullptr, 0, 2, false},
};

// The components of the key in a PEM or DER file, from certtool's print-out.
Components certtool_components(const KeyKind &k, const std::string &file, bool der) {
    auto s = certtool_sections(run("certtool -k " + std::string(der ? "--inder " : "") + "--infile " + file));
    Components c{k.type, {}};
    const std::string type = k.type;
    if (type == "RSA") {
        c.values = {{"n", s["modulus"]}, {"e", s["public exponent"]}, {"d", s["private exponent"]}};
    } else if (type == "EC") {
        c.values = {{"group", k.group},
                    {"pub", "04" + fixed_width(s["x"], k.field) + fixed_width(s["y"], k.field)},
                    {"priv", s["private key"]}};
    } else if (type == "DSA") {
        c.values = {{"p", s["p"]}, {"q", s["q"]}, {"g", s["g"]}, {"pub", s["public key"]}, {"priv", s["private key"]}};
    } else {
        c.values = {{"pub", fixed_width(s["x"], k.field)}, {"priv", fixed_width(s["private key"], k.field)}};
    }
    for (const auto &[name, value] : c.values) EXPECT_FALSE(value.empty()) << "certtool printed no " << name;
    return c;
}

// The public key of a private-key file, as SubjectPublicKeyInfo DER.
bytes certtool_spki(const std::string &key, const std::string &out) {
    run("certtool --load-privkey " + key + " --pubkey-info --outder --outfile " + out);
    return keydec::to_bytes(slurp(out));
}

class KeyPeersTest : public vnrtest::BuiltinProvidersTest {};

constexpr const char *kPass = "Peer pass phrase 7";

// Every form certtool writes reads back as the key it printed.
TEST_F(KeyPeersTest, CerttoolKeysDecodeToTheirComponents) {
    if (!on_path("certtool")) GTEST_SKIP() << "GnuTLS's certtool (gnutls-bin) is not installed";
    Scratch tmp;
    ASSERT_TRUE(tmp.ok());
    for (const KeyKind &k : kKinds) {
        for (int i = 0; i < k.count; ++i) {
            SCOPED_TRACE(std::string("certtool ") + k.label + " key " + std::to_string(i));
            const std::string key = tmp.file("key.pem");
            run(std::string("certtool --generate-privkey ") + k.certtool + " --outfile " + key);
            Pkey ref = keydec::reference_key(certtool_components(k, key, false));
            ASSERT_NE(nullptr, ref.get());

            // As generated: traditional PEM for RSA (PKCS#1), EC and DSA,
            // PKCS#8 PEM for the X and Ed curves.
            const std::string generated = slurp(key);
            keydec::expect_same_key(keydec::read_pem_private(generated).get(), ref.get(), k.type, "PEM reader");
            keydec::expect_same_key(
                keydec::decode_key(keydec::to_bytes(generated), "PEM", EVP_PKEY_KEYPAIR).get(), ref.get(),
                k.type, "decoding context over PEM");

            const std::string p8 = "certtool --to-p8 --load-privkey " + key;
            run(p8 + " --password= --outder --outfile " + tmp.file("p8.der"));
            const bytes der = keydec::to_bytes(slurp(tmp.file("p8.der")));
            keydec::expect_same_key(keydec::read_auto_private(der).get(), ref.get(), k.type, "d2i_AutoPrivateKey");
            keydec::expect_same_key(keydec::read_typed_private(EVP_PKEY_get_base_id(ref.get()), der).get(),
                                    ref.get(), k.type, "d2i_PrivateKey");
            keydec::expect_same_key(keydec::decode_key(der, "DER", EVP_PKEY_KEYPAIR).get(), ref.get(), k.type,
                                    "decoding context");
            run(p8 + " --password= --outfile " + tmp.file("p8.pem"));
            keydec::expect_same_key(keydec::read_pem_private(slurp(tmp.file("p8.pem"))).get(), ref.get(), k.type,
                                    "PEM reader, PKCS#8");

            // certtool's key derivation runs 600,000 iterations: the first
            // RSA, P-256 and Ed25519 keys alone go through the pass-phrase
            // schemes, whose decryption is the same for every key type, and
            // the first of them alone through a wrong pass phrase.
            for (const char *cipher : {"aes-256", "3des", "3des-pkcs12"}) {
                if (i > 0 || !k.encrypted) break;
                const bool tryWrong = &k == &kKinds[0];
                SCOPED_TRACE(cipher);
                const std::string opts = std::string(" --password='") + kPass + "' --pkcs-cipher " + cipher;
                run(p8 + opts + " --outder --outfile " + tmp.file("enc.der"));
                const bytes enc = keydec::to_bytes(slurp(tmp.file("enc.der")));
                keydec::expect_same_key(keydec::decode_key(enc, "DER", EVP_PKEY_KEYPAIR, kPass).get(), ref.get(),
                                        k.type, "decoding context with a pass phrase");
                if (tryWrong) {
                    EXPECT_EQ(nullptr, keydec::decode_key(enc, "DER", EVP_PKEY_KEYPAIR, "wrong").get());
                }
                ERR_clear_queue();
                run(p8 + opts + " --outfile " + tmp.file("enc.pem"));
                const std::string encPem = slurp(tmp.file("enc.pem"));
                keydec::expect_same_key(keydec::read_pem_private(encPem, kPass).get(), ref.get(), k.type,
                                        "PEM reader with a pass phrase");
                if (tryWrong) {
                    EXPECT_EQ(nullptr, keydec::read_pem_private(encPem, "wrong").get());
                }
                ERR_clear_queue();
            }

            const bytes spki = certtool_spki(key, tmp.file("pub.der"));
            keydec::expect_same_public(keydec::read_pubkey(spki).get(), ref.get(), k.type, "d2i_PUBKEY");
            ERR_clear_queue();
        }
    }
}

// The botan command's PKCS#8, plain and under a pass phrase (its default
// PBES2), in PEM and DER, and its SubjectPublicKeyInfo.
TEST_F(KeyPeersTest, BotanKeysDecodeToTheirComponents) {
    if (!on_path("botan")) GTEST_SKIP() << "the botan command (Debian's botan) is not installed";
    if (!on_path("certtool")) GTEST_SKIP() << "GnuTLS's certtool, which prints the components, is not installed";
    Scratch tmp;
    ASSERT_TRUE(tmp.ok());
    for (const KeyKind &k : kKinds) {
        for (int i = 0; i < k.count; ++i) {
            SCOPED_TRACE(std::string("botan ") + k.label + " key " + std::to_string(i));
            const std::string key = tmp.file("key.pem");
            run(std::string("botan keygen ") + k.botan + " > " + key);
            Pkey ref = keydec::reference_key(certtool_components(k, key, false));
            ASSERT_NE(nullptr, ref.get());
            const std::string plain = slurp(key);
            keydec::expect_same_key(keydec::read_pem_private(plain).get(), ref.get(), k.type, "PEM reader");

            run("botan pkcs8 --der-out " + key + " > " + tmp.file("p8.der"));
            const bytes der = keydec::to_bytes(slurp(tmp.file("p8.der")));
            keydec::expect_same_key(keydec::read_auto_private(der).get(), ref.get(), k.type, "d2i_AutoPrivateKey");

            // A pass phrase of its own, derived in a few milliseconds.
            const std::string encrypt = "botan pkcs8 --pbe-millis=10 --pass-out='" + std::string(kPass) + "' ";
            run(encrypt + key + " > " + tmp.file("enc.pem"));
            const std::string encPem = slurp(tmp.file("enc.pem"));
            keydec::expect_same_key(keydec::read_pem_private(encPem, kPass).get(), ref.get(), k.type,
                                    "PEM reader with a pass phrase");
            EXPECT_EQ(nullptr, keydec::read_pem_private(encPem, "wrong").get());
            ERR_clear_queue();
            run(encrypt + "--der-out " + key + " > " + tmp.file("enc.der"));
            keydec::expect_same_key(
                keydec::decode_key(keydec::to_bytes(slurp(tmp.file("enc.der"))), "DER", EVP_PKEY_KEYPAIR, kPass)
                    .get(),
                ref.get(), k.type, "decoding context with a pass phrase");

            run("botan pkcs8 --pub-out --der-out " + key + " > " + tmp.file("pub.der"));
            keydec::expect_same_public(keydec::read_pubkey(keydec::to_bytes(slurp(tmp.file("pub.der")))).get(),
                                    ref.get(), k.type, "d2i_PUBKEY");
            ERR_clear_queue();
        }
    }
}

// ---- Go's crypto/x509 -------------------------------------------------------

#ifndef VNR_KEYDECPEER
#define VNR_KEYDECPEER ""
#endif

std::vector<std::map<std::string, std::string>> go_peer(const std::vector<std::string> &requests) {
    std::string input;
    for (const std::string &r : requests) input += r + "\\n";
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream lines(run("printf '" + input + "' | " + VNR_KEYDECPEER));
    std::string line;
    while (std::getline(lines, line)) out.push_back(vnrtest::answer_fields(line));
    EXPECT_EQ(requests.size(), out.size()) << "the Go peer answered short";
    return out;
}

Components go_components(const char *type, std::map<std::string, std::string> f) {
    Components c{type, {}};
    for (const char *name : {"n", "e", "d", "group", "pub", "priv"}) {
        if (f.count(name)) c.values[name] = f[name];
    }
    return c;
}

TEST_F(KeyPeersTest, GoPkcs8AndPublicKeysDecodeToTheirComponents) {
    if (!vnrtest::have_peer_program(VNR_KEYDECPEER)) GTEST_SKIP() << "the Go peer keydecpeer is not built (no go)";
    struct {
        const char *name;
        const char *type;
    } kinds[] = {{"RSA-2048", "RSA"}, {"P-256", "EC"}, {"P-384", "EC"}, {"Ed25519", "ED25519"}};
    std::vector<std::string> requests;
    std::vector<const char *> types;
    for (const auto &k : kinds) {
        for (int i = 0; i < 3; ++i) {
            requests.push_back(std::string("gen ") + k.name);
            types.push_back(k.type);
        }
    }
    const auto answers = go_peer(requests);
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(requests[i] + " #" + std::to_string(i));
        auto f = answers[i];
        Pkey ref = keydec::reference_key(go_components(types[i], f));
        const bytes p8 = from_hex(f["pkcs8"]);
        const bytes spki = from_hex(f["spki"]);
        keydec::expect_same_key(keydec::read_auto_private(p8).get(), ref.get(), types[i], "d2i_AutoPrivateKey");
        keydec::expect_same_key(keydec::decode_key(p8, "DER", EVP_PKEY_KEYPAIR).get(), ref.get(), types[i],
                                "decoding context");
        keydec::expect_same_public(keydec::read_pubkey(spki).get(), ref.get(), types[i], "d2i_PUBKEY");
        keydec::expect_same_public(keydec::decode_key(spki, "DER", EVP_PKEY_PUBLIC_KEY).get(), ref.get(), types[i],
                                "decoding context, public key");
        ERR_clear_queue();
    }
}

// x509.EncryptPEMBlock's traditional blocks (Proc-Type 4,ENCRYPTED and
// DEK-Info) under each cipher it offers read back with the pass phrase,
// and not with another.
TEST_F(KeyPeersTest, GoEncryptedTraditionalRsaBlocksDecodeWithTheirPassPhrase) {
    if (!vnrtest::have_peer_program(VNR_KEYDECPEER)) GTEST_SKIP() << "the Go peer keydecpeer is not built (no go)";
    const std::vector<std::string> ciphers = {"DES", "3DES", "AES-128", "AES-192", "AES-256"};
    std::vector<std::string> requests;
    for (const std::string &c : ciphers) requests.push_back("encpem " + c + " PeerPass7");
    const auto answers = go_peer(requests);
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(requests[i]);
        auto f = answers[i];
        Pkey ref = keydec::reference_key(go_components("RSA", f));
        const bytes pemBytes = from_hex(f["pem"]);
        const std::string pem(pemBytes.begin(), pemBytes.end());
        EXPECT_NE(std::string::npos, pem.find("DEK-Info: ")) << pem;
        keydec::expect_same_key(keydec::read_pem_private(pem, "PeerPass7").get(), ref.get(), "RSA",
                                "PEM reader with a pass phrase");
        keydec::expect_same_key(keydec::decode_key(pemBytes, "PEM", EVP_PKEY_KEYPAIR, "PeerPass7").get(), ref.get(),
                                "RSA", "decoding context over PEM with a pass phrase");
        EXPECT_EQ(nullptr, keydec::read_pem_private(pem, "PeerPass8").get());
        ERR_clear_queue();
    }
}

}  // namespace

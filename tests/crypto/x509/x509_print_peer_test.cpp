// A certificate's print-out beside GnuTLS's certtool -i on certificates
// certtool makes at test time with random serials (RSA, RSA-PSS, P-256,
// Ed25519, Ed448), and a revocation list's beside certtool --crl-info on a
// list certtool signs: the two layouts differ, so the values both show are
// compared, the version, the serial numbers and the signature bytes
// (native leg).

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bio_helpers.h"
#include "peer_commands.h"
#include "test_helpers.h"

#include "dravik/bio_transport.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_print.h"

namespace {

// The hex digits of a value, without separators and leading zeros.
std::string hex_of(const std::string &text) {
    std::string h;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) h += static_cast<char>(std::tolower(c));
    const size_t nz = h.find_first_not_of('0');
    return nz == std::string::npos ? "0" : h.substr(nz);
}

// Whether a line holds only colon-separated lower-case hex bytes (a
// trailing colon allowed) after its indent.
bool is_byte_line(const std::string &line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    size_t pairs = 0;
    while (i + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
           std::isxdigit(static_cast<unsigned char>(line[i + 1])) && !std::isupper(static_cast<unsigned char>(line[i])) &&
           !std::isupper(static_cast<unsigned char>(line[i + 1]))) {
        pairs++;
        i += 2;
        if (i < line.size() && line[i] == ':') i++;
    }
    return pairs > 0 && i == line.size();
}

// The lines after the one starting with title (after leading blanks) that
// are colon-separated hex bytes, up to the first other line after them.
std::string hex_block_after(const std::string &text, const std::string &title) {
    std::istringstream in(text);
    std::string line, out;
    bool in_block = false, seen = false;
    while (std::getline(in, line)) {
        if (!in_block) {
            const size_t at = line.find_first_not_of(" \t");
            in_block = at != std::string::npos && line.compare(at, title.size(), title) == 0;
            continue;
        }
        if (is_byte_line(line)) {
            out += line;
            seen = true;
        } else if (seen) {
            break;
        }
    }
    return hex_of(out);
}

std::string line_value(const std::string &text, const std::string &prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    return text.substr(at + prefix.size(), end - at - prefix.size());
}

class X509PrintPeer : public vnrtest::QueueCheckedTest {};

TEST_F(X509PrintPeer, CerttoolShowsTheSameValues) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string tmpl = dir.file("t.cfg");
    std::ofstream(tmpl) << "cn = \"print peer\"\nexpiration_days = 30\nsigning_key\n";
    const struct {
        const char *what, *keyargs;
    } keys[] = {
        {"RSA-2048", "--key-type=rsa --bits=2048"}, {"RSA-PSS", "--key-type=rsa-pss --bits=2048"},
        {"P-256", "--key-type=ecdsa --curve=secp256r1"}, {"Ed25519", "--key-type=ed25519"},
        {"Ed448", "--key-type=ed448"},
    };
    for (const auto &k : keys) {
        for (int round = 0; round < 2; round++) {  // certtool draws a new serial each time
            const std::string key = dir.file("k.pem"), cert = dir.file("c.der");
            vnrtest::command_output("certtool --generate-privkey " + std::string(k.keyargs) + " --outfile " + key);
            vnrtest::command_output("certtool --generate-self-signed --load-privkey " + key + " --template " + tmpl +
                                    " --outder --outfile " + cert);
            const std::string peer = vnrtest::command_output("certtool -i --inder --infile " + cert);
            const std::string der = vnrtest::slurp_file(cert);
            const auto *p = reinterpret_cast<const unsigned char *>(der.data());
            X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            ASSERT_NE(nullptr, x) << k.what;
            BIO *b = BIO_new(BIO_mem_method());
            ASSERT_EQ(1, X509_print(b, x)) << k.what;
            const std::string ours = vnrtest::drain(b);
            BIO_free(b);
            X509_free(x);

            EXPECT_EQ(line_value(peer, "\tVersion: "), line_value(ours, "        Version: ").substr(0, 1)) << k.what;
            // Ours: " N (0xH)" when it fits 64 bits, else the bytes on the
            // next line.
            std::string serial = line_value(ours, "        Serial Number:");
            const size_t hx = serial.find("(0x");
            serial = hx != std::string::npos ? serial.substr(hx + 3) : hex_block_after(ours, "Serial Number:");
            ASSERT_FALSE(line_value(peer, "\tSerial Number (hex): ").empty()) << peer;
            EXPECT_GT(serial.size(), 8u) << ours;
            EXPECT_EQ(hex_of(line_value(peer, "\tSerial Number (hex): ")), hex_of(serial)) << k.what;
            const std::string sig = hex_block_after(ours, "Signature Value:");
            EXPECT_GT(sig.size(), 60u) << k.what;
            EXPECT_EQ(hex_block_after(peer, "Signature:"), sig) << k.what;
        }
    }
}

// Every "<prefix><hex>" line's value, in order.
std::vector<std::string> hex_lines(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(hex_of(line.substr(prefix.size())));
    return out;
}

TEST_F(X509PrintPeer, CerttoolShowsTheSameListValues) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ca_key = dir.file("ca.key"), ca = dir.file("ca.pem"), revoked = dir.file("revoked.pem");
    std::ofstream(dir.file("ca.cfg")) << "cn = \"list CA\"\nca\ncert_signing_key\ncrl_signing_key\n";
    std::ofstream(dir.file("leaf.cfg")) << "cn = \"revoked\"\n";
    std::ofstream(dir.file("crl.cfg")) << "crl_next_update = 7\ncrl_number = 1234567\n";
    vnrtest::command_output("certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile " + ca_key);
    vnrtest::command_output("certtool --generate-self-signed --load-privkey " + ca_key + " --template " +
                            dir.file("ca.cfg") + " --outfile " + ca);
    std::string leaves;
    for (int i = 0; i < 3; i++) {
        const std::string key = dir.file("l.key"), cert = dir.file("l.pem");
        vnrtest::command_output("certtool --generate-privkey --key-type=ed25519 --outfile " + key);
        vnrtest::command_output("certtool --generate-certificate --load-privkey " + key + " --load-ca-privkey " +
                                ca_key + " --load-ca-certificate " + ca + " --template " + dir.file("leaf.cfg") +
                                " --outfile " + cert);
        leaves += vnrtest::slurp_file(cert);
    }
    std::ofstream(revoked) << leaves;
    const std::string crl_file = dir.file("crl.der");
    vnrtest::command_output("certtool --generate-crl --load-ca-privkey " + ca_key + " --load-ca-certificate " + ca +
                            " --load-certificate " + revoked + " --template " + dir.file("crl.cfg") +
                            " --outder --outfile " + crl_file);
    const std::string peer = vnrtest::command_output("certtool --crl-info --inder --infile " + crl_file);
    const std::string der = vnrtest::slurp_file(crl_file);
    const auto *p = reinterpret_cast<const unsigned char *>(der.data());
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, crl);
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, X509_CRL_print(b, crl));
    const std::string ours = vnrtest::drain(b);
    BIO_free(b);
    X509_CRL_free(crl);

    EXPECT_EQ(line_value(peer, "\tVersion: "), line_value(ours, "        Version ").substr(0, 1));
    const std::vector<std::string> serials = hex_lines(ours, "    Serial Number: ");
    EXPECT_EQ(3u, serials.size()) << ours;
    EXPECT_EQ(hex_lines(peer, "\t\tSerial Number (hex): "), serials);
    const std::string sig = hex_block_after(ours, "Signature Value:");
    EXPECT_GT(sig.size(), 60u);
    EXPECT_EQ(hex_block_after(peer, "Signature:"), sig);
}

}  // namespace

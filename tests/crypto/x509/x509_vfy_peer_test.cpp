// Path validation beside independent validators: chains made at test time
// by GnuTLS's certtool and by the botan command (expired and not yet valid
// certificates, a wrong extended key usage, path lengths, an issuer that is
// no CA, name constraints kept and broken, a certificate revoked by a list,
// an expired list, a cross-signed root) get the same accept or reject from X509_verify_cert
// as from GnuTLS (gnutls_x509_trust_list_verify_crt2 and certtool
// --verify), Botan 2 (x509_path_validate) and Go (x509.Verify), each asked
// for a TLS server certificate at the current time.  The cases where a peer
// decides otherwise are listed in one table with the rule that decides; the
// verdicts are printed, one line a case.

#include <gtest/gtest.h>

#include <botan/certstor.h>
#include <botan/data_src.h>
#include <botan/x509_crl.h>
#include <botan/x509cert.h>
#include <botan/x509path.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_pem.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "peer_commands.h"
#include "test_helpers.h"

namespace {

// A certificate made by certtool from a template.
struct CertSpec {
    std::string name;         // file stem: <name>.pem, <name>.key
    std::string cn;
    std::string issuer;       // stem of the issuer, empty: self-signed
    long from_days = -30;     // validity, days from now
    long to_days = 365;
    bool ca = false;
    int path_len = -1;        // -1: none
    bool cert_sign = false;   // keyCertSign without being a CA
    const char *eku = "";     // "server", "client" or "" (none)
    std::string dns;          // a DNS name in the subject alternative names
    std::string nc_permit;    // a permitted DNS subtree (RFC 5280 4.2.1.10)
    // Naming another stem gives two certificates one key; root2_cross does this with "root2" to
    // become a second certificate for the Second Root's key.
    std::string key;          // stem of the key, empty: <name>
};

// Formats a time in UTC for the templates. gmtime_r fills the caller's struct instead of shared
// static storage, and the 19 characters of a four-digit year fit well within the buffer.
std::string utc(time_t t) {
    char buf[32];
    struct tm tm {};
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Makes keys, certificates and lists as files in the scratch directory, found again by stem. An
// issuer must be made before anything it signs, because the signing commands load <issuer>.pem and
// <issuer>.key from disk.
class Maker {
public:
    explicit Maker(const vnrtest::ScratchDir &dir) : dir_(dir), now_(time(nullptr)) {}

    // Builds the name only; the file need not exist yet, so it serves for outputs as well as
    // inputs.
    std::string path(const std::string &file) const { return dir_.file(file); }

    // Turns a spec into a certtool template, then has certtool sign it with the subject's own key
    // or with the issuer's.
    void certtool(const CertSpec &s) {
        const std::string key = s.key.empty() ? s.name : s.key;
        // An existing key is kept, not made anew. For root2_cross the stem is root2, whose key is
        // already there, so both certificates carry the same public key; a fresh key would break
        // inter2's path through the cross certificate.
        if (!exists(key + ".key"))
            vnrtest::command_output("certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile " +
                                    path(key + ".key"));
        // The counter goes up before each use, so certificates made by certtool here never share a
        // serial number. Revocation names a certificate by issuer and serial, so a repeated serial
        // under one root could revoke the wrong leaf.
        std::string t = "cn = \"" + s.cn + "\"\nserial = " + std::to_string(++serial_) + "\n";
        // Days become seconds relative to now_: -30 gives now_ - 2592000, a start thirty days ago.
        t += "activation_date = \"" + utc(now_ + s.from_days * 86400) + "\"\n";
        t += "expiration_date = \"" + utc(now_ + s.to_days * 86400) + "\"\n";
        // The CRL signing usage is what lets the root issue the revocation lists as well as
        // certificates.
        if (s.ca) t += "ca\ncert_signing_key\ncrl_signing_key\n";
        // Gives a certificate that is no CA the right key usage all the same, so a chain through
        // it has to be refused for the missing CA status and not for the key usage.
        if (!s.ca && s.cert_sign) t += "cert_signing_key\n";
        if (!s.ca) t += "signing_key\n";
        // Zero is a real limit (no further CA below this one), so the test is against negative
        // values, not against zero.
        if (s.path_len >= 0) t += "path_len = " + std::to_string(s.path_len) + "\n";
        // eku is a plain char pointer; wrapping it in a string compares the text and not the
        // addresses.
        if (std::string(s.eku) == "server") t += "tls_www_server\n";
        if (std::string(s.eku) == "client") t += "tls_www_client\n";
        if (!s.dns.empty()) t += "dns_name = \"" + s.dns + "\"\n";
        if (!s.nc_permit.empty()) t += "nc_permit_dns = \"" + s.nc_permit + "\"\n";
        put(s.name + ".tmpl", t);
        std::string cmd = "certtool --load-privkey " + path(key + ".key") + " --template " + path(s.name + ".tmpl") +
                          " --outfile " + path(s.name + ".pem");
        // Without an issuer the certificate signs itself and becomes a root; otherwise the
        // issuer's files must already be in the directory.
        if (s.issuer.empty())
            cmd += " --generate-self-signed";
        else
            cmd += " --generate-certificate --load-ca-certificate " + path(s.issuer + ".pem") +
                   " --load-ca-privkey " + path(s.issuer + ".key");
        vnrtest::command_output(cmd);
    }

    // A list of issuer revoking the certificates named (none: an empty
    // list), issued now for a week, or from and to the days given.
    void crl(const std::string &name, const std::string &issuer, const std::vector<std::string> &revoked,
             long from_days = 0, long to_days = 0) {
        std::string t = "crl_number = " + std::to_string(++serial_) + "\n";
        // Both days at zero select the one-week default. The expired list passes -30 and -2:
        // issued thirty days ago, next update due two days ago.
        if (from_days == 0 && to_days == 0)
            t += "crl_next_update = 7\n";
        else
            t += "crl_this_update_date = \"" + utc(now_ + from_days * 86400) + "\"\ncrl_next_update_date = \"" +
                 utc(now_ + to_days * 86400) + "\"\n";
        put(name + ".tmpl", t);
        std::string certs;
        // The certificates to revoke are joined into one file because the command below is given a
        // single --load-certificate argument.
        for (const std::string &r : revoked) certs += vnrtest::slurp_file(path(r + ".pem"));
        std::string cmd = "certtool --generate-crl --load-ca-privkey " + path(issuer + ".key") +
                          " --load-ca-certificate " + path(issuer + ".pem") + " --template " +
                          path(name + ".tmpl") + " --outfile " + path(name + ".crl");
        // With nothing to revoke the option is left out, and certtool then issues a list with no
        // entries.
        if (!revoked.empty()) {
            put(name + ".revoked", certs);
            cmd += " --load-certificate " + path(name + ".revoked");
        }
        vnrtest::command_output(cmd);
    }

    // botan's command: a root, and certificates issued from requests.
    void botan_root(const std::string &name, const std::string &cn) {
        // The key has to be on disk before the self-signing command reads it. The root's path
        // limit of 2 leaves room for both bint and bsub, so the chain through bsub can only break
        // the limit of bint.
        botan_key(name);
        vnrtest::command_output("botan gen_self_signed " + path(name + ".key") + " \"" + cn +
                                "\" --ca --path-limit=2 --days=3650 --output=" + path(name + ".pem"));
    }
    void botan_cert(const std::string &name, const std::string &cn, const std::string &issuer,
                    const std::string &options) {
        // The options go into the request, and sign_cert is given none of its own, so the CA flag,
        // path limit, DNS name and key usage reach the certificate by way of the request.
        botan_key(name);
        vnrtest::command_output("botan gen_pkcs10 " + path(name + ".key") + " \"" + cn + "\" " + options +
                                " --output=" + path(name + ".req"));
        vnrtest::command_output("botan sign_cert " + path(issuer + ".pem") + " " + path(issuer + ".key") + " " +
                                path(name + ".req") + " --output=" + path(name + ".pem"));
    }

    // Concatenates the PEM files of the stems into one file.
    std::string bundle(const std::string &name, const std::vector<std::string> &stems) {
        std::string text;
        // The order of the stems is the order in the file. Chains rely on it: the validators take
        // the first certificate as the target. The name is used as given, with no suffix added.
        for (const std::string &s : stems) text += vnrtest::slurp_file(path(s + ".pem"));
        put(name, text);
        return path(name);
    }

private:
    bool exists(const std::string &file) const { return access(path(file).c_str(), R_OK) == 0; }
    void put(const std::string &file, const std::string &text) const {
        dir_.put(file, std::vector<unsigned char>(text.begin(), text.end()));
    }
    void botan_key(const std::string &name) {
        vnrtest::command_output("botan keygen --algo=ECDSA --params=secp256r1 --output=" + path(name + ".key"));
    }

    // Held by reference: the scratch directory must outlive the Maker. In the test it belongs to
    // the fixture, the Maker to the test body.
    const vnrtest::ScratchDir &dir_;
    // Read once, so that every certtool validity period and list date is counted from the same
    // instant, however long the commands take.
    time_t now_;
    // Shared by certificate serials and CRL numbers; gaps in either sequence do no harm.
    long serial_ = 0;
};

// One chain to be judged by all validators. The fields hold paths, not PEM text, because certtool
// and the Go program open the files themselves.
struct Case {
    std::string name;
    std::string roots;  // PEM file of the trust anchors
    std::string chain;  // PEM file: the target first, then the untrusted certificates
    std::string crl;    // PEM file of a revocation list of the target's issuer, or empty
    bool accept;        // RFC 5280's verdict, which this library must give
};

// ---- The validators --------------------------------------------------------

std::vector<X509 *> read_certs(const std::string &file) {
    // Reads until a read yields no certificate, which is how the end of the file shows. A file
    // that cannot be opened gives an empty vector. The caller owns the certificates and frees
    // them.
    std::vector<X509 *> out;
    BIO *b = BIO_new_file(file.c_str(), "r");
    while (b) {
        X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        if (!x) break;
        out.push_back(x);
    }
    BIO_free(b);
    // The read that ends the loop is expected to fail, so whatever it left in the error queue is
    // dropped and not mistaken for a fault of the validation.
    ERR_clear_queue();
    return out;
}

// X509_verify_cert with the roots in a store, a TLS server purpose and,
// with a list, revocation checking of the target.
bool ours(const Case &c, std::string *why) {
    // chain[0] is the target and the rest are the untrusted certificates; the roots go only into
    // the store.
    std::vector<X509 *> roots = read_certs(c.roots), chain = read_certs(c.chain);
    X509_STORE *store = X509_STORE_new();
    for (X509 *r : roots) X509_STORE_add_cert(store, r);
    X509_CRL *crl = nullptr;
    if (!c.crl.empty()) {
        BIO *b = BIO_new_file(c.crl.c_str(), "r");
        crl = b ? PEM_read_bio_X509_CRL(b, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(b);
        // A function that returns a value cannot use the ASSERT macros, so an unreadable list is
        // recorded as a test failure and the run goes on without revocation checking.
        EXPECT_NE(nullptr, crl) << c.crl;
        if (crl) X509_STORE_add_crl(store, crl);
    }
    VELNOR_SK *untrusted = VELNOR_sk_create_empty();
    // Starts at 1 to leave the target out. The stack only borrows the certificates; the vector
    // still owns them.
    for (size_t i = 1; i < chain.size(); ++i) VELNOR_sk_append(untrusted, chain[i]);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    bool ok = false;
    // The emptiness test must come first, since chain[0] of an empty vector is out of range. An
    // empty chain leaves ok false and counts as a reject.
    if (!chain.empty() && X509_STORE_CTX_init(ctx, store, chain[0], untrusted) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        // Set only when a list was loaded: with the flag on and no list in the store, even a good
        // chain would fail for want of one.
        if (crl) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK);
        // Compared with 1 because the call can also return -1 for an error, which would be true as
        // a plain bool.
        ok = X509_verify_cert(ctx) == 1;
        *why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    }
    // The context goes first, as it refers to the store, the target and the untrusted stack.
    // Destroying the stack leaves its certificates alone; they are freed once, with the chain
    // vector.
    X509_STORE_CTX_free(ctx);
    VELNOR_sk_destroy(untrusted);
    X509_CRL_free(crl);
    X509_STORE_free(store);
    for (X509 *x : roots) X509_free(x);
    for (X509 *x : chain) X509_free(x);
    ERR_clear_queue();
    return ok;
}

bool gnutls_api(const Case &c, std::string *why) {
    // These strings back the datums below, which hold only a pointer and a length, so they must
    // live until the verification is done. The casts are needed because gnutls_datum_t has no
    // const pointer.
    const std::string roots = vnrtest::slurp_file(c.roots), chain = vnrtest::slurp_file(c.chain);
    const std::string crl = c.crl.empty() ? std::string() : vnrtest::slurp_file(c.crl);
    gnutls_datum_t droots = {reinterpret_cast<unsigned char *>(const_cast<char *>(roots.data())),
                             unsigned(roots.size())};
    gnutls_datum_t dchain = {reinterpret_cast<unsigned char *>(const_cast<char *>(chain.data())),
                             unsigned(chain.size())};
    gnutls_datum_t dcrl = {reinterpret_cast<unsigned char *>(const_cast<char *>(crl.data())), unsigned(crl.size())};
    gnutls_x509_trust_list_t tl = nullptr;
    gnutls_x509_crt_t *certs = nullptr;
    unsigned int n = 0, status = 0;
    bool ok = false;
    // The steps run in order and stop at the first failure, leaving ok false. Adding trust returns
    // the number of items added, so zero, a file without a usable root, counts as failure too;
    // GNUTLS_TL_VERIFY_CRL has the list's signature checked before it is taken in.
    if (gnutls_x509_trust_list_init(&tl, 0) >= 0 &&
        gnutls_x509_trust_list_add_trust_mem(tl, &droots, crl.empty() ? nullptr : &dcrl, GNUTLS_X509_FMT_PEM,
                                             GNUTLS_TL_VERIFY_CRL, 0) > 0 &&
        gnutls_x509_crt_list_import2(&certs, &n, &dchain, GNUTLS_X509_FMT_PEM, 0) >= 0) {
        // Asks for the server key purpose. The size stays zero, which GnuTLS takes to mean a
        // null-terminated string.
        gnutls_typed_vdata_st data{};
        data.type = GNUTLS_DT_KEY_PURPOSE_OID;
        data.data = reinterpret_cast<unsigned char *>(const_cast<char *>(GNUTLS_KP_TLS_WWW_SERVER));
        const int r = gnutls_x509_trust_list_verify_crt2(tl, certs, n, &data, 1, 0, &status, nullptr);
        // Both parts are needed: r tells whether the verification could be carried out, status
        // holds the reasons for refusing. An expired leaf can give r of zero or more with bits set
        // in status.
        ok = r >= 0 && status == 0;
        gnutls_datum_t text{};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
            *why = reinterpret_cast<const char *>(text.data);
            gnutls_free(text.data);
        }
    }
    // n and certs start as zero and null, so this cleanup also holds when the import was never
    // reached.
    for (unsigned int i = 0; i < n; ++i) gnutls_x509_crt_deinit(certs[i]);
    gnutls_free(certs);
    // The 1 asks for the roots and lists held in the trust list to be released with it.
    if (tl) gnutls_x509_trust_list_deinit(tl, 1);
    return ok;
}

// Runs the same GnuTLS rules through the command line. The OID is that of TLS server
// authentication, matching the purpose given to the library call.
bool certtool_verify(const Case &c, std::string *why) {
    std::string cmd = "certtool --verify --verify-purpose=1.3.6.1.5.5.7.3.1 --load-ca-certificate " + c.roots +
                      " --infile " + c.chain;
    if (!c.crl.empty()) cmd += " --load-crl " + c.crl;
    // std::system returns a wait status, not an exit code, so it has to be unpacked. A command
    // ended by a signal counts as a reject.
    const int status = std::system((cmd + " >/dev/null 2>&1").c_str());
    *why = "exit " + std::to_string(WEXITSTATUS(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Botan reports the end of usable input by throwing, for instance on trailing text after the last
// certificate, so an exception ends the list instead of failing the call. An error on opening the
// file lies outside the try and goes to the caller.
std::vector<Botan::X509_Certificate> botan_certs(const std::string &file) {
    std::vector<Botan::X509_Certificate> out;
    Botan::DataSource_Stream in(file);
    while (!in.end_of_data()) {
        try {
            out.emplace_back(in);
        } catch (const std::exception &) {
            break;
        }
    }
    return out;
}

bool botan_validate(const Case &c, std::string *why) {
    // Any exception, be it from parsing or from validation, is turned into a reject with its
    // message as the reason.
    try {
        Botan::Certificate_Store_In_Memory store;
        for (const auto &r : botan_certs(c.roots)) store.add_certificate(r);
        if (!c.crl.empty()) store.add_crl(Botan::X509_CRL(c.crl));
        const std::vector<Botan::X509_Certificate> chain = botan_certs(c.chain);
        // The false means that missing revocation data is no error, which the cases without a list
        // need; 110 is the least key strength in bits, which P-256 keys exceed.
        const Botan::Path_Validation_Restrictions restrictions(false, 110);
        const Botan::Path_Validation_Result r = Botan::x509_path_validate(
            chain, restrictions, store, "", Botan::Usage_Type::TLS_SERVER_AUTH, std::chrono::system_clock::now());
        *why = r.result_string();
        return r.successful_validation();
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

// ---- The cases ---------------------------------------------------------------

class VfyPeerTest : public vnrtest::QueueClearedTest {
protected:
    // A skip here keeps the test body from running, so a machine without the peer tools reports a
    // skip and not a row of failures.
    void SetUp() override {
        vnrtest::QueueClearedTest::SetUp();
        if (!dir_.ok()) GTEST_SKIP() << "no scratch directory";
        if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "GnuTLS's certtool is not installed";
        if (!vnrtest::on_path("botan")) GTEST_SKIP() << "the botan command is not installed";
    }
    vnrtest::ScratchDir dir_;
};

// Makes the files first and the table last, since the bundles in the table read the finished PEM
// files. Each rejected chain is meant to break one rule and be sound otherwise, so that a verdict
// points to that rule.
std::vector<Case> make_cases(Maker &m) {
    // certtool: one root, intermediates and leaves under it.
    m.certtool({"root", "Peer Root", "", -365, 3650, true});
    m.certtool({"inter", "Peer Intermediate", "root", -30, 730, true});
    m.certtool({"leaf", "leaf", "inter", -1, 365, false, -1, false, "server", "leaf.example.com"});
    // Ended a day ago, and the next one starts in ten days: margins wide enough that small clock
    // differences between the tools cannot change a verdict.
    m.certtool({"expired", "expired", "inter", -60, -1, false, -1, false, "server", "expired.example.com"});
    m.certtool({"future", "future", "inter", 10, 365, false, -1, false, "server", "future.example.com"});
    m.certtool({"client", "client", "inter", -1, 365, false, -1, false, "client", "client.example.com"});
    // Valid from 400 to 2 days ago. Its leaf is itself within its period, so only the intermediate
    // can cause the reject.
    m.certtool({"old_inter", "Expired Intermediate", "root", -400, -2, true});
    m.certtool({"old_inter_leaf", "leaf of expired", "old_inter", -1, 365, false, -1, false, "server",
                "old.example.com"});
    // Path length 0 under the root, then another CA below it.
    m.certtool({"pl0", "Path Length Zero", "root", -30, 730, true, 0});
    // pl0 allows no CA below it, and pl0_sub is one, so the path root, pl0, pl0_sub, pl0_leaf
    // exceeds the limit by one. pl0_ok hangs directly from pl0 and keeps it.
    m.certtool({"pl0_sub", "Below Path Length Zero", "pl0", -30, 730, true});
    m.certtool({"pl0_leaf", "leaf below", "pl0_sub", -1, 365, false, -1, false, "server", "deep.example.com"});
    m.certtool({"pl0_ok", "leaf of path length zero", "pl0", -1, 365, false, -1, false, "server",
                "pl.example.com"});
    // An issuer that is no CA, though its key may sign certificates.
    m.certtool({"not_ca", "Not A CA", "root", -30, 730, false, -1, true, "", ""});
    m.certtool({"not_ca_leaf", "leaf of not a CA", "not_ca", -1, 365, false, -1, false, "server",
                "nca.example.com"});
    // Name constraints: example.com permitted.
    CertSpec nc{"nc", "Constrained Intermediate", "root", -30, 730, true};
    nc.nc_permit = "example.com";
    m.certtool(nc);
    m.certtool({"nc_in", "inside", "nc", -1, 365, false, -1, false, "server", "www.example.com"});
    m.certtool({"nc_out", "outside", "nc", -1, 365, false, -1, false, "server", "www.example.org"});
    // Revocation: leaves directly under the root, one revoked.
    m.certtool({"rleaf", "revocation leaf", "root", -1, 365, false, -1, false, "server", "r.example.com"});
    // These leaves hang directly from the root so that the root's own list covers them and no list
    // of an intermediate is needed.
    m.certtool({"rrevoked", "revoked leaf", "root", -1, 365, false, -1, false, "server", "rr.example.com"});
    m.crl("root_crl", "root", {"rrevoked"});
    // Empty on purpose: rleaf is not on it, so a reject can only come from the age of the list.
    m.crl("root_old_crl", "root", {}, -30, -2);
    // Cross-signing: a second root's key certified by the first; the
    // second root's intermediate and leaf.
    // An intermediate restricted to client authentication above a server
    // leaf; a root that expired; a root of path length 0 above an
    // intermediate.
    m.certtool({"client_inter", "Client Intermediate", "root", -30, 730, true, -1, false, "client"});
    m.certtool({"client_inter_leaf", "server below client", "client_inter", -1, 365, false, -1, false, "server",
                "sbc.example.com"});
    m.certtool({"old_root", "Expired Root", "", -800, -1, true});
    // The leaf is valid and only the trust anchor has expired, so the case tests whether a
    // validator looks at the anchor's own dates.
    m.certtool({"old_root_leaf", "leaf of expired root", "old_root", -1, 365, false, -1, false, "server",
                "oldroot.example.com"});
    m.certtool({"pl0_root", "Root Of Path Length Zero", "", -365, 3650, true, 0});
    // One CA below an anchor of path length 0; the limit broken here is that of the trusted root
    // itself, not of an intermediate.
    m.certtool({"pl0_root_inter", "Below A Path Length Zero Root", "pl0_root", -30, 730, true});
    m.certtool({"pl0_root_leaf", "leaf two below", "pl0_root_inter", -1, 365, false, -1, false, "server",
                "plr.example.com"});
    m.certtool({"root2", "Second Root", "", -365, 3650, true});
    // Same name and key as root2 but issued by root, so inter2 verifies under either. With root
    // trusted the path is leaf2, inter2, root2_cross, root; with root2 trusted it can end at root2
    // right after inter2.
    m.certtool({"root2_cross", "Second Root", "root", -30, 730, true, -1, false, "", "", "", "root2"});
    m.certtool({"inter2", "Second Intermediate", "root2", -30, 730, true});
    m.certtool({"leaf2", "leaf2", "inter2", -1, 365, false, -1, false, "server", "leaf2.example.com"});

    // botan: a root with path limit 2, an intermediate with limit 0.
    m.botan_root("broot", "Botan Root");
    m.botan_cert("bint", "Botan Intermediate", "broot", "--ca --path-limit=0");
    m.botan_cert("bleaf", "leaf.example.com", "bint", "--dns=leaf.example.com --ext-ku=PKIX.ServerAuth");
    m.botan_cert("bclient", "client.example.com", "bint", "--dns=client.example.com --ext-ku=PKIX.ClientAuth");
    // A CA under bint, whose limit is 0; this breaks the limit for bsub_leaf while the root's
    // limit of 2 still holds.
    m.botan_cert("bsub", "Botan Sub", "bint", "--ca --path-limit=0");
    m.botan_cert("bsub_leaf", "sub.example.com", "bsub", "--dns=sub.example.com --ext-ku=PKIX.ServerAuth");

    const std::string roots = m.bundle("roots.pem", {"root"});
    const std::string broots = m.bundle("broots.pem", {"broot"});
    // The names are also keys: kDifferences refers to cases by their exact text, so a case renamed
    // here must be renamed there.
    return {
        {"certtool: good chain", roots, m.bundle("c1", {"leaf", "inter"}), "", true},
        {"certtool: expired leaf", roots, m.bundle("c2", {"expired", "inter"}), "", false},
        {"certtool: leaf not yet valid", roots, m.bundle("c3", {"future", "inter"}), "", false},
        {"certtool: expired intermediate", roots, m.bundle("c4", {"old_inter_leaf", "old_inter"}), "", false},
        {"certtool: client-only EKU", roots, m.bundle("c5", {"client", "inter"}), "", false},
        {"certtool: path length 0 exceeded", roots, m.bundle("c6", {"pl0_leaf", "pl0_sub", "pl0"}), "", false},
        {"certtool: path length 0 kept", roots, m.bundle("c7", {"pl0_ok", "pl0"}), "", true},
        {"certtool: issuer not a CA", roots, m.bundle("c8", {"not_ca_leaf", "not_ca"}), "", false},
        {"certtool: name inside constraints", roots, m.bundle("c9", {"nc_in", "nc"}), "", true},
        {"certtool: name outside constraints", roots, m.bundle("c10", {"nc_out", "nc"}), "", false},
        {"certtool: list without the leaf", roots, m.bundle("c11", {"rleaf"}), m.path("root_crl.crl"), true},
        {"certtool: revoked by the list", roots, m.bundle("c12", {"rrevoked"}), m.path("root_crl.crl"), false},
        {"certtool: an expired list", roots, m.bundle("c18", {"rleaf"}), m.path("root_old_crl.crl"), false},
        {"certtool: cross-signed root", roots, m.bundle("c13", {"leaf2", "inter2", "root2_cross"}), "", true},
        {"certtool: cross-signed, other root trusted", m.bundle("roots2.pem", {"root2"}),
         m.bundle("c14", {"leaf2", "inter2", "root2_cross"}), "", true},
        {"certtool: intermediate for clients only", roots, m.bundle("c15", {"client_inter_leaf", "client_inter"}),
         "", false},
        {"certtool: expired root", m.bundle("roots3.pem", {"old_root"}), m.bundle("c16", {"old_root_leaf"}), "",
         false},
        {"certtool: root path length 0 exceeded", m.bundle("roots4.pem", {"pl0_root"}),
         m.bundle("c17", {"pl0_root_leaf", "pl0_root_inter"}), "", false},
        {"botan: good chain", broots, m.bundle("b1", {"bleaf", "bint"}), "", true},
        {"botan: client-only EKU", broots, m.bundle("b2", {"bclient", "bint"}), "", false},
        {"botan: path limit 0 exceeded", broots, m.bundle("b3", {"bsub_leaf", "bsub", "bint"}), "", false},
    };
}

// Where a peer decides otherwise, and the rule that decides.
struct Difference {
    // Must equal one of the keys the test puts in its verdict map: gnutls, certtool, botan or go.
    const char *peer;
    const char *case_name;
    const char *rule;
};
// An entry turns the expected verdict of one peer in one case into its opposite. This library has
// no entry, so it must give the verdict of the case itself.
constexpr Difference kDifferences[] = {
    {"go", "certtool: revoked by the list",
     "x509.Verify does not check revocation; RFC 5280 6.3 (with a list given, the certificate is revoked)"},
    {"go", "certtool: an expired list",
     "x509.Verify does not check revocation; RFC 5280 6.3.3 (a)(2): a list past its nextUpdate does not serve"},
    {"gnutls", "certtool: an expired list",
     "GnuTLS uses a list past its nextUpdate; RFC 5280 6.3.3 (a)(2): a list past its nextUpdate does not serve"},
    {"certtool", "certtool: an expired list",
     "certtool --verify is GnuTLS; RFC 5280 6.3.3 (a)(2): a list past its nextUpdate does not serve"},
    {"botan", "certtool: intermediate for clients only",
     "Botan 2 reads extendedKeyUsage of the end entity only; here, as in GnuTLS and Go, a CA's extendedKeyUsage "
     "lacking serverAuth fails the TLS server purpose check of that CA (RFC 5280 4.2.1.12 leaves CAs to the "
     "application)"},
};

bool differs(const std::string &peer, const std::string &name) {
    for (const Difference &d : kDifferences)
        if (peer == d.peer && name == d.case_name) return true;
    return false;
}

TEST_F(VfyPeerTest, SameVerdictsAsGnutlsBotanAndGo) {
    Maker m(dir_);
    const std::vector<Case> cases = make_cases(m);
    // make_cases returns a value and cannot stop the test, so failures recorded while it ran are
    // checked here. Going on without the files would make rejects that say nothing about the
    // rules.
    ASSERT_FALSE(HasFailure()) << "a peer tool failed to make the chains";

    // Go's verdicts in one batch.
    std::vector<std::string> go;
    const bool have_go = vnrtest::have_peer_program(VNR_VERIFYPEER);
    if (have_go) {
        std::vector<std::string> requests;
        // One request line per case, with the fields parted by spaces. The revocation list is not
        // passed on, which is why Go appears in the table for both list cases that end in a
        // reject.
        for (const Case &c : cases) requests.push_back("verify " + c.roots + " " + c.chain + " 0 - server");
        go = vnrtest::peer_batch(VNR_VERIFYPEER, "", requests);
        // The replies are matched to the cases by position, so a missing or extra line would shift
        // every later verdict.
        ASSERT_EQ(cases.size(), go.size());
    }

    // Holds "peer/case" for each table entry met in the loop, for the check after it.
    std::set<std::string> used;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // Sorted by peer name, so the printed rows have the same column order in each case.
        std::map<std::string, std::pair<bool, std::string>> verdicts;
        std::string why;
        bool v = ours(c, &why);
        verdicts["dravik"] = {v, why};
        v = gnutls_api(c, &why);
        verdicts["gnutls"] = {v, why};
        v = certtool_verify(c, &why);
        verdicts["certtool"] = {v, why};
        v = botan_validate(c, &why);
        verdicts["botan"] = {v, why};
        // rfind with position 0 tests only whether the reply begins with "1"; the whole reply is
        // kept as the reason.
        if (have_go) verdicts["go"] = {go[i].rfind("1", 0) == 0, go[i]};
        std::string row = c.name + ":";
        for (const auto &[peer, verdict] : verdicts) row += " " + peer + (verdict.first ? "=accept" : "=reject");
        std::printf("%s\n", row.c_str());
        for (const auto &[peer, verdict] : verdicts) {
            const bool d = differs(peer, c.name);
            if (d) used.insert(peer + "/" + c.name);
            // The inequality flips the expectation for a listed peer. For the revoked leaf accept
            // is false: Go is listed, so false != true expects an accept; GnuTLS is not, so false
            // != false expects a reject.
            EXPECT_EQ(c.accept != d, verdict.first) << peer << ": " << verdict.second;
        }
    }
    // Every listed difference still shows (Go's only when it ran).
    for (const Difference &d : kDifferences)
        if (have_go || std::string(d.peer) != "go") {
            // An entry whose peer or case name matches nothing would otherwise go unnoticed. One
            // whose peer has come to agree with the case fails already in the loop above.
            EXPECT_TRUE(used.count(std::string(d.peer) + "/" + d.case_name)) << d.peer << " " << d.case_name;
        }
    // Placed last so that the other peers are compared in full before the test is marked as
    // skipped.
    if (!have_go) GTEST_SKIP() << "Go's verifypeer is not built; the other peers agreed";
}

}  // namespace

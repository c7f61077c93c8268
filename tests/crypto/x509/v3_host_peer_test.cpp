// Host, IP-address and e-mail matching against GnuTLS
// (gnutls_x509_crt_check_hostname2, _check_ip, _check_email) on random
// certificates made by GnuTLS: one or two DNS names, sometimes a common
// name and no alternative names, wildcards as a whole first label or at its
// start, hosts of one to four labels in mixed case.  The generator keeps to
// where the two follow the same rules (RFC 6125 6.4): it leaves out a star
// after the first byte of a label, which GnuTLS compares literally, and a
// partial wildcard against an A-label host, which only GnuTLS matches.

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>

#include <random>
#include <strings.h>
#include <string>
#include <vector>

#include "dravik/x509.h"
#include "dravik/x509v3.h"
#include "test_helpers.h"

namespace {

struct gnutls_key {
    gnutls_x509_privkey_t key = nullptr;
    gnutls_key() {
        gnutls_x509_privkey_init(&key);
        gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    }
    ~gnutls_key() { gnutls_x509_privkey_deinit(key); }
};

struct gnutls_cert {
    gnutls_x509_crt_t crt = nullptr;
    std::vector<unsigned char> der;
    gnutls_cert(gnutls_x509_privkey_t key, const std::string &cn, const std::vector<std::string> &dns,
                const std::vector<std::string> &ips = {}, const std::vector<std::string> &emails = {},
                const std::string &email_attr = "") {
        gnutls_x509_crt_init(&crt);
        gnutls_x509_crt_set_version(crt, 3);
        gnutls_x509_crt_set_serial(crt, "\x01", 1);
        gnutls_x509_crt_set_activation_time(crt, 1000000000);
        gnutls_x509_crt_set_expiration_time(crt, 2000000000);
        if (!cn.empty()) gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn.data(), cn.size());
        for (const auto &d : dns)
            gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, d.data(), d.size(), GNUTLS_FSAN_APPEND);
        if (!email_attr.empty())
            gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_PKCS9_EMAIL, 0, email_attr.data(), email_attr.size());
        for (const auto &e : emails)
            gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_RFC822NAME, e.data(), e.size(), GNUTLS_FSAN_APPEND);
        for (const auto &a : ips)
            gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, a.data(), a.size(), GNUTLS_FSAN_APPEND);
        gnutls_x509_crt_set_key(crt, key);
        if (gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0) < 0) return;
        gnutls_datum_t out{};
        if (gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &out) < 0) return;
        der.assign(out.data, out.data + out.size);
        // A certificate answers name queries only once read back in.
        gnutls_x509_crt_deinit(crt);
        gnutls_x509_crt_init(&crt);
        if (gnutls_x509_crt_import(crt, &out, GNUTLS_X509_FMT_DER) < 0) der.clear();
        gnutls_free(out.data);
    }
    ~gnutls_cert() { gnutls_x509_crt_deinit(crt); }
};

class HostPeerTest : public vnrtest::QueueCheckedTest {};

std::string mixed_case(std::mt19937 &rng, std::string s) {
    for (auto &c : s)
        if (c >= 'a' && c <= 'z' && rng() % 3 == 0) c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TEST_F(HostPeerTest, RandomNamesAgreeWithGnutls) {
    std::mt19937 rng(20270103);
    gnutls_key key;
    const char *labels[] = {"a", "b", "c", "ab", "ba", "xn--a"};
    const char *firsts[] = {"*", "*", "*a", "*b", "a", "b", "ab", "xn--a"};
    auto pick = [&](const auto &arr) { return std::string(arr[rng() % (sizeof arr / sizeof arr[0])]); };
    auto name = [&](std::string first, int more) {
        for (int i = 0; i < more; i++) first += "." + pick(labels);
        return mixed_case(rng, first);
    };
    int matches = 0;
    for (int n = 0; n < 1500; n++) {
        std::vector<std::string> dns;
        std::string cn;
        const int nsan = static_cast<int>(rng() % 3);  // 0: the common name only
        for (int i = 0; i < nsan; i++) dns.push_back(name(pick(firsts), 1 + static_cast<int>(rng() % 3)));
        if (nsan == 0) cn = name(pick(firsts), 1 + static_cast<int>(rng() % 3));
        // Half the hosts are made from a name of the certificate: the star
        // filled with nothing, a label, part of one or two labels.
        std::string host = name(pick(labels), static_cast<int>(rng() % 4));
        if (rng() % 2) {
            const char *fills[] = {"", "a", "b", "ab", "xn--a", "a.b", "-"};
            host = nsan ? dns[rng() % dns.size()] : cn;
            if (const size_t star = host.find('*'); star != std::string::npos) host.replace(star, 1, pick(fills));
            host = mixed_case(rng, host);
            if (host.empty() || host[0] == '.') continue;
        }
        // A partial wildcard against an A-label host: RFC 6125 6.4.3 says no,
        // GnuTLS matches it.
        bool skip = false;
        for (const auto &p : nsan ? dns : std::vector<std::string>{cn})
            if (p.size() > 1 && p[0] == '*' && p[1] != '.' && strncasecmp(host.c_str(), "xn--", 4) == 0)
                skip = true;
        if (skip) continue;

        gnutls_cert peer(key.key, cn, dns);
        ASSERT_FALSE(peer.der.empty());
        const unsigned char *p = peer.der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(peer.der.size()));
        ASSERT_NE(nullptr, x);
        const int ours = X509_check_host(x, host.c_str(), 0, 0, nullptr);
        const int theirs = gnutls_x509_crt_check_hostname2(peer.crt, host.c_str(), 0) != 0;
        std::string what = "host " + host + " CN " + cn + " DNS";
        for (const auto &d : dns) what += " " + d;
        EXPECT_EQ(theirs, ours) << what;
        matches += ours == 1;
        X509_free(x);
    }
    EXPECT_GT(matches, 300) << "the generator should reach matches";
}

// IP-address names: IPv4 and IPv6 addresses, the one asked for often the
// certificate's own, given to us as bytes and as the text inet_ntop writes.
TEST_F(HostPeerTest, RandomAddressesAgreeWithGnutls) {
    std::mt19937 rng(20270104);
    gnutls_key key;
    auto address = [&](bool v6) {
        std::string a(v6 ? 16 : 4, '\0');
        for (auto &b : a) b = static_cast<char>(rng() % 3);
        return a;
    };
    int matches = 0;
    for (int n = 0; n < 600; n++) {
        std::vector<std::string> ips;
        for (int i = static_cast<int>(rng() % 3); i > 0; i--) ips.push_back(address(rng() % 2));
        // Half the addresses asked for are one of the certificate's, or
        // that one with its last byte changed.
        std::string want = address(rng() % 2);
        if (!ips.empty() && rng() % 2) {
            want = ips[rng() % ips.size()];
            if (rng() % 4 == 0) want.back() = static_cast<char>(want.back() + 1);
        }
        gnutls_cert peer(key.key, "", {}, ips);
        ASSERT_FALSE(peer.der.empty());
        const unsigned char *p = peer.der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(peer.der.size()));
        ASSERT_NE(nullptr, x);
        const auto *bytes = reinterpret_cast<const unsigned char *>(want.data());
        const int theirs = gnutls_x509_crt_check_ip(peer.crt, bytes, static_cast<unsigned>(want.size()), 0) != 0;
        const int ours = X509_check_ip(x, bytes, want.size(), 0);
        char text[INET6_ADDRSTRLEN];
        ASSERT_NE(nullptr, inet_ntop(want.size() == 16 ? AF_INET6 : AF_INET, want.data(), text, sizeof text));
        EXPECT_EQ(theirs, ours) << text << " among " << ips.size();
        EXPECT_EQ(ours, X509_check_ip_asc(x, text, 0)) << text;
        matches += ours == 1;
        X509_free(x);
    }
    EXPECT_GT(matches, 50) << "the generator should reach matches";
}

// E-mail names, or a lone emailAddress attribute: lower-case local parts
// (GnuTLS folds the local part too, RFC 5321 2.4 and we do not), domains
// in mixed case in the address asked for.
TEST_F(HostPeerTest, RandomAddressesOfMailAgreeWithGnutls) {
    std::mt19937 rng(20270105);
    gnutls_key key;
    const char *locals[] = {"a", "b", "ab"};
    const char *labels[] = {"a", "b", "c", "ab"};
    auto pick = [&](const auto &arr) { return std::string(arr[rng() % (sizeof arr / sizeof arr[0])]); };
    auto mailbox = [&] {
        std::string m = pick(locals) + "@" + pick(labels);
        for (int i = static_cast<int>(rng() % 2); i >= 0; i--) m += "." + pick(labels);
        return m;
    };
    int matches = 0;
    for (int n = 0; n < 600; n++) {
        std::vector<std::string> emails;
        for (int i = static_cast<int>(rng() % 3); i > 0; i--) emails.push_back(mailbox());
        const std::string attr = emails.empty() ? mailbox() : "";
        std::string want = rng() % 2 ? (emails.empty() ? attr : emails[rng() % emails.size()]) : mailbox();
        const size_t at = want.find('@');
        want = want.substr(0, at) + mixed_case(rng, want.substr(at));
        gnutls_cert peer(key.key, "", {}, {}, emails, attr);
        ASSERT_FALSE(peer.der.empty());
        const unsigned char *p = peer.der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(peer.der.size()));
        ASSERT_NE(nullptr, x);
        const int theirs = gnutls_x509_crt_check_email(peer.crt, want.c_str(), 0) != 0;
        const int ours = X509_check_email(x, want.c_str(), 0, 0);
        std::string what = want + " attr " + attr + " SAN";
        for (const auto &e : emails) what += " " + e;
        EXPECT_EQ(theirs, ours) << what;
        matches += ours == 1;
        X509_free(x);
    }
    EXPECT_GT(matches, 100) << "the generator should reach matches";
}

}  // namespace

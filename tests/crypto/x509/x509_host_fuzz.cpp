// Fuzzes host, e-mail and IP-address matching over names a certificate
// carries as raw bytes.  The input is a flag byte, the expected host up to
// a NUL, and three fields each led by its length byte: a DNS name (also
// taken as an rfc822Name and an SmtpUTF8Mailbox), a commonName and an
// IP-address name.  Every result
// is one of 1, 0, -1, -2; a matched host hands back one of the
// certificate's names; the host's ASCII letter case does not change the
// verdict; a host given with its length is checked as the same host given
// NUL-terminated.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "fuzz_support.h"
#include "internal/mem.h"

namespace {

constexpr int kNidCommonName = 13;
constexpr int kNidSubjectAltName = 85;

bool valid_result(int r) { return r >= -2 && r <= 1; }

GENERAL_NAME *string_name(int gen_type, int str_type, const std::string &bytes) {
    ASN1_STRING *str = ASN1_STRING_new_of_type(str_type);
    GENERAL_NAME *gen = GENERAL_NAME_new();
    if (str == nullptr || gen == nullptr || !ASN1_STRING_set(str, bytes.data(), static_cast<int>(bytes.size()))) {
        ASN1_STRING_free(str);
        GENERAL_NAME_free(gen);
        return nullptr;
    }
    if (gen_type == GEN_OTHERNAME) {
        ASN1_TYPE *value = ASN1_TYPE_new();
        ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.5.5.7.8.9", 1);
        if (value == nullptr || oid == nullptr) {
            ASN1_TYPE_free(value);
            ASN1_OBJECT_free(oid);
            ASN1_STRING_free(str);
            GENERAL_NAME_free(gen);
            return nullptr;
        }
        ASN1_TYPE_assign(value, str_type, str);
        GENERAL_NAME_set0_othername(gen, oid, value);
    } else {
        GENERAL_NAME_set0_value(gen, gen_type, str);
    }
    return gen;
}

X509 *make_cert(const std::string &dns, const std::string &cn, const std::string &ip) {
    X509 *x = X509_new();
    if (x == nullptr) return nullptr;
    if (!cn.empty()) {
        X509_NAME *name = X509_NAME_new();
        if (name != nullptr &&
            X509_NAME_add_entry_by_NID(name, kNidCommonName, V_ASN1_UTF8STRING,
                                       reinterpret_cast<const unsigned char *>(cn.data()), static_cast<int>(cn.size()),
                                       -1, 0))
            X509_set_subject_name(x, name);
        X509_NAME_free(name);
    }
    if (!dns.empty() || !ip.empty()) {
        GENERAL_NAMES *gens = VELNOR_sk_create_empty();
        if (!dns.empty()) {
            for (GENERAL_NAME *g : {string_name(GEN_DNS, V_ASN1_IA5STRING, dns),
                                    string_name(GEN_EMAIL, V_ASN1_IA5STRING, dns),
                                    string_name(GEN_OTHERNAME, V_ASN1_UTF8STRING, dns)})
                if (g != nullptr && !VELNOR_sk_append(gens, g)) GENERAL_NAME_free(g);
        }
        if (!ip.empty())
            if (GENERAL_NAME *g = string_name(GEN_IPADD, V_ASN1_OCTET_STRING, ip))
                if (!VELNOR_sk_append(gens, g)) GENERAL_NAME_free(g);
        X509_add1_ext_i2d(x, kNidSubjectAltName, gens, 0, 0);
        GENERAL_NAMES_free(gens);
    }
    return x;
}

std::string upper(std::string s) {
    for (auto &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void run(unsigned flags, const std::string &host, const std::string &dns, const std::string &cn,
         const std::string &ip) {
    X509 *x = make_cert(dns, cn, ip);
    if (x == nullptr) return;
    char *peer = nullptr;
    const int r = X509_check_host(x, host.c_str(), host.size(), flags, &peer);
    vnrfuzz::check(valid_result(r), "the host check gives 1, 0, -1 or -2");
    vnrfuzz::check((r == 1) == (peer != nullptr), "a match, and only a match, hands back a name");
    // Without a common name the name handed back is the DNS name's bytes
    // (the common name would come back converted to UTF-8).
    if (peer != nullptr && cn.empty())
        vnrfuzz::check(!dns.empty() && std::memcmp(peer, dns.data(), dns.size()) == 0 && peer[dns.size()] == '\0',
                       "a matched host hands back the certificate's name");
    VNR_free(peer);
    vnrfuzz::check(r == X509_check_host(x, upper(host).c_str(), 0, flags, nullptr) || host.empty(),
                   "the host's letter case does not change the verdict");
    if (!host.empty())
        vnrfuzz::check(r == X509_check_host(x, host.c_str(), 0, flags, nullptr),
                       "a counted host is the NUL-terminated one");
    vnrfuzz::check(valid_result(X509_check_email(x, host.c_str(), host.size(), flags)), "the e-mail check's result");
    vnrfuzz::check(valid_result(X509_check_ip_asc(x, host.c_str(), flags)), "the address check's result");
    const auto *ipb = reinterpret_cast<const unsigned char *>(ip.data());
    vnrfuzz::check(valid_result(X509_check_ip(x, ipb, ip.size(), flags)), "the binary address check's result");
    X509_free(x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned flags = data[0] & 0x3F;
    const auto *p = reinterpret_cast<const char *>(data + 1), *end = reinterpret_cast<const char *>(data + size);
    const char *nul = static_cast<const char *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const std::string host(p, nul != nullptr ? nul : end);
    p = nul != nullptr ? nul + 1 : end;
    std::string fields[3];
    for (auto &field : fields) {
        if (p == end) break;
        const size_t want = static_cast<unsigned char>(*p++);
        const size_t n = std::min(want, static_cast<size_t>(end - p));
        field.assign(p, n);
        p += n;
    }
    run(flags, host, fields[0], fields[1], fields[2]);
    ERR_clear_queue();
    return 0;
}

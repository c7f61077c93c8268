// Helpers of the RFC 3779 tests: configuration pairs read by a reader, the
// entries of a printed choice or family, and the Python check of random
// sets (tests/crypto/x509/v3_addr_diff.py).
#pragma once

#include "chain_fixture.h"
#include "check_fixture.h"

#include "dravik/asn1t.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vnrtest::rfc3779 {

using pairs = std::vector<std::pair<const char *, const char *>>;

// A configuration reader over (name, value) pairs taken as they are.
template <class T, class Reader>
T *read_pairs(Reader reader, const pairs &values) {
    VELNOR_SK *list = nullptr;
    for (const auto &[n, v] : values) X509V3_add_value(n, v, &list);
    T *made = reader(nullptr, nullptr, list);
    X509V3_conf_list_free(list);
    return made;
}

// The entries of a print of one heading: each line after the first, less
// its indentation of two.
inline std::string printed_entries(const std::string &p) {
    std::string got;
    for (size_t at = p.find('\n'); at != std::string::npos && at + 1 < p.size();) {
        const size_t next = p.find('\n', at + 1);
        got += " " + p.substr(at + 3, next - at - 3);
        at = next;
    }
    return got;
}

// The DER of a value of an item.
inline std::vector<unsigned char> der_of(const void *v, const ASN1_ITEM_DESC *it) {
    unsigned char *der = nullptr;
    const int n = ASN1_item_encode(static_cast<const ASN1_VALUE *>(v), &der, it);
    std::vector<unsigned char> out(der, der + (n > 0 ? n : 0));
    VNR_free(der);
    return out;
}

// A certificate of the chain fixture (ca: its basicConstraints, as there)
// with the named extension from configuration text (none when value is
// null), signed by signer (null: by key itself).
inline chain::cert_ptr cert_with(const char *subject, const char *issuer, int ca, const char *ext, const char *value,
                                 EVP_PKEY *key, EVP_PKEY *signer) {
    chain::cert_ptr x = chain::make({.subject = subject, .issuer = issuer, .ca = ca}, key, signer);
    if (x && value != nullptr &&
        (!chain::add_ext(x.get(), ext, value) || !check::resign(x.get(), signer != nullptr ? signer : key)))
        return nullptr;
    return x;
}

inline bool have_python() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

// Runs the check over the lines written to path; its output, and whether
// every line agreed.
inline bool python_agrees(const std::string &path, int lines, std::string *output) {
    const std::string cmd = std::string("python3 ") + VNR_RFC3779_DIFF + " " + path;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return false;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) *output += buf;
    const bool ok = pclose(p) == 0;
    std::remove(path.c_str());
    return ok && output->find("checked " + std::to_string(lines) + ", 0 differ") != std::string::npos;
}

}  // namespace vnrtest::rfc3779

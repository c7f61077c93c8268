// Fuzzes the extension cache and the issuer checks over decoded
// certificates: a certificate that decodes fills its cache once (a second
// fill changes nothing and leaves no error), its accessors agree with the
// flag word, the CA test gives one of its five answers, the issuer
// relations of the certificate with itself and with a second certificate
// from the rest of the input give verification numbers of their sets, and
// X509_cmp is 0 for a certificate and its duplicate and antisymmetric for
// the pair.

#include <cstring>

#include "fuzz_support.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509_trust.h"
#include "dravik/x509v3_cache.h"

namespace {

void cache(X509 *x) {
    int ok = vnr_x509v3_cache_extensions(x);
    ERR_clear_queue();
    uint32_t flags = X509_get_extension_flags(x);
    vnrfuzz::check(flags & EXFLAG_SET, "the cache is filled");
    vnrfuzz::check(ok == !(flags & EXFLAG_INVALID), "the fill says whether the certificate is valid");
    vnrfuzz::check(vnr_x509v3_cache_extensions(x) == ok, "a second fill answers the same");
    vnrfuzz::check(ERR_peek_oldest_code() == 0, "a second fill raises nothing");
    vnrfuzz::check(X509_get_extension_flags(x) == flags, "a second fill changes nothing");
    uint32_t ku = X509_get_key_usage(x);
    if (ok) {
        vnrfuzz::check((flags & EXFLAG_KUSAGE) ? ku != 0 && ku <= 0xffff : ku == UINT32_MAX, "key usage");
        long pathlen = X509_get_pathlen(x);
        vnrfuzz::check(pathlen >= -1 && ((flags & EXFLAG_BCONS) || pathlen == -1), "path length");
        if (flags & EXFLAG_SS) vnrfuzz::check(flags & EXFLAG_SI, "self-signed is self-issued");
    } else {
        vnrfuzz::check(ku == 0 && X509_get0_subject_key_id(x) == nullptr, "an invalid certificate has no values");
    }
    int ca = X509_check_ca(x);
    vnrfuzz::check(ca == 0 || ca == 1 || ca == 3 || ca == 4 || ca == 5, "the CA test's answers");
    if (ok) {
        long proxy_pathlen = X509_get_proxy_pathlen(x);
        vnrfuzz::check(proxy_pathlen >= -1 && ((flags & EXFLAG_PROXY) || proxy_pathlen == -1), "proxy path length");
        if (flags & EXFLAG_PROXY) vnrfuzz::check(!(flags & EXFLAG_CA), "a proxy is no CA");
    }
    // Every built-in purpose, as leaf and as CA, and every built-in trust.
    for (int id = X509_PURPOSE_MIN; id <= X509_PURPOSE_MAX; id++)
        for (int require_ca = 0; require_ca <= 1; require_ca++) {
            int r = X509_check_purpose(x, id, require_ca);
            // A leaf: 0, 1, or 2 (S/MIME for an SSL client type); a CA: 0,
            // 1 or what the CA test gave (3, 4, 5).
            bool known = require_ca ? r == 0 || r == 1 || r == 3 || r == 4 || r == 5 : r >= 0 && r <= 2;
            vnrfuzz::check(ok ? known : r == -1, "a purpose's answers");
        }
    for (int id = X509_TRUST_DEFAULT; id <= X509_TRUST_MAX; id++) {
        int t = X509_check_trust(x, id, 0);
        vnrfuzz::check(t == X509_TRUST_TRUSTED || t == X509_TRUST_REJECTED || t == X509_TRUST_UNTRUSTED, "trust results");
    }
    vnrfuzz::check(ERR_peek_oldest_code() == 0, "purpose and trust checks raise nothing");
}

bool in(int v, std::initializer_list<int> set) {
    for (int s : set)
        if (v == s) return true;
    return false;
}

void relations(X509 *issuer, X509 *subject) {
    int likely = vnr_x509_likely_issued(issuer, subject);
    vnrfuzz::check(in(likely, {0, 1, 24, 29, 30, 31, 76, 77}), "likely issued");
    int issued = X509_check_issued(issuer, subject);
    vnrfuzz::check(in(issued, {0, 1, 24, 29, 30, 31, 32, 39, 76, 77}), "issued");
    vnrfuzz::check(likely == 0 ? in(issued, {0, 32, 39}) : issued == likely, "issued follows likely issued");
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *p = data;
    X509 *a = d2i_X509(nullptr, &p, long(size));
    ERR_clear_queue();
    if (a == nullptr) return 0;
    X509 *b = d2i_X509(nullptr, &p, long(size - size_t(p - data)));
    ERR_clear_queue();
    cache(a);
    relations(a, a);
    X509 *dup = X509_dup(a);
    if (dup != nullptr) {
        vnrfuzz::check(X509_cmp(a, dup) == 0, "a duplicate is the same certificate");
        X509_free(dup);
    }
    if (b != nullptr) {
        cache(b);
        relations(a, b);
        relations(b, a);
        int ab = X509_cmp(a, b), ba = X509_cmp(b, a);
        vnrfuzz::check((ab == 0) == (ba == 0) && (ab < 0) == (ba > 0), "X509_cmp is antisymmetric");
        X509_free(b);
    }
    X509_self_signed(a, 0);
    X509_free(a);
    ERR_clear_queue();
    return 0;
}

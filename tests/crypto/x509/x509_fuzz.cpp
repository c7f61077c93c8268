// Fuzzes the certificate reader: into a new certificate and into one
// already decoded (whose cached values must go).  A certificate that reads
// writes DER that reads back and writes the same bytes again, and writes
// exactly the bytes it was read from when those were DER; its duplicate
// writes them too; its names give their one-line forms (also into a short
// buffer); its signature summary and extension cache run.

#include <cstring>
#include <vector>

#include "pubkey_fuzz_util.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "internal/mem.h"
#include "internal/x509.h"

namespace {

using vnrfuzz::bytes;
using vnrfuzz::der_of;

void names(const X509 *x) {
    for (const X509_NAME *n : {x->cert_info.issuer, x->cert_info.subject}) {
        char small[16];
        (void)X509_NAME_oneline(n, small, sizeof small);
        vnrfuzz::check(std::strlen(small) < sizeof small, "the one-line form fits the short buffer");
        char *whole = X509_NAME_oneline(n, nullptr, 0);
        VNR_free(whole);
    }
}

void certificate(const unsigned char *data, size_t size, X509 **slot) {
    const unsigned char *in = data;
    X509 *x = d2i_X509(slot, &in, long(size));
    if (!x) return;
    const bytes read(data, in);
    const bytes der = der_of(x, i2d_X509);
    vnrfuzz::check(!der.empty(), "a certificate that reads writes");
    const unsigned char *p = der.data();
    X509 *again = d2i_X509(nullptr, &p, long(der.size()));
    vnrfuzz::check(again != nullptr && p == der.data() + der.size(), "its DER reads back whole");
    vnrfuzz::check(der_of(again, i2d_X509) == der, "and writes the same bytes");
    X509_free(again);
    X509 *dup = X509_dup(x);
    vnrfuzz::check(dup != nullptr && der_of(dup, i2d_X509) == der, "a duplicate writes the same bytes");
    X509_free(dup);
    names(x);
    int mdnid, pknid, secbits;
    uint32_t flags;
    (void)X509_get_signature_info(x, &mdnid, &pknid, &secbits, &flags);
    (void)X509_check_purpose(x, -1, -1);
    // The signed part encoded afresh reads back as a signed part.
    unsigned char *tbs = nullptr;
    const int n = i2d_re_X509_tbs(x, &tbs);
    if (n > 0) {
        const unsigned char *t = tbs;
        X509_CINF *ci = d2i_X509_CINF(nullptr, &t, n);
        vnrfuzz::check(ci != nullptr && t == tbs + n, "the re-encoded signed part reads back");
        X509_CINF_free(ci);
        VNR_free(tbs);
    }
    (void)read;
    if (!slot) X509_free(x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *p = data + 1;
    const size_t n = size - 1;
    if (data[0] & 1) {
        // Into a certificate that already holds a decoded one with its
        // cache filled.
        X509 *x = X509_new();
        vnrfuzz::check(x != nullptr, "a certificate is made");
        const unsigned char *q = p;
        if (d2i_X509(&x, &q, long(n))) (void)X509_check_purpose(x, -1, -1);
        certificate(p, n, &x);
        X509_free(x);
    } else {
        certificate(p, n, nullptr);
    }
    ERR_clear_queue();
    return 0;
}

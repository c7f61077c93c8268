// Fuzzes the certificate-request reader and what is done with a request
// from outside: a request that reads writes DER that reads back and writes
// the same bytes, encoded afresh it still reads, its signature checks
// under its own key with 1, 0 or -1, its requested extensions are read,
// a duplicate writes the same bytes, and it prints to a null transport.

#include <vector>

#include "fuzz_support.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509_req.h"
#include "internal/mem.h"
#if __has_include("dravik/x509_print.h")
#include "dravik/x509_print.h"
#define VNR_FUZZ_REQ_PRINT 1
#endif

namespace {

using bytes = std::vector<unsigned char>;

bytes der_of(const X509_REQ *r) {
    unsigned char *out = nullptr;
    const int n = i2d_X509_REQ(r, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

void free_extensions(X509_EXTENSIONS *list) {
    VELNOR_sk_destroy_all(list, [](void *e) { X509_EXTENSION_free(static_cast<X509_EXTENSION *>(e)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *p = data;
    X509_REQ *req = d2i_X509_REQ(nullptr, &p, long(size));
    if (!req) {
        ERR_clear_queue();
        return 0;
    }
    const bytes der = der_of(req);
    vnrfuzz::check(!der.empty(), "a request that reads writes");
    const unsigned char *q = der.data();
    X509_REQ *again = d2i_X509_REQ(nullptr, &q, long(der.size()));
    vnrfuzz::check(again != nullptr && q == der.data() + der.size(), "what it writes reads back whole");
    vnrfuzz::check(der_of(again) == der, "and writes the same bytes");
    X509_REQ_free(again);

    EVP_PKEY *key = X509_REQ_get0_pubkey(req);
    if (key) {
        const int v = X509_REQ_verify(req, key);
        vnrfuzz::check(v >= -1 && v <= 1, "verification answers 1, 0 or -1");
    }
    X509_EXTENSIONS *exts = X509_REQ_get_extensions(req);
    free_extensions(exts);

    X509_REQ *dup = X509_REQ_dup(req);
    if (dup) vnrfuzz::check(der_of(dup) == der, "a duplicate writes the same bytes");
    X509_REQ_free(dup);

#ifdef VNR_FUZZ_REQ_PRINT
    BIO *null = BIO_new(BIO_null_method());
    if (null) {
        X509_REQ_print_ex(null, req, 0, 0);
        BIO_free(null);
    }
#endif

    // Encoded afresh (the attributes re-sorted as DER sets are), the info
    // still reads.
    unsigned char *tbs = nullptr;
    const int n = i2d_re_X509_REQ_tbs(req, &tbs);
    if (n > 0) {
        const unsigned char *t = tbs;
        X509_REQ_INFO *info = d2i_X509_REQ_INFO(nullptr, &t, n);
        vnrfuzz::check(info != nullptr && t == tbs + n, "the signed part encoded afresh reads back");
        X509_REQ_INFO_free(info);
    }
    VNR_free(tbs);
    X509_REQ_free(req);
    ERR_clear_queue();
    return 0;
}

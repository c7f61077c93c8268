// Fuzzes the file lookup's loaders on outside PEM text: the input, written
// to a file, is loaded with X509_load_cert_crl_file, X509_load_cert_file and
// X509_load_crl_file into fresh stores.  A load that reports a count has
// cached what the information records of the same text hold (read from
// memory), each object at most once; a load that fails leaves a reason.
// The comparison holds for text without NUL bytes: the DOS file transport
// reads a line as the C string the DOS gives, which ends at a NUL, where
// the memory transport hands on every byte.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "fuzz_support.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/pem_info.h"
#include "dravik/x509_lookup.h"
#include "dravik/x509_store.h"

namespace {

// The process's scratch file, made once.
const std::string &scratch() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/vnr_fuzz_load_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) vnrfuzz::fail("no scratch file");
        close(fd);
        std::atexit([] { std::remove(scratch().c_str()); });
        return std::string(tmpl);
    }();
    return path;
}

int cached(X509_STORE *s) { return VELNOR_sk_count(X509_STORE_get0_objects(s)); }

// The certificates and lists the records of the text hold, or -1 when the
// text does not read.
int objects_in_records(const uint8_t *data, size_t size) {
    BIO *b = BIO_new_mem_buf(data, int(size));
    VELNOR_SK *sk = PEM_X509_INFO_read_bio(b, nullptr, nullptr, const_cast<char *>(""));
    BIO_free(b);
    if (sk == nullptr) return -1;
    int n = 0;
    for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
        const auto *xi = static_cast<const X509_INFO *>(VELNOR_sk_get(sk, i));
        n += (xi->x509 != nullptr) + (xi->crl != nullptr);
    }
    VELNOR_sk_destroy_all(sk, [](void *p) { X509_INFO_free(static_cast<X509_INFO *>(p)); });
    return n;
}

// Runs one loader into a fresh store: its result, checked against the
// cache and the error queue.
int load(int (*loader)(X509_LOOKUP *, const char *, int), const char *file) {
    X509_STORE *s = X509_STORE_new();
    if (s == nullptr) vnrfuzz::fail("no store");
    X509_LOOKUP *lu = X509_STORE_add_lookup(s, X509_LOOKUP_file());
    if (lu == nullptr) vnrfuzz::fail("no file lookup");
    ERR_clear_queue();
    const int r = loader(lu, file, X509_FILETYPE_PEM);
    vnrfuzz::check(r >= 0, "a count is never negative");
    if (r == 0) vnrfuzz::check(ERR_peek_newest_code() != 0, "a failed load leaves its reason");
    if (r > 0) vnrfuzz::check(cached(s) >= 1 && cached(s) <= r, "what was counted is cached, once each");
    ERR_clear_queue();
    X509_STORE_free(s);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const std::string &file = scratch();
    FILE *f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) vnrfuzz::fail("scratch file not writable");
    if (size > 0 && std::fwrite(data, 1, size, f) != size) vnrfuzz::fail("scratch file short write");
    std::fclose(f);

    const int both = load(X509_load_cert_crl_file, file.c_str());
    const int in_records = objects_in_records(data, size);
    ERR_clear_queue();
    if (std::memchr(data, 0, size) == nullptr) {
        if (both > 0) vnrfuzz::check(both == in_records, "the count is what the records hold");
        if (in_records > 0) vnrfuzz::check(both == in_records, "records that read load");
    }
    load(X509_load_cert_file, file.c_str());
    load(X509_load_crl_file, file.c_str());
    return 0;
}

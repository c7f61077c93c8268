// Fuzzes the reader of one DER object from a transport.  The input is
// served by a memory transport; objects are read one after another until
// the reader refuses, each must lie within the input and follow on from the
// last, and each is dumped as a structure and decoded as ANY.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "dravik/err.h"

#include <cstdlib>
#include <cstring>

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    BIO *in = BIO_new_mem_buf(data, static_cast<int>(size));
    BIO *sink = BIO_new(BIO_null_method());
    size_t consumed = 0;
    for (;;) {
        BUF_MEM *b = nullptr;
        const int n = asn1_d2i_read_bio(in, &b);
        if (n < 0) break;
        // Headers are read exactly: the object is the next bytes of the input.
        check(consumed + static_cast<size_t>(n) <= size);
        check(std::memcmp(b->data, data + consumed, static_cast<size_t>(n)) == 0);
        consumed += static_cast<size_t>(n);
        ASN1_dump_structure(sink, reinterpret_cast<const unsigned char *>(b->data), n, 1, -1);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
        ASN1_TYPE_free(d2i_ASN1_TYPE(nullptr, &p, n));
        BUF_MEM_destroy(b);
        if (n == 0) break;
    }
    BIO_free(sink);
    BIO_free(in);
    ERR_clear_queue();
    return 0;
}

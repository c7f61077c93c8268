// Fuzzes the Name reader.  A name that reads writes back exactly the bytes
// it was read from; a copy (made by encoding and decoding), and the name encoded again from its entries
// (DER, whatever the input's form), compare equal to it and hash alike; the
// one-line form into a short caller buffer is a prefix of the whole form
// that ends at an entry boundary; the printed forms succeed.

#include <cstring>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509_name.h"
#include "pubkey_fuzz_util.h"
#include "internal/mem.h"
#include "internal/x509_name.h"

namespace {

using vnrfuzz::bytes;

bytes der_of(const X509_NAME *nm) { return vnrfuzz::der_of(nm, i2d_X509_NAME); }

void names(const unsigned char *data, size_t size, int short_len) {
    const unsigned char *in = data;
    X509_NAME *nm = d2i_X509_NAME(nullptr, &in, long(size));
    if (nm == nullptr) return;
    const bytes der = der_of(nm);
    vnrfuzz::check(der == bytes(data, in), "a name writes the bytes it was read from");
    vnrfuzz::check(nm->modified == 0, "a decoded name is not modified");

    X509_NAME *copy = X509_NAME_dup(nm);
    if (copy == nullptr) {
        // The codec reads no header whose long-form length ends its input
        // ("30 81 00" alone), so the bytes of a name that ends in such a
        // header read back only with more input after them.
        bytes longer = der;
        longer.push_back(0);
        const unsigned char *q = longer.data();
        X509_NAME *more = d2i_X509_NAME(nullptr, &q, long(longer.size()));
        vnrfuzz::check(more != nullptr && q == longer.data() + der.size(), "a name that reads copies");
        X509_NAME_free(more);
        X509_NAME_free(nm);
        ERR_clear_queue();
        return;
    }
    vnrfuzz::check(X509_NAME_cmp(nm, copy) == 0, "a copy compares equal");
    int ok1 = 0, ok2 = 0;
    const unsigned long h1 = X509_NAME_hash_ex(nm, nullptr, nullptr, &ok1);
    const unsigned long h2 = X509_NAME_hash_ex(copy, nullptr, nullptr, &ok2);
    vnrfuzz::check(ok1 && ok2 && h1 == h2, "a copy hashes alike");

    // Encoded again from the entries: DER that reads back to an equal name.
    copy->modified = 1;
    const bytes rebuilt = der_of(copy);
    vnrfuzz::check(!rebuilt.empty(), "a name encodes from its entries");
    const unsigned char *p = rebuilt.data();
    X509_NAME *again = d2i_X509_NAME(nullptr, &p, long(rebuilt.size()));
    vnrfuzz::check(again != nullptr, "the rebuilt encoding reads");
    vnrfuzz::check(X509_NAME_cmp(nm, again) == 0, "the rebuilt name compares equal");
    vnrfuzz::check(X509_NAME_entry_count(nm) == X509_NAME_entry_count(again), "the entries survive");
    for (int i = 0; i < X509_NAME_entry_count(nm); ++i)
        vnrfuzz::check(X509_NAME_ENTRY_set(X509_NAME_get_entry(nm, i)) ==
                           X509_NAME_ENTRY_set(X509_NAME_get_entry(again, i)),
                       "the RDN grouping survives");
    (void)X509_NAME_hash_old(nm);

    char *full = X509_NAME_oneline(nm, nullptr, 0);
    if (full != nullptr) {
        std::vector<char> buf(size_t(short_len) + 1);
        char *s = X509_NAME_oneline(nm, buf.data(), short_len);
        vnrfuzz::check(s == buf.data(), "the caller's buffer is returned");
        const size_t n = std::strlen(s);
        vnrfuzz::check(n < size_t(short_len) && std::strncmp(s, full, n) == 0, "the short form is a prefix");
        vnrfuzz::check(full[n] == '\0' || full[n] == '/' || full[n] == '+', "it ends at an entry boundary");
        VNR_free(full);
    }
    ERR_clear_queue();
    BIO *b = BIO_new(BIO_mem_method());
    (void)X509_NAME_print(b, nm, 0);
    (void)X509_NAME_print_with_flags(b, nm, 2, 0x82031FUL);                  // one line, RFC 2253 escapes
    (void)X509_NAME_print_with_flags(b, nm, 1, NAMEPRINT_SEP_MULTILINE | NAMEPRINT_FN_ALIGN | 0x1000000UL);
    BIO_free(b);
    X509_NAME_free(again);
    X509_NAME_free(copy);
    X509_NAME_free(nm);
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    names(data + 1, size - 1, 1 + data[0] % 64);
    ERR_clear_queue();
    return 0;
}

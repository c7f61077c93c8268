// Fuzzes the SubjectPublicKeyInfo readers: the record (whose key is made
// when it can be), into a new record and into one already filled; the key
// readers of the legacy path and of a library context.  A record that
// reads writes DER that reads back and writes the same bytes again (unless
// a parameter kept as its bytes ends in a long-form length, which no input
// may end in), and prints; its duplicate writes those bytes too; a key
// that reads writes a SubjectPublicKeyInfo that reads back to an equal key
// with the same bytes, and so does the key a record decoded.

#include <vector>

#include "fuzz_support.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509.h"

namespace {

using bytes = std::vector<unsigned char>;

template <class T>
bytes der_of(const T *v, int (*writer)(const T *, unsigned char **)) {
    unsigned char *out = nullptr;
    const int n = writer(v, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

void record(const unsigned char *data, size_t size, X509_PUBKEY **slot) {
    const unsigned char *in = data;
    X509_PUBKEY *xpk = d2i_X509_PUBKEY(slot, &in, long(size));
    if (!xpk) {
        if (slot) vnrfuzz::check(*slot == nullptr, "a failed decoding empties the slot");
        return;
    }
    const bytes der = der_of(xpk, i2d_X509_PUBKEY);
    vnrfuzz::check(!der.empty(), "a record that reads writes");
    const unsigned char *p = der.data();
    ERR_clear_queue();
    X509_PUBKEY *again = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
    if (!again) {
        // A parameter of another class is kept as its bytes, and a
        // long-form length ends no input (81 00 at the very end is refused
        // where 81 00 xx is not): such a parameter read inside an
        // indefinite SEQUENCE does not read at the end of a definite one.
        vnrfuzz::check(vnr_err_code_lib(ERR_peek_oldest_code()) == ERR_LIB_ASN1 &&
                           vnr_err_code_reason(ERR_peek_oldest_code()) == ASN1_R_HEADER_TOO_LONG,
                       "its DER reads back");
        if (!slot) X509_PUBKEY_free(xpk);
        return;
    }
    vnrfuzz::check(p == der.data() + der.size(), "its DER reads back whole");
    vnrfuzz::check(der_of(again, i2d_X509_PUBKEY) == der, "and writes the same bytes");
    // The key the record decoded is the same object each time it is asked
    // for; what it writes reads back to an equal key.
    ERR_clear_queue();
    EVP_PKEY *k = X509_PUBKEY_get0(xpk);
    vnrfuzz::check(!k || X509_PUBKEY_get0(xpk) == k, "the cached key is shared");
    const bytes kder = k ? der_of(k, i2d_PUBKEY) : bytes();
    if (!kder.empty()) {
        const unsigned char *kp = kder.data();
        EVP_PKEY *kagain = d2i_PUBKEY(nullptr, &kp, long(kder.size()));
        vnrfuzz::check(kagain && EVP_PKEY_eq(k, kagain) == 1, "the key's SubjectPublicKeyInfo reads back to it");
        EVP_PKEY_free(kagain);
    }
    X509_PUBKEY *dup = X509_PUBKEY_dup(xpk);
    vnrfuzz::check(dup && der_of(dup, i2d_X509_PUBKEY) == der, "a duplicate writes the same bytes");
    (void)X509_PUBKEY_eq(xpk, dup);
    BIO *b = BIO_new(BIO_mem_method());
    (void)ASN1_item_print_tree(b, reinterpret_cast<ASN1_VALUE *>(xpk), 0, X509_PUBKEY_item(), nullptr);
    BIO_free(b);
    X509_PUBKEY_free(dup);
    X509_PUBKEY_free(again);
    if (!slot) X509_PUBKEY_free(xpk);
}

void key(const unsigned char *data, size_t size, bool legacy) {
    const unsigned char *in = data;
    EVP_PKEY *pk = legacy ? vnr_d2i_PUBKEY_legacy(nullptr, &in, long(size))
                          : d2i_PUBKEY_ex(nullptr, &in, long(size), nullptr, "provider=default");
    if (!pk) {
        vnrfuzz::check(in == data, "a refused key leaves the input where it was");
        return;
    }
    const bytes der = der_of(pk, i2d_PUBKEY);
    // A key held by a provider is written through the encoders, which
    // may not have one for it.
    vnrfuzz::check(!der.empty() || evp_pkey_is_provided(pk), "a legacy key that reads writes");
    if (der.empty()) {
        EVP_PKEY_free(pk);
        return;
    }
    // Read back by the reader that made it: a key type with no legacy
    // method (SLH-DSA, ML-DSA, ML-KEM) is read by the decoders only.
    const unsigned char *p = der.data();
    EVP_PKEY *again = legacy ? vnr_d2i_PUBKEY_legacy(nullptr, &p, long(der.size()))
                             : d2i_PUBKEY_ex(nullptr, &p, long(der.size()), nullptr, "provider=default");
    vnrfuzz::check(again && EVP_PKEY_eq(pk, again) == 1, "its SubjectPublicKeyInfo reads back to an equal key");
    vnrfuzz::check(der_of(again, i2d_PUBKEY) == der, "which writes the same bytes");
    EVP_PKEY_free(again);
    EVP_PKEY_free(pk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *p = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
    case 0:
        record(p, n, nullptr);
        break;
    case 1: {
        // Into a record that already holds a key's information.
        X509_PUBKEY *xpk = X509_PUBKEY_new_ex(nullptr, "provider=default");
        vnrfuzz::check(xpk != nullptr, "a record is made");
        record(p, n, &xpk);
        X509_PUBKEY_free(xpk);
        break;
    }
    case 2:
        key(p, n, true);
        break;
    default:
        key(p, n, false);
        break;
    }
    ERR_clear_queue();
    return 0;
}

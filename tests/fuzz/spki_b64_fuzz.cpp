// Fuzzes the Base64 reader of signed public keys and challenges.  The first
// byte picks the input's form: even, the rest is the Base64 text itself;
// odd, the rest is DER, Base64-encoded here first so that the decoder's
// deeper paths are reached.  A signed key that reads verifies (any result)
// under its own key, prints to a null transport, and written out as Base64
// reads back to the same DER.

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_encode.h"
#include "dravik/x509.h"
#include "dravik/x509_spki.h"
#include "internal/mem.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> der_of(const NETSCAPE_SPKI *s) {
    unsigned char *out = nullptr;
    const int n = i2d_NETSCAPE_SPKI(s, &out);
    if (n <= 0) return {};
    std::vector<unsigned char> b(out, out + n);
    VNR_free(out);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 100000) return 0;
    std::string text;
    if (data[0] & 1) {
        std::vector<unsigned char> b64((size - 1 + 2) / 3 * 4 + 1);
        const int n = EVP_EncodeBlock(b64.data(), data + 1, int(size - 1));
        text.assign(reinterpret_cast<const char *>(b64.data()), size_t(n));
    } else {
        text.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    }
    // An explicit length (the text need not end in a NUL), or, for text
    // without a NUL of its own, the NUL-terminated form.
    const bool terminated = (data[0] & 2) && std::memchr(text.data(), 0, text.size()) == nullptr;
    NETSCAPE_SPKI *spki = NETSCAPE_SPKI_b64_decode(text.c_str(), terminated ? 0 : int(text.size()));
    if (spki != nullptr) {
        EVP_PKEY *key = NETSCAPE_SPKI_get_pubkey(spki);
        if (key != nullptr) {
            const int v = NETSCAPE_SPKI_verify(spki, key);
            vnrfuzz::check(v <= 1, "verification gives 1, 0 or a negative value");
            EVP_PKEY_free(key);
        }
        BIO *null = BIO_new(BIO_null_method());
        NETSCAPE_SPKI_print_text(null, spki);
        BIO_free(null);

        const std::vector<unsigned char> der = der_of(spki);
        char *b64 = NETSCAPE_SPKI_b64_encode(spki);
        vnrfuzz::check(!der.empty() && b64 != nullptr, "a signed key that read encodes");
        vnrfuzz::check(std::strlen(b64) == (der.size() + 2) / 3 * 4, "the Base64 form is one block, padded");
        NETSCAPE_SPKI *back = NETSCAPE_SPKI_b64_decode(b64, 0);
        vnrfuzz::check(back != nullptr && der_of(back) == der, "the Base64 form reads back to the same DER");
        NETSCAPE_SPKI_free(back);
        VNR_free(b64);
        NETSCAPE_SPKI_free(spki);
    }
    ERR_clear_queue();
    return 0;
}

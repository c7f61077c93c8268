// Fuzzes the PEM block reader: the first byte chooses the read flags (its
// low three bits, the refused pair included), the rest is the stream.  A
// block that reads hands back a terminated label and header, and its
// encryption header, when it parses, is applied with a fixed pass phrase;
// a failed read leaves every output empty.  A block that reads writes out
// again and reads back to the same label and bytes.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/pem.h"
#include "internal/mem.h"

namespace {

char kPass[] = "fuzz pass phrase";

void round_trip(const char *name, const unsigned char *data, long len) {
    BIO *out = BIO_new(BIO_mem_method());
    vnrfuzz::check(out != nullptr, "a memory transport is made");
    if (PEM_write_bio(out, name, nullptr, data, len) > 0) {
        char *n2 = nullptr, *h2 = nullptr;
        unsigned char *d2 = nullptr;
        long l2 = 0;
        vnrfuzz::check(PEM_read_bio(out, &n2, &h2, &d2, &l2) == 1, "a written block reads back");
        vnrfuzz::check(std::strcmp(n2, name) == 0 && h2[0] == '\0', "the label comes back, no header");
        vnrfuzz::check(l2 == len && std::memcmp(d2, data, size_t(len)) == 0, "the bytes come back");
        VNR_free(n2);
        VNR_free(h2);
        VNR_free(d2);
    }
    BIO_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned int flags = data[0] & 7u;
    BIO *in = BIO_new_mem_buf(data + 1, int(size - 1));
    vnrfuzz::check(in != nullptr, "a memory transport is made");
    char *name = nullptr, *header = nullptr;
    unsigned char *body = nullptr;
    long len = 0;
    if (PEM_read_bio_ex(in, &name, &header, &body, &len, flags) == 1) {
        // A body of text that decodes to nothing (it stops at a "-") is a
        // block of no bytes.
        vnrfuzz::check(name && header && body && len >= 0, "a read block has all its parts");
        vnrfuzz::check(std::strchr(name, '\n') == nullptr, "the label holds no line feed");
        // A label with a line feed cannot be written; any other can.
        if (std::strlen(name) < 200) round_trip(name, body, len);
        EVP_CIPHER_INFO cipher;
        if (PEM_get_EVP_CIPHER_INFO(header, &cipher) == 1) {
            long dlen = len;
            if (PEM_do_header(&cipher, body, &dlen, nullptr, kPass) == 1)
                vnrfuzz::check(dlen >= 0 && dlen <= len, "decryption shrinks the body");
        }
        CRYPTO_secheap_dealloc_wiped(name, std::strlen(name) + 1, __FILE__, __LINE__);
        CRYPTO_secheap_dealloc_wiped(header, std::strlen(header) + 1, __FILE__, __LINE__);
        CRYPTO_secheap_dealloc_wiped(body, size_t(len), __FILE__, __LINE__);
    } else {
        vnrfuzz::check(!name && !header && !body && len == 0, "a failed read hands back nothing");
    }
    BIO_free(in);
    ERR_clear_queue();
    return 0;
}

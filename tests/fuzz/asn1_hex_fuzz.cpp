// Fuzzes the readers of the hexadecimal text form of INTEGER, ENUMERATED and
// string values.  The first byte picks the reader and the size of the line
// buffer, the rest is the text, served by a memory transport.  A value that
// reads is written again and must read back to the same bytes (an integer
// only when its first byte is not zero: the reader drops a leading "00").

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"

#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

using reader = int (*)(BIO *, ASN1_STRING *, char *, int);

int read_string(BIO *bp, ASN1_STRING *bs, char *buf, int size) { return a2i_ASN1_STRING(bp, bs, buf, size); }

ASN1_STRING *read_with(reader read, const unsigned char *text, size_t n, int size) {
    BIO *in = BIO_new_mem_buf(text, static_cast<int>(n));
    ASN1_STRING *bs = ASN1_STRING_new();
    char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    check(in != nullptr && bs != nullptr && buf != nullptr);
    const int rv = read(in, bs, buf, size);
    check(rv == 0 || rv == 1);
    std::free(buf);
    BIO_free(in);
    if (rv == 1) return bs;
    ASN1_STRING_free(bs);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 8192) return 0;
    const int kind = data[0] % 3;
    const int line = 2 + (data[0] >> 2) * 4;  // 2 .. 254 bytes of buffer
    const reader read = kind == 0 ? a2i_ASN1_INTEGER : kind == 1 ? a2i_ASN1_ENUMERATED : read_string;

    ASN1_STRING *value = read_with(read, data + 1, size - 1, line);
    const int length = value ? ASN1_STRING_get_length(value) : 0;
    const unsigned char *bytes = value ? ASN1_STRING_get_data(value) : nullptr;
    if (length > 0 && (kind == 2 || bytes[0] != 0)) {
        BIO *out = BIO_new(BIO_mem_method());
        check(out != nullptr);
        const int written = kind == 2 ? i2a_ASN1_STRING(out, value, 0) : i2a_ASN1_INTEGER(out, value);
        check(written > 0);
        char *text = nullptr;
        const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &text);
        check(n == written);
        // A written line is 70 digits, a backslash and a line end.
        ASN1_STRING *back =
            read_with(read, reinterpret_cast<const unsigned char *>(text), static_cast<size_t>(n), 80);
        check(back != nullptr && ASN1_STRING_get_length(back) == length &&
              std::memcmp(ASN1_STRING_get_data(back), bytes, static_cast<size_t>(length)) == 0);
        ASN1_STRING_free(back);
        BIO_free(out);
    }
    ASN1_STRING_free(value);
    ERR_clear_queue();
    return 0;
}

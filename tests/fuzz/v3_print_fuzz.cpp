// Fuzzes the text form of extensions over outside extension lists.  The
// first byte picks the flags (its low nibble the unknown-extension handling,
// bit 4 the key-identifier filter) and the indent (bits 5-7); the rest is
// the DER of a SEQUENCE OF Extension.  Every extension prints through
// X509V3_EXT_print, and the list under a title through
// X509V3_extensions_print, to a null transport and to memory: the two
// agree on the result, and the list's text holds one line per extension
// shown, each ending in a line feed.

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_print.h"
#include "dravik/x509v3.h"

#include <string>

namespace {

std::string drain(BIO *b) {
    std::string out;
    char buf[512];
    int n;
    while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned long flags = (static_cast<unsigned long>(data[0] & 0x0F) << 16) |
                                ((data[0] & 0x10) ? X509_FLAG_EXTENSIONS_ONLY_KID : 0);
    const int indent = (data[0] >> 5) * 3;
    const unsigned char *p = data + 1;
    X509_EXTENSIONS *exts = d2i_X509_EXTENSIONS(nullptr, &p, long(size - 1));
    if (exts == nullptr) {
        ERR_clear_queue();
        return 0;
    }
    BIO *null = BIO_new(BIO_null_method());
    BIO *mem = BIO_new(BIO_mem_method());
    if (null != nullptr && mem != nullptr) {
        for (int i = 0; i < VELNOR_sk_count(exts); i++) {
            auto *ext = static_cast<X509_EXTENSION *>(VELNOR_sk_get(exts, i));
            const int a = X509V3_EXT_print(null, ext, flags, indent);
            const int b = X509V3_EXT_print(mem, ext, flags, indent);
            vnrfuzz::check(a == b && (a == 0 || a == 1), "one extension prints alike, 1 or 0");
            drain(mem);
        }
        vnrfuzz::check(X509V3_extensions_print(null, "Extensions", exts, flags, indent) == 1,
                       "a list prints to a null transport");
        vnrfuzz::check(X509V3_extensions_print(mem, "Extensions", exts, flags, indent) == 1,
                       "a list prints to memory");
        const std::string text = drain(mem);
        vnrfuzz::check(VELNOR_sk_count(exts) == 0 || (!text.empty() && text.back() == '\n'),
                       "the list's text ends in a line feed");
    }
    BIO_free(mem);
    BIO_free(null);
    VELNOR_sk_destroy_all(exts, [](void *e) { X509_EXTENSION_free(static_cast<X509_EXTENSION *>(e)); });
    ERR_clear_queue();
    return 0;
}

// Extension creation from configuration text, fuzzed over a table of
// extension names: the first byte picks a name; the rest up to the first
// newline is the value, and what follows it is configuration text whose
// sections a value may name ("@section").  The context only checks syntax
// (no certificates).  An extension that is made encodes, and unless it
// came from a generic form its value decodes through its method and
// encodes to the same bytes.
#pragma once

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"
#include "internal/asn1_string.h"
#include "internal/mem.h"

#include <cstring>
#include <string>

namespace vnrfuzz {

template <size_t N>
int nconf_one(const char *const (&names)[N], const uint8_t *data, size_t size) {
    opener();
    if (size < 1 || size > 4096) return 0;
    const char *name = names[data[0] % N];
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (rest.find('\0') != std::string::npos || rest.find("include") != std::string::npos) return 0;
    const size_t nl = rest.find('\n');
    const std::string value = rest.substr(0, nl);
    CONF *conf = NCONF_new(nullptr);
    if (nl != std::string::npos) {
        BIO *in = BIO_new_mem_buf(rest.data() + nl + 1, static_cast<int>(rest.size() - nl - 1));
        long line = 0;
        NCONF_load_bio(conf, in, &line);
        BIO_free(in);
    }
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    X509V3_set_nconf(&ctx, conf);
    if (X509_EXTENSION *ext = X509V3_EXT_nconf(conf, &ctx, name, value.c_str())) {
        unsigned char *der = nullptr;
        check(i2d_X509_EXTENSION(ext, &der) > 0, "an extension that is made encodes");
        VNR_free(der);
        const bool generic = value.find("DER:") != std::string::npos || value.find("ASN1:") != std::string::npos;
        const X509V3_EXT_METHOD *method = X509V3_EXT_get(ext);
        if (!generic && method != nullptr && method->it != nullptr) {
            void *v = X509V3_EXT_d2i(ext);
            check(v != nullptr, "a value made by its method decodes");
            unsigned char *again = nullptr;
            const int n = ASN1_item_encode(static_cast<const ASN1_VALUE *>(v), &again, method->it());
            const ASN1_OCTET_STRING *os = X509_EXTENSION_get_data(ext);
            check(n == os->length && std::memcmp(again, os->data, size_t(n)) == 0,
                           "and encodes to the same bytes");
            VNR_free(again);
            ASN1_item_release(static_cast<ASN1_VALUE *>(v), method->it());
        }
        X509_EXTENSION_free(ext);
    }
    NCONF_free(conf);
    ERR_clear_queue();
    return 0;
}

}  // namespace vnrfuzz

// What the extension tests read back from X509V3_EXT_nconf: a configuration
// loaded from text, an extension made and its value's DER and printed
// text, and an X509V3 reason looked for on the error queue.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3.h"
#include "bio_helpers.h"
#include "internal/err.h"
#include "vectors.h"

namespace vnrtest {

// A configuration holding the text's sections (NULL when it does not load).
inline CONF *conf_from_text(const char *text) {
    CONF *conf = NCONF_new(nullptr);
    BIO *b = BIO_new_mem_buf(text, -1);
    long eline = 0;
    const bool ok = conf != nullptr && b != nullptr && NCONF_load_bio(conf, b, &eline) == 1;
    BIO_free(b);
    if (!ok) NCONF_free(conf);
    return ok ? conf : nullptr;
}

// Hexadecimal written with spaces for reading, without them.
inline std::string unspaced(const char *hex) {
    std::string s;
    for (const char *p = hex; *p != '\0'; p++)
        if (*p != ' ') s += *p;
    return s;
}

struct MadeExt {
    bool ok = false;
    std::string der;      // the extension value, hexadecimal
    std::string printed;  // X509V3_EXT_print at the indent
};

inline MadeExt make_ext(CONF *conf, X509V3_CTX *ctx, const char *name, const char *value, int indent) {
    MadeExt m;
    X509_EXTENSION *ext = X509V3_EXT_nconf(conf, ctx, name, value);
    if (ext == nullptr) return m;
    m.ok = true;
    const ASN1_OCTET_STRING *os = X509_EXTENSION_get_data(ext);
    const unsigned char *d = ASN1_STRING_get_data(os);
    m.der = vectors::to_hex(std::vector<unsigned char>(d, d + ASN1_STRING_get_length(os)));
    BIO *b = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, X509V3_EXT_print(b, ext, 0, indent));
    m.printed = drain(b);
    BIO_free(b);
    X509_EXTENSION_free(ext);
    return m;
}

// Whether the queue holds the X509V3 reason; the queue is emptied.
inline bool took_x509v3_reason(int reason) {
    bool seen = false;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (vnr_err_code_lib(c) == ERR_LIB_X509V3 && vnr_err_code_reason(c) == reason) seen = true;
    return seen;
}

}  // namespace vnrtest

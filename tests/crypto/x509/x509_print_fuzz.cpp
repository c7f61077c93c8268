// Fuzzes the text print-outs of outside certificates and revocation lists:
// the input decoded as a certificate (also in its trusted form, with
// auxiliary data) and as a list, each printed whole and under a few content
// and name flag sets, with the brief form and the OCSP hashes, to a null
// transport.  A print-out may fail on a value it cannot show, but it never
// reads outside what was decoded; the same print into memory gives the
// same result as into the null sink.

#include "fuzz_support.h"
#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_print.h"

namespace {

constexpr unsigned long kMultiline = NAMEPRINT_SEP_MULTILINE | NAMEPRINT_FN_LN | NAMEPRINT_SPC_EQ |
                                     NAMEPRINT_FN_ALIGN | STRPRINT_ESC_CTRL | STRPRINT_ESC_MSB;
constexpr unsigned long kOneLine = NAMEPRINT_SEP_CPLUS_SPC | STRPRINT_ESC_2253 | STRPRINT_DUMP_UNKNOWN |
                                   STRPRINT_DUMP_DER;

struct Flags {
    unsigned long name, content;
};
constexpr Flags kFlagSets[] = {
    {0, 0},
    {kMultiline, 0},
    {kOneLine, X509_FLAG_NO_PUBKEY | X509_FLAG_NO_SIGDUMP},
    {kOneLine, X509_FLAG_EXTENSIONS_ONLY_KID | 0x30000UL},  // key identifiers only, unknown ones dumped
    {kMultiline, 0x20000UL},                                 // unknown extensions parsed
};

void print_cert(BIO *sink, X509 *x) {
    for (const Flags &f : kFlagSets) X509_print_ex(sink, x, f.name, f.content);
    vnr_x509_print_ex_brief(sink, x, 0);
    vnr_x509_print_ex_brief(sink, x, X509_FLAG_NO_EXTENSIONS);
    X509_ocspid_print(sink, x);
    X509_aux_print(sink, x, 4);
    BIO *mem = BIO_new(BIO_mem_method());
    if (mem != nullptr) {
        vnrfuzz::check(X509_print(mem, x) == X509_print(sink, x), "memory and the null sink agree");
        BIO_free(mem);
    }
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    BIO *sink = BIO_new(BIO_null_method());
    if (sink == nullptr) return 0;
    const unsigned char *p = data;
    if (X509 *x = d2i_X509(nullptr, &p, long(size))) {
        print_cert(sink, x);
        X509_free(x);
    }
    p = data;
    if (X509 *x = d2i_X509_AUX(nullptr, &p, long(size))) {
        print_cert(sink, x);
        X509_free(x);
    }
    p = data;
    if (X509_CRL *crl = d2i_X509_CRL(nullptr, &p, long(size))) {
        X509_CRL_print(sink, crl);
        X509_CRL_print_ex(sink, crl, kMultiline);
        X509_CRL_print_ex(sink, crl, kOneLine);
        X509_CRL_free(crl);
    }
    BIO_free(sink);
    ERR_clear_queue();
    return 0;
}

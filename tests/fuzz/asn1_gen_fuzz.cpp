// Fuzzes the generation of values from text.  The first line of the input
// is the generation string; the rest is configuration text whose sections
// SEQUENCE and SET members come from.  Whatever is generated must encode.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "internal/mem.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size > 8192) return 0;
    std::string all(reinterpret_cast<const char *>(data), size);
    const size_t nl = all.find('\n');
    const std::string gen = all.substr(0, nl);
    if (gen.find('\0') != std::string::npos) return 0;
    // Include directives would read files: leave them out.
    if (all.find(".include") != std::string::npos || all.find("include") != std::string::npos) return 0;
    CONF *conf = NCONF_new(nullptr);
    if (nl != std::string::npos) {
        BIO *in = BIO_new_mem_buf(all.data() + nl + 1, static_cast<int>(size - nl - 1));
        long line = 0;
        NCONF_load_bio(conf, in, &line);
        BIO_free(in);
    }
    ASN1_TYPE *t = ASN1_generate_from_conf(gen.c_str(), conf);
    if (t != nullptr) {
        unsigned char *out = nullptr;
        if (i2d_ASN1_TYPE(t, &out) <= 0) std::abort();
        VNR_free(out);
        ASN1_TYPE_free(t);
    }
    unsigned long mask = 0;
    ASN1_type_mask_from_text(gen.c_str(), &mask);
    NCONF_free(conf);
    ERR_clear_queue();
    return 0;
}

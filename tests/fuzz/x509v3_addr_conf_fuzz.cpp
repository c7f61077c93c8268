// Fuzzes the two RFC 3779 configuration readers with outside values: the
// first byte chooses the reader (even: IP address blocks, odd: AS
// identifiers) and, with the next, each pair's name; the rest is split at
// newlines into the values.  What a reader makes is canonical, prints, and
// encodes and decodes to the same bytes.

#include "rfc3779_fuzz.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "internal/mem.h"

#include <cstring>
#include <string>

namespace {

constexpr const char *kIpNames[] = {"IPv4", "IPv6", "IPv4-SAFI", "IPv6-SAFI", "IPv4.1", "IPv6-SAFI.x", "IPv5"};
constexpr const char *kAsNames[] = {"AS", "RDI", "AS.2", "RDI.x", "ASN"};

void free_family(void *f) { IPAddressFamily_free(static_cast<IPAddressFamily *>(f)); }
void free_value(void *v) {
    auto *cv = static_cast<CONF_VALUE *>(v);
    VNR_free(cv->name);
    VNR_free(cv->value);
    VNR_free(cv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const bool ip = data[0] % 2 == 0;
    unsigned names = data[1];
    std::string rest(reinterpret_cast<const char *>(data) + 2, size - 2);
    if (rest.find('\0') != std::string::npos) return 0;
    VELNOR_SK *values = VELNOR_sk_create_empty();
    size_t start = 0;
    for (int k = 0; start <= rest.size() && k < 64; k++) {
        size_t nl = rest.find('\n', start);
        if (nl == std::string::npos) nl = rest.size();
        auto *cv = static_cast<CONF_VALUE *>(VNR_zalloc(sizeof(CONF_VALUE)));
        const char *name = ip ? kIpNames[names % 7] : kAsNames[names % 5];
        names = names / 3 + 7 * unsigned(k);
        cv->name = VNR_strdup(name);
        // A value of one NUL-free byte 0x01 stands for a missing value.
        const std::string v = rest.substr(start, nl - start);
        cv->value = v == "\x01" ? nullptr : VNR_strdup(v.c_str());
        VELNOR_sk_append(values, cv);
        start = nl + 1;
    }
    BIO *out = BIO_new(BIO_mem_method());
    if (ip) {
        if (IPAddrBlocks *b = v2i_IPAddrBlocks(nullptr, nullptr, values)) {
            vnrfuzz::check(X509v3_addr_is_canonical(b) == 1, "read blocks are canonical");
            vnrfuzz::check(i2r_IPAddrBlocks(nullptr, b, out, 0) == 1, "read blocks print");
            vnrfuzz::same_bytes(b, IPAddrBlocks_it());
            VELNOR_sk_destroy_all(b, free_family);
        }
    } else {
        if (ASIdentifiers *a = v2i_ASIdentifiers(nullptr, nullptr, values)) {
            vnrfuzz::check(X509v3_asid_is_canonical(a) == 1, "read identifiers are canonical");
            vnrfuzz::check(i2r_ASIdentifiers(nullptr, a, out, 0) == 1, "read identifiers print");
            vnrfuzz::same_bytes(a, ASIdentifiers_it());
            ASIdentifiers_free(a);
        }
    }
    BIO_free(out);
    VELNOR_sk_destroy_all(values, free_value);
    ERR_clear_queue();
    return 0;
}

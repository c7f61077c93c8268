// Fuzzes the IP address readers.  The input up to its first NUL is read as
// an address and as an address with a mask.  An address that reads is 4 or
// 16 bytes, and its text form reads back to the same bytes; an address and
// mask is 8 or 32 bytes and reads raising nothing.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"
#include "internal/x509v3.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    if (ASN1_OCTET_STRING *ip = a2i_IPADDRESS(text.c_str())) {
        vnrfuzz::check(ip->length == 4 || ip->length == 16, "an address is 4 or 16 bytes");
        char *asc = vnr_ipaddr_to_asc(ip->data, ip->length);
        vnrfuzz::check(asc != nullptr, "an address writes as text");
        unsigned char back[16];
        vnrfuzz::check(vnr_a2i_ipadd(back, asc) == ip->length && std::memcmp(back, ip->data, size_t(ip->length)) == 0,
                       "its text reads back to the same bytes");
        VNR_free(asc);
        ASN1_OCTET_STRING_free(ip);
    }
    if (ASN1_OCTET_STRING *nc = a2i_IPADDRESS_NC(text.c_str()))  {
        vnrfuzz::check(nc->length == 8 || nc->length == 32, "an address and mask are 8 or 32 bytes");
        ASN1_OCTET_STRING_free(nc);
    }
    vnrfuzz::check(ERR_peek_oldest_code() == 0, "the readers raise nothing");
    return 0;
}

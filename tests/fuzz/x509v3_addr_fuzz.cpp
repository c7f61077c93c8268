// Fuzzes the RFC 3779 values from outside DER: the first byte chooses
// IPAddrBlocks (even) or ASIdentifiers (odd), the rest is decoded; a value
// that decodes is tested for canonical form, printed, compared with a fixed
// parent, canonized, and once canonical encodes and decodes to itself.

#include "rfc3779_fuzz.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Gives VELNOR_sk_destroy_all the void pointer signature it calls for each element.
void free_family(void *f) { IPAddressFamily_free(static_cast<IPAddressFamily *>(f)); }

// The parent: 0.0.0.0/0 and ::/0 without SAFI, AS numbers 0-4294967295.
IPAddrBlocks *parent_blocks() {
    IPAddrBlocks *b = VELNOR_sk_create_empty();
    unsigned char zero[16] = {0};
    // A prefix length of 0 makes none of the address bits significant, so this one entry covers
    // the whole family; the same zero buffer serves IPv4 and, at its full 16 bytes, IPv6.
    X509v3_addr_add_prefix(b, IANA_AFI_IPV4, nullptr, zero, 0);
    X509v3_addr_add_prefix(b, IANA_AFI_IPV6, nullptr, zero, 0);
    X509v3_addr_canonize(b);
    return b;
}

ASIdentifiers *parent_ids() {
    ASIdentifiers *a = ASIdentifiers_new();
    // 4294967295 is 2^32 - 1, the highest four-byte AS number, so the range spans them all.
    ASN1_INTEGER *lo = s2i_ASN1_INTEGER(nullptr, "0"), *hi = s2i_ASN1_INTEGER(nullptr, "4294967295");
    // On success the range belongs to a and goes with it in ASIdentifiers_free; only a refused add
    // leaves both integers to be freed here.
    if (!X509v3_asid_add_id_or_range(a, V3_ASID_ASNUM, lo, hi)) {
        ASN1_INTEGER_free(lo);
        ASN1_INTEGER_free(hi);
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    // Steps over the selector byte; a one-byte input leaves the decoder a length of 0.
    const unsigned char *p = data + 1;
    BIO *out = BIO_new(BIO_mem_method());
    if (data[0] % 2 == 0) {
        auto *blocks = reinterpret_cast<IPAddrBlocks *>(ASN1_item_decode(nullptr, &p, long(size - 1), IPAddrBlocks_it()));
        if (blocks != nullptr) {
            // From here to the canonize call the value is used just as it was decoded, in any
            // order or overlap. Either answer is acceptable, so results are dropped and only the
            // calls themselves are exercised.
            X509v3_addr_is_canonical(blocks);
            i2r_IPAddrBlocks(nullptr, blocks, out, 2);
            X509v3_addr_inherits(blocks);
            IPAddrBlocks *parent = parent_blocks();
            X509v3_addr_subset(blocks, parent);
            X509v3_addr_subset(parent, blocks);
            for (int i = 0; i < VELNOR_sk_count(blocks); i++) {
                auto *f = static_cast<IPAddressFamily *>(VELNOR_sk_get(blocks, i));
                // 16 bytes hold an IPv6 address, the longer of the two kinds.
                unsigned char lo[16], hi[16];
                // The choice is a union: the list may be read only under this type, since an
                // inheriting family has none.
                if (f->ipAddressChoice->type == IPAddressChoice_addressesOrRanges)
                    for (int j = 0; j < VELNOR_sk_count(f->ipAddressChoice->u.addressesOrRanges); j++)
                        X509v3_addr_get_range(
                            static_cast<IPAddressOrRange *>(VELNOR_sk_get(f->ipAddressChoice->u.addressesOrRanges, j)),
                            X509v3_addr_get_afi(f), lo, hi, 16);
            }
            // Canonizing rewrites the value in place and may refuse it; a refused value is only
            // freed.
            if (X509v3_addr_canonize(blocks)) {
                vnrfuzz::check(X509v3_addr_is_canonical(blocks) == 1, "canonized blocks are canonical");
                i2r_IPAddrBlocks(nullptr, blocks, out, 0);
                vnrfuzz::same_bytes(blocks, IPAddrBlocks_it());
            }
            // IPAddrBlocks is a plain stack of families, so the elements are freed along with it.
            VELNOR_sk_destroy_all(parent, free_family);
            VELNOR_sk_destroy_all(blocks, free_family);
        }
    } else {
        ASIdentifiers *ids = d2i_ASIdentifiers(nullptr, &p, long(size - 1));
        if (ids != nullptr) {
            X509v3_asid_is_canonical(ids);
            i2r_ASIdentifiers(nullptr, ids, out, 2);
            X509v3_asid_inherits(ids);
            ASIdentifiers *parent = parent_ids();
            X509v3_asid_subset(ids, parent);
            X509v3_asid_subset(parent, ids);
            if (X509v3_asid_canonize(ids)) {
                vnrfuzz::check(X509v3_asid_is_canonical(ids) == 1, "canonized identifiers are canonical");
                i2r_ASIdentifiers(nullptr, ids, out, 0);
                vnrfuzz::same_bytes(ids, ASIdentifiers_it());
            }
            ASIdentifiers_free(parent);
            ASIdentifiers_free(ids);
        }
    }
    BIO_free(out);
    // Refused input leaves errors queued, which would otherwise carry over into the next run in
    // this process.
    ERR_clear_queue();
    return 0;
}

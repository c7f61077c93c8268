// IP address delegation (RFC 3779 section 2): the IPAddrBlocks items, the
// construction of blocks by program and from configuration text, the
// canonical form (section 2.2.3.6) with its test and normalisation, the
// subset test, the printer and the path validation of section 2.3.
// Variable time: addresses are public.
//
// Path validation reads the certificates' cached blocks and never writes
// them: canonical blocks, the only ones it accepts, are already in family
// order, so families are looked up without sorting and only the private
// working list is sorted.  Tasks verifying chains that share a certificate
// therefore never write the same list.

#include "dravik/x509v3_addr.h"

#include "dravik/bio_transport.h"
#include "dravik/x509.h"
#include "dravik/x509_verr.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_vfy.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509v3.h"
#include "internal/x509v3_types.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {

// Holds IP address delegations as a list of families, each inheriting or listing prefixes and
// ranges, and builds, normalises, compares, prints and validates them. Most steps rest on
// addr_expand, which turns a trimmed BIT STRING into a full address so that memcmp can order it.
// Entries may be added in any order; canonize then sorts and merges them, and the containment walk
// needs lists in that order. Path validation climbs from the first blocks towards the trust
// anchor, with a working list whose families it replaces by those of the issuers that contain
// them.
VNR_ASN1_SEQUENCE(IPAddressRange) = {
    VNR_ASN1_FIELD(IPAddressRange, min, ASN1_BIT_STRING),
    VNR_ASN1_FIELD(IPAddressRange, max, ASN1_BIT_STRING),
};
// Both bounds are stored without their trailing bits, zeros for min and ones for max. The same
// bytes therefore mean different addresses in the two fields: min must be expanded with 0x00 and
// max with 0xFF.
VNR_ASN1_SEQUENCE_END(IPAddressRange)

VNR_ASN1_CHOICE(IPAddressOrRange) = {
    VNR_ASN1_FIELD(IPAddressOrRange, u.addressPrefix, ASN1_BIT_STRING),
    VNR_ASN1_FIELD(IPAddressOrRange, u.addressRange, IPAddressRange),
};
// The two arms need no tags: a prefix is a BIT STRING and a range a SEQUENCE, so the decoder can
// tell them apart.
VNR_ASN1_CHOICE_END(IPAddressOrRange, type)

VNR_ASN1_CHOICE(IPAddressChoice) = {
    VNR_ASN1_FIELD(IPAddressChoice, u.inherit, ASN1_NULL),
    VNR_ASN1_SEQUENCE_OF(IPAddressChoice, u.addressesOrRanges, IPAddressOrRange),
};
// A NULL says that the family takes its addresses from the issuer; a SEQUENCE lists them. The
// union may only be read after type has been looked at.
VNR_ASN1_CHOICE_END(IPAddressChoice, type)

VNR_ASN1_SEQUENCE(IPAddressFamily) = {
    VNR_ASN1_FIELD(IPAddressFamily, addressFamily, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(IPAddressFamily, ipAddressChoice, IPAddressChoice),
};
// addressFamily holds the AFI in two octets and, when there is a third, the SAFI. The template
// does not limit its length, so code that reads the octets goes through family_well_formed or
// checks the length itself.
VNR_ASN1_SEQUENCE_END(IPAddressFamily)

constexpr ASN1_FIELD_TEMPLATE IPAddrBlocks_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "IPAddrBlocks", IPAddressFamily);
// The extension is a bare SEQUENCE OF, so the item wraps one template and the value is the list
// itself, not a structure that holds a list.
VNR_ASN1_ITEM_DEFINE(IPAddrBlocks, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &IPAddrBlocks_wrapped, 0, nullptr, 0,
                     "IPAddrBlocks")

VNR_ASN1_ITEM_FUNCS(IPAddressRange, IPAddressRange)
VNR_ASN1_ITEM_FUNCS(IPAddressOrRange, IPAddressOrRange)
VNR_ASN1_ITEM_FUNCS(IPAddressChoice, IPAddressChoice)
VNR_ASN1_ITEM_FUNCS(IPAddressFamily, IPAddressFamily)

const ASN1_ITEM_DESC *IPAddressRange_it(void) { return IPAddressRange_item(); }
const ASN1_ITEM_DESC *IPAddressOrRange_it(void) { return IPAddressOrRange_item(); }
const ASN1_ITEM_DESC *IPAddressChoice_it(void) { return IPAddressChoice_item(); }
const ASN1_ITEM_DESC *IPAddressFamily_it(void) { return IPAddressFamily_item(); }
const ASN1_ITEM_DESC *IPAddrBlocks_it(void) { return IPAddrBlocks_item(); }

}  // extern "C"

namespace {

// Sizes the address buffers on the stack. It must not be smaller than the largest length that
// length_from_afi returns.
constexpr int kMaxAddrLen = 16;

void free_family(void *f) { IPAddressFamily_free(static_cast<IPAddressFamily *>(f)); }
void free_blocks(IPAddrBlocks *b) { VELNOR_sk_destroy_all(b, free_family); }
// Frees the list but not its elements. Path validation needs this for its working copy, whose
// families belong to the certificates or to the caller; free_blocks there would free them twice.
void free_shallow(VELNOR_SK *s) { VELNOR_sk_destroy(s); }
void free_text(char *p) { VNR_free(p); }

IPAddressFamily *family_at(const IPAddrBlocks *b, int i) { return static_cast<IPAddressFamily *>(VELNOR_sk_get(b, i)); }
IPAddressOrRange *aor_at(const IPAddressOrRanges *l, int i) { return static_cast<IPAddressOrRange *>(VELNOR_sk_get(l, i)); }

// The address length of an AFI: 4 for IPv4, 16 for IPv6, 0 for any other.
int length_from_afi(unsigned afi) {
    switch (afi) {
    case IANA_AFI_IPV4: return 4;
    case IANA_AFI_IPV6: return 16;
    // With a length of 0, addr_expand accepts only an empty bit string, so entries of an unknown
    // family cannot be read as addresses.
    default: return 0;
    }
}

// An addressFamily of 2 or 3 octets (RFC 3779 section 2.2.3.3).
bool family_well_formed(const IPAddressFamily *f) {
    return f != nullptr && f->addressFamily != nullptr && f->addressFamily->data != nullptr &&
           f->addressFamily->length >= 2 && f->addressFamily->length <= 3;
}

// The flags word keeps the count of unused bits in the last byte in its low bits.
int unused_bits(const ASN1_BIT_STRING *bs) { return bs->flags & ASN1_STR_UNUSED_BITS_MASK; }

// Expands a BIT STRING into length bytes, the bits it leaves out set to the
// fill byte.  A string of no bytes that claims unused bits has no last byte
// to hold them: it does not expand (RFC 3779 2.1.1 leaves no room for it).
bool addr_expand(unsigned char *out, const ASN1_BIT_STRING *bs, int length, unsigned char fill) {
    // This bound keeps the copy inside out, which must have room for length bytes.
    if (bs->length < 0 || bs->length > length) return false;
    const int u = unused_bits(bs);
    if (bs->length == 0) {
        if (u != 0) return false;
    } else {
        std::memcpy(out, bs->data, static_cast<size_t>(bs->length));
        if (u != 0) {
            const unsigned char mask = static_cast<unsigned char>(0xFF >> (8 - u));
            if (fill == 0)
                out[bs->length - 1] &= static_cast<unsigned char>(~mask);
            else
                out[bs->length - 1] |= mask;
        }
    }
    // This also serves the empty string, the prefix of length 0, which becomes all zeros or all
    // ones.
    std::memset(out + bs->length, fill, static_cast<size_t>(length - bs->length));
    return true;
}

// Three bytes with 4 unused bits give 3 * 8 - 4 = 20.
int prefix_length(const ASN1_BIT_STRING *bs) { return bs->length * 8 - unused_bits(bs); }

// The lowest and highest address of an entry.
bool extract_min_max(const IPAddressOrRange *aor, unsigned char *min, unsigned char *max, int length) {
    // A prefix yields both ends from the same bits by expanding them twice, while a range expands
    // each bound with its own fill. Nothing here makes sure that min <= max; callers that depend
    // on it compare the results.
    if (aor == nullptr) return false;
    switch (aor->type) {
    case IPAddressOrRange_addressPrefix:
        return aor->u.addressPrefix != nullptr && addr_expand(min, aor->u.addressPrefix, length, 0x00) &&
               addr_expand(max, aor->u.addressPrefix, length, 0xFF);
    case IPAddressOrRange_addressRange:
        return aor->u.addressRange != nullptr && aor->u.addressRange->min != nullptr &&
               aor->u.addressRange->max != nullptr && addr_expand(min, aor->u.addressRange->min, length, 0x00) &&
               addr_expand(max, aor->u.addressRange->max, length, 0xFF);
    default: return false;
    }
}

// Entry ordering: start address, then prefix length (a range counting as
// the full length), so that equal starts put the shorter prefix first.
int aor_compare(const IPAddressOrRange *a, const IPAddressOrRange *b, int length) {
    unsigned char addr_a[kMaxAddrLen], addr_b[kMaxAddrLen];
    int prefixlen_a = 0, prefixlen_b = 0;
    const IPAddressOrRange *e[2] = {a, b};
    unsigned char *addr[2] = {addr_a, addr_b};
    int *plen[2] = {&prefixlen_a, &prefixlen_b};
    for (int k = 0; k < 2; k++) {
        switch (e[k]->type) {
        case IPAddressOrRange_addressPrefix:
            if (!addr_expand(addr[k], e[k]->u.addressPrefix, length, 0x00)) return -1;
            *plen[k] = prefix_length(e[k]->u.addressPrefix);
            break;
        case IPAddressOrRange_addressRange:
            if (!addr_expand(addr[k], e[k]->u.addressRange->min, length, 0x00)) return -1;
            *plen[k] = length * 8;
            break;
        default: return -1;
        }
    }
    if (int r = std::memcmp(addr_a, addr_b, static_cast<size_t>(length))) return r;
    return prefixlen_a - prefixlen_b;
}

// The sort passes pointers to the list's slots, which are pointers themselves, hence the double
// indirection. A comparator gets no address length, so there is one function for each length.
int v4_compare(const void *a, const void *b) {
    return aor_compare(*static_cast<const IPAddressOrRange *const *>(a), *static_cast<const IPAddressOrRange *const *>(b),
                       4);
}
int v6_compare(const void *a, const void *b) {
    return aor_compare(*static_cast<const IPAddressOrRange *const *>(a), *static_cast<const IPAddressOrRange *const *>(b),
                       16);
}

// Family ordering: the addressFamily octets, the shorter first on a tie.
int family_cmp(const IPAddressFamily *a, const IPAddressFamily *b) {
    const ASN1_OCTET_STRING *x = a->addressFamily, *y = b->addressFamily;
    // IPv4 alone is 00 01 and IPv4 with SAFI 1 is 00 01 01: the two shared octets are equal, and 2
    // - 3 puts the plain family first. Only families with the same octets and the same length
    // compare equal.
    const int len = x->length <= y->length ? x->length : y->length;
    if (len > 0)
        if (int c = std::memcmp(x->data, y->data, static_cast<size_t>(len))) return c;
    return x->length - y->length;
}
int family_compare(const void *a, const void *b) {
    return family_cmp(*static_cast<const IPAddressFamily *const *>(a), *static_cast<const IPAddressFamily *const *>(b));
}

// The first family of blocks equal to f under the family ordering, found
// by reading only: the caller's blocks are never reordered.
IPAddressFamily *find_family(const IPAddrBlocks *blocks, const IPAddressFamily *f) {
    // The linear search works whether or not blocks is sorted. The caller must have made sure that
    // f has an addressFamily; the result still belongs to blocks.
    for (int i = 0; i < VELNOR_sk_count(blocks); i++) {
        IPAddressFamily *c = family_at(blocks, i);
        if (c != nullptr && c->addressFamily != nullptr && family_cmp(c, f) == 0) return c;
    }
    return nullptr;
}

// The prefix length a range min..max stands for, or -1 when it is no
// prefix (min <= max assumed).
int range_should_be_prefix(const unsigned char *min, const unsigned char *max, int length) {
    // i stops at the first byte where the bounds differ, j at the last byte that is not 00 in min
    // and FF in max. What lies between them decides whether the range is a prefix.
    int i = 0;
    while (i < length && min[i] == max[i]) i++;
    int j = length - 1;
    while (j >= 0 && min[j] == 0x00 && max[j] == 0xFF) j--;
    if (i < j) return -1;
    if (i > j) return i * 8;
    const unsigned char mask = static_cast<unsigned char>(min[i] ^ max[i]);
    int bits;
    switch (mask) {
    case 0x01: bits = 7; break;
    case 0x03: bits = 6; break;
    case 0x07: bits = 5; break;
    case 0x0F: bits = 4; break;
    case 0x1F: bits = 3; break;
    case 0x3F: bits = 2; break;
    case 0x7F: bits = 1; break;
    default: return -1;
    }
    // The XOR does not say which side holds the ones: 0x12 and 0x1D also differ by 0x0F but bound
    // no block. The differing bits must all be 0 in min and all be 1 in max.
    if ((min[i] & mask) != 0 || (max[i] & mask) != mask) return -1;
    return i * 8 + bits;
}

// A prefix entry of a/prefixlen; null when the length does not fit.
IPAddressOrRange *make_prefix(const unsigned char *addr, int prefixlen, int afilen) {
    if (prefixlen < 0 || prefixlen > afilen * 8) return nullptr;
    const int bytelen = (prefixlen + 7) / 8, bitlen = prefixlen % 8;
    vnr::handle<IPAddressOrRange, IPAddressOrRange_free> aor(IPAddressOrRange_new());
    if (!aor) return nullptr;
    // The type is set before the member is filled, so that a failure on the next lines frees the
    // entry through the right arm.
    aor->type = IPAddressOrRange_addressPrefix;
    aor->u.addressPrefix = ASN1_BIT_STRING_new();
    if (aor->u.addressPrefix == nullptr || !ASN1_STRING_set(aor->u.addressPrefix, addr, bytelen)) return nullptr;
    if (bitlen != 0) aor->u.addressPrefix->data[bytelen - 1] &= static_cast<unsigned char>(~(0xFF >> bitlen));
    // The % 8 turns the 8 that a bitlen of 0 would give into 0, because a prefix of whole bytes
    // has no unused bits.
    vnr_asn1_string_set_unused_bits(aor->u.addressPrefix, (8 - bitlen) % 8);
    return aor.release();
}

// One bound of a range: the address without its trailing fill bytes, the
// trailing fill bits of its last byte counted as unused.
bool set_range_bound(ASN1_BIT_STRING *bs, const unsigned char *a, int length, unsigned char fill) {
    int n = length;
    while (n > 0 && a[n - 1] == fill) n--;
    if (!ASN1_STRING_set(bs, a, n)) return false;
    int unused = 0;
    if (n > 0) {
        const unsigned char c = a[n - 1];
        // k counts the leading bits to keep, the fewest that leave only fill below them. A min
        // byte of 0x60 stops at k = 3, as 0x60 & 0x1F is 0, and has 5 unused bits; a max byte of
        // 0x5F stops there too, as its low five bits are ones. If no k fits, the loop ends at 8
        // and no bit is unused.
        int k = 1;
        for (; k < 8; k++) {
            const unsigned char m = static_cast<unsigned char>(0xFF >> k);
            if ((c & m) == (fill == 0 ? 0 : m)) break;
        }
        unused = 8 - k;
    }
    vnr_asn1_string_set_unused_bits(bs, unused);
    return true;
}

// A range entry of min..max, or the prefix that expresses the same block.
IPAddressOrRange *make_range(const unsigned char *min, const unsigned char *max, int length) {
    // The canonical form allows no range that a prefix could express, so this test comes first,
    // for added ranges as well as for the merges in list_canonize. Callers must have checked that
    // min <= max.
    const int prefixlen = range_should_be_prefix(min, max, length);
    if (prefixlen >= 0) return make_prefix(min, prefixlen, length);
    vnr::handle<IPAddressOrRange, IPAddressOrRange_free> aor(IPAddressOrRange_new());
    if (!aor) return nullptr;
    aor->type = IPAddressOrRange_addressRange;
    aor->u.addressRange = IPAddressRange_new();
    if (aor->u.addressRange == nullptr) return nullptr;
    if (!set_range_bound(aor->u.addressRange->min, min, length, 0x00) ||
        !set_range_bound(aor->u.addressRange->max, max, length, 0xFF))
        return nullptr;
    return aor.release();
}

// The family (afi, safi) of blocks, created and appended when missing.
IPAddressFamily *make_family(IPAddrBlocks *addr, unsigned afi, const unsigned *safi) {
    // The key is the AFI in big-endian order, then the SAFI if given: IPv6 with SAFI 1 is 00 02
    // 01. As the length is compared too, a family with a SAFI never matches the one without.
    unsigned char key[3];
    key[0] = static_cast<unsigned char>((afi >> 8) & 0xFF);
    key[1] = static_cast<unsigned char>(afi & 0xFF);
    int keylen = 2;
    if (safi != nullptr) key[keylen++] = static_cast<unsigned char>(*safi & 0xFF);
    for (int i = 0; i < VELNOR_sk_count(addr); i++) {
        IPAddressFamily *f = family_at(addr, i);
        if (f->addressFamily->length == keylen && std::memcmp(f->addressFamily->data, key, keylen) == 0) return f;
    }
    vnr::handle<IPAddressFamily, IPAddressFamily_free> f(IPAddressFamily_new());
    if (!f) return nullptr;
    // The new family's choice is empty (selector -1): neither inherit nor a
    // list yet.
    if (f->addressFamily == nullptr || f->ipAddressChoice == nullptr ||
        !ASN1_STRING_set(f->addressFamily, key, keylen)) return nullptr;
    // The handle gives the family up only after the append has worked. From then on the list owns
    // it and the caller gets a borrowed pointer.
    if (!VELNOR_sk_append(addr, f.get())) return nullptr;
    return f.release();
}

// The family's list of prefixes and ranges, made when it has none; null
// when the family inherits.
IPAddressOrRanges *make_prefix_or_range(IPAddrBlocks *addr, unsigned afi, const unsigned *safi) {
    IPAddressFamily *f = make_family(addr, afi, safi);
    if (f == nullptr || f->ipAddressChoice == nullptr) return nullptr;
    IPAddressChoice *c = f->ipAddressChoice;
    // A family either inherits or has a list, never both. X509v3_addr_add_inherit refuses the
    // opposite change in the same way.
    if (c->type == IPAddressChoice_inherit && c->u.inherit != nullptr) return nullptr;
    if (c->type == IPAddressChoice_addressesOrRanges && c->u.addressesOrRanges != nullptr)
        return c->u.addressesOrRanges;
    IPAddressOrRanges *aors = VELNOR_sk_create_empty();
    if (aors == nullptr) return nullptr;
    // The order depends on the address length, so the comparator goes in when the list is made.
    // The sort in list_canonize uses whatever comparator the list carries.
    if (afi == IANA_AFI_IPV4) VELNOR_sk_set_compare(aors, v4_compare);
    if (afi == IANA_AFI_IPV6) VELNOR_sk_set_compare(aors, v6_compare);
    // The choice is changed only once the list exists, so a failed allocation leaves it as it was.
    c->type = IPAddressChoice_addressesOrRanges;
    c->u.addressesOrRanges = aors;
    return aors;
}

// Subtracts one from a big-endian number in place.
void decrement(unsigned char *a, int length) {
    for (int j = length - 1; j >= 0; j--)
        if (a[j]-- != 0x00) break;
}

// The canonical form of one family's list (RFC 3779 2.2.3.6).
bool list_is_canonical(const IPAddressOrRanges *aors, int length) {
    // A list without entries is not canonical.
    if (VELNOR_sk_count(aors) <= 0) return false;
    unsigned char a_min[kMaxAddrLen], a_max[kMaxAddrLen], b_min[kMaxAddrLen], b_max[kMaxAddrLen];
    const size_t n = static_cast<size_t>(length);
    const int count = VELNOR_sk_count(aors);
    for (int j = 0; j < count - 1; j++) {
        const IPAddressOrRange *a = aor_at(aors, j), *b = aor_at(aors, j + 1);
        if (!extract_min_max(a, a_min, a_max, length) || !extract_min_max(b, b_min, b_max, length)) return false;
        // Starts must rise strictly, so two entries with the same start fail whatever their
        // lengths, and neither entry may run backwards.
        if (std::memcmp(a_min, b_min, n) >= 0 || std::memcmp(a_min, a_max, n) > 0 || std::memcmp(b_min, b_max, n) > 0)
            return false;
        decrement(b_min, length);
        if (std::memcmp(a_max, b_min, n) >= 0) return false;
        // Only a needs this test, because b becomes a in the next round; the last entry is tested
        // after the loop.
        if (a->type == IPAddressOrRange_addressRange && range_should_be_prefix(a_min, a_max, length) >= 0)
            return false;
    }
    // The last entry must expand too, a prefix as well as a range: an
    // address that cannot be expanded (a BIT STRING of no bytes that claims
    // unused bits, one longer than the family's addresses) is never
    // canonical.
    const IPAddressOrRange *last = aor_at(aors, count - 1);
    if (!extract_min_max(last, a_min, a_max, length)) return false;
    // The order of the bounds is tested first because range_should_be_prefix assumes min <= max.
    if (last->type == IPAddressOrRange_addressRange &&
        (std::memcmp(a_min, a_max, n) > 0 || range_should_be_prefix(a_min, a_max, length) >= 0))
        return false;
    return true;
}

// Normalises one family's list: sorted, adjacent entries merged, overlaps
// refused (without an error entry).
bool list_canonize(IPAddressOrRanges *aors, int length) {
    // Sorting puts neighbouring blocks next to each other, so one pass over pairs is enough to
    // find what touches or overlaps.
    VELNOR_sk_qsort(aors);
    unsigned char a_min[kMaxAddrLen], a_max[kMaxAddrLen], b_min[kMaxAddrLen], b_max[kMaxAddrLen];
    const size_t n = static_cast<size_t>(length);
    for (int i = 0; i < VELNOR_sk_count(aors) - 1;) {
        IPAddressOrRange *a = aor_at(aors, i), *b = aor_at(aors, i + 1);
        if (!extract_min_max(a, a_min, a_max, length) || !extract_min_max(b, b_min, b_max, length)) return false;
        if (std::memcmp(a_min, a_max, n) > 0 || std::memcmp(b_min, b_max, n) > 0) return false;
        // Overlaps are refused, not merged. This test must stay ahead of the decrement: it shows
        // b_min to be above a_max and so above zero, which keeps the subtraction from wrapping.
        if (std::memcmp(a_max, b_min, n) >= 0) return false;
        decrement(b_min, length);
        if (std::memcmp(a_max, b_min, n) == 0) {
            IPAddressOrRange *merged = make_range(a_min, b_max, length);
            if (merged == nullptr) return false;
            // The merged entry takes the first slot and the second slot goes away before the old
            // entries are freed, so the list never holds a freed pointer. i does not move, so the
            // merged entry is compared with its next neighbour and a longer run collapses into
            // one.
            VELNOR_sk_set(aors, i, merged);
            VELNOR_sk_remove_at(aors, i + 1);
            IPAddressOrRange_free(a);
            IPAddressOrRange_free(b);
            continue;
        }
        i++;
    }
    const int count = VELNOR_sk_count(aors);
    if (count > 0) {
        // The loop checks entries in pairs, so a list with a single range reaches this point with
        // its bounds unchecked.
        const IPAddressOrRange *last = aor_at(aors, count - 1);
        if (last != nullptr && last->type == IPAddressOrRange_addressRange &&
            (!extract_min_max(last, a_min, a_max, length) || std::memcmp(a_min, a_max, n) > 0))
            return false;
    }
    return true;
}

// 1 when every entry of child lies in parent (both in canonical order).
bool addr_contains(const IPAddressOrRanges *parent, const IPAddressOrRanges *child, int length) {
    if (child == nullptr || parent == child) return true;
    if (parent == nullptr) return false;
    unsigned char p_min[kMaxAddrLen], p_max[kMaxAddrLen], c_min[kMaxAddrLen], c_max[kMaxAddrLen];
    const size_t n = static_cast<size_t>(length);
    // p never moves back. Child entries ascend, so a parent entry that ends too early for one of
    // them ends too early for the later ones too, and a single pass over both lists is enough.
    int p = 0;
    for (int c = 0; c < VELNOR_sk_count(child); c++) {
        if (!extract_min_max(aor_at(child, c), c_min, c_max, length)) return false;
        for (;; p++) {
            if (p >= VELNOR_sk_count(parent)) return false;
            if (!extract_min_max(aor_at(parent, p), p_min, p_max, length)) return false;
            if (std::memcmp(p_max, c_max, n) < 0) continue;
            if (std::memcmp(p_min, c_min, n) > 0) return false;
            break;
        }
    }
    return true;
}

// A null choice gives false too, so false alone does not show that there is a list.
bool choice_inherits(const IPAddressFamily *f) {
    return f->ipAddressChoice != nullptr && f->ipAddressChoice->type == IPAddressChoice_inherit;
}

// A validation error: reported through the context's callback, whose
// non-zero answer lets the walk go on; without a context it ends the walk.
bool report(X509_STORE_CTX *ctx, X509 *x, int depth, int code) {
    if (ctx == nullptr) return false;
    return vnr_x509_verify_cb_cert(ctx, x, depth, code) != 0;
}

X509 *chain_cert(VELNOR_SK *chain, int i) { return static_cast<X509 *>(VELNOR_sk_get(chain, i)); }

// The decoded blocks of a certificate, from its extension cache.
IPAddrBlocks *cached_blocks(X509 *x) {
    // The call fills the cached field, so it must come before the read. The blocks stay the
    // certificate's property and are null when it has no such extension.
    vnr_x509v3_cache_extensions(x);
    return x->ip_addr_blocks;
}

// RFC 3779 section 2.3 over a chain, from its first certificate's blocks
// or from the given ones (ext, with no context).
int addr_validate_path_internal(X509_STORE_CTX *ctx, VELNOR_SK *chain, IPAddrBlocks *ext) {
    // The walk needs starting blocks, from the first certificate or from ext, and a context is of
    // use only with a callback to report through.
    if (chain == nullptr || VELNOR_sk_count(chain) <= 0 || (ctx == nullptr && ext == nullptr) ||
        (ctx != nullptr && ctx->verify_cb == nullptr)) {
        if (ctx != nullptr) ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    int i;
    X509 *x = nullptr;
    if (ext != nullptr) {
        // The given blocks belong to no certificate, so they take position -1 and the loop's first
        // step treats certificate 0 as their issuer. In the other case certificate 0 is the holder
        // and the loop starts at 1.
        i = -1;
    } else {
        i = 0;
        x = chain_cert(chain, i);
        ext = cached_blocks(x);
        // A first certificate without the extension claims no addresses, so there is nothing to
        // nest, whatever the certificates above it hold.
        if (ext == nullptr) return 1;
    }
    if (!X509v3_addr_is_canonical(ext) && !report(ctx, x, i, X509_V_ERR_INVALID_EXTENSION)) return 0;
    // The working list: a private copy, sorted by family.
    vnr::handle<VELNOR_SK, free_shallow> child(VELNOR_sk_copy(ext));
    if (!child) {
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        if (ctx != nullptr) ctx->error = X509_V_ERR_OUT_OF_MEM;
        return 0;
    }
    // The copy shares its families with ext, so only its order and its slots may change here,
    // never a family.
    VELNOR_sk_set_compare(child.get(), family_compare);
    VELNOR_sk_qsort(child.get());
    VELNOR_SK *w = child.get();

    const int count = VELNOR_sk_count(chain);
    for (i++; i < count; i++) {
        x = chain_cert(chain, i);
        IPAddrBlocks *blocks = cached_blocks(x);
        // Null blocks pass this test as canonical; the branch below handles them.
        if (!X509v3_addr_is_canonical(blocks) && !report(ctx, x, i, X509_V_ERR_INVALID_EXTENSION)) return 0;
        // An issuer without the extension covers no explicit addresses. One report for the
        // certificate is enough, hence the break; families that inherit are passed over and stay
        // in the working list.
        if (blocks == nullptr) {
            for (int j = 0; j < VELNOR_sk_count(w); j++) {
                IPAddressFamily *fc = family_at(w, j);
                if (!family_well_formed(fc)) return 0;
                if (!choice_inherits(fc)) {
                    if (!report(ctx, x, i, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
                    break;
                }
            }
            continue;
        }
        for (int j = 0; j < VELNOR_sk_count(w); j++) {
            IPAddressFamily *fc = family_at(w, j);
            IPAddressFamily *fp = fc != nullptr && fc->addressFamily != nullptr ? find_family(blocks, fc) : nullptr;
            if (fp == nullptr) {
                // The issuer does not list this family at all. Explicit addresses are then not
                // nested, which is reported once before the walk moves to the next certificate; an
                // inheriting family waits for an issuer further up.
                if (fc != nullptr && fc->ipAddressChoice != nullptr &&
                    fc->ipAddressChoice->type == IPAddressChoice_addressesOrRanges) {
                    if (!report(ctx, x, i, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
                    break;
                }
                if (fc == nullptr || !choice_inherits(fc)) return 0;
                continue;
            }
            if (!family_well_formed(fc) || !family_well_formed(fp)) return 0;
            if (fp->ipAddressChoice == nullptr) return 0;
            if (fp->ipAddressChoice->type == IPAddressChoice_addressesOrRanges) {
                if (choice_inherits(fc) ||
                    addr_contains(fp->ipAddressChoice->u.addressesOrRanges, fc->ipAddressChoice->u.addressesOrRanges,
                                  length_from_afi(X509v3_addr_get_afi(fc)))) {
                    // The issuer's set now stands in for the holder's and must in turn fit into
                    // the next one up. The pointer is borrowed from the certificate's cache, and
                    // the chain keeps it alive during the walk.
                    VELNOR_sk_set(w, j, fp);
                } else if (!report(ctx, x, i, X509_V_ERR_UNNESTED_RESOURCE)) {
                    return 0;
                }
            }
        }
    }

    // The trust anchor may not inherit what the chain below it holds.
    x = chain_cert(chain, count - 1);
    // The last certificate has no issuer here to inherit from. Only families that are also in the
    // working list count, so an inherit for a family that the first blocks never named is not
    // reported.
    if (IPAddrBlocks *blocks = cached_blocks(x)) {
        for (int j = 0; j < VELNOR_sk_count(blocks); j++) {
            IPAddressFamily *fp = family_at(blocks, j);
            if (!family_well_formed(fp)) return 0;
            if (choice_inherits(fp) && find_family(w, fp) != nullptr &&
                !report(ctx, x, count - 1, X509_V_ERR_UNNESTED_RESOURCE))
                return 0;
        }
    }
    return 1;
}

// ---- Printing ----------------------------------------------------------------------

bool print_addr(BIO *out, unsigned afi, const ASN1_BIT_STRING *bs, unsigned char fill) {
    unsigned char addr[kMaxAddrLen];
    switch (afi) {
    case IANA_AFI_IPV4:
        if (!addr_expand(addr, bs, 4, fill)) return false;
        BIO_printf(out, "%d.%d.%d.%d", addr[0], addr[1], addr[2], addr[3]);
        return true;
    case IANA_AFI_IPV6: {
        if (!addr_expand(addr, bs, 16, fill)) return false;
        // Only trailing zero groups collapse into "::".
        int k = 16;
        while (k > 1 && addr[k - 1] == 0x00 && addr[k - 2] == 0x00) k -= 2;
        // 2001:db8:: leaves k = 4: the loop writes "2001:" and "db8:", and one more colon
        // completes "2001:db8::". An all-zero address leaves k = 0, so the two writes after the
        // loop make "::". A full address ends with i = 16, and its last group gets no colon.
        int i = 0;
        for (; i < k; i += 2) BIO_printf(out, "%x%s", (addr[i] << 8) | addr[i + 1], i < 14 ? ":" : "");
        if (i < 16) BIO_puts(out, ":");
        if (i == 0) BIO_puts(out, ":");
        return true;
    }
    default:
        // The address length of an unknown family is not known, so the stored bytes are shown as
        // they are with the count of unused bits in brackets, for example 0a:a0[5].
        for (int i = 0; i < bs->length; i++) BIO_printf(out, "%s%02x", i > 0 ? ":" : "", bs->data[i]);
        BIO_printf(out, "[%d]", unused_bits(bs));
        return true;
    }
}

bool print_list(BIO *out, const IPAddressOrRanges *aors, int indent, unsigned afi) {
    for (int i = 0; i < VELNOR_sk_count(aors); i++) {
        const IPAddressOrRange *aor = aor_at(aors, i);
        BIO_printf(out, "%*s", indent, "");
        switch (aor->type) {
        case IPAddressOrRange_addressPrefix:
            if (!print_addr(out, afi, aor->u.addressPrefix, 0x00)) return false;
            BIO_printf(out, "/%d\n", prefix_length(aor->u.addressPrefix));
            break;
        case IPAddressOrRange_addressRange:
            if (!print_addr(out, afi, aor->u.addressRange->min, 0x00)) return false;
            BIO_puts(out, "-");
            if (!print_addr(out, afi, aor->u.addressRange->max, 0xFF)) return false;
            BIO_puts(out, "\n");
            break;
        default: break;
        }
    }
    return true;
}

// The leading space lets the name follow the family directly, as in "IPv4 (Unicast)". A null
// result makes the caller print the number instead.
const char *safi_name(unsigned safi) {
    switch (safi) {
    case 1: return " (Unicast)";
    case 2: return " (Multicast)";
    case 3: return " (Unicast/Multicast)";
    case 4: return " (MPLS)";
    case 64: return " (Tunnel)";
    case 65: return " (VPLS)";
    case 66: return " (BGP MDT)";
    case 128: return " (MPLS-labeled VPN)";
    default: return nullptr;
    }
}

// ---- Configuration -----------------------------------------------------------------

// The unsigned number at text in automatic base (strtoul's rules),
// refused on overflow; the end of the digits in *end.
bool read_unsigned(const char *text, int base, unsigned long long *value, char **end) {
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for a failure of this call.
    errno = 0;
    *value = std::strtoull(text, end, base);
    return errno != ERANGE;
}

}  // namespace

extern "C" {

unsigned int X509v3_addr_get_afi(const IPAddressFamily *f) {
    // The result 0 marks a family without a readable AFI. length_from_afi turns it into length 0,
    // so such a family is treated like an unknown one.
    if (f == nullptr || f->addressFamily == nullptr || f->addressFamily->data == nullptr ||
        f->addressFamily->length < 2)
        return 0;
    return (static_cast<unsigned>(f->addressFamily->data[0]) << 8) | f->addressFamily->data[1];
}

int X509v3_addr_add_inherit(IPAddrBlocks *addr, const unsigned int afi, const unsigned int *safi) {
    IPAddressFamily *f = make_family(addr, afi, safi);
    if (f == nullptr || f->ipAddressChoice == nullptr) return 0;
    IPAddressChoice *c = f->ipAddressChoice;
    // A family that already has a list cannot be switched to inherit, whereas asking for inherit
    // twice succeeds and changes nothing.
    if (c->type == IPAddressChoice_addressesOrRanges && c->u.addressesOrRanges != nullptr) return 0;
    if (c->type == IPAddressChoice_inherit && c->u.inherit != nullptr) return 1;
    if (c->u.inherit == nullptr) {
        c->u.inherit = ASN1_NULL_new();
        if (c->u.inherit == nullptr) return 0;
    }
    c->type = IPAddressChoice_inherit;
    return 1;
}

int X509v3_addr_add_prefix(IPAddrBlocks *addr, const unsigned int afi, const unsigned int *safi, unsigned char *a,
                           const int prefixlen) {
    IPAddressOrRanges *aors = make_prefix_or_range(addr, afi, safi);
    if (aors == nullptr) return 0;
    // make_prefix checks the length against the family's address size, so an unknown AFI, with
    // size 0, allows only a prefix length of 0. The array a must hold the bytes that the prefix
    // covers.
    IPAddressOrRange *aor = make_prefix(a, prefixlen, length_from_afi(afi));
    if (aor == nullptr) return 0;
    // The list owns the entry only after the append has worked, so until then it must be freed
    // here.
    if (!VELNOR_sk_append(aors, aor)) {
        IPAddressOrRange_free(aor);
        return 0;
    }
    return 1;
}

int X509v3_addr_add_range(IPAddrBlocks *addr, const unsigned int afi, const unsigned int *safi, unsigned char *min,
                          unsigned char *max) {
    IPAddressOrRanges *aors = make_prefix_or_range(addr, afi, safi);
    if (aors == nullptr) return 0;
    const int length = length_from_afi(afi);
    // Both arrays must hold a full address of the family, 4 or 16 bytes. Equal bounds are
    // accepted, and make_range turns them into a prefix of full length.
    if (std::memcmp(min, max, static_cast<size_t>(length)) > 0) return 0;
    IPAddressOrRange *aor = make_range(min, max, length);
    if (aor == nullptr) return 0;
    if (!VELNOR_sk_append(aors, aor)) {
        IPAddressOrRange_free(aor);
        return 0;
    }
    return 1;
}

int X509v3_addr_get_range(IPAddressOrRange *aor, const unsigned int afi, unsigned char *min, unsigned char *max,
                          const int length) {
    const int afi_length = length_from_afi(afi);
    // length is the room in each of the caller's buffers and may exceed the address size; the
    // return value tells how many bytes were written. After a 0 the buffers may be partly filled
    // and should not be used.
    if (aor == nullptr || min == nullptr || max == nullptr || afi_length == 0 || length < afi_length ||
        (aor->type != IPAddressOrRange_addressPrefix && aor->type != IPAddressOrRange_addressRange) ||
        !extract_min_max(aor, min, max, afi_length))
        return 0;
    return afi_length;
}

int X509v3_addr_inherits(IPAddrBlocks *addr) {
    for (int i = 0; i < VELNOR_sk_count(addr); i++) {
        const IPAddressFamily *f = family_at(addr, i);
        if (f != nullptr && choice_inherits(f)) return 1;
    }
    return 0;
}

int X509v3_addr_is_canonical(IPAddrBlocks *addr) {
    // Absent blocks count as canonical, which path validation relies on for certificates without
    // the extension.
    if (addr == nullptr) return 1;
    const int count = VELNOR_sk_count(addr);
    for (int i = 0; i < count - 1; i++) {
        const IPAddressFamily *a = family_at(addr, i), *b = family_at(addr, i + 1);
        // The order must be strict, so >= 0 also refuses the same family listed twice.
        if (!family_well_formed(a) || !family_well_formed(b) || family_cmp(a, b) >= 0) return 0;
    }
    for (int i = 0; i < count; i++) {
        const IPAddressFamily *f = family_at(addr, i);
        if (f == nullptr || f->ipAddressChoice == nullptr) return 0;
        const int type = f->ipAddressChoice->type;
        if (type == IPAddressChoice_inherit) continue;
        // This also refuses a family whose choice was never made, as its type is neither of the
        // two.
        if (type != IPAddressChoice_addressesOrRanges || !family_well_formed(f)) return 0;
        if (!list_is_canonical(f->ipAddressChoice->u.addressesOrRanges, length_from_afi(X509v3_addr_get_afi(f))))
            return 0;
    }
    return 1;
}

int X509v3_addr_canonize(IPAddrBlocks *addr) {
    if (addr == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT, 0);
    for (int i = 0; i < VELNOR_sk_count(addr); i++) {
        IPAddressFamily *f = family_at(addr, i);
        // The octets are checked before they are used, both for the address length here and for
        // the family sort below.
        if (!family_well_formed(f)) return 0;
        if (f->ipAddressChoice != nullptr && f->ipAddressChoice->type == IPAddressChoice_addressesOrRanges &&
            !list_canonize(f->ipAddressChoice->u.addressesOrRanges, length_from_afi(X509v3_addr_get_afi(f))))
            return 0;
    }
    // The entries are put in order first and the families after that. The final test gives the
    // answer, because two families with the same key are sorted next to each other but not merged,
    // and a family without a choice passes the loop above; both must still be refused.
    VELNOR_sk_set_compare(addr, family_compare);
    VELNOR_sk_qsort(addr);
    return X509v3_addr_is_canonical(addr);
}

int X509v3_addr_subset(IPAddrBlocks *a, IPAddrBlocks *b) {
    if (a == nullptr || a == b) return 1;
    // Inherited addresses are known only through a chain, so with an inheriting family on either
    // side the question has no answer here and the result is 0.
    if (b == nullptr || X509v3_addr_inherits(a) || X509v3_addr_inherits(b)) return 0;
    // This reorders the caller's b in place, so b must not be in use elsewhere during the call; a
    // is only read.
    VELNOR_sk_set_compare(b, family_compare);
    VELNOR_sk_qsort(b);
    for (int i = 0; i < VELNOR_sk_count(a); i++) {
        IPAddressFamily *fa = family_at(a, i);
        if (!family_well_formed(fa)) return 0;
        // Each family of a must be found in b with the same AFI and SAFI, while extra families in
        // b do not matter. addr_contains walks both lists in order, so a and b should be canonical
        // beforehand.
        IPAddressFamily *fb = find_family(b, fa);
        if (fb == nullptr || !family_well_formed(fb) || fa->ipAddressChoice == nullptr ||
            fb->ipAddressChoice == nullptr)
            return 0;
        if (!addr_contains(fb->ipAddressChoice->u.addressesOrRanges, fa->ipAddressChoice->u.addressesOrRanges,
                           length_from_afi(X509v3_addr_get_afi(fb))))
            return 0;
    }
    return 1;
}

int X509v3_addr_validate_path(X509_STORE_CTX *ctx) {
    if (ctx->chain == nullptr || VELNOR_sk_count(ctx->chain) <= 0 || ctx->verify_cb == nullptr) {
        ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    // The null ext makes the walk start from the blocks of the chain's first certificate.
    return addr_validate_path_internal(ctx, ctx->chain, nullptr);
}

int X509v3_addr_validate_resource_set(VELNOR_SK *chain, IPAddrBlocks *ext, int allow_inheritance) {
    if (ext == nullptr) return 1;
    if (chain == nullptr || VELNOR_sk_count(chain) <= 0) return 0;
    // When inheritance is allowed, an inheriting family of ext takes over the first explicit list
    // that the walk finds above it.
    if (!allow_inheritance && X509v3_addr_inherits(ext)) return 0;
    // Without a context there is no callback to wave a problem through, so the first one ends the
    // walk with 0.
    return addr_validate_path_internal(nullptr, chain, ext);
}

int i2r_IPAddrBlocks(const X509V3_EXT_METHOD *, IPAddrBlocks *addr, BIO *out, int indent) {
    for (int i = 0; i < VELNOR_sk_count(addr); i++) {
        const IPAddressFamily *f = family_at(addr, i);
        if (f == nullptr || f->addressFamily == nullptr) return 0;
        const unsigned afi = X509v3_addr_get_afi(f);
        switch (afi) {
        case IANA_AFI_IPV4: BIO_printf(out, "%*sIPv4", indent, ""); break;
        case IANA_AFI_IPV6: BIO_printf(out, "%*sIPv6", indent, ""); break;
        default: BIO_printf(out, "%*sUnknown AFI %u", indent, "", afi); break;
        }
        // A third octet is the SAFI. Families that differ only in it are printed under separate
        // headings.
        if (f->addressFamily->length > 2) {
            const unsigned safi = f->addressFamily->data[2];
            if (const char *name = safi_name(safi))
                BIO_puts(out, name);
            else
                BIO_printf(out, " (Unknown SAFI %u)", safi);
        }
        if (f->ipAddressChoice == nullptr) continue;
        switch (f->ipAddressChoice->type) {
        case IPAddressChoice_inherit: BIO_puts(out, ": inherit\n"); break;
        case IPAddressChoice_addressesOrRanges:
            BIO_puts(out, ":\n");
            if (!print_list(out, f->ipAddressChoice->u.addressesOrRanges, indent + 2, afi)) return 0;
            break;
        default: break;
        }
    }
    return 1;
}

IPAddrBlocks *v2i_IPAddrBlocks(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    vnr::handle<IPAddrBlocks, free_blocks> addr(VELNOR_sk_create(family_compare));
    if (!addr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    constexpr const char *kV4Chars = "0123456789.";
    // The dot belongs to the IPv6 set as well, for addresses that end in dotted IPv4 form such as
    // ::ffff:10.0.0.1.
    constexpr const char *kV6Chars = "0123456789.:abcdefABCDEF";
    for (int i = 0; i < VELNOR_sk_count(values); i++) {
        const CONF_VALUE *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        // The "<NULL>" texts are for error messages only; the parsing below tests val->name and
        // val->value themselves.
        const char *name = val->name != nullptr ? val->name : "<NULL>";
        const char *value = val->value != nullptr ? val->value : "<NULL>";
        unsigned afi;
        bool has_safi;
        if (val->name != nullptr && !vnr_v3_name_cmp(val->name, "IPv4")) {
            afi = IANA_AFI_IPV4, has_safi = false;
        } else if (val->name != nullptr && !vnr_v3_name_cmp(val->name, "IPv6")) {
            afi = IANA_AFI_IPV6, has_safi = false;
        } else if (val->name != nullptr && !vnr_v3_name_cmp(val->name, "IPv4-SAFI")) {
            afi = IANA_AFI_IPV4, has_safi = true;
        } else if (val->name != nullptr && !vnr_v3_name_cmp(val->name, "IPv6-SAFI")) {
            afi = IANA_AFI_IPV6, has_safi = true;
        } else {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "%s", name);
            return nullptr;
        }
        const int length = length_from_afi(afi);
        const char *addr_chars = afi == IANA_AFI_IPV4 ? kV4Chars : kV6Chars;
        unsigned safi = 0;
        const char *text = val->value;
        if (has_safi) {
            if (val->value == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE, nullptr);
            char *end = nullptr;
            unsigned long long s = 0;
            // Base 0 reads "128", "0x80" and "0200" as the same SAFI.
            const bool ok = read_unsigned(val->value, 0, &s, &end);
            while (*end == ' ' || *end == '\t') end++;
            // The range is tested on the wide value, before the cast narrows it. The end++ inside
            // the test steps over the colon, so the address text starts right after it.
            if (!ok || s > 0xFF || *end++ != ':') {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_SAFI, "name=%s, value=%s", name, value);
                return nullptr;
            }
            safi = static_cast<unsigned>(s);
            while (*end == ' ' || *end == '\t') end++;
            text = end;
        }
        if (text == nullptr) return nullptr;
        // Parsing cuts the text with a terminator, so it works on a copy and the configuration's
        // own string stays whole.
        vnr::handle<char, free_text> s(VNR_strdup(text));
        if (!s) return nullptr;
        // A null pointer means a family without a SAFI octet, which is a different family from one
        // with SAFI 0.
        const unsigned *safi_p = has_safi ? &safi : nullptr;

        if (std::strcmp(s.get(), "inherit") == 0) {
            if (!X509v3_addr_add_inherit(addr.get(), afi, safi_p)) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_INHERITANCE, "name=%s, value=%s", name, value);
                return nullptr;
            }
            continue;
        }

        unsigned char min[kMaxAddrLen], max[kMaxAddrLen];
        size_t i1 = std::strspn(s.get(), addr_chars);
        size_t i2 = i1 + std::strspn(s.get() + i1, " \t");
        const char delim = s.get()[i2++];
        s.get()[i1] = '\0';
        // The length of the parsed address must match the family, so a dotted IPv4 address under
        // the name IPv6 is refused.
        if (vnr_a2i_ipadd(min, s.get()) != length) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_IPADDRESS, "name=%s, value=%s", name, value);
            return nullptr;
        }
        switch (delim) {
        case '/': {
            // The prefix length is checked whole before any narrowing, so
            // no wrapped value passes as a short prefix.
            const char *p = s.get() + i2;
            char *end = nullptr;
            unsigned long long plen = 0;
            const bool ok = read_unsigned(p, 10, &plen, &end);
            if (!ok || end == p || *end != '\0' || plen > static_cast<unsigned long long>(8 * length)) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "name=%s, value=%s", name, value);
                return nullptr;
            }
            if (!X509v3_addr_add_prefix(addr.get(), afi, safi_p, min, static_cast<int>(plen)))
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
            break;
        }
        case '-': {
            // i1 and i2 now enclose the second address. It must not be empty and must reach the
            // end of the text, so nothing may follow it, not even blanks.
            i1 = i2 + std::strspn(s.get() + i2, " \t");
            i2 = i1 + std::strspn(s.get() + i1, addr_chars);
            if (i1 == i2 || s.get()[i2] != '\0') {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "name=%s, value=%s", name, value);
                return nullptr;
            }
            if (vnr_a2i_ipadd(max, s.get() + i1) != length) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_IPADDRESS, "name=%s, value=%s", name, value);
                return nullptr;
            }
            // X509v3_addr_add_range makes this comparison too; doing it here gives an error entry
            // that names the value.
            if (std::memcmp(min, max, static_cast<size_t>(length)) > 0) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "name=%s, value=%s", name, value);
                return nullptr;
            }
            if (!X509v3_addr_add_range(addr.get(), afi, safi_p, min, max))
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
            break;
        }
        // A lone address is a block of one address, with prefix length 32 or 128.
        case '\0':
            if (!X509v3_addr_add_prefix(addr.get(), afi, safi_p, min, length * 8))
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
            break;
        default:
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "name=%s, value=%s", name, value);
            return nullptr;
        }
    }
    // Entries were added in the order of the text and are sorted and merged only now, so that
    // order does not matter. Overlapping entries make the whole conversion fail.
    if (!X509v3_addr_canonize(addr.get())) return nullptr;
    return addr.release();
}

}  // extern "C"

// Blocks are built from configuration text by v2i and printed by i2r, which writes straight to the
// BIO and not through name/value pairs.
const X509V3_EXT_METHOD vnr_v3_addr =
    vnr::v3_row(290, 0, IPAddrBlocks_item,
                {.v2i = vnr::v3_v2i<v2i_IPAddrBlocks>, .i2r = vnr::v3_i2r<i2r_IPAddrBlocks>});

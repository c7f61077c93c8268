// RFC 3779 IP address blocks: the Appendix B examples decoded, tested,
// printed, encoded again and read from configuration; the encodings the
// builders choose (prefix or range, with their unused bits); canonization
// and the canonical-form test; the configuration reader's refusals; the
// printer's forms; subset; path validation over chains made here, by hand
// and through X509_verify_cert; and canonization against Python's ipaddress
// on random sets.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_store.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "bio_helpers.h"
#include "chain_fixture.h"
#include "check_fixture.h"
#include "rfc3779_helpers.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;
using vnrtest::check::Context;
using vnrtest::check::reports;
using vnrtest::rfc3779::pairs;

// Matches the void pointer signature that the stack's destroy call wants for its elements; the
// cast puts back the real type.
void free_family(void *f) { IPAddressFamily_free(static_cast<IPAddressFamily *>(f)); }
struct BlocksFree {
    // Destroys the families together with the stack that holds them. A unique_ptr does not call
    // its deleter on null, so a failed decode or a refused configuration needs no special
    // handling.
    void operator()(IPAddrBlocks *b) const { VELNOR_sk_destroy_all(b, free_family); }
};
using blocks_ptr = std::unique_ptr<IPAddrBlocks, BlocksFree>;

// A path that cannot be opened gives an empty vector rather than an error, so the caller has to
// check for emptiness before using the bytes.
bytes file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

// Passes the address of a local pointer, so the vector's own data pointer is never touched. Input
// that does not decode gives an empty pointer, which callers must test before use; decoding
// succeeds for non-canonical blocks too, and the canonical-form tests depend on that.
blocks_ptr decode(const bytes &der) {
    const unsigned char *p = der.data();
    return blocks_ptr(
        reinterpret_cast<IPAddrBlocks *>(ASN1_item_decode(nullptr, &p, long(der.size()), IPAddrBlocks_it())));
}

bytes encode(IPAddrBlocks *b) { return vnrtest::rfc3779::der_of(b, IPAddrBlocks_it()); }

// The text is returned whatever the printer's own result was; that result reaches the caller only
// through ret. Text is drained before the BIO holding it is freed.
std::string print(IPAddrBlocks *b, int indent = 0, int *ret = nullptr) {
    BIO *out = BIO_new(BIO_mem_method());
    const int r = i2r_IPAddrBlocks(nullptr, b, out, indent);
    if (ret != nullptr) *ret = r;
    std::string s = vnrtest::drain(out);
    BIO_free(out);
    return s;
}

// The configuration reader over (name, value) pairs taken as they are.
blocks_ptr read_conf(const pairs &values) {
    // A refusal comes back as an empty pointer with its reason on the error queue. Blocks that are
    // accepted have already been canonized, so non-canonical input for a test has to come from DER
    // or from the builders instead.
    return blocks_ptr(vnrtest::rfc3779::read_pairs<IPAddrBlocks>(v2i_IPAddrBlocks, values));
}

// Packs the library number with the reason, so that a comparison with a queue code checks both.
uint32_t x509v3(int reason) { return vnr_err_pack(ERR_LIB_X509V3, reason); }

class AddrTest : public vnrtest::QueueClearedTest {};

// ---- The Appendix B examples -------------------------------------------------------

// The blocks expected.json gives for each example, in the printed form, and
// the configuration that makes them.
struct Example {
    const char *file;
    const char *printed;
    // Listed in canonical order; the test also feeds it backwards.
    pairs conf;
};

const Example kExamples[] = {
    {"appendix-B-1.der",
     "IPv4 (Unicast):\n  10.0.32.0/20\n  10.0.64.0/24\n  10.1.0.0/16\n  10.2.48.0-10.2.64.255\n  10.3.0.0/16\n"
     "IPv6: inherit\n",
     {{"IPv4-SAFI", "1:10.0.32.0/20"},
      {"IPv4-SAFI", "1:10.0.64.0/24"},
      {"IPv4-SAFI", "1:10.1.0.0/16"},
      {"IPv4-SAFI", "1:10.2.48.0-10.2.64.255"},
      {"IPv4-SAFI", "1:10.3.0.0/16"},
      {"IPv6", "inherit"}}},
    {"appendix-B-2-erratum-6792.der",
     "IPv4 (Unicast):\n  10.0.0.0/8\n  172.16.0.0/12\nIPv4 (Multicast): inherit\nIPv6:\n  2001:0:2::/48\n",
     {{"IPv4-SAFI", "1:10.0.0.0/8"},
      {"IPv4-SAFI", "1:172.16.0.0/12"},
      {"IPv4-SAFI", "2:inherit"},
      {"IPv6", "2001:0:2::/48"}}},
};

// Holds three paths to the same answer: DER to blocks to text, DER to blocks and back to DER, and
// configuration to DER. A change that breaks one direction only still shows up here.
TEST_F(AddrTest, AppendixExamplesDecodePrintEncodeAndComeFromConfiguration) {
    for (const Example &e : kExamples) {
        SCOPED_TRACE(e.file);
        const bytes der = file_bytes(std::string(VNR_RFC3779_VECTORS) + "/" + e.file);
        // Stops on an unreadable vector file here, where the cause is plain, and not later as a
        // decoding failure.
        ASSERT_FALSE(der.empty());
        blocks_ptr b = decode(der);
        ASSERT_TRUE(b);
        EXPECT_EQ(1, X509v3_addr_is_canonical(b.get()));
        EXPECT_EQ(e.printed, print(b.get()));
        EXPECT_EQ(der, encode(b.get()));
        // The configuration, given in another order, canonizes to the same
        // bytes.
        pairs reversed(e.conf.rbegin(), e.conf.rend());
        for (const pairs &conf : {e.conf, reversed}) {
            blocks_ptr c = read_conf(conf);
            ASSERT_TRUE(c);
            EXPECT_EQ(der, encode(c.get()));
        }
    }
}

// ---- Builders ---------------------------------------------------------------------

std::string hex(const ASN1_BIT_STRING *bs) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < bs->length; i++) s += {d[bs->data[i] >> 4], d[bs->data[i] & 15]};
    return s + "/" + std::to_string(bs->flags & 7);
}

// The stored form of a range: "P <bytes>/<unused>" for a prefix, "R <min>
// <max>" for a range.
std::string stored(const IPAddressOrRange *aor) {
    // The type field says which member of the union is live, so it has to be tested before either
    // one is read.
    if (aor->type == IPAddressOrRange_addressPrefix) return "P " + hex(aor->u.addressPrefix);
    return "R " + hex(aor->u.addressRange->min) + " " + hex(aor->u.addressRange->max);
}

TEST_F(AddrTest, RangesAreStoredAsPrefixesWhereOneFitsWithTheirUnusedBits) {
    struct Row {
        bytes lo, hi;
        const char *want;
    } rows[] = {
        {{10, 0, 0, 0}, {10, 0, 0, 255}, "P 0a0000/0"},
        {{10, 0, 0, 0}, {10, 0, 1, 255}, "P 0a0000/1"},
        {{10, 0, 0, 1}, {10, 0, 1, 255}, "R 0a000001/0 0a0001/1"},
        {{10, 0, 0, 0}, {10, 0, 0, 254}, "R 0a/1 0a0000fe/0"},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, "P /0"},
        {{10, 0, 0, 7}, {10, 0, 0, 7}, "P 0a000007/0"},
        {{10, 0, 0, 8}, {10, 0, 0, 15}, "P 0a000008/3"},
        {{10, 0, 0, 8}, {10, 0, 0, 16}, "R 0a000008/3 0a000010/0"},
    };
    for (const Row &r : rows) {
        // A fresh stack for each row, so that entry 0 of family 0 is the range just added.
        IPAddrBlocks *b = VELNOR_sk_create_empty();
        // The null SAFI pointer selects the IPv4 family that has no SAFI, which is distinct from
        // the one with SAFI 1.
        ASSERT_EQ(1, X509v3_addr_add_range(b, IANA_AFI_IPV4, nullptr, const_cast<unsigned char *>(r.lo.data()),
                                           const_cast<unsigned char *>(r.hi.data())));
        auto *f = static_cast<IPAddressFamily *>(VELNOR_sk_get(b, 0));
        const auto *aor = static_cast<IPAddressOrRange *>(VELNOR_sk_get(f->ipAddressChoice->u.addressesOrRanges, 0));
        EXPECT_EQ(r.want, stored(aor));
        // The entry expands back to what was given.
        unsigned char lo[16], hi[16];
        // The result is the address length, 4 for IPv4, and 16 is the size of the buffers. Bits
        // dropped from storage come back as zeros in the low end and ones in the high end, so
        // "0a0001/1" expands to 10.0.1.255.
        EXPECT_EQ(4, X509v3_addr_get_range(const_cast<IPAddressOrRange *>(aor), IANA_AFI_IPV4, lo, hi, 16));
        EXPECT_EQ(r.lo, bytes(lo, lo + 4));
        EXPECT_EQ(r.hi, bytes(hi, hi + 4));
        // This stack is a raw pointer and has no owner to release it, unlike the blocks_ptr used
        // below.
        VELNOR_sk_destroy_all(b, free_family);
    }
    // A prefix keeps its trailing zero bytes and clears the bits past its
    // length; lengths outside 0..32 and an inverted range are refused.
    blocks_ptr b(VELNOR_sk_create_empty());
    unsigned char a[4] = {10, 0xFF, 0, 0};
    ASSERT_EQ(1, X509v3_addr_add_prefix(b.get(), IANA_AFI_IPV4, nullptr, a, 12));
    ASSERT_EQ(1, X509v3_addr_add_prefix(b.get(), IANA_AFI_IPV4, nullptr, a, 24));
    auto *list = static_cast<IPAddressFamily *>(VELNOR_sk_get(b.get(), 0))->ipAddressChoice->u.addressesOrRanges;
    EXPECT_EQ("P 0af0/4", stored(static_cast<IPAddressOrRange *>(VELNOR_sk_get(list, 0))));
    EXPECT_EQ("P 0aff00/0", stored(static_cast<IPAddressOrRange *>(VELNOR_sk_get(list, 1))));
    EXPECT_EQ(0, X509v3_addr_add_prefix(b.get(), IANA_AFI_IPV4, nullptr, a, 33));
    EXPECT_EQ(0, X509v3_addr_add_prefix(b.get(), IANA_AFI_IPV4, nullptr, a, -1));
    unsigned char lo[4] = {10, 0, 0, 5}, hi[4] = {10, 0, 0, 1};
    EXPECT_EQ(0, X509v3_addr_add_range(b.get(), IANA_AFI_IPV4, nullptr, lo, hi));
}

// Inheritance is decided per family, and a family is the AFI together with its optional SAFI. IPv4
// without a SAFI can therefore inherit while IPv4 with SAFI 1 lists addresses, but neither can do
// both.
TEST_F(AddrTest, InheritAndAddressesExcludeEachOther) {
    unsigned char a[4] = {10, 0, 0, 0};
    const unsigned safi = 1;
    blocks_ptr b(VELNOR_sk_create_empty());
    EXPECT_EQ(1, X509v3_addr_add_inherit(b.get(), IANA_AFI_IPV4, nullptr));
    EXPECT_EQ(1, X509v3_addr_add_inherit(b.get(), IANA_AFI_IPV4, nullptr));  // again: unchanged
    EXPECT_EQ(0, X509v3_addr_add_prefix(b.get(), IANA_AFI_IPV4, nullptr, a, 8));
    // Another SAFI is another family.
    EXPECT_EQ(1, X509v3_addr_add_prefix(b.get(), IANA_AFI_IPV4, &safi, a, 8));
    EXPECT_EQ(0, X509v3_addr_add_inherit(b.get(), IANA_AFI_IPV4, &safi));
    // Two families and no more: repeating the inherit call added nothing, and neither did the
    // refused calls.
    EXPECT_EQ(2, VELNOR_sk_count(b.get()));
    // One inheriting family is enough for a 1, although the other one lists addresses.
    EXPECT_EQ(1, X509v3_addr_inherits(b.get()));
    EXPECT_EQ(0, X509v3_addr_inherits(nullptr));
    // The second family carries a SAFI as well, which must not leak into the AFI that is read
    // back.
    EXPECT_EQ(IANA_AFI_IPV4, X509v3_addr_get_afi(static_cast<IPAddressFamily *>(VELNOR_sk_get(b.get(), 1))));
    EXPECT_EQ(0u, X509v3_addr_get_afi(nullptr));
}

// ---- Canonical form ----------------------------------------------------------------

TEST_F(AddrTest, CanonizeMergesAdjacentAndRefusesOverlaps) {
    struct Row {
        pairs conf;
        const char *printed;  // null: canonization fails
    } rows[] = {
        {{{"IPv4", "10.0.0.0/24"}, {"IPv4", "10.0.1.0/24"}}, "IPv4:\n  10.0.0.0/23\n"},
        {{{"IPv4", "10.0.1.0/24"}, {"IPv4", "10.0.0.0/24"}, {"IPv4", "10.0.2.0/23"}}, "IPv4:\n  10.0.0.0/22\n"},
        {{{"IPv4", "10.0.0.0/24"}, {"IPv4", "10.0.0.0/25"}}, nullptr},
        {{{"IPv4", "10.0.0.0/24"}, {"IPv4", "10.0.0.0/24"}}, nullptr},
        {{{"IPv4", "10.0.0.0-10.0.0.10"}, {"IPv4", "10.0.0.5-10.0.0.20"}}, nullptr},
        {{{"IPv4", "10.0.0.1-10.0.0.9"}, {"IPv4", "10.0.0.10-10.0.0.20"}}, "IPv4:\n  10.0.0.1-10.0.0.20\n"},
        {{{"IPv4", "10.0.0.1"}, {"IPv4", "10.0.0.2"}, {"IPv4", "10.0.0.3"}}, "IPv4:\n  10.0.0.1-10.0.0.3\n"},
        {{{"IPv6", "2001:db8::/33"}, {"IPv4", "10.0.0.0/8"}, {"IPv6", "2001:db8:8000::/33"}},
         "IPv4:\n  10.0.0.0/8\nIPv6:\n  2001:db8::/32\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.conf[0].second);
        blocks_ptr b = read_conf(r.conf);
        if (r.printed == nullptr) {
            // Canonization fails inside the configuration reader, so the refusal is seen as an
            // empty pointer.
            EXPECT_FALSE(b);
            continue;
        }
        ASSERT_TRUE(b);
        EXPECT_EQ(r.printed, print(b.get()));
        EXPECT_EQ(1, X509v3_addr_is_canonical(b.get()));
    }
    // Null is an error when canonizing, whereas the canonical-form test accepts it; both results
    // are pinned in this file.
    EXPECT_EQ(0, X509v3_addr_canonize(nullptr));
    EXPECT_EQ(x509v3(X509V3_R_INVALID_NULL_ARGUMENT), ERR_peek_newest_code());
}

// The rows are decoded and not read from configuration, because the configuration reader would
// sort and merge them first, or refuse them. The canonical-form test reports on blocks as they
// stand.
TEST_F(AddrTest, CanonicalFormTestOnDecodedBlocks) {
    // IPAddrBlocks DER; fam(...) is one IPAddressFamily.
    struct Row {
        const char *what;
        bytes der;
        int want;
    } rows[] = {
        {"no families", {0x30, 0x00}, 1},
        {"empty list", {0x30, 0x08, 0x30, 0x06, 0x04, 0x02, 0x00, 0x01, 0x30, 0x00}, 0},
        {"10/8", {0x30, 0x0c, 0x30, 0x0a, 0x04, 0x02, 0x00, 0x01, 0x30, 0x04, 0x03, 0x02, 0x00, 0x0a}, 1},
        // The same prefix twice, and two prefixes out of order.
        {"duplicate",
         {0x30, 0x10, 0x30, 0x0e, 0x04, 0x02, 0x00, 0x01, 0x30, 0x08, 0x03, 0x02, 0x00, 0x0a, 0x03, 0x02, 0x00, 0x0a},
         0},
        {"unsorted",
         {0x30, 0x10, 0x30, 0x0e, 0x04, 0x02, 0x00, 0x01, 0x30, 0x08, 0x03, 0x02, 0x00, 0x0b, 0x03, 0x02, 0x00, 0x0a},
         0},
        // Two adjacent /8s, which canonical form merges.
        {"adjacent",
         {0x30, 0x10, 0x30, 0x0e, 0x04, 0x02, 0x00, 0x01, 0x30, 0x08, 0x03, 0x02, 0x00, 0x0a, 0x03, 0x02, 0x00, 0x0b},
         0},
        // A range that is the prefix 10.0.0.0/8.
        {"range as prefix",
         {0x30, 0x12, 0x30, 0x10, 0x04, 0x02, 0x00, 0x01, 0x30, 0x0a, 0x30, 0x08, 0x03, 0x02, 0x00, 0x0a, 0x03, 0x02,
          0x00, 0x0a},
         0},
        // A family of one octet, and IPv6 before IPv4.
        {"short family", {0x30, 0x0a, 0x30, 0x08, 0x04, 0x01, 0x01, 0x30, 0x03, 0x03, 0x01, 0x00}, 0},
        {"families unsorted",
         {0x30, 0x10, 0x30, 0x06, 0x04, 0x02, 0x00, 0x02, 0x05, 0x00, 0x30, 0x06, 0x04, 0x02, 0x00, 0x01, 0x05, 0x00},
         0},
        // A zero-length BIT STRING that claims 3 unused bits: there is no
        // byte to hold them, so it does not expand (it was cleared one byte
        // before the buffer).
        {"no bytes, 3 unused bits",
         {0x30, 0x0b, 0x30, 0x09, 0x04, 0x02, 0x00, 0x01, 0x30, 0x03, 0x03, 0x01, 0x03}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        blocks_ptr b = decode(r.der);
        if (!b) {
            // Every row here is meant to decode. A row that does not is recorded as a failure and
            // skipped so that the rest still run, and the queue is cleared so its errors do not
            // carry over to them.
            ADD_FAILURE() << "does not decode";
            ERR_clear_queue();
            continue;
        }
        EXPECT_EQ(r.want, X509v3_addr_is_canonical(b.get()));
    }
    // No blocks at all counts as canonical, just like a list without families.
    EXPECT_EQ(1, X509v3_addr_is_canonical(nullptr));
}

// Checks that each operation that must expand the address gives a failure result: reading the
// range, canonizing and printing.
TEST_F(AddrTest, ZeroLengthAddressWithUnusedBitsNeitherExpandsNorPrints) {
    const bytes der = {0x30, 0x0b, 0x30, 0x09, 0x04, 0x02, 0x00, 0x01, 0x30, 0x03, 0x03, 0x01, 0x03};
    blocks_ptr b = decode(der);
    ASSERT_TRUE(b);
    auto *f = static_cast<IPAddressFamily *>(VELNOR_sk_get(b.get(), 0));
    auto *aor = static_cast<IPAddressOrRange *>(VELNOR_sk_get(f->ipAddressChoice->u.addressesOrRanges, 0));
    unsigned char lo[16], hi[16];
    EXPECT_EQ(0, X509v3_addr_get_range(aor, IANA_AFI_IPV4, lo, hi, 16));
    EXPECT_EQ(0, X509v3_addr_canonize(b.get()));
    // Starts at -1 so that the 0 checked below can only have come from the printer.
    int ret = -1;
    print(b.get(), 0, &ret);
    EXPECT_EQ(0, ret);
}

// Covers code that reads the AFI from the family's octets when there are none to read. The printer
// then shows the family as AFI 0.
TEST_F(AddrTest, FamilyWithoutOctetsSortsAndPrints) {
    // An addressFamily of no octets beside IPv4, both holding 0/0: not
    // canonical, yet subset sorts it as its second argument and the
    // printer shows it, neither reading the missing octets.
    const bytes der = {0x30, 0x14, 0x30, 0x07, 0x04, 0x00, 0x30, 0x03, 0x03, 0x01, 0x00, 0x30,
                       0x09, 0x04, 0x02, 0x00, 0x01, 0x30, 0x03, 0x03, 0x01, 0x00};
    blocks_ptr b = decode(der);
    ASSERT_TRUE(b);
    EXPECT_EQ(0, X509v3_addr_is_canonical(b.get()));
    EXPECT_EQ("Unknown AFI 0:\n  [0]/0\nIPv4:\n  0.0.0.0/0\n", print(b.get()));
    blocks_ptr a = read_conf({{"IPv4", "10.0.0.0/8"}});
    EXPECT_EQ(1, X509v3_addr_subset(a.get(), b.get()));
    // The text from "IPv4" to the end holds nothing but the IPv4 family, which is true only if
    // that family comes last, after the one without octets.
    EXPECT_EQ("IPv4:\n  0.0.0.0/0\n", print(b.get()).substr(print(b.get()).find("IPv4")));
}

// ---- Configuration -----------------------------------------------------------------

TEST_F(AddrTest, ConfigurationRefusals) {
    // Text that is not an address gives INVALID_IPADDRESS; a bad length, an inverted range or
    // leftover characters after a good address give EXTENSION_VALUE_ERROR. The second oversized
    // length is 2^64 + 8, which would wrap to 8 in 64 bits as the first does in 32. In the last
    // two rows the order of the pairs decides the reason: inherit after addresses gives
    // INVALID_INHERITANCE, addresses after inherit the general X509V3 library code.
    struct Row {
        pairs conf;
        int reason;
    } rows[] = {
        {{{"IPv4", "10.0.0.0/33"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.0/"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.0/8x"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        // 2^32 + 8: no narrowing makes it /8, on any leg.
        {{{"IPv4", "10.0.0.0/4294967304"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.0/18446744073709551624"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.0/-24"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv6", "2001:db8::/129"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.5-10.0.0.1"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.5-"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.5-10.0.0.9x"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0.5+"}}, X509V3_R_EXTENSION_VALUE_ERROR},
        {{{"IPv4", "10.0.0"}}, X509V3_R_INVALID_IPADDRESS},
        {{{"IPv4", "2001:db8::"}}, X509V3_R_INVALID_IPADDRESS},
        {{{"IPv6", "10.0.0.1"}}, X509V3_R_INVALID_IPADDRESS},
        {{{"IPv5", "10.0.0.1"}}, X509V3_R_EXTENSION_NAME_ERROR},
        {{{"IPv4-SAFI", "256:10.0.0.0/8"}}, X509V3_R_INVALID_SAFI},
        {{{"IPv4-SAFI", "10.0.0.0/8"}}, X509V3_R_INVALID_SAFI},
        {{{"IPv4-SAFI", nullptr}}, X509V3_R_MISSING_VALUE},
        {{{"IPv4", "10.0.0.0/8"}, {"IPv4", "inherit"}}, X509V3_R_INVALID_INHERITANCE},
        {{{"IPv4", "inherit"}, {"IPv4", "10.0.0.0/8"}}, ERR_R_X509V3_LIB},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.conf.back().second ? r.conf.back().second : "(none)");
        // Without this the newest code could belong to an earlier row, and a refusal that queued
        // nothing would go unnoticed.
        ERR_clear_queue();
        EXPECT_FALSE(read_conf(r.conf));
        EXPECT_EQ(x509v3(r.reason), ERR_peek_newest_code());
    }
    // The pieces of the refused pair ride with the error.
    ERR_clear_queue();
    EXPECT_FALSE(read_conf({{"IPv4", "10.0.0.0/4294967304"}}));
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    // Peeking leaves the entry on the queue, so the text is compared before the queue is cleared.
    EXPECT_STREQ("name=IPv4, value=10.0.0.0/4294967304", data);
    ERR_clear_queue();
}

// Shows what the reader lets through and how the printer normalises it: blanks around the hyphen,
// blanks and a plus sign before the length, a suffix such as ".2" on the name, and SAFI numbers in
// C notation, where 0x40 is 64 and 010 is 8. A lone address becomes a /32 or a /128. In these rows
// "::" is printed only for zeros at the end of an address; zeros in the middle are written out.
TEST_F(AddrTest, ConfigurationFormsAndPrints) {
    struct Row {
        pairs conf;
        const char *printed;
    } rows[] = {
        {{{"IPv4", "10.0.0.0-10.0.0.255"}}, "IPv4:\n  10.0.0.0/24\n"},
        {{{"IPv4", "10.0.0.1 - 10.0.0.254"}}, "IPv4:\n  10.0.0.1-10.0.0.254\n"},
        {{{"IPv4", "10.0.0.1-10.0.1.255"}}, "IPv4:\n  10.0.0.1-10.0.1.255\n"},
        {{{"IPv4", "10.0.0.1"}}, "IPv4:\n  10.0.0.1/32\n"},
        {{{"IPv4", "10.0.0.0/ +8"}}, "IPv4:\n  10.0.0.0/8\n"},
        {{{"IPv4", "0.0.0.0/0"}}, "IPv4:\n  0.0.0.0/0\n"},
        {{{"IPv4.2", "10.0.0.0/8"}}, "IPv4:\n  10.0.0.0/8\n"},
        {{{"IPv4-SAFI", "1:10.0.0.0/8"}}, "IPv4 (Unicast):\n  10.0.0.0/8\n"},
        {{{"IPv4-SAFI", "0x40 :  10.0.0.0/8"}}, "IPv4 (Tunnel):\n  10.0.0.0/8\n"},
        {{{"IPv4-SAFI", "010:inherit"}}, "IPv4 (Unknown SAFI 8): inherit\n"},
        {{{"IPv6", "2001:0db8:0:0:0:0:0:0/32"}}, "IPv6:\n  2001:db8::/32\n"},
        {{{"IPv6", "::/0"}}, "IPv6:\n  ::/0\n"},
        {{{"IPv6", "2001:db8::1:0:0:1"}}, "IPv6:\n  2001:db8:0:0:1:0:0:1/128\n"},
        {{{"IPv6-SAFI", "2:ff00::/8"}}, "IPv6 (Multicast):\n  ff00::/8\n"},
        {{{"IPv6", "inherit"}, {"IPv4", "inherit"}}, "IPv4: inherit\nIPv6: inherit\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.conf[0].second);
        blocks_ptr b = read_conf(r.conf);
        ASSERT_TRUE(b);
        EXPECT_EQ(r.printed, print(b.get()));
    }
    // Indentation, and a family of an AFI without an address length: its
    // bytes in hexadecimal with the unused-bit count, then the length.
    const bytes afi3 = {0x30, 0x10, 0x30, 0x0e, 0x04, 0x02, 0x00, 0x03, 0x30, 0x08,
                        0x03, 0x02, 0x04, 0xa0, 0x03, 0x02, 0x00, 0x01};
    blocks_ptr b = decode(afi3);
    ASSERT_TRUE(b);
    // An indent of 4 puts the headings at column 4 and the entries two further in. The length is
    // the bits stored less the unused ones: 8 - 4 = 4 for the first entry and 8 - 0 = 8 for the
    // second.
    EXPECT_EQ("    Unknown AFI 3:\n      a0[4]/4\n      01[0]/8\n", print(b.get(), 4));
}

// ---- Subset ------------------------------------------------------------------------

TEST_F(AddrTest, Subset) {
    blocks_ptr parent = read_conf({{"IPv4", "10.0.0.0/8"}, {"IPv4", "192.168.0.0/16"}, {"IPv6", "2001:db8::/32"}});
    struct Row {
        pairs child;
        int want;
    } rows[] = {
        {{{"IPv4", "10.1.0.0/16"}, {"IPv4", "192.168.7.0-192.168.9.3"}}, 1},
        {{{"IPv4", "10.0.0.0/8"}, {"IPv6", "2001:db8:1::/48"}}, 1},
        {{{"IPv4", "10.0.0.0/7"}}, 0},
        {{{"IPv4", "10.255.255.255-11.0.0.0"}}, 0},
        {{{"IPv4", "172.16.0.0/12"}}, 0},
        {{{"IPv6", "2001:db9::/32"}}, 0},
        {{{"IPv4-SAFI", "1:10.0.0.0/16"}}, 0},  // no such family above
        {{{"IPv4", "inherit"}}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.child[0].second);
        blocks_ptr c = read_conf(r.child);
        ASSERT_TRUE(c);
        // The child goes first and the parent second; swapping them would test the opposite
        // relation.
        EXPECT_EQ(r.want, X509v3_addr_subset(c.get(), parent.get()));
    }
    // A null child asks for nothing and fits in anything; a null parent holds nothing, so a child
    // with addresses does not fit. Equal sets count as a subset.
    EXPECT_EQ(1, X509v3_addr_subset(nullptr, parent.get()));
    EXPECT_EQ(1, X509v3_addr_subset(parent.get(), parent.get()));
    EXPECT_EQ(0, X509v3_addr_subset(parent.get(), nullptr));
}

// ---- Path validation ---------------------------------------------------------------

// A certificate of a chain with its address blocks from configuration
// text (none when null), signed by signer.
cert_ptr with_blocks(const char *subject, const char *issuer, const char *blocks, EVP_PKEY *key, EVP_PKEY *signer,
                     int ca = 1) {
    // Built even when blocks is null, in which case it is not used and cert_with gets a null value
    // instead. The string has to outlive that call, which receives a pointer into it.
    const std::string value = std::string("critical,") + (blocks != nullptr ? blocks : "");
    cert_ptr x = vnrtest::rfc3779::cert_with(subject, issuer, ca, "sbgp-ipAddrBlock",
                                             blocks != nullptr ? value.c_str() : nullptr, key, signer);
    EXPECT_TRUE(x) << (blocks != nullptr ? blocks : "");
    return x;
}

// 2030-01-01T00:00:00Z.
constexpr int64_t kCheckTime = 1893456000;

struct Verdict {
    int ret, error, depth;
};

// Runs the full verification with root as the only certificate in the store and the intermediates
// given as untrusted. Root and leaf therefore must not be in the untrusted list; callers strip
// them off.
Verdict verify_cert(X509 *root, const std::vector<X509 *> &untrusted, X509 *leaf) {
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, root);
    VELNOR_SK *sk = vnrtest::chain::stack_of(untrusted);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, sk);
    // A fixed time keeps the verdict from changing with the clock of the machine that runs the
    // test.
    X509_STORE_CTX_set_time(ctx, 0, kCheckTime);
    Verdict v;
    v.ret = X509_verify_cert(ctx);
    // Error and depth live in the context, so they are copied out before it is freed.
    v.error = X509_STORE_CTX_get_error(ctx);
    v.depth = X509_STORE_CTX_get_error_depth(ctx);
    X509_STORE_CTX_free(ctx);
    // Frees the stack but not its certificates, which the callers' cert_ptrs still own. It comes
    // after the context that was set up with the stack is gone.
    VELNOR_sk_destroy(sk);
    X509_STORE_free(store);
    return v;
}

TEST_F(AddrTest, PathValidationOverChainsMadeHere) {
    Key kr, ka, kb, kl;
    struct Row {
        const char *what;
        // Text for the configuration reader, or null for a certificate without the extension.
        const char *root, *ca1, *ca2, *leaf;  // ca2 null: a chain of three
        // Depth counts from the leaf at 0, and the report names the certificate that fails to
        // cover what lies below it, not the one asking for too much. A leaf outside its parent is
        // therefore reported at 1. When CA1 inherits, the leaf's need passes through it to the
        // root, which is reported at 2. A trust anchor that itself says inherit covers nothing and
        // is reported as well.
        reports want;                          // the reports, (error, depth)
    } rows[] = {
        {"nested, three", "IPv4:10.0.0.0/8, IPv6:2001:db8::/32", "IPv4:10.1.0.0/16", nullptr, "IPv4:10.1.2.0/24", {}},
        {"nested, four", "IPv4:10.0.0.0/8", "IPv4:10.1.0.0/16", "IPv4:10.1.2.0/24", "IPv4:10.1.2.3", {}},
        {"leaf outside its parent", "IPv4:10.0.0.0/8", "IPv4:10.1.0.0/16", nullptr, "IPv4:10.2.0.0/24",
         {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {"intermediate outside the root", "IPv4:10.0.0.0/8", "IPv4:11.0.0.0/16", "IPv4:11.0.1.0/24",
         "IPv4:11.0.1.1", {{X509_V_ERR_UNNESTED_RESOURCE, 3}}},
        {"family missing above", "IPv6:2001:db8::/32", "IPv4:10.0.0.0/8", nullptr, "IPv4:10.1.0.0/16",
         {{X509_V_ERR_UNNESTED_RESOURCE, 2}}},
        {"parent without the extension", "IPv4:10.0.0.0/8", nullptr, nullptr, "IPv4:10.1.0.0/16",
         {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {"inherit through an intermediate", "IPv4:10.0.0.0/8", "IPv4:inherit", "IPv4:inherit", "IPv4:10.9.0.0/16",
         {}},
        {"inherit, outside the root", "IPv4:10.0.0.0/8", "IPv4:inherit", nullptr, "IPv4:11.0.0.0/16",
         {{X509_V_ERR_UNNESTED_RESOURCE, 2}}},
        {"leaf inherits, nothing above names it", nullptr, nullptr, nullptr, "IPv4:inherit", {}},
        {"trust anchor inherits", "IPv4:inherit", "IPv4:10.0.0.0/8", nullptr, "IPv4:10.0.0.0/16",
         {{X509_V_ERR_UNNESTED_RESOURCE, 2}}},
        {"no extensions", nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cert_ptr root = with_blocks("Root", nullptr, r.root, kr.get(), nullptr);
        cert_ptr ca1 = with_blocks("CA1", "Root", r.ca1, ka.get(), kr.get());
        cert_ptr ca2 = r.ca2 != nullptr ? with_blocks("CA2", "CA1", r.ca2, kb.get(), ka.get()) : nullptr;
        // Issuer name and signing key switch together on whether CA2 exists. If they got out of
        // step, X509_verify_cert would fail on the chain or its signature before address blocks
        // mattered.
        cert_ptr leaf = with_blocks("Leaf", r.ca2 != nullptr ? "CA2" : "CA1", r.leaf, kl.get(),
                                    r.ca2 != nullptr ? kb.get() : ka.get(), -1);
        // Leaf first and root last, so that an index in this vector is the depth used in the
        // table.
        std::vector<X509 *> chain = {leaf.get()};
        if (ca2) chain.push_back(ca2.get());
        chain.push_back(ca1.get());
        chain.push_back(root.get());
        Context ctx(chain);
        // Returns 1 even in the rows with reports, because this Context accepts each one and
        // validation carries on; the verdict is in what was recorded.
        EXPECT_EQ(1, X509v3_addr_validate_path(ctx.get()));
        EXPECT_EQ(r.want, ctx.seen());
        // The first report refused ends validation with 0.
        Context refused(chain);
        refused.rec().accept = false;
        EXPECT_EQ(r.want.empty() ? 1 : 0, X509v3_addr_validate_path(refused.get()));
        // The same verdict through X509_verify_cert.
        std::vector<X509 *> untrusted(chain.begin() + 1, chain.end() - 1);
        // The untrusted list leaves out both ends of the chain: CA1 alone for a chain of three,
        // CA2 and CA1 for a chain of four.
        const Verdict v = verify_cert(root.get(), untrusted, leaf.get());
        if (r.want.empty()) {
            EXPECT_EQ(1, v.ret);
            EXPECT_EQ(X509_V_OK, v.error);
        } else {
            EXPECT_EQ(0, v.ret);
            // No row expects more than one report, so the first is the one that verification must
            // stop at.
            EXPECT_EQ(r.want[0].first, v.error);
            EXPECT_EQ(r.want[0].second, v.depth);
        }
    }
}

TEST_F(AddrTest, NonCanonicalBlocksGive41) {
    Key kr, ka, kl;
    // Two adjacent /8s in one list: decodable, not canonical.
    const bytes adjacent = {0x30, 0x10, 0x30, 0x0e, 0x04, 0x02, 0x00, 0x01, 0x30, 0x08,
                            0x03, 0x02, 0x00, 0x0a, 0x03, 0x02, 0x00, 0x0b};
    cert_ptr root = with_blocks("Root", nullptr, "IPv4:10.0.0.0/7", kr.get(), nullptr);
    cert_ptr ca = make({.subject = "CA1", .issuer = "Root", .ca = 1}, ka.get(), kr.get());
    // The extension is added as raw bytes because the configuration reader would merge the two /8s
    // into one /7 and lose the form under test.
    ASSERT_TRUE(vnrtest::check::add_raw_ext(ca.get(), "1.3.6.1.5.5.7.1.7", true, adjacent));
    // The signature covers the extensions, so the certificate is signed again after one is added;
    // the X509_verify_cert run at the end needs it to hold.
    ASSERT_TRUE(vnrtest::check::resign(ca.get(), kr.get()));
    cert_ptr leaf = with_blocks("Leaf", "CA1", "IPv4:10.0.0.0/16", kl.get(), ka.get(), -1);
    Context ctx({leaf.get(), ca.get(), root.get()});
    EXPECT_EQ(1, X509v3_addr_validate_path(ctx.get()));
    // Not canonical at depth 1; its list still holds the leaf's block, and
    // the root's holds both of its.
    EXPECT_EQ((reports{{X509_V_ERR_INVALID_EXTENSION, 1}}), ctx.seen());
    // The same as the leaf's own extension, at depth 0.
    cert_ptr bad_leaf = make({.subject = "Leaf", .issuer = "CA1"}, kl.get(), ka.get());
    ASSERT_TRUE(vnrtest::check::add_raw_ext(bad_leaf.get(), "1.3.6.1.5.5.7.1.7", true, adjacent));
    Context leaf_ctx({bad_leaf.get(), ca.get(), root.get()});
    EXPECT_EQ(1, X509v3_addr_validate_path(leaf_ctx.get()));
    // Accepting the report at depth 0 does not hide the one at depth 1: both certificates are
    // checked for form, the leaf first.
    EXPECT_EQ((reports{{X509_V_ERR_INVALID_EXTENSION, 0}, {X509_V_ERR_INVALID_EXTENSION, 1}}), leaf_ctx.seen());
    // Uses the well-formed leaf, so the report at CA1 is the first one, and with no callback to
    // accept it verification ends there.
    const Verdict v = verify_cert(root.get(), {ca.get()}, leaf.get());
    EXPECT_EQ(0, v.ret);
    EXPECT_EQ(X509_V_ERR_INVALID_EXTENSION, v.error);
    EXPECT_EQ(1, v.depth);
}

// The set under test takes the place of a leaf's extension, so the chain begins with the CA that
// has to cover it.
TEST_F(AddrTest, ResourceSetAgainstAChain) {
    Key kr, ka;
    cert_ptr root = with_blocks("Root", nullptr, "IPv4:10.0.0.0/8", kr.get(), nullptr);
    cert_ptr ca = with_blocks("CA1", "Root", "IPv4:10.1.0.0/16", ka.get(), kr.get());
    VELNOR_SK *chain = vnrtest::chain::stack_of({ca.get(), root.get()});
    blocks_ptr inside = read_conf({{"IPv4", "10.1.2.0/24"}});
    blocks_ptr outside = read_conf({{"IPv4", "10.2.0.0/16"}});
    blocks_ptr inherit = read_conf({{"IPv4", "inherit"}});
    EXPECT_EQ(1, X509v3_addr_validate_resource_set(chain, inside.get(), 0));
    EXPECT_EQ(0, X509v3_addr_validate_resource_set(chain, outside.get(), 0));
    // The last argument says whether the set may inherit. The same set fails with 0 and passes
    // with 1.
    EXPECT_EQ(0, X509v3_addr_validate_resource_set(chain, inherit.get(), 0));
    EXPECT_EQ(1, X509v3_addr_validate_resource_set(chain, inherit.get(), 1));
    EXPECT_EQ(1, X509v3_addr_validate_resource_set(chain, nullptr, 0));
    // A set without a chain to check it against is refused, while no set at all, just above,
    // passes.
    EXPECT_EQ(0, X509v3_addr_validate_resource_set(nullptr, inside.get(), 0));
    VELNOR_sk_destroy(chain);
}

// ---- Against Python's ipaddress ------------------------------------------------

std::string v4_text(const unsigned char *a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return buf;
}
std::string v6_text(const unsigned char *a) {
    std::string s;
    char buf[8];
    for (int i = 0; i < 16; i += 2) {
        // Joins two bytes into one group, high byte first: 0x20 and 0x01 give 2001. A colon, four
        // digits and the terminator come to 6 of the 8 bytes. Groups lose their leading zeros and
        // "::" is never used, a form that Python's ipaddress reads.
        std::snprintf(buf, sizeof buf, "%s%x", i ? ":" : "", (a[i] << 8) | a[i + 1]);
        s += buf;
    }
    return s;
}

// Writes each random set with the result of canonizing it to a file, one line per set, then has
// Python work out the answers for the whole file in a single run.
TEST_F(AddrTest, CanonizeAgreesWithPythonIpaddressOnRandomSets) {
    if (!vnrtest::rfc3779::have_python()) GTEST_SKIP() << "python3 not found";
    // A fixed seed makes the sets the same on each run, so a disagreement can be reproduced.
    std::mt19937 rng(3779);
    const std::string path = testing::TempDir() + "v3_addr_diff.txt";
    std::ofstream out(path);
    for (int n = 0; n < 10000; n++) {
        const bool v6 = rng() % 2;
        const int len = v6 ? 16 : 4;
        const unsigned afi = v6 ? IANA_AFI_IPV6 : IANA_AFI_IPV4;
        // Entries drawn near each other, so that they touch, nest and
        // overlap often: a shared stem and a random last few bits.
        unsigned char stem[16];
        for (unsigned char &c : stem) c = static_cast<unsigned char>(rng());
        blocks_ptr b(VELNOR_sk_create_empty());
        std::string given;
        const int count = 1 + int(rng() % 6);
        for (int k = 0; k < count; k++) {
            unsigned char lo[16], hi[16];
            std::memcpy(lo, stem, 16);
            std::memcpy(hi, stem, 16);
            const int tail = 1 + int(rng() % 2);  // bytes that vary
            // Only the last one or two bytes vary, and each has just 24 values, so that entries
            // often meet. The high end starts equal to the low end, which leaves the bytes before
            // the last one shared in the range case below.
            for (int j = len - tail; j < len; j++) lo[j] = static_cast<unsigned char>(rng() % 24), hi[j] = lo[j];
            // Taken before the prefix branch masks lo. Only the range branch uses it, and that
            // branch leaves lo as it was.
            std::string lo_text = v6 ? v6_text(lo) : v4_text(lo);
            if (rng() % 2) {
                // Takes 0 to 8 bits off the full length: /24 to /32 for IPv4, /120 to /128 for
                // IPv6.
                const int plen = len * 8 - int(rng() % 9);
                // Clears the host bits so that the text written is a true network address, which
                // Python's ip_network insists on by default. With a last byte of 23 and a /30,
                // bits 30 and 31 go and 20 remains.
                for (int bit = plen; bit < len * 8; bit++) lo[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
                ASSERT_EQ(1, X509v3_addr_add_prefix(b.get(), afi, nullptr, lo, plen));
                given += " " + (v6 ? v6_text(lo) : v4_text(lo)) + "/" + std::to_string(plen);
            } else {
                // The last byte of lo is at most 23 and gains at most 39, so the high end stays at
                // or below 62 and the range is never inverted. An increment of 0 makes a range of
                // one address.
                hi[len - 1] = static_cast<unsigned char>(lo[len - 1] + rng() % 40);
                if (hi[len - 1] < lo[len - 1]) hi[len - 1] = 0xFF;
                ASSERT_EQ(1, X509v3_addr_add_range(b.get(), afi, nullptr, lo, hi));
                given += " " + lo_text + "-" + (v6 ? v6_text(hi) : v4_text(hi));
            }
        }
        std::string got;
        if (X509v3_addr_canonize(b.get())) {
            // The printed entries, one per line after the heading.
            got = vnrtest::rfc3779::printed_entries(print(b.get()));
        } else {
            // A refusal is a result to compare, not a test failure: random sets overlap often, and
            // canonization must refuse exactly those that Python finds overlapping.
            got = " FAIL";
        }
        out << "IP " << (v6 ? 6 : 4) << " ;" << given << " ;" << got << "\n";
    }
    // Closing flushes the file, so that Python sees every line.
    out.close();
    // Drops whatever the refused sets left on the error queue during the loop.
    ERR_clear_queue();
    std::string result;
    // The count passed here has to match the number of sets the loop writes; change both together.
    EXPECT_TRUE(vnrtest::rfc3779::python_agrees(path, 10000, &result)) << result;
}

}  // namespace

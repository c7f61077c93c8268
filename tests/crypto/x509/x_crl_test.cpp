// Revocation lists: Botan's lists (the NIST path-validation suite, the
// distribution-point and indirect cases, RSA-PSS signatures, a 160-bit CRL
// number, one without nextUpdate) decode and encode again byte for byte;
// the flags and values derived at decoding, from Botan's lists and from
// small lists built here for the cases they lack; lookups in an indirect
// list and the one-time sort; matching; method records and the openers'
// default methods; the setters, the extension lists, duplicates and
// references.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/pem.h"
#include "dravik/objects.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"
#include "internal/x509_crl.h"
#include "test_helpers.h"
#include "unit_fixture.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector and no error, so callers have to notice
    // emptiness themselves, as the first test does with each list.
    return bytes(std::istreambuf_iterator<char>(f), {});
}

// The DER of a list file: PEM ("X509 CRL") or DER as it stands.
bytes crl_der(const std::string &rel) {
    bytes raw = read_file(std::string(VNR_CRL_TEST_DATA) + "/" + rel);
    const std::string text(raw.begin(), raw.end());
    // Without the PEM header line the file counts as DER and is returned unchanged. Searching
    // binary data is fine here, since std::string keeps zero octets.
    if (text.find("-----BEGIN X509 CRL-----") == std::string::npos) return raw;
    BIO *b = BIO_new_mem_buf(raw.data(), int(raw.size()));
    unsigned char *data = nullptr;
    long len = 0;
    char *name = nullptr;
    bytes der;
    // If no list block can be read, der stays empty. data and name start as null, so the frees
    // below are also right when nothing was assigned to them.
    if (b && PEM_bytes_read_bio(&data, &len, &name, "X509 CRL", b, nullptr, nullptr)) der.assign(data, data + len);
    VNR_free(data);
    VNR_free(name);
    BIO_free(b);
    return der;
}

// Every list file of the copied vectors, relative to the data folder.
std::vector<std::string> crl_files() {
    std::vector<std::string> out;
    const std::filesystem::path root(VNR_CRL_TEST_DATA);
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        // Any .crl file counts, but a .pem file only if its name begins with "crl": rfind from
        // position 0 is a prefix test. So crl_number_160bit.pem is taken and a file called
        // root.pem is not.
        if (e.path().extension() == ".crl" || (name.rfind("crl", 0) == 0 && e.path().extension() == ".pem"))
            out.push_back(std::filesystem::relative(e.path(), root).string());
    }
    // The order of directory iteration is unspecified; sorting makes the order of the checks the
    // same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

struct CrlFree {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
using crl_ptr = std::unique_ptr<X509_CRL, CrlFree>;

// Null stands for two failures: octets that do not decode, and a list followed by further octets.
// In the second case the decoded list is freed here, since no owner has it yet.
crl_ptr decode(const bytes &der) {
    const unsigned char *p = der.data();
    X509_CRL *c = d2i_X509_CRL(nullptr, &p, long(der.size()));
    if (c && p != der.data() + der.size()) {
        X509_CRL_free(c);
        return nullptr;
    }
    return crl_ptr(c);
}

bytes encode(const X509_CRL *c) {
    unsigned char *out = nullptr;
    const int n = i2d_X509_CRL(c, &out);
    bytes r;
    // A failed encoding gives an empty vector, which differs from the DER of a real list and so
    // fails the comparisons.
    if (n > 0) r.assign(out, out + n);
    VNR_free(out);
    return r;
}

class XCrlTest : public vnrtest::QueueCheckedTest {};

TEST_F(XCrlTest, BotanListsDecodeAndEncodeByteForByte) {
    const auto files = crl_files();
    // The lower bound guards against an empty or incomplete data folder, with which the loop would
    // pass having checked little or nothing.
    ASSERT_GE(files.size(), 120u);
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const bytes der = crl_der(f);
        ASSERT_FALSE(der.empty());
        crl_ptr c = decode(der);
        ASSERT_TRUE(c) << "decode failed";
        EXPECT_EQ(der, encode(c.get()));
        // Decoding has to have derived the values (EXFLAG_SET) and computed the fingerprint that
        // X509_CRL_match relies on. The other flags are not checked here, because some of these
        // files carry unknown critical extensions on purpose.
        EXPECT_TRUE(c->flags & EXFLAG_SET);
        EXPECT_FALSE(c->flags & EXFLAG_NO_FINGERPRINT);
    }
}


// ---- lists built here ---------------------------------------------------

// DER: a tag and its content.
bytes tlv(unsigned char tag, const bytes &content) {
    // The length takes the shortest form, as DER demands: 5 is 05, 200 is 81 c8 and 300 is 82 01
    // 2c. Two length octets are the most written, so the content must stay below 65,536 octets.
    bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, (unsigned char)n});
    } else {
        out.insert(out.end(), {0x82, (unsigned char)(n >> 8), (unsigned char)n});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

bytes seq(std::initializer_list<bytes> parts) { return tlv(0x30, cat(parts)); }

// id-ce-<n> (2.5.29.n).
bytes ce(unsigned char n) { return tlv(0x06, {0x55, 0x1d, n}); }
// DER allows just 0xff as the content of a true BOOLEAN.
const bytes kTrue = tlv(0x01, {0xff});

bytes ext(const bytes &oid, bool critical, const bytes &value) {
    // The critical field defaults to false, and DER leaves defaults out, so a non-critical
    // extension has two fields and not three. The value is wrapped in an OCTET STRING in both
    // forms.
    return critical ? seq({oid, kTrue, tlv(0x04, value)}) : seq({oid, tlv(0x04, value)});
}

// A Name of one commonName.
bytes cn(const std::string &s) {
    // The layers are those of a Name: a sequence of sets, each holding pairs of type and value.
    // name_of decodes the same octets, so that names to look up equal the names inside the lists.
    return seq({tlv(0x31, seq({tlv(0x06, {0x55, 0x04, 0x03}), tlv(0x0c, bytes(s.begin(), s.end()))}))});
}

// One fixed UTCTime serves as both times of a built list and as the revocation date of its
// entries; the flags and lookups tested here do not depend on it.
const bytes kTime = tlv(0x17, bytes{'2', '6', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});

bytes entry(long serial, const std::vector<bytes> &exts = {}) {
    // The serial becomes a single content octet, so it has to lie between 0 and 127: 128 would be
    // written as 80, which reads as -128. The largest serial used here is 100.
    bytes body = cat({tlv(0x02, {(unsigned char)serial}), kTime});
    // An entry without extensions leaves the field out altogether instead of writing an empty
    // sequence.
    if (!exts.empty()) {
        bytes e;
        for (const bytes &x : exts) e.insert(e.end(), x.begin(), x.end());
        body = cat({body, tlv(0x30, e)});
    }
    return tlv(0x30, body);
}

// A version 2 list of the issuer CN=Root with the entries and extensions
// given and a signature of zeros (the derived values need none).
bytes make_list(const std::vector<bytes> &entries, const std::vector<bytes> &exts) {
    // The algorithm identifier is written twice, inside the signed part and after it, and RFC 5280
    // requires the two to be equal.
    const bytes alg = seq({tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b}), tlv(0x05, {})});
    // The order of the fields is fixed by the standard. The version integer counts from zero, so
    // the 1 written here means version 2, which extensions require.
    bytes tbs = cat({tlv(0x02, {0x01}), alg, cn("Root"), kTime, kTime});
    if (!entries.empty()) {
        bytes e;
        for (const bytes &x : entries) e.insert(e.end(), x.begin(), x.end());
        tbs = cat({tbs, tlv(0x30, e)});
    }
    if (!exts.empty()) {
        bytes e;
        for (const bytes &x : exts) e.insert(e.end(), x.begin(), x.end());
        // The extensions sit in an explicit tag 0: the outer a0 wraps a complete sequence with a
        // header of its own.
        tbs = cat({tbs, tlv(0xa0, tlv(0x30, e))});
    }
    // The first octet of a BIT STRING counts its unused bits, so 33 zero octets are a count of 0
    // followed by 32 octets of signature.
    return seq({tlv(0x30, tbs), alg, tlv(0x03, bytes(33, 0))});
}

// Extension values.
bytes idp(std::initializer_list<bytes> fields) { return seq(fields); }
// In these fields the tag is 0x80 plus the number of the field in the distribution point: 1 for
// user certificates, 2 for CA certificates, 3 for the reasons and 4 for an indirect list.
const bytes kOnlyUser = tlv(0x81, {0xff});
const bytes kOnlyCa = tlv(0x82, {0xff});
const bytes kIndirect = tlv(0x84, {0xff});
// bits is the content of a BIT STRING and has to include the leading count of unused bits: {0x05,
// 0x60} is one octet of which the top three bits count.
bytes only_some_reasons(const bytes &bits) { return tlv(0x83, bits); }
const bytes kCrlNumber = ext(ce(20), false, tlv(0x02, {0x05}));
const bytes kAkid = seq({tlv(0x80, {1, 2, 3, 4})});
const bytes kFreshest = seq({seq({tlv(0xa0, tlv(0xa0, tlv(0x86, bytes{'h', 't', 't', 'p', ':', '/', '/', 'x'})))})});
// The directory name has an explicit tag 4 (a4), since a Name is a choice and cannot take an
// implicit tag. The extension is critical, so a decoder that did not know it would have to flag
// the list.
bytes issuer_ext(const std::string &name) { return ext(ce(29), true, seq({tlv(0xa4, cn(name))})); }
bytes reason_ext(unsigned char code) { return ext(ce(21), false, tlv(0x0a, {code})); }

crl_ptr list_from(const std::vector<bytes> &entries, const std::vector<bytes> &exts) {
    return decode(make_list(entries, exts));
}

// The flags and values decoding derives: Botan's lists where they have the
// case, lists built here where they do not.
TEST_F(XCrlTest, DecodingDerivesFlagsFromTheExtensions) {
    // A row names a file of Botan's, or gives the entries and extensions from which make_list
    // builds a list. The three numbers are compared exactly after decoding.
    struct Case {
        const char *what;
        std::string file;  // a Botan list, or empty for the built one
        std::vector<bytes> entries, exts;
        uint32_t flags;  // besides EXFLAG_SET
        uint32_t idp_flags;
        // Without a reasons field a list covers the full set, so the value is CRLDP_ALL_REASONS
        // even where there is no distribution point; 0 means that the field is there with no bit
        // set.
        uint32_t idp_reasons;
    };
    const uint32_t P = IDP_PRESENT;
    // The first octet of reasons fills the low eight bits and the second the next eight. So 0x80
    // 0x80 reads as 0x8080, and the mask of known reasons clears 0x80 and leaves 0x8000.
    // Contradictory scopes, such as user and CA together, set IDP_INVALID and leave the list
    // itself valid; an extension that is undecodable, or a distribution point given twice, sets
    // EXFLAG_INVALID.
    const std::vector<Case> cases = {
        {"no distribution point", "cdp_aia/crl_no_idp.crl", {}, {}, 0, 0, CRLDP_ALL_REASONS},
        {"only CA certificates", "cdp_aia/crl_idp_ca_certs.crl", {}, {}, 0, P | IDP_ONLYCA, CRLDP_ALL_REASONS},
        {"only user certificates", "cdp_aia/crl_idp_user_certs.crl", {}, {}, 0, P | IDP_ONLYUSER, CRLDP_ALL_REASONS},
        {"indirect", "cdp_aia/crl_idp_indirect.crl", {}, {}, 0, P | IDP_INDIRECT, CRLDP_ALL_REASONS},
        {"full name, only user, one reason", "cdp_aia/crl_idp_full.crl", {}, {}, 0,
         P | IDP_ONLYUSER | IDP_REASONS, 0x40},
        {"unknown critical list extension", "wrong_context_ext/crl_with_unknown_critical.pem", {}, {},
         EXFLAG_CRITICAL, 0, CRLDP_ALL_REASONS},
        {"unknown critical entry extension", "wrong_context_ext/crl_entry_with_unknown_critical.pem", {}, {},
         EXFLAG_CRITICAL, 0, CRLDP_ALL_REASONS},
        {"both only-user and only-CA", "", {}, {ext(ce(28), true, idp({kOnlyUser, kOnlyCa}))}, 0,
         P | IDP_ONLYUSER | IDP_ONLYCA | IDP_INVALID, CRLDP_ALL_REASONS},
        {"only-user and only-attribute", "", {}, {ext(ce(28), true, idp({kOnlyUser, tlv(0x85, {0xff})}))}, 0,
         P | IDP_ONLYUSER | IDP_ONLYATTR | IDP_INVALID, CRLDP_ALL_REASONS},
        {"reasons in one byte 0x60", "", {}, {ext(ce(28), true, idp({only_some_reasons({0x05, 0x60})}))}, 0,
         P | IDP_REASONS, 0x60},
        {"reasons 0x80 0x80 masked", "", {}, {ext(ce(28), true, idp({only_some_reasons({0x07, 0x80, 0x80})}))}, 0,
         P | IDP_REASONS, 0x8000},
        {"reasons of no bits", "", {}, {ext(ce(28), true, idp({only_some_reasons({0x00})}))}, 0, P | IDP_REASONS, 0},
        {"undecodable distribution point", "", {}, {ext(ce(28), true, tlv(0x04, {}))}, EXFLAG_INVALID, 0,
         CRLDP_ALL_REASONS},
        {"distribution point twice", "", {}, {ext(ce(28), false, idp({kIndirect})), ext(ce(28), false, idp({kIndirect}))},
         EXFLAG_INVALID, 0, CRLDP_ALL_REASONS},
        {"delta without CRL number", "", {}, {ext(ce(27), true, tlv(0x02, {0x04}))}, EXFLAG_INVALID, 0,
         CRLDP_ALL_REASONS},
        {"critical delta with CRL number", "", {}, {kCrlNumber, ext(ce(27), true, tlv(0x02, {0x04}))}, 0, 0,
         CRLDP_ALL_REASONS},
        {"critical authority key identifier", "", {}, {ext(ce(35), true, kAkid)}, 0, 0, CRLDP_ALL_REASONS},
        {"freshest CRL", "", {}, {ext(ce(46), false, kFreshest)}, EXFLAG_FRESHEST, 0, CRLDP_ALL_REASONS},
        {"critical freshest CRL", "", {}, {ext(ce(46), true, kFreshest)}, EXFLAG_FRESHEST | EXFLAG_CRITICAL, 0,
         CRLDP_ALL_REASONS},
        {"undecodable CRL number", "", {}, {ext(ce(20), false, tlv(0x04, {}))}, EXFLAG_INVALID, 0,
         CRLDP_ALL_REASONS},
        {"undecodable entry reason", "", {entry(1, {ext(ce(21), false, tlv(0x02, {0x01}))})}, {}, EXFLAG_INVALID,
         0, CRLDP_ALL_REASONS},
        {"critical reason entry extension", "", {entry(1, {ext(ce(21), true, tlv(0x0a, {0x01}))})}, {},
         EXFLAG_CRITICAL, 0, CRLDP_ALL_REASONS},
        {"critical certificate issuer", "", {entry(1, {issuer_ext("A")})}, {}, 0, 0, CRLDP_ALL_REASONS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        crl_ptr crl = c.file.empty() ? list_from(c.entries, c.exts) : decode(crl_der(c.file));
        ASSERT_TRUE(crl);
        // The whole word is compared, so a flag too many fails just like a missing one.
        EXPECT_EQ(c.flags | EXFLAG_SET, crl->flags);
        EXPECT_EQ(c.idp_flags, crl->idp_flags);
        EXPECT_EQ(c.idp_reasons, crl->idp_reasons);
        // A distribution point that does not decode, or that occurs twice, leaves neither flags
        // nor an object behind, so the two must agree in every row.
        EXPECT_EQ(c.idp_flags != 0, crl->issuing_dist_point != nullptr);
    }
}

TEST_F(XCrlTest, DecodingKeepsNumbersKeyIdentifierAndReasons) {
    // Botan's list with a 160-bit CRL number.
    crl_ptr big = decode(crl_der("misc/crl_number_160bit.pem"));
    ASSERT_TRUE(big);
    ASSERT_NE(nullptr, big->crl_number);
    // 160 bits are 20 octets. The number is far beyond a long, which is why its length is checked
    // and not its value.
    EXPECT_EQ(20, big->crl_number->length);
    // One without nextUpdate, revoking serial 1 (its README names 10 too,
    // which the list does not hold).
    crl_ptr forever = decode(crl_der("misc/crl_without_nextupdate/valid_forever.crl"));
    ASSERT_TRUE(forever);
    EXPECT_EQ(nullptr, X509_CRL_get0_nextUpdate(forever.get()));
    ASSERT_EQ(1, VELNOR_sk_count(X509_CRL_get_REVOKED(forever.get())));
    X509_REVOKED *one = static_cast<X509_REVOKED *>(VELNOR_sk_get(X509_CRL_get_REVOKED(forever.get()), 0));
    EXPECT_EQ(1, ASN1_INTEGER_to_long(X509_REVOKED_get0_serialNumber(one)));
    X509_REVOKED *found = nullptr;
    EXPECT_EQ(1, X509_CRL_get0_by_serial(forever.get(), &found, X509_REVOKED_get0_serialNumber(one)));

    // Reasons: keyCompromise, absent, 200 (two octets), 2^32 (beyond 32 bits).
    crl_ptr c = list_from({entry(1, {reason_ext(1)}), entry(2), entry(3, {ext(ce(21), false, tlv(0x0a, {0x00, 0xc8}))}),
                           entry(4, {ext(ce(21), false, tlv(0x0a, {0x01, 0x00, 0x00, 0x00, 0x00}))})},
                          {kCrlNumber, ext(ce(27), false, tlv(0x02, {0x04})), ext(ce(35), false, kAkid)});
    ASSERT_TRUE(c);
    ASSERT_NE(nullptr, c->crl_number);
    EXPECT_EQ(5, ASN1_INTEGER_to_long(c->crl_number));
    ASSERT_NE(nullptr, c->delta_base_number);
    EXPECT_EQ(4, ASN1_INTEGER_to_long(c->delta_base_number));
    ASSERT_NE(nullptr, c->authority_key_id);
    // The identifier in kAkid has four octets.
    EXPECT_EQ(4, c->authority_key_id->keyid->length);
    VELNOR_SK *revoked = X509_CRL_get_REVOKED(c.get());
    // -1 stands both for no reason and for one that does not fit. In entry 3 the octets 00 c8 are
    // 200, the zero keeping the number positive; in entry 4 01 00 00 00 00 is 2^32, too large. The
    // positions match the wire order because no lookup has sorted this list yet.
    const int expected_reasons[] = {1, -1, 200, -1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected_reasons[i], static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i))->reason) << i;
}

// The lookup of the list's method with an issuer name (what
// X509_CRL_get0_by_cert passes from a certificate).
int lookup(X509_CRL *crl, long serial, const X509_NAME *issuer, X509_REVOKED **found) {
    // The serial belongs to this helper and is freed before it returns, while *found points at an
    // entry of the list and must not be freed. Results are 0 for no entry, 1 for a revoked one and
    // 2 for one marked removeFromCRL.
    ASN1_INTEGER *s = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(s, serial);
    *found = nullptr;
    const int r = crl->method->crl_lookup(crl, found, s, issuer);
    ASN1_INTEGER_free(s);
    return r;
}

struct NameFree {
    void operator()(X509_NAME *n) const { X509_NAME_free(n); }
};
using name_ptr = std::unique_ptr<X509_NAME, NameFree>;

name_ptr name_of(const std::string &s) {
    const bytes der = cn(s);
    const unsigned char *p = der.data();
    return name_ptr(d2i_X509_NAME(nullptr, &p, long(der.size())));
}

// An indirect list (RFC 5280 section 5.3.3): a certificate-issuer
// extension names the issuer of its entry and of the entries after it.
TEST_F(XCrlTest, IndirectListLooksUpBySerialAndIssuer) {
    crl_ptr crl = list_from(
        {
            entry(5),                                     // 0: the list's own issuer
            entry(7, {issuer_ext("A")}),                  // 1: A
            entry(5, {reason_ext(1)}),                    // 2: A, inherited
            entry(9, {issuer_ext("B"), reason_ext(8)}),   // 3: B, removeFromCRL
            entry(5),                                     // 4: B, inherited
        },
        {ext(ce(28), true, idp({kIndirect}))});
    ASSERT_TRUE(crl);
    VELNOR_SK *wire = X509_CRL_get_REVOKED(crl.get());
    std::vector<X509_REVOKED *> e;
    // The pointers are collected before the first lookup, which sorts the stack and moves the
    // positions. The entries themselves stay where they are in memory, so e keeps the wire order
    // for the table below.
    for (int i = 0; i < VELNOR_sk_count(wire); ++i) e.push_back(static_cast<X509_REVOKED *>(VELNOR_sk_get(wire, i)));
    ASSERT_EQ(5u, e.size());
    // There is one set of names for each certificate-issuer extension, here those of entries 1 and
    // 3. Entries that inherit an issuer share the pointer, and a null pointer means the issuer of
    // the list.
    ASSERT_EQ(2, VELNOR_sk_count(crl->entry_issuers));
    EXPECT_EQ(nullptr, e[0]->issuer_names);
    EXPECT_EQ(e[1]->issuer_names, e[2]->issuer_names);
    EXPECT_EQ(e[3]->issuer_names, e[4]->issuer_names);
    EXPECT_NE(e[1]->issuer_names, e[3]->issuer_names);

    const name_ptr root = name_of("Root"), a = name_of("A"), b = name_of("B"), other = name_of("C");
    struct Case {
        long serial;
        const X509_NAME *issuer;
        int result;
        int index;  // of the entry found, -1 for none
    };
    // Serial 5 occurs three times, so the search has to go on among equal serials until the issuer
    // fits too: none or Root finds entry 0, A entry 2 and B entry 4. Serial 7 belongs to A alone,
    // so asking without an issuer finds nothing. Serial 9 gives 2 because of its reason code 8.
    const Case cases[] = {
        {5, nullptr, 1, 0},   {5, root.get(), 1, 0}, {5, a.get(), 1, 2},    {5, b.get(), 1, 4},
        {5, other.get(), 0, -1}, {7, nullptr, 0, -1}, {7, a.get(), 1, 1},  {7, b.get(), 0, -1},
        {9, b.get(), 2, 3},   {9, a.get(), 0, -1},   {6, nullptr, 0, -1},  {4, a.get(), 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial);
        X509_REVOKED *found = nullptr;
        EXPECT_EQ(c.result, lookup(crl.get(), c.serial, c.issuer, &found));
        // On a miss found has to stay null; lookup sets it so before the call.
        EXPECT_EQ(c.index < 0 ? nullptr : e[size_t(c.index)], found);
    }
    // The public lookup asks for the list's own issuer.
    ASN1_INTEGER *nine = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(nine, 9);
    // Serial 9 is listed under B alone, so asking for the list's own issuer misses it. The call
    // also shows that the pointer for the entry may be null.
    EXPECT_EQ(0, X509_CRL_get0_by_serial(crl.get(), nullptr, nine));
    ASN1_INTEGER_free(nine);
}

// Counts the comparisons of the entry stack.
int g_compares = 0;
// The stack passes pointers to its elements, as qsort does, and the elements are pointers
// themselves; hence the two levels to undo. Only serial numbers are compared, not issuers.
int counting_cmp(const void *a, const void *b) {
    ++g_compares;
    return ASN1_STRING_compare(X509_REVOKED_get0_serialNumber(*static_cast<const X509_REVOKED *const *>(a)),
                               X509_REVOKED_get0_serialNumber(*static_cast<const X509_REVOKED *const *>(b)));
}

// The entries stay in wire order until the first lookup sorts them; the
// second lookup searches without sorting again; an added entry makes the
// next lookup sort once more.
TEST_F(XCrlTest, LookupsSortTheEntriesOnce) {
    constexpr int kEntries = 100;
    std::vector<bytes> entries;
    // The serials run from 100 down to 1, the reverse of the sorted order, so that sorting visibly
    // changes the stack.
    for (int i = kEntries; i > 0; --i) entries.push_back(entry(i));
    crl_ptr crl = list_from(entries, {});
    ASSERT_TRUE(crl);
    VELNOR_SK *revoked = X509_CRL_get_REVOKED(crl.get());
    EXPECT_EQ(kEntries, ASN1_INTEGER_to_long(X509_REVOKED_get0_serialNumber(
                            static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, 0)))));
    // The counting function has to be in place before the first lookup, or the comparisons of that
    // sort would go unseen.
    VELNOR_sk_set_compare(revoked, counting_cmp);
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(serial, 42);
    X509_REVOKED *found = nullptr;

    g_compares = 0;
    ASSERT_EQ(1, X509_CRL_get0_by_serial(crl.get(), &found, serial));
    const int first = g_compares;
    // Ordering 100 entries takes at least 99 comparisons, since each one must be linked to the
    // rest, however the sort works.
    EXPECT_GE(first, kEntries - 1) << "the first lookup sorts";
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(i + 1, ASN1_INTEGER_to_long(X509_REVOKED_get0_serialNumber(
                             static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i)))));
    g_compares = 0;
    ASSERT_EQ(1, X509_CRL_get0_by_serial(crl.get(), &found, serial));
    // A binary search among 100 entries needs about 7 comparisons, as 2^7 is 128. The bound of 10
    // leaves room for a few more, yet is far below what a sort would take.
    EXPECT_LE(g_compares, 10) << "the second only searches";

    X509_REVOKED *added = X509_REVOKED_new();
    // Serial 0 is below all the others, so the new entry is appended last and has to move to the
    // front before a search can find it.
    ASN1_INTEGER_assign_long(&added->serialNumber, 0);
    // From here on the list owns the entry; the test does not free it.
    ASSERT_EQ(1, X509_CRL_add0_revoked(crl.get(), added));
    ASN1_INTEGER_assign_long(serial, 0);
    g_compares = 0;
    EXPECT_EQ(1, X509_CRL_get0_by_serial(crl.get(), &found, serial));
    EXPECT_EQ(added, found);
    // There are 101 entries now, so another sort takes at least 100 comparisons.
    EXPECT_GE(g_compares, kEntries) << "an added entry sorts again";
    ASN1_INTEGER_free(serial);

    // X509_CRL_sort numbers the entries.
    ASSERT_EQ(1, X509_CRL_sort(crl.get()));
    EXPECT_EQ(0, static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, 0))->sequence);
    // The list holds kEntries + 1 entries after the addition, so the index kEntries is the last
    // one.
    EXPECT_EQ(kEntries, static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, kEntries))->sequence);
}

TEST_F(XCrlTest, MatchComparesFingerprints) {
    const bytes one = crl_der("cdp_aia/crl_idp_full.crl"), two = crl_der("cdp_aia/crl_no_idp.crl");
    // a and a2 are separate objects decoded from the same octets, so a result of 0 rests on their
    // content and not on their address.
    crl_ptr a = decode(one), a2 = decode(one), b = decode(two);
    ASSERT_TRUE(a && a2 && b);
    EXPECT_EQ(0, X509_CRL_match(a.get(), a2.get()));
    const int ab = X509_CRL_match(a.get(), b.get());
    // Which list comes first depends on their fingerprints, so the test accepts both signs and
    // then requires the opposite one for the swapped arguments.
    EXPECT_TRUE(ab == 1 || ab == -1);
    EXPECT_EQ(-ab, X509_CRL_match(b.get(), a.get()));
    // A list never decoded has no fingerprint: two such lists are not the
    // same list for holding twenty zero octets each.
    crl_ptr fresh(X509_CRL_new()), fresh2(X509_CRL_new());
    ASSERT_TRUE(fresh && fresh2);
    EXPECT_EQ(-2, X509_CRL_match(a.get(), fresh.get()));
    EXPECT_EQ(-2, X509_CRL_match(fresh.get(), a.get()));
    EXPECT_EQ(-2, X509_CRL_match(fresh.get(), fresh2.get()));
    // These two lists matched a few steps above. Setting the flag on one of them changes nothing
    // else, so the -2 must come from the flag and not from the fingerprint octets.
    a->flags |= EXFLAG_NO_FINGERPRINT;
    EXPECT_EQ(-2, X509_CRL_match(a.get(), a2.get()));
}

// What the test methods saw.
int g_inits = 0, g_frees = 0;
// The comma operator counts the call and then yields 1, the value for success.
int counting_init(X509_CRL *) { return ++g_inits, 1; }
int counting_free(X509_CRL *) { return ++g_frees, 1; }
int failing_init(X509_CRL *) { return 0; }
// The built-in lookup gives 0 for the serial used below, so an answer of 2 can only have come from
// this function.
int lookup_says_two(X509_CRL *, X509_REVOKED **, const ASN1_INTEGER *, const X509_NAME *) { return 2; }

struct MethodFree {
    void operator()(X509_CRL_METHOD *m) const { X509_CRL_METHOD_free(m); }
};
using method_ptr = std::unique_ptr<X509_CRL_METHOD, MethodFree>;

TEST_F(XCrlTest, MethodsRunAtDecodingAndFreeing) {
    const bytes der = crl_der("cdp_aia/crl_no_idp.crl");
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(serial, 1);
    method_ptr counting(X509_CRL_METHOD_new(counting_init, counting_free, lookup_says_two, nullptr));
    ASSERT_TRUE(counting);
    // A new list takes over the default record and keeps pointing at it, so the record has to
    // outlive its lists. The inner block sees to that: its list is gone well before counting is
    // destroyed.
    X509_CRL_set_default_method(counting.get());
    g_inits = g_frees = 0;
    {
        // Every decoding runs the free function before it fills the list
        // (also the first, whose list is new) and init after.
        crl_ptr c = decode(der);
        ASSERT_TRUE(c);
        EXPECT_EQ(1, g_frees);
        EXPECT_EQ(1, g_inits);
        EXPECT_EQ(2, X509_CRL_get0_by_serial(c.get(), nullptr, serial));
        // The record was made with a null verify function. The answer is then 0, and the null key
        // is of no consequence.
        EXPECT_EQ(0, X509_CRL_verify(c.get(), nullptr)) << "no verify function";
        const unsigned char *p = der.data();
        X509_CRL *same = c.get();
        // Decoding into an existing list reuses the object: the free function releases the old
        // values, init derives the new ones, and the same pointer comes back.
        EXPECT_EQ(same, d2i_X509_CRL(&same, &p, long(der.size())));
        EXPECT_EQ(2, g_frees);
        EXPECT_EQ(2, g_inits);
    }
    // The third call comes from the end of the block, after one for each of the two decodings.
    EXPECT_EQ(3, g_frees);

    method_ptr failing(X509_CRL_METHOD_new(failing_init, nullptr, nullptr, nullptr));
    X509_CRL_set_default_method(failing.get());
    EXPECT_FALSE(decode(der)) << "a refusing init fails the decoding";
    ERR_clear_queue();
    // The default has to be reset before failing is destroyed at the end of the test; otherwise
    // later lists would point at a freed record.
    X509_CRL_set_default_method(nullptr);
    crl_ptr builtin = decode(der);
    ASSERT_TRUE(builtin);
    EXPECT_EQ(0, X509_CRL_get0_by_serial(builtin.get(), nullptr, serial));
    ASN1_INTEGER_free(serial);
    // Only records the method constructor made are freed.
    X509_CRL_METHOD_free(const_cast<X509_CRL_METHOD *>(builtin->method));
}

// The default method of new lists is the opener's: a second opener keeps
// the built-in one.
TEST_F(XCrlTest, TwoOpenersKeepSeparateDefaultMethods) {
    method_ptr mine(X509_CRL_METHOD_new(nullptr, nullptr, lookup_says_two, nullptr));
    ASSERT_TRUE(mine);
    X509_CRL_set_default_method(mine.get());
    const X509_CRL_METHOD *builtin = nullptr;
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        auto g = second.enter();
        crl_ptr c(X509_CRL_new());
        ASSERT_TRUE(c);
        // The pointer is kept past the block for comparison only. The last check finds the same
        // address in the first opener once its default is reset, so both share one built-in
        // record.
        builtin = c->method;
        EXPECT_NE(mine.get(), builtin);
        EXPECT_EQ(0, builtin->flags);
    }
    crl_ptr c(X509_CRL_new());
    ASSERT_TRUE(c);
    EXPECT_EQ(mine.get(), c->method);
    // This has to happen while mine still exists, since the default is a plain pointer to its
    // record. c keeps the old method, and d, made afterwards, gets the built-in one.
    X509_CRL_set_default_method(nullptr);
    crl_ptr d(X509_CRL_new());
    EXPECT_EQ(builtin, d->method);
}

TEST_F(XCrlTest, SettersMarkTheSignedPartModified) {
    const bytes der = crl_der("cdp_aia/crl_no_idp.crl");
    crl_ptr c = decode(der);
    ASSERT_TRUE(c);
    // The field counts from zero, so version 2 is stored as 1.
    EXPECT_EQ(2, X509_CRL_get_version(c.get()) + 1);
    EXPECT_EQ(0, c->crl.enc.modified);
    // Removing nextUpdate changes the encoding, which decodes without it.
    ASSERT_NE(nullptr, X509_CRL_get0_nextUpdate(c.get()));
    // nextUpdate is optional, so null removes it. lastUpdate is mandatory, and its setter refuses
    // null further down.
    ASSERT_EQ(1, X509_CRL_set1_nextUpdate(c.get(), nullptr));
    EXPECT_EQ(1, c->crl.enc.modified);
    EXPECT_EQ(nullptr, X509_CRL_get0_nextUpdate(c.get()));
    const bytes changed = encode(c.get());
    // The 15 octets are 13 characters and a header of 2. The difference is exact because the
    // lengths around the field still take as many octets as before.
    EXPECT_EQ(der.size() - 15, changed.size()) << "a UTCTime of 15 bytes is gone";
    crl_ptr back = decode(changed);
    ASSERT_TRUE(back);
    EXPECT_EQ(nullptr, X509_CRL_get0_nextUpdate(back.get()));
    EXPECT_EQ(0, ASN1_TIME_compare(X509_CRL_get0_lastUpdate(c.get()), X509_CRL_get0_lastUpdate(back.get())));

    // Version 0 is written (the field is then present), versions are longs.
    crl_ptr fresh(X509_CRL_new());
    EXPECT_EQ(0, X509_CRL_set_version(nullptr, 1));
    // A new list has no version field, and a missing one reads as 0. Setting 0 creates the field,
    // so the getter cannot tell the two states apart but the structure can.
    EXPECT_EQ(0, X509_CRL_get_version(fresh.get()));
    ASSERT_EQ(1, X509_CRL_set_version(fresh.get(), 0));
    ASSERT_NE(nullptr, fresh->crl.version);
    ASSERT_EQ(1, X509_CRL_set_version(fresh.get(), 0x7fffffffL));
    EXPECT_EQ(0x7fffffffL, X509_CRL_get_version(fresh.get()));
    EXPECT_EQ(0, X509_CRL_set1_lastUpdate(fresh.get(), nullptr));
    ASSERT_EQ(1, X509_CRL_set1_lastUpdate(fresh.get(), X509_CRL_get0_lastUpdate(c.get())));
    ASSERT_EQ(1, X509_CRL_set_issuer_name(fresh.get(), X509_CRL_get_issuer(c.get())));
    EXPECT_EQ(0, X509_NAME_cmp(X509_CRL_get_issuer(fresh.get()), X509_CRL_get_issuer(c.get())));

    // Entries: the serial is copied (its own serial is kept as it is).
    X509_REVOKED *rev = X509_REVOKED_new();
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(serial, 77);
    EXPECT_EQ(1, X509_REVOKED_set_serialNumber(rev, serial));
    // The original is freed at once, so the 77 read back below has to come from the entry's own
    // copy. Setting the entry's serial to itself must not destroy it either.
    ASN1_INTEGER_free(serial);
    EXPECT_EQ(1, X509_REVOKED_set_serialNumber(rev, &rev->serialNumber));
    EXPECT_EQ(77, ASN1_INTEGER_to_long(X509_REVOKED_get0_serialNumber(rev)));
    EXPECT_EQ(0, X509_REVOKED_set_revocationDate(rev, nullptr));
    EXPECT_EQ(1, X509_REVOKED_set_revocationDate(rev, X509_CRL_get_lastUpdate(c.get())));
    // The setters above may already have left the mark at 1. Clearing it by hand makes sure that
    // the next check sees the effect of X509_CRL_add0_revoked, which also takes over rev.
    fresh->crl.enc.modified = 0;
    ASSERT_EQ(1, X509_CRL_add0_revoked(fresh.get(), rev));
    EXPECT_EQ(1, fresh->crl.enc.modified);
}

// The extension-list operations mark nothing modified: a change shows in
// the list's encoding once the signed part is encoded again.
TEST_F(XCrlTest, ExtensionListsForwardAndMarkNothing) {
    const bytes der = make_list({entry(3, {reason_ext(1)})}, {kCrlNumber});
    crl_ptr c = decode(der);
    ASSERT_TRUE(c);
    EXPECT_EQ(1, X509_CRL_get_ext_count(c.get()));
    // The result is a position, so 0 is a hit on the first extension. -1 means that the list has
    // no such extension, and -2 further down that the number names no known object.
    EXPECT_EQ(0, X509_CRL_get_ext_by_NID(c.get(), 88, -1));
    EXPECT_EQ(-1, X509_CRL_get_ext_by_NID(c.get(), 140, -1));
    EXPECT_EQ(-1, X509_CRL_get_ext_by_critical(c.get(), 1, -1));
    X509_REVOKED *rev = static_cast<X509_REVOKED *>(VELNOR_sk_get(X509_CRL_get_REVOKED(c.get()), 0));
    EXPECT_EQ(1, X509_REVOKED_get_ext_count(rev));
    EXPECT_EQ(-2, X509_REVOKED_get_ext_by_NID(rev, 99999, -1));
    ERR_clear_queue();  // the object lookup's "unknown nid"
    EXPECT_EQ(nullptr, X509_REVOKED_get_ext(rev, 1));
    int crit = 0;
    // The decoded value is a new object that belongs to the test and is freed at the end; it stays
    // usable after the extension it came from is deleted.
    ASN1_ENUMERATED *reason = static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(rev, 141, &crit, nullptr));
    ASSERT_NE(nullptr, reason);
    EXPECT_EQ(0, crit);
    EXPECT_EQ(1, ASN1_ENUMERATED_to_long(reason));

    // Replace the CRL number: the cached encoding still writes the old one.
    ASN1_INTEGER *number = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(number, 6);
    // X509V3_ADD_REPLACE puts the new value in place of the old one, so the count stays at 1.
    EXPECT_EQ(1, X509_CRL_add1_ext_i2d(c.get(), 88, number, 0, X509V3_ADD_REPLACE));
    EXPECT_EQ(1, X509_CRL_get_ext_count(c.get()));
    EXPECT_EQ(der, encode(c.get()));
    unsigned char *tbs = nullptr;
    // The octets returned here are thrown away. What matters is the side effect: the stored
    // encoding of the signed part is renewed, and the next encode writes the number 6. A caller
    // that changes extensions has to do this before encoding.
    ASSERT_GT(i2d_re_X509_CRL_tbs(c.get(), &tbs), 0);
    VNR_free(tbs);
    const bytes changed = encode(c.get());
    EXPECT_NE(der, changed);
    crl_ptr back = decode(changed);
    ASSERT_TRUE(back);
    EXPECT_EQ(6, ASN1_INTEGER_to_long(back->crl_number));

    // Delete and add a copy on an entry.
    X509_EXTENSION *gone = X509_REVOKED_delete_ext(rev, 0);
    ASSERT_NE(nullptr, gone);
    EXPECT_EQ(0, X509_REVOKED_get_ext_count(rev));
    EXPECT_EQ(1, X509_REVOKED_add_ext(rev, gone, -1));
    EXPECT_EQ(1, X509_REVOKED_get_ext_count(rev));
    X509_EXTENSION_free(gone);
    ASN1_ENUMERATED_free(reason);
    ASN1_INTEGER_free(number);
}

// A duplicate is decoded afresh (its derived values its own) and keeps the
// original's query; a reference keeps the list alive past one free.
TEST_F(XCrlTest, DuplicatesAndReferences) {
    crl_ptr c(X509_CRL_new_ex(nullptr, "provider=default"));
    ASSERT_TRUE(c);
    ASSERT_STREQ("provider=default", c->propq);
    const bytes der = crl_der("cdp_aia/crl_idp_full.crl");
    const unsigned char *p = der.data();
    X509_CRL *same = c.get();
    // Decoding into the list made with a query fills that same object, and the query must survive
    // it, since the duplicate below is expected to carry it.
    ASSERT_EQ(same, d2i_X509_CRL(&same, &p, long(der.size())));
    crl_ptr d(X509_CRL_dup(c.get()));
    ASSERT_TRUE(d);
    ASSERT_NE(nullptr, d->propq);
    EXPECT_STREQ("provider=default", d->propq);
    // Equal text at different addresses shows that each list owns its query string, so both can be
    // freed independently. The same holds for the distribution point.
    EXPECT_NE(c->propq, d->propq);
    EXPECT_EQ(der, encode(d.get()));
    EXPECT_EQ(c->idp_flags, d->idp_flags);
    EXPECT_NE(c->issuing_dist_point, d->issuing_dist_point);
    EXPECT_EQ(0, X509_CRL_match(c.get(), d.get()));
    ASSERT_EQ(1, X509_CRL_up_ref(d.get()));
    // This gives back the reference just taken. The one held by d remains, so the list can still
    // be encoded and is released when d goes out of scope.
    X509_CRL_free(d.get());
    EXPECT_EQ(der, encode(d.get()));
    // X509_REVOKED_dup of a decoded entry.
    crl_ptr e = list_from({entry(9, {reason_ext(1)})}, {});
    ASSERT_TRUE(e);
    X509_REVOKED *rev = static_cast<X509_REVOKED *>(VELNOR_sk_get(X509_CRL_get_REVOKED(e.get()), 0));
    // The copy belongs to the test and is freed separately, while rev stays the property of the
    // list e.
    X509_REVOKED *copy = X509_REVOKED_dup(rev);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, ASN1_INTEGER_compare(X509_REVOKED_get0_serialNumber(rev), X509_REVOKED_get0_serialNumber(copy)));
    EXPECT_EQ(1, X509_REVOKED_get_ext_count(copy));
    X509_REVOKED_free(copy);
}

}  // namespace

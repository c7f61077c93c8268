// Attribute certificates (RFC 5755): certificates made by Go's
// encoding/asn1 (tests/data/x509_acert/gen.sh) decode, re-encode byte for
// byte, verify and give their fields; certificates built and signed here
// with RSA and P-256 verify here and with Go's peer, which reads the same
// fields; a changed byte fails verification; the issuer forms, the
// GeneralizedTime-only validity, the IETF attribute syntax (one value type
// per syntax) with its print-out, attributes from configuration sections
// with and without "ASN1:", PEM and DER over transports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "bio_helpers.h"
#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"
#include "dravik/x509_acert.h"
#include "dravik/x509v3.h"
#include "der_bytes.h"
#include "dumpasn1.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_acert.h"
#include "peer_commands.h"
#include "test_helpers.h"

#ifndef VNR_ACERTPEER
// The build normally sets this to the path of the Go program. With the fallback the file still
// compiles, and SignedHereVerifiesHereAndWithGo leaves out the Go comparison when
// have_peer_program says no.
#define VNR_ACERTPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

// An owner that frees with the library's function for the type.
template <auto Free>
struct Freer {
    // The freeing function is a template argument, so the deleter has no state to pass around.
    // unique_ptr does not call it for a null pointer, so an owner left empty by a failed
    // constructor or decoder needs no special care.
    template <class T>
    void operator()(T *p) const {
        Free(p);
    }
};
using acert_ptr = std::unique_ptr<X509_ACERT, Freer<X509_ACERT_free>>;
using syntax_ptr = std::unique_ptr<VNR_IETF_ATTR_SYNTAX, Freer<VNR_IETF_ATTR_SYNTAX_free>>;
using key_ptr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using name_ptr = std::unique_ptr<X509_NAME, Freer<X509_NAME_free>>;
using conf_ptr = std::unique_ptr<CONF, Freer<NCONF_free>>;
using bio_ptr = std::unique_ptr<BIO, Freer<BIO_free>>;

// Takes a std::string so that zero bytes survive, provided the caller gives the length:
// std::string("\x30\x02\x30\x00", 4) yields four bytes, while without the 4 it would stop at the
// zero and yield three.
bytes bytes_of(const std::string &s) { return bytes(s.begin(), s.end()); }

// Unlike the peer's path, the data directory macro gets no default here, so the build must define
// it.
std::string data_file(const std::string &name) {
    return vnrtest::slurp_file(std::string(VNR_ACERT_TEST_DATA) + "/" + name);
}

bytes der_of(const X509_ACERT *a) { return vnrtest::der(a, i2d_X509_ACERT); }

// Strict decoding for the tests: the whole buffer must be one attribute certificate. Null means
// either that the decoder refused it or that bytes were left over.
acert_ptr decode(const bytes &der) {
    const unsigned char *p = der.data();
    acert_ptr a(d2i_X509_ACERT(nullptr, &p, long(der.size())));
    // d2i moves p past what it consumed. If 300 bytes of a 301-byte buffer are the object, p stops
    // one short of the end and the result is dropped; this check itself queues no error.
    if (a && p != der.data() + der.size()) a.reset();
    return a;
}

// Reads a SubjectPublicKeyInfo, the form in which the data files hold the verification keys. d2i
// advances the local p, so the string's own pointer is left alone.
key_ptr pubkey(const std::string &spki) {
    const auto *p = reinterpret_cast<const unsigned char *>(spki.data());
    return key_ptr(d2i_PUBKEY(nullptr, &p, long(spki.size())));
}

name_ptr cn_name(const char *cn) {
    name_ptr n(X509_NAME_new());
    // The first -1 takes the text up to its terminating zero, the second appends at the end of the
    // name, and the 0 starts a new RDN, which gives a name of exactly one entry.
    if (n) X509_NAME_add_entry_by_txt(n.get(), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    return n;
}

std::string name_text(const X509_NAME *n) {
    if (!n) return "(none)";
    char buf[256];
    // The chosen C string is copied into the returned std::string before buf goes out of scope. A
    // null name was answered above because X509_NAME_oneline would otherwise be handed it.
    return X509_NAME_oneline(n, buf, sizeof buf) ? buf : "?";
}

// Gives lower-case hex without leading zeros. The serial 0x0102030405060708 comes out of BN_bn2hex
// as 0102030405060708 and leaves here as 102030405060708; a failed conversion gives "?".
std::string integer_hex(const ASN1_INTEGER *a) {
    BIGNUM *bn = ASN1_INTEGER_as_BN(a, nullptr);
    char *h = bn ? BN_bn2hex(bn) : nullptr;
    std::string s(h ? h : "?");
    VNR_free(h);
    BN_free(bn);
    // The cast to unsigned char matters because tolower is undefined for negative char values.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    // At least one digit must remain. For "00" the search finds nothing and returns npos, so the
    // minimum is size - 1 = 1 and a single "0" is kept.
    s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
    return s;
}

std::string string_text(const ASN1_STRING *s) {
    // The length is taken from the string object, so embedded zeros are kept and no terminator is
    // relied on.
    return std::string(reinterpret_cast<const char *>(ASN1_STRING_get_data(s)), size_t(s->length));
}

// The first value of the attribute at index i, as DER.
bytes attribute_value_der(X509_ACERT *a, int i) {
    // Encodes the value with its own tag and length, which is why the result can go straight into
    // decode_syntax or be compared with literal DER. An attribute without a value gives an empty
    // vector.
    ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(X509_ACERT_get_attr(a, i), 0);
    return t ? vnrtest::der(t, i2d_ASN1_TYPE) : bytes{};
}

syntax_ptr decode_syntax(const bytes &der) {
    const unsigned char *p = der.data();
    return syntax_ptr(d2i_VNR_IETF_ATTR_SYNTAX(nullptr, &p, long(der.size())));
}

std::string print_syntax(VNR_IETF_ATTR_SYNTAX *s, int indent) {
    bio_ptr mem(BIO_new(BIO_mem_method()));
    // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(1, VNR_IETF_ATTR_SYNTAX_print(mem.get(), s, indent));
    return vnrtest::drain(mem.get());
}

// What the Go peer prints of an attribute certificate, from the accessors.
std::string our_view(X509_ACERT *a, bool signature_ok) {
    // The text is compared with the peer's output as one string, so the order of the lines, the
    // single spaces and the final newline are all part of the format. A change here needs the same
    // change in the peer.
    std::string v = "version " + std::to_string(X509_ACERT_get_version(a)) + "\n";
    auto dn = [](const X509_NAME *n) {
        std::string s = name_text(n);  // "/CN=x" for the one-entry names used here
        // Turns "/CN=Here AA" into "CN=Here AA". The fallbacks "(none)" and "?" do not start with
        // a slash and pass through unchanged.
        return s.size() > 1 && s[0] == '/' ? s.substr(1) : s;
    };
    // The holder lines appear only for the forms that are present, so a holder given just by
    // entity name yields no issuer or serial line.
    if (const VNR_ISSUER_SERIAL *base = X509_ACERT_get0_holder_baseCertId(a)) {
        v += "holder-issuer " + dn(VNR_ISSUER_SERIAL_get0_issuer(base)) + "\n";
        v += "holder-serial " + integer_hex(VNR_ISSUER_SERIAL_get0_serial(base)) + "\n";
    }
    if (const GENERAL_NAMES *ent = X509_ACERT_get0_holder_entityName(a)) {
        // Only the first entity name is shown. Its type is checked before directoryName is read,
        // because the union member is meaningless for other kinds of name; those print as
        // "(none)".
        const auto *g = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(ent, 0));
        v += "holder-entity " + dn(g->type == GEN_DIRNAME ? g->d.directoryName : nullptr) + "\n";
    }
    v += "issuer " + dn(X509_ACERT_get0_issuerName(a)) + "\n";
    v += "serial " + integer_hex(X509_ACERT_get0_serialNumber(a)) + "\n";
    // Prints the ASN.1 type number of each time before the texts. For the certificate from built()
    // the line is "validity 24 24 20250101000000Z 20350101000000Z", where 24 is GeneralizedTime,
    // so a wrong time type shows up even if the digits agree.
    v += "validity " + std::to_string(X509_ACERT_get0_notBefore(a)->type) + " " +
         std::to_string(X509_ACERT_get0_notAfter(a)->type) + " " +
         string_text(X509_ACERT_get0_notBefore(a)) + " " + string_text(X509_ACERT_get0_notAfter(a)) + "\n";
    for (int i = 0; i < X509_ACERT_get_attr_count(a); ++i) {
        X509_ATTRIBUTE *attr = X509_ACERT_get_attr(a, i);
        char oid[80];
        // The last argument asks for the dotted form, so the text does not depend on which names
        // the object table knows.
        OBJ_obj2text(oid, sizeof oid, X509_ATTRIBUTE_get0_object(attr), 1);
        v += std::string("attr ") + oid + " " + std::to_string(X509_ATTRIBUTE_count(attr)) + "\n";
        // Only the group attribute is decoded further. Other attributes are represented by their
        // identifier and value count alone.
        if (OBJ_object2nid(X509_ATTRIBUTE_get0_object(attr)) != OBJ_sn2nid("id-aca-group")) continue;
        syntax_ptr syn = decode_syntax(attribute_value_der(a, i));
        // If the value does not decode, syn is null and no value lines are written. The comparison
        // then fails on the text and nothing dereferences null.
        for (int j = 0; syn && j < VNR_IETF_ATTR_SYNTAX_get_value_num(syn.get()); ++j) {
            int type = -1;
            // The cast is made before the type is known, since the call delivers both together. s
            // may really point to an object identifier, so it is read only after the check for
            // VNR_IETFAS_STRING.
            auto *s = static_cast<ASN1_STRING *>(VNR_IETF_ATTR_SYNTAX_get0_value(syn.get(), j, &type));
            if (type == VNR_IETFAS_STRING) v += "value utf8 " + string_text(s) + "\n";
        }
    }
    // The verdict comes from the caller and is not computed here. That lets one certificate supply
    // the expected text for a damaged copy whose fields are the same but whose signature is not.
    v += signature_ok ? "signature ok\n" : "signature bad\n";
    return v;
}

// Shared builders, static because they use no fixture state. They report failure by returning null
// and do not assert, so a test has to check the result before using it.
class AcertTest : public vnrtest::QueueCheckedTest {
protected:
    // certtool's throw-away RSA-2048 key (tests/data/keys/README): no key
    // generation, which is slow on the emulated leg.
    static key_ptr rsa_key() {
        const std::string der = vnrtest::slurp_file(std::string(VNR_KEY_TEST_DATA) + "/gnutls-rsa2048.der");
        const auto *p = reinterpret_cast<const unsigned char *>(der.data());
        // The decoder works out the key type and container from the DER itself, so no type is
        // named here.
        return key_ptr(d2i_AutoPrivateKey(nullptr, &p, long(der.size())));
    }
    static key_ptr p256_key() {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        EVP_PKEY *pk = nullptr;
        // The group has to be set after keygen_init and before keygen. If a step fails, pk stays
        // null and the caller gets an empty owner.
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_group_name(ctx, "P-256") > 0)
            EVP_PKEY_keygen(ctx, &pk);
        EVP_PKEY_CTX_free(ctx);
        return key_ptr(pk);
    }
    static conf_ptr conf_of(const std::string &text) {
        conf_ptr c(NCONF_new(nullptr));
        // The memory BIO reads the caller's text in place, without a copy. That is fine here
        // because the BIO is gone when the function returns, while text is still alive.
        bio_ptr in(BIO_new_mem_buf(text.data(), int(text.size())));
        long eline = 0;
        if (!c || !in || NCONF_load_bio(c.get(), in.get(), &eline) <= 0) return nullptr;
        return c;
    }
    // Returns a raw pointer that the caller must release with ASN1_STRING_free. Text that is not a
    // valid GeneralizedTime gives null and leaves nothing allocated.
    static ASN1_GENERALIZEDTIME *gentime(const char *text) {
        ASN1_GENERALIZEDTIME *t = ASN1_GENERALIZEDTIME_new();
        if (t && !ASN1_GENERALIZEDTIME_assign_text(t, text)) {
            ASN1_STRING_free(t);
            return nullptr;
        }
        return t;
    }
    // The fewest fields that make an encodable attribute certificate.
    static acert_ptr minimal() {
        acert_ptr a(X509_ACERT_new());
        name_ptr aa = cn_name("Min AA");
        ASN1_INTEGER *serial = ASN1_INTEGER_new();
        ASN1_GENERALIZEDTIME *t = gentime("20250101000000Z");
        // The chain stops at the first failure, so no setter sees a null object from the
        // allocations above.
        const bool ok = a && aa && serial && t && X509_ACERT_set_version(a.get(), 1) &&
                        ASN1_INTEGER_assign_long(serial, 1) && X509_ACERT_set1_serialNumber(a.get(), serial) &&
                        X509_ACERT_set1_issuerName(a.get(), aa.get()) && X509_ACERT_set1_notBefore(a.get(), t) &&
                        X509_ACERT_set1_notAfter(a.get(), t);
        // Freed on success and failure alike: the set1 setters stored copies, so these two objects
        // still belong to this function.
        ASN1_INTEGER_free(serial);
        ASN1_STRING_free(t);
        // An algorithm in both places, as signing would set them.
        for (X509_ALGOR *alg : {&a->sig_alg, &a->acinfo->signature})
            if (ok) X509_ALGOR_assign(alg, OBJ_nid2obj(OBJ_sn2nid("RSA-SHA256")), V_ASN1_NULL, nullptr);
        // The explicit move is required: a conditional expression is not moved from implicitly,
        // and unique_ptr cannot be copied. The result has algorithms but no signature, so it is
        // good for encoding tests, not for verification.
        return ok ? std::move(a) : nullptr;
    }
    // The attribute certificate the Go peer also makes: holder by issuer
    // and serial and by entity name, a v2 issuer, a group attribute built
    // from a configuration section, unsigned.
    static acert_ptr built() {
        acert_ptr a(X509_ACERT_new());
        if (!a || !X509_ACERT_set_version(a.get(), 1)) return nullptr;
        VNR_ISSUER_SERIAL *base = VNR_ISSUER_SERIAL_new();
        ASN1_INTEGER *serial = ASN1_INTEGER_new();
        name_ptr holder_ca = cn_name("Holder CA"), holder = cn_name("Holder"), issuer = cn_name("Here AA");
        // Until the holder setter below runs, base belongs to this function, so this failure path
        // has to free it together with serial.
        if (!base || !serial || !ASN1_INTEGER_assign_long(serial, 0x1234) ||
            !VNR_ISSUER_SERIAL_set1_issuer(base, holder_ca.get()) || !VNR_ISSUER_SERIAL_set1_serial(base, serial)) {
            VNR_ISSUER_SERIAL_free(base);
            ASN1_INTEGER_free(serial);
            return nullptr;
        }
        // Ownership of base passes to the certificate here; it must not be freed afterwards.
        // serial was only copied into base, which is why it can be reused for the certificate's
        // own number.
        X509_ACERT_set0_holder_baseCertId(a.get(), base);
        GENERAL_NAMES *entity = GENERAL_NAMES_new();
        GENERAL_NAME *gen = GENERAL_NAME_new();
        // Ownership moves up step by step: the duplicated name goes to gen, gen to the list, and
        // the list to the certificate, which then frees the whole tree.
        GENERAL_NAME_set0_value(gen, GEN_DIRNAME, X509_NAME_dup(holder.get()));
        VELNOR_sk_append(entity, gen);
        X509_ACERT_set0_holder_entityName(a.get(), entity);
        // This number needs 57 bits, more than a 32-bit long can hold, hence the uint64 setter in
        // place of the long one used for the holder's serial.
        const bool ok = ASN1_INTEGER_assign_uint64(serial, 0x0102030405060708ULL) &&
                        X509_ACERT_set1_serialNumber(a.get(), serial) && X509_ACERT_set1_issuerName(a.get(), issuer.get());
        ASN1_INTEGER_free(serial);
        ASN1_GENERALIZEDTIME *nb = gentime("20250101000000Z"), *na = gentime("20350101000000Z");
        const bool times = X509_ACERT_set1_notBefore(a.get(), nb) && X509_ACERT_set1_notAfter(a.get(), na);
        ASN1_STRING_free(nb);
        ASN1_STRING_free(na);
        // The sections nest: attrs names ietf, which names authority and values. IMPLICIT:0
        // replaces the SEQUENCE tag with [0] (0xa0 on the wire), IMPLICIT:6 makes the IA5String a
        // URI general name (0x86), and values becomes a SEQUENCE of two UTF8Strings.
        conf_ptr conf = conf_of(
            "[attrs]\nid-aca-group = ASN1:SEQUENCE:ietf\n"
            "[ietf]\nauthority = IMPLICIT:0,SEQUENCE:authority\nvalues = SEQUENCE:values\n"
            "[authority]\nuri = IMPLICIT:6,IA5STRING:http://here.example\n"
            "[values]\nv1 = UTF8String:admin\nv2 = UTF8String:ops\n");
        // The earlier results are checked only now, after the temporary objects have been freed,
        // so returning here leaks none of them.
        if (!ok || !times || !conf || !X509_ACERT_add_attr_nconf(conf.get(), "attrs", a.get())) return nullptr;
        return a;
    }
};

// Go's certificates: DER kept byte for byte, the signature, the fields and
// the group attribute's IETF syntax with its print-out; every changed byte
// of the signed part or the signature fails verification.
TEST_F(AcertTest, GoCertificatesDecodeReencodeVerifyAndReadBack) {
    for (const char *alg : {"rsa", "p256"}) {
        SCOPED_TRACE(alg);
        const bytes der = bytes_of(data_file(std::string("go_") + alg + ".der"));
        key_ptr key = pubkey(data_file(std::string("go_") + alg + "_key.der"));
        ASSERT_TRUE(key);
        acert_ptr a = decode(der);
        ASSERT_TRUE(a);
        EXPECT_EQ(der, der_of(a.get()));
        EXPECT_EQ(1, X509_ACERT_verify(a.get(), key.get()));
        EXPECT_EQ(1, X509_ACERT_get_version(a.get()));
        // The encoded serial starts with the byte 01; integer_hex drops the leading zero digit,
        // which leaves 15 digits.
        EXPECT_EQ("102030405060708", integer_hex(X509_ACERT_get0_serialNumber(a.get())));
        EXPECT_EQ("/CN=Go AA", name_text(X509_ACERT_get0_issuerName(a.get())));
        const VNR_ISSUER_SERIAL *base = X509_ACERT_get0_holder_baseCertId(a.get());
        ASSERT_NE(nullptr, base);
        EXPECT_EQ("/CN=Holder CA", name_text(VNR_ISSUER_SERIAL_get0_issuer(base)));
        EXPECT_EQ("1234", integer_hex(VNR_ISSUER_SERIAL_get0_serial(base)));
        EXPECT_EQ(nullptr, X509_ACERT_get0_holder_digest(a.get()));
        EXPECT_EQ(V_ASN1_GENERALIZEDTIME, (X509_ACERT_get0_notBefore(a.get()))->type);
        const X509_ALGOR *outer = nullptr;
        // A null signature pointer means that only the algorithm is wanted. The result is borrowed
        // from the certificate.
        X509_ACERT_get0_signature(a.get(), nullptr, &outer);
        // The algorithm stands both outside and inside the signed part, and the two have to agree;
        // verification elsewhere in these tests returns 0 when they differ.
        EXPECT_EQ(0, X509_ALGOR_compare(outer, X509_ACERT_get0_info_sigalg(a.get())));
        EXPECT_EQ(OBJ_sn2nid(std::string(alg) == "rsa" ? "RSA-SHA256" : "ecdsa-with-SHA256"),
                  X509_ACERT_get_signature_nid(a.get()));
        ASSERT_EQ(1, X509_ACERT_get_attr_count(a.get()));
        // The search starts after index -1, that is at the first attribute, and returns an index,
        // so 0 here means found in first place and not failure.
        EXPECT_EQ(0, X509_ACERT_get_attr_by_NID(a.get(), OBJ_sn2nid("id-aca-group"), -1));
        syntax_ptr syn = decode_syntax(attribute_value_der(a.get(), 0));
        ASSERT_TRUE(syn);
        EXPECT_EQ("  URI:http://go.example\n  admin  ops\n", print_syntax(syn.get(), 2));

        // The last byte of the serial (inside the signed part) and the last
        // byte of the signature, each changed.
        const bytes serial = bytes_of(std::string("\x02\x08\x01\x02\x03\x04\x05\x06\x07\x08", 10));
        // Searches for the complete INTEGER, tag and length included, since the content bytes
        // alone would be a weaker marker. The offset found is used below to hit a known place.
        const auto in_info = std::search(der.begin(), der.end(), serial.begin(), serial.end());
        ASSERT_NE(der.end(), in_info);
        // The encoded serial has 10 bytes, so start + 9 is its last content byte, 08. Neither
        // position is a tag or length of the certificate's outer structure.
        for (size_t at : {size_t(in_info - der.begin()) + serial.size() - 1, der.size() - 1}) {
            SCOPED_TRACE(at);
            bytes bad = der;
            // Flipping the lowest bit turns the serial's final 08 into 09 and leaves the lengths
            // as they were.
            bad[at] ^= 0x01;
            acert_ptr b = decode(bad);
            // A refusal by the decoder also counts as rejection. Its errors are cleared so that
            // they do not leak into the next round.
            if (!b) {
                ERR_clear_queue();
                continue;
            }
            // Compared with 1 and not with 0, because a failing verification may also return a
            // negative value.
            EXPECT_NE(1, X509_ACERT_verify(b.get(), key.get()));
            ERR_clear_queue();
        }
    }
}

// Built here, signed with RSA (through a key) and P-256 (through a digest
// context), verified here and by the Go peer, which reads the fields the
// accessors give; the other key and a changed byte fail.
TEST_F(AcertTest, SignedHereVerifiesHereAndWithGo) {
    key_ptr rsa = rsa_key(), ec = p256_key();
    ASSERT_TRUE(rsa && ec);
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Both keys go through the same steps. The one not in use serves as the wrong key, so the pair
    // has to exist before the loop starts.
    for (EVP_PKEY *key : {rsa.get(), ec.get()}) {
        const bool is_rsa = key == rsa.get();
        SCOPED_TRACE(is_rsa ? "RSA" : "P-256");
        acert_ptr a = built();
        ASSERT_TRUE(a);
        if (is_rsa) {
            // Signing reports success with a positive number that need not be 1, hence the test
            // for greater than 0.
            EXPECT_GT(X509_ACERT_sign(a.get(), key, EVP_sha256()), 0);
        } else {
            EVP_MD_CTX *ctx = EVP_MD_CTX_new();
            ASSERT_NE(nullptr, ctx);
            // The context must be bound to digest and key before X509_ACERT_sign_ctx, which is
            // given no key of its own.
            ASSERT_EQ(1, EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key));
            EXPECT_GT(X509_ACERT_sign_ctx(a.get(), ctx), 0);
            EVP_MD_CTX_free(ctx);
        }
        EXPECT_EQ(1, X509_ACERT_verify(a.get(), key));
        EXPECT_NE(1, X509_ACERT_verify(a.get(), is_rsa ? ec.get() : rsa.get()));
        ERR_clear_queue();
        const bytes der = der_of(a.get());
        ASSERT_FALSE(der.empty());
        acert_ptr back = decode(der);
        ASSERT_TRUE(back);
        EXPECT_EQ(der, der_of(back.get()));
        EXPECT_EQ(1, X509_ACERT_verify(back.get(), key));

        bytes bad = der;
        // The byte before the last lies within the signature value. For P-256 that value is itself
        // DER, and this spot falls inside the second INTEGER, away from its tag, length and sign
        // bit, so the certificate still has to decode and only verification may fail.
        bad[der.size() - 2] ^= 0x80;
        acert_ptr flipped = decode(bad);
        ASSERT_TRUE(flipped);
        EXPECT_NE(1, X509_ACERT_verify(flipped.get(), key));
        ERR_clear_queue();

        // Differing algorithms inside and outside the signed part: 0.
        X509_ALGOR_assign(&back->sig_alg, OBJ_nid2obj(OBJ_sn2nid("RSA-SHA512")), V_ASN1_NULL, nullptr);
        // Only the outer algorithm of back was changed; the inner one is still the one set by
        // signing. The result must be exactly 0, a stricter check than for a wrong signature. a
        // stays untouched for the peer comparison below.
        EXPECT_EQ(0, X509_ACERT_verify(back.get(), key));
        ERR_clear_queue();

        if (vnrtest::have_dumpasn1()) {
            EXPECT_TRUE(vnrtest::Dumpasn1().accepts(der));
        }
        // Leaves only this key's round, so what does not need the peer has to stand above this
        // line.
        if (!vnrtest::have_peer_program(VNR_ACERTPEER)) continue;
        const bytes spki = vnrtest::der(key, i2d_PUBKEY);
        ASSERT_FALSE(spki.empty());
        const std::string keyfile = dir.put("key.der", spki);
        const std::string file = dir.put("ac.der", der);
        EXPECT_EQ(our_view(a.get(), true),
                  vnrtest::command_output(std::string(VNR_ACERTPEER) + " parse -key " + keyfile + " " + file));
        // The expected text is again built from a: bad differs from it in one signature byte, so
        // the peer must read the same fields and change only the last line.
        EXPECT_EQ(our_view(a.get(), false), vnrtest::command_output(std::string(VNR_ACERTPEER) + " parse -key " +
                                                                   keyfile + " " + dir.put("bad.der", bad)));
    }
}

// The issuer's forms: set1_issuerName writes the v2 form as [0] holding one
// directory name; get0_issuerName answers only for that shape.
TEST_F(AcertTest, IssuerForms) {
    name_ptr aa = cn_name("Some AA"), other = cn_name("Other AA");
    ASSERT_TRUE(aa && other);
    {
        acert_ptr a(X509_ACERT_new());
        ASSERT_TRUE(a);
        // A new certificate has no issuer name yet, and the getter answers null.
        EXPECT_EQ(nullptr, X509_ACERT_get0_issuerName(a.get()));
        ASSERT_EQ(1, X509_ACERT_set1_issuerName(a.get(), aa.get()));
        EXPECT_EQ(X509_ACERT_ISSUER_V2, a->acinfo->issuer.type);
        EXPECT_EQ(0, X509_NAME_cmp(aa.get(), X509_ACERT_get0_issuerName(a.get())));
        unsigned char *enc = nullptr;
        // Encodes the issuer field by itself through its own item, so the bytes can be checked
        // from offset 0. The buffer is allocated by the library and released with VNR_free once
        // copied.
        const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(&a->acinfo->issuer), &enc,
                                       X509_ACERT_ISSUER_item());
        // Fatal because the checks below index up to byte 4.
        ASSERT_GT(n, 4);
        const bytes issuer_der(enc, enc + n);
        VNR_free(enc);
        // [0] { SEQUENCE { [4] { Name } } }: one general name, the directory name.
        EXPECT_EQ(0xa0, issuer_der[0]);
        EXPECT_EQ(0x30, issuer_der[2]);
        EXPECT_EQ(0xa4, issuer_der[4]);
        // The lengths are single bytes here. For "Some AA" the Name takes 20 bytes, [4] 22, the
        // SEQUENCE 24 and [0] 26: byte 1 is 24 and n is 26. Each wrapper being exactly 2 larger
        // proves that nothing stands beside the one name.
        EXPECT_EQ(size_t(n), size_t(issuer_der[1]) + 2);
        EXPECT_EQ(size_t(issuer_der[1]), size_t(issuer_der[3]) + 2);
        // Setting again replaces the one name.
        ASSERT_EQ(1, X509_ACERT_set1_issuerName(a.get(), other.get()));
        EXPECT_EQ(0, X509_NAME_cmp(other.get(), X509_ACERT_get0_issuerName(a.get())));
        EXPECT_EQ(1, VELNOR_sk_count(a->acinfo->issuer.u.v2Form->issuerName));
    }
    // One way of bending an issuer out of the shape that get0_issuerName accepts. shape expects a
    // certificate whose issuer already is the v2 form with one name, since the functions below
    // reach into v2Form directly.
    struct Case {
        const char *what;
        void (*shape)(X509_ACERT *, const X509_NAME *);
    };
    // Each entry breaks a different condition: the form, the number of names, and the kind of
    // name.
    const Case cases[] = {
        {"v1 form",
         [](X509_ACERT *a, const X509_NAME *n) {
             X509_ACERT_ISSUER &iss = a->acinfo->issuer;
             // The old form has to be freed while the union still holds it. After v1Form is
             // assigned the pointer is lost, and type must change with it so that the right member
             // is encoded and freed.
             X509_ACERT_ISSUER_V2FORM_free(iss.u.v2Form);
             iss.type = X509_ACERT_ISSUER_V1;
             iss.u.v1Form = GENERAL_NAMES_new();
             GENERAL_NAME *g = GENERAL_NAME_new();
             GENERAL_NAME_set0_value(g, GEN_DIRNAME, X509_NAME_dup(n));
             VELNOR_sk_append(iss.u.v1Form, g);
         }},
        {"v2 form with two names",
         [](X509_ACERT *a, const X509_NAME *n) {
             // The new name goes after the existing one. Although both are directory names, the
             // getter must not pick one of them.
             GENERAL_NAME *g = GENERAL_NAME_new();
             GENERAL_NAME_set0_value(g, GEN_DIRNAME, X509_NAME_dup(n));
             VELNOR_sk_append(a->acinfo->issuer.u.v2Form->issuerName, g);
         }},
        {"v2 form with a URI",
         [](X509_ACERT *a, const X509_NAME *) {
             GENERAL_NAMES *names = a->acinfo->issuer.u.v2Form->issuerName;
             // Taking the name off the list hands it to the caller, so it is freed here before the
             // URI takes its place. The list again has one entry, only of another kind.
             GENERAL_NAME_free(static_cast<GENERAL_NAME *>(VELNOR_sk_take_first(names)));
             GENERAL_NAME *g = GENERAL_NAME_new();
             ASN1_IA5STRING *uri = ASN1_IA5STRING_new();
             ASN1_STRING_set(uri, "http://aa.example", -1);
             GENERAL_NAME_set0_value(g, GEN_URI, uri);
             VELNOR_sk_append(names, g);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        acert_ptr a = minimal();
        ASSERT_TRUE(a);
        // Establishes the v2 form that the shape functions rely on; the order of these two calls
        // matters.
        ASSERT_EQ(1, X509_ACERT_set1_issuerName(a.get(), aa.get()));
        c.shape(a.get(), other.get());
        EXPECT_EQ(nullptr, X509_ACERT_get0_issuerName(a.get()));
        // The shape survives encoding, and setting a name brings back the
        // v2 form of one name.
        acert_ptr back = decode(der_of(a.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(nullptr, X509_ACERT_get0_issuerName(back.get()));
        // For the v1 case the setter has to switch the form back, and for the others drop the
        // names already there; otherwise the getter would still answer null.
        ASSERT_EQ(1, X509_ACERT_set1_issuerName(back.get(), aa.get()));
        EXPECT_EQ(0, X509_NAME_cmp(aa.get(), X509_ACERT_get0_issuerName(back.get())));
    }
}

// GeneralizedTime only (RFC 5755 section 4.2.6): the setters refuse a
// UTCTime without an error and keep the old time; the decoder refuses a
// UTCTime in the validity.
TEST_F(AcertTest, ValidityIsGeneralizedTimeOnly) {
    acert_ptr a(X509_ACERT_new());
    ASSERT_TRUE(a);
    ASN1_GENERALIZEDTIME *gt = gentime("20300601120000Z");
    ASSERT_NE(nullptr, gt);
    ASSERT_EQ(1, X509_ACERT_set1_notBefore(a.get(), gt));
    ASSERT_EQ(1, X509_ACERT_set1_notAfter(a.get(), gt));
    EXPECT_NE(gt, X509_ACERT_get0_notBefore(a.get()));  // a copy
    ASN1_STRING *utc = ASN1_STRING_new_of_type(V_ASN1_UTCTIME);
    // The two-digit year 30 means 2030, so this is the same instant as gt. A refusal can then only
    // be due to the type.
    ASSERT_TRUE(utc && ASN1_UTCTIME_assign_text(utc, "300601120000Z"));
    // The setters share one signature and can be looped over as function pointers; comparing set
    // with one of them selects the matching getter.
    for (auto set : {X509_ACERT_set1_notBefore, X509_ACERT_set1_notAfter}) {
        const ASN1_GENERALIZEDTIME *before = set == X509_ACERT_set1_notBefore ? X509_ACERT_get0_notBefore(a.get())
                                                                              : X509_ACERT_get0_notAfter(a.get());
        EXPECT_EQ(0, set(a.get(), utc));
        EXPECT_EQ(0u, ERR_peek_oldest_code());
        const ASN1_GENERALIZEDTIME *after = set == X509_ACERT_set1_notBefore ? X509_ACERT_get0_notBefore(a.get())
                                                                             : X509_ACERT_get0_notAfter(a.get());
        // Compares the pointers, not just the contents: the refused call must not even have
        // replaced the stored object.
        EXPECT_EQ(before, after);
        EXPECT_EQ("20300601120000Z", string_text(after));
        // The time already in the slot: kept as it is.
        EXPECT_EQ(1, set(a.get(), after));
        EXPECT_EQ(after, set == X509_ACERT_set1_notBefore ? X509_ACERT_get0_notBefore(a.get())
                                                          : X509_ACERT_get0_notAfter(a.get()));
    }
    ASN1_STRING_free(utc);
    ASN1_STRING_free(gt);

    // Go's certificate with notBefore rewritten as the UTCTime of the same
    // instant: refused by the decoder.
    const bytes der = bytes_of(data_file("go_p256.der"));
    // The literal is split because a hex escape swallows the hex digits that follow: "\x0f2025"
    // would be read as one escape. The 17 bytes are tag, length 0x0f and 15 characters.
    const bytes gt_nb = bytes_of(std::string("\x18\x0f" "20250101000000Z", 17));
    auto at = std::search(der.begin(), der.end(), gt_nb.begin(), gt_nb.end());
    ASSERT_NE(der.end(), at);
    bytes utc_der = der;
    // at points into der, so its offset is carried over to the copy. Just the tag byte is replaced
    // there, and the enclosing lengths stay right.
    auto u = utc_der.begin() + (at - der.begin());
    *u = 0x17;  // same length: the 15 digits as a UTCTime's text
    EXPECT_FALSE(decode(utc_der));
    // In contrast to the setters, the decoder does queue an error.
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
}

// The IETF attribute syntax from DER: the values' one type becomes the
// syntax's; a mixture is refused with "passed invalid argument" and the
// caller's pointer cleared; the print-out.
TEST_F(AcertTest, IetfSyntaxDecodeAndPrint) {
    const struct {
        const char *what;
        // Complete encodings. In the first entry, 2 header bytes, 22 for the [0] authority and 16
        // for the two strings make the 40 passed as length.
        bytes der;
        // The type is the common type of the values. With no values there is nothing to take it
        // from, and the last entry shows that OCTETS is reported.
        int type, values;
        // Known object identifiers print by name and others in dotted form; the octets 00 7f print
        // as two dots; an empty syntax prints only the newline, without indent.
        const char *printed;  // indent 2
    } cases[] = {
        {"utf8 strings with a policy authority",
         bytes_of(std::string("\x30\x26\xa0\x14\x86\x12http://a.example/x\x30\x0e\x0c\x05" "admin\x0c\x05" "staff", 40)),
         VNR_IETFAS_STRING, 2, "  URI:http://a.example/x\n  admin  staff\n"},
        {"object identifiers", bytes_of(std::string("\x30\x0c\x30\x0a\x06\x03\x2a\x03\x04\x06\x03\x55\x04\x03", 14)),
         VNR_IETFAS_OID, 2, "  1.2.3.4  commonName\n"},
        {"octets", bytes_of(std::string("\x30\x0c\x30\x0a\x04\x02\x00\x7f\x04\x04grp1", 14)), VNR_IETFAS_OCTETS, 2,
         "  ..  grp1\n"},
        {"no values", bytes_of(std::string("\x30\x02\x30\x00", 4)), VNR_IETFAS_OCTETS, 0, "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        syntax_ptr syn = decode_syntax(c.der);
        ASSERT_TRUE(syn);
        EXPECT_EQ(c.type, syn->type);
        EXPECT_EQ(c.values, VNR_IETF_ATTR_SYNTAX_get_value_num(syn.get()));
        EXPECT_EQ(c.printed, print_syntax(syn.get(), 2));
        EXPECT_EQ(c.der, vnrtest::der(syn.get(), i2d_VNR_IETF_ATTR_SYNTAX));
        // An index equal to the count is one past the end and must give null. The type pointer may
        // be null when the caller does not want it.
        EXPECT_EQ(nullptr, VNR_IETF_ATTR_SYNTAX_get0_value(syn.get(), c.values, nullptr));
    }
    // An OCTET STRING beside a UTF8String, decoded afresh and into an
    // existing syntax.
    const bytes mixed = bytes_of(std::string("\x30\x08\x30\x06\x04\x01" "a\x0c\x01" "b", 10));
    for (bool into_existing : {false, true}) {
        SCOPED_TRACE(into_existing);
        VNR_IETF_ATTR_SYNTAX *slot = into_existing ? VNR_IETF_ATTR_SYNTAX_new() : nullptr;
        const unsigned char *p = mixed.data();
        EXPECT_EQ(nullptr, d2i_VNR_IETF_ATTR_SYNTAX(&slot, &p, long(mixed.size())));
        // The failed call leaves slot null even when it came in with an object, so nothing remains
        // here for the test to free.
        EXPECT_EQ(nullptr, slot);
        const uint32_t e = take_error();
        EXPECT_EQ(ERR_LIB_X509V3, vnr_err_code_lib(e));
        // Both sides pass through vnr_err_code_reason, so the constant is reduced in the same way
        // as the queued code before they are compared.
        EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT), vnr_err_code_reason(e));
    }
}

// Values added one by one: the first sets the type, another type is refused,
// the syntax owns what it takes.
TEST_F(AcertTest, IetfSyntaxAddValues) {
    syntax_ptr syn(VNR_IETF_ATTR_SYNTAX_new());
    ASSERT_TRUE(syn);
    EXPECT_EQ(0, VNR_IETF_ATTR_SYNTAX_get_value_num(syn.get()));
    // A null value is refused. This also covers the nested OBJ_txt2obj calls below: if one failed,
    // the add would return 0 and the assertion would catch it.
    EXPECT_EQ(0, VNR_IETF_ATTR_SYNTAX_add1_value(syn.get(), VNR_IETFAS_OID, nullptr));
    // Despite the add1 in the name, a value that is accepted belongs to the syntax from then on,
    // so the new object is not freed here.
    ASSERT_EQ(1, VNR_IETF_ATTR_SYNTAX_add1_value(syn.get(), VNR_IETFAS_OID, OBJ_txt2obj("1.2.3.4", 1)));
    EXPECT_EQ(VNR_IETFAS_OID, syn->type);
    ASN1_UTF8STRING *s = ASN1_UTF8STRING_new();
    ASSERT_TRUE(s && ASN1_STRING_set(s, "admin", 5));
    EXPECT_EQ(0, VNR_IETF_ATTR_SYNTAX_add1_value(syn.get(), VNR_IETFAS_STRING, s));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT), vnr_err_code_reason(take_error()));
    ASN1_STRING_free(s);  // refused: still the caller's
    ASSERT_EQ(1, VNR_IETF_ATTR_SYNTAX_add1_value(syn.get(), VNR_IETFAS_OID, OBJ_txt2obj("2.5.4.3", 1)));
    EXPECT_EQ(2, VNR_IETF_ATTR_SYNTAX_get_value_num(syn.get()));
    int type = -1;
    EXPECT_NE(nullptr, VNR_IETF_ATTR_SYNTAX_get0_value(syn.get(), 1, &type));
    EXPECT_EQ(VNR_IETFAS_OID, type);
    // The indent also serves as the gap between values. With 0 they run together, whereas an
    // indent of 2 gives two spaces before each.
    EXPECT_EQ("1.2.3.4commonName\n", print_syntax(syn.get(), 0));

    // An unknown value type is refused on an empty syntax too.
    syntax_ptr empty(VNR_IETF_ATTR_SYNTAX_new());
    ASN1_OCTET_STRING *o = ASN1_OCTET_STRING_new();
    EXPECT_EQ(0, VNR_IETF_ATTR_SYNTAX_add1_value(empty.get(), 7, o));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT), vnr_err_code_reason(take_error()));
    // The same o can be used again because the refused call left it with the caller. The refusal
    // must not have fixed a type either, or this add would fail.
    ASSERT_EQ(1, VNR_IETF_ATTR_SYNTAX_add1_value(empty.get(), VNR_IETFAS_OCTETS, o));
    EXPECT_EQ(VNR_IETFAS_OCTETS, empty->type);

    // A decoded syntax without values holds an empty list: its first added
    // value still sets the type.
    syntax_ptr decoded = decode_syntax(bytes_of(std::string("\x30\x02\x30\x00", 4)));
    ASSERT_TRUE(decoded);
    // The decoded empty syntax reports OCTETS, yet an object identifier is accepted: what counts
    // is that the list is empty, not the type stored.
    ASSERT_EQ(1, VNR_IETF_ATTR_SYNTAX_add1_value(decoded.get(), VNR_IETFAS_OID, OBJ_txt2obj("1.2.3.4", 1)));
    EXPECT_EQ(VNR_IETFAS_OID, decoded->type);

    // The policy authority is replaced whole.
    GENERAL_NAMES *names = GENERAL_NAMES_new();
    // The syntax takes the list itself and not a copy, which the pointer comparison confirms.
    VNR_IETF_ATTR_SYNTAX_set0_policyAuthority(syn.get(), names);
    EXPECT_EQ(names, VNR_IETF_ATTR_SYNTAX_get0_policyAuthority(syn.get()));
    // Setting null removes the authority. names belonged to the syntax, so the test must not use
    // or free it after this.
    VNR_IETF_ATTR_SYNTAX_set0_policyAuthority(syn.get(), nullptr);
    EXPECT_EQ(nullptr, VNR_IETF_ATTR_SYNTAX_get0_policyAuthority(syn.get()));
}

// Attributes from a configuration section: "ASN1:" (exact, white space
// after it skipped) gives the generated value's DER typed SEQUENCE, other
// values their bytes as an OCTET STRING; a failing entry stops the walk.
TEST_F(AcertTest, AttributesFromConfiguration) {
    // The value as it goes on the wire: the generated value's own DER (the
    // SEQUENCE-typed value holds it whole), or an OCTET STRING of the text.
    const struct {
        const char *what;
        const char *entry;
        // For the SEQUENCE entry: 30 06 encloses 02 01 05 (n, the integer 5) and 0c 01 x (s), 8
        // bytes in all. The lower-case prefix is not recognised, so its 11 characters become an
        // OCTET STRING of length 0x0b.
        bytes value_der;
    } cases[] = {
        {"generated UTF8String", "1.2.3.4 = ASN1:UTF8String:hello", bytes_of(std::string("\x0c\x05hello", 7))},
        {"white space after the prefix", "1.2.3.4 = ASN1:   UTF8String:hello",
         bytes_of(std::string("\x0c\x05hello", 7))},
        {"generated SEQUENCE", "1.2.3.4 = ASN1:SEQUENCE:seq",
         bytes_of(std::string("\x30\x06\x02\x01\x05\x0c\x01x", 8))},
        {"plain five letters", "1.2.3.4 = hello", bytes_of(std::string("\x04\x05hello", 7))},
        {"prefix in lower case", "1.2.3.4 = asn1:UTF8:x", bytes_of(std::string("\x04\x0b" "asn1:UTF8:x", 13))},
        {"named by short name", "id-aca-group = ops", bytes_of(std::string("\x04\x03ops", 5))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The seq section is added to each configuration, though only the SEQUENCE entry refers to
        // it.
        conf_ptr conf = conf_of(std::string("[attrs]\n") + c.entry + "\n[seq]\nn = INTEGER:5\ns = UTF8String:x\n");
        ASSERT_TRUE(conf);
        // Encoding below needs the mandatory fields, so a minimal certificate is used. The failure
        // cases further down never encode and make do with an empty one.
        acert_ptr a = minimal();
        ASSERT_TRUE(a);
        ASSERT_EQ(1, X509_ACERT_add_attr_nconf(conf.get(), "attrs", a.get()));
        ASSERT_EQ(1, X509_ACERT_get_attr_count(a.get()));
        EXPECT_EQ(1, X509_ATTRIBUTE_count(X509_ACERT_get_attr(a.get(), 0)));
        EXPECT_EQ(c.value_der, attribute_value_der(a.get(), 0));
        // It survives the certificate's encoding.
        acert_ptr back = decode(der_of(a.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(c.value_der, attribute_value_der(back.get(), 0));
    }

    // Failures: the entries before the failing one stay added.
    conf_ptr conf = conf_of("[attrs]\n1.2.3.4 = one\n1.2.3.5 = ASN1:NOSUCHTYPE:x\n1.2.3.6 = three\n"
                            "[unknown]\n1.2.3.4 = one\nno-such-attribute = two\n"
                            "[novalue]\n1.2.3.4 = one\n1.2.3.7 = x\n");
    ASSERT_TRUE(conf);
    {
        // Each failure block starts from a new certificate, so the attribute count shows exactly
        // what that one call added.
        acert_ptr a(X509_ACERT_new());
        EXPECT_EQ(0, X509_ACERT_add_attr_nconf(conf.get(), "attrs", a.get()));
        EXPECT_EQ(1, X509_ACERT_get_attr_count(a.get()));
        EXPECT_NE(0u, ERR_peek_oldest_code());
        ERR_clear_queue();
    }
    {
        acert_ptr a(X509_ACERT_new());
        EXPECT_EQ(0, X509_ACERT_add_attr_nconf(conf.get(), "unknown", a.get()));
        EXPECT_EQ(1, X509_ACERT_get_attr_count(a.get()));
        ERR_clear_queue();
    }
    {
        acert_ptr a(X509_ACERT_new());
        EXPECT_EQ(0, X509_ACERT_add_attr_nconf(conf.get(), "no such section", a.get()));
        // Without the section there is nothing to walk: the call fails with no attribute added,
        // unlike the partial results above.
        EXPECT_EQ(0, X509_ACERT_get_attr_count(a.get()));
        ERR_clear_queue();
    }
    {
        // An entry without a value (a section made by a program, not the
        // parser, can hold one).
        VELNOR_SK *entries = NCONF_get_section(conf.get(), "novalue");
        // The list belongs to the configuration and is not a copy, so a change to one of its
        // entries is seen by X509_ACERT_add_attr_nconf.
        ASSERT_EQ(2, VELNOR_sk_count(entries));
        auto *entry = static_cast<CONF_VALUE *>(VELNOR_sk_get(entries, 1));
        // Kept aside so the string can be put back. While value is null the configuration no
        // longer refers to it, and freeing the configuration would not release it.
        char *value = entry->value;
        entry->value = nullptr;
        acert_ptr a(X509_ACERT_new());
        EXPECT_EQ(0, X509_ACERT_add_attr_nconf(conf.get(), "novalue", a.get()));
        // Restored straight after the call, ahead of the checks.
        entry->value = value;
        EXPECT_EQ(1, X509_ACERT_get_attr_count(a.get()));
        const char *data = nullptr;
        int flags = 0;
        // Peeking leaves the error in the queue, which still owns the text data points to. The
        // queue is therefore cleared only after the comparison.
        const uint32_t e = ERR_peek_oldest_code_data(&data, &flags);
        EXPECT_EQ(ERR_LIB_X509, vnr_err_code_lib(e));
        EXPECT_EQ(X509_R_INVALID_ATTRIBUTES, vnr_err_code_reason(e));
        EXPECT_STREQ("name=1.2.3.7,section=novalue", data);
        ERR_clear_queue();
    }
}

// PEM under "ATTRIBUTE CERTIFICATE" and DER over transports read back to the
// same certificate.
TEST_F(AcertTest, PemAndDerTransportsRoundTrip) {
    const bytes der = bytes_of(data_file("go_rsa.der"));
    acert_ptr a = decode(der);
    ASSERT_TRUE(a);
    bio_ptr pem(BIO_new(BIO_mem_method()));
    ASSERT_EQ(1, PEM_write_bio_X509_ACERT(pem.get(), a.get()));
    const std::string text = vnrtest::drain(pem.get());
    EXPECT_EQ(0u, text.find("-----BEGIN ATTRIBUTE CERTIFICATE-----\n"));
    EXPECT_NE(std::string::npos, text.find("\n-----END ATTRIBUTE CERTIFICATE-----\n"));
    // The BIO reads from text in place, so text has to outlive it.
    bio_ptr in(BIO_new_mem_buf(text.data(), int(text.size())));
    acert_ptr back(PEM_read_bio_X509_ACERT(in.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(der, der_of(back.get()));

    // A certificate block is not an attribute certificate.
    const std::string other = "-----BEGIN CERTIFICATE-----\n" + text.substr(text.find('\n') + 1);
    bio_ptr wrong(BIO_new_mem_buf(other.data(), int(other.size())));
    EXPECT_EQ(nullptr, PEM_read_bio_X509_ACERT(wrong.get(), nullptr, nullptr, nullptr));
    ERR_clear_queue();

    bio_ptr mem(BIO_new(BIO_mem_method()));
    ASSERT_EQ(1, i2d_X509_ACERT_bio(mem.get(), a.get()));
    X509_ACERT *slot = nullptr;
    acert_ptr read(d2i_X509_ACERT_bio(mem.get(), &slot));
    ASSERT_TRUE(read);
    // slot and read are the same object. Only read owns it; freeing slot as well would be a double
    // free.
    EXPECT_EQ(read.get(), slot);
    EXPECT_EQ(der, der_of(read.get()));
    acert_ptr copy(X509_ACERT_dup(a.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(der, der_of(copy.get()));
}

// The holder's issuer-and-serial and object digest info: setters copy,
// getters borrow.
TEST_F(AcertTest, IssuerSerialAndDigestInfo) {
    // A raw pointer, since the certificate takes it over further down through the set0 call.
    VNR_ISSUER_SERIAL *is = VNR_ISSUER_SERIAL_new();
    ASSERT_NE(nullptr, is);
    EXPECT_EQ(nullptr, VNR_ISSUER_SERIAL_get0_issuer(is));
    name_ptr ca = cn_name("Holder CA");
    ASSERT_EQ(1, VNR_ISSUER_SERIAL_set1_issuer(is, ca.get()));
    EXPECT_EQ(0, X509_NAME_cmp(ca.get(), VNR_ISSUER_SERIAL_get0_issuer(is)));
    ASN1_BIT_STRING *uid = ASN1_BIT_STRING_new();
    ASSERT_TRUE(uid && ASN1_STRING_set(uid, "\x01\x02", 2));
    ASSERT_EQ(1, VNR_ISSUER_SERIAL_set1_issuerUID(is, uid));
    // Different pointers but equal contents show that the setter made a copy, so uid can be freed
    // right after.
    EXPECT_NE(uid, VNR_ISSUER_SERIAL_get0_issuerUID(is));
    EXPECT_EQ(0, ASN1_STRING_compare(uid, VNR_ISSUER_SERIAL_get0_issuerUID(is)));
    ASN1_STRING_free(uid);

    VNR_OBJECT_DIGEST_INFO *odi = VNR_OBJECT_DIGEST_INFO_new();
    ASSERT_NE(nullptr, odi);
    X509_ALGOR *alg = X509_ALGOR_new();
    // V_ASN1_UNDEF leaves the parameters out altogether, unlike V_ASN1_NULL in minimal(), which
    // writes an explicit NULL.
    X509_ALGOR_assign(alg, OBJ_nid2obj(OBJ_sn2nid("SHA256")), V_ASN1_UNDEF, nullptr);
    ASN1_BIT_STRING *digest = ASN1_BIT_STRING_new();
    // Thirty-two filler bytes, the size of a SHA-256 digest; nothing is hashed. The temporary
    // string lives until the end of the statement, and ASN1_STRING_set copies from it.
    ASSERT_TRUE(digest && ASN1_STRING_set(digest, std::string(32, '\xab').data(), 32));
    ASSERT_EQ(1, VNR_OBJECT_DIGEST_INFO_set1_digest(odi, 1, alg, digest));
    int type = -1;
    const X509_ALGOR *got_alg = nullptr;
    const ASN1_BIT_STRING *got = nullptr;
    VNR_OBJECT_DIGEST_INFO_get0_digest(odi, &type, &got_alg, &got);
    EXPECT_EQ(1, type);
    EXPECT_EQ(0, X509_ALGOR_compare(alg, got_alg));
    EXPECT_EQ(0, ASN1_STRING_compare(digest, got));
    // The comparisons come first because alg and digest are the originals. The copies inside odi
    // stay valid and are encoded below.
    X509_ALGOR_free(alg);
    ASN1_STRING_free(digest);

    acert_ptr a = minimal();
    // From here the certificate owns is and odi, and the getters return these same pointers.
    X509_ACERT_set0_holder_baseCertId(a.get(), is);
    X509_ACERT_set0_holder_digest(a.get(), odi);
    EXPECT_EQ(is, X509_ACERT_get0_holder_baseCertId(a.get()));
    EXPECT_EQ(odi, X509_ACERT_get0_holder_digest(a.get()));
    // The holder's three forms survive encoding.
    acert_ptr back = decode(der_of(a.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(0, X509_NAME_cmp(ca.get(), VNR_ISSUER_SERIAL_get0_issuer(X509_ACERT_get0_holder_baseCertId(back.get()))));
    // The algorithm is skipped by passing null. got now points into back and no longer into odi.
    VNR_OBJECT_DIGEST_INFO_get0_digest(X509_ACERT_get0_holder_digest(back.get()), &type, nullptr, &got);
    EXPECT_EQ(1, type);
    EXPECT_EQ(32, (got)->length);
    // Null removes the digest form. odi belonged to the certificate, so it must not be used after
    // this.
    X509_ACERT_set0_holder_digest(a.get(), nullptr);
    EXPECT_EQ(nullptr, X509_ACERT_get0_holder_digest(a.get()));
}

// Extensions through the attribute certificate's own list (untagged in
// AttributeCertificateInfo, unlike a certificate's).
TEST_F(AcertTest, ExtensionsAddAndDecode) {
    acert_ptr a = minimal();
    ASSERT_TRUE(a);
    EXPECT_EQ(nullptr, X509_ACERT_get0_extensions(a.get()));
    ASN1_OCTET_STRING *skid = ASN1_OCTET_STRING_new();
    ASSERT_TRUE(skid && ASN1_STRING_set(skid, "\x01\x02\x03", 3));
    // The extension holds an encoding of skid and not the object, so skid is still the caller's to
    // free. The 0 marks the extension as not critical.
    ASSERT_EQ(1, X509_ACERT_add1_ext_i2d(a.get(), OBJ_sn2nid("subjectKeyIdentifier"), skid, 0, X509V3_ADD_DEFAULT));
    ASN1_STRING_free(skid);
    acert_ptr back = decode(der_of(a.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(1, VELNOR_sk_count(X509_ACERT_get0_extensions(back.get())));
    // Starts at a value other than 0, so the check below shows that the call really wrote the
    // critical flag.
    int crit = -2;
    // Returns a newly decoded object that belongs to the caller, unlike the borrowed results of
    // the get0 functions.
    auto *got = static_cast<ASN1_OCTET_STRING *>(
        X509_ACERT_get_ext_d2i(back.get(), OBJ_sn2nid("subjectKeyIdentifier"), &crit, nullptr));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(0, crit);
    EXPECT_EQ(3, (got)->length);
    ASN1_STRING_free(got);
}

}  // namespace

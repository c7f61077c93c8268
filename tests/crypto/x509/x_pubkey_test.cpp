// The public-key information (SubjectPublicKeyInfo): the GnuTLS certtool and
// Go keys of X25519, X448, Ed25519 and Ed448 decode and encode again byte
// for byte through every reader and writer; what the decoding keeps when
// the key inside cannot be made (RFC 8410 section 3: no parameters, the
// key's exact length); the typed readers' type tests and slots; setting,
// comparing and duplicating records; and the refusals on the error queue.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/ecx.h"
#include "internal/encode_decode.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "spki_checks.h"
#include "test_helpers.h"
#include "vectors.h"

#include "../ecx/ecx_tool_keys.inc"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::der_allocated;
using vnrtest::take_newest_reason;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

bytes spki_of(const ecxtest::ToolKey &t) { return from_hex(std::string(t.spki_prefix) + t.pubkey); }

// The private key of a PKCS#8 PrivateKeyInfo, a legacy key object (a key
// held by a provider is written through the encoders, which may hold none
// for it).
EVP_PKEY *legacy_private_key(const bytes &der) {
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size()));
    if (!p8) return nullptr;
    EVP_PKEY *pk = evp_pkcs82pkey_legacy(p8, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return pk;
}

EVP_PKEY *private_key_of(const ecxtest::ToolKey &t) { return legacy_private_key(from_hex(t.pkcs8)); }

// The typed reader and writer of each key type.
struct Typed {
    int id;
    ECX_KEY *(*d2i)(ECX_KEY **, const unsigned char **, long);
    int (*i2d)(const ECX_KEY *, unsigned char **);
};
constexpr Typed kTyped[] = {
    {EVP_PKEY_ED25519, vnr_d2i_ED25519_PUBKEY, vnr_i2d_ED25519_PUBKEY},
    {EVP_PKEY_ED448, vnr_d2i_ED448_PUBKEY, vnr_i2d_ED448_PUBKEY},
    {EVP_PKEY_X25519, vnr_d2i_X25519_PUBKEY, vnr_i2d_X25519_PUBKEY},
    {EVP_PKEY_X448, vnr_d2i_X448_PUBKEY, vnr_i2d_X448_PUBKEY},
};
const Typed &typed(int id) {
    for (const Typed &t : kTyped)
        if (t.id == id) return t;
    return kTyped[0];
}

class XPubkeyTest : public vnrtest::QueueCheckedTest {};

// Every tool key: the record decodes and encodes again as it came (its
// algorithm and key bits read back), and so does its duplicate; the legacy reader makes the key and
// i2d_PUBKEY writes the tool's bytes; the typed reader and writer do the
// same; and the tool's private key writes the same public key.
TEST_F(XPubkeyTest, ToolKeysReadAndWriteBackByteForByte) {
    for (const ecxtest::ToolKey &t : ecxtest::kToolKeys) {
        SCOPED_TRACE(t.name);
        const bytes der = spki_of(t);
        const long len = long(der.size());

        const unsigned char *p = der.data();
        X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, len);
        ASSERT_NE(nullptr, xpk);
        EXPECT_EQ(der.data() + der.size(), p);
        ASN1_OBJECT *alg = nullptr;
        const unsigned char *bits = nullptr;
        int nbits = 0;
        X509_ALGOR *palg = nullptr;
        EXPECT_EQ(1, X509_PUBKEY_get0_param(&alg, &bits, &nbits, &palg, xpk));
        EXPECT_EQ(t.id, OBJ_object2nid(alg));
        EXPECT_EQ(nullptr, palg->parameter);
        EXPECT_EQ(t.pubkey, to_hex(bytes(bits, bits + nbits)));
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(xpk, i2d_X509_PUBKEY)));
        // A duplicate writes the same bytes (the Ed448 key's last byte,
        // 0x80, has seven trailing zero bits that are not unused).
        X509_PUBKEY *dup = X509_PUBKEY_dup(xpk);
        ASSERT_NE(nullptr, dup);
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(dup, i2d_X509_PUBKEY)));
        X509_PUBKEY_free(dup);
        X509_PUBKEY_free(xpk);

        p = der.data();
        EVP_PKEY *pk = vnr_d2i_PUBKEY_legacy(nullptr, &p, len);
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ(der.data() + der.size(), p);
        EXPECT_EQ(t.id, EVP_PKEY_get_id(pk));
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(pk, i2d_PUBKEY)));

        p = der.data();
        ECX_KEY *key = typed(t.id).d2i(nullptr, &p, len);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(der.data() + der.size(), p);
        EXPECT_EQ(t.pubkey, to_hex(bytes(key->pubkey, key->pubkey + key->keylen)));
        EXPECT_EQ(nullptr, key->privkey);
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(key, typed(t.id).i2d)));
        vnr_ecx_key_free(key);

        EVP_PKEY *priv = private_key_of(t);
        ASSERT_NE(nullptr, priv);
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(priv, i2d_PUBKEY)));
        EXPECT_EQ(1, EVP_PKEY_eq(pk, priv));
        EVP_PKEY_free(priv);
        EVP_PKEY_free(pk);
    }
}

// A well-formed SubjectPublicKeyInfo whose key cannot be made decodes
// without a key and leaves nothing on the queue; asking for the key says
// "decode error", and a key reader refuses it with its input unmoved.
// Malformed structures are refused outright.
TEST_F(XPubkeyTest, KeyThatCannotBeMadeDecodesWithoutIt) {
    const std::string key = ecxtest::kToolKeys[0].pubkey;
    struct Case {
        const char *what;
        std::string hex;
        bool structure_ok;
    };
    const Case cases[] = {
        {"a NULL parameter (RFC 8410 section 3 forbids any)", "302c300706032b65700500032100" + key, true},
        {"33 key bytes", "302b300506032b6570032200" + key + "00", true},
        {"31 key bytes", "3029300506032b6570032000" + key.substr(0, 62), true},
        {"a malformed parameter", "302c300706032b6570ff00032100" + key, false},
        {"an unknown algorithm", "302d3008060628cf06030201032100" + key, true},
        {"a truncated key", "302a300506032b6570032100" + key.substr(0, 62), false},
        {"no key", "3007300506032b6570", false},
        {"an OCTET STRING for the key", "302a300506032b6570042100" + key, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes der = from_hex(c.hex);
        const unsigned char *p = der.data();
        X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
        EXPECT_EQ(c.structure_ok, xpk != nullptr);
        if (xpk) {
            EXPECT_EQ(0u, ERR_peek_oldest_code());
            EXPECT_EQ(nullptr, X509_PUBKEY_get0(xpk));
            EXPECT_EQ(std::make_pair(int(ERR_LIB_EVP), int(EVP_R_DECODE_ERROR)), take_newest_reason());
            EXPECT_EQ(to_hex(der), to_hex(der_allocated(xpk, i2d_X509_PUBKEY)));
            X509_PUBKEY_free(xpk);
        }
        ERR_clear_queue();
        p = der.data();
        EXPECT_EQ(nullptr, vnr_d2i_ED25519_PUBKEY(nullptr, &p, long(der.size())));
        EXPECT_EQ(der.data(), p);
        EXPECT_EQ(nullptr, vnr_d2i_PUBKEY_legacy(nullptr, &p, long(der.size())));
        EXPECT_EQ(der.data(), p);
        ERR_clear_queue();
    }
}

// The typed readers take only their own type: the Ed25519 reader through
// its getter ("expecting an ecx key"), the others silently.  A reader
// given a slot frees the record there and stores the new one.
TEST_F(XPubkeyTest, TypedReadersTakeTheirTypeAndFillTheSlot) {
    const bytes x25519 = spki_of(ecxtest::kToolKeys[2]);
    const bytes ed25519 = spki_of(ecxtest::kToolKeys[0]);
    const unsigned char *p = x25519.data();
    EXPECT_EQ(nullptr, vnr_d2i_ED25519_PUBKEY(nullptr, &p, long(x25519.size())));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_EVP), int(EVP_R_EXPECTING_AN_ECX_KEY)), take_newest_reason());
    EXPECT_EQ(x25519.data(), p);
    for (auto *reader : {vnr_d2i_ED448_PUBKEY, vnr_d2i_X25519_PUBKEY, vnr_d2i_X448_PUBKEY}) {
        p = ed25519.data();
        EXPECT_EQ(nullptr, reader(nullptr, &p, long(ed25519.size())));
        EXPECT_EQ(ed25519.data(), p);
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }

    ECX_KEY *slot = nullptr;
    p = x25519.data();
    ECX_KEY *first = vnr_d2i_X25519_PUBKEY(&slot, &p, long(x25519.size()));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, slot);
    p = x25519.data();
    ECX_KEY *second = vnr_d2i_X25519_PUBKEY(&slot, &p, long(x25519.size()));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, slot);
    vnr_ecx_key_free(slot);

    // A key object's slot alike.
    EVP_PKEY *pk = nullptr;
    p = ed25519.data();
    ASSERT_NE(nullptr, vnr_d2i_PUBKEY_legacy(&pk, &p, long(ed25519.size())));
    p = ed25519.data();
    ASSERT_NE(nullptr, vnr_d2i_PUBKEY_legacy(&pk, &p, long(ed25519.size())));
    EVP_PKEY_free(pk);

    // No record: the writers write nothing.
    EXPECT_EQ(0, vnr_i2d_X25519_PUBKEY(nullptr, nullptr));
    EXPECT_EQ(0, i2d_PUBKEY(nullptr, nullptr));
}

// The key files of tests/data/keys (Go's and GnuTLS certtool's).
bytes key_file(const char *name) {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The SubjectPublicKeyInfo of a PKCS#8 private key file.
bytes spki_of_private(const char *name) {
    EVP_PKEY *pk = legacy_private_key(key_file(name));
    if (!pk) return {};
    bytes der = der_allocated(pk, i2d_PUBKEY);
    EVP_PKEY_free(pk);
    return der;
}

// A SubjectPublicKeyInfo with its algorithm's parameter replaced (type -1:
// removed).
bytes with_parameter(const bytes &der, int ptype, void *pval) {
    const unsigned char *p = der.data();
    X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
    if (!xpk) return {};
    ASN1_OBJECT *obj = nullptr;
    X509_PUBKEY_get0_param(&obj, nullptr, nullptr, nullptr, xpk);
    X509_PUBKEY_set0_param(xpk, OBJ_dup(obj), ptype, pval, nullptr, 0);
    bytes out = der_allocated(xpk, i2d_X509_PUBKEY);
    X509_PUBKEY_free(xpk);
    return out;
}

// A typed reader of the common form, run on der: what it wrote back with
// its writer (empty when it refused).
template <class T, T *(*Read)(T **, const unsigned char **, long), int (*Write)(const T *, unsigned char **),
          void (*Free)(T *)>
bytes typed_round_trip(const bytes &der) {
    const unsigned char *p = der.data();
    T *rec = Read(nullptr, &p, long(der.size()));
    if (!rec) {
        EXPECT_EQ(der.data(), p);
        return {};
    }
    EXPECT_EQ(der.data() + der.size(), p);
    bytes out = der_allocated(rec, Write);
    Free(rec);
    return out;
}

// The readers of RSA, EC and DSA records: each takes its own type and
// writes it back byte for byte.  The RSA and DSA readers refuse another
// type through their record getters (with its reason), the EC reader by
// its own type test, silently.  A DSA key without parameters (RFC 3279
// section 2.3.2: inherited from the issuer) is read by d2i_DSA_PUBKEY and
// refused by the reader that wants p, q and g.
TEST_F(XPubkeyTest, TypedReadersOfRsaEcAndDsa) {
    const bytes rsa = key_file("go-rsa2048-spki.der");
    const bytes ec = spki_of_private("go-ec-p256-p8.der");
    const bytes dsa = spki_of_private("go-dsa2048-p8.der");
    const bytes dsa_bare = with_parameter(dsa, V_ASN1_UNDEF, nullptr);
    ASSERT_TRUE(!rsa.empty() && !ec.empty() && !dsa.empty() && !dsa_bare.empty());
    ASSERT_LT(dsa_bare.size(), dsa.size());
    ERR_clear_queue();
    using rt = bytes (*)(const bytes &);
    constexpr rt kRsa = typed_round_trip<RSA, d2i_RSA_PUBKEY, i2d_RSA_PUBKEY, RSA_free>;
    constexpr rt kEc = typed_round_trip<EC_KEY, d2i_EC_PUBKEY, i2d_EC_PUBKEY, EC_KEY_free>;
    constexpr rt kDsa = typed_round_trip<DSA, d2i_DSA_PUBKEY, i2d_DSA_PUBKEY, DSA_free>;
    constexpr rt kDsaPqg = typed_round_trip<DSA, vnr_d2i_DSA_PUBKEY, i2d_DSA_PUBKEY, DSA_free>;
    struct Case {
        const char *what;
        rt reader;
        const bytes &in;
        bool reads;
        int reason;  // EVP reason of a refusal, 0: none
    };
    const Case cases[] = {
        {"RSA reader, RSA key", kRsa, rsa, true, 0},
        {"RSA reader, EC key", kRsa, ec, false, EVP_R_EXPECTING_AN_RSA_KEY},
        {"EC reader, EC key", kEc, ec, true, 0},
        {"EC reader, RSA key", kEc, rsa, false, 0},
        {"DSA reader, DSA key", kDsa, dsa, true, 0},
        {"DSA reader, EC key", kDsa, ec, false, EVP_R_EXPECTING_A_DSA_KEY},
        {"DSA reader, DSA key without parameters", kDsa, dsa_bare, true, 0},
        {"DSA reader wanting p, q and g, DSA key", kDsaPqg, dsa, true, 0},
        {"DSA reader wanting p, q and g, DSA key without parameters", kDsaPqg, dsa_bare, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes out = c.reader(c.in);
        EXPECT_EQ(c.reads ? to_hex(c.in) : "", to_hex(out));
        if (c.reason)
            EXPECT_EQ(std::make_pair(int(ERR_LIB_EVP), c.reason), take_newest_reason());
        else
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        ERR_clear_queue();
    }
}

// i2d_PUBKEY of a legacy key into a buffer of the caller's advances the
// pointer; with a pointer to null the caller owns the buffer it gets.  Records whose
// algorithms differ only in their parameter compare unequal without their
// keys being looked at (the one without a key would give -2).
TEST_F(XPubkeyTest, WritingIntoBuffersAndComparingParameters) {
    const bytes ec = spki_of_private("go-ec-p256-p8.der");
    ASSERT_FALSE(ec.empty());
    const unsigned char *p = ec.data();
    EVP_PKEY *pk = vnr_d2i_PUBKEY_legacy(nullptr, &p, long(ec.size()));
    ASSERT_NE(nullptr, pk);
    bytes buf(ec.size() + 8);
    unsigned char *out = buf.data();
    ASSERT_EQ(int(ec.size()), i2d_PUBKEY(pk, &out));
    EXPECT_EQ(buf.data() + ec.size(), out);
    EXPECT_EQ(to_hex(ec), to_hex(bytes(buf.begin(), buf.begin() + long(ec.size()))));
    unsigned char *owned = nullptr;
    ASSERT_EQ(int(ec.size()), i2d_PUBKEY(pk, &owned));
    ASSERT_NE(nullptr, owned);
    EXPECT_EQ(0, std::memcmp(owned, ec.data(), ec.size()));
    VNR_free(owned);
    EXPECT_EQ(int(ec.size()), i2d_PUBKEY(pk, nullptr));
    EVP_PKEY_free(pk);

    // The same key bits on another curve (secp384r1, RFC 5480 section
    // 2.1.1.1): no key can be made.
    const bytes other = with_parameter(ec, V_ASN1_OBJECT, OBJ_txt2obj("1.3.132.0.34", 1));
    ASSERT_FALSE(other.empty());
    X509_PUBKEY *xa = nullptr, *xb = nullptr;
    const unsigned char *pa = ec.data(), *pb = other.data();
    ASSERT_NE(nullptr, d2i_X509_PUBKEY(&xa, &pa, long(ec.size())));
    ASSERT_NE(nullptr, d2i_X509_PUBKEY(&xb, &pb, long(other.size())));
    ERR_clear_queue();
    EXPECT_EQ(0, X509_PUBKEY_eq(xa, xb));
    EXPECT_EQ(1, X509_PUBKEY_eq(xb, xb));
    X509_PUBKEY_free(xa);
    X509_PUBKEY_free(xb);
}

// The SubjectPublicKeyInfos of one key of every family the decoders read.
std::vector<std::pair<std::string, bytes>> keys_of_every_family() {
    std::vector<std::pair<std::string, bytes>> out;
    for (const ecxtest::ToolKey &t : ecxtest::kToolKeys) out.emplace_back(t.name, spki_of(t));
    out.emplace_back("RSA", key_file("go-rsa2048-spki.der"));
    out.emplace_back("EC P-256", spki_of_private("go-ec-p256-p8.der"));
    out.emplace_back("DSA", spki_of_private("go-dsa2048-p8.der"));
    out.emplace_back("DH", spki_of_private("go-dh2048-p8.der"));
    return out;
}

// Both paths make the same key: d2i_PUBKEY through the decoders (no engine
// supplies a key method) a key held by a provider, the legacy reader a
// legacy key record, and the two compare equal; nothing is left on the
// queue.  A record's key is one object however often it is asked for, and
// an implicitly tagged SubjectPublicKeyInfo ([3] IMPLICIT) has its key
// decoded as if it were tagged SEQUENCE.
TEST_F(XPubkeyTest, DecodersAndLegacyMethodsMakeEqualKeys) {
    for (const auto &[name, der] : keys_of_every_family()) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(der.empty());
        const long len = long(der.size());
        const unsigned char *p = der.data();
        EVP_PKEY *provided = d2i_PUBKEY(nullptr, &p, len);
        ASSERT_NE(nullptr, provided);
        EXPECT_EQ(der.data() + der.size(), p);
        EXPECT_TRUE(evp_pkey_is_provided(provided));
        p = der.data();
        EVP_PKEY *legacy = vnr_d2i_PUBKEY_legacy(nullptr, &p, len);
        ASSERT_NE(nullptr, legacy);
        EXPECT_TRUE(evp_pkey_is_legacy(legacy));
        EXPECT_EQ(1, EVP_PKEY_eq(provided, legacy));
        EXPECT_EQ(0u, ERR_peek_oldest_code());

        p = der.data();
        X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, len);
        ASSERT_NE(nullptr, xpk);
        EVP_PKEY *cached = X509_PUBKEY_get0(xpk);
        ASSERT_NE(nullptr, cached);
        EXPECT_EQ(cached, X509_PUBKEY_get0(xpk));
        EXPECT_EQ(1, EVP_PKEY_eq(cached, legacy));
        X509_PUBKEY_free(xpk);

        bytes tagged = der;
        tagged[0] = V_ASN1_CONTEXT_SPECIFIC | V_ASN1_CONSTRUCTED | 3;
        p = tagged.data();
        ASN1_VALUE *v = nullptr;
        ASSERT_LT(0, ASN1_item_ex_decode(&v, &p, len, X509_PUBKEY_item(), 3, V_ASN1_CONTEXT_SPECIFIC, 0, nullptr));
        auto *implicit = reinterpret_cast<X509_PUBKEY *>(v);
        ASSERT_NE(nullptr, X509_PUBKEY_get0(implicit));
        EXPECT_EQ(1, EVP_PKEY_eq(X509_PUBKEY_get0(implicit), legacy));
        X509_PUBKEY_free(implicit);
        EXPECT_EQ(0u, ERR_peek_oldest_code());

        EVP_PKEY_free(provided);
        EVP_PKEY_free(legacy);
    }
}

// The DER of an AlgorithmIdentifier-only SubjectPublicKeyInfo whose
// algorithm is 1.3.6.1.4.1.32473.n (an arc of the documentation range of
// RFC 5612) and whose key is an empty BIT STRING.
bytes spki_with_unknown_algorithm(unsigned n) {
    bytes oid = {0x2b, 6, 1, 4, 1, 0x81, 0xfd, 0x59};  // 1.3.6.1.4.1.32473
    bytes arc;
    do {
        arc.insert(arc.begin(), static_cast<unsigned char>((n & 0x7f) | (arc.empty() ? 0 : 0x80)));
        n >>= 7;
    } while (n);
    oid.insert(oid.end(), arc.begin(), arc.end());
    bytes alg = {0x30, static_cast<unsigned char>(oid.size() + 2), 0x06, static_cast<unsigned char>(oid.size())};
    alg.insert(alg.end(), oid.begin(), oid.end());
    bytes der = {0x30, static_cast<unsigned char>(alg.size() + 3)};
    der.insert(der.end(), alg.begin(), alg.end());
    der.insert(der.end(), {0x03, 0x01, 0x00});
    return der;
}

// The decoders' cache is keyed by the algorithm's text, which comes from
// untrusted certificates: 10,000 SubjectPublicKeyInfos with distinct
// unknown algorithms decode (without a key) and leave the cache's size
// as it was, while a known key type does make an entry.
TEST_F(XPubkeyTest, UnknownAlgorithmsAddNothingToTheDecoderCache) {
    const bytes known = spki_of(ecxtest::kToolKeys[0]);
    const unsigned char *p = known.data();
    EVP_PKEY_free(d2i_PUBKEY(nullptr, &p, long(known.size())));
    ERR_clear_queue();
    const size_t before = vnr_decoder_cache_count(nullptr);
    EXPECT_LT(0u, before);
    for (unsigned i = 0; i < 10000; ++i) {
        const bytes der = spki_with_unknown_algorithm(i);
        p = der.data();
        X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, xpk) << i;
        EXPECT_EQ(nullptr, X509_PUBKEY_get0(xpk));
        X509_PUBKEY_free(xpk);
        ERR_clear_queue();
    }
    EXPECT_EQ(before, vnr_decoder_cache_count(nullptr));
}

// X509_PUBKEY_set caches the caller's own key and writes the key's form;
// records compare by algorithm and key, and a duplicate compares equal and
// writes the same bytes.
TEST_F(XPubkeyTest, SetCompareAndDuplicate) {
    EVP_PKEY *a = private_key_of(ecxtest::kToolKeys[0]);
    EVP_PKEY *b = private_key_of(ecxtest::kToolKeys[4]);
    EVP_PKEY *x = private_key_of(ecxtest::kToolKeys[2]);
    ASSERT_TRUE(a && b && x);
    X509_PUBKEY *xa = nullptr, *xb = nullptr, *xx = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&xa, a));
    ASSERT_EQ(1, X509_PUBKEY_set(&xb, b));
    ASSERT_EQ(1, X509_PUBKEY_set(&xx, x));
    EXPECT_EQ(a, X509_PUBKEY_get0(xa));
    EVP_PKEY *got = X509_PUBKEY_get(xa);
    EXPECT_EQ(a, got);
    EVP_PKEY_free(got);
    EXPECT_EQ(to_hex(spki_of(ecxtest::kToolKeys[0])), to_hex(der_allocated(xa, i2d_X509_PUBKEY)));

    // Setting again replaces the record in the slot.
    ASSERT_EQ(1, X509_PUBKEY_set(&xa, a));

    X509_PUBKEY *da = X509_PUBKEY_dup(xa);
    ASSERT_NE(nullptr, da);
    EXPECT_NE(nullptr, X509_PUBKEY_get0(da));
    EXPECT_EQ(der_allocated(xa, i2d_X509_PUBKEY), der_allocated(da, i2d_X509_PUBKEY));
    struct Pair {
        const X509_PUBKEY *l, *r;
        int eq;
    };
    const Pair pairs[] = {{xa, xa, 1}, {xa, da, 1}, {xa, xb, 0}, {xa, xx, 0}, {xa, nullptr, 0}, {nullptr, xa, 0}};
    for (const Pair &c : pairs) EXPECT_EQ(c.eq, X509_PUBKEY_eq(c.l, c.r));

    // A record decoded from the same bytes holds a key the decoders made,
    // equal to the caller's; one whose key cannot be made (33 key bytes)
    // is not comparable by key, and its duplicate writes the same bytes.
    const bytes der = der_allocated(xa, i2d_X509_PUBKEY);
    const unsigned char *p = der.data();
    X509_PUBKEY *decoded = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(1, X509_PUBKEY_eq(xa, decoded));
    X509_PUBKEY_free(decoded);
    const bytes bad = from_hex(std::string("302b300506032b6570032200") + ecxtest::kToolKeys[0].pubkey + "00");
    X509_PUBKEY *plain[2] = {};
    for (X509_PUBKEY *&r : plain) {
        p = bad.data();
        ASSERT_NE(nullptr, d2i_X509_PUBKEY(&r, &p, long(bad.size())));
    }
    EXPECT_EQ(-2, X509_PUBKEY_eq(plain[0], plain[1]));
    X509_PUBKEY *dplain = X509_PUBKEY_dup(plain[0]);
    ASSERT_NE(nullptr, dplain);
    EXPECT_EQ(bad, der_allocated(dplain, i2d_X509_PUBKEY));
    X509_PUBKEY_free(dplain);
    for (X509_PUBKEY *r : plain) X509_PUBKEY_free(r);

    for (X509_PUBKEY *r : {xa, xb, xx, da}) X509_PUBKEY_free(r);
    for (EVP_PKEY *k : {a, b, x}) EVP_PKEY_free(k);
}

// The fields set directly: the algorithm and the key bits, which the
// record then writes; a record made in a context keeps it and a copy of
// the query.
TEST_F(XPubkeyTest, FieldsSetDirectly) {
    X509_PUBKEY *xpk = X509_PUBKEY_new_ex(nullptr, "provider=default");
    ASSERT_NE(nullptr, xpk);
    VNR_LIB_CTX *ctx = reinterpret_cast<VNR_LIB_CTX *>(1);
    const char *query = nullptr;
    EXPECT_EQ(1, X509_PUBKEY_get0_libctx(&ctx, &query, xpk));
    EXPECT_EQ(nullptr, ctx);
    EXPECT_STREQ("provider=default", query);
    const bytes key = from_hex(ecxtest::kToolKeys[0].pubkey);
    auto *bits = static_cast<unsigned char *>(VNR_alloc(key.size()));
    ASSERT_NE(nullptr, bits);
    std::copy(key.begin(), key.end(), bits);
    ASSERT_EQ(1, X509_PUBKEY_set0_param(xpk, OBJ_nid2obj(EVP_PKEY_ED25519), V_ASN1_UNDEF, nullptr, bits,
                                        int(key.size())));
    EXPECT_EQ(to_hex(spki_of(ecxtest::kToolKeys[0])), to_hex(der_allocated(xpk, i2d_X509_PUBKEY)));
    X509_PUBKEY_free(xpk);
}

// What is refused, and why.
TEST_F(XPubkeyTest, Refusals) {
    EXPECT_EQ(nullptr, X509_PUBKEY_get0(nullptr));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_X509), int(ERR_R_PASSED_NULL_PARAMETER)), take_newest_reason());
    EVP_PKEY *pk = private_key_of(ecxtest::kToolKeys[0]);
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(0, X509_PUBKEY_set(nullptr, pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_X509), int(ERR_R_PASSED_NULL_PARAMETER)), take_newest_reason());
    X509_PUBKEY *xpk = nullptr;
    EXPECT_EQ(0, X509_PUBKEY_set(&xpk, nullptr));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_X509), int(ERR_R_PASSED_NULL_PARAMETER)), take_newest_reason());
    EVP_PKEY_free(pk);

    // A key object without a key: nothing to write.
    EVP_PKEY *empty = EVP_PKEY_new();
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(-1, i2d_PUBKEY(empty, nullptr));
    EXPECT_EQ(0, X509_PUBKEY_set(&xpk, empty));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_X509), int(X509_R_UNSUPPORTED_ALGORITHM)), take_newest_reason());
    EXPECT_EQ(nullptr, xpk);
    EVP_PKEY_free(empty);

    // The reason texts of the certificate library.
    ASSERT_EQ(1, ERR_load_X509_texts());
    EXPECT_STREQ("unsupported algorithm", ERR_reason_text(vnr_err_pack(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM)));
    EXPECT_STREQ("public key encode error",
                 ERR_reason_text(vnr_err_pack(ERR_LIB_X509, X509_R_PUBLIC_KEY_ENCODE_ERROR)));
}

}  // namespace

// The DER key readers and writers and the PKCS#8 bridge over RSA keys that
// independent encoders wrote (tests/data/keys/README): GnuTLS's certtool and
// Go's crypto/x509, traditional (PKCS#1) and PKCS#8, two- and three-prime,
// RSA and RSA-PSS.  Every key reads back and writes back byte for byte.
// The decoder path finds no decoders yet (they come with the key encoder
// and decoder framework), so every read here takes the legacy path.

#include "test_helpers.h"
#include "vectors.h"

#include "internal/evp_pkey.h"
#include "internal/mem.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/ec.h"
#include "dravik/rsa.h"
#include "dravik/x509_algor.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr uint32_t asn1_code(uint32_t reason) { return (13u << 23) | reason; }
constexpr uint32_t evp_code(uint32_t reason) { return (6u << 23) | reason; }

bytes read_key(const std::string &name) {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The whole DER a writer gives, after its measuring form has given the
// same length.
bytes write_all(const EVP_PKEY *key, int (*writer)(const EVP_PKEY *, unsigned char **)) {
    const int measured = writer(key, nullptr);
    unsigned char *out = nullptr;
    const int n = writer(key, &out);
    EXPECT_EQ(measured, n);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_clear_free(out, static_cast<size_t>(n));
    return b;
}

bytes pkcs8_of(const EVP_PKEY *key) {
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(key);
    if (!p8) return {};
    unsigned char *out = nullptr;
    const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_clear_free(out, static_cast<size_t>(n));
    return b;
}

class PkeyDer : public vnrtest::QueueCheckedTest {};

// One peer key: its file, the type read, its size, and the file of the same
// key in the other form ("" when there is none).
struct PeerKey {
    const char *file;
    bool pkcs8;
    int base_id;
    int bits;
    const char *other_form;
};

constexpr PeerKey kPeerKeys[] = {
    {"gnutls-rsa2048.der", false, EVP_PKEY_RSA, 2048, "gnutls-rsa2048-p8.der"},
    {"gnutls-rsa2048-p8.der", true, EVP_PKEY_RSA, 2048, "gnutls-rsa2048.der"},
    {"go-rsa2048.der", false, EVP_PKEY_RSA, 2048, "go-rsa2048-p8.der"},
    {"go-rsa2048-p8.der", true, EVP_PKEY_RSA, 2048, "go-rsa2048.der"},
    {"go-rsa2048-3prime.der", false, EVP_PKEY_RSA, 2048, ""},
    {"gnutls-rsapss2048-p8.der", true, EVP_PKEY_RSA_PSS, 2048, ""},
};

// The private-key octets of a PrivateKeyInfo.
bytes pkcs8_octets(const bytes &der) {
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    const unsigned char *k = nullptr;
    int len = 0;
    bytes out;
    if (p8 != nullptr && PKCS8_pkey_get_fields(nullptr, &k, &len, nullptr, p8)) out.assign(k, k + len);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return out;
}

// d2i_AutoPrivateKey and d2i_PrivateKey of the key's type read every peer
// key whole; i2d_PrivateKey writes the RSA keys traditionally and the
// RSA-PSS key (whose method has no traditional form) as PKCS#8, and
// EVP_PKEY2PKCS8 gives the PKCS#8 form: each byte for byte what the peer
// wrote (the RSA-PSS key but for the NULL parameters of its hash
// identifiers).
TEST_F(PkeyDer, PeerKeysReadAndWriteBackByteForByte) {
    for (const PeerKey &k : kPeerKeys) {
        SCOPED_TRACE(k.file);
        const bytes der = read_key(k.file);
        ASSERT_GT(der.size(), 1000u);
        const long len = static_cast<long>(der.size());
        for (int typed = 0; typed < 2; typed++) {
            const unsigned char *p = der.data();
            EVP_PKEY *key = typed ? d2i_PrivateKey(k.base_id, nullptr, &p, len) : d2i_AutoPrivateKey(nullptr, &p, len);
            ASSERT_NE(nullptr, key) << "typed " << typed;
            EXPECT_EQ(der.data() + der.size(), p);
            EXPECT_EQ(k.base_id, EVP_PKEY_get_base_id(key));
            EXPECT_EQ(k.bits, EVP_PKEY_get_bits(key));
            const bytes priv = write_all(key, i2d_PrivateKey);
            const bytes p8 = pkcs8_of(key);
            const bytes &same_form = k.pkcs8 ? p8 : priv;
            if (k.base_id == EVP_PKEY_RSA_PSS) {
                // The key encoders give the hash identifiers inside
                // RSASSA-PSS-params their NULL parameters (RFC 8017 A.2.3),
                // which GnuTLS leaves out: the key octets and the
                // restrictions are the same, the identifiers 4 bytes longer.
                EXPECT_TRUE(priv == p8);
                EXPECT_TRUE(pkcs8_octets(p8) == pkcs8_octets(der));
                EXPECT_EQ(der.size() + 4, p8.size());
                const bytes sha256_null = {0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                           0x03, 0x04, 0x02, 0x01, 0x05, 0x00};
                EXPECT_NE(p8.end(), std::search(p8.begin(), p8.end(), sha256_null.begin(), sha256_null.end()));
            } else {
                EXPECT_TRUE(same_form == der);
            }
            if (*k.other_form) {
                const bytes other = read_key(k.other_form);
                EXPECT_TRUE((k.pkcs8 ? priv : p8) == other) << "against " << k.other_form;
            }
            EVP_PKEY_free(key);
        }
    }
}

// The public key Go wrote beside its private key: d2i_PublicKey reads it,
// it equals the private key's public half, and i2d_PublicKey of either
// writes Go's bytes.
TEST_F(PkeyDer, PeerPublicKeyMatchesItsPrivateKey) {
    const bytes pub = read_key("go-rsa2048-pub.der");
    const bytes priv = read_key("go-rsa2048.der");
    const unsigned char *p = pub.data();
    EVP_PKEY *pk = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(pub.size()));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(pub.data() + pub.size(), p);
    p = priv.data();
    EVP_PKEY *sk = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(priv.size()));
    ASSERT_NE(nullptr, sk);
    EXPECT_EQ(1, EVP_PKEY_eq(pk, sk));
    EXPECT_TRUE(write_all(pk, i2d_PublicKey) == pub);
    EXPECT_TRUE(write_all(sk, i2d_PublicKey) == pub);
    // Written into the caller's buffer, the pointer advances by the length.
    bytes buf(pub.size() + 8);
    unsigned char *out = buf.data();
    EXPECT_EQ(static_cast<int>(pub.size()), i2d_PublicKey(sk, &out));
    EXPECT_EQ(buf.data() + pub.size(), out);
    EXPECT_EQ(0, std::memcmp(buf.data(), pub.data(), pub.size()));
    EVP_PKEY_free(pk);
    EVP_PKEY_free(sk);
}

// The DER of a PEM file of tests/data/vectors (RFC 7468: the base64 lines
// between the boundaries).
bytes read_pem(const std::string &name) {
    std::ifstream f(vnrtest::vectors::path(name));
    std::string line, b64;
    while (std::getline(f, line))
        if (line.rfind("-----", 0) != 0) b64 += line;
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : b64) {
        const char *d = std::strchr(digits, c);
        if (c == '=' || !d || !*d) continue;
        acc = (acc << 6) | static_cast<uint32_t>(d - digits);
        if ((bits += 6) >= 8) out.push_back(static_cast<unsigned char>(acc >> (bits -= 8)));
    }
    return out;
}

// d2i_AutoPrivateKey reads the shapes the standards allow whose element
// count alone would name another family: RFC 8410's OneAsymmetricKey with
// an attribute and the public key (five elements, RFC 5958), its
// indefinite-length BER form, and an EC key written without its optional
// publicKey (three elements, SEC 1 C.4), which the key fuzz target found
// would not read back.
TEST_F(PkeyDer, UntypedReaderTakesEveryShapeOfPkcs8AndSec1) {
    const bytes seed = vnrtest::vectors::from_hex("D4EE72DBF913584AD5B6D8F1F769F8AD3AFE7C28CBF1D4FBE097A88F44755842");
    for (const char *file :
         {"rfc8410/ed25519_private_with_attribute_and_public_10.3.pem", "rfc8410/ber_private_appendix_a.pem"}) {
        SCOPED_TRACE(file);
        const bytes der = read_pem(file);
        ASSERT_FALSE(der.empty());
        const unsigned char *p = der.data();
        EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(der.data() + der.size(), p);
        EXPECT_EQ(EVP_PKEY_ED25519, EVP_PKEY_get_base_id(key));
        unsigned char raw[32];
        size_t rawlen = sizeof raw;
        ASSERT_EQ(1, EVP_PKEY_get_raw_private_key(key, raw, &rawlen));
        EXPECT_TRUE(bytes(raw, raw + rawlen) == seed);
        EVP_PKEY_free(key);
    }

    const bytes sec1 = read_key("go-ec-p256.der");
    const unsigned char *p = sec1.data();
    EC_KEY *ec = d2i_ECPrivateKey(nullptr, &p, static_cast<long>(sec1.size()));
    ASSERT_NE(nullptr, ec);
    EC_KEY_set_enc_flags(ec, EC_KEY_get_enc_flags(ec) | EC_PKEY_NO_PUBKEY);
    unsigned char *der = nullptr;
    const int len = i2d_ECPrivateKey(ec, &der);
    ASSERT_GT(len, 0);
    ASSERT_EQ(0xa0, der[len - 12]);  // ..., [0] the curve's OID, and no [1]
    p = der;
    EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, len);
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(der + len, p);
    EXPECT_TRUE(write_all(key, i2d_PrivateKey) == bytes(der, der + len));
    const EC_KEY *read = EVP_PKEY_get0_EC_KEY(key);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(0, BN_cmp(EC_KEY_get0_private_key(ec), EC_KEY_get0_private_key(read)));
    EVP_PKEY_free(key);
    VNR_clear_free(der, static_cast<size_t>(len));
    EC_KEY_free(ec);
}

// The PKCS#8 version: 0 and 1 (RFC 5958) are read, 2 is refused by both
// readers (the record's codec refuses it, so neither path sees a record),
// the input pointer left where it was.
TEST_F(PkeyDer, Pkcs8VersionOutsideZeroAndOneIsRefused) {
    bytes der = read_key("go-rsa2048-p8.der");
    // SEQUENCE (4-byte header), then INTEGER 0 (02 01 00).
    ASSERT_EQ(0x02, der[4]);
    ASSERT_EQ(0x00, der[6]);
    for (unsigned char version : {0, 1, 2}) {
        SCOPED_TRACE(int(version));
        der[6] = version;
        for (int typed = 0; typed < 2; typed++) {
            const unsigned char *p = der.data();
            const long len = static_cast<long>(der.size());
            EVP_PKEY *key = typed ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, len) : d2i_AutoPrivateKey(nullptr, &p, len);
            if (version < 2) {
                EXPECT_NE(nullptr, key);
                EXPECT_EQ(der.data() + der.size(), p);
            } else {
                EXPECT_EQ(nullptr, key);
                EXPECT_EQ(der.data(), p);
                EXPECT_NE(0u, ERR_peek_oldest_code());
                ERR_clear_queue();
            }
            EVP_PKEY_free(key);
        }
    }
}

// The caller's key object: the key the decoders make, from the traditional
// form or a PKCS#8 record, replaces it in the slot; a failing read leaves it
// with the caller, re-typed but not freed (the sanitizers see a double free
// or a leak).  The element count picks the family of an untyped key: 6
// DSA, 4 EC (neither has a key codec yet, so the read fails after the
// re-typing shows the guess).
TEST_F(PkeyDer, CallersKeyObjectIsFilledReplacedOrLeftWithTheCaller) {
    const bytes trad = read_key("gnutls-rsa2048.der");
    const bytes p8 = read_key("gnutls-rsa2048-p8.der");
    EVP_PKEY *mine = EVP_PKEY_new();
    ASSERT_NE(nullptr, mine);
    EVP_PKEY *slot = mine;
    const unsigned char *p = trad.data();
    EVP_PKEY *got = d2i_PrivateKey(EVP_PKEY_RSA, &slot, &p, static_cast<long>(trad.size()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(got, slot);  // mine was freed there
    EXPECT_EQ(trad.data() + trad.size(), p);
    p = p8.data();
    got = d2i_PrivateKey(EVP_PKEY_RSA, &slot, &p, static_cast<long>(p8.size()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(got, slot);
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(slot));

    // The RSA-PSS record is refused as RSA: the caller's object stays.
    const bytes pss = read_key("gnutls-rsapss2048-p8.der");
    EVP_PKEY *held = slot;
    p = pss.data();
    EXPECT_EQ(nullptr, d2i_PrivateKey(EVP_PKEY_RSA, &slot, &p, static_cast<long>(pss.size())));
    EXPECT_EQ(held, slot);
    EXPECT_EQ(pss.data(), p);
    EXPECT_EQ(asn1_code(ASN1_R_WRONG_PUBLIC_KEY_TYPE), take_error());

    // The guess by the element count: SEQUENCE of six, then of four,
    // elements (the six end in an OCTET STRING, so DSAPrivateKey refuses them).
    const unsigned char six[] = {0x30, 0x12, 2, 1, 0, 2, 1, 1, 2, 1, 2, 2, 1, 3, 2, 1, 4, 4, 1, 5};
    const unsigned char four[] = {0x30, 0x0d, 2, 1, 1, 4, 1, 0, 0xa0, 2, 5, 0, 2, 1, 0};
    struct Guess {
        const unsigned char *der;
        long len;
        int type;
    };
    for (const Guess &g : {Guess{six, sizeof six, EVP_PKEY_DSA}, Guess{four, sizeof four, EVP_PKEY_EC}}) {
        SCOPED_TRACE(g.type);
        p = g.der;
        EXPECT_EQ(nullptr, d2i_AutoPrivateKey(&slot, &p, g.len));
        EXPECT_EQ(held, slot);
        EXPECT_EQ(g.der, p);
        EXPECT_EQ(g.type, EVP_PKEY_get_id(slot));
        // The family's decoder names its own failure first (DSA, whose
        // refused DSAPrivateKey is then tried as PKCS#8); the last word is
        // the ASN.1 reader's.
        EXPECT_EQ(ERR_LIB_ASN1, vnr_err_code_lib(ERR_peek_newest_code()));
        ERR_clear_queue();
    }
    EVP_PKEY_free(slot);
}

// Refusals and their reasons, each leaving the input pointer unchanged.
TEST_F(PkeyDer, RefusalsNameTheirReason) {
    bytes trad = read_key("go-rsa2048.der");
    const long len = static_cast<long>(trad.size());
    const unsigned char *p = trad.data();

    // Truncated input: no key, an error on the queue.
    EXPECT_EQ(nullptr, d2i_AutoPrivateKey(nullptr, &p, len - 1));
    EXPECT_EQ(trad.data(), p);
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
    EXPECT_EQ(nullptr, d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, len / 2));
    EXPECT_EQ(trad.data(), p);
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();

    // A type without a key ASN.1 method.
    EXPECT_EQ(nullptr, d2i_PrivateKey(4242, nullptr, &p, len));
    EXPECT_EQ(asn1_code(ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE), ERR_peek_newest_code());
    ERR_clear_queue();
    // A public key of a family with no public-key row here.
    EXPECT_EQ(nullptr, d2i_PublicKey(EVP_PKEY_DH, nullptr, &p, len));
    EXPECT_EQ(asn1_code(ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE), take_error());
    EXPECT_EQ(trad.data(), p);

    // A blank key object has nothing to write.
    EVP_PKEY *blank = EVP_PKEY_new();
    EXPECT_EQ(-1, i2d_PrivateKey(blank, nullptr));
    EXPECT_EQ(asn1_code(ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE), take_error());
    EXPECT_EQ(-1, i2d_PublicKey(blank, nullptr));
    EXPECT_EQ(asn1_code(ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE), take_error());
    EXPECT_EQ(nullptr, EVP_PKEY2PKCS8(blank));
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM), take_error());
    // Typed but never given a record: refused, not dereferenced.
    ASSERT_EQ(1, EVP_PKEY_set_type(blank, EVP_PKEY_RSA));
    EXPECT_EQ(-1, i2d_PrivateKey(blank, nullptr));
    EXPECT_EQ(-1, i2d_PublicKey(blank, nullptr));
    ERR_clear_queue();
    EVP_PKEY_free(blank);
}

// A private exponent with more bits than the modulus fails the key check
// of the decoders, and the legacy readers hold to the same check: no key
// from the traditional form, typed or guessed, or from PKCS#8, and the
// reason is the RSA "invalid keypair".  The same key with its own d reads.
TEST_F(PkeyDer, PrivateExponentLongerThanTheModulusIsRefused) {
    const bytes trad = read_key("go-rsa2048.der");
    struct Case {
        const char *what;
        int extra_bits;  // d made one bit longer than n when 1
        bool ok;
    };
    for (const Case &c : {Case{"d as generated", 0, true}, Case{"d one bit longer than n", 1, false}}) {
        SCOPED_TRACE(c.what);
        const unsigned char *p = trad.data();
        RSA *made = d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(trad.size()));
        ASSERT_NE(nullptr, made);
        const BIGNUM *n = nullptr, *d = nullptr;
        RSA_get0_key(made, &n, nullptr, &d);
        if (c.extra_bits) {
            BIGNUM *long_d = BN_new();
            ASSERT_TRUE(long_d && BN_lshift(long_d, n, 1) && BN_add(long_d, long_d, d));
            ASSERT_EQ(BN_num_bits(n) + 1, BN_num_bits(long_d));
            ASSERT_EQ(1, RSA_set0_key(made, nullptr, nullptr, long_d));
        }
        EVP_PKEY *holder = EVP_PKEY_new();
        ASSERT_EQ(1, EVP_PKEY_assign(holder, EVP_PKEY_RSA, made));
        const bytes raw = write_all(holder, i2d_PrivateKey);
        const bytes p8 = pkcs8_of(holder);
        EVP_PKEY_free(holder);
        ASSERT_FALSE(raw.empty());
        ASSERT_FALSE(p8.empty());
        for (const bytes *der : {&raw, &p8}) {
            for (const bool typed : {false, true}) {
                SCOPED_TRACE(std::string(der == &raw ? "traditional" : "PKCS#8") + (typed ? ", typed" : ", guessed"));
                const unsigned char *q = der->data();
                const long len = static_cast<long>(der->size());
                EVP_PKEY *key = typed ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &q, len)
                                      : d2i_AutoPrivateKey(nullptr, &q, len);
                EXPECT_EQ(c.ok, key != nullptr);
                EXPECT_EQ(c.ok ? der->data() + der->size() : der->data(), q);
                if (!c.ok) {
                    bool keypair = false;
                    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
                        keypair = keypair || code == ((4u << 23) | RSA_R_INVALID_KEYPAIR);
                    EXPECT_TRUE(keypair);
                }
                EVP_PKEY_free(key);
            }
        }
    }
}

// A PKCS#8 record of an algorithm no key ASN.1 method knows: "unsupported
// private key algorithm" naming it as TYPE=<object>, through the bridge and
// through d2i_AutoPrivateKey.
TEST_F(PkeyDer, Pkcs8OfAnUnknownAlgorithmNamesIt) {
    bytes der = read_key("go-rsa2048-p8.der");
    // rsaEncryption 1.2.840.113549.1.1.1 at offset 11: make it ...1.1.99.
    const unsigned char rsa_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    ASSERT_EQ(0, std::memcmp(der.data() + 11, rsa_oid, sizeof rsa_oid));
    der[19] = 99;
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, p8);
    EXPECT_EQ(nullptr, EVP_PKCS82PKEY(p8));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM), ERR_peek_newest_code_data(&data, &flags));
    ASSERT_NE(nullptr, data);
    EXPECT_STREQ("TYPE=1.2.840.113549.1.1.99", data);
    ERR_clear_queue();
    PKCS8_PRIV_KEY_INFO_free(p8);

    p = der.data();
    EXPECT_EQ(nullptr, d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(der.data(), p);
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM), ERR_peek_newest_code());
    ERR_clear_queue();
}

// Key parameters: RSA has none, and a key object of another type passed in
// is re-typed and left with the caller when the reading fails; the
// transport forms refuse alike.
TEST_F(PkeyDer, KeyParametersOfAFamilyWithoutThemAreRefused) {
    const bytes trad = read_key("go-rsa2048.der");
    const unsigned char *p = trad.data();
    EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(trad.size()));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(-1, i2d_KeyParams(key, nullptr));
    EXPECT_EQ(asn1_code(ASN1_R_UNSUPPORTED_TYPE), take_error());
    BIO *mem = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, mem);
    EXPECT_EQ(0, i2d_KeyParams_bio(mem, key));
    EXPECT_EQ(asn1_code(ASN1_R_UNSUPPORTED_TYPE), take_error());

    const unsigned char params[] = {0x30, 0x06, 2, 1, 23, 2, 1, 5};
    p = params;
    EVP_PKEY *slot = key;
    EXPECT_EQ(nullptr, d2i_KeyParams(EVP_PKEY_RSA, &slot, &p, sizeof params));
    EXPECT_EQ(key, slot);
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_id(key));
    EXPECT_EQ(asn1_code(ASN1_R_UNSUPPORTED_TYPE), take_error());

    ASSERT_EQ(static_cast<int>(sizeof params), BIO_write(mem, params, sizeof params));
    EXPECT_EQ(nullptr, d2i_KeyParams_bio(EVP_PKEY_RSA, nullptr, mem));
    EXPECT_EQ(asn1_code(ASN1_R_UNSUPPORTED_TYPE), take_error());
    BIO_free(mem);
    EVP_PKEY_free(key);
}

}  // namespace

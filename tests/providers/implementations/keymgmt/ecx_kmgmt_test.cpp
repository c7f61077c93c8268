// The default provider's X25519, X448, Ed25519 and Ed448 key managers,
// through the key front end as a program uses them and, where the front
// end does not reach a detail, through their dispatch tables: the RFC 7748
// and RFC 8032 key pairs imported from their private keys, the round trip
// of every key-pair selection, export of keys with missing parts (an empty
// key exports nothing), has, match, validate and dup on partial keys, the
// full validation of the Edwards public keys (no point of small order),
// generation with the clamping of RFC 7748 section 5, its parameters, and
// the key parameters (the numbers, the TLS point, the property query).

#include "ecx_kmgmt_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/core.h"
#include "implementations/keymgmt/kmgmt_common.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "prov/proverr.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using ecxtest::bytes;
using ecxtest::check;
using ecxtest::from;
using ecxtest::octets;
using vnrtest::vectors::from_hex;

constexpr int kPriv = vnr_kmgmt::kPrivate;
constexpr int kPub = vnr_kmgmt::kPublic;
constexpr int kPair = vnr_kmgmt::kKeyPair;
using vnr_kmgmt::kAll;
using vnr_kmgmt::kDomain;
using vnr_kmgmt::kOther;

struct Type {
    const char *name;
    size_t keylen;
    int bits, security_bits, max_size;
    bool montgomery;
};
const Type kTypes[] = {
    {"X25519", 32, 253, 128, 32, true},
    {"X448", 56, 448, 224, 56, true},
    {"ED25519", 32, 256, 128, 64, false},
    {"ED448", 57, 456, 224, 114, false},
};

bool written(const VNR_PARAM *p) { return p->return_size != VNR_PARAM_UNSET; }

// The names of a parameter array, in order.
std::vector<std::string> names_of(const VNR_PARAM *p) {
    std::vector<std::string> n;
    for (; p && p->key; ++p) n.emplace_back(p->key);
    return n;
}

struct Pkey {
    EVP_PKEY *p = nullptr;
    Pkey() = default;
    explicit Pkey(EVP_PKEY *k) : p(k) {}
    ~Pkey() { EVP_PKEY_free(p); }
    Pkey(const Pkey &) = delete;
    Pkey &operator=(const Pkey &) = delete;
    ECX_KEY *ecx() const { return static_cast<ECX_KEY *>(p->keydata); }
};

class EcxKmgmtTest : public vnrtest::BuiltinProvidersTest {
protected:
    void TearDown() override {
        for (EVP_KEYMGMT *km : kms) EVP_KEYMGMT_free(km);
        BuiltinProvidersTest::TearDown();
    }
    EVP_KEYMGMT *km(const char *name) {
        EVP_KEYMGMT *k = EVP_KEYMGMT_fetch(nullptr, name, nullptr);
        EXPECT_NE(nullptr, k) << name;
        if (k) kms.push_back(k);
        return k;
    }
    // The newest error as (library, reason); the queue emptied.
    static uint32_t error() {
        uint32_t c = ERR_peek_newest_code();
        ERR_clear_queue();
        return c;
    }
    static EVP_PKEY *generate(const char *name, const VNR_PARAM *params = nullptr) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, name, nullptr);
        EVP_PKEY *pk = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && (!params || EVP_PKEY_CTX_set_params(ctx, params) > 0))
            EVP_PKEY_generate(ctx, &pk);
        EVP_PKEY_CTX_free(ctx);
        return pk;
    }
    std::vector<EVP_KEYMGMT *> kms;
};

// What an export callback saw.
struct Seen {
    int calls = 0;
    std::vector<std::string> names;
    std::vector<bytes> values;
};
int record(const VNR_PARAM params[], void *arg) {
    auto *s = static_cast<Seen *>(arg);
    ++s->calls;
    for (const VNR_PARAM *p = params; p->key; ++p) {
        s->names.emplace_back(p->key);
        const auto *d = static_cast<const unsigned char *>(p->data);
        s->values.emplace_back(d, d + p->data_size);
    }
    return 1;
}

// RFC 7748 sections 6.1 and 6.2 (Alice and Bob), RFC 8032 section 7.1
// (tests 1 to 3) and 7.4 (the first key): the private key alone gives the
// RFC's public key, and the pair passes every check.
TEST_F(EcxKmgmtTest, RfcKeyPairsFromPrivateKeys) {
    struct Case {
        const char *name, *priv, *pub;
    };
    const Case cases[] = {
        {"X25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
        {"X25519", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
        {"X448",
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0"},
        {"X448",
         "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d",
         "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609"},
        {"ED25519", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
        {"ED25519", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"},
        {"ED25519", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"},
        {"ED448",
         "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b",
         "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.priv);
        Pkey pk(from(c.name, kPair, {}, from_hex(c.priv)));
        ASSERT_NE(nullptr, pk.p);
        EXPECT_EQ(from_hex(c.pub), octets(pk.p, "pub"));
        EXPECT_EQ(from_hex(c.priv), octets(pk.p, "priv"));
        EXPECT_EQ(1, check(pk.p, EVP_PKEY_check));
        EXPECT_EQ(1, check(pk.p, EVP_PKEY_pairwise_check));
        EXPECT_EQ(1, check(pk.p, EVP_PKEY_public_check));
        // The public key alone is the same key to EVP_PKEY_eq.
        Pkey pub(from(c.name, kPub, from_hex(c.pub), {}));
        ASSERT_NE(nullptr, pub.p);
        EXPECT_EQ(1, EVP_PKEY_eq(pk.p, pub.p));
    }
}

// Export, import and export again under each selection with a key-pair
// bit: the names and their order, and a key equal to the first.  A
// selection without a key-pair bit exports and imports nothing.
TEST_F(EcxKmgmtTest, RoundTripUnderEverySelection) {
    struct Sel {
        int selection;
        std::vector<std::string> names;
    };
    const Sel sels[] = {
        {kPub, {"pub"}},
        {kPriv, {"pub", "priv"}},
        {kPair, {"pub", "priv"}},
        {kPair | kOther, {"pub", "priv"}},
        {kAll, {"pub", "priv"}},
    };
    for (const Type &t : kTypes) {
        Pkey pk(generate(t.name));
        ASSERT_NE(nullptr, pk.p) << t.name;
        for (const Sel &s : sels) {
            SCOPED_TRACE(std::string(t.name) + " selection " + std::to_string(s.selection));
            VNR_PARAM *params = nullptr;
            ASSERT_EQ(1, EVP_PKEY_todata(pk.p, s.selection, &params));
            EXPECT_EQ(s.names, names_of(params));
            for (const VNR_PARAM *p = params; p->key; ++p) EXPECT_EQ(t.keylen, p->data_size) << p->key;
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, t.name, nullptr);
            EVP_PKEY *back = nullptr;
            ASSERT_EQ(1, EVP_PKEY_fromdata_init(ctx));
            EXPECT_EQ(1, EVP_PKEY_fromdata(ctx, &back, s.selection, params));
            EVP_PKEY_CTX_free(ctx);
            VNR_PARAM_release(params);
            Pkey b(back);
            ASSERT_NE(nullptr, b.p);
            EXPECT_EQ(1, EVP_PKEY_eq(pk.p, b.p));
            EXPECT_EQ((s.selection & kPriv) != 0, b.ecx()->privkey != nullptr);
            params = nullptr;
            ASSERT_EQ(1, EVP_PKEY_todata(b.p, s.selection, &params));
            EXPECT_EQ(s.names, names_of(params));
            VNR_PARAM_release(params);
        }
        EVP_KEYMGMT *m = km(t.name);
        ASSERT_NE(nullptr, m);
        Seen seen;
        for (int sel : {0, kDomain, kOther, kDomain | kOther}) {
            EXPECT_EQ(0, evp_keymgmt_export(m, pk.ecx(), sel, record, &seen)) << sel;
            EXPECT_EQ(0, evp_keymgmt_import(m, pk.ecx(), sel, nullptr)) << sel;
            EXPECT_EQ(nullptr, evp_keymgmt_export_types(m, sel));
            EXPECT_EQ(nullptr, evp_keymgmt_import_types(m, sel));
        }
        EXPECT_EQ(0, seen.calls);
        EXPECT_EQ((std::vector<std::string>{"pub", "priv"}), names_of(evp_keymgmt_export_types(m, kPub)));
        EXPECT_EQ((std::vector<std::string>{"pub", "priv"}), names_of(evp_keymgmt_import_types(m, kPriv)));
    }
}

// A key exports only the parts it has: an empty key exports nothing and
// does not call back (its zero public-key buffer is no public key); a key
// with only a private key exports "priv" alone; a public key exports "pub"
// whatever the selection.
TEST_F(EcxKmgmtTest, ExportGivesOnlyThePartsTheKeyHas) {
    for (const Type &t : kTypes) {
        SCOPED_TRACE(t.name);
        EVP_KEYMGMT *m = km(t.name);
        ASSERT_NE(nullptr, m);
        Pkey full(generate(t.name));
        ASSERT_NE(nullptr, full.p);

        void *empty = evp_keymgmt_newdata(m);
        ASSERT_NE(nullptr, empty);
        Seen seen;
        for (int sel : {kPub, kPriv, kPair, kAll}) {
            EXPECT_EQ(0, evp_keymgmt_export(m, empty, sel, record, &seen)) << sel;
            EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISSING_KEY), error());
        }
        EXPECT_EQ(0, seen.calls);
        evp_keymgmt_freedata(m, empty);

        void *priv_only = evp_keymgmt_dup(m, full.ecx(), kPriv);
        ASSERT_NE(nullptr, priv_only);
        Seen p;
        EXPECT_EQ(1, evp_keymgmt_export(m, priv_only, kPair, record, &p));
        EXPECT_EQ(1, p.calls);
        EXPECT_EQ(std::vector<std::string>{"priv"}, p.names);
        EXPECT_EQ(octets(full.p, "priv"), p.values.at(0));
        Seen none;
        EXPECT_EQ(0, evp_keymgmt_export(m, priv_only, kPub, record, &none));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISSING_KEY), error());
        EXPECT_EQ(0, none.calls);
        evp_keymgmt_freedata(m, priv_only);

        void *pub_only = evp_keymgmt_dup(m, full.ecx(), kPub);
        ASSERT_NE(nullptr, pub_only);
        for (int sel : {kPriv, kPair}) {
            Seen q;
            EXPECT_EQ(1, evp_keymgmt_export(m, pub_only, sel, record, &q));
            EXPECT_EQ(std::vector<std::string>{"pub"}, q.names);
            EXPECT_EQ(octets(full.p, "pub"), q.values.at(0));
        }
        evp_keymgmt_freedata(m, pub_only);
    }
}

// has on empty, partial and full keys; match by parts, by type and
// across types; dup by selection.
TEST_F(EcxKmgmtTest, HasMatchAndDupOnPartialKeys) {
    EVP_KEYMGMT *x = km("X25519");
    EVP_KEYMGMT *x448 = km("X448");
    ASSERT_TRUE(x && x448);
    Pkey a(generate("X25519")), b(generate("X25519")), c(generate("X448"));
    ASSERT_TRUE(a.p && b.p && c.p);
    void *empty = evp_keymgmt_newdata(x);
    void *pub = evp_keymgmt_dup(x, a.ecx(), kPub);
    void *priv = evp_keymgmt_dup(x, a.ecx(), kPriv);
    void *copy = evp_keymgmt_dup(x, a.ecx(), kAll);
    ASSERT_TRUE(empty && pub && priv && copy);

    struct HasCase {
        const void *key;
        int selection, want;
    };
    const HasCase has[] = {
        {nullptr, kPub, 0},   {empty, kPub, 0},  {empty, kPriv, 0},  {empty, kDomain, 1}, {empty, kOther, 1},
        {empty, 0, 1},        {pub, kPub, 1},    {pub, kPriv, 0},    {pub, kPair, 0},     {priv, kPriv, 1},
        {priv, kPub, 0},      {copy, kPair, 1},  {copy, kAll, 1},
    };
    for (size_t i = 0; i < sizeof has / sizeof has[0]; ++i)
        EXPECT_EQ(has[i].want, evp_keymgmt_has(x, const_cast<void *>(has[i].key), has[i].selection)) << "has case " << i;

    struct MatchCase {
        const void *k1, *k2;
        int selection, want;
    };
    const MatchCase match[] = {
        {a.ecx(), copy, kPair, 1},
        {a.ecx(), b.ecx(), kPair, 0},
        {a.ecx(), b.ecx(), kPriv, 0},
        {a.ecx(), pub, kPub, 1},
        {a.ecx(), pub, kPriv, 0},   // no private key to compare in one
        {a.ecx(), priv, kPair, 1},  // no public key in one: the private keys
        {a.ecx(), priv, kPub, 0},
        {pub, priv, kPair, 0},      // nothing comparable
        {empty, empty, kPair, 0},
        {a.ecx(), b.ecx(), kDomain, 1},
        {a.ecx(), c.ecx(), kDomain, 0},
        {a.ecx(), c.ecx(), kPair, 0},
        {a.ecx(), copy, kDomain | kPair, 1},
        {empty, empty, kDomain, 1},
        {empty, empty, kOther, 1},
    };
    for (size_t i = 0; i < sizeof match / sizeof match[0]; ++i)
        EXPECT_EQ(match[i].want, evp_keymgmt_match(x, match[i].k1, match[i].k2, match[i].selection))
            << "match case " << i;

    // The copies share no bytes with the original.
    const ECX_KEY *orig = a.ecx();
    const auto *dup = static_cast<const ECX_KEY *>(copy);
    EXPECT_NE(orig->privkey, dup->privkey);
    EXPECT_EQ(0, std::memcmp(orig->privkey, dup->privkey, 32));
    void *nothing = evp_keymgmt_dup(x, a.ecx(), kDomain);
    ASSERT_NE(nullptr, nothing);
    EXPECT_EQ(0, evp_keymgmt_has(x, nothing, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(x, nothing, kPriv));
    for (void *k : {empty, pub, priv, copy, nothing}) evp_keymgmt_freedata(x, k);

    Pkey d(EVP_PKEY_dup(a.p));
    ASSERT_NE(nullptr, d.p);
    EXPECT_EQ(1, EVP_PKEY_eq(a.p, d.p));
    EXPECT_EQ(octets(a.p, "priv"), octets(d.p, "priv"));
}

// validate: the key manager's own length, the selected parts, and the
// public key the private key gives.
TEST_F(EcxKmgmtTest, ValidateChecksLengthPartsAndPair) {
    EVP_KEYMGMT *x = km("X25519");
    EVP_KEYMGMT *x448 = km("X448");
    EVP_KEYMGMT *ed = km("ED25519");
    ASSERT_TRUE(x && x448 && ed);
    Pkey a(generate("X25519")), b(generate("X25519"));
    ASSERT_TRUE(a.p && b.p);
    // A's private key with B's public key.
    Pkey mixed(from("X25519", kPair, octets(b.p, "pub"), octets(a.p, "priv")));
    ASSERT_NE(nullptr, mixed.p);
    void *pub = evp_keymgmt_dup(x, a.ecx(), kPub);
    void *priv = evp_keymgmt_dup(x, a.ecx(), kPriv);
    ASSERT_TRUE(pub && priv);

    EXPECT_EQ(1, evp_keymgmt_validate(x, a.ecx(), kPair, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(x, mixed.ecx(), kPub, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(x, mixed.ecx(), kPriv, 0));
    EXPECT_EQ(0, evp_keymgmt_validate(x, mixed.ecx(), kPair, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KEY), error());
    EXPECT_EQ(0, check(mixed.p, EVP_PKEY_pairwise_check));
    ERR_clear_queue();
    EXPECT_EQ(1, evp_keymgmt_validate(x, pub, kPub, 0));
    EXPECT_EQ(0, evp_keymgmt_validate(x, pub, kPair, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY), error());
    EXPECT_EQ(0, evp_keymgmt_validate(x, priv, kPub, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY), error());
    EXPECT_EQ(1, evp_keymgmt_validate(x, priv, kPriv, 0));
    // Nothing of the key pair selected: nothing to check.
    EXPECT_EQ(1, evp_keymgmt_validate(x, pub, kDomain | kOther, 0));
    // Another type's key manager: X448 refuses the 32-byte key; Ed25519
    // shares the length and checks the pair with its own derivation.
    EXPECT_EQ(0, evp_keymgmt_validate(x448, a.ecx(), kPair, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH), error());
    EXPECT_EQ(1, evp_keymgmt_validate(x448, a.ecx(), kDomain, 0));
    evp_keymgmt_freedata(x, pub);
    evp_keymgmt_freedata(x, priv);
}

// The full validation of an Edwards public key: the points of small order
// (the eight of edwards25519, in their canonical and the non-canonical
// encodings the decoder takes, and those of order 1, 2 and 4 of Ed448)
// are refused by the public, pairwise and full checks with the reason
// that says why; an undecodable key is refused too, and a Montgomery key
// is taken as RFC 7748 takes it.
TEST_F(EcxKmgmtTest, EdwardsChecksRefuseSmallOrderPoints) {
    const uint32_t kInfinity = vnr_err_pack(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
    const uint32_t kOrder = vnr_err_pack(ERR_LIB_EC, EC_R_WRONG_ORDER);
    const uint32_t kOffCurve = vnr_err_pack(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
    struct Case {
        const char *name, *pub;
        uint32_t reason;
    };
    const Case cases[] = {
        // Ed25519, order 1, 2, 4, 4, 8, 8, 8, 8.
        {"ED25519", "0100000000000000000000000000000000000000000000000000000000000000", kInfinity},
        {"ED25519", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kOrder},
        {"ED25519", "0000000000000000000000000000000000000000000000000000000000000000", kOrder},
        {"ED25519", "0000000000000000000000000000000000000000000000000000000000000080", kOrder},
        {"ED25519", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", kOrder},
        {"ED25519", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", kOrder},
        {"ED25519", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", kOrder},
        {"ED25519", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", kOrder},
        // Non-canonical: x = 0 with the sign bit (y = 1, y = -1), y = p
        // (order 4, both signs), y = p + 1 (the neutral, both signs).
        {"ED25519", "0100000000000000000000000000000000000000000000000000000000000080", kInfinity},
        {"ED25519", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kOrder},
        {"ED25519", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kOrder},
        {"ED25519", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kOrder},
        {"ED25519", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", kInfinity},
        {"ED25519", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kInfinity},
        // y = 2 has no x.
        {"ED25519", "0200000000000000000000000000000000000000000000000000000000000000", kOffCurve},
        // Ed448, order 1, 2, 4 (x = -1, x = 1); y = p and x = 0 with the
        // sign bit are not encodings (RFC 8032 section 5.2.3).
        {"ED448",
         "010000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         kInfinity},
        {"ED448",
         "fefffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffffffffffffffffffffffffffffff00",
         kOrder},
        {"ED448",
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         kOrder},
        {"ED448",
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000080",
         kOrder},
        {"ED448",
         "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffffffffffffffffffffffffffffff00",
         kOffCurve},
        {"ED448",
         "010000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000080",
         kOffCurve},
    };
    // A private key of each type whose public key is replaced.
    const bytes ed25519_priv = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const bytes ed448_priv = from_hex(
        "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.pub);
        const bytes pub = from_hex(c.pub);
        Pkey only(from(c.name, kPub, pub, {}));
        Pkey pair(from(c.name, kPair, pub, std::strcmp(c.name, "ED448") == 0 ? ed448_priv : ed25519_priv));
        ASSERT_TRUE(only.p && pair.p);
        ERR_clear_queue();
        EXPECT_EQ(0, check(only.p, EVP_PKEY_public_check));
        EXPECT_EQ(c.reason, error());
        EXPECT_EQ(0, check(only.p, EVP_PKEY_public_check_quick));
        EXPECT_EQ(c.reason, error());
        EXPECT_EQ(0, check(pair.p, EVP_PKEY_pairwise_check));
        EXPECT_EQ(c.reason, error());
        EXPECT_EQ(0, check(pair.p, EVP_PKEY_check));
        EXPECT_EQ(c.reason, error());
        // The private key alone has nothing to do with the point.
        EXPECT_EQ(1, check(pair.p, EVP_PKEY_private_check));
    }
    // The Montgomery keys keep RFC 7748's rule: any 32 or 56 bytes.
    for (const Type &t : kTypes) {
        if (!t.montgomery) continue;
        Pkey zero(from(t.name, kPub, bytes(t.keylen, 0), {}));
        ASSERT_NE(nullptr, zero.p);
        EXPECT_EQ(1, check(zero.p, EVP_PKEY_public_check)) << t.name;
    }
}

// Generation of all four: both halves, a pair that validates, two keys
// that differ; the Montgomery private keys clamped (RFC 7748 section 5).
TEST_F(EcxKmgmtTest, GenerationOfAllFourWithClamping) {
    for (const Type &t : kTypes) {
        SCOPED_TRACE(t.name);
        bytes first;
        for (int i = 0; i < 16; ++i) {
            Pkey pk(generate(t.name));
            ASSERT_NE(nullptr, pk.p);
            const ECX_KEY *k = pk.ecx();
            ASSERT_TRUE(k->haspubkey && k->privkey);
            EXPECT_EQ(t.keylen, k->keylen);
            EXPECT_EQ(1, check(pk.p, EVP_PKEY_pairwise_check));
            const bytes priv = octets(pk.p, "priv");
            EXPECT_NE(first, priv);
            if (i == 0) first = priv;
            if (std::string(t.name) == "X25519") {
                EXPECT_EQ(0, k->privkey[0] & 7);
                EXPECT_EQ(0x40, k->privkey[31] & 0xC0);
            } else if (std::string(t.name) == "X448") {
                EXPECT_EQ(0, k->privkey[0] & 3);
                EXPECT_EQ(0x80, k->privkey[55] & 0x80);
            }
        }
    }
}

// The generation parameters: "group" must name the Montgomery type
// (ASCII case ignored) and no Edwards type takes one; DHKEM keying
// material makes an Edwards generation fail; a generation that asks for
// no key pair gives an empty key.
TEST_F(EcxKmgmtTest, GenerationParameters) {
    struct Case {
        const char *type, *group;
        bool ok;
    };
    const Case cases[] = {
        {"X25519", "X25519", true}, {"X25519", "x25519", true}, {"X25519", "x448", false},
        {"X448", "X448", true},     {"X448", "x25519", false},  {"ED25519", "x25519", false},
        {"ED448", "ED448", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.group);
        std::string g = c.group;
        const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("group", g.data(), 0), VNR_PARAM_make_end()};
        Pkey pk(generate(c.type, params));
        EXPECT_EQ(c.ok, pk.p != nullptr);
        if (!c.ok) {
            const uint32_t code = error();
            EXPECT_EQ(ERR_LIB_PROV, vnr_err_code_lib(code));
            EXPECT_EQ(vnr_err_code_reason(vnr_err_pack(0, ERR_R_PASSED_INVALID_ARGUMENT)), vnr_err_code_reason(code));
        }
    }
    unsigned char ikm[64] = {1};
    for (const char *type : {"ED25519", "ED448"}) {
        const VNR_PARAM params[] = {VNR_PARAM_make_octet_string("dhkem-ikm", ikm, sizeof ikm), VNR_PARAM_make_end()};
        Pkey pk(generate(type, params));
        EXPECT_EQ(nullptr, pk.p) << type;
        EXPECT_NE(0u, error());
    }
    // Empty keying material is ignored.
    const VNR_PARAM empty_ikm[] = {VNR_PARAM_make_octet_string("dhkem-ikm", ikm, 0), VNR_PARAM_make_end()};
    Pkey plain(generate("ED448", empty_ikm));
    EXPECT_NE(nullptr, plain.p);

    EVP_KEYMGMT *m = km("X448");
    ASSERT_NE(nullptr, m);
    void *gctx = evp_keymgmt_gen_init(m, kDomain, nullptr);
    ASSERT_NE(nullptr, gctx);
    void *key = evp_keymgmt_gen(m, gctx, nullptr, nullptr);
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(0, evp_keymgmt_has(m, key, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(m, key, kPriv));
    Seen seen;
    EXPECT_EQ(0, evp_keymgmt_export(m, key, kPair, record, &seen));
    EXPECT_EQ(0, seen.calls);
    ERR_clear_queue();
    evp_keymgmt_freedata(m, key);
    evp_keymgmt_gen_cleanup(m, gctx);
    EXPECT_EQ((std::vector<std::string>{"group", "properties", "dhkem-ikm"}),
              names_of(EVP_KEYMGMT_gen_settable_params(m)));
    // A bad group at init frees the context and gives none.
    std::string bad = "x25519";
    const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("group", bad.data(), 0), VNR_PARAM_make_end()};
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(m, kPair, params));
    EXPECT_NE(0u, error());
}

// The key parameters: the numbers of each type, "mandatory-digest" of the
// Edwards types, the TLS point of the Montgomery types, the descriptor
// lists.
TEST_F(EcxKmgmtTest, KeyParameters) {
    for (const Type &t : kTypes) {
        SCOPED_TRACE(t.name);
        Pkey pk(generate(t.name));
        ASSERT_NE(nullptr, pk.p);
        int bits = 0, sec = 0, size = 0;
        char md[16] = "unset";
        unsigned char point[64];
        VNR_PARAM params[] = {
            VNR_PARAM_make_int("bits", &bits),
            VNR_PARAM_make_int("security-bits", &sec),
            VNR_PARAM_make_int("max-size", &size),
            VNR_PARAM_make_utf8_string("mandatory-digest", md, sizeof md),
            VNR_PARAM_make_octet_string("encoded-pub-key", point, sizeof point),
            VNR_PARAM_make_end(),
        };
        ASSERT_EQ(1, EVP_PKEY_get_params(pk.p, params));
        EXPECT_EQ(t.bits, bits);
        EXPECT_EQ(t.security_bits, sec);
        EXPECT_EQ(t.max_size, size);
        if (t.montgomery) {
            EXPECT_STREQ("unset", md);
            ASSERT_TRUE(written(&params[4]));
            EXPECT_EQ(octets(pk.p, "pub"), bytes(point, point + params[4].return_size));
        } else {
            EXPECT_STREQ("", md);
            EXPECT_FALSE(written(&params[4]));
        }
        EVP_KEYMGMT *m = km(t.name);
        ASSERT_NE(nullptr, m);
        const std::vector<std::string> gettable =
            t.montgomery ? std::vector<std::string>{"bits", "security-bits", "max-size", "encoded-pub-key", "pub", "priv"}
                         : std::vector<std::string>{"bits", "security-bits", "max-size", "mandatory-digest", "pub",
                                                    "priv"};
        EXPECT_EQ(gettable, names_of(EVP_KEYMGMT_gettable_params(m)));
        const std::vector<std::string> settable =
            t.montgomery ? std::vector<std::string>{"encoded-pub-key", "properties"} : std::vector<std::string>{};
        EXPECT_EQ(settable, names_of(EVP_KEYMGMT_settable_params(m)));
        // An empty key answers the numbers and no key bytes.
        void *empty = evp_keymgmt_newdata(m);
        unsigned char buf[64];
        VNR_PARAM q[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_octet_string("pub", buf, sizeof buf),
                         VNR_PARAM_make_octet_string("priv", buf, sizeof buf), VNR_PARAM_make_end()};
        EXPECT_EQ(1, evp_keymgmt_get_params(m, empty, q));
        EXPECT_TRUE(written(&q[0]));
        EXPECT_FALSE(written(&q[1]));
        EXPECT_FALSE(written(&q[2]));
        // The Edwards key managers accept any setting and change nothing.
        if (!t.montgomery) {
            const bytes before = octets(pk.p, "pub");
            EXPECT_EQ(1, EVP_PKEY_set_octet_string_param(pk.p, "encoded-pub-key", buf, t.keylen));
            EXPECT_EQ(before, octets(pk.p, "pub"));
        }
        evp_keymgmt_freedata(m, empty);
    }
}

// Setting the TLS point: the size must be the key length; the point
// replaces the key and drops its private key.  The property query is kept
// with the key.
TEST_F(EcxKmgmtTest, EncodedPublicKeyAndProperties) {
    const bytes bob = from_hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    Pkey pk(generate("X25519"));
    ASSERT_NE(nullptr, pk.p);
    EXPECT_EQ(0, EVP_PKEY_set_octet_string_param(pk.p, "encoded-pub-key", bob.data(), 31));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH), error());
    EXPECT_EQ(0, EVP_PKEY_set_octet_string_param(pk.p, "encoded-pub-key", bob.data(), 33));
    ERR_clear_queue();
    ASSERT_NE(nullptr, pk.ecx()->privkey);
    ASSERT_EQ(1, EVP_PKEY_set_octet_string_param(pk.p, "encoded-pub-key", bob.data(), bob.size()));
    EXPECT_EQ(nullptr, pk.ecx()->privkey);
    EVP_KEYMGMT *m = km("X25519");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, evp_keymgmt_has(m, pk.ecx(), kPriv));
    EXPECT_EQ(1, evp_keymgmt_has(m, pk.ecx(), kPub));
    EXPECT_EQ(bob, octets(pk.p, "encoded-pub-key"));
    Pkey ref(from("X25519", kPub, bob, {}));
    ASSERT_NE(nullptr, ref.p);
    EXPECT_EQ(1, EVP_PKEY_eq(pk.p, ref.p));

    std::string props = "provider=default";
    const VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("properties", props.data(), 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, evp_keymgmt_set_params(m, pk.ecx(), set));
    EXPECT_STREQ("provider=default", pk.ecx()->propq);
    const VNR_PARAM clear[] = {VNR_PARAM_make_utf8_string("properties", nullptr, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, evp_keymgmt_set_params(m, pk.ecx(), clear));
    EXPECT_EQ(nullptr, pk.ecx()->propq);
    int n = 1;
    const VNR_PARAM wrong[] = {VNR_PARAM_make_int("properties", &n), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_keymgmt_set_params(m, pk.ecx(), wrong));
    ERR_clear_queue();
    EXPECT_EQ(1, evp_keymgmt_set_params(m, pk.ecx(), nullptr));
}

// load takes the record a reference points to and clears the reference;
// a reference of another size is refused and left alone.
TEST_F(EcxKmgmtTest, LoadTakesTheRecord) {
    EVP_KEYMGMT *m = km("ED25519");
    ASSERT_NE(nullptr, m);
    ECX_KEY *rec = vnr_ecx_key_new(nullptr, ECX_KEY_TYPE_ED25519, 0, nullptr);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(nullptr, evp_keymgmt_load(m, &rec, sizeof rec - 1));
    EXPECT_NE(nullptr, rec);
    void *got = evp_keymgmt_load(m, &rec, sizeof rec);
    EXPECT_NE(nullptr, got);
    EXPECT_EQ(nullptr, rec);
    evp_keymgmt_freedata(m, got);
}

}  // namespace

// The hybrid ML-KEM key managers (X25519MLKEM768, X448MLKEM1024,
// SecP256r1MLKEM768, SecP384r1MLKEM1024): the encodings' layout with the
// LAMPS example ML-KEM keys, the RFC 7748 and RFC 6979 key pairs (the EC
// scalar padded, its point computed), the round trip of
// generated keys, the reported sizes, the refusals of import, export,
// set_params, get_params and dup with their reasons, and has, match, dup
// and generation of keys without material.

#include "implementations/keymgmt/mlx_kmgmt.h"
#include "ml_kem_kmgmt_test_util.h"
#include "unit_fixture.h"

#include "prov/proverr.h"

#include <cstring>
#include <string>
#include <vector>

using namespace mlkemkmtest;

namespace {

constexpr int kPriv = VNR_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kPair = VNR_KEYMGMT_SELECT_KEYPAIR;
constexpr int kDomain = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS;

struct Group {
    const char *name;
    size_t pub, prv;
    int bits, secbits, max_size;
};
const Group kGroups[] = {
    {"X25519MLKEM768", 1216, 2432, 768, 192, 1120},
    {"X448MLKEM1024", 1624, 3224, 1024, 256, 1624},
    {"SecP256r1MLKEM768", 1249, 2432, 768, 192, 1153},
    {"SecP384r1MLKEM1024", 1665, 3216, 1024, 256, 1665},
};

int accept_any(const VNR_PARAM *, void *) { return 1; }

using MlxKmgmt = vnrtest::UnitTest;

TEST_F(MlxKmgmt, SizesOfEveryGroup) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Keymgmt m(g.name);
        ASSERT_NE(nullptr, m.km);
        Keydata k(m.km, evp_keymgmt_newdata(m.km));
        ASSERT_NE(nullptr, k.kd);
        int bits = 0, secbits = 0, max_size = 0;
        VNR_PARAM params[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_int("security-bits", &secbits),
                              VNR_PARAM_make_int("max-size", &max_size), VNR_PARAM_make_end()};
        ASSERT_EQ(1, evp_keymgmt_get_params(m.km, k.kd, params));
        EXPECT_EQ(g.bits, bits);
        EXPECT_EQ(g.secbits, secbits);
        EXPECT_EQ(g.max_size, max_size);
    }
}

// Import, export and set_params of the wrong lengths or of nothing.
TEST_F(MlxKmgmt, RefusalsWithTheirReasons) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Keymgmt m(g.name);
        ASSERT_NE(nullptr, m.km);
        const ImportCase cases[] = {
            {"short public key", kPub, {{"pub", bytes(g.pub - 1, 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
            {"long public key", kPair, {{"pub", bytes(g.pub + 1, 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
            {"short private key", kPair, {{"priv", bytes(g.prv - 1, 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
            {"nothing", kPair, {}, {PROV_R_MISSING_KEY, ""}},
            {"private key under the public bit", kPub, {{"priv", bytes(g.prv, 1)}}, {PROV_R_MISSING_KEY, ""}},
        };
        for (const ImportCase &c : cases) {
            SCOPED_TRACE(c.what);
            Keydata k(m.km, evp_keymgmt_newdata(m.km));
            ERR_clear_queue();
            EXPECT_EQ(0, import(m.km, k.kd, c.selection, c.parts));
            EXPECT_EQ(c.err, take_prov_error());
            EXPECT_EQ(0, evp_keymgmt_has(m.km, k.kd, kPub));
        }
        Keydata k(m.km, evp_keymgmt_newdata(m.km));
        EXPECT_EQ(0, evp_keymgmt_import(m.km, k.kd, kDomain, nullptr)) << "no key-pair bit";
        EXPECT_EQ(0, evp_keymgmt_export(m.km, k.kd, kPair, accept_any, nullptr));
        EXPECT_EQ((Err{PROV_R_MISSING_KEY, ""}), take_prov_error());
        const bytes shortpub(g.pub - 1, 1);
        VNR_PARAM set[] = {octets("encoded-pub-key", shortpub), VNR_PARAM_make_end()};
        EXPECT_EQ(0, evp_keymgmt_set_params(m.km, k.kd, set));
        EXPECT_EQ((Err{PROV_R_INVALID_KEY, ""}), take_prov_error());
        VNR_PARAM none[] = {VNR_PARAM_make_end()};
        EXPECT_EQ(1, evp_keymgmt_set_params(m.km, k.kd, none));
    }
}

// Keys without material: has, match across groups, generation with the
// domain bit alone, dup.
TEST_F(MlxKmgmt, KeysWithoutMaterial) {
    Keymgmt x(kGroups[0].name), p(kGroups[2].name);
    ASSERT_TRUE(x.km && p.km);
    Keydata a(x.km, evp_keymgmt_newdata(x.km)), b(x.km, evp_keymgmt_newdata(x.km)), c(p.km, evp_keymgmt_newdata(p.km));
    EXPECT_EQ(0, evp_keymgmt_has(x.km, nullptr, 0));
    EXPECT_EQ(1, evp_keymgmt_has(x.km, a.kd, 0x84));
    EXPECT_EQ(0, evp_keymgmt_has(x.km, a.kd, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(x.km, a.kd, kPriv));
    EXPECT_EQ(1, evp_keymgmt_match(x.km, a.kd, b.kd, kPair)) << "two empty keys of one group";
    EXPECT_EQ(0, evp_keymgmt_match(x.km, a.kd, c.kd, kPair)) << "keys of two groups";
    EXPECT_EQ(0, evp_keymgmt_match(x.km, a.kd, c.kd, kDomain)) << "keys of two groups";

    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(x.km, kPub, nullptr));
    void *gctx = evp_keymgmt_gen_init(x.km, kDomain, nullptr);
    ASSERT_NE(nullptr, gctx);
    Keydata gen(x.km, evp_keymgmt_gen(x.km, gctx, accept_any, nullptr));
    evp_keymgmt_gen_cleanup(x.km, gctx);
    ASSERT_NE(nullptr, gen.kd);
    EXPECT_EQ(0, evp_keymgmt_has(x.km, gen.kd, kPub));
    EXPECT_EQ(1, evp_keymgmt_match(x.km, gen.kd, a.kd, kPair));

    Keydata copy(x.km, evp_keymgmt_dup(x.km, a.kd, kPair));
    ASSERT_NE(nullptr, copy.kd);
    EXPECT_EQ(1, evp_keymgmt_match(x.km, copy.kd, a.kd, kPair));
}

// The ECDH parts of the layouts: RFC 7748 section 6 (Alice's X25519 and
// X448 key pairs), RFC 6979 appendix A.2.5 and A.2.6 (the P-256 and P-384
// key pairs, the points uncompressed), and the P-256 base point as the
// public key of the scalar 1.
struct Layout {
    const char *group, *ml_kem;
    bool ec;                // the EC point comes first and exports with the domain bit
    const char *xpriv, *xpub;
};
const Layout kLayouts[] = {
    {"X25519MLKEM768", "ML-KEM-768", false, "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
    {"X448MLKEM1024", "ML-KEM-1024", false,
     "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
     "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0"},
    {"SecP256r1MLKEM768", "ML-KEM-768", true, "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721",
     "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
     "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299"},
    {"SecP384r1MLKEM1024", "ML-KEM-1024", true,
     "6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d896d5724e4c70a825f872c9ea60d2edf5",
     "04ec3a4e415b4e19a4568618029f427fa5da9a8bc4ae92e02e06aae5286b300c64def8f0ea9055866064a254515480bc13"
     "8015d9b72d7d57244ea8ef9ac0c621896708a59367f9dfb9f54ca84b3f1c9db1288b231c3ae0d4fe7344fd2533264720"},
    {"SecP256r1MLKEM768", "ML-KEM-768", true, "0000000000000000000000000000000000000000000000000000000000000001",
     "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5"},
};

// A private encoding made of the LAMPS expanded ML-KEM key and the ECDH
// private key (the EC scalar padded big-endian) gives the public encoding
// made of the LAMPS public key and the ECDH public key (the EC point
// computed from the scalar), ML-KEM first for X25519 and X448 and the EC
// point first for the NIST curves; each component holds its part.  An EC
// component exports only with the domain bit.
TEST_F(MlxKmgmt, EncodingsLayTheComponentsSideBySide) {
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(std::string(l.group) + " " + l.xpriv);
        const std::string stem = l.ml_kem;
        const bytes dk = lamps_private(stem + "-expanded.priv").expanded, ek = lamps_public(stem + ".pub");
        const bytes xpriv = vectors::from_hex(l.xpriv), xpub = vectors::from_hex(l.xpub);
        const bytes priv = l.ec ? concat(xpriv, dk) : concat(dk, xpriv), pub = l.ec ? concat(xpub, ek) : concat(ek, xpub);
        const int domain = l.ec ? 0x84 : 0;
        Keymgmt m(l.group);
        ASSERT_NE(nullptr, m.km);
        Keydata k(m.km, evp_keymgmt_newdata(m.km));
        ASSERT_EQ(1, import(m.km, k.kd, kPair, {{"priv", priv}}));
        const auto *rec = static_cast<const MLX_KEM_KEY *>(k.kd);
        EXPECT_EQ(ek, octet_param(rec->mkey, "pub"));
        EXPECT_EQ(xpub, octet_param(rec->xkey, "pub"));

        Pkey full = fromdata(nullptr, l.group, kPair, {{"priv", priv}});
        Pkey pubonly = fromdata(nullptr, l.group, kPub, {{"pub", pub}});
        ASSERT_TRUE(full && pubonly);
        EXPECT_EQ((Parts{{"pub", pub}, {"priv", priv}}), todata(full.get(), kPair | domain));
        EXPECT_EQ((Parts{{"pub", pub}}), todata(full.get(), kPub | domain));
        EXPECT_EQ((Parts{{"pub", pub}}), todata(pubonly.get(), kPub | domain));
        if (l.ec) {
            EXPECT_EQ(Parts{}, todata(full.get(), kPub)) << "the EC component needs the domain bit";
        }
        EXPECT_EQ(pub, octet_param(full.get(), "encoded-pub-key"));
        EXPECT_EQ(priv, octet_param(full.get(), "priv"));
        EXPECT_EQ(1, EVP_PKEY_eq(full.get(), pubonly.get()));
        // A private key given with a public key is checked for its length only.
        Pkey both = fromdata(nullptr, l.group, kPair, {{"priv", priv}, {"pub", bytes(pub.size(), 0)}});
        ASSERT_NE(nullptr, both);
        EXPECT_EQ(pub, octet_param(both.get(), "encoded-pub-key"));
        // A key with material takes no second import.
        ERR_clear_queue();
        EXPECT_EQ(0, import(m.km, k.kd, kPub, {{"pub", pub}}));
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
}

// Scalars outside [1, n-1] are refused.
TEST_F(MlxKmgmt, EcScalarOutOfRange) {
    const bytes dk = lamps_private("ML-KEM-768-expanded.priv").expanded;
    const bytes order = vectors::from_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    for (const bytes &d : {bytes(32, 0), order, bytes(32, 0xff)}) {
        SCOPED_TRACE(vectors::to_hex(d));
        ERR_clear_queue();
        EXPECT_EQ(nullptr, fromdata(nullptr, "SecP256r1MLKEM768", kPair, {{"priv", concat(d, dk)}}));
        EXPECT_EQ((Err{PROV_R_INVALID_KEY, ""}), take_prov_error());
    }
}

// Generated keys: export, import, equality and duplication; a partial
// duplicate is refused.
TEST_F(MlxKmgmt, GeneratedKeysRoundTrip) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Pkey k = generate(nullptr, g.name);
        ASSERT_NE(nullptr, k);
        const int sel = kPair | (std::strncmp(g.name, "SecP", 4) == 0 ? 0x84 : 0);
        const Parts parts = todata(k.get(), sel);
        ASSERT_EQ((std::vector<std::string>{"pub", "priv"}), names(parts));
        EXPECT_EQ(g.pub, parts[0].second.size());
        EXPECT_EQ(g.prv, parts[1].second.size());
        Pkey copy = fromdata(nullptr, g.name, kPair, {{"priv", parts[1].second}});
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(1, EVP_PKEY_eq(k.get(), copy.get()));
        EXPECT_EQ(parts, todata(copy.get(), sel));
        Pkey other = generate(nullptr, g.name);
        ASSERT_NE(nullptr, other);
        EXPECT_NE(1, EVP_PKEY_eq(k.get(), other.get()));
        Pkey dup(EVP_PKEY_dup(k.get()));
        ASSERT_NE(nullptr, dup);
        EXPECT_EQ(parts, todata(dup.get(), sel));

        Keymgmt m(g.name);
        Keydata kd(m.km, evp_keymgmt_newdata(m.km));
        ASSERT_EQ(1, import(m.km, kd.kd, kPair, {{"priv", parts[1].second}}));
        ERR_clear_queue();
        EXPECT_EQ(nullptr, evp_keymgmt_dup(m.km, kd.kd, kPriv));
        EXPECT_EQ((Err{PROV_R_UNSUPPORTED_SELECTION, "duplication of partial key material not supported"}),
                  take_prov_error());
        EXPECT_EQ(1, evp_keymgmt_has(m.km, kd.kd, kPriv));
        Keydata empty(m.km, evp_keymgmt_newdata(m.km));
        EXPECT_EQ(0, evp_keymgmt_match(m.km, empty.kd, kd.kd, kPair)) << "an empty and a loaded key";
        EXPECT_EQ(1, evp_keymgmt_match(m.km, empty.kd, kd.kd, kDomain));
    }
}

// get_params: a record without a buffer reports the size; a short one is
// refused with the sizes in the text; set_params on a loaded key is refused,
// on an empty one it loads the public components.
TEST_F(MlxKmgmt, EncodedPublicKeyParameters) {
    const Group &g = kGroups[0];
    Pkey k = generate(nullptr, g.name);
    ASSERT_NE(nullptr, k);
    VNR_PARAM sizes[] = {VNR_PARAM_make_octet_string("encoded-pub-key", nullptr, 0),
                         VNR_PARAM_make_octet_string("priv", nullptr, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_get_params(k.get(), sizes));
    EXPECT_EQ(g.pub, sizes[0].return_size);
    EXPECT_EQ(g.prv, sizes[1].return_size);
    bytes shortpub(g.pub - 1), shortprv(g.prv - 1);
    VNR_PARAM tooshort[] = {VNR_PARAM_make_octet_string("encoded-pub-key", shortpub.data(), shortpub.size()),
                            VNR_PARAM_make_end()};
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_get_params(k.get(), tooshort));
    EXPECT_EQ((Err{PROV_R_OUTPUT_BUFFER_TOO_SMALL, "public key output buffer too short: 1215 < 1216"}),
              take_prov_error());
    VNR_PARAM tooshortprv[] = {VNR_PARAM_make_octet_string("priv", shortprv.data(), shortprv.size()),
                               VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_get_params(k.get(), tooshortprv));
    EXPECT_EQ((Err{PROV_R_OUTPUT_BUFFER_TOO_SMALL, "private key output buffer too short: 2431 < 2432"}),
              take_prov_error());

    const bytes pub = octet_param(k.get(), "encoded-pub-key");
    ASSERT_EQ(g.pub, pub.size());
    EXPECT_EQ(0, EVP_PKEY_set_octet_string_param(k.get(), "encoded-pub-key", pub.data(), pub.size()));
    EXPECT_EQ((Err{PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "keys cannot be mutated"}), take_prov_error());
    Keymgmt m(g.name);
    Keydata empty(m.km, evp_keymgmt_newdata(m.km));
    VNR_PARAM set[] = {octets("encoded-pub-key", pub), VNR_PARAM_make_end()};
    ASSERT_EQ(1, evp_keymgmt_set_params(m.km, empty.kd, set));
    EXPECT_EQ(1, evp_keymgmt_has(m.km, empty.kd, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(m.km, empty.kd, kPriv));
    bytes got(g.pub);
    VNR_PARAM get[] = {VNR_PARAM_make_octet_string("encoded-pub-key", got.data(), got.size()),
                       VNR_PARAM_make_octet_string("priv", nullptr, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, evp_keymgmt_get_params(m.km, empty.kd, get));
    EXPECT_EQ(pub, got);
    EXPECT_FALSE(VNR_PARAM_was_set(&get[1])) << "a public key answers no private record";
}

}  // namespace

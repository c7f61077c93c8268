// The typed accessors of the library's key records on key objects, the MAC
// key getters, the old RSA entry points and the attribute list.  RSA runs
// on the real family (legacy keys and the recording provider's keys), DSA
// and DH on their own records; EC on the records of its stand-in.
#include "recording_provider.h"
#include "test_helpers.h"

#ifdef VNR_HAVE_RSA_PEERS
#include "rsa_peer_keys.h"
#endif

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "internal/dh.h"
#include "dravik/dsa.h"
#include "internal/ec_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t evp_code(int reason) { return (6u << 23) | static_cast<uint32_t>(reason); }

#ifdef VNR_HAVE_RSA_PEERS
void nettle_random(void *ctx, size_t n, uint8_t *dst) {
    auto *rng = static_cast<std::mt19937 *>(ctx);
    for (size_t i = 0; i < n; i++) dst[i] = static_cast<uint8_t>((*rng)());
}

// nettle's side of the exchange (RFC 8017 PKCS#1 v1.5 encryption).
struct NettlePeer : rsatest::NettleKey {
    using NettleKey::NettleKey;
    std::vector<unsigned char> encrypt(const std::vector<unsigned char> &msg, std::mt19937 &rng) {
        mpz_t c;
        mpz_init(c);
        EXPECT_EQ(1, rsa_encrypt(&pub, &rng, nettle_random, msg.size(), msg.data(), c));
        std::vector<unsigned char> out(pub.size, 0);
        size_t count = 0;
        std::vector<unsigned char> tmp(pub.size + 1);
        mpz_export(tmp.data(), &count, 1, 1, 0, 0, c);
        std::copy(tmp.begin(), tmp.begin() + static_cast<long>(count), out.end() - static_cast<long>(count));
        mpz_clear(c);
        return out;
    }
    std::vector<unsigned char> decrypt(const std::vector<unsigned char> &enc) {
        mpz_t c;
        mpz_init(c);
        mpz_import(c, enc.size(), 1, 1, 0, 0, enc.data());
        std::vector<unsigned char> out(pub.size);
        size_t len = out.size();
        EXPECT_EQ(1, rsa_decrypt(&priv, &len, out.data(), c));
        mpz_clear(c);
        out.resize(len);
        return out;
    }
};
#endif

class PkeyLegacyTest : public recprov::ProviderTest {
protected:
    // The oldest entry, which must be the only one, with its function name.
    std::string take_error_in(uint32_t *code) {
        const char *func = nullptr;
        *code = ERR_peek_oldest_code_function(&func);
        std::string name = func ? func : "";
        take_error();
        return name;
    }
};

// get0 hands out the key's own record; get1 adds a reference the caller
// drops (a miscount shows as a use after free or a leak under the
// sanitizers); an RSA-PSS key is an RSA key here.
TEST_F(PkeyLegacyTest, RsaRecordsInAndOut) {
    RSA *rsa = recprov::make_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, rsa);
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set1_RSA(pk, rsa));
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_id(pk));
    RSA_free(rsa);  // the key object holds its own reference
    EXPECT_EQ(rsa, EVP_PKEY_get0_RSA(pk));
    RSA *one = EVP_PKEY_get1_RSA(pk);
    EXPECT_EQ(rsa, one);
    EVP_PKEY_free(pk);
    EXPECT_EQ(2048, RSA_bits(one)) << "get1's reference kept the record alive";
    RSA_free(one);

    EVP_PKEY *pss = EVP_PKEY_new();
    RSA *prec = recprov::make_rsa(rsatest::kRsa2048);
    ASSERT_EQ(1, EVP_PKEY_assign(pss, EVP_PKEY_RSA_PSS, prec));
    EXPECT_EQ(prec, EVP_PKEY_get0_RSA(pss));
    EVP_PKEY_free(pss);

    // A failed assignment (no key object) leaves the caller's count alone.
    RSA *kept = recprov::make_rsa(rsatest::kRsa2048);
    EXPECT_EQ(0, EVP_PKEY_set1_RSA(nullptr, kept));
    RSA_free(kept);
}

// A provided key hands out its legacy copy, made once and kept.
TEST_F(PkeyLegacyTest, AProvidedKeyGivesItsLegacyCopy) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *pk = recprov::provided_rsa(km, rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    const RSA *first = EVP_PKEY_get0_RSA(pk);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, EVP_PKEY_get0_RSA(pk));
    RSA *ref = EVP_PKEY_get1_RSA(pk);
    EXPECT_EQ(first, ref);
    BIGNUM *n = nullptr;
    ASSERT_NE(0, BN_hex2bn(&n, rsatest::kRsa2048.n));
    EXPECT_EQ(0, BN_cmp(n, RSA_get0_n(ref)));
    BN_free(n);
    EVP_PKEY_free(pk);
    RSA_free(ref);
    EVP_KEYMGMT_free(km);
}

// Each getter refuses a key of another type with its own reason, reported
// under the name of its check, and leaves the out length alone.
TEST_F(PkeyLegacyTest, ATypeMismatchNamesTheExpectedKey) {
    EVP_PKEY *rsa = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, rsa);
    EVP_PKEY *dhkey = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(dhkey, EVP_PKEY_DH, DH_new()));

    struct Case {
        const char *what;
        std::function<const void *()> get;
        int reason;
        const char *func;
    };
    size_t len = 77;
    const Case cases[] = {
        {"get0_DSA", [&] { return EVP_PKEY_get0_DSA(rsa); }, EVP_R_EXPECTING_A_DSA_KEY, "evp_pkey_get0_DSA_int"},
        {"get1_DSA", [&] { return EVP_PKEY_get1_DSA(rsa); }, EVP_R_EXPECTING_A_DSA_KEY, "evp_pkey_get0_DSA_int"},
        {"get0_DH", [&] { return EVP_PKEY_get0_DH(rsa); }, EVP_R_EXPECTING_A_DH_KEY, "evp_pkey_get0_DH_int"},
        {"get0_EC_KEY", [&] { return EVP_PKEY_get0_EC_KEY(rsa); }, EVP_R_EXPECTING_AN_EC_KEY,
         "evp_pkey_get0_EC_KEY_int"},
        {"get1_EC_KEY", [&] { return EVP_PKEY_get1_EC_KEY(dhkey); }, EVP_R_EXPECTING_AN_EC_KEY,
         "evp_pkey_get0_EC_KEY_int"},
        {"get0_RSA", [&] { return EVP_PKEY_get0_RSA(dhkey); }, EVP_R_EXPECTING_AN_RSA_KEY, "evp_pkey_get0_RSA_int"},
        {"get1_RSA of null", [&] { return EVP_PKEY_get1_RSA(nullptr); }, EVP_R_EXPECTING_AN_RSA_KEY,
         "evp_pkey_get0_RSA_int"},
        {"get0_hmac", [&] { return EVP_PKEY_get0_hmac(rsa, &len); }, EVP_R_EXPECTING_AN_HMAC_KEY,
         "EVP_PKEY_get0_hmac"},
        {"get0_poly1305", [&] { return EVP_PKEY_get0_poly1305(dhkey, &len); }, EVP_R_EXPECTING_A_POLY1305_KEY,
         "EVP_PKEY_get0_poly1305"},
        {"get0_siphash", [&] { return EVP_PKEY_get0_siphash(rsa, &len); }, EVP_R_EXPECTING_A_SIPHASH_KEY,
         "EVP_PKEY_get0_siphash"},
        {"X25519", [&] { return vnr_evp_pkey_get1_X25519(rsa); }, EVP_R_EXPECTING_AN_ECX_KEY,
         "evp_pkey_get0_ECX_KEY"},
        {"ED448", [&] { return vnr_evp_pkey_get1_ED448(dhkey); }, EVP_R_EXPECTING_AN_ECX_KEY,
         "evp_pkey_get0_ECX_KEY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, c.get());
        uint32_t code = 0;
        EXPECT_EQ(c.func, take_error_in(&code));
        EXPECT_EQ(evp_code(c.reason), code);
    }
    EXPECT_EQ(77u, len);
    EVP_PKEY_free(dhkey);
    EVP_PKEY_free(rsa);
}

// The DH type follows the domain: a named safe-prime group is plain DH
// even with q, q without such a group is X9.42 DH, no q is plain DH.
TEST_F(PkeyLegacyTest, TheDhTypeFollowsTheDomain) {
    BIGNUM *p = BN_new(), *q = BN_new();
    ASSERT_EQ(1, BN_set_word(p, 23));
    ASSERT_EQ(1, BN_set_word(q, 11));
    struct Case {
        const char *what;
        bool with_q;
        int nid;
        int type;
    };
    // The group id is set directly: 23 and 11 are no real group.  Ids 1 to
    // 3 are the RFC 5114 groups, whose p is not a safe prime.
    const Case cases[] = {
        {"ffdhe2048 with q", true, OBJ_sn2nid("ffdhe2048"), EVP_PKEY_DH},
        {"modp_3072 with q", true, OBJ_sn2nid("modp_3072"), EVP_PKEY_DH},
        {"q, no group", true, 0, EVP_PKEY_DHX},
        {"q, a group that is not safe-prime", true, 3, EVP_PKEY_DHX},
        {"no q", false, 0, EVP_PKEY_DH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DH *dh = DH_new();
        ASSERT_NE(nullptr, dh);
        vnr_ffc_params_set0_pqg(vnr_dh_get0_params(dh), BN_dup(p), c.with_q ? BN_dup(q) : nullptr, nullptr);
        vnr_dh_get0_params(dh)->nid = c.nid;
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_EQ(1, EVP_PKEY_set1_DH(pk, dh));
        EXPECT_EQ(c.type, EVP_PKEY_get_id(pk));
        EXPECT_EQ(dh, EVP_PKEY_get0_DH(pk));
        EXPECT_EQ(dh, EVP_PKEY_get1_DH(pk));
        DH_free(dh);  // the reference get1 took
        EVP_PKEY_free(pk);
        DH_free(dh);
    }
    BN_free(p);
    BN_free(q);
}

// DSA and EC records go in and come out; an SM2 key holds an EC record;
// the EC queries of a legacy key read its record.
TEST_F(PkeyLegacyTest, DsaAndEcRecords) {
    DSA *dsa = DSA_new();
    ASSERT_NE(nullptr, dsa);
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set1_DSA(pk, dsa));
    EXPECT_EQ(EVP_PKEY_DSA, EVP_PKEY_get_id(pk));
    EXPECT_EQ(dsa, EVP_PKEY_get0_DSA(pk));
    EXPECT_EQ(dsa, EVP_PKEY_get1_DSA(pk));
    DSA_free(dsa);  // the reference get1 took
    EXPECT_EQ(1, EVP_PKEY_can_sign(pk));
    EVP_PKEY_free(pk);
    DSA_free(dsa);

    // A P-256 key with the compressed form, a key on a binary curve, and a
    // key without a group.
    EC_KEY *compressed = EC_KEY_new_by_curve_name(OBJ_sn2nid("prime256v1"));
    EC_KEY *binary = EC_KEY_new_by_curve_name(OBJ_sn2nid("sect163r2"));
    EC_KEY *groupless = EC_KEY_new();
    ASSERT_TRUE(compressed && binary && groupless);
    EC_KEY_set_conv_form(compressed, POINT_CONVERSION_COMPRESSED);
    EC_KEY_set_conv_form(groupless, POINT_CONVERSION_HYBRID);
    pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set1_EC_KEY(pk, compressed));
    EXPECT_EQ(compressed, EVP_PKEY_get0_EC_KEY(pk));
    EXPECT_EQ(2, EVP_PKEY_get_ec_point_conv_form(pk));
    EXPECT_EQ(406, EVP_PKEY_get_field_type(pk));
    EXPECT_EQ(1, EVP_PKEY_can_sign(pk));
    ASSERT_EQ(1, EVP_PKEY_set1_EC_KEY(pk, binary));
    EXPECT_EQ(4, EVP_PKEY_get_ec_point_conv_form(pk));
    EXPECT_EQ(407, EVP_PKEY_get_field_type(pk));
    EVP_PKEY_free(pk);
    EC_KEY_free(binary);

    // An SM2 key asks its EC record whether it can sign.
    pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_SM2, groupless));
    EXPECT_EQ(EVP_PKEY_SM2, EVP_PKEY_get_id(pk));
    EXPECT_EQ(groupless, EVP_PKEY_get0_EC_KEY(pk));
    EXPECT_EQ(0, EVP_PKEY_can_sign(pk));
    EXPECT_EQ(0, EVP_PKEY_get_field_type(pk));
    EXPECT_EQ(6, EVP_PKEY_get_ec_point_conv_form(pk));
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_SM2, compressed));
    EXPECT_EQ(1, EVP_PKEY_can_sign(pk));
    EVP_PKEY_free(pk);

    // A DH key cannot sign.
    DH *dh = DH_new();
    pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set1_DH(pk, dh));
    EXPECT_EQ(0, EVP_PKEY_can_sign(pk));
    EVP_PKEY_free(pk);
    DH_free(dh);
}

// The old entry points are PKCS#1 v1.5 (RFC 8017 7.2) on type-6 keys:
// what they encrypt decrypts on the other side and the reverse, the other
// side being nettle where it links (native leg), else the RSA core; an
// RSA-PSS key is refused with "public key not rsa".
TEST_F(PkeyLegacyTest, TheOldRsaEntryPoints) {
    RSA *rsa = nullptr;
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048, &rsa);
    ASSERT_NE(nullptr, pk);
    std::mt19937 rng(45);
#ifdef VNR_HAVE_RSA_PEERS
    NettlePeer peer(rsatest::kRsa2048);
    ASSERT_TRUE(peer.ok);
#endif
    std::vector<unsigned char> enc(256), dec(256);
    for (size_t len : {1u, 16u, 32u, 100u, 245u}) {
        SCOPED_TRACE(len);
        std::vector<unsigned char> msg(len);
        for (auto &b : msg) b = static_cast<unsigned char>(rng());

        ASSERT_EQ(256, EVP_PKEY_encrypt_old(enc.data(), msg.data(), static_cast<int>(len), pk));
#ifdef VNR_HAVE_RSA_PEERS
        EXPECT_EQ(msg, peer.decrypt(enc));
        enc = peer.encrypt(msg, rng);
#else
        ASSERT_EQ(static_cast<int>(len), RSA_private_decrypt(256, enc.data(), dec.data(), rsa, RSA_PKCS1_PADDING));
        EXPECT_EQ(msg, std::vector<unsigned char>(dec.begin(), dec.begin() + static_cast<long>(len)));
        ASSERT_EQ(256, RSA_public_encrypt(static_cast<int>(len), msg.data(), enc.data(), rsa, RSA_PKCS1_PADDING));
#endif
        ASSERT_EQ(static_cast<int>(len), EVP_PKEY_decrypt_old(dec.data(), enc.data(), 256, pk));
        EXPECT_EQ(msg, std::vector<unsigned char>(dec.begin(), dec.begin() + static_cast<long>(len)));
    }
    EVP_PKEY_free(pk);

    EVP_PKEY *pss = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(pss, EVP_PKEY_RSA_PSS, recprov::make_rsa(rsatest::kRsa2048)));
    EXPECT_EQ(-1, EVP_PKEY_decrypt_old(dec.data(), enc.data(), 256, pss));
    EXPECT_EQ(evp_code(EVP_R_PUBLIC_KEY_NOT_RSA), take_error());
    EXPECT_EQ(0, EVP_PKEY_encrypt_old(enc.data(), dec.data(), 16, pss));
    EXPECT_EQ(evp_code(EVP_R_PUBLIC_KEY_NOT_RSA), take_error());
    EVP_PKEY_free(pss);
}

// The attribute calls run on the key object's own list, which exists only
// once something was added: a fresh key has none to count or take (taking
// from no list reports the missing list).
TEST_F(PkeyLegacyTest, AttributesOfAFreshKey) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(-1, EVP_PKEY_get_attr_count(pk));
    EXPECT_EQ(nullptr, EVP_PKEY_get_attr(pk, 0));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), vnr_err_code_reason(take_error()));
    EXPECT_EQ(nullptr, EVP_PKEY_delete_attr(pk, 0));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), vnr_err_code_reason(take_error()));
    EXPECT_EQ(-1, EVP_PKEY_get_attr_by_NID(pk, NID_undef, -1));
    EVP_PKEY_free(pk);
}

}  // namespace

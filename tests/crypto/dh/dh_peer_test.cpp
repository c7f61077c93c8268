// The named groups and the shared secret against independent peers: each
// RFC 7919 group's p, q and g equal GnuTLS's and Botan's, each RFC 3526
// group's p equals Botan's, and on random keys of several groups the
// public values and secrets equal GMP's modular exponentiation.  The X9.42
// KDF (RFC 2631 section 2.1.2) equals Botan's X9.42 PRF on random inputs;
// X9.42 DH keys that Botan makes are read from their PKCS#8 and
// SubjectPublicKeyInfo and written again byte for byte, Botan reads ours,
// and the two agree on secrets.

#include <gtest/gtest.h>

#include <gmp.h>
#include <gnutls/gnutls.h>

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/data_src.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/kdf.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509_key.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dravik/dh.h"
#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/x509.h"
#include "internal/x509.h"
#include "pkcs8_bytes.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

class DhPeerTest : public vnrtest::QueueClearedTest {};

bytes bin(const BIGNUM *b) {
    bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// Big-endian bytes without leading zeros.
bytes trimmed(const unsigned char *p, size_t n) {
    size_t i = 0;
    while (i < n && p[i] == 0) i++;
    return bytes(p + i, p + n);
}

bytes botan_bytes(const Botan::BigInt &v) {
    const std::vector<uint8_t> e = Botan::BigInt::encode(v);
    return bytes(e.begin(), e.end());
}

TEST_F(DhPeerTest, NamedGroupsEqualThePeers) {
    struct Ffdhe {
        int nid;
        const gnutls_datum_t *p, *q, *g;
        const char *botan;
    } ffdhe[] = {
        {1126, &gnutls_ffdhe_2048_group_prime, &gnutls_ffdhe_2048_group_q, &gnutls_ffdhe_2048_group_generator,
         "ffdhe/ietf/2048"},
        {1127, &gnutls_ffdhe_3072_group_prime, &gnutls_ffdhe_3072_group_q, &gnutls_ffdhe_3072_group_generator,
         "ffdhe/ietf/3072"},
        {1128, &gnutls_ffdhe_4096_group_prime, &gnutls_ffdhe_4096_group_q, &gnutls_ffdhe_4096_group_generator,
         "ffdhe/ietf/4096"},
        {1129, &gnutls_ffdhe_6144_group_prime, &gnutls_ffdhe_6144_group_q, &gnutls_ffdhe_6144_group_generator,
         "ffdhe/ietf/6144"},
        {1130, &gnutls_ffdhe_8192_group_prime, &gnutls_ffdhe_8192_group_q, &gnutls_ffdhe_8192_group_generator,
         "ffdhe/ietf/8192"},
    };
    for (const Ffdhe &f : ffdhe) {
        SCOPED_TRACE(f.nid);
        DH *dh = DH_new_by_nid(f.nid);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(trimmed(f.p->data, f.p->size), bin(DH_get0_p(dh)));
        EXPECT_EQ(trimmed(f.q->data, f.q->size), bin(DH_get0_q(dh)));
        EXPECT_EQ(trimmed(f.g->data, f.g->size), bin(DH_get0_g(dh)));
        Botan::DL_Group group(f.botan);
        EXPECT_EQ(botan_bytes(group.get_p()), bin(DH_get0_p(dh)));
        DH_free(dh);
    }
    struct Modp {
        int nid;
        const char *botan;
    } modp[] = {{1212, "modp/ietf/1536"}, {1213, "modp/ietf/2048"}, {1214, "modp/ietf/3072"},
                {1215, "modp/ietf/4096"}, {1216, "modp/ietf/6144"}, {1217, "modp/ietf/8192"}};
    for (const Modp &m : modp) {
        SCOPED_TRACE(m.nid);
        DH *dh = DH_new_by_nid(m.nid);
        ASSERT_NE(nullptr, dh);
        Botan::DL_Group group(m.botan);
        EXPECT_EQ(botan_bytes(group.get_p()), bin(DH_get0_p(dh)));
        EXPECT_EQ(botan_bytes(group.get_g()), bin(DH_get0_g(dh)));
        DH_free(dh);
    }
}

// y = g^x mod p and z = y'^x mod p equal GMP's, padded to the size of p.
TEST_F(DhPeerTest, SecretsEqualGmp) {
    mpz_t p, g, x, y, z, t;
    mpz_inits(p, g, x, y, z, t, nullptr);
    auto to_mpz = [](mpz_t r, const BIGNUM *b) {
        const bytes v = bin(b);
        mpz_import(r, v.size(), 1, 1, 0, 0, v.data());
    };
    auto from_mpz = [](const mpz_t v, size_t n) {
        bytes out(n, 0);
        size_t count = 0;
        std::vector<unsigned char> raw((mpz_sizeinbase(v, 2) + 7) / 8 + 1);
        mpz_export(raw.data(), &count, 1, 1, 0, 0, v);
        std::copy(raw.begin(), raw.begin() + count, out.end() - count);
        return out;
    };
    // RFC 7919, RFC 3526 and the three RFC 5114 groups (ids 1 to 3).
    for (int nid : {1126, 1127, 1212, 1213, 1, 2, 3}) {
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(nid);
            DH *a = DH_new_by_nid(nid), *b = DH_new_by_nid(nid);
            ASSERT_EQ(1, DH_generate_key(a));
            ASSERT_EQ(1, DH_generate_key(b));
            to_mpz(p, DH_get0_p(a));
            to_mpz(g, DH_get0_g(a));
            to_mpz(x, DH_get0_priv_key(a));
            // The private value is drawn below the subgroup order.
            EXPECT_LT(BN_cmp(DH_get0_priv_key(a), DH_get0_q(a)), 0);
            mpz_powm(t, g, x, p);
            const size_t n = static_cast<size_t>(DH_size(a));
            EXPECT_EQ(from_mpz(t, n), [&] {
                bytes v(n);
                BN_bn2binpad(DH_get0_pub_key(a), v.data(), static_cast<int>(n));
                return v;
            }());
            to_mpz(y, DH_get0_pub_key(b));
            mpz_powm(z, y, x, p);
            bytes ours(n);
            ASSERT_EQ(static_cast<int>(n), DH_compute_key_padded(ours.data(), DH_get0_pub_key(b), a));
            EXPECT_EQ(from_mpz(z, n), ours);
            DH_free(a);
            DH_free(b);
        }
    }
    mpz_clears(p, g, x, y, z, t, nullptr);
}

// ---- the X9.42 KDF -----------------------------------------------------------

// Botan's X9.42 PRF is SHA-1 over ZZ and OtherInfo with partyAInfo (the
// keying material, left out when empty) and suppPubInfo holding the bit
// length of the output.  Ours puts the key length of the key-wrap
// algorithm there: through the front (DH_KDF_X9_42) the two agree when the
// output is that long; through "X942KDF-ASN1" with the key-bits entry off
// and suppPubInfo given as the output's bit length, on any length.  Other
// digests, partyVInfo, suppPrivInfo and an empty but present partyAInfo
// have no Botan counterpart.
struct Wrap {
    const char *oid, *ours, *botan;
    size_t keylen;
};
constexpr Wrap kWraps[] = {
    {"2.16.840.1.101.3.4.1.5", "AES-128-WRAP", "KeyWrap.AES-128", 16},
    {"2.16.840.1.101.3.4.1.25", "AES-192-WRAP", "KeyWrap.AES-192", 24},
    {"2.16.840.1.101.3.4.1.45", "AES-256-WRAP", "KeyWrap.AES-256", 32},
    {"1.2.840.113549.1.9.16.3.6", "DES3-WRAP", "KeyWrap.TripleDES", 24},
};

bytes botan_x942(const Wrap &w, size_t outlen, const bytes &zz, const bytes &ukm) {
    std::unique_ptr<Botan::KDF> kdf = Botan::KDF::create(std::string("X9.42-PRF(") + w.botan + ")");
    EXPECT_NE(nullptr, kdf) << w.botan;
    if (!kdf) return {};
    const Botan::secure_vector<uint8_t> out =
        kdf->derive_key(outlen, zz.data(), zz.size(), ukm.data(), ukm.size(), nullptr, 0);
    return bytes(out.begin(), out.end());
}

TEST_F(DhPeerTest, X942KdfEqualsBotan) {
    std::mt19937 rng(2631);
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "X942KDF-ASN1", nullptr);
    ASSERT_NE(nullptr, kdf);
    for (int i = 0; i < 64; i++) {
        const Wrap &w = kWraps[i % 4];
        SCOPED_TRACE(std::to_string(i) + " " + w.ours);
        const bytes zz = vnrtest::random_bytes(rng, 1 + rng() % 300);
        // Keying material on every other case (RFC 2631 gives it as 512
        // bits; any length is encoded).
        const bytes ukm = i % 2 ? vnrtest::random_bytes(rng, 1 + rng() % 80) : bytes();
        // The front, at the wrap key's length.
        ASN1_OBJECT *oid = OBJ_txt2obj(w.oid, 1);
        ASSERT_NE(nullptr, oid);
        bytes front(w.keylen);
        ASSERT_EQ(1, DH_KDF_X9_42(front.data(), front.size(), zz.data(), zz.size(), oid, ukm.empty() ? nullptr : ukm.data(),
                                  ukm.size(), EVP_sha1()));
        ASN1_OBJECT_free(oid);
        EXPECT_EQ(botan_x942(w, w.keylen, zz, ukm), front);
        // The derivation, at a random length with suppPubInfo set to it.
        const size_t outlen = 1 + rng() % 200;
        unsigned char bits[4];
        for (int k = 0; k < 4; k++) bits[k] = static_cast<unsigned char>((8 * outlen) >> (24 - 8 * k));
        int keybits = 0;
        EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
        ASSERT_NE(nullptr, kctx);
        VNR_PARAM params[7];
        VNR_PARAM *p = params;
        *p++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA1"), 0);
        *p++ = VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(zz.data()), zz.size());
        if (!ukm.empty()) *p++ = VNR_PARAM_make_octet_string("ukm", const_cast<unsigned char *>(ukm.data()), ukm.size());
        *p++ = VNR_PARAM_make_utf8_string("cekalg", const_cast<char *>(w.ours), 0);
        *p++ = VNR_PARAM_make_int("use-keybits", &keybits);
        *p++ = VNR_PARAM_make_octet_string("supp-pubinfo", bits, sizeof bits);
        *p = VNR_PARAM_make_end();
        bytes out(outlen);
        ASSERT_EQ(1, EVP_KDF_derive(kctx, out.data(), out.size(), params));
        EXPECT_EQ(botan_x942(w, outlen, zz, ukm), out);
        EVP_KDF_CTX_free(kctx);
    }
    EVP_KDF_free(kdf);
}

// ---- X9.42 DH keys between the two libraries -------------------------------

bytes botan_pkcs8(const Botan::Private_Key &k) {
    const Botan::secure_vector<uint8_t> v = Botan::PKCS8::BER_encode(k);
    return bytes(v.begin(), v.end());
}

Botan::BigInt botan_int(const BIGNUM *b) {
    const bytes v = bin(b);
    return Botan::BigInt(v.data(), v.size());
}

// Botan's DH keys (dhpublicnumber, X9.42 DomainParameters p, g, q) on two
// of its named groups with a q and on a group it generates: our PKCS#8
// reader takes them as X9.42 DH keys with Botan's x, y and parameters, the
// writers give Botan's PKCS#8 and SubjectPublicKeyInfo bytes back, our
// SubjectPublicKeyInfo reader takes Botan's to its y, Botan reads our
// keys in both forms, and the secrets of their key with ours equal both
// ways.
TEST_F(DhPeerTest, BotanX942KeysBothWays) {
    Botan::AutoSeeded_RNG rng;
    std::vector<Botan::DL_Group> groups = {Botan::DL_Group("ffdhe/ietf/2048"), Botan::DL_Group("dsa/botan/2048")};
    groups.emplace_back(rng, Botan::DL_Group::Prime_Subgroup, 1024, 160);
    for (size_t gi = 0; gi < groups.size(); gi++) {
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(std::to_string(gi) + "/" + std::to_string(i));
            const Botan::DL_Group &group = groups[gi];
            ASSERT_FALSE(group.get_q().is_zero());  // the X9.42 form carries q
            Botan::DH_PrivateKey theirs(rng, group);
            const bytes p8 = botan_pkcs8(theirs);
            EVP_PKEY *pk = vnrtest::pkey_from_pkcs8(p8);
            ASSERT_NE(nullptr, pk);
            EXPECT_EQ(EVP_PKEY_DHX, EVP_PKEY_get_id(pk));
            const DH *dh = EVP_PKEY_get0_DH(pk);
            ASSERT_NE(nullptr, dh);
            EXPECT_EQ(botan_bytes(theirs.get_x()), bin(DH_get0_priv_key(dh)));
            EXPECT_EQ(botan_bytes(theirs.get_y()), bin(DH_get0_pub_key(dh)));
            EXPECT_EQ(botan_bytes(group.get_p()), bin(DH_get0_p(dh)));
            EXPECT_EQ(botan_bytes(group.get_q()), bin(DH_get0_q(dh)));
            EXPECT_EQ(botan_bytes(group.get_g()), bin(DH_get0_g(dh)));
            EXPECT_EQ(p8, vnrtest::pkcs8_der(pk));
            const std::vector<uint8_t> their_spki = Botan::X509::BER_encode(theirs);
            EXPECT_EQ(bytes(their_spki.begin(), their_spki.end()), vnrtest::der<EVP_PKEY>(pk, i2d_PUBKEY));
            const unsigned char *in = their_spki.data();
            DH *pub = vnr_d2i_DHx_PUBKEY(nullptr, &in, long(their_spki.size()));
            ASSERT_NE(nullptr, pub);
            EXPECT_EQ(botan_bytes(theirs.get_y()), bin(DH_get0_pub_key(pub)));
            EXPECT_EQ(botan_bytes(group.get_q()), bin(DH_get0_q(pub)));
            DH_free(pub);

            // Ours, on the same parameters, read by Botan.
            DH *mine = DHparams_dup(dh);
            ASSERT_NE(nullptr, mine);
            ASSERT_EQ(1, DH_generate_key(mine));
            EVP_PKEY *ours = EVP_PKEY_new();
            ASSERT_EQ(1, EVP_PKEY_assign(ours, EVP_PKEY_DHX, mine));
            const bytes our_p8 = vnrtest::pkcs8_der(ours);
            Botan::DataSource_Memory src(our_p8.data(), our_p8.size());
            std::unique_ptr<Botan::Private_Key> read = Botan::PKCS8::load_key(src);
            ASSERT_NE(nullptr, read);
            auto *back = dynamic_cast<Botan::DH_PrivateKey *>(read.get());
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(bin(DH_get0_priv_key(mine)), botan_bytes(back->get_x()));
            EXPECT_EQ(our_p8, botan_pkcs8(*back));
            const bytes our_spki = vnrtest::der<EVP_PKEY>(ours, i2d_PUBKEY);
            Botan::DataSource_Memory spki_src(our_spki.data(), our_spki.size());
            std::unique_ptr<Botan::Public_Key> read_pub(Botan::X509::load_key(spki_src));
            auto *back_pub = dynamic_cast<Botan::DH_PublicKey *>(read_pub.get());
            ASSERT_NE(nullptr, back_pub);
            EXPECT_EQ(bin(DH_get0_pub_key(mine)), botan_bytes(back_pub->get_y()));
            const std::vector<uint8_t> again = Botan::X509::BER_encode(*back_pub);
            EXPECT_EQ(our_spki, bytes(again.begin(), again.end()));

            // The secret, padded to the size of p, both ways.
            const size_t n = static_cast<size_t>(DH_size(mine));
            bytes ours_z(n);
            BIGNUM *their_y = BN_bin2bn(botan_bytes(theirs.get_y()).data(), static_cast<int>(theirs.get_y().bytes()), nullptr);
            ASSERT_EQ(static_cast<int>(n), DH_compute_key_padded(ours_z.data(), their_y, mine));
            BN_free(their_y);
            Botan::PK_Key_Agreement ka(theirs, rng, "Raw");
            const std::vector<uint8_t> our_y = Botan::BigInt::encode(botan_int(DH_get0_pub_key(mine)));
            const Botan::SymmetricKey z = ka.derive_key(0, our_y.data(), our_y.size());
            EXPECT_EQ(bytes(z.begin(), z.end()), ours_z);
            EVP_PKEY_free(ours);
            EVP_PKEY_free(pk);
        }
    }
}

}  // namespace

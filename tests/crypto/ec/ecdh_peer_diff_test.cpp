// Differential test: ECDH secrets on random keys against Botan's ECDH key
// agreement and libgcrypt's ECDH encryption primitive (the point r Q and
// the ephemeral r G), on P-256, P-384, P-521, secp256k1 and
// brainpoolP256r1.  Public points cross in their uncompressed encoding
// (SEC 1, 2.3.3).

#include "ec_test_util.h"

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <gcrypt.h>

using namespace ectest;

namespace {

using bytes = std::vector<uint8_t>;

// The curves the exchange runs on (names in ectest::kPeerCurves).
constexpr int kCurveNids[] = {415, 715, 716, 714, 927};

bytes ecdh(const EC_KEY *key, const bytes &peer) {
    Point q = decode(EC_KEY_get0_group(key), peer);
    if (!q) return {};
    bytes out(66);
    const int n = ECDH_compute_key(out.data(), out.size(), q.get(), key, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bytes sexp_bytes(gcry_sexp_t s, const char *token) {
    gcry_sexp_t part = gcry_sexp_find_token(s, token, 0);
    bytes out;
    if (part) {
        size_t n = 0;
        const char *d = gcry_sexp_nth_data(part, 1, &n);
        if (d) out.assign(d, d + n);
        gcry_sexp_release(part);
    }
    return out;
}

// libgcrypt: with the random scalar r, the shared point r Q and the
// ephemeral point r G, both encoded.
bool gcrypt_ecdh(const PeerCurve &c, const bytes &q, const bytes &r, bytes &shared, bytes &ephemeral) {
    gcry_sexp_t key = nullptr, data = nullptr, enc = nullptr;
    gcry_mpi_t k = nullptr;
    gcry_mpi_scan(&k, GCRYMPI_FMT_USG, r.data(), r.size(), nullptr);
    bool ok = gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve %s) (q %b)))", c.gcrypt,
                              static_cast<int>(q.size()), q.data()) == 0 &&
              gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %m))", k) == 0 &&
              gcry_pk_encrypt(&enc, data, key) == 0;
    if (ok) {
        shared = sexp_bytes(enc, "s");
        ephemeral = sexp_bytes(enc, "e");
        ok = !shared.empty() && !ephemeral.empty();
    }
    gcry_sexp_release(enc);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    gcry_mpi_release(k);
    return ok;
}

class EcdhPeerTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
};

TEST_F(EcdhPeerTest, SecretsAgreeWithBotanAndLibgcrypt) {
    Botan::AutoSeeded_RNG rng;
    std::mt19937 mt(0xEC0D);
    for (const int nid : kCurveNids) {
        const PeerCurve &c = peer_curve(nid);
        SCOPED_TRACE(c.botan);
        const Botan::EC_Group bgroup(c.botan);
        for (int i = 0; i < 8; i++) {
            Key mine(EC_KEY_new_by_curve_name(c.nid));
            ASSERT_TRUE(mine);
            ASSERT_EQ(1, EC_KEY_generate_key(mine.get()));
            const EC_GROUP *g = EC_KEY_get0_group(mine.get());
            const bytes my_pub = encode(g, EC_KEY_get0_public_key(mine.get()), POINT_CONVERSION_UNCOMPRESSED);
            const size_t flen = (my_pub.size() - 1) / 2;

            // Botan's key agreement, both ways.
            Botan::ECDH_PrivateKey theirs(rng, bgroup);
            const std::vector<uint8_t> their_pub = theirs.public_value();
            Botan::PK_Key_Agreement ka(theirs, rng, "Raw");
            const Botan::secure_vector<uint8_t> bsec = ka.derive_key(0, my_pub.data(), my_pub.size()).bits_of();
            const bytes mysec = ecdh(mine.get(), bytes(their_pub.begin(), their_pub.end()));
            ASSERT_EQ(flen, mysec.size());
            EXPECT_EQ(bytes(bsec.begin(), bsec.end()), mysec);

            // libgcrypt's r Q against our d (r G).
            Bn r = random_scalar(mt, BN_num_bits(EC_GROUP_get0_order(g)) - 1);
            bytes rb(static_cast<size_t>(BN_num_bytes(r.get())));
            BN_bn2bin(r.get(), rb.data());
            bytes shared, eph;
            ASSERT_TRUE(gcrypt_ecdh(c, my_pub, rb, shared, eph));
            ASSERT_EQ(1 + 2 * flen, shared.size());
            EXPECT_EQ(bytes(shared.begin() + 1, shared.begin() + 1 + static_cast<long>(flen)), ecdh(mine.get(), eph));
        }
    }
}

}  // namespace

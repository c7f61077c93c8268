// Differential test of the EC key manager against libgcrypt and Botan on
// P-256, P-384 and P-521: key pairs the peers generate import from their
// components ("priv", "pub") and pass every check here; key pairs
// generated here pass libgcrypt's key test (gcry_pk_testkey: the point on
// the curve and equal to d*G) and Botan's check_key, and Botan derives the
// same public point from the exported scalar.

#include "ec_kmgmt_test_util.h"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <gcrypt.h>

namespace {

using namespace eckm;
using QueueTest = vnrtest::QueueClearedTest;

// One curve under the three names it has here, in libgcrypt and in Botan. `field_len` is the bytes
// in one coordinate, so an uncompressed point takes 1 + 2 * `field_len` bytes.
struct PeerCurve {
    const char *group;    // this library's name
    const char *gcrypt;   // libgcrypt's
    const char *botan;    // Botan's
    size_t field_len;
};
// A coordinate rounds up to whole bytes: 521 bits need 66, since 65 bytes hold only 520, which
// makes a P-521 point 133 bytes long.
constexpr PeerCurve kCurves[] = {
    {"P-256", "NIST P-256", "secp256r1", 32},
    {"P-384", "NIST P-384", "secp384r1", 48},
    {"P-521", "NIST P-521", "secp521r1", 66},
};
constexpr int kKeysPerCurve = 8;

struct SexpFree {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;

// Finds the sublist that starts with `token`, such as (q <point>), and returns its element 1;
// element 0 is the token itself. Empty when the token or its data is absent.
bytes sexp_bytes(gcry_sexp_t key, const char *token) {
    Sexp t(gcry_sexp_find_token(key, token, 0));
    if (!t) return {};
    size_t len = 0;
    // `data` points into the expression that `t` owns, so the bytes are copied out before `t`
    // releases it on return.
    const char *data = gcry_sexp_nth_data(t.get(), 1, &len);
    return data ? bytes(data, data + len) : bytes{};
}

// The exported "pub" (uncompressed) and "priv" of a key made here.
struct Exported {
    bytes pub, priv;
};
// A component that is absent from the export stays empty, so callers check the sizes before
// handing the pair to a peer.
Exported export_pair(EVP_PKEY *pk) {
    Exported e;
    Params data = todata(pk, EVP_PKEY_KEYPAIR);
    if (!data) return e;
    if (const VNR_PARAM *p = VNR_PARAM_find_const(data.get(), "pub"))
        e.pub.assign(static_cast<const unsigned char *>(p->data),
                     static_cast<const unsigned char *>(p->data) + p->data_size);
    if (const VNR_PARAM *p = VNR_PARAM_find_const(data.get(), "priv")) {
        BIGNUM *d = nullptr;
        // The scalar goes through a BIGNUM to come out big-endian, as both peers read it.
        // `BN_num_bytes` drops leading zero bytes, so `priv` can be shorter than the order.
        if (VNR_PARAM_get_BN(p, &d)) {
            e.priv.resize(static_cast<size_t>(BN_num_bytes(d)));
            BN_bn2bin(d, e.priv.data());
        }
        BN_clear_free(d);
    }
    return e;
}

// Returns 1 when libgcrypt accepts the pair, 0 when it refuses it and -1 when the key expression
// can't be built. A test that expects 0 thus isn't satisfied by a malformed expression.
int gcrypt_testkey(const PeerCurve &c, const bytes &q, const bytes &d) {
    gcry_sexp_t key = nullptr;
    // Each %b consumes an int length and then a pointer from the variable arguments, so the casts
    // from size_t are required.
    if (gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))", c.gcrypt,
                        static_cast<int>(q.size()), q.data(), static_cast<int>(d.size()), d.data()) != 0)
        return -1;
    const gcry_error_t err = gcry_pk_testkey(key);
    gcry_sexp_release(key);
    return err == 0 ? 1 : 0;
}

class EcKmgmtPeerTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        // Null asks for no minimum version, but the call also initialises libgcrypt and so has to
        // precede the control calls. Secure memory is turned off before initialisation is declared
        // finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
};

TEST_F(EcKmgmtPeerTest, GcryptKeysImportAndValidate) {
    for (const PeerCurve &c : kCurves) {
        for (int i = 0; i < kKeysPerCurve; ++i) {
            SCOPED_TRACE(std::string(c.group) + " key " + std::to_string(i));
            gcry_sexp_t spec = nullptr, pair = nullptr;
            ASSERT_EQ(0u, gcry_sexp_build(&spec, nullptr, "(genkey (ecc (curve %s)))", c.gcrypt));
            ASSERT_EQ(0u, gcry_pk_genkey(&pair, spec));
            gcry_sexp_release(spec);
            // Takes ownership before the assertions below, which leave the test early when they
            // fail.
            Sexp owned(pair);
            KeyParams kp;
            kp.group = c.group;
            kp.pub = sexp_bytes(pair, "q");
            const bytes d = sexp_bytes(pair, "d");
            // Holds for the uncompressed form only: 65 bytes on P-256, 97 on P-384.
            ASSERT_EQ(1 + 2 * c.field_len, kp.pub.size());
            // Read as an unsigned big-endian number, so a leading zero byte in the peer's scalar
            // doesn't change its value.
            kp.priv.reset(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
            Pkey key = fromdata("EC", EVP_PKEY_KEYPAIR, kp.get());
            ASSERT_TRUE(key);
            const Checks ck = check_all(key.get());
            EXPECT_EQ(1, ck.pair);
            EXPECT_EQ(1, ck.pub);
            EXPECT_EQ(1, ck.priv);
            EXPECT_EQ(1, ck.param);
            // Its TLS point is the peer's point.
            EXPECT_EQ(kp.pub, octets(key.get(), "encoded-pub-key"));
        }
    }
}

TEST_F(EcKmgmtPeerTest, BotanKeysImportAndValidate) {
    Botan::AutoSeeded_RNG rng;
    for (const PeerCurve &c : kCurves) {
        const Botan::EC_Group group(c.botan);
        for (int i = 0; i < kKeysPerCurve; ++i) {
            SCOPED_TRACE(std::string(c.group) + " key " + std::to_string(i));
            const Botan::ECDSA_PrivateKey peer(rng, group);
            KeyParams kp;
            kp.group = c.group;
            const std::vector<uint8_t> q = peer.public_point().encode(Botan::PointGFp::UNCOMPRESSED);
            kp.pub.assign(q.begin(), q.end());
            const std::vector<uint8_t> d = Botan::BigInt::encode(peer.private_value());
            kp.priv.reset(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
            Pkey key = fromdata("EC", EVP_PKEY_KEYPAIR, kp.get());
            ASSERT_TRUE(key);
            EXPECT_EQ(1, check_all(key.get()).pair);
            // The public key alone passes the full public check.
            kp.priv.reset();
            // `kp` still holds the point but no longer the scalar, so the comparison below sets a
            // public-only key against the full pair.
            Pkey pub = fromdata("EC", EVP_PKEY_PUBLIC_KEY, kp.get());
            ASSERT_TRUE(pub);
            EXPECT_EQ(1, check_all(pub.get()).pub);
            EXPECT_EQ(1, EVP_PKEY_eq(key.get(), pub.get()));
        }
    }
}

TEST_F(EcKmgmtPeerTest, KeysGeneratedHerePassThePeersChecks) {
    Botan::AutoSeeded_RNG rng;
    for (const PeerCurve &c : kCurves) {
        const Botan::EC_Group group(c.botan);
        for (int i = 0; i < kKeysPerCurve; ++i) {
            SCOPED_TRACE(std::string(c.group) + " key " + std::to_string(i));
            Pkey key = generate_on("EC", c.group);
            ASSERT_TRUE(key);
            const Exported e = export_pair(key.get());
            ASSERT_EQ(1 + 2 * c.field_len, e.pub.size());
            // An empty scalar would reach Botan as zero, which its constructor takes as a request
            // for a new random key.
            ASSERT_FALSE(e.priv.empty());
            EXPECT_EQ(1, gcrypt_testkey(c, e.pub, e.priv));

            // Botan gets the scalar alone and computes the point itself, which makes the
            // comparison with `e.pub` below an independent check.
            const Botan::ECDSA_PrivateKey peer(rng, group, Botan::BigInt(e.priv.data(), e.priv.size()));
            // With the strong flag set, Botan also signs and verifies with the key, which is why
            // it needs the generator.
            EXPECT_TRUE(peer.check_key(rng, true));
            const std::vector<uint8_t> q = peer.public_point().encode(Botan::PointGFp::UNCOMPRESSED);
            EXPECT_EQ(e.pub, bytes(q.begin(), q.end()));
        }
        // The peer's test tells a mismatched pair apart: the point of one
        // key with the scalar of another fails.
        Pkey a = generate_on("EC", c.group);
        Pkey b = generate_on("EC", c.group);
        ASSERT_TRUE(a && b);
        // Both halves are well formed, so the refusal comes from the key test: the point isn't the
        // scalar times G.
        EXPECT_EQ(0, gcrypt_testkey(c, export_pair(a.get()).pub, export_pair(b.get()).priv));
    }
}

}  // namespace

// Differential test of SM2 on the SM2 curve against Botan 2 and libgcrypt,
// both of which implement it: on random keys, identifiers and messages,
// signatures made here verify there and theirs here, Z agrees with
// Botan's, and ciphertexts made here decrypt there and theirs here.
// Signatures cross as DER (Botan) or as r and s (libgcrypt, which signs a
// given e); ciphertexts as the DER SEQUENCE (Botan) or as its parts C1,
// C3 and C2 (libgcrypt).

#include "sm2_test_util.h"

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/hash.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>
#include <gcrypt.h>

#include <random>

using namespace sm2test;

namespace {

class Sm2PeerTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
};

struct SexpFree {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

struct Pair {
    Key ours;
    bytes d, q;  // the scalar (32 bytes) and the uncompressed point
};

Pair new_pair() {
    Pair p;
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    p.ours.reset(EC_KEY_new());
    if (!EC_KEY_set_group(p.ours.get(), g.get()) || !EC_KEY_generate_key(p.ours.get())) return p;
    p.d.resize(32);
    BN_bn2binpad(EC_KEY_get0_private_key(p.ours.get()), p.d.data(), 32);
    p.q = encode(g.get(), EC_KEY_get0_public_key(p.ours.get()), POINT_CONVERSION_UNCOMPRESSED);
    return p;
}

bytes random_bytes(std::mt19937 &rng, size_t n) {
    bytes b(n);
    for (uint8_t &v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// Identifiers: the one GB/T 32918 suggests by default and random ones (of
// characters that Botan's algorithm-name parser, which carries the
// identifier, lets through).
std::string identifier(std::mt19937 &rng, int i) {
    if (i % 3 == 0) return "1234567812345678";
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@.";
    std::string s;
    const size_t n = 1 + rng() % 40;
    for (size_t j = 0; j < n; j++) s.push_back(kChars[rng() % (sizeof kChars - 1)]);
    return s;
}

std::unique_ptr<Botan::SM2_PrivateKey> botan_key(const Pair &p, Botan::RandomNumberGenerator &rng) {
    return std::make_unique<Botan::SM2_PrivateKey>(rng, Botan::EC_Group("sm2p256v1"),
                                                   Botan::BigInt(p.d.data(), p.d.size()));
}

Sexp gcry_key(const Pair &p, bool with_private) {
    gcry_sexp_t s = nullptr;
    if (with_private)
        gcry_sexp_build(&s, nullptr, "(private-key (ecc (curve sm2p256v1) (q %b) (d %b)))", static_cast<int>(p.q.size()),
                        p.q.data(), static_cast<int>(p.d.size()), p.d.data());
    else
        gcry_sexp_build(&s, nullptr, "(public-key (ecc (curve sm2p256v1) (q %b)))", static_cast<int>(p.q.size()),
                        p.q.data());
    return Sexp(s);
}

// The bytes of a token's first datum.
bytes sexp_bytes(gcry_sexp_t s, const char *token) {
    Sexp t(gcry_sexp_find_token(s, token, 0));
    if (!t) return {};
    size_t len = 0;
    const char *data = gcry_sexp_nth_data(t.get(), 1, &len);
    return data ? bytes(data, data + len) : bytes{};
}

bytes bn_bytes_of(const BIGNUM *b) {
    bytes v(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, v.data());
    return v;
}

TEST_F(Sm2PeerTest, SignaturesAndZAgreeWithBotan) {
    Botan::AutoSeeded_RNG rng;
    std::mt19937 gen(11);
    Md sm3 = md("SM3");
    for (int i = 0; i < 24; i++) {
        SCOPED_TRACE(i);
        Pair p = new_pair();
        ASSERT_TRUE(p.ours);
        auto bk = botan_key(p, rng);
        const std::string id = identifier(gen, i);
        const bytes idb = text_bytes(id), msg = random_bytes(gen, gen() % 100);
        // Z.
        auto hash = Botan::HashFunction::create_or_throw("SM3");
        const std::vector<uint8_t> za = Botan::sm2_compute_za(*hash, id, bk->domain(), bk->public_point());
        bytes z(32);
        ASSERT_EQ(1, vnr_sm2_compute_z_digest(z.data(), sm3.get(), idb.data(), idb.size(), p.ours.get()));
        EXPECT_EQ(bytes(za.begin(), za.end()), z);
        // Ours verified by Botan.
        Sig own(vnr_sm2_do_sign(p.ours.get(), sm3.get(), idb.data(), idb.size(), msg.data(), msg.size()));
        ASSERT_TRUE(own);
        unsigned char *der = nullptr;
        const int len = i2d_ECDSA_SIG(own.get(), &der);
        const std::vector<uint8_t> own_der(der, der + len);
        CRYPTO_dealloc(der, __FILE__, __LINE__);
        Botan::PK_Verifier verifier(*bk, id + ",SM3", Botan::DER_SEQUENCE);
        EXPECT_TRUE(verifier.verify_message(msg, own_der));
        // Botan's verified here, and refused for another message.
        Botan::PK_Signer signer(*bk, rng, id + ",SM3", Botan::DER_SEQUENCE);
        const std::vector<uint8_t> theirs = signer.sign_message(msg, rng);
        const unsigned char *q = theirs.data();
        Sig sig(d2i_ECDSA_SIG(nullptr, &q, static_cast<long>(theirs.size())));
        ASSERT_TRUE(sig);
        EXPECT_EQ(1, vnr_sm2_do_verify(p.ours.get(), sm3.get(), sig.get(), idb.data(), idb.size(), msg.data(),
                                       msg.size()));
        bytes other = msg;
        other.push_back(0);
        EXPECT_EQ(0, vnr_sm2_do_verify(p.ours.get(), sm3.get(), sig.get(), idb.data(), idb.size(), other.data(),
                                       other.size()));
    }
}

// libgcrypt signs and verifies a given e (its caller makes Z).
TEST_F(Sm2PeerTest, SignaturesOverAHashAgreeWithLibgcrypt) {
    std::mt19937 gen(12);
    for (int i = 0; i < 24; i++) {
        SCOPED_TRACE(i);
        Pair p = new_pair();
        ASSERT_TRUE(p.ours);
        Sexp pub = gcry_key(p, false), priv = gcry_key(p, true);
        ASSERT_TRUE(pub && priv);
        const bytes e = random_bytes(gen, 32);
        gcry_sexp_t data_raw = nullptr;
        ASSERT_EQ(0u, gcry_sexp_build(&data_raw, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e.data()));
        Sexp data(data_raw);
        // Ours, verified by libgcrypt.
        bytes der(static_cast<size_t>(ECDSA_size(p.ours.get())));
        unsigned int len = 0;
        ASSERT_EQ(1, vnr_sm2_internal_sign(e.data(), 32, der.data(), &len, p.ours.get()));
        const unsigned char *q = der.data();
        Sig own(d2i_ECDSA_SIG(nullptr, &q, len));
        const bytes r = bn_bytes_of(ECDSA_SIG_get0_r(own.get())), s = bn_bytes_of(ECDSA_SIG_get0_s(own.get()));
        gcry_sexp_t sig_raw = nullptr;
        ASSERT_EQ(0u, gcry_sexp_build(&sig_raw, nullptr, "(sig-val (sm2 (r %b) (s %b)))", static_cast<int>(r.size()),
                                      r.data(), static_cast<int>(s.size()), s.data()));
        Sexp sig(sig_raw);
        EXPECT_EQ(0u, gcry_pk_verify(sig.get(), data.get(), pub.get()));
        // libgcrypt's, verified here.
        gcry_sexp_t theirs_raw = nullptr;
        ASSERT_EQ(0u, gcry_pk_sign(&theirs_raw, data.get(), priv.get()));
        Sexp theirs(theirs_raw);
        const bytes tr = sexp_bytes(theirs.get(), "r"), ts = sexp_bytes(theirs.get(), "s");
        bytes rs(64);
        std::copy(tr.begin(), tr.end(), rs.begin() + static_cast<long>(32 - tr.size()));
        std::copy(ts.begin(), ts.end(), rs.begin() + static_cast<long>(64 - ts.size()));
        const bytes their_der = der_of_rs(rs);
        EXPECT_EQ(1, vnr_sm2_internal_verify(e.data(), 32, their_der.data(), static_cast<int>(their_der.size()),
                                             p.ours.get()));
    }
}

bytes decrypt_ours(const EC_KEY *k, const EVP_MD *m, const bytes &ct) {
    size_t len = 0;
    if (!vnr_sm2_plaintext_size(ct.data(), ct.size(), &len)) return {1, 2, 3};
    bytes pt(len);
    if (vnr_sm2_decrypt(k, m, ct.data(), ct.size(), pt.data(), &len) != 1) return {1, 2, 3};
    pt.resize(len);
    return pt;
}

TEST_F(Sm2PeerTest, CiphertextsCrossWithBotan) {
    Botan::AutoSeeded_RNG rng;
    std::mt19937 gen(13);
    for (const char *hash : {"SM3", "SHA-256"}) {
        Md m = md(hash);
        for (int i = 0; i < 16; i++) {
            SCOPED_TRACE(std::string(hash) + " " + std::to_string(i));
            Pair p = new_pair();
            ASSERT_TRUE(p.ours);
            auto bk = botan_key(p, rng);
            const bytes msg = random_bytes(gen, 1 + gen() % 150);
            const bytes own = encrypt(p.ours.get(), m.get(), msg);
            ASSERT_FALSE(own.empty());
            Botan::PK_Decryptor_EME dec(*bk, rng, hash);
            const Botan::secure_vector<uint8_t> pt = dec.decrypt(own);
            EXPECT_EQ(msg, bytes(pt.begin(), pt.end()));
            Botan::PK_Encryptor_EME enc(*bk, rng, hash);
            const std::vector<uint8_t> theirs = enc.encrypt(msg, rng);
            EXPECT_EQ(msg, decrypt_ours(p.ours.get(), m.get(), bytes(theirs.begin(), theirs.end())));
        }
    }
}

// Whether both coordinates of d C1 have 32 significant bytes.
bool shared_point_is_full(const EC_GROUP *g, const EC_KEY *k, const BIGNUM *x1, const BIGNUM *y1) {
    Point c1(EC_POINT_new(g)), shared(EC_POINT_new(g));
    Bn x2(BN_new()), y2(BN_new());
    return EC_POINT_set_affine_coordinates(g, c1.get(), x1, y1, nullptr) == 1 &&
           EC_POINT_mul(g, shared.get(), nullptr, c1.get(), EC_KEY_get0_private_key(k), nullptr) == 1 &&
           EC_POINT_get_affine_coordinates(g, shared.get(), x2.get(), y2.get(), nullptr) == 1 &&
           BN_num_bytes(x2.get()) == 32 && BN_num_bytes(y2.get()) == 32;
}

TEST_F(Sm2PeerTest, CiphertextsCrossWithLibgcrypt) {
    std::mt19937 gen(14);
    Md sm3 = md("SM3");
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        Pair p = new_pair();
        ASSERT_TRUE(p.ours);
        Sexp pub = gcry_key(p, false), priv = gcry_key(p, true);
        // libgcrypt takes the message as a number: a leading zero byte would
        // be lost (its encryption refuses one), so the first byte is not 0.
        bytes msg = random_bytes(gen, 1 + gen() % 150);
        msg[0] |= 1;
        // Ours, taken apart into C1, C3 and C2 and decrypted there.
        // Its decryption reads C3 and C2 as numbers too, and writes x2 and y2
        // into its key derivation without their leading zero bytes (libgcrypt
        // 1.10; Botan and this library pad them to the field's 32 bytes, as
        // GB/T 32918.4 says): a ciphertext for which a zero byte would be
        // lost is made again.
        std::unique_ptr<SM2_Ciphertext, void (*)(SM2_Ciphertext *)> c(nullptr, SM2_Ciphertext_free);
        for (int tries = 0; tries < 16; tries++) {
            const bytes own = encrypt(p.ours.get(), sm3.get(), msg);
            const unsigned char *q = own.data();
            c.reset(d2i_SM2_Ciphertext(nullptr, &q, static_cast<long>(own.size())));
            ASSERT_TRUE(c);
            if (ASN1_STRING_get_data(c->C3)[0] != 0 && ASN1_STRING_get_data(c->C2)[0] != 0 &&
                shared_point_is_full(g.get(), p.ours.get(), c->C1x, c->C1y))
                break;
        }
        Point c1(EC_POINT_new(g.get()));
        ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), c1.get(), c->C1x, c->C1y, nullptr));
        const bytes c1b = encode(g.get(), c1.get(), POINT_CONVERSION_UNCOMPRESSED);
        gcry_sexp_t enc_raw = nullptr;
        ASSERT_EQ(0u, gcry_sexp_build(&enc_raw, nullptr, "(enc-val (flags sm2) (sm2 (a %b) (b %b) (c %b)))",
                                      static_cast<int>(c1b.size()), c1b.data(), ASN1_STRING_get_length(c->C3),
                                      ASN1_STRING_get_data(c->C3), ASN1_STRING_get_length(c->C2),
                                      ASN1_STRING_get_data(c->C2)));
        Sexp enc(enc_raw);
        gcry_sexp_t plain_raw = nullptr;
        ASSERT_EQ(0u, gcry_pk_decrypt(&plain_raw, enc.get(), priv.get()));
        Sexp plain(plain_raw);
        // (Its plaintext comes back as a number, with a zero byte ahead of a
        // top bit.)
        bytes value = sexp_bytes(plain.get(), "value");
        while (!value.empty() && value[0] == 0) value.erase(value.begin());
        EXPECT_EQ(msg, value);
        // libgcrypt's, put together as DER and decrypted here (again only
        // those whose x2 and y2 have 32 significant bytes).
        gcry_sexp_t data_raw = nullptr;
        ASSERT_EQ(0u, gcry_sexp_build(&data_raw, nullptr, "(data (flags sm2) (value %b))", static_cast<int>(msg.size()),
                                      msg.data()));
        Sexp data(data_raw), theirs;
        SM2_Ciphertext parts{BN_new(), BN_new(), ASN1_OCTET_STRING_new(), ASN1_OCTET_STRING_new()};
        for (int tries = 0; tries < 16; tries++) {
            gcry_sexp_t theirs_raw = nullptr;
            ASSERT_EQ(0u, gcry_pk_encrypt(&theirs_raw, data.get(), pub.get()));
            theirs.reset(theirs_raw);
            Point tc1 = decode(g.get(), sexp_bytes(theirs.get(), "a"));
            ASSERT_TRUE(tc1);
            ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), tc1.get(), parts.C1x, parts.C1y, nullptr));
            if (shared_point_is_full(g.get(), p.ours.get(), parts.C1x, parts.C1y)) break;
        }
        const bytes b = sexp_bytes(theirs.get(), "b"), cc = sexp_bytes(theirs.get(), "c");
        ASN1_STRING_set(parts.C3, b.data(), static_cast<int>(b.size()));
        ASN1_STRING_set(parts.C2, cc.data(), static_cast<int>(cc.size()));
        unsigned char *der = nullptr;
        const int len = i2d_SM2_Ciphertext(&parts, &der);
        const bytes their_der(der, der + len);
        CRYPTO_dealloc(der, __FILE__, __LINE__);
        BN_free(parts.C1x);
        BN_free(parts.C1y);
        ASN1_OCTET_STRING_free(parts.C3);
        ASN1_OCTET_STRING_free(parts.C2);
        EXPECT_EQ(msg, decrypt_ours(p.ours.get(), sm3.get(), their_der));
    }
}

}  // namespace

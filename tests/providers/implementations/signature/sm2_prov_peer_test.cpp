// Differential test of the provider's SM2 against Botan 2 through the
// front end, on random keys made by the SM2 key manager, random
// identifiers and messages: signatures of EVP_DigestSign with "distid"
// verify in Botan and Botan's verify through EVP_DigestVerify; ciphertexts
// of EVP_PKEY_encrypt decrypt in Botan and Botan's through
// EVP_PKEY_decrypt, with SM3 and with SHA-256 as "digest".

#include "sm2_prov_test_util.h"

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>

#include <random>

using namespace sm2prov;

namespace {

using Sm2ProvPeerTest = vnrtest::QueueCheckedTest;

// One private key held by both libraries. A failed new_pair leaves at least one member null, so
// the tests check both before use.
struct Pair {
    Pkey ours;
    std::unique_ptr<Botan::SM2_PrivateKey> theirs;
};

// The provider generates the key and Botan rebuilds it from the private scalar alone, deriving its
// own public point. Signatures that cross therefore also show that both sides agree on the public
// key.
Pair new_pair(Botan::RandomNumberGenerator &rng) {
    Pair p;
    Pctx g(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY *pk = nullptr;
    if (!g || EVP_PKEY_keygen_init(g.get()) != 1 || EVP_PKEY_generate(g.get(), &pk) != 1) return p;
    // Owned from here on, so the early returns below free the key.
    p.ours.reset(pk);
    BIGNUM *d = nullptr;
    if (EVP_PKEY_get_bn_param(pk, "priv", &d) != 1) return p;
    bytes db(32);
    // Padding to the full 32 bytes keeps the scalar big-endian and right-aligned: one that fits in
    // 31 bytes gets a leading zero byte.
    BN_bn2binpad(d, db.data(), 32);
    BN_clear_free(d);
    p.theirs = std::make_unique<Botan::SM2_PrivateKey>(rng, Botan::EC_Group("sm2p256v1"),
                                                       Botan::BigInt(db.data(), db.size()));
    return p;
}

// Identifiers of the characters Botan's algorithm-name parser, which
// carries them, lets through; one in three the default of GB/T 32918.
std::string identifier(std::mt19937 &gen, int i) {
    if (i % 3 == 0) return "1234567812345678";
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@.";
    // 1 to 40 characters, never empty.
    std::string s(1 + gen() % 40, 'a');
    // The subtraction keeps the array's terminating zero out of the draw. The set has no comma,
    // since the tests join identifier and hash name with one.
    for (char &c : s) c = kChars[gen() % (sizeof kChars - 1)];
    return s;
}

// The length runs from 0 to max - 1, so empty messages occur; max must not be 0.
bytes random_msg(std::mt19937 &gen, size_t max) { return vnrtest::random_bytes(gen, gen() % max); }

// The identifier is set after the init, which supplies pctx, and before any message data, because
// SM2 hashes the identifier's Z ahead of the message. pctx belongs to the digest context and is
// not freed here. A null result means that a step failed.
MdCtx digest_init(EVP_PKEY *pk, bool sign, const std::string &id) {
    MdCtx m(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    const int ok = sign ? EVP_DigestSignInit_ex(m.get(), &pctx, "SM3", nullptr, nullptr, pk, nullptr)
                        : EVP_DigestVerifyInit_ex(m.get(), &pctx, "SM3", nullptr, nullptr, pk, nullptr);
    if (ok != 1 || EVP_PKEY_CTX_set1_id(pctx, id.data(), static_cast<int>(id.size())) != 1) return nullptr;
    return m;
}

TEST_F(Sm2ProvPeerTest, SignaturesCrossWithBotan) {
    Botan::AutoSeeded_RNG rng;
    // The seed is fixed for identifiers and messages, while Botan's generator seeds itself, so its
    // signatures differ between runs.
    std::mt19937 gen(21);
    for (int i = 0; i < 24; i++) {
        SCOPED_TRACE(i);
        Pair p = new_pair(rng);
        ASSERT_TRUE(p.ours && p.theirs);
        const std::string id = identifier(gen, i);
        const bytes msg = random_msg(gen, 200);

        MdCtx s = digest_init(p.ours.get(), true, id);
        ASSERT_TRUE(s);
        // Room for the longest DER signature: two integers of at most 2 + 33 bytes and a 2-byte
        // header make 72. The call then replaces len with the length written.
        bytes sig(80);
        size_t len = sig.size();
        ASSERT_EQ(1, EVP_DigestSign(s.get(), sig.data(), &len, msg.data(), msg.size()));
        sig.resize(len);
        // Botan takes identifier and hash as one string, and needs the DER format named because
        // its default is the plain concatenation of r and s.
        Botan::PK_Verifier verifier(*p.theirs, id + ",SM3", Botan::DER_SEQUENCE);
        EXPECT_TRUE(verifier.verify_message(msg, sig));

        Botan::PK_Signer signer(*p.theirs, rng, id + ",SM3", Botan::DER_SEQUENCE);
        const std::vector<uint8_t> theirs = signer.sign_message(msg, rng);
        MdCtx v = digest_init(p.ours.get(), false, id);
        ASSERT_TRUE(v);
        EXPECT_EQ(1, EVP_DigestVerify(v.get(), theirs.data(), theirs.size(), msg.data(), msg.size()));
        // Another identifier makes another Z.
        MdCtx w = digest_init(p.ours.get(), false, id + "x");
        ASSERT_TRUE(w);
        // Exactly 0 is expected, not a negative refusal: the signature is well formed and only the
        // hashed identifier differs.
        EXPECT_EQ(0, EVP_DigestVerify(w.get(), theirs.data(), theirs.size(), msg.data(), msg.size()));
    }
}

// Runs either direction in two calls, one for the size and one for the data. An empty result
// stands for failure, so callers must not pass a message that is itself empty.
bytes crypt(EVP_PKEY *pk, bool enc, const char *digest, const bytes &in) {
    Pctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(digest), 0), VNR_PARAM_make_end()};
    if (!c || (enc ? EVP_PKEY_encrypt_init_ex(c.get(), p) : EVP_PKEY_decrypt_init_ex(c.get(), p)) != 1) return {};
    auto op = enc ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    size_t len = 0;
    if (op(c.get(), nullptr, &len, in.data(), in.size()) != 1) return {};
    bytes out(len);
    if (op(c.get(), out.data(), &len, in.data(), in.size()) != 1) return {};
    // The second call sets len to what it wrote, which may be less than the size announced.
    out.resize(len);
    return out;
}

TEST_F(Sm2ProvPeerTest, CiphertextsCrossWithBotan) {
    Botan::AutoSeeded_RNG rng;
    std::mt19937 gen(22);
    // The same hash under the provider's name and under Botan's.
    for (const auto &[ours, botan] : {std::pair{"SM3", "SM3"}, std::pair{"SHA2-256", "SHA-256"}}) {
        SCOPED_TRACE(ours);
        for (int i = 0; i < 12; i++) {
            SCOPED_TRACE(i);
            Pair p = new_pair(rng);
            ASSERT_TRUE(p.ours && p.theirs);
            // 1 to 300 bytes: never empty, so a failed crypt cannot compare equal. Above 32 bytes
            // the key derivation needs more than one hash block, up to 10 for 300 bytes.
            const bytes msg = vnrtest::random_bytes(gen, 1 + gen() % 300);
            const bytes own = crypt(p.ours.get(), true, ours, msg);
            ASSERT_FALSE(own.empty());
            Botan::PK_Decryptor_EME dec(*p.theirs, rng, botan);
            const Botan::secure_vector<uint8_t> pt = dec.decrypt(own);
            EXPECT_EQ(msg, bytes(pt.begin(), pt.end()));
            Botan::PK_Encryptor_EME enc(*p.theirs, rng, botan);
            const std::vector<uint8_t> theirs = enc.encrypt(msg, rng);
            EXPECT_EQ(msg, crypt(p.ours.get(), false, ours, bytes(theirs.begin(), theirs.end())));
        }
    }
}

}  // namespace

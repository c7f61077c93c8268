// Envelopes: a message sealed for three RSA recipients (2048, 3072 and
// 4096 bits) opens with each recipient's key, on the legacy path and
// through the recording provider; the set-up-only forms of both starts;
// the finals leave the context ready for the next message; the failures.

#include "pkey_op_test_util.h"
#include "recording_provider.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/provider.h"

#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Runs data through a started cipher context and its final.
bool run_cipher(EVP_CIPHER_CTX *ctx, bool encrypt, const bytes &in, bytes *out) {
    out->assign(in.size() + 32, 0);
    int n = 0, m = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out->data(), &n, in.data(), static_cast<int>(in.size()))
                           : EVP_DecryptUpdate(ctx, out->data(), &n, in.data(), static_cast<int>(in.size()));
    if (!ok) return false;
    const int fin = encrypt ? EVP_SealFinal(ctx, out->data() + n, &m) : EVP_OpenFinal(ctx, out->data() + n, &m);
    if (!fin) return false;
    out->resize(static_cast<size_t>(n + m));
    return true;
}

class SealOpenTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(libctx, "default"));
        ASSERT_NE(nullptr, km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr));
        ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(libctx, "AES-256-CBC", nullptr));
        ASSERT_NE(nullptr, cctx = EVP_CIPHER_CTX_new());
    }
    void TearDown() override {
        for (EVP_PKEY *k : keys) EVP_PKEY_free(k);
        EVP_CIPHER_CTX_free(cctx);
        EVP_CIPHER_free(cipher);
        EVP_KEYMGMT_free(km);
        VNR_PROVIDER_unload(deflt);
        ProviderTest::TearDown();
    }
    // The three recipients, as legacy keys or as keys of the recording
    // key manager.
    void make_keys(bool provided) {
        for (const rsatest::TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa3072, &rsatest::kRsa4096}) {
            EVP_PKEY *pk = provided ? recprov::provided_rsa(km, *k) : recprov::legacy_rsa(*k);
            ASSERT_NE(nullptr, pk);
            keys.push_back(pk);
        }
    }
    // Seals msg for every key: the cipher text, with the encrypted keys in
    // ek and the IV in iv.
    bytes seal(const EVP_CIPHER *c, const bytes &msg, std::vector<bytes> *ek, bytes *iv) {
        ek->clear();
        std::vector<unsigned char *> ekp;
        std::vector<int> ekl(keys.size(), -1);
        for (EVP_PKEY *k : keys) ek->emplace_back(static_cast<size_t>(EVP_PKEY_get_size(k)));
        for (bytes &b : *ek) ekp.push_back(b.data());
        iv->assign(16, 0);
        const int n = static_cast<int>(keys.size());
        EXPECT_EQ(n, EVP_SealInit(cctx, c, ekp.data(), ekl.data(), iv->data(), keys.data(), n));
        for (size_t i = 0; i < keys.size(); i++) {
            EXPECT_EQ(EVP_PKEY_get_size(keys[i]), ekl[i]) << "key " << i;
            (*ek)[i].resize(ekl[i] > 0 ? static_cast<size_t>(ekl[i]) : 0);
        }
        bytes ct;
        EXPECT_TRUE(run_cipher(cctx, true, msg, &ct));
        return ct;
    }

    VNR_PROVIDER *deflt = nullptr;
    EVP_KEYMGMT *km = nullptr;
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *cctx = nullptr;
    std::vector<EVP_PKEY *> keys;
};

// Three RSA recipients: SealInit returns 3 and a length for each key (the
// key's size), and each key opens the envelope.  Legacy keys use the legacy
// RSA method (the default context's static AES record); provider keys the
// recording provider (a cipher of the recording context).
TEST_F(SealOpenTest, ThreeRecipientsEachOpen) {
    const bytes msg(100, 0x42);
    for (bool provided : {false, true}) {
        SCOPED_TRACE(provided ? "recording provider" : "legacy method");
        pkeyop::LegacyRsaMethod meth;
        ASSERT_TRUE(meth.ok());
        if (provided) meth.remove();
        for (EVP_PKEY *k : keys) EVP_PKEY_free(k);
        keys.clear();
        make_keys(provided);
        const EVP_CIPHER *c = provided ? cipher : EVP_aes_256_cbc();
        rec->clear();
        std::vector<bytes> ek;
        bytes iv;
        const bytes ct = seal(c, msg, &ek, &iv);
        EXPECT_EQ(provided ? 3u : 0u, rec->calls_of("asym_cipher.encrypt").size());
        for (size_t i = 0; i < keys.size(); i++) {
            SCOPED_TRACE("recipient " + std::to_string(i));
            EVP_CIPHER_CTX *octx = EVP_CIPHER_CTX_new();
            ASSERT_NE(nullptr, octx);
            ASSERT_EQ(1, EVP_OpenInit(octx, c, ek[i].data(), static_cast<int>(ek[i].size()), iv.data(), keys[i]));
            bytes pt;
            EXPECT_TRUE(run_cipher(octx, false, ct, &pt));
            EXPECT_EQ(msg, pt);
            EVP_CIPHER_CTX_free(octx);
        }
        // Another recipient's encrypted key does not open with this key.
        EVP_CIPHER_CTX *octx = EVP_CIPHER_CTX_new();
        ASSERT_NE(nullptr, octx);
        EXPECT_EQ(0, EVP_OpenInit(octx, c, ek[1].data(), static_cast<int>(ek[1].size()), iv.data(), keys[0]));
        ERR_clear_queue();
        EVP_CIPHER_CTX_free(octx);
    }
}

// Without keys SealInit only sets up the cipher (1); a second SealInit
// without a cipher keys the set-up context for one recipient.  OpenInit
// without a key only sets up the cipher, and without a cipher re-keys the
// set-up context; after a final the same context decrypts the next message
// with the same key and IV.
TEST_F(SealOpenTest, SetUpOnlyFormsAndFinals) {
    make_keys(true);
    unsigned char ekbuf[256];
    unsigned char *ekp = ekbuf;
    int ekl = -7;
    bytes iv(16, 0);
    EXPECT_EQ(1, EVP_SealInit(cctx, cipher, &ekp, &ekl, iv.data(), keys.data(), 0));
    EXPECT_EQ(-7, ekl);
    EXPECT_EQ(bytes(16, 0), iv) << "no IV is drawn without keys";
    EXPECT_EQ(cipher, EVP_CIPHER_CTX_get0_cipher(cctx));
    ASSERT_EQ(1, EVP_SealInit(cctx, nullptr, &ekp, &ekl, iv.data(), keys.data(), 1));
    EXPECT_EQ(256, ekl);
    const bytes m1(33, 1), m2(47, 2);
    bytes c1, c2;
    ASSERT_TRUE(run_cipher(cctx, true, m1, &c1));
    ASSERT_TRUE(run_cipher(cctx, true, m2, &c2));  // after the final: the same key and IV

    EVP_CIPHER_CTX *octx = EVP_CIPHER_CTX_new();
    ASSERT_NE(nullptr, octx);
    EXPECT_EQ(1, EVP_OpenInit(octx, cipher, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(1, EVP_OpenInit(octx, nullptr, ekbuf, ekl, iv.data(), keys[0]));
    bytes p1, p2;
    ASSERT_TRUE(run_cipher(octx, false, c1, &p1));
    ASSERT_TRUE(run_cipher(octx, false, c2, &p2));
    EXPECT_EQ(m1, p1);
    EXPECT_EQ(m2, p2);
    EVP_CIPHER_CTX_free(octx);
}

// A recipient that no key context can be made for fails the seal (0) after
// the first recipient was served; an encrypted key longer than the modulus
// fails the open.
TEST_F(SealOpenTest, Failures) {
    make_keys(true);
    EVP_PKEY *other = EVP_PKEY_new();
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(1, EVP_PKEY_set_type(other, EVP_PKEY_DSA));
    EVP_PKEY *two[] = {keys[0], other};
    unsigned char b0[256], b1[512];
    unsigned char *ekp[] = {b0, b1};
    int ekl[] = {-1, -1};
    bytes iv(16);
    EXPECT_EQ(0, EVP_SealInit(cctx, cipher, ekp, ekl, iv.data(), two, 2));
    EXPECT_NE(0u, ERR_peek_newest_code());
    ERR_clear_queue();
    EXPECT_EQ(256, ekl[0]);
    EXPECT_EQ(-1, ekl[1]);
    EVP_PKEY_free(other);

    ASSERT_EQ(1, EVP_SealInit(cctx, cipher, ekp, ekl, iv.data(), keys.data(), 1));
    EVP_CIPHER_CTX *octx = EVP_CIPHER_CTX_new();
    ASSERT_NE(nullptr, octx);
    EXPECT_EQ(0, EVP_OpenInit(octx, cipher, b0, ekl[0] + 1, iv.data(), keys[0]));
    EXPECT_NE(0u, ERR_peek_newest_code());
    ERR_clear_queue();
    EVP_CIPHER_CTX_free(octx);
}

}  // namespace

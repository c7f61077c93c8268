// Eight tasks sign and verify with one Ed25519 key, one Ed448 key and one
// HMAC key at once, each through contexts of its own (label tsan): the
// signatures are deterministic, so every task must get the same bytes, and
// every key must end with the one reference it started with.

#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "internal/evp_pkey.h"

#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes sign_once(EVP_PKEY *pk, const char *mdname, const bytes &msg) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    bytes sig(114);
    size_t len = sig.size();
    if (!md || EVP_DigestSignInit_ex(md, nullptr, mdname, nullptr, nullptr, pk, nullptr) != 1 ||
        EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size()) != 1)
        len = 0;
    EVP_MD_CTX_free(md);
    sig.resize(len);
    return sig;
}

int verify_once(EVP_PKEY *pk, const bytes &sig, const bytes &msg) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    int r = md ? EVP_DigestVerifyInit_ex(md, nullptr, nullptr, nullptr, nullptr, pk, nullptr) : 0;
    if (r == 1) r = EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size());
    EVP_MD_CTX_free(md);
    return r;
}

class EddsaSigTasksTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(EddsaSigTasksTest, EightTasksSignAndVerifyWithOneKey) {
    const unsigned char seed[57] = {7, 1, 2, 3};
    EVP_PKEY *ed25519 = EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed, 32);
    EVP_PKEY *ed448 = EVP_PKEY_new_raw_private_key_ex(nullptr, "ED448", nullptr, seed, 57);
    EVP_PKEY *hmac = EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, seed, 32);
    ASSERT_TRUE(ed25519 && ed448 && hmac);
    const bytes msg = {'t', 'a', 's', 'k', 's'};
    const bytes want[3] = {sign_once(ed25519, nullptr, msg), sign_once(ed448, nullptr, msg),
                           sign_once(hmac, "SHA256", msg)};
    ASSERT_EQ(64u, want[0].size());
    ASSERT_EQ(114u, want[1].size());
    ASSERT_EQ(32u, want[2].size());
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 20; ++round) {
            if (sign_once(ed25519, nullptr, msg) != want[0] || verify_once(ed25519, want[0], msg) != 1) return;
            if (sign_once(ed448, nullptr, msg) != want[1] || verify_once(ed448, want[1], msg) != 1) return;
            if (sign_once(hmac, "SHA256", msg) != want[2]) return;
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
    for (EVP_PKEY *pk : {ed25519, ed448, hmac}) {
        EXPECT_EQ(1, pk->references.get());
        EVP_PKEY_free(pk);
    }
}

}  // namespace

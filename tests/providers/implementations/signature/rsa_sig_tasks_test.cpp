// Eight tasks sign and verify with one RSA key object at the same time,
// each through contexts of its own (PKCS#1 v1.5 and PSS through
// EVP_DigestSign and EVP_DigestVerify, a preset through the message
// interface): the key's blinding, Montgomery caches and reference count are
// shared (label tsan: the ThreadSanitizer leg runs it).

#include "rsa_sig_test_util.h"
#include "rsa_test_keys.h"
#include "test_helpers.h"

#include "internal/evp_pkey.h"

namespace {

using namespace rsasigtest;

class RsaSigTasksTest : public vnrtest::UnitTest {};

Bn hex_bn(const char *h) {
    BIGNUM *b = nullptr;
    return Bn(BN_hex2bn(&b, h) ? b : nullptr);
}

TEST_F(RsaSigTasksTest, EightTasksSignAndVerifyWithOneKey) {
    const rsatest::TestKey &t = rsatest::kRsa2048;
    Pkey pk = make_key("RSA", private_from_pq(hex_bn(t.p), hex_bn(t.q), hex_bn(t.e)));
    ASSERT_TRUE(pk);
    const bytes msg = {'s', 'h', 'a', 'r', 'e', 'd'};
    const bytes want = digest_sign(pk.get(), "SHA2-256", {}, msg);
    ASSERT_EQ(256u, want.size());
    Sig preset(EVP_SIGNATURE_fetch(nullptr, "RSA-SHA2-256", nullptr));
    ASSERT_TRUE(preset);
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 3; ++round) {
            const bytes mine = {static_cast<uint8_t>(i), static_cast<uint8_t>(round)};
            SigParams pss{{{"pad-mode", "pss"}, {"saltlen", "digest"}}};
            const bytes p = digest_sign(pk.get(), "SHA2-256", pss, mine);
            bool fine = digest_sign(pk.get(), "SHA2-256", {}, msg) == want &&
                        digest_verify(pk.get(), "SHA2-256", {}, msg, want) == 1 && p.size() == 256 &&
                        digest_verify(pk.get(), "SHA2-256", pss, mine, p) == 1;
            Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr));
            fine = fine && c && EVP_PKEY_verify_message_init(c.get(), preset.get(), nullptr) == 1 &&
                   EVP_PKEY_verify(c.get(), want.data(), want.size(), msg.data(), msg.size()) == 1;
            if (!fine) return;
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
    EXPECT_EQ(1, pk.get()->references.get());
    preset.reset();
    pk.reset();
}

}  // namespace

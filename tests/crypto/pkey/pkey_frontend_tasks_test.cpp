// Eight tasks ask one provider key for its legacy form at once (label tsan:
// the ThreadSanitizer leg runs it with the whole suite).  The legacy copy is
// made on demand and stored with a re-check under the key object's write
// lock (itself made on first use), so every task gets the one record the key
// object keeps.

#include "recording_provider.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

namespace {

class PkeyFrontendTasksTest : public recprov::ProviderTest {};

TEST_F(PkeyFrontendTasksTest, EightTasksGetOneLegacyRecord) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *pk = recprov::provided_rsa(km, rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    RSA *want = recprov::make_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, want);

    void *got[8] = {};
    // The key object's lock is made by the first task that needs it: the
    // tasks race to make it too.
    EXPECT_EQ(nullptr, pk->lock);
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) { got[i] = evp_pkey_get_legacy(pk); });
    EXPECT_NE(nullptr, pk->lock);
    ASSERT_NE(nullptr, got[0]);
    for (void *g : got) EXPECT_EQ(got[0], g);
    EXPECT_EQ(got[0], pk->legacy_cache_pkey);
    const RSA *r = static_cast<const RSA *>(got[0]);
    EXPECT_EQ(0, BN_cmp(RSA_get0_n(want), RSA_get0_n(r)));
    EXPECT_EQ(0, BN_cmp(RSA_get0_d(want), RSA_get0_d(r)));
    // Asked again, the key object hands out the same record.
    EXPECT_EQ(got[0], evp_pkey_get_legacy(pk));

    RSA_free(want);
    EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(km);
}

}  // namespace

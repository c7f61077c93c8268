// Constant time of opaque symmetric keys: run under valgrind's memcheck
// (label ct-valgrind) with the secret marked, a branch or memory index that
// depends on it fails the test; natively it checks the values only.
//
// Secret input: the key bytes, through a raw import into one test provider
// (tests/support/skey_providers.h), a move to the other (which keeps them
// masked) and back, the raw-bytes view, and the HMAC-SHA256 that the first
// provider keys from its opaque key.  Key lengths are public (one below,
// one at and one above the hash block).  The tag and the view are revealed
// before they are compared with an unmarked HMAC of the same key.

#include "ct_util.h"
#include "skey_providers.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_pkey.h"
#include "dravik/hmac.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace cttest;

class CtSkey : public vnrtest::QueueCheckedTest {};

TEST_F(CtSkey, ImportMoveViewAndMacOfAMarkedKey) {
    skeyprov::Loaded env;
    ASSERT_TRUE(env.ok());
    VNR_LIB_CTX *libctx = env.libctx;
    std::mt19937 rng(45);
    const bytes msg(100, 0x61);
    EVP_MAC *mac = EVP_MAC_fetch(libctx, "HMAC-SHA256", "provider=skey-alpha");
    ASSERT_NE(nullptr, mac);
    for (size_t len : {32u, 64u, 131u}) {
        SCOPED_TRACE(len);
        const bytes key = random_bytes(rng, len);
        unsigned char want[32];
        unsigned int wantlen = 0;
        ASSERT_NE(nullptr, HMAC(EVP_sha256(), key.data(), static_cast<int>(len), msg.data(), msg.size(), want,
                                &wantlen));

        bytes marked = key;
        secret(marked);
        EVP_SKEY *first = EVP_SKEY_import_raw_key(libctx, "AES", marked.data(), len, "provider=skey-alpha");
        ASSERT_NE(nullptr, first);
        EVP_SKEY *masked = EVP_SKEY_to_provider(first, libctx, env.beta, nullptr);
        ASSERT_NE(nullptr, masked);
        EVP_SKEY *back = EVP_SKEY_to_provider(masked, libctx, env.alpha, nullptr);
        ASSERT_NE(nullptr, back);

        const unsigned char *view = nullptr;
        size_t viewlen = 0;
        ASSERT_EQ(1, EVP_SKEY_get0_raw_key(masked, &view, &viewlen));
        bytes seen(view, view + viewlen);
        reveal(seen);
        EXPECT_EQ(key, seen);

        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, EVP_MAC_init_SKEY(ctx, back, nullptr));
        ASSERT_EQ(1, EVP_MAC_update(ctx, msg.data(), msg.size()));
        bytes tag(32);
        size_t taglen = 0;
        ASSERT_EQ(1, EVP_MAC_final(ctx, tag.data(), &taglen, tag.size()));
        reveal(tag);
        EXPECT_EQ(bytes(want, want + wantlen), tag);
        EVP_MAC_CTX_free(ctx);
        EVP_SKEY_free(back);
        EVP_SKEY_free(masked);
        EVP_SKEY_free(first);
    }
    EVP_MAC_free(mac);
}

}  // namespace

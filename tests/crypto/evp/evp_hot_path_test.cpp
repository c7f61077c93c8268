// The per-call paths allocate nothing: an update on a digest or cipher
// context whose method is bound, and a fetch that the query cache answers.
// The library's allocator is replaced by a counting one before the opener
// allocates anything.

#include "evp_test_util.h"

#include "dravik/crypto.h"

#include <cstdlib>

using namespace evptest;

namespace {

size_t g_allocations = 0;

void *counting_alloc(size_t n, const char *, int) {
    g_allocations++;
    return std::malloc(n);
}
void *counting_resize(void *p, size_t n, const char *, int) {
    g_allocations++;
    return std::realloc(p, n);
}
void plain_free(void *p, const char *, int) { std::free(p); }

class HotPathTest : public vnrtest::UnitTest {};

TEST_F(HotPathTest, UpdatesAndACachedFetchAllocateNothing) {
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, plain_free));
    VNR_PROVIDER *prov = load(nullptr, kName, provider_init);
    ASSERT_NE(nullptr, prov);
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    ASSERT_TRUE(md && mctx && cipher && cctx);
    const unsigned char key[16] = {1}, iv[16] = {2};
    ASSERT_EQ(1, EVP_DigestInit_ex(mctx, md, nullptr));
    ASSERT_EQ(1, EVP_EncryptInit_ex(cctx, cipher, nullptr, key, iv));
    // Warm the cache under a second spelling as well.
    EVP_MD_free(EVP_MD_fetch(nullptr, "SHA2-256", ""));

    unsigned char in[1000] = {0}, out[1016];
    const size_t before = g_allocations;
    ASSERT_GT(before, 0u) << "the counting allocator is not in use";
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(1, EVP_DigestUpdate(mctx, in, 1 + static_cast<size_t>(i) * 7));
        int outl = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(cctx, out, &outl, in, 1 + i * 9));
        EVP_MD *again = EVP_MD_fetch(nullptr, i % 2 ? "SHA256" : "SHA2-256", i % 2 ? nullptr : "");
        ASSERT_EQ(md, again);
        EVP_MD_free(again);
    }
    EXPECT_EQ(before, g_allocations);

    EVP_CIPHER_CTX_free(cctx);
    EVP_CIPHER_free(cipher);
    EVP_MD_CTX_free(mctx);
    EVP_MD_free(md);
    VNR_PROVIDER_unload(prov);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

}  // namespace

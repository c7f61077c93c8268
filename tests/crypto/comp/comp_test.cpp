// Compression contexts over a caller's method, and the getters that have
// no algorithm to give.

#include "unit_fixture.h"

#include "dravik/comp.h"
#include "dravik/errtext.h"
#include "internal/comp.h"

using namespace vnrtest;

namespace {

// Drives compression contexts with hand-made methods whose callbacks return fixed results, so the
// tests see the context's own bookkeeping and no real compression. The counter here is shared by
// count_finish and the counting test, which sets it to 0 before it creates a context.
int g_finished = 0;

// Touches no buffer: an input of 25 bytes reports 10 bytes written, any other length reports 0.
int fixed_compress(COMP_CTX *, unsigned char *, size_t, unsigned char *, size_t ilen) {
    return ilen == 25 ? 10 : 0;
}
int refuse_init(COMP_CTX *) { return 0; }
void count_finish(COMP_CTX *) { ++g_finished; }

class CompTest : public UnitTest {};

TEST_F(CompTest, NoAlgorithmIsAvailable) {
    COMP_METHOD *(*getters[])(void) = {COMP_get_zlib,     COMP_get_zlib_b,   COMP_get_zlib_c,
                                       COMP_get_brotli_a, COMP_get_brotli_b, COMP_get_brotli_c,
                                       COMP_get_zstd_a,   COMP_get_zstd_b,   COMP_get_zstd_c};
    for (auto g : getters) {
        COMP_METHOD *m = g();
        EXPECT_EQ(nullptr, m);
        // The type and name getters accept the null method and answer 0 and null.
        EXPECT_EQ(0, COMP_get_type(m));
        EXPECT_EQ(nullptr, COMP_get_name(m));
    }
    EXPECT_EQ(nullptr, COMP_CTX_new(nullptr));
}

TEST_F(CompTest, CountsFollowSuccessfulCalls) {
    // The null init is allowed and the context is still created; the null last entry is what makes
    // expanding return -1 below.
    COMP_METHOD m = {117, "fixed", nullptr, count_finish, fixed_compress, nullptr};
    g_finished = 0;
    COMP_CTX *ctx = COMP_CTX_new(&m);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(&m, COMP_CTX_get_method(ctx));
    EXPECT_EQ(117, COMP_CTX_get_type(ctx));
    EXPECT_STREQ("fixed", COMP_get_name(&m));
    unsigned char in[25] = {}, out[64];
    EXPECT_EQ(10, COMP_compress_block(ctx, out, sizeof(out), in, 25));
    EXPECT_EQ(25u, ctx->compress_in);
    EXPECT_EQ(10u, ctx->compress_out);
    // A result of 0 adds nothing, so the totals stay at 25 and 10.
    EXPECT_EQ(0, COMP_compress_block(ctx, out, sizeof(out), in, 24));
    EXPECT_EQ(25u, ctx->compress_in);
    EXPECT_EQ(10u, ctx->compress_out);
    EXPECT_EQ(-1, COMP_expand_block(ctx, out, sizeof(out), in, 25));
    EXPECT_EQ(0u, ctx->expand_in);
    COMP_CTX_free(ctx);
    // The finish callback runs once, when the context is freed.
    EXPECT_EQ(1, g_finished);
    COMP_CTX_free(nullptr);
}

TEST_F(CompTest, RefusingInitGivesNoContext) {
    COMP_METHOD m = {1, "refuse", refuse_init, nullptr, nullptr, nullptr};
    EXPECT_EQ(nullptr, COMP_CTX_new(&m));
}

TEST_F(CompTest, ReasonTexts) {
    ERR_load_COMP_texts();
    EXPECT_STREQ("zlib not supported", ERR_reason_text((41u << 23) | 101u));
    EXPECT_STREQ("brotli decode error", ERR_reason_text((41u << 23) | 102u));
}

}  // namespace

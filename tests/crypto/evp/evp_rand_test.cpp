// The random-generator front end over a scripted generator: the consistency
// check of dispatch tables, the splitting of large requests, the nonce
// fall-back, the locked calls and the reference counts of parent chains.

#include "evp_test_util.h"

#include "dravik/evp_rand.h"
#include "internal/evp_rand.h"

#include <vector>

using namespace evptest;

namespace {

// A table of scripted functions plays the random generator: record() makes a method from such a
// table, the tests open contexts on it, call the EVP_RAND functions and then look at what arrived
// in the script. The scripted functions reach one Script through g, which the fixture points at
// its own member, so a test can change a limit or a failure switch between two calls and the next
// call sees it. Tests free their contexts and methods and clear the errors they provoke before
// they end.
struct Call {
    size_t len;
    int pr;
    // Holds the caller's pointer, not a copy of the bytes: tests compare addresses to show that
    // the same buffer was passed on.
    const unsigned char *adin;
    size_t adin_len;
};

// The scripted generator's state, shared by every context of a test.
struct Script {
    size_t max_request = 65536;
    bool lock_fails = false;
    bool newctx_fails = false;
    // What s_nonce returns; 0 sends the front end to s_gen instead.
    size_t nonce_result = 0;
    std::vector<Call> calls;
    int nonce_calls = 0;
};
// Set only between SetUp and TearDown. The scripted functions use it unchecked, so no context may
// outlive its test.
Script *g = nullptr;

// Hands out the shared Script itself as the generator's state, which is why s_free has nothing to
// release.
void *s_new(void *, void *, const VNR_DISPATCH *) { return g->newctx_fails ? nullptr : g; }
void s_free(void *) {}
int s_inst(void *, unsigned int, int, const unsigned char *, size_t, const VNR_PARAM *) { return 1; }
int s_uninst(void *) { return 1; }
// The 0xAB fill marks bytes as written here, and each piece of a split request leaves its own
// entry in calls.
int s_gen(void *, unsigned char *out, size_t len, unsigned int, int pr, const unsigned char *adin, size_t adin_len) {
    for (size_t i = 0; i < len; ++i) out[i] = 0xAB;
    g->calls.push_back({len, pr, adin, adin_len});
    return 1;
}
// Leaves the output buffer untouched, so any 0xAB found after a nonce request must come from
// s_gen.
size_t s_nonce(void *, unsigned char *, unsigned int, size_t, size_t) {
    g->nonce_calls++;
    return g->nonce_result;
}
int s_lock(void *) { return g->lock_fails ? 0 : 1; }
void s_unlock(void *) {}
// Answers just the parameters that were asked for. max_request is read from the script on each
// query, so a test can change it under a living context.
int s_get(void *, VNR_PARAM params[]) {
    if (VNR_PARAM *p = VNR_PARAM_find(params, "max_request")) VNR_PARAM_set_size_t(p, g->max_request);
    if (VNR_PARAM *p = VNR_PARAM_find(params, "state")) VNR_PARAM_set_int(p, 1);
    if (VNR_PARAM *p = VNR_PARAM_find(params, "strength")) VNR_PARAM_set_uint(p, 256);
    return 1;
}

// Gives functions of different signatures one pointer type for the table; each must be cast back
// to its own type before it is called.
#define F(x) reinterpret_cast<void (*)(void)>(x)

// Reseed, set-parameters, zeroisation check and enable-locking are left out on purpose:
// AFailedLockFailsTheCall depends on their absence.
const VNR_DISPATCH kFull[] = {
    {VNR_FUNC_RAND_NEWCTX, F(s_new)},        {VNR_FUNC_RAND_FREECTX, F(s_free)},
    {VNR_FUNC_RAND_INSTANTIATE, F(s_inst)},  {VNR_FUNC_RAND_UNINSTANTIATE, F(s_uninst)},
    {VNR_FUNC_RAND_GENERATE, F(s_gen)},      {VNR_FUNC_RAND_GENERATE, F(s_free)},  // repeated: the first wins
    {VNR_FUNC_RAND_NONCE, F(s_nonce)},       {VNR_FUNC_RAND_LOCK, F(s_lock)},
    {VNR_FUNC_RAND_UNLOCK, F(s_unlock)},     {VNR_FUNC_RAND_GET_CTX_PARAMS, F(s_get)},
    {0, nullptr},
};
const VNR_DISPATCH kNoGetParams[] = {
    {VNR_FUNC_RAND_NEWCTX, F(s_new)},       {VNR_FUNC_RAND_FREECTX, F(s_free)},
    {VNR_FUNC_RAND_INSTANTIATE, F(s_inst)}, {VNR_FUNC_RAND_UNINSTANTIATE, F(s_uninst)},
    {VNR_FUNC_RAND_GENERATE, F(s_gen)},     {0, nullptr},
};
const VNR_DISPATCH kLockWithoutUnlock[] = {
    {VNR_FUNC_RAND_NEWCTX, F(s_new)},       {VNR_FUNC_RAND_FREECTX, F(s_free)},
    {VNR_FUNC_RAND_INSTANTIATE, F(s_inst)}, {VNR_FUNC_RAND_UNINSTANTIATE, F(s_uninst)},
    {VNR_FUNC_RAND_GENERATE, F(s_gen)},     {VNR_FUNC_RAND_GET_CTX_PARAMS, F(s_get)},
    {VNR_FUNC_RAND_LOCK, F(s_lock)},        {0, nullptr},
};

// Returns a method with one reference that the caller must free, or null when the table is
// refused. The algorithm entry lives only for this call, while the tables are static.
EVP_RAND *record(const VNR_DISPATCH *table) {
    VNR_ALGORITHM algo = {"SCRIPTED", "provider=test", table, nullptr};
    return static_cast<EVP_RAND *>(evp_rand_from_algorithm(1, &algo, nullptr));
}

class EvpRandTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        g = &script;
    }
    void TearDown() override {
        g = nullptr;
        QueueCheckedTest::TearDown();
    }
    Script script;
};

TEST_F(EvpRandTest, InconsistentTablesAreRefused) {
    for (const VNR_DISPATCH *t : {kNoGetParams, kLockWithoutUnlock}) {
        EXPECT_EQ(nullptr, record(t));
        EXPECT_EQ(evp_code(EVP_R_INVALID_PROVIDER_FUNCTIONS), ERR_peek_oldest_code());
        // Without this the second table would be judged by the error of the first.
        ERR_clear_queue();
    }
    EVP_RAND *r = record(kFull);
    ASSERT_NE(nullptr, r);
    // Compares addresses to show that the second GENERATE entry, s_free, did not replace the
    // first.
    EXPECT_EQ(reinterpret_cast<void *>(s_gen), reinterpret_cast<void *>(r->generate.get()));
    EVP_RAND_free(r);
}

// 100,000 bytes at a maximum request of 65,536: two pieces, the prediction
// resistance with the first only, the additional input with both.
TEST_F(EvpRandTest, LargeRequestsAreSplit) {
    EVP_RAND *r = record(kFull);
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(r, nullptr);
    ASSERT_NE(nullptr, ctx);
    std::vector<unsigned char> out(100000);
    const unsigned char adin[3] = {1, 2, 3};
    ASSERT_TRUE(EVP_RAND_generate(ctx, out.data(), out.size(), 0, 1, adin, sizeof adin));
    ASSERT_EQ(2u, script.calls.size());
    EXPECT_EQ(65536u, script.calls[0].len);
    // The rest after one full piece: 100,000 - 65,536 = 34,464.
    EXPECT_EQ(34464u, script.calls[1].len);
    EXPECT_EQ(1, script.calls[0].pr);
    EXPECT_EQ(0, script.calls[1].pr);
    for (const Call &c : script.calls) {
        EXPECT_EQ(adin, c.adin);
        EXPECT_EQ(3u, c.adin_len);
    }
    // A zero-length request still reads max_request, and fails when it is 0.
    script.calls.clear();
    EXPECT_TRUE(EVP_RAND_generate(ctx, out.data(), 0, 0, 0, nullptr, 0));
    EXPECT_TRUE(script.calls.empty());
    script.max_request = 0;
    EXPECT_FALSE(EVP_RAND_generate(ctx, out.data(), 0, 0, 0, nullptr, 0));
    EXPECT_EQ(evp_code(EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE), ERR_peek_oldest_code());
    ERR_clear_queue();
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_free(r);
}

TEST_F(EvpRandTest, NonceFallsBackToGeneration) {
    EVP_RAND *r = record(kFull);
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(r, nullptr);
    unsigned char out[8] = {};
    script.nonce_result = 0;
    EXPECT_TRUE(EVP_RAND_nonce(ctx, out, sizeof out));
    EXPECT_EQ(1, script.nonce_calls);
    ASSERT_EQ(1u, script.calls.size());
    // The last byte is checked because it shows that the fall-back filled all 8 bytes.
    EXPECT_EQ(0xAB, out[7]);
    script.calls.clear();
    // A non-zero length is taken as the answer, so generation must not run.
    script.nonce_result = 8;
    EXPECT_TRUE(EVP_RAND_nonce(ctx, out, sizeof out));
    EXPECT_TRUE(script.calls.empty());
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_free(r);
}

TEST_F(EvpRandTest, AFailedLockFailsTheCall) {
    EVP_RAND *r = record(kFull);
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(r, nullptr);
    script.lock_fails = true;
    EXPECT_EQ(EVP_RAND_STATE_ERROR, EVP_RAND_get_state(ctx));
    unsigned char out[4];
    EXPECT_FALSE(EVP_RAND_generate(ctx, out, sizeof out, 0, 0, nullptr, 0));
    // The lock is taken before the generator is reached, so a failed lock leaves no recorded call.
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    script.lock_fails = false;
    EXPECT_EQ(EVP_RAND_STATE_READY, EVP_RAND_get_state(ctx));
    // Slots the method lacks: reseed and set-parameters succeed, zeroisation
    // cannot be verified, locking is not supported.
    EXPECT_EQ(1, EVP_RAND_reseed(ctx, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(1, EVP_RAND_CTX_set_params(ctx, nullptr));
    EXPECT_EQ(0, EVP_RAND_verify_zeroization(ctx));
    EXPECT_EQ(0, EVP_RAND_enable_locking(ctx));
    // Peeking at the oldest error also shows that the three calls before this one queued nothing.
    EXPECT_EQ(evp_code(EVP_R_LOCKING_NOT_SUPPORTED), ERR_peek_oldest_code());
    ERR_clear_queue();
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_free(r);
}

TEST_F(EvpRandTest, ParentReferences) {
    EVP_RAND *r = record(kFull);
    EVP_RAND_CTX *parent = EVP_RAND_CTX_new(r, nullptr);
    ASSERT_NE(nullptr, parent);
    // A failed child leaves the parent's count as it was.
    script.newctx_fails = true;
    EXPECT_EQ(nullptr, EVP_RAND_CTX_new(r, parent));
    ERR_clear_queue();
    EXPECT_EQ(1, parent->refcnt.get());
    script.newctx_fails = false;
    EVP_RAND_CTX *child = EVP_RAND_CTX_new(r, parent);
    ASSERT_NE(nullptr, child);
    // One reference from the creator and one from the child.
    EXPECT_EQ(2, parent->refcnt.get());
    EVP_RAND_CTX_free(parent);  // the child still holds it
    EXPECT_EQ(1, parent->refcnt.get());
    // One from record() and one for each of the two living contexts. Reading parent is still valid
    // here because the child keeps it alive.
    EXPECT_EQ(3, r->refcnt.get());
    EVP_RAND_CTX_free(child);  // frees the parent as well
    // Both contexts have given back their hold on the method, 3 - 2 = 1; parent must not be
    // touched any more.
    EXPECT_EQ(1, r->refcnt.get());
    EXPECT_EQ(nullptr, EVP_RAND_CTX_new(nullptr, nullptr));
    EXPECT_EQ(evp_code(EVP_R_INVALID_NULL_ALGORITHM), ERR_peek_oldest_code());
    ERR_clear_queue();
    EVP_RAND_free(r);
}

}  // namespace

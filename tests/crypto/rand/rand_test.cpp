// The random layer: the entropy pool's rules, uniform numbers, the seed
// callbacks' nonce, the generator tree each library context builds on first
// use, RAND_poll's result, distinct bytes across tasks and openers, eight
// tasks on the shared primary at once, an allocation-free generate, and the
// seed file.

#include "drbg_choice.h"
#include "test_helpers.h"
#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "dravik/rand.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/evp_rand.h"
#include "internal/provider.h"
#include "internal/rand.h"
#include "platform/sim.h"
#include "prov/proverr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vnrtest::UnitTest;

constexpr uint32_t rand_code(int reason) { return (36u << 23) | static_cast<uint32_t>(reason); }
constexpr uint32_t prov_code(int reason) { return (57u << 23) | static_cast<uint32_t>(reason); }

std::string hex(const unsigned char *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The default generator needs the AES ciphers; where they are not offered
// the tests run the tree with HMAC-DRBG over SHA-256 instead.
void choose_generator() { ASSERT_TRUE(vnrtest::use_available_drbg()); }

class RandTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        choose_generator();
    }
};

TEST_F(RandTest, PoolSizesAndGrowth) {
    VNR_RAND_POOL *s = vnr_rand_pool_new(0, 1, 10, 100);
    VNR_RAND_POOL *p = vnr_rand_pool_new(0, 0, 10, 20000);
    ASSERT_TRUE(s && p);
    EXPECT_EQ(12288u - 0, vnr_rand_pool_bytes_remaining(p));
    // Bytes needed: factor 1 and 256 bits still needed give 32 bytes,
    // factor 4 gives 128; too many for the room gives 0 and the text.
    VNR_RAND_POOL *q = vnr_rand_pool_new(256, 0, 0, 1000);
    EXPECT_EQ(32u, vnr_rand_pool_bytes_needed(q, 1));
    EXPECT_EQ(128u, vnr_rand_pool_bytes_needed(q, 4));
    EXPECT_EQ(0u, vnr_rand_pool_bytes_needed(q, 64));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ(rand_code(RAND_R_RANDOM_POOL_OVERFLOW), ERR_peek_oldest_code_data(&data, &flags));
    EXPECT_STREQ("entropy_factor=64, entropy_needed=256, bytes_needed=2048,pool->max_len=1000, pool->len=0", data);
    ERR_clear_queue();
    // Bytes written through add_begin are committed with add_end, not add.
    unsigned char *room = vnr_rand_pool_add_begin(q, 4);
    ASSERT_NE(nullptr, room);
    EXPECT_EQ(0, vnr_rand_pool_add(q, room, 4, 32));
    ERR_clear_queue();
    EXPECT_EQ(1, vnr_rand_pool_add_end(q, 4, 32));
    EXPECT_EQ(4u, vnr_rand_pool_length(q));
    for (VNR_RAND_POOL *x : {s, p, q}) vnr_rand_pool_free(x);

    // Five bytes of additional input over a pool of three.
    unsigned char buf[3] = {0, 0, 0};
    VNR_RAND_POOL *a = vnr_rand_pool_attach(buf, 3, 0);
    const unsigned char adin[5] = {0x01, 0x02, 0x04, 0x10, 0x20};
    ASSERT_EQ(1, vnr_rand_pool_adin_mix_in(a, adin, 5));
    EXPECT_EQ(0x11, buf[0]);
    EXPECT_EQ(0x22, buf[1]);
    EXPECT_EQ(0x04, buf[2]);
    vnr_rand_pool_free(a);
}

TEST_F(RandTest, NonceIsTheTaskDataThenTheSalt) {
    unsigned char *n = nullptr;
    const unsigned char salt[4] = {9, 8, 7, 6};
    size_t len = vnr_rand_get_nonce(nullptr, &n, 16, 64, salt, sizeof salt);
    ASSERT_EQ(20u, len);
    EXPECT_EQ(0, std::memcmp(n + 16, salt, 4));
    vnr_rand_cleanup_nonce(nullptr, n, len);
}

// With a seed source, a user nonce of no bytes is refused with a reason
// and hands out no buffer.
TEST_F(RandTest, EmptyUserNonceIsRefused) {
    unsigned char a[8];
    ASSERT_EQ(1, RAND_bytes(a, sizeof a));
    ASSERT_NE(nullptr, vnr_rand_get0_seed_noncreating(nullptr));
    unsigned char *n = nullptr;
    EXPECT_EQ(0u, vnr_rand_get_user_nonce(nullptr, &n, 0, 64, nullptr, 0));
    EXPECT_EQ(nullptr, n);
    EXPECT_EQ(rand_code(RAND_R_TOO_LITTLE_NONCE_REQUESTED), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_take_oldest_code());
    vnr_rand_cleanup_user_nonce(nullptr, n, 0);
    ASSERT_EQ(16u, vnr_rand_get_user_nonce(nullptr, &n, 16, 64, nullptr, 0));
    vnr_rand_cleanup_user_nonce(nullptr, n, 16);
}

// Installing an engine fails, with "unable to get write lock", when either
// of its locks cannot be taken (here: is missing).
TEST_F(RandTest, SetRandEngineReportsItsLocks) {
    ASSERT_EQ(1, RAND_set_rand_engine(nullptr));
    vnr_rand_block &b = vnr_g().rand;
    for (VNR_LOCK **lock : {&b.engine_lock, &b.meth_lock}) {
        VNR_LOCK *const kept = *lock;
        *lock = nullptr;
        EXPECT_EQ(0, RAND_set_rand_engine(nullptr));
        *lock = kept;
        EXPECT_EQ(vnr_err_pack(ERR_LIB_RAND, ERR_R_UNABLE_TO_GET_WRITE_LOCK), ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    EXPECT_EQ(1, RAND_set_rand_engine(nullptr));
}

TEST_F(RandTest, UniformNumbers) {
    int err = 0;
    EXPECT_EQ(0u, vnr_rand_uniform_uint32(nullptr, 1, &err));
    EXPECT_EQ(0, err);
    // An empty range is a failure the caller sees.
    EXPECT_EQ(0u, vnr_rand_uniform_uint32(nullptr, 0, &err));
    EXPECT_EQ(1, err);
    err = 0;
    EXPECT_EQ(0u, vnr_rand_range_uint32(nullptr, 5, 5, &err));
    EXPECT_EQ(1, err);
    err = 0;
    std::set<uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        uint32_t v = vnr_rand_range_uint32(nullptr, 10, 15, &err);
        ASSERT_EQ(0, err);
        ASSERT_GE(v, 10u);
        ASSERT_LT(v, 15u);
        seen.insert(v);
    }
    EXPECT_EQ(5u, seen.size());
}

// The first request of a task builds the seed source, the primary and the
// task's public generator; another task's first request builds only its own.
TEST_F(RandTest, FirstRequestBuildsTheTree) {
    EXPECT_EQ(nullptr, vnr_rand_get0_seed_noncreating(nullptr));
    unsigned char a[32], b[32];
    ASSERT_EQ(1, RAND_bytes(a, sizeof a));
    EVP_RAND_CTX *seed = vnr_rand_get0_seed_noncreating(nullptr);
    EVP_RAND_CTX *primary = RAND_get0_primary(nullptr);
    EVP_RAND_CTX *pub = RAND_get0_public(nullptr);
    ASSERT_TRUE(seed && primary && pub);
    EXPECT_TRUE(EVP_RAND_is_a(EVP_RAND_CTX_get0_rand(seed), "SEED-SRC"));
    EXPECT_EQ(primary, pub->parent);
    EXPECT_EQ(seed, primary->parent);
    EXPECT_EQ(EVP_RAND_STATE_READY, EVP_RAND_get_state(primary));
    EVP_RAND_CTX *other = nullptr;
    vnrtest::on_other_task(opener->area(), [&] {
        ASSERT_EQ(1, RAND_bytes(b, sizeof b));
        other = RAND_get0_public(nullptr);
        EXPECT_EQ(primary, RAND_get0_primary(nullptr));
    });
    EXPECT_NE(pub, other);
    EXPECT_NE(hex(a, 32), hex(b, 32));
    // Once the primary exists its kind is fixed.
    EXPECT_EQ(0, RAND_set_DRBG_type(nullptr, "HASH-DRBG", nullptr, nullptr, "SHA2-256"));
    EXPECT_EQ(rand_code(RAND_R_ALREADY_INSTANTIATED), ERR_take_oldest_code());
    EXPECT_EQ(0, RAND_bytes(a, -1));
    EXPECT_EQ(1, RAND_bytes(a, 0));
    EXPECT_EQ(1, RAND_status());
    EXPECT_EQ(1, RAND_priv_bytes(a, sizeof a));
    EXPECT_NE(RAND_get0_private(nullptr), RAND_get0_public(nullptr));
}

// RAND_poll reports the reseed's result: a primary whose reseed fails
// makes it 0.
TEST_F(RandTest, PollReportsTheReseed) {
    ASSERT_EQ(1, RAND_poll());
    EVP_RAND_CTX *primary = RAND_get0_primary(nullptr);
    ASSERT_NE(nullptr, primary);
    // Without timer entropy of any kind (a task that has not opened the
    // E-clock unit yet, and the entropy unit failing) the primary cannot
    // reseed: the seed source reports too little entropy, the primary
    // stays in its error state, and the next poll with entropy repairs it.
    ASSERT_TRUE(EVP_RAND_uninstantiate(primary));
    sim_timer_entropy_failing(1);
    sim_timer_fail_open(0, 1);
    vnrtest::on_other_task(opener->area(), [&] {
        EXPECT_EQ(0, RAND_poll());
        EXPECT_EQ(prov_code(PROV_R_ENTROPY_SOURCE_STRENGTH_TOO_WEAK), ERR_peek_oldest_code());
        bool retrieving = false;
        for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) retrieving |= c == prov_code(PROV_R_ERROR_RETRIEVING_ENTROPY);
        EXPECT_TRUE(retrieving);
        unsigned char out[16];
        EXPECT_EQ(0, RAND_bytes(out, sizeof out));
        ERR_clear_queue();
    });
    sim_timer_fail_open(0, 0);
    sim_timer_entropy_failing(0);
    EXPECT_EQ(EVP_RAND_STATE_ERROR, EVP_RAND_get_state(primary));
    EXPECT_EQ(1, RAND_poll());
    EXPECT_EQ(EVP_RAND_STATE_READY, EVP_RAND_get_state(primary));
    unsigned char out[16];
    EXPECT_EQ(1, RAND_bytes(out, sizeof out));
}

// A 100,000-byte request through the global tree.
TEST_F(RandTest, LargeRequest) {
    std::vector<unsigned char> out(100000, 0);
    ASSERT_EQ(1, RAND_bytes_ex(nullptr, out.data(), out.size(), 0));
    size_t zeros = 0;
    for (unsigned char c : out) zeros += c == 0;
    EXPECT_LT(zeros, 1000u);
}

// Two openers and eight tasks never see the same bytes; the eight share the
// primary, which serialises their reseeds under its lock.
TEST_F(RandTest, TasksAndOpenersDiffer) {
    std::mutex m;
    std::set<std::string> outputs;
    unsigned char mine[32];
    ASSERT_EQ(1, RAND_bytes(mine, sizeof mine));
    outputs.insert(hex(mine, sizeof mine));
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int) {
        for (int round = 0; round < 20; ++round) {
            unsigned char buf[32];
            ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
            // Reseeds from the primary at every request, and draws from the
            // primary itself as well.
            ASSERT_EQ(1, EVP_RAND_reseed(RAND_get0_private(nullptr), 0, nullptr, 0, nullptr, 0));
            unsigned char shared[16];
            ASSERT_EQ(1, EVP_RAND_generate(RAND_get0_primary(nullptr), shared, sizeof shared, 0, 0, nullptr, 0));
            std::lock_guard<std::mutex> l(m);
            EXPECT_TRUE(outputs.insert(hex(buf, sizeof buf)).second);
        }
    });
    vnrtest::UnitOpener second;
    ASSERT_TRUE(second.ok());
    {
        auto g = second.enter();
        choose_generator();
        unsigned char buf[32];
        ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
        EXPECT_TRUE(outputs.insert(hex(buf, sizeof buf)).second);
    }
    EXPECT_EQ(1u + 160u + 1u, outputs.size());
}

// A provider whose random bytes are all 0xAB, private ones 0xCD.
int fixed_random_bytes(void *, int which, void *buf, size_t n, unsigned int) {
    std::memset(buf, which ? 0xCD : 0xAB, n);
    return 1;
}
const VNR_DISPATCH kFixedRandom[] = {
    {VNR_FUNC_PROVIDER_RANDOM_BYTES, reinterpret_cast<void (*)(void)>(fixed_random_bytes)},
    {0, nullptr},
};
int fixed_random_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kFixedRandom;
    *provctx = nullptr;
    return 1;
}

// The provider named as the context's random provider ("fips" unless told
// otherwise) serves every random byte from its activation to its unloading;
// RAND_set1_random_provider adopts any provider.
TEST_F(RandTest, RandomProviderServesTheBytes) {
    unsigned char buf[8];
    ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(nullptr, "fips", fixed_random_init));
    VNR_PROVIDER *prov = VNR_PROVIDER_load(nullptr, "fips");
    ASSERT_NE(nullptr, prov);
    ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
    EXPECT_EQ("abababababababab", hex(buf, sizeof buf));
    ASSERT_EQ(1, RAND_priv_bytes(buf, sizeof buf));
    EXPECT_EQ("cdcdcdcdcdcdcdcd", hex(buf, sizeof buf));
    ASSERT_EQ(1, VNR_PROVIDER_unload(prov));
    ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
    EXPECT_NE("abababababababab", hex(buf, sizeof buf));

    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(nullptr, "other", fixed_random_init));
    prov = VNR_PROVIDER_load(nullptr, "other");
    ASSERT_NE(nullptr, prov);
    ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
    EXPECT_NE("abababababababab", hex(buf, sizeof buf));
    ASSERT_EQ(1, RAND_set1_random_provider(nullptr, prov));
    ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
    EXPECT_EQ("abababababababab", hex(buf, sizeof buf));
    ASSERT_EQ(1, RAND_set1_random_provider(nullptr, nullptr));
    ASSERT_EQ(1, RAND_bytes(buf, sizeof buf));
    EXPECT_NE("abababababababab", hex(buf, sizeof buf));
    ASSERT_EQ(1, VNR_PROVIDER_unload(prov));
}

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

// Once the task's generator exists, a request allocates nothing.
class RandHotPath : public UnitTest {};

TEST_F(RandHotPath, GenerateAllocatesNothing) {
    ASSERT_EQ(1, CRYPTO_set_allocator(counting_alloc, counting_resize, plain_free));
    choose_generator();
    unsigned char buf[4096];
    ASSERT_EQ(1, RAND_bytes(buf, 16));
    ASSERT_EQ(1, RAND_priv_bytes(buf, 16));
    size_t before = g_allocations;
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(1, RAND_bytes(buf, 1 + (i * 37) % sizeof buf));
        ASSERT_EQ(1, RAND_priv_bytes(buf, 32));
    }
    EXPECT_EQ(before, g_allocations);
}

TEST_F(RandTest, SeedFile) {
    char name[64];
    setenv("RANDFILE", "", 1);
    unsetenv("RANDFILE");
    setenv("HOME", "abcd", 1);
    EXPECT_EQ(nullptr, RAND_file_name(name, 10));
    EXPECT_NE(nullptr, RAND_file_name(name, 11));
    setenv("RANDFILE", "x", 1);
    EXPECT_EQ(nullptr, RAND_file_name(name, 2));
    EXPECT_STREQ("x", RAND_file_name(name, 3));
    unsetenv("RANDFILE");

    std::string path = testing::TempDir() + "vnr_seed_" + std::to_string(getpid());
    EXPECT_EQ(1024, RAND_write_file(path.c_str()));
    EXPECT_EQ(0, RAND_load_file(path.c_str(), 0));
    EXPECT_EQ(1024, RAND_load_file(path.c_str(), -1));
    EXPECT_EQ(100, RAND_load_file(path.c_str(), 100));
    std::remove(path.c_str());
    EXPECT_EQ(-1, RAND_load_file(path.c_str(), 10));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ(rand_code(RAND_R_CANNOT_OPEN_FILE), ERR_peek_oldest_code_data(&data, &flags));
    EXPECT_EQ("Filename=" + path, data);
    ERR_clear_queue();
    // A directory is not a seed file, and no bytes are drawn for it.
    EXPECT_EQ(-1, RAND_write_file(testing::TempDir().c_str()));
    EXPECT_EQ(rand_code(RAND_R_NOT_A_REGULAR_FILE), ERR_take_oldest_code());
}

}  // namespace

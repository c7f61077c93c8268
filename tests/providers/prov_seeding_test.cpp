// Provider seeding: which of the core's entropy and nonce functions each
// operation calls, slot by slot, and the refusal of a conflicting table.

#include "unit_fixture.h"

#include "internal/provider.h"
#include "prov/provider_ctx.h"
#include "prov/seeding.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

std::vector<std::string> *calls = nullptr;
const VNR_CORE_HANDLE *seen_handle = nullptr;

template <int Tag>
size_t get_entropy(const VNR_CORE_HANDLE *h, unsigned char **pout, int, size_t min_len, size_t) {
    calls->push_back("entropy" + std::to_string(Tag));
    seen_handle = h;
    static_cast<void>(pout);
    return min_len;
}
template <int Tag>
size_t get_nonce(const VNR_CORE_HANDLE *h, unsigned char **, size_t min_len, size_t, const void *, size_t) {
    calls->push_back("nonce" + std::to_string(Tag));
    seen_handle = h;
    return min_len + 1;
}
template <int Tag>
void cleanup(const VNR_CORE_HANDLE *, unsigned char *, size_t) {
    calls->push_back("cleanup" + std::to_string(Tag));
}

#define FN(f) reinterpret_cast<void (*)(void)>(f)

class ProvSeedingTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        calls = &log;
        ctx = vnr_prov_ctx_new();
        ASSERT_NE(nullptr, ctx);
        vnr_prov_ctx_set0_handle(ctx, reinterpret_cast<VNR_CORE_HANDLE *>(&handle));
    }
    void TearDown() override {
        vnr_prov_ctx_free(ctx);
        UnitTest::TearDown();
    }
    // Runs the four operations and returns what they called.
    std::vector<std::string> run() {
        log.clear();
        unsigned char *out = nullptr;
        EXPECT_EQ(16u, vnr_prov_get_entropy(ctx, &out, 128, 16, 64));
        vnr_prov_cleanup_entropy(ctx, out, 16);
        EXPECT_EQ(9u, vnr_prov_get_nonce(ctx, &out, 8, 64, "salt", 4));
        vnr_prov_cleanup_nonce(ctx, out, 9);
        return log;
    }
    std::vector<std::string> log;
    PROV_CTX *ctx = nullptr;
    int handle = 0;
};

TEST_F(ProvSeedingTest, PlainFunctionsWhenTheCoreOffersNoUserSource) {
    const VNR_DISPATCH plain[] = {{VNR_FUNC_GET_ENTROPY, FN(get_entropy<101>)},
                                  {VNR_FUNC_CLEANUP_ENTROPY, FN(cleanup<102>)},
                                  {VNR_FUNC_GET_NONCE, FN(get_nonce<103>)},
                                  {VNR_FUNC_CLEANUP_NONCE, FN(cleanup<104>)},
                                  {0, nullptr}};
    ASSERT_EQ(1, vnr_prov_seeding_from_dispatch(plain));
    EXPECT_EQ((std::vector<std::string>{"entropy101", "cleanup102", "nonce103", "cleanup104"}), run());
    EXPECT_EQ(reinterpret_cast<VNR_CORE_HANDLE *>(&handle), seen_handle);
    // The same table again changes nothing and succeeds.
    EXPECT_EQ(1, vnr_prov_seeding_from_dispatch(plain));
}

TEST_F(ProvSeedingTest, UserSourcePreferredSlotBySlot) {
    const VNR_DISPATCH table[] = {{VNR_FUNC_GET_ENTROPY, FN(get_entropy<101>)},
                                  {VNR_FUNC_GET_USER_ENTROPY, FN(get_entropy<98>)},
                                  {VNR_FUNC_CLEANUP_ENTROPY, FN(cleanup<102>)},
                                  {VNR_FUNC_GET_NONCE, FN(get_nonce<103>)},
                                  {VNR_FUNC_CLEANUP_NONCE, FN(cleanup<104>)},
                                  {VNR_FUNC_CLEANUP_USER_NONCE, FN(cleanup<97>)},
                                  {0, nullptr}};
    ASSERT_EQ(1, vnr_prov_seeding_from_dispatch(table));
    EXPECT_EQ((std::vector<std::string>{"entropy98", "cleanup102", "nonce103", "cleanup97"}), run());
}

TEST_F(ProvSeedingTest, AConflictingFunctionStopsTheWalk) {
    const VNR_DISPATCH table[] = {{VNR_FUNC_GET_USER_ENTROPY, FN(get_entropy<98>)},
                                  {VNR_FUNC_CLEANUP_ENTROPY, FN(cleanup<102>)},
                                  {VNR_FUNC_GET_USER_ENTROPY, FN(get_entropy<1>)},
                                  {VNR_FUNC_GET_NONCE, FN(get_nonce<103>)},
                                  {0, nullptr}};
    EXPECT_EQ(0, vnr_prov_seeding_from_dispatch(table));
    // What came before the conflict stays; what came after was not taken.
    log.clear();
    unsigned char *out = nullptr;
    EXPECT_EQ(16u, vnr_prov_get_entropy(ctx, &out, 128, 16, 64));
    vnr_prov_cleanup_entropy(ctx, out, 16);
    EXPECT_EQ(0u, vnr_prov_get_nonce(ctx, &out, 8, 64, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"entropy98", "cleanup102"}), log);
}

TEST_F(ProvSeedingTest, NoFunctionsNoSeed) {
    unsigned char marker = 0;
    unsigned char *out = &marker;
    EXPECT_EQ(0u, vnr_prov_get_entropy(ctx, &out, 128, 16, 64));
    EXPECT_EQ(&marker, out) << "the out pointer is left untouched";
    EXPECT_EQ(0u, vnr_prov_get_nonce(ctx, &out, 8, 64, nullptr, 0));
    EXPECT_EQ(&marker, out);
    vnr_prov_cleanup_entropy(ctx, out, 1);
    vnr_prov_cleanup_nonce(ctx, out, 1);
    EXPECT_TRUE(log.empty());
}

}  // namespace

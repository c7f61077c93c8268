// Contexts and providers as a program reaches them: through the library's
// main interface.

#include "library_fixture.h"

using namespace vnrtest;

namespace {

// Drives contexts and providers through the function table that the fixture supplies, passing the
// table itself as the first argument of each call, from creating a context to freeing it once its
// provider is unloaded.
class ProviderInterfaceTest : public LibraryTest {};

TEST_F(ProviderInterfaceTest, ContextsAndTheFallbackProvider) {
    DravikIFace *i = lib.iface;
    VNR_LIB_CTX *global = i->VNR_LIB_CTX_get0_global_default(i);
    ASSERT_NE(nullptr, global);
    VNR_LIB_CTX *ctx = i->VNR_LIB_CTX_new(i);
    ASSERT_NE(nullptr, ctx);
    // Creating ctx did not install it as the thread's default, so the call still reports the
    // global context.
    EXPECT_EQ(global, i->VNR_LIB_CTX_set_thread_default(i, nullptr));
    EXPECT_EQ(1, i->VNR_PROVIDER_available(i, ctx, "default"));
    EXPECT_EQ(nullptr, i->VNR_PROVIDER_load(i, ctx, "nosuch"));
    EXPECT_EQ(0, i->VNR_PROVIDER_available(i, ctx, "nosuch"));
    VNR_PROVIDER *base = i->VNR_PROVIDER_load(i, ctx, "base");
    ASSERT_NE(nullptr, base);
    EXPECT_STREQ("base", i->VNR_PROVIDER_get0_name(i, base));
    EXPECT_EQ(1, i->VNR_PROVIDER_unload(i, base));
    i->VNR_LIB_CTX_free(i, ctx);
}

}  // namespace

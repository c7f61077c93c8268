// The loader registry under concurrent callers and across openers: eight
// tasks register, look up (by opening a session) and unregister schemes of
// their own and fetch the provider loader "file" at once, and the loader's
// reference count ends where it started (label tsan: the ThreadSanitizer
// leg runs it, where a race on the registry or a count is its report); and
// two openers keep separate registries.

#include "dravik/err.h"
#include "dravik/store.h"
#include "dravik/storeerr.h"
#include "internal/err.h"
#include "internal/store.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Session {
    bool done = false;
};
VNR_STORE_LOADER_CTX *t_open(const VNR_STORE_LOADER *, const char *, const UI_METHOD *, void *) {
    return reinterpret_cast<VNR_STORE_LOADER_CTX *>(new Session);
}
VNR_STORE_INFO *t_load(VNR_STORE_LOADER_CTX *c, const UI_METHOD *, void *) {
    reinterpret_cast<Session *>(c)->done = true;
    return VNR_STORE_INFO_new_NAME(VNR_strdup("x"));
}
int t_eof(VNR_STORE_LOADER_CTX *c) { return reinterpret_cast<Session *>(c)->done; }
int t_error(VNR_STORE_LOADER_CTX *) { return 0; }
int t_close(VNR_STORE_LOADER_CTX *c) {
    delete reinterpret_cast<Session *>(c);
    return 1;
}

VNR_STORE_LOADER *new_loader(const char *scheme) {
    VNR_STORE_LOADER *l = VNR_STORE_LOADER_new(nullptr, scheme);
    VNR_STORE_LOADER_set_open(l, t_open);
    VNR_STORE_LOADER_set_load(l, t_load);
    VNR_STORE_LOADER_set_eof(l, t_eof);
    VNR_STORE_LOADER_set_error(l, t_error);
    VNR_STORE_LOADER_set_close(l, t_close);
    return l;
}

class StoreTasksTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(StoreTasksTest, EightTasksRegisterLookUpUnregisterAndFetchAtOnce) {
    VNR_STORE_LOADER *file = VNR_STORE_LOADER_fetch(nullptr, "file", nullptr);
    ASSERT_NE(nullptr, file);
    const int start = file->refcnt.get();
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        int good = 0;
        for (int round = 0; round < 20; ++round) {
            const std::string scheme = "task" + std::to_string(i) + "-" + std::to_string(round);
            VNR_STORE_LOADER *l = new_loader(scheme.c_str());
            bool round_ok = VNR_STORE_register_loader(l) == 1;
            VNR_STORE_CTX *ctx = VNR_STORE_open((scheme + "://x").c_str(), nullptr, nullptr, nullptr, nullptr);
            VNR_STORE_INFO *info = ctx != nullptr ? VNR_STORE_load(ctx) : nullptr;
            round_ok = round_ok && info != nullptr && VNR_STORE_close_and_free(ctx) == 1;
            VNR_STORE_INFO_free(info);
            round_ok = round_ok && VNR_STORE_unregister_loader(scheme.c_str()) == l;
            VNR_STORE_LOADER_free(l);
            VNR_STORE_LOADER *f = VNR_STORE_LOADER_fetch(nullptr, "file", nullptr);
            round_ok = round_ok && f == file;
            VNR_STORE_LOADER_free(f);
            good += round_ok;
        }
        ok[i] = good;
        ERR_clear_queue();
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(20, ok[i]) << "task " << i;
    EXPECT_EQ(start, file->refcnt.get());
    VNR_STORE_LOADER_free(file);
}

TEST(StoreOpeners, TwoOpenersKeepSeparateRegistries) {
    vnrtest::UnitOpener a, b;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    VNR_STORE_LOADER *l = new_loader("only-in-a");
    {
        auto g = a.enter();
        ASSERT_EQ(1, VNR_STORE_register_loader(l));
    }
    {
        auto g = b.enter();
        EXPECT_EQ(nullptr, VNR_STORE_unregister_loader("only-in-a"));
        EXPECT_EQ(VNR_STORE_R_UNREGISTERED_SCHEME, vnr_err_code_reason(ERR_take_oldest_code()));
        ERR_clear_queue();
    }
    {
        auto g = a.enter();
        EXPECT_EQ(l, VNR_STORE_unregister_loader("only-in-a"));
    }
    VNR_STORE_LOADER_free(l);
}

}  // namespace

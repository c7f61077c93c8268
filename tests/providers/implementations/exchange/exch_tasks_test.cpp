// Eight tasks derive at once with the same own and peer keys (X25519,
// P-256 and ffdhe2048), each through contexts of its own and their copies: every secret equals the one derived before the tasks started.  The
// ThreadSanitizer leg runs it.

#include "exch_test_util.h"

namespace {

using namespace exchtest;

class ExchTasks : public ExchTest {};

TEST_F(ExchTasks, EightTasksShareTheKeys) {
    struct Pair {
        Pkey own, peer;
        bytes secret;
    };
    Pair pairs[3] = {{generate("X25519", nullptr), generate("X25519", nullptr), {}},
                     {generate("EC", "P-256"), generate("EC", "P-256"), {}},
                     {generate("DH", "ffdhe2048"), generate("DH", "ffdhe2048"), {}}};
    for (Pair &p : pairs) {
        ASSERT_TRUE(p.own && p.peer);
        std::optional<bytes> s = derive(p.own.get(), p.peer.get());
        ASSERT_TRUE(s);
        p.secret = *s;
    }
    bool ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        bool fine = true;
        for (int round = 0; round < 10 && fine; ++round)
            for (Pair &p : pairs) {
                Ctx ctx = derive_ctx(p.own.get(), p.peer.get());
                Ctx dup(ctx ? EVP_PKEY_CTX_dup(ctx.get()) : nullptr);
                fine = fine && dup && derive(ctx.get()) == p.secret && derive(dup.get()) == p.secret;
            }
        ok[i] = fine;
        ERR_clear_queue();
    });
    for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace

// DHKEM under concurrent callers: eight tasks encapsulate to and
// decapsulate with the same X25519 and P-256 recipient keys at once, each
// with contexts of its own, base and authenticated by one shared sender key
// (label tsan: the ThreadSanitizer leg runs it).  Every task's secrets
// agree; a race on a key's reference count or data is that leg's report.

#include "dhkem_test_util.h"
#include "test_helpers.h"

namespace {

using namespace dhkemtest;

class DhkemTasksTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(DhkemTasksTest, EightTasksEncapsulateAndDecapsulateWithTheSameKeys) {
    Pkey x(random_key("X25519")), xs(random_key("X25519"));
    Pkey ec(random_key("EC", "P-256")), ecs(random_key("EC", "P-256"));
    ASSERT_TRUE(x.get() && xs.get() && ec.get() && ecs.get());
    EVP_PKEY *const recipients[2] = {x.get(), ec.get()}, *const senders[2] = {xs.get(), ecs.get()};
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        int good = 0;
        for (int round = 0; round < 10; ++round)
            for (int k = 0; k < 2; ++k) {
                EVP_PKEY *sender = (round + i) % 2 ? senders[k] : nullptr;
                bytes enc, secret, back;
                good += encapsulate(recipients[k], sender, nullptr, &enc, &secret) == 1 &&
                        decapsulate(recipients[k], sender, enc, &back) == 1 && secret == back;
            }
        ok[i] = good;
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(20, ok[i]) << "task " << i;
}

}  // namespace

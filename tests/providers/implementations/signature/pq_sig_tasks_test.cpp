// Eight tasks sign and verify at once with one ML-DSA-65 and one
// SLH-DSA-SHAKE-128f key object, each through contexts of its own (label
// tsan: the ThreadSanitizer leg runs it).  The contexts borrow the shared
// key records; every task's deterministic signatures must equal the ones
// made before the tasks start.
#include "pq_sig_test_util.h"

namespace {

using namespace pqsig;

using PqSigTasksTest = KmgmtTest;

TEST_F(PqSigTasksTest, EightTasksSignAndVerifyWithOneKey) {
    struct shared_key {
        const char *alg;
        pkey_ptr pk;
        bytes want;
    };
    shared_key keys[] = {{"ML-DSA-65", generate(libctx(), "ML-DSA-65"), {}},
                         {"SLH-DSA-SHAKE-128f", generate(libctx(), "SLH-DSA-SHAKE-128f"), {}}};
    const bytes msg = pattern(64, 5);
    for (shared_key &k : keys) {
        ASSERT_TRUE(k.pk);
        k.want = sign(libctx(), k.pk.get(), k.alg, path::message, msg, {integer("deterministic", 1)});
        ASSERT_FALSE(k.want.empty());
    }
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 2; ++round) {
            for (shared_key &k : keys) {
                const path via = (i + round) % 2 ? path::digest : path::message;
                bytes sig = sign(libctx(), k.pk.get(), k.alg, via, msg, {integer("deterministic", 1)});
                if (sig != k.want || verify(libctx(), k.pk.get(), k.alg, via, msg, sig) != 1) return;
                bytes other = msg;
                other[static_cast<size_t>(i)] ^= 1;
                if (verify(libctx(), k.pk.get(), k.alg, via, other, sig) != 0) return;
            }
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
}

}  // namespace

// Eight tasks sign and verify at once with one P-256 key and one DSA key,
// each through contexts of its own (digest-sign with random and
// deterministic nonces, the presets' message operations, verification of
// the others' signatures); label tsan: the ThreadSanitizer leg runs it.

#include "dsa_family_test_util.h"

namespace {

using namespace dsafam;
using DsaFamilyTasksTest = vnrtest::QueueClearedTest;

TEST_F(DsaFamilyTasksTest, EightTasksSignAndVerifyWithOneKey) {
    const VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>("P-256"), 0),
                                  VNR_PARAM_make_end()};
    Pkey ec = generate("EC", settings, false);
    Pkey dsa = dsa_key_of(rfc6979_dsa_2048());
    ASSERT_TRUE(ec);
    ASSERT_TRUE(dsa);
    const bytes msg(80, 0x3c);
    // A signature each key made before the tasks start, verified by all.
    const bytes ec_sig = digest_sign(ec.get(), "SHA2-256", msg);
    const bytes dsa_sig = digest_sign(dsa.get(), "SHA2-256", msg);
    ASSERT_FALSE(ec_sig.empty());
    ASSERT_FALSE(dsa_sig.empty());
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        unsigned int one = 1;
        const VNR_PARAM nonce[] = {nonce_param(&one), VNR_PARAM_make_end()};
        bytes mine = msg;
        mine[0] = static_cast<unsigned char>(i);
        bool fine = true;
        for (int round = 0; round < 4 && fine; ++round) {
            const bytes a = digest_sign(ec.get(), "SHA2-256", mine);
            const bytes b = message_sign(ec.get(), "ECDSA-SHA2-256", mine, nonce);
            const bytes c = digest_sign(dsa.get(), "SHA2-256", mine, nonce);
            const bytes d = message_sign(dsa.get(), "DSA-SHA2-256", mine);
            fine = !a.empty() && !b.empty() && !c.empty() && !d.empty() &&
                   digest_verify(ec.get(), "SHA2-256", mine, a) == 1 &&
                   message_verify(ec.get(), "ECDSA-SHA2-256", mine, b) == 1 &&
                   digest_verify(dsa.get(), "SHA2-256", mine, c) == 1 &&
                   message_verify(dsa.get(), "DSA-SHA2-256", mine, d) == 1 &&
                   digest_verify(ec.get(), "SHA2-256", msg, ec_sig) == 1 &&
                   digest_verify(dsa.get(), "SHA2-256", msg, dsa_sig) == 1 &&
                   // Deterministic signatures of a message are the same on every task.
                   b == message_sign(ec.get(), "ECDSA-SHA2-256", mine, nonce);
        }
        ok[i] = fine ? 1 : 0;
    });
    for (int v : ok) EXPECT_EQ(1, v);
}

}  // namespace

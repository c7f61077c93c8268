// Eight tasks use one key at once (label tsan: the ThreadSanitizer leg
// runs it with the whole suite): the first task to need blinding owns the
// key's own record, the others share the second under its lock; every
// result is the plain exponentiation's.

#include "rsa_core_util.h"
#include "test_helpers.h"

#include "internal/rsa.h"

#include <cstring>

namespace {

using namespace rsatest;

class RsaCoreTest : public vnrtest::QueueCheckedTest {};

TEST_F(RsaCoreTest, EightTasksShareTheBlindingRecords) {
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_NE(nullptr, r);
    const int len = RSA_size(r);
    std::vector<Bytes> msgs, want;
    for (int i = 0; i < 8; i++) {
        msgs.push_back(block_below(r, static_cast<unsigned char>(0x10 + i)));
        want.push_back(plain_exp(msgs.back(), RSA_get0_d(r), RSA_get0_n(r)));
    }
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        Bytes s(static_cast<size_t>(len)), back(static_cast<size_t>(len));
        for (int round = 0; round < 6; round++) {
            ASSERT_EQ(len, RSA_private_encrypt(len, msgs[i].data(), s.data(), r, RSA_NO_PADDING));
            ASSERT_EQ(want[i], s);
            ASSERT_EQ(len, RSA_private_decrypt(len, s.data(), back.data(), r, RSA_NO_PADDING));
            EXPECT_EQ(0, std::memcmp(back.data(), plain_exp(s, RSA_get0_d(r), RSA_get0_n(r)).data(), back.size()));
        }
    });
    EXPECT_NE(nullptr, r->blinding);
    EXPECT_NE(nullptr, r->mt_blinding);
    RSA_free(r);
}

}  // namespace

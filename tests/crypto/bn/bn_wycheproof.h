// Wycheproof's primality tests, split by length: two's-complement values;
// "acceptable" may go either way.
#pragma once

#include "bn_test_util.h"
#include "vectors.h"

#include <set>

namespace bntest {

// Checks the values of up to 1,024 bits (large: the longer ones); returns
// how many distinct vectors were checked.
inline int wycheproof_primality(BN_CTX *ctx, bool large) {
    namespace vectors = vnrtest::vectors;
    std::set<int> checked;
    vectors::run_wycheproof("wycheproof/primality_test.json", {.algorithm = "PrimalityTest", .test_keys = {"value"}},
                            [&](const vectors::wycheproof_case &c) {
                                vectors::bytes_t v = c.bytes("value");
                                Bn x(BN_signed_bin2bn(v.data(), static_cast<int>(v.size()), nullptr));
                                ASSERT_TRUE(x);
                                if ((BN_num_bits(x.get()) > 1024) != large) return;
                                int got = BN_check_prime(x.get(), ctx, nullptr);
                                ASSERT_GE(got, 0);
                                if (c.result() == vectors::expected::valid) {
                                    EXPECT_EQ(1, got);
                                } else if (c.result() == vectors::expected::invalid) {
                                    EXPECT_EQ(0, got);
                                }
                                checked.insert(c.tc_id());
                            },
                            {0});  // no capability-selected code paths: one run
    return static_cast<int>(checked.size());
}

}  // namespace bntest

// The longer-running big-number tests (left out under emulation): primality
// of the longest published values and generation of full-size primes.

#include "bn_test_util.h"
#include "bn_wycheproof.h"

using namespace bntest;

namespace {

using BnSlowTest = BnTest;

TEST_F(BnSlowTest, WycheproofPrimalityOfLongValues) { EXPECT_EQ(125, wycheproof_primality(ctx.get(), true)); }

}  // namespace

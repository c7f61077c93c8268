// Botan's SLH-DSA vectors for the six "f" sets and the two 128s sets: key
// generation from the known-answer generator, the given keys, and the
// deterministic and randomised signatures compared by their hash.  One
// test a set, so that they run side by side.  The other "s" sets are in
// slh_dsa_slow_test.
#include "slh_dsa_test_util.h"
#include "test_helpers.h"

namespace {

class SlhDsaVectorsTest : public vnrtest::QueueCheckedTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SlhDsaVectorsTest, MatchesTheVectors) { slhtest::run_vectors({GetParam()}); }

INSTANTIATE_TEST_SUITE_P(Sets, SlhDsaVectorsTest,
                         ::testing::Values("SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f", "SLH-DSA-SHA2-192f",
                                           "SLH-DSA-SHAKE-192f", "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-256f",
                                           "SLH-DSA-SHA2-128s", "SLH-DSA-SHAKE-128s"),
                         slhtest::set_test_name);

}  // namespace

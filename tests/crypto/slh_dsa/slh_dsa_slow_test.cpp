// Botan's SLH-DSA vectors for the 192s and 256s sets (millions of hash calls
// a signature: the emulated PowerPC leg leaves them out).  One test a set.
#include "slh_dsa_test_util.h"
#include "test_helpers.h"

namespace {

class SlhDsaSlowVectorsTest : public vnrtest::QueueCheckedTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SlhDsaSlowVectorsTest, MatchesTheVectors) { slhtest::run_vectors({GetParam()}); }

INSTANTIATE_TEST_SUITE_P(Sets, SlhDsaSlowVectorsTest,
                         ::testing::Values("SLH-DSA-SHA2-192s", "SLH-DSA-SHAKE-192s", "SLH-DSA-SHA2-256s",
                                           "SLH-DSA-SHAKE-256s"),
                         slhtest::set_test_name);

}  // namespace

// Botan's slh_dsa.vec for the six "s" sets through the front end: their
// signing is slow under emulation, so they have a test of their own.
#include "slh_dsa_sig_test_util.h"

namespace {

using SlhDsaSigSlowTest = pqkm::KmgmtTest;

TEST_F(SlhDsaSigSlowTest, BotanSmallSets) { pqsig::run_botan_slh_dsa(libctx(), false); }

}  // namespace

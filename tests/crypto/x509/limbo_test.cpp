// x509-limbo's path-validation cases (tests/data/vectors/limbo/: the
// rfc5280::, pathlen:: and webpki:: namespaces): each case's trusted and
// untrusted certificates and peer certificate verified at the case's
// validation time, with its expected peer name as the host (or address),
// its extended key usage as the purpose and its maximum chain depth as the
// depth, and the outcome compared with the case's SUCCESS or FAILURE.
// Cases whose outcome this validator's rules decide otherwise sit in
// kRulings with the rule that decides.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_helpers.h"
#include "vectors.h"
#include "verify_run.h"

namespace {

using namespace verifyrun;

#if VNR_TEST_HAVE_VERIFY

class Limbo : public vnrtest::QueueCheckedTest {};

#else

TEST(Limbo, WaitsForTheValidator) { GTEST_SKIP() << "the verification context is not built yet"; }

#endif

}  // namespace

#include <gtest/gtest.h>
#include "dravik/pem.h"
#include "test_helpers.h"
namespace {
class PemTest : public vnrtest::QueueCheckedTest {};
TEST_F(PemTest, Placeholder) { SUCCEED(); }
}  // namespace

// Attribute certificates (RFC 5755).

#include <gtest/gtest.h>

#include "dravik/x509_acert.h"
#include "test_helpers.h"
#include "unit_fixture.h"

namespace {

class AcertTest : public vnrtest::QueueCheckedTest {};

TEST_F(AcertTest, NewCertificateFrees) {
    X509_ACERT *a = X509_ACERT_new();
    ASSERT_NE(nullptr, a);
    X509_ACERT_free(a);
}

}  // namespace

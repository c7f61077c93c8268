// The last scrypt vector of RFC 7914 section 12 (N = 2^20, r = 8, p = 1):
// about a gibibyte of memory, within the default bound of 1025 MiB.

#include "mac_kdf_fixture.h"

using namespace mactest;

namespace {

TEST_F(MacKdfTest, ScryptRfc7914OneGibibyte) {
    EXPECT_EQ("2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d927c40f4c3373040"
              "49e8a952fbcbf45c6fa77a41a4",
              kdf_hex("SCRYPT",
                      {octets("pass", std::string("pleaseletmein")), octets("salt", std::string("SodiumChloride"))},
                      64));
}

}  // namespace

// Helpers shared by the transport tests.
#pragma once

#include "bio_helpers.h"
#include "dravik/bio_transport.h"
#include "internal/err.h"

#include <string>

namespace biotest {

inline uint32_t bio_code(int reason) { return vnr_err_pack(ERR_LIB_BIO, reason); }

using vnrtest::drain;

inline int write_str(BIO *b, const std::string &s) {
    return BIO_write(b, s.data(), static_cast<int>(s.size()));
}

}  // namespace biotest

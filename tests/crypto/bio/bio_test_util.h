// Helpers shared by the transport tests.
#pragma once

#include "dravik/bio_transport.h"
#include "internal/err.h"

#include <string>

namespace biotest {

inline uint32_t bio_code(int reason) { return vnr_err_pack(ERR_LIB_BIO, reason); }

// Everything a memory transport holds, read out.
inline std::string drain(BIO *b) {
    std::string out;
    char buf[256];
    int n;
    while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

inline int write_str(BIO *b, const std::string &s) {
    return BIO_write(b, s.data(), static_cast<int>(s.size()));
}

}  // namespace biotest

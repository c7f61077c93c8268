// Transport helpers shared by the tests.
#pragma once

#include "dravik/bio_transport.h"

#include <string>

namespace vnrtest {

// Everything a transport holds, read out.
inline std::string drain(BIO *b) {
    std::string out;
    char buf[256];
    int n;
    while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

}  // namespace vnrtest

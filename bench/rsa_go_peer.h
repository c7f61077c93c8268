// Go's crypto/rsa through the test tree's peer program (tests/peers/go/
// rsapeer), timing its own loop on a key of ours given as PKCS#1 DER.
#pragma once

#include "peer_program.h"

#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/mem.h"

#include <string>

namespace vnrbench {

// program command -key hex:<rsa's RSAPrivateKey> args
inline void run_rsapeer(benchmark::State &state, const char *program, const char *command, const RSA *rsa,
                        const std::string &args) {
    unsigned char *der = nullptr;
    const int n = i2d_RSAPrivateKey(rsa, &der);
    if (n <= 0) return state.SkipWithError("no key encoding");
    const std::string key = to_hex(der, static_cast<size_t>(n));
    VNR_free(der);
    run_timed_peer(state, program, std::string(program) + " " + command + " -key hex:" + key + " " + args);
}

}  // namespace vnrbench

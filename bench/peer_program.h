// Benchmarks of a peer program that times its own loop (the Go peers of
// tests/peers): each iteration runs the command once and records the time
// of one operation the program printed, in nanoseconds, as the iteration's
// manual time.  The benchmark process only waits meanwhile, so the ratio
// tables (bench_ratio.h) take the time the program reports for such rows.
#pragma once

#include "bench_ratio.h"

#include "dravik/bn.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vnrbench {

// Bytes in lower-case hexadecimal, for a peer program's "hex:" arguments.
inline std::string to_hex(const unsigned char *p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// A number in upper-case hexadecimal, for a peer program's arguments.
inline std::string hex_of(const BIGNUM *b) {
    char *h = BN_bn2hex(b);
    std::string s(h != nullptr ? h : "");
    VNR_free(h);
    return s;
}

// The ratio lines of our rows "<ours>/<size>/process_time" against a Go
// peer's "<go>/<size>/iterations:3/manual_time", labelled
// "<label> vs Go /<size>", with the goal of at or ahead.
inline void add_go_pairs(const std::string &label, const std::string &ours, const std::string &go,
                         const std::vector<const char *> &sizes) {
    for (const char *size : sizes)
        pairs().push_back({label + " vs Go /" + size, ours + "/" + size + "/process_time",
                           go + "/" + size + "/iterations:3/manual_time", 1.0});
}

inline void run_timed_peer(benchmark::State &state, const char *program, const std::string &cmd) {
    if (program[0] == '\0' || access(program, X_OK) != 0) {
        state.SkipWithError("the Go peer is not built (go not found)");
        return;
    }
    for (auto _ : state) {
        FILE *out = popen(cmd.c_str(), "r");
        long long ns = 0;
        if (!out || std::fscanf(out, "%lld", &ns) != 1) state.SkipWithError("the Go peer failed");
        if (out) pclose(out);
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}

}  // namespace vnrbench

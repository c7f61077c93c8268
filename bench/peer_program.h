// Benchmarks of a peer program that times its own loop (the Go peers of
// tests/peers): each iteration runs the command once and records the time
// of one operation the program printed, in nanoseconds, as the iteration's
// manual time.  The benchmark process only waits meanwhile, so the ratio
// tables (bench_ratio.h) take the time the program reports for such rows.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

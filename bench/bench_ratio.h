// Ratios of our figures to their peers', printed after the run.
//
// A benchmark file names its pairs and ends with VNR_BENCH_RATIO_MAIN():
//
//     VNR_BENCH_PAIR("method-table call", "BM_MethodTable", "BM_IndirectCall", 1.5);
//
// After the usual table the run prints, for every pair whose two benchmarks
// ran, both processor times per iteration (steadier than wall time on a
// shared machine; for a peer program timed by itself, "/manual_time", the
// time it reports; for a benchmark timed by the wall clock, "/real_time",
// that time), the ratio ours / peer and the target ratio
// (when one is given), marked "ok" or "SHORT".  Names are matched exactly
// (arguments and thread counts are part of a name, e.g. "BM_Alloc/64/threads:8").
//
// Run with --benchmark_repetitions=N (best with
// --benchmark_enable_random_interleaving=true, which spreads the repetitions
// of ours and of the peer over the whole run, so a machine whose speed drifts
// slows both alike), the table shows each benchmark's fastest repetition and
// the ratios compare fastest with fastest: the same rule for both sides.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vnrbench {

struct pair_def {
    std::string label, ours, peer;
    double target;  // 0: none
};

inline std::vector<pair_def> &pairs() {
    static std::vector<pair_def> p;
    return p;
}

struct pair_registrar {
    pair_registrar(const char *label, const char *ours, const char *peer, double target = 0) {
        pairs().push_back({label, ours, peer, target});
    }
};

// The throughput of several tasks against one task's (items per second,
// wall time), printed as many / one with the least ratio wanted.
struct scaling_def {
    std::string label, one, many;
    double target;
};

inline std::vector<scaling_def> &scalings() {
    static std::vector<scaling_def> s;
    return s;
}

struct scaling_registrar {
    scaling_registrar(const char *label, const char *one, const char *many, double target) {
        scalings().push_back({label, one, many, target});
    }
};

// A benchmark and a pair for each of its arguments or thread counts.
inline void add_pairs(const char *label, const std::string &ours, const std::string &peer,
                      const std::vector<std::string> &suffixes, double target = 0) {
    for (const auto &s : suffixes) pairs().push_back({std::string(label) + " " + s, ours + s, peer + s, target});
}

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // The runs of one benchmark: its repetitions, then (with more than
        // one) their aggregates.  Only the fastest repetition is shown and
        // kept; errors are shown as they come.
        std::vector<Run> shown;
        const Run *fastest = nullptr;
        std::size_t repetitions = 0;
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            if (r.error_occurred) {
                shown.push_back(r);
                continue;
            }
            ++repetitions;
            const std::string name = r.benchmark_name();
            // A peer program's figure is its own (manual time): the run's
            // processor time is only that of starting it.  A benchmark timed
            // by the clock on the wall ("/real_time": work on several tasks,
            // of which the calling thread's processor time is one share) is
            // compared by that time.
            const bool wall = name.find("/manual_time") != std::string::npos ||
                              name.find("/real_time") != std::string::npos;
            const double spent = wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            auto t = times_.find(name);
            if (t == times_.end() || spent < t->second.t)
                times_[name] = {spent, benchmark::GetTimeUnitString(r.time_unit),
                                benchmark::GetTimeUnitMultiplier(r.time_unit)};
            auto rate = r.counters.find("items_per_second");
            if (rate != r.counters.end()) {
                auto old = rates_.find(name);
                if (old == rates_.end() || rate->second.value > old->second) rates_[name] = rate->second.value;
            }
            if (!fastest || spent < (wall ? fastest->GetAdjustedRealTime() : fastest->GetAdjustedCPUTime()))
                fastest = &r;
        }
        if (fastest) shown.push_back(*fastest);
        if (repetitions > most_repetitions_) most_repetitions_ = repetitions;
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (most_repetitions_ > 1)
            std::printf("\n(each figure: the fastest of %zu repetitions)\n", most_repetitions_);
        bool header = false;
        for (const auto &p : pairs()) {
            auto a = times_.find(p.ours), b = times_.find(p.peer);
            if (a == times_.end() || b == times_.end() || b->second.t <= 0) continue;
            if (!header) {
                std::printf("\n%-44s %14s %14s %8s %s\n", "ours / peer", "ours", "peer", "ratio", "target");
                header = true;
            }
            // Each side in seconds: the two rows may count in different units.
            double ratio = (a->second.t / a->second.per_second) / (b->second.t / b->second.per_second);
            char target[32] = "";
            if (p.target > 0)
                std::snprintf(target, sizeof target, "%.2fx %s", p.target, ratio <= p.target ? "ok" : "SHORT");
            std::printf("%-44s %11.2f %-2s %11.2f %-2s %7.2fx %s\n", p.label.c_str(), a->second.t,
                        a->second.unit, b->second.t, b->second.unit, ratio, target);
        }
        header = false;
        for (const auto &p : scalings()) {
            auto a = rates_.find(p.one), b = rates_.find(p.many);
            if (a == rates_.end() || b == rates_.end() || a->second <= 0) continue;
            if (!header) {
                std::printf("\n%-44s %14s %14s %8s %s\n", "throughput, many tasks / one", "one", "many", "ratio",
                            "target");
                header = true;
            }
            double ratio = b->second / a->second;
            std::printf("%-44s %11.2f M/s %11.2f M/s %7.2fx %.2fx %s\n", p.label.c_str(), a->second / 1e6,
                        b->second / 1e6, ratio, p.target, ratio >= p.target ? "ok" : "SHORT");
        }
        std::fflush(stdout);
    }

private:
    struct timing {
        double t;
        const char *unit;
        double per_second;  // units in a second
    };
    std::map<std::string, timing> times_;
    std::map<std::string, double> rates_;
    std::size_t most_repetitions_ = 0;
};

inline int run_main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace vnrbench

#define VNR_BENCH_CONCAT2(a, b) a##b
#define VNR_BENCH_CONCAT(a, b) VNR_BENCH_CONCAT2(a, b)
#define VNR_BENCH_PAIR(...) \
    static const vnrbench::pair_registrar VNR_BENCH_CONCAT(vnr_bench_pair_, __LINE__)(__VA_ARGS__)
#define VNR_BENCH_SCALING(...) \
    static const vnrbench::scaling_registrar VNR_BENCH_CONCAT(vnr_bench_scaling_, __LINE__)(__VA_ARGS__)
#define VNR_BENCH_RATIO_MAIN() \
    int main(int argc, char **argv) { return vnrbench::run_main(argc, argv); }

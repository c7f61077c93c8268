// A table of throughputs beside the peers, printed after a run whose
// benchmarks are named "<what>/<implementation>": one row per <what>, our
// rate first and each peer's with the ratio ours / peer (above 1: we are
// faster), and on request the ratio to the fastest peer of the row.  With
// --benchmark_repetitions each rate is the best repetition's.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vnrbench {

class ThroughputTable : public benchmark::ConsoleReporter {
public:
    // impls[0] is ours, the rest the peers, in column order.
    explicit ThroughputTable(std::vector<std::string> impls) : impls_(std::move(impls)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            auto it = r.counters.find(r.counters.count("bytes_per_second") ? "bytes_per_second" : "items_per_second");
            if (it == r.counters.end()) continue;
            std::string what = name.substr(0, slash);
            if (!rates_.count(what)) order_.push_back(what);
            double &rate = rates_[what][name.substr(slash + 1)];
            if (it->second > rate) rate = it->second;
        }
    }

    // The order of the rows in print (by default that of the first runs,
    // which --benchmark_enable_random_interleaving shuffles); rows not named
    // follow.
    void set_row_order(std::vector<std::string> rows) { row_order_ = std::move(rows); }

    // The best rate (bytes or items a second) of an implementation on a
    // row, 0 where it has none.
    double rate(const std::string &what, const std::string &impl) const {
        auto row = rates_.find(what);
        if (row == rates_.end()) return 0;
        auto it = row->second.find(impl);
        return it == row->second.end() ? 0 : it->second;
    }

    // Rates in MB/s; a row whose name contains `items_marker` is in
    // thousands of operations per second.  `best`: a last column with the
    // ratio ours / fastest peer of the row.
    void print(const char *title, const char *items_marker = nullptr, bool best = false) const {
        std::printf("\n%s\n%-30s", title, "");
        for (size_t i = 0; i < impls_.size(); ++i)
            std::printf(i == 0 ? " %10s" : " %10s %7s", impls_[i].c_str(), "ratio");
        if (best) std::printf(" %7s", "best");
        std::printf("\n");
        std::vector<std::string> rows;
        for (const std::string &what : row_order_)
            if (rates_.count(what)) rows.push_back(what);
        for (const std::string &what : order_)
            if (std::find(rows.begin(), rows.end(), what) == rows.end()) rows.push_back(what);
        for (const std::string &what : rows) {
            const auto &m = rates_.at(what);
            const bool items = items_marker != nullptr && what.find(items_marker) != std::string::npos;
            auto show = [&](const std::string &impl) { return m.count(impl) ? m.at(impl) / (items ? 1e3 : 1e6) : 0.0; };
            const double ours = show(impls_[0]);
            std::printf("%-30s %10.1f", what.c_str(), ours);
            double fastest = 0;
            for (size_t i = 1; i < impls_.size(); ++i) {
                const double peer = show(impls_[i]);
                if (peer > fastest) fastest = peer;
                if (peer > 0)
                    std::printf(" %10.1f %7.2f", peer, ours / peer);
                else
                    std::printf(" %10s %7s", "-", "-");
            }
            if (best && fastest > 0) std::printf(" %7.2f", ours / fastest);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::string> impls_;
    std::vector<std::string> order_;
    std::vector<std::string> row_order_;
    std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace vnrbench

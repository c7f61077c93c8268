// The rows of an implementation table a test of "every path" runs: those
// this processor reaches, each with the mask that selects it.  The rows it
// cannot reach are named, once per program and table, in one line of the
// test's output ("rows poly1305: reached ...; not reached: avx-512 (no
// avx512f)"), and the line is appended to the file VNR_ROWS_LOG names, if
// any, so that a CI run can say what it covered.  No test asserts how many
// rows a machine reaches.
//
// What this processor reaches: the opener's capability words less the bits
// the environment setting (VELNOR_CAPS_OFF) switches off, so that a run
// with every x86-64 bit cleared walks the portable rows only.
#pragma once

#include "internal/cpu_caps.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vnrtest {

// The capability bits the paths may use: both words of the current opener
// less the environment setting.
uint64_t reachable_caps();
// The bits the environment setting switches off.
uint64_t caps_off_setting();
// Names the bits of mask ("avx512f, vaes").
std::string caps_text(uint64_t mask);

struct row_miss {
    std::string name;
    uint64_t absent;  // the bits the row needs and this processor lacks
    uint64_t off;     // the bits it needs that the environment's setting clears
};
// A row that needs these bits, on a processor with the capabilities have.
inline row_miss missed_row(const std::string &name, uint64_t needs, uint64_t have) {
    return {name, needs & ~have, needs & have & caps_off_setting()};
}
// The opener's capability words as read, before any setting.
uint64_t opener_caps();
// Prints (once per program and primitive) and logs what was reached.
void report_rows(const std::string &primitive, const std::vector<std::string> &reached,
                 const std::vector<row_miss> &unreached);

struct reached_row {
    const char *name;
    uint64_t mask;  // switched off, it selects the row
    size_t index;   // the row's place in its table
};

template <typename Fns, size_t N>
std::vector<reached_row> reached_rows(const std::string &primitive, const vnr::impl<Fns> (&table)[N]) {
    const uint64_t have = opener_caps(), present = reachable_caps(), setting = caps_off_setting();
    uint64_t masks[N] = {};
    const size_t n = vnr::impl_masks(table, present, masks);
    std::vector<reached_row> rows;
    std::vector<bool> seen(N, false);
    for (size_t i = 0; i < n; ++i) {
        const size_t index = static_cast<size_t>(vnr::impl_select(table, present & ~masks[i]) - table);
        rows.push_back({table[index].name, masks[i] | setting, index});
        seen[index] = true;
    }
    std::vector<std::string> reached;
    std::vector<row_miss> unreached;
    for (size_t i = 0; i < N; ++i) {
        if (seen[i])
            reached.push_back(table[i].name);
        else
            unreached.push_back(missed_row(table[i].name, table[i].needs, have));
    }
    report_rows(primitive, reached, unreached);
    return rows;
}

// The masks alone, in the table's order (the portable row last).
template <typename Fns, size_t N>
std::vector<uint64_t> reached_masks(const std::string &primitive, const vnr::impl<Fns> (&table)[N]) {
    std::vector<uint64_t> masks;
    for (const reached_row &r : reached_rows(primitive, table)) masks.push_back(r.mask);
    return masks;
}

// The masks of several tables' rows together, in order and without
// repeats: a construction over two primitives walks the rows of both.
inline std::vector<uint64_t> joined_masks(std::initializer_list<std::vector<uint64_t>> lists) {
    std::vector<uint64_t> all;
    for (const auto &l : lists)
        for (uint64_t m : l)
            if (std::find(all.begin(), all.end(), m) == all.end()) all.push_back(m);
    return all;
}

// The same for a table exported as candidates, rows of {needs, impl}
// whose impl has a name: those this processor reaches, in the table's
// order; the others are named.
template <class Cand>
std::vector<const Cand *> reached_candidates(const std::string &primitive, const Cand *c, size_t n) {
    std::vector<const Cand *> v;
    std::vector<std::string> names;
    std::vector<row_miss> missed;
    const uint64_t have = reachable_caps();
    for (size_t i = 0; i < n; ++i) {
        if ((c[i].needs & have) == c[i].needs) {
            v.push_back(&c[i]);
            names.push_back(c[i].impl->name);
        } else {
            missed.push_back(missed_row(c[i].impl->name, c[i].needs, opener_caps()));
        }
    }
    report_rows(primitive, names, missed);
    return v;
}

}  // namespace vnrtest

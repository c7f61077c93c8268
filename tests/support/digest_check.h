// Checking an incremental digest or MAC against a known answer every way a
// caller may feed it: in one piece, split in two at every offset (at a
// chosen set of offsets for long messages, where every offset would cost
// too much under emulation), in odd-sized pieces, and from a buffer that
// is not word-aligned.
#pragma once

#include "vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vnrtest {

using byte_vec = std::vector<uint8_t>;
using piece_list = std::vector<std::span<const uint8_t>>;

// Messages up to this length are split at every offset.
constexpr size_t kSplitEveryOffsetUpTo = 300;

// The offsets at which a message of n bytes is split in two.
inline std::vector<size_t> split_points(size_t n) {
    std::vector<size_t> out;
    if (n <= kSplitEveryOffsetUpTo) {
        for (size_t k = 0; k <= n; ++k) out.push_back(k);
        return out;
    }
    // Around every block size of the library's digests and MACs (8, 16, 64,
    // 72, 104, 128, 136, 144, 168 bytes) and their multiples near the ends.
    for (size_t b : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 55u, 56u, 63u, 64u, 65u, 71u, 72u, 73u, 103u, 104u, 105u,
                     111u, 112u, 127u, 128u, 129u, 135u, 136u, 137u, 143u, 144u, 145u, 167u, 168u, 169u, 255u,
                     256u, 257u}) {
        out.push_back(b);
        out.push_back(n - b);
    }
    out.push_back(0);
    out.push_back(n / 2);
    out.push_back(n);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Runs `digest(pieces)` (which feeds the pieces in order and returns the
// output) every way and expects `expected` each time.
template <class Digest>
void check_every_split(const byte_vec &in, const byte_vec &expected, Digest &&digest) {
    const std::span<const uint8_t> all(in.data(), in.size());
    EXPECT_EQ(expected, digest(piece_list{all})) << "one piece";
    if (in.empty()) {
        EXPECT_EQ(expected, digest(piece_list{})) << "no update";
    }
    for (size_t k : split_points(in.size())) {
        const byte_vec got = digest(piece_list{all.first(k), all.subspan(k)});
        if (got != expected) {
            ADD_FAILURE() << "split at " << k << " of " << in.size();
            return;
        }
    }
    for (size_t step : {1u, 13u, 64u}) {
        if (step == 1 && in.size() > kSplitEveryOffsetUpTo) continue;
        piece_list pieces;
        for (size_t off = 0; off < in.size(); off += step)
            pieces.push_back(all.subspan(off, std::min(step, in.size() - off)));
        EXPECT_EQ(expected, digest(pieces)) << "pieces of " << step;
    }
    // From an address one byte past a word boundary.
    std::vector<uint8_t> shifted(in.size() + 8);
    uint8_t *odd = shifted.data() + (9 - reinterpret_cast<uintptr_t>(shifted.data()) % 8) % 8;
    if (!in.empty()) std::memcpy(odd, in.data(), in.size());
    EXPECT_EQ(expected, digest(piece_list{std::span<const uint8_t>(odd, in.size())})) << "unaligned";
}

// A digest under test: feeds the pieces and returns the output.
using digest_fn = std::function<byte_vec(const piece_list &)>;

// The capability masks a file runs under: a primitive with a single code
// path runs once, with nothing switched off; one with several passes the
// masks that reach each of them.
inline const std::vector<uint64_t> kSinglePath{0};

// Runs a Botan file of "In"/"Out" records through check_every_split, one
// digest per group.
inline void run_botan_digests(const std::string &file, const std::map<std::string, digest_fn> &digests,
                              const std::vector<uint64_t> &masks = kSinglePath) {
    vectors::botan_use use{.keys = {{"In"}, {"Out"}}};
    for (const auto &d : digests) use.groups.push_back(d.first);
    vectors::run_botan(
        file, use,
        [&](const vectors::botan_record &r) {
            check_every_split(r.bytes("In"), r.bytes("Out"), digests.at(r.group()));
        },
        masks);
}

// The same for keyed MACs: `make(key, group)` gives the MAC of a record.
using keyed_fn = std::function<digest_fn(const byte_vec &key, const std::string &group)>;
inline void run_botan_macs(const std::string &file, const std::vector<std::string> &groups, const keyed_fn &make,
                           const std::vector<uint64_t> &masks = kSinglePath) {
    vectors::botan_use use{.keys = {{"Key"}, {"In", vectors::kind::hex, true}, {"Out"}}, .groups = groups};
    vectors::run_botan(
        file, use,
        [&](const vectors::botan_record &r) {
            const byte_vec in = r.has("In") ? r.bytes("In") : byte_vec{};
            check_every_split(in, r.bytes("Out"), make(r.bytes("Key"), r.group()));
        },
        masks);
}

}  // namespace vnrtest

namespace vnrtest {

// Every code path against the portable one: for each length 0 to max_len,
// a random message (the same under each mask) fed in random pieces (every
// third length in one piece), under
// each of the masks; the last mask must select the portable path (as the
// last row of vnr::impl_masks does).
inline void check_paths_agree(const digest_fn &digest, const std::vector<uint64_t> &masks, size_t max_len = 4096) {
    ASSERT_FALSE(masks.empty());
    std::vector<std::vector<byte_vec>> results;
    vectors::for_each_capability_mask(
        [&] {
            uint64_t seed = 0x5eed;
            auto next = [&] {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                return static_cast<uint32_t>(seed >> 33);
            };
            std::vector<byte_vec> out;
            byte_vec msg;
            for (size_t n = 0; n <= max_len; ++n) {
                msg.resize(n);
                for (auto &b : msg) b = static_cast<uint8_t>(next());
                piece_list pieces;
                if (n % 3 == 0) pieces.emplace_back(msg.data(), n);  // whole, for the long runs
                for (size_t at = pieces.empty() ? 0 : n; at < n;) {
                    // Mostly short pieces, now and then a long one.
                    const size_t cap = next() % 8 ? 200 : 5000;
                    const size_t k = std::min<size_t>(n - at, next() % cap);
                    pieces.emplace_back(msg.data() + at, k);
                    at += k;
                }
                out.push_back(digest(pieces));
            }
            results.push_back(std::move(out));
        },
        masks);
    for (size_t m = 0; m + 1 < results.size(); ++m)
        for (size_t n = 0; n <= max_len; ++n)
            ASSERT_EQ(results.back()[n], results[m][n]) << "mask 0x" << std::hex << masks[m] << std::dec
                                                        << " at length " << n;
}

}  // namespace vnrtest

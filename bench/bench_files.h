// The bytes of a benchmark's data file, read once at set-up (empty when the
// file is missing, which the benchmark reports as a skip).
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vnrbench {

inline std::vector<unsigned char> read_file(const std::string &dir, const char *name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace vnrbench

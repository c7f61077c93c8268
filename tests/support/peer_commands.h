// The command-line peers of the key tests (certtool, botan, dumpasn1, the
// Go programs of tests/peers), beside peer_batch.h's on_path and
// command_output: a file's bytes, a scratch directory for the files the
// peers read and write, and the NAME=HEX fields of a peer's answer line.
#pragma once

#include "peer_batch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vnrtest {

inline std::string slurp_file(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in.good()) << "no file " << file;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch directory, removed with what the peers wrote into it.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/keypeer-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~ScratchDir() {
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    bool ok() const { return !dir_.empty(); }
    // Writes the bytes to a file of the directory and gives its path.
    std::string put(const std::string &name, const std::vector<unsigned char> &b) const {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        return path;
    }

private:
    std::string dir_;
};

// One answer line of a line-oriented peer as its NAME=VALUE fields.
inline std::map<std::string, std::string> answer_fields(const std::string &line) {
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

}  // namespace vnrtest

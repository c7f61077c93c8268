// The command-line peers of the key tests (certtool, botan, dumpasn1, the
// Go programs of tests/peers): whether a tool is on the path, the standard
// output of one command, a scratch directory for the files they read and
// write, and the NAME=HEX fields of a peer's answer line.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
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

inline bool on_path(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command (its standard error dropped); a
// failed command fails the test.
inline std::string run_command(const std::string &cmd) {
    std::string out;
    FILE *f = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!f) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int status = pclose(f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed: " << cmd;
    return out;
}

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

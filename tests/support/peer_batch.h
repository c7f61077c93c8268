// The line-oriented peer programs of tests/peers (one request a line on
// standard input, one answer a line on standard output): whether one is
// built, and one run of it over a batch of requests; and the installed
// peer tools: whether one is on the path, and the output of one command.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vnrtest {

inline bool have_peer_program(const char *program) { return program[0] != '\0' && access(program, X_OK) == 0; }

// Runs program with args once over the requests; its answer lines (a
// failed run fails the test).
inline std::vector<std::string> peer_batch(const char *program, const std::string &args,
                                           const std::vector<std::string> &requests) {
    char in_name[] = "/tmp/peer-in-XXXXXX";
    const int fd = mkstemp(in_name);
    EXPECT_GE(fd, 0);
    std::string text;
    for (const std::string &r : requests) text += r + "\n";
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    FILE *f = popen((std::string(program) + " " + args + " < " + in_name).c_str(), "r");
    std::vector<std::string> lines;
    if (f != nullptr) {
        char buf[4096];
        while (fgets(buf, sizeof buf, f) != nullptr) {
            std::string line(buf);
            while (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        const int status = pclose(f);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " failed";
    }
    unlink(in_name);
    return lines;
}

inline bool on_path(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command; a failed command fails the test.
inline std::string command_output(const std::string &cmd) {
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

}  // namespace vnrtest

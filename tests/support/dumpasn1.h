// The independent DER parser (dumpasn1) as a check of encodings: a test
// skips when it is not installed, and asks whether it accepts each encoding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vnrtest {

inline bool have_dumpasn1() { return std::system("command -v dumpasn1 >/dev/null 2>&1") == 0; }

// Whether dumpasn1 accepts the bytes as DER; -z: an empty OCTET STRING is
// valid DER.
class Dumpasn1 {
public:
    Dumpasn1() {
        char dir[] = "/tmp/dumpasn1_XXXXXX";
        if (mkdtemp(dir) != nullptr) dir_ = dir;
    }
    ~Dumpasn1() {
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    Dumpasn1(const Dumpasn1 &) = delete;
    Dumpasn1 &operator=(const Dumpasn1 &) = delete;

    bool accepts(const std::vector<unsigned char> &der) const {
        if (dir_.empty()) return false;
        const std::string path = dir_ + "/obj.der";
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        std::fwrite(der.data(), 1, der.size(), f);
        std::fclose(f);
        const std::string cmd = "dumpasn1 -z " + path + " >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        std::remove(path.c_str());
        return rc == 0;
    }

private:
    std::string dir_;
};

}  // namespace vnrtest

// Reads the providers' table source (<operation>.txt, the components' rows
// of one operation merged in order, which the build writes beside the
// generated tables) the way the generator does, so that tests can compare
// what the providers answer with every row, the pending ones included.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/err.h"

namespace vnrtest {

// A test with a library context of its own.
class LibCtxTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
    }
    void TearDown() override {
        VNR_LIB_CTX_free(libctx);
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    VNR_LIB_CTX *libctx = nullptr;
};

struct TableRow {
    std::string names;
    std::string dispatch;  // "pending" or the symbol
    std::string props;     // after "provider=<name>,"
    std::string desc;
    std::string cap;
    bool pending() const { return dispatch == "pending"; }
    std::string property_definition(const std::string &provider) const {
        return "provider=" + provider + (props.empty() ? "" : "," + props);
    }
};

// provider name -> rows, in order, of one table file.
using TableSource = std::map<std::string, std::vector<TableRow>>;

// The parts of `text` between the separators.
inline std::vector<std::string> split_on(const std::string &text, const std::string &sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + sep.size();
    }
}

inline TableSource read_table_source(const std::string &stem) {
    TableSource out;
    std::ifstream in(std::string(VNR_PROV_TABLES_DIR) + "/" + stem + ".txt");
    std::vector<std::string> current;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            current.clear();
            std::istringstream words(line.substr(1, line.size() - 2));
            for (std::string w; words >> w;)
                if (w != "capable") current.push_back(w);
            continue;
        }
        std::vector<std::string> f = split_on(line, " | ");
        TableRow row{f[0], f.size() > 1 ? f[1] : "", "", "", ""};
        for (size_t i = 2; i < f.size(); ++i) {
            std::string key = f[i].substr(0, f[i].find('=')), value = f[i].substr(f[i].find('=') + 1);
            (key == "props" ? row.props : key == "desc" ? row.desc : row.cap) = value;
        }
        for (const std::string &p : current) out[p].push_back(row);
    }
    return out;
}

}  // namespace vnrtest

// The text database against Python's csv module (tab delimiter, backslash
// escape, no quoting): 1,000 generated tables whose only backslashes escape
// tabs read here into the fields csv gives, and TXT_DB_write gives back the
// bytes that were read.  Skipped when python3 is absent.

#include "unit_fixture.h"

#include "bio_helpers.h"
#include "peer_commands.h"

#include "dravik/bio_transport.h"
#include "dravik/txt_db.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

class TxtDbCsvTest : public UnitTest {};

using Rows = std::vector<std::vector<std::string>>;

// A value of 0 to 12 characters: letters, digits, blanks, quotes, "#" and
// tabs (written escaped); no line feed, carriage return or other backslash.
std::string random_value(std::mt19937 &rng) {
    static const char kChars[] = "abcXYZ019 #\"',;\t\t\xe9";
    std::string v(rng() % 13, ' ');
    for (char &c : v) c = kChars[rng() % (sizeof kChars - 1)];
    return v;
}

// A table of 0 to 24 rows of 1 to 6 fields, written in the file format.
// csv reads an empty line as no row, so a one-field row is never empty, and
// it has no comments, so no line starts with "#".
std::string random_table(std::mt19937 &rng, int *num_fields) {
    const int nf = 1 + static_cast<int>(rng() % 6);
    *num_fields = nf;
    std::string text;
    for (int r = static_cast<int>(rng() % 25); r > 0; --r) {
        std::string line;
        for (int f = 0; f < nf; ++f) {
            std::string v = random_value(rng);
            if (f == 0 && !v.empty() && v[0] == '#') v[0] = 'h';
            if (nf == 1 && v.empty()) v = "e";
            for (char c : v) {
                if (c == '\t') line += '\\';
                line += c;
            }
            line += f + 1 < nf ? '\t' : '\n';
        }
        text += line;
    }
    return text;
}

std::string from_hex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The tables of csv's answer, in request order.
std::vector<Rows> parse_answer(const std::vector<std::string> &lines) {
    std::vector<Rows> tables;
    for (const std::string &line : lines) {
        if (line.rfind("T ", 0) == 0) {
            tables.emplace_back();
            continue;
        }
        if (line.rfind("R ", 0) != 0 || tables.empty()) {
            ADD_FAILURE() << "unexpected answer line " << line;
            continue;
        }
        std::istringstream in(line.substr(2));
        size_t n = 0;
        in >> n;
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t i = 0; i < n; ++i) {
            size_t comma = rest.find(',', start);
            if (comma == std::string::npos) comma = rest.size();
            fields.push_back(from_hex(rest.substr(start, comma - start)));
            start = comma + 1;
        }
        tables.back().push_back(fields);
    }
    return tables;
}

TEST_F(TxtDbCsvTest, GeneratedTablesReadAsCsvAndWriteBackTheirBytes) {
    if (!on_path("python3")) GTEST_SKIP() << "python3 is absent";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(20270104);
    constexpr int kTables = 1000;
    std::vector<std::string> texts, paths;
    std::vector<int> counts;
    for (int t = 0; t < kTables; ++t) {
        int nf = 0;
        texts.push_back(random_table(rng, &nf));
        counts.push_back(nf);
        paths.push_back(dir.put("t" + std::to_string(t), std::vector<unsigned char>(texts.back().begin(), texts.back().end())));
    }
    const std::vector<Rows> want = parse_answer(peer_batch("python3", VNR_TXT_DB_CSV_SCRIPT, paths));
    ASSERT_EQ(static_cast<size_t>(kTables), want.size());
    for (int t = 0; t < kTables; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        BIO *in = BIO_new_mem_buf(texts[t].data(), static_cast<int>(texts[t].size()));
        TXT_DB *db = TXT_DB_read(in, counts[t]);
        BIO_free(in);
        ASSERT_NE(nullptr, db);
        Rows got;
        for (int r = 0; r < VELNOR_sk_count(db->data); ++r) {
            auto **row = static_cast<char **>(VELNOR_sk_get(db->data, r));
            got.emplace_back(row, row + counts[t]);
        }
        EXPECT_EQ(want[t], got);
        BIO *out = BIO_new(BIO_mem_method());
        EXPECT_EQ(static_cast<long>(texts[t].size()), TXT_DB_write(out, db));
        EXPECT_EQ(texts[t], drain(out));
        BIO_free(out);
        TXT_DB_free(db);
    }
}

}  // namespace

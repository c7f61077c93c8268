// The parameter name index: every listed name maps to its number, anything
// else to -1.

#include "internal/param_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VNR_PARAM_NAMES_LIST
#error "VNR_PARAM_NAMES_LIST must name tools/param_names.txt"
#endif

namespace {

std::vector<std::string> read_list() {
    std::vector<std::string> names;
    std::ifstream in(VNR_PARAM_NAMES_LIST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        size_t num;
        std::string name;
        fields >> num >> name;
        EXPECT_EQ(names.size(), num) << line;
        names.push_back(name);
    }
    return names;
}

TEST(ParamNameIndex, EveryListedNameGivesItsNumber) {
    std::vector<std::string> names = read_list();
    ASSERT_EQ(347u, names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i), VNR_PARAM_name_index(names[i].c_str())) << names[i];
        // A key one character longer or shorter never gives this name's
        // number; when it gives another, that name is exactly the key.
        std::string neighbours[] = {names[i] + "x", names[i].substr(0, names[i].size() - 1)};
        for (const std::string &k : neighbours) {
            int other = VNR_PARAM_name_index(k.c_str());
            EXPECT_NE(static_cast<int>(i), other) << k;
            if (other >= 0) {
                EXPECT_EQ(k, names[other]);
            }
        }
    }
}

TEST(ParamNameIndex, KnownNumbersAndNearMisses) {
    const struct {
        const char *key;
        int index;
    } cases[] = {
        {"iv", 52}, {"ivlen", 53}, {"keylen", 54}, {"tag", 37}, {"taglen", 38},
        {"updated-iv", 75}, {"a", 183}, {"alias", 341}, {"alg_id_param", 44},
        {"algid-absent", 78}, {"algorithm-id", 0}, {"algorithm-id-params", 1},
        {"maxium_length", 88}, {"minium_length", 92}, {"subject", 345},
        {"ivlen2", -1}, {"Iv", -1}, {"KEYLEN", -1}, {"keylen ", -1}, {"", -1},
        {"tls", -1}, {"maximum_length", -1}, {"minimum_length", -1},
        {"algorithm-id-param", -1}, {"algorithm", -1}, {"y", -1}, {"zz", -1},
        {"\xff", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.index, VNR_PARAM_name_index(c.key)) << c.key;
}

TEST(ParamNameIndex, ComparisonStopsAtTheKeysEnd) {
    // A key that is a strict beginning of a listed name, in a buffer that
    // ends right after its NUL, must not be read past.
    const char *keys[] = {"rsa-exp", "tls1multi_", "ml-kem.", "algorithm-i"};
    for (const char *k : keys) {
        std::vector<char> exact(k, k + std::char_traits<char>::length(k) + 1);
        EXPECT_EQ(-1, VNR_PARAM_name_index(exact.data())) << k;
    }
}

}  // namespace

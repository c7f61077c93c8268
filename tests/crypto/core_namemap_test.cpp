// The name map: case-blind names, the 63-byte cut, lists of names with
// their conflicts, the number-to-name side and the legacy names of a type.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/namemap.h"

#include <string>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

class NamemapTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        map = vnr_namemap_new(nullptr);
        ASSERT_NE(nullptr, map);
    }
    void TearDown() override {
        vnr_namemap_free(map);
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    VNR_NAMEMAP *map = nullptr;
};

uint32_t last_reason() { return ERR_peek_newest_code() & 0x7FFFFF; }

TEST_F(NamemapTest, NamesOfOneAlgorithmShareANumberInAnyCase) {
    int n = vnr_namemap_add_names(map, 0, "SHA2-256:SHA-256:SHA256:2.16.840.1.101.3.4.2.1", ':');
    ASSERT_GT(n, 0);
    for (const char *name : {"sha2-256", "SHA2-256", "Sha-256", "sha256", "2.16.840.1.101.3.4.2.1"})
        EXPECT_EQ(n, vnr_namemap_name2num(map, name)) << name;
    EXPECT_EQ(0, vnr_namemap_name2num(map, "SHA2-384"));
    // Only letters fold: a space is no end of the name, '-' no carriage
    // return, a digit no control byte.
    for (const char *other : {"SHA256 ", "SHA256\t", "SHA2\r256", "SHA\x12\x15\x16", "sha2-256 "})
        EXPECT_EQ(0, vnr_namemap_name2num(map, other)) << other;
    EXPECT_EQ(n, vnr_namemap_name2num_n(map, "SHA256-and-more", 6));
    EXPECT_STREQ("SHA2-256", vnr_namemap_num2name(map, n, 0));
    EXPECT_STREQ("SHA256", vnr_namemap_num2name(map, n, 2));
    EXPECT_EQ(nullptr, vnr_namemap_num2name(map, n, 4));
    EXPECT_EQ(nullptr, vnr_namemap_num2name(map, 0, 0));
    EXPECT_EQ(nullptr, vnr_namemap_num2name(map, n + 1, 0));

    std::vector<std::string> seen;
    EXPECT_EQ(1, vnr_namemap_for_each_name(
                     map, n, [](const char *name, void *d) { static_cast<std::vector<std::string> *>(d)->push_back(name); },
                     &seen));
    EXPECT_EQ((std::vector<std::string>{"SHA2-256", "SHA-256", "SHA256", "2.16.840.1.101.3.4.2.1"}), seen);
    EXPECT_EQ(0, vnr_namemap_for_each_name(map, 99, [](const char *, void *) {}, nullptr));

    // A name and its first 63 characters are one name.
    std::string longname(70, 'x');
    int l = vnr_namemap_add_name(map, 0, longname.c_str());
    ASSERT_GT(l, n);
    EXPECT_EQ(l, vnr_namemap_name2num(map, longname.substr(0, 63).c_str()));
    EXPECT_EQ(0, vnr_namemap_name2num(map, longname.substr(0, 62).c_str()));
    EXPECT_EQ(l, map->last_number);
    EXPECT_EQ(0, vnr_namemap_add_name(map, 0, ""));
    EXPECT_EQ(0, vnr_namemap_add_name(map, 0, nullptr));
}

// Every length up to the cut, across the key's word boundaries: each prefix
// of one name is a name of its own, found in either case and by a length
// that cuts the longer text, and one changed last letter is another name.
TEST_F(NamemapTest, EveryPrefixOfANameIsANameOfItsOwn) {
    std::string text;
    for (int i = 0; i < 63; ++i) text += static_cast<char>('a' + (i * 7) % 26);
    std::vector<int> num(64, 0);
    for (size_t len = 1; len <= 63; ++len) {
        num[len] = vnr_namemap_add_name(map, 0, text.substr(0, len).c_str());
        ASSERT_GT(num[len], num[len - 1]) << len;
    }
    for (size_t len = 1; len <= 63; ++len) {
        std::string upper = text.substr(0, len);
        for (char &c : upper) c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(num[len], vnr_namemap_name2num(map, upper.c_str())) << len;
        EXPECT_EQ(num[len], vnr_namemap_name2num_n(map, text.c_str(), len)) << len;
        std::string other = text.substr(0, len);
        other.back() = other.back() == 'z' ? 'y' : 'z';
        EXPECT_EQ(0, vnr_namemap_name2num(map, other.c_str())) << len;
    }
}

TEST_F(NamemapTest, ListsJoinAnExistingNumberOrRefuseAConflict) {
    for (int i = 1; i <= 9; ++i) ASSERT_EQ(i, vnr_namemap_add_name(map, 0, ("n" + std::to_string(i)).c_str()));
    EXPECT_EQ(7, vnr_namemap_add_names(map, 0, "a1:n7:a2", ':'));
    EXPECT_EQ(7, vnr_namemap_name2num(map, "A1"));
    EXPECT_EQ(7, vnr_namemap_name2num(map, "a2"));

    EXPECT_EQ(0, vnr_namemap_add_names(map, 0, "n7:n9:fresh", ':'));
    EXPECT_EQ(uint32_t(CRYPTO_R_CONFLICTING_NAMES), last_reason());
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_STREQ("\"n9\" has an existing different identity 9 (from \"n7:n9:fresh\")", data);
    EXPECT_EQ(0, vnr_namemap_name2num(map, "fresh"));

    EXPECT_EQ(0, vnr_namemap_add_names(map, 0, "b1::b2", ':'));
    EXPECT_EQ(uint32_t(CRYPTO_R_BAD_ALGORITHM_NAME), last_reason());
    EXPECT_EQ(0, vnr_namemap_name2num(map, "b1"));

    int t = vnr_namemap_add_names(map, 0, "c1:c2:", ':');
    EXPECT_GT(t, 9);
    EXPECT_EQ(t, vnr_namemap_name2num(map, "c2"));

    // A name keeps its first number even when added under another.
    EXPECT_EQ(7, vnr_namemap_add_name(map, 3, "a1"));
    EXPECT_EQ(0, vnr_namemap_add_name(map, 500, "nowhere"));
    EXPECT_EQ(0, vnr_namemap_add_names(nullptr, 0, "x", ':'));
    EXPECT_EQ(uint32_t(ERR_R_PASSED_NULL_PARAMETER) & 0x7FFFFF, last_reason());
}

TEST_F(NamemapTest, LegacyNamesOfAKeyTypeChainToOneNumber) {
    int n = vnr_namemap_add_legacy_names(map, 0, 920, "DHX");
    ASSERT_GT(n, 0);
    EXPECT_EQ(n, vnr_namemap_name2num(map, "dhpublicnumber"));
    EXPECT_EQ(n, vnr_namemap_name2num(map, "X9.42 DH"));
    EXPECT_EQ(n, vnr_namemap_name2num(map, "DHX"));
    EXPECT_EQ(n, vnr_namemap_name2num(map, "1.2.840.10046.2.1"));
}

TEST_F(NamemapTest, StoredMapOfAContextAndConcurrentAdds) {
    VNR_NAMEMAP *stored = vnr_namemap_get(nullptr);
    ASSERT_NE(nullptr, stored);
    vnr_namemap_free(stored);  // a stored map is freed only by its context
    EXPECT_EQ(stored, vnr_namemap_get(nullptr));

    // Tasks adding the same names at once end with one number per name.
    vnr_area *area = opener->area();
    std::vector<std::thread> tasks;
    std::vector<int> got(4 * 50);
    for (int t = 0; t < 4; ++t)
        tasks.emplace_back([&, t] {
            vnr_area_guard g(area);
            for (int i = 0; i < 50; ++i)
                got[t * 50 + i] = vnr_namemap_add_names(map, 0, ("alg" + std::to_string(i) + ":alias" + std::to_string(i)).c_str(), ':');
        });
    for (auto &t : tasks) t.join();
    for (int i = 0; i < 50; ++i) {
        int n = vnr_namemap_name2num(map, ("ALG" + std::to_string(i)).c_str());
        EXPECT_GT(n, 0);
        EXPECT_EQ(n, vnr_namemap_name2num(map, ("Alias" + std::to_string(i)).c_str()));
        for (int t = 0; t < 4; ++t) EXPECT_EQ(n, got[t * 50 + i]);
    }
    EXPECT_EQ(50, map->last_number);
    // The change count moved once for each name the map took, not for a
    // task's add of a name another task had added.
    EXPECT_EQ(100u, vnr_namemap_changes(map));
}

}  // namespace

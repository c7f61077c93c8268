// The name table of the static records: names and aliases, names that only
// the name map knows, enumeration.

#include "evp_test_util.h"

#include <algorithm>
#include <tuple>

using namespace evptest;

namespace {

using NamesTest = EvpTest;

TEST_F(NamesTest, AliasesLeadToTheirRecords) {
    for (const char *name : {"des3", "DES3", "des-ede3-cbc", "DES-EDE3-CBC"})
        EXPECT_EQ(EVP_des_ede3_cbc(), EVP_get_cipherbyname(name)) << name;
    EXPECT_EQ(EVP_aes_256_cbc(), EVP_get_cipherbyname("aes256"));
    EXPECT_EQ(EVP_bf_cbc(), EVP_get_cipherbyname("blowfish"));
    EXPECT_EQ(EVP_id_aes128_wrap_pad(), EVP_get_cipherbyname("aes128-wrap-pad"));
    EXPECT_EQ(EVP_id_smime_alg_CMS3DESwrap(), EVP_get_cipherbyname("des3-wrap"));
    // Two aliases deep.
    EXPECT_EQ(EVP_sha1(), EVP_get_digestbyname("RSA-SHA1-2"));
    EXPECT_EQ(EVP_sha1(), EVP_get_digestbyname("ssl3-sha1"));
    EXPECT_EQ(EVP_ripemd160(), EVP_get_digestbyname("rmd160"));
    EXPECT_EQ(EVP_sha512_256(), EVP_get_digestbyname("sha512-256WithRSAEncryption"));
}

TEST_F(NamesTest, UnknownNamesGiveNullAndNoError) {
    EXPECT_EQ(nullptr, EVP_get_cipherbyname("no-such-cipher"));
    EXPECT_EQ(nullptr, EVP_get_digestbyname("no-such-digest"));
    EXPECT_EQ(nullptr, EVP_get_cipherbyname(nullptr));
    // Not registered: MD2, the null records, the ciphers without a record.
    EXPECT_EQ(nullptr, EVP_get_digestbyname("MD2"));
    EXPECT_EQ(nullptr, EVP_get_digestbyname("UNDEF"));
    EXPECT_EQ(nullptr, EVP_get_cipherbyname("UNDEF"));
    EXPECT_EQ(nullptr, EVP_get_cipherbyname("AES-128-CBC-HMAC-SHA1"));
    EXPECT_EQ(0, EVP_add_cipher(nullptr));
    // The queue is checked empty by the fixture.
}

TEST_F(NamesTest, NamesThatOnlyTheNameMapKnows) {
    // The dotted identifier is a name of the map, not of the table.
    EXPECT_EQ(EVP_aes_128_cbc(), EVP_get_cipherbyname("2.16.840.1.101.3.4.1.2"));
    // "SHA2-256" is known once the provider's table was read: the lookup
    // fetches it quietly and answers with the static record.
    EXPECT_EQ(EVP_sha256(), EVP_get_digestbyname("SHA2-256"));
    EXPECT_EQ(EVP_sha256(), EVP_get_digestbyname_ex(nullptr, "SHA-256"));
    // A name the provider lists for an algorithm without a record.
    EXPECT_EQ(nullptr, EVP_get_cipherbyname("TOY16"));
}

using Entry = std::tuple<const void *, std::string, std::string>;

TEST_F(NamesTest, EnumerationReportsAliasesWithTheirTargets) {
    std::vector<Entry> ciphers;
    EVP_CIPHER_do_all_sorted(
        [](const EVP_CIPHER *c, const char *from, const char *to, void *arg) {
            static_cast<std::vector<Entry> *>(arg)->emplace_back(c, from, to ? to : "");
        },
        &ciphers);
    EXPECT_TRUE(std::is_sorted(ciphers.begin(), ciphers.end(), [](const Entry &a, const Entry &b) {
        return std::get<1>(a) < std::get<1>(b);
    }));
    EXPECT_NE(ciphers.end(), std::find(ciphers.begin(), ciphers.end(), Entry(nullptr, "des3", "DES-EDE3-CBC")));
    // One entry for the short and the long name: the spelling added last.
    size_t aes = 0;
    for (const Entry &e : ciphers)
        if (std::get<0>(e) == EVP_aes_128_cbc()) {
            aes++;
            EXPECT_EQ("aes-128-cbc", std::get<1>(e));
        }
    EXPECT_EQ(1u, aes);
    std::vector<Entry> unsorted;
    EVP_CIPHER_do_all(
        [](const EVP_CIPHER *c, const char *from, const char *to, void *arg) {
            static_cast<std::vector<Entry> *>(arg)->emplace_back(c, from, to ? to : "");
        },
        &unsorted);
    std::sort(unsorted.begin(), unsorted.end(),
              [](const Entry &a, const Entry &b) { return std::get<1>(a) < std::get<1>(b); });
    EXPECT_EQ(ciphers, unsorted);

    std::vector<Entry> digests;
    EVP_MD_do_all_sorted(
        [](const EVP_MD *md, const char *from, const char *to, void *arg) {
            static_cast<std::vector<Entry> *>(arg)->emplace_back(md, from, to ? to : "");
        },
        &digests);
    EXPECT_NE(digests.end(), std::find(digests.begin(), digests.end(), Entry(nullptr, "RSA-SHA1-2", "RSA-SHA1")));
    EXPECT_NE(digests.end(), std::find(digests.begin(), digests.end(), Entry(EVP_sha256(), "sha256", "")));
}

}  // namespace

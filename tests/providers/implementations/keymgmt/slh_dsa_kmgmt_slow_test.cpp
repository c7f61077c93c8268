// Generation on the SLH-DSA "s" sets through the key managers (their top
// XMSS trees make generation slow under emulation): a given seed gives the
// same key twice, the key of @noble/post-quantum where the peer exists,
// a key that passes the pairwise check and survives a round trip.
#include "pq_sig_kmgmt_test_util.h"


namespace {

using namespace pqkm;

using SlhDsaKmgmtSlowTest = KmgmtTest;

TEST_F(SlhDsaKmgmtSlowTest, SeededGenerationOnTheSmallSets) {
    seed_cases cases;
    std::vector<pkey_ptr> keys;
    for (const slh_set &s : kSlhSets) {
        if (fast(s)) continue;
        SCOPED_TRACE(s.name);
        cases.emplace_back(s.name, random_bytes(3 * s.n));
        pkey_ptr a = generate(libctx(), s.name, {{"seed", cases.back().second}});
        pkey_ptr b = generate(libctx(), s.name, {{"seed", cases.back().second}});
        ASSERT_TRUE(a && b);
        EXPECT_EQ(1, EVP_PKEY_eq(a.get(), b.get()));
        EXPECT_EQ(get_octets(a.get(), "priv"), get_octets(b.get(), "priv"));
        pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), a.get(), nullptr));
        EXPECT_EQ(1, EVP_PKEY_pairwise_check(ctx.get()));
        pkey_ptr back = round_trip(libctx(), s.name, a.get(), 0x03);
        ASSERT_TRUE(back);
        EXPECT_EQ(1, EVP_PKEY_eq(a.get(), back.get()));
        keys.push_back(std::move(a));
    }
    if (std::string why = noble_missing(); !why.empty()) GTEST_SKIP() << "the comparison with noble: " << why;
    size_t next = 0;
    expect_noble_keys(cases, [&](const std::string &, const bytes &) {
        std::vector<pkey_ptr> one;
        one.push_back(std::move(keys[next++]));
        return one;
    });
}

}  // namespace

// X448 (RFC 7748): the section 5.2 and 6.2 vectors and Wycheproof's x448
// verdicts on every row of kC448Rows, the iterated ladder, the small-order
// peer values and their non-canonical forms, the conditioning of the
// scalar, and the comb-based public key against the ladder on u = 5.
//
// Wycheproof x448_test.json: every verdict is followed.  Its "acceptable"
// cases (public keys of small order and non-canonical u-coordinates) are
// decided by this implementation's rule: a peer value is read with all 448
// bits and reduced modulo p; a result of zero fails.  So a small-order peer
// gives failure with 56 zero bytes, and a non-canonical u gives the result
// of its reduction.
#include "test_helpers.h"
#include "vectors.h"

#include "internal/curve448.h"

#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

// The row compiled in through vnr_x448, another through its ladder.
bytes x448(const bytes &k, const bytes &u, int *ok = nullptr, const c448_fns *row = vnr_c448_row()) {
    bytes out(56, 0xaa);
    int r = row == vnr_c448_row() ? vnr_x448(out.data(), k.data(), u.data())
                                  : static_cast<int>(row->x448_ladder(out.data(), u.data(), k.data()) & 1);
    if (ok) *ok = r;
    return out;
}

bytes u_of(uint32_t v) {
    bytes b(56, 0);
    b[0] = static_cast<uint8_t>(v);
    return b;
}

class X448Test : public vnrtest::QueueCheckedTest {};

TEST_F(X448Test, Rfc7748Section52) {
    struct Case {
        const char *k, *u, *out;
    };
    const Case cases[] = {
        {"3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eba368f54b29259a4f1c600ad3",
         "06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429db94ada18aa7a7fb4ef8a086",
         "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b0779d98223961111e21766282f73dd96b6f"},
        {"203d494428b8399352665ddca42f9de8fef600908e0d461cb021f8c538345dd77c3e4806e25f46d3315c44e0a5b4371282dd2c8d5be3095f",
         "0fbcc2f993cd56d3305b0b7d9e55d4c1a8fb5dbb52f8e9a1e9b6201b165d015894e56c4d3570bee52fe205e28a78b91cdfbde71ce8d157db",
         "884a02576239ff7a2f2f63b2db6a9ff37047ac13568e1e30fe63c4a7ad1b3ee3a5700df34321d62077e63633c575c1c954514e99da7c179d"},
    };
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        for (const Case &c : cases) {
            int ok = 0;
            EXPECT_EQ(c.out, to_hex(x448(from_hex(c.k), from_hex(c.u), &ok, &impl.fns)));
            EXPECT_EQ(1, ok);
        }
    }
}

// k = u = 5; repeatedly (k, u) = (X448(k, u), k).
std::string iterate(int n) {
    bytes k = u_of(5), u = u_of(5);
    for (int i = 0; i < n; i++) {
        bytes r = x448(k, u);
        u = k;
        k = r;
    }
    return to_hex(k);
}

TEST_F(X448Test, Rfc7748Section52Iterations) {
    EXPECT_EQ("3f482c8a9f19b01e6c46ee9711d9dc14fd4bf67af30765c2ae2b846a4d23a8cd0db897086239492caf350b51f833868b9bc2b3bca9cf4113",
              iterate(1));
    EXPECT_EQ("aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf10d087202db88286e2b79fceea3ec353ef54faa26e219f38",
              iterate(1000));
}

// A million ladders: minutes, so only when asked for
// (--gtest_also_run_disabled_tests).
TEST_F(X448Test, DISABLED_Rfc7748Section52MillionIterations) {
    EXPECT_EQ("077f453681caca3693198420bbe515cae0002472519b3e67661a7e89cab94695c8f4bcd66e61b9b9c946da8d524de3d69bd9d9d66b997e37",
              iterate(1000000));
}

TEST_F(X448Test, Rfc7748Section62) {
    const bytes a = from_hex(
        "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    const bytes b = from_hex(
        "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d");
    const std::string apub =
        "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0";
    const std::string bpub =
        "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609";
    const std::string shared =
        "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d";
    bytes pa(56), pb(56);
    vnr_x448_public_from_private(pa.data(), a.data());
    vnr_x448_public_from_private(pb.data(), b.data());
    EXPECT_EQ(apub, to_hex(pa));
    EXPECT_EQ(bpub, to_hex(pb));
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        vnr_c448_x448_derive_public(pa.data(), a.data(), &impl.fns);
        vnr_c448_x448_derive_public(pb.data(), b.data(), &impl.fns);
        EXPECT_EQ(apub, to_hex(pa));
        EXPECT_EQ(bpub, to_hex(pb));
        EXPECT_EQ(apub, to_hex(x448(a, u_of(5), nullptr, &impl.fns)));
        EXPECT_EQ(shared, to_hex(x448(a, pb, nullptr, &impl.fns)));
        EXPECT_EQ(shared, to_hex(x448(b, pa, nullptr, &impl.fns)));
    }
}

TEST_F(X448Test, WycheproofVerdicts) {
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        vnrtest::vectors::run_wycheproof(
            "wycheproof/x448_test.json", {.algorithm = "XDH"}, [&](const vnrtest::vectors::wycheproof_case &c) {
                const bytes pub = c.bytes("public"), priv = c.bytes("private"), shared = c.bytes("shared");
                ASSERT_EQ("curve448", c.group()["curve"].get<std::string>());
                if (pub.size() != 56 || priv.size() != 56) {
                    // A public key of another length is the key record's to refuse.
                    EXPECT_NE(vnrtest::vectors::expected::valid, c.result());
                    return;
                }
                int ok = 0;
                bytes got = x448(priv, pub, &ok, &impl.fns);
                if (c.result() == vnrtest::vectors::expected::valid) {
                    EXPECT_EQ(1, ok);
                    EXPECT_EQ(to_hex(shared), to_hex(got));
                } else if (c.has_flag("ZeroSharedSecret")) {
                    EXPECT_EQ(0, ok);
                    EXPECT_EQ(bytes(56, 0), got);
                } else {
                    // Acceptable (non-canonical u and the like): the reduced value.
                    EXPECT_EQ(to_hex(shared), to_hex(got));
                }
            },
            {0});  // the rows need no capability bit: each is called through the table
    }
}

TEST_F(X448Test, SmallOrderPeersGiveZeroAndFailure) {
    bytes p = u_of(0), pm1, pp1;
    // p = 2^448 - 2^224 - 1.
    bytes pb(56, 0xff);
    pb[28] = 0xfe;
    pm1 = pb;
    pm1[0] = 0xfe;
    pp1 = bytes(56, 0);
    for (int i = 28; i < 56; i++) pp1[i] = 0xff;
    const bytes k = from_hex(
        "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    for (const bytes &u : {u_of(0), u_of(1), pm1, pb, pp1}) {
        SCOPED_TRACE(to_hex(u));
        int ok = 1;
        EXPECT_EQ(bytes(56, 0), x448(k, u, &ok));
        EXPECT_EQ(0, ok);
    }
}

TEST_F(X448Test, ConditionedBitsAndCombAgreeWithLadder) {
    std::mt19937 rng(7748);
    for (int i = 0; i < 20; i++) {
        bytes k = vnrtest::random_bytes(rng, 56), u = vnrtest::random_bytes(rng, 56);
        bytes k2 = k;
        k2[0] ^= 0x03;
        k2[55] ^= 0x80;
        EXPECT_EQ(x448(k, u), x448(k2, u));
        bytes pub(56);
        vnr_x448_public_from_private(pub.data(), k.data());
        EXPECT_EQ(to_hex(x448(k, u_of(5))), to_hex(pub));
        vnr_x448_public_from_private(pub.data(), k2.data());
        EXPECT_EQ(to_hex(x448(k, u_of(5))), to_hex(pub));
    }
}

}  // namespace

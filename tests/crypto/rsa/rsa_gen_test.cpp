// Key generation: the SP 800-56B and multi-prime paths, their refusals, the
// length and order of what they make, the progress callbacks (native and
// 68k, and a callback that stops the run), the older entry and X9.31.

#include "m68k_code.h"
#include "rsa_keys_test_util.h"

#include "dravik/rsa_keys.h"
#include "internal/callback.h"
#include "internal/rsa_keys.h"

using namespace rsakeys;

namespace {

using RsaGenTest = vnrtest::UnitTest;

// The top four bits of n.
BN_ULONG top_nibble(const BIGNUM *n) {
    Bn t(BN_new());
    BN_rshift(t.get(), n, BN_num_bits(n) - 4);
    return BN_get_word(t.get());
}

void expect_well_formed(const RSA *rsa, int bits, int primes) {
    const BIGNUM *n = RSA_get0_n(rsa), *p = RSA_get0_p(rsa), *q = RSA_get0_q(rsa);
    EXPECT_EQ(bits, BN_num_bits(n));
    EXPECT_GT(BN_cmp(p, q), 0) << "p > q";
    EXPECT_EQ(primes - 2, RSA_get_multi_prime_extra_count(rsa));
    EXPECT_EQ(1, RSA_check_key(rsa));
    EXPECT_TRUE(BN_get_flags(RSA_get0_d(rsa), BN_FLG_CONSTTIME));
    EXPECT_TRUE(BN_get_flags(p, BN_FLG_CONSTTIME));
    EXPECT_TRUE(BN_get_flags(RSA_get0_iqmp(rsa), BN_FLG_CONSTTIME));
}

TEST_F(RsaGenTest, TwoThousandFortyEightBitsTakeTheSp800_56bPathAndPassBothChecks) {
    Rsa rsa(RSA_new());
    Bn e = word(RSA_F4);
    ASSERT_EQ(1, RSA_generate_key_ex(rsa.get(), 2048, e.get(), nullptr));
    expect_well_formed(rsa.get(), 2048, 2);
    EXPECT_EQ(0, BN_cmp(RSA_get0_e(rsa.get()), e.get()));
    EXPECT_EQ(1, vnr_rsa_sp800_56b_check_keypair(rsa.get(), e.get(), 112, 2048));
    EXPECT_EQ(1, vnr_rsa_sp800_56b_check_public(rsa.get()));
    EXPECT_EQ(1, vnr_rsa_sp800_56b_check_private(rsa.get()));
    EXPECT_EQ(1, vnr_rsa_validate_pairwise(rsa.get()));
    EXPECT_TRUE(take_reasons().empty());
}

// An odd length on the SP 800-56B path: p one bit longer than q, and n of
// exactly that length (each prime above sqrt(2) times 2^(its length - 1)),
// by both entries.
TEST_F(RsaGenTest, AnOddLengthOnTheSp800_56bPathIsExact) {
    Bn e = word(RSA_F4);
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "RSA_generate_multi_prime_key" : "RSA_generate_key_ex");
        Rsa rsa(RSA_new());
        ASSERT_EQ(1, multi ? RSA_generate_multi_prime_key(rsa.get(), 2049, 2, e.get(), nullptr)
                           : RSA_generate_key_ex(rsa.get(), 2049, e.get(), nullptr));
        expect_well_formed(rsa.get(), 2049, 2);
        EXPECT_EQ(1025, BN_num_bits(RSA_get0_p(rsa.get())));
        EXPECT_EQ(1024, BN_num_bits(RSA_get0_q(rsa.get())));
        EXPECT_EQ(1, vnr_rsa_validate_pairwise(rsa.get()));
    }
    EXPECT_TRUE(take_reasons().empty());
}

// The multi-prime algorithm: exactly the requested length with a leading
// nibble of 9 to 15, p > q, the prime count asked for.
TEST_F(RsaGenTest, MultiPrimeKeysHaveExactLengthAndLeadingNibble) {
    struct {
        int bits, primes;
        BN_ULONG e;
    } cases[] = {{512, 2, RSA_F4}, {513, 2, 3}, {1024, 2, RSA_F4}, {1024, 3, RSA_F4}, {1025, 3, 17},
                 {2048, 2, 3}, {2048, 3, RSA_F4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.primes << " primes, e " << c.e);
        Rsa rsa = generate(c.bits, c.primes, c.e);
        ASSERT_TRUE(rsa);
        expect_well_formed(rsa.get(), c.bits, c.primes);
        const BN_ULONG top = top_nibble(RSA_get0_n(rsa.get()));
        EXPECT_GE(top, 9u);
        EXPECT_LE(top, 15u);
        // The version is 1 exactly for more than two primes (the second
        // INTEGER of the DER: 30 82 LL LL 02 01 vv).
        const auto bytes = der<RSA>(rsa.get(), i2d_RSAPrivateKey);
        ASSERT_GT(bytes.size(), 7u);
        EXPECT_EQ(c.primes > 2 ? 1 : 0, bytes[bytes[1] == 0x82 ? 6 : 5]);
    }
    EXPECT_TRUE(take_reasons().empty());
}

TEST_F(RsaGenTest, RefusalsNameTheirReason) {
    Bn f4 = word(RSA_F4), even = word(65536), one = word(1);
    struct {
        const char *what;
        int bits, primes;
        BIGNUM *e;
        int reason;
    } cases[] = {
        {"511 bits", 511, 2, f4.get(), RSA_R_KEY_SIZE_TOO_SMALL},
        {"even e", 1024, 2, even.get(), RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"e = 1", 1024, 2, one.get(), RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"null e on the multi-prime path", 1024, 2, nullptr, RSA_R_BAD_E_VALUE},
        {"3 primes at 1023 bits (cap 2)", 1023, 3, f4.get(), RSA_R_KEY_PRIME_NUM_INVALID},
        {"1 prime", 1024, 1, f4.get(), RSA_R_KEY_PRIME_NUM_INVALID},
        {"4 primes at 2048 bits (cap 3)", 2048, 4, f4.get(), RSA_R_KEY_PRIME_NUM_INVALID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rsa rsa(RSA_new());
        EXPECT_EQ(0, RSA_generate_multi_prime_key(rsa.get(), c.bits, c.primes, c.e, nullptr));
        EXPECT_EQ(rsa_reasons({c.reason}), take_reasons());
    }
    // The SP 800-56B path called directly refuses a modulus below 2048 bits
    // (RSA_generate_multi_prime_key sends 2047 bits to the multi-prime
    // path).
    Rsa rsa(RSA_new());
    EXPECT_EQ(0, vnr_rsa_sp800_56b_generate_key(rsa.get(), 2047, f4.get(), nullptr));
    EXPECT_EQ(rsa_reasons({RSA_R_KEY_SIZE_TOO_SMALL}), take_reasons());
    EXPECT_EQ(0, vnr_rsa_sp800_56b_validate_strength(2048, 128));
    EXPECT_EQ(rsa_reasons({RSA_R_INVALID_STRENGTH}), take_reasons());
    EXPECT_EQ(1, vnr_rsa_sp800_56b_validate_strength(3072, 128));
    EXPECT_EQ(1, vnr_rsa_sp800_56b_validate_strength(2048, -1));
}

// A record that held a three-prime key and is given a two-prime one keeps
// no further prime of the old key (on both paths).
TEST_F(RsaGenTest, ATwoPrimeKeyReplacesEveryPrimeOfAnEarlierKey) {
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        Rsa rsa = generate(2048, 3);
        ASSERT_TRUE(rsa);
        ASSERT_EQ(1, RSA_get_multi_prime_extra_count(rsa.get()));
        Bn e = word(RSA_F4);
        ASSERT_EQ(1, RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr));
        expect_well_formed(rsa.get(), bits, 2);
        const auto bytes = der<RSA>(rsa.get(), i2d_RSAPrivateKey);
        ASSERT_GT(bytes.size(), 7u);
        EXPECT_EQ(0, bytes[6]) << "version 0";
    }
}

TEST_F(RsaGenTest, PairwiseTestCatchesAWrongD) {
    Rsa rsa = generate(1024);
    ASSERT_TRUE(rsa);
    BN_CTX *ctx = BN_CTX_new();
    EXPECT_EQ(1, vnr_rsa_sp800_56b_pairwise_test(rsa.get(), ctx));
    BIGNUM *d = BN_dup(RSA_get0_d(rsa.get()));
    BN_add_word(d, 2);
    ASSERT_EQ(1, RSA_set0_key(rsa.get(), nullptr, nullptr, d));
    EXPECT_EQ(0, vnr_rsa_sp800_56b_pairwise_test(rsa.get(), ctx));
    EXPECT_EQ(rsa_reasons({RSA_R_PAIRWISE_TEST_FAILURE}), take_reasons());
    BN_CTX_free(ctx);
}

struct Progress {
    int kind2 = 0, kind3 = 0, last_kind3 = -1;
    bool stop_on_kind2 = false;
};

int native_progress(int a, int b, BN_GENCB *cb) {
    auto *p = static_cast<Progress *>(BN_GENCB_get_arg(cb));
    if (a == 2) {
        p->kind2++;
        if (p->stop_on_kind2) return 0;
    }
    if (a == 3) {
        p->kind3++;
        p->last_kind3 = b;
    }
    return 1;
}

TEST_F(RsaGenTest, ProgressReportsEachAcceptedPrimeAndAZeroStopsTheRun) {
    BN_GENCB *cb = BN_GENCB_new();
    Progress seen;
    BN_GENCB_set(cb, native_progress, &seen);
    Rsa rsa = generate(1024, 3, RSA_F4, cb);
    ASSERT_TRUE(rsa);
    EXPECT_GE(seen.kind3, 3);
    EXPECT_EQ(2, seen.last_kind3);

    // e = 3 rejects about half the primes (3 divides p - 1), so kind 2
    // comes soon; the run that sees it fails.
    bool stopped = false;
    for (int attempt = 0; attempt < 20 && !stopped; attempt++) {
        Progress stop;
        stop.stop_on_kind2 = true;
        BN_GENCB_set(cb, native_progress, &stop);
        Rsa r(RSA_new());
        Bn three = word(3);
        const int ok = RSA_generate_key_ex(r.get(), 512, three.get(), cb);
        if (stop.kind2 == 0) {
            EXPECT_EQ(1, ok);
            continue;
        }
        EXPECT_EQ(0, ok);
        EXPECT_EQ(rsa_reasons({ERR_R_BN_LIB}), take_reasons());
        stopped = true;
    }
    EXPECT_TRUE(stopped) << "no run rejected a prime";
    BN_GENCB_free(cb);
}

void old_progress(int, int, void *arg) { ++*static_cast<int *>(arg); }

TEST_F(RsaGenTest, OlderEntryMakesAKeyWithTheWordExponent) {
    int calls = 0;
    Rsa rsa(RSA_generate_key(1024, 65537, old_progress, &calls));
    ASSERT_TRUE(rsa);
    EXPECT_TRUE(BN_is_word(RSA_get0_e(rsa.get()), 65537));
    EXPECT_GT(calls, 0);
    EXPECT_EQ(1, RSA_check_key(rsa.get()));
    EXPECT_FALSE(RSA_generate_key(1024, 4, nullptr, nullptr));
    EXPECT_EQ(rsa_reasons({RSA_R_PUB_EXPONENT_OUT_OF_RANGE}), take_reasons());
}

TEST_F(RsaGenTest, X931DerivationStopsAtTheMissingPrimeAndGenerationMakesAValidKey) {
    BN_CTX *ctx = BN_CTX_new();
    Bn Xp(BN_new()), Xq(BN_new()), Xp1(BN_new()), Xp2(BN_new()), e = word(RSA_F4);
    ASSERT_EQ(1, BN_X931_generate_Xpq(Xp.get(), Xq.get(), 1024, ctx));
    ASSERT_EQ(1, BN_rand(Xp1.get(), 101, 0, 0));
    ASSERT_EQ(1, BN_rand(Xp2.get(), 101, 0, 0));
    Rsa part(RSA_new());
    EXPECT_EQ(2, RSA_X931_derive_ex(part.get(), nullptr, nullptr, nullptr, nullptr, Xp1.get(), Xp2.get(), Xp.get(),
                                    nullptr, nullptr, nullptr, e.get(), nullptr));
    EXPECT_NE(nullptr, RSA_get0_p(part.get()));
    EXPECT_EQ(nullptr, RSA_get0_q(part.get()));
    EXPECT_EQ(0, BN_cmp(e.get(), RSA_get0_e(part.get())));

    Rsa rsa(RSA_new());
    ASSERT_EQ(1, RSA_X931_generate_key_ex(rsa.get(), 1024, e.get(), nullptr));
    EXPECT_EQ(1024, RSA_bits(rsa.get()));
    EXPECT_EQ(1, RSA_check_key(rsa.get()));
    BN_CTX_free(ctx);
}

// ---- a 68k progress callback, run by the emulation ------------------------

using vnrtest::assemble_68k;
using vnrtest::be32_68k;


// A new-style callback in 68k code: counts its calls at `seen`, stores the
// last (kind, value) after the count and returns `result`.
uint8 *progress_68k(uint8 *seen, uint16 result) {
    const uint32 at = uint32(reinterpret_cast<uintptr_t>(seen));
    return assemble_68k({0x41F9, uint16(at >> 16), uint16(at),  // LEA seen,A0
                     0x5298,                                // ADDQ.L #1,(A0)+
                     0x20EF, 0x0004,                        // MOVE.L 4(SP),(A0)+   kind
                     0x20AF, 0x0008,                        // MOVE.L 8(SP),(A0)    value
                     uint16(0x7000 | result),               // MOVEQ #result,D0
                     0x4E75});                              // RTS
}

TEST_F(RsaGenTest, A68kProgressCallbackRunsUnderTheEmulation) {
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(12));
    for (int i = 0; i < 12; i++) seen[i] = 0;
    uint8 *code = progress_68k(seen, 1);
    auto fn = reinterpret_cast<int (*)(int, int, BN_GENCB *)>(code);
    ASSERT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(fn)));
    BN_GENCB *cb = BN_GENCB_new();
    BN_GENCB_set(cb, fn, nullptr);
    Rsa rsa = generate(512, 2, RSA_F4, cb);
    ASSERT_TRUE(rsa);
    EXPECT_GT(be32_68k(seen), 2u);
    // The last report is the acceptance of the second prime.
    EXPECT_EQ(3u, be32_68k(seen + 4));
    EXPECT_EQ(1u, be32_68k(seen + 8));

    // The same code answering 0 stops the generation at its first report.
    uint8 *stop = progress_68k(seen, 0);
    for (int i = 0; i < 12; i++) seen[i] = 0;
    BN_GENCB_set(cb, reinterpret_cast<int (*)(int, int, BN_GENCB *)>(stop), nullptr);
    EXPECT_FALSE(generate(512, 2, RSA_F4, cb));
    EXPECT_EQ(1u, be32_68k(seen));
    ERR_clear_queue();
    BN_GENCB_free(cb);
    sim_68k_free(stop);
    sim_68k_free(code);
    sim_68k_free(seen);
}

}  // namespace

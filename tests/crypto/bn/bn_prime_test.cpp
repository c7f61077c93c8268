// Random numbers and private nonces, primality tests and prime generation,
// the RSA prime derivations (their fast paths and refusals) and blinding.

#include "bn_test_util.h"

#include "dravik/crypto_threads.h"
#include "internal/area.h"
#include "unit_fixture.h"

#include <thread>

using namespace bntest;

namespace {

using BnPrimeTest = BnTest;

struct Events {
    std::vector<std::pair<int, int>> seen;
    int stop_at = -1;
};
int record(int a, int b, BN_GENCB *cb) {
    auto *e = static_cast<Events *>(BN_GENCB_get_arg(cb));
    e->seen.push_back({a, b});
    return a != e->stop_at;
}
struct Gencb {
    Events events;
    BN_GENCB *cb = BN_GENCB_new();
    Gencb() { BN_GENCB_set(cb, record, &events); }
    ~Gencb() { BN_GENCB_free(cb); }
    bool saw(int a, int b) const {
        for (auto &e : events.seen)
            if (e.first == a && e.second == b) return true;
        return false;
    }
};

// ---- random numbers ---------------------------------------------------------

TEST_F(BnPrimeTest, RandomLengthsAndConstraints) {
    Bn r = bn();
    ASSERT_TRUE(BN_rand(r.get(), 0, -1, 0));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_FALSE(BN_rand(r.get(), 0, 0, 0));
    expect_error(BN_R_BITS_TOO_SMALL);
    EXPECT_FALSE(BN_rand(r.get(), 0, -1, 1));
    expect_error(BN_R_BITS_TOO_SMALL);
    EXPECT_FALSE(BN_priv_rand(r.get(), -1, -1, 0));
    expect_error(BN_R_BITS_TOO_SMALL);
    ASSERT_TRUE(BN_rand(r.get(), 1, 0, 0));
    EXPECT_TRUE(BN_is_one(r.get()));
    EXPECT_FALSE(BN_rand(r.get(), 1, 1, 0));
    expect_error(BN_R_BITS_TOO_SMALL);
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(BN_rand(r.get(), 9, 1, 0));
        EXPECT_EQ(9, BN_num_bits(r.get()));
        EXPECT_TRUE(BN_is_bit_set(r.get(), 7));
        ASSERT_TRUE(BN_priv_rand_ex(r.get(), 70, 0, 1, 0, ctx.get()));
        EXPECT_EQ(70, BN_num_bits(r.get()));
        EXPECT_TRUE(BN_is_odd(r.get()));
        ASSERT_TRUE(BN_testing_rand(r.get(), 100, 1, 1));
        EXPECT_EQ(100, BN_num_bits(r.get()));
        EXPECT_TRUE(BN_is_bit_set(r.get(), 98));
        EXPECT_TRUE(BN_is_odd(r.get()));
        ASSERT_TRUE(BN_pseudo_rand(r.get(), 33, -1, 0));
        EXPECT_LE(BN_num_bits(r.get()), 33);
    }
}

TEST_F(BnPrimeTest, RandomRanges) {
    Bn r = bn();
    ASSERT_TRUE(BN_rand_range(r.get(), BN_value_one()));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_FALSE(BN_rand_range(r.get(), bn("0").get()));
    expect_error(BN_R_INVALID_RANGE);
    EXPECT_FALSE(BN_priv_rand_range(r.get(), bn("-5").get()));
    expect_error(BN_R_INVALID_RANGE);
    EXPECT_FALSE(BN_rand_range(nullptr, bn("5").get()));
    expect_error(ERR_R_PASSED_NULL_PARAMETER);
    // Both draws (a range of the form 100..0 and any other) cover the
    // range and stay inside it.
    for (const char *range : {"8", "5", "0x100000000000000000000000000000", "2"}) {
        Bn n = bn(range);
        std::vector<int> hits(8, 0);
        for (int i = 0; i < 400; i++) {
            ASSERT_TRUE(i % 2 ? BN_rand_range_ex(r.get(), n.get(), 0, ctx.get()) : BN_priv_rand_range(r.get(), n.get()));
            EXPECT_LT(BN_cmp(r.get(), n.get()), 0);
            EXPECT_FALSE(BN_is_negative(r.get()));
            if (BN_get_word(r.get()) < 8) hits[BN_get_word(r.get())]++;
        }
        if (BN_get_word(n.get()) <= 8) {
            for (BN_ULONG v = 0; v < BN_get_word(n.get()); v++) EXPECT_GT(hits[v], 0) << range << " " << v;
        }
    }
    // The fixed-word-count private draw.
    Bn range = bn("0x1000000000000000000000000000000000000000000000001");
    for (int i = 0; i < 50; i++) {
        ASSERT_TRUE(vnr_bn_priv_rand_range_fixed_top(r.get(), range.get(), 0, ctx.get()));
        EXPECT_EQ(bn_get_top(range.get()), bn_get_top(r.get()));
        EXPECT_TRUE(BN_get_flags(r.get(), BN_FLG_CONSTTIME));
        EXPECT_LT(BN_ucmp(r.get(), range.get()), 0);
    }
}

// The draws go through the calls the random generators register at
// start-up: the first draw in an opener where nothing has started yet runs
// the start-up itself, and the draws work the same after it.
TEST(BnRandomSource, FirstDrawInAFreshOpenerStartsTheGenerators) {
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(nullptr, vnr_g().bn.rand_bytes);  // nothing started yet
    BIGNUM *r = BN_new();
    ASSERT_TRUE(r);
    EXPECT_TRUE(BN_rand(r, 128, 0, 0));
    EXPECT_EQ(128, BN_num_bits(r));
    EXPECT_NE(nullptr, vnr_g().bn.rand_bytes);
    EXPECT_NE(nullptr, vnr_g().bn.priv_rand_bytes);
    EXPECT_TRUE(BN_priv_rand(r, 64, 1, 1));
    EXPECT_EQ(64, BN_num_bits(r));
    EXPECT_TRUE(BN_is_odd(r));
    BN_free(r);
}

// The derived nonce needs SHA-512 from the digest front end; until a
// provider offers one it fails with "no suitable digest" (after the failed
// fetch's own entry).  A private key longer than 96 bytes is refused first.
TEST_F(BnPrimeTest, PrivateNonces) {
    Bn range = bn("0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"), out = bn();
    Bn too_long = bn(), max = bn();
    ASSERT_TRUE(BN_set_bit(too_long.get(), 96 * 8));
    ASSERT_TRUE(BN_set_bit(max.get(), 96 * 8 - 1));
    const unsigned char msg[] = "message";
    EXPECT_FALSE(BN_generate_dsa_nonce(out.get(), range.get(), too_long.get(), msg, sizeof(msg), ctx.get()));
    expect_error(BN_R_PRIVATE_KEY_TOO_LARGE);
    Bn first = bn();
    if (!BN_generate_dsa_nonce(first.get(), range.get(), max.get(), msg, sizeof(msg), ctx.get())) {
        EXPECT_EQ(vnr_err_pack(ERR_LIB_BN, BN_R_NO_SUITABLE_DIGEST), ERR_peek_newest_code());
        ERR_clear_queue();
        return;
    }
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(BN_generate_dsa_nonce(out.get(), range.get(), max.get(), msg, sizeof(msg), ctx.get()));
        EXPECT_LT(BN_cmp(out.get(), range.get()), 0);
        EXPECT_NE(0, BN_cmp(out.get(), first.get()));
    }
    Bn r521 = bn();
    BN_set_bit(r521.get(), 520);
    ASSERT_TRUE(vnr_bn_gen_dsa_nonce_fixed_top(out.get(), r521.get(), max.get(), msg, sizeof(msg), ctx.get()));
    EXPECT_EQ(bn_get_top(r521.get()), bn_get_top(out.get()));
}

// ---- primality -------------------------------------------------------------

TEST_F(BnPrimeTest, SmallNumbersAndTrialDivision) {
    struct {
        const char *n;
        int prime;
    } cases[] = {{"0", 0}, {"1", 0}, {"-7", 0}, {"2", 1}, {"3", 1}, {"4", 0}, {"5", 1}, {"311", 1}, {"313", 1},
                 {"561", 0}, {"17863", 1}, {"17861", 0}};
    for (auto &c : cases) EXPECT_EQ(c.prime, BN_check_prime(bn(c.n).get(), ctx.get(), nullptr)) << c.n;

    // 311 is found in the table; 313 passes trial division and goes on to
    // Miller-Rabin (event 1 with -1, then one event per round).
    Gencb found, tested;
    EXPECT_EQ(1, BN_check_prime(bn("311").get(), ctx.get(), found.cb));
    EXPECT_TRUE(found.events.seen.empty());
    EXPECT_EQ(1, BN_check_prime(bn("313").get(), ctx.get(), tested.cb));
    EXPECT_TRUE(tested.saw(1, -1));
    EXPECT_TRUE(tested.saw(1, 63));
    // A stop from the callback is an error.
    Gencb stop;
    stop.events.stop_at = 1;
    EXPECT_EQ(-1, BN_check_prime(bn("313").get(), ctx.get(), stop.cb));
    // The old-style forms and the fast test without trial division.
    EXPECT_EQ(1, BN_is_prime(bn("313").get(), 5, nullptr, ctx.get(), nullptr));
    EXPECT_EQ(0, BN_is_prime_fasttest(bn("561").get(), 5, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(1, BN_is_prime_fasttest_ex(bn("313").get(), 5, nullptr, 0, nullptr));
}

// The trial-division count by length: a factor at the last prime tried is
// found by division; one at the next prime is left to Miller-Rabin.
TEST_F(BnPrimeTest, TrialDivisionCountsByLength) {
    struct {
        int bits;
        const char *last, *next;
    } cases[] = {{600, "719", "727"}, {2048, "2657", "2659"}};
    for (auto &c : cases) {
        for (bool beyond : {false, true}) {
            // n = f q with q free of factors below 3,000.
            Bn f = bn(beyond ? c.next : c.last), n = bn(), q = bn();
            ASSERT_TRUE(BN_set_bit(q.get(), c.bits - BN_num_bits(f.get())));
            ASSERT_TRUE(BN_add_word(q.get(), 1));
            for (BN_ULONG d = 3; d < 3000; d += 2) {
                if (BN_mod_word(q.get(), d) == 0) {
                    ASSERT_TRUE(BN_add_word(q.get(), 2));
                    d = 1;
                }
            }
            ASSERT_TRUE(BN_mul(n.get(), f.get(), q.get(), ctx.get()));
            ASSERT_EQ(c.bits, BN_num_bits(n.get()));
            Gencb cb;
            EXPECT_EQ(0, BN_check_prime(n.get(), ctx.get(), cb.cb));
            EXPECT_EQ(beyond, cb.saw(1, -1)) << c.bits << " bits, factor " << (beyond ? c.next : c.last);
        }
    }
}

TEST_F(BnPrimeTest, MillerRabin) {
    int status = -1;
    EXPECT_EQ(0, vnr_bn_miller_rabin_is_prime(bn("3").get(), 5, ctx.get(), nullptr, 0, &status));
    EXPECT_EQ(0, vnr_bn_miller_rabin_is_prime(bn("10").get(), 5, ctx.get(), nullptr, 0, &status));
    ASSERT_TRUE(vnr_bn_miller_rabin_is_prime(bn("5").get(), 20, ctx.get(), nullptr, 0, &status));
    EXPECT_EQ(BN_PRIMETEST_PROBABLY_PRIME, status);
    ASSERT_TRUE(vnr_bn_miller_rabin_is_prime(bn("1000003").get(), 10, ctx.get(), nullptr, 1, &status));
    EXPECT_EQ(BN_PRIMETEST_PROBABLY_PRIME, status);
    ASSERT_TRUE(vnr_bn_miller_rabin_is_prime(bn("561").get(), 10, ctx.get(), nullptr, 0, &status));
    EXPECT_EQ(BN_PRIMETEST_COMPOSITE, status);
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(vnr_bn_miller_rabin_is_prime(bn("15").get(), 10, ctx.get(), nullptr, 1, &status));
        EXPECT_TRUE(status == BN_PRIMETEST_COMPOSITE_WITH_FACTOR || status == BN_PRIMETEST_COMPOSITE_NOT_POWER_OF_PRIME);
    }
    // A negative round count runs no round.
    ASSERT_TRUE(vnr_bn_miller_rabin_is_prime(bn("561").get(), -1, ctx.get(), nullptr, 0, &status));
    EXPECT_EQ(BN_PRIMETEST_PROBABLY_PRIME, status);
}

TEST_F(BnPrimeTest, PrimeGeneration) {
    Bn p = bn();
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 2, 0, nullptr, nullptr, nullptr, ctx.get()));
    EXPECT_TRUE(BN_is_word(p.get(), 3));
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 3, 1, nullptr, nullptr, nullptr, ctx.get()));
    EXPECT_TRUE(BN_is_word(p.get(), 7));
    for (int bits : {1, 4, 5}) {
        EXPECT_FALSE(BN_generate_prime_ex2(p.get(), bits, bits > 1, nullptr, nullptr, nullptr, ctx.get()));
        expect_error(BN_R_BITS_TOO_SMALL);
    }
    for (int bits : {6, 17, 64, 128}) {
        ASSERT_TRUE(BN_generate_prime_ex(p.get(), bits, 1, nullptr, nullptr, nullptr));
        EXPECT_EQ(bits, BN_num_bits(p.get()));
        EXPECT_EQ(3u, BN_mod_word(p.get(), 4));
        Bn q = bn();
        ASSERT_TRUE(BN_rshift1(q.get(), p.get()));
        EXPECT_EQ(1, BN_check_prime(q.get(), ctx.get(), nullptr)) << bits;
        EXPECT_EQ(1, BN_check_prime(p.get(), ctx.get(), nullptr)) << bits;
    }
    // A residue class: 11 mod 12, safe or not.
    Bn add = word(12), rem = word(11);
    for (int safe : {0, 1}) {
        ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 96, safe, add.get(), rem.get(), nullptr, ctx.get()));
        EXPECT_EQ(11u, BN_mod_word(p.get(), 12));
        EXPECT_EQ(1, BN_check_prime(p.get(), ctx.get(), nullptr));
    }
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 80, 0, add.get(), nullptr, nullptr, ctx.get()));
    EXPECT_EQ(1u, BN_mod_word(p.get(), 12));

    // Progress: candidates counted from 0; a stop at the first fails.
    Gencb cb;
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 64, 1, nullptr, nullptr, cb.cb, ctx.get()));
    EXPECT_TRUE(cb.saw(0, 0));
    EXPECT_EQ(2, cb.events.seen.back().first);
    Gencb stop;
    stop.events.stop_at = 0;
    EXPECT_FALSE(BN_generate_prime_ex2(p.get(), 64, 0, nullptr, nullptr, stop.cb, ctx.get()));
    EXPECT_EQ(1u, stop.events.seen.size());

    // The old form: a given number stays the caller's after a failure.
    Bn mine = bn();
    EXPECT_EQ(nullptr, BN_generate_prime(mine.get(), 4, 1, nullptr, nullptr, nullptr, nullptr));
    expect_error(BN_R_BITS_TOO_SMALL);
    Bn made(BN_generate_prime(nullptr, 40, 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(made);
    EXPECT_EQ(40, BN_num_bits(made.get()));
}

// Residue classes that hold no prime are refused before any candidate: 2
// mod 4 (all even), 3 mod 12 for a safe prime (rem taken as 3: all
// multiples of 3).  A class whose steps reach no prime (add far above the
// length, so every draw lands on 2^100 + 5, a multiple of 3) ends after a
// bounded number of draws.  A callback stops a search that would run on.
TEST_F(BnPrimeTest, PrimeGenerationInClassesWithoutPrimes) {
    struct Row {
        int bits, safe;
        const char *add, *rem;
        int reason;
    } rows[] = {
        {64, 0, "4", "2", BN_R_NO_PRIME_CANDIDATE},
        {64, 1, "4", "2", BN_R_NO_PRIME_CANDIDATE},
        {128, 0, "30", "25", BN_R_NO_PRIME_CANDIDATE},
        {64, 1, "12", nullptr, BN_R_NO_PRIME_CANDIDATE},
        {64, 0, "0x10000000000000000000000000", "5", BN_R_TOO_MANY_ITERATIONS},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.add) + " " + (r.rem ? r.rem : "-"));
        Bn p = bn(), add = bn(r.add);
        Bn rem = r.rem ? bn(r.rem) : nullptr;
        Gencb cb;
        // Stop after 100,000 candidates instead of at the first.
        struct Limit {
            static int at(int a, int b, BN_GENCB *g) {
                auto *e = static_cast<Events *>(BN_GENCB_get_arg(g));
                e->seen.push_back({a, b});
                return !(a == 0 && b >= 100000);
            }
        };
        BN_GENCB_set(cb.cb, Limit::at, &cb.events);
        EXPECT_FALSE(BN_generate_prime_ex2(p.get(), r.bits, r.safe, add.get(), rem.get(), cb.cb, ctx.get()));
        expect_error(r.reason);
        EXPECT_LT(cb.events.seen.size(), 100000u);
    }
}

TEST_F(BnPrimeTest, WellKnownPrimes) {
    struct {
        BIGNUM *(*get)(BIGNUM *);
        int bits;
    } primes[] = {{BN_get_rfc2409_prime_768, 768},   {BN_get_rfc2409_prime_1024, 1024}, {BN_get_rfc3526_prime_1536, 1536},
                  {BN_get_rfc3526_prime_2048, 2048}, {BN_get_rfc3526_prime_3072, 3072}, {BN_get_rfc3526_prime_4096, 4096},
                  {BN_get_rfc3526_prime_6144, 6144}, {BN_get_rfc3526_prime_8192, 8192}};
    for (auto &p : primes) {
        Bn made(p.get(nullptr)), given = bn();
        ASSERT_TRUE(made);
        ASSERT_EQ(given.get(), p.get(given.get()));
        EXPECT_TRUE(bn_eq(made.get(), given.get()));
        EXPECT_EQ(p.bits, BN_num_bits(made.get()));
        // 2^n - 2^(n-64) - 1 + 2^64 * k: the top and bottom 64 bits all ones.
        for (int i = 0; i < 64; i++) {
            EXPECT_TRUE(BN_is_bit_set(made.get(), i));
            EXPECT_TRUE(BN_is_bit_set(made.get(), p.bits - 1 - i));
        }
        EXPECT_FALSE(BN_get_flags(made.get(), BN_FLG_STATIC_DATA));
    }
    // A Fermat check of the shorter ones.
    for (auto &p : {primes[0], primes[1], primes[2]}) {
        Bn n(p.get(nullptr)), e = bn(), r = bn(), two = word(2);
        ASSERT_TRUE(BN_sub(e.get(), n.get(), BN_value_one()));
        ASSERT_TRUE(BN_mod_exp(r.get(), two.get(), e.get(), n.get(), ctx.get()));
        EXPECT_TRUE(BN_is_one(r.get())) << p.bits;
    }
    // The small-factor product: the odd primes from 3 to 751.
    Bn product = word(1);
    for (BN_ULONG q = 3; q <= 751; q += 2)
        if (BN_check_prime(word(q).get(), ctx.get(), nullptr)) {
            ASSERT_TRUE(BN_mul_word(product.get(), q));
        }
    EXPECT_TRUE(bn_eq(product.get(), vnr_bn_get0_small_factors()));
    EXPECT_EQ(1037, BN_num_bits(vnr_bn_get0_small_factors()));
}

// ---- RSA prime derivation --------------------------------------------------

TEST_F(BnPrimeTest, X931StartingValuesAndRefusals) {
    Bn xp = bn(), xq = bn();
    EXPECT_FALSE(BN_X931_generate_Xpq(xp.get(), xq.get(), 1000, ctx.get()));
    EXPECT_FALSE(BN_X931_generate_Xpq(xp.get(), xq.get(), 1100, ctx.get()));
    ASSERT_TRUE(BN_X931_generate_Xpq(xp.get(), xq.get(), 1024, ctx.get()));
    for (BIGNUM *x : {xp.get(), xq.get()}) {
        EXPECT_EQ(512, BN_num_bits(x));
        EXPECT_TRUE(BN_is_bit_set(x, 510));
    }
    Bn p = bn(), e = word(65536);
    EXPECT_FALSE(BN_X931_derive_prime_ex(p.get(), nullptr, nullptr, xp.get(), xp.get(), xq.get(), e.get(), ctx.get(), nullptr));
}

// X9.31 at a small length: p - 1 has p1, p + 1 has p2, gcd(p - 1, e) = 1.
TEST_F(BnPrimeTest, X931DerivedPrime) {
    Bn p = bn(), p1 = bn(), p2 = bn(), xp1 = bn(), xp2 = bn(), xp = bn(), e = word(65537);
    ASSERT_TRUE(BN_rand(xp.get(), 256, 1, 0));
    Gencb cb;
    ASSERT_TRUE(BN_X931_generate_prime_ex(p.get(), p1.get(), p2.get(), xp1.get(), xp2.get(), xp.get(), e.get(), ctx.get(), cb.cb));
    EXPECT_EQ(101, BN_num_bits(xp1.get()));
    EXPECT_EQ(1, BN_check_prime(p.get(), ctx.get(), nullptr));
    EXPECT_EQ(1, BN_check_prime(p1.get(), ctx.get(), nullptr));
    Bn t = bn(), r = bn();
    ASSERT_TRUE(BN_sub(t.get(), p.get(), BN_value_one()));
    ASSERT_TRUE(BN_nnmod(r.get(), t.get(), p1.get(), ctx.get()));
    EXPECT_TRUE(BN_is_zero(r.get()));
    ASSERT_TRUE(BN_gcd(r.get(), t.get(), e.get(), ctx.get()));
    EXPECT_TRUE(BN_is_one(r.get()));
    ASSERT_TRUE(BN_add(t.get(), p.get(), BN_value_one()));
    ASSERT_TRUE(BN_nnmod(r.get(), t.get(), p2.get(), ctx.get()));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_TRUE(cb.saw(3, 0));
}

// The FIPS 186-4 derivation's refusals: lengths below 2,048 bits (without an
// error entry), an even auxiliary starting value (which would never reach a
// prime: refused rather than searched for ever), and a fixed X whose first
// candidate is too long.
TEST_F(BnPrimeTest, Fips186DerivationRefusals) {
    Bn p = bn(), x = bn(), e = word(65537);
    EXPECT_FALSE(vnr_bn_rsa_fips186_4_gen_prob_primes(p.get(), x.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 1024,
                                                      e.get(), ctx.get(), nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    Bn even = bn();
    ASSERT_TRUE(BN_set_bit(even.get(), 140));
    EXPECT_FALSE(vnr_bn_rsa_fips186_4_gen_prob_primes(p.get(), x.get(), nullptr, nullptr, nullptr, even.get(), nullptr, 2048,
                                                      e.get(), ctx.get(), nullptr));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
    Bn odd(BN_dup(even.get()));
    ASSERT_TRUE(BN_add_word(odd.get(), 1));
    EXPECT_FALSE(vnr_bn_rsa_fips186_4_gen_prob_primes(p.get(), x.get(), nullptr, nullptr, nullptr, odd.get(), even.get(), 2048,
                                                      e.get(), ctx.get(), nullptr));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);

    Bn xin = bn(), r1 = bn("1000003"), r2 = bn("1000033");
    ASSERT_TRUE(BN_set_bit(xin.get(), 1024));
    ASSERT_TRUE(BN_sub_word(xin.get(), 1));  // 2^1024 - 1: any step makes it too long
    EXPECT_FALSE(vnr_bn_rsa_fips186_4_derive_prime(p.get(), x.get(), xin.get(), r1.get(), r2.get(), 2048, e.get(),
                                                   ctx.get(), nullptr));
}

// ---- blinding ---------------------------------------------------------------

struct Rsa {
    Bn n = bn(), e = word(65537), d = bn();
    explicit Rsa(BN_CTX *ctx) {
        Bn p = bn(), q = bn(), phi = bn(), t = bn();
        EXPECT_TRUE(BN_generate_prime_ex2(p.get(), 128, 0, nullptr, nullptr, nullptr, ctx));
        EXPECT_TRUE(BN_generate_prime_ex2(q.get(), 128, 0, nullptr, nullptr, nullptr, ctx));
        EXPECT_TRUE(BN_mul(n.get(), p.get(), q.get(), ctx));
        EXPECT_TRUE(BN_sub_word(p.get(), 1) && BN_sub_word(q.get(), 1));
        EXPECT_TRUE(BN_mul(phi.get(), p.get(), q.get(), ctx));
        EXPECT_TRUE(BN_mod_inverse(d.get(), e.get(), phi.get(), ctx));
    }
};

TEST_F(BnPrimeTest, BlindingAroundAPrivateOperation) {
    Rsa key(ctx.get());
    for (bool with_mont : {false, true}) {
        Mont mont(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), key.n.get(), ctx.get()));
        BN_BLINDING *b = BN_BLINDING_create_param(nullptr, key.e.get(), key.n.get(), ctx.get(),
                                                  with_mont ? BN_mod_exp_mont : nullptr, with_mont ? mont.get() : nullptr);
        ASSERT_TRUE(b);
        for (int round = 0; round < 3; round++) {
            Bn x = bn(), want = bn(), factor = bn();
            ASSERT_TRUE(BN_rand_range(x.get(), key.n.get()));
            ASSERT_TRUE(BN_mod_exp(want.get(), x.get(), key.d.get(), key.n.get(), ctx.get()));
            ASSERT_TRUE(BN_BLINDING_convert_ex(x.get(), factor.get(), b, ctx.get()));
            ASSERT_TRUE(BN_mod_exp(x.get(), x.get(), key.d.get(), key.n.get(), ctx.get()));
            ASSERT_TRUE(BN_BLINDING_invert_ex(x.get(), factor.get(), b, ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), x.get())) << (with_mont ? "Montgomery" : "plain");
        }
        BN_BLINDING_free(b);
        // The Montgomery context stays the caller's.
        Bn t = bn();
        ASSERT_TRUE(BN_to_montgomery(t.get(), BN_value_one(), mont.get(), ctx.get()));
    }
}

// The pair is used fresh first, squared on each later use and recreated
// when the counter reaches 32; with the no-update flag it stays.
TEST_F(BnPrimeTest, BlindingRefreshAndRecreation) {
    Rsa key(ctx.get());
    BN_BLINDING *b = BN_BLINDING_create_param(nullptr, key.e.get(), key.n.get(), ctx.get(), nullptr, nullptr);
    ASSERT_TRUE(b);
    Bn prev = bn(), cur = bn(), x = word(5), sq = bn();
    ASSERT_TRUE(BN_BLINDING_convert_ex(x.get(), prev.get(), b, ctx.get()));
    for (int use = 2; use <= 33; use++) {
        ASSERT_TRUE(BN_BLINDING_convert_ex(x.get(), cur.get(), b, ctx.get()));
        ASSERT_TRUE(BN_mod_mul(sq.get(), prev.get(), prev.get(), key.n.get(), ctx.get()));
        if (use < 33)
            EXPECT_TRUE(bn_eq(sq.get(), cur.get())) << "use " << use;
        else
            EXPECT_NE(0, BN_cmp(sq.get(), cur.get())) << "the 33rd use recreates the pair";
        ASSERT_TRUE(BN_copy(prev.get(), cur.get()));
    }
    BN_BLINDING_set_flags(b, BN_BLINDING_NO_UPDATE);
    EXPECT_EQ(static_cast<unsigned long>(BN_BLINDING_NO_UPDATE), BN_BLINDING_get_flags(b));
    ASSERT_TRUE(BN_BLINDING_convert_ex(x.get(), prev.get(), b, ctx.get()));
    ASSERT_TRUE(BN_BLINDING_convert_ex(x.get(), cur.get(), b, ctx.get()));
    EXPECT_TRUE(bn_eq(prev.get(), cur.get()));
    BN_BLINDING_free(b);
    BN_BLINDING_free(nullptr);
}

TEST_F(BnPrimeTest, BlindingRecordsAndOwners) {
    Bn m = bn("1000003"), x = word(5);
    BN_BLINDING *b = BN_BLINDING_new(nullptr, nullptr, m.get());
    ASSERT_TRUE(b);
    EXPECT_FALSE(BN_BLINDING_convert(x.get(), b, ctx.get()));
    expect_error(BN_R_NOT_INITIALIZED);
    EXPECT_FALSE(BN_BLINDING_update(b, ctx.get()));
    expect_error(BN_R_NOT_INITIALIZED);
    EXPECT_FALSE(BN_BLINDING_invert(x.get(), b, ctx.get()));
    expect_error(BN_R_NOT_INITIALIZED);
    // A record without an exponent cannot make a pair.
    EXPECT_EQ(nullptr, BN_BLINDING_create_param(b, nullptr, nullptr, ctx.get(), nullptr, nullptr));
    EXPECT_TRUE(BN_BLINDING_is_current_thread(b));
    EXPECT_EQ(1, BN_BLINDING_lock(b));
    EXPECT_EQ(1, BN_BLINDING_unlock(b));
    vnr_area *area = opener->area();
    int other_is_owner = -1, after_set = -1;
    std::thread([&] {
        vnr_area_guard g(area);
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        other_is_owner = BN_BLINDING_is_current_thread(b);
        BN_BLINDING_set_current_thread(b);
        after_set = BN_BLINDING_is_current_thread(b);
        UnregisterTaskTagList(nullptr);
    }).join();
    EXPECT_EQ(0, other_is_owner);
    EXPECT_NE(0, after_set);
    EXPECT_FALSE(BN_BLINDING_is_current_thread(b));
    BN_BLINDING_free(b);

    // Modulo 1 no A is invertible: 33 draws, then "too many iterations".
    EXPECT_EQ(nullptr, BN_BLINDING_create_param(nullptr, word(3).get(), word(1).get(), ctx.get(), nullptr, nullptr));
    expect_error(BN_R_TOO_MANY_ITERATIONS);
}

}  // namespace

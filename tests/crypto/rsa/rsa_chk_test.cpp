// The classic pair check (one reason per defect, exactly those) and the
// SP 800-56B checks (stopping at the first defect).

#include "rsa_keys_test_util.h"

#include "dravik/rsa_keys.h"
#include "internal/rsa.h"
#include "internal/rsa_keys.h"

#include <functional>

using namespace rsakeys;

namespace {

// Generates sound RSA keys, damages copies of them one way at a time, and compares both the
// check's return value and the error reasons it queued, in order. The fixture supplies a scratch
// BN_CTX for the sub-checks that take one. Keys are copied part by part so that one generated key
// can serve several cases. The comparisons depend on take_reasons leaving the queue empty, since a
// leftover reason would show up in the next expectation.
class RsaChkTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ctx = BN_CTX_new();
    }
    void TearDown() override {
        // Released before the base teardown, the reverse of the order in SetUp.
        BN_CTX_free(ctx);
        vnrtest::UnitTest::TearDown();
    }
    BN_CTX *ctx = nullptr;
};

// The caller owns the result; here it is handed to a set0 setter or stored in a key record.
BIGNUM *dup(const BIGNUM *b) { return BN_dup(b); }

// A copy of a key's parts (the further primes included).
Rsa copy_key(const RSA *from) {
    // The set0 setters take ownership of what they are given. Passing the source's own numbers
    // would have both keys free them, so each part is duplicated first.
    Rsa to(RSA_new());
    RSA_set0_key(to.get(), dup(RSA_get0_n(from)), dup(RSA_get0_e(from)), dup(RSA_get0_d(from)));
    RSA_set0_factors(to.get(), dup(RSA_get0_p(from)), dup(RSA_get0_q(from)));
    RSA_set0_crt_params(to.get(), dup(RSA_get0_dmp1(from)), dup(RSA_get0_dmq1(from)), dup(RSA_get0_iqmp(from)));
    const int extra = RSA_get_multi_prime_extra_count(from);
    if (extra > 0) {
        // Room for three further primes, so extra must not exceed three. The three-prime key used
        // below has one.
        const BIGNUM *r[3], *d[3], *t[3];
        RSA_get0_multi_prime_factors(from, r);
        RSA_get0_multi_prime_crt_params(from, d, t);
        BIGNUM *pr[3], *pd[3], *pt[3];
        for (int i = 0; i < extra; i++) pr[i] = dup(r[i]), pd[i] = dup(d[i]), pt[i] = dup(t[i]);
        RSA_set0_multi_prime_params(to.get(), pr, pd, pt, extra);
    }
    return to;
}

TEST_F(RsaChkTest, ClassicCheckQueuesExactlyTheReasonsOfEachDefect) {
    Rsa base = generate(1024);
    Rsa three = generate(1024, 3);
    ASSERT_TRUE(base && three);
    // A result of -2 is a marker rather than a return value: the loop then builds a key without d,
    // ignores the defect callback and expects 0. The reasons are listed in the order the check
    // queues them.
    struct Case {
        const char *what;
        const RSA *from;
        std::function<void(RSA *)> defect;
        int result;
        std::vector<int> reasons;
    };
    const Case cases[] = {
        {"a sound two-prime key", base.get(), [](RSA *) {}, 1, {}},
        {"a sound three-prime key", three.get(), [](RSA *) {}, 1, {}},
        // e = 1 with d = 1 and the CRT exponents to match: d * e = 1 mod
        // lambda holds, only e is wrong (1 is odd, so once).
        {"e = 1", base.get(),
         [](RSA *r) {
             // A null argument keeps the part already in the key, so n and iqmp stay valid here
             // and raise no further reason.
             RSA_set0_key(r, nullptr, word(1).release(), word(1).release());
             RSA_set0_crt_params(r, word(1).release(), word(1).release(), nullptr);
         },
         0,
         {RSA_R_BAD_E_VALUE}},
        // An even e has no inverse modulo the even lambda.
        {"e = 4", base.get(), [](RSA *r) { RSA_set0_key(r, nullptr, word(4).release(), nullptr); }, 0,
         {RSA_R_BAD_E_VALUE, RSA_R_D_E_NOT_CONGRUENT_TO_1}},
        {"a wrong iqmp", base.get(),
         [](RSA *r) {
             // q * (iqmp + 1) leaves 1 + q modulo p, which is not 1 because p does not divide q.
             BIGNUM *iqmp = BN_dup(RSA_get0_iqmp(r));
             BN_add_word(iqmp, 1);
             RSA_set0_crt_params(r, nullptr, nullptr, iqmp);
         },
         0,
         {RSA_R_IQMP_NOT_INVERSE_OF_Q}},
        {"a wrong dmp1 and dmq1", base.get(),
         [](RSA *r) {
             // Both exponents are altered to show that the p side and the q side are reported
             // separately, p first.
             BIGNUM *a = BN_dup(RSA_get0_dmp1(r)), *b = BN_dup(RSA_get0_dmq1(r));
             BN_add_word(a, 2);
             BN_sub_word(b, 2);
             RSA_set0_crt_params(r, a, b, nullptr);
         },
         0,
         {RSA_R_DMP1_NOT_CONGRUENT_TO_D, RSA_R_DMQ1_NOT_CONGRUENT_TO_D}},
        {"a wrong further exponent and coefficient", three.get(),
         [](RSA *r) {
             // One-element arrays suffice because the key has exactly one further prime. The
             // getters expose the key's own numbers, so the edits below change it in place; as it
             // is a deep copy, the shared three-prime key stays sound for the next case.
             const BIGNUM *rr[1], *dd[1], *tt[1];
             RSA_get0_multi_prime_factors(r, rr);
             RSA_get0_multi_prime_crt_params(r, dd, tt);
             BN_add_word(const_cast<BIGNUM *>(dd[0]), 2);
             BN_add_word(const_cast<BIGNUM *>(tt[0]), 1);
         },
         0,
         {RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D, RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R}},
        {"n of the wrong product", three.get(),
         [](RSA *r) {
             // The congruence of d and e is taken modulo a value derived from the primes, not from
             // n, so changing n alone gives a single reason.
             BIGNUM *n = BN_dup(RSA_get0_n(r));
             BN_add_word(n, 2);
             RSA_set0_key(r, n, nullptr, nullptr);
         },
         0,
         {RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES}},
        {"d missing", base.get(), [](RSA *) {}, -2, {RSA_R_VALUE_MISSING}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rsa key;
        if (c.result == -2) {
            // Built by hand because copy_key would bring d along.
            key.reset(RSA_new());
            RSA_set0_key(key.get(), dup(RSA_get0_n(c.from)), dup(RSA_get0_e(c.from)), nullptr);
            RSA_set0_factors(key.get(), dup(RSA_get0_p(c.from)), dup(RSA_get0_q(c.from)));
        } else {
            key = copy_key(c.from);
            c.defect(key.get());
        }
        EXPECT_EQ(c.result == -2 ? 0 : c.result, RSA_check_key(key.get()));
        std::vector<std::pair<int, int>> want;
        for (int r : c.reasons) want.emplace_back(ERR_LIB_RSA, r);
        const auto got = take_reasons();
        EXPECT_EQ(want, got);
    }
}

TEST_F(RsaChkTest, CrtTestsAreSkippedWithoutTheCrtValuesAndVersionOneNeedsFurtherPrimes) {
    Rsa base = generate(1024);
    ASSERT_TRUE(base);
    // n, e, d, p and q are enough for a passing check; the three CRT values stay unset.
    Rsa bare(RSA_new());
    RSA_set0_key(bare.get(), dup(RSA_get0_n(base.get())), dup(RSA_get0_e(base.get())), dup(RSA_get0_d(base.get())));
    RSA_set0_factors(bare.get(), dup(RSA_get0_p(base.get())), dup(RSA_get0_q(base.get())));
    EXPECT_EQ(1, RSA_check_key(bare.get()));
    EXPECT_TRUE(take_reasons().empty());

    // A version-1 key without further primes (the DER reader refuses one:
    // its products cannot be computed, so the record is set directly).
    Rsa v1 = copy_key(base.get());
    v1->version = RSA_ASN1_VERSION_MULTI;
    // Drops anything queued while the key was being set up, so that the comparison sees the
    // check's reasons alone.
    ERR_clear_queue();
    EXPECT_EQ(0, RSA_check_key(v1.get()));
    EXPECT_EQ(rsa_reasons({RSA_R_INVALID_MULTI_PRIME_KEY}), take_reasons());
}

TEST_F(RsaChkTest, Sp800_56bPublicCheck) {
    Rsa key = generate(1024);
    ASSERT_TRUE(key);
    EXPECT_EQ(1, vnr_rsa_sp800_56b_check_public(key.get()));
    // Each callback edits private copies of n and e. The oversized modulus is 2^16384 + 1: bit
    // 16384 makes it 16385 bits long, and bit 0 keeps it odd so that size is the defect found.
    // Three times an odd n is likewise still odd, leaving the small factor as the fault.
    struct {
        const char *what;
        std::function<void(BIGNUM *n, BIGNUM *e)> make;
        int reason;
    } cases[] = {
        {"16385-bit modulus", [](BIGNUM *n, BIGNUM *) { BN_zero(n), BN_set_bit(n, 16384), BN_set_bit(n, 0); },
         RSA_R_MODULUS_TOO_LARGE},
        {"even modulus", [](BIGNUM *n, BIGNUM *) { BN_add_word(n, 1); }, RSA_R_INVALID_MODULUS},
        {"modulus divisible by 3", [](BIGNUM *n, BIGNUM *) { BN_mul_word(n, 3); }, RSA_R_INVALID_MODULUS},
        {"prime modulus", [](BIGNUM *n, BIGNUM *) { BN_generate_prime_ex(n, 1024, 0, nullptr, nullptr, nullptr); },
         RSA_R_INVALID_MODULUS},
        {"even e", [](BIGNUM *, BIGNUM *e) { BN_set_word(e, 65536); }, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"e = 1", [](BIGNUM *, BIGNUM *e) { BN_set_word(e, 1); }, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rsa pub(RSA_new());
        BIGNUM *n = dup(RSA_get0_n(key.get())), *e = dup(RSA_get0_e(key.get()));
        c.make(n, e);
        // The key owns n and e from here on, so the edits have to come first.
        RSA_set0_key(pub.get(), n, e, nullptr);
        EXPECT_EQ(0, vnr_rsa_sp800_56b_check_public(pub.get()));
        EXPECT_EQ(rsa_reasons({c.reason}), take_reasons());
    }
    // A key with no n or e fails without queueing a reason.
    Rsa empty(RSA_new());
    EXPECT_EQ(0, vnr_rsa_sp800_56b_check_public(empty.get()));
    EXPECT_TRUE(take_reasons().empty());
}

TEST_F(RsaChkTest, Sp800_56bPrivateKeypairAndSubChecks) {
    Rsa key = generate(2048);
    ASSERT_TRUE(key);
    const RSA *k = key.get();
    EXPECT_EQ(1, vnr_rsa_sp800_56b_check_private(k));
    // The null exponent and the strength of -1 place no demand on the key. The calls that follow
    // each spoil one argument: an exponent the key does not have, 128 bits of strength where a
    // 2048-bit modulus gives 112, and a length of 2046.
    EXPECT_EQ(1, vnr_rsa_sp800_56b_check_keypair(k, nullptr, -1, 2048));
    Bn three = word(3);
    EXPECT_EQ(0, vnr_rsa_sp800_56b_check_keypair(k, three.get(), -1, 2048));
    EXPECT_EQ(rsa_reasons({RSA_R_INVALID_REQUEST}), take_reasons());
    EXPECT_EQ(0, vnr_rsa_sp800_56b_check_keypair(k, nullptr, 128, 2048));
    EXPECT_EQ(rsa_reasons({RSA_R_INVALID_STRENGTH}), take_reasons());
    EXPECT_EQ(0, vnr_rsa_sp800_56b_check_keypair(k, nullptr, -1, 2046));
    EXPECT_EQ(rsa_reasons({RSA_R_INVALID_KEYPAIR}), take_reasons());

    // A wrong iqmp passes the classic prime tests but not the CRT check.
    Rsa bad = copy_key(k);
    BIGNUM *iqmp = BN_dup(RSA_get0_iqmp(k));
    BN_add_word(iqmp, 1);
    RSA_set0_crt_params(bad.get(), nullptr, nullptr, iqmp);
    // Queues nothing itself: the reasons are first read after the keypair check below, and a
    // single one is expected.
    EXPECT_EQ(0, vnr_rsa_check_crt_components(bad.get(), ctx));
    EXPECT_EQ(0, vnr_rsa_sp800_56b_check_keypair(bad.get(), nullptr, -1, 2048));
    EXPECT_EQ(rsa_reasons({RSA_R_INVALID_KEYPAIR}), take_reasons());

    // CRT values: all absent passes, some absent fails.
    Rsa partial(RSA_new());
    RSA_set0_key(partial.get(), dup(RSA_get0_n(k)), dup(RSA_get0_e(k)), dup(RSA_get0_d(k)));
    RSA_set0_factors(partial.get(), dup(RSA_get0_p(k)), dup(RSA_get0_q(k)));
    EXPECT_EQ(1, vnr_rsa_check_crt_components(partial.get(), ctx));
    // (the setter refuses a missing iqmp: the record is set directly)
    partial->dmp1 = dup(RSA_get0_dmp1(k));
    partial->dmq1 = dup(RSA_get0_dmq1(k));
    EXPECT_EQ(0, vnr_rsa_check_crt_components(partial.get(), ctx));

    // d outside [1, n).
    Rsa big_d(RSA_new());
    // d = n is the first value past the upper end of the range.
    RSA_set0_key(big_d.get(), dup(RSA_get0_n(k)), dup(RSA_get0_e(k)), dup(RSA_get0_n(k)));
    EXPECT_EQ(0, vnr_rsa_sp800_56b_check_private(big_d.get()));

    // |p - q| and the factor range.
    Bn diff(BN_new());
    // Equal primes differ by 0, while a 2048-bit modulus needs a difference above 2^(1024 - 100) =
    // 2^924. diff receives the working value.
    EXPECT_EQ(0, vnr_rsa_check_pminusq_diff(diff.get(), RSA_get0_p(k), RSA_get0_p(k), 2048));
    EXPECT_EQ(1, vnr_rsa_check_pminusq_diff(diff.get(), RSA_get0_p(k), RSA_get0_q(k), 2048));
    EXPECT_EQ(1, vnr_rsa_check_prime_factor_range(RSA_get0_q(k), 2048, ctx));
    Bn low(BN_new());
    // The number has the full 1024 bits, so a test of bit length alone would let it through; the
    // sqrt(2) bound is what rejects it.
    BN_set_bit(low.get(), 1023);
    BN_add_word(low.get(), 1);  // 2^1023 + 1 < sqrt(2) * 2^1023
    EXPECT_EQ(0, vnr_rsa_check_prime_factor_range(low.get(), 2048, ctx));
    // For 2050 bits a factor must have 1025 bits, and q has 1024.
    EXPECT_EQ(0, vnr_rsa_check_prime_factor_range(RSA_get0_q(k), 2050, ctx));
    // Covers every failure since the last take_reasons: the partial CRT values, the oversized d,
    // the equal primes and both range failures queue no reason.
    EXPECT_TRUE(take_reasons().empty());
}

}  // namespace

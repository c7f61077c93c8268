// The P-256, P-384 and P-521 order arithmetic rows (the inversion modulo n and
// ECDSA's s) against the generic path and against BN_mod_inverse and
// BN_mod_mul: every row this processor reaches makes its own group; the
// inputs are random and the edges 0, 1, 2, n-2, n-1, n, n+1, all-ones and
// alternating limbs (at least n, so reduced first), and operands the row
// leaves to the generic path (longer than n's words).  ECDSA's s is made
// through ECDSA_do_sign_ex with given kinv and r, results and errors
// compared with the generic group's.  The three fields' inversions by
// the same divsteps (Montgomery form) are checked against
// BN_mod_inverse on the edges near 0 and p and random elements.

#include "ecdsa_test_util.h"
#include "impl_rows.h"

#include "internal/mem.h"

#include <random>

#if defined(__x86_64__)
// From crypto/ec/ecp_x86_ord.h (not on the tests' include path).
void vnr_ec_x86_p256_field_inverse(uint64_t r[4], const uint64_t a[4]);
void vnr_ec_x86_p384_field_inverse(uint64_t r[6], const uint64_t a[6]);
void vnr_ec_x86_p521_field_inverse(uint64_t r[9], const uint64_t a[9]);
#endif

namespace {

using namespace ecdsatest;

constexpr int kNids[] = {415, 715, 716};  // P-256, P-384, P-521

class EcpX86OrdTest : public vnrtest::CapsUnitTest {
protected:
    void TearDown() override {
        ectest::free_masked_contexts();
        vnrtest::CapsUnitTest::TearDown();
    }
};

uint64_t generic_mask() { return vnr_ec_fast_rows()[0].needs | vnrtest::caps_off_setting(); }

// A key (and so a group) made while the mask is switched off, in a library
// context of the mask's own.
Key key_under(int nid, const BIGNUM *d, uint64_t mask) {
    const uint64_t before = vnr_cpu_caps_switch_off(mask);
    Key k = private_key(nid, d, new_masked_context());
    vnr_cpu_caps_switch_off(before);
    return k;
}

Bn bn_limbs(size_t words, BN_ULONG even, BN_ULONG odd) {
    Bn b(BN_new());
    for (size_t i = words; i-- > 0;) {
        BN_lshift(b.get(), b.get(), 64);
        BN_add_word(b.get(), i % 2 ? odd : even);
    }
    return b;
}

// The operands: the edges around 0 and n, all-ones and alternating limbs,
// random values below n and below 2^(64 words), and one longer than n.
std::vector<Bn> operands(const BIGNUM *n, std::mt19937_64 &rng) {
    const size_t words = static_cast<size_t>(BN_num_bits(n) + 63) / 64;
    std::vector<Bn> v = edges_near(n);
    v.push_back(bn_limbs(words, ~BN_ULONG{0}, ~BN_ULONG{0}));
    v.push_back(bn_limbs(words, ~BN_ULONG{0}, 0));
    v.push_back(bn_limbs(words, 0, ~BN_ULONG{0}));
    Ctx ctx(BN_CTX_new());
    for (int i = 0; i < 24; i++) {
        Bn b = bn_limbs(words, 0, 0);
        for (size_t j = 0; j < words; j++) {
            BN_lshift(b.get(), b.get(), 64);
            BN_add_word(b.get(), rng());
        }
        if (i % 2) BN_nnmod(b.get(), b.get(), n, ctx.get());
        v.push_back(std::move(b));
    }
    v.emplace_back(BN_dup(n));
    BN_lshift(v.back().get(), v.back().get(), 64);
    BN_add_word(v.back().get(), 3);
    return v;
}

TEST_F(EcpX86OrdTest, InverseAgainstGenericAndBnModInverse) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("ec", vnr_ec_fast_rows())) {
        for (int nid : kNids) {
            SCOPED_TRACE(std::string(row.name) + " nid " + std::to_string(nid));
            Bn one(BN_new());
            BN_set_word(one.get(), 1);
            Key kr = key_under(nid, one.get(), row.mask), kg = key_under(nid, one.get(), generic_mask());
            ASSERT_TRUE(kr && kg);
            const EC_GROUP *gr = EC_KEY_get0_group(kr.get()), *gg = EC_KEY_get0_group(kg.get());
            EXPECT_EQ(nullptr, gg->fast_ord);
            const vnr_ec_fast_fns &fns = vnr_ec_fast_rows()[row.index].fns;
            const vnr_ec_ord_fns &want_row = nid == 415 ? fns.p256_ord : nid == 715 ? fns.p384_ord : fns.p521_ord;
            EXPECT_EQ(want_row.inverse != nullptr ? &want_row : nullptr, gr->fast_ord);
            const BIGNUM *n = EC_GROUP_get0_order(gg);
            std::mt19937_64 rng(0x0D17 + static_cast<uint64_t>(nid));
            Ctx ctx(BN_CTX_new());
            for (const Bn &x : operands(n, rng)) {
                char *hex = BN_bn2hex(x.get());
                SCOPED_TRACE(hex);
                VNR_free(hex);
                Bn got(BN_new()), gen(BN_new()), want(BN_new()), xr(BN_new());
                ASSERT_EQ(1, vnr_ec_group_do_inverse_ord(gr, got.get(), x.get(), ctx.get()));
                ASSERT_EQ(1, vnr_ec_group_do_inverse_ord(gg, gen.get(), x.get(), ctx.get()));
                // The row takes every operand of n's words (the generic
                // path only the longer one).
                if (gr->fast_ord != nullptr) {
                    Bn direct(BN_new());
                    EXPECT_EQ(BN_num_bits(x.get()) <= BN_num_bits(n) ? 1 : -1,
                              gr->fast_ord->inverse(gr, direct.get(), x.get()));
                }
                EXPECT_EQ(bn_get_top(gen.get()), bn_get_top(got.get()));
                EXPECT_EQ(0, BN_cmp(gen.get(), got.get()));
                // Both at n's word count (fixed-top): to ordinary numbers.
                bn_correct_top(got.get());
                ASSERT_EQ(1, BN_nnmod(xr.get(), x.get(), n, ctx.get()));
                if (BN_is_zero(xr.get())) {
                    EXPECT_TRUE(BN_is_zero(got.get()));
                } else {
                    ASSERT_NE(nullptr, BN_mod_inverse(want.get(), xr.get(), n, ctx.get()));
                    EXPECT_EQ(0, BN_cmp(want.get(), got.get()));
                }
            }
        }
    }
}

struct SignOutcome {
    Bn s;
    int reason = 0;
};

SignOutcome sign_with(const bytes &dgst, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key) {
    Sig sig(ECDSA_do_sign_ex(dgst.data(), static_cast<int>(dgst.size()), kinv, r, key));
    SignOutcome o;
    if (sig) o.s.reset(BN_dup(ECDSA_SIG_get0_s(sig.get())));
    o.reason = take_errors().reason;
    return o;
}

TEST_F(EcpX86OrdTest, SignatureSAgainstGenericAndBnModMul) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("ec", vnr_ec_fast_rows())) {
        for (int nid : kNids) {
            SCOPED_TRACE(std::string(row.name) + " nid " + std::to_string(nid));
            std::mt19937_64 rng(0x51C0 + static_cast<uint64_t>(nid));
            Key probe(EC_KEY_new_by_curve_name(nid));
            const BIGNUM *n = EC_GROUP_get0_order(EC_KEY_get0_group(probe.get()));
            const size_t olen = static_cast<size_t>(BN_num_bytes(n));
            const std::vector<Bn> ops = operands(n, rng);
            Ctx ctx(BN_CTX_new());
            for (size_t i = 0; i + 2 < ops.size(); i++) {
                // d: a valid private key in [1, n); kinv, r and the digest
                // from the operands, walked at different strides.
                Bn d(BN_new());
                ASSERT_EQ(1, BN_nnmod(d.get(), ops[(3 * i + 5) % (ops.size() - 1)].get(), n, ctx.get()));
                if (BN_is_zero(d.get())) BN_set_word(d.get(), 1);
                const BIGNUM *kinv = ops[i].get(), *r = ops[(i + 7) % ops.size()].get();
                bytes dgst(olen);
                for (auto &b : dgst) b = static_cast<uint8_t>(rng());
                if (i % 5 == 0) std::fill(dgst.begin(), dgst.end(), 0xFF);
                if (i % 5 == 1) std::fill(dgst.begin(), dgst.end(), 0);
                if (i % 7 == 3) dgst.resize(olen + 16, 0x5A);  // longer than n: truncated
                SCOPED_TRACE(i);
                Key kr = key_under(nid, d.get(), row.mask), kg = key_under(nid, d.get(), generic_mask());
                ASSERT_TRUE(kr && kg);
                const SignOutcome got = sign_with(dgst, kinv, r, kr.get()), gen = sign_with(dgst, kinv, r, kg.get());
                EXPECT_EQ(gen.reason, got.reason);
                ASSERT_EQ(gen.s == nullptr, got.s == nullptr);
                if (!gen.s) continue;
                EXPECT_EQ(0, BN_cmp(gen.s.get(), got.s.get()));
                // s = kinv (m + r d) mod n with m the digest's leftmost
                // bits(n) bits.
                Bn m(BN_bin2bn(dgst.data(), static_cast<int>(std::min(dgst.size(), olen)), nullptr));
                const int mbits = 8 * static_cast<int>(std::min(dgst.size(), olen)), nbits = BN_num_bits(n);
                if (mbits > nbits) {
                    ASSERT_EQ(1, BN_rshift(m.get(), m.get(), mbits - nbits));
                }
                Bn want(BN_new());
                ASSERT_EQ(1, BN_mod_mul(want.get(), r, d.get(), n, ctx.get()));
                ASSERT_EQ(1, BN_mod_add(want.get(), want.get(), m.get(), n, ctx.get()));
                ASSERT_EQ(1, BN_mod_mul(want.get(), want.get(), kinv, n, ctx.get()));
                EXPECT_EQ(0, BN_cmp(want.get(), got.s.get()));
            }
        }
    }
}

#if defined(__x86_64__)
// a R and its inverse's form a^-1 R multiply to R^2 (mod p).
template <size_t N>
void check_field_inverse(void (*inv)(uint64_t *, const uint64_t *), const std::string &p_hex) {
    if ((vnr_cpu_features() & VNR_CAP_X86_BMI2) == 0) GTEST_SKIP() << "no bmi2";
    SCOPED_TRACE(p_hex);
    Bn p = bn_hex(p_hex), rr(BN_new()), prod(BN_new()), want(BN_new());
    Ctx ctx(BN_CTX_new());
    ASSERT_EQ(1, BN_set_word(rr.get(), 1));
    ASSERT_EQ(1, BN_lshift(rr.get(), rr.get(), static_cast<int>(128 * N)));
    ASSERT_EQ(1, BN_nnmod(want.get(), rr.get(), p.get(), ctx.get()));
    std::mt19937_64 rng(0xF1E1D + N);
    std::vector<Bn> elems;
    for (Bn &e : edges_near(p.get()))
        if (BN_cmp(e.get(), p.get()) < 0) elems.push_back(std::move(e));
    elems.push_back(bn_limbs(N, ~BN_ULONG{0}, 0));
    for (int i = 0; i < 32; i++) {
        Bn b = bn_limbs(N, 0, 0);
        for (size_t j = 0; j < N; j++) {
            BN_lshift(b.get(), b.get(), 64);
            BN_add_word(b.get(), rng());
        }
        BN_nnmod(b.get(), b.get(), p.get(), ctx.get());
        elems.push_back(std::move(b));
    }
    for (const Bn &e : elems) {
        uint64_t a[N] = {}, r[N] = {};
        ASSERT_EQ(static_cast<int>(N * 8), BN_bn2lebinpad(e.get(), reinterpret_cast<unsigned char *>(a), N * 8));
        inv(r, a);
        Bn got(BN_lebin2bn(reinterpret_cast<const unsigned char *>(r), N * 8, nullptr));
        EXPECT_LT(BN_cmp(got.get(), p.get()), 0);
        if (BN_is_zero(e.get())) {
            EXPECT_TRUE(BN_is_zero(got.get()));
            continue;
        }
        ASSERT_EQ(1, BN_mod_mul(prod.get(), got.get(), e.get(), p.get(), ctx.get()));
        EXPECT_EQ(0, BN_cmp(want.get(), prod.get()));
    }
}

TEST_F(EcpX86OrdTest, FieldInversionsInMontgomeryForm) {
    check_field_inverse<4>(vnr_ec_x86_p256_field_inverse,
                           "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    check_field_inverse<6>(vnr_ec_x86_p384_field_inverse,
                           "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF");
    check_field_inverse<9>(vnr_ec_x86_p521_field_inverse,
                           "01" + std::string(130, 'F'));
}
#endif

}  // namespace

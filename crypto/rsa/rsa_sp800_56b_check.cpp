// The key checks of NIST SP 800-56B revision 2: public key (section
// 6.4.2.1), private key, key pair (6.4.1.2.1), prime factors (6.4.1.2.1
// steps 5-7), CRT components (6.4.1.3.3) and the shared sub-checks that
// generation uses.  Each stops at its first defect and leaves at most one
// entry; the sub-checks leave none.
//
// Constant time: the checks of the primes, d and the CRT values compute
// with BN_FLG_CONSTTIME temporaries and wipe them; the result itself (valid
// or not) is public.

#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/bn.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

using BnCtx = vnr::handle<BN_CTX, BN_CTX_free>;

// Larger moduli are refused before the gcd and the primality test, which bounds the work a key can
// cause.
constexpr int kMaxPublicModulusBits = 16384;
constexpr int kMinFactorModulusBits = 512;
constexpr int kModulusRounds = 5;

}  // namespace

// An even e shares the factor 2 with p - 1 and so has no inverse, and e = 1 would leave the
// message unchanged. Null gives 0; no upper bound is tested.
int vnr_rsa_check_public_exponent(const BIGNUM *e) { return e && BN_is_odd(e) && !BN_is_one(e); }

// A strength of -1 skips the comparison; another value must equal the estimate for nbits exactly,
// so a stronger modulus is refused too.
int vnr_rsa_sp800_56b_validate_strength(int nbits, int strength) {
    const int s = static_cast<int>(vnr_ifc_ffc_compute_security_bits(nbits));
    if (strength != -1 && s != strength) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_STRENGTH, 0);
    return 1;
}

// Three results: 1 when |p - q| > 2^(nbits/2 - 100), 0 when the values are too close, -1 when the
// arithmetic fails. Callers must compare with 1 or test the sign, since -1 counts as true. diff is
// overwritten.
int vnr_rsa_check_pminusq_diff(BIGNUM *diff, const BIGNUM *p, const BIGNUM *q, int nbits) {
    const int bitlen = (nbits >> 1) - 100;
    if (!BN_sub(diff, p, q)) return -1;
    BN_set_negative(diff, 0);
    if (BN_is_zero(diff)) return 0;
    // Taking 1 off makes the bit count a strict comparison. For nbits = 2048 the bound is 2^924: a
    // difference of exactly 2^924 drops to 924 bits and fails, while 2^924 + 1 keeps 925 and
    // passes.
    if (!BN_sub_word(diff, 1)) return -1;
    return BN_num_bits(diff) > bitlen;
}

// Computes (p-1)(q-1) / gcd(p-1, q-1): for p = 11 and q = 17, 160 / 2 = 80. p1 and q1 are results
// as well: the parameter derivation goes on to use them as the moduli for dmp1 and dmq1.
int vnr_rsa_get_lcm(BN_CTX *ctx, const BIGNUM *p, const BIGNUM *q, BIGNUM *lcm, BIGNUM *gcd, BIGNUM *p1,
                    BIGNUM *q1, BIGNUM *p1q1) {
    return BN_sub(p1, p, BN_value_one()) && BN_sub(q1, q, BN_value_one()) && BN_mul(p1q1, p1, q1, ctx) &&
           BN_gcd(gcd, p1, q1, ctx) && BN_div(lcm, nullptr, p1q1, gcd, ctx);
}

int vnr_rsa_check_prime_factor_range(const BIGNUM *p, int nbits, BN_CTX *ctx) {
    const int shift = nbits >> 1;
    // p must have exactly nbits/2 bits and exceed sqrt(2) * 2^(nbits/2 - 1),
    // that is p^2 > 2^(nbits - 1) for the even nbits of a key pair.
    if (BN_num_bits(p) != shift) return 0;
    SecretFrame frame(ctx);
    BIGNUM *sq = frame.get(), *bound = frame.get();
    if (!bound) return 0;
    // Builds 2^(2 * shift - 1) to compare squares without a root. For nbits = 8 the bound is 128:
    // p = 11 fails with 121, p = 13 passes with 169. Two primes that pass give a product of
    // exactly nbits bits.
    BN_zero(bound);
    return BN_sqr(sq, p, ctx) && BN_set_bit(bound, 2 * shift - 1) && BN_cmp(sq, bound) > 0;
}

// e must be coprime to p - 1, or it has no inverse modulo the lcm and no d exists. The comparison
// with 1 also turns an error from the primality test into a refusal.
int vnr_rsa_check_prime_factor(BIGNUM *p, BIGNUM *e, int nbits, BN_CTX *ctx) {
    if (BN_check_prime(p, ctx, nullptr) != 1 || vnr_rsa_check_prime_factor_range(p, nbits, ctx) != 1) return 0;
    SecretFrame frame(ctx);
    BIGNUM *p1 = frame.get(), *gcd = frame.get();
    return gcd && BN_sub(p1, p, BN_value_one()) && BN_gcd(gcd, p1, e, ctx) && BN_is_one(gcd);
}

// Needs p, q, e and d set. d must have more than nbits/2 bits, lie below the lcm and satisfy e * d
// = 1 mod lcm. With p = 11, q = 17, e = 7, the lcm is 80 and d = 23 fits (161 = 2 * 80 + 1); d =
// 103 also inverts e but is refused as not reduced.
int vnr_rsa_check_private_exponent(const RSA *rsa, int nbits, BN_CTX *ctx) {
    if (BN_num_bits(rsa->d) <= (nbits >> 1)) return 0;
    SecretFrame frame(ctx);
    BIGNUM *r = frame.get(), *p1 = frame.get(), *q1 = frame.get(), *lcm = frame.get(), *p1q1 = frame.get(),
           *gcd = frame.get();
    if (!gcd) return 0;
    return vnr_rsa_get_lcm(ctx, rsa->p, rsa->q, lcm, gcd, p1, q1, p1q1) && BN_cmp(rsa->d, lcm) < 0 &&
           BN_mod_mul(r, rsa->e, rsa->d, lcm, ctx) && BN_is_one(r);
}

// The CRT values are optional as a set: none passes, one or two alone fail.
int vnr_rsa_check_crt_components(const RSA *rsa, BN_CTX *ctx) {
    const int present = (rsa->dmp1 != nullptr) + (rsa->dmq1 != nullptr) + (rsa->iqmp != nullptr);
    if (present == 0) return 1;
    if (present != 3) return 0;
    SecretFrame frame(ctx);
    BIGNUM *r = frame.get(), *p1 = frame.get(), *q1 = frame.get();
    if (!q1 || !BN_sub(p1, rsa->p, BN_value_one()) || !BN_sub(q1, rsa->q, BN_value_one())) return 0;
    // The ranges come first, so only reduced values pass: an iqmp stored as qInv + p is refused
    // here although the private operation can use it. For p = 11, q = 17, e = 7, d = 23 the values
    // are 3, 7 and 2: 21 mod 10, 49 mod 16 and 34 mod 11 are all 1.
    return BN_cmp(rsa->dmp1, BN_value_one()) > 0 && BN_cmp(rsa->dmp1, p1) < 0 &&
           BN_cmp(rsa->dmq1, BN_value_one()) > 0 && BN_cmp(rsa->dmq1, q1) < 0 &&
           BN_cmp(rsa->iqmp, BN_value_one()) > 0 && BN_cmp(rsa->iqmp, rsa->p) < 0 &&
           BN_mod_mul(r, rsa->dmp1, rsa->e, p1, ctx) && BN_is_one(r) &&
           BN_mod_mul(r, rsa->dmq1, rsa->e, q1, ctx) && BN_is_one(r) &&
           BN_mod_mul(r, rsa->iqmp, rsa->q, rsa->p, ctx) && BN_is_one(r);
}

int vnr_rsa_sp800_56b_check_public(const RSA *rsa) {
    if (!rsa || !rsa->n || !rsa->e) return 0;
    const int nbits = BN_num_bits(rsa->n);
    if (nbits > kMaxPublicModulusBits) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_MODULUS_TOO_LARGE, 0);
    if (!BN_is_odd(rsa->n)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_MODULUS, 0);
    if (!vnr_rsa_check_public_exponent(rsa->e)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE, 0);
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    if (!ctx) return 0;
    SecretFrame frame(ctx.get());
    BIGNUM *gcd = frame.get();
    if (!gcd) return 0;
    // No small factor: gcd(n, product of the small primes) = 1.
    if (!BN_gcd(gcd, rsa->n, vnr_bn_get0_small_factors(), ctx.get()) || !BN_is_one(gcd))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_MODULUS, 0);
    // n must be composite and not a prime power (section 6.4.2.1 step c).
    int status = 0;
    // The return value only says whether the test ran; the verdict on n is in status, so both are
    // examined. Below kMinFactorModulusBits a composite for which the test found a factor is
    // accepted too.
    const int ok = vnr_bn_miller_rabin_is_prime(rsa->n, kModulusRounds, ctx.get(), nullptr, 1, &status);
    if (ok != 1 || (status != BN_PRIMETEST_COMPOSITE_NOT_POWER_OF_PRIME &&
                    (nbits >= kMinFactorModulusBits || status != BN_PRIMETEST_COMPOSITE_WITH_FACTOR)))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_MODULUS, 0);
    return 1;
}

// A range test only, 1 <= d < n, with no error raised; whether d matches e is left to the key pair
// check.
int vnr_rsa_sp800_56b_check_private(const RSA *rsa) {
    if (!rsa || !rsa->d || !rsa->n) return 0;
    return BN_cmp(rsa->d, BN_value_one()) >= 0 && BN_cmp(rsa->d, rsa->n) < 0;
}

int vnr_rsa_sp800_56b_check_keypair(const RSA *rsa, const BIGNUM *efixed, int strength, int nbits) {
    if (!rsa || !rsa->p || !rsa->q || !rsa->e || !rsa->d || !rsa->n)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_REQUEST, 0);
    if (!vnr_rsa_sp800_56b_validate_strength(nbits, strength)) return 0;
    if (efixed && BN_cmp(efixed, rsa->e) != 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_REQUEST, 0);
    if (!vnr_rsa_check_public_exponent(rsa->e)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE, 0);
    // The sub-checks take nbits >> 1 as the length of each prime, so an odd nbits cannot describe
    // a pair here.
    if (nbits != BN_num_bits(rsa->n) || nbits <= 0 || (nbits & 1))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_KEYPAIR, 0);
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    if (!ctx) return 0;
    SecretFrame frame(ctx.get());
    BIGNUM *r = frame.get();
    if (!r || !BN_mul(r, rsa->p, rsa->q, ctx.get()) || BN_cmp(r, rsa->n) != 0)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_REQUEST, 0);
    // Each result is compared with 1 because the difference check can return -1. r no longer needs
    // the product and serves as its scratch. The sub-checks raise nothing themselves, so the
    // single entry below stands for whichever failed.
    const bool ok = vnr_rsa_check_prime_factor(rsa->p, rsa->e, nbits, ctx.get()) == 1 &&
                    vnr_rsa_check_prime_factor(rsa->q, rsa->e, nbits, ctx.get()) == 1 &&
                    vnr_rsa_check_pminusq_diff(r, rsa->p, rsa->q, nbits) == 1 &&
                    vnr_rsa_check_private_exponent(rsa, nbits, ctx.get()) == 1 &&
                    vnr_rsa_check_crt_components(rsa, ctx.get()) == 1;
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_KEYPAIR, 0);
    return 1;
}

int vnr_rsa_validate_public(const RSA *rsa) { return vnr_rsa_sp800_56b_check_public(rsa); }

int vnr_rsa_validate_private(const RSA *rsa) { return vnr_rsa_sp800_56b_check_private(rsa); }


// The RSA key record and the default method's raw operations: accessors and
// their edge cases, the strength table and the multi-prime cap, the public
// checks, CRT (two primes of equal and unequal lengths, three primes, a
// coefficient stored above its prime, a method's own bn_mod_exp) with the
// check of the CRT result and of every private result with the public key
// (keys imported with e = 1 or d = 0), blinding switched off and on,
// the empty slots of an application's method, 68k method slots, the
// opener's own default method and the reason texts.  Eight tasks sharing
// one key's blinding records: rsa_core_tasks_test.

#include "m68k_code.h"
#include "test_helpers.h"
#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/rsa.h"
#include "platform/sim.h"
#include "rsa_core_util.h"
#include "rsa_ct_marks.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace rsatest;

uint32_t take_reason() {
    uint32_t code = ERR_take_oldest_code();
    return code ? static_cast<uint32_t>(vnr_err_code_reason(code)) : 0;
}

class RsaCoreTest : public vnrtest::QueueCheckedTest {};

TEST_F(RsaCoreTest, NewKeyTakesTheDefaultMethodAndItsFlags) {
    RSA *r = RSA_new();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(RSA_PKCS1_default_method(), RSA_get_method(r));
    // 0x400 is the method's alone; the method's init adds the two caches.
    EXPECT_EQ(RSA_FLAG_CACHE_PUBLIC | RSA_FLAG_CACHE_PRIVATE, RSA_test_flags(r, ~0));
    EXPECT_EQ(RSA_FLAG_FIPS_METHOD, RSA_flags(r));
    EXPECT_EQ(0, RSA_flags(nullptr));
    EXPECT_EQ(0, RSA_get_version(r));
    EXPECT_EQ(nullptr, RSA_get0_engine(r));
    EXPECT_EQ(1, RSA_up_ref(r));
    RSA_free(r);
    RSA_free(r);
    RSA_free(nullptr);
}

TEST_F(RsaCoreTest, NullMethodIsRefusedAndTheKeyKeepsItsOwn) {
    RSA *r = RSA_new();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, RSA_set_method(r, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER & 0xFFF), take_reason() & 0xFFF);
    EXPECT_EQ(RSA_PKCS1_default_method(), RSA_get_method(r));
    RSA_free(r);
}

TEST_F(RsaCoreTest, SettersKeepWhatANullArgumentLeaves) {
    RSA *r = RSA_new();
    ASSERT_NE(nullptr, r);
    BIGNUM *e = BN_new();
    ASSERT_EQ(1, BN_set_word(e, 3));
    EXPECT_EQ(0, RSA_set0_key(r, nullptr, e, nullptr)) << "a fresh key has no n";
    BIGNUM *n = hex_bn(rsatest::kRsa2048.n);
    ASSERT_EQ(1, RSA_set0_key(r, n, e, nullptr));
    BIGNUM *e2 = hex_bn(rsatest::kRsa2048.e);
    ASSERT_EQ(1, RSA_set0_key(r, nullptr, e2, nullptr));
    EXPECT_EQ(n, RSA_get0_n(r));
    EXPECT_EQ(e2, RSA_get0_e(r));
    EXPECT_EQ(nullptr, RSA_get0_d(r));

    EXPECT_EQ(0, RSA_set0_factors(r, nullptr, nullptr));
    EXPECT_EQ(0, RSA_set0_crt_params(r, nullptr, nullptr, nullptr));
    BIGNUM *p = hex_bn(rsatest::kRsa2048.p), *q = hex_bn(rsatest::kRsa2048.q);
    ASSERT_EQ(1, RSA_set0_factors(r, p, q));
    EXPECT_NE(0, BN_get_flags(p, BN_FLG_CONSTTIME)) << "a secret is marked when stored";
    const int dirty = r->dirty_cnt;
    EXPECT_EQ(1, RSA_set0_factors(r, nullptr, nullptr));
    EXPECT_EQ(dirty + 1, r->dirty_cnt);
    const BIGNUM *gp = nullptr, *gq = nullptr, *gn = nullptr;
    RSA_get0_factors(r, &gp, &gq);
    RSA_get0_key(r, &gn, nullptr, nullptr);
    EXPECT_EQ(p, gp);
    EXPECT_EQ(q, gq);
    EXPECT_EQ(n, gn);

    EXPECT_EQ(2048, RSA_bits(r));
    EXPECT_EQ(256, RSA_size(r));
    EXPECT_EQ(0, RSA_get_multi_prime_extra_count(r));
    const BIGNUM *none[1] = {nullptr};
    EXPECT_EQ(0, RSA_get0_multi_prime_factors(r, none));
    EXPECT_EQ(nullptr, none[0]);
    EXPECT_EQ(0, RSA_get0_multi_prime_crt_params(r, none, nullptr));
    RSA_free(r);
}

TEST_F(RsaCoreTest, ReasonTextsOfLibraryFour) {
    const struct {
        int reason;
        const char *text;
    } cases[] = {{RSA_R_ALGORITHM_MISMATCH, "algorithm mismatch"},
                 {RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD,
                  "the asn1 object identifier is not known for this md"},
                 {RSA_R_DATA_TOO_LARGE_FOR_MODULUS, "data too large for modulus"},
                 {RSA_R_MISSING_PRIVATE_KEY, "missing private key"},
                 {RSA_R_INVALID_LENGTH, "invalid length"}};
    for (const auto &c : cases) EXPECT_STREQ(c.text, ERR_reason_text(vnr_err_pack(ERR_LIB_RSA, c.reason)));
}

TEST_F(RsaCoreTest, StrengthOfAModulus) {
    const struct {
        int bits;
        int strength;
    } cases[] = {{2048, 112}, {3072, 128},  {1024, 80},  {512, 56},     {2047, 112},    {5000, 160},
                 {7681, 200}, {15360, 256}, {15361, 264}, {687736, 1192}, {687737, 1200}, {7, 0}};
    for (const auto &c : cases) EXPECT_EQ(c.strength, vnr_ifc_ffc_compute_security_bits(c.bits)) << c.bits;
}

TEST_F(RsaCoreTest, MultiPrimeCap) {
    const struct {
        int bits, primes;
    } cases[] = {{1023, 2}, {1024, 3}, {4095, 3}, {4096, 4}, {8191, 4}, {8192, 5}};
    for (const auto &c : cases) EXPECT_EQ(c.primes, vnr_rsa_multip_cap(c.bits)) << c.bits;

    // RSA_security_bits of a 2048-bit modulus by its count of further
    // primes: at most three primes in all below 4096 bits, and never six.
    const struct {
        int extra;
        int strength;
    } keys[] = {{0, 112}, {1, 112}, {2, 0}, {4, 0}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.extra);
        RSA *r = make_key(rsatest::kRsa2048);
        ASSERT_NE(nullptr, r);
        if (k.extra > 0) {
            std::vector<BIGNUM *> primes, exps, coeffs;
            for (int i = 0; i < k.extra; i++) {
                primes.push_back(BN_dup(BN_value_one()));
                exps.push_back(BN_dup(BN_value_one()));
                coeffs.push_back(BN_dup(BN_value_one()));
            }
            ASSERT_EQ(1, RSA_set0_multi_prime_params(r, primes.data(), exps.data(), coeffs.data(), k.extra));
            EXPECT_EQ(RSA_ASN1_VERSION_MULTI, RSA_get_version(r));
            EXPECT_EQ(k.extra, RSA_get_multi_prime_extra_count(r));
        }
        EXPECT_EQ(k.strength, RSA_security_bits(r));
        RSA_free(r);
    }
    RSA *big = make_key(rsatest::kRsa4096);
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(152, RSA_security_bits(big));
    RSA_free(big);
}

TEST_F(RsaCoreTest, RawOperationsAgreeWithPlainExponentiation) {
    for (const TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa3072, &rsatest::kRsa4096,
                             &rsatest::kRsa2048ThreePrimes}) {
        for (Parts parts : {Parts::Crt, Parts::PlainD}) {
            RSA *r = make_key(*k, parts);
            ASSERT_NE(nullptr, r);
            SCOPED_TRACE(std::to_string(RSA_bits(r)) + (k->r3 ? " three primes" : "") +
                         (parts == Parts::Crt ? " crt" : " d only"));
            const int len = RSA_size(r);
            Bytes m = block_below(r, 0x5A), c(static_cast<size_t>(len)), back(static_cast<size_t>(len));
            ASSERT_EQ(len, RSA_public_encrypt(len, m.data(), c.data(), r, RSA_NO_PADDING));
            EXPECT_EQ(plain_exp(m, RSA_get0_e(r), RSA_get0_n(r)), c);
            ASSERT_EQ(len, RSA_private_decrypt(len, c.data(), back.data(), r, RSA_NO_PADDING));
            EXPECT_EQ(m, back);
            // Signing direction: the private result is m^d.
            ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), c.data(), r, RSA_NO_PADDING));
            EXPECT_EQ(plain_exp(m, RSA_get0_d(r), RSA_get0_n(r)), c);
            ASSERT_EQ(len, RSA_public_decrypt(len, c.data(), back.data(), r, RSA_NO_PADDING));
            EXPECT_EQ(m, back);
            RSA_free(r);
        }
    }
}

// A wrong CRT component gives a wrong CRT result, which the check with e
// finds: the private operation recomputes with d and reports nothing.
TEST_F(RsaCoreTest, CorruptedCrtComponentStillGivesTheRightResult) {
    const char *which[] = {"dmp1", "dmq1", "iqmp"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(which[i]);
        RSA *r = make_key(rsatest::kRsa2048);
        ASSERT_NE(nullptr, r);
        BIGNUM *bad = hex_bn(i == 0 ? rsatest::kRsa2048.dmp1 : i == 1 ? rsatest::kRsa2048.dmq1 : rsatest::kRsa2048.iqmp);
        ASSERT_EQ(1, BN_sub_word(bad, 2));
        ASSERT_EQ(1, RSA_set0_crt_params(r, i == 0 ? bad : nullptr, i == 1 ? bad : nullptr, i == 2 ? bad : nullptr));
        const int len = RSA_size(r);
        Bytes m = block_below(r, 0xA7), s(static_cast<size_t>(len));
        ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
        EXPECT_EQ(plain_exp(m, RSA_get0_d(r), RSA_get0_n(r)), s);
        RSA_free(r);
    }
}

// A method's own bn_mod_exp serves the CRT halves and both checks with e
// (the general path, whatever the primes' lengths).
int g_mod_exp_calls = 0;
int counted_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx, BN_MONT_CTX *mont) {
    g_mod_exp_calls++;
    return BN_mod_exp_mont_consttime(r, a, p, m, ctx, mont);
}

TEST_F(RsaCoreTest, AMethodsOwnModExpServesTheCrt) {
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, meth);
    ASSERT_EQ(1, RSA_meth_set_bn_mod_exp(meth, counted_mod_exp));
    for (const TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa2048ThreePrimes}) {
        SCOPED_TRACE(k->r3 ? "three primes" : "two primes");
        RSA *r = make_key(*k);
        ASSERT_NE(nullptr, r);
        ASSERT_EQ(1, RSA_set_method(r, meth));
        const int len = RSA_size(r);
        Bytes m = block_below(r, 0x19), s(static_cast<size_t>(len));
        RSA_blinding_off(r);
        g_mod_exp_calls = 0;
        ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
        EXPECT_EQ(plain_exp(m, RSA_get0_d(r), RSA_get0_n(r)), s);
        EXPECT_EQ(k->r3 ? 5 : 4, g_mod_exp_calls);
        RSA_free(r);
    }
    RSA_meth_free(meth);
}

// A CRT coefficient stored above its prime but congruent to the inverse
// (qInv + p, as some key files carry; Go signs with it) gives the right
// result: on the fixed-top path of equal-length primes, where qInv + p is a
// word wider than p, and on the general path of three primes.
TEST_F(RsaCoreTest, ACoefficientAboveItsPrimeGivesTheRightResult) {
    for (const TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa2048ThreePrimes}) {
        SCOPED_TRACE(k->r3 ? "three primes" : "two primes");
        // Without d, so that no recomputation hides a wrong CRT result.
        RSA *r = RSA_new();
        ASSERT_NE(nullptr, r);
        BIGNUM *p = hex_bn(k->p), *iqmp = hex_bn(k->iqmp);
        ASSERT_EQ(1, BN_add(iqmp, iqmp, p));
        if (!k->r3) {
            EXPECT_GT(BN_num_bits(iqmp), (BN_num_bits(p) + 63) / 64 * 64);
        }
        ASSERT_EQ(1, RSA_set0_key(r, hex_bn(k->n), hex_bn(k->e), nullptr));
        ASSERT_EQ(1, RSA_set0_factors(r, p, hex_bn(k->q)));
        ASSERT_EQ(1, RSA_set0_crt_params(r, hex_bn(k->dmp1), hex_bn(k->dmq1), iqmp));
        if (k->r3) {
            BIGNUM *primes[] = {hex_bn(k->r3)}, *exps[] = {hex_bn(k->d3)}, *coeffs[] = {hex_bn(k->t3)};
            ASSERT_EQ(1, BN_add(coeffs[0], coeffs[0], primes[0]));
            ASSERT_EQ(1, RSA_set0_multi_prime_params(r, primes, exps, coeffs, 1));
        }
        BIGNUM *d = hex_bn(k->d);
        const int len = RSA_size(r);
        Bytes m = block_below(r, 0x6C), s(static_cast<size_t>(len)), back(static_cast<size_t>(len));
        const Bytes want = plain_exp(m, d, RSA_get0_n(r));
        ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
        EXPECT_EQ(want, s);
        ASSERT_EQ(len, RSA_private_decrypt(len, want.data(), back.data(), r, RSA_NO_PADDING));
        EXPECT_EQ(plain_exp(want, d, RSA_get0_n(r)), back);
        BN_free(d);
        RSA_free(r);
    }
}

// Whether the queue holds the RSA library's internal error; the queue is
// emptied.
bool took_internal_error() {
    bool found = false;
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
        found |= vnr_err_code_lib(code) == ERR_LIB_RSA && vnr_err_code_reason(code) == ERR_R_INTERNAL_ERROR;
    return found;
}

// A private result that the public key does not verify is refused with a
// reason: with e = 1 beside the CRT parts, the CRT result fails its check
// and so does the recomputation with d; with d = 0 and no CRT parts, the
// power by d.  Signing, PKCS#1 v1.5 decryption (whose implicit rejection
// would otherwise answer with its made-up message) and the raw operation.
TEST_F(RsaCoreTest, APrivateResultThePublicKeyDoesNotVerifyIsRefused) {
    const TestKey &k = rsatest::kRsa2048;
    struct {
        const char *what;
        std::vector<std::pair<const char *, std::string>> parts;
    } cases[] = {
        {"e = 1 with the CRT parts",
         {{"n", k.n}, {"e", "1"}, {"d", k.d}, {"rsa-factor1", k.p}, {"rsa-factor2", k.q},
          {"rsa-exponent1", k.dmp1}, {"rsa-exponent2", k.dmq1}, {"rsa-coefficient1", k.iqmp}}},
        {"d = 0 without the CRT parts", {{"n", k.n}, {"e", k.e}, {"d", "0"}}},
    };
    // A PKCS#1 v1.5 ciphertext of the real key.
    RSA *good = make_key(k, Parts::Public);
    ASSERT_NE(nullptr, good);
    const int len = RSA_size(good);
    const Bytes msg(32, 0x4D);
    Bytes ct(static_cast<size_t>(len));
    ASSERT_EQ(len, RSA_public_encrypt(static_cast<int>(msg.size()), msg.data(), ct.data(), good, RSA_PKCS1_PADDING));
    RSA_free(good);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY *pk = imported_key(c.parts);
        ASSERT_NE(nullptr, pk);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        ASSERT_NE(nullptr, md);
        ASSERT_EQ(1, EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pk));
        Bytes sig(static_cast<size_t>(len));
        size_t siglen = sig.size();
        EXPECT_NE(1, EVP_DigestSign(md, sig.data(), &siglen, msg.data(), msg.size()));
        EXPECT_TRUE(took_internal_error());
        EVP_MD_CTX_free(md);

        EVP_PKEY_CTX *dctx = EVP_PKEY_CTX_new(pk, nullptr);
        ASSERT_NE(nullptr, dctx);
        ASSERT_EQ(1, EVP_PKEY_decrypt_init(dctx));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(dctx, RSA_PKCS1_PADDING));
        Bytes out(static_cast<size_t>(len));
        size_t outlen = out.size();
        EXPECT_GE(0, EVP_PKEY_decrypt(dctx, out.data(), &outlen, ct.data(), ct.size()));
        EXPECT_TRUE(took_internal_error());
        EVP_PKEY_CTX_free(dctx);

        RSA *r = EVP_PKEY_get1_RSA(pk);
        ASSERT_NE(nullptr, r);
        Bytes m = block_below(r, 0x2E);
        EXPECT_EQ(-1, RSA_private_encrypt(len, m.data(), sig.data(), r, RSA_NO_PADDING));
        EXPECT_TRUE(took_internal_error());
        RSA_free(r);
        EVP_PKEY_free(pk);
    }
}

// Primes of different lengths take the general CRT path.
TEST_F(RsaCoreTest, UnequalPrimesTakeTheGeneralPath) {
    BIGNUM *p = BN_new(), *q = BN_new(), *e = BN_new();
    ASSERT_EQ(1, BN_set_word(e, 65537));
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *n = BN_new(), *d = BN_new(), *phi = BN_new(), *p1 = BN_new(), *q1 = BN_new();
    BIGNUM *dmp1 = BN_new(), *dmq1 = BN_new(), *iqmp = BN_new();
    do {
        ASSERT_EQ(1, BN_generate_prime_ex(p, 544, 0, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, BN_generate_prime_ex(q, 480, 0, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, BN_sub(p1, p, BN_value_one()));
        ASSERT_EQ(1, BN_sub(q1, q, BN_value_one()));
        ASSERT_EQ(1, BN_mul(phi, p1, q1, ctx));
    } while (!BN_mod_inverse(d, e, phi, ctx));
    ERR_clear_queue();
    ASSERT_EQ(1, BN_mul(n, p, q, ctx));
    ASSERT_EQ(1, BN_mod(dmp1, d, p1, ctx));
    ASSERT_EQ(1, BN_mod(dmq1, d, q1, ctx));
    ASSERT_NE(nullptr, BN_mod_inverse(iqmp, q, p, ctx));
    BN_free(phi);
    BN_free(p1);
    BN_free(q1);
    BN_CTX_free(ctx);
    RSA *r = RSA_new();
    ASSERT_EQ(1, RSA_set0_key(r, n, e, d));
    ASSERT_EQ(1, RSA_set0_factors(r, p, q));
    ASSERT_EQ(1, RSA_set0_crt_params(r, dmp1, dmq1, iqmp));
    const int len = RSA_size(r);
    Bytes m = block_below(r, 0x33), s(static_cast<size_t>(len)), back(static_cast<size_t>(len));
    ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(plain_exp(m, d, n), s);
    ASSERT_EQ(len, RSA_public_decrypt(len, s.data(), back.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(m, back);
    RSA_free(r);
}

TEST_F(RsaCoreTest, PublicChecksAndLengths) {
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_NE(nullptr, r);
    const int len = RSA_size(r);
    Bytes buf(static_cast<size_t>(len) + 1, 0), out(static_cast<size_t>(len) + 1);
    ASSERT_EQ(len, BN_bn2binpad(RSA_get0_n(r), buf.data(), len));
    const struct {
        const char *what;
        int result;
        uint32_t reason;
    } cases[] = {
        {"public decryption of n", RSA_public_decrypt(len, buf.data(), out.data(), r, RSA_NO_PADDING),
         RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {"public encryption of n", RSA_public_encrypt(len, buf.data(), out.data(), r, RSA_NO_PADDING),
         RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {"private decryption of nothing", RSA_private_decrypt(0, buf.data(), out.data(), r, RSA_NO_PADDING),
         RSA_R_DATA_TOO_SMALL},
        {"private decryption of k + 1 bytes",
         RSA_private_decrypt(len + 1, buf.data(), out.data(), r, RSA_NO_PADDING), RSA_R_DATA_GREATER_THAN_MOD_LEN},
        {"a short block without padding", RSA_public_encrypt(len - 1, buf.data(), out.data(), r, RSA_NO_PADDING),
         RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE},
        {"a long block without padding", RSA_private_encrypt(len + 1, buf.data(), out.data(), r, RSA_NO_PADDING),
         RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE},
        {"padding 2", RSA_public_encrypt(len, buf.data(), out.data(), r, 2), RSA_R_UNKNOWN_PADDING_TYPE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-1, c.result) << c.what;
    }
    for (const auto &c : cases) EXPECT_EQ(c.reason, take_reason()) << c.what;
    RSA_free(r);

    // A modulus of 16385 bits is refused before any arithmetic.
    RSA *huge = RSA_new();
    BIGNUM *n = BN_new(), *e = BN_new();
    ASSERT_EQ(1, BN_set_bit(n, 16384));
    ASSERT_EQ(1, BN_set_word(e, 3));
    ASSERT_EQ(1, RSA_set0_key(huge, n, e, nullptr));
    Bytes big(static_cast<size_t>(RSA_size(huge)), 0);
    EXPECT_EQ(-1, RSA_public_encrypt(static_cast<int>(big.size()), big.data(), big.data(), huge, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(RSA_R_MODULUS_TOO_LARGE), take_reason());
    EXPECT_EQ(-1, RSA_public_decrypt(1, big.data(), big.data(), huge, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(RSA_R_MODULUS_TOO_LARGE), take_reason());
    RSA_free(huge);

    // A 65-bit public exponent: refused above 3072 bits, taken at 3072.
    for (const TestKey *k : {&rsatest::kRsa4096, &rsatest::kRsa3072}) {
        RSA *key = make_key(*k, Parts::Public);
        BIGNUM *e65 = BN_new();
        ASSERT_EQ(1, BN_set_bit(e65, 64));
        ASSERT_EQ(1, BN_add_word(e65, 1));
        ASSERT_EQ(1, RSA_set0_key(key, nullptr, e65, nullptr));
        const int klen = RSA_size(key);
        Bytes m = block_below(key, 0x11), c(static_cast<size_t>(klen));
        const bool refused = RSA_bits(key) > 3072;
        EXPECT_EQ(refused ? -1 : klen, RSA_public_encrypt(klen, m.data(), c.data(), key, RSA_NO_PADDING));
        if (refused) {
            EXPECT_EQ(uint32_t(RSA_R_BAD_E_VALUE), take_reason());
        }
        RSA_free(key);
    }
    // e not below n.
    RSA *bad_e = make_key(rsatest::kRsa2048, Parts::Public);
    ASSERT_EQ(1, RSA_set0_key(bad_e, nullptr, hex_bn(rsatest::kRsa2048.n), nullptr));
    EXPECT_EQ(-1, RSA_public_decrypt(1, buf.data(), out.data(), bad_e, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(RSA_R_BAD_E_VALUE), take_reason());
    RSA_free(bad_e);
}

TEST_F(RsaCoreTest, PrivateOperationsWithoutAPrivateKeyOrWithTooManyPrimes) {
    RSA *pub = make_key(rsatest::kRsa2048, Parts::Public);
    ASSERT_NE(nullptr, pub);
    const int len = RSA_size(pub);
    Bytes m = block_below(pub, 0x42), s(static_cast<size_t>(len));
    RSA_blinding_off(pub);
    EXPECT_EQ(-1, RSA_private_encrypt(len, m.data(), s.data(), pub, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(RSA_R_MISSING_PRIVATE_KEY), take_reason());
    RSA_free(pub);

    // Four further primes: the CRT refuses, the operation fails.
    RSA *r = make_key(rsatest::kRsa2048);
    BIGNUM *primes[4], *exps[4], *coeffs[4];
    for (int i = 0; i < 4; i++) {
        primes[i] = BN_dup(BN_value_one());
        exps[i] = BN_dup(BN_value_one());
        coeffs[i] = BN_dup(BN_value_one());
    }
    ASSERT_EQ(1, RSA_set0_multi_prime_params(r, primes, exps, coeffs, 4));
    RSA_blinding_off(r);
    EXPECT_EQ(-1, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
    ERR_clear_queue();
    RSA_free(r);
}

TEST_F(RsaCoreTest, BlindingOffAndOn) {
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_NE(nullptr, r);
    const int len = RSA_size(r);
    Bytes m = block_below(r, 0x77), s(static_cast<size_t>(len));
    const Bytes want = plain_exp(m, RSA_get0_d(r), RSA_get0_n(r));
    RSA_blinding_off(r);
    EXPECT_NE(0, RSA_test_flags(r, RSA_FLAG_NO_BLINDING));
    ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(want, s);
    EXPECT_EQ(nullptr, r->blinding);
    ASSERT_EQ(1, RSA_blinding_on(r, nullptr));
    EXPECT_EQ(0, RSA_test_flags(r, RSA_FLAG_NO_BLINDING));
    EXPECT_NE(0, RSA_test_flags(r, RSA_FLAG_BLINDING));
    for (int i = 0; i < 40; i++) {  // past the blinding pair's renewal
        ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
        ASSERT_EQ(want, s);
    }
    // A key stored without e blinds with e = d^-1 mod (p-1)(q-1).
    RSA *no_e = make_key(rsatest::kRsa2048);
    BN_free(no_e->e);
    no_e->e = nullptr;
    ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), no_e, RSA_NO_PADDING));
    EXPECT_EQ(want, s);
    RSA_free(no_e);
    RSA_free(r);
}

TEST_F(RsaCoreTest, MethodRecords) {
    const RSA_METHOD *def = RSA_PKCS1_default_method();
    EXPECT_STREQ("Velnor PKCS#1 RSA", RSA_meth_get0_name(def));
    EXPECT_EQ(RSA_FLAG_FIPS_METHOD, RSA_meth_get_flags(def));
    RSA_METHOD *dup = RSA_meth_dup(def);
    ASSERT_NE(nullptr, dup);
    EXPECT_NE(RSA_meth_get0_name(def), RSA_meth_get0_name(dup));
    EXPECT_STREQ("Velnor PKCS#1 RSA", RSA_meth_get0_name(dup));
    EXPECT_EQ(RSA_meth_get_pub_enc(def), RSA_meth_get_pub_enc(dup));
    EXPECT_EQ(RSA_meth_get_priv_dec(def), RSA_meth_get_priv_dec(dup));
    EXPECT_EQ(RSA_meth_get_mod_exp(def), RSA_meth_get_mod_exp(dup));
    EXPECT_EQ(&BN_mod_exp_mont, RSA_meth_get_bn_mod_exp(dup));
    EXPECT_EQ(RSA_meth_get_init(def), RSA_meth_get_init(dup));
    EXPECT_EQ(RSA_meth_get_finish(def), RSA_meth_get_finish(dup));
    EXPECT_EQ(nullptr, RSA_meth_get_sign(dup));
    EXPECT_EQ(nullptr, RSA_meth_get_keygen(dup));
    EXPECT_EQ(1, RSA_meth_set1_name(dup, "copy"));
    EXPECT_STREQ("copy", RSA_meth_get0_name(dup));
    int data = 0;
    EXPECT_EQ(1, RSA_meth_set0_app_data(dup, &data));
    EXPECT_EQ(&data, RSA_meth_get0_app_data(dup));
    EXPECT_EQ(nullptr, RSA_null_method());

    // A key that takes the copy works as with the default.
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_EQ(1, RSA_set_method(r, dup));
    const int len = RSA_size(r);
    Bytes m = block_below(r, 0x61), s(static_cast<size_t>(len));
    ASSERT_EQ(len, RSA_private_encrypt(len, m.data(), s.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(plain_exp(m, RSA_get0_d(r), RSA_get0_n(r)), s);
    RSA_free(r);
    RSA_meth_free(dup);
    RSA_meth_free(nullptr);
}

// RSA_meth_new leaves every slot empty: each operation fails with -1 and
// "called a function you should not call" instead of calling nothing.
TEST_F(RsaCoreTest, EmptyMethodSlotsFailInsteadOfCrashing) {
    RSA_METHOD *meth = RSA_meth_new("empty", 0);
    ASSERT_NE(nullptr, meth);
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_EQ(1, RSA_set_method(r, meth));
    const int len = RSA_size(r);
    Bytes m = block_below(r, 0x21), out(static_cast<size_t>(len));
    using op = int (*)(int, const unsigned char *, unsigned char *, RSA *, int);
    const struct {
        op fn;
        const char *name;
    } ops[] = {{RSA_public_encrypt, "RSA_public_encrypt"},
               {RSA_private_encrypt, "RSA_private_encrypt"},
               {RSA_private_decrypt, "RSA_private_decrypt"},
               {RSA_public_decrypt, "RSA_public_decrypt"}};
    for (const auto &o : ops) {
        EXPECT_EQ(-1, o.fn(len, m.data(), out.data(), r, RSA_NO_PADDING)) << o.name;
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        uint32_t code = vnr_err_fetch(0, &file, &line, &func, &data, &flags);
        EXPECT_EQ(ERR_LIB_RSA, vnr_err_code_lib(code));
        EXPECT_EQ(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, vnr_err_code_reason(code));
        EXPECT_STREQ(o.name, func);
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
    // The default method's private operation with the mod_exp and
    // bn_mod_exp slots emptied fails the same way.
    RSA_METHOD *half = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_EQ(1, RSA_meth_set_mod_exp(half, nullptr));
    ASSERT_EQ(1, RSA_meth_set_bn_mod_exp(half, nullptr));
    ASSERT_EQ(1, RSA_set_method(r, half));
    RSA_blinding_off(r);
    EXPECT_EQ(-1, RSA_private_encrypt(len, m.data(), out.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED), take_reason());
    EXPECT_EQ(-1, RSA_public_encrypt(len, m.data(), out.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED), take_reason());
    RSA_free(r);
    RSA_meth_free(meth);
    RSA_meth_free(half);
}

// A method slot set to 68k code runs in the emulator: a 68k priv_enc that
// answers 7, and a 68k mod_exp under the default private operation that
// answers 0 (the operation fails) or 1.
TEST_F(RsaCoreTest, SixtyEightKMethodSlotsRunInTheEmulator) {
    uint8 *seven = vnrtest::assemble_68k({0x7007, 0x4E75});  // MOVEQ #7,D0; RTS
    uint8 *zero = vnrtest::assemble_68k({0x7000, 0x4E75});   // MOVEQ #0,D0; RTS
    uint8 *one = vnrtest::assemble_68k({0x7001, 0x4E75});    // MOVEQ #1,D0; RTS
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, meth);
    auto enc68k = reinterpret_cast<RSA_crypt_fn>(seven);
    EXPECT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(enc68k)));
    ASSERT_EQ(1, RSA_meth_set_pub_enc(meth, enc68k));
    EXPECT_EQ(enc68k, RSA_meth_get_pub_enc(meth));
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_EQ(1, RSA_set_method(r, meth));
    const int len = RSA_size(r);
    Bytes m = block_below(r, 0x13), out(static_cast<size_t>(len));
    EXPECT_EQ(7, RSA_public_encrypt(len, m.data(), out.data(), r, RSA_NO_PADDING));

    RSA_blinding_off(r);
    ASSERT_EQ(1, RSA_meth_set_mod_exp(meth, reinterpret_cast<RSA_mod_exp_fn>(zero)));
    EXPECT_EQ(-1, RSA_private_encrypt(len, m.data(), out.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(0u, take_reason());
    // The slot's 1 is taken for success, and the result it never wrote is
    // then refused by the check with the public key.
    ASSERT_EQ(1, RSA_meth_set_mod_exp(meth, reinterpret_cast<RSA_mod_exp_fn>(one)));
    EXPECT_EQ(-1, RSA_private_encrypt(len, m.data(), out.data(), r, RSA_NO_PADDING));
    EXPECT_EQ(uint32_t(ERR_R_INTERNAL_ERROR), take_reason());
    RSA_free(r);
    RSA_meth_free(meth);
    sim_68k_free(seven);
    sim_68k_free(zero);
    sim_68k_free(one);
}

// The default method of new keys is the opener's: a second opener keeps
// the built-in one.
TEST_F(RsaCoreTest, TwoOpenersKeepSeparateDefaultMethods) {
    RSA_METHOD *mine = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, mine);
    RSA_set_default_method(mine);
    EXPECT_EQ(mine, RSA_get_default_method());
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        auto g = second.enter();
        EXPECT_EQ(RSA_PKCS1_default_method(), RSA_get_default_method());
        RSA *r = RSA_new();
        EXPECT_EQ(RSA_PKCS1_default_method(), RSA_get_method(r));
        RSA_free(r);
    }
    RSA *r = RSA_new();
    EXPECT_EQ(mine, RSA_get_method(r));
    RSA_free(r);
    RSA_set_default_method(nullptr);
    EXPECT_EQ(RSA_PKCS1_default_method(), RSA_get_default_method());
    RSA_meth_free(mine);
}

}  // namespace

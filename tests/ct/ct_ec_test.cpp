// Constant time of the EC scalar ladder: run under valgrind's memcheck
// (label ct-valgrind) with the scalar's words marked secret, a branch or
// memory index that depends on them fails the test; natively it checks the
// values only (the marked ladder against the unmarked wNAF product).
//
// Secret inputs: the scalar of k*G and of k*P, its padding to a fixed bit
// length, the ladder's swaps and steps, the recovery of y and the inverse
// at the end.  Public: the curve, the base point, every word count, and
// two degenerate facts the ladder declassifies (a scalar out of range, a
// result at infinity).  Covered: the Montgomery method of the built-in
// curves (P-256, P-384, P-521, secp256k1 and brainpoolP256r1), with
// scalars of full length, short ones, 1, order - 1, and ones at or above
// the order, over every row of the big-number word routines reached.
//
// ECDSA signing on P-256, P-384 and P-521 runs with the private scalar
// marked: the hedged nonce (derived from the scalar, the digest and fresh
// random bytes), RFC 6979's, their ladder kG, the inversion of k and s (in
// the order's Montgomery context, or by the x86-64 rows'
// divsteps and Montgomery products: it runs over the rows of the
// big-number word routines and of those groups reached); and with
// caller's setup values, kinv marked too.  Public: the digest, the point kG once computed (r is its x), the
// verdict that k or s is zero, and the signature.  The uniform nonce of a
// set-up without a digest takes the same steps from random bytes, unmarked.
//
// The default provider's EC key manager on P-256 and P-384: a key imported
// by EVP_PKEY_fromdata from its curve, its private scalar (the parameter's
// bytes marked) and its public point, then EVP_PKEY_pairwise_check (the
// range of the scalar, d G through the ladder and its comparison with the
// public point).  Public: the curve, the point, and the verdicts.
//
// The binary-field ladder (the Lopez-Dahab steps on the fixed-width field,
// over every row of its carry-less products reached) on sect163k1,
// sect163r2, sect233k1, sect283r1, sect409k1 and sect571r1: k*G and k*P
// with the scalars above, the public half of key generation (d G from the
// marked scalar, against the unmarked key's point), ECDH with and without
// the cofactor flag, and ECDSA signing as on the prime curves; and k*G and
// k*P on every binary curve of the built-in table.  Public as there, and
// the curve's polynomial.

#include "ct_util.h"
#include "../../crypto/ec/ec2_field.h"

#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/ec.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/bn.h"
#include "internal/cpu_caps.h"
#include "internal/ec.h"
#include "internal/ec_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace cttest;

void mark_secret(BIGNUM *k) { ct::secret(k->d, sizeof(BN_ULONG) * static_cast<size_t>(k->dmax)); }

void reveal_point(EC_POINT *p) {
    for (BIGNUM *v : {p->X, p->Y, p->Z}) {
        ct::declassify(&v->top, sizeof(v->top));
        ct::declassify(&v->neg, sizeof(v->neg));
        ct::declassify(v->d, sizeof(BN_ULONG) * static_cast<size_t>(v->dmax));
    }
    ct::declassify(&p->Z_is_one, sizeof(p->Z_is_one));
}

// Scalars for a group of order n: two of full length, a short one, 1, n - 1,
// n and n + 3.
std::vector<BIGNUM *> test_scalars(std::mt19937 &rng, const BIGNUM *n, BN_CTX *ctx) {
    const int len = BN_num_bytes(n);
    std::vector<BIGNUM *> scalars;
    for (int i = 0; i < 2; i++) {
        bytes b = random_bytes(rng, static_cast<size_t>(len));
        BIGNUM *k = BN_bin2bn(b.data(), len, nullptr);
        BN_mod(k, k, n, ctx);
        scalars.push_back(k);
    }
    bytes short_b = random_bytes(rng, 5);
    scalars.push_back(BN_bin2bn(short_b.data(), 5, nullptr));
    scalars.push_back(BN_dup(BN_value_one()));
    BIGNUM *last = BN_dup(n);
    BN_sub_word(last, 1);
    scalars.push_back(last);
    scalars.push_back(BN_dup(n));
    BIGNUM *above = BN_dup(n);
    BN_add_word(above, 3);
    scalars.push_back(above);
    return scalars;
}

// k*G or k*P by the two-term wNAF path (variable time, unmarked).
void reference(const EC_GROUP *g, EC_POINT *r, const BIGNUM *k, const EC_POINT *p, BN_CTX *ctx) {
    BIGNUM *zero = BN_new();
    const EC_POINT *points[2] = {p != nullptr ? p : EC_GROUP_get0_generator(g), EC_GROUP_get0_generator(g)};
    const BIGNUM *scalars[2] = {k, zero};
    ASSERT_EQ(1, EC_POINTs_mul(g, r, nullptr, 2, points, scalars, ctx));
    BN_free(zero);
}

// k*G and k*P for the scalars of test_scalars, each against the wNAF
// product; with marked, the scalar's words are marked secret for memcheck.
// k*G (base null) or k*P with k marked, against the wNAF product.
void check_product(const EC_GROUP *g, const BIGNUM *k, const EC_POINT *base, bool marked, BN_CTX *ctx) {
    EC_POINT *got = EC_POINT_new(g), *want = EC_POINT_new(g);
    reference(g, want, k, base, ctx);
    BIGNUM *secret_k = BN_dup(k);
    if (marked) mark_secret(secret_k);
    const int ok = base == nullptr ? EC_POINT_mul(g, got, secret_k, nullptr, nullptr, ctx)
                                   : EC_POINT_mul(g, got, nullptr, base, secret_k, ctx);
    reveal_point(got);
    ct::declassify(secret_k->d, sizeof(BN_ULONG) * static_cast<size_t>(secret_k->dmax));
    EXPECT_EQ(1, ok);
    EXPECT_EQ(0, EC_POINT_cmp(g, got, want, ctx));
    BN_clear_free(secret_k);
    EC_POINT_free(got);
    EC_POINT_free(want);
}

void ladder_rounds(EC_GROUP *g, std::mt19937 &rng, bool marked) {
    BN_CTX *ctx = BN_CTX_new();
    std::vector<BIGNUM *> scalars = test_scalars(rng, EC_GROUP_get0_order(g), ctx);
    EC_POINT *P = EC_POINT_new(g);
    ASSERT_EQ(1, EC_POINT_mul(g, P, scalars[0], nullptr, nullptr, ctx));
    for (BIGNUM *k : scalars) {
        check_product(g, k, nullptr, marked, ctx);
        check_product(g, k, P, marked, ctx);
    }
    for (BIGNUM *k : scalars) BN_free(k);
    EC_POINT_free(P);
    BN_CTX_free(ctx);
}

// The opener reads the capability words, so that the x86-64 rows are
// reached.
class CtEcTest : public vnrtest::CapsUnitTest {};

TEST_F(CtEcTest, LadderHasNoSecretBranchOrIndex) {
    std::mt19937 rng(0xEC);
    for (uint64_t off : vnrtest::reached_masks("bn words", kBnWordPaths)) {
        vnr_cpu_caps_switch_off(off);
        for (int nid : {415, 715, 716, 714, 927}) {
            SCOPED_TRACE(nid);
            EC_GROUP *g = EC_GROUP_new_by_curve_name(nid);
            ASSERT_NE(nullptr, g);
            ladder_rounds(g, rng, true);
            EC_GROUP_free(g);
        }
    }
    vnr_cpu_caps_switch_off(0);
}

// The binary curves of the top comment.
constexpr int kBinaryNids[] = {721, 723, 726, 730, 731, 734};

// run(nid) for each binary curve, over every row of the fixed-width
// field's products this processor reaches.
template <class F>
void on_binary_rows(F run) {
    for (uint64_t off : vnrtest::reached_masks("gf2m", vnr_ec2_rows())) {
        vnr_cpu_caps_switch_off(off);
        for (int nid : kBinaryNids) {
            SCOPED_TRACE(nid);
            run(nid);
        }
    }
    vnr_cpu_caps_switch_off(0);
}

TEST_F(CtEcTest, BinaryLadderHasNoSecretBranchOrIndex) {
    std::mt19937 rng(0xB2);
    on_binary_rows([&](int nid) {
        EC_GROUP *g = EC_GROUP_new_by_curve_name(nid);
        ASSERT_NE(nullptr, g);
        ladder_rounds(g, rng, true);
        EC_GROUP_free(g);
    });
}

// Every binary curve of the built-in table, over every row reached: k*G
// and k*P for one scalar of full length.
TEST_F(CtEcTest, EveryBinaryCurveLadderHasNoSecretBranchOrIndex) {
    std::mt19937 rng(0xB3);
    const size_t count = EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> all(count);
    ASSERT_EQ(count, EC_get_builtin_curves(all.data(), count));
    BN_CTX *ctx = BN_CTX_new();
    for (uint64_t off : vnrtest::reached_masks("gf2m", vnr_ec2_rows())) {
        vnr_cpu_caps_switch_off(off);
        for (const EC_builtin_curve &c : all) {
            EC_GROUP *g = EC_GROUP_new_by_curve_name(c.nid);
            ASSERT_NE(nullptr, g);
            if (EC_GROUP_get_field_type(g) == 407) {
                SCOPED_TRACE(c.nid);
                std::vector<BIGNUM *> scalars = test_scalars(rng, EC_GROUP_get0_order(g), ctx);
                EC_POINT *P = EC_POINT_new(g);
                ASSERT_EQ(1, EC_POINT_mul(g, P, scalars[1], nullptr, nullptr, ctx));
                check_product(g, scalars[0], nullptr, true, ctx);
                check_product(g, scalars[0], P, true, ctx);
                EC_POINT_free(P);
                for (BIGNUM *k : scalars) BN_free(k);
            }
            EC_GROUP_free(g);
        }
    }
    vnr_cpu_caps_switch_off(0);
    BN_CTX_free(ctx);
}

// Key generation's public half: Q = d G from the marked scalar equals the
// point generated with it.
TEST_F(CtEcTest, BinaryKeyGenerationHasNoSecretBranchOrIndex) {
    on_binary_rows([](int nid) {
        EC_KEY *key = EC_KEY_new_by_curve_name(nid);
        ASSERT_NE(nullptr, key);
        ASSERT_EQ(1, EC_KEY_generate_key(key));
        const EC_GROUP *g = EC_KEY_get0_group(key);
        EC_POINT *want = EC_POINT_dup(EC_KEY_get0_public_key(key), g);
        ASSERT_NE(nullptr, want);
        BIGNUM *d = key->priv_key;
        mark_secret(d);
        const int ok = vnr_ec_key_simple_keygenpub(key);
        ct::declassify(d->d, sizeof(BN_ULONG) * static_cast<size_t>(d->dmax));
        reveal_point(key->pub_key);
        EXPECT_EQ(1, ok);
        EXPECT_EQ(0, EC_POINT_cmp(g, key->pub_key, want, nullptr));
        EC_POINT_free(want);
        EC_KEY_free(key);
    });
}

// ---- ECDH --------------------------------------------------------------
// The shared secret with the private scalar's words marked secret, with
// and without the cofactor flag: the ladder's product, the decoding of its
// x coordinate and the fixed-length encoding take no branch or index from
// them.  Public: the curve, the peer
// point, the word counts, the secret's length.  The output is revealed to
// compare it with the secret the peer's side computes unmarked.
void ecdh_rounds(int nid, bool cofactor) {
    EC_KEY *mine = EC_KEY_new_by_curve_name(nid), *peer = EC_KEY_new_by_curve_name(nid);
    ASSERT_NE(nullptr, mine);
    ASSERT_NE(nullptr, peer);
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(1, EC_KEY_generate_key(mine));
        ASSERT_EQ(1, EC_KEY_generate_key(peer));
        // Both sides multiply by the cofactor (a curve's of 2 or 4 changes
        // the secret).
        if (cofactor) {
            EC_KEY_set_flags(mine, EC_KEY_FLAG_COFACTOR_ECDH);
            EC_KEY_set_flags(peer, EC_KEY_FLAG_COFACTOR_ECDH);
        }
        unsigned char *want = nullptr, *got = nullptr;
        size_t wantlen = 0, gotlen = 0;
        ASSERT_EQ(1, vnr_ecdh_simple_compute_key(&want, &wantlen, EC_KEY_get0_public_key(mine), peer));
        BIGNUM *d = const_cast<BIGNUM *>(EC_KEY_get0_private_key(mine));
        mark_secret(d);
        const int ok = vnr_ecdh_simple_compute_key(&got, &gotlen, EC_KEY_get0_public_key(peer), mine);
        ct::declassify(d->d, sizeof(BN_ULONG) * static_cast<size_t>(d->dmax));
        ASSERT_EQ(1, ok);
        ct::declassify(got, gotlen);
        ASSERT_EQ(wantlen, gotlen);
        EXPECT_EQ(0, memcmp(want, got, gotlen));
        CRYPTO_dealloc_wiped(want, wantlen, __FILE__, __LINE__);
        CRYPTO_dealloc_wiped(got, gotlen, __FILE__, __LINE__);
    }
    EC_KEY_free(mine);
    EC_KEY_free(peer);
}

TEST_F(CtEcTest, EcdhHasNoSecretBranchOrIndex) {
    for (int nid : {415, 715, 716, 714, 927}) {
        SCOPED_TRACE(nid);
        ecdh_rounds(nid, false);
        ecdh_rounds(nid, true);
    }
}

// The same on the binary curves, whose cofactors of 2 and 4 the cofactor
// variant multiplies into the scalar.
TEST_F(CtEcTest, BinaryEcdhHasNoSecretBranchOrIndex) {
    for (int nid : kBinaryNids) {
        SCOPED_TRACE(nid);
        ecdh_rounds(nid, false);
        ecdh_rounds(nid, true);
    }
}

void reveal_bn(const BIGNUM *v) {
    ct::declassify(&v->top, sizeof v->top);
    ct::declassify(&v->neg, sizeof v->neg);
    ct::declassify(v->d, sizeof(BN_ULONG) * static_cast<size_t>(v->dmax));
}

// The three ways of signing of the top comment, three times each, every
// signature verified and RFC 6979's equal to the one made unmarked.
void ecdsa_rounds(EC_KEY *key, bool marked) {
    enum Kind { kHedged, kRfc6979, kGiven };
    BIGNUM *d = key->priv_key;
    const int max = ECDSA_size(key);
    const unsigned char dgst[32] = {0xEC, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    bytes want(static_cast<size_t>(max)), got(static_cast<size_t>(max));
    unsigned int want_len = 0;
    ASSERT_EQ(1, vnr_ecdsa_deterministic_sign(dgst, sizeof dgst, want.data(), &want_len, key, 1, "SHA256", nullptr,
                                              nullptr));
    for (Kind kind : {kHedged, kRfc6979, kGiven}) {
        SCOPED_TRACE(kind);
        for (int i = 0; i < 3; i++) {
            BIGNUM *kinv = nullptr, *r = nullptr;
            if (kind == kGiven) {
                ASSERT_EQ(1, ECDSA_sign_setup(key, nullptr, &kinv, &r));
                if (marked) mark_secret(kinv);
            }
            if (marked) mark_secret(d);
            unsigned int len = 0;
            ECDSA_SIG *sig = nullptr;
            if (kind == kRfc6979) {
                const int ok = vnr_ecdsa_deterministic_sign(dgst, sizeof dgst, got.data(), &len, key, 1, "SHA256",
                                                            nullptr, nullptr);
                ct::declassify(&ok, sizeof ok);
                EXPECT_EQ(1, ok);
            } else {
                sig = ECDSA_do_sign_ex(dgst, sizeof dgst, kinv, r, key);
            }
            ct::declassify(d->d, sizeof(BN_ULONG) * static_cast<size_t>(d->dmax));
            if (kinv) reveal_bn(kinv);
            BN_clear_free(kinv);
            BN_free(r);
            if (kind == kRfc6979) {
                ct::declassify(&len, sizeof len);
                reveal(got);
                EXPECT_EQ(want_len, len);
                EXPECT_EQ(0, memcmp(want.data(), got.data(), want_len));
                continue;
            }
            ASSERT_NE(nullptr, sig);
            reveal_bn(ECDSA_SIG_get0_r(sig));
            reveal_bn(ECDSA_SIG_get0_s(sig));
            EXPECT_EQ(1, ECDSA_do_verify(dgst, sizeof dgst, sig, key));
            ECDSA_SIG_free(sig);
        }
    }
}

// The rounds above with a key generated on the curve nid.
void ecdsa_on(int nid) {
    SCOPED_TRACE(nid);
    EC_KEY *key = EC_KEY_new_by_curve_name(nid);
    ASSERT_NE(nullptr, key);
    ASSERT_EQ(1, EC_KEY_generate_key(key));
    ecdsa_rounds(key, true);
    EC_KEY_free(key);
}

TEST_F(CtEcTest, EcdsaSigningHasNoSecretBranchOrIndex) {
    for (uint64_t off : vnrtest::joined_masks({vnrtest::reached_masks("bn words", kBnWordPaths),
                                               vnrtest::reached_masks("ec", vnr_ec_fast_rows())})) {
        vnr_cpu_caps_switch_off(off);
        for (int nid : {415, 715, 716}) ecdsa_on(nid);
    }
    vnr_cpu_caps_switch_off(0);
}

TEST_F(CtEcTest, BinaryEcdsaSigningHasNoSecretBranchOrIndex) {
    for (int nid : kBinaryNids) ecdsa_on(nid);
}

TEST_F(CtEcTest, KeyManagerImportAndPairwiseCheckHaveNoSecretBranchOrIndex) {
    // The EC key manager on P-256 and P-384, and the SM2 key manager.
    const struct {
        int nid;
        const char *name, *type;
    } curves[] = {{415, "P-256", "EC"}, {715, "P-384", "EC"}, {1172, "SM2", "SM2"}};
    for (uint64_t off : vnrtest::reached_masks("bn words", kBnWordPaths)) {
        vnr_cpu_caps_switch_off(off);
        for (const auto &[nid, name, type] : curves) {
            SCOPED_TRACE(name);
            EC_KEY *key = EC_KEY_new_by_curve_name(nid);
            ASSERT_NE(nullptr, key);
            ASSERT_EQ(1, EC_KEY_generate_key(key));
            const EC_GROUP *group = EC_KEY_get0_group(key);
            const size_t dlen = static_cast<size_t>(BN_num_bytes(EC_GROUP_get0_order(group)));
            bytes priv(dlen), pub(2 * dlen + 1);
            ASSERT_EQ(static_cast<int>(dlen), BN_bn2nativepad(EC_KEY_get0_private_key(key), priv.data(),
                                                               static_cast<int>(dlen)));
            ASSERT_EQ(pub.size(), EC_POINT_point2oct(group, EC_KEY_get0_public_key(key),
                                                     POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(), nullptr));
            secret(priv);
            std::string curve = name;
            VNR_PARAM in[] = {VNR_PARAM_make_utf8_string("group", curve.data(), 0),
                              VNR_PARAM_make_BN("priv", priv.data(), priv.size()),
                              VNR_PARAM_make_octet_string("pub", pub.data(), pub.size()), VNR_PARAM_make_end()};
            EVP_PKEY_free(import_and_pair_check(type, EVP_PKEY_KEYPAIR, in));
            reveal(priv);
            EC_KEY_free(key);
        }
    }
    vnr_cpu_caps_switch_off(0);
}

}  // namespace

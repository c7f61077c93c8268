// The DH record, the built-in method and the checks: key agreement on a
// named group and on generated parameters, the padded and unpadded secret,
// the peer values the secret refuses, the size limits, the parameter and
// public-value check bits, parameter generation with generators 2 and 5,
// the named-group look-ups and cache, the public value as bytes, a method
// with empty slots, and Botan's NIST vectors (shared secrets and invalid
// public values).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dravik/dh.h"
#include "dravik/err.h"
#include "internal/bn.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;

// Runs the DH calls against fixed tables, computed values and vector files, with no state kept in
// the fixture itself. Tests build their records through dh_of or DH_new_by_nid, and read errors
// through take_reason or take_reasons. Both helpers empty the error queue, so an expected error
// has to be read before the next one is provoked. Numbers handed to a record belong to it, which
// is why shared constants and reused values go in as BN_dup copies.
class DhTest : public vnrtest::QueueClearedTest {};

// A number from text: "0x" hexadecimal or decimal.
BIGNUM *num(const std::string &s) {
    // Starting from null makes the BN parser allocate the number, which the caller then owns. The
    // parsers return 0 on failure; the text is printed with the failed expectation and the test
    // goes on.
    BIGNUM *b = nullptr;
    if (s.rfind("0x", 0) == 0)
        EXPECT_NE(0, BN_hex2bn(&b, s.c_str() + 2)) << s;
    else
        EXPECT_NE(0, BN_dec2bn(&b, s.c_str())) << s;
    return b;
}

// Holding both parts in one value lets a single EXPECT_EQ compare library and reason together.
struct reason_t {
    int lib, reason;
    bool operator==(const reason_t &o) const { return lib == o.lib && reason == o.reason; }
};
// GoogleTest finds this operator through the namespace of reason_t and prints a mismatch as
// "lib:reason" instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const reason_t &r) { return os << r.lib << ":" << r.reason; }

// The newest error's library and reason; the queue is emptied.
reason_t take_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    // An empty queue yields 0:0, so a test that expects an error fails visibly when none was
    // raised.
    if (code == 0) return {0, 0};
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

// All reasons on the queue, oldest first; the queue is emptied.
std::vector<int> take_reasons() {
    std::vector<int> out;
    // A code of 0 marks the end of the queue. Only the reason is kept, so tests that use this list
    // do not check the library.
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;) out.push_back(vnr_err_code_reason(code));
    return out;
}

// Builds a record that takes over p, q and g; callers must not free them afterwards. q may be
// null. The checks are EXPECT because ASSERT needs a function returning void.
DH *dh_of(BIGNUM *p, BIGNUM *q, BIGNUM *g) {
    DH *dh = DH_new();
    EXPECT_NE(nullptr, dh);
    EXPECT_EQ(1, DH_set0_pqg(dh, p, q, g));
    return dh;
}

// Two keys on a group agree; the secret has the byte length of p padded.
void expect_agreement(DH *a, DH *b) {
    // A failed ASSERT leaves only this helper, not the calling test. On success both records hold
    // keys, and callers go on to use them.
    ASSERT_EQ(1, DH_generate_key(a));
    ASSERT_EQ(1, DH_generate_key(b));
    // The size comes from a alone and serves for both buffers, so a and b must share the same p.
    const int n = DH_size(a);
    bytes ka(n), kb(n);
    ASSERT_EQ(n, DH_compute_key_padded(ka.data(), DH_get0_pub_key(b), a));
    ASSERT_EQ(n, DH_compute_key_padded(kb.data(), DH_get0_pub_key(a), b));
    EXPECT_EQ(ka, kb);
}

TEST_F(DhTest, NamedGroups) {
    struct Case {
        const char *name;
        // keylength is the group's private value length in bits, far below the modulus size: 225
        // for a 2048-bit p.
        int nid, bits, keylength;
    } cases[] = {
        {"ffdhe2048", 1126, 2048, 225}, {"ffdhe3072", 1127, 3072, 275}, {"ffdhe4096", 1128, 4096, 325},
        {"ffdhe6144", 1129, 6144, 375}, {"ffdhe8192", 1130, 8192, 400}, {"modp_1536", 1212, 1536, 200},
        {"modp_2048", 1213, 2048, 225}, {"modp_3072", 1214, 3072, 275}, {"modp_4096", 1215, 4096, 325},
        {"modp_6144", 1216, 6144, 375}, {"modp_8192", 1217, 8192, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DH_NAMED_GROUP *g = vnr_ffc_name_to_dh_named_group(c.name);
        ASSERT_NE(nullptr, g);
        // Compares pointers, not contents: the look-ups by name and by number must lead to the
        // same group object.
        EXPECT_EQ(g, vnr_ffc_uid_to_dh_named_group(c.nid));
        EXPECT_EQ(c.keylength, vnr_ffc_named_group_get_keylength(g));
        DH *dh = DH_new_by_nid(c.nid);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(c.nid, DH_get_nid(dh));
        EXPECT_EQ(c.bits, DH_bits(dh));
        EXPECT_EQ(1, vnr_dh_is_named_safe_prime_group(dh));
        // q = (p - 1) / 2 and g = 2.
        BIGNUM *t = BN_new();
        // Rebuilds p as 2q + 1 instead of halving it, so no rounding can hide a wrong low bit.
        // With q = 11 the steps give 22 and then 23.
        ASSERT_EQ(1, BN_lshift1(t, DH_get0_q(dh)));
        ASSERT_EQ(1, BN_add_word(t, 1));
        EXPECT_EQ(0, BN_cmp(t, DH_get0_p(dh)));
        EXPECT_TRUE(BN_is_word(DH_get0_g(dh), 2));
        // The same numbers set by hand are recognised, with or without q.
        DH *copy = dh_of(BN_dup(DH_get0_p(dh)), nullptr, BN_dup(DH_get0_g(dh)));
        EXPECT_EQ(c.nid, DH_get_nid(copy));
        // q was passed as null, so this holds only if recognising the group from p and g also
        // fills in its q.
        EXPECT_EQ(0, BN_cmp(DH_get0_q(copy), DH_get0_q(dh)));
        BN_free(t);
        DH_free(copy);
        DH_free(dh);
    }
    // Names match without regard to case, and an unknown name gives null.
    EXPECT_EQ(vnr_ffc_name_to_dh_named_group("ffdhe2048"), vnr_ffc_name_to_dh_named_group("FFDHE2048"));
    EXPECT_EQ(nullptr, vnr_ffc_name_to_dh_named_group("ffdhe1024"));
    EXPECT_EQ(nullptr, DH_new_by_nid(0));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_INVALID_PARAMETER_NID}), take_reason());

    // The RFC 3526 primes are the bn layer's.
    BIGNUM *p = BN_get_rfc3526_prime_2048(nullptr);
    // The constant 2 is duplicated because the record frees its g.
    DH *modp = dh_of(p, nullptr, BN_dup(&vnr_bn_const_2));
    EXPECT_EQ(1213, DH_get_nid(modp));
    // A changed g is no longer the group.
    BIGNUM *g5 = BN_new();
    BN_set_word(g5, 5);
    // Null for p and q keeps the ones already set. The group number found a moment ago must not
    // survive the change of g.
    EXPECT_EQ(1, DH_set0_pqg(modp, nullptr, nullptr, g5));
    EXPECT_EQ(0, DH_get_nid(modp));
    DH_free(modp);
}

TEST_F(DhTest, NullMethodIsRefusedAndTheKeyKeepsItsOwn) {
    DH *d = DH_new();
    ASSERT_NE(nullptr, d);
    const DH_METHOD *before = DH_get_method(d);
    EXPECT_EQ(0, DH_set_method(d, nullptr));
    const uint32_t code = ERR_take_oldest_code();
    EXPECT_EQ(ERR_LIB_DH, vnr_err_code_lib(code));
    // Both sides are cut to their low twelve bits, so higher bits in the reason constant do not
    // affect the comparison.
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER & 0xFFF, vnr_err_code_reason(code) & 0xFFF);
    EXPECT_EQ(before, DH_get_method(d));
    DH_free(d);
}

TEST_F(DhTest, SizeToGroupAndGenerationTypes) {
    EXPECT_EQ(1126, vnr_dh_get_named_group_uid_from_size(2048));
    EXPECT_EQ(1130, vnr_dh_get_named_group_uid_from_size(8192));
    // A size without a group gives 0 rather than the nearest larger group.
    EXPECT_EQ(0, vnr_dh_get_named_group_uid_from_size(1024));
    // The answer depends on the key type as well as the name: "fips186_4" is found for DHX but not
    // for DH, and "generator" the other way round. Failure is -1 because 0 is itself the id of
    // "generator".
    EXPECT_EQ(-1, vnr_dh_gen_type_name2id("fips186_4", DH_FLAG_TYPE_DH));
    EXPECT_EQ(2, vnr_dh_gen_type_name2id("fips186_4", DH_FLAG_TYPE_DHX));
    EXPECT_EQ(3, vnr_dh_gen_type_name2id("group", DH_FLAG_TYPE_DHX));
    EXPECT_EQ(0, vnr_dh_gen_type_name2id("generator", DH_FLAG_TYPE_DH));
    EXPECT_EQ(-1, vnr_dh_gen_type_name2id("generator", DH_FLAG_TYPE_DHX));
    EXPECT_STREQ("fips186_2", vnr_dh_gen_type_id2name(1));
    EXPECT_EQ(nullptr, vnr_dh_gen_type_id2name(7));
}

TEST_F(DhTest, AgreementOnNamedGroup) {
    DH *a = DH_new_by_nid(1126), *b = DH_new_by_nid(1126);
    // Also gives a and b the keys that the checks below read.
    expect_agreement(a, b);
    // The private value has the group's default length at most (225 bits).
    EXPECT_LE(BN_num_bits(DH_get0_priv_key(a)), 225);
    EXPECT_EQ(1, vnr_dh_check_pairwise(a));
    // Starting at -1 shows that the checks write the flags instead of adding bits to what was
    // there.
    int flags = -1;
    EXPECT_EQ(1, vnr_dh_check_priv_key(a, DH_get0_priv_key(a), &flags));
    EXPECT_EQ(1, DH_check_pub_key(a, DH_get0_pub_key(b), &flags));
    EXPECT_EQ(0, flags);
    // DH_check trusts a named group without testing.
    EXPECT_EQ(1, DH_check(a, &flags));
    EXPECT_EQ(0, flags);
    // A length above q's bits fails with "BN lib".
    DH *c = DH_new_by_nid(1126);
    // q = (p - 1) / 2 has 2047 bits here, so 2048 is the first length that is too long.
    DH_set_length(c, 2048);
    EXPECT_EQ(0, DH_generate_key(c));
    EXPECT_EQ((reason_t{ERR_LIB_DH, ERR_R_BN_LIB}), take_reason());
    DH_free(c);
    DH_free(a);
    DH_free(b);
}

// A secret with leading zero bytes: the unpadded form moves the bytes up
// and zeros the tail; the padded form keeps the full length.  The private
// values run through 2, 3, ... against a fixed peer until the secret's top
// byte is zero (the same one every run).
TEST_F(DhTest, PaddedAndUnpaddedSecret) {
    DH *b = DH_new_by_nid(1126);
    BIGNUM *kb = BN_new();
    BN_set_word(kb, 12345);
    // With a private value already set, DH_generate_key keeps it and computes only the public
    // value. That makes the peer the same on every run.
    DH_set0_key(b, nullptr, kb);
    ASSERT_EQ(1, DH_generate_key(b));
    const int n = DH_size(b);
    bool seen = false;
    // About one secret in 256 starts with a zero byte, so nearly 5000 tries leave ample room to
    // meet one.
    for (BN_ULONG x = 2; x < 5000 && !seen; x++) {
        DH *a = DH_new_by_nid(1126);
        BIGNUM *ka = BN_new();
        BN_set_word(ka, x);
        DH_set0_key(a, nullptr, ka);
        // The 0xAA fill proves that the zeros found later in the tail were written by
        // DH_compute_key and were not there before.
        bytes padded(n), plain(n, 0xAA);
        ASSERT_EQ(n, DH_compute_key_padded(padded.data(), DH_get0_pub_key(b), a));
        if (padded[0] == 0) {
            seen = true;
            size_t zeros = 0;
            while (padded[zeros] == 0) zeros++;
            // With one leading zero and n = 256, len is 255: plain[0..254] equals padded[1..255],
            // and plain[255] is zero.
            const int len = DH_compute_key(plain.data(), DH_get0_pub_key(b), a);
            EXPECT_EQ(n - static_cast<int>(zeros), len);
            EXPECT_TRUE(std::equal(padded.begin() + zeros, padded.end(), plain.begin()));
            EXPECT_TRUE(std::all_of(plain.begin() + len, plain.end(), [](unsigned char c) { return c == 0; }));
        }
        DH_free(a);
    }
    EXPECT_TRUE(seen);
    DH_free(b);
}

TEST_F(DhTest, PeerValuesRefused) {
    DH *a = DH_new_by_nid(1126);
    ASSERT_EQ(1, DH_generate_key(a));
    const BIGNUM *p = DH_get0_p(a);
    // p - 1 is -1 modulo p, so its powers are just 1 and p - 1. Like 0, 1 and p, it would give a
    // secret that can be guessed without either private value.
    BIGNUM *pm1 = BN_dup(p);
    BN_sub_word(pm1, 1);
    BIGNUM *zero = BN_new(), *one = BN_new();
    BN_zero(zero);
    BN_set_word(one, 1);
    bytes out(DH_size(a));
    // The casts give all four entries one type, which the braced list needs because p already
    // points to const.
    for (const BIGNUM *peer : {static_cast<const BIGNUM *>(zero), static_cast<const BIGNUM *>(one),
                               static_cast<const BIGNUM *>(pm1), p}) {
        EXPECT_EQ(-1, DH_compute_key(out.data(), peer, a));
        EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_INVALID_SECRET}), take_reason());
        // The checks refuse them too.
        int flags = 0;
        // A return of 1 says only that the check ran; the verdict is in the flags. The _ex form
        // turns a finding into a return of 0 and queued reasons.
        EXPECT_EQ(1, DH_check_pub_key(a, peer, &flags));
        EXPECT_NE(0, flags & (DH_CHECK_PUBKEY_TOO_SMALL | DH_CHECK_PUBKEY_TOO_LARGE));
        EXPECT_EQ(0, DH_check_pub_key_ex(a, peer));
        // Leftover reasons would spoil the exact list that take_reasons is compared with at the
        // end of this test.
        ERR_clear_queue();
    }
    // p - 2 as the peer value: the flag follows whether it lies in the
    // subgroup of order q, computed here.
    BIGNUM *outside = BN_dup(p);
    BN_sub_word(outside, 2);
    int flags = 0;
    EXPECT_EQ(1, DH_check_pub_key(a, outside, &flags));
    BIGNUM *t = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    // A value y lies in the subgroup of order q exactly when y^q mod p is 1. With p = 23 and q =
    // 11, 2^11 gives 1 but 21^11 gives 22, so 21, which is p - 2, lies outside.
    BN_mod_exp(t, outside, DH_get0_q(a), p, ctx);
    EXPECT_EQ(BN_is_one(t) ? 0 : DH_CHECK_PUBKEY_INVALID, flags);
    if (!BN_is_one(t)) {
        EXPECT_EQ(0, DH_check_pub_key_ex(a, outside));
        EXPECT_EQ(std::vector<int>{DH_R_CHECK_PUBKEY_INVALID}, take_reasons());
    }
    BN_CTX_free(ctx);
    BN_free(t);
    BN_free(outside);
    BN_free(pm1);
    BN_free(zero);
    BN_free(one);
    DH_free(a);
}

TEST_F(DhTest, SizeLimits) {
    // A 511-bit p: generation fails with "modulus too small", the secret
    // with 0 (not -1).
    BIGNUM *p = BN_new(), *g = BN_new();
    // p = 2^510 + 1 is odd and has 511 bits. It need not be prime, because the size is refused
    // first.
    BN_set_bit(p, 510);
    BN_set_bit(p, 0);
    BN_set_word(g, 2);
    DH *small = dh_of(p, nullptr, g);
    EXPECT_EQ(0, DH_generate_key(small));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_MODULUS_TOO_SMALL}), take_reason());
    // Gives the record a private value, so that the refusal below is due to the size and not to a
    // missing key.
    DH_set0_key(small, nullptr, BN_dup(BN_value_one()));
    unsigned char out[64];
    EXPECT_EQ(0, DH_compute_key(out, BN_value_one(), small));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_MODULUS_TOO_SMALL}), take_reason());
    DH_free(small);

    BIGNUM *big = BN_new(), *bigq = BN_new();
    // Setting bit 10000 makes a number of 10001 bits.
    BN_set_bit(big, 10000);
    BN_set_bit(big, 0);
    DH *large = dh_of(big, nullptr, BN_dup(&vnr_bn_const_2));
    EXPECT_EQ(0, DH_generate_key(large));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE}), take_reason());
    DH_free(large);
    BN_set_bit(bigq, 10000);
    // This p has an accepted size, so the refusal can only come from q.
    DH *largeq = dh_of(BN_get_rfc3526_prime_2048(nullptr), bigq, BN_dup(&vnr_bn_const_2));
    EXPECT_EQ(0, DH_generate_key(largeq));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_Q_TOO_LARGE}), take_reason());
    DH_free(largeq);
}

// Without q: the private value has exactly the chosen length (bits(p) - 1
// by default), a length of bits(p) fails, and with g = 2 and bit 2 of p
// clear every private value is even.
TEST_F(DhTest, PrivateLengthWithoutQ) {
    DH *params = DH_new();
    ASSERT_EQ(1, DH_generate_parameters_ex(params, 512, DH_GENERATOR_2, nullptr));
    // The parameters must not be a named group, since recognising one would supply q and this test
    // needs it absent.
    EXPECT_EQ(0, DH_get_nid(params));
    const int pbits = DH_bits(params);
    // For a 512-bit p, length 0 gives 511 bits, 300 gives exactly 300, and 512 is refused.
    struct Case {
        long length;
        int ok, bits;
    } cases[] = {{0, 1, pbits - 1}, {300, 1, 300}, {pbits, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // Each case needs a new record, because DH_generate_key would reuse a private value left
        // by the case before.
        DH *dh = dh_of(BN_dup(DH_get0_p(params)), nullptr, BN_dup(DH_get0_g(params)));
        DH_set_length(dh, c.length);
        EXPECT_EQ(c.ok, DH_generate_key(dh));
        if (c.ok) {
            EXPECT_EQ(c.bits, BN_num_bits(DH_get0_priv_key(dh)));
            int flags = 0;
            EXPECT_EQ(1, vnr_dh_check_priv_key(dh, DH_get0_priv_key(dh), &flags));
        }
        ERR_clear_queue();
        DH_free(dh);
    }
    // vnr_dh_check_priv_key without q and length 0.
    DH *dh = dh_of(BN_dup(DH_get0_p(params)), nullptr, BN_dup(DH_get0_g(params)));
    int flags = 0;
    BIGNUM *x = BN_new();
    // For a 512-bit p this sets bit 510, so x has 511 bits, the longest accepted.
    BN_set_bit(x, pbits - 2);
    EXPECT_EQ(1, vnr_dh_check_priv_key(dh, x, &flags));
    // Bit 510 stays set, so x is now 2^511 + 2^510 and has 512 bits, one too many. The value 1
    // below is refused at the lower end.
    BN_set_bit(x, pbits - 1);
    EXPECT_EQ(0, vnr_dh_check_priv_key(dh, x, &flags));
    EXPECT_EQ(0, vnr_dh_check_priv_key(dh, BN_value_one(), &flags));
    BN_free(x);
    DH_free(dh);

    // g = 2 and a 512-bit p with bit 2 clear (2^511 + 3; the rule on the
    // exponent does not need p prime): every private value is even.
    BIGNUM *p = BN_new();
    // Adding 3 to 2^511 sets bits 0 and 1 and leaves bit 2 clear.
    BN_set_bit(p, 511);
    BN_add_word(p, 3);
    DH *even = dh_of(p, nullptr, BN_dup(&vnr_bn_const_2));
    // If parity were random, eight even values in a row would still turn up once in 256 runs.
    for (int i = 0; i < 8; i++) {
        // The old private value has to go, or DH_generate_key would keep it and draw nothing new.
        // The pointer is cleared so that the freed number is not used again.
        BN_clear_free(even->priv_key);
        even->priv_key = nullptr;
        ASSERT_EQ(1, DH_generate_key(even));
        EXPECT_FALSE(BN_is_odd(DH_get0_priv_key(even)));
    }
    DH_free(even);

    // Agreement on the generated parameters.
    DH *a = dh_of(BN_dup(DH_get0_p(params)), nullptr, BN_dup(DH_get0_g(params)));
    DH *b = dh_of(BN_dup(DH_get0_p(params)), nullptr, BN_dup(DH_get0_g(params)));
    expect_agreement(a, b);
    DH_free(a);
    DH_free(b);
    DH_free(params);
}

TEST_F(DhTest, ParameterGeneration) {
    struct Case {
        int generator;
        // The remainder of p makes the generator a square modulo p, so it generates the subgroup
        // of order (p - 1) / 2. For example, 23 mod 24 is 23 and 5 * 5 = 25 is 2 modulo 23; 59 mod
        // 60 is 59 and 8 * 8 = 64 is 5 modulo 59.
        BN_ULONG mod, rem;
    } cases[] = {{2, 24, 23}, {5, 60, 59}, {3, 12, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.generator);
        DH *dh = DH_generate_parameters(512, c.generator, nullptr, nullptr);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(512, DH_bits(dh));
        EXPECT_EQ(c.rem, BN_mod_word(DH_get0_p(dh), c.mod));
        EXPECT_TRUE(BN_is_word(DH_get0_g(dh), static_cast<BN_ULONG>(c.generator)));
        int flags = -1;
        EXPECT_EQ(1, DH_check(dh, &flags));
        EXPECT_EQ(0, flags);
        EXPECT_EQ(1, DH_check_ex(dh));
        DH_free(dh);
    }
    DH *dh = DH_new();
    EXPECT_EQ(0, DH_generate_parameters_ex(dh, 512, 1, nullptr));
    // Both reasons must be queued in this order: the specific one first, then the general one.
    EXPECT_EQ((std::vector<int>{DH_R_BAD_GENERATOR, ERR_R_BN_LIB}), take_reasons());
    EXPECT_EQ(0, DH_generate_parameters_ex(dh, 511, 2, nullptr));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_MODULUS_TOO_SMALL}), take_reason());
    DH_free(dh);

    // FIPS 186-4 parameters with a subgroup for X9.42 keys.
    DH *x = DH_new();
    ASSERT_EQ(1, vnr_dh_generate_ffc_parameters(x, DH_PARAMGEN_TYPE_FIPS_186_4, 1024, 160, nullptr));
    int flags = -1;
    EXPECT_EQ(1, DH_check(x, &flags));
    EXPECT_EQ(0, flags);
    DH *y = DH_new();
    // Both sides need the same p, q and g before either generates its key.
    vnr_ffc_params_copy(vnr_dh_get0_params(y), vnr_dh_get0_params(x));
    expect_agreement(x, y);
    // With a 160-bit q, the private value stays within the length of q although p has 1024 bits.
    EXPECT_LE(BN_num_bits(DH_get0_priv_key(x)), 160);
    DH_free(x);
    DH_free(y);
}

TEST_F(DhTest, ParameterCheckBits) {
    DH *good = DH_generate_parameters(512, 2, nullptr, nullptr);
    ASSERT_NE(nullptr, good);
    const BIGNUM *p = DH_get0_p(good);
    // Null for np or g means a copy of the good p or of 2, while a null q stays absent. The record
    // takes over whatever is passed. p points into good, so good has to live until the last use of
    // this lambda.
    auto with = [&](BIGNUM *np, BIGNUM *q, BIGNUM *g) { return dh_of(np ? np : BN_dup(p), q, g ? g : BN_dup(&vnr_bn_const_2)); };
    BIGNUM *pm1 = BN_dup(p);
    BN_sub_word(pm1, 1);
    BIGNUM *q = BN_dup(p);
    // p is odd, so the shift drops its low bit and gives (p - 1) / 2: 23 becomes 11.
    BN_rshift1(q, q);
    struct Case {
        const char *what;
        DH *dh;
        // The two columns differ because DH_check_params reports nothing about q, while DH_check
        // tests it. With p = 23 and q lowered from 11 to 10, 10 is not prime, does not divide 22,
        // and 2^10 mod 23 is 12 instead of 1. A q larger than p raises just the one flag.
        int params_flags, check_flags;
    } cases[] = {
        {"good safe prime", with(nullptr, nullptr, nullptr), 0, 0},
        {"g = p - 1", with(nullptr, nullptr, BN_dup(pm1)), DH_NOT_SUITABLE_GENERATOR, DH_NOT_SUITABLE_GENERATOR},
        {"even p", with(BN_dup(pm1), nullptr, nullptr), DH_CHECK_P_NOT_PRIME, DH_CHECK_P_NOT_PRIME},
        {"q = (p - 1) / 2", with(nullptr, BN_dup(q), nullptr), 0, 0},
        {"q not dividing p - 1", with(nullptr, [&] { BIGNUM *b = BN_dup(q); BN_sub_word(b, 1); return b; }(), nullptr), 0,
         DH_CHECK_INVALID_Q_VALUE | DH_NOT_SUITABLE_GENERATOR | DH_CHECK_Q_NOT_PRIME},
        {"q larger than p", with(nullptr, [&] { BIGNUM *b = BN_dup(p); BN_lshift1(b, b); return b; }(), nullptr), 0,
         DH_CHECK_INVALID_Q_VALUE},
    };
    // A wrong j.
    DH *wrongj = with(nullptr, BN_dup(q), nullptr);
    // j is the cofactor (p - 1) / q, which is 2 for this q, so 3 must be reported.
    BIGNUM *j = BN_new();
    BN_set_word(j, 3);
    vnr_ffc_params_set0_j(vnr_dh_get0_params(wrongj), j);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int flags = -1;
        EXPECT_EQ(1, DH_check_params(c.dh, &flags));
        EXPECT_EQ(c.params_flags, flags);
        // Reuses flags without a reset, so bits left by DH_check_params would show up here if
        // DH_check did not overwrite them.
        EXPECT_EQ(1, DH_check(c.dh, &flags));
        EXPECT_EQ(c.check_flags, flags);
        EXPECT_EQ(c.check_flags == 0 ? 1 : 0, DH_check_ex(c.dh));
        ERR_clear_queue();
        DH_free(c.dh);
    }
    int flags = -1;
    EXPECT_EQ(1, DH_check(wrongj, &flags));
    EXPECT_EQ(DH_CHECK_INVALID_J_VALUE, flags);
    EXPECT_EQ(0, DH_check_ex(wrongj));
    EXPECT_EQ(std::vector<int>{DH_R_CHECK_INVALID_J_VALUE}, take_reasons());
    // q > p: the public-value check answers 1 with 0x24.
    DH *bigq = with(nullptr, [&] { BIGNUM *b = BN_dup(p); BN_lshift1(b, b); return b; }(), nullptr);
    flags = 0;
    EXPECT_EQ(1, DH_check_pub_key(bigq, &vnr_bn_const_2, &flags));
    EXPECT_EQ(0x24, flags);
    // The parameter check's reasons, in order.
    DH *bad = with(BN_dup(pm1), nullptr, BN_dup(pm1));
    EXPECT_EQ(0, DH_check_params_ex(bad));
    EXPECT_EQ((std::vector<int>{DH_R_CHECK_P_NOT_PRIME, DH_R_NOT_SUITABLE_GENERATOR}), take_reasons());
    DH_free(bad);
    DH_free(bigq);
    DH_free(wrongj);
    BN_free(pm1);
    BN_free(q);
    DH_free(good);
}

TEST_F(DhTest, RecordAndPublicValueBytes) {
    // p and g must be given unless present; nothing changes on failure.
    DH *dh = DH_new();
    EXPECT_EQ(0, DH_set0_pqg(dh, nullptr, nullptr, BN_dup(&vnr_bn_const_2)));
    EXPECT_EQ(nullptr, DH_get0_g(dh));
    unsigned char *out = nullptr;
    // The last two arguments are the buffer size and whether to allocate. Without a public value
    // the call returns 0.
    EXPECT_EQ(0u, vnr_dh_key2buf(dh, &out, 0, 1));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_INVALID_PUBKEY}), take_reason());
    DH_free(dh);

    DH *a = DH_new_by_nid(1126);
    ASSERT_EQ(1, DH_generate_key(a));
    // A null buffer asks only for the length: 256 bytes for a 2048-bit p.
    EXPECT_EQ(256u, vnr_dh_key2buf(a, nullptr, 0, 0));
    unsigned char small[100];
    unsigned char *sp = small;
    // Without allocation the caller's buffer must hold all 256 bytes; 100 are refused.
    EXPECT_EQ(0u, vnr_dh_key2buf(a, &sp, sizeof(small), 0));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_INVALID_SIZE}), take_reason());
    // This time the function allocates the buffer. The test owns it and releases it with VNR_free
    // after its last use with nop.
    ASSERT_EQ(256u, vnr_dh_key2buf(a, &out, 0, 1));
    DH *b = DH_new_by_nid(1126);
    EXPECT_EQ(1, vnr_dh_buf2key(b, out, 256));
    EXPECT_EQ(0, BN_cmp(DH_get0_pub_key(a), DH_get0_pub_key(b)));
    // The single byte 1 decodes to the public value 1, which is out of range.
    const unsigned char one = 1;
    EXPECT_EQ(0, vnr_dh_buf2key(b, &one, 1));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_INVALID_PUBKEY}), take_reason());
    DH *nop = DH_new();
    EXPECT_EQ(0, vnr_dh_buf2key(nop, out, 256));
    EXPECT_EQ((reason_t{ERR_LIB_DH, DH_R_NO_PARAMETERS_SET}), take_reason());
    VNR_free(out);
    DH_free(nop);

    // References: released only by the last free.
    EXPECT_EQ(1, DH_up_ref(a));
    // The count goes from 2 to 1 here, so reading p afterwards is still valid; the next free ends
    // the record.
    DH_free(a);
    EXPECT_NE(nullptr, DH_get0_p(a));
    DH_free(a);
    DH_free(b);

    EXPECT_EQ(112, [] {
        // The strength is read into s before the record is freed, and only then returned.
        DH *d = DH_new_by_nid(1126);
        const int s = DH_security_bits(d);
        DH_free(d);
        return s;
    }());
}

int fake_init_calls = 0;
// Counts its calls and returns 1, which reports success to the caller. Methods expects one call
// from DH_set_method and a second from DH_new.
int fake_init(DH *) { return ++fake_init_calls > 0; }

TEST_F(DhTest, Methods) {
    const DH_METHOD *builtin = DH_builtin_method();
    EXPECT_STREQ("Velnor DH Method", DH_meth_get0_name(builtin));
    EXPECT_EQ(builtin, DH_get_default_method());
    DH_METHOD *m = DH_meth_new("empty", 0);
    ASSERT_NE(nullptr, m);
    DH *dh = DH_new_by_nid(1126);
    EXPECT_EQ(DH_FLAG_CACHE_MONT_P, DH_test_flags(dh, DH_FLAG_CACHE_MONT_P));
    EXPECT_EQ(1, DH_set_method(dh, m));
    // Empty slots are refused, never called.
    EXPECT_EQ(0, DH_generate_key(dh));
    EXPECT_EQ((reason_t{ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED}), take_reason());
    unsigned char out[256];
    // An empty slot gives -1 for the secret but 0 for key generation, so callers must test the two
    // differently.
    EXPECT_EQ(-1, DH_compute_key(out, &vnr_bn_const_2, dh));
    EXPECT_EQ((reason_t{ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED}), take_reason());
    EXPECT_EQ(-1, DH_compute_key_padded(out, &vnr_bn_const_2, dh));
    EXPECT_EQ((reason_t{ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED}), take_reason());
    // The built-in key and secret functions over an empty exponentiation slot.
    DH_meth_set_generate_key(m, DH_meth_get_generate_key(builtin));
    DH_meth_set_compute_key(m, DH_meth_get_compute_key(builtin));
    // The built-in key generation now runs, but it still fails because it does its exponentiation
    // through the method's own slot, which is empty.
    EXPECT_EQ(0, DH_generate_key(dh));
    ERR_clear_queue();
    DH_meth_set_bn_mod_exp(m, DH_meth_get_bn_mod_exp(builtin));
    DH_meth_set_init(m, fake_init);
    // Copied only after the slots are filled, so the copy can generate keys and carries fake_init.
    // Renaming it must leave m's name alone.
    DH_METHOD *dup = DH_meth_dup(m);
    EXPECT_EQ(1, DH_meth_set1_name(dup, "copy"));
    EXPECT_STREQ("copy", DH_meth_get0_name(dup));
    EXPECT_STREQ("empty", DH_meth_get0_name(m));
    EXPECT_EQ(1, DH_set_method(dh, dup));
    EXPECT_EQ(1, fake_init_calls);
    EXPECT_EQ(1, DH_generate_key(dh));
    // The default applies to records created from now on, so DH_new runs fake_init a second time.
    DH_set_default_method(dup);
    DH *other = DH_new();
    EXPECT_EQ(2, fake_init_calls);
    // The default is shared by the whole process. Left in place, it would point later tests at a
    // method that is freed below.
    DH_set_default_method(nullptr);
    EXPECT_EQ(builtin, DH_get_default_method());
    DH_free(other);
    DH_free(dh);
    // The methods are freed after the records that use them.
    DH_meth_free(dup);
    DH_meth_free(m);
}

// Botan's NIST KAS vectors: x with the peer's y gives K (padded to p).
TEST_F(DhTest, BotanSharedSecrets) {
    vectors::botan_use use{.keys = {{"P", vectors::kind::text},
                                    {"G", vectors::kind::text},
                                    {"Q", vectors::kind::text, true},
                                    {"X", vectors::kind::text},
                                    {"Y", vectors::kind::text},
                                    {"KDF", vectors::kind::text, true},
                                    {"OutLen", vectors::kind::integer, true},
                                    {"K"}}};
    int checked = 0;
    vectors::run_botan("botan/pubkey/dh.vec", use, [&](const vectors::botan_record &r) {
        // Returning here skips this record only; the run goes on with the next one.
        if (r.has("KDF")) return;  // the X9.42 KDF front is not here
        BIGNUM *p = num(r.text("P"));
        // Smaller moduli are refused by the secret computation, as SizeLimits shows, so they
        // cannot be compared. No record owns p yet, so it is freed by hand.
        if (BN_num_bits(p) < DH_MIN_MODULUS_BITS) {
            BN_free(p);
            return;
        }
        DH *dh = dh_of(p, r.has("Q") ? num(r.text("Q")) : nullptr, num(r.text("G")));
        // Only the private value is set, since the secret needs just x, p and the peer's y.
        ASSERT_EQ(1, DH_set0_key(dh, nullptr, num(r.text("X"))));
        BIGNUM *y = num(r.text("Y"));
        const bytes want = r.bytes("K");
        bytes got(DH_size(dh));
        ASSERT_EQ(DH_size(dh), DH_compute_key_padded(got.data(), y, dh));
        // The vector's K may be shorter than p, so zeros are put in front: a 127-byte K with a
        // 128-byte p gets one. K must not be longer than p.
        bytes padded(got.size() - want.size(), 0);
        padded.insert(padded.end(), want.begin(), want.end());
        EXPECT_EQ(padded, got);
        checked++;
        BN_free(y);
        DH_free(dh);
    });
    // Because records can be skipped, a minimum count keeps the test from passing with little or
    // nothing compared.
    EXPECT_GE(checked, 30);
}

// Botan's invalid public values fail the full check (not in the subgroup).
TEST_F(DhTest, BotanInvalidPublicValues) {
    vectors::botan_use use{.keys = {{"P", vectors::kind::text, true},
                                    {"G", vectors::kind::text, true},
                                    {"Q", vectors::kind::text, true},
                                    {"InvalidKey", vectors::kind::text, true}}};
    // Kept outside the callback so that a record with only InvalidKey is tested against the group
    // read last.
    std::string P, G, Q;
    int checked = 0;
    vectors::run_botan("botan/pubkey/dh_invalid.vec", use, [&](const vectors::botan_record &r) {
        if (r.has("P")) {
            P = r.text("P");
            G = r.text("G");
            Q = r.text("Q");
        }
        // Comes after the group is stored, so a record may carry parameters, a key or both.
        if (!r.has("InvalidKey")) return;
        // The numbers are parsed again for each key because the record takes them over and frees
        // them.
        DH *dh = dh_of(num(P), num(Q), num(G));
        BIGNUM *y = num(r.text("InvalidKey"));
        int flags = 0;
        EXPECT_EQ(1, DH_check_pub_key(dh, y, &flags));
        EXPECT_NE(0, flags);
        EXPECT_EQ(0, DH_check_pub_key_ex(dh, y));
        ERR_clear_queue();
        checked++;
        BN_free(y);
        DH_free(dh);
    });
    // Fails the test if the file yielded no invalid key at all.
    EXPECT_GT(checked, 0);
}

}  // namespace

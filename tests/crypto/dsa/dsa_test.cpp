// The DSA record, the DER form of signatures and the built-in method:
// the DER cases (integer forms, length forms, what the reader refuses),
// DSA_size, signing and verification on a FIPS 186-3 domain with a key
// generated here, the ranges verification refuses silently, DSA_verify's
// exact-DER rule, a method with empty slots, and a too short q.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dsa_certtool_keys.inc"
#include "dsa_test_util.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

namespace vectors = vnrtest::vectors;
using namespace dsatest;
using vectors::from_hex;
using vectors::to_hex;

// Fixture for a key on the shared test domain; the generator has a fixed seed, so the digests
// repeat from run to run although the keys do not.
class DsaTest : public vnrtest::QueueClearedTest {
protected:
    // The caller owns the key and frees it. The EXPECT checks do not stop the function, so a
    // failed step is recorded and the record is still returned.
    DSA *generated_key() {
        DSA *d = DSA_new();
        EXPECT_EQ(1, DSA_set0_pqg(d, bn(kP), bn(kQ), bn(kG)));
        EXPECT_EQ(1, DSA_generate_key(d));
        return d;
    }
    std::mt19937 rng{46};
};

// Encodes r and s as a signature and returns the DER in hexadecimal. It also checks that the
// length counted with a null output equals the length written.
std::string der_sig(const BIGNUM *r, const BIGNUM *s) {
    DSA_SIG *sig = DSA_SIG_new();
    // The signature takes over what it is given, so it gets copies and the caller keeps r and s.
    EXPECT_EQ(1, DSA_SIG_set0(sig, BN_dup(r), BN_dup(s)));
    const int counted = i2d_DSA_SIG(sig, nullptr);
    unsigned char *der = nullptr;
    const int len = i2d_DSA_SIG(sig, &der);
    EXPECT_EQ(counted, len);
    std::string out = len > 0 ? to_hex(bytes(der, der + len)) : "";
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    DSA_SIG_free(sig);
    return out;
}

// An INTEGER is signed, so a value whose top bit is set gets a zero byte in front. For r = 80 this
// gives 02 02 00 80, four bytes, and with the three of s = 1 the SEQUENCE length is 07. 7F needs
// no such byte and gives 06.
TEST_F(DsaTest, DerIntegerForms) {
    struct Case {
        const char *r, *want;
    } cases[] = {
        {"80", "300702020080020101"},
        {"00", "3006020100020101"},
        {"7F", "300602017F020101"},
        {"FF00", "3008020300FF00020101"},
    };
    BIGNUM *one = bn(std::string("01"));
    for (const Case &c : cases) {
        BIGNUM *r = bn(std::string(c.r));
        std::string want = c.want;
        // The table is in capitals while to_hex writes small letters, so the expected text is
        // lowered before the comparison.
        for (auto &ch : want) ch = static_cast<char>(tolower(ch));
        EXPECT_EQ(want, der_sig(r, one)) << c.r;
        BN_free(r);
    }
    BN_free(one);
}

TEST_F(DsaTest, NullMethodIsRefusedAndTheKeyKeepsItsOwn) {
    DSA *d = DSA_new();
    ASSERT_NE(nullptr, d);
    const DSA_METHOD *before = DSA_get_method(d);
    EXPECT_EQ(0, DSA_set_method(d, nullptr));
    const uint32_t code = ERR_take_oldest_code();
    EXPECT_EQ(ERR_LIB_DSA, vnr_err_code_lib(code));
    // Compares just the low 12 bits of the reason, so higher bits in either value do not matter.
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER & 0xFFF, vnr_err_code_reason(code) & 0xFFF);
    EXPECT_EQ(before, DSA_get_method(d));
    DSA_free(d);
}

TEST_F(DsaTest, DerLengthForms) {
    // Contents of exactly 128 and 256 bytes: 81 80 and 82 01 00.
    struct Case {
        // 62-byte numbers take 64 bytes each with tag and length, 128 in all, the first size that
        // needs the long form. 126-byte ones take 128 each, 256 in all, the first that needs two
        // length bytes. 61-byte ones give 126, hex 7e, still the short form.
        int rbytes, sbytes;
        const char *prefix;
    } cases[] = {{62, 62, "308180"}, {126, 126, "30820100"}, {61, 61, "307e"}};
    for (const Case &c : cases) {
        // Both fill bytes have a clear top bit, so no zero byte is added and the sizes in the
        // table come out exactly.
        bytes rb(static_cast<size_t>(c.rbytes), 0x11), sb(static_cast<size_t>(c.sbytes), 0x22);
        BIGNUM *r = bn(rb), *s = bn(sb);
        const std::string der = der_sig(r, s);
        EXPECT_EQ(c.prefix, der.substr(0, std::string(c.prefix).size())) << c.rbytes;
        BN_free(r);
        BN_free(s);
    }
}

// Accepted rows state how far the reader must advance: 30 06 and six bytes of contents make 8. In
// the last row the header 30 81 06 is three bytes long, so 9 are read and the final 00 is left.
TEST_F(DsaTest, DerReaderRefuses) {
    struct Case {
        const char *der;
        long consumed;  // 0: refused
    } cases[] = {
        {"3006020101020101", 8},
        {"30060201010201010000", 8},      // bytes after the SEQUENCE are not read
        {"300702020001020101", 0},        // superfluous leading zero... with a positive byte
        {"3007020200 7F020101", 0},       // 02 02 00 7F
        {"3006020180020101", 0},          // negative
        {"30050200020101", 0},            // empty INTEGER
        {"3009020101020101020101", 0},    // a third INTEGER inside
        {"3083000006020101020101", 0},    // length form 0x83
        {"3080020101020101", 0},          // indefinite length
        {"3106020101020101", 0},          // not a SEQUENCE
        {"300602010102", 0},              // truncated
        {"", 0},
        {"30810602010102010100", 9},      // non-minimal long form is read (DSA_verify refuses it)
    };
    for (const Case &c : cases) {
        // Spaces in the table are for the reader and are dropped before the text is decoded.
        std::string hex;
        for (const char *p = c.der; *p; p++)
            if (*p != ' ') hex += *p;
        const bytes der = from_hex(hex);
        const unsigned char *p = der.data();
        DSA_SIG *sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size()));
        if (c.consumed) {
            ASSERT_NE(nullptr, sig) << hex;
            EXPECT_EQ(c.consumed, p - der.data()) << hex;
        } else {
            EXPECT_EQ(nullptr, sig) << hex;
            // A refused read must also leave the input pointer where it was.
            EXPECT_EQ(der.data(), p) << hex;
        }
        DSA_SIG_free(sig);
    }
}

TEST_F(DsaTest, Sizes) {
    // The size is the worst case, with both numbers as long as q and a zero byte in front. For 160
    // bits that is 2 * (2 + 1 + 20) + 2 = 48; for 224 bits 2 * 31 + 2 = 64; for 256 bits 2 * 35 +
    // 2 = 72.
    struct Case {
        int qbits, size;
    } cases[] = {{160, 48}, {224, 64}, {256, 72}};
    for (const Case &c : cases) {
        DSA *d = DSA_new();
        // Without parameters there is nothing to measure, and both functions answer -1 instead of
        // 0.
        EXPECT_EQ(-1, DSA_size(d));
        EXPECT_EQ(-1, DSA_bits(d));
        BIGNUM *q = BN_new();
        // Sets the top bit so that q has exactly the wanted length; it need not be prime, as only
        // its length is used here.
        ASSERT_EQ(1, BN_set_bit(q, c.qbits - 1));
        ASSERT_EQ(1, BN_add_word(q, 1));
        EXPECT_EQ(0, DSA_set0_pqg(d, nullptr, q, nullptr));  // no p or g yet
        // The refused call did not take q over, so it is freed here. After the successful call
        // below q2 belongs to d and must not be freed.
        BN_free(q);
        BIGNUM *q2 = BN_new();
        ASSERT_EQ(1, BN_set_bit(q2, c.qbits - 1));
        ASSERT_EQ(1, DSA_set0_pqg(d, bn(kP), q2, bn(kG)));
        EXPECT_EQ(c.size, DSA_size(d)) << c.qbits;
        unsigned int len = 0;
        // A null output buffer asks for the maximum length and signs nothing, so this succeeds on
        // a record without a private key.
        EXPECT_EQ(1, DSA_sign(0, nullptr, 0, nullptr, &len, d));
        EXPECT_EQ(static_cast<unsigned int>(c.size), len);
        // DSA_bits measures p, so it is the same for each length of q.
        EXPECT_EQ(2048, DSA_bits(d));
        EXPECT_EQ(1, DSA_set0_key(d, nullptr, nullptr));
        DSA_free(d);
    }
}

TEST_F(DsaTest, SignAndVerify) {
    DSA *d = generated_key();
    ASSERT_NE(nullptr, DSA_get0_priv_key(d));
    // x in [1, q - 1], y = g^x mod p.
    EXPECT_LT(BN_cmp(DSA_get0_priv_key(d), DSA_get0_q(d)), 0);
    // q has 224 bits: 20 bytes are shorter than q, 28 fit it exactly, and 32 and 64 have to be
    // cut.
    for (size_t dlen : {size_t{20}, size_t{28}, size_t{32}, size_t{64}}) {
        bytes h = vnrtest::random_bytes(rng, dlen);
        bytes sig(static_cast<size_t>(DSA_size(d)));
        unsigned int len = 0;
        ASSERT_EQ(1, DSA_sign(0, h.data(), static_cast<int>(h.size()), sig.data(), &len, d));
        EXPECT_EQ(1, DSA_verify(0, h.data(), static_cast<int>(h.size()), sig.data(), static_cast<int>(len), d));
        // A digest longer than q counts only by its leading bytes.
        if (dlen > 28) {
            bytes cut(h.begin(), h.begin() + 28);
            EXPECT_EQ(1, DSA_verify(0, cut.data(), 28, sig.data(), static_cast<int>(len), d));
        }
        // The first byte counts at each of these lengths; a flip near the end of a 64-byte digest
        // would go unnoticed.
        h[0] ^= 1;
        EXPECT_EQ(0, DSA_verify(0, h.data(), static_cast<int>(h.size()), sig.data(), static_cast<int>(len), d));
    }
    // A signature that does not match is an answer, not an error, so the refusals above must leave
    // the queue empty.
    EXPECT_EQ(0, ERR_peek_newest_code());
    DSA_free(d);
}

// A key given other parameters after signing (which caches the
// Montgomery context of p and the comb table of g) signs and verifies with
// the new ones: its signatures verify under a fresh key of the same
// numbers, first with only g replaced, then with the whole domain of
// certtool's key.
TEST_F(DsaTest, NewParametersAfterSigningAreUsed) {
    DSA *d = generated_key();
    const bytes trad = from_hex(kCerttoolDsaPrivateKey);
    const unsigned char *in = trad.data();
    DSA *other = d2i_DSAPrivateKey(nullptr, &in, long(trad.size()));
    ASSERT_NE(nullptr, other);
    bytes h = vnrtest::random_bytes(rng, 32);
    // Signs with d and verifies with both keys. Checking with d alone would not be enough, since a
    // stale cache could serve signing and verification alike and agree with itself; fresh has not
    // seen the old parameters.
    auto sign_and_check = [&](DSA *fresh) {
        // The size is asked anew on each call because the last step replaces q.
        bytes sig(static_cast<size_t>(DSA_size(d)));
        unsigned int len = 0;
        ASSERT_EQ(1, DSA_sign(0, h.data(), 32, sig.data(), &len, d));
        EXPECT_EQ(1, DSA_verify(0, h.data(), 32, sig.data(), static_cast<int>(len), d));
        EXPECT_EQ(1, DSA_verify(0, h.data(), 32, sig.data(), static_cast<int>(len), fresh));
    };
    // This first round fills the caches that the later replacements have to invalidate.
    sign_and_check(d);
    // g' = g^2 (of order q too), y' = y^2: the same x.
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *g2 = BN_new(), *y2 = BN_new();
    ASSERT_EQ(1, BN_mod_sqr(g2, DSA_get0_g(d), DSA_get0_p(d), ctx));
    ASSERT_EQ(1, BN_mod_sqr(y2, DSA_get0_pub_key(d), DSA_get0_p(d), ctx));
    // fresh gets copies, made before the next two calls hand g2 and y2 over to d.
    DSA *fresh = key(BN_dup(DSA_get0_p(d)), BN_dup(DSA_get0_q(d)), BN_dup(g2), BN_dup(y2));
    // A null argument keeps the number already held, so p and q stay and g alone changes; likewise
    // the call below keeps x.
    ASSERT_EQ(1, DSA_set0_pqg(d, nullptr, nullptr, g2));
    ASSERT_EQ(1, DSA_set0_key(d, y2, nullptr));
    sign_and_check(fresh);
    DSA_free(fresh);
    // Copies throughout, because other keeps its own numbers and serves as the independent
    // verifier afterwards.
    ASSERT_EQ(1, DSA_set0_pqg(d, BN_dup(DSA_get0_p(other)), BN_dup(DSA_get0_q(other)), BN_dup(DSA_get0_g(other))));
    ASSERT_EQ(1, DSA_set0_key(d, BN_dup(DSA_get0_pub_key(other)), BN_dup(DSA_get0_priv_key(other))));
    sign_and_check(other);
    BN_CTX_free(ctx);
    DSA_free(other);
    DSA_free(d);
}

TEST_F(DsaTest, VerifyRangesAndExactDer) {
    DSA *d = generated_key();
    bytes h = vnrtest::random_bytes(rng, 28);
    DSA_SIG *sig = DSA_do_sign(h.data(), 28, d);
    ASSERT_NE(nullptr, sig);
    const BIGNUM *r, *s;
    DSA_SIG_get0(sig, &r, &s);
    EXPECT_EQ(1, DSA_do_verify(h.data(), 28, sig, d));
    // r = 0, s = q, a negative s: invalid, with no error.
    BIGNUM *neg = BN_dup(s);
    BN_set_negative(neg, 1);
    const BIGNUM *q = DSA_get0_q(d);
    // Each row owns its two numbers, since the signature built from them takes them over and frees
    // them. That is why r, s and q are duplicated; a fresh BN_new is zero.
    struct Case {
        BIGNUM *r, *s;
    } cases[] = {{BN_new(), BN_dup(s)}, {BN_dup(r), BN_dup(q)}, {BN_dup(r), neg}};
    for (const Case &c : cases) {
        DSA_SIG *bad = DSA_SIG_new();
        ASSERT_EQ(1, DSA_SIG_set0(bad, c.r, c.s));
        EXPECT_EQ(0, DSA_do_verify(h.data(), 28, bad, d));
        EXPECT_EQ(0, ERR_peek_newest_code());
        DSA_SIG_free(bad);
    }
    // The DER form with an extra leading zero in r, or with a trailing
    // byte, is refused with -1.
    unsigned char *der = nullptr;
    const int len = i2d_DSA_SIG(sig, &der);
    // Makes sure that the offsets edited below lie within the encoding.
    ASSERT_GT(len, 8);
    bytes good(der, der + len);
    EXPECT_EQ(1, DSA_verify(0, h.data(), 28, good.data(), len, d));
    bytes trailing = good;
    // d2i_DSA_SIG would stop before this byte and succeed; DSA_verify has to look at the whole
    // length it is given.
    trailing.push_back(0);
    EXPECT_EQ(-1, DSA_verify(0, h.data(), 28, trailing.data(), static_cast<int>(trailing.size()), d));
    bytes padded = good;
    // Byte 1 is the length of the SEQUENCE, byte 3 the length of r, and r starts at byte 4. Both
    // lengths grow by one with the inserted zero, so the superfluous zero is the one defect. The
    // contents are at most 62 bytes here, so the short length form still holds.
    padded[1]++;
    padded[3]++;
    padded.insert(padded.begin() + 4, 0);
    EXPECT_EQ(-1, DSA_verify(0, h.data(), 28, padded.data(), static_cast<int>(padded.size()), d));
    bytes longform = good;
    // Turns 30 LL into 30 81 LL, a long form for a length below 128. The reader takes it, as
    // DerReaderRefuses shows, but it is not the exact DER form.
    longform.insert(longform.begin() + 1, 0x81);
    EXPECT_EQ(-1, DSA_verify(0, h.data(), 28, longform.data(), static_cast<int>(longform.size()), d));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    DSA_SIG_free(sig);
    DSA_free(d);
}

TEST_F(DsaTest, MethodWithEmptySlotsIsRefused) {
    DSA_METHOD *m = DSA_meth_new("empty", 0);
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("empty", DSA_meth_get0_name(m));
    DSA *d = generated_key();
    // The method is set after the key was generated, so that generation still runs with the
    // built-in one.
    ASSERT_EQ(1, DSA_set_method(d, m));
    bytes h(28, 1);
    EXPECT_EQ(nullptr, DSA_do_sign(h.data(), 28, d));
    reason_t e = take_reason();
    EXPECT_EQ(ERR_LIB_DSA, e.lib);
    EXPECT_EQ(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, e.reason);
    BIGNUM *kinv = nullptr, *r = nullptr;
    EXPECT_EQ(0, DSA_sign_setup(d, nullptr, &kinv, &r));
    EXPECT_EQ(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, take_reason().reason);
    DSA_SIG *sig = DSA_SIG_new();
    // g is far larger than q, so as r and s it would be out of range and give 0; the -1 expected
    // below shows that the empty slot is reported instead.
    ASSERT_EQ(1, DSA_SIG_set0(sig, BN_dup(DSA_get0_g(d)), BN_dup(DSA_get0_g(d))));
    EXPECT_EQ(-1, DSA_do_verify(h.data(), 28, sig, d));
    EXPECT_EQ(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, take_reason().reason);
    // A duplicate with the built-in signer's slots works again.
    DSA_METHOD *dup = DSA_meth_dup(m);
    // Fills the signing slot alone; signing has to work although the other slots of the copy are
    // still empty.
    ASSERT_EQ(1, DSA_meth_set_sign(dup, DSA_builtin_method()->dsa_do_sign));
    ASSERT_EQ(1, DSA_meth_set1_name(dup, "signer"));
    ASSERT_EQ(1, DSA_set_method(d, dup));
    DSA_SIG *made = DSA_do_sign(h.data(), 28, d);
    EXPECT_NE(nullptr, made);
    DSA_SIG_free(made);
    DSA_SIG_free(sig);
    // The key returns to the built-in method before it is freed, and both methods are released
    // last, when no key refers to them.
    DSA_set_method(d, DSA_builtin_method());
    DSA_free(d);
    DSA_meth_free(dup);
    DSA_meth_free(m);
}

// Clears one obstacle at a time, so the expected reasons also fix the order of the checks: first
// the parameters, then the private key, then the length of q.
TEST_F(DsaTest, SetUpNeedsParametersAndALongEnoughQ) {
    bytes h(20, 7);
    DSA *d = DSA_new();
    EXPECT_EQ(nullptr, DSA_do_sign(h.data(), 20, d));
    EXPECT_EQ(DSA_R_MISSING_PARAMETERS, take_reason().reason);
    BIGNUM *q96 = BN_new();
    // Gives 2^95 + 1, a number of exactly 96 bits.
    ASSERT_EQ(1, BN_set_bit(q96, 95));
    ASSERT_EQ(1, BN_add_word(q96, 1));
    ASSERT_EQ(1, DSA_set0_pqg(d, bn(kP), q96, bn(kG)));
    EXPECT_EQ(nullptr, DSA_do_sign(h.data(), 20, d));
    EXPECT_EQ(DSA_R_MISSING_PRIVATE_KEY, take_reason().reason);
    // The private value is far below q, so the failure that follows comes from the short q and not
    // from x.
    ASSERT_EQ(1, DSA_set0_key(d, nullptr, bn(std::string("1234567"))));
    EXPECT_EQ(nullptr, DSA_do_sign(h.data(), 20, d));
    EXPECT_EQ(ERR_R_BN_LIB, take_reason().reason);
    // Verification wants a 160, 224 or 256-bit q.
    DSA_SIG *sig = DSA_SIG_new();
    // The value 1 is in range for r and s, so the refusal comes from the size of q. BN_value_one
    // is a shared constant and has to be copied before the signature takes it over.
    ASSERT_EQ(1, DSA_SIG_set0(sig, BN_dup(BN_value_one()), BN_dup(BN_value_one())));
    EXPECT_EQ(-1, DSA_do_verify(h.data(), 20, sig, d));
    EXPECT_EQ(DSA_R_BAD_Q_VALUE, take_reason().reason);
    DSA_SIG_free(sig);
    DSA_free(d);
}

TEST_F(DsaTest, ReferencesAndFlags) {
    DSA *d = DSA_new();
    // A new record starts with caching of the Montgomery context switched on and without the FIPS
    // flag.
    EXPECT_EQ(DSA_FLAG_CACHE_MONT_P, DSA_test_flags(d, DSA_FLAG_CACHE_MONT_P));
    EXPECT_EQ(0, DSA_test_flags(d, DSA_FLAG_FIPS_METHOD));
    EXPECT_EQ(DSA_builtin_method(), DSA_get_method(d));
    EXPECT_EQ(1, DSA_up_ref(d));
    // Drops the extra reference only; d stays usable for the calls below until the second free.
    DSA_free(d);
    DSA_clear_flags(d, DSA_FLAG_CACHE_MONT_P);
    EXPECT_EQ(0, DSA_test_flags(d, DSA_FLAG_CACHE_MONT_P));
    DSA_free(d);
}

}  // namespace

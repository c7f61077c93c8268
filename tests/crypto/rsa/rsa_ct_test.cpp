// Constant time of the RSA private operation: run under valgrind's memcheck
// (label ct-valgrind, a build with VNR_CT_VALGRIND) with the private key
// marked undefined, a branch or memory index that depends on it fails the
// test; natively it checks the values only.
//
// Secret inputs: the words of d, p, q, dmp1, dmq1 and iqmp, of a further
// prime's r, d, t and pp, and the cached Montgomery contexts of the primes
// (N, R^2, n0), marked after a first
// operation has made the contexts and the blinding records (their set-up
// from the primes is the big numbers' concern, bn_ct_test).  Public: n, e,
// the input block, every length, the parity of the primes, and whether the check of the CRT result
// with e holds (it fails only on a fault).
//
// Covered: the private operation without padding (decryption and signing),
// blinded with the key's own record and unblinded, by the fixed-top CRT of
// two equal-length primes with the paired exponentiation (2048 and 3072
// bits) and by the general CRT (a 2047-bit key whose primes differ in
// length, and a three-prime key), with the check of every result by the
// public key, on every word row
// of the big numbers this processor reaches (the MULX/ADX row and the
// portable one on x86-64).  The results are compared with a plain
// exponentiation by d.  Through the key front end (a legacy RSA key's
// context): EVP_PKEY_decrypt with PKCS#1 v1.5 (a good ciphertext and one
// whose padding is bad, which implicit rejection answers with its
// substitute message) and with OAEP, and EVP_PKEY_sign with PKCS#1 v1.5
// and PSS over a SHA-256 digest, each checked by the public operation.

#include "pkey_op_test_util.h"
#include "rsa_core_util.h"
#include "rsa_ct_marks.h"
#include "test_helpers.h"

#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "internal/bn.h"
#include "internal/cpu_caps.h"
#include "internal/ct.h"
#include "internal/rsa.h"

#include <gtest/gtest.h>

#include <bit>

#include <string>
#include <vector>

namespace {

using namespace rsatest;

class RsaConstantTimeTest : public vnrtest::QueueCheckedTest {};

TEST_F(RsaConstantTimeTest, PrivateOperationOnEveryWordRow) {
    const uint64_t saved = vnr_cpu_caps_switch_off(0);
    vnr_cpu_caps_switch_off(saved);
    std::vector<uint64_t> offs = {saved};
#if defined(__x86_64__)
    offs.push_back(saved | VNR_CAP_X86_BMI2 | VNR_CAP_X86_ADX);
#endif
    for (uint64_t off : offs) {
        vnr_cpu_caps_switch_off(off);
        for (const rsatest::TestKey *k :
             {&rsatest::kRsa2048, &rsatest::kRsa3072, &rsatest::kRsa2047, &rsatest::kRsa2048ThreePrimes}) {
            RSA *r = make_key(*k);
            ASSERT_NE(nullptr, r);
            const int len = RSA_size(r);
            SCOPED_TRACE(std::to_string(RSA_bits(r)) + " bits" + (k->r3 ? ", three primes" : "") + ", row " +
                         vnr::impl_select(kBnWordPaths)->name);
            Bytes in(static_cast<size_t>(len), 0x3C), out(static_cast<size_t>(len)), sig(static_cast<size_t>(len));
            in[0] = 0x01;
            const Bytes want = plain_exp(in, RSA_get0_d(r), RSA_get0_n(r));
            // The first operation makes the Montgomery contexts and the
            // blinding record.
            ASSERT_EQ(len, RSA_private_decrypt(len, in.data(), out.data(), r, RSA_NO_PADDING));
            mark_secret(r);
            for (int i = 0; i < 3; i++) {
                ASSERT_EQ(len, RSA_private_decrypt(len, in.data(), out.data(), r, RSA_NO_PADDING));
                ASSERT_EQ(len, RSA_private_encrypt(len, in.data(), sig.data(), r, RSA_NO_PADDING));
                vnr::ct::declassify(out.data(), out.size());
                vnr::ct::declassify(sig.data(), sig.size());
                EXPECT_EQ(want, out);
                EXPECT_EQ(want, sig);
            }
            mark_public(r);
            RSA_free(r);
        }
    }
    vnr_cpu_caps_switch_off(saved);
}

// One front-end operation on a legacy RSA key's context, with the key
// marked: start, settings, then the call, whose output is declassified.
struct FrontEndCase {
    const char *what;
    bool decrypt;
    int padding;
};

TEST_F(RsaConstantTimeTest, FrontEndDecryptAndSign) {
    // The legacy RSA key method as an application's, so that the contexts
    // on the legacy key take the legacy path.
    pkeyop::LegacyRsaMethod meth;
    ASSERT_TRUE(meth.ok());
    RSA *r = make_key(rsatest::kRsa2048);
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(1, RSA_up_ref(r));
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_NE(nullptr, pk);
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_RSA, r));
    const size_t len = static_cast<size_t>(RSA_size(r));
    const Bytes msg(48, 0x5A);
    Bytes md(32, 0x17);
    // A first private operation makes the Montgomery contexts and the
    // blinding record.
    Bytes warm(len);
    Bytes in = block_below(r, 0x21);
    ASSERT_EQ(static_cast<int>(len), RSA_private_decrypt(static_cast<int>(len), in.data(), warm.data(), r, RSA_NO_PADDING));
    const FrontEndCase cases[] = {{"PKCS#1 v1.5 decryption", true, RSA_PKCS1_PADDING},
                                  {"PKCS#1 v1.5 decryption of a bad block", true, RSA_PKCS1_PADDING},
                                  {"OAEP decryption", true, RSA_PKCS1_OAEP_PADDING},
                                  {"PKCS#1 v1.5 signature", false, RSA_PKCS1_PADDING},
                                  {"PSS signature", false, RSA_PKCS1_PSS_PADDING}};
    for (const FrontEndCase &c : cases) {
        SCOPED_TRACE(c.what);
        const bool bad = std::string(c.what).find("bad") != std::string::npos;
        Bytes ct(len);
        if (c.decrypt) {
            if (bad) {
                // A raw block with the type-1 marker: its padding check fails.
                Bytes block(len, 0x33);
                block[0] = 0x00;
                block[1] = 0x01;
                ASSERT_EQ(static_cast<int>(len),
                          RSA_public_encrypt(static_cast<int>(len), block.data(), ct.data(), r, RSA_NO_PADDING));
            } else {
                ASSERT_EQ(static_cast<int>(len), RSA_public_encrypt(static_cast<int>(msg.size()), msg.data(), ct.data(), r,
                                                                    c.padding));
            }
        }
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pk, nullptr);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, c.decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_sign_init(ctx));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, c.padding));
        if (!c.decrypt) {
            ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()));
        }
        mark_secret(r);
        Bytes out(len);
        size_t outlen = len;
        const int rc = c.decrypt ? EVP_PKEY_decrypt(ctx, out.data(), &outlen, ct.data(), ct.size())
                                 : EVP_PKEY_sign(ctx, out.data(), &outlen, md.data(), md.size());
        vnr::ct::declassify(out.data(), out.size());
        vnr::ct::declassify(&outlen, sizeof outlen);
        // A refused padding's entry is removed in constant time (a flag set
        // under a mask): the queue is emptied here, as a caller does, rather
        // than read entry by entry with the flags still marked.
        ERR_clear_queue();
        mark_public(r);
        EVP_PKEY_CTX_free(ctx);
        ASSERT_EQ(1, vnr::ct::declassify(rc));
        if (c.decrypt && !bad) {
            EXPECT_EQ(msg, Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outlen)));
        } else if (!c.decrypt) {
            // The public operation checks the signature.
            EVP_PKEY_CTX *v = EVP_PKEY_CTX_new(pk, nullptr);
            ASSERT_NE(nullptr, v);
            ASSERT_EQ(1, EVP_PKEY_verify_init(v));
            ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(v, c.padding));
            ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(v, EVP_sha256()));
            EXPECT_EQ(1, EVP_PKEY_verify(v, out.data(), outlen, md.data(), md.size()));
            EVP_PKEY_CTX_free(v);
        }
    }
    EVP_PKEY_free(pk);
    RSA_free(r);
}

}  // namespace

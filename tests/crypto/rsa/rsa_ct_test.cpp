// Constant time of the RSA private operation: run under valgrind's memcheck
// (label ct-valgrind, a build with VNR_CT_VALGRIND) with the private key
// marked undefined, a branch or memory index that depends on it fails the
// test; natively it checks the values only.
//
// Secret inputs: the words of d, p, q, dmp1, dmq1 and iqmp, and the cached
// Montgomery contexts of p and q (N, R^2, n0), marked after a first
// operation has made the contexts and the blinding records (their set-up
// from the primes is the big numbers' concern, bn_ct_test).  Public: n, e,
// the input block, every length, the parity of the primes, and whether the check of the CRT result
// with e holds (it fails only on a fault).
//
// Covered: the private operation without padding (decryption and signing),
// blinded with the key's own record and unblinded, by the fixed-top CRT of
// two equal-length primes with the paired exponentiation, on every word row
// of the big numbers this processor reaches (the MULX/ADX row and the
// portable one on x86-64).  The results are compared with a plain
// exponentiation by d.

#include "rsa_core_util.h"
#include "rsa_ct_marks.h"
#include "test_helpers.h"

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
        for (const rsatest::TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa3072}) {
            RSA *r = make_key(*k);
            ASSERT_NE(nullptr, r);
            const int len = RSA_size(r);
            SCOPED_TRACE(std::to_string(RSA_bits(r)) + " bits, row " + vnr::impl_select(kBnWordPaths)->name);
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

}  // namespace

// Constant time of SM2 signing and decryption: run under valgrind's memcheck
// (label ct-valgrind) with the private scalar's words marked secret, a
// branch or memory index that depends on them fails the test; natively it
// checks the values only.
//
// Secret inputs: the private scalar d (its range check, 1 + d, the Fermat
// inversion, r d and s); the nonce is drawn inside, from unmarked random
// bytes, through the same fixed-width steps.  Public: the message hash,
// the answer of the range check, whether r + k = n, and the signature.
//
// Decryption, with d marked secret: d C1 runs the ladder, its affine
// coordinates are read at fixed width, and the key stream, the plaintext
// and the check-hash comparison after it are fixed-length loops. Public:
// the ciphertext, whether the key stream is all zero and whether the check
// hash matches. The plaintext is revealed after the call.

#include "ct_util.h"

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/evp.h"
#include "internal/ec.h"
#include "internal/ec_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace cttest;

void mark_secret(const BIGNUM *d) { ct::secret(d->d, sizeof(BN_ULONG) * static_cast<size_t>(d->dmax)); }
void reveal_bn(const BIGNUM *d) { ct::declassify(d->d, sizeof(BN_ULONG) * static_cast<size_t>(d->dmax)); }

class CtSm2Test : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        key_ = EC_KEY_new();
        EC_GROUP *g = EC_GROUP_new_by_curve_name(1172);
        ASSERT_EQ(1, EC_KEY_set_group(key_, g));
        EC_GROUP_free(g);
        ASSERT_EQ(1, EC_KEY_generate_key(key_));
        sm3_ = EVP_MD_fetch(nullptr, "SM3", nullptr);
        ASSERT_NE(nullptr, sm3_);
    }
    void TearDown() override {
        EVP_MD_free(sm3_);
        EC_KEY_free(key_);
        vnrtest::UnitTest::TearDown();
    }
    EC_KEY *key_ = nullptr;
    EVP_MD *sm3_ = nullptr;
};

TEST_F(CtSm2Test, SigningHasNoSecretBranchOrIndex) {
    const bytes e(32, 0x3c);
    for (int i = 0; i < 3; i++) {
        bytes sig(static_cast<size_t>(ECDSA_size(key_)));
        unsigned int len = 0;
        mark_secret(key_->priv_key);
        const int ok = vnr_sm2_internal_sign(e.data(), 32, sig.data(), &len, key_);
        reveal_bn(key_->priv_key);
        ct::declassify(&ok, sizeof ok);
        ct::declassify(&len, sizeof len);
        reveal(sig);
        ASSERT_EQ(1, ok);
        EXPECT_EQ(1, vnr_sm2_internal_verify(e.data(), 32, sig.data(), static_cast<int>(len), key_));
    }
}

TEST_F(CtSm2Test, DecryptionHasNoSecretBranchOrIndex) {
    const bytes msg = {'c', 'o', 'n', 's', 't', 'a', 'n', 't', ' ', 't', 'i', 'm', 'e'};
    size_t ct_len = 0;
    ASSERT_EQ(1, vnr_sm2_ciphertext_size(key_, sm3_, msg.size(), &ct_len));
    bytes ctext(ct_len);
    ASSERT_EQ(1, vnr_sm2_encrypt(key_, sm3_, msg.data(), msg.size(), ctext.data(), &ct_len));
    ctext.resize(ct_len);
    for (bool tamper : {false, true}) {
        SCOPED_TRACE(tamper);
        bytes c = ctext;
        if (tamper) c.back() ^= 1;
        bytes pt(msg.size());
        size_t len = pt.size();
        mark_secret(key_->priv_key);
        const int ok = vnr_sm2_decrypt(key_, sm3_, c.data(), c.size(), pt.data(), &len);
        reveal_bn(key_->priv_key);
        ct::declassify(&ok, sizeof ok);
        ct::declassify(&len, sizeof len);
        reveal(pt);
        EXPECT_EQ(tamper ? 0 : 1, ok);
        if (!tamper) {
            EXPECT_EQ(msg, pt);
        }
    }
}

}  // namespace

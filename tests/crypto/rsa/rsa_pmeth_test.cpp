// The legacy RSA and RSA-PSS key methods, driven through their slots on a
// legacy key context: signing and verification with PKCS#1 v1.5, PSS (salt
// lengths), X9.31 and without a digest, verification with recovery,
// encryption and decryption with PKCS#1 v1.5, OAEP (label, digests) and no
// padding, the control table with its refusals, and Wycheproof's
// signature, PSS, OAEP and PKCS#1 v1.5 decryption vectors through the
// method's functions.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/rsa.h"
#include "internal/rsa_backend.h"
#include "rsa_core_util.h"
#include "rsa_vectors_keys.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using rsatest::bytes;
namespace vectors = vnrtest::vectors;

// The newest error as (library, reason), (0, 0) for an empty queue; the queue
// is emptied.
struct reason_t {
    // Both members are compared by the defaulted equality, so one EXPECT_EQ against a constant
    // such as kNoError checks the library and the reason together.
    int lib, reason;
    bool operator==(const reason_t &) const = default;
};
reason_t take_reason() {
    // The code has to be read before the queue is cleared. Clearing drops the older entries too,
    // so a test that cares about more than the newest one must read them first, as KeygenStrings
    // does with ERR_peek_oldest_code.
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    if (code == 0) return {0, 0};
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}
// Equals what take_reason gives for an empty queue, so comparing with it asserts that a step
// reported nothing.
constexpr reason_t kNoError{0, 0};
reason_t rsa_reason(int r) { return {ERR_LIB_RSA, r}; }

// A legacy key context of one of the two methods for a key record, in the
// state an operation start leaves it: the method's init has run and the
// operation word is set.
class LegacyCtx {
public:
    // Takes over the caller's reference to rsa: the destructor frees it, also when the start
    // failed. The key object is filled in by hand around the record, with no reference counting,
    // so a record must not be given to two contexts.
    LegacyCtx(const EVP_PKEY_METHOD *meth, RSA *rsa, int operation) {
        pkey_.type = meth->pkey_id;
        pkey_.pkey = rsa;
        ctx_.pmeth = meth;
        ctx_.legacy_keytype = meth->pkey_id;
        // A null record leaves the context without a key, which is how the key-generation tests
        // use it. The helpers that size their buffer with size() need a context with a key.
        ctx_.pkey = rsa ? &pkey_ : nullptr;
        ctx_.operation = operation;
        // The order matters: init sets up the method's own settings, and the RSA-PSS start
        // function then loads the key's restrictions into them. A failure is kept in ok_ instead
        // of being asserted, because RestrictedPssKey expects one.
        ok_ = meth->init(&ctx_) == 1;
        if (ok_ && (operation == EVP_PKEY_OP_SIGN) && meth->sign_init) ok_ = meth->sign_init(&ctx_) == 1;
        if (ok_ && (operation == EVP_PKEY_OP_VERIFY) && meth->verify_init) ok_ = meth->verify_init(&ctx_) == 1;
    }
    ~LegacyCtx() {
        // The method's data goes first, while the key that the context points to still exists.
        ctx_.pmeth->cleanup(&ctx_);
        RSA_free(static_cast<RSA *>(pkey_.pkey));
    }
    // A copy would run cleanup and free the key record a second time, and its ctx_.pkey would
    // still point into the object it was copied from.
    LegacyCtx(const LegacyCtx &) = delete;
    LegacyCtx &operator=(const LegacyCtx &) = delete;

    bool ok() const { return ok_; }
    EVP_PKEY_CTX *get() { return &ctx_; }
    const EVP_PKEY_METHOD *meth() const { return ctx_.pmeth; }
    RSA *rsa() const { return static_cast<RSA *>(pkey_.pkey); }
    size_t size() const { return size_t(RSA_size(rsa())); }

    // Calls the method's slot directly, so a test sees the raw answer: 1 for accepted, 0 or -2 for
    // refused, or a length for the label getter.
    int ctrl(int type, int p1, void *p2) { return ctx_.pmeth->ctrl(&ctx_, type, p1, p2); }
    // The control interface passes its argument as a plain void pointer, so the const of a digest
    // has to be cast away here and in the other digest controls.
    int set_md(const EVP_MD *md) { return ctrl(EVP_PKEY_CTRL_MD, 0, const_cast<EVP_MD *>(md)); }
    int set_pad(int pad) { return ctrl(EVP_PKEY_CTRL_RSA_PADDING, pad, nullptr); }
    int set_saltlen(int len) { return ctrl(EVP_PKEY_CTRL_RSA_PSS_SALTLEN, len, nullptr); }
    // The digest comes back through the pointer argument. Null means that no digest has been set,
    // as on a freshly started plain context.
    const EVP_MD *get_md() {
        const EVP_MD *md = nullptr;
        EXPECT_EQ(1, ctrl(EVP_PKEY_CTRL_GET_MD, 0, &md));
        return md;
    }

    // Sign: the signature, or empty with the result in *ret.
    bytes sign(const bytes &tbs, int *ret = nullptr) {
        bytes sig(size());
        // In and out: the slot gets the buffer's capacity here and leaves the signature's length,
        // to which the vector is then cut.
        size_t siglen = sig.size();
        const int r = ctx_.pmeth->sign(&ctx_, sig.data(), &siglen, tbs.data(), tbs.size());
        // Stored before the failure return, so a caller can tell a refusal (-1) from a mismatch
        // (0).
        if (ret) *ret = r;
        if (r != 1) return {};
        sig.resize(siglen);
        return sig;
    }
    // Hands back the slot's answer unchanged: 1 for a match, 0 for a signature that does not fit,
    // negative for input refused beforehand.
    int verify(const bytes &sig, const bytes &tbs) {
        return ctx_.pmeth->verify(&ctx_, sig.data(), sig.size(), tbs.data(), tbs.size());
    }
    bytes verify_recover(const bytes &sig, int *ret = nullptr) {
        bytes out(size());
        size_t outlen = out.size();
        const int r = ctx_.pmeth->verify_recover(&ctx_, out.data(), &outlen, sig.data(), sig.size());
        if (ret) *ret = r;
        if (r != 1) return {};
        out.resize(outlen);
        return out;
    }
    bytes encrypt(const bytes &in, int *ret = nullptr) {
        bytes out(size());
        size_t outlen = out.size();
        const int r = ctx_.pmeth->encrypt(&ctx_, out.data(), &outlen, in.data(), in.size());
        if (ret) *ret = r;
        if (r != 1) return {};
        out.resize(outlen);
        return out;
    }
    // An empty result is ambiguous, since a valid message may be empty as well (the pkcs1_empty
    // case). Callers that need to know pass ret or look at the error queue.
    bytes decrypt(const bytes &in, int *ret = nullptr) {
        bytes out(size());
        size_t outlen = out.size();
        const int r = ctx_.pmeth->decrypt(&ctx_, out.data(), &outlen, in.data(), in.size());
        if (ret) *ret = r;
        if (r != 1) return {};
        out.resize(outlen);
        return out;
    }

private:
    EVP_PKEY pkey_{};
    EVP_PKEY_CTX ctx_{};
    bool ok_ = false;
};

// Builds a new record from the same fixed key on each call. Two contexts made with it can
// therefore check each other's output, and each owns its own record.
RSA *key2048() { return rsatest::make_key(rsatest::kRsa2048); }

bytes msg_bytes(size_t n, unsigned char seed) {
    bytes b(n);
    // A repeatable pattern modulo 256. With seed 7 the bytes start 7, 38, 69; index 8 gives 7 +
    // 248 = 255, and index 9 gives 286, which wraps to 30.
    for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(seed + 31 * i);
    return b;
}

class RsaPmethTest : public vnrtest::QueueClearedTest {};

// ---- the two method records ------------------------------------------------------

TEST_F(RsaPmethTest, MethodRecords) {
    const EVP_PKEY_METHOD *rsa = vnr_rsa_pkey_method(), *pss = vnr_rsa_pss_pkey_method();
    EXPECT_EQ(EVP_PKEY_RSA, rsa->pkey_id);
    EXPECT_EQ(EVP_PKEY_RSA_PSS, pss->pkey_id);
    EXPECT_EQ(EVP_PKEY_FLAG_AUTOARGLEN, rsa->flags);
    EXPECT_EQ(EVP_PKEY_FLAG_AUTOARGLEN, pss->flags);
    // RSA-PSS signs and verifies only, and starts both from the key's
    // restrictions; plain RSA has no start functions.
    EXPECT_TRUE(rsa->verify_recover && rsa->encrypt && rsa->decrypt);
    // The negated "or" requires each of the three slots to be null; one that is filled in makes
    // the expression true and fails the check.
    EXPECT_FALSE(pss->verify_recover || pss->encrypt || pss->decrypt);
    EXPECT_FALSE(rsa->sign_init || rsa->verify_init);
    EXPECT_TRUE(pss->sign_init && pss->verify_init);
    EXPECT_FALSE(rsa->paramgen || rsa->derive || rsa->digestsign || rsa->check);

    // The initial settings: PKCS#1 v1.5 for RSA, PSS for RSA-PSS, auto salt.
    for (const EVP_PKEY_METHOD *m : {rsa, pss}) {
        // The record is made inside the loop because each context frees the one it was given.
        LegacyCtx c(m, key2048(), EVP_PKEY_OP_SIGN);
        ASSERT_TRUE(c.ok());
        int pad = 0;
        EXPECT_EQ(1, c.ctrl(EVP_PKEY_CTRL_GET_RSA_PADDING, 0, &pad));
        EXPECT_EQ(m == pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING, pad);
        EXPECT_EQ(nullptr, c.get_md());
        EXPECT_EQ(2, c.get()->keygen_info_count);
    }
    // Reading the salt length works here because the RSA-PSS method starts out with PSS padding.
    // The plain method refuses the same control until PSS is set (get_saltlen_pkcs1 below).
    LegacyCtx c(pss, key2048(), EVP_PKEY_OP_SIGN);
    int saltlen = 0;
    EXPECT_EQ(1, c.ctrl(EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, 0, &saltlen));
    EXPECT_EQ(RSA_PSS_SALTLEN_AUTO, saltlen);
}

TEST_F(RsaPmethTest, ForeignRecords) {
    RSA *rsa = key2048();
    EXPECT_EQ(0, vnr_rsa_is_foreign(rsa));
    // The duplicate holds the same functions as the default table but is a table of its own.
    // Setting it makes the record foreign although its behaviour does not change.
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, meth);
    ASSERT_EQ(1, RSA_set_method(rsa, meth));
    EXPECT_EQ(1, vnr_rsa_is_foreign(rsa));
    // The key goes before the table, because it still refers to the table while it is being freed.
    RSA_free(rsa);
    RSA_meth_free(meth);
}

// ---- signing and verification ---------------------------------------------------------

struct SignCase {
    // Becomes part of the test's name through the generator in INSTANTIATE_TEST_SUITE_P, so it
    // must be unique in the table and consist of letters, digits and underscores. The same holds
    // for the other case tables.
    const char *name;
    const char *md;  // null: a raw private-key operation of the padding
    int pad;
    int saltlen;  // PSS only
    // With a digest this has to be the digest's size, or signing is refused. 0 stands for a full
    // block of 256 bytes, the size of the 2048-bit modulus.
    size_t tbslen;
};

// MD5-SHA1 signs the two digests side by side, hence 16 + 20 = 36 bytes. The raw rows have no
// digest, so their lengths are free as long as the padding fits; raw_none has no padding and must
// fill the block.
const SignCase kSignCases[] = {
    {"pkcs1_sha256", "SHA256", RSA_PKCS1_PADDING, 0, 32},
    {"pkcs1_sha1", "SHA1", RSA_PKCS1_PADDING, 0, 20},
    {"pkcs1_sha512", "SHA512", RSA_PKCS1_PADDING, 0, 64},
    {"pkcs1_sha3_256", "SHA3-256", RSA_PKCS1_PADDING, 0, 32},
    {"pkcs1_md5_sha1", "MD5-SHA1", RSA_PKCS1_PADDING, 0, 36},
    {"pss_digest", "SHA256", RSA_PKCS1_PSS_PADDING, RSA_PSS_SALTLEN_DIGEST, 32},
    {"pss_auto", "SHA256", RSA_PKCS1_PSS_PADDING, RSA_PSS_SALTLEN_AUTO, 32},
    {"pss_max", "SHA256", RSA_PKCS1_PSS_PADDING, RSA_PSS_SALTLEN_MAX, 32},
    {"pss_zero", "SHA256", RSA_PKCS1_PSS_PADDING, 0, 32},
    {"pss_sha384_20", "SHA384", RSA_PKCS1_PSS_PADDING, 20, 48},
    {"x931_sha256", "SHA256", RSA_X931_PADDING, 0, 32},
    {"x931_sha1", "SHA1", RSA_X931_PADDING, 0, 20},
    {"raw_pkcs1", nullptr, RSA_PKCS1_PADDING, 0, 50},
    {"raw_x931", nullptr, RSA_X931_PADDING, 0, 40},
    {"raw_none", nullptr, RSA_NO_PADDING, 0, 0},  // the whole block
};

class RsaPmethSign : public vnrtest::QueueClearedTest, public ::testing::WithParamInterface<SignCase> {};

// Signs with the full key, then verifies on a second context that has the public half alone. The
// same setup runs on both, so the two sides agree on padding, digest and salt length.
TEST_P(RsaPmethSign, SignsAndVerifies) {
    const SignCase &t = GetParam();
    const EVP_MD *md = t.md ? EVP_get_digestbyname(t.md) : nullptr;
    if (t.md) {
        ASSERT_NE(nullptr, md) << t.md;
    }
    bytes tbs = msg_bytes(t.tbslen ? t.tbslen : 256, 7);
    // The top bit of a 2048-bit modulus is set, so its first byte is at least 0x80, and a block
    // that starts with 0x01 is smaller whatever follows.
    if (!t.tbslen) tbs[0] = 0x01;  // below n

    auto setup = [&](LegacyCtx &c) {
        ASSERT_TRUE(c.ok());
        // Padding comes first because the later controls are judged against it: a salt length is
        // refused unless the padding is PSS, and a digest is refused with no padding.
        ASSERT_EQ(1, c.set_pad(t.pad));
        if (md) {
            ASSERT_EQ(1, c.set_md(md));
        }
        if (t.pad == RSA_PKCS1_PSS_PADDING) {
            ASSERT_EQ(1, c.set_saltlen(t.saltlen));
        }
    };
    bytes sig;
    {
        // The inner scope ends the signing context before verification begins, so nothing but the
        // signature bytes carries over.
        LegacyCtx s(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
        setup(s);
        sig = s.sign(tbs);
        ASSERT_EQ(256u, sig.size());
        EXPECT_EQ(kNoError, take_reason());
    }
    LegacyCtx v(vnr_rsa_pkey_method(), rsatest::make_key(rsatest::kRsa2048, rsatest::Parts::Public),
                EVP_PKEY_OP_VERIFY);
    setup(v);
    EXPECT_EQ(1, v.verify(sig, tbs));
    bytes bad = sig;
    // One flipped bit is enough. The answer expected is 0, a signature that does not match, and
    // not a negative refusal.
    bad[100] ^= 0x10;
    EXPECT_EQ(0, v.verify(bad, tbs));
    ERR_clear_queue();
    bytes other = tbs;
    // Changing the last byte keeps the length, so the failure comes from the comparison and not
    // from the length check. It also leaves the first byte alone, which keeps the unpadded block
    // below the modulus.
    other.back() ^= 1;
    EXPECT_EQ(0, v.verify(sig, other));
    ERR_clear_queue();

    // PKCS#1 v1.5 and X9.31 recover what was signed (the digest or, without
    // one, the input).
    if (t.pad != RSA_PKCS1_PSS_PADDING) {
        // The condition also lets the no-padding case in; there the recovered value is the whole
        // 256-byte block.
        int r = 0;
        EXPECT_EQ(tbs, v.verify_recover(sig, &r)) << r;
    }
    // PSS with an automatic salt length verifies whatever salt was used.
    if (t.pad == RSA_PKCS1_PSS_PADDING && t.saltlen != RSA_PSS_SALTLEN_AUTO) {
        // The pss_auto row is left out because it was already verified with this setting. For the
        // other rows the verifier now works out the length from the signature, for instance 20
        // bytes for pss_sha384_20.
        ASSERT_EQ(1, v.set_saltlen(RSA_PSS_SALTLEN_AUTO));
        EXPECT_EQ(1, v.verify(sig, tbs));
    }
}

// The generator replaces the numeric suffix with the row's name, so a failing case is reported as,
// for example, Cases/RsaPmethSign.SignsAndVerifies/pss_max.
INSTANTIATE_TEST_SUITE_P(Cases, RsaPmethSign, ::testing::ValuesIn(kSignCases),
                         [](const auto &info) { return std::string(info.param.name); });

// PKCS#1 v1.5 signatures are deterministic: the method's equals RSA_sign's.
TEST_F(RsaPmethTest, Pkcs1SignatureIsRsaSign) {
    const bytes d = rsatest::digest(EVP_sha256(), msg_bytes(100, 3));
    LegacyCtx c(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
    ASSERT_EQ(1, c.set_md(EVP_sha256()));
    bytes want(c.size());
    unsigned int len = 0;
    // 672 is the number EVP_MD_get_type gives for SHA-256, as RestrictedPssKey also expects.
    // RSA_sign takes this number where the method takes the digest object.
    ASSERT_EQ(1, RSA_sign(672, d.data(), 32, want.data(), &len, c.rsa()));
    // Both vectors are compared whole, so the method's signature must also be a full modulus long.
    // This works for PKCS#1 v1.5 because its padding has no random part.
    EXPECT_EQ(want, c.sign(d));
}

TEST_F(RsaPmethTest, SignRefusals) {
    // One signing context also serves the verification and recovery checks below. That is possible
    // because the helpers call the method's slots directly.
    LegacyCtx c(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
    ASSERT_EQ(1, c.set_md(EVP_sha256()));
    int r = 0;
    // A 20-byte input with SHA-256 set.
    EXPECT_TRUE(c.sign(msg_bytes(20, 1), &r).empty());
    // A refused input answers -1, unlike the 0 of a signature that does not match.
    EXPECT_EQ(-1, r);
    EXPECT_EQ(rsa_reason(RSA_R_INVALID_DIGEST_LENGTH), take_reason());

    // Verification checks the length too, except for PKCS#1 v1.5, whose
    // DigestInfo check sees the mismatch itself.
    EXPECT_EQ(0, c.verify(bytes(256, 1), msg_bytes(20, 1)));
    ERR_clear_queue();
    // SHA-256 stays set while the padding changes. With X9.31 the 20-byte input no longer reaches
    // the comparison: it is refused with -1, where PKCS#1 v1.5 answered 0 above.
    ASSERT_EQ(1, c.set_pad(RSA_X931_PADDING));
    EXPECT_EQ(-1, c.verify(bytes(256, 1), msg_bytes(20, 1)));
    EXPECT_EQ(rsa_reason(RSA_R_INVALID_DIGEST_LENGTH), take_reason());

    // Verification with recovery of a PSS signature is not offered.
    ASSERT_EQ(1, c.set_pad(RSA_PKCS1_PSS_PADDING));
    EXPECT_TRUE(c.verify_recover(bytes(256, 1), &r).empty());
    EXPECT_EQ(-1, r);

    // X9.31 recovery checks the hash identifier: a SHA-1 signature does not
    // recover under SHA-256.
    LegacyCtx s1(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
    ASSERT_EQ(1, s1.set_pad(RSA_X931_PADDING));
    ASSERT_EQ(1, s1.set_md(EVP_sha1()));
    // With SHA-1 set, the 20-byte input has the right length, so this signature is well formed and
    // differs from what the verifier below expects in its hash identifier.
    const bytes sig = s1.sign(msg_bytes(20, 2));
    ASSERT_FALSE(sig.empty());
    LegacyCtx v(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_VERIFY);
    ASSERT_EQ(1, v.set_pad(RSA_X931_PADDING));
    ASSERT_EQ(1, v.set_md(EVP_sha256()));
    EXPECT_TRUE(v.verify_recover(sig, &r).empty());
    // The signature was processed and found not to fit, so the answer is 0 and not the -1 of a
    // refused request.
    EXPECT_EQ(0, r);
    EXPECT_EQ(rsa_reason(RSA_R_ALGORITHM_MISMATCH), take_reason());
}

// ---- encryption and decryption ---------------------------------------------------------

struct CryptCase {
    const char *name;
    int pad;
    const char *md;    // OAEP digest (null: SHA-1 by the padding control)
    const char *mgf1;  // null: the OAEP digest
    const char *label;
    // Message length, bounded by the padding. PKCS#1 v1.5 needs 11 bytes, leaving 256 - 11 = 245.
    // OAEP needs twice the digest plus 2, so SHA-1 leaves 214, SHA-256 leaves 190 and SHA-512
    // leaves 126. No padding needs exactly 256.
    size_t len;
};

const CryptCase kCryptCases[] = {
    {"pkcs1", RSA_PKCS1_PADDING, nullptr, nullptr, nullptr, 100},
    {"pkcs1_max", RSA_PKCS1_PADDING, nullptr, nullptr, nullptr, 256 - 11},
    {"pkcs1_empty", RSA_PKCS1_PADDING, nullptr, nullptr, nullptr, 0},
    {"oaep_sha1", RSA_PKCS1_OAEP_PADDING, nullptr, nullptr, nullptr, 40},
    {"oaep_sha1_max", RSA_PKCS1_OAEP_PADDING, nullptr, nullptr, nullptr, 256 - 2 * 20 - 2},
    {"oaep_sha256_label", RSA_PKCS1_OAEP_PADDING, "SHA256", nullptr, "a label", 64},
    {"oaep_sha256_mgf1_sha1", RSA_PKCS1_OAEP_PADDING, "SHA256", "SHA1", nullptr, 16},
    {"oaep_sha512_label", RSA_PKCS1_OAEP_PADDING, "SHA512", "SHA512", "x", 1},
    {"none", RSA_NO_PADDING, nullptr, nullptr, nullptr, 256},
};

class RsaPmethCrypt : public vnrtest::QueueClearedTest, public ::testing::WithParamInterface<CryptCase> {};

TEST_P(RsaPmethCrypt, EncryptsAndDecrypts) {
    const CryptCase &t = GetParam();
    bytes m = msg_bytes(t.len, 9);
    // Keeps the unpadded number below the modulus, whose first byte is at least 0x80.
    if (t.pad == RSA_NO_PADDING) m[0] = 0x01;
    auto setup = [&](LegacyCtx &c) {
        ASSERT_TRUE(c.ok());
        // The padding must be set before the OAEP digest, MGF1 digest and label, which are refused
        // with -2 while the context is still on PKCS#1 v1.5.
        ASSERT_EQ(1, c.set_pad(t.pad));
        if (t.md) {
            ASSERT_EQ(1, c.ctrl(EVP_PKEY_CTRL_RSA_OAEP_MD, 0, const_cast<EVP_MD *>(EVP_get_digestbyname(t.md))));
        }
        if (t.mgf1) {
            ASSERT_EQ(1, c.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(EVP_get_digestbyname(t.mgf1))));
        }
        if (t.label) {
            const size_t n = std::strlen(t.label);
            // The length travels in the integer argument and leaves out the terminating zero, so
            // "a label" is 7 bytes. The method takes a copy, so the cast constant is not handed
            // over.
            ASSERT_EQ(1, c.ctrl(EVP_PKEY_CTRL_RSA_OAEP_LABEL, int(n), const_cast<char *>(t.label)));
        }
    };
    // Encryption gets the public half of the key, which shows that it does not depend on the
    // private parts.
    LegacyCtx e(vnr_rsa_pkey_method(), rsatest::make_key(rsatest::kRsa2048, rsatest::Parts::Public),
                EVP_PKEY_OP_ENCRYPT);
    setup(e);
    const bytes c1 = e.encrypt(m);
    // A ciphertext is a full modulus long whatever the message length, also for the empty message.
    ASSERT_EQ(256u, c1.size());
    EXPECT_EQ(kNoError, take_reason());

    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    setup(d);
    int r = 0;
    EXPECT_EQ(m, d.decrypt(c1, &r)) << r;
    // For the empty message the line above would hold after a failure too, since a failed
    // decryption also returns an empty vector. The empty queue is what shows that it succeeded.
    EXPECT_EQ(kNoError, take_reason());

    if (t.pad == RSA_PKCS1_OAEP_PADDING) {
        // Randomised, and bound to the label and the digests.
        EXPECT_NE(c1, e.encrypt(m));
        LegacyCtx other(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
        ASSERT_EQ(1, other.set_pad(RSA_PKCS1_OAEP_PADDING));
        // No row of the table uses SHA-384, so this context disagrees with the encrypting one in
        // each OAEP case.
        ASSERT_EQ(1, other.ctrl(EVP_PKEY_CTRL_RSA_OAEP_MD, 0, const_cast<EVP_MD *>(EVP_sha384())));
        EXPECT_TRUE(other.decrypt(c1, &r).empty());
        EXPECT_EQ(-1, r);
        ERR_clear_queue();
    }
    if (t.pad == RSA_PKCS1_PADDING) {
        // Explicit rejection when implicit rejection is off: a corrupted
        // ciphertext fails instead of giving a substitute.
        bytes bad = c1;
        bad[200] ^= 0x10;
        // With implicit rejection on, which is the default, bad padding is not reported: the call
        // returns 1 and gives a substitute message. Repeating the call must give the same bytes,
        // or the difference itself would reveal that the padding was bad.
        const bytes sub = d.decrypt(bad, &r);
        EXPECT_EQ(1, r);
        EXPECT_EQ(sub, d.decrypt(bad, &r));
        EXPECT_EQ(kNoError, take_reason());
        // A 0 in the integer argument turns implicit rejection off. From here on the same
        // ciphertext fails openly with -1.
        ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_IMPLICIT_REJECTION, 0, nullptr));
        EXPECT_TRUE(d.decrypt(bad, &r).empty());
        EXPECT_EQ(-1, r);
        ERR_clear_queue();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RsaPmethCrypt, ::testing::ValuesIn(kCryptCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A failed decryption leaves the output length as it was.
TEST_F(RsaPmethTest, FailedDecryptionKeepsLength) {
    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
    bytes out(256);
    // A value no decryption with this key could produce, so any write to the length would show.
    size_t outlen = 1234;
    // Starts with 0x33, so the number is below the modulus and the raw operation can run; the
    // failure then comes from the OAEP check.
    const bytes c(256, 0x33);
    EXPECT_EQ(-1, d.meth()->decrypt(d.get(), out.data(), &outlen, c.data(), c.size()));
    EXPECT_EQ(1234u, outlen);
    ERR_clear_queue();
}

// ---- the controls ---------------------------------------------------------------------------

struct CtrlCase {
    const char *name;
    bool pss;       // the RSA-PSS method
    int operation;  // of the context
    // Padding number as the control takes it. The rows use 4 for OAEP and 6 for PSS, matching what
    // kSetStrCases reads back for those names. 0 keeps the method's initial padding.
    int pad;        // set first (0: none)
    int type, p1;
    const char *md;  // p2 as a digest
    // Refusals are not uniform: some controls answer 0 and others -2, and some leave no error
    // entry. The table therefore fixes the answer and the error separately.
    int want;
    reason_t error;
};

constexpr int kSign = EVP_PKEY_OP_SIGN, kVerify = EVP_PKEY_OP_VERIFY, kDecrypt = EVP_PKEY_OP_DECRYPT,
              kKeygen = EVP_PKEY_OP_KEYGEN;

// Several rows sit on either side of a limit: salt length -3 is accepted and -4 refused, 512 bits
// accepted and 511 refused, 5 primes accepted and 6 refused. A change to one of these limits in
// the method shows up here first.
const CtrlCase kCtrlCases[] = {
    {"pss_on_decrypt", false, kDecrypt, 0, EVP_PKEY_CTRL_RSA_PADDING, 6, nullptr, -2, {4, 144}},
    {"oaep_on_sign", false, kSign, 0, EVP_PKEY_CTRL_RSA_PADDING, 4, nullptr, -2, {4, 144}},
    {"pkcs1_on_pss_method", true, kSign, 0, EVP_PKEY_CTRL_RSA_PADDING, 1, nullptr, -2, {4, 144}},
    {"padding_7", false, kDecrypt, 0, EVP_PKEY_CTRL_RSA_PADDING, 7, nullptr, -2, {4, 144}},
    {"md_pkcs1", false, kSign, 0, EVP_PKEY_CTRL_MD, 0, "SHA256", 1, kNoError},
    {"md_with_no_padding", false, kSign, RSA_NO_PADDING, EVP_PKEY_CTRL_MD, 0, "SHA256", 0, {4, 141}},
    {"md_x931_md5", false, kSign, RSA_X931_PADDING, EVP_PKEY_CTRL_MD, 0, "MD5", 0, {4, 142}},
    {"md_x931_sha512", false, kSign, RSA_X931_PADDING, EVP_PKEY_CTRL_MD, 0, "SHA512", 1, kNoError},
    {"md_shake", false, kSign, 0, EVP_PKEY_CTRL_MD, 0, "SHAKE128", 0, {4, 157}},
    {"saltlen_pkcs1", false, kSign, 0, EVP_PKEY_CTRL_RSA_PSS_SALTLEN, 20, nullptr, -2, {4, 146}},
    {"saltlen_minus4", false, kSign, 6, EVP_PKEY_CTRL_RSA_PSS_SALTLEN, -4, nullptr, -2, kNoError},
    {"saltlen_minus3", false, kSign, 6, EVP_PKEY_CTRL_RSA_PSS_SALTLEN, -3, nullptr, 1, kNoError},
    {"get_saltlen_pkcs1", false, kSign, 0, EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, 0, nullptr, -2, {4, 146}},
    {"bits_511", false, kKeygen, 0, EVP_PKEY_CTRL_RSA_KEYGEN_BITS, 511, nullptr, -2, {4, 120}},
    {"bits_512", false, kKeygen, 0, EVP_PKEY_CTRL_RSA_KEYGEN_BITS, 512, nullptr, 1, kNoError},
    {"primes_1", false, kKeygen, 0, EVP_PKEY_CTRL_RSA_KEYGEN_PRIMES, 1, nullptr, -2, {4, 165}},
    {"primes_6", false, kKeygen, 0, EVP_PKEY_CTRL_RSA_KEYGEN_PRIMES, 6, nullptr, -2, {4, 165}},
    {"primes_5", false, kKeygen, 0, EVP_PKEY_CTRL_RSA_KEYGEN_PRIMES, 5, nullptr, 1, kNoError},
    {"mgf1_pkcs1", false, kSign, 0, EVP_PKEY_CTRL_RSA_MGF1_MD, 0, "SHA256", -2, {4, 156}},
    {"mgf1_pss", false, kSign, 6, EVP_PKEY_CTRL_RSA_MGF1_MD, 0, "SHA256", 1, kNoError},
    {"mgf1_oaep", false, kDecrypt, 4, EVP_PKEY_CTRL_RSA_MGF1_MD, 0, "SHA256", 1, kNoError},
    {"oaep_md_pkcs1", false, kDecrypt, 0, EVP_PKEY_CTRL_RSA_OAEP_MD, 0, "SHA256", -2, {4, 141}},
    {"oaep_label_pkcs1", false, kDecrypt, 0, EVP_PKEY_CTRL_RSA_OAEP_LABEL, 0, nullptr, -2, {4, 141}},
    {"get_label_null", false, kDecrypt, 4, EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, nullptr, 0,
     {ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER}},
    {"implicit_rejection_oaep", false, kDecrypt, 4, EVP_PKEY_CTRL_RSA_IMPLICIT_REJECTION, 0, nullptr, -2, {4, 141}},
    {"peer_key", false, kSign, 0, EVP_PKEY_CTRL_PEER_KEY, 0, nullptr, -2, {4, 148}},
    {"pkcs7_encrypt_rsa", false, kSign, 0, EVP_PKEY_CTRL_PKCS7_ENCRYPT, 0, nullptr, 1, kNoError},
    {"cms_decrypt_rsa", false, kSign, 0, EVP_PKEY_CTRL_CMS_DECRYPT, 0, nullptr, 1, kNoError},
    {"pkcs7_encrypt_pss", true, kSign, 0, EVP_PKEY_CTRL_PKCS7_ENCRYPT, 0, nullptr, -2, {4, 148}},
    {"cms_sign_pss", true, kSign, 0, EVP_PKEY_CTRL_CMS_SIGN, 0, nullptr, 1, kNoError},
    {"digestinit", false, kSign, 0, EVP_PKEY_CTRL_DIGESTINIT, 0, nullptr, 1, kNoError},
    {"unknown", false, kSign, 0, 0x1FFF, 0, nullptr, -2, kNoError},
};

class RsaPmethCtrl : public vnrtest::QueueClearedTest, public ::testing::WithParamInterface<CtrlCase> {};

TEST_P(RsaPmethCtrl, AnswersAndReasons) {
    const CtrlCase &t = GetParam();
    LegacyCtx c(t.pss ? vnr_rsa_pss_pkey_method() : vnr_rsa_pkey_method(), key2048(), t.operation);
    ASSERT_TRUE(c.ok());
    if (t.pad) {
        ASSERT_EQ(1, c.set_pad(t.pad));
    }
    int pad_before = 0;
    ASSERT_EQ(1, c.ctrl(EVP_PKEY_CTRL_GET_RSA_PADDING, 0, &pad_before));
    // Taken after the padding is set, because choosing PSS sets a digest when there is none. An
    // earlier snapshot would make that look like a change caused by the control under test.
    const EVP_MD *md_before = c.get_md();
    void *p2 = nullptr;
    if (t.md) {
        p2 = const_cast<EVP_MD *>(EVP_get_digestbyname(t.md));
        // A digest may be left out of a build. Going on would send a null digest and test
        // something other than the row describes.
        if (!p2) {
            GTEST_SKIP() << t.md << " is not a digest of this build";
        }
    }
    EXPECT_EQ(t.want, c.ctrl(t.type, t.p1, p2));
    const reason_t got = take_reason();
    EXPECT_EQ(t.error.lib, got.lib);
    EXPECT_EQ(t.error.reason, got.reason);
    // This branch also covers the refused getters. A later read of padding and digest must match
    // the snapshots, including a null digest where none was set.
    if (t.want != 1) {
        // A refused control keeps the earlier settings.
        int pad = 0;
        EXPECT_EQ(1, c.ctrl(EVP_PKEY_CTRL_GET_RSA_PADDING, 0, &pad));
        EXPECT_EQ(pad_before, pad);
        EXPECT_EQ(md_before, c.get_md());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RsaPmethCtrl, ::testing::ValuesIn(kCtrlCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RsaPmethTest, PaddingControlSetsDigests) {
    // PSS and OAEP without a digest take SHA-1.
    LegacyCtx s(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
    ASSERT_EQ(1, s.set_pad(RSA_PKCS1_PSS_PADDING));
    // Compared by type number, not by address as in the SHA-384 check at the end. The digest here
    // was chosen by the method and not handed in by the test.
    EXPECT_EQ(EVP_MD_get_type(EVP_sha1()), EVP_MD_get_type(s.get_md()));
    const EVP_MD *mgf1 = nullptr;
    ASSERT_EQ(1, s.ctrl(EVP_PKEY_CTRL_GET_RSA_MGF1_MD, 0, &mgf1));
    EXPECT_EQ(s.get_md(), mgf1);  // no MGF1 digest: the signature digest

    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    // Refused while the padding is PKCS#1 v1.5. The refused SHA-256 must leave no trace: after
    // OAEP is chosen, the digest read back is SHA-1.
    EXPECT_EQ(-2, d.ctrl(EVP_PKEY_CTRL_RSA_OAEP_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    EXPECT_EQ(rsa_reason(RSA_R_INVALID_PADDING_MODE), take_reason());
    ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
    const EVP_MD *oaep = nullptr;
    ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_MD, 0, &oaep));
    EXPECT_EQ(EVP_MD_get_type(EVP_sha1()), EVP_MD_get_type(oaep));

    // An already set digest stays.
    LegacyCtx s2(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_VERIFY);
    // The digest is set before the padding on purpose, the reverse of the usual order, so that the
    // padding control finds one already in place.
    ASSERT_EQ(1, s2.set_md(EVP_sha384()));
    ASSERT_EQ(1, s2.set_pad(RSA_PKCS1_PSS_PADDING));
    EXPECT_EQ(EVP_sha384(), s2.get_md());
}

TEST_F(RsaPmethTest, OaepLabelControls) {
    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
    // A marker that is not null and is never dereferenced. It shows that the getter itself writes
    // null when there is no label.
    unsigned char *got = reinterpret_cast<unsigned char *>(1);
    EXPECT_EQ(0, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &got));
    EXPECT_EQ(nullptr, got);
    char abc[] = "abc";
    ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_OAEP_LABEL, 3, abc));
    abc[0] = 'x';  // the context keeps a copy
    // This getter answers with the label's length, so 3 means success here and 0 means no label.
    // The pointer leads into the context's own memory: the test does not free it and must not use
    // it after the label is replaced.
    EXPECT_EQ(3, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &got));
    EXPECT_EQ(0, std::memcmp(got, "abc", 3));
    // A null label or a length of 0 clears it.
    ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_OAEP_LABEL, 0, nullptr));
    EXPECT_EQ(0, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &got));
    EXPECT_EQ(nullptr, got);
}

TEST_F(RsaPmethTest, PublicExponentControl) {
    LegacyCtx g(vnr_rsa_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    ASSERT_TRUE(g.ok());
    // An exponent has to be odd and greater than 1, so 1 fails for its size, and 4 and 65536 for
    // being even.
    for (BN_ULONG w : {BN_ULONG(1), BN_ULONG(4), BN_ULONG(65536)}) {
        BIGNUM *e = BN_new();
        ASSERT_EQ(1, BN_set_word(e, w));
        EXPECT_EQ(-2, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP, 0, e)) << w;
        EXPECT_EQ(rsa_reason(RSA_R_BAD_E_VALUE), take_reason());
        BN_free(e);  // refused: still the caller's
    }
    EXPECT_EQ(-2, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP, 0, nullptr));
    EXPECT_EQ(rsa_reason(RSA_R_BAD_E_VALUE), take_reason());
    // Accepted values pass to the context (the second frees the first).
    for (BN_ULONG w : {BN_ULONG(3), BN_ULONG(65537)}) {
        BIGNUM *e = BN_new();
        ASSERT_EQ(1, BN_set_word(e, w));
        // There is no BN_free after this: once accepted, the number belongs to the context, which
        // frees it when it is replaced or at cleanup. Freeing it here as well would be a double
        // free.
        EXPECT_EQ(1, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP, 0, e));
    }
}

// Copying keeps the settings (the OAEP label as a copy of its own).
TEST_F(RsaPmethTest, CopyKeepsSettings) {
    LegacyCtx src(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(1, src.set_pad(RSA_PKCS1_OAEP_PADDING));
    ASSERT_EQ(1, src.ctrl(EVP_PKEY_CTRL_RSA_OAEP_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    ASSERT_EQ(1, src.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(EVP_sha512())));
    ASSERT_EQ(1, src.ctrl(EVP_PKEY_CTRL_RSA_OAEP_LABEL, 2, const_cast<char *>("xy")));

    // Filled in by hand with what the method needs before the copy; the method's own data comes
    // from the copy call. The key is shared with src and not counted, so src must outlive dst and
    // remains the one to free it.
    EVP_PKEY_CTX dst{};
    dst.pmeth = src.meth();
    dst.pkey = src.get()->pkey;
    dst.operation = EVP_PKEY_OP_DECRYPT;
    ASSERT_EQ(1, src.meth()->copy(&dst, src.get()));
    const EVP_MD *md = nullptr;
    EXPECT_EQ(1, src.meth()->ctrl(&dst, EVP_PKEY_CTRL_GET_RSA_OAEP_MD, 0, &md));
    EXPECT_EQ(EVP_sha256(), md);
    EXPECT_EQ(1, src.meth()->ctrl(&dst, EVP_PKEY_CTRL_GET_RSA_MGF1_MD, 0, &md));
    EXPECT_EQ(EVP_sha512(), md);
    unsigned char *lab = nullptr, *srclab = nullptr;
    EXPECT_EQ(2, src.meth()->ctrl(&dst, EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &lab));
    EXPECT_EQ(2, src.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &srclab));
    // The addresses must differ because each context frees its label at cleanup; a shared buffer
    // would be freed twice.
    EXPECT_NE(srclab, lab);
    EXPECT_EQ(0, std::memcmp(lab, "xy", 2));
    // The copy decrypts what the source's settings encrypt.
    LegacyCtx e(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_ENCRYPT);
    ASSERT_EQ(1, e.set_pad(RSA_PKCS1_OAEP_PADDING));
    ASSERT_EQ(1, e.ctrl(EVP_PKEY_CTRL_RSA_OAEP_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    ASSERT_EQ(1, e.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(EVP_sha512())));
    ASSERT_EQ(1, e.ctrl(EVP_PKEY_CTRL_RSA_OAEP_LABEL, 2, const_cast<char *>("xy")));
    const bytes m = msg_bytes(10, 5), ct = e.encrypt(m);
    bytes out(256);
    size_t outlen = out.size();
    EXPECT_EQ(1, src.meth()->decrypt(&dst, out.data(), &outlen, ct.data(), ct.size()));
    out.resize(outlen);
    EXPECT_EQ(m, out);
    // No destructor does this for the bare context. It releases the method's data and not the key,
    // which src still holds.
    src.meth()->cleanup(&dst);
}

// Control strings answered by the method itself (the settings they name go
// through the key context's setters, tested with the key context).
struct StrCase {
    const char *name;
    bool pss;
    const char *type;
    const char *value;
    // Expected answer of the string control: 0 for a missing or unreadable value, -2 for a name or
    // padding mode the method does not accept.
    int want;
    reason_t error;
};

// A name the method does not know, or one meant for the other method, gives -2 with an empty
// queue, while a known name with a bad value leaves a reason. That difference lets a caller tell
// the two apart.
const StrCase kStrCases[] = {
    {"value_missing", false, "rsa_padding_mode", nullptr, 0, {4, 147}},
    {"unknown_padding", false, "rsa_padding_mode", "pkcs2", -2, {4, 118}},
    {"padding_case_matters", false, "rsa_padding_mode", "OAEP", -2, {4, 118}},
    {"unknown_name", false, "rsa_padding", "pss", -2, kNoError},
    {"pss_keygen_md_on_rsa", false, "rsa_pss_keygen_md", "SHA256", -2, kNoError},
    {"pss_keygen_mgf1_on_rsa", false, "rsa_pss_keygen_mgf1_md", "SHA256", -2, kNoError},
    {"pss_keygen_saltlen_on_rsa", false, "rsa_pss_keygen_saltlen", "20", -2, kNoError},
    {"label_not_hex", false, "rsa_oaep_label", "0g", 0, {ERR_LIB_CRYPTO, CRYPTO_R_ILLEGAL_HEX_DIGIT}},
    // The number parser says nothing of its own: the method gives the reason.
    {"pubexp_empty", false, "rsa_keygen_pubexp", "", 0, {ERR_LIB_RSA, RSA_R_BAD_E_VALUE}},
    {"pubexp_not_a_number", false, "rsa_keygen_pubexp", "oaep", 0, {ERR_LIB_RSA, RSA_R_BAD_E_VALUE}},
};

class RsaPmethStr : public vnrtest::QueueClearedTest, public ::testing::WithParamInterface<StrCase> {};

TEST_P(RsaPmethStr, Answers) {
    const StrCase &t = GetParam();
    LegacyCtx c(t.pss ? vnr_rsa_pss_pkey_method() : vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_KEYGEN);
    ASSERT_TRUE(c.ok());
    // Goes straight to the method's string slot. RsaPmethSetStr covers the way through
    // EVP_PKEY_CTX_ctrl_str.
    EXPECT_EQ(t.want, c.meth()->ctrl_str(c.get(), t.type, t.value));
    const reason_t got = take_reason();
    EXPECT_EQ(t.error.lib, got.lib);
    EXPECT_EQ(t.error.reason, got.reason);
    int pad = 0;
    EXPECT_EQ(1, c.ctrl(EVP_PKEY_CTRL_GET_RSA_PADDING, 0, &pad));
    // Several rows name a padding that is refused, so the context must still have the one its
    // method starts with.
    EXPECT_EQ(t.pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING, pad);
}

INSTANTIATE_TEST_SUITE_P(Cases, RsaPmethStr, ::testing::ValuesIn(kStrCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- key generation ------------------------------------------------------------------------

// Progress reports of a generation: the count and the last key-generation
// info the context held.
struct progress {
    int calls = 0;
    // Starts at -1 so that a test can see whether a report stored a value: anything from 0 up came
    // from the generation.
    int info0 = -1;
};
// The callback receives nothing but the context, so the place to count in is passed through this
// pointer. It has to be set before a generation that uses count_progress, which dereferences it
// unchecked.
progress *g_progress = nullptr;
int count_progress(EVP_PKEY_CTX *ctx) {
    g_progress->calls++;
    g_progress->info0 = ctx->keygen_info[0];
    // 1 lets the generation go on; 0 would ask it to stop.
    return 1;
}

// The record a generation stored in a key object (the object keeps it).
RSA *generate(LegacyCtx &g, EVP_PKEY *out) {
    // These are EXPECT checks because an ASSERT cannot be used in a function that returns a value.
    // Callers therefore test the returned pointer for null. They also take over the record: they
    // free it or give it to a LegacyCtx.
    EXPECT_EQ(1, g.meth()->keygen(g.get(), out));
    EXPECT_EQ(g.meth()->pkey_id, out->type);
    return static_cast<RSA *>(out->pkey);
}

TEST_F(RsaPmethTest, KeygenSettingsAndCopy) {
    LegacyCtx g(vnr_rsa_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    ASSERT_EQ(1, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_BITS, 1024, nullptr));
    ASSERT_EQ(1, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_PRIMES, 3, nullptr));
    progress seen;
    g_progress = &seen;
    g.get()->pkey_gencb = vnr::callback<EVP_PKEY_gen_cb>::outside(count_progress);
    EVP_PKEY out{};
    RSA *k = generate(g, &out);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(1024, RSA_bits(k));
    // Counts the primes beyond the usual two, so the 3 primes asked for give 1.
    EXPECT_EQ(1, RSA_get_multi_prime_extra_count(k));
    // No exponent was set on this context, so this is the default.
    EXPECT_TRUE(BN_is_word(RSA_get0_e(k), 65537));
    EXPECT_EQ(1, RSA_check_key(k));
    EXPECT_GT(seen.calls, 0);
    EXPECT_GE(seen.info0, 0);
    RSA_free(k);
    // The callback is taken off again because seen lives only as long as this test, and the
    // generation below is not meant to report into it.
    g.get()->pkey_gencb = nullptr;

    // A copy keeps the size and the exponent but not the prime count.
    BIGNUM *e = BN_new();
    ASSERT_EQ(1, BN_set_word(e, 3));
    // From here on the exponent belongs to g. The copy needs one of its own, since dst and g are
    // cleaned up separately.
    ASSERT_EQ(1, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP, 0, e));
    EVP_PKEY_CTX dst{};
    dst.pmeth = g.meth();
    dst.operation = EVP_PKEY_OP_KEYGEN;
    ASSERT_EQ(1, g.meth()->copy(&dst, g.get()));
    EVP_PKEY out2{};
    ASSERT_EQ(1, g.meth()->keygen(&dst, &out2));
    k = static_cast<RSA *>(out2.pkey);
    EXPECT_EQ(1024, RSA_bits(k));
    // The source still asks for 3 primes, so 0 extra primes shows that the copy went back to the
    // default of two.
    EXPECT_EQ(0, RSA_get_multi_prime_extra_count(k));
    EXPECT_TRUE(BN_is_word(RSA_get0_e(k), 3));
    RSA_free(k);
    g.meth()->cleanup(&dst);
}

TEST_F(RsaPmethTest, PssKeygenRestrictions) {
    // Without settings the key is unrestricted.
    {
        LegacyCtx g(vnr_rsa_pss_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
        ASSERT_EQ(1, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_BITS, 1024, nullptr));
        EVP_PKEY out{};
        RSA *k = generate(g, &out);
        ASSERT_NE(nullptr, k);
        // A null pss member is what "unrestricted" looks like. The type flag checked next is set
        // all the same, so the key still counts as an RSA-PSS key.
        EXPECT_EQ(nullptr, k->pss);
        EXPECT_EQ(RSA_FLAG_TYPE_RSASSAPSS, RSA_test_flags(k, RSA_FLAG_TYPE_MASK));
        RSA_free(k);
    }
    // A digest and a salt length become the key's restrictions.
    LegacyCtx g(vnr_rsa_pss_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    ASSERT_EQ(1, g.ctrl(EVP_PKEY_CTRL_RSA_KEYGEN_BITS, 1024, nullptr));
    // On a key-generation context, the ordinary digest and salt length controls describe the
    // future key's restrictions and not a signature.
    ASSERT_EQ(1, g.set_md(EVP_sha256()));
    ASSERT_EQ(1, g.set_saltlen(24));
    EVP_PKEY out{};
    RSA *k = generate(g, &out);
    ASSERT_NE(nullptr, k);
    ASSERT_NE(nullptr, k->pss);
    const EVP_MD *md = nullptr, *mgf1 = nullptr;
    int saltlen = 0;
    ASSERT_EQ(1, vnr_rsa_pss_get_param(k->pss, &md, &mgf1, &saltlen));
    EXPECT_EQ(672, EVP_MD_get_type(md));
    // No MGF1 digest was set, so the restriction takes over the signature digest.
    EXPECT_EQ(672, EVP_MD_get_type(mgf1));
    EXPECT_EQ(24, saltlen);

    // Signing with the generated key follows its restrictions.
    LegacyCtx s(vnr_rsa_pss_pkey_method(), k, EVP_PKEY_OP_SIGN);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(672, EVP_MD_get_type(s.get_md()));
    int got = 0;
    ASSERT_EQ(1, s.ctrl(EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, 0, &got));
    EXPECT_EQ(24, got);
    const bytes d = rsatest::digest(EVP_sha256(), msg_bytes(10, 1)), sig = s.sign(d);
    // A 1024-bit key gives signatures of 1024 / 8 = 128 bytes.
    ASSERT_EQ(128u, sig.size());
    // Verifies with the salt length given as 24, so the signature must carry exactly that salt and
    // not merely one of at least 24 bytes.
    EXPECT_EQ(1, rsatest::pss_verify(k, d, EVP_sha256(), EVP_sha256(), 24, sig));
}

// A restricted RSA-PSS key: SHA-256 with a minimum salt length of 32.
RSA *restricted_key(const EVP_MD *md, int min_saltlen) {
    RSA *k = key2048();
    // One digest serves as both the signature digest and the MGF1 digest. The minimum is not
    // checked against the key size here, which lets a test build a key whose restrictions cannot
    // be met.
    k->pss = vnr_rsa_pss_params_create(md, md, min_saltlen);
    RSA_set_flags(k, RSA_FLAG_TYPE_RSASSAPSS);
    return k;
}

TEST_F(RsaPmethTest, RestrictedPssKey) {
    LegacyCtx s(vnr_rsa_pss_pkey_method(), restricted_key(EVP_sha256(), 32), EVP_PKEY_OP_SIGN);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(672, EVP_MD_get_type(s.get_md()));
    EXPECT_EQ(0, s.set_saltlen(20));
    EXPECT_EQ(rsa_reason(RSA_R_PSS_SALTLEN_TOO_SMALL), take_reason());
    EXPECT_EQ(1, s.set_saltlen(RSA_PSS_SALTLEN_DIGEST));  // 32 bytes
    // The largest salt here is the 256-byte block less the 32-byte digest and 2 further bytes,
    // 222, which is above the minimum of 32.
    EXPECT_EQ(1, s.set_saltlen(RSA_PSS_SALTLEN_MAX));
    // The last setting accepted, and so the salt length of the signature made below.
    EXPECT_EQ(1, s.set_saltlen(40));
    // The digests are fixed: the same one is accepted, another refused.
    EXPECT_EQ(1, s.set_md(EVP_sha256()));
    EXPECT_EQ(0, s.set_md(EVP_sha1()));
    EXPECT_EQ(rsa_reason(RSA_R_DIGEST_NOT_ALLOWED), take_reason());
    EXPECT_EQ(1, s.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    EXPECT_EQ(0, s.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(EVP_sha1())));
    EXPECT_EQ(rsa_reason(RSA_R_MGF1_DIGEST_NOT_ALLOWED), take_reason());

    // A signature with salt 40 verifies on a verification context, which
    // refuses the automatic salt length.
    const bytes d = rsatest::digest(EVP_sha256(), msg_bytes(64, 2)), sig = s.sign(d);
    ASSERT_EQ(256u, sig.size());
    LegacyCtx v(vnr_rsa_pss_pkey_method(), restricted_key(EVP_sha256(), 32), EVP_PKEY_OP_VERIFY);
    ASSERT_TRUE(v.ok());
    // The automatic length would accept whatever salt the signature carries, also one shorter than
    // the key's minimum of 32. The plain method allows it, as SignsAndVerifies shows.
    EXPECT_EQ(-2, v.set_saltlen(RSA_PSS_SALTLEN_AUTO));
    EXPECT_EQ(rsa_reason(RSA_R_INVALID_PSS_SALTLEN), take_reason());
    EXPECT_EQ(0, v.verify(sig, d)) << "the restriction's 32 is the salt length expected";
    ERR_clear_queue();
    // A value above the minimum is allowed, and it now matches the salt that the signature was
    // made with.
    ASSERT_EQ(1, v.set_saltlen(40));
    EXPECT_EQ(1, v.verify(sig, d));

    // A minimum salt length the key cannot hold fails the start.
    RSA *big = restricted_key(EVP_sha512(), 200);  // 256 - 64 = 192 at the most
    // The context owns the key from here on even though its start fails, so big is not freed
    // separately.
    LegacyCtx bad(vnr_rsa_pss_pkey_method(), big, EVP_PKEY_OP_SIGN);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(rsa_reason(RSA_R_INVALID_SALT_LENGTH), take_reason());
    // The plain method never starts from restrictions.
    EXPECT_EQ(0, vnr_rsa_pss_pkey_method()->sign_init(LegacyCtx(vnr_rsa_pkey_method(), key2048(), 0).get()));
}

// ---- the RSA options of key contexts --------------------------------------------------------

// A control setter on a context of another family's legacy method answers
// -1 and sends nothing (the DSA method would see an RSA control number).
TEST_F(RsaPmethTest, OptionsOnAnotherFamilysContext) {
    // A bare context is enough, without running the method's init, because the setters are
    // expected to stop before they reach the method.
    EVP_PKEY_CTX ctx{};
    ctx.pmeth = vnr_dsa_pkey_method();
    ctx.legacy_keytype = ctx.pmeth->pkey_id;
    ctx.operation = EVP_PKEY_OP_SIGN;
    int pad = 0;
    const EVP_MD *md = nullptr;
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_rsa_padding(&ctx, RSA_PKCS1_PSS_PADDING));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_rsa_padding(&ctx, &pad));
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_rsa_pss_saltlen(&ctx, 20));
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_rsa_mgf1_md(&ctx, EVP_sha256()));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_rsa_mgf1_md(&ctx, &md));
    EXPECT_EQ(-1, RSA_pkey_ctx_ctrl(&ctx, -1, EVP_PKEY_CTRL_RSA_PADDING, 1, nullptr));
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_rsa_oaep_md(&ctx, EVP_sha256()));
    // The -1 comes with an empty queue, unlike the -2 refusals in the next test, which each leave
    // an entry.
    EXPECT_EQ(kNoError, take_reason());
}

// The typed settings refuse a context outside their operations with
// "command not supported" and -2 before looking at its key type.
TEST_F(RsaPmethTest, OptionsOutsideTheirOperations) {
    LegacyCtx sign(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
    LegacyCtx dec(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    const reason_t kNotSupported{ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED};
    char name[32];
    unsigned char *label = nullptr;
    // The calls run while the array is being initialised, and a braced list is evaluated from
    // first to last. The queue therefore holds the refusals in the order of the rows.
    struct {
        const char *what;
        int result;
    } const cases[] = {
        {"oaep md name on signing", EVP_PKEY_CTX_set_rsa_oaep_md_name(sign.get(), "SHA256", nullptr)},
        {"get oaep md name on signing", EVP_PKEY_CTX_get_rsa_oaep_md_name(sign.get(), name, sizeof name)},
        {"oaep label on signing", EVP_PKEY_CTX_set0_rsa_oaep_label(sign.get(), nullptr, 0)},
        {"get oaep label on signing", EVP_PKEY_CTX_get0_rsa_oaep_label(sign.get(), &label)},
        {"keygen bits on decryption", EVP_PKEY_CTX_set_rsa_keygen_bits(dec.get(), 2048)},
        {"keygen primes on decryption", EVP_PKEY_CTX_set_rsa_keygen_primes(dec.get(), 2)},
        {"pss keygen saltlen on decryption", EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(dec.get(), 20)},
        {"pss keygen md name on decryption", EVP_PKEY_CTX_set_rsa_pss_keygen_md_name(dec.get(), "SHA256", nullptr)},
        {"mgf1 md name without a name", EVP_PKEY_CTX_set_rsa_mgf1_md_name(sign.get(), nullptr, nullptr)},
        {"null context", EVP_PKEY_CTX_set_rsa_keygen_bits(nullptr, 2048)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-2, c.result) << c.what;
    }
    // One entry per refusal, each the same reason.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        // Takes one entry per row, oldest first. A call that left no entry shows up as a code of 0
        // at some index, and a call that left two is caught by the check for an empty queue after
        // the loop.
        const uint32_t code = ERR_take_oldest_code();
        EXPECT_EQ(kNotSupported, (reason_t{vnr_err_code_lib(code), vnr_err_code_reason(code)})) << i;
    }
    EXPECT_EQ(kNoError, take_reason());
}

// Control strings that name a setting reach the method through the key
// context's setters and the control interface.
struct SetStrCase {
    const char *name;
    bool pss;
    int operation;
    int pad;  // set first (0: none)
    const char *type, *value;
    int want;
    // 0 skips the read-back, as in saltlen_pkcs1: reading the salt length is itself refused unless
    // the padding is PSS.
    int get_type;   // a get control whose int answer is checked (0: none)
    int get_value;  // its answer
};

// In the two refused padding rows the expected value is the padding the context already had, 6 or
// 1, so they check that a refusal changes nothing. The salt length names stand for negative
// values: digest -1, auto -2, max -3.
const SetStrCase kSetStrCases[] = {
    {"oeap", false, kDecrypt, 0, "rsa_padding_mode", "oeap", 1, EVP_PKEY_CTRL_GET_RSA_PADDING, 4},
    {"oaep", false, kDecrypt, 0, "rsa_padding_mode", "oaep", 1, EVP_PKEY_CTRL_GET_RSA_PADDING, 4},
    {"pss", false, kSign, 0, "rsa_padding_mode", "pss", 1, EVP_PKEY_CTRL_GET_RSA_PADDING, 6},
    {"x931", false, kSign, 0, "rsa_padding_mode", "x931", 1, EVP_PKEY_CTRL_GET_RSA_PADDING, 5},
    {"none", false, kDecrypt, 0, "rsa_padding_mode", "none", 1, EVP_PKEY_CTRL_GET_RSA_PADDING, 3},
    {"pkcs1_on_pss", true, kSign, 0, "rsa_padding_mode", "pkcs1", -2, EVP_PKEY_CTRL_GET_RSA_PADDING, 6},
    {"pss_on_decrypt", false, kDecrypt, 0, "rsa_padding_mode", "pss", -2, EVP_PKEY_CTRL_GET_RSA_PADDING, 1},
    {"saltlen_digest", false, kSign, 6, "rsa_pss_saltlen", "digest", 1, EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, -1},
    {"saltlen_max", false, kSign, 6, "rsa_pss_saltlen", "max", 1, EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, -3},
    {"saltlen_auto", false, kVerify, 6, "rsa_pss_saltlen", "auto", 1, EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, -2},
    {"saltlen_17", false, kSign, 6, "rsa_pss_saltlen", "17", 1, EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, 17},
    {"saltlen_pkcs1", false, kSign, 0, "rsa_pss_saltlen", "17", -2, 0, 0},
};

class RsaPmethSetStr : public vnrtest::QueueClearedTest, public ::testing::WithParamInterface<SetStrCase> {};

TEST_P(RsaPmethSetStr, SetsThroughTheContext) {
    const SetStrCase &t = GetParam();
    LegacyCtx c(t.pss ? vnr_rsa_pss_pkey_method() : vnr_rsa_pkey_method(), key2048(), t.operation);
    ASSERT_TRUE(c.ok());
    if (t.pad) {
        ASSERT_EQ(1, c.set_pad(t.pad));
    }
    EXPECT_EQ(t.want, EVP_PKEY_CTX_ctrl_str(c.get(), t.type, t.value));
    // This test compares answers and resulting settings. The reasons behind the refusals are
    // covered by RsaPmethCtrl.
    ERR_clear_queue();
    if (t.get_type) {
        int got = 0;
        EXPECT_EQ(1, c.ctrl(t.get_type, 0, &got));
        EXPECT_EQ(t.get_value, got);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RsaPmethSetStr, ::testing::ValuesIn(kSetStrCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RsaPmethTest, DigestStrings) {
    LegacyCtx s(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_SIGN);
    ASSERT_EQ(1, s.set_pad(RSA_PKCS1_PSS_PADDING));
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(s.get(), "rsa_mgf1_md", "SHA512"));
    const EVP_MD *md = nullptr;
    ASSERT_EQ(1, s.ctrl(EVP_PKEY_CTRL_GET_RSA_MGF1_MD, 0, &md));
    // 674 is the type number of SHA-512, the digest named in the string above.
    EXPECT_EQ(674, EVP_MD_get_type(md));

    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(d.get(), "rsa_oaep_md", "SHA256"));
    ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_MD, 0, &md));
    EXPECT_EQ(672, EVP_MD_get_type(md));
    // The OAEP digest belongs to decryption and encryption only.
    EXPECT_EQ(-1, EVP_PKEY_CTX_ctrl_str(s.get(), "rsa_oaep_md", "SHA256"));
    ERR_clear_queue();

    // A restricted key refuses a salt length below its minimum.
    LegacyCtx r(vnr_rsa_pss_pkey_method(), restricted_key(EVP_sha256(), 32), EVP_PKEY_OP_SIGN);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(0, EVP_PKEY_CTX_ctrl_str(r.get(), "rsa_pss_saltlen", "20"));
    EXPECT_EQ(rsa_reason(RSA_R_PSS_SALTLEN_TOO_SMALL), take_reason());
    // For SHA-256 this means 32 bytes, which just meets the key's minimum, while the 20 before it
    // did not.
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(r.get(), "rsa_pss_saltlen", "digest"));
    EXPECT_EQ(0, EVP_PKEY_CTX_ctrl_str(r.get(), "rsa_mgf1_md", "SHA1"));
    EXPECT_EQ(rsa_reason(RSA_R_MGF1_DIGEST_NOT_ALLOWED), take_reason());
}

// A label set as a parameter reaches the method through the translation to
// control calls; the method keeps it after the call.
TEST_F(RsaPmethTest, LabelParameterOnALegacyContext) {
    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
    unsigned char lab[] = {1, 2, 3, 4};
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("oaep-label", lab, sizeof lab), VNR_PARAM_make_end()};
    // Calls the translation directly: it turns each parameter into the matching control, up to the
    // end marker in the array.
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(d.get(), params));
    unsigned char *got = nullptr;
    ASSERT_EQ(4, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &got));
    // The label must be the method's own copy, since lab is a local array that the context may
    // outlive in other callers.
    EXPECT_NE(lab, got);
    EXPECT_EQ(bytes(lab, lab + 4), bytes(got, got + 4));
}

// The settings that travel as parameters (key-generation size, prime
// count, OAEP label) need the key context's strict setters and its type
// test; these run once the key context provides them.
TEST_F(RsaPmethTest, LabelStrings) {
    LegacyCtx d(vnr_rsa_pkey_method(), key2048(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
    // The value is hexadecimal, with colons allowed between the bytes, so these eight characters
    // give the 3 bytes 01, 02 and ab.
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(d.get(), "rsa_oaep_label", "01:02:ab"));
    unsigned char *label = nullptr;
    ASSERT_EQ(3, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &label));
    EXPECT_EQ(bytes({0x01, 0x02, 0xab}), bytes(label, label + 3));
    EXPECT_EQ(3, EVP_PKEY_CTX_get0_rsa_oaep_label(d.get(), &label));
    // An empty label through the typed setter.
    EXPECT_EQ(1, EVP_PKEY_CTX_set0_rsa_oaep_label(d.get(), nullptr, 0));
    EXPECT_EQ(0, d.ctrl(EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &label));
}

TEST_F(RsaPmethTest, ParameterSettersByKeyType) {
    LegacyCtx pss(vnr_rsa_pss_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_keygen_primes(pss.get(), 3));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(pss.get(), 20));
    LegacyCtx rsa(vnr_rsa_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    // The restriction setters want an RSA-PSS context, so the plain method gets -1, while the
    // prime count above is accepted for RSA-PSS too.
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(rsa.get(), 20));
    EVP_PKEY_CTX dh{};
    dh.pmeth = vnr_dh_pkey_method();
    dh.legacy_keytype = dh.pmeth->pkey_id;
    dh.operation = EVP_PKEY_OP_KEYGEN;
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_rsa_keygen_primes(&dh, 2));
    EXPECT_EQ(kNoError, take_reason());
}

TEST_F(RsaPmethTest, KeygenStrings) {
    LegacyCtx g(vnr_rsa_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(g.get(), "rsa_keygen_bits", "1024"));
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(g.get(), "rsa_keygen_primes", "3"));
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(g.get(), "rsa_keygen_pubexp", "0x10003"));
    // The setting travels as a parameter and comes back to the method as a
    // control, which refuses the size (its reason first, the refused command
    // on top of it); a parameter whose control fails fails the set (0).
    EXPECT_EQ(0, EVP_PKEY_CTX_ctrl_str(g.get(), "rsa_keygen_bits", "511"));
    // Must come before take_reason, which reads the newest entry and then empties the queue.
    const uint32_t first = ERR_peek_oldest_code();
    EXPECT_EQ(rsa_reason(RSA_R_KEY_SIZE_TOO_SMALL),
              (reason_t{int(vnr_err_code_lib(first)), int(vnr_err_code_reason(first))}));
    EXPECT_EQ((reason_t{ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED}), take_reason());
    EVP_PKEY out{};
    RSA *k = generate(g, &out);
    ASSERT_NE(nullptr, k);
    // The refused 511 did not replace the earlier setting, so the key still has 1024 bits.
    EXPECT_EQ(1024, RSA_bits(k));
    EXPECT_EQ(1, RSA_get_multi_prime_extra_count(k));
    EXPECT_TRUE(BN_is_word(RSA_get0_e(k), 0x10003));
    RSA_free(k);

    LegacyCtx p(vnr_rsa_pss_pkey_method(), nullptr, EVP_PKEY_OP_KEYGEN);
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(p.get(), "rsa_keygen_bits", "1024"));
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(p.get(), "rsa_pss_keygen_md", "SHA256"));
    // Differs from the signature digest on purpose, to show that the restriction keeps the two
    // apart and does not copy one over the other.
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(p.get(), "rsa_pss_keygen_mgf1_md", "SHA1"));
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(p.get(), "rsa_pss_keygen_saltlen", "30"));
    EVP_PKEY out2{};
    k = generate(p, &out2);
    ASSERT_NE(nullptr, k);
    const EVP_MD *md = nullptr, *mgf1 = nullptr;
    int saltlen = 0;
    ASSERT_EQ(1, vnr_rsa_pss_get_param(k->pss, &md, &mgf1, &saltlen));
    EXPECT_EQ(672, EVP_MD_get_type(md));
    // 64 is the type number of SHA-1, the MGF1 digest named above.
    EXPECT_EQ(64, EVP_MD_get_type(mgf1));
    EXPECT_EQ(30, saltlen);
    RSA_free(k);
}

// ---- Wycheproof through the method ------------------------------------------------------------

using rsatest::Key;

Key wycheproof_key(const vectors::wycheproof_case &c, bool priv) {
    // Public operations need the modulus and exponent alone. For private ones the rest is passed
    // in the order private exponent, two primes, their two exponents and the coefficient. The Key
    // returned owns the record; callers release it into a LegacyCtx.
    if (!priv) return rsatest::make_key(c.group_bytes("publicKey.modulus"), c.group_bytes("publicKey.publicExponent"));
    auto f = [&](const char *name) { return c.group_bytes(std::string("privateKey.") + name); };
    return rsatest::make_key(f("modulus"), f("publicExponent"), f("privateExponent"), f("prime1"), f("prime2"),
                             f("exponent1"), f("exponent2"), f("coefficient"));
}

void expect_outcome(const vectors::wycheproof_case &c, bool ok) {
    // An entry whose expected result is neither valid nor invalid passes with either outcome.
    if (c.result() == vectors::expected::valid) {
        EXPECT_TRUE(ok) << c.comment();
    }
    if (c.result() == vectors::expected::invalid) {
        EXPECT_FALSE(ok) << c.comment();
    }
}

TEST_F(RsaPmethTest, WycheproofPkcs1Signatures) {
    vectors::run_wycheproof("wycheproof/rsa_signature_2048_sha256_test.json", {.algorithm = "RSASSA-PKCS1-v1_5"},
                            [&](const vectors::wycheproof_case &c) {
                                // A new context for each entry, because the key comes from the
                                // entry's group and no setting should carry over.
                                LegacyCtx v(vnr_rsa_pkey_method(), wycheproof_key(c, false).release(),
                                            EVP_PKEY_OP_VERIFY);
                                ASSERT_EQ(1, v.set_md(EVP_sha256()));
                                // The method signs and verifies digests, so the message of the
                                // entry is hashed here first.
                                const bytes d = rsatest::digest(EVP_sha256(), c.bytes("msg"));
                                // 0 and negative answers both count as a rejection, since
                                // malformed signatures may fail in either way.
                                expect_outcome(c, v.verify(c.bytes("sig"), d) == 1);
                                ERR_clear_queue();
                            });
}

TEST_F(RsaPmethTest, WycheproofPssSignatures) {
    for (const char *file : {"wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json",
                             "wycheproof/rsa_pss_2048_sha256_mgf1_0_test.json"}) {
        vectors::run_wycheproof(file, {.algorithm = "RSASSA-PSS"}, [&](const vectors::wycheproof_case &c) {
            LegacyCtx v(vnr_rsa_pkey_method(), wycheproof_key(c, false).release(), EVP_PKEY_OP_VERIFY);
            ASSERT_EQ(1, v.set_pad(RSA_PKCS1_PSS_PADDING));
            ASSERT_EQ(1, v.set_md(EVP_sha256()));
            ASSERT_EQ(1, v.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
            // The salt length comes from the group and not from the file name. It is set after the
            // padding, which the control requires to be PSS.
            ASSERT_EQ(1, v.set_saltlen(c.group()["sLen"].get<int>()));
            const bytes d = rsatest::digest(EVP_sha256(), c.bytes("msg"));
            expect_outcome(c, v.verify(c.bytes("sig"), d) == 1);
            ERR_clear_queue();
        });
    }
}

TEST_F(RsaPmethTest, WycheproofOaep) {
    struct {
        const char *file;
        const EVP_MD *mgf1;
    } const files[] = {{"wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json", EVP_sha256()},
                       {"wycheproof/rsa_oaep_2048_sha256_mgf1sha1_test.json", EVP_sha1()}};
    for (const auto &f : files) {
        vectors::run_wycheproof(f.file, {.algorithm = "RSAES-OAEP"}, [&](const vectors::wycheproof_case &c) {
            LegacyCtx d(vnr_rsa_pkey_method(), wycheproof_key(c, true).release(), EVP_PKEY_OP_DECRYPT);
            ASSERT_EQ(1, d.set_pad(RSA_PKCS1_OAEP_PADDING));
            ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_OAEP_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
            ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(f.mgf1)));
            const bytes label = c.bytes("label");
            // An empty label means the same as none, so the control is left out; a length of 0
            // would merely clear it.
            if (!label.empty()) {
                ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_OAEP_LABEL, int(label.size()),
                                    const_cast<unsigned char *>(label.data())));
            }
            int r = 0;
            const bytes m = d.decrypt(c.bytes("ct"), &r);
            expect_outcome(c, r == 1);
            // The message is compared after a success alone; on failure the helper returns an
            // empty vector.
            if (r == 1) {
                EXPECT_EQ(c.bytes("msg"), m);
            }
            ERR_clear_queue();
        });
    }
}

TEST_F(RsaPmethTest, WycheproofPkcs1Decryption) {
    vectors::run_wycheproof(
        "wycheproof/rsa_pkcs1_2048_test.json", {.algorithm = "RSAES-PKCS1-v1_5"},
        [&](const vectors::wycheproof_case &c) {
            // Read once so that both modes below work on the same bytes.
            const bytes ct = c.bytes("ct");
            // Explicit rejection: every invalid entry fails.
            {
                LegacyCtx d(vnr_rsa_pkey_method(), wycheproof_key(c, true).release(), EVP_PKEY_OP_DECRYPT);
                // PKCS#1 v1.5 is the method's initial padding, so turning implicit rejection off
                // is the one setting needed.
                ASSERT_EQ(1, d.ctrl(EVP_PKEY_CTRL_RSA_IMPLICIT_REJECTION, 0, nullptr));
                int r = 0;
                const bytes m = d.decrypt(ct, &r);
                expect_outcome(c, r == 1);
                if (r == 1) {
                    EXPECT_EQ(c.bytes("msg"), m);
                }
                ERR_clear_queue();
            }
            // Implicit rejection (the default): the message of a valid entry,
            // and for an invalid one the same substitute on every call, with
            // no error.
            // A ciphertext the raw operation refuses (not below n) fails
            // with an error either way.
            LegacyCtx d(vnr_rsa_pkey_method(), wycheproof_key(c, true).release(), EVP_PKEY_OP_DECRYPT);
            int r1 = 0, r2 = 0;
            // Decrypts twice on the same context, so that an invalid entry can be checked for
            // giving the same substitute both times.
            const bytes m1 = d.decrypt(ct, &r1), m2 = d.decrypt(ct, &r2);
            // Implicit rejection hides bad padding but not a ciphertext that cannot be processed
            // at all, so a negative answer is accepted just for entries flagged as malformed, and
            // it must leave an error.
            if (r1 < 0) {
                EXPECT_TRUE(c.has_flag("InvalidCiphertextFormat")) << c.comment();
                EXPECT_NE(kNoError, take_reason());
            } else if (c.result() == vectors::expected::valid) {
                EXPECT_EQ(1, r1);
                EXPECT_EQ(c.bytes("msg"), m1);
            } else if (ct.size() == 256) {
                EXPECT_EQ(1, r1);
                EXPECT_EQ(1, r2);
                EXPECT_EQ(m1, m2);
                EXPECT_EQ(kNoError, take_reason());
            }
            ERR_clear_queue();
        });
}

}  // namespace

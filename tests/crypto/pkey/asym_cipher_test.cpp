// Public-key encryption through the front end: Wycheproof's RSA-OAEP
// (SHA-256, MGF1-SHA-256) vectors through EVP_PKEY_decrypt on the legacy
// path and through the recording provider, the OAEP settings given as
// control strings on both; the size queries of both paths; the checks of
// the operations and starts; decryption into a new buffer.

#include "pkey_op_test_util.h"
#include "recording_provider.h"
#include "vectors.h"

#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
using pkeyop::evp;
using pkeyop::take_newest;
namespace vectors = vnrtest::vectors;

std::string hex(const bytes &b) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

// Decrypts in after a size query: the result, the message in *out.
int decrypt(EVP_PKEY_CTX *ctx, const bytes &in, bytes *out) {
    size_t len = 0;
    int r = EVP_PKEY_decrypt(ctx, nullptr, &len, in.data(), in.size());
    if (r <= 0) return r;
    out->assign(len, 0);
    r = EVP_PKEY_decrypt(ctx, out->data(), &len, in.data(), in.size());
    out->resize(r > 0 ? len : 0);
    return r;
}

class AsymCipherTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, pk = recprov::legacy_rsa(rsatest::kRsa2048));
    }
    void TearDown() override {
        for (EVP_PKEY_CTX *c : made) EVP_PKEY_CTX_free(c);
        EVP_PKEY_free(pk);
        ProviderTest::TearDown();
    }
    // A key context on pk in the recording context (freed at the end).
    EVP_PKEY_CTX *context() {
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
        EXPECT_NE(nullptr, c);
        made.push_back(c);
        return c;
    }
    EVP_PKEY *pk = nullptr;
    std::vector<EVP_PKEY_CTX *> made;
};

// Every vector of the file on both paths: the message of a valid entry,
// and a failure for an invalid one.
TEST_F(AsymCipherTest, WycheproofOaepSha256Mgf1Sha256) {
    pkeyop::LegacyRsaMethod meth;  // the legacy path's method; removed below
    ASSERT_TRUE(meth.ok());
    for (bool provider : {false, true}) {
        SCOPED_TRACE(provider ? "recording provider" : "legacy method");
        if (provider) meth.remove();
        int decrypted = 0;
        vectors::run_wycheproof(
            "wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json", {.algorithm = "RSAES-OAEP"},
            [&](const vectors::wycheproof_case &c) {
                auto f = [&](const char *name) { return c.group_bytes(std::string("privateKey.") + name); };
                EVP_PKEY *wk = pkeyop::rsa_key({f("modulus"), f("publicExponent"), f("privateExponent"), f("prime1"),
                                                f("prime2"), f("exponent1"), f("exponent2"), f("coefficient")});
                ASSERT_NE(nullptr, wk);
                EVP_PKEY_CTX *ctx = provider ? EVP_PKEY_CTX_new_from_pkey(libctx, wk, nullptr)
                                             : EVP_PKEY_CTX_new(wk, nullptr);
                ASSERT_NE(nullptr, ctx);
                ASSERT_EQ(provider, ctx->keymgmt != nullptr);
                ASSERT_EQ(1, EVP_PKEY_decrypt_init(ctx));
                ASSERT_EQ(provider, ctx->algctx != nullptr);
                ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx, "rsa_padding_mode", "oaep"));
                ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx, "rsa_oaep_md", "sha256"));
                ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx, "rsa_mgf1_md", "sha256"));
                const bytes label = c.bytes("label");
                if (!label.empty()) {
                    ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx, "rsa_oaep_label", hex(label).c_str()));
                }
                bytes msg;
                const int r = decrypt(ctx, c.bytes("ct"), &msg);
                if (c.result() == vectors::expected::valid) {
                    EXPECT_EQ(1, r) << c.comment();
                    EXPECT_EQ(c.bytes("msg"), msg);
                    decrypted++;
                } else if (c.result() == vectors::expected::invalid) {
                    EXPECT_GE(0, r) << c.comment();
                }
                ERR_clear_queue();
                EVP_PKEY_CTX_free(ctx);
                EVP_PKEY_free(wk);
            });
        EXPECT_LT(0, decrypted);
        if (provider) {
            // The settings reached the provider as parameters.
            EXPECT_FALSE(rec->params_of("asym_cipher.set_ctx_params", "oaep-label").empty());
            EXPECT_FALSE(rec->calls_of("asym_cipher.decrypt").empty());
        }
    }
}

// A null output asks for the length: the provider is told a buffer size of
// 0 and answers; the legacy method with flag 2 is answered by the front
// end with the key size, and a short buffer is refused before the method.
TEST_F(AsymCipherTest, SizeQueries) {
    const bytes msg(40, 0x5a);
    EVP_PKEY_CTX *enc = context(), *dec = context();
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(enc));
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(dec));
    rec->clear();
    size_t len = 12345;
    ASSERT_EQ(1, EVP_PKEY_encrypt(enc, nullptr, &len, msg.data(), msg.size()));
    EXPECT_EQ(256u, len);
    bytes ct(len + 7);
    len = ct.size();
    ASSERT_EQ(1, EVP_PKEY_encrypt(enc, ct.data(), &len, msg.data(), msg.size()));
    ct.resize(len);
    const auto sizes = rec->params_of("asym_cipher.encrypt", "outsize");
    ASSERT_EQ(2u, sizes.size());
    EXPECT_EQ(0, sizes[0].as_int());
    EXPECT_EQ(263, sizes[1].as_int());
    bytes back;
    ASSERT_EQ(1, decrypt(dec, ct, &back));
    EXPECT_EQ(msg, back);

    pkeyop::LegacyRsaMethod meth;
    ASSERT_TRUE(meth.ok());
    EVP_PKEY_CTX *lenc = EVP_PKEY_CTX_new(pk, nullptr);
    ASSERT_NE(nullptr, lenc);
    ASSERT_EQ(nullptr, lenc->keymgmt);
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(lenc));
    len = 0;
    ASSERT_EQ(1, EVP_PKEY_encrypt(lenc, nullptr, &len, msg.data(), msg.size()));
    EXPECT_EQ(256u, len);
    bytes out(255);
    len = out.size();
    EXPECT_EQ(0, EVP_PKEY_encrypt(lenc, out.data(), &len, msg.data(), msg.size()));
    EXPECT_EQ(evp(EVP_R_BUFFER_TOO_SMALL), take_newest());
    out.resize(256);
    len = out.size();
    ASSERT_EQ(1, EVP_PKEY_encrypt(lenc, out.data(), &len, msg.data(), msg.size()));
    EXPECT_EQ(256u, len);
    // What the legacy method wrote, the provider reads.
    meth.remove();
    dec = context();
    ASSERT_NE(nullptr, dec->keymgmt);
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(dec));
    ASSERT_EQ(1, decrypt(dec, out, &back));
    EXPECT_EQ(msg, back);
    EVP_PKEY_CTX_free(lenc);  // before its method goes
}

// The refusals of the starts and the operations.
TEST_F(AsymCipherTest, OperationAndStartChecks) {
    EVP_PKEY_CTX *enc = context(), *none = context();
    EVP_PKEY_CTX *nokey = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, nokey);
    made.push_back(nokey);
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(enc));
    bytes in(256, 1), out(256);
    size_t len = out.size();

    rec->clear();
    pkeyop::expect_refusals({
        {"encrypt start: null context", [] { return EVP_PKEY_encrypt_init(nullptr); }, -2,
         evp(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE)},
        {"decrypt start: null context", [] { return EVP_PKEY_decrypt_init_ex(nullptr, nullptr); }, -2,
         evp(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE)},
        {"decrypt start: no key", [&] { return EVP_PKEY_decrypt_init(nokey); }, 0, evp(EVP_R_NO_KEY_SET)},
        {"encrypt: null context", [&] { return EVP_PKEY_encrypt(nullptr, out.data(), &len, in.data(), 20); }, -2,
         evp(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE)},
        {"decrypt on an encryption", [&] { return EVP_PKEY_decrypt(enc, out.data(), &len, in.data(), 256); }, -1,
         evp(EVP_R_OPERATION_NOT_INITIALIZED)},
        {"encrypt unstarted", [&] { return EVP_PKEY_encrypt(none, out.data(), &len, in.data(), 20); }, -1,
         evp(EVP_R_OPERATION_NOT_INITIALIZED)},
        {"encrypt without a length", [&] { return EVP_PKEY_encrypt(enc, out.data(), nullptr, in.data(), 20); }, 0,
         pkeyop::code(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER)},
    });
    EXPECT_TRUE(rec->calls_of("asym_cipher.encrypt").empty());
    EXPECT_TRUE(rec->calls_of("asym_cipher.decrypt").empty());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(nokey));

    // A new start releases the previous operation's provider context.
    rec->clear();
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(enc));
    EXPECT_EQ(EVP_PKEY_OP_DECRYPT, EVP_PKEY_CTX_get_operation(enc));
    EXPECT_EQ(1u, rec->calls_of("asym_cipher.freectx").size());
    EXPECT_EQ(1u, rec->calls_of("asym_cipher.newctx").size());
}

// Decryption into a new buffer: the caller gets the message and its
// length, or with an expected length the message does not have, nothing.
TEST_F(AsymCipherTest, DecryptIntoANewBuffer) {
    EVP_PKEY_CTX *enc = context(), *dec = context();
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(enc));
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(dec));
    const bytes msg(24, 0x33);
    bytes ct(256);
    size_t len = ct.size();
    ASSERT_EQ(1, EVP_PKEY_encrypt(enc, ct.data(), &len, msg.data(), msg.size()));

    unsigned char *got = reinterpret_cast<unsigned char *>(&len);  // not null on entry
    size_t gotlen = 99;
    EXPECT_EQ(0, evp_pkey_decrypt_alloc(dec, &got, &gotlen, 16, ct.data(), ct.size()));
    EXPECT_EQ(evp(ERR_R_EVP_LIB), take_newest());
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(0u, gotlen);

    ASSERT_EQ(1, evp_pkey_decrypt_alloc(dec, &got, &gotlen, 24, ct.data(), ct.size()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(msg, bytes(got, got + gotlen));
    CRYPTO_dealloc_wiped(got, gotlen, __FILE__, __LINE__);

    // A length that cannot be had (the context is not decrypting).
    EXPECT_EQ(-1, evp_pkey_decrypt_alloc(enc, &got, &gotlen, 0, ct.data(), ct.size()));
    EXPECT_EQ(evp(EVP_R_OPERATION_NOT_INITIALIZED), take_newest());
    EXPECT_EQ(nullptr, got);
}

}  // namespace

// KRB5KDF: the n-fold vectors of RFC 3961 appendix A.1, the triple-DES
// derivation of A.3 (DR and DK), the AES forms as encryptions of the
// n-folded constant, and the derivation's refusals.

#include "mac_kdf_fixture.h"

#include "dravik/aes.h"
#include "dravik/des.h"
#include "implementations/kdfs/krb5kdf.h"
#include "internal/err.h"
#include "prov/proverr.h"

#include <cstring>
#include <string>

namespace {

using namespace mactest;

// Checks KRB5KDF at two levels: the folding routine is called directly, and whole derivations go
// through kdf_hex or, where the state of a context matters, through an EVP_KDF context driven by
// hand. The AES test joins the two, folding the constant itself and encrypting it with the
// low-level AES calls to build the expected key. Refusals are read from the newest error code, and
// the queue is cleared afterwards so that the next check sees its own error. The last test takes
// one context through missing inputs, success, copy and reset, so its steps depend on their order.
class Krb5KdfTest : public MacKdfTest {};

// bits must be a multiple of 8 and at most 256, as out holds 32 bytes; 168 bits give 21 bytes and
// 42 hex digits.
std::string n_fold(const std::string &in, size_t bits) {
    unsigned char out[32];
    vnr_krb5kdf_n_fold(out, bits / 8, reinterpret_cast<const unsigned char *>(in.data()), in.size());
    return hex(out, bits / 8);
}

TEST_F(Krb5KdfTest, NFoldOfRfc3961A1) {
    struct Case {
        const char *in;
        size_t bits;
        const char *out;
    };
    // A fold to a multiple of the input's length starts with the input itself: "kerberos" has 8
    // bytes, so its folds to 8, 16 and 32 bytes begin 6b65726265726f73. For 21 bytes, lcm(8, 21) =
    // 168 bytes are added up as eight blocks, and nothing of the input stays visible.
    const Case kCases[] = {
        {"012345", 64, "be072631276b1955"},
        {"password", 56, "78a07b6caf85fa"},
        {"Rough Consensus, and Running Code", 64, "bb6ed30870b7f0e0"},
        {"password", 168, "59429585e66c284b061919421d2cd1ba90a53a4477"},
        {"MASSACHVSETTS INSTITVTE OF TECHNOLOGY", 192, "db3b0d8f0b061e603282b308a50841229ad798fab9540c1b"},
        {"Q", 168, "518a54a215a8452a518a54a215a8452a518a54a215"},
        {"ba", 168, "fb25d531ae8974499f52fd92ea9857c4ba24cf297e"},
        {"kerberos", 64, "6b65726265726f73"},
        {"kerberos", 128, "6b65726265726f737b9b5b2b93132b93"},
        {"kerberos", 168, "8372c236344e5f1550cd0747e15d62ca7a5a3bcea4"},
        {"kerberos", 256, "6b65726265726f737b9b5b2b93132b935c9bdcdad95c9899c4cae4dee6d6cae4"},
    };
    for (const Case &c : kCases) EXPECT_EQ(c.out, n_fold(c.in, c.bits)) << c.in << " to " << c.bits << " bits";
}

// RFC 3961 A.3: DR is the raw 168 bits (a 21-byte output), DK the three
// parity-adjusted DES keys made of them.
TEST_F(Krb5KdfTest, TripleDesOfRfc3961A3) {
    const bytes key = unhex("dce06b1f64c857a11c3db57c51899b2cc1791008ce973b92"), usage = unhex("0000000155");
    const std::vector<VNR_PARAM> p = {utf8("cipher", "DES-EDE3-CBC"), octets("key", key), octets("constant", usage)};
    // The output length alone selects the form. Seven raw bytes become eight: the low bits of 93
    // 50 79 d1 44 90 a7 move into an extra byte and each byte gets odd parity, giving 92 51 79 d0
    // 45 91 a7 9b.
    EXPECT_EQ("935079d14490a75c3093c4a6e8c3b049c71e6ee705", kdf_hex("KRB5KDF", p, 21));
    EXPECT_EQ("925179d04591a79b5d3192c4a7e9c289b049c71f6ee604cd", kdf_hex("KRB5KDF", p, 24));
    EXPECT_EQ("failed", kdf_hex("KRB5KDF", p, 16));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE), ERR_peek_newest_code());
    ERR_clear_queue();
}

// AES-128: one block, the encryption of the 16-byte n-fold; AES-256: two,
// the second the encryption of the first.
TEST_F(Krb5KdfTest, AesBlocksAreEncryptionsOfTheFoldedConstant) {
    const bytes usage = unhex("0000000299");
    unsigned char folded[16];
    vnr_krb5kdf_n_fold(folded, 16, usage.data(), usage.size());
    for (int bits : {128, 256}) {
        bytes key(static_cast<size_t>(bits / 8));
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(7 * i + 1);
        AES_KEY ks;
        AES_set_encrypt_key(key.data(), bits, &ks);
        // Room for two blocks: both are computed for either key size, and the comparison takes
        // key.size() bytes, 16 or 32.
        unsigned char want[32];
        AES_encrypt(folded, want, &ks);
        AES_encrypt(want, want + 16, &ks);
        const char *cipher = bits == 128 ? "AES-128-CBC" : "AES-256-CBC";
        EXPECT_EQ(hex(want, key.size()),
                  kdf_hex("KRB5KDF", {utf8("cipher", cipher), octets("key", key), octets("constant", usage)},
                          key.size()))
            << cipher;
    }
}

TEST_F(Krb5KdfTest, SizeAndRefusals) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KRB5KDF", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // Without a cipher the size is reported as 64; once AES-256 is set it is that cipher's key
    // length.
    EXPECT_EQ(64u, EVP_KDF_CTX_get_kdf_size(ctx));
    // longc is one byte longer than the 16-byte AES block.
    const bytes key(32, 3), usage = unhex("0000000155"), longc(17, 1);
    VNR_PARAM set[] = {utf8("cipher", "AES-256-CBC"), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, set));
    EXPECT_EQ(32u, EVP_KDF_CTX_get_kdf_size(ctx));
    unsigned char out[32];
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 32, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISSING_KEY), ERR_peek_newest_code());
    ERR_clear_queue();
    VNR_PARAM k[] = {octets("key", key), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 32, k));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISSING_CONSTANT), ERR_peek_newest_code());
    ERR_clear_queue();
    VNR_PARAM c[] = {octets("constant", longc), VNR_PARAM_make_end()};
    // The key given with the previous call is still held, so the refusal concerns the constant.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 32, c));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_CONSTANT_LENGTH), ERR_peek_newest_code());
    ERR_clear_queue();
    // A copy derives what the original does.
    VNR_PARAM u[] = {octets("constant", usage), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_KDF_derive(ctx, out, 32, u));
    EVP_KDF_CTX *copy = EVP_KDF_CTX_dup(ctx);
    ASSERT_NE(nullptr, copy);
    unsigned char again[32];
    // With no parameters passed, the cipher, key and constant must all have come from the copied
    // context.
    ASSERT_EQ(1, EVP_KDF_derive(copy, again, 32, nullptr));
    EXPECT_EQ(0, std::memcmp(out, again, 32));
    EVP_KDF_CTX_free(copy);
    // After a reset, no cipher.
    EVP_KDF_CTX_reset(ctx);
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 32, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISSING_CIPHER), ERR_peek_newest_code());
    ERR_clear_queue();
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

}  // namespace

// The cipher front end: the legacy path's block buffering and PKCS
// padding (method-built records over a toy block cipher and, where nettle
// is at hand, over nettle's AES), its refusals, and the provider path with
// the test provider's ciphers: output room, the single-call cipher, key
// and IV lengths, padding, controls, copies and pipelines.

#include "evp_test_util.h"

#include "dravik/asn1t.h"
#include "internal/evp.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(VNR_HAVE_NETTLE)
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/ctr.h>
#endif

using namespace evptest;

namespace {

// ---- a toy 16-byte block cipher in CBC and ECB, as method-built records ----

constexpr int kBlock = 16;

// The shift is done in int and the cast drops the bits above the low eight. For example 0x81 gives
// 0x408 | 0x04, cut to 0x0C, and rotr3 turns 0x0C back into 0x81.
unsigned char rotl3(unsigned char x) { return static_cast<unsigned char>(x << 3 | x >> 5); }
unsigned char rotr3(unsigned char x) { return static_cast<unsigned char>(x >> 3 | x << 5); }

// Bytes are handled one by one: encryption XORs the key, rotates and adds the position, and
// decryption undoes this in reverse. With key byte 2 at position 1, input 0 becomes rotl3(2) + 1 =
// 17, and 17 goes back to 16, then 2, then 0. As a byte is read before its place is written, in
// and out may be the same buffer.
void toy_block(const unsigned char *key, bool enc, const unsigned char *in, unsigned char *out) {
    for (int i = 0; i < kBlock; i++)
        out[i] = enc ? static_cast<unsigned char>(rotl3(in[i] ^ key[i]) + i)
                     : static_cast<unsigned char>(rotr3(static_cast<unsigned char>(in[i] - i)) ^ key[i]);
}

// The key is copied into the context's cipher data, whose size make_record sets to kBlock. A null
// key keeps the former one, so an init that brings just an IV works. The IV and the direction are
// ignored here because the cipher functions ask the context for them.
int toy_init(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    if (key) std::memcpy(EVP_CIPHER_CTX_get_cipher_data(ctx), key, kBlock);
    return 1;
}

// Handles whole blocks and leaves a shorter tail untouched, relying on the front end to buffer
// partial blocks. The chaining value is written back to the context's IV, so the next call
// continues where this one stopped.
int toy_cbc(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    const auto *key = static_cast<const unsigned char *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    unsigned char *iv = EVP_CIPHER_CTX_iv_noconst(ctx);
    const bool enc = EVP_CIPHER_CTX_is_encrypting(ctx);
    for (size_t off = 0; off + kBlock <= inl; off += kBlock) {
        unsigned char t[kBlock];
        if (enc) {
            for (int i = 0; i < kBlock; i++) t[i] = in[off + i] ^ iv[i];
            toy_block(key, true, t, out + off);
            std::memcpy(iv, out + off, kBlock);
        } else {
            // The ciphertext block is saved first because out may be the same buffer as in. It is
            // needed after the decryption as the IV of the next block.
            unsigned char c[kBlock];
            std::memcpy(c, in + off, kBlock);
            toy_block(key, false, c, t);
            for (int i = 0; i < kBlock; i++) out[off + i] = t[i] ^ iv[i];
            std::memcpy(iv, c, kBlock);
        }
    }
    return 1;
}

int toy_ecb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    const auto *key = static_cast<const unsigned char *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    for (size_t off = 0; off + kBlock <= inl; off += kBlock)
        toy_block(key, EVP_CIPHER_CTX_is_encrypting(ctx), in + off, out + off);
    return 1;
}

// Builds a record that takes the legacy path, with toy_init and a 16-byte key whatever block and
// IV sizes are asked for. Tests use other sizes to imitate modes, such as 8 and 8 for key wrap or
// 1 and 16 for CTR. The caller owns the result and frees it with EVP_CIPHER_meth_free, and gets
// null if the record cannot be made.
EVP_CIPHER *make_record(unsigned long flags, EVP_CIPHER_do_cipher_fn fn, int block = kBlock, int iv = kBlock,
                        EVP_CIPHER_ctrl_fn ctrl = nullptr) {
    EVP_CIPHER *c = EVP_CIPHER_meth_new(0, block, kBlock);
    if (!c) return nullptr;
    EVP_CIPHER_meth_set_iv_length(c, iv);
    EVP_CIPHER_meth_set_flags(c, flags);
    EVP_CIPHER_meth_set_init(c, toy_init);
    EVP_CIPHER_meth_set_do_cipher(c, fn);
    EVP_CIPHER_meth_set_impl_ctx_size(c, kBlock);
    if (ctrl) EVP_CIPHER_meth_set_ctrl(c, ctrl);
    return c;
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The first 16 bytes equal kKey. This longer key serves the test that switches the provider's
// cipher to a 32-byte key.
const unsigned char kKey32[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIv[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                               0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// Encrypts or decrypts in pieces of random lengths; the output, or "failed".
std::vector<unsigned char> run(const EVP_CIPHER *c, bool enc, const std::vector<unsigned char> &in,
                               std::mt19937 *rng = nullptr, int pad = 1, bool *ok = nullptr) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Two blocks beyond the input are enough for the padding, which adds at most 16 bytes, and for
    // a block held back by an earlier update.
    std::vector<unsigned char> out(in.size() + 2 * kBlock);
    int total = 0, n = 0;
    bool good = EVP_CipherInit_ex(ctx, c, nullptr, kKey, kIv, enc ? 1 : 0) == 1;
    // Padding is set after the init, since the setting belongs to a context that already has its
    // cipher.
    good = good && EVP_CIPHER_CTX_set_padding(ctx, pad) == 1;
    for (size_t off = 0; good && off < in.size();) {
        // With a generator the pieces are 0 to 39 bytes long, cut to what is left. Zero-length
        // updates therefore occur as well; they leave off unchanged and the loop draws again.
        // Without a generator the whole input goes in one call.
        size_t len = rng ? std::min<size_t>((*rng)() % 40, in.size() - off) : in.size() - off;
        good = EVP_CipherUpdate(ctx, out.data() + total, &n, in.data() + off, static_cast<int>(len)) == 1;
        total += n;
        off += len;
    }
    good = good && EVP_CipherFinal_ex(ctx, out.data() + total, &n) == 1;
    // The count from the final is added only on success, as n has no meaning after a refusal.
    if (good) total += n;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) *ok = good;
    // A failure gives an empty vector, and so does a message that decrypts to nothing. Callers
    // that must tell the two apart pass ok.
    out.resize(good ? static_cast<size_t>(total) : 0);
    return out;
}

// Adds two legacy records over the toy cipher to what EvpTest prepares. Tests pass cbc or ecb for
// the legacy path, and fetch a cipher by name or use a static record for the provider path.
class CipherTest : public EvpTest {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, so the records exist only while the base
        // fixture is ready.
        EvpTest::SetUp();
        ASSERT_NE(nullptr, cbc = make_record(EVP_CIPH_CBC_MODE, toy_cbc));
        ASSERT_NE(nullptr, ecb = make_record(EVP_CIPH_ECB_MODE, toy_ecb, kBlock, 0));
    }
    void TearDown() override {
        EVP_CIPHER_meth_free(cbc);
        EVP_CIPHER_meth_free(ecb);
        EvpTest::TearDown();
    }
    EVP_CIPHER *cbc = nullptr;
    EVP_CIPHER *ecb = nullptr;
};

TEST_F(CipherTest, EmptyInputIsOneBlockOfPadding) {
    // No update is made for empty input, so the block comes from the final alone.
    std::vector<unsigned char> ct = run(ecb, true, {});
    ASSERT_EQ(16u, ct.size());
    // Decrypted without padding removal: sixteen bytes of value 16.
    std::vector<unsigned char> raw = run(ecb, false, ct, nullptr, 0);
    EXPECT_EQ(std::vector<unsigned char>(16, 16), raw);
    EXPECT_TRUE(run(ecb, false, ct).empty());
    // A whole block of input also gains a whole block of padding.
    std::vector<unsigned char> one(16, 0x33);
    // 16 bytes of data leave no partial block, yet padding must still be present for the
    // decryption to remove, so 16 bytes of value 16 follow.
    EXPECT_EQ(32u, run(cbc, true, one).size());
    EXPECT_EQ(one, run(cbc, false, run(cbc, true, one)));
}

TEST_F(CipherTest, OneBlockOfCiphertextComesOutAtFinal) {
    // The three letters are followed by 13 bytes of value 13, which fills one block.
    std::vector<unsigned char> ct = run(cbc, true, {'a', 'b', 'c'});
    ASSERT_EQ(16u, ct.size());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_DecryptInit_ex(ctx, cbc, nullptr, kKey, kIv));
    unsigned char out[32];
    int n = -1;
    // The update keeps the block back, because it may be the last one and hold padding. Only the
    // final can know that nothing follows, so n is 0 here and 3 afterwards.
    ASSERT_EQ(1, EVP_DecryptUpdate(ctx, out, &n, ct.data(), 16));
    EXPECT_EQ(0, n);
    ASSERT_EQ(1, EVP_DecryptFinal_ex(ctx, out, &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, std::memcmp(out, "abc", 3));
    EVP_CIPHER_CTX_free(ctx);
}

TEST_F(CipherTest, BadPaddingIsABadDecrypt) {
    // Raw blocks whose last byte is 0, 17, or whose padding bytes differ.
    struct Case {
        // The block is filled with this value, so its last byte announces that many padding bytes.
        // Values 0, 17 and 0xFF are outside 1 to 16. The pair 4 and 13 changes one of the last
        // four bytes from 4 to 5, and 16 and 0 changes the first byte of a block that is padding
        // throughout.
        unsigned char last;
        int damage;  // index of a padding byte to change, or -1
    } cases[] = {{0, -1}, {17, -1}, {0xFF, -1}, {4, 13}, {16, 0}};
    for (const Case &c : cases) {
        std::vector<unsigned char> block(16, c.last);
        if (c.damage >= 0) block[static_cast<size_t>(c.damage)] ^= 1;
        // Encrypting without padding puts the chosen bytes in the ciphertext exactly as they are.
        // The decryption with padding then has to judge them.
        std::vector<unsigned char> ct = run(ecb, true, block, nullptr, 0);
        bool ok = true;
        EXPECT_TRUE(run(ecb, false, ct, nullptr, 1, &ok).empty());
        EXPECT_FALSE(ok);
        EXPECT_EQ(evp_code(EVP_R_BAD_DECRYPT), take_error()) << int(c.last) << " " << c.damage;
    }
    // Valid padding of every length, after data bytes that differ from it
    // (only the padding bytes are checked).
    for (unsigned char n = 1; n <= 16; n++) {
        std::vector<unsigned char> block(16, n);
        // A data byte equals n only if 0x5a + i is zero, which does not happen for i up to 14. If
        // the check reached past the n padding bytes, it would meet a different value and refuse
        // the block.
        for (size_t i = 0; i < 16u - n; i++) block[i] = static_cast<unsigned char>(n ^ (0x5a + i));
        std::vector<unsigned char> pt = run(ecb, false, run(ecb, true, block, nullptr, 0));
        EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.end() - n), pt) << int(n);
    }
}

TEST_F(CipherTest, PartialBlocksAtFinal) {
    // 20 bytes are padded to 32, and the cut to 25 leaves one whole block and 9 bytes of the next.
    std::vector<unsigned char> ct = run(ecb, true, std::vector<unsigned char>(20, 1));
    ct.resize(25);
    bool ok = true;
    // With padding on, decryption expects whole blocks, so the 9 bytes left at the final are an
    // error of their own kind.
    run(ecb, false, ct, nullptr, 1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(evp_code(EVP_R_WRONG_FINAL_BLOCK_LENGTH), take_error());
    // Without padding there is nothing to fill the last block with: 20 bytes leave 4 over and the
    // final refuses them. The truncated ciphertext below gets the same error code in this mode,
    // not the one it got with padding.
    run(ecb, true, std::vector<unsigned char>(20, 1), nullptr, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(evp_code(EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH), take_error());
    run(ecb, false, ct, nullptr, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(evp_code(EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH), take_error());
}

TEST_F(CipherTest, PiecewiseEqualsOneCall) {
    // The fixed seed gives the same lengths, bytes and cuts on each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; round++) {
        std::vector<unsigned char> pt(rng() % 300);
        for (auto &b : pt) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> whole = run(cbc, true, pt);
        EXPECT_EQ(whole, run(cbc, true, pt, &rng));
        EXPECT_EQ(pt, run(cbc, false, whole, &rng));
        // The formula gives the next multiple of 16 strictly above the length: 32 and 33 both give
        // 48.
        EXPECT_EQ((pt.size() / 16 + 1) * 16, whole.size());
    }
}

#if defined(VNR_HAVE_NETTLE)
// AES-128-CBC over nettle's block function: the front end's buffering and
// padding against nettle's CBC of the padded message.
int nettle_init(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    auto *k = static_cast<aes128_ctx *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    if (key) {
        // AES uses a different key schedule for decryption, so the schedule must match the
        // direction given to this init. A change of direction therefore has to come with a key.
        if (enc)
            nettle_aes128_set_encrypt_key(k, key);
        else
            nettle_aes128_set_decrypt_key(k, key);
    }
    return 1;
}
// Nettle writes the last ciphertext block back into the IV it is given. Passing the context's own
// IV makes the chain continue over the front end's separate calls. The casts fit nettle's typed
// block functions to its generic function type.
int nettle_cbc(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    auto *k = static_cast<aes128_ctx *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    if (EVP_CIPHER_CTX_is_encrypting(ctx))
        nettle_cbc_encrypt(k, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_encrypt), 16,
                           EVP_CIPHER_CTX_iv_noconst(ctx), inl, out, in);
    else
        nettle_cbc_decrypt(k, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_decrypt), 16,
                           EVP_CIPHER_CTX_iv_noconst(ctx), inl, out, in);
    return 1;
}

TEST_F(CipherTest, AgainstNettleAesCbc) {
    EVP_CIPHER *aes = EVP_CIPHER_meth_new(419, 16, 16);
    ASSERT_NE(nullptr, aes);
    EVP_CIPHER_meth_set_iv_length(aes, 16);
    EVP_CIPHER_meth_set_flags(aes, EVP_CIPH_CBC_MODE);
    EVP_CIPHER_meth_set_init(aes, nettle_init);
    EVP_CIPHER_meth_set_do_cipher(aes, nettle_cbc);
    // nettle_init writes a whole aes128_ctx into the context's cipher data, so the size registered
    // here must be that of the structure.
    EVP_CIPHER_meth_set_impl_ctx_size(aes, static_cast<int>(sizeof(aes128_ctx)));
    std::mt19937 rng(419);
    for (int round = 0; round < 60; round++) {
        std::vector<unsigned char> pt(rng() % 200);
        for (auto &b : pt) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> padded = pt;
        // Adds the padding by hand so that nettle sees the complete message. A 20-byte message
        // gets 12 bytes of value 12, and a 32-byte one gets 16 bytes of value 16.
        padded.insert(padded.end(), 16 - pt.size() % 16, static_cast<unsigned char>(16 - pt.size() % 16));
        std::vector<unsigned char> want(padded.size());
        aes128_ctx k;
        nettle_aes128_set_encrypt_key(&k, kKey);
        unsigned char iv[16];
        // The IV is copied anew for each round because nettle overwrites the array while chaining.
        std::memcpy(iv, kIv, 16);
        nettle_cbc_encrypt(&k, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_encrypt), 16, iv, padded.size(),
                           want.data(), padded.data());
        EXPECT_EQ(want, run(aes, true, pt, &rng));
        EXPECT_EQ(pt, run(aes, false, want, &rng));
    }
    EVP_CIPHER_meth_free(aes);
}

// With the library's own providers, the static AES records run on the
// default provider's ciphers: random messages in random pieces against
// nettle's CBC of the padded message and its CTR.
TEST(CipherDefaultProvider, StaticAesRecordsAgainstNettle) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    EVP_CIPHER *probe = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    if (!probe) {
        // The failed fetch leaves errors in the queue, which are dropped before the test is
        // skipped.
        ERR_clear_queue();
        GTEST_SKIP() << "the default provider offers no AES yet";
    }
    EVP_CIPHER_free(probe);
    // An encryption schedule is enough for both comparisons: the CBC reference is only ever
    // encrypted, and CTR uses the block encryption in both directions.
    aes128_ctx ek;
    nettle_aes128_set_encrypt_key(&ek, kKey);
    std::mt19937 rng(128);
    for (int round = 0; round < 50; round++) {
        std::vector<unsigned char> pt(rng() % 300);
        for (auto &b : pt) b = static_cast<unsigned char>(rng());
        // CBC with PKCS#7 padding.
        std::vector<unsigned char> padded = pt;
        padded.insert(padded.end(), 16 - pt.size() % 16, static_cast<unsigned char>(16 - pt.size() % 16));
        std::vector<unsigned char> want(padded.size());
        unsigned char iv[16];
        std::memcpy(iv, kIv, 16);
        nettle_cbc_encrypt(&ek, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_encrypt), 16, iv, padded.size(),
                           want.data(), padded.data());
        EXPECT_EQ(want, run(EVP_aes_128_cbc(), true, pt, &rng));
        EXPECT_EQ(pt, run(EVP_aes_128_cbc(), false, want, &rng));
        // CTR: no padding, any length.
        std::vector<unsigned char> ctr_want(pt.size());
        // The CBC call above left its last ciphertext block in iv, so the starting value is
        // restored for CTR.
        std::memcpy(iv, kIv, 16);
        nettle_ctr_crypt(&ek, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_encrypt), 16, iv, pt.size(),
                         ctr_want.data(), pt.data());
        // Padding is left at run's default of on, and still the output has the length of the
        // input, as CTR works on a block size of one.
        EXPECT_EQ(ctr_want, run(EVP_aes_128_ctr(), true, pt, &rng));
        EXPECT_EQ(pt, run(EVP_aes_128_ctr(), false, ctr_want, &rng));
    }
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}
#endif

TEST_F(CipherTest, DirectionIsChecked) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    unsigned char buf[32];
    int n;
    ASSERT_EQ(1, EVP_DecryptInit_ex(ctx, cbc, nullptr, kKey, kIv));
    // The direction is fixed by the init, and the calls named for the other direction refuse it.
    // The update and the final are tried both ways, with a new init between to turn the context
    // round.
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx, buf, &n, buf, 16));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EXPECT_EQ(0, EVP_EncryptFinal_ex(ctx, buf, &n));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, cbc, nullptr, kKey, kIv));
    EXPECT_EQ(0, EVP_DecryptUpdate(ctx, buf, &n, buf, 16));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EXPECT_EQ(0, EVP_DecryptFinal_ex(ctx, buf, &n));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx, buf, nullptr, buf, 16));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    // Partially overlapping buffers are refused; the same buffer is fine.
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx, buf, &n, buf, 16));
    // The output begins one byte into the input, so the two share 15 bytes, and writing would
    // destroy input not yet read.
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx, buf + 1, &n, buf, 16));
    EXPECT_EQ(evp_code(EVP_R_PARTIALLY_OVERLAPPING_BUFFERS), take_error());
    // A reset context decrypts, and has no cipher.
    EVP_CIPHER_CTX_reset(ctx);
    // The two codes show the order of the checks: encrypting fails on the direction before the
    // lack of a cipher is noticed, while decrypting passes that check and then finds no cipher.
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx, buf, &n, buf, 16));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EXPECT_EQ(0, EVP_DecryptUpdate(ctx, buf, &n, buf, 16));
    EXPECT_EQ(evp_code(EVP_R_NO_CIPHER_SET), take_error());
    EVP_CIPHER_CTX_free(ctx);
}

// Answers the query for the IV length and gives -1 for other controls, which reports them as not
// supported. The length 17 is one more than the 16 bytes ModesAtInit expects to be accepted.
int report_iv_17(EVP_CIPHER_CTX *, int type, int, void *ptr) {
    if (type != EVP_CTRL_GET_IVLEN) return -1;
    *static_cast<int *>(ptr) = 17;
    return 1;
}

// Copies the input unchanged, as ModesAtInit looks only at what the front end does with a CTR
// record. It uses memmove because input and output may be the same buffer.
int ctr_cipher(EVP_CIPHER_CTX *, unsigned char *out, const unsigned char *in, size_t inl) {
    std::memmove(out, in, inl);
    return 1;
}

TEST_F(CipherTest, ModesAtInit) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // A key-wrap record needs the context's permission.
    EVP_CIPHER *wrap = make_record(EVP_CIPH_WRAP_MODE | EVP_CIPH_CUSTOM_IV, toy_ecb, 8, 8);
    EXPECT_EQ(0, EVP_EncryptInit_ex(ctx, wrap, nullptr, kKey, kIv));
    EXPECT_EQ(evp_code(EVP_R_WRAP_MODE_NOT_ALLOWED), take_error());
    // The permission belongs to the context, not to the record: the same record that was refused
    // is accepted once the flag is set.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, wrap, nullptr, kKey, kIv));
    EVP_CIPHER_CTX_reset(ctx);
    // An IV length above 16, reported through control 37.
    EVP_CIPHER *long_iv = make_record(EVP_CIPH_CBC_MODE | EVP_CIPH_CUSTOM_IV_LENGTH, toy_cbc, kBlock, kBlock,
                                      report_iv_17);
    // The record states a 16-byte IV, but its flag makes the front end ask the control function,
    // and that answer of 17 is what gets refused.
    EXPECT_EQ(0, EVP_EncryptInit_ex(ctx, long_iv, nullptr, kKey, kIv));
    EXPECT_EQ(evp_code(EVP_R_INVALID_IV_LENGTH), take_error());
    EVP_CIPHER_CTX_reset(ctx);
    // CTR without an IV keeps the one set before.
    EVP_CIPHER *ctr = make_record(EVP_CIPH_CTR_MODE, ctr_cipher, 1, 16);
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, ctr, nullptr, kKey, kIv));
    // The null cipher keeps the record and the key is given again without an IV. The comparison
    // shows that the working IV is still kIv and was neither cleared nor replaced.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, nullptr));
    EXPECT_EQ(0, std::memcmp(EVP_CIPHER_CTX_iv(ctx), kIv, 16));
    // The legacy record has no control function for other controls.
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, nullptr));
    EXPECT_EQ(evp_code(EVP_R_CTRL_NOT_IMPLEMENTED), take_error());
    // Key lengths: fixed without the variable-length flag.
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, 16));
    // 16 is the record's own length, so setting it is accepted and changes nothing. 24 would need
    // a record that allows variable lengths.
    EXPECT_EQ(0, EVP_CIPHER_CTX_set_key_length(ctx, 24));
    EXPECT_EQ(evp_code(EVP_R_INVALID_KEY_LENGTH), take_error());
    EVP_CIPHER_CTX_free(ctx);
    // The records are freed after the context that was started with them.
    EVP_CIPHER_meth_free(wrap);
    EVP_CIPHER_meth_free(long_iv);
    EVP_CIPHER_meth_free(ctr);
}

// Counts the copy controls that count_copy receives. It is global because the control function has
// no other way to report to the test, which sets it to zero just before the duplication.
int copy_count = 0;
int count_copy(EVP_CIPHER_CTX *, int type, int, void *) {
    if (type != EVP_CTRL_COPY) return -1;
    copy_count++;
    return 1;
}

TEST_F(CipherTest, LegacyCopiesDuplicateTheState) {
    // The custom-copy flag asks the front end to tell the record about a copy, through the control
    // that count_copy counts.
    EVP_CIPHER *c = make_record(EVP_CIPH_CBC_MODE | EVP_CIPH_CUSTOM_COPY, toy_cbc, kBlock, kBlock, count_copy);
    EVP_CIPHER_CTX *a = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(a, c, nullptr, kKey, kIv));
    unsigned char x[48], y[48];
    int n;
    // Ten bytes do not fill a block, so they stay in the context's buffer. Both finals then have
    // to pad the same ten bytes, which shows that the buffer was copied along with the key and the
    // IV.
    ASSERT_EQ(1, EVP_EncryptUpdate(a, x, &n, kKey, 10));
    copy_count = 0;
    EVP_CIPHER_CTX *b = EVP_CIPHER_CTX_dup(a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, copy_count);
    // The copy must own its cipher data: with one shared block, freeing both contexts would
    // release it twice.
    EXPECT_NE(EVP_CIPHER_CTX_get_cipher_data(a), EVP_CIPHER_CTX_get_cipher_data(b));
    int na = 0, nb = 0;
    ASSERT_EQ(1, EVP_EncryptFinal_ex(a, x, &na));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(b, y, &nb));
    EXPECT_EQ(hex(x, static_cast<size_t>(na)), hex(y, static_cast<size_t>(nb)));
    EVP_CIPHER_CTX_free(a);
    EVP_CIPHER_CTX_free(b);
    EVP_CIPHER_CTX *empty = EVP_CIPHER_CTX_new();
    // A context without a cipher has no state to duplicate, so the call gives null and an error.
    EXPECT_EQ(nullptr, EVP_CIPHER_CTX_dup(empty));
    EXPECT_EQ(evp_code(EVP_R_INPUT_NOT_INITIALIZED), take_error());
    EVP_CIPHER_CTX_free(empty);
    EVP_CIPHER_meth_free(c);
}

TEST_F(CipherTest, ParametersAsAsn1Values) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASN1_TYPE *t = ASN1_TYPE_new();
    // An IV cipher writes its saved IV as an OCTET STRING and installs one
    // read back.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, cbc, nullptr, kKey, kIv));
    ASSERT_EQ(1, EVP_CIPHER_param_to_asn1(ctx, t));
    // The type is asserted first because it decides which member of the union may be read on the
    // next line.
    ASSERT_EQ(V_ASN1_OCTET_STRING, t->type);
    EXPECT_EQ(hex(kIv, 16), hex(ASN1_STRING_get_data(t->value.octet_string), 16));
    // The key's bytes are installed as a different IV. Without this step the context would still
    // hold kIv, and reading the value back would prove nothing.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, kKey));
    EXPECT_EQ(1, EVP_CIPHER_asn1_to_param(ctx, t));
    EXPECT_EQ(hex(kIv, 16), hex(EVP_CIPHER_CTX_original_iv(ctx), 16));
    // CCM has no generic form.
    EVP_CIPHER *ccm = make_record(EVP_CIPH_CCM_MODE | EVP_CIPH_CUSTOM_IV, toy_ecb, 1, 12);
    // The IV is left out because the record handles its own; the test needs only a context in CCM
    // mode.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, ccm, nullptr, kKey, nullptr));
    EXPECT_EQ(-1, EVP_CIPHER_param_to_asn1(ctx, t));
    EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_CIPHER), take_error());
    // Key wrap: the CMS triple-DES wrap takes a NULL parameter, the others
    // leave it as it was.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // The duplicate is method-built and so stays on the legacy path, where a static record would
    // be looked up at the providers.
    EVP_CIPHER *wrap = EVP_CIPHER_meth_dup(EVP_id_smime_alg_CMS3DESwrap());
    // A wrap record can be bound without a key, which is enough for asking about its parameters.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, wrap, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_param_to_asn1(ctx, t));
    EXPECT_EQ(V_ASN1_NULL, t->type);
    ASN1_TYPE_free(t);
    // A new value is needed because the last one now holds NULL. Its type starts as -1, so finding
    // -1 afterwards shows that the call succeeded without writing to it.
    t = ASN1_TYPE_new();
    EVP_CIPHER *aes_wrap = make_record(EVP_CIPH_WRAP_MODE | EVP_CIPH_CUSTOM_IV, toy_ecb, 8, 8);
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, aes_wrap, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_param_to_asn1(ctx, t));
    EXPECT_EQ(-1, t->type);
    ASN1_TYPE_free(t);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_meth_free(ccm);
    EVP_CIPHER_meth_free(wrap);
    EVP_CIPHER_meth_free(aes_wrap);
}

// ---- the provider path ----

TEST_F(CipherTest, AStaticRecordRunsOnTheFetchedCipher) {
    // The null cipher's record has identifier 0 and is fetched as "NULL".
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, EVP_null_cipher(), nullptr, nullptr, nullptr));
    const EVP_CIPHER *bound = EVP_CIPHER_CTX_get0_cipher(ctx);
    // The context holds the fetched cipher, not the static record it was given, so code must not
    // compare the context's cipher with the record by address.
    ASSERT_NE(EVP_null_cipher(), bound);
    EXPECT_EQ(prov, EVP_CIPHER_get0_provider(bound));
    unsigned char out[8];
    int n;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char *>("abcdefgh"), 8));
    EXPECT_EQ(8, n);
    EXPECT_EQ(0, std::memcmp(out, "abcdefgh", 8));
    // This getter returns the same cipher with a reference of its own, which the caller frees. The
    // pointer from EVP_CIPHER_CTX_get0_cipher above is borrowed and is not freed.
    EVP_CIPHER *ref = EVP_CIPHER_CTX_get1_cipher(ctx);
    EXPECT_EQ(bound, ref);
    EVP_CIPHER_free(ref);
    EVP_CIPHER_CTX_free(ctx);
    // A record that no provider offers fails in the fetch.
    ctx = EVP_CIPHER_CTX_new();
    // The static record names an algorithm that the providers of this fixture do not offer, so the
    // init fails while looking for it and the key is not used.
    EXPECT_EQ(0, EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, kKey, kIv));
    EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), take_error_text(nullptr));
    EVP_CIPHER_CTX_free(ctx);
}

TEST_F(CipherTest, ProviderUpdatesGetRoomForABlockMore) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    ASSERT_NE(nullptr, toy);
    EXPECT_EQ(static_cast<unsigned long>(EVP_CIPH_CBC_MODE), EVP_CIPHER_get_mode(toy));
    // "algorithm-id-params" among the gettable parameters.
    EXPECT_TRUE(EVP_CIPHER_get_flags(toy) & EVP_CIPH_FLAG_CUSTOM_ASN1);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, toy, nullptr, kKey, kIv));
    EXPECT_EQ(16u, observed().last_init_keylen);
    EXPECT_EQ(16u, observed().last_init_ivlen);
    std::vector<unsigned char> in(40, 7), out(64);
    int n;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), 40));
    EXPECT_EQ(40, n);
    // The provider is told of 40 + 16 = 56 bytes of room, the input plus one block. The front end
    // has no length for the caller's buffer, so a caller must really have that much space.
    EXPECT_EQ(56u, observed().last_update_outsize);
    ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx, out.data(), &n));
    EXPECT_EQ(16u, observed().last_final_outsize);
    // A negative length is refused before it reaches the provider.
    size_t calls = observed().update_calls;
    // The call counter was saved just before, and its staying the same shows that the front end
    // alone refused the length.
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), -1));
    EXPECT_EQ(evp_code(EVP_R_INVALID_LENGTH), take_error_text(nullptr));
    EXPECT_EQ(calls, observed().update_calls);
    // Decrypting gives the input back.
    std::vector<unsigned char> ct(out.begin(), out.begin() + 40);
    EVP_CIPHER_CTX_reset(ctx);
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, toy, nullptr, kKey, kIv));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx, ct.data(), &n, in.data(), 40));
    // The null cipher keeps the one already bound, and the call turns the same context to
    // decryption with the key and IV set again.
    ASSERT_EQ(1, EVP_DecryptInit_ex(ctx, nullptr, nullptr, kKey, kIv));
    ASSERT_EQ(1, EVP_DecryptUpdate(ctx, out.data(), &n, ct.data(), 40));
    EXPECT_EQ(std::vector<unsigned char>(in), std::vector<unsigned char>(out.begin(), out.begin() + 40));
    // The copy runs on a duplicate of the provider context.
    EVP_CIPHER_CTX *dup = EVP_CIPHER_CTX_dup(ctx);
    ASSERT_NE(nullptr, dup);
    // The provider contexts must differ, or a step on one context would move the other.
    EXPECT_NE(ctx->algctx, dup->algctx);
    EVP_CIPHER_CTX_free(dup);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

TEST_F(CipherTest, TheSingleCallCipher) {
    EVP_CIPHER *one = EVP_CIPHER_fetch(nullptr, "TOYONE", nullptr);
    ASSERT_NE(nullptr, one);
    EXPECT_TRUE(EVP_CIPHER_get_flags(one) & EVP_CIPH_FLAG_CUSTOM_CIPHER);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // No init functions: the init refuses, but the context is bound.
    EXPECT_EQ(0, EVP_EncryptInit_ex(ctx, one, nullptr, nullptr, nullptr));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    std::vector<unsigned char> in(100, 1), out(120);
    // For a provider's cipher this call returns the number of bytes, not 1, so success has to be
    // tested against the length. A refusal gives -1, as the 101-byte call shows.
    EXPECT_EQ(100, EVP_Cipher(ctx, out.data(), in.data(), 100));
    in.resize(101);
    EXPECT_EQ(-1, EVP_Cipher(ctx, out.data(), in.data(), 101));
    // No pipelines for this cipher.
    EXPECT_EQ(0, EVP_CipherPipelineEncryptInit(ctx, one, kKey, 16, 2, nullptr, 0));
    EXPECT_EQ(evp_code(EVP_R_PIPELINE_NOT_SUPPORTED), take_error());
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(one);
}

// A re-init of a context whose provider context stays pushes nothing to
// it (the no-padding setting is there already); a new provider context,
// as after an init with the record, learns it.
TEST_F(CipherTest, ReinitPushesOnlyWhatANewProviderContextLacks) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, toy, kKey, kIv, nullptr));
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
    EXPECT_EQ(0u, observed().padding);
    // The list is emptied after the padding has been pushed, so that it records just what the
    // inits below send.
    observed().set_keys.clear();
    // These inits bring an IV and no cipher, so the provider context stays and still knows the
    // setting.
    for (int i = 0; i < 3; i++) ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, nullptr, nullptr, kIv, nullptr));
    EXPECT_TRUE(observed().set_keys.empty());
    EXPECT_EQ(0u, observed().padding);
    // The observed value is set to 1 by hand. Finding 0 again after the next init proves that the
    // setting was really sent a second time.
    observed().padding = 1;
    // Naming the cipher replaces the provider context. The front end still holds the no-padding
    // flag and passes it on, and the list shows that nothing else is sent.
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, toy, kKey, kIv, nullptr));
    EXPECT_EQ(std::vector<std::string>{"padding"}, observed().set_keys);
    EXPECT_EQ(0u, observed().padding);
    EXPECT_EQ(EVP_CIPH_NO_PADDING, EVP_CIPHER_CTX_test_flags(ctx, EVP_CIPH_NO_PADDING));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

// The typed tag entry is the built-in providers' own: an outside provider
// listing its number is asked through the "tag" parameter, and its entry
// is never called.
TEST_F(CipherTest, OutsideProviderTagEntryIsNotCalled) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    ASSERT_NE(nullptr, toy);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, toy, kKey, kIv, nullptr));
    observed().aead_tag_calls = 0;
    observed().set_keys.clear();
    unsigned char tag[16] = {};
    // The return values do not matter here and are ignored; the test is about the route taken.
    // Reading the tag asks for a parameter and setting it sends one, so the list of parameters set
    // holds a single "tag".
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
    EXPECT_EQ(0u, observed().aead_tag_calls);
    EXPECT_EQ(std::vector<std::string>{"tag"}, observed().set_keys);
    // Removes whatever errors the two controls may have left, since their outcome was not checked.
    ERR_clear_queue();
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

// The final-idle entry is the built-in providers' own too: an outside
// provider's final is called at every message, its entry never.
TEST_F(CipherTest, OutsideProviderFinalIsAlwaysCalled) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    ASSERT_NE(nullptr, toy);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    observed().final_idle_calls = 0;
    observed().final_calls = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, toy, kKey, kIv, nullptr));
    // Without padding and with whole blocks, the final has nothing to give out. That is the
    // situation in which skipping it would go unnoticed in the output, so the calls are counted
    // instead.
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_dup(ctx);
    ASSERT_NE(nullptr, copy);
    unsigned char buf[32];
    int n = -1;
    // The same context is used for two messages and the copy for a third, which makes three
    // finals. The copy shows that duplicating a context does not change how its final is handled.
    for (EVP_CIPHER_CTX *c : {ctx, ctx, copy}) {
        ASSERT_EQ(1, EVP_EncryptInit_ex2(c, nullptr, nullptr, kIv, nullptr));
        ASSERT_EQ(1, EVP_EncryptUpdate(c, buf, &n, kIv, 16));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(c, buf + n, &n));
    }
    EXPECT_EQ(3u, observed().final_calls);
    EXPECT_EQ(0u, observed().final_idle_calls);
    EVP_CIPHER_CTX_free(copy);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

TEST_F(CipherTest, KeyAndIvLengthsArePassedAndCached) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, toy, nullptr, nullptr, nullptr));
    EXPECT_EQ(16, EVP_CIPHER_CTX_get_iv_length(ctx));
    // The counter is read after the first query, so the second one must be answered from the
    // cached length without asking the provider.
    size_t asked = observed().ivlen_gets;
    EXPECT_EQ(16, EVP_CIPHER_CTX_get_iv_length(ctx));
    EXPECT_EQ(asked, observed().ivlen_gets);
    // The current key length needs no provider call.
    EXPECT_EQ(16, EVP_CIPHER_CTX_get_key_length(ctx));
    observed().set_keys.clear();
    // A length equal to the current one succeeds without a parameter being sent. The 32 below is a
    // real change and is accepted, while 20 is refused by the toy.
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, 16));
    EXPECT_TRUE(observed().set_keys.empty());
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, 32));
    EXPECT_EQ(32, EVP_CIPHER_CTX_get_key_length(ctx));
    EXPECT_EQ(0, EVP_CIPHER_CTX_set_key_length(ctx, 20));
    // Controls that set lengths drop the cached value.
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_L, 2, nullptr));
    // The IV length in CCM is 15 minus L, so L = 2 gives 13 and L = 8 gives 7. Were the cached 16
    // kept, this query would return it.
    EXPECT_EQ(13, EVP_CIPHER_CTX_get_iv_length(ctx));
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_L, 8, nullptr));
    EXPECT_EQ(7, EVP_CIPHER_CTX_get_iv_length(ctx));
    // L = 9 is refused by the return value alone, and the queue stays empty.
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_L, 9, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
    EXPECT_EQ(12, EVP_CIPHER_CTX_get_iv_length(ctx));
    // Padding reaches the provider.
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
    EXPECT_EQ(0u, observed().padding);
    EXPECT_EQ(EVP_CIPH_NO_PADDING, EVP_CIPHER_CTX_test_flags(ctx, EVP_CIPH_NO_PADDING));
    // The parameters of an init set the lengths first.
    size_t ivlen = 8;
    // The parameter holds the address of ivlen, not its value. Changing the variable to 99 below
    // is thus enough to change what the second init asks for.
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("ivlen", &ivlen), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, nullptr, kKey32, kIv, params));
    // The length had been 12 since the control above. The init reports 8, so the parameter took
    // effect before the IV was handed over. The key length of 32 was set earlier on this context
    // and still holds.
    EXPECT_EQ(8u, observed().last_init_ivlen);
    EXPECT_EQ(32u, observed().last_init_keylen);
    ivlen = 99;
    EXPECT_EQ(0, EVP_EncryptInit_ex2(ctx, nullptr, kKey32, kIv, params));
    EXPECT_EQ(evp_code(EVP_R_INVALID_LENGTH), take_error());
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

TEST_F(CipherTest, ControlsTranslatedToParameters) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, toy, nullptr, kKey, kIv));
    unsigned char aad[13] = {};
    // The padding length the provider reports, not 1.
    EXPECT_EQ(16, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_TLS1_AAD, 13, aad));
    // Early answers without an error.
    EXPECT_EQ(-1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_MAC_KEY, -1, nullptr));
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IV_INV, -1, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    observed().set_keys.clear();
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_SPEED, 1, nullptr));
    EXPECT_EQ(std::vector<std::string>{"speed"}, observed().set_keys);
    // Not in the table, and the front end's own legacy control.
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(ctx, 99, 0, nullptr));
    EXPECT_EQ(evp_code(EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED), take_error());
    // This control is one the front end sends to legacy records to learn their IV length. On a
    // provider's cipher it is refused in the same way as the unknown number 99.
    EXPECT_EQ(0, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GET_IVLEN, 0, nullptr));
    EXPECT_EQ(evp_code(EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED), take_error());
    EXPECT_EQ(12, EVP_CIPHER_CTX_get_tag_length(ctx));
    EXPECT_EQ(0, EVP_CIPHER_CTX_get_num(ctx));
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_num(ctx, 5));
    EXPECT_EQ(5, EVP_CIPHER_CTX_get_num(ctx));
    unsigned char iv[16];
    EXPECT_EQ(1, EVP_CIPHER_CTX_get_original_iv(ctx, iv, sizeof iv));
    EXPECT_EQ(0, std::memcmp(iv, kIv, 16));
    // Changing the bit-length flag tells the provider.
    observed().set_keys.clear();
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPH_FLAG_LENGTH_BITS);
    // The second call finds the flag already set and sends nothing. Three calls therefore give two
    // entries in the list, one for the setting and one for the clearing.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPH_FLAG_LENGTH_BITS);
    EVP_CIPHER_CTX_clear_flags(ctx, EVP_CIPH_FLAG_LENGTH_BITS);
    EXPECT_EQ((std::vector<std::string>{"use-bits", "use-bits"}), observed().set_keys);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

TEST_F(CipherTest, Pipelines) {
    EVP_CIPHER *toy = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_CIPHER_can_pipeline(toy, 1));
    // One pipe more than the limit of 32 is refused before anything is started; the next init uses
    // the limit itself.
    EXPECT_EQ(0, EVP_CipherPipelineEncryptInit(ctx, toy, kKey, 16, 33, nullptr, 0));
    EXPECT_EQ(evp_code(EVP_R_TOO_MANY_PIPES), take_error());
    ASSERT_EQ(1, EVP_CipherPipelineEncryptInit(ctx, toy, kKey, 16, 32, nullptr, 0));
    EXPECT_EQ(32u, observed().numpipes);
    std::vector<std::vector<unsigned char>> bufs(32, std::vector<unsigned char>(10, 3)), outs(32, std::vector<unsigned char>(10));
    unsigned char *out[32];
    const unsigned char *in[32];
    size_t outl[32], outsize[32], inl[32];
    for (int i = 0; i < 32; i++) {
        out[i] = outs[i].data();
        in[i] = bufs[i].data();
        outsize[i] = inl[i] = 10;
        // The value 99 is a marker: finding 10 afterwards shows that the length of that pipe was
        // written.
        outl[i] = 99;
    }
    ASSERT_EQ(1, EVP_CipherPipelineUpdate(ctx, out, outl, outsize, in, inl));
    for (int i = 0; i < 32; i++) EXPECT_EQ(10u, outl[i]);
    // The pipes have the same input and were started alike, so the first and the last must give
    // the same bytes.
    EXPECT_EQ(outs[0], outs[31]);
    ASSERT_EQ(1, EVP_CipherPipelineFinal(ctx, out, outl, outsize));
    // The update has already given out the 10 bytes, so the final sets the length to 0, replacing
    // the 10 in place.
    EXPECT_EQ(0u, outl[7]);
    EXPECT_EQ(0, EVP_CipherPipelineUpdate(ctx, out, nullptr, outsize, in, inl));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    // A legacy record has no pipelines (and the provider context is freed
    // when the context moves to it).
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, cbc, nullptr, kKey, kIv));
    // The context was bound to the legacy record by the init above, and that alone ends its use
    // for pipelines.
    EXPECT_EQ(0, EVP_CipherPipelineUpdate(ctx, out, outl, outsize, in, inl));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(toy);
}

TEST_F(CipherTest, AnIncompleteTableIsRefused) {
    VNR_PROVIDER *bad = load(nullptr, kBadName, bad_provider_init);
    ASSERT_NE(nullptr, bad);
    EXPECT_EQ(nullptr, EVP_CIPHER_fetch(nullptr, "TOYBAD", nullptr));
    // Two errors are queued: the oldest names the cause, a function table that is not complete,
    // and the newest says that the fetch failed. Looking at one end of the queue would miss the
    // other.
    EXPECT_EQ(evp_code(EVP_R_INVALID_PROVIDER_FUNCTIONS), ERR_peek_oldest_code());
    EXPECT_EQ(evp_code(ERR_R_FETCH_FAILED), ERR_peek_newest_code());
    ERR_clear_queue();
    VNR_PROVIDER_unload(bad);
}

// The tag controls on the default provider's AEAD ciphers (AES-GCM and
// ChaCha20-Poly1305 with their typed tag functions, CCM through the
// parameter) give what the "tag" parameter gives: the same result, the same
// error code and function, and the same tag bytes.
struct TagRoute {
    int ret;
    // The newest error left by the call, or 0 if it raised none.
    uint32_t code;
    std::string func;
};

// The queue is cleared before the call so that the code and function name belong to this call, and
// after it so that nothing reaches the next probe. When no error was raised, f stays null and func
// is empty.
TagRoute tag_by_ctrl(EVP_CIPHER_CTX *ctx, bool get, int len, unsigned char *buf) {
    ERR_clear_queue();
    // The control runs while r is being built, so the error can be read straight after it.
    TagRoute r{EVP_CIPHER_CTX_ctrl(ctx, get ? EVP_CTRL_AEAD_GET_TAG : EVP_CTRL_AEAD_SET_TAG, len, buf), 0, {}};
    const char *f = nullptr;
    r.code = ERR_peek_newest_code_function(&f);
    if (f != nullptr) r.func = f;
    ERR_clear_queue();
    return r;
}

TagRoute tag_by_param(EVP_CIPHER_CTX *ctx, bool get, int len, unsigned char *buf) {
    ERR_clear_queue();
    // The length is converted to size_t, so -1 becomes the largest value that type can hold. The
    // comparison with tag_by_ctrl covers how both routes treat such a length.
    VNR_PARAM p[2] = {VNR_PARAM_make_octet_string("tag", buf, static_cast<size_t>(len)), VNR_PARAM_make_end()};
    TagRoute r{get ? EVP_CIPHER_CTX_get_params(ctx, p) : EVP_CIPHER_CTX_set_params(ctx, p), 0, {}};
    const char *f = nullptr;
    r.code = ERR_peek_newest_code_function(&f);
    if (f != nullptr) r.func = f;
    ERR_clear_queue();
    return r;
}

TEST(CipherDefaultProvider, TagControlsMatchTheTagParameter) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    struct Case {
        const char *cipher;
        int ivlen;
    };
    const Case cases[] = {{"AES-128-GCM", 12}, {"AES-256-GCM", 12}, {"ChaCha20-Poly1305", 12}, {"AES-128-CCM", 12}};
    unsigned char key[32], iv[12];
    for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(0x21 * i + 7);
    std::memset(iv, 0x3c, sizeof iv);
    const std::vector<unsigned char> text(21, 0x5a);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cipher);
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, c.cipher, nullptr);
        ASSERT_NE(nullptr, cipher);
        const bool ccm = std::strstr(c.cipher, "CCM") != nullptr;
        const bool gcm = std::strstr(c.cipher, "GCM") != nullptr;
        // Starts a context in two steps, first the cipher, then the key and IV. The gap is needed
        // for CCM, whose tag length must be set before the key. The null pointer sets the length
        // alone, so a decrypting context made here still lacks a tag.
        auto start = [&](int enc) {
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            EXPECT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, enc, nullptr));
            if (ccm) {
                EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, nullptr));
            }
            EXPECT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key, iv, enc, nullptr));
            return ctx;
        };
        EVP_CIPHER_CTX *e = start(1), *d = start(0);
        // Both routes on the same context, in states that GCM refuses: a tag
        // read before the final or of a decryption, a set on an encryption,
        // and lengths out of range (the others have rules of their own).
        struct Probe {
            EVP_CIPHER_CTX *ctx;
            bool get;
            int len;
        };
        unsigned char a[32] = {}, b[32] = {};
        // The probes run before any text is processed. Encryption is asked for a tag that does not
        // exist yet and offered one it must not take; decryption is asked for a tag and given
        // lengths outside the range.
        for (const Probe &p : {Probe{e, true, 16}, Probe{d, true, 16}, Probe{e, false, 16}, Probe{d, false, 17},
                               Probe{d, false, 33}, Probe{d, false, 3}, Probe{d, false, -1}}) {
            SCOPED_TRACE(testing::Message() << (p.ctx == e ? "encrypt " : "decrypt ") << (p.get ? "get " : "set ")
                                            << p.len);
            // The two calls run in order on one context, the control first. That comparison is
            // fair only while the first call leaves the state as it was, which is why the probes
            // are chosen to be refused.
            const TagRoute x = tag_by_ctrl(p.ctx, p.get, p.len, a), y = tag_by_param(p.ctx, p.get, p.len, b);
            EXPECT_EQ(y.ret, x.ret);
            EXPECT_EQ(y.code, x.code);
            EXPECT_EQ(y.func, x.func);
            if (gcm) {
                EXPECT_EQ(0, x.ret);
                // For GCM it is not enough that both routes agree: a refusal must also leave an
                // error.
                EXPECT_NE(0u, x.code);
            }
            EXPECT_EQ(y.func, x.func);
        }
        std::vector<unsigned char> ct(text.size() + 16);
        int n = 0, m = 0;
        ASSERT_EQ(1, EVP_CipherUpdate(e, ct.data(), &n, text.data(), static_cast<int>(text.size())));
        ASSERT_EQ(1, EVP_CipherFinal_ex(e, ct.data() + n, &m));
        ct.resize(static_cast<size_t>(n + m));
        // After the final: lengths out of range still refused alike, and the
        // tag itself the same by either route.
        for (int len : {3, 17, -1}) {
            SCOPED_TRACE(len);
            const TagRoute x = tag_by_ctrl(e, true, len, a), y = tag_by_param(e, true, len, b);
            EXPECT_EQ(y.ret, x.ret);
            EXPECT_EQ(y.code, x.code);
        }
        // GCM and ChaCha20-Poly1305 can give out a shortened tag, so 12 bytes are read. CCM was
        // set to 16 bytes in start and has to keep to that.
        const int taglen = ccm ? 16 : 12;
        // Both arrays are zeroed and later compared over all 32 bytes. This also shows that
        // neither route wrote beyond the 12 bytes asked for.
        std::memset(a, 0, sizeof a);
        std::memset(b, 0, sizeof b);
        EXPECT_EQ(1, tag_by_ctrl(e, true, taglen, a).ret);
        if (!ccm) {  // CCM hands its tag out once
            EXPECT_EQ(1, tag_by_param(e, true, taglen, b).ret);
            EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
        }
        // The tag opens the message; one flipped bit of it does not.
        for (int flip : {0, 1}) {
            SCOPED_TRACE(flip);
            EVP_CIPHER_CTX *o = start(0);
            unsigned char t[16];
            std::memcpy(t, a, sizeof t);
            // XOR with 0 leaves the tag as it is and XOR with 1 changes one bit. Byte 5 lies
            // within the 12-byte tag, so the change counts for the shorter tags too.
            t[5] ^= static_cast<unsigned char>(flip);
            if (ccm) {
                // CCM takes its tag before the key.
                ASSERT_EQ(1, EVP_CipherInit_ex2(o, cipher, nullptr, nullptr, 0, nullptr));
            }
            ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(o, EVP_CTRL_AEAD_SET_TAG, taglen, t));
            if (ccm) {
                ASSERT_EQ(1, EVP_CipherInit_ex2(o, nullptr, key, iv, 0, nullptr));
            }
            std::vector<unsigned char> pt(ct.size() + 16);
            const int u = EVP_CipherUpdate(o, pt.data(), &n, ct.data(), static_cast<int>(ct.size()));
            // CCM decides on the tag in the update, so that result is the verdict and no final is
            // called. For the others the update passes in both cases and the final decides.
            const int f = ccm ? u : EVP_CipherFinal_ex(o, pt.data() + n, &m);
            EXPECT_EQ(flip ? 0 : 1, f);
            if (!flip) {
                EXPECT_EQ(0, std::memcmp(pt.data(), text.data(), text.size()));
            }
            ERR_clear_queue();
            EVP_CIPHER_CTX_free(o);
        }
        EVP_CIPHER_CTX_free(e);
        EVP_CIPHER_CTX_free(d);
        EVP_CIPHER_free(cipher);
    }
}

// The built-in finals that the front end may answer without calling them:
// in every state a message can leave, its answer (verdict, count, bytes,
// and the reason of a refusal) is the one the provider's own final gives,
// asked directly of a copy made just before.
TEST(CipherDefaultProvider, FinalWithoutTheCallMatchesTheProvidersFinal) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    unsigned char key[32], key2[32], iv[16], text[48];
    for (int i = 0; i < 32; i++) {
        key[i] = static_cast<unsigned char>(0x21 * i + 7);
        key2[i] = static_cast<unsigned char>(0x35 * i + 1);
    }
    for (int i = 0; i < 48; i++) text[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memset(iv, 0x3c, sizeof iv);
    // The destructor frees the context when an ASSERT leaves the test function early, too.
    struct Ctx {
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        ~Ctx() { EVP_CIPHER_CTX_free(c); }
    };
    // One message's steps before the final: init with a key, the text
    // (len bytes, padding as given), and what the case does between.
    struct Case {
        const char *name;
        const char *cipher;
        int enc;
        // Receives the context and the fetched cipher, and stops just before the final, whose
        // verdict and length are given by the next two fields.
        std::function<void(EVP_CIPHER_CTX *, const EVP_CIPHER *)> steps;
        int ret;  // the final's verdict
        int outl;
    };
    // A null cipher keeps the bound one, which lets a case change the key, the direction or the
    // padding on the same context. Padding is set on each call, so a case does not depend on the
    // setting left by an earlier init.
    auto init = [&](EVP_CIPHER_CTX *c, const EVP_CIPHER *ci, int enc, const unsigned char *k, int pad) {
        ASSERT_EQ(1, EVP_CipherInit_ex2(c, ci, k, iv, enc, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(c, pad));
    };
    // The same text serves for encryption and decryption. Decrypting it gives meaningless bytes,
    // which does no harm because they are thrown away and such cases run without padding checks.
    auto update = [&](EVP_CIPHER_CTX *c, int len, int expect = 1) {
        unsigned char out[96];
        int n = 0;
        ASSERT_EQ(expect, EVP_CipherUpdate(c, out, &n, text, len));
    };
    // Begins a new message with the old key. It drops a partial block left by the last message,
    // but a change of direction does not remake the key schedule. A decryption key turned to
    // encryption is therefore expected to fail at the final, and to work again when turned back.
    auto reiv = [&](EVP_CIPHER_CTX *c, int enc) {
        ASSERT_EQ(1, EVP_CipherInit_ex2(c, nullptr, nullptr, iv, enc, nullptr));
    };
    const std::vector<Case> cases = {
        {"whole blocks, no padding", "AES-128-CBC", 1,
         [&](auto c, auto ci) { init(c, ci, 1, key, 0); update(c, 32); }, 1, 0},
        {"whole blocks, no padding, decrypt", "AES-128-CBC", 0,
         [&](auto c, auto ci) { init(c, ci, 0, key, 0); update(c, 32); }, 1, 0},
        {"padding switched on for the next message", "AES-128-CBC", 1,
         [&](auto c, auto ci) {
             // Padding goes from off to on after the second message has begun. Its 16 bytes are a
             // whole block, so the final must add a full block of padding.
             init(c, ci, 1, key, 0);
             update(c, 16);
             reiv(c, 1);
             ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(c, 1));
             update(c, 16);
         },
         1, 16},
        {"padding switched off again", "AES-128-CBC", 1,
         [&](auto c, auto ci) {
             // The reverse: 5 bytes are buffered with padding on, and the new IV discards them.
             // With padding off, the 16 bytes that follow leave nothing over and the final gives 0
             // bytes.
             init(c, ci, 1, key, 1);
             update(c, 5);
             reiv(c, 1);
             ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(c, 0));
             update(c, 16);
         },
         1, 0},
        {"a partial block without padding", "AES-128-CBC", 1,
         [&](auto c, auto ci) { init(c, ci, 1, key, 0); update(c, 21); }, 0, 0},
        {"a partial block then the rest", "AES-128-ECB", 0,
         [&](auto c, auto ci) { init(c, ci, 0, key, 0); update(c, 7); update(c, 9); }, 1, 0},
        {"a partial block left by the last message", "AES-128-CBC", 1,
         [&](auto c, auto ci) { init(c, ci, 1, key, 0); update(c, 9); reiv(c, 1); update(c, 32); }, 1, 0},
        {"a failed update over a partial block", "AES-128-CBC", 1,
         [&](auto c, auto ci) {
             init(c, ci, 1, key, 0);
             update(c, 5);
             unsigned char out[32];
             int n = 0;
             // The null input makes this update fail while 5 bytes are buffered. They are still
             // there at the final, which has to refuse them as an incomplete block without
             // padding.
             EXPECT_EQ(0, EVP_EncryptUpdate(c, out, &n, nullptr, 16));
         },
         0, 0},
        {"no key yet", "AES-128-CBC", 1, [&](auto c, auto ci) { init(c, ci, 1, nullptr, 0); }, 0, 0},
        {"a decryption key turned to encrypt", "AES-128-CBC", 1,
         [&](auto c, auto ci) { init(c, ci, 0, key, 0); update(c, 16); reiv(c, 1); }, 0, 0},
        {"and back to decrypt", "AES-128-CBC", 0,
         [&](auto c, auto ci) { init(c, ci, 0, key, 0); reiv(c, 1); reiv(c, 0); update(c, 16); }, 1, 0},
        {"a new key", "AES-128-CBC", 0,
         [&](auto c, auto ci) {
             // Without a cipher argument the second init keeps the context's cipher but changes
             // key and direction together, so the key schedule is made for decryption.
             init(c, ci, 1, key, 0);
             update(c, 16);
             init(c, nullptr, 0, key2, 0);
             update(c, 16);
         },
         1, 0},
        {"a new key with padding", "AES-128-CBC", 1,
         [&](auto c, auto ci) {
             init(c, ci, 1, key, 0);
             update(c, 16);
             init(c, nullptr, 1, key2, 1);
             update(c, 16);
         },
         1, 16},
        {"CTR, part of a block", "AES-128-CTR", 1,
         [&](auto c, auto ci) { init(c, ci, 1, key, 0); update(c, 21); }, 1, 0},
        {"CTR without a key", "AES-128-CTR", 1, [&](auto c, auto ci) { init(c, ci, 1, nullptr, 1); }, 0, 0},
        {"XTS", "AES-128-XTS", 0, [&](auto c, auto ci) { init(c, ci, 0, key, 1); update(c, 17); }, 1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, k.cipher, nullptr);
        ASSERT_NE(nullptr, cipher);
        Ctx ctx, ref;
        // The steps run first and both copies are taken before any final, because a final may
        // change the state that the others must start from.
        k.steps(ctx.c, cipher);
        // A copy mid-message, whose final is asked too: its own provider
        // context and byte.
        Ctx copy;
        ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy.c, ctx.c));
        ASSERT_EQ(1, EVP_CIPHER_CTX_copy(ref.c, ctx.c));
        ERR_clear_queue();
        unsigned char want[32] = {}, got[32] = {}, got_copy[32] = {};
        size_t want_n = 0;
        // Calls the provider's function straight on its own context, past the front end. This is
        // the reference answer, with 16 bytes of room, for the two finals below.
        const int want_ret = ref.c->cipher->cfinal(ref.c->algctx, want, &want_n, 16);
        const uint32_t want_err = ERR_peek_newest_code_function(nullptr);
        ERR_clear_queue();
        // The table's expectation is checked against the provider as well, so a wrong entry shows
        // up here and not as a difference between the two routes.
        EXPECT_EQ(k.ret, want_ret);
        EXPECT_EQ(static_cast<size_t>(k.ret ? k.outl : 0), want_n);
        for (auto [c, out] : {std::pair{ctx.c, got}, std::pair{copy.c, got_copy}}) {
            // The copy's final comes after the original is gone.
            if (c == copy.c) EVP_CIPHER_CTX_reset(ctx.c);
            // Starting from -1 shows that a refused final, and one that gives nothing, both set
            // the count to 0.
            int n = -1;
            const int r = k.enc ? EVP_EncryptFinal_ex(c, out, &n) : EVP_DecryptFinal_ex(c, out, &n);
            EXPECT_EQ(k.ret, r);
            EXPECT_EQ(k.ret ? k.outl : 0, n);
            // The error must be the same as the provider's own, or 0 where the final succeeds, so
            // a caller cannot tell which route answered.
            EXPECT_EQ(want_err, ERR_peek_newest_code_function(nullptr));
            if (k.outl > 0) {
                EXPECT_EQ(0, std::memcmp(want, out, static_cast<size_t>(k.outl)));
            }
            ERR_clear_queue();
        }
        EVP_CIPHER_free(cipher);
    }
}

}  // namespace

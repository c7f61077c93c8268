// The generic provider cipher context over AES: block buffering and
// padding, initialisation rules, the TLS record path, parameters and the
// context life cycle.

#include "cipher_test_util.h"

#include "implementations/ciphers/cipher_aes.h"
#include "implementations/ciphers/ciphercommon.h"
#include "dravik/aes.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <random>

namespace {

using namespace vnrtest::ciphers;

const bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const bytes kIv = hex("000102030405060708090a0b0c0d0e0f");

struct GenericCipher : vnrtest::QueueCheckedTest {};

TEST_F(GenericCipher, BlockBufferingRoutines) {
    unsigned char buf[16] = {1, 2, 3};
    size_t buflen = 3, inlen = 40;
    const bytes input(40, 0x44);
    const unsigned char *in = input.data();
    EXPECT_EQ(16u, vnr_cipher_fillblock(buf, &buflen, 16, &in, &inlen));
    EXPECT_EQ(16u, buflen);
    EXPECT_EQ(27u, inlen);
    EXPECT_EQ(input.data() + 13, in);
    // Trailing data that would overflow the block.
    buflen = 10;
    inlen = 7;
    EXPECT_EQ(0, vnr_cipher_trailingdata(buf, &buflen, 16, &in, &inlen));
    EXPECT_EQ(ERR_R_INTERNAL_ERROR, take_prov_reason());
    // Padding a block with nothing buffered, and unpadding it again.
    buflen = 0;
    vnr_cipher_padblock(buf, &buflen, 16);
    EXPECT_EQ(bytes(16, 0x10), bytes(buf, buf + 16));
    buflen = 16;
    EXPECT_EQ(1, vnr_cipher_unpadblock(buf, &buflen, 16));
    EXPECT_EQ(0u, buflen);
}

TEST_F(GenericCipher, UnpaddingRefusesBadBlocks) {
    struct Case {
        const char *block;
        int reason;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e00", PROV_R_BAD_DECRYPT},  // pad 0
        {"000102030405060708090a0b0c0d0e11", PROV_R_BAD_DECRYPT},  // pad above the block
        {"00010203040506070809030303040303", PROV_R_BAD_DECRYPT},  // a wrong padding byte
        {"0001020304050607080910111213140f", PROV_R_BAD_DECRYPT},  // too few bytes of 0f
    };
    for (const auto &c : cases) {
        bytes b = hex(c.block);
        size_t n = 16;
        EXPECT_EQ(0, vnr_cipher_unpadblock(b.data(), &n, 16)) << c.block;
        EXPECT_EQ(16u, n);
        EXPECT_EQ(c.reason, take_prov_reason());
    }
    bytes b = hex("00010203040506070809030303030303");
    size_t n = 16;
    EXPECT_EQ(1, vnr_cipher_unpadblock(b.data(), &n, 16));
    EXPECT_EQ(13u, n);
    n = 15;
    EXPECT_EQ(0, vnr_cipher_unpadblock(b.data(), &n, 16));
    EXPECT_EQ(ERR_R_INTERNAL_ERROR, take_prov_reason());
}

bytes aes_cbc(const bytes &key, bytes iv, const bytes &in, bool enc) {
    AES_KEY k;
    enc ? AES_set_encrypt_key(key.data(), 128, &k) : AES_set_decrypt_key(key.data(), 128, &k);
    bytes out(in.size());
    AES_cbc_encrypt(in.data(), out.data(), in.size(), &k, iv.data(), enc);
    return out;
}

TEST_F(GenericCipher, PaddingEdges) {
    // Nothing to encrypt: a whole block of padding.
    {
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(true, kKey, kIv));
        bytes out;
        ASSERT_TRUE(c.run({}, out));
        EXPECT_EQ(aes_cbc(kKey, kIv, bytes(16, 0x10), true), out);
    }
    // One block to decrypt: update keeps it, final removes the padding.
    {
        const bytes ct = aes_cbc(kKey, kIv, hex("41424344454647484907070707070707"), true);
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(false, kKey, kIv));
        unsigned char out[32];
        size_t n = 99, m = 99;
        ASSERT_TRUE(c.f().update(c.get(), out, &n, sizeof out, ct.data(), ct.size()));
        EXPECT_EQ(0u, n);
        ASSERT_TRUE(c.f().final(c.get(), out, &m, sizeof out));
        EXPECT_EQ(hex("414243444546474849"), bytes(out, out + m));
    }
    // Final with nothing buffered: fine without padding, an error with it.
    {
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(false, kKey, kIv));
        unsigned char out[16];
        size_t m = 99;
        EXPECT_FALSE(c.f().final(c.get(), out, &m, sizeof out));
        EXPECT_EQ(PROV_R_WRONG_FINAL_BLOCK_LENGTH, take_prov_reason());
        ASSERT_TRUE(c.set_uint("padding", 0));
        EXPECT_TRUE(c.f().final(c.get(), out, &m, sizeof out));
        EXPECT_EQ(0u, m);
    }
    // Without padding a partial block cannot be finished; a short output
    // buffer is refused.
    {
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(true, kKey, kIv));
        ASSERT_TRUE(c.set_uint("padding", 0));
        unsigned char in[20] = {}, out[32];
        size_t n = 0, m = 0;
        EXPECT_FALSE(c.f().update(c.get(), out, &n, 15, in, 20));
        EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, take_prov_reason());
        ASSERT_TRUE(c.init(true, {}, {}));
        ASSERT_TRUE(c.f().update(c.get(), out, &n, sizeof out, in, 20));
        EXPECT_EQ(16u, n);
        EXPECT_FALSE(c.f().final(c.get(), out, &m, sizeof out));
        EXPECT_EQ(PROV_R_WRONG_FINAL_BLOCK_LENGTH, take_prov_reason());
    }
}

// Update calls of any size give the bytes of one call, in both directions.
TEST_F(GenericCipher, UpdatesSplitAnywhere) {
    std::mt19937 rng(9115);
    bytes plain(77);
    for (auto &b : plain) b = static_cast<uint8_t>(rng());
    bytes whole;
    {
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(true, kKey, kIv));
        ASSERT_TRUE(c.run(plain, whole));
        ASSERT_EQ(80u, whole.size());
    }
    for (bool enc : {true, false}) {
        const bytes &in = enc ? plain : whole;
        const bytes &want = enc ? whole : plain;
        for (size_t step : {1, 5, 15, 16, 17, 33}) {
            Ctx c(vnr_aes_128_cbc_functions);
            ASSERT_TRUE(c.init(enc, kKey, kIv));
            bytes out(in.size() + 16);
            size_t total = 0;
            for (size_t o = 0; o < in.size(); o += step) {
                size_t n = 0, len = std::min(step, in.size() - o);
                ASSERT_TRUE(c.f().update(c.get(), out.data() + total, &n, out.size() - total, in.data() + o, len));
                total += n;
            }
            size_t m = 0;
            ASSERT_TRUE(c.f().final(c.get(), out.data() + total, &m, out.size() - total));
            out.resize(total + m);
            EXPECT_EQ(want, out) << "step " << step << (enc ? " encrypting" : " decrypting");
        }
    }
}

// A padded decryption holds its last whole block back for the final call
// and writes it at the start of the next update's output.  In place
// (out == in) that block went over the next input before it was read, and
// the call gave that block's plaintext from its own output; it is refused
// now, as any output that runs over unread input is.  The aligned form
// (the output behind the input by the held-back bytes) still serves.
TEST_F(GenericCipher, HeldBackBlockDoesNotOverwriteUnreadInput) {
    const bytes plain = hex("00112233445566778899aabbccddeeff0102030405060708090a0b0c0d0e0f10");
    for (const VNR_DISPATCH *fns : {vnr_aes_128_ecb_functions, vnr_aes_128_cbc_functions}) {
        const bytes iv = fns == vnr_aes_128_ecb_functions ? bytes{} : kIv;
        bytes ct;
        {
            Ctx e(fns);
            ASSERT_TRUE(e.init(true, kKey, iv));
            ASSERT_TRUE(e.run(plain, ct));
            ASSERT_EQ(48u, ct.size());
        }
        Ctx d(fns);
        ASSERT_TRUE(d.init(false, kKey, iv));
        bytes buf(ct.size() + 16);
        size_t n = 1;
        ASSERT_TRUE(d.f().update(d.get(), buf.data(), &n, buf.size(), ct.data(), 16));
        EXPECT_EQ(0u, n);  // held back
        std::memcpy(buf.data() + 16, ct.data() + 16, 16);
        EXPECT_FALSE(d.f().update(d.get(), buf.data() + 16, &n, 32, buf.data() + 16, 16));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS), ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_peek_oldest_code());
        // The aligned form: out + 16 == in, then the rest in place behind.
        std::memcpy(buf.data() + 16, ct.data() + 16, 32);
        size_t total = 0, m = 0;
        ASSERT_TRUE(d.f().update(d.get(), buf.data(), &n, buf.size(), buf.data() + 16, 32));
        total += n;
        ASSERT_TRUE(d.f().final(d.get(), buf.data() + total, &m, buf.size() - total));
        buf.resize(total + m);
        EXPECT_EQ(plain, buf);
    }
}

// Output the update must write needs an output buffer: a decryption's
// held-back block once the padding is turned off (released by an update of
// no data), and whole blocks.  Without one the update is refused, and the
// block is still there for an update that gives one.
TEST_F(GenericCipher, OutputWithoutABufferIsRefused) {
    const bytes plain = hex("00112233445566778899aabbccddeeff");
    bytes ct;
    {
        Ctx e(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(e.init(true, kKey, kIv));
        ASSERT_TRUE(e.set_uint("padding", 0));
        ASSERT_TRUE(e.run(plain, ct));
        ASSERT_EQ(16u, ct.size());
    }
    Ctx d(vnr_aes_128_cbc_functions);
    ASSERT_TRUE(d.init(false, kKey, kIv));
    bytes out(32);
    size_t n = 1;
    ASSERT_TRUE(d.f().update(d.get(), out.data(), &n, out.size(), ct.data(), 16));
    EXPECT_EQ(0u, n);  // held back for the padding
    ASSERT_TRUE(d.set_uint("padding", 0));
    EXPECT_FALSE(d.f().update(d.get(), nullptr, &n, 32, nullptr, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER), ERR_take_oldest_code());
    ASSERT_TRUE(d.f().update(d.get(), out.data(), &n, out.size(), nullptr, 0));
    ASSERT_EQ(16u, n);
    EXPECT_EQ(plain, bytes(out.begin(), out.begin() + 16));

    Ctx e(vnr_aes_128_cbc_functions);
    ASSERT_TRUE(e.init(true, kKey, kIv));
    ASSERT_TRUE(e.set_uint("padding", 0));
    EXPECT_FALSE(e.f().update(e.get(), nullptr, &n, 32, plain.data(), 16));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER), ERR_take_oldest_code());
}

TEST_F(GenericCipher, InitialisationRules) {
    const bytes p(32, 0x33);
    // CBC restarts from the initial IV; CTR continues its counter.
    for (const VNR_DISPATCH *t : {vnr_aes_128_cbc_functions, vnr_aes_128_ctr_functions}) {
        Ctx c(t);
        ASSERT_TRUE(c.init(true, kKey, kIv));
        bytes a, b;
        ASSERT_TRUE(c.run(p, a));
        ASSERT_TRUE(c.init(true, {}, {}));
        ASSERT_TRUE(c.run(p, b));
        if (t == vnr_aes_128_cbc_functions) {
            EXPECT_EQ(a, b);
        } else {
            EXPECT_NE(a, b);
            Ctx d(t);
            bytes twice = p, both;
            twice.insert(twice.end(), p.begin(), p.end());
            ASSERT_TRUE(d.init(true, kKey, kIv));
            ASSERT_TRUE(d.run(twice, both));
            a.insert(a.end(), b.begin(), b.end());
            EXPECT_EQ(both, a);
        }
    }
    // ECB ignores an IV, even one of another length; other modes refuse a
    // wrong length, even with a valid key in the same call.
    Ctx ecb(vnr_aes_128_ecb_functions);
    EXPECT_TRUE(ecb.init(true, kKey, bytes(5, 1)));
    Ctx cbc(vnr_aes_128_cbc_functions);
    EXPECT_FALSE(cbc.init(true, kKey, bytes(12, 1)));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    // No key yet.
    unsigned char out[32];
    size_t n;
    EXPECT_FALSE(cbc.f().update(cbc.get(), out, &n, sizeof out, p.data(), 16));
    EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
    EXPECT_FALSE(cbc.f().cipher(cbc.get(), out, &n, sizeof out, p.data(), 16));
    EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
    // A key of another length.
    EXPECT_FALSE(cbc.init(true, bytes(24, 1), kIv));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
}

TEST_F(GenericCipher, Parameters) {
    Ctx c(vnr_aes_128_cbc_functions);
    ASSERT_TRUE(c.init(true, kKey, kIv));
    size_t keylen = 0, ivlen = 0;
    unsigned int padding = 9;
    unsigned char iv_copy[16];
    void *iv_ptr = nullptr;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t("keylen", &keylen), VNR_PARAM_make_size_t("ivlen", &ivlen),
                     VNR_PARAM_make_uint("padding", &padding), VNR_PARAM_make_octet_string("iv", iv_copy, 16),
                     VNR_PARAM_make_octet_ptr("updated-iv", &iv_ptr, 0), VNR_PARAM_make_end()};
    ASSERT_TRUE(c.f().get_ctx_params(c.get(), p));
    EXPECT_EQ(16u, keylen);
    EXPECT_EQ(16u, ivlen);
    EXPECT_EQ(1u, padding);
    EXPECT_EQ(kIv, bytes(iv_copy, iv_copy + 16));
    ASSERT_NE(nullptr, iv_ptr);  // points into the context
    EXPECT_EQ(kIv, bytes(static_cast<unsigned char *>(iv_ptr), static_cast<unsigned char *>(iv_ptr) + 16));
    // An IV buffer too small for the IV.
    unsigned char small[8];
    VNR_PARAM q[] = {VNR_PARAM_make_octet_string("iv", small, sizeof small), VNR_PARAM_make_end()};
    EXPECT_FALSE(c.f().get_ctx_params(c.get(), q));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER), ERR_peek_newest_code());
    ERR_clear_queue();
    // A value that cannot be read.
    char text[] = "yes";
    VNR_PARAM r[] = {VNR_PARAM_make_utf8_string("padding", text, sizeof text), VNR_PARAM_make_end()};
    EXPECT_FALSE(c.f().set_ctx_params(c.get(), r));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER), ERR_peek_newest_code());
    ERR_clear_queue();
}

// A variable key length: a new "keylen" clears the key.
TEST_F(GenericCipher, VariableKeyLengthClearsTheKey) {
    struct Ctx2 {
        PROV_CIPHER_CTX base;
        AES_KEY ks;
    };
    void *v = vnr_cipher_newctx<Ctx2>(nullptr, 128, 128, 128, EVP_CIPH_CBC_MODE, PROV_CIPHER_FLAG_VARIABLE_LENGTH,
                                      vnr_prov_cipher_hw_aes_cbc(128));
    ASSERT_NE(nullptr, v);
    auto *ctx = static_cast<PROV_CIPHER_CTX *>(v);
    ctx->key_set = 1;
    size_t len = 24;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t("keylen", &len), VNR_PARAM_make_end()};
    ASSERT_TRUE(vnr_cipher_var_keylen_set_ctx_params(v, p));
    EXPECT_EQ(24u, ctx->keylen);
    EXPECT_FALSE(ctx->key_set);
    unsigned char out[16];
    size_t n;
    EXPECT_FALSE(vnr_cipher_generic_block_update(v, out, &n, sizeof out, out, 16));
    EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
    vnr_cipher_freectx<Ctx2>(v);
}

TEST_F(GenericCipher, DuplicateContinuesOnItsOwnKey) {
    const bytes p(45, 0x5a);
    bytes want;
    {
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(true, kKey, kIv));
        ASSERT_TRUE(c.run(p, want));
    }
    const CipherFns f = load(vnr_aes_128_cbc_functions);
    void *orig = f.newctx(nullptr);
    ASSERT_TRUE(f.einit(orig, kKey.data(), 16, kIv.data(), 16, nullptr));
    unsigned char out[64];
    size_t n = 0, m = 0, k = 0;
    ASSERT_TRUE(f.update(orig, out, &n, sizeof out, p.data(), 21));
    void *dup = f.dupctx(orig);
    ASSERT_NE(nullptr, dup);
    f.freectx(orig);  // the copy keeps working on its own key schedule
    ASSERT_TRUE(f.update(dup, out + n, &m, sizeof out - n, p.data() + 21, p.size() - 21));
    ASSERT_TRUE(f.final(dup, out + n + m, &k, sizeof out - n - m));
    EXPECT_EQ(want, bytes(out, out + n + m + k));
    f.freectx(dup);
}

// The position "num" lies inside the block: 16 is refused where it is set
// for every mode of a 16-byte block, 15 is taken.  A mode step that meets
// a position outside the block all the same fails the update, which
// writes nothing.
TEST_F(GenericCipher, PositionOutsideTheBlockIsRefused) {
    const struct {
        const char *name;
        const VNR_DISPATCH *table;
        bool positioned;  // the step keeps a byte position
    } modes[] = {{"CFB", vnr_aes_128_cfb_functions, true},   {"OFB", vnr_aes_128_ofb_functions, true},
                 {"CFB8", vnr_aes_128_cfb8_functions, false}, {"CFB1", vnr_aes_128_cfb1_functions, false},
                 {"CTR", vnr_aes_128_ctr_functions, false},   {"CBC", vnr_aes_128_cbc_functions, false}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        Ctx c(m.table);
        ASSERT_TRUE(c.init(true, kKey, kIv));
        for (unsigned int bad : {16u, 168u, 0x40000000u}) {
            EXPECT_FALSE(c.set_uint("num", bad)) << bad;
            EXPECT_EQ(PROV_R_VALUE_ERROR, take_prov_reason());
        }
        EXPECT_EQ(0u, c.get_uint("num"));
        EXPECT_TRUE(c.set_uint("num", 15));
        EXPECT_EQ(15u, c.get_uint("num"));
        if (!m.positioned) continue;
        static_cast<PROV_CIPHER_CTX *>(c.get())->num = 16;
        const bytes in(16, 0x61);
        bytes out(48, 0xEE);
        size_t n = 99;
        EXPECT_FALSE(c.f().update(c.get(), out.data(), &n, out.size(), in.data(), in.size()));
        ERR_clear_queue();
        EXPECT_EQ(bytes(48, 0xEE), out);
    }
}

// The ECB step leaves a trailing partial block alone.
TEST_F(GenericCipher, EcbStepTakesWholeBlocksOnly) {
    Ctx c(vnr_aes_128_ecb_functions);
    ASSERT_TRUE(c.init(true, kKey, {}));
    bytes in(20, 0x31), out(20, 0xEE);
    ASSERT_TRUE(vnr_cipher_hw_generic_ecb(static_cast<PROV_CIPHER_CTX *>(c.get()), out.data(), in.data(), 20));
    AES_KEY k;
    AES_set_encrypt_key(kKey.data(), 128, &k);
    bytes want(16);
    AES_encrypt(in.data(), want.data(), &k);
    EXPECT_EQ(want, bytes(out.begin(), out.begin() + 16));
    EXPECT_EQ(bytes(4, 0xEE), bytes(out.begin() + 16, out.end()));
}

// ---- the TLS record path ------------------------------------------------------

TEST_F(GenericCipher, TlsRecordEncryption) {
    struct Case {
        unsigned int version;
        size_t len, bufsize;
        bool ok;
        const char *padding;
    } cases[] = {
        {0x0303, 20, 32, true, "0b0b0b0b0b0b0b0b0b0b0b0b"},
        {0x0300, 20, 32, true, "00000000000000000000000b"},
        {0x0301, 32, 48, true, "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f"},
        {0x0301, 32, 47, false, nullptr},  // no room for a full padding block
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        Ctx ctx(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(ctx.init(true, kKey, kIv));
        ASSERT_TRUE(ctx.set_uint("tls-version", c.version));
        bytes rec(c.bufsize, 0x61);
        size_t n = 0;
        const int ok = ctx.f().update(ctx.get(), rec.data(), &n, rec.size(), rec.data(), c.len);
        ASSERT_EQ(c.ok, ok != 0);
        if (!c.ok) {
            EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
            continue;
        }
        bytes plain(c.len, 0x61);
        const bytes pad = hex(c.padding);
        plain.insert(plain.end(), pad.begin(), pad.end());
        ASSERT_EQ(plain.size(), n);
        EXPECT_EQ(aes_cbc(kKey, kIv, plain, true), bytes(rec.begin(), rec.begin() + n));
        // Records are never finalised.
        size_t m;
        EXPECT_FALSE(ctx.f().final(ctx.get(), rec.data(), &m, rec.size()));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    }
    // Not in place.
    Ctx ctx(vnr_aes_128_cbc_functions);
    ASSERT_TRUE(ctx.init(true, kKey, kIv));
    ASSERT_TRUE(ctx.set_uint("tls-version", 0x0303));
    unsigned char in[32] = {}, out[32];
    size_t n;
    EXPECT_FALSE(ctx.f().update(ctx.get(), out, &n, sizeof out, in, 20));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
}

// A TLS 1.2 record of 64 bytes: an explicit IV block, 16 bytes of data, a
// 20-byte MAC and 12 bytes of padding 0b.
TEST_F(GenericCipher, TlsRecordDecryption) {
    bytes data(16, 0x64), mac(20, 0x6d);
    bytes plain = bytes(16, 0x99);  // the explicit IV block
    plain.insert(plain.end(), data.begin(), data.end());
    plain.insert(plain.end(), mac.begin(), mac.end());
    for (int i = 0; i < 12; ++i) plain.push_back(0x0b);
    ASSERT_EQ(64u, plain.size());
    for (bool good : {true, false}) {
        bytes rec = plain;
        if (!good) rec[60] = 0x0a;  // one wrong padding byte
        rec = aes_cbc(kKey, kIv, rec, true);
        Ctx ctx(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(ctx.init(false, kKey, kIv));
        size_t macsize = 20;
        unsigned int version = 0x0303;
        VNR_PARAM p[] = {VNR_PARAM_make_uint("tls-version", &version), VNR_PARAM_make_size_t("tls-mac-size", &macsize),
                         VNR_PARAM_make_end()};
        ASSERT_TRUE(ctx.f().set_ctx_params(ctx.get(), p));
        size_t n = 0;
        ASSERT_TRUE(ctx.f().update(ctx.get(), rec.data(), &n, rec.size(), rec.data(), rec.size()));
        void *got = nullptr;
        VNR_PARAM q[] = {VNR_PARAM_make_octet_ptr("tls-mac", &got, 0), VNR_PARAM_make_end()};
        ASSERT_TRUE(ctx.f().get_ctx_params(ctx.get(), q));
        ASSERT_NE(nullptr, got);
        const bytes got_mac(static_cast<unsigned char *>(got), static_cast<unsigned char *>(got) + 20);
        if (good) {
            EXPECT_EQ(16u, n);
            EXPECT_EQ(data, bytes(rec.begin() + 16, rec.begin() + 32));
            EXPECT_EQ(mac, got_mac);
        } else {
            // Bad padding is not reported here: the MAC copy is random, so
            // the caller's MAC check fails.
            EXPECT_NE(mac, got_mac);
        }
        // A duplicate has its own copy of the MAC.
        Ctx dup(ctx.f(), ctx.f().dupctx(ctx.get()));
        ASSERT_NE(nullptr, dup.get());
    }
}

}  // namespace

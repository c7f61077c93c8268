// Constant time of the symmetric primitives: the secret inputs are marked
// undefined for valgrind's memcheck (internal/ct.h, in a build with
// VNR_CT_VALGRIND), which then reports any branch or memory index that
// depends on them; the outputs are declassified before they are compared.
// Run under memcheck (label ct-valgrind) a secret-dependent branch or index
// fails the test; run natively it checks the values only.
//
// Secret inputs, per test:
//   AesRows              the key (both schedules) and the blocks, on every
//                        AES candidate row this processor reaches (the
//                        exported table, so a new row joins by itself)
//   GhashAndPolyvalRows  the hash key, the accumulator and the blocks, on
//                        every GHASH and POLYVAL candidate row
//   CipherModes          the key and the data of ECB, CBC (both ways), CTR,
//                        CFB (8-, 1- and 128-bit), OFB, XTS and CBC-CTS
//                        (every bulk slot of the row the
//                        setting selects; the provider's and the legacy
//                        record's glue, XTS's comparison of the key halves)
//   AeadSealAndOpen      the key and the plaintext of sealing; the key and
//                        the received tag of opening (GCM and GHASH,
//                        GCM-SIV and POLYVAL, CCM, OCB, SIV,
//                        ChaCha20-Poly1305; the provider's and, where one
//                        exists, the legacy record's): the tag comparison
//                        gives only the verdict, good and bad tags alike
//   TlsAeadRecords       the key, hence the opened payload and the tag
//                        comparison, of TLS 1.2 AEAD records (AES-GCM,
//                        AES-CCM with 16- and 8-byte tags,
//                        ChaCha20-Poly1305), provider and legacy record,
//                        good and forged
//   Poly1305Rows         the one-time key and the message, on every row
//   ChaCha20Rows         the key and the data, on every keystream row and
//                        through the cipher (provider and legacy record) on
//                        each
//   ChaCha20Poly1305TextRows  the key and the text, sealed and opened on
//                        every text row (the stitched AVX2 steps among
//                        them), the opened tag compared
//   Rc5                  the key and the data (ECB, CBC)
//   TlsCbcPadding        the decrypted record (padding, its length, the
//                        MAC's position) through the provider's TLS path
//                        (TLS 1.2 and SSL 3.0) and the padding removal
//                        itself
//   KeyUnwrap            the key-encryption key, hence the unwrapped key and
//                        its integrity check value and padding (RFC 3394,
//                        RFC 5649), good and corrupted
//
// The tests over AES run under every capability setting in settings(): none
// switched off, then the AVX-512, AVX2 and BMI2 rows switched off in turn,
// then each AES candidate row alone, then every x86-64 row off (the
// portable rows).  Under valgrind the processor reports no AVX-512, so the
// rows that need it are named as not reached.
//
// Left out by design: RC4-HMAC-MD5 (RC4 indexes its state by the key) and
// the triple-DES key wrap (DES's table look-ups); their MAC and check-value
// comparisons are the same CRYPTO_compare_const_time the tests here reach.

#include "ct_util.h"

#include "dravik/aes.h"
#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/init.h"
#include "dravik/modes.h"
#include "dravik/params.h"
#include "internal/aes.h"
#include "internal/chacha.h"
#include "internal/chacha20_poly1305.h"
#include "internal/cpu_caps.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "internal/poly1305.h"
#include "internal/tls_pad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace cttest;
namespace ct = vnr::ct;

using CtSymmetric = CtTest;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
using Cipher = std::unique_ptr<EVP_CIPHER, CipherFree>;

Cipher fetch(const char *name) {
    Cipher c(EVP_CIPHER_fetch(nullptr, name, nullptr));
    EXPECT_NE(nullptr, c.get()) << name;
    return c;
}

// The legacy form of a static record (owned).
Cipher legacy(const EVP_CIPHER *(*record)()) {
    Cipher c(EVP_CIPHER_meth_dup(record()));
    EXPECT_NE(nullptr, c.get());
    return c;
}

// One pass of a cipher over in, in two updates (one for a cipher that takes
// a whole message an update, as CBC-CTS does); the output is revealed.
bytes crypt(const EVP_CIPHER *c, bool enc, const bytes &key, const bytes &iv, const bytes &in, bool one = false) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc));
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    bytes out(in.size() + 32);
    int n1 = 0, n2 = 0, n3 = 0;
    const int half = one ? static_cast<int>(in.size()) : static_cast<int>(in.size() / 2 / 16 * 16);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), half));
    if (!one) {
        EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data() + n1, &n2, in.data() + half,
                                      static_cast<int>(in.size()) - half));
    }
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx.get(), out.data() + n1 + n2, &n3));
    out.resize(static_cast<size_t>(n1 + n2 + n3));
    reveal(out);
    return out;
}

TEST_F(CtSymmetric, AesRows) {
    const vnr_aes_candidate *c = nullptr;
    const size_t n = vnr_aes_impl_candidates(&c);
    for (const vnr_aes_candidate *row : vnrtest::reached_candidates("aes (constant time)", c, n)) {
        const vnr_aes_impl *impl = row->impl;
        SCOPED_TRACE(impl->name);
        if (variable_time(impl->name)) {
            std::printf("aes: row %s skipped, variable time\n", impl->name);
            continue;
        }
        for (int bits : {128, 192, 256}) {
            bytes key = random_bytes(rng, static_cast<size_t>(bits / 8)), block = random_bytes(rng, 16);
            const bytes plain = block;
            bytes out(16), back(16);
            AES_KEY e, d;
            secret(key);
            secret(block);
            ASSERT_EQ(0, impl->set_encrypt_key(key.data(), bits, &e));
            ASSERT_EQ(0, impl->set_decrypt_key(key.data(), bits, &d));
            impl->encrypt(block.data(), out.data(), &e);
            impl->decrypt(out.data(), back.data(), &d);
            reveal(out);
            reveal(back);
            reveal(key);
            // The integer row, unmarked, for the expected value.
            AES_KEY ref;
            bytes want(16);
            ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &ref));
            AES_encrypt(plain.data(), want.data(), &ref);
            EXPECT_EQ(want, out) << bits;
            EXPECT_EQ(plain, back) << bits;
        }
    }
}

// GHASH and POLYVAL straight on each candidate row, against the last
// candidate (which needs nothing) unmarked: the table built from a secret
// key, one multiplication and a run of blocks long enough for the widest
// aggregation (sixteen blocks a reduction) with a tail.
void key_words(const bytes &h, uint64_t H[2]) {
    H[0] = vnr::load_be64(h.data());
    H[1] = vnr::load_be64(h.data() + 8);
}

template <class Row, class Run>
void hash_rows(const char *what, const Row *c, size_t n, std::mt19937 &rng, Run run) {
    for (const Row *row : vnrtest::reached_candidates(what, c, n)) {
        SCOPED_TRACE(row->impl->name);
        for (size_t blocks : {size_t{1}, size_t{7}, size_t{16 * 2 + 3}}) {
            bytes h = random_bytes(rng, 16), x = random_bytes(rng, 16), data = random_bytes(rng, 16 * blocks);
            const bytes want = run(c[n - 1].impl, h, x, data);
            secret(h);
            secret(x);
            secret(data);
            bytes got = run(row->impl, h, x, data);
            reveal(got);
            EXPECT_EQ(want, got) << blocks;
        }
    }
}

TEST_F(CtSymmetric, GhashAndPolyvalRows) {
    const vnr_ghash_candidate *g = nullptr;
    const size_t gn = vnr_ghash_impl_candidates(&g);
    hash_rows("ghash (constant time)", g, gn, rng, [](const vnr_ghash_impl *row, const bytes &h, bytes x, const bytes &d) {
        uint64_t H[2];
        key_words(h, H);
        GCM128_U128 T[16];
        row->init(T, H);
        row->gmult(x.data(), T);
        row->ghash(x.data(), T, d.data(), d.size());
        VELNOR_wipe(T, sizeof T);
        return x;
    });
    const vnr_polyval_candidate *p = nullptr;
    const size_t pn = vnr_polyval_impl_candidates(&p);
    hash_rows("polyval (constant time)", p, pn, rng,
              [](const vnr_polyval_impl *row, const bytes &h, bytes x, const bytes &d) {
                  uint64_t H[2];
                  key_words(h, H);
                  GCM128_U128 T[16];
                  row->init(T, H);
                  row->hash(x.data(), T, d.data(), d.size());
                  VELNOR_wipe(T, sizeof T);
                  return x;
              });
}

// Every mode whose whole blocks go through a bulk slot of the row, through
// the provider and through the legacy record.
TEST_F(CtSymmetric, CipherModes) {
    struct Mode {
        const char *name;
        const EVP_CIPHER *(*record)();
    };
    static const Mode kModes[] = {
        {"AES-128-ECB", EVP_aes_128_ecb},   {"AES-256-CBC", EVP_aes_256_cbc}, {"AES-128-CTR", EVP_aes_128_ctr},
        {"AES-192-CFB", EVP_aes_192_cfb},   {"AES-128-CFB8", EVP_aes_128_cfb8}, {"AES-256-OFB", EVP_aes_256_ofb},
        {"AES-128-XTS", EVP_aes_128_xts},   {"AES-256-XTS", EVP_aes_256_xts}, {"AES-128-CFB1", EVP_aes_128_cfb1},
        {"AES-128-CBC-CTS", nullptr},
    };
    each_setting("cipher modes", true, false, [&] {
        for (const Mode &m : kModes) {
            Cipher fetched = fetch(m.name), record = m.record ? legacy(m.record) : nullptr;
            ASSERT_NE(nullptr, fetched.get());
            for (const EVP_CIPHER *c : {fetched.get(), record.get()}) {
                if (!c) continue;
                SCOPED_TRACE(testing::Message() << m.name << (c == record.get() ? " (legacy record)" : ""));
                bytes key = random_bytes(rng, static_cast<size_t>(EVP_CIPHER_get_key_length(c)));
                if (std::strstr(m.name, "XTS")) key[0] ^= 1;  // unequal halves
                const bytes iv = random_bytes(rng, static_cast<size_t>(EVP_CIPHER_get_iv_length(c)));
                // Long enough for the widest bulk step (16 blocks), with a tail.
                bytes data =
                    random_bytes(rng, 16 * 37 + (std::strstr(m.name, "ECB") || std::strstr(m.name, "CBC") ? 0 : 5));
                const bytes plain = data;
                secret(key);
                secret(data);
                const bool one = std::strstr(m.name, "CTS") != nullptr;
                const bytes enc = crypt(c, true, key, iv, data, one);
                const bytes dec = crypt(c, false, key, iv, enc, one);
                EXPECT_EQ(plain, dec);
            }
        }
    });
}

struct Aead {
    const char *name;
    size_t key, iv;  // iv 0: none (SIV)
    bool aes, ghash;
    bool ccm;  // the tag before the key, the length before the data
    const EVP_CIPHER *(*record)();  // the legacy record, if any
};
const Aead kAeads[] = {
    {"AES-128-GCM", 16, 12, true, true, false, EVP_aes_128_gcm},
    {"AES-256-GCM", 32, 12, true, true, false, EVP_aes_256_gcm},
    {"AES-128-GCM-SIV", 16, 12, true, true, false, nullptr},
    {"AES-256-GCM-SIV", 32, 12, true, true, false, nullptr},
    {"AES-128-CCM", 16, 12, true, false, true, EVP_aes_128_ccm},
    {"AES-128-OCB", 16, 12, true, false, false, EVP_aes_128_ocb},
    {"AES-128-SIV", 32, 0, true, false, false, nullptr},
    {"ChaCha20-Poly1305", 32, 12, false, false, false, EVP_chacha20_poly1305},
};

// Seals (enc) or opens; the tag is written on sealing and read on
// opening.  Returns whether every step succeeded.
bool aead(const EVP_CIPHER *c, const Aead &a, bool enc, const bytes &key, const bytes &iv, const bytes &aad,
          const bytes &in, bytes *out, bytes *tag) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    const unsigned char *ivp = iv.empty() ? nullptr : iv.data();
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), c, nullptr, nullptr, nullptr, enc));
    if (a.iv) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(a.iv), nullptr));
    }
    if (a.ccm) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, enc ? nullptr : tag->data()));
    }
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), ivp, enc));
    if (!enc && !a.ccm) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag->data()));
    }
    int n = 0, m = 0;
    if (a.ccm) {
        EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), nullptr, &n, nullptr, static_cast<int>(in.size())));
    }
    if (!aad.empty()) {
        EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())));
    }
    out->assign(in.size() + 16, 0);
    // Empty text still comes with a buffer, as from a caller (a legacy
    // record takes a null input for the final call).
    static const unsigned char kNone = 0;
    const unsigned char *text = in.empty() ? &kNone : in.data();
    bool ok = EVP_CipherUpdate(ctx.get(), out->data(), &n, text, static_cast<int>(in.size())) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), out->data() + n, &m) == 1;
    out->resize(ok ? static_cast<size_t>(n + m) : 0);
    if (ok && enc) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag->data()));
    }
    return ok;
}

TEST_F(CtSymmetric, AeadSealAndOpen) {
    for (const Aead &a : kAeads) {
        Cipher fetched = fetch(a.name), record = a.record ? legacy(a.record) : nullptr;
        ASSERT_NE(nullptr, fetched.get());
        each_setting(a.name, a.aes, a.ghash, [&] {
            for (const EVP_CIPHER *c : {fetched.get(), record.get()}) {
                if (!c) continue;
                SCOPED_TRACE(testing::Message() << a.name << (c == record.get() ? " (legacy record)" : ""));
                // Additional data of 150 bytes reaches the eight-block
                // steps that hash it, none (with 40 bytes of text) CCM's
                // short message with B0 beside its key stream.
                for (auto [len, aad_len] : {std::pair{size_t{0}, size_t{21}}, {size_t{15}, size_t{150}},
                                            {size_t{40}, size_t{0}}, {size_t{16 * 20 + 7}, size_t{21}}}) {
                    bytes key = random_bytes(rng, a.key), pt = random_bytes(rng, len);
                    const bytes iv = random_bytes(rng, a.iv), aad = random_bytes(rng, aad_len), plain = pt;
                    bytes ctext, tag(16), back;
                    secret(key);
                    secret(pt);
                    ASSERT_TRUE(aead(c, a, true, key, iv, aad, pt, &ctext, &tag)) << len;
                    reveal(ctext);
                    reveal(tag);
                    for (bool good : {true, false}) {
                        bytes t = tag;
                        if (!good) t[len % 16] ^= 0x40;
                        secret(t);
                        // The verdict alone is public: the test reads it as is.
                        const bool opened = aead(c, a, false, key, iv, aad, ctext, &back, &t);
                        ERR_clear_queue();
                        EXPECT_EQ(good, opened) << len;
                        reveal(back);
                        if (good) {
                            EXPECT_EQ(plain, back) << len;
                        }
                    }
                }
            }
        });
    }
}

// TLS 1.2 AEAD records (RFC 5288, RFC 6655, RFC 7905): the 13-byte header
// as additional data, the explicit nonce in the record (GCM, CCM) or the
// sequence number folded into the fixed IV (ChaCha20-Poly1305), the tag
// after the payload; opened in place as the record layer does.
struct TlsAead {
    const char *name;
    const EVP_CIPHER *(*record)();
    size_t key, fixed, tag;
    bool ccm;
};
const TlsAead kTlsAeads[] = {
    {"AES-128-GCM", EVP_aes_128_gcm, 16, 4, 16, false},
    {"AES-256-GCM", EVP_aes_256_gcm, 32, 4, 16, false},
    {"AES-128-CCM", EVP_aes_128_ccm, 16, 4, 16, true},
    {"AES-128-CCM", EVP_aes_128_ccm, 16, 4, 8, true},
    {"ChaCha20-Poly1305", EVP_chacha20_poly1305, 32, 12, 16, false},
};

// A context keyed for TLS records in one direction.
Ctx tls_aead_ctx(const EVP_CIPHER *c, const TlsAead &t, bool enc, const bytes &key, const bytes &iv) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), c, nullptr, nullptr, nullptr, enc));
    if (t.ccm) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(t.tag), nullptr));
    }
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr, enc));
    // GCM sealing takes the whole IV, so that no random bytes are needed
    // (the record carries its last 8 bytes; the opener takes the first 4).
    const int fixed = !t.ccm && t.fixed == 4 && enc ? -1 : static_cast<int>(t.fixed);
    EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IV_FIXED, fixed, const_cast<unsigned char *>(iv.data())));
    return ctx;
}

TEST_F(CtSymmetric, TlsAeadRecords) {
    for (const TlsAead &t : kTlsAeads) {
        Cipher fetched = fetch(t.name), record = legacy(t.record);
        ASSERT_NE(nullptr, fetched.get());
        ASSERT_NE(nullptr, record.get());
        const bool aes = t.fixed == 4;
        each_setting(t.name, aes, aes && !t.ccm, [&] {
            for (const EVP_CIPHER *c : {fetched.get(), record.get()}) {
                SCOPED_TRACE(testing::Message() << t.name << " tag " << t.tag
                                                << (c == record.get() ? " (legacy record)" : ""));
                const size_t explicit_len = t.fixed == 12 ? 0 : 8;
                for (size_t plen : {size_t{1}, size_t{16 * 17 + 3}}) {
                    bytes key = random_bytes(rng, t.key), payload = random_bytes(rng, plen);
                    const bytes iv = random_bytes(rng, 12), plain = payload;
                    bytes hdr = random_bytes(rng, 13);
                    const size_t reclen = explicit_len + plen + t.tag;
                    secret(key);
                    secret(payload);
                    // Seal: the header names the payload and the explicit nonce.
                    bytes rec(reclen);
                    std::memcpy(rec.data() + explicit_len, payload.data(), plen);
                    {
                        Ctx s = tls_aead_ctx(c, t, true, key, iv);
                        bytes h = hdr;
                        h[11] = static_cast<unsigned char>((explicit_len + plen) >> 8);
                        h[12] = static_cast<unsigned char>(explicit_len + plen);
                        ASSERT_EQ(static_cast<int>(t.tag), EVP_CIPHER_CTX_ctrl(s.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
                        ASSERT_EQ(static_cast<int>(reclen),
                                  EVP_Cipher(s.get(), rec.data(), rec.data(), static_cast<unsigned int>(reclen)));
                    }
                    reveal(rec);
                    // The opener's header names the whole record.
                    hdr[11] = static_cast<unsigned char>(reclen >> 8);
                    hdr[12] = static_cast<unsigned char>(reclen);
                    for (bool good : {true, false}) {
                        bytes in = rec;
                        if (!good) in[reclen - 1 - plen % t.tag] ^= 0x10;  // a tag byte
                        Ctx o = tls_aead_ctx(c, t, false, key, iv);
                        bytes h = hdr;
                        ASSERT_EQ(static_cast<int>(t.tag), EVP_CIPHER_CTX_ctrl(o.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, h.data()));
                        int n = 0;
                        const int ok = EVP_CipherUpdate(o.get(), in.data(), &n, in.data(), static_cast<int>(reclen));
                        ERR_clear_queue();
                        EXPECT_EQ(good, ok == 1);
                        if (!good || ok != 1) continue;
                        bytes got(in.begin() + static_cast<long>(explicit_len),
                                  in.begin() + static_cast<long>(explicit_len + plen));
                        reveal(got);
                        EXPECT_EQ(plain, got) << plen;
                    }
                }
            }
        });
    }
}

TEST_F(CtSymmetric, Poly1305Rows) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("poly1305", kPoly1305Sets)) {
        SCOPED_TRACE(row.name);
        // The floating-point row computes under round-toward-zero, which
        // valgrind does not emulate (it rounds to nearest): its values are
        // checked natively only (here and in poly1305_test).
        if (ct::running_on_valgrind() && std::string(row.name) == "floating-point") {
            std::printf("poly1305: row floating-point not run under valgrind (no directed rounding)\n");
            continue;
        }
        vnr_cpu_caps_switch_off(row.mask);
        for (size_t len : {size_t{0}, size_t{16}, size_t{1000}}) {
            bytes key = random_bytes(rng, 32), msg = random_bytes(rng, len);
            const bytes k0 = key, m0 = msg;
            secret(key);
            secret(msg);
            POLY1305_CTX p;
            Poly1305_Init(&p, key.data());
            Poly1305_Update(&p, msg.data(), len / 3);
            Poly1305_Update(&p, msg.data() + len / 3, len - len / 3);
            bytes mac(16);
            Poly1305_Final(&p, mac.data());
            reveal(mac);
            // The same, unmarked, on the row's integer peer.
            vnr_cpu_caps_switch_off(VNR_CAP_X86_MASK | VNR_CAP_PPC_MASK);
            POLY1305_CTX q;
            Poly1305_Init(&q, k0.data());
            Poly1305_Update(&q, m0.data(), len);
            bytes want(16);
            Poly1305_Final(&q, want.data());
            vnr_cpu_caps_switch_off(row.mask);
            EXPECT_EQ(want, mac) << len;
        }
    }
    vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
}

TEST_F(CtSymmetric, ChaCha20Rows) {
    Cipher c = fetch("ChaCha20"), record = legacy(EVP_chacha20);
    ASSERT_NE(nullptr, c.get());
    ASSERT_NE(nullptr, record.get());
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("chacha20", kChaCha20Paths)) {
        SCOPED_TRACE(row.name);
        const vnr_chacha20_ctr32_fn ctr32 = kChaCha20Paths[row.index].fns.ctr32;
        // The row itself, over the widest step (sixteen blocks) and tails.
        for (size_t len : {size_t{1}, size_t{63}, size_t{64 * 16 * 2 + 64 * 3 + 17}}) {
            bytes key = random_bytes(rng, 32), data = random_bytes(rng, len);
            const bytes nonce = random_bytes(rng, 16), plain = data;
            uint32_t k[8], n[4];
            for (int i = 0; i < 8; ++i) k[i] = vnr::load_le32(key.data() + 4 * i);
            for (int i = 0; i < 4; ++i) n[i] = vnr::load_le32(nonce.data() + 4 * i);
            bytes want(len), got(len);
            ChaCha20_ctr32_int(want.data(), plain.data(), len, k, n);
            ct::secret(k, sizeof k);
            secret(data);
            ctr32(got.data(), data.data(), len, k, n);
            reveal(got);
            EXPECT_EQ(want, got) << len;
        }
        // The cipher, provider and legacy record, which pick the row where
        // the key is set.
        vnr_cpu_caps_switch_off(row.mask);
        for (const EVP_CIPHER *cipher : {c.get(), record.get()}) {
            for (size_t len : {size_t{63}, size_t{64 * 9 + 1}}) {
                bytes key = random_bytes(rng, 32), data = random_bytes(rng, len);
                const bytes iv = random_bytes(rng, 16), plain = data;
                secret(key);
                secret(data);
                const bytes enc = crypt(cipher, true, key, iv, data);
                EXPECT_EQ(plain, crypt(cipher, false, key, iv, enc)) << len;
            }
        }
        vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
    }
}

// The construction on each text row, over several stitched steps (single
// and in pairs, both ways) and a tail, the text cut off a step's edge: the key words and the text
// secret; the output and the tag revealed and compared with the separate
// row's, unmarked.
TEST_F(CtSymmetric, ChaCha20Poly1305TextRows) {
    const auto run = [](const bytes &key, const bytes &nonce, const bytes &text, int enc, bool mark,
                        const unsigned char *expect, bytes &tag) {
        vnr_chacha20_stream c{};
        vnr_chacha20_poly1305 st{};
        unsigned char iv[16] = {};
        std::memcpy(iv + 4, nonce.data(), 12);
        vnr_chacha20_stream_key(&c, key.data());
        vnr_chacha20_stream_counter(&c, iv);
        vnr_chacha20_poly1305_key(&st);
        bytes out(text.size()), in = text;
        if (mark) {
            ct::secret(c.key, sizeof c.key);
            secret(in);
        }
        if (expect) {
            std::memcpy(st.tag, expect, 16);
            st.tag_len = 16;
        }
        size_t n;
        const size_t cut = 600;
        int ok = vnr_chacha20_poly1305_step(&st, &c, nullptr, nonce.data(), nonce.size(), enc, &n);
        ok &= vnr_chacha20_poly1305_step(&st, &c, out.data(), in.data(), cut, enc, &n);
        ok &= vnr_chacha20_poly1305_step(&st, &c, out.data() + cut, in.data() + cut, in.size() - cut, enc, &n);
        ok &= vnr_chacha20_poly1305_step(&st, &c, nullptr, nullptr, 0, enc, &n);
        ct::declassify(&ok, sizeof ok);
        EXPECT_EQ(1, ok);
        tag.assign(st.tag, st.tag + 16);
        reveal(out);
        reveal(tag);
        return out;
    };
    const std::vector<vnrtest::reached_row> rows = vnrtest::reached_rows("chacha20-poly1305", kChaCha20Poly1305Rows);
    for (const vnrtest::reached_row &row : rows) {
        SCOPED_TRACE(row.name);
        const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12), text = random_bytes(rng, 512 * 6 + 77);
        vnr_cpu_caps_switch_off(rows.back().mask);
        bytes want_tag, tag;
        const bytes want = run(key, nonce, text, 1, false, nullptr, want_tag);
        vnr_cpu_caps_switch_off(row.mask);
        EXPECT_EQ(want, run(key, nonce, text, 1, true, nullptr, tag));
        EXPECT_EQ(want_tag, tag);
        EXPECT_EQ(text, run(key, nonce, want, 0, true, want_tag.data(), tag));
        vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
    }
}

// A CBC record: the explicit IV (iv bytes, none before TLS 1.1), the data,
// the MAC and the padding: pad + 1 bytes of value pad, or for SSL 3.0 pad
// bytes of any value and the length byte (bad: one padding byte wrong, or
// for SSL 3.0 a padding of a block or more).
bytes cbc_record(std::mt19937 &rng, size_t iv, size_t data, size_t mac, size_t pad, bool bad, bool ssl3) {
    bytes r = random_bytes(rng, iv + data + mac);
    if (ssl3) {
        const bytes filler = random_bytes(rng, pad);
        r.insert(r.end(), filler.begin(), filler.end());
        r.push_back(static_cast<unsigned char>(pad));
    } else {
        r.insert(r.end(), pad + 1, static_cast<unsigned char>(pad));
        if (bad) r[r.size() - 1 - pad] ^= 1;
    }
    return r;
}

struct CbcCase {
    size_t data, mac, pad;
    bool bad;
};
// Each padding length keeps the record a whole number of blocks.
const CbcCase kTlsCases[] = {
    {0, 20, 11, false}, {13, 20, 14, false}, {100, 32, 251, false}, {40, 48, 7, false},
    {13, 20, 14, true}, {3, 20, 200, true},  // the padding claims more than the record
};
const CbcCase kSsl3Cases[] = {
    {0, 20, 11, false}, {13, 16, 2, false}, {29, 20, 30, true},  // a padding longer than a block
};

TEST_F(CtSymmetric, TlsCbcPadding) {
    // The padding removal itself, record and lengths as the provider passes
    // them.
    for (bool ssl3 : {false, true}) {
        for (const CbcCase &k : ssl3 ? std::vector<CbcCase>(std::begin(kSsl3Cases), std::end(kSsl3Cases))
                                     : std::vector<CbcCase>(std::begin(kTlsCases), std::end(kTlsCases))) {
            SCOPED_TRACE(testing::Message() << (ssl3 ? "ssl 3.0" : "tls") << " data " << k.data << " mac " << k.mac
                                            << " pad " << k.pad << " bad " << k.bad);
            bytes rec = cbc_record(rng, 0, k.data, k.mac, k.pad, k.bad, ssl3);
            if (k.pad == 200) rec.erase(rec.begin(), rec.begin() + 84);
            const bytes want_mac(rec.begin() + static_cast<long>(k.data), rec.begin() + static_cast<long>(k.data + k.mac));
            size_t len = rec.size();
            unsigned char *mac = nullptr;
            int alloced = 0;
            secret(rec);
            const int ok = ssl3 ? vnr_ssl3_cbc_strip_padding_and_mac(&len, len, rec.data(), &mac, &alloced, 16, k.mac, nullptr)
                                : vnr_tls1_cbc_strip_padding_and_mac(&len, len, rec.data(), &mac, &alloced, 16, k.mac, 0,
                                                                     nullptr);
            ct::declassify(&len, sizeof len);
            ASSERT_EQ(1, ok);
            ASSERT_EQ(1, alloced);
            bytes got(mac, mac + k.mac);
            reveal(got);
            VNR_free(mac);
            if (k.bad) {
                EXPECT_NE(want_mac, got);
                EXPECT_EQ(rec.size() - k.mac, len);
            } else {
                EXPECT_EQ(want_mac, got);
                EXPECT_EQ(k.data, len);
            }
        }
    }
    // The provider's TLS path: the record decrypted under a secret key, for
    // TLS 1.2 (explicit IV), TLS 1.0 and SSL 3.0.
    each_setting("tls cbc", true, false, [&] {
        Cipher c = fetch("AES-128-CBC");
        ASSERT_NE(nullptr, c.get());
        for (unsigned int version : {0x0303u, 0x0301u, 0x0300u}) {
            const bool ssl3 = version == 0x0300;
            const size_t iv_len = version == 0x0303 ? 16 : 0;
            for (const CbcCase &k : ssl3 ? std::vector<CbcCase>(std::begin(kSsl3Cases), std::end(kSsl3Cases))
                                         : std::vector<CbcCase>(std::begin(kTlsCases), std::end(kTlsCases))) {
                if (k.pad == 200) continue;
                SCOPED_TRACE(testing::Message() << "provider: version " << std::hex << version << std::dec << " data "
                                                << k.data << " mac " << k.mac << " bad " << k.bad);
                const bytes rec = cbc_record(rng, iv_len, k.data, k.mac, k.pad, k.bad, ssl3);
                const bytes want_mac(rec.begin() + static_cast<long>(iv_len + k.data),
                                     rec.begin() + static_cast<long>(iv_len + k.data + k.mac));
                bytes key = random_bytes(rng, 16);
                const bytes iv = random_bytes(rng, 16);
                const bytes wire = crypt(c.get(), true, key, iv, rec);
                secret(key);
                Ctx ctx(EVP_CIPHER_CTX_new());
                ASSERT_EQ(1, EVP_DecryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), iv.data()));
                size_t macsize = k.mac;
                VNR_PARAM p[] = {VNR_PARAM_make_uint("tls-version", &version),
                                 VNR_PARAM_make_size_t("tls-mac-size", &macsize), VNR_PARAM_make_end()};
                ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(ctx.get(), p));
                bytes out = wire;  // one record, in place
                int n = 0;
                // The length without padding and MAC is revealed once the MAC
                // (in constant time, by the record layer) has been checked.
                ASSERT_EQ(1, EVP_DecryptUpdate(ctx.get(), out.data(), &n, out.data(), static_cast<int>(out.size())));
                n = ct::declassify(n);
                void *got = nullptr;
                VNR_PARAM q[] = {VNR_PARAM_make_octet_ptr("tls-mac", &got, 0), VNR_PARAM_make_end()};
                ASSERT_EQ(1, EVP_CIPHER_CTX_get_params(ctx.get(), q));
                ASSERT_NE(nullptr, got);
                bytes got_mac(static_cast<unsigned char *>(got), static_cast<unsigned char *>(got) + k.mac);
                reveal(got_mac);
                if (k.bad) {
                    EXPECT_NE(want_mac, got_mac);
                } else {
                    EXPECT_EQ(want_mac, got_mac);
                    EXPECT_EQ(static_cast<int>(k.data), n);
                }
            }
        }
    });
}

// RC5 (legacy provider), the one other block cipher that claims constant
// time: its data-dependent rotations are rotate instructions.
TEST_F(CtSymmetric, Rc5) {
    for (const char *name : {"RC5-ECB", "RC5-CBC"}) {
        SCOPED_TRACE(name);
        Cipher c = fetch(name);
        ASSERT_NE(nullptr, c.get());
        bytes key = random_bytes(rng, 16), data = random_bytes(rng, 8 * 21);
        const bytes iv = random_bytes(rng, 8), plain = data;
        secret(key);
        secret(data);
        const bytes enc = crypt(c.get(), true, key, iv, data);
        EXPECT_EQ(plain, crypt(c.get(), false, key, iv, enc));
    }
}

TEST_F(CtSymmetric, KeyUnwrap) {
    each_setting("key unwrap", true, false, [&] {
        for (const char *name : {"AES-128-WRAP", "AES-256-WRAP", "AES-128-WRAP-PAD", "AES-256-WRAP-PAD"}) {
            const bool pad = std::strstr(name, "PAD") != nullptr;
            Cipher c = fetch(name);
            ASSERT_NE(nullptr, c.get());
            for (size_t len : pad ? std::vector<size_t>{1, 8, 13, 20} : std::vector<size_t>{16, 24, 40}) {
                SCOPED_TRACE(testing::Message() << name << " length " << len);
                bytes kek = random_bytes(rng, static_cast<size_t>(EVP_CIPHER_get_key_length(c.get())));
                bytes key = random_bytes(rng, len);
                const bytes plain = key;
                secret(kek);
                secret(key);
                bytes wrapped(len + 16);
                int n = 0;
                {
                    Ctx ctx(EVP_CIPHER_CTX_new());
                    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, kek.data(), nullptr));
                    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), wrapped.data(), &n, key.data(), static_cast<int>(len)));
                }
                wrapped.resize(static_cast<size_t>(n));
                reveal(wrapped);
                for (bool good : {true, false}) {
                    bytes in = wrapped;
                    if (!good) in[in.size() / 2] ^= 0x01;
                    Ctx ctx(EVP_CIPHER_CTX_new());
                    ASSERT_EQ(1, EVP_DecryptInit_ex(ctx.get(), c.get(), nullptr, kek.data(), nullptr));
                    bytes out(in.size());
                    int m = 0;
                    const int ok = EVP_DecryptUpdate(ctx.get(), out.data(), &m, in.data(), static_cast<int>(in.size()));
                    ERR_clear_queue();
                    EXPECT_EQ(good ? 1 : 0, ok);
                    if (!good) continue;
                    out.resize(static_cast<size_t>(m));
                    reveal(out);
                    EXPECT_EQ(plain, out);
                }
            }
        }
    });
}

}  // namespace

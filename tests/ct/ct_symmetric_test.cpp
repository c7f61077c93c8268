// Constant time of the symmetric primitives: the secret inputs are marked
// undefined for valgrind's memcheck (internal/ct.h, in a build with
// VNR_CT_VALGRIND), which then reports any branch or memory index that
// depends on them; the outputs are declassified before they are compared.
// Run under memcheck (label ct-valgrind) a secret-dependent branch or index
// fails the test; run natively it checks the values only.
//
// Secret inputs, per test:
//   AesRows              the key (both schedules) and the blocks, on every
//                        AES candidate row this processor reaches
//   CipherModes          the key and the data of ECB, CBC (both ways), CTR,
//                        CFB, OFB and XTS (every bulk slot of the row the
//                        setting selects)
//   AeadSealAndOpen      the key and the plaintext of sealing; the key and
//                        the received tag of opening (GCM and GHASH,
//                        GCM-SIV and POLYVAL, CCM, OCB, SIV,
//                        ChaCha20-Poly1305): the tag comparison gives only
//                        the verdict, good and bad tags alike
//   Poly1305Rows         the one-time key and the message, on every row
//   ChaCha20             the key and the data
//   TlsCbcPadding        the decrypted record (padding, its length, the
//                        MAC's position) through the provider's TLS path
//                        and the padding removal itself
//   KeyUnwrap            the key-encryption key, hence the unwrapped key and
//                        its integrity check value and padding (RFC 3394,
//                        RFC 5649), good and corrupted
//
// Each test runs under every capability setting in settings(): none
// switched off, then the AVX-512, AVX2 and BMI2 rows switched off in turn,
// then each AES candidate row alone, then every x86-64 row off (the
// portable rows).  Under valgrind the processor reports no AVX-512, so the
// rows that need it are named as not reached.

#include "ct_util.h"

#include "dravik/aes.h"
#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "dravik/init.h"
#include "dravik/modes.h"
#include "dravik/params.h"
#include "internal/aes.h"
#include "internal/cpu_caps.h"
#include "internal/ct.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "internal/poly1305.h"
#include "internal/tls_pad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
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

// One pass of a cipher over in, in two updates; the output is revealed.
bytes crypt(const EVP_CIPHER *c, bool enc, const bytes &key, const bytes &iv, const bytes &in) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx.get(), c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc));
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    bytes out(in.size() + 32);
    int n1 = 0, n2 = 0, n3 = 0;
    const int half = static_cast<int>(in.size() / 2 / 16 * 16);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), half));
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data() + n1, &n2, in.data() + half, static_cast<int>(in.size()) - half));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx.get(), out.data() + n1 + n2, &n3));
    out.resize(static_cast<size_t>(n1 + n2 + n3));
    reveal(out);
    return out;
}

TEST_F(CtSymmetric, AesRows) {
    const vnr_aes_candidate *c = nullptr;
    const size_t n = vnr_aes_impl_candidates(&c);
    std::vector<std::string> reached;
    std::vector<vnrtest::row_miss> missed;
    const uint64_t have = vnrtest::reachable_caps();
    for (size_t i = 0; i < n; ++i) {
        const vnr_aes_impl *impl = c[i].impl;
        SCOPED_TRACE(impl->name);
        if ((c[i].needs & have) != c[i].needs) {
            missed.push_back(vnrtest::missed_row(impl->name, c[i].needs, vnrtest::opener_caps()));
            continue;
        }
        if (variable_time(impl->name)) {
            std::printf("aes: row %s skipped, variable time\n", impl->name);
            continue;
        }
        reached.push_back(impl->name);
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
    vnrtest::report_rows("aes (constant time)", reached, missed);
}

// Every mode whose whole blocks go through a bulk slot of the row.
TEST_F(CtSymmetric, CipherModes) {
    static const char *const kModes[] = {"AES-128-ECB", "AES-256-CBC", "AES-128-CTR", "AES-192-CFB",
                                         "AES-128-CFB8", "AES-256-OFB", "AES-128-XTS", "AES-256-XTS"};
    each_setting("cipher modes", true, false, [&] {
        for (const char *name : kModes) {
            SCOPED_TRACE(name);
            Cipher c = fetch(name);
            ASSERT_NE(nullptr, c.get());
            bytes key = random_bytes(rng, static_cast<size_t>(EVP_CIPHER_get_key_length(c.get())));
            if (std::strstr(name, "XTS")) key[0] ^= 1;  // unequal halves
            const bytes iv = random_bytes(rng, static_cast<size_t>(EVP_CIPHER_get_iv_length(c.get())));
            // Long enough for the widest bulk step (16 blocks), with a tail.
            bytes data = random_bytes(rng, 16 * 37 + (std::strstr(name, "ECB") || std::strstr(name, "CBC") ? 0 : 5));
            const bytes plain = data;
            secret(key);
            secret(data);
            const bytes enc = crypt(c.get(), true, key, iv, data);
            const bytes dec = crypt(c.get(), false, key, iv, enc);
            EXPECT_EQ(plain, dec);
        }
    });
}

struct Aead {
    const char *name;
    size_t key, iv;  // iv 0: none (SIV)
    bool aes, ghash;
    bool ccm;  // the tag before the key, the length before the data
};
const Aead kAeads[] = {
    {"AES-128-GCM", 16, 12, true, true, false},     {"AES-256-GCM", 32, 12, true, true, false},
    {"AES-128-GCM-SIV", 16, 12, true, true, false}, {"AES-256-GCM-SIV", 32, 12, true, true, false},
    {"AES-128-CCM", 16, 12, true, false, true},     {"AES-128-OCB", 16, 12, true, false, false},
    {"AES-128-SIV", 32, 0, true, false, false},     {"ChaCha20-Poly1305", 32, 12, false, false, false},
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
    EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())));
    out->assign(in.size() + 16, 0);
    bool ok = EVP_CipherUpdate(ctx.get(), out->data(), &n, in.data(), static_cast<int>(in.size())) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), out->data() + n, &m) == 1;
    out->resize(ok ? static_cast<size_t>(n + m) : 0);
    if (ok && enc) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag->data()));
    }
    return ok;
}

TEST_F(CtSymmetric, AeadSealAndOpen) {
    for (const Aead &a : kAeads) {
        SCOPED_TRACE(a.name);
        Cipher c = fetch(a.name);
        ASSERT_NE(nullptr, c.get());
        each_setting(a.name, a.aes, a.ghash, [&] {
            for (size_t len : {size_t{0}, size_t{15}, size_t{16 * 20 + 7}}) {
                bytes key = random_bytes(rng, a.key), pt = random_bytes(rng, len);
                const bytes iv = random_bytes(rng, a.iv), aad = random_bytes(rng, 21), plain = pt;
                bytes ctext, tag(16), back;
                secret(key);
                secret(pt);
                ASSERT_TRUE(aead(c.get(), a, true, key, iv, aad, pt, &ctext, &tag)) << len;
                reveal(ctext);
                reveal(tag);
                for (bool good : {true, false}) {
                    bytes t = tag;
                    if (!good) t[len % 16] ^= 0x40;
                    secret(t);
                    // The verdict alone is public: the test reads it as is.
                    const bool opened = aead(c.get(), a, false, key, iv, aad, ctext, &back, &t);
                    ERR_clear_queue();
                    EXPECT_EQ(good, opened) << len;
                    reveal(back);
                    if (good) {
                        EXPECT_EQ(plain, back) << len;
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

TEST_F(CtSymmetric, ChaCha20) {
    Cipher c = fetch("ChaCha20");
    ASSERT_NE(nullptr, c.get());
    each_setting("chacha20", false, false, [&] {
        for (size_t len : {size_t{63}, size_t{64 * 9 + 1}}) {
            bytes key = random_bytes(rng, 32), data = random_bytes(rng, len);
            const bytes iv = random_bytes(rng, 16), plain = data;
            secret(key);
            secret(data);
            const bytes enc = crypt(c.get(), true, key, iv, data);
            EXPECT_EQ(plain, crypt(c.get(), false, key, iv, enc)) << len;
        }
    });
}

// A TLS 1.2 CBC record: the explicit IV, the data, the MAC and the padding
// (pad + 1 bytes of value pad; bad: one of them wrong).
bytes tls_record(std::mt19937 &rng, size_t data, size_t mac, size_t pad, bool bad) {
    bytes r = random_bytes(rng, 16 + data + mac);
    r.insert(r.end(), pad + 1, static_cast<unsigned char>(pad));
    if (bad) r[r.size() - 1 - pad] ^= 1;
    return r;
}

TEST_F(CtSymmetric, TlsCbcPadding) {
    struct Case {
        size_t data, mac, pad;
        bool bad;
    };
    const Case kCases[] = {
        {0, 20, 11, false}, {13, 20, 14, false}, {100, 32, 251, false}, {40, 48, 7, false},
        {13, 20, 14, true}, {3, 20, 200, true},  // the padding claims more than the record
    };
    // The padding removal itself, record and lengths as the provider passes
    // them (the explicit IV skipped).
    for (const Case &k : kCases) {
        SCOPED_TRACE(testing::Message() << "data " << k.data << " mac " << k.mac << " pad " << k.pad << " bad "
                                        << k.bad);
        bytes rec = tls_record(rng, k.data, k.mac, k.pad, k.bad);
        if (k.pad == 200) rec.erase(rec.begin() + 16, rec.begin() + 100);
        const bytes want_mac(rec.begin() + 16 + static_cast<long>(k.data), rec.begin() + 16 + static_cast<long>(k.data + k.mac));
        size_t len = rec.size() - 16;
        unsigned char *mac = nullptr;
        int alloced = 0;
        secret(rec);
        const int ok = vnr_tls1_cbc_strip_padding_and_mac(&len, len, rec.data() + 16, &mac, &alloced, 16, k.mac, 0, nullptr);
        ct::declassify(&len, sizeof len);
        ASSERT_EQ(1, ok);
        ASSERT_EQ(1, alloced);
        bytes got(mac, mac + k.mac);
        reveal(got);
        VNR_free(mac);
        if (k.bad) {
            EXPECT_NE(want_mac, got);
            EXPECT_EQ(rec.size() - 16 - k.mac, len);
        } else {
            EXPECT_EQ(want_mac, got);
            EXPECT_EQ(k.data, len);
        }
    }
    // The provider's TLS path: the record decrypted under a secret key.
    each_setting("tls cbc", true, false, [&] {
        Cipher c = fetch("AES-128-CBC");
        ASSERT_NE(nullptr, c.get());
        for (const Case &k : kCases) {
            if (k.pad == 200) continue;
            SCOPED_TRACE(testing::Message() << "provider: data " << k.data << " mac " << k.mac << " bad " << k.bad);
            const bytes rec = tls_record(rng, k.data, k.mac, k.pad, k.bad);
            const bytes want_mac(rec.begin() + 16 + static_cast<long>(k.data),
                                 rec.begin() + 16 + static_cast<long>(k.data + k.mac));
            bytes key = random_bytes(rng, 16);
            const bytes iv = random_bytes(rng, 16);
            const bytes wire = crypt(c.get(), true, key, iv, rec);
            secret(key);
            Ctx ctx(EVP_CIPHER_CTX_new());
            ASSERT_EQ(1, EVP_DecryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), iv.data()));
            unsigned int version = 0x0303;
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
    });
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

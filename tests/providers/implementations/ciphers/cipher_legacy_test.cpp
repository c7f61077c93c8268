// The DES family, the legacy block ciphers, RC4, RC4-HMAC-MD5 and the NULL
// cipher through their dispatch tables: each member against its core, the
// members' own parameters and edges, the refused key lengths, the key wrap
// and the TLS record forms; and every row fetched through the front end.

#include "cipher_test_util.h"

#include "implementations/ciphers/ciphercommon.h"

#include "dravik/blowfish.h"
#include "dravik/cast.h"
#include "dravik/des.h"
#include "dravik/evp.h"
#include "dravik/idea.h"
#include "dravik/md5.h"
#include "dravik/provider.h"
#include "dravik/rc2.h"
#include "dravik/rc4.h"
#include "dravik/rc5.h"
#include "dravik/seed.h"
#include "dravik/x509_algor.h"
#include "internal/sha.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

using namespace vnrtest::ciphers;

struct LegacyCipher : vnrtest::QueueCheckedTest {
    std::mt19937 rng{77};
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
};

// A member with the core's CBC (or ECB) result for comparison.
struct Member {
    const char *name;
    const VNR_DISPATCH *table;
    unsigned int mode;
    size_t keylen, ivlen, blocksize;
    std::function<bytes(const bytes &key, const bytes &iv, const bytes &msg)> core;  // encryption, or empty
};

bytes bf_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    BF_KEY ks;
    BF_set_key(&ks, static_cast<int>(k.size()), k.data());
    bytes iv = iv0, out(m.size());
    BF_cbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &ks, iv.data(), 1);
    return out;
}
bytes cast_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    CAST_KEY ks;
    CAST_set_key(&ks, static_cast<int>(k.size()), k.data());
    bytes iv = iv0, out(m.size());
    CAST_cbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &ks, iv.data(), 1);
    return out;
}
bytes idea_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    IDEA_KEY ks;
    IDEA_set_encrypt_key(k.data(), &ks);
    bytes iv = iv0, out(m.size());
    IDEA_cbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &ks, iv.data(), 1);
    return out;
}
bytes seed_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    SEED_KEY ks;
    SEED_set_key(k.data(), &ks);
    bytes iv = iv0, out(m.size());
    SEED_cbc_encrypt(m.data(), out.data(), m.size(), &ks, iv.data(), 1);
    return out;
}
bytes rc2_cbc(const bytes &k, const bytes &iv0, const bytes &m, int bits) {
    RC2_KEY ks;
    RC2_set_key(&ks, static_cast<int>(k.size()), k.data(), bits);
    bytes iv = iv0, out(m.size());
    RC2_cbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &ks, iv.data(), 1);
    return out;
}
bytes rc5_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    RC5_KEY ks;
    RC5_set_key(&ks, static_cast<int>(k.size()), k.data(), 12);
    bytes iv = iv0, out(m.size());
    RC5_32_cbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &ks, iv.data(), 1);
    return out;
}
bytes des3_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    DES_KEY a, b, c;
    DES_set_key_unchecked(k.data(), &a);
    DES_set_key_unchecked(k.data() + 8, &b);
    DES_set_key_unchecked(k.data() + (k.size() == 24 ? 16 : 0), &c);
    bytes iv = iv0, out(m.size());
    DES_ede3_cbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &a, &b, &c, iv.data(), 1);
    return out;
}
bytes des_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    DES_KEY a;
    DES_set_key_unchecked(k.data(), &a);
    bytes iv = iv0, out(m.size());
    DES_ncbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &a, iv.data(), 1);
    return out;
}
bytes desx_cbc(const bytes &k, const bytes &iv0, const bytes &m) {
    DES_KEY a;
    DES_set_key_unchecked(k.data(), &a);
    bytes iv = iv0, out(m.size());
    DES_xcbc_encrypt(m.data(), out.data(), static_cast<long>(m.size()), &a, iv.data(), k.data() + 8, k.data() + 16, 1);
    return out;
}

const Member kMembers[] = {
    {"BF-ECB", vnr_blowfish_ecb_functions, 1, 16, 0, 8, {}},
    {"BF-CBC", vnr_blowfish_cbc_functions, 2, 16, 8, 8, bf_cbc},
    {"BF-OFB", vnr_blowfish_ofb64_functions, 4, 16, 8, 1, {}},
    {"BF-CFB", vnr_blowfish_cfb64_functions, 3, 16, 8, 1, {}},
    {"CAST5-ECB", vnr_cast5128_ecb_functions, 1, 16, 0, 8, {}},
    {"CAST5-CBC", vnr_cast5128_cbc_functions, 2, 16, 8, 8, cast_cbc},
    {"CAST5-OFB", vnr_cast5128_ofb64_functions, 4, 16, 8, 1, {}},
    {"CAST5-CFB", vnr_cast5128_cfb64_functions, 3, 16, 8, 1, {}},
    {"IDEA-ECB", vnr_idea128_ecb_functions, 1, 16, 0, 8, {}},
    {"IDEA-CBC", vnr_idea128_cbc_functions, 2, 16, 8, 8, idea_cbc},
    {"IDEA-OFB", vnr_idea128_ofb64_functions, 4, 16, 8, 1, {}},
    {"IDEA-CFB", vnr_idea128_cfb64_functions, 3, 16, 8, 1, {}},
    {"SEED-ECB", vnr_seed128_ecb_functions, 1, 16, 0, 16, {}},
    {"SEED-CBC", vnr_seed128_cbc_functions, 2, 16, 16, 16, seed_cbc},
    {"SEED-OFB", vnr_seed128_ofb128_functions, 4, 16, 16, 1, {}},
    {"SEED-CFB", vnr_seed128_cfb128_functions, 3, 16, 16, 1, {}},
    {"RC2-ECB", vnr_rc2128_ecb_functions, 1, 16, 0, 8, {}},
    {"RC2-CBC", vnr_rc2128_cbc_functions, 2, 16, 8, 8,
     [](const bytes &k, const bytes &iv, const bytes &m) { return rc2_cbc(k, iv, m, 128); }},
    {"RC2-40-CBC", vnr_rc240_cbc_functions, 2, 5, 8, 8,
     [](const bytes &k, const bytes &iv, const bytes &m) { return rc2_cbc(k, iv, m, 40); }},
    {"RC2-64-CBC", vnr_rc264_cbc_functions, 2, 8, 8, 8,
     [](const bytes &k, const bytes &iv, const bytes &m) { return rc2_cbc(k, iv, m, 64); }},
    {"RC2-OFB", vnr_rc2128_ofb128_functions, 4, 16, 8, 1, {}},
    {"RC2-CFB", vnr_rc2128_cfb128_functions, 3, 16, 8, 1, {}},
    {"RC5-ECB", vnr_rc5128_ecb_functions, 1, 16, 0, 8, {}},
    {"RC5-CBC", vnr_rc5128_cbc_functions, 2, 16, 8, 8, rc5_cbc},
    {"RC5-OFB", vnr_rc5128_ofb64_functions, 4, 16, 8, 1, {}},
    {"RC5-CFB", vnr_rc5128_cfb64_functions, 3, 16, 8, 1, {}},
    {"DES-EDE3-ECB", vnr_tdes_ede3_ecb_functions, 1, 24, 0, 8, {}},
    {"DES-EDE3-CBC", vnr_tdes_ede3_cbc_functions, 2, 24, 8, 8, des3_cbc},
    {"DES-EDE3-OFB", vnr_tdes_ede3_ofb_functions, 4, 24, 8, 1, {}},
    {"DES-EDE3-CFB", vnr_tdes_ede3_cfb_functions, 3, 24, 8, 1, {}},
    {"DES-EDE3-CFB8", vnr_tdes_ede3_cfb8_functions, 3, 24, 8, 1, {}},
    {"DES-EDE3-CFB1", vnr_tdes_ede3_cfb1_functions, 3, 24, 8, 1, {}},
    {"DES-EDE-ECB", vnr_tdes_ede2_ecb_functions, 1, 16, 0, 8, {}},
    {"DES-EDE-CBC", vnr_tdes_ede2_cbc_functions, 2, 16, 8, 8, des3_cbc},
    {"DES-EDE-OFB", vnr_tdes_ede2_ofb_functions, 4, 16, 8, 1, {}},
    {"DES-EDE-CFB", vnr_tdes_ede2_cfb_functions, 3, 16, 8, 1, {}},
    {"DESX-CBC", vnr_tdes_desx_cbc_functions, 2, 24, 8, 8, desx_cbc},
    {"DES-ECB", vnr_des_ecb_functions, 1, 8, 0, 8, {}},
    {"DES-CBC", vnr_des_cbc_functions, 2, 8, 8, 8, des_cbc},
    {"DES-OFB", vnr_des_ofb64_functions, 4, 8, 8, 1, {}},
    {"DES-CFB", vnr_des_cfb64_functions, 3, 8, 8, 1, {}},
    {"DES-CFB1", vnr_des_cfb1_functions, 3, 8, 8, 1, {}},
    {"DES-CFB8", vnr_des_cfb8_functions, 3, 8, 8, 1, {}},
    {"RC4", vnr_rc4128_functions, 0, 16, 0, 1, {}},
    {"RC4-40", vnr_rc440_functions, 0, 5, 0, 1, {}},
};

size_t get_size(const CipherFns &f, const char *name) {
    size_t v = 0;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t(name, &v), VNR_PARAM_make_end()};
    EXPECT_TRUE(f.get_params(p)) << name;
    return v;
}

// Every member: its constants, a round trip over lengths that end inside a
// block (with padding for ECB and CBC), a duplicated context continuing
// the stream, and the core's own result for the CBC members.
TEST_F(LegacyCipher, EveryMemberRoundTripsAndMatchesItsCore) {
    for (const Member &m : kMembers) {
        SCOPED_TRACE(m.name);
        const CipherFns f = load(m.table);
        unsigned int mode = 0;
        VNR_PARAM mp[] = {VNR_PARAM_make_uint("mode", &mode), VNR_PARAM_make_end()};
        ASSERT_TRUE(f.get_params(mp));
        EXPECT_EQ(m.mode, mode);
        EXPECT_EQ(m.keylen, get_size(f, "keylen"));
        EXPECT_EQ(m.ivlen, get_size(f, "ivlen"));
        EXPECT_EQ(m.blocksize, get_size(f, "blocksize"));
        const bytes key = random(m.keylen), iv = random(m.ivlen);
        for (size_t len : {0u, 1u, 15u, 16u, 37u}) {
            const bytes msg = random(len);
            bytes ct, pt;
            Ctx e(m.table), d(m.table);
            ASSERT_TRUE(e.init(true, key, iv));
            ASSERT_TRUE(e.run(msg, ct)) << len;
            ASSERT_TRUE(d.init(false, key, iv));
            ASSERT_TRUE(d.run(ct, pt)) << len;
            EXPECT_EQ(msg, pt) << len;
            if (m.core && len % m.blocksize == 0 && len > 0) {
                Ctx c(m.table);
                ASSERT_TRUE(c.init(true, key, iv));
                ASSERT_TRUE(c.set_uint("padding", 0));
                bytes raw;
                ASSERT_TRUE(c.run(msg, raw));
                EXPECT_EQ(m.core(key, iv, msg), raw) << len;
            }
        }
        if (m.blocksize == 1) {  // a duplicate continues the stream
            const bytes msg = random(30);
            Ctx e(m.table);
            ASSERT_TRUE(e.init(true, key, iv));
            bytes whole;
            {
                Ctx w(m.table);
                ASSERT_TRUE(w.init(true, key, iv));
                ASSERT_TRUE(w.run(msg, whole));
            }
            bytes out(30);
            size_t n = 0;
            ASSERT_TRUE(f.update(e.get(), out.data(), &n, 30, msg.data(), 11));
            Ctx dup(f, f.dupctx(e.get()));
            ASSERT_NE(nullptr, dup.get());
            ASSERT_TRUE(f.update(dup.get(), out.data() + 11, &n, 19, msg.data() + 11, 19));
            EXPECT_EQ(whole, out);
        }
    }
}

// A CFB or OFB step that meets a position outside the block (one the
// parameter would refuse) fails the update and writes nothing, neither
// the output nor past the IV into the key schedule.
TEST_F(LegacyCipher, StepsRefuseAPositionOutsideTheBlock) {
    for (const Member &m : kMembers) {
        const std::string name = m.name;
        if ((m.mode != 3 && m.mode != 4) || name.find("CFB1") != std::string::npos ||
            name.find("CFB8") != std::string::npos)
            continue;
        SCOPED_TRACE(m.name);
        const bytes key = random(m.keylen), iv = random(m.ivlen), in = random(16);
        bytes want;
        {
            Ctx fresh(m.table);
            ASSERT_TRUE(fresh.init(true, key, iv));
            ASSERT_TRUE(fresh.run(in, want));
        }
        Ctx c(m.table);
        ASSERT_TRUE(c.init(true, key, iv));
        static_cast<PROV_CIPHER_CTX *>(c.get())->num = static_cast<unsigned int>(m.ivlen);
        bytes out(48, 0xEE);
        size_t n = 0;
        EXPECT_FALSE(c.f().update(c.get(), out.data(), &n, out.size(), in.data(), in.size()));
        ERR_clear_queue();
        EXPECT_EQ(bytes(48, 0xEE), out);
        // The key schedule behind the IV is intact: a new message on the
        // same context encrypts as a fresh one does.
        ASSERT_TRUE(c.init(true, {}, iv));
        bytes again;
        ASSERT_TRUE(c.run(in, again));
        EXPECT_EQ(want, again);
    }
}

// Key lengths below 1 for Blowfish, RC2 and RC4 (whose schedules would
// read before the key or divide by zero) are refused.
TEST_F(LegacyCipher, EmptyKeysAreRefused) {
    for (const VNR_DISPATCH *t : {vnr_blowfish_cbc_functions, vnr_rc2128_cbc_functions, vnr_rc4128_functions,
                                  vnr_rc4_hmac_md5_functions}) {
        Ctx c(t);
        const unsigned char k = 0;
        EXPECT_EQ(0, c.f().einit(c.get(), &k, 0, nullptr, 0, nullptr));
        EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    }
    Ctx ok(vnr_blowfish_cbc_functions);
    const bytes k1(1, 0x42), iv(8, 0);
    EXPECT_TRUE(ok.init(true, k1, iv));
}

TEST_F(LegacyCipher, Rc2AndRc5Parameters) {
    Ctx rc2(vnr_rc240_cbc_functions);
    size_t bits = 0;
    VNR_PARAM kb[] = {VNR_PARAM_make_size_t("keybits", &bits), VNR_PARAM_make_end()};
    ASSERT_TRUE(rc2.f().get_ctx_params(rc2.get(), kb));
    EXPECT_EQ(40u, bits);
    // "keybits" given with the key takes effect at the next key set-up.
    const bytes key = random(16), iv = random(8), msg = random(16);
    size_t eb = 64;
    VNR_PARAM set[] = {VNR_PARAM_make_size_t("keybits", &eb), VNR_PARAM_make_end()};
    Ctx c(vnr_rc2128_cbc_functions);
    ASSERT_TRUE(c.init(true, {}, {}, set));
    ASSERT_TRUE(c.init(true, key, iv));
    ASSERT_TRUE(c.set_uint("padding", 0));
    bytes ct;
    ASSERT_TRUE(c.run(msg, ct));
    EXPECT_EQ(rc2_cbc(key, iv, msg, 64), ct);

    Ctx rc5(vnr_rc5128_cbc_functions);
    EXPECT_EQ(12u, rc5.get_uint("rounds"));
    EXPECT_FALSE(rc5.set_uint("rounds", 10));
    EXPECT_EQ(PROV_R_UNSUPPORTED_NUMBER_OF_ROUNDS, take_prov_reason());
    EXPECT_TRUE(rc5.set_uint("rounds", 16));
    EXPECT_EQ(16u, rc5.get_uint("rounds"));
}

TEST_F(LegacyCipher, IdeaDirectionsAndLongCbcRuns) {
    const bytes key = random(16), iv = random(8), msg = random(24);
    // OFB decryption runs the cipher forwards.
    bytes ct, pt;
    Ctx e(vnr_idea128_ofb64_functions), d(vnr_idea128_ofb64_functions);
    ASSERT_TRUE(e.init(true, key, iv));
    ASSERT_TRUE(e.run(msg, ct));
    ASSERT_TRUE(d.init(false, key, iv));
    ASSERT_TRUE(d.run(ct, pt));
    EXPECT_EQ(msg, pt);
    // An ECB update of 12 bytes processes one block and keeps four.
    Ctx ecb(vnr_blowfish_ecb_functions);
    ASSERT_TRUE(ecb.init(true, key, {}));
    bytes out(16, 0xEE);
    size_t n = 0;
    ASSERT_TRUE(ecb.f().update(ecb.get(), out.data(), &n, out.size(), msg.data(), 12));
    EXPECT_EQ(8u, n);
    EXPECT_EQ(0xEE, out[8]);
}

TEST_F(LegacyCipher, TripleDesKeysAndCfb1) {
    Ctx c(vnr_tdes_ede3_ecb_functions);
    EXPECT_FALSE(c.init(true, random(16), {}));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    // Two-key triple DES is three-key triple DES with the first key again.
    const bytes k2 = random(16), iv = random(8), msg = random(32);
    bytes k3 = k2;
    k3.insert(k3.end(), k2.begin(), k2.begin() + 8);
    bytes a, b;
    Ctx two(vnr_tdes_ede2_cbc_functions), three(vnr_tdes_ede3_cbc_functions);
    ASSERT_TRUE(two.init(true, k2, iv));
    ASSERT_TRUE(three.init(true, k3, iv));
    ASSERT_TRUE(two.run(msg, a));
    ASSERT_TRUE(three.run(msg, b));
    EXPECT_EQ(a, b);
    // CFB-1 with "use-bits" processes the given number of bits.
    Ctx bits(vnr_tdes_ede3_cfb1_functions);
    ASSERT_TRUE(bits.init(true, k3, iv));
    ASSERT_TRUE(bits.set_uint("use-bits", 1));
    // The one-shot call checks the output size against the length as given
    // (here a bit count), so the buffer is 3 bytes though one is touched.
    bytes out(3, 0);
    size_t n = 0;
    const unsigned char in = 0xFF;
    ASSERT_TRUE(bits.f().cipher(bits.get(), out.data(), &n, out.size(), &in, 3));
    EXPECT_EQ(0, out[0] & 0x1F);  // only the first three bits were written
    EXPECT_EQ(bytes(2, 0), bytes(out.begin() + 1, out.end()));
    // Re-initialising CBC without an IV restarts from the IV given earlier.
    bytes c1, c2;
    ASSERT_TRUE(three.init(true, {}, {}));
    ASSERT_TRUE(three.run(msg, c1));
    EXPECT_EQ(b, c1);
}

TEST_F(LegacyCipher, RandomKeyChecksTheBuffer) {
    Ctx c(vnr_tdes_ede3_cbc_functions);
    unsigned char small[16];
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("randkey", small, sizeof small), VNR_PARAM_make_end()};
    EXPECT_FALSE(c.f().get_ctx_params(c.get(), p));
    EXPECT_EQ(PROV_R_FAILED_TO_SET_PARAMETER, take_prov_reason());
    for (auto [table, len] : {std::pair<const VNR_DISPATCH *, unsigned>{vnr_tdes_ede3_cbc_functions, 24u},
                              {vnr_tdes_ede2_cbc_functions, 16u}, {vnr_des_cbc_functions, 8u}}) {
        Ctx k(table);
        unsigned char key[24];
        VNR_PARAM q[] = {VNR_PARAM_make_octet_string("randkey", key, len), VNR_PARAM_make_end()};
        if (!k.f().get_ctx_params(k.get(), q)) {
            EXPECT_EQ(PROV_R_FAILED_TO_GENERATE_KEY, take_prov_reason());  // no generator in this build
            continue;
        }
        for (size_t o = 0; o < len; o += 8) EXPECT_EQ(1, DES_check_key_parity(key + o));
    }
}

// RFC 3217 wrapping done by hand with the cores, for the unwrap.
bytes wrap_by_hand(const bytes &kek, const bytes &cek, const bytes &r) {
    DES_KEY a, b, c;
    DES_set_key_unchecked(kek.data(), &a);
    DES_set_key_unchecked(kek.data() + 8, &b);
    DES_set_key_unchecked(kek.data() + 16, &c);
    unsigned char sha[20];
    vnr_sha1(cek.data(), cek.size(), sha);
    bytes t = cek;
    t.insert(t.end(), sha, sha + 8);
    bytes iv = r, tmp(t.size());
    DES_ede3_cbc_encrypt(t.data(), tmp.data(), static_cast<long>(t.size()), &a, &b, &c, iv.data(), 1);
    bytes w = r;
    w.insert(w.end(), tmp.begin(), tmp.end());
    std::reverse(w.begin(), w.end());
    bytes out(w.size());
    iv = hex("4ADDA22C79E82105");
    DES_ede3_cbc_encrypt(w.data(), out.data(), static_cast<long>(w.size()), &a, &b, &c, iv.data(), 1);
    return out;
}

TEST_F(LegacyCipher, TripleDesKeyWrap) {
    const CipherFns f = load(vnr_tdes_wrap_cbc_functions);
    const bytes kek = random(24), cek = random(24);
    const bytes wrapped = wrap_by_hand(kek, cek, random(8));
    ASSERT_EQ(40u, wrapped.size());
    for (bool in_place : {false, true}) {
        Ctx d(vnr_tdes_wrap_cbc_functions);
        ASSERT_TRUE(d.init(false, kek, {}));
        bytes buf = wrapped, out(40);
        size_t n = 0;
        unsigned char *dst = in_place ? buf.data() : out.data();
        ASSERT_TRUE(f.cipher(d.get(), dst, &n, 40, buf.data(), 40));
        EXPECT_EQ(24u, n);
        EXPECT_EQ(cek, bytes(dst, dst + 24));
    }
    for (size_t at : {0u, 17u, 39u}) {  // a changed byte fails and leaves nothing
        Ctx d(vnr_tdes_wrap_cbc_functions);
        ASSERT_TRUE(d.init(false, kek, {}));
        bytes bad = wrapped, out(40, 0x55);
        bad[at] ^= 0x01;
        size_t n = 0;
        EXPECT_FALSE(f.cipher(d.get(), out.data(), &n, 40, bad.data(), 40));
        EXPECT_EQ(bytes(24, 0), bytes(out.begin(), out.begin() + 24));
    }
    Ctx d(vnr_tdes_wrap_cbc_functions);
    ASSERT_TRUE(d.init(false, kek, {}));
    bytes out(40);
    size_t n = 0;
    EXPECT_FALSE(f.update(d.get(), out.data(), &n, 40, wrapped.data(), 16));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    EXPECT_FALSE(f.update(d.get(), out.data(), &n, 40, wrapped.data(), 36));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    // Wrapping then unwrapping, where the build has a generator.
    Ctx e(vnr_tdes_wrap_cbc_functions);
    ASSERT_TRUE(e.init(true, kek, {}));
    bytes w(40);
    if (f.cipher(e.get(), w.data(), &n, 40, cek.data(), 24)) {
        EXPECT_EQ(40u, n);
        Ctx u(vnr_tdes_wrap_cbc_functions);
        ASSERT_TRUE(u.init(false, kek, {}));
        ASSERT_TRUE(f.cipher(u.get(), out.data(), &n, 40, w.data(), 40));
        EXPECT_EQ(cek, bytes(out.begin(), out.begin() + 24));
    }
    ERR_clear_queue();
    // A wrap into a buffer that cannot hold the whole result is refused.
    Ctx s(vnr_tdes_wrap_cbc_functions);
    ASSERT_TRUE(s.init(true, kek, {}));
    EXPECT_FALSE(f.cipher(s.get(), w.data(), &n, 32, cek.data(), 24));
    EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, take_prov_reason());
}

TEST_F(LegacyCipher, NullCipherDirectionsAndTlsMac) {
    const CipherFns f = load(vnr_null_functions);
    Ctx c(vnr_null_functions);
    const bytes rec = random(20);
    bytes out(20, 0);
    size_t n = 99;
    ASSERT_TRUE(f.cipher(c.get(), out.data(), &n, 20, rec.data(), 0));
    EXPECT_EQ(0u, n);
    size_t mac = 20;
    VNR_PARAM sp[] = {VNR_PARAM_make_size_t("tls-mac-size", &mac), VNR_PARAM_make_end()};
    ASSERT_TRUE(f.set_ctx_params(c.get(), sp));
    // Encrypting, then a decryption initialisation: the context decrypts.
    ASSERT_TRUE(c.init(true, {}, {}));
    ASSERT_TRUE(f.cipher(c.get(), out.data(), &n, 20, rec.data(), 20));
    EXPECT_EQ(20u, n);
    ASSERT_TRUE(c.init(false, {}, {}));
    ASSERT_TRUE(f.cipher(c.get(), out.data(), &n, 20, rec.data(), 20));
    EXPECT_EQ(0u, n);
    void *ptr = nullptr;
    VNR_PARAM gp[] = {VNR_PARAM_make_octet_ptr("tls-mac", &ptr, 0), VNR_PARAM_make_end()};
    ASSERT_TRUE(f.get_ctx_params(c.get(), gp));
    EXPECT_EQ(rec.data(), ptr);
    EXPECT_EQ(20u, gp[0].return_size);
    EXPECT_FALSE(f.cipher(c.get(), out.data(), &n, 20, rec.data(), 19));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH), ERR_take_oldest_code());
    // A duplicate keeps the direction and the MAC size.
    Ctx dup(f, f.dupctx(c.get()));
    ASSERT_TRUE(f.cipher(dup.get(), out.data(), &n, 20, rec.data(), 20));
    EXPECT_EQ(0u, n);
    // In place and a too small output.
    Ctx e(vnr_null_functions);
    ASSERT_TRUE(e.init(true, {}, {}));
    bytes buf = rec;
    ASSERT_TRUE(f.cipher(e.get(), buf.data(), &n, 20, buf.data(), 20));
    EXPECT_EQ(rec, buf);
    EXPECT_FALSE(f.cipher(e.get(), out.data(), &n, 10, rec.data(), 20));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL), ERR_take_oldest_code());
}

// RC4-HMAC-MD5 in TLS mode: one call MACs and encrypts, the other decrypts
// and verifies; a wrong MAC fails and leaves no plaintext.
TEST_F(LegacyCipher, Rc4HmacMd5Records) {
    const CipherFns f = load(vnr_rc4_hmac_md5_functions);
    const bytes key = random(16), mackey = random(20), payload = random(33);
    auto header = [&](size_t len) {
        bytes h = hex("000000000000000117030300");
        h.push_back(0);
        h[11] = static_cast<uint8_t>(len >> 8);
        h[12] = static_cast<uint8_t>(len);
        return h;
    };
    // "tlsaad" is read before "mackey" in one array, so the MAC key goes
    // first in a call of its own, as a record layer sets it at key set-up.
    // A decrypting "tlsaad" rewrites the length field in the caller's header.
    auto set_tls_in = [&](Ctx &c, bytes &h) {
        VNR_PARAM k[] = {VNR_PARAM_make_octet_string("mackey", const_cast<uint8_t *>(mackey.data()), mackey.size()),
                         VNR_PARAM_make_end()};
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tlsaad", h.data(), h.size()), VNR_PARAM_make_end()};
        return f.set_ctx_params(c.get(), k) != 0 && f.set_ctx_params(c.get(), p) != 0;
    };
    auto set_tls = [&](Ctx &c, bytes &&h) { return set_tls_in(c, h); };
    Ctx e(vnr_rc4_hmac_md5_functions);
    ASSERT_TRUE(e.init(true, key, {}));
    ASSERT_TRUE(set_tls(e, header(payload.size())));
    bytes rec(payload.size() + 16);
    std::memcpy(rec.data(), payload.data(), payload.size());
    size_t n = 0;
    ASSERT_TRUE(f.cipher(e.get(), rec.data(), &n, rec.size(), rec.data(), rec.size()));
    // The record is RC4 over payload and HMAC-MD5(mackey, header || payload).
    {
        bytes plain = rec;
        RC4_KEY k;
        RC4_set_key(&k, 16, key.data());
        RC4_crypt(&k, plain.size(), plain.data(), plain.data());
        EXPECT_EQ(payload, bytes(plain.begin(), plain.begin() + 33));
        unsigned char ipad[64] = {0}, opad[64] = {0}, inner[16], outer[16];
        std::memcpy(ipad, mackey.data(), 20);
        std::memcpy(opad, mackey.data(), 20);
        for (int i = 0; i < 64; ++i) {
            ipad[i] ^= 0x36;
            opad[i] ^= 0x5C;
        }
        const bytes h = header(33);
        MD5_CTX m;
        MD5_Init(&m);
        MD5_Update(&m, ipad, 64);
        MD5_Update(&m, h.data(), 13);
        MD5_Update(&m, payload.data(), 33);
        MD5_Final(inner, &m);
        MD5_Init(&m);
        MD5_Update(&m, opad, 64);
        MD5_Update(&m, inner, 16);
        MD5_Final(outer, &m);
        EXPECT_EQ(bytes(outer, outer + 16), bytes(plain.begin() + 33, plain.end()));
    }
    for (bool tamper : {false, true}) {
        Ctx d(vnr_rc4_hmac_md5_functions);
        ASSERT_TRUE(d.init(false, key, {}));
        bytes h = header(rec.size());
        ASSERT_TRUE(set_tls_in(d, h));
        EXPECT_EQ(33, h[12]);  // the header now announces the payload
        bytes in = rec, out(rec.size(), 0xAA);
        if (tamper) in[40] ^= 1;
        const int ok = f.cipher(d.get(), out.data(), &n, out.size(), in.data(), in.size());
        EXPECT_EQ(!tamper, ok != 0);
        if (!tamper)
            EXPECT_EQ(payload, bytes(out.begin(), out.begin() + 33));
        else
            EXPECT_EQ(bytes(out.size(), 0), out);
        ERR_clear_queue();
    }
    // A decrypting header whose length cannot hold the MAC is refused; the
    // key length is fixed.
    Ctx d(vnr_rc4_hmac_md5_functions);
    ASSERT_TRUE(d.init(false, key, {}));
    EXPECT_FALSE(set_tls(d, header(15)));
    EXPECT_EQ(PROV_R_INVALID_DATA, take_prov_reason());
    EXPECT_TRUE(set_tls(d, header(16)));
    size_t kl = 5;
    VNR_PARAM klp[] = {VNR_PARAM_make_size_t("keylen", &kl), VNR_PARAM_make_end()};
    EXPECT_FALSE(f.set_ctx_params(d.get(), klp));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    kl = 16;
    EXPECT_TRUE(f.set_ctx_params(d.get(), klp));
}

// Every row, by every name, fetches through the front end from its
// provider.
TEST_F(LegacyCipher, RowsFetchByName) {
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default"), *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(nullptr, deflt);
    ASSERT_NE(nullptr, legacy);
    const char *legacy_names[] = {"BF", "BF-CFB", "CAST", "CAST5-OFB", "IDEA-OFB64", "SEED-CFB128", "RC2-40",
                                  "RC2-64-CBC", "RC5", "RC4", "RC4-40", "RC4-HMAC-MD5", "DESX", "DES",
                                  "DES-CFB1", "1.3.14.3.2.9"};
    for (const char *name : legacy_names) {
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, "provider=legacy");
        EXPECT_NE(nullptr, c) << name;
        EVP_CIPHER_free(c);
    }
    for (const char *name : {"DES3", "DES-EDE3", "DES-EDE3-CFB1", "DES3-WRAP", "DES-EDE", "1.3.14.3.2.17", "NULL"}) {
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, "provider=default");
        EXPECT_NE(nullptr, c) << name;
        EVP_CIPHER_free(c);
    }
    // One legacy cipher end to end through the front end.
    EVP_CIPHER *bf = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    ASSERT_NE(nullptr, bf);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const bytes key = random(16), iv = random(8), msg = random(32);
    ASSERT_TRUE(EVP_EncryptInit_ex2(ctx, bf, key.data(), iv.data(), nullptr));
    bytes out(48);
    int n = 0, m = 0;
    ASSERT_TRUE(EVP_EncryptUpdate(ctx, out.data(), &n, msg.data(), 32));
    ASSERT_TRUE(EVP_EncryptFinal_ex(ctx, out.data() + n, &m));
    EXPECT_EQ(40, n + m);
    EXPECT_EQ(bf_cbc(key, iv, msg), bytes(out.begin(), out.begin() + 32));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(bf);
    VNR_PROVIDER_unload(legacy);
    VNR_PROVIDER_unload(deflt);
}

// The algorithm-identifier parameter of an RC2-CBC context through the
// front end: the RC2-CBC-Parameter of RFC 8018 B.2.3 (version 58 for a
// 128-bit key, then the IV), set into another context and read back the
// same; a context offers no whole identifier, and an identifier without a
// parameter sets nothing.
TEST_F(LegacyCipher, Rc2AlgorithmIdentifierParameters) {
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default"), *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(nullptr, deflt);
    ASSERT_NE(nullptr, legacy);
    EVP_CIPHER *rc2 = EVP_CIPHER_fetch(nullptr, "RC2-CBC", "provider=legacy");
    ASSERT_NE(nullptr, rc2);
    const bytes key = random(16), iv = random(8);
    bytes expect = {0x30, 0x0d, 0x02, 0x01, 0x3a, 0x04, 0x08};
    expect.insert(expect.end(), iv.begin(), iv.end());
    auto parameter_der = [](const X509_ALGOR *alg) {
        unsigned char *der = nullptr;
        const int len = alg->parameter ? i2d_ASN1_TYPE(alg->parameter, &der) : -1;
        bytes out = len > 0 ? bytes(der, der + len) : bytes();
        VNR_free(der);
        return out;
    };
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new(), *dec = EVP_CIPHER_CTX_new();
    X509_ALGOR *alg = X509_ALGOR_new(), *back = X509_ALGOR_new(), *empty = X509_ALGOR_new();
    ASSERT_TRUE(enc && dec && alg && back && empty);
    ASSERT_TRUE(EVP_EncryptInit_ex2(enc, rc2, key.data(), iv.data(), nullptr));
    ASSERT_EQ(1, EVP_CIPHER_CTX_get_algor_params(enc, alg));
    EXPECT_EQ(expect, parameter_der(alg));

    ASSERT_TRUE(EVP_DecryptInit_ex2(dec, rc2, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_algor_params(dec, alg));
    ASSERT_EQ(1, EVP_CIPHER_CTX_get_algor_params(dec, back));
    EXPECT_EQ(expect, parameter_der(back));

    X509_ALGOR *whole = nullptr;
    EXPECT_EQ(-2, EVP_CIPHER_CTX_get_algor(enc, &whole));
    EXPECT_EQ(nullptr, whole);
    EXPECT_EQ((static_cast<uint32_t>(ERR_LIB_EVP) << 23) | EVP_R_GETTING_ALGORITHMIDENTIFIER_NOT_SUPPORTED,
              take_error());
    EXPECT_EQ(-1, EVP_CIPHER_CTX_set_algor_params(dec, empty));

    X509_ALGOR_free(empty);
    X509_ALGOR_free(back);
    X509_ALGOR_free(alg);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_free(rc2);
    VNR_PROVIDER_unload(legacy);
    VNR_PROVIDER_unload(deflt);
}

// ECB and CBC decryption run the inverse cipher on a schedule of its own.
// A re-init that changes direction without a key keeps the schedule made
// for the other direction: the update is refused ("no key set") and its
// output left alone, until a key is given or the key's direction is back.
// Every block cipher with an inverse schedule, by both providers.
TEST_F(LegacyCipher, ReinitInTheOtherDirectionWithoutAKeyIsRefused) {
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default"), *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(nullptr, deflt);
    ASSERT_NE(nullptr, legacy);
    for (const char *name : {"ARIA-128-CBC", "ARIA-256-ECB", "CAMELLIA-128-CBC", "CAMELLIA-192-ECB", "SM4-CBC",
                             "SM4-ECB", "IDEA-CBC", "IDEA-ECB"}) {
        SCOPED_TRACE(name);
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, c);
        const bytes key = random(static_cast<size_t>(EVP_CIPHER_get_key_length(c))), iv = random(16), p = random(32);
        const auto crypt = [&](EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *k, int enc,
                               const bytes &in, bytes &out) {
            if (!EVP_CipherInit_ex2(ctx, cipher, k, iv.data(), enc, nullptr)) return false;
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            out.assign(in.size(), 0xEE);
            int n = 0;
            return EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                   n == static_cast<int>(in.size());
        };
        EVP_CIPHER_CTX *fresh = EVP_CIPHER_CTX_new(), *ctx = EVP_CIPHER_CTX_new();
        bytes ct, back;
        ASSERT_TRUE(crypt(fresh, c, key.data(), 1, p, ct));
        for (int first : {1, 0}) {
            SCOPED_TRACE(first ? "keyed to encrypt" : "keyed to decrypt");
            ASSERT_TRUE(crypt(ctx, c, key.data(), first, first ? p : ct, back));
            EXPECT_EQ(first ? ct : p, back);
            EXPECT_FALSE(crypt(ctx, nullptr, nullptr, !first, first ? ct : p, back));
            EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
            EXPECT_EQ(bytes(32, 0xEE), back);
            ASSERT_TRUE(crypt(ctx, nullptr, nullptr, first, first ? p : ct, back));  // the key's direction
            EXPECT_EQ(first ? ct : p, back);
            ASSERT_TRUE(crypt(ctx, nullptr, key.data(), !first, first ? ct : p, back));  // a new key
            EXPECT_EQ(first ? p : ct, back);
        }
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_CTX_free(fresh);
        EVP_CIPHER_free(c);
    }
    VNR_PROVIDER_unload(legacy);
    VNR_PROVIDER_unload(deflt);
}

}  // namespace

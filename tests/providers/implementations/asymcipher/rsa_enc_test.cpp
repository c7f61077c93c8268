// RSA encryption and decryption of the default provider through
// EVP_PKEY_encrypt / EVP_PKEY_decrypt: the Wycheproof OAEP and PKCS#1 v1.5
// files (implicit rejection on and off), Botan's rsaes and rsa_decrypt
// vectors, and the parameter, size and TLS pre-master cases.

#include "rsa_enc_test_util.h"

#include "pkey_op_test_util.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "prov/proverr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace rsaenctest;
namespace vectors = vnrtest::vectors;

// One parameter of a context: a text, an octet string, or an unsigned or
// signed number.
struct Setting {
    enum Kind { kText, kOctets, kUnsigned, kSigned } kind;
    const char *key;
    std::string text;
    Bytes octets;
    long number = 0;
    Setting(const char *k, std::string v) : kind(kText), key(k), text(std::move(v)) {}
    Setting(const char *k, Bytes v) : kind(kOctets), key(k), octets(std::move(v)) {}
    Setting(const char *k, unsigned v) : kind(kUnsigned), key(k), number(v) {}
    Setting(const char *k, int v) : kind(kSigned), key(k), number(v) {}
};

Params params_of(const std::vector<Setting> &settings) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    bool ok = bld != nullptr;
    for (const Setting &s : settings) {
        if (!ok) break;
        switch (s.kind) {
        case Setting::kText: ok = VNR_PARAM_BLD_push_utf8_string(bld, s.key, s.text.c_str(), 0); break;
        case Setting::kOctets: ok = VNR_PARAM_BLD_push_octet_string(bld, s.key, s.octets.data(), s.octets.size()); break;
        case Setting::kUnsigned: ok = VNR_PARAM_BLD_push_uint(bld, s.key, static_cast<unsigned>(s.number)); break;
        case Setting::kSigned: ok = VNR_PARAM_BLD_push_int(bld, s.key, static_cast<int>(s.number)); break;
        }
    }
    Params out(ok ? VNR_PARAM_BLD_to_param(bld) : nullptr);
    VNR_PARAM_BLD_destroy(bld);
    return out;
}

uint32_t prov(int reason) { return pkeyop::code(ERR_LIB_PROV, reason); }

class RsaEncTest : public vnrtest::UnitTest {
protected:
    // A context on pk started for encryption or decryption with settings.
    Ctx start(EVP_PKEY *pk, bool encrypt, const std::vector<Setting> &settings = {}) {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
        if (!ctx) return nullptr;
        Params p = params_of(settings);
        const int r = encrypt ? EVP_PKEY_encrypt_init_ex(ctx.get(), p.get()) : EVP_PKEY_decrypt_init_ex(ctx.get(), p.get());
        return r == 1 ? std::move(ctx) : nullptr;
    }
    // The result of one decryption (or encryption) into a buffer of the
    // size query's answer; out holds what was written.
    static int run(EVP_PKEY_CTX *ctx, bool encrypt, const Bytes &in, Bytes &out) {
        auto op = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
        size_t len = 0;
        if (op(ctx, nullptr, &len, in.data(), in.size()) != 1) return -100;
        out.assign(len, 0xA5);
        const int r = op(ctx, out.data(), &len, in.data(), in.size());
        if (r == 1) out.resize(len);
        return r;
    }
    static int decrypt(EVP_PKEY_CTX *ctx, const Bytes &in, Bytes &out) { return run(ctx, false, in, out); }
    static int encrypt(EVP_PKEY_CTX *ctx, const Bytes &in, Bytes &out) { return run(ctx, true, in, out); }
};

// ---- published vectors -----------------------------------------------------------

// The key of a Wycheproof group (its "privateKey" object), with the further
// primes of a multi-prime key.
Pkey wycheproof_key(const vectors::wycheproof_case &c) {
    const nlohmann::json &k = c.group()["privateKey"];
    std::vector<Bn> keep;
    std::vector<std::pair<const char *, const BIGNUM *>> parts;
    auto add = [&](const char *name, const std::string &hex) {
        keep.push_back(bn_bytes(vectors::from_hex(hex)));
        parts.emplace_back(name, keep.back().get());
    };
    for (const auto &[name, field] : std::vector<std::pair<const char *, const char *>>{
             {"n", "modulus"},
             {"e", "publicExponent"},
             {"d", "privateExponent"},
             {"rsa-factor1", "prime1"},
             {"rsa-factor2", "prime2"},
             {"rsa-exponent1", "exponent1"},
             {"rsa-exponent2", "exponent2"},
             {"rsa-coefficient1", "coefficient"}})
        add(name, k[field].get<std::string>());
    if (k.contains("otherPrimeInfos")) {
        const auto &info = k["otherPrimeInfos"].at(0);
        add("rsa-factor3", info.at(0).get<std::string>());
        add("rsa-exponent3", info.at(1).get<std::string>());
        add("rsa-coefficient2", info.at(2).get<std::string>());
    }
    return key_from(parts);
}

struct OaepFile {
    const char *file, *md, *mgf1;
};

TEST_F(RsaEncTest, WycheproofOaep) {
    const OaepFile files[] = {
        {"wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json", "SHA-256", "SHA-256"},
        {"wycheproof/rsa_oaep_2048_sha1_mgf1sha1_test.json", "SHA-1", "SHA-1"},
        {"wycheproof/rsa_oaep_2048_sha256_mgf1sha1_test.json", "SHA-256", "SHA-1"},
        {"wycheproof/rsa_oaep_3072_sha256_mgf1sha256_test.json", "SHA-256", "SHA-256"},
        {"wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json", "SHA-1", "SHA-1"},
    };
    for (const OaepFile &f : files) {
        SCOPED_TRACE(f.file);
        const auto cases = vectors::read_wycheproof(f.file, {.algorithm = "RSAES-OAEP"});
        ASSERT_FALSE(cases.empty());
        Pkey key = wycheproof_key(cases.front());
        ASSERT_TRUE(key);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.where());
            ASSERT_EQ(f.md, c.group()["sha"].get<std::string>());
            ASSERT_EQ(f.mgf1, c.group()["mgfSha"].get<std::string>());
            const std::vector<Setting> oaep = {
                {"pad-mode", std::string("oaep")},
                {"digest", std::string(f.md)},
                {"mgf1-digest", std::string(f.mgf1)},
                {"oaep-label", c.bytes("label")},
            };
            Ctx dec = start(key.get(), false, oaep);
            ASSERT_TRUE(dec);
            Bytes out;
            const int r = decrypt(dec.get(), c.bytes("ct"), out);
            ERR_clear_queue();
            if (c.result() == vectors::expected::invalid) {
                EXPECT_NE(1, r);
                continue;
            }
            ASSERT_EQ(1, r);
            EXPECT_EQ(c.bytes("msg"), out);
            // And our own encryption of the message decrypts to it.
            Ctx enc = start(key.get(), true, oaep);
            Bytes ct, back;
            ASSERT_EQ(1, encrypt(enc.get(), c.bytes("msg"), ct));
            ASSERT_EQ(1, decrypt(dec.get(), ct, back));
            EXPECT_EQ(c.bytes("msg"), back);
        }
    }
}

// Implicit rejection (the default) answers a bad padding with a substitute
// message, the same one for the same ciphertext; switched off, the bad
// padding fails.  A ciphertext of the wrong length or not below n fails
// either way.
TEST_F(RsaEncTest, WycheproofPkcs1ImplicitRejectionOnAndOff) {
    const auto cases =
        vectors::read_wycheproof("wycheproof/rsa_pkcs1_2048_test.json", {.algorithm = "RSAES-PKCS1-v1_5"});
    ASSERT_FALSE(cases.empty());
    std::map<int, Pkey> keys;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where());
        Pkey &key = keys[c.group_index()];
        if (!key) key = wycheproof_key(c);
        ASSERT_TRUE(key);
        Ctx on = start(key.get(), false);
        Ctx off = start(key.get(), false, {{"implicit-rejection", 0u}});
        ASSERT_TRUE(on && off);
        Bytes a, b, x;
        const int r_on = decrypt(on.get(), c.bytes("ct"), a);
        const int r_off = decrypt(off.get(), c.bytes("ct"), x);
        ERR_clear_queue();
        if (c.result() == vectors::expected::valid) {
            ASSERT_EQ(1, r_on);
            EXPECT_EQ(c.bytes("msg"), a);
            ASSERT_EQ(1, r_off);
            EXPECT_EQ(c.bytes("msg"), x);
        } else {
            // A bad padding gives the substitute message of this key and
            // ciphertext; a ciphertext the core refuses outright (too long,
            // not below n) fails.  Without implicit rejection both fail.
            if (c.has_flag("InvalidPkcs1Padding")) {
                EXPECT_EQ(1, r_on);
            }
            if (r_on == 1) {
                ASSERT_EQ(1, decrypt(on.get(), c.bytes("ct"), b));
                EXPECT_EQ(a, b);
            }
            EXPECT_NE(1, r_off);
        }
    }
}

// Botan's vectors give p, q and e (decimal, or hexadecimal after "0x"); a record of a group that carries no key
// uses the last one given.
struct BotanKeys {
    Pkey key;
    void update(const vectors::botan_record &r) {
        if (r.has("P"))
            key = key_from_primes(bn_text(r.text("P")), bn_text(r.text("Q")), bn_text(r.text("E")));
    }
};

// The settings of a Botan padding name.
std::vector<Setting> botan_padding(const std::string &group) {
    if (group == "Raw") return {{"pad-mode", std::string("none")}};
    if (group == "EME-PKCS1-v1_5") return {{"pad-mode", std::string("pkcs1")}};
    if (group == "OAEP(SHA-1)") return {{"pad-mode", std::string("oaep")}};
    // OAEP(<digest>,MGF1(<digest>)[,<label>])
    std::vector<Setting> s = {{"pad-mode", std::string("oaep")}};
    const size_t comma = group.find(',');
    const size_t mgf = group.find("MGF1(");
    const size_t close = group.find(')', mgf);
    s.push_back({"digest", group.substr(5, comma - 5)});
    s.push_back({"mgf1-digest", group.substr(mgf + 5, close - mgf - 5)});
    if (group[close + 1] == ',') {
        const std::string label = group.substr(close + 2, group.size() - close - 3);
        s.push_back({"oaep-label", Bytes(label.begin(), label.end())});
    }
    return s;
}

Bytes left_pad(const Bytes &b, size_t n) {
    Bytes out(n > b.size() ? n - b.size() : 0, 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// msg modulo the key's n, as k bytes.
Bytes reduced(const Bytes &msg, EVP_PKEY *pk, size_t k) {
    Bn m = bn_bytes(msg), n = bn_bytes(modulus(pk));
    BN_CTX *bc = BN_CTX_new();
    Bytes out(k);
    if (!bc || !BN_nnmod(m.get(), m.get(), n.get(), bc) || BN_bn2binpad(m.get(), out.data(), static_cast<int>(k)) < 0)
        out.clear();
    BN_CTX_free(bc);
    return out;
}

TEST_F(RsaEncTest, BotanRsaes) {
    BotanKeys keys;
    const vectors::botan_use use{.keys = {{"E", vectors::kind::text},
                                          {"P", vectors::kind::text},
                                          {"Q", vectors::kind::text},
                                          {"Msg"},
                                          {"Nonce", vectors::kind::hex, true},
                                          {"Ciphertext"}}};
    for (const auto &r : vectors::read_botan("botan/pubkey/rsaes.vec", use)) {
        SCOPED_TRACE(r.where());
        keys.update(r);
        ASSERT_TRUE(keys.key);
        const size_t k = static_cast<size_t>(EVP_PKEY_get_size(keys.key.get()));
        const std::vector<Setting> pad = botan_padding(r.group());
        Ctx dec = start(keys.key.get(), false, pad);
        ASSERT_TRUE(dec);
        Bytes out;
        ASSERT_EQ(1, decrypt(dec.get(), left_pad(r.bytes("Ciphertext"), k), out));
        if (r.group() == "Raw") {
            // Raw RSA keeps every byte of the block, and its encryption is
            // the vector's.  Some messages are not below n: the number
            // encrypted is the message modulo n.
            const Bytes m = reduced(r.bytes("Msg"), keys.key.get(), k);
            EXPECT_EQ(m, out);
            Ctx enc = start(keys.key.get(), true, pad);
            Bytes ct;
            ASSERT_EQ(1, encrypt(enc.get(), m, ct));
            EXPECT_EQ(left_pad(r.bytes("Ciphertext"), k), ct);
        } else {
            EXPECT_EQ(r.bytes("Msg"), out);
        }
    }
}

TEST_F(RsaEncTest, BotanRsaDecrypt) {
    BotanKeys keys;
    const vectors::botan_use use{.keys = {{"E", vectors::kind::text, true},
                                          {"P", vectors::kind::text, true},
                                          {"Q", vectors::kind::text, true},
                                          {"Msg", vectors::kind::hex, true},
                                          {"Ciphertext", vectors::kind::hex, true}}};
    int decrypted = 0;
    for (const auto &r : vectors::read_botan("botan/pubkey/rsa_decrypt.vec", use)) {
        SCOPED_TRACE(r.where());
        keys.update(r);
        if (!r.has("Ciphertext")) continue;
        ASSERT_TRUE(keys.key);
        Ctx dec = start(keys.key.get(), false, botan_padding(r.group()));
        ASSERT_TRUE(dec);
        Bytes out;
        ASSERT_EQ(1, decrypt(dec.get(), r.bytes("Ciphertext"), out));
        EXPECT_EQ(r.bytes("Msg"), out);
        ++decrypted;
    }
    EXPECT_EQ(25, decrypted);
}

// ---- parameters --------------------------------------------------------------------

class RsaEncParamsTest : public RsaEncTest {
protected:
    void SetUp() override {
        RsaEncTest::SetUp();
        key = key_from_test(rsatest::kRsa2048);
        ASSERT_TRUE(key);
    }
    void TearDown() override {
        key.reset();
        RsaEncTest::TearDown();
    }
    // The "pad-mode" of ctx as a string ("" when it was left unset) and as
    // a number.
    static std::string pad_name(EVP_PKEY_CTX *ctx) {
        char buf[32] = {};
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("pad-mode", buf, sizeof buf), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_CTX_get_params(ctx, p));
        return buf;
    }
    static int pad_number(EVP_PKEY_CTX *ctx) {
        int v = -1;
        VNR_PARAM p[] = {VNR_PARAM_make_int("pad-mode", &v), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_CTX_get_params(ctx, p));
        return v;
    }
    static std::string text(EVP_PKEY_CTX *ctx, const char *name) {
        char buf[64] = {};
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string(name, buf, sizeof buf), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_CTX_get_params(ctx, p));
        return buf;
    }
    static int set(EVP_PKEY_CTX *ctx, const std::vector<Setting> &s) {
        Params p = params_of(s);
        return EVP_PKEY_CTX_set_params(ctx, p.get());
    }
    Pkey key;
};

TEST_F(RsaEncParamsTest, PadModeNames) {
    Ctx ctx = start(key.get(), true);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(RSA_PKCS1_PADDING, pad_number(ctx.get()));
    EXPECT_EQ("pkcs1", pad_name(ctx.get()));
    // "oeap" is a second name of OAEP; the first name is the one reported.
    ASSERT_EQ(1, set(ctx.get(), {{"pad-mode", std::string("oeap")}}));
    EXPECT_EQ(RSA_PKCS1_OAEP_PADDING, pad_number(ctx.get()));
    EXPECT_EQ("oaep", pad_name(ctx.get()));
    ASSERT_EQ(1, set(ctx.get(), {{"pad-mode", std::string("none")}}));
    EXPECT_EQ("none", pad_name(ctx.get()));
    // PSS given as a number is refused at once (with no reason); "pss" and
    // any other name outside the table are refused with "illegal or
    // unsupported padding mode", the mode left as it was.
    EXPECT_EQ(0, set(ctx.get(), {{"pad-mode", RSA_PKCS1_PSS_PADDING}}));
    EXPECT_EQ(RSA_NO_PADDING, pad_number(ctx.get()));
    for (const char *name : {"pss", "no-such-mode", "oaep ", ""}) {
        ERR_clear_queue();
        EXPECT_EQ(0, set(ctx.get(), {{"pad-mode", std::string(name)}})) << name;
        EXPECT_EQ(pkeyop::code(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE), pkeyop::take_newest())
            << name;
        EXPECT_EQ(RSA_NO_PADDING, pad_number(ctx.get())) << name;
    }
    ERR_clear_queue();
}

// Mode 7 has no name: the string form raises "internal error" and stays
// unset while the other keys of the same call are answered.
TEST_F(RsaEncParamsTest, TlsModeHasNoName) {
    Ctx ctx = start(key.get(), false, {{"pad-mode", RSA_PKCS1_WITH_TLS_PADDING}, {"tls-client-version", 0x0303u}});
    ASSERT_TRUE(ctx);
    char buf[16] = {};
    unsigned version = 0;
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("pad-mode", buf, sizeof buf),
                     VNR_PARAM_make_uint("tls-client-version", &version), VNR_PARAM_make_end()};
    ERR_clear_queue();
    EXPECT_EQ(1, EVP_PKEY_CTX_get_params(ctx.get(), p));
    EXPECT_FALSE(VNR_PARAM_was_set(&p[0]));
    EXPECT_EQ(0x0303u, version);
    EXPECT_EQ(prov(ERR_R_INTERNAL_ERROR), pkeyop::take_newest());
}

// Without a digest OAEP is SHA-1 for both hashes; an MGF1 digest alone
// leaves SHA-1 as the label hash.
TEST_F(RsaEncParamsTest, OaepDigestDefaults) {
    Ctx enc = start(key.get(), true, {{"pad-mode", std::string("oaep")}});
    ASSERT_TRUE(enc);
    const std::string sha1 = text(enc.get(), "digest");
    EXPECT_NE("", sha1);
    EXPECT_EQ(sha1, text(enc.get(), "mgf1-digest"));
    const Bytes msg = {1, 2, 3, 4, 5};
    Bytes ct, out;
    ASSERT_EQ(1, encrypt(enc.get(), msg, ct));
    Ctx dec = start(key.get(), false, {{"pad-mode", std::string("oaep")}, {"digest", std::string("SHA1")},
                                       {"mgf1-digest", std::string("SHA1")}});
    ASSERT_EQ(1, decrypt(dec.get(), ct, out));
    EXPECT_EQ(msg, out);

    Ctx enc2 = start(key.get(), true, {{"pad-mode", std::string("oaep")}, {"mgf1-digest", std::string("SHA256")}});
    ASSERT_TRUE(enc2);
    EXPECT_EQ(sha1, text(enc2.get(), "digest"));
    ASSERT_EQ(1, encrypt(enc2.get(), msg, ct));
    Ctx right = start(key.get(), false, {{"pad-mode", std::string("oaep")}, {"digest", std::string("SHA1")},
                                         {"mgf1-digest", std::string("SHA256")}});
    ASSERT_EQ(1, decrypt(right.get(), ct, out));
    EXPECT_EQ(msg, out);
    Ctx wrong = start(key.get(), false, {{"pad-mode", std::string("oaep")}, {"digest", std::string("SHA256")},
                                         {"mgf1-digest", std::string("SHA256")}});
    EXPECT_NE(1, decrypt(wrong.get(), ct, out));
    ERR_clear_queue();
}

// The label and the stored numbers read back; a context copy keeps them.
TEST_F(RsaEncParamsTest, GetAndDuplicate) {
    const Bytes label = {'l', 'a', 'b', 'e', 'l'};
    Ctx ctx = start(key.get(), true,
                    {{"pad-mode", std::string("oaep")}, {"digest", std::string("SHA256")}, {"oaep-label", label},
                     {"tls-negotiated-version", 0x0301u}});
    ASSERT_TRUE(ctx);
    void *lp = nullptr;
    unsigned ir = 9, neg = 0;
    VNR_PARAM p[] = {VNR_PARAM_make_octet_ptr("oaep-label", &lp, 0), VNR_PARAM_make_uint("implicit-rejection", &ir),
                     VNR_PARAM_make_uint("tls-negotiated-version", &neg), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_get_params(ctx.get(), p));
    ASSERT_EQ(label.size(), p[0].return_size);
    EXPECT_EQ(label, Bytes(static_cast<unsigned char *>(lp), static_cast<unsigned char *>(lp) + label.size()));
    EXPECT_EQ(1u, ir);
    EXPECT_EQ(0x0301u, neg);

    Ctx copy(EVP_PKEY_CTX_dup(ctx.get()));
    ASSERT_TRUE(copy);
    ctx.reset();
    const Bytes msg(20, 0x42);
    Bytes ct, out;
    ASSERT_EQ(1, encrypt(copy.get(), msg, ct));
    Ctx dec = start(key.get(), false,
                    {{"pad-mode", std::string("oaep")}, {"digest", std::string("SHA256")}, {"oaep-label", label}});
    ASSERT_EQ(1, decrypt(dec.get(), ct, out));
    EXPECT_EQ(msg, out);
}

// Size queries and short buffers: the modulus length in every mode but
// TLS, which answers 48 whatever the key.
TEST_F(RsaEncParamsTest, SizesAndShortBuffers) {
    Pkey big = key_from_test(rsatest::kRsa3072);
    ASSERT_TRUE(big);
    struct SizeCase {
        EVP_PKEY *pk;
        bool encrypt;
        std::vector<Setting> s;
        size_t expect;
    };
    const Bytes in(16, 1);
    for (const SizeCase &c : std::vector<SizeCase>{
             {key.get(), true, {}, 256},
             {key.get(), false, {}, 256},
             {key.get(), true, {{"pad-mode", std::string("oaep")}}, 256},
             {key.get(), false, {{"pad-mode", std::string("none")}}, 256},
             {big.get(), false, {{"pad-mode", std::string("oaep")}}, 384},
             {key.get(), false, {{"pad-mode", RSA_PKCS1_WITH_TLS_PADDING}}, 48},
             {big.get(), false, {{"pad-mode", RSA_PKCS1_WITH_TLS_PADDING}}, 48}}) {
        Ctx ctx = start(c.pk, c.encrypt, c.s);
        ASSERT_TRUE(ctx);
        size_t len = 0;
        auto op = c.encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
        ASSERT_EQ(1, op(ctx.get(), nullptr, &len, in.data(), in.size()));
        EXPECT_EQ(c.expect, len);
        // One byte short fails with "bad length" before anything is done.
        Bytes out(c.expect - 1);
        len = out.size();
        ERR_clear_queue();
        EXPECT_EQ(0, op(ctx.get(), out.data(), &len, in.data(), in.size()));
        EXPECT_EQ(prov(PROV_R_BAD_LENGTH), pkeyop::take_newest());
    }
}

// A PKCS#1 v1.5 block of type 2 around msg, encrypted raw.
Bytes raw_encrypt(EVP_PKEY *pk, const Bytes &block) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    Params p = params_of({{"pad-mode", std::string("none")}});
    Bytes ct(static_cast<size_t>(EVP_PKEY_get_size(pk)));
    size_t len = ct.size();
    if (!ctx || EVP_PKEY_encrypt_init_ex(ctx.get(), p.get()) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), ct.data(), &len, block.data(), block.size()) != 1)
        return {};
    return ct;
}

Bytes type2_block(size_t k, const Bytes &msg, unsigned char second = 0x02) {
    Bytes b(k, 0x5a);
    b[0] = 0x00;
    b[1] = second;
    b[k - msg.size() - 1] = 0x00;
    std::copy(msg.begin(), msg.end(), b.end() - static_cast<ptrdiff_t>(msg.size()));
    return b;
}

// The TLS pre-master secret: the right one when padding and version bytes
// are right (the offered version, or the negotiated one when set), 48
// other bytes and success when the version is wrong, and a refusal without
// a client version.
TEST_F(RsaEncParamsTest, TlsPremasterSecret) {
    Bytes pms(48);
    for (size_t i = 0; i < pms.size(); ++i) pms[i] = static_cast<unsigned char>(i * 7 + 3);
    pms[0] = 0x03;
    pms[1] = 0x01;  // the version bytes say TLS 1.0
    const Bytes ct = raw_encrypt(key.get(), type2_block(256, pms));
    ASSERT_FALSE(ct.empty());
    struct TlsCase {
        const char *what;
        std::vector<Setting> s;
        bool real;
    };
    const std::vector<TlsCase> cases = {
        {"offered 1.0", {{"tls-client-version", 0x0301u}}, true},
        {"offered 1.2", {{"tls-client-version", 0x0303u}}, false},
        {"offered 1.2, negotiated 1.0", {{"tls-client-version", 0x0303u}, {"tls-negotiated-version", 0x0301u}}, true},
    };
    for (const TlsCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Setting> s = c.s;
        s.push_back({"pad-mode", RSA_PKCS1_WITH_TLS_PADDING});
        Ctx ctx = start(key.get(), false, s);
        ASSERT_TRUE(ctx);
        Bytes out;
        ASSERT_EQ(1, decrypt(ctx.get(), ct, out));
        ASSERT_EQ(48u, out.size());
        EXPECT_EQ(c.real, out == pms);
    }
    // A broken padding answers 48 bytes too.
    Ctx ctx = start(key.get(), false, {{"pad-mode", RSA_PKCS1_WITH_TLS_PADDING}, {"tls-client-version", 0x0301u}});
    Bytes out;
    ASSERT_EQ(1, decrypt(ctx.get(), raw_encrypt(key.get(), type2_block(256, pms, 0x01)), out));
    EXPECT_EQ(48u, out.size());
    EXPECT_NE(pms, out);

    Ctx unset = start(key.get(), false, {{"pad-mode", RSA_PKCS1_WITH_TLS_PADDING}});
    ERR_clear_queue();
    EXPECT_EQ(0, decrypt(unset.get(), ct, out));
    EXPECT_EQ(prov(PROV_R_BAD_TLS_CLIENT_VERSION), pkeyop::take_newest());
}

// A broken PKCS#1 v1.5 padding: a substitute message by default, the
// refusal once implicit rejection is off.
TEST_F(RsaEncParamsTest, ImplicitRejection) {
    const Bytes ct = raw_encrypt(key.get(), type2_block(256, Bytes(32, 7), 0x03));
    ASSERT_FALSE(ct.empty());
    Ctx on = start(key.get(), false);
    Bytes out;
    EXPECT_EQ(1, decrypt(on.get(), ct, out));
    Ctx off = start(key.get(), false, {{"implicit-rejection", 0u}});
    EXPECT_NE(1, decrypt(off.get(), ct, out));
    ERR_clear_queue();
}

}  // namespace

// The default provider's EdDSA signatures through the key front end:
// Wycheproof's ed25519 and ed448 verdicts through EVP_DigestVerify, Botan's
// Ed25519, Ed25519ph, Ed448 and Ed448ph vectors signed byte for byte (the
// pre-hash given as the message or computed by the caller), RFC 8032's
// context vectors, and the instance table: which init wants which input,
// "instance" and "context-string" and their refusals, "algorithm-id".

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/err.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "prov/proverr.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;
using vectors::from_hex;
using vectors::to_hex;

uint32_t prov(int reason) { return vnr_err_pack(ERR_LIB_PROV, reason); }

using pkey_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using sig_ptr = std::unique_ptr<EVP_SIGNATURE, decltype(&EVP_SIGNATURE_free)>;
using pctx_ptr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

pkey_ptr priv_key(const char *type, const bytes &priv) {
    return pkey_ptr(EVP_PKEY_new_raw_private_key_ex(nullptr, type, nullptr, priv.data(), priv.size()), EVP_PKEY_free);
}

// A public key the two ways a program makes one: from raw bytes by key id,
// or from the "pub" parameter.
pkey_ptr pub_key(const char *type, const bytes &pub, bool fromdata) {
    if (!fromdata)
        return pkey_ptr(EVP_PKEY_new_raw_public_key(std::strcmp(type, "ED25519") == 0 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448,
                                                    nullptr, pub.data(), pub.size()),
                        EVP_PKEY_free);
    EVP_PKEY *pk = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("pub", const_cast<unsigned char *>(pub.data()), pub.size()),
                          VNR_PARAM_make_end()};
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &pk, VNR_KEYMGMT_SELECT_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    return pkey_ptr(pk, EVP_PKEY_free);
}

bytes digest_sign(EVP_PKEY *pk, const bytes &msg) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    bytes sig(114);
    size_t len = sig.size();
    EXPECT_EQ(1, EVP_DigestSignInit_ex(md, nullptr, nullptr, nullptr, nullptr, pk, nullptr));
    EXPECT_EQ(1, EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size()));
    EVP_MD_CTX_free(md);
    sig.resize(len);
    return sig;
}

int digest_verify(EVP_PKEY *pk, const bytes &sig, const bytes &msg) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    int r = EVP_DigestVerifyInit_ex(md, nullptr, nullptr, nullptr, nullptr, pk, nullptr);
    if (r == 1) r = EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size());
    EVP_MD_CTX_free(md);
    return r;
}

enum class Init { plain, message };

// A key context started for signing (or verifying) with the algorithm
// alg through the plain or the message init, params given to the init.
pctx_ptr started(EVP_PKEY *pk, const char *alg, Init init, bool verify, const VNR_PARAM *params = nullptr) {
    pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr), EVP_PKEY_CTX_free);
    sig_ptr sig(EVP_SIGNATURE_fetch(nullptr, alg, nullptr), EVP_SIGNATURE_free);
    EXPECT_NE(nullptr, sig.get()) << alg;
    int r;
    if (verify)
        r = init == Init::plain ? EVP_PKEY_verify_init_ex2(ctx.get(), sig.get(), params)
                                : EVP_PKEY_verify_message_init(ctx.get(), sig.get(), params);
    else
        r = init == Init::plain ? EVP_PKEY_sign_init_ex2(ctx.get(), sig.get(), params)
                                : EVP_PKEY_sign_message_init(ctx.get(), sig.get(), params);
    EXPECT_EQ(1, r) << alg;
    return ctx;
}

// Signs in on a started context; empty when the provider refuses.
bytes sign_on(EVP_PKEY_CTX *ctx, const bytes &in) {
    bytes sig(114);
    size_t len = sig.size();
    if (EVP_PKEY_sign(ctx, sig.data(), &len, in.data(), in.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

bytes sign_with(EVP_PKEY *pk, const char *alg, Init init, const bytes &in, const VNR_PARAM *params = nullptr) {
    return sign_on(started(pk, alg, init, false, params).get(), in);
}

int verify_with(EVP_PKEY *pk, const char *alg, Init init, const bytes &sig, const bytes &in,
                const VNR_PARAM *params = nullptr) {
    pctx_ptr ctx = started(pk, alg, init, true, params);
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), in.data(), in.size());
}

bytes hash(const char *name, const bytes &in, size_t outlen = 64) {
    bytes out(outlen);
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    EXPECT_EQ(1, EVP_DigestInit_ex(c, md, nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(c, in.data(), in.size()));
    EXPECT_EQ(1, outlen == 64 && std::strcmp(name, "SHA512") == 0 ? EVP_DigestFinal_ex(c, out.data(), nullptr)
                                                                   : EVP_DigestFinalXOF(c, out.data(), outlen));
    EVP_MD_CTX_free(c);
    EVP_MD_free(md);
    return out;
}

VNR_PARAM context_param(const bytes &c) {
    return VNR_PARAM_make_octet_string("context-string", const_cast<unsigned char *>(c.data()), c.size());
}
VNR_PARAM instance_param(const char *name) {
    return VNR_PARAM_make_utf8_string("instance", const_cast<char *>(name), 0);
}

const bytes kFoo = {'f', 'o', 'o'};

class EddsaSigTest : public vnrtest::BuiltinProvidersTest {
protected:
    // The one error entry left, which must be code (with text, when given).
    void expect_error(int reason, const char *text = nullptr) {
        const char *data = nullptr;
        int flags = 0;
        const uint32_t code = ERR_peek_oldest_code_data(&data, &flags);
        EXPECT_EQ(prov(reason), code);
        if (text) {
            EXPECT_STREQ(text, data ? data : "");
        }
        take_error();
    }
};

// Every verdict of both files, the keys made both ways.
TEST_F(EddsaSigTest, WycheproofThroughDigestVerify) {
    for (const char *file : {"wycheproof/ed25519_test.json", "wycheproof/ed448_test.json"}) {
        const char *type = std::strstr(file, "25519") ? "ED25519" : "ED448";
        int n = 0;
        vectors::run_wycheproof(
            file, {.algorithm = "EDDSA", .test_keys = {"msg", "sig"}},
            [&](const vectors::wycheproof_case &t) {
                pkey_ptr pk = pub_key(type, t.group_bytes("publicKey.pk"), (n++ & 1) != 0);
                ASSERT_NE(nullptr, pk.get());
                const int r = digest_verify(pk.get(), t.bytes("sig"), t.bytes("msg"));
                ERR_clear_queue();
                if (t.result() == vectors::expected::valid)
                    EXPECT_EQ(1, r);
                else
                    EXPECT_NE(1, r);
            },
            {0});
    }
}

// Pure Ed25519 through the digest-sign calls, Ed25519ph through
// "ED25519ph" with the message and through "ED25519" with the caller's
// SHA-512 pre-hash and "instance".
TEST_F(EddsaSigTest, BotanEd25519SignedByteForByte) {
    int ph = 0;
    bytes last_priv, last_pub;  // a record without a key keeps the one before (Botan's file form)
    vectors::run_botan(
        "botan/pubkey/ed25519.vec",
        {.keys = {{"Privkey", vectors::kind::hex, true}, {"Pubkey", vectors::kind::hex, true}, {"Msg"}, {"Signature"}},
         .skip_groups = {"SHA-256"}},
        [&](const vectors::botan_record &r) {
            if (r.has("Privkey")) last_priv = r.bytes("Privkey");
            if (r.has("Pubkey")) last_pub = r.bytes("Pubkey");
            const bytes msg = r.bytes("Msg"), want = r.bytes("Signature");
            pkey_ptr pk = priv_key("ED25519", last_priv);
            ASSERT_NE(nullptr, pk.get());
            if (r.group() == "Pure") {
                EXPECT_EQ(to_hex(want), to_hex(digest_sign(pk.get(), msg)));
                pkey_ptr pub = pub_key("ED25519", last_pub, false);
                EXPECT_EQ(1, digest_verify(pub.get(), want, msg));
                return;
            }
            ++ph;
            EXPECT_EQ(to_hex(want), to_hex(sign_with(pk.get(), "ED25519ph", Init::message, msg)));
            EXPECT_EQ(1, verify_with(pk.get(), "ED25519ph", Init::message, want, msg));
            const VNR_PARAM inst[] = {instance_param("Ed25519ph"), VNR_PARAM_make_end()};
            EXPECT_EQ(to_hex(want), to_hex(sign_with(pk.get(), "ED25519", Init::plain, hash("SHA512", msg), inst)));
            EXPECT_EQ(to_hex(want), to_hex(sign_with(pk.get(), "ED25519ph", Init::plain, hash("SHA512", msg))));
        },
        {0});
    EXPECT_GT(ph, 0);
}

// Pure Ed448 (the invalid records refused), Ed448ph on the message and on
// the caller's SHAKE256 pre-hash, and RFC 8032's "1 octet (with context)"
// vector, which the file marks invalid because it gives no context: it
// verifies and signs with the context "foo".
TEST_F(EddsaSigTest, BotanEd448SignedByteForByte) {
    int with_context = 0, ph = 0;
    vectors::run_botan(
        "botan/pubkey/ed448.vec",
        {.keys = {{"Msg"}, {"PrivateKey"}, {"PublicKey"}, {"Valid", vectors::kind::integer}, {"Signature"}}},
        [&](const vectors::botan_record &r) {
            const bytes msg = r.bytes("Msg"), priv = r.bytes("PrivateKey"), pub = r.bytes("PublicKey"),
                        want = r.bytes("Signature");
            pkey_ptr pk = pub_key("ED448", pub, true);
            const bool valid = r.integer("Valid") == 1;
            if (!valid) {
                if (pk) {
                    EXPECT_NE(1, digest_verify(pk.get(), want, msg));
                }
                ERR_clear_queue();
                pkey_ptr sk = priv_key("ED448", priv);
                const VNR_PARAM ctx[] = {context_param(kFoo), VNR_PARAM_make_end()};
                if (sk && want.size() == 114 && verify_with(sk.get(), "ED448", Init::message, want, msg, ctx) == 1) {
                    EXPECT_EQ(to_hex(want), to_hex(sign_with(sk.get(), "ED448", Init::message, msg, ctx)));
                    ++with_context;
                }
                ERR_clear_queue();
                return;
            }
            ASSERT_NE(nullptr, pk.get());
            pkey_ptr sk = priv_key("ED448", priv);
            ASSERT_NE(nullptr, sk.get());
            if (r.group() == "Pure") {
                EXPECT_EQ(to_hex(want), to_hex(digest_sign(sk.get(), msg)));
                EXPECT_EQ(1, digest_verify(pk.get(), want, msg));
            } else if (r.group() == "Ed448ph") {
                ++ph;
                EXPECT_EQ(to_hex(want), to_hex(sign_with(sk.get(), "ED448ph", Init::message, msg)));
                EXPECT_EQ(1, verify_with(pk.get(), "ED448ph", Init::message, want, msg));
            } else {  // SHAKE-256(512): the caller's pre-hash
                const bytes pre = hash("SHAKE256", msg);
                EXPECT_EQ(to_hex(want), to_hex(sign_with(sk.get(), "ED448ph", Init::plain, pre)));
                const VNR_PARAM inst[] = {instance_param("Ed448ph"), VNR_PARAM_make_end()};
                EXPECT_EQ(1, verify_with(pk.get(), "ED448", Init::plain, want, pre, inst));
            }
        },
        {0});
    EXPECT_GT(with_context, 0);
    EXPECT_GT(ph, 0);
}

// RFC 8032 section 7.2 (Ed25519ctx): through "ED25519ctx" and through the
// digest-sign calls of "ED25519" with "instance".
TEST_F(EddsaSigTest, Rfc8032Ed25519ctx) {
    struct {
        const char *priv, *msg, *ctx, *sig;
    } const cases[] = {
        {"0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6", "f726936d19c800494e3fdaff20b276a8",
         "666f6f",
         "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b95130022907a7fb7c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d"},
        {"0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6", "f726936d19c800494e3fdaff20b276a8",
         "626172",
         "fc60d5872fc46b3aa69f8b5b4351d5808f92bcc044606db097abab6dbcb1aee3216c48e8b3b66431b5b186d1d28f8ee15a5ca2df6668346291c2043d4eb3e90d"},
    };
    for (const auto &c : cases) {
        pkey_ptr pk = priv_key("ED25519", from_hex(c.priv));
        const bytes msg = from_hex(c.msg), cs = from_hex(c.ctx);
        const VNR_PARAM ctx[] = {context_param(cs), VNR_PARAM_make_end()};
        EXPECT_EQ(c.sig, to_hex(sign_with(pk.get(), "ED25519ctx", Init::message, msg, ctx)));
        EXPECT_EQ(1, verify_with(pk.get(), "ED25519ctx", Init::plain, from_hex(c.sig), msg, ctx));
        EXPECT_EQ(0, verify_with(pk.get(), "ED25519ctx", Init::message, from_hex(c.sig), msg));

        const VNR_PARAM both[] = {instance_param("ed25519CTX"), context_param(cs), VNR_PARAM_make_end()};
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        bytes sig(64);
        size_t len = sig.size();
        ASSERT_EQ(1, EVP_DigestSignInit_ex(md, nullptr, nullptr, nullptr, nullptr, pk.get(), both));
        ASSERT_EQ(1, EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size()));
        EXPECT_EQ(c.sig, to_hex(sig));
        EVP_MD_CTX_free(md);
    }
}

// The plain init of ED25519 and ED448 wants a pre-hash: the message is
// refused until "instance" names the ph instance, which then takes exactly
// 64 bytes; the message and digest inits sign the message.
TEST_F(EddsaSigTest, PlainInitWantsThePrehash) {
    struct Curve {
        const char *type, *alg, *ph_alg, *ph_name;
        size_t keylen;
    } const curves[] = {{"ED25519", "ED25519", "ED25519ph", "Ed25519ph", 32}, {"ED448", "ED448", "ED448ph", "Ed448ph", 57}};
    const bytes msg = {'a', 'b', 'c'};
    for (const Curve &c : curves) {
        SCOPED_TRACE(c.type);
        pkey_ptr pk = priv_key(c.type, bytes(c.keylen, 0x42));
        const bytes pure = sign_with(pk.get(), c.alg, Init::message, msg);
        ASSERT_FALSE(pure.empty());
        EXPECT_EQ(to_hex(pure), to_hex(digest_sign(pk.get(), msg)));

        pctx_ptr ctx = started(pk.get(), c.alg, Init::plain, false);
        EXPECT_TRUE(sign_on(ctx.get(), msg).empty());
        expect_error(PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION);
        const VNR_PARAM inst[] = {instance_param(c.ph_name), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), inst));
        const bytes pre = std::strcmp(c.type, "ED25519") == 0 ? hash("SHA512", msg) : hash("SHAKE256", msg);
        EXPECT_EQ(to_hex(sign_with(pk.get(), c.ph_alg, Init::message, msg)), to_hex(sign_on(ctx.get(), pre)));
        bytes longer = pre;
        longer.push_back(0);
        EXPECT_TRUE(sign_on(ctx.get(), longer).empty());
        expect_error(PROV_R_INVALID_DIGEST_LENGTH);

        // The fixed pre-hash variant takes no "instance".
        pctx_ptr fixed = started(pk.get(), c.ph_alg, Init::message, false);
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(fixed.get(), inst));
        expect_error(PROV_R_NO_INSTANCE_ALLOWED, "the EdDSA instance is preset, you may not try to specify it");
    }
}

// "instance" and "context-string" on ED25519: the names the table has,
// without regard to case; a name of the other curve and an unknown name
// are refused with a reason; contexts the instance does not allow make
// signing fail.
TEST_F(EddsaSigTest, InstanceAndContextString) {
    pkey_ptr pk = priv_key("ED25519", bytes(32, 7));
    const bytes msg = {1, 2, 3};
    const bytes pure = sign_with(pk.get(), "ED25519", Init::message, msg);

    pctx_ptr ctx = started(pk.get(), "ED25519", Init::plain, false);
    // A name of the other curve and an unknown name are refused with a
    // reason, the instance left as it was.
    const VNR_PARAM ed448[] = {instance_param("Ed448"), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx.get(), ed448));
    expect_error(PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION, "instance Ed448 does not fit the key");
    EXPECT_TRUE(sign_on(ctx.get(), msg).empty()) << "still the plain init's pre-hash-by-caller Ed25519";
    expect_error(PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION);
    const VNR_PARAM unknown[] = {instance_param("Ed25519x"), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx.get(), unknown));
    expect_error(PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION, "unknown instance Ed25519x");
    const VNR_PARAM toolong[] = {instance_param("Ed25519Ed25519Ed25519Ed25519Ed25519Ed25519Ed25519Ed25519"),
                                 VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx.get(), toolong));
    ERR_clear_queue();

    // The digest init leaves prehash-by-caller clear: "instance" picks the
    // instance whose input is the message.
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *dctx = nullptr;
    ASSERT_EQ(1, EVP_DigestSignInit_ex(md, &dctx, nullptr, nullptr, nullptr, pk.get(), nullptr));
    const bytes x = {'x'};
    const VNR_PARAM pureinst[] = {instance_param("ED25519"), context_param(x), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(dctx, pureinst));
    bytes sig(64);
    size_t len = sig.size();
    EXPECT_EQ(0, EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size())) << "Ed25519 takes no context";
    expect_error(PROV_R_FAILED_TO_SIGN);
    EVP_MD_CTX_free(md);

    // Ed25519ctx needs 1 to 255 bytes; a context string above 255 is refused.
    EXPECT_TRUE(sign_with(pk.get(), "ED25519ctx", Init::message, msg).empty());
    expect_error(PROV_R_FAILED_TO_SIGN);
    pctx_ptr cctx = started(pk.get(), "ED25519ctx", Init::message, false);
    const bytes big(256, 1), max(255, 1);
    const VNR_PARAM bigp[] = {context_param(big), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(cctx.get(), bigp));
    ERR_clear_queue();
    EXPECT_TRUE(sign_on(cctx.get(), msg).empty()) << "the refused context leaves none";
    expect_error(PROV_R_FAILED_TO_SIGN);
    const VNR_PARAM maxp[] = {context_param(max), VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_PKEY_CTX_set_params(cctx.get(), maxp));
    const bytes s255 = sign_on(cctx.get(), msg);
    EXPECT_EQ(64u, s255.size());
    EXPECT_EQ(1, verify_with(pk.get(), "ED25519ctx", Init::message, s255, msg, maxp));

    // A duplicated context signs as its original.
    pctx_ptr dup(EVP_PKEY_CTX_dup(cctx.get()), EVP_PKEY_CTX_free);
    ASSERT_NE(nullptr, dup.get());
    EXPECT_EQ(to_hex(s255), to_hex(sign_on(dup.get(), msg)));
    EXPECT_NE(to_hex(pure), to_hex(s255));
}

// The identifiers of RFC 8410 section 3, one for every variant of a curve.
TEST_F(EddsaSigTest, AlgorithmId) {
    pkey_ptr k25519 = priv_key("ED25519", bytes(32, 1)), k448 = priv_key("ED448", bytes(57, 1));
    struct {
        EVP_PKEY *pk;
        const char *alg, *der;
    } const cases[] = {
        {k25519.get(), "ED25519", "300506032b6570"},  {k25519.get(), "ED25519ph", "300506032b6570"},
        {k25519.get(), "ED25519ctx", "300506032b6570"}, {k448.get(), "ED448", "300506032b6571"},
        {k448.get(), "ED448ph", "300506032b6571"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alg);
        pctx_ptr ctx = started(c.pk, c.alg, Init::message, false);
        unsigned char buf[32];
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_get_params(ctx.get(), p));
        EXPECT_EQ(c.der, to_hex(bytes(buf, buf + p[0].return_size)));
    }
}

// Every name of the gettable list is answered: "instance" with the name of
// the instance the init or "instance" set, "context-string" with the bytes
// set (none after an init).  Both were listed and left unanswered.
TEST_F(EddsaSigTest, GettableNamesAreAnswered) {
    pkey_ptr k25519 = priv_key("ED25519", bytes(32, 1)), k448 = priv_key("ED448", bytes(57, 1));
    struct Got {
        std::string instance;
        bytes context;
        bool answered;
    };
    auto get = [](EVP_PKEY_CTX *ctx) {
        char inst[64] = "";
        unsigned char cs[300];
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("instance", inst, sizeof inst),
                         VNR_PARAM_make_octet_string("context-string", cs, sizeof cs), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_CTX_get_params(ctx, p));
        const bool answered = p[0].return_size != VNR_PARAM_UNSET && p[1].return_size != VNR_PARAM_UNSET;
        return Got{inst, answered ? bytes(cs, cs + p[1].return_size) : bytes{}, answered};
    };
    const struct {
        EVP_PKEY *pk;
        const char *alg;
        Init init;
        const char *instance;
    } cases[] = {
        {k25519.get(), "ED25519", Init::plain, "Ed25519"},
        {k25519.get(), "ED25519ph", Init::message, "Ed25519ph"},
        {k25519.get(), "ED25519ctx", Init::message, "Ed25519ctx"},
        {k448.get(), "ED448", Init::message, "Ed448"},
        {k448.get(), "ED448ph", Init::plain, "Ed448ph"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alg);
        pctx_ptr ctx = started(c.pk, c.alg, c.init, false);
        const Got fresh = get(ctx.get());
        EXPECT_TRUE(fresh.answered);
        EXPECT_EQ(c.instance, fresh.instance);
        EXPECT_TRUE(fresh.context.empty());
        const VNR_PARAM cs[] = {context_param(kFoo), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), cs));
        EXPECT_EQ(to_hex(kFoo), to_hex(get(ctx.get()).context));
    }
    // "instance" set on a choosable context is the one answered.
    pctx_ptr ctx = started(k25519.get(), "ED25519", Init::plain, false);
    const VNR_PARAM ph[] = {instance_param("ed25519PH"), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), ph));
    EXPECT_EQ("Ed25519ph", get(ctx.get()).instance);
}

// Sizes, buffers, keys and digests the operations refuse.
TEST_F(EddsaSigTest, Refusals) {
    pkey_ptr sk = priv_key("ED25519", bytes(32, 3));
    unsigned char pub[32];
    size_t publen = sizeof pub;
    ASSERT_EQ(1, EVP_PKEY_get_raw_public_key(sk.get(), pub, &publen));
    pkey_ptr pk = pub_key("ED25519", bytes(pub, pub + 32), true);
    const bytes msg = {9};

    pctx_ptr ctx = started(sk.get(), "ED25519", Init::message, false);
    size_t len = 0;
    ASSERT_EQ(1, EVP_PKEY_sign(ctx.get(), nullptr, &len, msg.data(), msg.size()));
    EXPECT_EQ(64u, len);
    unsigned char small[63];
    len = sizeof small;
    EXPECT_EQ(0, EVP_PKEY_sign(ctx.get(), small, &len, msg.data(), msg.size()));
    expect_error(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    pkey_ptr k448 = priv_key("ED448", bytes(57, 3));
    pctx_ptr c448 = started(k448.get(), "ED448ph", Init::message, false);
    ASSERT_EQ(1, EVP_PKEY_sign(c448.get(), nullptr, &len, msg.data(), msg.size()));
    EXPECT_EQ(114u, len);

    pctx_ptr pctx = started(pk.get(), "ED25519", Init::message, false);
    EXPECT_TRUE(sign_on(pctx.get(), msg).empty());
    expect_error(PROV_R_NOT_A_PRIVATE_KEY);

    // A signature of the wrong length is 0 without an entry.
    const bytes sig = sign_with(sk.get(), "ED25519", Init::message, msg);
    bytes longer = sig;
    longer.push_back(0);
    EXPECT_EQ(0, verify_with(pk.get(), "ED25519", Init::message, longer, msg));
    EXPECT_EQ(0, verify_with(pk.get(), "ED25519", Init::message, bytes(sig.begin(), sig.end() - 1), msg));
    EXPECT_EQ(1, verify_with(pk.get(), "ED25519", Init::message, sig, msg));

    // An Ed448 key is not for ED25519 (the front end sees the key type).
    pctx_ptr wrong(EVP_PKEY_CTX_new_from_pkey(nullptr, k448.get(), nullptr), EVP_PKEY_CTX_free);
    sig_ptr ed25519(EVP_SIGNATURE_fetch(nullptr, "ED25519", nullptr), EVP_SIGNATURE_free);
    EXPECT_GE(0, EVP_PKEY_sign_message_init(wrong.get(), ed25519.get(), nullptr));
    ERR_clear_queue();

    // No digest may be named.
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EXPECT_EQ(0, EVP_DigestSignInit_ex(md, nullptr, "SHA512", nullptr, nullptr, sk.get(), nullptr));
    expect_error(PROV_R_INVALID_DIGEST, "Explicit digest not allowed with EdDSA operations");
    EXPECT_EQ(1, EVP_DigestSignInit_ex(md, nullptr, nullptr, nullptr, nullptr, sk.get(), nullptr));
    EVP_MD_CTX_free(md);

    // An empty digest name is no digest; the front end does not pass one
    // on (it looks the name up first), so through the dispatch table.
    void *algctx = ed25519->newctx(VNR_PROVIDER_get_ctx(ed25519->prov), nullptr);
    ASSERT_NE(nullptr, algctx);
    EXPECT_EQ(1, ed25519->digest_sign_init(algctx, "", sk.get()->keydata, nullptr));
    EXPECT_EQ(0, ed25519->digest_sign_init(algctx, "SHA512", sk.get()->keydata, nullptr));
    expect_error(PROV_R_INVALID_DIGEST, "Explicit digest not allowed with EdDSA operations");
    unsigned char out[64];
    len = sizeof out;
    EXPECT_EQ(1, ed25519->digest_sign(algctx, out, &len, sizeof out, msg.data(), msg.size()));
    EXPECT_EQ(to_hex(sig), to_hex(bytes(out, out + len)));
    ed25519->freectx(algctx);
}

}  // namespace

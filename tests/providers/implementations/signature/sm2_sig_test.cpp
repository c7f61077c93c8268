// The provider's SM2 signatures: Botan's published signatures verified
// through EVP_DigestVerify with "distid" (keys on the SM2 curve) and
// through the dispatch table (the curves the SM2 key manager does not
// take), signatures made through EVP_DigestSign and EVP_PKEY_sign checked
// by the core's own message verification, when "distid" may be set, and
// the parameters' cases.

#include "sm2_prov_test_util.h"
#include "tables/signature.h"

#include <cstring>

using namespace sm2prov;

namespace {

using Sm2SigTest = vnrtest::QueueClearedTest;

const std::vector<std::string> kSigKeys = {"P", "A", "B", "xG", "yG", "Order", "Oid",
                                           "Hash", "Ident", "Msg", "x",  "Nonce", "Signature"};

constexpr const char *kSm2CurveP = "0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";

// Starts a digest-sign or digest-verify with SM3 on the key, then sets
// the identifier when one is given.
MdCtx digest_init(EVP_PKEY *pk, bool sign, const bytes *id) {
    MdCtx m(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    const int ok = sign ? EVP_DigestSignInit_ex(m.get(), &pctx, "SM3", nullptr, nullptr, pk, nullptr)
                        : EVP_DigestVerifyInit_ex(m.get(), &pctx, "SM3", nullptr, nullptr, pk, nullptr);
    if (ok != 1) return nullptr;
    if (id && EVP_PKEY_CTX_set1_id(pctx, id->data(), static_cast<int>(id->size())) != 1) return nullptr;
    return m;
}

bytes digest_sign(EVP_PKEY *pk, const bytes &id, const bytes &msg) {
    MdCtx m = digest_init(pk, true, &id);
    size_t len = 0;
    if (!m || EVP_DigestSign(m.get(), nullptr, &len, msg.data(), msg.size()) != 1) return {};
    bytes sig(len);
    if (EVP_DigestSign(m.get(), sig.data(), &len, msg.data(), msg.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

int digest_verify(EVP_PKEY *pk, const bytes &id, const bytes &msg, const bytes &sig) {
    MdCtx m = digest_init(pk, false, &id);
    if (!m) return -100;
    return EVP_DigestVerify(m.get(), sig.data(), sig.size(), msg.data(), msg.size());
}

// The core's verification of a message under an identifier: e = H(Z || M)
// computed there, apart from the provider's lazy Z.
int core_verify(const EC_KEY *k, const bytes &id, const bytes &msg, const bytes &der) {
    const unsigned char *p = der.data();
    Sig s(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    Md sm3 = md("SM3");
    if (!s) return -100;
    return vnr_sm2_do_verify(k, sm3.get(), s.get(), id.data(), id.size(), msg.data(), msg.size());
}

// The dispatch table called directly, for an EC_KEY of any curve.
struct Direct {
    const VNR_DISPATCH *t = vnr_sm2_signature_functions;
    void *ctx = dispatch_fn<vnr::func::SIGNATURE_NEWCTX::type>(t, VNR_FUNC_SIGNATURE_NEWCTX)(nullptr, nullptr);
    ~Direct() { dispatch_fn<vnr::func::SIGNATURE_FREECTX::type>(t, VNR_FUNC_SIGNATURE_FREECTX)(ctx); }
    int digest_verify_init(const char *md, EC_KEY *k) {
        return dispatch_fn<vnr::func::SIGNATURE_DIGEST_VERIFY_INIT::type>(t, VNR_FUNC_SIGNATURE_DIGEST_VERIFY_INIT)(
            ctx, md, k, nullptr);
    }
    int update(const bytes &b) {
        return dispatch_fn<vnr::func::SIGNATURE_DIGEST_VERIFY_UPDATE::type>(
            t, VNR_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE)(ctx, b.data(), b.size());
    }
    int verify_final(const bytes &sig) {
        return dispatch_fn<vnr::func::SIGNATURE_DIGEST_VERIFY_FINAL::type>(t, VNR_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL)(
            ctx, sig.data(), sig.size());
    }
    int verify_init(EC_KEY *k) {
        return dispatch_fn<vnr::func::SIGNATURE_VERIFY_INIT::type>(t, VNR_FUNC_SIGNATURE_VERIFY_INIT)(ctx, k,
                                                                                                     nullptr);
    }
    int verify(const bytes &sig, const bytes &tbs) {
        return dispatch_fn<vnr::func::SIGNATURE_VERIFY::type>(t, VNR_FUNC_SIGNATURE_VERIFY)(
            ctx, sig.data(), sig.size(), tbs.data(), tbs.size());
    }
    int set(const VNR_PARAM *p) {
        return dispatch_fn<vnr::func::SIGNATURE_SET_CTX_PARAMS::type>(t, VNR_FUNC_SIGNATURE_SET_CTX_PARAMS)(ctx, p);
    }
    int get(VNR_PARAM *p) {
        return dispatch_fn<vnr::func::SIGNATURE_GET_CTX_PARAMS::type>(t, VNR_FUNC_SIGNATURE_GET_CTX_PARAMS)(ctx, p);
    }
    int set_distid(const bytes &id) {
        const VNR_PARAM p[] = {VNR_PARAM_make_octet_string("distid", const_cast<uint8_t *>(id.data()), id.size()),
                               VNR_PARAM_make_end()};
        return set(p);
    }
};

bytes algorithm_id(Direct &d) {
    unsigned char buf[256];
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), VNR_PARAM_make_end()};
    if (d.get(p) != 1) return {0xEE};
    return bytes(buf, buf + p[0].return_size);
}

// ---- Published signatures ------------------------------------------------------

TEST_F(Sm2SigTest, BotanSignaturesOnTheSm2CurveThroughDigestVerify) {
    int seen = 0;
    run_carried("botan/pubkey/sm2_sig.vec", kSigKeys, "Signature", [&](const std::map<std::string, std::string> &v) {
        if (v.at("P") != kSm2CurveP) return;
        Key k = key_on(Group(EC_GROUP_new_by_curve_name(kNidSm2)).get(), bn_hex(v.at("x")).get());
        Pkey pk = pkey_of(k.get());
        ASSERT_TRUE(pk);
        const bytes msg = hex(v.at("Msg")), id = text_bytes(v.at("Ident"));
        const bytes der = der_of_rs(hex(v.at("Signature")));
        if (v.at("Hash") != "SM3") {
            // SM3 is the only digest of SM2 signatures here.
            MdCtx m(EVP_MD_CTX_new());
            EXPECT_NE(1, EVP_DigestVerifyInit_ex(m.get(), nullptr, "SHA256", nullptr, nullptr, pk.get(), nullptr));
            EXPECT_EQ(PROV_R_INVALID_DIGEST, newest_reason());
            return;
        }
        seen++;
        EXPECT_EQ(1, digest_verify(pk.get(), id, msg, der));
        bytes other = msg;
        other.back() ^= 1;
        EXPECT_EQ(0, digest_verify(pk.get(), id, other, der));
        EXPECT_EQ(0, digest_verify(pk.get(), text_bytes("someone else"), msg, der));
        // A signature of ours over the same message, checked by the core.
        const bytes own = digest_sign(pk.get(), id, msg);
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(1, core_verify(k.get(), id, msg, own));
        EXPECT_EQ(1, digest_verify(pk.get(), id, msg, own));
    });
    EXPECT_EQ(1, seen);
}

TEST_F(Sm2SigTest, BotanSignaturesOnEveryCurveThroughTheDispatchTable) {
    run_carried("botan/pubkey/sm2_sig.vec", kSigKeys, "Signature", [](const std::map<std::string, std::string> &v) {
        Group g = group_of(v);
        ASSERT_TRUE(g);
        Key k = key_on(g.get(), bn_hex(v.at("x")).get());
        ASSERT_TRUE(k);
        const bytes msg = hex(v.at("Msg")), id = text_bytes(v.at("Ident"));
        const bytes der = der_of_rs(hex(v.at("Signature")));
        Direct d;
        if (v.at("Hash") == "Raw") {
            // The message is e itself: a prepared digest.
            ASSERT_EQ(1, d.verify_init(k.get()));
            EXPECT_EQ(1, d.verify(der, msg));
            return;
        }
        if (v.at("Hash") != "SM3") {
            EXPECT_EQ(0, d.digest_verify_init("SHA256", k.get()));
            EXPECT_EQ(PROV_R_INVALID_DIGEST, newest_reason());
            return;
        }
        ASSERT_EQ(1, d.digest_verify_init("SM3", k.get()));
        ASSERT_EQ(1, d.set_distid(id));
        ASSERT_EQ(1, d.update(msg));
        EXPECT_EQ(1, d.verify_final(der));
    });
}

// ---- The identifier and Z --------------------------------------------------------

// "distid" is taken only between a digest init and the first data; set
// there it is the identifier of Z, and an empty value clears it.
TEST_F(Sm2SigTest, DistidIsTakenOnlyBeforeTheFirstData) {
    Key k = sm2_key();
    Pkey pk = pkey_of(k.get());
    ASSERT_TRUE(pk);
    const bytes id = text_bytes("ALICE123@YAHOO.COM"), msg = text_bytes("message digest");

    // Right after the init: Z is made with it.
    const bytes sig = digest_sign(pk.get(), id, msg);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(1, core_verify(k.get(), id, msg, sig));
    EXPECT_EQ(0, core_verify(k.get(), {}, msg, sig));

    // After an update: refused without an error entry, and the signature
    // is made with the identifier held before (none).
    {
        MdCtx m = digest_init(pk.get(), true, nullptr);
        ASSERT_TRUE(m);
        ASSERT_EQ(1, EVP_DigestSignUpdate(m.get(), msg.data(), msg.size()));
        ERR_clear_queue();
        const VNR_PARAM p[] = {
            VNR_PARAM_make_octet_string("distid", const_cast<uint8_t *>(id.data()), id.size()),
            VNR_PARAM_make_end()};
        EXPECT_NE(1, EVP_PKEY_CTX_set_params(EVP_MD_CTX_get_pkey_ctx(m.get()), p));
        unsigned char buf[80];
        size_t len = sizeof buf;
        ASSERT_EQ(1, EVP_DigestSignFinal(m.get(), buf, &len));
        EXPECT_EQ(1, core_verify(k.get(), {}, msg, bytes(buf, buf + len)));
    }

    // Before any digest init (a sign-init of prepared digests): refused
    // without an error entry.
    {
        Direct d;
        EXPECT_EQ(0, d.set_distid(id));
        ASSERT_EQ(1, d.verify_init(k.get()));
        EXPECT_EQ(0, d.set_distid(id));
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }

    // Set, then cleared by an empty value: Z of the empty identifier.  An
    // identifier longer than ENTL can count (8190 bytes) is refused.
    {
        MdCtx m = digest_init(pk.get(), true, &id);
        ASSERT_TRUE(m);
        const bytes too_long(8191, 'a');
        EXPECT_NE(1, EVP_PKEY_CTX_set1_id(EVP_MD_CTX_get_pkey_ctx(m.get()), too_long.data(), 8191));
        EXPECT_EQ(SM2_R_ID_TOO_LARGE, newest_reason());
        ASSERT_EQ(1, EVP_PKEY_CTX_set1_id(EVP_MD_CTX_get_pkey_ctx(m.get()), too_long.data(), 8190));
        const VNR_PARAM p[] = {VNR_PARAM_make_octet_string("distid", nullptr, 0), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(EVP_MD_CTX_get_pkey_ctx(m.get()), p));
        unsigned char buf[80];
        size_t len = sizeof buf;
        ASSERT_EQ(1, EVP_DigestSign(m.get(), buf, &len, msg.data(), msg.size()));
        EXPECT_EQ(1, core_verify(k.get(), {}, msg, bytes(buf, buf + len)));
    }
}

// A final without an update signs H(Z) alone: the empty message.  A size
// query leaves the digest open, and a copy of a running context finishes
// as the original does.
TEST_F(Sm2SigTest, FinalWithoutDataSizeQueriesAndCopies) {
    Key k = sm2_key();
    Pkey pk = pkey_of(k.get());
    ASSERT_TRUE(pk);
    const bytes id = text_bytes("1234567812345678"), msg = text_bytes("abc");

    MdCtx m = digest_init(pk.get(), true, &id);
    ASSERT_TRUE(m);
    size_t len = 0;
    ASSERT_EQ(1, EVP_DigestSignFinal(m.get(), nullptr, &len));
    EXPECT_EQ(static_cast<size_t>(ECDSA_size(k.get())), len);
    bytes sig(len);
    ASSERT_EQ(1, EVP_DigestSignFinal(m.get(), sig.data(), &len));
    sig.resize(len);
    EXPECT_EQ(1, core_verify(k.get(), id, {}, sig));
    EXPECT_EQ(1, digest_verify(pk.get(), id, {}, sig));

    MdCtx a = digest_init(pk.get(), true, &id);
    ASSERT_TRUE(a);
    ASSERT_EQ(1, EVP_DigestSignUpdate(a.get(), msg.data(), 1));
    MdCtx b(EVP_MD_CTX_new());
    ASSERT_EQ(1, EVP_MD_CTX_copy_ex(b.get(), a.get()));
    for (EVP_MD_CTX *c : {a.get(), b.get()}) {
        ASSERT_EQ(1, EVP_DigestSignUpdate(c, msg.data() + 1, msg.size() - 1));
        unsigned char buf[80];
        size_t n = sizeof buf;
        ASSERT_EQ(1, EVP_DigestSignFinal(c, buf, &n));
        EXPECT_EQ(1, core_verify(k.get(), id, msg, bytes(buf, buf + n)));
    }
}

// ---- Prepared digests and the parameters ---------------------------------------------

TEST_F(Sm2SigTest, PreparedDigestsThroughSignAndVerify) {
    Key k = sm2_key();
    Pkey pk = pkey_of(k.get());
    ASSERT_TRUE(pk);
    const bytes e(32, 0x5a), short_e(20, 0x5a);
    Pctx s(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr));
    ASSERT_EQ(1, EVP_PKEY_sign_init(s.get()));
    size_t len = 0;
    ASSERT_EQ(1, EVP_PKEY_sign(s.get(), nullptr, &len, e.data(), e.size()));
    ASSERT_EQ(static_cast<size_t>(ECDSA_size(k.get())), len);
    bytes sig(len);
    // A buffer below the size, or a digest of another length: refused.
    size_t small = len - 1;
    EXPECT_NE(1, EVP_PKEY_sign(s.get(), sig.data(), &small, e.data(), e.size()));
    EXPECT_NE(1, EVP_PKEY_sign(s.get(), sig.data(), &len, short_e.data(), short_e.size()));
    len = sig.size();
    ASSERT_EQ(1, EVP_PKEY_sign(s.get(), sig.data(), &len, e.data(), e.size()));
    sig.resize(len);

    Pctx v(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr));
    ASSERT_EQ(1, EVP_PKEY_verify_init(v.get()));
    EXPECT_EQ(1, EVP_PKEY_verify(v.get(), sig.data(), sig.size(), e.data(), e.size()));
    EXPECT_EQ(0, EVP_PKEY_verify(v.get(), sig.data(), sig.size(), short_e.data(), short_e.size()));
    bytes other = e;
    other[0] ^= 1;
    EXPECT_EQ(0, EVP_PKEY_verify(v.get(), sig.data(), sig.size(), other.data(), other.size()));
}

TEST_F(Sm2SigTest, DigestDigestSizeAndAlgorithmId) {
    Key k = sm2_key();
    Direct d;
    auto set_str = [&](const char *key, const char *val) {
        const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string(key, const_cast<char *>(val), 0), VNR_PARAM_make_end()};
        return d.set(p);
    };
    auto set_size = [&](size_t n) {
        const VNR_PARAM p[] = {VNR_PARAM_make_size_t("digest-size", &n), VNR_PARAM_make_end()};
        return d.set(p);
    };
    // A fresh context: the stored name, no identifier.
    char name[32] = {};
    size_t size = 0;
    VNR_PARAM q[] = {VNR_PARAM_make_utf8_string("digest", name, sizeof name), VNR_PARAM_make_size_t("digest-size", &size),
                     VNR_PARAM_make_end()};
    ASSERT_EQ(1, d.get(q));
    EXPECT_STREQ("SM3", name);
    EXPECT_EQ(32u, size);
    EXPECT_EQ(bytes{}, algorithm_id(d));

    ERR_clear_queue();
    EXPECT_EQ(0, set_str("digest", "SHA2-256"));
    EXPECT_EQ(PROV_R_INVALID_DIGEST, newest_reason());
    EXPECT_EQ(1, set_str("digest", "SM3"));
    EXPECT_EQ(1, set_size(32));
    EXPECT_EQ(0, set_size(20));
    EXPECT_EQ(PROV_R_INVALID_DIGEST_SIZE, newest_reason());
    ERR_clear_queue();
    EXPECT_EQ(0, set_str("digest", "a-name-of-fifty-bytes-or-more-is-never-a-digest-name"));
    EXPECT_EQ(PROV_R_INVALID_DIGEST, newest_reason());

    ASSERT_EQ(1, d.digest_verify_init(nullptr, k.get()));
    EXPECT_EQ((bytes{0x30, 0x0A, 0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75}), algorithm_id(d));
    // The front end hands it on too.
    Pkey pk = pkey_of(k.get());
    MdCtx m = digest_init(pk.get(), true, nullptr);
    ASSERT_TRUE(m);
    unsigned char aid[64];
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", aid, sizeof aid), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_get_params(EVP_MD_CTX_get_pkey_ctx(m.get()), p));
    EXPECT_EQ(12u, p[0].return_size);
}

}  // namespace

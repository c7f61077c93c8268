// The parameter lists of the RSA, ECDSA and DSA signatures in each state of
// a context, entry by entry (name, type and stated size, in order): they
// are observable, and the walkers must take what they list.  A preset
// algorithm lists its "signature" only while it verifies a message, its
// nonce type (and ECDSA's "kat") always; DSA's digest-mode operation keeps
// only the nonce type settable.

#include "dsa_family_test_util.h"

#include <cstring>
#include <string>

namespace {

using namespace dsafam;
using SigParamLists = vnrtest::QueueClearedTest;

std::string entries(const VNR_PARAM *p) {
    if (!p) return "(none)";
    std::string s;
    for (; p->key; ++p) {
        const char *t = p->data_type == VNR_PARAM_UTF8_STRING    ? "s"
                        : p->data_type == VNR_PARAM_OCTET_STRING ? "o"
                                                                 : "n";
        s += std::string(p->key) + "/" + t + "/" + std::to_string(p->data_size) + " ";
    }
    return s;
}

enum class State { sign, digest_sign, verify_message, sign_message };

struct Lists {
    std::string gettable, settable;
};

Lists lists_of(EVP_PKEY *key, const char *alg, State st) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    MdCtx m(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = c.get();
    Sig s(EVP_SIGNATURE_fetch(nullptr, alg, nullptr));
    int ok = 0;
    switch (st) {
    case State::sign: ok = EVP_PKEY_sign_init_ex2(pctx, s.get(), nullptr); break;
    case State::digest_sign:
        ok = EVP_DigestSignInit_ex(m.get(), &pctx, "SHA2-256", nullptr, nullptr, key, nullptr);
        break;
    case State::verify_message: ok = EVP_PKEY_verify_message_init(pctx, s.get(), nullptr); break;
    case State::sign_message: ok = EVP_PKEY_sign_message_init(pctx, s.get(), nullptr); break;
    }
    if (ok != 1) return {"init failed", ""};
    return {entries(EVP_PKEY_CTX_gettable_params(pctx)), entries(EVP_PKEY_CTX_settable_params(pctx))};
}

TEST_F(SigParamLists, EveryStateListsItsParametersInOrder) {
    Pkey rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Pkey dsa = dsa_key_of(rfc6979_dsa_2048());
    ASSERT_TRUE(rsa && ec && dsa);

    // The fixed-width numbers state their width: a size_t's, an unsigned
    // int's.
    const std::string z = std::to_string(sizeof(size_t)), u = std::to_string(sizeof(unsigned int));
    const std::string rsa_get = "algorithm-id/o/0 pad-mode/s/0 digest/s/0 mgf1-digest/s/0 saltlen/s/0 ";
    const std::string ec_get = "algorithm-id/o/0 digest-size/n/" + z + " digest/s/0 nonce-type/n/" + u + " ";
    const std::string ec_set =
        "digest/s/0 digest-size/n/" + z + " properties/s/0 kat/n/" + u + " nonce-type/n/" + u + " ";
    const std::string dsa_get = "algorithm-id/o/0 digest/s/0 nonce-type/n/" + u + " ";
    struct Case {
        EVP_PKEY *key;
        const char *alg;
        State st;
        std::string gettable, settable;
    } cases[] = {
        {rsa.get(), "RSA", State::sign, rsa_get,
         "digest/s/0 properties/s/0 pad-mode/s/0 mgf1-digest/s/0 mgf1-properties/s/0 saltlen/s/0 "},
        {rsa.get(), "RSA", State::digest_sign, rsa_get, "pad-mode/s/0 mgf1-digest/s/0 mgf1-properties/s/0 saltlen/s/0 "},
        {rsa.get(), "RSA-SHA2-256", State::verify_message, rsa_get, "signature/o/0 "},
        {rsa.get(), "RSA-SHA2-256", State::sign_message, rsa_get, "(none)"},
        // SM3 has no PKCS#1 v1.5 identifier here: not listed, not answered.
        {rsa.get(), "RSA-SM3", State::sign_message, rsa_get.substr(std::strlen("algorithm-id/o/0 ")), "(none)"},
        {ec.get(), "ECDSA", State::sign, ec_get, ec_set},
        {ec.get(), "ECDSA", State::digest_sign, ec_get, ec_set},
        {ec.get(), "ECDSA-SHA2-256", State::verify_message, ec_get, "signature/o/0 kat/n/" + u + " nonce-type/n/" + u + " "},
        {ec.get(), "ECDSA-SHA2-256", State::sign_message, ec_get, "kat/n/" + u + " nonce-type/n/" + u + " "},
        {dsa.get(), "DSA", State::sign, dsa_get, "digest/s/0 properties/s/0 nonce-type/n/" + u + " "},
        {dsa.get(), "DSA", State::digest_sign, dsa_get, "nonce-type/n/" + u + " "},
        {dsa.get(), "DSA-SHA2-256", State::verify_message, dsa_get, "signature/o/0 nonce-type/n/" + u + " "},
        {dsa.get(), "DSA-SHA2-256", State::sign_message, dsa_get, "nonce-type/n/" + u + " "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.alg) + " state " + std::to_string(static_cast<int>(c.st)));
        const Lists l = lists_of(c.key, c.alg, c.st);
        EXPECT_EQ(l.gettable, c.gettable);
        EXPECT_EQ(l.settable, c.settable);
    }
}

// A listed number that changes nothing is still checked where it is set:
// ECDSA's "kat" (composable and preset) and HMAC's "digest-noinit" and
// "digest-oneshot" take a number and refuse a text with the reason of its
// type.
TEST_F(SigParamLists, ListedFlagsWithoutEffectRefuseAText) {
    Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    unsigned char k[32] = {1, 2, 3};
    Pkey hmac(EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr, k, sizeof k));
    ASSERT_TRUE(ec && hmac);
    struct Case {
        EVP_PKEY *key;
        const char *alg;
        const char *name;
    } cases[] = {
        {ec.get(), "ECDSA", "kat"},
        {ec.get(), "ECDSA-SHA2-256", "kat"},
        {hmac.get(), "HMAC", "digest-noinit"},
        {hmac.get(), "HMAC", "digest-oneshot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.alg) + " " + c.name);
        Ctx owned(EVP_PKEY_CTX_new_from_pkey(nullptr, c.key, nullptr));
        MdCtx m(EVP_MD_CTX_new());
        EVP_PKEY_CTX *pctx = owned.get();
        Sig s(EVP_SIGNATURE_fetch(nullptr, c.alg, nullptr));
        const int ok = c.key == hmac.get()
                           ? EVP_DigestSignInit_ex(m.get(), &pctx, "SHA2-256", nullptr, nullptr, c.key, nullptr)
                           : EVP_PKEY_sign_init_ex2(pctx, s.get(), nullptr);
        ASSERT_EQ(1, ok);
        char text[] = "1";
        const VNR_PARAM as_text[] = {VNR_PARAM_make_utf8_string(c.name, text, 0), VNR_PARAM_make_end()};
        ERR_clear_queue();
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(pctx, as_text));
        EXPECT_EQ(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE, vnr_err_code_reason(ERR_peek_newest_code()));
        ERR_clear_queue();
        int one = 1;
        const VNR_PARAM as_number[] = {VNR_PARAM_make_int(c.name, &one), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_CTX_set_params(pctx, as_number));
    }
}

}  // namespace

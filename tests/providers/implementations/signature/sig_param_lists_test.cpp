// The parameter lists of the RSA, ECDSA and DSA signatures in each state of
// a context, entry by entry (name, type and stated size, in order): they
// are observable, and the walkers must take what they list.  A preset
// algorithm lists its "signature" only while it verifies a message.

#include "dsa_family_test_util.h"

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
        {ec.get(), "ECDSA", State::sign, ec_get, ec_set},
        {ec.get(), "ECDSA", State::digest_sign, ec_get, ec_set},
        {ec.get(), "ECDSA-SHA2-256", State::verify_message, ec_get, "signature/o/0 kat/n/" + u + " nonce-type/n/" + u + " "},
        {ec.get(), "ECDSA-SHA2-256", State::sign_message, ec_get, ""},
        {dsa.get(), "DSA", State::sign, dsa_get, "digest/s/0 properties/s/0 nonce-type/n/" + u + " "},
        {dsa.get(), "DSA", State::digest_sign, dsa_get, ""},
        {dsa.get(), "DSA-SHA2-256", State::verify_message, dsa_get, "signature/o/0 nonce-type/n/" + u + " "},
        {dsa.get(), "DSA-SHA2-256", State::sign_message, dsa_get, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.alg) + " state " + std::to_string(static_cast<int>(c.st)));
        const Lists l = lists_of(c.key, c.alg, c.st);
        EXPECT_EQ(l.gettable, c.gettable);
        EXPECT_EQ(l.settable, c.settable);
    }
}

}  // namespace

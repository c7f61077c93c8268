// Key exchange on key contexts: the derivation start, the peer key with its
// checks and the derivation, through the recording provider's exchange and
// through an application's legacy key method for RSA keys.  Both compute
// the same toy secret (the XOR of the two moduli), so the two paths and a
// direct computation must agree.

#include "recording_provider.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr uint32_t evp_code(int reason) { return (6u << 23) | static_cast<uint32_t>(reason); }

// The RSA record of a legacy key object.
const RSA *rsa_of(const EVP_PKEY *pk) { return static_cast<const RSA *>(pk->pkey); }

// The XOR of the moduli of two 2048-bit RSA keys.
bytes xor_of_moduli(const EVP_PKEY *a, const EVP_PKEY *b) {
    bytes x(256), y(256);
    EXPECT_EQ(256, BN_bn2binpad(RSA_get0_n(rsa_of(a)), x.data(), 256));
    EXPECT_EQ(256, BN_bn2binpad(RSA_get0_n(rsa_of(b)), y.data(), 256));
    for (size_t i = 0; i < x.size(); i++) x[i] ^= y[i];
    return x;
}

// ---- the application's legacy key method ------------------------------------------------------
//
// What the method was called with, and what its peer probe answers.
struct LegacyLog {
    int derive_inits = 0, derives = 0;
    std::vector<int> peer_ctrls;  // p1 of each peer-key control: 0 probe, 1 install
    int probe_answer = 1;
    int init_answer = 1;
};
LegacyLog g_legacy;

int legacy_derive_init(EVP_PKEY_CTX *) {
    g_legacy.derive_inits++;
    return g_legacy.init_answer;
}

int legacy_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen) {
    g_legacy.derives++;
    EVP_PKEY *own = EVP_PKEY_CTX_get0_pkey(ctx), *peer = EVP_PKEY_CTX_get0_peerkey(ctx);
    if (!own || !peer || !key || *keylen < 256) return 0;
    bytes s = xor_of_moduli(own, peer);
    std::copy(s.begin(), s.end(), key);
    *keylen = s.size();
    return 1;
}

int legacy_ctrl(EVP_PKEY_CTX *, int type, int p1, void *) {
    if (type != EVP_PKEY_CTRL_PEER_KEY) return -2;
    g_legacy.peer_ctrls.push_back(p1);
    return p1 == 0 ? g_legacy.probe_answer : 1;
}

class ExchangeTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        g_legacy = {};
        ASSERT_NE(nullptr, own = recprov::legacy_rsa(rsatest::kRsa2048));
        ASSERT_NE(nullptr, peer = recprov::legacy_rsa(rsatest::kRsa2048ThreePrimes));
    }
    void TearDown() override {
        if (meth) {
            EVP_PKEY_meth_remove(meth);
            EVP_PKEY_meth_free(meth);
        }
        EVP_PKEY_free(own);
        EVP_PKEY_free(peer);
        ProviderTest::TearDown();
    }

    // Adds the application's method for RSA keys: from now on every context
    // on an RSA key is legacy and runs it.
    void add_legacy_method() {
        ASSERT_NE(nullptr, meth = EVP_PKEY_meth_new(EVP_PKEY_RSA, EVP_PKEY_FLAG_AUTOARGLEN));
        EVP_PKEY_meth_set_derive(meth, legacy_derive_init, legacy_derive);
        EVP_PKEY_meth_set_ctrl(meth, legacy_ctrl, nullptr);
        ASSERT_EQ(1, EVP_PKEY_meth_add0(meth));
    }

    int count(const char *what) const { return static_cast<int>(rec->calls_of(what).size()); }

    EVP_PKEY *own = nullptr, *peer = nullptr;
    EVP_PKEY_METHOD *meth = nullptr;
};

// The provider path: the start initialises the exchange with the own key,
// the peer goes to the provider (validated first), a null buffer asks the
// provider for the length, and the secret is the expected one.  The same
// context derives again; a second peer releases the first.
TEST_F(ExchangeTest, ProviderPathDerivesWithThePeer) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_NE(nullptr, ctx->keymgmt);
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
    EXPECT_EQ(EVP_PKEY_OP_DERIVE, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_EQ(prov, EVP_PKEY_CTX_get0_provider(ctx));
    EXPECT_EQ(1, count("keyexch.init"));
    ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, peer));
    EXPECT_EQ(1, count("keyexch.set_peer"));
    EXPECT_EQ(peer, EVP_PKEY_CTX_get0_peerkey(ctx));
    EXPECT_EQ(2, peer->references.get());

    for (int round = 0; round < 2; round++) {
        size_t len = 0;
        ASSERT_EQ(1, EVP_PKEY_derive(ctx, nullptr, &len));
        ASSERT_EQ(256u, len);
        bytes secret(len);
        ASSERT_EQ(1, EVP_PKEY_derive(ctx, secret.data(), &len));
        EXPECT_EQ(xor_of_moduli(own, peer), secret);
    }
    EXPECT_EQ(4, count("keyexch.derive"));

    ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, own));
    EXPECT_EQ(own, EVP_PKEY_CTX_get0_peerkey(ctx));
    EXPECT_EQ(1, peer->references.get()) << "the first peer was not released";
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(1, own->references.get());
}

// The legacy path (an application's method for the key type): the start
// runs the method's derive_init, the peer is probed and installed through
// the control call, the front end sizes the output (method flag 2) without
// calling the method and refuses a short buffer, and the secret is the one
// the provider derives.  A probe answering 2 keeps the peer in the method
// alone.
TEST_F(ExchangeTest, LegacyPathProbesInstallsAndSizes) {
    add_legacy_method();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(meth, ctx->pmeth);
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
    EXPECT_EQ(1, g_legacy.derive_inits);
    ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, peer));
    EXPECT_EQ((std::vector<int>{0, 1}), g_legacy.peer_ctrls);
    EXPECT_EQ(peer, EVP_PKEY_CTX_get0_peerkey(ctx));

    size_t len = 0;
    ASSERT_EQ(1, EVP_PKEY_derive(ctx, nullptr, &len));
    EXPECT_EQ(256u, len);
    EXPECT_EQ(0, g_legacy.derives);
    bytes secret(256);
    len = 255;
    EXPECT_EQ(0, EVP_PKEY_derive(ctx, secret.data(), &len));
    EXPECT_EQ(evp_code(EVP_R_BUFFER_TOO_SMALL), take_error());
    EXPECT_EQ(0, g_legacy.derives);
    len = secret.size();
    ASSERT_EQ(1, EVP_PKEY_derive(ctx, secret.data(), &len));
    EXPECT_EQ(xor_of_moduli(own, peer), secret);

    g_legacy.probe_answer = 2;
    g_legacy.peer_ctrls.clear();
    EXPECT_EQ(1, EVP_PKEY_derive_set_peer(ctx, own));
    EXPECT_EQ((std::vector<int>{0}), g_legacy.peer_ctrls);
    EXPECT_EQ(peer, EVP_PKEY_CTX_get0_peerkey(ctx));
    EVP_PKEY_CTX_free(ctx);
}

// The legacy peer checks, in order: the method must derive and take
// controls, the context must be started for an operation that has a peer,
// the context needs its own key, and the peer must be of the same type.
// A start whose derive_init fails leaves operation 0; a method without
// derive refuses the start with -2 and leaves the operation code.
TEST_F(ExchangeTest, LegacyPeerChecksAndStarts) {
    add_legacy_method();
    RSA *rsa = RSA_new();
    ASSERT_NE(nullptr, rsa);
    ASSERT_EQ(1, RSA_set0_key(rsa, BN_dup(RSA_get0_n(rsa_of(peer))), BN_dup(RSA_get0_e(rsa_of(peer))),
                              nullptr));
    EVP_PKEY *pss = EVP_PKEY_new();
    ASSERT_NE(nullptr, pss);
    ASSERT_EQ(1, EVP_PKEY_assign(pss, EVP_PKEY_RSA_PSS, rsa));

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr);
    ASSERT_NE(nullptr, ctx);
    EVP_PKEY_CTX *nokey = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    ASSERT_NE(nullptr, nokey);
    ASSERT_EQ(meth, nokey->pmeth);

    const struct {
        const char *name;
        EVP_PKEY_CTX *ctx;
        EVP_PKEY *peer;
        int result;
        int reason;
    } cases[] = {
        {"not started", ctx, peer, -1, EVP_R_OPERATION_NOT_INITIALIZED},
        {"no own key", nokey, peer, -1, EVP_R_NO_KEY_SET},
        {"peer of another type", ctx, pss, -1, EVP_R_DIFFERENT_KEY_TYPES},
        {"same type", ctx, peer, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reason != EVP_R_OPERATION_NOT_INITIALIZED) {
            ASSERT_EQ(1, EVP_PKEY_derive_init(c.ctx));
        }
        EXPECT_EQ(c.result, EVP_PKEY_derive_set_peer(c.ctx, c.peer));
        if (c.reason) {
            EXPECT_EQ(evp_code(c.reason), take_error());
        }
    }

    g_legacy.init_answer = 0;
    EXPECT_EQ(0, EVP_PKEY_derive_init(ctx));
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EVP_PKEY_meth_set_derive(meth, legacy_derive_init, nullptr);
    EXPECT_EQ(-2, EVP_PKEY_derive_init(ctx));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(EVP_PKEY_OP_DERIVE, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_EQ(-2, EVP_PKEY_derive_set_peer(ctx, peer));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EVP_PKEY_CTX_free(nokey);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pss);
}

// A provider init that fails makes the start answer 0 without a reset:
// the operation code and the provider's operation context stay.
TEST_F(ExchangeTest, FailedProviderInitKeepsTheOperation) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr);
    ASSERT_NE(nullptr, ctx);
    int one = 1;
    const VNR_PARAM fail[] = {VNR_PARAM_make_int("fail-init", &one), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_derive_init_ex(ctx, fail));
    EXPECT_EQ(EVP_PKEY_OP_DERIVE, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_NE(nullptr, ctx->algctx);
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(count("keyexch.newctx"), count("keyexch.freectx"));
}

// A context with a key manager and no key gets a blank key of its type at
// the start, made by the key manager and handed to the exchange.
TEST_F(ExchangeTest, StartWithoutKeyMakesABlankKey) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, ctx);
    const int made = rec->newdata.load();
    ASSERT_EQ(1, EVP_PKEY_derive_init_ex(ctx, nullptr));
    EVP_PKEY *blank = EVP_PKEY_CTX_get0_pkey(ctx);
    ASSERT_NE(nullptr, blank);
    EXPECT_EQ(ctx->keymgmt, blank->keymgmt);
    EXPECT_NE(nullptr, blank->keydata);
    EXPECT_EQ(made + 1, rec->newdata.load());
    EXPECT_EQ(1, count("keyexch.init"));
    EVP_PKEY_CTX_free(ctx);
}

// The validation of a peer on the provider path: a peer that no check
// serves (a foreign RSA key, whose context runs the legacy RSA key method,
// which has no public check) fails with -1 and leaves the context's peer
// unset; with validation off the same peer goes to the provider.
TEST_F(ExchangeTest, PeerValidationCanBeTurnedOff) {
    RSA_METHOD *other = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, other);
    RSA *rsa = recprov::make_rsa(rsatest::kRsa2048ThreePrimes);
    ASSERT_NE(nullptr, rsa);
    ASSERT_EQ(1, RSA_set_method(rsa, other));
    EVP_PKEY *foreign = EVP_PKEY_new();
    ASSERT_NE(nullptr, foreign);
    ASSERT_EQ(1, EVP_PKEY_assign(foreign, EVP_PKEY_RSA, rsa));

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
    EXPECT_EQ(-1, EVP_PKEY_derive_set_peer(ctx, foreign));
    ERR_clear_queue();  // the check's own reasons
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_get0_peerkey(ctx));
    EXPECT_EQ(0, count("keyexch.set_peer"));
    EXPECT_EQ(1, EVP_PKEY_derive_set_peer_ex(ctx, foreign, 0));
    EXPECT_EQ(1, count("keyexch.set_peer"));
    EXPECT_EQ(foreign, EVP_PKEY_CTX_get0_peerkey(ctx));
    size_t len = 256;
    bytes secret(len);
    ASSERT_EQ(1, EVP_PKEY_derive(ctx, secret.data(), &len));
    EXPECT_EQ(xor_of_moduli(own, foreign), secret);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(foreign);
    RSA_meth_free(other);
}

// Calls that cannot run: a null context (the start answers -2, the others
// -1), a null length, a context not started for derivation, and a provider
// context started for another operation, which has no legacy method to
// take a peer.
TEST_F(ExchangeTest, BadCalls) {
    size_t len = 0;
    unsigned char buf[256];
    EXPECT_EQ(-2, EVP_PKEY_derive_init(nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(-1, EVP_PKEY_derive_set_peer(nullptr, peer));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(-1, EVP_PKEY_derive(nullptr, buf, &len));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-1, EVP_PKEY_derive(ctx, buf, &len));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_INITIALIZED), take_error());
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
    EXPECT_EQ(-1, EVP_PKEY_derive(ctx, buf, nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    ASSERT_EQ(1, EVP_PKEY_sign_init(ctx));
    EXPECT_EQ(-1, EVP_PKEY_derive(ctx, buf, &len));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_INITIALIZED), take_error());
    EXPECT_EQ(-2, EVP_PKEY_derive_set_peer(ctx, peer));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

// The X25519 and X448 key exchanges: Wycheproof's vectors through
// EVP_PKEY_derive, and through the dispatch tables the slots' key-length
// check, the size query, the short buffer, the small-order peer, the
// parameters and duplication.

#include "exch_test_util.h"
#include "vectors.h"

#include "internal/ecx.h"
#include "prov/proverr.h"
#include "tables/keyexch.h"

#include <string>

namespace {

using namespace exchtest;
namespace vectors = vnrtest::vectors;
namespace fn_id = vnr::func;

class EcxExchange : public ExchTest {};

// Shared by both curves, which differ only in the file and the key type's name. The own key has to
// import, but a peer that does not import counts as a refusal, as if derive had failed.
void run_wycheproof(const char *file, const char *type) {
    vectors::run_wycheproof(file, {.algorithm = "XDH"}, [&](const vectors::wycheproof_case &c) {
        bytes priv = c.bytes("private"), pub = c.bytes("public");
        Pkey own = from_params(type, EVP_PKEY_KEYPAIR, {VNR_PARAM_make_octet_string("priv", priv.data(), priv.size())});
        Pkey peer = from_params(type, EVP_PKEY_PUBLIC_KEY, {VNR_PARAM_make_octet_string("pub", pub.data(), pub.size())});
        ASSERT_TRUE(own);
        std::optional<bytes> secret = peer ? derive(own.get(), peer.get()) : std::nullopt;
        if (secret) {
            // An accepted case may not be marked invalid, and its secret has to match. The refusal
            // branch is stricter than the ECDH test's, as it also looks at the secret the vector
            // expected.
            EXPECT_NE(c.result(), vectors::expected::invalid);
            EXPECT_EQ(*secret, c.bytes("shared"));
        } else {
            // Only an all-zero result (a small-order peer) is refused.
            EXPECT_NE(c.result(), vectors::expected::valid);
            EXPECT_EQ(c.bytes("shared"), bytes(c.bytes("shared").size(), 0));
        }
        ERR_clear_queue();
    }, end_masks());
}

TEST_F(EcxExchange, WycheproofX25519) { run_wycheproof("wycheproof/x25519_test.json", "X25519"); }
TEST_F(EcxExchange, WycheproofX448) { run_wycheproof("wycheproof/x448_test.json", "X448"); }

// RFC 7748 section 6.1 (X25519) and 6.2 (X448): Alice's private key and
// Bob's public key, and their shared secret.
struct Curve {
    const VNR_DISPATCH *table;
    int id;
    size_t keylen;
    const char *priv, *peer_pub, *shared;
};
const Curve kCurves[] = {
    {vnr_x25519_keyexch_functions, EVP_PKEY_X25519, 32,
     "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {vnr_x448_keyexch_functions, EVP_PKEY_X448, 56,
     "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
     "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
     "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
};

// Holds one key and frees it at the end of the scope, also when an ASSERT leaves the test early.
// It must not be copied, as both destructors would free the same pointer.
struct Key {
    ECX_KEY *k;
    explicit Key(ECX_KEY *key) : k(key) {}
    ~Key() { vnr_ecx_key_free(k); }
};
ECX_KEY *make(int id, const bytes &b, ecx_key_op_t op) {
    return vnr_ecx_key_op(nullptr, b.data(), b.size(), id, op, nullptr, nullptr);
}

// Drives one exchange context straight through its dispatch table, without the EVP layer. Given a
// context it takes that over, as for a duplicate; given null it makes a new one. Either way the
// destructor frees it.
struct Exch {
    const VNR_DISPATCH *t;
    void *ctx;
    explicit Exch(const VNR_DISPATCH *table, void *c = nullptr) : t(table), ctx(c ? c : fn<fn_id::KEYEXCH_NEWCTX>(table)(nullptr)) {}
    ~Exch() { fn<fn_id::KEYEXCH_FREECTX>(t)(ctx); }
    int init(ECX_KEY *k) { return fn<fn_id::KEYEXCH_INIT>(t)(ctx, k, nullptr); }
    int peer(ECX_KEY *k) { return fn<fn_id::KEYEXCH_SET_PEER>(t)(ctx, k); }
    int derive(unsigned char *out, size_t *len, size_t size) { return fn<fn_id::KEYEXCH_DERIVE>(t)(ctx, out, len, size); }
};

TEST_F(EcxExchange, DispatchEdges) {
    for (const Curve &cv : kCurves) {
        SCOPED_TRACE(cv.keylen);
        // Picks the curve that is not under test, whose key length differs and whose keys must
        // therefore be refused.
        const Curve &other = &cv == &kCurves[0] ? kCurves[1] : kCurves[0];
        Key own(make(cv.id, vectors::from_hex(cv.priv), ECX_KEY_OP_PRIVATE));
        Key peer(make(cv.id, vectors::from_hex(cv.peer_pub), ECX_KEY_OP_PUBLIC));
        Key wrong(make(other.id, vectors::from_hex(other.priv), ECX_KEY_OP_PRIVATE));
        Key zero(make(cv.id, bytes(cv.keylen, 0), ECX_KEY_OP_PUBLIC));
        ASSERT_TRUE(own.k && peer.k && wrong.k && zero.k);
        // Declared after the keys, so it is destroyed before them and the context is gone when the
        // test drops its own key references.
        Exch x(cv.table);
        ASSERT_NE(x.ctx, nullptr);
        // 64 bytes is more than either secret, which leaves room behind it for the overrun check.
        unsigned char out[64];
        size_t len = 0;

        // No keys: "missing key", even for the size query.
        EXPECT_EQ(x.derive(nullptr, &len, 0), 0);
        EXPECT_EQ(newest_reason(), PROV_R_MISSING_KEY);
        ASSERT_EQ(x.init(own.k), 1);
        // The own key alone is not enough: the size query also needs a peer before it answers.
        EXPECT_EQ(x.derive(nullptr, &len, 0), 0);
        EXPECT_EQ(newest_reason(), PROV_R_MISSING_KEY);

        // A key of the other curve is refused in either slot; the slot
        // keeps its key.
        EXPECT_EQ(x.init(wrong.k), 0);
        EXPECT_EQ(newest_reason(), ERR_R_INTERNAL_ERROR);
        EXPECT_EQ(x.peer(wrong.k), 0);
        EXPECT_EQ(newest_reason(), ERR_R_INTERNAL_ERROR);
        ASSERT_EQ(x.peer(peer.k), 1);

        len = 0;
        EXPECT_EQ(x.derive(nullptr, &len, 0), 1);
        EXPECT_EQ(len, cv.keylen);
        // One byte short is refused outright. An ECDH secret would be truncated here, but these
        // exchanges return the whole secret or nothing.
        EXPECT_EQ(x.derive(out, &len, cv.keylen - 1), 0);
        EXPECT_EQ(newest_reason(), PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        // Marks the buffer so that a write past the secret shows up in the byte right after it,
        // out[32] for X25519 and out[56] for X448.
        std::fill(std::begin(out), std::end(out), 0xAA);
        ASSERT_EQ(x.derive(out, &len, sizeof out), 1);
        EXPECT_EQ(len, cv.keylen);
        EXPECT_EQ(bytes(out, out + len), vectors::from_hex(cv.shared));
        EXPECT_EQ(out[cv.keylen], 0xAA) << "written beyond the secret";

        // The duplicate holds its own references and derives the same.
        {
            // The duplicate is freed at the end of this block while x stays in use, so the two
            // contexts may not share anything that only one of them can release.
            Exch d(cv.table, fn<fn_id::KEYEXCH_DUPCTX>(cv.table)(x.ctx));
            ASSERT_NE(d.ctx, nullptr);
            unsigned char out2[64];
            size_t len2 = 0;
            ASSERT_EQ(d.derive(out2, &len2, sizeof out2), 1);
            EXPECT_EQ(bytes(out2, out2 + len2), vectors::from_hex(cv.shared));
        }

        // The all-zero peer point has small order: an all-zero result.
        ASSERT_EQ(x.peer(zero.k), 1);
        EXPECT_EQ(x.derive(out, &len, sizeof out), 0);
        EXPECT_EQ(newest_reason(), PROV_R_FAILED_DURING_DERIVATION);

        // Get succeeds and writes nothing; the gettable list is empty.
        int v = 7;
        VNR_PARAM params[] = {VNR_PARAM_make_int("ecdh-cofactor-mode", &v), VNR_PARAM_make_end()};
        EXPECT_EQ(fn<fn_id::KEYEXCH_GET_CTX_PARAMS>(cv.table)(x.ctx, params), 1);
        EXPECT_EQ(v, 7);
        EXPECT_FALSE(VNR_PARAM_was_set(&params[0]));
        EXPECT_EQ(fn<fn_id::KEYEXCH_GETTABLE_CTX_PARAMS>(cv.table)(x.ctx, nullptr)->key, nullptr);
        // The table has no entry for setting parameters, so the lookup gives null.
        EXPECT_EQ(fn<fn_id::KEYEXCH_SET_CTX_PARAMS>(cv.table), nullptr);
    }
}

}  // namespace

// The X25519, X448, Ed25519 and Ed448 key record: keys from raw bytes
// against algorithm identifiers, generated keys and their clamping, the
// PKCS#8 reader, typed parameters, duplication by selection, reference
// counting, and the shared secret of two keys on RFC 7748's vectors and
// its refusals, beside the raw X25519 function's answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "internal/curve25519.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;

// RFC 7748 sections 6.1 and 6.2: Alice's and Bob's keys and their secret.
struct Exchange {
    int id;
    const char *a, *apub, *b, *bpub, *shared;
};
const Exchange kRfc7748[] = {
    {EVP_PKEY_X25519, "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
     "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {EVP_PKEY_X448,
     "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
     "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0",
     "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d",
     "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
     "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56"
     "fd2464c335543936521c24403085d59a449a5037514a879d"},
};

// RFC 8032 section 7.1, test 1.
const char *kEd25519Priv = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char *kEd25519Pub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

using Key = std::unique_ptr<ECX_KEY, decltype(&vnr_ecx_key_free)>;
Key own(ECX_KEY *k) { return Key(k, vnr_ecx_key_free); }

bytes pub_of(const ECX_KEY *k) { return bytes(k->pubkey, k->pubkey + k->keylen); }
bytes priv_of(const ECX_KEY *k) { return k->privkey ? bytes(k->privkey, k->privkey + k->keylen) : bytes(); }

class EcxKeyTest : public vnrtest::QueueCheckedTest {
protected:
    // The newest error's library and reason, and the queue emptied.
    static std::pair<int, int> error() {
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
    }
};

// An algorithm identifier of an OID and, when ptype is not V_ASN1_UNDEF,
// a parameter.
X509_ALGOR *algor(int nid, int ptype) {
    X509_ALGOR *a = X509_ALGOR_new();
    EXPECT_EQ(1, X509_ALGOR_assign(a, OBJ_nid2obj(nid), ptype, nullptr));
    return a;
}

// Raw bytes against identifiers: the id and the identifier must agree, the
// parameters be absent and the length be the type's.
TEST_F(EcxKeyTest, KeyFromRawBytes) {
    const int kRsa = 6;
    struct Case {
        const char *what;
        int alg_nid, ptype, id;
        size_t len;
        ecx_key_op_t op;
        int want_type;  // -1: refused with "invalid encoding"
    } cases[] = {
        {"X25519 public", 0, 0, EVP_PKEY_X25519, 32, ECX_KEY_OP_PUBLIC, ECX_KEY_TYPE_X25519},
        {"X25519 31 bytes", 0, 0, EVP_PKEY_X25519, 31, ECX_KEY_OP_PUBLIC, -1},
        {"X25519 33 bytes", 0, 0, EVP_PKEY_X25519, 33, ECX_KEY_OP_PRIVATE, -1},
        {"Ed448 private", 0, 0, EVP_PKEY_ED448, 57, ECX_KEY_OP_PRIVATE, ECX_KEY_TYPE_ED448},
        {"X448 from the identifier", EVP_PKEY_X448, V_ASN1_UNDEF, 0, 56, ECX_KEY_OP_PRIVATE, ECX_KEY_TYPE_X448},
        {"identifier and id agree", EVP_PKEY_ED25519, V_ASN1_UNDEF, EVP_PKEY_ED25519, 32, ECX_KEY_OP_PUBLIC,
         ECX_KEY_TYPE_ED25519},
        {"NULL parameter", EVP_PKEY_X25519, V_ASN1_NULL, EVP_PKEY_X25519, 32, ECX_KEY_OP_PUBLIC, -1},
        {"identifier of another type", EVP_PKEY_X448, V_ASN1_UNDEF, EVP_PKEY_X25519, 32, ECX_KEY_OP_PUBLIC, -1},
        {"identifier of another algorithm", kRsa, V_ASN1_UNDEF, 0, 57, ECX_KEY_OP_PRIVATE, -1},
        {"no id at all", 0, 0, 0, 57, ECX_KEY_OP_PUBLIC, -1},
    };
    const bytes data(64, 0x5a);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        X509_ALGOR *a = c.alg_nid ? algor(c.alg_nid, c.ptype) : nullptr;
        Key k = own(vnr_ecx_key_op(a, data.data(), c.len, c.id, c.op, nullptr, nullptr));
        X509_ALGOR_free(a);
        if (c.want_type < 0) {
            EXPECT_EQ(nullptr, k.get());
            EXPECT_EQ(std::make_pair(int(ERR_LIB_EC), int(EC_R_INVALID_ENCODING)), error());
            continue;
        }
        ASSERT_NE(nullptr, k.get());
        EXPECT_EQ(c.want_type, k->type);
        EXPECT_EQ(c.len, k->keylen);
        EXPECT_EQ(1u, k->haspubkey);
        EXPECT_EQ(c.op == ECX_KEY_OP_PRIVATE, k->privkey != nullptr);
        if (c.op == ECX_KEY_OP_PUBLIC) {
            EXPECT_EQ(bytes(data.begin(), data.begin() + c.len), pub_of(k.get()));
        }
    }
    EXPECT_EQ(nullptr, vnr_ecx_key_op(nullptr, nullptr, 32, EVP_PKEY_X25519, ECX_KEY_OP_PUBLIC, nullptr, nullptr));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_EC), int(EC_R_INVALID_ENCODING)), error());

    // A private key brings its public key: RFC 8032 7.1 test 1, RFC 7748 6.1.
    const bytes ed = from_hex(kEd25519Priv), x = from_hex(kRfc7748[0].a);
    Key edk = own(vnr_ecx_key_op(nullptr, ed.data(), 32, EVP_PKEY_ED25519, ECX_KEY_OP_PRIVATE, nullptr, nullptr));
    Key xk = own(vnr_ecx_key_op(nullptr, x.data(), 32, EVP_PKEY_X25519, ECX_KEY_OP_PRIVATE, nullptr, nullptr));
    ASSERT_TRUE(edk && xk);
    EXPECT_EQ(from_hex(kEd25519Pub), pub_of(edk.get()));
    EXPECT_EQ(from_hex(kRfc7748[0].apub), pub_of(xk.get()));
    EXPECT_EQ(x, priv_of(xk.get()));
}

// RFC 7748 section 5: generated scalars are stored clamped, and the public
// key is the one of that scalar; Edwards seeds are left as drawn.
TEST_F(EcxKeyTest, GeneratedKeysAreClamped) {
    for (int i = 0; i < 16; i++) {
        Key x = own(vnr_ecx_key_op(nullptr, nullptr, 0, EVP_PKEY_X25519, ECX_KEY_OP_GENERATE, nullptr, nullptr));
        Key y = own(vnr_ecx_key_op(nullptr, nullptr, 0, EVP_PKEY_X448, ECX_KEY_OP_GENERATE, nullptr, nullptr));
        ASSERT_TRUE(x && y);
        ASSERT_TRUE(x->privkey && y->privkey);
        EXPECT_EQ(0, x->privkey[0] & 7);
        EXPECT_EQ(0x40, x->privkey[31] & 0xc0);
        EXPECT_EQ(0, y->privkey[0] & 3);
        EXPECT_EQ(0x80, y->privkey[55] & 0x80);
        unsigned char pub[32];
        vnr_x25519_public_from_private(pub, x->privkey);
        EXPECT_EQ(bytes(pub, pub + 32), pub_of(x.get()));
    }
    // 64 Ed25519 seeds: some byte 0 has a low bit set (all clear by chance:
    // one in 2^192), so nothing is clamped.
    int low = 0;
    for (int i = 0; i < 64; i++) {
        Key e = own(vnr_ecx_key_op(nullptr, nullptr, 0, EVP_PKEY_ED25519, ECX_KEY_OP_GENERATE, nullptr, nullptr));
        ASSERT_TRUE(e && e->privkey && e->haspubkey);
        low |= e->privkey[0] & 7;
    }
    EXPECT_NE(0, low);
    EXPECT_EQ(nullptr, vnr_ecx_key_op(nullptr, nullptr, 0, 6, ECX_KEY_OP_GENERATE, nullptr, nullptr));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_EC), int(ERR_R_PASSED_INVALID_ARGUMENT)), error());
}

// A PKCS#8 record around the given inner DER under an identifier.
PKCS8_PRIV_KEY_INFO *pkcs8(int nid, int ptype, const bytes &inner) {
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    auto *buf = static_cast<unsigned char *>(CRYPTO_dup_bytes(inner.data(), inner.size(), __FILE__, __LINE__));
    EXPECT_EQ(1, PKCS8_pkey_assign(p8, OBJ_nid2obj(nid), 0, ptype, nullptr, buf, int(inner.size())));
    return p8;
}

bytes octet_string(const bytes &key) {
    bytes der(2 + key.size());
    der[0] = 0x04;
    der[1] = static_cast<unsigned char>(key.size());
    std::copy(key.begin(), key.end(), der.begin() + 2);
    return der;
}

// RFC 8410 section 7: the inner OCTET STRING holds exactly the key, under
// an identifier without parameters; X448 keys are 56 bytes, not 57.
TEST_F(EcxKeyTest, Pkcs8Reader) {
    const bytes a448 = from_hex(kRfc7748[1].a);
    PKCS8_PRIV_KEY_INFO *p8 = pkcs8(EVP_PKEY_X448, V_ASN1_UNDEF, octet_string(a448));
    Key k = own(vnr_ecx_key_from_pkcs8(p8, nullptr, nullptr));
    PKCS8_PRIV_KEY_INFO_free(p8);
    ASSERT_NE(nullptr, k.get());
    EXPECT_EQ(ECX_KEY_TYPE_X448, k->type);
    EXPECT_EQ(a448, priv_of(k.get()));
    EXPECT_EQ(from_hex(kRfc7748[1].apub), pub_of(k.get()));

    bytes a57 = a448;
    a57.push_back(0);
    bytes trailing = octet_string(a448);
    trailing.push_back(0);
    bytes not_octets = octet_string(a448);
    not_octets[0] = 0x02;
    struct Case {
        const char *what;
        int nid, ptype;
        bytes inner;
    } refused[] = {
        {"57-byte X448 key", EVP_PKEY_X448, V_ASN1_UNDEF, octet_string(a57)},
        {"bytes after the inner string", EVP_PKEY_X448, V_ASN1_UNDEF, trailing},
        {"an INTEGER, not an OCTET STRING", EVP_PKEY_X448, V_ASN1_UNDEF, not_octets},
        {"the key without its inner string", EVP_PKEY_X448, V_ASN1_UNDEF, a448},
        {"a NULL parameter", EVP_PKEY_X448, V_ASN1_NULL, octet_string(a448)},
        {"an RSA identifier", 6, V_ASN1_UNDEF, octet_string(a57)},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        p8 = pkcs8(c.nid, c.ptype, c.inner);
        EXPECT_EQ(nullptr, vnr_ecx_key_from_pkcs8(p8, nullptr, nullptr));
        EXPECT_EQ(std::make_pair(int(ERR_LIB_EC), int(EC_R_INVALID_ENCODING)), error());
        PKCS8_PRIV_KEY_INFO_free(p8);
    }
}

VNR_PARAM octets(const char *key, const bytes &b) {
    return VNR_PARAM_make_octet_string(key, const_cast<unsigned char *>(b.data()), b.size());
}

// "priv" alone derives "pub"; "pub" alone leaves no private key; a private
// key of the wrong length is refused and not kept; private parts are read
// only when asked for.
TEST_F(EcxKeyTest, FromTypedParameters) {
    const bytes priv = from_hex(kEd25519Priv), pub = from_hex(kEd25519Pub);
    struct Case {
        const char *what;
        bytes priv, pub;
        int include_private, ok;
        bool has_priv;
    } cases[] = {
        {"priv only", priv, {}, 1, 1, true},
        {"pub only", {}, pub, 1, 1, false},
        {"both", priv, pub, 1, 1, true},
        {"priv not included", priv, pub, 0, 1, false},
        {"31-byte priv", bytes(priv.begin(), priv.end() - 1), {}, 1, 0, false},
        {"33-byte priv", bytes(33, 1), pub, 1, 0, false},
        {"31-byte pub", {}, bytes(pub.begin(), pub.end() - 1), 1, 0, false},
        {"priv only, not included", priv, {}, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VNR_PARAM> ps;
        if (!c.priv.empty()) ps.push_back(octets("priv", c.priv));
        if (!c.pub.empty()) ps.push_back(octets("pub", c.pub));
        ps.push_back(VNR_PARAM_make_end());
        Key k = own(vnr_ecx_key_new(nullptr, ECX_KEY_TYPE_ED25519, 0, nullptr));
        ASSERT_NE(nullptr, k.get());
        EXPECT_EQ(c.ok, vnr_ecx_key_fromdata(k.get(), ps.data(), c.include_private));
        EXPECT_EQ(c.has_priv, k->privkey != nullptr);
        if (c.ok) {
            EXPECT_EQ(1u, k->haspubkey);
            EXPECT_EQ(pub, pub_of(k.get()));
            if (c.has_priv) {
                EXPECT_EQ(priv, priv_of(k.get()));
            }
        } else {
            EXPECT_EQ(0u, k->haspubkey);
            EXPECT_NE(0u, ERR_peek_newest_code());
        }
        ERR_clear_queue();
    }
}

// Each selection copies its part only; the property query goes along.
TEST_F(EcxKeyTest, DuplicationBySelection) {
    const bytes priv = from_hex(kRfc7748[0].a);
    Key k = own(vnr_ecx_key_op(nullptr, priv.data(), 32, EVP_PKEY_X25519, ECX_KEY_OP_PRIVATE, nullptr, "x=1"));
    ASSERT_NE(nullptr, k.get());
    for (int sel : {0, 1, 2, 3, 0x87}) {
        SCOPED_TRACE(sel);
        Key d = own(vnr_ecx_key_dup(k.get(), sel));
        ASSERT_NE(nullptr, d.get());
        EXPECT_EQ((sel & 1) != 0, d->privkey != nullptr);
        EXPECT_EQ((sel & 2) != 0, d->haspubkey != 0);
        if (sel & 1) {
            EXPECT_EQ(priv, priv_of(d.get()));
        }
        if (sel & 2) {
            EXPECT_EQ(from_hex(kRfc7748[0].apub), pub_of(d.get()));
        }
        EXPECT_EQ(ECX_KEY_TYPE_X25519, d->type);
        EXPECT_EQ(32u, d->keylen);
        ASSERT_NE(nullptr, d->propq);
        EXPECT_STREQ("x=1", d->propq);
        EXPECT_NE(k->propq, d->propq);
    }
}

// A second reference keeps the key alive past one release (the sanitizer
// sees a use after free or a leak otherwise).
TEST_F(EcxKeyTest, ReferenceCount) {
    ECX_KEY *k = vnr_ecx_key_new(nullptr, ECX_KEY_TYPE_X448, 0, "p");
    ASSERT_NE(nullptr, k);
    ASSERT_NE(nullptr, vnr_ecx_key_allocate_privkey(k));
    EXPECT_EQ(1, vnr_ecx_key_up_ref(k));
    EXPECT_EQ(2, k->references.get());
    vnr_ecx_key_free(k);
    EXPECT_EQ(1, k->references.get());
    EXPECT_EQ(56u, k->keylen);
    vnr_ecx_key_free(k);
    vnr_ecx_key_free(nullptr);
}

// RFC 7748's exchanges both ways, and what the shared-secret function
// refuses: a missing key, a length that is not the keys', a short buffer,
// and peer values of small order, whose secret is all zero.  The raw
// X25519 function reports those with 0 and 32 zero bytes; the key
// function fails with "failed during derivation".
TEST_F(EcxKeyTest, SharedSecret) {
    for (const Exchange &e : kRfc7748) {
        SCOPED_TRACE(e.id);
        const size_t n = vnr_ecx_keylen_of(e.id);
        const bytes a = from_hex(e.a), b = from_hex(e.b);
        Key ka = own(vnr_ecx_key_op(nullptr, a.data(), n, e.id, ECX_KEY_OP_PRIVATE, nullptr, nullptr));
        Key kb = own(vnr_ecx_key_op(nullptr, b.data(), n, e.id, ECX_KEY_OP_PRIVATE, nullptr, nullptr));
        ASSERT_TRUE(ka && kb);
        EXPECT_EQ(from_hex(e.bpub), pub_of(kb.get()));
        size_t len = 0;
        EXPECT_EQ(1, vnr_ecx_compute_key(kb.get(), ka.get(), n, nullptr, &len, 0));
        EXPECT_EQ(n, len);
        bytes s1(n), s2(n);
        EXPECT_EQ(1, vnr_ecx_compute_key(kb.get(), ka.get(), n, s1.data(), &len, n));
        EXPECT_EQ(1, vnr_ecx_compute_key(ka.get(), kb.get(), n, s2.data(), &len, n));
        EXPECT_EQ(from_hex(e.shared), s1);
        EXPECT_EQ(s1, s2);

        bytes out(n + 1, 0xee);
        EXPECT_EQ(0, vnr_ecx_compute_key(kb.get(), ka.get(), n, out.data(), &len, n - 1));
        EXPECT_EQ(std::make_pair(int(ERR_LIB_PROV), int(PROV_R_OUTPUT_BUFFER_TOO_SMALL)), error());
        EXPECT_EQ(bytes(n + 1, 0xee), out);

        Key pub_only = own(vnr_ecx_key_dup(ka.get(), VNR_KEYMGMT_SELECT_PUBLIC_KEY));
        EXPECT_EQ(0, vnr_ecx_compute_key(kb.get(), pub_only.get(), n, out.data(), &len, n));
        EXPECT_EQ(std::make_pair(int(ERR_LIB_PROV), int(PROV_R_MISSING_KEY)), error());
        EXPECT_EQ(0, vnr_ecx_compute_key(nullptr, ka.get(), n, out.data(), &len, n));
        EXPECT_EQ(std::make_pair(int(ERR_LIB_PROV), int(PROV_R_MISSING_KEY)), error());
        for (size_t bad : {size_t(31), size_t(57), n == 32 ? size_t(56) : size_t(32)}) {
            EXPECT_EQ(0, vnr_ecx_compute_key(kb.get(), ka.get(), bad, out.data(), &len, 64));
            EXPECT_EQ(std::make_pair(int(ERR_LIB_PROV), int(PROV_R_INVALID_KEY_LENGTH)), error());
        }

        // The peer values 0 and 1 are of small order on both curves.
        for (unsigned char u : {0, 1}) {
            bytes peer(n, 0);
            peer[0] = u;
            Key kp = own(vnr_ecx_key_op(nullptr, peer.data(), n, e.id, ECX_KEY_OP_PUBLIC, nullptr, nullptr));
            ASSERT_NE(nullptr, kp.get());
            EXPECT_EQ(0, vnr_ecx_compute_key(kp.get(), ka.get(), n, out.data(), &len, n));
            EXPECT_EQ(std::make_pair(int(ERR_LIB_PROV), int(PROV_R_FAILED_DURING_DERIVATION)), error());
            if (e.id == EVP_PKEY_X25519) {
                bytes raw(32, 0xee);
                EXPECT_EQ(0, vnr_x25519(raw.data(), a.data(), peer.data()));
                EXPECT_EQ(bytes(32, 0), raw);
            }
        }
    }
}

}  // namespace

// The key ASN.1 methods and legacy key methods of X25519 (id 1034), X448
// (1035), Ed25519 (1087) and Ed448 (1088) over the ECX key record.
//
// The key ASN.1 methods: PKCS#8 (RFC 8410 section 7, the private key as
// CurvePrivateKey, an OCTET STRING inside the privateKey OCTET STRING, no
// algorithm parameters), public-key comparison, text printing, sizes, the
// encoded point of a TLS key share (X25519, X448), the default digest
// (none) and the signing of X.509 items (Ed25519, Ed448), raw keys, and
// the bridge to provider key data (export to a key manager's import,
// import from typed parameters, duplication), and the SubjectPublicKeyInfo
// (RFC 8410 section 4).  The signature information waits for the
// certificate code.
//
// The legacy key methods: key generation for all four, the X25519 and
// X448 shared secret (RFC 7748 section 6.1), and pure Ed25519 and Ed448
// signing and verification of whole messages (RFC 8032 sections 5.1.6,
// 5.1.7, 5.2.6 and 5.2.7), for key contexts that no provider serves.
//
// Constant time in the key bytes (copied, compared with
// CRYPTO_compare_const_time, handed to the curve functions); variable time
// in the lengths, ids and the presence of keys (what the slots check).

#include "internal/ecx.h"

#include <cstring>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/err.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/provider.h"

namespace {

using Key = vnr::handle<ECX_KEY, vnr_ecx_key_free>;

// ---- the key ASN.1 methods -------------------------------------------------------------

// The id of a key object is that of its key ASN.1 method; the length follows.
int id_of(const EVP_PKEY *pk) { return pk->ameth->pkey_id; }
size_t keylen_of(const EVP_PKEY *pk) { return vnr_ecx_keylen_of(id_of(pk)); }
ECX_KEY *ecx_of(const EVP_PKEY *pk) { return static_cast<ECX_KEY *>(pk->pkey); }

// Stores a key in the key object under id; frees it on failure.
int assign_or_free(EVP_PKEY *pk, int id, ECX_KEY *key) { return evp_pkey_assign_or_free(pk, id, key, vnr_ecx_key_free); }

int ecx_pub_cmp(const EVP_PKEY *a, const EVP_PKEY *b) {
    const ECX_KEY *ka = ecx_of(a), *kb = ecx_of(b);
    if (!ka || !kb) return -2;
    return CRYPTO_compare_const_time(ka->pubkey, kb->pubkey, keylen_of(a)) == 0 ? 1 : 0;
}

// RFC 8410 section 4: the algorithm without parameters and the raw key
// as the bit string, exactly the key's length.
int ecx_pub_decode(EVP_PKEY *pk, const X509_PUBKEY *pub) {
    const unsigned char *p = nullptr;
    int len = 0;
    X509_ALGOR *palg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &len, &palg, pub)) return 0;
    return assign_or_free(pk, id_of(pk),
                          vnr_ecx_key_op(palg, p, size_t(len), id_of(pk), ECX_KEY_OP_PUBLIC, nullptr, nullptr));
}

int ecx_pub_encode(X509_PUBKEY *pub, const EVP_PKEY *pk) {
    const ECX_KEY *key = ecx_of(pk);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_KEY, 0);
    const size_t len = keylen_of(pk);
    auto *copy = static_cast<unsigned char *>(CRYPTO_dup_bytes(key->pubkey, len, VNR_ERR_FILE, __LINE__));
    if (!copy) return 0;
    if (!X509_PUBKEY_set0_param(pub, OBJ_nid2obj(id_of(pk)), V_ASN1_UNDEF, nullptr, copy, int(len))) {
        VNR_free(copy);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_X509_LIB, 0);
    }
    return 1;
}

int ecx_priv_decode_ex(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8, VNR_LIB_CTX *libctx, const char *propq) {
    return assign_or_free(pk, id_of(pk), vnr_ecx_key_from_pkcs8(p8, libctx, propq));
}

// RFC 8410 section 7: version 0, the algorithm without parameters, and
// CurvePrivateKey, the private key as an OCTET STRING (short-form length:
// at most 57 bytes).
int ecx_priv_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk) {
    const ECX_KEY *key = ecx_of(pk);
    if (!key || !key->privkey) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY, 0);
    const size_t len = keylen_of(pk), derlen = 2 + len;
    auto *der = static_cast<unsigned char *>(VNR_alloc(derlen));
    if (!der) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    der[0] = V_ASN1_OCTET_STRING;
    der[1] = static_cast<unsigned char>(len);
    std::memcpy(der + 2, key->privkey, len);
    if (!PKCS8_pkey_assign(p8, OBJ_nid2obj(id_of(pk)), 0, V_ASN1_UNDEF, nullptr, der, int(derlen))) {
        VNR_clear_free(der, derlen);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    }
    return 1;
}

// The text form: the algorithm's long name, the private key (private
// form) and the public key in hexadecimal, 15 bytes a line.
int ecx_print_key(BIO *bp, const EVP_PKEY *pk, int indent, bool priv) {
    const ECX_KEY *key = ecx_of(pk);
    const char *name = OBJ_nid2longname(id_of(pk));
    const size_t len = keylen_of(pk);
    if (priv) {
        if (!key || !key->privkey) return BIO_printf(bp, "%*s<INVALID PRIVATE KEY>\n", indent, "") > 0;
        if (BIO_printf(bp, "%*s%s Private-Key:\n", indent, "", name) <= 0 ||
            BIO_printf(bp, "%*spriv:\n", indent, "") <= 0 ||
            !ASN1_print_hex_buffer(bp, key->privkey, len, indent + 4))
            return 0;
    } else {
        if (!key) return BIO_printf(bp, "%*s<INVALID PUBLIC KEY>\n", indent, "") > 0;
        if (BIO_printf(bp, "%*s%s Public-Key:\n", indent, "", name) <= 0) return 0;
    }
    return BIO_printf(bp, "%*spub:\n", indent, "") > 0 && ASN1_print_hex_buffer(bp, key->pubkey, len, indent + 4)
               ? 1
               : 0;
}

int ecx_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return ecx_print_key(bp, pk, indent, false);
}
int ecx_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return ecx_print_key(bp, pk, indent, true);
}

// The sizes of each type: the largest output (an X25519 or X448 secret, an
// Ed25519 or Ed448 signature), the group order's bits, the security level.
struct type_sizes {
    int size, bits, security_bits;
};

template <int Id>
constexpr type_sizes kSizes = Id == EVP_PKEY_X25519    ? type_sizes{32, 253, 128}
                              : Id == EVP_PKEY_X448    ? type_sizes{56, 448, 224}
                              : Id == EVP_PKEY_ED25519 ? type_sizes{int(ED25519_SIGSIZE), 253, 128}
                                                       : type_sizes{int(ED448_SIGSIZE), 456, 224};

template <int Id>
int ecx_size(const EVP_PKEY *) {
    return kSizes<Id>.size;
}
template <int Id>
int ecx_bits(const EVP_PKEY *) {
    return kSizes<Id>.bits;
}
template <int Id>
int ecx_security_bits(const EVP_PKEY *) {
    return kSizes<Id>.security_bits;
}

// Key records carry no domain parameters: any two compare equal.
int ecx_param_cmp(const EVP_PKEY *, const EVP_PKEY *) { return 1; }

void ecx_free(EVP_PKEY *pk) { vnr_ecx_key_free(ecx_of(pk)); }

// X25519 and X448: the encoded point of a TLS key share, set (9) and got
// (10, a new copy of the public key through arg2).
int ecx_ctrl(EVP_PKEY *pk, int op, long arg1, void *arg2) {
    switch (op) {
    case ASN1_PKEY_CTRL_SET1_TLS_ENCPT: {
        const size_t len = arg1 < 0 ? 0 : size_t(arg1);
        ECX_KEY *key = vnr_ecx_key_op(nullptr, static_cast<const unsigned char *>(arg2), len, id_of(pk),
                                      ECX_KEY_OP_PUBLIC, nullptr, nullptr);
        return assign_or_free(pk, id_of(pk), key);
    }
    case ASN1_PKEY_CTRL_GET1_TLS_ENCPT: {
        const ECX_KEY *key = ecx_of(pk);
        if (!key) return 0;
        const size_t len = keylen_of(pk);
        auto *copy = static_cast<unsigned char *>(CRYPTO_dup_bytes(key->pubkey, len, VNR_ERR_FILE, __LINE__));
        if (!copy) return 0;
        *static_cast<unsigned char **>(arg2) = copy;
        return int(len);
    }
    default:
        return -2;
    }
}

// Ed25519 and Ed448 hash inside the signature: the default digest is none
// (NID 0), and mandatory (2).
int ecd_ctrl(EVP_PKEY *, int op, long, void *arg2) {
    if (op != ASN1_PKEY_CTRL_DEFAULT_MD_NID) return -2;
    *static_cast<int *>(arg2) = NID_undef;
    return 2;
}

// An X.509 item signed with Ed25519 or Ed448 (RFC 8410 section 6: the
// identifier without parameters): the digest context is set up for the
// key (2: the caller verifies).
int ecd_item_verify(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, const X509_ALGOR *sigalg,
                    const ASN1_BIT_STRING *, EVP_PKEY *pkey) {
    const ASN1_OBJECT *obj = nullptr;
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get_fields(&obj, &ptype, nullptr, sigalg);
    const int nid = OBJ_object2nid(obj);
    if ((nid != EVP_PKEY_ED25519 && nid != EVP_PKEY_ED448) || ptype != V_ASN1_UNDEF)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) <= 0) return 0;
    return 2;
}

// The signature algorithm identifiers of an item being signed: the key's
// own, without parameters (3: the caller signs).
template <int Id>
int ecd_item_sign(EVP_MD_CTX *, const ASN1_ITEM *, const void *, X509_ALGOR *alg1, X509_ALGOR *alg2,
                  ASN1_BIT_STRING *) {
    for (X509_ALGOR *alg : {alg1, alg2})
        if (alg && !X509_ALGOR_assign(alg, OBJ_nid2obj(Id), V_ASN1_UNDEF, nullptr)) return 0;
    return 3;
}

// Raw keys: the library context is that of the key object's key manager's
// provider, when it has one.
int set_raw_key(EVP_PKEY *pk, const unsigned char *bytes, size_t len, ecx_key_op_t op) {
    VNR_LIB_CTX *libctx = pk->keymgmt ? vnr_provider_get_libctx(EVP_KEYMGMT_get0_provider(pk->keymgmt)) : nullptr;
    return assign_or_free(pk, id_of(pk), vnr_ecx_key_op(nullptr, bytes, len, id_of(pk), op, libctx, nullptr));
}

int ecx_set_priv_key(EVP_PKEY *pk, const unsigned char *priv, size_t len) {
    return set_raw_key(pk, priv, len, ECX_KEY_OP_PRIVATE);
}
int ecx_set_pub_key(EVP_PKEY *pk, const unsigned char *pub, size_t len) {
    return set_raw_key(pk, pub, len, ECX_KEY_OP_PUBLIC);
}

// Copies the key bytes out; a null buffer asks for the length only.
int get_raw_key(const EVP_PKEY *pk, const unsigned char *src, unsigned char *buf, size_t *len) {
    const size_t keylen = keylen_of(pk);
    if (!buf) {
        *len = keylen;
        return 1;
    }
    if (!src || *len < keylen) return 0;
    std::memcpy(buf, src, keylen);
    *len = keylen;
    return 1;
}

int ecx_get_priv_key(const EVP_PKEY *pk, unsigned char *priv, size_t *len) {
    const ECX_KEY *key = ecx_of(pk);
    return get_raw_key(pk, key ? key->privkey : nullptr, priv, len);
}
int ecx_get_pub_key(const EVP_PKEY *pk, unsigned char *pub, size_t *len) {
    const ECX_KEY *key = ecx_of(pk);
    return get_raw_key(pk, key ? key->pubkey : nullptr, pub, len);
}

// A key record is never changed once it is in a key object.
size_t ecx_dirty_cnt(const EVP_PKEY *) { return 1; }

int ecx_export_to(const EVP_PKEY *pk, void *to_keydata, void *importer, VNR_LIB_CTX *, const char *) {
    const ECX_KEY *key = ecx_of(pk);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_KEY, 0);
    const size_t len = keylen_of(pk);
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    if (!bld || !VNR_PARAM_BLD_push_octet_string(bld.get(), "pub", key->pubkey, len)) return 0;
    int selection = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
    if (key->privkey) {
        if (!VNR_PARAM_BLD_push_octet_string(bld.get(), "priv", key->privkey, len)) return 0;
        selection |= VNR_KEYMGMT_SELECT_PRIVATE_KEY;
    }
    return evp_pkey_export_built(bld.get(), to_keydata, importer, selection);
}

int ecx_generic_import_from(const VNR_PARAM params[], void *vpctx, int id) {
    auto *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    Key key(vnr_ecx_key_new(pctx->libctx, vnr_ecx_type_of(id), 0, pctx->propquery));
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    if (!vnr_ecx_key_fromdata(key.get(), params, 1) || !EVP_PKEY_assign(pctx->pkey, id, key.get())) return 0;
    key.release();
    return 1;
}

template <int Id>
int ecx_import_from(const VNR_PARAM params[], void *vpctx) {
    return ecx_generic_import_from(params, vpctx, Id);
}

int ecx_copy(EVP_PKEY *to, EVP_PKEY *from) { return evp_pkey_copy_record(to, from, vnr_ecx_key_dup, vnr_ecx_key_free); }

// Every Ed25519 and Ed448 key can sign.
int ecd_legacy_query(const void *, int what) { return what == VNR_PKEY_QUERY_CAN_SIGN ? 1 : 0; }

template <int Id>
constexpr EVP_PKEY_ASN1_METHOD ecx_method(const char *pem_str, const char *info) {
    constexpr bool edwards = Id == EVP_PKEY_ED25519 || Id == EVP_PKEY_ED448;
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = Id;
    m.pkey_base_id = Id;
    m.pem_str = const_cast<char *>(pem_str);
    m.info = const_cast<char *>(info);
    m.pub_decode = ecx_pub_decode;
    m.pub_encode = ecx_pub_encode;
    m.pub_cmp = ecx_pub_cmp;
    m.pub_print = ecx_pub_print;
    m.priv_encode = ecx_priv_encode;
    m.priv_print = ecx_priv_print;
    m.pkey_size = ecx_size<Id>;
    m.pkey_bits = ecx_bits<Id>;
    m.pkey_security_bits = ecx_security_bits<Id>;
    m.param_cmp = ecx_param_cmp;
    m.pkey_free = ecx_free;
    if constexpr (edwards) {
        m.pkey_ctrl = ecd_ctrl;
        m.item_verify = ecd_item_verify;
        m.item_sign = ecd_item_sign<Id>;
        m.legacy_query = ecd_legacy_query;
    } else {
        m.pkey_ctrl = ecx_ctrl;
    }
    m.set_priv_key = ecx_set_priv_key;
    m.set_pub_key = ecx_set_pub_key;
    m.get_priv_key = ecx_get_priv_key;
    m.get_pub_key = ecx_get_pub_key;
    m.dirty_cnt = ecx_dirty_cnt;
    m.export_to = ecx_export_to;
    m.import_from = ecx_import_from<Id>;
    m.copy = ecx_copy;
    m.priv_decode_ex = ecx_priv_decode_ex;
    return m;
}

// ---- the legacy key methods -------------------------------------------------------------

int pkey_ecx_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    const int id = ctx->pmeth->pkey_id;
    return assign_or_free(pkey, id, vnr_ecx_key_op(nullptr, nullptr, 0, id, ECX_KEY_OP_GENERATE, nullptr, nullptr));
}

// The own key (with its private key) and the peer key (with its public
// key) of a derivation, both of the method's length.
int validate_ecx_derive(EVP_PKEY_CTX *ctx, const ECX_KEY **own, const ECX_KEY **peer) {
    const size_t len = vnr_ecx_keylen_of(ctx->pmeth->pkey_id);
    if (!ctx->pkey || !ctx->peerkey) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_KEYS_NOT_SET, 0);
    *own = static_cast<const ECX_KEY *>(evp_pkey_get_legacy(ctx->pkey));
    if (!*own || !(*own)->privkey || (*own)->keylen != len) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY, 0);
    *peer = static_cast<const ECX_KEY *>(evp_pkey_get_legacy(ctx->peerkey));
    if (!*peer || !(*peer)->haspubkey || (*peer)->keylen != len) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_PEER_KEY, 0);
    return 1;
}

// RFC 7748 section 6: the secret is 32 (X25519) or 56 (X448) bytes; a
// shorter buffer is refused rather than overrun.  An all-zero secret (a
// peer value of small order) fails without a reason of its own.
int pkey_ecx_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen) {
    const ECX_KEY *own = nullptr, *peer = nullptr;
    if (!validate_ecx_derive(ctx, &own, &peer)) return 0;
    const size_t len = own->keylen;
    if (key) {
        if (*keylen < len) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL, 0);
        if (!vnr_ecx_shared_secret(len, key, own->privkey, peer->pubkey)) return 0;
    }
    *keylen = len;
    return 1;
}

// The peer key is the context's to keep (1); nothing else is handled.
int pkey_ecx_ctrl(EVP_PKEY_CTX *, int type, int, void *) { return type == EVP_PKEY_CTRL_PEER_KEY ? 1 : -2; }

// Pure Ed25519 and Ed448 hash the message themselves: no digest, or the
// null digest, is the only one accepted.
int pkey_ecd_ctrl(EVP_PKEY_CTX *, int type, int, void *p2) {
    switch (type) {
    case EVP_PKEY_CTRL_MD:
        if (p2 && static_cast<const EVP_MD *>(p2) != EVP_null_digest())
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_DIGEST_TYPE, 0);
        return 1;
    case EVP_PKEY_CTRL_DIGESTINIT:
        return 1;
    default:
        return -2;
    }
}

// The key of a one-shot signing or verification: the legacy record of the
// digest context's key context's key, when it has the algorithm's length.
const ECX_KEY *ecd_key_of(EVP_MD_CTX *mctx, size_t keylen) {
    const EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
    const auto *key = pctx && pctx->pkey ? static_cast<const ECX_KEY *>(evp_pkey_get_legacy(pctx->pkey)) : nullptr;
    return key && key->keylen == keylen ? key : nullptr;
}

// One signer of the two: it writes sigsize bytes.
using ecd_signer = int (*)(const ECX_KEY *key, unsigned char *sig, const unsigned char *tbs, size_t tbslen);

int ed25519_signer(const ECX_KEY *key, unsigned char *sig, const unsigned char *tbs, size_t tbslen) {
    return vnr_ed25519_sign(sig, tbs, tbslen, key->pubkey, key->privkey, 0, 0, 0, nullptr, 0, key->libctx,
                            key->propq);
}

int ed448_signer(const ECX_KEY *key, unsigned char *sig, const unsigned char *tbs, size_t tbslen) {
    return vnr_ed448_sign(key->libctx, sig, tbs, tbslen, key->pubkey, key->privkey, nullptr, 0, 0, key->propq);
}

// A key that holds only a public key cannot sign: it is refused before
// any output is promised.
int ecd_digestsign(EVP_MD_CTX *mctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen,
                   size_t keylen, size_t sigsize, ecd_signer sign, const char *func) {
    const ECX_KEY *key = ecd_key_of(mctx, keylen);
    if (!key) {
        VNR_RAISE_IN(func, ERR_LIB_EC, EC_R_INVALID_KEY);
        return 0;
    }
    if (!key->privkey) {
        VNR_RAISE_IN(func, ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return 0;
    }
    if (!sig) {
        *siglen = sigsize;
        return 1;
    }
    if (*siglen < sigsize) {
        VNR_RAISE_IN(func, ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!sign(key, sig, tbs, tbslen)) return 0;
    *siglen = sigsize;
    return 1;
}

int pkey_ecd_digestsign25519(EVP_MD_CTX *mctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs,
                             size_t tbslen) {
    return ecd_digestsign(mctx, sig, siglen, tbs, tbslen, ED25519_KEYLEN, ED25519_SIGSIZE, ed25519_signer,
                          __func__);
}

int pkey_ecd_digestsign448(EVP_MD_CTX *mctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs,
                           size_t tbslen) {
    return ecd_digestsign(mctx, sig, siglen, tbs, tbslen, ED448_KEYLEN, ED448_SIGSIZE, ed448_signer, __func__);
}

// A signature of another length is one that does not verify (0, no reason).
int pkey_ecd_digestverify25519(EVP_MD_CTX *mctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                               size_t tbslen) {
    const ECX_KEY *key = ecd_key_of(mctx, ED25519_KEYLEN);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_KEY, 0);
    if (siglen != ED25519_SIGSIZE) return 0;
    return vnr_ed25519_verify(tbs, tbslen, sig, key->pubkey, 0, 0, 0, nullptr, 0, key->libctx, key->propq);
}

int pkey_ecd_digestverify448(EVP_MD_CTX *mctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                             size_t tbslen) {
    const ECX_KEY *key = ecd_key_of(mctx, ED448_KEYLEN);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_KEY, 0);
    if (siglen != ED448_SIGSIZE) return 0;
    return vnr_ed448_verify(key->libctx, tbs, tbslen, sig, key->pubkey, nullptr, 0, 0, key->propq);
}

constexpr EVP_PKEY_METHOD exchange_method(int id) {
    EVP_PKEY_METHOD m{};
    m.pkey_id = id;
    m.keygen = pkey_ecx_keygen;
    m.derive = pkey_ecx_derive;
    m.ctrl = pkey_ecx_ctrl;
    return m;
}

constexpr EVP_PKEY_METHOD signature_method(int id, EVP_PKEY_meth_digestsign_fn sign,
                                           EVP_PKEY_meth_digestverify_fn verify) {
    EVP_PKEY_METHOD m{};
    m.pkey_id = id;
    m.flags = EVP_PKEY_FLAG_SIGCTX_CUSTOM;
    m.keygen = pkey_ecx_keygen;
    m.ctrl = pkey_ecd_ctrl;
    m.digestsign = vnr::callback<EVP_PKEY_meth_digestsign_fn>::own(sign);
    m.digestverify = vnr::callback<EVP_PKEY_meth_digestverify_fn>::own(verify);
    return m;
}

constexpr EVP_PKEY_METHOD kX25519 = exchange_method(EVP_PKEY_X25519);
constexpr EVP_PKEY_METHOD kX448 = exchange_method(EVP_PKEY_X448);
constexpr EVP_PKEY_METHOD kEd25519 =
    signature_method(EVP_PKEY_ED25519, pkey_ecd_digestsign25519, pkey_ecd_digestverify25519);
constexpr EVP_PKEY_METHOD kEd448 = signature_method(EVP_PKEY_ED448, pkey_ecd_digestsign448, pkey_ecd_digestverify448);

}  // namespace

constinit const EVP_PKEY_ASN1_METHOD vnr_x25519_asn1_meth =
    ecx_method<EVP_PKEY_X25519>("X25519", "Velnor X25519 algorithm");
constinit const EVP_PKEY_ASN1_METHOD vnr_x448_asn1_meth = ecx_method<EVP_PKEY_X448>("X448", "Velnor X448 algorithm");
constinit const EVP_PKEY_ASN1_METHOD vnr_ed25519_asn1_meth =
    ecx_method<EVP_PKEY_ED25519>("ED25519", "Velnor ED25519 algorithm");
constinit const EVP_PKEY_ASN1_METHOD vnr_ed448_asn1_meth =
    ecx_method<EVP_PKEY_ED448>("ED448", "Velnor ED448 algorithm");

const EVP_PKEY_METHOD *vnr_ecx25519_pkey_method(void) { return &kX25519; }
const EVP_PKEY_METHOD *vnr_ecx448_pkey_method(void) { return &kX448; }
const EVP_PKEY_METHOD *vnr_ed25519_pkey_method(void) { return &kEd25519; }
const EVP_PKEY_METHOD *vnr_ed448_pkey_method(void) { return &kEd448; }

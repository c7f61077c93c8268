// The X25519, X448, Ed25519 and Ed448 key record: making and releasing it,
// its reference count, its private-key buffer, the public key raised from
// the private key (RFC 7748 section 6, RFC 8032 sections 5.1.5 and
// 5.2.5), and the X25519 and X448 shared secret of two keys (RFC 7748
// section 6).
//
// Constant time in the keys (copied and handed to the curve functions,
// which are); variable time in whether the shared secret is all zero (the
// curve function's verdict, which is reported).

#include "internal/ecx.h"

#include <cstring>

#include "dravik/crypto.h"
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/err_prov.h"

namespace {

// The key length of each type, in the order of ECX_KEY_TYPE.
constexpr size_t kKeylen[] = {X25519_KEYLEN, X448_KEYLEN, ED25519_KEYLEN, ED448_KEYLEN};
static_assert(ECX_KEY_TYPE_X25519 == 0 && ECX_KEY_TYPE_X448 == 1 && ECX_KEY_TYPE_ED25519 == 2 &&
              ECX_KEY_TYPE_ED448 == 3);

}  // namespace

ECX_KEY *vnr_ecx_key_new(VNR_LIB_CTX *libctx, ECX_KEY_TYPE type, int haspubkey, const char *propq) {
    if (size_t(type) >= sizeof kKeylen / sizeof kKeylen[0])
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    auto *key = static_cast<ECX_KEY *>(VNR_zalloc(sizeof(ECX_KEY)));
    if (!key) return nullptr;
    key->libctx = libctx;
    key->haspubkey = haspubkey != 0;
    key->keylen = kKeylen[type];
    key->type = type;
    key->references.init(1);
    if (propq) {
        key->propq = VNR_strdup(propq);
        if (!key->propq) {
            VNR_free(key);
            return nullptr;
        }
    }
    return key;
}

void vnr_ecx_key_set0_libctx(ECX_KEY *key, VNR_LIB_CTX *libctx) { key->libctx = libctx; }

int vnr_ecx_key_up_ref(ECX_KEY *key) { return key->references.up() > 1 ? 1 : 0; }

void vnr_ecx_key_free(ECX_KEY *key) {
    if (!key) return;
    if (key->references.down() > 0) return;
    VNR_free(key->propq);
    CRYPTO_secheap_dealloc_wiped(key->privkey, key->keylen, VNR_ERR_FILE, __LINE__);
    VNR_free(key);
}

unsigned char *vnr_ecx_key_allocate_privkey(ECX_KEY *key) {
    key->privkey = static_cast<unsigned char *>(CRYPTO_secheap_alloc_zeroed(key->keylen, VNR_ERR_FILE, __LINE__));
    return key->privkey;
}

int vnr_ecx_public_from_private_into(const ECX_KEY *key, unsigned char *pub) {
    switch (key->type) {
    case ECX_KEY_TYPE_X25519:
        vnr_x25519_public_from_private(pub, key->privkey);
        return 1;
    case ECX_KEY_TYPE_X448:
        vnr_x448_public_from_private(pub, key->privkey);
        return 1;
    case ECX_KEY_TYPE_ED25519:
        if (!vnr_ed25519_public_from_private(key->libctx, pub, key->privkey, key->propq))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY, 0);
        return 1;
    case ECX_KEY_TYPE_ED448:
        if (!vnr_ed448_public_from_private(key->libctx, pub, key->privkey, key->propq))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY, 0);
        return 1;
    }
    return 0;
}

int vnr_ecx_public_from_private(ECX_KEY *key) { return vnr_ecx_public_from_private_into(key, key->pubkey); }

int vnr_ecx_key_public_check(const ECX_KEY *key) {
    vnr_ed_point_verdict v;
    if (key->type == ECX_KEY_TYPE_ED25519)
        v = ed25519_point_validate_vartime(key->pubkey);
    else if (key->type == ECX_KEY_TYPE_ED448)
        v = vnr_ed448_public_key_validate(key->pubkey);
    else
        return 1;
    switch (v) {
    case vnr_ed_point_verdict::valid:
        return 1;
    case vnr_ed_point_verdict::not_on_curve:
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE, 0);
    case vnr_ed_point_verdict::neutral:
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_AT_INFINITY, 0);
    case vnr_ed_point_verdict::wrong_order:
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_WRONG_ORDER, 0);
    }
    return 0;
}

// RFC 7748 section 5: the scalar's cofactor bits cleared and its top bit
// fixed, so that the stored key is the scalar the ladder uses.
void vnr_ecx_clamp_privkey(ECX_KEY *key) {
    unsigned char *k = key->privkey;
    if (key->type == ECX_KEY_TYPE_X25519) {
        k[0] &= 248;
        k[31] &= 127;
        k[31] |= 64;
    } else if (key->type == ECX_KEY_TYPE_X448) {
        k[0] &= 252;
        k[55] |= 128;
    }
}

int vnr_ecx_shared_secret(size_t keylen, unsigned char *secret, const unsigned char *privkey,
                          const unsigned char *peer_pubkey) {
    return keylen == X25519_KEYLEN ? vnr_x25519(secret, privkey, peer_pubkey) : vnr_x448(secret, privkey, peer_pubkey);
}

int vnr_ecx_compute_key(const ECX_KEY *peer, const ECX_KEY *priv, size_t keylen, unsigned char *secret,
                        size_t *secretlen, size_t outlen) {
    if (!priv || !priv->privkey || !peer) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    // The length must also be the own key's: the ladder reads keylen bytes
    // of its private key.
    if ((keylen != X25519_KEYLEN && keylen != X448_KEYLEN) || keylen != priv->keylen)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    if (!secret) {
        *secretlen = keylen;
        return 1;
    }
    if (outlen < keylen) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    if (!vnr_ecx_shared_secret(keylen, secret, priv->privkey, peer->pubkey))
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION, 0);
    *secretlen = keylen;
    return 1;
}

// The X25519, X448, Ed25519 and Ed448 key backend: a key from typed
// parameters ("pub", "priv"), duplication by selection, a key from raw
// bytes checked against an algorithm identifier (RFC 8410 section 3: the
// parameters absent), a generated key with the clamping of RFC 7748
// section 5, and a key from a PKCS#8 record holding an RFC 8410
// CurvePrivateKey (section 7).
//
// Constant time in the key bytes (copied, clamped and handed to the curve
// functions); variable time in the lengths and identifiers (what is checked).

#include "internal/ecx.h"

#include <cstring>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/crypto.h"
#include "dravik/objects.h"
#include "dravik/rand.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/scope_exit.h"

namespace {

using Key = vnr::handle<ECX_KEY, vnr_ecx_key_free>;

bool is_ecx_id(int id) {
    return id == EVP_PKEY_X25519 || id == EVP_PKEY_X448 || id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448;
}

void drop_privkey(ECX_KEY *key) {
    CRYPTO_secheap_dealloc_wiped(key->privkey, key->keylen, VNR_ERR_FILE, __LINE__);
    key->privkey = nullptr;
}

}  // namespace

namespace {

// The key's two values.
enum class key_p { pub, priv, n_ };
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::pub, "pub", VNR_PARAM_OCTET_STRING),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kKeyParams));

}  // namespace

int vnr_ecx_key_fromdata(ECX_KEY *key, const VNR_PARAM params[], int include_private) {
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    const auto f = vnr::pick(params, kKeyParams);
    const VNR_PARAM *pub = f[key_p::pub];
    const VNR_PARAM *priv = include_private ? f[key_p::priv] : nullptr;
    if (!pub && !priv) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_KEY, 0);
    // Whatever fails after the private key is read leaves none behind.
    vnr::scope_exit undo([&] {
        if (priv) drop_privkey(key);
    });
    if (priv) {
        // Read straight into the wiped buffer: no other copy of the key is made.
        if (!key->privkey && !vnr_ecx_key_allocate_privkey(key)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        void *buf = key->privkey;
        size_t len = 0;
        if (!VNR_PARAM_get_octet_string(priv, &buf, key->keylen, &len)) return 0;
        if (len != key->keylen) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    }
    if (pub) {
        void *buf = key->pubkey;
        size_t len = 0;
        if (!VNR_PARAM_get_octet_string(pub, &buf, sizeof key->pubkey, &len)) return 0;
        if (len != key->keylen) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    } else if (!vnr_ecx_public_from_private(key)) {
        return 0;
    }
    undo.release();
    key->haspubkey = 1;
    return 1;
}

ECX_KEY *vnr_ecx_key_dup(const ECX_KEY *key, int selection) {
    Key ret(vnr_ecx_key_new(key->libctx, key->type, 0, key->propq));
    if (!ret) return nullptr;
    if ((selection & VNR_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && key->haspubkey) {
        std::memcpy(ret->pubkey, key->pubkey, sizeof ret->pubkey);
        ret->haspubkey = 1;
    }
    if ((selection & VNR_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && key->privkey) {
        if (!vnr_ecx_key_allocate_privkey(ret.get())) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
        std::memcpy(ret->privkey, key->privkey, key->keylen);
    }
    return ret.release();
}

ECX_KEY *vnr_ecx_key_op(const X509_ALGOR *palg, const unsigned char *p, size_t plen, int id, ecx_key_op_t op,
                        VNR_LIB_CTX *libctx, const char *propq) {
    if (op != ECX_KEY_OP_GENERATE) {
        if (palg) {
            const ASN1_OBJECT *oid = nullptr;
            int ptype = V_ASN1_UNDEF;
            X509_ALGOR_get_fields(&oid, &ptype, nullptr, palg);
            // RFC 8410 section 3: the parameters MUST be absent.
            if (ptype != V_ASN1_UNDEF) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, nullptr);
            const int nid = OBJ_object2nid(oid);
            if (id == EVP_PKEY_NONE)
                id = nid;
            else if (id != nid)
                VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, nullptr);
        }
        // An identifier of another algorithm is no key of these four.
        if (!p || !is_ecx_id(id) || plen != vnr_ecx_keylen_of(id))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, nullptr);
    } else if (!is_ecx_id(id)) {
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    }

    Key key(vnr_ecx_key_new(libctx, vnr_ecx_type_of(id), 1, propq));
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    if (op == ECX_KEY_OP_PUBLIC) {
        std::memcpy(key->pubkey, p, plen);
        return key.release();
    }
    if (!vnr_ecx_key_allocate_privkey(key.get())) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    if (op == ECX_KEY_OP_GENERATE) {
        // The random generator reports its own failure.
        if (RAND_priv_bytes_ex(libctx, key->privkey, key->keylen, 0) <= 0) return nullptr;
        vnr_ecx_clamp_privkey(key.get());
    } else {
        std::memcpy(key->privkey, p, key->keylen);
    }
    // The Edwards keys report their own failure ("failed making public key").
    if (!vnr_ecx_public_from_private(key.get())) return nullptr;
    return key.release();
}

ECX_KEY *vnr_ecx_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq) {
    const unsigned char *p = nullptr;
    int plen = 0;
    const X509_ALGOR *palg = nullptr;
    if (!PKCS8_pkey_get_fields(nullptr, &p, &plen, &palg, p8inf)) return nullptr;
    // RFC 8410 section 7: the privateKey OCTET STRING holds CurvePrivateKey,
    // itself an OCTET STRING, and nothing after it.  A string that does not
    // decode leaves no key bytes, which the key maker refuses.
    const unsigned char *in = p;
    vnr::handle<ASN1_OCTET_STRING, ASN1_STRING_wipe_free> oct(d2i_ASN1_OCTET_STRING(nullptr, &in, plen));
    const unsigned char *key = nullptr;
    size_t keylen = 0;
    if (oct && in == p + plen) {
        key = ASN1_STRING_get_data(oct.get());
        keylen = size_t(ASN1_STRING_get_length(oct.get()));
    }
    return vnr_ecx_key_op(palg, key, keylen, EVP_PKEY_NONE, ECX_KEY_OP_PRIVATE, libctx, propq);
}

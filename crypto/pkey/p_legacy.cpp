// The typed accessors of the library's own key records (RSA, DSA, DH, EC
// and the Curve25519/448 records): put in with a new reference, taken out
// without one (get0) or with one (get1), a provided key answering through
// its legacy copy made on demand.  Also the bytes of legacy MAC keys, the
// two old RSA encryption entry points (PKCS#1 v1.5, RFC 8017 section 7.2)
// and the attribute list of a key object.
//
// Variable time: nothing here computes with key material (the RSA entry
// points hand over to the RSA core, which keeps its own contract).

#include "internal/err.h"
#include "internal/evp_pkey.h"

#include "dravik/asn1.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"

namespace {

// Puts a record into a key object with a reference of its own; a failed
// assignment gives that reference back.
template <typename R>
int set1_record(EVP_PKEY *pkey, int type, R *rec, int (*up_ref)(R *), void (*release)(R *)) {
    if (!rec || !up_ref(rec)) return 0;
    const int ret = EVP_PKEY_assign(pkey, type, rec);
    if (!ret) release(rec);
    return ret;
}

// A get0 record with one more reference, or null.
template <typename R>
R *with_reference(R *rec, int (*up_ref)(R *)) {
    return rec && up_ref(rec) ? rec : nullptr;
}

void *legacy_of(const EVP_PKEY *pkey) { return evp_pkey_get_legacy(const_cast<EVP_PKEY *>(pkey)); }

// The records of the key types, each checked under its own name.
RSA *evp_pkey_get0_RSA_int(const EVP_PKEY *pkey) {
    const int id = pkey ? EVP_PKEY_get_id(pkey) : EVP_PKEY_NONE;
    if (id != EVP_PKEY_RSA && id != EVP_PKEY_RSA_PSS) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY, nullptr);
    return static_cast<RSA *>(legacy_of(pkey));
}

DSA *evp_pkey_get0_DSA_int(const EVP_PKEY *pkey) {
    if (!pkey || EVP_PKEY_get_id(pkey) != EVP_PKEY_DSA) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_EXPECTING_A_DSA_KEY, nullptr);
    return static_cast<DSA *>(legacy_of(pkey));
}

DH *evp_pkey_get0_DH_int(const EVP_PKEY *pkey) {
    const int id = pkey ? EVP_PKEY_get_id(pkey) : EVP_PKEY_NONE;
    if (id != EVP_PKEY_DH && id != EVP_PKEY_DHX) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_EXPECTING_A_DH_KEY, nullptr);
    return static_cast<DH *>(legacy_of(pkey));
}

EC_KEY *evp_pkey_get0_EC_KEY_int(const EVP_PKEY *pkey) {
    // The base id: an SM2 key holds an EC key record too.
    if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_EC)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_EXPECTING_AN_EC_KEY, nullptr);
    return static_cast<EC_KEY *>(legacy_of(pkey));
}

// The Curve25519/448 record of a key of one type, with a new reference.
ECX_KEY *evp_pkey_get0_ECX_KEY(const EVP_PKEY *pkey, int type) {
    if (!pkey || EVP_PKEY_get_base_id(pkey) != type) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_EXPECTING_AN_ECX_KEY, nullptr);
    return with_reference(static_cast<ECX_KEY *>(legacy_of(pkey)), vnr_ecx_key_up_ref);
}

// The octet string of a legacy MAC key of one type.
const unsigned char *mac_key_bytes(const EVP_PKEY *pkey, int type, size_t *len, int reason, const char *func) {
    if (!pkey || EVP_PKEY_get_id(pkey) != type) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, reason);
        return nullptr;
    }
    const auto *os = static_cast<const ASN1_OCTET_STRING *>(legacy_of(pkey));
    if (!os) return nullptr;
    *len = static_cast<size_t>(ASN1_STRING_get_length(os));
    return ASN1_STRING_get_data(os);
}

// The RSA record of the old entry points: a key of type 6 only (RSA-PSS
// keys are refused).
RSA *old_entry_rsa(EVP_PKEY *pkey, const char *func) {
    if (!pkey || EVP_PKEY_get_id(pkey) != EVP_PKEY_RSA) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, EVP_R_PUBLIC_KEY_NOT_RSA);
        return nullptr;
    }
    return EVP_PKEY_get1_RSA(pkey);
}

}  // namespace

ECX_KEY *vnr_evp_pkey_get1_X25519(const EVP_PKEY *pkey) { return evp_pkey_get0_ECX_KEY(pkey, EVP_PKEY_X25519); }
ECX_KEY *vnr_evp_pkey_get1_X448(const EVP_PKEY *pkey) { return evp_pkey_get0_ECX_KEY(pkey, EVP_PKEY_X448); }
ECX_KEY *vnr_evp_pkey_get1_ED25519(const EVP_PKEY *pkey) { return evp_pkey_get0_ECX_KEY(pkey, EVP_PKEY_ED25519); }
ECX_KEY *vnr_evp_pkey_get1_ED448(const EVP_PKEY *pkey) { return evp_pkey_get0_ECX_KEY(pkey, EVP_PKEY_ED448); }

extern "C" {

// ---- records in -----------------------------------------------------------------------------------

int EVP_PKEY_set1_RSA(EVP_PKEY *pkey, RSA *key) { return set1_record(pkey, EVP_PKEY_RSA, key, RSA_up_ref, RSA_free); }

int EVP_PKEY_set1_DSA(EVP_PKEY *pkey, DSA *key) { return set1_record(pkey, EVP_PKEY_DSA, key, DSA_up_ref, DSA_free); }

int EVP_PKEY_set1_EC_KEY(EVP_PKEY *pkey, EC_KEY *key) {
    return set1_record(pkey, EVP_PKEY_EC, key, EC_KEY_up_ref, EC_KEY_free);
}

int EVP_PKEY_set1_DH(EVP_PKEY *pkey, DH *key) {
    // A record with a subgroup order is X9.42 DH unless its group is one of
    // the named safe-prime groups (RFC 3526, RFC 7919).
    const int type = !key || vnr_dh_is_named_safe_prime_group(key) || !DH_get0_q(key) ? EVP_PKEY_DH : EVP_PKEY_DHX;
    return set1_record(pkey, type, key, DH_up_ref, DH_free);
}

// ---- records out ------------------------------------------------------------------------------------

RSA *EVP_PKEY_get0_RSA(const EVP_PKEY *pkey) { return evp_pkey_get0_RSA_int(pkey); }
RSA *EVP_PKEY_get1_RSA(EVP_PKEY *pkey) { return with_reference(evp_pkey_get0_RSA_int(pkey), RSA_up_ref); }

DSA *EVP_PKEY_get0_DSA(const EVP_PKEY *pkey) { return evp_pkey_get0_DSA_int(pkey); }
DSA *EVP_PKEY_get1_DSA(EVP_PKEY *pkey) { return with_reference(evp_pkey_get0_DSA_int(pkey), DSA_up_ref); }

DH *EVP_PKEY_get0_DH(const EVP_PKEY *pkey) { return evp_pkey_get0_DH_int(pkey); }
DH *EVP_PKEY_get1_DH(EVP_PKEY *pkey) { return with_reference(evp_pkey_get0_DH_int(pkey), DH_up_ref); }

const EC_KEY *EVP_PKEY_get0_EC_KEY(const EVP_PKEY *pkey) { return evp_pkey_get0_EC_KEY_int(pkey); }
EC_KEY *EVP_PKEY_get1_EC_KEY(EVP_PKEY *pkey) { return with_reference(evp_pkey_get0_EC_KEY_int(pkey), EC_KEY_up_ref); }

// ---- MAC key bytes ------------------------------------------------------------------------------------

const unsigned char *EVP_PKEY_get0_hmac(const EVP_PKEY *pkey, size_t *len) {
    return mac_key_bytes(pkey, EVP_PKEY_HMAC, len, EVP_R_EXPECTING_AN_HMAC_KEY, __func__);
}

const unsigned char *EVP_PKEY_get0_poly1305(const EVP_PKEY *pkey, size_t *len) {
    return mac_key_bytes(pkey, EVP_PKEY_POLY1305, len, EVP_R_EXPECTING_A_POLY1305_KEY, __func__);
}

const unsigned char *EVP_PKEY_get0_siphash(const EVP_PKEY *pkey, size_t *len) {
    return mac_key_bytes(pkey, EVP_PKEY_SIPHASH, len, EVP_R_EXPECTING_A_SIPHASH_KEY, __func__);
}

// ---- old RSA entry points ------------------------------------------------------------------------------

int EVP_PKEY_decrypt_old(unsigned char *dec_key, const unsigned char *enc_key, int enc_key_len,
                         EVP_PKEY *private_key) {
    RSA *rsa = old_entry_rsa(private_key, __func__);
    if (!rsa) return -1;
    const int ret = RSA_private_decrypt(enc_key_len, enc_key, dec_key, rsa, RSA_PKCS1_PADDING);
    RSA_free(rsa);
    return ret;
}

int EVP_PKEY_encrypt_old(unsigned char *enc_key, const unsigned char *key, int key_len, EVP_PKEY *pub_key) {
    RSA *rsa = old_entry_rsa(pub_key, __func__);
    if (!rsa) return 0;
    const int ret = RSA_public_encrypt(key_len, key, enc_key, rsa, RSA_PKCS1_PADDING);
    RSA_free(rsa);
    return ret;
}

// ---- attributes -----------------------------------------------------------------------------------------

int EVP_PKEY_get_attr_count(const EVP_PKEY *key) { return X509at_get_attr_count(key->attributes); }

int EVP_PKEY_get_attr_by_NID(const EVP_PKEY *key, int nid, int lastpos) {
    return X509at_get_attr_by_NID(key->attributes, nid, lastpos);
}

int EVP_PKEY_get_attr_by_OBJ(const EVP_PKEY *key, const ASN1_OBJECT *obj, int lastpos) {
    return X509at_get_attr_by_OBJ(key->attributes, obj, lastpos);
}

X509_ATTRIBUTE *EVP_PKEY_get_attr(const EVP_PKEY *key, int loc) { return X509at_get_attr(key->attributes, loc); }

X509_ATTRIBUTE *EVP_PKEY_delete_attr(EVP_PKEY *key, int loc) { return X509at_delete_attr(key->attributes, loc); }

int EVP_PKEY_add1_attr(EVP_PKEY *key, X509_ATTRIBUTE *attr) {
    return X509at_add1_attr(&key->attributes, attr) != nullptr;
}

int EVP_PKEY_add1_attr_by_OBJ(EVP_PKEY *key, const ASN1_OBJECT *obj, int type, const unsigned char *bytes, int len) {
    return X509at_add1_attr_by_OBJ(&key->attributes, obj, type, bytes, len) != nullptr;
}

int EVP_PKEY_add1_attr_by_NID(EVP_PKEY *key, int nid, int type, const unsigned char *bytes, int len) {
    return X509at_add1_attr_by_NID(&key->attributes, nid, type, bytes, len) != nullptr;
}

int EVP_PKEY_add1_attr_by_txt(EVP_PKEY *key, const char *attrname, int type, const unsigned char *bytes, int len) {
    return X509at_add1_attr_by_txt(&key->attributes, attrname, type, bytes, len) != nullptr;
}

}  // extern "C"

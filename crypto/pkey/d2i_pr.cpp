// Reading key objects from DER: private keys (typed, or of a type guessed
// from the shape of the input), public keys and key parameters, and the
// conversion of PKCS#8 private-key-info records (RFC 5958) to key objects.
// The key decoders are tried first; the key ASN.1 methods of the legacy
// families serve when no decoder gives a key.
//
// A reader fills the key object at the caller's address or replaces it: a
// reader that fails never frees the caller's key object (the re-typing may
// have changed its contents), and the private-key readers leave the
// caller's input pointer where it was.
//
// Variable time: the parsing depends only on the layout of the input; the
// key material is handled by the methods' own decoders.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio.h"
#include "dravik/buffer.h"
#include "dravik/decoder.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"

#include <climits>
#include <cstdint>

namespace {

// The length the method decoders take (an int): DER is self-delimiting, so
// a longer input is read as its first INT_MAX bytes.
int method_length(long length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

// The length the decoders take: a negative length is an empty input, never
// a huge one.
size_t decoder_length(long length) { return length < 0 ? 0 : static_cast<size_t>(length); }

// Stores a key read into the caller's address: a key object the address
// held and that was not the one filled is released there.
void store_key(EVP_PKEY **a, EVP_PKEY *key) {
    if (!a) return;
    if (*a && *a != key) EVP_PKEY_free(*a);
    *a = key;
}

// Frees a key object a reader made, never the caller's.
void free_unless_callers(EVP_PKEY **a, EVP_PKEY *key) {
    if (!a || *a != key) EVP_PKEY_free(key);
}

// The decoder path of the private-key readers: the input probed as a PKCS#8
// record (its version checked, its algorithm naming the key when the
// caller named no type), then decoded by the decoders of its structure.
// Only a key holding a private part is taken.  (The record codec itself
// refuses versions other than 0 and 1, so the probe sees no other.)
EVP_PKEY *d2i_PrivateKey_decoder(int keytype, EVP_PKEY **a, const unsigned char **pp, long length,
                                 VNR_LIB_CTX *libctx, const char *propq) {
    const char *key_name = nullptr;
    if (keytype != EVP_PKEY_NONE) {
        key_name = evp_pkey_type2name(keytype);
        if (!key_name) return nullptr;
    }
    const unsigned char *p = *pp;
    const char *structure = "type-specific";
    char algname[50];
    // A probe: its errors are not the caller's.
    ERR_place_mark();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
    ERR_unwind_to_mark();
    if (p8) {
        vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8_owner(p8);
        int64_t version = 0;
        if (!ASN1_INTEGER_read_int64(&version, p8->version) || (version != 0 && version != 1))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ASN1_PARSE_ERROR, nullptr);
        if (!key_name && OBJ_obj2text(algname, sizeof algname, p8->pkeyalg->algorithm, 0) > 0) key_name = algname;
        structure = "PrivateKeyInfo";
    }
    p = *pp;

    // The context delivers through the caller's address when it holds a key
    // object; the address keeps its content until the decoding.
    EVP_PKEY *local = nullptr;
    EVP_PKEY **ppkey = (a && *a) ? a : &local;
    EVP_PKEY *const callers = (a && *a) ? *a : nullptr;
    // What the decoders report when none takes the input is not the
    // caller's: the legacy path comes next and reports its own.
    ERR_place_mark();
    VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(ppkey, "DER", structure, key_name,
                                                         EVP_PKEY_KEYPAIR, libctx, propq);
    if (callers) *a = callers;
    if (!dctx) {
        ERR_unwind_to_mark();
        return nullptr;
    }
    size_t len = decoder_length(length);
    const int ok = VNR_DECODER_from_data(dctx, &p, &len);
    VNR_DECODER_CTX_free(dctx);
    EVP_PKEY *key = *ppkey;
    if (callers) *a = callers;
    if (ok && key && evp_keymgmt_util_has(key, VNR_KEYMGMT_SELECT_PRIVATE_KEY)) {
        ERR_drop_mark();
        *pp = p;
        store_key(a, key);
        return key;
    }
    ERR_unwind_to_mark();
    if (key != callers) EVP_PKEY_free(key);
    return nullptr;
}

// The legacy reader of an untyped private key: a three-element sequence is
// a PKCS#8 record; otherwise the count of elements names the family
// (6 DSA, 4 EC, anything else RSA).  The count alone misreads two shapes
// the standards allow, which the second element tells apart (a PKCS#8
// record's is the algorithm's SEQUENCE, a SEC 1 key's the scalar's OCTET
// STRING): an ECPrivateKey without its optional publicKey (SEC 1 C.4) has
// three elements and is read as EC, and a OneAsymmetricKey with attributes
// or a public key (RFC 5958 section 2) four or five and is read as PKCS#8.
EVP_PKEY *d2i_AutoPrivateKey_legacy(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                                    const char *propq) {
    // The shape is only a guess: a failure to read it is no error of its
    // own.  The elements are counted from their headers, not decoded: the
    // values of a private key would otherwise be copied into blocks freed
    // unwiped.
    int tags[2] = {-1, -1};
    ERR_place_mark();
    const long count = vnr_asn1_sequence_count(*pp, length, tags, 2);
    ERR_unwind_to_mark();
    const bool sec1 = tags[1] == V_ASN1_OCTET_STRING;
    const bool pkcs8 = (count == 3 && !sec1) || ((count == 4 || count == 5) && tags[1] == V_ASN1_SEQUENCE);
    const unsigned char *p = *pp;
    if (pkcs8) {
        vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length));
        if (!p8) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE, nullptr);
        EVP_PKEY *ret = evp_pkcs82pkey_legacy(p8.get(), libctx, propq);
        if (!ret) return nullptr;
        *pp = p;
        store_key(a, ret);
        return ret;
    }
    const int keytype = count == 6 ? EVP_PKEY_DSA : (count == 4 || count == 3) ? EVP_PKEY_EC : EVP_PKEY_RSA;
    return vnr_d2i_PrivateKey_legacy(keytype, a, pp, length, libctx, propq);
}

// A key object to fill: the caller's, or a new one (null after raising
// "EVP lib" in the ASN.1 library).
EVP_PKEY *key_to_fill(EVP_PKEY **a) {
    if (a && *a) return *a;
    EVP_PKEY *ret = EVP_PKEY_new();
    if (!ret) VNR_RAISE(ERR_LIB_ASN1, ERR_R_EVP_LIB);
    return ret;
}

}  // namespace

// ---- private keys through the key ASN.1 methods -------------------------------------------

EVP_PKEY *vnr_d2i_PrivateKey_legacy(int keytype, EVP_PKEY **a, const unsigned char **pp, long length,
                                    VNR_LIB_CTX *libctx, const char *propq) {
    EVP_PKEY *ret = key_to_fill(a);
    if (!ret) return nullptr;
    if (a && *a == ret) {
        // The key is read by the method itself, not by an engine's.
        ENGINE_finish(ret->engine);
        ret->engine = nullptr;
    }
    vnr::scope_exit fail([&] { free_unless_callers(a, ret); });
    if (!EVP_PKEY_set_type(ret, keytype)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE, nullptr);

    const unsigned char *p = *pp;
    const EVP_PKEY_ASN1_METHOD *ameth = ret->ameth;
    ERR_place_mark();
    if (ameth->old_priv_decode && ameth->old_priv_decode(ret, &p, method_length(length))) {
        ERR_drop_mark();
    } else if (ameth->priv_decode || ameth->priv_decode_ex) {
        p = *pp;
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
        if (!p8) {
            ERR_drop_mark();
            return nullptr;
        }
        EVP_PKEY *converted = evp_pkcs82pkey_legacy(p8, libctx, propq);
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (!converted) {
            ERR_drop_mark();
            return nullptr;
        }
        // The converted key replaces the first one; the caller's key object
        // is only given up once the read has succeeded.
        fail.release();
        free_unless_callers(a, ret);
        ret = converted;
        vnr::handle<EVP_PKEY, EVP_PKEY_free> owner(converted);
        ERR_unwind_to_mark();
        if (EVP_PKEY_type(keytype) != EVP_PKEY_get_base_id(converted))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_PUBLIC_KEY_TYPE, nullptr);
        owner.release();
        *pp = p;
        store_key(a, converted);
        return converted;
    } else {
        ERR_drop_mark();
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    }
    fail.release();
    *pp = p;
    store_key(a, ret);
    return ret;
}

// ---- PKCS#8 records to key objects ----------------------------------------------------------

EVP_PKEY *evp_pkcs82pkey_legacy(const PKCS8_PRIV_KEY_INFO *p8, VNR_LIB_CTX *libctx, const char *propq) {
    const ASN1_OBJECT *algoid = nullptr;
    if (!PKCS8_pkey_get_fields(&algoid, nullptr, nullptr, nullptr, p8)) return nullptr;
    vnr::handle<EVP_PKEY, EVP_PKEY_free> pkey(EVP_PKEY_new());
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, nullptr);
    if (!EVP_PKEY_set_type(pkey.get(), OBJ_object2nid(algoid))) {
        char name[80];
        if (ASN1_OBJECT_to_text(name, sizeof name, algoid) <= 0) name[0] = '\0';
        VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM, "TYPE=%s", name);
        return nullptr;
    }
    const EVP_PKEY_ASN1_METHOD *ameth = pkey->ameth;
    if (ameth->priv_decode_ex) {
        if (!ameth->priv_decode_ex(pkey.get(), p8, libctx, propq)) return nullptr;
    } else if (ameth->priv_decode) {
        if (!ameth->priv_decode(pkey.get(), p8)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PRIVATE_KEY_DECODE_ERROR, nullptr);
    } else {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_METHOD_NOT_SUPPORTED, nullptr);
    }
    return pkey.release();
}

extern "C" {

EVP_PKEY *EVP_PKCS82PKEY_in_ctx(const PKCS8_PRIV_KEY_INFO *p8, VNR_LIB_CTX *libctx, const char *propq) {
    const ASN1_OBJECT *algoid = nullptr;
    char algname[50];
    if (!p8 || !PKCS8_pkey_get_fields(&algoid, nullptr, nullptr, nullptr, p8) ||
        OBJ_obj2text(algname, sizeof algname, algoid, 0) <= 0)
        return nullptr;
    unsigned char *der = nullptr;
    const int derlen = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    if (derlen <= 0 || !der) {
        VNR_free(der);
        return nullptr;
    }
    // The DER holds the private key: wiped when freed.
    vnr::scope_exit wipe([&] { VNR_clear_free(der, static_cast<size_t>(derlen)); });

    EVP_PKEY *pkey = nullptr;
    // As in the reader above: a failed decoding leaves the queue to the
    // legacy conversion.
    ERR_place_mark();
    VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pkey, "DER", "PrivateKeyInfo", algname,
                                                         EVP_PKEY_KEYPAIR, libctx, propq);
    if (dctx && VNR_DECODER_CTX_count_decoders(dctx) == 0) {
        // No decoder knows the algorithm by that name: any decoder of the
        // structure may.
        VNR_DECODER_CTX_free(dctx);
        dctx = VNR_DECODER_CTX_new_for_pkey(&pkey, "DER", "PrivateKeyInfo", nullptr, EVP_PKEY_KEYPAIR, libctx, propq);
    }
    const unsigned char *p = der;
    size_t len = static_cast<size_t>(derlen);
    if (!dctx || !VNR_DECODER_from_data(dctx, &p, &len)) {
        ERR_unwind_to_mark();
        EVP_PKEY_free(pkey);
        pkey = evp_pkcs82pkey_legacy(p8, libctx, propq);
    } else {
        ERR_drop_mark();
    }
    VNR_DECODER_CTX_free(dctx);
    return pkey;
}

EVP_PKEY *EVP_PKCS82PKEY(const PKCS8_PRIV_KEY_INFO *p8) { return EVP_PKCS82PKEY_in_ctx(p8, nullptr, nullptr); }

// ---- the readers ------------------------------------------------------------------------------

EVP_PKEY *d2i_PrivateKey_in_ctx(int type, EVP_PKEY **a, const unsigned char **pp, long length,
                                VNR_LIB_CTX *libctx, const char *propq) {
    EVP_PKEY *ret = d2i_PrivateKey_decoder(type, a, pp, length, libctx, propq);
    return ret ? ret : vnr_d2i_PrivateKey_legacy(type, a, pp, length, libctx, propq);
}

EVP_PKEY *d2i_PrivateKey(int type, EVP_PKEY **a, const unsigned char **pp, long length) {
    return d2i_PrivateKey_in_ctx(type, a, pp, length, nullptr, nullptr);
}

EVP_PKEY *d2i_AutoPrivateKey_in_ctx(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                                    const char *propq) {
    EVP_PKEY *ret = d2i_PrivateKey_decoder(EVP_PKEY_NONE, a, pp, length, libctx, propq);
    return ret ? ret : d2i_AutoPrivateKey_legacy(a, pp, length, libctx, propq);
}

EVP_PKEY *d2i_AutoPrivateKey(EVP_PKEY **a, const unsigned char **pp, long length) {
    return d2i_AutoPrivateKey_in_ctx(a, pp, length, nullptr, nullptr);
}

// The legacy families only.  The DSA and EC rows (a DSAPublicKey into the
// key's DSA record; the EC point into its EC key, which a provided EC key
// first gives up as a downgraded copy so that its group survives) join with
// those families.
EVP_PKEY *d2i_PublicKey(int type, EVP_PKEY **a, const unsigned char **pp, long length) {
    EVP_PKEY *ret = key_to_fill(a);
    if (!ret) return nullptr;
    vnr::scope_exit fail([&] { free_unless_callers(a, ret); });
    if (type != EVP_PKEY_get_id(ret) && !EVP_PKEY_set_type(ret, type))
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, nullptr);
    const unsigned char *p = *pp;
    switch (EVP_PKEY_get_base_id(ret)) {
    case EVP_PKEY_RSA: {
        RSA *rsa = d2i_RSAPublicKey(nullptr, &p, length);
        if (!rsa) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
        // Through the key object, so that a record the key held is freed.
        if (!EVP_PKEY_assign(ret, type, rsa)) {
            RSA_free(rsa);
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, nullptr);
        }
        break;
    }
    default:
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE, nullptr);
    }
    fail.release();
    *pp = p;
    if (a) *a = ret;
    return ret;
}

EVP_PKEY *d2i_KeyParams(int type, EVP_PKEY **a, const unsigned char **pp, long length) {
    EVP_PKEY *ret = (a && *a) ? *a : EVP_PKEY_new();
    if (!ret) return nullptr;
    vnr::scope_exit fail([&] { free_unless_callers(a, ret); });
    if (type != EVP_PKEY_get_id(ret) && !EVP_PKEY_set_type(ret, type)) return nullptr;
    if (!ret->ameth || !ret->ameth->param_decode) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_TYPE, nullptr);
    if (!ret->ameth->param_decode(ret, pp, method_length(length))) return nullptr;
    fail.release();
    if (a) *a = ret;
    return ret;
}

EVP_PKEY *d2i_KeyParams_bio(int type, EVP_PKEY **a, BIO *in) {
    BUF_MEM *b = nullptr;
    const int len = asn1_d2i_read_bio(in, &b);
    if (len < 0) return nullptr;
    vnr::handle<BUF_MEM, BUF_MEM_destroy> owner(b);
    const auto *p = reinterpret_cast<const unsigned char *>(b->data);
    return d2i_KeyParams(type, a, &p, len);
}

}  // extern "C"

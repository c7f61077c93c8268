// The public-key information of certificates, requests and signed public
// keys (SubjectPublicKeyInfo, RFC 5280 section 4.1.2.7): an algorithm
// identifier and the encoded key as a BIT STRING, with the key object
// decoded from them cached beside, so that every user of a certificate's
// key shares one decoded key.  Decoding the key is opportunistic: a
// SubjectPublicKeyInfo whose key cannot be made into a key object still
// decodes, and the failure shows when the key is asked for.
//
// Two items, both named "X509_PUBKEY": the inner one, a plain SEQUENCE of
// the algorithm and the BIT STRING over the record, and the outer one, an
// external type over the same record whose decoder also decodes the key
// (the legacy key methods when an engine supplies one or the record asks
// for them, else the provider decoders).  Also the DER public-key readers
// and writers of every key family over it.
//
// Variable time: what is read and written is public key material.

#include "internal/x509.h"

#include "dravik/decoder.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/engine.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

struct X509_pubkey_st {
    X509_ALGOR *algor;
    ASN1_BIT_STRING *public_key;
    EVP_PKEY *pkey;  // one reference, or null
    VNR_LIB_CTX *libctx;
    char *propq;
    unsigned int flag_force_legacy : 1;
};

namespace {

// What the key encoders write for a provider key's public-key info.
constexpr evp_pkey_output kSpkiOutput[] = {{"DER", "SubjectPublicKeyInfo"}};

// The inner item, whose value is the record: the other fields start zeroed
// and are the outer item's to keep.
constexpr ASN1_FIELD_TEMPLATE kInnerFields[] = {
    VNR_ASN1_FIELD(X509_PUBKEY, algor, X509_ALGOR),
    VNR_ASN1_FIELD(X509_PUBKEY, public_key, ASN1_BIT_STRING),
};
VNR_ASN1_ITEM_DEFINE(X509_PUBKEY_INTERNAL, ASN1_KIND_SEQUENCE, 16, kInnerFields, VNR_ASN1_COUNT(kInnerFields),
                     nullptr, sizeof(X509_PUBKEY), "X509_PUBKEY")

using xpk_handle = vnr::handle<X509_PUBKEY, X509_PUBKEY_free>;

X509_PUBKEY *&record_of(ASN1_VALUE **slot) { return *reinterpret_cast<X509_PUBKEY **>(slot); }

// Everything the record owns, then the record.
void free_record(X509_PUBKEY *pk) {
    if (!pk) return;
    X509_ALGOR_free(pk->algor);
    ASN1_BIT_STRING_free(pk->public_key);
    EVP_PKEY_free(pk->pkey);
    VNR_free(pk->propq);
    VNR_free(pk);
}

// Binds the record to a library context and a copy of the query.
bool set_query(X509_PUBKEY *pk, VNR_LIB_CTX *libctx, const char *propq) {
    pk->libctx = libctx;
    VNR_free(pk->propq);
    pk->propq = nullptr;
    if (propq) pk->propq = VNR_strdup(propq);
    return !propq || pk->propq;
}

// The algorithm and the bit string a record must have before decoding.
bool ensure_fields(X509_PUBKEY *pk) {
    if (!pk->algor) pk->algor = X509_ALGOR_new();
    if (!pk->public_key) pk->public_key = ASN1_BIT_STRING_new();
    return pk->algor && pk->public_key;
}

int ex_new_ex(ASN1_VALUE **slot, const ASN1_ITEM_DESC *, VNR_LIB_CTX *libctx, const char *propq) {
    auto *pk = static_cast<X509_PUBKEY *>(VNR_zalloc(sizeof(X509_PUBKEY)));
    if (!pk || !ensure_fields(pk) || !set_query(pk, libctx, propq)) {
        free_record(pk);
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_X509_LIB, 0);
    }
    record_of(slot) = pk;
    return 1;
}

void ex_free(ASN1_VALUE **slot, const ASN1_ITEM_DESC *) {
    free_record(record_of(slot));
    record_of(slot) = nullptr;
}

int ex_i2d(const ASN1_VALUE **slot, unsigned char **out, const ASN1_ITEM_DESC *, int tag, int aclass) {
    return ASN1_item_ex_i2d(slot, out, X509_PUBKEY_INTERNAL_item(), tag, aclass);
}

int ex_print(BIO *out, const ASN1_VALUE **slot, int indent, const char *, const ASN1_PCTX *pctx) {
    return ASN1_item_print_tree(out, *slot, indent, X509_PUBKEY_INTERNAL_item(), pctx) ? 1 : 0;
}

// The key through the legacy key ASN.1 method of the algorithm's id: 1
// with the key in *out, 0 when no key was made (the decoders may try), -1
// when the key object could not be made.  Without the record's request
// for the legacy path, an engine must supply a key method for the id.
int legacy_decode(EVP_PKEY **out, const X509_PUBKEY *key) {
    const int nid = OBJ_object2nid(key->algor->algorithm);
    if (!key->flag_force_legacy) {
        ENGINE *e = ENGINE_get_pkey_meth_engine(nid);
        if (!e) return 0;
        ENGINE_finish(e);
    }
    vnr::handle<EVP_PKEY, EVP_PKEY_free> pkey(EVP_PKEY_new());
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_EVP_LIB, -1);
    if (!EVP_PKEY_set_type(pkey.get(), nid)) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM, 0);
    const EVP_PKEY_ASN1_METHOD *ameth = pkey->ameth;
    if (!ameth->pub_decode) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_METHOD_NOT_SUPPORTED, 0);
    if (!ameth->pub_decode(pkey.get(), key)) return 0;
    *out = pkey.release();
    return 1;
}

// The key through the provider decoders of a SubjectPublicKeyInfo: 1 (a
// key or none), 0 when a decoder left bytes of the structure unread.  The
// bytes are those the structure took; an implicitly tagged one is read
// with its first byte made the SEQUENCE tag again.
int provider_decode(X509_PUBKEY *pk, const unsigned char *der, size_t len, int aclass) {
    char keytype[50];
    if (OBJ_obj2text(keytype, sizeof keytype, pk->algor->algorithm, 0) <= 0) return 0;
    unsigned char *copy = nullptr;
    if (aclass != V_ASN1_UNIVERSAL) {
        copy = static_cast<unsigned char *>(CRYPTO_dup_bytes(der, len, VNR_ERR_FILE, __LINE__));
        if (!copy) return 0;
        copy[0] = V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED;
        der = copy;
    }
    int ret = 1;
    VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pk->pkey, "DER", "SubjectPublicKeyInfo", keytype,
                                                         EVP_PKEY_PUBLIC_KEY, pk->libctx, pk->propq);
    if (dctx) {
        const unsigned char *p = der;
        size_t left = len;
        if (VNR_DECODER_from_data(dctx, &p, &left) && left != 0) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
            ret = 0;
        }
        VNR_DECODER_CTX_free(dctx);
    }
    VNR_free(copy);
    return ret;
}

int ex_d2i_ex(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
              int aclass, char opt, ASN1_HEADER_CACHE *cache, VNR_LIB_CTX *libctx, const char *propq) {
    if (!record_of(slot) && !ex_new_ex(slot, item, libctx, propq)) return 0;
    X509_PUBKEY *pk = record_of(slot);
    if (!ensure_fields(pk)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_X509_LIB, 0);
    // The inner item's failure frees the record through the inner item,
    // which knows only the algorithm and the bit string: the rest is freed
    // here.
    EVP_PKEY *old_key = pk->pkey;
    char *old_query = pk->propq;
    const unsigned char *start = *in;
    const int ret = ASN1_item_ex_decode(slot, in, len, X509_PUBKEY_INTERNAL_item(), tag, aclass, opt, cache);
    if (ret <= 0) {
        if (!record_of(slot)) {
            EVP_PKEY_free(old_key);
            VNR_free(old_query);
        }
        return ret;
    }
    const ptrdiff_t used = *in - start;
    if (used <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, 0);
    EVP_PKEY_free(pk->pkey);
    pk->pkey = nullptr;
    // What the key's decoding raises is dropped, unless it is fatal.
    ERR_place_mark();
    const int legacy = legacy_decode(&pk->pkey, pk);
    if (legacy < 0) {
        ERR_drop_mark();
        return -1;
    }
    if (legacy == 0 && !pk->flag_force_legacy && !provider_decode(pk, start, size_t(used), aclass)) {
        ERR_drop_mark();
        return 0;
    }
    ERR_unwind_to_mark();
    return 1;
}

constexpr ASN1_EXTERN_HANDLERS kHandlers = {
    nullptr, nullptr, ex_free, nullptr, nullptr, ex_i2d, ex_print, ex_new_ex, ex_d2i_ex,
};

VNR_ASN1_ITEM_DEFINE(X509_PUBKEY_outer, ASN1_KIND_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kHandlers, 0, "X509_PUBKEY")

// Places a typed key record into a temporary key object (no reference
// taken) for a writer of the common form, and takes it out again.
int i2d_typed(int type, const void *record, unsigned char **pp) {
    if (!record) return 0;
    vnr::handle<EVP_PKEY, EVP_PKEY_free> pkey(EVP_PKEY_new());
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, -1);
    if (!EVP_PKEY_assign(pkey.get(), type, const_cast<void *>(record))) return -1;
    const int ret = i2d_PUBKEY(pkey.get(), pp);
    pkey->pkey = nullptr;
    return ret;
}

// The type tests of the typed readers: none (the record getter tests),
// one type, or EC and SM2.
bool any_type(int) { return true; }
template <int Type>
bool only(int id) {
    return id == Type;
}
bool ec_or_sm2(int id) { return id == EVP_PKEY_EC || id == EVP_PKEY_SM2; }

// The typed record of a key read through the legacy key methods, for a
// reader of the common form: the record getter (a new reference), the
// record's release and the type test.
template <class T, T *(*Get)(EVP_PKEY *), void (*Free)(T *), bool (*Takes)(int) = any_type>
T *d2i_typed(T **a, const unsigned char **pp, long length) {
    const unsigned char *q = *pp;
    EVP_PKEY *pkey = vnr_d2i_PUBKEY_legacy(nullptr, &q, length);
    if (!pkey) return nullptr;
    T *key = Takes(EVP_PKEY_get_id(pkey)) ? Get(pkey) : nullptr;
    EVP_PKEY_free(pkey);
    if (!key) return nullptr;
    *pp = q;
    if (a) {
        Free(*a);
        *a = key;
    }
    return key;
}

template <ECX_KEY *(*Get)(const EVP_PKEY *)>
ECX_KEY *get1_ecx(EVP_PKEY *pkey) {
    return Get(pkey);
}

DSA *get1_dsa_with_pqg(EVP_PKEY *pkey) {
    DSA *dsa = EVP_PKEY_get1_DSA(pkey);
    if (!dsa) return nullptr;
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DSA_get0_pqg(dsa, &p, &q, &g);
    if (p && q && g) return dsa;
    DSA_free(dsa);
    return nullptr;
}

// The reading shared by the three public readers: with a library
// context, a query or the legacy path asked for, into a record made ahead
// with them.
EVP_PKEY *d2i_pubkey_int(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                         const char *propq, bool force_legacy) {
    X509_PUBKEY *xpk = nullptr;
    if (libctx || propq || force_legacy) {
        xpk = static_cast<X509_PUBKEY *>(VNR_zalloc(sizeof(X509_PUBKEY)));
        if (!xpk) return nullptr;
        if (!set_query(xpk, libctx, propq)) {
            free_record(xpk);
            return nullptr;
        }
        xpk->flag_force_legacy = force_legacy;
    }
    const unsigned char *q = *pp;
    if (!d2i_X509_PUBKEY(&xpk, &q, length)) return nullptr;
    EVP_PKEY *pkey = X509_PUBKEY_get(xpk);
    X509_PUBKEY_free(xpk);
    if (!pkey) return nullptr;
    *pp = q;
    if (a) {
        EVP_PKEY_free(*a);
        *a = pkey;
    }
    return pkey;
}

}  // namespace

extern "C" {

ASN1_BIT_STRING *vnr_x509_pubkey_bitstr(const X509_PUBKEY *key) { return key->public_key; }

const ASN1_ITEM_DESC *X509_PUBKEY_item(void) { return X509_PUBKEY_outer_item(); }
const ASN1_ITEM_DESC *X509_PUBKEY_it(void) { return X509_PUBKEY_outer_item(); }

X509_PUBKEY *X509_PUBKEY_new(void) {
    return reinterpret_cast<X509_PUBKEY *>(ASN1_item_create(X509_PUBKEY_item()));
}

X509_PUBKEY *X509_PUBKEY_new_ex(VNR_LIB_CTX *libctx, const char *propq) {
    ASN1_VALUE *v = nullptr;
    if (!ex_new_ex(&v, X509_PUBKEY_item(), libctx, propq)) return nullptr;
    return reinterpret_cast<X509_PUBKEY *>(v);
}

void X509_PUBKEY_free(X509_PUBKEY *a) { free_record(a); }

X509_PUBKEY *d2i_X509_PUBKEY(X509_PUBKEY **a, const unsigned char **in, long len) {
    return reinterpret_cast<X509_PUBKEY *>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_PUBKEY_item()));
}

int i2d_X509_PUBKEY(const X509_PUBKEY *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_PUBKEY_item());
}

X509_PUBKEY *vnr_d2i_X509_PUBKEY_internal(const unsigned char **in, long len, VNR_LIB_CTX *libctx,
                                          const char *propq) {
    return reinterpret_cast<X509_PUBKEY *>(
        ASN1_item_decode_ex(nullptr, in, len, X509_PUBKEY_INTERNAL_item(), libctx, propq));
}

void vnr_X509_PUBKEY_internal_free(X509_PUBKEY *xpk) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(xpk), X509_PUBKEY_INTERNAL_item());
}

EVP_PKEY *X509_PUBKEY_get0(const X509_PUBKEY *key) {
    if (!key) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!key->pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DECODE_ERROR, nullptr);
    return key->pkey;
}

EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key) {
    EVP_PKEY *pkey = X509_PUBKEY_get0(key);
    if (pkey && !EVP_PKEY_up_ref(pkey)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_INTERNAL_ERROR, nullptr);
    return pkey;
}

int X509_PUBKEY_set(X509_PUBKEY **x, EVP_PKEY *pkey) {
    if (!x || !pkey) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    xpk_handle pk;
    if (pkey->ameth) {
        pk.reset(X509_PUBKEY_new());
        if (!pk) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
        if (!pkey->ameth->pub_encode) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_METHOD_NOT_SUPPORTED, 0);
        if (!pkey->ameth->pub_encode(pk.get(), pkey)) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_PUBLIC_KEY_ENCODE_ERROR, 0);
    } else if (evp_pkey_is_provided(pkey)) {
        unsigned char *der = nullptr;
        const int n = evp_pkey_i2d_provided(pkey, EVP_PKEY_PUBLIC_KEY, kSpkiOutput, 1, i2d_PUBKEY, &der);
        if (n > 0) {
            const unsigned char *p = der;
            pk.reset(d2i_X509_PUBKEY(nullptr, &p, n));
        }
        VNR_free(der);
    }
    if (!pk) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM, 0);
    if (!EVP_PKEY_up_ref(pkey)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_INTERNAL_ERROR, 0);
    X509_PUBKEY_free(*x);
    *x = pk.release();
    // The key the decoding above may have cached gives way to the caller's.
    EVP_PKEY_free((*x)->pkey);
    (*x)->pkey = pkey;
    return 1;
}

int X509_PUBKEY_set0_param(X509_PUBKEY *pub, ASN1_OBJECT *aobj, int ptype, void *pval, unsigned char *penc,
                           int penclen) {
    if (!X509_ALGOR_assign(pub->algor, aobj, ptype, pval)) return 0;
    if (penc) X509_PUBKEY_set0_public_key(pub, penc, penclen);
    return 1;
}

void X509_PUBKEY_set0_public_key(X509_PUBKEY *pub, unsigned char *penc, int penclen) {
    ASN1_STRING_adopt(pub->public_key, penc, penclen);
    pub->public_key->flags &= ~ASN1_STR_UNUSED_BITS_MASK;
    pub->public_key->flags |= ASN1_STR_UNUSED_BITS_SET;
}

int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen, X509_ALGOR **pa,
                           const X509_PUBKEY *pub) {
    if (ppkalg) *ppkalg = pub->algor->algorithm;
    if (pk) *pk = pub->public_key->data;
    if (ppklen) *ppklen = pub->public_key->length;
    if (pa) *pa = pub->algor;
    return 1;
}

int X509_PUBKEY_get0_libctx(VNR_LIB_CTX **plibctx, const char **ppropq, const X509_PUBKEY *key) {
    if (plibctx) *plibctx = key->libctx;
    if (ppropq) *ppropq = key->propq;
    return 1;
}

int X509_PUBKEY_eq(const X509_PUBKEY *a, const X509_PUBKEY *b) {
    if (a == b) return 1;
    if (!a || !b) return 0;
    if (!a->algor || !b->algor) return -2;
    if (X509_ALGOR_compare(a->algor, b->algor) != 0) return 0;
    if (!a->pkey || !b->pkey) return -2;
    return EVP_PKEY_eq(a->pkey, b->pkey);
}

X509_PUBKEY *X509_PUBKEY_dup(const X509_PUBKEY *a) {
    xpk_handle pk(static_cast<X509_PUBKEY *>(VNR_zalloc(sizeof(X509_PUBKEY))));
    if (!pk || !set_query(pk.get(), a->libctx, a->propq)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
    pk->algor = X509_ALGOR_dup(a->algor);
    pk->public_key = ASN1_BIT_STRING_new();
    if (!pk->algor || !pk->public_key ||
        !ASN1_STRING_set(pk->public_key, a->public_key->data, a->public_key->length))
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
    // The count of unused bits goes along: without it the encoder counts
    // the trailing zero bits of the last byte as unused, and a key whose
    // last byte is even (an Ed448 key ending in 0x80) would be written as
    // another BIT STRING.
    pk->public_key->flags |= a->public_key->flags & (ASN1_STR_UNUSED_BITS_MASK | ASN1_STR_UNUSED_BITS_SET);
    if (a->pkey) {
        ERR_place_mark();
        pk->pkey = EVP_PKEY_dup(a->pkey);
        if (!pk->pkey) {
            pk->flag_force_legacy = 1;
            if (legacy_decode(&pk->pkey, pk.get()) <= 0) {
                ERR_drop_mark();
                return nullptr;
            }
        }
        ERR_unwind_to_mark();
    }
    return pk.release();
}

int i2d_PUBKEY(const EVP_PKEY *a, unsigned char **pp) {
    if (!a) return 0;
    if (evp_pkey_is_legacy(a)) {
        xpk_handle xpk(X509_PUBKEY_new());
        if (!xpk || !a->ameth->pub_encode || !a->ameth->pub_encode(xpk.get(), a)) return -1;
        // The key rides along for the encoding only.
        xpk->pkey = const_cast<EVP_PKEY *>(a);
        const int ret = i2d_X509_PUBKEY(xpk.get(), pp);
        xpk->pkey = nullptr;
        return ret;
    }
    if (evp_pkey_is_provided(a)) return evp_pkey_i2d_provided(a, EVP_PKEY_PUBLIC_KEY, kSpkiOutput, 1, i2d_PUBKEY, pp);
    return -1;
}

EVP_PKEY *d2i_PUBKEY(EVP_PKEY **a, const unsigned char **pp, long length) {
    return d2i_pubkey_int(a, pp, length, nullptr, nullptr, false);
}

EVP_PKEY *d2i_PUBKEY_ex(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                        const char *propq) {
    return d2i_pubkey_int(a, pp, length, libctx, propq, false);
}

EVP_PKEY *vnr_d2i_PUBKEY_legacy(EVP_PKEY **a, const unsigned char **pp, long length) {
    return d2i_pubkey_int(a, pp, length, nullptr, nullptr, true);
}

// ---- the typed readers and writers ----------------------------------------------------------

RSA *d2i_RSA_PUBKEY(RSA **a, const unsigned char **pp, long length) {
    return d2i_typed<RSA, EVP_PKEY_get1_RSA, RSA_free>(a, pp, length);
}
int i2d_RSA_PUBKEY(const RSA *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_RSA, a, pp); }

DH *vnr_d2i_DH_PUBKEY(DH **a, const unsigned char **pp, long length) {
    return d2i_typed<DH, EVP_PKEY_get1_DH, DH_free, only<EVP_PKEY_DH>>(a, pp, length);
}
int vnr_i2d_DH_PUBKEY(const DH *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_DH, a, pp); }

DH *vnr_d2i_DHx_PUBKEY(DH **a, const unsigned char **pp, long length) {
    return d2i_typed<DH, EVP_PKEY_get1_DH, DH_free, only<EVP_PKEY_DHX>>(a, pp, length);
}
int vnr_i2d_DHx_PUBKEY(const DH *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_DHX, a, pp); }

DSA *d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length) {
    return d2i_typed<DSA, EVP_PKEY_get1_DSA, DSA_free>(a, pp, length);
}
DSA *vnr_d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length) {
    return d2i_typed<DSA, get1_dsa_with_pqg, DSA_free>(a, pp, length);
}
int i2d_DSA_PUBKEY(const DSA *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_DSA, a, pp); }

EC_KEY *d2i_EC_PUBKEY(EC_KEY **a, const unsigned char **pp, long length) {
    return d2i_typed<EC_KEY, EVP_PKEY_get1_EC_KEY, EC_KEY_free, ec_or_sm2>(a, pp, length);
}
int i2d_EC_PUBKEY(const EC_KEY *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_EC, a, pp); }

ECX_KEY *vnr_d2i_ED25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length) {
    return d2i_typed<ECX_KEY, get1_ecx<vnr_evp_pkey_get1_ED25519>, vnr_ecx_key_free>(a, pp, length);
}
int vnr_i2d_ED25519_PUBKEY(const ECX_KEY *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_ED25519, a, pp); }

ECX_KEY *vnr_d2i_ED448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length) {
    return d2i_typed<ECX_KEY, get1_ecx<vnr_evp_pkey_get1_ED448>, vnr_ecx_key_free, only<EVP_PKEY_ED448>>(a, pp, length);
}
int vnr_i2d_ED448_PUBKEY(const ECX_KEY *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_ED448, a, pp); }

ECX_KEY *vnr_d2i_X25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length) {
    return d2i_typed<ECX_KEY, get1_ecx<vnr_evp_pkey_get1_X25519>, vnr_ecx_key_free, only<EVP_PKEY_X25519>>(a, pp,
                                                                                                        length);
}
int vnr_i2d_X25519_PUBKEY(const ECX_KEY *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_X25519, a, pp); }

ECX_KEY *vnr_d2i_X448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length) {
    return d2i_typed<ECX_KEY, get1_ecx<vnr_evp_pkey_get1_X448>, vnr_ecx_key_free, only<EVP_PKEY_X448>>(a, pp, length);
}
int vnr_i2d_X448_PUBKEY(const ECX_KEY *a, unsigned char **pp) { return i2d_typed(EVP_PKEY_X448, a, pp); }

}  // extern "C"

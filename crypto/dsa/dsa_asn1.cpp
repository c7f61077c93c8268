// The DER structures of DSA keys: DSAPrivateKey (version, p, q, g, y, x),
// DSAPublicKey (y, p, q, g) and DSAparams, the Dss-Parms of RFC 3279
// section 2.3.2 (p, q, g), as item descriptors of the template codec with
// their typed calls.  Each decodes into a record from DSA_new and goes
// through DSA_free.
//
// Not constant time: parsing and writing follow the encoding; the private
// value is held in a secure number, wiped when freed; a record whose
// decoding failed is wiped whole.

#include "dravik/asn1t.h"
#include "dravik/dsa.h"
#include "internal/asn1_item.h"
#include "internal/dsa_records.h"

#include <initializer_list>

namespace {

using DSAPrivateKey = DSA;
using DSAPublicKey = DSA;
using DSAparams = DSA;

int dsa_item_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    switch (event) {
    case ASN1_EVENT_CREATE_BEFORE:
        *slot = reinterpret_cast<ASN1_VALUE *>(DSA_new());
        return *slot ? 2 : 0;
    case ASN1_EVENT_RELEASE_BEFORE: {
        // The codec gives a record up only when its decoding failed, and
        // then its numbers are of input that was no DSA key: they may be
        // another key's secret parts (an RSA key read as DSA holds its d in
        // g), so they are wiped with the private key.
        DSA *dsa = reinterpret_cast<DSA *>(*slot);
        for (BIGNUM *b : {dsa->params.p, dsa->params.q, dsa->params.g, dsa->pub_key}) BN_clear(b);
        DSA_free(dsa);
        *slot = nullptr;
        return 2;
    }
    case ASN1_EVENT_DECODE_AFTER: {
        DSA *dsa = reinterpret_cast<DSA *>(*slot);
        if (dsa->priv_key) BN_set_flags(dsa->priv_key, BN_FLG_CONSTTIME);
        return 1;
    }
    default:
        return 1;
    }
}

constexpr ASN1_ITEM_CALLBACKS kDsaCallbacks = {nullptr, 0, 0, 0, dsa_item_cb, 0, nullptr};

VNR_ASN1_SEQUENCE(DSAPrivateKey) = {
    VNR_ASN1_EMBED(DSAPrivateKey, version, INT32),
    VNR_ASN1_FIELD(DSAPrivateKey, params.p, BIGNUM),
    VNR_ASN1_FIELD(DSAPrivateKey, params.q, BIGNUM),
    VNR_ASN1_FIELD(DSAPrivateKey, params.g, BIGNUM),
    VNR_ASN1_FIELD(DSAPrivateKey, pub_key, BIGNUM),
    VNR_ASN1_FIELD(DSAPrivateKey, priv_key, CBIGNUM),
};
VNR_ASN1_SEQUENCE_END_CB(DSAPrivateKey, kDsaCallbacks)

VNR_ASN1_SEQUENCE(DSAPublicKey) = {
    VNR_ASN1_FIELD(DSAPublicKey, pub_key, BIGNUM),
    VNR_ASN1_FIELD(DSAPublicKey, params.p, BIGNUM),
    VNR_ASN1_FIELD(DSAPublicKey, params.q, BIGNUM),
    VNR_ASN1_FIELD(DSAPublicKey, params.g, BIGNUM),
};
VNR_ASN1_SEQUENCE_END_CB(DSAPublicKey, kDsaCallbacks)

VNR_ASN1_SEQUENCE(DSAparams) = {
    VNR_ASN1_FIELD(DSAparams, params.p, BIGNUM),
    VNR_ASN1_FIELD(DSAparams, params.q, BIGNUM),
    VNR_ASN1_FIELD(DSAparams, params.g, BIGNUM),
};
VNR_ASN1_SEQUENCE_END_CB(DSAparams, kDsaCallbacks)

DSA *decode(DSA **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item) {
    return reinterpret_cast<DSA *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, item));
}

int encode(const DSA *value, unsigned char **out, const ASN1_ITEM_DESC *item) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(value), out, item);
}

}  // namespace

extern "C" {

DSA *d2i_DSAPrivateKey(DSA **slot, const unsigned char **in, long len) {
    return decode(slot, in, len, DSAPrivateKey_item());
}
int i2d_DSAPrivateKey(const DSA *dsa, unsigned char **out) { return encode(dsa, out, DSAPrivateKey_item()); }

DSA *d2i_DSAPublicKey(DSA **slot, const unsigned char **in, long len) {
    return decode(slot, in, len, DSAPublicKey_item());
}
int i2d_DSAPublicKey(const DSA *dsa, unsigned char **out) { return encode(dsa, out, DSAPublicKey_item()); }

DSA *d2i_DSAparams(DSA **slot, const unsigned char **in, long len) { return decode(slot, in, len, DSAparams_item()); }
int i2d_DSAparams(const DSA *dsa, unsigned char **out) { return encode(dsa, out, DSAparams_item()); }

DSA *DSAparams_dup(const DSA *dsa) { return static_cast<DSA *>(ASN1_item_dup(DSAparams_item(), dsa)); }

}  // extern "C"

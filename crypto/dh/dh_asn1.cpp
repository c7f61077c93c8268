// The DER forms of DH domain parameters: PKCS#3 DHparams (p, g and the
// optional private-value length) and the X9.42 DomainParameters of
// RFC 3279 section 2.3.3 (p, g, q, the optional cofactor j and the
// optional validation parameters: seed and counter), with their typed
// calls.
//
// Not constant time: parsing and writing follow the encoding of public
// values.

#include "dravik/asn1t.h"
#include "dravik/dh.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/handle.h"

namespace {

using DHparams = DH;

// A DHparams record comes whole from DH_new and goes through DH_free; once
// decoded it is a plain DH key whose group is recognised when it is named.
int dh_item_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    switch (event) {
    case ASN1_EVENT_CREATE_BEFORE:
        *slot = reinterpret_cast<ASN1_VALUE *>(DH_new());
        return *slot ? 2 : 0;
    case ASN1_EVENT_RELEASE_BEFORE:
        DH_free(reinterpret_cast<DH *>(*slot));
        *slot = nullptr;
        return 2;
    case ASN1_EVENT_DECODE_AFTER: {
        DH *dh = reinterpret_cast<DH *>(*slot);
        DH_clear_flags(dh, DH_FLAG_TYPE_MASK);
        DH_set_flags(dh, DH_FLAG_TYPE_DH);
        vnr_dh_cache_named_group(dh);
        dh->dirty_cnt++;
        return 1;
    }
    default:
        return 1;
    }
}

constexpr ASN1_ITEM_CALLBACKS kDhCallbacks = {nullptr, 0, 0, 0, dh_item_cb, 0, nullptr};

}  // namespace

VNR_ASN1_SEQUENCE(DHparams) = {
    VNR_ASN1_FIELD(DHparams, params.p, BIGNUM),
    VNR_ASN1_FIELD(DHparams, params.g, BIGNUM),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EMBEDDED | ASN1_FIELD_OPTIONAL, 0, DHparams, length, ZINT32),
};
VNR_ASN1_SEQUENCE_END_CB(DHparams, kDhCallbacks)

namespace {

// ValidationParms ::= SEQUENCE { seed BIT STRING, pgenCounter INTEGER }
struct int_dhvparams {
    ASN1_BIT_STRING *seed;
    BIGNUM *counter;
};

// DomainParameters ::= SEQUENCE { p, g, q INTEGER, j INTEGER OPTIONAL,
//                                 validationParms ValidationParms OPTIONAL }
struct int_dhx942_dh {
    BIGNUM *p;
    BIGNUM *q;
    BIGNUM *g;
    BIGNUM *j;
    int_dhvparams *vparams;
};

VNR_ASN1_SEQUENCE(int_dhvparams) = {
    VNR_ASN1_FIELD(int_dhvparams, seed, ASN1_BIT_STRING),
    VNR_ASN1_FIELD(int_dhvparams, counter, BIGNUM),
};
VNR_ASN1_SEQUENCE_END(int_dhvparams)

VNR_ASN1_SEQUENCE(int_dhx942_dh) = {
    VNR_ASN1_FIELD(int_dhx942_dh, p, BIGNUM),
    VNR_ASN1_FIELD(int_dhx942_dh, g, BIGNUM),
    VNR_ASN1_FIELD(int_dhx942_dh, q, BIGNUM),
    VNR_ASN1_FIELD_OPT(int_dhx942_dh, j, BIGNUM),
    VNR_ASN1_FIELD_OPT(int_dhx942_dh, vparams, int_dhvparams),
};
VNR_ASN1_SEQUENCE_END(int_dhx942_dh)

void free_dhx(int_dhx942_dh *x) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(x), int_dhx942_dh_item()); }

}  // namespace

extern "C" {

const ASN1_ITEM_DESC *DHparams_it(void) { return DHparams_item(); }

DH *d2i_DHparams(DH **slot, const unsigned char **in, long len) {
    return reinterpret_cast<DH *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, DHparams_item()));
}

int i2d_DHparams(const DH *dh, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(dh), out, DHparams_item());
}

DH *d2i_DHxparams(DH **slot, const unsigned char **in, long len) {
    vnr::handle<DH, DH_free> dh(DH_new());
    if (!dh) return nullptr;
    vnr::handle<int_dhx942_dh, free_dhx> x(reinterpret_cast<int_dhx942_dh *>(
        ASN1_item_decode(nullptr, in, len, int_dhx942_dh_item())));
    if (!x) return nullptr;
    if (slot) {
        DH_free(*slot);
        *slot = dh.get();
    }
    DH *d = dh.release();
    if (!DH_set0_pqg(d, x->p, x->q, x->g)) {
        // Only a record without numbers refuses, and a fresh one has none.
        if (slot) *slot = nullptr;
        DH_free(d);
        return nullptr;
    }
    x->p = x->q = x->g = nullptr;
    vnr_ffc_params_set0_j(&d->params, x->j);
    x->j = nullptr;
    if (x->vparams) {
        const ASN1_BIT_STRING *seed = x->vparams->seed;
        const int counter = int(BN_get_word(x->vparams->counter));
        if (!vnr_ffc_params_set_validate_params(&d->params, ASN1_STRING_get_data(seed),
                                                size_t(ASN1_STRING_get_length(seed)), counter)) {
            if (slot) *slot = nullptr;
            DH_free(d);
            return nullptr;
        }
    }
    DH_clear_flags(d, DH_FLAG_TYPE_MASK);
    DH_set_flags(d, DH_FLAG_TYPE_DHX);
    return d;
}

int i2d_DHxparams(const DH *dh, unsigned char **out) {
    int_dhx942_dh x{};
    x.p = dh->params.p;
    x.q = dh->params.q;
    x.g = dh->params.g;
    x.j = dh->params.j;
    unsigned char *seed = nullptr;
    size_t seedlen = 0;
    int counter = -1;
    vnr_ffc_params_get_validate_params(&dh->params, &seed, &seedlen, &counter);
    int_dhvparams vp{};
    vnr::handle<ASN1_BIT_STRING, ASN1_STRING_free> seed_bits;
    vnr::handle<BIGNUM, BN_free> counter_bn;
    if (counter != -1 && seed && seedlen > 0) {
        seed_bits.reset(ASN1_STRING_new_of_type(V_ASN1_BIT_STRING));
        counter_bn.reset(BN_new());
        if (!seed_bits || !counter_bn || !ASN1_STRING_set(seed_bits.get(), seed, int(seedlen)) ||
            !BN_set_word(counter_bn.get(), BN_ULONG(counter)))
            return 0;
        vnr_asn1_string_set_unused_bits(seed_bits.get(), 0);
        vp.seed = seed_bits.get();
        vp.counter = counter_bn.get();
        x.vparams = &vp;
    }
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(&x), out, int_dhx942_dh_item());
}

DH *DHparams_dup(const DH *dh) {
    vnr::handle<DH, DH_free> ret(vnr_dh_new_ex(dh->libctx));
    if (!ret || !vnr_ffc_params_copy(&ret->params, &dh->params)) return nullptr;
    if (!dh->params.q) ret->length = dh->length;
    ret->dirty_cnt++;
    return ret.release();
}

}  // extern "C"

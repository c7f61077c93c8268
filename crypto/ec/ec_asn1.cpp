// The DER forms of elliptic-curve material: the domain parameters of ANSI
// X9.62 (the field identifier with its characteristic-two basis, the curve,
// ECParameters, and the choice between a curve OID and explicit parameters
// that SEC 1 C.2 calls ECDomainParameters), the SEC 1 C.4 ECPrivateKey and
// the public point as an octet string, with their conversions to and from
// groups and keys.
//
// Not constant time: parsing and writing follow the encoding.  The private
// octets are wiped before they are freed.

#include <cstring>

#include "dravik/objects.h"
#include "ec_local.h"
#include "internal/asn1_string.h"
#include "internal/asn1_item.h"
#include "internal/handle.h"
#include "internal/scope_exit.h"

// The largest field explicit parameters may give (bits of p, or m).
constexpr int kMaxFieldBits = 661;

// The same number selects p.onBasis in kCharTwoEntries below, so the two must stay equal.
// char_two_polynomial recognises this basis only in order to refuse it with its own error.
constexpr int kNidOnBasis = 681;
constexpr int kNidSm2 = 1172;

// ---- the records -------------------------------------------------------------

struct X9_62_PENTANOMIAL {
    // Exponents of the middle terms of x^m + x^k3 + x^k2 + x^k1 + 1. A usable record has 0 < k1 <
    // k2 < k3 < m. The decoder does not check this; char_two_polynomial does, before any bit is
    // set from these fields.
    int32_t k1;
    int32_t k2;
    int32_t k3;
};

// The object in type says which union member is live, so the two must change together: releasing
// or encoding the record picks the member by looking at type. An identifier missing from
// kCharTwoEntries leaves the value in p.other.
struct X9_62_CHARACTERISTIC_TWO {
    int32_t m;
    ASN1_OBJECT *type;
    union {
        char *ptr;
        ASN1_NULL *onBasis;
        ASN1_INTEGER *tpBasis;
        X9_62_PENTANOMIAL *ppBasis;
        ASN1_TYPE *other;
    } p;
};

// fieldType decides how p is read, in the same way as the basis type above. All members of the
// union are pointers, so p.ptr can stand for whichever one is live when it is cleared or tested
// for null.
struct X9_62_FIELDID {
    ASN1_OBJECT *fieldType;
    union {
        char *ptr;
        ASN1_INTEGER *prime;
        X9_62_CHARACTERISTIC_TWO *char_two;
        ASN1_TYPE *other;
    } p;
};

// The coefficients are octet strings holding field elements, not ASN.1 integers. seed is optional,
// and a null pointer means that it is absent.
struct X9_62_CURVE {
    ASN1_OCTET_STRING *a;
    ASN1_OCTET_STRING *b;
    ASN1_BIT_STRING *seed;
};

// Only cofactor may be absent in the encoding. The pointers can still be null in a record that a
// caller filled by hand, so EC_GROUP_new_from_ecparameters tests them before use.
struct ec_parameters_st {
    int32_t version;
    X9_62_FIELDID *fieldID;
    X9_62_CURVE *curve;
    ASN1_OCTET_STRING *base;
    ASN1_INTEGER *order;
    ASN1_INTEGER *cofactor;
};

// type is the tag of the union and must be set together with value. EC_GROUP_get_ecpkparameters
// uses -1 for the moment when no alternative is held.
struct ecpk_parameters_st {
    int32_t type;  // 0 named curve, 1 explicit parameters, 2 implicitlyCA
    union {
        ASN1_OBJECT *named_curve;
        ECPARAMETERS *parameters;
        ASN1_NULL *implicitlyCA;
    } value;
};

// parameters and publicKey are optional. Without parameters the reader needs a group from the key
// it was given; without publicKey it computes the point from the private scalar.
struct ec_privatekey_st {
    int32_t version;
    ASN1_OCTET_STRING *privateKey;
    ECPKPARAMETERS *parameters;
    ASN1_BIT_STRING *publicKey;
};

// ---- the item descriptors ---------------------------------------------------

VNR_ASN1_SEQUENCE(X9_62_PENTANOMIAL) = {
    VNR_ASN1_EMBED(X9_62_PENTANOMIAL, k1, INT32),
    VNR_ASN1_EMBED(X9_62_PENTANOMIAL, k2, INT32),
    VNR_ASN1_EMBED(X9_62_PENTANOMIAL, k3, INT32),
};
VNR_ASN1_SEQUENCE_END(X9_62_PENTANOMIAL)

namespace {

// The basis of a characteristic-two field, chosen by its OID (X9.62 D.1).
constexpr ASN1_SELECTOR_ENTRY kCharTwoEntries[] = {
    {681, VNR_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, p.onBasis, ASN1_NULL)},
    {682, VNR_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, p.tpBasis, ASN1_INTEGER)},
    {683, VNR_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, p.ppBasis, X9_62_PENTANOMIAL)},
};
// The fallback for a basis identifier that is not in the table: the value is kept as a generic
// ASN.1 type, so the record can still be decoded. char_two_polynomial rejects it later, when a
// group is asked for.
constexpr ASN1_FIELD_TEMPLATE kCharTwoOther = VNR_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, p.other, ASN1_ANY);
// The offset of type tells the engine where to find the identifier to compare with the entries. It
// has to name a field that comes before the selected one in the sequence, because the choice is
// needed as soon as decoding reaches p.
constexpr ASN1_SELECTOR_TABLE kCharTwoTable = {0,
                                               static_cast<int32_t>(offsetof(X9_62_CHARACTERISTIC_TWO, type)),
                                               nullptr,
                                               kCharTwoEntries,
                                               VNR_ASN1_COUNT(kCharTwoEntries),
                                               &kCharTwoOther,
                                               nullptr};
const ASN1_SELECTOR_TABLE *X9_62_CHARACTERISTIC_TWO_table(void) { return &kCharTwoTable; }

// The parameters of a field, chosen by the field type's OID.
constexpr ASN1_SELECTOR_ENTRY kFieldIdEntries[] = {
    {vnr_ec::kPrimeField, VNR_ASN1_FIELD(X9_62_FIELDID, p.prime, ASN1_INTEGER)},
    {vnr_ec::kCharacteristicTwoField, VNR_ASN1_FIELD(X9_62_FIELDID, p.char_two, X9_62_CHARACTERISTIC_TWO)},
};
// An unlisted field type is likewise held as a generic value; curve_from_params answers it with
// EC_R_INVALID_FIELD.
constexpr ASN1_FIELD_TEMPLATE kFieldIdOther = VNR_ASN1_FIELD(X9_62_FIELDID, p.other, ASN1_ANY);
constexpr ASN1_SELECTOR_TABLE kFieldIdTable = {0,
                                               static_cast<int32_t>(offsetof(X9_62_FIELDID, fieldType)),
                                               nullptr,
                                               kFieldIdEntries,
                                               VNR_ASN1_COUNT(kFieldIdEntries),
                                               &kFieldIdOther,
                                               nullptr};
const ASN1_SELECTOR_TABLE *X9_62_FIELDID_table(void) { return &kFieldIdTable; }

}  // namespace

VNR_ASN1_SEQUENCE(X9_62_CHARACTERISTIC_TWO) = {
    VNR_ASN1_EMBED(X9_62_CHARACTERISTIC_TWO, m, INT32),
    VNR_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, type, ASN1_OBJECT),
    VNR_ASN1_SELECTED(X9_62_CHARACTERISTIC_TWO, p, X9_62_CHARACTERISTIC_TWO),
};
// m and type come before the selected member, so the identifier is already known when the basis
// parameters are read.
VNR_ASN1_SEQUENCE_END(X9_62_CHARACTERISTIC_TWO)

VNR_ASN1_SEQUENCE(X9_62_FIELDID) = {
    VNR_ASN1_FIELD(X9_62_FIELDID, fieldType, ASN1_OBJECT),
    VNR_ASN1_SELECTED(X9_62_FIELDID, p, X9_62_FIELDID),
};
VNR_ASN1_SEQUENCE_END(X9_62_FIELDID)

VNR_ASN1_SEQUENCE(X9_62_CURVE) = {
    VNR_ASN1_FIELD(X9_62_CURVE, a, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(X9_62_CURVE, b, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD_OPT(X9_62_CURVE, seed, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END(X9_62_CURVE)

VNR_ASN1_SEQUENCE(ECPARAMETERS) = {
    VNR_ASN1_EMBED(ECPARAMETERS, version, INT32),
    VNR_ASN1_FIELD(ECPARAMETERS, fieldID, X9_62_FIELDID),
    VNR_ASN1_FIELD(ECPARAMETERS, curve, X9_62_CURVE),
    VNR_ASN1_FIELD(ECPARAMETERS, base, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(ECPARAMETERS, order, ASN1_INTEGER),
    VNR_ASN1_FIELD_OPT(ECPARAMETERS, cofactor, ASN1_INTEGER),
};
// The order of the entries is the order of the fields in the DER encoding, not just a matter of
// layout. Moving one changes the format read and written.
VNR_ASN1_SEQUENCE_END(ECPARAMETERS)

VNR_ASN1_CHOICE(ECPKPARAMETERS) = {
    VNR_ASN1_FIELD(ECPKPARAMETERS, value.named_curve, ASN1_OBJECT),
    VNR_ASN1_FIELD(ECPKPARAMETERS, value.parameters, ECPARAMETERS),
    VNR_ASN1_FIELD(ECPKPARAMETERS, value.implicitlyCA, ASN1_NULL),
};
// type receives the position of the chosen alternative in the list above: 0 for the identifier, 1
// for explicit parameters, 2 for the null. The functions below test these numbers directly, so the
// list cannot be reordered on its own.
VNR_ASN1_CHOICE_END(ECPKPARAMETERS, type)

// The private scalar's octets are wiped before the record is freed, on
// every release: after a read, a write, or a decoding that failed part way.
constexpr ASN1_ITEM_CALLBACKS ec_privatekey_callbacks = {
    nullptr, 0, 0, 0, vnr_asn1_release_field_first<&EC_PRIVATEKEY::privateKey, ASN1_STRING_wipe_free>, 0, nullptr};

VNR_ASN1_SEQUENCE(EC_PRIVATEKEY) = {
    VNR_ASN1_EMBED(EC_PRIVATEKEY, version, INT32),
    VNR_ASN1_FIELD(EC_PRIVATEKEY, privateKey, ASN1_OCTET_STRING),
    VNR_ASN1_EXP_OPT(EC_PRIVATEKEY, parameters, ECPKPARAMETERS, 0),
    VNR_ASN1_EXP_OPT(EC_PRIVATEKEY, publicKey, ASN1_BIT_STRING, 1),
};
// Both optional members carry explicit tags, 0 for the parameters and 1 for the public key, so a
// decoder can tell which of them is present when one is left out.
VNR_ASN1_SEQUENCE_END_CB(EC_PRIVATEKEY, ec_privatekey_callbacks)

// ---- the generated operations -------------------------------------------------

namespace {

// These four wrappers only cast between the record type and the engine's ASN1_VALUE. The compiler
// cannot check that the descriptor belongs to T, so each caller must pass the item of the very
// type it names; a mismatch would make the engine use the wrong field offsets.
template <class T>
T *item_new(const ASN1_ITEM_DESC *item) {
    return reinterpret_cast<T *>(ASN1_item_create(item));
}
template <class T>
void item_free(T *value, const ASN1_ITEM_DESC *item) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(value), item);
}
template <class T>
T *item_decode(T **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item) {
    return reinterpret_cast<T *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, item));
}
template <class T>
int item_encode(const T *value, unsigned char **out, const ASN1_ITEM_DESC *item) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(value), out, item);
}

}  // namespace

extern "C" {

ECPARAMETERS *ECPARAMETERS_new(void) { return item_new<ECPARAMETERS>(ECPARAMETERS_item()); }
void ECPARAMETERS_free(ECPARAMETERS *p) { item_free(p, ECPARAMETERS_item()); }
ECPKPARAMETERS *ECPKPARAMETERS_new(void) { return item_new<ECPKPARAMETERS>(ECPKPARAMETERS_item()); }
void ECPKPARAMETERS_free(ECPKPARAMETERS *p) { item_free(p, ECPKPARAMETERS_item()); }

}  // extern "C"

ECPKPARAMETERS *d2i_ECPKPARAMETERS(ECPKPARAMETERS **slot, const unsigned char **in, long len) {
    return item_decode(slot, in, len, ECPKPARAMETERS_item());
}
int i2d_ECPKPARAMETERS(const ECPKPARAMETERS *p, unsigned char **out) {
    return item_encode(p, out, ECPKPARAMETERS_item());
}
EC_PRIVATEKEY *EC_PRIVATEKEY_new(void) { return item_new<EC_PRIVATEKEY>(EC_PRIVATEKEY_item()); }
void EC_PRIVATEKEY_free(EC_PRIVATEKEY *p) { item_free(p, EC_PRIVATEKEY_item()); }
EC_PRIVATEKEY *d2i_EC_PRIVATEKEY(EC_PRIVATEKEY **slot, const unsigned char **in, long len) {
    return item_decode(slot, in, len, EC_PRIVATEKEY_item());
}
int i2d_EC_PRIVATEKEY(const EC_PRIVATEKEY *p, unsigned char **out) {
    return item_encode(p, out, EC_PRIVATEKEY_item());
}
X9_62_PENTANOMIAL *X9_62_PENTANOMIAL_new(void) { return item_new<X9_62_PENTANOMIAL>(X9_62_PENTANOMIAL_item()); }
void X9_62_PENTANOMIAL_free(X9_62_PENTANOMIAL *p) { item_free(p, X9_62_PENTANOMIAL_item()); }
X9_62_CHARACTERISTIC_TWO *X9_62_CHARACTERISTIC_TWO_new(void) {
    return item_new<X9_62_CHARACTERISTIC_TWO>(X9_62_CHARACTERISTIC_TWO_item());
}
void X9_62_CHARACTERISTIC_TWO_free(X9_62_CHARACTERISTIC_TWO *p) { item_free(p, X9_62_CHARACTERISTIC_TWO_item()); }

// ---- group to ECParameters ----------------------------------------------------

namespace {

using Bn = vnr::handle<BIGNUM, BN_free>;

// The field identifier of X9.62 (section 6.4.1 and annex D.1) from a group.
int group2fieldid(const EC_GROUP *group, X9_62_FIELDID *field) {
    // The old member must be freed while the old identifier is still there, since only that tells
    // which type the pointer has. An identifier that is neither of the two field types means the
    // generic member, as in the selector table.
    switch (OBJ_object2nid(field->fieldType)) {
    case vnr_ec::kPrimeField:
        ASN1_INTEGER_free(field->p.prime);
        break;
    case vnr_ec::kCharacteristicTwoField:
        X9_62_CHARACTERISTIC_TWO_free(field->p.char_two);
        break;
    default:
        ASN1_TYPE_free(field->p.other);
    }
    // Cleared before the identifier changes. If a later step fails, the record then holds a null
    // member, not a freed pointer that its release would free again.
    field->p.ptr = nullptr;
    ASN1_OBJECT_free(field->fieldType);
    field->fieldType = nullptr;

    const int nid = EC_GROUP_get_field_type(group);
    if ((field->fieldType = OBJ_nid2obj(nid)) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_OBJ_LIB, 0);

    if (nid == vnr_ec::kPrimeField) {
        Bn p(BN_new());
        if (!p) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
        // Only the prime is wanted, so the places for both coefficients are null.
        if (!EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, nullptr)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        if ((field->p.prime = ASN1_INTEGER_from_BN(p.get(), nullptr)) == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
        return 1;
    }
    if (nid != vnr_ec::kCharacteristicTwoField) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNSUPPORTED_FIELD, 0);

    X9_62_CHARACTERISTIC_TWO *c2 = X9_62_CHARACTERISTIC_TWO_new();
    // Stored in the field before it is filled in, so none of the returns below needs to free it.
    if ((field->p.char_two = c2) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    c2->m = EC_GROUP_get_degree(group);
    const int basis = EC_GROUP_get_basis_type(group);
    // Zero means that the group reports no basis type, and there would be no identifier to write.
    if (basis == 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    if ((c2->type = OBJ_nid2obj(basis)) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_OBJ_LIB, 0);
    // The basis type chosen here must agree with the identifier just stored in c2->type, because
    // the encoder selects the member by that identifier. For x^233 + x^74 + 1, m is 233 and the
    // single integer written is 74.
    if (basis == vnr_ec::kTrinomialBasis) {
        unsigned int k = 0;
        if (!EC_GROUP_get_trinomial_basis(group, &k)) return 0;
        if ((c2->p.tpBasis = ASN1_INTEGER_new()) == nullptr ||
            !ASN1_INTEGER_assign_long(c2->p.tpBasis, static_cast<long>(k)))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    } else if (basis == vnr_ec::kPentanomialBasis) {
        unsigned int k1 = 0, k2 = 0, k3 = 0;
        if (!EC_GROUP_get_pentanomial_basis(group, &k1, &k2, &k3)) return 0;
        if ((c2->p.ppBasis = X9_62_PENTANOMIAL_new()) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
        c2->p.ppBasis->k1 = static_cast<int32_t>(k1);
        c2->p.ppBasis->k2 = static_cast<int32_t>(k2);
        c2->p.ppBasis->k3 = static_cast<int32_t>(k3);
    } else {
        // Reached for a basis that is neither trinomial nor pentanomial. The null value stands for
        // a basis that has no parameters.
        if ((c2->p.onBasis = ASN1_NULL_new()) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    }
    return 1;
}

// A field element as the fixed-length octet string of X9.62 4.3.3 (SEC 1
// 2.3.5): (degree + 7) / 8 bytes, big-endian, zero-padded.
int set_field_octets(ASN1_OCTET_STRING *out, const BIGNUM *v, size_t len) {
    // At least one byte is requested, so that a length of zero does not depend on what the
    // allocator returns for an empty request.
    unsigned char *buf = static_cast<unsigned char *>(VNR_alloc(len ? len : 1));
    if (!buf) return 0;
    // Pads with zeros on the left and fails if the value needs more than len bytes. With len 66
    // the value 5 becomes 65 zero bytes followed by 05. The buffer still belongs to this function
    // on failure and has to be freed here.
    if (BN_bn2binpad(v, buf, static_cast<int>(len)) < 0) {
        VNR_free(buf);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    }
    // From here the string owns the buffer, so there is no free on the success path.
    ASN1_STRING_adopt(out, buf, static_cast<int>(len));
    return 1;
}

// Writes both coefficients at the full width of the field and makes the seed match the group. A
// record used before may hold a seed that this group lacks, so the seed is removed as well as set.
int group2curve(const EC_GROUP *group, X9_62_CURVE *curve) {
    if (!curve || !curve->a || !curve->b) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    Bn a(BN_new()), b(BN_new());
    if (!a || !b) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    if (!EC_GROUP_get_curve(group, nullptr, a.get(), b.get(), nullptr)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // Rounds the degree up to whole bytes: a degree of 521 gives 528 / 8 = 66, and 163 gives 170 /
    // 8 = 21. Both coefficients get this length however small their values are.
    const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8;
    if (!set_field_octets(curve->a, a.get(), len) || !set_field_octets(curve->b, b.get(), len))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    const unsigned char *seed = EC_GROUP_get0_seed(group);
    const size_t seed_len = EC_GROUP_get_seed_len(group);
    if (seed && seed_len) {
        if (!curve->seed && (curve->seed = ASN1_BIT_STRING_new()) == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
        if (!ASN1_BIT_STRING_assign(curve->seed, seed, static_cast<int>(seed_len)))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
        // The seed is made of whole bytes. Stating zero unused bits keeps trailing zero bits from
        // being taken off when the bit string is encoded, which would alter a seed whose last byte
        // ends in zeros.
        vnr_asn1_string_set_unused_bits(curve->seed, 0);
    } else {
        // Without this a reused record would encode the seed of the previous group.
        ASN1_BIT_STRING_free(curve->seed);
        curve->seed = nullptr;
    }
    return 1;
}

}  // namespace

// Fills the caller's record, or a new one if params is null. Only a new record is held by made and
// freed on failure; a record passed in stays the caller's, and may be partly rewritten when null
// is returned.
extern "C" ECPARAMETERS *EC_GROUP_get_ecparameters(const EC_GROUP *group, ECPARAMETERS *params) {
    vnr::handle<ECPARAMETERS, ECPARAMETERS_free> made;
    if (!params) {
        made.reset(ECPARAMETERS_new());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
        params = made.get();
    }
    params->version = 1;
    if (!group2fieldid(group, params->fieldID)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    if (!group2curve(group, params->curve)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);

    const EC_POINT *g = EC_GROUP_get0_generator(group);
    // A group can exist before its generator has been set, but it cannot be encoded in that state,
    // because base is a mandatory field.
    if (!g) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR, nullptr);
    unsigned char *buf = nullptr;
    // The point is written in the group's own conversion form. vnr_ec_group_read_generator stores
    // the form it reads, which lets a compressed generator come out compressed again. The new
    // buffer belongs to this function until the adopt call below.
    const size_t len = EC_POINT_point2buf(group, g, EC_GROUP_get_point_conversion_form(group), &buf, nullptr);
    if (len == 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    if (!params->base && (params->base = ASN1_OCTET_STRING_new()) == nullptr) {
        VNR_free(buf);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
    }
    ASN1_STRING_adopt(params->base, buf, static_cast<int>(len));

    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    // The result goes into a local first. Assigning straight to params->order would lose the
    // existing integer if the conversion failed.
    ASN1_INTEGER *o = ASN1_INTEGER_from_BN(order, params->order);
    if (!o) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
    params->order = o;

    // The cofactor is optional in the encoding, so a group whose cofactor is not known is still
    // written, without one.
    if (const BIGNUM *cofactor = vnr_ec::known_cofactor(group)) {
        ASN1_INTEGER *c = ASN1_INTEGER_from_BN(cofactor, params->cofactor);
        if (!c) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
        params->cofactor = c;
    }
    // Has an effect only when the record was made here; with a record from the caller made is
    // empty.
    made.release();
    return params;
}

// Chooses between a curve identifier and explicit parameters by the group's asn1 flag. Unlike
// EC_GROUP_get_ecparameters, it takes over a record passed in from the first line: any failure
// frees that record, so the caller must not touch params again after a null return.
extern "C" ECPKPARAMETERS *EC_GROUP_get_ecpkparameters(const EC_GROUP *group, ECPKPARAMETERS *params) {
    vnr::handle<ECPKPARAMETERS, ECPKPARAMETERS_free> rec(params);
    if (!rec) {
        rec.reset(ECPKPARAMETERS_new());
        if (!rec) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
    } else {
        // Frees the alternative held so far according to type. A record with type -1 holds nothing
        // and passes through all three tests.
        if (rec->type == 0)
            ASN1_OBJECT_free(rec->value.named_curve);
        else if (rec->type == 1)
            ECPARAMETERS_free(rec->value.parameters);
        else if (rec->type == 2)
            ASN1_NULL_free(rec->value.implicitlyCA);
        rec->value.named_curve = nullptr;
        // With no alternative selected, an early return below can release the record without
        // freeing the old value a second time.
        rec->type = -1;
    }

    if (EC_GROUP_get_asn1_flag(group) == VNR_EC_NAMED_CURVE) {
        const int nid = EC_GROUP_get_curve_name(group);
        // The group is flagged as named but carries no curve name, so there is no identifier to
        // write. It does not fall back to explicit parameters.
        if (nid == 0) return nullptr;
        ASN1_OBJECT *oid = OBJ_nid2obj(nid);
        // An object can be known by number and still have no encoded identifier, which shows as
        // length zero. Writing it would give parameters that name no curve.
        if (!oid || oid->length == 0) {
            ASN1_OBJECT_free(oid);
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_OID, nullptr);
        }
        rec->type = 0;
        rec->value.named_curve = oid;
    } else {
        // Built as a separate record and attached only when complete, so type 1 always goes with a
        // full set of parameters here.
        ECPARAMETERS *p = EC_GROUP_get_ecparameters(group, nullptr);
        if (!p) return nullptr;
        rec->type = 1;
        rec->value.parameters = p;
    }
    return rec.release();
}

// ---- ECParameters to group ----------------------------------------------------

namespace {

// The reduction polynomial of a characteristic-two field (X9.62 D.1.3):
// the basis is checked and the polynomial's bits set.
BIGNUM *char_two_polynomial(const X9_62_CHARACTERISTIC_TWO *c2) {
    // Checked before any bit is set, since BN_set_bit grows the number to hold the highest bit and
    // m comes straight from the input. There is no lower test here: both usable bases below
    // require m to exceed a positive exponent, which rules out zero and negative values.
    if (c2->m > kMaxFieldBits) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE, nullptr);
    Bn poly(BN_new());
    if (!poly) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    const long m = c2->m;
    const int basis = OBJ_object2nid(c2->type);
    if (basis == vnr_ec::kTrinomialBasis) {
        if (!c2->p.tpBasis) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
        const long k = ASN1_INTEGER_to_long(c2->p.tpBasis);
        // The middle exponent must lie strictly between 0 and m. If it were equal to either end it
        // would fall on a bit that is set anyway, and the polynomial would have two terms instead
        // of three. For m = 233 and k = 74 the bits set are 233, 74 and 0.
        if (!(m > k && k > 0)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_TRINOMIAL_BASIS, nullptr);
        if (!BN_set_bit(poly.get(), static_cast<int>(m)) || !BN_set_bit(poly.get(), static_cast<int>(k)) ||
            !BN_set_bit(poly.get(), 0))
            return nullptr;
    } else if (basis == vnr_ec::kPentanomialBasis) {
        const X9_62_PENTANOMIAL *pp = c2->p.ppBasis;
        if (!pp) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
        // The strict order makes all five exponents distinct. With m = 163 and k1, k2, k3 = 3, 6,
        // 7 the bits set are 163, 7, 6, 3 and 0; a record that lists them as 7, 6, 3 is refused.
        if (!(m > pp->k3 && pp->k3 > pp->k2 && pp->k2 > pp->k1 && pp->k1 > 0))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_PENTANOMIAL_BASIS, nullptr);
        if (!BN_set_bit(poly.get(), static_cast<int>(m)) || !BN_set_bit(poly.get(), pp->k1) ||
            !BN_set_bit(poly.get(), pp->k2) || !BN_set_bit(poly.get(), pp->k3) || !BN_set_bit(poly.get(), 0))
            return nullptr;
    } else if (basis == kNidOnBasis) {
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NOT_IMPLEMENTED, nullptr);
    } else {
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
    }
    return poly.release();
}

using Group = vnr::handle<EC_GROUP, EC_GROUP_free>;

// The curve of the parameters, without its generator: its field size in
// *field_bits.
EC_GROUP *curve_from_params(const ECPARAMETERS *params, const BIGNUM *a, const BIGNUM *b, int *field_bits) {
    // The caller has already made sure that fieldID, its fieldType and the union pointer are not
    // null, so they are used here without a test.
    const X9_62_FIELDID *fid = params->fieldID;
    const int nid = OBJ_object2nid(fid->fieldType);
    EC_GROUP *group = nullptr;
    if (nid == vnr_ec::kCharacteristicTwoField) {
        const X9_62_CHARACTERISTIC_TWO *c2 = fid->p.char_two;
        // The polynomial carries all the basis checks; a null result has its error raised already,
        // or comes from a failed BN_set_bit.
        Bn poly(char_two_polynomial(c2));
        if (!poly) return nullptr;
        group = EC_GROUP_new_curve_GF2m(poly.get(), a, b, nullptr);
        *field_bits = c2->m;
    } else if (nid == vnr_ec::kPrimeField) {
        if (!fid->p.prime) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
        Bn p(ASN1_INTEGER_as_BN(fid->p.prime, nullptr));
        if (!p) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
        // An ASN.1 integer is signed, so a negative value can be encoded. The sign has to be
        // tested by itself, since BN_num_bits looks only at the magnitude.
        if (BN_is_negative(p.get()) || BN_is_zero(p.get())) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FIELD, nullptr);
        *field_bits = BN_num_bits(p.get());
        // The size is limited before the group is built, because the cost of the arithmetic that
        // follows grows with the length of p.
        if (*field_bits > kMaxFieldBits) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE, nullptr);
        group = EC_GROUP_new_curve_GFp(p.get(), a, b, nullptr);
    } else {
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FIELD, nullptr);
    }
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    return group;
}

}  // namespace

// Reads the generator into point and lets the group remember how it was encoded. It returns 0 for
// an empty buffer or octets that are no point of the group, and the group's form is then
// unchanged.
int vnr_ec_group_read_generator(EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                                BN_CTX *ctx) {
    if (len == 0 || !EC_POINT_oct2point(group, point, buf, len, ctx)) return 0;
    // The generator's own form becomes the group's (SEC 1 2.3.3: the low bit
    // of the first octet is the compressed y bit).  It is set once the
    // octets have read as a point, so that only a form is ever stored: the
    // single octet of the point at infinity names none and changes nothing.
    const int form = buf[0] & ~1;
    // Clearing the low bit maps 02 and 03 to compressed, 04 to uncompressed, and 06 and 07 to
    // hybrid. The single octet 00 gives 0 and matches none of them.
    if (form == POINT_CONVERSION_COMPRESSED || form == POINT_CONVERSION_UNCOMPRESSED ||
        form == POINT_CONVERSION_HYBRID)
        EC_GROUP_set_point_conversion_form(group, static_cast<point_conversion_form_t>(form));
    return 1;
}

// Looks for a built-in curve with the same parameters as group. There are three outcomes: a new
// group that the caller owns, null with *failed 0 when nothing matches, and null with *failed 1 on
// an error. The group passed in is neither changed nor released, but its generator and order must
// already be set.
EC_GROUP *vnr_ec_group_named_from_explicit(EC_GROUP *group, VNR_LIB_CTX *libctx, const char *propq, BN_CTX *ctx,
                                           bool had_seed, int *failed) {
    *failed = 1;
    // The curve table holds no seed, and its cofactor is recomputed from the
    // order, so the comparison is made on a copy without either.
    Group dup(vnr_ec_group_new_ex(libctx, propq, group->meth));
    // Passing a null cofactor while giving the generator again is what drops the cofactor from the
    // copy.
    if (!dup || !EC_GROUP_copy(dup.get(), group) || EC_GROUP_set_seed(dup.get(), nullptr, 0) != 1 ||
        !EC_GROUP_set_generator(dup.get(), group->generator, group->order, nullptr))
        return nullptr;
    const int nid = vnr_ec_curve_nid_from_params(dup.get(), ctx);
    if (nid == 0) {
        *failed = 0;
        return nullptr;
    }
    // A negative number reports an error in the search, not the lack of a match, so *failed stays
    // 1.
    if (nid < 0) return nullptr;
    Group named(EC_GROUP_new_by_curve_name_ex(libctx, propq, nid));
    if (!named) return nullptr;
    // Written back as explicit parameters, as it was read.
    EC_GROUP_set_asn1_flag(named.get(), VNR_EC_EXPLICIT_CURVE);
    // group2curve writes whatever seed the group has. If the input had none, a seed left on the
    // named group would appear in the output although it was never read.
    if (!had_seed && EC_GROUP_set_seed(named.get(), nullptr, 0) != 1) return nullptr;
    *failed = 0;
    return named.release();
}

// Builds a group in dependent steps: the curve first, then the seed, then the generator, which
// must be read as a point of that curve, and last the order and cofactor. The finished group is
// exchanged for a built-in one if the parameters match. The asn1 flag is left for the caller to
// set.
extern "C" EC_GROUP *EC_GROUP_new_from_ecparameters(const ECPARAMETERS *params) {
    // Testing p.ptr covers whichever union member the field type selects, as all of them are
    // pointers.
    if (!params->fieldID || !params->fieldID->fieldType || !params->fieldID->p.ptr)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
    const X9_62_CURVE *curve = params->curve;
    if (!curve || !curve->a || !curve->a->data || !curve->b || !curve->b->data)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
    // The octets are read as an unsigned big-endian number, so leading zeros do not matter here
    // although the writer adds them.
    Bn a(BN_bin2bn(curve->a->data, curve->a->length, nullptr));
    if (!a) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    Bn b(BN_bin2bn(curve->b->data, curve->b->length, nullptr));
    if (!b) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);

    int field_bits = 0;
    Group group(curve_from_params(params, a.get(), b.get(), &field_bits));
    if (!group) return nullptr;

    if (curve->seed) {
        // An absent seed is allowed, but one that is present must have content. group2curve would
        // drop an empty seed, and the parameters would not be written as they were read.
        if (curve->seed->length == 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
        if (EC_GROUP_set_seed(group.get(), curve->seed->data, static_cast<size_t>(curve->seed->length)) == 0)
            return nullptr;
    }

    if (!params->order || !params->base || !params->base->data || params->base->length == 0)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
    // The point is made for this group, so the curve must exist before the generator can be read.
    vnr::handle<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.get()));
    if (!point) return nullptr;
    if (!vnr_ec_group_read_generator(group.get(), point.get(), params->base->data,
                                     static_cast<size_t>(params->base->length), nullptr))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);

    Bn order(ASN1_INTEGER_as_BN(params->order, nullptr));
    if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
    // Hasse: the order of a point is at most q + 1 + 2 sqrt(q).
    if (BN_is_negative(order.get()) || BN_is_zero(order.get()) || BN_num_bits(order.get()) > field_bits + 1)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER, nullptr);
    // Stays empty when the parameters give no cofactor, and the null pointer then tells
    // EC_GROUP_set_generator that none was supplied.
    Bn cofactor;
    if (params->cofactor) {
        cofactor.reset(ASN1_INTEGER_as_BN(params->cofactor, nullptr));
        if (!cofactor) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, nullptr);
    }
    if (!EC_GROUP_set_generator(group.get(), point.get(), order.get(), cofactor.get()))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);

    vnr::handle<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    // Null from the next call has two meanings, so failed must be tested before named: an error
    // ends the read, while a plain lack of a match keeps the group just built.
    int failed = 0;
    EC_GROUP *named = vnr_ec_group_named_from_explicit(group.get(), nullptr, nullptr, ctx.get(), curve->seed != nullptr, &failed);
    if (failed) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    // The group built from the parameters is released by its handle here, and the caller gets only
    // the named one.
    if (named) return named;
    return group.release();
}

// Turns any of the three alternatives into a group and records in the asn1 flag which one it came
// from, so that EC_GROUP_get_ecpkparameters later writes the same kind. The caller owns the
// result.
extern "C" EC_GROUP *EC_GROUP_new_from_ecpkparameters(const ECPKPARAMETERS *params) {
    if (!params) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, nullptr);
    EC_GROUP *group = nullptr;
    switch (params->type) {
    case 0:
        // An identifier that is unknown, or that names something other than a curve, ends as a
        // failed lookup by name.
        group = EC_GROUP_new_by_curve_name(OBJ_object2nid(params->value.named_curve));
        if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_EC_GROUP_NEW_BY_NAME_FAILURE, nullptr);
        EC_GROUP_set_asn1_flag(group, VNR_EC_NAMED_CURVE);
        return group;
    case 1:
        group = EC_GROUP_new_from_ecparameters(params->value.parameters);
        if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
        EC_GROUP_set_asn1_flag(group, VNR_EC_EXPLICIT_CURVE);
        return group;
    case 2:
        // implicitlyCA: the parameters are the certificate authority's,
        // which this library does not keep.
        return nullptr;
    default:
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_ASN1_ERROR, nullptr);
    }
}

// ---- DER parameters -------------------------------------------------------------

extern "C" EC_GROUP *d2i_ECPKParameters(EC_GROUP **out, const unsigned char **in, long len) {
    const unsigned char *p = *in;
    vnr::handle<ECPKPARAMETERS, ECPKPARAMETERS_free> params(d2i_ECPKPARAMETERS(nullptr, &p, len));
    if (!params) return nullptr;
    EC_GROUP *group = EC_GROUP_new_from_ecpkparameters(params.get());
    if (!group) return nullptr;
    // Kept on the group itself, because a match with a built-in curve would otherwise hide that
    // the input spelled its parameters out.
    if (params->type == 1) group->decoded_from_explicit = 1;
    if (out) {
        // The old group is released only after the new one is complete, so a failed read leaves
        // the caller's group in place.
        EC_GROUP_free(*out);
        *out = group;
    }
    *in = p;
    return group;
}

extern "C" int i2d_ECPKParameters(const EC_GROUP *group, unsigned char **out) {
    vnr::handle<ECPKPARAMETERS, ECPKPARAMETERS_free> params(EC_GROUP_get_ecpkparameters(group, nullptr));
    if (!params) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_GROUP2PKPARAMETERS_FAILURE, 0);
    // out is handed on as it came, so the result follows the usual DER rule: a null out yields the
    // length alone. Zero is treated as a failure too, since no valid parameters have an empty
    // encoding.
    const int len = i2d_ECPKPARAMETERS(params.get(), out);
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_I2D_ECPKPARAMETERS_FAILURE, 0);
    return len;
}

// Reads domain parameters into a key: the one at *out if there is one, otherwise a new key. The
// new key is freed on failure, while one passed in is kept along with its old group.
extern "C" EC_KEY *d2i_ECParameters(EC_KEY **out, const unsigned char **in, long len) {
    if (!in || !*in) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    vnr::handle<EC_KEY, EC_KEY_free> made;
    EC_KEY *key = out ? *out : nullptr;
    if (!key) {
        made.reset(EC_KEY_new());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
        key = made.get();
    }
    // Passing the address of the key's group lets the reader replace it in place, and only when
    // the read has succeeded.
    if (!d2i_ECPKParameters(&key->group, in, len)) {
        key->dirty_cnt++;
        return nullptr;
    }
    if (EC_GROUP_get_curve_name(key->group) == kNidSm2) EC_KEY_set_flags(key, EC_KEY_FLAG_SM2_RANGE);
    key->dirty_cnt++;
    made.release();
    // Set once nothing can fail any more, so the caller does not see a key that made is about to
    // free.
    if (out) *out = key;
    return key;
}

extern "C" int i2d_ECParameters(const EC_KEY *key, unsigned char **out) {
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    return i2d_ECPKParameters(key->group, out);
}

// ---- SEC 1 C.4 private keys -------------------------------------------------------

extern "C" int i2d_ECPrivateKey(const EC_KEY *key, unsigned char **out) {
    if (!key || !key->group || (!key->pub_key && !(key->enc_flag & EC_PKEY_NO_PUBKEY)))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::handle<EC_PRIVATEKEY, EC_PRIVATEKEY_free> rec(EC_PRIVATEKEY_new());
    if (!rec) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    rec->version = key->version;

    unsigned char *priv = nullptr;
    const size_t privlen = EC_KEY_priv2buf(key, &priv);
    // Registered before the length is tested, so every later return wipes the octets. It is
    // declared after rec and before unborrow, and since C++ destroys in reverse order, the record
    // lets go of the pointer first, then the octets are wiped, then the record is freed.
    vnr::scope_exit wipe([&] { VNR_clear_free(priv, privlen); });
    if (privlen == 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // The record borrows the octets; they are wiped here, not by it.
    rec->privateKey->data = priv;
    rec->privateKey->length = static_cast<int32_t>(privlen);
    // Without this the record's own release would wipe and free the same octets a second time.
    vnr::scope_exit unborrow([&] {
        rec->privateKey->data = nullptr;
        rec->privateKey->length = 0;
    });

    if (!(key->enc_flag & EC_PKEY_NO_PARAMETERS)) {
        if ((rec->parameters = EC_GROUP_get_ecpkparameters(key->group, nullptr)) == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    }
    if (!(key->enc_flag & EC_PKEY_NO_PUBKEY)) {
        if ((rec->publicKey = ASN1_BIT_STRING_new()) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
        unsigned char *pub = nullptr;
        // Written in the key's conversion form, which is separate from the group's form used for
        // the generator.
        const size_t publen = EC_KEY_key2buf(key, key->conv_form, &pub, nullptr);
        if (publen == 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        ASN1_STRING_adopt(rec->publicKey, pub, static_cast<int>(publen));
        // A point consists of whole bytes; a last byte that ends in zero bits must not be
        // shortened by the encoder.
        vnr_asn1_string_set_unused_bits(rec->publicKey, 0);
    }
    const int len = i2d_EC_PRIVATEKEY(rec.get(), out);
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    return len;
}

// Rebuilds a key in an order that matters: the group first, then the scalar, whose length is
// compared with the group's order, and last the public point, read or computed. With an existing
// key in *out the fields are replaced in place. *in moves only on success.
extern "C" EC_KEY *d2i_ECPrivateKey(EC_KEY **out, const unsigned char **in, long len) {
    const unsigned char *p = *in;
    vnr::handle<EC_PRIVATEKEY, EC_PRIVATEKEY_free> rec(d2i_EC_PRIVATEKEY(nullptr, &p, len));
    if (!rec) return nullptr;
    vnr::handle<EC_KEY, EC_KEY_free> made;
    EC_KEY *key = out ? *out : nullptr;
    if (!key) {
        made.reset(EC_KEY_new());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
        key = made.get();
    }
    if (rec->parameters) {
        // The old group is released and its pointer overwritten at once, with null if the new
        // parameters fail. The test after this block therefore covers both failed parameters and a
        // key that had no group and was given none. Parameters of type 2 also end there, even if
        // the key had a group before.
        EC_GROUP_free(key->group);
        key->group = EC_GROUP_new_from_ecpkparameters(rec->parameters);
        if (key->group && rec->parameters->type == 1) key->group->decoded_from_explicit = 1;
    }
    if (!key->group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    key->version = rec->version;

    // The scalar is what the structure exists for, so its absence is an error, unlike that of the
    // parameters or the public key.
    if (!rec->privateKey) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY, nullptr);
    if (!EC_KEY_oct2priv(key, ASN1_STRING_get_data(rec->privateKey),
                         static_cast<size_t>(ASN1_STRING_get_length(rec->privateKey))))
        return nullptr;
    // SEC 1 C.4: the scalar is written in the order's length; one longer
    // than the order could not be written again.
    if (BN_num_bits(key->priv_key) > EC_GROUP_order_bits(key->group))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY, nullptr);
    if (EC_GROUP_get_curve_name(key->group) == kNidSm2) EC_KEY_set_flags(key, EC_KEY_FLAG_SM2_RANGE);

    // A point left from earlier may belong to the group that was just replaced, so a fresh one is
    // created for the current group.
    EC_POINT_clear_free(key->pub_key);
    if ((key->pub_key = EC_POINT_new(key->group)) == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    if (rec->publicKey) {
        if (!EC_KEY_oct2key(key, ASN1_STRING_get_data(rec->publicKey),
                            static_cast<size_t>(ASN1_STRING_get_length(rec->publicKey)), nullptr))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    } else {
        // Computes the public point from the scalar, which is why priv_key and an allocated
        // pub_key have to be in place by now. A group method without this operation cannot read a
        // key that lacks its public part.
        if (!key->group->meth->keygenpub || !key->group->meth->keygenpub(key)) return nullptr;
        // Written back as it was read: without the public key.
        key->enc_flag |= EC_PKEY_NO_PUBKEY;
    }
    made.release();
    if (out) *out = key;
    *in = p;
    key->dirty_cnt++;
    return key;
}

// ---- the public point ------------------------------------------------------------

extern "C" int i2o_ECPublicKey(const EC_KEY *key, unsigned char **out) {
    if (!key || !key->pub_key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The first call has no buffer and only measures. For an uncompressed point over a 256-bit
    // field it gives 1 + 32 + 32 = 65.
    const size_t len = EC_POINT_point2oct(key->group, key->pub_key, key->conv_form, nullptr, 0, nullptr);
    if (!out || len == 0) return static_cast<int>(len);
    const bool alloc = *out == nullptr;
    if (alloc && (*out = static_cast<unsigned char *>(VNR_alloc(len))) == nullptr) return 0;
    if (!EC_POINT_point2oct(key->group, key->pub_key, key->conv_form, *out, len, nullptr)) {
        VNR_RAISE(ERR_LIB_EC, ERR_R_EC_LIB);
        // Only a buffer allocated here is freed. One supplied by the caller stays the caller's,
        // and *out has not been moved.
        if (alloc) {
            VNR_free(*out);
            *out = nullptr;
        }
        return 0;
    }
    // A new buffer is left at its start, because the caller needs that address to free it.
    if (!alloc) *out += len;
    return static_cast<int>(len);
}

// The octets hold a point but no curve, so the key must already exist and have its group. No key
// is created here, and the one returned is the caller's own.
extern "C" EC_KEY *o2i_ECPublicKey(EC_KEY **key, const unsigned char **in, long len) {
    if (!key || !*key || !(*key)->group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // A negative length is refused before the cast to size_t, which would turn it into a huge one.
    if (!in || !*in || len < 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!EC_KEY_oct2key(*key, *in, static_cast<size_t>(len), nullptr)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    *in += len;
    return *key;
}

// The EC key backend: the names of parameter encodings, point formats and
// group checks; a group written into typed parameters; a key's group,
// public and private parts and options read from them; duplication by
// selection; and a key from an X.509 algorithm identifier (RFC 5480
// section 2.1.1) or a PKCS#8 record (RFC 5915 with SEC 1 C.4).
//
// Not constant time except where the private scalar is read: it is taken
// into a constant-time number already wide enough for the order plus two
// words, so neither the read nor later work changes its storage.

#include <cstring>
#include <optional>

#include "dravik/evp_pkey.h"
#include "dravik/extradata.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/x509_algor.h"
#include "ec_local.h"
#include "internal/callback.h"
#include "internal/handle.h"
#include "internal/param_build_set.h"
#include "internal/param_desc.h"
#include "internal/scope_exit.h"

namespace {

// The tables of these rows are searched in both directions, by text and by number. Ids must not be
// negative, because name2id answers -1 for a name it does not find and its callers take a negative
// result as failure.
struct name_row {
    int id;
    const char *name;
};

constexpr name_row kEncodings[] = {
    {VNR_EC_EXPLICIT_CURVE, "explicit"},
    {VNR_EC_NAMED_CURVE, "named_curve"},
};
constexpr name_row kFormats[] = {
    {POINT_CONVERSION_UNCOMPRESSED, "uncompressed"},
    {POINT_CONVERSION_COMPRESSED, "compressed"},
    {POINT_CONVERSION_HYBRID, "hybrid"},
};
// Id 0 stands for neither flag set, so "default" is a real row and not a failed lookup.
constexpr name_row kGroupChecks[] = {
    {0, "default"},
    {EC_KEY_FLAG_CHECK_NAMED_GROUP, "named"},
    {EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST, "named-nist"},
};
// Covers both check flags, so that the setter can drop the previous choice whichever it was.
constexpr int kGroupCheckMask = EC_KEY_FLAG_CHECK_NAMED_GROUP | EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST;

// The table length is deduced from the array, so a new row needs no other change here. The name
// must not be null; the callers below replace a null with their default before they get here.
template <size_t N>
int name2id(const name_row (&tbl)[N], const char *name) {
    for (const name_row &r : tbl)
        if (VELNOR_compare_nocase(name, r.name) == 0) return r.id;
    return -1;
}
// The id is compared whole, not bit by bit: a value that carries a further flag bit matches no row
// and gives nullptr. This is why the encoding is masked before its lookup.
template <size_t N>
const char *id2name(const name_row (&tbl)[N], int id) {
    for (const name_row &r : tbl)
        if (r.id == id) return r.name;
    return nullptr;
}

// The text of a UTF-8 string or UTF-8 pointer parameter; false for any
// other type or no text.
bool utf8_param(const VNR_PARAM *p, const char **name) {
    // The text is borrowed from the parameter, not copied, so *name is good only as long as the
    // parameter's data.
    if (p->data_type == VNR_PARAM_UTF8_STRING) {
        *name = static_cast<const char *>(p->data);
        return *name != nullptr;
    }
    return p->data_type == VNR_PARAM_UTF8_PTR && VNR_PARAM_get_utf8_ptr(p, name);
}

using Bn = vnr::handle<BIGNUM, BN_free>;
using Key = vnr::handle<EC_KEY, EC_KEY_free>;

// A group's parameters, as an array asks for them: the explicit parts,
// then the form, the encoding, the explicit-decoding flag and the name.
enum class part_p {
    p, a, b, order, field_type, generator, cofactor, seed, point_format, encoding, decoded_from_explicit, group, n_
};
// The names serve both directions: pick finds the entries of a caller's array by them, and name_of
// hands the same spelling to the writers when a builder is filled.
constexpr vnr::param_desc<part_p> kParts[] = {
    vnr::pd(part_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(part_p::a, "a", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(part_p::b, "b", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(part_p::order, "order", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(part_p::field_type, "field-type", VNR_PARAM_UTF8_STRING),
    vnr::pd(part_p::generator, "generator", VNR_PARAM_OCTET_STRING),
    vnr::pd(part_p::cofactor, "cofactor", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(part_p::seed, "seed", VNR_PARAM_OCTET_STRING),
    vnr::pd(part_p::point_format, "point-format", VNR_PARAM_UTF8_STRING),
    vnr::pd(part_p::encoding, "encoding", VNR_PARAM_UTF8_STRING),
    vnr::pd(part_p::decoded_from_explicit, "decoded-from-explicit", VNR_PARAM_INTEGER),
    vnr::pd(part_p::group, "group", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kParts));
using parts_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kParts));

// What a build-or-set writer is given for the part of tag t (see
// vnr::build_target), and the name it writes under.
VNR_PARAM *target(VNR_PARAM_BLD *bld, const parts_picked &f, part_p t) { return vnr::build_target(bld, f[t]); }
constexpr const char *name_of(part_p t) { return vnr::name_of(kParts, t); }

// A key's values and its options, as import and set_params read them.
enum class key_p { pub, priv, use_cofactor_flag, include_public, point_format, group_check, n_ };
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::pub, "pub", VNR_PARAM_OCTET_STRING),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(key_p::use_cofactor_flag, "use-cofactor-flag", VNR_PARAM_INTEGER),
    vnr::pd(key_p::include_public, "include-public", VNR_PARAM_INTEGER),
    vnr::pd(key_p::point_format, "point-format", VNR_PARAM_UTF8_STRING),
    vnr::pd(key_p::group_check, "group-check", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kKeyParams));

// The explicit parameters of a group (step by step, each written when the
// builder or the array wants it).
int group_explicit_todata(const EC_GROUP *group, VNR_PARAM_BLD *bld, const parts_picked &f, BN_CTX *ctx,
                          unsigned char **genbuf) {
    // The field type is settled before looking at what is wanted, so a group over an unknown kind
    // of field fails even when only its order was asked for.
    const int fid = EC_GROUP_get_field_type(group);
    const char *field_type;
    if (fid == vnr_ec::kPrimeField)
        field_type = "prime-field";
    else if (fid == vnr_ec::kCharacteristicTwoField)
        field_type = "characteristic-two-field";
    else
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FIELD, 0);
    // A builder wants each part; without one, only a slot found in the array counts.
    auto wanted = [&](part_p t) { return bld || f[t] != nullptr; };
    auto put_bn = [&](part_p t, const BIGNUM *v) {
        return vnr_param_build_set_bn(bld, target(bld, f, t), name_of(t), v);
    };
    auto put_octets = [&](part_p t, const unsigned char *v, size_t len) {
        return vnr_param_build_set_octet_string(bld, target(bld, f, t), name_of(t), v, len);
    };

    // One call yields p, a and b, so a request for one of them fetches the three. An array asking
    // only for a still passes p and b to put_bn with an empty slot, and relies on the writer to
    // accept that as success.
    if (wanted(part_p::p) || wanted(part_p::a) || wanted(part_p::b)) {
        BIGNUM *p = BN_CTX_get(ctx);
        BIGNUM *a = BN_CTX_get(ctx);
        BIGNUM *b = BN_CTX_get(ctx);
        // Once BN_CTX_get fails, the later calls on that context fail too, so testing the last of
        // the three covers them.
        if (!b) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
        if (!EC_GROUP_get_curve(group, p, a, b, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_CURVE, 0);
        if (!put_bn(part_p::p, p) || !put_bn(part_p::a, a) || !put_bn(part_p::b, b))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_CRYPTO_LIB, 0);
    }
    if (wanted(part_p::order)) {
        const BIGNUM *order = EC_GROUP_get0_order(group);
        if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER, 0);
        if (!put_bn(part_p::order, order)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_CRYPTO_LIB, 0);
    }
    if (wanted(part_p::field_type) &&
        !vnr_param_build_set_utf8_string(bld, target(bld, f, part_p::field_type), name_of(part_p::field_type),
                                         field_type))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_CRYPTO_LIB, 0);
    if (wanted(part_p::generator)) {
        const EC_POINT *g = EC_GROUP_get0_generator(group);
        if (!g) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GENERATOR, 0);
        // The point is encoded in the group's own conversion form, which sets the length: on a
        // 256-bit prime field an uncompressed point takes 1 + 2 * 32 = 65 bytes and a compressed
        // one 1 + 32 = 33. Zero means that the encoding failed.
        const size_t len = EC_POINT_point2buf(group, g, EC_GROUP_get_point_conversion_form(group), genbuf, ctx);
        if (len == 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GENERATOR, 0);
        if (!put_octets(part_p::generator, *genbuf, len))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_CRYPTO_LIB, 0);
    }
    if (wanted(part_p::cofactor)) {
        const BIGNUM *cofactor = vnr_ec::known_cofactor(group);
        // Unlike a missing order or generator, an unknown cofactor is no error: the part is left
        // out and the export goes on.
        if (cofactor && !put_bn(part_p::cofactor, cofactor))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_CRYPTO_LIB, 0);
    }
    if (wanted(part_p::seed)) {
        const unsigned char *seed = EC_GROUP_get0_seed(group);
        const size_t seed_len = EC_GROUP_get_seed_len(group);
        // The seed is optional as well; a group without one succeeds and writes nothing for it.
        if (seed && seed_len && !put_octets(part_p::seed, seed, seed_len))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_CRYPTO_LIB, 0);
    }
    return 1;
}

}  // namespace

// No name means the default, a named curve, while a name not in the table gives -1. Callers must
// tell the two apart by the sign.
int vnr_ec_encoding_name2id(const char *name) { return name ? name2id(kEncodings, name) : VNR_EC_NAMED_CURVE; }

int vnr_ec_pt_format_name2id(const char *name) {
    return name ? name2id(kFormats, name) : POINT_CONVERSION_UNCOMPRESSED;
}

const char *vnr_ec_pt_format_id2name(int id) { return id2name(kFormats, id); }

const char *vnr_ec_check_group_type_id2name(int id) { return id2name(kGroupChecks, id); }

// A null name selects the default, that is, neither flag. An unknown name returns 0 before the key
// is touched, so the former choice stays.
int vnr_ec_set_check_group_type_from_name(EC_KEY *key, const char *name) {
    const int id = name ? name2id(kGroupChecks, name) : 0;
    if (id < 0) return 0;
    // Setting flags only adds bits, so the old ones go first. Moving from "named-nist" to "named"
    // without this would leave both set, a combination that vnr_ec_check_group_type_id2name cannot
    // name.
    EC_KEY_clear_flags(key, kGroupCheckMask);
    EC_KEY_set_flags(key, id);
    return 1;
}

namespace {

// A name parameter through one of the lookups above.
int param2id(const VNR_PARAM *p, int *id, int (*lookup)(const char *)) {
    // *id is written only on success, so a caller's earlier value survives a wrong type or an
    // unknown name.
    const char *name = nullptr;
    if (!utf8_param(p, &name)) return 0;
    const int v = lookup(name);
    if (v < 0) return 0;
    *id = v;
    return 1;
}

}  // namespace

int vnr_ec_pt_format_param2id(const VNR_PARAM *p, int *id) { return param2id(p, id, vnr_ec_pt_format_name2id); }

int vnr_ec_encoding_param2id(const VNR_PARAM *p, int *id) { return param2id(p, id, vnr_ec_encoding_name2id); }

// The key needs its group first: without a group, or when the cofactor is not known, the call
// fails even for mode 0. Values other than 0 and 1 are refused.
int vnr_ec_set_ecdh_cofactor_mode(EC_KEY *key, int mode) {
    if (mode != 0 && mode != 1) return 0;
    const BIGNUM *cofactor = key->group ? vnr_ec::known_cofactor(key->group) : nullptr;
    if (!cofactor) return 0;
    // With cofactor 1 the mode changes nothing (SEC 1, 3.3.2).
    if (BN_is_one(cofactor)) return 1;
    if (mode == 1)
        EC_KEY_set_flags(key, EC_KEY_FLAG_COFACTOR_ECDH);
    else
        EC_KEY_clear_flags(key, EC_KEY_FLAG_COFACTOR_ECDH);
    return 1;
}

// Writes the point format, the encoding and the explicit-decoding flag first, then the explicit
// numbers, the curve name or both. The first failure returns 0, and parts already written stay in
// the builder or array.
int vnr_ec_group_todata(const EC_GROUP *group, VNR_PARAM_BLD *bld, VNR_PARAM *params, VNR_LIB_CTX *,
                        const char *, BN_CTX *ctx, unsigned char **genbuf) {
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_PASSED_NULL_PARAMETER, 0);
    const auto f = vnr::pick(params, kParts);
    const char *form = vnr_ec_pt_format_id2name(EC_GROUP_get_point_conversion_form(group));
    if (!form || !vnr_param_build_set_utf8_string(bld, target(bld, f, part_p::point_format),
                                                  name_of(part_p::point_format), form))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FORM, 0);
    // The mask leaves just the named-curve bit, so other bits in the flag cannot spoil the exact
    // match in id2name.
    const char *encoding = id2name(kEncodings, EC_GROUP_get_asn1_flag(group) & VNR_EC_NAMED_CURVE);
    if (!encoding ||
        !vnr_param_build_set_utf8_string(bld, target(bld, f, part_p::encoding), name_of(part_p::encoding), encoding))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, 0);
    if (!vnr_param_build_set_int(bld, target(bld, f, part_p::decoded_from_explicit),
                                 name_of(part_p::decoded_from_explicit), group->decoded_from_explicit))
        return 0;

    const int nid = EC_GROUP_get_curve_name(group);
    // A builder gets the explicit numbers only when the curve has no name, since the name alone
    // identifies it. An array goes through them in either case, because the caller may have asked
    // for them: for P-256, a builder receives "group" without p, a and b, while an array with
    // slots for "p" and "group" has both filled.
    if (!bld || nid == 0) {
        // The numbers pushed stay in the frame until the builder is done.
        // A caller asking for no number or point may pass no BN_CTX.
        std::optional<vnr_ec::frame> frame;
        if (ctx) frame.emplace(ctx);
        if (!group_explicit_todata(group, bld, f, ctx, genbuf)) return 0;
    }
    if (nid != 0) {
        const char *name = VNR_EC_curve_nid2name(nid);
        if (!name || !vnr_param_build_set_utf8_string(bld, target(bld, f, part_p::group), name_of(part_p::group), name))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_CURVE, 0);
    }
    return 1;
}

// The group is built in the key's own library context and with its property query.
// EC_KEY_set_group keeps a duplicate, so the one built here is released by its handle on success
// and on failure.
int vnr_ec_group_fromdata(EC_KEY *key, const VNR_PARAM params[]) {
    if (!key) return 0;
    vnr::handle<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_from_params(params, key->libctx, key->propq));
    if (!group) return 0;
    return EC_KEY_set_group(key, group.get());
}

// The group must already be on the key, since the point is decoded on it and the scalar is sized
// by its order. Both values are read completely before either is stored, so a malformed one leaves
// the key as it was. Absent values are no error: an array with neither returns 1 and changes
// nothing. With include_private zero, a private value in the array is ignored.
int vnr_ec_key_fromdata(EC_KEY *key, const VNR_PARAM params[], int include_private) {
    if (!key || !key->group) return 0;
    const auto f = vnr::pick(params, kKeyParams);
    const VNR_PARAM *ppub = f[key_p::pub];
    const VNR_PARAM *ppriv = include_private ? f[key_p::priv] : nullptr;
    vnr::handle<BN_CTX, BN_CTX_free> ctx(BN_CTX_new_ex(key->libctx));
    if (!ctx) return 0;

    vnr::handle<EC_POINT, EC_POINT_clear_free> pub;
    if (ppub) {
        void *buf = nullptr;
        size_t len = 0;
        // With a null buffer the call allocates one of the right size, which release_buf then
        // frees on each way out of this block.
        if (!VNR_PARAM_get_octet_string(ppub, &buf, 0, &len)) return 0;
        vnr::scope_exit release_buf([&] { VNR_free(buf); });
        pub.reset(EC_POINT_new(key->group));
        if (!pub || !EC_POINT_oct2point(key->group, pub.get(), static_cast<unsigned char *>(buf), len, ctx.get()))
            return 0;
    }
    vnr::handle<BIGNUM, BN_clear_free> priv;
    if (ppriv) {
        const BIGNUM *order = EC_GROUP_get0_order(key->group);
        // The order sets the width of the scalar's storage below, so a group without a usable one
        // cannot take a private key.
        if (!order || BN_is_zero(order)) return 0;
        // Wide enough before the read, so that the scalar's storage never
        // follows its value.
        priv.reset(BN_secure_new());
        // For a 256-bit order on 64-bit words the top is 4, so 6 words are reserved whether the
        // scalar is 1 or close to the order.
        if (!priv || !bn_wexpand(priv.get(), bn_get_top(order) + 2)) return 0;
        BN_set_flags(priv.get(), BN_FLG_CONSTTIME);
        // A non-null target makes the read fill the number prepared above instead of allocating a
        // new one, which would lose the reserved width and the flag. The handle keeps ownership; p
        // is only a second pointer to it.
        BIGNUM *p = priv.get();
        if (!VNR_PARAM_get_BN(ppriv, &p)) return 0;
    }
    if (priv && !EC_KEY_set_private_key(key, priv.get())) return 0;
    if (pub && !EC_KEY_set_public_key(key, pub.get())) return 0;
    return 1;
}

// The options are applied one after another and not rolled back: if the point format is refused, a
// cofactor mode set just before stays. Absent options leave the key's setting alone. The cofactor
// option needs the group on the key already.
int vnr_ec_key_options_fromdata(EC_KEY *key, const VNR_PARAM params[]) {
    if (!key) return 0;
    int v = 0;
    const auto f = vnr::pick(params, kKeyParams);
    if (const VNR_PARAM *p = f[key_p::use_cofactor_flag]) {
        if (!VNR_PARAM_get_int(p, &v) || !vnr_ec_set_ecdh_cofactor_mode(key, v)) return 0;
    }
    if (const VNR_PARAM *p = f[key_p::include_public]) {
        if (!VNR_PARAM_get_int(p, &v)) return 0;
        const unsigned int flags = EC_KEY_get_enc_flags(key);
        // The stored bit has the opposite sense of the parameter: "include-public" 1 clears
        // EC_PKEY_NO_PUBKEY and 0 sets it, with the other encoding flags kept.
        EC_KEY_set_enc_flags(key, v ? flags & ~EC_PKEY_NO_PUBKEY : flags | EC_PKEY_NO_PUBKEY);
    }
    if (const VNR_PARAM *p = f[key_p::point_format]) {
        if (!vnr_ec_pt_format_param2id(p, &v)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_FORM, 0);
        EC_KEY_set_conv_form(key, static_cast<point_conversion_form_t>(v));
    }
    if (const VNR_PARAM *p = f[key_p::group_check]) {
        const char *name = nullptr;
        if (!utf8_param(p, &name) || !vnr_ec_set_check_group_type_from_name(key, name)) return 0;
    }
    return 1;
}

// Builds a new key and copies the selected parts in order of dependence: group, public point,
// private scalar, then the rest. Until release() the handle owns the copy, so a return on failure
// frees what was already made. A part that is selected but absent in src is skipped.
EC_KEY *vnr_ec_key_dup(const EC_KEY *src, int selection) {
    if (!src) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    Key key(vnr_ec_key_new_method_int(src->libctx, src->propq, src->engine));
    if (!key) return nullptr;
    EC_KEY *k = key.get();

    // The new group is created with the source group's method, because EC_GROUP_copy needs both
    // sides to share one.
    if ((selection & VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS) && src->group) {
        EC_GROUP_free(k->group);
        k->group = vnr_ec_group_new_ex(src->libctx, src->propq, src->group->meth);
        if (!k->group || !EC_GROUP_copy(k->group, src->group)) return nullptr;
        if (src->meth) k->meth = src->meth;
    }
    if ((selection & VNR_KEYMGMT_SELECT_PUBLIC_KEY) && src->pub_key) {
        // A point means nothing without its group.
        if (!k->group) return nullptr;
        if ((k->pub_key = EC_POINT_new(k->group)) == nullptr || !EC_POINT_copy(k->pub_key, src->pub_key))
            return nullptr;
    }
    if ((selection & VNR_KEYMGMT_SELECT_PRIVATE_KEY) && src->priv_key) {
        // The scalar is tied to the group as well, and the method table read below is reached
        // through it. Selecting the private key without the domain parameters therefore fails
        // unless the new key already has a group.
        if (!k->group) return nullptr;
        if ((k->priv_key = BN_secure_new()) == nullptr || !BN_copy(k->priv_key, src->priv_key)) return nullptr;
        // BN_copy carries the value but not this flag, so it has to be set again on the copy.
        BN_set_flags(k->priv_key, BN_FLG_CONSTTIME);
        if (k->group->meth->keycopy && !k->group->meth->keycopy(k, src)) return nullptr;
    }
    if (selection & VNR_KEYMGMT_SELECT_OTHER_PARAMETERS) {
        k->enc_flag = src->enc_flag;
        k->conv_form = src->conv_form;
    }
    // Version, flags and extra data are copied whatever the selection is, so the cofactor mode and
    // the group check, both kept in flags, follow even a copy of the parameters alone.
    k->version = src->version;
    k->flags = src->flags;
    if (!CRYPTO_copy_extra_data(CRYPTO_EXTRA_INDEX_EC_KEY, &k->ex_data, &src->ex_data)) return nullptr;
    if (k->meth && k->meth->copy) {
        // The method's hook receives the whole keys and no selection, so it runs last, on a filled
        // copy, and only when both key halves were selected. With such a method, a request for the
        // public half alone fails.
        if ((selection & VNR_KEYMGMT_SELECT_KEYPAIR) != VNR_KEYMGMT_SELECT_KEYPAIR) return nullptr;
        if (!vnr_call(k->meth->copy, k, src)) return nullptr;
    }
    return key.release();
}

extern "C" EC_KEY *EC_KEY_dup(const EC_KEY *src) {
    return vnr_ec_key_dup(src, VNR_KEYMGMT_SELECT_ALL_PARAMETERS | VNR_KEYMGMT_SELECT_KEYPAIR |
                                   VNR_KEYMGMT_SELECT_OTHER_PARAMETERS);
}

// Accepts the two forms of EC parameters: an object identifier is compared directly, and a
// sequence is decoded to a temporary group whose curve name is compared. Other types, a failed
// decode and a group with no name give 0.
int vnr_x509_algor_is_sm2(const X509_ALGOR *palg) {
    const ASN1_OBJECT *oid = nullptr;
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(&oid, &ptype, &pval, palg);
    if (ptype == V_ASN1_OBJECT) return OBJ_object2nid(static_cast<const ASN1_OBJECT *>(pval)) == 1172;
    if (ptype != V_ASN1_SEQUENCE) return 0;
    const ASN1_STRING *seq = static_cast<const ASN1_STRING *>(pval);
    // The decoder advances the pointer it is given, so it works on this local one and the string
    // itself is not altered.
    const unsigned char *in = ASN1_STRING_get_data(seq);
    vnr::handle<EC_GROUP, EC_GROUP_free> group(d2i_ECPKParameters(nullptr, &in, ASN1_STRING_get_length(seq)));
    return group && EC_GROUP_get_curve_name(group.get()) == 1172;
}

// Returns a key holding only a group; the caller owns it and adds the key values. Parameter types
// other than a sequence or an object identifier, including absent parameters, are a decode error.
EC_KEY *vnr_ec_key_param_from_x509_algor(const X509_ALGOR *palg, VNR_LIB_CTX *libctx, const char *propq) {
    Key key(EC_KEY_new_ex(libctx, propq));
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    const ASN1_OBJECT *oid = nullptr;
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(&oid, &ptype, &pval, palg);
    if (ptype == V_ASN1_SEQUENCE) {
        // Explicit parameters (RFC 5480 2.1.1: specifiedCurve).
        const ASN1_STRING *seq = static_cast<const ASN1_STRING *>(pval);
        const unsigned char *in = ASN1_STRING_get_data(seq);
        // The decoder takes the address of a key pointer and fills the key it finds there, so k is
        // passed while the handle remains the owner.
        EC_KEY *k = key.get();
        if (!d2i_ECParameters(&k, &in, ASN1_STRING_get_length(seq)))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_DECODE_ERROR, nullptr);
    } else if (ptype == V_ASN1_OBJECT) {
        // A named curve (namedCurve): the key shares the context's built-in
        // group, which a curve with an identifier keeps named.
        EC_GROUP *group =
            vnr_ec_group_new_shared_by_curve_name(libctx, OBJ_object2nid(static_cast<const ASN1_OBJECT *>(pval)));
        if (!group) return nullptr;
        if (EC_GROUP_get_asn1_flag(group) != VNR_EC_NAMED_CURVE) {
            // The group fetched above may be in use by other keys, so it is swapped for one of our
            // own before the flag changes.
            if (!vnr_ec_group_make_own(&group)) {
                EC_GROUP_free(group);
                return nullptr;
            }
            EC_GROUP_set_asn1_flag(group, VNR_EC_NAMED_CURVE);
        }
        const int shared = vnr_ec_key_set_shared_group(key.get(), group);
        // The key has its own reference once the call above succeeds; this drops ours, and it must
        // happen on failure as well, hence before the test.
        EC_GROUP_free(group);
        if (!shared) return nullptr;
    } else {
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_DECODE_ERROR, nullptr);
    }
    return key.release();
}

EC_KEY *vnr_ec_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq) {
    const unsigned char *p = nullptr;
    int plen = 0;
    const X509_ALGOR *palg = nullptr;
    // p and palg point into p8inf and are not freed here; p8inf has to outlive the decoding below.
    if (!PKCS8_pkey_get_fields(nullptr, &p, &plen, &palg, p8inf)) return nullptr;
    // The group has to come from the algorithm identifier first, because RFC 5915 makes the
    // parameters inside the private key record optional. The record is then decoded into this same
    // key.
    Key key(vnr_ec_key_param_from_x509_algor(palg, libctx, propq));
    if (!key) return nullptr;
    EC_KEY *k = key.get();
    if (!d2i_ECPrivateKey(&k, &p, plen)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_DECODE_ERROR, nullptr);
    return key.release();
}

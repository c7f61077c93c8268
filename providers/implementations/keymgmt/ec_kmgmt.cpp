// The EC and SM2 key managers over the EC_KEY record: import and export of
// the group (named or explicit, X9.62 / SEC 1 2.3), the public point
// (SEC 1, 2.3.3) and the private scalar, the key's options, checks of the
// group, the public point (SEC 1, 3.2.2), the scalar and the pair,
// generation on a named or explicit curve (SEC 1, 3.2.1; SM2 keys draw
// their scalar from 1 to n - 2, GB/T 32918.1 6.1) and the TLS point.
//
// The SM2 key manager takes keys on the SM2 curve only, the EC key manager
// every other curve.

#include <cstring>

#include "dravik/bn.h"
#include "dravik/crypto_str.h"
#include "dravik/ec.h"
#include "internal/ec.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/param_build_set.h"
#include "internal/scope_exit.h"
#include "kmgmt_common.h"
#include "prov/params_table.h"
#include "tables/keymgmt.h"

namespace {

using namespace vnr_kmgmt;

constexpr int kSm2Curve = EVP_PKEY_SM2;
constexpr int kCharTwoField = 407;
constexpr int kTpBasis = 682;
constexpr int kPpBasis = 683;
constexpr int kGroupCheckMask = EC_KEY_FLAG_CHECK_NAMED_GROUP | EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST;
constexpr int kOperationKeyExchange = 11;
constexpr int kOperationSignature = 12;
constexpr int kQuickCheck = 1;

using Ctx = vnr::handle<BN_CTX, BN_CTX_free>;
using Group = vnr::handle<EC_GROUP, EC_GROUP_free>;

EC_KEY *as_key(void *p) { return static_cast<EC_KEY *>(p); }
const EC_KEY *as_key(const void *p) { return static_cast<const EC_KEY *>(p); }

bool on_sm2_curve(const EC_GROUP *group) { return group && EC_GROUP_get_curve_name(group) == kSm2Curve; }

// ---- Descriptor lists ------------------------------------------------------

// What import reads and export writes: the private list, the public list,
// the domain list (the group by name, its encoding and form, its explicit
// parts) and the other list (the options), one bit each.
enum class io_p {
    priv, pub, group, encoding, point_format, field_type, p, a, b, generator, order, cofactor, seed,
    decoded_from_explicit, use_cofactor_flag, include_public, n_
};
constexpr unsigned int kIoPriv = 1, kIoPub = 2, kIoDomain = 4, kIoOther = 8;
constexpr vnr::param_desc<io_p> kIoParams[] = {
    vnr::pd(io_p::priv, "priv", VNR_PARAM_UNSIGNED_INTEGER, kIoPriv),
    vnr::pd(io_p::pub, "pub", VNR_PARAM_OCTET_STRING, kIoPub),
    vnr::pd(io_p::group, "group", VNR_PARAM_UTF8_STRING, kIoDomain),
    vnr::pd(io_p::encoding, "encoding", VNR_PARAM_UTF8_STRING, kIoDomain),
    vnr::pd(io_p::point_format, "point-format", VNR_PARAM_UTF8_STRING, kIoDomain),
    vnr::pd(io_p::field_type, "field-type", VNR_PARAM_UTF8_STRING, kIoDomain),
    vnr::pd(io_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER, kIoDomain),
    vnr::pd(io_p::a, "a", VNR_PARAM_UNSIGNED_INTEGER, kIoDomain),
    vnr::pd(io_p::b, "b", VNR_PARAM_UNSIGNED_INTEGER, kIoDomain),
    vnr::pd(io_p::generator, "generator", VNR_PARAM_OCTET_STRING, kIoDomain),
    vnr::pd(io_p::order, "order", VNR_PARAM_UNSIGNED_INTEGER, kIoDomain),
    vnr::pd(io_p::cofactor, "cofactor", VNR_PARAM_UNSIGNED_INTEGER, kIoDomain),
    vnr::pd(io_p::seed, "seed", VNR_PARAM_OCTET_STRING, kIoDomain),
    vnr::pd(io_p::decoded_from_explicit, "decoded-from-explicit", VNR_PARAM_INTEGER, kIoDomain),
    vnr::pd(io_p::use_cofactor_flag, "use-cofactor-flag", VNR_PARAM_INTEGER, kIoOther),
    vnr::pd(io_p::include_public, "include-public", VNR_PARAM_INTEGER, kIoOther),
};
static_assert(vnr::param_table_ok(kIoParams));

// The sixteen import/export lists, indexed by the private, public, domain
// and other bits of the selection (in that bit order).
template <unsigned int M>
constexpr auto kTypesOf = vnr::param_list<kIoParams, M>();

constexpr const VNR_PARAM *kTypeLists[16] = {
    nullptr,          kTypesOf<1>.data(),  kTypesOf<2>.data(),  kTypesOf<3>.data(),
    kTypesOf<4>.data(),  kTypesOf<5>.data(),  kTypesOf<6>.data(),  kTypesOf<7>.data(),
    kTypesOf<8>.data(),  kTypesOf<9>.data(),  kTypesOf<10>.data(), kTypesOf<11>.data(),
    kTypesOf<12>.data(), kTypesOf<13>.data(), kTypesOf<14>.data(), kTypesOf<15>.data(),
};

const VNR_PARAM *ec_types(int selection) {
    int i = 0;
    if (selection & kPrivate) i |= 1;
    if (selection & kPublic) i |= 2;
    if (selection & kDomain) i |= 4;
    if (selection & kOther) i |= 8;
    return kTypeLists[i];
}

// The keys' parameters, as their getter answers them: the EC list (1) and
// the SM2 list (2), which has no characteristic-two curves.  The options
// at the end are what other_todata writes.
constexpr unsigned int kEcList = 1;
constexpr unsigned int kSm2List = 2;
constexpr unsigned int kBoth = kEcList | kSm2List;

enum class get_p {
    bits, security_bits, max_size, default_digest, encoded_pub_key, decoded_from_explicit, group, encoding,
    point_format, field_type, p, a, b, generator, order, cofactor, seed, m, basis_type, tp, k1, k2, k3, pub, qx,
    qy, priv, use_cofactor_flag, include_public, group_check, n_
};
constexpr vnr::param_desc<get_p> kGetParams[] = {
    vnr::pd(get_p::bits, "bits", VNR_PARAM_INTEGER, kBoth),
    vnr::pd(get_p::security_bits, "security-bits", VNR_PARAM_INTEGER, kBoth),
    vnr::pd(get_p::max_size, "max-size", VNR_PARAM_INTEGER, kBoth),
    vnr::pd(get_p::default_digest, "default-digest", VNR_PARAM_UTF8_STRING, kBoth),
    vnr::pd(get_p::encoded_pub_key, "encoded-pub-key", VNR_PARAM_OCTET_STRING, kBoth),
    vnr::pd(get_p::decoded_from_explicit, "decoded-from-explicit", VNR_PARAM_INTEGER, kBoth),
    vnr::pd(get_p::group, "group", VNR_PARAM_UTF8_STRING, kBoth),
    vnr::pd(get_p::encoding, "encoding", VNR_PARAM_UTF8_STRING, kBoth),
    vnr::pd(get_p::point_format, "point-format", VNR_PARAM_UTF8_STRING, kBoth),
    vnr::pd(get_p::field_type, "field-type", VNR_PARAM_UTF8_STRING, kBoth),
    vnr::pd(get_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::a, "a", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::b, "b", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::generator, "generator", VNR_PARAM_OCTET_STRING, kBoth),
    vnr::pd(get_p::order, "order", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::cofactor, "cofactor", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::seed, "seed", VNR_PARAM_OCTET_STRING, kBoth),
    vnr::pd(get_p::m, "m", VNR_PARAM_INTEGER, kEcList),
    vnr::pd(get_p::basis_type, "basis-type", VNR_PARAM_UTF8_STRING, kEcList),
    vnr::pd(get_p::tp, "tp", VNR_PARAM_INTEGER, kEcList),
    vnr::pd(get_p::k1, "k1", VNR_PARAM_INTEGER, kEcList),
    vnr::pd(get_p::k2, "k2", VNR_PARAM_INTEGER, kEcList),
    vnr::pd(get_p::k3, "k3", VNR_PARAM_INTEGER, kEcList),
    vnr::pd(get_p::pub, "pub", VNR_PARAM_OCTET_STRING, kBoth),
    vnr::pd(get_p::qx, "qx", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::qy, "qy", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::priv, "priv", VNR_PARAM_UNSIGNED_INTEGER, kBoth),
    vnr::pd(get_p::use_cofactor_flag, "use-cofactor-flag", VNR_PARAM_INTEGER, kBoth),
    vnr::pd(get_p::include_public, "include-public", VNR_PARAM_INTEGER, kBoth),
    vnr::pd(get_p::group_check, "group-check", VNR_PARAM_UTF8_STRING, kBoth),
};
static_assert(vnr::param_table_ok(kGetParams));
using get_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kGetParams));

// What set_params reads (the group's settings through
// vnr_ec_group_set_params, the options through vnr_ec_key_options_fromdata),
// for both key types.
enum class set_p { use_cofactor_flag, encoded_pub_key, encoding, point_format, seed, include_public, group_check, n_ };
constexpr vnr::param_desc<set_p> kSetParams[] = {
    vnr::pd(set_p::use_cofactor_flag, "use-cofactor-flag", VNR_PARAM_INTEGER),
    vnr::pd(set_p::encoded_pub_key, "encoded-pub-key", VNR_PARAM_OCTET_STRING),
    vnr::pd(set_p::encoding, "encoding", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::point_format, "point-format", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::seed, "seed", VNR_PARAM_OCTET_STRING),
    vnr::pd(set_p::include_public, "include-public", VNR_PARAM_INTEGER),
    vnr::pd(set_p::group_check, "group-check", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kSetParams));

// The generation settings.  The cofactor mode is -1 (the curve's own), 0
// or 1.
enum class gen_p {
    group, use_cofactor_flag, encoding, point_format, field_type, p, a, b, generator, order, cofactor, seed,
    dhkem_ikm, group_check, n_
};
constexpr vnr::param_desc<gen_p> kGenParams[] = {
    vnr::pd(gen_p::group, "group", VNR_PARAM_UTF8_STRING),
    vnr::pd_range(gen_p::use_cofactor_flag, "use-cofactor-flag", VNR_PARAM_INTEGER, -1, 1),
    vnr::pd(gen_p::encoding, "encoding", VNR_PARAM_UTF8_STRING),
    vnr::pd(gen_p::point_format, "point-format", VNR_PARAM_UTF8_STRING),
    vnr::pd(gen_p::field_type, "field-type", VNR_PARAM_UTF8_STRING),
    vnr::pd(gen_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(gen_p::a, "a", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(gen_p::b, "b", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(gen_p::generator, "generator", VNR_PARAM_OCTET_STRING),
    vnr::pd(gen_p::order, "order", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(gen_p::cofactor, "cofactor", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(gen_p::seed, "seed", VNR_PARAM_OCTET_STRING),
    vnr::pd(gen_p::dhkem_ikm, "dhkem-ikm", VNR_PARAM_OCTET_STRING),
    vnr::pd(gen_p::group_check, "group-check", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kGenParams));

constexpr auto kEcGettable = vnr::param_list<kGetParams, kEcList>();
constexpr auto kSm2Gettable = vnr::param_list<kGetParams, kSm2List>();
constexpr auto kSettable = vnr::param_list<kSetParams>();
constexpr auto kGenSettable = vnr::param_list<kGenParams>();
constexpr VNR_PARAM kGenGettable[] = {{nullptr, 0, nullptr, 0, 0}};

const VNR_PARAM *ec_gen_settable(void *, void *) { return kGenSettable.data(); }
const VNR_PARAM *ec_gen_gettable(void *, void *) { return kGenGettable; }
const VNR_PARAM *ec_gettable(void *) { return kEcGettable.data(); }
const VNR_PARAM *sm2_gettable(void *) { return kSm2Gettable.data(); }
const VNR_PARAM *ec_settable(void *) { return kSettable.data(); }
const VNR_PARAM *sm2_settable(void *) { return kSettable.data(); }

// ---- Names ---------------------------------------------------------------------

// The group-check flags of a name ("default", "named", "named-nist"), or
// -1 for a name that is none of them.
int group_check_id(const char *name) {
    constexpr int kIds[] = {0, EC_KEY_FLAG_CHECK_NAMED_GROUP, EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST};
    for (int id : kIds)
        if (const char *n = vnr_ec_check_group_type_id2name(id); n && VELNOR_compare_nocase(n, name) == 0) return id;
    return -1;
}

// The curve a "group" name gives (names, aliases and OIDs as the group
// reader takes them), -1 for none.
int curve_id(const char *name) {
    const int nid = vnr_ec_curve_name2nid(name);
    return nid != 0 ? nid : -1;
}

// The field types of an explicit curve (X9.62), -1 for another name.
int field_type_id(const char *name) {
    if (VELNOR_compare_nocase(name, "prime-field") == 0) return 0;
    if (VELNOR_compare_nocase(name, "characteristic-two-field") == 0) return 1;
    return -1;
}

// ---- Key data --------------------------------------------------------------------

void *ec_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return EC_KEY_new_ex(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), nullptr);
}

void *sm2_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return EC_KEY_new_by_curve_name_ex(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), nullptr,
                                       kSm2Curve);
}

void ec_free(void *keydata) { EC_KEY_free(as_key(keydata)); }

int ec_has(const void *keydata, int selection) {
    const EC_KEY *ec = as_key(keydata);
    if (!vnr_prov_is_running(nullptr) || !ec) return 0;
    if ((selection & kAll) == 0) return 1;
    bool ok = true;
    if (selection & kPublic) ok = ok && EC_KEY_get0_public_key(ec) != nullptr;
    if (selection & kPrivate) ok = ok && EC_KEY_get0_private_key(ec) != nullptr;
    if (selection & kDomain) ok = ok && EC_KEY_get0_group(ec) != nullptr;
    // The other parameters always exist.
    return ok;
}

int ec_match(const void *keydata1, const void *keydata2, int selection) {
    const EC_KEY *ec1 = as_key(keydata1);
    const EC_KEY *ec2 = as_key(keydata2);
    if (!vnr_prov_is_running(nullptr) || !ec1 || !ec2) return 0;
    Ctx ctx(BN_CTX_new_ex(vnr_ec_key_get_libctx(ec1)));
    if (!ctx) return 0;
    const EC_GROUP *g1 = EC_KEY_get0_group(ec1);
    const EC_GROUP *g2 = EC_KEY_get0_group(ec2);
    bool ok = true;
    if (selection & kDomain) ok = g1 && g2 && EC_GROUP_cmp(g1, g2, ctx.get()) == 0;
    if (selection & kKeyPair) {
        bool compared = false;
        if (selection & kPublic) {
            const EC_POINT *pa = EC_KEY_get0_public_key(ec1);
            const EC_POINT *pb = EC_KEY_get0_public_key(ec2);
            if (pa && pb) {
                ok = ok && g2 && EC_POINT_cmp(g2, pa, pb, ctx.get()) == 0;
                compared = true;
            }
        }
        if (!compared && (selection & kPrivate)) {
            const BIGNUM *da = EC_KEY_get0_private_key(ec1);
            const BIGNUM *db = EC_KEY_get0_private_key(ec2);
            if (da && db) {
                ok = ok && BN_cmp(da, db) == 0;
                compared = true;
            }
        }
        ok = ok && compared;
    }
    return ok ? 1 : 0;
}

// The group check of validation: against the built-in curves when the key
// asks for a named group (any group-check flag; NIST curves only with
// "named-nist"), else the group's own consistency (X9.62 / SEC 1 3.1.1.2).
int check_group(const EC_KEY *ec, BN_CTX *ctx, bool sm2) {
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (!group) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET, 0);
    const int flags = EC_KEY_get_flags(ec);
    if (!sm2 && (flags & kGroupCheckMask) != 0)
        return EC_GROUP_check_named_curve(group, (flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST) != 0, ctx) > 0 ? 1 : 0;
    return EC_GROUP_check(group, ctx);
}

template <bool Sm2>
int ec_validate(const void *keydata, int selection, int checktype) {
    const EC_KEY *ec = as_key(keydata);
    if (!vnr_prov_is_running(nullptr) || !ec) return 0;
    if ((selection & kAll) == 0) return 1;
    Ctx ctx(BN_CTX_new_ex(vnr_ec_key_get_libctx(ec)));
    if (!ctx) return 0;
    bool ok = true;
    if (selection & kDomain) ok = check_group(ec, ctx.get(), Sm2) == 1;
    if (ok && (selection & kPublic))
        ok = (checktype == kQuickCheck ? vnr_ec_key_public_check_quick(ec, ctx.get())
                                       : vnr_ec_key_public_check(ec, ctx.get())) == 1;
    if (ok && (selection & kPrivate))
        ok = (Sm2 ? vnr_sm2_key_private_check(ec) : vnr_ec_key_private_check(ec)) == 1;
    if (ok && (selection & kKeyPair) == kKeyPair) ok = vnr_ec_key_pairwise_check(ec, ctx.get()) == 1;
    return ok ? 1 : 0;
}

template <bool Sm2>
int ec_import(void *keydata, int selection, const VNR_PARAM params[]) {
    EC_KEY *ec = as_key(keydata);
    if (!vnr_prov_is_running(nullptr) || !ec) return 0;
    // A key means nothing without its curve.
    if ((selection & kDomain) == 0) return 0;
    if (!vnr_ec_group_fromdata(ec, params)) return 0;
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (!group) return 0;
    if (on_sm2_curve(group) != Sm2) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CURVE, 0);
    if ((selection & kKeyPair) && !vnr_ec_key_fromdata(ec, params, (selection & kPrivate) != 0)) return 0;
    if ((selection & kOther) && !vnr_ec_key_options_fromdata(ec, params)) return 0;
    return 1;
}

const VNR_PARAM *ec_import_types(int selection) { return ec_types(selection); }

// ---- Writing the key into a builder or a caller's array ----------------------

// The public point ("pub" in the key's form; "qx" and "qy" only into an
// array) and, with include_private, the scalar padded to the order's length.
constexpr const char *name_of(get_p t) { return vnr::name_of(kGetParams, t); }

// The record of tag t that a writer sets (see vnr::build_target); f is
// null with a builder.
VNR_PARAM *target(VNR_PARAM_BLD *bld, const get_picked *f, get_p t) {
    return vnr::build_target(bld, f ? (*f)[t] : nullptr);
}

int key_todata(const EC_KEY *ec, VNR_PARAM_BLD *bld, const get_picked *f, BN_CTX *ctx, unsigned char **pubbuf,
               bool include_private) {
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (!group) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET, 0);
    if (const EC_POINT *pub = EC_KEY_get0_public_key(ec)) {
        if (bld || (*f)[get_p::pub]) {
            const auto form = static_cast<point_conversion_form_t>(EC_KEY_get_conv_form(ec));
            const size_t len = EC_POINT_point2buf(group, pub, form, pubbuf, ctx);
            if (len == 0 || !vnr_param_build_set_octet_string(bld, target(bld, f, get_p::pub), name_of(get_p::pub),
                                                               *pubbuf, len))
                return 0;
        }
        VNR_PARAM *px = bld ? nullptr : (*f)[get_p::qx];
        VNR_PARAM *py = bld ? nullptr : (*f)[get_p::qy];
        if (px || py) {
            BN_CTX_start(ctx);
            vnr::scope_exit end([&] { BN_CTX_end(ctx); });
            BIGNUM *x = BN_CTX_get(ctx);
            BIGNUM *y = BN_CTX_get(ctx);
            if (!y || !EC_POINT_get_affine_coordinates(group, pub, x, y, ctx)) return 0;
            if ((px && !VNR_PARAM_set_BN(px, x)) || (py && !VNR_PARAM_set_BN(py, y))) return 0;
        }
    }
    const BIGNUM *priv = EC_KEY_get0_private_key(ec);
    if (include_private && priv) {
        // The scalar at the order's full length (SEC 1, 2.3.7), so its
        // length tells nothing of its value.
        const int bits = EC_GROUP_order_bits(group);
        if (bits <= 0) return 0;
        if (!vnr_param_build_set_bn_pad(bld, target(bld, f, get_p::priv), name_of(get_p::priv), priv,
                                        static_cast<size_t>(bits + 7) / 8))
            return 0;
    }
    return 1;
}

// The key's options: point format, group check, "include-public" (written
// only when the key is encoded without its public point) and the cofactor
// mode.
int other_todata(const EC_KEY *ec, VNR_PARAM_BLD *bld, const get_picked *f) {
    const char *form = vnr_ec_pt_format_id2name(EC_KEY_get_conv_form(ec));
    const char *check = vnr_ec_check_group_type_id2name(EC_KEY_get_flags(ec) & kGroupCheckMask);
    if (!form || !check) return 0;
    if (!vnr_param_build_set_utf8_string(bld, target(bld, f, get_p::point_format), name_of(get_p::point_format),
                                         form) ||
        !vnr_param_build_set_utf8_string(bld, target(bld, f, get_p::group_check), name_of(get_p::group_check), check))
        return 0;
    if ((EC_KEY_get_enc_flags(ec) & EC_PKEY_NO_PUBKEY) &&
        !vnr_param_build_set_int(bld, target(bld, f, get_p::include_public), name_of(get_p::include_public), 0))
        return 0;
    const int cofactor = (EC_KEY_get_flags(ec) & EC_KEY_FLAG_COFACTOR_ECDH) ? 1 : 0;
    return vnr_param_build_set_int(bld, target(bld, f, get_p::use_cofactor_flag), name_of(get_p::use_cofactor_flag),
                                   cofactor);
}

// Buffers the writers above allocate, released (the encoded points are
// public) when the call ends.
struct scratch_bufs {
    unsigned char *gen = nullptr;
    unsigned char *pub = nullptr;
    ~scratch_bufs() {
        VNR_free(gen);
        VNR_free(pub);
    }
};

int ec_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    EC_KEY *ec = as_key(keydata);
    if (!vnr_prov_is_running(nullptr) || !ec) return 0;
    if ((selection & kDomain) == 0) return 0;
    // A scalar without its point cannot be read back.
    if ((selection & kPrivate) && !(selection & kPublic)) return 0;
    Ctx ctx(BN_CTX_new_ex(vnr_ec_key_get_libctx(ec)));
    if (!ctx) return 0;
    scratch_bufs bufs;
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) {
            if (!vnr_ec_group_todata(EC_KEY_get0_group(ec), bld, nullptr, vnr_ec_key_get_libctx(ec),
                                     vnr_ec_key_get0_propq(ec), ctx.get(), &bufs.gen))
                return 0;
            if ((selection & kKeyPair) &&
                !key_todata(ec, bld, nullptr, ctx.get(), &bufs.pub, (selection & kPrivate) != 0))
                return 0;
            if ((selection & kOther) && !other_todata(ec, bld, nullptr)) return 0;
            return 1;
        },
        cb, cbarg);
}

const VNR_PARAM *ec_export_types(int selection) { return ec_types(selection); }

void *ec_dup(const void *keydata, int selection) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    return vnr_ec_key_dup(as_key(keydata), selection);
}

// ---- Key parameters ----------------------------------------------------------------

// Security strength of a curve from its order's size (SP 800-57 Part 1,
// table 2: an n-bit order gives about n/2 bits, rounded down to the
// strengths of the table).
int security_bits(int order_bits) {
    if (order_bits >= 512) return 256;
    if (order_bits >= 384) return 192;
    if (order_bits >= 256) return 128;
    if (order_bits >= 224) return 112;
    if (order_bits >= 160) return 80;
    return order_bits / 2;
}

// The field's degree and basis of a characteristic-two curve (X9.62
// Annex D); nothing for a prime field.
int char2_get_params(const EC_GROUP *group, const get_picked &f) {
    if (EC_GROUP_get_field_type(group) != kCharTwoField) return 1;
    VNR_PARAM *p;
    if ((p = f[get_p::m]) && !VNR_PARAM_set_int(p, EC_GROUP_get_degree(group))) return 0;
    const int basis = EC_GROUP_get_basis_type(group);
    const char *name = basis == kTpBasis ? "tpBasis" : basis == kPpBasis ? "ppBasis" : nullptr;
    if (!name) return 0;
    if ((p = f[get_p::basis_type]) && !VNR_PARAM_set_utf8_string(p, name)) return 0;
    if (basis == kTpBasis) {
        unsigned int k = 0;
        if (!EC_GROUP_get_trinomial_basis(group, &k)) return 0;
        if ((p = f[get_p::tp]) && !VNR_PARAM_set_int(p, static_cast<int>(k))) return 0;
        return 1;
    }
    unsigned int k1 = 0, k2 = 0, k3 = 0;
    if (!EC_GROUP_get_pentanomial_basis(group, &k1, &k2, &k3)) return 0;
    if ((p = f[get_p::k1]) && !VNR_PARAM_set_int(p, static_cast<int>(k1))) return 0;
    if ((p = f[get_p::k2]) && !VNR_PARAM_set_int(p, static_cast<int>(k2))) return 0;
    if ((p = f[get_p::k3]) && !VNR_PARAM_set_int(p, static_cast<int>(k3))) return 0;
    return 1;
}

// Whether a get_params call asks for anything written through point or
// big-number arithmetic: the public point in any form, or (for a curve
// without a name) the parts of the curve, which all share the call's BN_CTX.
bool wants_arithmetic(const EC_GROUP *group, const get_picked &f) {
    if (EC_GROUP_get_curve_name(group) == 0) return true;
    for (get_p tag : {get_p::encoded_pub_key, get_p::pub, get_p::qx, get_p::qy, get_p::p, get_p::a, get_p::b,
                      get_p::generator})
        if (f[tag]) return true;
    return false;
}

template <bool Sm2>
int ec_get_params(void *keydata, VNR_PARAM params[]) {
    EC_KEY *ec = as_key(keydata);
    if (!ec) return 0;
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (!group) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET, 0);
    // A BN_CTX only when a point or an explicit curve's part is asked for:
    // the sizes read after every generation need none.
    const auto f = vnr::pick(params, kGetParams);
    Ctx ctx;
    if (wants_arithmetic(group, f)) {
        ctx.reset(BN_CTX_new_ex(vnr_ec_key_get_libctx(ec)));
        if (!ctx) return 0;
    }
    VNR_PARAM *p;
    if ((p = f[get_p::max_size]) && !VNR_PARAM_set_int(p, ECDSA_size(ec))) return 0;
    if ((p = f[get_p::bits]) && !VNR_PARAM_set_int(p, EC_GROUP_order_bits(group))) return 0;
    if ((p = f[get_p::security_bits]) &&
        !VNR_PARAM_set_int(p, security_bits(EC_GROUP_order_bits(group))))
        return 0;
    if ((p = f[get_p::decoded_from_explicit])) {
        const int explicit_params = EC_KEY_decoded_from_explicit_params(ec);
        if (explicit_params < 0 || !VNR_PARAM_set_int(p, explicit_params)) return 0;
    }
    if ((p = f[get_p::default_digest]) && !VNR_PARAM_set_utf8_string(p, Sm2 ? "SM3" : "SHA256"))
        return 0;
    if (!Sm2 && (p = f[get_p::use_cofactor_flag]) &&
        !VNR_PARAM_set_int(p, (EC_KEY_get_flags(ec) & EC_KEY_FLAG_COFACTOR_ECDH) ? 1 : 0))
        return 0;
    if ((p = f[get_p::encoded_pub_key])) {
        const EC_POINT *pub = EC_KEY_get0_public_key(ec);
        if (!pub) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
        if (p->data_type != VNR_PARAM_OCTET_STRING)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        // The TLS point (RFC 8422, 5.4.1) is always uncompressed.
        p->return_size = EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED,
                                            static_cast<unsigned char *>(p->data), p->data_size, ctx.get());
        if (p->return_size == 0) return 0;
    }
    if (!char2_get_params(group, f)) return 0;
    scratch_bufs bufs;
    return vnr_ec_group_todata(group, nullptr, params, vnr_ec_key_get_libctx(ec), vnr_ec_key_get0_propq(ec),
                               ctx.get(), &bufs.gen) &&
           key_todata(ec, nullptr, &f, ctx.get(), &bufs.pub, true) && other_todata(ec, nullptr, &f);
}

int ec_set_params(void *keydata, const VNR_PARAM params[]) {
    EC_KEY *ec = as_key(keydata);
    if (!ec) return 0;
    if (!params || !params->key) return 1;
    // The group belongs to the key: its encoding, form and seed are the
    // key's settings.
    if (EC_KEY_get0_group(ec)) {
        EC_GROUP *group = vnr_ec_key_get0_own_group(ec);
        if (!group || !vnr_ec_group_set_params(group, params)) return 0;
    }
    if (const VNR_PARAM *p = vnr::pick(params, kSetParams)[set_p::encoded_pub_key]) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
        Ctx ctx(BN_CTX_new_ex(vnr_ec_key_get_libctx(ec)));
        if (!ctx ||
            !EC_KEY_oct2key(ec, static_cast<const unsigned char *>(p->data), p->data_size, ctx.get()))
            return 0;
    }
    return vnr_ec_key_options_fromdata(ec, params);
}

const char *ec_query_operation_name(int operation_id) {
    switch (operation_id) {
    case kOperationKeyExchange: return "ECDH";
    case kOperationSignature: return "ECDSA";
    default: return nullptr;
    }
}

const char *sm2_query_operation_name(int operation_id) {
    return operation_id == kOperationSignature ? "SM2" : nullptr;
}

template <bool Sm2>
void *ec_load(const void *reference, size_t reference_sz) {
    if (!vnr_prov_is_running(nullptr) || reference_sz != sizeof(EC_KEY *)) return nullptr;
    EC_KEY **slot = static_cast<EC_KEY **>(const_cast<void *>(reference));
    EC_KEY *ec = *slot;
    if (!ec) return nullptr;
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (!group || on_sm2_curve(group) != Sm2) return nullptr;
    *slot = nullptr;
    return ec;
}

// ---- Generation ------------------------------------------------------------------------

struct gen_ctx {
    VNR_LIB_CTX *libctx = nullptr;
    char *group_name = nullptr;
    char *encoding = nullptr;
    char *pt_format = nullptr;
    char *group_check = nullptr;
    char *field_type = nullptr;
    BIGNUM *p = nullptr, *a = nullptr, *b = nullptr, *order = nullptr, *cofactor = nullptr;
    unsigned char *gen = nullptr;
    unsigned char *seed = nullptr;
    size_t gen_len = 0, seed_len = 0;
    int selection = 0;
    int ecdh_mode = 0;
    EC_GROUP *group = nullptr;
    unsigned char *dhkem_ikm = nullptr;
    size_t dhkem_ikm_len = 0;
};

gen_ctx *as_gen(void *p) { return static_cast<gen_ctx *>(p); }

void ec_gen_cleanup(void *genctx) {
    gen_ctx *g = as_gen(genctx);
    if (!g) return;
    if (g->dhkem_ikm) VNR_clear_free(g->dhkem_ikm, g->dhkem_ikm_len);
    EC_GROUP_free(g->group);
    for (BIGNUM *bn : {g->p, g->a, g->b, g->order, g->cofactor}) BN_free(bn);
    for (char *s : {g->group_name, g->field_type, g->pt_format, g->encoding, g->group_check}) VNR_free(s);
    VNR_free(g->seed);
    VNR_free(g->gen);
    g->~gen_ctx();
    VNR_free(g);
}

// A UTF-8 setting: the old copy replaced by a copy of the text.
int set_string(char **slot, const VNR_PARAM *p) {
    if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
    VNR_free(*slot);
    *slot = nullptr;
    return VNR_PARAM_get_utf8_string(p, slot, 0);
}

// An octet-string setting: the old copy replaced by a copy of the bytes
// (the old one wiped when it is secret).
int set_octets(unsigned char **slot, size_t *len, const VNR_PARAM *p, bool secret = false) {
    if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
    if (*slot) {
        if (secret)
            VNR_clear_free(*slot, *len);
        else
            VNR_free(*slot);
    }
    *slot = nullptr;
    *len = 0;
    void *v = nullptr;
    if (!VNR_PARAM_get_octet_string(p, &v, 0, len)) return 0;
    *slot = static_cast<unsigned char *>(v);
    return 1;
}

int set_bn(BIGNUM **slot, const VNR_PARAM *p) { return VNR_PARAM_get_BN(p, slot); }

// A name setting, checked against its table here so that a wrong name is
// refused when it is given rather than at generation.
int set_checked_name(char **slot, const VNR_PARAM *p, int (*lookup)(const char *),
                     int reason = PROV_R_FAILED_TO_SET_PARAMETER) {
    const char *name = nullptr;
    if (p->data_type != VNR_PARAM_UTF8_STRING || !VNR_PARAM_get_utf8_string_ptr(p, &name) || lookup(name) < 0)
        VNR_RAISE_RETURN(ERR_LIB_PROV, reason, 0);
    return set_string(slot, p);
}

int ec_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    gen_ctx *g = as_gen(genctx);
    if (!g) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kGenParams);
    const VNR_PARAM *p;
    if ((p = f[gen_p::use_cofactor_flag])) {
        // -1 leaves the mode of the curve alone; 0 and 1 set it.
        int mode = 0;
        if (!VNR_PARAM_get_int(p, &mode)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
        if (!vnr::read_int(p, kGenParams[static_cast<size_t>(gen_p::use_cofactor_flag)], &mode, ERR_LIB_PROV,
                           PROV_R_FAILED_TO_SET_PARAMETER))
            return 0;
        g->ecdh_mode = mode;
    }
    if ((p = f[gen_p::group]) && !set_checked_name(&g->group_name, p, curve_id, PROV_R_INVALID_CURVE)) return 0;
    if ((p = f[gen_p::field_type]) && !set_checked_name(&g->field_type, p, field_type_id)) return 0;
    if ((p = f[gen_p::encoding]) && !set_checked_name(&g->encoding, p, vnr_ec_encoding_name2id)) return 0;
    if ((p = f[gen_p::point_format]) && !set_checked_name(&g->pt_format, p, vnr_ec_pt_format_name2id)) return 0;
    if ((p = f[gen_p::group_check]) && !set_checked_name(&g->group_check, p, group_check_id)) return 0;
    if ((p = f[gen_p::p]) && !set_bn(&g->p, p)) return 0;
    if ((p = f[gen_p::a]) && !set_bn(&g->a, p)) return 0;
    if ((p = f[gen_p::b]) && !set_bn(&g->b, p)) return 0;
    if ((p = f[gen_p::order]) && !set_bn(&g->order, p)) return 0;
    if ((p = f[gen_p::cofactor]) && !set_bn(&g->cofactor, p)) return 0;
    if ((p = f[gen_p::seed]) && !set_octets(&g->seed, &g->seed_len, p)) return 0;
    if ((p = f[gen_p::generator]) && !set_octets(&g->gen, &g->gen_len, p)) return 0;
    if ((p = f[gen_p::dhkem_ikm]) && !set_octets(&g->dhkem_ikm, &g->dhkem_ikm_len, p, true)) return 0;
    return 1;
}

void *ec_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx) || (selection & kAll) == 0) return nullptr;
    void *mem = VNR_zalloc(sizeof(gen_ctx));
    if (!mem) return nullptr;
    gen_ctx *g = new (mem) gen_ctx;
    g->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    g->selection = selection;
    if (!ec_gen_set_params(g, params)) {
        ec_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *sm2_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    gen_ctx *g = as_gen(ec_gen_init(provctx, selection, params));
    if (g && !g->group_name && !(g->group_name = VNR_strdup("SM2"))) {
        ec_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

int ec_gen_set_template(void *genctx, void *templ) {
    gen_ctx *g = as_gen(genctx);
    const EC_KEY *ec = as_key(templ);
    if (!vnr_prov_is_running(nullptr) || !g || !ec) return 0;
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (!group) return 0;
    EC_GROUP *copy = EC_GROUP_dup(group);
    if (!copy) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CURVE, 0);
    EC_GROUP_free(g->group);
    g->group = copy;
    return 1;
}

int ec_gen_get_params(void *genctx, VNR_PARAM *) { return genctx ? 1 : 0; }

// The group of the settings: a named curve by "group" (the explicit
// settings then ignored), else the explicit curve, all of whose parts but
// the cofactor and the seed are required.
EC_GROUP *group_from_settings(const gen_ctx *g) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    if (!bld) return nullptr;
    vnr::scope_exit free_bld([&] { VNR_PARAM_BLD_destroy(bld); });
    if (g->encoding && !VNR_PARAM_BLD_push_utf8_string(bld, "encoding", g->encoding, 0)) return nullptr;
    if (g->pt_format && !VNR_PARAM_BLD_push_utf8_string(bld, "point-format", g->pt_format, 0)) return nullptr;
    if (g->group_name) {
        if (!VNR_PARAM_BLD_push_utf8_string(bld, "group", g->group_name, 0)) return nullptr;
    } else {
        if (!g->field_type || !g->p || !g->a || !g->b || !g->order || !g->gen)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET, nullptr);
        if (!VNR_PARAM_BLD_push_utf8_string(bld, "field-type", g->field_type, 0) ||
            !VNR_PARAM_BLD_push_BN(bld, "p", g->p) || !VNR_PARAM_BLD_push_BN(bld, "a", g->a) ||
            !VNR_PARAM_BLD_push_BN(bld, "b", g->b) || !VNR_PARAM_BLD_push_BN(bld, "order", g->order) ||
            (g->cofactor && !VNR_PARAM_BLD_push_BN(bld, "cofactor", g->cofactor)) ||
            (g->seed && !VNR_PARAM_BLD_push_octet_string(bld, "seed", g->seed, g->seed_len)) ||
            !VNR_PARAM_BLD_push_octet_string(bld, "generator", g->gen, g->gen_len))
            return nullptr;
    }
    VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
    if (!params) return nullptr;
    EC_GROUP *group = EC_GROUP_new_from_params(params, g->libctx, nullptr);
    VNR_PARAM_release(params);
    return group;
}

// Gives the key the context's group, built from the settings at the first
// generation; a group from a template takes the encoding and form set.
int assign_group(gen_ctx *g, EC_KEY *ec) {
    if (!g->group) {
        // Nothing that names or describes a curve was given.
        if (!g->group_name && !g->field_type && !g->p && !g->gen)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET, 0);
        if (!(g->group = group_from_settings(g))) return 0;
    } else {
        // The keys made before share the group: a change goes to a copy.
        if (g->encoding) {
            const int flag = vnr_ec_encoding_name2id(g->encoding);
            if (flag < 0) return 0;
            if (EC_GROUP_get_asn1_flag(g->group) != flag) {
                if (!vnr_ec_group_make_own(&g->group)) return 0;
                EC_GROUP_set_asn1_flag(g->group, flag);
            }
        }
        if (g->pt_format) {
            const int form = vnr_ec_pt_format_name2id(g->pt_format);
            if (form < 0) return 0;
            const auto f = static_cast<point_conversion_form_t>(form);
            if (EC_GROUP_get_point_conversion_form(g->group) != f) {
                if (!vnr_ec_group_make_own(&g->group)) return 0;
                EC_GROUP_set_point_conversion_form(g->group, f);
            }
        }
    }
    // Every key of the context shares its group (a key changing its own
    // group first takes a copy).
    if (vnr_ec_key_set_shared_group(ec, g->group) <= 0) return 0;
    // A point format asked for is the key's own form too, so that its
    // public point is written so.
    if (g->pt_format) EC_KEY_set_conv_form(ec, EC_GROUP_get_point_conversion_form(g->group));
    return 1;
}

template <bool Sm2>
void *ec_gen(void *genctx, VNR_CALLBACK *, void *) {
    gen_ctx *g = as_gen(genctx);
    if (!vnr_prov_is_running(nullptr) || !g) return nullptr;
    vnr::handle<EC_KEY, EC_KEY_free> key(EC_KEY_new_ex(g->libctx, nullptr));
    if (!key || !assign_group(g, key.get())) return nullptr;
    EC_KEY *ec = key.get();
    // The SM2 key manager's keys are on the SM2 curve, whatever template
    // was given.
    if (Sm2 && !on_sm2_curve(EC_KEY_get0_group(ec))) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CURVE, nullptr);
    if (g->selection & kKeyPair) {
        const int ok = !Sm2 && g->dhkem_ikm && g->dhkem_ikm_len
                           ? vnr_ec_generate_key_dhkem(ec, g->dhkem_ikm, g->dhkem_ikm_len)
                           : EC_KEY_generate_key(ec);
        if (!ok) return nullptr;
    }
    if (!Sm2) {
        if (g->ecdh_mode != -1 && !vnr_ec_set_ecdh_cofactor_mode(ec, g->ecdh_mode)) return nullptr;
        if (g->group_check && !vnr_ec_set_check_group_type_from_name(ec, g->group_check)) return nullptr;
    }
    return key.release();
}

}  // namespace

// The entries both key managers share.
#define EC_KMGMT_SHARED_ENTRIES                                          \
    VNR_FN(KEYMGMT_GEN_SET_TEMPLATE, ec_gen_set_template),               \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, ec_gen_set_params),               \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, ec_gen_settable),            \
        VNR_FN(KEYMGMT_GEN_CLEANUP, ec_gen_cleanup),                     \
        VNR_FN(KEYMGMT_FREE, ec_free),                                   \
        VNR_FN(KEYMGMT_SET_PARAMS, ec_set_params),                       \
        VNR_FN(KEYMGMT_HAS, ec_has),                                     \
        VNR_FN(KEYMGMT_MATCH, ec_match),                                 \
        VNR_FN(KEYMGMT_IMPORT_TYPES, ec_import_types),                   \
        VNR_FN(KEYMGMT_EXPORT, ec_export),                               \
        VNR_FN(KEYMGMT_EXPORT_TYPES, ec_export_types),                   \
        VNR_FN(KEYMGMT_DUP, ec_dup)

const VNR_DISPATCH vnr_ec_keymgmt_functions[] = {
    EC_KMGMT_SHARED_ENTRIES,
    VNR_FN(KEYMGMT_NEW, ec_new),
    VNR_FN(KEYMGMT_GEN_INIT, ec_gen_init),
    VNR_FN(KEYMGMT_GEN_GET_PARAMS, ec_gen_get_params),
    VNR_FN(KEYMGMT_GEN_GETTABLE_PARAMS, ec_gen_gettable),
    VNR_FN(KEYMGMT_GEN, ec_gen<false>),
    VNR_FN(KEYMGMT_LOAD, ec_load<false>),
    VNR_FN(KEYMGMT_GET_PARAMS, ec_get_params<false>),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, ec_gettable),
    VNR_FN(KEYMGMT_SETTABLE_PARAMS, ec_settable),
    VNR_FN(KEYMGMT_VALIDATE, ec_validate<false>),
    VNR_FN(KEYMGMT_IMPORT, ec_import<false>),
    VNR_FN(KEYMGMT_QUERY_OPERATION_NAME, ec_query_operation_name),
    {0, nullptr},
};

const VNR_DISPATCH vnr_sm2_keymgmt_functions[] = {
    EC_KMGMT_SHARED_ENTRIES,
    VNR_FN(KEYMGMT_NEW, sm2_new),
    VNR_FN(KEYMGMT_GEN_INIT, sm2_gen_init),
    VNR_FN(KEYMGMT_GEN, ec_gen<true>),
    VNR_FN(KEYMGMT_LOAD, ec_load<true>),
    VNR_FN(KEYMGMT_GET_PARAMS, ec_get_params<true>),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, sm2_gettable),
    VNR_FN(KEYMGMT_SETTABLE_PARAMS, sm2_settable),
    VNR_FN(KEYMGMT_VALIDATE, ec_validate<true>),
    VNR_FN(KEYMGMT_IMPORT, ec_import<true>),
    VNR_FN(KEYMGMT_QUERY_OPERATION_NAME, sm2_query_operation_name),
    {0, nullptr},
};

// The built-in named curves: the table generated from curves.txt, groups
// built from it (once per library context, in its part EC_GROUPS, and
// handed out as copies), the curve and NIST names, the search for the
// built-in curve equal to a group and the group check.

#include "ec_local.h"

#include "dravik/crypto_str.h"
#include "dravik/objects.h"
#include "internal/context.h"
#include "internal/handle.h"

#include <cstring>

namespace {

struct ec_builtin_row {
    int nid;
    const char *name;
    const unsigned char *data;
    const char *comment;
};

#include "ec_curve_data.inc"

constexpr size_t kCurveCount = sizeof(kCurves) / sizeof(kCurves[0]);

constexpr int kP256Nid = 415;
constexpr int kP384Nid = 715;
constexpr int kP521Nid = 716;

struct nist_name {
    const char *nist;
    int nid;
};

// FIPS 186-4, appendix D.
constexpr nist_name kNist[] = {
    {"B-163", 723}, {"B-233", 727}, {"B-283", 730}, {"B-409", 732}, {"B-571", 734},
    {"K-163", 721}, {"K-233", 726}, {"K-283", 729}, {"K-409", 731}, {"K-571", 733},
    {"P-192", 409}, {"P-224", 713}, {"P-256", 415}, {"P-384", 715}, {"P-521", 716},
};

uint32_t be32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

struct curve_data {
    int field_type;
    size_t seed_len, param_len;
    uint32_t cofactor;
    const unsigned char *seed, *params;  // p, a, b, x, y, order
};

curve_data parse(const unsigned char *d) {
    curve_data c{};
    c.field_type = static_cast<int>(be32(d));
    c.seed_len = be32(d + 4);
    c.param_len = be32(d + 8);
    c.cofactor = be32(d + 12);
    c.seed = d + 16;
    c.params = d + 16 + c.seed_len;
    return c;
}

struct bn_guard {
    BIGNUM *v;
    ~bn_guard() { BN_free(v); }
};

// The seed the curve was derived from (SEC 1 3.1.1.1, ANSI X9.62 A.3.3),
// kept with the group.
bool set_seed(EC_GROUP *group, const unsigned char *seed, size_t len) {
    VNR_free(group->seed);
    group->seed = nullptr;
    group->seed_len = 0;
    if ((group->seed = static_cast<unsigned char *>(VNR_alloc(len))) == nullptr) return false;
    memcpy(group->seed, seed, len);
    group->seed_len = len;
    return true;
}

EC_GROUP *group_from_row(VNR_LIB_CTX *libctx, const ec_builtin_row &row) {
    const curve_data d = parse(row.data);
    vnr_ec::scratch sc(nullptr, libctx);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    BN_CTX *c = sc.get();
    const int L = static_cast<int>(d.param_len);
    bn_guard p{BN_bin2bn(d.params, L, nullptr)}, a{BN_bin2bn(d.params + L, L, nullptr)},
        b{BN_bin2bn(d.params + 2 * L, L, nullptr)};
    if (!p.v || !a.v || !b.v) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    // A characteristic-two row holds its reduction polynomial where a prime
    // row holds p.
    EC_GROUP *group = d.field_type == vnr_ec::kPrimeField ? EC_GROUP_new_curve_GFp(p.v, a.v, b.v, c)
                                                          : EC_GROUP_new_curve_GF2m(p.v, a.v, b.v, c);
    if (group == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    vnr::handle<EC_GROUP, EC_GROUP_free> owner(group);
    EC_GROUP_set_curve_name(group, row.nid);
    vnr::handle<EC_POINT, EC_POINT_free> g(EC_POINT_new(group));
    if (!g) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    bn_guard x{BN_bin2bn(d.params + 3 * L, L, nullptr)}, y{BN_bin2bn(d.params + 4 * L, L, nullptr)},
        order{BN_bin2bn(d.params + 5 * L, L, nullptr)}, cofactor{BN_new()};
    if (!x.v || !y.v || !order.v || !cofactor.v || !BN_set_word(cofactor.v, d.cofactor))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    if (!EC_POINT_set_affine_coordinates(group, g.get(), x.v, y.v, c) ||
        !EC_GROUP_set_generator(group, g.get(), order.v, cofactor.v))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    if (d.seed_len != 0 && !set_seed(group, d.seed, d.seed_len)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    // P-256, P-384 and P-521 pick their multiplication row now (the
    // generic path when the capability word has none).
    const vnr_ec_fast_fns &fast = vnr::impl_select(vnr_ec_fast_rows())->fns;
    group->fast_mul = row.nid == kP256Nid   ? fast.p256_mul
                      : row.nid == kP384Nid ? fast.p384_mul
                      : row.nid == kP521Nid ? fast.p521_mul
                                            : nullptr;
    const vnr_ec_ord_fns *ord = row.nid == kP256Nid   ? &fast.p256_ord
                                : row.nid == kP384Nid ? &fast.p384_ord
                                : row.nid == kP521Nid ? &fast.p521_ord
                                                      : nullptr;
    group->fast_ord = ord != nullptr && ord->inverse != nullptr ? ord : nullptr;
    // A curve without an object identifier (the Oakley curves) can only be
    // written with explicit parameters.
    if (group->asn1_flag == VNR_EC_NAMED_CURVE) {
        vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> obj(OBJ_nid2obj(row.nid));
        if (!obj) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_OBJ_LIB, nullptr);
        if (OBJ_der_length(obj.get()) == 0) group->asn1_flag = VNR_EC_EXPLICIT_CURVE;
    }
    return owner.release();
}

}  // namespace

// The built-in groups of a library context, one slot per row of the curve
// table, each built on its first request and never changed afterwards.
// A slot is published once with an atomic exchange (a request that loses
// the race frees its own group), so reading takes no lock.
struct vnr_ec_group_cache {
    VNR_LIB_CTX *libctx;
    EC_GROUP *groups[kCurveCount];
};

void *vnr_ec_group_cache_new(VNR_LIB_CTX *libctx) {
    auto *cache = static_cast<vnr_ec_group_cache *>(VNR_zalloc(sizeof(vnr_ec_group_cache)));
    if (cache != nullptr) cache->libctx = libctx;
    return cache;
}

void vnr_ec_group_cache_free(void *p) {
    auto *cache = static_cast<vnr_ec_group_cache *>(p);
    if (cache == nullptr) return;
    // A group a key still shares lives on until its last holder frees it.
    for (EC_GROUP *g : cache->groups) EC_GROUP_free(g);
    VNR_free(cache);
}

namespace {

// The context's group of the row at index i, built when it is asked for the
// first time; null (reasons queued) when it cannot be built.
const EC_GROUP *cached_group(VNR_LIB_CTX *libctx, size_t i) {
    auto *cache = static_cast<vnr_ec_group_cache *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_EC_GROUPS));
    if (cache == nullptr) return nullptr;
    EC_GROUP **slot = &cache->groups[i];
    if (const EC_GROUP *g = __atomic_load_n(slot, __ATOMIC_ACQUIRE)) return g;
    EC_GROUP *made = group_from_row(cache->libctx, kCurves[i]);
    if (made == nullptr) return nullptr;
    EC_GROUP *expected = nullptr;
    if (__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return made;
    EC_GROUP_free(made);
    return expected;
}

// The built-in group of a NID: a reference to the context's own group when
// share is set (bound to the context libctx resolves to), else a copy of it
// bound to libctx itself; null with "unknown group" when there is none.
EC_GROUP *builtin_group(VNR_LIB_CTX *libctx, int nid, bool share) {
    for (size_t i = 0; i < kCurveCount; i++) {
        if (nid <= 0 || kCurves[i].nid != nid) continue;
        const EC_GROUP *g = cached_group(libctx, i);
        if (g == nullptr) break;
        if (share) return vnr_ec_group_share(g);
        EC_GROUP *copy = EC_GROUP_dup(g);
        if (copy == nullptr) break;
        copy->libctx = libctx;
        return copy;
    }
    const char *sn = nid > 0 ? OBJ_nid2shortname(nid) : nullptr;
    VNR_RAISE_DATA(ERR_LIB_EC, EC_R_UNKNOWN_GROUP, "name=%s", sn ? sn : "");
    return nullptr;
}

}  // namespace

extern "C" EC_GROUP *EC_GROUP_new_by_curve_name_ex(VNR_LIB_CTX *libctx, const char *, int nid) {
    return builtin_group(libctx, nid, false);
}

EC_GROUP *vnr_ec_group_new_shared_by_curve_name(VNR_LIB_CTX *libctx, int nid) {
    return builtin_group(libctx, nid, true);
}

extern "C" EC_GROUP *EC_GROUP_new_by_curve_name(int nid) { return EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, nid); }

extern "C" size_t EC_get_builtin_curves(EC_builtin_curve *r, size_t nitems) {
    if (r != nullptr)
        for (size_t i = 0; i < nitems && i < kCurveCount; i++) r[i] = {kCurves[i].nid, kCurves[i].comment};
    return kCurveCount;
}

extern "C" const char *EC_curve_nid2nist(int nid) {
    for (const nist_name &n : kNist)
        if (n.nid == nid) return n.nist;
    return nullptr;
}

extern "C" int EC_curve_nist2nid(const char *name) {
    if (name == nullptr) return 0;
    for (const nist_name &n : kNist)
        if (strcmp(n.nist, name) == 0) return n.nid;
    return 0;
}

// The NID of a curve name: a NIST name exactly, else a curve name in any
// ASCII case; 0 for neither.
int vnr_ec_curve_name2nid(const char *name) {
    if (name == nullptr) return 0;
    if (int nid = EC_curve_nist2nid(name)) return nid;
    for (const ec_builtin_row &row : kCurves)
        if (VELNOR_compare_nocase(row.name, name) == 0) return row.nid;
    return 0;
}

const char *VNR_EC_curve_nid2name(int nid) {
    if (nid <= 0) return nullptr;
    for (const ec_builtin_row &row : kCurves)
        if (row.nid == nid) return row.name;
    return nullptr;
}

// The NID of the first built-in curve equal to the group: 0 for none, -1
// when the group's parameters cannot be read.
int vnr_ec_curve_nid_from_params(const EC_GROUP *group, BN_CTX *ctx) {
    const int nid = group->curve_name;
    const size_t L = static_cast<size_t>(
        (BN_num_bits(group->order) > BN_num_bits(group->field) ? BN_num_bits(group->order)
                                                               : BN_num_bits(group->field)) +
        7) / 8;
    vnr_ec::scratch sc(ctx, group->libctx);
    if (!sc) return -1;
    vnr_ec::frame fr(sc.get());
    BIGNUM *v[6];
    for (BIGNUM *&x : v)
        if ((x = BN_CTX_get(sc.get())) == nullptr) return -1;
    if (group->generator == nullptr || !EC_GROUP_get_curve(group, v[0], v[1], v[2], sc.get()) ||
        !EC_POINT_get_affine_coordinates(group, group->generator, v[3], v[4], sc.get()) ||
        EC_GROUP_get_order(group, v[5], sc.get()) != 1)
        return -1;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(6 * L));
    if (buf == nullptr) return -1;
    int found = 0;
    bool ok = true;
    for (int i = 0; ok && i < 6; i++)
        ok = BN_bn2binpad(v[i], buf + i * L, static_cast<int>(L)) == static_cast<int>(L);
    for (const ec_builtin_row &row : kCurves) {
        if (!ok) break;
        const curve_data d = parse(row.data);
        if (d.field_type != group->meth->field_type || d.param_len != L) continue;
        if (nid > 0 && nid != row.nid) continue;
        if (!BN_is_zero(group->cofactor) && !BN_is_word(group->cofactor, d.cofactor)) continue;
        if (d.seed_len != 0 && group->seed != nullptr &&
            (d.seed_len != group->seed_len || memcmp(d.seed, group->seed, d.seed_len) != 0))
            continue;
        if (memcmp(buf, d.params, 6 * L) == 0) {
            found = row.nid;
            break;
        }
    }
    VNR_free(buf);
    return ok ? found : -1;
}

// The NID of the built-in curve equal to the group (0 for none, -1 when
// the search failed); with nist_only, a curve without a NIST name counts
// as none.
int EC_GROUP_check_named_curve(const EC_GROUP *group, int nist_only, BN_CTX *ctx) {
    if (group == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    const int nid = vnr_ec_curve_nid_from_params(group, sc.get());
    if (nid > 0 && nist_only && EC_curve_nid2nist(nid) == nullptr) return 0;
    return nid;
}

extern "C" int EC_GROUP_check(const EC_GROUP *group, BN_CTX *ctx) {
    if (group == nullptr || group->meth == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (group->meth->flags & EC_METHOD_CUSTOM_CURVE) return 1;
    vnr_ec::scratch sc(ctx, nullptr);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    if (!EC_GROUP_check_discriminant(group, sc.get())) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_DISCRIMINANT_IS_ZERO, 0);
    if (group->generator == nullptr) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR, 0);
    if (EC_POINT_is_on_curve(group, group->generator, sc.get()) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE, 0);
    const BIGNUM *order = group->order;
    if (order == nullptr) return 0;
    if (BN_is_zero(order)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_UNDEFINED_ORDER, 0);
    EC_POINT *point = EC_POINT_new(group);
    if (point == nullptr) return 0;
    int ok = EC_POINT_mul(group, point, order, nullptr, nullptr, sc.get());
    if (ok && !EC_POINT_is_at_infinity(group, point)) {
        VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
        ok = 0;
    }
    EC_POINT_free(point);
    return ok;
}

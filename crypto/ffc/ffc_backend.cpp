// The domain-parameter record to and from typed parameter arrays (the form
// key managers exchange keys in) and its text form.
//
// Variable time: p, q, g and the generation record are public.

#include "dravik/bio_transport.h"
#include "dravik/asn1.h"
#include "dravik/params.h"
#include "internal/ffc.h"
#include "internal/handle.h"
#include "internal/param_build_set.h"
#include "internal/param_desc.h"

namespace {

// A finite-field domain's parameters, as import reads them and export and
// the getters write them.
enum class ffc_p {
    group, p, q, g, gindex, pcounter, j, hindex, seed, validate_pq, validate_g, validate_legacy, digest, properties, n_
};
constexpr vnr::param_desc<ffc_p> kFfcParams[] = {
    vnr::pd(ffc_p::group, "group", VNR_PARAM_UTF8_STRING),
    vnr::pd(ffc_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(ffc_p::q, "q", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(ffc_p::g, "g", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(ffc_p::gindex, "gindex", VNR_PARAM_INTEGER),
    vnr::pd(ffc_p::pcounter, "pcounter", VNR_PARAM_INTEGER),
    vnr::pd(ffc_p::j, "j", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(ffc_p::hindex, "hindex", VNR_PARAM_INTEGER),
    vnr::pd(ffc_p::seed, "seed", VNR_PARAM_OCTET_STRING),
    vnr::pd(ffc_p::validate_pq, "validate-pq", VNR_PARAM_INTEGER),
    vnr::pd(ffc_p::validate_g, "validate-g", VNR_PARAM_INTEGER),
    vnr::pd(ffc_p::validate_legacy, "validate-legacy", VNR_PARAM_INTEGER),
    vnr::pd(ffc_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(ffc_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kFfcParams));

// The key's values.
enum class key_p { pub, priv, n_ };
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::pub, "pub", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kKeyParams));

// Both directions take names from the same table, so a key that export writes is one that import
// finds again.
constexpr const char *name_of(ffc_p t) { return vnr::name_of(kFfcParams, t); }

using Bn = vnr::handle<BIGNUM, BN_free>;

constexpr int kMaxIndent = 128;

// One big number of the array into *out (left empty when the key is absent).
bool read_bn(const VNR_PARAM *p, Bn &out) {
    // A missing key counts as success and leaves the handle empty; release() then gives null,
    // which vnr_ffc_params_set0_pqg reads as "keep the number already there".
    if (!p) return true;
    BIGNUM *v = nullptr;
    if (!VNR_PARAM_get_BN(p, &v)) return false;
    out.reset(v);
    return true;
}

// Expects a non-null p, so callers test for the key first. The string is borrowed from the array
// and lives no longer than the array does.
bool read_utf8(const VNR_PARAM *p, const char **s) {
    return p->data_type == VNR_PARAM_UTF8_STRING && VNR_PARAM_get_utf8_string_ptr(p, s) && *s != nullptr;
}

}  // namespace

int vnr_ffc_params_todata(const FFC_PARAMS *ffc, VNR_PARAM_BLD *bld, VNR_PARAM params[]) {
    if (!ffc) return 0;
    // One walk over the caller's array; each value is written under the
    // table's name into the builder or into the record picked for it (see
    // vnr::build_target).
    const auto f = vnr::pick(params, kFfcParams);
    // Evaluated per value, since the destination depends on whether the caller passed a builder or
    // an array with a record for that key.
    auto at = [&](ffc_p t) { return vnr::build_target(bld, f[t]); };
    auto put_int = [&](ffc_p t, int v) { return vnr_param_build_set_int(bld, at(t), name_of(t), v); };
    auto put_utf8 = [&](ffc_p t, const char *v) { return vnr_param_build_set_utf8_string(bld, at(t), name_of(t), v); };
    const struct {
        ffc_p tag;
        const BIGNUM *v;
    } numbers[] = {{ffc_p::p, ffc->p}, {ffc_p::q, ffc->q}, {ffc_p::g, ffc->g}, {ffc_p::j, ffc->j}};
    // Numbers the record lacks are skipped, so a domain without q or j still exports.
    for (const auto &n : numbers)
        if (n.v && !vnr_param_build_set_bn(bld, at(n.tag), name_of(n.tag), n.v)) return 0;
    // These go out even when unset: after vnr_ffc_params_init, gindex and pcounter are exported as
    // -1, and import restores that same marker.
    if (!put_int(ffc_p::gindex, ffc->gindex) || !put_int(ffc_p::pcounter, ffc->pcounter) ||
        !put_int(ffc_p::hindex, ffc->h))
        return 0;
    if (ffc->seed &&
        !vnr_param_build_set_octet_string(bld, at(ffc_p::seed), name_of(ffc_p::seed), ffc->seed, ffc->seedlen))
        return 0;
    // An id with no row in the group table fails the whole export instead of dropping the name. As
    // an example, 1126 is written as "ffdhe2048".
    if (ffc->nid != 0) {
        const char *name = vnr_ffc_named_group_get_name(vnr_ffc_uid_to_dh_named_group(ffc->nid));
        if (!name || !put_utf8(ffc_p::group, name)) return 0;
    }
    // Each flag bit is reduced to 0 or 1, because the masked value would otherwise expose the
    // bit's position in the record.
    if (!put_int(ffc_p::validate_pq, (ffc->flags & FFC_PARAM_FLAG_VALIDATE_PQ) ? 1 : 0) ||
        !put_int(ffc_p::validate_g, (ffc->flags & FFC_PARAM_FLAG_VALIDATE_G) ? 1 : 0) ||
        !put_int(ffc_p::validate_legacy, (ffc->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) ? 1 : 0))
        return 0;
    if (ffc->mdname && !put_utf8(ffc_p::digest, ffc->mdname)) return 0;
    if (ffc->mdprops && !put_utf8(ffc_p::properties, ffc->mdprops)) return 0;
    return 1;
}

int vnr_ffc_params_fromdata(FFC_PARAMS *ffc, const VNR_PARAM params[]) {
    if (!ffc) return 0;
    const auto f = vnr::pick(params, kFfcParams);
    // The group must be applied before the explicit numbers: p, q or g given in the same array are
    // stored at the end and so take the place of the group's.
    if (const VNR_PARAM *pg = f[ffc_p::group]) {
        const char *name = nullptr;
        if (!read_utf8(pg, &name)) return 0;
        const DH_NAMED_GROUP *group = vnr_ffc_name_to_dh_named_group(name);
        if (!group || !vnr_ffc_named_group_set(ffc, group)) return 0;
    }
    // The handles own the numbers until everything else has been read, so a later failure frees
    // them. Integers, seed and flags go straight into the record, which means a 0 return can leave
    // some of those already changed.
    Bn p, q, g, j;
    if (!read_bn(f[ffc_p::p], p) || !read_bn(f[ffc_p::q], q) || !read_bn(f[ffc_p::g], g)) return 0;
    if (f[ffc_p::gindex] && !VNR_PARAM_get_int(f[ffc_p::gindex], &ffc->gindex)) return 0;
    if (f[ffc_p::pcounter] && !VNR_PARAM_get_int(f[ffc_p::pcounter], &ffc->pcounter)) return 0;
    if (!read_bn(f[ffc_p::j], j)) return 0;
    if (f[ffc_p::hindex] && !VNR_PARAM_get_int(f[ffc_p::hindex], &ffc->h)) return 0;
    // The bytes are borrowed here and copied by vnr_ffc_params_set_seed; an empty octet string
    // clears the record's seed.
    if (const VNR_PARAM *ps = f[ffc_p::seed]) {
        const void *seed = nullptr;
        size_t seedlen = 0;
        if (ps->data_type != VNR_PARAM_OCTET_STRING || !VNR_PARAM_get_octet_string_ptr(ps, &seed, &seedlen) ||
            !vnr_ffc_params_set_seed(ffc, static_cast<const unsigned char *>(seed), seedlen))
            return 0;
    }
    const struct {
        ffc_p tag;
        unsigned int bit;
    } flags[] = {{ffc_p::validate_pq, FFC_PARAM_FLAG_VALIDATE_PQ},
                 {ffc_p::validate_g, FFC_PARAM_FLAG_VALIDATE_G},
                 {ffc_p::validate_legacy, FFC_PARAM_FLAG_VALIDATE_LEGACY}};
    for (const auto &fl : flags) {
        // An absent key leaves its bit as it was, which for a freshly initialised record is the
        // default set by vnr_ffc_params_init.
        if (!f[fl.tag]) continue;
        int v = 0;
        if (!VNR_PARAM_get_int(f[fl.tag], &v)) return 0;
        vnr_ffc_params_enable_flags(ffc, fl.bit, v != 0);
    }
    // The property string is read only along with a digest name, as vnr_ffc_set_digest replaces
    // the two as a pair; without "properties" the old one is cleared.
    if (const VNR_PARAM *pd = f[ffc_p::digest]) {
        const char *name = nullptr, *props = nullptr;
        if (!read_utf8(pd, &name)) return 0;
        if (f[ffc_p::properties] && !read_utf8(f[ffc_p::properties], &props)) return 0;
        // The record keeps copies: the array is often a temporary one.
        if (!vnr_ffc_set_digest(ffc, name, props)) return 0;
    }
    // Ownership passes to the record. Null p, q or g keep the present value, whereas a null j
    // clears the old cofactor.
    vnr_ffc_params_set0_pqg(ffc, p.release(), q.release(), g.release());
    vnr_ffc_params_set0_j(ffc, j.release());
    return 1;
}

// The caller owns both results. They are set to null first and filled only at the end, so a
// failure hands out nothing to free.
int vnr_ffc_key_fromdata(const VNR_PARAM params[], int include_private, BIGNUM **pub, BIGNUM **priv) {
    *pub = *priv = nullptr;
    const auto f = vnr::pick(params, kKeyParams);
    Bn y;
    vnr::handle<BIGNUM, BN_clear_free> x;
    // With include_private at 0 a private value in the array is ignored without an error, and
    // *priv stays null.
    if (include_private && f[key_p::priv]) {
        // The number comes from the secure heap, and x takes it over before the read so that a
        // failed read still wipes it through BN_clear_free.
        BIGNUM *v = BN_secure_new();
        x.reset(v);
        if (!v || !VNR_PARAM_get_BN(f[key_p::priv], &v)) return 0;
        // Makes later big-number operations on this value choose their constant-time paths.
        BN_set_flags(v, BN_FLG_CONSTTIME);
    }
    if (!read_bn(f[key_p::pub], y)) return 0;
    *pub = y.release();
    *priv = x.release();
    // Success does not mean a key was found: with neither key in the array both outputs are null.
    return 1;
}

int vnr_ffc_params_print(BIO *bp, const FFC_PARAMS *ffc, int indent) {
    if (!ASN1_print_bignum(bp, "prime P:", ffc->p, nullptr, indent) ||
        !ASN1_print_bignum(bp, "generator G:", ffc->g, nullptr, indent) ||
        !ASN1_print_bignum(bp, "subgroup order Q:", ffc->q, nullptr, indent) ||
        !ASN1_print_bignum(bp, "subgroup factor:", ffc->j, nullptr, indent))
        return 0;
    if (ffc->seed) {
        if (!BIO_write_indent(bp, indent, kMaxIndent) || BIO_puts(bp, "seed:") <= 0) return 0;
        // A row holds 15 bytes and begins with its own line break, so "seed:" stands alone on its
        // line. A 20-byte seed breaks at i = 0 and i = 15, giving rows of 15 and 5 bytes.
        for (size_t i = 0; i < ffc->seedlen; i++) {
            if (i % 15 == 0 && (BIO_puts(bp, "\n") <= 0 || !BIO_write_indent(bp, indent + 4, kMaxIndent)))
                return 0;
            if (BIO_printf(bp, "%02x%s", ffc->seed[i], i + 1 == ffc->seedlen ? "" : ":") <= 0) return 0;
        }
        if (BIO_puts(bp, "\n") <= 0) return 0;
    }
    // -1 is the unset marker; 0 is a real counter, meaning the first candidate was prime, and is
    // printed.
    if (ffc->pcounter != -1) {
        if (!BIO_write_indent(bp, indent, kMaxIndent) || BIO_printf(bp, "counter: %d\n", ffc->pcounter) <= 0)
            return 0;
    }
    return 1;
}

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
#include "internal/param_names.h"

namespace {

using Bn = vnr::handle<BIGNUM, BN_free>;

constexpr int kMaxIndent = 128;

// One big number of the array into *out (left empty when the key is absent).
bool read_bn(const VNR_PARAM *p, Bn &out) {
    if (!p) return true;
    BIGNUM *v = nullptr;
    if (!VNR_PARAM_get_BN(p, &v)) return false;
    out.reset(v);
    return true;
}

bool read_utf8(const VNR_PARAM *p, const char **s) {
    return p->data_type == VNR_PARAM_UTF8_STRING && VNR_PARAM_get_utf8_string_ptr(p, s) && *s != nullptr;
}

}  // namespace

int vnr_ffc_params_todata(const FFC_PARAMS *ffc, VNR_PARAM_BLD *bld, VNR_PARAM params[]) {
    if (!ffc) return 0;
    const struct {
        const char *key;
        const BIGNUM *v;
    } numbers[] = {{"p", ffc->p}, {"q", ffc->q}, {"g", ffc->g}, {"j", ffc->j}};
    for (const auto &n : numbers)
        if (n.v && !vnr_param_build_set_bn(bld, params, n.key, n.v)) return 0;
    if (!vnr_param_build_set_int(bld, params, "gindex", ffc->gindex) ||
        !vnr_param_build_set_int(bld, params, "pcounter", ffc->pcounter) ||
        !vnr_param_build_set_int(bld, params, "hindex", ffc->h))
        return 0;
    if (ffc->seed && !vnr_param_build_set_octet_string(bld, params, "seed", ffc->seed, ffc->seedlen)) return 0;
    if (ffc->nid != 0) {
        const char *name = vnr_ffc_named_group_get_name(vnr_ffc_uid_to_dh_named_group(ffc->nid));
        if (!name || !vnr_param_build_set_utf8_string(bld, params, "group", name)) return 0;
    }
    if (!vnr_param_build_set_int(bld, params, "validate-pq", (ffc->flags & FFC_PARAM_FLAG_VALIDATE_PQ) ? 1 : 0) ||
        !vnr_param_build_set_int(bld, params, "validate-g", (ffc->flags & FFC_PARAM_FLAG_VALIDATE_G) ? 1 : 0) ||
        !vnr_param_build_set_int(bld, params, "validate-legacy",
                                 (ffc->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) ? 1 : 0))
        return 0;
    if (ffc->mdname && !vnr_param_build_set_utf8_string(bld, params, "digest", ffc->mdname)) return 0;
    if (ffc->mdprops && !vnr_param_build_set_utf8_string(bld, params, "properties", ffc->mdprops)) return 0;
    return 1;
}

int vnr_ffc_params_fromdata(FFC_PARAMS *ffc, const VNR_PARAM params[]) {
    if (!ffc) return 0;
    constexpr int kIds[] = {vnr::param_id("group"),       vnr::param_id("p"),
                            vnr::param_id("q"),           vnr::param_id("g"),
                            vnr::param_id("gindex"),      vnr::param_id("pcounter"),
                            vnr::param_id("j"),           vnr::param_id("hindex"),
                            vnr::param_id("seed"),        vnr::param_id("validate-pq"),
                            vnr::param_id("validate-g"),  vnr::param_id("validate-legacy"),
                            vnr::param_id("digest"),      vnr::param_id("properties")};
    const VNR_PARAM *f[14];
    vnr::param_pick(params, kIds, f);
    if (const VNR_PARAM *pg = f[0]) {
        const char *name = nullptr;
        if (!read_utf8(pg, &name)) return 0;
        const DH_NAMED_GROUP *group = vnr_ffc_name_to_dh_named_group(name);
        if (!group || !vnr_ffc_named_group_set(ffc, group)) return 0;
    }
    Bn p, q, g, j;
    if (!read_bn(f[1], p) || !read_bn(f[2], q) || !read_bn(f[3], g)) return 0;
    if (f[4] && !VNR_PARAM_get_int(f[4], &ffc->gindex)) return 0;
    if (f[5] && !VNR_PARAM_get_int(f[5], &ffc->pcounter)) return 0;
    if (!read_bn(f[6], j)) return 0;
    if (f[7] && !VNR_PARAM_get_int(f[7], &ffc->h)) return 0;
    if (const VNR_PARAM *ps = f[8]) {
        const void *seed = nullptr;
        size_t seedlen = 0;
        if (ps->data_type != VNR_PARAM_OCTET_STRING || !VNR_PARAM_get_octet_string_ptr(ps, &seed, &seedlen) ||
            !vnr_ffc_params_set_seed(ffc, static_cast<const unsigned char *>(seed), seedlen))
            return 0;
    }
    const unsigned int bits[] = {FFC_PARAM_FLAG_VALIDATE_PQ, FFC_PARAM_FLAG_VALIDATE_G, FFC_PARAM_FLAG_VALIDATE_LEGACY};
    for (int i = 0; i < 3; i++) {
        if (!f[9 + i]) continue;
        int v = 0;
        if (!VNR_PARAM_get_int(f[9 + i], &v)) return 0;
        vnr_ffc_params_enable_flags(ffc, bits[i], v != 0);
    }
    if (const VNR_PARAM *pd = f[12]) {
        const char *name = nullptr, *props = nullptr;
        if (!read_utf8(pd, &name)) return 0;
        if (f[13] && !read_utf8(f[13], &props)) return 0;
        // The record keeps copies: the array is often a temporary one.
        if (!vnr_ffc_set_digest(ffc, name, props)) return 0;
    }
    vnr_ffc_params_set0_pqg(ffc, p.release(), q.release(), g.release());
    vnr_ffc_params_set0_j(ffc, j.release());
    return 1;
}

int vnr_ffc_key_fromdata(const VNR_PARAM params[], int include_private, BIGNUM **pub, BIGNUM **priv) {
    *pub = *priv = nullptr;
    constexpr int kIds[] = {vnr::param_id("pub"), vnr::param_id("priv")};
    const VNR_PARAM *f[2];
    vnr::param_pick(params, kIds, f);
    Bn y;
    vnr::handle<BIGNUM, BN_clear_free> x;
    if (include_private && f[1]) {
        BIGNUM *v = BN_secure_new();
        x.reset(v);
        if (!v || !VNR_PARAM_get_BN(f[1], &v)) return 0;
        BN_set_flags(v, BN_FLG_CONSTTIME);
    }
    if (!read_bn(f[0], y)) return 0;
    *pub = y.release();
    *priv = x.release();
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
        for (size_t i = 0; i < ffc->seedlen; i++) {
            if (i % 15 == 0 && (BIO_puts(bp, "\n") <= 0 || !BIO_write_indent(bp, indent + 4, kMaxIndent)))
                return 0;
            if (BIO_printf(bp, "%02x%s", ffc->seed[i], i + 1 == ffc->seedlen ? "" : ":") <= 0) return 0;
        }
        if (BIO_puts(bp, "\n") <= 0) return 0;
    }
    if (ffc->pcounter != -1) {
        if (!BIO_write_indent(bp, indent, kMaxIndent) || BIO_printf(bp, "counter: %d\n", ffc->pcounter) <= 0)
            return 0;
    }
    return 1;
}

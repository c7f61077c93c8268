// The DSA key manager over the DSA record: import and export of the domain
// parameters and key values, the checks of FIPS 186-4 appendix A and
// SP 800-89, and generation of parameters (FIPS 186-4 appendix A.1.1.2 and
// A.2.3, or FIPS 186-2 for primes below 2048 bits) and keys.

#include "ffc_kmgmt.h"

#include "dravik/crypto_str.h"
#include "dravik/dsa.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/handle.h"
#include "internal/param_build_set.h"
#include "tables/keymgmt.h"


namespace {

using namespace vnr_ffc_kmgmt;

using Dsa = vnr::handle<DSA, DSA_free>;
using Gencb = vnr::handle<BN_GENCB, BN_GENCB_free>;

// Generation types: FIPS 186-4, FIPS 186-2, or chosen by pbits at gen.
constexpr int kTypeFips186_4 = 0;
constexpr int kTypeFips186_2 = 1;
constexpr int kTypeDefault = 2;

constexpr VNR_PARAM kDomainTypes[] = {
    {"p", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"q", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"g", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"j", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"gindex", VNR_PARAM_INTEGER, nullptr, 4, 0},     {"pcounter", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"hindex", VNR_PARAM_INTEGER, nullptr, 4, 0},     {"seed", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VNR_PARAM kKeyTypes[] = {
    {"pub", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"priv", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VNR_PARAM kAllTypes[] = {
    kDomainTypes[0], kDomainTypes[1], kDomainTypes[2], kDomainTypes[3], kDomainTypes[4],
    kDomainTypes[5], kDomainTypes[6], kDomainTypes[7], kKeyTypes[0],    kKeyTypes[1],
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VNR_PARAM kGettable[] = {
    {"bits", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"security-bits", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"max-size", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"default-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    kDomainTypes[0], kDomainTypes[1], kDomainTypes[2], kDomainTypes[3], kDomainTypes[4],
    kDomainTypes[5], kDomainTypes[6], kDomainTypes[7], kKeyTypes[0], kKeyTypes[1],
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VNR_PARAM kGenSettable[] = {
    {"type", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pbits", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"qbits", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"gindex", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"seed", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"pcounter", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"hindex", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VNR_PARAM kGenGettable[] = {{nullptr, 0, nullptr, 0, 0}};

constexpr type_lists kTypeLists = {kDomainTypes, kKeyTypes, kAllTypes};

parts parts_of(const DSA *dsa) { return {&dsa->params, dsa->pub_key, dsa->priv_key}; }

struct dsa_gen_ctx {
    gen_settings s;
    int gen_type;
};

void *dsa_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return vnr_dsa_new(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)));
}

void dsa_free(void *keydata) { DSA_free(static_cast<DSA *>(keydata)); }

int dsa_has(const void *keydata, int selection) {
    if (!vnr_prov_is_running(nullptr) || !keydata) return 0;
    return has(parts_of(static_cast<const DSA *>(keydata)), selection);
}

int dsa_match(const void *keydata1, const void *keydata2, int selection) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    return match(parts_of(static_cast<const DSA *>(keydata1)), parts_of(static_cast<const DSA *>(keydata2)),
                 selection);
}

int dsa_import(void *keydata, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(nullptr) || !keydata || (selection & kPossible) == 0) return 0;
    DSA *dsa = static_cast<DSA *>(keydata);
    if (!vnr_dsa_ffc_params_fromdata(dsa, params)) return 0;
    return (selection & kKeyPair) == 0 || vnr_dsa_key_fromdata(dsa, params, (selection & kPrivate) != 0);
}

// "priv" (only with the private bit), then "pub", each when present.
int dsa_key_todata(const DSA *dsa, VNR_PARAM_BLD *bld, VNR_PARAM params[], int include_private) {
    if (include_private && dsa->priv_key && !vnr_param_build_set_bn(bld, params, "priv", dsa->priv_key)) return 0;
    return !dsa->pub_key || vnr_param_build_set_bn(bld, params, "pub", dsa->pub_key);
}

int dsa_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    if (!vnr_prov_is_running(nullptr) || !keydata || (selection & kPossible) == 0) return 0;
    const DSA *dsa = static_cast<const DSA *>(keydata);
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) -> int {
            if ((selection & kAllParameters) && !vnr_ffc_params_todata(&dsa->params, bld, nullptr)) return 0;
            return (selection & kKeyPair) == 0 || dsa_key_todata(dsa, bld, nullptr, (selection & kPrivate) != 0);
        },
        cb, cbarg);
}

const VNR_PARAM *dsa_io_types(int selection) { return types_for(kTypeLists, selection); }

int dsa_get_params(void *keydata, VNR_PARAM params[]) {
    DSA *dsa = static_cast<DSA *>(keydata);
    VNR_PARAM *p;
    if ((p = VNR_PARAM_find(params, "bits")) && !VNR_PARAM_set_int(p, DSA_bits(dsa))) return 0;
    if ((p = VNR_PARAM_find(params, "security-bits")) && !VNR_PARAM_set_int(p, DSA_security_bits(dsa))) return 0;
    if ((p = VNR_PARAM_find(params, "max-size")) && !VNR_PARAM_set_int(p, DSA_size(dsa))) return 0;
    if ((p = VNR_PARAM_find(params, "default-digest")) && !VNR_PARAM_set_utf8_string(p, "SHA256")) return 0;
    return vnr_ffc_params_todata(&dsa->params, nullptr, params) && dsa_key_todata(dsa, nullptr, params, 1);
}

const VNR_PARAM *dsa_gettable_params(void *) { return kGettable; }

int dsa_validate(const void *keydata, int selection, int checktype) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    const DSA *dsa = static_cast<const DSA *>(keydata);
    if ((selection & kPossible) == 0) return 1;
    int ok = 1, res = 0;
    if (selection & kDomain) ok = vnr_dsa_check_params(dsa, checktype, &res);
    if (selection & kPublic) ok = ok && dsa->pub_key && vnr_dsa_check_pub_key(dsa, dsa->pub_key, &res);
    if (selection & kPrivate) ok = ok && dsa->priv_key && vnr_dsa_check_priv_key(dsa, dsa->priv_key, &res);
    if ((selection & kKeyPair) == kKeyPair) ok = ok && vnr_dsa_check_pairwise(dsa);
    return ok;
}

void *dsa_dup(const void *keydata, int selection) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    return vnr_dsa_dup(static_cast<const DSA *>(keydata), selection);
}

// ---- generation ----------------------------------------------------------------------

void dsa_gen_cleanup(void *genctx) {
    auto *g = static_cast<dsa_gen_ctx *>(genctx);
    if (!g) return;
    gen_settings_cleanup(g->s);
    VNR_free(g);
}

int dsa_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *g = static_cast<dsa_gen_ctx *>(genctx);
    if (!g) return 0;
    if (!params || !params->key) return 1;
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "type")) {
        static constexpr struct {
            const char *name;
            int id;
        } kTypes[] = {{"default", kTypeDefault}, {"fips186_4", kTypeFips186_4}, {"fips186_2", kTypeFips186_2}};
        int id = -1;
        if (p->data_type == VNR_PARAM_UTF8_STRING && p->data)
            for (const auto &t : kTypes)
                if (VELNOR_compare_nocase(static_cast<const char *>(p->data), t.name) == 0) id = t.id;
        if (id == -1) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        g->gen_type = id;
    }
    return set_fips_params(g->s, params, true);
}

void *dsa_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx) || (selection & kPossible) == 0) return nullptr;
    auto *g = static_cast<dsa_gen_ctx *>(VNR_zalloc(sizeof(dsa_gen_ctx)));
    if (!g) return nullptr;
    gen_settings_init(g->s, vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), selection);
    g->gen_type = kTypeDefault;
    if (!dsa_gen_set_params(g, params)) {
        dsa_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

// The template's domain is borrowed: the template outlives the context.
int dsa_gen_set_template(void *genctx, void *templ) {
    auto *g = static_cast<dsa_gen_ctx *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !g || !templ) return 0;
    g->s.templ = vnr_dsa_get0_params(static_cast<DSA *>(templ));
    return 1;
}

const VNR_PARAM *dsa_gen_settable_params(void *, void *) { return kGenSettable; }

int dsa_gen_get_params(void *genctx, VNR_PARAM *) { return genctx != nullptr; }

const VNR_PARAM *dsa_gen_gettable_params(void *, void *) { return kGenGettable; }

void *dsa_gen(void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    auto *g = static_cast<dsa_gen_ctx *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !g) return nullptr;
    Dsa dsa(vnr_dsa_new(g->s.libctx));
    if (!dsa) return nullptr;
    if (g->gen_type == kTypeDefault) g->gen_type = g->s.pbits >= 2048 ? kTypeFips186_4 : kTypeFips186_2;
    Gencb gcb(progress_new(g->s, cb, cbarg));
    FFC_PARAMS *params = vnr_dsa_get0_params(dsa.get());
    if (!apply_settings(g->s, params)) return nullptr;
    if ((g->s.selection & kDomain) &&
        vnr_dsa_generate_ffc_parameters(dsa.get(), g->gen_type, static_cast<int>(g->s.pbits),
                                        static_cast<int>(g->s.qbits), gcb.get()) <= 0)
        return nullptr;
    vnr_ffc_params_enable_flags(params, FFC_PARAM_FLAG_VALIDATE_LEGACY, g->gen_type == kTypeFips186_2);
    if (g->s.selection & kKeyPair) {
        if (!params->p || !params->q || !params->g || DSA_generate_key(dsa.get()) <= 0) return nullptr;
    }
    return dsa.release();
}

}  // namespace

const VNR_DISPATCH vnr_dsa_keymgmt_functions[] = {
    VNR_FN(KEYMGMT_NEW, dsa_new),
    VNR_FN(KEYMGMT_GEN_INIT, dsa_gen_init),
    VNR_FN(KEYMGMT_GEN_SET_TEMPLATE, dsa_gen_set_template),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, dsa_gen_set_params),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, dsa_gen_settable_params),
    VNR_FN(KEYMGMT_GEN_GET_PARAMS, dsa_gen_get_params),
    VNR_FN(KEYMGMT_GEN_GETTABLE_PARAMS, dsa_gen_gettable_params),
    VNR_FN(KEYMGMT_GEN, dsa_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, dsa_gen_cleanup),
    VNR_FN(KEYMGMT_LOAD, load<DSA>),
    VNR_FN(KEYMGMT_FREE, dsa_free),
    VNR_FN(KEYMGMT_GET_PARAMS, dsa_get_params),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, dsa_gettable_params),
    VNR_FN(KEYMGMT_HAS, dsa_has),
    VNR_FN(KEYMGMT_MATCH, dsa_match),
    VNR_FN(KEYMGMT_VALIDATE, dsa_validate),
    VNR_FN(KEYMGMT_IMPORT, dsa_import),
    VNR_FN(KEYMGMT_IMPORT_TYPES, dsa_io_types),
    VNR_FN(KEYMGMT_EXPORT, dsa_export),
    VNR_FN(KEYMGMT_EXPORT_TYPES, dsa_io_types),
    VNR_FN(KEYMGMT_DUP, dsa_dup),
    {0, nullptr},
};

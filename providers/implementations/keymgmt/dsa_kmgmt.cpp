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
// This value and kTypeFips186_4 are passed unchanged to vnr_dsa_generate_ffc_parameters, so they
// must keep the numbers it expects.
constexpr int kTypeFips186_2 = 1;
// Only a placeholder: dsa_gen replaces it before generating.
constexpr int kTypeDefault = 2;

constexpr auto kDomainTypes = vnr::param_list<kKeyParams, kDsaDomIo>();
constexpr auto kKeyTypes = vnr::param_list<kKeyParams, kKeyIo>();
constexpr auto kAllTypes = vnr::param_list<kKeyParams, kDsaDomIo | kKeyIo>();
constexpr auto kGettable = vnr::param_list<kKeyParams, kDsaList>();
constexpr auto kGenSettable = vnr::param_list<kGenParams, kDsaList>();
// Just the end marker: a generation context has nothing to report.
constexpr VNR_PARAM kGenGettable[] = {kEndDesc};

// Positional, as for DH: domain, key, then both.
constexpr type_lists kTypeLists = {kDomainTypes.data(), kKeyTypes.data(), kAllTypes.data()};

// Filled by gen_init and dsa_gen_set_params and consumed by dsa_gen, which also overwrites a
// default gen_type with its choice.
struct dsa_gen_ctx {
    gen_settings s;
    int gen_type;
};

void *dsa_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return vnr_dsa_new(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)));
}

// Gives the domain writer the signature export_key expects, by reaching the FFC parameters inside
// the DSA record.
int dsa_params_todata(const DSA *dsa, VNR_PARAM_BLD *bld, VNR_PARAM params[]) {
    return vnr_ffc_params_todata(&dsa->params, bld, params);
}

// "priv" (only with the private bit), then "pub", each when present.
int dsa_key_todata(const DSA *dsa, VNR_PARAM_BLD *bld, VNR_PARAM params[], int include_private) {
    const auto f = vnr::pick(params, kKeyParams);
    // A missing private value is no error: it is skipped, as it is when the caller does not ask
    // for private data.
    if (include_private && dsa->priv_key &&
        !vnr_param_build_set_bn(bld, vnr::build_target(bld, f[key_p::priv]), vnr::name_of(kKeyParams, key_p::priv),
                                dsa->priv_key))
        return 0;
    // A record without a public value succeeds, so one that holds only domain parameters can be
    // written too.
    return !dsa->pub_key || vnr_param_build_set_bn(bld, vnr::build_target(bld, f[key_p::pub]),
                                                   vnr::name_of(kKeyParams, key_p::pub), dsa->pub_key);
}

const VNR_PARAM *dsa_io_types(int selection) { return types_for(kTypeLists, selection); }

int dsa_get_params(void *keydata, VNR_PARAM params[]) {
    DSA *dsa = static_cast<DSA *>(keydata);
    const auto f = vnr::pick(params, kKeyParams);
    if (!get_size_params<DSA, DSA_bits, DSA_security_bits, DSA_size>(dsa, f)) return 0;
    VNR_PARAM *p;
    // The digest suggested to signers that name none. It is the same for all key sizes.
    if ((p = f[key_p::default_digest]) && !VNR_PARAM_set_utf8_string(p, "SHA256")) return 0;
    // The 1 includes the private value, so a caller that asks for "priv" gets it. With no builder,
    // the values go into the caller's array.
    return dsa_params_todata(dsa, nullptr, params) && dsa_key_todata(dsa, nullptr, params, 1);
}

const VNR_PARAM *dsa_gettable_params(void *) { return kGettable.data(); }

// FIPS 186-4 appendix A.1.1.3 and A.2.2 (or the simple checks) for the
// domain, SP 800-89 section 5.3 for the public value, 0 < x < q.
int dsa_check_domain(const DSA *dsa, int checktype) {
    // Takes the reason bits of the check, which are not passed on; the return value carries the
    // result. The two checks below do the same.
    int res = 0;
    return vnr_dsa_check_params(dsa, checktype, &res);
}

int dsa_check_pub(const DSA *dsa) {
    int res = 0;
    return vnr_dsa_check_pub_key(dsa, dsa->pub_key, &res);
}

int dsa_check_priv(const DSA *dsa) {
    int res = 0;
    return vnr_dsa_check_priv_key(dsa, dsa->priv_key, &res);
}

// The steps validate_key runs for DSA: domain, public, private and pair, then the error to raise.
constexpr key_checks<DSA> kChecks = {dsa_check_domain, dsa_check_pub, dsa_check_priv, vnr_dsa_check_pairwise,
                                     ERR_LIB_DSA,      DSA_R_INVALID_PARAMETERS};

int dsa_validate(const void *keydata, int selection, int checktype) {
    return validate_key(keydata, selection, checktype, kChecks);
}

// ---- generation ----------------------------------------------------------------------

int dsa_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *g = static_cast<dsa_gen_ctx *>(genctx);
    if (!g) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kGenParams);
    if (const VNR_PARAM *p = f[gen_p::type]) {
        // Names are compared without regard to case, unlike "default" in the DH setter:
        // "FIPS186_2" gives kTypeFips186_2.
        static constexpr struct {
            const char *name;
            int id;
        } kTypes[] = {{"default", kTypeDefault}, {"fips186_4", kTypeFips186_4}, {"fips186_2", kTypeFips186_2}};
        // -1 is none of the three ids, so it marks both a value that is not text and an unknown
        // name.
        int id = -1;
        if (p->data_type == VNR_PARAM_UTF8_STRING && p->data)
            for (const auto &t : kTypes)
                if (VELNOR_compare_nocase(static_cast<const char *>(p->data), t.name) == 0) id = t.id;
        // Refused before gen_type is written, so the context keeps its earlier type.
        if (id == -1) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        g->gen_type = id;
    }
    return set_fips_params(g->s, f, true);
}

// Leaves the choice open until dsa_gen, when the final pbits is known.
void dsa_gen_defaults(dsa_gen_ctx *g) { g->gen_type = kTypeDefault; }

const VNR_PARAM *dsa_gen_settable_params(void *, void *) { return kGenSettable.data(); }

// Succeeds for any context and writes nothing, in step with the empty kGenGettable.
int dsa_gen_get_params(void *genctx, VNR_PARAM *) { return genctx != nullptr; }

const VNR_PARAM *dsa_gen_gettable_params(void *, void *) { return kGenGettable; }

// Settles the type, copies the settings in, generates the domain if selected and then the key pair
// if selected. The handle frees the record on each early return.
void *dsa_gen(void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    auto *g = static_cast<dsa_gen_ctx *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !g) return nullptr;
    Dsa dsa(vnr_dsa_new(g->s.libctx));
    if (!dsa) return nullptr;
    // A pbits of 2048 gives FIPS 186-4, and 1024 gives FIPS 186-2. The result is stored, so a
    // later change of pbits in this context does not choose again unless the type is set back to
    // "default".
    if (g->gen_type == kTypeDefault) g->gen_type = g->s.pbits >= 2048 ? kTypeFips186_4 : kTypeFips186_2;
    Gencb gcb(progress_new(g->s, cb, cbarg));
    // Points into the record and is owned by it, so it must not be freed here.
    FFC_PARAMS *params = vnr_dsa_get0_params(dsa.get());
    // Must precede generation, which reads the settings from these parameters. With a template,
    // this is also where a key gets its domain.
    if (!apply_settings(g->s, params)) return nullptr;
    // Skipped when only a key pair is selected; the domain must then have come from a template.
    if ((g->s.selection & kDomain) &&
        vnr_dsa_generate_ffc_parameters(dsa.get(), g->gen_type, static_cast<int>(g->s.pbits),
                                        static_cast<int>(g->s.qbits), gcb.get()) <= 0)
        return nullptr;
    // Set after the domain exists and before the key is made, so key generation already sees which
    // rules apply. The flag is switched off for FIPS 186-4.
    vnr_ffc_params_enable_flags(params, FFC_PARAM_FLAG_VALIDATE_LEGACY, g->gen_type == kTypeFips186_2);
    if (g->s.selection & kKeyPair) {
        // Without a complete domain there is nothing to draw a key from. DSA needs q as well,
        // where the DH check asks only for p and g.
        if (!params->p || !params->q || !params->g || DSA_generate_key(dsa.get()) <= 0) return nullptr;
    }
    // Ownership passes to the caller.
    return dsa.release();
}

}  // namespace

// Has no entry for setting parameters on an existing key, unlike the DH tables, but does have the
// pair for reading a generation context. The zero entry ends the table and must stay last.
const VNR_DISPATCH vnr_dsa_keymgmt_functions[] = {
    VNR_FN(KEYMGMT_NEW, dsa_new),
    VNR_FN(KEYMGMT_GEN_INIT, gen_init<dsa_gen_ctx, dsa_gen_defaults, dsa_gen_set_params>),
    VNR_FN(KEYMGMT_GEN_SET_TEMPLATE, gen_set_template<dsa_gen_ctx, DSA, vnr_dsa_get0_params>),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, dsa_gen_set_params),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, dsa_gen_settable_params),
    VNR_FN(KEYMGMT_GEN_GET_PARAMS, dsa_gen_get_params),
    VNR_FN(KEYMGMT_GEN_GETTABLE_PARAMS, dsa_gen_gettable_params),
    VNR_FN(KEYMGMT_GEN, dsa_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, gen_cleanup<dsa_gen_ctx>),
    VNR_FN(KEYMGMT_LOAD, load<DSA>),
    VNR_FN(KEYMGMT_FREE, free_key<DSA, DSA_free>),
    VNR_FN(KEYMGMT_GET_PARAMS, dsa_get_params),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, dsa_gettable_params),
    VNR_FN(KEYMGMT_HAS, has_key<DSA>),
    VNR_FN(KEYMGMT_MATCH, match_keys<DSA>),
    VNR_FN(KEYMGMT_VALIDATE, dsa_validate),
    VNR_FN(KEYMGMT_IMPORT, import_key<DSA, vnr_dsa_ffc_params_fromdata, vnr_dsa_key_fromdata>),
    VNR_FN(KEYMGMT_IMPORT_TYPES, dsa_io_types),
    VNR_FN(KEYMGMT_EXPORT, export_key<DSA, dsa_params_todata, dsa_key_todata>),
    VNR_FN(KEYMGMT_EXPORT_TYPES, dsa_io_types),
    VNR_FN(KEYMGMT_DUP, dup_key<DSA, vnr_dsa_dup>),
    {0, nullptr},
};

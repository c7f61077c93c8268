// The DH (PKCS#3) and DHX (X9.42) key managers over the DH record: import
// and export of the domain parameters and key values, the named groups of
// RFC 7919 and RFC 3526, the key checks of SP 800-56A section 5.6.2, and
// generation of parameters (safe primes, FIPS 186-2 and FIPS 186-4
// appendix A.1) and keys.  The two differ only in the key-type bits, the
// generation types and settings they accept and the operation name.

#include "ffc_kmgmt.h"

#include "dravik/dh.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/handle.h"
#include "tables/keymgmt.h"

namespace {

using namespace vnr_ffc_kmgmt;

using Dh = vnr::handle<DH, DH_free>;
using Gencb = vnr::handle<BN_GENCB, BN_GENCB_free>;

// The domain list ends with the private length, the seed and the group name.
constexpr auto kDomainTypes = vnr::param_list<kKeyParams, kDhDomIo>();
// The key's own values, without the domain: the kKeyIo rows of the table. The DSA key manager uses
// the same mask.
constexpr auto kKeyTypes = vnr::param_list<kKeyParams, kKeyIo>();
// Both masks together, so one list covers a selection of domain and key at once.
constexpr auto kAllTypes = vnr::param_list<kKeyParams, kDhDomIo | kKeyIo>();
// What dh_gettable_params offers, for DH and DHX alike. The three constants below keep the
// settable lists apart, since the two flavours accept different generation settings.
constexpr auto kGettable = vnr::param_list<kKeyParams, kDhList>();
constexpr auto kSettable = vnr::param_list<kKeyParams, kDhSetList>();
constexpr auto kDhGenSettable = vnr::param_list<kGenParams, kDhList>();
constexpr auto kDhxGenSettable = vnr::param_list<kGenParams, kDhxList>();

// Positional: domain, key, then both. dh_io_types hands these pointers out, which stays valid
// because the arrays have static storage.
constexpr type_lists kTypeLists = {kDomainTypes.data(), kKeyTypes.data(), kAllTypes.data()};

// What one generation context gathers between gen_init and dh_gen. The setters write it. dh_gen
// reads it and also writes back the type and group it settles on, so a second generation from the
// same context starts from those.
struct dh_gen_ctx {
    // The settings DSA has too: library context, selection, pbits, qbits and the template.
    gen_settings s;
    // 0 while no named group is chosen. Any other value makes dh_gen ignore gen_type and use the
    // group.
    int group_nid;
    int gen_type;
    // Read only for DH_PARAMGEN_TYPE_GENERATOR.
    int generator;
    // In bits. At 0, dh_gen leaves the record's length alone.
    int priv_len;
    // The key-type bits. They decide what the type "default" means and are put on the finished
    // key.
    int dh_type;
};

// Clears the old type first, because DH_set_flags only adds bits: without the clear, a record
// could carry the DH and DHX types together.
void set_key_type(DH *dh, int type) {
    DH_clear_flags(dh, DH_FLAG_TYPE_MASK);
    DH_set_flags(dh, type);
}

// An empty record marked as DH or DHX from the start. A failed allocation is returned as null.
template <int Type>
void *dh_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    DH *dh = vnr_dh_new_ex(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)));
    if (dh) set_key_type(dh, Type);
    return dh;
}

const VNR_PARAM *dh_io_types(int selection) { return types_for(kTypeLists, selection); }

// Answers the sizes, then the encoded public value, then the domain and key values. The first
// failure ends the call, so parameters handled before it may already be filled in.
int dh_get_params(void *keydata, VNR_PARAM params[]) {
    DH *dh = static_cast<DH *>(keydata);
    const auto f = vnr::pick(params, kKeyParams);
    if (!get_size_params<DH, DH_bits, DH_security_bits, DH_size>(dh, f)) return 0;
    if (VNR_PARAM *p = f[key_p::encoded_pub_key]) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
        // A copy of the caller's pointer, so the encoder is given the address of a local and
        // p->data itself cannot be moved.
        unsigned char *buf = static_cast<unsigned char *>(p->data);
        p->return_size = vnr_dh_key2buf(dh, &buf, p->data_size, 0);
        // A length of 0 means that nothing was encoded, which fails the whole request.
        if (p->return_size == 0) return 0;
    }
    // With no builder, both writers put their values straight into the caller's array.
    return vnr_dh_params_todata(dh, nullptr, params) && vnr_dh_key_todata(dh, nullptr, params, 1);
}

const VNR_PARAM *dh_gettable_params(void *) { return kGettable.data(); }

// The encoded public value is the one setting taken here. Other parameters are passed over, and a
// list without it succeeds and changes nothing.
int dh_set_params(void *keydata, const VNR_PARAM params[]) {
    const VNR_PARAM *p = vnr::pick(params, kKeyParams)[key_p::encoded_pub_key];
    if (!p) return 1;
    return p->data_type == VNR_PARAM_OCTET_STRING &&
           vnr_dh_buf2key(static_cast<DH *>(keydata), static_cast<const unsigned char *>(p->data), p->data_size);
}

const VNR_PARAM *dh_settable_params(void *) { return kSettable.data(); }

// SP 800-56A section 5.6.2: the domain (quick or full), the public value
// (partial for a named safe-prime group, whose subgroup is known), the
// private value, and the pair together.
int dh_check_domain(const DH *dh, int checktype) {
    // The quick check tests the parameters lightly, without proving p prime. Each other checktype
    // value gets the full DH_check_ex, so an unknown one falls to the stricter side.
    return checktype == kQuickCheck ? DH_check_params_ex(dh) : DH_check_ex(dh);
}

int dh_check_pub(const DH *dh) {
    int res = 0;
    if (vnr_dh_is_named_safe_prime_group(dh)) return vnr_dh_check_pub_key_partial(dh, dh->pub_key, &res);
    return DH_check_pub_key_ex(dh, dh->pub_key);
}

int dh_check_priv(const DH *dh) {
    // The callee wants somewhere to put its reason bits. They are dropped here, as the return
    // value alone decides.
    int res = 0;
    return vnr_dh_check_priv_key(dh, dh->priv_key, &res);
}

// The steps validate_key runs for DH, in the order domain, public, private, pair, followed by the
// library and reason of the error to raise.
constexpr key_checks<DH> kChecks = {dh_check_domain, dh_check_pub, dh_check_priv, vnr_dh_check_pairwise,
                                    ERR_LIB_DH,      DH_R_BAD_FFC_PARAMETERS};

int dh_validate(const void *keydata, int selection, int checktype) {
    return validate_key(keydata, selection, checktype, kChecks);
}

// Ignores the operation asked for: DHX keys use the operations registered under "DH".
const char *dhx_query_operation_name(int) { return "DH"; }

// ---- generation ----------------------------------------------------------------------

// "type", "group", "pbits", "priv_len": what both flavours read.
int dh_gen_common_set_params(dh_gen_ctx *g, const gen_picked &f) {
    // Each setting is stored as soon as it is accepted. If a later one is refused, the earlier
    // ones stay in the context.
    if (const VNR_PARAM *p = f[gen_p::type]) {
        if (p->data_type != VNR_PARAM_UTF8_STRING || !p->data)
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        const char *name = static_cast<const char *>(p->data);
        // "default" restores the value dh_gen_defaults gave: FIPS 186-2 for DHX, a generator-based
        // safe prime for DH. The match is case-sensitive, and other names are looked up for this
        // flavour only.
        const int id = std::strcmp(name, "default") == 0
                           ? (g->dh_type == DH_FLAG_TYPE_DHX ? DH_PARAMGEN_TYPE_FIPS_186_2 : DH_PARAMGEN_TYPE_GENERATOR)
                           : vnr_dh_gen_type_name2id(name, g->dh_type);
        if (id == -1) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        g->gen_type = id;
    }
    if (const VNR_PARAM *p = f[gen_p::group]) {
        const DH_NAMED_GROUP *group = nullptr;
        if (p->data_type == VNR_PARAM_UTF8_STRING && p->data)
            group = vnr_ffc_name_to_dh_named_group(static_cast<const char *>(p->data));
        const int nid = vnr_ffc_named_group_get_uid(group);
        // 0 is refused because in group_nid it stands for no group at all.
        if (nid == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        g->group_nid = nid;
    }
    // A private length is a number of bits, 0 for the default.
    return get_bits(f, gen_p::pbits, &g->s.pbits) && get_int_in(f, gen_p::priv_len, &g->priv_len);
}

// The FIPS 186 settings, which only DHX takes.
constexpr gen_p kDhxOnly[] = {gen_p::gindex, gen_p::pcounter, gen_p::hindex, gen_p::seed,
                              gen_p::qbits,  gen_p::digest,   gen_p::properties};

int dh_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *g = static_cast<dh_gen_ctx *>(genctx);
    if (!g) return 0;
    // A null or empty list is a success that changes nothing.
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kGenParams);
    if (!dh_gen_common_set_params(g, f)) return 0;
    // A generator of a safe-prime group is at least 2 (1 generates nothing).
    if (!get_int_in(f, gen_p::safeprime_generator, &g->generator)) return 0;
    // Presence alone is enough to refuse, whatever the value, so a caller is told that the setting
    // has no effect on DH.
    for (gen_p tag : kDhxOnly)
        if (f[tag]) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return 1;
}

int dhx_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *g = static_cast<dh_gen_ctx *>(genctx);
    if (!g) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kGenParams);
    if (!dh_gen_common_set_params(g, f)) return 0;
    // The size of p has been stored by dh_gen_common_set_params by now; this adds the FIPS 186
    // settings.
    if (!set_fips_params(g->s, f, false)) return 0;
    // DHX primes are not built from a chosen safe-prime generator, so the setting is refused
    // instead of ignored.
    if (f[gen_p::safeprime_generator]) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_UNSUPPORTED, 0);
    return 1;
}

// The defaults of gen_init.  Both flavours' gen_init applies the DH setter
// (see the table below), so settings that only DHX knows are refused there
// and accepted by gen_set_params afterwards.
template <int Type>
void dh_gen_defaults(dh_gen_ctx *g) {
    g->dh_type = Type;
    g->gen_type = Type == DH_FLAG_TYPE_DHX ? DH_PARAMGEN_TYPE_FIPS_186_2 : DH_PARAMGEN_TYPE_GENERATOR;
    g->generator = DH_GENERATOR_2;
}

const VNR_PARAM *dh_gen_settable_params(void *, void *) { return kDhGenSettable.data(); }
const VNR_PARAM *dhx_gen_settable_params(void *, void *) { return kDhxGenSettable.data(); }

// Gets the domain in one of three ways (a named group, a template, or fresh generation), then
// makes the key pair if it is selected. The handle frees the record on each early return.
void *dh_gen(void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    auto *g = static_cast<dh_gen_ctx *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !g) return nullptr;
    // A named group wins over a type set before or after it.
    if (g->group_nid != 0) g->gen_type = DH_PARAMGEN_TYPE_GROUP;
    Dh dh;
    if (g->gen_type == DH_PARAMGEN_TYPE_GROUP && !g->s.templ) {
        // The type "group" without a name picks the group by size: pbits of 2048 asks for a named
        // group of 2048 bits. The choice is kept in the context.
        if (g->group_nid == 0) g->group_nid = vnr_dh_get_named_group_uid_from_size(static_cast<int>(g->s.pbits));
        if (g->group_nid == 0) return nullptr;
        dh.reset(vnr_dh_new_by_nid_ex(g->s.libctx, g->group_nid));
        if (!dh) return nullptr;
    } else {
        dh.reset(vnr_dh_new_ex(g->s.libctx));
        // Settings and template go into the record before generation, which works from them.
        if (!dh || !apply_settings(g->s, vnr_dh_get0_params(dh.get()))) return nullptr;
        Gencb gcb(progress_new(g->s, cb, cbarg));
        // A named group with a template has its domain already.
        if ((g->s.selection & kDomain) && g->gen_type != DH_PARAMGEN_TYPE_GROUP) {
            int ret;
            // Only the generator type makes a safe prime with the chosen generator. The other
            // types go to the FIPS 186 generator, which also needs the size of q.
            if (g->gen_type == DH_PARAMGEN_TYPE_GENERATOR)
                ret = DH_generate_parameters_ex(dh.get(), static_cast<int>(g->s.pbits), g->generator, gcb.get());
            else
                ret = vnr_dh_generate_ffc_parameters(dh.get(), g->gen_type, static_cast<int>(g->s.pbits),
                                                     static_cast<int>(g->s.qbits), gcb.get());
            if (ret <= 0) return nullptr;
        }
    }
    if (g->s.selection & kKeyPair) {
        // Reached without a domain when only a key pair was selected and neither a group nor a
        // template supplied p and g.
        if (!DH_get0_p(dh.get()) || !DH_get0_g(dh.get())) return nullptr;
        // Must come before DH_generate_key, which draws the private value by this length.
        if (g->priv_len > 0 && !DH_set_length(dh.get(), g->priv_len)) return nullptr;
        // Allows the older FIPS 186-2 validation rules for such a domain only. A named group never
        // gets them, since its gen_type was replaced above.
        vnr_ffc_params_enable_flags(vnr_dh_get0_params(dh.get()), FFC_PARAM_FLAG_VALIDATE_LEGACY,
                                    g->gen_type == DH_PARAMGEN_TYPE_FIPS_186_2);
        if (DH_generate_key(dh.get()) <= 0) return nullptr;
    }
    // Done for bare parameters as well as keys. A new record does not yet carry the type of this
    // context, and a DHX result would otherwise not be known as one.
    set_key_type(dh.get(), g->dh_type);
    // Ownership passes to the caller.
    return dh.release();
}

}  // namespace

// The two tables differ in the key type, the generation setter and its
// list, and DHX's operation name.  Both gen_init entries apply the DH
// setter.
#define VNR_DH_KEYMGMT_TABLE(TYPE, GEN_SET_PARAMS, GEN_SETTABLE, ...)                                 \
    {                                                                                                 \
        VNR_FN(KEYMGMT_NEW, dh_new<TYPE>),                                                            \
        VNR_FN(KEYMGMT_GEN_INIT, gen_init<dh_gen_ctx, dh_gen_defaults<TYPE>, dh_gen_set_params>),     \
        VNR_FN(KEYMGMT_GEN_SET_TEMPLATE, gen_set_template<dh_gen_ctx, DH, vnr_dh_get0_params>),       \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, GEN_SET_PARAMS),                                               \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, GEN_SETTABLE),                                            \
        VNR_FN(KEYMGMT_GEN, dh_gen),                                                                  \
        VNR_FN(KEYMGMT_GEN_CLEANUP, gen_cleanup<dh_gen_ctx>),                                         \
        VNR_FN(KEYMGMT_LOAD, load<DH>),                                                               \
        VNR_FN(KEYMGMT_FREE, free_key<DH, DH_free>),                                                  \
        VNR_FN(KEYMGMT_GET_PARAMS, dh_get_params),                                                    \
        VNR_FN(KEYMGMT_GETTABLE_PARAMS, dh_gettable_params),                                          \
        VNR_FN(KEYMGMT_SET_PARAMS, dh_set_params),                                                    \
        VNR_FN(KEYMGMT_SETTABLE_PARAMS, dh_settable_params),                                          \
        VNR_FN(KEYMGMT_HAS, has_key<DH>),                                                             \
        VNR_FN(KEYMGMT_MATCH, match_keys<DH>),                                                        \
        VNR_FN(KEYMGMT_VALIDATE, dh_validate),                                                        \
        VNR_FN(KEYMGMT_IMPORT, import_key<DH, vnr_dh_params_fromdata, vnr_dh_key_fromdata>),          \
        VNR_FN(KEYMGMT_IMPORT_TYPES, dh_io_types),                                                    \
        VNR_FN(KEYMGMT_EXPORT, export_key<DH, vnr_dh_params_todata, vnr_dh_key_todata>),              \
        VNR_FN(KEYMGMT_EXPORT_TYPES, dh_io_types),                                                    \
        VNR_FN(KEYMGMT_DUP, dup_key<DH, vnr_dh_dup>),                                                 \
        __VA_ARGS__{0, nullptr},                                                                      \
    }

// The empty last argument leaves no extra entry, so the terminator follows the shared ones
// directly.
const VNR_DISPATCH vnr_dh_keymgmt_functions[] =
    VNR_DH_KEYMGMT_TABLE(DH_FLAG_TYPE_DH, dh_gen_set_params, dh_gen_settable_params, );
// The extra entry brings its own trailing comma, which separates it from the terminator in the
// macro.
const VNR_DISPATCH vnr_dhx_keymgmt_functions[] = VNR_DH_KEYMGMT_TABLE(
    DH_FLAG_TYPE_DHX, dhx_gen_set_params, dhx_gen_settable_params,
    VNR_FN(KEYMGMT_QUERY_OPERATION_NAME, dhx_query_operation_name), );

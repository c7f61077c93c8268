// The default provider's EdDSA signatures (RFC 8032) over the Ed25519 and
// Ed448 keys of the ECX key manager: the instances Ed25519, Ed25519ctx and
// Ed25519ph (section 5.1) and Ed448 and Ed448ph (section 5.2).  "ED25519"
// and "ED448" let the caller choose the instance with "instance"; the
// fixed variants "ED25519ph", "ED25519ctx" and "ED448ph" preset it.
//
// EdDSA hashes the message itself, so no digest can be chosen: the
// pre-hash instances take SHA-512 (Ed25519ph) or 64 bytes of SHAKE256
// (Ed448ph, section 5.2.2) of the message, or the 64-byte pre-hash itself
// when the caller computed it (the plain sign and verify inits).  Signing
// and verification are one-shot: there are no update or final calls.
//
// The curve arithmetic, which is constant time in the private key, is the
// cores' (crypto/curve25519, crypto/curve448); the only key-derived bytes
// here are the signatures.

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "internal/ctype.h"
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/der_algid.h"
#include "prov/params_table.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "tables/signature.h"

#include <cstring>

namespace {

constexpr size_t kPrehashLen = 64;       // SHA-512, or SHAKE256 to 64 bytes
constexpr size_t kMaxContextLen = 255;   // RFC 8032 sections 5.1 and 5.2
constexpr size_t kMaxInstanceName = 49;  // the longest name "instance" reads

enum Instance : unsigned int {
    ID_Ed25519 = 1,
    ID_Ed25519ctx = 2,
    ID_Ed25519ph = 3,
    ID_Ed448 = 4,
    ID_Ed448ph = 5,
};

struct EDDSA_SIGNATURE_CTX {
    VNR_LIB_CTX *libctx;
    ECX_KEY *key;  // counted reference

    // The AlgorithmIdentifier of the key type (RFC 8410 section 3).
    unsigned char aid_buf[256];
    size_t aid_len;

    unsigned int instance_id;
    unsigned int instance_id_preset_flag : 1;  // "instance" refused
    unsigned int prehash_by_caller_flag : 1;   // a ph input is the 64-byte pre-hash
    unsigned int dom2_flag : 1;                // Ed25519's dom2 prefix
    unsigned int prehash_flag : 1;
    unsigned int context_string_flag : 1;  // a context of 1 to 255 bytes required

    unsigned char context_string[kMaxContextLen];
    size_t context_string_len;
};

// What each instance sets, in the order of RFC 8032's definitions.
struct InstanceRow {
    const char *name;
    Instance id;
    ECX_KEY_TYPE type;
    bool dom2, prehash, context_required;
};
constexpr InstanceRow kInstances[] = {
    {"Ed25519", ID_Ed25519, ECX_KEY_TYPE_ED25519, false, false, false},
    {"Ed25519ctx", ID_Ed25519ctx, ECX_KEY_TYPE_ED25519, true, false, true},
    {"Ed25519ph", ID_Ed25519ph, ECX_KEY_TYPE_ED25519, true, true, false},
    {"Ed448", ID_Ed448, ECX_KEY_TYPE_ED448, false, false, false},
    {"Ed448ph", ID_Ed448ph, ECX_KEY_TYPE_ED448, false, true, false},
};

constexpr const InstanceRow &row_of(Instance id) { return kInstances[id - 1]; }

bool equal_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (vnr_char_to_lower(static_cast<unsigned char>(*a)) != vnr_char_to_lower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// ---- contexts ------------------------------------------------------------------

void *eddsa_newctx(void *provctx, const char * /*propq*/) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(VNR_zalloc(sizeof(EDDSA_SIGNATURE_CTX)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

void eddsa_freectx(void *vctx) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return;
    vnr_ecx_key_free(ctx->key);
    VNR_clear_free(ctx, sizeof *ctx);
}

void *eddsa_dupctx(void *vsrc) {
    const auto *src = static_cast<const EDDSA_SIGNATURE_CTX *>(vsrc);
    if (!vnr_prov_is_running(nullptr) || !src) return nullptr;
    auto *dst = static_cast<EDDSA_SIGNATURE_CTX *>(VNR_alloc(sizeof(EDDSA_SIGNATURE_CTX)));
    if (!dst) return nullptr;
    std::memcpy(dst, src, sizeof *dst);
    if (src->key && !vnr_ecx_key_up_ref(src->key)) {
        dst->key = nullptr;
        eddsa_freectx(dst);
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, nullptr);
    }
    return dst;
}

int eddsa_set_ctx_params(void *vctx, const VNR_PARAM params[]);

// The init every variant runs first: takes a reference on the key and
// builds the key type's AlgorithmIdentifier.  The instance flags are
// cleared (prehash-by-caller is the variant's to set).
int eddsa_signverify_init(EDDSA_SIGNATURE_CTX *ctx, ECX_KEY *key) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (!vnr_ecx_key_up_ref(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);

    ctx->instance_id_preset_flag = 0;
    ctx->dom2_flag = 0;
    ctx->prehash_flag = 0;
    ctx->context_string_flag = 0;
    ctx->context_string_len = 0;

    vnr_ecx_key_free(ctx->key);
    ctx->key = key;

    // A failed write leaves no identifier, which is no error.
    switch (key->type) {
    case ECX_KEY_TYPE_ED25519:
        vnr_der_algid_to_buf(ctx->aid_buf, sizeof ctx->aid_buf, &ctx->aid_len,
                             [&](PACKET_WRITER *w) { return vnr_DER_w_keyalg_ED25519(w, -1, key); });
        break;
    case ECX_KEY_TYPE_ED448:
        vnr_der_algid_to_buf(ctx->aid_buf, sizeof ctx->aid_buf, &ctx->aid_len,
                             [&](PACKET_WRITER *w) { return vnr_DER_w_keyalg_ED448(w, -1, key); });
        break;
    default:
        vnr_ecx_key_free(ctx->key);
        ctx->key = nullptr;
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
    }
    return 1;
}

void apply_instance(EDDSA_SIGNATURE_CTX *ctx, const InstanceRow &r) {
    ctx->instance_id = r.id;
    ctx->prehash_flag = r.prehash;
    ctx->context_string_flag = r.context_required;
    if (r.type == ECX_KEY_TYPE_ED25519) ctx->dom2_flag = r.dom2;
}

// The variant inits: the common init, a key of the family's type (else 0
// without an error entry), the instance and its flags, then the
// parameters.
template <Instance I, bool Preset, bool PrehashByCaller>
int variant_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    auto *key = static_cast<ECX_KEY *>(vkey);
    if (!eddsa_signverify_init(ctx, key)) return 0;
    constexpr InstanceRow r = row_of(I);
    if (key->type != r.type) return 0;
    ctx->instance_id = r.id;
    ctx->instance_id_preset_flag = Preset;
    ctx->prehash_by_caller_flag = PrehashByCaller;
    ctx->dom2_flag = r.dom2;
    ctx->prehash_flag = r.prehash;
    ctx->context_string_flag = r.context_required;
    return eddsa_set_ctx_params(ctx, params);
}

// The digest inits of "ED25519" and "ED448": no digest may be named; with
// no key given, a context that holds one only takes the parameters.
template <Instance I>
int digest_signverify_init(void *vctx, const char *mdname, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    if (mdname && mdname[0] != '\0') {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "Explicit digest not allowed with EdDSA operations");
        return 0;
    }
    if (!vkey && ctx->key) return eddsa_set_ctx_params(ctx, params);
    return variant_init<I, false, false>(vctx, vkey, params);
}

// ---- parameters ----------------------------------------------------------------

// The parameters of every variant: the gettable list (1), the settable
// list of ED25519 and ED448 (2) and that of the fixed variants (4).
constexpr unsigned int kGet = 1, kSet = 2, kVariantSet = 4;
enum class ed_p { algorithm_id, instance, context_string, n_ };
constexpr vnr::param_desc<ed_p> kParams[] = {
    vnr::pd(ed_p::algorithm_id, "algorithm-id", VNR_PARAM_OCTET_STRING, kGet),
    vnr::pd(ed_p::instance, "instance", VNR_PARAM_UTF8_STRING, kGet | kSet),
    vnr::pd(ed_p::context_string, "context-string", VNR_PARAM_OCTET_STRING, kGet | kSet | kVariantSet),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kGettable = vnr::param_list<kParams, kGet>();
constexpr auto kSettable = vnr::param_list<kParams, kSet>();
constexpr auto kVariantSettable = vnr::param_list<kParams, kVariantSet>();

// Every listed name is answered: the instance once an init has set one,
// and the context string (not secret) as it was set.
int eddsa_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    const auto f = vnr::pick(params, kParams);
    if (VNR_PARAM *p = f[ed_p::algorithm_id];
        p && !VNR_PARAM_set_octet_string(p, ctx->aid_len == 0 ? nullptr : ctx->aid_buf, ctx->aid_len))
        return 0;
    if (VNR_PARAM *p = f[ed_p::instance]; p && ctx->instance_id >= ID_Ed25519 && ctx->instance_id <= ID_Ed448ph &&
                                          !VNR_PARAM_set_utf8_string(p, row_of(Instance(ctx->instance_id)).name))
        return 0;
    if (VNR_PARAM *p = f[ed_p::context_string];
        p && !VNR_PARAM_set_octet_string(p, ctx->context_string, ctx->context_string_len))
        return 0;
    return 1;
}

int eddsa_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kParams);

    if (const VNR_PARAM *p = f[ed_p::instance]) {
        if (ctx->instance_id_preset_flag) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NO_INSTANCE_ALLOWED,
                           "the EdDSA instance is preset, you may not try to specify it");
            return 0;
        }
        char name[kMaxInstanceName + 1] = {0};
        char *pname = name;
        if (!VNR_PARAM_get_utf8_string(p, &pname, sizeof name)) return 0;
        const InstanceRow *found = nullptr;
        for (const InstanceRow &r : kInstances)
            if (equal_nocase(name, r.name)) found = &r;
        if (!found) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION, "unknown instance %s",
                           name);
            return 0;
        }
        // An instance of the other curve is refused: taken as success it
        // would leave the context signing with the instance it had.
        if (ctx->key && ctx->key->type != found->type) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION,
                           "instance %s does not fit the key", found->name);
            return 0;
        }
        if (ctx->key) apply_instance(ctx, *found);
    }

    if (const VNR_PARAM *p = f[ed_p::context_string]) {
        void *out = ctx->context_string;
        if (!VNR_PARAM_get_octet_string(p, &out, sizeof ctx->context_string, &ctx->context_string_len)) {
            ctx->context_string_len = 0;
            return 0;
        }
    }
    return 1;
}

// ---- signing and verification -------------------------------------------------

// The 64-byte SHAKE256 pre-hash of Ed448ph (RFC 8032 section 5.2).
int ed448_prehash(EDDSA_SIGNATURE_CTX *ctx, unsigned char out[kPrehashLen], const unsigned char *in, size_t inlen) {
    EVP_MD *shake = EVP_MD_fetch(ctx->libctx, "SHAKE256", ctx->key->propq);
    EVP_MD_CTX *mdctx = EVP_MD_CTX_new();
    const int ok = shake && mdctx && EVP_DigestInit_ex(mdctx, shake, nullptr) && EVP_DigestUpdate(mdctx, in, inlen) &&
                   EVP_DigestFinalXOF(mdctx, out, kPrehashLen);
    EVP_MD_CTX_free(mdctx);
    EVP_MD_free(shake);
    return ok ? 1 : 0;
}

// The input the core signs or verifies: the message, the pre-hash of it,
// or the caller's 64-byte pre-hash.  0 (with the reason for Ed25519) when
// the instance and the input do not fit.
template <ECX_KEY_TYPE T>
int prepare_input(EDDSA_SIGNATURE_CTX *ctx, unsigned char md[kPrehashLen], const unsigned char **tbs,
                  size_t *tbslen) {
    if (ctx->prehash_flag) {
        if (!ctx->prehash_by_caller_flag) {
            if constexpr (T == ECX_KEY_TYPE_ED25519) {
                size_t len = 0;
                if (!EVP_Q_digest(ctx->libctx, "SHA512", nullptr, *tbs, *tbslen, md, &len) ||
                    len != kPrehashLen)
                    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_PREHASHED_DIGEST_LENGTH, 0);
            } else {
                if (!ed448_prehash(ctx, md, *tbs, *tbslen)) return 0;
            }
            *tbs = md;
            *tbslen = kPrehashLen;
        } else if (*tbslen != kPrehashLen) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
        }
    } else if (ctx->prehash_by_caller_flag) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION, 0);
    }
    return 1;
}

template <ECX_KEY_TYPE T>
int eddsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
               size_t tbslen) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    constexpr size_t kSigSize = T == ECX_KEY_TYPE_ED25519 ? ED25519_SIGSIZE : ED448_SIGSIZE;
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!sig) {
        *siglen = kSigSize;
        return 1;
    }
    if (sigsize < kSigSize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    const ECX_KEY *key = ctx->key;
    if (!key || !key->privkey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, 0);
    unsigned char md[kPrehashLen];
    if (!prepare_input<T>(ctx, md, &tbs, &tbslen)) return 0;
    int ok;
    if constexpr (T == ECX_KEY_TYPE_ED25519)
        ok = vnr_ed25519_sign(sig, tbs, tbslen, key->pubkey, key->privkey, ctx->dom2_flag, ctx->prehash_flag,
                              ctx->context_string_flag, ctx->context_string, ctx->context_string_len, ctx->libctx,
                              key->propq);
    else
        ok = vnr_ed448_sign(ctx->libctx, sig, tbs, tbslen, key->pubkey, key->privkey, ctx->context_string,
                            ctx->context_string_len, ctx->prehash_flag, key->propq);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SIGN, 0);
    *siglen = kSigSize;
    return 1;
}

template <ECX_KEY_TYPE T>
int eddsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
    auto *ctx = static_cast<EDDSA_SIGNATURE_CTX *>(vctx);
    constexpr size_t kSigSize = T == ECX_KEY_TYPE_ED25519 ? ED25519_SIGSIZE : ED448_SIGSIZE;
    if (!vnr_prov_is_running(nullptr) || siglen != kSigSize || !ctx->key) return 0;
    const ECX_KEY *key = ctx->key;
    unsigned char md[kPrehashLen];
    if (!prepare_input<T>(ctx, md, &tbs, &tbslen)) return 0;
    if constexpr (T == ECX_KEY_TYPE_ED25519)
        return vnr_ed25519_verify(tbs, tbslen, sig, key->pubkey, ctx->dom2_flag, ctx->prehash_flag,
                                  ctx->context_string_flag, ctx->context_string, ctx->context_string_len,
                                  ctx->libctx, key->propq);
    else
        return vnr_ed448_verify(ctx->libctx, tbs, tbslen, sig, key->pubkey, ctx->context_string,
                                ctx->context_string_len, ctx->prehash_flag, key->propq);
}

// The dispatch type wants a mutable pointer; the lists are read only.
constexpr const char *kEd25519KeyTypes[] = {"ED25519", nullptr};
constexpr const char *kEd448KeyTypes[] = {"ED448", nullptr};
const char **ed25519_key_types() { return const_cast<const char **>(kEd25519KeyTypes); }
const char **ed448_key_types() { return const_cast<const char **>(kEd448KeyTypes); }

}  // namespace

// The entries every table has; S and V are the one-shot sign and verify of
// the curve, K its key-type list, P the settable list.
#define EDDSA_COMMON(S, V, K, P)                                                         \
    VNR_FN(SIGNATURE_NEWCTX, eddsa_newctx), VNR_FN(SIGNATURE_SIGN, S),                   \
        VNR_FN(SIGNATURE_VERIFY, V), VNR_FN(SIGNATURE_FREECTX, eddsa_freectx),           \
        VNR_FN(SIGNATURE_DUPCTX, eddsa_dupctx),                                          \
        VNR_FN(SIGNATURE_GET_CTX_PARAMS, eddsa_get_ctx_params),                          \
        VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, vnr_prov::params_list<kGettable>), \
        VNR_FN(SIGNATURE_SET_CTX_PARAMS, eddsa_set_ctx_params),                          \
        VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, vnr_prov::params_list<P>),         \
        VNR_FN(SIGNATURE_QUERY_KEY_TYPES, K)

// "ED25519" and "ED448": the plain inits want the caller's pre-hash, the
// message inits sign the message, the digest inits take the instance from
// "instance" (Ed25519 or Ed448 by default) and sign the message.
#define EDDSA_CHOOSABLE(S, V, K, PLAIN, MSG, DIGEST)                                                 \
    {                                                                                                \
        EDDSA_COMMON(S, V, K, kSettable), VNR_FN(SIGNATURE_SIGN_INIT, PLAIN),                        \
            VNR_FN(SIGNATURE_VERIFY_INIT, PLAIN), VNR_FN(SIGNATURE_SIGN_MESSAGE_INIT, MSG),          \
            VNR_FN(SIGNATURE_VERIFY_MESSAGE_INIT, MSG), VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, DIGEST),  \
            VNR_FN(SIGNATURE_DIGEST_SIGN, S), VNR_FN(SIGNATURE_DIGEST_VERIFY_INIT, DIGEST),          \
            VNR_FN(SIGNATURE_DIGEST_VERIFY, V), {0, nullptr},                                        \
    }
#define EDDSA_FIXED(S, V, K, INIT, MSG)                                                          \
    {                                                                                            \
        EDDSA_COMMON(S, V, K, kVariantSettable), VNR_FN(SIGNATURE_SIGN_INIT, INIT),              \
            VNR_FN(SIGNATURE_VERIFY_INIT, INIT), VNR_FN(SIGNATURE_SIGN_MESSAGE_INIT, MSG),       \
            VNR_FN(SIGNATURE_VERIFY_MESSAGE_INIT, MSG), {0, nullptr},                            \
    }

const VNR_DISPATCH vnr_ed25519_signature_functions[] =
    EDDSA_CHOOSABLE(eddsa_sign<ECX_KEY_TYPE_ED25519>, eddsa_verify<ECX_KEY_TYPE_ED25519>, ed25519_key_types,
                    (variant_init<ID_Ed25519, false, true>), (variant_init<ID_Ed25519, true, false>),
                    digest_signverify_init<ID_Ed25519>);
const VNR_DISPATCH vnr_ed25519ph_signature_functions[] =
    EDDSA_FIXED(eddsa_sign<ECX_KEY_TYPE_ED25519>, eddsa_verify<ECX_KEY_TYPE_ED25519>, ed25519_key_types,
                (variant_init<ID_Ed25519ph, true, true>), (variant_init<ID_Ed25519ph, true, false>));
const VNR_DISPATCH vnr_ed25519ctx_signature_functions[] =
    EDDSA_FIXED(eddsa_sign<ECX_KEY_TYPE_ED25519>, eddsa_verify<ECX_KEY_TYPE_ED25519>, ed25519_key_types,
                (variant_init<ID_Ed25519ctx, true, false>), (variant_init<ID_Ed25519ctx, true, false>));
const VNR_DISPATCH vnr_ed448_signature_functions[] =
    EDDSA_CHOOSABLE(eddsa_sign<ECX_KEY_TYPE_ED448>, eddsa_verify<ECX_KEY_TYPE_ED448>, ed448_key_types,
                    (variant_init<ID_Ed448, false, true>), (variant_init<ID_Ed448, true, false>),
                    digest_signverify_init<ID_Ed448>);
const VNR_DISPATCH vnr_ed448ph_signature_functions[] =
    EDDSA_FIXED(eddsa_sign<ECX_KEY_TYPE_ED448>, eddsa_verify<ECX_KEY_TYPE_ED448>, ed448_key_types,
                (variant_init<ID_Ed448ph, true, true>), (variant_init<ID_Ed448ph, true, false>));

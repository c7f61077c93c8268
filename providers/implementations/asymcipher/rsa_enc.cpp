// RSA encryption and decryption of the default provider: RSAES-PKCS1-v1_5
// (RFC 8017 7.2; decryption with implicit rejection by default), RSAES-OAEP
// (RFC 8017 7.1) with a chosen digest, MGF1 digest and label, raw RSA, and
// the TLS pre-master-secret decryption (RFC 5246 7.4.7.1), which answers a
// wrong padding or version with 48 random bytes.  The OAEP encoding and the
// TLS check run here; the rest is the RSA core's.
// Constant time in the decrypted block: the OAEP, implicit-rejection and
// TLS checks are the core's constant-time ones, and the decryption's result
// is turned into the answer by a selection on its sign bit, without a
// branch.

#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/params_table.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "prov/securitycheck.h"
#include "tables/asym_cipher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// The pre-master secret of TLS (RFC 5246 7.4.7.1): two version bytes and
// 46 random ones.
constexpr size_t kTlsMasterSecretLen = 48;
// The room the name parameters are read into.
constexpr size_t kMdNameSize = 50;
constexpr size_t kPropsSize = 256;

struct vnr_rsa_asym_context {
    VNR_LIB_CTX *libctx;  // borrowed
    RSA *rsa;
    int32_t pad_mode;
    int32_t operation;
    EVP_MD *oaep_md;  // null: SHA-1, fetched at first use
    EVP_MD *mgf1_md;  // null: the OAEP digest
    unsigned char *oaep_label;
    size_t oaep_labellen;
    uint32_t client_version;
    uint32_t alt_version;
    uint32_t implicit_rejection;
};

// The padding names; lookups run first to last, so 4 is named "oaep".
struct pad_name {
    int32_t id;
    const char *name;
};
constexpr pad_name kPadNames[] = {
    {RSA_PKCS1_PADDING, "pkcs1"},
    {RSA_NO_PADDING, "none"},
    {RSA_PKCS1_OAEP_PADDING, "oaep"},
    {RSA_PKCS1_OAEP_PADDING, "oeap"},
};

const char *pad_name_of(int32_t id) {
    for (const pad_name &p : kPadNames)
        if (p.id == id) return p.name;
    return nullptr;
}

// The number of a name given as text of len bytes (a terminating zero
// within them ends it); 0 for a name not in the table (which no padding
// has).
int32_t pad_id_of(const char *text, size_t len) {
    const size_t n = strnlen(text, len);
    for (const pad_name &p : kPadNames)
        if (std::strlen(p.name) == n && std::memcmp(p.name, text, n) == 0) return p.id;
    return 0;
}

void *rsa_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<vnr_rsa_asym_context *>(VNR_zalloc(sizeof(vnr_rsa_asym_context)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

int rsa_set_ctx_params(void *vctx, const VNR_PARAM params[]);

int rsa_init(void *vctx, void *vrsa, const VNR_PARAM params[], int operation) {
    auto *ctx = static_cast<vnr_rsa_asym_context *>(vctx);
    auto *rsa = static_cast<RSA *>(vrsa);
    if (!vnr_prov_is_running(nullptr) || !ctx || !rsa) return 0;
    if (!vnr_rsa_key_op_hold(&ctx->rsa, rsa, operation)) return 0;
    ctx->operation = operation;
    ctx->implicit_rejection = 1;
    if (RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK) != RSA_FLAG_TYPE_RSA)
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
    ctx->pad_mode = RSA_PKCS1_PADDING;
    return rsa_set_ctx_params(ctx, params);
}

int rsa_encrypt_init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
    return rsa_init(vctx, vrsa, params, VNR_KEY_OP_ENCRYPT);
}

int rsa_decrypt_init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
    return rsa_init(vctx, vrsa, params, VNR_KEY_OP_DECRYPT);
}

// The OAEP digest, SHA-1 fetched into the context when none is set.
const EVP_MD *oaep_md(vnr_rsa_asym_context *ctx) {
    if (!ctx->oaep_md) ctx->oaep_md = EVP_MD_fetch(ctx->libctx, "SHA-1", nullptr);
    if (!ctx->oaep_md) VNR_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
    return ctx->oaep_md;
}

// The modulus length: 0 (an error raised) for an empty key.
size_t modulus_len(const vnr_rsa_asym_context *ctx) {
    const int len = RSA_size(ctx->rsa);
    if (len <= 0) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    return static_cast<size_t>(len);
}

// The size query (no output buffer) answered with need bytes, or the
// output size checked against them: 1 answered, 0 refused, -1 to go on.
int answer_size(size_t need, const unsigned char *out, size_t *outlen, size_t outsize) {
    if (need == 0) return 0;
    if (!out) {
        *outlen = need;
        return 1;
    }
    if (outsize < need) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_LENGTH, 0);
    return -1;
}

int rsa_encrypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *in,
                size_t inlen) {
    auto *ctx = static_cast<vnr_rsa_asym_context *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->rsa) return 0;
    const size_t len = modulus_len(ctx);
    if (const int r = answer_size(len, out, outlen, outsize); r >= 0) return r;
    if (inlen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_LENGTH, 0);
    const int k = static_cast<int>(len);
    int ret;
    if (ctx->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        auto *block = static_cast<unsigned char *>(VNR_alloc(len));
        if (!block) return 0;
        const EVP_MD *md = oaep_md(ctx);
        if (!md || !vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(ctx->libctx, block, k, in, static_cast<int>(inlen),
                                                           ctx->oaep_label, static_cast<int>(ctx->oaep_labellen),
                                                           md, ctx->mgf1_md)) {
            VNR_clear_free(block, len);
            return 0;
        }
        ret = RSA_public_encrypt(k, block, out, ctx->rsa, RSA_NO_PADDING);
        VNR_clear_free(block, len);
    } else {
        ret = RSA_public_encrypt(static_cast<int>(inlen), in, out, ctx->rsa, ctx->pad_mode);
    }
    if (ret < 0) return ret;
    *outlen = static_cast<size_t>(ret);
    return 1;
}

int rsa_decrypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *in,
                size_t inlen) {
    auto *ctx = static_cast<vnr_rsa_asym_context *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->rsa) return 0;
    // TLS answers the 48 bytes of a pre-master secret whatever the key.
    const size_t need = ctx->pad_mode == RSA_PKCS1_WITH_TLS_PADDING ? kTlsMasterSecretLen : modulus_len(ctx);
    if (const int r = answer_size(need, out, outlen, outsize); r >= 0) return r;
    // The core takes int lengths; a longer input is no ciphertext.
    if (inlen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_LENGTH, 0);
    const int flen = static_cast<int>(inlen);
    const int tlen = outsize > INT_MAX ? INT_MAX : static_cast<int>(outsize);

    int ret;
    if (ctx->pad_mode == RSA_PKCS1_OAEP_PADDING || ctx->pad_mode == RSA_PKCS1_WITH_TLS_PADDING) {
        const int k = RSA_size(ctx->rsa);
        if (k <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
        const size_t blen = static_cast<size_t>(k);
        auto *block = static_cast<unsigned char *>(VNR_alloc(blen));
        if (!block) return 0;
        // The block is the decrypted message: wiped whatever the outcome.
        if (RSA_private_decrypt(flen, in, block, ctx->rsa, RSA_NO_PADDING) != k) {
            VNR_clear_free(block, blen);
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_DECRYPT, 0);
        }
        if (ctx->pad_mode == RSA_PKCS1_OAEP_PADDING) {
            const EVP_MD *md = oaep_md(ctx);
            if (!md) {
                VNR_clear_free(block, blen);
                return 0;
            }
            ret = RSA_padding_check_PKCS1_OAEP_mgf1(out, tlen, block, k, k, ctx->oaep_label,
                                                    static_cast<int>(ctx->oaep_labellen), md, ctx->mgf1_md);
        } else {
            if (ctx->client_version == 0) {
                VNR_clear_free(block, blen);
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_TLS_CLIENT_VERSION, 0);
            }
            ret = vnr_rsa_padding_check_PKCS1_type_2_TLS(ctx->libctx, out, outsize, block, blen,
                                                         static_cast<int>(ctx->client_version),
                                                         static_cast<int>(ctx->alt_version));
        }
        VNR_clear_free(block, blen);
    } else {
        int pad = ctx->pad_mode;
        if (pad == RSA_PKCS1_PADDING && ctx->implicit_rejection == 0) pad = RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING;
        ret = RSA_private_decrypt(flen, in, out, ctx->rsa, pad);
    }
    // No branch on the outcome of the padding check: the length and the
    // answer are selected by the sign bit of the result.
    const size_t ok = ~vnr::ct::mask_msb(static_cast<size_t>(static_cast<ptrdiff_t>(ret)));
    *outlen = vnr::ct::select(ok, static_cast<size_t>(ret), *outlen);
    return vnr::ct::select_int(static_cast<unsigned>(ok), 1, 0);
}

void rsa_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_rsa_asym_context *>(vctx);
    if (!ctx) return;
    RSA_free(ctx->rsa);
    EVP_MD_free(ctx->oaep_md);
    EVP_MD_free(ctx->mgf1_md);
    VNR_free(ctx->oaep_label);
    VNR_free(ctx);
}

void *rsa_dupctx(void *vctx) {
    auto *src = static_cast<vnr_rsa_asym_context *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !src) return nullptr;
    auto *dst = static_cast<vnr_rsa_asym_context *>(VNR_alloc(sizeof(vnr_rsa_asym_context)));
    if (!dst) return nullptr;
    *dst = *src;
    // Each reference is taken before its slot is filled, so that freeing a
    // failed copy drops exactly what it holds.
    dst->rsa = nullptr;
    dst->oaep_md = dst->mgf1_md = nullptr;
    dst->oaep_label = nullptr;
    bool ok = !src->rsa || RSA_up_ref(src->rsa);
    if (ok) dst->rsa = src->rsa;
    ok = ok && (!src->oaep_md || EVP_MD_up_ref(src->oaep_md));
    if (ok) dst->oaep_md = src->oaep_md;
    ok = ok && (!src->mgf1_md || EVP_MD_up_ref(src->mgf1_md));
    if (ok) dst->mgf1_md = src->mgf1_md;
    if (ok && src->oaep_label) {
        dst->oaep_label = static_cast<unsigned char *>(VNR_alloc(src->oaep_labellen ? src->oaep_labellen : 1));
        if (dst->oaep_label) std::memcpy(dst->oaep_label, src->oaep_label, src->oaep_labellen);
        ok = dst->oaep_label != nullptr;
    }
    if (!ok) {
        rsa_freectx(dst);
        return nullptr;
    }
    return dst;
}

// ---- parameters ---------------------------------------------------------------

// The settable table and the gettable one (which answers the label as a
// pointer to it); the unsigned numbers end both, in the same order.
#define RSA_ENC_NUMBER_ROWS(T)                                                                                \
    vnr::sized(vnr::pd(T::tls_client_version, "tls-client-version", VNR_PARAM_UNSIGNED_INTEGER),              \
               sizeof(unsigned int)),                                                                     \
        vnr::sized(vnr::pd(T::tls_negotiated_version, "tls-negotiated-version", VNR_PARAM_UNSIGNED_INTEGER),  \
                   sizeof(unsigned int)),                                                                 \
        vnr::sized(vnr::pd(T::implicit_rejection, "implicit-rejection", VNR_PARAM_UNSIGNED_INTEGER),          \
                   sizeof(unsigned int))
enum class set_p {
    digest,
    digest_props,
    pad_mode,
    mgf1_digest,
    mgf1_properties,
    oaep_label,
    tls_client_version,
    tls_negotiated_version,
    implicit_rejection,
    n_
};
constexpr vnr::param_desc<set_p> kSetParams[] = {
    vnr::pd(set_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::digest_props, "digest-props", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::pad_mode, "pad-mode", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::mgf1_digest, "mgf1-digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::mgf1_properties, "mgf1-properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(set_p::oaep_label, "oaep-label", VNR_PARAM_OCTET_STRING),
    RSA_ENC_NUMBER_ROWS(set_p),
};
static_assert(vnr::param_table_ok(kSetParams));
enum class get_p { digest, pad_mode, mgf1_digest, oaep_label, tls_client_version, tls_negotiated_version,
                   implicit_rejection, n_ };
constexpr vnr::param_desc<get_p> kGetParams[] = {
    vnr::pd(get_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(get_p::pad_mode, "pad-mode", VNR_PARAM_UTF8_STRING),
    vnr::pd(get_p::mgf1_digest, "mgf1-digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(get_p::oaep_label, "oaep-label", VNR_PARAM_OCTET_PTR),
    RSA_ENC_NUMBER_ROWS(get_p),
};
static_assert(vnr::param_table_ok(kGetParams));
#undef RSA_ENC_NUMBER_ROWS
constexpr auto kSettable = vnr::param_list<kSetParams>();
constexpr auto kGettable = vnr::param_list<kGetParams>();

// The fields of the numbers, in the order of their rows.
constexpr uint32_t vnr_rsa_asym_context::*kNumbers[] = {
    &vnr_rsa_asym_context::client_version,
    &vnr_rsa_asym_context::alt_version,
    &vnr_rsa_asym_context::implicit_rejection,
};

int rsa_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_rsa_asym_context *>(vctx);
    if (!ctx) return 0;
    const auto f = vnr::pick(params, kGetParams);
    VNR_PARAM *p;
    if ((p = f[get_p::digest]) && !VNR_PARAM_set_utf8_string(p, ctx->oaep_md ? EVP_MD_get0_name(ctx->oaep_md) : ""))
        return 0;
    if ((p = f[get_p::pad_mode])) {
        if (p->data_type == VNR_PARAM_INTEGER) {
            if (!VNR_PARAM_set_int(p, ctx->pad_mode)) return 0;
        } else if (p->data_type == VNR_PARAM_UTF8_STRING) {
            // A mode without a name (TLS) leaves the parameter unset; the
            // other keys are still answered.
            if (const char *name = pad_name_of(ctx->pad_mode)) {
                if (!VNR_PARAM_set_utf8_string(p, name)) return 0;
            } else {
                VNR_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            }
        } else {
            return 0;
        }
    }
    if ((p = f[get_p::mgf1_digest])) {
        const EVP_MD *md = ctx->mgf1_md ? ctx->mgf1_md : ctx->oaep_md;
        if (!VNR_PARAM_set_utf8_string(p, md ? EVP_MD_get0_name(md) : "")) return 0;
    }
    if ((p = f[get_p::oaep_label]) && !VNR_PARAM_set_octet_ptr(p, ctx->oaep_label, ctx->oaep_labellen)) return 0;
    for (size_t i = 0; i < std::size(kNumbers); ++i)
        if ((p = f.at[static_cast<size_t>(get_p::tls_client_version) + i]) &&
            !VNR_PARAM_set_uint(p, ctx->*kNumbers[i]))
            return 0;
    return 1;
}

// Fetches the digest named by record name with the query of record props
// (none when absent) into *slot; 1 when the name is absent.  A failed fetch
// leaves the slot as it was.
int set_digest(vnr_rsa_asym_context *ctx, const VNR_PARAM *name, const VNR_PARAM *props, EVP_MD **slot) {
    if (!name) return 1;
    char mdname[kMdNameSize];
    char mdprops[kPropsSize];
    char *str = mdname;
    if (!VNR_PARAM_get_utf8_string(name, &str, sizeof(mdname))) return 0;
    const char *query = nullptr;
    if (props) {
        str = mdprops;
        if (!VNR_PARAM_get_utf8_string(props, &str, sizeof(mdprops))) return 0;
        query = mdprops;
    }
    // The digest held stays when the name fetches none: a refused setting
    // leaves the setting as it was.
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, mdname, query);
    if (!md) return 0;
    EVP_MD_free(*slot);
    *slot = md;
    return 1;
}

int set_pad_mode(vnr_rsa_asym_context *ctx, const VNR_PARAM *p) {
    int32_t mode = 0;
    switch (p->data_type) {
    case VNR_PARAM_INTEGER: {
        int v = 0;
        if (!VNR_PARAM_get_int(p, &v)) return 0;
        mode = v;
        break;
    }
    case VNR_PARAM_UTF8_STRING:
        if (!p->data) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        mode = pad_id_of(static_cast<const char *>(p->data), p->data_size);
        // A name outside the table is refused where it is set, not stored
        // as mode 0 for the core to refuse at the first operation.
        if (mode == 0) {
            char name[16] = "";
            std::memcpy(name, p->data, std::min(p->data_size, sizeof(name) - 1));
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "unknown padding mode %s", name);
            return 0;
        }
        break;
    default: return 0;
    }
    // PSS is a signature padding.
    if (mode == RSA_PKCS1_PSS_PADDING) return 0;
    if (mode == RSA_PKCS1_OAEP_PADDING && !ctx->oaep_md) {
        ctx->oaep_md = EVP_MD_fetch(ctx->libctx, "SHA1", "");
        if (!ctx->oaep_md) return 0;
    }
    ctx->pad_mode = mode;
    return 1;
}

int rsa_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_rsa_asym_context *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kSetParams);
    if (!vnr::text_or_absent(f[set_p::digest_props]) || !vnr::text_or_absent(f[set_p::mgf1_properties])) return 0;
    if (!set_digest(ctx, f[set_p::digest], f[set_p::digest_props], &ctx->oaep_md)) return 0;
    const VNR_PARAM *p;
    if ((p = f[set_p::pad_mode]) && !set_pad_mode(ctx, p)) return 0;
    if (!set_digest(ctx, f[set_p::mgf1_digest], f[set_p::mgf1_properties], &ctx->mgf1_md)) return 0;
    if ((p = f[set_p::oaep_label])) {
        void *label = nullptr;
        size_t len = 0;
        if (!VNR_PARAM_get_octet_string(p, &label, 0, &len)) return 0;
        VNR_free(ctx->oaep_label);
        ctx->oaep_label = static_cast<unsigned char *>(label);
        ctx->oaep_labellen = len;
    }
    for (size_t i = 0; i < std::size(kNumbers); ++i) {
        unsigned int v;
        if (!(p = f.at[static_cast<size_t>(set_p::tls_client_version) + i])) continue;
        if (!VNR_PARAM_get_uint(p, &v)) return 0;
        ctx->*kNumbers[i] = v;
    }
    return 1;
}

}  // namespace

const VNR_DISPATCH vnr_rsa_asym_cipher_functions[] = {
    VNR_FN(ASYM_CIPHER_NEWCTX, rsa_newctx),
    VNR_FN(ASYM_CIPHER_ENCRYPT_INIT, rsa_encrypt_init),
    VNR_FN(ASYM_CIPHER_ENCRYPT, rsa_encrypt),
    VNR_FN(ASYM_CIPHER_DECRYPT_INIT, rsa_decrypt_init),
    VNR_FN(ASYM_CIPHER_DECRYPT, rsa_decrypt),
    VNR_FN(ASYM_CIPHER_FREECTX, rsa_freectx),
    VNR_FN(ASYM_CIPHER_DUPCTX, rsa_dupctx),
    VNR_FN(ASYM_CIPHER_GET_CTX_PARAMS, rsa_get_ctx_params),
    VNR_FN(ASYM_CIPHER_GETTABLE_CTX_PARAMS, vnr_prov::params_list<kGettable>),
    VNR_FN(ASYM_CIPHER_SET_CTX_PARAMS, rsa_set_ctx_params),
    VNR_FN(ASYM_CIPHER_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),
    {0, nullptr},
};

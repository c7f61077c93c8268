// Cipher controls, context parameters and pipelines: a numbered control
// goes to a legacy record's control function or becomes named parameters
// of a provider cipher context; pipelined calls hand up to 32 independent
// buffers to a provider at once.

#include "internal/evp.h"
#include "internal/evp_record.h"

#include "internal/err.h"
#include "internal/param_names.h"
#include "internal/params.h"

#include <iterator>

namespace {

// The control entry point sorts each call by the context's cipher: none set is an error, a record
// without a provider goes to its own control function, and for provider ciphers the two tag
// controls take a short path while the rest go through one switch. That switch fills a small
// parameter array, then sets it on or gets it from the provider context. Setting a key or IV
// length, here or through a parameter array, also drops the length cached in the context by
// storing -1. The pipeline calls must run as init, then update, then final, because init stores
// the pipe count that the other two loop over.
constexpr int kUnsupported = -1;
// The lengths the front end caches, as a parameter array may set them.
constexpr int kLengthIds[] = {vnr::param_id("keylen"), vnr::param_id("ivlen")};
// Control 25 reads a parameter record of at least this many bytes.
constexpr int kMultiblockParamSize = 16;

int set_ctx(EVP_CIPHER_CTX *ctx, const VNR_PARAM *params) {
    return evp_do_cipher_ctx_set_params(ctx->cipher, ctx->algctx, params);
}

int get_ctx(EVP_CIPHER_CTX *ctx, VNR_PARAM *params) {
    return evp_do_cipher_ctx_get_params(ctx->cipher, ctx->algctx, params);
}

[[gnu::cold, gnu::noinline]] int unsupported() {
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED, 0);
}

// Only -1 is translated, into a raised error and a return of 0. Other results pass through, so 1
// stays 1, 0 stays 0 without a new error, and -2 stays -2.
int conclude(int ret) {
    if (ret == kUnsupported) [[unlikely]]
        return unsupported();
    return ret;
}

// The tag of every record: the provider's typed tag function where the
// cipher has one (given a buffer), else one parameter, straight to the
// provider's function (the forwarding, which raises the reason of a missing
// one, only without it).
[[gnu::noinline]] int tag_param_ctrl(EVP_CIPHER_CTX *ctx, bool get, int arg, void *ptr) {
    // The parameter wraps the caller's buffer itself, so one array serves both directions: a get
    // has the tag written to ptr, a set has it read from there.
    VNR_PARAM tag[2] = {vnr::param_of("tag", VNR_PARAM_OCTET_STRING, ptr, static_cast<size_t>(arg)),
                        vnr::param_end()};
    const EVP_CIPHER *c = ctx->cipher;
    if (get) return conclude(c->get_ctx_params ? c->get_ctx_params(ctx->algctx, tag) : get_ctx(ctx, tag));
    return conclude(c->set_ctx_params ? c->set_ctx_params(ctx->algctx, tag) : set_ctx(ctx, tag));
}

inline int tag_ctrl(EVP_CIPHER_CTX *ctx, bool get, int arg, void *ptr) {
    const EVP_CIPHER *c = ctx->cipher;
    // A null ptr takes the parameter path even when the typed function exists. The typed
    // function's result goes back as it is, without passing through conclude.
    if (c->aead_tag && ptr != nullptr)
        return c->aead_tag(ctx->algctx, static_cast<unsigned char *>(ptr), static_cast<size_t>(arg), get);
    return tag_param_ctrl(ctx, get, arg, ptr);
}

// Every control but the tag's: out of line, so that its frame (the
// parameter lists of the controls that take several) is not the tag's.
[[gnu::noinline]] int provider_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    // Each slot starts as an end marker, so a case that fills only the first leaves a terminated
    // list. The longest list here has three parameters, which leaves the fourth slot as its end.
    VNR_PARAM params[4] = {vnr::param_end(), vnr::param_end(), vnr::param_end(), vnr::param_end()};
    // Parameters built from sz and i hold their addresses, so both are declared outside the switch
    // to stay alive until the set or get below. For a get, the provider's answer replaces the
    // value that came from arg.
    size_t sz = static_cast<size_t>(arg);
    unsigned int i = 0;
    int set_params = 1;
    // Only the multiblock cases may read through p; in the others ptr is a plain buffer, an int to
    // fill, or unused.
    auto *p = static_cast<EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM *>(ptr);
    int ret;
    switch (type) {
    case EVP_CTRL_INIT: return 1;
    case EVP_CTRL_SET_KEY_LENGTH:
        if (arg < 0) return 0;
        // A request for the cached length succeeds without calling the provider. With 16 cached,
        // asking for 16 returns 1 here, while asking for 32 goes on to the provider.
        if (ctx->key_len == arg) return 1;
        // The cached length is dropped before the provider is asked, so a refused length does not
        // leave a stale value behind either.
        ctx->key_len = -1;
        params[0] = VNR_PARAM_make_size_t("keylen", &sz);
        break;
    case EVP_CTRL_GET_RC2_KEY_BITS:
        set_params = 0;
        params[0] = VNR_PARAM_make_size_t("keybits", &sz);
        break;
    case EVP_CTRL_SET_RC2_KEY_BITS: params[0] = VNR_PARAM_make_size_t("keybits", &sz); break;
    case EVP_CTRL_GET_RC5_ROUNDS:
        if (arg < 0) return 0;
        set_params = 0;
        params[0] = VNR_PARAM_make_uint("rounds", &i);
        break;
    case EVP_CTRL_SET_RC5_ROUNDS:
        if (arg < 0) return 0;
        i = static_cast<unsigned int>(arg);
        params[0] = VNR_PARAM_make_uint("rounds", &i);
        break;
    case EVP_CTRL_RAND_KEY:
        set_params = 0;
        params[0] = VNR_PARAM_make_octet_string("randkey", ptr, sz);
        break;
    case EVP_CTRL_AEAD_SET_IVLEN:
        if (arg < 0) return 0;
        if (ctx->iv_len == arg) return 1;
        ctx->iv_len = -1;
        params[0] = VNR_PARAM_make_size_t("ivlen", &sz);
        break;
    case EVP_CTRL_AEAD_SET_IV_FIXED: params[0] = VNR_PARAM_make_octet_string("tlsivfixed", ptr, sz); break;
    case EVP_CTRL_GCM_IV_GEN:
        set_params = 0;
        if (arg < 0) sz = 0;  // the provider uses the IV length
        params[0] = VNR_PARAM_make_octet_string("tlsivgen", ptr, sz);
        break;
    case EVP_CTRL_CCM_SET_L:
        // The control gives the size of the length field, and nonce and length field share 15
        // bytes. An arg of 3 sets an IV of 12 bytes; the limits 2 and 8 give 13 and 7.
        if (arg < 2 || arg > 8) return 0;
        ctx->iv_len = -1;
        sz = static_cast<size_t>(15 - arg);
        params[0] = VNR_PARAM_make_size_t("ivlen", &sz);
        break;
    // This takes two calls: the additional data is set first, then the padding it leads to is read
    // back. By then sz no longer serves as the data's length, so it can receive the padding, which
    // becomes the return value.
    case EVP_CTRL_AEAD_TLS1_AAD:
        params[0] = VNR_PARAM_make_octet_string("tlsaad", ptr, sz);
        ret = set_ctx(ctx, params);
        if (ret <= 0) return conclude(ret);
        params[0] = VNR_PARAM_make_size_t("tlsaadpad", &sz);
        ret = get_ctx(ctx, params);
        if (ret <= 0) return conclude(ret);
        return static_cast<int>(sz);
    case EVP_CTRL_AEAD_SET_MAC_KEY:
        if (arg < 0) return -1;
        params[0] = VNR_PARAM_make_octet_string("mackey", ptr, sz);
        break;
    case EVP_CTRL_GCM_SET_IV_INV:
        if (arg < 0) return 0;
        params[0] = VNR_PARAM_make_octet_string("tlsivinv", ptr, sz);
        break;
    case EVP_CTRL_TLS1_1_MULTIBLOCK_AAD:
        if (arg < kMultiblockParamSize) return 0;
        params[0] = VNR_PARAM_make_octet_string("tls1multi_aad", const_cast<unsigned char *>(p->inp), p->len);
        params[1] = VNR_PARAM_make_uint("tls1multi_interleave", &p->interleave);
        ret = set_ctx(ctx, params);
        if (ret <= 0) return ret;
        // The first two slots are refilled for the get: sz receives the packed length to return,
        // and the interleave is written back into the caller's record.
        params[0] = VNR_PARAM_make_size_t("tls1multi_aadpacklen", &sz);
        params[1] = VNR_PARAM_make_uint("tls1multi_interleave", &p->interleave);
        ret = get_ctx(ctx, params);
        return ret <= 0 ? 0 : static_cast<int>(sz);
    case EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT:
        params[0] = VNR_PARAM_make_octet_string("tls1multi_enc", p->out, p->len);
        params[1] = VNR_PARAM_make_octet_string("tls1multi_encin", const_cast<unsigned char *>(p->inp), p->len);
        params[2] = VNR_PARAM_make_uint("tls1multi_interleave", &p->interleave);
        ret = set_ctx(ctx, params);
        if (ret <= 0) return ret;
        params[0] = VNR_PARAM_make_size_t("tls1multi_enclen", &sz);
        // The second slot still holds the input buffer from the set, so it must become the end
        // marker. The interleave left in the third slot then lies past the end and is not seen.
        params[1] = VNR_PARAM_make_end();
        ret = get_ctx(ctx, params);
        return ret <= 0 ? 0 : static_cast<int>(sz);
    // The fragment size goes in through sz and the buffer size needed for it comes back through
    // the same variable.
    case EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE:
        params[0] = VNR_PARAM_make_size_t("tls1multi_maxsndfrag", &sz);
        ret = set_ctx(ctx, params);
        if (ret <= 0) return 0;
        params[0] = VNR_PARAM_make_size_t("tls1multi_maxbufsz", &sz);
        ret = get_ctx(ctx, params);
        return ret <= 0 ? 0 : static_cast<int>(sz);
    case EVP_CTRL_SET_SPEED:
        if (arg < 0) return 0;
        i = static_cast<unsigned int>(arg);
        params[0] = VNR_PARAM_make_uint("speed", &i);
        break;
    default: return conclude(kUnsupported);
    }
    // The cases that broke out of the switch with a filled list meet here; those needing two calls
    // have already returned.
    ret = set_params ? set_ctx(ctx, params) : get_ctx(ctx, params);
    if (ret > 0) {
        // These two gets wrote to locals of the provider's types, so the value is converted to the
        // caller's int, and only after success; on failure *ptr is left alone.
        if (type == EVP_CTRL_GET_RC2_KEY_BITS) *static_cast<int *>(ptr) = static_cast<int>(sz);
        if (type == EVP_CTRL_GET_RC5_ROUNDS) *static_cast<int *>(ptr) = static_cast<int>(i);
    }
    return conclude(ret);
}

// The checks of both pipelined data calls.
int pipeline_checks(EVP_CIPHER_CTX *ctx, bool have_fn, int missing_reason) {
    // The cipher is tested before its provider because the second test reads through it. Callers
    // guard have_fn against a null cipher for the same reason, so that this error can be reported.
    if (!ctx->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    if (!ctx->cipher->prov) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, 0);
    if (!have_fn) VNR_RAISE_RETURN(ERR_LIB_EVP, missing_reason, 0);
    return 1;
}

[[gnu::cold, gnu::noinline]] int no_cipher() {
    VNR_RAISE_IN("EVP_CIPHER_CTX_ctrl", ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
    return 0;
}

// A legacy record's control function.
[[gnu::noinline]] int legacy_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    if (!ctx->cipher->ctrl) {
        VNR_RAISE_IN("EVP_CIPHER_CTX_ctrl", ERR_LIB_EVP, EVP_R_CTRL_NOT_IMPLEMENTED);
        return 0;
    }
    return conclude(vnr_call(ctx->cipher->ctrl, ctx, type, arg, ptr));
}

int pipeline_init(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key, size_t keylen,
                  size_t numpipes, const unsigned char **iv, size_t ivlen, int enc) {
    if (numpipes > EVP_MAX_PIPES) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_TOO_MANY_PIPES, 0);
    ctx->numpipes = numpipes;
    // Key and IV are null and the pipeline flag is 1, so this only binds the cipher and makes its
    // provider context. The keys and IVs go to the pipeline init below.
    if (!evp_cipher_init_internal(ctx, cipher, nullptr, nullptr, nullptr, enc, 1, nullptr)) return 0;
    // The function is taken from the context, not from the argument, which may be null to keep the
    // current cipher or may have been replaced by a fetched implementation.
    const auto &init = enc ? ctx->cipher->p_einit : ctx->cipher->p_dinit;
    if (!init) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    return init(ctx->algctx, key, keylen, numpipes, iv, ivlen, static_cast<const VNR_PARAM *>(nullptr));
}

}  // namespace

extern "C" {

// The tag's path keeps no frame: every other case, and every reason,
// out of line (raised in the name of the control).
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    if (!ctx || !ctx->cipher) [[unlikely]]
        return no_cipher();
    if (!ctx->cipher->prov) return legacy_ctrl(ctx, type, arg, ptr);
    // Both tag controls must be caught here, since the switch in provider_ctrl has no case for
    // them and would report them as unsupported.
    if (type == EVP_CTRL_AEAD_GET_TAG || type == EVP_CTRL_AEAD_SET_TAG)
        return tag_ctrl(ctx, type == EVP_CTRL_AEAD_GET_TAG, arg, ptr);
    return provider_ctrl(ctx, type, arg, ptr);
}

int EVP_CIPHER_CTX_set_params(EVP_CIPHER_CTX *ctx, const VNR_PARAM params[]) {
    if (!ctx->cipher || !ctx->cipher->set_ctx_params) return 0;
    int r = ctx->cipher->set_ctx_params(ctx->algctx, params);
    if (r > 0) {
        // The key and IV lengths are asked of the provider again: the
        // front end caches what the provider took, not what was offered (a
        // cipher whose lengths are fixed keeps its own).
        const VNR_PARAM *lens[std::size(kLengthIds)];
        vnr::param_pick(params, kLengthIds, lens);
        // The value read is discarded: the read only checks that the length fits an int. If it
        // does not, the call returns 0 although the provider accepted the parameters, and the
        // cache is dropped in both cases.
        const auto ask_again = [&](const VNR_PARAM *p, int &cached) {
            if (p) {
                int v = 0;
                if (!VNR_PARAM_get_int(p, &v)) r = 0;
                cached = -1;
            }
        };
        // The indexes follow the order of kLengthIds, key length first, so a change there must be
        // matched here.
        ask_again(lens[0], ctx->key_len);
        ask_again(lens[1], ctx->iv_len);
    }
    return r;
}

int EVP_CIPHER_CTX_get_params(EVP_CIPHER_CTX *ctx, VNR_PARAM params[]) {
    if (ctx->cipher && ctx->cipher->get_ctx_params) return ctx->cipher->get_ctx_params(ctx->algctx, params);
    return 0;
}

const VNR_PARAM *EVP_CIPHER_CTX_settable_params(EVP_CIPHER_CTX *ctx) {
    return ctx ? evp_ctx_descriptors_of(ctx->cipher, &EVP_CIPHER::settable_ctx_params, ctx->algctx) : nullptr;
}

const VNR_PARAM *EVP_CIPHER_CTX_gettable_params(EVP_CIPHER_CTX *ctx) {
    return ctx ? evp_ctx_descriptors_of(ctx->cipher, &EVP_CIPHER::gettable_ctx_params, ctx->algctx) : nullptr;
}

// Update and final serve both directions, but init is separate. A cipher with p_einit and no
// p_dinit can therefore pipeline encryption only. The cipher must not be null.
int EVP_CIPHER_can_pipeline(const EVP_CIPHER *cipher, int enc) {
    return ((enc && cipher->p_einit) || (!enc && cipher->p_dinit)) && cipher->p_cupdate && cipher->p_cfinal;
}

// The iv array has one pointer per pipe, while the key and the IV length are shared by all pipes.
int EVP_CipherPipelineEncryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                                  size_t keylen, size_t numpipes, const unsigned char **iv, size_t ivlen) {
    return pipeline_init(ctx, cipher, key, keylen, numpipes, iv, ivlen, 1);
}

int EVP_CipherPipelineDecryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                                  size_t keylen, size_t numpipes, const unsigned char **iv, size_t ivlen) {
    return pipeline_init(ctx, cipher, key, keylen, numpipes, iv, ivlen, 0);
}

int EVP_CipherPipelineUpdate(EVP_CIPHER_CTX *ctx, unsigned char **out, size_t *outl, const size_t *outsize,
                             const unsigned char **in, const size_t *inl) {
    if (!outl || !inl) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!pipeline_checks(ctx, ctx->cipher && ctx->cipher->p_cupdate, EVP_R_UPDATE_ERROR)) return 0;
    // Counts are cleared before the provider runs, so a pipe it never reaches reports zero bytes.
    // The caller's outl needs an entry for each pipe given at init.
    for (size_t i = 0; i < ctx->numpipes; i++) outl[i] = 0;
    return ctx->cipher->p_cupdate(ctx->algctx, ctx->numpipes, out, outl, outsize, in, inl);
}

int EVP_CipherPipelineFinal(EVP_CIPHER_CTX *ctx, unsigned char **out, size_t *outl, const size_t *outsize) {
    if (!outl) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!pipeline_checks(ctx, ctx->cipher && ctx->cipher->p_cfinal, EVP_R_FINAL_ERROR)) return 0;
    for (size_t i = 0; i < ctx->numpipes; i++) outl[i] = 0;
    return ctx->cipher->p_cfinal(ctx->algctx, ctx->numpipes, out, outl, outsize);
}

}  // extern "C"

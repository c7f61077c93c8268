// The cipher front end: cipher records built from providers' dispatch
// tables, the cipher context and its init, update and final with the
// legacy path's block buffering and PKCS padding, the single-call cipher,
// key length and padding switches, random keys, copies and resets.
//
// The legacy path runs for records that an engine hands out and for
// method-built records; a static record given to an init is replaced by the
// implementation fetched under its name.

#include "internal/evp.h"
#include "internal/evp_record.h"
#include "internal/evp_legacy.h"

#include "dravik/engine.h"
#include "dravik/objects.h"
#include "internal/core.h"
#include "internal/ct.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/rand.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/slot_stub.h"

#include <climits>
#include <cstring>

namespace {

void *provider_ctx(const EVP_CIPHER *cipher) {
    return cipher && cipher->prov ? vnr_provider_get_ctx(cipher->prov) : nullptr;
}

EVP_CIPHER *evp_cipher_new() {
    auto *cipher = static_cast<EVP_CIPHER *>(VNR_zalloc(sizeof(EVP_CIPHER)));
    if (cipher) cipher->refcnt.init(1);
    return cipher;
}

// The legacy block logic relies on a power of two of at most 32.
bool legacy_block_size_ok(int bl) { return bl == 1 || bl == 8 || bl == 16; }

// Input lengths of the 1-bit CFB records are in bits when the context says
// so; overlap is judged on whole bytes.
int overlap_length(const EVP_CIPHER_CTX *ctx, int inl) {
    if (ctx->flags & EVP_CIPH_FLAG_LENGTH_BITS) return inl / 8 + ((inl % 8) != 0 ? 1 : 0);
    return inl;
}

int do_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    return vnr_call(ctx->cipher->do_cipher, ctx, out, in, inl);
}

// The buffered update of the legacy path, both directions.
int evp_encrypt_decrypt_update(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                               int inl) {
    const int bl = ctx->cipher->block_size;
    const int cmpl = overlap_length(ctx, inl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) {
        if (bl == 1 && cmpl > 0 && vnr_is_partially_overlapping(out, in, static_cast<size_t>(cmpl))) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
        }
        int i = do_cipher(ctx, out, in, static_cast<size_t>(inl));
        if (i < 0) return 0;
        *outl = i;
        return 1;
    }
    if (inl <= 0) {
        *outl = 0;
        return inl == 0;
    }
    if (!in || !out) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (vnr_is_partially_overlapping(out + ctx->buf_len, in, static_cast<size_t>(cmpl))) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
    }
    if (ctx->buf_len == 0 && (inl & ctx->block_mask) == 0) {
        if (do_cipher(ctx, out, in, static_cast<size_t>(inl))) {
            *outl = inl;
            return 1;
        }
        *outl = 0;
        return 0;
    }
    if (bl > EVP_MAX_BLOCK_LENGTH) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    int i = ctx->buf_len;
    if (i != 0) {
        if (bl - i > inl) {
            std::memcpy(&ctx->buf[i], in, static_cast<size_t>(inl));
            ctx->buf_len += inl;
            *outl = 0;
            return 1;
        }
        int j = bl - i;
        if (((inl - j) & ~(bl - 1)) > INT_MAX - bl) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OUTPUT_WOULD_OVERFLOW, 0);
        }
        std::memcpy(&ctx->buf[i], in, static_cast<size_t>(j));
        inl -= j;
        in += j;
        if (!do_cipher(ctx, out, ctx->buf, static_cast<size_t>(bl))) return 0;
        out += bl;
        *outl = bl;
    } else {
        *outl = 0;
    }
    i = inl & (bl - 1);
    inl -= i;
    if (inl > 0) {
        if (!do_cipher(ctx, out, in, static_cast<size_t>(inl))) return 0;
        *outl += inl;
    }
    if (i != 0) std::memcpy(ctx->buf, &in[inl], static_cast<size_t>(i));
    ctx->buf_len = i;
    return 1;
}

// The checks common to update and final: 0 when the call cannot go on.
// These steps of every short message (the checks, the provider's call, the
// re-init with a new IV) are compiled into the entry points, so that a
// record layer's call costs one frame rather than four.
[[gnu::always_inline]] inline int check_direction(EVP_CIPHER_CTX *ctx, int *outl, int want_encrypt) {
    if (!outl) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    *outl = 0;
    if ((ctx->encrypt != 0) != (want_encrypt != 0)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, 0);
    if (!ctx->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    return 1;
}

// A provider's output count as the caller's int (evp_count_fits_int).
[[gnu::always_inline]] inline int provider_out_length(int ret, size_t soutl, int *outl, int reason) {
    if (!ret) return ret;
    if (!evp_count_fits_int(soutl)) VNR_RAISE_RETURN(ERR_LIB_EVP, reason, 0);
    *outl = static_cast<int>(soutl);
    return ret;
}

// The output room a provider update is offered (evp_cipher_update_room).
// A key wrap writes the input raised to whole 8-byte halves plus one half
// (RFC 3394 2.2.1, RFC 5649 4.1), which the caller's buffer is sized for.
[[gnu::always_inline]] inline size_t update_room(const EVP_CIPHER *cipher, int blocksize, size_t inl) {
    if ((cipher->flags & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE) return ((inl + 7) & ~size_t{7}) + 8;
    return evp_cipher_update_room(static_cast<size_t>(blocksize), inl);
}

[[gnu::always_inline]] inline int provider_update(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                                  const unsigned char *in, int inl) {
    const int blocksize = ctx->cipher->block_size;
    if (!ctx->cipher->cupdate || blocksize < 1) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    // A negative length never reaches a provider as a huge size.
    if (inl < 0) return 0;
    size_t soutl = 0;
    const size_t room = update_room(ctx->cipher, blocksize, static_cast<size_t>(inl));
    int ret = ctx->cipher->cupdate(ctx->algctx, out, &soutl, room, in, static_cast<size_t>(inl));
    return provider_out_length(ret, soutl, outl, EVP_R_UPDATE_ERROR);
}

// A built-in provider's update through its int entry, where the record
// has one: the same call as provider_update's, the count converted by the
// provider (the record is a provider one, its update entry and block size
// are there, the length is not negative).
[[gnu::always_inline]] inline int provider_update_int(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                                      const unsigned char *in, int inl) {
    const int ret = ctx->cipher->update_int(ctx->algctx, out, outl, in, inl);
    if (ret >= 0) [[likely]]
        return ret;
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
}

// The update entry's call out of line, for the records without the int
// entry: the entry points' int call then saves no register.
[[gnu::noinline]] int provider_update_sized(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                            const unsigned char *in, int inl) {
    return provider_update(ctx, out, outl, in, inl);
}

[[gnu::always_inline]] inline int provider_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    const int blocksize = ctx->cipher->block_size;  // the caller checked there is a cipher
    if (blocksize < 1 || !ctx->cipher->cfinal) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    size_t soutl = 0;
    int ret = ctx->cipher->cfinal(ctx->algctx, out, &soutl,
                             static_cast<size_t>(blocksize == 1 ? 0 : blocksize));
    return provider_out_length(ret, soutl, outl, EVP_R_FINAL_ERROR);
}

// A legacy record that ciphers and finalises by itself.
int custom_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    int ret = do_cipher(ctx, out, nullptr, 0);
    if (ret < 0) return 0;
    *outl = ret;
    return 1;
}

void reset_keeping(EVP_CIPHER_CTX *ctx, int enc) {
    unsigned long flags = ctx->flags;
    EVP_CIPHER_CTX_reset(ctx);
    ctx->encrypt = enc;
    ctx->flags = flags;
}

// The direction of an init (-1 keeps the context's) and its record.
[[gnu::always_inline]] inline int init_direction(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, int *enc) {
    if (*enc == -1) {
        *enc = ctx->encrypt;
    } else {
        *enc = *enc ? 1 : 0;
        ctx->encrypt = *enc;
    }
    if (!cipher && !ctx->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    return 1;
}

size_t non_negative(int v) { return v > 0 ? static_cast<size_t>(v) : 0; }

// Leaving a legacy cipher for a provider one: its cleanup runs once, its
// state is wiped and freed, and the context is reset without running the
// cleanup again on the freed state.
int release_legacy_state(EVP_CIPHER_CTX *ctx, int enc) {
    if (ctx->cipher->prov) return 1;
    if (ctx->cipher->cleanup && !vnr_call(ctx->cipher->cleanup, ctx)) return 0;
    if (ctx->cipher_data) VNR_clear_free(ctx->cipher_data, non_negative(ctx->cipher->ctx_size));
    ctx->cipher_data = nullptr;
    ctx->cipher = nullptr;
    reset_keeping(ctx, enc);
    return 1;
}

// Binds the provider record (fetching a static record's implementation)
// and makes its provider context; the common start of both provider inits.
int bind_provider_cipher(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, bool fetch_static) {
    if (!cipher->prov && fetch_static) {
        const char *name = cipher->nid == 0 ? "NULL" : OBJ_nid2shortname(cipher->nid);
        EVP_CIPHER *provciph = EVP_CIPHER_fetch(nullptr, name, "");
        if (!provciph) return 0;
        cipher = provciph;
        EVP_CIPHER_free(ctx->fetched_cipher);
        ctx->fetched_cipher = provciph;
    }
    if (!cipher->prov) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    if (cipher != ctx->fetched_cipher) {
        EVP_CIPHER_up_ref(const_cast<EVP_CIPHER *>(cipher));
        EVP_CIPHER_free(ctx->fetched_cipher);
        ctx->fetched_cipher = const_cast<EVP_CIPHER *>(cipher);
    }
    ctx->cipher = cipher;
    return 1;
}

// The provider context's final-idle byte, where its cipher has the entry:
// asked once per provider context, whose address it shares.
const unsigned char *final_idle_of(const EVP_CIPHER *cipher, void *algctx) {
    return algctx != nullptr && cipher->final_idle ? cipher->final_idle(algctx) : nullptr;
}

int make_algctx(EVP_CIPHER_CTX *ctx) {
    if (ctx->algctx) return 1;
    ctx->algctx = ctx->cipher->newctx ? ctx->cipher->newctx(provider_ctx(ctx->cipher)) : nullptr;
    if (!ctx->algctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    ctx->final_idle = final_idle_of(ctx->cipher, ctx->algctx);
    return 1;
}

// A new provider context learns the no-padding setting of the context; one
// kept from an earlier init has it already (the padding switch reaches it
// when it is set), so a re-init pushes nothing.
int pass_no_padding(EVP_CIPHER_CTX *ctx) {
    return !(ctx->flags & EVP_CIPH_NO_PADDING) || EVP_CIPHER_CTX_set_padding(ctx, 0);
}

int make_algctx_passing_padding(EVP_CIPHER_CTX *ctx) {
    if (ctx->algctx) return 1;
    return make_algctx(ctx) && pass_no_padding(ctx);
}

int evp_cipher_cache_constants(EVP_CIPHER *cipher) {
    size_t ivlen = 0, blksz = 0, keylen = 0;
    unsigned int mode = 0;
    int aead = 0, custom_iv = 0, cts = 0, multiblock = 0, randkey = 0;
    VNR_PARAM params[10] = {
        VNR_PARAM_make_size_t("blocksize", &blksz),   VNR_PARAM_make_size_t("ivlen", &ivlen),
        VNR_PARAM_make_size_t("keylen", &keylen),     VNR_PARAM_make_uint("mode", &mode),
        VNR_PARAM_make_int("aead", &aead),            VNR_PARAM_make_int("custom-iv", &custom_iv),
        VNR_PARAM_make_int("cts", &cts),              VNR_PARAM_make_int("tls-multi", &multiblock),
        VNR_PARAM_make_int("has-randkey", &randkey),  VNR_PARAM_make_end(),
    };
    if (evp_do_cipher_get_params(cipher, params) <= 0 || blksz > INT_MAX || ivlen > INT_MAX || keylen > INT_MAX)
        return 0;
    cipher->block_size = static_cast<int>(blksz);
    cipher->iv_len = static_cast<int>(ivlen);
    cipher->key_len = static_cast<int>(keylen);
    cipher->flags = mode;
    if (aead) cipher->flags |= EVP_CIPH_FLAG_AEAD_CIPHER;
    if (custom_iv) cipher->flags |= EVP_CIPH_CUSTOM_IV;
    if (cts) cipher->flags |= EVP_CIPH_FLAG_CTS;
    if (multiblock) cipher->flags |= EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK;
    if (cipher->ccipher) cipher->flags |= EVP_CIPH_FLAG_CUSTOM_CIPHER;
    if (randkey) cipher->flags |= EVP_CIPH_RAND_KEY;
    if (VNR_PARAM_find_const(EVP_CIPHER_gettable_ctx_params(cipher), "algorithm-id-params"))
        cipher->flags |= EVP_CIPH_FLAG_CUSTOM_ASN1;
    return 1;
}

template <typename F>
bool fill_once(vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    return evp_fill_once(slot, fn);
}

// A built-in provider's internal entry (always native code), the first of
// its number; an outside provider's entry of that number is never taken.
template <typename Func, typename F>
void fill_own(const VNR_PROVIDER *prov, vnr::direct<F> &slot, const VNR_DISPATCH *fns) {
    if (prov != nullptr && prov->own_code && !slot) slot = vnr::direct<F>::own(vnr::dispatch_fn<Func>(fns));
}

void *evp_cipher_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    EVP_CIPHER *cipher = evp_cipher_new();
    if (!cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, nullptr);
    if (!evp_record_start(cipher, &EVP_CIPHER::nid, EVP_CIPHER_get_nid, OBJ_NAME_TYPE_CIPHER_METH, name_id, algodef,
                          prov)) {
        evp_cipher_free_int(cipher);
        return nullptr;
    }

    int fnciphcnt = 0, encinit = 0, decinit = 0, fnpipecnt = 0, fnctxcnt = 0;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_CIPHER_NEWCTX:
            fnctxcnt += fill_once(cipher->newctx, vnr::dispatch_fn<vnr::func::CIPHER_NEWCTX>(fns));
            break;
        case VNR_FUNC_CIPHER_ENCRYPT_INIT:
            if (fill_once(cipher->einit, vnr::dispatch_fn<vnr::func::CIPHER_ENCRYPT_INIT>(fns))) encinit = 1;
            break;
        case VNR_FUNC_CIPHER_DECRYPT_INIT:
            if (fill_once(cipher->dinit, vnr::dispatch_fn<vnr::func::CIPHER_DECRYPT_INIT>(fns))) decinit = 1;
            break;
        case VNR_FUNC_CIPHER_ENCRYPT_SKEY_INIT:
            if (fill_once(cipher->einit_skey, vnr::dispatch_fn<vnr::func::CIPHER_ENCRYPT_SKEY_INIT>(fns))) encinit = 1;
            break;
        case VNR_FUNC_CIPHER_DECRYPT_SKEY_INIT:
            if (fill_once(cipher->dinit_skey, vnr::dispatch_fn<vnr::func::CIPHER_DECRYPT_SKEY_INIT>(fns))) decinit = 1;
            break;
        case VNR_FUNC_CIPHER_UPDATE:
            fnciphcnt += fill_once(cipher->cupdate, vnr::dispatch_fn<vnr::func::CIPHER_UPDATE>(fns));
            break;
        case VNR_FUNC_CIPHER_FINAL:
            fnciphcnt += fill_once(cipher->cfinal, vnr::dispatch_fn<vnr::func::CIPHER_FINAL>(fns));
            break;
        case VNR_FUNC_CIPHER_CIPHER: fill_once(cipher->ccipher, vnr::dispatch_fn<vnr::func::CIPHER_CIPHER>(fns)); break;
        case VNR_FUNC_CIPHER_PIPELINE_ENCRYPT_INIT:
            fnpipecnt += fill_once(cipher->p_einit, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_ENCRYPT_INIT>(fns));
            break;
        case VNR_FUNC_CIPHER_PIPELINE_DECRYPT_INIT:
            fnpipecnt += fill_once(cipher->p_dinit, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_DECRYPT_INIT>(fns));
            break;
        case VNR_FUNC_CIPHER_PIPELINE_UPDATE:
            fnpipecnt += fill_once(cipher->p_cupdate, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_UPDATE>(fns));
            break;
        case VNR_FUNC_CIPHER_PIPELINE_FINAL:
            fnpipecnt += fill_once(cipher->p_cfinal, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_FINAL>(fns));
            break;
        case VNR_FUNC_CIPHER_FREECTX:
            fnctxcnt += fill_once(cipher->freectx, vnr::dispatch_fn<vnr::func::CIPHER_FREECTX>(fns));
            break;
        case VNR_FUNC_CIPHER_DUPCTX: fill_once(cipher->dupctx, vnr::dispatch_fn<vnr::func::CIPHER_DUPCTX>(fns)); break;
        case VNR_FUNC_CIPHER_GET_PARAMS:
            fill_once(cipher->get_params, vnr::dispatch_fn<vnr::func::CIPHER_GET_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_GET_CTX_PARAMS:
            fill_once(cipher->get_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_SET_CTX_PARAMS:
            fill_once(cipher->set_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_GETTABLE_PARAMS:
            fill_once(cipher->gettable_params, vnr::dispatch_fn<vnr::func::CIPHER_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS:
            fill_once(cipher->gettable_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS:
            fill_once(cipher->settable_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_AEAD_TAG:
            // Internal to the built-in providers: an outside provider's
            // table entry of that number is ignored (its tag goes through
            // the "tag" parameter).
            if (prov != nullptr && prov->own_code)
                fill_once(cipher->aead_tag, vnr::dispatch_fn<vnr::func::CIPHER_AEAD_TAG>(fns));
            break;
        case VNR_FUNC_CIPHER_FINAL_IDLE:
            // Likewise: an outside provider's final is always called.
            if (prov != nullptr && prov->own_code)
                fill_once(cipher->final_idle, vnr::dispatch_fn<vnr::func::CIPHER_FINAL_IDLE>(fns));
            break;
        // Likewise: an outside provider's update is called through its own
        // entry, and its re-init through its init.
        case VNR_FUNC_CIPHER_UPDATE_INT: fill_own<vnr::func::CIPHER_UPDATE_INT>(prov, cipher->update_int, fns); break;
        case VNR_FUNC_CIPHER_UPDATE_AREA:
            fill_own<vnr::func::CIPHER_UPDATE_AREA>(prov, cipher->update_area, fns);
            break;
        case VNR_FUNC_CIPHER_IV_INIT: fill_own<vnr::func::CIPHER_IV_INIT>(prov, cipher->iv_init, fns); break;
        default: break;
        }
    }
    const int total = fnciphcnt + encinit + decinit;
    if ((total != 0 && total != 3 && total != 4) || (total == 0 && !cipher->ccipher && fnpipecnt == 0) ||
        (fnpipecnt != 0 && (fnpipecnt < 3 || !cipher->p_cupdate || !cipher->p_cfinal)) || fnctxcnt != 2) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        evp_cipher_free_int(cipher);
        return nullptr;
    }
    if (prov && !vnr_provider_up_ref(prov)) {
        evp_cipher_free_int(cipher);
        return nullptr;
    }
    cipher->prov = prov;
    if (!evp_cipher_cache_constants(cipher)) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_CACHE_CONSTANTS_FAILED);
        EVP_CIPHER_free(cipher);
        return nullptr;
    }
    // The int entries stand for the update call with the room a block
    // cipher's update is offered: a record the update would refuse, or
    // whose room is a key wrap's, keeps to the update entry.
    if (!cipher->cupdate || cipher->block_size < 1 || (cipher->flags & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE)
        cipher->update_int = nullptr;
    if (!cipher->update_int) cipher->update_area = nullptr;
    return cipher;
}

}  // namespace

int vnr_is_partially_overlapping(const void *ptr1, const void *ptr2, size_t len) {
    const uintptr_t diff = reinterpret_cast<uintptr_t>(ptr1) - reinterpret_cast<uintptr_t>(ptr2);
    return len > 0 && diff != 0 && (diff < len || static_cast<uintptr_t>(0) - diff < len);
}

int evp_cipher_up_ref(void *cipher) { return EVP_CIPHER_up_ref(static_cast<EVP_CIPHER *>(cipher)); }
void evp_cipher_free(void *cipher) { EVP_CIPHER_free(static_cast<EVP_CIPHER *>(cipher)); }
int evp_cipher_hold(void *cipher) { return evp_record_hold(static_cast<EVP_CIPHER *>(cipher)); }
void evp_cipher_let_go(void *cipher) {
    if (evp_record_let_go(static_cast<EVP_CIPHER *>(cipher))) evp_cipher_free_int(static_cast<EVP_CIPHER *>(cipher));
}

void evp_cipher_free_int(EVP_CIPHER *cipher) {
    cipher->refcnt.release_memory();
    VNR_free(cipher->type_name);
    vnr_provider_free(cipher->prov);
    VNR_free(cipher);
}

EVP_CIPHER *evp_cipher_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties) {
    return static_cast<EVP_CIPHER *>(evp_generic_fetch_from_prov(prov, VNR_OP_CIPHER, algorithm, properties,
                                                                 evp_cipher_from_algorithm, evp_cipher_up_ref,
                                                                 evp_cipher_free));
}

namespace {

// The provider's init of a context that keeps its record and provider
// context: the key and IV with the lengths the context has.
[[gnu::always_inline]] inline int provider_init_call(EVP_CIPHER_CTX *ctx, const unsigned char *key,
                                                     const unsigned char *iv, int enc, const VNR_PARAM params[]) {
    const EVP_CIPHER *cipher = ctx->cipher;
    // A key length the context cannot state (one set beyond what an int
    // holds) must not become a key of zero bytes.
    const int ctx_keylen = key ? EVP_CIPHER_CTX_get_key_length(ctx) : 0;
    if (ctx_keylen < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
    const size_t keylen = static_cast<size_t>(ctx_keylen);
    // The IV length once known is kept in the context: read it there.
    const size_t ivlen = !iv ? 0 : non_negative(ctx->iv_len >= 0 ? ctx->iv_len : EVP_CIPHER_CTX_get_iv_length(ctx));
    const auto &init = enc ? cipher->einit : cipher->dinit;
    const auto &skey_init = enc ? cipher->einit_skey : cipher->dinit_skey;
    if (init) return init(ctx->algctx, key, keylen, iv, ivlen, params);
    if (!key && skey_init) return skey_init(ctx->algctx, static_cast<void *>(nullptr), iv, ivlen, params);
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
}

[[gnu::noinline]] int cipher_init_full(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                       const unsigned char *key, const unsigned char *iv, int enc, uint8_t is_pipeline,
                                       const VNR_PARAM params[]);

// A provider function present and native (not 68k code), so that it can be
// called through its plain pointer.
template <typename F>
[[gnu::always_inline]] inline bool native_fn(const vnr::callback<F> &fn) {
    return fn && !fn.is_68k();
}

// The general init without an engine or a pipeline: its six arguments go
// in registers, so that an entry point reaches it by a jump.
[[gnu::noinline]] int cipher_init_plain(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                                        const unsigned char *iv, int enc, const VNR_PARAM params[]) {
    return cipher_init_full(ctx, cipher, nullptr, key, iv, enc, 0, params);
}

[[gnu::noinline]] int provider_reinit(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int enc) {
    return provider_init_call(ctx, key, iv, enc, nullptr);
}

// A record layer's re-init (a new IV, perhaps a key, for the record and
// provider context the context has): what the full path does for it,
// without its other cases.  The record the context holds for its provider
// cipher (fetched_cipher, set only by bind_provider_cipher) is a
// provider's, never a legacy method's: the context's record being that one
// says so of it too.
[[gnu::always_inline]] inline bool record_layer_reinit(const EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                                       ENGINE *impl, uint8_t is_pipeline, const VNR_PARAM params[]) {
    const EVP_CIPHER *c = ctx->cipher;
    return !cipher && !impl && !is_pipeline && !params && c && c == ctx->fetched_cipher && ctx->algctx &&
           !ctx->engine;
}

// Of a record layer's re-init in the direction set: a new IV alone, whose
// whole step is the provider's.  A record with the IV-only entry has an IV
// length fixed for the context's life, which the entry knows; otherwise
// the provider's own init takes it once the length is known (null where
// the general form takes it).
[[gnu::always_inline]] inline vnr_cipher_init_fn iv_only_init(const EVP_CIPHER_CTX *ctx, int enc) {
    const auto &init = enc ? ctx->cipher->einit : ctx->cipher->dinit;
    return ctx->iv_len >= 0 && native_fn(init) ? init.get() : nullptr;
}

[[gnu::always_inline]] inline int cipher_init(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                              const unsigned char *key, const unsigned char *iv, int enc,
                                              uint8_t is_pipeline, const VNR_PARAM params[]) {
    if (record_layer_reinit(ctx, cipher, impl, is_pipeline, params)) [[likely]] {
        init_direction(ctx, ctx->cipher, &enc);
        if (!key && iv) [[likely]] {
            if (const auto iv_init = ctx->cipher->iv_init) [[likely]]
                return iv_init(ctx->algctx, iv, enc);
            if (vnr_cipher_init_fn init = iv_only_init(ctx, enc))
                return init(ctx->algctx, nullptr, 0, iv, static_cast<size_t>(ctx->iv_len), nullptr);
        }
        return provider_reinit(ctx, key, iv, enc);
    }
    if (!impl && !is_pipeline) return cipher_init_plain(ctx, cipher, key, iv, enc, params);
    return cipher_init_full(ctx, cipher, impl, key, iv, enc, is_pipeline, params);
}

}  // namespace

int evp_cipher_init_internal(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                             const unsigned char *key, const unsigned char *iv, int enc, uint8_t is_pipeline,
                             const VNR_PARAM params[]) {
    return cipher_init(ctx, cipher, impl, key, iv, enc, is_pipeline, params);
}

namespace {

int cipher_init_full(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                     const unsigned char *iv, int enc, uint8_t is_pipeline, const VNR_PARAM params[]) {
    if (!init_direction(ctx, cipher, &enc)) return 0;

    ENGINE *tmpimpl = nullptr;
    bool legacy = false;
    // The engine's cipher already set up goes straight to the key and IV.
    const bool same_engine_cipher =
        !is_pipeline && ctx->engine && ctx->cipher && (!cipher || cipher->nid == ctx->cipher->nid);
    if (!is_pipeline && !same_engine_cipher) {
        if (cipher && !impl) tmpimpl = ENGINE_get_cipher_engine(cipher->nid);
        if (ctx->engine || tmpimpl || impl || (cipher ? cipher->origin : ctx->cipher->origin) == EVP_ORIGIN_METH) {
            // Leaving a provider cipher: its provider context goes with it.
            if (ctx->algctx && ctx->cipher && ctx->cipher->prov) {
                if (ctx->cipher->freectx) ctx->cipher->freectx(ctx->algctx);
                ctx->algctx = nullptr;
                ctx->final_idle = nullptr;
            }
            if (ctx->cipher == ctx->fetched_cipher) ctx->cipher = nullptr;
            EVP_CIPHER_free(ctx->fetched_cipher);
            ctx->fetched_cipher = nullptr;
            legacy = true;
        } else if (cipher && ctx->cipher && !release_legacy_state(ctx, enc)) {
            return 0;
        }
    }

    if (!legacy && !same_engine_cipher) {
        if (cipher && ctx->cipher) reset_keeping(ctx, enc);
        if (!cipher) cipher = ctx->cipher;
        if (!bind_provider_cipher(ctx, cipher, true)) return 0;
        cipher = ctx->cipher;
        if (is_pipeline && !EVP_CIPHER_can_pipeline(cipher, enc)) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PIPELINE_NOT_SUPPORTED, 0);
        }
        if (!make_algctx_passing_padding(ctx)) return 0;
        if (params) {
            VNR_PARAM lens[3] = {VNR_PARAM_make_end(), VNR_PARAM_make_end(), VNR_PARAM_make_end()};
            int n = 0;
            if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "keylen")) lens[n++] = *p;
            if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "ivlen")) lens[n++] = *p;
            if (n > 0 && !EVP_CIPHER_CTX_set_params(ctx, lens)) {
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_LENGTH, 0);
            }
        }
        if (is_pipeline) return 1;
        return provider_init_call(ctx, key, iv, enc, params);
    }

    // The legacy path.
    if (cipher && !same_engine_cipher) {
        if (ctx->cipher) reset_keeping(ctx, enc);
        if (!evp_legacy_engine_method(&impl, tmpimpl, &cipher, ENGINE_get_cipher, cipher->nid)) return 0;
        ctx->engine = impl;
        ctx->cipher = cipher;
        // A provider cipher left above was dropped without a reset: the IV
        // length cached for it is not this record's.
        ctx->iv_len = -1;
        if (cipher->ctx_size > 0) {
            ctx->cipher_data = VNR_zalloc(static_cast<size_t>(cipher->ctx_size));
            if (!ctx->cipher_data) {
                ctx->cipher = nullptr;
                return 0;
            }
        } else {
            ctx->cipher_data = nullptr;
        }
        ctx->key_len = cipher->key_len;
        ctx->flags &= EVP_CIPHER_CTX_FLAG_WRAP_ALLOW;
        if (cipher->flags & EVP_CIPH_CTRL_INIT) {
            if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_INIT, 0, nullptr) <= 0) {
                ctx->cipher = nullptr;
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
            }
        }
    }

    if (!ctx->cipher) return 0;
    if (!legacy_block_size_ok(ctx->cipher->block_size)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    const unsigned long mode = EVP_CIPHER_get_mode(ctx->cipher);
    if (!(ctx->flags & EVP_CIPHER_CTX_FLAG_WRAP_ALLOW) && mode == EVP_CIPH_WRAP_MODE) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_WRAP_MODE_NOT_ALLOWED, 0);
    }
    if (!(ctx->cipher->flags & EVP_CIPH_CUSTOM_IV)) {
        int n;
        switch (mode) {
        case EVP_CIPH_STREAM_CIPHER:
        case EVP_CIPH_ECB_MODE: break;
        case EVP_CIPH_CFB_MODE:
        case EVP_CIPH_OFB_MODE: ctx->num = 0; [[fallthrough]];
        case EVP_CIPH_CBC_MODE:
            n = EVP_CIPHER_CTX_get_iv_length(ctx);
            if (n < 0 || n > static_cast<int>(sizeof ctx->iv)) {
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH, 0);
            }
            if (iv) std::memcpy(ctx->oiv, iv, static_cast<size_t>(n));
            std::memcpy(ctx->iv, ctx->oiv, static_cast<size_t>(n));
            break;
        case EVP_CIPH_CTR_MODE:
            ctx->num = 0;
            if (iv) {
                n = EVP_CIPHER_CTX_get_iv_length(ctx);
                if (n <= 0 || n > static_cast<int>(sizeof ctx->iv)) {
                    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH, 0);
                }
                std::memcpy(ctx->iv, iv, static_cast<size_t>(n));
            }
            break;
        default: return 0;
        }
    }
    if (key || (ctx->cipher->flags & EVP_CIPH_ALWAYS_CALL_INIT)) {
        if (!ctx->cipher->init || !vnr_call(ctx->cipher->init, ctx, key, iv, enc)) return 0;
    }
    ctx->buf_len = 0;
    ctx->final_used = 0;
    ctx->block_mask = ctx->cipher->block_size - 1;
    return 1;
}

}  // namespace

int evp_cipher_init_skey_internal(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const EVP_SKEY *skey,
                                  const unsigned char *iv, size_t iv_len, int enc, const VNR_PARAM params[]) {
    if (!init_direction(ctx, cipher, &enc)) return 0;
    if (ctx->engine || (cipher ? cipher->origin : ctx->cipher->origin) == EVP_ORIGIN_METH) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    if (cipher && ctx->cipher) {
        if (!release_legacy_state(ctx, enc)) return 0;
        if (ctx->cipher) reset_keeping(ctx, enc);
    }
    if (!cipher) cipher = ctx->cipher;
    // An opaque key belongs to a provider: there is no implicit fetch.
    if (!bind_provider_cipher(ctx, cipher, false)) return 0;
    cipher = ctx->cipher;
    const bool fresh = !ctx->algctx;
    if (!make_algctx(ctx)) return 0;
    if (skey && vnr_skey_provider(skey) != cipher->prov) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    if (fresh && !pass_no_padding(ctx)) return 0;
    if (!iv) iv_len = 0;
    const auto &skey_init = enc ? cipher->einit_skey : cipher->dinit_skey;
    if (skey_init)
        return skey_init(ctx->algctx, skey ? vnr_skey_keydata(skey) : nullptr, iv, iv_len, params);
    const unsigned char *keydata = nullptr;
    size_t keylen = 0;
    if (skey && !EVP_SKEY_get0_raw_key(skey, &keydata, &keylen)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    const auto &init = enc ? cipher->einit : cipher->dinit;
    if (!init) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    return init(ctx->algctx, keydata, keylen, iv, iv_len, params);
}

extern "C" {

EVP_CIPHER *EVP_CIPHER_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties) {
    return static_cast<EVP_CIPHER *>(evp_generic_fetch(ctx, VNR_OP_CIPHER, algorithm, properties,
                                                       evp_cipher_from_algorithm, evp_cipher_up_ref,
                                                       evp_cipher_free));
}

void EVP_CIPHER_do_all_provided(VNR_LIB_CTX *libctx, EVP_CIPHER_provided_fn fn, void *arg) {
    evp_do_all_provided_of<EVP_CIPHER>(libctx, VNR_OP_CIPHER, fn, arg, evp_cipher_from_algorithm, evp_cipher_up_ref,
                                       evp_cipher_free);
}

int EVP_CIPHER_up_ref(EVP_CIPHER *cipher) { return evp_record_up_ref(cipher); }

void EVP_CIPHER_free(EVP_CIPHER *cipher) {
    if (evp_record_drop(cipher)) evp_cipher_free_int(cipher);
}

int EVP_CIPHER_get_params(EVP_CIPHER *cipher, VNR_PARAM params[]) {
    if (cipher && cipher->get_params) return cipher->get_params(params);
    return 0;
}

const VNR_PARAM *EVP_CIPHER_gettable_params(const EVP_CIPHER *cipher) {
    return evp_descriptors_of(cipher, &EVP_CIPHER::gettable_params);
}

const VNR_PARAM *EVP_CIPHER_gettable_ctx_params(const EVP_CIPHER *cipher) {
    return evp_ctx_descriptors_of(cipher, &EVP_CIPHER::gettable_ctx_params, nullptr);
}

const VNR_PARAM *EVP_CIPHER_settable_ctx_params(const EVP_CIPHER *cipher) {
    return evp_ctx_descriptors_of(cipher, &EVP_CIPHER::settable_ctx_params, nullptr);
}

EVP_CIPHER_CTX *EVP_CIPHER_CTX_new(void) {
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(VNR_zalloc(sizeof(EVP_CIPHER_CTX)));
    if (ctx) ctx->iv_len = -1;
    return ctx;
}

int EVP_CIPHER_CTX_reset(EVP_CIPHER_CTX *ctx) {
    if (!ctx) return 1;
    if (ctx->cipher && ctx->cipher->prov) {
        if (ctx->algctx) {
            if (ctx->cipher->freectx) ctx->cipher->freectx(ctx->algctx);
            ctx->algctx = nullptr;
            ctx->final_idle = nullptr;
        }
    } else {
        if (ctx->cipher) {
            if (ctx->cipher->cleanup && !vnr_call(ctx->cipher->cleanup, ctx)) return 0;
            if (ctx->cipher_data && ctx->cipher->ctx_size > 0)
                VELNOR_wipe(ctx->cipher_data, static_cast<size_t>(ctx->cipher->ctx_size));
        }
        VNR_free(ctx->cipher_data);
        ENGINE_finish(ctx->engine);
    }
    EVP_CIPHER_free(ctx->fetched_cipher);
    VELNOR_wipe(ctx, sizeof *ctx);
    ctx->iv_len = -1;
    return 1;
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx) {
    if (!ctx) return;
    EVP_CIPHER_CTX_reset(ctx);
    VNR_free(ctx);
}

int EVP_CIPHER_CTX_copy(EVP_CIPHER_CTX *out, const EVP_CIPHER_CTX *in) {
    if (!in || !in->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INPUT_NOT_INITIALIZED, 0);
    if (in->cipher->prov) {
        if (!in->cipher->dupctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX, 0);
        EVP_CIPHER_CTX_reset(out);
        *out = *in;
        out->algctx = nullptr;
        // The copy's provider context is a new object with its own byte.
        out->final_idle = nullptr;
        if (out->fetched_cipher) EVP_CIPHER_up_ref(out->fetched_cipher);
        if (in->algctx) {
            out->algctx = in->cipher->dupctx(in->algctx);
            if (!out->algctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX, 0);
            out->final_idle = final_idle_of(out->cipher, out->algctx);
        }
        return 1;
    }
    if (in->engine && !ENGINE_init(in->engine)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_ENGINE_LIB, 0);
    EVP_CIPHER_CTX_reset(out);
    *out = *in;
    out->final_idle = nullptr;
    out->cipher_data = nullptr;
    if (in->cipher_data && in->cipher->ctx_size > 0) {
        out->cipher_data = VNR_alloc(static_cast<size_t>(in->cipher->ctx_size));
        if (!out->cipher_data) {
            out->cipher = nullptr;
            return 0;
        }
        std::memcpy(out->cipher_data, in->cipher_data, static_cast<size_t>(in->cipher->ctx_size));
    }
    if (in->cipher->flags & EVP_CIPH_CUSTOM_COPY) {
        if (!in->cipher->ctrl ||
            !vnr_call(in->cipher->ctrl, const_cast<EVP_CIPHER_CTX *>(in), EVP_CTRL_COPY, 0, static_cast<void *>(out))) {
            out->cipher = nullptr;
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
        }
    }
    return 1;
}

EVP_CIPHER_CTX *EVP_CIPHER_CTX_dup(const EVP_CIPHER_CTX *in) {
    EVP_CIPHER_CTX *out = EVP_CIPHER_CTX_new();
    if (out && !EVP_CIPHER_CTX_copy(out, in)) {
        EVP_CIPHER_CTX_free(out);
        out = nullptr;
    }
    return out;
}

}  // extern "C"

namespace {

// The inits' bodies, for the entry points and their slot entries.
template <int Enc>
[[gnu::always_inline]] inline int init_with_engine(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                                   const unsigned char *key, const unsigned char *iv) {
    return cipher_init(ctx, cipher, impl, key, iv, Enc, 0, nullptr);
}

template <int Enc>
[[gnu::always_inline]] inline int init_with_params(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                                   const unsigned char *key, const unsigned char *iv,
                                                   const VNR_PARAM *params) {
    return cipher_init(ctx, cipher, nullptr, key, iv, Enc, 0, params);
}

[[gnu::always_inline]] inline int cipher_init_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                                 const unsigned char *key, const unsigned char *iv, int enc) {
    return cipher_init(ctx, cipher, impl, key, iv, enc, 0, nullptr);
}

[[gnu::always_inline]] inline int cipher_init_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                                  const unsigned char *key, const unsigned char *iv, int enc,
                                                  const VNR_PARAM *params) {
    return cipher_init(ctx, cipher, nullptr, key, iv, enc, 0, params);
}

}  // namespace

extern "C" {

// The per-message entry points (init, update, final) are marked hot:
// otherwise the compiler, after the re-init's run of checks, judges its
// provider call unlikely and keeps the callback's native test out of line.
// Each one's slot entry (internal/slot_stub.h) is defined beside it with
// the same body compiled in.
[[gnu::hot]]
int EVP_CipherInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                      const unsigned char *iv, int enc) {
    return cipher_init_ex(ctx, cipher, impl, key, iv, enc);
}

[[gnu::hot]]
int EVP_CipherInit_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                       const unsigned char *iv, int enc, const VNR_PARAM params[]) {
    return cipher_init_ex2(ctx, cipher, key, iv, enc, params);
}

[[gnu::hot]]
int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv) {
    return init_with_engine<1>(ctx, cipher, impl, key, iv);
}

[[gnu::hot]]
int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv) {
    return init_with_engine<0>(ctx, cipher, impl, key, iv);
}

[[gnu::hot]]
int EVP_EncryptInit_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                        const unsigned char *iv, const VNR_PARAM params[]) {
    return init_with_params<1>(ctx, cipher, key, iv, params);
}

[[gnu::hot]]
int EVP_DecryptInit_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                        const unsigned char *iv, const VNR_PARAM params[]) {
    return init_with_params<0>(ctx, cipher, key, iv, params);
}

}  // extern "C"

namespace {

// A slot entry's case past its common path: the whole step in the
// interface's area, in a frame of its own (reached by a jump, the
// arguments where the entry was given them).
template <auto Body, typename... A>
[[gnu::noinline]] int entered_step(DravikIFace *self, A... args) {
    return vnr::slot_entered<Body>(self, args...);
}

// The whole init of a re-init without record, engine or parameters (its
// arguments where EVP_EncryptInit_ex2 has the key and IV, so that its slot
// entry reaches it with no moves).
[[gnu::always_inline]] inline int reinit_whole(EVP_CIPHER_CTX *ctx, int enc, const unsigned char *key,
                                               const unsigned char *iv) {
    return cipher_init(ctx, nullptr, nullptr, key, iv, enc, 0, nullptr);
}

// A record layer's IV-only re-init (its direction set, no key) for a record
// without the provider's IV-only entry, in a frame of its own, so that the
// init's slot entry saves no register: the provider's init in the area
// where it takes it, else the whole init.
[[gnu::noinline]] int iv_only_by_init(DravikIFace *self, EVP_CIPHER_CTX *ctx, int enc, const unsigned char *key,
                                      const unsigned char *iv) {
    if (vnr_cipher_init_fn init = iv_only_init(ctx, enc)) {
        vnr_area_guard guard(self->Data.EnvironmentPointer);
        return init(ctx->algctx, nullptr, 0, iv, static_cast<size_t>(ctx->iv_len), nullptr);
    }
    return entered_step<reinit_whole>(self, ctx, enc, key, iv);
}

// An init's slot entry: a record layer's IV-only re-init is told from the
// context outside the area (those checks read nothing of it).  The
// provider's IV-only entry, which touches its context alone and cannot
// fail, takes it there by a jump; where the record has none, the area is
// entered for the provider's init alone.  Every other case is the whole
// init, which asks the same questions again: with a record, an engine or
// parameters, Whole given Args (the entry's own arguments); without, the
// init's form that has none (reinit_whole), so that past the first tests
// the entry keeps only the arguments it still needs and saves no register.
template <auto Whole, typename... Args>
[[gnu::always_inline]] inline int init_entry(DravikIFace *self, EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                             ENGINE *impl, const unsigned char *key, const unsigned char *iv,
                                             int enc, const VNR_PARAM *params, Args... args) {
    if (cipher || impl || params) [[unlikely]]
        return entered_step<Whole>(self, args...);
    if (record_layer_reinit(ctx, nullptr, nullptr, 0, nullptr)) [[likely]] {
        // The whole init below sets the same direction again.
        init_direction(ctx, ctx->cipher, &enc);
        if (!key && iv) [[likely]] {
            if (const auto iv_init = ctx->cipher->iv_init) [[likely]]
                return iv_init(ctx->algctx, iv, enc);
            return iv_only_by_init(self, ctx, enc, key, iv);
        }
    }
    return entered_step<reinit_whole>(self, ctx, enc, key, iv);
}

}  // namespace

[[gnu::hot]] int vnr::SlotStub<&EVP_CipherInit_ex>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx,
                                                         const EVP_CIPHER *cipher, ENGINE *impl,
                                                         const unsigned char *key, const unsigned char *iv, int enc) {
    return init_entry<cipher_init_ex>(self, ctx, cipher, impl, key, iv, enc, nullptr, ctx, cipher, impl, key, iv,
                                      enc);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_CipherInit_ex2>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx,
                                                          const EVP_CIPHER *cipher, const unsigned char *key,
                                                          const unsigned char *iv, int enc, const VNR_PARAM *params) {
    return init_entry<cipher_init_ex2>(self, ctx, cipher, nullptr, key, iv, enc, params, ctx, cipher, key, iv, enc,
                                       params);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_EncryptInit_ex>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx,
                                                          const EVP_CIPHER *cipher, ENGINE *impl,
                                                          const unsigned char *key, const unsigned char *iv) {
    return init_entry<init_with_engine<1>>(self, ctx, cipher, impl, key, iv, 1, nullptr, ctx, cipher, impl, key, iv);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DecryptInit_ex>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx,
                                                          const EVP_CIPHER *cipher, ENGINE *impl,
                                                          const unsigned char *key, const unsigned char *iv) {
    return init_entry<init_with_engine<0>>(self, ctx, cipher, impl, key, iv, 0, nullptr, ctx, cipher, impl, key, iv);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_EncryptInit_ex2>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx,
                                                           const EVP_CIPHER *cipher, const unsigned char *key,
                                                           const unsigned char *iv, const VNR_PARAM *params) {
    return init_entry<init_with_params<1>>(self, ctx, cipher, nullptr, key, iv, 1, params, ctx, cipher, key, iv,
                                           params);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DecryptInit_ex2>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx,
                                                           const EVP_CIPHER *cipher, const unsigned char *key,
                                                           const unsigned char *iv, const VNR_PARAM *params) {
    return init_entry<init_with_params<0>>(self, ctx, cipher, nullptr, key, iv, 0, params, ctx, cipher, key, iv,
                                           params);
}

extern "C" {

int EVP_CipherInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                   const unsigned char *iv, int enc) {
    if (cipher) EVP_CIPHER_CTX_reset(ctx);
    return evp_cipher_init_internal(ctx, cipher, nullptr, key, iv, enc, 0, nullptr);
}

int EVP_EncryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv) {
    return EVP_CipherInit(ctx, cipher, key, iv, 1);
}

int EVP_DecryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv) {
    return EVP_CipherInit(ctx, cipher, key, iv, 0);
}

}  // extern "C"

namespace {

// The whole of each step, for every case; the entry points below take a
// provider cipher's call themselves and come here for the rest (the
// refusals included), so that their own frames stay small.
//
// Their refusals name the entry point, as when the step was its body.
#define EVP_STEP_REFUSE(func, reason)                \
    do {                                             \
        VNR_RAISE_IN((func), ERR_LIB_EVP, (reason)); \
        return 0;                                    \
    } while (0)

[[gnu::noinline]] int encrypt_update_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    if (!check_direction(ctx, outl, 1)) return 0;
    if (inl < 0) EVP_STEP_REFUSE("EVP_EncryptUpdate", EVP_R_INVALID_LENGTH);
    if (ctx->cipher->prov) return provider_update(ctx, out, outl, in, inl);
    return evp_encrypt_decrypt_update(ctx, out, outl, in, inl);
}

[[gnu::noinline]] int decrypt_update_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    if (!check_direction(ctx, outl, 0)) return 0;
    if (inl < 0) EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_INVALID_LENGTH);
    if (ctx->cipher->prov) return provider_update(ctx, out, outl, in, inl);

    const int b = ctx->cipher->block_size;
    const int cmpl = overlap_length(ctx, inl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) {
        if (b == 1 && cmpl > 0 && vnr_is_partially_overlapping(out, in, static_cast<size_t>(cmpl))) {
            EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        }
        int fix_len = do_cipher(ctx, out, in, static_cast<size_t>(inl));
        if (fix_len < 0) {
            *outl = 0;
            return 0;
        }
        *outl = fix_len;
        return 1;
    }
    if (inl <= 0) {
        *outl = 0;
        return inl == 0;
    }
    if (!in || !out) EVP_STEP_REFUSE("EVP_DecryptUpdate", ERR_R_PASSED_NULL_PARAMETER);
    if (ctx->flags & EVP_CIPH_NO_PADDING) return evp_encrypt_decrypt_update(ctx, out, outl, in, inl);
    if (b > EVP_MAX_BLOCK_LENGTH) EVP_STEP_REFUSE("EVP_DecryptUpdate", ERR_R_INTERNAL_ERROR);
    bool fix_len = false;
    if (ctx->final_used) {
        if (out == in || vnr_is_partially_overlapping(out, in, static_cast<size_t>(b))) {
            EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        }
        if ((inl & ~(b - 1)) > INT_MAX - b) EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_OUTPUT_WOULD_OVERFLOW);
        std::memcpy(out, ctx->final, static_cast<size_t>(b));
        out += b;
        fix_len = true;
    }
    if (!evp_encrypt_decrypt_update(ctx, out, outl, in, inl)) return 0;
    // Holding back the last whole block: it may carry the padding.
    if (b > 1 && ctx->buf_len == 0) {
        *outl -= b;
        ctx->final_used = 1;
        std::memcpy(ctx->final, &out[*outl], static_cast<size_t>(b));
    } else {
        ctx->final_used = 0;
    }
    if (fix_len) *outl += b;
    return 1;
}

[[gnu::noinline]] int encrypt_final_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!check_direction(ctx, outl, 1)) return 0;
    if (ctx->cipher->prov) return provider_final(ctx, out, outl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) return custom_final(ctx, out, outl);
    const int b = ctx->cipher->block_size;
    if (b > EVP_MAX_BLOCK_LENGTH) EVP_STEP_REFUSE("EVP_EncryptFinal_ex", ERR_R_INTERNAL_ERROR);
    if (b == 1) return 1;
    const int bl = ctx->buf_len;
    if (ctx->flags & EVP_CIPH_NO_PADDING) {
        if (bl) EVP_STEP_REFUSE("EVP_EncryptFinal_ex", EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH);
        return 1;
    }
    // PKCS#7 padding (RFC 5652, 6.3): n bytes of value n, a whole block
    // when the input was a whole number of blocks.
    if (!out) EVP_STEP_REFUSE("EVP_EncryptFinal_ex", ERR_R_PASSED_NULL_PARAMETER);
    const int n = b - bl;
    for (int i = bl; i < b; i++) ctx->buf[i] = static_cast<unsigned char>(n);
    int ret = do_cipher(ctx, out, ctx->buf, static_cast<size_t>(b));
    if (ret) *outl = b;
    return ret;
}

[[gnu::noinline]] int decrypt_final_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!check_direction(ctx, outl, 0)) return 0;
    if (ctx->cipher->prov) return provider_final(ctx, out, outl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) return custom_final(ctx, out, outl);
    int b = ctx->cipher->block_size;
    if (ctx->flags & EVP_CIPH_NO_PADDING) {
        if (ctx->buf_len) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH);
        return 1;
    }
    if (b <= 1) return 1;
    if (ctx->buf_len || !ctx->final_used) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", EVP_R_WRONG_FINAL_BLOCK_LENGTH);
    if (b > EVP_MAX_BLOCK_LENGTH) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", ERR_R_INTERNAL_ERROR);
    // PKCS#7 padding: n in 1 to b, and the last n bytes all n.  The whole
    // block is checked whatever the bytes are, so that the time taken does
    // not tell where the padding went wrong; only the verdict is revealed.
    const unsigned bs = static_cast<unsigned>(b);
    const unsigned n = ctx->final[b - 1];
    unsigned good = vnr::ct::mask_nonzero(n) & vnr::ct::mask_ge(bs, n);
    for (unsigned k = 0; k < bs; k++) {
        const unsigned in_pad = vnr::ct::mask_lt(k, n);
        good &= ~in_pad | vnr::ct::mask_eq(static_cast<unsigned>(ctx->final[bs - 1 - k]), n);
    }
    if (!vnr::ct::declassify(good)) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", EVP_R_BAD_DECRYPT);
    const int len = b - static_cast<int>(vnr::ct::declassify(n));
    if (len > 0 && !out) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", ERR_R_PASSED_NULL_PARAMETER);
    if (len > 0) std::memcpy(out, ctx->final, static_cast<size_t>(len));
    *outl = len;
    return 1;
}

// A provider cipher's context in the direction asked, with a place for the
// count and a length that is not negative: the step goes straight to the
// provider.  Anything else takes the whole step, which refuses it.
[[gnu::always_inline]] inline bool provider_step(const EVP_CIPHER_CTX *ctx, const int *outl, int want_encrypt,
                                                 int inl) {
    return outl && (ctx->encrypt != 0) == (want_encrypt != 0) && ctx->cipher && ctx->cipher->prov && inl >= 0;
}

// A built-in provider's final in the direction asked that would return 1
// with nothing written, as its context's byte says: the call is left out.
// The byte is there only while the context has the provider record and
// context it was asked of (every step that drops or changes them resets
// it), so the record needs no test of its own.
[[gnu::always_inline]] inline bool final_has_nothing_to_do(const EVP_CIPHER_CTX *ctx, const int *outl,
                                                           int want_encrypt) {
    return outl && ctx->final_idle != nullptr && *ctx->final_idle != 0 &&
           (ctx->encrypt != 0) == (want_encrypt != 0);
}

// The finals' every other case: the provider's call, or the whole step.
template <int Encrypt>
[[gnu::noinline]] int final_step(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!provider_step(ctx, outl, Encrypt, 0))
        return Encrypt ? encrypt_final_all(ctx, out, outl) : decrypt_final_all(ctx, out, outl);
    *outl = 0;
    return provider_final(ctx, out, outl);
}

#undef EVP_STEP_REFUSE

// The steps' bodies, for the entry points and their slot entries.
// The provider's update of a provider step (provider_step).
[[gnu::always_inline]] inline int provider_update_step(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                                       const unsigned char *in, int inl) {
    *outl = 0;
    if (ctx->cipher->update_int) [[likely]]
        return provider_update_int(ctx, out, outl, in, inl);
    return provider_update_sized(ctx, out, outl, in, inl);
}

template <int Encrypt>
[[gnu::always_inline]] inline int cipher_update(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                                const unsigned char *in, int inl) {
    if (!provider_step(ctx, outl, Encrypt, inl))
        return Encrypt ? encrypt_update_all(ctx, out, outl, in, inl) : decrypt_update_all(ctx, out, outl, in, inl);
    return provider_update_step(ctx, out, outl, in, inl);
}

template <int Encrypt>
[[gnu::always_inline]] inline int cipher_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (final_has_nothing_to_do(ctx, outl, Encrypt)) [[likely]] {
        *outl = 0;
        return 1;
    }
    return final_step<Encrypt>(ctx, out, outl);
}

}  // namespace

extern "C" {

[[gnu::hot]]
int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    return cipher_update<1>(ctx, out, outl, in, inl);
}

[[gnu::hot]]
int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    return cipher_update<0>(ctx, out, outl, in, inl);
}

int EVP_CipherUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    return ctx->encrypt ? EVP_EncryptUpdate(ctx, out, outl, in, inl) : EVP_DecryptUpdate(ctx, out, outl, in, inl);
}

[[gnu::hot]]
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) { return cipher_final<1>(ctx, out, outl); }

[[gnu::hot]]
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) { return cipher_final<0>(ctx, out, outl); }

}  // extern "C"

namespace {

// An update's slot entry: a built-in provider's int update given the area
// takes the call by a jump, the area entered by the provider only for the
// steps that need it (the checks before read nothing of it); another
// provider's update is called in the area, and every other case is the
// whole update in the area, each in a frame of its own (reached by a jump
// with the arguments where they came, as the int update is).
template <int Encrypt>
[[gnu::always_inline]] inline int update_entry(DravikIFace *self, EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                               const unsigned char *in, int inl) {
    if (provider_step(ctx, outl, Encrypt, inl)) [[likely]] {
        if (const auto update_area = ctx->cipher->update_area) [[likely]] {
            *outl = 0;
            return update_area(self->Data.EnvironmentPointer, ctx->algctx, out, outl, in, inl);
        }
        return entered_step<provider_update_step>(self, ctx, out, outl, in, inl);
    }
    return entered_step<cipher_update<Encrypt>>(self, ctx, out, outl, in, inl);
}

}  // namespace

[[gnu::hot]] int vnr::SlotStub<&EVP_EncryptUpdate>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx, unsigned char *out,
                                                         int *outl, const unsigned char *in, int inl) {
    return update_entry<1>(self, ctx, out, outl, in, inl);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DecryptUpdate>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx, unsigned char *out,
                                                         int *outl, const unsigned char *in, int inl) {
    return update_entry<0>(self, ctx, out, outl, in, inl);
}

namespace {

// A final's slot entry: the case of nothing to do runs no code that reads
// the area (nor calls anything), so it is answered before the area is
// entered; every other case enters it in a frame of its own.
template <int Encrypt>
[[gnu::always_inline]] inline int final_entry(DravikIFace *self, EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (final_has_nothing_to_do(ctx, outl, Encrypt)) [[likely]] {
        *outl = 0;
        return 1;
    }
    return entered_step<final_step<Encrypt>>(self, ctx, out, outl);
}

}  // namespace

[[gnu::hot]] int vnr::SlotStub<&EVP_EncryptFinal_ex>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx, unsigned char *out,
                                                           int *outl) {
    return final_entry<1>(self, ctx, out, outl);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DecryptFinal_ex>::call(DravikIFace *self, EVP_CIPHER_CTX *ctx, unsigned char *out,
                                                           int *outl) {
    return final_entry<0>(self, ctx, out, outl);
}

extern "C" {

int EVP_EncryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) { return EVP_EncryptFinal_ex(ctx, out, outl); }
int EVP_DecryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) { return EVP_DecryptFinal_ex(ctx, out, outl); }

int EVP_CipherFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    return ctx->encrypt ? EVP_EncryptFinal_ex(ctx, out, outl) : EVP_DecryptFinal_ex(ctx, out, outl);
}

int EVP_CipherFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) { return EVP_CipherFinal_ex(ctx, out, outl); }

int EVP_Cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, unsigned int inl) {
    if (!ctx || !ctx->cipher) return 0;
    const EVP_CIPHER *c = ctx->cipher;
    if (!c->prov) return c->do_cipher ? do_cipher(ctx, out, in, inl) : 0;
    const int blocksize = EVP_CIPHER_CTX_get_block_size(ctx);
    if (blocksize == 0) return 0;
    const size_t room = update_room(c, blocksize, inl);
    size_t outl = 0;
    if (c->ccipher) {
        if (!c->ccipher(ctx->algctx, out, &outl, room, in, static_cast<size_t>(inl))) return -1;
        return outl <= INT_MAX ? static_cast<int>(outl) : -1;
    }
    if (in) return c->cupdate ? c->cupdate(ctx->algctx, out, &outl, room, in, static_cast<size_t>(inl)) : 0;
    return c->cfinal
               ? c->cfinal(ctx->algctx, out, &outl, static_cast<size_t>(blocksize == 1 ? 0 : blocksize))
               : 0;
}

int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX *ctx, int pad) {
    unsigned int pd = static_cast<unsigned int>(pad);
    if (pad)
        ctx->flags &= ~static_cast<unsigned long>(EVP_CIPH_NO_PADDING);
    else
        ctx->flags |= EVP_CIPH_NO_PADDING;
    if (ctx->cipher && !ctx->cipher->prov) return 1;
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("padding", &pd), VNR_PARAM_make_end()};
    return EVP_CIPHER_CTX_set_params(ctx, params) != 0;
}

int EVP_CIPHER_CTX_set_key_length(EVP_CIPHER_CTX *ctx, int keylen) {
    if (!ctx->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    if (ctx->cipher->prov) {
        if (EVP_CIPHER_CTX_get_key_length(ctx) == keylen) return 1;
        if (!VNR_PARAM_find_const(EVP_CIPHER_settable_ctx_params(ctx->cipher), "keylen")) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
        }
        if (keylen < 0) return 0;
        size_t len = static_cast<size_t>(keylen);
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("keylen", &len), VNR_PARAM_make_end()};
        if (evp_do_cipher_ctx_set_params(ctx->cipher, ctx->algctx, params) <= 0) return 0;
        ctx->key_len = keylen;
        return 1;
    }
    if (ctx->cipher->flags & EVP_CIPH_CUSTOM_KEY_LENGTH)
        return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_KEY_LENGTH, keylen, nullptr);
    if (EVP_CIPHER_CTX_get_key_length(ctx) == keylen) return 1;
    if (keylen > 0 && (ctx->cipher->flags & EVP_CIPH_VARIABLE_LENGTH)) {
        ctx->key_len = keylen;
        return 1;
    }
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
}

int EVP_CIPHER_CTX_rand_key(EVP_CIPHER_CTX *ctx, unsigned char *key) {
    if (!ctx->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    const int kl = EVP_CIPHER_CTX_get_key_length(ctx);
    // The control's buffer is as long as the key, so a provider that checks
    // the size of its output can write it.
    if (ctx->cipher->flags & EVP_CIPH_RAND_KEY)
        return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_RAND_KEY, ctx->cipher->prov && kl > 0 ? kl : 0, key);
    if (kl <= 0) return 0;
    VNR_LIB_CTX *libctx = ctx->cipher->prov ? vnr_provider_get_libctx(ctx->cipher->prov) : nullptr;
    if (RAND_priv_bytes_ex(libctx, key, static_cast<size_t>(kl), 0) <= 0) return 0;
    return 1;
}

}  // extern "C"

// The cipher front end: the cipher context and its init, update and final
// for provider ciphers (the record layer's re-init and per-record update
// and final, inlined into the entry points and their slot entries), the
// single-call cipher, key length and padding switches, random keys, copies
// and resets.  The cipher records come from evp_enc_record.cpp; the legacy
// path and the whole of each step, which the entry points come to for
// every case but a provider cipher's call, from evp_enc_legacy.cpp.
//
// The legacy path runs for records that an engine hands out and for
// method-built records; a static record given to an init is replaced by the
// implementation fetched under its name.

#include "evp_enc_local.h"
#include "internal/evp.h"
#include "internal/evp_record.h"
#include "internal/evp_legacy.h"

#include "dravik/engine.h"
#include "dravik/objects.h"
#include "internal/core.h"
#include "internal/ct.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/evp_skey.h"
#include "internal/rand.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/slot_stub.h"

#include <climits>
#include <cstring>

using namespace vnr::cipher_step;

namespace {

void *provider_ctx(const EVP_CIPHER *cipher) {
    return cipher && cipher->prov ? vnr_provider_get_ctx(cipher->prov) : nullptr;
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

}  // namespace

int vnr_is_partially_overlapping(const void *ptr1, const void *ptr2, size_t len) {
    const uintptr_t diff = reinterpret_cast<uintptr_t>(ptr1) - reinterpret_cast<uintptr_t>(ptr2);
    return len > 0 && diff != 0 && (diff < len || static_cast<uintptr_t>(0) - diff < len);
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
    return evp_cipher_legacy_init(ctx, cipher, impl, tmpimpl, key, iv, enc, same_engine_cipher);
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
        return Encrypt ? evp_encrypt_final_all(ctx, out, outl) : evp_decrypt_final_all(ctx, out, outl);
    *outl = 0;
    return provider_final(ctx, out, outl);
}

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
        return Encrypt ? evp_encrypt_update_all(ctx, out, outl, in, inl) : evp_decrypt_update_all(ctx, out, outl, in, inl);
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

// What the DHKEMs of RFC 9180 over EC (ec_kem.cpp) and over X25519 and
// X448 (ecx_kem.cpp) share: the mode names, the state both contexts carry
// besides their keys, the context parameters, and the shared-secret
// derivation ExtractAndExpand (RFC 9180 section 4.1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dravik/params.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "internal/hpke_util.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

constexpr unsigned int KEM_MODE_UNDEFINED = 0;
constexpr unsigned int KEM_MODE_DHKEM = 1;
constexpr unsigned int KEM_OP_ENCAPSULATE = 0x1000;
constexpr unsigned int KEM_OP_DECAPSULATE = 0x2000;

// The mode number of a name ("DHKEM", any ASCII case), 0 for none.
int vnr_kem_modename2id(const char *name);

// The state of a DHKEM context besides its keys.
struct vnr_dhkem_state {
    VNR_LIB_CTX *libctx;  // borrowed
    char *propq;          // always null
    unsigned int mode;
    unsigned int op;
    unsigned char *ikm;  // "ikme", owned and wiped, or null
    size_t ikmlen;
    const char *kdfname;
    const VNR_HPKE_KEM_INFO *info;
};

// Wipes and frees the input keying material.
void vnr_dhkem_state_clear(vnr_dhkem_state *st);
// Applies "ikme" and "operation": 1, or 0.
int vnr_dhkem_set_ctx_params(vnr_dhkem_state *st, const VNR_PARAM params[]);
const VNR_PARAM *vnr_dhkem_settable_ctx_params(void *ctx, void *provctx);

// Size query and length checks of encapsulation: -2 for a mode other
// than DHKEM, 0 on failure, 1 when the call is done (a size query), 2
// when the buffers are large enough to go on.
int vnr_dhkem_encapsulate_check(const vnr_dhkem_state *st, unsigned char *out, size_t *outlen, size_t *secretlen);
// The same for decapsulation, with the encapsulated key's length checked
// against Nenc.
int vnr_dhkem_decapsulate_check(const vnr_dhkem_state *st, unsigned char *out, size_t *outlen, size_t enclen);

// The seed of an ephemeral key: the input keying material when there is
// one, else Nsk random bytes into buf (of bufsize bytes, the caller wipes
// it); null on failure.
const unsigned char *vnr_dhkem_seed(const vnr_dhkem_state *st, unsigned char *buf, size_t bufsize, size_t *seedlen);

// shared_secret = ExtractAndExpand(dh, kem_context) into secret (Nsecret
// bytes), with kem_context = sender public || recipient public [|| the
// sender's authentication public key, when authpub is given], each Npk
// bytes: 1, or 0.  eae_prk is wiped.
int vnr_dhkem_extract_and_expand(const vnr_dhkem_state *st, const unsigned char *dh, size_t dhlen,
                                 const unsigned char *sender_pub, const unsigned char *recipient_pub,
                                 const unsigned char *authpub, unsigned char *secret);


// The context operations both DHKEMs share, over a context Ctx of
// recipient_key, sender_authkey (keys dropped with KeyFree) and st, and
// its Init(ctx, operation, key, sender key or null, parameters).
template <class Ctx, auto KeyFree, auto Init>
struct vnr_dhkem_ops {
    static void *newctx(void *provctx) {
        auto *ctx = static_cast<Ctx *>(VNR_zalloc(sizeof(Ctx)));
        if (!ctx) return nullptr;
        ctx->st.libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
        ctx->st.mode = KEM_MODE_DHKEM;
        return ctx;
    }
    static void freectx(void *vctx) {
        auto *ctx = static_cast<Ctx *>(vctx);
        if (!ctx) return;
        vnr_dhkem_state_clear(&ctx->st);
        KeyFree(ctx->recipient_key);
        KeyFree(ctx->sender_authkey);
        VNR_free(ctx);
    }
    static int set_ctx_params(void *vctx, const VNR_PARAM params[]) {
        auto *ctx = static_cast<Ctx *>(vctx);
        return ctx ? vnr_dhkem_set_ctx_params(&ctx->st, params) : 0;
    }
    static int encapsulate_init(void *ctx, void *key, const VNR_PARAM params[]) {
        return Init(static_cast<Ctx *>(ctx), KEM_OP_ENCAPSULATE, key, nullptr, params);
    }
    static int decapsulate_init(void *ctx, void *key, const VNR_PARAM params[]) {
        return Init(static_cast<Ctx *>(ctx), KEM_OP_DECAPSULATE, key, nullptr, params);
    }
    static int auth_encapsulate_init(void *ctx, void *key, void *authpriv, const VNR_PARAM params[]) {
        return Init(static_cast<Ctx *>(ctx), KEM_OP_ENCAPSULATE, key, authpriv, params);
    }
    static int auth_decapsulate_init(void *ctx, void *key, void *authpub, const VNR_PARAM params[]) {
        return Init(static_cast<Ctx *>(ctx), KEM_OP_DECAPSULATE, key, authpub, params);
    }
};

// The dispatch entries of a DHKEM with those operations.
#define VNR_DHKEM_DISPATCH(Ops, encapsulate, decapsulate)                          \
    VNR_FN(KEM_NEWCTX, Ops::newctx), VNR_FN(KEM_ENCAPSULATE_INIT, Ops::encapsulate_init), \
        VNR_FN(KEM_ENCAPSULATE, encapsulate), VNR_FN(KEM_DECAPSULATE_INIT, Ops::decapsulate_init), \
        VNR_FN(KEM_DECAPSULATE, decapsulate), VNR_FN(KEM_FREECTX, Ops::freectx),   \
        VNR_FN(KEM_SET_CTX_PARAMS, Ops::set_ctx_params),                           \
        VNR_FN(KEM_SETTABLE_CTX_PARAMS, vnr_dhkem_settable_ctx_params),            \
        VNR_FN(KEM_AUTH_ENCAPSULATE_INIT, Ops::auth_encapsulate_init),             \
        VNR_FN(KEM_AUTH_DECAPSULATE_INIT, Ops::auth_decapsulate_init), {0, nullptr}

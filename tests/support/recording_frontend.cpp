// The front-end side of the recording provider's tests (see
// recording_provider.h): the test keys as key objects of both forms, and
// the tests' start of a provider operation on a key context (the provider
// path of an operation start, without the provider choice, the legacy
// fall-back or the key-type checks).

#include "recording_provider.h"

#include "dravik/bn.h"
#include "dravik/rsa.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

namespace recprov {

EVP_PKEY *legacy_rsa(const rsatest::TestKey &k, RSA **rsa) {
    RSA *r = make_rsa(k);
    EVP_PKEY *pk = r ? EVP_PKEY_new() : nullptr;
    if (!pk || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
        EVP_PKEY_free(pk);
        RSA_free(r);
        return nullptr;
    }
    if (rsa) *rsa = r;
    return pk;
}

EVP_PKEY *provided_rsa(EVP_KEYMGMT *keymgmt, const rsatest::TestKey &k) {
    RSA *r = make_rsa(k);
    if (!r) return nullptr;
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    bool ok = bld && VNR_PARAM_BLD_push_BN(bld, "n", RSA_get0_n(r)) && VNR_PARAM_BLD_push_BN(bld, "e", RSA_get0_e(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "d", RSA_get0_d(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-factor1", RSA_get0_p(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-factor2", RSA_get0_q(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-exponent1", RSA_get0_dmp1(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-exponent2", RSA_get0_dmq1(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-coefficient1", RSA_get0_iqmp(r));
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    RSA_free(r);
    EVP_PKEY *pk = params ? EVP_PKEY_new() : nullptr;
    if (pk && !evp_keymgmt_util_fromdata(pk, keymgmt, EVP_PKEY_KEYPAIR, params)) {
        EVP_PKEY_free(pk);
        pk = nullptr;
    }
    VNR_PARAM_release(params);
    return pk;
}

EVP_PKEY *foreign_rsa(const rsatest::TestKey &k, RSA_METHOD **meth, RSA **rsa) {
    *meth = nullptr;
    RSA *r = make_rsa(k);
    RSA_METHOD *own = r ? RSA_meth_dup(RSA_get_default_method()) : nullptr;
    EVP_PKEY *pk = own ? EVP_PKEY_new() : nullptr;
    // The method goes on before the assignment, which tells the key foreign.
    if (!pk || !RSA_set_method(r, own) || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
        EVP_PKEY_free(pk);
        RSA_free(r);
        RSA_meth_free(own);
        return nullptr;
    }
    *meth = own;
    if (rsa) *rsa = r;
    return pk;
}

namespace {

// Releases what the start took and leaves the context at operation 0.
int reset(EVP_PKEY_CTX *ctx, EVP_KEYMGMT *km, int result) {
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = 0;
    EVP_KEYMGMT_free(km);
    return result;
}

}  // namespace

int start_operation(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[]) {
    if (!ctx) return -1;
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;
    if (!ctx->keymgmt || !ctx->pkey) return reset(ctx, nullptr, 0);
    EVP_KEYMGMT *held = ctx->keymgmt;
    EVP_KEYMGMT_up_ref(held);
    EVP_KEYMGMT *km = held;
    void *provkey = evp_pkey_export_to_provider(ctx->pkey, ctx->libctx, &km, ctx->propquery);
    if (!provkey) return reset(ctx, held, 0);
    auto *prov = const_cast<VNR_PROVIDER *>(EVP_KEYMGMT_get0_provider(held));
    void *provctx = VNR_PROVIDER_get_ctx(prov);
    const char *name = EVP_KEYMGMT_get0_name(held);
    const char *propq = ctx->propquery;
    int r = 0;
    switch (operation) {
    case EVP_PKEY_OP_SIGN:
    case EVP_PKEY_OP_VERIFY:
    case EVP_PKEY_OP_VERIFYRECOVER: {
        EVP_SIGNATURE *m = evp_signature_fetch_from_prov(prov, name, propq);
        if (!m) return reset(ctx, held, 0);
        ctx->op.signature = m;
        if (!(ctx->algctx = m->newctx(provctx, propq))) return reset(ctx, held, 0);
        r = operation == EVP_PKEY_OP_SIGN     ? m->sign_init(ctx->algctx, provkey, params)
            : operation == EVP_PKEY_OP_VERIFY ? m->verify_init(ctx->algctx, provkey, params)
                                              : m->verify_recover_init(ctx->algctx, provkey, params);
        break;
    }
    case EVP_PKEY_OP_ENCRYPT:
    case EVP_PKEY_OP_DECRYPT: {
        EVP_ASYM_CIPHER *m = evp_asym_cipher_fetch_from_prov(prov, name, propq);
        if (!m) return reset(ctx, held, 0);
        ctx->op.ciph = m;
        if (!(ctx->algctx = m->newctx(provctx))) return reset(ctx, held, 0);
        r = operation == EVP_PKEY_OP_ENCRYPT ? m->encrypt_init(ctx->algctx, provkey, params)
                                             : m->decrypt_init(ctx->algctx, provkey, params);
        break;
    }
    case EVP_PKEY_OP_DERIVE: {
        EVP_KEYEXCH *m = evp_keyexch_fetch_from_prov(prov, name, propq);
        if (!m) return reset(ctx, held, 0);
        ctx->op.exchange = m;
        if (!(ctx->algctx = m->newctx(provctx))) return reset(ctx, held, 0);
        r = m->init(ctx->algctx, provkey, params);
        break;
    }
    case EVP_PKEY_OP_ENCAPSULATE:
    case EVP_PKEY_OP_DECAPSULATE: {
        EVP_KEM *m = evp_kem_fetch_from_prov(prov, name, propq);
        if (!m) return reset(ctx, held, 0);
        ctx->op.kem = m;
        if (!(ctx->algctx = m->newctx(provctx))) return reset(ctx, held, 0);
        r = operation == EVP_PKEY_OP_ENCAPSULATE ? m->encapsulate_init(ctx->algctx, provkey, params)
                                                 : m->decapsulate_init(ctx->algctx, provkey, params);
        break;
    }
    default:
        return reset(ctx, held, 0);
    }
    if (r <= 0) return reset(ctx, held, r);
    EVP_KEYMGMT_free(held);
    return evp_pkey_ctx_use_cached_data(ctx);
}

}  // namespace recprov

// Stand-in for the key checks of key contexts (see internal/evp_pkey.h):
// the public-key check that the key exchange runs on a peer.  On a context
// with a key manager the key manager validates the key exported to it;
// otherwise the legacy key method's public check runs, or else the key
// ASN.1 method's; -2 where there is none.
//
// Owner: crypto/evp/pmeth_check.cpp

#include "internal/evp_pkey.h"

extern "C" {

int EVP_PKEY_public_check(EVP_PKEY_CTX *ctx) {
    if (!ctx || !ctx->pkey) return 0;
    EVP_PKEY *pk = ctx->pkey;
    if (ctx->keymgmt) {
        EVP_KEYMGMT *km = ctx->keymgmt;
        void *keydata = evp_pkey_export_to_provider(pk, ctx->libctx, &km, ctx->propquery);
        return keydata ? evp_keymgmt_validate(km, keydata, EVP_PKEY_PUBLIC_KEY, 0) : 0;
    }
    if (ctx->pmeth && ctx->pmeth->public_check) return ctx->pmeth->public_check(pk);
    if (pk->ameth && pk->ameth->pkey_public_check) return pk->ameth->pkey_public_check(pk);
    return -2;
}

}  // extern "C"

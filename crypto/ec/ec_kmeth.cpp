// EC key-method records: the built-in method, the opener's default, the
// method of a key, and the records applications make and fill.

#include "ec_local.h"

#include <string.h>

#include "internal/area.h"
#include "internal/callback.h"
#include "internal/ec_block.h"
#include "dravik/init.h"
#include "internal/engine_offer.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"

namespace {

// The initialiser is positional, so its order must follow the fields of EC_KEY_METHOD. The flags
// are 0: without EC_KEY_METHOD_DYNAMIC, EC_KEY_METHOD_free leaves this static record alone. The
// null entries are optional hooks; EC_KEY_set_method, for one, tests init and finish before it
// calls them.
constexpr EC_KEY_METHOD kBuiltin = {
    "Velnor EC_KEY method",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    vnr_ec_key_method_keygen,
    vnr_ecdh_compute_key,
    vnr_ecdsa_sign,
    vnr_ecdsa_sign_setup,
    vnr_ecdsa_sign_sig,
    vnr_ecdsa_verify,
    vnr_ecdsa_verify_sig,
};

}  // namespace

// Hands out the shared constant itself. To change one of its callbacks, copy it with
// EC_KEY_METHOD_new and edit the copy.
extern "C" const EC_KEY_METHOD *EC_KEY_builtin_method(void) { return &kBuiltin; }

// Start-up hook: hands the engine layer the built-in method its software
// engine offers (internal/engine_offer.h), in the base step, which runs
// before the engine's steps.
int vnr_ec_offer_engine_method(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    // Other calls of the hook, without the base-only bit, do nothing and still report success, so
    // this hook cannot stop the start-up.
    if (opts & VELNOR_INIT_BASE_ONLY) engine_offer_builtin_ec(&kBuiltin);
    return 1;
}

// No stored choice means the built-in method, so the result is never null and a process that sets
// nothing needs no set-up here.
extern "C" const EC_KEY_METHOD *EC_KEY_get_default_method(void) {
    const EC_KEY_METHOD *meth = vnr_g().ec.default_method;
    return meth ? meth : &kBuiltin;
}

// Stores the pointer, not a copy: the record must live as long as it is the default. A null
// pointer brings the built-in method back through the fallback in EC_KEY_get_default_method.
extern "C" void EC_KEY_set_default_method(const EC_KEY_METHOD *meth) { vnr_g().ec.default_method = meth; }

extern "C" const EC_KEY_METHOD *EC_KEY_get_method(const EC_KEY *key) { return key->meth; }

// Moves a key from one method to another in a fixed order: the old method's finish, the release of
// the engine, the new pointer, the new method's init. The key keeps the pointer, so the record
// must outlive the key's use of it. Setting the method the key already has runs its finish and
// init again.
extern "C" int EC_KEY_set_method(EC_KEY *key, const EC_KEY_METHOD *meth) {
    // A key without a method would crash its next operation.
    if (!meth) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Runs while key->meth and key->engine still hold the old values, so the old method can tear
    // down its state in the setting it was built in.
    if (key->meth->finish) vnr_call(key->meth->finish, key);
    ENGINE_finish(key->engine);
    // The key gave up its engine reference above; clearing the pointer keeps a later release from
    // dropping the same reference twice.
    key->engine = nullptr;
    key->meth = meth;
    // Init comes last so that it sees the key with its new method. If it fails, the 0 goes to the
    // caller but the new method stays installed; the old one is not restored.
    if (meth->init) return vnr_call(meth->init, key);
    return 1;
}

// Makes a record that the setters below may fill, from a copy of meth or, for null, from zeroes.
// The copy is shallow: pointers in the source record are shared with it. The caller releases it
// with EC_KEY_METHOD_free.
extern "C" EC_KEY_METHOD *EC_KEY_METHOD_new(const EC_KEY_METHOD *meth) {
    auto *ret = static_cast<EC_KEY_METHOD *>(VNR_zalloc(sizeof(EC_KEY_METHOD)));
    if (!ret) return nullptr;
    if (meth) *ret = *meth;
    // Must follow the copy, which overwrites the flags: a copy of the built-in record brings flags
    // 0 and would never be freed.
    ret->flags |= EC_KEY_METHOD_DYNAMIC;
    return ret;
}

// Frees only records that carry the dynamic flag, so null and the built-in record pass through
// unharmed. Keys are not asked whether they still point to the record; the caller must see to
// that.
extern "C" void EC_KEY_METHOD_free(EC_KEY_METHOD *meth) {
    if (meth && (meth->flags & EC_KEY_METHOD_DYNAMIC)) VNR_free(meth);
}

// Replaces all six hooks at once, and a null argument clears its hook. To change one alone, read
// the others with EC_KEY_METHOD_get_init and pass them back. Keys hold a pointer to the record, so
// the change reaches the keys that already use it.
extern "C" void EC_KEY_METHOD_set_init(EC_KEY_METHOD *meth, int (*init)(EC_KEY *), void (*finish)(EC_KEY *),
                                       int (*copy)(EC_KEY *, const EC_KEY *),
                                       int (*set_group)(EC_KEY *, const EC_GROUP *),
                                       int (*set_private)(EC_KEY *, const BIGNUM *),
                                       int (*set_public)(EC_KEY *, const EC_POINT *)) {
    meth->init = init;
    meth->finish = finish;
    meth->copy = copy;
    meth->set_group = set_group;
    meth->set_private = set_private;
    meth->set_public = set_public;
}

extern "C" void EC_KEY_METHOD_set_keygen(EC_KEY_METHOD *meth, int (*keygen)(EC_KEY *)) { meth->keygen = keygen; }

extern "C" void EC_KEY_METHOD_set_compute_key(EC_KEY_METHOD *meth,
                                              int (*ckey)(unsigned char **, size_t *, const EC_POINT *,
                                                          const EC_KEY *)) {
    meth->compute_key = ckey;
}

// The three signing callbacks are replaced together; passing null for one removes it rather than
// keeping the old one.
extern "C" void EC_KEY_METHOD_set_sign(EC_KEY_METHOD *meth,
                                       int (*sign)(int, const unsigned char *, int, unsigned char *,
                                                   unsigned int *, const BIGNUM *, const BIGNUM *, EC_KEY *),
                                       int (*sign_setup)(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **),
                                       ECDSA_SIG *(*sign_sig)(const unsigned char *, int, const BIGNUM *,
                                                              const BIGNUM *, EC_KEY *)) {
    meth->sign = sign;
    meth->sign_setup = sign_setup;
    meth->sign_sig = sign_sig;
}

extern "C" void EC_KEY_METHOD_set_verify(EC_KEY_METHOD *meth,
                                         int (*verify)(int, const unsigned char *, int, const unsigned char *, int,
                                                       EC_KEY *),
                                         int (*verify_sig)(const unsigned char *, int, const ECDSA_SIG *,
                                                           EC_KEY *)) {
    meth->verify = verify;
    meth->verify_sig = verify_sig;
}

// Each output pointer may be null to skip that hook. A hook the method does not have is written as
// null, so callers must test it before a call.
extern "C" void EC_KEY_METHOD_get_init(const EC_KEY_METHOD *meth, int (**pinit)(EC_KEY *),
                                       void (**pfinish)(EC_KEY *), int (**pcopy)(EC_KEY *, const EC_KEY *),
                                       int (**pset_group)(EC_KEY *, const EC_GROUP *),
                                       int (**pset_private)(EC_KEY *, const BIGNUM *),
                                       int (**pset_public)(EC_KEY *, const EC_POINT *)) {
    if (pinit) *pinit = meth->init;
    if (pfinish) *pfinish = meth->finish;
    if (pcopy) *pcopy = meth->copy;
    if (pset_group) *pset_group = meth->set_group;
    if (pset_private) *pset_private = meth->set_private;
    if (pset_public) *pset_public = meth->set_public;
}

extern "C" void EC_KEY_METHOD_get_keygen(const EC_KEY_METHOD *meth, int (**pkeygen)(EC_KEY *)) {
    if (pkeygen) *pkeygen = meth->keygen;
}

extern "C" void EC_KEY_METHOD_get_compute_key(const EC_KEY_METHOD *meth,
                                              int (**pck)(unsigned char **, size_t *, const EC_POINT *,
                                                          const EC_KEY *)) {
    if (pck) *pck = meth->compute_key;
}

// The same rule as for the other getters: null skips an output, which lets a caller fetch only the
// callback it wants to wrap.
extern "C" void EC_KEY_METHOD_get_sign(const EC_KEY_METHOD *meth,
                                       int (**psign)(int, const unsigned char *, int, unsigned char *,
                                                     unsigned int *, const BIGNUM *, const BIGNUM *, EC_KEY *),
                                       int (**psign_setup)(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **),
                                       ECDSA_SIG *(**psign_sig)(const unsigned char *, int, const BIGNUM *,
                                                                const BIGNUM *, EC_KEY *)) {
    if (psign) *psign = meth->sign;
    if (psign_setup) *psign_setup = meth->sign_setup;
    if (psign_sig) *psign_sig = meth->sign_sig;
}

extern "C" void EC_KEY_METHOD_get_verify(const EC_KEY_METHOD *meth,
                                         int (**pverify)(int, const unsigned char *, int, const unsigned char *,
                                                         int, EC_KEY *),
                                         int (**pverify_sig)(const unsigned char *, int, const ECDSA_SIG *,
                                                             EC_KEY *)) {
    if (pverify) *pverify = meth->verify;
    if (pverify_sig) *pverify_sig = meth->verify_sig;
}

// The DH key record: creation with the opener's default method or an
// engine's, reference counting and release (the private value wiped), the
// parameter and key setters and getters, flags, extra data, sizes, the
// named-group cache, and the method records with their accessors.
//
// Variable time: nothing here computes with the private value.

#include "internal/area.h"
#include "internal/dh.h"
#include "internal/dh_block.h"
#include "internal/dh_records.h"
#include "dravik/init.h"
#include "internal/engine_offer.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/err.h"
#include "internal/ffc_key_record.h"

namespace {

// Keeps one DH key from creation to release, and the method table that its arithmetic is called
// through. The constructors here all pass through dh_new_intern with this family description. The
// set0 calls take over the numbers they are given, the get0 calls only lend them, and setters that
// change numbers or the length raise dirty_cnt. The nid in params is derived from p, q and g, so
// it must be worked out again when they change; key generation picks its branch by it.
constexpr vnr::ffc_family<DH_METHOD> kFamily = {ERR_LIB_DH,           CRYPTO_EXTRA_INDEX_DH, ~0,
                                                DH_get_default_method, ENGINE_get_dh_engine,  ENGINE_get_dh};

// Every creation path in this file ends here, DH_new_by_nid by way of vnr_dh_new_ex, so a step
// meant for all new keys belongs at this point.
DH *dh_new_intern(ENGINE *engine, VNR_LIB_CTX *libctx) {
    return vnr::ffc_key_new<DH>(__func__, kFamily, engine, libctx);
}

}  // namespace

DH *vnr_dh_new_ex(VNR_LIB_CTX *libctx) { return dh_new_intern(nullptr, libctx); }

// The context is stored as a bare pointer and later used by key generation and derivation for
// their BN_CTX, so it has to outlive the key.
void vnr_dh_set0_libctx(DH *dh, VNR_LIB_CTX *libctx) { dh->libctx = libctx; }

// Gives write access to the parameters. A caller that changes p, q or g through it bypasses
// DH_set0_pqg and must call vnr_dh_cache_named_group itself, or nid keeps describing the old
// numbers.
FFC_PARAMS *vnr_dh_get0_params(DH *dh) { return &dh->params; }

int vnr_dh_get0_nid(const DH *dh) { return dh->params.nid; }

const DH_METHOD *DH_get_method(const DH *dh) { return dh->meth; }

extern "C" DH *DH_new(void) { return dh_new_intern(nullptr, nullptr); }

extern "C" DH *DH_new_method(ENGINE *engine) { return dh_new_intern(engine, nullptr); }

extern "C" void DH_free(DH *r) { vnr::ffc_key_free(r, CRYPTO_EXTRA_INDEX_DH); }

// A count of 1 after the step would mean that nobody held the key before, so only a result above 1
// is success.
extern "C" int DH_up_ref(DH *r) { return r->references.up() > 1 ? 1 : 0; }

extern "C" int DH_set_method(DH *dh, const DH_METHOD *meth) { return vnr::ffc_key_set_method(dh, meth, ERR_LIB_DH); }

// The record is kept by pointer and must stay alive while it is the default; null brings the
// built-in method back.
extern "C" void DH_set_default_method(const DH_METHOD *meth) { vnr_g().dh.default_method = meth; }

extern "C" const DH_METHOD *DH_get_default_method(void) {
    // Read once into a local, so the pointer tested is the pointer returned.
    const DH_METHOD *meth = vnr_g().dh.default_method;
    return meth ? meth : DH_builtin_method();
}

// Start-up hook: hands the engine layer the built-in method its software
// engine offers (internal/engine_offer.h), in the base step, which runs
// before the engine's steps.
int vnr_dh_offer_engine_method(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    // The hook does nothing for other steps, and it reports success for them so that start-up goes
    // on.
    if (opts & VELNOR_INIT_BASE_ONLY) engine_offer_builtin_dh(DH_builtin_method());
    return 1;
}

extern "C" int DH_set_ex_data(DH *d, int idx, void *arg) { return CRYPTO_set_ex_data(&d->ex_data, idx, arg); }
extern "C" void *DH_get_ex_data(const DH *d, int idx) { return CRYPTO_get_extra_data(&d->ex_data, idx); }

// ---- parameters and keys --------------------------------------------------------

extern "C" void DH_get0_pqg(const DH *dh, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g) {
    vnr_ffc_params_get0_pqg(&dh->params, p, q, g);
}

extern "C" const BIGNUM *DH_get0_p(const DH *dh) { return dh->params.p; }
extern "C" const BIGNUM *DH_get0_q(const DH *dh) { return dh->params.q; }
extern "C" const BIGNUM *DH_get0_g(const DH *dh) { return dh->params.g; }

// On 0 nothing has been taken and the caller still owns all three numbers; on 1 the record owns
// those passed in.
extern "C" int DH_set0_pqg(DH *dh, BIGNUM *p, BIGNUM *q, BIGNUM *g) {
    // p and g must be given unless the record has them; q is optional.
    if ((!dh->params.p && !p) || (!dh->params.g && !g)) return 0;
    vnr_ffc_params_set0_pqg(&dh->params, p, q, g);
    // Must follow the store, since the lookup compares the numbers now in the record. Without it a
    // key moved off a named group would still generate its private value as a member of that
    // group.
    vnr_dh_cache_named_group(dh);
    dh->dirty_cnt++;
    return 1;
}

extern "C" void DH_get0_key(const DH *dh, const BIGNUM **pub_key, const BIGNUM **priv_key) {
    if (pub_key) *pub_key = dh->pub_key;
    if (priv_key) *priv_key = dh->priv_key;
}

extern "C" const BIGNUM *DH_get0_pub_key(const DH *dh) { return dh->pub_key; }
extern "C" const BIGNUM *DH_get0_priv_key(const DH *dh) { return dh->priv_key; }

// A null argument leaves that half of the key as it is. The old number is wiped and freed when
// replaced, so pointers obtained earlier from DH_get0_key or its siblings become invalid.
extern "C" int DH_set0_key(DH *dh, BIGNUM *pub_key, BIGNUM *priv_key) {
    if (pub_key) {
        BN_clear_free(dh->pub_key);
        dh->pub_key = pub_key;
    }
    if (priv_key) {
        BN_clear_free(dh->priv_key);
        // The flag travels with the number, so arithmetic that is handed priv_key directly also
        // takes the constant-time path.
        BN_set_flags(priv_key, BN_FLG_CONSTTIME);
        dh->priv_key = priv_key;
    }
    dh->dirty_cnt++;
    return 1;
}

extern "C" ENGINE *DH_get0_engine(DH *dh) { return dh->engine; }

extern "C" long DH_get_length(const DH *dh) { return dh->length; }

extern "C" int DH_set_length(DH *dh, long length) {
    dh->length = static_cast<int32_t>(length);
    dh->dirty_cnt++;
    return 1;
}

extern "C" int DH_bits(const DH *dh) { return dh->params.p ? BN_num_bits(dh->params.p) : -1; }

// This is the room DH_compute_key needs for its output: a 2048-bit p gives 256 bytes, even when
// the stripped secret turns out shorter.
extern "C" int DH_size(const DH *dh) { return dh->params.p ? BN_num_bytes(dh->params.p) : -1; }

// The private value's size is taken from q when there is one, else from the chosen length. With a
// 256-bit q and a length of 300, N is 256; with neither, the strength is unknown and the result is
// -1.
extern "C" int DH_security_bits(const DH *dh) {
    if (!dh->params.p) return -1;
    int N;
    if (dh->params.q)
        N = BN_num_bits(dh->params.q);
    else if (dh->length)
        N = dh->length;
    else
        return -1;
    return BN_security_bits(BN_num_bits(dh->params.p), N);
}

extern "C" void DH_set_flags(DH *dh, int flags) { dh->flags |= flags; }
extern "C" void DH_clear_flags(DH *dh, int flags) { dh->flags &= ~flags; }
// Returns the matching bits themselves, not 0 or 1, so test the result against zero.
extern "C" int DH_test_flags(const DH *dh, int flags) { return dh->flags & flags; }

extern "C" int DH_get_nid(const DH *dh) { return dh ? dh->params.nid : 0; }

// ---- named groups ---------------------------------------------------------------

void vnr_dh_cache_named_group(DH *dh) {
    if (!dh) return;
    // Cleared before the lookup, so that missing numbers or no match leave the key marked as
    // unnamed.
    dh->params.nid = 0;
    if (!dh->params.p || !dh->params.g) return;
    // q may still be null here; after a match the record has the group's q, and DH_security_bits
    // then goes by it.
    const DH_NAMED_GROUP *group = vnr_ffc_numbers_to_dh_named_group(dh->params.p, dh->params.q, dh->params.g);
    if (!group) return;
    // The group's q is a constant: the record shares it.
    if (!dh->params.q) dh->params.q = const_cast<BIGNUM *>(vnr_ffc_named_group_get_q(group));
    dh->params.nid = vnr_ffc_named_group_get_uid(group);
    dh->params.keylength = vnr_ffc_named_group_get_keylength(group);
    dh->dirty_cnt++;
}

DH *vnr_dh_new_by_nid_ex(VNR_LIB_CTX *libctx, int nid) {
    const DH_NAMED_GROUP *group = vnr_ffc_uid_to_dh_named_group(nid);
    if (!group) {
        VNR_RAISE(ERR_LIB_DH, DH_R_INVALID_PARAMETER_NID);
        return nullptr;
    }
    DH *dh = vnr_dh_new_ex(libctx);
    if (!dh) return nullptr;
    // The group is known from its id, so nid is set directly and no lookup by numbers is needed.
    vnr_ffc_named_group_set(&dh->params, group);
    dh->params.nid = vnr_ffc_named_group_get_uid(group);
    dh->dirty_cnt++;
    return dh;
}

extern "C" DH *DH_new_by_nid(int nid) { return vnr_dh_new_by_nid_ex(nullptr, nid); }

extern "C" int vnr_dh_is_named_safe_prime_group(const DH *dh) {
    // Ids 1 to 3 are the RFC 5114 groups, whose p is not a safe prime.
    return dh && dh->params.nid > 3 ? 1 : 0;
}

// ---- method records -------------------------------------------------------------

extern "C" DH_METHOD *DH_meth_new(const char *name, int flags) { return vnr::key_meth_new<DH_METHOD>(name, flags); }
extern "C" void DH_meth_free(DH_METHOD *dhm) { vnr::key_meth_free(dhm); }
// The way to vary the built-in method, which is constant: duplicate it, then replace single slots
// in the copy.
extern "C" DH_METHOD *DH_meth_dup(const DH_METHOD *dhm) { return vnr::key_meth_dup(dhm); }
extern "C" const char *DH_meth_get0_name(const DH_METHOD *dhm) { return dhm->name; }
extern "C" int DH_meth_set1_name(DH_METHOD *dhm, const char *name) { return vnr::key_meth_set1_name(dhm, name); }

extern "C" int DH_meth_get_flags(const DH_METHOD *dhm) { return dhm->flags; }
// Replaces the whole flag word, unlike DH_set_flags on a key, which only adds bits.
extern "C" int DH_meth_set_flags(DH_METHOD *dhm, int flags) {
    dhm->flags = flags;
    return 1;
}

extern "C" void *DH_meth_get0_app_data(const DH_METHOD *dhm) { return dhm->app_data; }
extern "C" int DH_meth_set0_app_data(DH_METHOD *dhm, void *app_data) {
    dhm->app_data = app_data;
    return 1;
}

extern "C" DH_generate_key_fn DH_meth_get_generate_key(const DH_METHOD *dhm) { return dhm->generate_key; }
extern "C" int DH_meth_set_generate_key(DH_METHOD *dhm, DH_generate_key_fn generate_key) {
    dhm->generate_key = generate_key;
    return 1;
}

extern "C" DH_compute_key_fn DH_meth_get_compute_key(const DH_METHOD *dhm) { return dhm->compute_key; }
// The function returns the number of bytes written, or 0 or less on failure. DH_compute_key then
// strips leading zeros, and DH_compute_key_padded fills up to the size of p: 250 bytes under a
// 256-byte p are moved up by 6.
extern "C" int DH_meth_set_compute_key(DH_METHOD *dhm, DH_compute_key_fn compute_key) {
    dhm->compute_key = compute_key;
    return 1;
}

extern "C" DH_bn_mod_exp_fn DH_meth_get_bn_mod_exp(const DH_METHOD *dhm) { return dhm->bn_mod_exp; }
// The built-in key generation and derivation both call this slot and fail when it is null. The
// function gets the exponent flagged constant time, and a null Montgomery context when the key
// does not cache one.
extern "C" int DH_meth_set_bn_mod_exp(DH_METHOD *dhm, DH_bn_mod_exp_fn bn_mod_exp) {
    dhm->bn_mod_exp = bn_mod_exp;
    return 1;
}

extern "C" DH_init_fn DH_meth_get_init(const DH_METHOD *dhm) { return dhm->init; }
// The built-in init turns on caching of the Montgomery form of p; a method without that step
// leaves the flag to others.
extern "C" int DH_meth_set_init(DH_METHOD *dhm, DH_init_fn init) {
    dhm->init = init;
    return 1;
}

extern "C" DH_finish_fn DH_meth_get_finish(const DH_METHOD *dhm) { return dhm->finish; }
extern "C" int DH_meth_set_finish(DH_METHOD *dhm, DH_finish_fn finish) {
    dhm->finish = finish;
    return 1;
}

extern "C" DH_generate_params_fn DH_meth_get_generate_params(const DH_METHOD *dhm) { return dhm->generate_params; }
// The built-in method leaves this slot null.
extern "C" int DH_meth_set_generate_params(DH_METHOD *dhm, DH_generate_params_fn generate_params) {
    dhm->generate_params = generate_params;
    return 1;
}

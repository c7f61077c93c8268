// The EC key record: creation, references, copying and release, the
// accessors, the key material, generation, the public, private and
// pairwise checks, the octet forms of the key (SEC 1, 2.3.3 and 2.3.7) and
// the legacy ECDH front end.
//
// The private scalar is kept constant-time and widened to the order's word
// count plus two words, so that no later operation reallocates it or
// reveals its length.

#include "ec_local.h"

#include <string.h>

#include "dravik/crypto.h"
#include "internal/area.h"
#include "internal/bn.h"
#include "internal/callback.h"
#include "internal/ec_block.h"
#include "internal/ec_kem.h"
#include "internal/evp_pkey.h"

namespace {

// The key method's hook, when there is one, through the native-or-68k call.
template <typename R, typename... A, typename... B>
bool call_hook(R (*fn)(A...), R *result, B &&...args) {
    // Returns whether a hook ran, not whether it succeeded, and leaves *result alone when there is
    // none. Callers therefore preset ok to 1 and test call_hook(...) && !ok, so that an absent
    // hook counts as consent.
    if (!fn) return false;
    *result = vnr_call(fn, std::forward<B>(args)...);
    return true;
}

}  // namespace

// Builds the record in an order that lets EC_KEY_free undo it: the count is set first, then the
// method and engine, then the extra data, and the method's init hook runs last, on a complete
// record. Once a method is set, a failure goes through EC_KEY_free, which calls the finish hook
// even if init failed or was not reached, so a finish hook must cope with such a key.
EC_KEY *vnr_ec_key_new_method_int(VNR_LIB_CTX *libctx, const char *propq, ENGINE *engine) {
    auto *ret = static_cast<EC_KEY *>(VNR_zalloc(sizeof(EC_KEY)));
    if (!ret) return nullptr;
    ret->libctx = libctx;
    ret->references.init(1);
    if (propq) {
        ret->propq = VNR_strdup(propq);
        if (!ret->propq) {
            // So far the record owns no method, engine or extra data, so freeing the bare memory
            // is enough.
            VNR_free(ret);
            return nullptr;
        }
    }
    ret->meth = EC_KEY_get_default_method();
    if (engine) {
        // The key holds its own functional reference to the engine, which EC_KEY_free gives back.
        // ret->engine is set after the reference is taken, so the failure path does not release
        // one it does not own.
        if (!ENGINE_init(engine)) {
            VNR_RAISE(ERR_LIB_EC, ERR_R_ENGINE_LIB);
            EC_KEY_free(ret);
            return nullptr;
        }
        ret->engine = engine;
    } else {
        // With no engine named, the default EC engine is used if one is registered; a null result
        // keeps the default method chosen above.
        ret->engine = ENGINE_get_ec_engine();
    }
    if (ret->engine) {
        ret->meth = ENGINE_get_ec(ret->engine);
        // meth is null here, which EC_KEY_free tests before it looks for a finish hook; the engine
        // reference is still released there.
        if (!ret->meth) {
            VNR_RAISE(ERR_LIB_EC, ERR_R_ENGINE_LIB);
            EC_KEY_free(ret);
            return nullptr;
        }
    }
    ret->version = 1;
    ret->conv_form = POINT_CONVERSION_UNCOMPRESSED;
    if (!vnr_crypto_init_extra_data_ex(libctx, CRYPTO_EXTRA_INDEX_EC_KEY, ret, &ret->ex_data)) {
        VNR_RAISE(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
        EC_KEY_free(ret);
        return nullptr;
    }
    int ok = 1;
    if (call_hook(ret->meth->init, &ok, ret) && !ok) {
        VNR_RAISE(ERR_LIB_EC, ERR_R_INIT_FAIL);
        EC_KEY_free(ret);
        return nullptr;
    }
    return ret;
}

extern "C" EC_KEY *EC_KEY_new(void) { return vnr_ec_key_new_method_int(nullptr, nullptr, nullptr); }

extern "C" EC_KEY *EC_KEY_new_ex(VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_ec_key_new_method_int(libctx, propq, nullptr);
}

extern "C" EC_KEY *EC_KEY_new_method(ENGINE *engine) { return vnr_ec_key_new_method_int(nullptr, nullptr, engine); }

extern "C" EC_KEY *EC_KEY_new_by_curve_name_ex(VNR_LIB_CTX *libctx, const char *propq, int nid) {
    EC_KEY *ret = EC_KEY_new_ex(libctx, propq);
    if (!ret) return nullptr;
    // The group is a copy made for this key, not the context's cached one, so later changes to it
    // reach no other key. A NID without a built-in curve gives null and the key is dropped.
    ret->group = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
    int ok = 1;
    if (!ret->group || (call_hook(ret->meth->set_group, &ok, ret, ret->group) && !ok)) {
        EC_KEY_free(ret);
        return nullptr;
    }
    return ret;
}

extern "C" EC_KEY *EC_KEY_new_by_curve_name(int nid) { return EC_KEY_new_by_curve_name_ex(nullptr, nullptr, nid); }

// A live key already has one reference, so the count after the increment is at least 2; anything
// lower reports failure.
extern "C" int EC_KEY_up_ref(EC_KEY *key) { return key->references.up() > 1 ? 1 : 0; }

extern "C" void EC_KEY_free(EC_KEY *key) {
    if (!key) return;
    // The holder that brings the count to zero does the teardown; earlier calls end here.
    if (key->references.down() > 0) return;
    // The finish hooks run first, while the group, the points and the scalar still exist for them
    // to look at. The engine is released after the method's hook, because the method may belong to
    // that engine.
    if (key->meth && key->meth->finish) vnr_call(key->meth->finish, key);
    ENGINE_finish(key->engine);
    if (key->group && key->group->meth->keyfinish) key->group->meth->keyfinish(key);
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_EC_KEY, key, &key->ex_data);
    EC_GROUP_free(key->group);
    EC_POINT_free(key->pub_key);
    // The scalar is wiped before its memory goes back, and the record itself is wiped below.
    BN_clear_free(key->priv_key);
    VNR_free(key->propq);
    VNR_clear_free(key, sizeof(*key));
}

// Overwrites dest in place, field by field. A null return can come after some fields were
// replaced, and nothing is rolled back, so the caller should not go on using dest as if it still
// held its old key.
extern "C" EC_KEY *EC_KEY_copy(EC_KEY *dest, const EC_KEY *src) {
    if (!dest || !src) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    const bool other_method = src->meth != dest->meth;
    if (other_method) {
        // Leaving the old method: its finish hook runs while its engine is still held, and the
        // group method's hook runs before the group is replaced below.
        if (dest->meth->finish) vnr_call(dest->meth->finish, dest);
        if (dest->group && dest->group->meth->keyfinish) dest->group->meth->keyfinish(dest);
        if (dest->engine && !ENGINE_finish(dest->engine)) return nullptr;
        // Cleared now because the new engine is stored much later; a failure in between must not
        // leave a pointer to a reference already given back.
        dest->engine = nullptr;
    }
    dest->libctx = src->libctx;
    if (src->group) {
        EC_GROUP_free(dest->group);
        // The group is made afresh with the source's method before the copy, so dest may have had
        // a group of another kind or none at all.
        dest->group = vnr_ec_group_new_ex(src->libctx, src->propq, src->group->meth);
        if (!dest->group || !EC_GROUP_copy(dest->group, src->group)) return nullptr;
        if (src->pub_key) {
            EC_POINT_free(dest->pub_key);
            dest->pub_key = EC_POINT_new(src->group);
            if (!dest->pub_key || !EC_POINT_copy(dest->pub_key, src->pub_key)) return nullptr;
        }
        if (src->priv_key) {
            if (!dest->priv_key) {
                // The scalar lives in secure memory; a number dest already has is reused.
                dest->priv_key = BN_secure_new();
                if (!dest->priv_key) return nullptr;
            }
            if (!BN_copy(dest->priv_key, src->priv_key)) return nullptr;
            // Set outright, so that the copied scalar is handled in constant time whatever flags
            // the destination number had.
            BN_set_flags(dest->priv_key, BN_FLG_CONSTTIME);
            if (src->group->meth->keycopy && !src->group->meth->keycopy(dest, src)) return nullptr;
        }
    }
    dest->enc_flag = src->enc_flag;
    dest->conv_form = src->conv_form;
    dest->version = src->version;
    dest->flags = src->flags;
    if (!CRYPTO_copy_extra_data(CRYPTO_EXTRA_INDEX_EC_KEY, &dest->ex_data, &src->ex_data)) return nullptr;
    if (other_method) {
        // The reference for dest is taken first and the pointer stored afterwards, so dest->engine
        // does not name an engine that failed to start.
        if (src->engine && !ENGINE_init(src->engine)) return nullptr;
        dest->engine = src->engine;
        dest->meth = src->meth;
    }
    int ok = 1;
    // By now dest holds the source's method and fields, so the hook can add its private data to a
    // filled-in key.
    if (call_hook(src->meth->copy, &ok, dest, src) && !ok) return nullptr;
    dest->dirty_cnt++;
    return dest;
}

// ---- Accessors --------------------------------------------------------------

extern "C" const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key) { return key->group; }
extern "C" const EC_POINT *EC_KEY_get0_public_key(const EC_KEY *key) { return key->pub_key; }
extern "C" const BIGNUM *EC_KEY_get0_private_key(const EC_KEY *key) { return key->priv_key; }
extern "C" ENGINE *EC_KEY_get0_engine(const EC_KEY *key) { return key->engine; }

VNR_LIB_CTX *vnr_ec_key_get_libctx(const EC_KEY *key) { return key->libctx; }
const char *vnr_ec_key_get0_propq(const EC_KEY *key) { return key->propq; }
// Changes the stored pointer alone; the key's group keeps the library context it was made with.
void vnr_ec_key_set0_libctx(EC_KEY *key, VNR_LIB_CTX *libctx) { key->libctx = libctx; }

extern "C" int EC_KEY_get_flags(const EC_KEY *key) { return key->flags; }

extern "C" void EC_KEY_set_flags(EC_KEY *key, int flags) {
    // Adds bits to those already set; EC_KEY_clear_flags is the way to remove them. The raised
    // dirty_cnt lets whoever remembered its earlier value see that the key has changed.
    key->flags |= flags;
    key->dirty_cnt++;
}

extern "C" void EC_KEY_clear_flags(EC_KEY *key, int flags) {
    key->flags &= ~flags;
    key->dirty_cnt++;
}

extern "C" unsigned int EC_KEY_get_enc_flags(const EC_KEY *key) { return key->enc_flag; }
// Replaces the whole value, unlike EC_KEY_set_flags, and leaves dirty_cnt as it was.
extern "C" void EC_KEY_set_enc_flags(EC_KEY *key, unsigned int flags) { key->enc_flag = flags; }

extern "C" int EC_KEY_get_conv_form(const EC_KEY *key) { return key->conv_form; }

extern "C" void EC_KEY_set_conv_form(EC_KEY *key, point_conversion_form_t form) {
    // The key's own form is recorded even without a group; the group's form is brought in line
    // when there is one.
    key->conv_form = form;
    // A group shared with other keys is copied only for a change.
    if (key->group && EC_GROUP_get_point_conversion_form(key->group) != form && vnr_ec_key_get0_own_group(key))
        EC_GROUP_set_point_conversion_form(key->group, form);
}

extern "C" void EC_KEY_set_asn1_flag(EC_KEY *key, int flag) {
    // The group may be shared with other keys, so it is made the key's own before the write. The
    // comparison comes first to spare that copy when the flag already has the wanted value.
    if (key->group && EC_GROUP_get_asn1_flag(key->group) != flag && vnr_ec_key_get0_own_group(key))
        EC_GROUP_set_asn1_flag(key->group, flag);
}

extern "C" int EC_KEY_precompute_mult(EC_KEY *key, BN_CTX *ctx) {
    if (!key->group) return 0;
    // Precomputation writes its table into the group, hence the key's own group rather than a
    // shared one.
    EC_GROUP *group = vnr_ec_key_get0_own_group(key);
    return group ? EC_GROUP_precompute_mult(group, ctx) : 0;
}

extern "C" int EC_KEY_decoded_from_explicit_params(const EC_KEY *key) {
    // -1 means there is no group to ask; otherwise the answer is the mark the group carries.
    if (!key || !key->group) return -1;
    return key->group->decoded_from_explicit;
}

// A key with a group can sign unless its group's method says otherwise.
extern "C" int EC_KEY_can_sign(const EC_KEY *key) {
    return key->group != nullptr && key->group->meth != nullptr && !(key->group->meth->flags & EC_METHOD_NO_SIGN);
}

extern "C" int EC_KEY_set_ex_data(EC_KEY *key, int idx, void *arg) {
    return CRYPTO_set_ex_data(&key->ex_data, idx, arg);
}

extern "C" void *EC_KEY_get_ex_data(const EC_KEY *key, int idx) { return CRYPTO_get_extra_data(&key->ex_data, idx); }

// ---- Key material -------------------------------------------------------------

namespace {

// Common body of the two setters: share takes a reference to the caller's group, otherwise the key
// gets a duplicate. The method's hook is asked first, so its refusal leaves the key unchanged. A
// null group removes the present one and the result is 0.
int set_group(EC_KEY *key, const EC_GROUP *group, bool share) {
    int ok = 1;
    if (call_hook(key->meth->set_group, &ok, key, group) && !ok) return 0;
    EC_GROUP_free(key->group);
    key->group = !group ? nullptr : share ? vnr_ec_group_share(group) : EC_GROUP_dup(group);
    // The flag is what makes vnr_ec_key_simple_keygen draw from the narrower SM2 range.
    if (key->group && EC_GROUP_get_curve_name(key->group) == EVP_PKEY_SM2) EC_KEY_set_flags(key, EC_KEY_FLAG_SM2_RANGE);
    key->dirty_cnt++;
    return key->group != nullptr;
}

}  // namespace

extern "C" int EC_KEY_set_group(EC_KEY *key, const EC_GROUP *group) { return set_group(key, group, false); }

int vnr_ec_key_set_shared_group(EC_KEY *key, const EC_GROUP *group) { return set_group(key, group, true); }

// Gives a group this key may modify. The pointer in the key can be replaced by a private copy, so
// a group pointer fetched earlier must be read again after this call.
EC_GROUP *vnr_ec_key_get0_own_group(EC_KEY *key) {
    if (!key->group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, nullptr);
    return vnr_ec_group_make_own(&key->group) ? key->group : nullptr;
}

extern "C" int EC_KEY_set_private_key(EC_KEY *key, const BIGNUM *priv_key) {
    if (!key->group || !key->group->meth) return 0;
    const BIGNUM *order = EC_GROUP_get0_order(key->group);
    // A usable order is required up front, since the width of the stored scalar is derived from it
    // below.
    if (!order || BN_is_zero(order)) return 0;
    // Both the group's method and the key's method may refuse the scalar, and they are asked
    // before the stored one is touched.
    if (key->group->meth->set_private && !key->group->meth->set_private(key, priv_key)) return 0;
    int ok = 1;
    if (call_hook(key->meth->set_private, &ok, key, priv_key) && !ok) return 0;
    // A null scalar removes the stored one. The result is 0 here too, so the return value does not
    // tell removal from refusal.
    if (!priv_key) {
        BN_clear_free(key->priv_key);
        key->priv_key = nullptr;
        return 0;
    }
    // The copy keeps a fixed width: the order's words plus two, enough for
    // every product the scalar enters without a reallocation.
    BIGNUM *copy = BN_dup(priv_key);
    if (!copy) return 0;
    BN_set_flags(copy, BN_FLG_CONSTTIME);
    // For P-256 with 64-bit words the order takes 4 words, so the copy gets room for 6; for P-521
    // it is 9 and 11.
    if (!bn_wexpand(copy, bn_get_top(order) + 2)) {
        BN_clear_free(copy);
        return 0;
    }
    // The old scalar is wiped once its replacement is complete, so a failed allocation above
    // leaves the key as it was.
    BN_clear_free(key->priv_key);
    key->priv_key = copy;
    key->dirty_cnt++;
    return 1;
}

extern "C" int EC_KEY_set_public_key(EC_KEY *key, const EC_POINT *pub_key) {
    int ok = 1;
    if (call_hook(key->meth->set_public, &ok, key, pub_key) && !ok) return 0;
    EC_POINT_free(key->pub_key);
    // The key stores its own duplicate and the caller keeps pub_key. If duplication fails the key
    // is left without a public point, as the old one is already freed.
    key->pub_key = EC_POINT_dup(pub_key, key->group);
    key->dirty_cnt++;
    return key->pub_key != nullptr;
}

// Sets the point from x and y, reads it back and compares, then stores it and checks the whole
// key. The point is stored before EC_KEY_check_key because that check works on the key, so a
// result of 0 can leave the new point in place.
extern "C" int EC_KEY_set_public_key_affine_coordinates(EC_KEY *key, BIGNUM *x, BIGNUM *y) {
    if (!key || !key->group || !x || !y) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx);
    if (!ctx) return 0;
    vnr_ec::frame fr(ctx.get());
    EC_POINT *point = EC_POINT_new(key->group);
    BIGNUM *tx = BN_CTX_get(ctx.get());
    BIGNUM *ty = BN_CTX_get(ctx.get());
    int ret = 0;
    // Testing ty covers tx as well: once BN_CTX_get fails, later calls in the same frame fail too.
    // As an example of the comparison below, over p = 23 an x of 25 taken as 2 reads back as 2 and
    // is refused.
    if (point && ty && EC_POINT_set_affine_coordinates(key->group, point, x, y, ctx.get()) &&
        EC_POINT_get_affine_coordinates(key->group, point, tx, ty, ctx.get())) {
        // A coordinate that reads back differently was not reduced into the
        // field: the same point would have two encodings.
        if (BN_cmp(x, tx) != 0 || BN_cmp(y, ty) != 0)
            VNR_RAISE(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
        else if (EC_KEY_set_public_key(key, point))
            ret = EC_KEY_check_key(key);
    }
    EC_POINT_free(point);
    return ret;
}

// ---- Generation -----------------------------------------------------------------

extern "C" int EC_KEY_generate_key(EC_KEY *key) {
    if (!key || !key->group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!key->meth->keygen) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
    // First of two dispatches: the key's method chooses the generator, and
    // vnr_ec_key_method_keygen passes the call on to the group's method.
    const int ok = vnr_call(key->meth->keygen, key);
    if (ok == 1) key->dirty_cnt++;
    return ok;
}

int vnr_ec_key_method_keygen(EC_KEY *key) {
    if (!key->group->meth->keygen) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    const int ok = key->group->meth->keygen(key);
    if (ok == 1) key->dirty_cnt++;
    return ok;
}

// SEC 1, 3.2.1: d uniform in [1, n - 1] (SM2 keys: [1, n - 2], GB/T
// 32918.1 6.1), Q = dG.  A failure leaves a key that fails every check: a
// zero scalar and the point at infinity, never half-made material.
int vnr_ec_key_simple_keygen(EC_KEY *key) {
    const EC_GROUP *group = key->group;
    const BIGNUM *order = EC_GROUP_get0_order(group);
    BN_CTX *ctx = BN_CTX_secure_new_ex(key->libctx);
    // Existing scalar and point objects are reused in place; new ones stay local until generation
    // has succeeded. This difference decides below what is cleared and what is freed.
    BIGNUM *priv = key->priv_key ? key->priv_key : BN_secure_new();
    EC_POINT *pub = key->pub_key ? key->pub_key : EC_POINT_new(group);
    // The draw is below the order itself, or (SM2) below a copy less one.
    const bool sm2_range = (key->flags & EC_KEY_FLAG_SM2_RANGE) != 0;
    // The draw yields values from 0 up to bound - 1, and zero is redrawn. With n = 13 the ordinary
    // range is 1 to 12; the SM2 bound of 12 gives 1 to 11, that is n - 2.
    BIGNUM *sm2_bound = sm2_range && order ? BN_dup(order) : nullptr;
    const BIGNUM *bound = sm2_range ? sm2_bound : order;
    int ok = 0;
    if (ctx && priv && pub && bound && (!sm2_range || BN_sub_word(sm2_bound, 1))) {
        BN_set_flags(priv, BN_FLG_CONSTTIME);
        ok = 1;
        do {
            if (!BN_priv_rand_range_ex(priv, bound, 0, ctx)) {
                ok = 0;
                break;
            }
        } while (BN_is_zero(priv));
        // The first scalar of EC_POINT_mul goes with the generator; the null point and scalar
        // leave out the second term, so the result is priv times G.
        if (ok) ok = EC_POINT_mul(group, pub, priv, nullptr, nullptr, ctx);
    }
    if (ok) {
        key->priv_key = priv;
        key->pub_key = pub;
        key->dirty_cnt++;
    } else {
        // Objects the key owned before are blanked but stay attached to it; those made in this
        // call are not in the key yet and are freed instead.
        if (key->priv_key) BN_clear(key->priv_key);
        if (key->pub_key) EC_POINT_set_to_infinity(group, key->pub_key);
        if (priv != key->priv_key) BN_clear_free(priv);
        if (pub != key->pub_key) EC_POINT_free(pub);
    }
    BN_free(sm2_bound);
    BN_CTX_free(ctx);
    return ok;
}

// Recomputes the public point from the stored scalar and writes it into the existing point object,
// so the group, the scalar and the point must all be present.
int vnr_ec_key_simple_keygenpub(EC_KEY *key) {
    vnr_ec::scratch ctx(nullptr, key->libctx);
    if (!ctx) return 0;
    const int ok = EC_POINT_mul(key->group, key->pub_key, key->priv_key, nullptr, nullptr, ctx.get());
    if (ok == 1) key->dirty_cnt++;
    return ok;
}

// Derives the pair from input keying material, so the same input gives the same key. The scalar
// comes from vnr_ec_dhkem_derive_private and the public point is that scalar times the generator.
int vnr_ec_generate_key_dhkem(EC_KEY *key, const unsigned char *ikm, size_t ikmlen) {
    int ok = 0;
    if (!key->priv_key) key->priv_key = BN_secure_new();
    // The test is for a positive result because a curve without a matching KEM gives -2, which a
    // plain truth test would take for success.
    if (key->priv_key && vnr_ec_dhkem_derive_private(key, key->priv_key, ikm, ikmlen) > 0) {
        if (!key->pub_key) key->pub_key = EC_POINT_new(key->group);
        vnr_ec::scratch ctx(nullptr, key->libctx);
        if (key->pub_key && ctx &&
            EC_POINT_mul(key->group, key->pub_key, key->priv_key, nullptr, nullptr, ctx.get()) == 1) {
            key->dirty_cnt++;
            ok = 1;
        }
    }
    if (!ok) {
        // Failure drops the scalar even if the key held one before the call, since the derivation
        // writes into that same number, and the public point becomes infinity to match.
        BN_clear_free(key->priv_key);
        key->priv_key = nullptr;
        if (key->pub_key) EC_POINT_set_to_infinity(key->group, key->pub_key);
    }
    return ok;
}

// ---- Checks (SEC 1, 3.2.2.1; SP 800-56A rev. 3, 5.6.2) ------------------------

extern "C" int EC_KEY_check_key(const EC_KEY *key) {
    if (!key || !key->group || !key->pub_key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!key->group->meth->keycheck) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    // What is checked is up to the group's method; vnr_ec_key_simple_check_key is a check of this
    // shape.
    return key->group->meth->keycheck(key);
}

// The public point is checked first, so a key without a scalar can pass on that alone. With a
// scalar, its range is checked before the pairwise step multiplies by it.
int vnr_ec_key_simple_check_key(const EC_KEY *key) {
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx);
    if (!ctx) return 0;
    if (!vnr_ec_key_public_check(key, ctx.get())) return 0;
    if (key->priv_key && (!vnr_ec_key_private_check(key) || !vnr_ec_key_pairwise_check(key, ctx.get())))
        return 0;
    return 1;
}

// The part of the public check that needs no scalar multiplication: not infinity, coordinates in
// the field, point on the curve. Membership in the subgroup of the right order is left to
// vnr_ec_key_public_check.
int vnr_ec_key_public_check_quick(const EC_KEY *key, BN_CTX *ctx) {
    if (!key || !key->group || !key->pub_key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    const EC_GROUP *group = key->group;
    if (EC_POINT_is_at_infinity(group, key->pub_key)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_AT_INFINITY, 0);
    // Each coordinate lies in the field: below p, or of at most m bits.
    {
        vnr_ec::frame fr(ctx);
        BIGNUM *x = BN_CTX_get(ctx);
        BIGNUM *y = BN_CTX_get(ctx);
        // A non-null y implies a non-null x, because a failed BN_CTX_get makes the later ones in
        // the frame fail.
        bool in_range = y && EC_POINT_get_affine_coordinates(group, key->pub_key, x, y, ctx);
        if (in_range) {
            if (EC_GROUP_get_field_type(group) == vnr_ec::kPrimeField) {
                // Over p = 23, a coordinate of 22 is accepted and 23 is refused.
                in_range = !BN_is_negative(x) && !BN_is_negative(y) && BN_cmp(x, group->field) < 0 &&
                           BN_cmp(y, group->field) < 0;
            } else {
                const int m = EC_GROUP_get_degree(group);
                // Field elements are polynomials of degree below m, so they fit in m bits: for m =
                // 163, a value of 164 bits is refused.
                in_range = BN_num_bits(x) <= m && BN_num_bits(y) <= m;
            }
        }
        if (!in_range) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE, 0);
    }
    // Zero means off the curve and a negative value means the test itself failed; both refuse the
    // key.
    if (EC_POINT_is_on_curve(group, key->pub_key, ctx) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE, 0);
    return 1;
}

int vnr_ec_key_public_check(const EC_KEY *key, BN_CTX *ctx) {
    if (!vnr_ec_key_public_check_quick(key, ctx)) return 0;
    const EC_GROUP *group = key->group;
    // With cofactor 1 the whole curve is the subgroup, so a point that passed the quick check
    // already has the right order and the multiplication is skipped.
    if (group->cofactor && BN_is_one(group->cofactor)) return 1;
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (!order || BN_is_zero(order)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER, 0);
    EC_POINT *point = EC_POINT_new(group);
    int ret = 0;
    // Here the generator's scalar is null and the order multiplies the key's point. n times Q must
    // be infinity; a point outside the subgroup gives something else.
    if (!point || !EC_POINT_mul(group, point, nullptr, key->pub_key, order, ctx))
        VNR_RAISE(ERR_LIB_EC, ERR_R_EC_LIB);
    else if (!EC_POINT_is_at_infinity(group, point))
        VNR_RAISE(ERR_LIB_EC, EC_R_WRONG_ORDER);
    else
        ret = 1;
    EC_POINT_free(point);
    return ret;
}

// 1 <= d < n (SEC 1 section 3.2.1), without a branch on d's words.
int vnr_ec_key_private_check(const EC_KEY *key) {
    if (!key || !key->group || !key->priv_key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Three outcomes: negative when the comparison could not be made, 0 when out of range,
    // positive when in range. With n = 13, 1 and 12 pass while 0 and 13 fail.
    const int ok = vnr_bn_ct_in_range_from_one(key->priv_key, EC_GROUP_get0_order(key->group));
    if (ok < 0) return 0;
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY, 0);
    return 1;
}

// Recomputes the public point from the scalar and compares it with the stored one, which catches
// two halves that are each valid but do not belong together.
int vnr_ec_key_pairwise_check(const EC_KEY *key, BN_CTX *ctx) {
    if (!key || !key->group || !key->pub_key || !key->priv_key)
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    EC_POINT *point = EC_POINT_new(key->group);
    if (!point) return 0;
    int ret = 0;
    if (!EC_POINT_mul(key->group, point, key->priv_key, nullptr, nullptr, ctx)) {
        VNR_RAISE(ERR_LIB_EC, ERR_R_EC_LIB);
    } else {
        // d G is public once computed: the key's public point when the
        // check passes, and the comparison's verdict is the check's result.
        vnr_ec::declassify_point(point);
        // EC_POINT_cmp gives 0 for equal points; a nonzero value, whether a difference or an
        // error, fails the check.
        if (EC_POINT_cmp(key->group, point, key->pub_key, ctx) != 0)
            VNR_RAISE(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        else
            ret = 1;
    }
    EC_POINT_free(point);
    return ret;
}

// ---- Octet forms -------------------------------------------------------------------

extern "C" size_t EC_KEY_key2buf(const EC_KEY *key, point_conversion_form_t form, unsigned char **pbuf,
                                 BN_CTX *ctx) {
    if (!key || !key->pub_key || !key->group) return 0;
    // The buffer is allocated by the call and handed to the caller through pbuf.
    return EC_POINT_point2buf(key->group, key->pub_key, form, pbuf, ctx);
}

extern "C" int EC_KEY_oct2key(EC_KEY *key, const unsigned char *buf, size_t len, BN_CTX *ctx) {
    if (!key || !key->group) return 0;
    // A point object is made when the key has none; it stays in the key even if decoding then
    // fails.
    if (!key->pub_key) key->pub_key = EC_POINT_new(key->group);
    if (!key->pub_key) return 0;
    if (!EC_POINT_oct2point(key->group, key->pub_key, buf, len, ctx)) return 0;
    key->dirty_cnt++;
    // The key keeps the form it was given in (the low bit of the first
    // octet is the y bit of a compressed or hybrid encoding); the single
    // octet of the point at infinity names no form and changes none.
    const int form = buf[0] & ~1;
    // A first octet of 0x03 gives form 2 (compressed), 0x04 gives 4 and 0x07 gives 6 (hybrid),
    // while 0x00 gives 0. Under a custom-curve method the first octet is not taken as a form.
    if (!(key->group->meth->flags & EC_METHOD_CUSTOM_CURVE) && form != 0)
        key->conv_form = static_cast<point_conversion_form_t>(form);
    return 1;
}

extern "C" size_t EC_KEY_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len) {
    if (!key->group || !key->group->meth) return 0;
    if (!key->group->meth->priv2oct) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    return key->group->meth->priv2oct(key, buf, len);
}

size_t vnr_ec_key_simple_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len) {
    // Rounds the order's bits up to whole bytes: 256 bits give 32 and 521 bits give 66.
    const size_t buf_len = (static_cast<size_t>(EC_GROUP_order_bits(key->group)) + 7) / 8;
    if (!key->priv_key) return 0;
    // A null buffer asks for the length; EC_KEY_priv2buf relies on this to size its allocation.
    if (!buf) return buf_len;
    if (len < buf_len) return 0;
    // Always the order's length, so the encoding's length says nothing of
    // the scalar (SEC 1, 2.3.7).
    if (BN_bn2binpad(key->priv_key, buf, static_cast<int>(buf_len)) < 0)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL, 0);
    return buf_len;
}

extern "C" int EC_KEY_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len) {
    if (!key->group || !key->group->meth) return 0;
    if (!key->group->meth->oct2priv) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    const int ok = key->group->meth->oct2priv(key, buf, len);
    if (ok == 1) key->dirty_cnt++;
    return ok;
}

int vnr_ec_key_simple_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len) {
    if (!key->priv_key) key->priv_key = BN_secure_new();
    if (!key->priv_key) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    // The length is bounded first because BN_bin2bn takes an int. The number is read as it stands;
    // its range against the order is the matter of vnr_ec_key_private_check.
    if (len > 0x7fffffff || !BN_bin2bn(buf, static_cast<int>(len), key->priv_key))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    BN_set_flags(key->priv_key, BN_FLG_CONSTTIME);
    key->dirty_cnt++;
    return 1;
}

extern "C" size_t EC_KEY_priv2buf(const EC_KEY *key, unsigned char **pbuf) {
    // First call for the length, second for the bytes. A result of 0 covers a key without a scalar
    // as well as other failures, and then *pbuf is not written.
    const size_t len = EC_KEY_priv2oct(key, nullptr, 0);
    if (len == 0) return 0;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(len));
    if (!buf) return 0;
    // The buffer may already hold part of the scalar, so it is wiped before release.
    if (EC_KEY_priv2oct(key, buf, len) != len) {
        VNR_clear_free(buf, len);
        return 0;
    }
    *pbuf = buf;
    return len;
}

// ---- Legacy ECDH ---------------------------------------------------------------------

extern "C" int ECDH_compute_key(void *out, size_t outlen, const EC_POINT *pub_key, const EC_KEY *eckey,
                                void *(*kdf)(const void *in, size_t inlen, void *out, size_t *outlen)) {
    if (!eckey->meth->compute_key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
    // The result is returned as an int, so a larger request could not be reported back.
    if (outlen > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_OUTPUT_LENGTH, 0);
    unsigned char *sec = nullptr;
    size_t seclen = 0;
    // The method allocates the shared secret and reports its length; this function owns it from
    // here and wipes it at the end.
    if (!vnr_call(eckey->meth->compute_key, &sec, &seclen, pub_key, eckey)) return 0;
    if (kdf) {
        // The KDF receives outlen by address and may change it, and the changed value is what gets
        // returned.
        vnr_call(kdf, sec, seclen, out, &outlen);
    } else {
        // Without a KDF the output is the start of the secret: from 32 bytes, a request for 16
        // copies the first 16, and a request for 48 copies 32 and returns 32.
        if (outlen > seclen) outlen = seclen;
        memcpy(out, sec, outlen);
    }
    VNR_clear_free(sec, seclen);
    return static_cast<int>(outlen);
}

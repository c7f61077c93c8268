// The DSA key record: creation with the opener's default method or an
// engine's, reference counting and release (the private value wiped), the
// parameter and key setters and getters, flags, extra data, sizes, and the
// method records with their accessors.
//
// Variable time: nothing here computes with the private value.

#include "internal/area.h"
#include "internal/dsa.h"
#include "internal/dsa_block.h"
#include "internal/dsa_records.h"
#include "dravik/init.h"
#include "internal/engine_offer.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/err.h"
#include "internal/ffc_key_record.h"

namespace {

// Gives a DSA record its life cycle and access, leaving the creation, release and method-switching
// work to templates shared with other key types, which are told through this table which error
// library, extra-data index, default method and engine lookups belong to DSA. All constructors
// meet in dsa_new_intern. The set0 calls take over the numbers passed in and raise dirty_cnt,
// while the getters lend pointers the record still owns. Records refer to a method by pointer; the
// process-wide default, or the built-in method when none is set, comes from
// DSA_get_default_method.
constexpr vnr::ffc_family<DSA_METHOD> kFamily = {ERR_LIB_DSA,           CRYPTO_EXTRA_INDEX_DSA, ~DSA_FLAG_FIPS_METHOD,
                                                 DSA_get_default_method, ENGINE_get_dsa_engine,  ENGINE_get_dsa};

DSA *dsa_new_intern(ENGINE *engine, VNR_LIB_CTX *libctx) {
    return vnr::ffc_key_new<DSA>(__func__, kFamily, engine, libctx);
}

}  // namespace

DSA *vnr_dsa_new(VNR_LIB_CTX *libctx) { return dsa_new_intern(nullptr, libctx); }

// Points into the record, so it is valid only as long as the record. A write through it bypasses
// DSA_set0_pqg: the writer must raise dirty_cnt itself, as vnr_dsa_ffc_params_fromdata does.
FFC_PARAMS *vnr_dsa_get0_params(DSA *dsa) { return &dsa->params; }

// Needed after decoding, because the DER codec creates its records with DSA_new, which has no
// library context; vnr_dsa_key_from_pkcs8 sets the caller's here.
void vnr_dsa_set0_libctx(DSA *d, VNR_LIB_CTX *libctx) { d->libctx = libctx; }

extern "C" DSA *DSA_new(void) { return dsa_new_intern(nullptr, nullptr); }

extern "C" DSA *DSA_new_method(ENGINE *engine) { return dsa_new_intern(engine, nullptr); }

extern "C" void DSA_free(DSA *r) { vnr::ffc_key_free(r, CRYPTO_EXTRA_INDEX_DSA); }

// A held record counts at least 1, so one more reference must give 2 or more; a lower result is
// reported as failure.
extern "C" int DSA_up_ref(DSA *r) { return r->references.up() > 1 ? 1 : 0; }

extern "C" void DSA_get0_pqg(const DSA *d, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g) {
    vnr_ffc_params_get0_pqg(&d->params, p, q, g);
}

// Null until the number is set. The pointer is borrowed: the caller must not free it.
extern "C" const BIGNUM *DSA_get0_p(const DSA *d) { return d->params.p; }
extern "C" const BIGNUM *DSA_get0_q(const DSA *d) { return d->params.q; }
extern "C" const BIGNUM *DSA_get0_g(const DSA *d) { return d->params.g; }

extern "C" int DSA_set0_pqg(DSA *d, BIGNUM *p, BIGNUM *q, BIGNUM *g) {
    // Each number the record does not have yet must be given.
    if ((!d->params.p && !p) || (!d->params.q && !q) || (!d->params.g && !g)) return 0;
    // The check above comes first so that a refused call changes nothing and the caller still owns
    // all three numbers.
    vnr_ffc_params_set0_pqg(&d->params, p, q, g);
    // The cached Montgomery context of p and table of g are of the old
    // numbers.
    if (p || g) {
        // A new p or g drops both caches; a new q alone keeps them. Clearing the pointers keeps
        // the freed objects from being used or freed again.
        BN_MONT_CTX_free(d->method_mont_p);
        d->method_mont_p = nullptr;
        vnr_bn_comb_free(d->method_comb_g);
        d->method_comb_g = nullptr;
    }
    d->dirty_cnt++;
    return 1;
}

extern "C" void DSA_get0_key(const DSA *d, const BIGNUM **pub_key, const BIGNUM **priv_key) {
    if (pub_key) *pub_key = d->pub_key;
    if (priv_key) *priv_key = d->priv_key;
}

extern "C" const BIGNUM *DSA_get0_pub_key(const DSA *d) { return d->pub_key; }
extern "C" const BIGNUM *DSA_get0_priv_key(const DSA *d) { return d->priv_key; }

// Takes ownership of each number given; a null one leaves the present value in place. The old
// value is freed before the new one is stored, so the caller must not pass a pointer the record
// already holds.
extern "C" int DSA_set0_key(DSA *d, BIGNUM *pub_key, BIGNUM *priv_key) {
    if (pub_key) {
        BN_free(d->pub_key);
        d->pub_key = pub_key;
    }
    if (priv_key) {
        BN_clear_free(d->priv_key);
        // Marks x so that bignum exponentiation with it takes the constant-time path.
        BN_set_flags(priv_key, BN_FLG_CONSTTIME);
        d->priv_key = priv_key;
    }
    d->dirty_cnt++;
    return 1;
}

// Gives -1 without p, so callers that may hold an empty record test p first, as do_dsa_print does.
extern "C" int DSA_bits(const DSA *d) { return d->params.p ? BN_num_bits(d->params.p) : -1; }

extern "C" int DSA_security_bits(const DSA *d) {
    if (!d->params.p || !d->params.q) return -1;
    // The weaker of the two sizes decides: 2048-bit p with 256-bit q gives 112, not 128.
    return BN_security_bits(BN_num_bits(d->params.p), BN_num_bits(d->params.q));
}

extern "C" int DSA_size(const DSA *d) {
    if (!d->params.q) return -1;
    // The DER form of (q, q): no signature is longer.
    PACKET_WRITER w;
    size_t len = 0;
    // A counting writer stores no bytes, so only the length is worked out. For a 256-bit q each
    // INTEGER has 33 content bytes (a leading zero keeps it positive) and 2 of header; two of them
    // and the 2-byte SEQUENCE header make 72.
    if (!PACKET_WRITER_init_counting(&w, 0)) return 0;
    const int ok = vnr_encode_der_dsa_sig(&w, d->params.q, d->params.q) && PACKET_WRITER_total_written(&w, &len) &&
                   PACKET_WRITER_complete(&w);
    if (!ok) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    return static_cast<int>(len);
}

extern "C" void DSA_set_flags(DSA *d, int flags) { d->flags |= flags; }
extern "C" void DSA_clear_flags(DSA *d, int flags) { d->flags &= ~flags; }
// Returns the matching bits themselves, not 0 or 1, so compare with zero.
extern "C" int DSA_test_flags(const DSA *d, int flags) { return d->flags & flags; }
extern "C" ENGINE *DSA_get0_engine(DSA *d) { return d->engine; }
extern "C" const DSA_METHOD *DSA_get_method(DSA *d) { return d->meth; }

extern "C" int DSA_set_method(DSA *dsa, const DSA_METHOD *meth) { return vnr::ffc_key_set_method(dsa, meth, ERR_LIB_DSA); }

extern "C" int DSA_set_ex_data(DSA *d, int idx, void *arg) { return CRYPTO_set_ex_data(&d->ex_data, idx, arg); }
extern "C" void *DSA_get_ex_data(const DSA *d, int idx) { return CRYPTO_get_extra_data(&d->ex_data, idx); }

// Stores the pointer without a copy, so the method must outlive its use as default. Null brings
// back the built-in one.
extern "C" void DSA_set_default_method(const DSA_METHOD *meth) { vnr_g().dsa.default_method = meth; }

extern "C" const DSA_METHOD *DSA_get_default_method(void) {
    // Read once into a local, so that the test and the result use the same pointer.
    const DSA_METHOD *meth = vnr_g().dsa.default_method;
    return meth ? meth : DSA_builtin_method();
}

// Start-up hook: hands the engine layer the built-in method its software
// engine offers (internal/engine_offer.h), in the base step, which runs
// before the engine's steps.
int vnr_dsa_offer_engine_method(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) engine_offer_builtin_dsa(DSA_builtin_method());
    return 1;
}

// ---- method records -------------------------------------------------------------

extern "C" DSA_METHOD *DSA_meth_new(const char *name, int flags) { return vnr::key_meth_new<DSA_METHOD>(name, flags); }
extern "C" void DSA_meth_free(DSA_METHOD *dsam) { vnr::key_meth_free(dsam); }
// A copy has its own address, so vnr_dsa_is_foreign counts keys using it as foreign even when
// nothing in it was changed, and vnr_dsa_dup then refuses them.
extern "C" DSA_METHOD *DSA_meth_dup(const DSA_METHOD *dsam) { return vnr::key_meth_dup(dsam); }
extern "C" const char *DSA_meth_get0_name(const DSA_METHOD *dsam) { return dsam->name; }
extern "C" int DSA_meth_set1_name(DSA_METHOD *dsam, const char *name) { return vnr::key_meth_set1_name(dsam, name); }

// Changes the method record itself, and so affects every key that points to it, not just keys made
// later.
extern "C" int DSA_meth_set_sign(DSA_METHOD *dsam, DSA_SIG *(*sign)(const unsigned char *, int, DSA *)) {
    dsam->dsa_do_sign = sign;
    return 1;
}

extern "C" int DSA_meth_set_sign_setup(DSA_METHOD *dsam, int (*sign_setup)(DSA *, BN_CTX *, BIGNUM **, BIGNUM **)) {
    dsam->dsa_sign_setup = sign_setup;
    return 1;
}

extern "C" int DSA_meth_set_verify(DSA_METHOD *dsam, int (*verify)(const unsigned char *, int, DSA_SIG *, DSA *)) {
    dsam->dsa_do_verify = verify;
    return 1;
}

extern "C" int DSA_meth_set_init(DSA_METHOD *dsam, int (*init)(DSA *)) {
    dsam->init = init;
    return 1;
}

extern "C" int DSA_meth_set_finish(DSA_METHOD *dsam, int (*finish)(DSA *)) {
    dsam->finish = finish;
    return 1;
}

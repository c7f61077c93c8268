// The RSA key record: creation with the opener's default method or an
// engine's, reference counting and release, the component setters and
// getters (every secret component is marked constant-time when stored and
// wiped when freed), the further primes, flags, extra data, and the
// strength of a modulus (SP 800-56B rev. 2 appendix D).
//
// Variable time: nothing here computes with the secret components.

#include "internal/area.h"
#include "internal/err.h"
#include "internal/bn.h"
#include "internal/exdata.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/rsa_block.h"
#include "internal/stack_view.h"
#include "internal/bn_native.h"
#include "rsa_local.h"

#include <bit>
#include <type_traits>

static_assert(std::is_standard_layout_v<vnr_rsa_record>, "the record starts with the RSA record");

namespace {

// Replaces *slot by v when v is given, wiping a secret old value.
void replace(BIGNUM **slot, BIGNUM *v, bool secret) {
    if (!v) return;
    if (secret) {
        BN_clear_free(*slot);
        BN_set_flags(v, BN_FLG_CONSTTIME);
    } else {
        BN_free(*slot);
    }
    *slot = v;
}

void free_prime_infos(VELNOR_SK *infos) {
    for (RSA_PRIME_INFO *pinfo : vnr::stack_view<RSA_PRIME_INFO>(infos)) vnr_rsa_multip_info_free(pinfo);
    VELNOR_sk_destroy(infos);
}

void free_prime_infos_ex(VELNOR_SK *infos) {
    for (RSA_PRIME_INFO *pinfo : vnr::stack_view<RSA_PRIME_INFO>(infos)) vnr_rsa_multip_info_free_ex(pinfo);
    VELNOR_sk_destroy(infos);
}

RSA *rsa_new_intern(ENGINE *engine, VNR_LIB_CTX *libctx) {
    auto *ret = static_cast<RSA *>(VNR_zalloc(sizeof(vnr_rsa_record)));
    if (!ret) return nullptr;
    // The lock waits for its first user (vnr_rsa_lock): most keys read
    // and freed again never take it.
    ret->libctx = libctx;
    ret->references.init(1);
    ret->meth = RSA_get_default_method();
    ret->flags = ret->meth->flags & ~RSA_FLAG_FIPS_METHOD;
    if (engine) {
        if (!ENGINE_init(engine)) {
            VNR_RAISE(ERR_LIB_RSA, ERR_R_ENGINE_LIB);
            RSA_free(ret);
            return nullptr;
        }
        ret->engine = engine;
    } else {
        ret->engine = ENGINE_get_rsa_engine();
    }
    if (ret->engine) {
        ret->meth = ENGINE_get_rsa(ret->engine);
        if (!ret->meth) {
            VNR_RAISE(ERR_LIB_RSA, ERR_R_ENGINE_LIB);
            RSA_free(ret);
            return nullptr;
        }
    }
    ret->flags = ret->meth->flags & ~RSA_FLAG_FIPS_METHOD;
    if (!vnr_crypto_init_extra_data_ex(libctx, CRYPTO_EXTRA_INDEX_RSA, ret, &ret->ex_data)) {
        RSA_free(ret);
        return nullptr;
    }
    if (ret->meth->init && !ret->meth->init(ret)) {
        VNR_RAISE(ERR_LIB_RSA, ERR_R_INIT_FAIL);
        RSA_free(ret);
        return nullptr;
    }
    return ret;
}

}  // namespace

RSA *vnr_rsa_new_with_ctx(VNR_LIB_CTX *libctx) { return rsa_new_intern(nullptr, libctx); }

VNR_LOCK *vnr_rsa_lock(RSA *r) {
    if (VNR_LOCK *lock = __atomic_load_n(&r->lock, __ATOMIC_ACQUIRE)) return lock;
    VNR_LOCK *made = CRYPTO_lock_create();
    if (!made) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_CRYPTO_LIB, nullptr);
    // Two tasks may make one at once: the first published stays.
    VNR_LOCK *expected = nullptr;
    if (__atomic_compare_exchange_n(&r->lock, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return made;
    CRYPTO_lock_destroy(made);
    return expected;
}

VNR_LIB_CTX *vnr_rsa_get0_libctx(RSA *r) { return r->libctx; }

void vnr_rsa_set0_libctx(RSA *r, VNR_LIB_CTX *libctx) { r->libctx = libctx; }

RSA_PSS_SETTINGS *vnr_rsa_get0_pss_settings(RSA *r) { return &r->pss_params; }

int vnr_rsa_get0_all_params(RSA *r, VELNOR_SK *primes, VELNOR_SK *exps, VELNOR_SK *coeffs) {
    if (!r) return 0;
    if (!r->p) return 1;
    vnr::stack_view<BIGNUM> ps(primes), es(exps), cs(coeffs);
    ps.push(r->p);
    ps.push(r->q);
    es.push(r->dmp1);
    es.push(r->dmq1);
    cs.push(r->iqmp);
    for (RSA_PRIME_INFO *pinfo : vnr::stack_view<RSA_PRIME_INFO>(r->prime_infos)) {
        ps.push(pinfo->r);
        es.push(pinfo->d);
        cs.push(pinfo->t);
    }
    return 1;
}

int vnr_rsa_set0_all_params(RSA *r, VELNOR_SK *primes, VELNOR_SK *exps, VELNOR_SK *coeffs) {
    if (!primes || !exps || !coeffs) return 0;
    const int pnum = VELNOR_sk_count(primes);
    if (pnum < 2) return 0;
    if (!RSA_set0_factors(r, static_cast<BIGNUM *>(VELNOR_sk_get(primes, 0)),
                          static_cast<BIGNUM *>(VELNOR_sk_get(primes, 1))))
        return 0;
    VELNOR_sk_take_first(primes);
    VELNOR_sk_take_first(primes);
    if (VELNOR_sk_count(exps) == pnum && VELNOR_sk_count(coeffs) == pnum - 1) {
        if (!RSA_set0_crt_params(r, static_cast<BIGNUM *>(VELNOR_sk_get(exps, 0)),
                                 static_cast<BIGNUM *>(VELNOR_sk_get(exps, 1)),
                                 static_cast<BIGNUM *>(VELNOR_sk_get(coeffs, 0))))
            return 0;
        VELNOR_sk_take_first(exps);
        VELNOR_sk_take_first(exps);
        VELNOR_sk_take_first(coeffs);
    }
    VELNOR_SK *old = r->prime_infos;
    if (pnum > 2) {
        VELNOR_SK *infos = VELNOR_sk_create_reserved(nullptr, pnum);
        if (!infos) return 0;
        // The further primes in the order given: each coefficient is the
        // inverse of the product of the primes before it.
        for (int i = 2; i < pnum; i++) {
            auto *prime = static_cast<BIGNUM *>(VELNOR_sk_take_first(primes));
            auto *exp = static_cast<BIGNUM *>(VELNOR_sk_take_first(exps));
            auto *coeff = static_cast<BIGNUM *>(VELNOR_sk_take_first(coeffs));
            auto *pinfo = static_cast<RSA_PRIME_INFO *>(prime && exp && coeff ? VNR_zalloc(sizeof(RSA_PRIME_INFO))
                                                                                 : nullptr);
            if (!pinfo) {
                // A further prime without its exponent or coefficient (or
                // no memory): what was taken from the lists is freed here.
                BN_clear_free(prime);
                BN_clear_free(exp);
                BN_clear_free(coeff);
                free_prime_infos(infos);  // the records made so far own theirs
                return 0;
            }
            pinfo->r = prime;
            pinfo->d = exp;
            pinfo->t = coeff;
            BN_set_flags(prime, BN_FLG_CONSTTIME);
            BN_set_flags(exp, BN_FLG_CONSTTIME);
            BN_set_flags(coeff, BN_FLG_CONSTTIME);
            VELNOR_sk_append(infos, pinfo);
        }
        r->prime_infos = infos;
        if (!vnr_rsa_multip_calc_product(r)) {
            r->prime_infos = old;
            free_prime_infos(infos);  // taken from the lists: owned here
            return 0;
        }
    } else {
        r->prime_infos = nullptr;
    }
    if (old) free_prime_infos(old);
    r->version = pnum > 2 ? RSA_ASN1_VERSION_MULTI : RSA_ASN1_VERSION_DEFAULT;
    r->dirty_cnt++;
    return 1;
}

int vnr_rsa_set0_parts_from_native(RSA *r, const unsigned char *const src[8], const size_t len[8]) {
    vnr_rsa_record *rec = vnr_rsa_record_of(r);
    BIGNUM **const slots[8] = {&r->n, &r->e, &r->d, &r->p, &r->q, &r->dmp1, &r->dmq1, &r->iqmp};
    if (rec->parts_used || r->prime_infos) return -1;
    size_t words[8], total = 0;
    for (int i = 0; i < 8; i++) {
        if (*slots[i] || len[i] > static_cast<size_t>(BN_MAX_WORDS) * BN_BYTES) return -1;
        // Room for every byte given (a value's zero bytes at the top leave
        // some unused): the reader below then never needs to grow a number.
        words[i] = (len[i] + BN_BYTES - 1) / BN_BYTES;
        total += words[i];
    }
    // Not zeroed: the reader writes every word of each number, the ones
    // above its value (the constant-time scans read them) as zeros.
    auto *block = total ? static_cast<BN_ULONG *>(VNR_alloc(total * sizeof(BN_ULONG))) : nullptr;
    if (total && !block) return 0;
    BN_ULONG *at = block;
    for (int i = 0; i < 8; i++) {
        BIGNUM *b = &rec->parts[i];
        if (words[i])
            bn_set_block_words(b, at, static_cast<int>(words[i]));
        else
            bn_init(b);
        at += words[i];
        vnr_bn_native_magnitude_into(src[i], len[i], b);
        // d and the CRT values are secret (n and e the public half).
        if (i >= 2) b->flags |= BN_FLG_CONSTTIME;
        *slots[i] = b;
    }
    rec->parts_words = block;
    rec->parts_nwords = total;
    rec->parts_used = 1;
    return 1;
}

int vnr_rsa_check_factors(RSA *r) {
    // The word counts are public and decide most cases (the primes and
    // CRT values have half of n's words); with as many words as n, the top
    // words' bit lengths decide (both bit lengths count from the top word
    // in use), without the scan over every allocated word that the bit
    // length of a constant-time number makes.
    // n is public: its top word's bit length is taken directly.  A secret
    // value's top word is only compared with that length's power of two
    // (longer in bits exactly when some bit at or above it is set), by
    // a shift that takes the same time for every value.
    const int n_top = bn_get_top(r->n);
    const int n_high_bits = n_top > 0 ? static_cast<int>(std::bit_width(bn_get_words(r->n)[n_top - 1])) : 0;
    auto longer = [r, n_top, n_high_bits](const BIGNUM *v) {
        if (!v) return false;
        const int top = bn_get_top(v);
        if (top < n_top) return false;
        if (top == n_top)
            return top > 0 && n_high_bits < BN_BITS2 && (bn_get_words(v)[top - 1] >> n_high_bits) != 0;
        // More words in use than n (a top word of zero left by fixed-top
        // arithmetic, or a value truly longer): the bit lengths decide.
        return BN_num_bits(v) > BN_num_bits(r->n);
    };
    if (longer(r->d)) return 0;
    // The primes, exponents and coefficients, read in place: those of
    // vnr_rsa_get0_all_params (none without p).
    if (!r->p) return 1;
    for (const BIGNUM *v : {r->p, r->q, r->dmp1, r->dmq1, r->iqmp})
        if (longer(v)) return 0;
    for (const RSA_PRIME_INFO *pinfo : vnr::stack_view<const RSA_PRIME_INFO>(r->prime_infos))
        if (longer(pinfo->r) || longer(pinfo->d) || longer(pinfo->t)) return 0;
    return 1;
}

namespace {

// Fixed-point arithmetic with 18 fraction bits.
constexpr uint64_t kScale = uint64_t{1} << 18;
constexpr uint64_t kLn2 = 181704;    // ln 2
constexpr uint64_t kLog2E = 378193;  // log2 e
constexpr uint64_t kC1_923 = 504102;
constexpr uint64_t kC4_690 = 1229455;

constexpr uint64_t mul2(uint64_t a, uint64_t b) { return a * b >> 18; }

// log2 v, by halving to the integer part and squaring for each fraction bit.
constexpr uint64_t ilog2(uint64_t v) {
    uint64_t r = 0;
    while (v >= 2 * kScale) {
        v >>= 1;
        r += kScale;
    }
    for (uint64_t bit = kScale / 2; bit != 0; bit /= 2) {
        v = mul2(v, v);
        if (v >= 2 * kScale) {
            v >>= 1;
            r += bit;
        }
    }
    return r;
}

constexpr uint64_t ilog_e(uint64_t v) { return ilog2(v) * kScale / kLog2E; }

// The cube root, bit by bit; the result in 2^-18 units.
constexpr uint64_t icbrt64(uint64_t x) {
    uint64_t r = 0;
    for (int s = 63; s >= 0; s -= 3) {
        r <<= 1;
        const uint64_t b = 3 * r * (r + 1) + 1;
        if ((x >> s) >= b) {
            x -= b << s;
            r++;
        }
    }
    return r * (uint64_t{1} << 12);
}

}  // namespace

// SP 800-56B rev. 2 appendix D: (1.923 * cbrt(x * ln(x)^2) - 4.690) / ln 2
// with x = n ln 2, the sizes of its table exactly.
uint16_t vnr_ifc_ffc_compute_security_bits(int n) {
    switch (n) {
    case 2048:
        return 112;
    case 3072:
        return 128;
    case 4096:
        return 152;
    case 6144:
        return 176;
    case 7680:
        return 192;
    case 8192:
        return 200;
    case 15360:
        return 256;
    }
    if (n >= 687737) return 1200;
    if (n < 8) return 0;
    const uint64_t cap = n <= 7680 ? 192 : n <= 15360 ? 256 : 1200;
    const uint64_t x = uint64_t(n) * kLn2;
    const uint64_t lx = ilog_e(x);
    const uint64_t y = (mul2(kC1_923, icbrt64(mul2(mul2(x, lx), lx))) - kC4_690) / kLn2;
    const uint64_t rounded = uint16_t((y + 4) & ~uint64_t{7});
    return uint16_t(rounded > cap ? cap : rounded);
}

int vnr_rsa_public_bits(const RSA *r) {
    const BIGNUM *n = r->n;
    if (!n) return 0;
    // A modulus marked constant-time takes the full scan of BN_num_bits.
    if (BN_get_flags(n, BN_FLG_CONSTTIME)) return BN_num_bits(n);
    const int top = bn_get_top(n);
    return top > 0 ? (top - 1) * BN_BITS2 + static_cast<int>(std::bit_width(bn_get_words(n)[top - 1])) : 0;
}

int vnr_rsa_security_bits_of(const RSA *rsa, int bits) {
    if (rsa->version == RSA_ASN1_VERSION_MULTI) {
        const int ex_primes = RSA_get_multi_prime_extra_count(rsa);
        if (ex_primes <= 0 || vnr_rsa_multip_cap(bits) < ex_primes + 2) return 0;
    }
    return vnr_ifc_ffc_compute_security_bits(bits);
}

extern "C" {

RSA *RSA_new(void) { return rsa_new_intern(nullptr, nullptr); }

RSA *RSA_new_method(ENGINE *engine) { return rsa_new_intern(engine, nullptr); }

void RSA_free(RSA *r) {
    if (!r) return;
    if (r->references.down() > 0) return;
    if (r->meth && r->meth->finish) r->meth->finish(r);
    ENGINE_finish(r->engine);
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_RSA, r, &r->ex_data);
    CRYPTO_lock_destroy(r->lock);
    // A number of the record still over the block's words needs nothing
    // of its own: the block is wiped and freed whole after the others.
    vnr_rsa_record *rec = vnr_rsa_record_of(r);
    auto in_block = [rec](const BIGNUM *v) {
        const auto at = reinterpret_cast<uintptr_t>(v), first = reinterpret_cast<uintptr_t>(rec->parts);
        return at >= first && at < first + sizeof(rec->parts) && (v->flags & BN_FLG_BLOCK_DATA) != 0;
    };
    for (BIGNUM *v : {r->n, r->e})
        if (!in_block(v)) BN_free(v);
    for (BIGNUM *v : {r->d, r->p, r->q, r->dmp1, r->dmq1, r->iqmp})
        if (!in_block(v)) BN_clear_free(v);
    VNR_clear_free(rec->parts_words, rec->parts_nwords * sizeof(BN_ULONG));
    // A key imported and freed unused has none of these.
    if (r->pss) RSA_PSS_PARAMS_free(r->pss);
    if (r->prime_infos) free_prime_infos(r->prime_infos);
    if (r->blinding) BN_BLINDING_free(r->blinding);
    if (r->mt_blinding) BN_BLINDING_free(r->mt_blinding);
    VNR_free(r);
}

int RSA_up_ref(RSA *r) { return r->references.up() > 1 ? 1 : 0; }

const RSA_METHOD *RSA_get_method(const RSA *rsa) { return rsa->meth; }

int RSA_set_method(RSA *rsa, const RSA_METHOD *meth) {
    // A key without a method would crash its next operation.
    if (!meth) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (rsa->meth->finish) rsa->meth->finish(rsa);
    ENGINE_finish(rsa->engine);
    rsa->engine = nullptr;
    rsa->meth = meth;
    if (meth->init) meth->init(rsa);
    return 1;
}

int RSA_flags(const RSA *r) { return r ? r->meth->flags : 0; }

void RSA_set_default_method(const RSA_METHOD *meth) { vnr_g().rsa.default_method = meth; }

const RSA_METHOD *RSA_get_default_method(void) {
    const RSA_METHOD *meth = vnr_g().rsa.default_method;
    return meth ? meth : RSA_PKCS1_default_method();
}

const RSA_METHOD *RSA_null_method(void) { return nullptr; }

// A key without its modulus has no size (0), rather than a null read.
int RSA_bits(const RSA *r) { return r->n ? BN_num_bits(r->n) : 0; }

int RSA_size(const RSA *r) { return r->n ? BN_num_bytes(r->n) : 0; }

int RSA_security_bits(const RSA *rsa) { return vnr_rsa_security_bits_of(rsa, BN_num_bits(rsa->n)); }

int RSA_set0_key(RSA *r, BIGNUM *n, BIGNUM *e, BIGNUM *d) {
    if ((!r->n && !n) || (!r->e && !e)) return 0;
    replace(&r->n, n, false);
    replace(&r->e, e, false);
    replace(&r->d, d, true);
    r->dirty_cnt++;
    return 1;
}

int RSA_set0_factors(RSA *r, BIGNUM *p, BIGNUM *q) {
    if ((!r->p && !p) || (!r->q && !q)) return 0;
    replace(&r->p, p, true);
    replace(&r->q, q, true);
    r->dirty_cnt++;
    return 1;
}

int RSA_set0_crt_params(RSA *r, BIGNUM *dmp1, BIGNUM *dmq1, BIGNUM *iqmp) {
    if ((!r->dmp1 && !dmp1) || (!r->dmq1 && !dmq1) || (!r->iqmp && !iqmp)) return 0;
    replace(&r->dmp1, dmp1, true);
    replace(&r->dmq1, dmq1, true);
    replace(&r->iqmp, iqmp, true);
    r->dirty_cnt++;
    return 1;
}

void RSA_get0_key(const RSA *r, const BIGNUM **n, const BIGNUM **e, const BIGNUM **d) {
    if (n) *n = r->n;
    if (e) *e = r->e;
    if (d) *d = r->d;
}

void RSA_get0_factors(const RSA *r, const BIGNUM **p, const BIGNUM **q) {
    if (p) *p = r->p;
    if (q) *q = r->q;
}

void RSA_get0_crt_params(const RSA *r, const BIGNUM **dmp1, const BIGNUM **dmq1, const BIGNUM **iqmp) {
    if (dmp1) *dmp1 = r->dmp1;
    if (dmq1) *dmq1 = r->dmq1;
    if (iqmp) *iqmp = r->iqmp;
}

const BIGNUM *RSA_get0_n(const RSA *r) { return r->n; }
const BIGNUM *RSA_get0_e(const RSA *r) { return r->e; }
const BIGNUM *RSA_get0_d(const RSA *r) { return r->d; }
const BIGNUM *RSA_get0_p(const RSA *r) { return r->p; }
const BIGNUM *RSA_get0_q(const RSA *r) { return r->q; }
const BIGNUM *RSA_get0_dmp1(const RSA *r) { return r->dmp1; }
const BIGNUM *RSA_get0_dmq1(const RSA *r) { return r->dmq1; }
const BIGNUM *RSA_get0_iqmp(const RSA *r) { return r->iqmp; }

int RSA_set0_multi_prime_params(RSA *r, BIGNUM *primes[], BIGNUM *exps[], BIGNUM *coeffs[], int pnum) {
    if (!primes || !exps || !coeffs || pnum <= 0) return 0;
    VELNOR_SK *infos = VELNOR_sk_create_reserved(nullptr, pnum);
    if (!infos) return 0;
    for (int i = 0; i < pnum; i++) {
        if (!primes[i] || !exps[i] || !coeffs[i]) {
            free_prime_infos_ex(infos);
            return 0;
        }
        RSA_PRIME_INFO *pinfo = vnr_rsa_multip_info_new();
        if (!pinfo) {
            free_prime_infos_ex(infos);
            return 0;
        }
        BN_clear_free(pinfo->r);
        BN_clear_free(pinfo->d);
        BN_clear_free(pinfo->t);
        pinfo->r = primes[i];
        pinfo->d = exps[i];
        pinfo->t = coeffs[i];
        BN_set_flags(pinfo->r, BN_FLG_CONSTTIME);
        BN_set_flags(pinfo->d, BN_FLG_CONSTTIME);
        BN_set_flags(pinfo->t, BN_FLG_CONSTTIME);
        VELNOR_sk_append(infos, pinfo);
    }
    VELNOR_SK *old = r->prime_infos;
    r->prime_infos = infos;
    if (!vnr_rsa_multip_calc_product(r)) {
        r->prime_infos = old;
        free_prime_infos_ex(infos);
        return 0;
    }
    if (old) free_prime_infos(old);
    r->version = RSA_ASN1_VERSION_MULTI;
    r->dirty_cnt++;
    return 1;
}

int RSA_get_multi_prime_extra_count(const RSA *r) {
    return vnr::stack_view<const RSA_PRIME_INFO>(r->prime_infos).size();
}

int RSA_get0_multi_prime_factors(const RSA *r, const BIGNUM *primes[]) {
    vnr::stack_view<const RSA_PRIME_INFO> infos(r->prime_infos);
    if (infos.empty()) return 0;
    int i = 0;
    for (const RSA_PRIME_INFO *pinfo : infos) primes[i++] = pinfo->r;
    return 1;
}

int RSA_get0_multi_prime_crt_params(const RSA *r, const BIGNUM *exps[], const BIGNUM *coeffs[]) {
    vnr::stack_view<const RSA_PRIME_INFO> infos(r->prime_infos);
    if (infos.empty()) return 0;
    int i = 0;
    for (const RSA_PRIME_INFO *pinfo : infos) {
        if (exps) exps[i] = pinfo->d;
        if (coeffs) coeffs[i] = pinfo->t;
        i++;
    }
    return 1;
}

int RSA_get_version(const RSA *r) { return r->version; }

ENGINE *RSA_get0_engine(const RSA *r) { return r->engine; }

void RSA_set_flags(RSA *r, int flags) { r->flags |= flags; }

void RSA_clear_flags(RSA *r, int flags) { r->flags &= ~flags; }

int RSA_test_flags(const RSA *r, int flags) { return r->flags & flags; }

int RSA_set_ex_data(RSA *r, int idx, void *arg) { return CRYPTO_set_ex_data(&r->ex_data, idx, arg); }

void *RSA_get_ex_data(const RSA *r, int idx) { return CRYPTO_get_extra_data(&r->ex_data, idx); }

const RSA_PSS_PARAMS *RSA_get0_pss_params(const RSA *r) { return r->pss; }

}  // extern "C"

// The default RSA method: the raw public operation (RFC 8017 5.1.1 RSAEP,
// 5.2.2 RSAVP1) and the private one (5.1.2 RSADP, 5.2.1 RSASP1) with the
// Chinese remainder theorem over two to five primes, a check of the CRT
// result with the public exponent (a faulty result is recomputed with d, so
// that a fault never reveals a factor), blinding of the input, and a check
// of every private result with the public key, which refuses with a reason
// what does not verify (a fault, or a key whose e and d do not match).
//
// Constant time for the private operation: the primes, exponents and
// coefficients are used through constant-time aliases or in fixed-top
// form; the two-prime path with equal-length primes runs with the paired
// constant-time exponentiation, every other key (primes of different
// lengths, more than two primes) on fixed-width Montgomery arithmetic whose
// only widths are the primes' word counts.  Variable time in the public
// operations, whose inputs are public, and in the public exponent of the
// checks.

#include "dravik/evp.h"
#include "dravik/hmac.h"
#include "dravik/sha.h"
#include "dravik/rsa_padding.h"
#include "dravik/init.h"
#include "internal/engine_offer.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/handle.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/scope_exit.h"
#include "internal/stack_view.h"
#include "rsa_local.h"

#include <cstring>
#include <initializer_list>

namespace {

// The largest modulus the public operations accept, and the modulus above
// which the public exponent must fit in 64 bits (a bound on the work an
// outside key can demand).
constexpr int kMaxModulusBits = 16384;
constexpr int kSmallModulusBits = 3072;
constexpr int kMaxPublicExponentBits = 64;

int public_checks(const RSA *rsa, const char *func) {
    if (BN_num_bits(rsa->n) > kMaxModulusBits) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_MODULUS_TOO_LARGE);
        return 0;
    }
    if (BN_ucmp(rsa->n, rsa->e) <= 0) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        return 0;
    }
    if (BN_num_bits(rsa->n) > kSmallModulusBits && BN_num_bits(rsa->e) > kMaxPublicExponentBits) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        return 0;
    }
    return 1;
}

// The cached Montgomery context of n with RSA_FLAG_CACHE_PUBLIC (null
// without the flag); false when it cannot be made.
bool mont_n(RSA *rsa, BN_CTX *ctx, BN_MONT_CTX **out) {
    *out = nullptr;
    if (!(rsa->flags & RSA_FLAG_CACHE_PUBLIC)) return true;
    *out = BN_MONT_CTX_set_locked(&rsa->method_mod_n, vnr_rsa_lock(rsa), rsa->n, ctx);
    return *out != nullptr;
}

// What one operation works with: its scratch frame, the input f and the
// result ret, and the k-byte block.
struct op_state {
    explicit op_state(const RSA *rsa) : k(BN_num_bytes(rsa->n)), scratch(rsa->libctx), buf(k) {
        f = scratch.get();
        ret = scratch.get();
    }
    // False with the reason raised (the allocator reports a missing block).
    bool ready(const char *func) const {
        if (!ret) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_BN_LIB);
            return false;
        }
        return bool(buf);
    }

    const int k;
    vnr::rsa_scratch scratch;
    vnr::rsa_block buf;
    BIGNUM *f = nullptr;
    BIGNUM *ret = nullptr;
};

// ret = f^e mod n through the method's bn_mod_exp slot.
bool public_exp(RSA *rsa, BIGNUM *ret, const BIGNUM *f, BN_CTX *ctx, const char *func) {
    BN_MONT_CTX *mont;
    if (!mont_n(rsa, ctx, &mont)) return false;
    if (!rsa->meth->bn_mod_exp) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return false;
    }
    return rsa->meth->bn_mod_exp(ret, f, rsa->e, rsa->n, ctx, mont);
}

// f = a number below n read from flen bytes; false with the reason raised.
bool load_input(const RSA *rsa, const unsigned char *from, int flen, BIGNUM *f, const char *func) {
    if (!BN_bin2bn(from, flen, f)) return false;
    if (BN_ucmp(f, rsa->n) >= 0) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS);
        return false;
    }
    return true;
}

// f = a ciphertext or signature of at least min_len and at most k bytes.
bool load_received(const RSA *rsa, const unsigned char *from, int flen, int min_len, int k, BIGNUM *f,
                   const char *func) {
    if (flen > k) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_GREATER_THAN_MOD_LEN);
        return false;
    }
    if (flen < min_len) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL);
        return false;
    }
    return load_input(rsa, from, flen, f, func);
}

// The message block of RSAEP (public) or RSASP1 (private) for a padding
// mode, k bytes into buf, and f = that block below n; false when encoding
// failed (its reason raised).  Each direction has its own paddings: PKCS#1
// v1.5 type 2 and OAEP for the public operation, type 1 and X9.31 for the
// private one; no padding for both.
bool load_encoded(const RSA *rsa, [[maybe_unused]] bool priv, int padding, const unsigned char *from, int flen, unsigned char *buf,
                  int k, BIGNUM *f, const char *func) {
    int r;
    switch (padding) {
    case RSA_NO_PADDING:
        r = vnr_rsa_block_none(buf, k, from, flen, func);
        break;
    case RSA_PKCS1_PADDING:
        r = priv ? RSA_padding_add_PKCS1_type_1(buf, k, from, flen)
                 : vnr_rsa_padding_add_PKCS1_type_2_ex(rsa->libctx, buf, k, from, flen);
        break;
    case RSA_PKCS1_OAEP_PADDING:
        if (priv) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
            return false;
        }
        r = vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(rsa->libctx, buf, k, from, flen, nullptr, 0, nullptr, nullptr);
        break;
    case RSA_X931_PADDING:
        if (!priv) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
            return false;
        }
        r = RSA_padding_add_X931(buf, k, from, flen);
        break;
    default:
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
        return false;
    }
    return r > 0 && load_input(rsa, buf, k, f, func);
}

int rsa_vnr_public_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    if (!public_checks(rsa, __func__)) return -1;
    op_state op(rsa);
    if (!op.ready(__func__) || !load_encoded(rsa, false, padding, from, flen, op.buf.get(), op.k, op.f, __func__))
        return -1;
    if (!public_exp(rsa, op.ret, op.f, op.scratch.ctx(), __func__)) return -1;
    return BN_bn2binpad(op.ret, to, op.k);
}

int rsa_vnr_public_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    if (!public_checks(rsa, __func__)) return -1;
    op_state op(rsa);
    if (!op.ready(__func__) || !load_received(rsa, from, flen, 0, op.k, op.f, __func__) ||
        !public_exp(rsa, op.ret, op.f, op.scratch.ctx(), __func__))
        return -1;
    // An X9.31 signature is the smaller of s and n - s (X9.31 5.3.2): the
    // representative ends in the nibble 0xC.
    if (padding == RSA_X931_PADDING && (bn_get_top(op.ret) == 0 || (bn_get_words(op.ret)[0] & 0xF) != 0xC) &&
        !BN_sub(op.ret, rsa->n, op.ret))
        return -1;
    if (BN_bn2binpad(op.ret, op.buf.get(), op.k) < 0) return -1;
    int r;
    switch (padding) {
    case RSA_NO_PADDING:
        std::memcpy(to, op.buf.get(), static_cast<size_t>(op.k));
        r = op.k;
        break;
    case RSA_PKCS1_PADDING:
        r = RSA_padding_check_PKCS1_type_1(to, op.k, op.buf.get(), op.k, op.k);
        break;
    case RSA_X931_PADDING:
        r = RSA_padding_check_X931(to, op.k, op.buf.get(), op.k, op.k);
        break;
    default:
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, -1);
    }
    if (r < 0) VNR_RAISE(ERR_LIB_RSA, RSA_R_PADDING_CHECK_FAILED);
    return r;
}

int rsa_vnr_private_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    op_state op(rsa);
    if (!op.ready(__func__) || !load_encoded(rsa, true, padding, from, flen, op.buf.get(), op.k, op.f, __func__) ||
        !vnr_rsa_private_transform(rsa, op.f, op.ret, op.scratch.ctx(), __func__))
        return -1;
    const BIGNUM *res = op.ret;
    if (padding == RSA_X931_PADDING) {
        // The smaller of s and n - s (X9.31 5.3.1).
        BIGNUM *alt = op.scratch.get();
        if (!alt || !BN_sub(alt, rsa->n, op.ret)) return -1;
        if (BN_cmp(op.ret, alt) > 0) res = alt;
    }
    return BN_bn2binpad(res, to, op.k);
}

int rsa_vnr_private_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    // Without the private exponent at hand there is no implicit-rejection key.
    if ((rsa->flags & RSA_FLAG_EXT_PKEY) && padding == RSA_PKCS1_PADDING) padding = RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING;
    op_state op(rsa);
    if (!op.ready(__func__) || !load_received(rsa, from, flen, 1, op.k, op.f, __func__) ||
        !vnr_rsa_private_transform(rsa, op.f, op.ret, op.scratch.ctx(), __func__) ||
        BN_bn2binpad(op.ret, op.buf.get(), op.k) < 0)
        return -1;
    int r;
    switch (padding) {
    case RSA_NO_PADDING:
        std::memcpy(to, op.buf.get(), static_cast<size_t>(op.k));
        return op.k;
    case RSA_PKCS1_PADDING: {
        // Implicit rejection: a bad block gives a substitute derived from
        // the key and the ciphertext, and no error.
        unsigned char kdk[SHA256_DIGEST_LENGTH];
        vnr_wipe_guard wipe_kdk(kdk, sizeof kdk);
        vnr::rsa_block tmp(op.k);
        if (!tmp || !vnr_rsa_derive_kdk(flen, from, rsa, tmp.get(), op.k, kdk)) return -1;
        return vnr_rsa_padding_check_PKCS1_type_2(rsa->libctx, to, op.k, op.buf.get(), op.k, op.k, kdk);
    }
    case RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING:
        r = RSA_padding_check_PKCS1_type_2(to, op.k, op.buf.get(), op.k, op.k);
        break;
    case RSA_PKCS1_OAEP_PADDING:
        r = RSA_padding_check_PKCS1_OAEP_mgf1(to, op.k, op.buf.get(), op.k, op.k, nullptr, 0, nullptr, nullptr);
        break;
    default:
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, -1);
    }
    // Raised on every path and cleared when the check passed, so that the
    // failure takes no other path (the checks run in constant time).
    VNR_RAISE(ERR_LIB_RSA, RSA_R_PADDING_CHECK_FAILED);
    vnr_err_flag_newest_cleared(static_cast<int>(1 & ~vnr::ct::mask_msb(static_cast<unsigned>(r))));
    return r;
}

int rsa_vnr_init(RSA *rsa) {
    rsa->flags |= RSA_FLAG_CACHE_PUBLIC | RSA_FLAG_CACHE_PRIVATE;
    return 1;
}

int rsa_vnr_finish(RSA *rsa) {
    for (RSA_PRIME_INFO *pinfo : vnr::stack_view<RSA_PRIME_INFO>(rsa->prime_infos)) {
        BN_MONT_CTX_free(pinfo->m);
        pinfo->m = nullptr;
    }
    // A key never used for an operation has no Montgomery values.
    for (BN_MONT_CTX **m : {&rsa->method_mod_n, &rsa->method_mod_p, &rsa->method_mod_q}) {
        if (*m) BN_MONT_CTX_free(*m);
        *m = nullptr;
    }
    return 1;
}

constexpr RSA_METHOD kDefaultMethod = {
    const_cast<char *>("Velnor PKCS#1 RSA"),
    rsa_vnr_public_encrypt,
    rsa_vnr_public_decrypt,
    rsa_vnr_private_encrypt,
    rsa_vnr_private_decrypt,
    vnr_rsa_default_mod_exp,
    BN_mod_exp_mont,
    rsa_vnr_init,
    rsa_vnr_finish,
    RSA_FLAG_FIPS_METHOD,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// ---- the private exponentiation -----------------------------------------------

// r widened to the given word count (at least its own) without a branch on
// its length: the words above its top are cleared.
static int widen(BIGNUM *r, int words) {
    if (!bn_wexpand(r, words)) return 0;
    BN_ULONG *d = bn_get_words(r);
    const unsigned int top = vnr::ct::value_barrier(static_cast<unsigned int>(r->top));
    for (unsigned int i = 0; i < static_cast<unsigned int>(words); i++) {
        const BN_ULONG keep =
            static_cast<BN_ULONG>(0) - static_cast<BN_ULONG>(vnr::ct::mask_lt(vnr::ct::value_barrier(i), top) & 1u);
        d[i] = vnr::ct::select(keep, d[i], BN_ULONG{0});
    }
    r->top = words;
    return 1;
}

// r = a * b by the schoolbook product over the operands' word counts (the
// recursive product branches on the words' values).
static int mul_schoolbook(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    const int na = bn_get_top(a), nb = bn_get_top(b);
    if (!bn_wexpand(r, na + nb)) return 0;
    bn_words().mul_normal(bn_get_words(r), bn_get_words(a), na, bn_get_words(b), nb);
    r->top = na + nb;
    r->neg = 0;
    return 1;
}

// x mod m for a secret x below the modulus times m's R, without a division:
// out of and back into Montgomery form.
static int reduce_mont(BIGNUM *r, const BIGNUM *x, BN_MONT_CTX *mont, BN_CTX *ctx) {
    return bn_from_mont_fixed_top(r, x, mont, ctx) && bn_to_mont_fixed_top(r, r, mont, ctx);
}

// r = x^e mod n for an x of n's word count below n and a public e: left to
// right over e's bits (public), squarings and products in fixed-top
// Montgomery form, so that x's words choose neither a path nor a length.
// One squaring a bit of e and one product a set bit: 17 products for
// 65537, against the windows over a whole word of the constant-time
// exponentiation.
static int pow_public(BIGNUM *r, const BIGNUM *x, const BIGNUM *e, BN_MONT_CTX *mont, BN_CTX *ctx) {
    BN_CTX_start(ctx);
    vnr::scope_exit end([ctx] { BN_CTX_end(ctx); });
    BIGNUM *xm = BN_CTX_get(ctx), *acc = BN_CTX_get(ctx);
    if (!acc) return 0;
    vnr::scope_exit wipe([xm, acc] {
        BN_clear(xm);
        BN_clear(acc);
    });
    const int bits = BN_num_bits(e);
    if (bits == 0) return BN_set_word(r, 1) && widen(r, bn_get_top(&mont->N));
    if (!bn_to_mont_fixed_top(xm, x, mont, ctx) || !BN_copy(acc, xm)) return 0;
    for (int i = bits - 2; i >= 0; i--) {
        if (!bn_mul_mont_fixed_top(acc, acc, acc, mont, ctx)) return 0;
        if (BN_is_bit_set(e, i) && !bn_mul_mont_fixed_top(acc, acc, xm, mont, ctx)) return 0;
    }
    return bn_from_mont_fixed_top(r, acc, mont, ctx);
}

// The check of a private result x with the public key: *match = 1 when
// x^e mod n is want (both below n), compared in constant time; the result
// (whether it holds) is public, since it fails only on a fault or a bad
// key.  x is left at n's word count.  0 when the arithmetic fails.  With
// the default bn_mod_exp the power is pow_public over the context of n (one
// made here without the cache); another slot is called as the method asks.
static int check_with_e(int *match, BIGNUM *x, const BIGNUM *want, RSA *rsa, BN_MONT_CTX *mont, BN_CTX *ctx) {
    const int ntop = bn_get_top(rsa->n);
    BN_CTX_start(ctx);
    vnr::scope_exit end([ctx] { BN_CTX_end(ctx); });
    BIGNUM *v = BN_CTX_get(ctx);
    if (!v) return 0;
    vnr::handle<BN_MONT_CTX, BN_MONT_CTX_free> own;
    if (!mont) {
        own.reset(BN_MONT_CTX_new());
        if (!own || !BN_MONT_CTX_set(own.get(), rsa->n, ctx)) return 0;
        mont = own.get();
    }
    if (rsa->meth->bn_mod_exp.get() == BN_mod_exp_mont) {
        if (!widen(x, ntop) || !pow_public(v, x, rsa->e, mont, ctx)) return 0;
    } else {
        bn_correct_top(x);
        if (!rsa->meth->bn_mod_exp(v, x, rsa->e, rsa->n, ctx, mont) || !widen(x, ntop)) return 0;
    }
    // v - want mod n is zero exactly when they are equal.
    if (!bn_mod_sub_fixed_top(v, v, want, rsa->n)) return 0;
    *match = vnr::ct::declassify(vnr_bn_is_word_fixed_top(v, 0));
    BN_clear(v);
    return 1;
}

// The CRT over primes of any lengths and count (RFC 8017 5.1.2 step 2):
// every value has the word count of its prime or of n, the
// half-exponentiations are the constant-time ones (which reduce the input
// by Montgomery products), and Garner's recombination reduces, subtracts
// and adds with masks and multiplies by the schoolbook product, so that
// only the primes' word counts (public) decide the work.  mont[i] is the
// Montgomery context of prime i (p, q, then the further primes in order).
static int crt_general(BIGNUM *r0, const BIGNUM *I, RSA *rsa, BN_MONT_CTX *const *mont, int ex_primes, BN_CTX *ctx) {
    vnr::stack_view<RSA_PRIME_INFO> infos(rsa->prime_infos);
    const int count = 2 + ex_primes;
    const BIGNUM *prime[RSA_MAX_PRIME_NUM] = {rsa->p, rsa->q};
    const BIGNUM *exp[RSA_MAX_PRIME_NUM] = {rsa->dmp1, rsa->dmq1};
    for (int i = 0; i < ex_primes; i++) {
        prime[2 + i] = infos[i]->r;
        exp[2 + i] = infos[i]->d;
    }
    BN_CTX_start(ctx);
    vnr::scope_exit end([ctx] { BN_CTX_end(ctx); });
    BIGNUM *c = BN_CTX_get(ctx), *t = BN_CTX_get(ctx), *h = BN_CTX_get(ctx);
    BIGNUM *m[RSA_MAX_PRIME_NUM] = {};
    for (int i = 0; i < count; i++) m[i] = BN_CTX_get(ctx);
    if (!m[count - 1]) return 0;
    vnr::scope_exit wipe([&] {
        for (BIGNUM *b : {c, t, h}) BN_clear(b);
        for (int i = 0; i < count; i++) BN_clear(m[i]);
    });
    // m_i = (I mod r_i)^(d_i) mod r_i, from I at n's word count; a method's
    // own bn_mod_exp gets the reduced input and the exponent as a
    // constant-time alias.
    if (!BN_copy(c, I) || !widen(c, bn_get_top(rsa->n))) return 0;
    const auto &bn_mod_exp = rsa->meth->bn_mod_exp;
    for (int i = 0; i < count; i++) {
        if (bn_mod_exp.get() == BN_mod_exp_mont) {
            if (!bn_mod_exp_mont_fixed_top(m[i], c, exp[i], prime[i], ctx, mont[i])) return 0;
        } else {
            vnr::ct_alias di(exp[i]);
            if (!bn_mod_fixed_top_mont(t, c, prime[i], mont[i], ctx) ||
                !bn_mod_exp(m[i], t, di.get(), prime[i], ctx, mont[i]))
                return 0;
        }
    }
    // h = (m_p - m_q) qInv mod p; r0 = m_q + q h, below n.  m_q and qInv
    // are reduced modulo p first: q may be the longer prime, and a
    // coefficient may be stored above p (qInv + p is as good).
    if (!bn_mod_fixed_top_mont(t, m[1], rsa->p, mont[0], ctx) || !bn_mod_sub_fixed_top(h, m[0], t, rsa->p) ||
        !bn_mod_fixed_top_mont(t, rsa->iqmp, rsa->p, mont[0], ctx) || !bn_to_mont_fixed_top(h, h, mont[0], ctx) ||
        !bn_mul_mont_fixed_top(h, h, t, mont[0], ctx) || !mul_schoolbook(r0, h, rsa->q) ||
        !bn_mod_add_fixed_top(r0, r0, m[1], rsa->n))
        return 0;
    // Each further prime (RFC 8017 5.1.2 step 2b iv): h = (m_i - r0) t_i
    // mod r_i; r0 = r0 + pp_i h, below the product of the primes so far.
    for (int i = 0; i < ex_primes; i++) {
        const RSA_PRIME_INFO *pinfo = infos[i];
        BN_MONT_CTX *mi = mont[2 + i];
        if (!bn_mod_fixed_top_mont(t, r0, pinfo->r, mi, ctx) || !bn_mod_sub_fixed_top(h, m[2 + i], t, pinfo->r) ||
            !bn_mod_fixed_top_mont(t, pinfo->t, pinfo->r, mi, ctx) || !bn_to_mont_fixed_top(h, h, mi, ctx) ||
            !bn_mul_mont_fixed_top(h, h, t, mi, ctx) || !mul_schoolbook(t, h, pinfo->pp) ||
            !bn_mod_add_fixed_top(r0, r0, t, rsa->n))
            return 0;
    }
    return 1;
}

int vnr_rsa_default_mod_exp(BIGNUM *r0, const BIGNUM *I, RSA *rsa, BN_CTX *ctx) {
    BN_CTX_start(ctx);
    vnr::scope_exit end([ctx] { BN_CTX_end(ctx); });
    BIGNUM *r1 = BN_CTX_get(ctx);
    BIGNUM *m1 = BN_CTX_get(ctx);
    BIGNUM *coeff = BN_CTX_get(ctx);
    if (!coeff) return 0;
    vnr::scope_exit wipe([r1, m1, coeff] {
        BN_clear(r1);
        BN_clear(m1);
        BN_clear(coeff);
    });

    vnr::stack_view<RSA_PRIME_INFO> infos(rsa->prime_infos);
    int ex_primes = 0;
    if (rsa->version == RSA_ASN1_VERSION_MULTI) {
        ex_primes = infos.size();
        if (ex_primes <= 0 || ex_primes > RSA_MAX_PRIME_NUM - 2) return 0;
    }
    if (!rsa->p || !rsa->q || !rsa->dmp1 || !rsa->dmq1 || !rsa->iqmp)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY, 0);
    for (int i = 0; i < ex_primes; i++)
        if (!infos[i]->r || !infos[i]->d || !infos[i]->t || !infos[i]->pp)
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY, 0);
    if (!rsa->meth->bn_mod_exp) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    const auto &bn_mod_exp = rsa->meth->bn_mod_exp;

    // The Montgomery contexts of the primes: cached with
    // RSA_FLAG_CACHE_PRIVATE, else made for this call.
    BN_MONT_CTX *mont[RSA_MAX_PRIME_NUM] = {};
    vnr::handle<BN_MONT_CTX, BN_MONT_CTX_free> own[RSA_MAX_PRIME_NUM];
    const BIGNUM *primes[RSA_MAX_PRIME_NUM] = {rsa->p, rsa->q};
    for (int i = 0; i < ex_primes; i++) primes[2 + i] = infos[i]->r;
    for (int i = 0; i < 2 + ex_primes; i++) {
        vnr::ct_alias prime(primes[i]);
        if (rsa->flags & RSA_FLAG_CACHE_PRIVATE) {
            BN_MONT_CTX **slot = i == 0 ? &rsa->method_mod_p : i == 1 ? &rsa->method_mod_q : &infos[i - 2]->m;
            if (!(mont[i] = BN_MONT_CTX_set_locked(slot, vnr_rsa_lock(rsa), prime.get(), ctx))) return 0;
        } else {
            own[i].reset(BN_MONT_CTX_new());
            if (!own[i] || !BN_MONT_CTX_set(own[i].get(), prime.get(), ctx)) return 0;
            mont[i] = own[i].get();
        }
    }
    // The lengths of the primes are public.
    const bool smooth = bn_mod_exp.get() == BN_mod_exp_mont && ex_primes == 0 &&
                        vnr::ct::declassify(BN_num_bits(rsa->p)) == vnr::ct::declassify(BN_num_bits(rsa->q));
    BN_MONT_CTX *mont_n_ctx;
    if (!mont_n(rsa, ctx, &mont_n_ctx)) return 0;

    if (smooth) {
        // Fixed-top throughout: no word count and no branch depends on the
        // values.  A coefficient of another word count than p (qInv + p, as
        // some key files carry) is reduced modulo p first; its word count
        // is the stored one, public.
        BN_MONT_CTX *mp = mont[0], *mq = mont[1];
        const BIGNUM *iqmp = rsa->iqmp;
        if (vnr::ct::declassify(bn_get_top(iqmp)) != bn_get_top(rsa->p)) {
            if (!bn_mod_fixed_top_mont(coeff, iqmp, rsa->p, mp, ctx)) return 0;
            iqmp = coeff;
        }
        if (!reduce_mont(m1, I, mq, ctx) || !reduce_mont(r1, I, mp, ctx) ||
            !BN_mod_exp_mont_consttime_x2(m1, m1, rsa->dmq1, rsa->q, mq, r1, r1, rsa->dmp1, rsa->p, mp, ctx) ||
            // r1 = (r1 - m1) * iqmp mod p; m1 < q may exceed p but has p's width.
            !bn_mod_sub_fixed_top(r1, r1, m1, rsa->p) || !bn_to_mont_fixed_top(r1, r1, mp, ctx) ||
            !bn_mul_mont_fixed_top(r1, r1, iqmp, mp, ctx) ||
            // r0 = r1 * q + m1 mod n.
            !mul_schoolbook(r0, r1, rsa->q) || !bn_mod_add_fixed_top(r0, r0, m1, rsa->n))
            return 0;
    } else if (!crt_general(r0, I, rsa, mont, ex_primes, ctx)) {
        return 0;
    }

    // The check of the result: r0^e must give I back.  A fault in the CRT
    // (a corrupted component, a glitch) would otherwise hand out a value
    // from which a factor of n follows; the result is recomputed with d,
    // and that one is checked too: a key whose d does not invert e (a wrong
    // e or d) fails here with a reason instead of giving a wrong result.
    if (rsa->e && rsa->n) {
        int match = 0;
        if (!check_with_e(&match, r0, I, rsa, mont_n_ctx, ctx)) return 0;
        if (!match) {
            if (!rsa->d) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY, 0);
            vnr::ct_alias d(rsa->d);
            if (!bn_mod_exp(r0, I, d.get(), rsa->n, ctx, mont_n_ctx) || !check_with_e(&match, r0, I, rsa, mont_n_ctx, ctx))
                return 0;
            if (!match) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, 0);
        }
    }
    bn_correct_top_consttime(r0);
    return 1;
}

extern "C" const RSA_METHOD *RSA_PKCS1_default_method(void) { return &kDefaultMethod; }

// Start-up hook: hands the engine layer the built-in method its software
// engine offers (internal/engine_offer.h), in the base step, which runs
// before the engine's steps.
int vnr_rsa_offer_engine_method(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) engine_offer_builtin_rsa(&kDefaultMethod);
    return 1;
}

int vnr_rsa_block_none(unsigned char *to, int k, const unsigned char *from, int flen, const char *func) {
    if (flen > k) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    if (flen < k) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE);
        return 0;
    }
    if (k > 0) std::memcpy(to, from, static_cast<size_t>(k));
    return 1;
}

namespace {

int private_transform(RSA *rsa, BIGNUM *f, BIGNUM *ret, BN_CTX *ctx, const char *func) {
    BN_MONT_CTX *mont;
    if (!mont_n(rsa, ctx, &mont)) return 0;
    // The input as it came, for the check of the result below.
    BIGNUM *input = BN_CTX_get(ctx);
    if (!input || !BN_copy(input, f)) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_BN_LIB);
        return 0;
    }
    BN_BLINDING *blinding = nullptr;
    BIGNUM *unblind = nullptr;
    if (!(rsa->flags & RSA_FLAG_NO_BLINDING)) {
        int local = 0;
        blinding = vnr_rsa_get_blinding(rsa, &local, ctx);
        if (!blinding) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        if (local) {
            // The owner's record keeps the unblinding factor itself.
            if (!BN_BLINDING_convert_ex(f, nullptr, blinding, ctx)) return 0;
        } else {
            // The shared record is refreshed under its lock; the factor to
            // unblind with stays with this task.
            if (!(unblind = BN_CTX_get(ctx))) {
                VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_BN_LIB);
                return 0;
            }
            if (!BN_BLINDING_lock(blinding)) return 0;
            const int ok = BN_BLINDING_convert_ex(f, unblind, blinding, ctx);
            BN_BLINDING_unlock(blinding);
            if (!ok) return 0;
        }
    }
    if ((rsa->flags & RSA_FLAG_EXT_PKEY) || rsa->version == RSA_ASN1_VERSION_MULTI ||
        (rsa->p && rsa->q && rsa->dmp1 && rsa->dmq1 && rsa->iqmp)) {
        if (!rsa->meth->rsa_mod_exp) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            return 0;
        }
        if (!rsa->meth->rsa_mod_exp(ret, f, rsa, ctx)) return 0;
    } else {
        if (!rsa->d) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
            return 0;
        }
        if (!rsa->meth->bn_mod_exp) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            return 0;
        }
        vnr::ct_alias d(rsa->d);
        if (!rsa->meth->bn_mod_exp(ret, f, d.get(), rsa->n, ctx, mont)) return 0;
    }
    if (blinding) {
        // The result's length is secret: it is widened to n's word count
        // before the unblinding, whose product then takes its word-level
        // path without looking at it.
        BN_set_flags(ret, BN_FLG_CONSTTIME);
        if (!widen(ret, bn_get_top(rsa->n)) || !BN_BLINDING_invert_ex(ret, unblind, blinding, ctx)) return 0;
    }
    // Every result is checked with the public key before it leaves: ret^e
    // must give the input back (the usual guard against faults).  The CRT
    // checks its own result and its recomputation with d; this covers the
    // rest: a result by d alone (a key of n, e and d, where d = 0 gives 1),
    // a method's own rsa_mod_exp, and the blinding, which uses the key's e
    // too.  A wrong e is caught either way: with e = 1 the check compares
    // the result itself with the input, and (f r)^d is not f r.  A key
    // without e has nothing to check against.
    if (rsa->e) {
        int match = 0;
        if (!check_with_e(&match, ret, input, rsa, mont, ctx)) return 0;
        if (!match) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        bn_correct_top_consttime(ret);
    }
    return 1;
}

}  // namespace

// Unoptimised, the exponentiations' helpers (the Montgomery products, the
// CRT steps) keep words of the private key in their frames, some kilobytes
// deep (optimised, in registers and the burnt or wiped buffers): burnt
// after the transform, a cost beside two exponentiations of half the
// modulus' length.
int vnr_rsa_private_transform(RSA *rsa, BIGNUM *f, BIGNUM *ret, BN_CTX *ctx, const char *func) {
    const int r = private_transform(rsa, f, ret, ctx, func);
    vnr_burn_stack_if_unoptimised(16 * 1024);
    return r;
}

// The implicit-rejection key of a PKCS#1 v1.5 decryption (the CFRG RSA
// guidance, "implicit rejection"): HMAC-SHA-256 keyed with SHA-256 of d as
// k bytes, over the ciphertext left-padded with zeros to k bytes.  buf has
// room for k bytes and is left holding zeros or d: the caller wipes it.
int vnr_rsa_derive_kdk(int flen, const unsigned char *from, RSA *rsa, unsigned char *buf, int k,
                       unsigned char out[SHA256_DIGEST_LENGTH]) {
    static constexpr const char *func = "derive_kdk";
    if (!rsa->d) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    vnr::ct_alias d(rsa->d);
    if (BN_bn2binpad(d.get(), buf, k) < 0) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    vnr::handle<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(rsa->libctx, "sha256", nullptr));
    if (!md) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_FETCH_FAILED);
        return 0;
    }
    unsigned char h[SHA256_DIGEST_LENGTH];
    vnr_wipe_guard wipe_h(h, sizeof h);
    if (!EVP_Digest(buf, static_cast<size_t>(k), h, nullptr, md.get(), nullptr)) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    vnr::handle<HMAC_CTX, HMAC_CTX_free> hmac(HMAC_CTX_new());
    if (!hmac) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_CRYPTO_LIB);
        return 0;
    }
    if (!HMAC_Init_ex(hmac.get(), h, sizeof h, md.get(), nullptr)) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (flen < k) {
        std::memset(buf, 0, static_cast<size_t>(k - flen));
        if (!HMAC_Update(hmac.get(), buf, static_cast<size_t>(k - flen))) {
            VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    unsigned int outlen = 0;
    if (!HMAC_Update(hmac.get(), from, static_cast<size_t>(flen)) || !HMAC_Final(hmac.get(), out, &outlen)) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// The built-in DH method: key generation (the private value of SP 800-56A
// section 5.6.1.1.4 on a named group or a group with q, else a random
// value of the chosen length), the shared secret z = y^x mod p left-padded
// to the size of p with z in [2, p - 2] (SP 800-56A section 5.7.1.1), the
// unpadded and padded forms of DH_compute_key, and the public value to and
// from big-endian bytes.
//
// Constant time in the private value: x is raised only through the
// constant-time exponentiation (its constant-time flag set, or a view of
// it with the flag), the secret is written at the full width of p and its
// leading zeros are counted touching every byte.  The length returned by
// DH_compute_key tells the number of leading zero bytes, as it must.

#include <string.h>

#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rsa.h"

namespace {

// The Montgomery form of p, built once under the record's lock when the key
// caches it; null (and *ok true) when the key does not cache it.
BN_MONT_CTX *cached_mont_p(const DH *dh, BN_CTX *ctx, bool *ok) {
    *ok = true;
    if (!(dh->flags & DH_FLAG_CACHE_MONT_P)) return nullptr;
    DH *mut = const_cast<DH *>(dh);
    BN_MONT_CTX *mont = BN_MONT_CTX_set_locked(&mut->method_mont_p, mut->lock, dh->params.p, ctx);
    *ok = mont != nullptr;
    return mont;
}

int dh_bn_mod_exp(const DH *, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                  BN_MONT_CTX *m_ctx) {
    return BN_mod_exp_mont(r, a, p, m, ctx, m_ctx);
}

int dh_init(DH *dh) {
    dh->flags |= DH_FLAG_CACHE_MONT_P;
    dh->dirty_cnt++;
    return 1;
}

int dh_finish(DH *dh) {
    BN_MONT_CTX_free(dh->method_mont_p);
    dh->method_mont_p = nullptr;
    return 1;
}

// The private value of a key without one; 0 on failure.
int generate_private_value(DH *dh, BN_CTX *ctx, BIGNUM *priv) {
    const FFC_PARAMS *params = &dh->params;
    if (DH_get_nid(dh) != 0) {
        // A named group: N is the chosen length or the group's default.
        if (!params->q || dh->length > BN_num_bits(params->q)) return 0;
        const int s = vnr_ifc_ffc_compute_security_bits(BN_num_bits(params->p));
        return vnr_ffc_generate_private_key(ctx, params, dh->length, s, priv);
    }
    if (!params->q) {
        // No subgroup order: a value of exactly l bits (top bit set).
        const int pbits = BN_num_bits(params->p);
        if (dh->length && dh->length >= pbits) return 0;
        const int l = dh->length ? dh->length : pbits - 1;
        if (!BN_priv_rand_ex(priv, l, 0, 0, 0, ctx)) return 0;
        // g = 2 with bit 2 of p clear (for a safe prime p = 3 mod 8, where 2
        // is a non-residue): an even x keeps g^x among the quadratic
        // residues, so the public value does not tell x's lowest bit.
        if (BN_is_word(params->g, DH_GENERATOR_2) && !BN_is_bit_set(params->p, 2) && !BN_clear_bit(priv, 0))
            return 0;
        return 1;
    }
    if (!vnr_ffc_params_simple_validate(dh->libctx, params, FFC_PARAM_TYPE_DH, nullptr)) return 0;
    return vnr_ffc_generate_private_key(ctx, params, BN_num_bits(params->q), 80, priv);
}

int generate_key(DH *dh) {
    const BIGNUM *p = dh->params.p, *q = dh->params.q;
    if (!p || !dh->params.g) {
        VNR_RAISE(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return 0;
    }
    if (const int fault = vnr_dh_size_fault(BN_num_bits(p), q ? BN_num_bits(q) : 0)) {
        VNR_RAISE(ERR_LIB_DH, fault);
        return 0;
    }
    BN_CTX *ctx = BN_CTX_new_ex(dh->libctx);
    if (!ctx) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        return 0;
    }
    BIGNUM *priv = dh->priv_key ? dh->priv_key : BN_secure_new();
    BIGNUM *pub = dh->pub_key ? dh->pub_key : BN_new();
    int ok = priv && pub && (dh->priv_key || generate_private_value(dh, ctx, priv)) &&
             vnr_dh_generate_public_key(ctx, dh, priv, pub);
    if (ok) {
        BN_set_flags(priv, BN_FLG_CONSTTIME);
        dh->priv_key = priv;
        dh->pub_key = pub;
        dh->dirty_cnt++;
    } else {
        VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        if (pub != dh->pub_key) BN_free(pub);
        if (priv != dh->priv_key) BN_clear_free(priv);
    }
    BN_CTX_free(ctx);
    return ok;
}

constexpr DH_METHOD kBuiltin = {
    const_cast<char *>("Velnor DH Method"),
    generate_key,
    vnr_dh_compute_key,
    dh_bn_mod_exp,
    dh_init,
    dh_finish,
    DH_FLAG_FIPS_METHOD,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" const DH_METHOD *DH_builtin_method(void) { return &kBuiltin; }

int vnr_dh_size_fault(int pbits, int qbits) {
    if (pbits > DH_MAX_MODULUS_BITS) return DH_R_MODULUS_TOO_LARGE;
    if (qbits > DH_MAX_MODULUS_BITS) return DH_R_Q_TOO_LARGE;
    if (pbits < DH_MIN_MODULUS_BITS) return DH_R_MODULUS_TOO_SMALL;
    return 0;
}

int vnr_dh_generate_public_key(BN_CTX *ctx, const DH *dh, const BIGNUM *priv_key, BIGNUM *pub_key) {
    if (!dh->meth->bn_mod_exp) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    bool mont_ok;
    BN_MONT_CTX *mont = cached_mont_p(dh, ctx, &mont_ok);
    if (!mont_ok) return 0;
    // x only through a constant-time view.
    BIGNUM prk;
    bn_init(&prk);
    BN_with_flags(&prk, priv_key, BN_FLG_CONSTTIME);
    return dh->meth->bn_mod_exp(dh, pub_key, dh->params.g, &prk, dh->params.p, ctx, mont);
}

namespace {

// z written to key, left-padded to n bytes; n, or -1 with "invalid secret"
// when z is 0, 1 or p - 1 (the peer value was 0, 1, p - 1 or in a small
// subgroup).  The test reads every byte of the padded secret and only its
// verdict is public.
int padded_secret(unsigned char *key, const BIGNUM *z, const BIGNUM *pminus1, int n) {
    if (n <= 0 || BN_bn2binpad(z, key, n) != n) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        return -1;
    }
    auto *pm1 = static_cast<unsigned char *>(VNR_alloc(size_t(n)));
    if (!pm1 || BN_bn2binpad(pminus1, pm1, n) != n) {
        VNR_free(pm1);
        VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        return -1;
    }
    unsigned high = 0;
    for (int i = 0; i + 1 < n; i++) high |= key[i];
    const unsigned high_zero = vnr::ct::mask_zero(high);
    const unsigned last = key[n - 1];
    const unsigned bad = (high_zero & (vnr::ct::mask_zero(last) | vnr::ct::mask_eq(last, 1u))) |
                         vnr::ct::mask_equal_bytes(key, pm1, size_t(n));
    VNR_free(pm1);
    if (vnr::ct::declassify(bad) != 0) {
        VELNOR_wipe(key, size_t(n));
        VNR_RAISE(ERR_LIB_DH, DH_R_INVALID_SECRET);
        return -1;
    }
    return n;
}

}  // namespace

int vnr_dh_compute_key(unsigned char *key, const BIGNUM *pub_key, DH *dh) {
    const BIGNUM *p = dh->params.p, *q = dh->params.q;
    if (!p) {
        VNR_RAISE(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return -1;
    }
    if (const int fault = vnr_dh_size_fault(BN_num_bits(p), q ? BN_num_bits(q) : 0)) {
        VNR_RAISE(ERR_LIB_DH, fault);
        // Too small a p is 0, the other faults -1.
        return fault == DH_R_MODULUS_TOO_SMALL ? 0 : -1;
    }
    if (!dh->priv_key) {
        VNR_RAISE(ERR_LIB_DH, DH_R_NO_PRIVATE_VALUE);
        return -1;
    }
    if (!dh->meth->bn_mod_exp) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return -1;
    }
    BN_CTX *ctx = BN_CTX_new_ex(dh->libctx);
    if (!ctx) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
        return -1;
    }
    int ret = -1;
    {
        vnr_bn_frame f(ctx);
        BIGNUM *pminus1 = BN_CTX_get(ctx), *z = BN_CTX_get(ctx);
        bool mont_ok = false;
        BN_MONT_CTX *mont = z ? cached_mont_p(dh, ctx, &mont_ok) : nullptr;
        // The exponent is marked constant time through a view of the key's
        // value: the key itself may be shared by tasks deriving at once.
        BIGNUM *x = z && mont_ok ? BN_new() : nullptr;
        if (x) {
            BN_with_flags(x, dh->priv_key, BN_FLG_CONSTTIME);
            BN_set_flags(z, BN_FLG_CONSTTIME);
            if (!dh->meth->bn_mod_exp(dh, z, pub_key, x, p, ctx, mont)) {
                VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
            } else if (!BN_copy(pminus1, p) || !BN_sub_word(pminus1, 1)) {
                VNR_RAISE(ERR_LIB_DH, ERR_R_BN_LIB);
            } else {
                ret = padded_secret(key, z, pminus1, BN_num_bytes(p));
            }
        }
        BN_free(x);
        BN_clear(z);
    }
    BN_CTX_free(ctx);
    return ret;
}

extern "C" int DH_generate_key(DH *dh) {
    if (!dh->meth->generate_key) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return dh->meth->generate_key(dh);
}

extern "C" int DH_compute_key(unsigned char *key, const BIGNUM *pub_key, DH *dh) {
    if (!dh->meth->compute_key) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return -1;
    }
    const int n = dh->meth->compute_key(key, pub_key, dh);
    if (n <= 0) return n;
    // The leading zero bytes, every byte read: the mask stays all ones
    // until the first non-zero byte.
    unsigned mask = ~0u;
    size_t zeros = 0;
    for (int i = 0; i < n; i++) {
        mask &= vnr::ct::mask_zero(static_cast<unsigned>(key[i]));
        zeros += 1 & mask;
    }
    const size_t len = static_cast<size_t>(n) - zeros;
    memmove(key, key + zeros, len);
    memset(key + len, 0, zeros);
    return static_cast<int>(len);
}

extern "C" int DH_compute_key_padded(unsigned char *key, const BIGNUM *pub_key, DH *dh) {
    if (!dh->meth->compute_key) {
        VNR_RAISE(ERR_LIB_DH, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return -1;
    }
    const int n = dh->meth->compute_key(key, pub_key, dh);
    if (n <= 0) return n;
    const int pad = BN_num_bytes(dh->params.p) - n;
    if (pad > 0) {
        memmove(key + pad, key, static_cast<size_t>(n));
        memset(key, 0, static_cast<size_t>(pad));
    }
    return n + (pad > 0 ? pad : 0);
}

int vnr_dh_buf2key(DH *dh, const unsigned char *buf, size_t len) {
    BIGNUM *pub = BN_bin2bn(buf, static_cast<int>(len), nullptr);
    if (!pub) {
        VNR_RAISE(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    if (!dh->params.p || BN_num_bytes(dh->params.p) == 0) {
        BN_free(pub);
        VNR_RAISE(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return 0;
    }
    int res = 0;
    if (!vnr_ffc_validate_public_key_partial(&dh->params, pub, &res) || res != 0) {
        BN_free(pub);
        VNR_RAISE(ERR_LIB_DH, DH_R_INVALID_PUBKEY);
        return 0;
    }
    return DH_set0_key(dh, pub, nullptr);
}

size_t vnr_dh_key2buf(const DH *dh, unsigned char **pbuf, size_t size, int alloc) {
    const BIGNUM *p = dh->params.p, *pub = dh->pub_key;
    if (!p || !pub || BN_num_bytes(p) == 0 || BN_num_bytes(pub) == 0) {
        VNR_RAISE(ERR_LIB_DH, DH_R_INVALID_PUBKEY);
        return 0;
    }
    const int p_size = BN_num_bytes(p);
    if (!pbuf || (!alloc && !*pbuf)) return static_cast<size_t>(p_size);
    unsigned char *buf;
    if (alloc) {
        buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(p_size)));
        if (!buf) return 0;
    } else {
        if (size < static_cast<size_t>(p_size)) {
            VNR_RAISE(ERR_LIB_DH, DH_R_INVALID_SIZE);
            return 0;
        }
        buf = *pbuf;
    }
    if (BN_bn2binpad(pub, buf, p_size) < 0) {
        if (alloc) VNR_free(buf);
        VNR_RAISE(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    *pbuf = buf;
    return static_cast<size_t>(p_size);
}

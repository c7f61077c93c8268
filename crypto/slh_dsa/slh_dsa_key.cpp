// SLH-DSA parameter sets and keys (FIPS 205 section 11, Table 2; key
// generation Algorithm 18 / 21): creation for a named set, duplication,
// comparison, raw and parameter import, generation, the pairwise test and
// the text form.
// Constant time: the key bytes are only copied, hashed and compared with
// CRYPTO_compare_const_time; lengths and the parameter set are public.

#include <cstring>

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/rand.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slh_dsa.h"
#include "internal/str.h"
#include "prov/proverr.h"

namespace {

// Columns: name, nid, SHAKE flag, n, h, d, h', a, k, m, security category, public key length,
// signature length and the SHA-2 block size for H and T. The last is 0 in SHAKE rows, whose
// functions use no zero fill.
constexpr SLH_DSA_PARAMS kParams[] = {
    {"SLH-DSA-SHA2-128s", 1460, 0, 16, 63, 7, 9, 12, 14, 30, 1, 32, 7856, 64},
    {"SLH-DSA-SHAKE-128s", 1466, 1, 16, 63, 7, 9, 12, 14, 30, 1, 32, 7856, 0},
    {"SLH-DSA-SHA2-128f", 1461, 0, 16, 66, 22, 3, 6, 33, 34, 1, 32, 17088, 64},
    {"SLH-DSA-SHAKE-128f", 1467, 1, 16, 66, 22, 3, 6, 33, 34, 1, 32, 17088, 0},
    {"SLH-DSA-SHA2-192s", 1462, 0, 24, 63, 7, 9, 14, 17, 39, 3, 48, 16224, 128},
    {"SLH-DSA-SHAKE-192s", 1468, 1, 24, 63, 7, 9, 14, 17, 39, 3, 48, 16224, 0},
    {"SLH-DSA-SHA2-192f", 1463, 0, 24, 66, 22, 3, 8, 33, 42, 3, 48, 35664, 128},
    {"SLH-DSA-SHAKE-192f", 1469, 1, 24, 66, 22, 3, 8, 33, 42, 3, 48, 35664, 0},
    {"SLH-DSA-SHA2-256s", 1464, 0, 32, 64, 8, 8, 14, 22, 47, 5, 64, 29792, 128},
    {"SLH-DSA-SHAKE-256s", 1470, 1, 32, 64, 8, 8, 14, 22, 47, 5, 64, 29792, 0},
    {"SLH-DSA-SHA2-256f", 1465, 0, 32, 68, 17, 4, 9, 35, 49, 5, 64, 49856, 128},
    {"SLH-DSA-SHAKE-256f", 1471, 1, 32, 68, 17, 4, 9, 35, 49, 5, 64, 49856, 0},
};

// Every row keeps the layout sums of FIPS 205: h = d·h', the signature is
// R, FORS and hypertree, and m covers md and the two indices.
constexpr bool rows_consistent() {
    for (const auto &p : kParams) {
        // The limits on n and m matter beyond this table: fixed buffers such as root and the MGF1
        // seed are sized from SLH_DSA_MAX_N.
        if (p.h != p.d * p.hm || p.pk_len != 2 * p.n || p.n > SLH_DSA_MAX_N || p.m > SLH_DSA_MAX_M) return false;
        const uint32_t len = SLH_WOTS_LEN(p.n);
        // For SHA2-128s, with 35 WOTS+ chains: 16 + 14 * 13 * 16 + 7 * (35 + 9) * 16 = 16 + 2912 +
        // 4928 = 7856.
        if (p.sig_len != p.n + p.k * (p.a + 1) * p.n + p.d * (len + p.hm) * p.n) return false;
        // Each part is rounded up to whole bytes by itself. For 128s: 168 bits give 21 bytes, 54
        // give 7 and 9 give 2, together 30.
        if (p.m != (p.k * p.a + 7) / 8 + (p.h - p.hm + 7) / 8 + (p.hm + 7) / 8) return false;
    }
    return true;
}
// Evaluated at compile time, so a mistyped row stops the build.
static_assert(rows_consistent(), "SLH-DSA parameter table");

constexpr int kSelectPrivate = 1;
constexpr int kSelectPublic = 2;
constexpr int kSelectKeypair = kSelectPrivate | kSelectPublic;

size_t n_of(const SLH_DSA_KEY *key) { return key->params->n; }

// Makes the key report no material and wipes the first wipe_len bytes: 2n covers the private half,
// 4n the public half as well. pub is just a pointer into the same array, so it is reset, not
// freed.
void clear_parts(SLH_DSA_KEY *key, size_t wipe_len) {
    key->pub = nullptr;
    key->has_priv = 0;
    VELNOR_wipe(key->priv, wipe_len);
}

void release_digests(SLH_DSA_KEY *key) {
    // In category 1 md_big is the same pointer as md and holds no reference of its own, so it must
    // not be released separately. The test has to come before the pointers are cleared.
    if (key->md_big != key->md) EVP_MD_free(key->md_big);
    EVP_MD_free(key->md);
    EVP_MAC_free(key->hmac);
    key->md_big = key->md = nullptr;
    key->hmac = nullptr;
}

}  // namespace

// The match is exact, including case. The result points into the static table, so two keys of one
// set share the same pointer, which vnr_slh_dsa_key_equal relies on.
extern "C" const SLH_DSA_PARAMS *vnr_slh_dsa_params_get(const char *alg) {
    if (alg == nullptr) return nullptr;
    for (const auto &p : kParams)
        if (std::strcmp(p.alg, alg) == 0) return &p;
    return nullptr;
}

// Creates an empty key: the set, digests and function tables are fixed here, while pub stays null
// and has_priv 0 until material is generated or imported.
extern "C" SLH_DSA_KEY *vnr_slh_dsa_key_new(VNR_LIB_CTX *libctx, const char *propq, const char *alg) {
    const SLH_DSA_PARAMS *params = vnr_slh_dsa_params_get(alg);
    if (params == nullptr) return nullptr;
    auto *key = static_cast<SLH_DSA_KEY *>(VNR_zalloc(sizeof(SLH_DSA_KEY)));
    if (key == nullptr) return nullptr;
    key->libctx = libctx;
    key->params = params;
    if (propq != nullptr && (key->propq = VNR_strdup(propq)) == nullptr) {
        VNR_free(key);
        return nullptr;
    }
    bool ok;
    if (params->is_shake) {
        ok = (key->md = EVP_MD_fetch(libctx, "SHAKE-256", propq)) != nullptr;
    } else {
        ok = (key->md = EVP_MD_fetch(libctx, "SHA2-256", propq)) != nullptr;
        if (ok) {
            // Category 1 borrows md without taking another reference; the release and dup code
            // both detect this by comparing the pointers.
            key->md_big = params->security_category == 1 ? key->md : EVP_MD_fetch(libctx, "SHA2-512", propq);
            ok = key->md_big != nullptr && (key->hmac = EVP_MAC_fetch(libctx, "HMAC", propq)) != nullptr;
        }
    }
    if (!ok) {
        vnr_slh_dsa_key_free(key);
        return nullptr;
    }
    // The address lookup asks for SHA-2 and the hash lookup for SHAKE, hence the negation in just
    // one of the two calls.
    key->adrs_func = vnr_slh_get_adrs_fn(params->is_shake == 0);
    key->hash_func = vnr_slh_get_hash_fn(static_cast<int>(params->is_shake));
    return key;
}

// Also used on half-built keys, where digests not yet fetched are null. The wipe does not depend
// on has_priv, so private bytes copied by a failed dup are cleared too.
extern "C" void vnr_slh_dsa_key_free(SLH_DSA_KEY *key) {
    if (key == nullptr) return;
    VNR_free(key->propq);
    release_digests(key);
    // The first 64 bytes hold SK.seed and SK.prf in every set.
    VELNOR_wipe(key->priv, 2 * SLH_DSA_MAX_N);
    VNR_free(key);
}

// Copies the whole structure, then repairs what cannot be shared: the owned string, the internal
// pointer and the reference counts. The selection decides which halves the copy exposes.
extern "C" SLH_DSA_KEY *vnr_slh_dsa_key_dup(const SLH_DSA_KEY *src, int selection) {
    if (src == nullptr) return nullptr;
    auto *ret = static_cast<SLH_DSA_KEY *>(VNR_alloc(sizeof(SLH_DSA_KEY)));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, src, sizeof(*ret));
    // After the memcpy this pointer would still refer to the source's key array, and propq to its
    // string. Both must be cleared before any path that frees the copy.
    ret->pub = nullptr;
    ret->propq = nullptr;
    ret->has_priv = 0;
    // New references on the shared method records before anything can fail,
    // so the free below releases exactly what was taken.
    if (ret->md != nullptr) EVP_MD_up_ref(ret->md);
    if (ret->md_big != nullptr && ret->md_big != ret->md) EVP_MD_up_ref(ret->md_big);
    if (ret->hmac != nullptr) EVP_MAC_up_ref(ret->hmac);
    if (src->propq != nullptr && (ret->propq = VNR_strdup(src->propq)) == nullptr) {
        vnr_slh_dsa_key_free(ret);
        return nullptr;
    }
    if ((selection & kSelectKeypair) != 0) {
        // Rebuilt against the copy's own array, so the duplicate stays valid after the source is
        // freed.
        if (src->pub != nullptr) ret->pub = ret->priv + 2 * n_of(src);
        if ((selection & kSelectPrivate) != 0) ret->has_priv = src->has_priv;
    }
    // The memcpy brought the private half along even if it was not selected or the source had
    // none, so it is erased here.
    if (!ret->has_priv) VELNOR_wipe(ret->priv, 2 * n_of(src));
    return ret;
}

// Different sets are unequal whatever is selected, and with no key bits selected the set alone
// decides. When both public keys are selected and present, their comparison settles the result;
// the private halves are the fallback. With nothing comparable the answer is 0.
extern "C" int vnr_slh_dsa_key_equal(const SLH_DSA_KEY *key1, const SLH_DSA_KEY *key2, int selection) {
    if (key1->params != key2->params) return 0;
    if ((selection & kSelectKeypair) == 0) return 1;
    if ((selection & kSelectPublic) != 0 && key1->pub != nullptr && key2->pub != nullptr)
        return std::memcmp(key1->pub, key2->pub, key1->params->pk_len) == 0;
    if ((selection & kSelectPrivate) != 0 && key1->has_priv && key2->has_priv)
        return CRYPTO_compare_const_time(key1->priv, key2->priv, 2 * n_of(key1)) == 0;
    return 0;
}

// A public half is required in each successful case, even if just the private bit is asked for. A
// selection without key bits gives 0.
extern "C" int vnr_slh_dsa_key_has(const SLH_DSA_KEY *key, int selection) {
    if (key == nullptr || (selection & kSelectKeypair) == 0 || key->pub == nullptr) return 0;
    if ((selection & kSelectPrivate) != 0 && !key->has_priv) return 0;
    return 1;
}

// The key array holds SK.seed, SK.prf, PK.seed and PK.root, n bytes each. PK.root is the root of
// the single top-layer tree: node 0 at height h' in layer d - 1, so height 9 in layer 6 for 128s.
// The result is stored in the key, or with validate compared with the stored one.
extern "C" int vnr_slh_dsa_compute_pk_root(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *key, int validate) {
    const SLH_DSA_PARAMS *p = key->params;
    const size_t n = p->n;
    const uint8_t *sk_seed = key->priv;
    const uint8_t *pk_seed = key->priv + 2 * n;
    uint8_t *pk_root = key->priv + 3 * n;
    uint8_t adrs[SLH_ADRS_SIZE];
    uint8_t root[SLH_DSA_MAX_N];
    // The buffer starts uninitialised, and zeroing also supplies the tree address 0 of the top
    // layer. At 32 bytes it is large enough for the compressed form too.
    key->adrs_func->zero(adrs);
    key->adrs_func->set_layer_address(adrs, p->d - 1);
    uint8_t *dst = validate ? root : pk_root;
    if (!vnr_slh_xmss_node(ctx, sk_seed, 0, p->hm, pk_seed, adrs, dst, n)) return 0;
    return validate ? CRYPTO_compare_const_time(root, pk_root, n) == 0 : 1;
}

extern "C" int vnr_slh_dsa_key_pairwise_check(const SLH_DSA_KEY *key) {
    if (key == nullptr || key->pub == nullptr || !key->has_priv) return 0;
    SLH_DSA_HASH_CTX *ctx = vnr_slh_dsa_hash_ctx_new(key);
    if (ctx == nullptr) return 0;
    // With the validate flag the key is only read.
    const int ok = vnr_slh_dsa_compute_pk_root(ctx, const_cast<SLH_DSA_KEY *>(key), 1);
    vnr_slh_dsa_hash_ctx_free(ctx);
    return ok;
}

// Fills the first 3n bytes, from the caller or the random generator, then derives the last n.
// Caller entropy must be exactly SK.seed, SK.prf and PK.seed, 48 bytes for n = 16. A null pointer
// or zero length selects random bytes.
extern "C" int vnr_slh_dsa_generate_key(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *out, VNR_LIB_CTX *libctx,
                                        const uint8_t *entropy, size_t entropy_len) {
    const size_t n = n_of(out);
    bool ok;
    if (entropy != nullptr && entropy_len != 0) {
        ok = entropy_len == 3 * n;
        if (ok) std::memcpy(out->priv, entropy, 3 * n);
    } else {
        // The two secret seeds come from the private generator; PK.seed is published with the key,
        // so it is drawn from the public one.
        ok = RAND_priv_bytes_ex(libctx, out->priv, 2 * n, 0) > 0 && RAND_bytes_ex(libctx, out->priv + 2 * n, n, 0) > 0;
    }
    // The key is marked as present after the root is in place, so a failure in either step leaves
    // it reporting no material.
    if (ok && vnr_slh_dsa_compute_pk_root(ctx, out, 0)) {
        out->pub = out->priv + 2 * n;
        out->has_priv = 1;
        return 1;
    }
    clear_parts(out, 2 * n);
    return 0;
}

// Takes all four n-byte parts at once, 64 bytes for n = 16. The stored root is used as given;
// vnr_slh_dsa_key_pairwise_check is what recomputes it. A wrong length leaves the key unchanged.
extern "C" int vnr_slh_dsa_set_priv(SLH_DSA_KEY *key, const uint8_t *priv, size_t priv_len) {
    if (priv_len != 4 * n_of(key)) return 0;
    std::memcpy(key->priv, priv, priv_len);
    key->has_priv = 1;
    key->pub = key->priv + 2 * n_of(key);
    return 1;
}

extern "C" int vnr_slh_dsa_set_pub(SLH_DSA_KEY *key, const uint8_t *pub, size_t pub_len) {
    if (pub_len != key->params->pk_len) return 0;
    std::memcpy(key->priv + 2 * n_of(key), pub, pub_len);
    key->pub = key->priv + 2 * n_of(key);
    // An earlier private half would not belong to the new public key, so it is no longer reported.
    key->has_priv = 0;
    return 1;
}

// Accepts a private value of 4n bytes, which brings its own public half and makes "pub" unread, or
// one of 2n bytes, which needs "pub" as well. Without a private value "pub" alone is enough.
extern "C" int vnr_slh_dsa_key_fromdata(SLH_DSA_KEY *key, const VNR_PARAM params[], int include_private) {
    const size_t n = n_of(key);
    if (include_private) {
        const VNR_PARAM *pp = VNR_PARAM_find_const(params, "priv");
        if (pp != nullptr) {
            // The parameter is read straight into the key array, so a length refused below has
            // already overwritten key bytes, and clear_parts wipes all 4n.
            void *dst = key->priv;
            size_t len = 0;
            if (!VNR_PARAM_get_octet_string(pp, &dst, 4 * n, &len)) return 0;
            if (len == 4 * n) {
                key->has_priv = 1;
                key->pub = key->priv + 2 * n;
                return 1;
            }
            if (len != 2 * n) {
                clear_parts(key, 4 * n);
                return 0;
            }
            // Provisional: if "pub" turns out missing or not 2n bytes long, clear_parts resets
            // this flag and wipes the private half again.
            key->has_priv = 1;
        }
    }
    const VNR_PARAM *pub = VNR_PARAM_find_const(params, "pub");
    void *dst = key->priv + 2 * n;
    size_t len = 0;
    if (pub == nullptr || !VNR_PARAM_get_octet_string(pub, &dst, 2 * n, &len) || len != 2 * n) {
        clear_parts(key, 4 * n);
        return 0;
    }
    key->pub = key->priv + 2 * n;
    return 1;
}

// Ignores case, unlike the exact lookup in vnr_slh_dsa_params_get.
extern "C" int vnr_slh_dsa_key_type_matches(const SLH_DSA_KEY *key, const char *alg) {
    return alg != nullptr && VELNOR_compare_nocase(key->params->alg, alg) == 0;
}

extern "C" const uint8_t *vnr_slh_dsa_key_get_pub(const SLH_DSA_KEY *key) { return key->pub; }
extern "C" size_t vnr_slh_dsa_key_get_pub_len(const SLH_DSA_KEY *key) { return 2 * n_of(key); }
extern "C" const uint8_t *vnr_slh_dsa_key_get_priv(const SLH_DSA_KEY *key) {
    return key->has_priv ? key->priv : nullptr;
}
// The length covers the public half too, and is reported even when vnr_slh_dsa_key_get_priv
// returns null.
extern "C" size_t vnr_slh_dsa_key_get_priv_len(const SLH_DSA_KEY *key) { return 4 * n_of(key); }
extern "C" size_t vnr_slh_dsa_key_get_n(const SLH_DSA_KEY *key) { return n_of(key); }
extern "C" size_t vnr_slh_dsa_key_get_sig_len(const SLH_DSA_KEY *key) { return key->params->sig_len; }
extern "C" const char *vnr_slh_dsa_key_get_name(const SLH_DSA_KEY *key) { return key->params->alg; }
extern "C" int vnr_slh_dsa_key_get_type(const SLH_DSA_KEY *key) { return static_cast<int>(key->params->nid); }

// Prints the label, then rows of 15 bytes; 32 bytes give rows of 15, 15 and 2. Empty data prints
// the label alone.
extern "C" int vnr_print_labeled_hex(BIO *out, const char *label, const uint8_t *data, size_t datalen) {
    if (BIO_printf(out, "%s\n", label) <= 0) return 0;
    for (size_t i = 0; i < datalen; i += 15) {
        // Four spaces, then up to 15 "xx:" groups; no colon after the last byte.
        char line[4 + 15 * 3 + 1];
        size_t pos = 0;
        for (; pos < 4; pos++) line[pos] = ' ';
        for (size_t j = i; j < datalen && j < i + 15; j++) {
            line[pos++] = vnr_hex_lower[data[j] >> 4];
            line[pos++] = vnr_hex_lower[data[j] & 15];
            // Tests the end of the data, not of the row, so a full row followed by another ends in
            // a colon. Such a row takes 4 + 45 + 1 = 50 characters, exactly the size of line.
            if (j + 1 < datalen) line[pos++] = ':';
        }
        line[pos++] = '\n';
        if (BIO_write(out, line, static_cast<int>(pos)) <= 0) return 0;
    }
    return 1;
}

// A public half is required for any output. The private form prints all 4n bytes and then the
// public part again under its own label; with neither key bit selected, the public part appears
// without a heading.
extern "C" int vnr_slh_dsa_key_to_text(BIO *out, const SLH_DSA_KEY *key, int selection) {
    if (out == nullptr || key == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    const char *name = key->params->alg;
    if (key->pub == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", name);
        return 0;
    }
    if ((selection & kSelectPrivate) != 0) {
        if (!key->has_priv) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", name);
            return 0;
        }
        if (BIO_printf(out, "%s Private-Key:\n", name) <= 0 ||
            !vnr_print_labeled_hex(out, "priv:", key->priv, 4 * n_of(key)))
            return 0;
    } else if ((selection & kSelectPublic) != 0) {
        if (BIO_printf(out, "%s Public-Key:\n", name) <= 0) return 0;
    }
    return vnr_print_labeled_hex(out, "pub:", key->pub, key->params->pk_len);
}

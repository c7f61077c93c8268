// HMAC_DRBG of NIST SP 800-90A section 10.1.2 over a MAC context (normally
// "HMAC" with a fetched digest), and HMAC-DRBG-KDF, which runs the same core
// deterministically from entropy and a nonce given as parameters.

#include "drbg_local.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/evp_mac.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "prov/proverr.h"
#include "prov/provider_util.h"
#include "tables/kdfs.h"
#include "tables/rands.h"

#include <cstring>

namespace {

// State shared by the DRBG and the KDF, which both run vnr_drbg_hmac_init and
// vnr_drbg_hmac_generate on it. K and V have room for the largest digest, but only their first
// blocklen bytes count. The context may itself hold K as its key, and the `keyed` arguments below
// keep track of that.
struct PROV_DRBG_HMAC {
    EVP_MAC_CTX *ctx;
    PROV_DIGEST digest;
    // Output size of the digest in bytes, hence the length of K and V and the step of the generate
    // loop.
    size_t blocklen;
    unsigned char K[EVP_MAX_MD_SIZE];
    unsigned char V[EVP_MAX_MD_SIZE];
};

// Starts a MAC under K.  When the context is already keyed with K it
// restarts (no key given), which spares the digest of the padded key twice.
int start_under_k(PROV_DRBG_HMAC *hmac, bool keyed) {
    // Saying `keyed` while the context holds some other key would compute under the wrong key with
    // no error. A caller that cannot be sure what the context holds passes false, which costs only
    // time.
    return keyed ? EVP_MAC_init(hmac->ctx, nullptr, 0, nullptr) : EVP_MAC_init(hmac->ctx, hmac->K, hmac->blocklen, nullptr);
}

// K = HMAC(K, V || prefix || in1 || in2 || in3); V = HMAC(K, V).  `keyed`
// says that the context is keyed with K already; afterwards it is keyed
// with the new K.
int do_hmac(PROV_DRBG_HMAC *hmac, bool keyed, unsigned char inbyte, const unsigned char *in1, size_t in1len,
            const unsigned char *in2, size_t in2len, const unsigned char *in3, size_t in3len) {
    EVP_MAC_CTX *ctx = hmac->ctx;
    // V and the prefix byte always go in; a null or empty input is left out.
    if (!start_under_k(hmac, keyed) || !EVP_MAC_update(ctx, hmac->V, hmac->blocklen) ||
        !EVP_MAC_update(ctx, &inbyte, 1) || !(in1 == nullptr || in1len == 0 || EVP_MAC_update(ctx, in1, in1len)) ||
        !(in2 == nullptr || in2len == 0 || EVP_MAC_update(ctx, in2, in2len)) ||
        !(in3 == nullptr || in3len == 0 || EVP_MAC_update(ctx, in3, in3len)) ||
        !EVP_MAC_final(ctx, hmac->K, nullptr, sizeof hmac->K))
        return 0;
    // K has just been replaced, so the context must be given the key again and cannot merely
    // restart. V can be both input and output because it is read in full before the final step
    // writes it.
    return EVP_MAC_init(ctx, hmac->K, hmac->blocklen, nullptr) && EVP_MAC_update(ctx, hmac->V, hmac->blocklen) &&
           EVP_MAC_final(ctx, hmac->V, nullptr, sizeof hmac->V);
}

// HMAC_DRBG_Update (SP 800-90A section 10.1.2.2) with up to three inputs;
// `keyed` as for do_hmac.
int drbg_hmac_update(PROV_DRBG_HMAC *hmac, bool keyed, const unsigned char *in1, size_t in1len,
                     const unsigned char *in2, size_t in2len, const unsigned char *in3, size_t in3len) {
    if (!do_hmac(hmac, keyed, 0x00, in1, in1len, in2, in2len, in3, in3len)) return 0;
    // The lengths decide here, not the pointers, so a caller with a null input must pass length 0
    // with it. Without input the state advances by the 0x00 pass alone.
    if (in1len + in2len + in3len == 0) return 1;
    // The first pass left the context keyed with the new K, so this one can restart it.
    return do_hmac(hmac, true, 0x01, in1, in1len, in2, in2len, in3, in3len);
}

}  // namespace

int vnr_drbg_hmac_init(PROV_DRBG_HMAC *hmac, const unsigned char *ent, size_t ent_len, const unsigned char *nonce,
                       size_t nonce_len, const unsigned char *pstr, size_t pstr_len);
int vnr_drbg_hmac_generate(PROV_DRBG_HMAC *hmac, unsigned char *out, size_t outlen, const unsigned char *adin,
                           size_t adin_len);

int vnr_drbg_hmac_init(PROV_DRBG_HMAC *hmac, const unsigned char *ent, size_t ent_len, const unsigned char *nonce,
                       size_t nonce_len, const unsigned char *pstr, size_t pstr_len) {
    if (!hmac->ctx) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MAC, 0);
    // K and V start from constants, so the state depends only on the inputs and the MAC. The KDF
    // relies on this to give the same key for the same entropy and nonce.
    std::memset(hmac->K, 0x00, hmac->blocklen);
    std::memset(hmac->V, 0x01, hmac->blocklen);
    // The context may still hold the key of an earlier run, so K is given explicitly.
    return drbg_hmac_update(hmac, false, ent, ent_len, nonce, nonce_len, pstr, pstr_len);
}

int vnr_drbg_hmac_generate(PROV_DRBG_HMAC *hmac, unsigned char *out, size_t outlen, const unsigned char *adin,
                           size_t adin_len) {
    EVP_MAC_CTX *ctx = hmac->ctx;
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MAC, 0);
    // The loop below steps by the digest size.
    if (hmac->blocklen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    // Additional input is mixed in twice: here, so that it affects this output, and again in the
    // update at the end.
    if (adin && adin_len > 0 && !drbg_hmac_update(hmac, false, adin, adin_len, nullptr, 0, nullptr, 0)) return 0;
    // Input of the next MAC: V for the first block, then the block just written to out. This
    // spares a copy of each block into V, but the caller's buffer must keep its content until the
    // loop ends.
    const unsigned char *temp = hmac->V;
    // K stays the same for every block: the first keys the context, the
    // others restart it.
    bool keyed = false;
    // For 70 bytes and a 32-byte digest, two blocks go straight to out, and the third goes to V,
    // of which 6 bytes are copied.
    for (;;) {
        if (!start_under_k(hmac, keyed) || !EVP_MAC_update(ctx, temp, hmac->blocklen)) return 0;
        keyed = true;
        // A last block that fits exactly is also taken here, because it must end up in V: the
        // update below and the next call continue from it. A request for 0 bytes still advances V
        // but does not touch out.
        if (outlen <= hmac->blocklen) {
            if (!EVP_MAC_final(ctx, hmac->V, nullptr, sizeof hmac->V)) return 0;
            if (outlen != 0) std::memcpy(out, hmac->V, outlen);
            break;
        }
        if (!EVP_MAC_final(ctx, out, nullptr, outlen)) return 0;
        temp = out;
        out += hmac->blocklen;
        outlen -= hmac->blocklen;
    }
    // The loop has left the context keyed with K, hence true. A null adin is given length 0, so
    // that the update makes one pass and not two. Changing K after the output is what separates
    // this call from the next.
    return drbg_hmac_update(hmac, true, adin, adin && adin_len ? adin_len : 0, nullptr, 0, nullptr, 0);
}

namespace {

PROV_DRBG_HMAC *data_of(PROV_DRBG *drbg) { return static_cast<PROV_DRBG_HMAC *>(drbg->data); }

int drbg_hmac_instantiate(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len, const unsigned char *nonce,
                          size_t nonce_len, const unsigned char *pstr, size_t pstr_len) {
    return vnr_drbg_hmac_init(data_of(drbg), ent, ent_len, nonce, nonce_len, pstr, pstr_len);
}

int drbg_hmac_reseed(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len, const unsigned char *adin,
                     size_t adin_len) {
    if (!data_of(drbg)->ctx) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MAC, 0);
    // Unlike instantiation, this does not reset K and V, so the old state still contributes to the
    // new one. The nonce's place is taken by the additional input.
    return drbg_hmac_update(data_of(drbg), false, ent, ent_len, adin, adin_len, nullptr, 0);
}

int drbg_hmac_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, const unsigned char *adin,
                       size_t adin_len) {
    return vnr_drbg_hmac_generate(data_of(drbg), out, outlen, adin, adin_len);
}

int drbg_hmac_uninstantiate(PROV_DRBG *drbg) {
    PROV_DRBG_HMAC *hmac = data_of(drbg);
    // Both arrays are wiped in full, beyond blocklen, because drbg_hmac_verify_zeroization_locked
    // looks at all of their bytes.
    VELNOR_wipe(hmac->K, sizeof hmac->K);
    VELNOR_wipe(hmac->V, sizeof hmac->V);
    return vnr_prov_drbg_uninstantiate(drbg);
}

int drbg_hmac_verify_zeroization_locked(PROV_DRBG *drbg) {
    PROV_DRBG_HMAC *hmac = data_of(drbg);
    return vnr_drbg::all_zero(hmac->K, hmac->V);
}

constexpr auto drbg_hmac_new = vnr_drbg::new_digest_data<PROV_DRBG_HMAC>;
constexpr auto drbg_hmac_free =
    vnr_drbg::free_with<PROV_DRBG_HMAC, vnr_drbg::release_digest_data<PROV_DRBG_HMAC, EVP_MAC_CTX_free>>;

// Strength, seed length and entropy and nonce minimums from the digest
// size s: the largest multiple of 64 bits not above 8 s, at most 256.
void set_limits_from_digest(PROV_DRBG *drbg, size_t s) {
    // A 20-byte digest has 160 bits, which rounds down to 128 and asks for 16 bytes of entropy and
    // 8 of nonce. A 48-byte one gives 384, capped at 256, with 32 and 16 bytes.
    unsigned int strength = static_cast<unsigned int>(64 * (s * 8 / 64));
    if (strength > 256) strength = 256;
    drbg->strength = strength;
    drbg->min_entropylen = strength / 8;
    drbg->min_noncelen = strength / 16;
}

// HMAC_DRBG's own settable parameters (the provider to take the digest and
// the MAC from is read but not listed) and its readable ones, listed in
// another order.
enum class hmac_set_p { properties, digest, mac, provider_name };
constexpr vnr::param_desc<hmac_set_p> kHmacSetDesc[] = {
    vnr::pd(hmac_set_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(hmac_set_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(hmac_set_p::mac, "mac", VNR_PARAM_UTF8_STRING),
    vnr::pd(hmac_set_p::provider_name, "provider-name", VNR_PARAM_UTF8_STRING, 0),
};
static_assert(vnr::param_table_ok(kHmacSetDesc));
enum class hmac_get_p { mac, digest };
// Also the source of the KDF's readable parameters, so an entry added here shows up in both and
// needs handling in get_mac_and_digest.
constexpr vnr::param_desc<hmac_get_p> kHmacGetDesc[] = {
    vnr::pd(hmac_get_p::mac, "mac", VNR_PARAM_UTF8_STRING),
    vnr::pd(hmac_get_p::digest, "digest", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kHmacGetDesc));

// The MAC and the digest of a context that has them, by name.
int get_mac_and_digest(VNR_PARAM params[], EVP_MAC_CTX *ctx, const PROV_DIGEST &digest) {
    const auto f = vnr::pick(params, kHmacGetDesc);
    VNR_PARAM *p;
    if ((p = f[hmac_get_p::mac])) {
        // A query for the MAC before one is set fails, as does one for a missing digest below.
        // Parameters that were not asked for are not checked.
        if (!ctx) return 0;
        if (!VNR_PARAM_set_utf8_string(p, EVP_MAC_get0_name(EVP_MAC_CTX_get0_mac(ctx)))) return 0;
    }
    if ((p = f[hmac_get_p::digest])) {
        const EVP_MD *md = vnr_prov_digest_md(&digest);
        if (!md || !VNR_PARAM_set_utf8_string(p, EVP_MD_get0_name(md))) return 0;
    }
    return 1;
}

int drbg_hmac_set_ctx_params_locked(PROV_DRBG *drbg, const VNR_PARAM params[]) {
    PROV_DRBG_HMAC *hmac = data_of(drbg);
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(drbg->provctx);
    const VNR_PARAM *p;
    bool prov_path = false;
    // Errors from the provider attempt are held apart by this mark: dropping it keeps them,
    // unwinding to it discards them before the general loaders run.
    ERR_place_mark();
    const char *prov_name = nullptr;
    const auto f = vnr::pick(params, kHmacSetDesc);
    if ((p = f[hmac_set_p::provider_name]) && VNR_PARAM_get_utf8_string_ptr(p, &prov_name)) {
        if (VNR_PROVIDER *prov = vnr_provider_find(libctx, prov_name, 1)) {
            // Stays true only while each item asked for is obtained from this provider. A digest
            // or MAC that is not among the parameters is no failure.
            prov_path = true;
            EVP_MD *md = nullptr;
            const char *name = nullptr;
            if ((p = f[hmac_set_p::digest]))
                prov_path = VNR_PARAM_get_utf8_string_ptr(p, &name) &&
                            (md = evp_digest_fetch_from_prov(prov, name, nullptr)) != nullptr;
            if (prov_path && (p = f[hmac_set_p::mac])) {
                EVP_MAC *mac = nullptr;
                prov_path = VNR_PARAM_get_utf8_string_ptr(p, &name) &&
                            (mac = evp_mac_fetch_from_prov(prov, name, nullptr)) != nullptr;
                if (prov_path) {
                    // The old context is released before the new one is made. If that fails, ctx
                    // is null and prov_path turns false, so the general loader below gets its
                    // turn.
                    EVP_MAC_CTX_free(hmac->ctx);
                    hmac->ctx = EVP_MAC_CTX_new(mac);
                    EVP_MAC_free(mac);
                    prov_path = hmac->ctx != nullptr;
                }
            }
            vnr_provider_free(prov);
            if (prov_path) {
                ERR_drop_mark();
                if (md) {
                    vnr_prov_digest_set_md(&hmac->digest, md);
                    // The new MAC context learns its digest here: every HMAC
                    // step keys it without parameters.
                    if (hmac->ctx) {
                        VNR_PARAM sub[2] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0),
                                            VNR_PARAM_make_end()};
                        if (!EVP_MAC_CTX_set_params(hmac->ctx, sub)) return 0;
                    }
                }
            } else {
                // On success the digest holder takes md over. On this path it was not handed on,
                // so the reference is released here.
                EVP_MD_free(md);
            }
        }
    }
    // Reached without a provider name, with one that is not found, or after a failed attempt. The
    // digest is loaded first and the MAC context second, both from the same parameters.
    if (!prov_path) {
        ERR_unwind_to_mark();
        if (!vnr_prov_digest_load_from_params(&hmac->digest, params, libctx)) return 0;
        if (!vnr_prov_macctx_load_from_params(&hmac->ctx, params, nullptr, nullptr, nullptr, libctx)) return 0;
    }
    if (const EVP_MD *md = vnr_prov_digest_md(&hmac->digest)) {
        if (!vnr_drbg_verify_digest(drbg, libctx, md)) return 0;
        // The limits wait until there is both a digest and a MAC context. With the digest alone,
        // blocklen keeps its old value.
        if (hmac->ctx) {
            int s = EVP_MD_get_size(md);
            if (s <= 0) return 0;
            hmac->blocklen = static_cast<size_t>(s);
            set_limits_from_digest(drbg, hmac->blocklen);
            // For this generator the seed length is simply the digest size, whereas the hash
            // generator picks one of two fixed lengths.
            drbg->seedlen = hmac->blocklen;
        }
    }
    return vnr_drbg_set_ctx_params(drbg, params);
}

int drbg_hmac_get_own(PROV_DRBG *drbg, VNR_PARAM params[]) {
    PROV_DRBG_HMAC *hmac = data_of(drbg);
    return get_mac_and_digest(params, hmac->ctx, hmac->digest);
}

constexpr auto drbg_hmac_gettable = vnr::param_list_join<kHmacGetDesc, ~0u, vnr_drbg::kCommonDesc, vnr_drbg::kGet>();
// The mask ~0u lets through an entry with any flag set. The provider name has flags 0 and so stays
// off the list even here.
constexpr auto drbg_hmac_settable = vnr::param_list_join<kHmacSetDesc, ~0u, vnr_drbg::kCommonDesc, vnr_drbg::kSet>();

// ---- HMAC-DRBG-KDF ---------------------------------------------------------

struct PROV_HMAC_DRBG_KDF_CTX {
    PROV_DRBG_HMAC drbg;
    void *provctx;
    // Buffers owned by this context: reset clears and frees them, and a duplicate gets its own
    // copies.
    unsigned char *entropy, *nonce;
    size_t entropylen, noncelen;
    // 1 once K and V have been seeded from the entropy and nonce. Setting either input again puts
    // it back to 0, so the next derivation starts afresh.
    int init;
};

void hmac_drbg_kdf_reset(void *vctx) {
    auto *ctx = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(vctx);
    // Saved because the wipe below clears the whole structure, and put back so that the context
    // can be used again after a reset.
    void *provctx = ctx->provctx;
    EVP_MAC_CTX_free(ctx->drbg.ctx);
    vnr_prov_digest_reset(&ctx->drbg.digest);
    if (ctx->entropy) VNR_clear_free(ctx->entropy, ctx->entropylen > 0 ? ctx->entropylen : 1);
    if (ctx->nonce) VNR_clear_free(ctx->nonce, ctx->noncelen > 0 ? ctx->noncelen : 1);
    // Besides erasing K and V, this nulls the pointers freed above and clears init, which brings
    // back the state hmac_drbg_kdf_new creates. A second reset therefore frees nothing twice.
    VELNOR_wipe(ctx, sizeof *ctx);
    ctx->provctx = provctx;
}

void *hmac_drbg_kdf_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    // Zero filling matters: null pointers and init 0 are what the reset, free and derive functions
    // take as not set yet.
    auto *ctx = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(VNR_zalloc(sizeof(PROV_HMAC_DRBG_KDF_CTX)));
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE, nullptr);
    ctx->provctx = provctx;
    return ctx;
}

void hmac_drbg_kdf_free(void *vctx) {
    if (!vctx) return;
    hmac_drbg_kdf_reset(vctx);
    VNR_free(vctx);
}

void *hmac_drbg_kdf_dup(void *vsrc) {
    auto *src = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(vsrc);
    auto *dst = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(hmac_drbg_kdf_new(src->provctx));
    if (!dst) return nullptr;
    if ((src->drbg.ctx && !(dst->drbg.ctx = EVP_MAC_CTX_dup(src->drbg.ctx))) ||
        !vnr_prov_digest_copy(&dst->drbg.digest, &src->drbg.digest) ||
        !vnr_prov_memdup(src->entropy, src->entropylen, &dst->entropy, &dst->entropylen) ||
        !vnr_prov_memdup(src->nonce, src->noncelen, &dst->nonce, &dst->noncelen)) {
        // A half-made copy can go through the normal free function, since the members not reached
        // yet are still zero.
        hmac_drbg_kdf_free(dst);
        return nullptr;
    }
    // K, V, blocklen and init are copied together, so a copy of a seeded context goes on from the
    // same point and yields the same next output as its source.
    std::memcpy(dst->drbg.K, src->drbg.K, sizeof dst->drbg.K);
    std::memcpy(dst->drbg.V, src->drbg.V, sizeof dst->drbg.V);
    dst->drbg.blocklen = src->drbg.blocklen;
    dst->init = src->init;
    return dst;
}

// The derivation's settable parameters; the digest and its properties are
// read by the digest holder's loader and the MAC set-up.
enum class kdf_p { entropy, nonce, digest, properties };
constexpr vnr::param_desc<kdf_p> kKdfDesc[] = {
    vnr::pd(kdf_p::entropy, "entropy", VNR_PARAM_OCTET_STRING),
    vnr::pd(kdf_p::nonce, "nonce", VNR_PARAM_OCTET_STRING),
    vnr::pd(kdf_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(kdf_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kKdfDesc));

int hmac_drbg_kdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(vctx);
    // Derive passes its parameters through here too, so a null or empty list must count as
    // success.
    if (!params || !params[0].key) return 1;
    const auto f = vnr::pick(params, kKdfDesc);
    const VNR_PARAM *p;
    if ((p = f[kdf_p::entropy])) {
        if (!vnr_drbg_take_octets(ctx->entropy, ctx->entropylen, p)) return 0;
        // K and V no longer match the stored inputs, so the next derivation has to seed them
        // again.
        ctx->init = 0;
    }
    if ((p = f[kdf_p::nonce])) {
        if (!vnr_drbg_take_octets(ctx->nonce, ctx->noncelen, p)) return 0;
        ctx->init = 0;
    }
    // Without a digest among the parameters there is nothing more to load; properties given alone
    // have no effect.
    if (!f[kdf_p::digest]) return 1;
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(ctx->provctx));
    if (!vnr_prov_digest_load_from_params(&ctx->drbg.digest, params, libctx)) return 0;
    if (const EVP_MD *md = vnr_prov_digest_md(&ctx->drbg.digest)) {
        // The core needs a fixed output size for K, V and its block step, which an
        // extendable-output digest does not offer.
        if (EVP_MD_xof(md)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, 0);
        int s = EVP_MD_get_size(md);
        if (s <= 0) return 0;
        ctx->drbg.blocklen = static_cast<size_t>(s);
    }
    // The MAC name is fixed to HMAC here, as this KDF has no parameter for it.
    return vnr_prov_macctx_load_from_params(&ctx->drbg.ctx, params, "HMAC", nullptr, nullptr, libctx);
}

int hmac_drbg_kdf_derive(void *vctx, unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(vctx);
    // Parameters are applied first, so entropy, a nonce or a digest passed to this very call
    // already counts for its output.
    if (!vnr_prov_is_running(ctx->provctx) || !hmac_drbg_kdf_set_ctx_params(ctx, params)) return 0;
    // Seeding happens once. Later calls without new inputs continue the generator, so two
    // derivations in a row give different keys, and two of 32 bytes do not add up to one of 64,
    // because K and V are updated in between.
    if (!ctx->init) {
        // Both inputs must be present and non-empty. The check is made only when seeding, as later
        // calls work from K and V alone.
        if (!ctx->entropy || ctx->entropylen == 0 || !ctx->nonce || ctx->noncelen == 0) return 0;
        if (!vnr_drbg_hmac_init(&ctx->drbg, ctx->entropy, ctx->entropylen, ctx->nonce, ctx->noncelen, nullptr, 0))
            return 0;
        // Set only after seeding succeeded, so a failed attempt is repeated in full by the next
        // call.
        ctx->init = 1;
    }
    return vnr_drbg_hmac_generate(&ctx->drbg, key, keylen, nullptr, 0);
}

int hmac_drbg_kdf_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_HMAC_DRBG_KDF_CTX *>(vctx);
    return get_mac_and_digest(params, ctx->drbg.ctx, ctx->drbg.digest);
}

constexpr auto kKdfSettable = vnr::param_list<kKdfDesc>();
constexpr auto kKdfGettable = vnr::param_list<kHmacGetDesc>();
const VNR_PARAM *hmac_drbg_kdf_settable_ctx_params(void *, void *) { return kKdfSettable.data(); }
const VNR_PARAM *hmac_drbg_kdf_gettable_ctx_params(void *, void *) { return kKdfGettable.data(); }

}  // namespace

const VNR_DISPATCH vnr_drbg_hmac_functions[] = VNR_DRBG_DISPATCH(drbg_hmac);

// The KDF's entry points, closed by the zero entry. Its drbg member is driven directly through the
// vnr_drbg_hmac_ functions, without a PROV_DRBG and the limits kept there.
const VNR_DISPATCH vnr_kdf_hmac_drbg_functions[] = {
    VNR_FN(KDF_NEWCTX, hmac_drbg_kdf_new),
    VNR_FN(KDF_FREECTX, hmac_drbg_kdf_free),
    VNR_FN(KDF_DUPCTX, hmac_drbg_kdf_dup),
    VNR_FN(KDF_RESET, hmac_drbg_kdf_reset),
    VNR_FN(KDF_DERIVE, hmac_drbg_kdf_derive),
    VNR_FN(KDF_SETTABLE_CTX_PARAMS, hmac_drbg_kdf_settable_ctx_params),
    VNR_FN(KDF_SET_CTX_PARAMS, hmac_drbg_kdf_set_ctx_params),
    VNR_FN(KDF_GETTABLE_CTX_PARAMS, hmac_drbg_kdf_gettable_ctx_params),
    VNR_FN(KDF_GET_CTX_PARAMS, hmac_drbg_kdf_get_ctx_params),
    {0, nullptr},
};

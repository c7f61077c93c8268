// The digest and cipher holders of the provider implementations, the
// set-up of MAC contexts from names, and the byte copy.

#include "prov/provider_util.h"

#include "dravik/engine.h"
#include "internal/evp.h"
#include "internal/mem.h"
#include "internal/param_desc.h"

#include <cstring>

namespace {

// The names the holders and the MAC set-up read from their callers'
// parameters (the callers list them in their own settable lists).
enum class util_p { cipher, digest, mac, properties, engine };
// The loaders and the MAC set-up look up records through this one table. Each reader still checks
// data_type itself before it uses the data as text.
constexpr vnr::param_desc<util_p> kUtilParams[] = {
    vnr::pd(util_p::cipher, "cipher", VNR_PARAM_UTF8_STRING, 0),
    vnr::pd(util_p::digest, "digest", VNR_PARAM_UTF8_STRING, 0),
    vnr::pd(util_p::mac, "mac", VNR_PARAM_UTF8_STRING, 0),
    vnr::pd(util_p::properties, "properties", VNR_PARAM_UTF8_STRING, 0),
    vnr::pd(util_p::engine, "engine", VNR_PARAM_UTF8_STRING, 0),
};
static_assert(vnr::param_table_ok(kUtilParams));
using util_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kUtilParams));

// The property query and the engine of a loader's parameters.  The holder's
// engine is released whether or not a new one is named.
int load_common(const util_picked &f, const char **propquery, ENGINE **engine) {
    *propquery = nullptr;
    if (const VNR_PARAM *p = f[util_p::properties]) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        *propquery = static_cast<const char *>(p->data);
    }
    // Reached only after "properties" passed its type check, so a wrong type there leaves the old
    // engine in place. Later failures leave the holder with no engine.
    ENGINE_finish(*engine);
    *engine = nullptr;
    const VNR_PARAM *p = f[util_p::engine];
    if (!p) return 1;
    if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
    ENGINE *e = ENGINE_by_id(static_cast<const char *>(p->data));
    if (!e) return 0;
    // ENGINE_by_id gives a structural reference and ENGINE_init a functional one. The holder keeps
    // only the functional one, which is why ENGINE_finish releases it and ENGINE_free follows here
    // whether or not the start succeeded.
    int ok = ENGINE_init(e);
    ENGINE_free(e);
    if (!ok) return 0;
    *engine = e;
    return 1;
}

bool empty(const VNR_PARAM params[]) { return !params || !params->key; }

// The loader shared by both holders: "cipher" or "digest" fetched, or a
// method-built record of that name as fallback.
template <typename H, typename R, typename CR>
int load(H *h, CR H::*inuse, R *H::*owned, const VNR_PARAM params[], VNR_LIB_CTX *ctx, util_p key,
         R *(*fetch)(VNR_LIB_CTX *, const char *, const char *), void (*release)(R *),
         CR (*byname)(const char *), int (*origin_of)(CR)) {
    // An empty list changes nothing, not even the engine.
    if (empty(params)) return 1;
    const auto f = vnr::pick(params, kUtilParams);
    const char *propquery;
    // The engine is handled before the method name is looked up. A list with only "properties"
    // therefore drops the engine yet keeps the current cipher or digest.
    if (!load_common(f, &propquery, &h->engine)) return 0;
    const VNR_PARAM *p = f[key];
    if (!p) return 1;
    if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
    release(h->*owned);
    // The mark lets errors from a failed fetch be discarded when the fallback finds a method. When
    // both fail, those errors stay for the caller.
    ERR_place_mark();
    const char *name = static_cast<const char *>(p->data);
    h->*owned = fetch(ctx, name, propquery);
    h->*inuse = h->*owned;
    // The fallback record is borrowed: it goes into the in-use pointer while the owned pointer
    // stays null, so a later release does not free it. A record of static origin is not accepted
    // and the load fails.
    if (!(h->*inuse)) {
        CR found = byname(name);
        if (found && origin_of(found) != EVP_ORIGIN_STATIC) h->*inuse = found;
    }
    if (h->*inuse)
        ERR_unwind_to_mark();
    else
        ERR_drop_mark();
    return h->*inuse != nullptr;
}

int cipher_origin(const EVP_CIPHER *cipher) { return cipher->origin; }
int md_origin(const EVP_MD *md) { return md->origin; }

}  // namespace

// Leaves the holder empty and ready for reuse. The result is that of ENGINE_finish alone; the
// fields are cleared even when it is 0.
int vnr_prov_cipher_reset(PROV_CIPHER *pc) {
    EVP_CIPHER_free(pc->alloc_cipher);
    pc->alloc_cipher = nullptr;
    pc->cipher = nullptr;
    int r = ENGINE_finish(pc->engine);
    pc->engine = nullptr;
    return r;
}

// Takes dst's own references before the assignment, so both holders can be reset independently.
// What dst held is overwritten without being released, so dst has to be empty or reset beforehand.
// On failure dst is unchanged.
int vnr_prov_cipher_copy(PROV_CIPHER *dst, const PROV_CIPHER *src) {
    if (src->alloc_cipher && !EVP_CIPHER_up_ref(src->alloc_cipher)) return 0;
    if (src->engine && !ENGINE_init(src->engine)) {
        // Gives back the cipher reference taken just above, as dst will not own it.
        EVP_CIPHER_free(src->alloc_cipher);
        return 0;
    }
    *dst = *src;
    return 1;
}

int vnr_prov_cipher_load_from_params(PROV_CIPHER *pc, const VNR_PARAM params[], VNR_LIB_CTX *ctx) {
    return load(pc, &PROV_CIPHER::cipher, &PROV_CIPHER::alloc_cipher, params, ctx, util_p::cipher, EVP_CIPHER_fetch,
                EVP_CIPHER_free, EVP_get_cipherbyname, cipher_origin);
}

const EVP_CIPHER *vnr_prov_cipher_cipher(const PROV_CIPHER *pc) { return pc->cipher; }
ENGINE *vnr_prov_cipher_engine(const PROV_CIPHER *pc) { return pc->engine; }

int vnr_prov_digest_reset(PROV_DIGEST *pd) {
    EVP_MD_free(pd->alloc_md);
    pd->alloc_md = nullptr;
    pd->md = nullptr;
    int r = ENGINE_finish(pd->engine);
    pd->engine = nullptr;
    return r;
}

// Follows the same rules as vnr_prov_cipher_copy: dst must hold nothing, and it is written only
// once both references are taken.
int vnr_prov_digest_copy(PROV_DIGEST *dst, const PROV_DIGEST *src) {
    if (src->alloc_md && !EVP_MD_up_ref(src->alloc_md)) return 0;
    if (src->engine && !ENGINE_init(src->engine)) {
        EVP_MD_free(src->alloc_md);
        return 0;
    }
    *dst = *src;
    return 1;
}

int vnr_prov_digest_load_from_params(PROV_DIGEST *pd, const VNR_PARAM params[], VNR_LIB_CTX *ctx) {
    return load(pd, &PROV_DIGEST::md, &PROV_DIGEST::alloc_md, params, ctx, util_p::digest, EVP_MD_fetch, EVP_MD_free,
                EVP_get_digestbyname, md_origin);
}

// Replaces the digest and keeps the engine. The old digest is freed before the fetch, so a failed
// fetch leaves the holder without one and returns null.
const EVP_MD *vnr_prov_digest_fetch(PROV_DIGEST *pd, VNR_LIB_CTX *libctx, const char *mdname,
                                    const char *propquery) {
    EVP_MD_free(pd->alloc_md);
    pd->md = pd->alloc_md = EVP_MD_fetch(libctx, mdname, propquery);
    return pd->md;
}

// Takes over the caller's reference to md. It is stored even when the result is 0, which reports
// only the engine's release, so the caller must not free it in either case.
int vnr_prov_digest_set_md(PROV_DIGEST *pd, EVP_MD *md) {
    int r = vnr_prov_digest_reset(pd);
    pd->md = pd->alloc_md = md;
    return r;
}

const EVP_MD *vnr_prov_digest_md(const PROV_DIGEST *pd) { return pd->md; }
ENGINE *vnr_prov_digest_engine(const PROV_DIGEST *pd) { return pd->engine; }

// An argument that is set wins over the record of the same name in params, which is then not even
// type-checked. "properties" and the key come from the arguments alone.
int vnr_prov_set_macctx(EVP_MAC_CTX *macctx, const VNR_PARAM params[], const char *ciphername, const char *mdname,
                        const char *engine, const char *properties, const unsigned char *key, size_t keylen) {
    if (params) {
        const auto f = vnr::pick(params, kUtilParams);
        auto take = [&f](util_p k, const char **out) {
            if (*out) return true;
            const VNR_PARAM *p = f[k];
            if (!p) return true;
            if (p->data_type != VNR_PARAM_UTF8_STRING) return false;
            *out = static_cast<const char *>(p->data);
            return true;
        };
        if (!take(util_p::digest, &mdname) || !take(util_p::cipher, &ciphername) || !take(util_p::engine, &engine))
            return 0;
    }
    // Room for the five possible records and the end marker; a further parameter needs a larger
    // array. The records point at the caller's strings and key.
    VNR_PARAM mac_params[6];
    VNR_PARAM *mp = mac_params;
    if (mdname) *mp++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(mdname), 0);
    if (ciphername) *mp++ = VNR_PARAM_make_utf8_string("cipher", const_cast<char *>(ciphername), 0);
    if (properties) *mp++ = VNR_PARAM_make_utf8_string("properties", const_cast<char *>(properties), 0);
    if (engine) *mp++ = VNR_PARAM_make_utf8_string("engine", const_cast<char *>(engine), 0);
    if (key) *mp++ = VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(key), keylen);
    *mp = VNR_PARAM_make_end();
    return EVP_MAC_CTX_set_params(macctx, mac_params);
}

// Makes a new context when a MAC is named, by macname or else by "mac" in params; otherwise it
// updates the one *macctx holds. With neither a name nor a context it succeeds and does nothing.
// Wrongly typed "mac" or "properties" records are refused before *macctx is touched.
int vnr_prov_macctx_load_from_params(EVP_MAC_CTX **macctx, const VNR_PARAM params[], const char *macname,
                                     const char *ciphername, const char *mdname, VNR_LIB_CTX *libctx) {
    const auto f = vnr::pick(params, kUtilParams);
    if (!macname) {
        if (const VNR_PARAM *p = f[util_p::mac]) {
            if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
            macname = static_cast<const char *>(p->data);
        }
    }
    const char *properties = nullptr;
    if (const VNR_PARAM *p = f[util_p::properties]) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        properties = static_cast<const char *>(p->data);
    }
    if (macname) {
        EVP_MAC *mac = EVP_MAC_fetch(libctx, macname, properties);
        // The old context goes even if the fetch failed, so *macctx is then null.
        EVP_MAC_CTX_free(*macctx);
        *macctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        // The new context holds its own reference to the method, so the fetched one is dropped
        // here.
        EVP_MAC_free(mac);
        if (!*macctx) return 0;
    } else if (!*macctx) {
        return 1;
    }
    if (vnr_prov_set_macctx(*macctx, params, ciphername, mdname, nullptr, properties, nullptr, 0)) return 1;
    // A context that refused its parameters is not kept, including one the caller passed in.
    EVP_MAC_CTX_free(*macctx);
    *macctx = nullptr;
    return 0;
}

// A null src succeeds with a null copy of length 0. The earlier *dest is overwritten without being
// freed, so the caller releases it beforehand.
int vnr_prov_memdup(const void *src, size_t src_len, unsigned char **dest, size_t *dest_len) {
    if (!src) {
        *dest = nullptr;
        *dest_len = 0;
        return 1;
    }
    // An empty input that is set (a one-byte buffer of length 0) stays set.
    *dest = static_cast<unsigned char *>(src_len == 0 ? VNR_zalloc(1)
                                                      : CRYPTO_dup_bytes(src, src_len, VNR_ERR_FILE, __LINE__));
    // On failure *dest is null but *dest_len keeps its old value.
    if (!*dest) return 0;
    *dest_len = src_len;
    return 1;
}
